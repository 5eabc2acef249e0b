// A work copy's edges listed at their lower points: per point its last edge, per edge its higher
// point and the edge listed before it at the same lower point. A copy holds one package of
// consecutive planes, whose points lie close together in the id order where the scene's planes
// follow its triangles: the lists are read where they were just written, where a table hashed by
// pairs reads a scattered slot for every edge.
//
// The lender's vertex points, up to half a million for two spheres, are keyed in a small table
// hashed by point: a package touches a few thousand of them, and a table of one entry per vertex
// point on each worker would be written all over as the worker's packages move through the scene,
// at a page's worth of memory for every few entries. A worker keeps one set of lists from package
// to package.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

// The lists' arrays grow to a few hundred kilobytes on each worker and live as long as the
// worker: from the heap, the worker's release would leave them there, freed, until the heap is
// trimmed, while the last packages still run. Arrays of MappedBytes or more are mapped on their
// own and go back to the system when freed; smaller ones, the first steps of their growth, come
// from the heap.
template <class T>
struct TTB_WorkListAllocator {
  using value_type = T;
  static constexpr size_t MappedBytes = size_t{1} << 16;
  TTB_WorkListAllocator() = default;
  template <class U>
  TTB_WorkListAllocator(const TTB_WorkListAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < MappedBytes) return std::allocator<T>().allocate(n);
    void* mapped =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(mapped);
  }
  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes < MappedBytes)
      std::allocator<T>().deallocate(p, n);
    else
      munmap(p, bytes);
  }
  template <class U>
  bool operator==(const TTB_WorkListAllocator<U>&) const noexcept {
    return true;
  }
};

class TTB_WorkEdgeLists {
public:
  TTB_WorkEdgeLists() = default;
  TTB_WorkEdgeLists(const TTB_WorkEdgeLists&) = delete;
  TTB_WorkEdgeLists& operator=(const TTB_WorkEdgeLists&) = delete;
  TTB_WorkEdgeLists(TTB_WorkEdgeLists&& other) noexcept { *this = std::move(other); }
  TTB_WorkEdgeLists& operator=(TTB_WorkEdgeLists&& other) noexcept {
    if (this != &other) {
      Slots = std::move(other.Slots);
      Used = std::exchange(other.Used, 0);
      Shift = std::exchange(other.Shift, 32);
      LentCount = std::exchange(other.LentCount, 0);
      Own = std::move(other.Own);
      Links = std::move(other.Links);
      Pairs = std::move(other.Pairs);
      PairsUsed = std::exchange(other.PairsUsed, 0);
      other.Slots.clear();
      other.Own.clear();
      other.Links.clear();
      other.Pairs.clear();
    }
    return *this;
  }
  ~TTB_WorkEdgeLists() = default;

  // The edge id of the pair (lower < higher) when listed, else -1 after listing it as `next`,
  // which must be the number of edges listed so far. Points below `lentCount` are the lender's;
  // lists made for another count start empty. Inlined where called: its common case, a lent
  // point met before whose short list is walked, is a few dozen instructions, about as many as
  // a call's frame; the rest is out of line.
  [[gnu::always_inline]] int32_t FindOrAdd(int32_t lower, int32_t higher, int32_t next,
                                           int32_t lentCount) {
    if (lentCount != LentCount) [[unlikely]]
      Reset(lentCount);
    int32_t* const last = lower < LentCount ? &LentEntry(lower) : &OwnEntry(lower);
    // Entries hold an edge id plus one, 0 for none, or Paired.
    const int32_t before = *last - 1;
    if (before == Paired - 1) [[unlikely]]
      return FindOrAddPair(lower, higher, next);
    size_t steps = 0;
    for (int32_t id = before; id >= 0; id = Links[static_cast<size_t>(id)].Before, ++steps)
      if (Links[static_cast<size_t>(id)].Higher == higher) return id;
    if (steps >= LongList) [[unlikely]]
      return AddAfterWalk(last, lower, higher, next, steps);
    // The link's two halves stored one by one: a record built on the stack and copied in as a
    // whole is read back as one word from two narrower stores, which the processor cannot
    // forward.
    TLink& link = Links.emplace_back();
    link.Higher = higher;
    link.Before = before;
    *last = next + 1;
    return -1;
  }

  // Room for so many edges (and a quarter as many points of the copy's own) before the first
  // package: the lists' arrays are mapped now instead of growing, mapping and unmapping, while the
  // other workers fault in their pages. Room never filled costs address space only.
  void Reserve(size_t edges) {
    Links.reserve(edges);
    Own.reserve(edges / 4);
  }
  // No edges listed, keeping the room grown to.
  void Clear() noexcept {
    if (Used > 0) std::fill(Slots.begin(), Slots.end(), TSlot{});
    Used = 0;
    Own.clear();
    Links.clear();
    if (PairsUsed > 0) std::fill(Pairs.begin(), Pairs.end(), TPair{});
    PairsUsed = 0;
  }

private:
  struct TLink {
    int32_t Higher;
    int32_t Before;
  };

  // The entry of a point of the copy's own, made empty when new.
  int32_t& OwnEntry(int32_t point) {
    const size_t at = static_cast<size_t>(point - LentCount);
    if (at >= Own.size()) [[unlikely]]
      GrowOwn(at);
    return Own[at];
  }
  [[gnu::noinline]] void GrowOwn(size_t at) { Own.resize(at + 1, 0); }

  // Lists the pair after a walk of `steps` edges that did not find it: the list's entry `last`
  // at the lower point.
  [[gnu::noinline]] int32_t AddAfterWalk(int32_t* last, int32_t lower, int32_t higher,
                                         int32_t next, size_t steps) {
    const int32_t before = *last - 1;
    TLink& link = Links.emplace_back();
    link.Higher = higher;
    link.Before = before;
    if (steps < LongList) {
      *last = next + 1;
      return -1;
    }
    // A point met by many edges, as the pole of a sphere by a whole ring of them: walking its
    // list for each of them would take the square of their count. Its edges go into the table
    // of pairs, where each is found in a probe or two.
    for (int32_t id = before; id >= 0; id = Links[static_cast<size_t>(id)].Before)
      AddPair(lower, Links[static_cast<size_t>(id)].Higher, id);
    AddPair(lower, higher, next);
    *last = Paired;
    return -1;
  }

  struct TSlot {
    int32_t Point = -1;
    int32_t Last = 0;
  };

  [[gnu::noinline]] void Reset(int32_t lentCount) {
    Slots.assign(1, TSlot{});
    Used = 0;
    Shift = 32;
    Own.clear();
    Links.clear();
    Pairs.clear();
    PairsUsed = 0;
    LentCount = lentCount;
  }

  // The lists are walked up to so many edges: a longer one moves to the table of pairs.
  static constexpr size_t LongList = 24;
  // The entry of a point whose edges are in the table of pairs.
  static constexpr int32_t Paired = -1;

  struct TPair {
    int32_t Lower = -1;
    int32_t Higher = -1;
    int32_t Id = -1;
  };

  size_t PairHome(int32_t lower, int32_t higher) const {
    const uint64_t key = (uint64_t{static_cast<uint32_t>(lower)} << 32) | static_cast<uint32_t>(higher);
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (Pairs.size() - 1);
  }

  [[gnu::noinline]] int32_t FindOrAddPair(int32_t lower, int32_t higher, int32_t next) {
    const size_t mask = Pairs.size() - 1;
    for (size_t slot = PairHome(lower, higher);; slot = (slot + 1) & mask) {
      const TPair& p = Pairs[slot];
      if (p.Lower == lower && p.Higher == higher) return p.Id;
      if (p.Lower < 0) break;
    }
    TLink& link = Links.emplace_back();
    link.Higher = higher;
    link.Before = -1;
    AddPair(lower, higher, next);
    return -1;
  }

  // Lists the pair, which is not listed yet, under the id.
  void AddPair(int32_t lower, int32_t higher, int32_t id) {
    if (4 * (PairsUsed + 1) > 3 * Pairs.size()) GrowPairs();
    const size_t mask = Pairs.size() - 1;
    size_t slot = PairHome(lower, higher);
    while (Pairs[slot].Lower >= 0) slot = (slot + 1) & mask;
    Pairs[slot] = {lower, higher, id};
    ++PairsUsed;
  }

  void GrowPairs() {
    TArray<TPair> old = std::move(Pairs);
    Pairs.assign(std::max<size_t>(MinPairs, old.size() * 2), TPair{});
    const size_t mask = Pairs.size() - 1;
    for (const TPair& p : old) {
      if (p.Lower < 0) continue;
      size_t slot = PairHome(p.Lower, p.Higher);
      while (Pairs[slot].Lower >= 0) slot = (slot + 1) & mask;
      Pairs[slot] = p;
    }
  }

  static constexpr size_t MinPairs = 1024;

  // The entry of a lent point, made empty when the point has none. The slots are never empty
  // while there are lent points (Reset makes one), so the probe needs no check before it.
  int32_t& LentEntry(int32_t point) {
    const size_t mask = Slots.size() - 1;
    for (size_t slot = Home(point);; slot = (slot + 1) & mask) {
      TSlot& s = Slots[slot];
      if (s.Point == point) return s.Last;
      if (s.Point < 0) return NewLentEntry(point, slot);
    }
  }

  // The entry of a lent point met first, in the free slot its probe ended at.
  int32_t& NewLentEntry(int32_t point, size_t slot) {
    // At most three quarters of the slots taken: a package's points are mostly runs of
    // neighbouring ids, which the multiplicative hash spreads evenly, so that a probe still ends
    // after a slot or two, and the table (cleared whole for each package) is half as large as at
    // half full.
    if (4 * (Used + 1) > 3 * Slots.size()) [[unlikely]] {
      Grow();
      const size_t mask = Slots.size() - 1;
      slot = Home(point);
      while (Slots[slot].Point >= 0) slot = (slot + 1) & mask;
    }
    TSlot& s = Slots[slot];
    s.Point = point;
    ++Used;
    return s.Last;
  }

  // The home slot of a point; 0 for the single slot of a table not grown yet.
  size_t Home(int32_t point) const {
    return static_cast<size_t>(uint64_t{static_cast<uint32_t>(point) * 0x9E3779B9u} >> Shift);
  }

  [[gnu::noinline]] void Grow() {
    TArray<TSlot> old = std::move(Slots);
    const size_t size = std::max<size_t>(MinSlots, old.size() * 2);
    Slots.assign(size, TSlot{});
    Shift = 32 - std::countr_zero(size);
    const size_t mask = size - 1;
    for (const TSlot& s : old) {
      if (s.Point < 0) continue;
      size_t slot = Home(s.Point);
      while (Slots[slot].Point >= 0) slot = (slot + 1) & mask;
      Slots[slot] = s;
    }
  }

  static constexpr size_t MinSlots = 4096;

  template <class T>
  using TArray = std::vector<T, TTB_WorkListAllocator<T>>;
  TArray<TSlot> Slots;
  size_t Used = 0;
  int32_t Shift = 32;
  int32_t LentCount = 0;
  TArray<int32_t> Own;
  TArray<TLink> Links;
  // The edges of the points with long lists by their ends, open addressing.
  TArray<TPair> Pairs;
  size_t PairsUsed = 0;
};
