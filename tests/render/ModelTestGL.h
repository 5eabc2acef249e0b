// The recording GL table with working buffer objects and textures for the model tests: buffers
// keep their bytes, can be mapped and are deleted by name; the driver's element limits and
// errors can be set. A texture manager that draws nothing stands in for the toolkit one.
#pragma once

#include "FakeGL.h"

#include "render/OGLdrawable.h"
#include "render/OGLtextureManager.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The message of the EKorvane the action raises, "no exception" when it raises none.
std::string ExceptionMessage(const std::function<void()>& action);

class TModelTestGL : public TFakeGL {
public:
  struct TBuffer {
    std::vector<uint8_t> Data;
    uint32_t Usage = 0;
    int32_t Deletions = 0;
  };

  // GL_VERSION answers version; buffer objects work; a test texture manager is registered.
  explicit TModelTestGL(const std::string& version = "2.1 Mesa");
  ~TModelTestGL();

  // Every buffer ever generated, by name; deleted ones keep their entry with Deletions > 0.
  std::map<uint32_t, TBuffer> Buffers;
  // Answered for GL_MAX_ELEMENTS_VERTICES and GL_MAX_ELEMENTS_INDICES.
  int32_t MaxElementsVertices = 0;
  int32_t MaxElementsIndices = 0;
  // Answered once each by the next glGetError calls, then GL_NO_ERROR.
  std::vector<uint32_t> PendingErrors;

  // The buffer object behind a memory unit's name.
  TBuffer& Buffer(uint32_t name) { return Buffers.at(name); }
  int32_t LiveBufferCount() const;
  // The buffer object of one of a drawable's buffers.
  TBuffer& BufferOf(const TOGLdrawable& drawable, TOGLdrawable::TBuffer buffer);
  // Its contents as values of T.
  template <class T>
  std::vector<T> Values(const TOGLdrawable& drawable, TOGLdrawable::TBuffer buffer) {
    const std::vector<uint8_t>& data = BufferOf(drawable, buffer).Data;
    std::vector<T> values(data.size() / sizeof(T));
    std::memcpy(values.data(), data.data(), values.size() * sizeof(T));
    return values;
  }
};

// Text textures of the size the test asks for; image streams decode to a size read from their
// first eight bytes (width and height, 32-bit little-endian).
class TTestTextureManager : public TOGLtextureManager {
public:
  static inline int32_t TextWidth = 80;
  static inline int32_t TextHeight = 20;

  explicit TTestTextureManager(TOGLscreen* screen) : TOGLtextureManager(screen) {}

protected:
  void ConvertBitmap(TOGLtextureData& data, const QImage& image) override;
  void DecodeImageStream(TOGLtextureData& data, TStream& stream, int32_t kind) override;
  void RenderText(TOGLtextureData& data, const TOGLtextTextureParams& params,
                  TOGLtexCoords& coords) override;
  void RenderRuler(TOGLtextureData& data, const TOGLrulerTextureParams& params,
                   TOGLtexCoords& coords) override;
};
