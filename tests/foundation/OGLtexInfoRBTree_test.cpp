/*
 * Exercises a tree of texture records keyed by name alone: case matters, a present name is never
 * overwritten, and names are released with their nodes. Trees may have a node heap of their own or
 * share one passed in.
 */
#include "foundation/OGLtexInfoRBTree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TOGLtexInfo Info(const std::string& name, uint32_t textureId) {
  return {name, textureId, 0x0DE1, 64, 64, 50, 60, 1};
}

TEST(OGLtexInfoRBTree, NamesDifferingInCaseAreDifferentKeys) {
  TOGLtexInfoRBTree tree;
  EXPECT_TRUE(tree.Insert(Info("wood.png", 1)));
  EXPECT_TRUE(tree.Insert(Info("Wood.png", 2)));
  EXPECT_EQ(tree.Count, 2);
  // Not plain byte order, in which 'W' (87) would come before 'w' (119).
  EXPECT_EQ(tree.First()->Item.Name, "wood.png");
}

TEST(OGLtexInfoRBTree, PresentNameReturnsTheStoredNodeUntouched) {
  TOGLtexInfoRBTree tree;
  TOGLtexInfoRBTree::TNode* stored = nullptr;
  ASSERT_TRUE(tree.InsertGetNode(Info("stone", 1), stored));
  stored->Item.UseCount = 3;
  TOGLtexInfoRBTree::TNode* node = nullptr;
  // The refused insert still hands back the node already there; texture id 9 is dropped.
  EXPECT_FALSE(tree.InsertGetNode(Info("stone", 9), node));
  EXPECT_EQ(node, stored);
  EXPECT_EQ(node->Item.TextureId, 1u);
  EXPECT_EQ(node->Item.UseCount, 3);
  EXPECT_EQ(tree.Find(Info("stone", 0)), stored);
}

TEST(OGLtexInfoRBTree, NamesAreReleasedByDeleteClearAndDestruction) {
  // Under AddressSanitizer a name still held by a node shows as a leak.
  const std::string prefix(80, 't');
  // Declared before the tree that uses it, so that it outlives that tree.
  TOGLtexInfoRBTNodeHeap heap;
  TOGLtexInfoRBTree shared(&heap);
  {
    TOGLtexInfoRBTree own;
    for (int i = 0; i < 20; ++i) {
      own.Insert(Info(prefix + std::to_string(i), i));
      shared.Insert(Info(prefix + std::to_string(i), i));
    }
    own.DeleteNode(own.Find(Info(prefix + "3", 0)));
    shared.DeleteNode(shared.First());
    own.Clear();
    own.Insert(Info(prefix + "again", 1));
  }
  shared.Clear();
  // One node came back through DeleteNode and 19 through Clear; the nodes of `own` never touch
  // this heap.
  EXPECT_EQ(heap.GetFreeCount(), 20);
}

}  // namespace
