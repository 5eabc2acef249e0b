/*
 * Renders small models through TOGLreFallbackStandard into a real GL context and checks single
 * pixels read back from it. MakeState puts scene x = y = 0 at the middle of the viewport, so a
 * test can work out which scene point lies behind a pixel. The fixture skips when there is no
 * context; Draw then gives the engine a state and a model and renders. Both stay set, so after
 * changing a model a test just calls Engine->Render() again. The tests own the models and must
 * keep them alive while the engine draws them.
 */
#include "render/OGLreFallbackStandard.h"

#include "GLTestContext.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLtriangleModel.h"
#include "render/OpenGL.h"
#include "tests/common/MissingTool.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using TRGBA = std::vector<uint8_t>;
const TRGBA White = {255, 255, 255, 255};

// A view down -z onto the origin; one pixel is pixelSize scene units.
std::unique_ptr<TOGLstate> MakeState(double pixelSize) {
  auto state = std::make_unique<TOGLstate>();
  state->SetViewport(0, 0, TGLTestContext::Width, TGLTestContext::Height);
  state->SetLookAt({0, 0, 100}, {0, 0, 0}, {0, 1, 0});
  // With a Width of 256 and pixelSize 1, half is 128 and the centre of pixel p lies at scene
  // coordinate p + 0.5 - 128, so pixel 128 is at 0.5. Bottom and top reuse this value, so pixels
  // are square only while Width equals Height.
  double half = TGLTestContext::Width / 2.0 * pixelSize;
  state->SetOrthoLeft(-half);
  state->SetOrthoRight(half);
  state->SetOrthoBottom(-half);
  state->SetOrthoTop(half);
  // The eye is at z = 100, so depths 0 to 200 show scene z from 100 down to -100.
  state->SetOrthoNear(0);
  state->SetOrthoFar(200);
  return state;
}

// Splits the quad a, b, d, e along the diagonal a-d into triangles (a, b, d) and (a, d, e). Both
// carry the same id and normal, so they count as one face. The corners must go round in order.
void AddFace(TOGLtriangleContainer& c, int32_t id, TVector3f a, TVector3f b, TVector3f d,
             TVector3f e, TVector3f n) {
  TOGLtriangle t;
  t.Id = id;
  t.Corners[0] = a;
  t.Corners[1] = b;
  t.Corners[2] = d;
  t.Normals[0] = t.Normals[1] = t.Normals[2] = n;
  c.AddTriangle(t);
  t.Corners[1] = d;
  t.Corners[2] = e;
  c.AddTriangle(t);
}

// An axis-aligned cube mesh of half size s with outward faces; the top (+z) faces are 2 and 3.
std::unique_ptr<TQGM_BasicMesh> CubeMesh(float s) {
  return testmeshes::MakeMesh({{-s, -s, -s}, {s, -s, -s}, {s, s, -s}, {-s, s, -s},
                               {-s, -s, s}, {s, -s, s}, {s, s, s}, {-s, s, s}},
                              {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                               {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}});
}

std::unique_ptr<TOGLmeshModel> Cube(float s) {
  // The mesh is a temporary destroyed at the end of this statement, after the constructor has
  // returned.
  return std::make_unique<TOGLmeshModel>(OGLRenderSchemeFixedFunction,
                                         OGLLoadNormals | OGLLoadSecondaryColors, *CubeMesh(s));
}

std::unique_ptr<TOGLtriangleModel> Quad(float x0, float y0, float x1, float y1) {
  TOGLtriangleContainer c;
  AddFace(c, 1, {x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {0, 0, 1});
  return std::make_unique<TOGLtriangleModel>(OGLRenderSchemeFixedFunction, OGLLoadNormals, c);
}

// Compares red, green and blue and ignores alpha. The bytes are promoted to int before the
// subtraction, so a negative difference does not wrap.
bool Near(const TRGBA& a, const TRGBA& b, int tolerance) {
  for (size_t i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

class OGLreFallbackStandardGL : public ::testing::Test {
protected:
  void SetUp() override {
    Context = TGLTestContext::Get(Reason);
    // The skip has to leave SetUp, because the next line dereferences Context.
    if (Context == nullptr) KORVANE_SKIP_MISSING(Reason);
    Engine = std::make_unique<TOGLreFallbackStandard>(&Context->Screen);
  }
  void Draw(TOGLmodelBase* model, double pixelSize = 1) {
    Engine->SetState(*MakeState(pixelSize));
    Engine->SetSceneModel(model);
    Engine->Render();
  }

  std::string Reason;
  TGLTestContext* Context = nullptr;
  std::unique_ptr<TOGLreFallbackStandard> Engine;
};

}  // namespace

TEST_F(OGLreFallbackStandardGL, TheEngineRunsOnThisContext) {
  EXPECT_TRUE(TOGLreFallbackStandard::Class().IsSupported());
}

TEST_F(OGLreFallbackStandardGL, CubeCentreShowsThePartColour) {
  auto cube = Cube(40);
  cube->SetColor({0.8f, 0.2f, 0.2f, 1});
  cube->SetLightingEnabled(false);
  Draw(cube.get());
  // Without lighting the colour arrives unchanged: 0.8 x 255 = 204 and 0.2 x 255 = 51. Pixel (10,
  // 10) lies near x = -118, well outside the cube's 40.
  EXPECT_EQ(ReadBackPixel(128, 128), (TRGBA{204, 51, 51, 255}));
  EXPECT_EQ(ReadBackPixel(10, 10), White);
  cube->SetLightingEnabled(true);
  Engine->Render();
  // Front face lit by the camera light: ambient 0.2 + 0.5 and diffuse 0.6 x 0.6 of the colour.
  TRGBA lit = ReadBackPixel(128, 128);
  // The factors add up to 1.06, so red is 1.06 x 0.8 x 255 = 216 and green and blue are 1.06 x 0.2
  // x 255 = 54.
  EXPECT_TRUE(Near(lit, {216, 54, 54, 255}, 3))
      << int(lit[0]) << " " << int(lit[1]) << " " << int(lit[2]);
}

TEST_F(OGLreFallbackStandardGL, WholeModelPlaneHidesTheModelButDrawsItsContour) {
  auto quad = Quad(-100, -100, 100, 100);
  quad->SetColor({1, 0, 0, 1});
  quad->SetLightingEnabled(false);
  TOGLclipPlanes planes{};
  planes[0].HalfSpaceMode = 3;
  // The plane x = 0 cuts the flat quad in a vertical line through the middle of the view.
  planes[0].Equation = {1, 0, 0, 0};
  planes[0].CapFlag = 1;
  planes[0].CapColor = {0, 1, 0};
  quad->SetClipPlanes(planes);
  Draw(quad.get());
  EXPECT_EQ(ReadBackPixel(200, 128), White);
  // This pixel's centre is 0.5 from the plane, inside the slab of 2 each side; pixel 123 is at
  // -4.5, outside it.
  EXPECT_EQ(ReadBackPixel(128, 128), (TRGBA{0, 255, 0, 255}));
  EXPECT_EQ(ReadBackPixel(123, 128), White) << "the slab is two pixel sizes each side";
  planes[0].HalfSpaceMode = 1;  // keep x >= 0
  quad->SetClipPlanes(planes);
  Engine->Render();
  EXPECT_EQ(ReadBackPixel(200, 128), (TRGBA{255, 0, 0, 255}));
  EXPECT_EQ(ReadBackPixel(60, 128), White);
}

TEST_F(OGLreFallbackStandardGL, ShadedWithEdgesDrawsTheEdgesOverTheFill) {
  // The lower edge at y = -49.5 runs exactly through the centres of pixel row 78 (78.5 - 128), the
  // row sampled below.
  auto quad = Quad(-100, -49.5f, 100, 100);
  quad->SetColor({1, 0, 0, 1});
  quad->SetLightingEnabled(false);
  quad->SetRenderMode(OGLModelShadedWithEdges);
  quad->SetEdgeColor({0, 0, 1});
  // Edges and fill lie in the same plane; the positive offset pushes the fill back in depth so
  // that the edges win.
  quad->SetPolygonOffset(2, 2);
  quad->SetPolygonOffsetEnabled(true);
  Draw(quad.get());
  EXPECT_EQ(ReadBackPixel(128, 78), (TRGBA{0, 0, 255, 255}));
  EXPECT_EQ(ReadBackPixel(100, 150), (TRGBA{255, 0, 0, 255}));
}

TEST_F(OGLreFallbackStandardGL, HalfAUnitWideLineAtPixelSizeOneTenthIsFivePixelsWide) {
  TOGLlineContainer container;
  // At 0.1 units a pixel, y = 0.05 is the centre of row 128. A width of 0.5 is 5 pixels, so rows
  // 126 to 130 are covered.
  container.AddLine({1, {-10, 0.05f, 0}, {10, 0.05f, 0}});
  TOGLlineModel lines(OGLRenderSchemeFixedFunction, 0, container);
  lines.SetColor({0, 0, 0, 1});
  TOGLlineStyle style = lines.GetLineStyle();
  style.Width = 0.5f;
  style.WidthInSceneUnits = true;
  lines.SetLineStyle(style);
  Draw(&lines, 0.1);
  int dark = 0;
  // Counts each pixel that is not pure white, so a blended border row would raise the count as
  // well.
  for (int y = 100; y < 156; ++y) dark += ReadBackPixel(128, y) != White ? 1 : 0;
  EXPECT_EQ(dark, 5);
}

TEST_F(OGLreFallbackStandardGL, PicksReadTheBuffersOfThisContext) {
  auto cube = Cube(40);
  // Nothing is rendered first: picking needs just the state and the pick model.
  Engine->SetState(*MakeState(1));
  Engine->SetPickModel(cube.get());
  int32_t id = 0;
  EXPECT_TRUE(Engine->Pick(id, 140, 120, 2));
  EXPECT_EQ(id, 2) << "the top face below the diagonal";
  EXPECT_FALSE(Engine->Pick(id, 5, 5, 2));
  TOGLlineContainer container;
  container.AddLine({8, {-20, -2.9f, 0}, {20, -2.9f, 0}});
  TOGLlineModel lines(OGLRenderSchemeFixedFunction, OGLLoadSecondaryColors, container);
  Engine->SetPickModel(&lines);
  EXPECT_TRUE(Engine->Pick(id, 128, 128, 1));
  EXPECT_EQ(id, 8);
  EXPECT_FALSE(Engine->Pick(id, 128, 132, 1));
}

TEST_F(OGLreFallbackStandardGL, SelectionRectangleIsTintedOverTheCapturedScene) {
  auto cube = Cube(40);
  cube->SetColor({0, 0, 1, 1});
  cube->SetLightingEnabled(false);
  Draw(cube.get());
  // The capture has to follow a Render of the cube, as it supplies the picture under the
  // rectangle.
  Engine->CaptureScene();
  Engine->SetRenderMode(OGLRenderSelectionRectangle);
  Engine->SetSelectionRectangle(0, 0, 128, 256);
  // With no scene model left, the cube seen below can come only from the capture. Under the tint
  // red and green become 0.7 x 255 = 178, while blue stays at 255.
  Engine->SetSceneModel(nullptr);
  Engine->Render();
  // Left half: 70 % white over the blue cube; right half: the captured cube.
  EXPECT_TRUE(Near(ReadBackPixel(120, 128), {178, 178, 255, 255}, 2));
  EXPECT_EQ(ReadBackPixel(140, 128), (TRGBA{0, 0, 255, 255}));
  EXPECT_TRUE(Near(ReadBackPixel(20, 20), White, 1));
  Engine->ReleaseSceneCapture();
  EXPECT_EQ(Engine->GetSceneCaptureTexture(), 0u);
}
