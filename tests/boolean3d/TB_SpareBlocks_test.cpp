#include "boolean3d/TB_SpareBlocks.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t MiB = size_t{1} << 20;

// Whether the page at p is resident (mapped and backed by memory).
bool Resident(const void* p) {
  unsigned char resident = 0;
  const long page = sysconf(_SC_PAGESIZE);
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(page - 1));
  return mincore(start, 1, &resident) == 0 && (resident & 1) != 0;
}

// Whether the page at p is mapped: mincore fails with ENOMEM on an unmapped address.
bool Mapped(const void* p) {
  unsigned char resident = 0;
  const long page = sysconf(_SC_PAGESIZE);
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(page - 1));
  return mincore(start, 1, &resident) == 0 || errno != ENOMEM;
}

using TBytes = TTB_SpareTable<uint8_t>;

// A table of that many bytes made with the spares, every byte written.
TBytes Filled(TTB_SpareBlocks& spares, size_t bytes, uint8_t value) {
  TBytes table{TTB_SpareAllocator<uint8_t>(&spares)};
  table.resize(bytes);
  std::fill(table.begin(), table.end(), value);
  return table;
}

// Tables of these sizes made side by side (none takes another's mapping), then freed in this
// order; their starts.
std::vector<const uint8_t*> Parked(TTB_SpareBlocks& spares, const std::vector<size_t>& sizes) {
  std::vector<TBytes> tables;
  std::vector<const uint8_t*> starts;
  for (const size_t bytes : sizes) {
    tables.push_back(Filled(spares, bytes, 1));
    starts.push_back(tables.back().data());
  }
  for (TBytes& table : tables) TBytes freed(std::move(table));
  return starts;
}

} // namespace

TEST(TBSpareBlocks, ANewTableTakesTheSmallestParkedMappingThatHoldsIt) {
  struct TCase {
    const char* Name;
    std::vector<size_t> Parked;  // bytes of the tables freed, in this order
    size_t Wanted;
    int Taken;  // index into Parked, -1 for fresh memory
  };
  const TCase cases[] = {
      {"smaller of two", {3 * MiB, 12 * MiB}, 2 * MiB, 0},
      {"smaller of two freed last", {12 * MiB, 3 * MiB}, 2 * MiB, 1},
      {"the only one that holds it", {3 * MiB, 12 * MiB}, 7 * MiB, 1},
      {"exactly its mapping", {3 * MiB}, 4 * MiB, 0},
      {"none large enough", {3 * MiB}, 5 * MiB, -1},
      {"a small table comes from the heap", {3 * MiB}, MiB / 2, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTB_SpareBlocks spares;
    const std::vector<const uint8_t*> starts = Parked(spares, c.Parked);
    ASSERT_FALSE(spares.IsEmpty());
    const TBytes table = Filled(spares, c.Wanted, 2);
    if (c.Taken < 0) {
      for (const uint8_t* start : starts) EXPECT_NE(table.data(), start);
    } else {
      EXPECT_EQ(table.data(), starts[static_cast<size_t>(c.Taken)]);
      // Cut to the mapping of a table of its own size: the rest stays parked, for the next
      // table, until the spares go.
      const size_t mapped = largeblocks::MappedSize(c.Wanted);
      if (mapped < largeblocks::MappedSize(c.Parked[static_cast<size_t>(c.Taken)])) {
        EXPECT_TRUE(Mapped(table.data() + mapped));
        EXPECT_FALSE(spares.IsEmpty());
        spares.Release();
        EXPECT_FALSE(Mapped(table.data() + mapped));
      }
    }
    EXPECT_EQ(table.back(), 2);
  }
}

TEST(TBSpareBlocks, SparesThatDoNotAcceptFreeToTheSystemButTakeWhatIsGiven) {
  TTB_SpareBlocks parking, taking;
  taking.SetAccepting(false);
  const uint8_t* start = nullptr;
  {
    const TBytes table = Filled(taking, 3 * MiB, 1);
    start = table.data();
  }
  EXPECT_TRUE(taking.IsEmpty());
  EXPECT_FALSE(Mapped(start));
  {
    const TBytes table = Filled(parking, 3 * MiB, 1);
    start = table.data();
  }
  parking.GiveTo(taking);
  EXPECT_TRUE(parking.IsEmpty());
  ASSERT_FALSE(taking.IsEmpty());
  {
    const TBytes table = Filled(taking, 4 * MiB, 3);
    EXPECT_EQ(table.data(), start);
    EXPECT_TRUE(taking.IsEmpty());
  }
  // Freed to the system, not parked again.
  EXPECT_TRUE(taking.IsEmpty());
  EXPECT_FALSE(Mapped(start));
}

TEST(TBSpareBlocks, TheRestOfATakenMappingServesTheNextTable) {
  TTB_SpareBlocks spares;
  const uint8_t* start = nullptr;
  {
    const TBytes table = Filled(spares, 7 * MiB, 1);
    start = table.data();
  }
  const TBytes first = Filled(spares, MiB + 1, 2);
  const TBytes second = Filled(spares, 5 * MiB, 3);
  EXPECT_EQ(first.data(), start);
  EXPECT_EQ(second.data(), start + largeblocks::MappedSize(MiB + 1));
  EXPECT_TRUE(spares.IsEmpty());
  EXPECT_EQ(first.back(), 2);
  EXPECT_EQ(second.back(), 3);
}

TEST(TBSpareBlocks, AMappingTakenWholeLeavesTheOthersParked) {
  TTB_SpareBlocks spares;
  const std::vector<const uint8_t*> starts = Parked(spares, {12 * MiB, 3 * MiB});
  const TBytes whole = Filled(spares, 4 * MiB, 2);
  EXPECT_EQ(whole.data(), starts[1]);
  const TBytes other = Filled(spares, 10 * MiB, 3);
  EXPECT_EQ(other.data(), starts[0]);
  EXPECT_EQ(whole.back(), 2);
  EXPECT_EQ(other.back(), 3);
}

TEST(TBSpareBlocks, PagesPastATakenTablesEndGoBackToTheSystem) {
  TTB_SpareBlocks spares;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uint8_t* start = nullptr;
  {
    const TBytes table = Filled(spares, 4 * MiB, 1);
    start = table.data();
  }
  ASSERT_TRUE(Resident(start + 2 * MiB - page));
  const size_t bytes = MiB + 10 * page;
  const TBytes table = Filled(spares, bytes, 2);
  ASSERT_EQ(table.data(), start);
  EXPECT_TRUE(Resident(table.data() + bytes - 1));
  EXPECT_FALSE(Resident(table.data() + bytes + page));
  EXPECT_FALSE(Resident(table.data() + 2 * MiB - page));
  // The rest of the mapping, parked, keeps its pages for the next table.
  EXPECT_TRUE(Resident(table.data() + 2 * MiB));
}

TEST(TBSpareBlocks, ReleaseUnmapsWhatIsParked) {
  TTB_SpareBlocks spares;
  const uint8_t* start = nullptr;
  {
    const TBytes table = Filled(spares, 3 * MiB, 1);
    start = table.data();
  }
  ASSERT_TRUE(Mapped(start));
  spares.Release();
  EXPECT_TRUE(spares.IsEmpty());
  EXPECT_FALSE(Mapped(start));
}
