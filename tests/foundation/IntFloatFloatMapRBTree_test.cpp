/*
 * Stores two floats under one int key, overwrites both, and reads them back through reference
 * outputs that a failed lookup must leave alone.
 */
#include "foundation/IntFloatFloatMapRBTree.h"

#include <gtest/gtest.h>

namespace {

TEST(IntFloatFloatMapRBTree, PutReplacesBothValuesAndTryGetLeavesOutputsForAbsentKeys) {
  TIntFloatFloatMapRBTree map;
  map.Put(1, 0.5f, 1.5f);
  map.Put(1, 2.0f, 3.0f);
  EXPECT_EQ(map.Count, 1);
  float a = 9.0f, b = 8.0f;
  EXPECT_FALSE(map.TryGet(2, a, b));
  EXPECT_EQ(a, 9.0f);
  EXPECT_EQ(b, 8.0f);
  EXPECT_TRUE(map.TryGet(1, a, b));
  EXPECT_EQ(a, 2.0f);
  EXPECT_EQ(b, 3.0f);
}

}  // namespace
