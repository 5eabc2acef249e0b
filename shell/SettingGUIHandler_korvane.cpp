/*
 * Fills the settings dialog with three pages of rows and declares the store defaults and ranges
 * behind them. RegisterSettingPageDefaults belongs before AddProgramSettingPages, because rows
 * read their values and take their ranges in their constructors. After that a row works on its own
 * copy: an Init or Ini method hands it to the editor, a result or select method takes the edit
 * back, and SaveValue writes it to the store. The language is the exception, since picking one
 * loads its texts at once. The server, user and password rows look up the proxy type row through
 * the root whenever they are asked if they are disabled, so its unsaved choice counts.
 */
#include "shell/SettingGUIHandler_korvane.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/KorvaneProxySettings.h"

namespace {

// The arguments pass through C varargs, so a std::string has to be given as c_str(). Text beyond
// 511 characters is cut off, which for a very long host name shortens what the row shows but not
// what it saves.
template <class... Args>
std::string Format(const char* format, Args... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// The store and the string table work with UTF-8, the text editors with UTF-16; this and ToUtf16
// are the crossing points for the proxy rows.
std::string ToUtf8(const std::u16string& text) {
  return QString::fromStdU16String(text).toStdString();
}

std::u16string ToUtf16(const std::string& text) {
  return QString::fromStdString(text).toStdU16String();
}

// The language list, in the order the drop-down list shows it.
struct TLanguageItem {
  const char* Key;
  // The number saved under "language" and given to LanguageIndexToName. It is not the position in
  // the list: English is number 2 at position 0, German number 1 at position 1.
  uint8_t Index;
};
// SelectItem turns a drop-down position into a language through this array, and InitDropDownEdit
// fills the list from it, so both follow a new order by themselves. English has to stay first,
// because position 0 is what the editor preselects for an unknown number.
const TLanguageItem LanguageItems[] = {
    {"LANGUAGE_ENGLISH", 2},    {"LANGUAGE_GERMAN", 1},     {"LANGUAGE_RUSSIAN", 3},
    {"LANGUAGE_CZECH", 4},      {"LANGUAGE_CHINESE_S", 5},  {"LANGUAGE_CHINESE_T", 6},
    {"LANGUAGE_JAPANESE", 7},   {"LANGUAGE_SPANISH", 8},    {"LANGUAGE_ITALIAN", 9},
};

struct TDeclaredSetting {
  const char* Group;
  const char* Key;
  // Written as text whatever the setting's type; yes/no settings use "1" and "0".
  const char* Default;
};
// Group and key must be spelled exactly as in the row that reads them. A mismatch compiles, but
// then the default is registered for a setting the row does not use.
const TDeclaredSetting PageSettings[] = {
    {"setting_general", "rotationdiscretization", "20"},
    {"setting_general", "rotationshortcutdegree", "45"},
    {"setting", "defaultplatformsizex", "450"},
    {"setting", "defaultplatformsizey", "420"},
    {"setting", "defaultplatformsizez", "400"},
    {"default", "csvdecimalseparator", "1"},
    {"setting", "backgroundgradientstrength", "40"},
    {"setting", "coordsize", "20"},
    {"setting", "coordminplanesize", "25"},
    {"setting", "coordmaxplanesize", "75"},
    {"setting", "coordplanethickness", "10"},
    {"default", "lodwithallloadedfiles", "100"},
    // The yes/no rows; where the store's default differs from a row's own, the store's.
    {"general", "showmenuicons", "1"},
    {"default", "usecrashlogger", "0"},
    {"default", "zoomtocreatedpart", "1"},
    {"setting_general", "highlightinvalidparts", "1"},
    {"default", "useenhancedengine", "1"},
    {"default", "useadvancedlodmethod", "1"},
    {"setting", "coordshowplanes", "1"},
    {"default", "resolvelnknames", "0"},
    {"default", "askforsavingwhiledeletion", "0"},
    {"default", "restorelodafterprojectloading", "1"},
    {"default", "confirmationafterprojectsaving", "1"},
    {"setting_import", "usemeshloader", "0"},
    {"default", "splitasciistldialog", "1"},
    {"default", "splitasciistls", "1"},
    {"default", "usenetprojectcache", "1"},
    {"general", "showimportdialog", "1"},
    {"default", "exportshorttexnames", "0"},
};

// The ranges the number rows' editors allow (the gradient strength, the level of detail and
// the measuring digits keep theirs by clamping when saved). A stored value outside goes back to
// the default when the file is read: a platform of 1e9 mm would ask for millions of grid lines.
struct TSettingRange {
  // Group and key together name the setting, as in TDeclaredSetting; the limits are in the unit
  // the store holds, so millimetres for the platform and degrees for the rotation steps.
  const char* Group;
  const char* Key;
  double Minimum;
  double Maximum;
};
constexpr double MaxPlatformSize = 100000;  // millimetres
// The rotation steps and platform sizes start at 0.01 instead of 0, so a zero step or a platform
// without extent falls outside. The percentages of the coordinate system may be 0.
const TSettingRange PageRanges[] = {
    {"setting_general", "rotationdiscretization", 0.01, 360},
    {"setting_general", "rotationshortcutdegree", 0.01, 360},
    {"setting", "defaultplatformsizex", 0.01, MaxPlatformSize},
    {"setting", "defaultplatformsizey", 0.01, MaxPlatformSize},
    {"setting", "defaultplatformsizez", 0.01, MaxPlatformSize},
    {"setting", "backgroundgradientstrength", 0, 100},
    {"setting", "coordsize", 0, 100},
    {"setting", "coordminplanesize", 0, 100},
    {"setting", "coordmaxplanesize", 0, 100},
    {"setting", "coordplanethickness", 0, 100},
    {"default", "lodwithallloadedfiles", 0.1, 100},
};

// A yes/no row of the store.
struct TBooleanRow {
  const char* Group;
  const char* Key;
  const char* CaptionKey;
  // The row's own default, separate from the store's default in PageSettings. The two differ for
  // "usemeshloader" (true here, "0" there) and "usenetprojectcache" (false here, "1" there), so
  // one cannot be derived from the other.
  bool NodeDefault;
  const char* IconName;
};

// Lets a page constructor describe a row as one braced list. The list follows the field order of
// TBooleanRow; as four of the five fields are plain strings, swapping group and key would still
// compile.
std::unique_ptr<TGUISettingHandlerSetting> YesNo(const TBooleanRow& row) {
  return std::make_unique<TGUISettingHandlerSetting_BooleanConfig>(
      row.Group, row.Key, row.CaptionKey, row.NodeDefault, row.IconName);
}

// Searches all pages of the root on every call instead of keeping a pointer, so it does not depend
// on the order in which rows are built. Gives null while the page has no root or when no such row
// exists.
const TGUISettingHandlerSetting_ProxyType* ProxyTypeOf(const TGUISettingHandlerModule* page) {
  if (page == nullptr || page->Handler == nullptr) return nullptr;
  return page->Handler->FindSettingByClass<TGUISettingHandlerSetting_ProxyType>();
}

// User name and password need a proxy with authentication.
bool CredentialsDisabled(const TGUISettingHandlerModule* page) {
  const auto* type = ProxyTypeOf(page);
  // Without a proxy type row the fields stay enabled. Both flags are tested because the store may
  // hold authentication as true while the proxy itself is off.
  return type != nullptr && !(type->UseProxy && type->UseAuthentication);
}

// Counts spaces and control characters as blank, and an empty text too, since all_of is true for
// an empty range. Without the cast, bytes of UTF-8 letters could be negative where char is signed
// and would pass as blank.
bool IsBlankText(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 33; });
}

void NotifySettingChanged(TGUISettingHandlerModule* page, TGUISettingHandlerTreeObject* row) {
  // The callback is tested as well as the pointers: calling an empty std::function throws, and a
  // root used without a dialog has none set.
  if (page != nullptr && page->Handler != nullptr && page->Handler->OnSettingChanged)
    page->Handler->OnSettingChanged(row);
}

}  // namespace

// Call it before the pages are built: a row asks the store for its range once, in its constructor,
// and would keep none if the range were registered later.
void RegisterSettingPageDefaults(TConfigHandler& config) {
  for (const TDeclaredSetting& setting : PageSettings)
    config.RegisterDefault(setting.Group, setting.Key, setting.Default);
  for (const TSettingRange& range : PageRanges)
    config.RegisterRange(range.Group, range.Key, range.Minimum, range.Maximum);
  TKorvaneProxySettings::RegisterDefaults(config);
}

// Building a page reads its rows' values from the store, so the pages show the state at the time
// of this call. The root takes ownership of them.
void AddProgramSettingPages(TGUISettingHandler& root) {
  root.AddModuleNode(std::make_unique<TGUISettingHandlerModule_korvane>());
  root.AddModuleNode(std::make_unique<TGUISettingHandlerModule_Display>());
  root.AddModuleNode(std::make_unique<TGUISettingHandlerModule_Import>());
}

// --- pages --------------------------------------------------------------------------------

TGUISettingHandlerModule_korvane::TGUISettingHandlerModule_korvane() {
  AddSetting(std::make_unique<TGUISettingHandlerSetting_Language>());
  AddSetting(std::make_unique<TGUISettingHandlerSetting_LengthUnit>());
  AddSetting(YesNo({"general", "showmenuicons", "SETTING_SHOWMENUICONS", true, "option_general"}));
  // The group joins the page before it gets its children, because AddChild copies the group's page
  // pointer as it is at that moment. Children added earlier would have no page, ProxyTypeOf would
  // give null for them and they would not be disabled.
  TGUISettingHandlerSetting* proxy = AddSetting(
      std::make_unique<TGUISettingHandlerSetting_Empty>("SETTING_PROXY", "", "option_proxy"));
  proxy->AddChild(std::make_unique<TGUISettingHandlerSetting_ProxyType>());
  proxy->AddChild(std::make_unique<TGUISettingHandlerSetting_ProxyServer>());
  proxy->AddChild(std::make_unique<TGUISettingHandlerSetting_ProxyUser>());
  proxy->AddChild(std::make_unique<TGUISettingHandlerSetting_ProxyPassword>());
  AddSetting(YesNo({"default", "usecrashlogger", "SETTING_USECRASHLOGGER", false,
                    "bttree_crashlogger"}));
  AddSetting(std::make_unique<TGUISettingHandlerSetting_RotationDiscretization>());
  AddSetting(std::make_unique<TGUISettingHandlerSetting_RotationKeySteps>());
  AddSetting(std::make_unique<TGUISettingHandlerColorGroupSetting>(0));
  AddSetting(std::make_unique<TGUISettingHandlerSetting_PlatformSize>());
  AddSetting(YesNo({"default", "zoomtocreatedpart", "SETTING_ZOOMTOCREATEDPART", true,
                    "option_general"}));
  AddSetting(YesNo({"setting_general", "highlightinvalidparts", "SETTING_HIGHLIGHTINVALIDPARTS",
                    true, "option_general"}));
  AddSetting(std::make_unique<TGUISettingHandlerSetting_CSVDecimalSeparator>());
}

std::string TGUISettingHandlerModule_korvane::GetCaption() const {
  return SettingText("SETTING_CAPTION_DEFAULT");
}

TGUISettingHandlerModule_Display::TGUISettingHandlerModule_Display() {
  AddSetting(std::make_unique<TGUISettingHandlerSetting_BackgroundGradientStrength>());
  AddSetting(YesNo({"default", "useenhancedengine", "SETTING_USEENHANCEDENGINE", true,
                    "option_general"}));
  AddSetting(std::make_unique<TGUISettingHandlerSetting_UseAdvancedLODMethod>());
  // As with the proxy group, the row is added to the page first so that its children receive the
  // page pointer.
  TGUISettingHandlerSetting* coordinates = AddSetting(std::make_unique<TGUISettingHandlerSetting_Empty>(
      "SETTING_COORDSYSTEM", "", "option_coordinates"));
  coordinates->AddChild(std::make_unique<TGUISettingHandlerSetting_CoordSize>());
  coordinates->AddChild(YesNo({"setting", "coordshowplanes", "SETTING_COORDSYSTEM_SHOWPLANES",
                               true, "option_general"}));
  coordinates->AddChild(std::make_unique<TGUISettingHandlerSetting_CoordMinPlaneSize>());
  coordinates->AddChild(std::make_unique<TGUISettingHandlerSetting_CoordMaxPlaneSize>());
  coordinates->AddChild(std::make_unique<TGUISettingHandlerSetting_CoordPlaneThickness>());
}

std::string TGUISettingHandlerModule_Display::GetCaption() const {
  return SettingText("SETTING_CAPTION_DISPLAY");
}

TGUISettingHandlerModule_Import::TGUISettingHandlerModule_Import() {
  const char* const icon = "option_general";
  AddSetting(YesNo({"default", "resolvelnknames", "SETTING_RESOLVELNKNAMES", false, icon}));
  AddSetting(YesNo({"default", "askforsavingwhiledeletion", "SETTING_ASKFORSAVINGWHILEDELETION",
                    false, icon}));
  AddSetting(std::make_unique<TGUISettingHandlerSetting_LODWithAllLoadedFiles>());
  AddSetting(YesNo({"default", "restorelodafterprojectloading",
                    "SETTING_RESTORELODAFTERPROJECTLOADING", true, icon}));
  AddSetting(YesNo({"default", "confirmationafterprojectsaving",
                    "SETTING_CONFIRMATIONAFTERPROJECTSAVING", true, icon}));
  // The row default is true although PageSettings declares "0" for the store; see NodeDefault.
  AddSetting(YesNo({"setting_import", "usemeshloader", "SETTING_USEMESHLOADER", true, icon}));
  TGUISettingHandlerSetting* split = AddSetting(
      std::make_unique<TGUISettingHandlerSetting_Empty>("SETTING_SPLITASCIISTLGROUP", "", ""));
  split->AddChild(YesNo({"default", "splitasciistldialog", "SETTING_SPLITASCIISTLDIALOG", true,
                         icon}));
  split->AddChild(YesNo({"default", "splitasciistls", "SETTING_SPLITASCIISTLSOLIDS", true, icon}));
  AddSetting(YesNo({"default", "usenetprojectcache", "SETTING_USENETPROJECTCACHE", false, icon}));
  AddSetting(YesNo({"general", "showimportdialog", "SETTING_SHOWIMPORTDIALOG", true, icon}));
  AddSetting(YesNo({"default", "exportshorttexnames", "SETTING_EXPORTSHORTTEXNAMES", false, icon}));
}

std::string TGUISettingHandlerModule_Import::GetCaption() const {
  return SettingText("SETTING_CAPTION_IMPORTANDEXPORT");
}

// --- language and length unit -------------------------------------------------------------

TGUISettingHandlerSetting_Language::TGUISettingHandlerSetting_Language()
    : Value(ConfigHandler().GetLanguageIndex()) {
  // Number 0 has no entry in LanguageItems, so it becomes English (2). The row then saves 2 even
  // if the user changes nothing.
  if (Value == 0) Value = 2;
}

std::string TGUISettingHandlerSetting_Language::GetCaption() const {
  return SettingText("SETTING_LANGUAGE");
}

std::string TGUISettingHandlerSetting_Language::GetValueText() const {
  for (const TLanguageItem& item : LanguageItems)
    if (item.Index == Value) return SettingText(item.Key);
  // A number missing from the list reads as English, matching the preselected position 0 in
  // InitDropDownEdit.
  return SettingText("LANGUAGE_ENGLISH");
}

void TGUISettingHandlerSetting_Language::InitDropDownEdit(std::vector<std::string>& items,
                                                          int32_t& itemIndex,
                                                          TSettingSelectNotify& onSelect) {
  items.clear();
  itemIndex = 0;
  for (const TLanguageItem& item : LanguageItems) {
    // The size before the push is the position this item is about to get. With Value 1 the list
    // already holds English when German comes up, so itemIndex becomes 1.
    if (item.Index == Value) itemIndex = static_cast<int32_t>(items.size());
    items.push_back(SettingText(item.Key));
  }
  // The callback keeps a plain pointer to this row, so the row must outlive the open editor.
  onSelect = [this](int32_t index) { SelectItem(index); };
}

void TGUISettingHandlerSetting_Language::SelectItem(int32_t itemIndex) {
  // A position outside the list, such as -1 for no selection, falls back to English.
  const uint8_t language = itemIndex >= 0 && itemIndex < static_cast<int32_t>(std::size(LanguageItems))
                               ? LanguageItems[itemIndex].Index
                               : 2;
  // Picking the current language again neither reloads the texts nor notifies the dialog.
  if (language == Value) return;
  Value = language;
  // The new texts are loaded before the dialog is told, so captions it reads again in the callback
  // come in the new language. This changes the running program before anything is saved; the store
  // follows in SaveValue.
  StringResources().Language = LanguageIndexToName(language);
  StringResources().LoadLanguage();
  NotifySettingChanged(ModuleNode, this);
}

void TGUISettingHandlerSetting_Language::SaveValue() {
  // The base class saves the child rows. Leaving the call out would drop the edits of any children
  // added to this row.
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().SetInt("language", "language", Value, true);
}

TGUISettingHandlerSetting_LengthUnit::TGUISettingHandlerSetting_LengthUnit()
    : Value(LengthUnit.load()) {
  // The row knows 1 for millimetres and 2 for inches; an unset 0 becomes millimetres.
  if (Value == 0) Value = 1;
}

std::string TGUISettingHandlerSetting_LengthUnit::GetCaption() const {
  return SettingText("SETTING_LENGTHUNIT");
}

std::string TGUISettingHandlerSetting_LengthUnit::GetValueText() const {
  return SettingText(Value == 2 ? "GENERAL_INCH" : "GENERAL_MM");
}

void TGUISettingHandlerSetting_LengthUnit::InitDropDownEdit(std::vector<std::string>& items,
                                                            int32_t& itemIndex,
                                                            TSettingSelectNotify& onSelect) {
  items = {SettingText("GENERAL_MM"), SettingText("GENERAL_INCH")};
  // Position and unit number differ by one: position 0 is unit 1, position 1 is unit 2. SelectItem
  // does the reverse and treats any other position as millimetres.
  itemIndex = Value == 2 ? 1 : 0;
  onSelect = [this](int32_t index) { SelectItem(index); };
}

// Changes the row's copy and tells the dialog, but leaves the program's length unit alone; that is
// switched in SaveValue through SetLengthUnit.
void TGUISettingHandlerSetting_LengthUnit::SelectItem(int32_t itemIndex) {
  const int32_t unit = itemIndex == 1 ? 2 : 1;
  if (unit == Value) return;
  Value = unit;
  NotifySettingChanged(ModuleNode, this);
}

void TGUISettingHandlerSetting_LengthUnit::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  // Lengths on the same page can be saved before or after this, since the platform row holds
  // millimetres and saves them without conversion.
  SetLengthUnit(Value);
}

// --- proxy --------------------------------------------------------------------------------

TGUISettingHandlerSetting_ProxyType::TGUISettingHandlerSetting_ProxyType()
    : UseProxy(TKorvaneProxySettings::GetUseProxy()),
      UseAuthentication(TKorvaneProxySettings::GetAuthentication()) {}

std::string TGUISettingHandlerSetting_ProxyType::GetCaption() const {
  return SettingText("SETTING_PROXYTYPE");
}

std::string TGUISettingHandlerSetting_ProxyType::GetValueText() const {
  if (!UseProxy) return SettingText("SETTING_PROXYTYPE_DIRECT");
  return SettingText(UseAuthentication ? "SETTING_PROXYTYPE_AUTH" : "SETTING_PROXYTYPE_NOAUTH");
}

void TGUISettingHandlerSetting_ProxyType::InitDropDownEdit(std::vector<std::string>& items,
                                                           int32_t& itemIndex,
                                                           TSettingSelectNotify& onSelect) {
  items = {SettingText("SETTING_PROXYTYPE_DIRECT"), SettingText("SETTING_PROXYTYPE_NOAUTH"),
           SettingText("SETTING_PROXYTYPE_AUTH")};
  // Authentication counts only with a proxy: a stored pair of no proxy and authentication true is
  // shown as the direct connection, position 0.
  itemIndex = !UseProxy ? 0 : (UseAuthentication ? 2 : 1);
  // No action on selection; the choice arrives through DropDownEditResult.
  onSelect = nullptr;
}

void TGUISettingHandlerSetting_ProxyType::DropDownEditResult(int32_t itemIndex) {
  // Position 0 clears both flags, 1 sets the proxy alone, 2 sets both. Any other position acts
  // like 0, so an invalid one means a direct connection.
  UseProxy = itemIndex == 1 || itemIndex == 2;
  UseAuthentication = itemIndex == 2;
}

// Writes both flags as they are, so a stored authentication flag survives while the proxy is off,
// until the user picks an entry from the list.
void TGUISettingHandlerSetting_ProxyType::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  TKorvaneProxySettings::SetUseProxy(UseProxy);
  TKorvaneProxySettings::SetAuthentication(UseAuthentication);
}

TGUISettingHandlerSetting_ProxyServer::TGUISettingHandlerSetting_ProxyServer()
    : Host(TKorvaneProxySettings::GetServer()), Port(TKorvaneProxySettings::GetPort()) {
  // An empty host is replaced here and in HostFieldEditResult, so the row does not show or save
  // one.
  if (Host.empty()) Host = LoopbackHostName;
  TakeRange("proxy", "port");
}

std::string TGUISettingHandlerSetting_ProxyServer::GetCaption() const {
  return SettingText("SETTING_PROXYSERVER");
}

std::string TGUISettingHandlerSetting_ProxyServer::GetValueText() const {
  return Format("%s:%d", Host.c_str(), Port);
}

// Needs just a proxy, with or without authentication, unlike the user name and password rows.
bool TGUISettingHandlerSetting_ProxyServer::IsDisabled() const {
  const auto* type = ProxyTypeOf(ModuleNode);
  return type != nullptr && !type->UseProxy;
}

void TGUISettingHandlerSetting_ProxyServer::InitHostFieldEdit(std::u16string& host,
                                                              int32_t& port) {
  host = ToUtf16(Host);
  port = Port;
}

void TGUISettingHandlerSetting_ProxyServer::HostFieldEditResult(const std::u16string& host,
                                                                int32_t port) {
  // Host and port are judged separately: a refused port keeps the old one while the new host is
  // still taken.
  Host = host.empty() ? std::string(LoopbackHostName) : ToUtf8(host);
  // The test for a positive port is needed besides InRange, which accepts every number when the
  // store gives the row no range.
  if (port > 0 && InRange(port)) Port = port;
}

// Host and port are saved even when the proxy is switched off, so they are still there when it is
// switched on again.
void TGUISettingHandlerSetting_ProxyServer::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  TKorvaneProxySettings::SetServer(Host);
  TKorvaneProxySettings::SetPort(Port);
}

TGUISettingHandlerSetting_ProxyUser::TGUISettingHandlerSetting_ProxyUser()
    : UserName(TKorvaneProxySettings::GetUserName()) {}

std::string TGUISettingHandlerSetting_ProxyUser::GetCaption() const {
  return SettingText("SETTING_PROXYUSER");
}

std::string TGUISettingHandlerSetting_ProxyUser::GetValueText() const {
  // Affects the display alone: a name of spaces shows the "none" text, but the editor and
  // SaveValue still get the spaces.
  return IsBlankText(UserName) ? SettingText("SETTING_PROXYUSER_NONE") : UserName;
}

bool TGUISettingHandlerSetting_ProxyUser::IsDisabled() const {
  return CredentialsDisabled(ModuleNode);
}

void TGUISettingHandlerSetting_ProxyUser::InitTextEditField(std::u16string& text,
                                                            char16_t& passwordChar) {
  text = ToUtf16(UserName);
  // Zero leaves the typed text readable; the password row passes a star here.
  passwordChar = 0;
}

void TGUISettingHandlerSetting_ProxyUser::TextFieldEditResult(const std::u16string& text) {
  UserName = ToUtf8(text);
}

void TGUISettingHandlerSetting_ProxyUser::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  TKorvaneProxySettings::SetUserName(UserName);
}

// Kept in UTF-16, as the editor delivers it, and converted to UTF-8 when saved.
TGUISettingHandlerSetting_ProxyPassword::TGUISettingHandlerSetting_ProxyPassword()
    : Password(ToUtf16(TKorvaneProxySettings::GetPassword())) {}

std::string TGUISettingHandlerSetting_ProxyPassword::GetCaption() const {
  return SettingText("SETTING_PROXYPASSWORD");
}

std::string TGUISettingHandlerSetting_ProxyPassword::GetValueText() const {
  // One star per UTF-16 unit. An umlaut gives one star, where counting UTF-8 bytes would give two;
  // a character outside the basic plane gives two.
  return Password.empty() ? SettingText("SETTING_PROXYPASSWORD_NONE")
                          : std::string(Password.size(), '*');
}

bool TGUISettingHandlerSetting_ProxyPassword::IsDisabled() const {
  return CredentialsDisabled(ModuleNode);
}

void TGUISettingHandlerSetting_ProxyPassword::InitTextEditField(std::u16string& text,
                                                                char16_t& passwordChar) {
  text = Password;
  passwordChar = u'*';
}

void TGUISettingHandlerSetting_ProxyPassword::TextFieldEditResult(const std::u16string& text) {
  Password = text;
}

void TGUISettingHandlerSetting_ProxyPassword::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  TKorvaneProxySettings::SetPassword(ToUtf8(Password));
}

void TGUISettingHandlerSetting_ProxyPassword::ResetValue(bool resetStore) {
  TGUISettingHandlerSetting::ResetValue(resetStore);
  // The stored password is deleted when the store is being reset; a reset without the flag leaves
  // it in place.
  if (resetStore) TKorvaneProxySettings::DeletePassword();
}

// --- numbers of the store -----------------------------------------------------------------

TGUISettingHandlerSetting_RotationKeySteps::TGUISettingHandlerSetting_RotationKeySteps() {
  Value = ConfigHandler().GetFloat("setting_general", "rotationshortcutdegree");
  // With the limits from PageRanges, 0.01 to 360, a typed 0 or 400 is refused and the previous
  // step stays.
  TakeRange("setting_general", "rotationshortcutdegree");
}

std::string TGUISettingHandlerSetting_RotationKeySteps::GetCaption() const {
  return SettingText("SETTING_ROTATION_SHORTCUT");
}

std::string TGUISettingHandlerSetting_RotationKeySteps::GetValueText() const {
  // Two decimals are for display; Value keeps its precision and is saved unrounded, so 22.456
  // shows as 22.46.
  return Format("%.2f%s", static_cast<double>(Value), SettingText("GENERAL_DEG").c_str());
}

void TGUISettingHandlerSetting_RotationKeySteps::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().SetFloat("setting_general", "rotationshortcutdegree", Value, true);
}

TGUISettingHandlerSetting_RotationDiscretization::
    TGUISettingHandlerSetting_RotationDiscretization() {
  Value = ConfigHandler().GetFloat("setting_general", "rotationdiscretization");
  TakeRange("setting_general", "rotationdiscretization");
}

std::string TGUISettingHandlerSetting_RotationDiscretization::GetCaption() const {
  return SettingText("SETTING_ROTATION_DISCRETIZATION");
}

std::string TGUISettingHandlerSetting_RotationDiscretization::GetValueText() const {
  return Format("%.2f %s", static_cast<double>(Value), SettingText("GENERAL_DEG").c_str());
}

void TGUISettingHandlerSetting_RotationDiscretization::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().SetFloat("setting_general", "rotationdiscretization", Value, true);
}

// The sizes are held in millimetres whatever unit is displayed. All three axes are checked against
// the range of the x size, so a different range for y or z in PageRanges would have no effect on
// typed values.
TGUISettingHandlerSetting_PlatformSize::TGUISettingHandlerSetting_PlatformSize()
    : X(ConfigHandler().GetFloat("setting", "defaultplatformsizex")),
      Y(ConfigHandler().GetFloat("setting", "defaultplatformsizey")),
      Z(ConfigHandler().GetFloat("setting", "defaultplatformsizez")) {
  // The three sizes share one range.
  TakeRange("setting", "defaultplatformsizex");
}

std::string TGUISettingHandlerSetting_PlatformSize::GetCaption() const {
  return SettingText("SETTING_GENERALPLATFORMSIZE");
}

std::string TGUISettingHandlerSetting_PlatformSize::GetValueText() const {
  const float factor = LengthUnitFactor.load();
  // Held in a variable because the c_str() pointers below must stay valid until Format returns.
  const std::string unit = GetLengthUnitName();
  // Dividing by the factor turns millimetres into the current unit: with a factor of 25.4, a size
  // of 450 shows as 17.72.
  return Format("%.2f %s x %.2f %s x %.2f %s", static_cast<double>(X / factor), unit.c_str(),
                static_cast<double>(Y / factor), unit.c_str(), static_cast<double>(Z / factor),
                unit.c_str());
}

// Uses the same division as GetValueText but without rounding, so the editor starts from the exact
// size. PlatformSizeFieldEditResult multiplies by the factor to get back.
void TGUISettingHandlerSetting_PlatformSize::IniPlatformSizeFieldEdit(float& x, float& y,
                                                                      float& z,
                                                                      bool& showButton) {
  const float factor = LengthUnitFactor.load();
  x = X / factor;
  y = Y / factor;
  z = Z / factor;
  showButton = false;
}

void TGUISettingHandlerSetting_PlatformSize::PlatformSizeFieldEditResult(float x, float y,
                                                                         float z, bool) {
  const float factor = LengthUnitFactor.load();
  // The range is in millimetres, so the check comes after the conversion: with a factor of 25.4, a
  // typed 20 becomes 508 and is taken, while 5000 becomes 127000 and is refused. A refused axis
  // keeps its old size and the other two are still taken.
  if (x > 0 && InRange(x * factor)) X = x * factor;
  if (y > 0 && InRange(y * factor)) Y = y * factor;
  if (z > 0 && InRange(z * factor)) Z = z * factor;
}

void TGUISettingHandlerSetting_PlatformSize::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().SetFloat("setting", "defaultplatformsizex", X, true);
  ConfigHandler().SetFloat("setting", "defaultplatformsizey", Y, true);
  ConfigHandler().SetFloat("setting", "defaultplatformsizez", Z, true);
}

namespace {
// Its limits match the "lodwithallloadedfiles" entry in PageRanges and should change together with
// it. The lower limit of 0.1 keeps the level above zero.
float ClampLevelOfDetail(float value) { return std::clamp(value, 0.1f, 100.0f); }
}  // namespace

TGUISettingHandlerSetting_LODWithAllLoadedFiles::TGUISettingHandlerSetting_LODWithAllLoadedFiles() {
  Suffix = " " + SettingText("GENERAL_PERCENTAGE");
  // Clamped on reading too, so the row starts within 0.1 to 100 whatever the store returns.
  Value = ClampLevelOfDetail(
      ConfigHandler().GetFloatDefault("default", "lodwithallloadedfiles", 100.0f));
}

std::string TGUISettingHandlerSetting_LODWithAllLoadedFiles::GetCaption() const {
  return SettingText("SETTING_LODWITHALLLOADEDFILES");
}

void TGUISettingHandlerSetting_LODWithAllLoadedFiles::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  // The clamp applies to the written number and not to Value: 150 in the row is saved as 100,
  // while the row goes on showing 150.
  ConfigHandler().SetFloat("default", "lodwithallloadedfiles", ClampLevelOfDetail(Value), false);
}

TGUISettingHandlerSetting_UseAdvancedLODMethod::TGUISettingHandlerSetting_UseAdvancedLODMethod()
    : Value(ConfigHandler().GetBoolDefault("default", "useadvancedlodmethod", true)) {}

std::string TGUISettingHandlerSetting_UseAdvancedLODMethod::GetCaption() const {
  return SettingText("SETTING_USEADVANCEDLODMETHOD");
}

std::string TGUISettingHandlerSetting_UseAdvancedLODMethod::GetValueText() const {
  return SettingText(Value ? "SETTING_USEADVANCEDLODMETHOD_ADVANCED"
                           : "SETTING_USEADVANCEDLODMETHOD_SIMPLE");
}

void TGUISettingHandlerSetting_UseAdvancedLODMethod::InitDropDownEdit(
    std::vector<std::string>& items, int32_t& itemIndex, TSettingSelectNotify& onSelect) {
  // Simple comes first and advanced second, the order that itemIndex below and DropDownEditResult
  // count on.
  items = {SettingText("SETTING_USEADVANCEDLODMETHOD_SIMPLE"),
           SettingText("SETTING_USEADVANCEDLODMETHOD_ADVANCED")};
  itemIndex = Value ? 1 : 0;
  onSelect = nullptr;
}

void TGUISettingHandlerSetting_UseAdvancedLODMethod::DropDownEditResult(int32_t itemIndex) {
  // Position 1 alone means advanced; anything else, including -1, selects the simple method.
  Value = itemIndex == 1;
}

void TGUISettingHandlerSetting_UseAdvancedLODMethod::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().SetBool("default", "useadvancedlodmethod", Value, true);
}

TGUISettingHandlerSetting_CSVDecimalSeparator::TGUISettingHandlerSetting_CSVDecimalSeparator() {
  Value = ConfigHandler().GetBoolDefault("default", "csvdecimalseparator", false);
}

std::string TGUISettingHandlerSetting_CSVDecimalSeparator::GetCaption() const {
  return SettingText("SETTING_CSVDECIMALSEPARATOR");
}

std::string TGUISettingHandlerSetting_CSVDecimalSeparator::GetValueText() const {
  // True stands for the dot and false for the comma, the meaning the list in InitDropDownEdit has
  // to follow.
  return SettingText(Value ? "SETTING_CSVSEPARATORDOT" : "SETTING_CSVSEPARATORCOMMA");
}

void TGUISettingHandlerSetting_CSVDecimalSeparator::InitDropDownEdit(
    std::vector<std::string>& items, int32_t& itemIndex, TSettingSelectNotify& onSelect) {
  items = {SettingText("SETTING_CSVSEPARATORDOT"), SettingText("SETTING_CSVSEPARATORCOMMA")};
  // True is at position 0 here, the reverse of the level of detail method, where true is at
  // position 1. Swapping the two texts without this line would preselect the wrong one.
  itemIndex = Value ? 0 : 1;
  onSelect = nullptr;
}

void TGUISettingHandlerSetting_CSVDecimalSeparator::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().SetBool("default", "csvdecimalseparator", Value, false);
}
