// Raw contour offsets on the integer grid and their exact cleaning.
#include "slices/QGS_Offset2D.h"

#include "geometry2d/GraphContainer.h"
#include "geometry2d/ThreadSpare.h"
#include "slices/QGS_BoolOpsSlice.h"
#include "slices/QGS_FirstOfEqual.h"
#include "slices/QGS_Slice.h"

#include "foundation/HashMix.h"
#include "foundation/ParallelParts.h"
#include "foundation/SystemInformation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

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
  OffsetVertices(contour, 0, contour.Count, list);
}

void TRawOffset2D::OffsetVertices(const TRawOffset2DContour& contour, int32_t first,
                                  int32_t end, std::vector<int32_t>& list) const {
  const TRawOffset2DPoint* p = Points.data() + contour.FirstPoint;
  const int32_t n = contour.Count;
  for (int32_t i = first; i < end; ++i)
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

namespace {

struct TGridPoint {
  int64_t X;
  int64_t Y;
  bool operator==(const TGridPoint&) const = default;
};

// A run of one contour's vertices, whose offset points and edges are found on one thread.
struct TContourRun {
  int32_t Contour;
  int32_t First;
  int32_t End;
};

// Edge ends that lie in an earlier run of the contour.
constexpr int32_t LastPointBefore = -1;  // the last offset point of the runs before
constexpr int32_t ContourFirst = -2;     // the contour's first offset point

// One run's grid points in the order the graph takes them, equal ones repeated, and its edges
// as pairs of indexes into them (or the two ends above), in the order the graph takes them.
struct TContourInput {
  std::vector<int32_t> List;
  std::vector<int32_t> Vertex;  // one vertex's offset points, when the run needs a neighbour's
  std::vector<TGridPoint> Points;
  std::vector<std::pair<int32_t, int32_t>> Edges;
  std::vector<uint64_t> Hashes;  // by point, for the first of equal points
  int32_t LastOffsetPoint = -1;  // index of the run's last offset point (not an edge cut)
};

// The offset graph's work arrays, kept by the thread for the next layer.
struct TOffsetGraphArrays {
  std::vector<TContourRun> Runs;
  std::vector<TContourInput> Contours;  // by run; their arrays keep their room too
  std::vector<TGridPoint> Points;
  std::vector<std::pair<int32_t, int32_t>> Edges;
  std::vector<int32_t> FirstPoint;
  std::vector<int32_t> FirstEdge;
  // Each entry of these is written before it is read.
  TUnfilledVector<int32_t> Ids;
  TUnfilledVector<TGraphLine*> Lines;
  TUnfilledVector<int32_t> Ranks;
  TUnfilledVector<TGraphPoint*> PointRecords;
  TUnfilledVector<TGraphLine*> LineRecords;
  QGS_FirstOfEqualWork Lookup;
  size_t Bytes() const {
    size_t bytes = CapacityBytes(Runs) + CapacityBytes(Contours) + CapacityBytes(Points) + CapacityBytes(Edges) +
                   CapacityBytes(FirstPoint) + CapacityBytes(FirstEdge) + CapacityBytes(Ids) +
                   CapacityBytes(Lines) + CapacityBytes(Ranks) +
                   CapacityBytes(PointRecords) + CapacityBytes(LineRecords) +
                   CapacityBytes(Lookup.Hashes) +
                   CapacityBytes(Lookup.Tables);
    for (const TContourInput& c : Contours)
      bytes += CapacityBytes(c.List) + CapacityBytes(c.Vertex) + CapacityBytes(c.Points) +
               CapacityBytes(c.Edges) + CapacityBytes(c.Hashes);
    for (const std::vector<int32_t>& table : Lookup.Tables) bytes += CapacityBytes(table);
    return bytes;
  }
  void Clear() {
    Runs.clear();
    for (TContourInput& c : Contours) {
      c.List.clear();
      c.Vertex.clear();
      c.Points.clear();
      c.Edges.clear();
      c.Hashes.clear();
    }
    Points.clear();
    Edges.clear();
    FirstPoint.clear();
    FirstEdge.clear();
    Ids.clear();
    Lines.clear();
    Ranks.clear();
    PointRecords.clear();
    LineRecords.clear();
    Lookup.Hashes.clear();
  }
};

// The edge from point a (index from) to point b (index to); a long one is cut at points
// interpolated between its integer ends.
void AddEdgeInput(TContourInput& in, int32_t from, TGridPoint a, int32_t to, TGridPoint b) {
  if (a == b) return;
  const int64_t d = std::max(std::llabs(b.X - a.X), std::llabs(b.Y - a.Y));
  int32_t previous = from;
  TGridPoint last = a;
  QGS_ForEachEdgeCut(d, [&](double w0, double w1) {
    const TGridPoint cut{
        std::llrint(static_cast<double>(a.X) * w0 + static_cast<double>(b.X) * w1),
        std::llrint(static_cast<double>(a.Y) * w0 + static_cast<double>(b.Y) * w1)};
    in.Points.push_back(cut);
    const int32_t current = static_cast<int32_t>(in.Points.size()) - 1;
    if (cut != last) in.Edges.emplace_back(previous, current);
    previous = current;
    last = cut;
  });
  if (last != b) in.Edges.emplace_back(previous, to);
}

uint64_t PointHash(const TGridPoint& p) {
  return MixBits(static_cast<uint64_t>(p.X) * 0x9E3779B97F4A7C15ull +
                 MixBits(static_cast<uint64_t>(p.Y)));
}

// A contour's offset points taken one after the other are joined by edges, the last back to
// the first. A run of its vertices needs the last offset point of the vertices before it (any
// vertex may add none), and the last run the contour's first offset point: each is the offset
// of a neighbouring vertex, made again here rather than waited for.
// The points are hashed here, on the run's thread, rather than in a pass of their own.
void ContourInput(const TRawOffset2D& raw, const TContourRun& run, TContourInput& in) {
  const TRawOffset2DContour& contour = raw.GetContours()[static_cast<size_t>(run.Contour)];
  std::vector<int32_t>& list = in.List;
  list.clear();
  in.Points.clear();
  in.Edges.clear();
  in.Hashes.clear();
  in.LastOffsetPoint = -1;
  raw.OffsetVertices(contour, run.First, run.End, list);
  const auto vertexPoint = [&](int32_t v, bool last) -> const int32_t* {
    in.Vertex.clear();
    raw.OffsetVertices(contour, v, v + 1, in.Vertex);
    if (in.Vertex.size() < 2) return nullptr;
    return in.Vertex.data() + (last ? (in.Vertex.size() & ~size_t{1}) - 2 : 0);
  };
  bool started = false;
  int32_t previous = 0;
  TGridPoint previousPoint{};
  for (int32_t v = run.First - 1; v >= 0 && !started; --v) {
    if (const int32_t* p = vertexPoint(v, true)) {
      started = true;
      previous = LastPointBefore;
      previousPoint = {p[0], p[1]};
    }
  }
  in.Points.reserve(list.size() / 2);
  in.Edges.reserve(list.size() / 2);
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    const TGridPoint point{list[i], list[i + 1]};
    in.Points.push_back(point);
    const int32_t current = static_cast<int32_t>(in.Points.size()) - 1;
    if (started) AddEdgeInput(in, previous, previousPoint, current, point);
    started = true;
    previous = current;
    previousPoint = point;
  }
  if (previous >= 0) in.LastOffsetPoint = previous;
  if (run.End == contour.Count && started) {
    // Back to the contour's first offset point: this run's own first, or an earlier run's.
    int32_t first = 0;
    TGridPoint firstPoint = in.Points.empty() ? TGridPoint{} : in.Points[0];
    for (int32_t v = 0; v < run.First; ++v) {
      if (const int32_t* p = vertexPoint(v, false)) {
        first = ContourFirst;
        firstPoint = {p[0], p[1]};
        break;
      }
    }
    if (previousPoint != firstPoint) AddEdgeInput(in, previous, previousPoint, first, firstPoint);
  }
  in.Hashes.resize(in.Points.size());
  for (size_t k = 0; k < in.Points.size(); ++k) in.Hashes[k] = PointHash(in.Points[k]);
}

// A contour's offset is found in runs of this many vertices, so that one long contour does not
// keep the other threads waiting.
constexpr int32_t OffsetRunVertices = 512;
// Below this many points the graph's input is sorted out on the calling thread alone.
constexpr size_t OffsetInputThreadMinPoints = 20000;
// The graph's points and lines are filled in parts of about this many.
constexpr size_t OffsetGraphPartItems = 1024;

}  // namespace

TBoolOpsOffset2D::TBoolOpsOffset2D(const TRawOffset2D& raw)
    : Raw(raw), Graph(std::make_unique<TGraphContainer>(true, true)) {
  // Every contour's points and edges first, then the first of equal points and of equal edges
  // (both looked up on the pool), then the graph takes them as AddPoint and AddLine would have
  // taken them one by one with both indexes on: equal points are one point and an edge between
  // the points of a line already there adds its direction to that line.
  TOffsetGraphArrays work = TThreadSpare<TOffsetGraphArrays>::Take();
  std::vector<TContourRun>& runs = work.Runs;
  for (int32_t c = 0; c < raw.GetContourCount(); ++c) {
    const int32_t count = raw.GetContours()[static_cast<size_t>(c)].Count;
    for (int32_t v = 0; v == 0 || v < count; v += OffsetRunVertices)
      runs.push_back({c, v, std::min(count, v + OffsetRunVertices)});
  }
  const size_t contours = runs.size();
  if (work.Contours.size() < contours) work.Contours.resize(contours);
  const size_t threads =
      raw.GetPoints().size() >= OffsetInputThreadMinPoints / 2
          ? static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()))
          : 1;
  parallelparts::ForEachPart(contours, threads, [&](size_t r) {
    ContourInput(raw, runs[r], work.Contours[r]);
  });
  std::vector<TGridPoint>& points = work.Points;
  std::vector<std::pair<int32_t, int32_t>>& edges = work.Edges;
  size_t pointCount = 0;
  size_t edgeCount = 0;
  for (size_t c = 0; c < contours; ++c) {
    pointCount += work.Contours[c].Points.size();
    edgeCount += work.Contours[c].Edges.size();
  }
  std::vector<uint64_t>& pointHashes = work.Lookup.Hashes;
  pointHashes.clear();
  points.reserve(pointCount);
  edges.reserve(edgeCount);
  pointHashes.reserve(pointCount);
  int32_t lastBefore = -1;
  int32_t contourFirst = -1;
  for (size_t r = 0; r < contours; ++r) {
    const TContourInput& in = work.Contours[r];
    const int32_t base = static_cast<int32_t>(points.size());
    if (runs[r].First == 0) contourFirst = -1;
    if (contourFirst < 0 && !in.Points.empty()) contourFirst = base;
    const auto index = [&](int32_t i) {
      return i >= 0 ? base + i : (i == LastPointBefore ? lastBefore : contourFirst);
    };
    points.insert(points.end(), in.Points.begin(), in.Points.end());
    pointHashes.insert(pointHashes.end(), in.Hashes.begin(), in.Hashes.end());
    const size_t at = edges.size();
    for (const auto& [a, b] : in.Edges) edges.emplace_back(base + a, base + b);
    // Only the run's first edge can start before it, and only its last one end there.
    if (!in.Edges.empty()) {
      edges[at].first = index(in.Edges.front().first);
      edges.back().second = index(in.Edges.back().second);
    }
    if (in.LastOffsetPoint >= 0) lastBefore = base + in.LastOffsetPoint;
  }
  std::vector<int32_t>& firstPoint = work.FirstPoint;
  QGS_FirstOfEqualOfHashes(
      points.size(), points.size() >= OffsetInputThreadMinPoints ? threads : 1,
      [&](size_t a, size_t b) { return points[a] == points[b]; }, work.Lookup, firstPoint);
  Graph->SetPointTree(false);
  Graph->SuspendLineIndex();
  // The graph is new: a point takes the next id when the first of its equals comes, a line when
  // the first of its equal edges does, so the ids are known before the records are filled on
  // the pool.
  size_t newPoints = 0;
  for (size_t k = 0; k < points.size(); ++k) newPoints += firstPoint[k] == static_cast<int32_t>(k);
  Graph->Reserve(static_cast<int32_t>(newPoints), static_cast<int32_t>(edges.size()));
  TUnfilledVector<TGraphPoint*>& pointRecords = work.PointRecords;
  pointRecords.resize(newPoints);
  const int32_t firstPointId =
      Graph->ReservePoints(static_cast<int32_t>(newPoints), pointRecords.data());
  TUnfilledVector<int32_t>& ids = work.Ids;
  ids.resize(points.size());
  for (size_t k = 0, next = 0; k < points.size(); ++k) {
    const size_t f = static_cast<size_t>(firstPoint[k]);
    ids[k] = f == k ? firstPointId + static_cast<int32_t>(next++) : ids[f];
  }
  // An edge's key: its two point ids, the lower first.
  const auto keyOf = [&](size_t e) {
    const uint64_t a = static_cast<uint32_t>(ids[static_cast<size_t>(edges[e].first)]);
    const uint64_t b = static_cast<uint32_t>(ids[static_cast<size_t>(edges[e].second)]);
    return a < b ? (a << 32 | b) : (b << 32 | a);
  };
  std::vector<int32_t>& firstEdge = work.FirstEdge;
  const size_t edgeThreads = edges.size() >= OffsetInputThreadMinPoints ? threads : 1;
  // The point records are filled in the pass that hashes the edges: the edge keys need only the
  // ids, and each pass costs a wake-up of the pool and a wait for its slowest thread.
  const auto fillPoints = [&](size_t p, size_t parts) {
    for (size_t k = points.size() * p / parts; k < points.size() * (p + 1) / parts; ++k) {
      if (firstPoint[k] != static_cast<int32_t>(k)) continue;
      Graph->FillPoint(pointRecords[static_cast<size_t>(ids[k] - firstPointId)], ids[k],
                       IntCoord(points[k].X), IntCoord(points[k].Y));
    }
  };
  QGS_FirstOfEqual(
      edges.size(), edgeThreads, [&](size_t e) { return MixBits(keyOf(e)); },
      [&](size_t a, size_t b) { return keyOf(a) == keyOf(b); }, work.Lookup, firstEdge,
      fillPoints);
  // By edge: the rank of its line among the new ones (-1: the edge joins an earlier one's line).
  TUnfilledVector<int32_t>& ranks = work.Ranks;
  ranks.resize(edges.size());
  int32_t newLines = 0;
  for (size_t e = 0; e < edges.size(); ++e)
    ranks[e] = firstEdge[e] == static_cast<int32_t>(e) ? newLines++ : -1;
  TUnfilledVector<TGraphLine*>& lineRecords = work.LineRecords;
  lineRecords.resize(static_cast<size_t>(newLines));
  const int32_t firstLineId = Graph->ReserveLines(newLines, lineRecords.data());
  TUnfilledVector<TGraphLine*>& lines = work.Lines;
  lines.resize(edges.size());
  // A line runs from the smaller of its points, as AddLine lays it; an equal edge adds its
  // direction to the first one's line.
  parallelparts::ForEachRange(edges.size(), OffsetGraphPartItems, edgeThreads,
                              [&](size_t begin, size_t end) {
    for (size_t e = begin; e < end; ++e) {
      const int32_t rank = ranks[e];
      if (rank < 0) continue;
      TGraphPoint* a = Graph->GetPoint(ids[static_cast<size_t>(edges[e].first)]);
      TGraphPoint* b = Graph->GetPoint(ids[static_cast<size_t>(edges[e].second)]);
      const bool forward = TGraphContainer::ComparePoints(a, b) <= 0;
      lines[e] = Graph->FillOrderedLine(lineRecords[static_cast<size_t>(rank)], firstLineId + rank,
                                        forward ? a : b, forward ? b : a, forward ? 1 : -1);
    }
  });
  for (size_t e = 0; e < edges.size(); ++e) {
    const size_t f = static_cast<size_t>(firstEdge[e]);
    if (f == e) continue;
    const int32_t from = ids[static_cast<size_t>(edges[e].first)];
    const int32_t to = ids[static_cast<size_t>(edges[e].second)];
    lines[f]->Sign +=
        TGraphContainer::ComparePoints(Graph->GetPoint(from), Graph->GetPoint(to)) <= 0 ? 1 : -1;
  }
  Graph->ResumeLineIndex();
  TThreadSpare<TOffsetGraphArrays>::Give(work);
}

TBoolOpsOffset2D::~TBoolOpsOffset2D() = default;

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
  // The graph's passes and the sweep's follow one another closely.
  const parallelparts::TPassSeries series;
  const TRawOffset2D raw(*Source, 0.001f, XDistance, YDistance, ArcAngleStep, Inner);
  TBoolOpsOffset2D clean(raw);
  clean.Execute(*Target, 0, 1);
}
