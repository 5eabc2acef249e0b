#include "shell/RectangleSelection.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "render/OpenGL.h"

namespace {

// Records what the selection asks of GL; every entry point it uses is replaced for one test.
struct TFakeGL {
  std::vector<std::pair<float, float>> texCoords;
  std::vector<int> readSize;
  std::vector<GLuint> deleted;
  GLuint nextTexture = 5;
};
TFakeGL* fake = nullptr;

class RectangleSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &state;
    saved = {ogl::glGenTextures, ogl::glDeleteTextures, ogl::glReadPixels, ogl::glTexCoord2f};
    Replace(ogl::glPixelStorei, [](GLenum, GLint) {});
    Replace(ogl::glReadBuffer, [](GLenum) {});
    Replace(ogl::glBindTexture, [](GLenum, GLuint) {});
    Replace(ogl::glTexParameteri, [](GLenum, GLenum, GLint) {});
    Replace(ogl::gluBuild2DMipmaps,
            [](GLenum, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) { return GLint(0); });
    Replace(ogl::glDisable, [](GLenum) {});
    Replace(ogl::glEnable, [](GLenum) {});
    Replace(ogl::glColor4f, [](GLfloat, GLfloat, GLfloat, GLfloat) {});
    Replace(ogl::glClear, [](GLbitfield) {});
    Replace(ogl::glBegin, [](GLenum) {});
    Replace(ogl::glEnd, [] {});
    Replace(ogl::glVertex3f, [](GLfloat, GLfloat, GLfloat) {});
    Replace(ogl::glBlendFunc, [](GLenum, GLenum) {});
    Replace(ogl::glLineWidth, [](GLfloat) {});
    ogl::glGenTextures = [](GLsizei, GLuint* names) { names[0] = fake->nextTexture; };
    ogl::glDeleteTextures = [](GLsizei, const GLuint* names) { fake->deleted.push_back(names[0]); };
    ogl::glReadPixels = [](GLint, GLint, GLsizei width, GLsizei height, GLenum, GLenum, void*) {
      fake->readSize = {width, height};
    };
    ogl::glTexCoord2f = [](GLfloat s, GLfloat t) { fake->texCoords.emplace_back(s, t); };
  }

  void TearDown() override {
    for (auto& restore : restores) restore();
    ogl::glGenTextures = std::get<0>(saved);
    ogl::glDeleteTextures = std::get<1>(saved);
    ogl::glReadPixels = std::get<2>(saved);
    ogl::glTexCoord2f = std::get<3>(saved);
    fake = nullptr;
  }

  template <class TPointer, class TLambda>
  void Replace(TPointer& pointer, TLambda lambda) {
    const TPointer old = pointer;
    restores.push_back([&pointer, old] { pointer = old; });
    pointer = lambda;
  }

  TFakeGL state;
  std::tuple<decltype(ogl::glGenTextures), decltype(ogl::glDeleteTextures),
             decltype(ogl::glReadPixels), decltype(ogl::glTexCoord2f)>
      saved;
  std::vector<std::function<void()>> restores;
};

TEST_F(RectangleSelectionTest, AViewIsCapturedIntoPowerOfTwoTexture) {
  {
    TRectangleSelection selection;
    selection.CaptureBackground(640, 480, 0);
    EXPECT_FALSE(selection.Captured);  // not visible
    selection.SetRect(10, 20, 110, 220);
    selection.CaptureBackground(640, 480, 0);
    ASSERT_TRUE(selection.Captured);
    EXPECT_EQ(selection.TexWidth, 1024);
    EXPECT_EQ(selection.TexHeight, 512);
    EXPECT_EQ(state.readSize, (std::vector<int>{1024, 512}));
    EXPECT_EQ(selection.Buffer.size(), 1024u * 512u * 3u);
    selection.Hide();
    selection.Draw();  // the old frame is still drawn when asked
    EXPECT_EQ(state.texCoords,
              (std::vector<std::pair<float, float>>{
                  {0.0f, 0.9375f}, {0.625f, 0.9375f}, {0.625f, 0.0f}, {0.0f, 0.0f}}));
  }
  EXPECT_EQ(state.deleted, (std::vector<GLuint>{5}));
}

TEST_F(RectangleSelectionTest, NothingIsCapturedWithoutSizeOrTexture) {
  TRectangleSelection selection;
  selection.SetRect(0, 0, 1, 1);
  selection.CaptureBackground(0, 480, 0);
  EXPECT_FALSE(selection.Captured);
  state.nextTexture = 0;
  selection.CaptureBackground(3, 3, 0);
  EXPECT_FALSE(selection.Captured);
  selection.Draw();
  EXPECT_TRUE(state.texCoords.empty());
  // Narrow views: rows are packed, the buffer holds exactly the texture.
  state.nextTexture = 9;
  selection.CaptureBackground(3, 1, 0);
  EXPECT_TRUE(selection.Captured);
  EXPECT_EQ(selection.Buffer.size(), 4u * 1u * 3u);
  EXPECT_EQ(TRectangleSelection::TextureSize(1), 1);
  EXPECT_EQ(TRectangleSelection::TextureSize(1025), 2048);
}

}  // namespace
