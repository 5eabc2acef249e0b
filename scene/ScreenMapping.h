// Between scene points and pixels of the view's orthographic camera (pixels count from the
// top-left corner), for picking and for moving parts with the mouse. The aspect of the
// viewport against the orthographic bounds decides which axis the bounds are stretched on.
#pragma once

#include "foundation/VectorTypes.h"

#include <cstdint>
#include <string>

class TOGLstate;

class TSceneScreenMapping {
public:
  explicit TSceneScreenMapping(const TOGLstate& state);

  // False when the viewport has no area: the mapping is then skipped.
  bool IsValid() const { return Valid; }
  // The scene point of a pixel on the camera's eye plane.
  TVector3d PixelToScene(double x, double y) const;
  // Rounded half to even.
  void SceneToPixel(const TVector3d& point, int32_t& x, int32_t& y) const;
  TVector3d GetForward() const { return F; }

private:
  bool Valid;
  TVector3d E{}, F{}, R{}, U{};
  double Left, Right, Bottom, Top, Zoom, Width, Height, Aspect = 1;
};

// "%.2f" and the unit word for millimetres, else the extent over the unit's factor as "%.4f".
std::string FormatDimension(double extent);
