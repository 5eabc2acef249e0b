#include "slices/QGS_SingleSlicePointReduction.h"

#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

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

TEST(QGS_SingleSlicePointReduction, ManyContoursComeOutInOrderAsEachAlone) {
  // A layer of contours of every kind (none, one or two points, open, closed, long wavy ones
  // beside short ones), reduced at once, gives each contour's own reduction in contour order.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> wobble(-0.2f, 0.2f);
  std::vector<Points> contours;
  std::vector<Points> expected;
  for (int32_t k = 0; k < 60; ++k) {
    const int32_t n = k % 7 == 0 ? k % 3 : 3 + (k * 37) % 900;
    Points points;
    for (int32_t i = 0; i < n; ++i) {
      const double a = 6.283185307179586 * i / n;
      points.push_back({static_cast<float>(k + 5 * std::cos(a)) + wobble(random),
                        static_cast<float>(2 * std::sin(3 * a)) + wobble(random)});
    }
    if (n > 2 && k % 4 != 1) points.push_back(points.front());  // closed
    contours.push_back(points);
    for (const Points& alone : Reduced({points}, 0.1f)) expected.push_back(alone);
  }
  EXPECT_EQ(Reduced(contours, 0.1f), expected);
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
      // Higher than wide, the lowest at the first point and again later, the highest twice:
      // first occurrences.
      {{{1, 0}, {2, 3}, {3, 5}, {0, 5}, {2, 0}, {1, 0}}, 0, 2, false},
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

TEST(QGS_RDPAlgorithm, KeepsWhatTheRecursionOverPointLineDistancesKeeps) {
  // Random wavy contours, closed (arcs wrapping past the end) and open, with repeated points:
  // the kept indices are those of the plain recursion, each point measured by PointLineDistance
  // from its piece's chord, the first farthest point splitting.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> wobble(-0.3f, 0.3f);
  for (int32_t round = 0; round < 40; ++round) {
    const int32_t n = 5 + round * 7 % 60;
    Points points;
    for (int32_t i = 0; i < n; ++i) {
      const double a = 6.283185307179586 * i / n;
      points.push_back({static_cast<float>(4 * std::cos(a)) + wobble(random),
                        static_cast<float>(3 * std::sin(a)) + wobble(random)});
      if (i % 9 == 4) points.push_back(points.back());
    }
    if (round % 3 != 0) points.push_back(points.front());  // closed
    TQGS_Slice slice;
    const TQGS_SliceContour* contour = AddContour(slice, points);
    const float tolerance = 0.05f * static_cast<float>(round % 5);
    TQGS_RDPAlgorithm rdp(slice, tolerance, contour);
    rdp.Execute();

    const auto count = static_cast<int32_t>(points.size());
    std::vector<int32_t> expected{rdp.GetFirstAnchor() % count, rdp.GetSecondAnchor() % count};
    std::function<void(int32_t, int32_t)> reduce = [&](int32_t from, int32_t to) {
      float farthest = -1;
      int32_t index = -1;
      for (int32_t i = from + 1; i < to; ++i) {
        auto at = [&](int32_t k) {
          const auto& p = points[size_t(k % count)];
          return TQGS_SlicePoint{p.first, p.second};
        };
        const float d = TQGS_RDPAlgorithm::PointLineDistance(at(i), at(from), at(to));
        if (d > farthest) farthest = d, index = i;
      }
      if (index < 0 || tolerance > farthest) return;
      expected.push_back(index % count);
      reduce(from, index);
      reduce(index, to);
    };
    const int32_t first = rdp.GetFirstAnchor(), second = rdp.GetSecondAnchor();
    reduce(first, second < first ? second + count : second);
    if (!rdp.IsOpen()) reduce(second, first < second ? first + count : first);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rdp.GetKept(), expected) << "round " << round;
  }
}

TEST(QGS_SingleSlicePointCalculation, FreesOnlyTheSlicesItOwns) {
  auto* owned = new TQGS_Slice;
  TQGS_Slice kept;
  { TQGS_SingleSlicePointReduction(owned, 1, true, &kept, false); }
  AddContour(kept, {{1, 1}});
  EXPECT_EQ(kept.GetContourCount(), 1);
}

}  // namespace
