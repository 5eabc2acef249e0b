// A stored camera: the look-at camera of the render engines with its orthographic bounds, kept
// as XML. This holds what module options store; the simple-camera part and the conversions to
// and from render states belong to the 3D view.
#pragma once

class TXMLNode;

class TViewState {
public:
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
  // True until a camera was stored into the state.
  bool NeverStored = true;

  // Copies the look-at camera.
  void Assign(const TViewState& other);
  // "eye", "center", "up" as vectors, then "zoom" and the six "ortho_" bounds.
  void SaveToXML(TXMLNode& node) const;
  // Nothing unless "eye", "center", "up" and "zoom" are all present; then a missing "ortho_"
  // bound raises the document's not-found error. True when the camera was read.
  bool LoadFromXML(const TXMLNode& node);
};
