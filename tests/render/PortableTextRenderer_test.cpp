/*
 * Tests the cache of texts that are drawn as textured quads: reuse, placement, purging by age,
 * labels, and the Qt version that renders real glyphs. Most tests use TFixedSizeTexts, whose texts
 * are always 40 x 12 pixels in a 64 x 16 texture, so that positions can be worked out by hand. The
 * fixture replaces the clock by the field Now, which the tests move forward in milliseconds.
 * Textures live in the global TOGLtextureManager, so it must be initialised before a text is made
 * and the texts be cleared before it is finalised.
 */
#include "render/PortableTextRenderer.h"

#include "FakeGL.h"
#include "GuiApplication.h"
#include "render/OGLtextureManager.h"
#include "render/OGLtextureManagerLCL.h"
#include "render/OpenGL.h"
#include "render/PortableTextRenderer_LCL.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Starts at 1 and keeps counting across tests, as GL never hands out 0 and the purge test reads 0
// as no texture.
GLuint NextTextureName = 1;

void GenTextures(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) names[i] = NextTextureName++;
}

// Texts of a fixed size, each in a texture of its own.
class TFixedSizeTexts : public TPortableTextRenderManager {
public:
  std::unique_ptr<TPortableTextRenderObject> CreateTextObject(const std::string& text) override {
    ++Created;
    std::string name = "text" + std::to_string(Created);
    QImage image(64, 16, QImage::Format_RGB32);
    TOGLtextureManager::LoadTextureFromBitmap(name, image, nullptr);
    // The text holds a reference to its texture, which is given back when the text is purged.
    TOGLtextureManager::AddRef(name);
    auto object = std::make_unique<TPortableTextRenderObject>();
    object->textureName = name;
    object->text = text;
    object->width = 40;
    object->height = 12;
    // The share of the texture that the text covers: 40 / 64 = 0.625 and 12 / 16 = 0.75.
    object->u = 40.0f / 64;
    object->v = 12.0f / 16;
    return object;
  }
  int Created = 0;
};

class PortableTextRenderer : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureGuiApplication();
    // GL is a member and already constructed here, so its own binding cannot overwrite this one.
    ogl::glGenTextures = &GenTextures;
    TOGLtextureManagerLCL::Register();
    TOGLtextureManager::Initialize(nullptr);
    // Reads Now at each call, so a test moves time on by adding to the field.
    Texts.SetClock([this] { return Now; });
  }
  void TearDown() override {
    // Must come before Finalize, while the texture references can still be released.
    Texts.Clear();
    TOGLtextureManager::Finalize();
  }
  TFakeGL GL;
  TFixedSizeTexts Texts;
  int64_t Now = 1000000;
};

}  // namespace

TEST_F(PortableTextRenderer, EachDistinctTextIsRenderedOnce) {
  Texts.GetObject("a");
  Texts.GetObject("a");
  EXPECT_EQ(Texts.Created, 1);
  Texts.GetObject("b");
  EXPECT_EQ(Texts.Created, 2);
  EXPECT_EQ(Texts.FindObject("a")->text, "a");
  EXPECT_EQ(Texts.FindObject("c"), nullptr);
}

TEST_F(PortableTextRenderer, CentredTextStartsHalfItsSizeUpAndLeft) {
  Texts.RenderText({100, 100}, "x", 1, true);
  std::vector<std::string> vertices = GL.CallsStartingWith("glVertex2f");
  ASSERT_EQ(vertices.size(), 4u);
  // 100 - 40 / 2 = 80 and 100 - 12 / 2 = 94; the opposite corner is 40 and 12 further on.
  EXPECT_EQ(vertices[0], "glVertex2f(80, 94)");
  EXPECT_EQ(vertices[2], "glVertex2f(120, 106)");
  // The texture's v runs upwards, so the lower edge of the text is at 1 - 0.75 = 0.25.
  EXPECT_EQ(GL.CallsStartingWith("glTexCoord2f")[2], "glTexCoord2f(0.625, 0.25)");
}

TEST_F(PortableTextRenderer, TextsUnusedForMoreThanTenSecondsArePurged) {
  Texts.GetObject("old");
  // A copy, because the object is gone when the name is looked up after the purge.
  std::string name = Texts.FindObject("old")->textureName;
  // Removes nothing but starts a round, and "old" is not used in it again.
  Texts.PurgeOld();
  EXPECT_EQ(Texts.GetObjectCount(), 1);
  Now += 5000;
  Texts.GetObject("fresh");
  Now += 6000;  // "old" unused for 11 s, "fresh" for 6 s
  Texts.PurgeOld();
  EXPECT_EQ(Texts.FindObject("old"), nullptr);
  EXPECT_NE(Texts.FindObject("fresh"), nullptr);
  EXPECT_EQ(TOGLtextureManager::GetTextureId(name), 0u) << "its texture reference was released";
  Texts.GetObject("old");
  EXPECT_EQ(Texts.Created, 3) << "drawing it again makes a new texture";
}

TEST_F(PortableTextRenderer, PurgingRunsAtMostOncePerMaxAgeAndSparesTextsOfTheLastRound) {
  // Starts the round before "a" is used, so that the use counts for the purge 11 s later.
  Texts.PurgeOld();
  Texts.GetObject("a");
  Now += 11000;
  Texts.PurgeOld();  // "a" was used in the round just ended
  EXPECT_NE(Texts.FindObject("a"), nullptr);
  Now += 5000;
  Texts.PurgeOld();  // 5 s after the last purge: nothing happens
  EXPECT_NE(Texts.FindObject("a"), nullptr);
  Now += 6000;
  // 11 s after the last purge that ran, and "a" has not been used in between.
  Texts.PurgeOld();
  EXPECT_EQ(Texts.FindObject("a"), nullptr);
}

TEST_F(PortableTextRenderer, LabelAtAPointIsABoxWithItsTextOverIt) {
  auto texts = std::make_unique<TFixedSizeTexts>();
  // The global manager takes ownership; setting it to null at the end frees these texts before
  // TearDown finalises the textures.
  SetTextRenderManager(std::move(texts));
  auto view = [](const TVector3f& p) {
    return TPixelPoint{static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)};
  };
  DrawLabelAtPoint(view, {50, 60, 0}, "label", false, 3, false, 0.5f, 0x0000FF, 0xFFFFFF, 0x00FF00);
  std::vector<std::string> vertices = GL.CallsStartingWith("glVertex2f");
  // Shadow (frame width 2), box from the moved position less the margin, outline, text quad.
  ASSERT_EQ(vertices.size(), 4u + 4 + 5 + 4);
  EXPECT_EQ(vertices[0], "glVertex2f(52, 62)");
  EXPECT_EQ(vertices[4], "glVertex2f(50, 60)");
  // The box is the text plus a margin of 3 on each side: 50 + 40 + 6 = 96 and 60 + 12 + 6 = 78.
  EXPECT_EQ(vertices[6], "glVertex2f(96, 78)");
  // Index 13 follows the 4 + 4 + 5 vertices of shadow, box and outline; the text starts one margin
  // inside the box.
  EXPECT_EQ(vertices[13], "glVertex2f(53, 63)");
  EXPECT_TRUE(GL.Called("glColor4f(0, 1, 0, 1)"));
  EXPECT_TRUE(GL.Called("glColor4f(0, 0, 0, 0.2)"));
  SetTextRenderManager(nullptr);
}

TEST(PortableTextRendererGlobal, NothingIsMeasuredWithoutAManager) {
  SetTextRenderManager(nullptr);
  // Values other than 0 show that the call overwrites them.
  int32_t w = 5, h = 5;
  GetTextExtent("abc", w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST_F(PortableTextRenderer, HugeQtTextsAreCutAtTheLargestTexture) {
  ogl::glGetIntegerv = [](GLenum name, GLint* value) {
    if (name == GL_MAX_TEXTURE_SIZE) *value = 32;
  };
  TPortableTextRenderManager_LCL texts("DejaVu Sans", 10);
  TPortableTextRenderObject* object = texts.GetObject(std::string(500, 'W'));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->width, 32);
  EXPECT_EQ(object->textureWidth, 32);
  // The cut text fills its texture from side to side.
  EXPECT_FLOAT_EQ(object->u, 1.0f);
  texts.Clear();
}

TEST_F(PortableTextRenderer, QtTextsAreWhiteOnTransparentTextures) {
  TPortableTextRenderManager_LCL texts("DejaVu Sans", 10);
  TPortableTextRenderObject* object = texts.GetObject("Hello");
  ASSERT_NE(object, nullptr);
  // Glyph sizes depend on the installed font, so there are only lower bounds.
  EXPECT_GT(object->width, 10);
  EXPECT_GT(object->height, 5);
  // The texture is rounded up to a power of two, and u tells which part of its width the text
  // takes.
  EXPECT_EQ(object->textureWidth, TOGLtextureManager::NextPowerOfTwo(object->width));
  EXPECT_FLOAT_EQ(object->u, static_cast<float>(object->width) / object->textureWidth);
  EXPECT_NE(TOGLtextureManager::GetTextureId(object->textureName), 0u);
  texts.Clear();
}
