// Signed 192- and 256-bit integers for the few exact comparisons of the boolean kernel that
// outgrow 128 bits: Cramer numerators with a column of plane offsets, and the cross products of
// two such fractions' remainders. Every operation copies its operands before it writes the
// result, so the result may be one of the operands.
#pragma once

#include "geometry2d/Int128.h"

#include <cstdint>

// Two's complement over 192 bits; Words[0] is the most significant word.
struct TInt192 {
  uint64_t Words[3];
};

// High * 2^128 + Low, where Low is read without sign and High with it.
struct TInt256 {
  TInt128 Low;
  TInt128 High;
};

void Int192Increment(const TInt192& a, TInt192& result);
void Int192Negate(const TInt192& a, TInt192& result);
// -1, 0 or 1.
int32_t Int192Sign(const TInt192& a);
void Int192FromInt128(const TInt128& a, TInt192& result);
void Int192Add(const TInt192& a, const TInt192& b, TInt192& result);
void Int192Subtract(const TInt192& a, const TInt192& b, TInt192& result);
// The exact product; it cannot overflow.
void Int192MulInt64(const TInt128& a, int64_t b, TInt192& result);
// Divides the magnitudes; quotient and remainder both take the sign of the exact quotient, so
// |n| = |quotient| * |d| + |remainder| (7 / -2 and -7 / 2 give -3 remainder -1, where C++ gives
// the remainder the dividend's sign). The divisor must not be zero.
void Int192DivMod(const TInt192& n, const TInt128& d, TInt192& quotient, TInt128& remainder);
// Logical shifts by 0 to 192 bits; 192 or more gives zero.
void Int192ShiftLeft(const TInt192& a, int32_t bits, TInt192& result);
void Int192ShiftRight(const TInt192& a, int32_t bits, TInt192& result);
// Of a non-negative value: the position of its highest set bit counted from 1, 0 for zero.
int32_t Int192BitLength(const TInt192& a);
// Bit n, counted from 1 at the least significant bit.
bool Int192TestBit(const TInt192& a, int32_t n);

void Int256Increment(const TInt256& a, TInt256& result);
void Int256Negate(const TInt256& a, TInt256& result);
// The sign of the high half, or 1 when the high half is zero and the low half is not.
int32_t Int256Sign(const TInt256& a);
void Int256Add(const TInt256& a, const TInt256& b, TInt256& result);
void Int256Subtract(const TInt256& a, const TInt256& b, TInt256& result);
// The exact product; it cannot overflow.
void Int256MulInt128(const TInt128& a, const TInt128& b, TInt256& result);
void Int256Clear(TInt256& result);
