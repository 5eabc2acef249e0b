// Triangle mapping and barycentric parameters in single precision.
#include "mesh/QGM_TriangleMapping.h"

#include "mesh/QGM_Mesh.h"

#include <cmath>

namespace {

// Converts between points of a triangle and parameters (s, t), where a point is p0 + s(p1 - p0) +
// t(p2 - p0). SetupTriangleMapping has to run first, as the two conversions use the matrices it
// fills. The 3D form drops one axis and solves the flat problem, and faces reach it through their
// node positions.
TVector3f Difference(TVector3f a, TVector3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The two coordinates other than axis k, in ascending axis order.
TVector2f DropAxis(TVector3f v, int k) {
  switch (k) {
    case 0: return {v.y, v.z};
    case 1: return {v.x, v.z};
    default: return {v.x, v.y};
  }
}

}  // namespace

void SetupTriangleMapping(TQGM_TriangleMapping& mapping, TVector2f p0, TVector2f p1, TVector2f p2) {
  mapping.p0 = p0;
  mapping.p1 = p1;
  mapping.p2 = p2;
  mapping.EdgeMatrix = {p1.x - p0.x, p2.x - p0.x, p1.y - p0.y, p2.y - p0.y};
  // For p0 (1,1), p1 (3,1), p2 (1,5) the edges give {2, 0, 0, 4}, and point (2,3) maps to (0.5,
  // 0.5).
  mapping.InverseMatrix = InvertMatrix2x2(mapping.EdgeMatrix, false);
}

void GetTriangleMappingCoordinates(const TQGM_TriangleMapping& mapping, TVector2f point,
                                   TVector2f& parameter) {
  const TVector2f d{point.x - mapping.p0.x, point.y - mapping.p0.y};
  parameter = TransformVector2D(mapping.InverseMatrix, d);
}

void GetTriangleMappingPoint(const TQGM_TriangleMapping& mapping, TVector2f parameter,
                             TVector2f& point) {
  const TVector2f d = TransformVector2D(mapping.EdgeMatrix, parameter);
  point = {d.x + mapping.p0.x, d.y + mapping.p0.y};
}

void GetTriangleBarycentric3D(TVector3f a, TVector3f b, TVector3f c, TVector2f& parameter,
                              TVector3f point) {
  const TVector3f u = Difference(b, a);
  const TVector3f v = Difference(c, a);
  TVector3f n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // Scaling does not change which component is largest; the threshold avoids dividing by a length
  // near zero.
  if (length > 0.0001f) n = {n.x / length, n.y / length, n.z / length};
  // Ties keep the earlier axis.
  int k = 0;
  float largest = std::fabs(n.x);
  if (std::fabs(n.y) > largest) {
    k = 1;
    largest = std::fabs(n.y);
  }
  // Dropping the normal's largest axis keeps the projected area largest, whereas another axis
  // could flatten the triangle to a line.
  if (std::fabs(n.z) > largest) k = 2;
  TQGM_TriangleMapping mapping;
  SetupTriangleMapping(mapping, DropAxis(a, k), DropAxis(b, k), DropAxis(c, k));
  GetTriangleMappingCoordinates(mapping, DropAxis(point, k), parameter);
}

void GetFaceBarycentric(const TMeshFaceRecord* face, TVector3f point, TVector2f& parameter) {
  TMeshNodeRecord* first = nullptr;
  TMeshNodeRecord* second = nullptr;
  TMeshNodeRecord* third = nullptr;
  QGM_GetFaceNodes(face, first, second, third);
  // The parameters weigh the second and third node; the first gets 1 - x - y.
  GetTriangleBarycentric3D(QGM_NodePosition(first), QGM_NodePosition(second),
                           QGM_NodePosition(third), parameter, point);
}
