/*
 * Checks the view state: its change flags, its matrices, and the zooming, panning and dragging
 * built on them. Most tests fill a state through SetUpOrtho and compare results with values worked
 * out by hand from those bounds. A state starts without a usable viewport or projection, so the
 * error tests call the computations before these are set and compare the message. Zoom multiplies
 * the visible extent, so a larger value shows more of the scene.
 */
#include "render/OGLstate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

// Turns the outcome into a string so that failure and success can both be compared. Only EOGLstate
// is caught; another exception type escapes and fails the test.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const EOGLstate& e) {
    return e.what();
  }
  return "no exception";
}

// A state looking down -z at the origin with bounds ±1.
void SetUpOrtho(TOGLstate& s, uint32_t width, uint32_t height) {
  s.SetViewport(0, 0, width, height);
  s.SetLookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
  s.SetOrthoLeft(-1);
  s.SetOrthoRight(1);
  s.SetOrthoBottom(-1);
  s.SetOrthoTop(1);
  // With the eye at z = 5, depths 0 to 10 cover z from 5 down to -5, which puts the origin in the
  // middle.
  s.SetOrthoNear(0);
  s.SetOrthoFar(10);
}

}  // namespace

TEST(OGLstate, NewStatesCompareEqualAndAViewportChangeFlagsViewportAndProjection) {
  TOGLstate a, b;
  EXPECT_EQ(a.CompareTo(b), 0u);
  // The projection is flagged as well because its bounds are widened to the viewport's aspect
  // ratio.
  b.SetViewport(0, 0, 10, 10);
  EXPECT_EQ(a.CompareTo(b), OGLStateViewport | OGLStateProjection);
  EXPECT_EQ(b.ChangeFlags, OGLStateViewport | OGLStateProjection);
}

TEST(OGLstate, AssignCopiesOnlyDifferingGroupsAndAlwaysTheDragFields) {
  TOGLstate source;
  SetUpOrtho(source, 200, 100);
  source.DragMode = 3;
  source.LastMouseX = 7;
  TOGLstate copy;
  copy.Assign(source);
  // Three groups differ: viewport, look-at and projection. The drag fields are copied as well but
  // raise no bit of their own.
  EXPECT_EQ(copy.ChangeFlags, 1u | 2u | 4u);
  EXPECT_EQ(copy.Viewport.Width, 200u);
  EXPECT_EQ(copy.OrthoRight, 1);
  EXPECT_EQ(copy.DragMode, 3);
  EXPECT_EQ(copy.LastMouseX, 7);
  copy.ClearChangeFlags();
  // Now that both states agree, a repeated Assign must leave the flags at 0, so nothing is
  // reported as changed.
  copy.Assign(source);
  EXPECT_EQ(copy.ChangeFlags, 0u);
  source.SetLightCount(2);
  copy.Assign(source);
  EXPECT_EQ(copy.ChangeFlags, 8u);
  EXPECT_EQ(copy.GetLightCount(), 2);
}

TEST(OGLstate, SetLookAtResetsTheTransformsEvenWithTheSameVectors) {
  TOGLstate s;
  SetUpOrtho(s, 100, 100);
  s.ApplyEyeTransform(OGLTranslationMatrix({1, 2, 3}));
  s.ClearChangeFlags();
  // Passing the present vectors back is not a no-op: it discards the translation applied above and
  // raises the flag again.
  s.SetLookAt(s.Eye, s.Center, s.Up);
  EXPECT_EQ(s.EyeTransform, OGLIdentityMatrix());
  EXPECT_EQ(s.ChangeFlags, 2u);
}

TEST(OGLstate, ZoomAndRadiusIgnoreInvalidValuesAndScaleZoomIsClamped) {
  TOGLstate s;
  s.SetZoom(0);
  s.SetSceneRadius(-1);
  EXPECT_EQ(s.Zoom, 1.0);
  EXPECT_EQ(s.SceneRadius, 0.0);
  // The product 1e20 is cut to 1e11. The next call starts from there, and 1e11 * 1e-30 = 1e-19 is
  // raised to 1e-9.
  s.ScaleZoom(1e20);
  EXPECT_EQ(s.Zoom, 1e11);
  s.ScaleZoom(1e-30);
  EXPECT_EQ(s.Zoom, 1e-9);
}

TEST(OGLstate, OrthoProjectionWidensToTheViewportAspect) {
  TOGLstate s;
  SetUpOrtho(s, 200, 100);
  // The viewport is twice as wide as high, so the half-width grows from 1 to 2 while the height
  // stays. The scale is 2 / (right - left).
  TOGLmatrix m = s.ComputeOrthoProjection();
  EXPECT_DOUBLE_EQ(m[0], 2.0 / 4.0);  // left and right at ±2
  EXPECT_DOUBLE_EQ(m[5], 1.0);
  s.SetViewport(0, 0, 100, 200);
  m = s.ComputeOrthoProjection();
  EXPECT_DOUBLE_EQ(m[0], 1.0);
  EXPECT_DOUBLE_EQ(m[5], 0.5);  // bottom and top at ±2
  // Doubling the zoom doubles the width from 2 to 4, which halves the scale from 1 to 0.5.
  s.SetZoom(2);
  EXPECT_DOUBLE_EQ(s.ComputeZoomedOrthoProjection()[0], 0.5);
}

TEST(OGLstate, ProjectionErrors) {
  TOGLstate s;
  EXPECT_EQ(MessageOf([&] { s.ComputeOrthoProjection(); }),
            "Erroneous viewport for orthogonal projection.");
  EXPECT_EQ(MessageOf([&] { s.ComputePerspectiveProjection(); }),
            "Erroneous viewport for perspective projection.");
  EXPECT_EQ(MessageOf([&] { TOGLstate::MakeOrthoMatrix(1, 1, 0, 1, 0, 1); }),
            "Erroneous arguments for orthogonal projection.");
  EXPECT_EQ(MessageOf([&] { TOGLstate::MakePerspectiveMatrix(std::numbers::pi, 1, 1, 10); }),
            "Erroneous arguments for perspective projection.");
  // The limit at pi is exclusive: pi itself is refused, yet the largest double below it is
  // accepted.
  EXPECT_EQ(MessageOf([&] {
              TOGLstate::MakePerspectiveMatrix(std::nextafter(std::numbers::pi, 0.0), 1, 1, 10);
            }),
            "no exception");
}

TEST(OGLstate, PerspectiveMatrixIsTheUtilityLibrarys) {
  // The cotangent of half the angle is 1, and divided by the aspect 2 it gives 0.5. The depth
  // terms are (3 + 1) / (1 - 3) = -2 and 2 * 3 * 1 / (1 - 3) = -3.
  TOGLmatrix m = TOGLstate::MakePerspectiveMatrix(std::numbers::pi / 2, 2, 1, 3);
  EXPECT_DOUBLE_EQ(m[0], 0.5);
  EXPECT_DOUBLE_EQ(m[5], 1);
  EXPECT_DOUBLE_EQ(m[10], -2);
  EXPECT_DOUBLE_EQ(m[11], -1);
  EXPECT_DOUBLE_EQ(m[14], -3);
  EXPECT_DOUBLE_EQ(m[15], 0);
}

TEST(OGLstate, LookAtMatrixCarriesTheCenterOntoTheNegativeZAxis) {
  TOGLmatrix m = TOGLstate::MakeLookAtMatrix({3, 0, 0}, {0, 0, 0}, {0, 0, 1});
  // The eye is 3 units from the center and looks along -z in its own space, so the center lands at
  // z = -3.
  TVector3d c = OGLTransformPoint(m, {0, 0, 0});
  EXPECT_NEAR(c.x, 0, 1e-12);
  EXPECT_NEAR(c.y, 0, 1e-12);
  EXPECT_NEAR(c.z, -3, 1e-12);
  TVector3d up = OGLTransformPoint(m, {0, 0, 1});
  EXPECT_NEAR(up.y, 1, 1e-12);
}

TEST(OGLstate, InverseByCofactorsUndoesRandomMatrices) {
  // The fixed seed gives the same hundred matrices on each run with a given library, so a failure
  // can be repeated.
  std::mt19937 random(17);
  std::uniform_real_distribution<double> value(-3, 3);
  for (int n = 0; n < 100; ++n) {
    TOGLmatrix m;
    for (double& v : m) v = value(random);
    TOGLmatrix inverse;
    ASSERT_TRUE(OGLInvertMatrix(m, inverse));
    TOGLmatrix product = OGLMultiplyMatrix(m, inverse);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], OGLIdentityMatrix()[i], 1e-8);
  }
  TOGLmatrix singular = OGLIdentityMatrix();
  // A zero on the diagonal makes the determinant 0. The inversion must then return false and leave
  // the output as it was.
  singular[5] = 0;
  TOGLmatrix untouched = OGLIdentityMatrix();
  EXPECT_FALSE(OGLInvertMatrix(singular, untouched));
  EXPECT_EQ(untouched, OGLIdentityMatrix());
}

TEST(OGLstate, AxisRotationTurnsAboutTheGivenPoint) {
  TOGLmatrix m = TOGLstate::MakeAxisRotationMatrix({1, 0, 0}, {0, 0, 1}, std::numbers::pi / 2);
  // The point lies one unit from the axis through (1, 0, 0), so a quarter turn takes it to (1, 1,
  // 0). Turning about the origin would give (0, 2, 0).
  TVector3d p = OGLTransformPoint(m, {2, 0, 0});
  EXPECT_NEAR(p.x, 1, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  // An axis of zero length has no direction, so the result is the identity instead of a division
  // by zero.
  EXPECT_EQ(TOGLstate::MakeAxisRotationMatrix({1, 0, 0}, {0, 0, 0}, 1), OGLIdentityMatrix());
}

TEST(OGLstate, PanMovesAlongTheScreenAxesByPixelFractions) {
  TOGLstate s;
  SetUpOrtho(s, 200, 100);
  TOGLmatrix m = s.ComputePanMatrix(50, 0);
  // The bounds are widened to 4 x 2 units: 50 of 200 pixels are one unit along x.
  EXPECT_NEAR(m[12], 1, 1e-6);
  EXPECT_NEAR(m[13], 0, 1e-6);
  // Along y, 25 of 100 pixels span a quarter of the 2 units, which is 0.5.
  m = s.ComputePanMatrix(0, 25);
  EXPECT_NEAR(m[13], 0.5, 1e-6);
  EXPECT_EQ(s.ComputePanMatrix(0, 0), OGLIdentityMatrix());
  TOGLstate empty;
  EXPECT_EQ(MessageOf([&] { empty.ComputePanMatrix(1, 0); }), "Illegal viewport.");
  // The viewport is tested first, so the complaint about the projection appears only once a
  // viewport is set.
  empty.SetViewport(0, 0, 10, 10);
  EXPECT_EQ(MessageOf([&] { empty.ComputePanMatrix(1, 0); }), "Illegal projection parameters.");
}

TEST(OGLstate, ZoomToScreenRectIgnoresRectanglesBelowSixPixels) {
  TOGLstate s;
  SetUpOrtho(s, 200, 100);
  // The rectangle is 70 pixels high but only 5 wide: one short side is enough for it to be
  // ignored.
  s.ZoomToScreenRect(10, 10, 15, 80);
  EXPECT_EQ(s.Zoom, 1.0);
  EXPECT_EQ(s.EyeTransform, OGLIdentityMatrix());
  // This one covers half of the viewport in each direction, and so halves the zoom.
  s.ZoomToScreenRect(50, 25, 150, 75);
  EXPECT_DOUBLE_EQ(s.Zoom, 0.5);
}

TEST(OGLstate, MouseDragReportsAChangeOncePerPosition) {
  TOGLstate s;
  SetUpOrtho(s, 200, 100);
  s.DragMode = 3;
  EXPECT_TRUE(s.MouseDrag(10, 0));
  // The first call remembered the position, so the same position again means no movement and no
  // redraw.
  EXPECT_FALSE(s.MouseDrag(10, 0));
}

TEST(OGLstate, CtrlRightDragZoomsByTwoAndAHalfPercentAndNeverRotates) {
  TOGLstate s;
  SetUpOrtho(s, 200, 100);
  s.DragMode = 3;
  s.DragShiftState = OGLShiftCtrl;
  EXPECT_TRUE(s.MouseDrag(30, 10));
  EXPECT_DOUBLE_EQ(s.Zoom, 1.025);
  // The direction of the vertical movement picks the factor and its length does not matter: 10
  // pixels gave 1.025, and 5 pixels back give 0.975. The two do not cancel, since their product is
  // 0.999375.
  EXPECT_TRUE(s.MouseDrag(60, 5));
  EXPECT_DOUBLE_EQ(s.Zoom, 1.025 * 0.975);
  EXPECT_EQ(s.EyeTransform, OGLIdentityMatrix());
}

TEST(OGLstate, TrackballQuarterWidthDragTurnsAHalfTurnAboutTheCenter) {
  TOGLstate s;
  SetUpOrtho(s, 200, 100);
  // 100 of 200 pixels: -pi about the up axis; the eye goes to the other side.
  TOGLmatrix r = s.ComputeRotationMatrix(100, 0, 1.0);
  TVector3d eye = OGLTransformPoint(r, s.Eye);
  // A half turn ends at the same place in either direction, so this does not test the sign of the
  // angle.
  EXPECT_NEAR(eye.z, -5, 1e-9);
}

TEST(OGLstate, FitOutboxCentresTheBoxAndSizesTheBounds) {
  TOGLstate s;
  SetUpOrtho(s, 100, 100);
  // The box runs from 0 to 2 along x, so its center is at 1 and its radius is 1.
  TOutboxRecord box{{0, 0, 0, 0}, {2, 0, 0, 0}};
  s.ZoomToOutbox(box, 0);
  EXPECT_DOUBLE_EQ(s.SceneRadius, 1);
  EXPECT_DOUBLE_EQ(s.OrthoRight, 1);
  TVector3d eye, center, up;
  s.GetLookAt(eye, center, up);
  EXPECT_DOUBLE_EQ(center.x, 1);
  // The depth range puts the eye at the radius from the center.
  EXPECT_NEAR(std::hypot(eye.x - center.x, eye.y - center.y, eye.z - center.z), 1, 1e-12);
  // The eye sits one radius in front of the center, so a depth of two radii reaches the far side
  // of the sphere around the box.
  EXPECT_DOUBLE_EQ(s.OrthoFar, 2);
}

TEST(OGLstate, PerspectiveViewToOutboxNeedsAValidFovy) {
  TOGLstate s;
  s.SetProjectionMode(1);
  TOutboxRecord box{{0, 0, 0, 0}, {2, 0, 0, 0}};
  EXPECT_EQ(MessageOf([&] { s.SetViewToOutbox({0, 0, 1}, {0, 1, 0}, 0, box); }),
            "Erroneous fovy for perspective projection.");
  // Only the angle matters here. The near and far values given are replaced by the fit, with the
  // distance 1 / sin(30°) = 2 less and plus the radius.
  s.SetPerspective(std::numbers::pi / 3, 1, 10);
  s.SetViewToOutbox({0, 0, 1}, {0, 1, 0}, 0, box);
  EXPECT_NEAR(s.PerspectiveNear, 1, 1e-12);  // distance 2, radius 1
  EXPECT_NEAR(s.PerspectiveFar, 3, 1e-12);
  EXPECT_EQ(MessageOf([&] { s.UpdateDepthRange(); }), "Not implemented.");
}

TEST(OGLstate, PixelSizeFollowsTheWidenedBoundsAndZoom) {
  TOGLstate s;
  SetUpOrtho(s, 200, 100);
  // The widened bounds are 4 units over 200 pixels, or 0.02 each; a zoom of 5 then makes that 0.1.
  EXPECT_DOUBLE_EQ(s.GetPixelSize(), 0.02);
  s.SetZoom(5);
  EXPECT_DOUBLE_EQ(s.GetPixelSize(), 0.1);
  s.SetProjectionMode(1);
  // In perspective the size of a pixel depends on depth, so there is no single answer and the call
  // throws.
  EXPECT_EQ(MessageOf([&] { s.GetPixelSize(); }), "Illegal projection mode.");
}
