// The settings the repair workbench declares, its page of the settings dialog, and the undo
// state that records the start of a repair.
#pragma once

#include "foundation/QMS_UndoManager.h"
#include "foundation/UUIDGenerator.h"
#include "shell/SettingGUIHandler.h"

#include <cstdint>
#include <string>
#include <vector>

class TConfigHandler;
class TModuleOption;

// Declares, in this order, group "meshrepair": "undomode" 2, "rectangleselectionmode" 4,
// "rectangleselectiontype" 1, "rectangleselectionobject" 1, "defaultstitchtolerance" 0.005,
// "defaultdegeneratedfacestolerance" 0.002, "defaultghostshellminvolume" 0.0001,
// "shelllist_autoselect" 1, "zcompensation" 0.1; and "mehsrepair"/"zcomppreprocess" 0 (the
// group's name is spelled so in stored settings). Settings already held keep their values.
void RegisterMeshRepairDefaults(TConfigHandler& config);

// The page: the repair view's colours (group 8), the default stitch tolerance, the largest
// edge of a bad face and the undo mode.
class TGUISettingHandlerModule_MeshRepair : public TGUISettingHandlerModule {
public:
  TGUISettingHandlerModule_MeshRepair();
  std::string GetCaption() const override;
  int32_t GetSortOrder() const override { return 600; }
  std::string GetIconName() const override { return "bttree_meshrepair"; }
};

class TGUISettingHandlerSetting_DefaultStitchTolerance
    : public TGUISettingHandlerSetting_Length_Value {
public:
  // "meshrepair"/"defaultstitchtolerance", 0.005 when the setting is missing.
  TGUISettingHandlerSetting_DefaultStitchTolerance();
  std::string GetCaption() const override;
  void SaveValue() override;
};

class TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength
    : public TGUISettingHandlerSetting_Length_Value {
public:
  // "setting_repair"/"maxbadfaceedgelength".
  TGUISettingHandlerSetting_MeshRepairMaxBadFaceEdgeLength();
  std::string GetCaption() const override;
  void SaveValue() override;
};

// Shown and stored only: every repair keeps its undo states whatever the mode.
class TGUISettingHandlerSetting_UndoMode : public TGUISettingHandlerSetting {
public:
  // The translation keys of the modes 0 to 4, in the order of the list.
  static const std::vector<std::string>& ModeKeys();

  // "meshrepair"/"undomode", 0 when the setting is missing.
  TGUISettingHandlerSetting_UndoMode();
  std::string GetCaption() const override;
  // Any value outside 1 to 4 shows the text of mode 0.
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_general"; }
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::DropDown; }
  void InitDropDownEdit(std::vector<std::string>& items, int32_t& itemIndex,
                        TSettingSelectNotify& onSelect) override;
  void DropDownEditResult(int32_t itemIndex) override;
  bool IsDisabled() const override { return true; }
  void SaveValue() override;

  uint8_t Value = 0;
};

// The start of a repair, at the bottom of the repair's own undo history. Undoing it asks
// whether to close the repair: Yes removes the repair from its part (which frees this state
// with the repair's history); No keeps the repair and moves the history's position past this
// state again, so it can be undone later. The caller steps the position back before Undo.
class TQMS_UndoManagerState_MeshRepair_CreateOption : public TQMS_UndoManagerState {
public:
  // The tree UUID names the mesh tree of the part; the repair's option handler and the repair
  // are remembered by their UUIDs.
  TQMS_UndoManagerState_MeshRepair_CreateOption(TQMS_UndoManager& manager, const TUUID& treeUUID,
                                                const TModuleOption& repair);
  bool CanRedo() override { return false; }
  void Undo() override;
  std::string GetCaption() override;
  std::string GetGroupName() override { return "meshrepair"; }

  const TUUID TreeUUID;
  const TUUID OptionsUUID;
  const TUUID RepairUUID;
};
