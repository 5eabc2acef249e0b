/*
 * Exercises a tree that finds models by id: how it treats a taken id, how it orders ids, and when
 * it destroys models. The test models count themselves in a shared `alive` counter, so a
 * destruction that is missing or repeated shows as a wrong count.
 */
#include "foundation/OGLmodelRBTree.h"

#include "OGLmodelTestModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(OGLmodelRBTree, TakenIdRaisesAndKeepsTheFirstModel) {
  // Declared before the models, so that it is still there when their destructors decrement it.
  int alive = 0;
  TTestModel first(5, alive), second(5, alive);
  TOGLmodelRBTree tree;
  EXPECT_EQ(tree.GetHeap()->GetBlockSize(), 32);
  EXPECT_EQ(tree.GetHeap()->GetFreeListGrowth(), 10);
  tree.Add(&first);
  try {
    tree.Add(&second);
    FAIL() << "no error for a taken id";
  } catch (const EOGLmodelRBTree& e) {
    EXPECT_STREQ(e.what(), "Model already exists.");
  }
  EXPECT_EQ(tree.Count, 1);
  EXPECT_EQ(tree.Get(5), &first);
  EXPECT_EQ(tree.Get(6), nullptr);
}

TEST(OGLmodelRBTree, IdsSortAsUnsignedNumbers) {
  int alive = 0;
  // As an unsigned number, -1 is 0xFFFFFFFF and sorts after 0x40000000; a signed comparison would
  // put it first.
  TTestModel top(-1, alive), one(1, alive), mid(0x40000000, alive);
  TOGLmodelRBTree tree;
  for (TOGLmodelBase* model : {static_cast<TOGLmodelBase*>(&top), static_cast<TOGLmodelBase*>(&one),
                               static_cast<TOGLmodelBase*>(&mid)})
    tree.Add(model);
  std::vector<TOGLmodelBase*> order;
  for (auto* node = tree.First(); node != nullptr; tree.MoveNext(node)) order.push_back(node->Item.Model);
  EXPECT_EQ(order, (std::vector<TOGLmodelBase*>{&one, &mid, &top}));
  EXPECT_EQ(tree.Get(0xFFFFFFFFu), &top);
}

// Either flag alone is enough to destroy the model; it survives only when both are false.
TEST(OGLmodelRBTree, RemoveDestroysWhenOwningOrAsked) {
  struct Case {
    bool ownsObjects;
    bool destroy;
    bool destroyed;
  };
  const Case cases[] = {
      {false, false, false}, {false, true, true}, {true, false, true}, {true, true, true}};
  for (const auto& c : cases) {
    int alive = 0;
    auto* model = new TTestModel(3, alive);
    TOGLmodelRBTree tree;
    tree.OwnsObjects = c.ownsObjects;
    tree.Add(model);
    // Id 4 is not in the tree, so this must leave model 3 alone although it asks for destruction.
    tree.Remove(4, true);
    tree.Remove(3, c.destroy);
    EXPECT_EQ(tree.Count, 0);
    EXPECT_EQ(alive, c.destroyed ? 0 : 1);
    // A model the tree let go of belongs to the test again.
    if (!c.destroyed) delete model;
  }
}

TEST(OGLmodelRBTree, FreeObjectsAndOwningDestructorDestroyEachModelOnce) {
  int alive = 0;
  {
    TOGLmodelRBTree tree;
    // Freeing an empty tree must do no harm.
    tree.FreeObjects();
    for (int32_t id = 0; id < 40; ++id) tree.Add(new TTestModel(id, alive));
    tree.FreeObjects();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(tree.Count, 0);
  }
  {
    TOGLmodelRBTree tree;
    tree.OwnsObjects = true;
    // These models are destroyed by the tree's destructor at the end of the block, so the count is
    // checked after it.
    for (int32_t id = 0; id < 40; ++id) tree.Add(new TTestModel(id, alive));
  }
  EXPECT_EQ(alive, 0);
}

}  // namespace
