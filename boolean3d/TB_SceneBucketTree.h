// The bucket tree that limits the triangle pairs of the scene to test: boxes split in halves
// while that lowers the number of candidate pairs. Its structure is read by all workers at once;
// the pair counter is the one value they share and write.
#pragma once

#include "boolean3d/TB_Scene.h"
#include "foundation/CalculationThread.h"
#include "foundation/LargeBlocks.h"
#include "foundation/MatrixHelpers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class TProgressHandler;
class TTB_SceneBucketTree;
class TTB_SceneBucketPart;

// Called with the two triangle indices of a candidate pair.
using TTB_PairCallback = std::function<void(int32_t a, int32_t b)>;

// A visitor that walks down the boxes it accepts, such as an axis ray.
class TTB_SceneBucketRay {
public:
  virtual ~TTB_SceneBucketRay() = default;
  virtual bool TestBox(const TIntBox3D& box) = 0;
  // A classification of the triangle for the ray's owner; the tree walk does not call it.
  virtual uint8_t TestTriangle(const TTB_SceneTriangle& triangle) = 0;
  virtual void VisitTriangle(const TTB_SceneTriangle& triangle) = 0;
};

// One box of the tree: an inner bucket with its two halves, or a leaf with its triangles. The
// tree owns every bucket.
class TTB_SceneBucket {
public:
  // Every pair of a leaf's triangles, in list order, whose boxes overlap; an inner bucket runs its
  // lower, then its upper child. Every thousandth pair of the tree's shared count reports
  // progress and asks the cancel query (ECalculationTerminated). A leaf counts all its pairs
  // when it starts, also those a cancellation leaves out.
  void ForEachPair(const TTB_PairCallback& callback, TProgressHandler* progress,
                   const TCancelQuery& cancel) const;
  // The same pairs, counted alike, for callers that prepare a leaf's triangles once:
  // prepare(triangles) before a leaf's pairs, then pair(i, j) with the two triangles' places in
  // that list. With FirstLeafOnly a pair is handed over only in the first leaf, in the order of
  // CollectLeaves, that holds both its triangles: the first time a run over the whole tree meets
  // it.
  // With `claimed`, the pairs count on from *claimed, which the leaves advance, instead of
  // taking their values from the tree's counter: for a caller that took the values of several
  // buckets' pairs with one ClaimPairs.
  template <bool FirstLeafOnly, class Prepare, class Pair>
  void ForEachPairByPlace(Prepare&& prepare, Pair&& pair, TProgressHandler* progress,
                          const TCancelQuery& cancel, int64_t* claimed = nullptr) const;
  // The number of pairs the bucket's leaves count: n * (n - 1) / 2 for each.
  int64_t CountPairs() const;

  bool IsLeaf() const { return Link < 0; }
  const TIntBox3D& GetBox() const { return Box; }
  // A leaf's triangles in scene order; none in an inner bucket.
  std::span<const int32_t> GetTriangles() const;
  // Where a leaf's triangles start in the list of all leaves' triangles, which holds them leaf
  // after leaf in the order of CollectLeaves.
  size_t GetFirstTriangle() const { return IsLeaf() ? static_cast<size_t>(FirstTriangle()) : 0; }
  const TTB_SceneBucket* GetLowerChild() const;
  const TTB_SceneBucket* GetUpperChild() const;

private:
  friend class TTB_SceneBucketTree;
  friend class TTB_SceneBucketTop;
  friend class TTB_SceneBucketPart;
  void VisitRay(TTB_SceneBucketRay& ray) const;
  // A leaf's triangle boxes, by bound in blocks of four, on the stack when they fit: each box is
  // read once per pair, and a row of pairs compares one box with four others at once.
  class TLeafBoxes {
  public:
    TLeafBoxes(const TTB_Scene& scene, std::span<const int32_t> triangles);
    // Boxes already made, as a part of the tree's top keeps them beside its leaves' triangles.
    TLeafBoxes(const TIntBox3D* boxes, size_t count);
    // The boxes at the places listed, in list order.
    TLeafBoxes(const TIntBox3D* boxes, std::span<const int32_t> places);
    TLeafBoxes(const TLeafBoxes&) = delete;
    TLeafBoxes& operator=(const TLeafBoxes&) = delete;
    // Notes for each box on which axes its minimum lies at or below the bound's (bit 0 for x, 1
    // for y, 2 for z): the common box of two boxes has its minimum above the bound on every axis
    // unless both have a bit in common.
    void MarkFirstLeafBound(const TVector3i& bound);
    // The places j > i, ascending, of the boxes that overlap box i (bounds included), written to
    // `places`, which has room for all and three more (written, not counted); their number. With `firstLeafOnly`, only the pairs whose
    // common box's minimum lies above the marked bound on every axis.
    size_t OverlapsAfter(size_t i, bool firstLeafOnly, uint32_t* places) const;
    // Room for the places of one row and three more, after the bounds: the row loop keeps no
    // buffer of its own, and so no object to free when a pair throws.
    uint32_t* GetPlaces() const { return reinterpret_cast<uint32_t*>(Bounds + BlockInts * Blocks); }

  private:
    // Room for the bounds and the marks, the padding's set to 0, and for the places of a row;
    // the first block.
    int32_t* Allocate(size_t count);
    static constexpr size_t LocalCount = 64;
    static constexpr size_t BlockInts = 28;
    // Blocks of four boxes, each block's seven rows of four lanes side by side: minimum x, y, z,
    // then maximum x, y, z, then the marks of MarkFirstLeafBound. A row of pairs reads each
    // block from one place, and box i from one other, instead of from seven arrays apart.
    int32_t* Bounds;
    // For each value of a box's marks, one past the last box whose marks share no bit with it:
    // no box after it pairs with one of those marks, and a row stops there.
    size_t Reach[8];
    size_t Count;
    size_t Blocks;
    alignas(16) int32_t Local[7 * LocalCount + LocalCount + 3];
    std::vector<int32_t> Large;
  };
  // A leaf's pairs as ForEachPairByPlace hands them over, the leaf's triangles' boxes side by
  // side: `counter` is the count before its first pair, and report(value) is called at every
  // multiple of 1,000 that its pairs reach.
  template <bool FirstLeafOnly, class Pair, class Report>
  static void ForEachLeafPair(const TIntBox3D& leafBox, const TVector3i& treeMinimum,
                              TLeafBoxes& boxes, size_t n, int64_t counter, Pair&& pair,
                              Report&& report);
  template <bool FirstLeafOnly, class Prepare, class Pair>
  void ForEachPairOfLeaf(Prepare& prepare, Pair& pair, TProgressHandler* progress,
                         const TCancelQuery& cancel, int64_t* claimed) const;
  // At a multiple of 1,000 pairs: the progress, then the cancel query.
  void ReportPairs(int64_t counter, TProgressHandler* progress, const TCancelQuery& cancel) const;

  // The tree the bucket belongs to, from the head of the bucket's large page: a pointer in every
  // record would make it a fifth larger, and a large scene's tree has hundreds of thousands.
  const TTB_SceneBucketTree& Owner() const;

  // An inner bucket's lower child's number in the tree, the upper one following it; in a leaf
  // -1 - its first triangle's place in the tree's list. One field for both keeps the record at
  // 32 bytes.
  int32_t LowerChild() const { return Link; }
  int32_t FirstTriangle() const { return -1 - Link; }
  void SetLowerChild(int32_t bucket) { Link = bucket; }
  void SetFirstTriangle(int32_t place) { Link = -1 - place; }

  TIntBox3D Box{};
  int32_t Link = -1;
  int32_t TriangleCount = 0;
};

// The top of the bucket tree: its buckets split level by level on all threads, the shorter ones
// each on one thread, down to the parts whose lists one thread splits, and the parts' lists. The tree splits every part at once;
// the intersection stage instead splits each part when a worker takes it (TTB_SceneBucketPart)
// and drops it once its pairs are tested, so that the tree is never held whole. The parts'
// leaves, part after part, are the tree's in the order of CollectLeaves.
class TTB_SceneBucketTop {
public:
  // The top that the tree's constructor splits for the same thread count.
  explicit TTB_SceneBucketTop(const TTB_Scene& scene, int32_t threadCount = 0);
  ~TTB_SceneBucketTop();
  TTB_SceneBucketTop(const TTB_SceneBucketTop&) = delete;
  TTB_SceneBucketTop& operator=(const TTB_SceneBucketTop&) = delete;

  const TTB_Scene& GetScene() const { return Scene; }
  const TIntBox3D& GetBox() const { return Box; }
  size_t GetPartCount() const { return Parts.size(); }
  // The triangles a part lists before it is split.
  size_t GetPartSize(size_t part) const { return Parts[part].Count; }

private:
  friend class TTB_SceneBucketTree;
  friend class TTB_SceneBucketPart;
  struct TPart {
    TIntBox3D Box;
    // Its number among the tree's buckets.
    int32_t Bucket;
    // Where its list starts in PartLists.
    size_t ListAt, Count;
  };

  const TTB_Scene& Scene;
  // Tells this top from one made later at the same address, for the parts split from it.
  uint64_t Serial;
  TIntBox3D Box{};
  size_t Threads = 1;
  // Below this the parts are split, each on one thread: the whole tree for one thread.
  size_t ShortList = SIZE_MAX;
  // The buckets above the parts as the tree numbers them, and the parts in the order of their
  // leaves.
  std::vector<TTB_SceneBucket> TopBuckets;
  std::vector<TPart> Parts;
  TLargeBlockVector<int32_t> PartLists;
  // The boxes of all triangles in scene order, made with the top's box: each level of the top
  // reads every box, and each part copies its own boxes from here. Made from the scene at every
  // read, their corners were fetched from all over the scene's arrays again at every level.
  TLargeBlockVector<TIntBox3D> Boxes;
  // Whether one part lists all triangles in scene order (one thread): its places are triangles.
  bool OnePart() const { return ShortList == SIZE_MAX; }
  // For the parts split from the top one at a time (TTB_SceneBucketPart), on their threads.
  struct TPartAreas;
  std::unique_ptr<TPartAreas> PartAreas;
};

// One part of the top split into its buckets on the calling thread, in arrays kept from one part
// to the next: a worker of the intersection stage splits the parts it takes into one of these,
// one after another. Its arrays are in areas of the top's: it is read only while the top it was
// split from lives.
class TTB_SceneBucketPart {
public:
  TTB_SceneBucketPart();
  ~TTB_SceneBucketPart();
  TTB_SceneBucketPart(const TTB_SceneBucketPart&) = delete;
  TTB_SceneBucketPart& operator=(const TTB_SceneBucketPart&) = delete;

  // Splits the top's part as the tree splits it; the part split before goes.
  void Split(const TTB_SceneBucketTop& top, size_t part);
  size_t GetLeafCount() const;
  // The pairs, and the prepare calls, that TTB_SceneBucket::ForEachPairByPlace makes for the
  // part's bucket in the whole tree, in the same order. They count from 0 on their own; the
  // progress is their share of the part's n * n div 2 over the leaves, at least 1.
  template <bool FirstLeafOnly, class Prepare, class Pair>
  void ForEachPairByPlace(Prepare&& prepare, Pair&& pair, TProgressHandler* progress,
                          const TCancelQuery& cancel);
  // Split, then ForEachPairByPlace, in one walk: each leaf's pairs are handed over as soon as the
  // split reaches the leaf, in the same order, and the part's buckets and leaves are not kept
  // (GetLeafCount() gives 0 after it), so that the leaf's boxes are read while the split has
  // them at hand and no bucket's record is written. The progress is the share of the part done,
  // each bucket's share going to its halves by the lengths of their lists.
  template <bool FirstLeafOnly, class Prepare, class Pair>
  void SplitForEachPairByPlace(const TTB_SceneBucketTop& top, size_t part, Prepare&& prepare,
                               Pair&& pair, TProgressHandler* progress, const TCancelQuery& cancel);

  // A leaf as the split hands it over: its box, its entries' places in the part's list, and the
  // share of the part it stands for.
  struct TLeafVisitor {
    void* Context;
    void (*Call)(void* context, const TIntBox3D& box, std::span<const int32_t> places, double share);
  };

private:
  // Takes the top's part: its list, the boxes of its triangles; the part split before goes.
  const TTB_SceneBucketTop::TPart& Begin(const TTB_SceneBucketTop& top, size_t part);
  void SplitLeafByLeaf(const TTB_SceneBucketTop& top, size_t part, const TLeafVisitor& visit);
  // The triangles at the places listed, into LeafTriangles.
  void GatherLeafTriangles(std::span<const int32_t> places);
  // At a multiple of 1,000 pairs: the share done as progress, then the cancel query.
  void ReportShare(double done, TProgressHandler* progress, const TCancelQuery& cancel) const;
  // Copies the leaf's triangles and their boxes side by side into LeafTriangles and LeafBoxes;
  // returns its box.
  const TIntBox3D& GatherLeaf(size_t leaf);
  // At a multiple of 1,000 pairs: the progress, then the cancel query.
  void ReportPairs(int64_t counter, TProgressHandler* progress, const TCancelQuery& cancel) const;

  struct TWork;
  std::unique_ptr<TWork> Work;
  const TTB_SceneBucketTop* Top = nullptr;
  // The part's triangles in its list's order, and their boxes: a leaf lists places in these.
  const int32_t* Ids = nullptr;
  const TIntBox3D* Boxes = nullptr;
  int64_t PairTotal = 1;
  std::vector<int32_t> LeafTriangles;
  std::vector<TIntBox3D> LeafBoxes;
};

class TTB_SceneBucketTree {
public:
  // Splits the box of all triangles at once, recursively, while a split lowers the number of
  // candidate pairs; below its top the halves are split on up to `threadCount` threads at once
  // (0: one per processor). The tree is the same for every count.
  explicit TTB_SceneBucketTree(const TTB_Scene& scene, int32_t threadCount = 0);
  ~TTB_SceneBucketTree();
  TTB_SceneBucketTree(const TTB_SceneBucketTree&) = delete;
  TTB_SceneBucketTree& operator=(const TTB_SceneBucketTree&) = delete;

  // Counts from 0 and runs the root.
  void ForEachPair(const TTB_PairCallback& callback, TProgressHandler* progress,
                   const TCancelQuery& cancel);
  void VisitRay(TTB_SceneBucketRay& ray) const;
  // Depth first, lower child before upper child.
  void CollectLeaves(std::vector<const TTB_SceneBucket*>& leaves) const;
  // The leaves in the order of CollectLeaves, kept from the build: a caller that hands out
  // ranges of leaves need not walk the tree first.
  size_t GetLeafCount() const { return Leaves.size(); }
  const TTB_SceneBucket& GetLeaf(size_t index) const { return (*Buckets)[static_cast<size_t>(Leaves[index])]; }

  const TTB_Scene& GetScene() const { return Scene; }
  const TTB_SceneBucket& GetRoot() const { return (*Buckets)[0]; }
  const TIntBox3D& GetBox() const { return Box; }
  // The box of a scene triangle's corners, made from them at each call: a table of boxes would
  // hold 24 bytes a triangle for as long as the tree lives.
  TIntBox3D GetTriangleBox(int32_t triangle) const;
  // The sum of n * n div 2 over the leaves, at least 1: the base of the progress.
  int64_t GetPairTotal() const { return PairTotal; }
  int64_t GetPairCounter() const { return PairCounter.load(); }
  // Takes `count` values of the pair counter at once; returns the value before them.
  int64_t ClaimPairs(int64_t count) const { return PairCounter.fetch_add(count); }

private:
  friend class TTB_SceneBucket;
  friend class TTB_SceneBucketPart;
  struct TSubtree;
  struct TListCounts;
  // Splits a part's bucket whose triangles are the list's from begin to end, then its halves;
  // `counts` are its list's counts.
  static void SplitPart(TSubtree& part, size_t bucket, size_t begin, size_t end,
                        const TIntBox3D* boxes, const TListCounts& counts);
  static void MakeHalves(const TIntBox3D& box, int axis, int32_t lowerMaximum,
                         int32_t upperMinimum, TTB_SceneBucket& lower, TTB_SceneBucket& upper);

  const TTB_Scene& Scene;
  // The buckets, zeroed and on large pages: the threads that copy the parts' buckets in are the
  // first to touch them, and a few large pages cost far less to fault in than the thousands of
  // small ones that the buckets of a large scene fill. The first record's room of every large
  // page holds the tree's address, for the buckets on that page (TTB_SceneBucket::Owner).
  class TBucketArray {
  public:
    static constexpr size_t PerPage = largeblocks::LargePage / sizeof(TTB_SceneBucket) - 1;
    TBucketArray(size_t count, const TTB_SceneBucketTree* tree);
    ~TBucketArray();
    TBucketArray(const TBucketArray&) = delete;
    TBucketArray& operator=(const TBucketArray&) = delete;
    TTB_SceneBucket& operator[](size_t i) { return Data[i + i / PerPage + 1]; }

  private:
    TTB_SceneBucket* Data;
    size_t Bytes;
  };
  // The root first; the two halves of a bucket next to each other.
  std::unique_ptr<TBucketArray> Buckets;
  // The leaves' triangles, leaf after leaf in the order of CollectLeaves.
  TLargeBlockVector<int32_t> LeafTriangles;
  // The leaves' numbers in Buckets, in the order of CollectLeaves.
  TLargeBlockVector<int32_t> Leaves;
  TIntBox3D Box{};
  int64_t PairTotal = 0;
  // Several workers enumerating different leaves count here at once. On a cache line of its
  // own: the workers read the fields above for every leaf, and each increment would otherwise
  // take that line away from all of them.
  alignas(64) mutable std::atomic<int64_t> PairCounter{0};
};

inline const TTB_SceneBucketTree& TTB_SceneBucket::Owner() const {
  const auto page = reinterpret_cast<uintptr_t>(this) & ~uintptr_t{largeblocks::LargePage - 1};
  return **reinterpret_cast<const TTB_SceneBucketTree* const*>(page);
}

template <bool FirstLeafOnly, class Prepare, class Pair>
void TTB_SceneBucket::ForEachPairByPlace(Prepare&& prepare, Pair&& pair, TProgressHandler* progress,
                                         const TCancelQuery& cancel, int64_t* claimed) const {
  if (!IsLeaf()) {
    GetLowerChild()->ForEachPairByPlace<FirstLeafOnly>(prepare, pair, progress, cancel, claimed);
    GetUpperChild()->ForEachPairByPlace<FirstLeafOnly>(prepare, pair, progress, cancel, claimed);
    return;
  }
  ForEachPairOfLeaf<FirstLeafOnly>(prepare, pair, progress, cancel, claimed);
}

template <bool FirstLeafOnly, class Prepare, class Pair>
void TTB_SceneBucket::ForEachPairOfLeaf(Prepare& prepare, Pair& pair, TProgressHandler* progress,
                                        const TCancelQuery& cancel, int64_t* claimed) const {
  const std::span<const int32_t> triangles = GetTriangles();
  prepare(triangles);
  const TTB_SceneBucketTree& tree = Owner();
  TLeafBoxes boxes(tree.Scene, triangles);
  // The leaf takes the counter values of all its pairs with one increment: its pairs count on
  // from the value that increment returned, as if counted one by one without another worker in
  // between, so every multiple of 1,000 is met exactly once over all workers. One shared
  // increment per pair would make the workers queue for the counter's cache line.
  const auto n = static_cast<int64_t>(triangles.size());
  int64_t counter;
  if (claimed != nullptr) {
    counter = *claimed;
    *claimed += n * (n - 1) / 2;
  } else {
    counter = tree.PairCounter.fetch_add(n * (n - 1) / 2);
  }
  ForEachLeafPair<FirstLeafOnly>(
      Box, tree.Box.Minimum, boxes, triangles.size(), counter, pair,
      [&](int64_t value) { ReportPairs(value, progress, cancel); });
}

// The pairs (i, places[k]) for k below count: by the caller's Row where it has one, which can
// keep what it reads of entry i for the whole run, otherwise one call per pair.
template <class Pair>
[[gnu::always_inline]] inline void PairRow(Pair& pair, size_t i, const uint32_t* places,
                                           size_t count) {
  if constexpr (requires { pair.Row(i, places, count); })
    pair.Row(i, places, count);
  else
    for (size_t k = 0; k < count; ++k) pair(i, static_cast<size_t>(places[k]));
}

// A row of `rowLength` pairs, counted on from `counter`, that reaches at least one multiple of
// 1,000: its pairs, with report(value) before the pair that reaches each multiple (the
// untilReport'th of the row, then every thousandth); the count up to the next multiple after
// the row. Out of line, so that the rows without a report keep none of its values at hand.
template <class Pair, class Report>
[[gnu::noinline, gnu::cold]] size_t PairRowWithReports(Pair& pair, Report& report, size_t i,
                                                       const uint32_t* places, size_t count,
                                                       int64_t counter, size_t rowLength,
                                                       size_t untilReport) {
  size_t k = 0;
  for (; untilReport <= rowLength; untilReport += 1000) {
    const size_t reportAt = i + untilReport;
    const size_t from = k;
    while (k < count && places[k] < reportAt) ++k;
    PairRow(pair, i, places + from, k - from);
    report(counter + static_cast<int64_t>(untilReport));
  }
  PairRow(pair, i, places + k, count - k);
  return untilReport - rowLength;
}

// Out of line: in its callers' frames the row loop shared the registers with their own values
// and kept its counts on the stack across the two calls of every row.
template <bool FirstLeafOnly, class Pair, class Report>
[[gnu::noinline]] void TTB_SceneBucket::ForEachLeafPair(const TIntBox3D& leafBox, const TVector3i& treeMinimum,
                                      TLeafBoxes& boxes, size_t n, int64_t counter,
                                      Pair&& pair, Report&& report) {
  // Two boxes that overlap meet the same leaves: those that the box they have in common meets.
  // The first of them descends to the lower half wherever that common box reaches into it, so
  // it is this leaf exactly when the common box's minimum lies above this leaf's minimum on
  // every axis on which some split put the leaf in an upper half (where the leaf's minimum is
  // above the tree's).
  const TVector3i bound{leafBox.Minimum.x > treeMinimum.x ? leafBox.Minimum.x : INT32_MIN,
                        leafBox.Minimum.y > treeMinimum.y ? leafBox.Minimum.y : INT32_MIN,
                        leafBox.Minimum.z > treeMinimum.z ? leafBox.Minimum.z : INT32_MIN};
  if constexpr (FirstLeafOnly) boxes.MarkFirstLeafBound(bound);
  uint32_t* const places = boxes.GetPlaces();
  // Row i holds the pairs (i, j > i), counted in the order of j: the report at a multiple of
  // 1,000 comes before the pair that reaches it, whether that pair's boxes overlap or not.
  // `untilReport` counts the pairs up to and including the one that reaches the next multiple;
  // the rows that end before it, nearly all, hand their pairs over in one call and keep no
  // other count across the two calls of the row.
  size_t untilReport = static_cast<size_t>(1000 - counter % 1000);
  for (size_t i = 0; i + 1 < n; ++i) {
    const size_t count = boxes.OverlapsAfter(i, FirstLeafOnly, places);
    const size_t rowLength = n - 1 - i;
    if (rowLength < untilReport) [[likely]] {
      untilReport -= rowLength;
      PairRow(pair, i, places, count);
    } else {
      // The rows before i hold i * (n - 1) - i * (i - 1) / 2 pairs.
      const auto before = static_cast<int64_t>(i * (2 * n - i - 1) / 2);
      untilReport = PairRowWithReports(pair, report, i, places, count, counter + before,
                                       rowLength, untilReport);
    }
  }
}

template <bool FirstLeafOnly, class Prepare, class Pair>
void TTB_SceneBucketPart::ForEachPairByPlace(Prepare&& prepare, Pair&& pair,
                                             TProgressHandler* progress,
                                             const TCancelQuery& cancel) {
  int64_t counter = 0;
  const TVector3i& treeMinimum = Top->GetBox().Minimum;
  for (size_t leaf = 0, leaves = GetLeafCount(); leaf < leaves; ++leaf) {
    const TIntBox3D& box = GatherLeaf(leaf);
    prepare(std::span<const int32_t>(LeafTriangles));
    const auto n = static_cast<int64_t>(LeafTriangles.size());
    TTB_SceneBucket::TLeafBoxes boxes(LeafBoxes.data(), LeafTriangles.size());
    TTB_SceneBucket::ForEachLeafPair<FirstLeafOnly>(
        box, treeMinimum, boxes, LeafTriangles.size(), counter, pair,
        [&](int64_t value) { ReportPairs(value, progress, cancel); });
    counter += n * (n - 1) / 2;
  }
}


template <bool FirstLeafOnly, class Prepare, class Pair>
void TTB_SceneBucketPart::SplitForEachPairByPlace(const TTB_SceneBucketTop& top, size_t part,
                                                  Prepare&& prepare, Pair&& pair,
                                                  TProgressHandler* progress,
                                                  const TCancelQuery& cancel) {
  int64_t counter = 0;
  double done = 0;
  const TVector3i treeMinimum = top.GetBox().Minimum;
  auto visit = [&](const TIntBox3D& box, std::span<const int32_t> places, double share) {
    GatherLeafTriangles(places);
    prepare(std::span<const int32_t>(LeafTriangles));
    const auto n = static_cast<int64_t>(places.size());
    TTB_SceneBucket::TLeafBoxes boxes(Boxes, places);
    TTB_SceneBucket::ForEachLeafPair<FirstLeafOnly>(
        box, treeMinimum, boxes, places.size(), counter, pair,
        [&](int64_t) { ReportShare(done, progress, cancel); });
    counter += n * (n - 1) / 2;
    done += share;
  };
  using TVisit = decltype(visit);
  const TLeafVisitor visitor{&visit, [](void* context, const TIntBox3D& box,
                                        std::span<const int32_t> places, double share) {
                               (*static_cast<TVisit*>(context))(box, places, share);
                             }};
  SplitLeafByLeaf(top, part, visitor);
}
