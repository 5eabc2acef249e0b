// One vertex set of a model with everything one draw call needs: primitive kind, counts, up to
// seven attribute buffers in shared memory units, a local matrix, colours, a texture, depth
// range and polygon offset. The enhanced kind feeds the shader engines' generic attributes, the
// fallback kind the fixed-function client arrays.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/Object.h"
#include "render/OGLstate.h"
#include "render/OpenGL.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class TOGLdrawable;
class TOGLmemoryUnit;
class TOGLmemoryUnitClass;

class EOGLdrawable : public EKorvane {
public:
  using EKorvane::EKorvane;
};

using TOGLcolor4f = std::array<float, 4>;
using TOGLcolor3f = std::array<float, 3>;
// Red in the lowest byte, alpha in the highest; in a buffer the bytes red, green, blue, alpha.
using TOGLpackedColor = uint32_t;

// What a kind of drawable answers without an instance, and its constructors.
class TOGLdrawableClass {
public:
  virtual ~TOGLdrawableClass() = default;
  virtual std::unique_ptr<TOGLdrawable> Create(GLenum primitiveKind,
                                               int32_t vertexCount) const = 0;
  virtual std::unique_ptr<TOGLdrawable> CreateSized(GLenum primitiveKind, int32_t vertexCount,
                                                    int32_t indexCount) const = 0;
  // Shares every memory unit of the source and adds a use of its texture.
  virtual std::unique_ptr<TOGLdrawable> CreateCopy(const TOGLdrawable& source) const = 0;
  virtual bool IsSupported() const = 0;
  virtual bool EntryPointsLoaded() const = 0;
};

class TOGLdrawable : public TObject {
public:
  // The attribute buffers in the order of their slots.
  enum TBuffer : int32_t {
    BufferPositions,   // three singles per vertex
    BufferIndices,     // one unsigned 32-bit index per index
    BufferNormals,     // three singles per vertex
    BufferColors,      // packed colour per vertex
    BufferTexCoords,   // two singles per vertex
    BufferSecondary,   // one signed 32-bit pick id per vertex
    BufferBackColors,  // red, green, blue bytes per vertex
    BufferCount
  };

  // Releases the texture, then the memory units from the back colours to the positions.
  ~TOGLdrawable() override;
  TOGLdrawable& operator=(const TOGLdrawable&) = delete;

  virtual const TOGLdrawableClass& GetClass() const = 0;
  // Binds the buffers the use flags select, draws the draw range and restores the GL state,
  // also when drawing raises.
  virtual void Draw() = 0;
  // The pick-id pass of the shader engines; nothing for the fixed-function kind.
  virtual void DrawPrimitives() = 0;

  // Each takes vertex count (index count for indices) elements from data and replaces a
  // buffer of its kind. A buffer the primary memory unit cannot hold goes to the fallback
  // unit; without one it stays absent.
  void UploadPositions(const void* data, GLenum usage);
  void UploadIndices(const void* data, GLenum usage);
  void UploadNormals(const void* data, GLenum usage);
  void UploadColors(const void* data, GLenum usage);
  void UploadTexCoords(const void* data, GLenum usage);
  void UploadSecondaryColors(const void* data, GLenum usage);
  void AllocatePositions(GLenum usage);
  void AllocateNormals(GLenum usage);
  void AllocateColors(GLenum usage);
  void AllocateTexCoords(GLenum usage);
  void AllocateSecondaryColors(GLenum usage);
  void AllocateBackColors(GLenum usage);

  // Maps the buffer write-only, lets write fill it (not called when the mapping is nil) and
  // unmaps it, also when write raises. Nothing without the buffer.
  void WriteBuffer(TBuffer buffer, const std::function<void(uint8_t* data)>& write);
  // The mapped buffer, nil when it does not exist. Unmap before the next draw.
  void* MapBuffer(TBuffer buffer, GLenum access);
  // Nothing when the buffer does not exist.
  void UnmapBuffer(TBuffer buffer);
  void* MapPositions(GLenum access) { return MapBuffer(BufferPositions, access); }
  void UnmapPositions() { UnmapBuffer(BufferPositions); }
  void* MapNormals(GLenum access) { return MapBuffer(BufferNormals, access); }
  void UnmapNormals() { UnmapBuffer(BufferNormals); }
  void* MapColors(GLenum access) { return MapBuffer(BufferColors, access); }
  void UnmapColors() { UnmapBuffer(BufferColors); }
  void* MapTexCoords(GLenum access) { return MapBuffer(BufferTexCoords, access); }
  void UnmapTexCoords() { UnmapBuffer(BufferTexCoords); }
  void* MapSecondaryColors(GLenum access) { return MapBuffer(BufferSecondary, access); }
  void UnmapSecondaryColors() { UnmapBuffer(BufferSecondary); }
  void* MapBackColors(GLenum access) { return MapBuffer(BufferBackColors, access); }
  void UnmapBackColors() { UnmapBuffer(BufferBackColors); }

  bool HasBuffer(TBuffer buffer) const { return Units[buffer] != nullptr; }
  bool HasPositions() const { return HasBuffer(BufferPositions); }
  bool HasIndices() const { return HasBuffer(BufferIndices); }
  bool HasNormals() const { return HasBuffer(BufferNormals); }
  bool HasColors() const { return HasBuffer(BufferColors); }
  bool HasTexCoords() const { return HasBuffer(BufferTexCoords); }
  bool HasSecondaryColors() const { return HasBuffer(BufferSecondary); }
  bool HasBackColors() const { return HasBuffer(BufferBackColors); }
  // The memory unit of a buffer, nil when absent.
  TOGLmemoryUnit* GetUnit(TBuffer buffer) const { return Units[buffer]; }

  // Changed only while the matching buffer (normals, colours, texture coordinates) exists.
  void SetLightingEnabled(bool enabled);
  void SetUseVertexColors(bool enabled);
  void SetUseTexture(bool enabled);
  void SetTwoSided(bool enabled) { TwoSided = enabled; }
  void SetColor(const TOGLcolor4f& color) { Color = color; }
  void SetBackColor(const TOGLcolor3f& color) { BackColor = color; }
  void SetReflectivity(float value) { Reflectivity = value; }
  // The front colour's alpha, and the alpha byte (a x 255 rounded) of every vertex colour.
  void SetAlpha(float alpha);
  // Releases the current texture name and takes a use of the new one.
  void SetTexture(const std::string& name);
  void SetDepthRangeEnabled(bool enabled) { DepthRangeEnabled = enabled; }
  void SetDepthRange(double nearValue, double farValue);
  // Both ignored unless the primitive kind allows polygon offset (triangles and quads).
  void SetPolygonOffsetEnabled(bool enabled);
  void SetPolygonOffset(float factor, float units);

  // Write count consecutive vertex colours from each first vertex; vertices outside the
  // buffer are left alone. Nothing without the buffer.
  void FillColors(int32_t firstVertex, int32_t count, TOGLpackedColor color);
  void SetColorsAt(std::span<const int32_t> firstVertices, int32_t count, TOGLpackedColor color);
  // The same on the back colours, with the colour's red, green and blue bytes.
  void FillBackColors(int32_t firstVertex, int32_t count, TOGLpackedColor color);
  void SetBackColorsAt(std::span<const int32_t> firstVertices, int32_t count,
                       TOGLpackedColor color);

  GLenum GetPrimitiveKind() const { return PrimitiveKind; }
  int32_t GetVertexCount() const { return VertexCount; }
  int32_t GetIndexCount() const { return IndexCount; }
  bool GetLightingEnabled() const { return Lighting; }
  bool GetUseVertexColors() const { return UseVertexColors; }
  bool GetUseTexture() const { return UseTexture; }
  bool GetTwoSided() const { return TwoSided; }
  const TOGLcolor4f& GetColor() const { return Color; }
  const TOGLcolor3f& GetBackColor() const { return BackColor; }
  float GetReflectivity() const { return Reflectivity; }
  const std::string& GetTextureName() const { return TextureName; }
  uint32_t GetTextureId() const { return TextureId; }
  bool GetDepthRangeEnabled() const { return DepthRangeEnabled; }
  double GetDepthRangeNear() const { return DepthRangeNear; }
  double GetDepthRangeFar() const { return DepthRangeFar; }
  bool GetPolygonOffsetAllowed() const { return PolygonOffsetAllowed; }
  bool GetPolygonOffsetEnabled() const { return PolygonOffsetEnabled; }
  float GetPolygonOffsetFactor() const { return PolygonOffsetFactor; }
  float GetPolygonOffsetUnits() const { return PolygonOffsetUnits; }
  const TOGLmemoryUnitClass* GetPrimaryUnitClass() const { return PrimaryUnitClass; }
  const TOGLmemoryUnitClass* GetFallbackUnitClass() const { return FallbackUnitClass; }

  // The part of the buffers drawn: elements (indices when the drawable has any, else
  // vertices) from FirstElement on.
  int32_t FirstElement = 0;
  int32_t ElementCount = 0;
  // Multiplied onto the model's matrix by the fixed-function engines.
  TOGLmatrix LocalMatrix = OGLIdentityMatrix();
  bool Visible = true;

protected:
  // Chooses the memory units: buffer objects when the configuration allows them and the
  // driver supports them (client memory as fallback), else client memory; raises "No valid
  // memory unit found." when neither works.
  TOGLdrawable(GLenum primitiveKind, int32_t vertexCount, int32_t indexCount, bool sized);
  TOGLdrawable(const TOGLdrawable& source);

  // Binds the buffer as an array source: the buffer object bound to GL_ARRAY_BUFFER while
  // describe runs with a zero offset, or the client block's address. False (and describe not
  // run) without a buffer or with a client block of nil.
  template <class F>
  bool DescribeArray(TBuffer buffer, F describe);
  // glDrawElements over the index buffer, or glDrawArrays, over the draw range.
  void DrawElementsOrArrays();
  // Depth range and polygon offset before a draw, and back to the defaults after it.
  void ApplyDepthAndOffset();
  void ResetDepthAndOffset();

private:
  void StoreBuffer(TBuffer buffer, GLenum target, int64_t size, const void* data, GLenum usage,
                   bool withData);
  int64_t BufferSize(TBuffer buffer) const;

  const TOGLmemoryUnitClass* PrimaryUnitClass = nullptr;
  const TOGLmemoryUnitClass* FallbackUnitClass = nullptr;
  GLenum PrimitiveKind;
  int32_t VertexCount;
  int32_t IndexCount;
  std::array<TOGLmemoryUnit*, BufferCount> Units{};
  bool Lighting = false;
  bool UseVertexColors = false;
  bool UseTexture = false;
  bool TwoSided = false;
  TOGLcolor4f Color{1, 1, 1, 1};
  TOGLcolor3f BackColor{0.5f, 0, 0};
  float Reflectivity = 0.1f;
  std::string TextureName;
  uint32_t TextureId = 0;
  bool DepthRangeEnabled = false;
  double DepthRangeNear = 0;
  double DepthRangeFar = 0;
  bool PolygonOffsetAllowed;
  bool PolygonOffsetEnabled = false;
  float PolygonOffsetFactor = 0;
  float PolygonOffsetUnits = 0;
};

// Generic vertex attributes at the locations the shader programs declare: 0 position,
// 1 normal, 2 colour, 3 texture coordinate, 4 back colour, 5 pick id.
class TOGLdrawableEnhanced : public TOGLdrawable {
public:
  static const TOGLdrawableClass& Class();

  TOGLdrawableEnhanced(GLenum primitiveKind, int32_t vertexCount);
  TOGLdrawableEnhanced(GLenum primitiveKind, int32_t vertexCount, int32_t indexCount);
  explicit TOGLdrawableEnhanced(const TOGLdrawable& source);

  const TOGLdrawableClass& GetClass() const override { return Class(); }
  void Draw() override;
  // Draws only with positions and pick ids: ids at location 5, colours at 2 when vertex
  // colours are used, positions at 0.
  void DrawPrimitives() override;

private:
  void BindAttribute(TBuffer buffer, GLuint location, GLint size, GLenum type);
  void DisableAttributes();
};

// Fixed-function client arrays.
class TOGLdrawableFallback : public TOGLdrawable {
public:
  static const TOGLdrawableClass& Class();

  TOGLdrawableFallback(GLenum primitiveKind, int32_t vertexCount);
  TOGLdrawableFallback(GLenum primitiveKind, int32_t vertexCount, int32_t indexCount);
  explicit TOGLdrawableFallback(const TOGLdrawable& source);

  const TOGLdrawableClass& GetClass() const override { return Class(); }
  void Draw() override;
  void DrawPrimitives() override {}

private:
  void DrawVertices();
};
