/*
 * Checks vectors, rays, matrices, linear routines, outboxes and point geometry against results
 * worked out by hand or by a second route. The helpers at the top build boxes, rays and random
 * matrices and compare vectors or exception messages, and the cases below lean on them. Where many
 * inputs share one check, a local table of cases is run through a loop. Output arguments are often
 * preset to odd values such as 99 or -77, so a case can tell "written" from "left alone". The
 * random tests use fixed seeds, which makes a failure repeatable.
 */
#include "foundation/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>

namespace {

// A quarter turn in radians. As a float it is only close to pi / 2, so its cosine is not exactly 0
// and turned points need a tolerance.
constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

// Only E and types derived from it are caught, so another exception leaves the helper and fails
// the test by itself. Taking the message as std::string makes the comparison one of contents, not
// of pointers.
template <class E>
void ExpectThrowsMessage(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    // Reached only when f returned without throwing. ADD_FAILURE does not end the test, so a
    // caller's loop goes on to its remaining inputs.
    ADD_FAILURE() << "expected \"" << message << "\"";
  } catch (const E& e) {
    EXPECT_EQ(e.what(), message);
  }
}

// A tolerance of 0 demands equal components, which tests use to show that a value was left alone
// or computed without rounding.
void ExpectNear(TVector3f actual, TVector3f expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectNear(const TMVector& actual, TVector3f expected, float tolerance = 1e-5f) {
  ExpectNear(actual.GetRecord(), expected, tolerance);
}

// The corners are stored as given, without sorting, so lo must not exceed hi on an axis. The
// fourth components are 0.
TOutboxRecord Box(TVector3f lo, TVector3f hi) {
  return {{lo.x, lo.y, lo.z, 0}, {hi.x, hi.y, hi.z, 0}};
}

// The direction is passed on at its own length. The expected parameters depend on that, since they
// count multiples of the direction and not units of distance.
TMRay Ray(TVector3f origin, TVector3f direction) {
  return TMRay(TMVector(origin), TMVector(direction));
}

// Fills the top three rows only. The last row stays 0 0 0 1 from the fresh identity, so the matrix
// moves points without a perspective part.
TMMatrix RandomAffine(std::mt19937& rng) {
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  TMMatrix m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.SetField(r, c, value(rng));
  return m;
}

// Fills all sixteen elements, the last row included, so the inverse is tested beyond affine
// matrices.
TMMatrix RandomMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  float values[16];
  for (float& v : values) v = value(rng);
  return TMMatrix::CreateFromArray(values);
}

// ---- TMVector ----

TEST(TMVector, FieldIndexOutsideZeroToTwoRaisesAndLeavesVectorUnchanged) {
  TMVector v(1, 2, 3);
  // -1 and 3 are the first indices outside 0 to 2 on either side, which catches a bound that is
  // off by one.
  for (int index : {-1, 3, 100}) {
    ExpectThrowsMessage<EVectorError>([&] { v.GetField(index); }, "GetField out of range");
    ExpectThrowsMessage<EVectorError>([&] { v.SetField(index, 9); }, "SetField out of range");
  }
  // The lambdas hold v by reference, so a refused SetField that had still stored its 9 would show
  // here.
  ExpectNear(v, {1, 2, 3}, 0);
  v.SetField(2, 7);
  EXPECT_EQ(v.GetField(2), 7);
}

TEST(TMVector, NormalizeDividesByLengthAndRefusesTheZeroVector) {
  TMVector v(3, 0, 4);
  v.Normalize();
  // The length is sqrt(9 + 16) = 5, so 3 and 4 become 0.6 and 0.8.
  ExpectNear(v, {0.6f, 0, 0.8f});
  TMVector zero;
  ExpectThrowsMessage<EVectorError>([&] { zero.Normalize(); }, "tried to normalize Zero vector");
}

TEST(TMVector, DoubleRecordIsRoundedToSingles) {
  TMVector v;
  // 0.1 rounds to the nearest float, 1e40 exceeds the float maximum of about 3.4e38 and turns into
  // infinity, and -2.5 is exact in both types.
  v.AssignDoubleRecord({0.1, 1e40, -2.5});
  EXPECT_EQ(v.GetX(), 0.1f);
  EXPECT_TRUE(std::isinf(v.GetY()));
  EXPECT_EQ(v.GetZ(), -2.5f);
}

TEST(TMVector, ExtendBoxWidensEachAxisOnItsOwn) {
  TOutboxRecord box = Box({0, 0, 0}, {1, 1, 1});
  // x = -1 lowers only the minimum, y = 0.5 lies inside and changes nothing, and z = 2 raises only
  // the maximum.
  TMVector(-1, 0.5f, 2).ExtendBox(box);
  EXPECT_EQ(box.Minimum.x, -1);
  EXPECT_EQ(box.Minimum.y, 0);
  EXPECT_EQ(box.Minimum.z, 0);
  EXPECT_EQ(box.Maximum.x, 1);
  EXPECT_EQ(box.Maximum.y, 1);
  EXPECT_EQ(box.Maximum.z, 2);
}

// ---- TMRay ----

TEST(TMRay, GetPointCountsInDirectionMultiples) {
  // z is 1 + 1.5 x 2 = 4; a normalized direction would give 2.5.
  ExpectNear(Ray({1, 1, 1}, {0, 0, 2}).GetPoint(1.5f), {1, 1, 4});
}

TEST(TMRay, IntersectPlaneFindsPlanesOnBothSidesAndNoneWhenParallel) {
  const TMRay ray = Ray({0, 0, 5}, {0, 0, -1});
  struct Case {
    TVector3f point, normal;
    bool found;
    TVector3f expected;
  };
  // The second plane is given by a point off the ray and a normal of length 4, so neither the
  // choice of point nor the normal's length may affect the hit. In the third the normal is
  // perpendicular to the ray, which leaves no single crossing.
  const Case cases[] = {
      {{0, 0, 2}, {0, 0, 1}, true, {0, 0, 2}},
      {{3, 3, 9}, {0, 0, -4}, true, {0, 0, 9}},  // behind the origin
      {{0, 0, 0}, {1, 0, 0}, false, {}},
  };
  for (const auto& c : cases) {
    const auto hit = ray.IntersectPlane(c.point, c.normal);
    // The expected point is meaningful only when a hit is due, so a mismatch ends the test before
    // the points are compared.
    ASSERT_EQ(hit.has_value(), c.found);
    if (hit) ExpectNear(*hit, c.expected);
  }
}

TEST(TMRay, IntersectTriangleCountsEdgesAndCornersAndHitsBehindTheOrigin) {
  const TVector3f a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  struct Case {
    TVector3f origin, direction;
    bool hit;
    float t;
    int corner;
  };
  // Corners count from 1 for a to 3 for c, and the tie on edge ab goes to a. In the second case
  // the direction has length 2, so a height of 1 is crossed at t = 0.5.
  const Case cases[] = {
      {{0.2f, 0.2f, 2}, {0, 0, -1}, true, 2, 1},
      {{0.5f, 0, 1}, {0, 0, -2}, true, 0.5f, 1},    // on the edge ab, a tie between a and b
      {{1, 0, 1}, {0, 0, -1}, true, 1, 2},          // on corner b
      {{0, 1, 1}, {0, 0, -1}, true, 1, 3},          // on corner c
      {{0.1f, 0.7f, -3}, {0, 0, -1}, true, -3, 3},  // behind the origin
      {{0.8f, 0.8f, 1}, {0, 0, -1}, false, 1, 0},   // miss: t is still written
  };
  for (const auto& k : cases) {
    // The preset 99 shows whether t was written. It is compared for misses too, because a ray that
    // crosses the plane outside the triangle still reports where it did so.
    float t = 99;
    int corner = 0;
    EXPECT_EQ(Ray(k.origin, k.direction).IntersectTriangle(a, b, c, t, corner), k.hit)
        << k.origin.x << " " << k.origin.y;
    EXPECT_FLOAT_EQ(t, k.t);
    if (k.hit) {
      EXPECT_EQ(corner, k.corner);
    }
  }
  float t = 99;
  int corner = 0;
  // This ray runs parallel to the triangle's plane, so there is no crossing to report and t keeps
  // its 99.
  EXPECT_FALSE(Ray({0, 0, 1}, {1, 0, 0}).IntersectTriangle(a, b, c, t, corner));
  EXPECT_EQ(t, 99);
}

TEST(TMRay, IntersectSphereGivesTheEntryPointInDirectionMultiples) {
  float t = 0;
  // The sphere is entered at x = -1, 9 units from the origin of the ray. With a direction of
  // length 2 that is t = 4.5.
  EXPECT_TRUE(Ray({-10, 0, 0}, {2, 0, 0}).IntersectSphere({0, 0, 0}, 1, t));
  EXPECT_FLOAT_EQ(t, 4.5f);
  EXPECT_TRUE(Ray({-10, 1, 0}, {1, 0, 0}).IntersectSphere({0, 0, 0}, 1, t));  // grazing
  EXPECT_FLOAT_EQ(t, 10);
  EXPECT_FALSE(Ray({-10, 1.5f, 0}, {1, 0, 0}).IntersectSphere({0, 0, 0}, 1, t));
}

TEST(TMRay, IntersectBoxTakesTheSmallestParameterAlongTheWholeLine) {
  const TOutboxRecord box = Box({0, 0, 0}, {1, 2, 3});
  struct Case {
    TVector3f origin, direction;
    bool hit;
    float t;
  };
  // The smaller of the two crossings counts, even when negative. In the second case z = 3 is met
  // at t = -7 and z = 0 at t = -10, so -10 is expected. In the third the step is -0.5, and z = 3
  // lies at (3 - 1) / -0.5 = -4.
  const Case cases[] = {
      {{0.5f, 1, 10}, {0, 0, -1}, true, 7},
      {{0.5f, 1, 10}, {0, 0, 1}, true, -10},  // pointing away: hit behind the origin
      {{0.5f, 1, 1}, {0, 0, -0.5f}, true, -4},
      {{5, 5, 10}, {0, 0, -1}, false, 1.0E10f},
      {{-3, 1, 1}, {1, 0, 0}, true, 3},
  };
  for (const auto& c : cases) {
    float t = 0;
    EXPECT_EQ(Ray(c.origin, c.direction).IntersectBox(box, t), c.hit);
    // Compared on a miss as well: t then holds 1.0E10, so only the return value tells a caller
    // whether there was a hit.
    EXPECT_FLOAT_EQ(t, c.t);
  }
}

TEST(TMRay, IntersectBoxHitsAFlatBoxAsAThinSlabAboveItsMinimum) {
  float t = 0;
  // Minimum and maximum z are both 2, and the box is treated as 0.0001 thick. The ray from z = 5
  // meets the top at 2.0001, hence t = 2.9999; the tolerance of 1e-6 is fine enough to tell that
  // from 3.
  EXPECT_TRUE(Ray({0.5f, 0.5f, 5}, {0, 0, -1}).IntersectBox(Box({0, 0, 2}, {1, 1, 2}), t));
  EXPECT_NEAR(t, 3 - 0.0001f, 1e-6f);
}

TEST(TMRay, PassesNearSegment) {
  struct Case {
    TVector3f origin, direction, p1, p2;
    float tolerance;
    bool result;
    bool written;
    float t;
    TVector3f closest;
  };
  // In the second case the nearest point, x = 0, lies on the segment's line but outside 1 to 2:
  // the result is false, yet t and the point are written. Too great a distance, a segment without
  // length and a ray without direction write nothing. The last two use a tolerance of 10, so
  // distance cannot be what refuses them.
  const Case cases[] = {
      {{0, 0, 5}, {0, 0, -2}, {-1, 0.05f, 0}, {1, 0.05f, 0}, 0.1f, true, true, 2.5f,
       {0, 0.05f, 0}},
      {{0, 0, 5}, {0, 0, -1}, {1, 0, 0}, {2, 0, 0}, 0.1f, false, true, 5, {0, 0, 0}},
      {{0, 0, 5}, {0, 0, -1}, {-1, 1, 0}, {1, 1, 0}, 0.1f, false, false, 0, {}},
      {{0, 0, 5}, {0, 0, -1}, {1, 1, 1}, {1, 1, 1}, 10, false, false, 0, {}},
      {{0, 0, 5}, {0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, 10, false, false, 0, {}},
  };
  for (const auto& c : cases) {
    // No case expects -77, so finding it afterwards proves that t was not touched.
    float t = -77;
    TVector3f closest{-77, -77, -77};
    EXPECT_EQ(Ray(c.origin, c.direction).PassesNearSegment(c.p1, c.p2, c.tolerance, t, closest),
              c.result);
    if (c.written) {
      EXPECT_NEAR(t, c.t, 1e-5f);
      ExpectNear(closest, c.closest);
    } else {
      EXPECT_EQ(t, -77);
    }
  }
}

// ---- TMMatrix ----

TEST(TMMatrix, RotationTurnsClockwiseAboutTheAxis) {
  // With z as the axis, a positive angle takes +x to -y, against the usual counter-clockwise
  // convention. Code that combines these matrices with angles from elsewhere has to mind the sign.
  const TMMatrix m = TMMatrix::CreateRotationXYZ(0, 0, 1, kHalfPi);
  ExpectNear(m.TransformPoint(TMVector(1, 0, 0)), {0, -1, 0});
  // An axis of length 5 must give exactly the same matrix as the unit axis, so the distance is
  // compared with 0 and not with a tolerance.
  const TMMatrix scaledAxis = TMMatrix::CreateRotation(TMVector(0, 0, 5), kHalfPi);
  EXPECT_EQ(TMMatrix::Distance(m, scaledAxis), 0);
  ExpectNear(TMMatrix::CreateRotationXYZ(1, 0, 0, kHalfPi).TransformPoint(TMVector(0, 1, 0)),
             {0, 0, -1});
}

TEST(TMMatrix, ZeroAxisRaisesOnlyInCreateRotation) {
  ExpectThrowsMessage<EVectorError>([] { TMMatrix::CreateRotation(TMVector(), 1); },
                                    "tried to normalize Zero vector");
  // Here the axis is not refused: a zero axis with a zero angle gives exactly the identity.
  const TMMatrix m = TMMatrix::CreateRotationXYZ(0, 0, 0, 0);
  EXPECT_EQ(TMMatrix::Distance(m, TMMatrix()), 0);
}

TEST(TMMatrix, TranslationMovesPointsButNotDirections) {
  const TMMatrix m = TMMatrix::CreateTranslationXYZ(1, 2, 3);
  ExpectNear(m.TransformPoint(TMVector()), {1, 2, 3}, 0);
  // The zero vector stays zero as a direction, while the same vector as a point moves to (1, 2,
  // 3).
  ExpectNear(m.TransformDirection(TMVector()), {0, 0, 0}, 0);
  // Only the origin is shifted. The direction keeps its length of 2, so a parameter found on the
  // moved ray means the same on the first one.
  const TMRay ray = m.TransformRay(Ray({1, 1, 1}, {0, 0, 2}));
  ExpectNear(ray.Origin, {2, 3, 4}, 0);
  ExpectNear(ray.Direction, {0, 0, 2}, 0);
  const TMMatrix s = TMMatrix::CreateScalingXYZ(2, 3, 4);
  float x = 1, y = 1, z = 1;
  // RotateXYZ replaces its arguments with the result, so x, y and z are inputs and outputs at
  // once.
  s.RotateXYZ(x, y, z);
  ExpectNear(TVector3f{x, y, z}, {2, 3, 4}, 0);
  EXPECT_EQ(s.GetField(3, 3), 1);
}

TEST(TMMatrix, InAxBTheTransformBActsFirst) {
  std::mt19937 rng(20240601);
  std::uniform_real_distribution<float> coordinate(-10, 10);
  for (int round = 0; round < 200; ++round) {
    const TMMatrix a = RandomAffine(rng);
    const TMMatrix b = RandomAffine(rng);
    const TMVector p(coordinate(rng), coordinate(rng), coordinate(rng));
    TMMatrix ab = a;
    // Multiply gives a x b, where b acts first on a point; MultiplyLeft gives b x a, where a does.
    // Both change the matrix they are called on, hence the copies.
    ab.Multiply(b);
    TMMatrix ba = a;
    ba.MultiplyLeft(b);
    // Coordinates up to 10 can grow to 62 after one matrix and to 374 after two. Floats of that
    // size lie about 3e-5 apart, so the default tolerance of 1e-5 would be too strict.
    ExpectNear(ab.TransformPoint(p), a.TransformPoint(b.TransformPoint(p)).GetRecord(), 1e-3f);
    ExpectNear(ba.TransformPoint(p), b.TransformPoint(a.TransformPoint(p)).GetRecord(), 1e-3f);
  }
}

TEST(TMMatrix, InverseTimesMatrixIsTheIdentity) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // A dominant diagonal keeps the random matrices well away from singular.
    TMMatrix m = RandomMatrix(rng);
    // Elements lie between -2 and 2, so the diagonal becomes at least 6, while the other three in
    // a row add up to at most 6 in size.
    for (int i = 0; i < 4; ++i) m.SetField(i, i, m.GetField(i, i) + 8);
    // The inverse is checked on both sides: here as inverse x m, and below, from CreateInverse, as
    // m x inverse.
    TMMatrix product = m.Inverted();
    product.Multiply(m);
    EXPECT_LT(TMMatrix::Distance(product, TMMatrix()), 1e-5f);
    TMMatrix other = TMMatrix::CreateInverse(m);
    other.MultiplyLeft(m);
    EXPECT_LT(TMMatrix::Distance(other, TMMatrix()), 1e-5f);
  }
}

TEST(TMMatrix, InverseOfASingularMatrixIsTheIdentity) {
  // A y scale of 0 makes the determinant 0. No exception is raised, so a caller cannot tell this
  // result from the inverse of an identity.
  TMMatrix flat = TMMatrix::CreateScalingXYZ(1, 0, 1);
  EXPECT_EQ(TMMatrix::Distance(flat.Inverted(), TMMatrix()), 0);
  TMMatrix twoEqualRows = TMMatrix::CreateTranslationXYZ(4, 5, 6);
  // Copying row 0 over row 1 makes the matrix singular although no row is zero.
  for (int c = 0; c < 4; ++c) twoEqualRows.SetField(1, c, twoEqualRows.GetField(0, c));
  EXPECT_EQ(TMMatrix::Distance(TMMatrix::CreateInverse(twoEqualRows), TMMatrix()), 0);
  // An invertible matrix as a counter-check: a function that returned the identity for everything
  // would leave the point at (1, 2, 3).
  const TMMatrix translation = TMMatrix::CreateTranslationXYZ(1, 2, 3);
  ExpectNear(translation.Inverted().TransformPoint(TMVector(1, 2, 3)), {0, 0, 0}, 0);
}

TEST(TMMatrix, FieldIndexOutsideZeroToThreeRaises) {
  TMMatrix m;
  // Each pair has one bad index and one good one, so the row check and the column check are tested
  // apart from each other.
  const int bad[][2] = {{-1, 0}, {4, 0}, {0, -1}, {0, 4}};
  for (const auto& rc : bad) {
    ExpectThrowsMessage<EMatrixError>([&] { m.GetField(rc[0], rc[1]); }, "GetField out of range");
    ExpectThrowsMessage<EMatrixError>([&] { m.SetField(rc[0], rc[1], 5); },
                                      "SetField out of range");
  }
  EXPECT_EQ(TMMatrix::Distance(m, TMMatrix()), 0);
}

TEST(TMMatrix, ArraysAreColumnByColumnButDoubleArraysAreReadRowByRow) {
  float values[16];
  // The values 1 to 16 are all different, so an element read from a wrong place cannot match by
  // chance.
  for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i + 1);
  const TMMatrix m = TMMatrix::CreateFromArray(values);
  EXPECT_EQ(m.GetField(0, 3), 13);  // translation x: value 4 x 3 + 0
  // Column 1 starts at index 4, so row 2 is index 6, which holds 7.
  EXPECT_EQ(m.GetField(2, 1), 7);
  float back[16];
  // Despite its name it returns the order that CreateFromArray takes, so the two round-trip
  // without a transpose.
  m.GetTransposedArray(back);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], values[i]);
  double doubles[16];
  m.GetDoubleArray(doubles);
  TMMatrix transposed;
  // Writing and reading use different orders, so passing a matrix through both calls transposes
  // it: the 2 at (1, 0) arrives at (0, 1).
  transposed.SetFromDoubleArray(doubles);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(transposed.GetField(r, c), m.GetField(c, r));
}

TEST(TMMatrix, TransformXYZDoubleRoundsEachResultToSingle) {
  const TMMatrix m = TMMatrix::CreateTranslationXYZ(0.1f, 0, 0);
  double x = 0.2, y = 1.0 / 3, z = 0;
  m.TransformXYZDouble(x, y, z);
  // The sum is formed in double and only then rounded to float. Even y, which the translation does
  // not change, loses its double precision.
  EXPECT_EQ(x, static_cast<double>(static_cast<float>(0.2 + static_cast<double>(0.1f))));
  EXPECT_EQ(y, static_cast<double>(static_cast<float>(1.0 / 3)));
  TVector3f v{1, 2, 3};
  m.TransformRecord(v);
  ExpectNear(v, {1.1f, 2, 3}, 0);
}

TEST(TMMatrix, TextFormIsPascalScientificColumnByColumn) {
  // Each of the sixteen numbers is followed by a blank, the last one included. A positive number
  // has no sign or padding in front, while its exponent has a sign and three digits.
  const std::string identity = TMMatrix().ToText();
  const std::string one = "1.0000000000000000E+000 ";
  const std::string zero = "0.0000000000000000E+000 ";
  EXPECT_EQ(identity, one + zero + zero + zero + zero + one + zero + zero + zero + zero + one +
                          zero + zero + zero + zero + one);
  struct Case {
    float value;
    const char* text;
  };
  // The digits are those of the float widened to double, which is why 0.1f does not print as a
  // plain 1.
  const Case cases[] = {
      {-2.5f, "-2.5000000000000000E+000 "},
      {0.1f, "1.0000000149011612E-001 "},
      {1e30f, "1.0000000150474662E+030 "},
      {123456.789f, "1.2345678906250000E+005 "},
      {1e-40f, "9.9999461011147596E-041 "},
  };
  for (const auto& c : cases) {
    // The twelve numbers before it are ones and zeros of equal width, 24 characters with the
    // blank, so the offset is 12 x 24 = 288.
    const std::string text = TMMatrix::CreateTranslationXYZ(c.value, 0, 0).ToText();
    // Element (0, 3) is the thirteenth number.
    EXPECT_EQ(text.substr(12 * one.size(), std::string(c.text).size()), c.text);
  }
}

TEST(TMMatrix, FromTextRoundTripsToText) {
  // Starting from a translation by 9 shows that the text replaces earlier contents.
  TMMatrix m = TMMatrix::CreateTranslationXYZ(9, 9, 9);
  m.FromText(TMMatrix().ToText());
  EXPECT_EQ(TMMatrix::Distance(m, TMMatrix()), 0);
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> exponent(-30, 30);
  for (int round = 0; round < 200; ++round) {
    float values[16];
    // Powers from -30 to 30 stay inside the float range. The text carries 17 significant digits,
    // more than the 9 a float needs, so the elements must come back exactly equal.
    for (float& v : values) v = std::pow(10.0f, exponent(rng)) * (rng() % 2 ? 1 : -1);
    const TMMatrix original = TMMatrix::CreateFromArray(values);
    TMMatrix read;
    read.FromText(original.ToText());
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(read.GetField(r, c), original.GetField(r, c));
  }
}

TEST(TMMatrix, FromTextReadsPascalNumbers) {
  TMMatrix m;
  // A blank ends each number, while the tab after 1e2 and the line break after the last 1 belong
  // to the number and are ignored. Text after the sixteenth number is not read.
  m.FromText("+2 -3.5 .25 1e2\t 0 1 0 0 0 0 1 0 7 8 9 1\r\n trailing text");
  EXPECT_EQ(m.GetField(0, 0), 2);
  EXPECT_EQ(m.GetField(1, 0), -3.5f);
  EXPECT_EQ(m.GetField(2, 0), 0.25f);
  EXPECT_EQ(m.GetField(3, 0), 100);
  EXPECT_EQ(m.GetField(0, 3), 7);
  EXPECT_EQ(m.GetField(3, 3), 1);
}

TEST(TMMatrix, FromTextRaisesTheConversionErrorAndKeepsWhatItRead) {
  struct Case {
    const char* text;
    const char* message;
    float firstElement;
  };
  // Two blanks in a row enclose an empty number, and a text that ends too early yields one as
  // well; both give the message with empty quotes. "x" fails on the very first number, so element
  // (0, 0) still has the identity's 1.
  const Case cases[] = {
      {"5  1 0 0 0 1 0 0 0 0 1 0 0 0 0 1", "\"\" is an invalid float", 5},
      {"5 1,5 0 0 0 1 0 0 0 0 1 0 0 0 0 1", "\"1,5\" is an invalid float", 5},
      {"5 1 0 0", "\"\" is an invalid float", 5},
      {"x", "\"x\" is an invalid float", 1},
      {"5 +-1", "\"+-1\" is an invalid float", 5},
      {"5 1e", "\"1e\" is an invalid float", 5},
  };
  for (const auto& c : cases) {
    TMMatrix m;
    ExpectThrowsMessage<EKorvane>([&] { m.FromText(c.text); }, c.message);
    // Elements are stored as they are read, so a failure leaves a mix of new and old values.
    // Element (3, 3) comes last and is never reached here.
    EXPECT_EQ(m.GetField(0, 0), c.firstElement) << c.text;
    EXPECT_EQ(m.GetField(3, 3), 1) << c.text;
  }
}

TEST(TMMatrix, DistanceIsTheRootOfSquaredElementDifferences) {
  EXPECT_FLOAT_EQ(TMMatrix::Distance(TMMatrix::CreateTranslationXYZ(3, 4, 0), TMMatrix()), 5);
  TMMatrix zero;
  zero.SetZero();
  // The matrices differ by 1 in the four diagonal elements: sqrt(4) = 2.
  EXPECT_FLOAT_EQ(TMMatrix::Distance(zero, TMMatrix()), 2);
}

// ---- plain routines ----

TEST(MatrixRoutines, Determinant3x3BySarrus) {
  const float m[3][3] = {{2, 0, 1}, {1, 3, 2}, {1, 1, 1}};
  EXPECT_EQ(Determinant3x3(m), 0);
  // 1 x 4 x 6 + 2 x 5 x 1 + 3 x 0 x 0 = 34, less 3 x 4 x 1 = 12, gives 22.
  const float n[3][3] = {{1, 2, 3}, {0, 4, 5}, {1, 0, 6}};
  EXPECT_EQ(Determinant3x3(n), 22);
}

TEST(MatrixRoutines, SolveLinear3x3PivotsAndReportsSingularSystems) {
  const float m[3][3] = {{0, 2, 1}, {1, 1, 1}, {2, 1, -1}};  // needs a row swap
  TVector3f s{};
  ASSERT_TRUE(SolveLinear3x3(m, {7, 6, 1}, s));
  ExpectNear(s, {1, 2, 3});
  // The second row is twice the first, and so is its right side. The system has endless solutions
  // rather than none, but it is still refused and the output stays as it was.
  const float singular[3][3] = {{1, 2, 3}, {2, 4, 6}, {1, 0, 1}};
  TVector3f untouched{9, 9, 9};
  EXPECT_FALSE(SolveLinear3x3(singular, {1, 2, 3}, untouched));
  ExpectNear(untouched, {9, 9, 9}, 0);
}

TEST(MatrixRoutines, PointLineDistance) {
  TVector3f foot{};
  // The foot at x = 5 lies beyond the second point, so the line counts as endless. The distance is
  // sqrt(9 + 16) = 5.
  EXPECT_FLOAT_EQ(PointLineDistance({0, 0, 0}, {2, 0, 0}, {5, 3, 4}, foot), 5);
  ExpectNear(foot, {5, 0, 0});
  // Two equal points define no line; the distance to that point is returned, with the point as
  // foot.
  EXPECT_FLOAT_EQ(PointLineDistance({1, 1, 1}, {1, 1, 1}, {1, 4, 5}, foot), 5);
  ExpectNear(foot, {1, 1, 1}, 0);
}

TEST(MatrixRoutines, LineLineClosestPoints) {
  struct Case {
    TVector3f a1, a2, b1, b2;
    float distance;
    TVector3f pa, pb;
  };
  // For the first pair dA x dB is (0, 0, 4) and b1 - a1 is (1, -1, 3), whose product 12 is
  // positive. Swapping b1 and b2 turns the cross product round and the result becomes -3, so
  // callers wanting a plain distance need the absolute value.
  const Case cases[] = {
      // Skew lines; the sign follows (b1 - a1) against dA x dB.
      {{0, 0, 0}, {2, 0, 0}, {1, -1, 3}, {1, 1, 3}, 3, {1, 0, 0}, {1, 0, 3}},
      {{0, 0, 0}, {2, 0, 0}, {1, 1, 3}, {1, -1, 3}, -3, {1, 0, 0}, {1, 0, 3}},
      // Parallel lines: distance of a1 from line B, with pa = a1.
      {{0, 0, 0}, {1, 0, 0}, {5, 0, -2}, {7, 0, -2}, 2, {0, 0, 0}, {0, 0, -2}},
      // Short lines whose system the elimination's tolerance rejects.
      {{0, 0, 0}, {0.002f, 0, 0}, {0.001f, -0.001f, 1}, {0.001f, 0.001f, 1}, 1,
       {0.001f, 0, 0}, {0.001f, 0, 1}},
  };
  for (const auto& c : cases) {
    TVector3f pa{}, pb{};
    EXPECT_NEAR(LineLineClosestPoints(c.a1, c.a2, c.b1, c.b2, pa, pb), c.distance, 1e-5f);
    ExpectNear(pa, c.pa);
    ExpectNear(pb, c.pb);
  }
}

// ---- outboxes ----

void ExpectBox(const TOutboxRecord& box, TVector3f lo, TVector3f hi, float tolerance = 0) {
  // The fourth components are not compared here; the test of the records looks at them itself.
  ExpectNear(TVector3f{box.Minimum.x, box.Minimum.y, box.Minimum.z}, lo, tolerance);
  ExpectNear(TVector3f{box.Maximum.x, box.Maximum.y, box.Maximum.z}, hi, tolerance);
}

TEST(TMOutbox, FirstPointSetsBothCornersLaterPointsWiden) {
  TMOutbox box;
  EXPECT_TRUE(box.IsEmpty());
  // Had the first point only widened a box of zeros, the minimum would be (0, 0, 0) instead of (1,
  // 2, 3).
  box.AddPoint(nullptr, 1, 2, 3);
  EXPECT_FALSE(box.IsEmpty());
  ExpectBox(box.GetBox(), {1, 2, 3}, {1, 2, 3});
  box.AddPoint(nullptr, -1, 5, 0);
  ExpectBox(box.GetBox(), {-1, 2, 0}, {1, 5, 3});
  box.Reset();
  EXPECT_TRUE(box.IsEmpty());
  ExpectBox(box.GetBox(), {0, 0, 0}, {0, 0, 0});
  const TMMatrix shift = TMMatrix::CreateTranslationXYZ(10, 0, 0);
  // After Reset the next point counts as the first again, and the matrix is applied before it is
  // stored.
  box.AddPoint(&shift, 0, 0, 0);
  ExpectBox(box.GetBox(), {10, 0, 0}, {10, 0, 0});
}

TEST(TMOutbox, RecordsCarryZeroFourthComponents) {
  TOutboxRecord record = Box({1, 1, 1}, {2, 2, 2});
  // Nonzero values go in so that the zeros read back below prove that they were dropped.
  record.Minimum.w = 7;
  record.Maximum.w = 8;
  const TMOutbox box(record);
  EXPECT_FALSE(box.IsEmpty());
  const TOutboxRecord back = box.GetBox();
  ExpectBox(back, {1, 1, 1}, {2, 2, 2});
  EXPECT_EQ(back.Minimum.w, 0);
  EXPECT_EQ(back.Maximum.w, 0);
  EXPECT_EQ(box.GetMaximum().GetField(1), 2);
}

TEST(TMOutbox, AddingAnEmptyBoxAddsTheOrigin) {
  TMOutbox box(Box({1, 1, 1}, {2, 2, 2}));
  // An empty box reads as zeros in both corners, which pulls the minimum from 1 down to 0. Callers
  // that do not want the origin included have to ask IsEmpty first.
  box.AddOutbox(TMOutbox(), nullptr);
  ExpectBox(box.GetBox(), {0, 0, 0}, {2, 2, 2});
}

TEST(TMOutbox, TransformedBoxIsWrappedByItsEightCorners) {
  const TMMatrix turn = TMMatrix::CreateRotationXYZ(0, 0, 1, kHalfPi);  // (x, y) -> (y, -x)
  TMOutbox box;
  // y from 0 to 2 becomes the new x, and x from 0 to 1 becomes y from -1 to 0.
  box.AddBoxRecord(Box({0, 0, 0}, {1, 2, 3}), &turn);
  ExpectBox(box.GetBox(), {0, -1, 0}, {2, 0, 3}, 1e-6f);
  TMOutbox viaObject;
  viaObject.AddOutbox(TMOutbox(Box({0, 0, 0}, {1, 2, 3})), &turn);
  ExpectBox(viaObject.GetBox(), {0, -1, 0}, {2, 0, 3}, 1e-6f);
}

TEST(TOutboxFunctons, CornersFollowTheFactorTable) {
  const TOutboxRecord box = Box({0, 0, 0}, {1, 2, 3});
  // Corners 0 to 3 lie at the maximum x and 4 to 7 at the minimum. Within each four, the y and z
  // sides run max max, max min, min min, min max.
  const TVector3f expected[8] = {{1, 2, 3}, {1, 2, 0}, {1, 0, 0}, {1, 0, 3},
                                 {0, 2, 3}, {0, 2, 0}, {0, 0, 0}, {0, 0, 3}};
  for (int k = 0; k < 8; ++k) ExpectNear(TOutboxFunctons::GetCorner(box, k), expected[k], 0);
  ExpectThrowsMessage<EKorvane>([&] { TOutboxFunctons::GetCorner(box, 8); },
                                "invalid array index");
}

TEST(TOutboxFunctons, AddBoxAddOffsetBoxDiagonalAndHeight) {
  TOutboxRecord target = Box({0, 0, 0}, {1, 1, 1});
  TOutboxFunctons::AddBox(target, Box({-1, 0.5f, 0.5f}, {0.5f, 3, 0.5f}));
  ExpectBox(target, {-1, 0, 0}, {1, 3, 1});
  // The offset moves the unit box to z 5 to 6, so only the maximum z grows.
  TOutboxFunctons::AddOffsetBox(target, Box({0, 0, 0}, {1, 1, 1}), {0, 0, 5});
  ExpectBox(target, {-1, 0, 0}, {1, 3, 6});
  // The edges are 2, 3 and 6, so the diagonal is sqrt(4 + 9 + 36) = 7.
  EXPECT_FLOAT_EQ(TOutboxFunctons::BoxDiagonal(Box({1, 1, 1}, {3, 4, 7})), 7);
  EXPECT_EQ(TOutboxFunctons::GetHeight(Box({1, 1, 1}, {3, 4, 7})), 6);
}

TEST(TOutboxFunctons, IntersectsRayTestsTheWholeLineWithATolerance) {
  const TOutboxRecord box = Box({0, 0, 0}, {1, 1, 1});
  struct Case {
    TVector3d origin, direction;
    bool hit;
  };
  // In the slanted cases y is compared while x runs from 0 to 1: starting at y = -3.5 the line is
  // already at 1.5 when it reaches x = 0 and misses, while -4 arrives at exactly 1.
  const Case cases[] = {
      {{-5, 0.5, 0.5}, {1, 0, 0}, true},
      {{-5, 1.00005, 0.5}, {1, 0, 0}, true},  // just outside y, within the tolerance
      {{-5, 1.0002, 0.5}, {1, 0, 0}, false},
      {{-5, 0.5, 0.5}, {-1, 0, 0}, true},  // pointing away: the line still meets the box
      {{-5, 0, 0}, {1, 1, 1}, false},
      {{-5, -5, 0.5}, {1, 1, 0}, true},
      {{-5, -3.5, 0.5}, {1, 1, 0}, false},
      {{-5, -4, 0.5}, {1, 1, 0}, true},  // touches the edge at (0, 1)
      // Directions within the tolerance of 0 on every axis: the origin must be in the box.
      {{0.5, 0.5, 0.5}, {0, 0, -0.00005}, true},
      {{0.5, 0.5, 9}, {0, 0, -0.00005}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TOutboxFunctons::IntersectsRay(box, c.origin, c.direction), c.hit)
        << c.origin.x << " " << c.origin.y << " " << c.direction.x;
}

// ---- geometry on points ----

TEST(TriangleGeometry, CircumcentreIsEquallyFarFromTheCorners) {
  // In a right triangle the centre is the middle of the longest side.
  ExpectNear(TriangleCircumcentre({0, 0, 0}, {2, 0, 0}, {0, 2, 0}), {1, 1, 0});
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coordinate(-10, 10);
  for (int round = 0; round < 200; ++round) {
    const TVector3f a{coordinate(rng), coordinate(rng), coordinate(rng)};
    const TVector3f b{coordinate(rng), coordinate(rng), coordinate(rng)};
    const TVector3f c{coordinate(rng), coordinate(rng), coordinate(rng)};
    const TVector3f e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
    // The length of the cross product of two edges is twice the area, so the limit of 10 below
    // drops triangles with an area under 5.
    const float area2 = std::hypot(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                                   e1.x * e2.y - e1.y * e2.x);
    if (area2 < 10) continue;  // thin triangles put the centre far away
    const TVector3f m = TriangleCircumcentre(a, b, c);
    const auto distance = [&](TVector3f p) {
      return std::hypot(p.x - m.x, p.y - m.y, p.z - m.z);
    };
    // The tolerance grows with the radius, because the rounding error does too.
    EXPECT_NEAR(distance(a), distance(b), 1e-3f * distance(a));
    EXPECT_NEAR(distance(a), distance(c), 1e-3f * distance(a));
  }
}

TEST(TriangleGeometry, CollinearOrCoincidentCornersAreAnInvalidTriangle) {
  // Distinct points on a line, three equal points and two equal points: all enclose no area.
  const TVector3f triangles[][3] = {
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {{1, 2, 3}, {1, 2, 3}, {4, 0, 0}},
  };
  for (const auto& t : triangles)
    ExpectThrowsMessage<EKorvane>([&] { TriangleCircumcentre(t[0], t[1], t[2]); },
                                  "invalid triangle");
}

TEST(TriangleGeometry, PointPlaneDistanceIsSignedAlongTheNormal) {
  struct Case {
    TVector3f normal, point;
    float distance;
  };
  // The first normal has length 2, yet the distance is 3 and not 6, so the normal's length is
  // divided out. A normal without a usable direction gives 0, the same value as a point on the
  // plane.
  const Case cases[] = {
      {{0, 0, 2}, {0, 0, 3}, 3},
      {{0, 0, 1}, {5, 5, -2}, -2},
      {{0, 0, 0}, {0, 0, 3}, 0},
      {{0, 0.001f, 0}, {0, 3, 0}, 0},  // too short to tell a direction
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(PointPlaneDistance({0, 0, 0}, c.normal, c.point), c.distance);
}

TEST(TriangleGeometry, PointSegmentDistance) {
  struct Case {
    TVector3f a, b, p;
    bool onSegment;
    TVector3f closest;
    float distance;  // -1: not written
  };
  // The result tells whether the foot falls on the segment, not whether there is a closest point.
  // For (7, 4, 0) it is false, yet the end (4, 0, 0) and the distance 5 are given. A segment as
  // short as the fourth returns the point itself and no distance.
  const Case cases[] = {
      {{0, 0, 0}, {4, 0, 0}, {1, 3, 0}, true, {1, 0, 0}, 3},
      {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, true, {4, 0, 0}, 2},  // the ends count
      {{0, 0, 0}, {4, 0, 0}, {7, 4, 0}, false, {4, 0, 0}, 5},
      {{0, 0, 0}, {4, 0, 0}, {-3, 0, 4}, false, {0, 0, 0}, 5},
      {{1, 1, 1}, {1, 1, 1.000001f}, {5, 5, 5}, false, {5, 5, 5}, -1},
      // 0.00005 long: the foot lies beyond b, so b is the closest point.
      {{0, 0, 0}, {0.00005f, 0, 0}, {0.5f, 0, 0}, false, {0.00005f, 0, 0}, 0.49995f},
  };
  for (const auto& c : cases) {
    TVector3f closest{};
    float distance = -1;
    EXPECT_EQ(PointSegmentDistance(c.a, c.b, c.p, closest, distance), c.onSegment);
    ExpectNear(closest, c.closest);
    EXPECT_FLOAT_EQ(distance, c.distance);
  }
}

TEST(TriangleGeometry, ParseVector3fReadsThreeNumbersSeparatedBySingleBlanks) {
  TVector3f v{};
  ParseVector3f("1 2 3", v);
  ExpectNear(v, {1, 2, 3}, 0);
  ParseVector3f("-0.5 1e3 7 and more", v);
  ExpectNear(v, {-0.5f, 1000, 7}, 0);
  v = {9, 9, 9};
  ExpectThrowsMessage<EKorvane>([&] { ParseVector3f("1  2 3", v); }, "\"\" is an invalid float");
  // x was stored before the empty second number raised the error, so a failed call can leave the
  // vector half replaced.
  ExpectNear(v, {1, 9, 9}, 0);
}

}  // namespace
