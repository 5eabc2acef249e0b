/*
 * Registers, reads and edits the stored defaults for measuring, and undoes the creation of a
 * measurement. The configuration section "measuring" is the shared state: registration gives each
 * key its default, ReadMessungDefaults hands the stored values out as one struct, and the settings
 * page edits the same keys. A setting loads its value in its constructor, changes only its own
 * copy while being edited, and writes that copy back in SaveValue. The undo state stands apart
 * from this and finds its measurement again through the UUIDs it has kept.
 */
#include "measure/ui/MessungSettings.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "scene/ModuleOptions.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"

#include <algorithm>

namespace {

// Ties the colours registered below to the colour group setting of the page; both have to use the
// same number.
constexpr uint8_t MessungColorGroup = 4;

struct TNamedColor {
  const char* Name;
  int32_t Color;
};

const TNamedColor MessungColors[] = {
    {"value_ok", 0x008000},
    {"value_bad", 0x0000FF},
    {"measurement_partcolor", 0x808080},
    {"measurement_preview_anchors", 0x00FFFF},
    {"measurement_preview_elements", 0xFF9000},
    {"measurement_preview_value_foreground", 0x000000},
    {"measurement_preview_value_background", 0xFFFFFF},
};

// The tables in this code hold string keys, not texts, so a text is looked up each time it is
// asked for.
std::string Text(const std::string& key) { return StringResources().GetString(key); }

}  // namespace

// The defaults given here are repeated as fallbacks wherever these keys are read, so a changed
// default has to be changed there too.
void RegisterMessungDefaults(TConfigHandler& config) {
  config.RegisterDefault("measuring", "defaultmeasuremode", "0");
  config.RegisterDefault("measuring", "defaultpointmode", "0");
  config.RegisterDefault("measuring", "digits", "2");
  // The page's editor keeps the digits in this range.
  config.RegisterRange("measuring", "digits", 0, 5);
  for (const TNamedColor& color : MessungColors)
    config.GetColorManager().RegisterColor(color.Name, color.Color, MessungColorGroup);
}

// Reads the configuration anew on each call, so a caller that keeps the struct does not see a
// setting saved later.
TMessungDefaults ReadMessungDefaults() {
  TConfigHandler& config = ConfigHandler();
  TMessungDefaults defaults;
  defaults.MeasureMode =
      static_cast<uint8_t>(config.GetIntDefault("measuring", "defaultmeasuremode", 0));
  defaults.PointMode = static_cast<uint8_t>(config.GetIntDefault("measuring", "defaultpointmode", 0));
  defaults.Digits = config.GetIntDefault("measuring", "digits", 2);
  return defaults;
}

// ---- settings page --------------------------------------------------------------------------

TGUISettingHandlerModule_Messung::TGUISettingHandlerModule_Messung() {
  AddSetting(std::make_unique<TGUISettingHandlerColorGroupSetting>(MessungColorGroup));
  AddSetting(std::make_unique<TGUISettingHandlerSetting_DefaultMeasureMode>());
  AddSetting(std::make_unique<TGUISettingHandlerSetting_DefaultPointMeasureMode>());
  AddSetting(std::make_unique<TGUISettingHandlerSetting_Digits>());
}

std::string TGUISettingHandlerModule_Messung::GetCaption() const {
  return Text("SETTING_CAPTION_MEASURING");
}

// The position of a row is its index in the drop-down, while Mode is the number that gets stored.
// The two differ after the first nine rows because the mode numbers have gaps: row 9 holds mode
// 10, row 10 mode 12 and row 11 mode 15. Rows may be reordered, but the Mode of a row must stay
// equal to the mm constant it stands for.
const std::vector<TGUISettingHandlerSetting_DefaultMeasureMode::TRow>&
TGUISettingHandlerSetting_DefaultMeasureMode::Rows() {
  static const std::vector<TRow> rows = {
      {0, "MEASURINGMODE_DISTANCE_POINTPOINT"}, {1, "MEASURINGMODE_DISTANCE_FACEPOINT"},
      {2, "MEASURINGMODE_RADIUS_3POINTS"},      {3, "MEASURINGMODE_RADIUS_ARC"},
      {4, "MEASURINGMODE_ANGLE_3POINTS"},       {5, "MEASURINGMODE_WALLTHICKNESS"},
      {6, "MEASURINGMODE_DISTANCE_POINTLINE"},  {7, "MEASURINGMODE_DISTANCE_LINEPOINT"},
      {8, "MEASURINGMODE_DISTANCE_LINELINE"},   {10, "MEASURINGMODE_RADIUS_4POINTS"},
      {12, "MEASURINGMODE_ANGLE_LINELINE"},     {15, "MEASURINGMODE_ANNOTATION"},
  };
  return rows;
}

namespace {

// Turns a stored mode into its row, for example mode 12 into row 10. A mode without a row, such as
// 9, gives row 0, so the result can index Rows() without a further check.
int32_t MeasureModeIndex(uint8_t mode) {
  const auto& rows = TGUISettingHandlerSetting_DefaultMeasureMode::Rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].Mode == mode) return static_cast<int32_t>(i);
  return 0;
}

}  // namespace

TGUISettingHandlerSetting_DefaultMeasureMode::TGUISettingHandlerSetting_DefaultMeasureMode() {
  Value = static_cast<uint8_t>(ConfigHandler().GetIntDefault("measuring", "defaultmeasuremode", 0));
}

std::string TGUISettingHandlerSetting_DefaultMeasureMode::GetCaption() const {
  return Text("SETTING_DEFAULTMEASUREMODE");
}

std::string TGUISettingHandlerSetting_DefaultMeasureMode::GetValueText() const {
  return Text(Rows()[MeasureModeIndex(Value)].Key);
}

void TGUISettingHandlerSetting_DefaultMeasureMode::InitDropDownEdit(
    std::vector<std::string>& items, int32_t& itemIndex, TSettingSelectNotify& onSelect) {
  items.clear();
  for (const TRow& row : Rows()) items.push_back(Text(row.Key));
  itemIndex = MeasureModeIndex(Value);
  // The reverse of MeasureModeIndex: index 9 stores mode 10, and an index outside the rows, such
  // as -1 for no selection, stores mode 0. The callback captures this, so it must not be called
  // after the setting is gone.
  onSelect = [this](int32_t index) {
    const auto& rows = Rows();
    Value = index >= 0 && index < static_cast<int32_t>(rows.size()) ? rows[index].Mode : 0;
  };
}

void TGUISettingHandlerSetting_DefaultMeasureMode::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().SetInt("measuring", "defaultmeasuremode", Value, true);
}

// Here the position is the stored mode itself, in the order of the pm constants from pmFree to
// pmCutCorner. Inserting a key in the middle would change the meaning of values already stored.
const std::vector<std::string>& TGUISettingHandlerSetting_DefaultPointMeasureMode::ModeKeys() {
  static const std::vector<std::string> keys = {
      "MEASUREMENT_FREE_POINT", "MEASUREMENT_NEAREST_EDGE", "MEASUREMENT_NEAREST_CORNER",
      "MEASUREMENT_SLICE_EXACT", "MEASUREMENT_SLICE_CORNER"};
  return keys;
}

TGUISettingHandlerSetting_DefaultPointMeasureMode::TGUISettingHandlerSetting_DefaultPointMeasureMode() {
  Value = static_cast<uint8_t>(ConfigHandler().GetIntDefault("measuring", "defaultpointmode", 0));
}

std::string TGUISettingHandlerSetting_DefaultPointMeasureMode::GetCaption() const {
  return Text("SETTING_DEFAULTPOINTMEASUREMODE");
}

std::string TGUISettingHandlerSetting_DefaultPointMeasureMode::GetValueText() const {
  // Modes 1 to 4 are taken as they are, anything else falls back to entry 0. The limit 4 is the
  // last index of ModeKeys and recurs in InitDropDownEdit, so a new key means raising it there as
  // well.
  return Text(ModeKeys()[Value >= 1 && Value <= 4 ? Value : 0]);
}

void TGUISettingHandlerSetting_DefaultPointMeasureMode::InitDropDownEdit(
    std::vector<std::string>& items, int32_t& itemIndex, TSettingSelectNotify& onSelect) {
  items.clear();
  for (const std::string& key : ModeKeys()) items.push_back(Text(key));
  itemIndex = Value >= 1 && Value <= 4 ? Value : 0;
  onSelect = [this](int32_t index) {
    Value = static_cast<uint8_t>(index >= 1 && index <= 4 ? index : 0);
  };
}

void TGUISettingHandlerSetting_DefaultPointMeasureMode::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().SetInt("measuring", "defaultpointmode", Value, true);
}

TGUISettingHandlerSetting_Digits::TGUISettingHandlerSetting_Digits() {
  Value = ConfigHandler().GetIntDefault("measuring", "digits", 2);
}

std::string TGUISettingHandlerSetting_Digits::GetCaption() const {
  return Text("SETTING_MEASUREMENTDIGITS");
}

void TGUISettingHandlerSetting_Digits::IniIntValueFieldEdit(TSettingIntNotify& onChange,
                                                            int32_t& value) {
  // No change callback is set; the edited number comes in through IntValueFieldEditResult.
  onChange = nullptr;
  value = Value;
}

void TGUISettingHandlerSetting_Digits::IntValueFieldEditResult(int32_t value) {
  // Same limits as the range registered for "digits": 9 becomes 5 and -1 becomes 0.
  Value = std::clamp(value, 0, 5);
}

void TGUISettingHandlerSetting_Digits::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().SetInt("measuring", "digits", Value, true);
}

// ---- undo state -----------------------------------------------------------------------------

TQMS_UndoManagerState_Messung_CreateOption::TQMS_UndoManagerState_Messung_CreateOption(
    TQMS_UndoManager& manager, const TUUID& treeUUID, const TModuleOption& measurement)
    : TQMS_UndoManagerState(manager), TreeUUID(treeUUID),
      OptionsUUID(measurement.GetOwner() != nullptr ? measurement.GetOwner()->UUID : TUUID()),
      MessungUUID(measurement.UUID) {}

std::string TQMS_UndoManagerState_Messung_CreateOption::GetCaption() {
  return Text("MENU_UNDOSTATE_MESSUNG_CREATEOPTION");
}

// Goes from tree to options to measurement by UUID. If one of them no longer exists, nothing is
// deleted and only the closing focus event follows.
void TQMS_UndoManagerState_Messung_CreateOption::Undo() {
  TModuleEventHandler& events = ModuleEventHandler();
  events.CallIntValue("default_setcurrentbauteiloption", 0);
  // The delete may free the undo history and this state with it: the UUIDs are copied first.
  const TUUID treeUUID = TreeUUID;
  const TUUID optionsUUID = OptionsUUID;
  const TUUID messungUUID = MessungUUID;
  if (TQGM_MeshTreeHandler* trees = FindMeshTreeHandler()) {
    if (TQGM_MeshTree* tree = trees->FindTreeByUUID(treeUUID)) {
      if (TModuleOptionHandler* options = tree->FindModuleOptions(optionsUUID)) {
        if (TModuleOption* measurement = options->FindOptionByUUID(messungUUID)) {
          // The delete event carries no argument, so the measurement has to be made the current
          // one first. The id is taken from the option just found, as only its UUID was kept.
          events.CallIntValue("messung_setcurrentoption", measurement->GetId());
          // After this call the members may be used only once the measurement has been found to
          // still exist.
          events.CallSimple("messung_deletemessung");
          // Kept (the user said No, or a plan uses it): the step stays to be undone later.
          if (options->FindOptionByUUID(messungUUID) != nullptr) GetManager().NextRedoState();
        }
      }
    }
  }
  // Uses only the local reference, since this state may already have been freed by the delete.
  events.CallSimple("default_setfocustocurrentbauteilorgroup");
}
