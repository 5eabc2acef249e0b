// A work copy's edges listed at their lower points: per point its last edge, per edge its higher
// point and the edge listed before it at the same lower point. A copy holds one package of
// consecutive planes, whose points lie close together in the id order where the scene's planes
// follow its triangles: the lists are read where they were just written, where a table hashed by
// pairs reads a scattered slot for every edge.
//
// The lender's vertex points are listed in a mapping of one entry per vertex point, left to the
// system until written: a copy writes the entries of its own package's points only and the next
// package's copy finds them cleared. A worker keeps one set of lists from package to package.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

class TTB_WorkEdgeLists {
public:
  TTB_WorkEdgeLists() = default;
  TTB_WorkEdgeLists(const TTB_WorkEdgeLists&) = delete;
  TTB_WorkEdgeLists& operator=(const TTB_WorkEdgeLists&) = delete;
  TTB_WorkEdgeLists(TTB_WorkEdgeLists&& other) noexcept { *this = std::move(other); }
  TTB_WorkEdgeLists& operator=(TTB_WorkEdgeLists&& other) noexcept {
    if (this != &other) {
      Unmap();
      Lent = std::exchange(other.Lent, nullptr);
      LentCount = std::exchange(other.LentCount, 0);
      Own = std::move(other.Own);
      Links = std::move(other.Links);
      Touched = std::move(other.Touched);
      other.Own.clear();
      other.Links.clear();
      other.Touched.clear();
    }
    return *this;
  }
  ~TTB_WorkEdgeLists() { Unmap(); }

  // The edge id of the pair (lower < higher) when listed, else -1 after listing it as `next`,
  // which must be the number of edges listed so far. Points below `lentCount` are the lender's;
  // lists made for another count start empty.
  int32_t FindOrAdd(int32_t lower, int32_t higher, int32_t next, int32_t lentCount) {
    if (lentCount != LentCount) Reset(lentCount);
    int32_t* last;
    if (lower < LentCount) {
      last = &Lent[lower];
      if (*last == 0) Touched.push_back(lower);
    } else {
      const size_t at = static_cast<size_t>(lower - LentCount);
      if (at >= Own.size()) Own.resize(at + 1, 0);
      last = &Own[at];
    }
    // Entries hold an edge id plus one, 0 for none.
    for (int32_t id = *last - 1; id >= 0; id = Links[static_cast<size_t>(id)].Before)
      if (Links[static_cast<size_t>(id)].Higher == higher) return id;
    Links.push_back({higher, *last - 1});
    *last = next + 1;
    return -1;
  }

  // No edges listed, keeping the room grown to.
  void Clear() noexcept {
    for (const int32_t point : Touched) Lent[point] = 0;
    Touched.clear();
    Own.clear();
    Links.clear();
  }

private:
  struct TLink {
    int32_t Higher;
    int32_t Before;
  };

  void Reset(int32_t lentCount) {
    Unmap();
    Own.clear();
    Links.clear();
    Touched.clear();
    if (lentCount > 0) {
      void* mapped = mmap(nullptr, Bytes(lentCount), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) throw std::bad_alloc();
      Lent = static_cast<int32_t*>(mapped);
    }
    LentCount = lentCount;
  }
  void Unmap() noexcept {
    if (Lent != nullptr) munmap(Lent, Bytes(LentCount));
    Lent = nullptr;
    LentCount = 0;
  }
  static size_t Bytes(int32_t count) { return static_cast<size_t>(count) * sizeof(int32_t); }

  // Zero-filled by the system: no entry is written before its point's first edge.
  int32_t* Lent = nullptr;
  int32_t LentCount = 0;
  std::vector<int32_t> Own;
  std::vector<TLink> Links;
  // The lender's points with an entry written, for Clear.
  std::vector<int32_t> Touched;
};
