// The default engine.
#include "workspace/Engine_Default.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/ProgressHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "meshformats/FileImportList.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/ModuleFactory.h"
#include "workspace/KorvaneEngineHandler.h"

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<TKorvaneEngine_Default>& EngineHolder() {
  static std::unique_ptr<TKorvaneEngine_Default> engine;
  return engine;
}

}  // namespace

TKorvaneEngine_Default::TKorvaneEngine_Default() : StagingUUID(TUUID::CreateNew()) {}

void TKorvaneEngine_Default::GetPlatformOutbox(TQGM_MeshTree* tree, int32_t mode,
                                               TOutboxRecord& box) {
  box = {};
  if (tree == nullptr) return;
  switch (mode) {
    case 0: tree->GetOutbox(false, true, box); break;
    case 1: tree->GetOutbox(true, true, box); break;
    case 2:
      box.Maximum = {tree->PlatformSizeX, tree->PlatformSizeY, tree->PlatformSizeZ, 0};
      break;
    case 3:
      tree->GetOutbox(false, true, box);
      box.Minimum.x = std::min(box.Minimum.x, 0.0f);
      box.Minimum.y = std::min(box.Minimum.y, 0.0f);
      box.Minimum.z = std::min(box.Minimum.z, 0.0f);
      box.Maximum.x = std::max(box.Maximum.x, tree->PlatformSizeX);
      box.Maximum.y = std::max(box.Maximum.y, tree->PlatformSizeY);
      box.Maximum.z = std::max(box.Maximum.z, tree->PlatformSizeZ);
      break;
    default: break;
  }
}

void TKorvaneEngine_Default::ShowFrame() { ModuleEventHandler().QueueSimple("showcurrentframe"); }

void TKorvaneEngine_Default::RefreshFrame() {
  ModuleEventHandler().QueueSimple("showcurrentframe");
}

TQGM_MeshTree* TKorvaneEngine_Default::GetStagingTree() {
  return MeshTreeHandler().AddTree(&StagingUUID);
}

void TKorvaneEngine_Default::AddPart(IDefaultModuleImportInterface* module,
                                     TQGM_MeshManagerEntry* meshEntry, const std::string& name,
                                     TProgressHandler* progress,
                                     const TFileImportEntry* importEntry) {
  const bool ownImport = !Importing;
  if (ownImport) BeginImport();
  if (progress != nullptr) progress->PushInterval(100);
  TQGM_MeshTree* staging = GetStagingTree();
  // Seven default colours in turn, though the colour table holds eight.
  const int32_t index = staging->GetMeshCount() % 7 + 1;
  uint32_t colour = static_cast<uint32_t>(
      ConfigHandler().GetColorManager().GetColor("part_defaultcolor" + std::to_string(index)));
  const TMMatrix* matrix = nullptr;
  const TUUID* uuid = nullptr;
  if (importEntry != nullptr) {
    if (importEntry->Color >= 0) colour = static_cast<uint32_t>(importEntry->Color);
    matrix = &importEntry->Matrix;
    uuid = importEntry->GetTargetUUID();
  }
  staging->GetRootGroup()->AddMesh(meshEntry, name, matrix, uuid, true, colour);
  if (progress != nullptr) progress->PopInterval();
  if (importEntry != nullptr) AddFileAddingPropertyFromEntry(meshEntry->InternalId, *importEntry);
  if (ownImport) EndImport(module, true);
}

void TKorvaneEngine_Default::SaveToXML(TXMLNode&, TQGM_MeshTree* tree) {
  if (tree != nullptr) tree->ClearChanged();
}

void TKorvaneEngine_Default::BeginImport() {
  TKorvaneEngine::BeginImport();
  Importing = true;
  TQGM_MeshTreeGroup* root = GetStagingTree()->GetRootGroup();
  root->SetSelectedRecursive(true);
  root->DeleteSelected();
  // The repair module watches parts as they arrive, once it is part of the program.
  if (ModuleFactoryRegistrator().FindFactory("meshrepair") != nullptr)
    ModuleEventHandler().CallStringValue("openmodule", "meshrepair");
}

void TKorvaneEngine_Default::EndImport(IDefaultModuleImportInterface* module, bool deselectFirst) {
  TQGM_MeshTree* target = module != nullptr ? module->GetActiveMeshTree() : nullptr;
  if (target == nullptr) return;
  if (deselectFirst) target->SetAllSelected(false);
  TQGM_MeshTreeHandler& trees = MeshTreeHandler();
  TQGM_MeshTree* staging = GetStagingTree();
  if (staging->GetMeshCount() > 0) {
    int32_t lastCopy = 0;
    std::vector<TQGM_MeshTreeMesh*> copies;
    for (int32_t i = 0; i < staging->GetMeshCount(); ++i) {
      trees.MoveMesh(target->GetRootGroup()->GetID(), staging->GetMesh(i)->GetID(), false,
                     nullptr, staging->GetID());
      // Between trees the part is copied: the copy is the newest part of the target.
      TQGM_MeshTreeMesh* copy = target->GetMesh(target->GetMeshCount() - 1);
      copies.push_back(copy);
      lastCopy = copy->GetID();
    }
    for (TQGM_MeshTreeMesh* copy : copies) module->PushPartAddUndo(copy);
    // Imported parts are a change of the project: leaving it asks whether to save them.
    target->MarkChanged();
    target->RebuildTreeEntry();
    target->RefreshTreeEntry();
    // The copy, not the staging part, is named: the staging part is gone with its tree. Its row
    // exists only now; named before, it would leave the tree without a current row, and the
    // tree's first focus would make the platform's row current and the part with it none, so
    // that the transform buttons went grey over parts still selected.
    ModuleEventHandler().CallIntValue("default_setcurrentbauteil", lastCopy);
    ModuleEventHandler().CallSimple("showinformation");
    ModuleEventHandler().CallSimple("dorender");
    module->RefreshAfterPartChange();
    module->RefreshSnapInAndFrames(false);
    module->ZoomToMarkedParts();
  }
  trees.DeleteTree(StagingUUID);
  Importing = false;
  TKorvaneEngine::EndImport(module, deselectFirst);
}

bool TKorvaneEngine_Default::IsModified() {
  const TQGM_MeshTreeHandler* trees = FindMeshTreeHandler();
  return trees != nullptr && trees->IsModified();
}

void RegisterEngine_Default(TConfigHandler& config) {
  config.RegisterDefault("general", "showimportdialog", "1");
  if (EngineHolder() == nullptr) EngineHolder() = std::make_unique<TKorvaneEngine_Default>();
  // The handler forgets its engines when the main window goes; a new window registers again.
  TKorvaneEngineHandler& engines = KorvaneEngineHandler();
  if (engines.FindEngine(EngineHolder()->GetInternalId(), false) == nullptr)
    engines.RegisterEngine(EngineHolder().get());
}

TKorvaneEngine_Default* DefaultEngine() { return EngineHolder().get(); }
