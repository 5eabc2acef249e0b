#include "slices/QGS_SingleSliceThinWalls.h"

#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace slicetest;

namespace {

Points Rect(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

std::unique_ptr<TQGS_Slice> ThinWalls(const std::vector<Points>& contours, float offset,
                                      float shortening) {
  auto target = std::make_unique<TQGS_Slice>();
  TQGS_SingleSliceThinWalls(MakeLayer(contours).release(), true, target.get(), false, offset,
                            shortening)
      .Execute(nullptr);
  return target;
}

struct Segment {
  float x1, y1, x2, y2;
};

std::vector<Segment> Hatches(const TQGS_Slice& slice) {
  std::vector<Segment> hatches;
  for (int32_t i = 0; i < slice.GetHatchCount(); ++i) {
    const TQGS_SliceHatch* h = slice.GetHatch(i);
    hatches.push_back({h->x1, h->y1, h->x2, h->y2});
  }
  return hatches;
}

// The smallest distance of any hatch end from the point.
double NearestEnd(const std::vector<Segment>& hatches, float x, float y) {
  double best = 1e9;
  for (const Segment& s : hatches)
    best = std::min({best, static_cast<double>(std::hypot(s.x1 - x, s.y1 - y)),
                     static_cast<double>(std::hypot(s.x2 - x, s.y2 - y))});
  return best;
}

TEST(TQGS_SingleSliceThinWalls, CentreLinesOfAThinWall) {
  // A wall 0.6 wide, thinner than 2.04 x 0.5: its centre line at y = 0.3, with branches into
  // the four corners, each written as hatches only.
  const auto whole = ThinWalls({Rect(0, 0, 10, 0.6f)}, 0.5f, 0);
  EXPECT_EQ(whole->GetContourCount(), 0);
  const std::vector<Segment> all = Hatches(*whole);
  ASSERT_FALSE(all.empty());
  const double pixel = 0.5 / 30;
  for (auto [x, y] : Points{{0, 0}, {10, 0}, {10, 0.6f}, {0, 0.6f}})
    EXPECT_LT(NearestEnd(all, x, y), 2 * pixel) << "shortening 0 keeps the path to the corner";
  double longest = 0;
  for (const Segment& s : all) {
    if (s.y1 == s.y2) {
      EXPECT_NEAR(s.y1, 0.3, pixel);
      longest = std::max(longest, std::fabs(static_cast<double>(s.x2) - s.x1));
    }
  }
  EXPECT_GT(longest, 9);

  // Cut back by 1 from each corner: the branches (about 0.42 long) go and the middle line
  // loses the rest of the length, about 0.58 at each end.
  const std::vector<Segment> cut = Hatches(*ThinWalls({Rect(0, 0, 10, 0.6f)}, 0.5f, 1));
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NEAR(std::min(cut[0].x1, cut[0].x2), 0.87, 0.05);
  EXPECT_NEAR(std::max(cut[0].x1, cut[0].x2), 9.13, 0.05);
  EXPECT_NEAR(cut[0].y1, 0.3, pixel);

  // A corner-to-corner path no longer than twice the shortening is not written at all.
  EXPECT_EQ(ThinWalls({Rect(0, 0, 10, 0.6f)}, 0.5f, 6)->GetHatchCount(), 0);
}

TEST(TQGS_SingleSliceThinWalls, WideMaterialAndTinyRegionsGiveNothing) {
  struct Case {
    const char* name;
    std::vector<Points> contours;
    float offset;
  } cases[] = {
      {"a solid square wider than 2 x offset", {Rect(0, 0, 10, 10)}, 0.5f},
      {"a region narrower than 0.01", {Rect(0, 0, 10, 0.009f)}, 0.5f},
  };
  for (const Case& c : cases) {
    const auto result = ThinWalls(c.contours, c.offset, 0);
    EXPECT_EQ(result->GetHatchCount(), 0) << c.name;
    EXPECT_EQ(result->GetContourCount(), 0) << c.name;
  }
}

TEST(TQGS_SingleSliceThinWalls, NarrowRegionsTakeTheirWidthAsWorkingSize) {
  // 0.2 is narrower than offset / 2 (but not than offset / 3): 30 pixels across the 0.2, so the
  // centre line lies within half of such a pixel of the middle. At 30 pixels per offset it
  // would lie half a pixel of 0.5 / 30 off. Both ways round: the box's width is tried first.
  struct Case {
    Points contour;
    bool vertical;
  } cases[] = {{Rect(0, 0, 10, 0.2f), false}, {Rect(0, 0, 0.2f, 10), true}};
  for (const Case& c : cases) {
    const std::vector<Segment> hatches = Hatches(*ThinWalls({c.contour}, 0.5f, 0));
    bool found = false;
    for (const Segment& s : hatches) {
      const float along = c.vertical ? s.y2 - s.y1 : s.x2 - s.x1;
      const float across1 = c.vertical ? s.x1 : s.y1, across2 = c.vertical ? s.x2 : s.y2;
      if (across1 != across2 || std::fabs(along) < 5) continue;
      found = true;
      EXPECT_NEAR(across1, 0.1, 0.2 / 60 + 1e-5) << c.vertical;
    }
    EXPECT_TRUE(found) << c.vertical;
  }
}

TEST(TQGS_SingleSliceThinWalls, SidesStartAtALeftTurningContact) {
  // A wall region whose bottom side has extra vertices before its corner (10, 0): a concave
  // one that matches a corner point, or a slight convex bend that matches none. Tracing starts
  // at the first vertex that turns left and matches, (10, 0), so the bottom runs through those
  // vertices as one side and no skeleton branch leaves them; starting at either would cut the
  // bottom in two there. (The first vertex itself never turns: the contour repeats it last.)
  struct Case {
    const char* name;
    Points region;
    std::vector<Points> cornerSource;
    std::pair<float, float> probe;  // where a branch would start
  } cases[] = {
      {"a concave contact",
       {{2, 0}, {5, 0.05f}, {10, 0}, {10, 0.6f}, {0, 0.6f}, {0, 0}, {2, 0}},
       {Rect(0, 0, 10, 0.6f), Rect(5, 0.05f, 6, 1.05f)},
       {5, 0.05f}},
      {"a convex bend without contact",
       {{2, 0}, {5, -0.05f}, {10, 0}, {10, 0.6f}, {0, 0.6f}, {0, 0}, {2, 0}},
       {Rect(0, 0, 10, 0.6f)},
       {5, -0.05f}},
  };
  for (const Case& c : cases) {
    TQGS_Slice target;
    TQGS_SingleSliceThinWalls walls(nullptr, false, &target, false, 0.5f, 0);
    walls.CollectCornerPoints(*MakeLayer(c.cornerSource));
    walls.ExtractRegions(*MakeLayer({c.region}));
    const std::vector<Segment> hatches = Hatches(target);
    ASSERT_FALSE(hatches.empty()) << c.name;
    EXPECT_GT(NearestEnd(hatches, c.probe.first, c.probe.second), 0.2) << c.name;
    for (auto [x, y] : Points{{0, 0}, {10, 0}, {10, 0.6f}, {0, 0.6f}})
      EXPECT_LT(NearestEnd(hatches, x, y), 2 * 0.5 / 30) << c.name << " " << x << " " << y;
  }
}

TEST(TQGS_SingleSliceThinWalls, CorePointsAreTheErodedCoreSortedByX) {
  // A 10 x 10 square is eroded by 1.02 x 1 to the square 1.02 .. 8.98: its four corners (not the
  // repeated closing point), sorted by x, so that lookups by binary search find each. The core
  // contour runs counter-clockwise, so its own order is not sorted. A wall 0.6 wide has no core.
  TQGS_SingleSliceThinWalls walls(MakeLayer({Rect(0, 0, 10, 10), Rect(20, 0, 30, 0.6f)}).release(),
                                  true, nullptr, false, 1, 0);
  TQGS_Slice regions;
  walls.Prepare(regions);
  const TTHWPointArray& core = walls.GetCorePoints();
  ASSERT_EQ(core.size(), 4u);
  for (size_t i = 1; i < core.size(); ++i) EXPECT_LE(core[i - 1].x, core[i].x) << i;
  for (const auto& [x, y] : Points{{1.02f, 1.02f}, {8.98f, 1.02f}, {8.98f, 8.98f}, {1.02f, 8.98f}}) {
    EXPECT_TRUE(TQGS_SingleSliceThinWalls::FindPoint(x, y, core)) << x << " " << y;
    EXPECT_EQ(std::count_if(core.begin(), core.end(),
                            [&](const TTHWPoint& p) {
                              return std::fabs(p.x - x) < 1e-4f && std::fabs(p.y - y) < 1e-4f;
                            }),
              1)
        << x << " " << y;
  }
}

TEST(TQGS_SingleSliceThinWalls, CornerPointsAndTheirLookUp) {
  TQGS_SingleSliceThinWalls walls(nullptr, false, nullptr, false, 0.5f, 0);
  // A triangle whose corners are cut by 0.1: each corner is two vertices turning by 60
  // degrees within far less than (pi / 2) x 0.5, one corner point each; a dent in its base
  // (concave, where the walk starts) turns by less than 90 degrees and gives none. An octagon
  // with cuts of 2 bends by 90 degrees only over more than that length: no corner. A square's
  // right angles are corners each.
  const auto slice = MakeLayer({{{5.1f, 0},
                                 {9.9f, 0},
                                 {9.95f, 0.0866025f},
                                 {5.05f, 8.5736f},
                                 {4.95f, 8.5736f},
                                 {0.05f, 0.0866025f},
                                 {0.1f, 0},
                                 {4.9f, 0},
                                 {5, 0.05f},
                                 {5.1f, 0}},
                                {{22, 0}, {28, 0}, {30, 2}, {30, 8}, {28, 10}, {22, 10}, {20, 8},
                                 {20, 2}, {22, 0}},
                                Rect(40, 0, 41, 1)});
  walls.CollectCornerPoints(*slice);
  const TTHWPointArray& corners = walls.GetCornerPoints();
  ASSERT_EQ(corners.size(), 3u + 0 + 4);
  EXPECT_NEAR(corners[0].x, 0.05f, 0.06f);
  EXPECT_NEAR(corners[1].x, 5, 0.06f);
  EXPECT_NEAR(corners[2].x, 9.95f, 0.06f);
  for (size_t i = 1; i < corners.size(); ++i) EXPECT_LE(corners[i - 1].x, corners[i].x);
  const TTHWPointArray points = {{1, 5}, {2, 1}, {2, 1.03f}};
  struct Case {
    float x, y;
    bool found;
  } cases[] = {{2.02f, 1.01f, true}, {2.021f, 1, false}, {1.98f, 1.05f, true},
               {2, 1.0f + 0.0505f, false}, {1, 5.019f, true}, {1, 5.021f, false}};
  for (const Case& c : cases)
    EXPECT_EQ(TQGS_SingleSliceThinWalls::FindPoint(c.x, c.y, points), c.found) << c.x << " " << c.y;
}

}  // namespace
