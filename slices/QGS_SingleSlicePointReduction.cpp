// The single-slice calculation base, point reduction and its Ramer-Douglas-Peucker pass.
#include "slices/QGS_SingleSlicePointReduction.h"

#include "foundation/MatrixHelpers.h"
#include "foundation/ParallelParts.h"
#include "foundation/SystemInformation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

// Reads contours from one layer and appends thinned copies to another. Point reduction gives each
// contour of three or more points its own Ramer-Douglas-Peucker object, which picks two anchors on
// construction and collects the indices to keep when executed. The target is touched only after
// the parallel pass is over, from a single thread. The base class holds both layers and deletes
// those it was told it owns, so with both flags set they must be two different objects.
TQGS_SingleSlicePointCalculation::TQGS_SingleSlicePointCalculation(TQGS_Slice* source,
                                                                   bool ownsSource,
                                                                   TQGS_Slice* target,
                                                                   bool ownsTarget)
    : Source(source), Target(target), OwnsSource(ownsSource), OwnsTarget(ownsTarget) {}

TQGS_SingleSlicePointCalculation::~TQGS_SingleSlicePointCalculation() {
  if (OwnsSource) delete Source;
  if (OwnsTarget) delete Target;
}

TQGS_SingleSlicePointReduction::TQGS_SingleSlicePointReduction(TQGS_Slice* source,
                                                               float tolerance, bool ownsSource,
                                                               TQGS_Slice* target,
                                                               bool ownsTarget)
    : TQGS_SingleSlicePointCalculation(source, ownsSource, target, ownsTarget),
      Tolerance(tolerance) {}

void TQGS_SingleSlicePointReduction::Execute(TQGS_CalculationState*) {
  // A contour's reduction reads only its own points: the contours are reduced side by side on
  // the process's pool, and their kept points written in contour order afterwards.
  const int32_t contours = Source->GetContourCount();
  // Sized before the parallel pass and never resized, so each task fills only its own slot and
  // needs no lock.
  std::vector<std::optional<TQGS_RDPAlgorithm>> reductions(static_cast<size_t>(contours));
  const auto threads = static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
  parallelparts::ForEachPart(reductions.size(), threads, [&](size_t c) {
    const TQGS_SliceContour* contour = Source->GetContour(static_cast<int32_t>(c));
    // The slot stays empty here. The writing loop below must keep skipping or copying such
    // contours before it dereferences a reduction.
    if (contour->Count <= 2) return;
    reductions[c].emplace(*Source, Tolerance, contour);
    reductions[c]->Execute();
  });
  for (int32_t c = 0; c < contours; ++c) {
    const TQGS_SliceContour* contour = Source->GetContour(c);
    if (contour->Count < 2) continue;
    TQGS_SliceContour* out = Target->AddContour();
    const auto copy = [&](int32_t index) {
      const TQGS_SlicePoint* p = Source->GetPoint(contour, index);
      Target->AddPoint(out, nullptr, p->x, p->y);
    };
    if (contour->Count == 2) {
      copy(0);
      copy(1);
      continue;
    }
    // Only contours of three or more points get here, exactly those whose slot was filled.
    const TQGS_RDPAlgorithm& rdp = *reductions[static_cast<size_t>(c)];
    for (int32_t index : rdp.GetKept()) copy(index);
    // Kept holds each point of a closed contour without a closing entry, so the first is written
    // again: kept indices 0, 3, 7 come out as 0, 3, 7, 0.
    if (!rdp.IsOpen() && !rdp.GetKept().empty()) copy(rdp.GetKept().front());
  }
}

TQGS_RDPAlgorithm::TQGS_RDPAlgorithm(const TQGS_Slice& slice, float tolerance,
                                     const TQGS_SliceContour* contour)
    : Slice(slice), Contour(contour), Tolerance(tolerance) {
  const int32_t n = contour->Count;
  // The same tolerance decides closure and thinning, so a larger one can also turn a contour with
  // a small gap into a closed one.
  if (!slice.IsContourClosed(contour, tolerance)) {
    FirstAnchor = 0;
    SecondAnchor = n - 1;
    Open = true;
    return;
  }
  // The first point of each extreme; every point is read once, the extremes' values kept.
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  // Reads point 0 unchecked, so a closed contour must not be empty.
  const TQGS_SlicePoint& first = Point(0);
  float lowX = first.x, lowY = first.y, highX = first.x, highY = first.y;
  for (int32_t i = 1; i < n; ++i) {
    const TQGS_SlicePoint& p = Point(i);
    if (p.x < lowX) minX = i, lowX = p.x;
    if (p.y < lowY) minY = i, lowY = p.y;
    if (p.x > highX) maxX = i, highX = p.x;
    if (p.y > highY) maxY = i, highY = p.y;
  }
  const TVector2f extent = VectorDifference2D({Point(maxX).x, Point(maxY).y},
                                              {Point(minX).x, Point(minY).y});
  // A tie goes to x. The first anchor may have the higher index, which ReduceArc resolves by
  // wrapping.
  if (extent.x >= extent.y) {
    FirstAnchor = minX;
    SecondAnchor = maxX;
  } else {
    FirstAnchor = minY;
    SecondAnchor = maxY;
  }
  Open = false;
}

const TQGS_SlicePoint& TQGS_RDPAlgorithm::Point(int32_t index) const {
  return *Slice.GetPoint(Contour, index);
}

float TQGS_RDPAlgorithm::PointLineDistance(const TQGS_SlicePoint& p, const TQGS_SlicePoint& a,
                                           const TQGS_SlicePoint& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // Written as a negation so that a NaN length also returns 0.
  if (!(length > 0)) return 0;
  return std::fabs(dx * (p.y - a.y) - dy * (p.x - a.x)) / length;
}

void TQGS_RDPAlgorithm::Execute() {
  Kept.clear();
  const int32_t n = Contour->Count;
  if (n <= 0) return;
  // The anchors are kept unconditionally; ReduceArc adds only indices strictly between them.
  Kept.push_back(FirstAnchor % n);
  Kept.push_back(SecondAnchor % n);
  ReduceArc(FirstAnchor, SecondAnchor);
  if (!Open) ReduceArc(SecondAnchor, FirstAnchor);
  // Splitting finds indices out of order, while the caller writes them in sequence.
  std::sort(Kept.begin(), Kept.end());
}

// The arc from `from` to `to`, wrapping past the end when `to` lies before `from`. The
// contour's points are read once into Points; each piece's chord is measured once, and every
// point's distance from it comes out as PointLineDistance gives it.
void TQGS_RDPAlgorithm::ReduceArc(int32_t from, int32_t to) {
  const int32_t n = Contour->Count;
  // With 10 points, an arc from 7 to 2 runs to 12 and visits 8, 9, 10 and 11, which are points 8,
  // 9, 0 and 1.
  if (to < from) to += n;
  // Both anchors coincide when all points of a closed contour are equal; there is nothing between
  // them to reduce.
  if (from == to) return;
  // The second arc finds the size matching and reuses the copy, so the contour must not change
  // once it has been read.
  if (Points.size() != static_cast<size_t>(n)) {
    Points.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) Points[static_cast<size_t>(i)] = Point(i);
  }
  // Pending pieces wait in a vector instead of on the call stack, so a long contour cannot exhaust
  // it through deep recursion.
  std::vector<std::pair<int32_t, int32_t>> stack = {{from, to}};
  while (!stack.empty()) {
    const auto [start, end] = stack.back();
    stack.pop_back();
    const TQGS_SlicePoint p = Points[static_cast<size_t>(start % n)];
    const TQGS_SlicePoint q = Points[static_cast<size_t>(end % n)];
    const float dx = q.x - p.x;
    const float dy = q.y - p.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    const bool apart = length > 0;
    float farthest = -1;
    int32_t index = -1;
    int32_t k = (start + 1) % n;  // i % n
    for (int32_t i = start + 1; i < end; ++i) {
      const TQGS_SlicePoint& r = Points[static_cast<size_t>(k)];
      const float distance = apart ? std::fabs(dx * (r.y - p.y) - dy * (r.x - p.x)) / length : 0;
      // The strict comparison picks the first of equally distant points. Starting at -1 lets a
      // distance of 0 still select an index.
      if (distance > farthest) {
        farthest = distance;
        index = i;
      }
      k = k + 1 == n ? 0 : k + 1;
    }
    // No index means that the piece has no interior points. A point exactly at the tolerance is
    // kept, so a tolerance of 0 keeps every point, even collinear ones. On a chord from (0, 0) to
    // (10, 0), the point (5, 0.1) has distance 0.1 and goes at a tolerance of 0.2.
    if (index < 0 || Tolerance > farthest) continue;
    Kept.push_back(index % n);
    // Both halves exclude the split point from their interiors, so no index is added twice and the
    // loop ends.
    stack.emplace_back(start, index);
    stack.emplace_back(index, end);
  }
}
