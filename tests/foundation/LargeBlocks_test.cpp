#include "foundation/LargeBlocks.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Whether the small page at the address is mapped: mincore fails with ENOMEM where not.
bool Mapped(const std::byte* page) {
  unsigned char resident = 0;
  if (mincore(const_cast<std::byte*>(page), largeblocks::SmallPage, &resident) == 0) return true;
  EXPECT_EQ(errno, ENOMEM);
  return false;
}

// Whether the mapping that holds the address was asked for as huge pages (flag "hg").
bool AdvisedHugePages(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.find(" hg") != std::string::npos;
    }
  }
  ADD_FAILURE() << "no mapping holds the address";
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

}  // namespace
