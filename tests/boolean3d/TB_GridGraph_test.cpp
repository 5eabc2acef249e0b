// The grid-number graph and triangulation against the number-universe ones they stand in for on
// planes of grid points: the same decisions, the same lines and triangles in the same order.
#include "boolean3d/TB_GridGraph.h"

#include "geometry2d/NUGraphContainer.h"
#include "geometry2d/NUSeidelTria.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using TGridXY = std::array<int64_t, 2>;

// Both graphs with the same points and lines, in the same order.
struct TTwinGraphs {
  TNumberUniverse32 Universe;
  TNUGraphContainer Rational{&Universe, true};
  TTB_GridGraphContainer Grid;

  ~TTwinGraphs() {
    for (int32_t i = 0; i < Rational.PointCount; ++i) {
      Universe.ReleaseRational(Rational.Points[i].Point->X.Exact);
      Universe.ReleaseRational(Rational.Points[i].Point->Y.Exact);
    }
  }

  TNUNumber Whole(int64_t n) {
    TNUNumber x;
    Universe.InitRational(x.Exact);
    Universe.SetRational(x.Exact, static_cast<int32_t>(n), 1);
    x.Approximation = static_cast<double>(n);
    return x;
  }

  int32_t AddPoint(const TGridXY& p, int32_t tag) {
    const int32_t grid =
        Grid.AddPoint(static_cast<double>(p[0]), static_cast<double>(p[1]), tag);
    const int32_t rational = Rational.AddPoint(Whole(p[0]), Whole(p[1]), tag);
    EXPECT_EQ(grid, rational);
    return grid;
  }

  void AddLine(int32_t a, int32_t b, int32_t tag) {
    EXPECT_EQ(Grid.AddLine(a, b, tag), Rational.AddLine(a, b, tag));
  }
};

// A lattice vector w with cross(d, w) = 1 for a primitive d (by the extended Euclid).
TGridXY UnitCrossPartner(const TGridXY& d) {
  // s * d0 + t * d1 = 1, then w = (-t, s): d0 * s - d1 * (-t) = 1.
  int64_t r0 = d[0], r1 = d[1], s0 = 1, s1 = 0, t0 = 0, t1 = 1;
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    std::tie(r0, r1) = std::make_pair(r1, r0 - q * r1);
    std::tie(s0, s1) = std::make_pair(s1, s0 - q * s1);
    std::tie(t0, t1) = std::make_pair(t1, t0 - q * t1);
  }
  if (r0 < 0) s0 = -s0, t0 = -t0;
  return {-t0, s0};
}

int64_t Gcd(int64_t a, int64_t b) { return b == 0 ? (a < 0 ? -a : a) : Gcd(b, a % b); }

// The lattice point k steps along the line from a towards b (in its smallest whole steps) and
// off it by cross product m: its exact side products differ by m.
TGridXY NearLine(const TGridXY& a, const TGridXY& b, int64_t k, int64_t m) {
  const int64_t g = Gcd(b[0] - a[0], b[1] - a[1]);
  const TGridXY d = {(b[0] - a[0]) / g, (b[1] - a[1]) / g};
  const TGridXY w = UnitCrossPartner(d);
  return {a[0] + k * d[0] + m * w[0], a[1] + k * d[1] + m * w[1]};
}

bool InRange(const TGridXY& p, int64_t range) {
  return p[0] >= -range && p[0] <= range && p[1] >= -range && p[1] <= range;
}

// Coordinates up to the grid's range make products of 64 bits, whose doubles round by far more
// than the filter's 2.0; points close to lines put the side tests on the filter's edge and past it.
TEST(TB_GridGraph, SideTestsAndComparisonsDecideAsTheRationalOnes) {
  std::mt19937 random(7);
  for (const int64_t range : {int64_t{1000}, int64_t{1} << 24, (int64_t{1} << 30) - 4}) {
    SCOPED_TRACE(range);
    std::uniform_int_distribution<int64_t> coordinate(-range, range);
    TTwinGraphs twins;
    std::vector<TGridXY> points;
    const auto add = [&](const TGridXY& p) {
      for (const TGridXY& known : points)
        if (known == p) return;
      points.push_back(p);
      twins.AddPoint(p, static_cast<int32_t>(points.size()));
    };
    for (int32_t i = 0; i < 12; ++i) add({coordinate(random), coordinate(random)});
    const size_t base = points.size();
    for (size_t i = 0; i + 1 < base; ++i)
      for (const int64_t m : {-3, -2, -1, 0, 1, 2, 3})
        if (const TGridXY p = NearLine(points[i], points[i + 1], 1, m); InRange(p, range))
          add(p);
    // Same x or same y as an earlier point: ties for the exact comparison.
    add({points[0][0], points[1][1]});
    add({points[2][0] + 1, points[2][1]});
    for (int32_t a = 0; a + 1 < static_cast<int32_t>(points.size()); a += 2)
      twins.AddLine(a, a + 1, -1);

    TNUSeidelTria rational(&twins.Universe);
    TTB_GridSeidelTria grid;
    rational.AssignGraph(&twins.Rational);
    grid.AssignGraph(&twins.Grid);
    int32_t exactTies = 0;
    for (int32_t line = 0; line < twins.Grid.LineCount; ++line)
      for (int32_t q = 0; q < twins.Grid.PointCount; ++q) {
        const int32_t side =
            rational.PointLineSide(twins.Rational.Points[q].Point, twins.Rational.Lines[line].Line);
        ASSERT_EQ(grid.PointLineSide(twins.Grid.Points[q].Point, twins.Grid.Lines[line].Line),
                  side)
            << "point " << q << " line " << line;
        exactTies += side == 0;
      }
    EXPECT_GT(exactTies, 0);
    for (int32_t p = 0; p < twins.Grid.PointCount; ++p)
      for (int32_t q = 0; q < twins.Grid.PointCount; ++q) {
        ASSERT_EQ(grid.ComparePoints(twins.Grid.Points[p].Point, twins.Grid.Points[q].Point),
                  rational.ComparePoints(twins.Rational.Points[p].Point,
                                         twins.Rational.Points[q].Point));
        ASSERT_EQ(twins.Grid.ComparePointRecords(twins.Grid.Points[p].Point,
                                                 twins.Grid.Points[q].Point),
                  twins.Rational.ComparePointRecords(twins.Rational.Points[p].Point,
                                                     twins.Rational.Points[q].Point));
      }
  }
}

// A fan of triangles around a centre (a patch of a mesh: lines that meet at their ends only) in
// a frame: the centre is point 0, the rim points 1..n (lines of tags 5 and 6), the frame's lines
// have the tag -1. With near, now and then a rim point beyond the one before, almost on the ray
// to it (on its counter-clockwise side by the least a lattice point can be). Gives n.
int32_t AddFan(TTwinGraphs& twins, std::mt19937& random, double radius, bool near,
               bool frame = true) {
  std::uniform_real_distribution<double> turn(0.05, 0.9);
  std::uniform_real_distribution<double> scale(0.3, 1.0);
  std::vector<TGridXY> rim;
  double angle = 0;
  while (angle < 2 * M_PI - 1.0) {
    const double r = radius * scale(random);
    rim.push_back({std::llround(r * std::cos(angle)), std::llround(r * std::sin(angle))});
    if (near && rim.size() % 3 == 0) {
      TGridXY& last = rim.back();
      while (Gcd(last[0], last[1]) != 1) ++last[0];
      const TGridXY w = UnitCrossPartner(last);
      const int64_t k = w[0] * last[0] + w[1] * last[1] < 0 ? 2 : 1;
      rim.push_back({k * last[0] + w[0], k * last[1] + w[1]});
    }
    angle += turn(random);
  }
  const int32_t centre = twins.AddPoint({0, 0}, 0);
  std::vector<int32_t> ids;
  for (const TGridXY& p : rim)
    ids.push_back(twins.AddPoint(p, static_cast<int32_t>(ids.size()) + 1));
  const int32_t n = static_cast<int32_t>(ids.size());
  for (int32_t i = 0; i < n; ++i) {
    const int32_t next = ids[static_cast<size_t>((i + 1) % n)];
    twins.AddLine(centre, ids[static_cast<size_t>(i)], 5);
    twins.AddLine(ids[static_cast<size_t>(i)], next, 6);
  }
  if (!frame) return n;
  const int64_t f = std::min(static_cast<int64_t>(radius * 3.5), (int64_t{1} << 31) - 2);
  const int32_t corners[4] = {twins.AddPoint({-f, -f}, -2), twins.AddPoint({f, -f}, -2),
                              twins.AddPoint({f, f}, -2), twins.AddPoint({-f, f}, -2)};
  for (int32_t k = 0; k < 4; ++k) twins.AddLine(corners[k], corners[(k + 1) % 4], -1);
  return n;
}

// Fans with near-collinear neighbours and coordinates up to the grid's range: both
// triangulations give the same diagonals and the same triangles in the same order.
TEST(TB_GridGraph, TriangulatesAsTheRationalTriangulation) {
  std::mt19937 random(11);
  int32_t triangulated = 0;
  for (const double radius : {40.0, 1.0e6, 6.0e8}) {
    for (int32_t run = 0; run < 20; ++run) {
      SCOPED_TRACE(testing::Message() << radius << " run " << run);
      TTwinGraphs twins;
      const int32_t n = AddFan(twins, random, radius, run % 2 == 1);
      TNUSeidelTria rational(&twins.Universe);
      rational.SetRandomOrder(false);
      TTB_GridSeidelTria grid;
      rational.AssignGraph(&twins.Rational);
      grid.AssignGraph(&twins.Grid);
      // Float side tests that round the wrong way may make both fail, then alike.
      bool rationalFailed = false, gridFailed = false;
      try {
        rational.Triangulate();
      } catch (const ESTria&) {
        rationalFailed = true;
      }
      try {
        grid.Triangulate();
      } catch (const ESTria&) {
        gridFailed = true;
      }
      ASSERT_EQ(gridFailed, rationalFailed);
      if (rationalFailed) continue;
      ++triangulated;
      ASSERT_EQ(twins.Grid.LineCount, twins.Rational.LineCount);
      for (int32_t i = 0; i < twins.Grid.LineCount; ++i) {
        EXPECT_EQ(twins.Grid.Lines[i].Line->PointA, twins.Rational.Lines[i].Line->PointA);
        EXPECT_EQ(twins.Grid.Lines[i].Line->PointB, twins.Rational.Lines[i].Line->PointB);
      }
      ASSERT_EQ(twins.Grid.TriangleCount, twins.Rational.TriangleCount);
      EXPECT_GE(twins.Grid.TriangleCount, n);
      for (int32_t i = 0; i < twins.Grid.TriangleCount; ++i) {
        const TGCTriangle& g = *twins.Grid.Triangles[i];
        const TGCTriangle& r = *twins.Rational.Triangles[i];
        using TLines = std::array<int32_t, 3>;
        EXPECT_EQ((TLines{g.LineA, g.LineB, g.LineC}), (TLines{r.LineA, r.LineB, r.LineC}))
            << "triangle " << i;
      }
    }
  }
  EXPECT_GE(triangulated, 50);
}

// The fan's triangles are faces of three lines with no point inside: found whole in the map of
// the lines alone, each once, in the order the full triangulation stores them (its other
// triangles, of diagonals and the frame, left out); also in the map of the fan without the
// frame, whose lines come last.
TEST(TB_GridGraph, WholeTrianglesComeAsTheTriangulationStoresThem) {
  std::mt19937 random(13);
  int32_t compared = 0;
  for (const double radius : {40.0, 1.0e6, 6.0e8}) {
    for (int32_t run = 0; run < 20; ++run) {
      SCOPED_TRACE(testing::Message() << radius << " run " << run);
      TTwinGraphs twins, unframed;
      std::mt19937 same = random;
      const int32_t n = AddFan(twins, random, radius, run % 2 == 1);
      AddFan(unframed, same, radius, run % 2 == 1, false);
      const int32_t fanLines = 2 * n;  // the lines before the frame's
      using TLines = std::array<int32_t, 3>;
      const auto ofFan = [&](const TLines& t) {
        return t[0] < fanLines && t[1] < fanLines && t[2] < fanLines;
      };
      // The full triangulation on the rational graph, the map alone on the grid graph.
      TNUSeidelTria full(&twins.Universe);
      full.SetRandomOrder(false);
      full.AssignGraph(&twins.Rational);
      try {
        full.Triangulate();
      } catch (const ESTria&) {
        continue;
      }
      std::vector<TLines> expected;
      for (int32_t i = 0; i < twins.Rational.TriangleCount; ++i) {
        const TGCTriangle& t = *twins.Rational.Triangles[i];
        if (const TLines lines{t.LineA, t.LineB, t.LineC}; ofFan(lines)) expected.push_back(lines);
      }
      ASSERT_EQ(static_cast<int32_t>(expected.size()), n);
      for (TTB_GridGraphContainer* graph : {&twins.Grid, &unframed.Grid}) {
        TTB_GridSeidelTria map;
        map.AssignGraph(graph);
        map.ThreadLines();
        std::vector<TLines> whole;
        map.ForEachWholeTriangle([&](int32_t a, int32_t b, int32_t c) {
          if (const TLines lines{a, b, c}; ofFan(lines)) whole.push_back(lines);
        });
        EXPECT_EQ(whole, expected) << (graph == &twins.Grid ? "framed" : "unframed");
      }
      EXPECT_EQ(twins.Grid.LineCount, fanLines + 4);  // no diagonal drawn
      EXPECT_EQ(unframed.Grid.LineCount, fanLines);
      ++compared;
    }
  }
  EXPECT_GE(compared, 50);
}

}  // namespace
