/*
 * Exercises the container for one layer's contours, points and hatches: signed areas, block
 * storage, closedness, copying and transformation. A contour refers to its points by First and
 * Count into a store shared by the whole slice, so the tests finish one contour's points before
 * starting on the next. Records are handed out as pointers that stay valid while the stores grow,
 * which lets a test hold one across later additions.
 */
#include "slices/QGS_Slice.h"

#include "slices/QGS_Position.h"
#include "tests/RaisedMessage.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace slicetest;

TEST(QGS_Slice, AreaIsTheShoelaceSumWithoutAClosingTerm) {
  // The iterator pairs come from separate calls, so UnitSquare has to return a reference to one
  // object. Leaving out the closing point drops the last edge; the expected 0 shows that this edge
  // carries the square's whole area.
  const Points reversed(UnitSquare().rbegin(), UnitSquare().rend());
  const Points open(UnitSquare().begin(), UnitSquare().end() - 1);
  struct Case {
    Points points;
    float area;
  } cases[] = {{UnitSquare(), 1}, {reversed, -1}, {open, 0}, {{{3, 4}}, 0}, {{}, 0}};
  for (const Case& c : cases) {
    TQGS_Slice slice;
    EXPECT_EQ(slice.GetContourArea(AddContour(slice, c.points)), c.area) << c.points.size();
  }
  TQGS_Slice two;
  AddContour(two, UnitSquare());
  AddContour(two, reversed);
  AddContour(two, UnitSquare());
  EXPECT_EQ(two.GetTotalArea(), 1);
}

TEST(QGS_Slice, AreaTermsAreRoundedToSingleAfterEveryAddition) {
  // A large square far from the origin: the terms are exact in long double, but the running
  // sum is a float, so the area carries the float rounding of every step.
  const float big = 16777216;  // 2^24
  TQGS_Slice slice;
  const TQGS_SliceContour* contour =
      AddContour(slice, {{0, 1}, {big, 1}, {big, 0}, {0, 0}, {0, 1}});
  float expected = 0;
  const Points p = {{0, 1}, {big, 1}, {big, 0}, {0, 0}, {0, 1}};
  // Narrowing on each pass mirrors the float running sum; narrowing once at the end could differ,
  // and the comparison below is exact.
  for (size_t i = 1; i < p.size(); ++i)
    expected = static_cast<float>(
        expected + (static_cast<long double>(p[i - 1].first) - p[i].first) *
                       (static_cast<long double>(p[i - 1].second) + p[i].second) / 2);
  EXPECT_EQ(slice.GetContourArea(contour), expected);
}

TEST(QGS_Slice, StoresGrowByBlocksAndRecordsNeverMove) {
  TQGS_Slice slice;
  EXPECT_EQ(RaisedMessage([&] { slice.GetContour(0); }), "invalid contour count!");
  EXPECT_EQ(slice.GetContourBlockCount(), 0);
  TQGS_SliceContour* first = slice.AddContour();
  TQGS_SlicePoint* firstPoint = slice.AddPoint(first, nullptr, 7, 8);
  // With the first contour these 255 fill a block of 256, so the next one opens block two. Points
  // use blocks of 1024: one so far plus 1023 in the loop below.
  for (int i = 1; i < 256; ++i) slice.AddContour();
  EXPECT_EQ(slice.GetContourBlockCount(), 1);
  TQGS_SliceContour* c257 = slice.AddContour();
  EXPECT_EQ(slice.GetContourBlockCount(), 2);
  EXPECT_EQ(slice.GetContour(256), c257);
  EXPECT_EQ(slice.GetContour(0), first);
  for (int i = 1; i < 1024; ++i) slice.AddPoint(c257, nullptr, i, 0);
  EXPECT_EQ(slice.GetPointBlockCount(), 1);
  slice.AddPoint(c257, nullptr, 1024, 0);
  EXPECT_EQ(slice.GetPointBlockCount(), 2);
  EXPECT_EQ(slice.GetPoint(first, 0), firstPoint);
  EXPECT_EQ(firstPoint->x, 7);
  EXPECT_EQ(c257->First, 1);
  EXPECT_EQ(c257->Count, 1024);
  EXPECT_EQ(slice.GetPoint(c257, 1023)->x, 1024);
  for (int i = 0; i < 257; ++i) slice.AddHatch(nullptr, i, 0, 0, 0);
  EXPECT_EQ(slice.GetHatchBlockCount(), 2);
  EXPECT_EQ(slice.GetHatch(256)->x1, 256);

  EXPECT_EQ(RaisedMessage([&] { slice.GetContour(257); }), "invalid contour count!");
  EXPECT_EQ(RaisedMessage([&] { slice.GetContour(-1); }), "invalid contour count!");
  // Point 1 exists in the shared store but belongs to c257. The limit is the contour's own Count
  // of 1, not the store's size.
  EXPECT_EQ(RaisedMessage([&] { slice.GetPoint(first, 1); }), "invalid point index");
  EXPECT_EQ(RaisedMessage([&] { slice.GetPoint(first, -1); }), "invalid point index");
  EXPECT_EQ(RaisedMessage([&] { slice.GetHatch(257); }), "invalid hatch index");

  slice.Clear();
  EXPECT_EQ(slice.GetContourCount() + slice.GetPointCount() + slice.GetHatchCount(), 0);
  TQGS_SliceContour* again = slice.AddContour();
  slice.AddPoint(again, nullptr, 1, 2);
  EXPECT_EQ(again->First, 0);
  EXPECT_EQ(slice.GetPointBlockCount(), 1);
}

TEST(QGS_Slice, ClosednessAndOpenContourCopies) {
  TQGS_Slice slice;
  AddContour(slice, UnitSquare());                                   // closed, skipped
  AddContour(slice, {{2, 2}, {2, 2}});                               // two points: copied
  AddContour(slice, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.02f}});   // 0.02 apart: open
  AddContour(slice, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.009f}});  // within 0.01: closed
  slice.AddContour();                                                // empty: copied
  EXPECT_FALSE(slice.IsContourClosed(slice.GetContour(4), 0.01f));
  // A lone point is its own first and last, so it counts as closed, yet it is copied below. This
  // line also adds the contour that ends the expected list.
  EXPECT_TRUE(slice.IsContourClosed(AddContour(slice, {{5, 5}}), 0.01f));
  // The distance must be below the tolerance, not equal to it: with 0 even coinciding ends count
  // as open.
  EXPECT_FALSE(slice.IsContourClosed(slice.GetContour(0), 0));

  TQGS_Slice target;
  slice.CopyOpenContours(&target, 0.01f);
  slice.CopyOpenContours(nullptr, 0.01f);
  const std::vector<Points> expected = {
      {{2, 2}, {2, 2}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.02f}}, {}, {{5, 5}}};
  EXPECT_EQ(AllContours(target), expected);
}

TEST(QGS_Slice, CopiesReverseContoursButNotHatches) {
  TQGS_Slice slice;
  AddContour(slice, {{0, 0}, {1, 0}, {1, 1}});
  AddContour(slice, {{5, 5}, {6, 6}});
  slice.AddHatch(nullptr, 1, 2, 3, 4);
  for (bool reversed : {false, true}) {
    TQGS_Slice target;
    AddContour(target, {{9, 9}});
    slice.CopyTo(target, reversed);
    std::vector<Points> expected = {{{9, 9}}, {{0, 0}, {1, 0}, {1, 1}}, {{5, 5}, {6, 6}}};
    // Reversal turns the points within a contour around; the contours keep their order, and the
    // copy goes after what the target held.
    if (reversed) expected = {{{9, 9}}, {{1, 1}, {1, 0}, {0, 0}}, {{6, 6}, {5, 5}}};
    EXPECT_EQ(AllContours(target), expected);
    ASSERT_EQ(target.GetHatchCount(), 1);
    EXPECT_EQ(target.GetHatch(0)->x1, 1);
    EXPECT_EQ(target.GetHatch(0)->y2, 4);
  }

  TQGS_Slice segments;
  segments.AddContourSegmentsAsHatches(slice);
  // Three points give two segments and two points give one. The hatch already in slice is left
  // out, or the count would be 4.
  ASSERT_EQ(segments.GetHatchCount(), 3);
  const TQGS_SliceHatch* last = segments.GetHatch(2);
  EXPECT_EQ((std::vector<float>{last->x1, last->y1, last->x2, last->y2}),
            (std::vector<float>{5, 5, 6, 6}));
  segments.AddHatchesFrom(slice);
  EXPECT_EQ(segments.GetHatchCount(), 4);
}

TEST(QGS_Slice, PointsAndHatchesGoThroughThePosition) {
  TQGS_Position position;
  position.Rotation = std::numbers::pi_v<float> / 2;
  position.TranslationX = 10;
  TQGS_Slice slice;
  TQGS_SliceContour* contour = slice.AddContour();
  const TQGS_SlicePoint* moved = slice.AddPoint(contour, &position, 1, 0);
  const TQGS_SlicePoint* plain = slice.AddPoint(contour, nullptr, 1, 0);
  // The turn comes before the shift: (1, 0) becomes (0, 1) and then (10, 1). Shifting first would
  // give (0, 11). The tolerance absorbs the rounding of pi to a float.
  EXPECT_NEAR(moved->x, 10, 1e-6);
  EXPECT_NEAR(moved->y, 1, 1e-6);
  EXPECT_EQ(plain->x, 1);
  const TQGS_SliceHatch* hatch = slice.AddHatch(&position, 0, 1, 1, 0);
  EXPECT_NEAR(hatch->x1, 9, 1e-6);
  EXPECT_NEAR(hatch->y2, 1, 1e-6);
}
