#include "geometry2d/NULineSegmentIntersection.h"
#include "geometry2d/RGraphContainer.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

template <class THeap>
class PlanarElementHeaps : public ::testing::Test {};

using HeapTypes = ::testing::Types<TNUGCPointHeap, TRGCLineDataHeap, TNULSIEventHeap,
                                   TLSIlineListNodeHeap>;
TYPED_TEST_SUITE(PlanarElementHeaps, HeapTypes);

TYPED_TEST(PlanarElementHeaps, FreedRecordsComeBackFirstAndFreeAllReusesTheBlocks) {
  TypeParam heap(SweepHeapBlockSize);
  std::vector<void*> taken;
  for (int i = 0; i < 200; ++i) taken.push_back(heap.New());
  // Blocks start small even when the full block size is large.
  EXPECT_EQ(heap.GetBlockElementCount(0), 64);
  const int32_t blocks = heap.GetBlockCount();

  heap.Free(static_cast<decltype(heap.New())>(taken[17]));
  EXPECT_EQ(heap.New(), taken[17]);

  // Fill the blocks, so that the whole of their memory has been handed out once.
  int32_t capacity = 0;
  for (int32_t i = 0; i < blocks; ++i) capacity += heap.GetBlockElementCount(i);
  while (static_cast<int32_t>(taken.size()) < capacity) taken.push_back(heap.New());
  ASSERT_EQ(heap.GetBlockCount(), blocks);

  heap.FreeAll();
  std::set<void*> again;
  for (int32_t i = 0; i < capacity; ++i) again.insert(heap.New());
  EXPECT_EQ(again, std::set<void*>(taken.begin(), taken.end()));
  EXPECT_EQ(heap.GetBlockCount(), blocks);
}

}  // namespace
