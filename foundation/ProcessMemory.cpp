#include "foundation/ProcessMemory.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {
constexpr int LargeBlockBytes = 4 << 20;
// The C library's own number of blocks it maps at most.
constexpr int DefaultMappedBlocks = 65536;
// The C library's own trim threshold.
constexpr int DefaultTopBytes = 128 << 10;
// The threshold the innermost living keeper set.
int KeptTopBytes = DefaultTopBytes;
}  // namespace

void SetProcessMemoryPolicy() {
  // Setting the size by hand also stops the library from raising it.
  mallopt(M_MMAP_THRESHOLD, LargeBlockBytes);
}

void* AllocateOnHeap(size_t bytes) {
  // With no block to be mapped, the library grows the heap instead.
  mallopt(M_MMAP_MAX, 0);
  void* block = std::malloc(bytes);
  mallopt(M_MMAP_MAX, DefaultMappedBlocks);
  return block;
}

TKeptHeapTop::TKeptHeapTop(size_t bytes) : Before(KeptTopBytes) {
  const int wanted = static_cast<int>(std::min<size_t>(bytes, std::numeric_limits<int>::max()));
  KeptTopBytes = std::max(Before, wanted);
  mallopt(M_TRIM_THRESHOLD, KeptTopBytes);
}

TKeptHeapTop::~TKeptHeapTop() {
  KeptTopBytes = Before;
  mallopt(M_TRIM_THRESHOLD, KeptTopBytes);
}
