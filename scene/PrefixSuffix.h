// Naming of derived parts: every operation that makes new parts from existing ones (repair,
// mirroring, duplicating, cutting, booleans, …) names them from a template of translated texts
// around parameters such as the source part's name, a running number or a count.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int32_t PrefixSuffixParamNumber = 0;
inline constexpr int32_t PrefixSuffixParamCount = 1;
inline constexpr int32_t PrefixSuffixParamPartName = 2;

class TPrefixSuffixEntityParam {
public:
  virtual ~TPrefixSuffixEntityParam() = default;
  // What the settings page shows in place of the value.
  virtual std::string GetPreviewText() const = 0;
  virtual int32_t GetParamKind() const = 0;
  virtual void SaveEnabled() { SavedEnabled = Enabled; }
  virtual void RestoreEnabled() { Enabled = SavedEnabled; }

  std::string Value;
  bool Enabled = true;
  bool SavedEnabled = false;
};

class TPrefixSuffixEntityParamNumber : public TPrefixSuffixEntityParam {
public:
  std::string GetPreviewText() const override { return "XX"; }
  int32_t GetParamKind() const override { return PrefixSuffixParamNumber; }
};

class TPrefixSuffixEntityParamCount : public TPrefixSuffixEntityParam {
public:
  std::string GetPreviewText() const override { return "XX"; }
  int32_t GetParamKind() const override { return PrefixSuffixParamCount; }
};

class TPrefixSuffixEntityParamPartName : public TPrefixSuffixEntityParam {
public:
  // The translation of "SETTING_PREFIXSUFFIX_PREVIEWPARTNAME".
  std::string GetPreviewText() const override;
  int32_t GetParamKind() const override { return PrefixSuffixParamPartName; }
};

// The template of one operation: text slot 0, then for each parameter its value and the next
// text slot. Parameter values stay between calls.
class TPrefixSuffixEntity {
public:
  // One empty text slot with an empty key, showing its default; no parameters.
  TPrefixSuffixEntity(std::string operationName, std::string captionKey);

  const std::string& GetOperationName() const { return OperationName; }
  const std::string& GetCaptionKey() const { return CaptionKey; }

  // Appends a parameter of kind 0, 1 or 2 and a text slot after it; other kinds add nothing.
  void AddParam(int32_t kind);
  // Stores the key and shows its translation as the slot's default text.
  void SetTextKey(int32_t slot, const std::string& key);
  // Stores the unquoted text and whether it is the default. Slots out of range are ignored.
  void SetText(int32_t slot, const std::string& text, bool isDefault);
  // Slots still showing their default take the translation of their key again.
  void RefreshDefaults();

  void SetPartName(const std::string& name);
  void SetNumber(int32_t number);
  void SetCount(int32_t count);
  // Text slot 0, then the value of each enabled parameter followed by the next text slot.
  std::string BuildName() const;

  int32_t GetParamCount() const { return static_cast<int32_t>(Params.size()); }
  // Raise "List index out of bounds (<index>)" for a bad index.
  TPrefixSuffixEntityParam& GetParam(int32_t index) const;
  int32_t GetParamSlot(int32_t position) const;
  int32_t GetTextCount() const { return static_cast<int32_t>(Texts.size()); }
  const std::string& GetText(int32_t slot) const;
  bool IsTextDefault(int32_t slot) const;
  const std::string& GetTextKey(int32_t slot) const;

private:
  void SetParamValues(int32_t kind, const std::string& value);

  std::string OperationName;
  std::string CaptionKey;
  std::vector<std::unique_ptr<TPrefixSuffixEntityParam>> Params;
  std::vector<std::string> Texts;
  std::vector<bool> DefaultFlags;
  std::vector<std::string> TextKeys;
  std::vector<int32_t> ParamSlots;
};

class TPrefixSuffixHandler {
public:
  // Empty; GetPrefixSuffixHandler fills the process-wide one with every operation's template.
  TPrefixSuffixHandler() = default;
  TPrefixSuffixHandler(const TPrefixSuffixHandler&) = delete;
  TPrefixSuffixHandler& operator=(const TPrefixSuffixHandler&) = delete;

  // Raises "duplicate prefix suffix entity: <name>" when the operation has a template.
  TPrefixSuffixEntity& AddEntity(const std::string& operationName, const std::string& captionKey);
  // The templates of all operations of the program, in their fixed order.
  void AddDefaultEntities();
  // Exact, case-sensitive names; nullptr when unknown.
  TPrefixSuffixEntity* FindEntity(const std::string& operationName) const;
  int32_t GetEntityCount() const { return static_cast<int32_t>(Entities.size()); }
  TPrefixSuffixEntity& GetEntity(int32_t index) const;

  // The name the operation gives a part derived from the named one; the part name itself for
  // an operation without template. A number or count not given keeps the previous call's.
  std::string MakeName(const std::string& operationName, const std::string& partName);
  std::string MakeNameWithNumber(const std::string& operationName, const std::string& partName,
                                 int32_t number);
  std::string MakeNameWithCount(const std::string& operationName, const std::string& partName,
                                int32_t count);
  void RefreshDefaults();

private:
  std::vector<std::unique_ptr<TPrefixSuffixEntity>> Entities;
  std::map<std::string, TPrefixSuffixEntity*, std::less<>> ByName;
};

// The process-wide handler, made with every template on first use.
TPrefixSuffixHandler& GetPrefixSuffixHandler();
// After a language change: the default texts of the process-wide handler, when it exists.
void RefreshPrefixSuffixDefaults();
void FreePrefixSuffixHandler();

// Removes one leading and one trailing double quote: the translation tables keep texts with
// blanks at their ends between quotes.
std::string UnquoteTemplateText(std::string_view text);
