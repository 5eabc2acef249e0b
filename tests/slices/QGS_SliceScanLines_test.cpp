#include "slices/QGS_SliceScanLines.h"

#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace {

using slicetest::MakeLayer;
using slicetest::Points;

using Span = std::tuple<float, float, float>;  // left, right, y

std::vector<Span> Spans(const TQGS_Slice& slice, float angle, float minX, float maxX, float minY,
                        float maxY) {
  const TQGS_SliceScanLines filler(slice, 1, 0, angle, 0.0025f, 100, minX, maxX, minY, maxY);
  std::vector<Span> spans;
  filler.EnumerateSpans([&](float l, float r, float y) { spans.emplace_back(l, r, y); });
  return spans;
}

void ExpectSpans(const std::vector<Span>& actual, const std::vector<Span>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(std::get<0>(actual[i]), std::get<0>(expected[i]), 1e-4) << i;
    EXPECT_NEAR(std::get<1>(actual[i]), std::get<1>(expected[i]), 1e-4) << i;
    EXPECT_NEAR(std::get<2>(actual[i]), std::get<2>(expected[i]), 1e-4) << i;
  }
}

const Points CCWSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
const Points CWSquare = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};

TEST(QGS_SliceScanLines, CounterClockwiseSquareFillsTheThreeUpperLines) {
  const auto slice = MakeLayer({CCWSquare});
  const TQGS_SliceScanLines filler(*slice, 1, 0, 0, 0.0025f, 100, 0, 1, 0, 1);
  // Lines every 100 grid steps of 0.0025 mm from y 0: 0, 0.25, 0.5 and 0.75.
  EXPECT_EQ(filler.GetLineCount(), 4);
  EXPECT_EQ(filler.GetStep(), 100);
  EXPECT_FLOAT_EQ(filler.GetFirstLineY(), 0);
  EXPECT_FLOAT_EQ(filler.GetLastLineY(), 1);
  // The line at y 0 meets no edge: an edge meets the lines above its lower end.
  ExpectSpans(Spans(*slice, 0, 0, 1, 0, 1), {{0, 1, 0.25f}, {0, 1, 0.5f}, {0, 1, 0.75f}});
}

TEST(QGS_SliceScanLines, QuarterTurnGivesTheVerticalLines) {
  const auto slice = MakeLayer({CCWSquare});
  const TQGS_SliceScanLines filler(*slice, 1, 0, static_cast<float>(M_PI / 2), 0.0025f, 100, 0,
                                   1, 0, 1);
  std::vector<TVector2f> ends;
  filler.EnumerateSpans([&](float l, float r, float y) {
    ends.push_back(TransformPoint2D(filler.GetBackTransform(), {l, y}));
    ends.push_back(TransformPoint2D(filler.GetBackTransform(), {r, y}));
  });
  ASSERT_EQ(ends.size(), 6u);
  const float xs[3] = {0.25f, 0.5f, 0.75f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(ends[2 * i].x, xs[i], 1e-4);
    EXPECT_NEAR(ends[2 * i + 1].x, xs[i], 1e-4);
    EXPECT_NEAR(std::fabs(ends[2 * i].y - ends[2 * i + 1].y), 1, 1e-4);
  }
}

TEST(QGS_SliceScanLines, WindingDecidesWhatIsFilled) {
  // A lone clockwise contour is a hole in nothing.
  EXPECT_TRUE(Spans(*MakeLayer({CWSquare}), 0, 0, 1, 0, 1).empty());
  // A clockwise square inside a counter-clockwise one cuts the spans that cross it.
  const Points outer = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  const Points inner = {{1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}};
  const auto spans = Spans(*MakeLayer({outer, inner}), 0, 0, 4, 0, 4);
  int cut = 0, whole = 0;
  for (const auto& [l, r, y] : spans) {
    if (y > 1.01f && y < 3.01f) {
      ++cut;
      EXPECT_TRUE((std::fabs(l) < 1e-4 && std::fabs(r - 1) < 1e-4) ||
                  (std::fabs(l - 3) < 1e-4 && std::fabs(r - 4) < 1e-4))
          << l << " " << r << " at " << y;
    } else {
      ++whole;
      EXPECT_NEAR(l, 0, 1e-4);
      EXPECT_NEAR(r, 4, 1e-4);
    }
  }
  // Lines at 1.25 .. 3 (8 lines, the inner square's top counts) are cut in two; 0.25 .. 1 and
  // 3.25 .. 3.75 (7 lines) are whole.
  EXPECT_EQ(cut, 16);
  EXPECT_EQ(whole, 7);
  // Two overlapping counter-clockwise squares fill their union once: no doubled spans.
  const Points second = {{2, 0}, {6, 0}, {6, 4}, {2, 4}, {2, 0}};
  for (const auto& [l, r, y] : Spans(*MakeLayer({outer, second}), 0, 0, 6, 0, 4)) {
    EXPECT_NEAR(l, 0, 1e-4);
    EXPECT_NEAR(r, 6, 1e-4);
  }
}

TEST(QGS_SliceScanLines, OpenAndTinyContoursAreNotFilled) {
  const Points open = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const Points two = {{0, 0}, {0, 0}};
  EXPECT_TRUE(Spans(*MakeLayer({open, two}), 0, 0, 1, 0, 1).empty());
}

TEST(QGS_SliceScanLines, EdgeCrossingsFollowTheLineStep) {
  TQGS_Slice empty;
  // Step 100 / (2^2 - 1) = 33 grid units; lines 0 .. 3 over 0 .. 1 mm at resolution 0.01.
  TQGS_SliceScanLines filler(empty, 2, 0, 0, 0.01f, 100, 0, 1, 0, 1);
  EXPECT_EQ(filler.GetStep(), 33);
  EXPECT_EQ(filler.GetLineCount(), 4);
  // Upwards from grid y 10 to 80: lines 1 and 2 (heights 33, 66), x starting at
  // 0 + k × (33 − 10) with k = 70 / 70 and then one step further.
  filler.AddEdge(0, 10, 70, 80);
  // Downwards from 66 to 0 on x = 100: lines 1 and 2 (66 is on line 2, 0 is not above 0).
  filler.AddEdge(100, 66, 100, 0);
  std::vector<Span> spans;
  filler.EnumerateSpans([&](float l, float r, float y) { spans.emplace_back(l, r, y); });
  ASSERT_EQ(spans.size(), 0u);  // up on the left, down on the right: winding never positive
  TQGS_SliceScanLines mirrored(empty, 2, 0, 0, 0.01f, 100, 0, 1, 0, 1);
  mirrored.AddEdge(70, 80, 0, 10);
  mirrored.AddEdge(100, 0, 100, 66);
  mirrored.EnumerateSpans([&](float l, float r, float y) { spans.emplace_back(l, r, y); });
  ExpectSpans(spans, {{0.23f, 1, 0.33f}, {0.56f, 1, 0.66f}});
}

TEST(QGS_SliceScanLines, AnUnpairedCrossingGivesNoSpan) {
  TQGS_Slice empty;
  // Lines at grid heights 0, 100, 200, 300. A pair of edges fills line 1; a lone downward edge
  // meets lines 2 and 3, where its crossing has no partner.
  TQGS_SliceScanLines filler(empty, 1, 0, 0, 0.01f, 100, 0, 3, 0, 3);
  filler.AddEdge(0, 150, 0, 50);
  filler.AddEdge(100, 50, 100, 150);
  filler.AddEdge(200, 299, 200, 150);
  std::vector<Span> spans;
  filler.EnumerateSpans([&](float l, float r, float y) { spans.emplace_back(l, r, y); });
  ExpectSpans(spans, {{0, 1, 1}});
}

TEST(QGS_SliceScanLines, CrossingsCompareByX) {
  TScanLineCrossing a{1.5f, 0, -1, nullptr}, b{2.5f, 0, 1, nullptr}, c{1.5f, 3, 1, nullptr};
  EXPECT_EQ(CompareScanLineCrossings(&a, &b), -1);
  EXPECT_EQ(CompareScanLineCrossings(&b, &a), 1);
  EXPECT_EQ(CompareScanLineCrossings(&a, &c), 0);
}

}  // namespace
