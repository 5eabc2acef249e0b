// Exact integer arithmetic beyond 64 bits: a signed 128-bit record, its sums and comparison, the
// exact products of two 64-bit integers, and the 64-bit gcd. The planar kernel orders fractions
// with them; the exact predicates of the 3D booleans build on them too.
#pragma once

#include <cstdint>

// Hi * 2^64 + Lo, two's complement over 128 bits. Every operation copies its operands before it
// writes the result, so the result may be one of the operands.
struct TInt128 {
  int64_t Hi;
  uint64_t Lo;
};

void Int128FromInt64(int64_t value, TInt128& result);
// Sums, increments and negations wrap modulo 2^128 without notice.
void Int128Increment(const TInt128& a, TInt128& result);
void Int128Negate(const TInt128& a, TInt128& result);
// -1, 0 or 1.
int32_t Int128Sign(const TInt128& a);
void Int128Add(const TInt128& a, const TInt128& b, TInt128& result);
void Int128Subtract(const TInt128& a, const TInt128& b, TInt128& result);
// The exact signed product; it cannot overflow.
void Int128MulInt64(int64_t x, int64_t y, TInt128& result);
// The exact product of the two words read as unsigned numbers (callers pass non-negative
// values); a product of 2^127 or more sets the sign bit of Hi.
void Int128MulUInt64(uint64_t x, uint64_t y, TInt128& result);
// -1, 0 or 1 as a is below, equal to or above b.
int8_t Int128Compare(const TInt128& a, const TInt128& b);

// Euclid's gcd with the remainder of truncating division; the sign is that of the last non-zero
// remainder (gcd(4, -6) = -2, gcd(-4, 6) = 2, gcd(a, 0) = a).
int64_t GcdInt64(int64_t a, int64_t b);
