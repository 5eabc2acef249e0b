// Texts drawn with QPainter into textures of the texture manager.
#include "render/PortableTextRenderer_LCL.h"

#include "foundation/UUIDGenerator.h"
#include "render/OGLtextureManager.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>

namespace {

// White text on black becomes opaque where the text is.
void CopyRedToAlpha(TOGLtextureData& data) {
  // Other formats are left untouched, since the loop relies on four bytes per pixel. Comparing i +
  // 3 with the size also copes with an empty buffer. A half-covered edge pixel with red 128 gets
  // alpha 128, so smoothed edges blend.
  if (data.Format != 2) return;
  for (size_t i = 0; i + 3 < data.Pixels.size(); i += 4) data.Pixels[i + 3] = data.Pixels[i];
}

}  // namespace

TPortableTextRenderManager_LCL::TPortableTextRenderManager_LCL(std::string fontName,
                                                               int32_t fontSize)
    : fontName(std::move(fontName)), fontSize(fontSize) {}

std::unique_ptr<TPortableTextRenderObject> TPortableTextRenderManager_LCL::CreateTextObject(
    const std::string& text) {
  // A fresh name per text keeps it from clashing with other textures of the manager.
  std::string name = TUUID::CreateNew().ToString();
  // "default" asks for the toolkit's standard font.
  QFont font = fontName == "default" ? QFont() : QFont(QString::fromStdString(fontName));
  font.setPointSize(std::max(fontSize, 1));
  QString line = QString::fromStdString(text);
  // Font metrics depend on the paint device's resolution, so they are taken for an image of the
  // same kind as the one painted below.
  QImage measure(1, 1, QImage::Format_RGB32);
  QFontMetrics metrics(font, &measure);
  // A huge text is cut at the largest texture the driver takes.
  int32_t limit = TOGLtextureManager::GetMaxTextureSize();
  // At least 1, since an empty text has no advance and would give an image without pixels.
  int32_t w = std::clamp(metrics.horizontalAdvance(line), 1, limit);
  int32_t h = std::clamp(metrics.height(), 1, limit);
  int32_t tw = TOGLtextureManager::NextPowerOfTwo(w);
  int32_t th = TOGLtextureManager::NextPowerOfTwo(h);
  QImage image(tw, th, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    // The block ends the painter before the image is handed on.
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The y coordinate is the baseline, so the ascent puts the top of the line at row 0.
    painter.drawText(0, metrics.ascent(), line);
  }
  TOGLtextureManager::LoadTextureFromBitmap(name, image, &CopyRedToAlpha);
  // The reference that the object's destructor gives back.
  TOGLtextureManager::AddRef(name);
  auto object = std::make_unique<TPortableTextRenderObject>();
  object->textureName = name;
  object->text = text;
  object->width = w;
  object->height = h;
  object->textureWidth = tw;
  object->textureHeight = th;
  // The part of the texture the text covers: 100 of 128 pixels gives 0.78125.
  object->u = static_cast<float>(w) / static_cast<float>(tw);
  object->v = static_cast<float>(h) / static_cast<float>(th);
  return object;
}
