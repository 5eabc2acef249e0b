#include "geometry2d/SweepKeys.h"

#include "geometry2d/LineSegIntxnSweepTree.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace {

int Sign(const mpq_class& v) { return sgn(v); }

// int64_t is long here, which GMP takes directly.
mpq_class Exact(const TSweepCoordKey& k) {
  mpq_class v(static_cast<long>(k.Num), static_cast<long>(k.Den));
  v.canonicalize();
  return v + static_cast<long>(k.Whole);
}

// Fraction records at stable addresses, and keys made from them as the sweep makes them.
class TCoords {
public:
  TGraphCoord Make(int64_t whole, int64_t num, int64_t den) {
    if (num == 0) return IntCoord(whole);
    Fracts.push_back({whole, num, den});
    return FractCoord(&Fracts.back());
  }

private:
  std::deque<TGraphFract> Fracts;
};

TSweepCoordKey Key(TCoords& coords, int64_t whole, int64_t num, int64_t den) {
  return SweepKeyOf(coords.Make(whole, num, den));
}

TEST(SweepKeys, CompareKeysIsExactWhereTheRoundedPartsCannotDecide) {
  constexpr int64_t big = int64_t{1} << 43;
  struct Case {
    int64_t aWhole, aNum, aDen, bWhole, bNum, bDen;
    int expected;
  };
  const Case cases[] = {
      {3, 0, 1, 3, 1, 2, -1},                      // an integer before a fraction of its Whole
      {3, 1, 2, 3, 0, 1, 1},
      {4, 0, 1, 3, 999, 1000, 1},                  // whole parts first
      {-1, 1, 2, 0, 0, 1, -1},
      {5, 0, 1, 5, 0, 1, 0},
      {3, 1, 2, 3, 2, 4, 0},                       // equal in other terms
      {0, big - 1, big, 0, big - 2, big - 1, 1},   // 1 - 1/big against 1 - 1/(big - 1)
      {0, big - 2, big - 1, 0, big - 1, big, -1},
      {0, 1, big, 0, 1, big + 1, 1},               // both below 2^-43, 2^-86 apart
      {0, 1, 3, 0, 1, 2, -1},                      // decided by the parts
      {7, INT64_MAX - 1, INT64_MAX, 7, INT64_MAX - 2, INT64_MAX - 1, 1},  // parts both round to 1
  };
  TCoords coords;
  for (const auto& c : cases) {
    const TSweepCoordKey a = Key(coords, c.aWhole, c.aNum, c.aDen);
    const TSweepCoordKey b = Key(coords, c.bWhole, c.bNum, c.bDen);
    EXPECT_EQ(CompareSweepKeys(a, b), c.expected) << c.aWhole << "+" << c.aNum << "/" << c.aDen;
    EXPECT_EQ(CompareSweepKeys(b, a), -c.expected) << c.aWhole << "+" << c.aNum << "/" << c.aDen;
  }
}

TEST(SweepKeys, RandomNearlyEqualFractionsCompareAsExactRationals) {
  std::mt19937_64 random(3501);
  TCoords coords;
  for (int round = 0; round < 20000; ++round) {
    const int64_t den = 2 + static_cast<int64_t>(random() % (int64_t{1} << (2 + round % 60)));
    const int64_t num = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(den - 1));
    // The other value: the same in other terms, a neighbour one step away in a nearby
    // denominator, or anything.
    int64_t otherNum = num;
    int64_t otherDen = den;
    switch (round % 4) {
      case 0:
        if (den < (int64_t{1} << 30)) {
          otherNum = num * 3;
          otherDen = den * 3;
        }
        break;
      case 1:
        otherDen = den + 1;
        otherNum = std::min(num, otherDen - 1);
        break;
      case 2:
        otherNum = num + 1 < den ? num + 1 : num - 1;
        if (otherNum == 0) otherNum = num;
        break;
      default:
        otherDen = 2 + static_cast<int64_t>(random() % 1000);
        otherNum = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(otherDen - 1));
    }
    const int64_t whole = static_cast<int64_t>(random() % 5) - 2;
    const TSweepCoordKey a = Key(coords, whole, num, den);
    const TSweepCoordKey b = Key(coords, whole, otherNum, otherDen);
    ASSERT_EQ(CompareSweepKeys(a, b), Sign(Exact(a) - Exact(b)))
        << whole << "+" << num << "/" << den << " vs " << otherNum << "/" << otherDen;
  }
}

// A line from (sx, sy) by (dx, dy) and a position, as the sweep meets them.
struct TSideCase {
  int64_t sx, sy;
  int32_t dx, dy;
  TSweepPosition p;
};

int ExactSide(const TSideCase& c) {
  const mpq_class v = (Exact(c.p.Y) - static_cast<long>(c.sy)) * static_cast<long>(c.dx) -
                      (Exact(c.p.X) - static_cast<long>(c.sx)) * static_cast<long>(c.dy);
  return Sign(v);
}

// Lines up to 2^20 long and positions inside their boxes: on the line at a crossing with another
// line (x and y share a denominator), a numerator step off it, or anywhere in the box with other
// denominators.
std::vector<TSideCase> RandomSideCases(std::mt19937_64& random, TCoords& coords, int count) {
  std::vector<TSideCase> cases;
  const auto span = [&](int bits) {
    return static_cast<int64_t>(random() % (uint64_t{1} << bits)) + 1;
  };
  for (int k = 0; k < count; ++k) {
    const int bits = 2 + k % 19;
    TSideCase c{};
    c.sx = static_cast<int64_t>(random() % 2000000) - 1000000;
    c.sy = static_cast<int64_t>(random() % 2000000) - 1000000;
    c.dx = static_cast<int32_t>(span(bits));
    c.dy = static_cast<int32_t>(span(bits) * ((random() & 1) != 0 ? 1 : -1));
    // The point at t / den along the line, with den the crossing denominator of another line.
    const int64_t den = 2 + static_cast<int64_t>(random() % (uint64_t{1} << (bits + 18)));
    const int64_t t = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(den - 1));
    __int128 mx = static_cast<__int128>(c.dx) * t;
    __int128 my = static_cast<__int128>(c.dy) * t;
    const int kind = k % 3;
    if (kind == 1) my += (random() & 1) != 0 ? 1 : -1;
    const auto coord = [&](int64_t origin, __int128 m, int64_t d) {
      int64_t q = static_cast<int64_t>(m / d);
      int64_t r = static_cast<int64_t>(m % d);
      if (r < 0) {
        r += d;
        --q;
      }
      return SweepKeyOf(coords.Make(origin + q, r, d));
    };
    c.p.X = coord(c.sx, mx, den);
    c.p.Y = coord(c.sy, my, den);
    if (kind == 2) {
      const int64_t other = 2 + static_cast<int64_t>(random() % 1000003);
      c.p.Y = coord(c.sy, static_cast<__int128>(c.dy) * t * other / den +
                              static_cast<int64_t>(random() % 3) - 1,
                    other);
    }
    // Keep the whole parts inside the line's box, as the sweep calls it.
    const int64_t low = std::min(c.sy, c.sy + c.dy);
    const int64_t high = std::max(c.sy, c.sy + c.dy);
    if (c.p.Y.Whole < low || c.p.Y.Whole > high || (c.p.Y.Whole == high && c.p.Y.Num != 0))
      continue;
    if (c.p.X.Whole < c.sx || c.p.X.Whole > c.sx + c.dx) continue;
    cases.push_back(c);
  }
  return cases;
}

TEST(SweepKeys, SideOfKeysAgreesWithExactRationalsAndDecidesCommonDenominators) {
  std::mt19937_64 random(35);
  TCoords coords;
  const std::vector<TSideCase> cases = RandomSideCases(random, coords, 12000);
  ASSERT_GT(cases.size(), 8000u);
  int onLine = 0;
  for (const TSideCase& c : cases) {
    const int side = SweepSideOfKeys(c.p, c.sx, c.sy, c.dx, c.dy);
    const bool oneDenominator = c.p.X.Num == 0 || c.p.Y.Num == 0 || c.p.X.Den == c.p.Y.Den;
    if (oneDenominator) {
      ASSERT_NE(side, SweepUndecided);
    }
    if (side != SweepUndecided) {
      ASSERT_EQ(side, ExactSide(c)) << c.sx << "," << c.sy << " by " << c.dx << "," << c.dy;
    }
    if (side == 0) ++onLine;
  }
  // The cases on the line must be there, or the exact step went untested.
  EXPECT_GT(onLine, 2000);
}

TEST(SweepKeys, SideOfKeysOnSmallCases) {
  TCoords coords;
  constexpr int64_t Big59 = int64_t{1} << 59;
  constexpr int64_t Den40 = (int64_t{1} << 40) + 3;
  struct Case {
    int64_t sx, sy;
    int32_t dx, dy;
    int64_t xWhole, xNum, xDen, yWhole, yNum, yDen;
    int expected;
  };
  const Case cases[] = {
      // y = x / 2: (1, 1/2) on it, (1, 2/3) above, (1, 1/3) below.
      {0, 0, 4, 2, 1, 0, 1, 0, 1, 2, 0},
      {0, 0, 4, 2, 1, 0, 1, 0, 2, 3, 1},
      {0, 0, 4, 2, 1, 0, 1, 0, 1, 3, -1},
      // y = -x: (4/3, -4/3) on it, (4/3, -5/4) above.
      {0, 0, 3, -3, 1, 1, 3, -2, 2, 3, 0},
      {0, 0, 3, -3, 1, 1, 3, -2, 3, 4, 1},
      // y = 10 + (x - 10) / 3: (11 1/2, 10 1/2) on it, (11 1/2, 10 1/3) below.
      {10, 10, 3, 1, 11, 1, 2, 10, 1, 2, 0},
      {10, 10, 3, 1, 11, 1, 2, 10, 1, 3, -1},
      // (1/2, 1/6) lies on y = x / 3, but halves and sixths have no common denominator here.
      {0, 0, 3, 1, 0, 1, 2, 0, 1, 6, SweepUndecided},
      // y = x / 2^20 at x = 2^20 t / den, y = t / den (den = 2^40 + 3, t = 2^39): x's numerator
      // one step on or back puts the point 1 / den below or above the line, far too close for
      // the doubles; the exact step sees a difference of one.
      {0, 0, 1 << 20, 1, Big59 / Den40, Big59 % Den40 + 1, Den40, 0, int64_t{1} << 39, Den40, -1},
      {0, 0, 1 << 20, 1, Big59 / Den40, Big59 % Den40 - 1, Den40, 0, int64_t{1} << 39, Den40, 1},
      {0, 0, 1 << 20, 1, Big59 / Den40, Big59 % Den40, Den40, 0, int64_t{1} << 39, Den40, 0},
  };
  for (const Case& k : cases) {
    const TSweepPosition p{Key(coords, k.xWhole, k.xNum, k.xDen),
                           Key(coords, k.yWhole, k.yNum, k.yDen)};
    EXPECT_EQ(SweepSideOfKeys(p, k.sx, k.sy, k.dx, k.dy), k.expected)
        << "(" << k.xWhole << "+" << k.xNum << "/" << k.xDen << ", " << k.yWhole << "+" << k.yNum
        << "/" << k.yDen << ")";
  }
}

}  // namespace
