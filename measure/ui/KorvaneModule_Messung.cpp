/*
 * Runs the workbench on which the user measures parts: it turns mouse input into picks, label
 * drags, cut planes and view changes, and hands the picks to the current measurement's handler,
 * which adds the markings. The measurement is looked up through the host when needed, and a
 * command without one does nothing. A left press sets an interaction flag, MouseMove follows it,
 * and MouseUp completes the action and clears the flag. Changes reach the frame and the tree
 * through named events, while NeedsRender marks the picture as out of date.
 */
#include "measure/ui/KorvaneModule_Messung.h"

#include "foundation/Config.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/ModalResults.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshPlaneIntersection.h"
#include "measure/ui/KorvaneTreeHandler_Option_Messung.h"
#include "measure/ui/MeasuredPartScene.h"
#include "measure/ui/MessungHandler.h"
#include "measure/ui/MessungSettings.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "measure/ui/ModuleOption_Pruefung.h"
#include "measure/ui/UndoState_CreatePartOption.h"
#include "measure/ui/WorkbenchToolMode.h"
#include "measure/ui/form_MarkingEdit.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/TranslatedInputQuery.h"
#include "render/OpenGL.h"
#include "render/OpenGLConstants.h"
#include "render/OpenGLWrapper.h"
#include "render/QGM_GLSurfaces.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/RectangleSelection.h"
#include "view/ViewPort.h"
#include "view/ViewState.h"
#include "view/ui/ViewSnapIns.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace ogl;

namespace {

TModuleEventHandler& Events() { return ModuleEventHandler(); }
std::string Tr(const std::string& key) { return StringResources().GetString(key); }

int32_t NamedColor(const std::string& name) {
  return ConfigHandler().GetColorManager().GetColor(name);
}

// In both modes a point has to lie on a cut line, so a hit on a part's face alone does not count
// as a pick.
bool IsCutPointMode(uint8_t pointMode) { return pointMode == pmCut || pointMode == pmCutCorner; }

float Length(TVector3f v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// "%d" of the name's format replaced by the number.
std::string FormatName(std::string format, int32_t n) {
  // Only the first "%d" is replaced: "M%d" with 3 gives "M3". A format without it comes back
  // unchanged.
  const size_t at = format.find("%d");
  if (at != std::string::npos) format.replace(at, 2, std::to_string(n));
  return format;
}

}  // namespace

TKorvaneModule_Messung::TKorvaneModule_Messung(TKorvaneModule_Virtual* parent)
    : TKorvaneModule_MeasuredParts_Virtual(parent) {
  // Read once, at construction; Render goes by the member and does not ask the configuration
  // again.
  ShowAnchors = ConfigHandler().GetIntDefault("module_messung", "showanchor", 0) != 0;
}

// KeptFrame belongs to the base class, so left alone it would be destroyed only after this class's
// own members are gone.
TKorvaneModule_Messung::~TKorvaneModule_Messung() {
  // The frame's handlers reach this module: it goes first.
  KeptFrame.reset();
}

IDefaultModulePartInterface* TKorvaneModule_Messung::GetHost() const {
  // Null without a parent module, or when the parent does not offer the interface; callers have to
  // test for it.
  return dynamic_cast<IDefaultModulePartInterface*>(GetParentModule());
}

// The host's current option can be of another kind, such as an inspection plan. The cast then
// gives null, which callers treat as "no measurement".
TModuleOption_Messung* TKorvaneModule_Messung::GetCurrentOption() const {
  IDefaultModulePartInterface* host = GetHost();
  return host != nullptr ? dynamic_cast<TModuleOption_Messung*>(host->GetCurrentPartOption())
                         : nullptr;
}

void TKorvaneModule_Messung::PartOptionChanged() {
  Events().CallSimple("messung_showmessung");
  // While the module is inactive the regions are not worked out; Activate does it on entry.
  if (GetActive()) PrepareSnapping();
}

// RestoreView does nothing unless GetActive() is already true, so the module has to count as
// active before this runs. Interactions left open are dropped first, so none goes on in the
// restored view.
void TKorvaneModule_Messung::Activate() {
  Events().CallSimple("showcurrentframe");
  ResetInteraction();
  Events().CallSimple("messung_showmessung");
  RestoreView();
  CullingCache.Clear();
  PrepareSnapping();
}

void TKorvaneModule_Messung::Deactivate() {
  // SaveView needs the module to be still active and its measurement still current, so it comes
  // first.
  SaveView();
  Events().CallSimple("messung_showmessung");
  CullingCache.Clear();
  if (TModuleOption_Messung* option = GetCurrentOption()) option->GetHandler().ForgetSnapRegion();
}

// The snap search's regions of the current measurement's parts, worked out before the first
// hover rather than on it.
void TKorvaneModule_Messung::PrepareSnapping() {
  if (TModuleOption_Messung* option = GetCurrentOption())
    option->GetHandler().PrepareSnapping(option->GetMeshContainer());
}

// Abandons a drag or pick without completing it: nothing is added or moved any further.
// CutPickPoint keeps its old value, which does not matter, since it is drawn and used only while
// CutPickActive is set.
void TKorvaneModule_Messung::ResetInteraction() {
  TKorvaneModule_Bauteil_Virtual::ResetInteraction();
  LabelDragActive = false;
  PickPressActive = false;
  CutPickActive = false;
  RectangleZoom = false;
  if (TModuleOption_Messung* option = GetCurrentOption()) option->GetHandler().HoverValid = false;
  if (TViewPort* viewport = GetViewPort()) viewport->MouseUp();
}

// ---- tool modes and views -------------------------------------------------------------------

void TKorvaneModule_Messung::SetToolMode(TMessungToolMode mode) {
  SwitchToolMode(*this, mode, mode == tmZoom ? 5 : mode == tmCenterView ? -3 : 0);
}

TOutboxRecord TKorvaneModule_Messung::GetOptionOutbox() const {
  // Without a measurement this is a default-constructed box.
  TModuleOption_Messung* option = GetCurrentOption();
  return option != nullptr ? option->GetMeshContainer().GetOutbox() : TOutboxRecord{};
}

void TKorvaneModule_Messung::CenterOnPartAtViewCentre() {
  TModuleOption_Messung* option = GetCurrentOption();
  TViewPort* viewport = GetViewPort();
  if (option == nullptr || viewport == nullptr) return;
  TVector3f point;
  // When the ray through the view's centre misses the parts, the view stays where it is.
  if (option->GetMeshContainer().FindRayHitMidpoint(viewport->GetViewRay(), point))
    viewport->CenterOnPoint(point);
}

void TKorvaneModule_Messung::ZoomToParts() {
  GetViewPort()->ZoomToOutbox(GetOptionOutbox());
  NeedsRender = true;
  Events().CallSimple("dorender");
}

void TKorvaneModule_Messung::SaveView() {
  IDefaultModulePartInterface* host = GetHost();
  TModuleOption_Messung* option = GetCurrentOption();
  if (host == nullptr || option == nullptr || !GetActive()) return;
  TModuleOptionHandler* options = host->GetCurrentPartOptions();
  if (options == nullptr) return;
  // Two views are kept: the measurement's own and one shared by the part's options. A view locked
  // by LockView is not overwritten here, while the shared one is. If the user locks, turns the
  // view and leaves, the measurement keeps the locked view and the shared one takes the turned
  // view.
  if (!option->HasViewState) GetViewPort()->SaveViewState(option->GetViewState());
  GetViewPort()->SaveViewState(options->GetViewState());
}

void TKorvaneModule_Messung::RestoreView() {
  IDefaultModulePartInterface* host = GetHost();
  TModuleOption_Messung* option = GetCurrentOption();
  if (host == nullptr || option == nullptr || !GetActive()) return;
  TModuleOptionHandler* options = host->GetCurrentPartOptions();
  if (options == nullptr) return;
  // A locked view wins, provided one was really stored. Otherwise the view shared by the part's
  // options is used, so that changing between unlocked measurements keeps the view. If that was
  // never stored either, the view starts from a fixed orientation with the whole measurement in
  // sight.
  if (option->HasViewState && !option->GetViewState().NeverStored) {
    GetViewPort()->LoadViewState(option->GetViewState());
  } else if (options->GetViewState().NeverStored) {
    GetViewPort()->SetOrientation(7);
    GetViewPort()->ZoomToOutbox(GetOptionOutbox());
  } else {
    GetViewPort()->LoadViewState(options->GetViewState());
  }
}

void TKorvaneModule_Messung::LockView() {
  TModuleOption_Messung* option = GetCurrentOption();
  if (option == nullptr || !GetActive()) return;
  // From here on SaveView leaves the stored view alone and RestoreView prefers it to the shared
  // one.
  option->HasViewState = true;
  GetViewPort()->SaveViewState(option->GetViewState());
}

void TKorvaneModule_Messung::UnlockView() {
  TModuleOption_Messung* option = GetCurrentOption();
  if (option == nullptr || !GetActive()) return;
  // The stored view stays in the measurement but no longer counts; the next SaveView overwrites
  // it.
  option->HasViewState = false;
}

// ---- rendering -------------------------------------------------------------------------------

void TKorvaneModule_Messung::DrawCutPickPlane() {
  // Needs a current measurement and one of the three cut tool modes, because neither is tested
  // here; Render checks both before it calls.
  TModuleOption_Messung* option = GetCurrentOption();
  const TOutboxRecord box = option->GetMeshContainer().GetOutbox();
  glPointSize(1.0f);
  glLineWidth(1.0f);
  glEnable(GL_BLEND);
  glDisable(GL_LIGHTING);
  // The plane has to be visible from either side, so back faces must not be dropped.
  glDisable(GL_CULL_FACE);
  // Gives 0, 1 or 2 for X, Y or Z, which relies on the three cut modes following one another in
  // the enumeration.
  const int axis = ToolMode - tmCutX;
  // One unit of margin on each side, so that the plane's edge stands out around the parts.
  const float minimum[3] = {box.Minimum.x - 1, box.Minimum.y - 1, box.Minimum.z - 1};
  const float maximum[3] = {box.Maximum.x + 1, box.Maximum.y + 1, box.Maximum.z + 1};
  const float value[3] = {CutPickPoint.x, CutPickPoint.y, CutPickPoint.z};
  // The two axes that span the plane: 1 and 2 for X, 0 and 2 for Y, 0 and 1 for Z.
  const int a = axis == 0 ? 1 : 0;
  const int b = axis == 2 ? 1 : 2;
  // The corners go round the rectangle in order, so the same list serves the filled quad and its
  // outline.
  const float corners[4][2] = {{maximum[a], maximum[b]},
                               {maximum[a], minimum[b]},
                               {minimum[a], minimum[b]},
                               {minimum[a], maximum[b]}};
  // Puts a corner back into x, y, z order. For a cut across Y at 3 and a box reaching to x = 10
  // and z = 4, the first corner becomes (11, 3, 5).
  auto vertex = [&](const float* c) {
    float p[3];
    p[axis] = value[axis];
    p[a] = c[0];
    p[b] = c[1];
    glVertex3f(p[0], p[1], p[2]);
  };
  static const char* const colors[3] = {"slices_x", "slices_y", "slices_z"};
  GLSetColor(NamedColor(colors[axis]), 0.3f);
  glBegin(GL_QUADS);
  for (const auto& c : corners) vertex(c);
  glEnd();
  glBegin(GL_LINE_LOOP);
  for (const auto& c : corners) vertex(c);
  glEnd();
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
}

void TKorvaneModule_Messung::Render() {
  TViewPort* viewport = GetViewPort();
  BeginMeasuredPartScene(*viewport, *BackgroundSnapIn);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_POLYGON_SMOOTH);
  glEnable(GL_LIGHTING);
  if (TModuleOption_Messung* option = GetCurrentOption()) {
    TMessungHandler& handler = option->GetHandler();
    TMeshMarkingHandler& markings = option->GetMarkings();
    // The length in the world that ten screen pixels cover at the present zoom; both marking
    // passes get it.
    const float pixelSize10 = Length(viewport->ScreenOffsetToWorld(10, 0));
    glEnable(GL_BLEND);
    // Parts opened by a cut show their inner side, which would vanish with back faces dropped.
    glDisable(GL_CULL_FACE);
    const TCullingSettings settings = handler.CutSettings;
    // Marks are cleared, the drawing marks the entries it uses, and the rest is thrown out
    // afterwards. This keeps the cache from growing with cuts that are no longer shown; the three
    // steps have to stay in this order.
    CullingCache.ClearMarks();
    DrawMeasuredParts(option->GetMeshContainer(), settings, CullingCache);
    CullingCache.RemoveUnmarked();
    glEnable(GL_CULL_FACE);
    glLineWidth(2.0f);
    glDisable(GL_LIGHTING);
    GLSetColor(0xFF9000, 1);
    // The matrices have to be current before either of the two marking passes below.
    markings.UpdateMeshMatrices(option->GetMeshContainer());
    markings.Draw(true, pixelSize10);
    // Drawn while the parts' depth is still in the buffer, so that the parts and the plane hide
    // each other properly.
    if (CutPickActive && ToolMode >= tmCutX && ToolMode <= tmCutZ) DrawCutPickPlane();
    // The first marking pass could be covered by the parts; after this clear the second one, and
    // the cut lines, lie over them.
    glClear(GL_DEPTH_BUFFER_BIT);
    markings.Draw(false, pixelSize10);
    if (const TIntersections* cuts = handler.GetCutLines())
      cuts->Draw(ConfigHandler().GetIntDefault("module_messung", "punkteaufschnitteanzeigen", 0) != 0,
                 NamedColor("slices_x"), NamedColor("slices_y"), NamedColor("slices_z"));
    glLineWidth(2.0f);
    glPointSize(6.0f);
    if (CutPickActive) {
      GLSetColor(0, 1);
      glBegin(GL_POINTS);
      glVertex3f(CutPickPoint.x, CutPickPoint.y, CutPickPoint.z);
      glEnd();
    }
    GLSetColor(0xFFFF, 1);
    if (ShowAnchors) markings.DrawAnchorPoints();
    glPointSize(1.0f);
    glColor4f(0, 1, 0, 1);
    glDisable(GL_LIGHTING);
    // Cleared again, so that the hover is not hidden by markings, cut lines or anchors.
    glClear(GL_DEPTH_BUFFER_BIT);
    handler.DrawHover(*viewport);
    glColor4f(0, 1, 0, 1);
    // Leaves the 2D projection in place, which the label drawing after it needs; the labels cannot
    // move above this call.
    DrawCoordSystemOverlay(*viewport);
    markings.SetHighlighted(CurrentMarkingId);
    markings.DrawLabels(*viewport, false);
    handler.DrawPreviewLabel(*viewport);
  }
  EndMeasuredPartScene();
}

// ---- mouse and keys --------------------------------------------------------------------------

bool TKorvaneModule_Messung::PickPart(int32_t x, int32_t y, TModuleOptionMeshContainerEntry*& entry,
                                      TMeshFaceRecord*& face, TVector3f& hit, bool& cutHit) {
  // Gives the part, face and point under the mouse. In select mode with a cut point mode, a cut
  // line near the ray may replace the point, and cutHit tells so. The return value speaks only of
  // the part, so callers that need a cut point have to test cutHit too. Measurement and viewport
  // must exist.
  TModuleOption_Messung* option = GetCurrentOption();
  const TMRay ray = GetViewPort()->GetPickRay(x, y);
  TMeshNodeRecord* node = nullptr;
  face = nullptr;
  entry = option->GetMeshContainer().FindRayFace(ray, face, hit, node);
  cutHit = false;
  TMessungHandler& handler = option->GetHandler();
  if (ToolMode == tmSelect && IsCutPointMode(handler.PointMode) && handler.GetCutLines() != nullptr)
    cutHit = handler.GetCutLines()->PickWithRay(ray, hit);
  return entry != nullptr && face != nullptr;
}

// A left press can go to the coordinate system, a cut plane, a label, an anchor or a part. Once
// handled is set, the anchor pick, the part pick and the viewport's own drag leave the press
// alone. A right press only selects a label, for the menu that MouseUp opens.
bool TKorvaneModule_Messung::MouseDown(TRectangleSelection* selection, TMouseButton button,
                                       TShiftState, int32_t x, int32_t y) {
  TModuleOption_Messung* option = GetCurrentOption();
  if (option == nullptr) return false;
  Events().CallNotify("setactivecontrol", nullptr);
  // MouseDownPos keeps the press point until the release, where it tells a click from a drag;
  // LastMouse moves along with the mouse.
  MouseDownPos[0] = x;
  MouseDownPos[1] = y;
  LastMouse[0] = x;
  LastMouse[1] = y;
  // Cleared before the early return below, so that the release and the double click never act on a
  // marking from an earlier press.
  MarkingAtMouseDown = 0;
  // Set by DblClick: the one press that follows is swallowed and must not start a drag or a pick.
  if (SkipNextMouseDown) {
    SkipNextMouseDown = false;
    return false;
  }
  TViewPort* viewport = GetViewPort();
  if (viewport == nullptr) return false;
  // Labels and anchors are tested relative to the viewport's corner, pick rays with the unshifted
  // x and y. With the viewport's left edge at 200, x = 250 gives px = 50.
  const int32_t px = x - viewport->GetLeft();
  const int32_t py = y - viewport->GetTop();
  bool handled = false;
  bool result = false;
  TMessungHandler& handler = option->GetHandler();
  TMeshMarkingHandler& markings = option->GetMarkings();
  if (button == mbLeft) {
    if (PressRectangleOrCoordSystem(selection, x, y, ToolMode == tmZoom)) handled = true;
    if (!handled && ToolMode >= tmCutX && ToolMode <= tmCutZ) {
      const TMRay ray = viewport->GetPickRay(x, y);
      TMeshFaceRecord* face = nullptr;
      TMeshNodeRecord* node = nullptr;
      // Beside the parts the plane starts at the ray's own starting point, so CutPickPoint is
      // defined in either case.
      if (option->GetMeshContainer().FindRayFace(ray, face, CutPickPoint, node) == nullptr)
        CutPickPoint = ray.GetPoint(0);
      CutPickActive = true;
      handled = true;
    }
    int32_t id = 0;
    if (markings.SelectLabelAt(viewport, px, py, false, id)) {
      MarkingAtMouseDown = id;
      SelectMarking(id);
      handled = true;
      LabelDragActive = true;
    } else {
      // A press beside all labels takes the selection away.
      SelectMarking(0);
    }
    result = true;
    // Existing anchors can be picked only while the handler waits for a point. They come before
    // the part, since an anchor usually lies on a face that would otherwise be picked.
    if (!handled && ToolMode == tmSelect && handler.NextPick == TMeasurePickKind::pkPoint) {
      TVector3f position;
      int32_t markingId = 0;
      const uint8_t code = markings.PickAnchor(*viewport, px, py, position, markingId);
      if (code != 0) {
        handled = true;
        handler.AddAnchorStep(markingId, code, position, markings);
      }
    }
    TModuleOptionMeshContainerEntry* entry = nullptr;
    TMeshFaceRecord* face = nullptr;
    TVector3f hit{0, 0, 0};
    bool cutHit = false;
    const bool partHit = PickPart(x, y, entry, face, hit, cutHit);
    // In a cut point mode only a hit on a cut line starts a pick. handled stays false here, so the
    // viewport gets this press as well.
    if (!handled && partHit && ToolMode == tmSelect && (cutHit || !IsCutPointMode(handler.PointMode))) {
      PickPressActive = true;
      handler.UpdateHover(*entry, face, hit);
    }
  } else if (button == mbRight) {
    int32_t id = 0;
    if (markings.SelectLabelAt(viewport, px, py, false, id)) {
      MarkingAtMouseDown = id;
      SelectMarking(id);
      result = true;
    }
  }
  if (!handled) viewport->MouseDown(x, y, static_cast<uint8_t>(button));
  NeedsRender = result || viewport->FetchChanged();
  SkipNextMouseDown = false;
  return result;
}

// Follows whichever interaction the press has started. The rectangle of the zoom tool comes last
// and moves only when neither the view nor a drag or pick has changed.
bool TKorvaneModule_Messung::MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x,
                                       int32_t y) {
  TModuleOption_Messung* option = GetCurrentOption();
  TViewPort* viewport = GetViewPort();
  if (option == nullptr || viewport == nullptr) return false;
  TMessungHandler& handler = option->GetHandler();
  TMeshMarkingHandler& markings = option->GetMarkings();
  bool result = false;
  if (LabelDragActive) {
    // The texts move by the step since the last event, so LastMouse has to be brought forward each
    // time; otherwise the steps would add up.
    markings.MoveSelectedTexts(*viewport, static_cast<float>(x - LastMouse[0]),
                               static_cast<float>(y - LastMouse[1]));
    result = true;
    LastMouse[0] = x;
    LastMouse[1] = y;
  }
  viewport->MouseMove(x, y, false, (shift & ssShift) != 0, (shift & ssCtrl) != 0);
  // FetchChanged stands first so that it is called even when a label drag has already set the
  // result.
  result = viewport->FetchChanged() || result;
  if (CutPickActive) {
    const TMRay ray = viewport->GetPickRay(x, y);
    TMeshFaceRecord* face = nullptr;
    TMeshNodeRecord* node = nullptr;
    TVector3f hit{0, 0, 0};
    TModuleOptionMeshContainerEntry* entry = option->GetMeshContainer().FindRayFace(ray, face, hit, node);
    // Off the parts there is no hit to follow, so the point moves by the mouse's step converted to
    // world units and the plane keeps following the mouse.
    if (entry == nullptr) {
      const TVector3f d = viewport->ScreenOffsetToWorld(static_cast<float>(x - LastMouse[0]),
                                                        static_cast<float>(y - LastMouse[1]));
      CutPickPoint = {CutPickPoint.x + d.x, CutPickPoint.y + d.y, CutPickPoint.z + d.z};
    } else {
      CutPickPoint = hit;
      if (IsCutPointMode(handler.PointMode) && handler.GetCutLines() != nullptr)
        handler.GetCutLines()->PickWithRay(ray, CutPickPoint);
      if (handler.PointMode != pmFree && face != nullptr) {
        // The engine snaps as the point mode says; the hover shows where.
        handler.UpdateHover(*entry, face, CutPickPoint);
        if (handler.HoverValid) CutPickPoint = handler.HoverPoint;
        // The hover was borrowed only to find the snapped point; left valid, it would stay behind
        // as a pick preview.
        handler.HoverValid = false;
      }
    }
    result = true;
    LastMouse[0] = x;
    LastMouse[1] = y;
  }
  if (PickPressActive) {
    TModuleOptionMeshContainerEntry* entry = nullptr;
    TMeshFaceRecord* face = nullptr;
    TVector3f hit{0, 0, 0};
    bool cutHit = false;
    if (PickPart(x, y, entry, face, hit, cutHit) && (cutHit || !IsCutPointMode(handler.PointMode)))
      handler.UpdateHover(*entry, face, hit);
    else
      handler.HoverValid = false;
    result = true;
  }
  // Left alone during a pick or a label drag, so the cursor does not flicker as the mouse crosses
  // other labels.
  if (!PickPressActive && !LabelDragActive && ToolMode == tmSelect)
    Events().CallCursor("setcursor", markings.HitTestLabels(viewport, x - viewport->GetLeft(),
                                                            y - viewport->GetTop(), false)
                                         ? 6
                                         : 0);
  if (result) {
    // Once the view or a drag has moved, the rectangle no longer fits what is on the screen, so it
    // is given up.
    RectangleZoom = false;
    NeedsRender = true;
  } else if (RectangleZoom) {
    DragRectangle(selection, x, y);
  }
  return result;
}

// Completes what the press began, at the point of the release. The interaction flags stay set
// while the branches run and are cleared by the guard on leaving, after the events at the end have
// been sent.
bool TKorvaneModule_Messung::MouseUp(TRectangleSelection* selection, TMouseButton button,
                                     TShiftState, int32_t x, int32_t y) {
  TModuleOption_Messung* option = GetCurrentOption();
  if (option == nullptr) return false;
  bool handled = false;
  // Remembered because the flag is cleared two steps further on, while the zoom branch still has
  // to know.
  const bool wasZooming = RectangleZoom;
  if (selection != nullptr) selection->Hide();
  RectangleZoom = false;
  TViewPort* viewport = GetViewPort();
  TMessungHandler& handler = option->GetHandler();
  TMeshMarkingHandler& markings = option->GetMarkings();
  // Whatever a pick raises, the interaction ends here: no drag or pick stays open behind the
  // error the user sees.
  struct TEndInteraction {
    TKorvaneModule_Messung& Module;
    // Refers to the measurement found at the start, which therefore has to outlive the rest of
    // MouseUp.
    TMessungHandler& Handler;
    ~TEndInteraction() {
      Module.LabelDragActive = false;
      Module.PickPressActive = false;
      Module.CutPickActive = false;
      Handler.HoverValid = false;
      if (TViewPort* port = Module.GetViewPort()) port->MouseUp();
    }
  } end{*this, handler};
  if (viewport != nullptr && button == mbLeft) {
    if (LabelDragActive) {
      markings.ClearSelection();
      handled = true;
    }
    if (CutPickActive && ToolMode >= tmCutX && ToolMode <= tmCutZ) {
      // Starts from the present cuts, so only the picked axis moves. With the Y cut and the point
      // (4, 7, 2), Axes[1].Value becomes 7; the other axes, and which halves are shown, stay as
      // they were.
      TCullingSettings settings = handler.CutSettings;
      const int axis = ToolMode - tmCutX;
      const float values[3] = {CutPickPoint.x, CutPickPoint.y, CutPickPoint.z};
      settings.Axes[axis].ShowSlices = true;
      settings.Axes[axis].Value = values[axis];
      handler.SetCutPlanes(settings, option->GetMeshContainer());
      // The cached cuts belong to the old plane position.
      CullingCache.Clear();
      Events().CallSimple("messung_showmessung");
      handled = true;
      // One pick sets one plane, then the earlier mode returns. It is assigned directly, and the
      // tool bar catches up at the end because handled is set.
      ToolMode = PreviousToolMode;
    }
    if (PickPressActive && ToolMode == tmSelect) {
      TModuleOptionMeshContainerEntry* entry = nullptr;
      TMeshFaceRecord* face = nullptr;
      TVector3f hit{0, 0, 0};
      bool cutHit = false;
      // Picked afresh, so the point of the release counts and not that of the press; the user can
      // slide to the right place first.
      if (PickPart(x, y, entry, face, hit, cutHit) && (cutHit || !IsCutPointMode(handler.PointMode))) {
        if (handler.MeasureMode == mmAnnotation) {
          std::string text;
          Events().CallGetText("messung_getmarkingmemotext", text);
          // The memo's text, one line per line of the memo.
          std::vector<std::string> lines;
          // "a\nb" gives "a" and "b", and an empty line in the middle is kept. A line break at the
          // very end adds no further line, and an empty text gives none.
          for (size_t start = 0; start < text.size();) {
            const size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
          }
          handler.AddAnnotation(*entry, face, hit, markings, &lines);
        } else {
          handler.AddPick(*entry, face, hit, markings);
        }
      } else {
        // Released beside a valid target: the pick is dropped and its preview value with it, but
        // the release still counts as handled.
        handler.HidePreviewValue();
      }
      handled = true;
    }
    if (ToolMode == tmZoom && wasZooming) {
      ZoomToRectangle(*viewport);
      handled = true;
      // The tool serves for one rectangle, then the mode before it comes back.
      SetToolMode(PreviousToolMode);
    }
    if (ToolMode == tmCenterView && !wasZooming) {
      TModuleOptionMeshContainerEntry* entry = nullptr;
      TMeshFaceRecord* face = nullptr;
      TVector3f hit{0, 0, 0};
      bool cutHit = false;
      // A click beside the parts leaves the mode on, so the user can try again; a hit ends it in
      // select mode, whatever mode came before.
      if (PickPart(x, y, entry, face, hit, cutHit)) {
        viewport->CenterOnPoint(hit);
        SetToolMode(tmSelect);
      }
    }
    // Runs on each left release that has a viewport; CoordSystemClicked is 0 unless the press was
    // on the coordinate system.
    ReleaseCoordSystem(*viewport);
  }
  // Tells a right click from a right drag. A press at (100, 100) released at (104, 97) opens a
  // menu; released at (105, 100) it does not.
  if (viewport != nullptr && button == mbRight && std::abs(MouseDownPos[0] - x) < 5 &&
      std::abs(MouseDownPos[1] - y) < 5) {
    if (MarkingAtMouseDown != 0) {
      ShowPopupMenu("marking", x, y, true);
    } else {
      TMeshFaceRecord* face = nullptr;
      TMeshNodeRecord* node = nullptr;
      // The hit is kept in PopupPoint, from which the menu's centring entry works after the mouse
      // has moved on.
      if (option->GetMeshContainer().FindRayFace(viewport->GetPickRay(x, y), face, PopupPoint, node) !=
          nullptr)
        ShowPopupMenu("part", x, y, true);
    }
  }
  Events().CallIntValue("messung_updateinfotext", CurrentMarkingId);
  Events().CallIntValue("messung_setcurrentmarking", CurrentMarkingId);
  if (handled) {
    NeedsRender = true;
    UpdateToolbarStates();
  }
  return handled;
}

// Acts on the marking that the last press found. That press also began a label drag, which has to
// end here or the label would stick to the mouse after editing.
bool TKorvaneModule_Messung::DblClick(TRectangleSelection*) {
  if (MarkingAtMouseDown != 0) {
    SelectMarking(MarkingAtMouseDown);
    Events().CallIntValue("messung_editmarking", MarkingAtMouseDown);
    LabelDragActive = false;
    SkipNextMouseDown = true;
    NeedsRender = true;
  }
  return false;
}

bool TKorvaneModule_Messung::KeyDown(uint16_t& key, TShiftState shift) {
  const bool result = TKorvaneModule_Bauteil_Virtual::KeyDown(key, shift);
  // A text field with the focus keeps undo and delete for its own text.
  if (EditControlHasFocus()) return result;
  const TKeyboardShortCutHandler& shortcuts = TKeyboardShortCutHandler::GetInstance();
  const uint32_t flags = GetShortcutModifierFlags(shift);
  // The undo key reaches this workbench's history, not the parts workspace's behind it; the
  // redo key finds nothing to redo here.
  if (key != 0 && shortcuts.IsShortcutPressed(ksUndo, key, flags)) {
    // A key set to 0 counts as used up. It is cleared even when there is nothing to undo, so that
    // the key does not go on to another history.
    key = 0;
    return UndoStep() || result;
  }
  // Deletes the current marking, or the whole measurement when no marking is current;
  // DeleteMeasurement asks first if markings exist.
  if (shortcuts.IsShortcutPressed(ksDeleteMeasuring, key, flags)) {
    if (CurrentMarkingId != 0)
      DeleteMarking(CurrentMarkingId);
    else
      DeleteMeasurement();
    key = 0;
  }
  return result;
}

void TKorvaneModule_Messung::GetStatusTexts(std::string& text1, std::string& text2) {
  TModuleOption_Messung* option = GetCurrentOption();
  if (option != nullptr && ToolMode == tmSelect) {
    // In select mode the hint depends on which pick comes next, and the handler knows that.
    option->GetHandler().GetStatusTexts(text1, text2);
  } else if (ToolMode == tmCenterView) {
    text1 = Tr("STATUS_DEFAULT_CENTERVIEWONPOINT");
    text2 = Tr("STATUS_DEFAULT_CENTERVIEWONPOINT_DESCRIPTION");
  } else {
    TKorvaneModule_Bauteil_Virtual::GetStatusTexts(text1, text2);
  }
}

// ---- menus and tool bars ---------------------------------------------------------------------

void TKorvaneModule_Messung::AddIcons() {
  TKorvaneModule_Bauteil_Virtual::AddIcons();
  if (IconList == nullptr) return;
  // The buttons and menu entries below refer to these icons by name.
  for (const char* name : {"zoom_model", "mode_zoom", "mode_select", "tool_centerscreen", "mess_remove",
                           "mess_rename", "mess_edit_point", "mess_remove_point"})
    IconList->AddResourceIcon(name);
}

void TKorvaneModule_Messung::BuildToolbar() {
  TKorvaneModule_Bauteil_Virtual::BuildToolbar();
  if (ToolbarHandler == nullptr) return;
  TModuleToolbarHandlerBar* bar = ToolbarHandler->GetOrAddBar("tools", "TOOLBARHINT_TOOLS", GetModuleId(), 2);
  bar->AddButton("zoom_model", "zoom_model", [this](TObject*) { ZoomToParts(); },
                 "TOOLBARHINT_MESSUNG_ZOOM_PART");
  // The names of the two check buttons are used again in UpdateToolbarStates, which checks the one
  // that matches ToolMode.
  bar->AddCheckButton("mode_zoom", "mode_zoom", [this](TObject*) { SetToolMode(tmZoom); }, true,
                      "TOOLBARHINT_MESSUNG_MODE_ZOOM", false);
  bar->AddSpacer();
  bar->AddCheckButton("mode_select", "mode_select", [this](TObject*) { SetToolMode(tmSelect); }, true,
                      "TOOLBARHINT_MESSUNG_MODE_SELECT", false);
}

void TKorvaneModule_Messung::ToolbarButtonClick(const std::string& barName,
                                                const std::string& buttonName) {
  TKorvaneModule_Bauteil_Virtual::ToolbarButtonClick(barName, buttonName);
  // After the base class has dealt with the click, so that the buttons show the mode that came out
  // of it.
  UpdateToolbarStates();
}

void TKorvaneModule_Messung::UpdateToolbarStates() {
  if (GetParentModule() != nullptr) GetParentModule()->UpdateToolbarStates();
  if (ToolbarHandler == nullptr) return;
  CheckOrientationButtons(*ToolbarHandler, GetViewPort()->GetOrientationCode());
  // In the cut and centring modes neither button is checked.
  ToolbarHandler->SetButtonChecked("mode_zoom", ToolMode == tmZoom);
  ToolbarHandler->SetButtonChecked("mode_select", ToolMode == tmSelect);
}

void TKorvaneModule_Messung::BuildMainMenu() {
  TKorvaneModule_Bauteil_Virtual::BuildMainMenu();
  if (MainMenuTree == nullptr) return;
  AddMainMenuEntry("view\\zoom\\view", "MENU_MESSUNG_MODE_ZOOM", [this](TObject*) { SetToolMode(tmZoom); },
                   "mode_zoom", 0, 1000000);
  // Takes its place from the index of "view\\zoom\\view", so that entry has to be added first.
  AddMainMenuEntry("view\\zoom\\model", "MENU_MESSUNG_ZOOM_PART",
                   [this](TObject*) {
                     ZoomToParts();
                     UpdateToolbarStates();
                     UpdateMainMenuStates();
                   },
                   "zoom_model", 0, GetMainMenuIndex("view\\zoom\\view", false));
  AddMainMenuEntry("view\\centerviewonpoint", "MENU_DEFAULT_CENTERVIEWPOINT",
                   [this](TObject*) { SetToolMode(tmCenterView); }, "tool_centerscreen", 0, 1000000);
}

void TKorvaneModule_Messung::BuildPopupMenus() {
  TKorvaneModule_Bauteil_Virtual::BuildPopupMenus();
  // "marking" and "part" are the names under which MouseUp opens the menus. CurrentMarkingId is
  // read when the entry is chosen, not when the menu is built.
  AddPopupMenuEntry("marking", "edit", "MEASURING_EDITPOINT",
                    [this](TObject*) { EditMarking(CurrentMarkingId); }, "mess_edit_point", 0, 1000000);
  AddPopupMenuEntry("marking", "delete", "MEASURING_DELETEPOINT",
                    [this](TObject*) { DeleteMarking(CurrentMarkingId); }, "mess_remove_point", 0,
                    1000000);
  // The three cut entries only switch the tool; the next left press and release place the plane.
  AddPopupMenuEntry("part", "setcutx", "MEASURING_SETCUT_X", [this](TObject*) { SetToolMode(tmCutX); },
                    "", 0, 1000000);
  AddPopupMenuEntry("part", "setcuty", "MEASURING_SETCUT_Y", [this](TObject*) { SetToolMode(tmCutY); },
                    "", 0, 1000000);
  AddPopupMenuEntry("part", "setcutz", "MEASURING_SETCUT_Z", [this](TObject*) { SetToolMode(tmCutZ); },
                    "", 0, 1000000);
  AddPopupMenuEntry("part", "centerviewhere", "POPUP_DEFAULT_CENTERVIEWHERE",
                    [this](TObject*) {
                      GetViewPort()->CenterOnPoint(PopupPoint);
                      Events().CallSimple("dorender");
                    },
                    "tool_centerscreen", 0, 1000000);
}

// ---- the measurement's commands --------------------------------------------------------------

void TKorvaneModule_Messung::CreateMeasurement() {
  // Builds a measurement on the host's current part, gives it a free name, takes over the cuts
  // shown in the parts view, records an undo state and selects the new row in the tree.
  IDefaultModulePartInterface* host = GetHost();
  if (host == nullptr) return;
  TModuleOptionHandler* options = host->GetCurrentPartOptions();
  if (options == nullptr) return;
  TModuleOptionMeshContainer container;
  host->AddCurrentPartToContainer(container);
  auto* option = dynamic_cast<TModuleOption_Messung*>(
      options->GetOrAddOption(TModuleOption_Messung::Class(), &container));
  if (option == nullptr) return;
  const std::string base = Tr("MEASURING_DEFAULTNAME");
  // Takes the lowest free number: with 1 and 3 in use, the new measurement gets 2. Only other
  // measurements of the same part count, so a plan may bear the same name.
  for (int32_t n = 1;; ++n) {
    const std::string candidate = FormatName(base, n);
    bool taken = false;
    for (int32_t i = 0; i < options->GetOptionCount() && !taken; ++i) {
      auto* other = dynamic_cast<TModuleOption_Messung*>(options->GetOption(i));
      taken = other != nullptr && other != option && other->Name == candidate;
    }
    if (!taken) {
      option->Name = candidate;
      break;
    }
  }
  TQGM_MeshTree* tree = host->GetActiveMeshTree();
  if (tree != nullptr) {
    // A copy, so the corrections below do not touch the cuts of the parts view.
    TCullingSettings settings = tree->GetCullingSettings();
    const std::array<bool, 3> axes = GetCullingAxes(settings);
    if (axes[0] || axes[1] || axes[2]) {
      const TOutboxRecord box = option->GetMeshContainer().GetOutbox();
      const float minimum[3] = {box.Minimum.x, box.Minimum.y, box.Minimum.z};
      const float maximum[3] = {box.Maximum.x, box.Maximum.y, box.Maximum.z};
      for (int axis = 0; axis < 3; ++axis) {
        TCullingAxis& a = settings.Axes[axis];
        // The parts view may cut at a place this part does not reach, where a hidden half could
        // swallow all of it. For a part from x = 0 to 50, a cut at 80 that hides a half is
        // switched off; one at 20 or exactly 50 stays.
        const bool hides = !a.UpperHalf || !a.LowerHalf;
        if (hides && (a.Value < minimum[axis] || a.Value > maximum[axis])) {
          a.UpperHalf = true;
          a.LowerHalf = true;
          a.ShowSlices = false;
        }
      }
      option->GetHandler().SetCutPlanes(settings, option->GetMeshContainer());
    }
    (new TQMS_UndoManagerState_Messung_CreateOption(*GetUndoManager(), tree->AssociatedUUID, *option))
        ->Push();
    // The undo state exists only when there is a mesh tree, whose UUID it carries; the menu is
    // told once the state has been pushed.
    Events().CallSimple("korvane_updateundomenu");
  }
  // The refresh has to come before the search, which would not find a row for the new measurement
  // otherwise.
  host->RefreshMeshTreeEntry();
  if (TKorvaneTreeEntry* row = host->FindCurrentPartTreeChild(static_cast<uintptr_t>(option->GetId())))
    row->SelectNode();
}

// False when there was nothing to take back; the view is then not drawn again.
bool TKorvaneModule_Messung::UndoStep() {
  // A measurement the user keeps steps the history forward again.
  if (!UndoNewestCreatedOption(*GetUndoManager())) return false;
  NeedsRender = true;
  Events().CallSimple("dorender");
  return true;
}

// A measurement is in use once a plan among the same part's options holds results for its UUID.
// Test points without results do not count; DeleteMeasurement removes those.
bool TKorvaneModule_Messung::IsMeasurementInUse() const {
  TModuleOption_Messung* option = GetCurrentOption();
  if (option == nullptr || option->GetOwner() == nullptr) return false;
  TModuleOptionHandler& options = *option->GetOwner();
  for (int32_t i = 0; i < options.GetOptionCount(); ++i)
    if (auto* plan = dynamic_cast<TModuleOption_Pruefung*>(options.GetOption(i)))
      if (plan->HasResultsForMessung(option->UUID)) return true;
  return false;
}

// Refused while a plan holds results for the measurement. One with markings needs the user's
// consent, an empty one goes without a question.
void TKorvaneModule_Messung::DeleteMeasurement() {
  TModuleOption_Messung* option = GetCurrentOption();
  IDefaultModulePartInterface* host = GetHost();
  if (option == nullptr || host == nullptr) return;
  if (IsMeasurementInUse()) {
    ShowMessageDialog(Tr("MEASUREMENT_INUSE_ERROR"), mtError, mbOK);
    return;
  }
  if (option->GetMarkings().GetCount() > 0 &&
      ShowMessageDialog(Tr("MEASUREMENT_DELETEALL_QUESTION"), mtConfirmation, mbYes | mbNo) != mrYes)
    return;
  TModuleOptionHandler* options = host->GetCurrentPartOptions();
  if (options == nullptr) return;
  Events().CallSimple("messung_showmessung");
  // Copied, so the plans can be cleared by it without reaching into the measurement that is about
  // to go.
  const TUUID uuid = option->UUID;
  // The plans' test points go before the measurement, so that no plan is left pointing to one that
  // is gone.
  for (int32_t i = 0; i < options->GetOptionCount(); ++i)
    if (auto* plan = dynamic_cast<TModuleOption_Pruefung*>(options->GetOption(i)))
      plan->RemovePruefpunkteOfMessung(uuid);
  // option must not be used after this call.
  host->RemoveCurrentPartOption();
  host->RefreshMeshTreeEntry();
  host->FocusCurrentPartTreeEntry();
}

void TKorvaneModule_Messung::RenameMeasurement() {
  TModuleOption_Messung* option = GetCurrentOption();
  if (option == nullptr) return;
  std::string name;
  if (!TranslatedInputQueryDefault(Tr("MEASURING_RENAMEMEASUREMENT"),
                                   Tr("MEASURING_RENAMEMEASUREMENT_NEWNAME"), option->Name, name))
    return;
  if (name != option->Name) option->Name = name;
}

void TKorvaneModule_Messung::SetCurrentOption(int32_t id) {
  const bool changed = id != CurrentOptionId;
  if (changed) CullingCache.Clear();
  CurrentOptionId = id;
  // Has to run before the host changes over, since SaveView stores into whatever measurement the
  // host calls current; RestoreView runs afterwards for the same reason. Choosing the same
  // measurement again leaves the view as it is.
  SaveView();
  if (IDefaultModulePartInterface* host = GetHost()) host->SetCurrentPartOption(id);
  if (changed) RestoreView();
}

// With 0 nothing is current any more and the tree keeps its selection. The two events are sent in
// every case, also when the marking was current already.
void TKorvaneModule_Messung::SelectMarking(int32_t id) {
  if (id == 0) CurrentMarkingId = 0;
  if (id != CurrentMarkingId) {
    // Set before a tree row is selected, so that a call coming back with the same id finds nothing
    // left to change.
    CurrentMarkingId = id;
    TModuleOption_Messung* option = GetCurrentOption();
    IDefaultModulePartInterface* host = GetHost();
    if (option != nullptr && host != nullptr) {
      if (auto* row = dynamic_cast<TKorvaneTreeOptionEntry_Messung*>(
              host->FindCurrentPartTreeChild(static_cast<uintptr_t>(option->GetId())))) {
        // A marking without a row of its own selects the row of its measurement instead.
        if (auto* child = row->FindChild<TKorvaneTreePropertyEntry_Messung>(static_cast<uintptr_t>(id)))
          child->Select();
        else
          row->Select();
      }
    }
  }
  Events().CallIntValue("messung_updateinfotext", id);
  Events().CallIntValue("messung_setcurrentmarking", id);
}

void TKorvaneModule_Messung::EditMarking(int32_t id) {
  TModuleOption_Messung* option = GetCurrentOption();
  if (option == nullptr) return;
  // The form works for this marking while it is open, so the marking must not be removed until
  // exec has returned.
  TMeshMarking* marking = option->GetMarkings().FindMarking(id);
  if (marking == nullptr) return;
  std::unique_ptr<TMarkingEditForm> form =
      TMarkingEditForm::CreateForMarking(QApplication::activeWindow(), *marking);
  // Nothing is written to the marking unless the user accepts.
  if (form->exec() != QDialog::Accepted) return;
  form->ApplyTo(*marking);
  NeedsRender = true;
  Events().CallSimple("dorender");
}

void TKorvaneModule_Messung::DeleteMarking(int32_t id) {
  TModuleOption_Messung* option = GetCurrentOption();
  if (option == nullptr) return;
  TMeshMarkingHandler& markings = option->GetMarkings();
  // The handler deletes by position, not by id, so the position is looked up first. The loop ends
  // at the match because the positions behind it have shifted.
  for (int32_t i = markings.GetCount() - 1; i >= 0; --i) {
    if (markings.GetMarking(i).Id == id) {
      markings.DeleteMarking(i);
      break;
    }
  }
  UpdateMarkings();
  NeedsRender = true;
  Events().CallSimple("dorender");
}

// Brings selection, frame and tree into line after the list of markings has changed.
void TKorvaneModule_Messung::UpdateMarkings() {
  // Cleared first, so that no deleted marking stays current if the method leaves early.
  CurrentMarkingId = 0;
  TModuleOption_Messung* option = GetCurrentOption();
  if (option == nullptr) return;
  Events().CallSimple("pruefung_updatepruefpunkte");
  TMeshMarkingHandler& markings = option->GetMarkings();
  // The last marking in the list becomes current: with ids 4, 7 and 9, deleting 9 makes 7 current.
  // An empty list gives 0.
  CurrentMarkingId = markings.GetCount() > 0 ? markings.GetMarking(markings.GetCount() - 1).Id : 0;
  Events().CallIntValue("messung_updateinfotext", CurrentMarkingId);
  Events().CallIntValue("messung_setcurrentmarking", CurrentMarkingId);
  IDefaultModulePartInterface* host = GetHost();
  if (host == nullptr) return;
  if (auto* row = dynamic_cast<TKorvaneTreeOptionEntry_Messung*>(
          host->FindCurrentPartTreeChild(static_cast<uintptr_t>(option->GetId())))) {
    // The rows have to match the markings before the current one is looked up; if it has no row,
    // the measurement's own row is selected.
    row->Refresh();
    if (auto* child =
            row->FindChild<TKorvaneTreePropertyEntry_Messung>(static_cast<uintptr_t>(CurrentMarkingId)))
      child->Select();
    else
      row->Select();
  }
}
