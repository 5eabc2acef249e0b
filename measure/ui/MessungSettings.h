// The settings of the measurement workbench (group "measuring" and "module_messung"), the
// measurement page of the settings dialog and the undo state of a created measurement.
#pragma once

#include "foundation/QMS_UndoManager.h"
#include "foundation/UUIDGenerator.h"
#include "shell/SettingGUIHandler.h"

#include <cstdint>
#include <string>
#include <vector>

class TConfigHandler;
class TModuleOption;

// "measuring": "defaultmeasuremode" 0, "defaultpointmode" 0, "digits" 2; and the measurement
// colours of colour group 4. Settings already held keep their values.
void RegisterMessungDefaults(TConfigHandler& config);

// What a new measurement starts with, from the settings.
struct TMessungDefaults {
  uint8_t MeasureMode = 0;
  uint8_t PointMode = 0;
  int32_t Digits = 2;
};
TMessungDefaults ReadMessungDefaults();

class TGUISettingHandlerModule_Messung : public TGUISettingHandlerModule {
public:
  TGUISettingHandlerModule_Messung();
  std::string GetCaption() const override;
  int32_t GetSortOrder() const override { return 600; }
  std::string GetIconName() const override { return "bttree_messung"; }
};

class TGUISettingHandlerSetting_DefaultMeasureMode : public TGUISettingHandlerSetting {
public:
  struct TRow {
    uint8_t Mode;
    const char* Key;
  };
  // Item index to mode and key, in the order of the list.
  static const std::vector<TRow>& Rows();

  TGUISettingHandlerSetting_DefaultMeasureMode();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_general"; }
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::DropDown; }
  void InitDropDownEdit(std::vector<std::string>& items, int32_t& itemIndex,
                        TSettingSelectNotify& onSelect) override;
  // The editor's callback has stored the value already.
  void DropDownEditResult(int32_t) override {}
  void SaveValue() override;

  uint8_t Value = 0;
};

class TGUISettingHandlerSetting_DefaultPointMeasureMode : public TGUISettingHandlerSetting {
public:
  // The keys of the point modes 0 to 4.
  static const std::vector<std::string>& ModeKeys();

  TGUISettingHandlerSetting_DefaultPointMeasureMode();
  std::string GetCaption() const override;
  std::string GetValueText() const override;
  std::string GetIconName() const override { return "option_general"; }
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::DropDown; }
  void InitDropDownEdit(std::vector<std::string>& items, int32_t& itemIndex,
                        TSettingSelectNotify& onSelect) override;
  void DropDownEditResult(int32_t) override {}
  void SaveValue() override;

  uint8_t Value = 0;
};

class TGUISettingHandlerSetting_Digits : public TGUISettingHandlerSetting {
public:
  TGUISettingHandlerSetting_Digits();
  std::string GetCaption() const override;
  std::string GetValueText() const override { return std::to_string(Value); }
  std::string GetIconName() const override { return "option_general"; }
  TSettingEditorKind GetEditorKind() const override { return TSettingEditorKind::IntValue; }
  void IniIntValueFieldEdit(TSettingIntNotify& onChange, int32_t& value) override;
  // Clamped to 0 to 5.
  void IntValueFieldEditResult(int32_t value) override;
  void SaveValue() override;

  int32_t Value = 2;
};

// A created measurement, named by the UUIDs of its mesh tree, its option handler and itself.
// Undoing it deletes the measurement as the user's delete does, with its confirmation.
class TQMS_UndoManagerState_Messung_CreateOption : public TQMS_UndoManagerState {
public:
  TQMS_UndoManagerState_Messung_CreateOption(TQMS_UndoManager& manager, const TUUID& treeUUID,
                                             const TModuleOption& measurement);
  bool CanRedo() override { return false; }
  void Undo() override;
  std::string GetCaption() override;
  std::string GetGroupName() override { return "messung"; }

  const TUUID TreeUUID;
  const TUUID OptionsUUID;
  const TUUID MessungUUID;
};
