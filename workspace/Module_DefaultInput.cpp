// Mouse and keyboard of the parts workspace: picking and selecting parts, dragging the
// selection, turning it by a box corner, the part keys, and the selection and visibility
// commands.
#include "workspace/Module_Default.h"

#include "foundation/Config.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/QMS_ModuleEvents.h"
#include "render/OGLstate.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/KorvaneTree.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

#include <cmath>
#include <cstdlib>

namespace {

// The view codes 1 top, 2 bottom, 3 left, 4 right, 5 front, 6 back, 7 iso in stepping order.
const uint8_t OrientationCycle[7] = {7, 1, 2, 3, 4, 5, 6};
const char* const OrientationNames[8] = {"",
                                         "orientation_top",
                                         "orientation_bottom",
                                         "orientation_left",
                                         "orientation_right",
                                         "orientation_front",
                                         "orientation_back",
                                         "orientation_iso"};

constexpr TShiftState ShiftBit = 1;
constexpr TShiftState AltBit = 2;
constexpr TShiftState CtrlBit = 4;

}  // namespace

bool TKorvaneModule_Default::IsRectangleDrag(int32_t pressX, int32_t pressY, int32_t x,
                                             int32_t y) {
  return std::abs(x - pressX) > 5 && std::abs(y - pressY) > 5;
}

bool TKorvaneModule_Default::OpensPopup(int32_t pressX, int32_t pressY, int32_t x, int32_t y) {
  return std::abs(x - pressX) < 5 && std::abs(y - pressY) < 5;
}

double TKorvaneModule_Default::MouseRotationStep(double change, bool alt, double stepDegrees) {
  double turn = change;
  if (alt) {
    const double step = stepDegrees * M_PI / 180.0;
    turn = step > 0 ? std::round(change / step) * step : change;
  }
  return std::abs(turn) > 0.01 ? turn : 0;
}

std::string TKorvaneModule_Default::StepOrientation(uint8_t code, bool forward) {
  int index = 0;
  for (int i = 0; i < 7; ++i)
    if (OrientationCycle[i] == code) index = i;
  index = (index + (forward ? 1 : 6)) % 7;
  return OrientationNames[OrientationCycle[index]];
}

void TKorvaneModule_Default::ClickPart(TQGM_MeshTreeMesh* part, TShiftState shift) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr || part == nullptr) return;
  if (shift & CtrlBit) {
    part->SetSelected(!part->Selected);
  } else if (shift & ShiftBit) {
    part->SetSelected(true);
  } else {
    const bool selected = !part->Selected;
    tree->SetAllSelected(false);
    part->SetSelected(selected);
  }
  FocusCurrentPart(part->Selected ? part->GetID() : 0);
}

bool TKorvaneModule_Default::IsTyping(QWidget* focused) const {
  if (focused == nullptr) return false;
  if (qobject_cast<QLineEdit*>(focused) != nullptr || qobject_cast<QTextEdit*>(focused) != nullptr ||
      qobject_cast<QPlainTextEdit*>(focused) != nullptr ||
      qobject_cast<QScrollBar*>(focused) != nullptr ||
      qobject_cast<QAbstractSpinBox*>(focused) != nullptr)
    return true;
  auto* view = qobject_cast<QAbstractItemView*>(focused);
  return view != nullptr && ModelTreeHandler != nullptr &&
         view->model() == ModelTreeHandler->GetTree();
}

void TKorvaneModule_Default::ChangeSelection(int32_t kind) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = tree->GetMesh(i);
    part->SetSelected(kind == 0 ? true : kind == 1 ? false : !part->Selected);
  }
  tree->RefreshTreeEntry();
  ModuleEventHandler().CallSimple("showinformation");
  NeedsRepaint = true;
  UpdateRenderState();
  ModuleEventHandler().CallSimple("dorender");
  UpdateMainMenuStates();
}

void TKorvaneModule_Default::ChangeVisibility(int32_t kind) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = tree->GetMesh(i);
    switch (kind) {
      case 0: part->Visible = true; break;
      case 1: part->Visible = false; break;
      case 2: part->Visible = !part->Visible; break;
      case 3: if (part->Selected) part->Visible = true; break;
      case 4: if (part->Selected) part->Visible = false; break;
      default: if (!part->Selected) part->Visible = false; break;
    }
  }
  if (IQGM_KorvaneTreeMeshInterface* section = tree->GetTreeEntry()) section->RepaintTree();
  NeedsRepaint = true;
  RefreshSnapInAndFrames(false);
  if (kind >= 3) ModuleEventHandler().CallSimple("showinformation");
  ModuleEventHandler().CallSimple("dorender");
}

bool TKorvaneModule_Default::MouseDown(TRectangleSelection* selection, TMouseButton button,
                                       TShiftState shift, int32_t x, int32_t y) {
  ZoomRectangleMode = button == mbLeft && InteractionMode == 0;
  bool result = TKorvaneModule_OGL_Virtual::MouseDown(selection, button, shift, x, y);
  PressX = LastX = x;
  PressY = LastY = y;
  ModuleEventHandler().CallNotify("setactivecontrol", nullptr);
  TQGM_MeshTree* tree = GetActiveMeshTree();
  TOGLstate* state = GetOGLState();
  if (tree == nullptr || state == nullptr) return result;
  bool handled = false;
  if (button == mbLeft && InteractionMode == 1 && !(shift & ShiftBit)) {
    const bool corner = tree->HitTestOutboxCorners(x, y, *state);
    if (!(shift & CtrlBit) || corner) {
      if (tree->IsOverSelectionHandle(x, y, *state)) {
        Moving = true;
        BeginTransformUndo(true, 1);
        handled = true;
      } else if (corner) {
        Rotating = true;
        StartAngle = tree->GetScreenAngleAroundSelection(x, y, *state);
        BeginTransformUndo(true, 2);
        handled = true;
      }
    }
  }
  if (button == mbLeft && !handled && (InteractionMode == 0 || InteractionMode == 1)) {
    RectangleShown = true;
    CaptureSceneForOverlay();
    result = true;
  }
  result = result || NeedsRepaint;
  if (result) UpdateRenderState();
  return result;
}

bool TKorvaneModule_Default::MouseMove(TRectangleSelection* selection, TShiftState shift,
                                       int32_t x, int32_t y) {
  bool result = TKorvaneModule_OGL_Virtual::MouseMove(selection, shift, x, y);
  TQGM_MeshTree* tree = GetActiveMeshTree();
  TOGLstate* state = GetOGLState();
  if (tree == nullptr || state == nullptr) return result;
  if (Moving) {
    tree->MoveSelectionByMouse(x - LastX, y - LastY, *state);
    LastX = x;
    LastY = y;
    RefreshSnapInAndFrames(true);
    result = true;
  } else if (Rotating) {
    const double angle = tree->GetScreenAngleAroundSelection(x, y, *state);
    const double turn = MouseRotationStep(
        angle - StartAngle, (shift & AltBit) != 0,
        ConfigHandler().GetFloatDefault("setting_general", "rotationdiscretization", 20));
    if (turn != 0) {
      tree->RotateSelectionByMouse(*state, (shift & CtrlBit) != 0, turn);
      StartAngle = angle;
      RefreshSnapInAndFrames(true);
      result = true;
    }
  } else if (RectangleShown) {
    ShowSelectionSquare(PressX, PressY, x, y);
    result = true;
  }
  if (result) UpdateRenderState();
  return result;
}

bool TKorvaneModule_Default::MouseUp(TRectangleSelection* selection, TMouseButton button,
                                     TShiftState shift, int32_t x, int32_t y) {
  bool result = TKorvaneModule_OGL_Virtual::MouseUp(selection, button, shift, x, y);
  const bool dragged = Moving || Rotating;
  if (dragged) {
    FinishTransformUndo(true);
    if (Rotating && GetActiveMeshTree() != nullptr) GetActiveMeshTree()->UpdateOutboxes(true);
    Moving = Rotating = false;
    ResetInteraction();
    RefreshSnapInAndFrames(false);
    result = true;
  }
  const bool rectangle = RectangleShown && IsRectangleDrag(PressX, PressY, x, y);
  if (RectangleShown) HideSelectionRectangle();
  RectangleShown = false;
  TQGM_MeshTree* tree = GetActiveMeshTree();
  TOGLstate* state = GetOGLState();
  if (tree != nullptr && state != nullptr) {
    if (button == mbLeft && InteractionMode == 1 && !dragged) {
      if (rectangle) {
        CurrentPart = 0;
        tree->SelectInRectangle({std::min(PressX, x), std::min(PressY, y), std::max(PressX, x),
                                 std::max(PressY, y)},
                                *state, (shift & CtrlBit) != 0, !(shift & (ShiftBit | CtrlBit)));
        for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
          if (tree->GetMesh(i)->Selected) CurrentPart = tree->GetMesh(i)->GetID();
        RefreshSnapInAndFrames(false);
        UpdatePartToolbarStates();
      } else {
        TVector3f hit{};
        int32_t auxiliary = 0;
        TMeshFaceRecord* face = nullptr;
        TQGM_MeshTreeMesh* part =
            tree->PickAt(x, y, hit, auxiliary, face, GetViewEngineClass(), *state);
        if (part != nullptr) {
          ClickPart(part, shift);
        } else if (!(shift & (ShiftBit | CtrlBit))) {
          tree->SetAllSelected(false);
          FocusCurrentPart(0);
        }
      }
      tree->RefreshTreeEntry();
      ModuleEventHandler().CallSimple("showinformation");
      result = true;
    } else if (button == mbRight && OpensPopup(PressX, PressY, x, y)) {
      TVector3f hit{};
      int32_t auxiliary = 0;
      TMeshFaceRecord* face = nullptr;
      TQGM_MeshTreeMesh* part =
          tree->PickAt(x, y, hit, auxiliary, face, GetViewEngineClass(), *state);
      if (part != nullptr) {
        PopupPickPoint = hit;
        if (!(shift & (ShiftBit | CtrlBit)) && !part->Selected) tree->SetAllSelected(false);
        part->SetSelected(true);
        tree->RefreshTreeEntry();
        FocusCurrentPart(part->GetID());
        ShowPopupMenu("bauteil", x, y, true);
      } else {
        CurrentPart = 0;
        ShowPopupMenu("global", x, y, true);
      }
    }
  }
  UpdateMainMenuStates();
  UpdateToolbarStates();
  result = result || NeedsRepaint;
  if (result) UpdateRenderState();
  return result;
}

void TKorvaneModule_Default::ApplyTriangleMeshDisplay() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  const bool show = ConfigHandler().GetBoolDefault("default", "showgrid", false);
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) tree->GetMesh(i)->SetShowTriangleMesh(show);
}

void TKorvaneModule_Default::ToggleViewSetting(const char* group, const char* key) {
  TConfigHandler& config = ConfigHandler();
  // Unset settings of the menu group count as on, as the view reads them.
  const bool fallback = std::string(group) == "general_menuentry";
  config.SetBool(group, key, !config.GetBoolDefault(group, key, fallback), false);
  if (std::string(key) == "showgrid") ApplyTriangleMeshDisplay();
  ModuleEventHandler().CallSimple("updateoglvalues");
  NeedsRepaint = true;
  UpdateRenderState();
  ModuleEventHandler().CallSimple("dorender");
  UpdateMainMenuStates();
}

void TKorvaneModule_Default::ToggleBuildVolume() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  tree->ShowPlatform = !tree->ShowPlatform;
  if (MeshTreeHandler().IsStoredTree(tree))
    ConfigHandler().SetBool("setting", "showbauraum", tree->ShowPlatform, false);
  NeedsRepaint = true;
  UpdateRenderState();
  ModuleEventHandler().CallSimple("dorender");
  UpdateMainMenuStates();
}
