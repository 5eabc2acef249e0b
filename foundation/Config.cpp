// Settings groups with typed access, declaration of defaults and persistence through the
// installed loader.
#include "foundation/Config.h"

#include "foundation/NumberText.h"

#include "foundation/CrashLogger.h"
#include "foundation/KorvaneException.h"
#include "foundation/UnitsAndShell.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The colours and the custom colours of the colour dialogs persist in this group of the loader.
const char* const ColorsGroupName = "Colors";
// The colour dialogs offer 16 custom colours; a larger stored count is a damaged setting.
constexpr int32_t MaxCustomColorCount = 16;

// Folds only A to Z and leaves other bytes, such as those of UTF-8 letters, as they are, so the
// result does not depend on the locale.
std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Converting a double beyond the single range to float is undefined behaviour in C++, so such
// values become infinities before the cast: 1e39 gives positive infinity. NaN fails both
// comparisons and stays NaN through the cast.
float NarrowToSingle(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  if (value > largest) return std::numeric_limits<float>::infinity();
  if (value < -largest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// General notation with 15 significant digits and '.' whatever the locale.
std::string FloatToText(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::general, 15);
  // to_chars writes no terminating zero, so the string is cut at result.ptr. 0.1f becomes
  // "0.100000001490116", enough digits to read the same single back.
  return std::string(buffer, result.ptr);
}

// Storage failures never stop loading or saving; they become warnings of the crash logger.
constexpr int32_t WarningCategoryGeneral = 4096;
constexpr int32_t WarningLevel = 3;

void LogStorageFailure(const std::string& what, const std::exception& failure) {
  LogException(EKorvane(what + ": " + failure.what()), WarningCategoryGeneral, WarningLevel);
}

// Finds the setting or creates it, so that a name gets one setting in the group; defaultValue
// counts only on creation. The reference stays valid while the group lives, because the group
// holds each setting through its own pointer.
TConfigSetting& SettingOf(TConfigSettingGroup& group, const std::string& name,
                          const std::string& defaultValue) {
  if (TConfigSetting* setting = group.FindSetting(name, false)) return *setting;
  return *group.AddSetting(name, defaultValue);
}

// Loading and saving both build the stored names here, counting from 0 ("CustomColor0"). A change
// to the pattern would hide the colours already stored.
std::string CustomColorName(size_t index) { return "CustomColor" + std::to_string(index); }

}  // namespace

// ---------------------------------------------------------------------------------------------

TConfigSetting::TConfigSetting(TConfigSettingGroup* group, std::string name,
                               std::string defaultValue)
    : Group(group), Name(std::move(name)), Value(defaultValue), Default(std::move(defaultValue)) {}

bool TConfigSetting::GetAsBool() {
  const std::string value = LowerCase(Value);
  if (value == "true") return true;
  if (value == "false") return false;
  // GetAsInt converts the default before anything else and would raise on "true", hence the
  // rewrite first. With Value "yes" and Default "True", Default becomes "1", "yes" is no integer,
  // and the result is true. The rewritten text is also what ResetToDefaults copies later.
  Default = (LowerCase(Default) == "true" || Default == "1") ? "1" : "0";
  return GetAsInt() != 0;
}

// Both texts are parsed on every call and nothing is cached, so a change to Value or Default shows
// at the next read.
int32_t TConfigSetting::GetAsInt() const {
  const int32_t fallback = StrToInt(Default);
  int32_t value = 0;
  return TryStrToInt(Value, value) ? value : fallback;
}

float TConfigSetting::GetAsFloat() const {
  const double fallback = StrToFloat(Default);
  double value = 0;
  // The narrowing is applied after the choice, so a default beyond the single range turns into an
  // infinity just as a value does.
  return NarrowToSingle(TryStrToFloat(Value, value) ? value : fallback);
}

bool TConfigRange::Accepts(double value) const {
  constexpr double largest = std::numeric_limits<float>::max();
  // Written as a negated "inside" test because NaN fails every comparison and is thus turned away
  // here. It also keeps the cast below within the range where it is defined.
  if (!(value >= -largest && value <= largest)) return false;
  const float single = static_cast<float>(value);
  // The limits are narrowed like the value. Compared as doubles, a limit of 0.01 would reject its
  // own single-precision copy, which is slightly smaller.
  return single >= static_cast<float>(Minimum) && single <= static_cast<float>(Maximum);
}

void TConfigSetting::KeepInRange() {
  if (!Range) return;
  double value = 0;
  // With the range 0 to 10 and the default "0.05", "12" and "abc" both become "0.05", while "10"
  // keeps its text. The default is put in without a test, so a range has to contain its setting's
  // default.
  if (!TryStrToFloat(Value, value) || !Range->Accepts(value)) Value = Default;
}

// ---------------------------------------------------------------------------------------------

TConfigSettingGroup::TConfigSettingGroup(std::string name) : Name(std::move(name)) {}
TConfigSettingGroup::~TConfigSettingGroup() = default;

int TConfigSettingGroup::Count() const { return static_cast<int>(Settings.size()); }

TConfigSetting* TConfigSettingGroup::GetSetting(int index) const {
  if (index < 0 || index >= Count())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Settings[static_cast<size_t>(index)].get();
}

TConfigSetting* TConfigSettingGroup::FindSetting(const std::string& name,
                                                 bool raiseIfMissing) const {
  TObject* setting = nullptr;
  // The cast relies on AddSetting being the one place that fills Names, and it puts in nothing but
  // TConfigSetting pointers.
  if (Names.TryGet(name, setting)) return static_cast<TConfigSetting*>(setting);
  if (raiseIfMissing) throw EKorvane("setting not found: " + name);
  return nullptr;
}

// Does not look for an existing setting of that name; RegisterDefault and SettingOf search first.
// Settings owns the object and Names keeps a bare pointer, which stays valid when the vector grows
// because only the owning pointers move.
TConfigSetting* TConfigSettingGroup::AddSetting(const std::string& name,
                                                const std::string& defaultValue) {
  Settings.push_back(std::make_unique<TConfigSetting>(this, name, defaultValue));
  Names.Put(name, Settings.back().get());
  return Settings.back().get();
}

void TConfigSettingGroup::ResetToDefaults() {
  for (const auto& setting : Settings) setting->Value = setting->Default;
}

void TConfigSettingGroup::LoadFromLoader(TConfigLoader& loader) {
  try {
    // A group that was never stored is not created by loading; its settings keep their values.
    // Nothing was opened, so nothing is closed.
    if (!loader.OpenGroup(*this, false)) return;
    try {
      for (const auto& setting : Settings) {
        loader.LoadSetting(*setting);
        // Checked right after each load, so an out-of-range number is replaced before the next
        // setting is read, even if a later one fails.
        setting->KeepInRange();
      }
    } catch (...) {
      // At most one group may be open, so this one is closed before the error travels on;
      // otherwise the next group would be opened on top of it. The outer handler then logs the
      // failure.
      loader.CloseGroup(*this);
      throw;
    }
    // Stands outside the inner try, so a failure of the closing itself is logged without closing a
    // second time.
    loader.CloseGroup(*this);
  } catch (const std::exception& failure) {
    LogStorageFailure("settings group \"" + Name + "\" not loaded", failure);
  }
}

void TConfigSettingGroup::SaveToLoader(TConfigLoader& loader) {
  try {
    if (!loader.OpenGroup(*this, true)) return;
    try {
      for (const auto& setting : Settings) loader.SaveSetting(*setting);
      // Deleting follows writing, so a name that is both a setting and in DeleteList ends up
      // removed from storage.
      for (const std::string& name : DeleteList) loader.DeleteSetting(name);
    } catch (...) {
      loader.CloseGroup(*this);
      throw;
    }
    loader.CloseGroup(*this);
  } catch (const std::exception& failure) {
    LogStorageFailure("settings group \"" + Name + "\" not saved", failure);
  }
}

// ---------------------------------------------------------------------------------------------

TConfigHandler::TConfigHandler() : UUID(TUUID::CreateNew()) {
  RegisterColorDefaults();
  // As the first declaration this group gets index 0, and GetLanguageIndex works before the other
  // defaults are declared.
  RegisterDefault("language", "language", "2");
}

TConfigHandler::~TConfigHandler() = default;

void TConfigHandler::AddGroup(std::unique_ptr<TConfigSettingGroup> group) {
  // The name and the pointer are taken before the move below, which leaves group null. The caller
  // must pass a group that is not null.
  GroupNames.Put(group->Name, group.get());
  Groups.push_back(std::move(group));
}

int TConfigHandler::GroupCount() const { return static_cast<int>(Groups.size()); }

TConfigSettingGroup* TConfigHandler::GetGroup(int index) const {
  if (index < 0 || index >= GroupCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Groups[static_cast<size_t>(index)].get();
}

void TConfigHandler::RegisterDefault(const std::string& group, const std::string& key,
                                     const std::string& defaultValue) {
  TConfigSettingGroup* target = FindGroup(group, false);
  if (!target) {
    AddGroup(std::make_unique<TConfigSettingGroup>(group));
    target = Groups.back().get();
  }
  // Only Default changes for a known setting, so declaring again does not undo a loaded value.
  // With Value "5" and Default "1", declaring "3" leaves "5" in use until ResetToDefaults sets
  // "3".
  if (TConfigSetting* setting = target->FindSetting(key, false))
    setting->Default = defaultValue;
  else
    target->AddSetting(key, defaultValue);
}

void TConfigHandler::RegisterRange(const std::string& group, const std::string& key,
                                   double minimum, double maximum) {
  TConfigSetting* setting = FindSetting(group, key, true);
  setting->SetRange({minimum, maximum});
  // Has to follow SetRange, since KeepInRange returns at once while the setting has no range.
  setting->KeepInRange();
}

TConfigSettingGroup* TConfigHandler::FindGroup(const std::string& name,
                                               bool raiseIfMissing) const {
  TObject* group = nullptr;
  if (GroupNames.TryGet(name, group)) return static_cast<TConfigSettingGroup*>(group);
  if (raiseIfMissing) throw EKorvane("Setting group not found: " + name);
  return nullptr;
}

TConfigSetting* TConfigHandler::FindSetting(const std::string& group, const std::string& key,
                                            bool raiseIfMissing) const {
  TConfigSettingGroup* found = FindGroup(group, raiseIfMissing);
  // One flag governs both lookups: with raiseIfMissing the result is never null, and GetBool,
  // GetInt, GetFloat and GetString dereference it on that ground.
  return found ? found->FindSetting(key, raiseIfMissing) : nullptr;
}

bool TConfigHandler::GetBool(const std::string& group, const std::string& key) {
  return FindSetting(group, key, true)->GetAsBool();
}

int32_t TConfigHandler::GetInt(const std::string& group, const std::string& key) const {
  return FindSetting(group, key, true)->GetAsInt();
}

float TConfigHandler::GetFloat(const std::string& group, const std::string& key) const {
  return FindSetting(group, key, true)->GetAsFloat();
}

// Returns the text as it stands. Unlike the numeric getters it does not fall back to the default
// when the text cannot be parsed.
std::string TConfigHandler::GetString(const std::string& group, const std::string& key) const {
  return FindSetting(group, key, true)->Value;
}

bool TConfigHandler::GetBoolDefault(const std::string& group, const std::string& key,
                                    bool defaultValue) {
  TConfigSetting* setting = FindSetting(group, key, false);
  return setting ? setting->GetAsBool() : defaultValue;
}

int32_t TConfigHandler::GetIntDefault(const std::string& group, const std::string& key,
                                      int32_t defaultValue) const {
  const TConfigSetting* setting = FindSetting(group, key, false);
  // The argument stands in only for a missing setting. If the setting holds "abc" with the
  // declared default "7" and the caller passes 3, the result is 7.
  return setting ? setting->GetAsInt() : defaultValue;
}

float TConfigHandler::GetFloatDefault(const std::string& group, const std::string& key,
                                      float defaultValue) const {
  const TConfigSetting* setting = FindSetting(group, key, false);
  return setting ? setting->GetAsFloat() : defaultValue;
}

std::string TConfigHandler::GetStringDefault(const std::string& group, const std::string& key,
                                             const std::string& defaultValue) const {
  const TConfigSetting* setting = FindSetting(group, key, false);
  return setting ? setting->Value : defaultValue;
}

void TConfigHandler::SetBool(const std::string& group, const std::string& key, bool value,
                             bool raiseIfMissing) {
  SetInt(group, key, value ? 1 : 0, raiseIfMissing);
}

void TConfigHandler::SetInt(const std::string& group, const std::string& key, int32_t value,
                            bool raiseIfMissing) {
  SetString(group, key, std::to_string(value), raiseIfMissing);
}

void TConfigHandler::SetFloat(const std::string& group, const std::string& key, float value,
                              bool raiseIfMissing) {
  SetString(group, key, FloatToText(value), raiseIfMissing);
}

// SetBool, SetInt and SetFloat all end here with their value as text. A range is not applied at
// this point; it is checked on loading and in RegisterRange.
void TConfigHandler::SetString(const std::string& group, const std::string& key,
                               const std::string& value, bool raiseIfMissing) {
  if (TConfigSetting* setting = FindSetting(group, key, raiseIfMissing)) setting->Value = value;
}

void TConfigHandler::SetLoader(std::unique_ptr<TConfigLoader> loader) {
  Loader = std::move(loader);
}

TConfigLoader* TConfigHandler::GetLoader() const { return Loader.get(); }

void TConfigHandler::LoadAll() {
  if (!Loader) return;
  for (const auto& group : Groups) group->LoadFromLoader(*Loader);
  // Comes after the groups because LoadColors takes the number of custom colours from the
  // "korvane" group just loaded.
  LoadColors();
  // GetString raises when the setting is not declared, so the module defaults must be registered
  // before LoadAll.
  const std::string uuid = GetString("korvane", "uuid");
  // An empty text keeps the identifier the constructor created, and SaveAll then stores that one.
  if (!uuid.empty()) UUID.SetFromString(uuid);
  SetLengthUnit(GetInt("korvane", "lengthunit"));
}

void TConfigHandler::SaveAll() {
  if (!Loader) return;
  // The identifier, length unit and colour count live outside the settings, so they are copied in
  // before the groups are written; done afterwards, storage would receive the previous texts. An
  // undeclared setting raises here, before anything is saved.
  SetString("korvane", "uuid", UUID.ToString(), true);
  SetInt("korvane", "lengthunit", LengthUnit, true);
  SetInt("korvane", "customcolorcount", static_cast<int32_t>(CustomColors.size()), true);
  for (const auto& group : Groups) group->SaveToLoader(*Loader);
  SaveColors();
}

void TConfigHandler::LoadColors() {
  // A temporary group that carries the name for the loader and holds the settings being read. It
  // is not added to Groups, so the loop in LoadAll does not meet it.
  TConfigSettingGroup key(ColorsGroupName);
  try {
    // The colour table reads the values the key holds by their names; the loader is the only
    // view of the stored key this store has, so it lists them, before the group is opened
    // (the loader's contract). A key that does not exist lists nothing and opens not.
    std::vector<std::string> names;
    Loader->GetSettingNames(key, names);
    if (!Loader->OpenGroup(key, false)) return;
    try {
      ColorManager.LoadFromRegistry(*Loader, key, names);
      const int32_t count = GetIntDefault("korvane", "customcolorcount", 0);
      if (count > MaxCustomColorCount)
        LogException(EKorvane("custom colour count " + std::to_string(count) + " cut to " +
                              std::to_string(MaxCustomColorCount)),
                     WarningCategoryGeneral, WarningLevel);
      // A stored count of 20 reads 16 entries, and a negative count reads none.
      for (int32_t i = 0; i < std::min(count, MaxCustomColorCount); ++i) {
        // The "0" remains when storage has no entry of that name, so each index still yields one
        // colour and the later ones keep their positions.
        TConfigSetting& setting = SettingOf(key, CustomColorName(static_cast<size_t>(i)), "0");
        Loader->LoadSetting(setting);
        CustomColors.push_back(setting.Value);
      }
    } catch (...) {
      Loader->CloseGroup(key);
      throw;
    }
    Loader->CloseGroup(key);
  } catch (const std::exception& failure) {
    LogStorageFailure("colours not loaded", failure);
  }
}

// Like LoadColors it uses Loader without a test; LoadAll and SaveAll return early when there is
// none.
void TConfigHandler::SaveColors() {
  TConfigSettingGroup key(ColorsGroupName);
  try {
    if (!Loader->OpenGroup(key, true)) return;
    try {
      ColorManager.SaveToRegistry(*Loader, key);
      for (size_t i = 0; i < CustomColors.size(); ++i) {
        TConfigSetting& setting = SettingOf(key, CustomColorName(i), "0");
        setting.Value = CustomColors[i];
        Loader->SaveSetting(setting);
      }
    } catch (...) {
      Loader->CloseGroup(key);
      throw;
    }
    Loader->CloseGroup(key);
  } catch (const std::exception& failure) {
    LogStorageFailure("colours not saved", failure);
  }
}

// The group need not belong to this store: a caller may pass one it owns itself, and only the
// installed loader is used.
void TConfigHandler::LoadGroup(TConfigSettingGroup& group) {
  if (Loader) group.LoadFromLoader(*Loader);
}

void TConfigHandler::SaveGroup(TConfigSettingGroup& group) {
  if (Loader) group.SaveToLoader(*Loader);
}

void TConfigHandler::LoadGroupByName(const std::string& name) {
  if (TConfigSettingGroup* group = FindGroup(name, false)) LoadGroup(*group);
}

void TConfigHandler::SaveGroupByName(const std::string& name) {
  if (TConfigSettingGroup* group = FindGroup(name, false)) SaveGroup(*group);
}

void TConfigHandler::LoadLanguageGroup() {
  // The constructor declares this group, so the lookup succeeds even before RegisterAllDefaults,
  // which LoadAll depends on.
  if (Loader) FindGroup("language", true)->LoadFromLoader(*Loader);
}

void TConfigHandler::ResetToDefaults() {
  // This also resets the "korvane" texts, but not the UUID object or the length unit in use; the
  // next SaveAll copies both back into their settings.
  for (const auto& group : Groups)
    if (group->Name != "language") group->ResetToDefaults();
  RegisterColorDefaults();
  CustomColors.clear();
}

uint8_t TConfigHandler::GetLanguageIndex() const {
  // 257 wraps to 1 and reads as "german"; -1 becomes 255 and reads as "english".
  return static_cast<uint8_t>(GetInt("language", "language"));
}

std::string TConfigHandler::GetLanguageName() const {
  return LanguageIndexToName(GetLanguageIndex());
}

TColorManager& TConfigHandler::GetColorManager() { return ColorManager; }

TUUID& TConfigHandler::GetUUID() { return UUID; }

std::string LanguageIndexToName(uint8_t index) {
  switch (index) {
    case 1: return "german";
    case 3: return "russian";
    case 4: return "czech";
    case 5: return "chinese_s";
    case 6: return "chinese_t";
    case 7: return "japanese";
    case 8: return "spanish";
    case 9: return "italian";
    // Index 2, the default the constructor registers, has no case of its own and arrives here
    // together with 0 and everything above 9.
    default: return "english";
  }
}

TConfigHandler& ConfigHandler() {
  // A local static is constructed at the first call, exactly once even if several threads arrive
  // together, so code running during static initialisation can already use the store.
  static TConfigHandler handler;
  return handler;
}
