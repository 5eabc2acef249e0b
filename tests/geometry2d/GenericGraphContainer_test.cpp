/*
 * Pins down how a graph container numbers, merges, deletes and clears points, lines and triangles,
 * and what it derives for a line. The typed tests run the same body once per number environment;
 * the environment makes both the numbers and the graph, so they judge results by index, tag,
 * pointer or exact value. Points go in first, since lines name their ends by point index. The
 * plain tests after them cover what depends on one number type: the float shortcut of the universe
 * numbers, the merging tolerance of doubles and the exact directions of rationals.
 */
#include "PlanarNumberEnvs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using namespace planar_test;

// Each test gets its own fixture and so its own Env. Graphs are locals of the test body and are
// destroyed before the Env that supplied their numbers; a graph kept as a member would have to be
// declared after Env.
template <class TEnv>
class GenericGraphContainer : public ::testing::Test {
protected:
  TEnv Env;

  template <class TGraph>
  int32_t Point(TGraph& graph, int32_t x, int32_t y, int32_t tag = 0, bool* wasNew = nullptr) {
    return graph.AddPoint(Env.Number(x), Env.Number(y), tag, wasNew);
  }
  // Converts to an exact rational, so coordinates of two graphs are compared by value and not by
  // representation. The graph argument is there only to deduce TGraph, which the compiler can't
  // get from the nested TNumber.
  template <class TGraph>
  mpq_class X(const TGraph&, const TGCPoint<typename TGraph::TNumber>* p) {
    return TEnv::Exact(p->X);
  }
};

using AllNumbers = ::testing::Types<TNUEnv, TDEnv, TREnv>;
TYPED_TEST_SUITE(GenericGraphContainer, AllNumbers);

TYPED_TEST(GenericGraphContainer, EqualPointsAndLinesGetTheFirstIndexAndKeepTheFirstTag) {
  auto graph = this->Env.NewGraph();
  bool wasNew = false;
  EXPECT_EQ(this->Point(*graph, 1, 2, 7, &wasNew), 0);
  EXPECT_TRUE(wasNew);
  EXPECT_EQ(this->Point(*graph, 3, 4, 8), 1);
  EXPECT_EQ(this->Point(*graph, 1, 2, 9, &wasNew), 0);
  EXPECT_FALSE(wasNew);
  EXPECT_EQ(graph->PointCount, 2);
  EXPECT_EQ(graph->GetPointTag(0), 7);
  EXPECT_EQ(graph->Points[0].Point->Index, 0);

  // A line has no direction for lookup: 1-0 finds 0-1, and the stored ends and the tag 5 stay as
  // first given.
  EXPECT_EQ(graph->AddLine(0, 1, 5), 0);
  EXPECT_EQ(graph->AddLine(1, 0, 6), 0);
  EXPECT_EQ(graph->LineCount, 1);
  EXPECT_EQ(graph->GetLineTag(0), 5);
  EXPECT_EQ(graph->Lines[0].Line->PointA, 0);
  EXPECT_EQ(graph->Lines[0].Line->PointB, 1);
}

TYPED_TEST(GenericGraphContainer, LineTagsOutsideTheTableAreZeroAndFreedSlotsAreReusedOldestFirst) {
  auto graph = this->Env.NewGraph();
  // Before the first line the table has no slot at all.
  EXPECT_EQ(graph->GetLineTag(0), 0);
  // The points (i, i * i) are all distinct, so point i gets index i, which the AddLine calls rely
  // on.
  for (int32_t i = 0; i < 8; ++i) this->Point(*graph, i, i * i);
  for (int32_t i = 0; i < 7; ++i) ASSERT_EQ(graph->AddLine(i, i + 1, 10 + i), i);
  EXPECT_EQ(graph->GetLineTag(-1), 0);
  EXPECT_EQ(graph->GetLineTag(graph->LineCount), 0);
  EXPECT_EQ(graph->GetLineTag(6), 16);

  // 5 is freed before 2, so that reuse in order of freeing (5, then 2) differs from taking the
  // lowest slot or the last one freed.
  graph->DeleteLine(5);
  graph->DeleteLine(2);
  EXPECT_EQ(graph->GetLineTag(5), 0);
  EXPECT_EQ(graph->LineData[5], nullptr);
  // The deleted line is gone from the line index: the same points make a new line.
  EXPECT_EQ(graph->AddLine(6, 5, 20), 5);
  EXPECT_EQ(graph->AddLine(0, 7, 21), 2);
  // Both freed slots are taken again by now, so this line is appended after slots 0 to 6.
  EXPECT_EQ(graph->AddLine(0, 6, 22), 7);
  EXPECT_EQ(graph->GetLineTag(5), 20);
  EXPECT_EQ(graph->Lines[5].Line->PointA, 6);
  EXPECT_EQ(graph->LineData[2]->Right, graph->Points[7].Point);
}

TYPED_TEST(GenericGraphContainer, LineDataOrdersTheEndPoints) {
  // Left has the smaller x and Lower the smaller y. On a tie the other coordinate decides, so Left
  // and Lower are the same end of a vertical or horizontal line. Every line comes in both
  // directions with the flags swapped: the result must follow the coordinates, not the order
  // passed to AddLine.
  struct Case {
    int32_t ax, ay, bx, by;
    uint8_t kind;
    bool leftIsA, lowerIsA, upperIsA;
  };
  const Case cases[] = {
      {3, 7, 3, 1, GCLineVertical, false, false, true},     // Left = Lower = (3, 1)
      {5, 2, 1, 2, GCLineHorizontal, false, false, true},   // Left = Lower = (1, 2), Upper = Right
      {1, 2, 5, 2, GCLineHorizontal, true, true, false},
      {0, 0, 4, -3, GCLineGeneral, true, false, true},      // falls to the right
      {4, -3, 0, 0, GCLineGeneral, false, true, false},
      {3, 1, 3, 7, GCLineVertical, true, true, false},
  };
  for (const Case& c : cases) {
    auto graph = this->Env.NewGraph();
    const int32_t a = this->Point(*graph, c.ax, c.ay);
    const int32_t b = this->Point(*graph, c.bx, c.by);
    const auto* data = graph->LineData[graph->AddLine(a, b, 0)];
    const auto* pa = graph->Points[a].Point;
    const auto* pb = graph->Points[b].Point;
    SCOPED_TRACE(testing::Message() << c.ax << "," << c.ay << " - " << c.bx << "," << c.by);
    EXPECT_EQ(data->Kind, c.kind);
    EXPECT_EQ(data->Left, c.leftIsA ? pa : pb);
    EXPECT_EQ(data->Right, c.leftIsA ? pb : pa);
    EXPECT_EQ(data->Lower, c.lowerIsA ? pa : pb);
    EXPECT_EQ(data->Upper, c.upperIsA ? pa : pb);
    EXPECT_EQ(data->User, 0);
  }
}

TYPED_TEST(GenericGraphContainer, GraphsWithoutLineDataKeepNone) {
  auto graph = this->Env.NewGraph(false);
  this->Point(*graph, 0, 0);
  this->Point(*graph, 1, 1);
  EXPECT_EQ(graph->AddLine(0, 1, 3), 0);
  EXPECT_TRUE(graph->LineData.empty());
  // Deleting has to work with no LineData entry to reset.
  graph->DeleteLine(0);
  EXPECT_EQ(graph->AddLine(1, 0, 4), 0);
}

TYPED_TEST(GenericGraphContainer, TrianglesAreNumberedInOrder) {
  auto graph = this->Env.NewGraph();
  // The graph has no lines here, so the three line indices are taken as given: triangle 299 gets
  // 299, 300 and 301.
  for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(graph->AddTriangle(i, i + 1, i + 2), i);
  EXPECT_EQ(graph->TriangleCount, 300);
  EXPECT_EQ(graph->Triangles[299]->Index, 299);
  EXPECT_EQ(graph->Triangles[299]->LineC, 301);
}

// A graph is cleared between the small graphs of a plane after plane: filled again, it must give
// the indices, tags, line data and triangles that a new graph gives, whatever the graph before
// left behind (more points and lines, freed line slots, triangles).
TYPED_TEST(GenericGraphContainer, AClearedGraphFillsAsANewOne) {
  auto cleared = this->Env.NewGraph();
  // Distinct x values give 300 distinct points. Index 5 is (5, 35 % 13) = (5, 9), which the refill
  // adds first: an entry surviving Clear would answer 5 instead of 0.
  for (int32_t i = 0; i < 300; ++i) this->Point(*cleared, i, (i * 7) % 13, i);
  for (int32_t i = 0; i < 299; ++i) cleared->AddLine(i, i + 1, i);
  cleared->AddTriangle(0, 1, 2);
  // Leaves slots 4 and 1 waiting for reuse. Clear must forget them too, or the first line of the
  // refill would get 4 instead of 0.
  cleared->DeleteLine(4);
  cleared->DeleteLine(1);
  cleared->Clear();
  EXPECT_EQ(cleared->PointCount, 0);
  EXPECT_EQ(cleared->LineCount, 0);
  EXPECT_EQ(cleared->TriangleCount, 0);
  // Bit 0 of Used marks an occupied slot. The loops go over the whole tables, since the counts are
  // already 0.
  for (const auto& entry : cleared->Points) EXPECT_EQ(entry.Used & 1, 0);
  for (const auto& entry : cleared->Lines) EXPECT_EQ(entry.Used & 1, 0);

  auto fresh = this->Env.NewGraph();
  const auto fill = [&](auto& graph) {
    std::vector<int32_t> indices;
    // Points the graph before held too, and one twice.
    for (const auto& [x, y] : {std::pair{5, 9}, {0, 0}, {3, 8}, {5, 9}, {9, 1}})
      indices.push_back(this->Point(graph, x, y, 40 + x));
    for (const auto& [a, b] : {std::pair{0, 1}, {1, 2}, {2, 0}, {3, 1}, {1, 0}})
      indices.push_back(graph.AddLine(a, b, 50 + a));
    graph.DeleteLine(1);
    indices.push_back(graph.AddLine(3, 2, 60));
    indices.push_back(graph.AddTriangle(0, 2, 3));
    return indices;
  };
  EXPECT_EQ(fill(*cleared), fill(*fresh));
  // The loops below index both graphs by the counts of the fresh one, so a mismatch has to stop
  // the test here.
  ASSERT_EQ(cleared->PointCount, fresh->PointCount);
  ASSERT_EQ(cleared->LineCount, fresh->LineCount);
  for (int32_t i = 0; i < fresh->PointCount; ++i) {
    EXPECT_EQ(cleared->GetPointTag(i), fresh->GetPointTag(i)) << i;
    EXPECT_EQ(this->X(*cleared, cleared->Points[i].Point), this->X(*fresh, fresh->Points[i].Point));
  }
  for (int32_t i = 0; i < fresh->LineCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(cleared->Lines[i].Used, fresh->Lines[i].Used);
    if (!(fresh->Lines[i].Used & 1)) continue;
    EXPECT_EQ(cleared->GetLineTag(i), fresh->GetLineTag(i));
    EXPECT_EQ(cleared->Lines[i].Line->PointA, fresh->Lines[i].Line->PointA);
    // The graphs own separate point records, so ends are compared by index, not by pointer.
    EXPECT_EQ(cleared->LineData[i]->Left->Index, fresh->LineData[i]->Left->Index);
    EXPECT_EQ(cleared->LineData[i]->Right->Index, fresh->LineData[i]->Right->Index);
  }
  ASSERT_EQ(cleared->TriangleCount, 1);
  EXPECT_EQ(cleared->Triangles[0]->LineB, fresh->Triangles[0]->LineB);
}

TEST(NUGraphContainer, CoordinatesWithinTwoOfEachOtherAreComparedExactly) {
  TNUEnv env;
  TNUGraphContainer graph(&env.Universe, true);
  // Float parts set by hand against their exact values, only to show which path decides.
  struct Case {
    double floatA, floatB;
    int32_t exactA, exactB;
    int32_t expected;
  };
  // Where the two parts disagree, the sign shows which one decided: for 10.0 and 12.5 the floats
  // give -1, while 20 against 5 would give 1.
  const Case cases[] = {
      {10.0, 12.0, 20, 5, 1},   // exactly 2.0 apart: the exact values decide
      {12.0, 10.0, 5, 20, -1},
      {10.0, 12.5, 20, 5, -1},  // 2.5 apart: the floats decide
      {12.5, 10.0, 5, 20, 1},
      {3.0, 3.0, 4, 4, 0},
  };
  for (const Case& c : cases) {
    TNUNumber a = env.Number(c.exactA);
    TNUNumber b = env.Number(c.exactB);
    a.Approximation = c.floatA;
    b.Approximation = c.floatB;
    EXPECT_EQ(graph.CompareNumbers(a, b), c.expected) << c.floatA << " " << c.floatB;
  }
}

TEST(DGraphContainer, PointsWithinTheToleranceMerge) {
  TDGraphContainer graph(true, 1e-5);
  EXPECT_EQ(graph.AddPoint(1.0, 1.0, 1), 0);
  EXPECT_EQ(graph.AddPoint(5.0, -2.0, 2), 1);
  struct Case {
    double x, y;
    int32_t expected;
  };
  // The cases share one graph and each new point stays in it, so the expected indices depend on
  // their order. In the last case the squared distance is 2 x (9e-6)^2 = 1.62e-10, above the
  // squared tolerance of 1e-10.
  const Case cases[] = {
      {1.0 + 5e-6, 1.0 + 5e-6, 0},
      {1.0 - 5e-6, 1.0 - 5e-6, 0},
      {5.0 + 7e-6, -2.0 - 7e-6, 1},
      {1.0 + 2e-5, 1.0, 2},          // too far in X: a new point
      {1.0, 1.0 + 2e-5, 3},          // too far in Y
      {1.0 - 1.5e-5, 1.0, 4},        // 1e-5 < dx < 2e-5: new as well
      // The squared distance is compared with Epsilon to spare: 1.27e-5 apart still merges.
      {5.0 + 9e-6, -2.0 + 9e-6, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(graph.AddPoint(c.x, c.y, 9), c.expected) << c.x << " " << c.y;
  EXPECT_EQ(graph.GetPointTag(0), 1);
}

TEST(DGraphContainer, TheNeighbourWalkPassesPointsTooFarInYOnly) {
  TDGraphContainer graph(true, 1e-5);
  EXPECT_EQ(graph.AddPoint(1.0 + 6e-6, 1.0, 0), 0);
  EXPECT_EQ(graph.AddPoint(1.0, 5.0, 0), 1);
  // (1, 5) is the nearest point above in the tree order, but too far in Y; the walk goes on to
  // the next one, which lies within the tolerance. The same downwards.
  EXPECT_EQ(graph.AddPoint(1.0, 1.0, 0), 0);
  EXPECT_EQ(graph.AddPoint(3.0 - 6e-6, 1.0, 0), 2);
  EXPECT_EQ(graph.AddPoint(3.0, -5.0, 0), 3);
  EXPECT_EQ(graph.AddPoint(3.0, 1.0, 0), 2);
  EXPECT_EQ(graph.PointCount, 4);
}

// This order is far finer than the merging tolerance: points 6e-6 apart are different to the tree
// though they merge. An equal match in the tree is therefore not enough for AddPoint, which has to
// look at neighbours as well.
TEST(DGraphContainer, NumbersCloserThanEpsilonAreEqualUnderTheTreeOrder) {
  TDGraphContainer graph(true, 1e-5);
  const TGCPoint<double> p{-1, 2.0, 3.0};
  const TGCPoint<double> q{-1, 2.0 + 9e-10, 3.0 - 9e-10};
  const TGCPoint<double> r{-1, 2.0, 3.0 + 2e-9};
  EXPECT_EQ(graph.ComparePointRecords(&p, &q), 0);
  EXPECT_EQ(graph.ComparePointRecords(&p, &r), -1);
  EXPECT_EQ(graph.ComparePointRecords(&r, &p), 1);
}

TEST(DGraphContainer, LineDataHoldsTheDirectionAndItsUnitVector) {
  TDGraphContainer graph(true, 1e-5);
  graph.AddPoint(3.0, 4.0, 0);
  graph.AddPoint(0.0, 0.0, 0);
  // The direction runs from (0, 0) to (3, 4), of length 5, hence 3/5 and 4/5. The differences are
  // exact in doubles; the unit vector is rounded and compared with some leeway.
  const auto* data = graph.LineData[graph.AddLine(0, 1, 0)];
  EXPECT_EQ(data->DX, 3.0);
  EXPECT_EQ(data->DY, 4.0);
  EXPECT_DOUBLE_EQ(data->UX, 0.6);
  EXPECT_DOUBLE_EQ(data->UY, 0.8);
}

TEST(RGraphContainer, LineDataHoldsTheExactDirection) {
  TREnv env;
  // The graph takes its rationals from the heap in env, so env is declared first and outlives it.
  TRGraphContainer graph(&env.Heap, true);
  graph.AddPoint(env.Number(7, 3), env.Number(1), 0);
  graph.AddPoint(env.Number(1, 2), env.Number(5, 4), 0);
  const auto* data = graph.LineData[graph.AddLine(0, 1, 0)];
  EXPECT_EQ(mpq_class(data->DX), mpq_class(7, 3) - mpq_class(1, 2));
  EXPECT_EQ(mpq_class(data->DY), mpq_class(-1, 4));
  // A unit vector needs a square root, here of 493/144, which is not rational. UX stays null in a
  // rational graph, and code shared between number types must not read it there.
  EXPECT_EQ(data->UX, nullptr);
}

}  // namespace
