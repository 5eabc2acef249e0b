/*
 * Overwrites a value under one int key and checks that only a successful lookup writes to the
 * output variable.
 */
#include "foundation/IntMapRBTree.h"

#include <gtest/gtest.h>

namespace {

TEST(IntMapRBTree, PutReplacesAndTryGetLeavesOutputForAbsentKeys) {
  TIntMapRBTree map;
  map.Put(7, 1);
  map.Put(7, 2);
  EXPECT_EQ(map.Count, 1);
  int32_t value = 99;
  EXPECT_FALSE(map.TryGet(8, value));
  EXPECT_EQ(value, 99);
  EXPECT_TRUE(map.TryGet(7, value));
  EXPECT_EQ(value, 2);
}

}  // namespace
