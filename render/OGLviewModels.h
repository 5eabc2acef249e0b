// The models of the 3D view that the engines recognise by class: the coordinate axes (drawn by
// their own routine in the overlay pass and pickable as triangles), the length ruler (own
// routine in the overlay pass) and the shearing display (pickable as triangles).
#pragma once

#include "render/OGLmodel.h"
#include "render/OGLstate.h"

#include <array>
#include <cstdint>

class EOGLcoordsystemModel : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// The axis cross in the lower-left corner of the view: three axis lines, three quarter-disc
// slabs for the coordinate planes and the camera-facing labels "x", "y", "z". Drawables 0-5
// belong to x, 6-11 to y, 12-17 to z (five slab drawables, then the line), 18-20 are the
// labels. Its size is a fraction of the visible extent; only orthographic views are handled.
class TOGLcoordsystemModel : public TOGLmodel, public IOGLlineStyle {
public:
  explicit TOGLcoordsystemModel(TOGLrenderScheme renderScheme, int32_t arcSegments = 25);

  // [0.01, 1]
  void SetSize(float size);
  void SetPlaneThickness(float thickness);
  // [0, 1]; anything not at least 0 (also not a number) stores 0.
  void SetMinPlaneSize(float size);
  void SetMaxPlaneSize(float size);
  void SetPlanesVisible(bool visible);
  void SetXColor(const TOGLcolor4f& color) { SetGroupColor(0, color); }
  void SetYColor(const TOGLcolor4f& color) { SetGroupColor(1, color); }
  void SetZColor(const TOGLcolor4f& color) { SetGroupColor(2, color); }
  // Places and scales everything for the camera; raises "Not implemented." in perspective mode.
  void UpdateForView(const TOGLstate& state);

  float GetSize() const { return Size; }
  float GetPlaneThickness() const { return PlaneThickness; }
  float GetMinPlaneSize() const { return MinPlaneSize; }
  float GetMaxPlaneSize() const { return MaxPlaneSize; }
  // Axis length of the last UpdateForView, in scene units.
  double GetAxisLength() const { return AxisLength; }
  int32_t GetLabelMargin() const { return LabelMargin; }

  TOGLlineStyle GetLineStyle() const override { return LineStyle; }
  void SetLineStyle(const TOGLlineStyle& style) override { LineStyle = style; }

  uint8_t Flag = 1;

private:
  void Build(int32_t arcSegments, const std::array<TOGLcolor4f, 3>& colors);
  void SetGroupColor(int axis, const TOGLcolor4f& color);

  float Size = 0.2f;
  float PlaneThickness = 0.1f;
  float MinPlaneSize = 0.2f;
  float MaxPlaneSize = 0.8f;
  int32_t LabelMargin = 0;
  std::array<std::array<int32_t, 3>, 3> LabelSizes{};  // width, height, radius per axis
  TOGLlineStyle LineStyle{1.5f, 3.0f, false, false};
  std::array<TOGLmatrix, 3> Placements{OGLIdentityMatrix(), OGLIdentityMatrix(),
                                       OGLIdentityMatrix()};
  double AxisLength = 0;
};

// Length ruler and shearing display: the engines draw them by class; they carry nothing yet.
class TOGLRulerModel : public TOGLmodel {
public:
  using TOGLmodel::TOGLmodel;
};

class TOGLShearingModel : public TOGLmodel {
public:
  using TOGLmodel::TOGLmodel;
};
