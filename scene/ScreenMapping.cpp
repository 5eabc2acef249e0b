// Scene-to-pixel mapping of the orthographic view.
#include "scene/ScreenMapping.h"

#include "foundation/VectorMath.h"
#include "foundation/UnitsAndShell.h"
#include "render/OGLstate.h"

#include <charconv>
#include <cmath>
#include <cstdio>

// Takes a snapshot of the orthographic view and converts with it between window pixels and scene
// points. The constructor derives the axes F, R and U and copies bounds, zoom and viewport once,
// so a mapping has to be built anew after the camera changes. PixelToScene and SceneToPixel undo
// each other on the eye plane, up to pixel rounding, and both need IsValid to hold first.
// FormatDimension uses none of this and writes a length in the current unit.
TSceneScreenMapping::TSceneScreenMapping(const TOGLstate& state)
    : Left(state.OrthoLeft), Right(state.OrthoRight), Bottom(state.OrthoBottom),
      Top(state.OrthoTop), Zoom(state.Zoom) {
  TVector3d centre{}, up{};
  state.GetLookAt(E, centre, up);
  F = NormalisedIfLong(TVector3d{centre.x - E.x, centre.y - E.y, centre.z - E.z});
  R = NormalisedIfLong(Cross(F, up));
  U = NormalisedIfLong(Cross(R, F));
  const TOGLviewport viewport = state.GetViewport();
  Width = viewport.Width;
  Height = viewport.Height;
  Valid = viewport.Width != 0 && viewport.Height != 0;
  if (Valid) Aspect = (Width / Height) * (Top - Bottom) / (Right - Left);
}

TVector3d TSceneScreenMapping::PixelToScene(double x, double y) const {
  double vx = 0, vy = 0;
  if (Aspect >= 1) {
    // With an 800 by 400 viewport, bounds of -1 to 1 on both axes and Zoom 1, Aspect is 2, and
    // pixel (600, 100) gives vx = 2 * (0.75 * 2 - 1) = 1 and vy = 300 * 2 / 400 - 1 = 0.5.
    vx = Aspect * ((x / Width) * (Right - Left) + Left);
    vy = (Height - y) * (Top - Bottom) / Height + Bottom;
  } else {
    vx = x * (Right - Left) / Width + Left;
    vy = (((Height - y) / Height) * (Top - Bottom) + Bottom) / Aspect;
  }
  vx *= Zoom;
  vy *= Zoom;
  return {E.x + vx * R.x + vy * U.x, E.y + vx * R.y + vy * U.y, E.z + vx * R.z + vy * U.z};
}

void TSceneScreenMapping::SceneToPixel(const TVector3d& point, int32_t& x, int32_t& y) const {
  // The part of d along F is dropped, so points on one line of sight share a pixel.
  const TVector3d d{point.x - E.x, point.y - E.y, point.z - E.z};
  const double vx = Dot(d, R) / Zoom;
  const double vy = Dot(d, U) / Zoom;
  if (Aspect >= 1) {
    x = static_cast<int32_t>(std::nearbyint((vx / Aspect - Left) * Width / (Right - Left)));
    y = static_cast<int32_t>(std::nearbyint(Height - (vy - Bottom) * Height / (Top - Bottom)));
  } else {
    x = static_cast<int32_t>(std::nearbyint((vx - Left) * Width / (Right - Left)));
    y = static_cast<int32_t>(
        std::nearbyint(Height - (Aspect * vy - Bottom) * Height / (Top - Bottom)));
  }
}

std::string FormatDimension(double extent) {
  // Through to_chars, so that a decimal comma of the user's locale never shows up.
  const bool millimetres = LengthUnit.load() != 2;
  const double value = millimetres ? extent : extent / LengthUnitFactor.load();
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                    millimetres ? 2 : 4);
  return std::string(text, result.ptr) + GetLengthUnitName();
}
