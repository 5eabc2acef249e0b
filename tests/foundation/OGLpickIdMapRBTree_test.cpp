/*
 * Checks that putting a present key replaces both of its values, that negative keys sort first,
 * and that a failed lookup leaves the caller's variables as they were.
 */
#include "foundation/OGLpickIdMapRBTree.h"

#include <gtest/gtest.h>

namespace {

TEST(OGLpickIdMapRBTree, PutReplacesBothValues) {
  TOGLpickIdMapRBTree map;
  map.Put(7, 1, 2);
  map.Put(7, 3, 4);
  map.Put(-7, 5, 6);
  EXPECT_EQ(map.Count, 2);
  EXPECT_EQ(map.First()->Item.Key, -7);
  uintptr_t drawable = 0;
  int32_t vertex = 0;
  EXPECT_TRUE(map.TryGet(7, drawable, vertex));
  EXPECT_EQ(drawable, 3u);
  EXPECT_EQ(vertex, 4);
  EXPECT_FALSE(map.TryGet(8, drawable, vertex));
  EXPECT_EQ(drawable, 3u);
  EXPECT_EQ(vertex, 4);
}

}  // namespace
