/*
 * Checks the render engine without real graphics hardware: a fake GL records calls as text, and
 * the tests compare those texts, their order and their number with what a frame or a scene capture
 * should send. A typical test gives the engine a state from MakeState and a model, empties
 * GL.Calls so that setup calls do not count, renders once and searches the list. The fixture works
 * through process-wide state, the GL entry points and the shared configuration, so it has to run
 * before an engine is used. Several tests also read the model after the frame, because settings
 * overridden for drawing must be back in place.
 */
#include "render/OGLreFallbackStandard.h"

#include "FakeGL.h"
#include "render/OGLconfig.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLtriangleModel.h"
#include "render/OGLviewModels.h"
#include "render/OpenGL.h"
#include "tests/RaisedMessage.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Starts at 1 because GL reserves texture name 0 for "no texture". The counter runs on across the
// tests and never reuses a name, so a differing name proves that a new texture was generated.
GLuint NextTextureName = 1;

void GenTextures(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) names[i] = NextTextureName++;
  RecordGLCall("glGenTextures(" + std::to_string(n) + ")");
}

// Looks from z = 10 down onto the origin, with z = 0 halfway through the depth of 20. The box is 2
// * half units wide and high whatever the aspect, so one pixel covers 2 * half / width units
// across: 0.1 for half = 5 and 100 pixels.
std::unique_ptr<TOGLstate> MakeState(uint32_t width, uint32_t height, double half) {
  auto state = std::make_unique<TOGLstate>();
  state->SetViewport(0, 0, width, height);
  state->SetLookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
  state->SetOrthoLeft(-half);
  state->SetOrthoRight(half);
  state->SetOrthoBottom(-half);
  state->SetOrthoTop(half);
  state->SetOrthoNear(0);
  state->SetOrthoFar(20);
  return state;
}

// A single triangle in the plane z = 0, so one pass over the model shows up as one glDrawArrays
// call.
std::unique_ptr<TOGLtriangleModel> Square() {
  TOGLtriangleContainer container;
  TOGLtriangle t;
  t.Corners[0] = {-1, -1, 0};
  t.Corners[1] = {1, -1, 0};
  t.Corners[2] = {1, 1, 0};
  container.AddTriangle(t);
  return std::make_unique<TOGLtriangleModel>(OGLRenderSchemeFixedFunction, 0, container);
}

// Finds the first exact match; -1 means the call was not made. Since -1 is less than any position,
// a test of order should also check that the earlier call was found at all.
int Index(const std::vector<std::string>& calls, const std::string& call) {
  auto it = std::find(calls.begin(), calls.end(), call);
  return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
}

class OGLreFallbackStandardTest : public ::testing::Test {
protected:
  void SetUp() override {
    GetOGLConfig().usevertexbufferobjects = false;
    // GL is a member and so is built before SetUp runs, which lets this pointer replace whatever
    // the fake put there. It is set before the loader runs because the loader raises when
    // glGenTextures is null.
    ogl::glGenTextures = &GenTextures;
    LoadGLExtensionEntryPoints();
  }
  // Writes the fixed value true, not a remembered one; the configuration outlives the fixture and
  // would otherwise stay changed for later tests.
  void TearDown() override { GetOGLConfig().usevertexbufferobjects = true; }

  TFakeGL GL;
};

}  // namespace

TEST_F(OGLreFallbackStandardTest, SupportedFromVersion11WithTheVersion11Group) {
  SetFakeGLStrings("1.1.0", "");
  EXPECT_TRUE(TOGLreFallbackStandard::Class().IsSupported());
  SetFakeGLStrings("1.0.3", "");
  EXPECT_FALSE(TOGLreFallbackStandard::Class().IsSupported());
  // The version is acceptable again here, so the missing entry point alone accounts for the final
  // false.
  SetFakeGLStrings("1.1.0", "");
  ogl::glGenTextures = nullptr;
  EXPECT_EQ(RaisedMessageOf<EOpenGL>([&] { LoadGLExtensionEntryPoints(); }),
            "OpenGL function not available: glGenTextures");
  EXPECT_FALSE(TOGLreFallbackStandard::Class().IsSupported());
}

TEST_F(OGLreFallbackStandardTest, RegistryChoosesNothingForAnUnreadableVersion) {
  TOGLrenderEngineRegistry::Initialize(nullptr);
  TOGLrenderEngineRegistry::RegisterEngineClass(TOGLreFallbackStandard::Class());
  // Has three parts like a proper version but no numbers. The registry must then answer null
  // instead of raising or falling back on its only registered class.
  SetFakeGLStrings("x.y.z", "");
  EXPECT_EQ(TOGLrenderEngineRegistry::GetPreferredEngineClass(), nullptr);
  SetFakeGLStrings("2.1.0", "");
  EXPECT_EQ(TOGLrenderEngineRegistry::GetPreferredEngineClass(), &TOGLreFallbackStandard::Class());
  // The registry is static, so a class left registered would still be a candidate in tests that
  // run later.
  TOGLrenderEngineRegistry::Finalize();
  TOGLrenderEngineRegistry::ClearEngineClasses();
}

TEST_F(OGLreFallbackStandardTest, RenderModesAndTheirFailures) {
  TOGLreFallbackStandard engine(nullptr);
  EXPECT_EQ(engine.GetRenderMode(), OGLRenderScene);
  engine.SetRenderMode(OGLRenderSelectionRectangle);
  int32_t x0, y0, x1, y1;
  engine.SetSelectionRectangle(1, 2, 3, 4);
  // Changing the mode must leave no selection behind: the bounds read -1 although a rectangle was
  // passed in just before.
  engine.SetRenderMode(OGLRenderSelectionSquare);
  engine.GetSelectionBounds(x0, y0, x1, y1);
  EXPECT_EQ(x0, -1);
  EXPECT_EQ(y1, -1);
  EXPECT_EQ(RaisedMessage([&] { engine.SetRenderMode(4); }), "Illegal render mode.");
  // A refused mode must leave the earlier one in force, so the value has to be checked before it
  // is stored.
  EXPECT_EQ(engine.GetRenderMode(), OGLRenderSelectionSquare);
  engine.SetRenderMode(OGLRenderNothing);
  GL.Calls.clear();
  engine.Render();
  EXPECT_TRUE(GL.Calls.empty());
}

TEST_F(OGLreFallbackStandardTest, SelectionRectangleIsOrderedAndClamped) {
  TOGLreFallbackStandard engine(nullptr);
  engine.SetState(*MakeState(600, 400, 1));
  // Corners may come in any order and lie outside the viewport. In x, 500 and -20 are sorted and
  // clamped to 0 and 500; in y, 10 and 900 become 10 and 400, so the upper limit is the viewport
  // size itself.
  engine.SetSelectionRectangle(500, 10, -20, 900);
  int32_t x0, y0, x1, y1;
  engine.GetSelectionBounds(x0, y0, x1, y1);
  EXPECT_EQ((std::array<int32_t, 4>{x0, y0, x1, y1}), (std::array<int32_t, 4>{0, 10, 500, 400}));
  // The longer side wins and the drag direction is kept: the moves are +30 and -60, so the side is
  // 60 and the square runs from 100 right to 160 and from 100 down to 40.
  engine.SetSelectionSquare(100, 100, 130, 40);
  engine.GetSelectionBounds(x0, y0, x1, y1);
  EXPECT_EQ((std::array<int32_t, 4>{x0, y0, x1, y1}), (std::array<int32_t, 4>{100, 40, 160, 100}));
}

TEST_F(OGLreFallbackStandardTest, CaptureUsesPowerOfTwoTexturesAndFreesThem) {
  auto engine = std::make_unique<TOGLreFallbackStandard>(nullptr);
  EXPECT_EQ(RaisedMessage([&] { engine->CaptureScene(); }), "Erroneous viewport.");
  EXPECT_EQ(engine->GetSceneCaptureTexture(), 0u);
  engine->SetState(*MakeState(600, 400, 1));
  engine->CaptureScene();
  EXPECT_EQ(engine->GetCaptureWidth(), 1024u);
  EXPECT_EQ(engine->GetCaptureHeight(), 512u);
  EXPECT_FLOAT_EQ(engine->GetCaptureU(), 600.0f / 1024);
  EXPECT_FLOAT_EQ(engine->GetCaptureV(), 400.0f / 512);
  // The read covers the whole texture, 1024 by 512, not just the 600 by 400 viewport; U and V tell
  // which part holds the scene. 6407 is GL_RGB and 5121 is GL_UNSIGNED_BYTE.
  EXPECT_TRUE(GL.Called("glReadPixels(0, 0, 1024, 512, 6407, 5121, *)"));
  uint32_t texture = engine->GetSceneCaptureTexture();
  EXPECT_NE(texture, 0u);
  engine->CaptureScene();
  EXPECT_EQ(engine->GetSceneCaptureTexture(), texture) << "same size: the name is kept";
  // 1100 no longer fits into 1024, so the width rounds up to 2048 and the old texture cannot be
  // reused.
  engine->SetState(*MakeState(1100, 400, 1));
  engine->CaptureScene();
  EXPECT_NE(engine->GetSceneCaptureTexture(), texture) << "grown: a larger texture";
  EXPECT_EQ(engine->GetCaptureWidth(), 2048u);
  engine->SetState(*MakeState(100, 100, 1));
  texture = engine->GetSceneCaptureTexture();
  engine->CaptureScene();
  EXPECT_EQ(engine->GetSceneCaptureTexture(), texture) << "shrunk: the name is kept";
  EXPECT_EQ(engine->GetCaptureWidth(), 128u);
  // Cleared so that only the destructor's calls count: one texture is left to delete, although two
  // names were used.
  GL.Calls.clear();
  engine.reset();
  EXPECT_EQ(GL.CallsStartingWith("glDeleteTextures"),
            (std::vector<std::string>{"glDeleteTextures(1, *)"}));
}

TEST_F(OGLreFallbackStandardTest, SelectionSquareIsDrawnAsAnInscribedDisc) {
  TOGLreFallbackStandard engine(nullptr);
  engine.SetState(*MakeState(300, 300, 1));
  engine.SetRenderMode(OGLRenderSelectionSquare);
  // Half of 61 in whole numbers is 30, which puts the centre at (40, 50) and the first rim point
  // at (70, 50).
  engine.SetSelectionSquare(10, 20, 71, 81);  // side 61
  GL.Calls.clear();
  engine.Render();
  std::vector<std::string> vertices = GL.CallsStartingWith("glVertex2f");
  // Four corners come first, then the disc: its centre, 72 rim points 5 degrees apart, and the
  // first rim point again to close the circle.
  ASSERT_EQ(vertices.size(), 4u + 1 + 72 + 1);
  EXPECT_EQ(vertices[4], "glVertex2f(40, 50)");
  EXPECT_EQ(vertices[5], "glVertex2f(70, 50)");
  EXPECT_EQ(vertices.back(), "glVertex2f(70, 50)");
  EXPECT_TRUE(GL.Called("glColor4f(1, 1, 1, 0.7)"));
  EXPECT_TRUE(GL.Called("glBindTexture(3553, 0)")) << "no capture: texture 0";
}

TEST_F(OGLreFallbackStandardTest, FrameWithoutModelsClearsWhiteAndBalancesTheStacks) {
  TOGLreFallbackStandard engine(nullptr);
  engine.SetState(*MakeState(100, 100, 1));
  GL.Calls.clear();
  engine.Render();
  EXPECT_TRUE(GL.Called("glClearColor(1, 1, 1, 1)"));
  EXPECT_EQ(GL.CallsStartingWith("glDrawArrays").size(), 0u) << "no gradient background";
  // GL matrix stacks have a limited depth, so one push too many per frame would overflow them
  // after a while.
  EXPECT_EQ(GL.CallsStartingWith("glPushMatrix").size(),
            GL.CallsStartingWith("glPopMatrix").size());
  // 3042 is GL_BLEND; the frame must not end with blending switched on.
  EXPECT_EQ(GL.Calls.back(), "glDisable(3042)");
  engine.SetBackgroundGradientEnabled(true);
  GL.Calls.clear();
  engine.Render();
  // Mode 7 is GL_QUADS: the gradient is one quad of four vertices.
  EXPECT_TRUE(GL.Called("glDrawArrays(7, 0, 4)"));
}

TEST_F(OGLreFallbackStandardTest, ShadedWithEdgesPushesTheFillBackByOneMore) {
  TOGLreFallbackStandard engine(nullptr);
  engine.SetState(*MakeState(100, 100, 1));
  auto square = Square();
  square->SetRenderMode(OGLModelShadedWithEdges);
  square->SetPolygonOffset(2, 2);
  square->SetPolygonOffsetEnabled(true);
  engine.SetSceneModel(square.get());
  GL.Calls.clear();
  engine.Render();
  // The fill is drawn with the model's offset of 2 raised to 3, which moves it behind the edges so
  // that they are not lost in the depth test.
  int fill = Index(GL.Calls, "glPolygonOffset(3, 3)");
  // 1032 and 6913 are GL_FRONT_AND_BACK and GL_LINE, the switch to wireframe, which must follow
  // the fill.
  int lines = Index(GL.Calls, "glPolygonMode(1032, 6913)");
  EXPECT_GE(fill, 0);
  EXPECT_GT(lines, fill);
  float factor = 0, units = 0;
  // The raised offset holds for the frame only. Were it left in the model, it would grow with each
  // frame.
  square->GetPolygonOffset(factor, units);
  EXPECT_EQ(factor, 2);
  EXPECT_EQ(units, 2);
  EXPECT_EQ(GL.CallsStartingWith("glDrawArrays").size(), 2u);
}

TEST_F(OGLreFallbackStandardTest, MeshShadedWithEdgesDrawsTheWireframeWithoutItsColours) {
  TOGLreFallbackStandard engine(nullptr);
  engine.SetState(*MakeState(100, 100, 1));
  auto mesh = testmeshes::MakeMesh(testmeshes::TetrahedronNodes(), testmeshes::TetrahedronFaces());
  TOGLmeshModel model(OGLRenderSchemeFixedFunction, OGLLoadNormals | OGLLoadColors, *mesh);
  model.SetRenderMode(OGLModelShadedWithEdges);
  model.SetUseVertexColors(true);
  model.SetEdgeColor({0, 0, 1});
  model.SetPolygonOffset(2, 2);
  model.SetPolygonOffsetEnabled(true);
  engine.SetSceneModel(&model);
  GL.Calls.clear();
  engine.Render();
  int fill = Index(GL.Calls, "glPolygonOffset(3, 3)");
  int lines = Index(GL.Calls, "glPolygonMode(1032, 6913)");
  EXPECT_GE(fill, 0);
  EXPECT_GT(lines, fill);
  // Vertex colours in the fill only: the colour array is enabled once.
  EXPECT_EQ(std::count(GL.Calls.begin(), GL.Calls.end(), "glEnableClientState(32886)"), 1);
  float factor = 0, units = 0;
  model.GetPolygonOffset(factor, units);
  EXPECT_EQ(factor, 2);
  // The wireframe pass goes without vertex colours, yet the model's own flag must be on again
  // afterwards.
  EXPECT_TRUE(model.UsesVertexColors());
  // A mode value the engine does not draw gives an empty frame, not an error.
  model.SetRenderMode(5);
  GL.Calls.clear();
  engine.Render();
  EXPECT_TRUE(GL.CallsStartingWith("glDrawArrays").empty());
}

TEST_F(OGLreFallbackStandardTest, SceneUnitLineWidthIsDividedByThePixelSize) {
  TOGLreFallbackStandard engine(nullptr);
  engine.SetState(*MakeState(100, 100, 5));  // 10 units over 100 pixels
  TOGLlineContainer container;
  container.AddLine({1, {-1, 0, 0}, {1, 0, 0}});
  TOGLlineModel lines(OGLRenderSchemeFixedFunction, 0, container);
  TOGLlineStyle style = lines.GetLineStyle();
  style.Width = 0.5f;
  style.WidthInSceneUnits = true;
  lines.SetLineStyle(style);
  engine.SetSceneModel(&lines);
  GL.Calls.clear();
  engine.Render();
  EXPECT_EQ(GL.CallsStartingWith("glLineWidth"), (std::vector<std::string>{"glLineWidth(5)"}));
}

TEST_F(OGLreFallbackStandardTest, WholeModelClipPlaneHidesTheModelButNotItsContour) {
  TOGLreFallbackStandard engine(nullptr);
  engine.SetState(*MakeState(100, 100, 5));
  auto square = Square();
  TOGLclipPlanes planes{};
  // This mode hides the model as a whole, while CapFlag still asks for its contour in the plane x
  // = 0.
  planes[1].HalfSpaceMode = 3;
  planes[1].Equation = {1, 0, 0, 0};
  planes[1].CapFlag = 1;
  planes[1].CapColor = {0, 1, 0};
  square->SetClipPlanes(planes);
  engine.SetSceneModel(square.get());
  GL.Calls.clear();
  engine.Render();
  std::vector<std::string> draws = GL.CallsStartingWith("glDrawArrays");
  ASSERT_EQ(draws.size(), 1u) << "only the contour";
  // 12288 is GL_CLIP_PLANE0. The contour's negative polygon offset, which pulls it towards the
  // viewer, is set before the clip plane.
  int slab = Index(GL.Calls, "glClipPlane(12288, *)");
  int polygonOffset = Index(GL.Calls, "glPolygonOffset(-1, -1)");
  EXPECT_GE(slab, 0);
  EXPECT_GT(slab, polygonOffset);
  EXPECT_TRUE(GL.Called("glColor4fv(*)"));
  // The contour borrows the drawable's colour for the green cap, so white must be back after the
  // frame.
  EXPECT_EQ(square->GetDrawable(0)->GetColor(), (TOGLcolor4f{1, 1, 1, 1})) << "colour restored";
}

TEST_F(OGLreFallbackStandardTest, OverlayModelsWithoutSceneProjectionKeepTheUnzoomedProjection) {
  TOGLreFallbackStandard engine(nullptr);
  auto state = MakeState(100, 100, 5);
  state->SetZoom(0.5);
  engine.SetState(*state);
  auto square = Square();
  square->UseSceneProjection = false;
  engine.SetOverlayModel(square.get());
  // Records only the first matrix element, the x scale, which tells the projections apart: 2 / 10
  // = 0.2 without zoom and 0.4 with zoom 0.5. std::to_string writes six decimals, hence the long
  // texts below.
  ogl::glLoadMatrixf = [](const GLfloat* m) {
    RecordGLCall("glLoadMatrixf(" + std::to_string(m[0]) + ")");
  };
  GL.Calls.clear();
  engine.Render();
  EXPECT_TRUE(GL.Called("glLoadMatrixf(0.200000)"));
  EXPECT_FALSE(GL.Called("glLoadMatrixf(0.400000)"));
  square->UseSceneProjection = true;
  GL.Calls.clear();
  engine.Render();
  EXPECT_TRUE(GL.Called("glLoadMatrixf(0.400000)"));
}
