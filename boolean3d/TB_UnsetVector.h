// Vectors whose new elements are left unset by resize: large tables that are written in full by
// several threads afterwards, so that their memory is first touched by those threads, in
// parallel, instead of being zero-filled by one.
#pragma once

#include "foundation/LargeBlocks.h"

#include <sys/mman.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

template <class T>
struct TTB_UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TTB_UnsetAllocator<U>;
  };
  TTB_UnsetAllocator() = default;
  template <class U>
  TTB_UnsetAllocator(const TTB_UnsetAllocator<U>&) noexcept {}
  // Default-initialised: nothing written for trivial types.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using TTB_UnsetVector = std::vector<T, TTB_UnsetAllocator<T>>;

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
