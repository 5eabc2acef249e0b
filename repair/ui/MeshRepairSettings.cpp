// The settings of the repair workbench, its settings page and the undo state of a new repair.
#include "repair/ui/MeshRepairSettings.h"

#include "foundation/Config.h"
#include "foundation/ModalResults.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "scene/ModuleOptions.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "shell/MessageDialogs.h"

namespace {

// Connects the repair workbench to the configuration store, the settings dialog and the undo
// history. A table of text defaults is registered along with one range, and the setting classes
// read their value from the store when constructed and write it back only in SaveValue. A value
// edited on the page therefore lives in the setting object until it is saved. The undo state works
// apart from this: it remembers the tree, option handler and repair by UUID and looks them up
// again when the start of a repair is undone.
struct TDefault {
  const char* Group;
  const char* Key;
  const char* Value;
};

// Values are text whatever their type, since one RegisterDefault call serves all rows. The group
// and key strings must match those used by the setting classes below exactly.
const TDefault MeshRepairDefaults[] = {
    {"meshrepair", "undomode", "2"},
    {"meshrepair", "rectangleselectionmode", "4"},
    {"meshrepair", "rectangleselectiontype", "1"},
    {"meshrepair", "rectangleselectionobject", "1"},
    {"meshrepair", "defaultstitchtolerance", "0.005"},
    {"meshrepair", "defaultdegeneratedfacestolerance", "0.002"},
    {"meshrepair", "defaultghostshellminvolume", "0.0001"},
    {"meshrepair", "shelllist_autoselect", "1"},
    {"meshrepair", "zcompensation", "0.1"},
    // Stored settings know this group by this spelling.
    {"mehsrepair", "zcomppreprocess", "0"},
};

constexpr uint8_t RepairColorGroup = 8;

std::string Text(const std::string& key) { return StringResources().GetString(key); }

}  // namespace

void RegisterMeshRepairDefaults(TConfigHandler& config) {
  for (const TDefault& setting : MeshRepairDefaults)
    config.RegisterDefault(setting.Group, setting.Key, setting.Value);
  // The range the page's editor allows, millimetres.
  config.RegisterRange("meshrepair", "defaultstitchtolerance", 0, 10);
}

// ---- settings page --------------------------------------------------------------------------

TGUISettingHandlerModule_MeshRepair::TGUISettingHandlerModule_MeshRepair() {
  AddSetting(std::make_unique<TGUISettingHandlerColorGroupSetting>(RepairColorGroup));
  AddSetting(std::make_unique<TGUISettingHandlerSetting_DefaultStitchTolerance>());
  AddSetting(std::make_unique<TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength>());
  AddSetting(std::make_unique<TGUISettingHandlerSetting_UndoMode>());
}

std::string TGUISettingHandlerModule_MeshRepair::GetCaption() const {
  return Text("SETTING_CAPTION_MESHREPAIR");
}

// The fallback 0.005 repeats the table's default, so change both together. TakeRange names the
// same group and key as the RegisterRange call above.
TGUISettingHandlerSetting_DefaultStitchTolerance::TGUISettingHandlerSetting_DefaultStitchTolerance() {
  Value = ConfigHandler().GetFloatDefault("meshrepair", "defaultstitchtolerance", 0.005f);
  TakeRange("meshrepair", "defaultstitchtolerance");
}

std::string TGUISettingHandlerSetting_DefaultStitchTolerance::GetCaption() const {
  return Text("SETTING_MESHREPAIR_DEFAULTSTITCHTOLERANCE");
}

// Value is read after the base call, so a change the base makes to it is included in what gets
// stored.
void TGUISettingHandlerSetting_DefaultStitchTolerance::SaveValue() {
  TGUISettingHandlerSetting_Length_Value::SaveValue();
  ConfigHandler().SetFloat("meshrepair", "defaultstitchtolerance", Value, true);
}

// Reads from group "setting_repair", not "meshrepair", and passes no fallback; the table above has
// no row for this key.
TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength::
    TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength() {
  Value = ConfigHandler().GetFloat("setting_repair", "maxbadfaceedgelength");
  TakeRange("setting_repair", "maxbadfaceedgelength");
}

std::string TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength::GetCaption() const {
  return Text("SETTING_MESHREPAIR_MAXBADFACEEDGELENGTH");
}

void TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength::SaveValue() {
  TGUISettingHandlerSetting_Length_Value::SaveValue();
  ConfigHandler().SetFloat("setting_repair", "maxbadfaceedgelength", Value, true);
}

// The position in this list is the number stored as "undomode", so inserting or reordering keys
// changes the meaning of settings already saved. A sixth mode also needs the limit of 4 raised in
// the three methods that check it. The list is built on the first call and lives until the program
// ends, so the returned reference stays valid.
const std::vector<std::string>& TGUISettingHandlerSetting_UndoMode::ModeKeys() {
  static const std::vector<std::string> keys = {
      "SETTING_MESHREPAIR_UNDOMODE_NEVER", "SETTING_MESHREPAIR_UNDOMODE_100000",
      "SETTING_MESHREPAIR_UNDOMODE_300000", "SETTING_MESHREPAIR_UNDOMODE_800000",
      "SETTING_MESHREPAIR_UNDOMODE_ALWAYS"};
  return keys;
}

TGUISettingHandlerSetting_UndoMode::TGUISettingHandlerSetting_UndoMode() {
  // The cast keeps the low eight bits: 3 stays 3, while -1 becomes 255, which the methods below
  // show as mode 0.
  Value = static_cast<uint8_t>(ConfigHandler().GetIntDefault("meshrepair", "undomode", 0));
}

std::string TGUISettingHandlerSetting_UndoMode::GetCaption() const {
  return Text("SETTING_MESHREPAIR_UNDOMODE");
}

std::string TGUISettingHandlerSetting_UndoMode::GetValueText() const {
  // The check keeps the index inside the five keys: 4 picks the last one, 7 picks the first. Value
  // itself is left alone, so saving without a new choice writes the 7 back.
  return Text(ModeKeys()[Value >= 1 && Value <= 4 ? Value : 0]);
}

void TGUISettingHandlerSetting_UndoMode::InitDropDownEdit(std::vector<std::string>& items,
                                                          int32_t& itemIndex,
                                                          TSettingSelectNotify& onSelect) {
  onSelect = nullptr;
  // Clearing first keeps a list that is passed in again from showing the modes twice. The keys are
  // then added in order, so a row's index equals its mode.
  items.clear();
  for (const std::string& key : ModeKeys()) items.push_back(Text(key));
  itemIndex = Value >= 1 && Value <= 4 ? Value : 0;
}

void TGUISettingHandlerSetting_UndoMode::DropDownEditResult(int32_t itemIndex) {
  // An index of -1, Qt's usual sign for no selection, becomes mode 0 instead of wrapping to 255 in
  // the cast.
  Value = static_cast<uint8_t>(itemIndex >= 1 && itemIndex <= 4 ? itemIndex : 0);
}

void TGUISettingHandlerSetting_UndoMode::SaveValue() {
  TGUISettingHandlerSetting::SaveValue();
  ConfigHandler().SetInt("meshrepair", "undomode", Value, true);
}

// ---- undo state -----------------------------------------------------------------------------

TQMS_UndoManagerState_MeshRepair_CreateOption::TQMS_UndoManagerState_MeshRepair_CreateOption(
    TQMS_UndoManager& manager, const TUUID& treeUUID, const TModuleOption& repair)
    : TQMS_UndoManagerState(manager), TreeUUID(treeUUID),
      OptionsUUID(repair.GetOwner() != nullptr ? repair.GetOwner()->UUID : TUUID()),
      RepairUUID(repair.UUID) {}

std::string TQMS_UndoManagerState_MeshRepair_CreateOption::GetCaption() {
  return Text("MENU_UNDOSTATE_MESHREPAIR_CREATEOPTION");
}

void TQMS_UndoManagerState_MeshRepair_CreateOption::Undo() {
  const int32_t answer = ShowMessageDialog(Text("MENU_UNDOSTATE_MESHREPAIR_CLOSEOPTION"),
                                           mtConfirmation, mbYes | mbNo);
  // Any answer but Yes counts as No, including a dialog closed without a choice. The caller has
  // already stepped the position back, so it has to move forward again before returning.
  if (answer != mrYes) {
    GetManager().NextRedoState();
    return;
  }
  TModuleEventHandler& events = ModuleEventHandler();
  // Sent before the removal, while the repair still exists.
  events.CallIntValue("default_setcurrentbauteiloption", 0);
  // Removing the repair frees its undo history and this state with it: nothing of this object
  // is touched afterwards.
  const TUUID treeUUID = TreeUUID;
  // Copied to locals because the members die with this object during RemoveOption, while the
  // lookups take the UUIDs by argument.
  const TUUID optionsUUID = OptionsUUID;
  const TUUID repairUUID = RepairUUID;
  // Each lookup may return null, for example when the tree is already gone; the removal is then
  // skipped without a message and the focus event below still runs.
  if (TQGM_MeshTreeHandler* trees = FindMeshTreeHandler()) {
    if (TQGM_MeshTree* tree = trees->FindTreeByUUID(treeUUID)) {
      if (TModuleOptionHandler* options = tree->FindModuleOptions(optionsUUID)) {
        if (TModuleOption* repair = options->FindOptionByUUID(repairUUID))
          options->RemoveOption(repair);
      }
    }
  }
  // Uses only the local reference, which does not point into this object, so it is valid even
  // after the removal has freed the state.
  events.CallSimple("default_setfocustocurrentbauteilorgroup");
}
