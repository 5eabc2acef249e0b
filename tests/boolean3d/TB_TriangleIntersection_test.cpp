#include "boolean3d/TB_TriangleIntersection.h"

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
    if (!TB_NormalIsNonZero(TB_MakeTriangle(a[0], a[1], a[2])) ||
        !TB_NormalIsNonZero(TB_MakeTriangle(b[0], b[1], b[2])))
      continue;
    mpq_class dA[3], dB[3];
    Distances(b, a, dA);
    Distances(a, b, dB);
    if (sgn(dA[0]) == 0 && sgn(dA[1]) == 0 && sgn(dA[2]) == 0) continue;
    int shared = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        shared += a[i].x == b[j].x && a[i].y == b[j].y && a[i].z == b[j].z;

    uint8_t first, second;
    const bool meets = IntersectTrianglesExact(a[0], a[1], a[2], b[0], b[1], b[2], first, second);

    // The axis of the largest direction component, the later one on ties.
    const TTB_Normal64 na = TB_TriangleNormal(TB_MakeTriangle(a[0], a[1], a[2]));
    const TTB_Normal64 nb = TB_TriangleNormal(TB_MakeTriangle(b[0], b[1], b[2]));
    const int64_t dir[3] = {std::abs(na.Y * nb.Z - na.Z * nb.Y), std::abs(na.Z * nb.X - na.X * nb.Z),
                            std::abs(na.X * nb.Y - na.Y * nb.X)};
    const int axis = dir[2] >= dir[1] && dir[2] >= dir[0] ? 2 : (dir[1] >= dir[0] ? 1 : 0);
    const auto ia = Interval(a, dA, axis), ib = Interval(b, dB, axis);
    bool expected = false;
    mpq_class low, high;
    if (shared < 2 && ia && ib) {
      low = std::max(ia->first, ib->first);
      high = std::min(ia->second, ib->second);
      expected = low <= high && !(shared == 1 && low == high);
    }
    ASSERT_EQ(meets, expected) << "round " << round;
    if (!meets) continue;
    ++meetings;
    const auto at = [&](uint8_t id) {
      return id < 3 ? EdgeCrossing(a, dA, id, axis) : EdgeCrossing(b, dB, id - 3, axis);
    };
    ASSERT_EQ(at(first), low) << "round " << round;
    ASSERT_EQ(at(second), high) << "round " << round;
  }
  EXPECT_GT(meetings, 100);
}

} // namespace
