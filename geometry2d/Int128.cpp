// 128-bit integer helpers. Signed overflow is undefined in C++, so every carry, increment and
// negation is done on unsigned words and only the finished high word is read as signed.
#include "geometry2d/Int128.h"

namespace {

int64_t AsSigned(uint64_t word) { return static_cast<int64_t>(word); }
uint64_t AsUnsigned(int64_t word) { return static_cast<uint64_t>(word); }

// Steps 3 to 6 of the product: four products of 32-bit halves, each exact in 64 bits.
void MulMagnitudes(uint64_t x, uint64_t y, TInt128& result) {
  const uint64_t x1 = x >> 32;
  const uint64_t x0 = x & 0xFFFFFFFFu;
  const uint64_t y1 = y >> 32;
  const uint64_t y0 = y & 0xFFFFFFFFu;
  const uint64_t p10 = x1 * y0;
  const uint64_t p01 = x0 * y1;
  const TInt128 a{AsSigned(p10 >> 32), p10 << 32};
  const TInt128 b{AsSigned(p01 >> 32), p01 << 32};
  const TInt128 c{AsSigned(x1 * y1), x0 * y0};
  Int128Add(a, b, result);
  Int128Add(result, c, result);
}

}  // namespace

void Int128FromInt64(int64_t value, TInt128& result) {
  result.Lo = AsUnsigned(value);
  result.Hi = value < 0 ? -1 : 0;
}

void Int128Increment(const TInt128& a, TInt128& result) {
  const TInt128 v = a;
  if (v.Lo == UINT64_MAX) {
    result.Lo = 0;
    result.Hi = AsSigned(AsUnsigned(v.Hi) + 1);
  } else {
    result.Lo = v.Lo + 1;
    result.Hi = v.Hi;
  }
}

void Int128Negate(const TInt128& a, TInt128& result) {
  const TInt128 complement{AsSigned(~AsUnsigned(a.Hi)), ~a.Lo};
  Int128Increment(complement, result);
}

int32_t Int128Sign(const TInt128& a) {
  if (a.Hi < 0) return -1;
  if (a.Hi == 0 && a.Lo == 0) return 0;
  return 1;
}

void Int128Add(const TInt128& a, const TInt128& b, TInt128& result) {
  const TInt128 u = a;
  const TInt128 v = b;
  const uint64_t lo = u.Lo + v.Lo;
  const uint64_t carry = lo < u.Lo ? 1 : 0;
  result.Lo = lo;
  result.Hi = AsSigned(AsUnsigned(u.Hi) + AsUnsigned(v.Hi) + carry);
}

void Int128Subtract(const TInt128& a, const TInt128& b, TInt128& result) {
  const TInt128 u = a;
  TInt128 negated;
  Int128Negate(b, negated);
  Int128Add(u, negated, result);
}

void Int128MulInt64(int64_t x, int64_t y, TInt128& result) {
  if (x == 0 || y == 0) {
    result = {0, 0};
    return;
  }
  // The magnitude of INT64_MIN, 2^63, is exact as an unsigned word.
  const uint64_t mx = x < 0 ? 0 - AsUnsigned(x) : AsUnsigned(x);
  const uint64_t my = y < 0 ? 0 - AsUnsigned(y) : AsUnsigned(y);
  MulMagnitudes(mx, my, result);
  if ((x < 0) != (y < 0)) Int128Negate(result, result);
}

void Int128MulUInt64(uint64_t x, uint64_t y, TInt128& result) { MulMagnitudes(x, y, result); }

int8_t Int128Compare(const TInt128& a, const TInt128& b) {
  const bool aNegative = a.Hi < 0;
  const bool bNegative = b.Hi < 0;
  if (aNegative != bNegative) return aNegative ? -1 : 1;
  if (a.Hi != b.Hi) return a.Hi < b.Hi ? -1 : 1;
  if (a.Lo != b.Lo) return a.Lo < b.Lo ? -1 : 1;
  return 0;
}

int64_t GcdInt64(int64_t a, int64_t b) {
  while (b != 0) {
    // INT64_MIN % -1 traps the processor although its remainder is 0.
    const int64_t r = b == -1 ? 0 : a % b;
    a = b;
    b = r;
  }
  return a;
}
