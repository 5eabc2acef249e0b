// Raw contour offsets on the integer grid and their exact cleaning.
#include "slices/QGS_Offset2D.h"

#include "geometry2d/GraphContainer.h"
#include "slices/QGS_BoolOpsSlice.h"
#include "slices/QGS_Slice.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Nearest integer, ties to even, of a value formed in long double.
int32_t RoundToInt(long double v) { return static_cast<int32_t>(std::llrint(v)); }

// The low 32 bits of a rounded grid coordinate.
int32_t LowBits(long double v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(std::llrint(v))));
}

// Inner points of an arc join: floor(angle / step). Pieces shorter than one grid step add
// nothing the rounding keeps apart, so a step of 0 or one that small (a file can hold any) gets
// one point per grid step of arc, and never more than MaxArcPoints; a step that is not a
// positive number gives none.
constexpr double MaxArcPoints = 65536;

int32_t ArcPointCount(float angle, float step, float distance) {
  const float pieces = std::floor(angle / step);
  if (!(pieces >= 1)) return 0;
  const double length = static_cast<double>(angle) * distance;
  const double limit = length < MaxArcPoints ? std::ceil(length) : MaxArcPoints;
  return static_cast<int32_t>(std::min(static_cast<double>(pieces), limit));
}

std::vector<const TQGS_SliceContour*> AllContours(const TQGS_Slice& slice) {
  std::vector<const TQGS_SliceContour*> list;
  list.reserve(static_cast<size_t>(slice.GetContourCount()));
  for (int32_t i = 0; i < slice.GetContourCount(); ++i) list.push_back(slice.GetContour(i));
  return list;
}

TMatrix2x3f Identity() {
  TMatrix2x3f m;
  SetIdentityMatrix2D(m);
  return m;
}

}  // namespace

TRawOffset2D::TRawOffset2D(const TQGS_Slice& slice, float scale, float xDistance,
                           float yDistance, float arcAngleStep, bool inner)
    : TRawOffset2D(slice, Identity(), scale, xDistance, yDistance, arcAngleStep, inner,
                   AllContours(slice)) {}

TRawOffset2D::TRawOffset2D(const TQGS_Slice& slice, const TMatrix2x3f& transform, float scale,
                           float xDistance, float yDistance, float arcAngleStep, bool inner,
                           const std::vector<const TQGS_SliceContour*>& contours)
    : Scale(scale),
      XDistance(xDistance / scale),
      YDistance(yDistance / scale),
      Inner(inner),
      ArcAngleStep(arcAngleStep) {
  Convert(slice, transform, contours);
}

void TRawOffset2D::Convert(const TQGS_Slice& slice, const TMatrix2x3f& transform,
                           const std::vector<const TQGS_SliceContour*>& contours) {
  Points.reserve(static_cast<size_t>(slice.GetPointCount()));
  Contours.reserve(contours.size());
  for (const TQGS_SliceContour* contour : contours) {
    if (contour->Count <= 2 || !slice.IsContourClosed(contour, Scale)) continue;
    const size_t first = Points.size();
    for (int32_t i = 0; i + 1 < contour->Count; ++i) {
      const TQGS_SlicePoint* sp = slice.GetPoint(contour, i);
      const TVector2f p = TransformPoint2D(transform, {sp->x, sp->y});
      const TRawOffset2DPoint g{LowBits(static_cast<long double>(p.x) / Scale),
                                LowBits(static_cast<long double>(p.y) / Scale)};
      if (Points.size() == first || g.x != Points.back().x || g.y != Points.back().y)
        Points.push_back(g);
    }
    if (Points.size() - first >= 2 && Points[first].x == Points.back().x &&
        Points[first].y == Points.back().y)
      Points.pop_back();
    if (Points.size() - first < 2) {
      Points.resize(first);
      continue;
    }
    Contours.push_back({static_cast<int32_t>(first), static_cast<int32_t>(Points.size() - first)});
  }
}

void TRawOffset2D::OffsetContour(const TRawOffset2DContour& contour,
                                 std::vector<int32_t>& list) const {
  const TRawOffset2DPoint* p = Points.data() + contour.FirstPoint;
  const int32_t n = contour.Count;
  for (int32_t i = 0; i < n; ++i)
    OffsetVertex(list, p[i], p[(i + 1) % n], p[(i + n - 1) % n]);
}

void TRawOffset2D::OffsetVertex(std::vector<int32_t>& list, const TRawOffset2DPoint& vertex,
                                const TRawOffset2DPoint& next,
                                const TRawOffset2DPoint& previous) const {
  const int32_t d1x = vertex.x - previous.x, d1y = vertex.y - previous.y;
  const int32_t d2x = next.x - vertex.x, d2y = next.y - vertex.y;
  const int64_t sq1 = int64_t{d1x} * d1x + int64_t{d1y} * d1y;
  const int64_t sq2 = int64_t{d2x} * d2x + int64_t{d2y} * d2y;
  const float len1 = std::sqrt(static_cast<float>(sq1));
  const float len2 = std::sqrt(static_cast<float>(sq2));
  float ninX = static_cast<float>(d1y) / len1, ninY = static_cast<float>(-d1x) / len1;
  float noutX = static_cast<float>(d2y) / len2, noutY = static_cast<float>(-d2x) / len2;
  int64_t cross = int64_t{d1x} * d2y - int64_t{d1y} * d2x;
  if (Inner) {
    ninX = -ninX;
    ninY = -ninY;
    noutX = -noutX;
    noutY = -noutY;
    cross = -cross;
  }
  const int64_t dot = int64_t{d1x} * d2x + int64_t{d1y} * d2y;
  const bool convex = cross > 0 || (cross == 0 && dot > 0);
  const long double xd = XDistance, yd = YDistance;
  auto emit = [&](long double x, long double y) {
    list.push_back(RoundToInt(x));
    list.push_back(RoundToInt(y));
  };
  emit(vertex.x + xd * ninX, vertex.y + yd * ninY);
  if (convex) {
    const float inLength = std::sqrt(ninX * ninX + ninY * ninY);
    const float outLength = std::sqrt(noutX * noutX + noutY * noutY);
    if (inLength >= 0.01f && outLength >= 0.01f) {
      const float cosine =
          std::clamp((ninX * noutX + ninY * noutY) / (inLength * outLength), -1.0f, 1.0f);
      const float angle = std::acos(cosine);
      const int32_t k = ArcPointCount(angle, ArcAngleStep, std::max(std::fabs(XDistance),
                                                                   std::fabs(YDistance)));
      for (int32_t i = 1; i <= k; ++i) {
        float t = angle * static_cast<float>(i) / static_cast<float>(k + 1);
        if (Inner) t = -t;
        const long double c = std::cos(static_cast<long double>(t));
        const long double s = std::sin(static_cast<long double>(t));
        const long double rx = ninX * c - ninY * s;
        const long double ry = ninX * s + ninY * c;
        emit(vertex.x + xd * rx, vertex.y + yd * ry);
      }
    }
  } else {
    list.push_back(vertex.x);
    list.push_back(vertex.y);
  }
  emit(vertex.x + xd * noutX, vertex.y + yd * noutY);
}

void TRawOffset2D::SaveToSlice(TQGS_Slice& target) const {
  std::vector<int32_t> list;
  for (const TRawOffset2DContour& c : Contours) {
    list.clear();
    OffsetContour(c, list);
    if (list.empty()) continue;
    TQGS_SliceContour* contour = target.AddContour();
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
      TQGS_SlicePoint* p = target.NewPoint(contour);
      p->x = static_cast<float>(list[i]) * Scale;
      p->y = static_cast<float>(list[i + 1]) * Scale;
    }
    TQGS_SlicePoint* p = target.NewPoint(contour);
    p->x = static_cast<float>(list[0]) * Scale;
    p->y = static_cast<float>(list[1]) * Scale;
  }
}

TBoolOpsOffset2D::TBoolOpsOffset2D(const TRawOffset2D& raw)
    : Raw(raw), Graph(std::make_unique<TGraphContainer>(true, true)) {
  // Every vertex gives at least two offset points and as many edges: room for them up front
  // spares the line index its rehashing on the way.
  const int32_t atLeast = static_cast<int32_t>(std::min<size_t>(2 * raw.GetPoints().size(), INT32_MAX));
  Graph->Reserve(atLeast, atLeast);
  std::vector<int32_t> list;
  for (int32_t c = 0; c < raw.GetContourCount(); ++c) {
    list.clear();
    raw.OffsetContourByIndex(c, list);
    if (list.size() < 2) continue;
    const int32_t first = Graph->AddPoint(IntCoord(list[0]), IntCoord(list[1]))->Id;
    int32_t previous = first;
    for (size_t i = 2; i + 1 < list.size(); i += 2) {
      const int32_t current = Graph->AddPoint(IntCoord(list[i]), IntCoord(list[i + 1]))->Id;
      AddEdge(previous, current);
      previous = current;
    }
    if (previous != first) AddEdge(previous, first);
  }
}

TBoolOpsOffset2D::~TBoolOpsOffset2D() = default;

// Long edges are cut at points interpolated between their integer ends.
void TBoolOpsOffset2D::AddEdge(int32_t from, int32_t to) {
  if (from == to) return;
  const TGraphPoint* a = Graph->GetPoint(from);
  const TGraphPoint* b = Graph->GetPoint(to);
  const int64_t x0 = a->X.Value, y0 = a->Y.Value, x1 = b->X.Value, y1 = b->Y.Value;
  const int64_t d = std::max(std::llabs(x1 - x0), std::llabs(y1 - y0));
  int32_t previous = from;
  QGS_ForEachEdgeCut(d, [&](double w0, double w1) {
    const int64_t x = std::llrint(static_cast<double>(x0) * w0 + static_cast<double>(x1) * w1);
    const int64_t y = std::llrint(static_cast<double>(y0) * w0 + static_cast<double>(y1) * w1);
    const int32_t current = Graph->AddPoint(IntCoord(x), IntCoord(y))->Id;
    if (current != previous) Graph->AddLine(previous, current);
    previous = current;
  });
  if (previous != to) Graph->AddLine(previous, to);
}

void TBoolOpsOffset2D::Execute(TQGS_Slice& target, int32_t lower, int32_t upper) {
  QGS_ExecuteBoolGraph<EBoolOpsOffset2D>(*Graph, Raw.GetScale(), target, lower, upper);
}

TQGS_SingleSliceOffset2D::TQGS_SingleSliceOffset2D(TQGS_Slice* source, bool ownsSource,
                                                   TQGS_Slice* target, bool ownsTarget,
                                                   float distance, float arcAngleStep, bool inner)
    : TQGS_SingleSlicePointCalculation(source, ownsSource, target, ownsTarget),
      XDistance(distance),
      YDistance(distance),
      ArcAngleStep(arcAngleStep),
      Inner(inner) {}

void TQGS_SingleSliceOffset2D::Execute(TQGS_CalculationState*) {
  const TRawOffset2D raw(*Source, 0.001f, XDistance, YDistance, ArcAngleStep, Inner);
  TBoolOpsOffset2D clean(raw);
  clean.Execute(*Target, 0, 1);
}
