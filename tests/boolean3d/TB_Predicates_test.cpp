/*
 * Checks the integer geometry on which triangles and planes rest: the limit on edge length, the
 * plane through three corners and its one normal form, the order of planes, the dominant axis, and
 * the plane raised on an edge. Most tests walk a table of inputs with answers worked out by hand.
 * Two draw thousands of inputs from fixed seeds and hold the results against properties or a
 * separate calculation. The tests share no state and can run in any order. Failing input is
 * checked through the text of the raised error.
 */
#include "boolean3d/TB_Predicates.h"

#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <utility>

namespace {

bool SamePlane(const TTB_Plane& a, const TTB_Plane& b) { return TB_ComparePlanes(a, b) == 0; }

// The limit is on the straight length, compared exactly: 22627 on two axes gives 1,023,962,258,
// under 32000 squared (1,024,000,000), while 22628 gives 1,024,052,768. One unit aside from 32000
// is already too long, though a rounded root would still say 32000.
TEST(TBPredicates, EdgeLimits) {
  struct Case {
    TTB_Point edge;
    bool within;
  };
  const Case cases[] = {
      {{32000, 0, 0}, true},       {{32000, 1, 0}, false},      {{22627, 22627, 0}, true},
      {{22628, 22628, 0}, false},  {{0, -32000, 0}, true},      {{0, 0, -32001}, false},
      {{18475, 18475, 18475}, true}, {{18476, 18476, 18476}, false},
  };
  for (const Case& c : cases) {
    // The three edges are the vector, zero and its opposite.
    const TTB_Triangle t = TB_MakeTriangle({5, 5, 5}, {5 + c.edge.x, 5 + c.edge.y, 5 + c.edge.z},
                                           {5 + c.edge.x, 5 + c.edge.y, 5 + c.edge.z});
    EXPECT_EQ(TB_EdgesWithinLimit(t), c.within) << c.edge.x << " " << c.edge.y << " " << c.edge.z;
    // Starting at B puts the zero edge first, so the answer cannot rest on the first edge alone.
    const TTB_Triangle rotated = TB_MakeTriangle(t.B, t.C, t.A);
    EXPECT_EQ(TB_EdgesWithinLimit(rotated), c.within);
  }
}

TEST(TBPredicates, PlanesOfTriangles) {
  struct Case {
    TTB_Triangle triangle;
    TTB_Plane plane;
  };
  // Points on a plane satisfy Nx*x + Ny*y + Nz*z + Offset = 0, hence -7 for z = 7. In the last row
  // the cross product of the edges from A is (-8, 0, 8); dividing by 8 and making the first
  // non-zero component positive gives (1, 0, -1).
  const Case cases[] = {
      {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 0, 1, 0}},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1, 0}},
      {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 0, 1, 0}},
      {{{0, 0, 7}, {0, 3, 7}, {3, 0, 7}}, {0, 0, 1, -7}},
      {{{4, 0, 0}, {4, 0, 3}, {4, 5, 0}}, {1, 0, 0, -4}},
      {{{0, -2, 0}, {1, -2, 0}, {0, -2, 1}}, {0, 1, 0, 2}},
      {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {1, 1, 1, -2}},
      {{{0, 0, 0}, {2, 0, 2}, {0, 4, 0}}, {1, 0, -1, 0}},
  };
  for (const Case& c : cases) {
    const TTB_Plane plane = TB_PlaneFromTriangle(c.triangle);
    EXPECT_TRUE(SamePlane(plane, c.plane))
        << plane.Nx << " " << plane.Ny << " " << plane.Nz << " " << plane.Offset;
    // Swapping two corners turns the cross product round; the sign rule must bring both windings
    // to the same plane.
    const TTB_Plane swapped =
        TB_PlaneFromTriangle(TB_MakeTriangle(c.triangle.B, c.triangle.A, c.triangle.C));
    EXPECT_TRUE(SamePlane(swapped, c.plane));
  }
  // Corners on one line span no plane. The next triangle has an area but an edge of 32001, and
  // raises the same error.
  EXPECT_EQ(RaisedMessage([] { TB_PlaneFromTriangle({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}); }),
            "TB error: #1, invalid triangle");
  EXPECT_EQ(RaisedMessage([] { TB_PlaneFromTriangle({{0, 0, 0}, {32001, 0, 0}, {0, 1, 0}}); }),
            "TB error: #1, invalid triangle");
}

// Random grid triangles: every plane made is normalised, holds the three corners, and is the
// same for every corner order.
TEST(TBPredicates, RandomPlanesAreNormalised) {
  std::mt19937 random(11);
  // Two corners differ by at most 18000 on an axis, a length of about 31177, so no triangle drawn
  // here breaks the edge limit.
  std::uniform_int_distribution<int32_t> base(-1000000, 1000000), step(-9000, 9000);
  for (int round = 0; round < 3000; ++round) {
    const TTB_Point a{base(random), base(random), base(random)};
    const TTB_Point b{a.x + step(random), a.y + step(random), a.z + step(random)};
    // Some triangles stay small, so that common factors come up.
    const int32_t scale = round % 3 == 0 ? 1 : 1000;
    const TTB_Point c{a.x + step(random) / scale, a.y + step(random) / scale,
                      a.z + step(random) / scale};
    const TTB_Triangle t = TB_MakeTriangle(a, b, c);
    // Small steps can put c on a or on the line through a and b, and making a plane of such a
    // triangle raises an error.
    if (!TB_IsValidTriangle(t)) continue;
    const TTB_Plane plane = TB_PlaneFromTriangle(t);
    ASSERT_TRUE(TB_PlaneIsNormalized(plane));
    ASSERT_TRUE(TB_PointOnPlane(plane, a) && TB_PointOnPlane(plane, b) && TB_PointOnPlane(plane, c));
    // This order reverses the winding, the next one only rotates the corners.
    ASSERT_TRUE(SamePlane(plane, TB_PlaneFromTriangle(TB_MakeTriangle(c, b, a))));
    ASSERT_TRUE(SamePlane(plane, TB_PlaneFromTriangle(TB_MakeTriangle(b, c, a))));
  }
}

TEST(TBPredicates, PlaneComparisonsAndNormalForm) {
  struct Case {
    TTB_Plane a, b;
    int32_t order;
  };
  // The first component that differs decides, in the order Nx, Ny, Nz, Offset: 1 against 0 in Nx
  // outweighs the three fives after it.
  const Case cases[] = {
      {{0, 0, 1, 0}, {0, 0, 1, 0}, 0},   {{1, 0, 0, 0}, {0, 5, 5, 5}, 1},
      {{0, -1, 1, 0}, {0, 1, 0, 0}, -1}, {{0, 0, 1, -3}, {0, 0, 1, 2}, -1},
      {{2, 1, 0, 0}, {2, 0, 9, 9}, 1},   {{1, 1, 1, 0}, {1, 1, 2, -9}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TB_ComparePlanes(c.a, c.b), c.order);
    EXPECT_EQ(TB_ComparePlanes(c.b, c.a), -c.order);
    // The offset plays no part here: z = 3 and z = -2 have the same normal but are not equal in
    // order.
    EXPECT_EQ(TB_SameNormal(c.a, c.b), c.a.Nx == c.b.Nx && c.a.Ny == c.b.Ny && c.a.Nz == c.b.Nz);
  }
  struct Form {
    TTB_Plane plane;
    bool normalised;
  };
  // Normal form needs a positive first non-zero normal component and no common factor of all four
  // numbers. So (0, 2, 0, 3) passes, as 3 breaks the factor 2, while (0, 0, 2, -4000000000000)
  // fails.
  const Form forms[] = {
      {{0, 0, 1, 0}, true},  {{0, 0, -1, 0}, false}, {{0, 0, 2, 0}, false}, {{0, 2, 0, 3}, true},
      {{2, 4, 6, 8}, false}, {{-1, 5, 0, 0}, false}, {{0, -1, 5, 0}, false}, {{3, -6, 9, 1}, true},
      // A common factor of some components only, the last one breaking it.
      {{4, -6, 10, 15}, true}, {{6, 10, 14, 16}, false}, {{6, 9, 12, -15}, false},
      {{0, 0, 4, 6}, false},   {{0, 0, 2, -4000000000000}, false}, {{0, 0, 3, 4000000000001}, true},
  };
  for (const Form& f : forms)
    EXPECT_EQ(TB_PlaneIsNormalized(f.plane), f.normalised)
        << f.plane.Nx << " " << f.plane.Ny << " " << f.plane.Nz << " " << f.plane.Offset;
  EXPECT_TRUE(TB_PointOnPlane({1, 1, 1, -2}, {2, 0, 0}));
  EXPECT_FALSE(TB_PointOnPlane({1, 1, 1, -2}, {2, 0, 1}));
}

// Planes of large components with a common factor, or none, in every place: the normal form
// holds where the greatest common divisor of the four magnitudes is 1, worked out here apart,
// whatever the size of the offset (beyond 32 bits, at 32 and below) and of the factor.
TEST(TBPredicates, NormalFormAgreesWithTheCommonDivisor) {
  std::mt19937_64 random(5);
  const int64_t factors[] = {1, 2, 3, 7, 65536, 65537, 46341, 2147483647};
  // Negating after the cast keeps even the lowest 64-bit value from overflowing.
  const auto magnitude = [](int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); };
  int32_t normalised = 0;
  for (int32_t round = 0; round < 40000; ++round) {
    const int64_t factor = factors[round % 8];
    // Normal components within 32 bits; the offset beyond them, about 32 bits or small.
    const auto component = [&](int32_t bits) {
      // Dividing by the factor first keeps value * factor within the given bits, so the casts to
      // 32 bits below lose nothing. For 12 bits and a factor of 65536 the limit is 0 and the
      // component is 0.
      const int64_t limit = ((int64_t{1} << bits) - 1) / factor;
      // At 62 bits and factor 1, 2 * limit + 1 is exactly the largest signed 64-bit value; more
      // bits would overflow.
      const auto value = static_cast<int64_t>(random() % static_cast<uint64_t>(2 * limit + 1)) - limit;
      // One block of eight rounds in five leaves the factor out, so each factor is met both ways.
      return (round / 8) % 5 == 0 ? value : value * factor;
    };
    const int32_t offsetBits = round % 3 == 0 ? 62 : (round % 3 == 1 ? 33 : 12);
    const TTB_Plane plane{static_cast<int32_t>(round % 7 == 0 ? 0 : component(31)),
                          static_cast<int32_t>(component(31)), static_cast<int32_t>(component(31)),
                          round % 11 == 0 ? 0 : component(offsetBits)};
    // A zero leaves the divisor to the others, and four zeros give 0, which is not 1.
    const uint64_t g = std::gcd(std::gcd(magnitude(plane.Nx), magnitude(plane.Ny)),
                                std::gcd(magnitude(plane.Nz), magnitude(plane.Offset)));
    // With a zero normal this is 0, so such a plane is expected to fail whatever its offset.
    const int32_t first = plane.Nx != 0 ? plane.Nx : (plane.Ny != 0 ? plane.Ny : plane.Nz);
    const bool expected = g == 1 && first > 0;
    normalised += expected ? 1 : 0;
    ASSERT_EQ(TB_PlaneIsNormalized(plane), expected)
        << plane.Nx << " " << plane.Ny << " " << plane.Nz << " " << plane.Offset;
  }
  // Both answers come up often.
  EXPECT_GT(normalised, 4000);
  EXPECT_LT(normalised, 36000);
}

TEST(TBPredicates, DominantAxisTakesTheLowerAxisOnTies) {
  struct Case {
    int32_t x, y, z, axis;
  };
  // Magnitudes are compared, so -5 ties with 5 and the lower axis wins; three zeros give axis 0.
  const Case cases[] = {{-5, 5, 3, 0}, {1, -5, 5, 1}, {0, 0, 0, 0},  {1, 2, -3, 2},
                        {2, 2, 1, 0},  {1, 3, 3, 1},  {4, -4, 4, 0}, {0, 0, -1, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(TB_DominantAxis(c.x, c.y, c.z), c.axis) << c.x << " " << c.y << " " << c.z;
}

TEST(TBPredicates, EdgePlaneThirdPoint) {
  struct Case {
    TTB_Plane plane;
    TTB_Point p, q, third;
  };
  // The third point is the edge's midpoint moved along the normal's dominant axis, towards that
  // component's sign, by half the length rounded down, or by 10 for the short edges here. In the
  // fourth row the midpoint (-3, -1, 2) goes down y by 10 to -11.
  const Case cases[] = {
      // A short edge: 10 off, above the plane z = 0.
      {{0, 0, 1, 0}, {0, 0, 0}, {1, 2, 0}, {0, 1, 10}},
      // Length 3.
      {{0, 0, 1, 0}, {0, 0, 0}, {3, 0, 0}, {1, 0, 10}},
      // Length 100: half of it.
      {{0, 0, 1, -5}, {0, 0, 5}, {60, 80, 5}, {30, 40, 55}},
      // The normal's dominant component is negative: the point goes down that axis.
      {{1, -2, 0, 0}, {0, 0, 0}, {-6, -3, 4}, {-3, -11, 2}},
      // An edge along z alone, of length 30, in the plane x = 0.
      {{1, 0, 0, 0}, {0, 0, 0}, {0, 0, 30}, {15, 0, 15}},
      // Length 41: floor(20.5) = 20; the midpoint truncates towards zero.
      {{0, 1, 0, 3}, {-1, -3, 0}, {-41, -3, -9}, {-21, 17, -4}},
  };
  for (const Case& c : cases) {
    const TTB_Point third = TB_EdgePlaneThirdPoint(c.plane, c.p, c.q);
    EXPECT_EQ(third.x, c.third.x);
    EXPECT_EQ(third.y, c.third.y);
    EXPECT_EQ(third.z, c.third.z);
    const TTB_Plane plane = TB_EdgePlane(c.plane, c.p, c.q);
    EXPECT_TRUE(SamePlane(plane, TB_PlaneFromTriangle(TB_MakeTriangle(c.p, c.q, third))));
    EXPECT_TRUE(SamePlane(TB_EdgePlaneOfNormalized(c.plane, c.p, c.q), plane));
    EXPECT_TRUE(TB_PointOnPlane(plane, c.p) && TB_PointOnPlane(plane, c.q));
    // The third point leaves the given plane, so the edge's plane must cross it.
    EXPECT_FALSE(TB_SameNormal(plane, c.plane));
  }
}

TEST(TBPredicates, EdgePlaneErrors) {
  struct Case {
    TTB_Plane plane;
    TTB_Point p, q;
    const char* message;
    int32_t code;
  };
  // Some rows break several rules at once and fix which error wins: the first has a bad plane and
  // equal ends off it, yet reports 8; the third has equal ends off a good plane and reports 6, not
  // 4.
  const Case cases[] = {
      {{0, 0, 2, 0}, {0, 0, 1}, {0, 0, 1}, "TB error: #8, a plane that is not normalised", 8},
      {{0, 0, -1, 0}, {0, 0, 0}, {1, 0, 0}, "TB error: #8, a plane that is not normalised", 8},
      {{0, 0, 1, 0}, {0, 0, 1}, {0, 0, 1}, "TB error: #6, an edge end off its plane", 6},
      {{0, 0, 1, 0}, {0, 0, 0}, {5, 0, 1}, "TB error: #6, an edge end off its plane", 6},
      {{0, 0, 1, 0}, {4, 4, 0}, {4, 4, 0}, "TB error: #4, one point at both ends of an edge", 4},
      {{0, 0, 1, -3}, {1, -1, 3}, {1, -1, 3}, "TB error: #4, one point at both ends of an edge", 4},
      {{0, 0, 1, 0}, {0, 0, 0}, {32001, 0, 0}, "TB error: #2, an edge beyond the grid's limit", 2},
      {{0, 0, 1, 0}, {0, 0, 0}, {22628, 22628, 0}, "TB error: #2, an edge beyond the grid's limit", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedMessage([&] { TB_EdgePlane(c.plane, c.p, c.q); }), c.message);
    // Told the plane is normalised, the other checks still hold.
    if (c.code != 8)
      EXPECT_EQ(RaisedMessage([&] { TB_EdgePlaneOfNormalized(c.plane, c.p, c.q); }), c.message);
    // The call is repeated to read the code, which the message comparison does not cover; that
    // comparison already fails if nothing is raised.
    try {
      TB_EdgePlane(c.plane, c.p, c.q);
    } catch (const ETBException& e) {
      EXPECT_EQ(e.GetCode(), c.code);
    }
  }
  // 32000 exactly is still allowed.
  EXPECT_EQ(RaisedMessage([] { TB_EdgePlane({0, 0, 1, 0}, {0, 0, 0}, {32000, 0, 0}); }), "");
}

} // namespace
