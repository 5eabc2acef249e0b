// The main window's GL surface once its window has been closed.
#include "GLTestContext.h"

#include "foundation/ScopeGuard.h"
#include "render/OpenGL.h"

#include <gtest/gtest.h>

using namespace ogl;

// Closing the main window takes the native GL window with it; what was made in the context
// must still be freed in that context, not with none or another one current.
TEST(OGLcontextWindow, AClosedWindowStillMakesItsOwnContextCurrent) {
  KORVANE_REQUIRE_GL();
  TScopeGuard restore([glContext] { glContext->Window.MakeCurrent(); });
  TOGLcontextWindow window;
  window.resize(64, 64);
  ASSERT_TRUE(window.CreateContext());
  window.show();
  ASSERT_TRUE(window.MakeCurrent());
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Another context current in between, as the test context is for the other tests; the
  // buffer's name means nothing there.
  ASSERT_TRUE(glContext->Window.MakeCurrent());
  ASSERT_EQ(glIsBuffer(buffer), GL_FALSE);

  window.close();
  ASSERT_EQ(window.handle(), nullptr);
  ASSERT_TRUE(window.MakeCurrent());
  EXPECT_EQ(glIsBuffer(buffer), GL_TRUE);
  glDeleteBuffers(1, &buffer);
  EXPECT_EQ(glIsBuffer(buffer), GL_FALSE);
  // Nothing to show: the swap is left out rather than sent to a window that is gone.
  window.SwapBuffers();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
