// Vectors whose new elements are left unset by resize: large tables that are written in full by
// several threads afterwards, so that their memory is first touched by those threads, in
// parallel, instead of being zero-filled by one.
#pragma once

#include "foundation/LargeBlocks.h"
#include "foundation/UnsetVector.h"

#include <sys/mman.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

template <class T>
using TTB_UnsetVector = TUnsetVector<T>;

// Large tables (a megabyte or more) mapped on their own, left unset, and asked for as large pages
// up to the last whole one: the partly used last one would be resident whole, so it is left in
// small pages.
struct TTB_WholeLargePages {
  static void* Map(size_t bytes) {
    void* start = largeblocks::MapOnLargePage(largeblocks::MappedSize(bytes));
    if (start != nullptr)
      madvise(start, bytes / largeblocks::LargePage * largeblocks::LargePage, MADV_HUGEPAGE);
    return start;
  }
};

template <class T>
using TTB_LargeTable = std::vector<T, TLargeBlockAllocator<T, TTB_WholeLargePages>>;
