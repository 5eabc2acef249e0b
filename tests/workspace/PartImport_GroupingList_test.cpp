/*
 * Tests that a part-import grouping list leaves its mesh tree untouched by lookups, and that an
 * entry made on it gives one subgroup under the root, the same on a second call, even beside a
 * namesake.
 */
#include "workspace/PartImport_GroupingList.h"

#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"

#include <gtest/gtest.h>

namespace {

TEST(PartImportGroupingList, AFreshListAnswersNilAndLeavesTheTreeAlone) {
  TQGM_MeshTree tree(nullptr);
  // Clearing the flag here lets the final check see only what the list does.
  tree.ClearChanged();
  TPartImportGroupingList list(&tree);
  for (const int32_t key : {0, 1, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(list.GetGroup(key), nullptr);
  EXPECT_EQ(tree.GetRootGroup()->GetSubgroupCount(), 0);
  EXPECT_FALSE(tree.IsChanged());
}

TEST(PartImportGroupingList, AnEntryMakesItsSubgroupOnceUnderTheRoot) {
  TQGM_MeshTree tree(nullptr);
  TPartImportGroupingList list(&tree);
  // The namesake takes index 0, so the entry's own group must land at 1.
  tree.GetRootGroup()->AddSubgroup("Brackets");
  TPartImportGroupingEntry entry(&list, "Brackets");
  TQGM_MeshTreeGroup* group = entry.GetGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetParent(), tree.GetRootGroup());
  EXPECT_EQ(group->Name, "Brackets");
  // Its own group, not the one already there under the same name, and the same one later.
  EXPECT_EQ(tree.GetRootGroup()->GetSubgroupCount(), 2);
  EXPECT_EQ(tree.GetRootGroup()->GetSubgroup(1), group);
  EXPECT_EQ(entry.GetGroup(), group);
  EXPECT_EQ(tree.GetRootGroup()->GetSubgroupCount(), 2);
}

}  // namespace
