// The base of everything a render engine draws: a list of drawables built for one render
// scheme, and the per-model state the engines read (model matrix, visibility, projection
// choice, bounding box, clip planes with caps). Also the two interfaces the engines query on
// models: line style and draw mode.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/Matrix.h"
#include "foundation/OGLmodelBase.h"
#include "render/OGLdrawable.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLstate.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class EOGLmodel : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// Load flags of the line, triangle and mesh models: each bit adds one buffer to every drawable.
inline constexpr uint8_t OGLLoadNormals = 1;          // GL_STATIC_DRAW
inline constexpr uint8_t OGLLoadColors = 2;           // GL_DYNAMIC_DRAW
inline constexpr uint8_t OGLLoadTexCoords = 4;        // GL_STATIC_DRAW
inline constexpr uint8_t OGLLoadSecondaryColors = 8;  // the element ids as pick ids
inline constexpr uint8_t OGLLoadBackColors = 16;      // mesh models only, GL_DYNAMIC_DRAW

// The alpha of the clipped-away section of a new model.
inline constexpr float OGLDefaultClippedSectionAlpha = 0.1f;

// A clip plane as callers pass it.
struct TOGLclipPlane {
  // 0 model coordinates, 1 scene coordinates (under the camera's view matrix), 2 eye
  // coordinates.
  uint8_t Space = 0;
  // 0 off; 1 keeps a·x + b·y + c·z + d ≥ 0; 2 keeps the other side; 3 clips the whole model.
  uint8_t HalfSpaceMode = 0;
  std::array<double, 4> Equation{};
  TOGLcolor3f CapColor{};
  // The cut surface is closed with a cap in the cap colour.
  uint8_t CapFlag = 0;
};

// A clip plane as the model keeps it.
struct TOGLmodelClipPlane {
  int32_t Space = 0;
  int32_t HalfSpaceMode = 0;
  std::array<float, 4> Equation{};
  TOGLcolor3f CapColor{};
  int32_t CapFlag = 0;
};

inline constexpr int32_t OGLClipPlaneCount = 8;
using TOGLclipPlanes = std::array<TOGLclipPlane, OGLClipPlaneCount>;

struct TOGLlineStyle {
  // Pixels, or scene units when WidthInSceneUnits is set.
  float Width = 0;
  // The width used while drawing or testing for picking, in pixels.
  float PickWidth = 0;
  bool WidthInSceneUnits = false;
  // Kept and copied with the style; no drawing code reads it.
  bool SecondFlag = false;
};

// Models drawn as lines tell the engines their widths through it.
class IOGLlineStyle {
public:
  virtual TOGLlineStyle GetLineStyle() const = 0;
  virtual void SetLineStyle(const TOGLlineStyle& style) = 0;

protected:
  ~IOGLlineStyle() = default;
};

// Render modes of triangle models.
inline constexpr uint8_t OGLModelShaded = 1;
// Shaded, with the edges drawn over it in the edge colour.
inline constexpr uint8_t OGLModelShadedWithEdges = 2;
inline constexpr uint8_t OGLModelEdgesOnly = 3;

class IOGLdrawMode {
public:
  virtual uint8_t GetRenderMode() const = 0;
  virtual void SetRenderMode(uint8_t mode) = 0;
  virtual TOGLcolor3f GetEdgeColor() const = 0;
  virtual void SetEdgeColor(const TOGLcolor3f& color) = 0;

protected:
  ~IOGLdrawMode() = default;
};

class TOGLmodel : public TOGLmodelBase {
public:
  // Raises "Illegal render scheme." for a scheme other than 1 and 2.
  explicit TOGLmodel(TOGLrenderScheme renderScheme);
  // Copies the source's drawables (sharing their memory units) and its state; the id starts
  // at 0. Raises "Invalid OpenGL drawable." when a drawable cannot be copied.
  TOGLmodel(const TOGLmodel& source);
  TOGLmodel& operator=(const TOGLmodel&) = delete;
  ~TOGLmodel() override;

  int32_t GetModelId() const override { return Identifier; }
  void SetModelId(int32_t id) { Identifier = id; }
  TOGLrenderScheme GetRenderScheme() const { return RenderScheme; }
  const TOGLdrawableClass& GetDrawableClass() const { return *DrawableClass; }

  // These forward to every drawable (the getters to the first one that applies).
  virtual void SetColor(const TOGLcolor4f& color);
  virtual void SetBackColor(const TOGLcolor3f& color);
  // Also rewrites the alpha byte of every vertex colour.
  virtual void SetAlpha(float alpha);
  virtual void SetReflectivity(float value);
  // False without drawables.
  virtual bool GetDepthRangeEnabled() const;
  virtual void SetDepthRangeEnabled(bool enabled);
  // (0, 1) without drawables.
  virtual void GetDepthRange(double& nearValue, double& farValue) const;
  virtual void SetDepthRange(double nearValue, double farValue);
  // Only drawables of triangles and quads take part in polygon offset.
  virtual bool GetPolygonOffsetEnabled() const;
  virtual void SetPolygonOffsetEnabled(bool enabled);
  virtual void GetPolygonOffset(float& factor, float& units) const;
  virtual void SetPolygonOffset(float factor, float units);
  // A copy of the drawable in this model's scheme, nil for no known scheme.
  virtual std::unique_ptr<TOGLdrawable> CreateDrawableCopy(const TOGLdrawable& drawable) const;
  // The entry points every model needs are bound; subclasses add theirs.
  virtual bool IsSupported() const;

  int32_t GetDrawableCount() const { return static_cast<int32_t>(Drawables.size()); }
  // Nil for an index outside the list.
  TOGLdrawable* GetDrawable(int32_t index) const;

  // Planes whose half-space mode is not 0 count as planes, planes with the cap flag as caps.
  void SetClipPlanes(const TOGLclipPlanes& planes);
  void ResetClipPlanes();
  int32_t GetClipPlaneCount() const { return ClipPlaneCount; }
  int32_t GetCapCount() const { return CapCount; }
  const TOGLmodelClipPlane& GetClipPlane(int32_t index) const { return ClipPlanes.at(index); }

  float GetClippedSectionAlpha() const { return ClippedSectionAlpha; }
  void SetClippedSectionAlpha(float alpha) { ClippedSectionAlpha = alpha; }

  // Minimum x, y, z, then maximum x, y, z.
  const std::array<double, 6>& GetOutbox() const { return Outbox; }
  void SetBoundsFromOutbox(const TOutboxRecord& box);

  // Column-major, as OpenGL takes it.
  TOGLmatrix ModelMatrix = OGLIdentityMatrix();
  bool Visible = true;
  // When cleared the engines draw the model with their unzoomed orthographic projection
  // (labels placed in screen space).
  bool UseSceneProjection = true;

protected:
  // The drawable class of the model's scheme.
  std::unique_ptr<TOGLdrawable> CreateDrawable(GLenum primitiveKind, int32_t vertexCount) const;
  void AddDrawable(std::unique_ptr<TOGLdrawable> drawable);
  void ClearDrawables() { Drawables.clear(); }

  std::vector<std::unique_ptr<TOGLdrawable>> Drawables;

private:
  int32_t Identifier = 0;
  TOGLrenderScheme RenderScheme;
  const TOGLdrawableClass* DrawableClass;
  std::array<double, 6> Outbox{};
  int32_t ClipPlaneCount = 0;
  std::array<TOGLmodelClipPlane, OGLClipPlaneCount> ClipPlanes{};
  int32_t CapCount = 0;
  float ClippedSectionAlpha = OGLDefaultClippedSectionAlpha;
};
