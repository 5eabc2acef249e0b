// The commands of the mesh repair workbench: selection, repair operations, scripts, the
// self-intersection detection, extracting the selection and applying the repair to the scene.
#include "repair/ui/Module_MeshRepair.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/ModalResults.h"
#include "foundation/NumberText.h"
#include "foundation/ProgressHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "meshformats/TranslatedInputQuery.h"
#include "render/OGLlineModel.h"
#include "repair/CalculationThread_MeshSelfIntersection.h"
#include "repair/QGB_IntegerMesh.h"
#include "repair/QGB_MeshIntersectionContainer.h"
#include "repair/QGB_PlanarPatches.h"
#include "repair/QGM_DegenerateFaceRemoval.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "repair/ui/RepairViewColors.h"
#include "repair/ui/form_MeshRepairDialogs.h"
#include "repair/ui/form_MeshRepair_ApplyRepair.h"
#include "scene/PrefixSuffix.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeInterfaces.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/QMS_UndoManagerStates.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "shell/MessageDialogs.h"
#include "shell/NumberEntry.h"
#include "workspace/form_CalculationThread.h"

#include <cmath>
#include <cstdio>

namespace {

TModuleEventHandler& Events() { return ModuleEventHandler(); }

std::string Tr(const std::string& key) { return StringResources().GetString(key); }

// The translation with each "%d" replaced by the next number.
std::string FormatNumbers(const std::string& text, std::initializer_list<int32_t> numbers) {
  // Each "%d" takes the next number from the list: "%d h %d min" with {2, 5} becomes "2 h 5 min".
  // Once the numbers run out, a further "%d" is copied as it stands, and numbers left over are
  // dropped.
  std::string result;
  auto next = numbers.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd' && next != numbers.end()) {
      result += std::to_string(*next++);
      // Skips the "d" as well, so that it is not copied in the next round.
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

// Finishes and resets the handler whether the operation returned or raised.
class TProgressScope {
public:
  explicit TProgressScope(TProgressEvent event) : Progress(std::move(event)) {}
  // Runs on every way out of the enclosing block, so the commands put the scope in a block of its
  // own. The progress has then ended before they write their result to the status bar.
  ~TProgressScope() {
    Progress.Finish();
    Progress.Reset();
  }
  TProgressHandler* operator->() { return &Progress; }
  TProgressHandler* get() { return &Progress; }

private:
  TProgressHandler Progress;
};

// What a repair action can change in the working mesh; equal counts before and after mean the
// action found nothing to repair.
struct TRepairCounts {
  int32_t Nodes = 0;
  int32_t Edges = 0;
  int32_t Faces = 0;
  int32_t FlippedFaces = 0;
  // Compares all four counts, so a change in any one of them counts as a repair. Flipping one
  // face, for example, changes only FlippedFaces.
  bool operator==(const TRepairCounts&) const = default;
};

// Nodes are counted without the deleted ones, which the mesh still includes in its node count: 100
// nodes with 3 deleted give 97. Without the subtraction, deleting nodes would not show in the
// comparison.
TRepairCounts CountsOf(const TModuleOption_MeshRepair& repair) {
  const TQGM_Mesh_Advanced& mesh = repair.GetWorkingMesh();
  return {mesh.GetNodeCount() - mesh.GetDeletedNodeCount(), repair.GetLiveEdgeCount(),
          repair.GetLiveFaceCount(), repair.GetFlippedFaceCount()};
}

// The action's line on the status bar: it found nothing, or it is done.
void ReportRepairAction(TKorvaneModule_MeshRepair& module, const TRepairCounts& before,
                        const TModuleOption_MeshRepair& repair, const char* captionKey) {
  // The second count is taken here, so this must be called after the operation, with a snapshot
  // taken before it.
  module.SetStatus(0, FormatTranslation(before == CountsOf(repair) ? "MESHREPAIR_NOTHINGFOUND"
                                                                     : "MESHREPAIR_DONE",
                                        {Tr(captionKey)}));
}

}  // namespace

std::function<void(int32_t, const std::string&)> TKorvaneModule_MeshRepair::StatusSetter() {
  // The function holds a plain pointer to the module, so it must not outlive it. The commands pass
  // it only to progress scopes that end within the same call.
  return [this](int32_t code, const std::string& text) { SetStatus(code, text); };
}

void TKorvaneModule_MeshRepair::RequestRender() { Events().CallSimple("dorender"); }
void TKorvaneModule_MeshRepair::Stats() {
  Events().CallSimple("meshrepair_updatecurrentmeshrepairstats");
}

// ---------------------------------------------------------------------------------------------
// Selection.

void TKorvaneModule_MeshRepair::SelectAll() {
  // The selection changes first and the events follow, so whoever answers an event by reading the
  // repair finds the new selection. ClearSelection and InvertSelection follow the same order.
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) {
    repair->SelectAll();
    Events().CallSimple("meshrepair_setallshellselection");
    Stats();
    RequestRender();
  }
  // Outside the condition on purpose: without a repair the tools are updated too, so they do not
  // keep the state of the one shown before.
  UpdateSelectionTools();
}

void TKorvaneModule_MeshRepair::ClearSelection() {
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) {
    repair->ClearSelection();
    Events().CallSimple("meshrepair_clearshellselection");
    Stats();
    RequestRender();
  }
  UpdateSelectionTools();
}

void TKorvaneModule_MeshRepair::InvertSelection() {
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) {
    repair->InvertSelection();
    Events().CallSimple("meshrepair_toggleshellselection");
    Stats();
    RequestRender();
  }
  UpdateSelectionTools();
}

void TKorvaneModule_MeshRepair::SelectInvertedShells() {
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) {
    repair->SelectInvertedShells();
    RequestRender();
  }
  UpdateSelectionTools();
}

void TKorvaneModule_MeshRepair::GrowSelection() {
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) {
    // No shell event is fired here, unlike in SelectAll; the statistics and the picture are the
    // only things told of the change.
    repair->GrowSelection();
    Stats();
    RequestRender();
  }
  UpdateSelectionTools();
}

void TKorvaneModule_MeshRepair::ShrinkSelection() {
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) {
    repair->ShrinkSelection();
    Stats();
    RequestRender();
  }
  UpdateSelectionTools();
}

// ---------------------------------------------------------------------------------------------
// Repair operations. Each ends with the refresh, render and statistics calls in its own order.

void TKorvaneModule_MeshRepair::DeleteSelection() {
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) {
    repair->DeleteSelectedFaces();
    // The view is refreshed before the render request and the statistics, so both work with the
    // mesh after the deletion rather than before it.
    repair->RefreshRepairView();
    RequestRender();
    Stats();
  }
  UpdateSelectionTools();
}

void TKorvaneModule_MeshRepair::FlipSelection() {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  repair->FlipSelectedFaces();
  repair->RefreshRepairView();
  RequestRender();
  Stats();
}

void TKorvaneModule_MeshRepair::FixFlippedTriangles(bool selected) {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  // The snapshot has to be taken before the operation changes the working mesh; ReportRepairAction
  // counts again and compares the two.
  const TRepairCounts before = CountsOf(*repair);
  repair->FixFlippedTriangles(selected);
  repair->RefreshRepairView();
  ReportRepairAction(*this, before, *repair, "MENU_MESHREPAIR_FIXFLIPPEDTRIANGLES");
  RequestRender();
  Stats();
}

void TKorvaneModule_MeshRepair::SplitUnorientedEdges(bool selected) {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  const TRepairCounts before = CountsOf(*repair);
  repair->SplitInconsistentEdges(selected);
  repair->RefreshRepairView();
  ReportRepairAction(*this, before, *repair, "MENU_MESHREPAIR_SPLITUNORIENTEDEDGES");
  Stats();
  RequestRender();
}

void TKorvaneModule_MeshRepair::CloseTrivialHoles(bool selected) {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  const TRepairCounts before = CountsOf(*repair);
  // Without holes both the closing and the refresh are skipped. The counts then stay equal and the
  // status bar says that nothing was found.
  if (repair->GetHoleCount() > 0) {
    repair->CloseTrivialHoles(selected);
    repair->RefreshRepairView();
  }
  ReportRepairAction(*this, before, *repair, "MENU_MESHREPAIR_CLOSETRIVIALHOLES");
  RequestRender();
  Stats();
  UpdateSelectionTools();
}

void TKorvaneModule_MeshRepair::HoleClosingTime(long double cost, int32_t& hours,
                                                int32_t& minutes) {
  // The estimate is 30 seconds for each 1000000000 of cost, rounded to whole seconds. A cost of
  // 250000000000 gives 7500 seconds, which is 2 hours and 5 minutes.
  const auto seconds = static_cast<int64_t>(std::llrint(cost / 1000000000.0L * 30.0L));
  hours = static_cast<int32_t>(seconds / 3600);
  // Seconds beyond the last full minute are cut off, so 119 seconds show as 1 minute.
  minutes = static_cast<int32_t>((seconds % 3600) / 60);
  // The question never speaks of 0 hours and 0 minutes: an estimate of 45 seconds is shown as 1
  // minute.
  if (hours == 0 && minutes == 0) minutes = 1;
}

bool TKorvaneModule_MeshRepair::ConfirmHoleClosing(int32_t edgeIndex) {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  // Without a repair the answer is the same as for Cancel, so a caller that checks it stops.
  if (repair == nullptr) return false;
  // The index is the border edge whose hole is to be closed; CloseAllHoles passes -1 instead of an
  // edge.
  const long double cost = repair->GetHoleClosingCost(edgeIndex);
  int32_t hours = 0;
  int32_t minutes = 0;
  HoleClosingTime(cost, hours, minutes);
  // Up to this cost, about 30 seconds by the estimate above, no question is asked. The first costs
  // beyond it are announced as 1 minute.
  if (cost <= 1000000000.0L) return true;
  const std::string text = Tr("MESHREPAIR_MESSAGE_COMPLEXITY_1") + "\r\n" +
                           Tr("MESHREPAIR_MESSAGE_COMPLEXITY_2") + "\r\n\r\n" +
                           FormatNumbers(Tr("MESHREPAIR_MESSAGE_COMPLEXITY_3"), {hours, minutes}) +
                           "\r\n\r\n" + Tr("MESHREPAIR_MESSAGE_COMPLEXITY_4") + "\r\n\r\n" +
                           Tr("MESHREPAIR_MESSAGE_COMPLEXITY_5");
  // Every answer except Cancel lets the closing go ahead.
  return ShowMessageDialog(text, mtInformation, mbOK | mbCancel) != mrCancel;
}

void TKorvaneModule_MeshRepair::CloseAllHoles(bool selected) {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  // Asked before the snapshot and the progress scope, so after Cancel the mesh, the view and the
  // status bar stay as they were.
  if (!ConfirmHoleClosing(-1)) return;
  const TRepairCounts before = CountsOf(*repair);
  {
    // The scope covers the closing and the refresh, and is gone before the result is reported
    // below. What its end sends to the status bar therefore cannot replace that line.
    TProgressScope progress(StatusSetter());
    if (repair->GetHoleCount() > 0) {
      if (selected)
        repair->CloseSelectedHoles(progress.get(), -1.0f, -1.0f);
      else
        repair->CloseAllHoles(progress.get(), -1.0f, -1.0f);
      repair->RefreshRepairView();
    }
  }
  ReportRepairAction(*this, before, *repair, "MENU_MESHREPAIR_CLOSEALLHOLES");
  RequestRender();
  Stats();
  UpdateSelectionTools();
}

void TKorvaneModule_MeshRepair::RemoveDoubleFaces() {
  if (TModuleOption_MeshRepair* repair = GetCurrentOption()) {
    const TRepairCounts before = CountsOf(*repair);
    repair->RemoveDoubleFaces();
    repair->RefreshRepairView();
    ReportRepairAction(*this, before, *repair, "MENU_MESHREPAIR_REMOVEDOUBLEFACES");
    Stats();
    RequestRender();
  }
  UpdateSelectionTools();
}

void TKorvaneModule_MeshRepair::RemoveDegeneratedFaces() {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  // The tolerance of the last accepted run is offered as the starting value; it lies in the group
  // "module_boolean", not with the settings of the repair scripts.
  float stored = ConfigHandler().GetFloat("module_boolean", "removedegeneratefacestolerance");
  // A tolerance kept from before this was checked is not offered again.
  if (!TDegenerateFaceRemoval::ToleranceRange.Contains(stored)) stored = 0.001f;
  char text[64];
  // Five decimals are shown, so 0.001 appears as "0.00100". The answer is read back from text, so
  // finer digits of the stored value are lost even when the user just confirms.
  std::snprintf(text, sizeof text, "%.5f", static_cast<double>(stored));
  std::string answer = text;
  // Cancel ends the command before the setting or the mesh is touched; only the tools are updated,
  // as on the other ways out below.
  if (!TranslatedInputQuery(Tr("MESHREPAIR_REMOVEDEGENERATEFACES"),
                            Tr("MESHREPAIR_REMOVEDEGENERATEFACES_TOLERANCE") + ":", answer)) {
    UpdateSelectionTools();
    return;
  }
  // A tolerance below the smallest grid step would be raised to it silently, and that step
  // splits every longer edge of a part into pieces: the answer must be one the removal uses.
  const std::optional<double> tolerance =
      ReadNumberText(answer, TDegenerateFaceRemoval::ToleranceRange);
  // No value means the text is no number or lies outside the range. The command ends with the
  // message instead of asking again, and the stored tolerance stays as it was.
  if (!tolerance) {
    ShowMessageDialog(Tr("GENERAL_INVALIDINPUT"), mtError, mbOK);
    UpdateSelectionTools();
    return;
  }
  // Stored only once the answer has passed the check, and before the removal runs, so the next
  // call offers this value.
  ConfigHandler().SetFloat("module_boolean", "removedegeneratefacestolerance",
                           static_cast<float>(*tolerance), false);
  const TRepairCounts before = CountsOf(*repair);
  repair->RemoveDegenerateFaces(static_cast<float>(*tolerance));
  repair->RefreshRepairView();
  ReportRepairAction(*this, before, *repair, "MENU_MESHREPAIR_REMOVEDEGENERATEDFACES");
  Stats();
  RequestRender();
  UpdateSelectionTools();
}

void TKorvaneModule_MeshRepair::Stitch(bool selected) {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  // These values go to StitchQuery by reference, which fills them in. With the dialog they are
  // overwritten from the form after it closes.
  bool onlySelected = false;
  bool respectOrientation = true;
  float tolerance = 0;
  const bool selectionExists = repair->GetSelectedFaceCount() > 0;
  bool accepted = false;
  // A query that has been set takes the place of the dialog, so tests run the rest of the command
  // without a window.
  if (StitchQuery) {
    accepted = StitchQuery(selected, selectionExists, onlySelected, respectOrientation, tolerance);
  } else {
    // The argument "selected" is only passed to the dialog. Whether just the selection is stitched
    // is decided by the OnlySelected that comes back, so a command started from the selection
    // popup can still stitch the whole mesh.
    TMeshRepairStitchingForm form(nullptr, selected, selectionExists);
    accepted = form.exec() == QDialog::Accepted;
    onlySelected = form.OnlySelected;
    respectOrientation = form.RespectOrientation;
    tolerance = form.Tolerance;
  }
  // After Cancel the values read from the form are not used, and no snapshot has been taken yet.
  if (!accepted) return;
  const TRepairCounts before = CountsOf(*repair);
  {
    TProgressScope progress(StatusSetter());
    repair->Stitch(onlySelected, respectOrientation, progress.get(), tolerance);
    repair->RefreshRepairView();
  }
  ReportRepairAction(*this, before, *repair, "MENU_MESHREPAIR_STITCH");
  Stats();
  RequestRender();
}

void TKorvaneModule_MeshRepair::RunAutoRepair() {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  std::vector<std::string> names;
  // The names are listed in the order of the handler, so the index chosen in the dialog can be
  // used directly as the script index. Sorting or filtering the list would break this.
  for (int32_t i = 0; i < ActionHandler->GetScriptCount(); ++i)
    names.push_back(ActionHandler->GetScript(i)->GetName());
  int32_t index = -1;
  bool accepted = false;
  if (ScriptQuery) {
    accepted = ScriptQuery(names, index);
  } else {
    TForm_Autorepair form;
    for (const std::string& name : names) form.AddScriptName(name);
    accepted = form.exec() == QDialog::Accepted;
    index = form.SelectedIndex;
  }
  // The index comes from the dialog or a test, and an accepted dialog may still have no row
  // selected. Both ends are checked before it reaches GetScript: with 3 scripts only 0 to 2 pass.
  if (!accepted || index < 0 || index >= ActionHandler->GetScriptCount()) return;
  TRepairActionList* script = ActionHandler->GetScript(index);
  {
    TProgressScope progress(StatusSetter());
    script->Execute(progress.get(), *repair);
  }
  // Refreshed here once the whole script has run, so the view shows the final mesh whatever the
  // actions did about it themselves.
  repair->RefreshRepairView();
  RequestRender();
  Stats();
}

// ---------------------------------------------------------------------------------------------
// Self-intersections.

void TKorvaneModule_MeshRepair::DetectSelfIntersections() {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  // The name of the library is asked for through an event and handed to the thread as it comes
  // back.
  std::string gmpLibrary;
  Events().CallGetText("getgmplibraryname", gmpLibrary);
  // Declared before the dialog so that it is destroyed after it: the form keeps a pointer to the
  // thread.
  TCalculationThread_MeshSelfIntersection thread(repair->GetWorkingMesh(), gmpLibrary);
  {
    TCalculationThreadForm form(
        nullptr,
        [this](TCalculationThread& finished) {
          // The cast holds because this form is given the thread declared above and no other.
          auto& run = static_cast<TCalculationThread_MeshSelfIntersection&>(finished);
          // A run without a result leaves the lines, the faces and the status bar as they were.
          if (run.GetResult() != nullptr) ShowSelfIntersections(*run.GetResult(), run.GetIntegerMesh());
        },
        &thread);
    // Both functions hold the form by reference. The wait below must therefore stay inside this
    // block, before the form is destroyed.
    thread.StartWithEvents(
        [&form](int32_t code, const std::string& text) { form.OnThreadStatus(code, text); },
        [&form](uint8_t code) { form.OnThreadFinished(code); });
    form.exec();
    // The thread's events reach the dialog until the thread has ended, however the dialog
    // closed.
    thread.WaitFor();
  }
  // Queued rather than called at once, and also done when the run gave no result.
  Events().QueueSimple("dorender");
}

std::unique_ptr<TOGLlineContainer> TKorvaneModule_MeshRepair::SelfIntersectionLines(
    const TQGB_SelfIntersectionContainer& container) {
  auto lines = std::make_unique<TOGLlineContainer>();
  // The alpha is set to 255, so the lines are drawn opaque whatever the colour setting holds.
  const TOGLpackedColor color =
      repairview::WithAlpha(repairview::ColorBytes("meshrepair_selfintersections"), 255);
  for (int32_t i = 0; i < container.GetCount(); ++i) {
    TOGLline line;
    // Fills in both end points. The container's grid unit is passed along because the run works on
    // an integer mesh, while the lines need coordinates of the view.
    container.GetInfo(i).GetSegment(line.Point1, line.Point2, container.GetGridUnit());
    line.Color1 = color;
    line.Color2 = color;
    lines->AddLine(line);
  }
  return lines;
}

void TKorvaneModule_MeshRepair::ShowSelfIntersections(
    const TQGB_SelfIntersectionContainer& container, const TIntegerMesh& mesh) {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  // The repair is looked up again here, since this is called from the dialog's callback and not
  // with the repair the run started from.
  if (repair == nullptr) return;
  // An empty container gives an empty set of lines, which is passed on all the same instead of
  // leaving the call out.
  const std::unique_ptr<TOGLlineContainer> lines = SelfIntersectionLines(container);
  repair->SetHighlightLines(*lines);
  repair->SetShowHighlightLines(true);
  TFastIntegerList faces;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TIntegerMeshFace* face = mesh.GetFace(i);
    // The validity test comes first, so invalid faces are never looked up in the planar patching.
    // What is kept is the index stored in the face, not the loop counter.
    if (IsIntegerFaceValid(face) && container.GetPlanarPatching().IsFaceMarked(face))
      faces.Add(face->index);
  }
  repair->SetDuplicateFaces(faces);
  repair->SetShowDuplicateFaces(true);
  // Touch points are not shown, so a search that found only those found nothing to see.
  const bool nothing = container.GetCount() == 0 && faces.Count() == 0;
  SetStatus(0, FormatTranslation(nothing ? "MESHREPAIR_NOTHINGFOUND" : "MESHREPAIR_DONE",
                                 {Tr("MENU_MESHREPAIR_DETECTSELFINTERSECTIONS")}));
  Events().QueueSimple("dorender");
}

// ---------------------------------------------------------------------------------------------
// Popup commands at the press point.

void TKorvaneModule_MeshRepair::EdgePopupClick(const std::string& item) {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  int32_t edge = -1;
  // The edge is picked again from the stored press point, so it is the one under the right click
  // that opened the popup, not the one under the menu item. If no border edge lies there, nothing
  // happens.
  if (!repair->PickBorderEdge(PressX, PressY, edge)) return;
  if (item == "closehole") {
    // After Cancel the hole is left alone and control falls through to the common end below.
    if (ConfirmHoleClosing(edge)) {
      {
        // The block ends the progress before the statistics are updated.
        TProgressScope progress(StatusSetter());
        repair->CloseHoleAtEdge(edge, progress.get());
        repair->RefreshRepairView();
      }
      Stats();
    }
  } else if (item == "selectaroundhole") {
    repair->SelectFacesAroundHole(edge, true);
    Stats();
    UpdateSelectionTools();
  } else if (item == "selectaroundedge") {
    repair->SelectFacesAtEdge(edge, true);
    Stats();
    UpdateSelectionTools();
  }
  // Reached for every item once an edge was found, so the tools are updated here even after a hole
  // was closed.
  RequestRender();
  UpdateSelectionTools();
}

void TKorvaneModule_MeshRepair::SelectPopupClick(const std::string& item) {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  uint8_t operation = 2;
  int32_t face = -1;
  // Stays false for an unknown item and for a click that hits nothing; in both cases neither the
  // picture nor the tools are touched.
  bool found = false;
  if (item == "selecttriangle") {
    found = repair->PaintSelectFace(PressX, PressY, face, operation);
  } else if (item == "selectsurface") {
    found = repair->PaintSelectSurface(PressX, PressY, face, operation);
  } else if (item == "selectshell") {
    found = repair->SelectShellAt(PressX, PressY, face, operation);
    // Only a hit on a shell is announced, with the index of the face that was clicked.
    if (found) Events().CallIntValue("meshrepair_onshellclick", face);
  }
  if (found) {
    RequestRender();
    UpdateSelectionTools();
  }
}

// ---------------------------------------------------------------------------------------------
// New parts from the repair.

TQGM_MeshTreeMesh* TKorvaneModule_MeshRepair::AddRepairedPart(
    std::unique_ptr<TQGM_BasicMesh> mesh, const std::string& templateName,
    TModuleOption_MeshRepair& repair, TQGM_MeshTreeMesh*& oldPart) {
  // The mesh goes over to the mesh manager, and the new part refers to it through this entry. The
  // caller's pointer is empty afterwards.
  TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(mesh), nullptr, true);
  TModuleOption* option = nullptr;
  oldPart = nullptr;
  // The id of the repair leads to the part that owns it. The part comes back through oldPart, and
  // the caller uses it to replace the original.
  TQGM_MeshTree* tree = MeshTreeHandler().FindMeshAndGroup(repair.GetId(), oldPart, option);
  if (tree == nullptr || oldPart == nullptr) return nullptr;
  const std::string name = GetPrefixSuffixHandler().MakeName(templateName, oldPart->Name);
  // The seven default colours are used in turn, by the number of parts before the new one is
  // added: with 0 parts it is "part_defaultcolor1", with 6 it is "part_defaultcolor7", with 7 it
  // starts again at 1.
  const auto color = static_cast<uint32_t>(ConfigHandler().GetColorManager().GetColor(
      "part_defaultcolor" + std::to_string(tree->GetMeshCount() % 7 + 1)));
  return oldPart->GetOwnerGroup()->AddMesh(&entry, name, nullptr, nullptr, true, color);
}

void TKorvaneModule_MeshRepair::ExtractAsPart() {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  // An empty selection ends the command, so no part without faces is made.
  if (repair == nullptr || repair->GetSelectedFaceCount() <= 0) return;
  TQGM_MeshTreeMesh* oldPart = nullptr;
  TModuleOption* option = nullptr;
  // Checked before the faces are extracted: a repair that belongs to no part in the tree has no
  // group to put the new part in.
  if (MeshTreeHandler().FindMeshAndGroup(repair->GetId(), oldPart, option) == nullptr) return;
  std::unique_ptr<TQGM_BasicMesh> mesh = repair->ExtractSelectedFaces(false);
  if (!mesh) return;
  TQGM_MeshTreeMesh* part = AddRepairedPart(std::move(mesh), "extractpart", *repair, oldPart);
  if (part == nullptr) return;
  std::array<double, 16> matrix{};
  repair->GetModelMatrix(matrix);
  std::array<float, 16> values{};
  // The repair gives its matrix in double precision and the part takes floats, so each of the 16
  // values is converted.
  for (size_t i = 0; i < 16; ++i) values[i] = static_cast<float>(matrix[i]);
  // Gives the new part the placement of the repair, so it appears where the selection was. It is
  // set before the box is updated, so that the box can take it into account.
  part->Matrix = TMMatrix::CreateFromArray(values);
  part->UpdateOutbox(true);
  part->UpdateAreaAndVolume();
  TQGM_MeshTree* tree = part->GetOwnerGroup()->GetTree();
  // The tree entry is rebuilt first, so that it knows the new part when it is asked to select it.
  // There may be no entry, hence the test.
  tree->RebuildTreeEntry();
  if (IQGM_KorvaneTreeMeshInterface* entry = tree->GetTreeEntry()) entry->SelectPart(part->GetID());
}

void TKorvaneModule_MeshRepair::ApplyRepair() {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  // Starts as Cancel, so a query or dialog has to choose something else before the scene changes.
  TApplyRepairResult result = TApplyRepairResult::Cancel;
  if (ApplyQuery) {
    result = ApplyQuery();
  } else {
    TForm_ApplyRepair form(nullptr);
    form.exec();
    // The choice is read from the form; the return value of exec is not used.
    result = form.Result;
  }
  if (result == TApplyRepairResult::Cancel) return;
  TQGM_MeshTreeMesh* oldPart = nullptr;
  TQGM_MeshTreeMesh* part =
      AddRepairedPart(repair->CreateMeshCopy(), "meshrepair", *repair, oldPart);
  if (part == nullptr) return;
  part->UpdateOutbox(true);
  part->UpdateAreaAndVolume();
  part->SetSelected(true);
  TQGM_MeshTree* tree = part->GetOwnerGroup()->GetTree();
  tree->RebuildTreeEntry();
  // One step of the workspace's history, as the boolean workbench's result: undo takes the
  // repaired part away and brings a replaced original back, redo does both again.
  auto* step = new TQMS_UndoManagerState_MeshesReplace(*GetParentModule()->GetUndoManager(),
                                                       *tree, *part);
  // The original must be added before the step is pushed and before the part is removed below,
  // while oldPart still points to a part of the tree.
  if (result == TApplyRepairResult::RemoveOld) step->AddRemoved(*oldPart);
  step->Push();
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
  tree->MarkChanged();
  // KeepOld and KeepCompare take the same path here: the original stays and only its repair is
  // deleted.
  if (result == TApplyRepairResult::RemoveOld) {
    // The old part owns the repair: let go of it first, then the part takes it along.
    SetCurrentOption(0);
    // From here on neither repair nor oldPart may be used. The lines below work with the tree and
    // the new part only.
    oldPart->GetOwnerGroup()->RemoveMesh(oldPart);
  } else {
    DeleteRepair();
  }
  // The second rebuild is needed because the original part or its repair has gone since the first
  // one.
  tree->RebuildTreeEntry();
  if (IQGM_KorvaneTreeMeshInterface* entry = tree->GetTreeEntry()) entry->SelectPart(part->GetID());
  // The view must not keep models of the freed repair or part, whichever module shows it now.
  if (auto* parent = dynamic_cast<TKorvaneModule_OGL_Virtual*>(GetParentModule()))
    parent->UpdateEngineModelLists();
  UpdateEngineModelLists();
  UpdateRenderState();
  RequestRender();
}

void TKorvaneModule_MeshRepair::ZoomToPart() {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  // Uses the box of the whole mesh and passes the current orientation code, so zooming does not
  // ask for another viewing direction.
  ZoomToBox(repair->GetMeshBox(), GetOrientationCode(), -1);
  NeedsRepaint = true;
  RequestRender();
  UpdateToolbarStates();
  UpdateMainMenuStates();
}

void TKorvaneModule_MeshRepair::ZoomToSelection() {
  TModuleOption_MeshRepair* repair = GetCurrentOption();
  if (repair == nullptr) return;
  // Same steps as ZoomToPart, but with the box of the selected faces.
  ZoomToBox(repair->GetSelectionBox(), GetOrientationCode(), -1);
  NeedsRepaint = true;
  RequestRender();
  UpdateToolbarStates();
  UpdateMainMenuStates();
}
