// Small products of the plain vector records, for camera frames and geometry helpers.
#pragma once

#include "foundation/VectorTypes.h"

#include <cmath>

inline TVector3d Cross(const TVector3d& a, const TVector3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline TVector3f Cross(const TVector3f& a, const TVector3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double Dot(const TVector3d& a, const TVector3d& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The unit vector of v; a vector of length 0.0001 or less is left as it is.
inline TVector3d NormalisedIfLong(const TVector3d& v) {
  const double length = std::sqrt(Dot(v, v));
  if (length <= 0.0001) return v;
  return {v.x / length, v.y / length, v.z / length};
}

inline TVector3f NormalisedIfLong(const TVector3f& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length <= 0.0001f) return v;
  return {v.x / length, v.y / length, v.z / length};
}
