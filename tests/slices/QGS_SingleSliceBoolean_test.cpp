#include "slices/QGS_SingleSliceBoolean.h"

#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace slicetest;

namespace {

Points Rect(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

Points Reversed(Points points) {
  std::reverse(points.begin(), points.end());
  return points;
}

std::unique_ptr<TQGS_Slice> Sized(const std::vector<Points>& contours, float size, bool reverse) {
  auto target = std::make_unique<TQGS_Slice>();
  TQGS_SingleSliceSizing(MakeLayer(contours).release(), true, target.get(), false, size, reverse)
      .Execute(nullptr);
  return target;
}

std::unique_ptr<TQGS_Slice> United(TQGS_Slice* source) {
  auto target = std::make_unique<TQGS_Slice>();
  TQGS_SingleSliceBoolean(source, 0.001f, false, target.get(), false).Execute(nullptr);
  return target;
}

TEST(TQGS_SingleSliceBoolean, SelfUnionAndNFoldIntersection) {
  const Points a = Rect(0, 0, 1, 1), b = Rect(0.5f, 0, 1.5f, 1);
  auto both = MakeLayer({a, b});
  // The single-slice calculations keep their unit in single precision.
  EXPECT_EQ(CanonicalContours(*United(both.get()), true, 1e-3f),
            (std::vector<Points>{{{0, 0}, {1.5f, 0}, {1.5f, 1}, {0, 1}}}));
  auto cancelling = MakeLayer({a, Reversed(a)});
  EXPECT_EQ(United(cancelling.get())->GetContourCount(), 0);
  TQGS_Slice twice;
  TQGS_SingleSliceIntersection(both.get(), 0.001f, 2, false, &twice, false).Execute(nullptr);
  EXPECT_EQ(CanonicalContours(twice, true, 1e-3f),
            (std::vector<Points>{{{0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}}}));
}

TEST(TQGS_SingleSliceSizing, MitredCornersInBothDirections) {
  struct Case {
    const char* name;
    float size;
    bool reverse;
    Points expected;  // in output order, closing point included
  } cases[] = {
      {"grow", 1, false, {{-1, -1}, {11, -1}, {11, 11}, {-1, 11}, {-1, -1}}},
      {"shrink in the source's direction", -1, false, {{1, 1}, {9, 1}, {9, 9}, {1, 9}, {1, 1}}},
      {"shrink written against it", -1, true, {{1, 9}, {9, 9}, {9, 1}, {1, 1}, {1, 9}}},
      {"the reverse flag means nothing when growing", 1, true,
       {{-1, -1}, {11, -1}, {11, 11}, {-1, 11}, {-1, -1}}},
  };
  for (const Case& c : cases) {
    const auto result = Sized({Rect(0, 0, 10, 10)}, c.size, c.reverse);
    ASSERT_EQ(result->GetContourCount(), 1) << c.name;
    const Points points = ContourPoints(*result, 0);
    ASSERT_EQ(points.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(points[i].first, c.expected[i].first, 1e-5) << c.name << " " << i;
      EXPECT_NEAR(points[i].second, c.expected[i].second, 1e-5) << c.name << " " << i;
    }
  }
}

TEST(TQGS_SingleSliceSizing, AnOffsetEdgeShrunkToAPointHasTurnedOver) {
  // A 10 x 40 rectangle shrunk by 5: the mitres of both ends of each short side meet in one
  // point, which lies on the other end's mitre line. Not strictly on the same side counts as
  // turned over, so every corner (all concave seen from the shrinking side) is split into its
  // two edge normals with the corner itself between them. Shrunk by 4.5 nothing turns over.
  struct Case {
    const char* name;
    Points contour;
    float size;
    size_t points;  // closing point included
  } cases[] = {
      {"counter-clockwise, shrunk to its left", Rect(0, 0, 10, 40), -5, 4 * 3 + 1},
      {"clockwise, shrunk to its right", Reversed(Rect(0, 0, 10, 40)), 5, 4 * 3 + 1},
      {"counter-clockwise, short of meeting", Rect(0, 0, 10, 40), -4.5f, 4 + 1},
      {"clockwise, short of meeting", Reversed(Rect(0, 0, 10, 40)), 4.5f, 4 + 1},
  };
  for (const Case& c : cases) {
    const auto result = Sized({c.contour}, c.size, false);
    ASSERT_EQ(result->GetContourCount(), 1) << c.name;
    const Points points = ContourPoints(*result, 0);
    EXPECT_EQ(points.size(), c.points) << c.name;
    const bool split = c.points > 5;
    for (const auto& corner : Points{{0, 0}, {10, 0}, {10, 40}, {0, 40}})
      EXPECT_EQ(std::count(points.begin(), points.end(), corner) > 0, split)
          << c.name << " " << corner.first << " " << corner.second;
  }
}

TEST(TQGS_SingleSliceSizing, ThinPartsTurnInsideOutAndWindPositivelyWhenReversed) {
  // Shrunk by 3, the 4 wide rectangle turns over across its width: every corner's offset edges
  // cross, so each corner keeps itself between its two edge normals. Written against the
  // source, the inverted middle (3 .. 7 by 1 .. 3) winds once; only the two strips along the
  // long sides between the mitres stay at 0.
  auto sized = Sized({Rect(0, 0, 10, 4)}, -3, true);
  const Points split = CanonicalContour(ContourPoints(*sized, 0), false, 1e-3f);
  EXPECT_EQ(split, (Points{{0, 0}, {3, 0}, {3, 4}, {0, 4}, {0, 1}, {10, 1}, {10, 4}, {7, 4},
                           {7, 0}, {10, 0}, {10, 3}, {0, 3}}));
  const auto middle = United(sized.get());
  EXPECT_EQ(CanonicalContours(*middle, true, 1e-3f),
            (std::vector<Points>{{{0, 0}, {3, 0}, {3, 1}, {7, 1}, {7, 0}, {10, 0}, {10, 4},
                                  {7, 4}, {7, 3}, {3, 3}, {3, 4}, {0, 4}}}));
  // Written in the source's direction, the same offset winds negatively there.
  auto plain = Sized({Rect(0, 0, 10, 4)}, -3, false);
  EXPECT_EQ(United(plain.get())->GetContourCount(), 0);
}

TEST(TQGS_SingleSliceSizing, WorkingPolygonSkipsNearPointsAndBevelsSpikes) {
  // Too few points, or too few left after skipping.
  EXPECT_EQ(Sized({{{0, 0}, {1, 0}, {0, 0}}}, 1, false)->GetContourCount(), 0);
  EXPECT_EQ(Sized({{{0, 0}, {10, 0}, {10.005f, 0.005f}, {0, 0}}}, 1, false)->GetContourCount(), 0);
  // A point within 0.01 of the previous one in both x and y is skipped, not one that is
  // 0.02 away in y only.
  EXPECT_EQ(ContourPoints(*Sized({{{0, 0}, {10, 0}, {10.005f, 0.005f}, {10, 10}, {0, 10}, {0, 0}}},
                                 0, false),
                          0)
                .size(),
            5u);
  EXPECT_EQ(ContourPoints(*Sized({{{0, 0}, {10, 0}, {10.005f, 0.02f}, {10, 10}, {0, 10}, {0, 0}}},
                                 0, false),
                          0)
                .size(),
            6u);
  // With size 0 the output is the bevelled working polygon. The spike at the origin turns by
  // more than 90 degrees: two points 1e-6 back along its incoming edge and on along its
  // outgoing one. The right angle at (1, 0.1) stays a single point.
  const auto spike = Sized({{{0, 0}, {1, -0.1f}, {1, 0.1f}, {0, 0}}}, 0, false);
  const Points points = ContourPoints(*spike, 0);
  ASSERT_GE(points.size(), 2u);
  const double in = std::hypot(1.0, 0.1f);
  EXPECT_NEAR(points[0].first, 1e-6 * 1 / in, 1e-12);
  EXPECT_NEAR(points[0].second, 1e-6 * static_cast<double>(0.1f) / in, 1e-12);
  EXPECT_NEAR(points[1].first, 1e-6 * 1 / in, 1e-12);
  EXPECT_NEAR(points[1].second, -1e-6 * static_cast<double>(0.1f) / in, 1e-12);
  const auto right = Sized({{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, 0, false);
  // (0, 0) turns by 135 degrees and (1, 1) too; (1, 0) by exactly 90 and stays.
  EXPECT_EQ(ContourPoints(*right, 0).size(), 2u + 1 + 2 + 1);
}

}  // namespace
