#include "boolean3d/TB_TriangleIntersection.h"

#include "boolean3d/TB_Predicates.h"

#include "tests/RaisedMessage.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

TEST(TBTriangleIntersection, LoneSignIndex) {
  struct Case {
    int32_t s0, s1, s2, lone;
  };
  const Case cases[] = {{1, -1, -1, 0}, {-1, 1, -1, 1}, {0, 0, 1, 2}, {1, 0, 0, 0},
                        {0, 1, 1, 0},   {1, 0, -1, 0},  {-1, 0, 1, 2}, {0, -1, 1, 2},
                        {-1, -1, 0, 2}, {0, 1, 0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(GetLoneSignIndex(c.s0, c.s1, c.s2), c.lone) << c.s0 << " " << c.s1 << " " << c.s2;
  for (int32_t s : {-1, 0, 1})
    EXPECT_EQ(RaisedMessage([s] { GetLoneSignIndex(s, s, s); }), "invalid parameter");
}

struct PairCase {
  const char* name;
  TTB_Point a0, a1, a2, b0, b1, b2;
  bool meets;
  uint8_t first, second;
};

// A in the plane z = 0 throughout.
const TTB_Point O{0, 0, 0}, X{10, 0, 0}, Y{0, 10, 0};
const TTB_Point X20{20, 0, 0}, Y20{0, 20, 0};

const PairCase pairCases[] = {
    {"shared edge, folded up", O, X, Y, X, O, {5, 5, 5}, false, 0, 0},
    {"shared edge, folded down", O, X, Y, X, O, {5, 5, -5}, false, 0, 0},
    {"shared edge, folded over", O, X, Y, X, O, {5, 10, 1}, false, 0, 0},
    {"shared edge, flat", O, X, Y, X, O, {5, -5, 0}, false, 0, 0},
    {"shared vertex, one side", O, X, Y, O, {5, 5, 5}, {-5, 5, 5}, false, 0, 0},
    {"shared vertex, edges apart", O, X, Y, O, {-10, 0, 0}, {0, 0, 10}, false, 0, 0},
    {"shared vertex, edges overlap", O, X, Y, O, {5, 0, 0}, {0, 0, 10}, true, 5, 4},
    {"shared vertex, piercing", O, X, Y, O, {5, 5, 5}, {5, 5, -5}, true, 2, 1},
    {"vertex on the interior", O, X, Y, {2, 2, 0}, {2, 2, 10}, {5, -1, 10}, true, 5, 5},
    // The common line runs along (-1, 1, 0): the later axis, y, orders the ends.
    {"B inside A, tie of axes", O, X20, Y20, {10, 0, -5}, {0, 10, -5}, {5, 5, 5}, true, 5, 4},
    {"A inside B", O, X20, Y20, {-10, 5, -5}, {30, 5, -5}, {5, 5, 20}, true, 2, 1},
    {"overlap, B above", O, X20, Y20, {5, 5, -5}, {30, 5, -5}, {5, 5, 20}, true, 5, 1},
    {"overlap, B below", O, X20, Y20, {-10, 5, -5}, {10, 5, -5}, {-10, 5, 20}, true, 2, 4},
    {"intervals apart", O, X20, Y20, {17, 5, -5}, {30, 5, -5}, {17, 5, 20}, false, 0, 0},
    {"intervals touch", O, X20, Y20, {15, 5, -5}, {30, 5, -5}, {15, 5, 20}, true, 1, 1},
    {"boxes touch, triangles do not", O, X, Y, {10, 10, -5}, {10, 10, 5}, {15, 10, 0}, false, 0,
     0},
    {"boxes apart", O, X, Y, {11, 0, 0}, {11, 5, 5}, {12, 0, 5}, false, 0, 0},
};

TEST(TBTriangleIntersection, PairsByTheTable) {
  for (const PairCase& c : pairCases) {
    uint8_t first = 9, second = 9;
    const bool meets = IntersectTrianglesExact(c.a0, c.a1, c.a2, c.b0, c.b1, c.b2, first, second);
    EXPECT_EQ(meets, c.meets) << c.name;
    if (meets && c.meets) {
      EXPECT_EQ(first, c.first) << c.name;
      EXPECT_EQ(second, c.second) << c.name;
    }
    // Moved together anywhere on the grid, the answer stays.
    const TTB_Point shift{-1000003, 77, 5000001};
    const auto moved = [&](TTB_Point p) { return TTB_Point{p.x + shift.x, p.y + shift.y, p.z + shift.z}; };
    uint8_t movedFirst, movedSecond;
    EXPECT_EQ(IntersectTrianglesExact(moved(c.a0), moved(c.a1), moved(c.a2), moved(c.b0),
                                      moved(c.b1), moved(c.b2), movedFirst, movedSecond),
              c.meets)
        << c.name;
    if (c.meets) {
      EXPECT_TRUE(movedFirst == c.first && movedSecond == c.second) << c.name;
    }
  }
}

TEST(TBTriangleIntersection, CoplanarTrianglesRaise) {
  uint8_t first, second;
  EXPECT_EQ(RaisedMessage([&] {
              IntersectTrianglesExact(O, X, Y, {1, 1, 0}, {5, 1, 0}, {1, 5, 0}, first, second);
            }),
            "triangles are in the same plane");
  EXPECT_EQ(RaisedMessage([&] {
              IntersectTrianglesExact(O, X, Y, O, {-5, 0, 0}, {0, -5, 0}, first, second);
            }),
            "triangles are in the same plane");
  // Boxes apart or a shared edge decide before the planes are looked at.
  EXPECT_FALSE(IntersectTrianglesExact(O, X, Y, {11, 0, 0}, {15, 0, 0}, {11, 4, 0}, first, second));
  EXPECT_FALSE(IntersectTrianglesExact(O, X, Y, {0, 11, 0}, {4, 11, 0}, {0, 15, 0}, first, second));
  EXPECT_FALSE(IntersectTrianglesExact(O, X, Y, X, O, {5, -5, 0}, first, second));
}

// The reference: with GMP rationals, where each triangle crosses the other's plane, as an
// interval of one coordinate of the common line.
struct Reference {
  mpq_class distanceA[3], distanceB[3];
  int axis;
};

mpq_class EdgeCrossing(const TTB_Point* p, const mpq_class* d, int edge, int axis) {
  const TTB_Point& from = p[edge];
  const TTB_Point& to = p[(edge + 1) % 3];
  const int64_t f[3] = {from.x, from.y, from.z}, t[3] = {to.x, to.y, to.z};
  return mpq_class(mpz_class(f[axis])) +
         mpq_class(mpz_class(t[axis] - f[axis])) * d[edge] / (d[edge] - d[(edge + 1) % 3]);
}

// The interval of triangle p on the common line: the crossings of its edges.
std::optional<std::pair<mpq_class, mpq_class>> Interval(const TTB_Point* p, const mpq_class* d,
                                                        int axis) {
  std::optional<std::pair<mpq_class, mpq_class>> result;
  const auto add = [&](const mpq_class& v) {
    if (!result) result = std::make_pair(v, v);
    else {
      if (v < result->first) result->first = v;
      if (v > result->second) result->second = v;
    }
  };
  for (int k = 0; k < 3; ++k) {
    const int j = (k + 1) % 3;
    if (sgn(d[k]) == 0) {
      const int64_t c[3] = {p[k].x, p[k].y, p[k].z};
      add(mpq_class(mpz_class(c[axis])));
    } else if (sgn(d[k]) * sgn(d[j]) < 0) {
      add(EdgeCrossing(p, d, k, axis));
    }
  }
  return result;
}

void Distances(const TTB_Point* plane, const TTB_Point* points, mpq_class* d) {
  const mpz_class ux = plane[1].x - plane[0].x, uy = plane[1].y - plane[0].y,
                  uz = plane[1].z - plane[0].z;
  const mpz_class vx = plane[2].x - plane[0].x, vy = plane[2].y - plane[0].y,
                  vz = plane[2].z - plane[0].z;
  const mpz_class nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  for (int k = 0; k < 3; ++k)
    d[k] = nx * (points[k].x - plane[0].x) + ny * (points[k].y - plane[0].y) +
           nz * (points[k].z - plane[0].z);
}

// Checks one pair against the reference: the answer, and the named ends where they meet.
// Returns whether they meet; a pair in one plane is left out and counts as apart.
bool CheckAgainstReference(const TTB_Point* a, const TTB_Point* b, int round) {
  mpq_class dA[3], dB[3];
  Distances(b, a, dA);
  Distances(a, b, dB);
  if (sgn(dA[0]) == 0 && sgn(dA[1]) == 0 && sgn(dA[2]) == 0) return false;
  int shared = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      shared += a[i].x == b[j].x && a[i].y == b[j].y && a[i].z == b[j].z;

  uint8_t first, second;
  const bool meets = IntersectTrianglesExact(a[0], a[1], a[2], b[0], b[1], b[2], first, second);

  // The axis of the largest direction component, the later one on ties.
  const auto normal = [](const TTB_Point* t, mpz_class (&n)[3]) {
    const mpz_class ux = t[1].x - t[0].x, uy = t[1].y - t[0].y, uz = t[1].z - t[0].z;
    const mpz_class vx = t[2].x - t[0].x, vy = t[2].y - t[0].y, vz = t[2].z - t[0].z;
    n[0] = uy * vz - uz * vy;
    n[1] = uz * vx - ux * vz;
    n[2] = ux * vy - uy * vx;
  };
  mpz_class na[3], nb[3];
  normal(a, na);
  normal(b, nb);
  const mpz_class dir[3] = {abs(na[1] * nb[2] - na[2] * nb[1]), abs(na[2] * nb[0] - na[0] * nb[2]),
                            abs(na[0] * nb[1] - na[1] * nb[0])};
  const int axis = dir[2] >= dir[1] && dir[2] >= dir[0] ? 2 : (dir[1] >= dir[0] ? 1 : 0);
  const auto ia = Interval(a, dA, axis), ib = Interval(b, dB, axis);
  bool expected = false;
  mpq_class low, high;
  if (shared < 2 && ia && ib) {
    low = std::max(ia->first, ib->first);
    high = std::min(ia->second, ib->second);
    expected = low <= high && !(shared == 1 && low == high);
  }
  EXPECT_EQ(meets, expected) << "round " << round;
  if (!meets || !expected) return false;
  const auto at = [&](uint8_t id) {
    return id < 3 ? EdgeCrossing(a, dA, id, axis) : EdgeCrossing(b, dB, id - 3, axis);
  };
  EXPECT_EQ(at(first), low) << "round " << round;
  EXPECT_EQ(at(second), high) << "round " << round;
  return true;
}

bool NonZeroNormal(const TTB_Point* t) {
  const mpz_class ux = t[1].x - t[0].x, uy = t[1].y - t[0].y, uz = t[1].z - t[0].z;
  const mpz_class vx = t[2].x - t[0].x, vy = t[2].y - t[0].y, vz = t[2].z - t[0].z;
  return uy * vz - uz * vy != 0 || uz * vx - ux * vz != 0 || ux * vy - uy * vx != 0;
}

// Random pairs on a small grid, where touching, shared vertices and collinear contacts are
// common: the answer and the named ends agree with the reference.
TEST(TBTriangleIntersection, AgreesWithRationalReference) {
  std::mt19937 random(2);
  std::uniform_int_distribution<int32_t> coordinate(0, 6);
  int meetings = 0;
  for (int round = 0; round < 6000; ++round) {
    TTB_Point a[3], b[3];
    for (TTB_Point* t : {a, b})
      for (int k = 0; k < 3; ++k) t[k] = {coordinate(random), coordinate(random), coordinate(random)};
    if (!NonZeroNormal(a) || !NonZeroNormal(b)) continue;
    meetings += CheckAgainstReference(a, b, round);
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(meetings, 100);
}

// Large triangles, every corner within `reach` of A's first corner on each axis and many as
// far out as that: the products on the common line are at their largest. Up to 2^16 - 1 they
// are taken in native 128-bit integers, from 2^16 on in the kernel's wide words (at 2^18 native
// products would overflow); both agree with the reference. Every third pair shares a corner,
// every ninth has B's next corner just above the middle of A's far edge, where the two fold
// through each other or touch at the corner alone.
TEST(TBTriangleIntersection, LargeTrianglesAgreeWithRationalReference) {
  struct Case {
    const char* name;
    int32_t reach;
  };
  const Case cases[] = {{"native, at its limit", (1 << 16) - 1},
                        {"wide, from the limit on", 1 << 16},
                        {"wide, far beyond", 1 << 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> offset(-c.reach, c.reach);
    std::uniform_int_distribution<int32_t> edge(c.reach - 64, c.reach);
    std::uniform_int_distribution<int32_t> coin(0, 2);
    const TTB_Point origin{-7000001, 300007, 123457};
    int meetings = 0, sharedMeetings = 0;
    for (int round = 0; round < 3000; ++round) {
      const auto around = [&](bool far) {
        const auto pick = [&] { return far ? (coin(random) == 0 ? -1 : 1) * edge(random) : offset(random); };
        return TTB_Point{origin.x + pick(), origin.y + pick(), origin.z + pick()};
      };
      TTB_Point a[3] = {origin, around(true), around(round % 2 == 0)};
      TTB_Point b[3] = {around(round % 3 == 0), around(true), around(false)};
      const bool sharesCorner = round % 3 == 1;
      if (sharesCorner) {
        b[0] = a[coin(random)];
        if (round % 9 == 1) b[1] = {a[1].x / 2 + a[2].x / 2, a[1].y / 2 + a[2].y / 2, a[1].z / 2 + a[2].z / 2 + 3};
      }
      if (!NonZeroNormal(a) || !NonZeroNormal(b)) continue;
      const bool meets = CheckAgainstReference(a, b, round);
      meetings += meets;
      sharedMeetings += meets && sharesCorner;
      if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(meetings, 100);
    EXPECT_GT(sharedMeetings, 20);
  }
}

// Pairs with one corner in common, each triangle's distances from the other's plane scaled by a
// multiple of either sign: where neither lies on one side of the other's plane apart from that
// corner, meeting there alone is exactly the exact test's false. On a small grid, where the
// crossings often leave the corner square to an axis, and on a wide one, where distances times
// coordinates need more than 64 bits (scaled by one only, so that the distances stay in 64).
TEST(TBTriangleIntersection, MeetingAtTheSharedCornerAloneIsTheExactTestsFalse) {
  for (const auto& [reach, largestMultiple] : {std::pair{6, int64_t{4}}, std::pair{1 << 18, int64_t{1}}}) {
    SCOPED_TRACE(reach);
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> coordinate(0, reach);
    std::uniform_int_distribution<int32_t> corner(0, 2);
    std::uniform_int_distribution<int64_t> multiple(-largestMultiple, largestMultiple);
    const auto distances = [](const TTB_Point (&plane)[3], const TTB_Point (&t)[3], int64_t scale,
                              int64_t (&d)[3]) {
      const int64_t ux = plane[1].x - plane[0].x, uy = plane[1].y - plane[0].y, uz = plane[1].z - plane[0].z;
      const int64_t vx = plane[2].x - plane[0].x, vy = plane[2].y - plane[0].y, vz = plane[2].z - plane[0].z;
      const int64_t nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
      for (int k = 0; k < 3; ++k)
        d[k] = scale * (nx * (t[k].x - plane[0].x) + ny * (t[k].y - plane[0].y) + nz * (t[k].z - plane[0].z));
    };
    int alone = 0, beyond = 0;
    for (int round = 0; round < 20000; ++round) {
      TTB_Point a[3], b[3];
      for (TTB_Point* t : {a, b})
        for (int k = 0; k < 3; ++k) t[k] = {coordinate(random), coordinate(random), coordinate(random)};
      const int sharedA = corner(random), sharedB = corner(random);
      b[sharedB] = a[sharedA];
      int shared = 0;
      for (const TTB_Point& p : a)
        for (const TTB_Point& q : b) shared += p.x == q.x && p.y == q.y && p.z == q.z;
      if (shared != 1 || !NonZeroNormal(a) || !NonZeroNormal(b)) continue;
      int64_t scaleA = multiple(random), scaleB = multiple(random);
      if (scaleA == 0 || scaleB == 0) continue;
      int64_t dA[3], dB[3];
      distances(b, a, scaleA, dA);
      distances(a, b, scaleB, dB);
      if (dA[0] == 0 && dA[1] == 0 && dA[2] == 0) continue;
      const auto oneSide = [](const int64_t (&d)[3]) {
        const int above = (d[0] > 0) + (d[1] > 0) + (d[2] > 0);
        const int below = (d[0] < 0) + (d[1] < 0) + (d[2] < 0);
        return above >= 2 || below >= 2;
      };
      if (oneSide(dA) || oneSide(dB)) continue;
      uint8_t first, second;
      const bool meets = IntersectTrianglesExact(a[0], a[1], a[2], b[0], b[1], b[2], first, second);
      const bool atTheCornerAlone = TrianglesMeetAtTheSharedCornerAlone(a, dA, sharedA, b, dB, sharedB);
      ASSERT_EQ(atTheCornerAlone, !meets) << "round " << round;
      alone += atTheCornerAlone;
      beyond += meets;
    }
    EXPECT_GT(alone, 100);
    EXPECT_GT(beyond, 100);
  }
}

// Pairs with no corner in common, each crossing the other's plane: half of them with an edge of each through one point X =
// (P + 2Q) / 3 = (R + 2S) / 3, off the grid, so that the crossings meet there exactly and often
// only there. The floating-point look calls a pair apart only where the exact crossings lie
// apart (and the exact test finds no contact), and it calls apart every pair whose crossings lie
// further apart than its margin allows for; each triangle's distances come from its plane's
// record, in either orientation.
TEST(TBTriangleIntersection, ApartOnTheCommonLineOnlyWhereTheCrossingsLieApart) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> step(-18000, 18000);
  std::uniform_int_distribution<int32_t> nudge(-40, 40);
  std::uniform_int_distribution<int32_t> coin(0, 1);
  // Far out, where the sum's rounding is largest, and near the grid's origin, where the edges
  // are long against the coordinates: there two computations of one crossing differ in their
  // last bits.
  const TTB_Point origins[] = {{2147400000, -2147400000, 2147400000},
                               {-2147400000, 2147000000, -1000000001},
                               {3, -5, 7}};
  const auto sides = [](const TTB_Plane& plane, const TTB_Point (&t)[3], int64_t sign,
                        int64_t (&d)[3]) {
    for (int k = 0; k < 3; ++k)
      d[k] = sign * (int64_t{plane.Nx} * t[k].x + int64_t{plane.Ny} * t[k].y +
                     int64_t{plane.Nz} * t[k].z + plane.Offset);
  };
  int touching = 0, apart = 0;
  for (int round = 0; round < 40000; ++round) {
    const TTB_Point& origin = origins[round % 3];
    const auto near = [&](const TTB_Point& p) {
      return TTB_Point{p.x + step(random) / 2, p.y + step(random) / 2, p.z + step(random) / 2};
    };
    TTB_Point a[3], b[3];
    a[0] = near(origin);
    a[1] = near(origin);
    a[2] = near(origin);
    if (round % 4 < 2) {
      // b's edge b[0]b[1] through X = (a0 + 2 a1) / 3 as (b0 + 2 b1) / 3.
      const auto through = [&](int32_t a0, int32_t a1, int32_t& b0, int32_t& b1) {
        const int64_t sum = a0 + 2 * int64_t{a1};
        b1 = static_cast<int32_t>(sum / 3 + nudge(random));
        b0 = static_cast<int32_t>(sum - 2 * int64_t{b1});
      };
      through(a[0].x, a[1].x, b[0].x, b[1].x);
      through(a[0].y, a[1].y, b[0].y, b[1].y);
      through(a[0].z, a[1].z, b[0].z, b[1].z);
      b[2] = near(b[1]);
    } else {
      b[0] = near(origin);
      b[1] = near(origin);
      b[2] = near(origin);
    }
    if (!TB_IsValidTriangle({a[0], a[1], a[2]}) || !TB_IsValidTriangle({b[0], b[1], b[2]}))
      continue;
    int shared = 0;
    for (const TTB_Point& p : a)
      for (const TTB_Point& q : b) shared += p.x == q.x && p.y == q.y && p.z == q.z;
    if (shared != 0) continue;
    const TTB_Plane planeA = TB_PlaneFromTriangle({a[0], a[1], a[2]});
    const TTB_Plane planeB = TB_PlaneFromTriangle({b[0], b[1], b[2]});
    if (TB_ComparePlanes(planeA, planeB) == 0) continue;
    int64_t dA[3], dB[3];
    sides(planeB, a, coin(random) == 0 ? 1 : -1, dA);
    sides(planeA, b, coin(random) == 0 ? 1 : -1, dB);
    const auto crosses = [](const int64_t (&d)[3]) {
      return !(d[0] > 0 && d[1] > 0 && d[2] > 0) && !(d[0] < 0 && d[1] < 0 && d[2] < 0);
    };
    if (!crosses(dA) || !crosses(dB)) continue;

    // The exact crossings on the exact test's axis.
    mpq_class qA[3], qB[3];
    Distances(b, a, qA);
    Distances(a, b, qB);
    mpz_class na[3], nb[3];
    for (const auto& [t, n] : {std::pair{a, na}, std::pair{b, nb}}) {
      const mpz_class ux = t[1].x - t[0].x, uy = t[1].y - t[0].y, uz = t[1].z - t[0].z;
      const mpz_class vx = t[2].x - t[0].x, vy = t[2].y - t[0].y, vz = t[2].z - t[0].z;
      n[0] = uy * vz - uz * vy;
      n[1] = uz * vx - ux * vz;
      n[2] = ux * vy - uy * vx;
    }
    const mpz_class dir[3] = {abs(na[1] * nb[2] - na[2] * nb[1]), abs(na[2] * nb[0] - na[0] * nb[2]),
                              abs(na[0] * nb[1] - na[1] * nb[0])};
    const int axis = dir[2] >= dir[1] && dir[2] >= dir[0] ? 2 : (dir[1] >= dir[0] ? 1 : 0);
    const auto ia = Interval(a, qA, axis), ib = Interval(b, qB, axis);
    ASSERT_TRUE(ia && ib) << "round " << round;
    const mpq_class gap = std::max(ib->first - ia->second, ia->first - ib->second);

    const bool filtered = TrianglesApartOnTheCommonLine(a, dA, planeA, b, dB, planeB);
    uint8_t first, second;
    const bool meets = IntersectTrianglesExact(a[0], a[1], a[2], b[0], b[1], b[2], first, second);
    if (filtered) {
      ASSERT_GT(gap, 0) << "round " << round;
      ASSERT_FALSE(meets) << "round " << round;
    }
    if (gap > mpq_class(1, 1024)) {
      ASSERT_TRUE(filtered) << "round " << round;
    }
    touching += gap == 0;
    apart += filtered;
  }
  EXPECT_GT(touching, 200);
  EXPECT_GT(apart, 200);
}

// Outside its conditions the floating-point look tells nothing: a triangle on one side of the
// other's plane, or in it, and parallel planes, even where the triangles lie far apart.
TEST(TBTriangleIntersection, ApartOnTheCommonLineTellsNothingOutsideItsConditions) {
  struct Case {
    const char* name;
    TTB_Point a[3], b[3];
  };
  const Case cases[] = {
      {"b above a's plane", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{50, 0, 1}, {60, 0, 5}, {50, 10, -3}}},
      {"a above b's plane", {{50, 0, 1}, {60, 0, 5}, {50, 10, -3}}, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}},
      {"b in a's plane", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{50, 0, 0}, {60, 0, 0}, {50, 10, 0}}},
      {"parallel planes", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{50, 0, 3}, {60, 0, 3}, {50, 10, 3}}},
  };
  for (const Case& c : cases) {
    const TTB_Plane planeA = TB_PlaneFromTriangle({c.a[0], c.a[1], c.a[2]});
    const TTB_Plane planeB = TB_PlaneFromTriangle({c.b[0], c.b[1], c.b[2]});
    int64_t dA[3], dB[3];
    for (int k = 0; k < 3; ++k) {
      dA[k] = int64_t{planeB.Nx} * c.a[k].x + int64_t{planeB.Ny} * c.a[k].y +
              int64_t{planeB.Nz} * c.a[k].z + planeB.Offset;
      dB[k] = int64_t{planeA.Nx} * c.b[k].x + int64_t{planeA.Ny} * c.b[k].y +
              int64_t{planeA.Nz} * c.b[k].z + planeA.Offset;
    }
    EXPECT_FALSE(TrianglesApartOnTheCommonLine(c.a, dA, planeA, c.b, dB, planeB)) << c.name;
  }
}

} // namespace
