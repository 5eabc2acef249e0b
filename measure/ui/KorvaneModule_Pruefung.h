// The inspection workbench: the module "pruefung" below the parts workspace. It shows the parts
// of the current inspection plan with the markings of one measurement, keeps the user's current
// measurement, marking, characteristic value and result, creates plans (each with an undo
// step) and results, and answers the named events through which the plan's tree rows and the
// side frame drive it.
#pragma once

#include "foundation/UUIDGenerator.h"
#include "foundation/VectorTypes.h"
#include "measure/ui/KorvaneModule_MeasuredParts.h"
#include "measure/ui/UndoState_CreatePartOption.h"
#include "workspace/Module_Default.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TKorvaneTreeOptionEntry_Pruefung;
class TModuleOption_Messung;
class TModuleOption_Pruefung;
class TPruefErgebnis;

class TKorvaneModule_Pruefung : public TKorvaneModule_MeasuredParts_Virtual,
                                public IPartOptionListener {
public:
  static constexpr uint8_t ToolZoom = 0;
  static constexpr uint8_t ToolSelect = 1;

  explicit TKorvaneModule_Pruefung(TKorvaneModule_Virtual* parent);
  ~TKorvaneModule_Pruefung() override;

  void Activate() override;
  void Deactivate() override;
  void GetFrameName(std::string& name) override { name = "pruefung"; }
  void Render() override;
  bool MouseDown(TRectangleSelection* selection, TMouseButton button, TShiftState shift, int32_t x,
                 int32_t y) override;
  bool MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x, int32_t y) override;
  bool MouseUp(TRectangleSelection* selection, TMouseButton button, TShiftState shift, int32_t x,
               int32_t y) override;
  // The delete-test shortcut deletes the plan unless an edit field has the focus.
  bool KeyDown(uint16_t& key, TShiftState shift) override;
  void AddIcons() override;
  void BuildMainMenu() override;
  void BuildToolbar() override;
  void UpdateToolbarStates() override;
  void ResetInteraction() override;
  // UpdatePruefpunkte.
  void PartOptionChanged() override;

  // The current part's current option when it is an inspection plan.
  TModuleOption_Pruefung* GetCurrentOption() const;
  // The measurement of the current measurement's UUID in the plan's option handler.
  TModuleOption_Messung* GetCurrentMessungOption() const;
  TPruefErgebnis* GetCurrentErgebnis() const;
  IDefaultModulePartInterface* GetHost() const;
  // The plan's row below the current part; nil without one.
  TKorvaneTreeOptionEntry_Pruefung* FindPlanEntry() const;
  // Refreshes the current part's rows, the plan's rows with them.
  void RefreshTree();

  void SetToolMode(uint8_t mode);
  void ZoomToParts();
  void SaveView();
  void RestoreView();

  // The handlers of the module's named events.
  void CreatePlan();
  void SetCurrentOption(int32_t optionId);
  void DeleteCurrentOption();
  // One step back in the workbench's own history of created plans; false when there is none. A
  // created plan has no redo.
  bool UndoStep();
  void RenameCurrentOption();
  void SetCurrentMessung(TObject* sender);
  void RemoveCurrentMessung();
  void SelectMarking(int32_t markingId);
  void SelectPruefpunkt(int32_t pointId);
  void SelectKennwert(int32_t kennwertId);
  void CreateResult();
  void RemoveResult();
  void SelectCurrentErgebnis(int32_t ergebnisId);
  void AddKennwert();
  void RemoveCurrentKennwert();
  void UpdatePruefpunkte();
  void UpdateMesswerte();


  uint8_t ToolMode = ToolSelect;
  uint8_t PreviousToolMode = ToolSelect;
  bool ShowAnchors = true;
  int32_t CurrentOptionId = 0;
  std::optional<TUUID> CurrentMessung;
  int32_t CurrentMarking = 0;
  int32_t CurrentKennwert = 0;
  int32_t CurrentErgebnis = 0;
  bool DraggingMarkingText = false;
  int32_t PickedMarking = 0;
  int32_t MouseDownX = 0;
  int32_t MouseDownY = 0;

private:
  bool HitsPart(int32_t x, int32_t y) const;
  void CenterOnPartAtViewCentre() override;

};

// The undo step of a created plan: its undo removes the plan again, it cannot be redone.
class TQMS_UndoManagerState_Pruefung_CreateOption : public TQMS_UndoManagerState_CreatePartOption {
public:
  TQMS_UndoManagerState_Pruefung_CreateOption(TQMS_UndoManager& manager, const TUUID& treeUUID,
                                              const TModuleOption& plan)
      : TQMS_UndoManagerState_CreatePartOption(manager, treeUUID, plan,
                                               "MENU_UNDOSTATE_PRUEFUNG_CREATEOPTION", "pruefung") {}
};
