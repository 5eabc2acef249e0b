// The measurement workbench: the module "messung" below the parts workspace in which the user
// measures the current part. It draws the part and its markings itself, cuts the part open
// with up to three axis planes, turns clicks into measuring picks of the current measurement's
// engine, drags, selects, edits and deletes markings and keeps a view per measurement.
#pragma once

#include "foundation/VectorTypes.h"
#include "measure/ui/KorvaneModule_MeasuredParts.h"
#include "view/MeshCulling.h"
#include "workspace/Module_Default.h"

#include <cstdint>
#include <memory>

#include <QWidget>
#include <string>

class TModuleOption_Messung;
struct TMeshFaceRecord;

enum TMessungToolMode : uint8_t { tmZoom, tmSelect, tmCutX, tmCutY, tmCutZ, tmCenterView };

class TKorvaneModule_Messung : public TKorvaneModule_MeasuredParts_Virtual,
                               public IPartOptionListener {
public:
  explicit TKorvaneModule_Messung(TKorvaneModule_Virtual* parent);
  ~TKorvaneModule_Messung() override;

  void Activate() override;
  void Deactivate() override;
  void GetFrameName(std::string& name) override { name = "messung"; }
  void Render() override;
  bool DblClick(TRectangleSelection* selection) override;
  bool MouseDown(TRectangleSelection* selection, TMouseButton button, TShiftState shift, int32_t x,
                 int32_t y) override;
  bool MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x, int32_t y) override;
  bool MouseUp(TRectangleSelection* selection, TMouseButton button, TShiftState shift, int32_t x,
               int32_t y) override;
  bool KeyDown(uint16_t& key, TShiftState shift) override;
  void GetStatusTexts(std::string& text1, std::string& text2) override;
  void AddIcons() override;
  void BuildMainMenu() override;
  void BuildPopupMenus() override;
  void BuildToolbar() override;
  void UpdateToolbarStates() override;
  void ToolbarButtonClick(const std::string& barName, const std::string& buttonName) override;
  void ResetInteraction() override;
  // Fires "messung_showmessung"; in the workbench, prepares the new measurement's snapping.
  void PartOptionChanged() override;

  // The current part's current option when it is a measurement.
  TModuleOption_Messung* GetCurrentOption() const;
  void SetToolMode(TMessungToolMode mode);
  TOutboxRecord GetOptionOutbox() const;
  void CenterOnPartAtViewCentre() override;
  void ZoomToParts();
  void RestoreView();
  void SaveView();

  // The handlers of the module's named events.
  void CreateMeasurement();
  void DeleteMeasurement();
  void RenameMeasurement();
  void SetCurrentOption(int32_t id);
  void SelectMarking(int32_t id);
  void EditMarking(int32_t id);
  void DeleteMarking(int32_t id);
  void UpdateMarkings();
  void LockView();
  void UnlockView();
  // Some inspection plan of the part recorded a value for a test point of this measurement.
  bool IsMeasurementInUse() const;
  // One step back in the workbench's own history of created measurements; false when there is
  // none. A created measurement has no redo.
  bool UndoStep();

  TQGM_CullingCache& GetCullingCache() { return CullingCache; }
  IDefaultModulePartInterface* GetHost() const;

  TMessungToolMode ToolMode = tmSelect;
  TMessungToolMode PreviousToolMode = tmSelect;
  bool ShowAnchors = false;
  bool LabelDragActive = false;
  int32_t MarkingAtMouseDown = 0;
  bool PickPressActive = false;
  int32_t CurrentOptionId = 0;
  int32_t CurrentMarkingId = 0;
  int32_t MouseDownPos[2] = {0, 0};
  bool CutPickActive = false;
  TVector3f CutPickPoint{0, 0, 0};
  TVector3f PopupPoint{0, 0, 0};
  bool SkipNextMouseDown = false;

private:
  void PrepareSnapping();
  // The part under the pixel: entry, face and world hit; false without a hit.
  bool PickPart(int32_t x, int32_t y, TModuleOptionMeshContainerEntry*& entry,
                TMeshFaceRecord*& face, TVector3f& hit, bool& cutHit);
  void DrawCutPickPlane();

};
