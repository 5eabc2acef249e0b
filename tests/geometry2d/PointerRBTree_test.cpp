/*
 * Checks that the pointer tree orders items by the compare function it is given, walks backwards
 * and empties from the front, and that the integer-keyed map overwrites values and leaves the
 * output alone on a miss.
 */
#include "geometry2d/IntMapRBPointerTree.h"
#include "geometry2d/PointerRBTree.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PointerRBTree, OrderedByTheGivenCompareWithPopFirstAndPrev) {
  int values[] = {5, 1, 4, 2, 3};
  TPointerRBTree tree([](void* const& a, void* const& b) {
    const int x = *static_cast<int*>(a);
    const int y = *static_cast<int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  });
  for (int& v : values) EXPECT_TRUE(tree.Insert(&v));
  int duplicate = 4;
  // Equal value at another address: the compare function decides what a duplicate is, not the
  // pointer.
  EXPECT_FALSE(tree.Insert(&duplicate));
  std::vector<int> backwards;
  // values[0] is 5, the largest item, so the walk back visits all five.
  for (auto* node = tree.Find(&values[0]); node != nullptr; tree.MovePrev(node))
    backwards.push_back(*static_cast<int*>(node->Item));
  EXPECT_EQ(backwards, (std::vector<int>{5, 4, 3, 2, 1}));
  std::vector<int> popped;
  void* item = nullptr;
  while (tree.PopFirst(item)) popped.push_back(*static_cast<int*>(item));
  EXPECT_EQ(popped, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(tree.Count, 0);
  // Preset to a known pointer, to show that a failed PopFirst does not write to it.
  item = &duplicate;
  EXPECT_FALSE(tree.PopFirst(item));
  EXPECT_EQ(item, &duplicate);
}

TEST(IntPtrMapRBTree, SetValueOverwritesAndTryGetValueLeavesAbsentKeysAlone) {
  TIntPtrMapRBTree map;
  int a = 0;
  int b = 0;
  map.SetValue(-3, &a);
  map.SetValue(7, &a);
  map.SetValue(-3, &b);
  EXPECT_EQ(map.Count, 2);
  void* value = nullptr;
  EXPECT_TRUE(map.TryGetValue(-3, value));
  EXPECT_EQ(value, &b);
  EXPECT_TRUE(map.TryGetValue(7, value));
  EXPECT_EQ(value, &a);
  EXPECT_FALSE(map.TryGetValue(8, value));
  EXPECT_EQ(value, &a);
}

}  // namespace
