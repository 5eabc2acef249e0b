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
#include "scene/ScreenMapping.h"
#include "view/MeshCulling.h"
#include "view/ViewPort.h"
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
// Indexed directly by view code, so entry 0 is an empty filler because the codes start at 1.
const char* const OrientationNames[8] = {"",
                                         "orientation_top",
                                         "orientation_bottom",
                                         "orientation_left",
                                         "orientation_right",
                                         "orientation_front",
                                         "orientation_back",
                                         "orientation_iso"};

// Bit masks for TShiftState; they are tested with & so that combined modifiers still match.
constexpr TShiftState ShiftBit = 1;
constexpr TShiftState AltBit = 2;
constexpr TShiftState CtrlBit = 4;

}  // namespace

// Both axes must move more than 5 pixels. A drag 40 wide and 3 high is no rectangle, and MouseUp
// then treats the release as a click.
bool TKorvaneModule_Default::IsRectangleDrag(int32_t pressX, int32_t pressY, int32_t x,
                                             int32_t y) {
  return std::abs(x - pressX) > 5 && std::abs(y - pressY) > 5;
}

// Requires less than 5 pixels on both axes, so a right-button drag opens no popup menu. A distance
// of exactly 5 counts neither as this nor as a rectangle.
bool TKorvaneModule_Default::OpensPopup(int32_t pressX, int32_t pressY, int32_t x, int32_t y) {
  return std::abs(x - pressX) < 5 && std::abs(y - pressY) < 5;
}

// Takes and returns radians, while the step is given in degrees. With Alt and a step of 20 degrees
// (about 0.349 rad), a change of 0.2 gives 0.2 / 0.349 = 0.57, rounds to one step and returns
// 0.349; a change of 0.1 rounds to no step and returns 0. A step of zero or less turns the
// snapping off.
double TKorvaneModule_Default::MouseRotationStep(double change, bool alt, double stepDegrees) {
  double turn = change;
  if (alt) {
    const double step = stepDegrees * M_PI / 180.0;
    // Whole steps, halves to the even step.
    turn = step > 0 ? std::nearbyint(change / step) * step : change;
  }
  // Turns up to 0.01 rad, about half a degree, are reported as 0. MouseMove takes 0 as "not yet"
  // and keeps its reference angle, so slow movements add up until they pass the limit.
  return std::abs(turn) > 0.01 ? turn : 0;
}

// Looks up the position of the code in the cycle and moves one place, wrapping at the ends. From 7
// (index 0), forward gives index 1, the top view, and backward gives index 6, the back view. A
// code that is not in the cycle is treated like index 0.
std::string TKorvaneModule_Default::StepOrientation(uint8_t code, bool forward) {
  int index = 0;
  for (int i = 0; i < 7; ++i)
    if (OrientationCycle[i] == code) index = i;
  // Adding 6 modulo 7 steps back by one without ever producing a negative index.
  index = (index + (forward ? 1 : 6)) % 7;
  return OrientationNames[OrientationCycle[index]];
}

// Ctrl toggles the part and wins over Shift, which only adds it. A plain click drops the rest of
// the selection and toggles the clicked part, so clicking a part that is already selected leaves
// nothing selected.
void TKorvaneModule_Default::ClickPart(TQGM_MeshTreeMesh* part, TShiftState shift) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr || part == nullptr) return;
  if (shift & CtrlBit) {
    part->SetSelected(!part->Selected);
  } else if (shift & ShiftBit) {
    part->SetSelected(true);
  } else {
    // Must be read before the selection is cleared, because clearing also resets this part's flag
    // and the toggle would then always select.
    const bool selected = !part->Selected;
    tree->SetAllSelected(false);
    part->SetSelected(selected);
  }
  // An ID of 0 stands for no current part, so deselecting a part also takes the focus from it.
  FocusCurrentPart(part->Selected ? part->GetID() : 0);
}

// Tells whether the focused widget needs the keys for itself. Without a focused widget the answer
// is false.
bool TKorvaneModule_Default::IsTyping(QWidget* focused) const {
  if (focused == nullptr) return false;
  if (qobject_cast<QLineEdit*>(focused) != nullptr || qobject_cast<QTextEdit*>(focused) != nullptr ||
      qobject_cast<QPlainTextEdit*>(focused) != nullptr ||
      qobject_cast<QScrollBar*>(focused) != nullptr ||
      qobject_cast<QAbstractSpinBox*>(focused) != nullptr)
    return true;
  // Of the item views, just the one showing the parts tree counts; other lists and tables do not.
  return IsModelTreeView(focused);
}

bool TKorvaneModule_Default::IsModelTreeView(QWidget* focused) const {
  // The cast yields null for a null pointer as well as for other widgets, so callers need no check
  // of their own. The view is recognised by the model it shows, not by its name or class.
  auto* view = qobject_cast<QAbstractItemView*>(focused);
  return view != nullptr && ModelTreeHandler != nullptr &&
         view->model() == ModelTreeHandler->GetTree();
}

// Kind 0 selects all parts, 1 deselects all, and any other value inverts the selection part by
// part.
void TKorvaneModule_Default::ChangeSelection(int32_t kind) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = tree->GetMesh(i);
    part->SetSelected(kind == 0 ? true : kind == 1 ? false : !part->Selected);
  }
  // The tree entry and the information display are refreshed once after the loop, when all parts
  // have their final state.
  tree->RefreshTreeEntry();
  ModuleEventHandler().CallSimple("showinformation");
  NeedsRepaint = true;
  UpdateRenderState();
  ModuleEventHandler().CallSimple("dorender");
  UpdateMainMenuStates();
  // Without a current part, a selection of one part makes that part current.
  UpdatePartToolbarStates();
}

// Kinds 0 to 2 show, hide or invert all parts; 3 and 4 show or hide the selected ones; any other
// value hides the unselected ones. The selection itself stays as it is.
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
      // Isolates the selection by hiding the others. A selected part that was already hidden is
      // not made visible by this.
      default: if (!part->Selected) part->Visible = false; break;
    }
  }
  if (IQGM_KorvaneTreeMeshInterface* section = tree->GetTreeEntry()) section->RepaintTree();
  NeedsRepaint = true;
  RefreshSnapInAndFrames(false);
  if (kind >= 3) ModuleEventHandler().CallSimple("showinformation");
  ModuleEventHandler().CallSimple("dorender");
}

// Decides what the gesture will be: a tool action, a clipping drag, a move, a rotation or a
// rectangle. It records that in Moving, Rotating, ClippingDrag and RectangleShown, which MouseMove
// acts on and MouseUp ends. The local flag "handled" keeps later choices from starting once an
// earlier one has taken the press.
bool TKorvaneModule_Default::MouseDown(TRectangleSelection* selection, TMouseButton button,
                                       TShiftState shift, int32_t x, int32_t y) {
  ZoomRectangleMode = button == mbLeft && InteractionMode == 0;
  bool result = TKorvaneModule_OGL_Virtual::MouseDown(selection, button, shift, x, y);
  // The press position stays fixed for the whole gesture, for the rectangle and the click tests,
  // while the last position follows the pointer to give differences between moves.
  PressX = LastX = x;
  PressY = LastY = y;
  ModuleEventHandler().CallNotify("setactivecontrol", nullptr);
  TSnapIn_Default* snapIn = ActiveDefaultSnapIn();
  // Without an active tool the selection may be dragged; with one, the tool has to agree.
  const bool dragAccepted = snapIn == nullptr || snapIn->AcceptsMode(0);
  // A press to be ignored starts no gesture, and its release must be dropped too, or MouseUp would
  // take it for a click and change the selection.
  if (IgnoreNextClick) {
    IgnoreNextClick = false;
    SwallowNextMouseUp = true;
    return result;
  }
  TQGM_MeshTree* tree = GetActiveMeshTree();
  TOGLstate* state = GetOGLState();
  if (tree == nullptr || state == nullptr) return result;
  bool handled = false;
  // The active tool sees the press first, except in zoom mode.
  if (snapIn != nullptr && InteractionMode != 0) {
    handled = snapIn->MouseDown(state, button, x, y, shift);
    result = handled;
  }
  if (button == mbLeft && !handled) {
    // Modes 4, 5 and 6 place the cut along x, y and z. The cut jumps to the pressed point at once,
    // before any movement.
    if (InteractionMode >= 4 && InteractionMode <= 6) {
      ClippingDrag = true;
      PickClippingPoint(x, y);
      ApplyClippingPosition();
      handled = true;
    } else if ((shift & ShiftBit) != 0) {
      // Shift is kept for adding parts on release, so it starts neither a drag nor a rectangle.
      handled = true;
    } else if ((shift & CtrlBit) != 0 && !tree->HitTestOutboxCorners(x, y, *state)) {
      // Ctrl away from a box corner is left for toggling on release. On a corner the press goes on
      // to the rotation below, where Ctrl is passed along as an option of the turn.
      handled = true;
    }
    if (!handled && InteractionMode == 1 && dragAccepted) {
      // The handle is tested before the corners, so where both lie under the pointer the press
      // moves the selection. HoverCursor keeps the same order.
      if (tree->IsOverSelectionHandle(x, y, *state)) {
        Moving = true;
        // The undo step is opened before the first movement so that it covers the whole drag;
        // MouseUp closes it.
        BeginTransformUndo(true, 1);
        handled = true;
      } else if (tree->HitTestOutboxCorners(x, y, *state)) {
        Rotating = true;
        // Reference for the first turn; MouseMove measures the pointer's angle around the
        // selection against it.
        StartAngle = tree->GetScreenAngleAroundSelection(x, y, *state);
        BeginTransformUndo(true, 2);
        handled = true;
      }
    }
    // Reached when no tool, modifier or drag has taken the press. The rectangle serves both zoom
    // mode and selection mode.
    if (!handled && (InteractionMode == 0 || InteractionMode == 1)) {
      RectangleShown = true;
      CaptureSceneForOverlay();
      result = true;
    }
  }
  // A redraw asked for on the way is answered by this event.
  result = result || NeedsRepaint;
  // The return value now carries the request, so the flag is cleared to keep it from causing
  // another redraw at the next event.
  NeedsRepaint = false;
  if (result) UpdateRenderState();
  return result;
}

// Continues whatever gesture MouseDown began. The cursor and the tool's hover are looked at when
// no move or rotation is running.
bool TKorvaneModule_Default::MouseMove(TRectangleSelection* selection, TShiftState shift,
                                       int32_t x, int32_t y) {
  bool result = TKorvaneModule_OGL_Virtual::MouseMove(selection, shift, x, y);
  if (result) UpdateRenderState();
  TQGM_MeshTree* tree = GetActiveMeshTree();
  TOGLstate* state = GetOGLState();
  if (tree == nullptr || state == nullptr) return result;
  if (Moving) {
    // Moves by the difference since the previous event, so the last position has to be advanced
    // right after, or the earlier distance would be applied again.
    tree->MoveSelectionByMouse(x - LastX, y - LastY, *state);
    LastX = x;
    LastY = y;
    RefreshSnapInAndFrames(true);
    result = true;
  }
  if (Rotating) {
    const double angle = tree->GetScreenAngleAroundSelection(x, y, *state);
    const double turn = MouseRotationStep(
        angle - StartAngle, (shift & AltBit) != 0,
        ConfigHandler().GetFloatDefault("setting_general", "rotationdiscretization", 20));
    // The reference angle advances only when a turn was applied. Without Alt, three movements of
    // 0.004 rad do nothing twice, and the third applies 0.012.
    if (turn != 0) {
      tree->RotateSelectionByMouse(*state, (shift & CtrlBit) != 0, turn);
      StartAngle = angle;
      RefreshSnapInAndFrames(true);
      result = true;
    }
  }
  if (ClippingDrag) {
    // A hit on a part sets the picked point directly; on a miss it stays at its old value and is
    // shifted from there.
    if (!PickClippingPoint(x, y)) {
      // Off the parts the cut follows the pointer in the view plane.
      const TSceneScreenMapping mapping(*state);
      if (mapping.IsValid()) {
        const TVector3d to = mapping.PixelToScene(x, y);
        // Both pixels go through the same mapping and their difference is added, so the cut
        // continues from where it was instead of jumping.
        const TVector3d from = mapping.PixelToScene(LastX, LastY);
        PickedPoint.x += static_cast<float>(to.x - from.x);
        PickedPoint.y += static_cast<float>(to.y - from.y);
        PickedPoint.z += static_cast<float>(to.z - from.z);
      }
    }
    // Updated after hits as well, so that the first movement off the parts starts from the pixel
    // just before it.
    LastX = x;
    LastY = y;
    ApplyClippingPosition();
    result = true;
  }
  if (!Moving && !Rotating) {
    bool hovered = false;
    if (TSnapIn_Default* snapIn = ActiveDefaultSnapIn()) {
      if (snapIn->MouseMove(state, shift, x, y)) result = true;
      // In zoom mode the tool still receives the movement but is not asked about hovering. If it
      // claims the hover, the cursor is left alone.
      if (InteractionMode != 0) hovered = snapIn->MouseHover(state, shift, x, y);
    }
    if (!hovered && InteractionMode == 1) {
      ModuleEventHandler().CallCursor(
          "setcursor", HoverCursor(shift, tree->IsOverSelectionHandle(x, y, *state),
                                   tree->HitTestOutboxCorners(x, y, *state)));
    }
  }
  if (RectangleShown) {
    // Drawn at any size; whether it is large enough to count is decided on release.
    ShowSelectionRectangle(PressX, PressY, x, y);
    result = true;
  }
  result = result || NeedsRepaint;
  NeedsRepaint = false;
  if (result) UpdateRenderState();
  return result;
}

// Ends the gesture in a fixed order: first the drag and the rectangle, then a swallowed release,
// then the tool, and last the clipping, selection or popup action.
bool TKorvaneModule_Default::MouseUp(TRectangleSelection* selection, TMouseButton button,
                                     TShiftState shift, int32_t x, int32_t y) {
  bool result = TKorvaneModule_OGL_Virtual::MouseUp(selection, button, shift, x, y);
  // Remembered before the flags are cleared, so that the end of a move or rotation is not also
  // taken for a click on a part.
  const bool dragged = Moving || Rotating;
  if (dragged) {
    FinishTransformUndo(true);
    if (Rotating && GetActiveMeshTree() != nullptr) GetActiveMeshTree()->UpdateOutboxes(true);
    Moving = Rotating = false;
    ResetInteraction();
    result = true;
    RefreshSnapInAndFrames(false);
  }
  // Has to be worked out before RectangleShown is cleared in the next steps.
  const bool rectangle = RectangleShown && IsRectangleDrag(PressX, PressY, x, y);
  if (RectangleShown) HideSelectionRectangle();
  RectangleShown = false;
  // Tested after the cleanup above, so a running drag or rectangle ends even when the release
  // itself is dropped.
  if (SwallowNextMouseUp) {
    SwallowNextMouseUp = false;
    return result;
  }
  TQGM_MeshTree* tree = GetActiveMeshTree();
  TOGLstate* state = GetOGLState();
  if (tree != nullptr && state != nullptr) {
    bool handled = false;
    if (TSnapIn_Default* snapIn = ActiveDefaultSnapIn(); snapIn != nullptr && InteractionMode != 0) {
      handled = snapIn->MouseUp(state, button, x, y, shift);
      result = true;
    }
    if (button == mbLeft && !handled) {
      if (ClippingDrag && InteractionMode >= 4 && InteractionMode <= 6) {
        // Must come before the mode is switched back, because the axis is derived from the mode
        // and nothing is applied outside modes 4 to 6.
        ApplyClippingPosition();
        result = true;
        SetInteractionMode(PreviousInteractionMode);
      } else if (InteractionMode == 1 || InteractionMode == 7) {
        if (rectangle) {
          CurrentPart = 0;
          // The corners are sorted because a drag can run in any direction: a press at (200, 150)
          // and a release at (80, 40) give 80, 40, 200, 150.
          tree->SelectInRectangle({std::min(PressX, x), std::min(PressY, y), std::max(PressX, x),
                                   std::max(PressY, y)},
                                  *state, (shift & CtrlBit) != 0, !(shift & (ShiftBit | CtrlBit)));
          // With several parts selected, the last one in tree order becomes the current part; with
          // none it stays 0.
          for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
            if (tree->GetMesh(i)->Selected) CurrentPart = tree->GetMesh(i)->GetID();
          RefreshSnapInAndFrames(false);
          UpdatePartToolbarStates();
        } else if (!dragged) {
          TVector3f hit{0, 0, 0};
          int32_t auxiliary = 0;
          TMeshFaceRecord* face = nullptr;
          TQGM_MeshTreeMesh* part =
              tree->PickAt(x, y, hit, auxiliary, face, GetViewEngineClass(), *state);
          // Mode 7 waits for a point to centre on. A hit centres the view and returns to selection
          // mode, while a miss leaves the mode active for another try.
          if (InteractionMode == 7) {
            if (part != nullptr) {
              CenterViewOn(hit);
              SetInteractionMode(1);
            }
          } else if (part != nullptr) {
            ClickPart(part, shift);
          } else if (!(shift & (ShiftBit | CtrlBit))) {
            // A click on empty space clears the selection, but not with Shift or Ctrl held, so a
            // near miss does not lose a selection being built up.
            tree->SetAllSelected(false);
            FocusCurrentPart(0);
          }
        }
        tree->RefreshTreeEntry();
        ModuleEventHandler().CallSimple("showinformation");
        result = true;
      }
    }
    if (button == mbRight && OpensPopup(PressX, PressY, x, y)) {
      TVector3f hit{0, 0, 0};
      int32_t auxiliary = 0;
      TMeshFaceRecord* face = nullptr;
      TQGM_MeshTreeMesh* part =
          tree->PickAt(x, y, hit, auxiliary, face, GetViewEngineClass(), *state);
      // Kept for CenterViewOnPickedPoint, which runs later from the stored point. A miss stores
      // the origin.
      PopupPickPoint = part != nullptr ? hit : TVector3f{0, 0, 0};
      int32_t handlePart = 0;
      std::string popup = "global";
      // A handle goes before a part under the pointer and makes its part current without changing
      // the selection.
      if (tree->HitTestSelectionHandle(x, y, handlePart, *state)) {
        FocusCurrentPart(handlePart);
        popup = "bauteil";
      } else if (part != nullptr) {
        // Records whether the selection really changes, so that a right click on the sole selected
        // part causes no refresh. Without modifiers the other parts are deselected; with Shift or
        // Ctrl the part joins them.
        bool changed = !part->Selected;
        if (!(shift & (ShiftBit | CtrlBit)))
          for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
            TQGM_MeshTreeMesh* other = tree->GetMesh(i);
            if (other == part || !other->Selected) continue;
            other->SetSelected(false);
            changed = true;
          }
        part->SetSelected(true);
        if (changed) {
          tree->RefreshTreeEntry();
          ModuleEventHandler().CallSimple("showinformation");
          ModuleEventHandler().CallSimple("forcerender");
        }
        FocusCurrentPart(part->GetID());
        popup = "bauteil";
      } else {
        CurrentPart = 0;
      }
      // Done after the current part has been set above and before the menu is shown.
      if (popup == "bauteil") UpdatePartPopupMenu();
      if (PopupMenuTreeList != nullptr) ShowPopupMenu(popup, x, y, true);
    }
  }
  GetViewPort()->MouseUp();
  UpdateMainMenuStates();
  UpdateToolbarStates();
  ClippingDrag = false;
  result = result || NeedsRepaint;
  NeedsRepaint = false;
  if (result) UpdateRenderState();
  return result;
}

// Asks for a repaint whether or not the tool used the double click; the return value reports the
// tool's answer alone.
bool TKorvaneModule_Default::DblClick(TRectangleSelection*) {
  TSnapIn_Default* snapIn = ActiveDefaultSnapIn();
  const bool handled = snapIn != nullptr && snapIn->DblClick();
  NeedsRepaint = true;
  return handled;
}

// Releasing the highlight key switches the special highlight off. Other keys are reported as not
// handled.
bool TKorvaneModule_Default::KeyUp(uint16_t& key, TShiftState) {
  if (!TKeyboardShortCutHandler::GetInstance().IsShortcutKey(ksDefaultSpecialHighlight, key))
    return false;
  SpecialHighlight = false;
  UpdateEngineModelLists();
  UpdateRenderState();
  return true;
}

// Mirrors the rules of MouseDown so that the cursor promises just what a press would start: 6 over
// a handle, 7 over a corner, otherwise 0. Shift, or Ctrl away from a corner, starts no drag and so
// gives 0.
int16_t TKorvaneModule_Default::HoverCursor(TShiftState shift, bool overHandle, bool overCorner) {
  if ((shift & ShiftBit) != 0 || ((shift & CtrlBit) != 0 && !overCorner)) return 0;
  if (overHandle) return 6;
  return overCorner ? 7 : 0;
}

// Leaves PickedPoint untouched on a miss; MouseMove relies on that to shift the old point.
bool TKorvaneModule_Default::PickClippingPoint(int32_t x, int32_t y) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  TOGLstate* state = GetOGLState();
  if (tree == nullptr || state == nullptr) return false;
  TVector3f hit{0, 0, 0};
  int32_t auxiliary = 0;
  TMeshFaceRecord* face = nullptr;
  if (tree->PickAt(x, y, hit, auxiliary, face, GetViewEngineClass(), *state) == nullptr)
    return false;
  PickedPoint = hit;
  return true;
}

void TKorvaneModule_Default::ApplyClippingPosition() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr || InteractionMode < 4 || InteractionMode > 6) return;
  // Maps modes 4, 5 and 6 to axes 0, 1 and 2; mode 5, for example, sets the cut from the point's
  // y. The other axes keep their settings.
  const int axis = InteractionMode - 4;
  TCullingSettings settings = tree->GetCullingSettings();
  settings.Axes[axis].ShowSlices = true;
  settings.Axes[axis].Value = axis == 0 ? PickedPoint.x : axis == 1 ? PickedPoint.y : PickedPoint.z;
  tree->SetCullingOptions(settings);
  ModuleEventHandler().CallSimple("showcutoptions");
}

// Moves the eye by the same offset as the centre, which keeps viewing direction and distance. With
// the eye at (0, 0, 10), the centre at the origin and a target of (3, 2, 0), the eye goes to (3,
// 2, 10).
void TKorvaneModule_Default::CenterViewOn(const TVector3f& point) {
  TOGLstate* state = GetOGLState();
  if (state == nullptr) return;
  TVector3d eye{}, centre{}, up{};
  state->GetLookAt(eye, centre, up);
  const TVector3d target{point.x, point.y, point.z};
  const TVector3d shifted{eye.x + target.x - centre.x, eye.y + target.y - centre.y,
                          eye.z + target.z - centre.z};
  // The goal is built in a copy, so the current view is not changed here and the animation can
  // start from it.
  std::unique_ptr<TOGLstate> view = TOGLstate::CreateCopy(*state);
  view->SetLookAt(shifted, target, up);
  AnimateToState(*view, -1);
}

void TKorvaneModule_Default::CenterViewOnPickedPoint() {
  CenterViewOn(PopupPickPoint);
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_Default::GetZoomBox(int32_t kind, TOutboxRecord& box) {
  GetCurrentEngine()->GetPlatformOutbox(GetActiveMeshTree(), static_cast<uint8_t>(kind), box);
}

// Menu paths and toolbar names share one table: 0 models, 1 marked parts, 2 platform, 3
// everything. An unknown name gives -1, which ZoomToKind treats as no zoom.
int32_t TKorvaneModule_Default::ZoomKind(const std::string& name) {
  static const std::pair<const char*, int32_t> Kinds[] = {
      {"view\\zoom\\all", 3},     {"zoom_all", 3},    {"view\\zoom\\platform", 2},
      {"zoom_platform", 2},       {"view\\zoom\\models", 0}, {"zoom_models", 0},
      {"zoom_model", 0},          {"view\\zoom\\marked", 1}, {"zoom_marked", 1}};
  for (const auto& [entry, kind] : Kinds)
    if (name == entry) return kind;
  return -1;
}

void TKorvaneModule_Default::ZoomByMenu(const std::string& path) {
  // This entry does not zoom itself but enters mode 0, where the user draws the rectangle.
  if (path == "view\\zoom\\view") {
    SetInteractionMode(0);
    return;
  }
  UpdateMainMenuStates();
  UpdateToolbarStates();
  ZoomToKind(ZoomKind(path));
}

void TKorvaneModule_Default::ZoomByToolbar(const std::string& buttonName) {
  UpdateMainMenuStates();
  ZoomToKind(ZoomKind(buttonName));
}

void TKorvaneModule_Default::ZoomToKind(int32_t kind) {
  if (kind >= 0) {
    TOutboxRecord box{};
    GetZoomBox(kind, box);
    // A box without extent on all three axes gives nothing to zoom to, so everything is shown
    // instead. A flat box, such as 50 by 50 by 0, is still used.
    if (box.Minimum.x == box.Maximum.x && box.Minimum.y == box.Maximum.y &&
        box.Minimum.z == box.Maximum.z)
      GetZoomBox(3, box);
    ZoomToBox(box, 0, -1);
  }
  // Reached for an unknown kind too, which redraws without moving the view.
  NeedsRepaint = true;
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_Default::SetModeFromToolbar(const std::string& buttonName) {
  if (buttonName == "mode_zoom")
    SetInteractionMode(0);
  else if (buttonName == "mode_select")
    SetInteractionMode(1);
}

void TKorvaneModule_Default::ApplyTriangleMeshDisplay() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  const bool show = ConfigHandler().GetBoolDefault("default", "showgrid", false);
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) tree->GetMesh(i)->SetShowTriangleMesh(show);
}

// An unset key in the menu group counts as on, so its first toggle stores false; in other groups
// the first toggle stores true.
void TKorvaneModule_Default::ToggleViewSetting(const char* group, const char* key) {
  TConfigHandler& config = ConfigHandler();
  // Unset settings of the menu group count as on, as the view reads them.
  const bool fallback = std::string(group) == "general_menuentry";
  // Has to be stored before the mesh display is applied, because ApplyTriangleMeshDisplay reads
  // the setting back from the configuration.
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
  // The flag belongs to the tree. It is written to the configuration just for a stored tree, so
  // toggling it on another tree leaves the saved setting alone.
  if (MeshTreeHandler().IsStoredTree(tree))
    ConfigHandler().SetBool("setting", "showbauraum", tree->ShowPlatform, false);
  NeedsRepaint = true;
  UpdateRenderState();
  ModuleEventHandler().CallSimple("dorender");
  UpdateMainMenuStates();
}
