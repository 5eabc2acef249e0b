#include "slices/QGS_SingleSlicePointReduction.h"

#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

using namespace slicetest;

namespace {

std::vector<Points> Reduced(const std::vector<Points>& contours, float tolerance) {
  TQGS_Slice source, target;
  for (const Points& points : contours) AddContour(source, points);
  source.AddHatch(nullptr, 0, 0, 1, 1);
  TQGS_SingleSlicePointReduction(&source, tolerance, false, &target, false).Execute(nullptr);
  EXPECT_EQ(target.GetHatchCount(), 0);
  return AllContours(target);
}

TEST(QGS_SingleSlicePointReduction, ReducesEveryContourByItsKind) {
  const Points square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  // The closed square keeps its corners and comes out closed again.
  EXPECT_EQ(Reduced({square}, 0.01f), std::vector<Points>{square});
  // Extra points on the square's sides go; the closing point is the first kept corner.
  EXPECT_EQ(Reduced({{{0, 0}, {0.5f, 0}, {1, 0}, {1, 0.5f}, {1, 1}, {0, 1}, {0, 0}}}, 0.01f),
            std::vector<Points>{square});
  struct Case {
    Points points;
    float tolerance;
    std::vector<Points> expected;
  } cases[] = {
      {{{0, 0}, {1, 0}, {2, 0}}, 0.01f, {{{0, 0}, {2, 0}}}},
      {{{0, 0}, {1, 0}, {2, 0}}, 0, {{{0, 0}, {1, 0}, {2, 0}}}},  // distance 0 is not below 0
      {{{0, 0}, {1, 1}, {2, 0}}, 1, {{{0, 0}, {1, 1}, {2, 0}}}},  // exactly at the tolerance
      {{{0, 0}, {1, 0.9f}, {2, 0}}, 1, {{{0, 0}, {2, 0}}}},
      {{{3, 3}, {4, 4}}, 10, {{{3, 3}, {4, 4}}}},
      {{{3, 3}}, 10, {}},
      {{}, 10, {}},
      {{{2, 2}, {2, 2}, {2, 2}, {2, 2}}, 0.01f, {{{2, 2}, {2, 2}, {2, 2}}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Reduced({c.points}, c.tolerance), c.expected) << c.points.size() << " " << c.tolerance;
}

TEST(QGS_RDPAlgorithm, AnchorsOnTheLongerSideOfAClosedContour) {
  struct Case {
    Points points;
    int32_t first, second;
    bool open;
  } cases[] = {
      // Wider than high: leftmost and rightmost.
      {{{1, 0}, {4, 1}, {2, 2}, {0, 1}, {1, 0}}, 3, 1, false},
      // Higher than wide: lowest and highest.
      {{{1, 1}, {2, 0}, {3, 5}, {1, 1}}, 1, 2, false},
      // Width equals height: the x extremes, first occurrences.
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 0, 1, false},
      // Extremes at the first point: the rightmost, the highest.
      {{{4, 1}, {2, 2}, {0, 1}, {1, 0}, {4, 1}}, 2, 0, false},
      {{{1, 5}, {0, 1}, {2, 0}, {1, 5}}, 2, 0, false},
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, 3, true},
  };
  for (const Case& c : cases) {
    TQGS_Slice slice;
    TQGS_RDPAlgorithm rdp(slice, 0.01f, AddContour(slice, c.points));
    EXPECT_EQ(rdp.GetFirstAnchor(), c.first) << c.points.size();
    EXPECT_EQ(rdp.GetSecondAnchor(), c.second) << c.points.size();
    EXPECT_EQ(rdp.IsOpen(), c.open);
  }
  EXPECT_EQ(TQGS_RDPAlgorithm::PointLineDistance({3, 4}, {0, 0}, {0, 0}), 0);
  EXPECT_EQ(TQGS_RDPAlgorithm::PointLineDistance({3, 4}, {0, 0}, {2, 0}), 4);
  EXPECT_EQ(TQGS_RDPAlgorithm::PointLineDistance({3, -4}, {0, 0}, {2, 0}), 4);
}

TEST(QGS_SingleSlicePointCalculation, FreesOnlyTheSlicesItOwns) {
  auto* owned = new TQGS_Slice;
  TQGS_Slice kept;
  { TQGS_SingleSlicePointReduction(owned, 1, true, &kept, false); }
  AddContour(kept, {{1, 1}});
  EXPECT_EQ(kept.GetContourCount(), 1);
}

}  // namespace
