// What the orientation's unification by parts works with, shared by the mesh and by the boolean
// workbench's compact operands, which must decide every shell exactly as the mesh does: the
// union-find of the faces' orientations and each shell's area sums with their decision.
#pragma once

#include "foundation/LargeBlocks.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// A union-find over 0 .. count - 1 whose joins run on several threads at once; a set's root is
// always its smallest member, whatever order the joins come in, so the roots are the same for
// any number of threads. Over the faces, it gives the shells; over the two orientations of every
// face (2f as it stands, 2f + 1 turned), the unification's orientation classes.
class TSmallestRootSets {
public:
  explicit TSmallestRootSets(int32_t count);

  int32_t Find(int32_t x) {
    for (;;) {
      const int32_t p = At(x).load(std::memory_order_relaxed);
      if (p == x) return x;
      const int32_t g = At(p).load(std::memory_order_relaxed);
      // Halving only ever points a member at a smaller one of its own set.
      if (g != p) At(x).store(g, std::memory_order_relaxed);
      x = g;
    }
  }

  void Join(int32_t a, int32_t b) {
    for (;;) {
      a = Find(a);
      b = Find(b);
      if (a == b) return;
      if (a < b) std::swap(a, b);
      int32_t expected = a;
      if (At(a).compare_exchange_weak(expected, b, std::memory_order_relaxed)) return;
    }
  }

  // Over the orientations: faces f and g across an edge, which keep their orientations together
  // when they agree and otherwise each with the other turned.
  void JoinFaces(int32_t f, int32_t g, bool agree) {
    const int32_t turn = agree ? 0 : 1;
    Join(2 * f, 2 * g + turn);
    Join(2 * f + 1, 2 * g + 1 - turn);
  }

  // Over the orientations: the first face of face f's shell, and whether f has that face's
  // orientation (1), the opposite one (0), or lies in a shell that cannot be oriented (-1).
  void GetFaceClass(int32_t f, int32_t& first, int8_t& sameAsFirst) {
    const int32_t kept = Find(2 * f);
    const int32_t turned = Find(2 * f + 1);
    const int32_t start = kept < turned ? kept : turned;
    first = start / 2;
    sameAsFirst = static_cast<int8_t>(kept == turned ? -1 : (kept == start ? 1 : 0));
  }

private:
  std::atomic_ref<int32_t> At(int32_t x) { return std::atomic_ref<int32_t>(Parent[static_cast<size_t>(x)]); }

  // Left unset when made: the threads that number the members are the first to touch it. A
  // large one is mapped on its own in large pages; a block of the heap that size would be
  // faulted in a small page at a time.
  TLargeBlockVector<int32_t> Parent;
};

// One shell's face areas by class (0: the first face's orientation, 1: the opposite one), summed
// in doubles, and which class the unification flips.
struct TShellAreaSums {
  double Sum[2] = {0, 0};
  double Magnitude[2] = {0, 0};
  int32_t Count[2] = {0, 0};
  bool Orientable = true;
  // 1 or 2 once decided; 0 while undecided.
  int32_t FlipClass = 0;

  // A face of the class GetFaceClass gives; one outside both classes makes the shell one that
  // cannot be oriented.
  void Add(int8_t sameAsFirst, float area) {
    if (sameAsFirst < 0) {
      Orientable = false;
      return;
    }
    const int32_t c = sameAsFirst == 1 ? 0 : 1;
    Sum[c] += area;
    Magnitude[c] += std::fabs(area);
    ++Count[c];
  }

  // The flood sums each class's areas in singles in its own order: the class of the smaller sum
  // is flipped, class 2 on equal sums. Sets FlipClass only where the single sums of any order
  // must compare as these do; false where the shell is left undecided (it cannot be oriented, or
  // its sums are too close).
  bool Decide();
};
