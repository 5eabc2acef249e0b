/*
 * Exercises a heap that cuts fixed-size elements out of larger blocks. A request is served from
 * freed elements first, then from the rest of the current block, then from spare blocks left by
 * FreeAll, and only then from new memory. The tests follow that order by comparing returned
 * addresses and watching the block, free, spare and remaining counts.
 */
#include "foundation/ElementHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

TEST(ElementHeap, StartsEmptyWithGrowthFromBlockSize) {
  struct Case {
    int32_t blockSize;
    int32_t freeListGrowth;
  };
  // The free list grows by a third of the block size, rounded down: 256 / 3 gives 85 and 128 / 3
  // gives 42.
  const Case cases[] = {{256, 85}, {128, 42}, {32, 10}, {1000, 333}};
  for (const auto& c : cases) {
    TElementHeap heap(16, c.blockSize);
    EXPECT_EQ(heap.GetBlockSize(), c.blockSize);
    EXPECT_EQ(heap.GetFreeListGrowth(), c.freeListGrowth);
    EXPECT_EQ(heap.GetBlockListGrowth(), 32);
    EXPECT_EQ(heap.GetBlockCount(), 0);
    EXPECT_EQ(heap.GetFreeCount(), 0);
    EXPECT_EQ(heap.GetSpareCount(), 0);
    EXPECT_EQ(heap.GetRemainingInBlock(), 0);
  }
}

TEST(ElementHeap, HandsOutConsecutiveElementsThenReusesFreedOnesLastFirst) {
  TElementHeap heap(24, 4);
  std::vector<char*> elements;
  for (int i = 0; i < 4; ++i) elements.push_back(static_cast<char*>(heap.NewElement()));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(elements[i] - elements[i - 1], 24);
  EXPECT_EQ(heap.GetBlockCount(), 1);
  EXPECT_EQ(heap.GetRemainingInBlock(), 0);

  // Freed elements come back like a stack, so freeing 1 and then 3 returns 3 first.
  heap.FreeElement(elements[1]);
  heap.FreeElement(elements[3]);
  EXPECT_EQ(heap.GetFreeCount(), 2);
  EXPECT_EQ(heap.NewElement(), elements[3]);
  EXPECT_EQ(heap.NewElement(), elements[1]);
  EXPECT_EQ(heap.GetBlockCount(), 1);
  // Both freed elements are in use again and block 0 is full, so this opens a second block of 4
  // and leaves 3.
  heap.NewElement();
  EXPECT_EQ(heap.GetBlockCount(), 2);
  EXPECT_EQ(heap.GetRemainingInBlock(), 3);
}

TEST(ElementHeap, FreeAllRefillsFromTheLastBlockWithoutNewMemory) {
  TElementHeap heap(8, 2);
  std::vector<void*> first;
  for (int i = 0; i < 6; ++i) first.push_back(heap.NewElement());
  // FreeAll must also forget this entry; kept on the free list, the element would be handed out
  // twice once its block is recycled.
  heap.FreeElement(first[0]);
  heap.FreeAll();
  EXPECT_EQ(heap.GetSpareCount(), 3);
  EXPECT_EQ(heap.GetFreeCount(), 0);

  // Block 2 first, element by element from its start, then block 1, then block 0.
  const int expectedOrder[] = {4, 5, 2, 3, 0, 1};
  for (int i : expectedOrder) EXPECT_EQ(heap.NewElement(), first[i]);
  EXPECT_EQ(heap.GetSpareCount(), 0);
  EXPECT_EQ(heap.GetBlockCount(), 3);
  heap.NewElement();
  EXPECT_EQ(heap.GetBlockCount(), 4);
}

TEST(ElementHeap, RecycledBlocksKeepTheirOwnElementCount) {
  TElementHeap heap(8, 2);
  heap.NewElement();
  heap.SetBlockSize(5);
  // This still takes the second slot of block 0, because a new block size applies only to blocks
  // allocated later.
  heap.NewElement();
  heap.NewElement();  // a new block of 5
  EXPECT_EQ(heap.GetBlockElementCount(0), 2);
  EXPECT_EQ(heap.GetBlockElementCount(1), 5);

  heap.FreeAll();
  heap.SetBlockSize(3);
  for (int i = 0; i < 7; ++i) heap.NewElement();  // 5 from block 1, then 2 from block 0
  EXPECT_EQ(heap.GetBlockCount(), 2);
  heap.NewElement();
  EXPECT_EQ(heap.GetBlockCount(), 3);
  EXPECT_EQ(heap.GetBlockElementCount(2), 3);
}

TEST(ElementHeap, BlockListGrowsPastItsStepAndElementsStayDistinct) {
  TElementHeap heap(sizeof(int64_t), 1);
  heap.SetBlockListGrowth(4);
  std::set<void*> seen;
  std::vector<int64_t*> elements;
  for (int64_t i = 0; i < 70; ++i) {
    auto* element = static_cast<int64_t*>(heap.NewElement());
    *element = i;
    // The second member of the insert result is false if the address was already handed out.
    EXPECT_TRUE(seen.insert(element).second);
    elements.push_back(element);
  }
  EXPECT_EQ(heap.GetBlockCount(), 70);
  // Earlier elements never moved while the block list grew.
  for (int64_t i = 0; i < 70; ++i) EXPECT_EQ(*elements[i], i);
}

TEST(ElementHeap, NonPositiveSizesAreRaisedToOne) {
  TElementHeap heap(8, 0);
  EXPECT_EQ(heap.GetBlockSize(), 1);
  // A third of a block size of 1 is 0, so the derived growth is raised to 1 as well.
  EXPECT_EQ(heap.GetFreeListGrowth(), 1);
  heap.SetBlockSize(-5);
  heap.SetFreeListGrowth(0);
  heap.SetBlockListGrowth(-1);
  EXPECT_EQ(heap.GetBlockSize(), 1);
  EXPECT_EQ(heap.GetFreeListGrowth(), 1);
  EXPECT_EQ(heap.GetBlockListGrowth(), 1);
  void* a = heap.NewElement();
  void* b = heap.NewElement();
  EXPECT_NE(a, b);
  heap.FreeElement(a);
  // With a growth of 1, the second free needs the free list to grow again.
  heap.FreeElement(b);
  EXPECT_EQ(heap.GetFreeCount(), 2);
}

}  // namespace
