/*
 * Tests the axis cross that is drawn into a corner of an orthographic view. Each view test sets up
 * a camera with Ortho, passes it to UpdateForView and then reads the lengths and positions back
 * from the matrices of the model and its drawables. The matrices hold column vectors one after the
 * other, so a column's length is the scale along that local axis. The GL fixture has to exist
 * before a model is made, which the test class ensures.
 */
#include "render/OGLviewModels.h"

#include "ModelTestGL.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Looking from eye towards the origin, an orthographic box of width x height units.
void Ortho(TOGLstate& state, const TVector3d& eye, const TVector3d& up, double width,
           double height, uint32_t pixelsWide, uint32_t pixelsHigh) {
  state.SetLookAt(eye, {0, 0, 0}, up);
  // Mode 0 is the orthographic projection that the box below belongs to; the last test switches to
  // 1 for perspective.
  state.SetProjectionMode(0);
  state.SetOrthoLeft(-width / 2);
  state.SetOrthoRight(width / 2);
  state.SetOrthoBottom(-height / 2);
  state.SetOrthoTop(height / 2);
  state.SetViewport(0, 0, pixelsWide, pixelsHigh);
}

double ColumnLength(const TOGLmatrix& m, int column) {
  return std::hypot(m[4 * column], m[4 * column + 1], m[4 * column + 2]);
}

class OGLcoordsystemModel : public ::testing::Test {
protected:
  TModelTestGL GL;
};

}  // namespace

TEST_F(OGLcoordsystemModel, AxesAreTheSizeFractionOfHalfTheVisibleExtent) {
  TOGLcoordsystemModel gizmo(OGLRenderSchemeFixedFunction, 25);
  // Three groups of six, each with its axis line last (5, 11 and 17), and three more drawables
  // after them.
  ASSERT_EQ(gizmo.GetDrawableCount(), 21);
  TOGLstate state;
  Ortho(state, {0, 0, 10}, {0, 1, 0}, 200, 200, 400, 400);
  // Half of the visible 200 units is 100, and a size of 0.2 makes the axes 20 long.
  gizmo.UpdateForView(state);
  // The size is a single: 0.2 is 0.2000000030 as a double.
  EXPECT_NEAR(gizmo.GetAxisLength(), 20.0, 1e-5);
  // Each line carries local x onto its axis, scaled to the axis length.
  EXPECT_NEAR(gizmo.GetDrawable(5)->LocalMatrix[0], 20.0, 1e-5);
  EXPECT_NEAR(gizmo.GetDrawable(11)->LocalMatrix[1], 20.0, 1e-5);
  EXPECT_NEAR(gizmo.GetDrawable(17)->LocalMatrix[2], 20.0, 1e-5);
  // A wide viewport: the smaller extent decides.
  Ortho(state, {0, 0, 10}, {0, 1, 0}, 200, 200, 800, 400);
  // The view now shows 400 x 200 units, and half the smaller extent is still 100.
  gizmo.UpdateForView(state);
  EXPECT_NEAR(gizmo.GetAxisLength(), 20.0, 1e-5);
  // The origin of the cross sits the label margin plus the axis length in from the lower left.
  const double upp = 400.0 / 800.0;
  // The label margin is in pixels and has to be converted to units, here 0.5 per pixel, before the
  // axis length is added.
  const double inset = gizmo.GetLabelMargin() * upp + gizmo.GetAxisLength();
  EXPECT_GT(gizmo.GetLabelMargin(), 0);
  EXPECT_NEAR(gizmo.ModelMatrix[12], -200 + inset, 1e-9);
  EXPECT_NEAR(gizmo.ModelMatrix[13], -100 + inset, 1e-9);
}

TEST_F(OGLcoordsystemModel, SlabsGrowAsTheViewerFacesTheirPlane) {
  TOGLcoordsystemModel gizmo(OGLRenderSchemeFixedFunction, 4);
  TOGLstate state;
  struct Case {
    TVector3d eye;
    double factor;  // of the x slab's in-plane radius
  };
  // Seen from the front the slab reaches 0.8 of the axis length, from behind 0.2, and edge-on the
  // middle of the two, 0.5.
  for (const Case c : {Case{{10, 0, 0}, 0.8}, Case{{-10, 0, 0}, 0.2}, Case{{0, 0, 10}, 0.5}}) {
    Ortho(state, c.eye, {0, 0, 1}, 200, 200, 400, 400);
    // From a point on the z axis an up vector of z would be parallel to the line of sight, so y
    // replaces it.
    if (c.eye.z != 0) Ortho(state, c.eye, {0, 1, 0}, 200, 200, 400, 400);
    gizmo.UpdateForView(state);
    const TOGLmatrix& slab = gizmo.GetDrawable(0)->LocalMatrix;
    EXPECT_NEAR(ColumnLength(slab, 1), c.factor * gizmo.GetAxisLength(), 1e-5) << c.eye.x;
    EXPECT_NEAR(ColumnLength(slab, 0), 0.1 * gizmo.GetAxisLength(), 1e-5);  // thickness along x
  }
}

TEST_F(OGLcoordsystemModel, SettersClampAndPlanesHideOnlyTheSlabs) {
  TOGLcoordsystemModel gizmo(OGLRenderSchemeFixedFunction, 4);
  struct Case {
    float value;
    float size, thickness, minimum;
  };
  // Size and thickness stay within 0.01 to 1, the plane sizes within 0 to 1, and for the plane
  // sizes NaN counts as the lower limit.
  for (const Case c : {Case{0, 0.01f, 0.01f, 0}, Case{2, 1, 1, 1}, Case{-1, 0.01f, 0.01f, 0},
                       Case{std::numeric_limits<float>::quiet_NaN(), 0.01f, 0.01f, 0},
                       Case{0.5f, 0.5f, 0.5f, 0.5f}}) {
    gizmo.SetSize(c.value);
    gizmo.SetPlaneThickness(c.value);
    gizmo.SetMinPlaneSize(c.value);
    gizmo.SetMaxPlaneSize(c.value);
    if (!std::isnan(c.value)) {
      EXPECT_EQ(gizmo.GetSize(), c.size) << c.value;
      EXPECT_EQ(gizmo.GetPlaneThickness(), c.thickness) << c.value;
    }
    EXPECT_EQ(gizmo.GetMinPlaneSize(), c.minimum) << c.value;
    EXPECT_EQ(gizmo.GetMaxPlaneSize(), c.minimum) << c.value;
  }
  gizmo.SetPlanesVisible(false);
  for (int32_t i = 0; i < 21; ++i) {
    // The axis lines and the last three drawables must stay visible.
    const bool slab = i < 18 && i % 6 != 5;
    EXPECT_EQ(gizmo.GetDrawable(i)->Visible, !slab) << i;
  }
}

TEST_F(OGLcoordsystemModel, PerspectiveViewsAreNotHandled) {
  TOGLcoordsystemModel gizmo(OGLRenderSchemeFixedFunction, 4);
  TOGLstate state;
  Ortho(state, {0, 0, 10}, {0, 1, 0}, 200, 200, 400, 400);
  // Has to follow Ortho, which sets the mode back to 0.
  state.SetProjectionMode(1);
  EXPECT_EQ(RaisedMessage([&] { gizmo.UpdateForView(state); }), "Not implemented.");
}
