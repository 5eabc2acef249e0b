// Point and segment buffers for GL vertex arrays.
#include "view/GLPointVertexBuffer.h"

#include "foundation/VectorMath.h"
#include "mesh/QGM_Mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

// Collects points in one contiguous block that grows in fixed steps, and fills it with line
// segments for sharp mesh edges or circles. Everything is added through Append, and a segment is
// simply two consecutive points. Growing replaces the block, so pointers and references into it do
// not survive an append that needs more room.
TGLPointVertexBuffer::TGLPointVertexBuffer(int32_t initialCapacity)
    : Data(std::make_unique<TVector3f[]>(static_cast<size_t>(std::max(initialCapacity, 0)))),
      Capacity(std::max(initialCapacity, 0)) {}

TVector3f& TGLPointVertexBuffer::Append() {
  if (Count == Capacity) {
    auto grown = std::make_unique<TVector3f[]>(static_cast<size_t>(Capacity + GrowthStep));
    std::copy_n(Data.get(), Count, grown.get());
    Data = std::move(grown);
    Capacity += GrowthStep;
  }
  return Data[static_cast<size_t>(Count++)];
}

void TGLPointVertexBuffer::AddLine(const TVector3f& p1, const TVector3f& p2) {
  AddPoint(p1);
  AddPoint(p2);
}

void TGLPointVertexBuffer::AddSharpEdgesOfShell(TQGM_VirtualMesh& mesh, TMeshFaceRecord* startFace,
                                                float limitDegrees, const TMMatrix& matrix) {
  Clear();
  // Tag 0 means not yet reached and 1 means visited. Stale tags from an earlier walk would stop
  // this one short.
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i)
    if (TMeshFaceRecord* face = mesh.GetFace(i)) face->Tag = 0;
  const float limit = limitDegrees * std::numbers::pi_v<float> / 180.0f;
  std::vector<TMeshFaceRecord*> stack{startFace};
  while (!stack.empty()) {
    TMeshFaceRecord* face = stack.back();
    stack.pop_back();
    face->Tag = 1;
    for (TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
      bool sharp = false;
      for (TMeshFaceRecord* other : {edge->Face1, edge->Face2}) {
        // Skips the missing neighbour of a border edge, which therefore is not drawn, and faces
        // already visited. The current face was tagged above, so it drops out here too.
        if (other == nullptr || other->Tag != 0) continue;
        if (std::fabs(QGM_GetFaceAngle(face, other)) >= limit)
          sharp = true;
        else
          stack.push_back(other);
      }
      if (!sharp) continue;
      for (const TMeshNodeRecord* node : {edge->Node1, edge->Node2}) {
        float x = node->X, y = node->Y, z = node->Z;
        matrix.TransformXYZ(x, y, z);
        AddPoint({x, y, z});
      }
    }
  }
}

void TGLPointVertexBuffer::AddCircle(const TVector3f& c, const TVector3f& a, float r,
                                     const TVector3f& b) {
  TVector3f u{a.x - c.x, a.y - c.y, a.z - c.z};
  const TVector3f n = Cross(u, {b.x - c.x, b.y - c.y, b.z - c.z});
  // Crossing u with the plane's normal gives the in-plane direction at right angles to u, pointing
  // away from b. With c at the origin, a on +x and b on +y, w is -y, so the circle first turns
  // away from b.
  TVector3f w = Cross(u, n);
  u = NormalisedIfLong(u);
  w = NormalisedIfLong(w);
  TVector3f previous{c.x + r * u.x, c.y + r * u.y, c.z + r * u.z};
  for (int i = 1; i <= 360; ++i) {
    const float theta = static_cast<float>(i) * std::numbers::pi_v<float> / 180.0f;
    const float cs = std::cos(theta);
    const float sn = std::sin(theta);
    const TVector3f next{c.x + r * (cs * u.x + sn * w.x), c.y + r * (cs * u.y + sn * w.y),
                         c.z + r * (cs * u.z + sn * w.z)};
    AddLine(previous, next);
    previous = next;
  }
}
