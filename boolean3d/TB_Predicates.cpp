// Grid triangles and planes of the boolean kernel.
#include "boolean3d/TB_Predicates.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool EdgeWithinLimit(TTB_Point from, TTB_Point to) {
  const int64_t dx = int64_t{to.x} - from.x;
  const int64_t dy = int64_t{to.y} - from.y;
  const int64_t dz = int64_t{to.z} - from.z;
  // Checked before squaring: differences of 32-bit coordinates reach almost 2^32, whose squares
  // overflow 64 bits. Within the limit the sum is at most 3 x 32000^2. The edge (32000, 0, 0) just
  // passes, while (32000, 1, 0) passes here and fails on its length.
  if (std::llabs(dx) > TB_MaxEdgeComponent || std::llabs(dy) > TB_MaxEdgeComponent ||
      std::llabs(dz) > TB_MaxEdgeComponent)
    return false;
  return dx * dx + dy * dy + dz * dz <= TB_MaxSquaredEdgeLength;
}

// What each code of the kernel's failures says, for the message after the number.
const char* FailureReason(int32_t code) {
  switch (code) {
    case 1: return "invalid triangle";
    case 2: return "an edge beyond the grid's limit";
    case 4: return "one point at both ends of an edge";
    case 5: return "a missing record";
    case 6: return "an edge end off its plane";
    case 7: return "an edge without a plane";
    case 8: return "a plane that is not normalised";
    case 10: return "a triangle paired with itself";
    case 11: return "an edge id outside 0 to 5";
    case 12: return "one triangle pair with two different edges";
    case 13: return "end-point planes asked for two triangles of one plane";
    case 15: return "three planes that do not meet in one point";
    case 16: return "two points of one plane on one graph point";
    case 18: return "no axis between the candidate planes";
    case 19: return "an angle comparison without a decision";
    case 20: return "an invalid dominant axis";
    case 21: return "a line bordering more than two triangles";
    case 23: return "a ray through a triangle that meets no triangle";
    case 24: return "no acceptable ray";
    default: return "unknown reason";
  }
}

// Negated as unsigned, so that the lowest 64-bit value gives 2^63 instead of overflowing.
uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

uint64_t Gcd(uint64_t a, uint64_t b) {
  while (b != 0 && ((a | b) >> 32) != 0) {
    const uint64_t r = a % b;
    a = b;
    b = r;
  }
  // The loop may end on b = 0 with a still wider than 32 bits, as for 2^40 and 0, so this return
  // must come before the narrowing.
  if (b == 0) return a;
  // Normal components always fit in 32 bits, and an offset does after one step: the rest of
  // the way in 32-bit divisions, which cost a good part less than 64-bit ones.
  auto x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
  while (y != 0) {
    const uint32_t r = x % y;
    x = y;
    y = r;
  }
  return x;
}

// The greatest common divisor of the four magnitudes, 0 when all are 0. Most planes are
// normalised already, and the gcd of the first two components is 1 for most of them: it ends
// the search, which otherwise costs a scene's plane normalisation more than anything else.
uint64_t CommonDivisor(int64_t a, int64_t b, int64_t c, int64_t d) {
  uint64_t g = Gcd(Magnitude(a), Magnitude(b));
  if (g != 1) g = Gcd(g, Magnitude(c));
  if (g != 1) g = Gcd(g, Magnitude(d));
  return g;
}

// TB_EdgePlaneThirdPoint but for the check that the plane is normalised.
TTB_Point EdgePlaneThirdPointOfNormalized(const TTB_Plane& plane, TTB_Point p, TTB_Point q) {
  if (!TB_PointOnPlane(plane, p) || !TB_PointOnPlane(plane, q)) throw ETBException(6);
  const int64_t d[3] = {int64_t{q.x} - p.x, int64_t{q.y} - p.y, int64_t{q.z} - p.z};
  if (d[0] == 0 && d[1] == 0 && d[2] == 0) throw ETBException(4);
  // Summed in double, as nothing has bounded the differences yet and their squares could overflow
  // 64 bits.
  const double length = std::sqrt(static_cast<double>(d[0]) * static_cast<double>(d[0]) +
                                  static_cast<double>(d[1]) * static_cast<double>(d[1]) +
                                  static_cast<double>(d[2]) * static_cast<double>(d[2]));
  if (length > 32000.0) throw ETBException(2);
  // Half the length, rounded down: an edge of length 100 gives 50, one of length 7 gives 3 and is
  // raised to 10.
  int32_t k = static_cast<int32_t>(std::floor(length / 2.0));
  if (k < 10) k = 10;
  const int32_t axis = TB_DominantAxis(plane.Nx, plane.Ny, plane.Nz);
  const int32_t normal[3] = {plane.Nx, plane.Ny, plane.Nz};
  // A normalised plane can still have a negative dominant component, as (1, -5, 2) has on axis 1.
  // With k turned to match, the third point always lies on the side the normal points to.
  if (normal[axis] < 0) k = -k;
  // Added in 64 bits, as two coordinates can exceed 32. Truncation shifts each axis by at most
  // half a step, which changes the plane's equation by at most 1.5 times the dominant component; k
  // changes it by at least 10 times that, so the point cannot fall back onto the plane.
  int32_t r[3] = {static_cast<int32_t>((int64_t{p.x} + q.x) / 2),
                  static_cast<int32_t>((int64_t{p.y} + q.y) / 2),
                  static_cast<int32_t>((int64_t{p.z} + q.z) / 2)};
  r[axis] += k;
  return TTB_Point{r[0], r[1], r[2]};
}

} // namespace

// Code 21 reads "TB error: #21, a line bordering more than two triangles"; a code without a text
// of its own still keeps its number in the message.
ETBException::ETBException(int32_t code)
    : EKorvane("TB error: #" + std::to_string(code) + ", " + FailureReason(code)), Code(code) {}

bool TB_EdgesWithinLimit(const TTB_Triangle& t) {
  return EdgeWithinLimit(t.A, t.B) && EdgeWithinLimit(t.B, t.C) && EdgeWithinLimit(t.C, t.A);
}

// The normal is zero exactly when the corners coincide or lie on one line.
bool TB_NormalIsNonZero(const TTB_Triangle& t) {
  const TTB_Normal64 n = TB_TriangleNormal(t);
  return n.X != 0 || n.Y != 0 || n.Z != 0;
}

bool TB_IsValidTriangle(const TTB_Triangle& t) {
  // The edge limit comes first: it bounds the differences the normal multiplies, whose products
  // could otherwise overflow 64 bits.
  return TB_EdgesWithinLimit(t) && TB_NormalIsNonZero(t);
}

TTB_Triangle TB_MakeTriangle(TTB_Point a, TTB_Point b, TTB_Point c) {
  return TTB_Triangle{a, b, c};
}

TTB_Plane TB_PlaneFromTriangle(const TTB_Triangle& t) {
  if (!TB_IsValidTriangle(t)) throw ETBException(1);
  return TB_PlaneFromValidTriangle(t);
}

TTB_Plane TB_PlaneFromValidTriangle(const TTB_Triangle& t) {
  return TB_PlaneFromNormal(TB_TriangleNormal(t), t.A);
}

// Divides by the common divisor, then fixes the sign. The normal (0, 0, -200) at the corner (0, 0,
// 5) has offset 1000 and divisor 200, which gives (0, 0, -1) and 5, and turned round (0, 0, 1) and
// -5. The triangle's own orientation is lost here, so a caller that needs it must take it from the
// normal.
TTB_Plane TB_PlaneFromNormal(const TTB_Normal64& normal, const TTB_Point& a) {
  TTB_Normal64 n = normal;
  int64_t offset = -(n.X * a.x + n.Y * a.y + n.Z * a.z);
  const auto g = static_cast<int64_t>(CommonDivisor(n.X, n.Y, n.Z, offset));
  if (g > 1) {
    n = TTB_Normal64{n.X / g, n.Y / g, n.Z / g};
    offset /= g;
  }
  // The offset changes sign with the normal, or the record would describe another plane.
  const int64_t first = n.X != 0 ? n.X : (n.Y != 0 ? n.Y : n.Z);
  if (first < 0) {
    n = TTB_Normal64{-n.X, -n.Y, -n.Z};
    offset = -offset;
  }
  // The narrowing loses nothing for a triangle within the edge limit: no component of its normal
  // exceeds 32000^2, which is below 2^31.
  return TTB_Plane{static_cast<int32_t>(n.X), static_cast<int32_t>(n.Y),
                   static_cast<int32_t>(n.Z), offset};
}

// A record of four zeros fails on its divisor of 0; a zero normal with offset 1 has divisor 1 and
// fails on the sign test.
bool TB_PlaneIsNormalized(const TTB_Plane& plane) {
  if (CommonDivisor(plane.Nx, plane.Ny, plane.Nz, plane.Offset) != 1) return false;
  const int32_t first = plane.Nx != 0 ? plane.Nx : (plane.Ny != 0 ? plane.Ny : plane.Nz);
  return first > 0;
}

// Returns 0 only when all four fields match, which the scene's plane tables use as their test for
// equality. Comparing instead of subtracting avoids overflow.
int32_t TB_ComparePlanes(const TTB_Plane& a, const TTB_Plane& b) {
  if (a.Nx != b.Nx) return a.Nx > b.Nx ? 1 : -1;
  if (a.Ny != b.Ny) return a.Ny > b.Ny ? 1 : -1;
  if (a.Nz != b.Nz) return a.Nz > b.Nz ? 1 : -1;
  if (a.Offset != b.Offset) return a.Offset > b.Offset ? 1 : -1;
  return 0;
}

// Tells parallel planes when both are normalised: a plane through a grid point has an offset
// divisible by whatever divides its normal, so parallel planes reduce to the same components.
bool TB_SameNormal(const TTB_Plane& a, const TTB_Plane& b) {
  return a.Nx == b.Nx && a.Ny == b.Ny && a.Nz == b.Nz;
}

// An exact integer test without tolerance: the plane (0, 0, 1) with offset -5 holds just the
// points with z = 5.
bool TB_PointOnPlane(const TTB_Plane& plane, TTB_Point p) {
  return int64_t{plane.Nx} * p.x + int64_t{plane.Ny} * p.y + int64_t{plane.Nz} * p.z +
             plane.Offset ==
         0;
}

int32_t TB_DominantAxis(int32_t x, int32_t y, int32_t z) {
  // Taken in 64 bits, as the magnitude of the lowest 32-bit value does not fit in 32.
  const int64_t ax = std::llabs(x), ay = std::llabs(y), az = std::llabs(z);
  int32_t axis = 0;
  int64_t largest = ax;
  if (ay > largest) {
    axis = 1;
    largest = ay;
  }
  if (az > largest) axis = 2;
  return axis;
}

TTB_Point TB_EdgePlaneThirdPoint(const TTB_Plane& plane, TTB_Point p, TTB_Point q) {
  if (!TB_PlaneIsNormalized(plane)) throw ETBException(8);
  return EdgePlaneThirdPointOfNormalized(plane, p, q);
}

// Swapping p and q gives the same record: the third point depends on neither's order, and
// normalising removes the reversed orientation.
TTB_Plane TB_EdgePlane(const TTB_Plane& plane, TTB_Point p, TTB_Point q) {
  return TB_PlaneFromTriangle(TB_MakeTriangle(p, q, TB_EdgePlaneThirdPoint(plane, p, q)));
}

TTB_Plane TB_EdgePlaneOfNormalized(const TTB_Plane& plane, TTB_Point p, TTB_Point q) {
  return TB_PlaneFromTriangle(TB_MakeTriangle(p, q, EdgePlaneThirdPointOfNormalized(plane, p, q)));
}

// The scene's build calls this to get the triangle's normal and then normalises the plane itself,
// two edges at a time. The caller answers for the plane being normalised.
TTB_Point TB_EdgePlaneThirdPointOfNormalized(const TTB_Plane& plane, TTB_Point p, TTB_Point q) {
  return EdgePlaneThirdPointOfNormalized(plane, p, q);
}
