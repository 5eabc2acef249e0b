/*
 * Builds the tree behind the settings window and moves values between it and the configuration. A
 * handler owns pages, a page owns settings, and a setting may own child settings; icon, save,
 * reset and search calls walk down that tree. Constructors of the configuration-backed kinds read
 * the current value, and the edit methods then change only the node's Value in memory. SaveAll
 * makes the nodes write their values back. For the percentage kinds, a reset reads the stored
 * value again, so the store has to be reset before the nodes.
 */
#include "shell/SettingGUIHandler.h"

#include <QColorDialog>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cstdio>

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/ModuleIconList.h"

namespace {

// Text beyond 255 characters is cut off. The arguments go through C varargs, so a std::string has
// to be passed as c_str().
template <class... Args>
std::string Format(const char* format, Args... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// 0x00BBGGRR to a Qt colour and back.
QColor ToQColor(int32_t value) {
  // The low byte is red: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}
// The inverse of ToQColor for opaque colours; alpha is dropped.
int32_t FromQColor(const QColor& color) {
  return color.red() | (color.green() << 8) | (color.blue() << 16);
}

}  // namespace

std::string SettingText(const std::string& key) { return StringResources().GetString(key); }

// --- tree ---------------------------------------------------------------------------------

void TGUISettingHandlerSetting::AddChild(std::unique_ptr<TGUISettingHandlerSetting> child) {
  child->ParentSetting = this;
  // The page is copied as this node has it now, and into the child alone, not into children the
  // child already has.
  child->ModuleNode = ModuleNode;
  Children.push_back(std::move(child));
}

void TGUISettingHandlerSetting::AssignIcons(TModuleIconList& icons) {
  const std::string name = GetIconName();
  // Reset first, so an empty name or a failed load leaves -1, even if an earlier call had found an
  // icon.
  IconIndex = -1;
  if (!name.empty()) {
    try {
      // The icon has to be in the list before IndexOf can find it. A failure is caught per node,
      // so the children below still get their icons.
      icons.AddResourceIcon(name);
      IconIndex = icons.IndexOf(name);
    } catch (const std::exception&) {
      // An image that cannot be loaded leaves the row without one.
    }
  }
  for (const auto& child : Children) child->AssignIcons(icons);
}

// The base version only passes the call on to the children. An override that stores something has
// to call it too, or its children are not saved.
void TGUISettingHandlerSetting::SaveValue() {
  for (const auto& child : Children) child->SaveValue();
}

void TGUISettingHandlerSetting::ResetValue(bool resetStore) {
  for (const auto& child : Children) child->ResetValue(resetStore);
}

// Searches depth first and tests a node before its children, so the first match from top to bottom
// wins; null when nothing matches.
TGUISettingHandlerSetting* TGUISettingHandlerSetting::FindSetting(
    const std::function<bool(const TGUISettingHandlerSetting&)>& matches) {
  if (matches(*this)) return this;
  for (const auto& child : Children)
    if (auto* found = child->FindSetting(matches)) return found;
  return nullptr;
}

TGUISettingHandler* TGUISettingHandlerSetting::GetHandler() const {
  return ModuleNode ? ModuleNode->Handler : nullptr;
}

void TGUISettingHandlerSetting::TakeRange(const std::string& group, const std::string& key) {
  // When the configuration does not know the setting, Range keeps the value it had.
  if (const TConfigSetting* setting = ConfigHandler().FindSetting(group, key, false))
    Range = setting->GetRange();
}

TGUISettingHandlerSetting* TGUISettingHandlerModule::AddSetting(
    std::unique_ptr<TGUISettingHandlerSetting> setting) {
  // A null parent marks a setting that sits directly on the page.
  setting->ParentSetting = nullptr;
  setting->ModuleNode = this;
  Settings.push_back(std::move(setting));
  // The returned pointer stays valid when more settings are added: a growing vector moves the
  // owning pointers, not the settings themselves.
  return Settings.back().get();
}

void TGUISettingHandlerModule::SaveValues() {
  for (const auto& setting : Settings) setting->SaveValue();
}

void TGUISettingHandlerModule::ResetValues(bool resetStore) {
  for (const auto& setting : Settings) setting->ResetValue(resetStore);
}

TGUISettingHandlerSetting* TGUISettingHandlerModule::FindSetting(
    const std::function<bool(const TGUISettingHandlerSetting&)>& matches) const {
  for (const auto& setting : Settings)
    if (auto* found = setting->FindSetting(matches)) return found;
  return nullptr;
}

TGUISettingHandlerModule* TGUISettingHandler::AddModuleNode(
    std::unique_ptr<TGUISettingHandlerModule> page) {
  page->Handler = this;
  ModuleNodes.push_back(std::move(page));
  return ModuleNodes.back().get();
}

void TGUISettingHandler::AssignIcons(TModuleIconList& icons) {
  for (const auto& page : ModuleNodes) {
    // Pages carry no icon of their own; only their settings ask for one.
    page->IconIndex = -1;
    for (int i = 0; i < page->GetSettingCount(); ++i) page->GetSetting(i)->AssignIcons(icons);
  }
}

void TGUISettingHandler::SaveAll() {
  for (const auto& page : ModuleNodes) page->SaveValues();
}

void TGUISettingHandler::ResetAll(bool resetStore) {
  // The store must be back at its defaults before the nodes reset, because the percentage settings
  // then read their values from it. Without resetStore they reread what was last stored and so
  // lose unsaved edits.
  if (resetStore) ConfigHandler().ResetToDefaults();
  for (const auto& page : ModuleNodes) page->ResetValues(resetStore);
}

// --- generic kinds ------------------------------------------------------------------------

std::string TGUISettingHandlerSetting_Integer_Value::GetValueText() const {
  return Format("%d", Value);
}

void TGUISettingHandlerSetting_Integer_Value::IniIntValueFieldEdit(TSettingIntNotify& onChange,
                                                                   int32_t& value) {
  // No change callback is wanted; the edited number comes back through IntValueFieldEditResult.
  onChange = nullptr;
  value = Value;
}

void TGUISettingHandlerSetting_Integer_Value::IntValueFieldEditResult(int32_t value) {
  // A number out of range is ignored rather than clamped, so the old value stays.
  if (InRange(value)) Value = value;
}

std::string TGUISettingHandlerSetting_Integer_Percentage::GetValueText() const {
  // The doubled sign prints one percent sign: 40 becomes "40 %".
  return Format("%d %%", Value);
}

std::string TGUISettingHandlerSetting_Boolean_Value::GetValueText() const {
  return SettingText(Value ? "GENERAL_YES" : "GENERAL_NO");
}

void TGUISettingHandlerSetting_Boolean_Value::InitDropDownEdit(std::vector<std::string>& items,
                                                               int32_t& itemIndex,
                                                               TSettingSelectNotify& onSelect) {
  // The order is fixed by DropDownEditResult, which takes index 0 as yes.
  items = {SettingText("GENERAL_YES"), SettingText("GENERAL_NO")};
  itemIndex = Value ? 0 : 1;
  onSelect = nullptr;
}

void TGUISettingHandlerSetting_Boolean_Value::DropDownEditResult(int32_t itemIndex) {
  // An index other than 0 means no, including -1 for no selection.
  Value = itemIndex == 0;
}

std::string TGUISettingHandlerSetting_Float_Value::GetValueText() const {
  // Nothing is put between number and suffix, so a suffix that needs a space has to bring it
  // along.
  return Format("%.3f%s", static_cast<double>(Value), Suffix.c_str());
}

void TGUISettingHandlerSetting_Float_Value::IniFloatValueFieldEdit(TSettingFloatNotify& onChange,
                                                                   float& value) {
  onChange = nullptr;
  value = Value;
}

void TGUISettingHandlerSetting_Float_Value::FloatValueFieldEditResult(float value) {
  if (InRange(value)) Value = value;
}

std::string TGUISettingHandlerSetting_Length_Value::GetValueText() const {
  // Value is kept in millimetres and divided by the factor for display: with a factor of 25.4,
  // 50.8 shows as 2.000 and the unit's name.
  return Format("%.3f %s", static_cast<double>(Value / LengthUnitFactor.load()),
                GetLengthUnitName().c_str());
}

void TGUISettingHandlerSetting_Length_Value::IniFloatValueFieldEdit(
    TSettingFloatNotify& onChange, float& value) {
  onChange = nullptr;
  // The field is filled in the display unit, and FloatValueFieldEditResult multiplies by the same
  // factor on the way back.
  value = Value / LengthUnitFactor.load();
}

void TGUISettingHandlerSetting_Length_Value::FloatValueFieldEditResult(float value) {
  const float millimetres = value * LengthUnitFactor.load();
  // The range is checked after conversion, so the limits stay in millimetres whichever unit is
  // shown. With a factor of 25.4, an entry of 2 is tested and stored as 50.8.
  if (InRange(millimetres)) Value = millimetres;
}

TGUISettingHandlerSetting_Empty::TGUISettingHandlerSetting_Empty(std::string captionKey,
                                                                 std::string valueKey,
                                                                 std::string iconName)
    : CaptionKey(std::move(captionKey)),
      ValueKey(std::move(valueKey)),
      IconName(std::move(iconName)) {}

std::string TGUISettingHandlerSetting_Empty::GetCaption() const { return SettingText(CaptionKey); }

std::string TGUISettingHandlerSetting_Empty::GetValueText() const {
  // A node without a value key shows an empty value, with no text lookup.
  return ValueKey.empty() ? std::string() : SettingText(ValueKey);
}

TGUISettingHandlerSetting_BooleanConfig::TGUISettingHandlerSetting_BooleanConfig(
    std::string group, std::string key, std::string captionKey, bool nodeDefault,
    std::string iconName)
    : Group(std::move(group)),
      Key(std::move(key)),
      CaptionKey(std::move(captionKey)),
      NodeDefault(nodeDefault),
      IconName(std::move(iconName)) {
  // Reads through the members because the parameters have already been moved from. NodeDefault
  // applies when the configuration holds no value.
  Value = ConfigHandler().GetBoolDefault(Group, Key, NodeDefault);
}

std::string TGUISettingHandlerSetting_BooleanConfig::GetCaption() const {
  return SettingText(CaptionKey);
}

void TGUISettingHandlerSetting_BooleanConfig::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().SetBool(Group, Key, Value, true);
}

void TGUISettingHandlerSetting_BooleanConfig::ResetValue(bool resetStore) {
  TGUISettingHandlerSetting::ResetValue(resetStore);
  ConfigHandler().SetBool(Group, Key, NodeDefault, true);
}

TGUISettingHandlerColorGroupSetting::TGUISettingHandlerColorGroupSetting(uint8_t group)
    : Group(group) {
  const TColorManager& colors = ConfigHandler().GetColorManager();
  for (int i = 0; i < colors.Count(); ++i) {
    const TColorManagerEntry& entry = colors.GetEntry(i);
    // Takes the colours of this group in the colour manager's order. Each child gets a copy of the
    // colour, so edits do not reach the manager until SaveValue.
    if (entry.Group == Group)
      AddChild(std::make_unique<TGUISettingHandlerColorSetting>(entry.Name, entry.Color));
  }
}

std::string TGUISettingHandlerColorGroupSetting::GetCaption() const {
  return SettingText("SETTING_COLORGROUP");
}

std::string TGUISettingHandlerColorGroupSetting::GetValueText() const {
  return SettingText("SETTING_CHOOSECOLOR");
}

TGUISettingHandlerColorSetting::TGUISettingHandlerColorSetting(std::string name, int32_t value)
    : Name(std::move(name)), Value(value) {}

std::string TGUISettingHandlerColorSetting::GetCaption() const {
  // The caption key is looked up by the colour's name, which is also the key SaveValue writes
  // under.
  return SettingText(ConfigHandler().GetColorManager().GetCaptionKeyOf(Name));
}

void TGUISettingHandlerColorSetting::PaintValue(QPainter& canvas, const QRect& cell) {
  // Pen and brush are restored afterwards, so painting the other cells is not affected.
  canvas.save();
  canvas.setPen(Qt::black);
  canvas.setBrush(ToQColor(Value));
  // The swatch is inset by 5 on the left, 16 on the right and 2 above and below: a cell from 0 to
  // 99 across gets one from 5 to 83.
  canvas.drawRect(QRect(QPoint(cell.left() + 5, cell.top() + 2),
                        QPoint(cell.right() - 16, cell.bottom() - 2)));
  canvas.restore();
}

void TGUISettingHandlerColorSetting::DblClick() {
  const QColor chosen = QColorDialog::getColor(ToQColor(Value));
  // Cancelling the dialog returns an invalid colour, which leaves Value as it was.
  if (chosen.isValid()) Value = FromQColor(chosen);
}

void TGUISettingHandlerColorSetting::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().GetColorManager().SetColor(Name, Value);
}

TGUISettingHandlerSetting_StorePercentage::TGUISettingHandlerSetting_StorePercentage(
    std::string key, std::string captionKey)
    : Key(std::move(key)), CaptionKey(std::move(captionKey)) {
  // Uses the member Key, since the parameter has been moved from.
  Value = ConfigHandler().GetInt("setting", Key);
}

std::string TGUISettingHandlerSetting_StorePercentage::GetCaption() const {
  return SettingText(CaptionKey);
}

void TGUISettingHandlerSetting_StorePercentage::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  // Writes StoredValue() rather than Value, so a derived setting can limit what is stored without
  // changing what the row holds.
  ConfigHandler().SetInt("setting", Key, StoredValue(), true);
}

void TGUISettingHandlerSetting_StorePercentage::ResetValue(bool resetStore) {
  TGUISettingHandlerSetting::ResetValue(resetStore);
  // Picks up whatever the store holds now, so defaults appear here only if the store was reset
  // beforehand.
  Value = ConfigHandler().GetInt("setting", Key);
}

TGUISettingHandlerSetting_CoordSize::TGUISettingHandlerSetting_CoordSize()
    : TGUISettingHandlerSetting_StorePercentage("coordsize", "SETTING_COORDSYSTEM_SIZE") {
  // The base constructor has set Key and read Value by now, so the value read from the store is
  // not checked against this range.
  TakeRange("setting", Key);
}

TGUISettingHandlerSetting_CoordMinPlaneSize::TGUISettingHandlerSetting_CoordMinPlaneSize()
    : TGUISettingHandlerSetting_StorePercentage("coordminplanesize",
                                                "SETTING_COORDSYSTEM_MINPLANESIZE") {
  TakeRange("setting", Key);
}

TGUISettingHandlerSetting_CoordMaxPlaneSize::TGUISettingHandlerSetting_CoordMaxPlaneSize()
    : TGUISettingHandlerSetting_StorePercentage("coordmaxplanesize",
                                                "SETTING_COORDSYSTEM_MAXPLANESIZE") {
  TakeRange("setting", Key);
}

TGUISettingHandlerSetting_CoordPlaneThickness::TGUISettingHandlerSetting_CoordPlaneThickness()
    : TGUISettingHandlerSetting_StorePercentage("coordplanethickness",
                                                "SETTING_COORDSYSTEM_PLANETHICKNESS") {
  TakeRange("setting", Key);
}

// Takes no range from the configuration, unlike the coordinate system settings; its limits are
// applied when it is stored.
TGUISettingHandlerSetting_BackgroundGradientStrength::
    TGUISettingHandlerSetting_BackgroundGradientStrength()
    : TGUISettingHandlerSetting_StorePercentage("backgroundgradientstrength",
                                                "SETTING_BACKGROUND_GRADIENTSTRENGTH") {}

int32_t TGUISettingHandlerSetting_BackgroundGradientStrength::StoredValue() const {
  // An entry of 130 is stored as 100 and -5 as 0. Value itself keeps the entered number until
  // ResetValue reads the stored one.
  return std::clamp(Value, 0, 100);
}
