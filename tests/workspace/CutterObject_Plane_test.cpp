#include "tests/workspace/PlaneCutFixture.h"

#include "render/OGLstate.h"
#include "tests/RaisedMessage.h"

#include <cmath>
#include <numbers>

namespace {

void ExpectNear(TVector3f actual, TVector3f expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TVector3f Column(const TMMatrix& m, int c) {
  return {m.GetField(0, c), m.GetField(1, c), m.GetField(2, c)};
}

TEST(CutterObjectPlane, AnAxisPlaneIsLeftHandedAndSizedByTheBox) {
  TCutterObject_Plane plane(nullptr, nullptr);
  EXPECT_FALSE(plane.IsValid());
  EXPECT_EQ(plane.GetMode(), 1);
  const TOutboxRecord box{{0, 10, 20, 0}, {4, 30, 60, 0}};
  struct Case {
    int32_t Axis;
    TVector3f Origin, X, Y, N;
    float HalfWidth, HalfHeight;
  };
  const Case cases[] = {
      // Half extents 0.55 × the box's extent + 1 in the two in-plane coordinates.
      {0, {7, 20, 40}, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}, 12.0f, 23.0f},
      {1, {2, 7, 40}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, 3.2f, 23.0f},
      {2, {2, 20, 7}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 3.2f, 12.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Axis);
    plane.SetAxisPlane(c.Axis, box, 7, false);
    EXPECT_TRUE(plane.IsValid());
    const TMMatrix& frame = plane.GetFrame();
    ExpectNear(Column(frame, 3), c.Origin);
    ExpectNear(Column(frame, 0), c.X);
    ExpectNear(Column(frame, 1), c.Y);
    ExpectNear(Column(frame, 2), c.N);
    EXPECT_FLOAT_EQ(plane.GetHalfWidth(), c.HalfWidth);
    EXPECT_FLOAT_EQ(plane.GetHalfHeight(), c.HalfHeight);
  }
  // Another axis leaves the plane alone.
  plane.SetAxisPlane(3, TOutboxRecord{}, 0, false);
  ExpectNear(Column(plane.GetFrame(), 3), {2, 20, 7});
}

TEST(CutterObjectPlane, PointsOnOneLineMakeTheFrameUnusableAndKeepTheOldOne) {
  TCutterObject_Plane plane(nullptr, nullptr);
  plane.SetPlaneFromPoints({1, 2, 3}, {2, 2, 3}, {1, 3, 3});
  ASSERT_TRUE(plane.IsValid());
  plane.SetHalfWidth(5);
  plane.SetPlaneFromPoints({9, 9, 9}, {10, 9, 9}, {11, 9, 9});
  EXPECT_FALSE(plane.IsValid());
  ExpectNear(Column(plane.GetFrame(), 3), {1, 2, 3});
  // The half extents go back to 50 before the frame is tried.
  EXPECT_EQ(plane.GetHalfWidth(), 50.0f);
}

TEST(CutterObjectPlane, MovingAlongTheNormalShiftsTheOrigin) {
  TCutterObject_Plane plane(nullptr, nullptr);
  plane.SetPlaneFromPoints({0, 0, 5}, {0, 0, 6}, {0, 1, 5});
  // a = +z, b = +y: n = z × y = -x.
  ExpectNear(Column(plane.GetFrame(), 2), {-1, 0, 0});
  plane.MoveAlongNormal(2.5f);
  ExpectNear(plane.GetBasePoint(), {-2.5f, 0, 5});
  plane.MoveAlongNormal(-1);
  ExpectNear(plane.GetBasePoint(), {-1.5f, 0, 5});
}

TEST(CutterObjectPlane, AnglesOfTheFrame) {
  TCutterObject_Plane plane(nullptr, nullptr);
  float first = 1, second = 1, third = 1;
  plane.GetAngles(first, second, third);
  EXPECT_EQ(first, 0.0f);
  EXPECT_EQ(second, 0.0f);
  EXPECT_EQ(third, 0.0f);
  // x along +y, y along -x: a quarter turn about z.
  plane.SetPlaneFromPoints({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
  plane.GetAngles(first, second, third);
  EXPECT_NEAR(third, std::numbers::pi_v<float> / 2, 1e-6f);
  EXPECT_NEAR(second, 0.0f, 1e-6f);
  // The normal (0, 1, 0) × (1, 0, 0) = -z turns the frame half about x.
  EXPECT_NEAR(std::fabs(first), std::numbers::pi_v<float>, 1e-6f);
  // x tilted out of the xy plane: a turn about y only.
  plane.SetPlaneFromPoints({0, 0, 0}, {0.6f, 0, 0.8f}, {0, 1, 0});
  plane.GetAngles(first, second, third);
  EXPECT_NEAR(second, std::atan2(-0.8f, 0.6f), 1e-6f);
  EXPECT_NEAR(first, 0.0f, 1e-6f);
  EXPECT_NEAR(third, 0.0f, 1e-6f);
}

TEST(CutterObjectPlane, ThePickRayStartsUnderThePixelForWideAndTallViews) {
  struct Case {
    uint32_t Width, Height;
    double Zoom;
    int32_t X, Y;
    TVector3f Start;
  };
  // Frustum -1 .. 1 both ways: a wide view widens x by c = 2 (first branch), a tall view
  // heightens y by 1 / c = 2 (second branch); the zoom scales both.
  const Case cases[] = {
      {200, 100, 1.0, 150, 25, {1.0f, 0.5f, 10}},
      {200, 100, 2.0, 150, 25, {2.0f, 1.0f, 10}},
      {100, 200, 1.0, 75, 50, {0.5f, 1.0f, 10}},
      {100, 200, 0.5, 75, 50, {0.25f, 0.5f, 10}},
      {100, 100, 1.0, 0, 100, {-1.0f, -1.0f, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " zoom " << c.Zoom);
    TOGLstate state;
    state.SetViewport(0, 0, c.Width, c.Height);
    state.OrthoLeft = -1;
    state.OrthoRight = 1;
    state.OrthoBottom = -1;
    state.OrthoTop = 1;
    state.Zoom = c.Zoom;
    state.SetLookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    const TMRay ray = TCutterObject_Plane::PickRay(state, c.X, c.Y);
    ExpectNear(ray.Origin.GetRecord(), c.Start);
    ExpectNear(ray.Direction.GetRecord(), {0, 0, -1});
  }
}

TEST(CutterObjectPlane, ADragInAPerspectiveViewRaises) {
  TOGLstate state;
  state.SetViewport(0, 0, 100, 100);
  state.OrthoLeft = state.OrthoBottom = -1;
  state.OrthoRight = state.OrthoTop = 1;
  state.SetLookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
  state.ProjectionMode = 1;
  TCutterObject_Plane plane(nullptr, nullptr);
  plane.SetPlaneFromPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // Outside the drag the mouse is not the plane's.
  EXPECT_FALSE(plane.MouseMove(state, 10, 10, 0));
  plane.SetMode(TCutterObject_Plane::ModeMoving);
  EXPECT_EQ(RaisedMessage([&] { plane.MouseMove(state, 10, 10, 0); }), "Illegal projection mode");
  // An orthographic drag puts the origin where the ray meets the plane across it.
  state.ProjectionMode = 0;
  EXPECT_TRUE(plane.MouseMove(state, 75, 25, 0));
  ExpectNear(plane.GetBasePoint(), {0.5f, 0.5f, 0});
}

}  // namespace
