#include "geometry2d/ElementStore.h"
#include "geometry2d/GraphIdStack.h"

#include "foundation/PoolPoisoning.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ElementStore, BlocksDoubleUpToTheBlockSizeAndRecordsNeverMove) {
  struct Case {
    int32_t blockSize;
    int32_t records;
    std::vector<int32_t> capacities;  // after each new block
  };
  const Case cases[] = {
      {1000, 64, {64}},
      {1000, 65, {64, 192}},
      {1000, 1500, {64, 192, 448, 960, 1960}},  // 64, 128, 256, 512, then the full 1000
      {10, 25, {10, 20, 30}},                    // smaller than the first block: full blocks
  };
  for (const auto& c : cases) {
    TElementStore<int64_t> store(c.blockSize, 512);
    std::vector<int64_t*> records;
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < c.records; ++i) {
      const int32_t before = store.GetCapacity();
      int64_t* r = store.NewElement();
      *r = i;
      records.push_back(r);
      if (store.GetCapacity() != before) capacities.push_back(store.GetCapacity());
    }
    EXPECT_EQ(capacities, c.capacities) << c.blockSize;
    EXPECT_EQ(store.GetUsed(), c.records);
    for (int32_t i = 0; i < c.records; ++i) ASSERT_EQ(*records[i], i);
    EXPECT_EQ(std::set<int64_t*>(records.begin(), records.end()).size(), records.size());
  }
}

TEST(ElementStore, TheNextStoreOnTheThreadReusesFreedBlocks) {
  int64_t* first = nullptr;
  int64_t* second = nullptr;
  {
    TElementStore<int64_t> store(1000, 512);
    first = store.NewElement();
    for (int i = 0; i < 64; ++i) second = store.NewElement();
  }
  TElementStore<int64_t> next(1000, 512);
  EXPECT_EQ(next.NewElement(), first);
  int64_t* again = nullptr;
  for (int i = 0; i < 64; ++i) again = next.NewElement();
  // The second block (of 128 records) comes back too.
  EXPECT_EQ(again, second);
}

#if defined(KORVANE_POOL_POISONING)
// A record of a store that was cleared lies in a block the thread's cache keeps for the next
// store: reached through a pointer kept too long, it is reported, not silently shared.
TEST(ElementStore, RecordsNotHandedOutAndBlocksKeptAreMarkedAsNotInUse) {
  TElementStore<int64_t> store(1000, 512);
  int64_t* first = store.NewElement();
  int64_t* more[3] = {};
  store.NewElements(3, more);
  struct Case {
    const char* State;
    const void* Byte;
    bool Held;
  };
  const Case inUse[] = {
      {"the record handed out alone", first, false},
      {"the last of the records handed out together", more[2], false},
      {"the next record of the block", more[2] + 1, true},
  };
  for (const Case& c : inUse) EXPECT_EQ(poolpoisoning::IsHeld(c.Byte), c.Held) << c.State;
  store.Clear();
  EXPECT_TRUE(poolpoisoning::IsHeld(first)) << "a record of the block the cache keeps";
  EXPECT_DEATH(*static_cast<volatile int64_t*>(first) = 1, "use-after-poison");
  TElementStore<int64_t> next(1000, 512);
  EXPECT_EQ(next.NewElement(), first);
  EXPECT_FALSE(poolpoisoning::IsHeld(first)) << "the record handed out again";
}
#endif

TEST(ElementStore, EachThreadKeepsItsOwnBlocks) {
  int64_t* mine = nullptr;
  {
    TElementStore<int64_t> store(1000, 512);
    mine = store.NewElement();
  }
  int64_t* theirs = nullptr;
  // The worker's cache starts empty and frees what it kept when the thread ends (the leak
  // checker of the test build would report it otherwise).
  std::thread worker([&theirs] {
    TElementStore<int64_t> store(1000, 512);
    theirs = store.NewElement();
  });
  worker.join();
  EXPECT_NE(theirs, mine);
  TElementStore<int64_t> again(1000, 512);
  EXPECT_EQ(again.NewElement(), mine);
}

TEST(ElementStore, SharedBlocksOutliveTheThreadsThatMadeAndFreedThem) {
  // Records of a size no other test uses, so that only this test's blocks are in the shared cache.
  struct TRecord {
    int64_t Values[5];
  };
  TRecord* made = nullptr;
  auto store = std::make_unique<TElementStore<TRecord>>(1000, 512, TBlockCacheKind::Shared);
  std::thread maker([&] { made = store->NewElement(); });
  maker.join();
  std::thread freer([&] { store.reset(); });
  freer.join();
  TRecord* ownThread = nullptr;
  TRecord* shared = nullptr;
  std::thread taker([&] {
    TElementStore<TRecord> own(1000, 512);
    ownThread = own.NewElement();
    TElementStore<TRecord> next(1000, 512, TBlockCacheKind::Shared);
    shared = next.NewElement();
  });
  taker.join();
  EXPECT_EQ(shared, made);
  EXPECT_NE(ownThread, made);
}

TEST(GrowingElementHeap, BlocksAndFreeListGrowthScaleUpToTheFullSizes) {
  TGrowingElementHeap heap(16, 4096);
  heap.SetFullSizes(1024, 256, 300);
  EXPECT_EQ(heap.GetBlockSize(), 64);
  EXPECT_EQ(heap.GetBlockListGrowth(), 8);
  EXPECT_EQ(heap.GetFreeListGrowth(), 18);  // 300 * 64 / 1024
  std::vector<int32_t> sizes;
  for (int i = 0; i < 64 + 128 + 256 + 512 + 1024 + 1; ++i) {
    const int32_t blocks = heap.GetBlockCount();
    heap.NewElement();
    if (heap.GetBlockCount() != blocks) sizes.push_back(heap.GetBlockElementCount(blocks));
  }
  EXPECT_EQ(sizes, (std::vector<int32_t>{64, 128, 256, 512, 1024, 1024}));
  EXPECT_EQ(heap.GetBlockListGrowth(), 256);
  EXPECT_EQ(heap.GetFreeListGrowth(), 300);
}

TEST(GraphIdStack, FirstInFirstOutOrLastInFirstOutAndNodesRecycled) {
  TGraphIdStack fifo(4);
  TGraphIdStack lifo(4, TListMode::LastInFirstOut);
  for (int32_t v : {7, 8, 9}) {
    fifo.Push(v);
    lifo.Push(v);
  }
  EXPECT_EQ(fifo.GetCount(), 3);
  EXPECT_EQ(fifo.Pop(), 7);
  EXPECT_EQ(lifo.Pop(), 9);
  fifo.Push(10);
  EXPECT_EQ(fifo.Pop(), 8);
  EXPECT_EQ(fifo.Pop(), 9);
  EXPECT_EQ(fifo.Pop(), 10);
  EXPECT_EQ(fifo.GetCount(), 0);
  // An emptied queue starts again from its head.
  fifo.Push(11);
  fifo.Push(12);
  EXPECT_EQ(fifo.Pop(), 11);
  EXPECT_EQ(lifo.Pop(), 8);
  EXPECT_EQ(lifo.Pop(), 7);
  EXPECT_EQ(lifo.GetCount(), 0);
}

}  // namespace
