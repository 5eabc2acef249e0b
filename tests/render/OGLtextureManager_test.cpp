/*
 * Checks the texture manager on a fake GL, from rendered text, bitmaps and image streams to ruler
 * arithmetic. The fixture puts its own name generator and size query into the GL function
 * pointers, registers the Qt-based manager and only then initializes the static one. Textures are
 * kept by name, so a test sees its results through lookups of id and size or through the recorded
 * GL calls. Exact pixel sizes come from the font metrics measured at run time, because they differ
 * between systems. The ruler tests call static functions and need no fixture.
 */
#include "render/OGLtextureManager.h"

#include "FakeGL.h"
#include "GuiApplication.h"
#include "foundation/Stream.h"
#include "render/OGLtextureManagerLCL.h"
#include "render/OpenGL.h"
#include "tests/RaisedMessage.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace {

// Starts at 1 because GL reserves 0 for no texture, and GetTextureId gives 0 for an unknown name.
// It is not reset, so names stay distinct across tests.
GLuint NextTextureName = 1;
// At 0 the tests get textures with no size cap; a positive value acts as the cap, as in the test
// with 64.
GLint MaxTextureSize = 0;

void GenTextures(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) names[i] = NextTextureName++;
  RecordGLCall("glGenTextures(" + std::to_string(n) + ")");
}

void GetIntegerv(GLenum name, GLint* value) {
  // Other queries leave the caller's value untouched, so whatever it held before stays.
  if (name == GL_MAX_TEXTURE_SIZE) *value = MaxTextureSize;
}

class OGLtextureManager : public ::testing::Test {
protected:
  void SetUp() override {
    // Qt needs a GUI application object before fonts can be used.
    EnsureGuiApplication();
    ogl::glGenTextures = &GenTextures;
    ogl::glGetIntegerv = &GetIntegerv;
    MaxTextureSize = 0;
    TOGLtextureManagerLCL::Register();
    TOGLtextureManager::Initialize(nullptr);
  }
  void TearDown() override { TOGLtextureManager::Finalize(); }
  // Built before SetUp, so the pointers assigned there come after its constructor, and destroyed
  // after TearDown, so the deletions in Finalize still reach it.
  TFakeGL GL;
};

std::string PngBytes(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGBA8888);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // QImage can only save to an open device, and the buffer writes straight into the byte array
  // above.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

void Fill(TMemoryStream& stream, const std::string& bytes) {
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end, from where a reader would find nothing.
  stream.SetPosition(0);
}

}  // namespace

TEST_F(OGLtextureManager, TextImageOf100By30PixelsGivesA128By32Texture) {
  TOGLtextTextureParams p;
  p.Text = "Ab";
  p.FontName = "DejaVu Sans";
  p.FontSize = 10;
  QFont font(QString::fromStdString(p.FontName));
  font.setPointSize(p.FontSize);
  // Measuring against an image makes the metrics use an image's resolution, not that of a screen,
  // so point sizes give the same pixel sizes as in the rendering.
  QImage device(1, 1, QImage::Format_RGB32);
  QFontMetrics metrics(font, &device);
  p.FrameWidth = 2;
  // The margin makes up what is missing to 100 pixels: the frame takes 2 on each side, the text
  // its measured width. The top margin fills up to 30 in the same way.
  p.LeftMargin = 100 - 4 - metrics.horizontalAdvance("Ab");
  p.TopMargin = 30 - 4 - metrics.height();
  // With a font taller than expected the margin would vanish or turn negative, and the sizes below
  // would mean nothing.
  ASSERT_GT(p.TopMargin, 0);
  p.BackgroundColor = 0x00000000u;
  p.FrameColor = 0xFF0000FFu;  // opaque red
  TOGLtexCoords coords = TOGLtextureManager::CreateTextTexture("text", p);
  // The image sits in a texture whose sides are rounded up to powers of two, so only 100 / 128 of
  // the width and 30 / 32 of the height are used.
  EXPECT_DOUBLE_EQ(coords.Right, 0.78125);
  EXPECT_DOUBLE_EQ(coords.Top, 0.9375);
  EXPECT_EQ(coords.Left, 0);
  EXPECT_EQ(coords.Bottom, 0);
  int32_t w = 0, h = 0;
  // The two queries are easy to confuse: this one gives the padded 128 by 32, while GetTextureSize
  // gives the 100 by 30 actually drawn.
  TOGLtextureManager::GetImageSize("text", w, h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 32);
  TOGLtextureManager::GetTextureSize("text", w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 30);
  EXPECT_NE(TOGLtextureManager::GetTextureId("text"), 0u);
}

TEST_F(OGLtextureManager, TextPixelsBlendBetweenBackgroundAndTextColourAndCarryTheFrame) {
  // Draw through a subclass that hands the data out.
  class TProbe : public TOGLtextureManagerLCL {
  public:
    TProbe() : TOGLtextureManagerLCL(nullptr) {}
    void Render(TOGLtextureData& data, const TOGLtextTextureParams& p) {
      TOGLtexCoords coords;
      RenderText(data, p, coords);
    }
  };
  TProbe probe;
  TOGLtextTextureParams p;
  p.Text = "M";
  p.FontName = "DejaVu Sans";
  p.FontSize = 20;
  // Red is in the lowest byte and alpha in the highest, so this value becomes the bytes 0, 255, 0,
  // 255 in the pixel data.
  p.TextColor = 0xFF00FF00u;        // opaque green
  p.BackgroundColor = 0x80FF0000u;  // half-transparent blue
  p.FrameWidth = 1;
  p.FrameColor = 0xFF0000FFu;
  TOGLtextureData data;
  probe.Render(data, p);
  auto pixel = [&](int x, int row) {
    // Rows are data.Width pixels apart, padding included. Stepping by ImageWidth would drift
    // sideways from row to row.
    const uint8_t* q = data.Pixels.data() + (static_cast<size_t>(row) * data.Width + x) * 4;
    return std::array<int, 4>{q[0], q[1], q[2], q[3]};
  };
  EXPECT_EQ(pixel(0, 0), (std::array<int, 4>{255, 0, 0, 255}));  // frame
  EXPECT_EQ(pixel(data.ImageWidth - 1, 5), (std::array<int, 4>{255, 0, 0, 255}));
  // Glyph edges mix both colours and glyph shapes vary, so it is enough to find one fully covered
  // and one fully uncovered pixel inside the frame.
  bool sawText = false, sawBackground = false;
  for (int row = 1; row < data.ImageHeight - 1; ++row)
    for (int x = 1; x < data.ImageWidth - 1; ++x) {
      auto c = pixel(x, row);
      sawText = sawText || c == std::array<int, 4>{0, 255, 0, 255};
      sawBackground = sawBackground || c == std::array<int, 4>{0, 0, 255, 128};
    }
  EXPECT_TRUE(sawText);
  EXPECT_TRUE(sawBackground);
}

TEST_F(OGLtextureManager, HugeTextsAreClampedToTheLargestTexture) {
  MaxTextureSize = 64;
  TOGLtextTextureParams p;
  // The line of 400 letters is too wide and the run of line breaks too tall, so both directions
  // hit the limit. The image then fills the whole texture and both coordinates reach 1.
  p.Text = std::string(400, 'W') + "\n" + std::string(10, '\n');
  p.FontName = "DejaVu Sans";
  TOGLtexCoords coords = TOGLtextureManager::CreateTextTexture("huge", p);
  int32_t w = 0, h = 0;
  TOGLtextureManager::GetImageSize("huge", w, h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  EXPECT_DOUBLE_EQ(coords.Right, 1.0);
  EXPECT_DOUBLE_EQ(coords.Top, 1.0);
}

// A text wider than the widest the texture may be wraps: between words, and inside a word
// longer than a line. Eight words with room for three give three lines as wide as three words.
TEST_F(OGLtextureManager, LinesWiderThanTheLimitWrap) {
  QFont font("DejaVu Sans");
  font.setPointSize(10);
  QImage device(1, 1, QImage::Format_RGB32);
  const QFontMetrics metrics(font, &device);
  // Two margins of 7 and two frame edges of 2 make 18, the same in both directions.
  const int frameAndMargins = 2 * 7 + 2 * 2;
  const int threeWords = metrics.horizontalAdvance("word word word");
  // Half of another word is left over, so a fourth never fits, and small rounding in the metrics
  // cannot tip the result.
  const int room = threeWords + metrics.horizontalAdvance(" word") / 2;
  const std::string eightWords = "word word word word word word word word";
  const std::string longWord(60, 'W');
  struct Case {
    std::string Text;
    int32_t MaxWidth;
    int32_t Width;  // 0: at most the limit
    int32_t Lines;  // 0: more than one
  };
  // A limit of 0 means none. The eight words break as 3 + 3 + 2; in the fourth case the first line
  // and the blank one make it five, with each CR LF pair counted as one break. Where the long word
  // breaks depends on the font, so that case only sets bounds.
  const Case cases[] = {
      {eightWords, 0, metrics.horizontalAdvance(QString::fromStdString(eightWords)), 1},
      {eightWords, 10000, metrics.horizontalAdvance(QString::fromStdString(eightWords)), 1},
      {eightWords, room + frameAndMargins, threeWords, 3},
      {"word word\r\n\r\n" + eightWords, room + frameAndMargins, threeWords, 5},
      {longWord, 120, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text + " within " + std::to_string(c.MaxWidth));
    TOGLtextTextureParams p;
    p.Text = c.Text;
    p.FontName = "DejaVu Sans";
    p.FontSize = 10;
    p.TopMargin = p.BottomMargin = p.LeftMargin = p.RightMargin = 7;
    p.FrameWidth = 2;
    p.MaxWidth = c.MaxWidth;
    TOGLtextureManager::CreateTextTexture("wrapped", p);
    int32_t w = 0, h = 0;
    TOGLtextureManager::GetTextureSize("wrapped", w, h);
    // All cases share one name, so the entry is given up before the next one is made.
    TOGLtextureManager::Release("wrapped");
    if (c.Width > 0)
      EXPECT_EQ(w, c.Width + frameAndMargins);
    else
      EXPECT_LE(w, c.MaxWidth);
    if (c.Lines > 0)
      EXPECT_EQ(h, c.Lines * metrics.height() + frameAndMargins);
    else
      EXPECT_GE(h, 2 * metrics.height() + frameAndMargins);
  }
}

TEST_F(OGLtextureManager, NamesAreLoadedOnceAndCountedUses) {
  QImage image(4, 4, QImage::Format_RGBA8888);
  image.fill(Qt::red);
  TOGLtextureManager::LoadTextureFromBitmap("a", image, nullptr);
  uint32_t first = TOGLtextureManager::GetTextureId("a");
  // The name is already known, so the second load keeps the existing texture and its id.
  TOGLtextureManager::LoadTextureFromBitmap("a", image, nullptr);
  EXPECT_EQ(TOGLtextureManager::GetTextureId("a"), first);
  EXPECT_FALSE(TOGLtextureManager::AddRef("unknown"));
  EXPECT_FALSE(TOGLtextureManager::AddRef(""));
  TOGLtextureManager::Release("unknown");
  EXPECT_TRUE(TOGLtextureManager::AddRef("a"));
  // Loading does not count as a use, even when done twice: one AddRef and one Release are enough
  // to delete the texture.
  TOGLtextureManager::Release("a");
  EXPECT_EQ(TOGLtextureManager::GetTextureId("a"), 0u);
  EXPECT_TRUE(GL.Called("glDeleteTextures(1, *)"));
}

TEST_F(OGLtextureManager, BitmapCallbackMayChangeTheDataAndRowsStartAtTheBottom) {
  QImage image(2, 2, QImage::Format_RGBA8888);
  image.fill(Qt::black);
  image.setPixelColor(0, 1, Qt::white);  // bottom-left pixel of the image
  std::vector<uint8_t> seen;
  TOGLtextureManager::LoadTextureFromBitmap("b", image, [&](TOGLtextureData& data) {
    // The pixels are copied before the callback alters them, so the checks see what the loader
    // produced.
    seen = data.Pixels;
    data.Pixels[3] = 7;
  });
  ASSERT_EQ(seen.size(), 16u);
  // Byte 0 is the bottom-left pixel, the white one. A row is 2 * 4 = 8 bytes, so byte 8 starts the
  // upper row, which is black.
  EXPECT_EQ(seen[0], 255);
  EXPECT_EQ(seen[8], 0);
}

TEST_F(OGLtextureManager, AFailedDecodeLeavesNoEntryBehind) {
  TMemoryStream broken;
  Fill(broken, "not an image");
  EXPECT_EQ(RaisedMessageOf<EOGLtextureManager>([&] {
              TOGLtextureManager::LoadTextureFromStream("t.png", broken, TextureKindPNG);
            }),
            "could not read the PNG texture image");
  EXPECT_FALSE(TOGLtextureManager::AddRef("t.png"));
  TMemoryStream good;
  Fill(good, PngBytes(3, 5, Qt::blue));
  // A leftover entry under this name would make the load be skipped as already done, so success
  // here shows that the failed attempt was fully undone.
  TOGLtextureManager::LoadTextureFromStream("t.png", good, TextureKindPNG);
  EXPECT_NE(TOGLtextureManager::GetTextureId("t.png"), 0u);
  int32_t w = 0, h = 0;
  TOGLtextureManager::GetTextureSize("t.png", w, h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 5);
}

TEST_F(OGLtextureManager, UnknownStreamKindIsRejected) {
  TMemoryStream stream;
  Fill(stream, PngBytes(1, 1, Qt::blue));
  try {
    // The stream holds a valid image, so the kind alone can cause the exception.
    TOGLtextureManager::LoadTextureFromStream("x", stream, 7);
    FAIL() << "no exception";
  } catch (const EOGLtextureManager& e) {
    EXPECT_STREQ(e.what(), "invalid texture stream type");
  }
}

TEST_F(OGLtextureManager, StreamTextureNamesTellImagesApartByContent) {
  TMemoryStream red, blue, red2;
  Fill(red, PngBytes(2, 2, Qt::red));
  Fill(blue, PngBytes(2, 2, Qt::blue));
  Fill(red2, PngBytes(2, 2, Qt::red));
  // Moves off the start to show that the name is taken from the whole content and that the
  // position is put back. The second red stream stays at 0 and must still give the same name.
  red.SetPosition(3);
  std::string redName = TOGLtextureManager::GetStreamTextureName("texture.png", red);
  EXPECT_EQ(red.GetPosition(), 3);
  EXPECT_TRUE(redName.starts_with("texture.png#"));
  EXPECT_EQ(redName.size(), std::string("texture.png#").size() + 64);
  EXPECT_NE(redName, TOGLtextureManager::GetStreamTextureName("texture.png", blue));
  EXPECT_EQ(redName, TOGLtextureManager::GetStreamTextureName("texture.png", red2));
}

TEST_F(OGLtextureManager, FinalizeDeletesEveryTextureInOneCall) {
  QImage image(1, 1, QImage::Format_RGBA8888);
  TOGLtextureManager::LoadTextureFromBitmap("a", image, nullptr);
  TOGLtextureManager::LoadTextureFromBitmap("b", image, nullptr);
  // Gives one texture a use and leaves the other without, since Finalize has to delete both
  // whatever their counts.
  TOGLtextureManager::AddRef("a");
  TOGLtextureManager::Finalize();
  EXPECT_EQ(GL.CallsStartingWith("glDeleteTextures"),
            (std::vector<std::string>{"glDeleteTextures(2, *)"}));
  EXPECT_EQ(TOGLtextureManager::GetTextureId("a"), 0u);
}

TEST(OGLtextureManagerRuler, LabelsDropTrailingZerosAndPoint) {
  struct Case {
    double value;
    const char* text;
  };
  // Values are cut to two decimals before the zeros go. The double nearest 1.005 lies just below
  // it and becomes 1.00, and 120.125 is an exact tie that goes to the even digit. The zero in 10
  // stands before the point and has to stay.
  const Case cases[] = {{2.5, "2.5"}, {3.0, "3"}, {0.25, "0.25"}, {10.0, "10"}, {0.0, "0"},
                        {1.005, "1"}, {120.125, "120.12"}};
  for (const Case& c : cases) EXPECT_EQ(TOGLtextureManager::FormatRulerLabel(c.value), c.text);
}

TEST(OGLtextureManagerRuler, StepsKeepTheMajorStepBetween40And100Pixels) {
  struct Case {
    double factor, pixelSize, major, minor;
  };
  // Steps are round numbers in the displayed unit and are then scaled by the factor: for 25.4 they
  // are 2.5 and 0.5 units, giving 63.5 and 12.7. A major step holds five minor ones, or two in the
  // third case.
  const Case cases[] = {
      {1, 1, 50, 10}, {1, 10, 500, 100}, {1, 0.01, 1, 0.5}, {25.4, 1, 63.5, 12.7}};
  for (const Case& c : cases) {
    double major = 0, minor = 0;
    TOGLtextureManager::ComputeRulerSteps(c.factor, c.pixelSize, major, minor);
    EXPECT_NEAR(major, c.major, 1e-9) << c.factor << " " << c.pixelSize;
    EXPECT_NEAR(minor, c.minor, 1e-9) << c.factor << " " << c.pixelSize;
    EXPECT_GE(major / c.pixelSize, 40);
    EXPECT_LE(major / c.pixelSize, 200);
  }
}

TEST(OGLtextureManagerRuler, MillimetreRulersSwitchToMetresAndMicrometres) {
  std::string unit = "mm";
  double factor = 1;
  TOGLtextureManager::ChooseRulerUnit(500, unit, factor);
  EXPECT_EQ(unit, "m");
  EXPECT_EQ(factor, 1000);
  // Unit and factor are both read and overwritten by the call, so each case has to set them again.
  unit = "mm";
  factor = 1;
  TOGLtextureManager::ChooseRulerUnit(0.05, unit, factor);
  // The escapes are the UTF-8 bytes of the micro sign; the letter m is no hex digit and so ends
  // the second one.
  EXPECT_EQ(unit, "\xC2\xB5m");
  EXPECT_EQ(factor, 0.001);
  unit = "inch";
  factor = 25.4;
  // Only millimetres are switched: another unit keeps its name and factor however long the ruler
  // is.
  TOGLtextureManager::ChooseRulerUnit(5000, unit, factor);
  EXPECT_EQ(unit, "inch");
  EXPECT_EQ(factor, 25.4);
}
