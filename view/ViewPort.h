// The simple camera every module owns: an orthographic trackball view given by a zoom (the
// visible width in world units), a single-precision model-view matrix and the viewport rectangle
// in pixels. It maps between pixels and world coordinates, gives picking rays and turns, pans
// and zooms with the mouse. The matrices are kept here in software; only ApplyProjection and
// ApplyModelView touch GL.
#pragma once

#include "foundation/Matrix.h"

#include <array>
#include <cstdint>

class TViewState;

class TViewPort {
public:
  // Matrices in OpenGL column order.
  using TMatrix16 = std::array<float, 16>;

  static constexpr float MinZoom = 0.5f;
  static constexpr float MaxZoom = 200000.0f;

  // Mouse buttons as the module framework numbers them.
  static constexpr uint8_t ButtonLeft = 0;
  static constexpr uint8_t ButtonRight = 1;
  static constexpr uint8_t ButtonMiddle = 2;

  // Near -1000, far 1000, zoom 200, projection dirty, orientation code 7, identity model-view.
  TViewPort(int32_t left, int32_t top, int32_t width, int32_t height);

  // Returns the changed flag and clears it.
  bool FetchChanged();
  void ResetModelView();
  void SetSize(int32_t width, int32_t height);
  void SetPosition(int32_t left, int32_t top);
  // Rebuilds the orthographic projection when the size or zoom changed or the depth range
  // grew beyond the one it was built with.
  void UpdateProjection();
  // UpdateProjection, then loads the projection into GL and an identity model-view matrix.
  void ApplyProjection();
  // Loads the model-view matrix into GL's current matrix.
  void ApplyModelView() const;
  // Pixel projection for 2D overlays: origin top-left, y downwards.
  void Setup2DProjection() const;

  // World point to pixel (truncated), through model-view and projection.
  void WorldToScreen(const TVector3f& world, int32_t& x, int32_t& y);
  // Eye-space point to pixel, through the projection alone.
  void EyeToScreen(const TVector3f& eye, int32_t& x, int32_t& y);
  // Point on the view plane (eye space, z = 0) under a client pixel.
  TVector3f ScreenToViewPlane(int32_t x, int32_t y) const;
  // World ray through a client pixel along the view direction.
  TMRay GetPickRay(int32_t x, int32_t y) const;
  // World ray from the view centre along the view direction.
  TMRay GetViewRay() const;
  // World vector a drag by (dx, dy) pixels corresponds to; zero on an empty viewport.
  TVector3f ScreenOffsetToWorld(float dx, float dy) const;
  // Visible height in world units.
  float GetScaledHeight() const;

  // Mouse positions are client pixels of the GL control; positions outside the viewport are
  // ignored.
  void MouseDown(int32_t x, int32_t y, uint8_t button);
  void MouseMove(int32_t x, int32_t y, bool skipLeftPan, bool shift, bool control);
  void MouseUp();
  // zoom := (1 - delta / 1000) x zoom, clamped: a notch of 120 changes the width by 12 %.
  void MouseWheel(int32_t delta);
  void ScaleZoom(float factor);
  void Pan(float dx, float dy);
  // Centres on the box and fits it with a margin of 50 pixels on each axis.
  void ZoomToOutbox(const TOutboxRecord& box);
  // Ignored when the rectangle is 10 pixels or less wide or high.
  void ZoomToScreenRect(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax);
  void CenterOnPoint(const TVector3f& point);
  // Preset view (1 top … 7 iso, 8 front slightly from above, 0 like 1) about the current
  // centre; zoom stays.
  void SetOrientation(uint8_t code);
  // Roll handle angle of a viewport pixel, radians.
  float AngleAroundCenter(int32_t x, int32_t y) const;

  void LoadViewState(const TViewState& state);
  void SaveViewState(TViewState& state) const;

  int32_t GetLeft() const { return Left; }
  int32_t GetTop() const { return Top; }
  int32_t GetWidth() const { return Width; }
  int32_t GetHeight() const { return Height; }
  float GetZoom() const { return Zoom; }
  int32_t GetDragMode() const { return DragMode; }
  bool IsRolling() const { return Roll; }
  uint8_t GetOrientationCode() const { return OrientationCode; }
  const TMatrix16& GetModelView() const { return ModelView; }
  void SetModelView(const TMatrix16& matrix);
  const TMatrix16& GetProjection() const { return Projection; }

  float Near = -1000.0f;
  float Far = 1000.0f;
  TVector3f Center{0, 0, 0};

private:
  TMMatrix InverseModelView() const;
  void PreMultiply(const TMatrix16& matrix);
  void PostMultiply(const TMatrix16& matrix);
  void SetZoomClamped(float zoom);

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
  int32_t DragMode = 0;
  int32_t LastX = 0;
  int32_t LastY = 0;
  bool Roll = false;
  float LastRollAngle = 0.0f;
  uint8_t OrientationCode = 7;
};
