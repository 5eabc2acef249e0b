// An allocator for large working arrays (the self-intersection search, the boolean scene). Fresh
// memory is costly to touch for the first time, page by page, and arrays read in random order
// miss the address cache at nearly every read; blocks of a megabyte or more are mapped on their
// own and asked for as large pages, where the system offers them, or, for records written in
// order by the thread that asks for them, faulted in at once in small pages. New elements are
// left unset, so that the threads that fill an array are the first to touch it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace largeblocks {

constexpr size_t LargePage = size_t{1} << 21;
constexpr size_t LargeBlock = size_t{1} << 20;
constexpr size_t SmallPage = 4096;

inline size_t MappedSize(size_t bytes) { return (bytes + LargePage - 1) / LargePage * LargePage; }
inline size_t WholePages(size_t bytes) { return (bytes + SmallPage - 1) / SmallPage * SmallPage; }

// WholePages(bytes) of zero-filled memory mapped from the system, the start on a large page so
// that transparent huge pages can back it; nullptr when the system refuses. Unmapped with
// munmap, in whole small pages.
inline void* MapOnLargePage(size_t bytes) {
  const size_t size = WholePages(bytes);
  void* raw = mmap(nullptr, size + LargePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* start = static_cast<std::byte*>(raw);
  const auto address = reinterpret_cast<uintptr_t>(start);
  const size_t skip = (LargePage - address % LargePage) % LargePage;
  if (skip > 0) munmap(start, skip);
  munmap(start + skip + size, LargePage - skip);
  return start + skip;
}

// A mapping of whole large pages, aligned to one and asked for as large pages; nullptr when
// the system refuses.
inline void* MapLarge(size_t bytes) {
  const size_t size = MappedSize(bytes);
  void* start = MapOnLargePage(size);
  if (start != nullptr) madvise(start, size, MADV_HUGEPAGE);
  return start;
}

// Makes `bytes` of a mapping at `start` resident, zero-filled as first writes would leave them:
// at once where the kernel knows the advice (5.14 on), else by a write to every page.
inline void PopulatePages(void* start, size_t bytes) {
  if (madvise(start, bytes, MADV_POPULATE_WRITE) == 0) return;
  for (size_t page = 0; page < bytes; page += SmallPage) static_cast<volatile char*>(start)[page] = 0;
}

// A mapping like MapLarge's, but left in small pages and, where the system can, faulted in at
// once by the calling thread: for records that the thread asking for them writes from start to
// end. Large pages cost such records more than they save: the system compacts and moves memory
// to find them, on every thread that faults one. nullptr when the system refuses.
inline void* MapFilled(size_t bytes) {
  void* start = MapOnLargePage(MappedSize(bytes));
  // Left to fault page by page where the system cannot do it at once.
  if (start != nullptr) madvise(start, WholePages(bytes), MADV_POPULATE_WRITE);
  return start;
}

// A mapping like MapLarge's whose last large page, where the bytes end inside it, is left in
// small pages: an array kept for long would hold up to two megabytes of nothing there, as the
// system backs a large page whole once any byte of it is written.
inline void* MapLargeButTail(size_t bytes) {
  void* start = MapOnLargePage(MappedSize(bytes));
  if (start == nullptr) return nullptr;
  const size_t whole = bytes / LargePage * LargePage;
  if (whole > 0) madvise(start, whole, MADV_HUGEPAGE);
  if (whole < bytes) madvise(static_cast<std::byte*>(start) + whole, LargePage, MADV_NOHUGEPAGE);
  return start;
}

// A mapping like MapLarge's left in small pages: for arrays that all threads write whole soon
// after they are made. The system takes small pages from those it has at hand, where a large
// page is cleared whole by the thread that first writes to it, often from memory never used.
inline void* MapSmall(size_t bytes) { return MapOnLargePage(MappedSize(bytes)); }

// Asks, after all, for large pages for a block of `bytes` that MapSmall mapped at `start` and
// nothing has written yet: where one thread fills it alone, a large page cleared at once costs
// it less than small pages faulted one by one. Blocks below LargeBlock come from the heap and
// are left alone.
inline void AdviseLargePages(void* start, size_t bytes) {
  if (bytes >= LargeBlock) madvise(start, MappedSize(bytes), MADV_HUGEPAGE);
}

inline void UnmapLarge(void* p, size_t bytes) { munmap(p, MappedSize(bytes)); }

// How TLargeBlockAllocator maps its large blocks: asked for as large pages (the default), in
// small pages faulted in by the allocating thread, or as large pages but for a part-filled last.
struct TLargePages {
  static void* Map(size_t bytes) { return MapLarge(bytes); }
};
struct TFilledPages {
  static void* Map(size_t bytes) { return MapFilled(bytes); }
};
struct TSmallPages {
  static void* Map(size_t bytes) { return MapSmall(bytes); }
};
struct TLargePagesButTail {
  static void* Map(size_t bytes) { return MapLargeButTail(bytes); }
};

}  // namespace largeblocks

template <typename T, typename Pages = largeblocks::TLargePages>
struct TLargeBlockAllocator {
  using value_type = T;
  TLargeBlockAllocator() = default;
  template <typename U>
  TLargeBlockAllocator(const TLargeBlockAllocator<U, Pages>&) {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes >= largeblocks::LargeBlock) {
      if (void* p = Pages::Map(bytes)) return static_cast<T*>(p);
      throw std::bad_alloc();
    }
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes >= largeblocks::LargeBlock)
      largeblocks::UnmapLarge(p, bytes);
    else
      std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const TLargeBlockAllocator<U, Pages>&) const {
    return true;
  }
};

template <typename T>
using TLargeBlockVector = std::vector<T, TLargeBlockAllocator<T>>;
// For arrays that all threads write whole soon after they are made.
template <typename T>
using TSmallPageVector = std::vector<T, TLargeBlockAllocator<T, largeblocks::TSmallPages>>;
// For records written in order by the thread that makes the vector.
template <typename T>
using TFilledBlockVector = std::vector<T, TLargeBlockAllocator<T, largeblocks::TFilledPages>>;

namespace largeblocks {

// Moves the resident pages of a vector's block, where TLargeBlockAllocator mapped it on its own,
// to a fresh mapping the caller owns (and unmaps) and returns it with its size; the vector is
// left empty, its old mapping without pages for its allocator to unmap. Nothing (nullptr) where
// the block came from the heap or the system cannot move the pages: they go with the vector.
template <typename T, typename Pages>
std::pair<void*, size_t> TakePages(std::vector<T, TLargeBlockAllocator<T, Pages>>& array) {
  std::pair<void*, size_t> taken{nullptr, 0};
  const size_t bytes = array.capacity() * sizeof(T);
  if (bytes >= LargeBlock) {
    const size_t size = MappedSize(bytes);
    if (void* to = MapOnLargePage(size)) {
      if (mremap(array.data(), size, size, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP,
                 to) == MAP_FAILED)
        munmap(to, size);
      else
        taken = {to, size};
    }
  }
  std::vector<T, TLargeBlockAllocator<T, Pages>>().swap(array);
  return taken;
}

}  // namespace largeblocks

// A fixed array of elements whose bytes start as zero, for per-face tables that the search
// writes only here and there: large ones come from fresh mappings, whose pages cost nothing
// until they are touched.
template <typename T>
class TZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "elements are plain bytes");

public:
  explicit TZeroedArray(size_t count)
      : Data(static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)))), Count(count) {
    if (Data == nullptr) throw std::bad_alloc();
  }
  ~TZeroedArray() { std::free(Data); }
  TZeroedArray(const TZeroedArray&) = delete;
  TZeroedArray& operator=(const TZeroedArray&) = delete;

  size_t size() const { return Count; }
  T& operator[](size_t i) { return Data[i]; }
  const T& operator[](size_t i) const { return Data[i]; }

private:
  T* Data;
  size_t Count;
};
