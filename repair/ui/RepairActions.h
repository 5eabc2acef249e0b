// Repair actions and repair scripts. An action is one step of a repair (stitch, close holes,
// fix flipped triangles, ...) with a list of typed options; a script is a named, ordered list
// of actions run one after another on a part's repair, kept in ".repair" XML files. Action
// classes are found by their integer class id, which is what a script file stores, in the
// process's registrator. The repair workbench keeps its scripts in one handler: two built-in
// scripts and the user's.
#pragma once

#include "foundation/NumberRange.h"
#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TModuleOption_MeshRepair;
class TProgressHandler;
class TRepairActionList;
class TXMLNode;

// ---- options --------------------------------------------------------------------------------

class TRepairActionOption {
public:
  explicit TRepairActionOption(int32_t id) : Id(id) {}
  virtual ~TRepairActionOption() = default;

  // The translation of the caption key; empty for an empty key.
  std::string GetCaption() const;
  // The text of "type" in a file: "integer", "boolean", "float" or "string".
  virtual const char* GetTypeName() const = 0;
  // Reads "id" and "value"; either missing raises the document model's not-found error.
  virtual void LoadFromXML(const TXMLNode& element);
  // Writes "type", "id" and "value", in this order.
  void SaveToXML(TXMLNode& element) const;

  int32_t Id;
  // Set by the owning action; never stored.
  std::string CaptionKey;

protected:
  virtual void LoadValue(const TXMLNode& element) = 0;
  virtual std::string GetValueText() const = 0;
};

class TRepairActionOption_Integer : public TRepairActionOption {
public:
  using TRepairActionOption::TRepairActionOption;
  const char* GetTypeName() const override { return "integer"; }
  int32_t Value = 0;

protected:
  void LoadValue(const TXMLNode& element) override;
  std::string GetValueText() const override;
};

class TRepairActionOption_Boolean : public TRepairActionOption {
public:
  explicit TRepairActionOption_Boolean(int32_t id, bool value = false)
      : TRepairActionOption(id), Value(value) {}
  const char* GetTypeName() const override { return "boolean"; }
  bool Value;

protected:
  // True only for the value 1.
  void LoadValue(const TXMLNode& element) override;
  std::string GetValueText() const override;
};

class TRepairActionOption_Float : public TRepairActionOption {
public:
  explicit TRepairActionOption_Float(int32_t id, float value = 0)
      : TRepairActionOption(id), Value(value) {}
  const char* GetTypeName() const override { return "float"; }
  float Value;
  // Only chooses the editor: a length in the user's unit instead of a plain number.
  bool IsLength = false;
  // The values the action can use (millimetres for a length); the editor refuses others.
  TNumberRange Range = TNumberRange::Single();

protected:
  // Written widened to double, so the same single reads back.
  void LoadValue(const TXMLNode& element) override;
  std::string GetValueText() const override;
};

class TRepairActionOption_String : public TRepairActionOption {
public:
  using TRepairActionOption::TRepairActionOption;
  const char* GetTypeName() const override { return "string"; }
  std::string Value;

protected:
  void LoadValue(const TXMLNode& element) override;
  std::string GetValueText() const override { return Value; }
};

// ---- actions --------------------------------------------------------------------------------

class TRepairAction {
public:
  virtual ~TRepairAction() = default;
  TRepairAction(const TRepairAction&) = delete;
  TRepairAction& operator=(const TRepairAction&) = delete;

  // Runs after the options were read from a file. Raises EConvertError when an option of an id
  // the action uses is of another kind than the action expects.
  virtual void AfterOptionsLoaded() {}
  // The step on the repair; refreshes the repair's view afterwards when refresh is set.
  virtual void Execute(TProgressHandler* progress, TModuleOption_MeshRepair& repair,
                       bool refresh) = 0;
  virtual int32_t GetClassID() const = 0;
  virtual const char* GetNameKey() const = 0;
  virtual std::string GetIconName() const { return "option_general"; }

  // Writes "type" (the class id) and one "option" per option, in order.
  void SaveToXML(TXMLNode& element) const;
  // Appends the options of the "option" children whose "type" names one of the four kinds
  // exactly; others are skipped. Then AfterOptionsLoaded.
  void LoadOptionsFromXML(const TXMLNode& element);
  TRepairActionOption* GetOption(int32_t index) const;
  int32_t GetOptionCount() const { return static_cast<int32_t>(Options.size()); }
  // The first option of the id, nullptr when there is none.
  TRepairActionOption* FindOption(int32_t id) const;
  void AddOption(std::unique_ptr<TRepairActionOption> option);

  TRepairActionList* Owner = nullptr;
  int32_t Index = 0;

protected:
  TRepairAction() = default;

  std::vector<std::unique_ptr<TRepairActionOption>> Options;
};

// The class-level side of an action class: its id, name key and the two ways of making one.
class TRepairActionClass {
public:
  virtual ~TRepairActionClass() = default;
  virtual int32_t GetClassID() const = 0;
  virtual const char* GetNameKey() const = 0;
  // An action with its default options, the defaults read from the settings now.
  virtual std::unique_ptr<TRepairAction> Create() const = 0;
  // An action with exactly the options of the element (no defaults).
  std::unique_ptr<TRepairAction> CreateFromXML(const TXMLNode& element) const;

protected:
  virtual std::unique_ptr<TRepairAction> CreateEmpty() const = 0;
};

// ---- scripts --------------------------------------------------------------------------------

class TRepairActionList {
public:
  TRepairActionList() = default;
  ~TRepairActionList();
  TRepairActionList(const TRepairActionList&) = delete;
  TRepairActionList& operator=(const TRepairActionList&) = delete;

  // A user script (one with a file) shows its name itself, a built-in one the name's
  // translation.
  std::string GetName() const;
  TRepairAction* GetAction(int32_t index) const;
  int32_t GetActionCount() const { return static_cast<int32_t>(Actions.size()); }
  // Appends for an index that is negative or beyond the count, else inserts there.
  void InsertAction(std::unique_ptr<TRepairAction> action, int32_t index);
  // An index outside the list changes nothing.
  void DeleteAction(int32_t index);
  // Puts the action at source just before the one that stood at target (target = count:
  // at the end).
  void MoveAction(int32_t target, int32_t source);
  void Clear();
  // Runs every action (each in its share of the progress) and refreshes the repair's view
  // once at the end; an action that raises ends the script without the refresh.
  void Execute(TProgressHandler* progress, TModuleOption_MeshRepair& repair);

  // Writes "name" (the shown name) and one "repair" per action.
  void SaveToXML(TXMLNode& element) const;
  // Takes the name and appends the actions read; "repair" elements of unknown class ids are
  // skipped. A "repair" without "type" raises and stops the load.
  void LoadFromXML(const TXMLNode& element);
  // Writes a "repairlist" document; the file is replaced only once completely written. Unless
  // writing a copy, the script takes the file name.
  void SaveToFile(const std::string& fileName, bool writeCopy);
  // Reads the file into a new script and takes it over only when the whole file was read and
  // gave at least one action; otherwise raises and leaves the script as it was.
  void LoadFromFile(const std::string& fileName);

  // A translation key for a built-in script, the shown text for a user script.
  std::string Name;
  // Empty for a built-in script.
  std::string FileName;

private:
  void Renumber();

  std::vector<std::unique_ptr<TRepairAction>> Actions;
};

class TRepairActionHandler : public TObject {
public:
  TRepairActionHandler() = default;
  ~TRepairActionHandler();
  TRepairActionHandler(const TRepairActionHandler&) = delete;
  TRepairActionHandler& operator=(const TRepairActionHandler&) = delete;

  // A new empty script at the end; current when there is none yet or when asked.
  TRepairActionList* AddScript(bool makeCurrent);
  // Appends a script made elsewhere; current only when there is none yet.
  TRepairActionList* AdoptScript(std::unique_ptr<TRepairActionList> script);
  TRepairActionList* GetScript(int32_t index) const;
  int32_t GetScriptCount() const { return static_cast<int32_t>(Scripts.size()); }
  TRepairActionList* GetCurrentScript() const { return Current; }
  // An index outside the list changes nothing.
  void SelectScript(int32_t index);
  // Removes the current script when it is a user script (the file stays); then the first
  // script becomes current when none is.
  void DeleteCurrentScript();
  // The two built-in scripts, their actions made with the defaults of now.
  void AddDefaultScripts();

private:
  std::vector<std::unique_ptr<TRepairActionList>> Scripts;
  TRepairActionList* Current = nullptr;
};

// ---- registrator ----------------------------------------------------------------------------

class TRepairActionRegistrator {
public:
  // Raises "Repair action class ID <id> already registered!" for a taken id.
  void RegisterClass(const TRepairActionClass& actionClass);
  const TRepairActionClass* FindClass(int32_t classId) const;
  // nullptr for an unknown id.
  std::unique_ptr<TRepairAction> CreateAction(int32_t classId) const;
  const TRepairActionClass* GetClass(int32_t index) const;
  int32_t GetClassCount() const { return static_cast<int32_t>(Classes.size()); }

private:
  std::vector<const TRepairActionClass*> Classes;
};

// The registrator of the process, with the eight repair actions registered in the order of
// their class ids 1, 4, 3, 2, 5, 7, 8, 6.
TRepairActionRegistrator& RepairActionRegistrator();
