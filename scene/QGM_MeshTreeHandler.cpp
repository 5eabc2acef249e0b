// The scene trees of the program and their XML form as a whole.
#include "scene/QGM_MeshTreeHandler.h"

#include "foundation/KorvaneException.h"
#include "foundation/XmlNode.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "view/Slide.h"

#include <algorithm>
#include <utility>

namespace {

// Freed only by FreeMeshTreeHandler: at exit its parts would release mesh entries of a mesh
// manager that may be gone already.
TQGM_MeshTreeHandler*& HandlerInstance() {
  // Returned by reference so that CreateMeshTreeHandler can store the new handler in this variable
  // and FreeMeshTreeHandler can empty it again.
  static TQGM_MeshTreeHandler* instance = nullptr;
  return instance;
}

}  // namespace

// The list is still empty here, so AddTree finds no match and creates the tree with the all-zero
// UUID. The constructor then fills in by hand the same state that RestoreDefaultTree sets up
// later: listed as default and active by its internal id.
TQGM_MeshTreeHandler::TQGM_MeshTreeHandler() {
  TQGM_MeshTree* tree = AddTree(nullptr);
  DefaultTrees.push_back(tree);
  ActiveTreeID = tree->GetID();
}

TQGM_MeshTreeHandler::~TQGM_MeshTreeHandler() { FreeTrees(); }

TQGM_MeshTree* TQGM_MeshTreeHandler::GetTree(int32_t index) const {
  // Checked before the cast to size_t, where -1 would turn into a huge index. With two trees, 0
  // and 1 pass and 2 raises.
  if (index < 0 || index >= GetTreeCount()) {
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  }
  return Trees[static_cast<size_t>(index)].get();
}

TQGM_MeshTree* TQGM_MeshTreeHandler::GetTreeByID(int32_t id) const {
  return static_cast<TQGM_MeshTree*>(IDIndex.Get(id));
}

// The active tree is kept as an id and looked up on each call, so a tree that has been removed
// gives none instead of a dangling pointer.
TQGM_MeshTree* TQGM_MeshTreeHandler::GetActiveTree() const { return GetTreeByID(ActiveTreeID); }

TQGM_MeshTree* TQGM_MeshTreeHandler::FindTreeByUUID(const TUUID& uuid) const {
  for (const auto& tree : Trees) {
    if (tree->AssociatedUUID.IsEqual(uuid)) return tree.get();
  }
  return nullptr;
}

TQGM_MeshTree* TQGM_MeshTreeHandler::AddTree(const TUUID* uuid) {
  // The UUID works as a unique key for trees made here: asking twice for the same one returns the
  // first tree. A null argument becomes the all-zero key, which is how the default tree is found
  // again.
  const TUUID key = uuid != nullptr ? *uuid : TUUID();
  if (TQGM_MeshTree* existing = FindTreeByUUID(key)) return existing;
  TQGM_MeshTree* tree = AppendTree(std::make_unique<TQGM_MeshTree>(Listeners));
  tree->AssociatedUUID = key;
  return tree;
}

void TQGM_MeshTreeHandler::RemoveTree(int32_t id) {
  TQGM_MeshTree* tree = GetTreeByID(id);
  if (tree == nullptr) return;
  // DefaultTrees and IDIndex hold plain pointers, so both must forget the tree before the erase
  // from Trees frees it.
  std::erase(DefaultTrees, tree);
  IDIndex.Remove(id, false);
  std::erase_if(Trees, [tree](const auto& t) { return t.get() == tree; });
}

void TQGM_MeshTreeHandler::DeleteTree(const TUUID& uuid) {
  TQGM_MeshTree* tree = FindTreeByUUID(uuid);
  if (tree == nullptr) return;
  // Cleared before RemoveTree, which leaves the active id alone and frees the tree whose id is
  // compared here.
  if (tree->GetID() == ActiveTreeID) ActiveTreeID = 0;
  RemoveTree(tree->GetID());
}

void TQGM_MeshTreeHandler::Clear() {
  FreeTrees();
  RestoreDefaultTree();
}

bool TQGM_MeshTreeHandler::IsStoredTree(const TQGM_MeshTree* tree) const {
  return std::find(DefaultTrees.begin(), DefaultTrees.end(), tree) != DefaultTrees.end();
}

bool TQGM_MeshTreeHandler::IsModified() const {
  // Trees with CountsForModified off are skipped even when they report changes. Without trees the
  // answer is false.
  return std::any_of(Trees.begin(), Trees.end(), [](const auto& tree) {
    return tree->CountsForModified && tree->IsModified();
  });
}

TQGM_MeshTree* TQGM_MeshTreeHandler::FindGroupOwner(int32_t groupId,
                                                    TQGM_MeshTreeGroup*& group) const {
  for (const auto& tree : Trees) {
    // The search writes straight into the caller's reference. Each tree without a match sets it to
    // null, so the assignment after the loop matters when there are no trees at all.
    group = tree->GetRootGroup()->FindGroupByID(groupId);
    if (group != nullptr) return tree.get();
  }
  group = nullptr;
  return nullptr;
}

TQGM_MeshTree* TQGM_MeshTreeHandler::FindMeshOwner(int32_t partId,
                                                   TQGM_MeshTreeMesh*& part) const {
  for (const auto& tree : Trees) {
    part = tree->FindMeshByID(partId);
    if (part != nullptr) return tree.get();
  }
  part = nullptr;
  return nullptr;
}

TQGM_MeshTree* TQGM_MeshTreeHandler::FindMeshAndGroup(int32_t optionId, TQGM_MeshTreeMesh*& part,
                                                      TModuleOption*& option) const {
  for (const auto& tree : Trees) {
    part = tree->FindOptionOwner(optionId, option);
    if (part != nullptr) return tree.get();
  }
  part = nullptr;
  // Cleared along with the part, so the caller gets none for both whatever the searches left in
  // the option.
  option = nullptr;
  return nullptr;
}

void TQGM_MeshTreeHandler::CollectOptionDescriptions(std::vector<std::string>& lines) const {
  for (const auto& tree : Trees) tree->CollectOptionDescriptions(lines);
}

void TQGM_MeshTreeHandler::MoveMesh(int32_t targetGroupId, int32_t partId, bool moveToOrigin,
                                    const TQGM_MeshIDMap* map, int32_t sourceTreeId) {
  TQGM_MeshTree* source = GetTreeByID(sourceTreeId);
  TQGM_MeshTreeGroup* targetGroup = nullptr;
  TQGM_MeshTree* target = FindGroupOwner(targetGroupId, targetGroup);
  if (source == nullptr || target == nullptr) return;
  // The target tree is derived from the target group, so only the source needs an id. Inside one
  // tree the part itself moves and keeps its identity; moveToOrigin and map are then ignored.
  if (source == target) {
    targetGroup->MovePartHere(partId);
    return;
  }
  TQGM_MeshTreeMesh* part = source->GetRootGroup()->FindMeshByIDRecursive(partId);
  if (part == nullptr) return;
  // Between trees the part cannot simply change lists, because each tree owns its own parts. The
  // copy gets new ids, and the selection passes from the source part to it so that the dropped
  // part is the selected one.
  TQGM_MeshTreeMesh* copy = targetGroup->CopyPartInto(part, map, moveToOrigin);
  part->SetSelected(false);
  copy->SetSelected(true);
  source->RefreshTreeEntry();
}

void TQGM_MeshTreeHandler::MoveGroup(int32_t targetGroupId, int32_t groupId, bool moveToOrigin,
                                     const TQGM_MeshIDMap* map, int32_t sourceTreeId) {
  TQGM_MeshTree* source = GetTreeByID(sourceTreeId);
  TQGM_MeshTreeGroup* targetGroup = nullptr;
  TQGM_MeshTree* target = FindGroupOwner(targetGroupId, targetGroup);
  if (source == nullptr || target == nullptr) return;
  if (source == target) {
    targetGroup->MoveGroupHere(groupId);
    return;
  }
  const TQGM_MeshTreeGroup* group = source->GetRootGroup()->FindGroupByID(groupId);
  if (group == nullptr) return;
  // Unlike MoveMesh, this leaves the selected flags of the source group's parts as they are.
  targetGroup->CopyGroupInto(group, group->Name, moveToOrigin, map);
}

void TQGM_MeshTreeHandler::SaveToXML(TXMLNode& node, TObject* context,
                                     const TUUID* activeUUID) const {
  for (const auto& tree : Trees) {
    TXMLNode& element = *node.AddChild("tree");
    tree->SaveToXML(element, context, nullptr);
    // Both marks are written only when they apply; LoadFromXML reads a missing one as 0.
    if (IsStoredTree(tree.get())) element.WriteInteger("isdefault", 1);
    if (activeUUID != nullptr && activeUUID->IsEqual(tree->AssociatedUUID)) {
      element.WriteInteger("isactive", 1);
    }
  }
}

void TQGM_MeshTreeHandler::LoadFromXML(const TXMLNode& node, TObject* context,
                                       TUUID* activeUUID) {
  // The old trees go first, so a failed read does not bring them back.
  FreeTrees();
  try {
    for (int i = 0; i < node.GetChildCount(); ++i) {
      const TXMLNode& element = *node.GetChild(i);
      if (element.Name != "tree") continue;
      // The tree joins the list only after it has been read completely. If the third of four trees
      // raises, the first two stay and the third is never listed.
      TQGM_MeshTree* tree =
          AppendTree(TQGM_MeshTree::CreateFromXML(element, Listeners, context));
      if (element.ReadIntegerDefault("isdefault", 0) != 0) MarkDefault(tree);
      // The mark only reports a UUID to the caller. The active tree of this handler is set at the
      // end by RestoreDefaultTree, whichever tree carries the mark.
      if (element.ReadIntegerDefault("isactive", 0) != 0 && activeUUID != nullptr) {
        activeUUID->Assign(tree->AssociatedUUID);
      }
    }
  } catch (...) {
    RestoreDefaultTree();
    throw;
  }
  RestoreDefaultTree();
}

void TQGM_MeshTreeHandler::LoadSingleTreeFromXML(const TXMLNode& partsNode,
                                                 const TXMLNode* viewNode, TObject* context) {
  FreeTrees();
  // Marked default before reading, so that a failure still leaves the default tree in place.
  RestoreDefaultTree();
  // RestoreDefaultTree has just made the new tree active, so this is never null here.
  TQGM_MeshTree* tree = GetActiveTree();
  tree->LoadLegacyParts(partsNode);
  if (viewNode != nullptr) {
    const std::unique_ptr<TSlide> slide = TSlide::CreateFromXML(*viewNode);
    tree->ApplySlide(slide.get());
  }
  tree->LoadLegacyPartOptions(partsNode, context);
}

TQGM_MeshTree* TQGM_MeshTreeHandler::AppendTree(std::unique_ptr<TQGM_MeshTree> tree) {
  Trees.push_back(std::move(tree));
  TQGM_MeshTree* added = Trees.back().get();
  // The index stores the raw pointer and relies on the tree staying at its address; growth of
  // Trees moves the unique_ptrs, not the trees.
  IDIndex.Put(added->GetID(), added);
  return added;
}

void TQGM_MeshTreeHandler::FreeTrees() {
  // The lists of plain pointers are emptied before the trees are freed. ActiveTreeID keeps its old
  // value, so a caller that goes on using the handler must call RestoreDefaultTree next.
  DefaultTrees.clear();
  IDIndex.Clear();
  Trees.clear();
}

void TQGM_MeshTreeHandler::MarkDefault(TQGM_MeshTree* tree) {
  // Keeps each tree at most once in the list, since RestoreDefaultTree may meet a tree already
  // marked while loading.
  if (!IsStoredTree(tree)) DefaultTrees.push_back(tree);
}

void TQGM_MeshTreeHandler::RestoreDefaultTree() {
  // A loaded tree with the all-zero UUID is found and reused with its contents; otherwise an empty
  // one is appended behind the loaded trees.
  TQGM_MeshTree* tree = AddTree(nullptr);
  MarkDefault(tree);
  ActiveTreeID = tree->GetID();
}

TQGM_MeshTreeHandler& MeshTreeHandler() {
  CreateMeshTreeHandler();
  return *HandlerInstance();
}

void CreateMeshTreeHandler() {
  if (HandlerInstance() == nullptr) HandlerInstance() = new TQGM_MeshTreeHandler;
}

// The variable is emptied before the delete starts, so FindMeshTreeHandler gives none while the
// trees are being freed. A later MeshTreeHandler call creates a new handler.
void FreeMeshTreeHandler() { delete std::exchange(HandlerInstance(), nullptr); }

TQGM_MeshTreeHandler* FindMeshTreeHandler() { return HandlerInstance(); }
