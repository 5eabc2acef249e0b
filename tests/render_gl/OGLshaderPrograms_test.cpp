/*
 * Builds each shader set in the real context and checks that programs 0 to Built - 1 exist as GL
 * program objects.
 */
#include "render/OGLshaderPrograms.h"

#include "GLTestContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace ogl;

TEST(OGLshaderProgramsGL, EveryProgramSetCompilesAndLinksOnThisDriver) {
  KORVANE_REQUIRE_GL();
  // Created before the sets, so it also covers errors raised while they are built and destroyed.
  TGLErrorWatch watch;
  struct Case {
    const char* Name;
    std::function<std::unique_ptr<TOGLshader>()> Create;
    int32_t Built;
  };
  const Case cases[] = {
      {"scene", [] { return std::make_unique<TOGLshaderEnhanced>(); }, 9},
      {"background", [] { return std::make_unique<TOGLshaderBackgroundGradient>(); }, 1},
      {"picking", [] { return std::make_unique<TOGLshaderPicking>(); }, 1},
      {"shadow", [] { return std::make_unique<TOGLshaderPretty>(); }, 2},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TOGLshader> set;
    // A set that throws is recorded as a failure and the loop goes on, so the remaining sets are
    // still tried.
    try {
      set = c.Create();
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.Name << ": " << e.what();
      continue;
    }
    for (int32_t i = 0; i < c.Built; ++i) {
      EXPECT_NE(set->GetProgram(i), 0u) << c.Name << " " << i;
      EXPECT_TRUE(glIsProgram(set->GetProgram(i))) << c.Name << " " << i;
    }
  }
  EXPECT_EQ(watch.Errors(), std::vector<std::string>{});
}
