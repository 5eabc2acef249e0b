/*
 * Inserts a duplicate and a negative value into an int set, then checks the count, membership and
 * deletion.
 */
#include "foundation/IntSetRBTree.h"

#include <gtest/gtest.h>

namespace {

TEST(IntSet, ContainsWhatWasInserted) {
  TIntSet set;
  for (int32_t value : {10, -4, 10}) set.Insert(value);
  EXPECT_EQ(set.Count, 2);
  EXPECT_TRUE(set.Contains(10));
  EXPECT_TRUE(set.Contains(-4));
  EXPECT_FALSE(set.Contains(4));
  set.Delete(10);
  EXPECT_FALSE(set.Contains(10));
}

}  // namespace
