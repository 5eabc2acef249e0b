/*
 * Tests the point-in-polygon function and the loading of GL entry points. The entry points are
 * global function pointers, checked in groups: a gap in a required group raises EOpenGL with the
 * name of the function, a gap in an optional one only clears the group's flag. The tests make a
 * TFakeGL, which binds all pointers, set some to null and run the check. The last two tests work
 * on the real loader, which needs the library to be loaded first.
 */
#include "render/OpenGL.h"

#include "FakeGL.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

TEST(PointInPolygon2D, UnitSquareHalfOpenOnHorizontalEdges) {
  const std::vector<float> xs = {0, 1, 1, 0};
  const std::vector<float> ys = {0, 0, 1, 1};
  struct Case {
    float x, y;
    bool inside;
  };
  // The lower edge at y = 0 belongs to the square and the upper one at y = 1 does not, so a point
  // on the edge between two stacked squares falls into just one of them.
  const Case cases[] = {{0.5f, 0.5f, true}, {1.5f, 0.5f, false}, {0.5f, 0.0f, true},
                        {0.5f, 1.0f, false}, {-0.1f, 0.5f, false}};
  for (const Case& c : cases)
    EXPECT_EQ(PointInPolygon2D(xs, ys, c.x, c.y), c.inside) << c.x << ", " << c.y;
}

TEST(PointInPolygon2D, ArraysOfDifferentLengthAreNeverInside) {
  const std::vector<float> xs = {0, 1, 1, 0};
  const std::vector<float> ys = {0, 0, 1};
  EXPECT_FALSE(PointInPolygon2D(xs, ys, 0.5f, 0.5f));
}

TEST(PointInPolygon2D, ConcavePolygonAgainstWindingReference) {
  // An L shape: the notch (1..2, 1..2) is outside.
  const std::vector<float> xs = {0, 2, 2, 1, 1, 0};
  // The point (1.5, 1.5) is within the bounding box, so only a test of the edges can reject it.
  const std::vector<float> ys = {0, 0, 1, 1, 2, 2};
  EXPECT_TRUE(PointInPolygon2D(xs, ys, 0.5f, 1.5f));
  EXPECT_TRUE(PointInPolygon2D(xs, ys, 1.5f, 0.5f));
  EXPECT_FALSE(PointInPolygon2D(xs, ys, 1.5f, 1.5f));
}

TEST(LoadGLExtensionEntryPoints, EveryGroupAvailableWhenAllPointersAreBound) {
  TFakeGL gl;
  LoadGLExtensionEntryPoints();
  for (int group = 0; group < GLEntryPointGroupCount; ++group)
    EXPECT_TRUE(IsGLEntryPointGroupAvailable(group)) << group;
}

TEST(LoadGLExtensionEntryPoints, MissingGluSphereIsReportedByName) {
  TFakeGL gl;
  ogl::gluSphere = nullptr;
  try {
    LoadGLExtensionEntryPoints();
    // Reached only if nothing was raised, for the exception skips it.
    FAIL() << "no exception";
  } catch (const EOpenGL& e) {
    EXPECT_STREQ(e.what(), "OpenGL function not available: gluSphere");
  }
  // The flag must be off even though the check ended with an exception.
  EXPECT_FALSE(IsGLEntryPointGroupAvailable(GLGroupGLU));
}

TEST(LoadGLExtensionEntryPoints, OptionalGroupsOnlyTurnTheirFlagOff) {
  TFakeGL gl;
  ogl::glBlendEquationEXT = nullptr;
  ogl::glCreateShader = nullptr;
  ogl::glBindFramebufferEXT = nullptr;
  LoadGLExtensionEntryPoints();
  EXPECT_FALSE(IsGLEntryPointGroupAvailable(GLGroupBlendEquation));
  EXPECT_FALSE(IsGLEntryPointGroupAvailable(GLGroupShaders));
  // Needs glCreateShader as well, so one null pointer turns off two groups.
  EXPECT_FALSE(IsGLEntryPointGroupAvailable(GLGroupShaderEngine));
  EXPECT_FALSE(IsGLEntryPointGroupAvailable(GLGroupFramebufferObjects));
  EXPECT_TRUE(IsGLEntryPointGroupAvailable(GLGroupVersion11));
  EXPECT_TRUE(IsGLEntryPointGroupAvailable(GLGroupBufferObjects));
}

TEST(LoadGLExtensionEntryPoints, FirstMissingNameOfARequiredGroupStopsTheCheck) {
  TFakeGL gl;
  ogl::glPolygonOffset = nullptr;
  ogl::glGenTextures = nullptr;
  try {
    LoadGLExtensionEntryPoints();
    FAIL() << "no exception";
  } catch (const EOpenGL& e) {
    // Both functions are missing, but the check stops at the first in its own order and never gets
    // to report glGenTextures.
    EXPECT_STREQ(e.what(), "OpenGL function not available: glPolygonOffset");
  }
  // The basic group was checked before the failure and keeps its flag.
  EXPECT_TRUE(IsGLEntryPointGroupAvailable(GLGroupBasic));
  EXPECT_FALSE(IsGLEntryPointGroupAvailable(GLGroupFixedFunction));
}

// The library stays loaded once a test of the process has loaded it: a fresh process, which the
// threadsafe style starts with only this test, has not.
TEST(LoadGLEntryPointsDeathTest, RaisesBeforeTheLibraryIsLoaded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        try {
          LoadGLEntryPoints();
          // Death tests match what the child writes to stderr, and as both paths exit with 0, the
          // text alone tells them apart.
          std::fputs("no exception\n", stderr);
        } catch (const EOpenGL& e) {
          std::fprintf(stderr, "raised: %s\n", e.what());
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "raised: could not load GL Library\n");
  // The flag is global and would otherwise apply to later death tests too.
  GTEST_FLAG_SET(death_test_style, "fast");
}

TEST(LoadGLEntryPoints, WithoutACurrentContextOnlyGluEntryPointsStay) {
  // Without this LoadGLEntryPoints raises, as the test above shows.
  LoadGLLibrary();
  // With no lookup there is no context to ask, so the GL functions stay null, while the GLU ones
  // do not depend on it.
  SetGLContextProcLookup(nullptr);
  LoadGLEntryPoints();
  EXPECT_EQ(ogl::glClear, nullptr);
  EXPECT_EQ(ogl::glBindBuffer, nullptr);
  EXPECT_NE(ogl::gluSphere, nullptr);
  TFakeGL reset;  // leaves every entry point nil again
}
