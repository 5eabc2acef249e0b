/*
 * Drives an int-to-float map through insert, overwrite, ordered walk, lookup and removal, with
 * later counts depending on the earlier steps.
 */
#include "foundation/IntFloatMapRBTree.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(IntFloatMapRBTree, PutTryGetRemoveAndIteration) {
  TIntFloatMapRBTree map;
  map.Put(3, 0.5f);
  map.Put(-2, 1.25f);
  map.Put(3, 2.5f);
  EXPECT_EQ(map.Count, 2);
  std::vector<float> values;
  for (auto* node = map.First(); node != nullptr; map.MoveNext(node))
    values.push_back(node->Item.Value);
  // Key -2 sorts before 3, and 3 holds its second value, hence 1.25 then 2.5.
  EXPECT_EQ(values, (std::vector<float>{1.25f, 2.5f}));

  float value = -1.0f;
  EXPECT_FALSE(map.TryGet(4, value));
  EXPECT_EQ(value, -1.0f);
  // Removing an absent key must change nothing.
  map.Remove(4);
  map.Remove(-2);
  EXPECT_FALSE(map.TryGet(-2, value));
  EXPECT_TRUE(map.TryGet(3, value));
  EXPECT_EQ(value, 2.5f);
  EXPECT_EQ(map.Count, 1);
}

}  // namespace
