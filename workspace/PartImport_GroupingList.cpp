// The part-import grouping: integer keys to named subgroups of the part tree.
#include "workspace/PartImport_GroupingList.h"

#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"

TQGM_MeshTreeGroup* TPartImportGroupingEntry::GetGroup() {
  if (Group == nullptr) Group = Owner->GetMeshTree()->GetRootGroup()->AddSubgroup(Name);
  return Group;
}

TQGM_MeshTreeGroup* TPartImportGroupingList::GetGroup(int32_t key) {
  const auto found = Index.find(key);
  return found == Index.end() ? nullptr : found->second->GetGroup();
}
