// The volume-cut tool of the parts workspace.
#include "workspace/SnapIn_Default_VolumeCut.h"

#include "foundation/QMS_ModuleEvents.h"
#include "render/OGLstate.h"
#include "shell/KorvaneModule.h"

// Passes the view's mouse events and model lists on to CurrentCutter, a non-owning pointer that is
// either null or the PlaneCutter owned here. Until SelectPlaneCutter or StartAxisCut sets it, the
// mouse handlers return false and no models are added. ResetRequest links one activation to the
// next: Deactivate sets it, ClearResetRequest lifts it, and Activate reads it to decide whether
// the picked handle survives.
TSnapIn_VolumeCut::TSnapIn_VolumeCut(ISnapIn_DefaultModuleInterface* module)
    : TSnapIn_Default(module),
      PlaneCutter(std::make_unique<TCutterObject_Plane>(this, module)) {
  PlaneCutter->CreateModels(GetEngineClass());
}

TSnapIn_VolumeCut::~TSnapIn_VolumeCut() = default;

void TSnapIn_VolumeCut::Activate() {
  TModuleEventHandler& events = ModuleEventHandler();
  events.CallSimple("showcurrentframe");
  // The flag starts true and is not cleared here, so a handle picked beforehand is kept only if
  // ClearResetRequest ran since the last Deactivate. The handle goes before the events below, so
  // their handlers see the cutter in its final state.
  if (ResetRequest) PlaneCutter->ClearPickedHandle();
  events.CallSimple("default_updatevolumecutinfo");
  events.CallSimple("updatestatusbar");
  events.CallSimple("default_volumecut_onactivate");
  events.CallSimple("dorender");
}

bool TSnapIn_VolumeCut::GetStatusTexts(std::string& text1, std::string& text2) {
  text1.clear();
  text2.clear();
  return true;
}

void TSnapIn_VolumeCut::PassObjectA(TOGLmodelRBTree* sceneModels) {
  if (CurrentCutter != nullptr && sceneModels != nullptr)
    CurrentCutter->AddPickingModels(*sceneModels);
}

void TSnapIn_VolumeCut::PassObjectB(TOGLmodelRBTree* overlayModels) {
  if (CurrentCutter != nullptr && overlayModels != nullptr) CurrentCutter->AddModels(*overlayModels);
}

void TSnapIn_VolumeCut::SetStateValue(const TOGLrenderEngineClass* engineClass) {
  TSnapIn_Default::SetStateValue(engineClass);
  // The plane gets its models even while it is not the current cutter, so selecting it later needs
  // no rebuild.
  if (PlaneCutter) PlaneCutter->CreateModels(engineClass);
}

void TSnapIn_VolumeCut::PassObjectC(TOGLstate* state) {
  if (CurrentCutter != nullptr && state != nullptr) CurrentCutter->UpdateForView(*state);
}

void TSnapIn_VolumeCut::SetActive(bool flag) {
  // Without a cutter the flag is lost: it is not stored, and a cutter selected later is not told
  // of it.
  if (CurrentCutter != nullptr) CurrentCutter->SetActive(flag);
}

bool TSnapIn_VolumeCut::MouseDown(TOGLstate* state, TMouseButton button, int32_t x, int32_t y,
                                  TShiftState shift) {
  // Recorded before the guard and before the cutter runs, so GetMouseDownPosition already gives
  // this press when the cutter asks during its own handling.
  MouseDownX = x;
  MouseDownY = y;
  if (CurrentCutter == nullptr || state == nullptr) return false;
  // ButtonCode gives 0 for the left button and 1 for the others, so the cutter cannot tell right
  // from middle.
  return CurrentCutter->MouseDown(*state, ButtonCode(button), x, y, shift);
}

bool TSnapIn_VolumeCut::MouseMove(TOGLstate* state, TShiftState shift, int32_t x, int32_t y) {
  if (CurrentCutter == nullptr || state == nullptr) return false;
  return CurrentCutter->MouseMove(*state, x, y, shift);
}

bool TSnapIn_VolumeCut::MouseUp(TOGLstate* state, TMouseButton button, int32_t x, int32_t y,
                                TShiftState shift) {
  if (CurrentCutter == nullptr || state == nullptr) return false;
  return CurrentCutter->MouseUp(*state, ButtonCode(button), x, y, shift);
}

bool TSnapIn_VolumeCut::MouseHover(TOGLstate* state, TShiftState shift, int32_t x, int32_t y) {
  if (CurrentCutter == nullptr || state == nullptr) return false;
  return CurrentCutter->MouseHover(*state, x, y, shift);
}

TQGM_MeshTree* TSnapIn_VolumeCut::GetActiveMeshTree() {
  return GetDefaultModule() != nullptr ? GetDefaultModule()->GetActiveMeshTree() : nullptr;
}

void TSnapIn_VolumeCut::GetMouseDownPosition(int32_t& x, int32_t& y) {
  x = MouseDownX;
  y = MouseDownY;
}

void TSnapIn_VolumeCut::ShowPopupMenu(const std::string& menuName, int32_t x, int32_t y) {
  if (GetDefaultModule() == nullptr) return;
  if (ISnapIn_ModuleInterface* module = GetDefaultModule()->GetModuleInterface())
    module->ShowPopupMenu(menuName, x, y, true);
}

void TSnapIn_VolumeCut::StartAxisCut(int32_t axis, bool selectedOnly, const TOutboxRecord& box,
                                     float position) {
  // ResetRequest is left alone here: a caller that prepares a cut before Activate must also call
  // ClearResetRequest, or Activate drops the handle picked by then.
  SelectPlaneCutter();
  PlaneCutter->SetMode(0);
  PlaneCutter->SetAxisPlane(axis, box, position, true);
  OnlySelected = selectedOnly;
}
