// Small vector sums and products of the marking geometry, in single precision.
#pragma once

#include "foundation/VectorTypes.h"

#include <cmath>

namespace marking {

inline TVector3f Add(TVector3f a, TVector3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline TVector3f Sub(TVector3f a, TVector3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline TVector3f Scale(TVector3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(TVector3f a, TVector3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline TVector3f CrossF(TVector3f a, TVector3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(TVector3f a) { return std::sqrt(Dot(a, a)); }
inline TVector3f Middle(TVector3f a, TVector3f b) { return Scale(Add(a, b), 0.5f); }
// Divided by its length when that is greater than 0.0001; shorter vectors stay.
inline TVector3f Normalised(TVector3f a) {
  const float length = Length(a);
  return length > 1e-4f ? Scale(a, 1.0f / length) : a;
}

}  // namespace marking
