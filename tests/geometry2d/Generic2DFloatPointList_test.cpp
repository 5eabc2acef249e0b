#include "geometry2d/Generic2DFloatPointList.h"

#include "foundation/KorvaneException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(TGF2DPointList, GrowsInBlocksThatNeverMove) {
  TGF2DPointList list(32);
  std::vector<TGF2DPoint*> points;
  for (int32_t i = 0; i < 32; ++i) points.push_back(list.AddPoint(static_cast<float>(i), -1.5f));
  EXPECT_EQ(list.BlockCount(), 1);
  EXPECT_EQ(points[31], points[0] + 31);
  TGF2DPoint* p32 = list.AddPoint(32, 7);
  EXPECT_EQ(list.BlockCount(), 2);
  EXPECT_EQ(list.Count(), 33);
  for (int32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(list.GetPoint(i), points[i]);
    EXPECT_EQ(list.GetPoint(i)->X, static_cast<float>(i));
  }
  EXPECT_EQ(list.GetPoint(32), p32);
  EXPECT_EQ(p32->Y, 7.0f);
  for (const int32_t bad : {-1, 33})
    EXPECT_THAT([&] { list.GetPoint(bad); }, ThrowsMessage<EKorvane>(StrEq("invalid array index")));

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.BlockCount(), 0);
  const TGF2DPoint* fresh = list.NewPoint();
  EXPECT_EQ(list.BlockCount(), 1);
  EXPECT_EQ(fresh->X, 0.0f);
  EXPECT_EQ(fresh->Y, 0.0f);
}

TEST(TGF2DPointList, OrientationAtTheExtremeCorner) {
  using TPoints = std::vector<std::pair<float, float>>;
  struct Case {
    const char* name;
    TPoints points;
    bool closed;
    uint8_t expected;
  };
  const std::vector<Case> cases = {
      {"closed counter-clockwise square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, true, 2},
      {"closed clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, true, 1},
      {"open counter-clockwise square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false, 2},
      // Closed, the last point is left out and three remain.
      {"closed triangle", {{0, 0}, {2, 0}, {0, 2}, {0, 0}}, true, 2},
      {"three collinear points", {{0, 0}, {1, 1}, {2, 2}}, false, 0},
      {"two points", {{0, 0}, {1, 0}, {0, 0}}, true, 0},
      // Of the corners with the smallest x the one with the largest y decides; at (0,0) the
      // neighbours lie on one line with it.
      {"tie on x", {{0, 0}, {2, 2}, {0, 2}, {1, 1}}, false, 2},
      // Point 1 is the extreme one; without it, (1,10) would be, between collinear neighbours.
      {"extreme corner second", {{1, 0}, {0, 5}, {1, 10}, {2, 15}}, false, 1},
      // Of two equal extreme corners the first decides.
      {"repeated extreme corner", {{0, 0}, {2, 1}, {0, 0}, {2, -1}}, false, 1},
      {"away from the origin", {{10, 0}, {12, 1}, {10, 2}}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGF2DPointList list(32);
    for (const auto& [x, y] : c.points) list.AddPoint(x, y);
    EXPECT_EQ(list.GetOrientation(c.closed), c.expected);
  }
}

}  // namespace
