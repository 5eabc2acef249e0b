// Splitting the scene's box until the candidate pairs stop falling, and enumerating them.
#include "boolean3d/TB_SceneBucketTree.h"

#include "foundation/ProgressHandler.h"

#include <algorithm>
#include <utility>

namespace {

int32_t& Coordinate(TVector3i& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

int64_t Extent(const TIntBox3D& box, int axis) {
  TIntBox3D b = box;
  return int64_t{Coordinate(b.Maximum, axis)} - Coordinate(b.Minimum, axis);
}

// IntBoxesOverlap3D for boxes whose minimum lies below their maximum, as every box here does:
// bounds included. Inline, as the split tries test every entry up to six times.
bool BoxesOverlap(const TIntBox3D& a, const TIntBox3D& b) {
  return a.Minimum.x <= b.Maximum.x && b.Minimum.x <= a.Maximum.x && a.Minimum.y <= b.Maximum.y &&
         b.Minimum.y <= a.Maximum.y && a.Minimum.z <= b.Maximum.z && b.Minimum.z <= a.Maximum.z;
}

} // namespace

TTB_SceneBucket::TTB_SceneBucket(TTB_SceneBucketTree& tree, const TIntBox3D& box,
                                 std::vector<const TTB_BucketEntry*> entries)
    : Box(box), Entries(std::move(entries)), Tree(tree) {
  // The largest extent first; equal extents keep x before y before z.
  int axes[3] = {0, 1, 2};
  std::stable_sort(axes, axes + 3,
                   [&](int a, int b) { return Extent(Box, a) > Extent(Box, b); });
  const int64_t n = static_cast<int64_t>(Entries.size());
  for (int axis : axes) {
    const int64_t e = Extent(Box, axis);
    // Both halves contain the middle coordinate.
    TIntBox3D lower = Box, upper = Box;
    Coordinate(lower.Maximum, axis) = static_cast<int32_t>(Coordinate(lower.Maximum, axis) - e / 2);
    Coordinate(upper.Minimum, axis) =
        static_cast<int32_t>(Coordinate(upper.Minimum, axis) + e / 2 + e % 2);
    // Count first: most tries are refused, and those need no lists.
    int64_t nl = 0, nu = 0;
    for (const TTB_BucketEntry* entry : Entries) {
      nl += BoxesOverlap(entry->Box, lower);
      nu += BoxesOverlap(entry->Box, upper);
    }
    if (nl * nl + nu * nu < n * n) {
      std::vector<const TTB_BucketEntry*> lowerList, upperList;
      lowerList.reserve(static_cast<size_t>(nl));
      upperList.reserve(static_cast<size_t>(nu));
      for (const TTB_BucketEntry* entry : Entries) {
        if (BoxesOverlap(entry->Box, lower)) lowerList.push_back(entry);
        if (BoxesOverlap(entry->Box, upper)) upperList.push_back(entry);
      }
      Entries.clear();
      Entries.shrink_to_fit();
      LowerChild = std::make_unique<TTB_SceneBucket>(Tree, lower, std::move(lowerList));
      UpperChild = std::make_unique<TTB_SceneBucket>(Tree, upper, std::move(upperList));
      return;
    }
  }
  Tree.PairTotal += n * n / 2;
}

TTB_SceneBucket::~TTB_SceneBucket() = default;

void TTB_SceneBucket::ForEachPair(const TTB_PairCallback& callback, TProgressHandler* progress,
                                  const TCancelQuery& cancel) const {
  if (!IsLeaf()) {
    LowerChild->ForEachPair(callback, progress, cancel);
    UpperChild->ForEachPair(callback, progress, cancel);
    return;
  }
  // The leaf takes the counter values of all its pairs with one increment: its pairs count on
  // from the value that increment returned, as if counted one by one without another worker in
  // between, so every multiple of 1,000 is met exactly once over all workers. One shared
  // increment per pair would make the workers queue for the counter's cache line.
  const int64_t n = static_cast<int64_t>(Entries.size());
  int64_t counter = Tree.PairCounter.fetch_add(n * (n - 1) / 2);
  for (size_t i = 0; i < Entries.size(); ++i)
    for (size_t j = i + 1; j < Entries.size(); ++j) {
      ++counter;
      if (counter % 1000 == 0) {
        if (progress != nullptr)
          progress->SetProgress(static_cast<int32_t>(100 * counter / Tree.PairTotal), "");
        if (cancel && cancel()) throw ECalculationTerminated();
      }
      if (IntBoxesOverlap3D(Entries[i]->Box, Entries[j]->Box))
        callback(Entries[i]->Triangle, Entries[j]->Triangle);
    }
}

void TTB_SceneBucket::VisitRay(TTB_SceneBucketRay& ray) const {
  if (!ray.TestBox(Box)) return;
  if (LowerChild && UpperChild) {
    LowerChild->VisitRay(ray);
    UpperChild->VisitRay(ray);
    return;
  }
  for (const TTB_BucketEntry* entry : Entries)
    if (ray.TestBox(entry->Box)) ray.VisitTriangle(Tree.Scene.GetTriangle(entry->Triangle));
}

void TTB_SceneBucket::CollectLeaves(std::vector<const TTB_SceneBucket*>& leaves) const {
  if (IsLeaf()) {
    leaves.push_back(this);
    return;
  }
  LowerChild->CollectLeaves(leaves);
  UpperChild->CollectLeaves(leaves);
}

TTB_SceneBucketTree::TTB_SceneBucketTree(const TTB_Scene& scene) : Scene(scene) {
  const int32_t count = scene.GetTriangleCount();
  Entries.reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    const TTB_SceneTriangle& t = scene.GetTriangle(i);
    const TTB_Point& a = scene.GetVertex(t.Corners[0]);
    const TTB_Point& b = scene.GetVertex(t.Corners[1]);
    const TTB_Point& c = scene.GetVertex(t.Corners[2]);
    Entries.push_back({i, IntTriangleBox3D(a, b, c)});
    if (i == 0) Box = TIntBox3D{a, a};
    ExtendIntBox3D(Box, a);
    ExtendIntBox3D(Box, b);
    ExtendIntBox3D(Box, c);
  }
  std::vector<const TTB_BucketEntry*> all;
  all.reserve(Entries.size());
  for (const TTB_BucketEntry& entry : Entries) all.push_back(&entry);
  Root = std::make_unique<TTB_SceneBucket>(*this, Box, std::move(all));
  if (PairTotal <= 0) PairTotal = 1;
}

TTB_SceneBucketTree::~TTB_SceneBucketTree() = default;

void TTB_SceneBucketTree::ForEachPair(const TTB_PairCallback& callback, TProgressHandler* progress,
                                      const TCancelQuery& cancel) {
  PairCounter = 0;
  Root->ForEachPair(callback, progress, cancel);
}

void TTB_SceneBucketTree::VisitRay(TTB_SceneBucketRay& ray) const { Root->VisitRay(ray); }

void TTB_SceneBucketTree::CollectLeaves(std::vector<const TTB_SceneBucket*>& leaves) const {
  Root->CollectLeaves(leaves);
}
