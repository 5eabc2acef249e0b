// Drawables: attribute buffers in shared memory units, their upload, mapping and recolouring,
// and the draw calls of the shader and the fixed-function kinds.
#include "render/OGLdrawable.h"

#include "foundation/ScopeGuard.h"
#include "render/OGLconfig.h"
#include "render/OGLmemoryUnit.h"
#include "render/OGLtextureManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ogl;

namespace {

// Bytes per element of each buffer, in slot order.
constexpr std::array<int64_t, TOGLdrawable::BufferCount> ElementSizes = {12, 4, 12, 4, 8, 4, 3};

// Indices have a binding point of their own in GL; mapping and unmapping must name the same
// target, so both take it from here.
GLenum TargetOf(TOGLdrawable::TBuffer buffer) {
  return buffer == TOGLdrawable::BufferIndices ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
}

// The part [first, first + count) that lies within [0, limit).
bool ClipRange(int32_t& first, int32_t& count, int32_t limit) {
  // The sum is formed in 64 bits, since first + count can exceed the 32-bit range. With first =
  // -2, count = 5 and limit = 10, the range becomes first = 0, count = 3.
  int64_t begin = std::max<int64_t>(first, 0);
  int64_t end = std::min<int64_t>(static_cast<int64_t>(first) + count, limit);
  // Covers a zero or negative count and a range wholly outside the buffer. The arguments are then
  // left as they were, so the caller must skip the range.
  if (begin >= end) return false;
  first = static_cast<int32_t>(begin);
  count = static_cast<int32_t>(end - begin);
  return true;
}

// Writes the three creating methods once for both kinds of drawable; a kind only adds its support
// tests. Drawable needs constructors for (kind, vertices), (kind, vertices, indices) and a
// TOGLdrawable source.
template <class Drawable>
class TDrawableClass : public TOGLdrawableClass {
public:
  std::unique_ptr<TOGLdrawable> Create(GLenum primitiveKind, int32_t vertexCount) const override {
    return std::make_unique<Drawable>(primitiveKind, vertexCount);
  }
  std::unique_ptr<TOGLdrawable> CreateSized(GLenum primitiveKind, int32_t vertexCount,
                                            int32_t indexCount) const override {
    return std::make_unique<Drawable>(primitiveKind, vertexCount, indexCount);
  }
  std::unique_ptr<TOGLdrawable> CreateCopy(const TOGLdrawable& source) const override {
    // The source is taken as the base class, so a drawable of one kind can be copied into the
    // other while sharing its buffers.
    return std::make_unique<Drawable>(source);
  }
};

class TEnhancedClass : public TDrawableClass<TOGLdrawableEnhanced> {
public:
  // The entry points are tested first, so the version is asked for only once glGetString is known
  // to be loaded.
  bool IsSupported() const override { return EntryPointsLoaded() && OGLVersionAtLeast(3, 0, 1); }
  bool EntryPointsLoaded() const override {
    return glGetString != nullptr && glBindBuffer != nullptr && glVertexAttribPointer != nullptr &&
           glVertexAttribIPointer != nullptr && glEnableVertexAttribArray != nullptr &&
           glDrawArrays != nullptr && glDrawElements != nullptr &&
           glDisableVertexAttribArray != nullptr;
  }
};

class TFallbackClass : public TDrawableClass<TOGLdrawableFallback> {
public:
  // The buffer object entry points are required here as well, because DescribeArray and
  // DrawElementsOrArrays call glBindBuffer when a unit is a buffer object.
  bool IsSupported() const override {
    return TOGLvboUnit::Class().EntryPointsLoaded() && EntryPointsLoaded() &&
           OGLVersionAtLeast(1, 1);
  }
  bool EntryPointsLoaded() const override {
    return glGetString != nullptr && glTexCoordPointer != nullptr && glColorPointer != nullptr &&
           glVertexPointer != nullptr && glNormalPointer != nullptr &&
           glEnableClientState != nullptr && glDrawArrays != nullptr &&
           glDrawElements != nullptr && glDisableClientState != nullptr;
  }
};

}  // namespace

// When sized is false the index count is ignored and stored as 0. Polygon offset is allowed for
// the GL kinds numbered from GL_TRIANGLES (4) to GL_QUAD_STRIP (8), so points and lines are
// excluded.
TOGLdrawable::TOGLdrawable(GLenum primitiveKind, int32_t vertexCount, int32_t indexCount,
                           bool sized)
    : PrimitiveKind(primitiveKind),
      VertexCount(vertexCount),
      IndexCount(sized ? indexCount : 0),
      PolygonOffsetAllowed(primitiveKind >= GL_TRIANGLES && primitiveKind <= GL_QUAD_STRIP) {
  // The draw range starts out covering everything: 4 vertices with 6 indices give 6 elements, and
  // 4 vertices without indices give 4.
  ElementCount = sized ? indexCount : vertexCount;
  const TOGLmemoryUnitClass& vbo = TOGLvboUnit::Class();
  const TOGLmemoryUnitClass& array = TOGLarrayUnit::Class();
  if (GetOGLConfig().usevertexbufferobjects && vbo.IsSupported()) {
    PrimaryUnitClass = &vbo;
    // Client memory is a fallback only behind buffer objects. Where it is the primary class there
    // is no second choice, and StoreBuffer leaves the slot empty when an allocation fails.
    if (array.IsSupported()) FallbackUnitClass = &array;
  } else if (array.IsSupported()) {
    PrimaryUnitClass = &array;
  } else {
    throw EOGLdrawable("No valid memory unit found.");
  }
}

// Starts a fresh TObject base and copies the rest member by member. The buffers are shared, not
// duplicated: recolouring the copy through a mapping also changes the source, while uploading a
// new buffer replaces the unit in one of them only.
TOGLdrawable::TOGLdrawable(const TOGLdrawable& source)
    : TObject(),
      FirstElement(source.FirstElement),
      ElementCount(source.ElementCount),
      LocalMatrix(source.LocalMatrix),
      Visible(source.Visible),
      PrimaryUnitClass(source.PrimaryUnitClass),
      FallbackUnitClass(source.FallbackUnitClass),
      PrimitiveKind(source.PrimitiveKind),
      VertexCount(source.VertexCount),
      IndexCount(source.IndexCount),
      Units(source.Units),
      Lighting(source.Lighting),
      UseVertexColors(source.UseVertexColors),
      UseTexture(source.UseTexture),
      TwoSided(source.TwoSided),
      Color(source.Color),
      BackColor(source.BackColor),
      Reflectivity(source.Reflectivity),
      TextureName(source.TextureName),
      TextureId(source.TextureId),
      DepthRangeEnabled(source.DepthRangeEnabled),
      DepthRangeNear(source.DepthRangeNear),
      DepthRangeFar(source.DepthRangeFar),
      PolygonOffsetAllowed(source.PolygonOffsetAllowed),
      PolygonOffsetEnabled(source.PolygonOffsetEnabled),
      PolygonOffsetFactor(source.PolygonOffsetFactor),
      PolygonOffsetUnits(source.PolygonOffsetUnits) {
  // The copied pointers need references of their own, because each destructor releases every unit
  // it holds.
  for (TOGLmemoryUnit* unit : Units)
    if (unit != nullptr) unit->AddRef();
  // Balances the release in the destructor, which is made without a condition.
  TOGLtextureManager::AddRef(TextureName);
}

TOGLdrawable::~TOGLdrawable() {
  TOGLtextureManager::Release(TextureName);
  for (int32_t b = BufferCount - 1; b >= 0; --b)
    if (Units[b] != nullptr) Units[b]->Release();
}

// The count is widened to 64 bits before the multiplication: 200,000,000 vertices need
// 2,400,000,000 bytes of positions, more than a signed 32-bit number holds.
int64_t TOGLdrawable::BufferSize(TBuffer buffer) const {
  int64_t count = buffer == BufferIndices ? IndexCount : VertexCount;
  return count * ElementSizes[buffer];
}

// The one place where a slot gets a new unit; the upload and allocate methods differ only in slot,
// target, size and withData.
void TOGLdrawable::StoreBuffer(TBuffer buffer, GLenum target, int64_t size, const void* data,
                               GLenum usage, bool withData) {
  // The old unit goes first, so this drawable does not hold old and new memory together, and the
  // slot is null if making the new one fails. A copy sharing the old unit keeps its own reference.
  if (Units[buffer] != nullptr) {
    Units[buffer]->Release();
    Units[buffer] = nullptr;
  }
  auto make = [&](const TOGLmemoryUnitClass& unitClass) {
    return withData ? unitClass.Allocate(target, size, data, usage)
                    : unitClass.CreateUnit(target, size, usage);
  };
  std::unique_ptr<TOGLmemoryUnit> unit;
  try {
    unit = make(*PrimaryUnitClass);
  } catch (const std::exception&) {
    // Without a fallback the failure is swallowed and the slot stays null, so callers find out
    // through HasBuffer. A failure of the fallback itself does reach the caller.
    if (FallbackUnitClass == nullptr) return;
    unit = make(*FallbackUnitClass);
  }
  // Ownership passes from the unique_ptr to the reference count. The reference is taken first, so
  // the unit has an owner at every step.
  unit->AddRef();
  Units[buffer] = unit.release();
}

void TOGLdrawable::UploadPositions(const void* data, GLenum usage) {
  StoreBuffer(BufferPositions, GL_ARRAY_BUFFER, BufferSize(BufferPositions), data, usage, true);
}

// The size follows IndexCount, so a drawable built without an index count asks for zero bytes here
// and DrawElementsOrArrays goes on drawing by vertices.
void TOGLdrawable::UploadIndices(const void* data, GLenum usage) {
  StoreBuffer(BufferIndices, GL_ELEMENT_ARRAY_BUFFER, BufferSize(BufferIndices), data, usage,
              true);
}

void TOGLdrawable::UploadNormals(const void* data, GLenum usage) {
  StoreBuffer(BufferNormals, GL_ARRAY_BUFFER, BufferSize(BufferNormals), data, usage, true);
}

void TOGLdrawable::UploadColors(const void* data, GLenum usage) {
  StoreBuffer(BufferColors, GL_ARRAY_BUFFER, BufferSize(BufferColors), data, usage, true);
}

void TOGLdrawable::UploadTexCoords(const void* data, GLenum usage) {
  StoreBuffer(BufferTexCoords, GL_ARRAY_BUFFER, BufferSize(BufferTexCoords), data, usage, true);
}

void TOGLdrawable::UploadSecondaryColors(const void* data, GLenum usage) {
  StoreBuffer(BufferSecondary, GL_ARRAY_BUFFER, BufferSize(BufferSecondary), data, usage, true);
}

// Reserves the size without data; the contents are written afterwards through a mapping or
// WriteBuffer. The other allocate methods work the same way.
void TOGLdrawable::AllocatePositions(GLenum usage) {
  StoreBuffer(BufferPositions, GL_ARRAY_BUFFER, BufferSize(BufferPositions), nullptr, usage,
              false);
}

void TOGLdrawable::AllocateNormals(GLenum usage) {
  StoreBuffer(BufferNormals, GL_ARRAY_BUFFER, BufferSize(BufferNormals), nullptr, usage, false);
}

void TOGLdrawable::AllocateColors(GLenum usage) {
  StoreBuffer(BufferColors, GL_ARRAY_BUFFER, BufferSize(BufferColors), nullptr, usage, false);
}

void TOGLdrawable::AllocateTexCoords(GLenum usage) {
  StoreBuffer(BufferTexCoords, GL_ARRAY_BUFFER, BufferSize(BufferTexCoords), nullptr, usage,
              false);
}

void TOGLdrawable::AllocateSecondaryColors(GLenum usage) {
  StoreBuffer(BufferSecondary, GL_ARRAY_BUFFER, BufferSize(BufferSecondary), nullptr, usage,
              false);
}

// Back colours have no upload method: they are allocated here and then filled through a mapping or
// SetBackColorsAt.
void TOGLdrawable::AllocateBackColors(GLenum usage) {
  StoreBuffer(BufferBackColors, GL_ARRAY_BUFFER, BufferSize(BufferBackColors), nullptr, usage,
              false);
}

void* TOGLdrawable::MapBuffer(TBuffer buffer, GLenum access) {
  TOGLmemoryUnit* unit = Units[buffer];
  return unit != nullptr ? unit->Map(TargetOf(buffer), access) : nullptr;
}

void TOGLdrawable::UnmapBuffer(TBuffer buffer) {
  TOGLmemoryUnit* unit = Units[buffer];
  if (unit != nullptr) unit->Unmap(TargetOf(buffer));
}

void TOGLdrawable::WriteBuffer(TBuffer buffer, const std::function<void(uint8_t* data)>& write) {
  TOGLmemoryUnit* unit = Units[buffer];
  if (unit == nullptr) return;
  auto* data = static_cast<uint8_t*>(unit->Map(TargetOf(buffer), GL_WRITE_ONLY));
  try {
    // A null mapping only skips the write; the unit is still unmapped below.
    if (data != nullptr) write(data);
  } catch (...) {
    try {
      unit->Unmap(TargetOf(buffer));
    } catch (...) {
      // The write's own failure is the one the caller needs to see.
    }
    throw;
  }
  // Stands outside the try block, so a failure to unmap after a good write reaches the caller and
  // does not lead to a second unmap.
  unit->Unmap(TargetOf(buffer));
}

// Without normals a request to switch off is ignored too, not only one to switch on.
void TOGLdrawable::SetLightingEnabled(bool enabled) {
  if (HasNormals()) Lighting = enabled;
}

void TOGLdrawable::SetUseVertexColors(bool enabled) {
  if (HasColors()) UseVertexColors = enabled;
}

void TOGLdrawable::SetUseTexture(bool enabled) {
  if (HasTexCoords()) UseTexture = enabled;
}

void TOGLdrawable::SetAlpha(float alpha) {
  Color[3] = alpha;
  // Clamping comes before the cast because converting a float outside the byte's range is
  // undefined. An alpha of 0.25 gives 63.75 and so 64; an alpha of 1.2 gives 306 and so 255.
  // Color[3] above keeps the value as passed.
  const auto byte = static_cast<uint8_t>(std::clamp(std::nearbyint(alpha * 255.0f), 0.0f, 255.0f));
  WriteBuffer(BufferColors, [&](uint8_t* data) {
    // Alpha is the last of a vertex's four bytes, so vertex 2 has it at byte 11; red, green and
    // blue stay untouched.
    for (int32_t v = 0; v < VertexCount; ++v) data[4 * v + 3] = byte;
  });
}

void TOGLdrawable::SetTexture(const std::string& name) {
  // Keeps an unchanged name from giving up its use and taking it again. It also means that the
  // same name does not fetch the texture id anew.
  if (name == TextureName) return;
  TOGLtextureManager::Release(TextureName);
  TextureName = name;
  // The use of the new name is taken before its id is asked for.
  TOGLtextureManager::AddRef(name);
  TextureId = TOGLtextureManager::GetTextureId(name);
}

// Takes effect only while the depth range is enabled. Near and far both start at 0, which would
// flatten all depths to 0, so set them before a draw with the range enabled.
void TOGLdrawable::SetDepthRange(double nearValue, double farValue) {
  DepthRangeNear = nearValue;
  DepthRangeFar = farValue;
}

void TOGLdrawable::SetPolygonOffsetEnabled(bool enabled) {
  if (PolygonOffsetAllowed) PolygonOffsetEnabled = enabled;
}

void TOGLdrawable::SetPolygonOffset(float factor, float units) {
  if (!PolygonOffsetAllowed) return;
  PolygonOffsetFactor = factor;
  PolygonOffsetUnits = units;
}

void TOGLdrawable::FillColors(int32_t firstVertex, int32_t count, TOGLpackedColor color) {
  SetColorsAt(std::span<const int32_t>(&firstVertex, 1), count, color);
}

// All ranges are written under one mapping, so recolouring many parts in one call costs a single
// map and unmap.
void TOGLdrawable::SetColorsAt(std::span<const int32_t> firstVertices, int32_t count,
                               TOGLpackedColor color) {
  WriteBuffer(BufferColors, [&](uint8_t* data) {
    for (int32_t first : firstVertices) {
      int32_t n = count;
      // Both first and n are copies made for this range, so clipping changes neither the caller's
      // list nor the next range. With 10 vertices, first = 8 and count = 4 colour vertices 8 and
      // 9.
      if (!ClipRange(first, n, VertexCount)) continue;
      for (int32_t v = first; v < first + n; ++v) std::memcpy(data + 4 * v, &color, 4);
    }
  });
}

void TOGLdrawable::FillBackColors(int32_t firstVertex, int32_t count, TOGLpackedColor color) {
  SetBackColorsAt(std::span<const int32_t>(&firstVertex, 1), count, color);
}

void TOGLdrawable::SetBackColorsAt(std::span<const int32_t> firstVertices, int32_t count,
                                   TOGLpackedColor color) {
  // Taken apart by shifts, since a back colour has three bytes and no alpha: 0x80402010 is stored
  // as 0x10, 0x20, 0x40.
  const uint8_t rgb[3] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                          static_cast<uint8_t>(color >> 16)};
  WriteBuffer(BufferBackColors, [&](uint8_t* data) {
    for (int32_t first : firstVertices) {
      int32_t n = count;
      if (!ClipRange(first, n, VertexCount)) continue;
      // Entries are packed without padding, so vertex 5 occupies bytes 15 to 17.
      for (int32_t v = first; v < first + n; ++v) std::memcpy(data + 3 * v, rgb, 3);
    }
  });
}

template <class F>
bool TOGLdrawable::DescribeArray(TBuffer buffer, F describe) {
  TOGLmemoryUnit* unit = Units[buffer];
  if (unit == nullptr) return false;
  // The kind of unit decides what the pointer means to GL: an offset into the bound buffer object,
  // or an address in client memory.
  if (dynamic_cast<TOGLvboUnit*>(unit) != nullptr) {
    glBindBuffer(GL_ARRAY_BUFFER, unit->GetBufferName());
    describe(static_cast<const void*>(nullptr));
    // The gl...Pointer calls record the buffer bound at that moment, so unbinding does not detach
    // the array. It must be unbound, because otherwise a client address described next would be
    // taken as an offset.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
  }
  // GL reads client memory only when the draw call runs, so the block has to stay in place until
  // then.
  const void* pointer = unit->GetPointer();
  if (pointer == nullptr) return false;
  describe(pointer);
  return true;
}

void TOGLdrawable::DrawElementsOrArrays() {
  TOGLmemoryUnit* indices = Units[BufferIndices];
  // In this branch FirstElement and ElementCount count vertices; below they count indices.
  if (indices == nullptr || IndexCount <= 0) {
    glDrawArrays(PrimitiveKind, FirstElement, ElementCount);
    return;
  }
  // GL wants bytes, and an index takes four: FirstElement = 6 starts at byte 24.
  const auto offset = static_cast<uintptr_t>(FirstElement) * 4;
  if (dynamic_cast<TOGLvboUnit*>(indices) != nullptr) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->GetBufferName());
    glDrawElements(PrimitiveKind, ElementCount, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(offset));
    // Left bound, it would make GL read a later drawable's client index address as an offset.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else if (indices->GetPointer() != nullptr) {
    glDrawElements(PrimitiveKind, ElementCount, GL_UNSIGNED_INT,
                   static_cast<const uint8_t*>(indices->GetPointer()) + offset);
  }
}

void TOGLdrawable::ApplyDepthAndOffset() {
  if (DepthRangeEnabled) glDepthRange(DepthRangeNear, DepthRangeFar);
  if (PolygonOffsetAllowed && PolygonOffsetEnabled) {
    glPolygonOffset(PolygonOffsetFactor, PolygonOffsetUnits);
    glEnable(GL_POLYGON_OFFSET_FILL);
  }
}

// Resets without looking at the flags, so it suits every draw whatever ApplyDepthAndOffset
// switched on. Factor and units keep their last values, which have no effect while the offset is
// disabled.
void TOGLdrawable::ResetDepthAndOffset() {
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDepthRange(0, 1);
}

const TOGLdrawableClass& TOGLdrawableEnhanced::Class() {
  static const TEnhancedClass instance;
  return instance;
}

TOGLdrawableEnhanced::TOGLdrawableEnhanced(GLenum primitiveKind, int32_t vertexCount)
    : TOGLdrawable(primitiveKind, vertexCount, 0, false) {}

TOGLdrawableEnhanced::TOGLdrawableEnhanced(GLenum primitiveKind, int32_t vertexCount,
                                           int32_t indexCount)
    : TOGLdrawable(primitiveKind, vertexCount, indexCount, true) {}

TOGLdrawableEnhanced::TOGLdrawableEnhanced(const TOGLdrawable& source) : TOGLdrawable(source) {}

// GL_FALSE leaves the values unscaled, so colour bytes reach the shader as 0.0 to 255.0 and not as
// 0.0 to 1.0. If the buffer is absent the location stays disabled and the shader reads the current
// constant attribute.
void TOGLdrawableEnhanced::BindAttribute(TBuffer buffer, GLuint location, GLint size,
                                         GLenum type) {
  DescribeArray(buffer, [&](const void* pointer) {
    glVertexAttribPointer(location, size, type, GL_FALSE, 0, pointer);
    glEnableVertexAttribArray(location);
  });
}

void TOGLdrawableEnhanced::DisableAttributes() {
  for (GLuint location = 0; location <= 5; ++location) glDisableVertexAttribArray(location);
}

void TOGLdrawableEnhanced::Draw() {
  // Runs from 5 down to 0: the test sees the value before the decrement, so the unsigned counter
  // ends the loop properly. An array left enabled by earlier drawing would otherwise be read by
  // this draw.
  for (GLuint location = 6; location-- > 0;) glDisableVertexAttribArray(location);
  // Set up before any state changes, so the early return below and an exception both restore the
  // state.
  TScopeGuard restore([this] {
    DisableAttributes();
    ResetDepthAndOffset();
  });
  ApplyDepthAndOffset();
  if (GetTwoSided()) BindAttribute(BufferBackColors, 4, 3, GL_UNSIGNED_BYTE);
  if (GetUseTexture()) BindAttribute(BufferTexCoords, 3, 2, GL_FLOAT);
  if (GetUseVertexColors()) BindAttribute(BufferColors, 2, 4, GL_UNSIGNED_BYTE);
  if (GetLightingEnabled()) BindAttribute(BufferNormals, 1, 3, GL_FLOAT);
  // Without positions nothing is drawn, and the guard undoes the attributes bound so far.
  if (!HasPositions()) return;
  BindAttribute(BufferPositions, 0, 3, GL_FLOAT);
  DrawElementsOrArrays();
}

void TOGLdrawableEnhanced::DrawPrimitives() {
  for (GLuint location = 6; location-- > 0;) glDisableVertexAttribArray(location);
  TScopeGuard restore([this] {
    DisableAttributes();
    ResetDepthAndOffset();
  });
  ApplyDepthAndOffset();
  if (!HasPositions() || !HasSecondaryColors()) return;
  DescribeArray(BufferSecondary, [](const void* pointer) {
    // The integer form keeps pick ids exact. The ordinary call would turn them into floats, where
    // 16777217 becomes 16777216 and two ids would coincide.
    glVertexAttribIPointer(5, 1, GL_INT, 0, pointer);
    glEnableVertexAttribArray(5);
  });
  if (GetUseVertexColors()) BindAttribute(BufferColors, 2, 4, GL_UNSIGNED_BYTE);
  BindAttribute(BufferPositions, 0, 3, GL_FLOAT);
  DrawElementsOrArrays();
}

const TOGLdrawableClass& TOGLdrawableFallback::Class() {
  static const TFallbackClass instance;
  return instance;
}

TOGLdrawableFallback::TOGLdrawableFallback(GLenum primitiveKind, int32_t vertexCount)
    : TOGLdrawable(primitiveKind, vertexCount, 0, false) {}

TOGLdrawableFallback::TOGLdrawableFallback(GLenum primitiveKind, int32_t vertexCount,
                                           int32_t indexCount)
    : TOGLdrawable(primitiveKind, vertexCount, indexCount, true) {}

TOGLdrawableFallback::TOGLdrawableFallback(const TOGLdrawable& source) : TOGLdrawable(source) {}

// Describes the positions on each call, so the two-sided draw can call it once per pass. Without
// positions it draws nothing.
void TOGLdrawableFallback::DrawVertices() {
  bool described = DescribeArray(BufferPositions, [](const void* pointer) {
    glVertexPointer(3, GL_FLOAT, 0, pointer);
    glEnableClientState(GL_VERTEX_ARRAY);
  });
  if (described) DrawElementsOrArrays();
}

void TOGLdrawableFallback::Draw() {
  // Disabling an array that was never enabled does nothing, so the guard need not know which of
  // the arrays below were used.
  TScopeGuard restore([this] {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    ResetDepthAndOffset();
  });
  ApplyDepthAndOffset();
  if (GetUseTexture())
    DescribeArray(BufferTexCoords, [](const void* pointer) {
      glTexCoordPointer(2, GL_FLOAT, 0, pointer);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    });
  if (GetUseVertexColors())
    DescribeArray(BufferColors, [](const void* pointer) {
      glColorPointer(4, GL_UNSIGNED_BYTE, 0, pointer);
      glEnableClientState(GL_COLOR_ARRAY);
    });
  if (GetLightingEnabled())
    DescribeArray(BufferNormals, [](const void* pointer) {
      glNormalPointer(GL_FLOAT, 0, pointer);
      glEnableClientState(GL_NORMAL_ARRAY);
    });
  // One pass with culling off shows both faces in the front colour. The current colour counts only
  // without a colour array, which overrides it.
  if (!GetTwoSided()) {
    glDisable(GL_CULL_FACE);
    glColor4fv(GetColor().data());
    DrawVertices();
    return;
  }
  // Two-sided drawing takes two passes over the same vertices, since fixed-function arrays carry
  // one colour per vertex: first the front faces with the back ones culled, then the reverse.
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glColor4fv(GetColor().data());
  DrawVertices();
  glCullFace(GL_FRONT);
  // The three-component call sets the alpha to 1, so the alpha of the front colour does not carry
  // over to the back faces.
  glColor3fv(GetBackColor().data());
  // Where back colours exist, they replace the colour array of the first pass, and three bytes per
  // vertex are read instead of four.
  DescribeArray(BufferBackColors, [](const void* pointer) {
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, pointer);
    glEnableClientState(GL_COLOR_ARRAY);
  });
  DrawVertices();
  glDisable(GL_CULL_FACE);
  // Returns the cull face to GL's default, since the second pass left it at GL_FRONT.
  glCullFace(GL_BACK);
}
