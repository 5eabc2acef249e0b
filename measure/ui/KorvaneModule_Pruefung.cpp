/*
 * Runs the test-plan workbench: it draws the current plan's parts with the markings of one
 * measurement and turns clicks, keys and tree selections into changes of the plan. The plan
 * belongs to the parent module's option list and is fetched again by each method, while the
 * current measurement, marking, result and characteristic value are held here only as a UUID or
 * ids, where unset or 0 means none. Selection works in both directions: picking a label selects
 * the matching tree row, and the Select and SetCurrent methods update the ids. UpdatePruefpunkte
 * brings the plans in line with the measurements' markings, and UpdateMesswerte then writes limits
 * and measured values into the markings that Render draws.
 */
#include "measure/ui/KorvaneModule_Pruefung.h"

#include "foundation/Config.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/ModalResults.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "measure/MeshMarking.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshPlaneIntersection.h"
#include "measure/ui/KorvaneTreeHandler_Option_Pruefung.h"
#include "measure/ui/MeasuredPartScene.h"
#include "measure/ui/MessungHandler.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "measure/ui/ModuleOption_Pruefung.h"
#include "measure/ui/WorkbenchToolMode.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/TranslatedInputQuery.h"
#include "render/OpenGL.h"
#include "render/OpenGLConstants.h"
#include "render/OpenGLWrapper.h"
#include "render/QGM_GLSurfaces.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/RectangleSelection.h"
#include "view/ViewPort.h"
#include "view/ViewState.h"
#include "view/ui/ViewSnapIns.h"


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

// Render uses this to turn a screen distance into a world distance: an offset of (0.3, 0.4, 0)
// gives 0.5.
float Length(TVector3f v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

TKorvaneModule_Pruefung::TKorvaneModule_Pruefung(TKorvaneModule_Virtual* parent)
    : TKorvaneModule_MeasuredParts_Virtual(parent) {}

TKorvaneModule_Pruefung::~TKorvaneModule_Pruefung() {
  // The frame's handlers reach this module: it goes first.
  KeptFrame.reset();
}

// Null when there is no parent module or when it does not implement the part interface, so callers
// test the result before use.
IDefaultModulePartInterface* TKorvaneModule_Pruefung::GetHost() const {
  return dynamic_cast<IDefaultModulePartInterface*>(GetParentModule());
}

// Null also when the part's current option is of another type, such as a measurement. Most methods
// here start with this lookup and do nothing without a plan.
TModuleOption_Pruefung* TKorvaneModule_Pruefung::GetCurrentOption() const {
  IDefaultModulePartInterface* host = GetHost();
  return host != nullptr ? dynamic_cast<TModuleOption_Pruefung*>(host->GetCurrentPartOption())
                         : nullptr;
}

// The measurement is looked up through the current plan, so both must be set. A non-null result
// therefore implies that CurrentMessung holds a value, which the code relies on where it
// dereferences it after testing only the returned pointer.
TModuleOption_Messung* TKorvaneModule_Pruefung::GetCurrentMessungOption() const {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  if (plan == nullptr || !CurrentMessung) return nullptr;
  return plan->FindMessung(*CurrentMessung);
}

TPruefErgebnis* TKorvaneModule_Pruefung::GetCurrentErgebnis() const {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  return plan != nullptr && CurrentErgebnis != 0 ? plan->FindErgebnis(CurrentErgebnis) : nullptr;
}

// The plan's row is found by the option's GetId(), not by its field id, which is the running
// number CreatePlan assigns.
TKorvaneTreeOptionEntry_Pruefung* TKorvaneModule_Pruefung::FindPlanEntry() const {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  IDefaultModulePartInterface* host = GetHost();
  if (plan == nullptr || host == nullptr) return nullptr;
  return dynamic_cast<TKorvaneTreeOptionEntry_Pruefung*>(
      host->FindCurrentPartTreeChild(static_cast<uintptr_t>(plan->GetId())));
}

void TKorvaneModule_Pruefung::RefreshTree() {
  if (IDefaultModulePartInterface* host = GetHost()) host->RefreshMeshTreeEntry();
}

// Markings may have come or gone with the changed option, so the test points of the part's plans
// are matched to them again.
void TKorvaneModule_Pruefung::PartOptionChanged() { UpdatePruefpunkte(); }

void TKorvaneModule_Pruefung::Activate() {
  Events().CallSimple("showcurrentframe");
  ResetInteraction();
  RestoreView();
  CullingCache.Clear();
}

void TKorvaneModule_Pruefung::Deactivate() {
  // The view is saved first: SaveView needs the current measurement, which is cleared two lines
  // below.
  SaveView();
  ResetInteraction();
  // The ids go too, so that the next activation does not start with a selection made on an earlier
  // plan or part.
  SetCurrentMessung(nullptr);
  CurrentMarking = 0;
  CurrentKennwert = 0;
  CurrentErgebnis = 0;
  CullingCache.Clear();
}

// Runs on activation and on deactivation, so that a label drag or zoom rectangle interrupted by a
// module change does not go on with the next mouse move. The viewport gets a MouseUp for the same
// reason.
void TKorvaneModule_Pruefung::ResetInteraction() {
  TKorvaneModule_Bauteil_Virtual::ResetInteraction();
  DraggingMarkingText = false;
  RectangleZoom = false;
  if (TViewPort* viewport = GetViewPort()) viewport->MouseUp();
}

// ---- tool modes and views -------------------------------------------------------------------

void TKorvaneModule_Pruefung::SetToolMode(uint8_t mode) {
  SwitchToolMode(*this, mode, mode == ToolZoom ? 5 : 0);
}

void TKorvaneModule_Pruefung::ZoomToParts() {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  if (plan == nullptr || GetViewPort() == nullptr) return;
  // The box covers the parts held in the plan's own mesh container, not whatever else the part's
  // workspace shows.
  GetViewPort()->ZoomToOutbox(plan->GetMeshContainer().GetOutbox());
  NeedsRender = true;
  Events().CallSimple("dorender");
}

void TKorvaneModule_Pruefung::CenterOnPartAtViewCentre() {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  TViewPort* viewport = GetViewPort();
  if (plan == nullptr || viewport == nullptr) return;
  TVector3f point;
  // The point is used only when the view ray meets a part; if it misses, the view stays where it
  // is.
  if (plan->GetMeshContainer().FindRayHitMidpoint(viewport->GetViewRay(), point))
    viewport->CenterOnPoint(point);
}

// Stores the view in the part's shared view state, and only while a measurement without a view of
// its own is current. With no measurement nothing is stored.
void TKorvaneModule_Pruefung::SaveView() {
  IDefaultModulePartInterface* host = GetHost();
  TModuleOption_Pruefung* plan = GetCurrentOption();
  TModuleOption_Messung* messung = GetCurrentMessungOption();
  if (host == nullptr || plan == nullptr || messung == nullptr || !GetActive()) return;
  // A measurement with its own view is shown in that view, which must not overwrite the one shared
  // by the part's other options.
  if (messung->HasViewState) return;
  if (TModuleOptionHandler* options = host->GetCurrentPartOptions())
    GetViewPort()->SaveViewState(options->GetViewState());
}

// Picks the view in three steps: the current measurement's own view if it has one, a fixed
// orientation zoomed to the parts if the part's shared view was never stored, and otherwise that
// shared view.
void TKorvaneModule_Pruefung::RestoreView() {
  IDefaultModulePartInterface* host = GetHost();
  TModuleOption_Pruefung* plan = GetCurrentOption();
  if (host == nullptr || plan == nullptr || !GetActive()) return;
  TModuleOptionHandler* options = host->GetCurrentPartOptions();
  if (options == nullptr) return;
  TModuleOption_Messung* messung = GetCurrentMessungOption();
  if (messung != nullptr && messung->HasViewState) {
    GetViewPort()->LoadViewState(messung->GetViewState());
  } else if (options->GetViewState().NeverStored) {
    GetViewPort()->SetOrientation(7);
    GetViewPort()->ZoomToOutbox(plan->GetMeshContainer().GetOutbox());
  } else {
    GetViewPort()->LoadViewState(options->GetViewState());
  }
}

// ---- rendering -------------------------------------------------------------------------------

void TKorvaneModule_Pruefung::Render() {
  // Draws in layers: parts first, then markings and cut lines, then the hover display, then the
  // coordinate system and the labels. The depth buffer is cleared between layers so that later
  // ones are not hidden by the parts, which makes the order of the steps significant.
  TViewPort* viewport = GetViewPort();
  BeginMeasuredPartScene(*viewport, *BackgroundSnapIn);
  glEnable(GL_LIGHTING);
  TModuleOption_Pruefung* plan = GetCurrentOption();
  if (plan != nullptr) {
    TModuleOption_Messung* messung = GetCurrentMessungOption();
    // The cut belongs to the measurement; without one the parts are drawn with default settings.
    const TCullingSettings settings =
        messung != nullptr ? messung->GetHandler().CutSettings : TCullingSettings{};
    glEnable(GL_BLEND);
    // Both sides of the faces are drawn here, so the inside of a part stays visible where a cut
    // opens it. Face culling comes back on right after the parts.
    glDisable(GL_CULL_FACE);
    // Mark and sweep around the draw: the marks are cleared, the draw works with the cache, and
    // entries still unmarked afterwards are dropped. Leaving out either step would keep stale
    // entries or remove the wrong ones.
    CullingCache.ClearMarks();
    DrawMeasuredParts(plan->GetMeshContainer(), settings, CullingCache);
    CullingCache.RemoveUnmarked();
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    if (messung != nullptr) {
      TMeshMarkingHandler& markings = messung->GetMarkings();
      // The world length of ten screen pixels at the current zoom. If ten pixels span 0.5 world
      // units, 0.5 is passed, which lets the markings keep their size on screen when the view is
      // zoomed.
      const float pixelSize10 = Length(viewport->ScreenOffsetToWorld(10, 0));
      // Has to come before the first Draw, so that the markings follow the present placement of
      // the parts in the container.
      markings.UpdateMeshMatrices(plan->GetMeshContainer());
      glLineWidth(2.0f);
      // The markings are drawn twice: this pass still has the depth of the parts, so they can hide
      // it, while the pass after the clear is tested against an empty depth buffer.
      markings.Draw(true, pixelSize10);
      glClear(GL_DEPTH_BUFFER_BIT);
      markings.Draw(false, pixelSize10);
      if (const TIntersections* cuts = messung->GetHandler().GetCutLines())
        cuts->Draw(
            ConfigHandler().GetIntDefault("module_messung", "punkteaufschnitteanzeigen", 0) != 0,
            NamedColor("slices_x"), NamedColor("slices_y"), NamedColor("slices_z"));
      glPointSize(6.0f);
      GLSetColor(0xFFFF, 1);
      if (ShowAnchors) markings.DrawAnchorPoints();
      glPointSize(1.0f);
      // Cleared again so that the hover display lies above markings and cut lines as well.
      glClear(GL_DEPTH_BUFFER_BIT);
      messung->GetHandler().DrawHover(*viewport);
    }
    DrawCoordSystemOverlay(*viewport);
    if (messung != nullptr) {
      // The highlight is set from CurrentMarking at each draw, so changing the id and rendering
      // again is enough to move it.
      messung->GetMarkings().SetHighlighted(CurrentMarking);
      messung->GetMarkings().DrawLabels(*viewport, CurrentErgebnis != 0);
    }
  }
  EndMeasuredPartScene();
}

// ---- mouse and keys --------------------------------------------------------------------------

bool TKorvaneModule_Pruefung::HitsPart(int32_t x, int32_t y) const {
  // Only whether a face was found matters here; face, hit point and node are filled because the
  // ray query asks for them, and are discarded.
  TModuleOption_Pruefung* plan = GetCurrentOption();
  if (plan == nullptr) return false;
  TMeshFaceRecord* face = nullptr;
  TMeshNodeRecord* node = nullptr;
  TVector3f hit{0, 0, 0};
  return plan->GetMeshContainer().FindRayFace(GetViewPort()->GetPickRay(x, y), face, hit, node) !=
         nullptr;
}

bool TKorvaneModule_Pruefung::MouseDown(TRectangleSelection* selection, TMouseButton button,
                                        TShiftState, int32_t x, int32_t y) {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  TViewPort* viewport = GetViewPort();
  if (plan == nullptr || viewport == nullptr) return false;
  Events().CallNotify("setactivecontrol", nullptr);
  // The press position is kept apart from LastMouse: MouseUp compares it with the release position
  // to tell a right click from a drag, while LastMouse advances with each move.
  MouseDownX = x;
  MouseDownY = y;
  LastMouse[0] = x;
  LastMouse[1] = y;
  bool handled = false;
  if (button == mbLeft) {
    // The zoom rectangle and the coordinate system take the press first; labels are tested only
    // when neither wanted it, and the viewport only gets what is left over.
    if (PressRectangleOrCoordSystem(selection, x, y, ToolMode == ToolZoom)) handled = true;
    TModuleOption_Messung* messung = GetCurrentMessungOption();
    int32_t id = 0;
    // Labels are tested in viewport coordinates. With the viewport's left edge at 300, a press at
    // x = 350 is tested at 50.
    if (!handled && messung != nullptr &&
        messung->GetMarkings().SelectLabelAt(viewport, x - viewport->GetLeft(),
                                             y - viewport->GetTop(), CurrentErgebnis != 0, id)) {
      DraggingMarkingText = true;
      PickedMarking = id;
      if (const TPruefpunkt* point = plan->FindPruefpunktByMarking(*CurrentMessung, id))
        SelectPruefpunkt(point->id);
      // Set after SelectPruefpunkt, and outside its condition, so that a label whose marking has
      // no test point in this plan still becomes current.
      CurrentMarking = id;
      CurrentKennwert = 0;
      handled = true;
    } else if (!handled) {
      // A left press that hits nothing clears the marking; the tree selection falls back to the
      // row of the result or view it belonged to.
      SelectPruefpunkt(0);
      CurrentKennwert = 0;
    }
  }
  if (!handled) viewport->MouseDown(x, y, static_cast<uint8_t>(button));
  NeedsRender = true;
  return true;
}

bool TKorvaneModule_Pruefung::MouseMove(TRectangleSelection* selection, TShiftState shift,
                                        int32_t x, int32_t y) {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  TViewPort* viewport = GetViewPort();
  if (plan == nullptr || viewport == nullptr) return false;
  bool result = false;
  TModuleOption_Messung* messung = GetCurrentMessungOption();
  // Texts move by the distance since the last event, not since the press: from x = 100 to 104 they
  // move by 4. This is why LastMouse is updated below on both paths.
  if (DraggingMarkingText && messung != nullptr) {
    messung->GetMarkings().MoveSelectedTexts(*viewport, static_cast<float>(x - LastMouse[0]),
                                             static_cast<float>(y - LastMouse[1]));
    result = true;
  } else if (ToolMode == ToolSelect) {
    const bool overLabel =
        messung != nullptr &&
        messung->GetMarkings().HitTestLabels(viewport, x - viewport->GetLeft(),
                                             y - viewport->GetTop(), CurrentErgebnis != 0);
    Events().CallCursor("setcursor", overLabel ? 6 : 0);
  }
  LastMouse[0] = x;
  LastMouse[1] = y;
  // While a label is dragged the viewport does not see the movement, otherwise the view would turn
  // or shift along with the text.
  if (!DraggingMarkingText) {
    viewport->MouseMove(x, y, false, (shift & ssShift) != 0, (shift & ssCtrl) != 0);
    result = viewport->FetchChanged() || result;
  }
  // The rectangle is drawn on only if this move did not already change the view.
  if (RectangleZoom && !result) DragRectangle(selection, x, y);
  if (result) NeedsRender = true;
  return result;
}

bool TKorvaneModule_Pruefung::MouseUp(TRectangleSelection* selection, TMouseButton button,
                                      TShiftState, int32_t x, int32_t y) {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  TViewPort* viewport = GetViewPort();
  if (plan == nullptr || viewport == nullptr) return false;
  // Remembered before the flag is cleared; the zoom below needs to know that a rectangle was being
  // drawn, and not just that the zoom tool is on.
  const bool wasZooming = RectangleZoom;
  RectangleZoom = false;
  if (selection != nullptr) selection->Hide();
  TModuleOption_Messung* messung = GetCurrentMessungOption();
  if (button == mbLeft) {
    // Picking a label also selected it in the marking handler. The selection is dropped on
    // release, since the next MoveSelectedTexts would move it too.
    if (DraggingMarkingText && messung != nullptr) messung->GetMarkings().ClearSelection();
    DraggingMarkingText = false;
    // The zoom tool works once: after a finished rectangle the tool used before it comes back.
    if (ToolMode == ToolZoom && wasZooming) {
      ZoomToRectangle(*viewport);
      SetToolMode(PreviousToolMode);
    }
    // A right press that moved less than five pixels on both axes counts as a click. Pressed at
    // (100, 100) and released at (104, 97), it opens a menu; released at (105, 100), it was a drag
    // of the view and opens none.
    ReleaseCoordSystem(*viewport);
  } else if (button == mbRight && std::abs(MouseDownX - x) < 5 && std::abs(MouseDownY - y) < 5) {
    int32_t id = 0;
    const bool labelHit =
        messung != nullptr &&
        messung->GetMarkings().SelectLabelAt(viewport, x - viewport->GetLeft(),
                                             y - viewport->GetTop(), CurrentErgebnis != 0, id);
    if (labelHit) {
      if (const TPruefpunkt* point = plan->FindPruefpunktByMarking(*CurrentMessung, id))
        SelectPruefpunkt(point->id);
      CurrentMarking = id;
      CurrentKennwert = 0;
      messung->GetMarkings().ClearSelection();
      DraggingMarkingText = false;
      // Rendered before the menu opens, so that the marking the menu applies to is already
      // highlighted.
      Events().CallSimple("forcerender");
      ShowPopupMenu("marking", x, y, true);
    } else if (HitsPart(x, y)) {
      ShowPopupMenu("bauteil", x, y, true);
    }
  }
  viewport->MouseUp();
  NeedsRender = true;
  UpdateToolbarStates();
  return true;
}

bool TKorvaneModule_Pruefung::KeyDown(uint16_t& key, TShiftState shift) {
  const bool result = TKorvaneModule_Bauteil_Virtual::KeyDown(key, shift);
  // While a text field has the focus, undo and delete belong to it and must not remove a plan.
  if (EditControlHasFocus()) return result;
  const TKeyboardShortCutHandler& shortcuts = TKeyboardShortCutHandler::GetInstance();
  const uint32_t flags = GetShortcutModifierFlags(shift);
  // The undo key reaches this workbench's history of created plans, not the parts workspace's
  // behind it; the redo key finds nothing to redo here.
  if (key != 0 && shortcuts.IsShortcutPressed(ksUndo, key, flags)) {
    // The key is consumed before it is known whether there is a step to undo, so an empty history
    // here does not pass the key on.
    key = 0;
    return UndoStep() || result;
  }
  if (shortcuts.IsShortcutPressed(ksDeleteTest, key, flags)) {
    DeleteCurrentOption();
    key = 0;
  }
  return result;
}

bool TKorvaneModule_Pruefung::UndoStep() {
  // Only the creation of plans is undone here; with no such step left, nothing is redrawn and the
  // caller learns it from false.
  if (!UndoNewestCreatedOption(*GetUndoManager())) return false;
  NeedsRender = true;
  Events().CallSimple("dorender");
  return true;
}

// ---- menus and tool bars ---------------------------------------------------------------------

void TKorvaneModule_Pruefung::AddIcons() {
  TKorvaneModule_Bauteil_Virtual::AddIcons();
  if (IconList == nullptr) return;
  for (const char* name :
       {"orientation_iso", "orientation_front", "orientation_back", "orientation_left",
        "orientation_right", "orientation_bottom", "orientation_top", "test_remove", "test_rename",
        "test_addvalue", "test_removevalue", "test_addresult", "test_removeresult", "zoom_model",
        "mode_zoom", "mode_select"})
    IconList->AddResourceIcon(name);
}

void TKorvaneModule_Pruefung::BuildToolbar() {
  TKorvaneModule_Bauteil_Virtual::BuildToolbar();
  if (ToolbarHandler == nullptr) return;
  TModuleToolbarHandlerBar* bar =
      ToolbarHandler->GetOrAddBar("tools", "TOOLBARHINT_TOOLS", GetModuleId(), 2);
  bar->AddButton("zoom_model", "zoom_model", [this](TObject*) { ZoomToParts(); },
                 "TOOLBARHINT_TESTING_ZOOM_PART");
  bar->AddCheckButton("mode_zoom", "mode_zoom", [this](TObject*) { SetToolMode(ToolZoom); }, true,
                      "TOOLBARHINT_TESTING_MODE_ZOOM", false);
  bar->AddSpacer();
  bar->AddCheckButton("mode_select", "mode_select", [this](TObject*) { SetToolMode(ToolSelect); },
                      true, "TOOLBARHINT_TESTING_MODE_SELECT", false);
}

// The button names have to match those given in BuildToolbar. Called after each mouse release too,
// since turning the view or finishing a zoom changes the orientation or tool.
void TKorvaneModule_Pruefung::UpdateToolbarStates() {
  if (GetParentModule() != nullptr) GetParentModule()->UpdateToolbarStates();
  if (ToolbarHandler == nullptr) return;
  CheckOrientationButtons(*ToolbarHandler, GetViewPort()->GetOrientationCode());
  ToolbarHandler->SetButtonChecked("mode_zoom", ToolMode == ToolZoom);
  ToolbarHandler->SetButtonChecked("mode_select", ToolMode == ToolSelect);
}

void TKorvaneModule_Pruefung::BuildMainMenu() {
  TKorvaneModule_Bauteil_Virtual::BuildMainMenu();
  if (MainMenuTree == nullptr) return;
  AddMainMenuEntry("view\\zoom\\view", "MENU_TESTING_MODE_ZOOM",
                   [this](TObject*) { SetToolMode(ToolZoom); }, "mode_zoom", 0, 1000000);
  // The index is taken from the entry added just above, so the two calls must stay in this order.
  AddMainMenuEntry("view\\zoom\\model", "MENU_TESTING_ZOOM_PART",
                   [this](TObject*) { ZoomToParts(); }, "zoom_model", 0,
                   GetMainMenuIndex("view\\zoom\\view", false) + 1);
}

// ---- plans -----------------------------------------------------------------------------------

void TKorvaneModule_Pruefung::CreatePlan() {
  IDefaultModulePartInterface* host = GetHost();
  if (host == nullptr) return;
  TModuleOptionHandler* options = host->GetCurrentPartOptions();
  if (options == nullptr) return;
  TModuleOption_Pruefung* plan = nullptr;
  {
    // The container lives only for this block: it carries the current part into the option's
    // creation and is gone afterwards. The plan is used from here on through its own container.
    TModuleOptionMeshContainer container;
    host->AddCurrentPartToContainer(container);
    plan = dynamic_cast<TModuleOption_Pruefung*>(
        options->GetOrAddOption(TModuleOption_Pruefung::Class(), &container));
  }
  if (plan == nullptr) return;
  // The new number is one above the highest in use, so gaps are not filled: with plans 1 and 4
  // present, the next is 5. The first plan gets 1.
  int32_t highest = 0;
  for (int32_t i = 0; i < options->GetOptionCount(); ++i)
    if (auto* other = dynamic_cast<TModuleOption_Pruefung*>(options->GetOption(i)))
      highest = std::max(highest, other->id);
  plan->id = highest + 1;
  plan->description = Tr("TESTING_TESTPREFIX") + " " + std::to_string(plan->id);
  // The plan current at this moment: the new one becomes current through its row below.
  if (TModuleOption_Pruefung* current = GetCurrentOption(); current != nullptr && GetViewPort())
    GetViewPort()->ZoomToOutbox(current->GetMeshContainer().GetOutbox());
  // Gives the new plan its test points from the part's measurements. The loop below can only
  // select points that exist by then, and numbering comes after the selection.
  UpdatePruefpunkte();
  for (int32_t i = 0; i < plan->GetPruefpunktCount(); ++i) plan->GetPruefpunkt(i).selected = true;
  plan->Renumber();
  // The undo step is tied to the mesh tree's UUID, so without an active tree the plan is created
  // without one.
  if (TQGM_MeshTree* tree = host->GetActiveMeshTree()) {
    (new TQMS_UndoManagerState_Pruefung_CreateOption(*GetUndoManager(), tree->AssociatedUUID,
                                                     *plan))
        ->Push();
    Events().CallSimple("korvane_updateundomenu");
  }
  // The row exists only after this refresh, and its children only after row->Refresh(); expanding
  // and selecting come last for that reason.
  host->RefreshMeshTreeEntry();
  if (auto* row = dynamic_cast<TKorvaneTreeOptionEntry_Pruefung*>(
          host->FindCurrentPartTreeChild(static_cast<uintptr_t>(plan->GetId())))) {
    row->Refresh();
    if (row->GetNode() != nullptr) row->GetNode()->Expanded = true;
    row->SelectNode();
  }
}

void TKorvaneModule_Pruefung::SetCurrentOption(int32_t optionId) {
  // The cached cut results belong to the parts of the former plan. Choosing the same plan again
  // keeps them.
  if (optionId != CurrentOptionId) CullingCache.Clear();
  CurrentOptionId = optionId;
  // Saved before the host switches and restored after it, because both methods work on whichever
  // option the host holds at that moment.
  SaveView();
  if (IDefaultModulePartInterface* host = GetHost()) host->SetCurrentPartOption(optionId);
  RestoreView();
}

void TKorvaneModule_Pruefung::DeleteCurrentOption() {
  IDefaultModulePartInterface* host = GetHost();
  if (host == nullptr || GetCurrentOption() == nullptr) return;
  // The row goes with the refresh, so the focus is moved to the part's own entry last and does not
  // stay on a removed plan.
  host->RemoveCurrentPartOption();
  host->RefreshMeshTreeEntry();
  host->FocusCurrentPartTreeEntry();
}

void TKorvaneModule_Pruefung::RenameCurrentOption() {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  if (plan == nullptr) return;
  std::string name;
  // A cancelled dialog leaves the description alone, and an unchanged name spares the tree
  // refresh.
  if (!TranslatedInputQueryDefault(Tr("TESTING_RENAMETEST_TITLE"),
                                   Tr("TESTING_RENAMETEST_NEWNAME") + ":", plan->description,
                                   name))
    return;
  if (name != plan->description) {
    plan->description = name;
    RefreshTree();
  }
}

// ---- measurements, test points and characteristic values ------------------------------------

void TKorvaneModule_Pruefung::SetCurrentMessung(TObject* sender) {
  // Expects a TUUIDObject; null or an object of another type leaves no measurement current. The
  // UUID is copied, so the sender need not outlive the call.
  const auto* uuid = dynamic_cast<const TUUIDObject*>(sender);
  // Choosing the same measurement again must not reset the current marking or throw away the view
  // the user has set since.
  if (CurrentMessung && uuid != nullptr && CurrentMessung->IsEqual(uuid->Value)) return;
  CurrentMessung.reset();
  CurrentMarking = 0;
  if (uuid != nullptr) CurrentMessung = uuid->Value;
  // A UUID that the current plan does not know stays stored, but values and view are left as they
  // are.
  if (CurrentMessung && GetCurrentMessungOption() != nullptr) {
    UpdateMesswerte();
    RestoreView();
  }
}

void TKorvaneModule_Pruefung::RemoveCurrentMessung() {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  if (plan == nullptr || !CurrentMessung) return;
  // The question is asked only if results hold values for this measurement; removing mere
  // definitions needs no confirmation.
  if (plan->HasResultsForMessung(*CurrentMessung) &&
      ShowMessageDialog(Tr("TESTING_REMOVEMEASURINGCONFIRMATION"), mtWarning, mbOK | mbCancel) !=
          mrOk)
    return;
  plan->RemovePruefpunkteOfMessung(*CurrentMessung);
  RefreshTree();
}

void TKorvaneModule_Pruefung::SelectMarking(int32_t markingId) {
  CurrentMarking = markingId;
  // A marking and a characteristic value are not current together. Clearing the marking with 0
  // leaves the characteristic value as it is.
  if (markingId != 0) CurrentKennwert = 0;
}

void TKorvaneModule_Pruefung::SelectPruefpunkt(int32_t pointId) {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  if (plan == nullptr) return;
  const TPruefpunkt* point = plan->FindPruefpunkt(pointId);
  if (point != nullptr) {
    const TUUIDObject messung(point->messunguuid);
    // The cast only satisfies the event signature; SetCurrentMessung reads the object. It runs
    // before SelectMarking because changing the measurement resets CurrentMarking to 0.
    SetCurrentMessung(const_cast<TUUIDObject*>(&messung));
    SelectMarking(point->markingid);
  } else {
    SelectMarking(0);
  }
  TKorvaneTreeOptionEntry_Pruefung* entry = FindPlanEntry();
  if (entry == nullptr) return;
  // The target moves down one level for each row found, so if a deeper row is missing, the nearest
  // one above it is selected, at worst the plan itself.
  TKorvaneTreeEntry* target = entry;
  if (CurrentErgebnis != 0) {
    if (auto* result =
            entry->FindChild<TKorvaneTreeEntry_Pruefergebnis>(static_cast<uintptr_t>(CurrentErgebnis))) {
      target = result;
      // Below a result the rows are keyed by test point id, below a view by marking id. For point
      // 7 on marking 3, the result's row is sought under 7 and the definition's row under 3.
      if (auto* row = result->FindChild<TKorvaneTreePropertyEntry_Pruefergebnis_Pruefpunkt>(
              static_cast<uintptr_t>(pointId)))
        target = row;
    }
  } else if (auto* definition = entry->FindChild<TKorvaneTreeEntry_Pruefdefinition>(0)) {
    target = definition;
    TModuleOption_Messung* messung = GetCurrentMessungOption();
    if (auto* view = messung == nullptr ? nullptr
                                        : definition->FindChild<TKorvaneTreeEntry_PruefAnsicht>(
                                              static_cast<uintptr_t>(messung->GetId()))) {
      target = view;
      if (auto* row = view->FindChild<TKorvaneTreePropertyEntry_Pruefpunkt>(
              static_cast<uintptr_t>(CurrentMarking)))
        target = row;
    }
  }
  target->SelectNode();
}

void TKorvaneModule_Pruefung::SelectKennwert(int32_t kennwertId) {
  CurrentKennwert = kennwertId;
  // A characteristic value belongs to the plan and not to one measurement, so both measurement and
  // marking are cleared before its row is sought.
  SetCurrentMessung(nullptr);
  CurrentMarking = 0;
  TKorvaneTreeOptionEntry_Pruefung* entry = FindPlanEntry();
  if (entry == nullptr) return;
  TKorvaneTreeEntry* target = entry;
  if (CurrentErgebnis != 0) {
    if (auto* result =
            entry->FindChild<TKorvaneTreeEntry_Pruefergebnis>(static_cast<uintptr_t>(CurrentErgebnis))) {
      target = result;
      if (auto* row = result->FindChild<TKorvaneTreePropertyEntry_Pruefergebnis_Kennwert>(
              static_cast<uintptr_t>(kennwertId)))
        target = row;
    }
  } else if (auto* definition = entry->FindChild<TKorvaneTreeEntry_Pruefdefinition>(0)) {
    target = definition;
    if (auto* values = definition->FindChild<TKorvaneTreeEntry_Kennwerte>(0)) {
      target = values;
      if (auto* row =
              values->FindChild<TKorvaneTreePropertyEntry_Kennwert>(static_cast<uintptr_t>(kennwertId)))
        target = row;
    }
  }
  target->SelectNode();
}

// ---- results ---------------------------------------------------------------------------------

void TKorvaneModule_Pruefung::CreateResult() {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  if (plan == nullptr) return;
  // Only the id is kept, not the reference AddErgebnis returns; the new row is then found by it
  // once the tree has been refreshed.
  const int32_t id = plan->AddErgebnis().id;
  RefreshTree();
  if (TKorvaneTreeOptionEntry_Pruefung* entry = FindPlanEntry()) {
    entry->Refresh();
    if (auto* result = entry->FindChild<TKorvaneTreeEntry_Pruefergebnis>(static_cast<uintptr_t>(id))) {
      if (result->GetNode() != nullptr) result->GetNode()->Expanded = true;
      result->SelectNode();
    }
  }
}

void TKorvaneModule_Pruefung::RemoveResult() {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  if (plan == nullptr) return;
  const TPruefErgebnis* result = plan->FindErgebnis(CurrentErgebnis);
  // A locked result stays, whichever way its removal was asked for.
  if (result != nullptr && result->locked) return;
  plan->RemoveErgebnis(CurrentErgebnis);
  // Cleared before the update and the tree refresh, so that neither looks for the removed result.
  CurrentErgebnis = 0;
  UpdateMesswerte();
  RefreshTree();
  if (TKorvaneTreeOptionEntry_Pruefung* entry = FindPlanEntry()) {
    entry->Refresh();
    entry->SelectNode();
  }
}

void TKorvaneModule_Pruefung::SelectCurrentErgebnis(int32_t ergebnisId) {
  // 0 means that no result is chosen and the plan's definition is shown. The markings get the new
  // result's values at once.
  CurrentErgebnis = ergebnisId;
  UpdateMesswerte();
}

void TKorvaneModule_Pruefung::AddKennwert() {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  if (plan == nullptr) return;
  CurrentKennwert = plan->AddKennwert().id;
  plan->Renumber();
  RefreshTree();
  TKorvaneTreeOptionEntry_Pruefung* entry = FindPlanEntry();
  if (entry == nullptr) return;
  entry->Refresh();
  if (auto* definition = entry->FindChild<TKorvaneTreeEntry_Pruefdefinition>(0))
    if (auto* values = definition->FindChild<TKorvaneTreeEntry_Kennwerte>(0))
      if (auto* row = values->FindChild<TKorvaneTreePropertyEntry_Kennwert>(
              static_cast<uintptr_t>(CurrentKennwert)))
        row->SelectNode();
}

void TKorvaneModule_Pruefung::RemoveCurrentKennwert() {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  if (plan == nullptr) return;
  plan->RemoveKennwert(CurrentKennwert);
  RefreshTree();
  if (TKorvaneTreeOptionEntry_Pruefung* entry = FindPlanEntry()) entry->Refresh();
  plan->Renumber();
  // The removed value's id must not stay current; with 0 the selection moves up to the group row,
  // or to the result's row when a result is chosen.
  SelectKennwert(0);
}

void TKorvaneModule_Pruefung::UpdatePruefpunkte() {
  IDefaultModulePartInterface* host = GetHost();
  TModuleOptionHandler* options = host != nullptr ? host->GetCurrentPartOptions() : nullptr;
  if (options == nullptr) return;
  // Each measurement is matched with each plan of the part, not only with the current plan: three
  // measurements and two plans make six calls. Both kinds stand in the same option list, and the
  // casts sort them out.
  for (int32_t i = 0; i < options->GetOptionCount(); ++i) {
    auto* messung = dynamic_cast<TModuleOption_Messung*>(options->GetOption(i));
    if (messung == nullptr) continue;
    for (int32_t j = 0; j < options->GetOptionCount(); ++j)
      if (auto* plan = dynamic_cast<TModuleOption_Pruefung*>(options->GetOption(j)))
        plan->SyncWithMessung(messung->UUID, messung->GetMarkings());
  }
  host->RefreshMeshTreeEntry();
}

void TKorvaneModule_Pruefung::UpdateMesswerte() {
  TModuleOption_Pruefung* plan = GetCurrentOption();
  TModuleOption_Messung* messung = GetCurrentMessungOption();
  if (plan == nullptr || messung == nullptr) return;
  const TPruefErgebnis* result = GetCurrentErgebnis();
  TMeshMarkingHandler& markings = messung->GetMarkings();
  for (int32_t i = 0; i < markings.GetCount(); ++i) {
    TMeshMarking& marking = markings.GetMarking(i);
    const TPruefpunkt* point = plan->FindPruefpunktByMarking(*CurrentMessung, marking.Id);
    // A marking that is no test point of this plan is hidden, and one whose point is deselected is
    // hidden as well.
    if (point == nullptr) {
      marking.Visible = false;
      continue;
    }
    marking.Visible = point->selected;
    // Without a result only the visibility is set; limits and values in the marking are not
    // touched.
    if (result == nullptr) continue;
    marking.ShowActual = true;
    marking.ShowNominal = true;
    marking.ShowTolerance = true;
    marking.SpecifiedValue = point->sollwert;
    marking.UpperBorder = point->oberegrenze;
    // The lower limit is asked of the point and not read from a field like the upper one, because
    // the effective value is worked out there.
    marking.LowerBorder = point->GetEffectiveLowerLimit();
    float value = 0;
    // A point with no value in this result gets HasActualValue = false and its old ActualValue
    // stays, so readers must check the flag first. If the result holds 10.03, the flag is true and
    // ActualValue becomes 10.03.
    marking.HasActualValue = result->TryGetPruefpunktValue(point->id, value);
    if (marking.HasActualValue) marking.ActualValue = value;
  }
}

