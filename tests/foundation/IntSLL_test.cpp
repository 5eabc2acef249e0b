/*
 * Checks a singly linked int list and the node heap behind it. Nodes come from a heap that the
 * list owns or shares, and clearing or destroying the list returns them there for reuse. The tests
 * follow this through free counts, block counts and node addresses.
 */
#include "foundation/IntSLL.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Empties the list from its head, so the result shows the order in which the values were linked.
std::vector<int32_t> Drain(TIntSLL& list) {
  std::vector<int32_t> values;
  while (list.Count > 0) values.push_back(list.TakeFirst());
  return values;
}

TEST(IntSLL, AddModeMakesAQueueOrAStack) {
  struct Case {
    uint8_t addMode;
    std::vector<int32_t> taken;
  };
  // Mode 0 appends, giving 1, 2, 3; mode 1 prepends, giving 3, 2, 1. The 4 ends up last in both.
  const Case cases[] = {{0, {1, 2, 3, 4}}, {1, {3, 2, 1, 4}}};
  for (const auto& c : cases) {
    TIntSLL list;
    EXPECT_EQ(list.AddMode, 0);
    list.AddMode = c.addMode;
    list.Add(1);
    list.Add(2);
    list.Add(3);
    list.AddLast(4);  // at the tail in either mode
    EXPECT_EQ(list.Count, 4);
    EXPECT_EQ(Drain(list), c.taken);
  }
}

TEST(IntSLL, TakingTheLastNodeEmptiesTheListAndAnEmptyListGivesZero) {
  TIntSLL list;
  list.Add(42);
  EXPECT_EQ(list.TakeFirst(), 42);
  EXPECT_EQ(list.Head, nullptr);
  EXPECT_EQ(list.Tail, nullptr);
  EXPECT_EQ(list.Count, 0);
  EXPECT_EQ(list.TakeFirst(), 0);
  EXPECT_EQ(list.Count, 0);
  // Adding after the list ran empty must set both ends again, to the same single node.
  list.Add(5);
  EXPECT_EQ(list.Head, list.Tail);
}

TEST(IntSLL, ClearOnASharedHeapReturnsZeroFilledNodes) {
  TIntSLLNodeHeap heap;
  TIntSLL list(&heap);
  EXPECT_TRUE(list.HeapShared);
  list.AddMode = 1;
  std::vector<TIntSLLNode*> nodes;
  for (int32_t v = 1; v <= 5; ++v) {
    list.Add(v);
    // In mode 1 the newest node is the head, so this collects each node as it is added.
    nodes.push_back(list.Head);
  }
  // The tail is the node of the first value, 1, since later ones went in front of it.
  TIntSLLNode* last = list.Tail;
  list.Clear();
  EXPECT_EQ(list.AddMode, 1);
  EXPECT_EQ(list.Count, 0);
  EXPECT_EQ(heap.GetFreeCount(), 5);
  // A freed node is not to be read (the sanitizer build reports it): each is taken back from
  // the heap, zero-filled, and given back in the order it was freed.
  std::vector<TIntSLLNode*> taken;
  for (size_t i = 0; i < nodes.size(); ++i) {
    taken.push_back(static_cast<TIntSLLNode*>(heap.NewElement()));
    EXPECT_EQ(taken.back()->Value, 0);
    EXPECT_EQ(taken.back()->NextNode, nullptr);
  }
  EXPECT_EQ(std::set<TIntSLLNode*>(taken.begin(), taken.end()),
            std::set<TIntSLLNode*>(nodes.begin(), nodes.end()));
  // The heap hands out the most recently freed node first, so giving these back in reverse
  // restores the free order and the next Add receives the old tail.
  for (auto node = taken.rbegin(); node != taken.rend(); ++node) heap.FreeElement(*node);
  list.Add(9);
  EXPECT_EQ(list.Head, last);
  EXPECT_EQ(heap.GetFreeCount(), 4);
  {
    TIntSLL other(&heap);
    for (int32_t v = 0; v < 6; ++v) other.Add(v);
    // Six adds use up the four free nodes and need two more, which makes six to return when the
    // list dies; the node holding 9 stays in use.
    EXPECT_EQ(heap.GetFreeCount(), 0);
  }
  // Destroying a list on a shared heap gives its nodes back.
  EXPECT_EQ(heap.GetFreeCount(), 6);
}

TEST(IntSLL, OwnHeapRecyclesItsBlocksOnClear) {
  TIntSLL list;
  EXPECT_FALSE(list.HeapShared);
  EXPECT_EQ(list.Heap->GetBlockSize(), 128);
  EXPECT_EQ(list.Heap->GetFreeListGrowth(), 42);
  for (int32_t v = 0; v < 200; ++v) list.Add(v);
  // 200 nodes at 128 per block need two blocks. Those hold exactly 256, so the refill after Clear
  // fits without a third.
  EXPECT_EQ(list.Heap->GetBlockCount(), 2);
  list.Clear();
  for (int32_t v = 0; v < 256; ++v) list.Add(v);
  EXPECT_EQ(list.Heap->GetBlockCount(), 2);
  EXPECT_EQ(Drain(list).size(), 256u);
}

TEST(IntSLL, BlockSizeSetBeforeUseHoldsAllValuesInOneBlock) {
  TIntSLLNodeHeap heap;
  // Set before the first node is taken, so that the first block already has the new size.
  heap.SetBlockSize(1000);
  TIntSLL list(&heap);
  for (int32_t v = 0; v < 1000; ++v) list.Add(v);
  EXPECT_EQ(heap.GetBlockCount(), 1);
  EXPECT_EQ(heap.GetBlockElementCount(0), 1000);
  // Value number 1001 no longer fits and forces a second block.
  list.Add(1000);
  EXPECT_EQ(heap.GetBlockCount(), 2);
}

}  // namespace
