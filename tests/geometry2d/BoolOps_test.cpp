#include "geometry2d/BoolOps.h"

#include "GraphTestHelpers.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using graph_test::AddContour;
using graph_test::RingPoints;
using graph_test::Square;
using graph_test::TContour;
using graph_test::TwiceArea;

struct TOperand {
  TContour Contour;
  bool Reversed;
};

// The graph, swept, and the rings of one operation.
struct TBooleanRun {
  TGraphContainer Graph{true, true};
  TBoolOps Ops{&Graph};

  TBooleanRun(const std::vector<TOperand>& operands, int32_t outsideMax, int32_t insideMin) {
    for (const auto& o : operands) AddContour(Graph, o.Contour, o.Reversed);
    graph_test::Sweep(Graph);
    Ops.Execute(outsideMax, insideMin);
  }
};

std::string PointText(const TGraphPoint* p) {
  const auto text = [](const TGraphCoord& c) {
    if (c.Kind == TGraphCoordKind::Integer) return std::to_string(c.Value);
    return std::to_string(c.Fract->Whole) + "+" + std::to_string(c.Fract->Num) + "/" +
           std::to_string(c.Fract->Den);
  };
  return "(" + text(p->X) + "," + text(p->Y) + ")";
}

std::string RingText(const TContourNode* first) {
  std::string text;
  for (const TGraphPoint* p : RingPoints(first)) text += PointText(p);
  return text;
}

TEST(BoolOps, RingsOfSmallCases) {
  struct Case {
    const char* name;
    std::vector<TOperand> operands;
    int32_t outsideMax;
    int32_t insideMin;
    std::vector<std::string> rings;  // points in ring order, from the first node
    std::vector<int> twiceAreas;     // signed: counter-clockwise positive
  };
  const Case cases[] = {
      {"one square", {{Square(0, 0, 1, 1), false}}, 0, 1,
       {"(0,0)(1,0)(1,1)(0,1)"}, {2}},
      {"union of crossing squares", {{Square(0, 0, 2, 2), false}, {Square(1, 1, 3, 3), false}}, 0, 1,
       {"(0,0)(2,0)(2,1)(3,1)(3,3)(1,3)(1,2)(0,2)"}, {14}},
      {"common part of crossing squares",
       {{Square(0, 0, 2, 2), false}, {Square(1, 1, 3, 3), false}}, 1, 2,
       {"(2,1)(2,2)(1,2)(1,1)"}, {2}},
      {"difference: the second square reversed",
       {{Square(0, 0, 2, 2), false}, {Square(1, 1, 3, 3), true}}, 0, 1,
       {"(0,0)(2,0)(2,1)(1,1)(1,2)(0,2)"}, {6}},
      {"square with a reversed square inside",
       {{Square(0, 0, 4, 4), false}, {Square(1, 1, 2, 2), true}}, 0, 1,
       {"(0,0)(4,0)(4,4)(0,4)", "(2,1)(1,1)(1,2)(2,2)"}, {32, -2}},
      {"squares sharing an edge",
       {{Square(0, 0, 1, 1), false}, {Square(1, 0, 2, 1), false}}, 0, 1,
       {"(0,0)(1,0)(2,0)(2,1)(1,1)(0,1)"}, {4}},
      {"identical squares", {{Square(0, 0, 1, 1), false}, {Square(0, 0, 1, 1), false}}, 0, 1,
       {"(0,0)(1,0)(1,1)(0,1)"}, {2}},
      {"identical squares, common part",
       {{Square(0, 0, 1, 1), false}, {Square(0, 0, 1, 1), false}}, 1, 2,
       {"(0,0)(1,0)(1,1)(0,1)"}, {2}},
      // At the shared corner the walk takes the first free line of the corner's list (the highest
      // id) and so runs through both squares in one ring.
      {"squares touching at a corner",
       {{Square(0, 0, 1, 1), false}, {Square(1, 1, 2, 2), false}}, 0, 1,
       {"(0,0)(1,0)(1,1)(2,1)(2,2)(1,2)(1,1)(0,1)"}, {4}},
      // On a base of winding 1 a doubled square (winding 3) touches a tripled one (winding 4) at a
      // corner. There the walk leaves by the line of the largest smaller winding, not by the one
      // of the smallest larger winding, since 3 - 2 > 1 - 1: one ring through both squares.
      {"common part pinched at a corner",
       {{Square(-10, -10, 10, 10), false}, {Square(0, 0, 1, 1), false},
        {Square(0, 0, 1, 1), false}, {Square(1, 1, 2, 2), false}, {Square(1, 1, 2, 2), false},
        {Square(1, 1, 2, 2), false}}, 1, 2,
       {"(0,0)(1,0)(1,1)(2,1)(2,2)(1,2)(1,1)(0,1)"}, {4}},
      // With equal thresholds the shared edge (winding 1 on both sides) is selected too; it
      // cannot close a ring and is dropped.
      {"squares sharing an edge, equal thresholds",
       {{Square(0, 0, 1, 1), false}, {Square(1, 0, 2, 1), false}}, 1, 1,
       {"(0,0)(1,0)(2,0)(2,1)(1,1)(0,1)"}, {4}},
      {"thresholds that select nothing", {{Square(0, 0, 1, 1), false}}, 1, 2, {}, {}},
      {"empty graph", {}, 0, 1, {}, {}},
      {"crossing at a fraction",
       {{{{0, 0}, {2, 0}, {0, 1}}, false}, {{{2, 1}, {0, 0}, {2, 0}}, false}}, 1, 2,
       {"(0,0)(2,0)(1,0+2/4)"}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBooleanRun run(c.operands, c.outsideMax, c.insideMin);
    std::vector<std::string> rings;
    std::vector<int> areas;
    for (int32_t i = 0; i < run.Ops.GetContourCount(); ++i) {
      const TContourNode* first = run.Ops.GetContour(i);
      rings.push_back(RingText(first));
      areas.push_back(static_cast<int>(TwiceArea(first).get_d()));
      // A ring starts at the smallest line id of its lines and is linked both ways.
      int32_t smallest = first->Line->Id;
      const TContourNode* node = first;
      do {
        smallest = std::min(smallest, node->Line->Id);
        EXPECT_EQ(node->Next->Prev, node);
        node = node->Next;
      } while (node != first);
      EXPECT_EQ(first->Line->Id, smallest);
    }
    EXPECT_EQ(rings, c.rings);
    EXPECT_EQ(areas, c.twiceAreas);
  }
}

TEST(BoolOps, ExecuteAgainReplacesTheRings) {
  TBooleanRun run({{Square(0, 0, 2, 2), false}, {Square(1, 1, 3, 3), false}}, 0, 1);
  ASSERT_EQ(run.Ops.GetContourCount(), 1);
  run.Ops.Execute(1, 2);
  ASSERT_EQ(run.Ops.GetContourCount(), 1);
  EXPECT_EQ(RingText(run.Ops.GetContour(0)), "(2,1)(2,2)(1,2)(1,1)");
  EXPECT_EQ(run.Ops.GetContour(1), nullptr);
  EXPECT_EQ(run.Ops.GetContour(-1), nullptr);
  TBoolOps none(nullptr);
  none.Execute(0, 1);
  EXPECT_EQ(none.GetContourCount(), 0);
}

TEST(BoolOps, WorkArraysLeftOnTheThreadByABiggerRunChangeNothing) {
  // The sweep, the booleans and the graph keep their arrays per thread; a run after a bigger one
  // must give what a thread's first run gives.
  const auto ringsOf = [](const std::vector<TOperand>& operands) {
    TBooleanRun run(operands, 0, 1);
    std::vector<std::string> rings;
    for (int32_t i = 0; i < run.Ops.GetContourCount(); ++i)
      rings.push_back(RingText(run.Ops.GetContour(i)));
    return rings;
  };
  const std::vector<TOperand> small = {{Square(0, 0, 4, 4), false}, {Square(2, 1, 6, 3), false},
                                       {Square(1, 1, 2, 2), true}};
  std::vector<std::string> first;
  std::thread([&] { first = ringsOf(small); }).join();
  ASSERT_EQ(first.size(), 2u);
  std::vector<TOperand> big;
  for (int64_t i = 0; i < 40; ++i)
    big.push_back({Square(3 * i, i % 7, 3 * i + 5, 9 + i % 5), i % 3 == 0});
  EXPECT_GT(ringsOf(big).size(), 1u);
  EXPECT_EQ(ringsOf(small), first);
}

// A checkerboard of n by n squares touching at their corners (points where two selected lines
// start, so the order of the lists there shapes the rings) and two reversed squares cutting holes
// across it, swept. n = 101 gives enough lines for their classification to run on the pool.
void AddCheckerboard(TGraphContainer& graph, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i % 2; j < n; j += 2)
      AddContour(graph, Square(10 * i, 10 * j, 10 * i + 10, 10 * j + 10));
  AddContour(graph, Square(95 * n / 101, 203 * n / 101, 605 * n / 101, 497 * n / 101), true);
  AddContour(graph, Square(303 * n / 101, 5, 497 * n / 101, 1005 * n / 101), true);
  graph_test::Sweep(graph);
}

TEST(BoolOpsOnThePool, LargeGraphGivesTheRingsOfOneThread) {
  TGraphContainer graph(true, true);
  AddCheckerboard(graph, 101);
  ASSERT_GE(graph.GetLineCount(), BoolOpsThreadMinLines);
  const auto ringsOf = [&graph](bool oneProcessor) {
    std::vector<std::string> rings;
    std::thread([&] {
      if (oneProcessor) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
      }
      for (const auto& [outsideMax, insideMin] : {std::pair{0, 1}, std::pair{-1, 0}}) {
        TBoolOps ops(&graph);
        ops.Execute(outsideMax, insideMin);
        for (int32_t i = 0; i < ops.GetContourCount(); ++i)
          rings.push_back(RingText(ops.GetContour(i)));
        rings.emplace_back("--");
      }
    }).join();
    return rings;
  };
  const std::vector<std::string> one = ringsOf(true);
  EXPECT_GT(one.size(), 200u);
  EXPECT_EQ(ringsOf(false), one);
}

TEST(BoolOpsOnThePool, AlongsideSeesEveryLineOnceWithTheStartItsRingNodeGets) {
  // The caller's work alongside the classification: every line id in exactly one range, a start
  // for exactly the lines whose sides the operation separates, and that start the point the
  // line's node then holds in its ring (where the line is walked from in contour direction).
  struct Case {
    int64_t n;
    int32_t outsideMax, insideMin;
  };
  const Case cases[] = {
      {101, 0, 1},   // on the pool: union
      {101, -1, 0},  // on the pool: the complement, every line walked the other way
      {9, 0, 1},     // few lines: on the calling thread
      {9, 1, 2},     // no region is covered twice: no line bounds one
  };
  for (const Case& c : cases) {
    TGraphContainer graph(true, true);
    AddCheckerboard(graph, c.n);
    const size_t lineCount = static_cast<size_t>(graph.GetLineCount());
    std::vector<std::atomic<int>> seen(lineCount);
    std::vector<const TGraphPoint*> starts(lineCount, nullptr);
    TBoolOps ops(&graph);
    ops.Execute(c.outsideMax, c.insideMin, [&](int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end; ++i) {
        seen[static_cast<size_t>(i)].fetch_add(1);
        starts[static_cast<size_t>(i)] = ops.GetFreeStart(i);
      }
    });
    size_t bounding = 0;
    for (size_t i = 0; i < lineCount; ++i) {
      ASSERT_EQ(seen[i].load(), 1) << c.n << ", line " << i;
      const TGraphLine* line = graph.GetLine(static_cast<int32_t>(i));
      const bool bounds =
          line != nullptr &&
          ((line->WindBelow <= c.outsideMax && line->WindAbove >= c.insideMin) ||
           (line->WindBelow >= c.insideMin && line->WindAbove <= c.outsideMax));
      EXPECT_EQ(starts[i] != nullptr, bounds) << c.n << ", line " << i;
      bounding += bounds;
    }
    size_t nodes = 0;
    for (int32_t r = 0; r < ops.GetContourCount(); ++r) {
      const TContourNode* node = ops.GetContour(r);
      do {
        EXPECT_EQ(starts[static_cast<size_t>(node->Line->Id)], node->Point)
            << c.n << ", line " << node->Line->Id;
        ++nodes;
        node = node->Next;
      } while (node != ops.GetContour(r));
    }
    // Every bounding line ends up in a ring here.
    EXPECT_EQ(nodes, bounding) << c.n;
    if (c.insideMin == 2) {
      EXPECT_EQ(bounding, 0u);
    } else {
      EXPECT_GT(bounding, 0u);
    }
  }
}

// A random simple polygon, counter-clockwise: a star around a centre, one vertex in each of n
// equal sectors, so that no gap between neighbouring angles reaches half a turn.
TContour RandomStar(std::mt19937_64& random, int64_t extent) {
  std::uniform_int_distribution<int> count(4, 14);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int n = count(random);
  const double cx = extent * (0.3 + 0.4 * unit(random));
  const double cy = extent * (0.3 + 0.4 * unit(random));
  TContour contour;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * (i + 0.9 * unit(random)) / n;
    const double r = extent * (0.05 + 0.25 * unit(random));
    const std::pair<int64_t, int64_t> p{std::llround(cx + r * std::cos(a)),
                                        std::llround(cy + r * std::sin(a))};
    if (contour.empty() || contour.back() != p) contour.push_back(p);
  }
  while (contour.size() > 1 && contour.back() == contour.front()) contour.pop_back();
  return contour;
}

mpq_class TwiceContourArea(const TContour& c) {
  mpq_class sum = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const auto& [ax, ay] = c[i];
    const auto& [bx, by] = c[(i + 1) % c.size()];
    sum += mpq_class(ax) * by - mpq_class(bx) * ay;
  }
  return sum;
}

struct TClipperResult {
  double TwiceArea;
  double Tolerance;  // what rounding the crossings to the grid may change
};

// Clipper rounds its crossings to the grid: on a small grid it is given the operands scaled up.
TClipperResult ClipperTwiceArea(const TContour& a, const TContour& b, ClipperLib::ClipType type,
                                int64_t extent, int64_t scale) {
  const auto path = [scale](const TContour& c) {
    ClipperLib::Path p;
    for (const auto& [x, y] : c) p.emplace_back(x * scale, y * scale);
    return p;
  };
  ClipperLib::Clipper clipper;
  clipper.AddPath(path(a), ClipperLib::ptSubject, true);
  clipper.AddPath(path(b), ClipperLib::ptClip, true);
  ClipperLib::Paths solution;
  clipper.Execute(type, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0;
  size_t vertices = 0;
  for (const auto& p : solution) {
    area += ClipperLib::Area(p);
    vertices += p.size();
  }
  // Moving a vertex by at most 1/sqrt(2) changes twice the area by at most that times the
  // distance between its neighbours.
  const double s = static_cast<double>(scale);
  return {2 * std::fabs(area) / (s * s), static_cast<double>(vertices) * 1.5 * extent / s};
}

int Orientation(const TGraphPoint* a, const TGraphPoint* b, const TGraphPoint* c) {
  using graph_test::Exact;
  const mpq_class cross = (Exact(b->X) - Exact(a->X)) * (Exact(c->Y) - Exact(a->Y)) -
                          (Exact(b->Y) - Exact(a->Y)) * (Exact(c->X) - Exact(a->X));
  return sgn(cross);
}

// What the sweep promises after SplitLines: no point lies inside a line (every T-junction and
// collinear overlap was split) and no two lines cross.
void ExpectPlanar(const TGraphContainer& graph) {
  std::vector<const TGraphLine*> lines;
  for (int32_t i = 0; i < graph.GetLineCount(); ++i)
    if (graph.GetLine(i) != nullptr) lines.push_back(graph.GetLine(i));
  for (const TGraphLine* l : lines) {
    for (int32_t i = 0; i < graph.GetPointCount(); ++i) {
      const TGraphPoint* p = graph.GetPoint(i);
      if (p == nullptr || p == l->StartPoint || p == l->EndPoint) continue;
      const bool inside = Orientation(l->StartPoint, l->EndPoint, p) == 0 &&
                          TGraphContainer::ComparePoints(l->StartPoint, p) < 0 &&
                          TGraphContainer::ComparePoints(p, l->EndPoint) < 0;
      EXPECT_FALSE(inside) << "point " << p->Id << " inside line " << l->Id;
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t j = i + 1; j < lines.size(); ++j) {
      const TGraphLine* a = lines[i];
      const TGraphLine* b = lines[j];
      const bool crossing =
          Orientation(a->StartPoint, a->EndPoint, b->StartPoint) *
                  Orientation(a->StartPoint, a->EndPoint, b->EndPoint) < 0 &&
          Orientation(b->StartPoint, b->EndPoint, a->StartPoint) *
                  Orientation(b->StartPoint, b->EndPoint, a->EndPoint) < 0;
      EXPECT_FALSE(crossing) << "lines " << a->Id << " and " << b->Id << " cross";
    }
  }
}

// Union, common part and difference of two counter-clockwise polygons: exact area identities,
// and Clipper's areas within what its rounding of crossings to the grid may change.
void CheckTwoOperands(const TContour& a, const TContour& b, int64_t extent, int64_t scale,
                      bool checkPlanar) {
  const mpq_class areaA = TwiceContourArea(a);
  const mpq_class areaB = TwiceContourArea(b);
  ASSERT_GT(areaA, 0);
  ASSERT_GT(areaB, 0);
  const TBooleanRun unite({{a, false}, {b, false}}, 0, 1);
  const TBooleanRun common({{a, false}, {b, false}}, 1, 2);
  const TBooleanRun subtract({{a, false}, {b, true}}, 0, 1);
  if (checkPlanar) {
    ExpectPlanar(unite.Graph);
    ExpectPlanar(subtract.Graph);
  }
  const mpq_class areaUnion = graph_test::TwiceResultArea(unite.Ops);
  const mpq_class areaCommon = graph_test::TwiceResultArea(common.Ops);
  const mpq_class areaDifference = graph_test::TwiceResultArea(subtract.Ops);
  EXPECT_EQ(areaUnion + areaCommon, areaA + areaB);
  EXPECT_EQ(areaDifference + areaCommon, areaA);
  EXPECT_GE(areaCommon, 0);
  const struct {
    const mpq_class& ours;
    ClipperLib::ClipType type;
  } checks[] = {{areaUnion, ClipperLib::ctUnion},
                {areaCommon, ClipperLib::ctIntersection},
                {areaDifference, ClipperLib::ctDifference}};
  for (const auto& check : checks) {
    const TClipperResult clipper = ClipperTwiceArea(a, b, check.type, extent, scale);
    EXPECT_NEAR(check.ours.get_d(), clipper.TwiceArea, clipper.Tolerance) << check.type;
  }
}

TEST(BoolOps, RandomPolygonsKeepTheAreaIdentitiesAndAgreeWithClipper) {
  std::mt19937_64 random(1312);
  constexpr int64_t extent = 1 << 20;
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    CheckTwoOperands(RandomStar(random, extent), RandomStar(random, extent), extent, 1,
                     trial % 10 == 0);
  }
}

// On a small grid triangles share corners, overlap along edges, touch edges with corners and
// cross at grid points: the degenerate cases of the sweep.
TEST(BoolOps, TrianglesOnASmallGridKeepTheAreaIdentities) {
  std::mt19937_64 random(77);
  constexpr int64_t extent = 4;
  std::uniform_int_distribution<int64_t> coordinate(0, extent);
  const auto triangle = [&]() {
    for (;;) {
      TContour t{{coordinate(random), coordinate(random)},
                 {coordinate(random), coordinate(random)},
                 {coordinate(random), coordinate(random)}};
      const mpq_class area = TwiceContourArea(t);
      if (area < 0) std::swap(t[1], t[2]);
      if (area != 0) return t;
    }
  };
  for (int trial = 0; trial < 250; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    CheckTwoOperands(triangle(), triangle(), extent, 1 << 20, true);
  }
}

}  // namespace
