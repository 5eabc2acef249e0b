/*
 * Runs the primitive creator: the chosen entity builds a mesh, the mesh yields a render model and
 * a view box, and the mesh can finally be handed to the scene as a part. Selecting an entity or
 * changing its settings leads to UpdatePreview, which replaces mesh and model together.
 * CollectSceneModels passes the engine a plain pointer to the model, so UpdatePreview and
 * CreatePart refresh the engine's lists after dropping it. Changed, AutoUpdate and ZoomOnUpdate
 * decide whether a change rebuilds and whether the view follows. Mouse input goes to the base view
 * first, then to the entity's active 3D editors.
 */
#include "primitives/ui/Module_QGPrimitives.h"

#include "foundation/Config.h"
#include "foundation/Matrix.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Handler.h"
#include "render/OGLmeshModel.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLstate.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeInterfaces.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr const char* PopupName = "qgprimitive_pm";
constexpr int16_t CursorMagnifier = 5;

// Replaces a box with practically no extent, which would give a fit nothing to measure.
const TOutboxRecord DefaultViewBox{{0, 0, 0, 1}, {100, 100, 100, 1}};

// The four components of a box corner, the homogeneous one last.
std::array<float, 4> Components(const TVector4f& v) { return {v.x, v.y, v.z, v.w}; }
TVector4f FromComponents(const std::array<float, 4>& c) { return {c[0], c[1], c[2], c[3]}; }

// The fourth component counts too, but adds nothing when both corners carry the same value: the
// default box gives the square root of 3 * 100 * 100, about 173.2.
double BoxDiagonal(const TOutboxRecord& box) {
  const std::array<float, 4> minimum = Components(box.Minimum);
  const std::array<float, 4> maximum = Components(box.Maximum);
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    const double d = static_cast<double>(maximum[i]) - minimum[i];
    sum += d * d;
  }
  return std::sqrt(sum);
}

// Equal boxes up to the rounding of the builders: a finer triangle length puts the corners a
// few float steps from where a coarser one put them.
bool SameExtent(const TOutboxRecord& a, const TOutboxRecord& b) {
  // The tolerance grows with the larger box: a diagonal of 173.2 allows about 0.0017 per
  // coordinate. For two empty boxes it is 0, and they still match because the test below is a
  // strict "greater than".
  const double tolerance = 1e-5 * std::max(BoxDiagonal(a), BoxDiagonal(b));
  // Entries 0 and 1 are the two minima, 2 and 3 the two maxima. The loop compares x, y and z and
  // leaves out the homogeneous component.
  const std::array<float, 4> corners[4] = {Components(a.Minimum), Components(b.Minimum),
                                           Components(a.Maximum), Components(b.Maximum)};
  for (int i = 0; i < 3; ++i)
    if (std::abs(static_cast<double>(corners[0][i]) - corners[1][i]) > tolerance ||
        std::abs(static_cast<double>(corners[2][i]) - corners[3][i]) > tolerance)
      return false;
  return true;
}

// The bounds an editor reports, as a box.
TOutboxRecord EditorBox(const TQGPrimitive_3DEditor& editor) {
  float minimum[4], maximum[4];
  editor.GetBounds(minimum, maximum);
  return {{minimum[0], minimum[1], minimum[2], minimum[3]},
          {maximum[0], maximum[1], maximum[2], maximum[3]}};
}

// The gap between parts lined up along x, the one the duplicate command keeps.
float NewPartGap() {
  // The gap is 2 when the configuration holds no value for it.
  return ConfigHandler().GetFloatDefault("duplicatepart", "duplicategapx", 2.0f);
}

// Runs a handler of the bus; a failure is shown to the user instead of crossing the event.
template <class TWork>
void Shown(TWork&& work) {
  // The work stops where it threw and the caller carries on after the message. Exceptions not
  // derived from std::exception still pass through.
  try {
    work();
  } catch (const std::exception& error) {
    ShowMessageDialog(error.what(), mtError, mbOK);
  }
}

}  // namespace

TModule_QGPrimitives::TModule_QGPrimitives(TKorvaneModule_Virtual* parent)
    : TKorvaneModule_Bauteil_Virtual(parent),
      Registry(std::make_unique<TQGPrimitive_Handler_korvane>()),
      TreeHandler(std::make_unique<TQGPrimitive_TreeObjectHandler>()) {}

TModule_QGPrimitives::~TModule_QGPrimitives() {
  // The events hold this module and its frame; the gallery's call opens a creator anew.
  TModuleEventHandler& events = ModuleEventHandler();
  for (const char* name : {"qg_primitives_setcurrententity", "qg_primitives_onchange",
                           "qg_primitives_update_virtualtree", "qg_primitives_update_mesh"})
    events.UnregisterEvent(name);
  // Has to follow the loop above, which removes this same name.
  events.PreregisterEventName("qg_primitives_setcurrententity", "qg_primitives");
  // The tree rows were made from the entity's display items and CurrentEntity points into the
  // registry, so both go before the registry does.
  TreeHandler.reset();
  CurrentEntity = nullptr;
  PreviewModel.reset();
  PreviewMesh.reset();
  Registry.reset();
}

void TModule_QGPrimitives::Activate() {
  TKorvaneModule_Bauteil_Virtual::Activate();
  // Either the state or the screen may be missing, in which case the viewport is left alone.
  if (TOGLstate* state = GetOGLState())
    if (TOGLscreen* screen = TOGLrenderEngineRegistry::GetScreen())
      state->SetViewportFromScreen(*screen);
  // The first rebuild after coming back fits the view again, whatever was set before leaving.
  ZoomOnUpdate = true;
  SetInteractionMode(ModeSelect);
  ModuleEventHandler().CallSimple("showcurrentframe");
  UpdateEngineModelLists();
  ModuleEventHandler().CallSimple("dorender");
}

void TModule_QGPrimitives::Deactivate() { TKorvaneModule_Bauteil_Virtual::Deactivate(); }

// --- the current primitive and its preview ---------------------------------------------------

void TModule_QGPrimitives::SetCurrentEntity(const std::string& name) {
  // An unknown name gives null and the method still runs to its end: the old preview is dropped
  // and the side frame is told, so nothing of the former primitive stays on show.
  CurrentEntity = Registry->Find(name);
  if (CurrentEntity != nullptr) {
    // The values are loaded first, so that the display items and editors are refreshed from the
    // new state and not from the one before.
    CurrentEntity->LoadDefaults();
    CurrentEntity->RefreshDisplayItems();
    CurrentEntity->ResetEditors();
  }
  // A building failure ends in a message, not in an early return, so the frame is rebuilt for the
  // new primitive even when it has no preview. ViewBox then still holds the previous box.
  Shown([this] { UpdatePreview(true); });
  ResetView(ViewBox, -1);
  ModuleEventHandler().CallSimple("qg_primitives_onchange");
}

void TModule_QGPrimitives::UpdatePreview(bool zoom) {
  // The old preview goes before the new one is built. If BuildMesh throws, neither mesh nor model
  // is left over from earlier settings.
  PreviewMesh.reset();
  PreviewModel.reset();
  UpdateEngineModelLists();
  if (CurrentEntity == nullptr) return;
  // Built in a local first, so PreviewMesh is set only once the mesh is complete.
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  CurrentEntity->BuildMesh(*mesh);
  PreviewMesh = std::move(mesh);
  ViewBox = PreviewMesh->GetOutbox(nullptr);
  // Without an engine just the mesh and its box are made, which is enough for CreatePart.
  if (GetEngine() != nullptr) {
    // A mesh this small gets no model; the view falls back to the default box.
    if (BoxDiagonal(ViewBox) <= 0.0001) {
      ViewBox = DefaultViewBox;
    } else {
      PreviewModel = std::make_unique<TOGLmeshModel>(GetViewEngineClass()->GetRenderScheme(),
                                                     OGLLoadNormals, *PreviewMesh);
      PreviewModel->SetLightingEnabled(true);
      // The colour is packed with red in the lowest byte: 0x0080FF gives red 255/255 = 1, green
      // 128/255, about 0.5, and blue 0. Alpha is fixed at 1.
      const int32_t color = CurrentEntity->GetIntegerValue("color", true);
      PreviewModel->SetColor({static_cast<float>(color & 0xFF) / 255.0f,
                              static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                              static_cast<float>((color >> 16) & 0xFF) / 255.0f, 1.0f});
    }
    if (TOGLstate* state = GetOGLState())
      if (TOGLscreen* screen = TOGLrenderEngineRegistry::GetScreen())
        state->SetViewportFromScreen(*screen);
    if (zoom) ZoomToBox(ViewBox, 0, -1);
    if (TOGLstate* state = GetOGLState()) state->SetLightCount(1);
    UpdateEngineModelLists();
    UpdateRenderState();
  }
  // Reached only after a successful build. A failure leaves the flag as it was, so a pending
  // change is tried again at the next update event.
  CurrentEntity->Changed = false;
}

void TModule_QGPrimitives::UpdateMeshIfChanged() {
  // A change made while auto update is off is not lost: Changed stays set, and ToggleAutoUpdate
  // rebuilds when it is switched on again.
  if (CurrentEntity == nullptr || !CurrentEntity->Changed || !AutoUpdate) return;
  Shown([this] {
    const bool hadPreview = PreviewMesh != nullptr;
    // The old box must be copied now, because UpdatePreview destroys the mesh it comes from.
    const TOutboxRecord before = hadPreview ? PreviewMesh->GetOutbox(nullptr) : TOutboxRecord{};
    UpdatePreview(ZoomOnUpdate);
    // A view the user chose stays while the solid keeps its extent; a solid that grew or
    // shrank would leave it, so the view follows it.
    if (!ZoomOnUpdate && PreviewMesh != nullptr &&
        (!hadPreview || !SameExtent(before, PreviewMesh->GetOutbox(nullptr))))
      ZoomToBox(ViewBox, 0, -1);
  });
}

// Takes over the preview mesh instead of building a second one, so the preview is empty afterwards
// until UpdatePreview runs again. Building failures are not caught here and reach the caller.
TQGM_MeshTreeMesh* TModule_QGPrimitives::CreatePart(bool focus) {
  if (CurrentEntity == nullptr) return nullptr;
  std::unique_ptr<TQGM_BasicMesh> mesh;
  if (PreviewMesh) {
    // With auto update off the preview may lag behind the settings, so it is rebuilt before it
    // becomes the part.
    if (!AutoUpdate) UpdatePreview(false);
    // The preview's model goes with the mesh: nothing may draw a mesh the scene now owns.
    PreviewModel.reset();
    mesh = std::move(PreviewMesh);
    UpdateEngineModelLists();
  }
  // The case without a preview, for instance when an earlier call has already moved the mesh into
  // the scene.
  if (!mesh) {
    mesh = std::make_unique<TQGM_BasicMesh>();
    CurrentEntity->BuildMesh(*mesh);
  }
  TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(mesh), nullptr, false);
  SetStatus(0, "");
  TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
  if (tree == nullptr) return nullptr;
  const int32_t color = CurrentEntity->GetIntegerValue("color", true);
  const std::string name = CurrentEntity->GetTextValue("name", true);
  // The parts already there, hidden ones too: the new part goes beside them, not into them.
  TOutboxRecord occupied{};
  // Measured before the new part is added, otherwise its own box would count as occupied space.
  const int32_t existing = tree->GetOutbox(false, false, occupied);
  const TMMatrix identity;
  TQGM_MeshTreeMesh* part = tree->GetRootGroup()->AddMesh(&entry, name, &identity, nullptr, true,
                                                          static_cast<uint32_t>(color));
  // The box has to be up to date here, since the offset below is worked out from its minimum.
  part->UpdateOutbox(true);
  part->UpdateAreaAndVolume();
  if (CurrentEntity->Name != "convexhull") {
    // On the platform at the origin, or, when the scene has parts, one duplicate gap to the
    // right of them all, as copies of a part are lined up.
    const TVector4f minimum = part->Outbox.Minimum;
    // If the existing parts end at x = 30 and the gap is 2, the new part starts at 32; with its
    // own minimum at x = -5 it is moved by 37. In y and z its minimum goes to 0 in either case.
    const float x = existing > 0 ? occupied.Maximum.x + NewPartGap() : 0.0f;
    part->Translate(x - minimum.x, -minimum.y, -minimum.z);
    // The move makes the stored box stale, so it is computed again.
    part->UpdateOutbox(true);
  }
  // A new part is a change of the project: leaving without saving asks.
  tree->MarkChanged();
  // Clearing the whole selection first leaves the new part as the only selected one.
  tree->SetAllSelected(false);
  part->SetSelected(true);
  tree->RebuildTreeEntry();
  if (focus) {
    if (IQGM_KorvaneTreeMeshInterface* section = tree->GetTreeEntry()) {
      // The tree section is rebuilt before the event names the part by its ID, so the part is
      // already listed when it is made current.
      section->Rebuild();
      ModuleEventHandler().CallIntValue("default_setcurrentbauteil", part->GetID());
    }
  }
  return part;
}

void TModule_QGPrimitives::FillTreeHandler() {
  // Cleared before the check, so that having no primitive leaves no old rows behind.
  TreeHandler->Clear();
  if (CurrentEntity == nullptr) return;
  for (int32_t i = 0; i < CurrentEntity->DisplayItemCount(); ++i)
    TreeHandler->Add(CreateQGPrimitiveTreeObject(CurrentEntity->DisplayItemByIndex(i)));
}

// --- mouse ---------------------------------------------------------------------------------

bool TModule_QGPrimitives::MouseDown(TRectangleSelection* selection, TMouseButton button,
                                     TShiftState shift, int32_t x, int32_t y) {
  // The rectangle zoom is armed before the view takes the press, so that it starts here.
  ZoomRectangleMode = button == mbLeft && InteractionMode == ModeZoom;
  bool handled = TKorvaneModule_Bauteil_Virtual::MouseDown(selection, button, shift, x, y);
  if (CurrentEntity != nullptr) {
    const TQGPrimitive_MouseEvent event{x, y, static_cast<int32_t>(button), shift, 0};
    // Editors are asked only if the view did not take the press, and the first one that handles it
    // ends the loop. Inactive editors and those without a 3D part are passed over.
    for (int32_t i = 0; i < CurrentEntity->EditorCount() && !handled; ++i)
      if (auto* editor = dynamic_cast<TQGPrimitive_3DEditor*>(CurrentEntity->EditorByIndex(i)))
        if (editor->Active) handled = editor->MouseDown(event);
  }
  // Until the button is released a rebuild does not refit the view as a matter of course, so it
  // does not jump while an editor is dragged. A changed extent still moves it, see
  // UpdateMeshIfChanged.
  ZoomOnUpdate = false;
  ModuleEventHandler().CallNotify("setactivecontrol", nullptr);
  // Stored for every button, handled or not; IsPopupRelease measures from here.
  PressX = x;
  PressY = y;
  return handled;
}

bool TModule_QGPrimitives::MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x,
                                     int32_t y) {
  bool handled = TKorvaneModule_Bauteil_Virtual::MouseMove(selection, shift, x, y);
  if (CurrentEntity == nullptr) return handled;
  const TQGPrimitive_MouseEvent event{x, y, 0, shift, 0};
  bool editorHandled = false;
  // Unlike a press, a move is offered to the editors even when the view has handled it.
  for (int32_t i = 0; i < CurrentEntity->EditorCount() && !editorHandled; ++i)
    if (auto* editor = dynamic_cast<TQGPrimitive_3DEditor*>(CurrentEntity->EditorByIndex(i)))
      if (editor->Active) editorHandled = editor->MouseMove(event);
  if (editorHandled) UpdateRenderState();
  return handled || editorHandled;
}

bool TModule_QGPrimitives::IsPopupRelease(int32_t x, int32_t y) const {
  // Tells a click from a drag: pressed at (100, 100), a release at (104, 96) opens the menu and
  // one at (105, 100) does not.
  return std::abs(x - PressX) < 5 && std::abs(y - PressY) < 5;
}

bool TModule_QGPrimitives::MouseUp(TRectangleSelection* selection, TMouseButton button,
                                   TShiftState shift, int32_t x, int32_t y) {
  bool handled = TKorvaneModule_Bauteil_Virtual::MouseUp(selection, button, shift, x, y);
  std::string popup = PopupName;
  if (CurrentEntity != nullptr) {
    const TQGPrimitive_MouseEvent event{x, y, static_cast<int32_t>(button), shift, 0};
    for (int32_t i = 0; i < CurrentEntity->EditorCount() && !handled; ++i)
      if (auto* editor = dynamic_cast<TQGPrimitive_3DEditor*>(CurrentEntity->EditorByIndex(i)))
        if (editor->Active) handled = editor->MouseUp(event);
    // The primitive may name a menu of its own; the module's menu name is passed along with the
    // request.
    popup = CurrentEntity->GetPopupMenuName(0, PopupName, 0);
  }
  // Does not depend on whether the release was handled; only the button and the distance count.
  if (button == mbRight && IsPopupRelease(x, y)) ShowPopupMenu(popup, x, y, true);
  // Ends the hold on refitting that MouseDown began.
  ZoomOnUpdate = true;
  return handled;
}

// --- menus, tool bar and icons ---------------------------------------------------------------

void TModule_QGPrimitives::AddIcons() {
  TKorvaneModule_Bauteil_Virtual::AddIcons();
  if (IconList == nullptr) return;
  for (const char* name : {"zoom_model", "mode_zoom", "addbasepoint", "basepointline",
                           "basepoints", "removebasepoint", "spline", "spline2d", "spline3d"}) {
    // The try block sits inside the loop, so one missing picture does not keep the remaining ones
    // from loading.
    try {
      IconList->AddResourceIcon(name);
    } catch (const std::exception&) {
      // The pictures of the 3D editors come with the primitives that have them.
    }
  }
}

void TModule_QGPrimitives::BuildPopupMenus() {
  TKorvaneModule_Bauteil_Virtual::BuildPopupMenus();
  if (PopupMenuTreeList == nullptr) return;
  // The captions name what a click will do, not the current state: both flags start as true, so
  // the entries begin with "hide" and "off".
  ShowTrianglesEntry = AddPopupMenuEntry(PopupName, "show_triangles", "QGPRIMITIVE_HIDE_TRIANGLES",
                                         [this](TObject*) { ToggleShowTriangles(); }, "", 0,
                                         1000000);
  AutoUpdateEntry = AddPopupMenuEntry(PopupName, "show_auto_update", "QGPRIMITIVE_AUTO_UPDATE_OFF",
                                      [this](TObject*) { ToggleAutoUpdate(); }, "", 0, 1000000);
}

void TModule_QGPrimitives::BuildToolbar() {
  TKorvaneModule_Bauteil_Virtual::BuildToolbar();
  if (ToolbarHandler == nullptr) return;
  TModuleToolbarHandlerBar* bar =
      ToolbarHandler->GetOrAddBar("tools", "TOOLBARHINT_TOOLS", GetModuleId(), 2);
  bar->AddButton("zoom_model", "zoom_model", [this](TObject*) { ZoomModelClick(); },
                 "TOOLBARHINT_LABELING_ZOOM_PART");
  bar->AddCheckButton("mode_zoom", "mode_zoom", [this](TObject*) { ModeButtonClick("mode_zoom"); },
                      false, "TOOLBARHINT_LABELING_MODE_ZOOM", true);
  bar->AddSpacer();
  bar->AddCheckButton("mode_select", "mode_select",
                      [this](TObject*) { ModeButtonClick("mode_select"); }, false,
                      "TOOLBARHINT_LABELING_MODE_SELECT", false);
}

void TModule_QGPrimitives::UpdateToolbarStates() {
  TKorvaneModule_Bauteil_Virtual::UpdateToolbarStates();
  if (ToolbarHandler == nullptr) return;
  // Both buttons are derived from the one mode value, so they cannot both appear checked.
  ToolbarHandler->SetButtonChecked("mode_zoom", InteractionMode == ModeZoom);
  ToolbarHandler->SetButtonChecked("mode_select", InteractionMode == ModeSelect);
}

void TModule_QGPrimitives::SetInteractionMode(int32_t mode) {
  PreviousMode = InteractionMode;
  InteractionMode = mode;
  // Cursor, buttons and menu are refreshed even if the mode stays the same, as on Activate; the
  // running interaction is reset only on a real change.
  ModuleEventHandler().CallCursor("setcursor", mode == ModeZoom ? CursorMagnifier : 0);
  UpdateToolbarStates();
  UpdateMainMenuStates();
  if (PreviousMode != InteractionMode) {
    ResetInteraction();
    NeedsRepaint = true;
    ModuleEventHandler().CallSimple("dorender");
    ModuleEventHandler().CallSimple("updatestatusbar");
  }
}

void TModule_QGPrimitives::ZoomModelClick() {
  ZoomToBox(ViewBox, 0, -1);
  // The fitted view is kept through later rebuilds while the extent stays the same, until a mouse
  // release or Activate turns refitting on again.
  ZoomOnUpdate = false;
}

// Any other button name is ignored and leaves the mode as it is.
void TModule_QGPrimitives::ModeButtonClick(const std::string& buttonName) {
  if (buttonName == "mode_zoom")
    SetInteractionMode(ModeZoom);
  else if (buttonName == "mode_select")
    SetInteractionMode(ModeSelect);
}

void TModule_QGPrimitives::ToggleShowTriangles() {
  ShowTriangles = !ShowTriangles;
  // The entry is null until BuildPopupMenus has created it; the flag is switched regardless.
  if (ShowTrianglesEntry != nullptr)
    ShowTrianglesEntry->SetCaptionKey(ShowTriangles ? "QGPRIMITIVE_HIDE_TRIANGLES"
                                                    : "QGPRIMITIVE_SHOW_TRIANGLES");
  UpdatePopupMenu(PopupName);
  NeedsRepaint = true;
  UpdateRenderState();
  ModuleEventHandler().CallSimple("dorender");
}

void TModule_QGPrimitives::ToggleAutoUpdate() {
  AutoUpdate = !AutoUpdate;
  if (AutoUpdate) {
    if (AutoUpdateEntry != nullptr) AutoUpdateEntry->SetCaptionKey("QGPRIMITIVE_AUTO_UPDATE_OFF");
    // Catches up on changes made while updating was off, without checking Changed and without a
    // forced fit. Switching off leaves the present preview in place.
    Shown([this] { UpdatePreview(false); });
    NeedsRepaint = true;
    ModuleEventHandler().CallSimple("dorender");
  } else if (AutoUpdateEntry != nullptr) {
    AutoUpdateEntry->SetCaptionKey("QGPRIMITIVE_AUTO_UPDATE_ON");
  }
  UpdatePopupMenu(PopupName);
}

void TModule_QGPrimitives::NotifyLanguage() {
  if (CurrentEntity != nullptr) CurrentEntity->LanguageChanged(StringResources().Language);
}

// --- scene models --------------------------------------------------------------------------

uint8_t TModule_QGPrimitives::PreviewRenderMode() const {
  // ShowFaces starts as true and no method here changes it, so toggling the triangles moves
  // between 2 and 1.
  if (ShowTriangles && ShowFaces) return 2;
  if (ShowTriangles) return 3;
  if (ShowFaces) return 1;
  return 0;
}

void TModule_QGPrimitives::ApplyPreviewRenderMode() {
  if (PreviewModel && PreviewRenderMode() != 0) PreviewModel->SetRenderMode(PreviewRenderMode());
}

// The box can only grow: x from 0 to 100 joined with x from -10 to 50 gives -10 to 100.
void TModule_QGPrimitives::ExtendViewBox(const TOutboxRecord& box) {
  std::array<float, 4> minimum = Components(ViewBox.Minimum);
  std::array<float, 4> maximum = Components(ViewBox.Maximum);
  const std::array<float, 4> otherMinimum = Components(box.Minimum);
  const std::array<float, 4> otherMaximum = Components(box.Maximum);
  for (int i = 0; i < 4; ++i) {
    minimum[i] = std::min(minimum[i], otherMinimum[i]);
    maximum[i] = std::max(maximum[i], otherMaximum[i]);
  }
  ViewBox = {FromComponents(minimum), FromComponents(maximum)};
}

void TModule_QGPrimitives::AddEditorBoxes(bool overlay) {
  if (CurrentEntity == nullptr) return;
  // Starts again from the mesh, so that bounds an editor had at an earlier position do not pile
  // up. Without a preview mesh the box carries on from its last value.
  if (PreviewMesh) ViewBox = PreviewMesh->GetOutbox(nullptr);
  for (int32_t i = 0; i < CurrentEntity->EditorCount(); ++i) {
    auto* editor = dynamic_cast<TQGPrimitive_3DEditor*>(CurrentEntity->EditorByIndex(i));
    if (editor == nullptr || !editor->Active) continue;
    if (overlay)
      editor->AddOverlayModels(true, nullptr);
    else
      editor->AddSceneModels(true, nullptr);
    ExtendViewBox(EditorBox(*editor));
  }
}

TOGLmodelRBTree* TModule_QGPrimitives::CollectSceneModels() {
  TOGLmodelRBTree* models = TKorvaneModule_Bauteil_Virtual::CollectSceneModels();
  if (PreviewModel) {
    ApplyPreviewRenderMode();
    PreviewModel->SetModelId(1);
    // The tree gets a plain pointer and the module stays the owner, so the lists must be refreshed
    // whenever the model is dropped.
    models->Add(PreviewModel.get());
  }
  AddEditorBoxes(false);
  // Needed again here, because AddEditorBoxes may have replaced the default box with that of a
  // nearly empty mesh.
  if (BoxDiagonal(ViewBox) < 0.0001) ViewBox = DefaultViewBox;
  return models;
}

TOGLmodelRBTree* TModule_QGPrimitives::CollectOverlayModels() {
  TOGLmodelRBTree* models = TKorvaneModule_Bauteil_Virtual::CollectOverlayModels();
  AddEditorBoxes(true);
  if (BoxDiagonal(ViewBox) < 0.0001) ViewBox = DefaultViewBox;
  return models;
}

void TModule_QGPrimitives::UpdateRenderState() {
  TKorvaneModule_Bauteil_Virtual::UpdateRenderState();
  ApplyPreviewRenderMode();
  if (CurrentEntity == nullptr) return;
  for (int32_t i = 0; i < CurrentEntity->EditorCount(); ++i) {
    auto* editor = dynamic_cast<TQGPrimitive_3DEditor*>(CurrentEntity->EditorByIndex(i));
    if (editor == nullptr || !editor->Active) continue;
    // The editor is prepared before its bounds are read. Growth of the box from here lasts until
    // the next collection of models starts over from the preview mesh.
    editor->PrepareRender(true, nullptr);
    ExtendViewBox(EditorBox(*editor));
  }
}
