#include "geometry2d/LineSegIntxn.h"

#include "GraphTestHelpers.h"

#include "foundation/SystemInformation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using graph_test::AddContour;
using graph_test::Square;
using graph_test::TContour;

using TSegment = std::pair<std::pair<int64_t, int64_t>, std::pair<int64_t, int64_t>>;

void AddSegments(TGraphContainer& graph, const std::vector<TSegment>& segments) {
  for (const auto& [from, to] : segments) {
    const int32_t a = graph.AddPoint(IntCoord(from.first), IntCoord(from.second))->Id;
    const int32_t b = graph.AddPoint(IntCoord(to.first), IntCoord(to.second))->Id;
    graph.AddLine(a, b);
  }
  graph.UpdateLineDirections();
  graph.SetPointTree(false);
}

std::vector<const TSweepEvent*> CrossingEvents(const TLineSegIntxn& sweep) {
  std::vector<const TSweepEvent*> crossings;
  for (const TSweepEvent* event : sweep.GetEvents())
    if (event->Point == nullptr) crossings.push_back(event);
  return crossings;
}

std::string Text(const TGraphCoord& c) {
  if (c.Kind == TGraphCoordKind::Integer) return std::to_string(c.Value);
  return std::to_string(c.Fract->Whole) + "+" + std::to_string(c.Fract->Num) + "/" +
         std::to_string(c.Fract->Den);
}

std::string Text(const TGraphPoint* p) { return "(" + Text(p->X) + "," + Text(p->Y) + ")"; }

// Every present line as "start-end sign wa/wb", sorted, so that a table can state the result.
std::vector<std::string> Lines(const TGraphContainer& graph) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < graph.GetLineCount(); ++i) {
    const TGraphLine* l = graph.GetLine(i);
    if (l == nullptr) continue;
    lines.push_back(Text(l->StartPoint) + "-" + Text(l->EndPoint) + " " + std::to_string(l->Sign) +
                    " " + std::to_string(l->WindAbove) + "/" + std::to_string(l->WindBelow));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(LineSegIntxn, CrossingAtAFractionIsOneEventAndOneNewPoint) {
  TGraphContainer graph(true, true);
  AddSegments(graph, {{{0, 0}, {1, 1}}, {{0, 1}, {1, 0}}});
  TLineSegIntxn sweep(&graph, true);
  const auto crossings = CrossingEvents(sweep);
  ASSERT_EQ(crossings.size(), 1u);
  for (const TGraphCoord* c : {&crossings[0]->X, &crossings[0]->Y}) {
    ASSERT_EQ(c->Kind, TGraphCoordKind::Fraction);
    EXPECT_EQ(c->Fract->Whole, 0);
    EXPECT_EQ(c->Fract->Num * 2, c->Fract->Den);
  }
  sweep.SplitLines();
  EXPECT_EQ(graph.GetPointCount(), 5);
  const TGraphPoint* middle = graph.GetPoint(4);
  EXPECT_EQ(Text(middle), "(0+1/2,0+1/2)");
  int meeting = 0;
  for (int32_t i = 0; i < graph.GetLineCount(); ++i) {
    const TGraphLine* l = graph.GetLine(i);
    if (l == nullptr) continue;
    ++meeting;
    EXPECT_TRUE(l->StartPoint == middle || l->EndPoint == middle) << Text(l->StartPoint);
    EXPECT_FALSE(l->DirValid);
  }
  EXPECT_EQ(meeting, 4);
}

TEST(LineSegIntxn, WhereLinesMeetAndWhatIsSplit) {
  struct Case {
    const char* name;
    std::vector<TSegment> segments;
    std::vector<TSegment> extraPoints;  // isolated points as (p, p)
    size_t crossingEvents;
    std::vector<std::string> lines;  // after SplitLines, without windings
  };
  const Case cases[] = {
      {"crossing at a grid point, no point there",
       {{{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}}, {}, 1,
       {"(0,0)-(1,1) 1", "(0,2)-(1,1) 1", "(1,1)-(2,0) 1", "(1,1)-(2,2) 1"}},
      {"crossing at an existing point",
       {{{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}}, {{{1, 1}, {1, 1}}}, 0,
       {"(0,0)-(1,1) 1", "(0,2)-(1,1) 1", "(1,1)-(2,0) 1", "(1,1)-(2,2) 1"}},
      {"T-junction on a horizontal line",
       {{{0, 0}, {2, 0}}, {{1, 0}, {1, 1}}}, {}, 0,
       {"(0,0)-(1,0) 1", "(1,0)-(1,1) 1", "(1,0)-(2,0) 1"}},
      {"T-junction on a sloped line, passing line reversed",
       {{{4, 2}, {0, 0}}, {{2, 1}, {3, 5}}}, {}, 0,
       {"(0,0)-(2,1) -1", "(2,1)-(3,5) 1", "(2,1)-(4,2) -1"}},
      {"T-junction from below on a vertical line",
       {{{5, 0}, {5, 4}}, {{1, 2}, {5, 2}}}, {}, 0,
       {"(1,2)-(5,2) 1", "(5,0)-(5,2) 1", "(5,2)-(5,4) 1"}},
      {"touching at end points",
       {{{0, 0}, {1, 1}}, {{1, 1}, {2, 0}}, {{0, 0}, {2, 0}}}, {}, 0,
       {"(0,0)-(1,1) 1", "(0,0)-(2,0) 1", "(1,1)-(2,0) 1"}},
      // Fractions are not reduced: the crossing's denominator is the determinant.
      {"vertical through a sloped line",
       {{{0, 0}, {4, 2}}, {{1, -1}, {1, 3}}}, {}, 1,
       {"(0,0)-(1,0+8/16) 1", "(1,-1)-(1,0+8/16) 1", "(1,0+8/16)-(1,3) 1",
        "(1,0+8/16)-(4,2) 1"}},
      {"collinear overlap merges",
       {{{0, 0}, {2, 0}}, {{1, 0}, {3, 0}}}, {}, 0,
       {"(0,0)-(1,0) 1", "(1,0)-(2,0) 2", "(2,0)-(3,0) 1"}},
      // The short line is not split; the long one's middle section merges into it.
      {"collinear line inside a longer one",
       {{{0, 0}, {3, 0}}, {{1, 0}, {2, 0}}}, {}, 0,
       {"(0,0)-(1,0) 1", "(1,0)-(2,0) 2", "(2,0)-(3,0) 1"}},
      {"collinear line inside a longer reversed one",
       {{{3, 3}, {0, 0}}, {{1, 1}, {2, 2}}}, {}, 0,
       {"(0,0)-(1,1) -1", "(1,1)-(2,2) 0", "(2,2)-(3,3) -1"}},
      {"three collinear lines, overlapping in turn",
       {{{0, 0}, {0, 4}}, {{0, 1}, {0, 6}}, {{0, 5}, {0, 3}}}, {}, 0,
       {"(0,0)-(0,1) 1", "(0,1)-(0,3) 2", "(0,3)-(0,4) 1", "(0,4)-(0,5) 0", "(0,5)-(0,6) 1"}},
      {"collinear overlap of opposite edges cancels",
       {{{0, 0}, {4, 4}}, {{3, 3}, {1, 1}}}, {}, 0,
       {"(0,0)-(1,1) 1", "(1,1)-(3,3) 0", "(3,3)-(4,4) 1"}},
      {"a line ending short of another's path",
       {{{0, 0}, {1, 1}}, {{0, 4}, {4, 0}}}, {}, 0,
       {"(0,0)-(1,1) 1", "(0,4)-(4,0) 1"}},
      // The sections of a split line whose edges cancel run from their smaller point (sign +1).
      {"cancelled line split by a crossing",
       {{{0, 0}, {4, 0}}, {{4, 0}, {0, 0}}, {{2, -1}, {2, 1}}}, {}, 1,
       {"(0,0)-(2,0) 1", "(2,-1)-(2,0) 1", "(2,0)-(2,1) 1", "(2,0)-(4,0) 1"}},
      {"three lines through one crossing",
       {{{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, {{0, 1}, {2, 1}}}, {}, 1,
       {"(0,0)-(1,1) 1", "(0,1)-(1,1) 1", "(0,2)-(1,1) 1", "(1,1)-(2,0) 1", "(1,1)-(2,1) 1",
        "(1,1)-(2,2) 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TGraphContainer graph(true, true);
    for (const auto& [p, q] : c.extraPoints) graph.AddPoint(IntCoord(p.first), IntCoord(p.second));
    AddSegments(graph, c.segments);
    TLineSegIntxn sweep(&graph, true);
    EXPECT_EQ(CrossingEvents(sweep).size(), c.crossingEvents);
    sweep.SplitLines();
    std::vector<std::string> lines = Lines(graph);
    for (std::string& l : lines) l = l.substr(0, l.rfind(' '));
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(LineSegIntxn, WindingNumbersOfContours) {
  struct Case {
    const char* name;
    std::vector<std::pair<TContour, bool>> contours;  // (points, reversed)
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"counter-clockwise unit square",
       {{Square(0, 0, 1, 1), false}},
       {"(0,0)-(0,1) -1 0/1", "(0,0)-(1,0) 1 1/0", "(0,1)-(1,1) -1 0/1", "(1,0)-(1,1) 1 1/0"}},
      {"clockwise unit square",
       {{Square(0, 0, 1, 1), true}},
       {"(0,0)-(0,1) 1 0/-1", "(0,0)-(1,0) -1 -1/0", "(0,1)-(1,1) 1 0/-1",
        "(1,0)-(1,1) -1 -1/0"}},
      {"two identical squares",
       {{Square(0, 0, 1, 1), false}, {Square(0, 0, 1, 1), false}},
       {"(0,0)-(0,1) -2 0/2", "(0,0)-(1,0) 2 2/0", "(0,1)-(1,1) -2 0/2", "(1,0)-(1,1) 2 2/0"}},
      {"squares overlapping along their bottom and top edges",
       {{Square(0, 0, 2, 1), false}, {Square(1, 0, 3, 1), false}},
       {"(0,0)-(0,1) -1 0/1", "(0,0)-(1,0) 1 1/0", "(0,1)-(1,1) -1 0/1",
        "(1,0)-(1,1) -1 1/2", "(1,0)-(2,0) 2 2/0", "(1,1)-(2,1) -2 0/2",
        "(2,0)-(2,1) 1 2/1", "(2,0)-(3,0) 1 1/0", "(2,1)-(3,1) -1 0/1",
        "(3,0)-(3,1) 1 1/0"}},
      {"crossing squares",
       {{Square(0, 0, 2, 2), false}, {Square(1, 1, 3, 3), false}},
       {"(0,0)-(0,2) -1 0/1", "(0,0)-(2,0) 1 1/0", "(0,2)-(1,2) -1 0/1",
        "(1,1)-(1,2) -1 1/2", "(1,1)-(2,1) 1 2/1", "(1,2)-(1,3) -1 0/1",
        "(1,2)-(2,2) -1 1/2", "(1,3)-(3,3) -1 0/1", "(2,0)-(2,1) 1 1/0",
        "(2,1)-(2,2) 1 2/1", "(2,1)-(3,1) 1 1/0", "(3,1)-(3,3) 1 1/0"}},
      {"square with a reversed square inside",
       {{Square(0, 0, 4, 4), false}, {Square(1, 1, 2, 2), true}},
       {"(0,0)-(0,4) -1 0/1", "(0,0)-(4,0) 1 1/0", "(0,4)-(4,4) -1 0/1",
        "(1,1)-(1,2) 1 1/0", "(1,1)-(2,1) -1 0/1", "(1,2)-(2,2) 1 1/0",
        "(2,1)-(2,2) -1 0/1", "(4,0)-(4,4) 1 1/0"}},
      {"diamond across a square",
       {{Square(0, 0, 4, 4), false}, {{{2, -1}, {5, 2}, {2, 5}, {-1, 2}}, false}},
       {"(-1,2)-(0,1) 1 1/0", "(-1,2)-(0,3) -1 0/1", "(0,0)-(0,1) -1 0/1",
        "(0,0)-(1,0) 1 1/0", "(0,1)-(0,3) -1 1/2", "(0,1)-(1,0) 1 2/1",
        "(0,3)-(0,4) -1 0/1", "(0,3)-(1,4) -1 1/2", "(0,4)-(1,4) -1 0/1",
        "(1,0)-(2,-1) 1 1/0", "(1,0)-(3,0) 1 2/1", "(1,4)-(2,5) -1 0/1",
        "(1,4)-(3,4) -1 1/2", "(2,-1)-(3,0) 1 1/0", "(2,5)-(3,4) -1 0/1",
        "(3,0)-(4,0) 1 1/0", "(3,0)-(4,1) 1 2/1", "(3,4)-(4,3) -1 1/2",
        "(3,4)-(4,4) -1 0/1", "(4,0)-(4,1) 1 1/0", "(4,1)-(4,3) 1 2/1",
        "(4,1)-(5,2) 1 1/0", "(4,3)-(4,4) 1 1/0", "(4,3)-(5,2) -1 0/1"}},
      {"two bow ties whose four crossing lines meet in one point",
       {{{{0, 0}, {4, 4}, {4, 3}, {0, 1}}, false}, {{{0, 4}, {4, 0}, {4, 1}, {0, 3}}, false}},
       {"(0,0)-(0,1) -1 0/1", "(0,0)-(2,2) 1 1/0", "(0,1)-(2,2) -1 0/1", "(0,3)-(0,4) 1 0/-1",
        "(0,3)-(2,2) -1 -1/0", "(0,4)-(2,2) 1 0/-1", "(2,2)-(4,0) 1 1/0", "(2,2)-(4,1) -1 0/1",
        "(2,2)-(4,3) -1 -1/0", "(2,2)-(4,4) 1 0/-1", "(4,0)-(4,1) 1 1/0", "(4,3)-(4,4) -1 -1/0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TGraphContainer graph(true, true);
    for (const auto& [contour, reversed] : c.contours) AddContour(graph, contour, reversed);
    graph_test::Sweep(graph);
    EXPECT_EQ(Lines(graph), c.lines);
  }
}

TEST(LineSegIntxn, ACrossingMetAgainIsOneEventAndADuplicateGivesItsFractionsBack) {
  {
    // The short line between the two long ones parts them for a while; when it ends they are
    // neighbours again, and their crossing at (50/11, 60/11), queued already, stays one event.
    TGraphContainer graph(true, true);
    AddSegments(graph, {{{0, 0}, {10, 12}}, {{0, 10}, {10, 0}}, {{1, 5}, {2, 5}},
                        {{20, 0}, {22, 2}}, {{20, 2}, {22, 0}}, {{30, 0}, {32, 2}}, {{30, 2}, {32, 0}}});
    TLineSegIntxn sweep(&graph, true);
    const auto crossings = CrossingEvents(sweep);
    ASSERT_EQ(crossings.size(), 3u);
    EXPECT_EQ(graph_test::Exact(crossings[0]->X), mpq_class(50, 11));
    EXPECT_EQ(graph_test::Exact(crossings[0]->Y), mpq_class(60, 11));
    EXPECT_EQ(Text(crossings[1]->X) + "," + Text(crossings[1]->Y), "21,1");
    EXPECT_EQ(Text(crossings[2]->X) + "," + Text(crossings[2]->Y), "31,1");
    sweep.SplitLines();
    EXPECT_EQ(graph.GetPointCount(), 17);
    EXPECT_EQ(Lines(graph).size(), 13u);
  }
  {
    // Three lines through (3/2, 3/2): the lower pair and the upper pair each queue the crossing.
    // The second comes out as a duplicate of the position and its fraction records are reset
    // and queued for reuse.
    TGraphContainer graph(true, true);
    AddSegments(graph, {{{0, 0}, {3, 3}}, {{0, 1}, {3, 2}}, {{0, 3}, {3, 0}}});
    TLineSegIntxn sweep(&graph, true);
    const auto crossings = CrossingEvents(sweep);
    ASSERT_EQ(crossings.size(), 1u);
    EXPECT_EQ(graph_test::Exact(crossings[0]->X), mpq_class(3, 2));
    EXPECT_EQ(graph_test::Exact(crossings[0]->Y), mpq_class(3, 2));
    TGraphFract* reused = graph.NewFract();
    EXPECT_NE(reused, crossings[0]->X.Fract);
    EXPECT_NE(reused, crossings[0]->Y.Fract);
    EXPECT_EQ(reused->Whole, 0);
    EXPECT_EQ(reused->Num, 0);
    EXPECT_EQ(reused->Den, 1);
    graph.FreeFract(reused);
    sweep.SplitLines();
    // Three lines through one point: six sections.
    EXPECT_EQ(graph.GetPointCount(), 7);
    EXPECT_EQ(Lines(graph).size(), 6u);
  }
}

TEST(LineSegIntxn, TheGraphsLineIndexAnswersAgainAfterTheSplit) {
  TGraphContainer graph(true, true);
  AddSegments(graph, {{{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, {{5, 0}, {8, 0}}, {{6, 0}, {7, 0}}});
  {
    TLineSegIntxn sweep(&graph, true);
    sweep.SplitLines();
  }
  const auto pointAt = [&](int64_t x, int64_t y) {
    for (int32_t i = 0; i < graph.GetPointCount(); ++i) {
      const TGraphPoint* p = graph.GetPoint(i);
      if (p->X.Kind == TGraphCoordKind::Integer && p->X.Value == x &&
          p->Y.Kind == TGraphCoordKind::Integer && p->Y.Value == y)
        return i;
    }
    return -1;
  };
  const int32_t centre = pointAt(1, 1);
  ASSERT_GE(centre, 0);
  // A section made by the split and one merged during it are both found.
  for (const auto& [from, to, sign] : {std::tuple{pointAt(0, 0), centre, 2},
                                        std::tuple{pointAt(2, 0), centre, 0},
                                        std::tuple{pointAt(6, 0), pointAt(7, 0), 3}}) {
    bool merged = false;
    TGraphLine* line = graph.AddLine(from, to, merged);
    EXPECT_TRUE(merged);
    EXPECT_EQ(line->Sign, sign);
  }
  const int32_t lines = graph.GetLineCount();
  TGraphLine* lower = nullptr;
  for (int32_t i = 0; i < lines; ++i)
    if (graph.GetLine(i) != nullptr && graph.GetLine(i)->EndPoint->Id == pointAt(6, 0)) lower = graph.GetLine(i);
  ASSERT_NE(lower, nullptr);
  const int32_t lowerId = lower->Id;
  graph.DeleteLine(lowerId);
  bool merged = true;
  EXPECT_EQ(graph.AddLine(pointAt(5, 0), pointAt(6, 0), merged)->Id, lowerId);
  EXPECT_FALSE(merged);
}

TEST(LineSegIntxn, SectionsKeepTheTagAndTakeFreedIds) {
  TGraphContainer graph(true, true);
  AddSegments(graph, {{{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}});
  graph.GetLine(0)->Tag = 40;
  graph.GetLine(1)->Tag = 41;
  TLineSegIntxn sweep(&graph, true);
  sweep.SplitLines();
  ASSERT_EQ(graph.GetLineCount(), 4);
  // Line 1 is split first: its sections get ids 1 and 2, then line 0's get 0 and 3.
  EXPECT_EQ(graph.GetLine(1)->Tag, 41);
  EXPECT_EQ(graph.GetLine(2)->Tag, 41);
  EXPECT_EQ(graph.GetLine(0)->Tag, 40);
  EXPECT_EQ(graph.GetLine(3)->Tag, 40);
  // The section nearest the end point comes first.
  EXPECT_EQ(Text(graph.GetLine(1)->EndPoint), "(2,0)");
  EXPECT_EQ(Text(graph.GetLine(0)->EndPoint), "(2,2)");
}

TEST(LineSegIntxn, WithoutWindingsTheLinesKeepZero) {
  TGraphContainer graph(true, true);
  AddContour(graph, Square(0, 0, 2, 2));
  AddContour(graph, Square(1, 1, 3, 3));
  graph.UpdateLineDirections();
  graph.SetPointTree(false);
  TLineSegIntxn sweep(&graph, false);
  sweep.SplitLines();
  for (int32_t i = 0; i < graph.GetLineCount(); ++i) {
    const TGraphLine* l = graph.GetLine(i);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->WindAbove, 0);
    EXPECT_EQ(l->WindBelow, 0);
  }
  EXPECT_EQ(graph.GetLineCount(), 12);
}

TEST(LineSegIntxn, EmptyGraphAndNoGraph) {
  TGraphContainer graph(true, true);
  TLineSegIntxn sweep(&graph, true);
  sweep.SplitLines();
  EXPECT_TRUE(sweep.GetEvents().empty());
  TLineSegIntxn none(nullptr, true);
  EXPECT_TRUE(none.GetEvents().empty());
}

// Random segments, many of them collinear, overlapping or through one point: the sweep's events
// are exactly the end points and the points where two segments meet (found pair by pair with
// GMP rationals), in sweep order, and no section of the split keeps one of them inside.
// Sweeps the segments and checks the events against every pair's meeting point found with GMP
// (in sweep order, each once) and that no section of the split holds a meeting point inside.
void ExpectSweepMeetsWhereEveryPairMeets(const std::vector<TSegment>& segments,
                                         const std::string& label) {
  using TExactPoint = std::pair<mpq_class, mpq_class>;
  std::vector<TExactPoint> expected;
  for (const auto& [a, b] : segments) {
    expected.push_back({mpq_class(a.first), mpq_class(a.second)});
    expected.push_back({mpq_class(b.first), mpq_class(b.second)});
  }
  for (size_t i = 0; i < segments.size(); ++i) {
    for (size_t j = i + 1; j < segments.size(); ++j) {
      const auto& [p, p2] = segments[i];
      const auto& [q, q2] = segments[j];
      const mpq_class rx(p2.first - p.first), ry(p2.second - p.second);
      const mpq_class sx(q2.first - q.first), sy(q2.second - q.second);
      const mpq_class d = rx * sy - ry * sx;
      if (d == 0) continue;  // parallel: where they overlap, end points bound it
      const mpq_class qx(q.first - p.first), qy(q.second - p.second);
      const mpq_class t = (qx * sy - qy * sx) / d;
      const mpq_class u = (qx * ry - qy * rx) / d;
      if (t < 0 || t > 1 || u < 0 || u > 1) continue;
      expected.push_back({p.first + t * rx, p.second + t * ry});
    }
  }
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

  TGraphContainer graph(true, true);
  AddSegments(graph, segments);
  TLineSegIntxn sweep(&graph, true);
  std::vector<TExactPoint> found;
  for (const TSweepEvent* e : sweep.GetEvents())
    found.push_back({graph_test::Exact(e->X), graph_test::Exact(e->Y)});
  // Sweep order is strictly increasing, so found equals expected element by element.
  ASSERT_EQ(found, expected) << label;
  sweep.SplitLines();
  for (int32_t i = 0; i < graph.GetLineCount(); ++i) {
    const TGraphLine* l = graph.GetLine(i);
    if (l == nullptr) continue;
    const TExactPoint s{graph_test::Exact(l->StartPoint->X), graph_test::Exact(l->StartPoint->Y)};
    const TExactPoint e{graph_test::Exact(l->EndPoint->X), graph_test::Exact(l->EndPoint->Y)};
    for (const TExactPoint& m : expected) {
      if (m <= s || m >= e) continue;
      const mpq_class cross =
          (e.first - s.first) * (m.second - s.second) - (e.second - s.second) * (m.first - s.first);
      ASSERT_NE(cross, 0) << label << ": a meeting point inside section " << i;
    }
  }
}

std::vector<TSegment> RandomSegments(std::mt19937_64& random, int64_t range, int count) {
  const auto coordinate = [&]() {
    return static_cast<int64_t>(random() % static_cast<uint64_t>(2 * range + 1)) - range;
  };
  std::vector<TSegment> segments;
  while (static_cast<int>(segments.size()) < count) {
    const std::pair<int64_t, int64_t> a{coordinate(), coordinate()};
    const std::pair<int64_t, int64_t> b{coordinate(), coordinate()};
    if (a != b) segments.push_back({a, b});
  }
  return segments;
}

TEST(LineSegIntxn, RandomSegmentsMeetWhereEveryPairMeetsAndSplitThere) {
  std::mt19937_64 random(3507);
  struct Grid {
    int64_t range;
    int count;
  };
  const Grid grids[] = {{4, 12}, {8, 24}, {1000, 30}, {1 << 19, 20}};
  for (int round = 0; round < 40; ++round) {
    const Grid grid = grids[round % 4];
    ExpectSweepMeetsWhereEveryPairMeets(RandomSegments(random, grid.range, grid.count),
                                        "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST(LineSegIntxn, LinesPassingAPointWhereOneLineEndsAndAnotherStarts) {
  // At (0, -1) four lines pass (a vertical, a horizontal and two slanted), one ends and one
  // starts: the ending line's emptied status node lies inside the bundle of passing lines.
  ExpectSweepMeetsWhereEveryPairMeets({{{3, -3}, {-3, 1}},
                                       {{0, -1}, {-4, -4}},
                                       {{2, 2}, {0, -1}},
                                       {{-1, 0}, {3, -4}},
                                       {{-1, -1}, {4, -1}},
                                       {{0, 2}, {0, -4}}},
                                      "one point");
  // Dense small grids, where many lines pass through end points of others.
  std::mt19937_64 random(3508);
  for (int round = 0; round < 12; ++round) {
    ExpectSweepMeetsWhereEveryPairMeets(RandomSegments(random, 4, 40),
                                        "dense round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

#ifndef NDEBUG
TEST(LineSegIntxnDeathTest, PreconditionsAreAssertedInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto sweepOf = [](const std::vector<TSegment>& segments, bool directions) {
    TGraphContainer graph(true, true);
    for (const auto& [from, to] : segments) {
      const int32_t a = graph.AddPoint(IntCoord(from.first), IntCoord(from.second))->Id;
      const int32_t b = graph.AddPoint(IntCoord(to.first), IntCoord(to.second))->Id;
      graph.AddLine(a, b);
    }
    if (directions) graph.UpdateLineDirections();
    TLineSegIntxn sweep(&graph, true);
  };
  EXPECT_DEATH(sweepOf({{{0, 0}, {1, 1}}}, false), "integer direction");
  EXPECT_DEATH(sweepOf({{{0, 0}, {SweepMaxSpan + 1, 1}}}, true), "too long");
  // The longest line allowed passes.
  sweepOf({{{0, 0}, {SweepMaxSpan, -SweepMaxSpan}}}, true);
}
#endif

}  // namespace

namespace {

// Builds the same graph again for every sweep compared.
using TGraphRecipe = std::function<void(TGraphContainer&)>;

// A coordinate by its value: a crossing's fraction is kept as the pair of lines that found it
// first gave it, which the slabs may find in another pair.
std::string ValueText(const TGraphCoord& c) {
  if (c.Kind == TGraphCoordKind::Integer) return std::to_string(c.Value);
  const int64_t g = std::gcd(c.Fract->Num, c.Fract->Den);
  return std::to_string(c.Fract->Whole) + "+" + std::to_string(c.Fract->Num / g) + "/" +
         std::to_string(c.Fract->Den / g);
}

std::string ValueText(const TGraphPoint* p) {
  return "(" + ValueText(p->X) + "," + ValueText(p->Y) + ")";
}

// What a sweep leaves: its events in order, then every line slot after the split with its end
// points (ids and coordinates), sign, tag and winding numbers.
std::vector<std::string> SweepRecord(const TGraphRecipe& recipe, int32_t slabs, bool windings) {
  TGraphContainer graph(true, true);
  recipe(graph);
  graph.UpdateLineDirections();
  graph.SetPointTree(false);
  std::unique_ptr<TLineSegIntxn> sweep =
      slabs == 0 ? std::make_unique<TLineSegIntxn>(&graph, windings)
                 : std::make_unique<TLineSegIntxn>(&graph, windings, slabs);
  std::vector<std::string> record;
  for (const TSweepEvent* e : sweep->GetEvents())
    record.push_back(ValueText(e->X) + "," + ValueText(e->Y) + (e->Point != nullptr ? " point" : ""));
  sweep->SplitLines();
  for (int32_t i = 0; i < graph.GetLineCount(); ++i) {
    const TGraphLine* l = graph.GetLine(i);
    if (l == nullptr) {
      record.push_back(std::to_string(i) + " free");
      continue;
    }
    record.push_back(std::to_string(i) + " " + std::to_string(l->StartPoint->Id) +
                     ValueText(l->StartPoint) + "-" + std::to_string(l->EndPoint->Id) +
                     ValueText(l->EndPoint) + " " + std::to_string(l->Sign) + " " +
                     std::to_string(l->Tag) + " " + std::to_string(l->WindAbove) + "/" +
                     std::to_string(l->WindBelow));
  }
  return record;
}

// Compares the slab sweeps with the one sweep element by element.
void ExpectSlabsSweepAsOne(const TGraphRecipe& recipe, bool windings, const std::string& label) {
  const std::vector<std::string> one = SweepRecord(recipe, 1, windings);
  for (const int32_t slabs : {2, 3, 8}) {
    const std::vector<std::string> sliced = SweepRecord(recipe, slabs, windings);
    ASSERT_EQ(sliced.size(), one.size()) << label << ", " << slabs << " slabs";
    for (size_t k = 0; k < one.size(); ++k)
      ASSERT_EQ(sliced[k], one[k]) << label << ", " << slabs << " slabs, item " << k;
  }
}

// Random closed polygons: their winding numbers do not depend on where they are summed.
std::vector<TContour> RandomContours(std::mt19937_64& random, int64_t range, int count) {
  const auto coordinate = [&]() {
    return static_cast<int64_t>(random() % static_cast<uint64_t>(2 * range + 1)) - range;
  };
  std::vector<TContour> contours(static_cast<size_t>(count));
  for (TContour& contour : contours) {
    const int corners = 3 + static_cast<int>(random() % 6);
    for (int k = 0; k < corners; ++k) {
      // Every third corner straight above or below the one before: vertical lines on the borders.
      if (k > 0 && random() % 3 == 0)
        contour.push_back({contour.back().first, coordinate()});
      else
        contour.push_back({coordinate(), coordinate()});
    }
  }
  return contours;
}

TGraphRecipe ContoursRecipe(const std::vector<TContour>& contours) {
  return [contours](TGraphContainer& graph) {
    for (size_t c = 0; c < contours.size(); ++c) AddContour(graph, contours[c], c % 2 == 1);
  };
}

}  // namespace

TEST(LineSegIntxnSlabs, RandomClosedContoursSweepAsOne) {
  // Dense grids put end points, vertical lines and crossings on the slab borders (the points' X
  // quantiles) again and again.
  std::mt19937_64 random(3512);
  struct Grid {
    int64_t range;
    int contours;
  };
  const Grid grids[] = {{4, 3}, {4, 8}, {8, 10}, {1000, 12}, {1 << 19, 8}};
  for (int round = 0; round < 80; ++round) {
    const Grid grid = grids[round % 5];
    ExpectSlabsSweepAsOne(ContoursRecipe(RandomContours(random, grid.range, grid.contours)), true,
                          "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST(LineSegIntxnSlabs, RandomSegmentsSplitAsOne) {
  // Open lines have no winding numbers of their own (the sum below a line depends on where it is
  // taken), so only the events and sections are compared.
  std::mt19937_64 random(3513);
  const int64_t ranges[] = {4, 4, 8, 1000, 1 << 19};
  for (int round = 0; round < 150; ++round) {
    std::vector<TSegment> segments = RandomSegments(random, ranges[round % 5], 8 + round % 40);
    // Every fourth line vertical.
    for (size_t k = 0; k < segments.size(); k += 4)
      segments[k].second.first = segments[k].first.first;
    std::erase_if(segments, [](const TSegment& s) { return s.first == s.second; });
    const TGraphRecipe recipe = [segments](TGraphContainer& graph) {
      for (const auto& [from, to] : segments) {
        const int32_t a = graph.AddPoint(IntCoord(from.first), IntCoord(from.second))->Id;
        const int32_t b = graph.AddPoint(IntCoord(to.first), IntCoord(to.second))->Id;
        graph.AddLine(a, b);
      }
    };
    ExpectSlabsSweepAsOne(recipe, false, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST(LineSegIntxnSlabs, CrossingsOnABorderAndWavyRingsSweepAsOne) {
  const std::vector<std::pair<std::string, TGraphRecipe>> cases = {
      // Points at x = -2, 0 and 2 only: the borders fall on 0 and 2, where lines cross, pass, end
      // and start, and a vertical line stands.
      {"crossings on the borders",
       [](TGraphContainer& graph) {
         AddContour(graph, {{-2, -2}, {2, 2}, {2, -2}, {-2, 2}});
         AddContour(graph, {{-2, 0}, {2, 1}, {2, -1}}, true);
         AddContour(graph, {{0, -3}, {0, 3}, {2, 0}});
         AddContour(graph, {{-2, -1}, {0, 0}, {2, -1}, {0, -2}});
       }},
      // Two wavy rings crossing each other hundreds of times: a layer of the offset's kind.
      {"wavy rings",
       [](TGraphContainer& graph) {
         for (const int64_t cx : {0, 30000}) {
           TContour ring;
           for (int i = 0; i < 1500; ++i) {
             const double a = 2 * 3.14159265358979 * i / 1500;
             const double r = 100000 * (1 + 0.05 * std::sin(37 * a));
             ring.push_back({cx + std::llround(r * std::cos(a)), std::llround(r * std::sin(a))});
           }
           AddContour(graph, ring, cx != 0);
         }
       }},
      // Rectangles whose bottom and top edges lie on two lines and overlap, crossed by a wavy
      // ring: the split runs in several parts, and the overlapping edges split in order between
      // lines split in place, their sections possibly merging.
      {"overlapping edges crossed by a ring",
       [](TGraphContainer& graph) {
         for (int64_t i = 0; i < 40; ++i)
           AddContour(graph, {{i * 700, -2000}, {i * 700 + 9000, -2000}, {i * 700 + 9000, 2000},
                              {i * 700, 2000}}, i % 3 == 0);
         TContour ring;
         for (int i = 0; i < 900; ++i) {
           const double a = 2 * 3.14159265358979 * i / 900;
           const double r = 20000 * (1 + 0.1 * std::sin(29 * a));
           ring.push_back({18000 + std::llround(r * std::cos(a)), std::llround(r * std::sin(a))});
         }
         AddContour(graph, ring);
       }},
  };
  for (const auto& [label, recipe] : cases) {
    ExpectSlabsSweepAsOne(recipe, true, label);
    // One slab is the one sweep, and so is the plain constructor, which sweeps these in one.
    EXPECT_EQ(SweepRecord(recipe, 0, true), SweepRecord(recipe, 1, true)) << label;
  }
}

TEST(LineSegIntxnSlabs, BordersFollowTheThreadsLastCrossingsAndSweepAsOne) {
  // Squares spread evenly over [0, 800000], and a star whose edges cross each other 1,769 times
  // within [850000, 950000]; the same far away for a profile that says nothing about it.
  const auto starAndSquares = [](int64_t shift) {
    return [shift](TGraphContainer& graph) {
      for (int64_t i = 0; i < 200; ++i)
        AddContour(graph, Square(shift + i * 4000, 0, shift + i * 4000 + 1000, 1000));
      TContour star;
      for (int i = 0; i < 61; ++i) {
        const double a = 2 * 3.14159265358979 * ((i * 30) % 61) / 61;
        star.push_back({shift + 900000 + std::llround(50000 * std::cos(a)),
                        std::llround(50000 * std::sin(a))});
      }
      AddContour(graph, star);
    };
  };
  const TGraphRecipe here = starAndSquares(0);
  const TGraphRecipe elsewhere = starAndSquares(10000000);
  const auto borders = [](const TGraphRecipe& recipe) {
    TGraphContainer graph(true, true);
    recipe(graph);
    graph.UpdateLineDirections();
    graph.SetPointTree(false);
    return TLineSegIntxn(&graph, true, 4).GetSlabBorders();
  };
  const auto bordersInStar = [](const std::vector<int64_t>& b) {
    return std::count_if(b.begin(), b.end(), [](int64_t x) { return 850000 < x && x <= 950000; });
  };
  borders(elsewhere);
  // By points alone the star lies within one slab.
  const std::vector<int64_t> byPoints = borders(here);
  ASSERT_EQ(byPoints.size(), 5u);
  EXPECT_EQ(byPoints.front(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(byPoints.back(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(bordersInStar(byPoints), 0);
  // The same graph again: the crossings found last time draw the borders into the star.
  const std::vector<int64_t> byCrossings = borders(here);
  EXPECT_GE(bordersInStar(byCrossings), 2);
  EXPECT_TRUE(std::is_sorted(byCrossings.begin(), byCrossings.end()));
  // Borders from a profile give the one sweep's result too.
  EXPECT_EQ(SweepRecord(here, 4, true), SweepRecord(here, 1, true));
  ExpectSlabsSweepAsOne(here, true, "star and squares");
  // A profile of another part of the plane is not used.
  borders(elsewhere);
  EXPECT_EQ(borders(here), byPoints);
  // The one sweep has no borders.
  TGraphContainer graph(true, true);
  here(graph);
  graph.UpdateLineDirections();
  graph.SetPointTree(false);
  EXPECT_TRUE(TLineSegIntxn(&graph, true, 1).GetSlabBorders().empty());
}

TEST(LineSegIntxnSlabs, BordersByPointsAndByAProfileOfALikeGraph) {
  // Four unit squares at x = 0, 10, 20 and 30 and ten lines from x = 24 to 30 one above the
  // other: 36 points. Slabs of a graph this narrow are bins of one unit, so the borders fall
  // just after the X where the running count reaches each slab's share: 15/48, 28/48 and 39/48
  // of the total (the shares fall from the first slab to the last), 11.25, 21 and 29.25 points.
  const auto squares = [](TGraphContainer& graph) {
    for (const int64_t x : {0, 10, 20, 30}) AddContour(graph, Square(x, 0, x + 1, 1));
  };
  const auto lines = [](TGraphContainer& graph, bool crossing, int64_t shift) {
    for (int64_t i = 0; i < 10; ++i) {
      const int32_t a = graph.AddPoint(IntCoord(24 + shift), IntCoord(200 + i * i))->Id;
      const int64_t y = crossing ? 300 - 3 * i : 200 + i * i;
      const int32_t b = graph.AddPoint(IntCoord(30 + shift), IntCoord(y))->Id;
      graph.AddLine(a, b);
    }
  };
  const TGraphRecipe layer = [&](TGraphContainer& graph) {
    squares(graph);
    lines(graph, false, 0);
  };
  // The graph leaving the profile: the squares, the ten lines each crossing every other
  // (moved `shift` to the right), a square reaching to `right`, and `extra` squares more.
  const auto crossingsTo = [&](int64_t right, int extra, int64_t shift = 0) {
    return [=](TGraphContainer& graph) {
      squares(graph);
      lines(graph, true, shift);
      AddContour(graph, Square(right - 1, 50, right, 51));
      for (int64_t k = 0; k < extra; ++k) AddContour(graph, Square(2 + 2 * k, 10, 3 + 2 * k, 11));
    };
  };
  const auto borders = [](const TGraphRecipe& recipe) {
    TGraphContainer graph(true, true);
    recipe(graph);
    graph.UpdateLineDirections();
    graph.SetPointTree(false);
    return TLineSegIntxn(&graph, false, 4).GetSlabBorders();
  };
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  const int64_t highest = std::numeric_limits<int64_t>::max();
  const std::vector<int64_t> byPoints{lowest, 22, 25, 31, highest};
  // A graph far away leaves a profile that says nothing about this one.
  borders(crossingsTo(5031, 0));
  EXPECT_EQ(borders(layer), byPoints);
  struct Case {
    int64_t right;  // of the graph leaving the profile; the layer spans [0, 31]
    int extra;      // its squares beyond 40 points; the layer has 36
    bool used;
  };
  const Case cases[] = {
      {31, 0, true},   // the same range
      {63, 0, true},   // half of the two ranges' span shared
      {64, 0, false},  // a little less than half
      {31, 2, true},   // 48 points: the layer has three quarters of them
      {31, 3, false},  // 52 points
  };
  for (const Case& c : cases) {
    borders(crossingsTo(c.right, c.extra));
    const std::vector<int64_t> after = borders(layer);
    EXPECT_EQ(after != byPoints, c.used) << "profile to " << c.right << ", " << c.extra;
    // The crossings lie between x = 24 and 30, where the borders gather.
    if (c.used && after.size() == byPoints.size()) {
      EXPECT_GT(after[2], 24) << "profile to " << c.right << ", " << c.extra;
      EXPECT_LE(after[3], 30) << "profile to " << c.right << ", " << c.extra;
    }
  }
  // A profile that counts, its crossings all beyond the layer's range: they weigh nothing here.
  borders(crossingsTo(63, 0, 20));
  EXPECT_EQ(borders(layer), byPoints);
}

TEST(LineSegIntxnSlabs, PlainSweepTakesASlabPerLinesUpToTwoAProcessor) {
  struct Case {
    int32_t lines;
    int32_t processors;
    int32_t slabs;
  };
  const Case cases[] = {
      {SweepSlabThreadMinLines - 1, 8, 1},  // small: the one sweep
      {SweepSlabThreadMinLines, 8, 16},
      {SweepSlabThreadMinLines, 3, 6},  // two slabs a processor at most
      {22499, 16, 17},                  // whole slabs of lines: not rounded up
      {22500, 16, 18},
      {1000000, 8, 16},
      {1000000, 1, 2},
      {1000000, 0, 2},  // processors unknown: as for one
  };
  // The plain constructor chooses so unless told otherwise.
  EXPECT_EQ(TLineSegIntxn::DefaultSweepSlabs(), 0);
  for (const Case& c : cases)
    EXPECT_EQ(TLineSegIntxn::SlabsFor(c.lines, c.processors), c.slabs)
        << c.lines << " lines, " << c.processors << " processors";
}

TEST(LineSegIntxnSlabs, BordersFallWhereTheRunningCountReachesEachShare) {
  // 24 parallel lines from (2i, 0) to (2i + 1, 5): one point at each X from 0 to 47, no crossing.
  // Bins of one unit; the first k of n slabs take (4k (n - 1) + k (n - k)) / (4n (n - 1)) of the
  // 48 points, and a border follows the X where the count reaches a share exactly.
  const TGraphRecipe steps = [](TGraphContainer& graph) {
    for (int64_t i = 0; i < 24; ++i) {
      const int32_t a = graph.AddPoint(IntCoord(2 * i), IntCoord(0))->Id;
      const int32_t b = graph.AddPoint(IntCoord(2 * i + 1), IntCoord(5))->Id;
      graph.AddLine(a, b);
    }
  };
  const auto borders = [&](int32_t slabs) {
    TGraphContainer graph(true, true);
    steps(graph);
    graph.UpdateLineDirections();
    graph.SetPointTree(false);
    return TLineSegIntxn(&graph, false, slabs).GetSlabBorders();
  };
  // The profile this graph leaves holds no crossing: another test's is not used here.
  borders(2);
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  const int64_t highest = std::numeric_limits<int64_t>::max();
  struct Case {
    int32_t slabs;
    std::vector<int64_t> borders;
  };
  const Case cases[] = {
      {2, {lowest, 30, highest}},          // 30 of 48 points: 5/8
      {3, {lowest, 20, 36, highest}},      // 10/24 and 18/24
      {4, {lowest, 15, 28, 39, highest}},  // 15/48, 28/48 and 39/48
  };
  for (const Case& c : cases) EXPECT_EQ(borders(c.slabs), c.borders) << c.slabs << " slabs";
}

TEST(LineSegIntxnSlabs, SharesFallFromTheFirstSlabToTheLastWithTwoSlabsAThread) {
  // Short vertical lines at x = 0 .. 19999, enough for the pool: two points at every X, and no
  // crossing for a profile to add. The slabs run on a thread a processor.
  const int64_t width = SweepSlabThreadMinLines;
  const TGraphRecipe comb = [width](TGraphContainer& graph) {
    for (int64_t x = 0; x < width; ++x) {
      const int32_t a = graph.AddPoint(IntCoord(x), IntCoord(0))->Id;
      const int32_t b = graph.AddPoint(IntCoord(x), IntCoord(1 + x % 3))->Id;
      graph.AddLine(a, b);
    }
  };
  const int32_t threads = std::max(1, TSystemInformation::GetProcessorCount());
  struct Case {
    int32_t slabs;
    bool falling;
  };
  // One thread: every count of slabs is two a thread or more.
  const std::vector<Case> cases =
      threads == 1 ? std::vector<Case>{{2, true}, {5, true}}
                   : std::vector<Case>{{2 * threads, true}, {2 * threads + 3, true},
                                       {2 * threads - 1, false}, {threads, false}};
  for (const Case& c : cases) {
    TGraphContainer graph(true, true);
    comb(graph);
    graph.UpdateLineDirections();
    graph.SetPointTree(false);
    const std::vector<int64_t> borders = TLineSegIntxn(&graph, false, c.slabs).GetSlabBorders();
    ASSERT_EQ(borders.size(), static_cast<size_t>(c.slabs) + 1) << c.slabs << " slabs";
    // The X each slab covers within the comb, against the average; bins of 32 units blur them.
    const auto covered = [&](size_t k) {
      return std::clamp<int64_t>(borders[k + 1], 0, width) - std::clamp<int64_t>(borders[k], 0, width);
    };
    const double average = static_cast<double>(width) / c.slabs;
    const double first = covered(0) / average;
    const double last = covered(borders.size() - 2) / average;
    if (c.falling) {
      EXPECT_NEAR(first, 1.25, 0.1) << c.slabs << " slabs";
      EXPECT_NEAR(last, 0.75, 0.1) << c.slabs << " slabs";
      for (size_t k = 1; k + 1 < borders.size(); ++k)
        EXPECT_LE(covered(k), covered(k - 1) + 64) << c.slabs << " slabs, slab " << k;
    } else {
      EXPECT_NEAR(first, 1, 0.1) << c.slabs << " slabs";
      EXPECT_NEAR(last, 1, 0.1) << c.slabs << " slabs";
    }
  }
}

TEST(LineSegIntxnSlabs, LargeGraphsSweepAsOneOnThePool) {
  // Enough lines for the slabs to run on the threads of the pool; the plain constructor chooses
  // its slabs by itself, and a second sweep reuses the slabs' kept memory.
  const TGraphRecipe rings = [](TGraphContainer& graph) {
    const int points = SweepSlabThreadMinLines / 2;
    for (const int64_t cx : {0, 3000}) {
      TContour ring;
      for (int i = 0; i < points; ++i) {
        const double a = 2 * 3.14159265358979 * i / points;
        const double r = 100000 * (1 + 0.002 * std::sin(41 * a));
        ring.push_back({cx + std::llround(r * std::cos(a)), std::llround(r * std::sin(a))});
      }
      AddContour(graph, ring, cx != 0);
    }
  };
  const std::vector<std::string> one = SweepRecord(rings, 1, true);
  for (const int32_t slabs : {0, 8}) {
    const std::vector<std::string> sliced = SweepRecord(rings, slabs, true);
    ASSERT_EQ(sliced.size(), one.size()) << slabs << " slabs";
    for (size_t k = 0; k < one.size(); ++k)
      ASSERT_EQ(sliced[k], one[k]) << slabs << " slabs, item " << k;
  }
}
