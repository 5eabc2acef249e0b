// Keys of the sweep's coordinates: a coordinate's exact value copied out of its fraction record,
// with its fractional part also rounded to a double. Comparisons on the keys read no record; the
// doubles decide most of them, and where they lie too close to decide, the exact values do in
// 128-bit products. A double never decides wrongly (the bounds are derived beside each test).
#pragma once

#include "geometry2d/GraphContainer.h"

#include <cmath>
#include <cstdint>

struct TSweepCoordKey {
  // The value is Whole + Num / Den, with Num = 0 and Den = 1 for an integer.
  int64_t Whole;
  int64_t Num;
  int64_t Den;
  // Num / Den rounded to a double, within 2^-51 of the exact value; 0 exactly for an integer and
  // never 0 for a fraction (Num >= 1 and Den < 2^63 give at least 2^-63).
  double Part;
};

struct TSweepPosition {
  TSweepCoordKey X;
  TSweepCoordKey Y;
};

inline TSweepCoordKey SweepKeyOf(const TGraphCoord& c) {
  if (c.Kind != TGraphCoordKind::Fraction) return {c.Value, 0, 1, 0.0};
  const TGraphFract& f = *c.Fract;
  // Three roundings (both conversions and the division), each of relative error at most 2^-53,
  // on a value below 1: the result is within 4 * 2^-53 = 2^-51 of Num / Den.
  return {f.Whole, f.Num, f.Den, static_cast<double>(f.Num) / static_cast<double>(f.Den)};
}

inline TSweepPosition SweepPositionOf(const TGraphCoord& x, const TGraphCoord& y) {
  return {SweepKeyOf(x), SweepKeyOf(y)};
}

// The order of two coordinates of equal whole parts by their rounded parts: -1 or 1, or 0 when
// the parts cannot tell (two integers, or two fractions too close).
inline int CompareSweepParts(double a, double b) {
  // A fraction lies strictly between its Whole and Whole + 1.
  if (a == 0 || b == 0) return a == b ? 0 : (a == 0 ? -1 : 1);
  // Each part is within 2^-51 of its fraction, so parts more than 2^-50 apart decide. Adding
  // the gap 2^-49 to a part below 1 rounds by at most 2^-53: a sum still below the other part
  // leaves a distance of more than 2^-49 - 2^-53.
  constexpr double Gap = 0x1p-49;
  if (a + Gap < b) return -1;
  if (b + Gap < a) return 1;
  return 0;
}

// -1, 0 or 1 as a is below, equal to or above b; exact.
inline int CompareSweepKeys(const TSweepCoordKey& a, const TSweepCoordKey& b) {
  if (a.Whole != b.Whole) return a.Whole < b.Whole ? -1 : 1;
  if (const int c = CompareSweepParts(a.Part, b.Part); c != 0) return c;
  if (a.Part == 0) return 0;  // two equal integers
  const __int128 left = static_cast<__int128>(a.Num) * b.Den;
  const __int128 right = static_cast<__int128>(b.Num) * a.Den;
  return left < right ? -1 : (left > right ? 1 : 0);
}

inline int CompareSweepPositions(const TSweepPosition& a, const TSweepPosition& b) {
  if (const int c = CompareSweepKeys(a.X, b.X); c != 0) return c;
  return CompareSweepKeys(a.Y, b.Y);
}

// What SweepSideOfKeys answers when it cannot decide.
inline constexpr int SweepUndecided = 2;

// The side of a position against a line from (sx, sy) by (dx, dy), with dx > 0 and dy != 0,
// when the position's whole parts lie within the line's box (sx <= x.Whole <= sx + dx and
// y.Whole between sy and sy + dy): 1 above, -1 below, 0 on it; SweepUndecided only when the
// coordinates are two fractions of different denominators that the doubles cannot separate.
inline int SweepSideOfKeys(const TSweepPosition& p, int64_t sx, int64_t sy, int32_t dx,
                           int32_t dy) {
  // The sign of (y - sy) * dx - (x - sx) * dy, split into the exact integer part
  // i = (Y.Whole - sy) * dx - (X.Whole - sx) * dy and the fractional part
  // f = y' * dx - x' * dy (primes: the exact fractional parts). Within the box |i| is at most
  // 2 * |dx| * |dy|, which the sweep's bound on spans (near 2^20) keeps far below 2^63.
  const int64_t i = (p.Y.Whole - sy) * dx - (p.X.Whole - sx) * dy;
  const double a = static_cast<double>(dx);
  const double b = static_cast<double>(dy);
  // With parts within 2^-51 = 4u (u = 2^-53) of the fractions: each product is within
  // 4u|d| + u|d|(1 + 4u) < 6u|d| of the exact one, their difference within
  // 6u(|a| + |b|) + u(|a| + |b|)(1 + 6u) < 8u(|a| + |b|), converting i costs u|i|, and the last
  // sum u(|i| + |a| + |b| + 1). Altogether below 16u(|i| + |a| + |b|) = 2^-49(...) for
  // |a| + |b| >= 1, and computing that bound in doubles loses far less than the spare factor.
  const double f = p.Y.Part * a - p.X.Part * b;
  const double t = static_cast<double>(i) + f;
  const double bound = 0x1p-49 * (std::fabs(static_cast<double>(i)) + std::fabs(a) + std::fabs(b));
  if (t > bound) return 1;
  if (t < -bound) return -1;
  // Exactly, over a common denominator d (an integer has Num 0 and takes the other's Den):
  // the sign of i * d + y.Num * dx - x.Num * dy. Crossings give both coordinates one
  // denominator; each term stays below 2^126.
  const int64_t d = p.X.Num == 0 ? p.Y.Den : p.X.Den;
  if (p.Y.Num != 0 && p.Y.Den != d) return SweepUndecided;
  const __int128 v = static_cast<__int128>(i) * d + static_cast<__int128>(p.Y.Num) * dx -
                     static_cast<__int128>(p.X.Num) * dy;
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}
