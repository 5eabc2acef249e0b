// The settings store: every user preference of korvane as a named text value with a default,
// in named groups, persisted through an exchangeable loader. One process-wide instance.
#pragma once

#include "foundation/ColorManager.h"
#include "foundation/Object.h"
#include "foundation/StringObjMapRBTree.h"
#include "foundation/UUIDGenerator.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TConfigSettingGroup;

// The range a numeric setting's editor allows, both ends included. Settings are read in single
// precision, so the test is made there: 0.01 saved as a single ("0.00999999977648258") still
// lies in a range from 0.01. NaN, infinities and numbers beyond the single range lie outside.
struct TConfigRange {
  double Minimum;
  double Maximum;
  bool Accepts(double value) const;
};

class TConfigSetting : public TObject {
public:
  TConfigSetting(TConfigSettingGroup* group, std::string name, std::string defaultValue);

  // "true"/"false" in any letter case; any other value first rewrites the default to "1" or
  // "0" (by the same test on the default, or an exact "1") and then reads as GetAsInt() != 0.
  bool GetAsBool();
  // The default is converted first and raises "\"<default>\" is an invalid integer" when it is
  // no integer text; a value that is no integer text gives the default's number.
  int32_t GetAsInt() const;
  // As GetAsInt with float texts ("\"<default>\" is an invalid float"), narrowed to 32 bits.
  float GetAsFloat() const;

  // A numeric setting's range, the one its editor allows. A value read from storage that is no
  // number or lies outside it (NaN, 1e308 where sizes end at 100 m) is replaced by the default,
  // so that no setting of the file makes the program build what it cannot hold.
  void SetRange(const TConfigRange& range) { Range = range; }
  const std::optional<TConfigRange>& GetRange() const { return Range; }
  // The default in place of a value that is no number in the range; nothing without a range.
  void KeepInRange();

  TConfigSettingGroup* Group;
  std::string Name;
  std::string Value;
  std::string Default;

private:
  std::optional<TConfigRange> Range;
};

// Storage of the settings groups. The store opens a group, loads or saves its settings one by
// one and closes it; at most one group is open at a time.
class TConfigLoader {
public:
  virtual ~TConfigLoader() = default;
  // Writes the setting's value under its name into the open group.
  virtual void SaveSetting(const TConfigSetting& setting) = 0;
  // Sets the setting's value when the open group holds a value of its name; else leaves it.
  virtual void LoadSetting(TConfigSetting& setting) = 0;
  // Removes the stored value of that name from the open group when present.
  virtual void DeleteSetting(const std::string& name) = 0;
  // Opens the group's storage (found by the group's name), creating it when asked; true when
  // it is open.
  virtual bool OpenGroup(const TConfigSettingGroup& group, bool create) = 0;
  virtual void CloseGroup(const TConfigSettingGroup& group) = 0;
  // Opens the group's storage without creating it, lists its value names, closes it. Never
  // called while a group is open.
  virtual void GetSettingNames(const TConfigSettingGroup& group,
                               std::vector<std::string>& names) = 0;
};

class TConfigSettingGroup : public TObject {
public:
  explicit TConfigSettingGroup(std::string name);
  ~TConfigSettingGroup();
  TConfigSettingGroup(const TConfigSettingGroup&) = delete;
  TConfigSettingGroup& operator=(const TConfigSettingGroup&) = delete;

  int Count() const;
  // The settings in creation order.
  TConfigSetting* GetSetting(int index) const;
  // Raises "setting not found: <name>" when asked to.
  TConfigSetting* FindSetting(const std::string& name, bool raiseIfMissing) const;
  TConfigSetting* AddSetting(const std::string& name, const std::string& defaultValue);
  void ResetToDefaults();
  // Load and save failures leave the values in memory as they are; they are logged as
  // warnings, not raised.
  void LoadFromLoader(TConfigLoader& loader);
  void SaveToLoader(TConfigLoader& loader);

  std::string Name;
  // Names removed from storage at the next save, after the settings are written.
  std::vector<std::string> DeleteList;

private:
  std::vector<std::unique_ptr<TConfigSetting>> Settings;
  // Name to setting; does not own. Lookups do not change it.
  mutable TStringObjMapRBTree Names;
};

class TConfigHandler {
public:
  // Registers the default colours, then "language"/"language" with the default "2".
  TConfigHandler();
  ~TConfigHandler();
  TConfigHandler(const TConfigHandler&) = delete;
  TConfigHandler& operator=(const TConfigHandler&) = delete;

  void AddGroup(std::unique_ptr<TConfigSettingGroup> group);
  int GroupCount() const;
  TConfigSettingGroup* GetGroup(int index) const;

  // Declares a setting; a setting declared before keeps its value and takes the new default.
  void RegisterDefault(const std::string& group, const std::string& key,
                       const std::string& defaultValue);
  // Gives a declared numeric setting the range its editor allows (TConfigSetting::SetRange);
  // the value held now is checked at once, every value loaded later as it is loaded. A setting
  // not declared raises "setting not found: <key>".
  void RegisterRange(const std::string& group, const std::string& key, double minimum,
                     double maximum);
  // Raise "Setting group not found: <group>" or "setting not found: <key>" when asked to.
  TConfigSettingGroup* FindGroup(const std::string& name, bool raiseIfMissing) const;
  TConfigSetting* FindSetting(const std::string& group, const std::string& key,
                              bool raiseIfMissing) const;

  // The setting must exist. GetBool may rewrite the setting's default (TConfigSetting::GetAsBool).
  bool GetBool(const std::string& group, const std::string& key);
  int32_t GetInt(const std::string& group, const std::string& key) const;
  float GetFloat(const std::string& group, const std::string& key) const;
  std::string GetString(const std::string& group, const std::string& key) const;

  // The given default when the group or setting is missing; nothing is created.
  bool GetBoolDefault(const std::string& group, const std::string& key, bool defaultValue);
  int32_t GetIntDefault(const std::string& group, const std::string& key,
                        int32_t defaultValue) const;
  float GetFloatDefault(const std::string& group, const std::string& key,
                        float defaultValue) const;
  std::string GetStringDefault(const std::string& group, const std::string& key,
                               const std::string& defaultValue) const;

  // Change the value in memory only; a missing setting raises or is ignored as asked.
  void SetBool(const std::string& group, const std::string& key, bool value,
               bool raiseIfMissing);
  void SetInt(const std::string& group, const std::string& key, int32_t value,
              bool raiseIfMissing);
  void SetFloat(const std::string& group, const std::string& key, float value,
                bool raiseIfMissing);
  void SetString(const std::string& group, const std::string& key, const std::string& value,
                 bool raiseIfMissing);

  // Takes the loader over; the one installed before is freed.
  void SetLoader(std::unique_ptr<TConfigLoader> loader);
  TConfigLoader* GetLoader() const;
  // Every group, the colours with the custom colours, the installation identifier and the
  // length unit. Nothing without a loader.
  void LoadAll();
  void SaveAll();
  void LoadGroup(TConfigSettingGroup& group);
  void SaveGroup(TConfigSettingGroup& group);
  // Unknown names are ignored.
  void LoadGroupByName(const std::string& name);
  void SaveGroupByName(const std::string& name);
  void LoadLanguageGroup();
  // Every group but "language" back to its defaults, the default colours again and no custom
  // colours. Nothing is saved.
  void ResetToDefaults();

  void RegisterColorDefaults();
  void RegisterAllDefaults();

  // The low 8 bits of "language"/"language".
  uint8_t GetLanguageIndex() const;
  std::string GetLanguageName() const;

  TColorManager& GetColorManager();
  TUUID& GetUUID();
  // The custom colours of the colour dialogs, as texts.
  std::vector<std::string> CustomColors;

private:
  void LoadColors();
  void SaveColors();

  std::vector<std::unique_ptr<TConfigSettingGroup>> Groups;
  // Name to group; does not own. Lookups do not change it.
  mutable TStringObjMapRBTree GroupNames;
  std::unique_ptr<TConfigLoader> Loader;
  TColorManager ColorManager;
  TUUID UUID;
};

// 1 "german", 3 "russian", 4 "czech", 5 "chinese_s", 6 "chinese_t", 7 "japanese", 8 "spanish",
// 9 "italian"; every other index "english".
std::string LanguageIndexToName(uint8_t index);

// The process-wide store, created on first use.
TConfigHandler& ConfigHandler();
