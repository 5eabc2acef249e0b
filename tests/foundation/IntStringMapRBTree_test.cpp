/*
 * Checks that an int-to-string map on an external node heap keeps its own text copies, ordered by
 * key, and refuses duplicate keys.
 */
#include "foundation/IntStringMapRBTree.h"

#include <gtest/gtest.h>

namespace {

TEST(IntStringMapRBTree, StoresCopiesOfTheTextInKeyOrder) {
  TIntStringMapRBTNodeHeap heap;
  TIntStringMapRBTree map(&heap);
  std::string text(40, 'a');
  map.Insert({2, text});
  map.Insert({-5, "minus five"});
  // Changing the source string must not reach the stored copy.
  text.assign(40, 'b');
  EXPECT_FALSE(map.Insert({2, "other"}));
  EXPECT_EQ(map.First()->Item.Value, "minus five");
  EXPECT_EQ(map.Find({2, {}})->Item.Value, std::string(40, 'a'));
  EXPECT_TRUE(map.Delete({-5, {}}));
  EXPECT_EQ(map.Count, 1);
}

}  // namespace
