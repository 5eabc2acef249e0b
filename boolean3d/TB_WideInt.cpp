// Wide integers on unsigned words: signed overflow is undefined in C++, so every carry and
// negation runs on unsigned values and only the finished top word is read as signed.
#include "boolean3d/TB_WideInt.h"

#include "geometry2d/WordDivision.h"

namespace {

using uint128 = unsigned __int128;

uint128 ToUnsigned(const TInt128& a) {
  // Carries the bit pattern over, not the value: -1 becomes 2^128 - 1. FromUnsigned is the exact
  // inverse, so a sum formed on the unsigned form wraps modulo 2^128 and comes back as two's
  // complement.
  return (static_cast<uint128>(static_cast<uint64_t>(a.Hi)) << 64) | a.Lo;
}

TInt128 FromUnsigned(uint128 v) {
  return TInt128{static_cast<int64_t>(static_cast<uint64_t>(v >> 64)), static_cast<uint64_t>(v)};
}

bool IsNegative(const TInt192& a) { return (a.Words[0] >> 63) != 0; }

// -2^191 has no positive counterpart and negates to itself, but its words read without sign are
// 2^191, which is what the division needs.
TInt192 Magnitude(const TInt192& a) {
  TInt192 result = a;
  if (IsNegative(a)) Int192Negate(a, result);
  return result;
}

// |a| as an unsigned 128-bit number; exact also for -2^127.
uint128 Magnitude(const TInt128& a) {
  const uint128 value = ToUnsigned(a);
  return a.Hi < 0 ? ~value + 1 : value;
}

bool IsZero(const TInt192& a) { return (a.Words[0] | a.Words[1] | a.Words[2]) == 0; }

// q (m - n + 1 words) and r (n words) := u / v and u mod v, words least significant first, for
// m >= n significant words and a divisor whose top word is not zero (n <= 2).
void DivideWords(const uint64_t* u, int m, const uint64_t* v, int n, uint64_t* q, uint64_t* r) {
  worddivision::DivideMagnitudes<4>(u, m, v, n, q, r);
}

} // namespace

void Int192Increment(const TInt192& a, TInt192& result) {
  TInt192 v = a;
  // Words[2] is the least significant, so the carry runs from index 2 down and goes on only while
  // a word wraps to zero. All ones wrap round to zero.
  for (int i = 2; i >= 0; --i)
    if (++v.Words[i] != 0) break;
  result = v;
}

void Int192Negate(const TInt192& a, TInt192& result) {
  // Two's complement: -a is ~a + 1. For zero the inverted words are all ones, and the increment
  // wraps them back to zero.
  const TInt192 inverted{{~a.Words[0], ~a.Words[1], ~a.Words[2]}};
  Int192Increment(inverted, result);
}

int32_t Int192Sign(const TInt192& a) {
  if (IsNegative(a)) return -1;
  return IsZero(a) ? 0 : 1;
}

void Int192FromInt128(const TInt128& a, TInt192& result) {
  // The new top word repeats the sign, so the value stays the same: -1 becomes three words of all
  // ones.
  result = TInt192{{a.Hi < 0 ? UINT64_MAX : 0, static_cast<uint64_t>(a.Hi), a.Lo}};
}

void Int192Add(const TInt192& a, const TInt192& b, TInt192& result) {
  TInt192 sum;
  uint64_t carry = 0;
  for (int i = 2; i >= 0; --i) {
    // At most 2 * (2^64 - 1) + 1 = 2^65 - 1, so the carry is 0 or 1. The carry out of the top word
    // is dropped, which is what makes adding a negated operand subtract.
    const uint128 s = static_cast<uint128>(a.Words[i]) + b.Words[i] + carry;
    sum.Words[i] = static_cast<uint64_t>(s);
    carry = static_cast<uint64_t>(s >> 64);
  }
  result = sum;
}

void Int192Subtract(const TInt192& a, const TInt192& b, TInt192& result) {
  TInt192 negated;
  Int192Negate(b, negated);
  Int192Add(a, negated, result);
}

void Int192MulInt64(const TInt128& a, int64_t b, TInt192& result) {
  const uint128 x = Magnitude(a);
  // Negated after the cast, so that the lowest int64_t gives 2^63 instead of overflowing.
  const uint64_t y = b < 0 ? ~static_cast<uint64_t>(b) + 1 : static_cast<uint64_t>(b);
  if (x == 0 || y == 0) {
    result = TInt192{{0, 0, 0}};
    return;
  }
  const uint128 low = static_cast<uint128>(static_cast<uint64_t>(x)) * y;
  // Both factors are at most 2^63 here and the carried word is below 2^64, so the sum fits. The
  // whole magnitude is at most 2^190, which leaves the sign bit free for the negation below.
  const uint128 high = static_cast<uint128>(static_cast<uint64_t>(x >> 64)) * y + (low >> 64);
  TInt192 product{{static_cast<uint64_t>(high >> 64), static_cast<uint64_t>(high),
                   static_cast<uint64_t>(low)}};
  if ((a.Hi < 0) != (b < 0)) Int192Negate(product, product);
  result = product;
}

void Int192DivMod(const TInt192& n, const TInt128& d, TInt192& quotient, TInt128& remainder) {
  if (IsZero(n)) {
    quotient = TInt192{{0, 0, 0}};
    remainder = TInt128{0, 0};
    return;
  }
  const bool negative = IsNegative(n) != (d.Hi < 0);
  const TInt192 dividend = Magnitude(n);
  const uint128 divisorValue = Magnitude(d);
  // Least significant word first, with their significant lengths.
  const uint64_t u[3] = {dividend.Words[2], dividend.Words[1], dividend.Words[0]};
  const uint64_t v[2] = {static_cast<uint64_t>(divisorValue), static_cast<uint64_t>(divisorValue >> 64)};
  int m = 3;
  while (m > 1 && u[m - 1] == 0) --m;
  // The divisor's top word must not be zero for DivideWords, so a divisor below 2^64 is passed as
  // one word.
  const int length = v[1] != 0 ? 2 : 1;
  uint64_t q[3] = {0, 0, 0};
  uint64_t r[2] = {0, 0};
  // Only a one-word dividend under a two-word divisor gets here: the quotient is zero and the
  // dividend itself is the remainder. DivideWords requires m >= n.
  if (m < length) {
    r[0] = u[0];
    r[1] = u[1];
  } else {
    DivideWords(u, m, v, length, q, r);
  }
  TInt192 qWords{{q[2], q[1], q[0]}};
  // The remainder is below |d|, which is at most 2^127, so its top bit is clear and reading r[1]
  // as signed keeps it non-negative.
  TInt128 rest{static_cast<int64_t>(r[1]), r[0]};
  if (negative) {
    Int192Negate(qWords, qWords);
    Int128Negate(rest, rest);
  }
  quotient = qWords;
  remainder = rest;
}

void Int192ShiftLeft(const TInt192& a, int32_t bits, TInt192& result) {
  TInt192 shifted{{0, 0, 0}};
  if (bits < 192) {
    // Whole words move first, then the rest within them. For 70 bits, words is 1 and rest is 6:
    // Words[0] takes Words[1] << 6 with the top 6 bits of Words[2], Words[1] takes Words[2] << 6,
    // and Words[2] stays zero.
    const int32_t words = bits / 64;
    const int32_t rest = bits % 64;
    for (int i = 0; i + words < 3; ++i) {
      uint64_t w = a.Words[i + words] << rest;
      // With rest at zero the other shift would be by 64 bits, which is undefined for a 64-bit
      // word.
      if (rest != 0 && i + words + 1 < 3) w |= a.Words[i + words + 1] >> (64 - rest);
      shifted.Words[i] = w;
    }
  }
  result = shifted;
}

void Int192ShiftRight(const TInt192& a, int32_t bits, TInt192& result) {
  TInt192 shifted{{0, 0, 0}};
  if (bits < 192) {
    const int32_t words = bits / 64;
    const int32_t rest = bits % 64;
    // Zeros come in from the top even for a negative value: -2 shifted by 1 gives 2^191 - 1, not
    // -1.
    for (int i = 2; i - words >= 0; --i) {
      uint64_t w = a.Words[i - words] >> rest;
      if (rest != 0 && i - words - 1 >= 0) w |= a.Words[i - words - 1] << (64 - rest);
      shifted.Words[i] = w;
    }
  }
  result = shifted;
}

int32_t Int192BitLength(const TInt192& a) {
  // The first non-zero word from the top decides, and __builtin_clzll is undefined for zero, so
  // the test has to come first. 2^64 has Words[1] = 1, giving 64 + 64 - 63 = 65.
  for (int i = 0; i < 3; ++i)
    if (a.Words[i] != 0) return (2 - i) * 64 + 64 - __builtin_clzll(a.Words[i]);
  return 0;
}

bool Int192TestBit(const TInt192& a, int32_t n) {
  // Positions outside the number read as clear, including the 0 that Int192BitLength returns for
  // zero.
  if (n < 1 || n > 192) return false;
  const int32_t index = n - 1;
  return ((a.Words[2 - index / 64] >> (index % 64)) & 1) != 0;
}

void Int256Increment(const TInt256& a, TInt256& result) {
  TInt256 v = a;
  v.Low.Lo += 1;
  if (v.Low.Lo == 0) {
    // Low.Hi holds plain bits in a signed field, so it is incremented as unsigned. High changes
    // only when both low words have wrapped to zero.
    v.Low.Hi = static_cast<int64_t>(static_cast<uint64_t>(v.Low.Hi) + 1);
    if (v.Low.Hi == 0) Int128Increment(v.High, v.High);
  }
  result = v;
}

void Int256Negate(const TInt256& a, TInt256& result) {
  const TInt256 inverted{{~a.Low.Hi, ~a.Low.Lo}, {~a.High.Hi, ~a.High.Lo}};
  Int256Increment(inverted, result);
}

int32_t Int256Sign(const TInt256& a) {
  const int32_t high = Int128Sign(a.High);
  if (high != 0) return high;
  // Low.Hi is compared with zero only, never by sign: with High zero, a set top bit there means a
  // value of at least 2^127, not a negative one.
  return (a.Low.Hi != 0 || a.Low.Lo != 0) ? 1 : 0;
}

void Int256Add(const TInt256& a, const TInt256& b, TInt256& result) {
  const uint128 x = ToUnsigned(a.Low);
  const uint128 low = x + ToUnsigned(b.Low);
  TInt128 high;
  Int128Add(a.High, b.High, high);
  // An unsigned sum is below its operand exactly when it wrapped, so this is the carry into the
  // high half: 2^128 - 1 plus 1 gives 0.
  if (low < x) Int128Increment(high, high);
  result = TInt256{FromUnsigned(low), high};
}

void Int256Subtract(const TInt256& a, const TInt256& b, TInt256& result) {
  TInt256 negated;
  Int256Negate(b, negated);
  Int256Add(a, negated, result);
}

void Int256MulInt128(const TInt128& a, const TInt128& b, TInt256& result) {
  const uint128 x = Magnitude(a);
  const uint128 y = Magnitude(b);
  if (x == 0 || y == 0) {
    Int256Clear(result);
    return;
  }
  const uint64_t x0 = static_cast<uint64_t>(x), x1 = static_cast<uint64_t>(x >> 64);
  const uint64_t y0 = static_cast<uint64_t>(y), y1 = static_cast<uint64_t>(y >> 64);
  const uint128 p00 = static_cast<uint128>(x0) * y0;
  const uint128 p01 = static_cast<uint128>(x0) * y1;
  const uint128 p10 = static_cast<uint128>(x1) * y0;
  const uint128 p11 = static_cast<uint128>(x1) * y1;
  // The middle column: p01 and p10 straddle the two halves.
  const uint128 middle = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
  // The middle column adds three values below 2^64, so it cannot overflow. Its low word is the
  // upper half of this number, and what lies above, at most 2, is carried into the high half.
  const uint128 low = (middle << 64) | static_cast<uint64_t>(p00);
  const uint128 high = p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
  TInt256 product{FromUnsigned(low), FromUnsigned(high)};
  // The magnitudes are at most 2^127 each, so the product is at most 2^254 and negating it stays
  // in range.
  if ((a.Hi < 0) != (b.Hi < 0)) Int256Negate(product, product);
  result = product;
}

void Int256Clear(TInt256& result) { result = TInt256{{0, 0}, {0, 0}}; }
