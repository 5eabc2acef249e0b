// Cached text textures drawn as quads, and the boxed-text helpers.
#include "render/PortableTextRenderer.h"

#include "foundation/CrashLogger.h"
#include "render/OGLtextureManager.h"
#include "render/OpenGL.h"
#include "render/OpenGLWrapper.h"

#include <chrono>
#include <cmath>

using namespace ogl;

namespace {

constexpr int32_t WarningCategoryOGL = 4101;

// The function-local static is built on first use, so callers do not depend on the initialisation
// order of globals. It holds null until SetTextRenderManager stores a manager.
std::unique_ptr<TPortableTextRenderManager>& GlobalManager() {
  static std::unique_ptr<TPortableTextRenderManager> manager;
  return manager;
}

// The steady clock does not jump when the system time is changed, which keeps the ages compared in
// PurgeOld meaningful.
int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Quad(double x1, double y1, double x2, double y2) {
  glBegin(GL_QUADS);
  glVertex2f(static_cast<float>(x1), static_cast<float>(y1));
  glVertex2f(static_cast<float>(x2), static_cast<float>(y1));
  glVertex2f(static_cast<float>(x2), static_cast<float>(y2));
  glVertex2f(static_cast<float>(x1), static_cast<float>(y2));
  glEnd();
}

}  // namespace

TPortableTextRenderObject::~TPortableTextRenderObject() {
  // An exception leaving a destructor would end the program, so a failed release stops here.
  try {
    TOGLtextureManager::Release(textureName);
  } catch (const std::exception& e) {
    LogException(e, WarningCategoryOGL, 3);
  }
}

TPortableTextRenderManager::TPortableTextRenderManager() : Clock(&SteadyMilliseconds) {}

TPortableTextRenderManager::~TPortableTextRenderManager() {
  Clear();
}

TPortableTextRenderObject* TPortableTextRenderManager::FindObject(const std::string& text) {
  TObject* object = nullptr;
  index.TryGet(text, object);
  return static_cast<TPortableTextRenderObject*>(object);
}

// The vector owns the object and the index refers to it by raw pointer. The returned pointer is
// good only until PurgeOld or Clear drops the object, so it should not be kept across frames. A
// failed creation is not cached; the next call tries again.
TPortableTextRenderObject* TPortableTextRenderManager::GetObject(const std::string& text) {
  TPortableTextRenderObject* object = FindObject(text);
  if (object == nullptr) {
    std::unique_ptr<TPortableTextRenderObject> created = CreateTextObject(text);
    if (created != nullptr) {
      object = created.get();
      objects.push_back(std::move(created));
      index.Put(text, object);
    }
  }
  if (object != nullptr) {
    object->lastUse = Clock();
    object->generation = generation;
  }
  return object;
}

void TPortableTextRenderManager::RenderText(TPixelPoint position, const std::string& text,
                                            double scale, bool centred) {
  TPortableTextRenderObject* object = GetObject(text);
  if (object == nullptr) return;
  uint32_t texture = TOGLtextureManager::GetTextureId(object->textureName);
  if (texture == 0) return;
  double w = object->width * scale, h = object->height * scale;
  double x = position.x, y = position.y;
  if (centred) {
    // Rounding the half size keeps a centred quad on whole pixels, so texels are not smeared over
    // two pixels at scale 1. In the default rounding mode ties go to even: a width of 101 gives
    // 50.5 and moves the quad by 50.
    x -= std::nearbyint(w * 0.5);
    y -= std::nearbyint(h * 0.5);
  }
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  // With y growing downwards the quad's winding can come out reversed, so culling could remove it.
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_QUADS);
  // The text sits at the t = 1 end of the texture and fills only the part u by v. A text of 100 by
  // 20 in a texture of 128 by 32 has u 0.78125 and v 0.625, so t runs from 1 at the top edge to
  // 0.375 at the bottom.
  glTexCoord2f(0, 1);
  glVertex2f(static_cast<float>(x), static_cast<float>(y));
  glTexCoord2f(object->u, 1);
  glVertex2f(static_cast<float>(x + w), static_cast<float>(y));
  glTexCoord2f(object->u, 1 - object->v);
  glVertex2f(static_cast<float>(x + w), static_cast<float>(y + h));
  glTexCoord2f(0, 1 - object->v);
  glVertex2f(static_cast<float>(x), static_cast<float>(y + h));
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

void TPortableTextRenderManager::GetTextSize(const std::string& text, int32_t& width,
                                             int32_t& height) {
  // Measuring creates and caches the texture like drawing does, so a draw that follows finds it
  // ready. A text that cannot be created measures 0 by 0.
  TPortableTextRenderObject* object = GetObject(text);
  width = object != nullptr ? object->width : 0;
  height = object != nullptr ? object->height : 0;
}

void TPortableTextRenderManager::PurgeOld() {
  int64_t now = Clock();
  int64_t threshold = now - maxAge;
  // With maxAge 10000 and now 50000 the threshold is 40000: a last purge at 45000 returns here,
  // one at 40000 goes on.
  if (lastPurge > threshold) return;
  lastPurge = now;
  // Walking from the back means an erase shifts only entries that were already visited.
  for (size_t i = objects.size(); i-- > 0;) {
    TPortableTextRenderObject* object = objects[i].get();
    // Age alone is not enough: the object must also have gone unused since the previous completed
    // purge. One last used at 35000 in generation 3 survives a purge at 50000 while the generation
    // is still 3, and can go in the next one.
    if (object->lastUse < threshold && object->generation < generation) {
      // The index entry goes first, while object->text still exists and before the pointer it
      // holds dangles.
      index.Remove(object->text, false);
      objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  ++generation;
}

void TPortableTextRenderManager::Clear() {
  // Emptied before the objects, so the index does not hold pointers to destroyed ones.
  index.Clear();
  objects.clear();
}

TPortableTextRenderManager* GetTextRenderManager() {
  return GlobalManager().get();
}

void SetTextRenderManager(std::unique_ptr<TPortableTextRenderManager> manager) {
  // A previous manager is destroyed here, which releases its textures; pointers from
  // GetTextRenderManager or GetObject are then invalid.
  GlobalManager() = std::move(manager);
}

void GetTextExtent(const std::string& text, int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  if (TPortableTextRenderManager* m = GetTextRenderManager()) m->GetTextSize(text, width, height);
}

void DrawText2D(TPixelPoint position, const std::string& text, bool centred) {
  if (TPortableTextRenderManager* m = GetTextRenderManager())
    m->RenderText(position, text, 1, centred);
}

void DrawTextBox(TPixelPoint position, TPixelPoint size, int32_t fillColor, bool highlighted,
                 bool halo, int32_t frameWidth, int32_t margin, bool centred, float alpha,
                 int32_t borderColor) {
  if (GetTextRenderManager() == nullptr) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  double x = position.x, y = position.y, w = size.x, h = size.y;
  double x1, y1, x2, y2;
  // The position is the box centre or the top left corner of the text. Position (100, 50), size
  // (60, 20) and margin 3, not centred, give a box from (97, 47) to (163, 73).
  if (centred) {
    x1 = x - w / 2 - margin;
    y1 = y - h / 2 - margin;
    x2 = x + w / 2 + margin;
    y2 = y + h / 2 + margin;
  } else {
    x1 = x - margin;
    y1 = y - margin;
    x2 = x + w + margin;
    y2 = y + h + margin;
  }
  // The band is twice frameWidth on each side: with frameWidth 2 the box above grows to (93, 43)
  // and (167, 77).
  double grow = 2.0 * frameWidth;
  double ox1 = x1 - grow, oy1 = y1 - grow, ox2 = x2 + grow, oy2 = y2 + grow;
  if (highlighted) {
    glColor4f(0, 1, 0, 1);
    // Four strips rather than one large quad, so that a translucent fill shows the scene behind it
    // and not the green.
    Quad(ox1, oy1, ox2, y1);
    Quad(ox1, y2, ox2, oy2);
    Quad(ox1, y1, x1, y2);
    Quad(x2, y1, ox2, y2);
  } else if (halo) {
    glColor4f(0, 0, 0, 0.8f);
    // This quad also lies beneath the box, so a fill alpha below 1 is darkened by it.
    Quad(ox1, oy1, ox2, oy2);
  } else {
    glColor4f(0, 0, 0, 0.2f);
    Quad(x1 + frameWidth, y1 + frameWidth, x2 + frameWidth, y2 + frameWidth);
  }
  // With the depth test off, the call order decides what is on top: the fill must follow the band
  // or shadow, and the outline the fill.
  GLSetColor(fillColor, alpha);
  Quad(x1, y1, x2, y2);
  GLSetColor(borderColor, alpha);
  glBegin(GL_LINE_STRIP);
  glVertex2f(static_cast<float>(x1), static_cast<float>(y1));
  glVertex2f(static_cast<float>(x2), static_cast<float>(y1));
  glVertex2f(static_cast<float>(x2), static_cast<float>(y2));
  glVertex2f(static_cast<float>(x1), static_cast<float>(y2));
  glVertex2f(static_cast<float>(x1), static_cast<float>(y1));
  glEnd();
  glEnable(GL_TEXTURE_2D);
}

void DrawLabelAtPoint(const TWorldToScreen& view, const TVector3f& point, const std::string& text,
                      bool halo, int32_t margin, bool centred, float alpha, int32_t borderColor,
                      int32_t fillColor, int32_t textColor) {
  if (GetTextRenderManager() == nullptr) return;
  TPixelPoint position = view(point);
  TPixelPoint extent;
  GetTextExtent(text, extent.x, extent.y);
  // DrawTextBox extends the box by the margin to the left and up. Moving the text by the same
  // amount first puts the box corner exactly on the projected point: for (200, 100) and margin 3
  // the text starts at (203, 103) and the box at (200, 100).
  if (!centred) {
    position.x += margin;
    position.y += margin;
  }
  DrawTextBox(position, extent, fillColor, false, halo, 2, margin, centred, alpha, borderColor);
  // Set after the box, which leaves its border colour current.
  GLSetColor(textColor, 1);
  DrawText2D(position, text, centred);
}
