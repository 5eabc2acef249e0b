/*
 * Checks the model that draws a box as corner brackets plus a flat footprint. Drawable 0 holds the
 * brackets as lines and drawable 1 the footprint as a triangle strip; SetOutbox fits them to a box
 * through their local matrices. The tests therefore read vertices back from the recorded buffers
 * and carry them through LocalMatrix before comparing. A TModelTestGL has to exist before the
 * model, because the model's buffers are made in it.
 */
#include "render/OGLOutboxModel.h"

#include "ModelTestGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The points of a drawable carried through its local matrix.
std::vector<TVector3d> PlacedPoints(TModelTestGL& gl, const TOGLdrawable& d) {
  // Positions are three floats per vertex, and the values in the buffer are those before
  // placement.
  const auto values = gl.Values<float>(d, TOGLdrawable::BufferPositions);
  std::vector<TVector3d> points;
  for (size_t i = 0; i < values.size(); i += 3)
    points.push_back(OGLTransformPoint(d.LocalMatrix, {values[i], values[i + 1], values[i + 2]}));
  return points;
}

TEST(OGLOutboxModel, BracketsAndFootprintFitTheBox) {
  TModelTestGL gl;
  TOGLOutboxModel model(OGLRenderSchemeFixedFunction);
  ASSERT_EQ(model.GetDrawableCount(), 2);
  const TOGLdrawable& brackets = *model.GetDrawable(0);
  const TOGLdrawable& footprint = *model.GetDrawable(1);
  EXPECT_EQ(brackets.GetPrimitiveKind(), static_cast<GLenum>(GL_LINES));
  // Twelve edges with a stroke at both ends give 24 strokes, and two vertices each make 48.
  EXPECT_EQ(brackets.GetVertexCount(), 48);
  EXPECT_EQ(brackets.GetColor(), (TOGLcolor4f{0, 0, 0, 1}));
  EXPECT_TRUE(brackets.Visible);
  EXPECT_EQ(footprint.GetPrimitiveKind(), static_cast<GLenum>(GL_TRIANGLE_STRIP));
  EXPECT_EQ(footprint.GetColor(), (TOGLcolor4f{0, 0, 0, 0.5f}));
  EXPECT_TRUE(footprint.GetLightingEnabled());
  EXPECT_FALSE(footprint.Visible);
  const TOGLlineStyle style = model.GetLineStyle();
  EXPECT_EQ(style.Width, 1.5f);
  EXPECT_EQ(style.PickWidth, 0);
  EXPECT_FALSE(style.SecondFlag);

  // The sides are 10, 20 and 10 long, so a fifth of each is 2, 4 and 2. The box starts at z = 5 to
  // tell its bottom from the plane z = 0.
  model.SetOutbox({{0, 0, 5, 0}, {10, 20, 15, 0}});
  // Strokes of a fifth of each side: 2 along x, 4 along y, 2 along z, two at each end of
  // each of the twelve edges, all on the box's edges.
  std::vector<int> strokesByAxis(3);
  const std::vector<TVector3d> points = PlacedPoints(gl, brackets);
  for (size_t i = 0; i < points.size(); i += 2) {
    const TVector3d a = points[i];
    const TVector3d b = points[i + 1];
    const double d[3] = {std::abs(b.x - a.x), std::abs(b.y - a.y), std::abs(b.z - a.z)};
    const double lengths[3] = {2, 4, 2};
    // Takes the first axis along which the stroke extends as its direction.
    int axis = d[0] > 0 ? 0 : d[1] > 0 ? 1 : 2;
    ++strokesByAxis[axis];
    EXPECT_NEAR(d[axis], lengths[axis], 1e-5) << i;
    for (const TVector3d& p : {a, b}) {
      // A point on an edge lies on two faces of the box and a corner on three, so fewer than two
      // means the stroke has left the edges.
      int onFaces = (p.x == 0 || p.x == 10) + (p.y == 0 || p.y == 20) + (p.z == 5 || p.z == 15);
      EXPECT_GE(onFaces, 2) << i;
    }
  }
  // Four edges run along each axis, with two strokes on each.
  EXPECT_EQ(strokesByAxis, (std::vector<int>{8, 8, 8}));
  // The footprint lies at z = 0 and not at the box's bottom. The corners come in zigzag order, as
  // a strip needs to cover the rectangle with two triangles.
  const std::vector<TVector3d> corners = PlacedPoints(gl, footprint);
  const std::vector<std::pair<double, double>> expected = {{0, 0}, {10, 0}, {0, 20}, {10, 20}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(corners[i].x, expected[i].first);
    EXPECT_EQ(corners[i].y, expected[i].second);
    EXPECT_EQ(corners[i].z, 0);
  }
}

TEST(OGLOutboxModel, AFlatBoxKeepsAnInvertibleFootprint) {
  TModelTestGL gl;
  TOGLOutboxModel model(OGLRenderSchemeShader);
  // Both corners have z = 3, so the height is 0. A plain scale by it would make the matrix
  // singular.
  model.SetOutbox({{1, 2, 3, 0}, {4, 6, 3, 0}});
  TOGLmatrix inverse;
  EXPECT_TRUE(OGLInvertMatrix(model.GetDrawable(1)->LocalMatrix, inverse));
}

TEST(OGLOutboxModel, VisibilityAndColourOfBracketsAndFootprint) {
  TModelTestGL gl;
  TOGLOutboxModel model(OGLRenderSchemeShader);
  model.SetSecondaryVisible(true, {0, 1, 0, 0.25f});
  EXPECT_TRUE(model.GetDrawable(1)->Visible);
  EXPECT_EQ(model.GetDrawable(1)->GetColor(), (TOGLcolor4f{0, 1, 0, 0.25f}));
  // Hiding the brackets leaves their colour alone: red is passed, yet black is expected below.
  model.SetPrimaryVisible(false, {1, 0, 0, 1});
  EXPECT_FALSE(model.GetDrawable(0)->Visible);
  EXPECT_EQ(model.GetDrawable(0)->GetColor(), (TOGLcolor4f{0, 0, 0, 1}));
}

TEST(OGLOutboxModel, ACopyKeepsBoxStyleAndLocalMatrices) {
  TModelTestGL gl;
  TOGLOutboxModel model(OGLRenderSchemeShader);
  model.SetOutbox({{0, 0, 0, 0}, {2, 2, 2, 0}});
  model.SetLineStyle({3, 6, false, false});
  TOGLOutboxModel copy(model);
  EXPECT_EQ(copy.GetLineStyle().Width, 3);
  EXPECT_EQ(copy.GetBox().Maximum.x, 2);
  // The first matrix element is the scale along x, here the box's width of 2.
  EXPECT_EQ(copy.GetDrawable(0)->LocalMatrix[0], 2);
  // Three is the total for both models; an odd number could not come from a copy with its own set
  // of buffers.
  EXPECT_EQ(gl.LiveBufferCount(), 3);
}

}  // namespace
