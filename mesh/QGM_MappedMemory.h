// Anonymous memory mapped straight from the system, for the large tables and records of a
// mesh load: given back to the system as soon as it is unmapped, and starting on a huge page
// so that transparent huge pages can back it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace mappedmemory {

constexpr size_t HugePage = size_t{2} << 20;
constexpr size_t PageBytes = 4096;

inline size_t WholePages(size_t bytes) { return (bytes + PageBytes - 1) / PageBytes * PageBytes; }

// WholePages(bytes) of zero-filled memory, the start on a huge page; unmapped with munmap.
// Raises std::bad_alloc.
inline char* MapOnHugePage(size_t bytes) {
  const size_t pages = WholePages(bytes);
  const size_t span = pages + HugePage;
  void* mapping = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<char*>(mapping);
  const auto address = reinterpret_cast<uintptr_t>(base);
  char* start = base + ((address + HugePage - 1) / HugePage * HugePage - address);
  if (start > base) munmap(base, static_cast<size_t>(start - base));
  if (base + span > start + pages)
    munmap(start + pages, static_cast<size_t>(base + span - start - pages));
  return start;
}

}  // namespace mappedmemory
