#include "foundation/LargeBlocks.h"
#include "tests/common/MappingFlags.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace {

// Whether the small page at the address is mapped: mincore fails with ENOMEM where not.
bool Mapped(const std::byte* page) {
  unsigned char resident = 0;
  if (mincore(const_cast<std::byte*>(page), largeblocks::SmallPage, &resident) == 0) return true;
  EXPECT_EQ(errno, ENOMEM);
  return false;
}

TEST(LargeBlocks, SizesRoundUpToWholePages) {
  constexpr size_t Large = largeblocks::LargePage;
  constexpr size_t Small = largeblocks::SmallPage;
  const struct {
    size_t Bytes, WholePages, MappedSize;
  } cases[] = {
      {1, Small, Large},
      {Small, Small, Large},
      {Small + 1, 2 * Small, Large},
      {Large, Large, Large},
      {Large + 1, Large + Small, 2 * Large},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(largeblocks::WholePages(c.Bytes), c.WholePages) << c.Bytes;
    EXPECT_EQ(largeblocks::MappedSize(c.Bytes), c.MappedSize) << c.Bytes;
  }
}

// The mapping starts on a large page, holds zeros up to its last whole small page, and keeps
// nothing of what was mapped beyond it to find the start.
TEST(LargeBlocks, MappingsStartOnALargePageAndEndAfterTheirWholePages) {
  constexpr size_t Small = largeblocks::SmallPage;
  const struct {
    size_t Bytes;
    bool Large;
    size_t Length;
  } cases[] = {
      {1, false, Small},
      {3 * Small + 5, false, 4 * Small},
      {largeblocks::LargePage + 1, false, largeblocks::LargePage + Small},
      {Small + 1, true, largeblocks::LargePage},
      {largeblocks::LargePage + 1, true, 2 * largeblocks::LargePage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Bytes << (c.Large ? " large" : ""));
    void* memory = c.Large ? largeblocks::MapLarge(c.Bytes) : largeblocks::MapOnLargePage(c.Bytes);
    ASSERT_NE(memory, nullptr);
    auto* start = static_cast<std::byte*>(memory);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % largeblocks::LargePage, 0u);
    EXPECT_EQ(start[0], std::byte{0});
    EXPECT_EQ(start[c.Length - 1], std::byte{0});
    start[c.Length - 1] = std::byte{1};
    EXPECT_TRUE(Mapped(start + c.Length - Small));
    EXPECT_FALSE(Mapped(start + c.Length));
    // The mesh loads advise the whole huge pages of their mappings themselves.
    EXPECT_EQ(AdvisedHugePages(start), c.Large);
    if (c.Large)
      largeblocks::UnmapLarge(memory, c.Bytes);
    else
      munmap(memory, largeblocks::WholePages(c.Bytes));
    EXPECT_FALSE(Mapped(start));
  }
}

// Whether the small page at the address is in memory, i.e. has been faulted in.
bool Resident(const std::byte* page) {
  unsigned char resident = 0;
  EXPECT_EQ(mincore(const_cast<std::byte*>(page), largeblocks::SmallPage, &resident), 0);
  return (resident & 1) != 0;
}

// A filled mapping is left in small pages and faulted in up to its last whole small page before
// anything is written; a large one is asked for as large pages and left untouched; a small one
// is neither.
TEST(LargeBlocks, FilledMappingsAreFaultedInAtOnceInSmallPages) {
  {
    void* probe = mmap(nullptr, largeblocks::SmallPage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool canFault = madvise(probe, largeblocks::SmallPage, MADV_POPULATE_WRITE) == 0;
    munmap(probe, largeblocks::SmallPage);
    if (!canFault) GTEST_SKIP() << "the system cannot fault pages in ahead";
  }
  constexpr size_t Small = largeblocks::SmallPage;
  const size_t bytes = largeblocks::LargePage + 3 * Small + 5;
  const struct {
    const char* Name;
    void* (*Map)(size_t);
    bool Advised, Faulted;
  } cases[] = {
      {"filled", &largeblocks::TFilledPages::Map, false, true},
      {"large", &largeblocks::TLargePages::Map, true, false},
      {"small", &largeblocks::TSmallPages::Map, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    void* memory = c.Map(bytes);
    ASSERT_NE(memory, nullptr);
    auto* start = static_cast<std::byte*>(memory);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % largeblocks::LargePage, 0u);
    EXPECT_EQ(AdvisedHugePages(start), c.Advised);
    EXPECT_EQ(Resident(start), c.Faulted);
    EXPECT_EQ(Resident(start + largeblocks::WholePages(bytes) - Small), c.Faulted);
    EXPECT_EQ(start[bytes - 1], std::byte{0});
    largeblocks::UnmapLarge(memory, bytes);
  }
}

// A small-page block that one thread will fill alone can still ask for large pages, up to its
// last large page.
TEST(LargeBlocks, SmallPageBlocksCanAskForLargePagesBeforeTheyAreWritten) {
  const size_t bytes = largeblocks::LargePage + 5;
  auto* start = static_cast<std::byte*>(largeblocks::MapSmall(bytes));
  ASSERT_NE(start, nullptr);
  EXPECT_FALSE(AdvisedHugePages(start));
  largeblocks::AdviseLargePages(start, bytes);
  EXPECT_TRUE(AdvisedHugePages(start));
  EXPECT_TRUE(AdvisedHugePages(start + largeblocks::LargePage));
  largeblocks::UnmapLarge(start, bytes);

}

// A mapping for an array kept long asks for large pages up to its last whole one and keeps the
// large page it ends inside out of them, whatever the system's default; it holds zeros to its
// end.
TEST(LargeBlocks, MappingsButTailLeaveAPartFilledLastPageSmall) {
  constexpr size_t Large = largeblocks::LargePage;
  constexpr size_t Small = largeblocks::SmallPage;
  const struct {
    size_t Bytes;
    size_t LargeBytes;
  } cases[] = {
      {Large / 2, 0},
      {Large - Small, 0},
      {Large, Large},
      {Large + 1, Large},
      {2 * Large + 5 * Small, 2 * Large},
      {3 * Large, 3 * Large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Bytes);
    void* memory = largeblocks::TLargePagesButTail::Map(c.Bytes);
    ASSERT_NE(memory, nullptr);
    auto* start = static_cast<std::byte*>(memory);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % Large, 0u);
    if (c.LargeBytes > 0) {
      EXPECT_TRUE(AdvisedHugePages(start));
      EXPECT_TRUE(AdvisedHugePages(start + c.LargeBytes - Small));
      EXPECT_FALSE(HasMappingFlag(start + c.LargeBytes - Small, "nh"));
    }
    if (c.LargeBytes < c.Bytes) {
      EXPECT_TRUE(HasMappingFlag(start + c.LargeBytes, "nh"));
      EXPECT_TRUE(HasMappingFlag(start + c.Bytes - 1, "nh"));
      EXPECT_FALSE(AdvisedHugePages(start + c.Bytes - 1));
    }
    EXPECT_EQ(start[c.Bytes - 1], std::byte{0});
    largeblocks::UnmapLarge(memory, c.Bytes);
    EXPECT_FALSE(Mapped(start));
  }
}

// Vectors of either kind keep their elements as they grow into mapped blocks and shrink out of
// them, and take their large blocks the way their kind maps them.
template <typename Vector>
void CheckLargeBlockVector(bool advised) {
  Vector grown;
  for (int64_t i = 0; i < 400000; ++i) grown.push_back(i * 3);
  EXPECT_EQ(AdvisedHugePages(grown.data()), advised);
  Vector copy = grown;
  grown.resize(1000);
  grown.shrink_to_fit();
  for (size_t i = 0; i < copy.size(); ++i) ASSERT_EQ(copy[i], static_cast<int64_t>(i) * 3);
  for (size_t i = 0; i < grown.size(); ++i) ASSERT_EQ(grown[i], static_cast<int64_t>(i) * 3);
}

TEST(LargeBlocks, VectorsMapTheirLargeBlocksAsTheirKindSays) {
  CheckLargeBlockVector<TLargeBlockVector<int64_t>>(true);
  CheckLargeBlockVector<TFilledBlockVector<int64_t>>(false);
}

}  // namespace
