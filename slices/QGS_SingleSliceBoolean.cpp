// Self-union, n-fold intersection and mitred sizing of one layer.
#include "slices/QGS_SingleSliceBoolean.h"

#include "slices/QGS_BoolOpsSlice.h"
#include "slices/QGS_Slice.h"

#include <algorithm>
#include <cmath>

// Each calculation here appends contours derived from Source to Target. The union and the
// intersection load the whole layer into one boolean pass and differ only in the thresholds they
// hand it. Sizing goes contour by contour: it takes a thinned double-precision polygon, splits
// sharp turns, moves the vertices sideways and writes the result. Those steps pass their state on
// through Polygon, with Scratch as the buffer swapped in, so their order in SizeContour is fixed.
// Contours are sized independently of one another, so the results may overlap until a later union.
TQGS_SingleSliceBoolean::TQGS_SingleSliceBoolean(TQGS_Slice* source, float unit, bool ownsSource,
                                                 TQGS_Slice* target, bool ownsTarget)
    : TQGS_SingleSlicePointCalculation(source, ownsSource, target, ownsTarget), Unit(unit) {}

void TQGS_SingleSliceBoolean::Execute(TQGS_CalculationState*) {
  TBoolOpsSlice ops(Unit);
  ops.AddSlice(*Source, false);
  ops.Execute(*Target, 0, 1);
}

TQGS_SingleSliceIntersection::TQGS_SingleSliceIntersection(TQGS_Slice* source, float unit,
                                                           int32_t count, bool ownsSource,
                                                           TQGS_Slice* target, bool ownsTarget)
    : TQGS_SingleSlicePointCalculation(source, ownsSource, target, ownsTarget),
      Count(count),
      Unit(unit) {}

void TQGS_SingleSliceIntersection::Execute(TQGS_CalculationState*) {
  TBoolOpsSlice ops(Unit);
  ops.AddSlice(*Source, false);
  // A count of 3 passes (2, 3); a count of 1 passes (0, 1), the same call as the self-union.
  ops.Execute(*Target, Count - 1, Count);
}

namespace {

double Length(double x, double y) { return std::sqrt(x * x + y * y); }

// > 0 when q lies left of the line from a through b.
double Side(const TSizingDoublePoint& a, const TSizingDoublePoint& b, const TSizingDoublePoint& q) {
  return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
}

// Zero belongs to neither side, so an offset edge that shrinks to a single point also counts as
// turned over in Offset.
bool StrictlySameSide(double s1, double s2) { return (s1 > 0 && s2 > 0) || (s1 < 0 && s2 < 0); }

}  // namespace

TQGS_SingleSliceSizing::TQGS_SingleSliceSizing(TQGS_Slice* source, bool ownsSource,
                                               TQGS_Slice* target, bool ownsTarget, float size,
                                               bool reverseOutput)
    : TQGS_SingleSlicePointCalculation(source, ownsSource, target, ownsTarget),
      Size(size),
      ReverseOutput(reverseOutput) {}

void TQGS_SingleSliceSizing::Execute(TQGS_CalculationState*) {
  // The direction has to be read before the sign is dropped. Offset knows only the magnitude and a
  // shift to the right; a left shift comes from reversing the polygon in Bevel.
  const bool left = Size < 0;
  Size = std::fabs(Size);
  for (int32_t i = 0; i < Source->GetContourCount(); ++i)
    SizeContour(Source->GetContour(i), left, left && ReverseOutput);
}

void TQGS_SingleSliceSizing::SizeContour(const TQGS_SliceContour* contour, bool left,
                                         bool reversedOutput) {
  // An unusable contour writes nothing, so contour indices in the target need not match those of
  // the source.
  if (!TakeWorkingPolygon(contour)) return;
  Bevel(left);
  Offset();
  // The working polygon runs against the source for a left offset.
  Write(left && !reversedOutput);
}

bool TQGS_SingleSliceSizing::TakeWorkingPolygon(const TQGS_SliceContour* contour) {
  Polygon.clear();
  const int32_t count = contour->Count;
  // The closing point repeats the first, so a triangle already has four points.
  if (count < 4) return false;
  // Index count - 2 is the last point before the closing one. Starting from it compares the first
  // vertex with its neighbour across the seam.
  const TQGS_SlicePoint* last = Source->GetPoint(contour, count - 2);
  double px = last->x, py = last->y;
  for (int32_t i = 0; i + 1 < count; ++i) {
    const TQGS_SlicePoint* p = Source->GetPoint(contour, i);
    const double x = p->x, y = p->y;
    // The comparison is with the last kept point, not the last one read, so short steps add up: of
    // x = 0, 0.006 and 0.012 the second is dropped and the third kept.
    if (std::fabs(x - px) <= 0.01 && std::fabs(y - py) <= 0.01) continue;
    Polygon.push_back({x, y});
    px = x;
    py = y;
  }
  return Polygon.size() >= 3;
}

// Vertices turning by more than 90 degrees become two points a hair apart, so that no mitre
// vector grows huge there.
void TQGS_SingleSliceSizing::Bevel(bool left) {
  const size_t n = Polygon.size();
  Scratch.clear();
  for (size_t i = 0; i < n; ++i) {
    const TSizingDoublePoint& p = Polygon[i];
    const TSizingDoublePoint& a = Polygon[(i + n - 1) % n];
    const TSizingDoublePoint& b = Polygon[(i + 1) % n];
    const double e1x = p.x - a.x, e1y = p.y - a.y, e2x = b.x - p.x, e2y = b.y - p.y;
    // A negative dot product also proves that both edges have length, so the divisions are
    // defined. Equal cuts on both edges halve the turn: 170 degrees become two of 85, and the
    // mitre falls from about 11.5 to 1.4 times the size.
    if (e1x * e2x + e1y * e2y < 0) {
      const double l1 = Length(e1x, e1y), l2 = Length(e2x, e2y);
      Scratch.push_back({p.x - 1e-6 * e1x / l1, p.y - 1e-6 * e1y / l1});
      Scratch.push_back({p.x + 1e-6 * e2x / l2, p.y + 1e-6 * e2y / l2});
    } else {
      Scratch.push_back(p);
    }
  }
  Polygon.swap(Scratch);
  // Right of the reversed path is left of the source path, which lets Offset handle one side only.
  if (left) std::reverse(Polygon.begin(), Polygon.end());
}

// Mitred offset to the right of the working direction; where an offset edge turns over at a
// concave vertex, that vertex keeps itself between its two edge normals.
void TQGS_SingleSliceSizing::Offset() {
  const size_t n = Polygon.size();
  const double size = Size;
  Mitre.assign(n, {0, 0});
  Concave.assign(n, 0);
  Split.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const TSizingDoublePoint& p = Polygon[i];
    const TSizingDoublePoint& a = Polygon[(i + n - 1) % n];
    const TSizingDoublePoint& b = Polygon[(i + 1) % n];
    const double e1x = p.x - a.x, e1y = p.y - a.y, e2x = b.x - p.x, e2y = b.y - p.y;
    const double l1 = Length(e1x, e1y), l2 = Length(e2x, e2y);
    const double c = e1x * e2y - e1y * e2x;
    // A nonzero cross product means that both edges have length and are not parallel, so l1, l2
    // and lb can divide. Positive is a left turn, which is convex for an offset to the right.
    if (c != 0) {
      double bx = e1x / l1 - e2x / l2, by = e1y / l1 - e2y / l2;
      const double lb = Length(bx, by);
      bx /= lb;
      by /= lb;
      // Scales the bisector until it lies size away from both edges. With edges (1, 0) then (0, 1)
      // and size 2, the mitre is (2, -2). For a right turn into (0, -1) the divisor is negative,
      // which flips the vector to (-2, -2).
      const double f = size * l2 / (bx * e2y - by * e2x);
      Mitre[i] = {bx * f, by * f};
      Concave[i] = c < 0;
    } else if (l1 > 0) {
      Mitre[i] = {size * e1y / l1, -size * e1x / l1};
    } else if (l2 > 0) {
      Mitre[i] = {size * e2y / l2, -size * e2x / l2};
    } else {
      // With no edge direction at all, the vertex moves along with its predecessor.
      Mitre[i] = i == 0 ? TSizingDoublePoint{1e-6, 1e-6} : Mitre[i - 1];
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    // Between two convex ends the offset edge only gets longer, so it cannot turn over.
    if (!Concave[i] && !Concave[j]) continue;
    const TSizingDoublePoint& pi = Polygon[i];
    const TSizingDoublePoint& pj = Polygon[j];
    const TSizingDoublePoint a{pi.x + Mitre[i].x, pi.y + Mitre[i].y};
    const TSizingDoublePoint b{pj.x + Mitre[j].x, pj.y + Mitre[j].y};
    // The edge has turned over when, seen from both ends, the neighbour changes sides of the mitre
    // line. An edge from (0, 0) to (1, 0) between two concave right angles with size 2 would run
    // from x = 2 back to x = -1.
    if (!StrictlySameSide(Side(pi, a, b), Side(pi, a, pj)) &&
        !StrictlySameSide(Side(pj, b, a), Side(pj, b, pi))) {
      if (Concave[i]) Split[i] = 1;
      if (Concave[j]) Split[j] = 1;
    }
  }
  Scratch.clear();
  for (size_t i = 0; i < n; ++i) {
    const TSizingDoublePoint& p = Polygon[i];
    if (!Split[i]) {
      Scratch.push_back({p.x + Mitre[i].x, p.y + Mitre[i].y});
      continue;
    }
    const TSizingDoublePoint& a = Polygon[(i + n - 1) % n];
    const TSizingDoublePoint& b = Polygon[(i + 1) % n];
    const double e1x = p.x - a.x, e1y = p.y - a.y, e2x = b.x - p.x, e2y = b.y - p.y;
    const double l1 = Length(e1x, e1y), l2 = Length(e2x, e2y);
    // In that example the vertex (0, 0) becomes (2, 0), (0, 0), (0, -2), so the offset edge starts
    // at its own normal and keeps its direction. l1 and l2 are nonzero because only concave
    // vertices are split.
    Scratch.push_back({p.x + size * e1y / l1, p.y - size * e1x / l1});
    Scratch.push_back(p);
    Scratch.push_back({p.x + size * e2y / l2, p.y - size * e2x / l2});
  }
  Polygon.swap(Scratch);
}

void TQGS_SingleSliceSizing::Write(bool backwards) {
  TQGS_SliceContour* contour = Target->AddContour();
  const size_t n = Polygon.size();
  auto add = [&](const TSizingDoublePoint& p) {
    TQGS_SlicePoint* q = Target->NewPoint(contour);
    q->x = static_cast<float>(p.x);
    q->y = static_cast<float>(p.y);
  };
  for (size_t i = 0; i < n; ++i) add(backwards ? Polygon[n - 1 - i] : Polygon[i]);
  // Repeats whichever point was written first, so the contour is closed in either direction.
  add(backwards ? Polygon[n - 1] : Polygon[0]);
}
