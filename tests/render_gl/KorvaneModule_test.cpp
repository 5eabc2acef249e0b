// Screenshots of a module drawn by a real driver into the wrapper's off-screen framebuffer.
#include "GLTestContext.h"

#include "render/OpenGL.h"
#include "render/OpenGLWrapper.h"
#include "shell/KorvaneModule.h"
#include "view/ViewPort.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <string>

using namespace ogl;

namespace {

// QRgb is laid out as AARRGGBB; the alpha is FF because pixel() reports an RGB32 image as opaque.
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Blue = 0xFF0000FF;
constexpr GLenum FramebufferBinding = 0x8CA6;  // GL_FRAMEBUFFER_BINDING_EXT

// Draws the upper left quarter of its frame red and the rest blue.
class TQuarterModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "quarter"; }
  void Render() override {
    // The context is shared with other tests, and any of these left on could change the plain
    // colours or hide a quad.
    for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_TEXTURE_2D})
      glDisable(cap);
    // With both matrices identity the corners are clip coordinates, -1 … 1 over the whole frame,
    // so the picture is the same at any viewport size.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    Quad(-1, -1, 1, 1, 0, 0, 1);
    // Without a depth test the later quad wins, so red must come after blue. GL's y points up: 0 …
    // 1 is the upper half.
    Quad(-1, 0, 0, 1, 1, 0, 0);
  }

private:
  static void Quad(float x1, float y1, float x2, float y2, float r, float g, float b) {
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
  }
};

void ExpectQuarters(const QImage& image) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(image.size(), QSize(1600, 1200));
  EXPECT_EQ(image.pixel(10, 10), Red) << "the top row of the frame is the top row of the image";
  // The points lie 10 pixels either side of the centre (800, 600), so a shifted edge shows. An
  // upside-down image would be red at (10, 610).
  EXPECT_EQ(image.pixel(790, 590), Red);
  EXPECT_EQ(image.pixel(810, 10), Blue);
  EXPECT_EQ(image.pixel(10, 610), Blue);
  EXPECT_EQ(image.pixel(1599, 1199), Blue);
}

TEST(KorvaneModuleScreenshot, APNGOfTheOffScreenFrameAndTheWindowRestored) {
  KORVANE_REQUIRE_GL();
  TOpenGLWrapper wrapper(&glContext->Screen);
  wrapper.InitGL(0x00FF00);
  ASSERT_TRUE(wrapper.GetOffscreenSupported());
  wrapper.SetViewport(0, 0, 300, 200, true);
  TQuarterModule module(nullptr);
  // The module keeps the wrapper's address, so the wrapper is declared first and destroyed last.
  module.GLWrapper = &wrapper;
  module.GetViewPort()->SetSize(300, 200);

  // A window of 300 × 200 pixels still gives a screenshot of 1600 × 1200.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString name = folder.filePath("screenshot.png");
  module.SaveScreenshotToFile(name.toStdString());
  // Converted to RGB32 so that the pixels compare equal to the constants, whatever format the file
  // was loaded in.
  ExpectQuarters(QImage(name, "PNG").convertToFormat(QImage::Format_RGB32));

  // The frame was drawn at 1600 × 1200 off screen; the viewport, the view port's size and the
  // render target must all be back at the window's values.
  std::array<GLint, 4> viewport{};
  glGetIntegerv(GL_VIEWPORT, viewport.data());
  EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 300, 200}));
  EXPECT_EQ(module.GetViewPort()->GetWidth(), 300);
  EXPECT_EQ(module.GetViewPort()->GetHeight(), 200);
  EXPECT_EQ(wrapper.GetRenderTarget(), 0);
  // Starts at -1 so that a query that writes nothing cannot pass for the window's framebuffer 0.
  GLint framebuffer = -1;
  glGetIntegerv(FramebufferBinding, &framebuffer);
  EXPECT_EQ(framebuffer, 0) << "drawing goes to the window again";
  EXPECT_EQ(glGetError(), 0u);
}

// The clipboard image is checked by its pixels, the printed file only by its number of pages.
TEST(KorvaneModuleScreenshot, TheClipboardAndThePrintedPageHoldTheSameFrame) {
  KORVANE_REQUIRE_GL();
  TOpenGLWrapper wrapper(&glContext->Screen);
  wrapper.InitGL(0x00FF00);
  ASSERT_TRUE(wrapper.GetOffscreenSupported());
  wrapper.SetViewport(0, 0, 300, 200, true);
  TQuarterModule module(nullptr);
  module.GLWrapper = &wrapper;
  module.GetViewPort()->SetSize(300, 200);

  module.CopyScreenshotToClipboard();
  ExpectQuarters(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32));

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString name = folder.filePath("screenshot.pdf");
  {
    // The printer lives only in this block, so it is finished with the file before pdfinfo reads
    // it.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(name);
    module.PrintScreenshotTo(printer);
  }
  QProcess info;
  info.start("pdfinfo", {name});
  // Also false when pdfinfo cannot be started, so the test needs that tool; the limit is 20
  // seconds.
  ASSERT_TRUE(info.waitForFinished(20000));
  const std::string text = info.readAllStandardOutput().toStdString();
  const size_t pages = text.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << text;
  // "Pages:" has 6 characters, and stoi skips the blanks before the number.
  EXPECT_EQ(std::stoi(text.substr(pages + 6)), 1);
  EXPECT_EQ(module.GetViewPort()->GetWidth(), 300);
  EXPECT_EQ(wrapper.GetRenderTarget(), 0);
}

}  // namespace
