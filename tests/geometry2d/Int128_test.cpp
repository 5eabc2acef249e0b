/*
 * Checks signed 128-bit arithmetic on a high and a low 64-bit word, and a 64-bit greatest common
 * divisor whose result carries a sign. Fixed cases pin carries, wrap-around and sign handling word
 * by word, and a second group lets the result overwrite its operands. A random run then repeats
 * the operations beside the compiler's __int128, with two small converters moving values between
 * the forms.
 */
#include "geometry2d/Int128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr uint64_t kMax64 = UINT64_MAX;
constexpr uint64_t kTop = uint64_t{1} << 63;

// The words are joined as unsigned bits and only the last cast gives them a sign, so {-1, kMax64}
// becomes -1.
i128 Value(const TInt128& a) {
  return static_cast<i128>((static_cast<u128>(static_cast<uint64_t>(a.Hi)) << 64) | a.Lo);
}

// Inverse of Value: -7 splits into Hi -1 and Lo 2^64 - 7.
TInt128 Make(i128 v) {
  const auto u = static_cast<u128>(v);
  return {static_cast<int64_t>(static_cast<uint64_t>(u >> 64)), static_cast<uint64_t>(u)};
}

::testing::AssertionResult Is(const TInt128& a, int64_t hi, uint64_t lo) {
  if (a.Hi == hi && a.Lo == lo) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "Hi " << a.Hi << " Lo " << a.Lo << ", expected Hi " << hi
                                       << " Lo " << lo;
}

TEST(Int128, EdgeCases) {
  TInt128 r;
  Int128FromInt64(-1, r);
  EXPECT_TRUE(Is(r, -1, kMax64));
  EXPECT_EQ(Int128Sign(r), -1);
  Int128FromInt64(INT64_MIN, r);
  EXPECT_TRUE(Is(r, -1, kTop));
  Int128FromInt64(0, r);
  EXPECT_TRUE(Is(r, 0, 0));
  EXPECT_EQ(Int128Sign(r), 0);

  // The low word's top bit is no sign.
  EXPECT_EQ(Int128Sign({0, kTop}), 1);
  EXPECT_EQ(Int128Sign({0, 1}), 1);
  EXPECT_EQ(Int128Sign({INT64_MIN, 0}), -1);

  const TInt128 maxValue{INT64_MAX, kMax64};
  const TInt128 minValue{INT64_MIN, 0};
  Int128Increment({5, kMax64}, r);
  EXPECT_TRUE(Is(r, 6, 0));
  Int128Increment({5, 7}, r);
  EXPECT_TRUE(Is(r, 5, 8));
  Int128Increment(maxValue, r);
  EXPECT_TRUE(Is(r, INT64_MIN, 0));
  Int128Negate({0, 0}, r);
  EXPECT_TRUE(Is(r, 0, 0));
  // 2^127 has no positive form in 128 bits, so negating the minimum wraps back to it.
  Int128Negate(minValue, r);
  EXPECT_TRUE(Is(r, INT64_MIN, 0));
  Int128Add(maxValue, {0, 1}, r);
  EXPECT_TRUE(Is(r, INT64_MIN, 0));

  Int128MulInt64(INT64_MIN, INT64_MIN, r);
  EXPECT_TRUE(Is(r, int64_t{1} << 62, 0));
  Int128MulInt64(INT64_MIN, 1, r);
  EXPECT_TRUE(Is(r, -1, kTop));
  Int128MulInt64(INT64_MIN, -1, r);
  EXPECT_TRUE(Is(r, 0, kTop));
  Int128MulInt64(-3, 5, r);
  // -15 has the low word 2^64 - 15, which is kMax64 - 14.
  EXPECT_TRUE(Is(r, -1, kMax64 - 14));
  Int128MulInt64(-3, -5, r);
  EXPECT_TRUE(Is(r, 0, 15));
  Int128MulInt64(0, INT64_MIN, r);
  EXPECT_TRUE(Is(r, 0, 0));
  // Read as unsigned words, a product of 2^127 or more sets the sign bit.
  Int128MulUInt64(kMax64, kMax64, r);
  // (2^64 - 1)^2 = 2^128 - 2^65 + 1, so the high word is 2^64 - 2, read as -2, and the low word is
  // 1.
  EXPECT_TRUE(Is(r, -2, 1));
  Int128MulUInt64(kTop, 2, r);
  EXPECT_TRUE(Is(r, 1, 0));

  struct CompareCase {
    TInt128 a;
    TInt128 b;
    int8_t expected;
  };
  const CompareCase compares[] = {
      {{-1, kMax64}, {0, 0}, -1},   // -1 vs 0
      {{0, 0}, {-1, kMax64}, 1},    // 0 vs -1
      {{-1, kMax64 - 1}, {-1, kMax64}, -1},  // -2 vs -1
      {{3, 4}, {3, 4}, 0},
      {{0, kTop}, {0, 1}, 1},       // the low word compares unsigned
      {minValue, maxValue, -1},
      {maxValue, minValue, 1},
      {{1, 0}, {0, kMax64}, 1},
  };
  for (const auto& c : compares) {
    EXPECT_EQ(Int128Compare(c.a, c.b), c.expected)
        << c.a.Hi << ":" << c.a.Lo << " vs " << c.b.Hi << ":" << c.b.Lo;
  }
}

TEST(Int128, ResultMayBeAnOperand) {
  TInt128 a{5, kMax64};
  // The low words carry, giving Hi 5 + 5 + 1 = 11. Storing Lo first and then comparing it with an
  // operand to find the carry would lose it, as both are the same object here.
  Int128Add(a, a, a);
  EXPECT_TRUE(Value(a) == 2 * ((i128{5} << 64) + kMax64));
  TInt128 b = Make(-7);
  Int128Subtract(b, b, b);
  EXPECT_TRUE(Is(b, 0, 0));
  TInt128 c = Make(12);
  Int128Subtract(Make(2), c, c);
  EXPECT_TRUE(Is(c, -1, kMax64 - 9));
  Int128Negate(c, c);
  EXPECT_TRUE(Is(c, 0, 10));
  Int128Increment(c, c);
  EXPECT_TRUE(Is(c, 0, 11));
}

// Every operation against the compiler's own 128-bit integers, wrapping where they wrap.
TEST(Int128, AgreesWithCompilerIntegers) {
  std::mt19937_64 random(20261213);
  // Uniform 64-bit values are almost never small, so the draw also mixes in values within 1000 of
  // zero, the extremes and random bit lengths.
  const auto operand = [&random]() -> int64_t {
    switch (random() % 4) {
      case 0: return static_cast<int64_t>(random());
      case 1: return static_cast<int64_t>(random() % 2001) - 1000;
      case 2: {
        constexpr int64_t extremes[] = {INT64_MIN, INT64_MIN + 1, INT64_MAX, -1, 0, 1};
        return extremes[random() % 6];
      }
      default: return static_cast<int64_t>(random() >> (random() % 64));
    }
  };
  const auto wide = [&random]() {
    return Make(static_cast<i128>((static_cast<u128>(random()) << 64) | random()));
  };
  for (int i = 0; i < 20000; ++i) {
    const int64_t x = operand();
    const int64_t y = operand();
    TInt128 r;
    Int128MulInt64(x, y, r);
    ASSERT_TRUE(Value(r) == i128{x} * i128{y}) << x << " * " << y;
    Int128MulUInt64(static_cast<uint64_t>(x), static_cast<uint64_t>(y), r);
    ASSERT_TRUE(static_cast<u128>(Value(r)) ==
                u128{static_cast<uint64_t>(x)} * u128{static_cast<uint64_t>(y)});
    Int128FromInt64(x, r);
    ASSERT_TRUE(Value(r) == i128{x});

    // Even rounds take x as widened just above, so Hi is only 0 or -1; odd rounds fill both words.
    const TInt128 a = i % 2 ? wide() : r;
    const TInt128 b = wide();
    // The expected sums are formed unsigned because they wrap modulo 2^128, where signed overflow
    // would be undefined.
    const u128 ua = static_cast<u128>(Value(a));
    const u128 ub = static_cast<u128>(Value(b));
    Int128Add(a, b, r);
    ASSERT_TRUE(static_cast<u128>(Value(r)) == ua + ub);
    Int128Subtract(a, b, r);
    ASSERT_TRUE(static_cast<u128>(Value(r)) == ua - ub);
    Int128Negate(a, r);
    ASSERT_TRUE(static_cast<u128>(Value(r)) == u128{0} - ua);
    Int128Increment(a, r);
    ASSERT_TRUE(static_cast<u128>(Value(r)) == ua + 1);
    const i128 va = Value(a);
    const i128 vb = Value(b);
    ASSERT_EQ(Int128Compare(a, b), va < vb ? -1 : (va > vb ? 1 : 0));
    ASSERT_EQ(Int128Compare(a, a), 0);
    ASSERT_EQ(Int128Sign(a), va < 0 ? -1 : (va > 0 ? 1 : 0));
  }
}

// With C++ remainders, which take the dividend's sign, (4, -6) leaves 4, then -2, then 0, so the
// result is -2; (-4, 6) ends at 2. Callers cannot count on a positive divisor.
TEST(GcdInt64, SignFollowsTheLastRemainder) {
  struct Case {
    int64_t a;
    int64_t b;
    int64_t gcd;
  };
  // INT64_MIN with -1 needs its own row: the quotient 2^63 does not fit int64_t, so a plain % is
  // undefined there.
  const Case cases[] = {
      {4, -6, -2},   {-4, 6, 2},   {12, 18, 6},         {18, 12, 6},
      {7, 0, 7},     {-7, 0, -7},  {0, 9, 9},           {0, -9, -9},
      {0, 0, 0},     {17, 5, 1},   {INT64_MIN, -1, -1}, {INT64_MIN, 1, 1},
      {INT64_MIN, INT64_MIN, INT64_MIN}, {INT64_MIN, 6, -2}, {-12, -18, -6},
  };
  for (const auto& c : cases) EXPECT_EQ(GcdInt64(c.a, c.b), c.gcd) << c.a << ", " << c.b;
}

}  // namespace
