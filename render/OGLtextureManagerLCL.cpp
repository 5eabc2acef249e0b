// Texture manager with Qt: image decoding, text and ruler drawing into RGBA pixel arrays.
#include "render/OGLtextureManagerLCL.h"

#include "foundation/Stream.h"

#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Produces the pixel arrays the base manager uploads: converted or decoded images, text blocks and
// ruler scales, all made with Qt. Qt images start at the top row and the arrays at the bottom, so
// the rows are reversed on the way. Images keep their own size, whereas text and rulers first go
// through LayoutTexture, which pads the array to powers of two, and are painted on a QImage of the
// content size before being copied in. Register must run before the base class's Initialize, which
// creates nothing without a factory. Decoding errors are thrown, and Load then drops the entry.
QColor FromBGR(int32_t color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Index 0 is red and 3 is alpha, the same order as the bytes of a texel.
uint8_t Byte(uint32_t color, int index) {
  return static_cast<uint8_t>((color >> (8 * index)) & 0xFF);
}

// The weight must lie in 0 to 1: 0 gives from, 1 gives to, and 0.2 between 100 and 200 gives 120.
uint8_t Blend(double weight, uint8_t from, uint8_t to) {
  return static_cast<uint8_t>(std::nearbyint((1 - weight) * from + weight * to));
}

QFont MakeFont(const std::string& name, int32_t size) {
  QFont font(QString::fromStdString(name));
  // Qt rejects point sizes of 0 or less, so the smallest is 1.
  font.setPointSize(std::max(size, 1));
  return font;
}

// Writes the image's pixels into the first ImageWidth texels of the array rows, the bottom row
// of the image first; convert turns one pixel of the image into RGBA bytes.
template <class TConvert>
void CopyRowsFromBottom(TOGLtextureData& data, const QImage& image, TConvert convert) {
  // The smaller size on each axis keeps both the reads and the writes inside their buffers.
  int rows = std::min(data.ImageHeight, image.height());
  int columns = std::min(data.ImageWidth, image.width());
  for (int row = 0; row < rows; ++row) {
    // Reading pixels as QRgb needs a 32-bit image format; both callers pass Format_RGB32.
    const auto* source =
        reinterpret_cast<const QRgb*>(image.constScanLine(image.height() - 1 - row));
    // Rows are spaced by the padded Width, not ImageWidth, so the texels to the right of the
    // content keep their zeros.
    uint8_t* target = data.Pixels.data() + static_cast<size_t>(row) * data.Width * 4;
    for (int x = 0; x < columns; ++x) convert(source[x], target + x * 4);
  }
}

const char* FormatOfKind(int32_t kind) {
  switch (kind) {
    case TextureKindPNG: return "PNG";
    case TextureKindBMP: return "BMP";
    case TextureKindJPEG: return "JPEG";
    case TextureKindTIFF: return "TIFF";
    case TextureKindTGA: return "TGA";
    default: return nullptr;
  }
}

// Each line broken into lines no wider than the room, between words where a word fits and
// anywhere in a word that does not; the spaces at the end of a line are dropped.
QStringList WrapLines(const QStringList& lines, const QFont& font, QImage& device, int room) {
  QStringList wrapped;
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString& line : lines) {
    // Laying out against the same device as the caller's font metrics makes the wrapped widths
    // agree with those measured later.
    QTextLayout layout(line, font, &device);
    layout.setTextOption(option);
    // An empty line, too, is one line of the layout.
    layout.beginLayout();
    for (QTextLine piece = layout.createLine(); piece.isValid(); piece = layout.createLine()) {
      // Setting the width is what breaks the line; the piece's start and length are valid only
      // after it.
      piece.setLineWidth(room);
      QString text = line.mid(piece.textStart(), piece.textLength());
      while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
      wrapped.append(text);
    }
    layout.endLayout();
  }
  return wrapped;
}

}  // namespace

TOGLtextureManagerLCL::TOGLtextureManagerLCL(TOGLscreen* screen) : TOGLtextureManager(screen) {}

void TOGLtextureManagerLCL::Register() {
  SetManagerClass([](TOGLscreen* screen) -> std::unique_ptr<TOGLtextureManager> {
    return std::make_unique<TOGLtextureManagerLCL>(screen);
  });
}

void TOGLtextureManagerLCL::ConvertBitmap(TOGLtextureData& data, const QImage& image) {
  // This format stores red, green, blue, alpha bytes on any byte order, so whole rows can be
  // copied unchanged.
  QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  data.Format = 2;
  // The array is exactly the image's size, with no padding, so the content fills the whole
  // texture.
  data.ImageWidth = data.Width = rgba.width();
  data.ImageHeight = data.Height = rgba.height();
  data.Size = data.Width * data.Height * 4;
  data.Pixels.resize(static_cast<size_t>(data.Size));
  for (int row = 0; row < data.Height; ++row)
    std::memcpy(data.Pixels.data() + static_cast<size_t>(row) * data.Width * 4,
                rgba.constScanLine(data.Height - 1 - row), static_cast<size_t>(data.Width) * 4);
}

void TOGLtextureManagerLCL::DecodeImageStream(TOGLtextureData& data, TStream& stream,
                                              int32_t kind) {
  const char* format = FormatOfKind(kind);
  // An unknown kind fails before the stream is touched.
  if (format == nullptr) throw EOGLtextureManager("invalid texture stream type");
  stream.SetPosition(0);
  QByteArray bytes;
  char buffer[65536];
  for (int64_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<qsizetype>(n));
  QImage image;
  if (!image.loadFromData(bytes, format))
    throw EOGLtextureManager(std::string("could not read the ") + format + " texture image");
  ConvertBitmap(data, image);
}

void TOGLtextureManagerLCL::RenderText(TOGLtextureData& data, const TOGLtextTextureParams& p,
                                       TOGLtexCoords& coords) {
  QFont font = MakeFont(p.FontName, p.FontSize);
  // The one-pixel image gives the metrics the resolution of an image rather than of the screen,
  // matching the image painted below.
  QImage measure(1, 1, QImage::Format_RGB32);
  QFontMetrics metrics(font, &measure);
  int frame = std::max(p.FrameWidth, 0);
  QStringList lines = QString::fromStdString(p.Text).split('\n');
  // Text with CR LF line ends would otherwise keep a stray character that adds to the width.
  for (QString& line : lines)
    if (line.endsWith('\r')) line.chop(1);
  if (p.MaxWidth > 0) {
    // A view too narrow for a few words still gets lines of a few words.
    const int room = std::max(p.MaxWidth - p.LeftMargin - p.RightMargin - 2 * frame,
                              8 * metrics.averageCharWidth());
    lines = WrapLines(lines, font, measure, room);
  }
  int textWidth = 0;
  for (const QString& line : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
  int lineHeight = metrics.height();
  int textHeight = lineHeight * static_cast<int>(lines.size());
  // A 100 x 20 text with margins of 4 and a frame of 1 makes a 110 x 30 image in a 128 x 32 array.
  LayoutTexture(data, p.LeftMargin + textWidth + p.RightMargin + 2 * frame,
                p.TopMargin + textHeight + p.BottomMargin + 2 * frame, coords);

  QImage image(data.ImageWidth, data.ImageHeight, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    // The inner block ends the painter before the image's pixels are read.
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (int i = 0; i < lines.size(); ++i)
      painter.drawText(frame + p.LeftMargin,
                       frame + p.TopMargin + i * lineHeight + metrics.ascent(), lines[i]);
  }
  // White on black makes each pixel a coverage mask: its channels are the weights between
  // background and text colour, and alpha uses their mean. A grey of 51 weighs 0.2, so opaque text
  // over a clear background gets alpha 51.
  CopyRowsFromBottom(data, image, [&](QRgb pixel, uint8_t* out) {
    int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    // Uncovered pixels take the background as it is, which equals blending with weight 0.
    if (r == 0 && g == 0 && b == 0) {
      for (int k = 0; k < 4; ++k) out[k] = Byte(p.BackgroundColor, k);
      return;
    }
    out[0] = Blend(r / 255.0, Byte(p.BackgroundColor, 0), Byte(p.TextColor, 0));
    out[1] = Blend(g / 255.0, Byte(p.BackgroundColor, 1), Byte(p.TextColor, 1));
    out[2] = Blend(b / 255.0, Byte(p.BackgroundColor, 2), Byte(p.TextColor, 2));
    out[3] = Blend((r + g + b) / 3.0 / 255.0, Byte(p.BackgroundColor, 3), Byte(p.TextColor, 3));
  });
  if (frame == 0) return;
  auto setFrame = [&](int row, int x) {
    // The layout may have clamped the image to the driver's limit, so frame texels past its edge
    // are dropped.
    if (row >= data.ImageHeight || x >= data.ImageWidth) return;
    uint8_t* out = data.Pixels.data() + (static_cast<size_t>(row) * data.Width + x) * 4;
    for (int k = 0; k < 4; ++k) out[k] = Byte(p.FrameColor, k);
  };
  int inner = p.TopMargin + textHeight + p.BottomMargin;
  // Row 0 is the bottom. With a frame of 1 and an inner height of 28, row 0 is the lower edge,
  // rows 1 to 28 get the sides and row 29 is the upper edge.
  for (int row = 0; row < frame; ++row)
    for (int x = 0; x < data.ImageWidth; ++x) setFrame(row, x);
  for (int row = frame; row < frame + inner; ++row)
    for (int j = 0; j < frame; ++j) {
      setFrame(row, j);
      setFrame(row, data.ImageWidth - 1 - j);
    }
  for (int row = frame + inner; row < 2 * frame + inner; ++row)
    for (int x = 0; x < data.ImageWidth; ++x) setFrame(row, x);
}

void TOGLtextureManagerLCL::RenderRuler(TOGLtextureData& data, const TOGLrulerTextureParams& p,
                                        TOGLtexCoords& coords) {
  LayoutTexture(data, p.ImageWidth, p.ImageHeight, coords);
  QImage image(data.ImageWidth, data.ImageHeight, QImage::Format_RGB32);
  image.fill(FromBGR(p.BackgroundColor));
  double major = 0, minor = 0;
  // The steps come first because the unit depends on the major one. Ticks stay in world units; the
  // chosen unit changes only the labels, through local copies.
  ComputeRulerSteps(p.UnitFactor, p.PixelSize, major, minor);
  std::string unitText = p.UnitText;
  double unitFactor = p.UnitFactor;
  ChooseRulerUnit(major, unitText, unitFactor);
  {
    QPainter painter(&image);
    QFont font = MakeFont(p.FontName, p.FontSize);
    painter.setFont(font);
    QFontMetrics metrics(font, &image);
    // Takes off 20 pixels at each end, room for the labels centred on the outer ticks. If nothing
    // remains the counts are negative and no tick is drawn.
    double usable = p.ImageWidth - 2.0 * p.FrameWidth - 40;
    painter.setPen(QPen(FromBGR(p.ThinStrokeColor), 2));
    int minorCount = static_cast<int>(std::floor(usable / (minor / p.PixelSize)));
    for (int i = 0; i <= minorCount; ++i) {
      // Each position is computed from i, so rounding errors do not add up along the ruler.
      int x = static_cast<int>(std::nearbyint(i * minor / p.PixelSize)) + 20;
      painter.drawLine(x, 1, x, 10);
    }
    // At 500 pixels wide, no frame, pixel size 1 and a major step of 50, 460 / 50 gives 9, so ten
    // ticks run from x = 20 to 470.
    int majorCount = static_cast<int>(std::floor(usable / (major / p.PixelSize)));
    for (int i = 0; i <= majorCount; ++i) {
      int x = static_cast<int>(std::nearbyint(i * major / p.PixelSize)) + 20;
      painter.setPen(QPen(FromBGR(p.FatStrokeColor), 2));
      painter.drawLine(x, 1, x, 20);
      QString label = QString::fromStdString(FormatRulerLabel(i * major / unitFactor));
      // Measured before the unit is appended, so the 0 itself stays centred on its tick and the
      // unit runs on to its right.
      int w = metrics.horizontalAdvance(label);
      if (i == 0) label = QString::fromStdString("0 " + unitText);
      painter.setPen(FromBGR(p.FontColor));
      painter.drawText(x - w / 2, 20 + metrics.ascent(), label);
    }
    if (p.FrameWidth > 0) {
      painter.setPen(QPen(FromBGR(p.FrameColor), 1));
      int w = data.ImageWidth, h = data.ImageHeight;
      // A one-pixel outline covers one more pixel than the given width and height, hence the -1:
      // 99 x 29 outlines a 100 x 30 image. Each further ring moves in by one pixel.
      for (int j = 0; j < p.FrameWidth; ++j) painter.drawRect(j, j, w - 1 - 2 * j, h - 1 - 2 * j);
    }
  }
  CopyRowsFromBottom(data, image, [](QRgb pixel, uint8_t* out) {
    out[0] = static_cast<uint8_t>(qRed(pixel));
    out[1] = static_cast<uint8_t>(qGreen(pixel));
    out[2] = static_cast<uint8_t>(qBlue(pixel));
    // Rulers are opaque over their content; only the padding remains transparent.
    out[3] = 255;
  });
}
