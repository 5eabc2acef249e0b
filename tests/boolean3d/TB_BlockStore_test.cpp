#include "boolean3d/TB_BlockStore.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Whether the page at p is mapped: mincore fails with ENOMEM on an unmapped address.
bool Mapped(const void* p) {
  unsigned char resident = 0;
  const long page = sysconf(_SC_PAGESIZE);
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(page - 1));
  return mincore(start, 1, &resident) == 0 || errno != ENOMEM;
}

struct TRecord {
  int32_t Values[4];
};
using TPool = TTB_BlockPool<TRecord, 8>;
constexpr size_t BlockBytes = TPool::BlockBytes;

} // namespace

// Blocks unmapped together where they lie side by side: every listed block goes, whatever the
// order of the list, and the blocks beside them that are not listed stay.
TEST(TB_BlockStore, ListedBlocksAreUnmappedAndOnlyThey) {
  struct Case {
    const char* name;
    std::vector<int> listed;  // blocks of a mapping of eight, in list order
  };
  for (const Case& c : {Case{"one in the middle", {3}},
                        Case{"a run backwards", {5, 4, 3, 2}},
                        Case{"two runs and a single one, mixed", {6, 0, 2, 7, 1, 4}},
                        Case{"the first and the last", {7, 0}},
                        Case{"all of them", {4, 2, 0, 6, 1, 3, 5, 7}}}) {
    SCOPED_TRACE(c.name);
    char* mapping = static_cast<char*>(mmap(nullptr, 8 * BlockBytes, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mapping, MAP_FAILED);
    std::memset(mapping, 1, 8 * BlockBytes);
    std::vector<char*> blocks;
    for (int b : c.listed) blocks.push_back(mapping + b * BlockBytes);
    TB_UnmapBlocks(blocks, BlockBytes);
    const std::set<int> gone(c.listed.begin(), c.listed.end());
    for (int b = 0; b < 8; ++b) {
      SCOPED_TRACE(b);
      char* block = mapping + b * BlockBytes;
      // The first and the last page of each block.
      EXPECT_EQ(Mapped(block), !gone.count(b));
      EXPECT_EQ(Mapped(block + BlockBytes - 1), !gone.count(b));
      if (!gone.count(b)) munmap(block, BlockBytes);
    }
  }
}

// Blocks of two sizes joined into ranges where they lie side by side, whatever the order of the
// list: the ranges are sorted, apart from one another, and cover every listed page once and no
// other. Unmapped, they take the listed blocks and leave the others.
TEST(TB_BlockStore, JoinedRangesCoverTheListedBlocksOnce) {
  constexpr size_t Page = 4096;
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> listed;  // first page, pages, in a mapping of 16 pages
    size_t ranges;                            // after joining
  };
  for (const Case& c : {Case{"one", {{3, 2}}, 1},
                        Case{"small and large side by side, backwards", {{6, 4}, {4, 2}, {0, 2}}, 2},
                        Case{"all, mixed", {{8, 4}, {0, 2}, {12, 4}, {2, 2}, {4, 4}}, 1},
                        Case{"each apart", {{14, 2}, {0, 2}, {5, 4}, {10, 2}}, 4},
                        Case{"the first and the last", {{12, 4}, {0, 4}}, 2}}) {
    SCOPED_TRACE(c.name);
    char* mapping = static_cast<char*>(
        mmap(nullptr, 16 * Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mapping, MAP_FAILED);
    std::memset(mapping, 1, 16 * Page);
    std::vector<TTB_MappedRange> ranges;
    std::vector<int> listed(16, 0);
    for (const auto& [first, pages] : c.listed) {
      ranges.push_back({mapping + first * Page, pages * Page});
      for (int p = first; p < first + pages; ++p) ++listed[p];
    }
    TB_JoinRanges(ranges);
    EXPECT_EQ(ranges.size(), c.ranges);
    std::vector<int> covered(16, 0);
    for (size_t k = 0; k < ranges.size(); ++k) {
      if (k > 0) {
        EXPECT_LT(ranges[k - 1].Begin + ranges[k - 1].Bytes, ranges[k].Begin);
      }
      for (size_t at = 0; at < ranges[k].Bytes; at += Page)
        ++covered[static_cast<size_t>(ranges[k].Begin + at - mapping) / Page];
    }
    EXPECT_EQ(covered, listed);
    for (const TTB_MappedRange& range : ranges) munmap(range.Begin, range.Bytes);
    for (int p = 0; p < 16; ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(Mapped(mapping + p * Page), listed[p] == 0);
      if (listed[p] == 0) munmap(mapping + p * Page, Page);
    }
  }
}

// A store without a pool hands its blocks over mapped and is left empty; one with a pool gives
// them back to it and hands over nothing.
TEST(TB_BlockStore, HandedOverBlocksStayMappedForTheCaller) {
  for (const bool withPool : {false, true}) {
    SCOPED_TRACE(withPool);
    TPool pool;
    std::vector<TTB_MappedRange> ranges;
    std::vector<const TRecord*> blocks;
    {
      TTB_BlockStore<TRecord, 8> store;
      if (withPool) store.UsePool(pool);
      store.AppendUnset(5 << 8);
      // Block 2 is never made.
      for (size_t k : {4, 0, 3, 1}) {
        store.FillAt((k << 8) + 1, pool).Values[0] = static_cast<int32_t>(k) + 7;
        blocks.push_back(&store[k << 8]);
      }
      const size_t spare = pool.GetSpareCount();
      ranges.reserve(store.GetBlockCount());
      store.HandOverBlocks(ranges);
      EXPECT_EQ(store.size(), 0u);
      EXPECT_EQ(store.GetBlockCount(), 0u);
      EXPECT_EQ(pool.GetSpareCount(), spare + (withPool ? 4 : 0));
    }
    if (withPool) {
      EXPECT_TRUE(ranges.empty());
      continue;
    }
    ASSERT_EQ(ranges.size(), blocks.size());
    const int32_t filled[] = {4, 0, 3, 1};
    for (size_t i = 0; i < blocks.size(); ++i) {
      const TRecord* block = blocks[i];
      EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), [&](const TTB_MappedRange& r) {
        return r.Begin == reinterpret_cast<const char*>(block) && r.Bytes == BlockBytes;
      }));
      // Still mapped, with what was written.
      EXPECT_TRUE(Mapped(block));
      EXPECT_EQ(block[1].Values[0], filled[i] + 7);
    }
    for (const TTB_MappedRange& range : ranges) munmap(range.Begin, range.Bytes);
  }
}

// A pool maps runs of blocks: blocks taken are whole, apart and writable, a block given back is
// the next one taken, and the pool's end unmaps its spare blocks and nothing a store still holds.
TEST(TB_BlockStore, PoolBlocksComeFromRunsAndGoBack) {
  std::vector<TRecord*> held;
  std::vector<TRecord*> spare;
  {
    TPool pool;
    for (size_t k = 0; k < 2 * TPool::RunBlocks + 1; ++k) held.push_back(pool.Take());
    // Three runs mapped; what is not handed out is spare.
    EXPECT_EQ(pool.GetSpareCount(), TPool::RunBlocks - 1);
    std::set<TRecord*> distinct(held.begin(), held.end());
    EXPECT_EQ(distinct.size(), held.size());
    for (auto a = distinct.begin(), b = std::next(a); b != distinct.end(); ++a, ++b)
      EXPECT_GE(reinterpret_cast<char*>(*b) - reinterpret_cast<char*>(*a),
                static_cast<ptrdiff_t>(BlockBytes));
    for (TRecord* block : held) std::memset(block, 7, BlockBytes);
    // The blocks of one run are handed out from its start on.
    EXPECT_EQ(reinterpret_cast<char*>(held[1]), reinterpret_cast<char*>(held[0]) + BlockBytes);
    pool.Give(held[3]);
    EXPECT_EQ(pool.Take(), held[3]);
    // Half the blocks back; the next spare ones too.
    for (size_t k = 0; k < held.size(); k += 2) pool.Give(held[k]);
    for (size_t k = 0; k < held.size(); k += 2) spare.push_back(held[k]);
    held.erase(std::remove_if(held.begin(), held.end(),
                              [&](TRecord* b) { return std::count(spare.begin(), spare.end(), b); }),
               held.end());
  }
  for (TRecord* block : spare) EXPECT_FALSE(Mapped(block));
  for (TRecord* block : held) {
    EXPECT_TRUE(Mapped(block));
    EXPECT_EQ(reinterpret_cast<unsigned char*>(block)[BlockBytes - 1], 7);
  }
  for (TRecord* block : held) munmap(block, BlockBytes);
}

// Room reserved ahead: the blocks spare already are taken first, then the reserved ones from the
// lowest on, whole, apart and writable; a pool holding enough spare blocks maps none.
TEST(TB_BlockStore, ReservedBlocksAreTakenAfterTheSpareOnes) {
  TPool pool;
  TRecord* first = pool.Take();
  pool.Give(first);
  const size_t spareBefore = pool.GetSpareCount();
  const size_t blocks = 3 * TPool::RunBlocks + 5;
  pool.Reserve(blocks);
  EXPECT_EQ(pool.GetSpareCount(), blocks);
  pool.Reserve(blocks - 1);
  EXPECT_EQ(pool.GetSpareCount(), blocks);
  std::vector<TRecord*> taken;
  for (size_t k = 0; k < blocks; ++k) taken.push_back(pool.Take());
  EXPECT_EQ(taken[0], first);
  EXPECT_EQ(pool.GetSpareCount(), 0u);
  // After the spare ones, the reserved run from its start on.
  for (size_t k = spareBefore + 1; k < blocks; ++k)
    EXPECT_EQ(reinterpret_cast<char*>(taken[k]), reinterpret_cast<char*>(taken[k - 1]) + BlockBytes)
        << k;
  std::set<TRecord*> distinct(taken.begin(), taken.end());
  EXPECT_EQ(distinct.size(), blocks);
  for (TRecord* block : taken) std::memset(block, 5, BlockBytes);
  for (TRecord* block : taken) pool.Give(block);
}

// A store without a pool of its own, filled from a pool's runs, unmaps its blocks when freed:
// those side by side and those apart; the pool keeps only its spare ones until its end.
TEST(TB_BlockStore, AStoreWithoutAPoolUnmapsTheBlocksItFilledFromOne) {
  TPool pool;
  std::vector<const TRecord*> blocks;
  {
    TTB_BlockStore<TRecord, 8> store;
    const size_t count = 2 * TPool::RunBlocks + 3;
    store.AppendUnset(count << 8);
    // Blocks filled out of order, one block skipped in between (it is never made).
    for (size_t k = count; k-- > 0;) {
      if (k == 4) continue;
      store.FillAt((k << 8) + 5, pool).Values[0] = static_cast<int32_t>(k);
      blocks.push_back(&store[k << 8]);
    }
    pool.Give(pool.Take());
    for (size_t k = 0; k < count; ++k)
      if (k != 4) EXPECT_EQ(store[(k << 8) + 5].Values[0], static_cast<int32_t>(k));
  }
  for (const TRecord* block : blocks) {
    EXPECT_FALSE(Mapped(block));
    EXPECT_FALSE(Mapped(reinterpret_cast<const char*>(block) + BlockBytes - 1));
  }
  EXPECT_GT(pool.GetSpareCount(), 0u);
}

// Once set to lowest first, a pool hands out its spare blocks by address, whatever the order they
// came back in, so that the ones left over lie together at the top of their run; before, the one
// given last comes first.
TEST(TB_BlockStore, LowestFirstTakesTheSpareBlocksByAddress) {
  struct Case {
    const char* name;
    std::vector<int> given;  // blocks of a reserved run of eight, in the order given back
    size_t taken;            // then taken again
  };
  for (const Case& c : {Case{"given back upwards", {0, 1, 2, 3, 4, 5, 6, 7}, 5},
                        Case{"given back downwards", {7, 6, 5, 4, 3, 2, 1, 0}, 5},
                        Case{"given back mixed", {5, 0, 7, 2, 6, 1, 3, 4}, 3},
                        Case{"some given back", {6, 2, 4}, 2}}) {
    SCOPED_TRACE(c.name);
    TPool pool;
    pool.Reserve(8);
    std::vector<TRecord*> run;
    for (int k = 0; k < 8; ++k) run.push_back(pool.Take());
    for (int k = 1; k < 8; ++k)
      ASSERT_EQ(reinterpret_cast<char*>(run[k]), reinterpret_cast<char*>(run[0]) + k * BlockBytes);
    // Last given first until set.
    pool.Give(run[c.given[0]]);
    EXPECT_EQ(pool.Take(), run[c.given[0]]);
    pool.SetLowestFirst();
    for (const int b : c.given) pool.Give(run[b]);
    std::vector<int> sorted = c.given;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < c.taken; ++k) EXPECT_EQ(pool.Take(), run[sorted[k]]) << k;
    // A block given back between takes is next where it lies lowest.
    pool.Give(run[sorted[0]]);
    EXPECT_EQ(pool.Take(), run[sorted[0]]);
    EXPECT_EQ(pool.GetSpareCount(), c.given.size() - c.taken);
    // The blocks not given back, and those taken again, are the test's to unmap.
    for (int b = 0; b < 8; ++b) {
      const bool spare = std::find(sorted.begin() + static_cast<ptrdiff_t>(c.taken), sorted.end(),
                                   b) != sorted.end();
      if (!spare) munmap(run[b], BlockBytes);
    }
  }
}

// Lowest first with no spare block left: a new run is mapped and handed out from its start on.
TEST(TB_BlockStore, LowestFirstHandsOutANewRunFromItsStart) {
  TPool pool;
  pool.SetLowestFirst();
  std::vector<TRecord*> taken;
  for (size_t k = 0; k < TPool::RunBlocks + 2; ++k) taken.push_back(pool.Take());
  for (size_t k = 1; k < TPool::RunBlocks; ++k)
    EXPECT_EQ(reinterpret_cast<char*>(taken[k]), reinterpret_cast<char*>(taken[k - 1]) + BlockBytes)
        << k;
  EXPECT_EQ(reinterpret_cast<char*>(taken[TPool::RunBlocks + 1]),
            reinterpret_cast<char*>(taken[TPool::RunBlocks]) + BlockBytes);
  for (TRecord* block : taken) pool.Give(block);
}
