/*
 * Checks the predicates on points given as the meeting of three planes, both against GMP rationals
 * and on points worked out by hand. In the randomized tests a triple must first pass
 * PlanesMeetInOnePoint, since the reference solution divides by the determinant of the three
 * normals. Each test builds its own number universe and then the predicates on it, so the universe
 * is destroyed last. The generators have fixed seeds, so a failing round number can be reproduced.
 */
#include "boolean3d/TB_Interface.h"

#include "geometry2d/NU_Universe32.h"
#include "tests/boolean3d/WideIntOracle.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Cramer's rule in GMP rationals: the reference for every exact coordinate.
mpq_class Coordinate(const TTB_ThreePlanePoint& p, int axis) {
  mpz_class m[3][3], rhs[3];
  for (int i = 0; i < 3; ++i) {
    m[i][0] = p[i]->Nx;
    m[i][1] = p[i]->Ny;
    m[i][2] = p[i]->Nz;
    // A plane holds the points with N·p + Offset = 0, so the right-hand side is the negated
    // offset. The high word repeats the sign: offset -3 becomes the 128-bit -3 and gives 3.
    rhs[i] = -ToMpz(TInt128{p[i]->Offset < 0 ? -1 : 0, static_cast<uint64_t>(p[i]->Offset)});
  }
  // The return type is spelled out because GMP's operators yield expression objects that refer to
  // their operands; a deduced type could outlive the temporaries inside it.
  const auto det = [](mpz_class a[3][3]) -> mpz_class {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  // Column `axis` of the normals gives way to the right-hand sides; the quotient of the two
  // determinants is that coordinate.
  mpz_class replaced[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) replaced[i][j] = j == axis ? rhs[i] : m[i][j];
  // Precondition: det(m) is not zero, so callers test PlanesMeetInOnePoint first. Canonicalizing
  // reduces the fraction and makes its denominator positive, which GMP's comparisons rely on.
  mpq_class result(det(replaced), det(m));
  result.canonicalize();
  return result;
}

mpz_class ToMpz(const TNUInteger& x) {
  mpz_class v = 0;
  // Words run from least to most significant, so the loop starts at the top: words {5, 1} give
  // 2^64 + 5, and size 0 gives 0. The :: is needed because the plain name finds this namespace's
  // overload first.
  for (int i = x.Size - 1; i >= 0; --i) v = (v << 64) + ::ToMpz(x.Words[i]);
  return x.Sign < 0 ? mpz_class(-v) : v;
}

mpq_class ToMpq(const TNURational& q) {
  mpq_class v(ToMpz(q.Numerator), ToMpz(q.Denominator));
  v.canonicalize();
  // The rational has a sign of its own, applied on top of whatever signs its numerator and
  // denominator carry.
  return q.Sign < 0 ? mpq_class(-v) : v;
}

int Sign(const mpq_class& v) { return sgn(v); }

TTB_Plane RandomPlane(std::mt19937_64& random, int normalBits, int offsetBits) {
  const auto value = [&](int bits) {
    const int64_t limit = int64_t{1} << bits;
    // Gives -limit to limit, both included: 2 bits give a remainder of 0 to 8 and so -4 to 4. A
    // normal of all zeros can come out, which the callers skip as planes without a single common
    // point.
    return static_cast<int64_t>(random() % (2 * limit + 1)) - limit;
  };
  return TTB_Plane{static_cast<int32_t>(value(normalBits)), static_cast<int32_t>(value(normalBits)),
                   static_cast<int32_t>(value(normalBits)), value(offsetBits)};
}

// A plane of the sum of two planes' equations: through every point both hold.
TTB_Plane Sum(const TTB_Plane& a, const TTB_Plane& b, int32_t factor) {
  // The normals are summed in 32 bits, so the inputs must be small: normals up to 2^10 with factor
  // 3 stay within 4096, while 2^29 could reach 2^31 and overflow.
  return TTB_Plane{a.Nx + factor * b.Nx, a.Ny + factor * b.Ny, a.Nz + factor * b.Nz,
                   a.Offset + factor * b.Offset};
}

TEST(TBInterface, CoordinatesAgreeWithGmp) {
  TNumberUniverse32 universe;
  TTB_Interface_Implementation predicates(universe);
  std::mt19937_64 random(3);
  // Small planes make equal whole parts and equal values common; large ones reach the widths
  // the scene allows (normals below 2^30, offsets below 2^61).
  const int sizes[][2] = {{2, 3}, {4, 8}, {12, 30}, {29, 60}};
  for (int round = 0; round < 1200; ++round) {
    const auto size = sizes[round % 4];
    TTB_Plane planes[6];
    for (TTB_Plane& plane : planes) plane = RandomPlane(random, size[0], size[1]);
    const TTB_ThreePlanePoint p{&planes[0], &planes[1], &planes[2]};
    const TTB_ThreePlanePoint q{&planes[3], &planes[4], &planes[5]};
    const bool pMeets = predicates.PlanesMeetInOnePoint(p);
    const bool qMeets = predicates.PlanesMeetInOnePoint(q);
    if (!pMeets || !qMeets) continue;
    for (int axis = 0; axis < 3; ++axis) {
      const mpq_class a = Coordinate(p, axis), b = Coordinate(q, axis);
      // Sign gives exactly -1, 0 or 1, so the predicate must return these values and not just a
      // number of the right sign.
      ASSERT_EQ(predicates.CompareCoordinateExact(p, q, axis), Sign(a - b))
          << round << " axis " << axis << ": " << a << " vs " << b;
      ASSERT_EQ(predicates.CompareCoordinateExact(p, p, axis), 0);
    }
    double x, y, z;
    predicates.GetPointDouble(p, x, y, z);
    const double exact[3] = {Coordinate(p, 0).get_d(), Coordinate(p, 1).get_d(),
                             Coordinate(p, 2).get_d()};
    const double got[3] = {x, y, z};
    // The tolerance is absolute near zero and relative for large values: about 1e-6 at 0, about 1
    // at a million.
    for (int axis = 0; axis < 3; ++axis)
      ASSERT_NEAR(got[axis], exact[axis], 1e-6 * (1 + std::abs(exact[axis]))) << round;
    if (round % 10 == 0) {
      for (int axis = 0; axis < 3; ++axis) {
        TNURational u, v;
        universe.InitRational(u);
        universe.InitRational(v);
        // The projection drops `axis` and keeps the next two in cyclic order: axis 0 gives (y, z),
        // 1 gives (z, x), 2 gives (x, y).
        predicates.GetProjectedPoint(p, axis, u, v);
        ASSERT_EQ(ToMpq(u), Coordinate(p, (axis + 1) % 3)) << round;
        ASSERT_EQ(ToMpq(v), Coordinate(p, (axis + 2) % 3)) << round;
        universe.ReleaseRational(u);
        universe.ReleaseRational(v);
      }
    }
  }
}

// One point given by two different plane triples compares equal on every axis.
TEST(TBInterface, OnePointByTwoTriplesIsEqual) {
  TNumberUniverse32 universe;
  TTB_Interface_Implementation predicates(universe);
  std::mt19937_64 random(8);
  for (int round = 0; round < 500; ++round) {
    TTB_Plane a = RandomPlane(random, 10, 20), b = RandomPlane(random, 10, 20),
              c = RandomPlane(random, 10, 20);
    const TTB_ThreePlanePoint p{&a, &b, &c};
    if (!predicates.PlanesMeetInOnePoint(p)) continue;
    // Here d = b + 3a and e = c - 2b. The determinant of (e, a, d) equals that of (a, b, c), so q
    // must meet in one point whenever p does.
    const TTB_Plane d = Sum(b, a, 3), e = Sum(c, b, -2);
    const TTB_ThreePlanePoint q{&e, &a, &d};
    ASSERT_TRUE(predicates.PlanesMeetInOnePoint(q));
    for (int axis = 0; axis < 3; ++axis) ASSERT_EQ(predicates.CompareCoordinateExact(p, q, axis), 0);
    ASSERT_EQ(predicates.ComparePointsExact(p, q), 0);
  }
  // The grid point (3, -4, 5) as x = 3, y = -4, z = 5 and as three slanted planes through it.
  const TTB_Plane x{1, 0, 0, -3}, y{0, 1, 0, 4}, z{0, 0, 1, -5};
  // At (3, -4, 5) these give 3 - 4 + 1, -4 + 5 - 1 and 3 + 5 - 8, all zero; their determinant is
  // 2, so the point is unique.
  const TTB_Plane s{1, 1, 0, 1}, t{0, 1, 1, -1}, u{1, 0, 1, -8};
  const TTB_ThreePlanePoint axes{&x, &y, &z}, slanted{&s, &t, &u};
  EXPECT_EQ(predicates.ComparePointsExact(axes, slanted), 0);
  float fx, fy, fz;
  predicates.GetPointSingle(slanted, fx, fy, fz);
  EXPECT_EQ(fx, 3.0f);
  EXPECT_EQ(fy, -4.0f);
  EXPECT_EQ(fz, 5.0f);
  // The plane x = -7 is parallel to x = 3, so the determinant is zero whatever the third plane is.
  const TTB_Plane w{1, 0, 0, 7};
  const TTB_ThreePlanePoint parallel{&x, &s, &w};
  EXPECT_FALSE(predicates.PlanesMeetInOnePoint(parallel));
}

TEST(TBInterface, PointsCompareByXThenYThenZ) {
  TNumberUniverse32 universe;
  TTB_Interface_Implementation predicates(universe);
  struct Case {
    TTB_Plane x1, y1, z1, x2, y2, z2;
    int32_t order;
  };
  // Coordinates 1/2 and 1/3 and their negatives: equal whole parts, remainders decide.
  const Case cases[] = {
      {{2, 0, 0, -1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 0, 0, -1}, {0, 1, 0, 0}, {0, 0, 1, 0}, 1},
      {{2, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, -1},
      {{2, 0, 0, -7}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 0, 0, -10}, {0, 1, 0, 0}, {0, 0, 1, 0}, 1},
      {{2, 0, 0, 7}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}, -1},
      {{1, 0, 0, 0}, {0, 2, 0, -1}, {0, 0, 1, 9}, {1, 0, 0, 0}, {0, 3, 0, -1}, {0, 0, 1, -9}, 1},
      {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -3, -1}, -1},
      {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, 0},
  };
  // The fifth case has y = 1/2 against 1/3 with z = -9 against 9, so y must decide before z. The
  // last writes x = 0 with normals -1 and 1, which must still compare equal.
  for (const Case& c : cases) {
    const TTB_ThreePlanePoint p{&c.x1, &c.y1, &c.z1}, q{&c.x2, &c.y2, &c.z2};
    EXPECT_EQ(predicates.ComparePointsExact(p, q), c.order);
    // Swapping the points must flip the sign, and leave 0 as it is.
    EXPECT_EQ(predicates.ComparePointsExact(q, p), -c.order);
  }
}

} // namespace

namespace {

// The single coordinates are the exact ones rounded once: no float lies nearer the exact value.
// Nearly parallel planes make the elimination in doubles miss by far more than that.
TEST(TBInterface, SinglePointsAreTheExactFractionsCorrectlyRounded) {
  TNumberUniverse32 universe;
  TTB_Interface_Implementation predicates(universe);
  std::mt19937 random(37);
  std::uniform_int_distribution<int32_t> jitter(-3, 3), place(-20000, 20000);
  int32_t checked = 0;
  for (int round = 0; round < 300; ++round) {
    // Three triangles of nearly one normal, their longest edge about 31,000 units (the most an
    // edge may have is 32,000), apart along z.
    TTB_Plane planes[3];
    for (int i = 0; i < 3; ++i) {
      const TTB_Point o{place(random), place(random), place(random)};
      // Each plane rises by at most 3 units over about 22,000 along either edge. Two planes 10,000
      // apart in z whose slopes differ by 1/22,000 meet some 2.2e8 units away, far outside the
      // triangles.
      const TTB_Triangle t{o,
                           {o.x + 22000 + jitter(random), o.y + jitter(random), o.z + jitter(random)},
                           {o.x + jitter(random), o.y + 22000 + jitter(random), o.z + jitter(random)}};
      ASSERT_TRUE(TB_IsValidTriangle(t)) << "round " << round;
      planes[i] = TB_PlaneFromTriangle(t);
    }
    const TTB_ThreePlanePoint p{&planes[0], &planes[1], &planes[2]};
    // Equal jitter can make two planes parallel, and such rounds are skipped.
    if (!predicates.PlanesMeetInOnePoint(p)) continue;
    float xyz[3];
    predicates.GetPointSingle(p, xyz[0], xyz[1], xyz[2]);
    for (int axis = 0; axis < 3; ++axis) {
      const mpq_class exact = Coordinate(p, axis);
      // Keeps the result and its neighbours well inside the float range, as a GMP rational cannot
      // hold an infinity.
      if (abs(exact) > 1e30) continue;
      // Float to double to rational loses nothing, so the error itself is exact. The comparison
      // below allows equality, for a value halfway between two floats.
      const mpq_class error = abs(mpq_class(static_cast<double>(xyz[axis])) - exact);
      for (const float neighbour : {std::nextafter(xyz[axis], -INFINITY),
                                    std::nextafter(xyz[axis], INFINITY)})
        ASSERT_LE(error, abs(mpq_class(static_cast<double>(neighbour)) - exact))
            << "round " << round << " axis " << axis;
      ++checked;
    }
  }
  // Of at most 900 coordinates more than 300 must have been compared, so the test cannot pass by
  // skipping nearly everything.
  EXPECT_GT(checked, 300);
}

} // namespace
