#include "slices/QGS_Offset2D.h"

#include "geometry2d/GraphContainer.h"
#include "slices/QGS_BoolOpsSlice.h"

#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

using namespace slicetest;

namespace {

Points Square(float lo, float hi) { return {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}}; }

Points Reversed(Points points) {
  std::reverse(points.begin(), points.end());
  return points;
}

std::unique_ptr<TQGS_Slice> Offset(const std::vector<Points>& contours, float distance,
                                   float step, bool inner) {
  auto target = std::make_unique<TQGS_Slice>();
  TQGS_SingleSliceOffset2D(MakeLayer(contours).release(), true, target.get(), false, distance,
                           step, inner)
      .Execute(nullptr);
  return target;
}

// Distance of p from the boundary of the axis-aligned square lo..hi, for points outside it.
double OutsideDistance(std::pair<float, float> p, float lo, float hi) {
  const double dx = std::max({lo - p.first, 0.0f, p.first - hi});
  const double dy = std::max({lo - p.second, 0.0f, p.second - hi});
  return std::hypot(dx, dy);
}

TEST(TQGS_SingleSliceOffset2D, GrowingASquareRoundsItsCornersWithArcPieces) {
  // The grown square: the outline itself, or a clockwise hole grown with the inner flag (the
  // outline around it shrinks with sharp corners); either turns its arcs around the corner.
  struct Case {
    const char* name;
    std::vector<Points> contours;
    bool inner;
    float lo, hi;  // the square that grows
    double sign;   // of the grown contour's area
  } cases[] = {
      {"outline", {Square(0, 10)}, false, 0, 10, 1},
      {"clockwise hole, inner", {Square(0, 20), Reversed(Square(5, 15))}, true, 5, 15, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Offset(c.contours, 1, 0.2f, c.inner);
    ASSERT_EQ(result->GetContourCount(), static_cast<int32_t>(c.contours.size()));
    int32_t grown = 0;
    while (grown < result->GetContourCount() &&
           result->GetContourArea(result->GetContour(grown)) * c.sign < 0)
      ++grown;
    ASSERT_LT(grown, result->GetContourCount());
    const Points points = ContourPoints(*result, grown);
    // floor((pi / 2) / 0.2) = 7 inner arc points per corner, between its two normal points.
    EXPECT_EQ(points.size(), 4u * (1 + 7 + 1) + 1);
    EXPECT_EQ(points.front(), points.back());
    for (const auto& p : points)
      EXPECT_NEAR(OutsideDistance(p, c.lo, c.hi), 1, 1.5e-3) << p.first << " " << p.second;
    const double side = c.hi - c.lo;
    const double arcs = 4 * 8 * 0.5 * std::sin(std::numbers::pi / 16);
    EXPECT_NEAR(result->GetContourArea(result->GetContour(grown)),
                c.sign * (side * side + 4 * side + arcs), 0.01);
  }
}

TEST(TQGS_SingleSliceOffset2D, ArcStepsAFileCanHoldStayBounded) {
  // A step of 0 or a vanishing one would cut each corner's arc into endless pieces: the arc
  // gets one point per grid step instead (ceil(pi / 2 x 1000) = 1571 inner points a corner).
  // A step that is not a positive number joins the corner with a bevel.
  struct Case {
    float step;
    size_t points;  // raw points of the square: 4 x (inner arc points + 2), plus the closing one
  } cases[] = {{0, 4 * (1571 + 2) + 1},
               {1e-30f, 4 * (1571 + 2) + 1},
               {-0.2f, 4 * 2 + 1},
               {std::numeric_limits<float>::quiet_NaN(), 4 * 2 + 1}};
  for (const Case& c : cases) {
    const auto source = MakeLayer({Square(0, 10)});
    TQGS_Slice raw;
    TRawOffset2D(*source, 0.001f, 1, 1, c.step, false).SaveToSlice(raw);
    ASSERT_EQ(raw.GetContourCount(), 1) << c.step;
    EXPECT_EQ(ContourPoints(raw, 0).size(), c.points) << c.step;
    const auto result = Offset({Square(0, 10)}, 1, c.step, false);
    ASSERT_EQ(result->GetContourCount(), 1) << c.step;
    for (const auto& p : ContourPoints(*result, 0))
      EXPECT_NEAR(OutsideDistance(p, 0, 10), 1, 1.5e-3) << c.step;
  }
}

TEST(TQGS_SingleSliceOffset2D, ShrinkingGrowingAndVanishing) {
  struct Case {
    const char* name;
    std::vector<Points> contours;
    float distance, step;
    bool inner;
    std::vector<Points> expected;
  } cases[] = {
      {"inner: sharp corners", {Square(0, 10)}, 1, 0.2f, true,
       {{{1, 1}, {9, 1}, {9, 9}, {1, 9}}}},
      {"a square of size 1 shrunk by 1", {Square(0, 1)}, 1, 0.2f, true, {}},
      {"a step above pi / 2 bevels", {Square(0, 10)}, 1, 2.0f, false,
       {{{-1, 0}, {0, -1}, {10, -1}, {11, 0}, {11, 10}, {10, 11}, {0, 11}, {-1, 10}}}},
      {"a clockwise hole shrinks", {Square(0, 10), Reversed(Square(3, 7))}, 1, 0.2f, false,
       {{{4, 4}, {4, 6}, {6, 6}, {6, 4}}}},
      {"and vanishes past half its width", {Square(0, 10), Reversed(Square(3, 7))}, 2.5f, 4.0f,
       false, {}},
      {"an open contour gives nothing", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, 1, 0.2f, false,
       {}},
  };
  for (const Case& c : cases) {
    const auto result = Offset(c.contours, c.distance, c.step, c.inner);
    std::vector<Points> holes;
    for (int32_t i = 0; i < result->GetContourCount(); ++i) {
      const Points points = ContourPoints(*result, i);
      if (c.contours.size() > 1 && result->GetContourArea(result->GetContour(i)) > 0) continue;
      holes.push_back(CanonicalContour(points, true, 1e-3f));
    }
    if (c.contours.size() > 1) {
      // Only the hole is compared; the outline around it grows.
      EXPECT_EQ(holes, c.expected) << c.name;
      EXPECT_EQ(result->GetContourCount(), static_cast<int32_t>(1 + c.expected.size())) << c.name;
    } else {
      EXPECT_EQ(CanonicalContours(*result, true, 1e-3f), c.expected) << c.name;
    }
  }
}

TEST(TRawOffset2D, RawOffsetKeepsEveryVertexsOffsetPoints) {
  const auto source = MakeLayer({Square(0, 10),
                                 {{5, 5}, {5.0002f, 5}, {5, 5}},
                                 {{5, 5}, {5, 5}},
                                 {{0, 0}, {1, 0}, {0, 0}}});
  const TRawOffset2D raw(*source, 0.001f, 1, 1, 0.2f, false);
  // One grid point, or two points in all, are too few; two distinct grid points are offset.
  EXPECT_EQ(raw.GetContourCount(), 2);
  TQGS_Slice target;
  raw.SaveToSlice(target);
  ASSERT_EQ(target.GetContourCount(), 2);
  const Points points = ContourPoints(target, 0);
  EXPECT_EQ(points.size(), 37u);
  // The first vertex (0, 0) starts with its incoming edge's normal point, (-1, 0).
  EXPECT_EQ(points[0], (std::pair<float, float>{-1, 0}));
  EXPECT_EQ(points[8], (std::pair<float, float>{0, -1}));

  // Inner: concave now, every corner emits the vertex between its two normal points.
  const TRawOffset2D inner(*source, 0.001f, 1, 1, 0.2f, true);
  TQGS_Slice shrunk;
  inner.SaveToSlice(shrunk);
  const Points in = ContourPoints(shrunk, 0);
  ASSERT_EQ(in.size(), 13u);
  EXPECT_EQ(in[0], (std::pair<float, float>{1, 0}));
  EXPECT_EQ(in[1], (std::pair<float, float>{0, 0}));
  EXPECT_EQ(in[2], (std::pair<float, float>{0, 1}));
}

TEST(TRawOffset2D, StraightOnVerticesGetNoPointOfTheirOwn) {
  // The midpoint of the bottom edge goes straight on: its two normal points coincide and no
  // vertex point goes between them (only concave vertices and reversals emit the vertex).
  const auto source = MakeLayer({{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}});
  TQGS_Slice target;
  TRawOffset2D(*source, 0.001f, 1, 1, 0.2f, false).SaveToSlice(target);
  const Points points = ContourPoints(target, 0);
  EXPECT_EQ(points.size(), 4u * 9 + 2 + 1);
  EXPECT_EQ(std::count(points.begin(), points.end(), std::pair<float, float>{5, 0}), 0);
  EXPECT_EQ(std::count(points.begin(), points.end(), std::pair<float, float>{5, -1}), 2);
}

TEST(TQGS_SingleSliceOffset2D, EdgesLongerThanTheSweepTakesAreCut) {
  // 2500 mm is about 2.4 x 2^20 grid steps.
  const auto result = Offset({{{0, 0}, {2500, 0}, {2500, 10}, {0, 10}, {0, 0}}}, 1, 0.2f, true);
  EXPECT_EQ(CanonicalContours(*result, true, 1e-3f),
            (std::vector<Points>{{{1, 1}, {2499, 1}, {2499, 9}, {1, 9}}}));
}

TEST(TRawOffset2D, GridPointsDropRepeatsAndTheClosingPoint) {
  // 0.0004 rounds onto the grid point of 0; the repeat goes.
  const auto source = MakeLayer({{{0, 0}, {0.0004f, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}});
  const TRawOffset2D raw(*source, 0.001f, 1, 1, 0.2f, false);
  ASSERT_EQ(raw.GetContourCount(), 1);
  EXPECT_EQ(raw.GetContours()[0].Count, 4);
  EXPECT_EQ(raw.GetPoints()[1].x, 10000);
}

}  // namespace

TEST(TQGS_SingleSliceOffset2D, OffsetEdgesOnOneLineMergeIntoOne) {
  // Squares 0..10 and 12..22 grown by 1 both run along x = 11 between (11, 0) and (11, 10), one
  // up and one down: the two edges are one line of no direction, so the result is one outline
  // of both areas. Two squares on top of each other double every edge instead: one outline.
  struct Case {
    const char* name;
    std::vector<Points> contours;
    double area;
  };
  const double grown = 100 + 40 + 4 * 8 * 0.5 * std::sin(std::numbers::pi / 16);
  const Points right = {{12, 0}, {22, 0}, {22, 10}, {12, 10}, {12, 0}};
  const Case cases[] = {
      {"opposite edges", {Square(0, 10), right}, 2 * grown},
      {"equal edges", {Square(0, 10), Square(0, 10)}, grown},
  };
  for (const Case& c : cases) {
    const auto result = Offset(c.contours, 1, 0.2f, false);
    ASSERT_EQ(result->GetContourCount(), 1) << c.name;
    EXPECT_NEAR(result->GetContourArea(result->GetContour(0)), c.area, 0.02) << c.name;
  }
}

namespace {

// The graph of the raw offset taken one point and one edge after the other, both indexes on: each
// offset point, then the points cutting the edge from the one before it (after the last point,
// those of the edge back to the first), as the sweep takes edges no longer than its limit.
void AddOneByOne(const TRawOffset2D& raw, TGraphContainer& graph) {
  const auto point = [&](int64_t x, int64_t y) {
    return graph.AddPoint(IntCoord(x), IntCoord(y))->Id;
  };
  const auto edge = [&](int32_t from, int32_t to) {
    const TGraphPoint* a = graph.GetPoint(from);
    const TGraphPoint* b = graph.GetPoint(to);
    if (from == to) return;
    const int64_t d = std::max(std::llabs(b->X.Value - a->X.Value),
                               std::llabs(b->Y.Value - a->Y.Value));
    const double ax = static_cast<double>(a->X.Value), ay = static_cast<double>(a->Y.Value);
    const double bx = static_cast<double>(b->X.Value), by = static_cast<double>(b->Y.Value);
    int32_t previous = from;
    QGS_ForEachEdgeCut(d, [&](double w0, double w1) {
      const int32_t cut = point(std::llrint(ax * w0 + bx * w1), std::llrint(ay * w0 + by * w1));
      if (cut != previous) graph.AddLine(previous, cut);
      previous = cut;
    });
    if (previous != to) graph.AddLine(previous, to);
  };
  std::vector<int32_t> list;
  for (int32_t c = 0; c < raw.GetContourCount(); ++c) {
    list.clear();
    raw.OffsetContourByIndex(c, list);
    if (list.size() < 2) continue;
    const int32_t first = point(list[0], list[1]);
    int32_t previous = first;
    for (size_t i = 2; i + 1 < list.size(); i += 2) {
      const int32_t current = point(list[i], list[i + 1]);
      edge(previous, current);
      previous = current;
    }
    edge(previous, first);
  }
}

void ExpectGraphOfOneByOne(const TRawOffset2D& raw, const std::string& name,
                           bool expectMerged = false) {
  const TBoolOpsOffset2D offset(raw);
  const TGraphContainer& graph = offset.GetGraph();
  TGraphContainer expected(true, true);
  AddOneByOne(raw, expected);
  ASSERT_EQ(graph.GetPointCount(), expected.GetPointCount()) << name;
  ASSERT_EQ(graph.GetLineCount(), expected.GetLineCount()) << name;
  for (int32_t i = 0; i < graph.GetPointCount(); ++i) {
    const TGraphPoint* p = graph.GetPoint(i);
    const TGraphPoint* q = expected.GetPoint(i);
    ASSERT_TRUE(p != nullptr && p->Id == i) << name << ", point " << i;
    ASSERT_EQ(p->X.Value, q->X.Value) << name << ", point " << i;
    ASSERT_EQ(p->Y.Value, q->Y.Value) << name << ", point " << i;
  }
  int32_t merged = 0;
  for (int32_t i = 0; i < graph.GetLineCount(); ++i) {
    const TGraphLine* a = graph.GetLine(i);
    const TGraphLine* b = expected.GetLine(i);
    ASSERT_TRUE(a != nullptr && a->Id == i) << name << ", line " << i;
    EXPECT_EQ(a->StartPoint->Id, b->StartPoint->Id) << name << ", line " << i;
    EXPECT_EQ(a->EndPoint->Id, b->EndPoint->Id) << name << ", line " << i;
    EXPECT_EQ(a->Sign, b->Sign) << name << ", line " << i;
    EXPECT_EQ(a->Tag, -1) << name << ", line " << i;
    merged += a->Sign != 1 && a->Sign != -1;
  }
  if (expectMerged) {
    EXPECT_GT(merged, 0) << name << ": equal edges should have merged";
  }
}

// A raw offset whose vertices add the points a rule of the test gives, so that the graph meets
// what the round offset rarely makes: vertices that add nothing, repeats where one vertex's
// points end and the next one's begin, a last point that comes back to an earlier one.
class TScriptedOffset : public TRawOffset2D {
public:
  using TRule = std::function<void(std::vector<int32_t>&, const TRawOffset2DPoint&,
                                    const TRawOffset2DPoint&)>;
  TScriptedOffset(const TQGS_Slice& slice, TRule rule)
      : TRawOffset2D(slice, 0.001f, 0, 0, 0.2f, false), Rule(std::move(rule)) {}
  void OffsetVertex(std::vector<int32_t>& list, const TRawOffset2DPoint& vertex,
                    const TRawOffset2DPoint& next, const TRawOffset2DPoint&) const override {
    Rule(list, vertex, next);
  }

private:
  TRule Rule;
};

Points Ring(float radius, int n) {
  Points ring;
  for (int i = 0; i <= n; ++i) {
    const double a = 2 * std::numbers::pi * (i % n) / n;
    ring.push_back({static_cast<float>(radius * std::cos(a)),
                    static_cast<float>(radius * std::sin(a))});
  }
  return ring;
}

}  // namespace

TEST(TBoolOpsOffset2D, GraphIsTheOneAddingPointsAndEdgesOneByOneGives) {
  // The graph is filled in parts on the pool; adding every offset point and edge one after the
  // other with both indexes on must give the same ids, end points, directions and signs. Wavy
  // rings of thousands of points make many parts (the first layer enough for several threads);
  // a doubled square and two squares sharing a side make equal points and equal edges, some of
  // them opposite.
  const auto wavy = [](float radius, int n, bool reversed) {
    Points ring;
    for (int i = 0; i <= n; ++i) {
      const int k = reversed ? n - (i % n) : i % n;
      const double a = 2 * std::numbers::pi * k / n;
      const double r = radius * (1 + 0.03 * std::sin(37 * a));
      ring.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
    }
    return ring;
  };
  const Points right = {{12, 0}, {22, 0}, {22, 10}, {12, 10}, {12, 0}};
  const std::vector<std::vector<Points>> layers = {
      {wavy(20, 9000, false), wavy(10, 2000, true)},
      {Square(0, 10), Square(0, 10), right, wavy(30, 2500, false)},
  };
  for (size_t l = 0; l < layers.size(); ++l) {
    const auto layer = MakeLayer(layers[l]);
    const TRawOffset2D raw(*layer, 0.001f, 0.5f, 0.5f, 0.2f, false);
    ExpectGraphOfOneByOne(raw, "layer " + std::to_string(l), l == 1);
  }
}

TEST(TBoolOpsOffset2D, ScriptedOffsetsGiveTheGraphOfOneByOne) {
  // A long contour's offset is taken in runs of vertices on several threads; each run must join
  // the last point before it, and the last run the contour's first point, as one loop would.
  using V = TRawOffset2DPoint;
  const auto both = [](std::vector<int32_t>& list, const V& v, const V& next) {
    list.insert(list.end(), {v.x, v.y, next.x, next.y});
  };
  // Only the vertices of angle 120 to 270 degrees (x < 0 and y above the ray at 120): whole runs
  // at the start and end of the ring add nothing.
  const auto leftOnly = [](std::vector<int32_t>& list, const V& v, const V&) {
    const double a = std::atan2(static_cast<double>(v.y), static_cast<double>(v.x));
    const double degrees = a < 0 ? 360 + a * 180 / std::numbers::pi : a * 180 / std::numbers::pi;
    if (degrees >= 120 && degrees < 270) list.insert(list.end(), {v.x, v.y, v.x + 7, v.y});
  };
  // Vertex (0,0) adds A and B, (10,0) adds C, (10,10) adds B again: the last point repeats the
  // second, not the first, so an edge B-A closes the loop and doubles A-B the other way.
  const auto backToSecond = [](std::vector<int32_t>& list, const V& v, const V&) {
    if (v.x == 0) list.insert(list.end(), {0, 0, 5000, 0});
    else if (v.y == 0) list.insert(list.end(), {10000, 5000});
    else list.insert(list.end(), {5000, 0});
  };
  // Every vertex of a ring 240 m wide adds itself: its edges are cut for the sweep, the one
  // closing the ring too, and runs meet on cut edges.
  const auto itself = [](std::vector<int32_t>& list, const V& v, const V&) {
    list.insert(list.end(), {v.x, v.y});
  };
  struct Case {
    const char* name;
    Points contour;
    TScriptedOffset::TRule rule;
    bool merged;
  };
  const Case cases[] = {
      {"repeats where vertices meet", Ring(20, 3000), both, false},
      {"runs that add nothing", Ring(20, 2000), leftOnly, false},
      {"last point repeats the second", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}, backToSecond, true},
      {"long edges", Ring(120000, 600), itself, false},
  };
  for (const Case& c : cases) {
    const auto layer = MakeLayer({c.contour});
    const TScriptedOffset raw(*layer, c.rule);
    ExpectGraphOfOneByOne(raw, c.name, c.merged);
  }
}
