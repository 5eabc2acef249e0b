/*
 * Checks boolean operations on slice contours by comparing the resulting contours, areas and graph
 * sizes with hand-worked values. Operands enter one graph through AddSlice, where their points are
 * rounded to a grid, and Execute then writes the regions picked by a lower and upper coverage
 * number into a new slice. Contours are mostly compared in a canonical form, so that the results
 * do not depend on where a contour starts.
 */
#include "slices/QGS_BoolOpsSlice.h"

#include "geometry2d/GraphContainer.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace slicetest;

namespace {

// The squares overlap from x = 0.5 to 1, and both repeat their first point to close the contour.
const Points SquareA = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
const Points SquareB = {{0.5f, 0}, {1.5f, 0}, {1.5f, 1}, {0.5f, 1}, {0.5f, 0}};

// Reverse makes an operand count negatively, which is how a subtraction is expressed.
struct Operand {
  std::vector<Points> Contours;
  bool Reverse;
};

// The pair 0, 1 gives what is covered at least once, and 1, 2 what is covered twice. The unit is
// the grid step in the contours' own measure.
std::unique_ptr<TQGS_Slice> Combine(const std::vector<Operand>& operands, int32_t lower,
                                    int32_t upper, double unit = 0.001) {
  TBoolOpsSlice ops(unit);
  for (const Operand& o : operands) ops.AddSlice(*MakeLayer(o.Contours), o.Reverse);
  auto result = std::make_unique<TQGS_Slice>();
  ops.Execute(*result, lower, upper);
  return result;
}

TEST(TBoolOpsSlice, WindowsAndOperandOrientationsGiveUnionDifferenceAndOverlap) {
  struct Case {
    const char* name;
    std::vector<Operand> operands;
    int32_t lower, upper;
    std::vector<Points> expected;
  } cases[] = {
      {"union", {{{SquareA}, false}, {{SquareB}, false}}, 0, 1,
       {{{0, 0}, {1.5f, 0}, {1.5f, 1}, {0, 1}}}},
      {"difference", {{{SquareA}, false}, {{SquareB}, true}}, 0, 1,
       {{{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}}}},
      {"overlap", {{{SquareA}, false}, {{SquareB}, false}}, 1, 2,
       {{{0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}}}},
      {"opposite copies cancel", {{{SquareA}, false}, {{SquareA}, true}}, 0, 1, {}},
      {"clockwise hole",
       {{{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}},
         false}},
       0, 1,
       {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {2, 4}, {4, 4}, {4, 2}}}},
      {"open polyline is closed", {{{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, false}}, 0, 1,
       {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
      {"contour on one grid point adds nothing",
       {{{SquareA, {{0.0001f, 0.0001f}, {0.0002f, 0.0001f}, {0.0001f, 0.0002f}}}, false}}, 0, 1,
       {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
      {"empty contours are skipped", {{{{}, SquareA, {}}, false}}, 0, 1,
       {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
  };
  // In the difference case A counts 1 and reversed B counts -1. The overlap sums to 0 and B alone
  // to -1, so with 0, 1 just the strip from x = 0 to 0.5 remains.
  for (const Case& c : cases) {
    const auto result = Combine(c.operands, c.lower, c.upper);
    EXPECT_EQ(CanonicalContours(*result), c.expected) << c.name;
    for (int32_t i = 0; i < result->GetContourCount(); ++i) {
      // The expected lists leave out the closing point, so the raw contour is needed to check that
      // it is there.
      const Points raw = ContourPoints(*result, i);
      EXPECT_EQ(raw.front(), raw.back()) << c.name << ": every contour repeats its first point";
    }
  }
}

// The two small squares lie inside the big one, clear of the hole, and raise the coverage there to
// 3. They must leave no contour of their own.
TEST(TBoolOpsSlice, OuterContoursRunCounterClockwiseAndHolesClockwise) {
  const auto result =
      Combine({{{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}, false},
               {{{{2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}}}, true},
               {{SquareA, SquareB}, false}},
              0, 1);
  ASSERT_EQ(result->GetContourCount(), 2);
  std::vector<float> areas;
  for (int32_t i = 0; i < result->GetContourCount(); ++i)
    areas.push_back(result->GetContourArea(result->GetContour(i)));
  // Sorted because the order of the contours is not under test; the clockwise hole has a negative
  // area and comes first.
  std::sort(areas.begin(), areas.end());
  EXPECT_FLOAT_EQ(areas[0], -4);
  EXPECT_FLOAT_EQ(areas[1], 100);
}

// 0.5 goes to 0 and 2.5 to 2. Rounding halves up would give 1 and 3, a square of the same size in
// another place, so the coordinates are compared and not the area.
TEST(TBoolOpsSlice, GridPointsRoundHalfToEven) {
  // With a unit of 1, 0.5 and 2.5 lie halfway between grid points.
  const auto result = Combine(
      {{{{{0.5f, 0.5f}, {2.5f, 0.5f}, {2.5f, 2.5f}, {0.5f, 2.5f}, {0.5f, 0.5f}}}, false}}, 0, 1,
      1.0);
  EXPECT_EQ(CanonicalContours(*result), (std::vector<Points>{{{0, 0}, {2, 0}, {2, 2}, {0, 2}}}));
}

// Both crossings lie off the grid of step 1. Rounding them would move both to x = 2 and collapse
// the triangle.
TEST(TBoolOpsSlice, CrossingPointsComeBackFromTheirExactFractions) {
  // The triangle's left edge crosses y = 1 at x = 2 - 1/3, its right edge at 2 + 1/3.
  const auto result =
      Combine({{{{{0, 0}, {3, 0}, {3, 1}, {0, 1}, {0, 0}}}, false},
               {{{{2, 0}, {3, 3}, {1, 3}, {2, 0}}}, false}},
              1, 2, 1.0);
  // Narrowed from long double through double to float, because the points are compared for exact
  // equality.
  const Points expected = {{2, 0},
                           {static_cast<float>(static_cast<double>(7.0L / 3.0L)), 1},
                           {static_cast<float>(static_cast<double>(5.0L / 3.0L)), 1}};
  const std::vector<Points> contours = CanonicalContours(*result);
  ASSERT_EQ(contours.size(), 1u);
  Points sorted = contours[0];
  Points want = expected;
  std::sort(sorted.begin(), sorted.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);
}

// 2097157 steps in three pieces are about 699052 each, below 2^20 = 1048576. Bottom and top give
// three lines each and the sides one each, hence 8 lines and 8 points.
TEST(TBoolOpsSlice, LongEdgesAreCutBeforeTheyEnterTheGraph) {
  // The bottom edge is 2 x 2^20 + 5 grid steps long: two cut points, three pieces. The way
  // back along the top is made of edges short enough to stay whole.
  const float length = static_cast<float>(2 * 1048576 + 5) * 0.001f;
  TBoolOpsSlice ops(0.001);
  ops.AddSlice(*MakeLayer({{{0, 0},
                            {length, 0},
                            {length, 1},
                            {length * 2 / 3, 1},
                            {length / 3, 1},
                            {0, 1},
                            {0, 0}}}),
               false);
  EXPECT_EQ(ops.GetGraph().GetLineCount(), 8);
  EXPECT_EQ(ops.GetGraph().GetPointCount(), 8);
  TQGS_Slice result;
  ops.Execute(result, 0, 1);
  // Passing false keeps points in the middle of straight edges, so the two cut points can be found
  // among the eight.
  const std::vector<Points> contours = CanonicalContours(result, false);
  ASSERT_EQ(contours.size(), 1u);
  ASSERT_EQ(contours[0].size(), 8u);
  // The cuts are expected near x = 699.052 and 1398.105, each within one grid step.
  const float third = static_cast<float>(2 * 1048576 + 5) / 3 * 0.001f;
  int onEdge = 0;
  for (auto [x, y] : contours[0])
    if (y == 0 && (std::fabs(x - third) < 0.001f || std::fabs(x - 2 * third) < 0.001f))
      ++onEdge;
  EXPECT_EQ(onEdge, 2);
  // Up to the grid rounding of the cut points, the same region as the uncut edge.
  EXPECT_NEAR(result.GetTotalArea(), length, 1e-2);
}

}  // namespace
