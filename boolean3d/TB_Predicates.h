// The integer vocabulary of the boolean kernel: grid points and triangles, their planes in one
// normalised record per geometric plane, and the predicates on them. The edge limit keeps every
// normal component within 32 bits and every plane test within 64.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/VectorTypes.h"

#include <cstdint>

// The kernel's failure, one numeric code per broken invariant: "TB error: #<code>, <reason>".
class ETBException : public EKorvane {
public:
  explicit ETBException(int32_t code);
  int32_t GetCode() const { return Code; }

private:
  int32_t Code;
};

// Grid coordinates.
using TTB_Point = TVector3i;

// Oriented by its corner order: normal (B - A) x (C - A).
struct TTB_Triangle {
  TTB_Point A, B, C;
};

// The points p with n . p + Offset = 0. Normalised: the gcd of |nx|, |ny|, |nz| and |Offset| is
// 1 and the first non-zero normal component is positive, so both orientations of one plane
// share one record. Packed to 20 bytes: a scene holds about one per triangle through every
// stage, and the processor reads the offset off its 8-byte bounds at no cost worth the padding.
#pragma pack(push, 4)
struct TTB_Plane {
  int32_t Nx, Ny, Nz;
  int64_t Offset;
};
#pragma pack(pop)
static_assert(sizeof(TTB_Plane) == 20, "no padding");

struct TTB_Normal64 {
  int64_t X, Y, Z;
};

constexpr int32_t TB_MaxEdgeComponent = 32000;
constexpr int64_t TB_MaxSquaredEdgeLength = 1024000000;

// Every edge vector (B - A, C - B, A - C) has its components within +-32000 and a squared
// length of at most 32000^2.
bool TB_EdgesWithinLimit(const TTB_Triangle& t);
// Inline: the scene's build takes it for every triangle.
inline TTB_Normal64 TB_TriangleNormal(const TTB_Triangle& t) {
  const int64_t ux = int64_t{t.B.x} - t.A.x, uy = int64_t{t.B.y} - t.A.y,
                uz = int64_t{t.B.z} - t.A.z;
  const int64_t vx = int64_t{t.C.x} - t.A.x, vy = int64_t{t.C.y} - t.A.y,
                vz = int64_t{t.C.z} - t.A.z;
  return TTB_Normal64{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}
bool TB_NormalIsNonZero(const TTB_Triangle& t);
bool TB_IsValidTriangle(const TTB_Triangle& t);
TTB_Triangle TB_MakeTriangle(TTB_Point a, TTB_Point b, TTB_Point c);
// Raises code 1 for a triangle that is not valid.
TTB_Plane TB_PlaneFromTriangle(const TTB_Triangle& t);
// The same for a triangle known to be valid, as every one a triangle collection holds.
TTB_Plane TB_PlaneFromValidTriangle(const TTB_Triangle& t);
// The same from the triangle's non-zero normal (TB_TriangleNormal) and one of its corners, for a
// caller that has the normal already. The normal comes by reference: passed by value, its three
// words go through the stack, and reading them back as two halves stalls the processor.
TTB_Plane TB_PlaneFromNormal(const TTB_Normal64& normal, const TTB_Point& a);
bool TB_PlaneIsNormalized(const TTB_Plane& plane);
// The sign of the first difference in the order nx, ny, nz, offset.
int32_t TB_ComparePlanes(const TTB_Plane& a, const TTB_Plane& b);
bool TB_SameNormal(const TTB_Plane& a, const TTB_Plane& b);
bool TB_PointOnPlane(const TTB_Plane& plane, TTB_Point p);
// The index of the largest absolute value; a tie goes to the lower index.
int32_t TB_DominantAxis(int32_t x, int32_t y, int32_t z);
// The third corner of the edge plane: the midpoint of P and Q (per axis, truncated) moved along
// the plane's dominant normal axis, towards the normal's side, by half the edge's length (at
// least 10). Raises as TB_EdgePlane.
TTB_Point TB_EdgePlaneThirdPoint(const TTB_Plane& plane, TTB_Point p, TTB_Point q);
// A normalised plane through P and Q that crosses the plane of their triangle: its third point
// lies at least ten grid steps off that plane. Raises code 8 for a plane that is not
// normalised, 6 for an end off the plane, 4 for P = Q and 2 for an edge longer than 32000.
TTB_Plane TB_EdgePlane(const TTB_Plane& plane, TTB_Point p, TTB_Point q);
// The same for a plane known to be normalised, as a scene's planes are: it raises as
// TB_EdgePlane but for code 8, and spares the check's gcd.
TTB_Plane TB_EdgePlaneOfNormalized(const TTB_Plane& plane, TTB_Point p, TTB_Point q);
// TB_EdgePlaneThirdPoint for a plane known to be normalised: it raises as TB_EdgePlane but for
// code 8.
TTB_Point TB_EdgePlaneThirdPointOfNormalized(const TTB_Plane& plane, TTB_Point p, TTB_Point q);
