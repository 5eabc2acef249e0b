/*
 * Checks a tree map from pointer keys to pointer values whose order comes from a compare function
 * passed in by the caller. Keys are addresses of local integers, so two different addresses can
 * count as one key. One map is built without a heap and one is handed a node heap, and the
 * starting sizes of that heap are pinned separately.
 */
#include "foundation/CustomMapRBPointerTree.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CustomPtrMapRBTNodeHeap, StartsWithTheTemplateDefaults) {
  TCustomPtrMapRBTNodeHeap heap;
  EXPECT_EQ(heap.GetBlockSize(), 256);
  EXPECT_EQ(heap.GetBlockListGrowth(), 32);
  EXPECT_EQ(heap.GetFreeListGrowth(), 85);
  EXPECT_EQ(heap.GetBlockCount(), 0);
  EXPECT_EQ(heap.GetFreeCount(), 0);
  EXPECT_EQ(heap.GetSpareCount(), 0);
  EXPECT_EQ(heap.GetRemainingInBlock(), 0);
}

// Keys are references to integers, ordered by the integers they point to.
int ByPointedValue(void* a, void* b) {
  const int x = *static_cast<int*>(a);
  const int y = *static_cast<int*>(b);
  // Comparing instead of subtracting keeps the sign right where x - y would overflow.
  return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(CustomPtrMapRBTree, OrdersByTheCallersCompare) {
  int keys[] = {30, 10, 20};
  int value = 0;
  TCustomPtrMapRBTree map(ByPointedValue);
  EXPECT_FALSE(map.IsHeapShared());
  for (int& key : keys) map.Put(&key, &value);
  std::vector<int> order;
  for (auto* node = map.First(); node != nullptr; map.MoveNext(node))
    order.push_back(*static_cast<int*>(node->Item.Key));
  EXPECT_EQ(order, (std::vector<int>{10, 20, 30}));
}

TEST(CustomPtrMapRBTree, KeysTheCompareCallsEqualAreOneKey) {
  int first = 5, second = 5, absent = 6;
  int v = 0, w = 0;
  TCustomPtrMapRBTNodeHeap heap;
  TCustomPtrMapRBTree map(ByPointedValue, &heap);
  EXPECT_TRUE(map.IsHeapShared());
  map.Put(&first, &v);
  map.Put(&second, &w);
  EXPECT_EQ(map.Count, 1);
  // The second Put replaced the value but kept the key address stored first.
  EXPECT_EQ(map.First()->Item.Key, &first);
  void* value = nullptr;
  EXPECT_TRUE(map.TryGet(&second, value));
  EXPECT_EQ(value, &w);
  EXPECT_FALSE(map.TryGet(&absent, value));
  // A failed lookup leaves the out value as it was.
  EXPECT_EQ(value, &w);
}

}  // namespace
