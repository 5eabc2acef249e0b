// The slice workbench module, its view and its factory.
#include "slicebench/Module_Laminor.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "foundation/XmlNode.h"
#include "meshformats/FileImportList.h"
#include "render/OpenGL.h"
#include "render/OpenGLWrapper.h"
#include "render/PortableTextRenderer.h"
#include "scene/MorlProject.h"
#include "shell/ExtensionHandler.h"
#include "slicebench/Frame_Laminor.h"
#include "slicebench/SettingGUIHandler_Laminor.h"
#include "slicebench/KorvaneTreeHandler_QGS_Slice.h"
#include "shell/FileFailure.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/MessageDialogs.h"
#include "shell/RectangleSelection.h"
#include "slices/QGS_BINVOX.h"
#include "slices/QGS_CLF.h"
#include "slices/QGS_CLI.h"
#include "slices/QGS_CLS.h"
#include "slices/QGS_SLC.h"
#include "slices/QGS_SLI.h"
#include "slices/QGS_SLM.h"
#include "slices/QGS_SSL.h"
#include "slices/QGS_SliceFile.h"
#include "slices/QGS_USF.h"
#include "view/ViewPort.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace ogl;

namespace {

// Pixels on the screen, so each use divides by the scale to get slice units: at scale 2 the
// tolerance is 2.5 units, at scale 10 it is 0.5.
constexpr float HitPixels = 5.0f;

TModuleEventHandler& Events() { return ModuleEventHandler(); }

// The word is passed on even when the format has no "%s", as with the metre formats of GridLabel;
// C ignores surplus arguments. Text beyond 63 characters is cut off.
std::string Printf(const char* format, double value, const std::string& word = "") {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value, word.c_str());
  return buffer;
}

// Sorts the two corners, so a rectangle may be dragged in any direction. A drag downwards on the
// screen runs towards smaller y in the slice plane and would otherwise give a negative height.
TOutboxRecord BoxOf(const TVector3f& a, const TVector3f& b) {
  TOutboxRecord box{};
  box.Minimum = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0};
  box.Maximum = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0};
  return box;
}

}  // namespace

// ---- life cycle -----------------------------------------------------------------------------

TKorvaneModule_Laminor::TKorvaneModule_Laminor(TKorvaneModule_Virtual* parent)
    : TKorvaneModule_Virtual(parent), DragPosition(std::make_unique<TQGS_Position>()) {
  // CurrentTreeID is the key that GetCurrentEntry looks up, so taking over the default entry here
  // is what makes the other methods work on its tree.
  if (TQGS_SliceTreeHandlerEntry* entry = SliceTreeHandler().GetDefaultEntry()) {
    SetPlatformFromSettings(entry->GetTree());
    CurrentTreeID = entry->GetTreeID();
  }
}

// The frame lets go of the module first, then the slice trees are freed. In the opposite order the
// frame could still reach a module whose trees are gone.
TKorvaneModule_Laminor::~TKorvaneModule_Laminor() {
  if (ILaminorFrame* frame = GetFrame()) frame->DetachModule();
  FreeSliceTreeHandler();
}

void TKorvaneModule_Laminor::SetFrame(QWidget* frame) { FrameWidget = frame; }

// The cast gives null when no widget is set or when the widget is no ILaminorFrame, so callers
// must test the result.
ILaminorFrame* TKorvaneModule_Laminor::GetFrame() const {
  return dynamic_cast<ILaminorFrame*>(FrameWidget.data());
}

// May be called repeatedly: the section row is added when FindSection finds none, and the binding
// is renewed in either case.
void TKorvaneModule_Laminor::SetupModelTree() {
  if (ModelTreeHandler == nullptr) return;
  if (TKorvaneTreeEntry_Section_QGS_Slices::FindSection(ModelTreeHandler) == nullptr)
    ModelTreeHandler->AddEntry(new TKorvaneTreeEntry_Section_QGS_Slices(ModelTreeHandler), nullptr);
  RebindSection();
}

// The 6 is the key that the section's Matches accepts, so the section row leaves the model tree
// together with the module.
void TKorvaneModule_Laminor::BeforeDestroy() {
  TKorvaneModule_Virtual::BeforeDestroy();
  if (ModelTreeHandler != nullptr)
    ModelTreeHandler->RemoveEntriesOfClass<TKorvaneTreeEntry_Section_QGS_Slices>(6);
}

// Binds the section to the handler's default entry, whatever CurrentTreeID says. The entry must be
// attached before Rebuild, because the rows are built from the bound tree.
void TKorvaneModule_Laminor::RebindSection() {
  auto* section = TKorvaneTreeEntry_Section_QGS_Slices::FindSection(ModelTreeHandler);
  TQGS_SliceTreeHandlerEntry* entry = SliceTreeHandler().GetDefaultEntry();
  if (section == nullptr || entry == nullptr) return;
  section->AttachHandlerEntry(entry);
  section->Rebuild();
}

// Overwrites the platform size held in the tree; a size missing from the settings becomes 100.
// SetSliceTree calls this as well, so switching trees applies the settings again.
void TKorvaneModule_Laminor::SetPlatformFromSettings(TQGS_SliceTree& tree) const {
  const TConfigHandler& config = ConfigHandler();
  tree.PlatformX = config.GetFloatDefault("setting", "defaultplatformsizex", 100);
  tree.PlatformY = config.GetFloatDefault("setting", "defaultplatformsizey", 100);
  tree.PlatformZ = config.GetFloatDefault("setting", "defaultplatformsizez", 100);
}

// The mouse position is put at the centre of the view, so the status texts have a sensible point
// before the first mouse move. SetMode comes last and also drops a drag that was still open.
void TKorvaneModule_Laminor::Activate() {
  if (const TViewPort* view = GetViewPort()) {
    MouseX = static_cast<int32_t>(std::nearbyint(view->GetWidth() / 2.0));
    MouseY = static_cast<int32_t>(std::nearbyint(view->GetHeight() / 2.0));
  }
  UpdateTransformButtons();
  UpdateToolbarStates();
  UpdateMainMenuStates();
  Events().CallSimple("showcurrentframe");
  Events().CallSimple("laminor_disablesliceanimtimer");
  SetMode(mdSelect);
}

// Goes past SetCursorID, so CursorID keeps its old value. The SetMode call in Activate brings the
// two together again.
void TKorvaneModule_Laminor::Deactivate() { Events().CallCursor("setcursor", 0); }

// Looks the entry up by ID at each call instead of keeping a pointer, which could dangle once
// trees are cleared or the handler is freed. Callers must expect null.
TQGS_SliceTreeHandlerEntry* TKorvaneModule_Laminor::GetCurrentEntry() const {
  if (!SliceTreeHandlerExists()) return nullptr;
  return SliceTreeHandler().FindByTreeID(CurrentTreeID);
}

// ---- the current layer ----------------------------------------------------------------------

void TKorvaneModule_Laminor::SetCurrentZ(float z) {
  // Without a current tree the index becomes 0 and the frame is still told to refresh. The method
  // does not calculate the layer: AddManagerEntry and LoadFromProject call ShowCurrentLayer after
  // it for that.
  int32_t index = 0;
  if (TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry()) {
    index = entry->GetTree().FindLayer(z);
    if (index < 0) {
      // A height that is no layer's shows the first layer, and the index says so: the next
      // step goes to the second layer, not to the first one shown already.
      z = entry->GetTree().GetLayerZ(0);
      index = entry->GetTree().FindLayer(z);
    }
    entry->SetCurrentZ(z);
  }
  CurrentLayerIndex = index;
  Events().CallSimple("laminor_updatescrollbar");
  Events().CallSimple("laminor_adjustcurrentlayerscrollbar");
  Events().CallSimple("laminor_updatecurrentslice");
}

// Moves by whole layers and stops at the ends: with 10 layers, index 8 and delta 5, the 13 becomes
// 9. The upper limit is applied first, so that a tree without layers gives 0 and not -1. If the
// index stays the same, no event is raised.
void TKorvaneModule_Laminor::StepLayer(int32_t delta, bool force) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  const int32_t n = entry->GetTree().GetLayerCount();
  int32_t i = CurrentLayerIndex + delta;
  if (i >= n) i = n - 1;
  if (i < 0) i = 0;
  if (i == CurrentLayerIndex) return;
  CurrentLayerIndex = i;
  entry->SetCurrentZ(entry->GetTree().GetLayerZ(i));
  // A forced step calculates and draws at once. Otherwise the layer is just marked dirty and
  // Render calculates it, so several quick steps before the next drawing cost one calculation.
  if (force) {
    ShowCurrentLayer();
    Events().CallSimple("forcerender");
  } else {
    LayerDirty = true;
    Events().CallSimple("dorender");
  }
  Events().CallSimple("laminor_adjustcurrentlayerscrollbar");
  Events().CallSimple("updatestatusbar");
}

// Passes LayerDirty on to the groups but does not clear it. A caller that clears the flag must do
// so after this call, as Render and GetLayerStatistics do, or the groups would be told that
// nothing had changed.
void TKorvaneModule_Laminor::ShowCurrentLayer() {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  TObject* library = Events().CallObject("getglobalgmplibrary");
  entry->GetTree().GetRootGroup().ShowLayerAtZAll(LayerDirty, DoCalculations, entry->CurrentZ,
                                                  nullptr, library);
}

void TKorvaneModule_Laminor::RebuildLayerMap() {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  Events().CallSimple("laminor_disablesliceanimtimer");
  // The old layers must go before SetCurrentZ searches for the height. The same height may now
  // have another index, or be no layer any more, in which case the first layer is shown.
  entry->GetTree().InvalidateLayerMap();
  SetCurrentZ(entry->CurrentZ);
  Events().CallSimple("dorender");
}

// For changes that also affect the rows, such as removed slices. Unlike RebuildLayerMap it leaves
// the current height and layer index as they are, and it does nothing while no section is bound.
void TKorvaneModule_Laminor::RebuildSectionAndLayers() {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr || entry->GetTreeEntry() == nullptr) return;
  entry->GetTreeEntry()->Rebuild();
  entry->GetTree().InvalidateLayerMap();
  Events().CallSimple("laminor_updatescrollbar");
  Events().CallSimple("laminor_updatecurrentslice");
  Events().CallSimple("laminor_updatescrollbar");
  Events().CallSimple("laminor_disablesliceanimtimer");
}

// The slice manager takes over the file; the tree then works with the manager's entry, which
// AddManagerEntry receives by reference.
TQGS_SliceTreeSlice* TKorvaneModule_Laminor::AddSliceFile(const std::string& name,
                                                          std::unique_ptr<TQGS_SliceFile> file,
                                                          bool focus,
                                                          const TQGS_Position* position,
                                                          int32_t groupID,
                                                          TQGS_SliceTreeHandlerEntry& entry) {
  TQGS_SliceManagerEntry* managerEntry = SliceManager().AddSliceFile(std::move(file));
  return AddManagerEntry(name, *managerEntry, focus, position, groupID, entry);
}

TQGS_SliceTreeSlice* TKorvaneModule_Laminor::AddManagerEntry(const std::string& name,
                                                             TQGS_SliceManagerEntry& managerEntry,
                                                             bool focus,
                                                             const TQGS_Position* position,
                                                             int32_t groupID,
                                                             TQGS_SliceTreeHandlerEntry& entry) {
  // Returns null, without adding a slice to the tree, when there is no current tree. An unknown
  // group ID is no error: the slice goes into the root group.
  TQGS_SliceTreeHandlerEntry* current = GetCurrentEntry();
  if (current == nullptr) return nullptr;
  TQGS_SliceTreeGroup& root = entry.GetTree().GetRootGroup();
  TQGS_SliceTreeGroup* group = root.FindGroupByID(groupID);
  if (group == nullptr) group = &root;
  // The slice is named after the file without its folder, so "parts/a.cli" becomes "a.cli".
  TQGS_SliceTreeSlice* slice = group->AddSlice(
      std::filesystem::path(name).filename().string(), managerEntry, position);
  slice->Visible = true;
  current->GetTree().InvalidateLayerMap();
  // The new slice needs its row before the queued event below can select it through
  // FocusSliceEntry.
  entry.RebuildTreeEntry();
  // The new slice can bring layers below the current height and so shift its index; searching
  // again keeps the height and corrects the index. If the height is no layer, as may be the case
  // with the first slice, the first layer is shown.
  SetCurrentZ(current->CurrentZ);
  ShowCurrentLayer();
  Events().CallSimple("laminor_setfocustoscrollbar");
  Events().CallSimple("laminor_disablesliceanimtimer");
  if (focus) Events().QueueIntValue("laminor_setfocustosliceentry", slice->GetID());
  LayerDirty = true;
  Events().CallSimple("dorender");
  return slice;
}

// The ID is stored before the lookup, because GetCurrentEntry finds the tree through it. Asking
// for the tree that is already current does nothing and leaves its platform size alone.
void TKorvaneModule_Laminor::SetSliceTree(int32_t treeID) {
  if (treeID == CurrentTreeID) return;
  CurrentTreeID = treeID;
  if (TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry())
    SetPlatformFromSettings(entry->GetTree());
  Events().CallSimple("laminor_updatecurrentslice");
  Events().CallSimple("laminor_updatescrollbar");
}

// Setting the same item again raises no events, so repeated calls cost neither a refresh of the
// frame nor a drawing.
void TKorvaneModule_Laminor::SetCurrentSlice(int32_t itemID) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr || entry->CurrentItemID == itemID) return;
  entry->CurrentItemID = itemID;
  Events().CallSimple("laminor_updatecurrentslice");
  Events().CallSimple("dorender");
}

void TKorvaneModule_Laminor::FocusSliceEntry(int32_t sliceID) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr || entry->GetTreeEntry() == nullptr) return;
  // First the row is selected, then the row selection is carried over to the slices. Reading first
  // would take over the selection from before.
  entry->GetTreeEntry()->SelectSliceNode(sliceID);
  entry->GetTreeEntry()->ReadSelectionFromTree();
}

// PreviousMode remembers the last mode other than zoom. FinishPress goes back to it, so zoom mode
// lasts for one press: select, zoom, drag a rectangle, select again. Clearing DragKind means that
// releasing a button after a mode change applies nothing.
void TKorvaneModule_Laminor::SetMode(uint8_t mode) {
  Mode = mode;
  if (mode != mdZoom) PreviousMode = mode;
  DragKind = dkNone;
  UpdateTransformButtons();
  UpdateToolbarStates();
  Events().CallSimple("laminor_updatecurrentslice");
  SetCursorID(mode == mdZoom ? 5 : 0);
}

// MouseMove calls this for each move without a pressed button, so the event is raised just when
// the cursor really changes.
void TKorvaneModule_Laminor::SetCursorID(int16_t id) {
  if (id == CursorID) return;
  CursorID = id;
  Events().CallCursor("setcursor", id);
}

// Render hands the fraction to the tree's Draw. LayerDirty stays untouched, so an animation step
// does not calculate the layer again.
void TKorvaneModule_Laminor::SetAnimationFraction(float fraction) {
  AnimationFraction = fraction;
  Events().CallSimple("dorender");
}

TQGS_LayerStatistics TKorvaneModule_Laminor::GetLayerStatistics(TSliceSelection which) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return {};
  // A pending change is calculated first, or the sums would describe the layer shown before.
  // Clearing the flag afterwards spares Render the same work.
  if (LayerDirty) ShowCurrentLayer();
  LayerDirty = false;
  return entry->GetTree().GetRootGroup().SumLayerStatistics(which);
}

// Asks before removing and acts on OK alone. With nothing selected no question appears, but menu,
// toolbar and frame are still refreshed.
void TKorvaneModule_Laminor::RemoveSelectedClick() {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr || entry->GetTreeEntry() == nullptr) return;
  const int32_t n = entry->GetTreeEntry()->CountSelectedNodes();
  if (n > 0) {
    // The translated text holds one "%d".
    const std::string format = StringResources().GetString("MESSAGE_LAMINOR_REMOVE_SELECTED");
    // The number is put in by hand instead of using the translated text as a printf format, so a
    // translation without "%d" or with other percent signs does no harm. "Remove %d items?" with 3
    // selected is cut at position 7 and becomes "Remove 3 items?".
    const size_t at = format.find("%d");
    const std::string text = at == std::string::npos
                                 ? format
                                 : format.substr(0, at) + std::to_string(n) + format.substr(at + 2);
    if (ShowMessageDialog(text, mtConfirmation, mbOK | mbCancel) == mrOk) {
      entry->GetTreeEntry()->RemoveSelectedEntries();
      RebuildSectionAndLayers();
    }
  }
  UpdateMainMenuStates();
  UpdateToolbarStates();
  Events().CallSimple("laminor_updatecurrentslice");
  Events().CallSimple("laminor_disablesliceanimtimer");
}

// Decides whether Delete means the selected slices or belongs to the focused control. Without
// focus, and in a tree view, it means the slices; text fields, scroll bars and spin boxes keep it.
// QPlainTextEdit needs its own test because in Qt it is not derived from QTextEdit.
bool TKorvaneModule_Laminor::DeleteKeyAppliesTo(const QWidget* focused) {
  if (focused == nullptr || qobject_cast<const QTreeView*>(focused) != nullptr) return true;
  return qobject_cast<const QLineEdit*>(focused) == nullptr &&
         qobject_cast<const QTextEdit*>(focused) == nullptr &&
         qobject_cast<const QPlainTextEdit*>(focused) == nullptr &&
         qobject_cast<const QScrollBar*>(focused) == nullptr &&
         qobject_cast<const QAbstractSpinBox*>(focused) == nullptr;
}

bool TKorvaneModule_Laminor::KeyDown(uint16_t& key, TShiftState shift) {
  // The base class sees the key first, and its answer is what this method returns even when the
  // slices take the key.
  const bool result = TKorvaneModule_Virtual::KeyDown(key, shift);
  const QWidget* focused = Events().CallControl("getactivecontrol");
  if (TKeyboardShortCutHandler::GetInstance().IsShortcutPressed(
          ksDeleteSlice, key, GetShortcutModifierFlags(shift)) &&
      DeleteKeyAppliesTo(focused)) {
    RemoveSelectedClick();
    // Zero marks the key as used up, so that it is not acted on a second time. This also holds
    // when the user cancels the question.
    key = 0;
  }
  return result;
}

bool TKorvaneModule_Laminor::KeyUp(uint16_t& key, TShiftState) {
  // Releasing Alt would move the keyboard focus to the main menu.
  if (key == 18) key = 0;
  return false;
}

// ---- import and projects --------------------------------------------------------------------

void TKorvaneModule_Laminor::ImportFiles(TFileImportList* files, bool activate) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr || files == nullptr) return;
  Events().CallSimple("laminor_disablesliceanimtimer");
  bool added = false;
  // Files of a foreign type are gathered and reported together after the loop, while a file that
  // fails during reading gets its own message at once.
  std::vector<std::string> notRead;
  for (int32_t i = 0; i < files->GetCount(); ++i) {
    TFileImportEntry& file = *files->GetEntry(i);
    if (file.Done) continue;
    const std::string name = file.GetFileName();
    // The loaders are chosen by exact comparison, so the extension must be in capitals and include
    // the dot.
    const std::string& extension = file.Extension;
    std::unique_ptr<TQGS_SliceFile> sliceFile;
    try {
      if (extension == ".SLI") {
        sliceFile = TQGS_SLIFile::CreateFromFile(name);
      } else if (extension == ".USF") {
        sliceFile = TQGS_USFFile::CreateFromFile(name);
      } else if (extension == ".CLF") {
        sliceFile = TQGS_CLFFile::CreateFromFile(name, nullptr);
      } else if (extension == ".CLI" || extension == ".SLC" || extension == ".SSL" ||
                 extension == ".CLS" || extension == ".SLM" || extension == ".MTT" ||
                 extension == ".BINVOX") {
        // These loaders report their progress to the status display through this object, which
        // lives just as long as the reading of one file. The last branch below serves both ".SLM"
        // and ".MTT".
        TProgressHandler progress(
            [this](int32_t percent, const std::string& text) { SetStatus(percent, text); });
        if (extension == ".CLI")
          sliceFile = TQGS_CLIFile::CreateFromFile(name, &progress);
        else if (extension == ".SLC")
          sliceFile = TQGS_SLCFile::CreateFromFile(name, &progress);
        else if (extension == ".SSL")
          sliceFile = TQGS_SSLFile::CreateFromFile(name, &progress);
        else if (extension == ".CLS")
          sliceFile = TQGS_CLSFile::CreateFromFile(name, &progress);
        else if (extension == ".BINVOX")
          sliceFile = TQGS_BINVOXFile::CreateFromFile(name, &progress);
        else
          sliceFile = TQGS_SLMFile::CreateFromFile(name, &progress);
        progress.Finish();
        progress.Reset();
      } else {
        // The window hands this module its own types only; Open Slice File hands it any file.
        notRead.push_back(name);
        continue;
      }
    } catch (const std::exception& error) {
      // One file that cannot be read neither ends the import nor goes unnoticed.
      LogException(error, 4096, 3);
      ShowMessageDialog(FileFailureText(name, error.what()), mtError, mbOK);
      continue;
    }
    // Marked after the reading succeeded, so a file that failed or has a foreign type stays open
    // in the list, and a second pass skips what has been imported.
    file.Done = true;
    // The target group is looked up again for each file, because adding a slice rebuilds the rows
    // and may change the selection.
    TQGS_SliceTreeGroup* group = entry->GetTree().GetRootGroup().FindSelectionGroup(false);
    AddSliceFile(name, std::move(sliceFile), activate, nullptr, group->GetID(), *entry);
    added = true;
  }
  ShowFilesNotRead(notRead);
  // If no file was added, neither the zoom nor the active module changes.
  if (!added) return;
  ZoomToSlices(false);
  // The window's file handler leaves the activation to the module that got the most files.
  if (activate) Events().QueueStringValue("activatemodule", "laminor");
}

void TKorvaneModule_Laminor::SaveToProject(TMorlProject* project, TXMLNode* node) {
  TKorvaneModule_Virtual::SaveToProject(project, node);
  // Other project versions get just what the base class saves. The slice data goes through the
  // project and the tree's structure into the "slices" node; a node that already exists is used
  // again.
  auto* version1 = dynamic_cast<TMorlProject_Version1*>(project);
  if (version1 == nullptr || node == nullptr || !SliceTreeHandlerExists()) return;
  version1->SaveSlices(SliceManager());
  SliceTreeHandler().SaveToXML(*node->GetOrAddChild("slices"));
}

void TKorvaneModule_Laminor::LoadFromProject(TMorlProject* project, TXMLNode* node) {
  TKorvaneModule_Virtual::LoadFromProject(project, node);
  Events().CallSimple("laminor_disablesliceanimtimer");
  if (!SliceTreeHandlerExists()) return;
  // Reads no slices itself but points the module at the handler's default entry. CurrentTreeID
  // must be set before SetCurrentZ and ShowCurrentLayer, which both find their tree through it.
  if (TQGS_SliceTreeHandlerEntry* entry = SliceTreeHandler().GetDefaultEntry()) {
    CurrentTreeID = entry->GetTreeID();
    SetCurrentZ(entry->CurrentZ);
    ShowCurrentLayer();
    SetPlatformFromSettings(entry->GetTree());
  }
  RebindSection();
}

void TKorvaneModule_Laminor::NewProject() {
  TKorvaneModule_Virtual::NewProject();
  Events().CallSimple("laminor_disablesliceanimtimer");
  SliceTreeHandler().Clear();
  // The default entry is asked for again after Clear, so that CurrentTreeID does not keep the ID
  // of a tree from the old project.
  if (TQGS_SliceTreeHandlerEntry* entry = SliceTreeHandler().GetDefaultEntry()) {
    CurrentTreeID = entry->GetTreeID();
    SetPlatformFromSettings(entry->GetTree());
  }
  // Stands for no layer shown yet: a step of +1 then leads to index 0, the first layer.
  CurrentLayerIndex = -1;
  RebindSection();
}

// ---- mapping and zoom -----------------------------------------------------------------------

TVector3f TKorvaneModule_Laminor::ScreenToSlice(int32_t x, int32_t y) const {
  // Expects pixels relative to the view's upper left corner, which is why the mouse methods
  // subtract the view's left and top first. Without a tree or a view the result is the origin.
  const TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr || GetViewPort() == nullptr) return {0, 0, 0};
  return entry->ScreenToSlice(*GetViewPort(), x, y);
}

TIntPoint2D TKorvaneModule_Laminor::SliceToScreen(float x, float y) const {
  const TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr || GetViewPort() == nullptr) return {0, 0};
  return entry->SliceToScreen(*GetViewPort(), x, y);
}

void TKorvaneModule_Laminor::ZoomToBox(const TOutboxRecord& box) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  // A box that is thinner than 0.001 in either direction leaves the view as it is, which also
  // keeps the divisions below away from zero.
  const float w = box.Maximum.x - box.Minimum.x, h = box.Maximum.y - box.Minimum.y;
  if (entry == nullptr || w < 0.001f || h < 0.001f) return;
  const TViewPort& view = *GetViewPort();
  // Leaves a margin of 10 pixels on each side. In a view of 820 × 620 a box of 100 × 50 gives the
  // smaller of 800 / 100 and 600 / 50, so 8. With its left edge at 20, MoveX is 10 / 8 - 20 =
  // -18.75, which puts that edge at pixel 8 × (20 - 18.75) = 10. The moves use the clamped scale,
  // so the margin also holds at the limits.
  const float scale = std::min((static_cast<float>(view.GetWidth()) - 20) / w,
                               (static_cast<float>(view.GetHeight()) - 20) / h);
  entry->Scale = std::clamp(scale, MinScale, MaxScale);
  entry->MoveX = 10 / entry->Scale - box.Minimum.x;
  entry->MoveY = 10 / entry->Scale - box.Minimum.y;
  entry->MoveZ = 0;
  Events().CallSimple("dorender");
}

void TKorvaneModule_Laminor::SetZoom(float scale) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  // The old scale is needed below. With a width of 800, MoveX 0 and a change from 2 to 4, MoveX
  // becomes 100 - 200 = -100; the centre was 200 - 0 and is now 100 + 100, the same point. At a
  // limit the clamped scale equals the old one and nothing moves. Drawing is left to the caller.
  const float old = entry->Scale;
  entry->Scale = std::clamp(scale, MinScale, MaxScale);
  const auto w = static_cast<float>(GetViewPort()->GetWidth());
  const auto h = static_cast<float>(GetViewPort()->GetHeight());
  // The slice point at the centre of the view stays there.
  entry->MoveX += w / (2 * entry->Scale) - w / (2 * old);
  entry->MoveY += h / (2 * entry->Scale) - h / (2 * old);
  entry->MoveZ = 0;
  Events().CallSimple("updatestatusbar");
}

void TKorvaneModule_Laminor::ZoomToSlices(bool marked) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  TQGS_SliceTree& tree = entry->GetTree();
  TOutboxRecord box{};
  // Asking for the marked slices while none is selected falls back to the whole tree.
  const bool selected = marked && tree.GetFocusedCount() > 0;
  box = selected ? tree.GetRootGroup().GetFocusedOutbox() : tree.GetRootGroup().GetOutbox();
  // Without any extent in x and y, as in an empty tree, the platform is shown instead, from the
  // origin to its full size.
  if (box.Maximum.x - box.Minimum.x < 0.001f && box.Maximum.y - box.Minimum.y < 0.001f) {
    box = {};
    box.Maximum = {tree.PlatformX, tree.PlatformY, tree.PlatformZ, 0};
  }
  ZoomToBox(box);
}

void TKorvaneModule_Laminor::ZoomAllClick() {
  ZoomToSlices(false);
  UpdateToolbarStates();
  Events().CallSimple("laminor_updatecurrentslice");
}

void TKorvaneModule_Laminor::ZoomMarkedClick() {
  UpdateToolbarStates();
  ZoomToSlices(true);
  Events().CallSimple("laminor_updatecurrentslice");
}

void TKorvaneModule_Laminor::ZoomModeClick() {
  Events().CallNotify("setactivecontrol", nullptr);
  SetMode(mdZoom);
  Events().CallSimple("dorender");
}

void TKorvaneModule_Laminor::SelectModeClick() {
  Events().CallNotify("setactivecontrol", nullptr);
  SetMode(mdSelect);
}

// The direction from the centre of the selection to the point, counted anticlockwise from the x
// axis within one full turn. The selection's box stays the same during a drag, because the slices
// are changed on release, so the angles of two points can be compared.
float TKorvaneModule_Laminor::AngleAroundSelection(float x, float y) const {
  const TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return 0;
  const TOutboxRecord box = entry->GetTree().GetRootGroup().GetFocusedOutbox();
  const float dx = x - (box.Minimum.x + box.Maximum.x) * 0.5f;
  const float dy = y - (box.Minimum.y + box.Maximum.y) * 0.5f;
  double angle;
  // A point straight above or below the centre would divide by nearly zero. The arc tangent covers
  // the right half alone, so the left half gets π added: for (-1, -1) it is π/4 + π = 5π/4. For
  // (1, -1) the negative -π/4 becomes 7π/4.
  if (std::fabs(dx) < 0.001f)
    angle = dy > 0 ? M_PI / 2 : -M_PI / 2;
  else
    angle = std::atan(dy / dx) + (dx < 0 ? M_PI : 0);
  if (angle < 0) angle += 2 * M_PI;
  return static_cast<float>(angle);
}

// ---- drawing --------------------------------------------------------------------------------

float TKorvaneModule_Laminor::GridStep(float scale, float unitFactor) {
  float s = 20 / scale / unitFactor;
  // The lower limit stops the grid from getting finer than 0.001; at higher scales its lines
  // simply move further apart.
  if (s <= 0.001f) s = 0.001f;
  float g = std::pow(10.0f, std::floor(std::log10(s)));
  if (s > 5 * g) g = 5 * g;
  return g;
}

std::string TKorvaneModule_Laminor::GridLabel(float value, float step, bool inch,
                                              const std::string& unitWord) {
  // Each tenth line gets a label, so the decimals follow from ten steps: a step of 0.005 needs
  // labels 0.05 apart and two decimals. The limits lie between possible steps, 0.009 between 0.005
  // and 0.01, so rounding errors cannot pick the wrong format.
  if (std::fabs(value) < 500 || inch) {
    const char* format = step < 0.009f ? "%.2f%s" : step < 0.09f ? "%.1f%s" : "%.0f%s";
    return Printf(format, value, unitWord);
  }
  // From 500 on, except with inches, the label is written in metres and needs three more decimals
  // for the same distance: 1200 with a step of 1 gives "1.20m". The unit is part of the format
  // here, so unitWord is not used.
  const float metres = value / 1000;
  const char* format = step < 0.009f ? "%.5fm"
                       : step < 0.09f ? "%.4fm"
                       : step < 0.9f  ? "%.3fm"
                       : step <= 5    ? "%.2fm"
                       : step <= 50   ? "%.1fm"
                                      : "%.0fm";
  return Printf(format, metres);
}

void TKorvaneModule_Laminor::Render() {
  // The colour holds red in its lowest byte, then green and blue, as the branch without a wrapper
  // shows. Clearing comes before the test for a tree, so a view without one shows the plain
  // background instead of its old picture.
  const int32_t background = ConfigHandler().GetColorManager().GetColor("slice_background");
  if (TOpenGLWrapper* wrapper = GetGLWrapper()) {
    wrapper->SetClearColor(background);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    wrapper->SetClearColor(0xFFFFFF);
  } else {
    glClearColor((background & 0xFF) / 255.0f, ((background >> 8) & 0xFF) / 255.0f,
                 ((background >> 16) & 0xFF) / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(1, 1, 1, 1);
  }
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr || GetViewPort() == nullptr) return;
  const TViewPort& view = *GetViewPort();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  // Without a depth test the order of drawing decides what lies on top: first the grid, then the
  // selection box, then the slices.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_POLYGON_SMOOTH);
  glShadeModel(GL_FLAT);
  glColor4f(1, 1, 1, 1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glPushMatrix();
  view.Setup2DProjection();
  // Must come before the transformation below, because the grid sets up the same one itself and
  // places its labels in pixels.
  DrawGrid();
  // Slice-plane units to pixels, y up.
  glTranslatef(0, static_cast<float>(view.GetHeight()), 0);
  // The calls apply to a point in reverse order: move, scale, flip, then shift down by the view's
  // height. So x lands at Scale × (x + MoveX) and y at height - Scale × (y + MoveY). With scale 2
  // and MoveX 10, x = 5 lands at 30.
  glScalef(1, -1, 1);
  glScalef(entry->Scale, entry->Scale, 1);
  glTranslatef(entry->MoveX, entry->MoveY, 0);
  glColor4f(0, 0, 0, 1);
  // OpenGL reads every enabled array when it draws from vertex arrays. One left on by other
  // drawing code would be read through an outdated pointer, so the vertices alone stay enabled.
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_EDGE_FLAG_ARRAY);
  glDisableClientState(GL_INDEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  DrawSelectionBox();
  if (LayerDirty) ShowCurrentLayer();
  LayerDirty = false;
  // During a drag the slices are drawn through DragPosition as a preview; their own positions
  // change in MouseUp.
  const bool dragging = DragKind == dkRotate || DragKind == dkMove || DragKind == dkScale;
  entry->GetTree().Draw(dragging ? DragPosition.get() : nullptr, AnimationFraction);
  glPopMatrix();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
}

void TKorvaneModule_Laminor::DrawGrid() {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  const TViewPort& view = *GetViewPort();
  const float factor = LengthUnitFactor.load();
  const bool inch = LengthUnit.load() == 2;
  const std::string unitWord = GetLengthUnitName();
  glLineWidth(1);
  // The upper left and the lower right corner of the view in slice units. As y points up there,
  // p0.y is the larger value, so the lines and rows below run from p1.y to p0.y.
  const TVector3f p0 = ScreenToSlice(0, 0);
  const TVector3f p1 = ScreenToSlice(view.GetWidth(), view.GetHeight());
  glPushMatrix();
  glTranslatef(0, static_cast<float>(view.GetHeight()), 0);
  glScalef(1, -1, 1);
  if (entry->Scale > 0) glScalef(entry->Scale, entry->Scale, 1);
  glTranslatef(entry->MoveX, entry->MoveY, 0);
  const TQGS_SliceTree& tree = entry->GetTree();
  // The platform outline is drawn while the current height lies within the platform, from 0 to
  // PlatformZ, both included.
  if (ConfigHandler().GetBoolDefault("setting", "showbauraum", true) && entry->CurrentZ >= 0 &&
      tree.PlatformZ >= entry->CurrentZ) {
    glColor4f(0, 0, 0, 1);
    glBegin(GL_LINE_LOOP);
    glVertex3f(0, 0, 0);
    glVertex3f(tree.PlatformX, 0, 0);
    glVertex3f(tree.PlatformX, tree.PlatformY, 0);
    glVertex3f(0, tree.PlatformY, 0);
    glEnd();
  }
  glColor4f(0, 0, 0, 1);
  glBegin(GL_LINES);
  glVertex3f(p0.x, 0, 0);
  glVertex3f(p1.x, 0, 0);
  glVertex3f(0, p1.y, 0);
  glVertex3f(0, p0.y, 0);
  glEnd();
  // The step g is in display units, and times the factor it becomes the distance in slice units.
  // With g = 5 and a factor of 25.4 the lines are 127 apart, while the labels still count in
  // fives.
  const float g = GridStep(entry->Scale, factor);
  const float unit = g * factor;
  // Line numbers instead of coordinates, so positions do not gather rounding errors. Rounding down
  // at the low edge and up at the high one covers the whole view.
  const auto i0 = static_cast<int64_t>(std::floor(p0.x / g / factor));
  const auto i1 = static_cast<int64_t>(std::ceil(p1.x / g / factor));
  const auto j0 = static_cast<int64_t>(std::floor(p1.y / g / factor));
  const auto j1 = static_cast<int64_t>(std::ceil(p0.y / g / factor));
  // Each tenth line is the strongest and each fifth comes next. This holds for negative numbers
  // too, since a remainder of zero has no sign.
  const auto alphaOf = [](int64_t index) {
    return index % 10 == 0 ? 0.6f : index % 5 == 0 ? 0.4f : 0.2f;
  };
  glBegin(GL_LINES);
  for (int64_t i = i0; i <= i1; ++i) {
    if (i == 0) continue;
    glColor4f(0.5f, 0.5f, 0.5f, alphaOf(i));
    glVertex3f(static_cast<float>(i) * unit, p1.y, 0);
    glVertex3f(static_cast<float>(i) * unit, p0.y, 0);
  }
  for (int64_t j = j0; j <= j1; ++j) {
    if (j == 0) continue;
    glColor4f(0.5f, 0.5f, 0.5f, alphaOf(j));
    glVertex3f(p0.x, static_cast<float>(j) * unit, 0);
    glVertex3f(p1.x, static_cast<float>(j) * unit, 0);
  }
  glEnd();
  glPopMatrix();
  glEnable(GL_TEXTURE_2D);
  glColor4f(0.3f, 0.3f, 0.3f, 0.3f);
  // Starts at a multiple of ten. The remainder has the sign of i0, so -23 gives -20, inside the
  // view, but 23 gives 20, which lies before i0 and is skipped.
  for (int64_t i = i0 - i0 % 10; i <= i1; i += 10) {
    if (i == 0 || i < i0) continue;
    // Labels are placed in pixels, outside the scaled matrix, so their size does not depend on the
    // zoom. They follow the axis and leave the view together with it.
    const TIntPoint2D p = SliceToScreen(static_cast<float>(i) * unit, 0);
    DrawText2D({p.x, p.y + 10}, GridLabel(static_cast<float>(i) * g, g, inch, unitWord), true);
  }
  for (int64_t j = j0 - j0 % 10; j <= j1; j += 10) {
    if (j == 0 || j < j0) continue;
    const std::string text = GridLabel(static_cast<float>(j) * g, g, inch, unitWord);
    int32_t width = 0, height = 0;
    GetTextExtent(text, width, height);
    const TIntPoint2D p = SliceToScreen(0, static_cast<float>(j) * unit);
    // Right-aligned 5 pixels left of the axis and centred on the line: with the axis at 100 and a
    // text 30 wide it starts at 65.
    DrawText2D({p.x - width - 5, p.y - height / 2}, text, false);
  }
  glDisable(GL_TEXTURE_2D);
}

void TKorvaneModule_Laminor::DrawSelectionBox() {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr || entry->GetTree().GetFocusedCount() == 0) return;
  glPushMatrix();
  const TOutboxRecord box = entry->GetTree().GetRootGroup().GetFocusedOutbox();
  // Expects the slice-plane matrix set by Render. During a drag the preview matrix is added to it,
  // so the box goes along with the slices drawn by the tree.
  if (DragKind == dkRotate || DragKind == dkMove || DragKind == dkScale) {
    float m[16];
    DragPosition->GetMatrix(m);
    glMultMatrixf(m);
  }
  DrawSliceSelectionBox(box);
  glPopMatrix();
}

// ---- mouse ----------------------------------------------------------------------------------

int32_t TKorvaneModule_Laminor::PickBoxAt(const TVector3f& point, int32_t& edgeKind) {
  // Set first, so that the early return leaves a defined value. The result is 0 for a miss, 1 to
  // move, 2 to scale by the edge named in edgeKind, and otherwise to rotate, as MouseDown uses it.
  edgeKind = 0;
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr || entry->GetTree().GetFocusedCount() == 0) return 0;
  return PickSelectionBox(entry->GetTree().GetRootGroup().GetFocusedOutbox(), edgeKind, point.x,
                          point.y, HitPixels / entry->Scale);
}

bool TKorvaneModule_Laminor::MouseDown(TRectangleSelection* selection, TMouseButton button,
                                       TShiftState shift, int32_t x, int32_t y) {
  DragKind = dkNone;
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return false;
  const int32_t px = x - GetViewPort()->GetLeft(), py = y - GetViewPort()->GetTop();
  Events().CallNotify("setactivecontrol", nullptr);
  // The preview of the last drag must go before a new one starts, because Render applies
  // DragPosition as soon as DragKind is a move, a rotation or a scaling.
  DragPosition->Reset();
  DragBox = {};
  bool handled = false;
  if (button == mbLeft) {
    // Stays 0 without a selection, so the press then starts a rectangle.
    int32_t hit = 0, edgeKind = 0;
    if (entry->GetTree().GetFocusedCount() > 0) {
      DragBox = entry->GetTree().GetRootGroup().GetFocusedOutbox();
      hit = PickBoxAt(ScreenToSlice(px, py), edgeKind);
    }
    switch (hit) {
      case 0:
        DragKind = dkRectangle;
        // The rectangle uses the coordinates as they came in, while MouseX and PressX are relative
        // to the view. The two must not be mixed.
        RectX0 = RectX1 = x;
        RectY0 = RectY1 = y;
        if (selection != nullptr) selection->SetRect(x, y, x, y);
        handled = true;
        break;
      case 1:
        DragKind = dkMove;
        break;
      case 2:
        DragKind = dkScale;
        ScaleHandle = static_cast<uint8_t>(edgeKind);
        handled = true;
        break;
      default:
        DragKind = dkRotate;
        break;
    }
  } else if (button == mbRight) {
    // Shift wins over Ctrl when both are held. Buttons other than left and right pan.
    DragKind = (shift & ssShift) != 0 ? dkPan : (shift & ssCtrl) != 0 ? dkZoom : dkPopup;
  } else {
    DragKind = dkPan;
  }
  // The press point stays fixed until the next press and is the base for moving, rotating and
  // scaling; MouseX and MouseY follow each move and are the base for panning and zooming.
  MouseX = PressX = px;
  MouseY = PressY = py;
  return handled;
}

bool TKorvaneModule_Laminor::MouseMove(TRectangleSelection* selection, TShiftState shift,
                                       int32_t x, int32_t y) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return false;
  const int32_t px = x - GetViewPort()->GetLeft(), py = y - GetViewPort()->GetTop();
  const TVector3f c = ScreenToSlice(px, py);
  const TVector3f p = ScreenToSlice(PressX, PressY);
  bool handled = false;
  switch (DragKind) {
    case dkNone: {
      int32_t edgeKind = 0;
      const int32_t hit = PickBoxAt(c, edgeKind);
      int16_t cursor = 0;
      if (hit == 1) cursor = 6;
      if (hit == 3) cursor = 7;
      if (hit == 2)
        cursor = (shift & ssCtrl) != 0 ? -3 : (edgeKind == 1 || edgeKind == 2) ? -7 : -9;
      SetCursorID(cursor);
      break;
    }
    case dkRotate: {
      // Rotation, move and scaling are worked out from the press point each time and start from a
      // reset position, so rounding errors do not add up. Crossing the x axis can change the
      // difference by a full turn, which is the same rotation.
      double a = AngleAroundSelection(c.x, c.y) - AngleAroundSelection(p.x, p.y);
      // Shift snaps to 45° and Ctrl to 10°: 50° becomes 45° with Shift, and 47° becomes 50° with
      // Ctrl.
      if ((shift & ssShift) != 0)
        a = std::nearbyint(a * 4 / M_PI) * M_PI / 4;
      else if ((shift & ssCtrl) != 0)
        a = std::nearbyint(a * 18 / M_PI) * M_PI / 18;
      DragPosition->Reset();
      DragPosition->RotateAround(static_cast<float>(a), (DragBox.Minimum.x + DragBox.Maximum.x) / 2,
                                 (DragBox.Minimum.y + DragBox.Maximum.y) / 2);
      handled = true;
      break;
    }
    case dkMove:
      DragPosition->Reset();
      DragPosition->MoveXY(c.x - p.x, c.y - p.y);
      handled = true;
      break;
    case dkScale: {
      const float x0 = DragBox.Minimum.x, y0 = DragBox.Minimum.y;
      const float x1 = DragBox.Maximum.x, y1 = DragBox.Maximum.y;
      const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
      // The point (fx, fy) stays in place, d is how far the edge was pulled outwards, and e is the
      // box's extent in that direction. Handle 1 pulls the upper edge and holds the lower one, 2
      // the reverse; 3 pulls the left edge and 4 the right one.
      float fx = cx, fy = cy, d = 0, e = 0;
      switch (ScaleHandle) {
        case 1: fx = cx; fy = y0; d = c.y - p.y; e = y1 - y0; break;
        case 2: fx = cx; fy = y1; d = p.y - c.y; e = y1 - y0; break;
        case 3: fx = x1; fy = cy; d = p.x - c.x; e = x1 - x0; break;
        case 4: fx = x0; fy = cy; d = c.x - p.x; e = x1 - x0; break;
        default: break;
      }
      // A box without extent in the pulled direction would cause a division by zero, so it is not
      // scaled.
      if (e > 0.001f) {
        // With an extent of 40 and a pull of 10 the factor is 50 / 40 = 1.25. With Ctrl the centre
        // is held and both edges move by 10, so it is 60 / 40 = 1.5. Pulling past the fixed point
        // makes the factor negative.
        float f = (d + e) / e;
        if ((shift & ssCtrl) != 0) {
          fx = cx;
          fy = cy;
          f = (2 * d + e) / e;
        }
        DragPosition->Reset();
        DragPosition->ScaleAround(f, 1, fx, fy, 0);
      }
      handled = true;
      break;
    }
    case dkRectangle:
      RectX1 = x;
      RectY1 = y;
      if (selection != nullptr) selection->SetRect(RectX0, RectY0, RectX1, RectY1);
      Events().QueueSimple("doupdatemarkrect");
      break;
    case dkPan: {
      // Both points are mapped with the same offsets, so their difference is the way of the mouse
      // in slice units, and the point under the mouse stays under it. At scale 2, 10 pixels to the
      // right add 5 to MoveX.
      const TVector3f m = ScreenToSlice(MouseX, MouseY);
      entry->MoveX += c.x - m.x;
      entry->MoveY += c.y - m.y;
      entry->MoveZ += c.z - m.z;
      handled = true;
      break;
    }
    case dkZoom:
      // Zooms while Ctrl is still held. Moving down shrinks, moving up enlarges: at a height of
      // 600, 20 pixels down give the factor 0.9 and 30 up give 1.1. A long way down can make the
      // factor negative; SetZoom clamps the scale.
      if ((shift & ssCtrl) != 0) {
        const auto dy = static_cast<float>(py - MouseY);
        const auto h = static_cast<float>(GetViewPort()->GetHeight());
        SetZoom(entry->Scale * (dy >= 0 ? 1 - 3 * dy / h : 1 - 2 * dy / h));
        handled = true;
      }
      break;
    default:
      break;
  }
  Events().CallSimple("updatestatusbar");
  // Stored last, because panning and zooming above need the previous position.
  MouseX = px;
  MouseY = py;
  return handled;
}

// Both ways out of MouseUp come through here. DragPosition may be reset now, since MouseUp has
// already applied it to the slices.
void TKorvaneModule_Laminor::FinishPress() {
  DragKind = dkNone;
  DragPosition->Reset();
  Events().CallSimple("updatestatusbar");
  Events().CallSimple("laminor_updatecurrentslice");
  if (Mode == mdZoom) SetMode(PreviousMode);
}

bool TKorvaneModule_Laminor::MouseUp(TRectangleSelection* selection, TMouseButton,
                                     TShiftState shift, int32_t x, int32_t y) {
  if (selection != nullptr) selection->Hide();
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) {
    FinishPress();
    return true;
  }
  const int32_t px = x - GetViewPort()->GetLeft(), py = y - GetViewPort()->GetTop();
  const TVector3f c = ScreenToSlice(px, py);
  TQGS_SliceTreeGroup& root = entry->GetTree().GetRootGroup();
  IQGS_KorvaneTreeSliceInterface* section = entry->GetTreeEntry();
  const float scale = entry->Scale;
  // What happens depends on how the press began, not on the button released or the keys held now,
  // though the keys still refine a selection.
  switch (DragKind) {
    case dkRotate:
    case dkMove:
    case dkScale:
      // The preview becomes the real position of the selected slices, so the layer has to be
      // calculated again.
      root.Concat2DAll(*DragPosition, TSliceSelection::SelectedOnly);
      LayerDirty = true;
      Events().CallSimple("dorender");
      break;
    case dkRectangle: {
      // Taken from the press point relative to the view, since RectX0 and RectY0 are not view
      // coordinates and would give a shifted box.
      const TOutboxRecord box = BoxOf(ScreenToSlice(PressX, PressY), c);
      if (Mode == mdZoom) {
        ZoomToBox(box);
        break;
      }
      const bool withShift = (shift & ssShift) != 0, withCtrl = (shift & ssCtrl) != 0;
      // Without Shift or Ctrl the new selection replaces the old one; with either key it builds on
      // it.
      if (!withShift && !withCtrl) root.SetFocusedAll(false);
      // A rectangle of fewer than 5 pixels a side is a click, at every zoom.
      const float click = HitPixels / scale;
      if (box.Maximum.x - box.Minimum.x < click && box.Maximum.y - box.Minimum.y < click) {
        TQGS_SliceTreeSlice* slice =
            root.PickSlice(TSliceSelection::All, c.x, c.y, 5 / scale, 2.5f / scale);
        // Ctrl toggles the slice that was hit; otherwise it is selected, and with Shift the others
        // stay selected too.
        if (slice != nullptr) slice->Selected = withCtrl ? !slice->Selected : true;
        if (section != nullptr) section->WriteSelectionToTree();
      } else {
        root.SelectByBox(box, withShift, withCtrl, true, entry->CurrentZ);
        // The current item is the one selected slice, or else the one slice the tree offers as its
        // single one. If there is neither, the ID becomes 0.
        TQGS_SliceTreeSlice* single = entry->GetTree().GetSingleFocusedSlice();
        if (single == nullptr) single = entry->GetTree().GetSingleSlice();
        entry->CurrentItemID = single != nullptr ? single->GetID() : 0;
        if (section != nullptr) {
          section->FocusSliceNode(entry->CurrentItemID);
          section->WriteSelectionToTree();
        }
        UpdateMainMenuStates();
      }
      UpdateTransformButtons();
      break;
    }
    case dkPopup:
    case dkPan:
    case dkZoom:
      // A press that moved less than 5 pixels in both directions counts as a click and opens the
      // popup, even if it began as panning or zooming.
      if (std::abs(px - PressX) < 5 && std::abs(py - PressY) < 5) {
        TQGS_SliceTreeSlice* slice =
            root.PickSlice(TSliceSelection::All, c.x, c.y, 10 / scale, 5 / scale);
        if (slice != nullptr) {
          // A click on a slice that is already selected keeps the whole selection, so the popup's
          // commands can apply to several slices.
          if ((shift & (ssCtrl | ssShift)) == 0 && !slice->Selected) root.SetFocusedAll(false);
          slice->Selected = true;
          if (section != nullptr) section->WriteSelectionToTree();
          UpdateMainMenuStates();
          UpdateToolbarStates();
        }
        // Drawn before the popup opens, so the new selection is visible while the menu is up.
        Events().CallSimple("forcerender");
        if (slice != nullptr) UpdateSlicePopup();
        if (PopupMenuTreeList != nullptr)
          ShowPopupMenu(slice != nullptr ? "slice" : "background", x, y, true);
      }
      break;
    default:
      break;
  }
  FinishPress();
  return true;
}

bool TKorvaneModule_Laminor::MouseWheel(TRectangleSelection*, TShiftState shift,
                                        int32_t wheelDelta, QPoint, bool& wheelHandled) {
  Events().CallNotify("setactivecontrol", nullptr);
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return false;
  double delta = wheelDelta;
  if ((shift & ssAlt) != 0) {
    if ((shift & ssCtrl) != 0)
      delta = std::nearbyint(delta / 10);
    else if ((shift & ssShift) != 0)
      delta *= 10;
    // Rounds away from zero, so the smallest turn still moves one layer: 120 gives 0.12 and so 1
    // step, -120 gives -1. With Shift 120 becomes 1200 and gives 2 steps.
    const double steps = delta < 0 ? std::floor(delta / 1000) : std::ceil(delta / 1000);
    StepLayer(static_cast<int32_t>(steps), false);
  } else {
    if ((shift & ssCtrl) != 0)
      delta = std::nearbyint(delta / 10);
    else if ((shift & ssShift) != 0)
      delta *= 3;
    // A delta of 120 gives the factor 1.04, with Shift 1.12 and with Ctrl 1.004; -120 gives 0.96.
    // SetZoom holds the centre of the view, not the point under the mouse.
    SetZoom(entry->Scale * static_cast<float>(delta / 3000 + 1));
  }
  wheelHandled = true;
  return true;
}

void TKorvaneModule_Laminor::GetStatusTexts(std::string& text1, std::string& text2) {
  // Positions are kept in slice units and divided by the factor for display. The second text is
  // the scale in zoom mode and the height of the current layer otherwise.
  const float factor = LengthUnitFactor.load();
  const std::string unit = GetLengthUnitName();
  const TVector3f p = ScreenToSlice(MouseX, MouseY);
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "X:=%.3f %s, Y:=%.3f %s", p.x / factor, unit.c_str(),
                p.y / factor, unit.c_str());
  text1 = buffer;
  const TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) {
    text2.clear();
  } else if (Mode == mdZoom) {
    std::snprintf(buffer, sizeof buffer, "Scale:=%.3f", entry->Scale);
    text2 = buffer;
  } else {
    std::snprintf(buffer, sizeof buffer, "Z:=%.3f %s", entry->CurrentZ / factor, unit.c_str());
    text2 = buffer;
  }
}

// ---- the factory ----------------------------------------------------------------------------

namespace {

struct TFileType {
  const char* Extension;
  const char* Key;  // FILEFILTER_ and FILEDESCRIPTION_ follow it
  uint8_t Kind;
  bool SliceFile;
};

// This table governs registration alone. ImportFiles chooses the loader from its own list of
// extensions, so a new slice format needs an entry in both places.
const TFileType FileTypes[] = {
    {"sli", "SLI", 3, true},       {"cli", "CLI", 3, true},     {"cls", "CLS", 3, true},
    {"slc", "SLC", 3, true},       {"usf", "USF", 3, true},     {"clf", "CLF", 3, true},
    {"slm", "SLM", 3, true},       {"mtt", "MTT", 1, true},     {"abf", "ABF", 2, true},
    {"ssl", "SSL", 3, true},       {"binvox", "BINVOX", 1, true}, {"png", "PNG", 2, false},
    {"bmp", "BMP", 2, false},      {"svg", "SVG", 2, false},    {"dxf", "DXF", 2, false},
    {"ps", "PS", 2, false},
};

}  // namespace

std::unique_ptr<TModuleFactory> TModuleFactoryClass_Laminor::Create(
    TKorvaneModuleHandler* moduleHandler, TModuleFrameHandler* frameHandler) const {
  return std::make_unique<TModuleFactory_Laminor>(moduleHandler, frameHandler);
}

const TKorvaneModuleClass& TModuleFactoryClass_Laminor::GetModuleClass() const {
  return ModuleClassOf<TKorvaneModule_Laminor>();
}

void TModuleFactoryClass_Laminor::AddSettingsNodes(TGUISettingHandler& root) const {
  TModuleFactoryClass::AddSettingsNodes(root);
  root.AddModuleNode(std::make_unique<TGUISettingHandlerModule_Laminor>());
}

void TModuleFactoryClass_Laminor::RegisterFileTypes() const {
  for (const TFileType& type : FileTypes) {
    // The entry "sli" is registered with the text keys "FILEFILTER_SLI" and "FILEDESCRIPTION_SLI"
    // and the pattern "*.sli". Entries that are no slice files are registered too but stay out of
    // the two groups.
    TExtension* extension = ExtensionHandler().AddExtension(
        type.Extension, std::string("FILEFILTER_") + type.Key, std::string("*.") + type.Extension,
        GetName(), std::string("FILEDESCRIPTION_") + type.Key, type.Kind);
    if (type.SliceFile) {
      extension->AddGroup("allknown");
      extension->AddGroup("slicefiles");
    }
  }
}

TKorvaneModule_Virtual* TModuleFactory_Laminor::CreateModule() {
  // The workbench hangs below the main module, so that one must be registered and created first;
  // otherwise an exception ends the creation before anything has been added.
  const TModuleFactoryClass* main = ModuleFactoryRegistrator().FindFactory("korvane");
  if (main == nullptr) throw EKorvane("main class does not exist");
  TKorvaneModule_Virtual* parent = GetModuleHandler()->FindModule(main->GetModuleClass());
  if (parent == nullptr) throw EKorvane("parent does not exist");
  auto* module = static_cast<TKorvaneModule_Laminor*>(
      GetModuleHandler()->AddModule(ModuleClassOf<TKorvaneModule_Laminor>(), parent));
  // The frame's events reach the side frame while it exists.
  const std::string group = ModuleFactoryClass_Laminor().GetName();
  TModuleEventHandler& events = ModuleEventHandler();
  // This helper may hold references because it is used within this function alone. The event
  // callbacks run later and therefore hold the module pointer by value.
  const auto add = [&events, &group](std::unique_ptr<TModuleEvent> event) {
    events.RegisterEvent(std::move(event), group);
  };
  // Without a frame handler there is no side frame. The events meant for it are registered all the
  // same and then do nothing, because GetFrame returns null.
  if (GetFrameHandler() != nullptr) {
    auto* side = new TKorvane_LaminorFrame(nullptr, module);
    module->SetFrame(side);
    AddFrame(side, "laminor");
  }
  using M = TKorvaneModule_Laminor;
  // Wraps a click method without parameters as an event and drops the sender. Commands that need
  // the sender, such as "laminor_slicetoslicegroup", are registered directly.
  const auto notify = [&](const char* name, void (M::*operation)()) {
    add(std::make_unique<TModuleNotifyEvent>(name,
                                             [module, operation](TObject*) { (module->*operation)(); }));
  };
  const auto frame = [&](const char* name, void (ILaminorFrame::*operation)()) {
    add(std::make_unique<TModuleSimpleEvent>(name, [module, operation] {
      if (ILaminorFrame* side = module->GetFrame()) (side->*operation)();
    }));
  };
  notify("laminor_menu_openslicefile", &M::OpenSliceFileClick);
  notify("laminor_menu_duplicate", &M::DuplicateClick);
  notify("laminor_menu_removeemptygroups", &M::RemoveEmptyGroupsClick);
  notify("laminor_menu_closeselected", &M::RemoveSelectedClick);
  add(std::make_unique<TModuleIntValueEvent>(
      "laminor_setslicetree", [module](int32_t id) { module->SetSliceTree(id); }));
  add(std::make_unique<TModuleIntValueEvent>(
      "laminor_setcurrentslice", [module](int32_t id) { module->SetCurrentSlice(id); }));
  add(std::make_unique<TModuleIntValueEvent>(
      "laminor_setfocustosliceentry", [module](int32_t id) { module->FocusSliceEntry(id); }));
  frame("laminor_updatecurrentslice", &ILaminorFrame::UpdateCurrentSlice);
  add(std::make_unique<TModuleSimpleEvent>("laminor_rebuildlayermap",
                                           [module] { module->RebuildLayerMap(); }));
  frame("laminor_updatescrollbar", &ILaminorFrame::UpdateScrollBar);
  frame("laminor_setfocustoscrollbar", &ILaminorFrame::FocusScrollBar);
  frame("laminor_adjustcurrentlayerscrollbar", &ILaminorFrame::AdjustScrollPosition);
  add(std::make_unique<TModuleSimpleEvent>("laminor_updatetoolbuttonstatus",
                                           [module] { module->UpdateTransformButtons(); }));
  add(std::make_unique<TModuleSimpleEvent>("laminor_updatemenucheckboxes",
                                           [module] { module->UpdateMainMenuStates(); }));
  add(std::make_unique<TModuleNotifyEvent>("laminor_convertslicetomesh", [](TObject*) {}));
  frame("laminor_disablesliceanimtimer", &ILaminorFrame::StopAnimation);
  notify("laminor_menu_changecolor", &M::ChangeColorClick);
  notify("laminor_menu_showselected", &M::ShowSelectedClick);
  notify("laminor_menu_hideselected", &M::HideSelectedClick);
  notify("laminor_menu_hideunselected", &M::HideUnselectedClick);
  notify("laminor_resetzoom", &M::ZoomAllClick);
  notify("laminor_menu_mergeslices", &M::MergeClick);
  notify("laminor_menu_doboolean", &M::BooleanClick);
  notify("laminor_menu_cleargrouping", &M::ClearGroupingClick);
  notify("laminor_menu_dointersection", &M::IntersectionClick);
  add(std::make_unique<TModuleNotifyEvent>("laminor_menu_createskeleton", [](TObject*) {}));
  notify("laminor_menu_mirror", &M::MirrorClick);
  add(std::make_unique<TModuleNotifyEvent>(
      "laminor_slicetoslicegroup", [module](TObject* sender) { module->SliceToSliceGroup(sender); }));
  return module;
}

const TModuleFactoryClass& ModuleFactoryClass_Laminor() {
  // Created at the first call and kept until the program ends, so references to it stay valid and
  // each call gives the same object.
  static const TModuleFactoryClass_Laminor factoryClass;
  return factoryClass;
}

void RegisterModuleFactory_Laminor() {
  // The test makes repeated calls harmless: the factory is registered once.
  if (ModuleFactoryRegistrator().FindFactory("laminor") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_Laminor());
}
