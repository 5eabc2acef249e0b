/*
 * Tests the wrapper's viewport cache, its extension lookup, the switch between back buffer and
 * off-screen target, and the helpers that set materials and colours. TFakeGL stands in for the
 * driver and logs the calls, so the tests compare call texts and the wrapper's getters. Where a
 * test needs an answer from GL, it replaces the entry point after the fake has been made. For the
 * off-screen tests the entry points are checked first, then the extension strings set, then InitGL
 * is called, and only then is a render target chosen.
 */
#include "render/OpenGLWrapper.h"

#include "FakeGL.h"
#include "render/OpenGL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(OpenGLWrapper, ViewportIsSetOnlyWhenChangedOrForced) {
  TFakeGL gl;
  TOpenGLWrapper wrapper(nullptr);
  EXPECT_FLOAT_EQ(wrapper.GetAspect(), 1.0f);
  wrapper.SetViewport(0, 0, 200, 100, false);
  wrapper.SetViewport(0, 0, 200, 100, false);
  // The second call repeats the same rectangle unforced and must not reach GL.
  EXPECT_EQ(gl.CallsStartingWith("glViewport").size(), 1u);
  wrapper.SetViewport(0, 0, 200, 100, true);
  EXPECT_EQ(gl.CallsStartingWith("glViewport").size(), 2u);
  EXPECT_FLOAT_EQ(wrapper.GetAspect(), 2.0f);
  wrapper.SetViewport(0, 0, 200, 0, false);
  // A height of 0 cannot be divided by, so the aspect goes back to 1.
  EXPECT_FLOAT_EQ(wrapper.GetAspect(), 1.0f);
}

TEST(OpenGLWrapper, ExtensionsAreFoundWithoutRegardToCase) {
  TFakeGL gl;
  SetFakeGLStrings("2.1", "GL_ARB_multitexture GL_EXT_framebuffer_object");
  TOpenGLWrapper wrapper(nullptr);
  EXPECT_TRUE(wrapper.HasExtension("gl_ext_framebuffer_object"));
  EXPECT_FALSE(wrapper.HasExtension("GL_ARB_texture_rectangle"));
}

TEST(OpenGLWrapper, OffscreenTargetNeedsBothExtensionsAndTheFramebufferGroup) {
  TFakeGL gl;
  LoadGLExtensionEntryPoints();
  SetFakeGLStrings("2.1", "GL_EXT_framebuffer_object GL_ARB_texture_rectangle");
  ogl::glCheckFramebufferStatusEXT = [](GLenum) -> GLenum { return GL_FRAMEBUFFER_COMPLETE_EXT; };
  // A name other than 0 is needed, since 0 stands for no framebuffer object.
  ogl::glGenFramebuffersEXT = [](GLsizei, GLuint* names) { names[0] = 5; };
  TOpenGLWrapper wrapper(nullptr);
  wrapper.InitGL(0x0000FF);
  // Colours carry red in the lowest byte, so 0x0000FF clears to red.
  EXPECT_TRUE(gl.Called("glClearColor(1, 0, 0, 1)"));
  EXPECT_TRUE(wrapper.GetOffscreenSupported());
  wrapper.SetViewport(0, 0, 300, 200, false);
  wrapper.SetOffscreenSize(-1, 100);
  wrapper.SetOffscreenSize(640, 480);
  EXPECT_EQ(wrapper.GetRenderWidth(), 0) << "only the off-screen target has a render size";
  wrapper.SetRenderTarget(1);
  EXPECT_EQ(wrapper.GetDrawBuffer(), static_cast<uint32_t>(GL_COLOR_ATTACHMENT0_EXT));
  EXPECT_EQ(wrapper.GetRenderWidth(), 640);
  EXPECT_EQ(wrapper.GetRenderHeight(), 480);
  // The depth buffer gets the off-screen size, not that of the 300 x 200 viewport.
  EXPECT_TRUE(gl.Called("glRenderbufferStorageEXT(36161, 33190, 640, 480)"));
  wrapper.SetRenderTarget(0);
  EXPECT_EQ(wrapper.GetDrawBuffer(), static_cast<uint32_t>(GL_BACK));
  EXPECT_EQ(wrapper.GetFramebuffer(), 0u);
  EXPECT_TRUE(gl.Called("glDeleteFramebuffersEXT(1, *)"));
}

TEST(OpenGLWrapper, IncompleteFramebufferFallsBackToTheBackBuffer) {
  TFakeGL gl;
  LoadGLExtensionEntryPoints();
  SetFakeGLStrings("2.1", "GL_EXT_framebuffer_object GL_ARB_texture_rectangle");
  TOpenGLWrapper wrapper(nullptr);
  wrapper.InitGL(0);
  wrapper.SetViewport(0, 0, 300, 200, false);
  // The status function is not replaced here, and what the fake answers does not count as
  // complete.
  wrapper.SetRenderTarget(1);
  EXPECT_EQ(wrapper.GetDrawBuffer(), static_cast<uint32_t>(GL_BACK));
  EXPECT_EQ(wrapper.GetRenderWidth(), 300) << "the viewport without a framebuffer";
  // Binding 0 last leaves the window's own framebuffer current after the failed attempt.
  EXPECT_EQ(gl.CallsStartingWith("glBindFramebufferEXT").back(), "glBindFramebufferEXT(36160, 0)");
}

TEST(OpenGLWrapper, MaterialFromColourHalvesTheSpecularChannels) {
  TFakeGL gl;
  // Static because a lambda that is to become a plain function pointer cannot capture locals.
  static std::vector<std::string> materials;
  materials.clear();
  ogl::glMaterialfv = [](GLenum face, GLenum name, const GLfloat* v) {
    // Shininess is a single float, so v[3] may be read only for the four-component names.
    std::string alpha = name == GL_SHININESS ? "" : " " + std::to_string(v[3]);
    materials.push_back(std::to_string(face) + " " + std::to_string(name) + " " +
                        std::to_string(v[0]) + alpha);
  };
  GLSetMaterialFromColor(0x0000FF, 1, 50, 0.5f);  // red 255: specular red 127
  ASSERT_EQ(materials.size(), 4u);
  // Halving is done on whole numbers: 255 / 2 gives 127, which is then divided by 255. The alpha
  // of 0.5 is passed on as it is.
  EXPECT_EQ(materials[0], "1029 4610 " + std::to_string(127 / 255.0f) + " 0.500000");
  EXPECT_EQ(materials[1], "1029 5633 50.000000");
  EXPECT_EQ(materials[2], "1029 4608 1.000000 0.500000");
  EXPECT_EQ(materials[3], "1029 4609 1.000000 0.500000");
  materials.clear();
  GLSetMaterial(0, 0, 0, 10, 7);
  EXPECT_EQ(materials[0].substr(0, 4), "1032");
  GLSetColor(0xFF8000, 0.25f);
  // Blue is 0xFF, green 0x80 and red 0, and 128 / 255 prints as 0.501961.
  EXPECT_TRUE(gl.Called("glColor4f(0, " + std::string("0.501961") + ", 1, 0.25)"));
}
