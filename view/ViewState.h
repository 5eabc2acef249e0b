// A stored camera: what a scene tree, a stored view or a module option remembers about how it
// was looked at. It holds the look-at camera of the render engines (kept in XML) and, in memory
// only, the simple camera of the viewport.
#pragma once

#include "foundation/Matrix.h"

class TOGLstate;
class TXMLNode;

class TViewState {
public:
  // The look-at camera: all zero after construction.
  double Center[3] = {0, 0, 0};
  double Eye[3] = {0, 0, 0};
  double Up[3] = {0, 0, 0};
  double Zoom = 0;
  double OrthoLeft = 0;
  double OrthoRight = 0;
  double OrthoBottom = 0;
  double OrthoTop = 0;
  double OrthoNear = 0;
  double OrthoFar = 0;

  // The simple camera of the viewport: visible width in world units, model-view matrix and
  // rotation centre. Never written to XML.
  float SimpleZoom = 100.0f;
  TMMatrix SimpleMatrix;
  TMVector SimpleCenter;
  // True until a simple camera was saved into this state; users then fall back to a default view.
  bool NeverStored = true;

  // Copies the look-at camera; the simple camera stays.
  void Assign(const TViewState& other);
  // "eye", "center", "up" as vectors, then "zoom" and the six "ortho_" bounds.
  void SaveToXML(TXMLNode& node) const;
  // Nothing unless "eye", "center", "up" and "zoom" are all present; then a missing "ortho_"
  // bound raises the document's not-found error. True when the camera was read.
  bool LoadFromXML(const TXMLNode& node);

  // The state takes the look-at camera (eye, centre, up, zoom, then the bounds top, bottom,
  // left, right, near, far through its setters).
  void ApplyToOGLState(TOGLstate& state) const;
  // Eye, centre and up as the state's current model-view places them, zoom and bounds copied.
  void AssignFromOGLState(const TOGLstate& state);
};
