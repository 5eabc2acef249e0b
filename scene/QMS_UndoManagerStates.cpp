// Undo steps of the parts workspace.
#include "scene/QMS_UndoManagerStates.h"

#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "foundation/QMS_ModuleEvents.h"

#include <array>
#include <string_view>

namespace {

// The translation of the key with its first "%d" (or "%s") replaced by the value.
std::string FormatCaption(std::string_view key, std::string_view placeholder,
                          const std::string& value) {
  std::string text = StringResources().GetString(key);
  const size_t at = text.find(placeholder);
  // Only the first placeholder is replaced, and a translation without one is returned unchanged,
  // so a singular text may leave the count out.
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

std::string FormatCount(std::string_view key, size_t count) {
  return FormatCaption(key, "%d", std::to_string(count));
}

// Gives null when no tree has the UUID any more. Undo and Redo of the steps test for that and then
// do nothing for that tree, so a step can outlive the tree it was recorded in.
TQGM_MeshTree* FindTree(const TUUID& uuid) { return MeshTreeHandler().FindTreeByUUID(uuid); }

void FireSceneChanged() {
  ModuleEventHandler().CallSimple("default_buildogltree");
  ModuleEventHandler().CallSimple("default_updateoglscene");
}

// The part leaves its group; its mesh goes to the undo stack when no other part shows it.
void RemovePart(TQGM_MeshTreeMesh* part) {
  // The flag comes first: the mesh entry is reached through the part, and taking the part out of
  // its group is what can end the last use of the mesh.
  part->GetMeshEntry()->SetKeepForUndo();
  part->GetOwnerGroup()->RemoveMesh(part);
}

// The part made again from its mesh (back from the undo stack when needed) in the group, under
// its old UUID; none when the mesh cannot be found.
// A place given, it returns there before its row is made.
TQGM_MeshTreeMesh* RecreatePart(const TUUID& meshUUID, const std::string& name,
                                const TUUID& partUUID, uint32_t color, const TMMatrix& matrix,
                                TQGM_MeshTreeGroup& group,
                                const TQMS_UndoManagerState_PartPlace* place = nullptr) {
  TQGM_MeshManager& manager = MeshManager();
  // This must run before the lookup, since a mesh whose last part was removed waits on the undo
  // stack. Its outcome is not tested here; FindEntry decides, and it also finds a mesh that never
  // left because another part still shows it.
  manager.RestoreFromUndo(meshUUID);
  TQGM_MeshManagerEntry* entry = manager.FindEntry(meshUUID);
  if (entry == nullptr) return nullptr;
  // Passing the old UUID is what keeps the history working: this step's next undo or redo, and the
  // other steps that recorded the part, find it only by that UUID.
  TQGM_MeshTreeMesh* part = group.AddMesh(entry, name, nullptr, &partUUID, false, color);
  part->Matrix = matrix;
  // Outbox, area and volume depend on the matrix, so they are updated only after it is set.
  part->UpdateOutbox(true);
  part->UpdateAreaAndVolume();
  if (place != nullptr) place->Restore(*part);
  group.GetTree()->RebuildTreeEntry();
  return part;
}

// The group of the id when it is still in the tree, else the root group.
TQGM_MeshTreeGroup& GroupOrRoot(TQGM_MeshTree& tree, int32_t groupId) {
  TQGM_MeshTreeGroup* root = tree.GetRootGroup();
  TQGM_MeshTreeGroup* group = root->FindGroupByID(groupId);
  return group != nullptr ? *group : *root;
}

// A removed part made again where it stood.
TQGM_MeshTreeMesh* RecreatePartAt(const TUUID& meshUUID, const std::string& name,
                                  const TUUID& partUUID, uint32_t color, const TMMatrix& matrix,
                                  TQGM_MeshTree& tree,
                                  const TQMS_UndoManagerState_PartPlace& place) {
  // When the old group is gone and the root group stands in for it, the ids differ. Restore then
  // skips the index in the group but still gives back the index in the tree and the part number.
  return RecreatePart(meshUUID, name, partUUID, color, matrix, GroupOrRoot(tree, place.GroupID),
                      &place);
}

}  // namespace

TQMS_UndoManagerState_PartPlace TQMS_UndoManagerState_PartPlace::Of(
    const TQGM_MeshTreeMesh& part) {
  TQMS_UndoManagerState_PartPlace place;
  // What cannot be read keeps its default: a part without a group has GroupID 0 and GroupIndex -1,
  // one without a tree has TreeIndex -1.
  if (const TQGM_MeshTreeGroup* group = part.GetOwnerGroup()) {
    place.GroupID = group->GetID();
    place.GroupIndex = group->IndexOfMesh(&part);
  }
  if (const TQGM_MeshTree* tree = part.GetTree()) place.TreeIndex = tree->IndexOfMesh(&part);
  place.PartNumber = part.GetPartNumber();
  return place;
}

void TQMS_UndoManagerState_PartPlace::Restore(TQGM_MeshTreeMesh& part) const {
  // Only in the group it stood in: elsewhere its old place means nothing.
  TQGM_MeshTreeGroup* group = part.GetOwnerGroup();
  // If B was taken from A, B, C, its index counted from 0 is 1, and moving the new B to index 1
  // gives A, B, C again.
  if (group != nullptr && group->GetID() == GroupID) group->MoveMeshToIndex(&part, GroupIndex);
  if (TQGM_MeshTree* tree = part.GetTree()) tree->MoveMeshToIndex(&part, TreeIndex);
  // 0 stands for no recorded number; the part then keeps the one it has now.
  if (PartNumber > 0) part.Properties.Need<TPropertyEntryPartNumber>()->Value = PartNumber;
}

std::string TQMS_UndoManagerState_Default::GetGroupName() { return "default"; }

TQMS_UndoManagerState_MeshTransform::TQMS_UndoManagerState_MeshTransform(
    TQMS_UndoManager& manager, uint8_t kind)
    : TQMS_UndoManagerState_Default(manager), Kind(kind) {}

// Call this before the part is moved and SetNewMatrix after it. Until SetNewMatrix runs, both
// matrices are the same and redo would put back the old placement. The part must be in a tree, as
// its UUID is read without a test.
void TQMS_UndoManagerState_MeshTransform::AddPart(const TQGM_MeshTreeMesh& part) {
  auto entry = std::make_unique<TQMS_UndoManagerState_MeshTransformEntry>();
  entry->TreeUUID = part.GetTree()->AssociatedUUID;
  entry->PartUUID = part.GetUUID();
  entry->OldMatrix = part.Matrix;
  entry->NewMatrix = part.Matrix;
  // Index only borrows the entry that Entries owns. Each entry has its own allocation, so the
  // pointer stays valid when the vector grows. A part added twice gets two entries, and Index then
  // leads to the later one.
  Index[part.GetUUIDText()] = entry.get();
  Entries.push_back(std::move(entry));
}

void TQMS_UndoManagerState_MeshTransform::SetNewMatrix(const TQGM_MeshTreeMesh& part) {
  const auto found = Index.find(part.GetUUIDText());
  if (found == Index.end()) throw EKorvane("invalid undo stack");
  found->second->NewMatrix = part.Matrix;
}

// Shared by Undo and Redo, which differ only in the matrix they take. Each entry names its own
// tree, so one step can cover parts of several trees, and a part that is gone is passed over
// without stopping the others. Matrices are set outright, not multiplied, so applying the same
// side twice changes nothing more.
void TQMS_UndoManagerState_MeshTransform::Apply(bool useOld) {
  for (const auto& entry : Entries) {
    TQGM_MeshTree* tree = FindTree(entry->TreeUUID);
    TQGM_MeshTreeMesh* part = tree != nullptr ? tree->FindMeshByUUID(entry->PartUUID) : nullptr;
    if (part == nullptr) continue;
    part->Matrix = useOld ? entry->OldMatrix : entry->NewMatrix;
    part->UpdateOutbox(true);
    // A scale or a unit conversion changes area and volume with the matrix.
    part->UpdateAreaAndVolume();
  }
  // Fired once after all parts have their matrices. No part comes or goes here, so
  // default_buildogltree is not among the events.
  ModuleEventHandler().CallSimple("default_resetselection");
  ModuleEventHandler().CallSimple("updateoglscene");
  ModuleEventHandler().CallSimple("dorender");
}

void TQMS_UndoManagerState_MeshTransform::Undo() { Apply(true); }

void TQMS_UndoManagerState_MeshTransform::Redo() { Apply(false); }

std::string TQMS_UndoManagerState_MeshTransform::GetCaption() {
  // By kind, from MeshTransformGeneral to MeshTransformBoxMinimisation.
  static constexpr std::array<std::string_view, 6> kinds = {
      "MENU_UNDOSTATE_MESHTRANSFORM_DEFAULT",
      "MENU_UNDOSTATE_MESHTRANSFORM_TRANSLATE",
      "MENU_UNDOSTATE_MESHTRANSFORM_ROTATION",
      "MENU_UNDOSTATE_MESHTRANSFORM_SCALING",
      "MENU_UNDOSTATE_MESHTRANSFORM_ALIGN",
      "MENU_UNDOSTATE_MESHTRANSFORM_OUTBOXMINIMIZATION",
  };
  // Kind is the index into the table, so its order must match the MeshTransform constants. Kind 3
  // with one part gives the key "MENU_UNDOSTATE_MESHTRANSFORM_SCALING_ONEPART"; with four parts
  // the suffix is left off and "%d" becomes 4. A kind of 6 or more, which would read past the
  // table, uses entry 0.
  const std::string key(kinds[Kind < kinds.size() ? Kind : MeshTransformGeneral]);
  if (Entries.size() == 1) return StringResources().GetString(key + "_ONEPART");
  return FormatCount(key, Entries.size());
}

// The name and colour that redo will use are fixed here, while the matrix is read only when the
// add is undone. The part must already be in its tree and have its mesh.
TQMS_UndoManagerState_MeshAdd::TQMS_UndoManagerState_MeshAdd(TQMS_UndoManager& manager,
                                                             const TQGM_MeshTreeMesh& part)
    : TQMS_UndoManagerState_Default(manager),
      TreeUUID(part.GetTree()->AssociatedUUID),
      PartUUID(part.GetUUID()),
      Name(part.Name),
      MeshUUID(part.GetMeshEntry()->GetUUID()),
      Color(part.GetColor()) {}

void TQMS_UndoManagerState_MeshAdd::Undo() {
  TQGM_MeshTree* tree = FindTree(TreeUUID);
  if (tree == nullptr) return;
  if (TQGM_MeshTreeMesh* part = tree->FindMeshByUUID(PartUUID)) {
    // Read before the part goes, so that redo brings it back where it last stood and not where it
    // was first added.
    Matrix = part->Matrix;
    RemovePart(part);
  }
  FireSceneChanged();
}

void TQMS_UndoManagerState_MeshAdd::Redo() {
  TQGM_MeshTree* tree = FindTree(TreeUUID);
  if (tree == nullptr) return;
  // No place is passed on, so the part takes whatever position and number AddMesh gives it in the
  // root group.
  RecreatePart(MeshUUID, Name, PartUUID, Color, Matrix, *tree->GetRootGroup());
  FireSceneChanged();
}

std::string TQMS_UndoManagerState_MeshAdd::GetCaption() {
  return FormatCaption("MENU_UNDOSTATE_MESHADD", "%s", Name);
}

TQMS_UndoManagerState_MeshesDelete::TQMS_UndoManagerState_MeshesDelete(
    TQMS_UndoManager& manager, const TQGM_MeshTree& tree)
    : TQMS_UndoManagerState_Default(manager), TreeUUID(tree.AssociatedUUID) {}

void TQMS_UndoManagerState_MeshesDelete::AddPart(const TQGM_MeshTreeMesh& part) {
  auto entry = std::make_unique<TQMS_UndoManagerState_MeshesDeleteEntry>();
  entry->Matrix = part.Matrix;
  entry->Color = part.GetColor();
  entry->Name = part.Name;
  entry->PartUUID = part.GetUUID();
  entry->MeshUUID = part.GetMeshEntry()->GetUUID();
  // Record all parts in list order before deleting the first, as the indexes count the full list.
  // With A, B, C, D and B and C deleted, the indexes are 1 and 2: undo turns A, D into A, B, D and
  // then A, B, C, D. Put back in reverse, C would land behind D; recorded after B was deleted, C
  // would have index 1 and end up before B.
  entry->Place = TQMS_UndoManagerState_PartPlace::Of(part);
  part.GetMeshEntry()->SetKeepForUndo();
  Entries.push_back(std::move(entry));
}

void TQMS_UndoManagerState_MeshesDelete::Undo() {
  TQGM_MeshTree* tree = FindTree(TreeUUID);
  if (tree == nullptr) return;
  // Parts recorded in list order come back in it, each to its old place among those before it.
  for (const auto& entry : Entries) {
    // An entry whose mesh cannot be found is passed over, and the remaining parts still come back.
    if (RecreatePartAt(entry->MeshUUID, entry->Name, entry->PartUUID, entry->Color,
                       entry->Matrix, *tree, entry->Place) != nullptr) {
      FireSceneChanged();
    }
  }
}

void TQMS_UndoManagerState_MeshesDelete::Redo() {
  TQGM_MeshTree* tree = FindTree(TreeUUID);
  if (tree == nullptr) return;
  for (const auto& entry : Entries) {
    // Works after an undo because the parts came back under their old UUIDs. Matrix and place are
    // not read again, so a later undo returns to the state AddPart recorded.
    if (TQGM_MeshTreeMesh* part = tree->FindMeshByUUID(entry->PartUUID)) {
      RemovePart(part);
      FireSceneChanged();
    }
  }
}

std::string TQMS_UndoManagerState_MeshesDelete::GetCaption() {
  return FormatCount(
      Entries.size() == 1 ? "MENU_UNDOSTATE_MESHESDELETEONE" : "MENU_UNDOSTATE_MESHESDELETE",
      Entries.size());
}

// Steps is declared before Added and is therefore constructed first, as the add step needs it in
// the initializer list. Added and Removed are plain pointers to steps held by Steps and must not
// be deleted here. Undo and Redo call the two steps directly and never go through Steps, so its
// own undo position plays no part.
TQMS_UndoManagerState_MeshesReplace::TQMS_UndoManagerState_MeshesReplace(
    TQMS_UndoManager& manager, const TQGM_MeshTree& tree, const TQGM_MeshTreeMesh& created)
    : TQMS_UndoManagerState_Default(manager),
      Added(new TQMS_UndoManagerState_MeshAdd(Steps, created)) {
  Added->Push();
  Removed = new TQMS_UndoManagerState_MeshesDelete(Steps, tree);
  Removed->Push();
}

void TQMS_UndoManagerState_MeshesReplace::AddRemoved(const TQGM_MeshTreeMesh& part) {
  Removed->AddPart(part);
}

// The new part goes first, so the others are put back into lists that no longer hold it. When
// nothing was replaced, the delete step has no entries and the whole acts as a plain add step.
void TQMS_UndoManagerState_MeshesReplace::Undo() {
  Added->Undo();
  Removed->Undo();
}

// The reverse order of Undo: the replaced parts leave before the new one is made again.
void TQMS_UndoManagerState_MeshesReplace::Redo() {
  Removed->Redo();
  Added->Redo();
}

std::string TQMS_UndoManagerState_MeshesReplace::GetCaption() { return Added->GetCaption(); }

TQMS_UndoManagerState_MeshDuplicate::TQMS_UndoManagerState_MeshDuplicate(
    TQMS_UndoManager& manager)
    : TQMS_UndoManagerState_Default(manager) {}

void TQMS_UndoManagerState_MeshDuplicate::AddPart(const TQGM_MeshTreeMesh& part) {
  auto entry = std::make_unique<TQMS_UndoManagerState_MeshTransformEntry>();
  entry->TreeUUID = part.GetTree()->AssociatedUUID;
  entry->PartUUID = part.GetUUID();
  entry->OldMatrix = part.Matrix;
  entry->NewMatrix = part.Matrix;
  Entries.push_back(std::move(entry));
}

bool TQMS_UndoManagerState_MeshDuplicate::CanRedo() { return false; }

void TQMS_UndoManagerState_MeshDuplicate::Undo() {
  for (const auto& entry : Entries) {
    TQGM_MeshTree* tree = FindTree(entry->TreeUUID);
    TQGM_MeshTreeMesh* part = tree != nullptr ? tree->FindMeshByUUID(entry->PartUUID) : nullptr;
    if (part == nullptr) continue;
    // Removed without SetKeepForUndo, unlike in RemovePart: as the step cannot be redone, it never
    // needs the copy's mesh again.
    part->GetOwnerGroup()->RemoveMesh(part);
    FireSceneChanged();
  }
  ModuleEventHandler().CallSimple("default_resetselection");
}

std::string TQMS_UndoManagerState_MeshDuplicate::GetCaption() {
  return FormatCount("MENU_UNDOSTATE_DUPLICATE", Entries.size());
}

TQMS_UndoManagerState_Cutting::TQMS_UndoManagerState_Cutting(TQMS_UndoManager& manager,
                                                             const TQGM_MeshTree& tree)
    : TQMS_UndoManagerState_Default(manager), TreeUUID(tree.AssociatedUUID) {}

// Call once for each cut source while that part is still in its tree, since its place, matrix and
// mesh are read here, then AddResultPart for each of its results.
void TQMS_UndoManagerState_Cutting::AddGroup(const TQGM_MeshTreeMesh& source, bool keepSource,
                                             bool subgroup, const TQGM_MeshTreeGroup& group) {
  auto cut = std::make_unique<TQMS_UndoManagerState_CuttingGroup>();
  cut->Subgroup = subgroup;
  cut->KeepSource = keepSource;
  // ParentGroupID is where redo starts in both cases. If the results went into subgroup 7 created
  // in group 3, it is 3 and GroupID is 7; if they went straight into group 3, it is 3 and GroupID
  // stays 0.
  if (subgroup) {
    cut->ParentGroupID = group.GetParent() != nullptr ? group.GetParent()->GetID() : 0;
    cut->GroupID = group.GetID();
    cut->GroupName = group.Name;
  } else {
    cut->ParentGroupID = group.GetID();
  }
  cut->SourceMeshUUID = source.GetMeshEntry()->GetUUID();
  cut->SourcePartUUID = source.GetUUID();
  cut->SourceName = source.Name;
  cut->Color = source.GetColor();
  cut->SourceMatrix = source.Matrix;
  cut->SourcePlace = TQMS_UndoManagerState_PartPlace::Of(source);
  // A source that stays is only hidden and shown again by redo and undo, so its part goes on
  // holding the mesh.
  if (!keepSource) source.GetMeshEntry()->SetKeepForUndo();
  Groups.push_back(std::move(cut));
}

void TQMS_UndoManagerState_Cutting::AddResultPart(const TQGM_MeshTreeMesh& part) {
  if (Groups.empty()) throw EKorvane("List index out of bounds (-1)");
  auto entry = std::make_unique<TQMS_UndoManagerState_CuttingGroupEntry>();
  entry->Matrix = part.Matrix;
  entry->Color = part.GetColor();
  entry->Name = part.Name;
  entry->PartUUID = part.GetUUID();
  entry->MeshUUID = part.GetMeshEntry()->GetUUID();
  // Results belong to the group added last, so all results of one source must be recorded before
  // AddGroup is called for the next.
  Groups.back()->Entries.push_back(std::move(entry));
}

// Takes back one cut in three stages: the results go, the source is shown or made again, and last
// the created subgroup is removed. Results that were deleted meanwhile are passed over.
void TQMS_UndoManagerState_Cutting::UndoGroup(TQGM_MeshTree& tree,
                                              TQMS_UndoManagerState_CuttingGroup& group) {
  TQGM_MeshTreeGroup* root = tree.GetRootGroup();
  for (const auto& entry : group.Entries) {
    if (TQGM_MeshTreeMesh* part = tree.FindMeshByUUID(entry->PartUUID)) RemovePart(part);
  }
  // Null when the results went into an existing group, which has to stay, or when the subgroup is
  // already gone; the removal below is then skipped.
  TQGM_MeshTreeGroup* created = group.Subgroup ? root->FindGroupByID(group.GroupID) : nullptr;
  if (group.KeepSource) {
    if (TQGM_MeshTreeMesh* source = tree.FindMeshByUUID(group.SourcePartUUID)) {
      source->Visible = true;
    }
  } else {
    RecreatePartAt(group.SourceMeshUUID, group.SourceName, group.SourcePartUUID, group.Color,
                   group.SourceMatrix, tree, group.SourcePlace);
  }
  // The subgroup goes from wherever it is now, also when it was dragged elsewhere meanwhile.
  if (created != nullptr && created != root) created->GetParent()->RemoveSubgroup(created);
  FireSceneChanged();
}

void TQMS_UndoManagerState_Cutting::RedoGroup(TQGM_MeshTree& tree,
                                              TQMS_UndoManagerState_CuttingGroup& group) {
  // If the parent group is gone, the results or their new subgroup go to the root group.
  TQGM_MeshTreeGroup* target = &GroupOrRoot(tree, group.ParentGroupID);
  if (group.Subgroup) {
    target = target->AddSubgroup(group.GroupName);
    // The subgroup made again need not have its former id. If it was 7 and is now 9, GroupID must
    // become 9, or the next UndoGroup would look for 7 and leave the new subgroup behind.
    group.GroupID = target->GetID();
  }
  for (const auto& entry : group.Entries) {
    // Results are made again in recorded order with the matrices they had at the cut. They carry
    // no place, so only their order of creation sets their position.
    if (RecreatePart(entry->MeshUUID, entry->Name, entry->PartUUID, entry->Color, entry->Matrix,
                     *target) != nullptr) {
      FireSceneChanged();
    }
  }
  if (TQGM_MeshTreeMesh* source = tree.FindMeshByUUID(group.SourcePartUUID)) {
    if (group.KeepSource) {
      source->Visible = false;
    } else {
      // RemovePart flags the source's mesh again, so the next undo can fetch it from the undo
      // stack once more.
      RemovePart(source);
    }
  }
  FireSceneChanged();
}

void TQMS_UndoManagerState_Cutting::Undo() {
  TQGM_MeshTree* tree = FindTree(TreeUUID);
  if (tree == nullptr) return;
  // Cuts are undone in the order they were added, not last first, so a source recorded earlier is
  // back before the place of a later one is restored.
  for (const auto& group : Groups) UndoGroup(*tree, *group);
}

void TQMS_UndoManagerState_Cutting::Redo() {
  TQGM_MeshTree* tree = FindTree(TreeUUID);
  if (tree == nullptr) return;
  for (const auto& group : Groups) RedoGroup(*tree, *group);
}

std::string TQMS_UndoManagerState_Cutting::GetCaption() {
  return StringResources().GetString("MENU_UNDOSTATE_CUTTING");
}

TQMS_UndoManagerState_MeshesSwap::TQMS_UndoManagerState_MeshesSwap(TQMS_UndoManager& manager,
                                                                   const TQGM_MeshTree& tree,
                                                                   uint8_t kind, bool replace)
    : TQMS_UndoManagerState_Default(manager),
      Kind(kind),
      Replace(replace),
      TreeUUID(tree.AssociatedUUID) {}

// Both parts must be in the tree when this is called: a source that is to be replaced may be
// removed only after its place and mesh have been recorded.
void TQMS_UndoManagerState_MeshesSwap::AddSwap(const TQGM_MeshTreeMesh& source,
                                               const TQGM_MeshTreeMesh& created) {
  source.GetMeshEntry()->SetKeepForUndo();
  auto entry = std::make_unique<TQMS_UndoManagerState_MeshSwapEntry>();
  entry->TreeUUID = source.GetTree()->AssociatedUUID;
  entry->SourcePartUUID = source.GetUUID();
  entry->NewPartUUID = created.GetUUID();
  entry->SourceMeshUUID = source.GetMeshEntry()->GetUUID();
  entry->NewMeshUUID = created.GetMeshEntry()->GetUUID();
  entry->SourceName = source.Name;
  entry->NewName = created.Name;
  // One colour serves both parts: undo gives it to the source made again, redo to the new part.
  entry->Color = source.GetColor();
  entry->SourceMatrix = source.Matrix;
  entry->NewMatrix = created.Matrix;
  entry->SourcePlace = TQMS_UndoManagerState_PartPlace::Of(source);
  Entries.push_back(std::move(entry));
}

void TQMS_UndoManagerState_MeshesSwap::Undo() {
  for (const auto& entry : Entries) {
    TQGM_MeshTree* tree = FindTree(entry->TreeUUID);
    if (tree == nullptr) continue;
    if (TQGM_MeshTreeMesh* created = tree->FindMeshByUUID(entry->NewPartUUID)) {
      // Read before the removal, so that redo brings the new part back where it stood at the undo
      // and not where it was created.
      entry->NewMatrix = created->Matrix;
      RemovePart(created);
      // The parts the step started from are the selection again, as they were before it.
      TQGM_MeshTreeMesh* source =
          Replace ? RecreatePartAt(entry->SourceMeshUUID, entry->SourceName,
                                   entry->SourcePartUUID, entry->Color, entry->SourceMatrix,
                                   *tree, entry->SourcePlace)
                  : tree->FindMeshByUUID(entry->SourcePartUUID);
      if (source != nullptr) source->SetSelected(true);
    }
    FireSceneChanged();
  }
}

void TQMS_UndoManagerState_MeshesSwap::Redo() {
  for (const auto& entry : Entries) {
    TQGM_MeshTree* tree = FindTree(entry->TreeUUID);
    if (tree == nullptr) continue;
    TQGM_MeshTreeMesh* created = RecreatePart(entry->NewMeshUUID, entry->NewName,
                                              entry->NewPartUUID, entry->Color, entry->NewMatrix,
                                              *tree->GetRootGroup());
    // The source is touched only once the new part is back. When the new part's mesh cannot be
    // found, the source stays in the tree, still selected if it was.
    if (created == nullptr) continue;
    if (TQGM_MeshTreeMesh* source = tree->FindMeshByUUID(entry->SourcePartUUID)) {
      source->SetSelected(false);
      if (Replace) {
        // The next undo puts the source back where it stood at this redo. Its place in group and
        // tree remains the one AddSwap recorded.
        entry->SourceMatrix = source->Matrix;
        RemovePart(source);
      }
    }
    created->SetSelected(true);
  }
  FireSceneChanged();
}

std::string TQMS_UndoManagerState_MeshesSwap::GetCaption() {
  // One mirrored part uses "MENU_UNDOSTATE_MIRROR"; three use "MENU_UNDOSTATE_MIRROR_MULTIPLE"
  // with "%d" replaced by 3. No entries at all also count as multiple.
  const bool one = Entries.size() == 1;
  switch (Kind) {
    case MeshesSwapInvert:
      return FormatCount(one ? "MENU_UNDOSTATE_INVERT" : "MENU_UNDOSTATE_INVERT_MULTIPLE",
                         Entries.size());
    case MeshesSwapMirror:
      return FormatCount(one ? "MENU_UNDOSTATE_MIRROR" : "MENU_UNDOSTATE_MIRROR_MULTIPLE",
                         Entries.size());
    default:
      // A kind other than the two constants gives an empty caption; no exception is raised.
      return {};
  }
}
