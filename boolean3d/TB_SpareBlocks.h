// Large tables that hand their memory on instead of back to the system. The winding numbers'
// tables are resident when they go, and the export map's, made right after, would otherwise
// come on fresh pages, each costing a fault and a page of zeros: a table freed into a
// TTB_SpareBlocks parks its mapping there, and a table made with the same spares takes the
// smallest parked mapping that holds it.
#pragma once

#include "boolean3d/TB_UnsetVector.h"

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// Mappings of large tables, parked until a table takes one or the spares go. Used on one thread.
class TTB_SpareBlocks {
public:
  TTB_SpareBlocks() = default;
  TTB_SpareBlocks(const TTB_SpareBlocks&) = delete;
  TTB_SpareBlocks& operator=(const TTB_SpareBlocks&) = delete;
  ~TTB_SpareBlocks() { Release(); }

  // Parks a mapping of that many bytes (a whole number of large pages, as the large tables map
  // them); false where none is to be parked, and the caller unmaps it.
  bool Park(void* start, size_t bytes) noexcept {
    if (!Accepting) return false;
    try {
      Blocks.push_back({static_cast<std::byte*>(start), bytes});
    } catch (...) {
      return false;
    }
    return true;
  }
  // The smallest parked mapping that holds the bytes, cut to the mapping a large table of that
  // many bytes has (the rest, whole large pages, stays parked for the next table); nullptr
  // where none does.
  void* Take(size_t bytes) noexcept {
    const size_t wanted = largeblocks::MappedSize(bytes);
    size_t best = Blocks.size();
    for (size_t i = 0; i < Blocks.size(); ++i)
      if (Blocks[i].Bytes >= wanted && (best == Blocks.size() || Blocks[i].Bytes < Blocks[best].Bytes))
        best = i;
    if (best == Blocks.size()) return nullptr;
    const TBlock block = Blocks[best];
    if (block.Bytes > wanted)
      Blocks[best] = {block.Start + wanted, block.Bytes - wanted};
    else
      Blocks.erase(Blocks.begin() + static_cast<std::ptrdiff_t>(best));
    // The pages past the table's last one hold nothing of it.
    const size_t used = largeblocks::WholePages(bytes);
    if (used < wanted) madvise(block.Start + used, wanted - used, MADV_DONTNEED);
    return block.Start;
  }
  // Moves every parked mapping to the other spares (which then take them even where they do
  // not accept freed tables).
  void GiveTo(TTB_SpareBlocks& other) {
    other.Blocks.insert(other.Blocks.end(), Blocks.begin(), Blocks.end());
    Blocks.clear();
  }
  // Whether tables freed into these spares park their mappings here (true at first).
  void SetAccepting(bool accepting) { Accepting = accepting; }
  // Unmaps every parked mapping.
  void Release() noexcept {
    for (const TBlock& block : Blocks) munmap(block.Start, block.Bytes);
    Blocks.clear();
  }
  bool IsEmpty() const { return Blocks.empty(); }

private:
  struct TBlock {
    std::byte* Start;
    size_t Bytes;
  };
  std::vector<TBlock> Blocks;
  bool Accepting = true;
};

// TLargeBlockAllocator with large pages but for the last part-filled one, whose large blocks
// come from and go to the spares it is given, where there are any.
template <class T>
struct TTB_SpareAllocator {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  TTB_SpareAllocator() = default;
  explicit TTB_SpareAllocator(TTB_SpareBlocks* spares) : Spares(spares) {}
  template <class U>
  TTB_SpareAllocator(const TTB_SpareAllocator<U>& other) : Spares(other.Spares) {}
  // A copy of a table takes fresh memory and frees it to the system.
  TTB_SpareAllocator select_on_container_copy_construction() const { return {}; }

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes >= largeblocks::LargeBlock && Spares != nullptr)
      if (void* p = Spares->Take(bytes)) return static_cast<T*>(p);
    return TLargeBlockAllocator<T, TTB_WholeLargePages>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes >= largeblocks::LargeBlock && Spares != nullptr &&
        Spares->Park(p, largeblocks::MappedSize(bytes)))
      return;
    TLargeBlockAllocator<T, TTB_WholeLargePages>().deallocate(p, n);
  }
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const TTB_SpareAllocator<U>& other) const {
    return Spares == other.Spares;
  }

  TTB_SpareBlocks* Spares = nullptr;
};

// A large table (TTB_LargeTable) whose mapping can come from and go to spares.
template <class T>
using TTB_SpareTable = std::vector<T, TTB_SpareAllocator<T>>;
