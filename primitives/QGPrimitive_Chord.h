// The chord tolerance of the round primitives: a circle of radius r meshed as a regular n-gon is
// described by the sagitta t = r - sqrt(r^2 - (r sin(pi/n))^2) of one side, and n follows from t.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

// sqrt(r^2 - (r - t)^2) / r in single precision: the sine of half the angle one side spans.
// A negative radicand (t > 2r) and a radius of 0 give no number, which counts as -1 (C++ would
// carry a NaN into the arcsine).
inline float QGPrimitive_ChordSine(float r, float t) {
  const double rr = r;
  const double radicand = rr * rr - (rr - t) * (rr - t);
  if (!(radicand >= 0.0)) return -1.0f;
  const float h = static_cast<float>(std::sqrt(radicand) / rr);
  if (std::isnan(h)) return -1.0f;
  return h;
}

// The arcsine with its argument limited to [-1, 1].
inline double QGPrimitive_ClampedArcSine(float h) {
  if (h >= 1.0f) return std::asin(1.0);
  if (h <= -1.0f) return std::asin(-1.0);
  return std::asin(static_cast<double>(h));
}

// Round to the nearest integer, halves to even; far out of range (or no number) gives the
// nearest end of 32 bits, which every caller then clamps.
inline int32_t QGPrimitive_RoundEven(double x) {
  if (!(x > -2147483648.0)) return INT32_MIN;
  if (!(x < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(std::nearbyint(x));
}

// The sides of a regular polygon of circumradius r whose sides keep within the tolerance t of the
// circle. At the tolerance's upper limit exactly the polygon is a triangle, whatever the arcsine
// gives.
inline int32_t QGPrimitive_SidesForTolerance(float r, float t, float upperLimit) {
  if (t == upperLimit) return 3;
  return QGPrimitive_RoundEven(std::numbers::pi /
                               QGPrimitive_ClampedArcSine(QGPrimitive_ChordSine(r, t)));
}

// The sagitta of one side of a regular n-gon of circumradius r, each step rounded to single
// precision as it is stored.
inline float QGPrimitive_Sagitta(float r, double halfAngle) {
  const double side = r * std::sin(halfAngle);
  const float a = static_cast<float>(side * side);
  const float b = static_cast<float>(std::sqrt(static_cast<double>(r) * r - a));
  return r - b;
}
