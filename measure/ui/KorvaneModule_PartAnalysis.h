// The part-analysis workbench: the module "partanalysis" below the parts workspace. It runs mesh
// analyses on the current part, gives each computed analysis its display, draws the current
// result's models in its own scene and lists the entries of every display of the part in its
// side frame. The part's model-tree rows select and delete options and results through the
// workbench's named events.
#pragma once

#include "foundation/UUIDGenerator.h"
#include "measure/ui/UndoState_CreatePartOption.h"
#include "view/ui/KorvaneModule_Bauteil.h"
#include "workspace/Module_Default.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QDialog;
class TModuleOption_PartAnalysis;
class TPartAnalysis_GUIHandler;

class TKorvaneModule_PartAnalysis : public TKorvaneModule_Bauteil_Virtual,
                                    public IPartOptionListener {
public:
  static constexpr uint8_t ToolZoom = 0;
  static constexpr uint8_t ToolSelect = 1;

  explicit TKorvaneModule_PartAnalysis(TKorvaneModule_Virtual* parent);
  ~TKorvaneModule_PartAnalysis() override;

  void Activate() override;
  void Deactivate() override;
  void GetFrameName(std::string& name) override { name = "partanalysis"; }
  bool DblClick(TRectangleSelection* selection) override;
  bool MouseDown(TRectangleSelection* selection, TMouseButton button, TShiftState shift, int32_t x,
                 int32_t y) override;
  bool MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x, int32_t y) override;
  bool KeyDown(uint16_t& key, TShiftState shift) override;
  void AddIcons() override;
  void BuildMainMenu() override;
  void BuildToolbar() override;
  void UpdateToolbarStates() override;
  void ApplySettings() override { UpdateRenderState(); }
  TOGLstate* GetOGLState() const override;
  TOGLmodelRBTree* CollectSceneModels() override;
  void UpdateRenderState() override;
  // "partanalysis_showanalysis".
  void PartOptionChanged() override;

  // The current part's current option when it is a part analysis.
  TModuleOption_PartAnalysis* GetCurrentOption() const;
  TPartAnalysis_GUIHandler* GetCurrentDisplay() const;
  IDefaultModulePartInterface* GetHost() const;
  void SetToolMode(uint8_t mode);
  TOutboxRecord GetOptionOutbox() const;
  void ZoomToOption();
  void RemoveOptionAndSelectPart();

  // The handlers of the module's named events.
  void CreateAnalysis(TObject* sender);
  void DeleteAnalysisOption();
  void SetCurrentOption(int32_t optionId);
  void FillAnalysisPopup(TObject* sender);
  void SetCurrentAnalysisResult(int32_t analysisId);
  void DeleteAnalysisResult(int32_t analysisId);
  // One step back in the workbench's own history of created options; false when there is none.
  // A created option has no redo.
  bool UndoStep();

  // A frame that no frame handler holds goes with the module.
  void KeepFrame(QWidget* frame) { KeptFrame.reset(frame); }

  uint8_t ToolMode = ToolSelect;
  uint8_t PreviousToolMode = ToolSelect;
  bool SkipNextMouseDown = false;
  bool NeedsRender = false;
  // The dialog the display class of the last chosen analysis supplied.
  std::unique_ptr<QDialog> ParameterDialog;

private:
  std::unique_ptr<QWidget> KeptFrame;
};

// The undo step of a created part-analysis option: its undo removes the option with all its
// analyses, it cannot be redone.
class TQMS_UndoManagerState_PartAnalysis_CreateOption
    : public TQMS_UndoManagerState_CreatePartOption {
public:
  TQMS_UndoManagerState_PartAnalysis_CreateOption(TQMS_UndoManager& manager,
                                                  const TUUID& treeUUID,
                                                  const TModuleOption& option)
      : TQMS_UndoManagerState_CreatePartOption(manager, treeUUID, option,
                                               "MENU_UNDOSTATE_PARTANALYSIS_CREATEOPTION",
                                               "partanalysis") {}
};
