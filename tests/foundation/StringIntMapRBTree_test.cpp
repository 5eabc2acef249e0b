/*
 * Checks that a string-to-integer map replaces values on a repeated key, tells keys apart by case
 * and starts iteration at the alphabetically first key.
 */
#include "foundation/StringIntMapRBTree.h"

#include <gtest/gtest.h>

namespace {

TEST(StringIntMapRBTree, PutReplacesAndTryGetLeavesOutputForAbsentKeys) {
  TStringIntMapRBTree map;
  map.Put("width", 10);
  map.Put("height", 20);
  map.Put("width", 30);
  EXPECT_EQ(map.Count, 2);
  int32_t value = -1;
  EXPECT_TRUE(map.TryGet("width", value));
  EXPECT_EQ(value, 30);
  EXPECT_FALSE(map.TryGet("Width", value));
  EXPECT_EQ(value, 30);
  EXPECT_EQ(map.First()->Item.Key, "height");
}

}  // namespace
