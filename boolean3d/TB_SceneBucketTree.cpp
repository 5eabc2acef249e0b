// Splitting the scene's box until the candidate pairs stop falling, and enumerating them.
#include "boolean3d/TB_SceneBucketTree.h"

#include "boolean3d/TB_Parallel.h"
#include "foundation/ProgressHandler.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace {

int32_t Coordinate(const TVector3i& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
int32_t& Coordinate(TVector3i& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

int64_t Extent(const TIntBox3D& box, int axis) {
  return int64_t{Coordinate(box.Maximum, axis)} - Coordinate(box.Minimum, axis);
}

TIntBox3D TriangleBox(const TTB_Scene& scene, int32_t triangle) {
  const TTB_SceneTriangle& t = scene.GetTriangle(triangle);
  return IntTriangleBox3D(scene.GetVertex(t.Corners[0]), scene.GetVertex(t.Corners[1]),
                          scene.GetVertex(t.Corners[2]));
}

// How a bucket is split: the axis (-1 for none, a leaf) and the bounds of its halves.
struct TSplitChoice {
  int Axis = -1;
  int32_t LowerMaximum = 0, UpperMinimum = 0;
};

TSplitChoice ChooseSplit(const TIntBox3D& box, const int32_t* list, size_t n,
                         const TIntBox3D* boxes) {
  // Both halves contain the middle coordinate.
  int32_t lowerMaximum[3], upperMinimum[3];
  for (int axis = 0; axis < 3; ++axis) {
    const int64_t e = Extent(box, axis);
    lowerMaximum[axis] = static_cast<int32_t>(Coordinate(box.Maximum, axis) - e / 2);
    upperMinimum[axis] = static_cast<int32_t>(Coordinate(box.Minimum, axis) + e / 2 + e % 2);
  }
  // Every triangle of the list overlaps the bucket, so it overlaps a half exactly when it
  // reaches across that half's inner bound. Counted for all three axes in one pass.
  int64_t lowerCount[3] = {0, 0, 0}, upperCount[3] = {0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    const TIntBox3D& b = boxes[list[i]];
    lowerCount[0] += b.Minimum.x <= lowerMaximum[0];
    lowerCount[1] += b.Minimum.y <= lowerMaximum[1];
    lowerCount[2] += b.Minimum.z <= lowerMaximum[2];
    upperCount[0] += b.Maximum.x >= upperMinimum[0];
    upperCount[1] += b.Maximum.y >= upperMinimum[1];
    upperCount[2] += b.Maximum.z >= upperMinimum[2];
  }
  // The largest extent first; equal extents keep x before y before z.
  int axes[3] = {0, 1, 2};
  std::stable_sort(axes, axes + 3, [&](int a, int b) { return Extent(box, a) > Extent(box, b); });
  const auto total = static_cast<int64_t>(n);
  for (const int axis : axes) {
    const int64_t nl = lowerCount[axis], nu = upperCount[axis];
    if (nl * nl + nu * nu < total * total) return {axis, lowerMaximum[axis], upperMinimum[axis]};
  }
  return {};
}

// The halves' lists, in the list's order.
void SplitList(const TSplitChoice& split, const int32_t* list, size_t n, const TIntBox3D* boxes,
               std::vector<int32_t>& lower, std::vector<int32_t>& upper) {
  for (size_t i = 0; i < n; ++i)
    if (Coordinate(boxes[list[i]].Minimum, split.Axis) <= split.LowerMaximum) lower.push_back(list[i]);
  for (size_t i = 0; i < n; ++i)
    if (Coordinate(boxes[list[i]].Maximum, split.Axis) >= split.UpperMinimum) upper.push_back(list[i]);
}

} // namespace

// A part of the tree split on one thread: its buckets, its root first and numbered from there,
// and its leaves' triangles.
struct TTB_SceneBucketTree::TSubtree {
  std::vector<TTB_SceneBucket> Buckets;
  std::vector<int32_t> Triangles;
  // Its leaves, numbered in the part, in the order of CollectLeaves.
  std::vector<int32_t> Leaves;
  int64_t Pairs = 0;
};

// The buckets where the split on one thread stopped, in the order of CollectLeaves, each with
// its list and the part split below it. The other threads take each bucket as soon as the top
// has put it here and split its part while the top goes on above the later ones: only the
// levels above the first bucket wait for one thread.
struct TTB_SceneBucketTree::TTopPart {
  struct TItem {
    int32_t Bucket = 0;
    TIntBox3D Box{};
    std::vector<int32_t> List;
    TSubtree Part;
    std::exception_ptr Error;
  };
  // Items never move once added (a deque), so a thread keeps the one it took while more come.
  std::deque<TItem> Items;
  std::mutex Mutex;
  std::condition_variable Added;
  size_t Taken = 0;
  bool Complete = false;

  void Add(int32_t bucket, const TIntBox3D& box, std::vector<int32_t> list) {
    {
      const std::lock_guard lock(Mutex);
      TItem& item = Items.emplace_back();
      item.Bucket = bucket;
      item.Box = box;
      item.List = std::move(list);
    }
    Added.notify_one();
  }
  void Close() {
    {
      const std::lock_guard lock(Mutex);
      Complete = true;
    }
    Added.notify_all();
  }
  // The next bucket no thread has taken, waiting while the top may still add one; none once
  // every bucket is taken and the top is closed.
  TItem* Take() {
    std::unique_lock lock(Mutex);
    Added.wait(lock, [this] { return Taken < Items.size() || Complete; });
    return Taken < Items.size() ? &Items[Taken++] : nullptr;
  }
};

std::span<const int32_t> TTB_SceneBucket::GetTriangles() const {
  if (TriangleCount == 0) return {};
  return {Tree->LeafTriangles.data() + FirstTriangle, static_cast<size_t>(TriangleCount)};
}

const TTB_SceneBucket* TTB_SceneBucket::GetLowerChild() const {
  return IsLeaf() ? nullptr : &Tree->Buckets[LowerChild];
}

const TTB_SceneBucket* TTB_SceneBucket::GetUpperChild() const {
  return IsLeaf() ? nullptr : &Tree->Buckets[LowerChild + 1];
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

const TIntBox3D* TTB_SceneBucket::GatherBoxes(std::span<const int32_t> triangles,
                                              std::span<TIntBox3D> local,
                                              std::vector<TIntBox3D>& large) const {
  TIntBox3D* boxes = local.data();
  if (triangles.size() > local.size()) {
    large.resize(triangles.size());
    boxes = large.data();
  }
  for (size_t i = 0; i < triangles.size(); ++i) boxes[i] = TriangleBox(Tree->Scene, triangles[i]);
  return boxes;
}

void TTB_SceneBucket::ReportPairs(int64_t counter, TProgressHandler* progress,
                                  const TCancelQuery& cancel) const {
  if (progress != nullptr)
    progress->SetProgress(static_cast<int32_t>(100 * counter / Tree->PairTotal), "");
  if (cancel && cancel()) throw ECalculationTerminated();
}

void TTB_SceneBucket::VisitRay(TTB_SceneBucketRay& ray) const {
  if (!ray.TestBox(Box)) return;
  if (!IsLeaf()) {
    GetLowerChild()->VisitRay(ray);
    GetUpperChild()->VisitRay(ray);
    return;
  }
  for (const int32_t triangle : GetTriangles())
    if (ray.TestBox(TriangleBox(Tree->Scene, triangle)))
      ray.VisitTriangle(Tree->Scene.GetTriangle(triangle));
}

TIntBox3D TTB_SceneBucketTree::GetTriangleBox(int32_t triangle) const {
  return TriangleBox(Scene, triangle);
}

void TTB_SceneBucketTree::SplitPart(TSubtree& part, int32_t bucket, size_t begin, size_t end,
                                    std::vector<int32_t>& list, const TIntBox3D* boxes) {
  const TIntBox3D box = part.Buckets[bucket].Box;
  const size_t n = end - begin;
  const TSplitChoice split = ChooseSplit(box, list.data() + begin, n, boxes);
  if (split.Axis < 0) {
    TTB_SceneBucket& leaf = part.Buckets[bucket];
    leaf.FirstTriangle = part.Triangles.size();
    leaf.TriangleCount = static_cast<int32_t>(n);
    part.Leaves.push_back(bucket);
    part.Triangles.insert(part.Triangles.end(), list.begin() + static_cast<std::ptrdiff_t>(begin),
                          list.begin() + static_cast<std::ptrdiff_t>(end));
    part.Pairs += static_cast<int64_t>(n) * static_cast<int64_t>(n) / 2;
    return;
  }
  // The halves' lists go on top of the list, in its order, and are taken off again when the
  // halves are done.
  const size_t lowerBegin = list.size();
  for (size_t i = begin; i < end; ++i)
    if (Coordinate(boxes[list[i]].Minimum, split.Axis) <= split.LowerMaximum)
      list.push_back(list[i]);
  const size_t upperBegin = list.size();
  for (size_t i = begin; i < end; ++i)
    if (Coordinate(boxes[list[i]].Maximum, split.Axis) >= split.UpperMinimum)
      list.push_back(list[i]);
  const size_t upperEnd = list.size();
  const auto lower = static_cast<int32_t>(part.Buckets.size());
  part.Buckets[bucket].LowerChild = lower;
  part.Buckets.resize(part.Buckets.size() + 2);
  MakeHalves(box, split.Axis, split.LowerMaximum, split.UpperMinimum, part.Buckets[lower],
             part.Buckets[lower + 1]);
  SplitPart(part, lower, lowerBegin, upperBegin, list, boxes);
  SplitPart(part, lower + 1, upperBegin, upperEnd, list, boxes);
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

TTB_SceneBucketTree::TTB_SceneBucketTree(const TTB_Scene& scene, int32_t threadCount)
    : Scene(scene) {
  const int32_t count = scene.GetTriangleCount();
  const size_t threads =
      std::clamp<size_t>(static_cast<size_t>(count) / 1024, 1,
                         threadCount > 0 ? static_cast<size_t>(threadCount) : TB_ProcessorThreadCount());
  // Every split reads the boxes: made once for the build, on all threads, and dropped after it.
  TLargeBlockVector<TIntBox3D> boxes(static_cast<size_t>(count));
  std::vector<int32_t> list(static_cast<size_t>(count));
  parallelparts::ForEachRange(static_cast<size_t>(count), 1024, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) boxes[i] = TriangleBox(scene, static_cast<int32_t>(i));
  });
  if (count > 0) Box = TIntBox3D{scene.GetVertex(scene.GetTriangle(0).Corners[0]),
                                 scene.GetVertex(scene.GetTriangle(0).Corners[0])};
  // From the first corner of the first triangle, widened by every corner.
  for (const TIntBox3D& b : boxes) {
    ExtendIntBox3D(Box, b.Minimum);
    ExtendIntBox3D(Box, b.Maximum);
  }
  for (int32_t i = 0; i < count; ++i) list[i] = i;
  Buckets.emplace_back();
  Buckets.front().Box = Box;

  // The top on one thread, the parts below it on all threads, each into arrays of its own;
  // then the parts are put together in the order of their leaves. Whichever thread takes part 0
  // splits the top: every other one waits in Take only while a thread that took an earlier part
  // is working, so even one thread alone gets through.
  TTopPart top;
  const size_t shortList =
      threads > 1 ? std::max<size_t>(static_cast<size_t>(count) / (8 * threads), 1024) : SIZE_MAX;
  const auto splitParts = [&top, &boxes] {
    while (TTopPart::TItem* item = top.Take()) {
      try {
        item->Part.Buckets.emplace_back().Box = item->Box;
        SplitPart(item->Part, 0, 0, item->List.size(), item->List, boxes.data());
        std::vector<int32_t>().swap(item->List);
      } catch (...) {
        item->Error = std::current_exception();
      }
    }
  };
  parallelparts::ForEachPart(threads, threads, [&](size_t part) {
    if (part == 0) {
      try {
        SplitTop(0, std::move(list), shortList, top, boxes.data());
      } catch (...) {
        top.Close();
        throw;
      }
      top.Close();
    }
    splitParts();
  });
  // The first part that failed in the order of the leaves, as one thread would have met it.
  for (const TTopPart::TItem& item : top.Items)
    if (item.Error) std::rethrow_exception(item.Error);
  TLargeBlockVector<TIntBox3D>().swap(boxes);

  // Where each part's buckets, leaves and triangles go; then every part is copied there on
  // its own thread.
  struct TPlace {
    size_t Bucket = 0, Leaf = 0, Triangle = 0;
  };
  std::vector<TPlace> places(top.Items.size());
  TPlace end{Buckets.size(), 0, 0};
  for (size_t i = 0; i < top.Items.size(); ++i) {
    const TSubtree& part = top.Items[i].Part;
    places[i] = end;
    end.Bucket += part.Buckets.size() - 1;
    end.Leaf += part.Leaves.size();
    end.Triangle += part.Triangles.size();
    PairTotal += part.Pairs;
  }
  for (TTB_SceneBucket& bucket : Buckets) bucket.Tree = this;
  Buckets.resize(end.Bucket);
  Leaves.resize(end.Leaf);
  LeafTriangles.resize(end.Triangle);
  parallelparts::ForEachPart(top.Items.size(), threads, [&](size_t i) {
    TTopPart::TItem& item = top.Items[i];
    TSubtree& part = item.Part;
    // The part's root is the bucket it was split from; its other buckets follow the tree's.
    const auto offset = static_cast<int32_t>(places[i].Bucket) - 1;
    const auto bucketNumber = [&](int32_t l) { return l == 0 ? item.Bucket : l + offset; };
    for (size_t l = 0; l < part.Buckets.size(); ++l) {
      TTB_SceneBucket bucket = part.Buckets[l];
      if (bucket.LowerChild >= 0) bucket.LowerChild += offset;
      bucket.FirstTriangle += places[i].Triangle;
      bucket.Tree = this;
      Buckets[bucketNumber(static_cast<int32_t>(l))] = bucket;
    }
    for (size_t k = 0; k < part.Leaves.size(); ++k)
      Leaves[places[i].Leaf + k] = bucketNumber(part.Leaves[k]);
    std::copy(part.Triangles.begin(), part.Triangles.end(),
              LeafTriangles.begin() + static_cast<std::ptrdiff_t>(places[i].Triangle));
    part = TSubtree();
  });
  if (PairTotal <= 0) PairTotal = 1;
}

TTB_SceneBucketTree::~TTB_SceneBucketTree() = default;

void TTB_SceneBucketTree::SplitTop(int32_t bucket, std::vector<int32_t> list, size_t shortList,
                                   TTopPart& top, const TIntBox3D* boxes) {
  if (list.size() > shortList) {
    const TIntBox3D box = Buckets[bucket].Box;
    const TSplitChoice split = ChooseSplit(box, list.data(), list.size(), boxes);
    if (split.Axis >= 0) {
      std::vector<int32_t> lowerList, upperList;
      SplitList(split, list.data(), list.size(), boxes, lowerList, upperList);
      std::vector<int32_t>().swap(list);
      const auto lower = static_cast<int32_t>(Buckets.size());
      Buckets[bucket].LowerChild = lower;
      Buckets.resize(Buckets.size() + 2);
      MakeHalves(box, split.Axis, split.LowerMaximum, split.UpperMinimum, Buckets[lower],
                 Buckets[lower + 1]);
      SplitTop(lower, std::move(lowerList), shortList, top, boxes);
      SplitTop(lower + 1, std::move(upperList), shortList, top, boxes);
      return;
    }
  }
  top.Add(bucket, Buckets[bucket].Box, std::move(list));
}

void TTB_SceneBucketTree::ForEachPair(const TTB_PairCallback& callback, TProgressHandler* progress,
                                      const TCancelQuery& cancel) {
  PairCounter = 0;
  GetRoot().ForEachPair(callback, progress, cancel);
}

void TTB_SceneBucketTree::VisitRay(TTB_SceneBucketRay& ray) const { GetRoot().VisitRay(ray); }

void TTB_SceneBucketTree::CollectLeaves(std::vector<const TTB_SceneBucket*>& leaves) const {
  leaves.reserve(leaves.size() + Leaves.size());
  for (const int32_t leaf : Leaves) leaves.push_back(&Buckets[leaf]);
}
