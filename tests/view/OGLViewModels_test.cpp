#include "view/OGLMarkerModel.h"
#include "view/OGLPlatformModels.h"

#include "render/OGLdrawable.h"
#include "render/OGLstate.h"
#include "tests/render/ModelTestGL.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class OGLViewModels : public ::testing::Test {
protected:
  TModelTestGL GL;
};

double ColumnLength(const TOGLmatrix& m, int column) {
  return std::hypot(m[4 * column], m[4 * column + 1], m[4 * column + 2]);
}

// The x coordinates of the grid lines across x (segments from y 0 to the far side).
std::vector<float> GridLinesAlongX(TModelTestGL& gl, const TOGLdrawable& grid) {
  const auto v = gl.Values<float>(grid, TOGLdrawable::BufferPositions);
  std::vector<float> xs;
  for (size_t i = 12 * 6; i + 5 < v.size(); i += 6)
    if (v[i] == v[i + 3] && v[i + 1] == 0) xs.push_back(v[i]);
  return xs;
}

}  // namespace

TEST_F(OGLViewModels, MarkerFillKeepsItsAlphaAndItsPixelSize) {
  TOGLMarkerModel marker(OGLRenderSchemeFixedFunction);
  marker.SetColor({0, 1, 0, 1});
  EXPECT_EQ(marker.GetDrawable(0)->GetColor()[3], 0.7f);
  EXPECT_EQ(marker.GetDrawable(0)->GetColor()[1], 1.0f);
  TOGLMarkerModel copy(marker);
  EXPECT_EQ(copy.Size, 14);

  TOGLstate state;
  state.SetLookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
  state.SetOrthoLeft(-100);
  state.SetOrthoRight(100);
  state.SetOrthoBottom(-50);
  state.SetOrthoTop(50);
  state.SetViewport(0, 0, 400, 200);
  state.SetZoom(1);
  marker.Position = {5, 6, 7};
  marker.UpdateForView(state);
  // 14 pixels of 0.5 units each.
  EXPECT_DOUBLE_EQ(ColumnLength(marker.ModelMatrix, 0), 7.0);
  EXPECT_DOUBLE_EQ(ColumnLength(marker.ModelMatrix, 1), 7.0);
  EXPECT_EQ(marker.ModelMatrix[12], 5.0);
  state.SetZoom(2);  // zoomed out by two: twice the scene size, the same pixels
  marker.UpdateForView(state);
  EXPECT_DOUBLE_EQ(ColumnLength(marker.ModelMatrix, 0), 14.0);
  state.SetProjectionMode(1);
  marker.UpdateForView(state);
  EXPECT_DOUBLE_EQ(ColumnLength(marker.ModelMatrix, 0), 1.0);
}

TEST_F(OGLViewModels, BoxGridSpacingIsAdjustedOnTheFirstRebuild) {
  TOGLCubePlatformModel box(OGLRenderSchemeFixedFunction, {100, 100, 100}, 10, 10, 0xFF000000u);
  ASSERT_EQ(box.GetDrawableCount(), 3);
  EXPECT_EQ(GridLinesAlongX(GL, *box.GetDrawable(1)),
            (std::vector<float>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
  // The same size changes nothing; a colour change rebuilds with the adjusted spacing.
  box.SetSize({100, 100, 100.0005});
  EXPECT_EQ(box.GetGridX(), 10.0f);
  box.SetPlatformColor(0xFF84C1FFu);
  EXPECT_EQ(box.GetGridX(), static_cast<float>(100.0 / 9.0));
  EXPECT_EQ(box.GetGridLinesX(), 9);
  const auto lines = GridLinesAlongX(GL, *box.GetDrawable(1));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_NEAR(lines.back(), 100.0f, 1e-4);
  // A side shorter than its spacing has no interior line, before and after a rebuild.
  TOGLCubePlatformModel narrow(OGLRenderSchemeFixedFunction, {5, 100, 10}, 10, 10, 0);
  EXPECT_EQ(narrow.GetGridLinesX(), 0);
  narrow.SetSize({6, 100, 10});
  EXPECT_EQ(narrow.GetGridX(), 6.0f);
  EXPECT_EQ(narrow.GetGridLinesX(), 0);
  // The plate colour is RGBA with alpha on top: bytes red, green, blue, alpha.
  const auto colors = GL.Values<uint32_t>(*box.GetDrawable(0), TOGLdrawable::BufferColors);
  EXPECT_EQ(colors, (std::vector<uint32_t>(4, 0xFF84C1FFu)));
  EXPECT_FLOAT_EQ(box.GetDrawable(2)->GetColor()[0], 1.0f);
  EXPECT_FLOAT_EQ(box.GetDrawable(2)->GetColor()[2], 0x84 / 255.0f);
  box.SetShowCenterLines(false);
  EXPECT_FALSE(box.GetDrawable(2)->Visible);
}

TEST_F(OGLViewModels, FlatCylinderHidesWallAndTopRim) {
  TOGLCylinderPlatformModel cylinder(OGLRenderSchemeFixedFunction, {100, 100, 100}, 0);
  ASSERT_EQ(cylinder.GetDrawableCount(), 9);
  cylinder.SetFromOutbox({{10, 20, 0, 0}, {110, 220, 0, 0}});
  EXPECT_EQ(cylinder.ModelMatrix[0], 100.0);
  EXPECT_EQ(cylinder.ModelMatrix[5], 200.0);
  EXPECT_EQ(cylinder.ModelMatrix[10], 1.0);
  EXPECT_EQ(cylinder.ModelMatrix[12], 10.0);
  EXPECT_FALSE(cylinder.GetDrawable(1)->Visible);
  EXPECT_FALSE(cylinder.GetDrawable(8)->Visible);
  cylinder.SetSize({100, 100, 50});
  EXPECT_TRUE(cylinder.GetDrawable(8)->Visible);
  EXPECT_FALSE(cylinder.GetDrawable(1)->Visible);
  cylinder.SetShowCenterLines(false);
  EXPECT_TRUE(cylinder.GetDrawable(2)->Visible);
  // The rings are circles of radius 0.125 to 0.5 about the centre.
  EXPECT_DOUBLE_EQ(cylinder.GetDrawable(4)->LocalMatrix[0], 0.25);
  EXPECT_DOUBLE_EQ(cylinder.GetDrawable(4)->LocalMatrix[12], 0.375);
}
