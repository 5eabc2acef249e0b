#include "foundation/LargeBlocks.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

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
    if (c.Large)
      largeblocks::UnmapLarge(memory, c.Bytes);
    else
      munmap(memory, largeblocks::WholePages(c.Bytes));
    EXPECT_FALSE(Mapped(start));
  }
}

}  // namespace
