#include "foundation/ProcessMemory.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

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
[[maybe_unused]] size_t MappedWhileHeld(size_t bytes) {
  const size_t before = mallinfo2().hblkhd;
  void* block = Take(bytes);
  const size_t mapped = mallinfo2().hblkhd - before;
  std::free(block);
  return mapped;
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

// A block taken from the heap itself, larger than the blocks the policy maps on their own, is
// not mapped; freed while a keeper holds the top, the heap keeps it; and a block taken the usual
// way afterwards, too large for the free top, is mapped on its own again.
TEST(ProcessMemory, ABlockFromTheHeapStaysWithItAndTheNextLargeBlockIsMappedAgain) {
#ifdef KORVANE_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#else
  SetProcessMemoryPolicy();
  constexpr size_t Bytes = size_t{24} << 20;
  const TKeptHeapTop kept(Bytes + (size_t{8} << 20));
  const size_t mappedBefore = mallinfo2().hblkhd;
  void* block = AllocateOnHeap(Bytes);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mallinfo2().hblkhd, mappedBefore);
  const size_t heapWhileHeld = mallinfo2().arena;
  std::free(block);
  EXPECT_GT(mallinfo2().arena, heapWhileHeld - Bytes / 2);
  EXPECT_GE(MappedWhileHeld(2 * Bytes), 2 * Bytes);
#endif
}
