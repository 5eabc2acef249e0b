// The stored camera.
#include "view/ViewState.h"

#include "foundation/XmlNode.h"
#include "render/OGLstate.h"

namespace {

// Carries the look-at camera between a TViewState and three partners: another view state, an XML
// node and the render engines' TOGLstate. The camera is stored as plain double arrays, so the two
// vector helpers convert at the TOGLstate border. The simple camera of the viewport is not touched
// by any of these paths.
TVector3d ToVector(const double (&v)[3]) { return {v[0], v[1], v[2]}; }

void FromVector(const TVector3d& source, double (&v)[3]) {
  v[0] = source.x;
  v[1] = source.y;
  v[2] = source.z;
}

}  // namespace

// The simple camera and NeverStored keep the target's own values, so copying a camera here does
// not mark the simple one as stored.
void TViewState::Assign(const TViewState& other) {
  for (int i = 0; i < 3; ++i) {
    Center[i] = other.Center[i];
    Eye[i] = other.Eye[i];
    Up[i] = other.Up[i];
  }
  Zoom = other.Zoom;
  OrthoLeft = other.OrthoLeft;
  OrthoRight = other.OrthoRight;
  OrthoBottom = other.OrthoBottom;
  OrthoTop = other.OrthoTop;
  OrthoNear = other.OrthoNear;
  OrthoFar = other.OrthoFar;
}

void TViewState::SaveToXML(TXMLNode& node) const {
  auto vector = [&node](const char* name, const double (&v)[3]) {
    // The vectors are narrowed to float on writing, so a camera read back from XML can differ
    // slightly from the one saved.
    node.WriteVector(name, static_cast<float>(v[0]), static_cast<float>(v[1]),
                     static_cast<float>(v[2]));
  };
  vector("eye", Eye);
  vector("center", Center);
  vector("up", Up);
  node.WriteFloat("zoom", Zoom);
  node.WriteFloat("ortho_bottom", OrthoBottom);
  node.WriteFloat("ortho_top", OrthoTop);
  node.WriteFloat("ortho_left", OrthoLeft);
  node.WriteFloat("ortho_right", OrthoRight);
  node.WriteFloat("ortho_near", OrthoNear);
  node.WriteFloat("ortho_far", OrthoFar);
}

bool TViewState::LoadFromXML(const TXMLNode& node) {
  // All four names are checked before the first field is written, so a false result leaves the
  // camera as it was. A missing bound raises later, when eye, centre, up and zoom have already
  // been replaced.
  for (const char* name : {"eye", "center", "up", "zoom"})
    if (node.FindChild(name, false) == nullptr) return false;
  node.ReadVectorDouble("eye", Eye[0], Eye[1], Eye[2]);
  node.ReadVectorDouble("center", Center[0], Center[1], Center[2]);
  node.ReadVectorDouble("up", Up[0], Up[1], Up[2]);
  Zoom = node.ReadFloat("zoom");
  OrthoBottom = node.ReadFloat("ortho_bottom");
  OrthoTop = node.ReadFloat("ortho_top");
  OrthoLeft = node.ReadFloat("ortho_left");
  OrthoRight = node.ReadFloat("ortho_right");
  OrthoNear = node.ReadFloat("ortho_near");
  OrthoFar = node.ReadFloat("ortho_far");
  return true;
}

void TViewState::ApplyToOGLState(TOGLstate& state) const {
  state.SetLookAt(ToVector(Eye), ToVector(Center), ToVector(Up));
  state.SetZoom(Zoom);
  state.SetOrthoTop(OrthoTop);
  state.SetOrthoBottom(OrthoBottom);
  state.SetOrthoLeft(OrthoLeft);
  state.SetOrthoRight(OrthoRight);
  state.SetOrthoNear(OrthoNear);
  state.SetOrthoFar(OrthoFar);
}

void TViewState::AssignFromOGLState(const TOGLstate& state) {
  TVector3d eye{}, center{}, up{};
  // The state works the three vectors out of its model-view matrix, whereas zoom and bounds are
  // copied from its fields.
  state.GetLookAt(eye, center, up);
  FromVector(eye, Eye);
  FromVector(center, Center);
  FromVector(up, Up);
  Zoom = state.Zoom;
  OrthoLeft = state.OrthoLeft;
  OrthoRight = state.OrthoRight;
  OrthoBottom = state.OrthoBottom;
  OrthoTop = state.OrthoTop;
  OrthoNear = state.OrthoNear;
  OrthoFar = state.OrthoFar;
}
