#include "foundation/ProcessMemory.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_OWN_ALLOCATOR 1
#endif
#endif

namespace {

// Keeps the compiler from leaving out a block nobody reads.
void* volatile Held = nullptr;

void* Take(size_t bytes) {
  Held = std::malloc(bytes);
  std::memset(Held, 1, bytes);
  return Held;
}

// Bytes of the blocks the C library has mapped on their own, while `bytes` are held.
size_t MappedWhileHeld(size_t bytes) {
  const size_t before = mallinfo2().hblkhd;
  void* block = Take(bytes);
  const size_t mapped = mallinfo2().hblkhd - before;
  std::free(block);
  return mapped;
}

// Whether the page that holds the byte is in memory.
bool Resident(const void* at) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char state = 0;
  const auto address = reinterpret_cast<uintptr_t>(at) / page * page;
  if (mincore(reinterpret_cast<void*>(address), page, &state) != 0) return true;
  return (state & 1) != 0;
}

} // namespace

// A freed large block must not lift the size from which blocks are mapped on their own: after
// a 24 MiB block, blocks of 5 and 8 MiB are still mapped (and so given back when freed), and a
// block of 2 MiB still comes from the heap.
TEST(ProcessMemory, LargeBlocksStayMappedAfterALargerOneIsFreed) {
#ifdef KORVANE_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#else
  SetProcessMemoryPolicy();
  std::free(Take(24u << 20));
  for (const size_t mib : {size_t{5}, size_t{8}})
    EXPECT_GE(MappedWhileHeld(mib << 20), mib << 20) << mib << " MiB";
  EXPECT_EQ(MappedWhileHeld(size_t{2} << 20), 0u);
#endif
}

// Blocks freed below one that stays are left in the heap by free() alone; ReturnFreedMemory gives
// their pages back, while the block that stays keeps its contents.
TEST(ProcessMemory, FreedBlocksBelowALiveOneGoBack) {
#ifdef KORVANE_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#else
  SetProcessMemoryPolicy();
  constexpr size_t BlockBytes = 256 << 10;
  std::vector<char*> blocks;
  for (int i = 0; i < 16; ++i) {
    blocks.push_back(static_cast<char*>(std::malloc(BlockBytes)));
    std::memset(blocks.back(), 1, BlockBytes);
  }
  // As large as they are, so that it is not made from a small free block below them.
  auto* live = static_cast<char*>(std::malloc(BlockBytes));
  std::memset(live, 7, BlockBytes);
  std::vector<const char*> middles;
  for (char* block : blocks)
    if (block < live) middles.push_back(block + BlockBytes / 2);
  ASSERT_FALSE(middles.empty());
  for (char* block : blocks) std::free(block);
  size_t stillIn = 0;
  for (const char* at : middles) stillIn += Resident(at);
  EXPECT_GT(stillIn, 0u) << "free() alone gave them back: the case shows nothing";
  ReturnFreedMemory();
  for (const char* at : middles) EXPECT_FALSE(Resident(at));
  EXPECT_EQ(live[BlockBytes - 1], 7);
  std::free(live);
#endif
}
