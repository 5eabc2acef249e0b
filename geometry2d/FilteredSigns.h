// Floating-point filters in front of exact rational predicates. Each rational comes with its
// value truncated towards zero (TMPQHeap::Approximate): a double d with |d - q| < 2^-52 |q| and
// |d| <= |q|, in 2^-400 <= |d| <= 2^400 or 0, else NaN. A filter either decides what the exact
// predicate would answer or says that it cannot (NaN inputs, results inside the error bound), and
// the caller then asks the exact predicate.
#pragma once

#include <cmath>
#include <cstdint>

namespace filteredsigns {

// What a filter answers where the doubles do not decide.
inline constexpr int32_t Undecided = 2;

// Truncation towards zero keeps the order (a <= b gives trunc a <= trunc b), so approximations
// that differ order their rationals; equal ones decide nothing.
inline int32_t Compare(double a, double b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return Undecided;
}

// A value of an expression in the approximations and a bound on its distance from the exact
// value.
struct TEstimate {
  double Value;
  double Bound;
};

// (a1 - a2)(b1 - b2) - (c1 - c2)(d1 - d2) from approximations of the eight rationals. With
// inputs off by at most 2^-52 relative (and the doubles' rounding, 2^-53 relative, in each of the
// seven operations) the result is off by less than 4.1 * 2^-52 M, where M is
// (|a1| + |a2|)(|b1| + |b2|) + (|c1| + |c2|)(|d1| + |d2|) of the approximations; the bound is
// twice that, also covering the rounding of M itself. The input range keeps every product and
// sum normal: differences are 0 or at least 2^-452, products at most 2^802.
inline TEstimate CrossOfDifferences(double a1, double a2, double b1, double b2, double c1,
                                    double c2, double d1, double d2) {
  const double value = (a1 - a2) * (b1 - b2) - (c1 - c2) * (d1 - d2);
  const double size = (std::abs(a1) + std::abs(a2)) * (std::abs(b1) + std::abs(b2)) +
                      (std::abs(c1) + std::abs(c2)) * (std::abs(d1) + std::abs(d2));
  return {value, size * 0x1p-49};
}

// The sign of the exact value, or Undecided; NaN and infinite estimates decide nothing.
inline int32_t Sign(const TEstimate& e) {
  if (e.Value > e.Bound) return 1;
  if (e.Value < -e.Bound) return -1;
  return Undecided;
}

// Whether |p| > |q| for the exact values certainly holds.
inline bool CertainlyLarger(const TEstimate& p, const TEstimate& q) {
  return std::abs(p.Value) - p.Bound > std::abs(q.Value) + q.Bound;
}

}  // namespace filteredsigns
