// Models drawn by a real driver: the pixels show the buffers, their recolouring and the
// attribute bindings of both drawable kinds.
#include "GLTestContext.h"

#include "tests/common/TestMeshes.h"

#include "render/OGLconfig.h"
#include "render/OGLmeshModel.h"
#include "render/OGLtriangleModel.h"
#include "render/OpenGL.h"
#include "render/QGM_GLSurfaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ogl;

namespace {

const std::vector<uint8_t> White = {255, 255, 255, 255};

// A white frame with identity matrices and nothing switched on. The context is shared by the
// tests of the process: the first light and the lighting switches get their initial values
// back, as a test that ran before (a module's render engine) sets them for its own scene.
void StartFrame() {
  glUseProgram(0);
  glViewport(0, 0, TGLTestContext::Width, TGLTestContext::Height);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_TEXTURE_2D,
                     GL_COLOR_MATERIAL, GL_NORMALIZE})
    glDisable(cap);
  const GLfloat none[] = {0, 0, 0, 1}, full[] = {1, 1, 1, 1}, towardsViewer[] = {0, 0, 1, 0};
  glLightfv(GL_LIGHT0, GL_AMBIENT, none);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, full);
  glLightfv(GL_LIGHT0, GL_SPECULAR, full);
  glLightfv(GL_LIGHT0, GL_POSITION, towardsViewer);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  glShadeModel(GL_SMOOTH);
}

// The square -0.5 .. 0.5 in x and y as two faces: face 0 the lower right half, face 1 the
// upper left one.
std::unique_ptr<TQGM_BasicMesh> Square() {
  return testmeshes::MakeMesh({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}},
                              {{0, 1, 2}, {0, 2, 3}});
}

void DrawAll(const TOGLmodel& model) {
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i) model.GetDrawable(i)->Draw();
}

GLuint CompileProgram(const char* vertex, const char* fragment) {
  GLuint program = glCreateProgram();
  for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}}) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, 1) << source;
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_EQ(linked, 1);
  return program;
}

TEST(OGLmodelPixels, FixedFunctionMeshInItsVertexColoursFromBuffersOrClientMemory) {
  KORVANE_REQUIRE_GL();
  for (bool vbo : {true, false}) {
    SCOPED_TRACE(vbo);
    GetOGLConfig().usevertexbufferobjects = vbo;
    auto mesh = Square();
    TOGLmappedMeshModel model(OGLRenderSchemeFixedFunction, OGLLoadColors, *mesh);
    model.SetUseVertexColors(true);
    model.SetAllColors(0xFF00FF00u, 0);
    model.SetFaceColor(1, 0xFFFF0000u, 0);
    StartFrame();
    DrawAll(model);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(ReadBackPixel(160, 100), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(ReadBackPixel(100, 160), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(ReadBackPixel(10, 10), White);
  }
  GetOGLConfig().usevertexbufferobjects = true;
}

TEST(OGLmodelPixels, ShaderAttributesReachTheirLocations) {
  KORVANE_REQUIRE_GL();
  const char* vertex = R"(#version 330
layout(location = 0) in vec3 position;
layout(location = 2) in vec4 color;
layout(location = 5) in int pickId;
out vec4 shade;
flat out int id;
void main() {
  gl_Position = vec4(position, 1.0);
  shade = color / 255.0;
  id = pickId;
})";
  // Colours, or the pick id in red.
  const char* fragment = R"(#version 330
in vec4 shade;
flat in int id;
uniform int showIds;
out vec4 result;
void main() { result = showIds == 0 ? shade : vec4(float(id) / 255.0, 0.0, 0.0, 1.0); })";

  TOGLtriangleContainer container;
  TOGLtriangle triangle;
  triangle.Id = 77;
  const TVector3f corners[3] = {{-0.9f, -0.9f, 0}, {0.9f, -0.9f, 0}, {-0.9f, 0.9f, 0}};
  for (int k = 0; k < 3; ++k) {
    triangle.Corners[k] = corners[k];
    triangle.Colors[k] = 0xFF336699u;
  }
  container.AddTriangle(triangle);
  TOGLtriangleModel model(OGLRenderSchemeShader, OGLLoadColors | OGLLoadSecondaryColors,
                          container);
  model.SetUseVertexColors(true);

  const GLuint program = CompileProgram(vertex, fragment);
  StartFrame();
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "showIds"), 0);
  DrawAll(model);
  EXPECT_EQ(ReadBackPixel(60, 60), (std::vector<uint8_t>{0x99, 0x66, 0x33, 255}));
  EXPECT_EQ(ReadBackPixel(250, 250), White);

  model.SetAlpha(0.5f);
  StartFrame();
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "showIds"), 1);
  model.GetDrawable(0)->DrawPrimitives();
  EXPECT_EQ(ReadBackPixel(60, 60), (std::vector<uint8_t>{77, 0, 0, 255}));
  EXPECT_EQ(glGetError(), 0u);
  glUseProgram(0);
  glDeleteProgram(program);
}

TEST(OGLmodelPixels, ColouredSurfaceIsLitInItsMaterialWithBlackSharpEdges) {
  KORVANE_REQUIRE_GL();
  auto mesh = Square();
  TGLColorSurface surface(*mesh);
  StartFrame();
  glEnable(GL_LIGHT0);
  TGLColorSurface::SetMaterialColor(0x000000FFu, 2, 10);
  surface.Draw(true, false);
  glDisable(GL_LIGHT0);
  EXPECT_EQ(glGetError(), 0u);
  const std::vector<uint8_t> inside = ReadBackPixel(128, 100);
  EXPECT_GT(inside[0], 200);
  EXPECT_LT(inside[1], 80);
  // The border of the square is a sharp edge, drawn 2 pixels wide in black.
  const std::vector<uint8_t> border = ReadBackPixel(128, 64);
  EXPECT_EQ(std::vector<uint8_t>(border.begin(), border.begin() + 3),
            (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(ReadBackPixel(10, 10), White);
}

}  // namespace
