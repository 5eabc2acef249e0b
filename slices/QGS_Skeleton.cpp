// Skeleton raster, its border graph and the extraction of simplified longest paths.
#include "slices/QGS_Skeleton.h"

#include "geometry2d/ThreadSpare.h"

#include <algorithm>
#include <cmath>

namespace {

double SquaredDistance(double ax, double ay, double bx, double by) {
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// Distance of q from the infinite line through a and b (from a when they coincide).
double LineDistance(double ax, double ay, double bx, double by, double qx, double qy) {
  const double dx = bx - ax, dy = by - ay;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (length == 0) return std::sqrt(SquaredDistance(ax, ay, qx, qy));
  return std::fabs(dx * (qy - ay) - dy * (qx - ax)) / length;
}

}  // namespace

// ---- localization ----

// Claims are not stored per pixel (each segment would sit in thousands of pixel lists). What a
// pixel's claims decide is computed from two smaller things with the same outcome:
// - whether two different sides claim it: the claim of one side is the union of its segments'
//   claims, i.e. every pixel within the growth steps of any pixel its segments cross, found by
//   one growth per side;
// - its nearest claiming segment within the reach: searched in buckets of pixels near it,
//   nearest buckets first. A segment within the reach of a pixel always claims it when its ends
//   lie in the grid and the growth steps cover sqrt(2) x reach + 1.5 (the reach is 30 and the
//   growth 45 in the thin walls); otherwise the claim is checked on the crossed pixels.
// Per-pixel arrays of one grid, kept per thread for the next region or layer.
struct TSkeletonPixelArrays {
  std::vector<int32_t> Side;
  std::vector<uint8_t> State;
  std::vector<int32_t> Visited;
  size_t Bytes() const { return CapacityBytes(Side) + CapacityBytes(State) + CapacityBytes(Visited); }
  void Clear() {
    Side.clear();
    State.clear();
    Visited.clear();
  }
};

struct TSkeletonBitmapArray {
  std::vector<int32_t> Sides;
  size_t Bytes() const { return CapacityBytes(Sides); }
  void Clear() { Sides.clear(); }
};

struct TSkeletonLocalization::TClaims {
  TClaims() : Pixels(TThreadSpare<TSkeletonPixelArrays>::Take()) {}
  ~TClaims() { TThreadSpare<TSkeletonPixelArrays>::Give(Pixels); }
  TClaims(const TClaims&) = delete;
  TClaims& operator=(const TClaims&) = delete;

  static constexpr int32_t BucketSize = 4;
  // Per pixel: the side of the first claim and whether another side claims it too
  // (State 0 unclaimed, 1 one side, 2 several sides); the growth that reached it last.
  TSkeletonPixelArrays Pixels;
  std::vector<int32_t>& Side = Pixels.Side;
  std::vector<uint8_t>& State = Pixels.State;
  // Segment indices per bucket: Members[Start[b] .. Start[b + 1]).
  int32_t BucketColumns = 0;
  int32_t BucketRows = 0;
  double BucketOrigin = 0;  // pixel coordinate of the buckets' lower left corner, in x and y
  std::vector<int32_t> Start;
  std::vector<int32_t> Members;
  int32_t Steps = 0;
  bool ReachCovered = false;
  std::vector<uint8_t> EndsInside;  // per segment
};

namespace {

// The squared distance of the pixel centre from the segment and, beyond its ends, the nearer
// end point (nil on the segment).
struct TSegmentDistance {
  double Squared;
  const TSkeletonPoint* End;
};

TSegmentDistance DistanceOf(const TSkeletonSegment& s, double px, double py) {
  const double ax = s.First->x, ay = s.First->y, bx = s.Second->x, by = s.Second->y;
  const double dx = bx - ax, dy = by - ay;
  const double squared = dx * dx + dy * dy;
  if (squared == 0) return {SquaredDistance(ax, ay, px, py), nullptr};
  const double t = (px - ax) * dx + (py - ay) * dy;
  if (t >= 0 && t <= squared) {
    const double cross = dx * (py - ay) - dy * (px - ax);
    return {cross * cross / squared, nullptr};
  }
  const TSkeletonPoint* end = t < 0 ? s.First : s.Second;
  return {SquaredDistance(end->x, end->y, px, py), end};
}

}  // namespace

TSkeletonLocalization::TSkeletonLocalization(double originX, double originY, double cellSize,
                                             double width, double height, double reach)
    : CellSize(cellSize),
      OriginX(originX / cellSize),
      OriginY(originY / cellSize),
      Reach(reach),
      Columns(std::max(2, static_cast<int32_t>(std::floor(width / cellSize)) + 1)),
      Rows(std::max(2, static_cast<int32_t>(std::floor(height / cellSize)) + 1)) {}

TSkeletonLocalization::~TSkeletonLocalization() = default;

TSkeletonPoint* TSkeletonLocalization::AddPoint(double x, double y) {
  PointStore.push_back({static_cast<int32_t>(PointStore.size()),
                        std::nearbyint(x / CellSize - OriginX),
                        std::nearbyint(y / CellSize - OriginY), nullptr});
  return &PointStore.back();
}

// Each column from the smaller end's x to the larger's gives the rows between the rounded y at
// the two ends of the segment's part in that column; a vertical segment counts in its column.
void TSkeletonLocalization::Rasterize(const TSkeletonSegment& segment,
                                      std::vector<int32_t>& pixels) const {
  // Rows and columns outside the grid claim nothing: they are clipped before the integer casts.
  // Columns differ and rows differ within a column, so no pixel comes twice.
  auto claimRows = [&](int32_t column, double ya, double yb) {
    const double low = std::max(std::nearbyint(std::min(ya, yb)), 0.0);
    const double high = std::min(std::nearbyint(std::max(ya, yb)), Rows - 1.0);
    if (!(low <= high)) return;
    for (auto r = static_cast<int32_t>(low); r <= high; ++r) pixels.push_back(column + r * Columns);
  };
  const TSkeletonPoint* a = segment.First->x <= segment.Second->x ? segment.First : segment.Second;
  const TSkeletonPoint* b = a == segment.First ? segment.Second : segment.First;
  if (a->x == b->x) {
    if (std::floor(a->x) >= 0 && std::floor(a->x) < Columns)
      claimRows(static_cast<int32_t>(std::floor(a->x)), a->y, b->y);
    return;
  }
  const double slope = (b->y - a->y) / (b->x - a->x);
  const double firstColumn = std::max(std::floor(a->x), 0.0);
  const double lastColumn = std::min(std::trunc(b->x), Columns - 1.0);
  if (!(firstColumn <= lastColumn)) return;
  for (auto c = static_cast<int32_t>(firstColumn); c <= lastColumn; ++c) {
    const double x0 = std::max<double>(c, a->x);
    const double x1 = std::min<double>(c + 1, b->x);
    claimRows(c, a->y + slope * (x0 - a->x), a->y + slope * (x1 - a->x));
  }
}

TSkeletonSegment* TSkeletonLocalization::AddSegment(TSkeletonPoint* first, TSkeletonPoint* second,
                                                    int32_t sideId) {
  SegmentStore.push_back({static_cast<int32_t>(SegmentStore.size()), first, second, sideId});
  TSkeletonSegment* segment = &SegmentStore.back();
  Rasterize(*segment, RasterPixels);
  RasterStart.push_back(RasterPixels.size());
  TSkeletonPoint* points[2] = {first, second};
  for (TSkeletonPoint* p : points) {
    LinkStore.push_back({segment, p->Segments});
    p->Segments = &LinkStore.back();
  }
  Prepared.reset();
  return segment;
}

// Rounds of growth: while d > 0, from d = 1.5 x reach down in steps of 1.
int32_t TSkeletonLocalization::GrowthSteps() const {
  int32_t steps = 0;
  for (double d = 1.5 * Reach; d > 0; d -= 1) ++steps;
  return steps;
}

bool TSkeletonLocalization::SegmentClaims(const TSkeletonSegment& segment, int32_t column,
                                          int32_t row, int32_t steps) const {
  const size_t i = static_cast<size_t>(segment.Index);
  for (size_t k = RasterStart[i]; k < RasterStart[i + 1]; ++k) {
    const int32_t pixel = RasterPixels[k];
    if (std::abs(pixel % Columns - column) + std::abs(pixel / Columns - row) <= steps) return true;
  }
  return false;
}

const TSkeletonLocalization::TClaims& TSkeletonLocalization::Prepare() const {
  if (Prepared) return *Prepared;
  auto claims = std::make_unique<TClaims>();
  const size_t pixelCount = static_cast<size_t>(Columns) * static_cast<size_t>(Rows);
  claims->Side.assign(pixelCount, 0);
  claims->State.assign(pixelCount, 0);
  const int32_t steps = GrowthSteps();

  // One growth per side from every pixel its segments cross.
  std::vector<int32_t> order(SegmentStore.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return SegmentStore[static_cast<size_t>(a)].SideId < SegmentStore[static_cast<size_t>(b)].SideId;
  });
  std::vector<int32_t>& visited = claims->Pixels.Visited;
  visited.assign(pixelCount, -1);
  std::vector<int32_t> frontier, next;
  int32_t growth = 0;
  for (size_t g = 0; g < order.size(); ++growth) {
    const int32_t side = SegmentStore[static_cast<size_t>(order[g])].SideId;
    frontier.clear();
    auto reach = [&](int32_t pixel, std::vector<int32_t>& into) {
      if (visited[static_cast<size_t>(pixel)] == growth) return;
      visited[static_cast<size_t>(pixel)] = growth;
      into.push_back(pixel);
      uint8_t& state = claims->State[static_cast<size_t>(pixel)];
      if (state == 0) {
        state = 1;
        claims->Side[static_cast<size_t>(pixel)] = side;
      } else if (state == 1 && claims->Side[static_cast<size_t>(pixel)] != side) {
        state = 2;
      }
    };
    for (; g < order.size() && SegmentStore[static_cast<size_t>(order[g])].SideId == side; ++g) {
      const size_t i = static_cast<size_t>(order[g]);
      for (size_t k = RasterStart[i]; k < RasterStart[i + 1]; ++k) reach(RasterPixels[k], frontier);
    }
    for (int32_t round = 0; round < steps && !frontier.empty(); ++round) {
      next.clear();
      for (const int32_t pixel : frontier) {
        const int32_t column = pixel % Columns, row = pixel / Columns;
        if (column > 0) reach(pixel - 1, next);
        if (column + 1 < Columns) reach(pixel + 1, next);
        if (row > 0) reach(pixel - Columns, next);
        if (row + 1 < Rows) reach(pixel + Columns, next);
      }
      frontier.swap(next);
    }
  }

  // Buckets over the grid widened by the reach; each segment goes into every bucket it passes.
  const double margin = std::ceil(Reach) + 2;
  claims->BucketOrigin = -margin;
  claims->BucketColumns = static_cast<int32_t>((Columns + 2 * margin) / TClaims::BucketSize) + 1;
  claims->BucketRows = static_cast<int32_t>((Rows + 2 * margin) / TClaims::BucketSize) + 1;
  const double size = TClaims::BucketSize;
  auto bucketOf = [&](double v, int32_t count) {
    return std::clamp(static_cast<int32_t>(std::floor((v - claims->BucketOrigin) / size)), -1,
                      count);
  };
  std::vector<std::pair<int32_t, int32_t>> entries;  // bucket, segment
  claims->EndsInside.assign(SegmentStore.size(), 0);
  for (const TSkeletonSegment& s : SegmentStore) {
    const TSkeletonPoint* a = s.First->x <= s.Second->x ? s.First : s.Second;
    const TSkeletonPoint* b = a == s.First ? s.Second : s.First;
    auto inside = [&](const TSkeletonPoint* p) {
      return p->x >= 0 && p->x < Columns && p->y >= 0 && p->y < Rows;
    };
    claims->EndsInside[static_cast<size_t>(s.Index)] = inside(a) && inside(b);
    const int32_t c0 = bucketOf(a->x, claims->BucketColumns);
    const int32_t c1 = bucketOf(b->x, claims->BucketColumns);
    for (int32_t c = std::max(c0, 0); c <= std::min(c1, claims->BucketColumns - 1); ++c) {
      // The segment's y range within this bucket column, widened a little against rounding.
      double ya = a->y, yb = b->y;
      if (b->x != a->x) {
        const double left = std::max(claims->BucketOrigin + c * size, a->x);
        const double right = std::min(claims->BucketOrigin + (c + 1) * size, b->x);
        const double slope = (b->y - a->y) / (b->x - a->x);
        ya = a->y + slope * (left - a->x);
        yb = a->y + slope * (right - a->x);
      }
      const int32_t r0 = bucketOf(std::min(ya, yb) - 1e-6, claims->BucketRows);
      const int32_t r1 = bucketOf(std::max(ya, yb) + 1e-6, claims->BucketRows);
      for (int32_t r = std::max(r0, 0); r <= std::min(r1, claims->BucketRows - 1); ++r)
        entries.emplace_back(c + r * claims->BucketColumns, s.Index);
    }
  }
  const size_t bucketCount =
      static_cast<size_t>(claims->BucketColumns) * static_cast<size_t>(claims->BucketRows);
  claims->Start.assign(bucketCount + 1, 0);
  for (const auto& e : entries) ++claims->Start[static_cast<size_t>(e.first) + 1];
  for (size_t b = 0; b < bucketCount; ++b) claims->Start[b + 1] += claims->Start[b];
  claims->Members.resize(entries.size());
  std::vector<int32_t> fill(claims->Start.begin(), claims->Start.end() - 1);
  for (const auto& e : entries)
    claims->Members[static_cast<size_t>(fill[static_cast<size_t>(e.first)]++)] = e.second;
  claims->Steps = steps;
  claims->ReachCovered = steps >= std::sqrt(2.0) * Reach + 1.5 + 1e-6;
  Prepared = std::move(claims);
  return *Prepared;
}

int32_t TSkeletonLocalization::PixelSide(int32_t column, int32_t row) const {
  if (!Inside(column, row)) return 0;
  const TClaims& claims = Prepare();
  if (claims.State[static_cast<size_t>(column + row * Columns)] != 2) return 0;

  // Nearest claiming segment within the reach; of equally near ones the last added, as a pixel
  // list kept newest first would give.
  const double px = column, py = row;
  const double size = TClaims::BucketSize;
  const int32_t bc = static_cast<int32_t>(std::floor((px - claims.BucketOrigin) / size));
  const int32_t br = static_cast<int32_t>(std::floor((py - claims.BucketOrigin) / size));
  const double left = claims.BucketOrigin + bc * size, bottom = claims.BucketOrigin + br * size;
  const double inner = std::min({px - left, left + size - px, py - bottom, bottom + size - py});
  double best = -1;
  const TSkeletonSegment* nearest = nullptr;
  for (int32_t k = 0;; ++k) {
    // Buckets k rings out lie at least this far away.
    if (k > 0) {
      const double bound = (k - 1) * size + inner;
      const double limit = nearest != nullptr ? std::min(Reach, std::sqrt(best)) : Reach;
      if (bound > limit * (1 + 1e-9) + 1e-9) break;
    }
    for (int32_t r = br - k; r <= br + k; ++r) {
      if (r < 0 || r >= claims.BucketRows) continue;
      const bool edgeRow = r == br - k || r == br + k;
      for (int32_t c = bc - k; c <= bc + k; c += edgeRow ? 1 : 2 * k) {
        if (c >= 0 && c < claims.BucketColumns) {
          const size_t b = static_cast<size_t>(c + r * claims.BucketColumns);
          for (int32_t m = claims.Start[b]; m < claims.Start[b + 1]; ++m) {
            const TSkeletonSegment& s = SegmentStore[static_cast<size_t>(claims.Members[static_cast<size_t>(m)])];
            const double distance = DistanceOf(s, px, py).Squared;
            const bool better = nearest == nullptr || distance < best ||
                                (distance == best && s.Index > nearest->Index);
            if (!better || std::sqrt(distance) > Reach) continue;
            if (!(claims.ReachCovered && claims.EndsInside[static_cast<size_t>(s.Index)]) &&
                !SegmentClaims(s, column, row, claims.Steps))
              continue;
            best = distance;
            nearest = &s;
          }
        }
        if (k == 0) break;
      }
    }
  }
  if (nearest == nullptr) return 0;
  const TSkeletonSegment* chosen = nearest;
  if (const TSkeletonPoint* end = DistanceOf(*nearest, px, py).End; end != nullptr) {
    // Beyond an end: the side is judged by whichever segment at that end point lies farther
    // from the pixel, so that convex and concave corners split correctly. The list runs newest
    // first: on a tie the earlier-linked one wins.
    double farthest = -1;
    for (const TSkeletonSegmentLink* l = end->Segments; l != nullptr; l = l->Next) {
      const TSkeletonSegment* o = l->Segment;
      const double d = LineDistance(o->First->x, o->First->y, o->Second->x, o->Second->y, px, py);
      if (d >= farthest) {
        farthest = d;
        chosen = o;
      }
    }
  }
  const double cross = (chosen->Second->x - chosen->First->x) * (py - chosen->First->y) -
                       (chosen->Second->y - chosen->First->y) * (px - chosen->First->x);
  return cross >= 0 ? chosen->SideId : 0;
}

// ---- bitmap ----

TSkeletonBitmap::TSkeletonBitmap(const TSkeletonLocalization& localization)
    : Columns(localization.GetColumns()), Rows(localization.GetRows()) {
  TSkeletonBitmapArray spare = TThreadSpare<TSkeletonBitmapArray>::Take();
  Sides.swap(spare.Sides);
  Sides.assign(static_cast<size_t>(Columns) * static_cast<size_t>(Rows), 0);
  for (int32_t r = 0; r < Rows; ++r)
    for (int32_t c = 0; c < Columns; ++c)
      Sides[static_cast<size_t>(c + r * Columns)] = localization.PixelSide(c, r);
}

TSkeletonBitmap::~TSkeletonBitmap() {
  TSkeletonBitmapArray spare;
  spare.Sides.swap(Sides);
  TThreadSpare<TSkeletonBitmapArray>::Give(spare);
}

int32_t TSkeletonBitmap::Value(int32_t column, int32_t row) const {
  if (column < 0 || column >= Columns || row < 0 || row >= Rows) return 0;
  return Sides[static_cast<size_t>(column + row * Columns)];
}

void TSkeletonBitmap::BuildGraph(TSkeletonGraph& graph) const {
  for (int32_t c = 0; c + 1 < Columns; ++c) {
    for (int32_t r = 0; r + 1 < Rows; ++r) {
      const int32_t a = Value(c, r);
      if (a == 0) continue;
      const int32_t right = Value(c + 1, r);
      if (right != 0 && right != a)
        graph.AddEdge(graph.GetOrAddNode(c + 1, r), graph.GetOrAddNode(c + 1, r + 1));
      const int32_t above = Value(c, r + 1);
      if (above != 0 && above != a)
        graph.AddEdge(graph.GetOrAddNode(c, r + 1), graph.GetOrAddNode(c + 1, r + 1));
    }
  }
}

// ---- graph ----

TSkeletonGraph::TSkeletonGraph(bool weighted) : Weighted(weighted) {}

TSkeletonGraph::~TSkeletonGraph() = default;

TSkeletonNode* TSkeletonGraph::GetOrAddNode(int32_t column, int32_t row) {
  const int64_t key = (static_cast<int64_t>(column) << 32) | static_cast<uint32_t>(row);
  const auto [it, added] = NodeMap.try_emplace(key, static_cast<int32_t>(Nodes.size()));
  if (added) Nodes.push_back({it->second, column, row, 0});
  return &Nodes[static_cast<size_t>(it->second)];
}

TSkeletonEdge* TSkeletonGraph::AddEdge(TSkeletonNode* first, TSkeletonNode* second) {
  Edges.push_back({static_cast<int32_t>(Edges.size()), first, second});
  return &Edges.back();
}

void TSkeletonGraph::BuildStaticGraph() {
  const auto n = static_cast<int32_t>(Nodes.size());
  const auto m = static_cast<int32_t>(2 * Edges.size());
  if (Weighted) {
    std::vector<TWeightedEdge> records;
    records.reserve(static_cast<size_t>(m));
    for (const TSkeletonEdge& e : Edges) {
      const double w = std::hypot(static_cast<double>(e.First->Column - e.Second->Column),
                                  static_cast<double>(e.First->Row - e.Second->Row));
      records.push_back({e.Index, w, e.First->Index, e.Second->Index});
      records.push_back({e.Index, w, e.Second->Index, e.First->Index});
    }
    Graph = std::make_unique<TStaticWeightedGraph>(n, m, records);
  } else {
    std::vector<TSimpleEdge> records;
    records.reserve(static_cast<size_t>(m));
    for (const TSkeletonEdge& e : Edges) {
      records.push_back({e.Index, e.First->Index, e.Second->Index});
      records.push_back({e.Index, e.Second->Index, e.First->Index});
    }
    Graph = std::make_unique<TStaticGraph>(n, m, records);
  }
}

void TSkeletonGraph::EmitPath(int32_t end, TSkeletonPathList& paths, double tolerance) {
  std::vector<TSkeletonNode*> path;
  for (int32_t v = end; v >= 0; v = Graph->StepBack(v, TStaticGraph::Unchanged,
                                                     TStaticGraph::Removed))
    path.push_back(&Nodes[static_cast<size_t>(v)]);
  if (Weighted || path.size() < 3) {
    paths.insert(paths.end(), path.begin(), path.end());
  } else {
    TSkeletonGraph_RDPContour reduction(path, static_cast<float>(tolerance));
    reduction.Execute();
    for (size_t i = 0; i < path.size(); ++i)
      if (reduction.IsKept(static_cast<int32_t>(i))) paths.push_back(path[i]);
  }
  paths.push_back(nullptr);
}

void TSkeletonGraph::ExtractPaths(TSkeletonPathList& paths, double tolerance) {
  if (!Graph) BuildStaticGraph();
  do {
    Graph->ClearMarks();
    for (int32_t v = Graph->FindNextPathEnd(); v != -1; v = Graph->FindNextPathEnd())
      EmitPath(v, paths, tolerance);
  } while (Graph->Prepare());
}

void TSkeletonGraph::TrimPaths(TSkeletonPathList& paths, double length,
                               std::vector<double>& store) {
  store.assign(paths.size(), 0);
  if (length <= 0) return;
  std::vector<double> arc;
  size_t begin = 0;
  while (begin < paths.size()) {
    size_t end = begin;
    while (end < paths.size() && paths[end] != nullptr) ++end;
    const size_t count = end - begin;
    if (count >= 2) {
      arc.assign(count, 0);
      for (size_t i = 1; i < count; ++i) {
        const TSkeletonNode* a = paths[begin + i - 1];
        const TSkeletonNode* b = paths[begin + i];
        arc[i] = arc[i - 1] + std::hypot(static_cast<double>(b->Column - a->Column),
                                         static_cast<double>(b->Row - a->Row));
      }
      const double total = arc[count - 1];
      const bool cutStart = paths[begin]->Flag == 0;
      const bool cutEnd = paths[end - 1]->Flag == 0;
      const double cuts = (cutStart ? length : 0) + (cutEnd ? length : 0);
      if ((cutStart || cutEnd) && total <= cuts) {
        std::fill(paths.begin() + static_cast<std::ptrdiff_t>(begin),
                  paths.begin() + static_cast<std::ptrdiff_t>(end), nullptr);
      } else {
        if (cutStart) {
          // The last node before the cut stays and carries its arc length.
          size_t keep = 0;
          while (keep + 1 < count && arc[keep + 1] < length) ++keep;
          for (size_t i = 0; i < keep; ++i) paths[begin + i] = nullptr;
          store[begin + keep] = arc[keep] + 1e-8;
        }
        if (cutEnd) {
          size_t keep = count - 1;
          while (keep > 0 && total - arc[keep - 1] < length) --keep;
          for (size_t i = keep + 1; i < count; ++i) paths[begin + i] = nullptr;
          store[begin + keep] = -(total - arc[keep]) - 1e-6;
        }
      }
    }
    begin = end + 1;
  }
}

// ---- reduction ----

TSkeletonGraph_RDPContour::TSkeletonGraph_RDPContour(const std::vector<TSkeletonNode*>& nodes,
                                                     float tolerance)
    : Nodes(nodes),
      Tolerance(tolerance),
      FirstIndex(0),
      LastIndex(static_cast<int32_t>(nodes.size()) - 1),
      Marks(nodes.size(), 0) {}

void TSkeletonGraph_RDPContour::Execute() {
  if (LastIndex < 0) return;
  Marks[static_cast<size_t>(FirstIndex)] = MarkValue;
  Marks[static_cast<size_t>(LastIndex)] = MarkValue;
  std::vector<std::pair<int32_t, int32_t>> stack{{FirstIndex, LastIndex}};
  while (!stack.empty()) {
    const auto [first, last] = stack.back();
    stack.pop_back();
    const TSkeletonNode* p = Nodes[static_cast<size_t>(first)];
    const TSkeletonNode* q = Nodes[static_cast<size_t>(last)];
    double farthest = -1;
    int32_t index = -1;
    for (int32_t i = first + 1; i < last; ++i) {
      const TSkeletonNode* n = Nodes[static_cast<size_t>(i)];
      const double d = LineDistance(p->Column, p->Row, q->Column, q->Row, n->Column, n->Row);
      if (d > farthest) {
        farthest = d;
        index = i;
      }
    }
    if (index < 0 || Tolerance > farthest) continue;
    Marks[static_cast<size_t>(index)] = MarkValue;
    stack.push_back({index, last});
    stack.push_back({first, index});
  }
}
