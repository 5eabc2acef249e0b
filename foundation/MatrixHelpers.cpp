// 2D transforms in single precision and exact integer-grid predicates.
#include "foundation/MatrixHelpers.h"

#include "foundation/KorvaneException.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Wide enough for every product of two differences of 32-bit coordinates.
using Wide = __int128;

// Keeps the sign while still in 128 bits; narrowing the value to int first could turn a large
// nonzero value such as 2^40 into 0.
int Sign(Wide v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

bool Within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// On one axis: an end of either interval lies in the other, bounds included.
bool AxisOverlaps(int32_t min1, int32_t max1, int32_t min2, int32_t max2) {
  // All four tests matter when one interval encloses the other: for [0, 10] and [3, 5] neither end
  // of the first lies in the second, and only the last two tests succeed.
  return Within(min1, min2, max2) || Within(max1, min2, max2) || Within(min2, min1, max1) ||
         Within(max2, min1, max1);
}

}  // namespace

// ---- 2D single precision ----

TVector2f TransformPoint2D(const TMatrix2x3f& m, TVector2f p) {
  return {m.a * p.x + m.b * p.y + m.c, m.d * p.x + m.e * p.y + m.f};
}

// Applies only the linear part, so directions and offsets turn and scale but are not moved, unlike
// in TransformPoint2D.
TVector2f TransformVector2D(const TMatrix2x2f& m, TVector2f v) {
  return {m.m00 * v.x + m.m01 * v.y, m.m10 * v.x + m.m11 * v.y};
}

void MultiplyMatrix3x3(const float a[3][3], const float b[3][3], float c[3][3]) {
  // The product is built in a local array and copied out at the end, so c may be the same array as
  // a or b.
  float result[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) sum += a[i][k] * b[k][j];
      result[i][j] = sum;
    }
  std::copy(&result[0][0], &result[0][0] + 9, &c[0][0]);
}

void SetIdentityMatrix2D(TMatrix2x3f& m) { m = {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

void SetRotationMatrix2D(TMatrix2x3f& m, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // A positive angle turns the x axis towards the y axis: for a quarter turn c is about 0 and s is
  // 1, so (1, 0) goes to (0, 1).
  m = {c, -s, 0, s, c, 0, 0, 0, 1};
}

void SetTranslationMatrix2D(TMatrix2x3f& m, float dx, float dy) {
  m = {1, 0, dx, 0, 1, dy, 0, 0, 1};
}

void SetScalingMatrix2D(TMatrix2x3f& m, float sx, float sy) {
  m = {sx, 0, 0, 0, sy, 0, 0, 0, 1};
}

// Writes the 2 x 2 part transposed, b and d changing places; the target's other elements keep
// their values.
void ExtractMatrix2x2(const TMatrix2x3f& source, TMatrix2x3f& target) {
  const TMatrix2x3f s = source;  // the target may be the source
  target.a = s.a;
  target.b = s.d;
  target.d = s.b;
  target.e = s.e;
}

TMatrix2x2f InvertMatrix2x2(const TMatrix2x2f& m, bool raiseOnSingular) {
  // A product of two singles is exact in double, so proportional rows such as (1, 2) and (2, 4)
  // give exactly 0. Nearly singular matrices pass the test and yield very large elements.
  const double det = static_cast<double>(m.m11) * m.m00 - static_cast<double>(m.m10) * m.m01;
  if (det == 0) {
    if (raiseOnSingular) throw EKorvane("Singular Matrix");
    return {1, 0, 0, 1};
  }
  return {static_cast<float>(m.m11 / det), static_cast<float>(-m.m01 / det),
          static_cast<float>(-m.m10 / det), static_cast<float>(m.m00 / det)};
}

void AddVector2D(TVector2f& a, TVector2f b) {
  a.x += b.x;
  a.y += b.y;
}

void SubtractVector2D(TVector2f& a, TVector2f b) {
  a.x -= b.x;
  a.y -= b.y;
}

void ScaleVector2D(TVector2f& v, float f) {
  v.x *= f;
  v.y *= f;
}

TVector2f VectorSum2D(TVector2f a, TVector2f b) { return {a.x + b.x, a.y + b.y}; }
TVector2f VectorDifference2D(TVector2f a, TVector2f b) { return {a.x - b.x, a.y - b.y}; }
TVector2f ScaledVector2D(TVector2f v, float f) { return {v.x * f, v.y * f}; }
float VectorLength2D(TVector2f v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float DotProduct2D(TVector2f a, TVector2f b) { return a.x * b.x + a.y * b.y; }
float PointDistance2D(TVector2f a, TVector2f b) { return VectorLength2D(VectorDifference2D(a, b)); }

float PointSegmentDistance2D(TVector2f p, TVector2f a, TVector2f b, TVector2f& closest) {
  const TVector2f d = VectorDifference2D(b, a);
  const float length = VectorLength2D(d);
  // Too short to give a reliable direction, and a zero length would divide by 0 below. The result
  // is then a fixed huge distance, although closest is p itself.
  if (length < 0.01) {
    closest = p;
    return 100000000.0f;
  }
  const TVector2f unit = ScaledVector2D(d, 1 / length);
  // Signed distance along the segment from a. With a = (0, 0), b = (10, 0) and p = (3, 4), s is 3,
  // closest is (3, 0) and the result 4; for p = (12, 0), s exceeds 10 and b is taken.
  const float s = DotProduct2D(VectorDifference2D(p, a), unit);
  if (s < 0)
    closest = a;
  else if (s > length)
    closest = b;
  else
    closest = VectorSum2D(a, ScaledVector2D(unit, s));
  return PointDistance2D(p, closest);
}

void SetVector2D(TVector2f& v, float x, float y) { v = {x, y}; }

// ---- integer predicates ----

int IntOrientation2D(TIntPoint2D a, TIntPoint2D b, TIntPoint2D c) {
  // Widened before subtracting, since a difference of two 32-bit coordinates can need 33 bits and
  // the products then outgrow 64.
  const Wide bx = static_cast<Wide>(b.x) - a.x, by = static_cast<Wide>(b.y) - a.y;
  const Wide cx = static_cast<Wide>(c.x) - a.x, cy = static_cast<Wide>(c.y) - a.y;
  // Positive when a, b, c turn counterclockwise with y pointing up, as (0, 0), (1, 0), (0, 1) do;
  // 0 when they are collinear or coincide.
  return Sign(bx * cy - by * cx);
}

int IntOrientation2DOfRecord(const TIntTriangle2D& t) {
  return IntOrientation2D(t.Points[0], t.Points[1], t.Points[2]);
}

double IntVectorLength3D(TVector3i v) {
  // Each square is below 2^62, so three of them fit in 64 unsigned bits.
  const auto square = [](int32_t c) {
    return static_cast<uint64_t>(static_cast<int64_t>(c) * c);
  };
  return std::sqrt(static_cast<double>(square(v.x) + square(v.y) + square(v.z)));
}

// One separated axis is enough to rule out an overlap; boxes that merely touch count as
// overlapping.
bool IntBoxesOverlap3DCorners(TVector3i min1, TVector3i max1, TVector3i min2, TVector3i max2) {
  return AxisOverlaps(min1.x, max1.x, min2.x, max2.x) &&
         AxisOverlaps(min1.y, max1.y, min2.y, max2.y) &&
         AxisOverlaps(min1.z, max1.z, min2.z, max2.z);
}

bool IntBoxesOverlap3D(const TIntBox3D& a, const TIntBox3D& b) {
  return IntBoxesOverlap3DCorners(a.Minimum, a.Maximum, b.Minimum, b.Maximum);
}

// Tests that the cross product is zero, component by component. Opposite vectors count as
// parallel, and a zero vector is parallel to everything.
bool IntVectorsParallel3D(TVector3i u, TVector3i v) {
  // Products of two 32-bit values are exact in 64 bits.
  const auto product = [](int32_t p, int32_t q) { return static_cast<int64_t>(p) * q; };
  return product(u.y, v.z) == product(u.z, v.y) && product(u.z, v.x) == product(u.x, v.z) &&
         product(u.x, v.y) == product(u.y, v.x);
}

// Coinciding points count as collinear.
bool IntPointsCollinear3D(TVector3i p0, TVector3i p1, TVector3i p2) {
  const Wide ax = static_cast<Wide>(p1.x) - p0.x, ay = static_cast<Wide>(p1.y) - p0.y,
             az = static_cast<Wide>(p1.z) - p0.z;
  const Wide bx = static_cast<Wide>(p2.x) - p0.x, by = static_cast<Wide>(p2.y) - p0.y,
             bz = static_cast<Wide>(p2.z) - p0.z;
  return ay * bz - az * by == 0 && az * bx - ax * bz == 0 && ax * by - ay * bx == 0;
}

void SortThreeIntegers(int32_t a, int32_t b, int32_t c, int32_t& lowest, int32_t& middle,
                       int32_t& highest) {
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  // The first two swaps have put the largest value in c, but b may now be below a: 3, 2, 1 becomes
  // 2, 3, 1, then 2, 1, 3, and only this step gives 1, 2, 3.
  if (a > b) std::swap(a, b);
  lowest = a;
  middle = b;
  highest = c;
}

// Orders by x, then y, then z. Comparing instead of subtracting avoids overflow for coordinates
// far apart.
int CompareIntPoints3D(TVector3i p, TVector3i q) {
  if (p.x != q.x) return p.x < q.x ? -1 : 1;
  if (p.y != q.y) return p.y < q.y ? -1 : 1;
  if (p.z != q.z) return p.z < q.z ? -1 : 1;
  return 0;
}

bool IntVectorIsZero3D(TVector3i v) { return v.x == 0 && v.y == 0 && v.z == 0; }

void ExtendIntBox3D(TIntBox3D& box, TVector3i p) {
  box.Minimum.x = std::min(box.Minimum.x, p.x);
  box.Minimum.y = std::min(box.Minimum.y, p.y);
  box.Minimum.z = std::min(box.Minimum.z, p.z);
  box.Maximum.x = std::max(box.Maximum.x, p.x);
  box.Maximum.y = std::max(box.Maximum.y, p.y);
  box.Maximum.z = std::max(box.Maximum.z, p.z);
}

TIntBox3D IntTriangleBox3D(TVector3i a, TVector3i b, TVector3i c) {
  // Starting from a corner gives a valid box at once, with no need for an empty state.
  TIntBox3D box{a, a};
  ExtendIntBox3D(box, b);
  ExtendIntBox3D(box, c);
  return box;
}
