// Splitting the scene's box until the candidate pairs stop falling, and enumerating them.
#include "boolean3d/TB_SceneBucketTree.h"

#include "foundation/ProgressHandler.h"

#include <algorithm>
#include <utility>

namespace {

int32_t Coordinate(const TVector3i& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
int32_t& Coordinate(TVector3i& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

int64_t Extent(const TIntBox3D& box, int axis) {
  return int64_t{Coordinate(box.Maximum, axis)} - Coordinate(box.Minimum, axis);
}

} // namespace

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
  for (size_t i = 0; i < triangles.size(); ++i) boxes[i] = Tree->TriangleBoxes[triangles[i]];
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
    if (ray.TestBox(Tree->TriangleBoxes[triangle]))
      ray.VisitTriangle(Tree->Scene.GetTriangle(triangle));
}

void TTB_SceneBucket::CollectLeaves(std::vector<const TTB_SceneBucket*>& leaves) const {
  if (IsLeaf()) {
    leaves.push_back(this);
    return;
  }
  GetLowerChild()->CollectLeaves(leaves);
  GetUpperChild()->CollectLeaves(leaves);
}

TTB_SceneBucketTree::TTB_SceneBucketTree(const TTB_Scene& scene) : Scene(scene) {
  const int32_t count = scene.GetTriangleCount();
  TriangleBoxes.resize(static_cast<size_t>(count));
  std::vector<int32_t> list(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const TTB_SceneTriangle& t = scene.GetTriangle(i);
    const TTB_Point& a = scene.GetVertex(t.Corners[0]);
    const TTB_Point& b = scene.GetVertex(t.Corners[1]);
    const TTB_Point& c = scene.GetVertex(t.Corners[2]);
    TriangleBoxes[i] = IntTriangleBox3D(a, b, c);
    list[i] = i;
    if (i == 0) Box = TIntBox3D{a, a};
    ExtendIntBox3D(Box, a);
    ExtendIntBox3D(Box, b);
    ExtendIntBox3D(Box, c);
  }
  Buckets.emplace_back();
  Buckets.front().Box = Box;
  Buckets.front().Tree = this;
  Split(0, 0, list.size(), list);
  if (PairTotal <= 0) PairTotal = 1;
}

TTB_SceneBucketTree::~TTB_SceneBucketTree() = default;

void TTB_SceneBucketTree::Split(int32_t bucket, size_t begin, size_t end,
                                std::vector<int32_t>& list) {
  const TIntBox3D box = Buckets[bucket].Box;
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
  for (size_t i = begin; i < end; ++i) {
    const TIntBox3D& b = TriangleBoxes[list[i]];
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
  const auto n = static_cast<int64_t>(end - begin);
  for (const int axis : axes) {
    const int64_t nl = lowerCount[axis], nu = upperCount[axis];
    if (nl * nl + nu * nu >= n * n) continue;
    // The halves' lists go on top of the list, in its order, and are taken off again when the
    // halves are done.
    const size_t lowerBegin = list.size();
    for (size_t i = begin; i < end; ++i)
      if (Coordinate(TriangleBoxes[list[i]].Minimum, axis) <= lowerMaximum[axis])
        list.push_back(list[i]);
    const size_t upperBegin = list.size();
    for (size_t i = begin; i < end; ++i)
      if (Coordinate(TriangleBoxes[list[i]].Maximum, axis) >= upperMinimum[axis])
        list.push_back(list[i]);
    const auto lower = static_cast<int32_t>(Buckets.size());
    Buckets[bucket].LowerChild = lower;
    for (int half = 0; half < 2; ++half) {
      TTB_SceneBucket& child = Buckets.emplace_back();
      child.Box = box;
      if (half == 0)
        Coordinate(child.Box.Maximum, axis) = lowerMaximum[axis];
      else
        Coordinate(child.Box.Minimum, axis) = upperMinimum[axis];
      child.Tree = this;
    }
    const size_t upperEnd = list.size();
    Split(lower, lowerBegin, upperBegin, list);
    Split(lower + 1, upperBegin, upperEnd, list);
    list.resize(lowerBegin);
    return;
  }
  TTB_SceneBucket& leaf = Buckets[bucket];
  leaf.FirstTriangle = LeafTriangles.size();
  leaf.TriangleCount = static_cast<int32_t>(n);
  LeafTriangles.insert(LeafTriangles.end(), list.begin() + static_cast<std::ptrdiff_t>(begin),
                       list.begin() + static_cast<std::ptrdiff_t>(end));
  PairTotal += n * n / 2;
}

void TTB_SceneBucketTree::ForEachPair(const TTB_PairCallback& callback, TProgressHandler* progress,
                                      const TCancelQuery& cancel) {
  PairCounter = 0;
  GetRoot().ForEachPair(callback, progress, cancel);
}

void TTB_SceneBucketTree::VisitRay(TTB_SceneBucketRay& ray) const { GetRoot().VisitRay(ray); }

void TTB_SceneBucketTree::CollectLeaves(std::vector<const TTB_SceneBucket*>& leaves) const {
  GetRoot().CollectLeaves(leaves);
}
