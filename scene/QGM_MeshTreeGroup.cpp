// Groups of a scene tree: structure, inheritance of properties, moves, copies and dissolving.
#include "scene/QGM_MeshTreeGroup.h"

#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeInterfaces.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/ModuleOptions.h"

#include <algorithm>
#include <utility>

namespace {

// GetColor falls back to this when neither the group nor its ancestors hold a colour entry;
// 8421504 is 0x808080, so its three low bytes are equal.
constexpr uint32_t DefaultColor = 8421504;

[[noreturn]] void RaiseIndexError(int32_t index) {
  throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
}

// The parent's effective entry wins over the own one by a higher level, or always at level 2.
TPropertyEntry* Prevailing(TPropertyEntry* own, TPropertyEntry* inherited) {
  // On equal levels the own entry stays, except at level 2: own 1 against inherited 1 gives own,
  // but own 3 against inherited 2 gives inherited. With no inherited entry the result is the own
  // one, which may be null.
  if (inherited != nullptr &&
      (own == nullptr || inherited->Level > own->Level || inherited->Level == 2))
    return inherited;
  return own;
}

bool HasSubgroupNamed(const TQGM_MeshTreeGroup& group, const std::string& name) {
  for (int32_t i = 0; i < group.GetSubgroupCount(); ++i)
    if (group.GetSubgroup(i)->Name == name) return true;
  return false;
}

// Copies source into destination; the copy's top group is never copied into itself, so copying
// a group into one of its own descendants ends.
void CopyContents(const TQGM_MeshIDMap* map, const TQGM_MeshTreeGroup* source,
                  TQGM_MeshTreeGroup* destination, const TMVector& offset,
                  const TQGM_MeshTreeGroup* copyRoot) {
  // Both counts are read before their loops because destination may be source itself. The copies
  // are then appended to the lists being walked, and a live count would make the loop copy its own
  // copies.
  const int32_t partCount = source->GetMeshCount();
  for (int32_t i = 0; i < partCount; ++i) {
    TQGM_MeshTreeMesh* part = destination->CopyPartInto(source->GetMesh(i), map, false);
    part->Translate(offset.GetX(), offset.GetY(), offset.GetZ());
  }
  const int32_t subgroupCount = source->GetSubgroupCount();
  for (int32_t i = 0; i < subgroupCount; ++i) {
    const TQGM_MeshTreeGroup* subgroup = source->GetSubgroup(i);
    if (subgroup == copyRoot) continue;
    // The offset goes down unchanged, since it is one shift for the whole copied branch and not
    // relative to each group.
    CopyContents(map, subgroup, destination->AddSubgroup(subgroup->Name), offset, copyRoot);
  }
}

}  // namespace

// Only records the parent. The caller has to put the group into the parent's Subgroups, as
// AddSubgroup does.
TQGM_MeshTreeGroup::TQGM_MeshTreeGroup(TQGM_MeshTree* tree, TQGM_MeshTreeGroup* parent)
    : Parent(parent), ID(TInternalIDGenerator::NewID()), Tree(tree) {}

TQGM_MeshTreeGroup::~TQGM_MeshTreeGroup() {
  // An exception leaving a destructor would end the program, so a failure to remove the tree entry
  // must not stop the parts from being released.
  try {
    RemoveTreeEntry();
  } catch (...) {
    TreeEntry = nullptr;
  }
  // Parts holds plain pointers and the tree owns the objects. Each pointer is popped before the
  // tree frees its part, so the list does not hold a dangling pointer. Tree must therefore still
  // be alive here.
  while (!Parts.empty()) {
    TQGM_MeshTreeMesh* part = Parts.back();
    Parts.pop_back();
    Tree->RemovePart(part);
  }
  Subgroups.clear();
}

TQGM_MeshTreeMesh* TQGM_MeshTreeGroup::GetMesh(int32_t index) const {
  if (index < 0 || index >= GetMeshCount()) RaiseIndexError(index);
  return Parts[static_cast<size_t>(index)];
}

TQGM_MeshTreeGroup* TQGM_MeshTreeGroup::GetSubgroup(int32_t index) const {
  if (index < 0 || index >= GetSubgroupCount()) RaiseIndexError(index);
  return Subgroups[static_cast<size_t>(index)].get();
}

// Accepts a name that is already in use; CopyGroupInto looks for a free one before it calls this.
TQGM_MeshTreeGroup* TQGM_MeshTreeGroup::AddSubgroup(const std::string& name) {
  Subgroups.push_back(std::make_unique<TQGM_MeshTreeGroup>(Tree, this));
  TQGM_MeshTreeGroup* group = Subgroups.back().get();
  group->Name = name;
  Tree->MarkChanged();
  return group;
}

TQGM_MeshTreeMesh* TQGM_MeshTreeGroup::AddMesh(TQGM_MeshManagerEntry* entry,
                                               const std::string& name, const TMMatrix* matrix,
                                               const TUUID* uuid, bool compute, uint32_t color) {
  // Ownership goes to the tree and the group keeps only the pointer. Code that frees a part must
  // also take it out of this list.
  TQGM_MeshTreeMesh* part = Tree->AppendPart(
      std::make_unique<TQGM_MeshTreeMesh>(this, matrix, compute, uuid, entry));
  Parts.push_back(part);
  part->Name = name;
  part->Properties.Need<TPropertyEntryColor>()->Value = color;
  part->Properties.Need<TPropertyEntryShowTriangleMesh>()->Value = false;
  part->Properties.Need<TPropertyEntryPartNumber>()->Value = Tree->NextPartNumber();
  return part;
}

// Searches only this group's own list, not its subgroups. The tree is marked changed even when the
// part is not found.
bool TQGM_MeshTreeGroup::RemoveMesh(TQGM_MeshTreeMesh* part) {
  Tree->MarkChanged();
  const auto found = std::find(Parts.rbegin(), Parts.rend(), part);
  if (found == Parts.rend()) return false;
  part->SetSelected(false);
  // A reverse iterator's base() lies one place after its element, hence the step. With the part at
  // index 1 of three, found.base() is at index 2 and std::next(found).base() at index 1.
  Parts.erase(std::next(found).base());
  Tree->RemovePart(part);
  return true;
}

int32_t TQGM_MeshTreeGroup::IndexOfMesh(const TQGM_MeshTreeMesh* part) const {
  const auto found = std::find(Parts.begin(), Parts.end(), part);
  return found == Parts.end() ? -1 : static_cast<int32_t>(found - Parts.begin());
}

// Reorders this group's list only; the tree's own part list keeps its order. An unlisted part or a
// negative index changes nothing.
void TQGM_MeshTreeGroup::MoveMeshToIndex(const TQGM_MeshTreeMesh* part, int32_t index) {
  const int32_t from = IndexOfMesh(part);
  if (from < 0 || index < 0) return;
  // The limit is the last index before the erase, which is also the end position after it, so the
  // insert stays in range. Moving A in A B C D to 2 gives B C A D; index 9 becomes 3 and gives B C
  // D A.
  const int32_t to = std::min(index, GetMeshCount() - 1);
  TQGM_MeshTreeMesh* moved = Parts[static_cast<size_t>(from)];
  Parts.erase(Parts.begin() + from);
  Parts.insert(Parts.begin() + to, moved);
}

bool TQGM_MeshTreeGroup::RemoveSubgroup(TQGM_MeshTreeGroup* group) {
  Tree->MarkChanged();
  const auto found =
      std::find_if(Subgroups.rbegin(), Subgroups.rend(),
                   [group](const auto& subgroup) { return subgroup.get() == group; });
  if (found == Subgroups.rend()) return false;
  // Erasing the owning pointer runs the group's destructor, which frees its parts and nested
  // groups too. Pointers to them are invalid afterwards.
  Subgroups.erase(std::next(found).base());
  return true;
}

void TQGM_MeshTreeGroup::RemoveEmptySubgroups() {
  // Runs backwards so that an erase shifts only entries already visited.
  for (int32_t i = GetSubgroupCount() - 1; i >= 0; --i) {
    TQGM_MeshTreeGroup* subgroup = Subgroups[static_cast<size_t>(i)].get();
    // Children are cleaned first, so a group that held nothing but empty groups is itself empty by
    // the test below and goes in the same pass.
    subgroup->RemoveEmptySubgroups();
    if (subgroup->Parts.empty() && subgroup->Subgroups.empty())
      Subgroups.erase(Subgroups.begin() + i);
  }
  Tree->MarkChanged();
}

void TQGM_MeshTreeGroup::DeleteSelected() {
  for (const auto& subgroup : Subgroups) subgroup->DeleteSelected();
  // Backwards again, because erasing at i moves the later parts down by one.
  for (int32_t i = GetMeshCount() - 1; i >= 0; --i) {
    TQGM_MeshTreeMesh* part = Parts[static_cast<size_t>(i)];
    if (!part->Selected) continue;
    Parts.erase(Parts.begin() + i);
    Tree->RemovePart(part);
    Tree->MarkChanged();
  }
}

// A group counts as inside itself. SetParent and Dissolve rely on this to refuse the group itself
// as target along with its descendants.
bool TQGM_MeshTreeGroup::IsInside(const TQGM_MeshTreeGroup* group) const {
  for (const TQGM_MeshTreeGroup* g = this; g != nullptr; g = g->Parent)
    if (g == group) return true;
  return false;
}

TQGM_MeshTreeGroup* TQGM_MeshTreeGroup::FindGroupByID(int32_t id) {
  if (ID == id) return this;
  for (const auto& subgroup : Subgroups)
    if (TQGM_MeshTreeGroup* found = subgroup->FindGroupByID(id)) return found;
  return nullptr;
}

TQGM_MeshTreeMesh* TQGM_MeshTreeGroup::FindMeshByIDRecursive(int32_t id) const {
  for (TQGM_MeshTreeMesh* part : Parts)
    if (part->GetID() == id) return part;
  for (const auto& subgroup : Subgroups)
    if (TQGM_MeshTreeMesh* found = subgroup->FindMeshByIDRecursive(id)) return found;
  return nullptr;
}

int32_t TQGM_MeshTreeGroup::CountSelected() const {
  int32_t count = 0;
  for (const TQGM_MeshTreeMesh* part : Parts)
    if (part->Selected) ++count;
  for (const auto& subgroup : Subgroups) count += subgroup->CountSelected();
  return count;
}

// Finds the deepest group that still covers the whole selection. Parts selected only in A/B lead
// to B; parts in both A/B and A/C lead to A. With nothing selected it returns the group it was
// called on.
TQGM_MeshTreeGroup* TQGM_MeshTreeGroup::FindSelectionGroup() {
  for (const TQGM_MeshTreeMesh* part : Parts)
    if (part->Selected) return this;
  TQGM_MeshTreeGroup* holder = nullptr;
  int32_t holders = 0;
  for (const auto& subgroup : Subgroups)
    if (subgroup->CountSelected() > 0) {
      holder = subgroup.get();
      ++holders;
    }
  return holders == 1 ? holder->FindSelectionGroup() : this;
}

// Returns 0 for no parts at all, 1 for all visible, 2 for all hidden and 3 for a mixture,
// subgroups included.
int32_t TQGM_MeshTreeGroup::GetVisibilityState() const {
  bool visible = false;
  bool hidden = false;
  for (const TQGM_MeshTreeMesh* part : Parts) {
    (part->Visible ? visible : hidden) = true;
    if (visible && hidden) break;
  }
  if (!(visible && hidden))
    for (const auto& subgroup : Subgroups) {
      // A subgroup in state 3 sets both flags and one in state 0 sets neither, so an empty
      // subgroup does not affect the result.
      const int32_t state = subgroup->GetVisibilityState();
      if (state == 1 || state == 3) visible = true;
      if (state == 2 || state == 3) hidden = true;
      if (visible && hidden) break;
    }
  if (visible && hidden) return 3;
  if (visible) return 1;
  return hidden ? 2 : 0;
}

void TQGM_MeshTreeGroup::GetOutbox(TOutboxRecord& box) const {
  box = TOutboxRecord{};
  // The first box is copied rather than united, so the starting value of box is not merged into
  // the result.
  bool first = true;
  const auto unite = [&](const TOutboxRecord& other) {
    if (first)
      box = other;
    else
      TOutboxFunctons::AddBox(box, other);
    first = false;
  };
  for (const auto& subgroup : Subgroups) {
    TOutboxRecord subgroupBox;
    subgroup->GetOutbox(subgroupBox);
    unite(subgroupBox);
  }
  for (const TQGM_MeshTreeMesh* part : Parts) unite(part->Outbox);
}

// Recurses to the root, then settles own against inherited on the way back down. A level 2 entry
// at the root thus beats a level 3 entry here, unless a group in between replaces it with a higher
// level. Null means no group on the path has the kind.
TPropertyEntry* TQGM_MeshTreeGroup::FindProperty(int32_t kind) const {
  TPropertyEntry* own = Properties.FindEntry(kind);
  if (Parent == nullptr) return own;
  return Prevailing(own, Parent->FindProperty(kind));
}

uint32_t TQGM_MeshTreeGroup::GetColor() const {
  // The cast relies on entries found under this kind being colour entries.
  const auto* entry =
      static_cast<const TPropertyEntryColor*>(FindProperty(TPropertyEntryColor::Kind));
  return entry != nullptr ? entry->Value : DefaultColor;
}

void TQGM_MeshTreeGroup::CollectOptionDescriptions(std::vector<std::string>& lines) {
  for (const auto& subgroup : Subgroups) subgroup->CollectOptionDescriptions(lines);
  for (TQGM_MeshTreeMesh* part : Parts) part->GetModuleOptions().AddDescriptions(lines);
}

// Uses the codes of GetVisibilityState: 1 shows and 2 hides every part below, while 0 and 3 leave
// them as they are.
void TQGM_MeshTreeGroup::ApplyVisibility(int32_t state) {
  if (state == 1 || state == 2)
    for (TQGM_MeshTreeMesh* part : Parts) part->Visible = state == 1;
  for (const auto& subgroup : Subgroups) subgroup->ApplyVisibility(state);
}

void TQGM_MeshTreeGroup::SetSelectedRecursive(bool selected) {
  for (TQGM_MeshTreeMesh* part : Parts) part->SetSelected(selected);
  for (const auto& subgroup : Subgroups) subgroup->SetSelectedRecursive(selected);
}

void TQGM_MeshTreeGroup::MovePartHere(int32_t partId) {
  // The search starts at the root, so the part may come from any group of this tree; an unknown id
  // does nothing.
  if (TQGM_MeshTreeMesh* part = Tree->GetRootGroup()->FindMeshByIDRecursive(partId))
    part->MoveToGroup(this);
}

void TQGM_MeshTreeGroup::MoveGroupHere(int32_t groupId) {
  TQGM_MeshTreeGroup* group = Tree->GetRootGroup()->FindGroupByID(groupId);
  // Dropping a group onto itself or into its own branch is ignored here, where SetParent would
  // raise. This also covers the root, since every group lies inside it.
  if (group != nullptr && !IsInside(group)) group->SetParent(this);
}

void TQGM_MeshTreeGroup::SetParent(TQGM_MeshTreeGroup* target) {
  // The root has no parent to leave; it can never be dragged.
  if (target->IsInside(this) || Parent == nullptr)
    throw EKorvane(StringResources().GetString("MESHTREE_EXCEPTION_INVALIDDRAG"));
  auto& siblings = Parent->Subgroups;
  const auto found = std::find_if(siblings.begin(), siblings.end(),
                                  [this](const auto& subgroup) { return subgroup.get() == this; });
  // Ownership is taken out before the erase; erasing a slot that still owned the group would
  // destroy it with all its parts.
  std::unique_ptr<TQGM_MeshTreeGroup> self = std::move(*found);
  siblings.erase(found);
  RemoveTreeEntry();
  // The group becomes the target's last subgroup, even if the target was already its parent.
  target->Subgroups.push_back(std::move(self));
  Parent = target;
  Tree->MarkChanged();
}

// Flattens the whole branch into one target, the parent by default. If A holds part p and subgroup
// B with part q, dissolving A puts p and q side by side in the target and frees A and B.
void TQGM_MeshTreeGroup::Dissolve(TQGM_MeshTreeGroup* target) {
  if (Parent == nullptr) return;
  if (target == nullptr) target = Parent;
  // Parts moved into a group below this one would be freed with it.
  if (target->IsInside(this)) return;
  while (!Parts.empty()) Parts.back()->MoveToGroup(target);
  while (!Subgroups.empty()) Subgroups.back()->Dissolve(target);
  // This destroys the group itself, so no member may be used afterwards. It is also what shortens
  // the parent's list when a parent dissolves its subgroups in a loop.
  Parent->RemoveSubgroup(this);
}

TQGM_MeshTreeMesh* TQGM_MeshTreeGroup::CopyPartInto(const TQGM_MeshTreeMesh* source,
                                                    const TQGM_MeshIDMap* map,
                                                    bool moveToOrigin) {
  TMMatrix matrix = source->Matrix;
  TQGM_MeshManagerEntry* entry = source->GetMeshEntry();
  // The map leads from a mesh's internal id to that of its replacement. When the id is not in the
  // map, or no entry exists for the replacement, the copy keeps the source's mesh and matrix.
  if (map != nullptr)
    if (const auto mapped = map->find(entry->InternalId); mapped != map->end())
      if (TQGM_MeshManagerEntry* other = MeshManager().GetEntryByID(mapped->second)) {
        entry = other;
        matrix.SetIdentity();
      }

  auto part = std::make_unique<TQGM_MeshTreeMesh>(this, nullptr, false, nullptr, entry);
  part->Name = source->Name;
  part->Matrix = matrix;
  part->OutboxMatrix = source->OutboxMatrix;
  if (map != nullptr) {
    // With a map the mesh and matrix may differ from the source's, so its cached box, area and
    // volume cannot be taken over. The source's properties are not copied in this case.
    part->UpdateOutbox(true);
    part->UpdateAreaAndVolume();
  } else {
    // Without a map the mesh and matrix are the source's, so its cached results still hold and
    // need no computing.
    part->Outbox = source->Outbox;
    part->Centre = source->Centre;
    part->Properties.Assign(&source->Properties);
    part->Area = source->Area;
    part->Volume = source->Volume;
  }
  // Must follow the property copy above, which would otherwise leave the source's part number on
  // the copy.
  part->Properties.Need<TPropertyEntryPartNumber>()->Value = Tree->NextPartNumber();

  TQGM_MeshTreeMesh* added = Tree->AppendPart(std::move(part));
  Parts.push_back(added);
  // Shifts the part so that its box's minimum corner lands on the origin: a minimum of (5, 3, -2)
  // gives a move by (-5, -3, 2).
  if (moveToOrigin)
    added->Translate(-added->Outbox.Minimum.x, -added->Outbox.Minimum.y,
                     -added->Outbox.Minimum.z);
  return added;
}

TQGM_MeshTreeGroup* TQGM_MeshTreeGroup::CopyGroupInto(const TQGM_MeshTreeGroup* source,
                                                      const std::string& /*name*/,
                                                      bool moveToOrigin,
                                                      const TQGM_MeshIDMap* map) {
  TMVector offset;
  if (moveToOrigin) {
    TOutboxRecord box;
    // One offset comes from the box of the whole group, so the copied parts keep their positions
    // relative to each other.
    source->GetOutbox(box);
    offset = TMVector(-box.Minimum.x, -box.Minimum.y, -box.Minimum.z);
  }
  std::string newName = source->Name;
  // Only direct subgroups are compared. If Arm exists the copy becomes Arm~1, and if that exists
  // too, Arm~2.
  for (int32_t n = 1; HasSubgroupNamed(*this, newName); ++n)
    newName = source->Name + "~" + std::to_string(n);
  TQGM_MeshTreeGroup* group = AddSubgroup(newName);
  // The new group is already linked in, so when the source is this group or an ancestor the walk
  // will meet it. Passing it as the copy root makes the walk skip it.
  CopyContents(map, source, group, offset, group);
  Tree->MarkChanged();
  return group;
}

void TQGM_MeshTreeGroup::CopyGroupContents(const TQGM_MeshIDMap* map,
                                           const TQGM_MeshTreeGroup* source,
                                           TQGM_MeshTreeGroup* destination,
                                           const TMVector& offset) {
  // The destination serves as the copy root, so if it lies below the source, its branch is left
  // out of the copy.
  CopyContents(map, source, destination, offset, destination);
}

void TQGM_MeshTreeGroup::RemoveTreeEntry() {
  if (TreeEntry == nullptr) return;
  // The pointer is cleared before the call, so a nested or later call finds null and returns at
  // once.
  std::exchange(TreeEntry, nullptr)->RemoveFromTree();
}

// Only unlists the part; the tree still owns it and nothing is freed. A part not listed here is
// ignored.
void TQGM_MeshTreeGroup::ExtractMesh(TQGM_MeshTreeMesh* part) {
  const auto found = std::find(Parts.rbegin(), Parts.rend(), part);
  if (found != Parts.rend()) Parts.erase(std::next(found).base());
}
