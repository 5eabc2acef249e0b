#include "foundation/MeshNodeRBTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A probe position, and a record with more fields after its three coordinates (as a mesh node
// record has).
struct TProbe {
  float X, Y, Z;
};
struct TNodeLike {
  float X, Y, Z;
  int32_t Tag;
};

TEST(MeshNodeRBTree, PositionsWithinTheToleranceAreOneKey) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    TProbe stored;
    TProbe probe;
    int order;  // of the probe against the stored position: 0 found, -1 before, 1 after
  };
  const Case cases[] = {
      {{0, 0, 0}, {0.0009f, -0.0009f, 0.0005f}, 0},
      {{0, 0, 0}, {0.001f, 0, 0}, 1},
      {{0, 0, 0}, {-0.001f, 0, 0}, -1},
      {{0, 0, 0}, {0, 0.5f, -9}, 1},   // y decides when x is within
      {{0, 0, 0}, {0.0005f, 0, -2}, -1},
      {{1, 2, 3}, {nan, 2, 3}, -1},    // NaN is never within and sorts first
      {{nan, 2, 3}, {5, 2, 3}, -1},
  };
  for (const auto& c : cases) {
    TMeshNodeRBTree tree(nullptr, 0.001f);
    TProbe stored = c.stored;
    TProbe probe = c.probe;
    ASSERT_TRUE(tree.Insert({&stored}));
    auto* found = tree.Find({&probe});
    EXPECT_EQ(found != nullptr, c.order == 0);
    if (c.order != 0) {
      ASSERT_TRUE(tree.Insert({&probe}));
      const auto* first = tree.First()->Item.Position;
      EXPECT_EQ(first, c.order < 0 ? static_cast<void*>(&probe) : static_cast<void*>(&stored));
    }
  }
}

TEST(MeshNodeRBTree, ZeroToleranceNeverMerges) {
  TMeshNodeRBTree tree(nullptr, 0.0f);
  TProbe a{1, 2, 3}, b{1, 2, 3};
  EXPECT_TRUE(tree.Insert({&a}));
  EXPECT_TRUE(tree.Insert({&b}));
  EXPECT_EQ(tree.Find({&a}), nullptr);
  EXPECT_EQ(tree.Count, 2);
}

TEST(MeshNodeRBTree, MergesRecordsByTheirLeadingCoordinates) {
  TMeshNodeRBTNodeHeap heap;
  TMeshNodeRBTree tree(&heap, 0.01f);
  EXPECT_EQ(tree.Tolerance, 0.01f);
  TNodeLike nodes[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0.005f, 0, 0, 2}, {1, 1, 1, 3}};
  int32_t mergedInto[4];
  for (auto& node : nodes) {
    TMeshNodeRBTree::TNode* stored = nullptr;
    tree.InsertGetNode({&node}, stored);
    mergedInto[node.Tag] = static_cast<TNodeLike*>(stored->Item.Position)->Tag;
  }
  EXPECT_EQ(tree.Count, 3);
  EXPECT_EQ(mergedInto[2], 0);
  EXPECT_EQ(mergedInto[3], 3);
  TProbe probe{1.004f, 0.003f, -0.002f};
  EXPECT_EQ(tree.Find({&probe})->Item.Position, &nodes[1]);
}

}  // namespace
