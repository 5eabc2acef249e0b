#include "foundation/ProcessMemory.h"

#include <malloc.h>

namespace {
constexpr int LargeBlockBytes = 4 << 20;
}

void SetProcessMemoryPolicy() {
  // Setting the size by hand also stops the library from raising it.
  mallopt(M_MMAP_THRESHOLD, LargeBlockBytes);
}
