// The direct slicing job of the parts workspace: the selected parts (or the current part) are
// sliced straight into one slice file of the format the user picks, in a calculation thread,
// without the slice workbench; and the selected parts are handed to the slice workbench.
#include "workspace/Module_Default.h"

#include "foundation/CalculationThread.h"
#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/ModalResults.h"
#include "foundation/ProgressHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/UnitsAndShell.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "slicebench/QGS_SliceObject.h"
#include "slicebench/QGS_SliceTreeHandler.h"
#include "slicebench/form_NewSliceExport.h"
#include "slices/QGS_DirectMeshSlicing.h"
#include "workspace/form_CalculationThread.h"
#include "shell/form_Progress.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

constexpr float MinimumLayerSize = 0.01f;
// Mesh-slicing resolution of the direct slicing files, millimetres.
constexpr float SlicingResolution = 0.001f;
// A shift of the export options shorter than this is no shift.
constexpr float ShiftTolerance = 0.0001f;

// The file name the export starts from: the first member's name (made safe as a file name) in
// the preparation's folder, else in the user's documents folder.
void ProposeTargetName(TQGS_SliceFile_ExportPreparation& preparation,
                       const TQGS_SliceFileList& list) {
  std::filesystem::path folder = std::filesystem::path(preparation.Name).parent_path();
  if (folder.empty()) folder = GetPersonalFolder();
  if (list.GetCount() > 0)
    preparation.Name =
        (folder / TKorvaneModule_Default::ExportFileName(list.GetEntry(0)->Name)).string();
}

// The selected parts in platform order; without a selection the current part, if any.
std::vector<TQGM_MeshTreeMesh*> PartsToSlice(TQGM_MeshTree& tree, TQGM_MeshTreeMesh* current) {
  std::vector<TQGM_MeshTreeMesh*> parts;
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i)
    if (tree.GetMesh(i)->Selected) parts.push_back(tree.GetMesh(i));
  if (parts.empty() && current != nullptr) parts.push_back(current);
  return parts;
}

}  // namespace

void TKorvaneModule_Default::SliceCurrentPart() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  TConfigHandler& config = ConfigHandler();
  TQGS_SliceFileList list;
  const float thickness =
      std::max(config.GetFloat("slicing", "directslicedefaultlayersize"), MinimumLayerSize);
  for (TQGM_MeshTreeMesh* part : PartsToSlice(*tree, GetCurrentPart())) {
    TQGS_SliceManagerEntry* entry =
        SliceManager().AddSliceFile(TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh(
            part->Name, *part->GetMeshEntry(), &part->Matrix, thickness, SlicingResolution));
    list.AddEntry(*entry, part->Name, nullptr)->Tag = static_cast<uintptr_t>(part->GetID());
  }

  TQGS_SliceFile_ExportPreparation preparation(list);
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const uintptr_t tag = list.GetEntry(i)->Tag;
    if (TQGM_MeshTreeMesh* part = tree->FindMeshByID(static_cast<int32_t>(tag)))
      preparation.SetProperty(tag, part->Name, thickness, part->Outbox);
  }
  ProposeTargetName(preparation, list);

  const TQGS_SliceTreeHandlerEntry* sliceTree = SliceTreeHandler().GetDefaultEntry();
  TNewSliceExportForm form(nullptr, &preparation,
                           config.GetInt("slicing", "directslicedefaultformat"), true,
                           sliceTree == nullptr ? 0 : sliceTree->GetTreeID());
  if (RunPartDialog(form) != mrOk) return;

  TSliceExportOptions options;
  form.GetExportOptions(options);
  if (std::hypot(options.TranslationX, options.TranslationY) > ShiftTolerance)
    preparation.MoveXY(options.TranslationX, options.TranslationY);
  config.SetFloat("slicing", "directslicedefaultlayersize", form.LayerSize, false);
  std::unique_ptr<TQGS_SliceExporter> exporter = form.CreateExporter();
  if (exporter == nullptr) throw EKorvane("invalid export parameters!");

  SliceMembers(list, form.StartZ - exporter->GetZOffset(),
               form.EndZ + form.LayerSize - exporter->GetZOffset(), form.LayerSize);
  preparation.Update();
  config.SetInt("slicing", "directslicedefaultformat", exporter->GetFormatID(), false);

  TCalculationThread_NewSliceExport thread(*exporter, preparation, form.StartZ, form.LayerSize);
  TCalculationThreadForm watch(nullptr, {}, &thread);
  thread.StartWithEvents(
      [&watch](int32_t code, const std::string& text) { watch.OnThreadStatus(code, text); },
      [&watch](uint8_t code) { watch.OnThreadFinished(code); });
  RunPartDialog(watch);
  // The thread's events reach the dialog until the thread has ended, however the dialog closed.
  thread.WaitFor();
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_Default::SliceMembers(TQGS_SliceFileList& list, float lowest, float highest,
                                          float step) {
  TProgressForm form(nullptr);
  form.show();
  TProgressHandler progress(
      [&form](int32_t percent, const std::string& text) { form.SetProgress(percent, text); });
  const int32_t count = list.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    progress.PushInterval(static_cast<float>(i * 100 + 100) / static_cast<float>(count));
    auto& file = dynamic_cast<TQGS_SliceFile_DirectMeshSlicing&>(list.GetEntry(i)->GetSliceFile());
    file.SliceToUSF(&progress, lowest, highest, step);
    progress.PopInterval();
  }
  progress.Finish();
  progress.Reset();
}

void TKorvaneModule_Default::SliceSelectedParts() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  TSliceObject request;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
    if (tree->GetMesh(i)->Selected) request.AddMeshID(tree->GetMesh(i)->GetID());
  if (request.GetCount() == 0) return;
  if (TQGS_SliceTree* sliceTree = SliceTreeHandler().GetDefaultSliceTree())
    request.TargetGroupID = sliceTree->GetRootGroup().GetID();
  ModuleEventHandler().CallNotify("laminor_slicetoslicegroup", &request);
}
