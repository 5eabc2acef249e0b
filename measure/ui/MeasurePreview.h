// The live preview of a measurement in progress: the value line, circle, sphere, plane or angle
// through the points picked so far and the point under the mouse, with a label of the value.
// All points are world coordinates.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/VectorTypes.h"
#include "view/GLPointVertexBuffer.h"

#include <cstdint>
#include <string>

class TViewPort;

class TMeasurePreview {
public:
  TMeasurePreview();

  void Clear();
  // A hover: what the points mean depends on Mode and Stage.
  void SetPoints(TVector3f a, TVector3f b, bool valid);
  // Only the circle-arc mode takes the circle; other modes only count the first stage.
  void SetCircle(TVector3f centre, TVector3f c1, TVector3f c2, bool valid);
  // The 3D drawing; the caller has enabled the vertex array.
  void Draw(TViewPort& viewport);
  void DrawLabel(TViewPort& viewport);

  TVector3f P1{0, 0, 0};
  TVector3f P2{0, 0, 0};
  TVector3f P3{0, 0, 0};
  TVector3f P4{0, 0, 0};
  uint8_t Mode = 0;
  int32_t Stage = 0;
  bool Visible = false;
  TGLPointVertexBuffer Lines{1024};
  TOutboxRecord PartBox{};
  TVector3f LabelPos{0, 0, 0};
  std::string LabelText;
};

// "%.2f <unit>" of a length, or with the translated diameter word in front.
std::string PreviewLengthText(float value, bool diameter);
