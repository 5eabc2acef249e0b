// Frame rotation between camera key frames and packed-colour blending.
#include "render/OGLutils.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Computes the rotation between two camera frames in double precision, as two shortest-arc turns.
// GetFrameRotationQuaternion first turns one direction onto the other, then turns the
// carried-along up vector onto the second one and multiplies both quaternions. This one threshold
// decides when a vector is too short to normalise and when two directions count as parallel.
constexpr double Epsilon = 0.0001;

struct TVector {
  double x, y, z;
};

TVector FromSingles(const TVector3f& v) {
  return {v.x, v.y, v.z};
}

TVector Cross(const TVector& a, const TVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Dot(const TVector& a, const TVector& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

double Length(const TVector& v) {
  return std::sqrt(Dot(v, v));
}

TVector Scaled(const TVector& v, double f) {
  return {v.x * f, v.y * f, v.z * f};
}

TVector Minus(const TVector& a, const TVector& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// A vector no longer than Epsilon comes back unchanged, so the result is not guaranteed to have
// unit length.
TVector NormalisedIfLong(const TVector& v) {
  const double length = Length(v);
  return length > Epsilon ? Scaled(v, 1 / length) : v;
}

// p ⊗ q: q applies first, then p.
TOGLquaternion Multiply(const TOGLquaternion& p, const TOGLquaternion& q) {
  return {p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z,
          p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
          p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
          p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w};
}

// The axis must have unit length, or the quaternion is not a unit one and Rotate would also scale.
TOGLquaternion AxisAngle(const TVector& axis, double angle) {
  const double s = std::sin(angle / 2);
  return {std::cos(angle / 2), s * axis.x, s * axis.y, s * axis.z};
}

TVector Rotate(const TOGLquaternion& q, const TVector& v) {
  const TOGLquaternion conjugate{q.w, -q.x, -q.y, -q.z};
  const TOGLquaternion r = Multiply(Multiply(q, {0, v.x, v.y, v.z}), conjugate);
  return {r.x, r.y, r.z};
}

// The shortest rotation from unit vector u onto unit vector v; a half turn about an axis
// perpendicular to u when they are opposite.
TOGLquaternion ShortestArc(const TVector& u, const TVector& v) {
  TVector n = Cross(u, v);
  // The cross product's length is the sine of the angle, near zero for equal and for opposite
  // vectors; the sign of the dot product tells them apart.
  if (Length(n) <= Epsilon) {
    if (Dot(u, v) >= 0) return {1, 0, 0, 0};
    n = Cross(u, {1, 0, 0});
    // With u along x the first cross product vanishes, so y serves instead.
    if (Length(n) < Epsilon) n = Cross(u, {0, 1, 0});
    return AxisAngle(NormalisedIfLong(n), std::numbers::pi);
  }
  n = Scaled(n, 1 / Length(n));
  // Rounding can push the dot product just past 1, where acos yields not-a-number.
  const float c = std::clamp(static_cast<float>(Dot(u, v)), -1.0f, 1.0f);
  return AxisAngle(n, std::acos(static_cast<double>(c)));
}

}  // namespace

TOGLquaternion GetFrameRotationQuaternion(const TVector3f& a, const TVector3f& b,
                                          const TVector3f& c, const TVector3f& d) {
  const TVector da = FromSingles(a);
  const TVector dc = FromSingles(c);
  const TOGLquaternion q1 = ShortestArc(da, dc);
  // Removes the part of up that lies along the direction; this projection relies on the direction
  // having unit length.
  TVector upFirst = Minus(FromSingles(b), Scaled(da, Dot(FromSingles(b), da)));
  TVector upSecond = Minus(FromSingles(d), Scaled(dc, Dot(FromSingles(d), dc)));
  if (Length(upFirst) <= Epsilon || Length(upSecond) <= Epsilon) return q1;
  upFirst = NormalisedIfLong(upFirst);
  upSecond = NormalisedIfLong(upSecond);
  const TOGLquaternion q2 = ShortestArc(Rotate(q1, upFirst), upSecond);
  return Multiply(q2, q1);
}

