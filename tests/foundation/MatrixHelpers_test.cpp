/*
 * Checks the 2D matrix and vector helpers and the exact integer predicates against values worked
 * out by hand or by a simple reference. The float tests transform points and compare the results
 * within a tolerance, where 0 demands equality. The integer tests use the ends of the 32-bit range
 * and products such as 65536 * 65536, where narrow arithmetic would give a wrong sign or a false
 * zero.
 */
#include "foundation/MatrixHelpers.h"

#include "foundation/KorvaneException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

void ExpectNear(TVector2f actual, TVector2f expected, float tolerance = 1e-6f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// Lays the nine elements out row by row: k = 5 lands in row 1, column 2, which is f. FromRows
// reverses this, so products of plain arrays can be applied to points.
void ToRows(const TMatrix2x3f& m, float rows[3][3]) {
  const float values[9] = {m.a, m.b, m.c, m.d, m.e, m.f, m.g, m.h, m.i};
  for (int k = 0; k < 9; ++k) rows[k / 3][k % 3] = values[k];
}

TMatrix2x3f FromRows(const float rows[3][3]) {
  return {rows[0][0], rows[0][1], rows[0][2], rows[1][0], rows[1][1],
          rows[1][2], rows[2][0], rows[2][1], rows[2][2]};
}

// ---- 2D transforms ----

TEST(Matrix2D, RotationTurnsCounterClockwiseAndItsExtractedBlockTurnsBack) {
  TMatrix2x3f rotation;
  SetRotationMatrix2D(rotation, kHalfPi);
  ExpectNear(TransformPoint2D(rotation, {1, 0}), {0, 1});
  TMatrix2x3f inverse = rotation;
  // The block is copied transposed, and the transpose of a rotation is its inverse. The target
  // starts as a copy because its other elements are not written.
  ExtractMatrix2x2(rotation, inverse);
  TMatrix2x3f expected;
  SetRotationMatrix2D(expected, -kHalfPi);
  ExpectNear(TransformPoint2D(inverse, {1, 0}), {0, -1});
  // Exact equality holds because turning by the negative angle leaves the cosine alone and only
  // changes the sign of the sine.
  EXPECT_EQ(inverse.a, expected.a);
  EXPECT_EQ(inverse.b, expected.b);
  EXPECT_EQ(inverse.d, expected.d);
  EXPECT_EQ(inverse.e, expected.e);
}

TEST(Matrix2D, ExtractMatrix2x2KeepsTheTargetsOtherElements) {
  const TMatrix2x3f source{1, 2, 3, 4, 5, 6, 7, 8, 9};
  TMatrix2x3f target{10, 20, 30, 40, 50, 60, 70, 80, 90};
  ExtractMatrix2x2(source, target);
  // The source's b = 2 arrives in d and its d = 4 in b, while c, f and the last row keep the
  // target's 30, 60, 70, 80 and 90.
  const float expected[9] = {1, 4, 30, 2, 5, 60, 70, 80, 90};
  const float actual[9] = {target.a, target.b, target.c, target.d, target.e,
                           target.f, target.g, target.h, target.i};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(actual[k], expected[k]) << k;
}

TEST(Matrix2D, SetTranslationScalingAndIdentity) {
  TMatrix2x3f m;
  SetTranslationMatrix2D(m, 3, -2);
  ExpectNear(TransformPoint2D(m, {1, 1}), {4, -1}, 0);
  // The matrix still holds the translation (3, -2), so the setter has to clear it: left in place,
  // it would give (5, 1) instead of (2, 3).
  SetScalingMatrix2D(m, 2, 3);
  ExpectNear(TransformPoint2D(m, {1, 1}), {2, 3}, 0);
  SetIdentityMatrix2D(m);
  ExpectNear(TransformPoint2D(m, {5, 7}), {5, 7}, 0);
  EXPECT_EQ(m.i, 1);
  ExpectNear(TransformVector2D({1, 2, 3, 4}, {1, 1}), {3, 7}, 0);
}

TEST(Matrix2D, ProductAppliesTheRightFactorFirst) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-5, 5);
  for (int round = 0; round < 200; ++round) {
    TMatrix2x3f rotation, translation, scaling;
    SetRotationMatrix2D(rotation, value(rng));
    SetTranslationMatrix2D(translation, value(rng), value(rng));
    SetScalingMatrix2D(scaling, value(rng), value(rng));
    float r[3][3], t[3][3], s[3][3], ts[3][3], rts[3][3];
    ToRows(rotation, r);
    ToRows(translation, t);
    ToRows(scaling, s);
    MultiplyMatrix3x3(t, s, ts);
    // Builds rotation * (translation * scaling), so a point is scaled first, then moved, then
    // turned, like the nested calls below.
    MultiplyMatrix3x3(r, ts, rts);
    const TVector2f p{value(rng), value(rng)};
    const TVector2f expected =
        TransformPoint2D(rotation, TransformPoint2D(translation, TransformPoint2D(scaling, p)));
    // Coordinates can reach about 42 (25 from scaling, 5 from moving, then turned), where
    // neighbouring floats lie further apart than the default tolerance.
    ExpectNear(TransformPoint2D(FromRows(rts), p), expected, 1e-4f);
  }
}

TEST(Matrix2D, MultiplyMatrix3x3MayWriteOverAFactor) {
  float a[3][3] = {{1, 2, 0}, {0, 1, 0}, {0, 0, 1}};
  const float b[3][3] = {{1, 0, 0}, {3, 1, 0}, {0, 0, 2}};
  // The result goes into the left factor itself. Its first entry becomes 1 * 1 + 2 * 3 = 7.
  MultiplyMatrix3x3(a, b, a);
  const float expected[3][3] = {{7, 2, 0}, {3, 1, 0}, {0, 0, 2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(a[i][j], expected[i][j]);
}

TEST(Matrix2D, InvertMatrix2x2) {
  struct Case {
    TMatrix2x2f m, inverse;
  };
  // For {1, 2, 3, 4} the determinant is 1 * 4 - 2 * 3 = -2, and {4, -2, -3, 1} divided by it gives
  // the expected inverse. For {1, 2, 2, 4} it is 0.
  const Case cases[] = {
      {{2, 0, 0, 4}, {0.5f, 0, 0, 0.25f}},
      {{1, 2, 3, 4}, {-2, 1, 1.5f, -0.5f}},
      {{1, 2, 2, 4}, {1, 0, 0, 1}},  // singular: identity when not asked to raise
  };
  for (const auto& c : cases) {
    const TMatrix2x2f r = InvertMatrix2x2(c.m, false);
    EXPECT_FLOAT_EQ(r.m00, c.inverse.m00);
    EXPECT_FLOAT_EQ(r.m01, c.inverse.m01);
    EXPECT_FLOAT_EQ(r.m10, c.inverse.m10);
    EXPECT_FLOAT_EQ(r.m11, c.inverse.m11);
  }
  try {
    InvertMatrix2x2({1, 2, 2, 4}, true);
    ADD_FAILURE() << "expected \"Singular Matrix\"";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "Singular Matrix");
  }
}

TEST(Vector2D, ArithmeticInPlaceAndAsResults) {
  TVector2f v;
  SetVector2D(v, 1, 2);
  AddVector2D(v, {3, 4});
  ExpectNear(v, {4, 6}, 0);
  SubtractVector2D(v, {1, 1});
  ExpectNear(v, {3, 5}, 0);
  ScaleVector2D(v, 2);
  ExpectNear(v, {6, 10}, 0);
  ExpectNear(VectorSum2D({1, 2}, {3, 4}), {4, 6}, 0);
  ExpectNear(VectorDifference2D({1, 2}, {3, 4}), {-2, -2}, 0);
  ExpectNear(ScaledVector2D({1, 2}, -3), {-3, -6}, 0);
  EXPECT_EQ(VectorLength2D({3, 4}), 5);
  EXPECT_EQ(DotProduct2D({1, 2}, {3, 4}), 11);
  EXPECT_EQ(PointDistance2D({1, 1}, {4, 5}), 5);
}

TEST(Vector2D, PointSegmentDistance2D) {
  struct Case {
    TVector2f p, a, b, closest;
    float distance;
  };
  // The closest point is clamped to the segment: (7, -4) projects beyond the end (4, 0), so the
  // distance is that of the offset (3, -4), which is 5. For a segment that is too short, the
  // closest point returned is the query point itself, so callers must look at the distance first.
  const Case cases[] = {
      {{2, 3}, {0, 0}, {4, 0}, {2, 0}, 3},
      {{-3, 4}, {0, 0}, {4, 0}, {0, 0}, 5},
      {{7, -4}, {0, 0}, {4, 0}, {4, 0}, 5},
      // Shorter than 0.01: loses every nearest search.
      {{2, 3}, {0, 0}, {0.005f, 0}, {2, 3}, 100000000.0f},
  };
  for (const auto& c : cases) {
    TVector2f closest{};
    EXPECT_FLOAT_EQ(PointSegmentDistance2D(c.p, c.a, c.b, closest), c.distance);
    ExpectNear(closest, c.closest);
  }
}

// ---- integer predicates ----

TEST(IntPredicates, OrientationSignIsExactOverTheWholeRange) {
  struct Case {
    TIntPoint2D a, b, c;
    int orientation;
  };
  // The result is the sign of the cross product of b - a and c - a. Between kMin and kMax even one
  // difference is 4294967295, too large for 32 signed bits, and the product of two such
  // differences exceeds 64 signed bits.
  const Case cases[] = {
      {{0, 0}, {1, 0}, {0, 1}, 1},
      {{0, 0}, {0, 1}, {1, 0}, -1},
      {{0, 0}, {5, 5}, {10, 10}, 0},
      // Products far beyond 32 and even 64 bits.
      {{kMin, kMin}, {kMax, kMin}, {kMin, kMax}, 1},
      {{kMin, kMin}, {kMin, kMax}, {kMax, kMin}, -1},
      {{kMin, kMin}, {0, 0}, {kMax, kMax}, 0},
      {{kMin, kMin}, {kMax, kMax}, {kMax, kMax - 1}, -1},
      {{0, 0}, {65536, 0}, {0, 65536}, 1},  // 2^32: wraps to 0 in 32 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntOrientation2D(c.a, c.b, c.c), c.orientation)
        << c.b.x << "," << c.b.y << " " << c.c.x << "," << c.c.y;
    EXPECT_EQ(IntOrientation2DOfRecord({{c.a, c.b, c.c}}), c.orientation);
  }
}

TEST(IntPredicates, OrientationAgreesWithAReferenceOnRandomPoints) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> coordinate(-1000, 1000);
  for (int round = 0; round < 1000; ++round) {
    const TIntPoint2D a{coordinate(rng), coordinate(rng)}, b{coordinate(rng), coordinate(rng)},
        c{coordinate(rng), coordinate(rng)};
    // Coordinates within 1000 of zero keep each difference to at most 2000, so this plain formula
    // cannot overflow and can serve as the reference.
    const long long cross = static_cast<long long>(b.x - a.x) * (c.y - a.y) -
                            static_cast<long long>(b.y - a.y) * (c.x - a.x);
    EXPECT_EQ(IntOrientation2D(a, b, c), (cross > 0) - (cross < 0));
  }
}

TEST(IntPredicates, BoxesThatTouchOverlap) {
  // Both corners belong to the box, so another that starts at x = 10 overlaps it, and one that
  // starts at 11 does not.
  const TIntBox3D box{{0, 0, 0}, {10, 10, 10}};
  struct Case {
    TIntBox3D other;
    bool overlaps;
  };
  const Case cases[] = {
      {{{10, 0, 0}, {20, 10, 10}}, true},     // a face
      {{{10, 10, 0}, {20, 20, 10}}, true},    // an edge
      {{{10, 10, 10}, {20, 20, 20}}, true},   // a corner
      {{{11, 0, 0}, {20, 10, 10}}, false},    // 1 apart on x
      {{{0, 0, -5}, {10, 10, -1}}, false},    // 1 apart on z
      {{{2, 2, 2}, {3, 3, 3}}, true},         // inside
      {{{-5, -5, -5}, {15, 15, 15}}, true},   // around
      {{{kMin, 5, 5}, {kMax, 6, 6}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntBoxesOverlap3D(box, c.other), c.overlaps) << c.other.Minimum.x;
    EXPECT_EQ(IntBoxesOverlap3D(c.other, box), c.overlaps) << c.other.Minimum.x;
  }
}

TEST(IntPredicates, ParallelAndCollinearAreExactBeyond32Bits) {
  struct Case {
    TVector3i u, v;
    bool parallel;
  };
  const Case parallelCases[] = {
      {{1, 2, 3}, {-2, -4, -6}, true},
      {{0, 0, 0}, {7, -1, 3}, true},  // a zero vector is parallel to everything
      {{1, 2, 3}, {1, 2, 4}, false},
      {{100000, 100000, 0}, {200000, 200000, 0}, true},
      {{65536, 0, 0}, {0, 65536, 0}, false},  // the cross product 2^32 wraps to 0 in 32 bits
      {{kMax, kMax, kMax}, {kMin, kMin, kMin}, true},
  };
  for (const auto& c : parallelCases)
    EXPECT_EQ(IntVectorsParallel3D(c.u, c.v), c.parallel) << c.u.x << " " << c.v.x;

  struct Triple {
    TVector3i p0, p1, p2;
    bool collinear;
  };
  // A repeated point counts as collinear, since one edge is then zero. The second case misses by a
  // single unit: 100000 * 200001 - 100000 * 200000 = 100000, a small difference of products that
  // are themselves beyond 32 bits.
  const Triple collinearCases[] = {
      {{0, 0, 0}, {100000, 100000, 0}, {200000, 200000, 0}, true},
      {{0, 0, 0}, {100000, 100000, 0}, {200000, 200001, 0}, false},
      {{1, 1, 1}, {1, 1, 1}, {5, 6, 7}, true},
      {{kMin, kMin, 0}, {0, 0, 0}, {kMax, kMax, 1}, false},
      {{kMin + 1, kMin + 1, 0}, {0, 0, 0}, {kMax, kMax, 0}, true},
      {{kMin, kMin, 0}, {kMax, kMax, 0}, {kMax, kMin, 0}, false},
      {{0, 0, 0}, {65536, 0, 65536}, {0, 65536, 0}, false},
  };
  for (const auto& c : collinearCases)
    EXPECT_EQ(IntPointsCollinear3D(c.p0, c.p1, c.p2), c.collinear)
        << c.p1.x << " " << c.p2.x << " " << c.p2.y;
}

TEST(IntPredicates, VectorLengthSumsSquaresWithoutOverflow) {
  EXPECT_EQ(IntVectorLength3D({3, 4, 12}), 13);
  EXPECT_EQ(IntVectorLength3D({0, 0, 0}), 0);
  // Each square is 2^62, and the sum of three is already more than a signed 64-bit integer can
  // hold.
  EXPECT_DOUBLE_EQ(IntVectorLength3D({kMin, kMin, kMin}), std::sqrt(3.0) * 2147483648.0);
}

TEST(IntPredicates, SortCompareAndZero) {
  struct Sort {
    int32_t a, b, c, lo, mid, hi;
  };
  const Sort sorts[] = {
      {3, 1, 2, 1, 2, 3}, {2, 2, 1, 1, 2, 2}, {1, 2, 3, 1, 2, 3},
      {3, 2, 1, 1, 2, 3}, {kMax, kMin, 0, kMin, 0, kMax}, {5, 5, 5, 5, 5, 5},
  };
  for (const auto& s : sorts) {
    int32_t lo = 0, mid = 0, hi = 0;
    SortThreeIntegers(s.a, s.b, s.c, lo, mid, hi);
    EXPECT_EQ(lo, s.lo);
    EXPECT_EQ(mid, s.mid);
    EXPECT_EQ(hi, s.hi);
  }
  struct Compare {
    TVector3i p, q;
    int result;
  };
  // Points are ordered by x, then y, then z. The last case rules out comparing by 32-bit
  // subtraction, because kMax - kMin would wrap to -1 and reverse the order.
  const Compare compares[] = {
      {{1, 5, 0}, {1, 2, 9}, 1}, {{1, 2, 9}, {1, 5, 0}, -1}, {{0, 9, 9}, {1, 0, 0}, -1},
      {{1, 2, 3}, {1, 2, 4}, -1}, {{1, 2, 3}, {1, 2, 3}, 0},  {{kMax, 0, 0}, {kMin, 0, 0}, 1},
  };
  for (const auto& c : compares) EXPECT_EQ(CompareIntPoints3D(c.p, c.q), c.result);
  EXPECT_TRUE(IntVectorIsZero3D({0, 0, 0}));
  EXPECT_FALSE(IntVectorIsZero3D({0, 0, 1}));
}

TEST(IntPredicates, TriangleBoxWrapsItsCorners) {
  // Each axis takes its own extremes, so the minimum (1, -3, -2) mixes values of the first two
  // corners and is no corner itself.
  const TIntBox3D box = IntTriangleBox3D({1, 5, -2}, {4, -3, 0}, {2, 2, 7});
  EXPECT_EQ(box.Minimum.x, 1);
  EXPECT_EQ(box.Minimum.y, -3);
  EXPECT_EQ(box.Minimum.z, -2);
  EXPECT_EQ(box.Maximum.x, 4);
  EXPECT_EQ(box.Maximum.y, 5);
  EXPECT_EQ(box.Maximum.z, 7);
}

}  // namespace
