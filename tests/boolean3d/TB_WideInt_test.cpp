/*
 * Checks the 128-, 192- and 256-bit integer routines, first on small tables with hand-worked
 * answers, then on random and boundary-word operands with GMP as the reference. In the GMP
 * comparisons, operands start as mpz_class, are converted to the fixed-width types, go through the
 * routine under test, and return through ToMpz to be compared. The random engines are seeded with
 * constants, and each test builds its own values, so the tests share no state and need no order.
 */
#include "boolean3d/TB_WideInt.h"

#include "tests/boolean3d/WideIntOracle.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace {

// Division truncates towards zero, and the remainder takes the product of the operands' signs,
// unlike C++'s %, which follows the dividend. So 7 / -2 gives q = -3 and r = -1, where C++ gives r
// = 1. With a negative divisor n equals q * d - r, here 6 + 1. The rule also holds when the
// quotient is zero: -5 / 7 leaves -5.
TEST(WideInt, DivModGivesTheRemainderTheQuotientsSign) {
  struct Case {
    int64_t n, d, q, r;
  };
  const Case cases[] = {
      {7, -2, -3, -1}, {-7, 2, -3, -1}, {7, 2, 3, 1},   {-7, -2, 3, 1},
      {0, 5, 0, 0},    {0, -5, 0, 0},   {-6, 3, -2, 0}, {5, 7, 0, 5},   {-5, 7, 0, -5},
  };
  for (const Case& c : cases) {
    TInt128 n128, d;
    Int128FromInt64(c.n, n128);
    Int128FromInt64(c.d, d);
    TInt192 n, q;
    TInt128 r;
    Int192FromInt128(n128, n);
    Int192DivMod(n, d, q, r);
    EXPECT_EQ(ToMpz(q), c.q) << c.n << " / " << c.d;
    EXPECT_EQ(ToMpz(r), c.r) << c.n << " / " << c.d;
  }
}

TEST(WideInt, ShiftsBitLengthAndBits) {
  // The words of TInt192 run from the highest to the lowest, so this is 1 and not 2^128.
  const TInt192 one{{0, 0, 1}};
  struct Case {
    int32_t shift;
    int32_t bitLength;
  };
  // The shifts sit on either side of the 64-bit word boundaries. Shift 191 reaches the sign bit,
  // yet the bit length must be 192 and the shift back must give 1, so both treat the value as
  // unsigned.
  const Case cases[] = {{0, 1}, {1, 2}, {63, 64}, {64, 65}, {127, 128}, {128, 129}, {191, 192}};
  for (const Case& c : cases) {
    TInt192 v, back;
    Int192ShiftLeft(one, c.shift, v);
    EXPECT_EQ(Int192BitLength(v), c.bitLength) << c.shift;
    EXPECT_TRUE(Int192TestBit(v, c.shift + 1)) << c.shift;
    // Bits are numbered from 1. Shift 0 asks here for bit 0, and shift 191 asks below for bit 193;
    // both lie outside the number and must read as false.
    EXPECT_FALSE(Int192TestBit(v, c.shift)) << c.shift;
    EXPECT_FALSE(Int192TestBit(v, c.shift + 2)) << c.shift;
    Int192ShiftRight(v, c.shift, back);
    EXPECT_EQ(ToMpz(back), 1) << c.shift;
  }
  TInt192 gone;
  Int192ShiftLeft(one, 192, gone);
  EXPECT_EQ(ToMpz(gone), 0);
  // All ones is -1 as a signed value; an arithmetic shift would leave -1 rather than 0.
  Int192ShiftRight(TInt192{{UINT64_MAX, UINT64_MAX, UINT64_MAX}}, 192, gone);
  EXPECT_EQ(ToMpz(gone), 0);
  EXPECT_EQ(Int192BitLength(TInt192{{0, 0, 0}}), 0);
}

TEST(WideInt, SignsAndIncrementsAcrossWords) {
  // This is 2^128 - 1, so the carry must pass through two full words. The result is written over
  // the operand, which the routines must allow.
  TInt192 v{{0, UINT64_MAX, UINT64_MAX}};
  Int192Increment(v, v);
  EXPECT_EQ(ToMpz(v), mpz_class(1) << 128);
  EXPECT_EQ(Int192Sign(v), 1);
  Int192Negate(v, v);
  EXPECT_EQ(Int192Sign(v), -1);
  EXPECT_EQ(Int192Sign(TInt192{{0, 0, 0}}), 0);

  // TInt256 holds its low half first, the reverse of TInt192's order. This is again 2^128 - 1, and
  // the -1 in the low half must not make the whole negative.
  TInt256 w{{-1, UINT64_MAX}, {0, 0}};
  EXPECT_EQ(Int256Sign(w), 1);
  Int256Increment(w, w);
  EXPECT_EQ(ToMpz(w), mpz_class(1) << 128);
  Int256Negate(w, w);
  EXPECT_EQ(Int256Sign(w), -1);
  EXPECT_EQ(ToMpz(w), -(mpz_class(1) << 128));
  Int256Clear(w);
  EXPECT_EQ(Int256Sign(w), 0);
  EXPECT_EQ(Int256Sign(TInt256{{0, 1}, {0, 0}}), 1);
}

// Every operation against GMP on random values within the ranges the kernel uses.
TEST(WideInt, AgreesWithGmpOnRandomValues) {
  std::mt19937_64 random(36);
  for (int round = 0; round < 2000; ++round) {
    // The 190-bit bound keeps sums and differences below 2^191 in magnitude, so GMP's unbounded
    // results need no wrapping.
    const mpz_class a = RandomValue(random, 190), b = RandomValue(random, 190);
    TInt192 sum, difference, negated, incremented;
    Int192Add(ToInt192(a), ToInt192(b), sum);
    Int192Subtract(ToInt192(a), ToInt192(b), difference);
    Int192Negate(ToInt192(a), negated);
    Int192Increment(ToInt192(a), incremented);
    ASSERT_EQ(ToMpz(sum), a + b) << a << " " << b;
    ASSERT_EQ(ToMpz(difference), a - b) << a << " " << b;
    ASSERT_EQ(ToMpz(negated), -a) << a;
    ASSERT_EQ(ToMpz(incremented), a + 1) << a;
    ASSERT_EQ(Int192Sign(ToInt192(a)), sgn(a)) << a;

    const mpz_class x = RandomValue(random, 127), y = RandomValue(random, 63);
    TInt192 product;
    Int192MulInt64(ToInt128(x), static_cast<int64_t>(y.get_si()), product);
    ASSERT_EQ(ToMpz(product), x * y) << x << " * " << y;
    TInt192 widened;
    Int192FromInt128(ToInt128(x), widened);
    ASSERT_EQ(ToMpz(widened), x);

    const mpz_class n = RandomValue(random, 180);
    mpz_class d = RandomValue(random, 127);
    if (d == 0) d = 1;
    TInt192 q;
    TInt128 r;
    Int192DivMod(ToInt192(n), ToInt128(d), q, r);
    const int sign = sgn(n) * sgn(d);
    // Dividing magnitudes keeps GMP's own sign convention out of the expected values.
    const mpz_class qMagnitude = abs(n) / abs(d), rMagnitude = abs(n) % abs(d);
    ASSERT_EQ(ToMpz(q), sign * qMagnitude) << n << " / " << d;
    ASSERT_EQ(ToMpz(r), sign * rMagnitude) << n << " / " << d;

    const int shift = static_cast<int>(random() % 200);
    // Right shifts fill with zeros, while GMP's >> rounds a negative value down, so only
    // magnitudes are comparable.
    const mpz_class bits = abs(a);
    TInt192 left, right;
    Int192ShiftLeft(ToInt192(bits), shift, left);
    Int192ShiftRight(ToInt192(bits), shift, right);
    const mpz_class expectedLeft =
        shift >= 192 ? mpz_class(0) : (bits << shift) & ((mpz_class(1) << 192) - 1);
    // A left shift may set the top bit, which reads back as negative; the expected value takes the
    // same round trip to match.
    ASSERT_EQ(ToMpz(left), ToMpz(ToInt192(expectedLeft))) << bits << " << " << shift;
    ASSERT_EQ(ToMpz(right), shift >= 192 ? mpz_class(0) : mpz_class(bits >> shift)) << bits << " >> " << shift;
    ASSERT_EQ(Int192BitLength(ToInt192(bits)),
              bits == 0 ? 0 : int(mpz_sizeinbase(bits.get_mpz_t(), 2)));
    // GMP counts bits from 0, hence bit - 1 below.
    const int bit = 1 + static_cast<int>(random() % 192);
    ASSERT_EQ(Int192TestBit(ToInt192(bits), bit), mpz_tstbit(bits.get_mpz_t(), bit - 1) == 1);

    const mpz_class u = RandomValue(random, 127), v = RandomValue(random, 127);
    TInt256 wide;
    Int256MulInt128(ToInt128(u), ToInt128(v), wide);
    ASSERT_EQ(ToMpz(wide), u * v) << u << " * " << v;
    const mpz_class s = RandomValue(random, 254), t = RandomValue(random, 254);
    TInt256 wideSum, wideDifference, wideNegated;
    Int256Add(ToInt256(s), ToInt256(t), wideSum);
    Int256Subtract(ToInt256(s), ToInt256(t), wideDifference);
    Int256Negate(ToInt256(s), wideNegated);
    ASSERT_EQ(ToMpz(wideSum), s + t) << s << " + " << t;
    ASSERT_EQ(ToMpz(wideDifference), s - t) << s << " - " << t;
    ASSERT_EQ(ToMpz(wideNegated), -s) << s;
    ASSERT_EQ(Int256Sign(ToInt256(s)), sgn(s)) << s;
  }
}

// Long division by 64-bit digits goes wrong, if anywhere, at words of all ones, of the top bit
// alone, of one and of zero (a quotient digit estimated one or two too high, a remainder that
// needs the divisor added back): dividends and divisors made of such words, against GMP.
TEST(WideInt, DivModAgreesWithGmpOnBoundaryWords) {
  const uint64_t words[] = {0,
                            1,
                            2,
                            0x7FFFFFFFFFFFFFFFull,
                            0x8000000000000000ull,
                            0x8000000000000001ull,
                            0xFFFFFFFFFFFFFFFEull,
                            0xFFFFFFFFFFFFFFFFull};
  std::mt19937_64 random(72);
  const auto pick = [&] { return ToMpz(words[random() % std::size(words)]); };
  for (int round = 0; round < 20000; ++round) {
    // Up to 191 bits over 127, each of either sign.
    mpz_class n = ((pick() << 128) + (pick() << 64) + pick()) & ((mpz_class(1) << 191) - 1);
    // The mask keeps the divisor within a positive signed 128-bit value. It can also produce zero,
    // from a top word of 0x8000000000000000 over a low word of 0.
    mpz_class d = ((pick() << 64) + pick()) & ((mpz_class(1) << 127) - 1);
    if (d == 0) d = 1;
    // Signs are applied after masking, because & on a negative mpz_class works on its two's
    // complement and would change the magnitude.
    if (random() & 1) n = -n;
    if (random() & 1) d = -d;
    TInt192 q;
    TInt128 r;
    Int192DivMod(ToInt192(n), ToInt128(d), q, r);
    const int sign = sgn(n) * sgn(d);
    ASSERT_EQ(ToMpz(q), sign * mpz_class(abs(n) / abs(d))) << n << " / " << d;
    ASSERT_EQ(ToMpz(r), sign * mpz_class(abs(n) % abs(d))) << n << " / " << d;
  }
}

} // namespace
