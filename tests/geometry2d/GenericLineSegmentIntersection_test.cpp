#include "PlanarNumberEnvs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace planar_test;

struct TSegment {
  int32_t ax, ay, bx, by;
};

// Records the hooks in the order they run; crossings get the tag 1000 + 100 i + j.
template <class TSweep>
class TRecordingSweep : public TSweep {
public:
  using TSweep::TSweep;
  std::vector<std::string> Calls;

  void BeforeLineSplit(int32_t line) override { Calls.push_back("B" + std::to_string(line)); }
  void AfterPieceAdded(int32_t line) override { Calls.push_back("A" + std::to_string(line)); }
  int32_t GetIntersectionTag(int32_t i, int32_t j) override {
    Calls.push_back("T" + std::to_string(i) + std::to_string(j));
    return 1000 + 100 * i + j;
  }
};

template <class TEnv>
class GenericLineSegmentIntersection : public ::testing::Test {
protected:
  TEnv Env;

  // Segment k gets the tag 10 + k; points are numbered in the order they first appear.
  std::unique_ptr<typename TEnv::TGraph> Graph(const std::vector<TSegment>& segments) {
    auto graph = Env.NewGraph();
    for (size_t k = 0; k < segments.size(); ++k) {
      const TSegment& s = segments[k];
      const int32_t a = AddPoint(*graph, s.ax, s.ay);
      const int32_t b = AddPoint(*graph, s.bx, s.by);
      graph->AddLine(a, b, 10 + static_cast<int32_t>(k));
    }
    return graph;
  }
  int32_t AddPoint(typename TEnv::TGraph& graph, int32_t x, int32_t y) {
    return graph.AddPoint(Env.Number(x), Env.Number(y), -5);
  }
  // Sweeps the graph, returning the hook calls.
  std::vector<std::string> Sweep(typename TEnv::TGraph& graph) {
    TRecordingSweep<typename TEnv::TSweep> sweep(Env.Owner());
    sweep.AssignGraph(&graph);
    sweep.FindIntersections();
    sweep.Execute();
    return sweep.Calls;
  }
  // Lines slot by slot as "ax,ay-bx,by:tag", free slots as "-".
  static std::vector<std::string> Lines(const typename TEnv::TGraph& graph) {
    std::vector<std::string> rows;
    const auto point = [&](int32_t p) {
      const auto* q = graph.Points[p].Point;
      return TEnv::Exact(q->X).get_str() + "," + TEnv::Exact(q->Y).get_str();
    };
    for (int32_t i = 0; i < graph.LineCount; ++i) {
      const auto& e = graph.Lines[i];
      rows.push_back(!(e.Used & 1) ? "-"
                                   : point(e.Line->PointA) + "-" + point(e.Line->PointB) + ":" +
                                         std::to_string(e.Tag));
    }
    return rows;
  }
};

using ExactNumbers = ::testing::Types<TNUEnv, TREnv>;
TYPED_TEST_SUITE(GenericLineSegmentIntersection, ExactNumbers);

TYPED_TEST(GenericLineSegmentIntersection, SplitsLinesAtTheirCrossingsAndTouches) {
  struct Case {
    const char* name;
    std::vector<TSegment> segments;
    int32_t pointCount;  // after the sweep
    std::vector<std::string> lines;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"crossing",
       {{0, 0, 4, 4}, {0, 4, 4, 0}},
       5,
       {"4,4-2,2:10", "4,0-2,2:11", "2,2-0,4:11", "2,2-0,0:10"},
       {"T01", "B1", "A1", "A2", "B0", "A0", "A3"}},
      {"end point inside a line",
       {{0, 0, 4, 0}, {2, 0, 2, 3}},
       4,
       {"4,0-2,0:10", "2,0-2,3:11", "2,0-0,0:10"},
       {"B0", "A0", "A2"}},
      // The touch lies at the right end of the second line: parameter 1, no crossing event.
      {"right end point inside a line",
       {{0, 0, 4, 0}, {1, -3, 2, 0}},
       4,
       {"4,0-2,0:10", "1,-3-2,0:11", "2,0-0,0:10"},
       {"B0", "A0", "A2"}},
      {"shared end point", {{0, 0, 4, 4}, {4, 4, 8, 0}}, 3, {"0,0-4,4:10", "4,4-8,0:11"}, {}},
      {"three through one point",
       {{0, 0, 4, 4}, {0, 4, 4, 0}, {2, 0, 2, 4}},
       7,
       {"4,4-2,2:10", "4,0-2,2:11", "2,4-2,2:12", "2,2-2,0:12", "2,2-0,4:11", "2,2-0,0:10"},
       // The second pair finds the same point again, which is not queued twice.
       {"T01", "T02", "B2", "A2", "A3", "B1", "A1", "A4", "B0", "A0", "A5"}},
      {"parallel", {{0, 0, 4, 0}, {0, 1, 4, 1}}, 4, {"0,0-4,0:10", "0,1-4,1:11"}, {}},
      {"collinear apart", {{0, 0, 2, 0}, {3, 0, 5, 0}}, 4, {"0,0-2,0:10", "3,0-5,0:11"}, {}},
      {"collinear overlap",
       {{0, 0, 4, 0}, {2, 0, 6, 0}},
       4,
       {"2,0-0,0:10", "6,0-4,0:11", "4,0-2,0:11"},
       {"B1", "A1", "A2", "B0", "A2", "A0"}},
      // At (0, 0) the steep line goes in first, then the two collinear ones, chained: the
      // bundle still reaches up to the steep line, whose crossing with the line above is found.
      {"collinear pair under a steep line",
       {{0, 0, 2, 0}, {0, 0, 4, 0}, {0, 0, 4, 4}, {-2, 3, 6, 3}},
       7,
       {"0,0-2,0:10", "4,0-2,0:11", "4,4-3,3:12", "6,3-3,3:13", "3,3--2,3:13", "3,3-0,0:12"},
       {"T32", "B3", "A3", "A4", "B2", "A2", "A5", "B1", "A1", "A0"}},
      {"crossing at a third of one line",
       {{0, 0, 3, 3}, {0, 2, 6, 0}},
       5,
       {"3,3-3/2,3/2:10", "6,0-3/2,3/2:11", "3/2,3/2-0,2:11", "3/2,3/2-0,0:10"},
       {"T01", "B1", "A1", "A2", "B0", "A0", "A3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto graph = this->Graph(c.segments);
    const std::vector<std::string> calls = this->Sweep(*graph);
    EXPECT_EQ(graph->PointCount, c.pointCount);
    EXPECT_EQ(this->Lines(*graph), c.lines);
    EXPECT_EQ(calls, c.calls);
  }
}

TYPED_TEST(GenericLineSegmentIntersection, ACrossingPointTakesTheTagOfItsPair) {
  auto graph = this->Graph({{0, 0, 4, 4}, {0, 4, 4, 0}});
  this->Sweep(*graph);
  ASSERT_EQ(graph->PointCount, 5);
  EXPECT_EQ(graph->GetPointTag(4), 1001);
  EXPECT_EQ(graph->GetPointTag(0), -5);
}

TYPED_TEST(GenericLineSegmentIntersection, ExecuteWithoutASweepChangesNothingAndTheObjectTakesAnotherGraph) {
  TRecordingSweep<typename TypeParam::TSweep> sweep(this->Env.Owner());
  sweep.Execute();
  auto first = this->Graph({{0, 0, 4, 4}, {0, 4, 4, 0}});
  const auto before = this->Lines(*first);
  sweep.AssignGraph(first.get());
  sweep.Execute();
  EXPECT_EQ(this->Lines(*first), before);
  EXPECT_EQ(first->PointCount, 4);
  EXPECT_EQ(sweep.GetGraph(), nullptr);

  for (int round = 0; round < 2; ++round) {
    auto graph = this->Graph({{0, 0, 6, 6}, {0, 6, 6, 0}, {0, 1, 6, 1}});
    sweep.AssignGraph(graph.get());
    sweep.FindIntersections();
    sweep.Execute();
    EXPECT_EQ(graph->PointCount, 9) << round;
    EXPECT_EQ(graph->LineCount, 9) << round;
  }
}

// Orientation of c against the line a-b.
int Orientation(const mpq_class& ax, const mpq_class& ay, const mpq_class& bx, const mpq_class& by,
                const mpq_class& cx, const mpq_class& cy) {
  return sgn((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
}

// Whether two lines of the graph meet anywhere but at a shared end point.
bool LinesMeetInside(const TExactGraph& g, int32_t l, int32_t m) {
  const auto& [a, b, tl] = g.Lines[l];
  const auto& [c, d, tm] = g.Lines[m];
  const auto& [ax, ay, ta] = g.Points[a];
  const auto& [bx, by, tb] = g.Points[b];
  const auto& [cx, cy, tc] = g.Points[c];
  const auto& [dx, dy, td] = g.Points[d];
  const int o1 = Orientation(ax, ay, bx, by, cx, cy);
  const int o2 = Orientation(ax, ay, bx, by, dx, dy);
  const int o3 = Orientation(cx, cy, dx, dy, ax, ay);
  const int o4 = Orientation(cx, cy, dx, dy, bx, by);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  // An end point strictly inside the other line (touching or collinear overlap).
  const auto inside = [](const mpq_class& px, const mpq_class& py, const mpq_class& qx,
                         const mpq_class& qy, const mpq_class& rx, const mpq_class& ry) {
    const bool between = (px - qx) * (px - rx) + (py - qy) * (py - ry) < 0;
    return between;
  };
  return (o1 == 0 && inside(cx, cy, ax, ay, bx, by)) || (o2 == 0 && inside(dx, dy, ax, ay, bx, by)) ||
         (o3 == 0 && inside(ax, ay, cx, cy, dx, dy)) || (o4 == 0 && inside(bx, by, cx, cy, dx, dy));
}

TEST(LineSegmentIntersectionProperty, UniverseAndGMPGiveTheSamePlanarGraph) {
  std::mt19937 random(24);
  std::uniform_int_distribution<int32_t> coordinate(-12, 12);
  std::uniform_int_distribution<int32_t> count(2, 12);
  TNUEnv nu;
  TREnv r;
  TNULineSegmentIntersection nuSweep(&nu.Universe);
  TRLineSegmentIntersection rSweep(&r.Heap);
  int32_t crossings = 0;
  for (int set = 0; set < 500; ++set) {
    auto nuGraph = nu.NewGraph();
    auto rGraph = r.NewGraph();
    const int32_t n = count(random);
    for (int32_t k = 0; k < n; ++k) {
      TSegment s{coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
      if (s.ax == s.bx && s.ay == s.by) continue;
      const int32_t a = nuGraph->AddPoint(nu.Number(s.ax), nu.Number(s.ay), k);
      const int32_t b = nuGraph->AddPoint(nu.Number(s.bx), nu.Number(s.by), k);
      nuGraph->AddLine(a, b, k);
      const int32_t ra = rGraph->AddPoint(r.Number(s.ax), r.Number(s.ay), k);
      const int32_t rb = rGraph->AddPoint(r.Number(s.bx), r.Number(s.by), k);
      rGraph->AddLine(ra, rb, k);
    }
    const int32_t points = rGraph->PointCount;
    nuSweep.AssignGraph(nuGraph.get());
    nuSweep.FindIntersections();
    nuSweep.Execute();
    rSweep.AssignGraph(rGraph.get());
    rSweep.FindIntersections();
    rSweep.Execute();
    crossings += rGraph->PointCount - points;

    const TExactGraph g = ReadGraph<TREnv>(*rGraph);
    ASSERT_EQ(ReadGraph<TNUEnv>(*nuGraph), g) << "set " << set;
    for (int32_t l = 0; l < rGraph->LineCount; ++l) {
      if (!(rGraph->Lines[l].Used & 1)) continue;
      for (int32_t m = l + 1; m < rGraph->LineCount; ++m)
        if (rGraph->Lines[m].Used & 1) {
          ASSERT_FALSE(LinesMeetInside(g, l, m)) << "set " << set << " lines " << l << " " << m;
        }
    }
  }
  EXPECT_GT(crossings, 1000);
}

}  // namespace

namespace {

TEST(NULineSegmentIntersection, SideEstimatesWithinTwoOfEachOtherAreDecidedExactly) {
  TNUEnv env;
  auto graph = env.NewGraph();
  graph->AddPoint(env.Number(0), env.Number(0), 0);
  graph->AddPoint(env.Number(4), env.Number(0), 0);
  graph->AddLine(0, 1, 0);
  TNULineSegmentIntersection sweep(&env.Universe);
  sweep.AssignGraph(graph.get());
  // Float parts set by hand against the exact values: y x 4 is the estimate of the side.
  struct Case {
    double floatY;
    int32_t exactY;
    int32_t expected;
  };
  const Case cases[] = {
      {0.5, -1, -1},    // estimate exactly 2.0 away from the other product: exact
      {-0.5, 1, 1},
      {0.625, -1, 1},   // 2.5 away: the estimate decides
      {-0.625, 1, -1},
      {0.25, 0, 0},
  };
  for (const Case& c : cases) {
    TNUNumber x = env.Number(1);
    TNUNumber y = env.Number(c.exactY);
    y.Approximation = c.floatY;
    EXPECT_EQ(sweep.PointLineSide(x, y, 0), c.expected) << c.floatY;
  }
  // The end points themselves are on the line, whatever the products say.
  EXPECT_EQ(sweep.PointLineSide(graph->Points[1].Point->X, graph->Points[1].Point->Y, 0), 0);
}

}  // namespace

namespace {

// A number of the universe with the exact value q.
TNUNumber NUNumberOf(TNUEnv& env, const mpq_class& q) {
  const auto set = [&](TNUInteger& x, const mpz_class& z) {
    size_t words = 0;
    std::vector<uint64_t> w((mpz_sizeinbase(z.get_mpz_t(), 2) + 63) / 64 + 1);
    mpz_export(w.data(), &words, -1, sizeof(uint64_t), 0, 0, z.get_mpz_t());
    env.Universe.ResizeInteger(x, std::max<int32_t>(1, static_cast<int32_t>(words)));
    for (size_t i = 0; i < words; ++i) env.Universe.SetIntegerWord(x, static_cast<int32_t>(i), w[i]);
    x.Sign = 1;
  };
  TNUNumber x;
  env.Universe.InitRational(x.Exact);
  set(x.Exact.Numerator, abs(q.get_num()));
  set(x.Exact.Denominator, q.get_den());
  x.Exact.Sign = sgn(q) < 0 ? -1 : 1;
  x.Approximation = env.Universe.RationalToFloat(x.Exact);
  return x;
}

// Two lines, one of whose ends lies within 2^-40 .. 2^-80 of the other line, on either side or
// on it: closer than the float parts (about 30,000 x 2^-52 off) can place it, so the sweep must
// tell a crossing from a near miss exactly. Long lines and short ones far from the origin (whose
// float parts err by far more than their products round) both come up, and other ends well off
// the line or (the two lines then nearly on one another) as near to it on the negative side. The
// graph must be the one of the GMP sweep.
TEST(NULineSegmentIntersection, EndsCloserToALineThanItsFloatPartsAreToldApartExactly) {
  std::mt19937 random(72);
  std::uniform_int_distribution<int32_t> coordinate(-30000, 30000);
  std::uniform_int_distribution<int32_t> near(-20, 20);
  std::uniform_int_distribution<int32_t> shift(40, 80);
  std::uniform_int_distribution<int32_t> numerator(1, 999'999);
  TNUEnv nu;
  TREnv r;
  TNULineSegmentIntersection nuSweep(&nu.Universe);
  TRLineSegmentIntersection rSweep(&r.Heap);
  int32_t crossings = 0, misses = 0;
  for (int set = 0; set < 1200; ++set) {
    const bool shortLine = set / 6 % 2 != 0;
    const mpq_class ax = coordinate(random), ay = coordinate(random);
    const mpq_class bx = shortLine ? ax + near(random) : mpq_class(coordinate(random));
    const mpq_class by = shortLine ? ay + near(random) : mpq_class(coordinate(random));
    if (ax == bx && ay == by) continue;
    // A point inside a-b that no double holds, moved off the line along its normal by a tiny
    // step (side -1, 0 or 1), and a point on the negative side.
    const mpq_class nx = ay - by, ny = bx - ax;
    const auto nearLine = [&](int32_t side) {
      const mpq_class t(numerator(random), 1'000'003);
      mpq_class step = side;
      step /= mpq_class(mpz_class(1) << shift(random));
      return std::pair<mpq_class, mpq_class>{ax + t * (bx - ax) + step * nx,
                                             ay + t * (by - ay) + step * ny};
    };
    const int32_t side = set % 3 - 1;
    const auto [px, py] = nearLine(side);
    const auto [qx, qy] = set / 12 % 2 != 0 ? nearLine(-1)
                                            : std::pair<mpq_class, mpq_class>{
                                                  ax + (bx - ax) / 2 - nx, ay + (by - ay) / 2 - ny};
    const mpq_class ends[2][4] = {{ax, ay, bx, by}, {px, py, qx, qy}};
    auto nuGraph = nu.NewGraph();
    auto rGraph = r.NewGraph();
    // The near end on the second line, or (every other three sets) the lines swapped.
    for (int32_t k = 0; k < 2; ++k) {
      const mpq_class* e = ends[(k + set / 3) % 2];
      const int32_t a = nuGraph->AddPoint(NUNumberOf(nu, e[0]), NUNumberOf(nu, e[1]), k);
      const int32_t b = nuGraph->AddPoint(NUNumberOf(nu, e[2]), NUNumberOf(nu, e[3]), k);
      nuGraph->AddLine(a, b, k);
      const auto number = [&](const mpq_class& q) {
        mpq_ptr p = r.Heap.NewRational();
        mpq_set(p, q.get_mpq_t());
        return p;
      };
      const int32_t ra = rGraph->AddPoint(number(e[0]), number(e[1]), k);
      const int32_t rb = rGraph->AddPoint(number(e[2]), number(e[3]), k);
      rGraph->AddLine(ra, rb, k);
    }
    nuSweep.AssignGraph(nuGraph.get());
    nuSweep.FindIntersections();
    nuSweep.Execute();
    rSweep.AssignGraph(rGraph.get());
    rSweep.FindIntersections();
    rSweep.Execute();
    const TExactGraph g = ReadGraph<TREnv>(*rGraph);
    ASSERT_EQ(ReadGraph<TNUEnv>(*nuGraph), g) << "set " << set;
    ASSERT_FALSE(LinesMeetInside(g, 0, 1)) << "set " << set;
    (rGraph->PointCount > 4 ? crossings : misses) += side != 0;
  }
  // Both kinds came up: the near end just across (a crossing) and just short of the line.
  EXPECT_GT(crossings, 200);
  EXPECT_GT(misses, 200);
}

}  // namespace
