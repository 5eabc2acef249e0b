// The volume-cut tool of the parts workspace: it owns the cutting plane, hands it the 3D view's
// mouse and the view's model lists, and prepares axis cuts for the side panel.
#pragma once

#include "workspace/CutterObject_Plane.h"
#include "workspace/Frame_Module_Extras.h"
#include "workspace/SnapIn_Default.h"

#include <memory>

class TSnapIn_VolumeCut : public TSnapIn_Default,
                          public IVolumeCutSnapIn,
                          public IVolumeCutAxisStart {
public:
  explicit TSnapIn_VolumeCut(ISnapIn_DefaultModuleInterface* module);
  ~TSnapIn_VolumeCut() override;

  std::string GetName() override { return "volumecut"; }
  void Activate() override;
  void Deactivate() override { ResetRequest = true; }
  void GetFrameName(std::string& name) override { name = "default_volumecut"; }
  void Update() override {}
  // No status texts of the module's own while the tool is active.
  bool GetStatusTexts(std::string& text1, std::string& text2) override;
  void PassObjectA(TOGLmodelRBTree* sceneModels) override;
  void PassObjectB(TOGLmodelRBTree* overlayModels) override;
  void SetStateValue(const TOGLrenderEngineClass* engineClass) override;
  void PassObjectC(TOGLstate* state) override;

  void SetActive(bool flag) override;
  bool MouseDown(TOGLstate* state, TMouseButton button, int32_t x, int32_t y,
                 TShiftState shift) override;
  bool MouseMove(TOGLstate* state, TShiftState shift, int32_t x, int32_t y) override;
  bool MouseUp(TOGLstate* state, TMouseButton button, int32_t x, int32_t y,
               TShiftState shift) override;
  bool MouseHover(TOGLstate* state, TShiftState shift, int32_t x, int32_t y) override;
  // The module keeps dragging parts by their handles while the tool is active.
  bool AcceptsMode(int32_t) override { return true; }

  // IVolumeCutSnapIn.
  TQGM_MeshTree* GetActiveMeshTree() override;
  void GetMouseDownPosition(int32_t& x, int32_t& y) override;
  void ShowPopupMenu(const std::string& menuName, int32_t x, int32_t y) override;

  // IVolumeCutAxisStart: the plane across the axis at the coordinate, centred on the box.
  void ClearResetRequest() override { ResetRequest = false; }
  void StartAxisCut(int32_t axis, bool selectedOnly, const TOutboxRecord& box,
                    float position) override;

  bool IsPlaneCutActive() const { return CurrentCutter == PlaneCutter.get(); }
  void SelectPlaneCutter() { CurrentCutter = PlaneCutter.get(); }
  void ClearCutter() { CurrentCutter = nullptr; }
  TCutterObject* GetCurrentCutter() const { return CurrentCutter; }
  TCutterObject_Plane& GetPlaneCutter() const { return *PlaneCutter; }
  bool GetResetRequest() const { return ResetRequest; }

  bool OnlySelected = false;

private:
  static int32_t ButtonCode(TMouseButton button) { return button == mbLeft ? 0 : 1; }

  TCutterObject* CurrentCutter = nullptr;
  std::unique_ptr<TCutterObject_Plane> PlaneCutter;
  int32_t MouseDownX = 0;
  int32_t MouseDownY = 0;
  bool ResetRequest = true;
};
