// A point of interest drawn as a small filled square with a black outline that faces the camera
// and keeps its size in pixels in orthographic views.
#pragma once

#include "render/OGLmodel.h"

class TOGLstate;

class TOGLMarkerModel : public TOGLmodel, public IOGLlineStyle {
public:
  static constexpr float FillAlpha = 0.7f;

  explicit TOGLMarkerModel(TOGLrenderScheme renderScheme);
  // Drawables copied through the drawable class; position, size and line style taken over.
  TOGLMarkerModel(const TOGLMarkerModel& source);

  // The fill's colour; its alpha stays 0.7 whatever is passed.
  void SetColor(const TOGLcolor4f& color);
  // Model matrix := T(position) x R(camera) x Scale(x, y, 1), the scale giving size pixels in
  // orthographic views and one scene unit in perspective ones.
  void UpdateForView(const TOGLstate& state);

  TOGLlineStyle GetLineStyle() const override { return LineStyle; }
  void SetLineStyle(const TOGLlineStyle& style) override { LineStyle = style; }

  TVector3f Position{0, 0, 0};
  int32_t Size = 14;

private:
  TOGLlineStyle LineStyle{1.0f, 0.0f, false, false};
};
