// Thin-wall centre lines of one layer.
#include "slices/QGS_SingleSliceThinWalls.h"

#include "foundation/ParallelParts.h"
#include "slices/QGS_SingleSliceBoolean.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_SweepLayer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Turns the thin parts of a layer into centre-line hatches in two stages run by Execute. Prepare
// reduces the source contours, shrinks them and fills the regions slice, CorePoints and
// CornerPoints. ExtractRegions then takes each outer contour with its holes through a pixel
// raster, a skeleton graph and trimmed paths to hatches in Target. The two point arrays are the
// state shared between the stages: they must be filled and sorted by x before ExtractRegions runs,
// because side numbering and end trimming look contacts up in them through FindPoint.
constexpr double HalfPi = std::numbers::pi / 2;
constexpr float MatchTolerance = 0.02f;  // twice the minimum size

// FindPoint's binary search depends on this order. Points of equal x stay in no particular y
// order.
void SortByX(TTHWPointArray& points) {
  std::sort(points.begin(), points.end(),
            [](const TTHWPoint& a, const TTHWPoint& b) { return a.x < b.x; });
}

// Neither value is normalised: both carry the product of the two edge lengths. Cross is positive
// for a left turn, and Dot is positive while the turn is below 90 degrees. For (0,0), (2,0), (2,3)
// the edges are (2,0) and (0,3), giving Cross 6 and Dot 0.
struct TTurn {
  double Cross;
  double Dot;
};

TTurn TurnAt(const TQGS_SlicePoint& a, const TQGS_SlicePoint& p, const TQGS_SlicePoint& b) {
  const double e1x = static_cast<double>(p.x) - a.x, e1y = static_cast<double>(p.y) - a.y;
  const double e2x = static_cast<double>(b.x) - p.x, e2y = static_cast<double>(b.y) - p.y;
  return {e1x * e2y - e1y * e2x, e1x * e2x + e1y * e2y};
}

// A closed contour p0 .. pn-1, p0 becomes pn-2 .. p0, pn-1, pn-2: the same loop run the other way,
// starting where the sizing's reverse flag starts it.
void WriteBackwards(const TQGS_Slice& source, TQGS_Slice& target) {
  for (int32_t c = 0; c < source.GetContourCount(); ++c) {
    const TQGS_SliceContour* from = source.GetContour(c);
    TQGS_SliceContour* to = target.AddContour();
    const int32_t n = from->Count;  // the sizing writes at least four
    for (int32_t k = 0; k < n; ++k) {
      // The closing point pn-1 is not read, since it repeats p0. With n = 5 the indices are 3, 2,
      // 1, 0 and then 3 again, which closes the new loop on its own first point.
      const TQGS_SlicePoint* p = source.GetPoint(from, k + 1 < n ? n - 2 - k : n - 2);
      TQGS_SlicePoint* q = target.NewPoint(to);
      q->x = p->x;
      q->y = p->y;
    }
  }
}

}  // namespace

TQGS_SingleSliceThinWalls::TQGS_SingleSliceThinWalls(TQGS_Slice* source, bool ownsSource,
                                                     TQGS_Slice* target, bool ownsTarget,
                                                     float offset, float terminalShortening)
    : TQGS_SingleSlicePointCalculation(source, ownsSource, target, ownsTarget),
      Offset(offset),
      TerminalShortening(terminalShortening) {}

void TQGS_SingleSliceThinWalls::Execute(TQGS_CalculationState*) {
  TQGS_Slice regions;
  Prepare(regions);
  ExtractRegions(regions);
}

void TQGS_SingleSliceThinWalls::Prepare(TQGS_Slice& regions) {
  TQGS_Slice reduced;
  TQGS_SingleSlicePointReduction(Source, static_cast<float>(MinimumSize), false, &reduced, false)
      .Execute(nullptr);
  // One sizing serves both uses: written backwards, the shrunk contours are those the sizing
  // gives with its reverse flag, point for point from the same start.
  TQGS_Slice shrunk;
  // Both faces of a wall move inwards by 1.02 x Offset, so with Offset 0.5 a wall thinner than
  // 1.02 turns inside out.
  TQGS_SingleSliceSizing(&reduced, false, &shrunk, false, -1.02f * Offset, false).Execute(nullptr);
  // The regions, the core and the corners read only the shrunk and reduced contours and each
  // writes its own result, so they run side by side on the pool; the regions go first, being
  // the longest.
  parallelparts::ForEachPart(3, 3, [&](size_t part) {
    if (part == 0) {
      // Shrunk and written backwards, a contour winds positively only where it turned inside
      // out.
      TQGS_Slice inverted, combined;
      WriteBackwards(shrunk, inverted);
      TQGS_SingleSliceBoolean(&inverted, 0.001f, false, &combined, false).Execute(nullptr);
      // The intersection needs the inverted parts and the material in one slice, so the reduced
      // contours join the union before it runs.
      reduced.CopyTo(combined, false);
      TQGS_SingleSliceIntersection(&combined, 0.001f, 2, false, &regions, false).Execute(nullptr);
    } else if (part == 1) {
      CollectCorePoints(shrunk);
    } else {
      CollectCornerPoints(reduced);
    }
  });
}

void TQGS_SingleSliceThinWalls::CollectCorePoints(TQGS_Slice& shrunk) {
  TQGS_Slice core;
  TQGS_SingleSliceBoolean(&shrunk, 0.001f, false, &core, false).Execute(nullptr);
  CorePoints.clear();
  for (int32_t c = 0; c < core.GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = core.GetContour(c);
    if (contour->Count <= 2) continue;
    // The closing point is left out, so a contour's first vertex is not collected twice.
    for (int32_t i = 0; i + 1 < contour->Count; ++i) {
      const TQGS_SlicePoint* p = core.GetPoint(contour, i);
      CorePoints.push_back({p->x, p->y});
    }
  }
  SortByX(CorePoints);
}

bool TQGS_SingleSliceThinWalls::FindPoint(float x, float y, const TTHWPointArray& points) {
  auto it = std::lower_bound(points.begin(), points.end(), x - MatchTolerance,
                             [](const TTHWPoint& p, float v) { return p.x < v; });
  // Neighbours in x are not ordered by y, so the scan goes on through the x window until one
  // matches in y. An empty array gives false.
  for (; it != points.end() && std::fabs(it->x - x) <= MatchTolerance; ++it)
    if (std::fabs(it->y - y) < MatchTolerance) return true;
  return false;
}

void TQGS_SingleSliceThinWalls::CollectCornerPoints(const TQGS_Slice& slice) {
  CornerPoints.clear();
  // The length of a quarter circle of radius Offset; for Offset 0.5 it is about 0.785.
  const double bendLength = HalfPi * Offset;
  for (int32_t c = 0; c < slice.GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = slice.GetContour(c);
    if (contour->Count <= 2) continue;
    const int32_t m = contour->Count - 1;  // vertices; the last point repeats the first
    // Indices may run below 0 or past m. C++ keeps the sign of the dividend, hence the added m:
    // for m = 4, index -1 gives 3.
    auto at = [&](int32_t i) -> const TQGS_SlicePoint& {
      return *slice.GetPoint(contour, ((i % m) + m) % m);
    };
    auto edgeLength = [&](int32_t from) {
      const TQGS_SlicePoint& a = at(from);
      const TQGS_SlicePoint& b = at(from + 1);
      return std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
    };
    // The start: the first concave vertex, else the flattest convex one of at most 90 degrees.
    int32_t start = -1;
    int32_t flattest = 0;
    // Above any sine, so the first candidate is taken. A positive Cross also means that neither
    // edge has zero length, which keeps the division below defined.
    double best = 1.1;
    for (int32_t i = 0; i < m && start < 0; ++i) {
      const TTurn t = TurnAt(at(i - 1), at(i), at(i + 1));
      if (t.Cross < 0) {
        start = i;
      } else if (t.Cross > 0 && t.Dot >= 0) {
        const double sine = std::fabs(t.Cross) / (edgeLength(i - 1) * edgeLength(i));
        if (sine < best) {
          best = sine;
          flattest = i;
        }
      }
    }
    if (start < 0) start = flattest;
    // Repeated points have no direction to measure a turn from, so start moves to a vertex with a
    // real outgoing edge and previous to one with a real incoming edge. The bound of m steps ends
    // both loops on a contour collapsed to one point.
    for (int32_t k = 0; k < m && edgeLength(start) == 0; ++k) ++start;
    int32_t previous = start - 1;
    for (int32_t k = 0; k < m && edgeLength(previous) == 0; ++k) --previous;

    double angle = 0, length = 0, bestSine = -1.1;
    int32_t bestVertex = start;
    // Drops the bend gathered so far. The sine of -1.1 lies below any real one, so the next vertex
    // examined becomes the sharpest.
    auto restart = [&](int32_t next) {
      angle = 0;
      bestSine = -1.1;
      bestVertex = next;
      length = 0;
    };
    for (int32_t k = 0; k < m; ++k) {
      const int32_t v = start + k;
      const double l2 = edgeLength(v);
      // Leaving before previous is updated keeps it at the last distinct point, so the next turn
      // is measured between real edges.
      if (l2 == 0) continue;
      const TQGS_SlicePoint& p = at(v);
      const TQGS_SlicePoint& a = at(previous);
      const TTurn t = TurnAt(a, p, at(v + 1));
      if (t.Dot > 0) {
        const double l1 =
            std::hypot(static_cast<double>(p.x) - a.x, static_cast<double>(p.y) - a.y);
        const double sine = l1 == 0 ? 0 : t.Cross / (l1 * l2);
        if (sine > bestSine) {
          bestSine = sine;
          bestVertex = v;
        }
        // Below 90 degrees asin gives the whole signed turn, so concave vertices reduce the sum.
        // The clamp keeps a sine rounded past 1 from giving NaN.
        angle += std::asin(std::clamp(sine, -1.0, 1.0));
        // With Offset 1 the limit is about 1.57. Three left turns of 35 degrees, 0.5 apart after a
        // long edge, reach 105 degrees at length 1.0, so the sharpest of them is recorded.
        if (angle >= HalfPi && length <= bendLength) {
          const TQGS_SlicePoint& q = at(bestVertex);
          CornerPoints.push_back({q.x, q.y});
        }
        if (angle >= HalfPi || angle <= 0) restart(v + 1);
      } else {
        // A turn of 90 degrees or more needs no neighbours to count as a corner. An exact reversal
        // has Cross 0 and is not recorded, but it still ends the bend.
        if (t.Cross > 0) CornerPoints.push_back({p.x, p.y});
        restart(v + 1);
      }
      length += l2;
      if (length > bendLength) restart(v + 1);
      previous = v;
    }
  }
  SortByX(CornerPoints);
}

void TQGS_SingleSliceThinWalls::ExtractRegions(const TQGS_Slice& regions) {
  TSweepLayer layer(regions);
  // The tree owns the relations that outers points to, so root must outlive the loop below.
  const std::unique_ptr<TContourRelation> root = layer.BuildContourTree();
  std::vector<TContourRelation*> outers;
  root->CollectDescendants(outers);
  // Holes never enter the list; islands inside holes come as outer contours of their own.
  for (const TContourRelation* outer : outers) ProcessRegion(regions, *outer);
}

void TQGS_SingleSliceThinWalls::ProcessRegion(const TQGS_Slice& regions,
                                              const TContourRelation& outer) {
  const TQGS_SliceContour* contour = regions.GetContour(outer.ContourIndex);
  if (contour->Count <= 2) return;
  float minX = regions.GetPoint(contour, 0)->x, maxX = minX;
  float minY = regions.GetPoint(contour, 0)->y, maxY = minY;
  for (int32_t i = 1; i + 1 < contour->Count; ++i) {
    const TQGS_SlicePoint* p = regions.GetPoint(contour, i);
    minX = std::min(minX, p->x);
    maxX = std::max(maxX, p->x);
    minY = std::min(minY, p->y);
    maxY = std::max(maxY, p->y);
  }
  const float width = maxX - minX, height = maxY - minY;
  // A region narrower than half of Offset gets finer pixels. With Offset 0.5 and a region of 0.2 x
  // 3, size becomes 0.2 and about 30 pixels still span its width.
  float size = Offset;
  if (width < size / 2) size = width;
  if (height < size / 2) size = height;
  // This also keeps the pixel size h, a divisor below, above zero.
  if (size <= MinimumSize) return;

  const double h = static_cast<double>(size) / 30;
  // Coordinates are passed in pixels, hence the cell size of 1. The origin one pixel below and
  // left puts minX and minY at pixel 1, leaving a border around the region.
  TSkeletonLocalization localization(minX / h - 1, minY / h - 1, 1, std::floor(width / h) + 2,
                                     std::floor(height / h) + 2, 30);
  // Each call returns its last side number and the next continues after it, so contours never
  // share a side. Numbering starts at 2, clear of the 0 that means no side.
  int32_t side = RasterizeContour(localization, regions, outer.ContourIndex, h, 1);
  for (const auto& hole : outer.Children)
    if (regions.GetContour(hole->ContourIndex)->Count > 2)
      side = RasterizeContour(localization, regions, hole->ContourIndex, h, side);

  const TSkeletonBitmap bitmap(localization);
  TSkeletonGraph graph(false);
  bitmap.BuildGraph(graph);
  TSkeletonPathList paths;
  graph.ExtractPaths(paths, 1.5);
  if (paths.empty()) return;
  // Must come before TrimPaths, which shortens a path only at ends whose Flag is 0.
  MarkCornerNodes(paths, minX, minY, h);
  const double length = TerminalShortening / h;
  std::vector<double> store;
  TSkeletonGraph::TrimPaths(paths, length, store);
  WritePaths(paths, store, length, minX, minY, h);
}

// Sides run from one corner or core contact to the next.
int32_t TQGS_SingleSliceThinWalls::RasterizeContour(TSkeletonLocalization& localization,
                                                    const TQGS_Slice& regions,
                                                    int32_t contourIndex, double pixel,
                                                    int32_t lastSide) const {
  const TQGS_SliceContour* contour = regions.GetContour(contourIndex);
  const int32_t n = contour->Count;
  auto at = [&](int32_t i) -> const TQGS_SlicePoint& {
    return *regions.GetPoint(contour, ((i % n) + n) % n);
  };
  auto turnsLeft = [&](int32_t i) { return TurnAt(at(i - 1), at(i), at(i + 1)).Cross > 0; };
  auto contacts = [&](int32_t i) {
    const TQGS_SlicePoint& p = at(i);
    return static_cast<int32_t>(FindPoint(p.x, p.y, CornerPoints)) +
           static_cast<int32_t>(FindPoint(p.x, p.y, CorePoints));
  };
  int32_t start = 0;
  // Starting at a contact keeps a side from being split where the walk begins and ends. Without
  // any contact the whole contour is one side.
  for (int32_t b = 0; b + 1 < n; ++b) {
    if (turnsLeft(b) && contacts(b) > 0) {
      start = b;
      break;
    }
  }
  int32_t side = lastSide + 1;
  auto add = [&](int32_t i) {
    const TQGS_SlicePoint& p = at(i);
    return localization.AddPoint(p.x / pixel, p.y / pixel);
  };
  TSkeletonPoint* first = add(start);
  TSkeletonPoint* previous = first;
  for (int32_t j = 1; j < n; ++j) {
    const int32_t i = start + j;
    TSkeletonPoint* point = add(i);
    localization.AddSegment(previous, point, side);
    // The number changes after the segment that ends here, so the contact closes one side and
    // opens the next. A point in both arrays raises it by 2; only the difference matters.
    if (turnsLeft(i)) side += contacts(i);
    previous = point;
  }
  localization.AddSegment(previous, first, side);
  return side;
}

void TQGS_SingleSliceThinWalls::MarkCornerNodes(TSkeletonPathList& paths, float minX, float minY,
                                                double pixel) const {
  for (TSkeletonNode* node : paths) {
    if (node == nullptr) continue;
    // Nodes are pixel corners, half a pixel off the centres, and the border adds one more pixel.
    // The node between pixels 1 and 2 has Column 2 and lies 2 - 1.5 = 0.5 pixels right of minX.
    const auto x = static_cast<float>(minX + pixel * (node->Column - 1.5));
    const auto y = static_cast<float>(minY + pixel * (node->Row - 1.5));
    node->Flag = FindPoint(x, y, CornerPoints) ? 0 : -1;
  }
}

void TQGS_SingleSliceThinWalls::WritePaths(const TSkeletonPathList& paths,
                                           const std::vector<double>& store, double length,
                                           float minX, float minY, double pixel) {
  const size_t count = paths.size();
  std::vector<std::pair<double, double>> points;
  size_t begin = 0;
  // Null entries separate the paths. Those left by trimming only make empty runs, and a run of
  // fewer than two points writes no hatch.
  while (begin < count) {
    size_t end = begin;
    while (end < count && paths[end] != nullptr) ++end;
    points.clear();
    for (size_t i = begin; i < end; ++i) {
      double c = paths[i]->Column, r = paths[i]->Row;
      // Positive is the kept node's arc length from the path's start, negative the one from its
      // end, zero no cut. With length 10, a value of 7 moves the point 3 pixels towards the next
      // node, and -4 moves it 6 towards the previous one.
      const double value = store[i];
      // A kept node beside a cut stands for the cut point on its segment.
      const TSkeletonNode* other = nullptr;
      double distance = 0;
      if (value > 0 && i + 1 < end) {
        other = paths[i + 1];
        distance = length - value;
      } else if (value < 0 && i > begin) {
        other = paths[i - 1];
        distance = length + value;
      }
      if (other != nullptr) {
        const double dx = other->Column - c, dy = other->Row - r;
        const double d = std::hypot(dx, dy);
        if (d > 0) {
          c += dx * distance / d;
          r += dy * distance / d;
        }
      }
      points.emplace_back(minX + pixel * (c - 1.5), minY + pixel * (r - 1.5));
    }
    for (size_t i = 1; i < points.size(); ++i)
      Target->AddHatch(nullptr, static_cast<float>(points[i - 1].first),
                       static_cast<float>(points[i - 1].second),
                       static_cast<float>(points[i].first), static_cast<float>(points[i].second));
    begin = end + 1;
  }
}
