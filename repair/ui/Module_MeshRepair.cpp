// The mesh repair workbench: modes, mouse and keys, menus, popups and tool bar.
#include "repair/ui/Module_MeshRepair.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "render/OGLstate.h"
#include "render/OGLrenderEngine.h"
#include "repair/ui/MeshRepairSettings.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshTree.h"
#include "shell/KorvaneTree.h"
#include "repair/ui/SnapIn_MeshRepair.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/QMS_ModuleSnapIn.h"

#include <QWidget>
#include <QAbstractSpinBox>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

TModuleEventHandler& Events() { return ModuleEventHandler(); }

// Passed as the insert position for entries that belong at the end; it only has to be larger than
// any real menu length.
constexpr int32_t AtEnd = 1000000;

using M = TMeshRepairMode;

// AddIcons registers these names, and the menus, popups and tool bar below refer to their icons by
// them, so a misspelt name breaks the link without a compile error.
const char* const IconNames[] = {
    "zoom_model", "mode_zoom", "meshrepair_selectall", "meshrepair_offsetedge",
    "meshrepair_smooth", "meshrepair_closeline", "meshrepair_inserttomesh",
    "meshrepair_resetline", "meshrepair_zoomselected", "meshrepair_clearselection",
    "meshrepair_flipselection", "meshrepair_toggleselection", "meshrepair_selectfaces",
    "meshrepair_addfaces", "meshrepair_removefaces", "meshrepair_addnodes",
    "meshrepair_selectsurfaces", "meshrepair_selectshells", "meshrepair_selectattached",
    "meshrepair_selectsurrounding", "meshrepair_fixtrivialholes", "meshrepair_fixspecifiedholes",
    "meshrepair_fixallholes", "meshrepair_expandselection", "meshrepair_shrinkselection",
    "meshrepair_stitch", "meshrepair_extract", "meshrepair_automatic",
    "meshrepair_splitnonorientededges", "meshrepair_fixflippedtriangles", "meshrepair_closehole",
    "meshrepair_apply", "meshrepair_remove", "meshrepair_selfintersections_detect",
    "meshrepair_selfintersections_remove", "meshrepair_selfintersections_split_off",
    "meshrepair_remove_degenerated", "meshrepair_remove_double",
    "meshrepair_overlappingtriangles", "meshrepair_selectshellsnegativevolume",
    "meshrepair_movenode", "meshrepair_hidefaces", "meshrepair_showfaces", "info_selection"};

// The tool-bar toggles and the mode each stands for.
struct TModeButton {
  const char* Name;
  TMeshRepairMode Mode;
};
// The names must equal those given to the check buttons in BuildToolbar, since UpdateToolbarStates
// matches by name. MoveNodes has no entry, so none of these buttons is down in that mode.
const TModeButton ModeButtons[] = {
    {"meshrepair_zoom", M::ChangeView},
    {"meshrepair_selectfaces", M::SelectFaces},
    {"meshrepair_selectsurfaces", M::SelectSurfaces},
    {"meshrepair_selectshells", M::SelectShells},
    {"meshrepair_addfaces", M::AddFaces},
    {"meshrepair_addnodes", M::AddNodes},
};

// Controls in which Delete edits text or moves a value instead of deleting faces.
bool IsEditingControl(QWidget* control) {
  if (control == nullptr) return false;
  return qobject_cast<QLineEdit*>(control) != nullptr ||
         qobject_cast<QTextEdit*>(control) != nullptr ||
         qobject_cast<QPlainTextEdit*>(control) != nullptr ||
         qobject_cast<QScrollBar*>(control) != nullptr ||
         qobject_cast<QAbstractSpinBox*>(control) != nullptr ||
         qobject_cast<QAbstractItemView*>(control) != nullptr;
}

}  // namespace

TKorvaneModule_MeshRepair::TKorvaneModule_MeshRepair(TKorvaneModule_Virtual* parent)
    : TKorvaneModule_Bauteil_Virtual(parent),
      ActionHandler(std::make_unique<TRepairActionHandler>()) {
  // Done in the constructor, so the default scripts come before those that LoadUserScripts adds.
  ActionHandler->AddDefaultScripts();
}

// The frame goes first: it reads the scripts of the action handler.
TKorvaneModule_MeshRepair::~TKorvaneModule_MeshRepair() { OwnedFrame.reset(); }

IDefaultModulePartInterface* TKorvaneModule_MeshRepair::GetHost() const {
  // Null when the parent module does not offer the part interface; the callers that use the host
  // test for it.
  return dynamic_cast<IDefaultModulePartInterface*>(GetParentModule());
}

// Looks the repair up anew on each call instead of storing it, so the answer follows the host's
// current part option. Null means there is no host, no current option, or one of another kind, and
// each command has to cope with that.
TModuleOption_MeshRepair* TKorvaneModule_MeshRepair::GetCurrentOption() {
  IDefaultModulePartInterface* host = GetHost();
  if (host == nullptr) return nullptr;
  return dynamic_cast<TModuleOption_MeshRepair*>(host->GetCurrentPartOption());
}

TOGLstate* TKorvaneModule_MeshRepair::GetOGLState() const {
  // The cast is needed only because GetCurrentOption is not const. While a repair is current its
  // own render state is used, so each repair keeps its own view; otherwise the base class supplies
  // one.
  auto* self = const_cast<TKorvaneModule_MeshRepair*>(this);
  if (TModuleOption_MeshRepair* repair = self->GetCurrentOption())
    return &repair->GetRenderState();
  return TKorvaneModule_Bauteil_Virtual::GetOGLState();
}

TQMS_UndoManager* TKorvaneModule_MeshRepair::GetUndoManager() {
  // The history belongs to the repair as well, so undo follows whichever repair is current.
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) return repair->GetUndoManager();
  return TKorvaneModule_Bauteil_Virtual::GetUndoManager();
}

// ---------------------------------------------------------------------------------------------
// Activation, modes, current repair.

void TKorvaneModule_MeshRepair::Activate() {
  TKorvaneModule_Bauteil_Virtual::Activate();
  Events().CallSimple("showcurrentframe");
  // Called here in its own right because SetMode returns at once, without resetting anything, when
  // the module is already in SelectFaces.
  ResetInteraction();
  SetMode(M::SelectFaces);
  Events().QueueSimple("meshrepair_updatetoolbarenabledtools");
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) SetSceneBox(repair->GetMeshBox());
  UpdateEngineModelLists();
  UpdateRenderState();
}

void TKorvaneModule_MeshRepair::Deactivate() { TKorvaneModule_Bauteil_Virtual::Deactivate(); }

void TKorvaneModule_MeshRepair::GetFrameName(std::string& name) {
  TQMS_ModuleSnapInHandler* snapIns = GetSnapInHandler();
  // An active snap-in shows its own frame, which is why showcurrentframe is sent again after
  // SetMode has deactivated one.
  if (snapIns != nullptr && snapIns->ActiveSnapIn != nullptr) {
    snapIns->ActiveSnapIn->GetFrameName(name);
    return;
  }
  name = "meshrepair";
}

void TKorvaneModule_MeshRepair::SetMode(TMeshRepairMode mode) {
  // Also protects PreviousMode: choosing ChangeView twice would otherwise store ChangeView as the
  // mode to go back to, and MouseUp could no longer leave it.
  if (mode == Mode) return;
  PreviousMode = Mode;
  Mode = mode;
  Events().CallCursor("setcursor", mode == M::ChangeView ? 5 : CursorDefault);
  UpdateToolbarStates();
  UpdateMainMenuStates();
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) {
    // A preview or a half-made edge connection belongs to the mode being left and would otherwise
    // linger in the scene of the new one.
    repair->RemovePreviewModel();
    repair->ResetEdgeConnection();
    UpdateEngineModelLists();
    UpdateRenderState();
  }
  TQMS_ModuleSnapInHandler* snapIns = GetSnapInHandler();
  if (snapIns != nullptr && snapIns->ActiveSnapIn != nullptr) {
    // An active repair snap-in receives the mouse before the modes do, so the new mode could not
    // react to a click while it stays active.
    snapIns->DeactivateSnapIn();
    Events().CallSimple("showcurrentframe");
  }
  ResetInteraction();
  NeedsRepaint = true;
  Events().CallSimple("dorender");
  Events().CallSimple("updatestatusbar");
}

void TKorvaneModule_MeshRepair::SetCurrentOption(int32_t optionId) {
  IDefaultModulePartInterface* host = GetHost();
  // The interaction and mode are reset while the old repair is still current, so that the clean-up
  // in SetMode reaches its preview and not that of the repair about to be shown.
  ResetInteraction();
  SetMode(M::SelectFaces);
  if (host != nullptr) host->SetCurrentPartOption(optionId);
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) {
    // A repair shown for the first time has no render engine yet: it takes over the display
    // options of the module's engine, and the view is fitted to its box. One shown before keeps
    // its own view.
    if (repair->GetRenderEngine() == nullptr) {
      repair->ApplyDisplayOptions(GetEngine());
      ResetView(repair->GetMeshBox(), 0);
    }
    SetSceneBox(repair->GetMeshBox());
  }
  if (TOGLscreen* screen = TOGLrenderEngineRegistry::GetScreen())
    GetOGLState()->SetViewportFromScreen(*screen);
  Events().CallSimple("meshrepair_updateview");
  UpdateEngineModelLists();
  UpdateRenderState();
  Events().CallSimple("korvane_updateundomenu");
  // The frame showed the repair before its view was built, which counts the border edges.
  Events().CallSimple("meshrepair_updatecurrentmeshrepairstats");
}

void TKorvaneModule_MeshRepair::CreateNewRepair() {
  IDefaultModulePartInterface* host = GetHost();
  if (host == nullptr) return;
  TModuleOptionHandler* options = host->GetCurrentPartOptions();
  if (options == nullptr) return;
  TModuleOption* repair = options->FindOptionOfClass(TModuleOption_MeshRepair::Class());
  // A part gets one repair: if it has one already, nothing is created or put on the undo stack,
  // and the call only selects the existing entry in the tree.
  if (repair == nullptr) {
    TModuleOptionMeshContainer container;
    // The current part is handed over in a container, from which the new repair is made.
    host->AddCurrentPartToContainer(container);
    repair = options->GetOrAddOption(TModuleOption_MeshRepair::Class(), &container);
    TQGM_MeshTree* tree = host->GetActiveMeshTree();
    // Recorded only for a repair created just now. Without an active mesh tree the state gets an
    // empty id.
    auto* state = new TQMS_UndoManagerState_MeshRepair_CreateOption(
        *repair->GetUndoManager(), tree != nullptr ? tree->AssociatedUUID : TUUID{}, *repair);
    state->Push();
    Events().CallSimple("korvane_updateundomenu");
  }
  // Must come before the lookup, which searches the tree for a child carrying the id of the
  // repair.
  host->RefreshMeshTreeEntry();
  if (TKorvaneTreeEntry* entry =
          host->FindCurrentPartTreeChild(static_cast<uintptr_t>(repair->GetId())))
    entry->SelectNode();
  UpdateEngineModelLists();
  UpdateRenderState();
}

void TKorvaneModule_MeshRepair::DeleteRepair() {
  IDefaultModulePartInterface* host = GetHost();
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (host == nullptr || repair == nullptr) return;
  // Option 0 is made current first, so the view and the state of the module have let go of the
  // repair before it is removed. The pointer was fetched above, as GetCurrentOption would not
  // return this repair any more.
  SetCurrentOption(0);
  if (TModuleOptionHandler* options = host->GetCurrentPartOptions()) options->RemoveOption(repair);
  host->FocusCurrentPartTreeEntry();
}

namespace {

// Edges with other than two faces, counted on the working mesh: the view that counts them may
// not be built yet when a repair becomes current.
int32_t OpenEdgeCount(TModuleOption_MeshRepair& repair) {
  const TQGM_Mesh_Advanced& mesh = repair.GetWorkingMesh();
  int32_t count = 0;
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    // The same test as in the border edge model of the view, so both arrive at the same number.
    if (QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) != 2) ++count;
  }
  return count;
}

}  // namespace

void TKorvaneModule_MeshRepair::PartOptionChanged() {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  // Turns the automatic statistics off for meshes with many open edges: 1000 still leaves them on,
  // 1001 switches them off. Nothing here switches them on again for a smaller mesh. The second
  // event makes the check box follow the setting.
  if (repair != nullptr && OpenEdgeCount(*repair) > 1000) {
    ConfigHandler().SetBool("module_repair", "statsautoupdate", false, false);
    Events().CallSimple("meshrepair_refreshautoupdatecheckbox");
  }
  Events().CallSimple("meshrepair_showrepair");
}

void TKorvaneModule_MeshRepair::UpdateSelectionTools() {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  // Deleting and flipping need at least one selected face. The menu repeats this test for its own
  // entries through the call at the end.
  const bool hasSelection = repair != nullptr && repair->GetSelectedFaceCount() > 0;
  if (ToolbarHandler != nullptr)
    if (TModuleToolbarHandlerBar* bar = ToolbarHandler->GetBar("tools", GetModuleId()))
      for (int32_t i = 0; i < bar->GetEntryCount(); ++i) {
        TModuleToolbarHandlerEntry* entry = bar->GetEntry(i);
        if (entry->Name == "meshrepair_deleteselection" ||
            entry->Name == "meshrepair_flipselection")
          entry->SetEnabled(hasSelection);
      }
  UpdateMainMenuStates();
}

// ---------------------------------------------------------------------------------------------
// Mouse and keys.

bool TKorvaneModule_MeshRepair::MouseDown(TRectangleSelection* selection, TMouseButton button,
                                          TShiftState shift, int32_t x, int32_t y) {
  // Set before the base class handles the press, and recomputed on each one, so it does not
  // survive into a press in another mode.
  ZoomRectangleMode = button == mbLeft && Mode == M::ChangeView;
  bool handled = TKorvaneModule_Bauteil_Virtual::MouseDown(selection, button, shift, x, y);
  Events().CallControl("setactivecontrol");
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return handled;
  TQMS_ModuleSnapInHandler* snapIns = GetSnapInHandler();
  // An active repair snap-in takes the press alone: no mode code runs, and neither the press
  // position nor the selection operation is updated.
  if (snapIns != nullptr)
    if (auto* snapIn = dynamic_cast<TSnapIn_MeshRepair*>(snapIns->ActiveSnapIn))
      return snapIn->MouseDown(x, y, shift);
  // MouseUp compares with this position to tell a right click from a drag.
  PressX = x;
  PressY = y;
  // Fixed at the press and reused by MouseMove for the whole stroke, so releasing Shift halfway
  // does not change what the stroke does.
  SelectionOperation = (shift & ssShift) != 0 ? 0 : 2;
  if (button == mbLeft) {
    int32_t face = -1;
    switch (Mode) {
      case M::SelectFaces:
      case M::SelectSurfaces:
      case M::SelectShells:
        // If the base class has already used the press, the selection is left untouched.
        if (handled) {
          UpdateToolbarStates();
          handled = true;
          break;
        }
        // With Shift or Ctrl the existing selection is kept and ExtendSelection allows painting
        // while dragging. A plain click clears the selection first, so a click beside the part
        // deselects everything; it counts as handled even when it hits nothing.
        if ((shift & (ssShift | ssCtrl)) != 0) {
          ExtendSelection = true;
        } else {
          repair->ClearSelection();
          Events().CallSimple("meshrepair_clearshellselection");
          handled = true;
        }
        if (Mode == M::SelectFaces) {
          if (repair->PaintSelectFace(x, y, face, SelectionOperation)) handled = true;
        } else if (Mode == M::SelectSurfaces) {
          if (repair->PaintSelectSurface(x, y, face, SelectionOperation)) handled = true;
        } else if (repair->SelectShellAt(x, y, face, SelectionOperation)) {
          handled = true;
          // Sent with the face that was hit, so listeners can find the shell.
          Events().CallIntValue("meshrepair_onshellclick", face);
        }
        if (handled) UpdateSelectionTools();
        break;
      // The result replaces whatever the base class reported. The flag only satisfies the
      // signature here, because the statistics are refreshed below after each press.
      case M::AddFaces: {
        bool changed = false;
        handled = repair->ClickBorderEdge(x, y, changed);
        break;
      }
      case M::AddNodes: {
        bool changed = false;
        handled = repair->SplitFaceAt(x, y, changed);
        if (changed) Events().CallSimple("meshrepair_updatecurrentmeshrepairstats");
        break;
      }
      case M::MoveNodes:
        handled = repair->PickNode(x, y);
        break;
      default:
        break;
    }
  }
  // Sent after a press with any button as long as a repair is current, whether or not something
  // changed.
  Events().CallSimple("meshrepair_updatecurrentmeshrepairstats");
  return handled;
}

bool TKorvaneModule_MeshRepair::MouseMove(TRectangleSelection* selection, TShiftState shift,
                                          int32_t x, int32_t y) {
  bool handled = TKorvaneModule_Bauteil_Virtual::MouseMove(selection, shift, x, y);
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return handled;
  TQMS_ModuleSnapInHandler* snapIns = GetSnapInHandler();
  if (snapIns != nullptr)
    if (auto* snapIn = dynamic_cast<TSnapIn_MeshRepair*>(snapIns->ActiveSnapIn)) {
      // The call stands on the left of the operator so that the snap-in sees the move even when
      // the base class has already handled it.
      handled = snapIn->MouseMove(x, y, shift) || handled;
      if (handled) {
        UpdateRenderState();
        NeedsRepaint = true;
      }
      return handled;
    }
  // The base class has used the move, so the render state is refreshed and the modes do not see
  // it.
  if (handled) {
    UpdateRenderState();
    NeedsRepaint = true;
    return handled;
  }
  const bool leftDown = GetOGLState()->DragMode == 1;
  int32_t face = -1;
  switch (Mode) {
    case M::SelectFaces:
      // Faces are painted only in a stroke begun with Shift or Ctrl; a plain click stays with the
      // single face it hit. Surfaces and shells follow the drag without that condition.
      if (leftDown && ExtendSelection)
        handled = repair->PaintSelectFace(x, y, face, SelectionOperation);
      break;
    case M::SelectSurfaces:
      if (leftDown) handled = repair->PaintSelectSurface(x, y, face, SelectionOperation);
      break;
    case M::SelectShells:
      if (leftDown && repair->SelectShellAt(x, y, face, SelectionOperation)) {
        handled = true;
        Events().CallIntValue("meshrepair_onshellclick", face);
      }
      break;
    // The three editing modes react without a button: a border edge is highlighted or a split
    // previewed under the cursor, and a picked node follows it.
    case M::AddFaces:
      handled = repair->HoverBorderEdge(x, y);
      break;
    case M::AddNodes:
      handled = repair->PreviewFaceSplit(x, y);
      break;
    case M::MoveNodes:
      handled = repair->MovePickedNode(x, y);
      break;
    default:
      break;
  }
  return handled;
}

bool TKorvaneModule_MeshRepair::MouseUp(TRectangleSelection* selection, TMouseButton button,
                                        TShiftState shift, int32_t x, int32_t y) {
  bool handled = TKorvaneModule_Bauteil_Virtual::MouseUp(selection, button, shift, x, y);
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return handled;
  TQMS_ModuleSnapInHandler* snapIns = GetSnapInHandler();
  if (snapIns != nullptr)
    if (auto* snapIn = dynamic_cast<TSnapIn_MeshRepair*>(snapIns->ActiveSnapIn))
      return snapIn->MouseUp(x, y, shift);
  // ChangeView lasts for one left drag. Releasing the button returns to the mode before it, so
  // someone who zooms while adding nodes goes on adding nodes.
  if (button == mbLeft && Mode == M::ChangeView) {
    SetMode(PreviousMode);
    handled = true;
  }
  if (button == mbRight) {
    // A popup opens only if the mouse stayed within 4 pixels of the press on both axes; from 5 on
    // it counts as a drag.
    if (std::abs(x - PressX) < 5 && std::abs(y - PressY) < 5) {
      int32_t index = -1;
      std::string popup = "background";
      // The edge is tried first, because it lies on the rim of a face and the face would otherwise
      // win. Then comes the face, whose popup depends on whether it is selected, and last the
      // background.
      if (repair->PickBorderEdge(x, y, index)) {
        popup = "edge";
      } else if (repair->PickFace(x, y, index)) {
        popup = repair->GetSelection().GetBit(static_cast<uint32_t>(index)) ? "selection" : "face";
      }
      LastPopup = popup;
      ShowPopupMenu(popup, x, y, true);
    }
    UpdateToolbarStates();
  }
  // Ends the move on release, and the statistics are refreshed only if EndNodeMove reports that
  // one was under way.
  if (Mode == M::MoveNodes && repair->EndNodeMove()) {
    handled = true;
    Events().CallSimple("meshrepair_updatecurrentmeshrepairstats");
  }
  // The permission to paint ends with the stroke; the next press has to grant it again.
  ExtendSelection = false;
  NeedsRepaint = handled;
  return handled;
}

bool TKorvaneModule_MeshRepair::DblClick(TRectangleSelection*) {
  TQMS_ModuleSnapInHandler* snapIns = GetSnapInHandler();
  if (snapIns != nullptr)
    if (auto* snapIn = dynamic_cast<TSnapIn_MeshRepair*>(snapIns->ActiveSnapIn))
      return snapIn->DblClick(0, 0);
  return false;
}

bool TKorvaneModule_MeshRepair::KeyDown(uint16_t& key, TShiftState shift) {
  bool handled = TKorvaneModule_Bauteil_Virtual::KeyDown(key, shift);
  // A key of 0 means the base class has consumed it.
  if (key == 0) return handled;
  const TKeyboardShortCutHandler& shortcuts = TKeyboardShortCutHandler::GetInstance();
  const uint32_t flags = GetShortcutModifierFlags(shift);
  // The key is tested again on each call, because consume sets it to 0. The chain below stops at
  // the first match, so if two actions share a shortcut, the earlier one wins.
  const auto pressed = [&](TKeyboardShortCutType action) {
    return key != 0 && shortcuts.IsShortcutPressed(action, key, flags);
  };
  // Setting the key to 0 tells the caller through the reference that it is used up.
  const auto consume = [&] {
    key = 0;
    handled = true;
  };
  // The repair's history holds only its start, whose undo would throw the repair away: the
  // undo key takes no step here, and no question about discarding the work.
  if (pressed(ksUndo)) {
    consume();
  } else if (pressed(ksRepairDeleteFaces)) {
    if (!IsEditingControl(Events().CallControl("getactivecontrol"))) DeleteSelection();
    consume();
  } else if (pressed(ksRepairExpandSelection)) {
    GrowSelection();
    consume();
  } else if (pressed(ksRepairShrinkSelection)) {
    ShrinkSelection();
    consume();
  } else if (pressed(ksRepairSelectFaces)) {
    SetMode(M::SelectFaces);
    consume();
  } else if (pressed(ksRepairSelectSurfaces)) {
    SetMode(M::SelectSurfaces);
    consume();
  } else if (pressed(ksRepairSelectShells)) {
    SetMode(M::SelectShells);
    consume();
  } else if (pressed(ksRepairDeselect)) {
    // The mode goes first, which also ends an active snap-in if the mode changes; the selection is
    // cleared afterwards in either case.
    SetMode(M::SelectFaces);
    ClearSelection();
    consume();
  }
  return handled;
}

bool TKorvaneModule_MeshRepair::KeyUp(uint16_t&, TShiftState) { return false; }

void TKorvaneModule_MeshRepair::Idle(bool& done) {
  TKorvaneModule_Bauteil_Virtual::Idle(done);
  // ApplyPendingCreaseAngle refuses while the last change is less than half a second old. The flag
  // therefore stays set until it succeeds, and each idle call tries again, so the last angle of a
  // quick slider drag is not lost.
  if (PendingCreaseAngle) {
    TModuleOption_MeshRepair* repair = GetCurrentOption();
    if (repair != nullptr && repair->ApplyPendingCreaseAngle()) {
      PendingCreaseAngle = false;
      Events().CallSimple("dorender");
    }
  }
}

void TKorvaneModule_MeshRepair::GetStatusTexts(std::string& text1, std::string& text2) {
  const auto tr = [](const std::string& key) { return StringResources().GetString(key); };
  const char* key = nullptr;
  switch (Mode) {
    case M::ChangeView: key = "STATUS_MESHREPAIR_CHANGEVIEW"; break;
    case M::SelectFaces: key = "STATUS_MESHREPAIR_SELECTFACES"; break;
    case M::SelectSurfaces: key = "STATUS_MESHREPAIR_SELECTSURFACES"; break;
    case M::SelectShells: key = "STATUS_MESHREPAIR_SELECTSHELLS"; break;
    case M::AddFaces: key = "STATUS_MESHREPAIR_ADDFACES"; break;
    case M::AddNodes: key = "STATUS_MESHREPAIR_ADDNODES"; break;
    // MoveNodes has no text, so both strings come out empty. For the other modes the second key is
    // the first with _DESCRIPTION added, and both must exist in the string resources.
    default: break;
  }
  text1 = key != nullptr ? tr(key) : std::string();
  text2 = key != nullptr ? tr(std::string(key) + "_DESCRIPTION") : std::string();
}

void TKorvaneModule_MeshRepair::ApplySettings() {
  // A full rebuild, since values such as the bad face length limit are read only while the models
  // are built. It also drops the highlighted lines and the marked duplicate faces.
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) repair->ResetView();
  UpdateEngineModelLists();
  UpdateRenderState();
}

TOGLmodelRBTree* TKorvaneModule_MeshRepair::CollectSceneModels() {
  // The base class makes the tree and the repair adds its models to it, so those of the module
  // stay in the scene. The overlay works the same way.
  TOGLmodelRBTree* models = TKorvaneModule_Bauteil_Virtual::CollectSceneModels();
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) repair->AddModelsToScene(models);
  return models;
}

TOGLmodelRBTree* TKorvaneModule_MeshRepair::CollectOverlayModels() {
  TOGLmodelRBTree* models = TKorvaneModule_Bauteil_Virtual::CollectOverlayModels();
  if (TModuleOption_MeshRepair* repair = GetCurrentOption())
    repair->AddOverlayModelsToScene(models);
  return models;
}

// ---------------------------------------------------------------------------------------------
// Icons, menus, popups, tool bar.

void TKorvaneModule_MeshRepair::AddIcons() {
  TKorvaneModule_Bauteil_Virtual::AddIcons();
  // There may be no icon list, for which nothing is registered.
  if (IconList == nullptr) return;
  for (const char* name : IconNames) IconList->AddResourceIcon(name);
}

void TKorvaneModule_MeshRepair::BuildMainMenu() {
  TKorvaneModule_Bauteil_Virtual::BuildMainMenu();
  // Menu handlers receive the sender, which no command here needs; this wraps a command without
  // arguments to fit.
  const auto call = [this](std::function<void()> f) {
    return [f = std::move(f)](TObject*) { f(); };
  };
  AddMainMenuEntry("edit\\markall", "MENU_MESHREPAIR_SELECTALL", call([this] { SelectAll(); }),
                   "meshrepair_selectall", ksSelectAll, AtEnd);
  AddMainMenuEntry("edit\\marknone", "MENU_MESHREPAIR_CLEARSELECTION",
                   call([this] { ClearSelection(); }), "meshrepair_clearselection", ksNone, AtEnd);
  AddMainMenuEntry("edit\\markinvert", "MENU_MESHREPAIR_TOGGLESELECTION",
                   call([this] { InvertSelection(); }), "meshrepair_toggleselection",
                   ksInvertSelection, AtEnd);
  AddMainMenuEntry("edit\\negativevolume", "MENU_MESHREPAIR_SELECTNEGATIVEVOLUMESHELLS",
                   call([this] { SelectInvertedShells(); }),
                   "meshrepair_selectshellsnegativevolume", ksNone,
                   GetMainMenuIndexAfter("edit\\quer3", false));
  // These top-level menus are registered for this module only in order to be hidden in it.
  for (const char* path : {"part", "extras"})
    AddMainMenuEntry(path, "", nullptr, "", ksNone, AtEnd)->SetVisible(false);
  AddMainMenuEntry("view\\zoom\\view", "MENU_MESHREPAIR_MODE_ZOOM",
                   call([this] { SetMode(M::ChangeView); }), "mode_zoom", ksNone, AtEnd);
  AddMainMenuEntry("view\\zoom\\model", "MENU_MESHREPAIR_ZOOM_PART", call([this] { ZoomToPart(); }),
                   "zoom_model", ksNone, GetMainMenuIndexAfter("view\\zoom\\view", false));
  AddMainMenuEntry("view\\zoom\\selected", "MENU_MESHREPAIR_ZOOM_SELECTED",
                   call([this] { ZoomToSelection(); }), "meshrepair_zoomselected", ksNone,
                   GetMainMenuIndexAfter("view\\zoom\\view", false));
  // The top-level entry is added before the entries whose paths start with it. The same holds for
  // meshedit below.
  AddMainMenuEntry("repair", "MENU_MESHREPAIR_REPAIR", nullptr, "", ksNone,
                   GetMainMenuIndexAfter("view", false));
  struct TEntry {
    const char* Path;
    const char* Key;
    std::function<void()> Command;
    const char* Icon;
  };
  // A path ending in a dash, with no text and no command, is a separator. The commands with a flag
  // get false here, which means the whole mesh; only the popup of a selected face passes true.
  const TEntry repairEntries[] = {
      {"repair\\autorepair", "MENU_MESHREPAIR_AUTOREPAIR", [this] { RunAutoRepair(); },
       "meshrepair_automatic"},
      {"repair\\applyrepair", "MENU_MESHREPAIR_APPLY", [this] { ApplyRepair(); },
       "meshrepair_apply"},
      {"repair\\-", "", nullptr, ""},
      {"repair\\closetrivial", "MENU_MESHREPAIR_CLOSETRIVIALHOLES",
       [this] { CloseTrivialHoles(false); }, "meshrepair_fixtrivialholes"},
      {"repair\\closeallholes", "MENU_MESHREPAIR_CLOSEALLHOLES", [this] { CloseAllHoles(false); },
       "meshrepair_fixallholes"},
      {"repair\\stitch", "MENU_MESHREPAIR_STITCH", [this] { Stitch(false); }, "meshrepair_stitch"},
      {"repair\\-", "", nullptr, ""},
      {"repair\\detectselfintersections", "MENU_MESHREPAIR_DETECTSELFINTERSECTIONS",
       [this] { DetectSelfIntersections(); }, "meshrepair_selfintersections_detect"},
      {"repair\\-", "", nullptr, ""},
      {"repair\\deleteselected", "MENU_MESHREPAIR_DELETESELECTION", [this] { DeleteSelection(); },
       "meshrepair_removefaces"},
      {"repair\\flipselected", "MENU_MESHREPAIR_FLIPSELECTION", [this] { FlipSelection(); },
       "meshrepair_flipselection"},
      {"repair\\fixflipped", "MENU_MESHREPAIR_FIXFLIPPEDTRIANGLES",
       [this] { FixFlippedTriangles(false); }, "meshrepair_fixflippedtriangles"},
      {"repair\\splitunorientededges", "MENU_MESHREPAIR_SPLITUNORIENTEDEDGES",
       [this] { SplitUnorientedEdges(false); }, "meshrepair_splitnonorientededges"},
      {"repair\\-", "", nullptr, ""},
      {"repair\\removedoublefaces", "MENU_MESHREPAIR_REMOVEDOUBLEFACES",
       [this] { RemoveDoubleFaces(); }, "meshrepair_remove_double"},
      {"repair\\removedegeneratedfaces", "MENU_MESHREPAIR_REMOVEDEGENERATEDFACES",
       [this] { RemoveDegeneratedFaces(); }, "meshrepair_remove_degenerated"},
  };
  // An entry without a command must get an empty click method. Wrapping the empty function would
  // give a handler that looks valid and throws std::bad_function_call when clicked.
  for (const TEntry& e : repairEntries)
    AddMainMenuEntry(e.Path, e.Key, e.Command ? TMenuClickMethod(call(e.Command)) : TMenuClickMethod(), e.Icon, ksNone, AtEnd);
  AddMainMenuEntry("meshedit", "MENU_MESHREPAIR_MESHEDIT", nullptr, "", ksNone,
                   GetMainMenuIndexAfter("view", false));
  const TEntry editEntries[] = {
      {"meshedit\\-", "", nullptr, ""},
      {"meshedit\\addfaces", "MENU_MESHREPAIR_MODE_ADDFACES", [this] { SetMode(M::AddFaces); },
       "meshrepair_addfaces"},
      {"meshedit\\addnodes", "MENU_MESHREPAIR_MODE_ADDNODES", [this] { SetMode(M::AddNodes); },
       "meshrepair_addnodes"},
      {"meshedit\\movenodes", "MENU_MESHREPAIR_MODE_MOVENODES", [this] { SetMode(M::MoveNodes); },
       "meshrepair_movenode"},
      {"meshedit\\-", "", nullptr, ""},
      {"meshedit\\extractaspart", "MENU_MESHREPAIR_EXTRACTASPART", [this] { ExtractAsPart(); },
       "meshrepair_extract"},
  };
  // Uses the same rule for empty commands as the repair entries above.
  for (const TEntry& e : editEntries)
    AddMainMenuEntry(e.Path, e.Key, e.Command ? TMenuClickMethod(call(e.Command)) : TMenuClickMethod(), e.Icon, ksNone, AtEnd);
}

void TKorvaneModule_MeshRepair::BuildPopupMenus() {
  TKorvaneModule_Bauteil_Virtual::BuildPopupMenus();
  struct TItem {
    const char* Path;
    const char* Key;
    const char* Icon;
    uint8_t Shortcut;
  };
  // Each popup's entries call the command of the entry's name; only the popup "selection"
  // passes the selection scope.
  const auto command = [this](const std::string& popup, const std::string& name) {
    const bool selected = popup == "selection";
    // The name is captured by value, because the string it comes from is gone long before the
    // entry is clicked.
    return [this, name, selected](TObject*) {
      // The entry's path doubles as the name of its command, so each path in the lists below must
      // appear in this chain; one that does not would build an entry that does nothing when
      // clicked.
      if (name == "closehole" || name == "selectaroundhole" || name == "selectaroundedge")
        EdgePopupClick(name);
      else if (name == "selecttriangle" || name == "selectsurface" || name == "selectshell")
        SelectPopupClick(name);
      else if (name == "expandselection") GrowSelection();
      else if (name == "shrinkselection") ShrinkSelection();
      else if (name == "closetrivial") CloseTrivialHoles(selected);
      else if (name == "closeallholes") CloseAllHoles(selected);
      else if (name == "stitch") Stitch(selected);
      else if (name == "deleteselected") DeleteSelection();
      else if (name == "flipselected") FlipSelection();
      else if (name == "fixflipped") FixFlippedTriangles(selected);
      else if (name == "splitunorientededges") SplitUnorientedEdges(selected);
      else if (name == "extractaspart") ExtractAsPart();
      else if (name == "detectselfintersections") DetectSelfIntersections();
      else if (name == "removedoublefaces") RemoveDoubleFaces();
      else if (name == "removedegeneratedfaces") RemoveDegeneratedFaces();
    };
  };
  const auto add = [&](const char* popup, std::initializer_list<TItem> items) {
    for (const TItem& item : items) {
      const std::string path = item.Path;
      // Separators get neither text nor command, so the dash never reaches the command chain.
      if (path == "-")
        AddPopupMenuEntry(popup, "-", "", nullptr, "", ksNone, AtEnd);
      else
        AddPopupMenuEntry(popup, path, item.Key, command(popup, path), item.Icon, item.Shortcut,
                          AtEnd);
    }
  };
  // Opened by a right click on a border edge. The first three commands concern the picked edge or
  // its hole, while the last two run on the whole mesh, as this popup is not the selection one.
  add("edge", {{"closehole", "POPUP_MESHREPAIR_CLOSEHOLE", "meshrepair_closehole", ksNone},
               {"-", "", "", ksNone},
               {"selectaroundhole", "POPUP_MESHREPAIR_SELECTAROUNDHOLE",
                "meshrepair_selectsurrounding", ksNone},
               {"selectaroundedge", "POPUP_MESHREPAIR_SELECTAROUNDEDGE",
                "meshrepair_selectattached", ksNone},
               {"-", "", "", ksNone},
               {"closetrivial", "POPUP_MESHREPAIR_CLOSETRIVIALHOLES", "meshrepair_fixtrivialholes",
                ksNone},
               {"closeallholes", "POPUP_MESHREPAIR_CLOSEALLHOLES", "meshrepair_fixallholes",
                ksNone}});
  // Builds the popups for an unselected and a selected face from one list, so both keep the same
  // entries and order. Only the text and the scope differ: closetrivial reads as closing trivial
  // holes in the first and calls CloseTrivialHoles(false), and in the second as closing those of
  // the selection and passes true.
  const auto faceLike = [&](const char* popup, bool selection) {
    const auto k = [selection](const char* plain, const char* selected) {
      return selection ? selected : plain;
    };
    add(popup,
        {{"selecttriangle", k("POPUP_MESHREPAIR_SELECTTRIANGLE", "POPUP_MESHREPAIR_DESELECTTRIANGLE"),
          "meshrepair_selectfaces", ksNone},
         {"selectsurface", k("POPUP_MESHREPAIR_SELECTSURFACE", "POPUP_MESHREPAIR_DESELECTSURFACE"),
          "meshrepair_selectsurfaces", ksNone},
         {"selectshell", k("POPUP_MESHREPAIR_SELECTSHELL", "POPUP_MESHREPAIR_DESELECTSHELL"),
          "meshrepair_selectshells", ksNone},
         {"expandselection", "POPUP_MESHREPAIR_EXPANDSELECTION", "meshrepair_expandselection",
          static_cast<uint8_t>(ksRepairExpandSelection)},
         {"shrinkselection", "POPUP_MESHREPAIR_SHRINKSELECTION", "meshrepair_shrinkselection",
          static_cast<uint8_t>(ksRepairShrinkSelection)},
         {"-", "", "", ksNone},
         {"closetrivial",
          k("POPUP_MESHREPAIR_CLOSETRIVIALHOLES", "POPUP_MESHREPAIR_CLOSESELECTEDTRIVIALHOLES"),
          "meshrepair_fixtrivialholes", ksNone},
         {"closeallholes", k("POPUP_MESHREPAIR_CLOSEALLHOLES", "POPUP_MESHREPAIR_CLOSESELECTEDHOLES"),
          "meshrepair_fixallholes", ksNone},
         {"stitch", k("POPUP_MESHREPAIR_STITCH", "POPUP_MESHREPAIR_STITCHSELECTED"),
          "meshrepair_stitch", ksNone},
         {"-", "", "", ksNone},
         {"deleteselected", "POPUP_MESHREPAIR_DELETESELECTION", "meshrepair_removefaces", ksNone},
         {"flipselected", "POPUP_MESHREPAIR_FLIPSELECTION", "meshrepair_flipselection", ksNone},
         {"fixflipped",
          k("POPUP_MESHREPAIR_FIXFLIPPEDTRIANGLES", "POPUP_MESHREPAIR_FIXFLIPPEDSELECTEDTRIANGLES"),
          "meshrepair_fixflippedtriangles", ksNone},
         {"splitunorientededges",
          k("POPUP_MESHREPAIR_SPLITUNORIENTEDEDGES",
            "POPUP_MESHREPAIR_SPLITUNORIENTEDSELECTEDEDGES"),
          "meshrepair_splitnonorientededges", ksNone},
         {"-", "", "", ksNone},
         {"extractaspart", "POPUP_MESHREPAIR_EXTRACTASPART", "meshrepair_extract", ksNone}});
  };
  faceLike("face", false);
  faceLike("selection", true);
  // Has no select or grow entries, since no face lies under the cursor. The delete and flip
  // entries still act on the selection, and UpdatePopupMenu disables them when it is empty.
  add("background",
      {{"closetrivial", "POPUP_MESHREPAIR_CLOSETRIVIALHOLES", "meshrepair_fixtrivialholes", ksNone},
       {"closeallholes", "POPUP_MESHREPAIR_CLOSEALLHOLES", "meshrepair_fixallholes", ksNone},
       {"stitch", "POPUP_MESHREPAIR_STITCH", "meshrepair_stitch", ksNone},
       {"-", "", "", ksNone},
       {"detectselfintersections", "POPUP_MESHREPAIR_DETECTSELFINTERSECTIONS",
        "meshrepair_selfintersections_detect", ksNone},
       {"-", "", "", ksNone},
       {"deleteselected", "POPUP_MESHREPAIR_DELETESELECTION", "meshrepair_removefaces", ksNone},
       {"flipselected", "POPUP_MESHREPAIR_FLIPSELECTION", "meshrepair_flipselection", ksNone},
       {"fixflipped", "POPUP_MESHREPAIR_FIXFLIPPEDTRIANGLES", "meshrepair_fixflippedtriangles",
        ksNone},
       {"splitunorientededges", "POPUP_MESHREPAIR_SPLITUNORIENTEDEDGES",
        "meshrepair_splitnonorientededges", ksNone},
       {"-", "", "", ksNone},
       {"removedoublefaces", "POPUP_MESHREPAIR_REMOVEDOUBLEFACES", "meshrepair_remove_double",
        ksNone},
       {"removedegeneratedfaces", "POPUP_MESHREPAIR_REMOVEDEGENERATEDFACES",
        "meshrepair_remove_degenerated", ksNone}});
}

void TKorvaneModule_MeshRepair::BuildToolbar() {
  TKorvaneModule_Bauteil_Virtual::BuildToolbar();
  if (ToolbarHandler == nullptr) return;
  TModuleToolbarHandlerBar* bar =
      ToolbarHandler->GetOrAddBar("tools", "TOOLBARHINT_TOOLS", GetModuleId(), 2);
  const auto call = [](std::function<void()> f) { return [f = std::move(f)](TObject*) { f(); }; };
  // Each toggle only calls SetMode; which button is down is decided afterwards in
  // UpdateToolbarStates, so shortcuts and menus move the buttons too.
  const auto toggle = [&](const char* name, const char* icon, const char* hint, M mode) {
    bar->AddCheckButton(name, icon, call([this, mode] { SetMode(mode); }), true, hint, false);
  };
  bar->AddButton("meshrepair_zoom_model", "zoom_model", call([this] {
                   // The render state is brought up to date before the zoom works on it.
                   UpdateRenderState();
                   ZoomToPart();
                 }),
                 "TOOLBARHINT_MESHREPAIR_ZOOM_PART");
  bar->AddButton("meshrepair_zoom_selected", "meshrepair_zoomselected", call([this] {
                   UpdateRenderState();
                   ZoomToSelection();
                 }),
                 "TOOLBARHINT_MESHREPAIR_ZOOM_SELECTED");
  toggle("meshrepair_zoom", "mode_zoom", "TOOLBARHINT_MESHREPAIR_MODE_ZOOM", M::ChangeView);
  bar->AddSpacer();
  toggle("meshrepair_selectfaces", "meshrepair_selectfaces",
         "TOOLBARHINT_MESHREPAIR_MODE_SELECTFACES", M::SelectFaces);
  toggle("meshrepair_selectsurfaces", "meshrepair_selectsurfaces",
         "TOOLBARHINT_MESHREPAIR_MODE_SELECTSURFACES", M::SelectSurfaces);
  toggle("meshrepair_selectshells", "meshrepair_selectshells",
         "TOOLBARHINT_MESHREPAIR_MODE_SELECTSHELLS", M::SelectShells);
  bar->AddSpacer();
  toggle("meshrepair_addfaces", "meshrepair_addfaces", "TOOLBARHINT_MESHREPAIR_MODE_ADDFACES",
         M::AddFaces);
  toggle("meshrepair_addnodes", "meshrepair_addnodes", "TOOLBARHINT_MESHREPAIR_MODE_ADDNODES",
         M::AddNodes);
  bar->AddButton("meshrepair_deleteselection", "meshrepair_removefaces",
                 call([this] { DeleteSelection(); }), "TOOLBARHINT_MESHREPAIR_DELETESELECTION");
  bar->AddButton("meshrepair_flipselection", "meshrepair_flipselection",
                 call([this] { FlipSelection(); }), "TOOLBARHINT_MESHREPAIR_FLIPSELECTION");
  bar->AddSpacer();
  bar->AddButton("meshrepair_selectall", "meshrepair_selectall", call([this] { SelectAll(); }),
                 "TOOLBARHINT_MESHREPAIR_SELECTALL");
  bar->AddButton("meshrepair_clearselection", "meshrepair_clearselection",
                 call([this] { ClearSelection(); }), "TOOLBARHINT_MESHREPAIR_CLEARSELECTION");
  bar->AddButton("meshrepair_toggleselection", "meshrepair_toggleselection",
                 call([this] { InvertSelection(); }), "TOOLBARHINT_MESHREPAIR_TOGGLESELECTION");
}

void TKorvaneModule_MeshRepair::UpdateToolbarStates() {
  TKorvaneModule_Bauteil_Virtual::UpdateToolbarStates();
  if (ToolbarHandler == nullptr) return;
  TModuleToolbarHandlerBar* bar = ToolbarHandler->GetBar("tools", GetModuleId());
  if (bar == nullptr) return;
  for (int32_t i = 0; i < bar->GetEntryCount(); ++i) {
    // The cast skips the bar's entries that are not buttons, and buttons whose name is not in the
    // table keep their state.
    auto* button = dynamic_cast<TModuleToolbarHandlerButton*>(bar->GetEntry(i));
    if (button == nullptr) continue;
    for (const TModeButton& m : ModeButtons)
      if (button->Name == m.Name) button->SetDown(Mode == m.Mode);
  }
}

void TKorvaneModule_MeshRepair::UpdateMainMenuStates() {
  TKorvaneModule_Bauteil_Virtual::UpdateMainMenuStates();
  if (MainMenuTree == nullptr) return;
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  const bool hasSelection = repair != nullptr && repair->GetSelectedFaceCount() > 0;
  // These three commands act on selected faces only. An entry or its data for this module may be
  // missing, for instance before the menu is built, and is then passed over.
  for (const char* path :
       {"repair\\deleteselected", "repair\\flipselected", "meshedit\\extractaspart"})
    if (TModuleMenuTreeEntry* entry = MainMenuTree->FindEntry(path))
      if (TModuleMenuTreeEntryData* data = entry->FindData(GetModuleId()))
        data->SetEnabled(hasSelection);
}

void TKorvaneModule_MeshRepair::UpdatePopupMenu(const std::string& popupName) {
  TKorvaneModule_Bauteil_Virtual::UpdatePopupMenu(popupName);
  if (PopupMenuTreeList == nullptr) return;
  TModulePopupMenuTree* tree = PopupMenuTreeList->GetTree(popupName);
  if (tree == nullptr) return;
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  const bool hasSelection = repair != nullptr && repair->GetSelectedFaceCount() > 0;
  std::vector<const char*> paths;
  // The edge and selection popups need no update: the first has no entry that depends on the
  // selection, and the second opens only on a selected face, so there is always a selection for
  // it.
  if (popupName == "face")
    paths = {"expandselection", "shrinkselection", "deleteselected", "flipselected",
             "extractaspart"};
  else if (popupName == "background")
    paths = {"deleteselected", "flipselected"};
  for (const char* path : paths)
    if (TModuleMenuTreeEntry* entry = tree->FindEntry(path))
      if (TModuleMenuTreeEntryData* data = entry->FindData(GetModuleId()))
        data->SetEnabled(hasSelection);
}

// ---------------------------------------------------------------------------------------------
// Scripts folder.

std::string RepairScriptsFolder() {
  std::string folder;
  Events().CallGetText("getkorvaneshellfolder", folder);
  // An empty result means the shell gave no folder. LoadUserScripts then loads nothing, and
  // nothing is created on disk.
  if (folder.empty()) return {};
  // The folder is returned with a slash at its end, which FreeRepairScriptFileName relies on when
  // it appends the file name directly.
  if (folder.back() != '/') folder += '/';
  folder += "repairscripts/";
  std::error_code error;
  // The error code form does not throw, and a folder that already exists is no error. The path is
  // returned even if the creation failed.
  std::filesystem::create_directories(folder, error);
  return folder;
}

std::string FreeRepairScriptFileName(const std::string& folder) {
  // Takes the lowest free number, so gaps are filled: with script1 and script3 present the answer
  // is script2. The file is not created here, so two calls in a row return the same name unless it
  // is written in between.
  for (int32_t n = 1;; ++n) {
    std::string name = folder + "script" + std::to_string(n) + ".repair";
    if (!std::filesystem::exists(name)) return name;
  }
}

void TKorvaneModule_MeshRepair::LoadUserScripts() {
  const std::string folder = RepairScriptsFolder();
  if (folder.empty()) return;
  std::vector<std::string> files;
  std::error_code error;
  // A folder that cannot be opened gives an empty loop through the error code. The extension is
  // compared exactly, so .REPAIR is not taken.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file() && entry.path().extension() == ".repair")
      files.push_back(entry.path().string());
  // Directory order is unspecified, so sorting gives the same list on each start. It compares
  // text, which puts script10 before script2.
  std::sort(files.begin(), files.end());
  TRepairActionList* current = ActionHandler->GetCurrentScript();
  for (const std::string& file : files) {
    auto script = std::make_unique<TRepairActionList>();
    try {
      script->LoadFromFile(file);
    } catch (const std::exception& failure) {
      LogException(failure, 4096, 3);
      continue;
    }
    ActionHandler->AdoptScript(std::move(script));
  }
  // Selects the script that was current before the loading again. It is found by its pointer,
  // since its position need not be known.
  for (int32_t i = 0; i < ActionHandler->GetScriptCount(); ++i)
    if (ActionHandler->GetScript(i) == current) ActionHandler->SelectScript(i);
}
