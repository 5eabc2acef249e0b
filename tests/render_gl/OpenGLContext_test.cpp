/*
 * Checks that the test context draws with the fixed-function pipeline and that the GL entry points
 * the program binds are there.
 */
#include "GLTestContext.h"

#include "render/OpenGL.h"

#include <gtest/gtest.h>

#include <string>

using namespace ogl;

TEST(OpenGLContext, CompatibilityContextRunsTheFixedFunctionPipeline) {
  KORVANE_REQUIRE_GL();
  for (int group : {GLGroupBasic, GLGroupVersion11, GLGroupFixedFunction, GLGroupGLU})
    EXPECT_TRUE(IsGLEntryPointGroupAvailable(group)) << group;
  glViewport(0, 0, TGLTestContext::Width, TGLTestContext::Height);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // With lighting on, the quad would take its colour from material and lights instead of
  // glColor3f.
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glColor3f(1, 0, 0);
  // With identity matrices the quad covers the middle half of the viewport in each direction, so
  // the centre is red and pixel (10, 10) keeps the clear colour.
  glBegin(GL_QUADS);
  glVertex2f(-0.5f, -0.5f);
  glVertex2f(0.5f, -0.5f);
  glVertex2f(0.5f, 0.5f);
  glVertex2f(-0.5f, 0.5f);
  glEnd();
  EXPECT_EQ(glGetError(), 0u);
  EXPECT_EQ(ReadBackPixel(128, 128), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(ReadBackPixel(10, 10), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(OpenGLContext, BindingKeepsWhatAFourPointFiveCompatibilityContextOffers) {
  KORVANE_REQUIRE_GL();
  std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // The context's lookup answers for any name, so binding decides by version and extensions.
  EXPECT_NE(GetGLProcAddress("glNoSuchFunctionKorvane"), nullptr);
  // These names are pointers filled in by the binding, so null would mean that the function was
  // not bound.
  EXPECT_NE(glBindBuffer, nullptr) << version;
  EXPECT_NE(glCreateShader, nullptr) << version;
  EXPECT_TRUE(IsGLEntryPointGroupAvailable(GLGroupBufferObjects)) << version;
}
