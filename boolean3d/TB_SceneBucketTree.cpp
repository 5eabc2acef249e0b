// Splitting the scene's box until the candidate pairs stop falling, and enumerating them.
#include "boolean3d/TB_SceneBucketTree.h"

#include "boolean3d/TB_Parallel.h"
#include "foundation/ProgressHandler.h"

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <mutex>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace {

int32_t& Coordinate(TVector3i& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// IntTriangleBox3D, inline: the top makes every triangle's box with it.
TIntBox3D TriangleBox(const TTB_Scene& scene, int32_t triangle) {
  const TTB_SceneTriangle& t = scene.GetTriangle(triangle);
  const TVector3i& a = scene.GetVertex(t.Corners[0]);
  const TVector3i& b = scene.GetVertex(t.Corners[1]);
  const TVector3i& c = scene.GetVertex(t.Corners[2]);
  return {{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})},
          {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})}};
}

// How a bucket is split: the axis (-1 for none, a leaf) and the bounds of its halves.
struct TSplitChoice {
  int Axis = -1;
  int32_t LowerMaximum = 0, UpperMinimum = 0;
};

// The bounds of a box's halves on each axis: both contain the middle coordinate.
struct TMiddles {
  int32_t LowerMaximum[3], UpperMinimum[3];
};

// Axis by axis without a loop over the axes: it runs three times for every bucket split.
[[gnu::always_inline]] inline void Middle(int32_t minimum, int32_t maximum, int32_t& lowerMaximum,
                                          int32_t& upperMinimum) {
  // A bucket's box is never empty: its extent is not negative, halved by a shift.
  const auto e = static_cast<uint64_t>(int64_t{maximum} - minimum);
  lowerMaximum = static_cast<int32_t>(maximum - static_cast<int64_t>(e >> 1));
  upperMinimum = static_cast<int32_t>(minimum + static_cast<int64_t>((e + 1) >> 1));
}

TMiddles Middles(const TIntBox3D& box) {
  TMiddles m;
  Middle(box.Minimum.x, box.Maximum.x, m.LowerMaximum[0], m.UpperMinimum[0]);
  Middle(box.Minimum.y, box.Maximum.y, m.LowerMaximum[1], m.UpperMinimum[1]);
  Middle(box.Minimum.z, box.Maximum.z, m.LowerMaximum[2], m.UpperMinimum[2]);
  return m;
}

// How many triangles of a list would go to each half, on each axis.
struct THalfCounts {
  int64_t Lower[3] = {0, 0, 0}, Upper[3] = {0, 0, 0};
};

// Every triangle of a list overlaps its bucket, so it overlaps a half exactly when it reaches
// across that half's inner bound: counted for all three axes at once. The counter keeps the
// boxes that fall short of each bound, four lanes wide: the three minima against the lower
// halves' maxima in one lane set, the three maxima against the upper halves' minima in another
// (each box read as its first and its last four bounds).
class TBoxCounter {
public:
  explicit TBoxCounter(const TMiddles& m) {
#if !defined(__SSE2__)
    M = m;
#else
    LowerBounds = _mm_setr_epi32(m.LowerMaximum[0], m.LowerMaximum[1], m.LowerMaximum[2], INT32_MAX);
    UpperBounds = _mm_setr_epi32(INT32_MIN, m.UpperMinimum[0], m.UpperMinimum[1], m.UpperMinimum[2]);
#endif
  }
  [[gnu::always_inline]] void Add(const TIntBox3D& b) {
    ++Boxes;
#if defined(__SSE2__)
    static_assert(sizeof(TIntBox3D) == 24);
    const auto* bounds = reinterpret_cast<const char*>(&b);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bounds));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bounds + 8));
    ShortOfLower = _mm_sub_epi32(ShortOfLower, _mm_cmpgt_epi32(first, LowerBounds));
    ShortOfUpper = _mm_sub_epi32(ShortOfUpper, _mm_cmpgt_epi32(UpperBounds, last));
#else
    ShortOf[0] += b.Minimum.x > M.LowerMaximum[0];
    ShortOf[1] += b.Minimum.y > M.LowerMaximum[1];
    ShortOf[2] += b.Minimum.z > M.LowerMaximum[2];
    ShortOf[3] += b.Maximum.x < M.UpperMinimum[0];
    ShortOf[4] += b.Maximum.y < M.UpperMinimum[1];
    ShortOf[5] += b.Maximum.z < M.UpperMinimum[2];
#endif
  }
  // Adds the counts of the boxes added so far to c.
  void AddTo(THalfCounts& c) const {
    int32_t shortOf[6];
#if defined(__SSE2__)
    alignas(16) int32_t lower[4], upper[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lower), ShortOfLower);
    _mm_store_si128(reinterpret_cast<__m128i*>(upper), ShortOfUpper);
    for (int axis = 0; axis < 3; ++axis) {
      shortOf[axis] = lower[axis];
      shortOf[3 + axis] = upper[axis + 1];
    }
#else
    std::copy(std::begin(ShortOf), std::end(ShortOf), shortOf);
#endif
    for (int axis = 0; axis < 3; ++axis) {
      c.Lower[axis] += Boxes - shortOf[axis];
      c.Upper[axis] += Boxes - shortOf[3 + axis];
    }
  }

private:
  // Lists are shorter than 2^31: each lane counts in 32 bits.
  int64_t Boxes = 0;
#if defined(__SSE2__)
  __m128i LowerBounds, UpperBounds;
  __m128i ShortOfLower = _mm_setzero_si128(), ShortOfUpper = _mm_setzero_si128();
#else
  TMiddles M;
  int32_t ShortOf[6] = {0, 0, 0, 0, 0, 0};
#endif
};

// boxOf(t) gives the box of the list's entry t.
template <class BoxOf>
THalfCounts CountHalvesBy(const TMiddles& m, const int32_t* list, size_t n, BoxOf&& boxOf) {
  TBoxCounter counter(m);
  for (size_t i = 0; i < n; ++i) counter.Add(boxOf(list[i]));
  THalfCounts c;
  counter.AddTo(c);
  return c;
}

THalfCounts CountHalves(const TMiddles& m, const int32_t* list, size_t n, const TIntBox3D* boxes) {
  return CountHalvesBy(m, list, n, [boxes](int32_t t) -> const TIntBox3D& { return boxes[t]; });
}

// Counts the boxes of a scatter on Axis for both halves' own splits at once. Off the split axis
// both halves have their bucket's middles: one comparison a bound serves both, kept for each
// half by its own mask. On the split axis each half has middles of its own, but a box that does
// not go to a half lies beyond that half's middles on its side, so those bounds are compared for
// every box, without a mask, and the boxes of the other half alone taken off at the end: a box
// left out of the lower half has its minimum above the lower half's maximum, so above both of
// its middles; one left out of the upper half has its maximum below both of the upper half's.
template <int Axis>
class THalvesCounter {
public:
  THalvesCounter(const TMiddles& lower, const TMiddles& upper) {
#if defined(__SSE2__)
    // Maxima are compared as their complements (~x = -1 - x reverses the order and never
    // overflows), so that every lane asks the same question: is the bound exceeded.
    SplitBounds = _mm_setr_epi32(lower.LowerMaximum[Axis], upper.LowerMaximum[Axis],
                                 ~lower.UpperMinimum[Axis], ~upper.UpperMinimum[Axis]);
    OtherBounds = _mm_setr_epi32(lower.LowerMaximum[B], lower.LowerMaximum[C],
                                 ~lower.UpperMinimum[B], ~lower.UpperMinimum[C]);
#else
    Lower = lower;
    Upper = upper;
#endif
  }
  [[gnu::always_inline]] void Add(const TIntBox3D& b, bool toLower, bool toUpper) {
#if defined(__SSE2__)
    static_assert(sizeof(TIntBox3D) == 24);
    // The box as its first four bounds (minima, maximum x) and its last four (minimum z,
    // maxima), the last complemented; each comparison takes minima from the first, maxima from
    // the last.
    const auto* bounds = reinterpret_cast<const char*>(&b);
    const __m128 first = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bounds)));
    const __m128 last = _mm_castsi128_ps(_mm_xor_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bounds + 8)), _mm_set1_epi32(-1)));
    const __m128i split =
        _mm_castps_si128(_mm_shuffle_ps(first, last, _MM_SHUFFLE(Axis + 1, Axis + 1, Axis, Axis)));
    const __m128i other = _mm_castps_si128(_mm_shuffle_ps(first, last, _MM_SHUFFLE(C + 1, B + 1, C, B)));
    BeyondSplit = _mm_sub_epi32(BeyondSplit, _mm_cmpgt_epi32(split, SplitBounds));
    const __m128i beyond = _mm_cmpgt_epi32(other, OtherBounds);
    BeyondLower = _mm_sub_epi32(BeyondLower, _mm_and_si128(beyond, Mask(toLower)));
    BeyondUpper = _mm_sub_epi32(BeyondUpper, _mm_and_si128(beyond, Mask(toUpper)));
#else
    const int32_t minimum[3] = {b.Minimum.x, b.Minimum.y, b.Minimum.z};
    const int32_t maximum[3] = {b.Maximum.x, b.Maximum.y, b.Maximum.z};
    for (int axis = 0; axis < 3; ++axis) {
      ShortOfLower[axis] += toLower && minimum[axis] > Lower.LowerMaximum[axis];
      ShortOfLower[3 + axis] += toLower && maximum[axis] < Lower.UpperMinimum[axis];
      ShortOfUpper[axis] += toUpper && minimum[axis] > Upper.LowerMaximum[axis];
      ShortOfUpper[3 + axis] += toUpper && maximum[axis] < Upper.UpperMinimum[axis];
    }
#endif
  }
  // Adds the counts of the `n` boxes added, `lowerCount` of them to the lower half and
  // `upperCount` to the upper one, to each half's counts.
  void AddTo(THalfCounts& lower, THalfCounts& upper, int64_t n, int64_t lowerCount,
             int64_t upperCount) const {
    int64_t shortOfLower[6], shortOfUpper[6];
#if defined(__SSE2__)
    alignas(16) int32_t split[4], lowerLanes[4], upperLanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(split), BeyondSplit);
    _mm_store_si128(reinterpret_cast<__m128i*>(lowerLanes), BeyondLower);
    _mm_store_si128(reinterpret_cast<__m128i*>(upperLanes), BeyondUpper);
    shortOfLower[Axis] = split[0] - (n - lowerCount);
    shortOfUpper[Axis] = split[1];
    shortOfLower[3 + Axis] = split[2];
    shortOfUpper[3 + Axis] = split[3] - (n - upperCount);
    for (int k = 0; k < 2; ++k) {
      const int axis = k == 0 ? B : C;
      shortOfLower[axis] = lowerLanes[k];
      shortOfLower[3 + axis] = lowerLanes[2 + k];
      shortOfUpper[axis] = upperLanes[k];
      shortOfUpper[3 + axis] = upperLanes[2 + k];
    }
#else
    (void)n;
    std::copy(std::begin(ShortOfLower), std::end(ShortOfLower), shortOfLower);
    std::copy(std::begin(ShortOfUpper), std::end(ShortOfUpper), shortOfUpper);
#endif
    for (int axis = 0; axis < 3; ++axis) {
      lower.Lower[axis] += lowerCount - shortOfLower[axis];
      lower.Upper[axis] += lowerCount - shortOfLower[3 + axis];
      upper.Lower[axis] += upperCount - shortOfUpper[axis];
      upper.Upper[axis] += upperCount - shortOfUpper[3 + axis];
    }
  }

private:
  // The other two axes, in order.
  static constexpr int B = Axis == 0 ? 1 : 0, C = Axis == 2 ? 1 : 2;
#if defined(__SSE2__)
  // All lanes set where `set`: one load, where a broadcast would take three steps.
  [[gnu::always_inline]] static __m128i Mask(bool set) {
    alignas(16) static constexpr int32_t masks[2][4] = {{0, 0, 0, 0}, {-1, -1, -1, -1}};
    return _mm_load_si128(reinterpret_cast<const __m128i*>(masks[set]));
  }
  // Lists are shorter than 2^31: each lane counts in 32 bits. On the split axis: minima above the
  // lower, then the upper half's lower maximum; maxima below the lower, then the upper half's
  // upper minimum. Off it, for each half: minima above the lower maximum on B and C, then maxima
  // below the upper minimum on B and C.
  __m128i SplitBounds, OtherBounds;
  __m128i BeyondSplit = _mm_setzero_si128(), BeyondLower = _mm_setzero_si128(),
          BeyondUpper = _mm_setzero_si128();
#else
  TMiddles Lower, Upper;
  int64_t ShortOfLower[6] = {0, 0, 0, 0, 0, 0}, ShortOfUpper[6] = {0, 0, 0, 0, 0, 0};
#endif
};

// Writes the entries of in[0, n) whose boxes reach to the lower half at `lower` on, and those
// that reach to the upper half at `upper` on, each in list order, and adds each half's counts
// for its own split (with the halves' middles given) to lowerCounts and upperCounts. Each half's
// list has a slot to spare after it; with Bounded it need not: the halves' lists end at lowerEnd
// and upperEnd, where another thread's entries may follow, and what would go to the slot after a
// full list goes to a slot of the scatter's own. With Identity the entries are first, first + 1,
// ... instead of in's: the root's list, which is not made.
template <int Axis, bool Bounded = false, bool Identity = false>
void Scatter(const int32_t* in, size_t n, const TIntBox3D* boxes, int32_t lowerMaximum,
             int32_t upperMinimum, int32_t* lower, int32_t* upper, const TMiddles& lowerMiddles,
             const TMiddles& upperMiddles, THalfCounts& lowerCounts, THalfCounts& upperCounts,
             int32_t* lowerEnd = nullptr, int32_t* upperEnd = nullptr, int32_t first = 0) {
  // The counter counts in registers, and each box is counted before the list is written: the
  // list's entries and the boxes' bounds are both 32-bit numbers, and a write to the one would
  // otherwise make every bound be read again, the counters stored and loaded at every entry.
  THalvesCounter<Axis> counter(lowerMiddles, upperMiddles);
  int32_t* const lowerStart = lower;
  int32_t* const upperStart = upper;
  int32_t spare[2];
  const auto scatterOne = [&](int32_t t) __attribute__((always_inline)) {
    const TIntBox3D& b = boxes[t];
    const bool toLower = (Axis == 0 ? b.Minimum.x : Axis == 1 ? b.Minimum.y : b.Minimum.z) <= lowerMaximum;
    const bool toUpper = (Axis == 0 ? b.Maximum.x : Axis == 1 ? b.Maximum.y : b.Maximum.z) >= upperMinimum;
    counter.Add(b, toLower, toUpper);
    if constexpr (Bounded) {
      *(lower != lowerEnd ? lower : spare) = t;
      *(upper != upperEnd ? upper : spare + 1) = t;
    } else {
      *lower = t;
      *upper = t;
    }
    lower += toLower;
    upper += toUpper;
  };
  // The boxes of a long list lie far apart in the box array, beyond the second-level cache: each
  // is asked for this many entries ahead. (Where a half's list is written over the list, the
  // entry ahead may already be another one; that only asks for another box.) A top level's
  // range reads the whole scene's boxes, and those of a range of a few thousand entries lie far
  // apart too.
  constexpr size_t ahead = 64, longList = 65536;
  const size_t prefetched = n >= (Bounded ? 2 * ahead : longList) ? n - ahead : 0;
  size_t i = 0;
  if constexpr (Identity) {
    for (; i < prefetched; ++i) {
      __builtin_prefetch(boxes + first + i + ahead);
      scatterOne(first + static_cast<int32_t>(i));
    }
    for (; i < n; ++i) scatterOne(first + static_cast<int32_t>(i));
  } else {
    for (; i < prefetched; ++i) {
      __builtin_prefetch(boxes + in[i + ahead]);
      scatterOne(in[i]);
    }
    for (; i < n; ++i) scatterOne(in[i]);
  }
  counter.AddTo(lowerCounts, upperCounts, static_cast<int64_t>(n), lower - lowerStart,
                upper - upperStart);
}

// Scatter on the given axis into halves' lists of the lengths counted, in an array that other
// threads write beside them: no slot to spare after either. Without `in`, the entries are
// first, first + 1, ...
void ScatterBounded(int axis, const int32_t* in, int32_t first, size_t n, const TIntBox3D* boxes,
                    int32_t lowerMaximum, int32_t upperMinimum, int32_t* lower, size_t lowerCount,
                    int32_t* upper, size_t upperCount, const TMiddles& lowerMiddles,
                    const TMiddles& upperMiddles, THalfCounts& lowerCounts,
                    THalfCounts& upperCounts) {
  int32_t* const lowerEnd = lower + lowerCount;
  int32_t* const upperEnd = upper + upperCount;
  switch (axis) {
  case 0:
    if (in == nullptr)
      Scatter<0, true, true>(in, n, boxes, lowerMaximum, upperMinimum, lower, upper, lowerMiddles,
                             upperMiddles, lowerCounts, upperCounts, lowerEnd, upperEnd, first);
    else
      Scatter<0, true>(in, n, boxes, lowerMaximum, upperMinimum, lower, upper, lowerMiddles,
                       upperMiddles, lowerCounts, upperCounts, lowerEnd, upperEnd);
    break;
  case 1:
    if (in == nullptr)
      Scatter<1, true, true>(in, n, boxes, lowerMaximum, upperMinimum, lower, upper, lowerMiddles,
                             upperMiddles, lowerCounts, upperCounts, lowerEnd, upperEnd, first);
    else
      Scatter<1, true>(in, n, boxes, lowerMaximum, upperMinimum, lower, upper, lowerMiddles,
                       upperMiddles, lowerCounts, upperCounts, lowerEnd, upperEnd);
    break;
  default:
    if (in == nullptr)
      Scatter<2, true, true>(in, n, boxes, lowerMaximum, upperMinimum, lower, upper, lowerMiddles,
                             upperMiddles, lowerCounts, upperCounts, lowerEnd, upperEnd, first);
    else
      Scatter<2, true>(in, n, boxes, lowerMaximum, upperMinimum, lower, upper, lowerMiddles,
                       upperMiddles, lowerCounts, upperCounts, lowerEnd, upperEnd);
    break;
  }
}

// Scatter on the given axis.
void ScatterFrom(int axis, const int32_t* in, size_t n, const TIntBox3D* boxes,
                 int32_t lowerMaximum, int32_t upperMinimum, int32_t* lower, int32_t* upper,
                 const TMiddles& lowerMiddles, const TMiddles& upperMiddles,
                 THalfCounts& lowerCounts, THalfCounts& upperCounts) {
  switch (axis) {
  case 0:
    Scatter<0>(in, n, boxes, lowerMaximum, upperMinimum, lower, upper, lowerMiddles, upperMiddles,
               lowerCounts, upperCounts);
    break;
  case 1:
    Scatter<1>(in, n, boxes, lowerMaximum, upperMinimum, lower, upper, lowerMiddles, upperMiddles,
               lowerCounts, upperCounts);
    break;
  default:
    Scatter<2>(in, n, boxes, lowerMaximum, upperMinimum, lower, upper, lowerMiddles, upperMiddles,
               lowerCounts, upperCounts);
    break;
  }
}

// The first axis whose split lowers the number of pairs of `total` triangles.
TSplitChoice ChooseAxis(const TIntBox3D& box, const TMiddles& m, const THalfCounts& c, size_t n) {
  // The largest extent first; equal extents keep x before y before z (three insertions, as
  // a stable sort of the three would order them).
  const int64_t extents[3] = {int64_t{box.Maximum.x} - box.Minimum.x,
                              int64_t{box.Maximum.y} - box.Minimum.y,
                              int64_t{box.Maximum.z} - box.Minimum.z};
  int axes[3] = {0, 1, 2};
  if (extents[axes[1]] > extents[axes[0]]) std::swap(axes[0], axes[1]);
  if (extents[axes[2]] > extents[axes[1]]) {
    std::swap(axes[1], axes[2]);
    if (extents[axes[1]] > extents[axes[0]]) std::swap(axes[0], axes[1]);
  }
  const auto total = static_cast<int64_t>(n);
  for (const int axis : axes) {
    const int64_t nl = c.Lower[axis], nu = c.Upper[axis];
    if (nl * nl + nu * nu < total * total) return {axis, m.LowerMaximum[axis], m.UpperMinimum[axis]};
  }
  return {};
}

// A bucket of the tree's top, which is split level by level with every level's lists counted and
// scattered in ranges on all threads, down to the buckets whose lists are short enough to be
// split on one thread: the parts.
struct TTopNode {
  TIntBox3D Box{};
  // The lower half's node, the upper one's next to it; -1 in a part.
  int32_t Lower = -1;
  TSplitChoice Split;
  // Where a part's list starts in the parts' lists.
  size_t ListAt = 0;
  size_t Count = 0;
};

// A bucket of the top whose list is short enough to be split down to its parts on one thread,
// without waiting for the other buckets of its level: its nodes (the first its root, a copy of
// the top's node) and its parts' lists, the nodes' ListAt counting in these.
struct TTopSubtree {
  int32_t Node = 0;
  // Its list, in the level's array, and its counts.
  const int32_t* List = nullptr;
  size_t Count = 0;
  THalfCounts Counts;
  std::vector<TTopNode> Nodes;
  // The parts whose lists found no room left in the parts' lists, by node, and those lists.
  std::vector<size_t> Overflow;
  std::vector<int32_t> Lists;
};

// The parts' lists as the subtrees fill them at once: each part takes the room for its list
// from the end, while room is left.
struct TPartListRoom {
  int32_t* Data;
  size_t Size;
  std::atomic<size_t>& End;
};

// A subtree's lists on the way down, in small pages: room is taken for the longest path at once,
// of which a subtree fills a fraction, and a large page is backed and cleared whole once any
// byte of it is written.
using TSubtreeStack = std::vector<int32_t, TLargeBlockAllocator<int32_t, largeblocks::TLargePagesButTail>>;

// Splits the subtree's node as the level loop of SplitTopLevels would: its list is `source`, or
// stack[begin, begin + n) without one; the halves' lists go on the stack from `top` on.
void SplitTopSubtree(TTopSubtree& tree, size_t node, const int32_t* source, size_t begin, size_t n,
                     const THalfCounts& counts, TSubtreeStack& stack, size_t top,
                     size_t shortList, const TIntBox3D* boxes, const TPartListRoom& room) {
  const TIntBox3D box = tree.Nodes[node].Box;
  const TSplitChoice split = n > shortList ? ChooseAxis(box, Middles(box), counts, n) : TSplitChoice{};
  tree.Nodes[node].Split = split;
  if (split.Axis < 0) {
    const int32_t* listed = source != nullptr ? source : stack.data() + begin;
    tree.Nodes[node].Count = n;
    const size_t at = room.End.fetch_add(n, std::memory_order_relaxed);
    if (at + n <= room.Size) {
      tree.Nodes[node].ListAt = at;
      std::memcpy(room.Data + at, listed, n * sizeof(int32_t));
    } else {
      tree.Nodes[node].ListAt = tree.Lists.size();
      tree.Overflow.push_back(node);
      tree.Lists.insert(tree.Lists.end(), listed, listed + n);
    }
    return;
  }
  const int axis = split.Axis;
  const size_t lowerBegin = top;
  const size_t upperBegin = lowerBegin + static_cast<size_t>(counts.Lower[axis]);
  const size_t upperEnd = upperBegin + static_cast<size_t>(counts.Upper[axis]);
  if (stack.size() < upperEnd + 2) stack.resize(upperEnd + 2);
  const int32_t* in = source != nullptr ? source : stack.data() + begin;
  const auto lowerNode = static_cast<int32_t>(tree.Nodes.size());
  tree.Nodes[node].Lower = lowerNode;
  tree.Nodes.resize(tree.Nodes.size() + 2);
  TTopNode& lower = tree.Nodes[static_cast<size_t>(lowerNode)];
  TTopNode& upper = tree.Nodes[static_cast<size_t>(lowerNode) + 1];
  lower.Box = box;
  upper.Box = box;
  Coordinate(lower.Box.Maximum, axis) = split.LowerMaximum;
  Coordinate(upper.Box.Minimum, axis) = split.UpperMinimum;
  THalfCounts lowerCounts, upperCounts;
  // A slot to spare after each half's list, as in the parts' split.
  ScatterFrom(axis, in, n, boxes, split.LowerMaximum, split.UpperMinimum, stack.data() + lowerBegin,
              stack.data() + upperBegin + 1, Middles(lower.Box), Middles(upper.Box), lowerCounts,
              upperCounts);
  std::memmove(stack.data() + upperBegin, stack.data() + upperBegin + 1,
               (upperEnd - upperBegin) * sizeof(int32_t));
  SplitTopSubtree(tree, static_cast<size_t>(lowerNode), nullptr, lowerBegin, upperBegin - lowerBegin,
                  lowerCounts, stack, upperEnd, shortList, boxes, room);
  SplitTopSubtree(tree, static_cast<size_t>(lowerNode) + 1, nullptr, upperBegin, upperEnd - upperBegin,
                  upperCounts, stack, upperEnd, shortList, boxes, room);
}

// A stretch of the root's list counted for the halves of the root's box, before the top's split.
struct TRootPiece {
  size_t Begin = 0, End = 0;
  THalfCounts Counts;
};

// Splits the top from the root's list until every list is at most `shortList` long or no split
// lowers its pairs. Each level's lists are one array, the halves of a bucket next to each other,
// each in its bucket's order. Two arrays take turns as a level's and the next level's, so the
// top touches little fresh memory: a part's list is copied out to `partLists` at its level,
// before its array takes the level after the next.
//
// A level's lists are scattered in ranges on all threads, each range's entries after those of the
// ranges before it; the pass that scatters a triangle also counts its box for the half it goes
// to, so that each piece of the next level's lists, one range's share of a half, comes with its
// counts. Only the root's list is counted on its own: every box is read once a level.
//
// A bucket whose list is at most a thread's share of the root's is not split level by level: it
// goes down to its parts on one thread, as one piece of work of the level's pass beside the
// ranges, without a wait for all threads at each level below it. Its nodes and parts come out
// as the level by level split would make them.
std::vector<TTopNode> SplitTopLevels(const TIntBox3D* boxes, const TIntBox3D& box,
                                     size_t rootCount, size_t shortList,
                                     size_t threads, TLargeBlockVector<int32_t>& partLists,
                                     const std::vector<TRootPiece>& rootPieces) {
  const auto boxOf = [boxes](int32_t t) -> const TIntBox3D& { return boxes[t]; };
  // The root's list is every triangle in scene order: it is made only where it is kept or
  // read as a list, and the first level's scatter counts its entries instead.
  const auto identity = [rootCount] {
    TLargeBlockVector<int32_t> list(rootCount);
    std::iota(list.begin(), list.end(), 0);
    return list;
  };
  std::vector<TTopNode> nodes(1);
  nodes[0].Box = box;
  // A stretch of a level's list, counted for the halves of its bucket's box.
  struct TPiece {
    size_t Begin, End;
    THalfCounts Counts;
  };
  // A bucket of the level: its list, and the pieces it is made of, Pieces[FirstPiece] on.
  struct TActive {
    int32_t Node;
    size_t Begin, End;
    size_t FirstPiece, PieceEnd;
  };
  // Ranges of a few thousand triangles at least, several per thread over the root's list.
  const size_t grain = std::max<size_t>(rootCount / (4 * threads), 1024);
  std::vector<TActive> active{{0, 0, rootCount, 0, 0}};
  std::vector<TPiece> pieces;
  // Buckets of at most this many entries are split down to their parts each on one thread: a
  // level split on all threads waits for its slowest thread, and the top would otherwise wait
  // at every level down to the parts.
  const size_t subtreeList = std::max(shortList, rootCount / threads);
  std::vector<TTopSubtree> subtrees;
  // The subtrees' stacks, one for each thread at most, kept from one subtree to the next.
  struct TWork {
    TSubtreeStack Stack;
  };
  struct TStacks {
    std::mutex Lock;
    std::vector<std::unique_ptr<TWork>> Idle;
    std::unique_ptr<TWork> Take() {
      std::lock_guard<std::mutex> guard(Lock);
      if (Idle.empty()) return std::make_unique<TWork>();
      std::unique_ptr<TWork> stack = std::move(Idle.back());
      Idle.pop_back();
      return stack;
    }
    void Give(std::unique_ptr<TWork> stack) {
      std::lock_guard<std::mutex> guard(Lock);
      Idle.push_back(std::move(stack));
    }
  } stacks;
  TLargeBlockVector<int32_t> levels[2];
  if (rootCount > shortList && !rootPieces.empty()) {
    // Counted where the boxes were made.
    for (const TRootPiece& piece : rootPieces) pieces.push_back({piece.Begin, piece.End, piece.Counts});
    active[0].PieceEnd = pieces.size();
  } else if (rootCount > shortList) {
    const size_t n = rootCount;
    levels[0] = identity();
    const TLargeBlockVector<int32_t>& rootList = levels[0];
    const size_t count = std::max<size_t>(n / grain, 1);
    for (size_t p = 0; p < count; ++p) pieces.push_back({n * p / count, n * (p + 1) / count, {}});
    const TMiddles middles = Middles(box);
    parallelparts::ForEachPart(pieces.size(), threads, [&](size_t p) {
      TPiece& piece = pieces[p];
      piece.Counts = CountHalvesBy(middles, rootList.data() + piece.Begin, piece.End - piece.Begin, boxOf);
    });
    active[0].PieceEnd = pieces.size();
  }
  // A root that is a part whole keeps its list as the parts' lists.
  if (active[0].PieceEnd == 0) {
    nodes[0].Count = rootCount;
    partLists = levels[0].empty() ? identity() : std::move(levels[0]);
    return nodes;
  }
  // The parts' lists together are about as long as the deepest level's: room for them at once,
  // which the subtrees fill side by side, each part's list where it takes its room. A part
  // split off between the passes that finds too little room left grows the room, and so does a
  // subtree's part that found none, once the pass is over.
  partLists.resize(rootCount + rootCount / 4);
  std::atomic<size_t> partListEnd{0};
  const auto claimPartList = [&](size_t n) {
    const size_t at = partListEnd.fetch_add(n, std::memory_order_relaxed);
    if (partLists.size() < at + n) partLists.resize(std::max(at + n, partLists.size() + partLists.size() / 4));
    return at;
  };
  // Whether the level's list is the root's, not made (see `identity`).
  bool unmade = levels[0].empty() && rootCount > 0;
  int current = 0;
  while (!active.empty()) {
    const TLargeBlockVector<int32_t>& list = levels[current];
    // Consecutive pieces of a bucket, a grain's worth at least (or the bucket's last), with their
    // counts summed, and where its halves' entries go in the next level's list.
    struct TRange {
      size_t Active = 0, Begin = 0, End = 0;
      THalfCounts Counts;
      size_t LowerAt = 0, UpperAt = 0;
      // The counts of the entries scattered to each half, for the halves' own splits.
      THalfCounts LowerCounts, UpperCounts;
    };
    std::vector<TRange> ranges;
    std::vector<TActive> next;
    std::vector<TPiece> nextPieces;
    size_t nextSize = 0;
    for (size_t a = 0; a < active.size(); ++a) {
      const TActive bucket = active[a];
      const size_t n = bucket.End - bucket.Begin;
      TTopNode& node = nodes[bucket.Node];
      THalfCounts sum;
      const size_t first = ranges.size();
      if (n > shortList && n <= subtreeList) {
        // Split down to its parts on one thread, beside the level's scatter. It reads its list
        // in place: the root's is made after all.
        if (unmade) {
          levels[current] = identity();
          unmade = false;
        }
        TTopSubtree& tree = subtrees.emplace_back();
        tree.Node = bucket.Node;
        tree.List = list.data() + bucket.Begin;
        tree.Count = n;
        for (size_t p = bucket.FirstPiece; p < bucket.PieceEnd; ++p)
          for (int axis = 0; axis < 3; ++axis) {
            tree.Counts.Lower[axis] += pieces[p].Counts.Lower[axis];
            tree.Counts.Upper[axis] += pieces[p].Counts.Upper[axis];
          }
        continue;
      }
      if (n > shortList) {
        for (size_t p = bucket.FirstPiece; p < bucket.PieceEnd; ++p) {
          const TPiece& piece = pieces[p];
          if (ranges.size() == first || ranges.back().End - ranges.back().Begin >= grain) {
            TRange& added = ranges.emplace_back();
            added.Active = a;
            added.Begin = piece.Begin;
          }
          TRange& range = ranges.back();
          range.End = piece.End;
          for (int axis = 0; axis < 3; ++axis) {
            range.Counts.Lower[axis] += piece.Counts.Lower[axis];
            range.Counts.Upper[axis] += piece.Counts.Upper[axis];
            sum.Lower[axis] += piece.Counts.Lower[axis];
            sum.Upper[axis] += piece.Counts.Upper[axis];
          }
        }
        node.Split = ChooseAxis(node.Box, Middles(node.Box), sum, n);
      }
      if (node.Split.Axis < 0) {
        // A part: its ranges, if any, scatter nothing.
        ranges.resize(first);
        node.ListAt = claimPartList(n);
        node.Count = n;
        if (unmade)
          std::iota(partLists.data() + node.ListAt, partLists.data() + node.ListAt + n,
                    static_cast<int32_t>(bucket.Begin));
        else
          std::memcpy(partLists.data() + node.ListAt, list.data() + bucket.Begin, n * sizeof(int32_t));
        continue;
      }
      const int axis = node.Split.Axis;
      size_t at = nextSize;
      for (size_t k = first; k < ranges.size(); ++k) {
        ranges[k].LowerAt = at;
        at += static_cast<size_t>(ranges[k].Counts.Lower[axis]);
      }
      const size_t upperBegin = at;
      for (size_t k = first; k < ranges.size(); ++k) {
        ranges[k].UpperAt = at;
        at += static_cast<size_t>(ranges[k].Counts.Upper[axis]);
      }
      node.Lower = static_cast<int32_t>(nodes.size());
      const TIntBox3D parentBox = node.Box;
      const TSplitChoice split = node.Split;
      nodes.resize(nodes.size() + 2);
      TTopNode& lower = nodes[nodes.size() - 2];
      TTopNode& upper = nodes.back();
      lower.Box = parentBox;
      upper.Box = parentBox;
      Coordinate(lower.Box.Maximum, split.Axis) = split.LowerMaximum;
      Coordinate(upper.Box.Minimum, split.Axis) = split.UpperMinimum;
      // The halves' pieces are the ranges' shares, in range order: until the scatter below has
      // counted them, the halves note the bucket's ranges instead.
      next.push_back({static_cast<int32_t>(nodes.size() - 2), nextSize, upperBegin, first, ranges.size()});
      next.push_back({static_cast<int32_t>(nodes.size() - 1), upperBegin, at, first, ranges.size()});
      nextSize = at;
    }
    if (next.empty() && subtrees.empty()) break;
    TLargeBlockVector<int32_t>& nextList = levels[1 - current];
    // Emptied first, so that growing it copies nothing; room to spare, since the levels grow.
    nextList.clear();
    if (nextList.capacity() < nextSize) nextList.reserve(nextSize + nextSize / 8);
    nextList.resize(nextSize);
    // The subtrees first, the longest first: each is a long piece of work for one thread, the
    // ranges short ones that fill in around them.
    std::stable_sort(subtrees.begin(), subtrees.end(),
                     [](const TTopSubtree& a, const TTopSubtree& b) { return a.Count > b.Count; });
    const TPartListRoom room{partLists.data(), partLists.size(), partListEnd};
    parallelparts::ForEachPart(subtrees.size() + ranges.size(), threads, [&](size_t r) {
      if (r < subtrees.size()) {
        TTopSubtree& tree = subtrees[r];
        std::unique_ptr<TWork> stack = stacks.Take();
        // Room for the lists on the way down at once, as for a part.
        if (stack->Stack.capacity() < 4 * tree.Count + 1024) {
          TSubtreeStack().swap(stack->Stack);
          stack->Stack.reserve(4 * tree.Count + 1024);
        }
        tree.Nodes.resize(1);
        tree.Nodes[0].Box = nodes[static_cast<size_t>(tree.Node)].Box;
        SplitTopSubtree(tree, 0, tree.List, 0, tree.Count, tree.Counts, stack->Stack, 0, shortList,
                        boxes, room);
        stacks.Give(std::move(stack));
        return;
      }
      TRange& range = ranges[r - subtrees.size()];
      const TTopNode& node = nodes[active[range.Active].Node];
      const TSplitChoice& split = node.Split;
      ScatterBounded(split.Axis, unmade ? nullptr : list.data() + range.Begin,
                     static_cast<int32_t>(range.Begin), range.End - range.Begin, boxes,
                     split.LowerMaximum, split.UpperMinimum, nextList.data() + range.LowerAt,
                     static_cast<size_t>(range.Counts.Lower[split.Axis]),
                     nextList.data() + range.UpperAt,
                     static_cast<size_t>(range.Counts.Upper[split.Axis]),
                     Middles(nodes[node.Lower].Box), Middles(nodes[node.Lower + 1].Box),
                     range.LowerCounts, range.UpperCounts);
    });
    for (size_t c = 0; c < next.size(); c += 2) {
      const size_t firstRange = next[c].FirstPiece, rangeEnd = next[c].PieceEnd;
      const int axis = nodes[active[ranges[firstRange].Active].Node].Split.Axis;
      next[c].FirstPiece = nextPieces.size();
      for (size_t k = firstRange; k < rangeEnd; ++k)
        nextPieces.push_back({ranges[k].LowerAt,
                              ranges[k].LowerAt + static_cast<size_t>(ranges[k].Counts.Lower[axis]),
                              ranges[k].LowerCounts});
      next[c].PieceEnd = next[c + 1].FirstPiece = nextPieces.size();
      for (size_t k = firstRange; k < rangeEnd; ++k)
        nextPieces.push_back({ranges[k].UpperAt,
                              ranges[k].UpperAt + static_cast<size_t>(ranges[k].Counts.Upper[axis]),
                              ranges[k].UpperCounts});
      next[c + 1].PieceEnd = nextPieces.size();
    }
    // The subtrees' nodes after the top's, their parts' lists after the parts' lists so far.
    for (TTopSubtree& tree : subtrees) {
      if (!tree.Lists.empty()) {
        const size_t listBase = claimPartList(tree.Lists.size());
        std::memcpy(partLists.data() + listBase, tree.Lists.data(), tree.Lists.size() * sizeof(int32_t));
        for (const size_t k : tree.Overflow) tree.Nodes[k].ListAt += listBase;
      }
      const auto offset = static_cast<int32_t>(nodes.size()) - 1;
      for (size_t k = 0; k < tree.Nodes.size(); ++k) {
        TTopNode& node = k == 0 ? nodes[static_cast<size_t>(tree.Node)] : nodes.emplace_back();
        node = tree.Nodes[k];
        if (node.Lower >= 0) node.Lower += offset;
      }
    }
    subtrees.clear();
    pieces = std::move(nextPieces);
    current = 1 - current;
    unmade = false;
    active = std::move(next);
  }
  partLists.resize(partListEnd.load(std::memory_order_relaxed));
  return nodes;
}

// Chunks (of 64 KiB for the chunked arrays below) that the threads splitting the parts claim one
// after another from a shared area on large pages. A part's arrays grow chunk by chunk, so the
// sets of all threads fill the same large pages: arrays of their own would each leave the rest of
// a large page untouched but held, about a megabyte an array, a few dozen megabytes on a large
// scene's threads. Further areas are mapped where the first runs out.
template <typename T>
class TChunkArea {
public:
  static constexpr size_t ArrayChunk = (size_t{64} << 10) / sizeof(T);
  static_assert(std::is_trivially_copyable_v<T>);

  // Areas of about `elements`, at least four chunks.
  explicit TChunkArea(size_t elements, size_t perChunk = ArrayChunk)
      : PerChunk(perChunk), ChunksPerArea(std::max<size_t>(elements / perChunk + 1, 4)) {}
  ~TChunkArea() {
    for (T* area : Areas) Unmap(area);
  }
  TChunkArea(const TChunkArea&) = delete;
  TChunkArea& operator=(const TChunkArea&) = delete;

  T* Claim() {
    std::lock_guard<std::mutex> guard(Lock);
    if (Areas.empty() || Claimed == ChunksPerArea) {
      Areas.reserve(Areas.size() + 1);
      Areas.push_back(Map());
      Claimed = 0;
    }
    return Areas.back() + PerChunk * Claimed++;
  }

private:
  size_t Bytes() const { return ChunksPerArea * PerChunk * sizeof(T); }
  T* Map() {
    void* area = Bytes() >= largeblocks::LargeBlock ? largeblocks::MapLarge(Bytes())
                                                   : ::operator new(Bytes(), std::nothrow);
    if (area == nullptr) throw std::bad_alloc();
    return static_cast<T*>(area);
  }
  void Unmap(T* area) {
    if (Bytes() >= largeblocks::LargeBlock)
      largeblocks::UnmapLarge(area, Bytes());
    else
      ::operator delete(area);
  }

  const size_t PerChunk;
  const size_t ChunksPerArea;
  std::mutex Lock;
  std::vector<T*> Areas;
  size_t Claimed = 0;
};

// An array that grows by the area's chunks: its elements never move.
template <typename T>
class TChunkedArray {
public:
  static constexpr size_t PerChunk = TChunkArea<T>::ArrayChunk;
  static_assert((PerChunk & (PerChunk - 1)) == 0);

  void Bind(TChunkArea<T>& area) { Area = &area; }
  size_t size() const { return Size; }
  // Empty, keeping its chunks for what is added next.
  void Clear() { Size = 0; }
  T& operator[](size_t i) { return Chunks[i / PerChunk][i % PerChunk]; }
  const T& operator[](size_t i) const { return Chunks[i / PerChunk][i % PerChunk]; }
  T& push_back(const T& value) {
    if (Size == Chunks.size() * PerChunk) Chunks.push_back(Area->Claim());
    T& added = (*this)[Size++];
    added = value;
    return added;
  }
  // Appends value(k) for k from 0 to n - 1, a chunk's run at a time.
  template <class Value>
  void Append(size_t n, Value&& value) {
    for (size_t k = 0; k < n;) {
      if (Size == Chunks.size() * PerChunk) Chunks.push_back(Area->Claim());
      const size_t run = std::min(n - k, PerChunk - Size % PerChunk);
      T* out = &(*this)[Size];
      Size += run;
      for (const size_t end = k + run; k < end; ++k) *out++ = value(k);
    }
  }
  // Copies `count` elements from `first` on to `out`, a chunk's run at a time.
  void CopyOut(size_t first, size_t count, T* out) const {
    while (count > 0) {
      const size_t run = std::min(count, PerChunk - first % PerChunk);
      std::memcpy(out, &(*this)[first], run * sizeof(T));
      out += run;
      first += run;
      count -= run;
    }
  }

private:
  TChunkArea<T>* Area = nullptr;
  std::vector<T*> Chunks;
  size_t Size = 0;
};

std::atomic<uint64_t> NextTopSerial{0};

} // namespace

// The arrays a thread splits its parts into, one part after another: each part's buckets,
// leaves and triangles follow those of the parts before it. A part's buckets count from its
// root, its leaves' triangles from its first. Kept for all parts: the buckets and triangles
// grow by chunks of areas that all sets share.
struct TTB_SceneBucketTree::TSubtree {
  TChunkedArray<TTB_SceneBucket> Buckets;
  TChunkedArray<int32_t> Triangles;
  TLargeBlockVector<int32_t> Leaves;
  // The lists of the buckets on the way down to the one being split, as places in the part's
  // triangles below.
  TLargeBlockVector<int32_t> List;
  // The part's triangles in list order, in the top's lists, and room for their boxes: a part
  // reads only its own boxes, so those of all the scene's triangles need not outlive the top's
  // split. Without Ids, the lists hold the triangles themselves and the boxes are the scene's.
  const int32_t* Ids = nullptr;
  TIntBox3D* Boxes = nullptr;
  // Where the part being split starts.
  size_t FirstBucket = 0, FirstTriangle = 0;
  int64_t Pairs = 0;
};

TTB_SceneBucketTree::TBucketArray::TBucketArray(size_t count, const TTB_SceneBucketTree* tree)
    : Data(nullptr), Bytes((count + count / PerPage + 1) * sizeof(TTB_SceneBucket)) {
  static_assert(std::is_trivially_copyable_v<TTB_SceneBucket> &&
                std::is_trivially_destructible_v<TTB_SceneBucket>);
  static_assert(sizeof(TTB_SceneBucket) == 32 && largeblocks::LargePage % 32 == 0 &&
                sizeof(tree) <= sizeof(TTB_SceneBucket));
  Data = static_cast<TTB_SceneBucket*>(largeblocks::MapLarge(Bytes));
  if (Data == nullptr) throw std::bad_alloc();
  for (size_t head = 0; head * sizeof(TTB_SceneBucket) < Bytes; head += PerPage + 1)
    std::memcpy(static_cast<void*>(Data + head), &tree, sizeof(tree));
}

TTB_SceneBucketTree::TBucketArray::~TBucketArray() { largeblocks::UnmapLarge(Data, Bytes); }

std::span<const int32_t> TTB_SceneBucket::GetTriangles() const {
  if (TriangleCount == 0) return {};
  return {Owner().LeafTriangles.data() + FirstTriangle(), static_cast<size_t>(TriangleCount)};
}

const TTB_SceneBucket* TTB_SceneBucket::GetLowerChild() const {
  return IsLeaf() ? nullptr : &(*Owner().Buckets)[static_cast<size_t>(LowerChild())];
}

const TTB_SceneBucket* TTB_SceneBucket::GetUpperChild() const {
  return IsLeaf() ? nullptr : &(*Owner().Buckets)[static_cast<size_t>(LowerChild()) + 1];
}

int64_t TTB_SceneBucket::CountPairs() const {
  if (!IsLeaf()) return GetLowerChild()->CountPairs() + GetUpperChild()->CountPairs();
  const auto n = static_cast<int64_t>(TriangleCount);
  return n * (n - 1) / 2;
}

void TTB_SceneBucket::ForEachPair(const TTB_PairCallback& callback, TProgressHandler* progress,
                                  const TCancelQuery& cancel) const {
  std::span<const int32_t> leaf;
  ForEachPairByPlace<false>([&](std::span<const int32_t> triangles) { leaf = triangles; },
                     [&](size_t i, size_t j) { callback(leaf[i], leaf[j]); }, progress, cancel);
}

int32_t* TTB_SceneBucket::TLeafBoxes::Allocate(size_t count) {
  Count = count;
  // The padding's bounds are set too: the last block of four reads them, and masks them out.
  Blocks = (Count + 3) / 4;
  int32_t* bounds = Local;
  const size_t ints = BlockInts * Blocks + Count + 3;
  if (ints > std::size(Local)) {
    Large.resize(ints);
    bounds = Large.data();
  }
  Bounds = bounds;
  // The last block's lanes beyond Count, and every mark: no marks until MarkFirstLeafBound, and
  // a walk without the bound reads them as none.
  if (Count % 4 != 0) std::fill(bounds + BlockInts * (Blocks - 1), bounds + BlockInts * Blocks, 0);
  for (size_t b = 0; b < Blocks; ++b) std::fill_n(bounds + BlockInts * b + 24, 4, 0);
  return bounds;
}

namespace {

// The boxes boxOf(0), ..., boxOf(count - 1) into blocks of four: in each block minima x, y, z,
// then maxima, four lanes each. Whole blocks are written with their lanes' places constant.
template <class BoxOf>
[[gnu::always_inline]] inline void PutBoxes(int32_t* bounds, size_t count, BoxOf&& boxOf) {
  const auto put = [&](int32_t* at, const TIntBox3D& box) __attribute__((always_inline)) {
    at[0] = box.Minimum.x;
    at[4] = box.Minimum.y;
    at[8] = box.Minimum.z;
    at[12] = box.Maximum.x;
    at[16] = box.Maximum.y;
    at[20] = box.Maximum.z;
  };
  size_t i = 0;
  for (; i + 4 <= count; i += 4, bounds += 28) {
    put(bounds, boxOf(i));
    put(bounds + 1, boxOf(i + 1));
    put(bounds + 2, boxOf(i + 2));
    put(bounds + 3, boxOf(i + 3));
  }
  for (size_t lane = 0; i < count; ++i, ++lane) put(bounds + lane, boxOf(i));
}

} // namespace

TTB_SceneBucket::TLeafBoxes::TLeafBoxes(const TIntBox3D* boxes, size_t count) {
  PutBoxes(Allocate(count), count, [boxes](size_t i) -> const TIntBox3D& { return boxes[i]; });
}

TTB_SceneBucket::TLeafBoxes::TLeafBoxes(const TIntBox3D* boxes, std::span<const int32_t> places) {
  PutBoxes(Allocate(places.size()), places.size(),
           [boxes, places](size_t i) -> const TIntBox3D& { return boxes[places[i]]; });
}

TTB_SceneBucket::TLeafBoxes::TLeafBoxes(const TTB_Scene& scene, std::span<const int32_t> triangles) {
  PutBoxes(Allocate(triangles.size()), triangles.size(), [&](size_t i) {
    const TTB_SceneTriangle& t = scene.GetTriangle(triangles[i]);
    const TTB_Point& p = scene.GetVertex(t.Corners[0]);
    const TTB_Point& q = scene.GetVertex(t.Corners[1]);
    const TTB_Point& r = scene.GetVertex(t.Corners[2]);
    return TIntBox3D{{std::min(std::min(p.x, q.x), r.x), std::min(std::min(p.y, q.y), r.y),
                      std::min(std::min(p.z, q.z), r.z)},
                     {std::max(std::max(p.x, q.x), r.x), std::max(std::max(p.y, q.y), r.y),
                      std::max(std::max(p.z, q.z), r.z)}};
  });
}

void TTB_SceneBucket::TLeafBoxes::MarkFirstLeafBound(const TVector3i& bound) {
#if defined(__SSE2__)
  // Four boxes at a time, the padding's too: its lanes are masked off where the marks are read.
  const __m128i boundX = _mm_set1_epi32(bound.x), boundY = _mm_set1_epi32(bound.y),
                boundZ = _mm_set1_epi32(bound.z);
  const __m128i bitX = _mm_set1_epi32(1), bitY = _mm_set1_epi32(2), bitZ = _mm_set1_epi32(4);
  const auto load = [](const int32_t* at) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(at));
  };
  for (int32_t* block = Bounds, *end = Bounds + BlockInts * Blocks; block != end;
       block += BlockInts) {
    const __m128i x = _mm_andnot_si128(_mm_cmpgt_epi32(load(block), boundX), bitX);
    const __m128i y = _mm_andnot_si128(_mm_cmpgt_epi32(load(block + 4), boundY), bitY);
    const __m128i z = _mm_andnot_si128(_mm_cmpgt_epi32(load(block + 8), boundZ), bitZ);
    _mm_store_si128(reinterpret_cast<__m128i*>(block + 24), _mm_or_si128(_mm_or_si128(x, y), z));
  }
#else
  for (size_t k = 0; k < Count; ++k) {
    int32_t* const at = Bounds + BlockInts * (k >> 2) + (k & 3);
    at[24] = (at[0] <= bound.x ? 1 : 0) | (at[4] <= bound.y ? 2 : 0) | (at[8] <= bound.z ? 4 : 0);
  }
#endif
  size_t last[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (size_t k = 0; k < Count; k += 4) {
    const int32_t* const marks = Bounds + 7 * k + 24;
    last[marks[0]] = k + 1;
    // The padding's lanes are not boxes.
    if (k + 1 < Count) last[marks[1]] = k + 2;
    if (k + 2 < Count) last[marks[2]] = k + 3;
    if (k + 3 < Count) last[marks[3]] = k + 4;
  }
  // The marks that share no bit with `own` are those within its complement: `last` becomes, one
  // bit at a time, the furthest box over all marks within each value, then is read at the
  // complement. A leaf has a dozen boxes or so, and this runs once for each.
  // Unrolled: its indices are then constants, and no step branches.
#pragma GCC unroll 3
  for (int bit = 1; bit < 8; bit <<= 1)
#pragma GCC unroll 8
    for (int32_t set = 0; set < 8; ++set)
      if ((set & bit) != 0) last[set] = std::max(last[set], last[set ^ bit]);
#pragma GCC unroll 8
  for (int32_t own = 0; own < 8; ++own) Reach[own] = last[7 ^ own];
}

#if defined(__SSE2__)
namespace {

// For each mask of four lanes left out, the other lanes in ascending order (the rest 0), and
// their number: a block's places are written as one vector and counted on without a branch per
// lane.
struct TLaneTable {
  alignas(16) uint32_t Lanes[16][4];
  uint8_t Count[16];
  constexpr TLaneTable() : Lanes{}, Count{} {
    for (uint32_t mask = 0; mask < 16; ++mask) {
      uint8_t n = 0;
      for (uint32_t lane = 0; lane < 4; ++lane)
        if ((mask >> lane & 1) == 0) Lanes[mask][n++] = lane;
      Count[mask] = n;
    }
  }
};
constexpr TLaneTable LaneTable;

// The blocks of four from box i's on; with Marked, the lanes whose marks share a bit with
// `own` are left out too. Each block holds its four boxes' bounds side by side (see
// TLeafBoxes::Bounds), so that a block is read from one place and box i from one other.
template <bool Marked>
[[gnu::always_inline]] inline size_t OverlapBlocks(const int32_t* bounds, size_t count, size_t i,
                                                   int32_t own, uint32_t* places) {
  const auto load = [](const int32_t* at) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(at));
  };
  const int32_t* const box = bounds + 28 * (i >> 2) + (i & 3);
  const __m128i lowX = _mm_set1_epi32(box[0]), lowY = _mm_set1_epi32(box[4]),
                lowZ = _mm_set1_epi32(box[8]);
  const __m128i highX = _mm_set1_epi32(box[12]), highY = _mm_set1_epi32(box[16]),
                highZ = _mm_set1_epi32(box[20]);
  const __m128i ownMarks = _mm_set1_epi32(own);
  // The lanes of a block whose boxes miss box i or, with Marked, whose marks share a bit with
  // `own`.
  const auto overlapping = [&](const int32_t* at) __attribute__((always_inline)) {
    __m128i out = _mm_or_si128(_mm_cmpgt_epi32(load(at), highX),
                               _mm_cmpgt_epi32(lowX, load(at + 12)));
    out = _mm_or_si128(out, _mm_cmpgt_epi32(load(at + 4), highY));
    out = _mm_or_si128(out, _mm_cmpgt_epi32(lowY, load(at + 16)));
    out = _mm_or_si128(out, _mm_cmpgt_epi32(load(at + 8), highZ));
    out = _mm_or_si128(out, _mm_cmpgt_epi32(lowZ, load(at + 20)));
    // Marks are 0 to 7: shared bits make a positive lane.
    if constexpr (Marked)
      out = _mm_or_si128(out, _mm_cmpgt_epi32(_mm_and_si128(load(at + 24), ownMarks),
                                              _mm_setzero_si128()));
    return size_t{static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(out)))};
  };
  size_t found = 0;
  // The places of the block's lanes: the block's first place in every lane, plus each lane's
  // number from the table.
  __m128i at;
  const auto write = [&](size_t lanes) __attribute__((always_inline)) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(places + found),
                     _mm_add_epi32(at, _mm_load_si128(reinterpret_cast<const __m128i*>(LaneTable.Lanes[lanes]))));
    found += LaneTable.Count[lanes];
  };
  // The first block holds box i and those before it: their lanes are left out. The blocks
  // that lie within `count` whole need no mask of their own; the last may reach beyond it.
  const size_t block = (i + 1) & ~size_t{3};
  size_t drop = block > i ? 0 : (size_t{2} << (i & 3)) - 1;
  const size_t whole = count & ~size_t{3};
  at = _mm_set1_epi32(static_cast<int32_t>(block));
  const __m128i four = _mm_set1_epi32(4);
  const int32_t* p = bounds + 7 * block;
  if (block < whole) {
    const int32_t* const wholeEnd = bounds + 7 * whole;
    write(overlapping(p) | drop);
    drop = 0;
    at = _mm_add_epi32(at, four);
    for (p += 28; p != wholeEnd; p += 28) {
      write(overlapping(p));
      at = _mm_add_epi32(at, four);
    }
  }
  // The last block, where it lies within `count` in part and the row reaches it.
  if (count % 4 != 0 && p == bounds + 7 * whole)
    write(overlapping(p) | drop | (size_t{0xF} << (count % 4) & 0xF));
  return found;
}

} // namespace
#endif

size_t TTB_SceneBucket::TLeafBoxes::OverlapsAfter(size_t i, bool firstLeafOnly,
                                                  uint32_t* places) const {
  // A pair is left out where both boxes' minima lie at or below the bound on one axis: box i's
  // marks, none without the bound.
  const int32_t own = firstLeafOnly ? Bounds[BlockInts * (i >> 2) + 24 + (i & 3)] : 0;
#if defined(__SSE2__)
  // Rows without marks skip the marks' lanes; rows with marks end where the boxes that can pair
  // with them do.
  if (own == 0) return OverlapBlocks<false>(Bounds, Count, i, own, places);
  // A row whose marks pair with no box after it ends before it starts.
  const size_t reach = Reach[own];
  return reach > i + 1 ? OverlapBlocks<true>(Bounds, reach, i, own, places) : 0;
#else
  const int32_t* const a = Bounds + BlockInts * (i >> 2) + (i & 3);
  size_t count = 0;
  for (size_t j = i + 1; j < Count; ++j) {
    const int32_t* const b = Bounds + BlockInts * (j >> 2) + (j & 3);
    if (b[0] <= a[12] && a[0] <= b[12] && b[4] <= a[16] && a[4] <= b[16] && b[8] <= a[20] &&
        a[8] <= b[20] && (b[24] & own) == 0)
      places[count++] = static_cast<uint32_t>(j);
  }
  return count;
#endif
}

void TTB_SceneBucket::ReportPairs(int64_t counter, TProgressHandler* progress,
                                  const TCancelQuery& cancel) const {
  if (progress != nullptr)
    progress->SetProgress(static_cast<int32_t>(100 * counter / Owner().PairTotal), "");
  if (cancel && cancel()) throw ECalculationTerminated();
}

void TTB_SceneBucket::VisitRay(TTB_SceneBucketRay& ray) const {
  if (!ray.TestBox(Box)) return;
  if (!IsLeaf()) {
    GetLowerChild()->VisitRay(ray);
    GetUpperChild()->VisitRay(ray);
    return;
  }
  const TTB_Scene& scene = Owner().Scene;
  for (const int32_t triangle : GetTriangles())
    if (ray.TestBox(TriangleBox(scene, triangle))) ray.VisitTriangle(scene.GetTriangle(triangle));
}

TIntBox3D TTB_SceneBucketTree::GetTriangleBox(int32_t triangle) const {
  return TriangleBox(Scene, triangle);
}

// The counts of a bucket's list, as CountHalves makes them.
struct TTB_SceneBucketTree::TListCounts : THalfCounts {};

namespace {

// Scatter on the given axis, of list[begin, end) to list[lowerAt] and list[upperAt] on.
void ScatterOnAxis(int axis, int32_t* list, size_t begin, size_t end, const TIntBox3D* boxes,
                   int32_t lowerMaximum, int32_t upperMinimum, size_t lowerAt, size_t upperAt,
                   const TMiddles& lowerMiddles, const TMiddles& upperMiddles,
                   THalfCounts& lowerCounts, THalfCounts& upperCounts) {
  ScatterFrom(axis, list + begin, end - begin, boxes, lowerMaximum, upperMinimum, list + lowerAt,
              list + upperAt, lowerMiddles, upperMiddles, lowerCounts, upperCounts);
}

} // namespace

void TTB_SceneBucketTree::SplitPart(TSubtree& part, size_t bucket, size_t begin, size_t end,
                                    const TIntBox3D* boxes, const TListCounts& counts) {
  TLargeBlockVector<int32_t>& list = part.List;
  // The buckets' chunks never move: references hold while buckets are added.
  TTB_SceneBucket& self = part.Buckets[bucket];
  const TIntBox3D box = self.Box;
  const size_t n = end - begin;
  const TMiddles m = Middles(box);
  const TSplitChoice split = ChooseAxis(box, m, counts, n);
  if (split.Axis < 0) {
    TTB_SceneBucket& leaf = self;
    leaf.SetFirstTriangle(static_cast<int32_t>(part.Triangles.size() - part.FirstTriangle));
    leaf.TriangleCount = static_cast<int32_t>(n);
    part.Leaves.push_back(static_cast<int32_t>(bucket - part.FirstBucket));
    const int32_t* listed = list.data() + begin;
    if (part.Ids == nullptr)
      part.Triangles.Append(n, [&](size_t k) { return listed[k]; });
    else
      part.Triangles.Append(n, [&](size_t k) { return part.Ids[static_cast<size_t>(listed[k])]; });
    part.Pairs += static_cast<int64_t>(n) * static_cast<int64_t>(n) / 2;
    return;
  }
  // The halves' lists go on top of the list, in its order, and are taken off again when the
  // halves are done. Their lengths are the counts, so one pass writes both, and counts each
  // half's list for its own split on the way: every box is read once a bucket, not twice.
  const int axis = split.Axis;
  const size_t lowerBegin = list.size();
  const size_t upperBegin = lowerBegin + static_cast<size_t>(counts.Lower[axis]);
  const size_t upperEnd = upperBegin + static_cast<size_t>(counts.Upper[axis]);
  const size_t lowerChild = part.Buckets.size();
  self.SetLowerChild(static_cast<int32_t>(lowerChild - part.FirstBucket));
  TTB_SceneBucket& lowerHalf = part.Buckets.push_back({});
  TTB_SceneBucket& upperHalf = part.Buckets.push_back({});
  MakeHalves(box, axis, split.LowerMaximum, split.UpperMinimum, lowerHalf, upperHalf);
  const TMiddles lowerMiddles = Middles(lowerHalf.Box);
  const TMiddles upperMiddles = Middles(upperHalf.Box);
  TListCounts lowerCounts, upperCounts;
  // A slot to spare after each half's list: every entry is written to both, and kept where it
  // belongs, which spares the branches that half the entries would take the wrong way.
  list.resize(upperEnd + 2);
  ScatterOnAxis(axis, list.data(), begin, end, boxes, split.LowerMaximum, split.UpperMinimum,
                lowerBegin, upperBegin + 1, lowerMiddles, upperMiddles, lowerCounts, upperCounts);
  // The upper list moves down onto the spare slot, next to the lower one.
  std::memmove(list.data() + upperBegin, list.data() + upperBegin + 1,
               (upperEnd - upperBegin) * sizeof(int32_t));
  list.resize(upperEnd);
  SplitPart(part, lowerChild, lowerBegin, upperBegin, boxes, lowerCounts);
  SplitPart(part, lowerChild + 1, upperBegin, upperEnd, boxes, upperCounts);
  list.resize(lowerBegin);
}

void TTB_SceneBucketTree::MakeHalves(const TIntBox3D& box, int axis, int32_t lowerMaximum,
                                     int32_t upperMinimum, TTB_SceneBucket& lower,
                                     TTB_SceneBucket& upper) {
  lower.Box = box;
  upper.Box = box;
  Coordinate(lower.Box.Maximum, axis) = lowerMaximum;
  Coordinate(upper.Box.Minimum, axis) = upperMinimum;
}

TTB_SceneBucketTop::TTB_SceneBucketTop(const TTB_Scene& scene, int32_t threadCount)
    : Scene(scene), Serial(NextTopSerial.fetch_add(1) + 1) {
  const int32_t count = scene.GetTriangleCount();
  Threads = std::clamp<size_t>(static_cast<size_t>(count) / 1024, 1,
                               threadCount > 0 ? static_cast<size_t>(threadCount)
                                               : TB_ProcessorThreadCount());
  ShortList =
      Threads > 1 ? std::max<size_t>(static_cast<size_t>(count) / (8 * Threads), 1024) : SIZE_MAX;
  Boxes.resize(static_cast<size_t>(count));
  // Each range widens a box of its own, from its first triangle's box; the ranges' boxes widen
  // the tree's from the first corner of the first triangle. Minima and maxima come out alike in
  // any order.
  const size_t ranges = std::clamp<size_t>(static_cast<size_t>(count) / 1024, 1, 4 * Threads);
  std::vector<TIntBox3D> rangeBoxes(ranges);
  // The root's list is counted for the halves of the root's box as the boxes are made, in the
  // same pass: the box of the scene's vertices is the root's box wherever every vertex is a
  // corner, which holds for the scenes the booleans build. Where the root's box comes out
  // otherwise, the counts are dropped and the split counts the list on its own.
  const TIntBox3D& vertexBox = scene.GetBox();
  const bool countRoot = Threads > 1 && static_cast<size_t>(count) > ShortList &&
                         vertexBox.Minimum.x <= vertexBox.Maximum.x &&
                         vertexBox.Minimum.y <= vertexBox.Maximum.y &&
                         vertexBox.Minimum.z <= vertexBox.Maximum.z;
  const TMiddles vertexMiddles = Middles(countRoot ? vertexBox : TIntBox3D{});
  std::vector<TRootPiece> rootPieces(countRoot ? ranges : 0);
  parallelparts::ForEachPart(ranges, Threads, [&](size_t r) {
    const size_t begin = static_cast<size_t>(count) * r / ranges;
    const size_t end = static_cast<size_t>(count) * (r + 1) / ranges;
    if (begin == end) return;
    TIntBox3D own = TriangleBox(scene, static_cast<int32_t>(begin));
    TBoxCounter counter(vertexMiddles);
    for (size_t i = begin; i < end; ++i) {
      const TIntBox3D b = TriangleBox(scene, static_cast<int32_t>(i));
      Boxes[i] = b;
      if (countRoot) counter.Add(b);
      own.Minimum = {std::min(own.Minimum.x, b.Minimum.x), std::min(own.Minimum.y, b.Minimum.y),
                     std::min(own.Minimum.z, b.Minimum.z)};
      own.Maximum = {std::max(own.Maximum.x, b.Maximum.x), std::max(own.Maximum.y, b.Maximum.y),
                     std::max(own.Maximum.z, b.Maximum.z)};
    }
    rangeBoxes[r] = own;
    if (countRoot) {
      rootPieces[r].Begin = begin;
      rootPieces[r].End = end;
      counter.AddTo(rootPieces[r].Counts);
    }
  });
  if (count > 0) {
    Box = TIntBox3D{scene.GetVertex(scene.GetTriangle(0).Corners[0]),
                    scene.GetVertex(scene.GetTriangle(0).Corners[0])};
    for (const TIntBox3D& b : rangeBoxes) {
      ExtendIntBox3D(Box, b.Minimum);
      ExtendIntBox3D(Box, b.Maximum);
    }
  }
  const bool rootCounted =
      countRoot && Box.Minimum.x == vertexBox.Minimum.x && Box.Minimum.y == vertexBox.Minimum.y &&
      Box.Minimum.z == vertexBox.Minimum.z && Box.Maximum.x == vertexBox.Maximum.x &&
      Box.Maximum.y == vertexBox.Maximum.y && Box.Maximum.z == vertexBox.Maximum.z;
  if (!rootCounted) rootPieces.clear();
  const std::vector<TTopNode> nodes = SplitTopLevels(Boxes.data(), Box, static_cast<size_t>(count), ShortList,
                                                     Threads, PartLists, rootPieces);
  // The top's buckets numbered as the split from the root on one thread numbers them: a
  // bucket's halves at the end, then the lower half's below them before the upper half's.
  TopBuckets.resize(1);
  TopBuckets.front().Box = Box;
  const auto numberTop = [&](const auto& self, int32_t node, int32_t bucket) -> void {
    const TTopNode& n = nodes[node];
    if (n.Lower < 0) {
      Parts.push_back({n.Box, bucket, n.ListAt, n.Count});
      return;
    }
    const auto lower = static_cast<int32_t>(TopBuckets.size());
    TopBuckets[bucket].SetLowerChild(lower);
    TopBuckets.resize(TopBuckets.size() + 2);
    TopBuckets[lower].Box = nodes[n.Lower].Box;
    TopBuckets[lower + 1].Box = nodes[n.Lower + 1].Box;
    self(self, n.Lower, lower);
    self(self, n.Lower + 1, lower + 1);
  };
  numberTop(numberTop, 0, 0);
  size_t longest = 0;
  for (const TPart& part : Parts) longest = std::max(longest, part.Count);
  PartAreas = std::make_unique<TPartAreas>(Threads, longest);
}

TTB_SceneBucketTop::~TTB_SceneBucketTop() = default;

TTB_SceneBucketTree::TTB_SceneBucketTree(const TTB_Scene& scene, int32_t threadCount)
    : Scene(scene) {
  const int32_t count = scene.GetTriangleCount();
  // The top level by level on all threads, then the parts below it, each on one thread into
  // arrays of its own; then the parts are put together in the order of their leaves.
  TTB_SceneBucketTop top(scene, threadCount);
  Box = top.Box;
  const size_t threads = top.Threads;
  const std::vector<TTB_SceneBucketTop::TPart>& roots = top.Parts;
  // Each part is split by the thread that takes it into a set of arrays no other thread uses
  // meanwhile; where its buckets, leaves and triangles went is kept for putting them together.
  struct TPartOutput {
    TSubtree* Set = nullptr;
    size_t FirstBucket = 0, BucketCount = 0, FirstLeaf = 0, LeafCount = 0, FirstTriangle = 0,
           TriangleCount = 0;
  };
  std::vector<TPartOutput> outputs(roots.size());
  std::vector<TSubtree> sets(std::min(threads, roots.size()));
  std::vector<TSubtree*> idle;
  // Areas for about as many buckets as triangles and a few times as many leaves' triangles, and
  // a chunk to spare for each set: mapped, left untouched where the parts need less.
  auto bucketArea = std::make_unique<TChunkArea<TTB_SceneBucket>>(
      static_cast<size_t>(count) + sets.size() * TChunkArea<TTB_SceneBucket>::ArrayChunk);
  auto triangleArea = std::make_unique<TChunkArea<int32_t>>(
      6 * static_cast<size_t>(count) + sets.size() * TChunkArea<int32_t>::ArrayChunk);
  size_t longest = 0;
  for (const TTB_SceneBucketTop::TPart& root : roots) longest = std::max(longest, root.Count);
  for (TSubtree& set : sets) {
    // Room for an even share of the leaves, fewer than the triangles; a set that outgrows it
    // holds its old and its new array at once while it moves.
    const size_t share = static_cast<size_t>(count) / sets.size() + 1024;
    set.Buckets.Bind(*bucketArea);
    set.Triangles.Bind(*triangleArea);
    set.Leaves.reserve(share);
    set.List.reserve(4 * std::min(top.ShortList, static_cast<size_t>(count)) + 1024);
    idle.push_back(&set);
  }
  // A tree of one part reads the boxes the top made of all triangles in scene order. Otherwise
  // each part copies its triangles' boxes from those, each set in a room of its own.
  TLargeBlockVector<TIntBox3D> room;
  if (!top.OnePart()) {
    room.resize(sets.size() * longest);
    for (size_t s = 0; s < sets.size(); ++s) sets[s].Boxes = room.data() + s * longest;
  } else {
    sets.front().Boxes = top.Boxes.data();
  }
  std::mutex idleLock;
  parallelparts::ForEachPart(roots.size(), threads, [&](size_t i) {
    TSubtree* set;
    {
      std::lock_guard<std::mutex> guard(idleLock);
      set = idle.back();
      idle.pop_back();
    }
    // Given back also when the part raises: the other parts go on and may need it.
    struct TGiveBack {
      std::mutex& Lock;
      std::vector<TSubtree*>& Idle;
      TSubtree* Set;
      ~TGiveBack() {
        std::lock_guard<std::mutex> guard(Lock);
        Idle.push_back(Set);
      }
    } giveBack{idleLock, idle, set};
    const TTB_SceneBucketTop::TPart& root = roots[i];
    TPartOutput& output = outputs[i];
    output.Set = set;
    output.FirstBucket = set->FirstBucket = set->Buckets.size();
    output.FirstLeaf = set->Leaves.size();
    output.FirstTriangle = set->FirstTriangle = set->Triangles.size();
    const int32_t* nodeList = top.PartLists.data() + root.ListAt;
    if (!top.OnePart()) {
      set->Ids = nodeList;
      for (size_t k = 0; k < root.Count; ++k) set->Boxes[k] = top.Boxes[static_cast<size_t>(nodeList[k])];
      set->List.resize(root.Count);
      std::iota(set->List.begin(), set->List.end(), 0);
    } else {
      set->List.assign(nodeList, nodeList + root.Count);
    }
    set->Buckets.push_back({}).Box = root.Box;
    TListCounts counts;
    static_cast<THalfCounts&>(counts) =
        CountHalves(Middles(root.Box), set->List.data(), root.Count, set->Boxes);
    SplitPart(*set, set->FirstBucket, 0, root.Count, set->Boxes, counts);
    output.BucketCount = set->Buckets.size() - output.FirstBucket;
    output.LeafCount = set->Leaves.size() - output.FirstLeaf;
    output.TriangleCount = set->Triangles.size() - output.FirstTriangle;
  });
  TLargeBlockVector<int32_t>().swap(top.PartLists);
  TLargeBlockVector<TIntBox3D>().swap(top.Boxes);
  TLargeBlockVector<TIntBox3D>().swap(room);
  for (TSubtree& set : sets) {
    TLargeBlockVector<int32_t>().swap(set.List);
  }

  // Where each part's buckets, leaves and triangles go; then every part is copied there on
  // its own thread.
  struct TPlace {
    size_t Bucket = 0, Leaf = 0, Triangle = 0;
  };
  std::vector<TPlace> places(outputs.size());
  TPlace end{top.TopBuckets.size(), 0, 0};
  for (size_t i = 0; i < outputs.size(); ++i) {
    const TPartOutput& output = outputs[i];
    places[i] = end;
    end.Bucket += output.BucketCount - 1;
    end.Leaf += output.LeafCount;
    end.Triangle += output.TriangleCount;
  }
  // A leaf keeps its first triangle's place in 31 bits: its parts' places, which are less, fit too.
  if (end.Triangle > static_cast<size_t>(INT32_MAX) || end.Bucket > static_cast<size_t>(INT32_MAX))
    throw std::length_error("bucket tree beyond 2^31 buckets or listed triangles");
  for (const TSubtree& set : sets) PairTotal += set.Pairs;
  Leaves.resize(end.Leaf);
  LeafTriangles.resize(end.Triangle);
  // The part's root is the bucket it was split from; its other buckets follow the tree's.
  const auto bucketNumber = [&](size_t i, int32_t l) {
    return l == 0 ? roots[i].Bucket : l + static_cast<int32_t>(places[i].Bucket) - 1;
  };
  // The leaves' triangles first; the sets' triangles go before the buckets are copied: the sets
  // and the tree are never held whole side by side.
  parallelparts::ForEachPart(outputs.size(), threads, [&](size_t i) {
    const TPartOutput& output = outputs[i];
    const TSubtree& set = *output.Set;
    for (size_t k = 0; k < output.LeafCount; ++k)
      Leaves[places[i].Leaf + k] = bucketNumber(i, set.Leaves[output.FirstLeaf + k]);
    set.Triangles.CopyOut(output.FirstTriangle, output.TriangleCount,
                          LeafTriangles.data() + places[i].Triangle);
  });
  for (TSubtree& set : sets) TLargeBlockVector<int32_t>().swap(set.Leaves);
  triangleArea.reset();
  // Every bucket is written once, the top's here and the parts' on their threads, which are
  // the first to touch their pages: the array's bytes start as zero, set by no one.
  Buckets = std::make_unique<TBucketArray>(end.Bucket, this);
  for (size_t b = 0; b < top.TopBuckets.size(); ++b) (*Buckets)[b] = top.TopBuckets[b];
  parallelparts::ForEachPart(outputs.size(), threads, [&](size_t i) {
    const TPartOutput& output = outputs[i];
    const TSubtree& set = *output.Set;
    const auto offset = static_cast<int32_t>(places[i].Bucket) - 1;
    for (size_t l = 0; l < output.BucketCount; ++l) {
      TTB_SceneBucket bucket = set.Buckets[output.FirstBucket + l];
      if (bucket.IsLeaf())
        bucket.SetFirstTriangle(bucket.FirstTriangle() + static_cast<int32_t>(places[i].Triangle));
      else
        bucket.SetLowerChild(bucket.LowerChild() + offset);
      (*Buckets)[static_cast<size_t>(bucketNumber(i, static_cast<int32_t>(l)))] = bucket;
    }
  });
  if (PairTotal <= 0) PairTotal = 1;
}

TTB_SceneBucketTree::~TTB_SceneBucketTree() = default;

void TTB_SceneBucketTree::ForEachPair(const TTB_PairCallback& callback, TProgressHandler* progress,
                                      const TCancelQuery& cancel) {
  PairCounter = 0;
  GetRoot().ForEachPair(callback, progress, cancel);
}

void TTB_SceneBucketTree::VisitRay(TTB_SceneBucketRay& ray) const { GetRoot().VisitRay(ray); }

void TTB_SceneBucketTree::CollectLeaves(std::vector<const TTB_SceneBucket*>& leaves) const {
  leaves.reserve(leaves.size() + Leaves.size());
  for (const int32_t leaf : Leaves) leaves.push_back(&(*Buckets)[static_cast<size_t>(leaf)]);
}

// Where the parts split from a top keep their buckets, leaves' triangles and boxes: chunks that
// the parts' threads claim from areas all of them share, as the tree's sets do, and that each part
// keeps for the next one it splits. Its own arrays would take a worker's first touch of fresh small
// pages, far slower than large pages on some systems, and once freed stay in its thread's heap.
struct TTB_SceneBucketTop::TPartAreas {
  TPartAreas(size_t threads, size_t longest)
      : Buckets(threads * (longest + TChunkArea<TTB_SceneBucket>::ArrayChunk)),
        Triangles(threads * (6 * longest + TChunkArea<int32_t>::ArrayChunk)),
        Rooms(threads * longest, std::max<size_t>(longest, 1)) {}
  TChunkArea<TTB_SceneBucket> Buckets;
  TChunkArea<int32_t> Triangles;
  // A room for the boxes of a part's triangles, as long as the longest part.
  TChunkArea<TIntBox3D> Rooms;
};

struct TTB_SceneBucketPart::TWork {
  explicit TWork(const TTB_SceneBucketTop& top) : TopSerial(top.Serial) {
    Set.Buckets.Bind(top.PartAreas->Buckets);
    Set.Triangles.Bind(top.PartAreas->Triangles);
  }
  const uint64_t TopSerial;
  TTB_SceneBucketTree::TSubtree Set;
  TIntBox3D* Room = nullptr;
};

TTB_SceneBucketPart::TTB_SceneBucketPart() = default;
TTB_SceneBucketPart::~TTB_SceneBucketPart() = default;

const TTB_SceneBucketTop::TPart& TTB_SceneBucketPart::Begin(const TTB_SceneBucketTop& top,
                                                             size_t part) {
  // The chunks of another top's areas went, or go, with that top.
  if (!Work || Work->TopSerial != top.Serial) Work = std::make_unique<TWork>(top);
  Top = &top;
  const TTB_SceneBucketTop::TPart& root = top.Parts[part];
  TTB_SceneBucketTree::TSubtree& set = Work->Set;
  set.Buckets.Clear();
  set.Triangles.Clear();
  set.Leaves.clear();
  set.Pairs = 0;
  // The leaves list places in the part's list, the boxes' order: a leaf's boxes are read from
  // there, not made again.
  Ids = top.PartLists.data() + root.ListAt;
  if (!top.OnePart()) {
    if (Work->Room == nullptr) Work->Room = top.PartAreas->Rooms.Claim();
    for (size_t k = 0; k < root.Count; ++k) Work->Room[k] = top.Boxes[static_cast<size_t>(Ids[k])];
    Boxes = Work->Room;
  } else {
    // One part lists every triangle in scene order: places are triangles.
    Boxes = top.Boxes.data();
  }
  // Room for the lists on the way down at once: grown step by step, the list would be copied
  // into fresh pages at every step, each page faulted in anew. Pages not written cost nothing.
  if (set.List.capacity() < 4 * root.Count + 1024) {
    TLargeBlockVector<int32_t>().swap(set.List);
    set.List.reserve(4 * root.Count + 1024);
  }
  set.List.resize(root.Count);
  std::iota(set.List.begin(), set.List.end(), 0);
  return root;
}

void TTB_SceneBucketPart::Split(const TTB_SceneBucketTop& top, size_t part) {
  const TTB_SceneBucketTop::TPart& root = Begin(top, part);
  TTB_SceneBucketTree::TSubtree& set = Work->Set;
  set.Buckets.push_back({}).Box = root.Box;
  TTB_SceneBucketTree::TListCounts counts;
  static_cast<THalfCounts&>(counts) = CountHalves(Middles(root.Box), set.List.data(), root.Count, Boxes);
  TTB_SceneBucketTree::SplitPart(set, 0, 0, root.Count, Boxes, counts);
  PairTotal = std::max<int64_t>(set.Pairs, 1);
}

namespace {

// SplitPart's walk without its records: the bucket's list is list[begin, end), its counts
// `counts`; a leaf goes to visit as soon as it is split off, with the share of the part it
// stands for (a bucket's share goes to its halves by their lists' lengths). The lists of the
// buckets on the way down take list[0, top); the halves' lists go above. The list is a stack
// whose size only grows: resizing it for every bucket would fill each half's room with zeros
// before the scatter writes it. `m` are the box's middles: a half's differ from its bucket's on
// the split's axis only, and are made there only.
void SplitLeavesInTurn(TLargeBlockVector<int32_t>& list, size_t top, const TIntBox3D& box,
                       const TMiddles& m, size_t begin, size_t end, const TIntBox3D* boxes,
                       const THalfCounts& counts, double share,
                       const TTB_SceneBucketPart::TLeafVisitor& visit) {
  const size_t n = end - begin;
  const TSplitChoice split = ChooseAxis(box, m, counts, n);
  if (split.Axis < 0) {
    visit.Call(visit.Context, box, std::span<const int32_t>(list.data() + begin, n), share);
    return;
  }
  const int axis = split.Axis;
  const size_t lowerBegin = top;
  const size_t upperBegin = lowerBegin + static_cast<size_t>(counts.Lower[axis]);
  const size_t upperEnd = upperBegin + static_cast<size_t>(counts.Upper[axis]);
  TIntBox3D lowerBox = box, upperBox = box;
  Coordinate(lowerBox.Maximum, axis) = split.LowerMaximum;
  Coordinate(upperBox.Minimum, axis) = split.UpperMinimum;
  if (list.size() < upperEnd + 2) list.resize(upperEnd + 2);
  TMiddles lowerMiddles = m, upperMiddles = m;
  Middle(Coordinate(lowerBox.Minimum, axis), split.LowerMaximum, lowerMiddles.LowerMaximum[axis],
         lowerMiddles.UpperMinimum[axis]);
  Middle(split.UpperMinimum, Coordinate(upperBox.Maximum, axis), upperMiddles.LowerMaximum[axis],
         upperMiddles.UpperMinimum[axis]);
  THalfCounts lowerCounts, upperCounts;
  ScatterOnAxis(axis, list.data(), begin, end, boxes, split.LowerMaximum, split.UpperMinimum,
                lowerBegin, upperBegin + 1, lowerMiddles, upperMiddles, lowerCounts, upperCounts);
  std::memmove(list.data() + upperBegin, list.data() + upperBegin + 1,
               (upperEnd - upperBegin) * sizeof(int32_t));
  const double lowerShare =
      upperEnd > lowerBegin
          ? share * static_cast<double>(upperBegin - lowerBegin) / static_cast<double>(upperEnd - lowerBegin)
          : 0;
  SplitLeavesInTurn(list, upperEnd, lowerBox, lowerMiddles, lowerBegin, upperBegin, boxes,
                    lowerCounts, lowerShare, visit);
  SplitLeavesInTurn(list, upperEnd, upperBox, upperMiddles, upperBegin, upperEnd, boxes,
                    upperCounts, share - lowerShare, visit);
}

} // namespace

void TTB_SceneBucketPart::SplitLeafByLeaf(const TTB_SceneBucketTop& top, size_t part,
                                          const TLeafVisitor& visit) {
  const TTB_SceneBucketTop::TPart& root = Begin(top, part);
  TTB_SceneBucketTree::TSubtree& set = Work->Set;
  PairTotal = 1;
  const TMiddles middles = Middles(root.Box);
  const THalfCounts counts = CountHalves(middles, set.List.data(), root.Count, Boxes);
  SplitLeavesInTurn(set.List, root.Count, root.Box, middles, 0, root.Count, Boxes, counts, 1.0,
                    visit);
}

void TTB_SceneBucketPart::GatherLeafTriangles(std::span<const int32_t> places) {
  LeafTriangles.resize(places.size());
  for (size_t k = 0; k < places.size(); ++k) LeafTriangles[k] = Ids[static_cast<size_t>(places[k])];
}

void TTB_SceneBucketPart::ReportShare(double done, TProgressHandler* progress,
                                      const TCancelQuery& cancel) const {
  if (progress != nullptr) progress->SetProgress(static_cast<int32_t>(100 * std::min(done, 1.0)), "");
  if (cancel && cancel()) throw ECalculationTerminated();
}

size_t TTB_SceneBucketPart::GetLeafCount() const { return Work ? Work->Set.Leaves.size() : 0; }

const TIntBox3D& TTB_SceneBucketPart::GatherLeaf(size_t leaf) {
  const TTB_SceneBucketTree::TSubtree& set = Work->Set;
  const TTB_SceneBucket& bucket = set.Buckets[static_cast<size_t>(set.Leaves[leaf])];
  const auto n = static_cast<size_t>(bucket.TriangleCount);
  const auto first = static_cast<size_t>(bucket.FirstTriangle());
  LeafTriangles.resize(n);
  LeafBoxes.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const auto place = static_cast<size_t>(set.Triangles[first + k]);
    LeafTriangles[k] = Ids[place];
    LeafBoxes[k] = Boxes[place];
  }
  return bucket.Box;
}

void TTB_SceneBucketPart::ReportPairs(int64_t counter, TProgressHandler* progress,
                                      const TCancelQuery& cancel) const {
  if (progress != nullptr) progress->SetProgress(static_cast<int32_t>(100 * counter / PairTotal), "");
  if (cancel && cancel()) throw ECalculationTerminated();
}
