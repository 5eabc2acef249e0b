// The base of every parametric primitive.
#include "primitives/QGPrimitive_Entity.h"

#include "foundation/Config.h"
#include "foundation/ResourceLoader.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Basic.h"

namespace {

// Tests whether a setting is a T or derives from it. Each instance is passed to FindSetting as a
// plain function pointer, so one lookup routine serves all the typed getters. A radius setting
// derived from the float setting therefore passes the float test.
template <class T>
bool IsA(TQGPrimitive_EntitySetting* setting) {
  return dynamic_cast<T*>(setting) != nullptr;
}

// The same test for display items, passed to FindDisplayItem.
template <class T>
bool IsItem(TQGPrimitive_EntityDisplayItem* item) {
  return dynamic_cast<T*>(item) != nullptr;
}

// These two accept every entry, so the untyped getters can share the lookup of the typed ones and
// fail only when the name is absent.
bool AnySetting(TQGPrimitive_EntitySetting*) { return true; }
bool AnyItem(TQGPrimitive_EntityDisplayItem*) { return true; }

// Builds the text thrown by both Find functions. It names the requested kind as well as the entry,
// because a lookup also fails when the entry exists but is of another kind.
std::string NotFound(const char* what, const char* kindWord, const std::string& name,
                     const std::string& primitive) {
  return std::string("primitive ") + kindWord + " " + what + " \"" + name + "\" in primitive \"" +
         primitive + "\" not found";
}

}  // namespace

// Gives every primitive its root display item, a "name" setting and a "color" setting. This runs
// before the body of a derived constructor, so the derived class must not add settings under these
// two names: registering a name twice throws.
TQGPrimitive_Entity::TQGPrimitive_Entity(TQGPrimitive_Handler* owner, std::string name,
                                         std::string tabKey, std::string captionKey,
                                         std::string descriptionKey, int32_t defaultColor)
    : TabKey(std::move(tabKey)),
      Name(std::move(name)),
      CaptionKey(std::move(captionKey)),
      DescriptionKey(std::move(descriptionKey)),
      Owner(owner) {
  // Uses the member CaptionKey, since the parameter captionKey has already been moved from.
  AddDisplayItem<TQGPrimitive_EntityDisplayItem_Root>(CaptionKey);

  // The translated caption serves as the default text of the name.
  auto* nameSetting = AddSetting<TQGPrimitive_EntitySetting_Text>("name", GetCaption(), false);
  auto* nameItem = nameSetting->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_NAME");
  nameItem->IconName = "option_text";
  nameItem->Settings.Enabled = true;
  nameItem->Settings.MarksChanged = false;

  // The limits admit any 24-bit value, 0 to 16777215.
  auto* color =
      AddSetting<TQGPrimitive_EntitySetting_Integer>("color", defaultColor, 0, 0xFFFFFF);
  auto* colorItem = color->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_COLOR");
  colorItem->IconName = "option_palette";
  colorItem->Settings.Enabled = true;
  colorItem->Settings.MarksChanged = true;
}

// The maps hold raw pointers into the vectors, which own the objects, so each map is emptied
// before its vector and no lookup can return a destroyed object. Editors go first, while settings
// and display items still exist. By the time display items are destroyed, no setting can be found
// any more.
TQGPrimitive_Entity::~TQGPrimitive_Entity() {
  EditorMap.clear();
  Editors.clear();
  SettingMap.clear();
  Settings.clear();
  DisplayItemMap.clear();
  DisplayItems.clear();
}

std::string TQGPrimitive_Entity::Translate(const std::string& key) const {
  return StringResources().GetString(key);
}

// The caller owns the returned stream. A missing loader throws here instead of giving a null
// stream.
std::unique_ptr<TStream> TQGPrimitive_Entity::LoadIcon(const std::string& name) const {
  TResourceLoader* loader = GetResourceLoader();
  if (!loader) throw EKorvane("no resource loader for the icon " + name);
  return loader->GetResourceStream(name, "png");
}

// With raiseIfMissing false a missing editor gives null, which RegisterEditor relies on to test
// whether a name is free.
TQGPrimitive_Editor* TQGPrimitive_Entity::GetEditor(const std::string& name,
                                                    bool raiseIfMissing) const {
  const auto it = EditorMap.find(name);
  if (it != EditorMap.end()) return it->second;
  if (raiseIfMissing)
    throw EKorvane("editor \"" + name + "\" in primitive \"" + Name + "\" not found");
  return nullptr;
}

// An entry of the wrong kind is treated exactly like a missing one: an exception with raise,
// otherwise null. So null from a typed getter does not prove that the name is free; only
// GetSetting, which accepts any kind, can tell that.
TQGPrimitive_EntitySetting* TQGPrimitive_Entity::FindSetting(
    const std::string& name, bool raise, const char* kindWord,
    bool (*isKind)(TQGPrimitive_EntitySetting*)) const {
  const auto it = SettingMap.find(name);
  if (it != SettingMap.end() && isKind(it->second)) return it->second;
  if (raise) throw EKorvane(NotFound("setting", kindWord, name, Name));
  return nullptr;
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_Entity::FindDisplayItem(
    const std::string& name, bool raise, const char* kindWord,
    bool (*isKind)(TQGPrimitive_EntityDisplayItem*)) const {
  const auto it = DisplayItemMap.find(name);
  if (it != DisplayItemMap.end() && isKind(it->second)) return it->second;
  if (raise) throw EKorvane(NotFound("display-item", kindWord, name, Name));
  return nullptr;
}

TQGPrimitive_EntitySetting* TQGPrimitive_Entity::GetSetting(const std::string& name,
                                                            bool raise) const {
  return FindSetting(name, raise, "", AnySetting);
}

// The static_cast here and in the getters below is valid because FindSetting returns a pointer
// only after the matching IsA test has succeeded; a null result stays null through the cast.
TQGPrimitive_EntitySetting_Integer* TQGPrimitive_Entity::GetIntegerSetting(const std::string& name,
                                                                           bool raise) const {
  return static_cast<TQGPrimitive_EntitySetting_Integer*>(
      FindSetting(name, raise, "integer", IsA<TQGPrimitive_EntitySetting_Integer>));
}

TQGPrimitive_EntitySetting_Float* TQGPrimitive_Entity::GetFloatSetting(const std::string& name,
                                                                       bool raise) const {
  return static_cast<TQGPrimitive_EntitySetting_Float*>(
      FindSetting(name, raise, "float", IsA<TQGPrimitive_EntitySetting_Float>));
}

TQGPrimitive_EntitySetting_Font* TQGPrimitive_Entity::GetFontSetting(const std::string& name,
                                                                     bool raise) const {
  return static_cast<TQGPrimitive_EntitySetting_Font*>(
      FindSetting(name, raise, "font", IsA<TQGPrimitive_EntitySetting_Font>));
}

TQGPrimitive_EntitySetting_Text* TQGPrimitive_Entity::GetTextSetting(const std::string& name,
                                                                     bool raise) const {
  return static_cast<TQGPrimitive_EntitySetting_Text*>(
      FindSetting(name, raise, "text", IsA<TQGPrimitive_EntitySetting_Text>));
}

TQGPrimitive_EntitySetting_Path* TQGPrimitive_Entity::GetPathSetting(const std::string& name,
                                                                     bool raise) const {
  return static_cast<TQGPrimitive_EntitySetting_Path*>(
      FindSetting(name, raise, "path", IsA<TQGPrimitive_EntitySetting_Path>));
}

TQGPrimitive_EntitySetting_StringList* TQGPrimitive_Entity::GetStringListSetting(
    const std::string& name, bool raise) const {
  return static_cast<TQGPrimitive_EntitySetting_StringList*>(
      FindSetting(name, raise, "stringlist", IsA<TQGPrimitive_EntitySetting_StringList>));
}

TQGPrimitive_EntitySetting_File* TQGPrimitive_Entity::GetFileSetting(const std::string& name,
                                                                     bool raise) const {
  return static_cast<TQGPrimitive_EntitySetting_File*>(
      FindSetting(name, raise, "file", IsA<TQGPrimitive_EntitySetting_File>));
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_Entity::GetDisplayItem(const std::string& name,
                                                                    bool raise) const {
  return FindDisplayItem(name, raise, "", AnyItem);
}

// The typed display item getters follow the same pattern, with IsItem guarding the cast.
TQGPrimitive_EntityDisplayItem_Integer* TQGPrimitive_Entity::GetIntegerDisplayItem(
    const std::string& name, bool raise) const {
  return static_cast<TQGPrimitive_EntityDisplayItem_Integer*>(
      FindDisplayItem(name, raise, "integer", IsItem<TQGPrimitive_EntityDisplayItem_Integer>));
}

TQGPrimitive_EntityDisplayItem_Float* TQGPrimitive_Entity::GetFloatDisplayItem(
    const std::string& name, bool raise) const {
  return static_cast<TQGPrimitive_EntityDisplayItem_Float*>(
      FindDisplayItem(name, raise, "float", IsItem<TQGPrimitive_EntityDisplayItem_Float>));
}

TQGPrimitive_EntityDisplayItem_Font* TQGPrimitive_Entity::GetFontDisplayItem(
    const std::string& name, bool raise) const {
  return static_cast<TQGPrimitive_EntityDisplayItem_Font*>(
      FindDisplayItem(name, raise, "font", IsItem<TQGPrimitive_EntityDisplayItem_Font>));
}

TQGPrimitive_EntityDisplayItem_Text* TQGPrimitive_Entity::GetTextDisplayItem(
    const std::string& name, bool raise) const {
  return static_cast<TQGPrimitive_EntityDisplayItem_Text*>(
      FindDisplayItem(name, raise, "text", IsItem<TQGPrimitive_EntityDisplayItem_Text>));
}

TQGPrimitive_EntityDisplayItem_Path* TQGPrimitive_Entity::GetPathDisplayItem(
    const std::string& name, bool raise) const {
  return static_cast<TQGPrimitive_EntityDisplayItem_Path*>(
      FindDisplayItem(name, raise, "path", IsItem<TQGPrimitive_EntityDisplayItem_Path>));
}

TQGPrimitive_EntityDisplayItem_StringList* TQGPrimitive_Entity::GetStringListDisplayItem(
    const std::string& name, bool raise) const {
  return static_cast<TQGPrimitive_EntityDisplayItem_StringList*>(FindDisplayItem(
      name, raise, "stringlist", IsItem<TQGPrimitive_EntityDisplayItem_StringList>));
}

TQGPrimitive_EntityDisplayItem_File* TQGPrimitive_Entity::GetFileDisplayItem(
    const std::string& name, bool raise) const {
  return static_cast<TQGPrimitive_EntityDisplayItem_File*>(
      FindDisplayItem(name, raise, "file", IsItem<TQGPrimitive_EntityDisplayItem_File>));
}

// The base accepts any settings and clears the message, so no text from an earlier check remains.
// A primitive with rules between its settings overrides this.
bool TQGPrimitive_Entity::ValidateSettings(std::string& message) const {
  message.clear();
  return true;
}

// Leaves the mesh untouched; a primitive with geometry, such as the sphere, overrides it.
void TQGPrimitive_Entity::BuildMesh(TQGM_BasicMesh&) {}

// Takes ownership and returns a raw pointer for further setup. Growth of the vector moves only the
// owning pointers, not the settings, so the pointers kept in the map stay valid. Registration
// order is also the order in which LoadDefaults applies values.
TQGPrimitive_EntitySetting* TQGPrimitive_Entity::RegisterSetting(
    std::unique_ptr<TQGPrimitive_EntitySetting> setting) {
  // Checked first because emplace keeps an existing entry: a duplicate would join the vector but
  // never be found by name. On the throw the new setting is destroyed with its owner.
  if (GetSetting(setting->Name, false))
    throw EKorvane("primitive setting already registered: " + Name + "/" + setting->Name);
  TQGPrimitive_EntitySetting* raw = setting.get();
  SettingMap.emplace(raw->Name, raw);
  Settings.push_back(std::move(setting));
  return raw;
}

// Editor names are checked only against other editors. Since editors and settings share one
// configuration group, an editor must also not take the name of a setting.
TQGPrimitive_Editor* TQGPrimitive_Entity::RegisterEditor(
    std::unique_ptr<TQGPrimitive_Editor> editor) {
  if (GetEditor(editor->Name, false))
    throw EKorvane("primitive editor already registered: " + Name + "/" + editor->Name);
  TQGPrimitive_Editor* raw = editor.get();
  EditorMap.emplace(raw->Name, raw);
  Editors.push_back(std::move(editor));
  return raw;
}

// Display items have a map of their own, so an item may bear the same name as a setting.
TQGPrimitive_EntityDisplayItem* TQGPrimitive_Entity::RegisterDisplayItem(
    std::unique_ptr<TQGPrimitive_EntityDisplayItem> item) {
  if (GetDisplayItem(item->Name, false))
    throw EKorvane("display item registered twice: " + item->Name);
  TQGPrimitive_EntityDisplayItem* raw = item.get();
  DisplayItemMap.emplace(raw->Name, raw);
  DisplayItems.push_back(std::move(item));
  return raw;
}

// Without raise, a missing setting or one of another kind reads as 0, which can't be told from a
// stored 0. The other value getters fall back likewise, to empty text, 0.0 or index 0.
int32_t TQGPrimitive_Entity::GetIntegerValue(const std::string& name, bool raise) const {
  const auto* setting = GetIntegerSetting(name, raise);
  return setting ? setting->Value : 0;
}

std::string TQGPrimitive_Entity::GetTextValue(const std::string& name, bool raise) const {
  const auto* setting = GetTextSetting(name, raise);
  return setting ? setting->Value : std::string();
}

float TQGPrimitive_Entity::GetFloatValue(const std::string& name, bool raise) const {
  const auto* setting = GetFloatSetting(name, raise);
  return setting ? setting->Value : 0.0f;
}

int32_t TQGPrimitive_Entity::GetStringListIndex(const std::string& name, bool raise) const {
  const auto* setting = GetStringListSetting(name, raise);
  return setting ? setting->GetItemIndex() : 0;
}

// Goes through SetValue rather than writing Value, so that overrides run. Setting an ellipsoid's
// tolerance, for example, also derives its edge counts. Without raise, a missing setting is
// silently ignored.
void TQGPrimitive_Entity::SetIntegerValue(const std::string& name, int32_t value, bool raise) {
  if (auto* setting = GetIntegerSetting(name, raise)) setting->SetValue(value);
}

void TQGPrimitive_Entity::SetFloatValue(const std::string& name, float value, bool raise) {
  if (auto* setting = GetFloatSetting(name, raise)) setting->SetValue(value);
}

void TQGPrimitive_Entity::SetStringListIndex(const std::string& name, int32_t index, bool raise) {
  if (auto* setting = GetStringListSetting(name, raise)) setting->SetItemIndex(index);
}

// Built from the primitive's own Name, not from the "name" setting, so editing that setting does
// not move the stored defaults. A Name of "sphere" gives the group qgprimitives\sphere.
std::string TQGPrimitive_Entity::GetSettingsGroup() const { return "qgprimitives\\" + Name; }

// Registers the built-in defaults, loads the group, then hands each configured text to its setting
// or editor. It does not refresh the display items itself.
void TQGPrimitive_Entity::LoadDefaults() {
  TConfigHandler& config = ConfigHandler();
  const std::string group = GetSettingsGroup();
  for (const auto& editor : Editors) config.RegisterDefault(group, editor->Name, editor->DefaultText);
  for (const auto& setting : Settings)
    config.RegisterDefault(group, setting->Name, setting->GetDefaultText());
  config.LoadGroupByName(group);
  // Values are applied one by one in registration order. A setting whose limits depend on another,
  // as radius and wall thickness do, sees the loaded value of the other only if that one was
  // registered earlier.
  for (const auto& setting : Settings)
    setting->SetValueFromText(config.GetString(group, setting->Name));
  // Editors come last, when all settings already hold their loaded values.
  for (const auto& editor : Editors) editor->LoadValue(config.GetString(group, editor->Name));
}

// Makes the current values the defaults that LoadDefaults will read from the same group.
// GetValueText and SaveValue must therefore produce text that SetValueFromText and LoadValue can
// read back. The group is saved once, after all entries are set.
void TQGPrimitive_Entity::SaveDefaults() {
  TConfigHandler& config = ConfigHandler();
  const std::string group = GetSettingsGroup();
  for (const auto& setting : Settings)
    config.SetString(group, setting->Name, setting->GetValueText(), true);
  for (const auto& editor : Editors) config.SetString(group, editor->Name, editor->SaveValue(), true);
  config.SaveGroupByName(group);
}

// Updates the items in the order they were registered, the root first.
void TQGPrimitive_Entity::RefreshDisplayItems() {
  for (const auto& item : DisplayItems) item->Update();
}

void TQGPrimitive_Entity::ResetEditors() {
  for (const auto& editor : Editors) editor->Reset();
}

// Each active editor is asked with the original default, not with the answer of an earlier editor,
// and the last answer that differs from the default wins. With default "main" and answers "a",
// "main", "b" the result is "b"; if the third editor is inactive it is "a", since answering "main"
// does not undo an earlier choice.
std::string TQGPrimitive_Entity::GetPopupMenuName(int32_t state, const std::string& defaultName,
                                                  int32_t extra) const {
  std::string result = defaultName;
  for (const auto& editor : Editors) {
    if (!editor->Active) continue;
    std::string answer = editor->GetPopupMenuName(state, defaultName, extra);
    if (answer != defaultName) result = std::move(answer);
  }
  return result;
}
