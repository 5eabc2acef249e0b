#include "slices/QGS_SweepLayer.h"

#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

using namespace slicetest;

namespace {

Points Rect(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

TEST(TSweepLayer, ContainersNestOuterHoleIsland) {
  // Listed innermost first, so that the order of the layer does not make the tree.
  const auto slice = MakeLayer({Rect(4, 4, 6, 6), Rect(2, 2, 8, 8), Rect(0, 0, 10, 10),
                                Rect(20, 0, 30, 10), Rect(10, 0, 12, 5)});
  TSweepLayer layer(*slice);
  const auto root = layer.BuildContourTree();
  EXPECT_EQ(root->ContourIndex, -1);
  // The outer square, the square beside it, and the box touching the outer square's side
  // (x = 10), which is not strictly inside it.
  ASSERT_EQ(root->Children.size(), 3u);
  const TContourRelation& outer = *root->Children[0];
  EXPECT_EQ(outer.ContourIndex, 2);
  EXPECT_FALSE(outer.IsHole);
  ASSERT_EQ(outer.Children.size(), 1u);
  const TContourRelation& hole = *outer.Children[0];
  EXPECT_EQ(hole.ContourIndex, 1);
  EXPECT_TRUE(hole.IsHole);
  ASSERT_EQ(hole.Children.size(), 1u);
  EXPECT_EQ(hole.Children[0]->ContourIndex, 0);
  EXPECT_FALSE(hole.Children[0]->IsHole);
  EXPECT_EQ(root->Children[1]->ContourIndex, 4);
  EXPECT_EQ(root->Children[2]->ContourIndex, 3);

  std::vector<TContourRelation*> collected;
  root->CollectDescendants(collected);
  std::vector<int32_t> indices;
  for (const TContourRelation* r : collected) indices.push_back(r->ContourIndex);
  EXPECT_EQ(indices, (std::vector<int32_t>{2, 0, 4, 3}));
}

TEST(TSweepLayer, FirstPointDecidesBetweenOverlappingBoxes) {
  // The L shape's box holds the small square's box, but not its area.
  const auto slice = MakeLayer({{{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}, {0, 0}},
                                Rect(5, 5, 6, 6)});
  TSweepLayer layer(*slice);
  const auto root = layer.BuildContourTree();
  EXPECT_EQ(root->Children.size(), 2u);
}

TEST(TSweepLayer, DeepNestingNeedsNoCallStack) {
  std::vector<Points> rings;
  for (int i = 0; i < 1000; ++i) rings.push_back(Rect(i, i, 10000.0f - i, 10000.0f - i));
  const auto slice = MakeLayer(rings);
  TSweepLayer layer(*slice);
  const auto root = layer.BuildContourTree();
  const TContourRelation* node = root.get();
  int depth = 0;
  while (!node->Children.empty()) {
    node = node->Children[0].get();
    ++depth;
  }
  EXPECT_EQ(depth, 1000);
  EXPECT_TRUE(node->IsHole) << "the 1000th level is a hole";
}

}  // namespace
