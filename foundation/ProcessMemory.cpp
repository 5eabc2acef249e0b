#include "foundation/ProcessMemory.h"

#include <malloc.h>

namespace {
constexpr int LargeBlockBytes = 4 << 20;
constexpr int KeptTopBytes = 64 << 20;
// The C library's own trim threshold.
constexpr int DefaultTopBytes = 128 << 10;
}  // namespace

void SetProcessMemoryPolicy() {
  // Setting the size by hand also stops the library from raising it.
  mallopt(M_MMAP_THRESHOLD, LargeBlockBytes);
}

TKeptHeapTop::TKeptHeapTop() { mallopt(M_TRIM_THRESHOLD, KeptTopBytes); }

TKeptHeapTop::~TKeptHeapTop() { mallopt(M_TRIM_THRESHOLD, DefaultTopBytes); }
