#include "view/ViewPort.h"

#include "view/ViewState.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TOutboxRecord Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  return {{x0, y0, z0, 0}, {x1, y1, z1, 0}};
}

TVector3f EyePoint(const TViewPort& port, TVector3f p) {
  const auto& m = port.GetModelView();
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

}  // namespace

TEST(ViewPort, ZoomStaysWithinLimitsAndANotchChangesItByTwelvePercent) {
  TViewPort port(0, 0, 400, 300);
  port.MouseWheel(120);
  EXPECT_FLOAT_EQ(port.GetZoom(), 200.0f * 0.88f);
  port.MouseWheel(-120);
  EXPECT_FLOAT_EQ(port.GetZoom(), 200.0f * 0.88f * 1.12f);
  for (int i = 0; i < 200; ++i) port.MouseWheel(900);
  EXPECT_FLOAT_EQ(port.GetZoom(), TViewPort::MinZoom);
  for (int i = 0; i < 200; ++i) port.ScaleZoom(10.0f);
  EXPECT_FLOAT_EQ(port.GetZoom(), TViewPort::MaxZoom);
  // Control and a vertical drag: one world unit per pixel, whatever the zoom, still clamped.
  port.MouseDown(200, 150, TViewPort::ButtonLeft);
  port.MouseMove(200, 50, false, false, true);
  EXPECT_FLOAT_EQ(port.GetZoom(), TViewPort::MaxZoom - 100.0f);
}

TEST(ViewPort, ZoomRectanglesOfTenPixelsOrLessAreIgnored) {
  struct Case {
    int32_t x0, y0, x1, y1;
    bool zooms;
  };
  for (const Case c : {Case{0, 0, 10, 200, false}, Case{0, 0, 200, 10, false},
                       Case{5, 5, 16, 16, true}, Case{0, 0, 11, 200, true}}) {
    TViewPort port(0, 0, 400, 300);
    port.ZoomToScreenRect(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(port.GetZoom() != 200.0f, c.zooms) << c.x0 << "," << c.y0 << "-" << c.x1;
  }
  // The rectangle's centre comes to the viewport's centre.
  TViewPort port(0, 0, 400, 300);
  const TVector3f under = port.ScreenToViewPlane(320, 220);
  port.ZoomToScreenRect(300, 200, 340, 240);
  int32_t x = 0, y = 0;
  port.WorldToScreen(under, x, y);
  EXPECT_NEAR(x, 200, 1);
  EXPECT_NEAR(y, 150, 1);
  EXPECT_FLOAT_EQ(port.GetZoom(), 200.0f * 40.0f / 300.0f);
}

TEST(ViewPort, CenterOnPointBringsThePointToTheViewportCentre) {
  TViewPort port(10, 20, 400, 300);
  port.SetOrientation(7);
  port.Pan(37, -12);
  const TVector3f point{12.5f, -40.0f, 7.0f};
  port.CenterOnPoint(point);
  int32_t x = 0, y = 0;
  port.WorldToScreen(point, x, y);
  EXPECT_NEAR(x, 200, 1);
  EXPECT_NEAR(y, 150, 1);
}

TEST(ViewPort, WorldToScreenTruncatesAndCountsYDownwards) {
  TViewPort port(0, 0, 200, 100);  // visible 200 x 100 world units
  int32_t x = 0, y = 0;
  port.WorldToScreen({-0.7f, 10.4f, 0}, x, y);
  EXPECT_EQ(x, 99);  // 99.3
  EXPECT_EQ(y, 39);  // 39.6
  port.WorldToScreen({-100.6f, 0, 0}, x, y);
  EXPECT_EQ(x, 0);  // -0.6 goes towards zero
  port.WorldToScreen({0.7f, -10.6f, 0}, x, y);
  EXPECT_EQ(x, 100);  // 100.7 truncated
  EXPECT_EQ(y, 60);   // 60.6 truncated
}

TEST(ViewPort, PresetOrientationsLookWhereTheirNamesSay) {
  // Code, world direction that must point up on screen, world direction into the screen.
  struct Case {
    uint8_t code;
    TVector3f up;
    TVector3f into;
  };
  for (const Case c : {Case{1, {0, 1, 0}, {0, 0, -1}}, Case{2, {0, -1, 0}, {0, 0, 1}},
                       Case{3, {0, 0, 1}, {1, 0, 0}}, Case{4, {0, 0, 1}, {-1, 0, 0}},
                       Case{5, {0, 0, 1}, {0, 1, 0}}, Case{6, {0, 0, 1}, {0, -1, 0}}}) {
    TViewPort port(0, 0, 400, 300);
    port.SetOrientation(c.code);
    EXPECT_EQ(port.GetOrientationCode(), c.code);
    const TVector3f up = EyePoint(port, c.up);
    const TVector3f into = EyePoint(port, c.into);
    EXPECT_NEAR(up.y, 1.0f, 1e-5) << int(c.code);
    EXPECT_NEAR(into.z, -1.0f, 1e-5) << int(c.code);  // eye space looks along -z
  }
}

TEST(ViewPort, PresetOrientationKeepsCentreAndZoomWhileZoomToBoxDoesNot) {
  TViewPort port(0, 0, 400, 300);
  port.ZoomToOutbox(Box(10, 20, 0, 30, 40, 20));
  const float zoom = port.GetZoom();
  EXPECT_NE(zoom, 200.0f);
  port.SetOrientation(5);
  EXPECT_EQ(port.GetZoom(), zoom);
  int32_t x = 0, y = 0;
  port.WorldToScreen({20, 30, 10}, x, y);
  EXPECT_NEAR(x, 200, 1);
  EXPECT_NEAR(y, 150, 1);
  // The box fills the viewport less 50 pixels on its tighter axis.
  port.SetOrientation(1);
  port.ZoomToOutbox(Box(0, 0, 0, 100, 50, 0));
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  port.WorldToScreen({0, 50, 0}, x0, y0);
  port.WorldToScreen({100, 0, 0}, x1, y1);
  EXPECT_NEAR(x1 - x0, 350, 2);
  EXPECT_LE(y1 - y0, 250);
}

TEST(ViewPort, RightDragRollsFromTheMarginAndRotatesFromTheMiddle) {
  // From 10 % in from the left edge: a roll about the eye z axis leaves z untouched.
  TViewPort roll(0, 0, 400, 300);
  roll.SetOrientation(1);
  roll.MouseDown(40, 150, TViewPort::ButtonRight);
  EXPECT_TRUE(roll.IsRolling());
  roll.MouseMove(40, 100, false, false, false);
  const TVector3f rolledX = EyePoint(roll, {1, 0, 0});
  EXPECT_NEAR(rolledX.z, 0.0f, 1e-5);
  EXPECT_GT(std::fabs(rolledX.y), 0.1f);
  EXPECT_EQ(roll.GetOrientationCode(), 0);
  // From the middle: 30 pixels to the right turn 30 degrees about the screen's y axis.
  TViewPort turn(0, 0, 400, 300);
  turn.SetOrientation(1);
  turn.MouseDown(200, 150, TViewPort::ButtonRight);
  EXPECT_FALSE(turn.IsRolling());
  turn.MouseMove(230, 150, false, false, false);
  const TVector3f turnedX = EyePoint(turn, {1, 0, 0});
  EXPECT_NEAR(turnedX.x, std::cos(30.0 * M_PI / 180.0), 1e-5);
  EXPECT_NEAR(turnedX.z, -std::sin(30.0 * M_PI / 180.0), 1e-5);
}

TEST(ViewPort, PanMovesBySceneUnitsPerPixelAndSkipsLeftPanOnRequest) {
  TViewPort port(0, 0, 400, 200);  // 200 units over 400 pixels: half a unit per pixel
  port.SetOrientation(1);
  port.MouseDown(200, 100, TViewPort::ButtonLeft);
  port.MouseMove(220, 110, true, true, false);
  EXPECT_FLOAT_EQ(port.GetModelView()[12], 0.0f);
  port.MouseMove(240, 120, false, true, false);
  EXPECT_FLOAT_EQ(port.GetModelView()[12], 10.0f);
  EXPECT_FLOAT_EQ(port.GetModelView()[13], -5.0f);
  // Positions outside the viewport are ignored entirely.
  port.MouseMove(500, 120, false, true, false);
  EXPECT_FLOAT_EQ(port.GetModelView()[12], 10.0f);
}

TEST(ViewPort, PickRayRunsThroughThePixelAlongTheViewDirection) {
  TViewPort port(0, 0, 400, 200);
  port.SetOrientation(1);
  const TMRay ray = port.GetPickRay(300, 50);
  EXPECT_NEAR(ray.Origin.GetX(), 50.0f, 1e-4);
  EXPECT_NEAR(ray.Origin.GetY(), 25.0f, 1e-4);
  EXPECT_NEAR(ray.Direction.GetZ(), -1.0f, 1e-5);
  const TVector3f offset = port.ScreenOffsetToWorld(10, 10);
  EXPECT_FLOAT_EQ(offset.x, 5.0f);
  EXPECT_FLOAT_EQ(offset.y, -5.0f);
  TViewPort empty(0, 0, 0, 0);
  EXPECT_FLOAT_EQ(empty.ScreenOffsetToWorld(10, 10).x, 0.0f);
}

TEST(ViewPort, ViewStateKeepsTheSimpleCamera) {
  TViewPort port(0, 0, 400, 300);
  port.SetOrientation(7);
  port.ScaleZoom(0.25f);
  TViewState state;
  port.SaveViewState(state);
  EXPECT_FALSE(state.NeverStored);
  TViewPort other(0, 0, 400, 300);
  other.LoadViewState(state);
  EXPECT_EQ(other.GetModelView(), port.GetModelView());
  EXPECT_EQ(other.GetZoom(), 50.0f);
  state.SimpleZoom = 1e9f;
  other.LoadViewState(state);
  EXPECT_EQ(other.GetZoom(), TViewPort::MaxZoom);
}

TEST(ViewPort, TheRollMarginEndsExactlyAtFifteenPercent) {
  // 400 x 300: the central box is [60, 340] x [45, 255], bounds included.
  struct Case {
    int32_t x, y;
    bool rolls;
  };
  for (const Case c : {Case{60, 150, false}, Case{59, 150, true}, Case{340, 150, false},
                       Case{341, 150, true}, Case{200, 45, false}, Case{200, 44, true},
                       Case{200, 255, false}, Case{200, 256, true}}) {
    TViewPort port(0, 0, 400, 300);
    port.MouseDown(c.x, c.y, TViewPort::ButtonRight);
    EXPECT_EQ(port.IsRolling(), c.rolls) << c.x << "," << c.y;
  }
  // Straight above or below the centre the roll angle is 0, not a half turn.
  TViewPort port(0, 0, 400, 300);
  EXPECT_FLOAT_EQ(port.AngleAroundCenter(200, 50), 0.0f);
  EXPECT_FLOAT_EQ(port.AngleAroundCenter(200, 250), 0.0f);
}

TEST(ViewPort, RightDragsZoomWithControlAndPanWithShift) {
  TViewPort zoom(0, 0, 400, 200);
  zoom.MouseDown(200, 100, TViewPort::ButtonRight);
  zoom.MouseMove(200, 130, false, false, true);
  EXPECT_FLOAT_EQ(zoom.GetZoom(), 230.0f);
  TViewPort pan(0, 0, 400, 200);
  pan.MouseDown(200, 100, TViewPort::ButtonRight);
  pan.MouseMove(220, 100, false, true, false);
  EXPECT_FLOAT_EQ(pan.GetModelView()[12], 10.0f);
  EXPECT_EQ(pan.GetOrientationCode(), 7);  // no rotation with shift held
  // A middle drag pans without shift; a left drag does not.
  TViewPort middle(0, 0, 400, 200);
  middle.MouseDown(200, 100, TViewPort::ButtonMiddle);
  middle.MouseMove(220, 100, false, false, false);
  EXPECT_FLOAT_EQ(middle.GetModelView()[12], 10.0f);
  TViewPort left(0, 0, 400, 200);
  left.MouseDown(200, 100, TViewPort::ButtonLeft);
  left.MouseMove(220, 100, false, false, false);
  EXPECT_FLOAT_EQ(left.GetModelView()[12], 0.0f);
}

TEST(ViewPort, BoxesAreCentredAndFittedOnTheirTighterAxis) {
  TViewPort port(0, 0, 400, 300);  // top view
  port.ZoomToOutbox(Box(0, 0, 0, 10, 100, 4));
  int32_t x = 0, y = 0;
  port.WorldToScreen({5, 50, 2}, x, y);
  EXPECT_NEAR(x, 200, 1);
  EXPECT_NEAR(y, 150, 1);
  EXPECT_FLOAT_EQ(port.Center.y, 50.0f);
  int32_t top = 0, bottom = 0;
  port.WorldToScreen({0, 100, 0}, x, top);
  port.WorldToScreen({0, 0, 0}, x, bottom);
  EXPECT_NEAR(bottom - top, 250, 2);  // the height decides: 300 less the margin of 50
  // A preset keeps the centre, also off the x axis.
  port.CenterOnPoint({0, 30, 0});
  port.SetOrientation(5);
  port.WorldToScreen({0, 30, 0}, x, y);
  EXPECT_NEAR(x, 200, 1);
  EXPECT_NEAR(y, 150, 1);
  // A viewport with no width gives no drag offset.
  TViewPort narrow(0, 0, 0, 100);
  EXPECT_FLOAT_EQ(narrow.ScreenOffsetToWorld(10, 10).y, 0.0f);
}
