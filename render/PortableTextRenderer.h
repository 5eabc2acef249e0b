// Texts over the scene in pixel coordinates: each distinct text becomes one texture of the
// texture manager, is cached, drawn as one textured quad, and dropped when it has not been
// used for a while. Drawing the text into an image is toolkit work
// (TPortableTextRenderManager_LCL); the plain functions at the end draw through the global
// manager.
#pragma once

#include "foundation/Object.h"
#include "foundation/VectorTypes.h"
#include "foundation/StringObjMapRBTree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPortableTextRenderObject : public TObject {
public:
  // Releases the texture; a failure there is logged and swallowed.
  ~TPortableTextRenderObject() override;

  std::string textureName;  // holds one reference
  std::string text;
  int64_t lastUse = 0;  // milliseconds of the manager's clock
  int32_t generation = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  float u = 0;  // width / textureWidth
  float v = 0;  // height / textureHeight
};

struct TPixelPoint {
  int32_t x = 0;
  int32_t y = 0;
};

class TPortableTextRenderManager {
public:
  // A monotonic clock in milliseconds.
  using TClock = std::function<int64_t()>;

  TPortableTextRenderManager();
  virtual ~TPortableTextRenderManager();
  TPortableTextRenderManager(const TPortableTextRenderManager&) = delete;
  TPortableTextRenderManager& operator=(const TPortableTextRenderManager&) = delete;

  // Draws the text into a new texture; nil when it cannot.
  virtual std::unique_ptr<TPortableTextRenderObject> CreateTextObject(const std::string& text) = 0;

  TPortableTextRenderObject* FindObject(const std::string& text);
  // The cached object, created when absent; marks it used now.
  TPortableTextRenderObject* GetObject(const std::string& text);
  // One textured quad from the position (y grows downwards); centred moves it by half its size.
  void RenderText(TPixelPoint position, const std::string& text, double scale, bool centred);
  void GetTextSize(const std::string& text, int32_t& width, int32_t& height);
  // At most once per maxAge: drops the objects unused for longer than maxAge.
  void PurgeOld();
  void Clear();

  void SetClock(TClock clock) { Clock = std::move(clock); }
  int32_t GetObjectCount() const { return static_cast<int32_t>(objects.size()); }

  int32_t maxAge = 10000;  // milliseconds

private:
  std::vector<std::unique_ptr<TPortableTextRenderObject>> objects;
  TStringObjMapRBTree index;
  int64_t lastPurge = 0;
  int32_t generation = 0;
  TClock Clock;
};

// The global manager; nil until the main window creates it.
TPortableTextRenderManager* GetTextRenderManager();
void SetTextRenderManager(std::unique_ptr<TPortableTextRenderManager> manager);

// These do nothing (and measure 0, 0) without a global manager.
void GetTextExtent(const std::string& text, int32_t& width, int32_t& height);
void DrawText2D(TPixelPoint position, const std::string& text, bool centred);
// A filled box of the text size grown by the margin, with a highlight band, a halo or a drop
// shadow, and its outline; colours 0x00BBGGRR.
void DrawTextBox(TPixelPoint position, TPixelPoint size, int32_t fillColor, bool highlighted,
                 bool halo, int32_t frameWidth, int32_t margin, bool centred, float alpha,
                 int32_t borderColor);

// A view's projection of a scene point to window pixels (the 3D view's WorldToScreen).
using TWorldToScreen = std::function<TPixelPoint(const TVector3f& point)>;

// A boxed label at the projected point (moved by the margin when not centred), then the text in
// the text colour over it.
void DrawLabelAtPoint(const TWorldToScreen& view, const TVector3f& point, const std::string& text,
                      bool halo, int32_t margin, bool centred, float alpha, int32_t borderColor,
                      int32_t fillColor, int32_t textColor);
