#include "mesh/QGM_STLTree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

namespace {

void* Tag(intptr_t value) { return reinterpret_cast<void*>(value); }

TEST(STLBinaryTree, FindsWhatWasInsertedAndReplacesData) {
  TSTLBinaryTree tree;
  EXPECT_EQ(tree.Find({0, 0, 0}), nullptr);
  tree.Insert({1, 2, 3}, Tag(1));
  tree.Insert({1, 2, 4}, Tag(2));
  tree.Insert({1, 2, 3}, Tag(3));
  EXPECT_EQ(tree.GetCount(), 2);
  EXPECT_EQ(tree.Find({1, 2, 3}), Tag(3));
  EXPECT_EQ(tree.Find({1, 2, 4}), Tag(2));
  EXPECT_EQ(tree.Find({2, 1, 3}), nullptr);

  // Minus zero is the same coordinate as zero.
  tree.Insert({-0.0f, 0, -0.0f}, Tag(4));
  EXPECT_EQ(tree.Find({0, -0.0f, 0}), Tag(4));
  EXPECT_EQ(tree.GetCount(), 3);
}

// Against an ordered map, over more points than one node block holds, with many repeats and
// sorted runs (the worst case of an unbalanced tree).
TEST(STLBinaryTree, AgreesWithAnOrderedMap) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(-30, 30);
  std::map<std::tuple<float, float, float>, void*> reference;
  TSTLBinaryTree tree;
  for (intptr_t i = 1; i <= 30000; ++i) {
    TVector3f p;
    if (i % 3 == 0)
      p = {float(i), 0.5f, 0};
    else
      p = {float(coordinate(random)), float(coordinate(random)) / 4, float(coordinate(random))};
    tree.Insert(p, Tag(i));
    reference[{p.x, p.y, p.z}] = Tag(i);
  }
  EXPECT_EQ(tree.GetCount(), int32_t(reference.size()));
  EXPECT_GT(tree.GetCount(), TSTLBinaryTree::NodesPerBlock);
  for (const auto& [key, data] : reference)
    ASSERT_EQ(tree.Find({std::get<0>(key), std::get<1>(key), std::get<2>(key)}), data);
  for (int i = 0; i < 1000; ++i) {
    const TVector3f p = {float(coordinate(random)) + 0.5f, 0, 0};
    ASSERT_EQ(tree.Find(p), nullptr);
  }
}

}  // namespace
