// The simple camera every module owns: an orthographic view given by a zoom (the visible width
// in world units), a single-precision model-view matrix and the viewport rectangle in pixels.
// This holds what the module framework needs of it; the mouse navigation belongs to the 3D view.
#pragma once

#include <array>
#include <cstdint>

class TViewPort {
public:
  // Matrices in OpenGL column order.
  using TMatrix16 = std::array<float, 16>;

  static constexpr float MinZoom = 0.5f;
  static constexpr float MaxZoom = 200000.0f;

  // Near -1000, far 1000, zoom 200, projection dirty, orientation code 7, identity model-view.
  TViewPort(int32_t left, int32_t top, int32_t width, int32_t height);

  // Returns the changed flag and clears it.
  bool FetchChanged();
  void SetSize(int32_t width, int32_t height);
  void SetPosition(int32_t left, int32_t top);
  // zoom := (1 - delta / 1000) x zoom, clamped.
  void MouseWheel(int32_t delta);
  void ScaleZoom(float factor);
  // Rebuilds the orthographic projection when the size or zoom changed or the depth range
  // grew beyond the one it was built with.
  void UpdateProjection();
  // UpdateProjection, then loads the projection into GL and an identity model-view matrix.
  void ApplyProjection();
  // Loads the model-view matrix into GL's current matrix.
  void ApplyModelView() const;

  int32_t GetLeft() const { return Left; }
  int32_t GetTop() const { return Top; }
  int32_t GetWidth() const { return Width; }
  int32_t GetHeight() const { return Height; }
  float GetZoom() const { return Zoom; }
  uint8_t GetOrientationCode() const { return OrientationCode; }
  const TMatrix16& GetModelView() const { return ModelView; }
  void SetModelView(const TMatrix16& matrix);
  const TMatrix16& GetProjection() const { return Projection; }

  float Near = -1000.0f;
  float Far = 1000.0f;

private:
  bool Changed = false;
  int32_t Left;
  int32_t Top;
  int32_t Width;
  int32_t Height;
  float Zoom = 200.0f;
  TMatrix16 ModelView;
  TMatrix16 Projection;
  float CachedNear = 0.0f;
  float CachedFar = 0.0f;
  bool ProjectionDirty = true;
  uint8_t OrientationCode = 7;
};
