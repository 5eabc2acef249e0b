// The boolean workbench.
#include "boolean3d/ui/Module_Boolean.h"

#include "boolean3d/BooleanOperands.h"
#include "foundation/Config.h"
#include "foundation/ColorManager.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLmeshModel.h"
#include "render/OGLrenderEngine.h"
#include "repair/QGM_DegenerateFaceRemoval.h"
#include "scene/PrefixSuffix.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/QMS_UndoManagerStates.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "render/OGLstate.h"
#include "workspace/Module_Default.h"
#include "workspace/form_CalculationThread.h"

#include <cmath>
#include <cstdlib>

namespace {

// The packed colour holds red in its lowest byte, then green, then blue; alpha is fixed at 1. For
// example, 0x0000FF80 gives red 128/255, about 0.5, green 1 and blue 0.
TOGLcolor4f NamedColour(const char* name) {
  const auto packed = static_cast<uint32_t>(ConfigHandler().GetColorManager().GetColor(name));
  return {static_cast<float>(packed & 0xFF) / 255.0f,
          static_cast<float>((packed >> 8) & 0xFF) / 255.0f,
          static_cast<float>((packed >> 16) & 0xFF) / 255.0f, 1.0f};
}

// Over all four components of the box, as the scene box is measured.
double Diagonal(const TOutboxRecord& box) {
  const double dx = box.Maximum.x - box.Minimum.x;
  const double dy = box.Maximum.y - box.Minimum.y;
  const double dz = box.Maximum.z - box.Minimum.z;
  const double dw = box.Maximum.w - box.Minimum.w;
  return std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
}

// Without an engine class the models are built for the shader scheme, so a model can be made
// before a view has chosen its engine.
TOGLrenderScheme SchemeOf(const TOGLrenderEngineClass* engineClass) {
  return engineClass != nullptr ? engineClass->GetRenderScheme() : OGLRenderSchemeShader;
}

struct TCheckText {
  TBooleanPartCheck Result;
  const char* Key;
};

// CheckParts searches this table by result, so the order of the rows does not matter. A result
// without a row here would leave no line in the log.
constexpr TCheckText CheckTexts[] = {
    {TBooleanPartCheck::Holes, "BOOLEAN_CHECKINGPARTS_ERRORHOLES"},
    {TBooleanPartCheck::NotOrientable, "BOOLEAN_CHECKINGPARTS_ERRORORIENTATION"},
    {TBooleanPartCheck::Ok, "BOOLEAN_CHECKINGPARTS_OK"},
    {TBooleanPartCheck::NotOriented, "BOOLEAN_CHECKINGPARTS_ERRORNOTORIENTED"},
};

struct TPopupEntry {
  const char* Name;
  const char* Icon;
  const char* CaptionKey;
};

// The rows are matched by position with the actions in BuildPopupMenus, so a row added, removed or
// moved here needs the same change there. UpdatePopup finds the entries by these names.
constexpr TPopupEntry PopupTable[] = {
    {"add", "button_boolean_add_small", "POPUP_BOOLEAN_ADD"},
    {"subtract", "button_boolean_subtract_small", "POPUP_BOOLEAN_SUBTRACT"},
    {"intersect", "button_boolean_intersect_small", "POPUP_BOOLEAN_INTERSECT"},
    {"undo", "button_boolean_undo_small", "POPUP_BOOLEAN_UNDO"},
    {"cancel", "button_boolean_unused_small", "POPUP_BOOLEAN_CANCEL"},
};

}  // namespace

TKorvaneModule_Boolean::TKorvaneModule_Boolean(TKorvaneModule_Virtual* parent)
    : TKorvaneModule_Bauteil_Virtual(parent) {}

TKorvaneModule_Boolean::~TKorvaneModule_Boolean() {
  Roles.clear();
  FreeResult();
  PartModels.reset();
}

// Gives null when there is no parent or the parent does not offer the part interface. Callers test
// for null and then do nothing or return an empty answer.
TQGM_MeshTree* TKorvaneModule_Boolean::GetActiveMeshTree() {
  auto* workspace = dynamic_cast<IDefaultModulePartInterface*>(GetParentModule());
  return workspace != nullptr ? workspace->GetActiveMeshTree() : nullptr;
}

// 0 means that the part takes no part in the operation. The lookup does not insert, so asking
// about an unknown ID leaves Roles as it was.
uint8_t TKorvaneModule_Boolean::GetRole(int32_t partId) const {
  const auto found = Roles.find(partId);
  return found == Roles.end() ? 0 : found->second;
}

// Drops the result, its flag and its preview together, so none of them outlives the others. The
// engine's model lists are not rebuilt here; DiscardResult does that as its next step.
void TKorvaneModule_Boolean::FreeResult() {
  Result.reset();
  ResultHoldsNothing = false;
  PreviewModel.reset();
}

// Starts a fresh session: the parts selected at this moment become green, and each gets a model
// carrying the part's ID. That shared ID is what links the tree, Roles, the picked model and the
// colouring in CollectSceneModels.
void TKorvaneModule_Boolean::Activate() {
  TKorvaneModule_Bauteil_Virtual::Activate();
  TModuleEventHandler& events = ModuleEventHandler();
  events.CallSimple("showcurrentframe");
  FreeResult();
  // The container is kept between activations and only emptied. It owns its models, which is why
  // the loop below releases each one into it.
  if (PartModels) {
    PartModels->FreeObjects();
  } else {
    PartModels = std::make_unique<TOGLmodelRBTree>();
    PartModels->OwnsObjects = true;
  }
  ResetInteraction();
  Roles.clear();
  if (TQGM_MeshTree* tree = GetActiveMeshTree()) {
    const TOGLrenderScheme scheme = SchemeOf(GetViewEngineClass());
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
      TQGM_MeshTreeMesh* part = tree->GetMesh(i);
      // An unselected part gets neither a role nor a model, so the box, the lists, the check and
      // the operations all pass over it.
      if (!part->Selected) continue;
      Roles[part->GetID()] = RoleGreen;
      part->Visible = true;
      auto model = std::make_unique<TOGLmeshModel>(scheme, OGLLoadNormals, *part->GetMesh());
      part->Matrix.GetDoubleArray(model->ModelMatrix);
      model->SetLightingEnabled(true);
      model->SetModelId(part->GetID());
      PartModels->Add(model.release());
    }
  }
  // The box is measured over parts with a role, so this has to follow the loop that fills Roles.
  TOutboxRecord box;
  GetPartsBox(box);
  SetSceneBox(box);
  UpdateEngineModelLists();
  UpdateRenderState();
  // With nothing selected, or a box that is practically a point, there is no extent to fit, and
  // the view stays where it was.
  if (Diagonal(box) > 0.0001) FitViewToBox(box, 0);
  SetMode(ModeSelect);
  NeedsRepaint = true;
  // This event empties the frame's log, so it must come before CheckParts, whose lines would
  // otherwise be wiped. The status update follows the check because the frame reads the flags that
  // the check sets.
  events.CallNotify("boolean_onmoduleactivate", nullptr);
  CheckParts();
  events.CallSimple("boolean_updatestatus");
  events.CallSimple("dorender");
}

// The part models stay in PartModels until the next activation empties it or the module is
// destroyed; the roles and the result go at once.
void TKorvaneModule_Boolean::Deactivate() {
  TKorvaneModule_Bauteil_Virtual::Deactivate();
  Roles.clear();
  FreeResult();
}

void TKorvaneModule_Boolean::GetPartsBox(TOutboxRecord& box) {
  box = TOutboxRecord{};
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  bool first = true;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
    const TQGM_MeshTreeMesh* part = tree->GetMesh(i);
    if (GetRole(part->GetID()) == 0) continue;
    // The first part's box replaces the starting value instead of being merged with it, so the
    // starting value cannot widen the result. If no part has a role, the starting value is
    // returned.
    if (first)
      box = part->Outbox;
    else
      TOutboxFunctons::AddBox(box, part->Outbox);
    first = false;
  }
}

// The cursor, toolbar and menu are set even when the mode stays the same, so a click on the button
// of the current mode leaves it shown as checked. Only a real change resets the interaction and
// asks for a redraw.
void TKorvaneModule_Boolean::SetMode(uint8_t mode) {
  PreviousMode = Mode;
  Mode = mode;
  TModuleEventHandler& events = ModuleEventHandler();
  events.CallCursor("setcursor", Mode == ModeZoom ? 5 : 0);
  UpdateToolbarStates();
  UpdateMainMenuStates();
  if (PreviousMode == Mode) return;
  ResetInteraction();
  NeedsRepaint = true;
  events.CallSimple("dorender");
  events.CallSimple("updatestatusbar");
}

// A left click in select mode picks a part model and swaps the part between green and red.
// Anything else, including a click that hits no part, returns what the inherited handler answered.
bool TKorvaneModule_Boolean::MouseDown(TRectangleSelection* selection, TMouseButton button,
                                       TShiftState shift, int32_t x, int32_t y) {
  // Set before the inherited handler is called, so that the handler already finds the right
  // setting for this press.
  ZoomRectangleMode = button == mbLeft && Mode == ModeZoom;
  bool result = TKorvaneModule_Bauteil_Virtual::MouseDown(selection, button, shift, x, y);
  ModuleEventHandler().CallNotify("setactivecontrol", nullptr);
  // Stored for every button, ahead of the early returns, because MouseUp compares the release of
  // the right button with this position.
  PressX = x;
  PressY = y;
  if (button != mbLeft || Mode != ModeSelect) return result;
  TOGLstate* state = GetOGLState();
  const TOGLrenderEngineClass* engineClass = GetViewEngineClass();
  if (state == nullptr || !PartModels || engineClass == nullptr) return result;
  if (!TOGLrenderEngineRegistry::IsEngineAcquired(*engineClass))
    throw EKorvane("Invalid render engine for picking models.");
  TOGLrenderEngine* engine = GetEngine();
  if (engine == nullptr || !engineClass->SupportsPicking()) return result;
  engine->SetState(*state);
  // Picking works on the part models alone, whatever else the scene shows.
  engine->SetPickModels(PartModels.get());
  int32_t picked = -1;
  const auto height = static_cast<int32_t>(state->GetViewport().Height);
  // The mouse counts y from the top and the picking from the bottom, hence the flip: in a viewport
  // 600 high, y = 100 becomes 500.
  const bool hit = engine->Pick(picked, x, height - y, 3);
  // A missed pick leaves -1 or some ID without a role; either way the search ends at Roles.end()
  // and nothing changes.
  const auto found = Roles.find(picked);
  if (!hit || found == Roles.end()) return result;
  // Swaps the two roles: 1 % 2 + 1 is 2, and 2 % 2 + 1 is 1.
  found->second = static_cast<uint8_t>(found->second % 2 + 1);
  UpdateEngineModelLists();
  ModuleEventHandler().CallSimple("boolean_updatestatus");
  return true;
}

bool TKorvaneModule_Boolean::MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x,
                                       int32_t y) {
  const bool handled = TKorvaneModule_Bauteil_Virtual::MouseMove(selection, shift, x, y);
  // The render state is renewed only when the inherited handler made use of the movement.
  if (handled) UpdateRenderState();
  return handled;
}

bool TKorvaneModule_Boolean::MouseUp(TRectangleSelection* selection, TMouseButton button,
                                     TShiftState shift, int32_t x, int32_t y) {
  const bool handled = TKorvaneModule_Bauteil_Virtual::MouseUp(selection, button, shift, x, y);
  // The menu opens only if the pointer hardly moved between press and release, so dragging with
  // the right button does not bring it up. The limit is exclusive: a shift of exactly
  // PopupTolerance on either axis counts as a drag.
  if (button == mbRight && std::abs(x - PressX) < PopupTolerance &&
      std::abs(y - PressY) < PopupTolerance) {
    // The entries are adjusted just before showing, since roles, check flags and result may have
    // changed since the last time.
    UpdatePopup();
    if (PopupMenuTreeList != nullptr) ShowPopupMenu("boolean", x, y, true);
  }
  return handled;
}

bool TKorvaneModule_Boolean::KeyDown(uint16_t& key, TShiftState shift) {
  const bool handled = TKorvaneModule_Bauteil_Virtual::KeyDown(key, shift);
  HandleZoomShortcuts(key, GetShortcutModifierFlags(shift));
  return handled;
}

void TKorvaneModule_Boolean::AddIcons() {
  TKorvaneModule_Bauteil_Virtual::AddIcons();
  if (IconList == nullptr) return;
  // The list includes the five icons that PopupTable names.
  for (const char* name :
       {"zoom_model", "mode_zoom", "button_boolean_add_small", "button_boolean_subtract_small",
        "button_boolean_intersect_small", "button_boolean_apply_small", "button_boolean_undo_small",
        "button_boolean_unused_small"})
    IconList->AddResourceIcon(name);
}

// Wraps the menu actions so that an error from an operation ends in a message box instead of
// leaving the callback. Only exceptions derived from std::exception are caught.
void TKorvaneModule_Boolean::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    ShowMessageDialog(error.what(), mtError, mbOK);
  }
}

void TKorvaneModule_Boolean::BuildPopupMenus() {
  TKorvaneModule_Bauteil_Virtual::BuildPopupMenus();
  if (PopupMenuTreeList == nullptr) return;
  // In the order of PopupTable. The last action queues the change of module instead of calling it,
  // so the workbench is not left from within its own menu callback.
  const std::function<void(TObject*)> actions[] = {
      [this](TObject*) { Guarded([this] { Calculate(TBooleanMode::Add); }); },
      [this](TObject*) { Guarded([this] { Calculate(TBooleanMode::Subtract); }); },
      [this](TObject*) { Guarded([this] { Calculate(TBooleanMode::Intersect); }); },
      [this](TObject*) { Guarded([this] { DiscardResult(); }); },
      [](TObject*) { ModuleEventHandler().QueueStringValue("activatemodule", "default"); },
  };
  for (size_t i = 0; i < std::size(PopupTable); ++i) {
    const TPopupEntry& entry = PopupTable[i];
    // The entry is kept by name so that UpdatePopup can show or hide it later.
    PopupEntries[entry.Name] = AddPopupMenuEntry("boolean", entry.Name, entry.CaptionKey,
                                                 actions[i], entry.Icon, ksNone, 1000000);
  }
}

TModuleMenuTreeEntryData* TKorvaneModule_Boolean::GetPopupEntry(const std::string& name) const {
  const auto found = PopupEntries.find(name);
  return found == PopupEntries.end() ? nullptr : found->second;
}

void TKorvaneModule_Boolean::BuildToolbar() {
  TKorvaneModule_Bauteil_Virtual::BuildToolbar();
  if (ToolbarHandler == nullptr) return;
  TModuleToolbarHandlerBar* tools =
      ToolbarHandler->GetOrAddBar("tools", "TOOLBARHINT_TOOLS", GetModuleId(), 2);
  tools->AddButton(
      "zoom_model", "zoom_model", [this](TObject*) { ZoomToBox(GetSceneBox(), 0, -1); },
      "TOOLBARHINT_LABELING_ZOOM_PART");
  // The two mode buttons only call SetMode; which of them appears checked is decided in
  // UpdateToolbarStates, which addresses them by the names given here.
  tools->AddCheckButton(
      "mode_zoom", "mode_zoom", [this](TObject*) { SetMode(ModeZoom); }, false,
      "TOOLBARHINT_LABELING_MODE_ZOOM", true);
  tools->AddSpacer();
  tools->AddCheckButton(
      "mode_select", "mode_select", [this](TObject*) { SetMode(ModeSelect); }, false,
      "TOOLBARHINT_LABELING_MODE_SELECT", false);
}

void TKorvaneModule_Boolean::UpdateToolbarStates() {
  TKorvaneModule_Bauteil_Virtual::UpdateToolbarStates();
  if (ToolbarHandler == nullptr) return;
  ToolbarHandler->SetButtonChecked("mode_zoom", Mode == ModeZoom);
  ToolbarHandler->SetButtonChecked("mode_select", Mode == ModeSelect);
}

// The scene shows either the preview alone or the parts in the colours of their roles, never both.
// The colours are looked up on every call, so a changed role or setting shows after the next
// rebuild. The list receives borrowed pointers: the preview and the part models remain owned by
// this module.
TOGLmodelRBTree* TKorvaneModule_Boolean::CollectSceneModels() {
  TOGLmodelRBTree* models = TKorvaneModule_Bauteil_Virtual::CollectSceneModels();
  if (PreviewModel) {
    models->Add(PreviewModel.get());
    return models;
  }
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr || !PartModels) return models;
  const TOGLcolor4f green = NamedColour("default_boolean_add");
  const TOGLcolor4f red = NamedColour("default_boolean_subtract");
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
    const int32_t id = tree->GetMesh(i)->GetID();
    const uint8_t role = GetRole(id);
    if (role == 0) continue;
    // The cast holds because Activate puts nothing but TOGLmeshModel objects into PartModels. A
    // part without a model is skipped.
    auto* model = static_cast<TOGLmeshModel*>(PartModels->Get(static_cast<uint32_t>(id)));
    if (model == nullptr) continue;
    model->SetColor(role == RoleGreen ? green : red);
    models->Add(model);
  }
  return models;
}

// Counts over the tree and not over Roles, so a role whose part is no longer in the tree is left
// out.
void TKorvaneModule_Boolean::CountRoles(int32_t& green, int32_t& red) {
  green = 0;
  red = 0;
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
    const uint8_t role = GetRole(tree->GetMesh(i)->GetID());
    if (role == RoleGreen) ++green;
    if (role == RoleRed) ++red;
  }
}

std::vector<std::pair<std::string, int32_t>> TKorvaneModule_Boolean::ListParts(bool red) {
  std::vector<std::pair<std::string, int32_t>> items;
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return items;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
    const TQGM_MeshTreeMesh* part = tree->GetMesh(i);
    const uint8_t role = GetRole(part->GetID());
    // The comparison picks the list: for a green part role != RoleGreen is false, so it matches
    // red == false; a red part matches red == true. The ID goes along because two parts may share
    // a name.
    if (role != 0 && (role != RoleGreen) == red) items.emplace_back(part->Name, part->GetID());
  }
  return items;
}

// Also inserts a role for an ID that has none, which would draw that part into the operations, so
// pass an ID from ListParts. Unlike a pick in MouseDown it sends no status event; a caller that
// needs the lists refreshed does that itself.
void TKorvaneModule_Boolean::SetPartRole(int32_t partId, bool red) {
  Roles[partId] = red ? RoleRed : RoleGreen;
  UpdateEngineModelLists();
}

// Offers only what fits the present state. With two green parts and one red, checked and without a
// result, only subtract is shown; with no red part it is add and intersect; once a result exists,
// only undo. The cancel entry is never touched here.
void TKorvaneModule_Boolean::UpdatePopup() {
  int32_t green = 0, red = 0;
  CountRoles(green, red);
  const bool checked = PartsValid && PartsOriented;
  const bool offer = checked && !HasResult();
  const auto show = [this](const char* name, bool visible) {
    if (TModuleMenuTreeEntryData* entry = GetPopupEntry(name)) entry->SetVisible(visible);
  };
  show("add", offer && red == 0);
  show("subtract", offer && red > 0);
  show("intersect", offer && red == 0);
  show("undo", checked && HasResult());
}

void TKorvaneModule_Boolean::CheckParts() {
  // Not valid until the report says so: without a tree the method returns here, and no operation
  // is offered.
  PartsValid = false;
  PartsOriented = true;
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  std::vector<TBooleanPartCheckEntry> parts;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = tree->GetMesh(i);
    // The entry points at the mesh held by the part and copies nothing, so the tree must not
    // change before the check has returned.
    if (GetRole(part->GetID()) != 0)
      parts.push_back({part->Name, &part->GetMeshEntry()->GetMesh()});
  }
  const TBooleanPartCheckReport report = CheckBooleanParts(parts);
  PartsValid = report.Valid;
  PartsOriented = report.Oriented;
  TModuleEventHandler& events = ModuleEventHandler();
  for (const TBooleanPartCheckLine& line : report.Lines)
    for (const TCheckText& text : CheckTexts)
      if (text.Result == line.Result)
        events.CallStringValue("boolean_log", FormatTranslation(text.Key, {line.Name}));
  // The closing line reports success only if both flags hold; parts that are closed but wrongly
  // oriented still end in the failure text.
  events.CallStringValue(
      "boolean_log",
      StringResources().GetString(PartsValid && PartsOriented ? "BOOLEAN_CHECKINGPARTS_DONE"
                                                              : "BOOLEAN_CHECKINGPARTS_FAILED"));
}

// Gathers the parts with a role, merges them into one operand mesh and runs the calculation behind
// a modal dialog. The result arrives through CalculationSucceeded while the dialog is open. What
// ApplyResult needs for the name is remembered here.
void TKorvaneModule_Boolean::Calculate(TBooleanMode mode) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  SinglePartName.clear();
  std::vector<TBooleanOperandPart> parts;
  std::vector<const TQGM_MeshTreeMesh*> owners;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = tree->GetMesh(i);
    const uint8_t role = GetRole(part->GetID());
    if (role == 0) continue;
    parts.push_back({part->GetMesh(), &part->Matrix, role == RoleRed});
    // Kept in step with parts, so that the index operands.FirstPart also finds the tree part and
    // its name.
    owners.push_back(part);
  }
  TBooleanOperands operands =
      PrepareBooleanOperands(parts, mode, TBooleanOperandForm::CompactWherePossible);
  // Stored at the time of the calculation, so the name of the result describes the parts it was
  // made from even if roles change before it is applied.
  LastMode = static_cast<uint8_t>(mode);
  LastPartCount = operands.PartCount;
  FirstPartName = operands.FirstPart >= 0 ? owners[static_cast<size_t>(operands.FirstPart)]->Name
                                          : std::string();
  if (LastPartCount == 1) SinglePartName = FirstPartName;

  // The scene is built here, on this thread; the merged mesh, or its compact form, goes as soon
  // as the scene has read it.
  auto thread =
      operands.Compact
          ? std::make_unique<TCalculationThread_Boolean>(
                std::move(operands.Compact), operands.PartCount, static_cast<uint8_t>(mode),
                operands.GridUnit, false, operands.ShellCount, operands.FirstOperandFaceCount)
          : std::make_unique<TCalculationThread_Boolean>(
                std::move(operands.Mesh), operands.PartCount, static_cast<uint8_t>(mode),
                operands.GridUnit, false, operands.ShellCount, operands.FirstOperandFaceCount);
  {
    // The dialog holds a bare pointer to the thread, and the thread's callbacks refer to the
    // dialog. The block therefore destroys the dialog after WaitFor, when no callback can come any
    // more, and before the thread is released.
    TCalculationThreadForm form(
        nullptr, [this](TCalculationThread& finished) { CalculationSucceeded(finished); },
        thread.get());
    thread->StartWithEvents(
        [&form](int32_t code, const std::string& text) { form.OnThreadStatus(code, text); },
        [&form](uint8_t code) { form.OnThreadFinished(code); });
    form.exec();
    // The thread's events reach the dialog until the thread has ended, however it closed.
    thread->WaitFor();
  }
  thread.reset();
  // Sent however the run ended, so the lists and buttons are also right after a calculation that
  // gave no result.
  ModuleEventHandler().CallSimple("boolean_updatestatus");
  ModuleEventHandler().QueueSimple("dorender");
}

namespace {

// A result without a live face holds nothing a part could be made of: a difference of parts
// that the subtracted parts cover, shells all filtered as noise, faces all removed as degenerate.
bool HoldsNothing(const TQGM_VirtualMesh& mesh) {
  // The state of each slot counts, not their number: a mesh with 100 slots that are all deleted
  // still holds nothing, and so does one with no slots. The search stops at the first live face.
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i)
    if (QGM_IsLiveFace(mesh.GetFace(i))) return false;
  return true;
}

}  // namespace

// Takes the result out of the thread, filters it and builds the preview. The earlier result goes
// first, so a thread that delivers none leaves the workbench without a result and not with an
// outdated one. The cast relies on Calculate starting only TCalculationThread_Boolean.
void TKorvaneModule_Boolean::CalculationSucceeded(TCalculationThread& thread) {
  FreeResult();
  Result = static_cast<TCalculationThread_Boolean&>(thread).TakeResult();
  if (!Result) return;
  Result->NeedInformationHandler();
  TConfigHandler& config = ConfigHandler();
  // The filter changes the result itself, so the preview shows what will be applied. Shells
  // removed here come back only with a new calculation.
  if (config.GetBool("boolean", "filtershells"))
    TQGM_Mesh_Advanced(*Result).RemoveSmallShells(
        config.GetFloat("boolean", "filtershellstolerance"));
  // Has to follow the filter, which may have deleted the last live face.
  ResultHoldsNothing = HoldsNothing(*Result);
  PreviewModel = std::make_unique<TOGLmeshModel>(
      SchemeOf(GetViewEngineClass()), OGLLoadNormals | OGLLoadColors | OGLLoadTexCoords, *Result);
  PreviewModel->SetLightingEnabled(true);
  PreviewModel->SetColor(NamedColour("default_boolean_preview"));
  PreviewModel->SetModelId(PreviewModelId);
  UpdateEngineModelLists();
  ModuleEventHandler().CallSimple("dorender");
}

// Empty both when there is no result and when the result has faces; only a result without live
// faces produces a line.
std::string TKorvaneModule_Boolean::ResultLogLine() const {
  return Result && ResultHoldsNothing ? StringResources().GetString("BOOLEAN_RESULTEMPTY")
                                      : std::string();
}

// The roles are kept, so the same parts can go straight into another operation. The result must be
// gone before the lists are rebuilt, as CollectSceneModels shows the preview for as long as it
// exists.
void TKorvaneModule_Boolean::DiscardResult() {
  FreeResult();
  UpdateEngineModelLists();
  ModuleEventHandler().CallSimple("boolean_updatestatus");
  ModuleEventHandler().CallSimple("dorender");
}

// A single part is named as a removal of self-intersections whatever the mode was. With more parts
// the mode selects the pattern: subtracting with three parts uses "boolean_subtract" and the count
// 3. A mode that is neither add nor subtract counts as intersect.
std::string TKorvaneModule_Boolean::ResultPartName(uint8_t mode, int32_t partCount,
                                                   const std::string& firstPartName) {
  TPrefixSuffixHandler& names = GetPrefixSuffixHandler();
  if (partCount == 1) return names.MakeName("boolean_removeselfintersections", firstPartName);
  const char* operation = mode == static_cast<uint8_t>(TBooleanMode::Add) ? "boolean_unify"
                          : mode == static_cast<uint8_t>(TBooleanMode::Subtract)
                              ? "boolean_subtract"
                              : "boolean_intersect";
  return names.MakeNameWithCount(operation, firstPartName, partCount);
}

// Turns the result into a new part with one undo step. Result and Roles are cleared only near the
// end, so an error while the mesh is being prepared or added leaves the preview and the roles in
// place for another try.
void TKorvaneModule_Boolean::ApplyResult() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr || !Result) return;
  TConfigHandler& config = ConfigHandler();
  // A copy without the slots that the noise-shell filter left deleted, which the mesh manager
  // refuses.
  std::unique_ptr<TQGM_BasicMesh> mesh = TQGM_BasicMesh::CreateCopy(*Result);
  // These two settings are in the section "module_boolean", whereas the noise-shell filter reads
  // its own from "boolean".
  if (config.GetBool("module_boolean", "removedegeneratefaces")) {
    TDegenerateFaceRemoval removal(
        std::move(mesh), config.GetFloat("module_boolean", "removedegeneratefacestolerance"));
    // The removal owns the mesh while it runs; mesh is empty from the move until TakeResult hands
    // it back.
    removal.Execute();
    mesh = removal.TakeResult();
  }
  // An empty result adds no part: the user is told, and the workbench offers the operations
  // again.
  if (HoldsNothing(*mesh)) {
    // The result is discarded first, so the workbench already shows the parts again behind the
    // message.
    DiscardResult();
    ShowMessageDialog(StringResources().GetString("BOOLEAN_RESULTEMPTY"), mtInformation, mbOK);
    return;
  }
  // The mesh manager refuses a mesh it cannot take before the scene has changed.
  TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(mesh), nullptr, false);
  // The colour of the first part of an import.
  const auto colour =
      static_cast<uint32_t>(config.GetColorManager().GetColor("part_defaultcolor1"));
  // Afterwards only the new part is selected, which also makes it the one green part if the
  // workbench is opened again straight away.
  tree->SetAllSelected(false);
  TQGM_MeshTreeMesh* made =
      tree->GetRootGroup()->AddMesh(&entry, ResultPartName(LastMode, LastPartCount, FirstPartName),
                                    nullptr, nullptr, true, colour);
  made->SetSelected(true);
  auto* step =
      new TQMS_UndoManagerState_MeshesReplace(*GetParentModule()->GetUndoManager(), *tree, *made);
  std::vector<TQGM_MeshTreeMesh*> replaced;
  if (RemoveOriginals)
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
      TQGM_MeshTreeMesh* part = tree->GetMesh(i);
      // The new part is already in the tree but has no role, so it is passed over here and cannot
      // be removed along with the originals.
      if (GetRole(part->GetID()) == 0) continue;
      step->AddRemoved(*part);
      // Collected first and removed later: taking parts out during this loop would shift the
      // indices and skip some of them.
      replaced.push_back(part);
    }
  step->Push();
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
  // Removal waits until the undo step has recorded the parts and been pushed, because the step
  // needs them while they are still in the tree.
  for (TQGM_MeshTreeMesh* part : replaced) part->GetOwnerGroup()->RemoveMesh(part);
  tree->MarkChanged();
  tree->RebuildTreeEntry();
  FreeResult();
  // The roles may now name parts that are gone, so none are carried over.
  Roles.clear();

  TModuleEventHandler& events = ModuleEventHandler();
  events.CallSimple("default_buildogltree");
  events.CallSimple("default_updateoglscene");
  events.CallSimple("korvane_updateundomenu");
  // Under any other kind of parent the part is still added; only the workspace's current part and
  // its tree view are not updated.
  if (auto* workspace = dynamic_cast<TKorvaneModule_Default*>(GetParentModule())) {
    workspace->SetCurrentPart(made->GetID());
    workspace->RefreshMeshTreeEntry();
    workspace->RefreshAfterPartChange();
  }
  // Comes last because it leaves this workbench, and by now the scene and the workspace already
  // know the new part.
  events.CallStringValue("activatemodule", "default");
}
