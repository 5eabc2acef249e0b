#include "PlanarNumberEnvs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace planar_test;

using TContour = std::vector<std::pair<int32_t, int32_t>>;

struct TSegment {
  int32_t ax, ay, bx, by;
};

// A star-shaped polygon of n corners around the origin, radii 20..100, counter-clockwise.
TContour StarPolygon(int32_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int32_t> radius(20, 100);
  TContour contour;
  for (int32_t i = 0; i < n; ++i) {
    const double angle = 6.283185307179586 * i / n;
    const double r = radius(random);
    contour.emplace_back(static_cast<int32_t>(std::lround(r * std::cos(angle))),
                         static_cast<int32_t>(std::lround(r * std::sin(angle))));
  }
  return contour;
}

template <class TEnv>
class GenericSeidelTria : public ::testing::Test {
protected:
  using TGraph = typename TEnv::TGraph;
  using TTria = typename TEnv::TTria;
  TEnv Env;

  int32_t AddPoint(TGraph& graph, int32_t x, int32_t y, int32_t tag = -5) {
    return graph.AddPoint(Env.Number(x), Env.Number(y), tag);
  }
  // Contour k's edges get the tags 100 k + i.
  std::unique_ptr<TGraph> Graph(const std::vector<TContour>& contours) {
    auto graph = Env.NewGraph();
    for (size_t k = 0; k < contours.size(); ++k) {
      const TContour& c = contours[k];
      std::vector<int32_t> ids;
      for (const auto& [x, y] : c) ids.push_back(AddPoint(*graph, x, y));
      for (size_t i = 0; i < ids.size(); ++i)
        graph->AddLine(ids[i], ids[(i + 1) % ids.size()], static_cast<int32_t>(100 * k + i));
    }
    return graph;
  }
  std::unique_ptr<TGraph> Segments(const std::vector<TSegment>& segments) {
    auto graph = Env.NewGraph();
    for (size_t k = 0; k < segments.size(); ++k) {
      const TSegment& s = segments[k];
      graph->AddLine(AddPoint(*graph, s.ax, s.ay), AddPoint(*graph, s.bx, s.by),
                     static_cast<int32_t>(k));
    }
    return graph;
  }
  // Attached with random order off: the lines go in by index. The double instance has no switch;
  // a second AssignGraph clears its flags.
  std::unique_ptr<TTria> InIndexOrder(TGraph& graph) {
    auto tria = Env.NewTria();
    tria->AssignGraph(&graph);
    if constexpr (requires { tria->SetRandomOrder(false); })
      tria->SetRandomOrder(false);
    else
      tria->AssignGraph(&graph);
    EXPECT_FALSE(tria->GetRandomOrder());
    return tria;
  }

  std::string Point(const TGraph& graph, int32_t p) const {
    const auto* q = graph.Points[p].Point;
    return "(" + TEnv::Exact(q->X).get_str() + "," + TEnv::Exact(q->Y).get_str() + ")";
  }
  static int32_t Shared(const TGraph& graph, int32_t l, int32_t m) {
    const TGCLine* a = graph.Lines[l].Line;
    const TGCLine* b = graph.Lines[m].Line;
    return a->PointA == b->PointA || a->PointA == b->PointB ? a->PointA : a->PointB;
  }
  // Corners L1/L2, L2/L3, L3/L1 of each triangle, in table order.
  static std::vector<std::array<int32_t, 3>> Corners(const TGraph& graph) {
    std::vector<std::array<int32_t, 3>> corners;
    for (int32_t i = 0; i < graph.TriangleCount; ++i) {
      const TGCTriangle* t = graph.Triangles[i];
      corners.push_back({Shared(graph, t->LineA, t->LineB), Shared(graph, t->LineB, t->LineC),
                         Shared(graph, t->LineC, t->LineA)});
    }
    return corners;
  }
  // Twice the signed area of the corners, exactly.
  mpq_class TwiceArea(const TGraph& graph, const std::array<int32_t, 3>& c) const {
    const auto x = [&](int32_t p) { return TEnv::Exact(graph.Points[p].Point->X); };
    const auto y = [&](int32_t p) { return TEnv::Exact(graph.Points[p].Point->Y); };
    return (x(c[1]) - x(c[0])) * (y(c[2]) - y(c[0])) - (x(c[2]) - x(c[0])) * (y(c[1]) - y(c[0]));
  }
  // Every triangle must turn counter-clockwise; their doubled areas summed.
  mpq_class TotalTwiceArea(const TGraph& graph) const {
    mpq_class sum = 0;
    for (const auto& c : Corners(graph)) {
      const mpq_class a = TwiceArea(graph, c);
      EXPECT_GT(a, 0) << Point(graph, c[0]) << Point(graph, c[1]) << Point(graph, c[2]);
      sum += a;
    }
    return sum;
  }
  // Lines from the first index on as "(x,y)-(x,y):tag".
  std::vector<std::string> LinesFrom(const TGraph& graph, int32_t first) const {
    std::vector<std::string> rows;
    for (int32_t i = first; i < graph.LineCount; ++i) {
      const auto& e = graph.Lines[i];
      rows.push_back(Point(graph, e.Line->PointA) + "-" + Point(graph, e.Line->PointB) + ":" +
                     std::to_string(e.Tag));
    }
    return rows;
  }
  std::vector<std::string> SortedTriangles(const TGraph& graph) const {
    std::vector<std::string> rows;
    for (const auto& c : Corners(graph))
      rows.push_back(Point(graph, c[0]) + " " + Point(graph, c[1]) + " " + Point(graph, c[2]));
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The whole state a run leaves: trapezoids (index, points, segments, neighbours), lines and
  // triangles of the graph.
  static std::vector<std::string> State(const TTria& tria, const TGraph& graph) {
    std::vector<std::string> rows;
    const auto point = [](const auto* p) { return p == nullptr ? -1 : p->Index; };
    const auto line = [](const TGCLine* l) { return l == nullptr ? -1 : l->Index; };
    const auto trap = [](const auto* t) { return t == nullptr ? -1 : t->Index; };
    for (int32_t i = 0; i < tria.GetTrapezoidCount(); ++i) {
      const auto* t = tria.GetTrapezoid(i);
      if (t == nullptr) {
        rows.push_back("-");
        continue;
      }
      std::string row;
      for (int32_t v : {t->Index, point(t->LowPoint), point(t->HighPoint), line(t->UpperSegment),
                        line(t->LowerSegment), trap(t->Before1), trap(t->Before2),
                        trap(t->After1), trap(t->After2)})
        row += std::to_string(v) + " ";
      rows.push_back(row);
    }
    for (int32_t i = 0; i < graph.LineCount; ++i) {
      const auto& e = graph.Lines[i];
      rows.push_back("L" + std::to_string(e.Line->PointA) + "-" + std::to_string(e.Line->PointB) +
                     ":" + std::to_string(e.Tag));
    }
    for (int32_t i = 0; i < graph.TriangleCount; ++i) {
      const TGCTriangle* t = graph.Triangles[i];
      rows.push_back("T" + std::to_string(t->LineA) + "," + std::to_string(t->LineB) + "," +
                     std::to_string(t->LineC));
    }
    return rows;
  }
};

using AllNumbers = ::testing::Types<TNUEnv, TDEnv, TREnv>;
TYPED_TEST_SUITE(GenericSeidelTria, AllNumbers);

TYPED_TEST(GenericSeidelTria, SmallGraphsGiveTheirDiagonalsAndTriangles) {
  struct Case {
    const char* name;
    std::vector<TContour> contours;
    std::vector<std::string> addedLines;
    std::vector<std::string> triangles;  // corner orders, sorted
  };
  const std::vector<Case> cases = {
      {"no line", {}, {}, {}},
      {"triangle, middle corner above", {{{0, 0}, {4, 1}, {1, 3}}}, {}, {"(4,1) (1,3) (0,0)"}},
      {"triangle, middle corner below", {{{0, 0}, {2, -3}, {4, 0}}}, {}, {"(0,0) (2,-3) (4,0)"}},
      // The repeated corner gives a line from a point to itself, which encloses nothing.
      {"triangle with a repeated corner",
       {{{0, 0}, {4, 1}, {4, 1}, {1, 3}}},
       {},
       {"(4,1) (1,3) (0,0)"}},
      {"quadrilateral",
       {{{0, 0}, {2, -1}, {3, 1}, {1, 2}}},
       {"(1,2)-(2,-1):-1"},
       {"(1,2) (2,-1) (3,1)", "(2,-1) (1,2) (0,0)"}},
      // (2,2) lies on the line from (0,0) to (4,4): that corner is no ear, so no triangle
      // without area.
      {"quadrilateral with a straight corner",
       {{{0, 0}, {6, 0}, {4, 4}, {2, 2}}},
       {"(2,2)-(6,0):-1"},
       {"(6,0) (2,2) (0,0)", "(6,0) (4,4) (2,2)"}},
      {"quadrilateral with a straight corner, mirrored",
       {{{0, 0}, {6, 0}, {4, -4}, {2, -2}}},
       {"(2,-2)-(6,0):-1"},
       {"(0,0) (2,-2) (6,0)", "(2,-2) (4,-4) (6,0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto graph = this->Graph(c.contours);
    const int32_t lines = graph->LineCount;
    auto tria = this->Env.NewTria();
    tria->AssignGraph(graph.get());
    tria->Triangulate();
    EXPECT_EQ(this->LinesFrom(*graph, lines), c.addedLines);
    EXPECT_EQ(this->SortedTriangles(*graph), c.triangles);
    this->TotalTwiceArea(*graph);
    int32_t trapezoids = 0;
    for (int32_t i = 0; i < tria->GetTrapezoidCount(); ++i) trapezoids += tria->GetTrapezoid(i) != nullptr;
    if (c.contours.empty()) {
      EXPECT_EQ(trapezoids, 1);
    }
    EXPECT_EQ(tria->GetFlags(), STriaTrapezoidated | STriaDiagonalsAdded | STriaTriangulated |
                                    (tria->GetRandomOrder() ? STriaRandomOrder : 0));
  }
}

// A ring around a hole with vertical sides, and lone points inside the hole and outside: the
// ring and the hole's inside are both triangulated, the lone points take no part.
TYPED_TEST(GenericSeidelTria, TriangulatesRingAndHoleAndIgnoresLonePoints) {
  for (const bool indexOrder : {false, true}) {
    SCOPED_TRACE(indexOrder ? "index order" : "random order");
    auto graph = this->Graph({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {3, 7}, {7, 7}, {7, 3}}});
    const int32_t inside = this->AddPoint(*graph, 5, 5);
    const int32_t outside = this->AddPoint(*graph, 20, 20);
    auto tria = indexOrder ? this->InIndexOrder(*graph) : this->Env.NewTria();
    if (!indexOrder) tria->AssignGraph(graph.get());
    tria->Triangulate();
    mpq_class ring = 0;
    mpq_class hole = 0;
    int32_t ringTriangles = 0;
    int32_t holeTriangles = 0;
    for (const auto& c : this->Corners(*graph)) {
      for (int32_t p : c) {
        EXPECT_NE(p, inside);
        EXPECT_NE(p, outside);
      }
      // The outer square's points come first.
      const bool onHole = c[0] >= 4 && c[1] >= 4 && c[2] >= 4;
      (onHole ? hole : ring) += this->TwiceArea(*graph, c);
      ++(onHole ? holeTriangles : ringTriangles);
    }
    EXPECT_EQ(ring, 2 * 84);
    EXPECT_EQ(hole, 2 * 16);
    EXPECT_EQ(ringTriangles, 8);
    EXPECT_EQ(holeTriangles, 2);
    EXPECT_EQ(this->TotalTwiceArea(*graph), 200);
  }
}

// The lines go in by index, so the error is the one of the second line.
TYPED_TEST(GenericSeidelTria, RaisesOnPointsAndLinesOnLines) {
  struct Case {
    const char* name;
    std::vector<TSegment> segments;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"inside passes an earlier end point", {{1, 1, 2, 3}, {0, 0, 2, 2}}, "Point on line"},
      {"starts on an earlier vertical line", {{0, 0, 0, 4}, {0, 2, 3, 3}}, "Point on line"},
      {"shares the low point and runs along", {{0, 0, 4, 2}, {0, 0, 2, 1}}, "Line on line"},
      {"runs along a shorter line from its low point", {{0, 0, 2, 1}, {0, 0, 4, 2}},
       "Line on line"},
      {"starts inside an earlier line", {{0, 0, 4, 4}, {2, 2, 5, 0}}, "Line on line"},
      {"runs out of the map at a crossing", {{0, 8, 3, 2}, {0, 7, 6, 8}},
       "Line crosses line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto graph = this->Segments(c.segments);
    auto tria = this->InIndexOrder(*graph);
    try {
      tria->Triangulate();
      ADD_FAILURE() << "nothing raised";
    } catch (const ESTria& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(tria->GetFlags() & STriaTrapezoidated, 0);
  }
}

TYPED_TEST(GenericSeidelTria, RunsRepeatAndEachStageRunsOnce) {
  const TContour outline = StarPolygon(40, 7);
  for (const bool indexOrder : {false, true}) {
    SCOPED_TRACE(indexOrder ? "index order" : "random order");
    std::vector<std::string> states[2];
    for (auto& state : states) {
      auto graph = this->Graph({outline});
      std::unique_ptr<typename TestFixture::TTria> tria;
      if (indexOrder) {
        tria = this->InIndexOrder(*graph);
      } else {
        tria = this->Env.NewTria();
        tria->AssignGraph(graph.get());
        EXPECT_TRUE(tria->GetRandomOrder());
      }
      tria->Triangulate();
      state = this->State(*tria, *graph);
      const int32_t lines = graph->LineCount;
      const int32_t triangles = graph->TriangleCount;
      EXPECT_GT(triangles, 0);
      tria->Triangulate();
      tria->AddDiagonals();
      EXPECT_EQ(graph->LineCount, lines);
      EXPECT_EQ(graph->TriangleCount, triangles);
      EXPECT_EQ(this->State(*tria, *graph), state);
    }
    EXPECT_EQ(states[0], states[1]);
  }
}

// A split frees the trapezoids it replaces; new ones take the freed indices, first freed first,
// so the table stays as small as the map. Lines in index order.
TYPED_TEST(GenericSeidelTria, FreedIndicesAreTakenAgainFirstFreedFirst) {
  auto graph = this->Graph({{{0, 0}, {2, -1}, {3, 1}, {1, 2}}});
  auto tria = this->InIndexOrder(*graph);
  tria->Triangulate();
  // Trapezoids: index, low and high point, upper and lower segment, before 1 and 2, after 1
  // and 2; then the lines and the triangles.
  const std::vector<std::string> expected = {
      "0 0 3 3 0 -1 -1 -1 10 ", "1 0 3 -1 3 3 -1 4 -1 ", "2 0 1 0 -1 -1 3 -1 5 ",
      "3 -1 0 -1 -1 -1 -1 1 2 ", "4 3 2 -1 2 1 -1 6 -1 ", "5 1 2 1 -1 -1 2 -1 6 ",
      "6 2 -1 -1 -1 4 5 -1 -1 ", "-", "8 3 1 2 4 -1 -1 9 -1 ", "9 1 2 2 1 8 -1 -1 -1 ",
      "10 3 1 4 0 -1 0 -1 -1 ", "L0-1:0", "L1-2:1", "L2-3:2", "L3-0:3", "L3-1:-1", "T0,4,3",
      "T2,4,1"};
  EXPECT_EQ(this->State(*tria, *graph), expected);
}

// Random order changes the insertion order and with it the trapezoid indices and the tables,
// not the triangulated area.
TYPED_TEST(GenericSeidelTria, RandomOrderShufflesTheLines) {
  const TContour outline = StarPolygon(40, 11);
  auto shuffled = this->Graph({outline});
  auto tria = this->Env.NewTria();
  tria->AssignGraph(shuffled.get());
  tria->Triangulate();
  auto ordered = this->Graph({outline});
  auto inOrder = this->InIndexOrder(*ordered);
  inOrder->Triangulate();
  EXPECT_NE(this->State(*tria, *shuffled), this->State(*inOrder, *ordered));
  EXPECT_EQ(this->TotalTwiceArea(*shuffled), this->TotalTwiceArea(*ordered));
}

TEST(STriaShuffle, DrawsFromTheWholeTableWithTheUpperBitsOfTheProduct) {
  TSTriaRandom random;
  std::vector<int32_t> order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  STriaShuffle(order, random);
  EXPECT_EQ(order, (std::vector<int32_t>{8, 4, 7, 6, 1, 2, 3, 9, 5, 0}));
}

// The fixed seed's stream, also past the outputs kept in the table.
TEST(TSTriaRandom, GivesTheSeededGeneratorsOutputs) {
  TSTriaRandom random;
  std::mt19937 generator(std::mt19937::default_seed);
  for (int32_t i = 0; i < 2000; ++i) ASSERT_EQ(random(), generator()) << i;
  TSTriaRandom fresh;
  uint32_t last = 0;
  for (int32_t i = 0; i < 10000; ++i) last = fresh();
  EXPECT_EQ(last, 4123659995u);
}

}  // namespace

namespace {

// A number whose float part is given apart from its exact value.
TNUNumber Skewed(TNumberUniverse32& universe, double approximation, int32_t exact) {
  TNUNumber x;
  universe.InitRational(x.Exact);
  universe.SetRational(x.Exact, exact, 1);
  x.Approximation = approximation;
  return x;
}

// Float parts decide unless they lie within 2.0 of a tie (2.0 included); the difference of two
// float parts is taken in extended precision. The exact values here disagree with the floats.
TEST(NUSeidelTria, FloatPartsDecideBeyondTwoAndExactValuesWithin) {
  const double tiny = 0.75 * std::ldexp(1.0, -51);
  const double aboveTwo = std::nextafter(2.0, 3.0);
  struct Case {
    double approxA;
    int32_t exactA;
    double approxB;
    int32_t exactB;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {0.0, 1, 2.0, 0, 1},
      {0.0, 1, aboveTwo, 0, -1},
      {2.0, 0, 0.0, 1, -1},
      // 2.0 when subtracted in doubles, more than 2.0 in extended precision.
      {tiny, 3, 2.0 + std::ldexp(1.0, -51), 0, -1},
  };
  TNumberUniverse32 universe;
  TNUSeidelTria tria(&universe);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.approxA << " " << c.approxB);
    EXPECT_EQ(tria.CompareNumbers(Skewed(universe, c.approxA, c.exactA),
                                  Skewed(universe, c.approxB, c.exactB)),
              c.expected);
  }

  // The line (0,0)-(4,0); q lies below it exactly while its float part says above.
  for (const auto& [approxY, expected] : std::vector<std::pair<double, int32_t>>{
           {0.5, -1}, {std::nextafter(0.5, 1.0), 1}}) {
    SCOPED_TRACE(approxY);
    TNUGraphContainer graph(&universe, true);
    const int32_t a = graph.AddPoint(Skewed(universe, 0, 0), Skewed(universe, 0, 0), 0);
    const int32_t b = graph.AddPoint(Skewed(universe, 4, 4), Skewed(universe, 0, 0), 0);
    const int32_t q = graph.AddPoint(Skewed(universe, 1, 1), Skewed(universe, approxY, -1), 0);
    const int32_t line = graph.AddLine(a, b, 0);
    tria.AssignGraph(&graph);
    EXPECT_EQ(tria.PointLineSide(graph.Points[q].Point, graph.Lines[line].Line), expected);
  }
}

}  // namespace
