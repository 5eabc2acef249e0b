// Seeds by axis rays, winding numbers and the selecting export, on grid boxes run through the
// kernel by hand.
#include "boolean3d/TB_WindingNumbers.h"

#include "boolean3d/TB_TriangulationExportMap.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "tests/RaisedMessage.h"
#include "tests/boolean3d/TBKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

bool IsPrime(int32_t n) {
  for (int32_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return n > 1;
}

TEST(TB_SeedFinder, PrimeTablesHoldEveryPrimeOfTheirRangeAscending) {
  struct Case {
    std::vector<int32_t> table;
    int32_t from, to;
  };
  const Case cases[] = {
      {{TB_LargePrimes.begin(), TB_LargePrimes.end()}, 32001, 32503},
      {{TB_SmallPrimes.begin(), TB_SmallPrimes.end()}, 11, 89},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> expected;
    for (int32_t n = c.from; n <= c.to; ++n)
      if (IsPrime(n)) expected.push_back(n);
    EXPECT_EQ(c.table, expected);
  }
  EXPECT_EQ(TB_LargePrimes.size(), 56u);
  EXPECT_EQ(TB_SmallPrimes.size(), 20u);
}

TEST(TB_SeedFinder, SeedCasesByTheNormalsAlongTheRay) {
  struct Case {
    bool above;
    int32_t nF, nA, expected;
  };
  const Case cases[] = {
      {false, 5, 0, 0}, {false, 0, 0, 1},  {false, -5, 0, 1}, {true, 5, 0, 2},
      {true, 5, -3, 2}, {true, 0, -3, 3},  {true, -5, 0, 3},  {true, 5, 3, 4},
      {true, 0, 3, 5},  {true, -5, 3, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TTB_SeedFinderNU::SeedCase(c.above, c.nF, c.nA), c.expected)
        << c.above << " " << c.nF << " " << c.nA;
}

TEST(TB_SeedFinder, RayPointsOnABoundaryMissAndSidewaysPlanesAreNeverHit) {
  // The ray of (0,0,0), (110,0,0), (0,100,0) for p = 32003, q = 11 runs along z through
  // (10, 100 / 32003).
  TTBKernel k(Faces({{{{0, 0, 0}, {110, 0, 0}, {0, 100, 0}}}}));
  k.Triangulate();
  TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
  TTB_SceneBucketRayNU ray(k.Scene->GetTriangle(0), 2, finder, 32003, 11);
  EXPECT_EQ(ray.GetU(), 10 * ray.GetD());
  EXPECT_FALSE(ray.PointInBox(10, -1, 20, 1));
  EXPECT_FALSE(ray.PointInBox(0, -1, 10, 1));
  EXPECT_TRUE(ray.PointInBox(9, -1, 11, 1));
  EXPECT_FALSE(ray.PointInBox(9, 0, 11, 0));
  // The walk over boxes takes their bounds as inside: a point on the middle coordinate of a
  // bucket lies in both halves. Triangles on it are sorted out by PointInTriangle.
  EXPECT_TRUE(ray.TestBox({{10, -1, 0}, {20, 1, 0}}));
  EXPECT_TRUE(ray.TestBox({{0, -1, 0}, {10, 1, 0}}));
  EXPECT_FALSE(ray.TestBox({{11, -1, 0}, {20, 1, 0}}));
  EXPECT_FALSE(ray.TestBox({{0, -1, 0}, {9, 1, 0}}));
  EXPECT_FALSE(ray.TestBox({{9, 1, 0}, {11, 2, 0}}));
  EXPECT_FALSE(ray.TestBox({{9, -2, 0}, {11, 0, 0}}));
  // R = B / D lies on the edge AB.
  const int32_t u = static_cast<int32_t>(ray.GetU()), v = static_cast<int32_t>(ray.GetV());
  const TTB_Point a{0, 0, 0}, b{u, v, 0};
  EXPECT_EQ(ray.PointInTriangle(a, b, {-v, u, 0}), 1);
  EXPECT_EQ(ray.PointInTriangle(a, {-v, u, 0}, b), 1);
  EXPECT_EQ(ray.PointInTriangle({-1000, -1000, 0}, {1000, -1000, 0}, {0, 1000, 0}), 0);
  // A triangle whose plane holds the z direction: a segment through R, or beside it.
  EXPECT_EQ(ray.PointInTriangle(a, b, {2 * u, 2 * v, 7}), 2);
  EXPECT_EQ(ray.PointInTriangle({0, 1, 0}, {u, v + 1, 3}, {2 * u, 2 * v + 1, 7}), 1);
}

// Every plane's faces are searched, whichever faces and planes come first: the ray through each
// scene triangle of two boxes (planes of two triangles, one plane cut by the other box) finds a
// face of that triangle's plane holding the ray point, and any other plane one of its own faces
// or none. Planes triangulated in order list their faces in ascending runs (found by bisection);
// from the last plane down they do not, and the finder indexes them.
TEST(TB_SeedFinder, LocateFaceSearchesEveryFaceOfThePlane) {
  std::vector<TTB_Triangle> a = BoxTriangles({0, 0, 0}, {100, 100, 100});
  std::vector<TTB_Triangle> b = BoxTriangles({50, 20, 20}, {150, 80, 80});
  TTBKernel k(Faces({a, b}));
  k.Triangulate();
  TTB_Triangulation descending(*k.Scene, k.Interface, *k.Container);
  TTB_Triangulator_Implementation triangulator(descending, k.Universe);
  for (int32_t p = k.Scene->GetPlaneCount() - 1; p >= 0; --p) triangulator.TriangulatePlane(p);
  ASSERT_GT(descending.GetTrianglePlane(0),
            descending.GetTrianglePlane(descending.GetTriangleCount() - 1));
  // The order of the faces' planes is checked on the finder's threads, in parts of five faces.
  for (TTB_Triangulation* triangulation : {k.Triangulation.get(), &descending})
    for (const int32_t threads : {1, 3}) {
      SCOPED_TRACE(triangulation == &descending ? "descending" : "ascending");
      SCOPED_TRACE(testing::Message() << threads << " threads");
      TTB_SeedFinderNU finder(*k.Scene, *triangulation, k.Universe);
      finder.SetThreads(threads, 5);
      int32_t missed = 0;
      for (int32_t i = 0; i < k.Scene->GetTriangleCount(); ++i) {
        const TTB_SceneTriangle& t = k.Scene->GetTriangle(i);
        const TTB_Plane& plane = k.Scene->GetPlane(t.Plane);
        const TTB_SceneBucketRayNU ray(t, TB_DominantAxis(plane.Nx, plane.Ny, plane.Nz), finder,
                                       TB_LargePrimes[0], TB_SmallPrimes[0]);
        const int32_t face = finder.LocateFace(t.Plane, ray);
        ASSERT_GE(face, 0) << i;
        EXPECT_EQ(triangulation->GetTrianglePlane(face), t.Plane) << i;
        for (int32_t p = 0; p < k.Scene->GetPlaneCount(); ++p) {
          const int32_t other = finder.LocateFace(p, ray);
          if (other < 0) ++missed;
          else EXPECT_EQ(triangulation->GetTrianglePlane(other), p) << i << " " << p;
        }
      }
      EXPECT_GT(missed, 0);
    }
}

// Without a tree every triangle is tested: the same hits as the tree walk gives; tested on
// several threads, the same hits in the same order as on one.
TEST(TB_SeedFinder, RaysWithoutATreeMeetWhatTheTreeWalkMeets) {
  std::vector<std::vector<TTB_Triangle>> boxes;
  for (int32_t i = 0; i < 4; ++i)
    boxes.push_back(BoxTriangles({30 * i, 10 * i, 0}, {30 * i + 100, 10 * i + 100, 100}));
  TTBKernel k(Faces(boxes));
  k.Triangulate();
  TTB_SeedFinderNU walking(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
  TTB_SeedFinderNU scanning(*k.Scene, *k.Triangulation, k.Universe);
  const auto hitTriangles = [&](TTB_SeedFinderNU& finder, const TTB_SceneTriangle& t) {
    const TTB_Plane& plane = k.Scene->GetPlane(t.Plane);
    TTB_SceneBucketRayNU ray(t, TB_DominantAxis(plane.Nx, plane.Ny, plane.Nz), finder, 32003, 11);
    finder.VisitRay(ray);
    std::set<int32_t> hit;
    for (const TTB_RayHit& h : ray.GetHits()) hit.insert(h.Triangle);
    return hit;
  };
  // A fresh finder for each ray: past a few rays a finder builds a tree of its own.
  const auto scannedInOrder = [&](int32_t threads, const TTB_SceneTriangle& t) {
    TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe);
    finder.SetThreads(threads, 5);
    const TTB_Plane& plane = k.Scene->GetPlane(t.Plane);
    TTB_SceneBucketRayNU ray(t, TB_DominantAxis(plane.Nx, plane.Ny, plane.Nz), finder, 32003, 11);
    finder.VisitRay(ray);
    EXPECT_FALSE(finder.UsesTree());
    std::vector<int32_t> hit;
    for (const TTB_RayHit& h : ray.GetHits()) hit.push_back(h.Triangle);
    return hit;
  };
  int32_t withHits = 0;
  for (int32_t i = 0; i < k.Scene->GetTriangleCount(); ++i) {
    const std::set<int32_t> expected = hitTriangles(walking, k.Scene->GetTriangle(i));
    EXPECT_EQ(hitTriangles(scanning, k.Scene->GetTriangle(i)), expected) << i;
    const std::vector<int32_t> serial = scannedInOrder(1, k.Scene->GetTriangle(i));
    EXPECT_EQ(std::set<int32_t>(serial.begin(), serial.end()), expected) << i;
    for (const int32_t threads : {3, 8})
      EXPECT_EQ(scannedInOrder(threads, k.Scene->GetTriangle(i)), serial) << i << ", " << threads;
    withHits += expected.size() > 1 ? 1 : 0;
  }
  EXPECT_GT(withHits, 0);
}

TEST(TB_SeedFinder, CoplanarOverlappingTrianglesGiveHitsWithOneFaceAndParameter) {
  // Two boxes sharing the planes z = 0 and z = 100 over 50 < x < 100.
  TTBKernel k(Faces({BoxTriangles({0, 0, 0}, {100, 100, 100}),
                     BoxTriangles({50, 0, 0}, {150, 100, 100})}));
  k.Triangulate();
  TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
  // B's first bottom triangle: its ray runs at x just above 50, inside both bottoms and tops.
  const auto ray = finder.ShootRay(k.Scene->GetTriangle(12), 32003, 11);
  ASSERT_EQ(ray->GetAxis(), 2);
  std::vector<const TTB_RayHit*> hits;
  for (const TTB_RayHit& h : ray->GetHits()) hits.push_back(&h);
  ASSERT_EQ(hits.size(), 4u);
  std::sort(hits.begin(), hits.end(),
            [](const TTB_RayHit* x, const TTB_RayHit* y) { return TB_CompareHits(*x, *y) < 0; });
  for (size_t i : {0u, 2u}) {
    EXPECT_EQ(TB_CompareHits(*hits[i], *hits[i + 1]), 0);
    EXPECT_NE(hits[i]->Triangle, hits[i + 1]->Triangle);
    ASSERT_GE(hits[i]->Face, 0);
    EXPECT_EQ(hits[i]->Face, hits[i + 1]->Face);
  }
  EXPECT_LT(TB_CompareHits(*hits[1], *hits[2]), 0);
}

// Expected windings by box: faces are told apart by the box their corners lie on.
TEST(TB_WindingNumbers, SolidsGetTheWindingNumbersOfTheirSides) {
  struct Case {
    const char* name;
    std::vector<std::vector<TTB_Triangle>> boxes;
    int32_t components;
    // (w1, w2) of the faces of each box, in box order.
    std::vector<TTB_WindingRecord> windings;
  };
  const Case cases[] = {
      {"one solid", {BoxTriangles({0, 0, 0}, {100, 100, 100})}, 1, {{0, 1}}},
      {"solid inside solid",
       {BoxTriangles({0, 0, 0}, {100, 100, 100}), BoxTriangles({20, 20, 20}, {80, 80, 80})},
       2,
       {{0, 1}, {1, 2}}},
      {"side by side",
       {BoxTriangles({0, 0, 0}, {100, 100, 100}), BoxTriangles({200, 0, 0}, {300, 100, 100})},
       2,
       {{0, 1}, {0, 1}}},
      // The lower box's ray meets the upper one first: seeded through the face above.
      {"stacked",
       {BoxTriangles({0, 0, 0}, {100, 100, 100}), BoxTriangles({0, 0, 200}, {100, 100, 300})},
       2,
       {{0, 1}, {0, 1}}},
  };
  for (const Case& c : cases)
    for (const bool withTree : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (withTree ? " with the tree" : " without a tree"));
      TTBKernel k(Faces(c.boxes));
      k.Triangulate();
      k.Wind(withTree);
      EXPECT_EQ(k.Windings->GetComponents().GetCount(), c.components);
      for (int32_t i = 0; i < k.Triangulation->GetTriangleCount(); ++i) {
        const TTB_TriangulationTriangle& t = *k.Triangulation->GetTriangle(i);
        const int32_t box = k.Scene->GetSourceFaceIndex(t.Source) / 12;
        // Front is the side of the plane's normal: with w2 - w1 the weight, an outward face of
        // negative normal has its outside on the back.
        const TTB_WindingRecord w = k.Windings->GetWindings(i);
        const TTB_WindingRecord& e = c.windings[box];
        const int32_t lo = std::min(w.W1, w.W2), hi = std::max(w.W1, w.W2);
        EXPECT_EQ(lo, e.W1) << "face " << i;
        EXPECT_EQ(hi, e.W2) << "face " << i;
        EXPECT_EQ(w.W2 - w.W1, t.Weight);
      }
    }
}

// The inner box of a solid inside a solid is seeded through the outer box's face above it,
// whose normal points along the ray: whichever face of the outer box comes first, and so is
// face 0 of the triangulation, the inner box gets the numbers of its side.
TEST(TB_WindingNumbers, TheFaceAboveTheSeedMayBeTheFirstFace) {
  const std::vector<TTB_Triangle> outer = BoxTriangles({0, 0, 0}, {100, 100, 100});
  for (size_t first = 0; first < outer.size(); first += 2) {
    SCOPED_TRACE(first);
    std::vector<TTB_Triangle> turned(outer.begin() + static_cast<std::ptrdiff_t>(first),
                                     outer.end());
    turned.insert(turned.end(), outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(first));
    TTBKernel k(Faces({turned, BoxTriangles({20, 20, 20}, {80, 80, 80})}));
    k.Triangulate();
    k.Wind();
    for (int32_t i = 0; i < k.Triangulation->GetTriangleCount(); ++i) {
      const TTB_TriangulationTriangle& t = *k.Triangulation->GetTriangle(i);
      const bool inner = k.Scene->GetSourceFaceIndex(t.Source) >= 12;
      const TTB_WindingRecord w = k.Windings->GetWindings(i);
      EXPECT_EQ(std::min(w.W1, w.W2), inner ? 1 : 0) << "face " << i;
      EXPECT_EQ(std::max(w.W1, w.W2), inner ? 2 : 1) << "face " << i;
    }
  }
}

// Past its first rays a finder without a tree builds one for the rest; a few components never
// need it.
TEST(TB_WindingNumbers, ManyComponentsWithoutATree) {
  for (const int32_t count : {3, TTB_SeedFinder::TreeAfterRays + 4}) {
    SCOPED_TRACE(count);
    std::vector<std::vector<TTB_Triangle>> boxes;
    for (int32_t i = 0; i < count; ++i)
      boxes.push_back(BoxTriangles({0, 0, 200 * i}, {100, 100, 200 * i + 100}));
    TTBKernel k(Faces(boxes));
    k.Triangulate();
    k.Wind(false);
    EXPECT_EQ(k.SeedFinder->UsesTree(), count > TTB_SeedFinder::TreeAfterRays);
    EXPECT_EQ(k.Windings->GetComponents().GetCount(), count);
    for (int32_t i = 0; i < k.Triangulation->GetTriangleCount(); ++i) {
      const TTB_WindingRecord w = k.Windings->GetWindings(i);
      EXPECT_EQ(std::min(w.W1, w.W2), 0) << i;
      EXPECT_EQ(std::max(w.W1, w.W2), 1) << i;
    }
  }
}

// Vectors in the frame where r = (-1, 0): g is the sign of a.y, h of b.y, m of a x b.
TEST(TB_AngleCompare, EveryRowOfTheTable) {
  struct Row {
    int g, h;
    std::vector<int> m;
    int o;  // 0: code 19
  };
  const Row rows[] = {
      {+1, -1, {-1, 0, 1}, +1}, {+1, 0, {-1}, +1},    {+1, 0, {0, 1}, 0},
      {+1, +1, {-1}, +1},       {+1, +1, {0}, 0},     {+1, +1, {1}, -1},
      {0, 0, {-1, 0, 1}, 0},    {0, -1, {-1}, +1},    {0, -1, {0, 1}, 0},
      {0, +1, {-1, 0}, 0},      {0, +1, {1}, -1},     {-1, -1, {-1}, +1},
      {-1, -1, {0}, 0},         {-1, -1, {1}, -1},    {-1, 0, {-1, 0}, 0},
      {-1, 0, {1}, -1},         {-1, +1, {-1, 0, 1}, -1},
  };
  const auto sign = [](int64_t x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); };
  for (const Row& row : rows) {
    // Not every sign triple is possible (g > 0, h = 0 forces m < 0); each row has one that is.
    bool rowMet = false;
    for (const int m : row.m) {
      // Some a and b with these signs.
      bool found = false;
      for (int ax = -2; ax <= 2 && !found; ++ax)
        for (int ay = -2; ay <= 2 && !found; ++ay)
          for (int bx = -2; bx <= 2 && !found; ++bx)
            for (int by = -2; by <= 2 && !found; ++by) {
              if (sign(ay) != row.g || sign(by) != row.h || sign(ax * by - ay * bx) != m) continue;
              if ((ax == 0 && ay == 0) || (bx == 0 && by == 0)) continue;
              found = true;
              SCOPED_TRACE(testing::Message() << row.g << " " << row.h << " " << m);
              // r = (-1, 0) needs no reflection and is odd; mirrored in x it is not odd.
              const TTB_Vector2i a{ax, ay}, b{bx, by};
              const TTB_Vector2i ma{-ax, ay}, mb{-bx, by};
              // Turned a quarter either way the reference has x = 0; turning keeps the order.
              const TTB_Vector2i ca{ay, -ax}, cb{by, -bx};  // clockwise: r = (0, 1)
              const TTB_Vector2i wa{-ay, ax}, wb{-by, bx};  // counter-clockwise: r = (0, -1)
              if (row.o == 0) {
                EXPECT_EQ(RaisedMessage([&] { TB_AngleCompare(a, b, {-1, 0}); }), "TB error: #19, an angle comparison without a decision");
                EXPECT_EQ(RaisedMessage([&] { TB_AngleCompare(ca, cb, {0, 1}); }), "TB error: #19, an angle comparison without a decision");
                EXPECT_EQ(RaisedMessage([&] { TB_AngleCompare(wa, wb, {0, -1}); }), "TB error: #19, an angle comparison without a decision");
              } else {
                EXPECT_EQ(TB_AngleCompare(a, b, {-1, 0}), row.o);
                EXPECT_EQ(TB_AngleCompare(ma, mb, {1, 0}), -row.o);
                EXPECT_EQ(TB_AngleCompare(ca, cb, {0, 1}), row.o);
                EXPECT_EQ(TB_AngleCompare(wa, wb, {0, -1}), row.o);
              }
            }
      rowMet = rowMet || found;
    }
    EXPECT_TRUE(rowMet) << row.g << " " << row.h;
  }
}

struct TSelectionCase {
  int32_t w1, w2, level;
  bool selected, flipped;
};

TEST(TB_WindingNumbers, FacesAreSelectedWhereTheLevelLiesBetweenTheirSides) {
  TTBKernel k(Faces({{{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}}}));
  k.Triangulate();
  TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
  TTB_WindingNumbers_Implementation windings(*k.Triangulation, finder);
  const TSelectionCase cases[] = {
      {0, 1, 0, true, false},  {1, 0, 0, true, true},   {0, 0, 0, false, false},
      {-1, 0, 0, false, false}, {1, 2, 1, true, false}, {0, 2, 1, true, false},
      {2, 0, 1, true, true},   {0, 1, 1, false, false}, {1, 1, 1, false, false},
      {-1, 1, 0, true, false},
  };
  for (const TSelectionCase& c : cases) {
    windings.SetWindings(0, c.w1, c.w2);
    EXPECT_EQ(windings.IsFaceSelected(0, c.level), c.selected) << c.w1 << " " << c.w2;
    if (c.selected) {
      EXPECT_EQ(windings.IsFaceFlipped(0), c.flipped) << c.w1 << " " << c.w2;
    }
  }
}

// The normal of an output face against the normal of the plane its triangulation face lies in.
int32_t NormalSign(const TMeshFaceRecord* face, const TTB_Plane& plane) {
  const TVector3f n = QGM_GetFaceNormal(face);
  const double dot = double{n.x} * plane.Nx + double{n.y} * plane.Ny + double{n.z} * plane.Nz;
  return dot > 0 ? 1 : (dot < 0 ? -1 : 0);
}

TEST(TB_WindingNumbers, ExportsOfTwoDisjointSolidsAndOfCubesTouchingAlongAnEdge) {
  struct Case {
    const char* name;
    std::vector<std::vector<TTB_Triangle>> boxes;
    int32_t level;
    int32_t edgesAtTouch;  // output edges on the line x = 100, y = 100
  };
  const Case cases[] = {
      {"disjoint union",
       {BoxTriangles({0, 0, 0}, {100, 100, 100}), BoxTriangles({200, 0, 0}, {300, 100, 100})},
       0, 1},
      {"touching along an edge",
       {BoxTriangles({0, 0, 0}, {100, 100, 100}), BoxTriangles({100, 100, 0}, {200, 200, 100})},
       0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTBKernel k(Faces(c.boxes));
    k.Triangulate();
    k.Wind();
    for (int32_t i = 0; i < k.Triangulation->GetTriangleCount(); ++i) {
      EXPECT_TRUE(k.Windings->IsFaceSelected(i, c.level));
      EXPECT_FALSE(k.Windings->IsFaceFlipped(i) != (k.Triangulation->GetTriangle(i)->Weight < 0));
    }
    TQGM_BasicMesh mesh;
    k.Windings->ExportAtLevel(mesh, c.level, 1.0f);
    EXPECT_EQ(mesh.GetFaceCount(), k.Triangulation->GetTriangleCount());
    // Every point is a node, used or not.
    EXPECT_EQ(mesh.GetNodeCount(), k.Triangulation->GetPointCount());
    int32_t atTouch = 0;
    for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
      const TMeshEdgeRecord* e = mesh.GetEdge(i);
      EXPECT_EQ(QGM_GetEdgeFaceCount(e), 2) << "edge " << i;
      if (e->Node1->X == 100 && e->Node1->Y == 100 && e->Node2->X == 100 && e->Node2->Y == 100)
        ++atTouch;
    }
    EXPECT_EQ(atTouch, c.edgesAtTouch);
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
      const TTB_TriangulationTriangle& t = *k.Triangulation->GetTriangle(i);
      const TTB_Plane& plane = k.Scene->GetPlane(k.Triangulation->GetTrianglePlane(i));
      EXPECT_EQ(NormalSign(mesh.GetFace(i), plane), t.Weight > 0 ? 1 : -1);
    }
  }
}

// Two parallel triangles apart, each a face of its own.
std::unique_ptr<TTBKernel> TwoTrianglesApart() {
  const TTB_Triangle lower{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
  const TTB_Triangle apart{{0, 0, 50}, {100, 0, 50}, {0, 100, 50}};
  auto k = std::make_unique<TTBKernel>(Faces({{lower}, {apart}}));
  k->Triangulate();
  return k;
}

// The export map keeps an output edge per face and edge of that face; any other pair, and a
// pair not set yet, is "double edge not found!".
TEST(TB_TriangulationExportMap, OnlyTheFacesOwnEdgesHoldOutputEdges) {
  const auto k = TwoTrianglesApart();
  const TTB_Triangulation& t = *k->Triangulation;
  ASSERT_EQ(t.GetTriangleCount(), 2);
  TTB_TriangulationExportMap map(t);
  const int32_t own = t.GetTriangle(0)->Edges[2], other = t.GetTriangle(1)->Edges[0];
  const std::string missing = "double edge not found!";
  EXPECT_EQ(RaisedMessage([&] { map.GetFaceEdge(own, 0); }), missing);
  map.SetFaceEdge(own, 0, 7);
  EXPECT_EQ(map.GetFaceEdge(own, 0), 7);
  struct Case {
    int32_t edge, face;
  };
  for (const Case c : {Case{other, 0}, Case{own, 1}, Case{own, -1}, Case{own, 2}}) {
    EXPECT_EQ(RaisedMessage([&] { map.SetFaceEdge(c.edge, c.face, 3); }), missing)
        << c.edge << " " << c.face;
    EXPECT_EQ(RaisedMessage([&] { map.GetFaceEdge(c.edge, c.face); }), missing)
        << c.edge << " " << c.face;
  }
}

// Limited to some faces, the map holds output edges for those alone, each at its own place:
// every third face of a sphere (more faces than one word of the face bits), then none.
TEST(TB_TriangulationExportMap, LimitedToSomeFacesItHoldsTheirEdgesAlone) {
  TTBKernel k(Faces({SphereTriangles({1000, 1000, 1000}, 800, 12, 7)}));
  k.Triangulate();
  const TTB_Triangulation& t = *k.Triangulation;
  ASSERT_GT(t.GetTriangleCount(), 128);
  const std::string missing = "double edge not found!";
  for (const int32_t every : {3, 0}) {
    SCOPED_TRACE(every);
    std::vector<bool> kept(static_cast<size_t>(t.GetTriangleCount()));
    for (int32_t f = 0; f < t.GetTriangleCount(); ++f) kept[f] = every > 0 && f % every == 1;
    TTB_TriangulationExportMap map(t);
    map.LimitToFaces(kept);
    for (int32_t f = 0; f < t.GetTriangleCount(); ++f)
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t edge = t.GetTriangle(f)->Edges[k];
        if (kept[f]) map.SetFaceEdge(edge, f, 3 * f + k);
        else
          EXPECT_EQ(RaisedMessage([&] { map.SetFaceEdge(edge, f, 0); }), missing) << f;
      }
    for (int32_t f = 0; f < t.GetTriangleCount(); ++f)
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t edge = t.GetTriangle(f)->Edges[k];
        if (kept[f]) EXPECT_EQ(map.GetFaceEdge(edge, f), 3 * f + k) << f;
        else
          EXPECT_EQ(RaisedMessage([&] { map.GetFaceEdge(edge, f); }), missing) << f;
      }
  }
}

// Faces come back as they were added: the face's own edges in any order are kept in short
// form, any other record whole, and both keep their places.
TEST(TB_TriangulationExportMap, FacesComeBackAsAdded) {
  const auto k = TwoTrianglesApart();
  const TTB_Triangulation& t = *k->Triangulation;
  ASSERT_EQ(t.GetTriangleCount(), 2);
  const auto edge = [&](int32_t face, int32_t k) { return t.GetTriangle(face)->Edges[k]; };
  const TTB_ExportFace cases[] = {
      {1, {edge(1, 0), edge(1, 1), edge(1, 2)}, 0},
      {0, {edge(0, 1), edge(0, 0), edge(0, 2)}, 0},
      {0, {edge(0, 1), edge(0, 2), edge(0, 0)}, 0},
      {1, {edge(1, 2), edge(1, 1), edge(1, 0)}, 0},
      {0, {edge(0, 2), edge(0, 0), edge(0, 1)}, 0},
      {1, {edge(1, 0), edge(1, 2), edge(1, 1)}, 0},
      {0, {edge(0, 0), edge(0, 1), edge(0, 2)}, 5},  // a tag
      {0, {edge(0, 0), edge(1, 1), edge(0, 2)}, 0},  // an edge of another face
      {0, {edge(0, 0), edge(0, 0), edge(0, 2)}, 0},  // an edge twice
      {2, {edge(1, 0), edge(1, 1), edge(1, 2)}, 0},  // no such face
      {-1, {edge(1, 0), edge(1, 1), edge(1, 2)}, 0},
      {1, {edge(1, 1), edge(1, 0), edge(1, 2)}, 0},
  };
  TTB_TriangulationExportMap map(t);
  for (const TTB_ExportFace& f : cases)
    map.AddFace(f.Face, f.Edges[0], f.Edges[1], f.Edges[2], f.Tag);
  ASSERT_EQ(map.GetFaceCount(), static_cast<int32_t>(std::size(cases)));
  // The tag, the foreign edge, the edge twice and the two missing faces.
  EXPECT_EQ(map.GetWholeFaceCount(), 5);
  for (int32_t i = 0; i < map.GetFaceCount(); ++i) {
    const TTB_ExportFace f = map.GetFace(i);
    EXPECT_EQ(f.Face, cases[i].Face) << i;
    EXPECT_EQ(f.Tag, cases[i].Tag) << i;
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(f.Edges[k], cases[i].Edges[k]) << i << " " << k;
  }
}

TEST(TB_Triangulation, ExportAllFlipsExactlyTheNegativeWeightsAndKeepsWeightZero) {
  const TTB_Triangle lower{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
  const TTB_Triangle lowerFlipped{{0, 0, 0}, {0, 100, 0}, {100, 0, 0}};
  const TTB_Triangle apart{{0, 0, 50}, {0, 100, 50}, {100, 0, 50}};  // weight -1
  const TTB_Triangle above{{0, 0, 90}, {100, 0, 90}, {0, 100, 90}};  // weight 1
  TTBKernel k(Faces({{lower, lowerFlipped, apart, above}}));
  k.Triangulate();
  TQGM_BasicMesh mesh;
  k.Triangulation->ExportAll(mesh, 2.0f);
  ASSERT_EQ(mesh.GetFaceCount(), k.Triangulation->GetTriangleCount());
  std::map<int32_t, int32_t> weights;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TTB_TriangulationTriangle& t = *k.Triangulation->GetTriangle(i);
    ++weights[t.Weight];
    const TTB_Plane& plane = k.Scene->GetPlane(k.Triangulation->GetTrianglePlane(i));
    EXPECT_EQ(NormalSign(mesh.GetFace(i), plane), t.Weight < 0 ? -1 : 1);
  }
  EXPECT_EQ(weights, (std::map<int32_t, int32_t>{{-1, 1}, {0, 1}, {1, 1}}));
  // Scaled by the grid unit.
  float maxZ = 0;
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) maxZ = std::max(maxZ, mesh.GetNode(i)->Z);
  EXPECT_EQ(maxZ, 180.0f);
}

} // namespace

namespace {

// The cancel query is asked before the first component and then after every hundredth only.
TEST(TB_WindingNumbers, TheCancelQueryIsAskedEveryHundredComponents) {
  std::vector<std::vector<TTB_Triangle>> boxes;
  for (int32_t i = 0; i < 3; ++i) boxes.push_back(BoxTriangles({200 * i, 0, 0}, {200 * i + 100, 100, 100}));
  TTBKernel k(Faces(boxes));
  k.Triangulate();
  TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
  TTB_WindingNumbers_Implementation windings(*k.Triangulation, finder);
  int32_t asked = 0;
  windings.Compute(nullptr, [&] {
    ++asked;
    return false;
  });
  EXPECT_EQ(asked, 1);
  TTB_WindingNumbers_Implementation cancelled(*k.Triangulation, finder);
  EXPECT_EQ(RaisedMessage([&] { cancelled.Compute(nullptr, [] { return true; }); }),
            "calculation terminated");
  // Asked before the first component: none is done.
  for (int32_t c = 0; c < cancelled.GetComponents().GetCount(); ++c)
    EXPECT_FALSE(cancelled.GetComponents().GetComponent(c)->IsDone()) << c;
}

// Two triangles of different planes joined at one edge are one component, whichever place
// that edge takes among the triangulation's edges.
TEST(TB_WindingNumbers, FacesJoinedAtOneEdgeAreOneComponent) {
  const TTB_Point a{0, 0, 0}, b{100, 0, 0}, c{0, 100, 0}, d{0, 0, 100};
  const TTB_Triangle firsts[] = {{a, b, c}, {b, c, a}, {c, a, b}};
  for (const TTB_Triangle& first : firsts) {
    TTBKernel k(Faces({{first, {a, d, b}}}));
    k.Triangulate();
    TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe);
    TTB_WindingNumbers_Implementation windings(*k.Triangulation, finder);
    windings.BuildComponents();
    EXPECT_EQ(windings.GetComponents().GetCount(), 1);
    for (int32_t i = 0; i < k.Triangulation->GetTriangleCount(); ++i)
      EXPECT_EQ(windings.GetComponents().GetComponentOf(i), 0) << i;
  }
}

} // namespace

namespace {

// On the plane x - 2z = 0 (normal (1, 0, -2), negative along the ray) a z ray through (ru, rv)
// meets z = ru / 2; the parameter keeps a positive denominator.
TEST(TB_SeedFinder, HitParametersOnASlantedPlane) {
  TTBKernel k(Faces({{{{0, 0, 0}, {110, 0, 0}, {0, 100, 0}},
                      {{0, -50, 0}, {100, -50, 50}, {0, 100, 0}}}}));
  k.Triangulate();
  TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
  const TTB_Plane& slanted = k.Scene->GetPlane(k.Scene->GetTriangle(1).Plane);
  ASSERT_EQ(slanted.Nx, 1);
  ASSERT_EQ(slanted.Nz, -2);
  TTB_SceneBucketRayNU ray(k.Scene->GetTriangle(0), 2, finder, 32003, 11);
  const TTB_RayHit hit = ray.GetHitParameter(k.Scene->GetTriangle(1));
  EXPECT_GT(hit.Denominator, 0);
  EXPECT_TRUE(hit.Numerator * 2 == static_cast<__int128>(ray.GetU()) * hit.Denominator);
  // Below the hit of the plane z = 0 at 0: z = 5 > 0.
  const TTB_RayHit flat = ray.GetHitParameter(k.Scene->GetTriangle(0));
  EXPECT_EQ(TB_CompareHits(flat, hit), -1);
}

} // namespace

namespace {

// A sliver of the top face that lies on one grid line is dropped; its neighbours meet the
// diagonal at its middle vertex (a T-junction) and the result is still a closed box.
TEST(TB_WindingNumbers, ACollapsedSliverLeavesAClosedResult) {
  const TTB_Point p0{0, 0, 100}, p1{100, 0, 100}, p2{100, 100, 100}, p3{0, 100, 100},
      m{50, 50, 100};
  std::vector<TTB_Triangle> box;
  for (const TTB_Triangle& t : BoxTriangles({0, 0, 0}, {100, 100, 100}))
    if (!(t.A.z == 100 && t.B.z == 100 && t.C.z == 100)) box.push_back(t);
  box.push_back({p0, p1, m});
  box.push_back({p1, p2, m});
  box.push_back({p0, m, p2});  // the sliver, collinear on the grid
  box.push_back({p0, p2, p3});
  TTBKernel k(Faces({box}));
  EXPECT_EQ(k.Scene->GetTriangleCount(), static_cast<int32_t>(box.size()) - 1);
  k.Triangulate();
  k.Wind();
  TQGM_BasicMesh mesh;
  k.Windings->ExportAtLevel(mesh, 0, 1.0f);
  float volume = 0, area = 0;
  mesh.GetVolumeAndArea(volume, area, nullptr);
  EXPECT_FLOAT_EQ(volume, 1e6f);
  EXPECT_TRUE(mesh.IsClosedAndOriented());
}

} // namespace

TEST(TB_TriangulationTopology, ListsMadeOnSeveralThreadsMatchTheSerialOnes) {
  // Crossing boxes, boxes touching along an edge and a box sharing a face: edges with one to
  // several faces.
  TTBKernel k(Faces({BoxTriangles({0, 0, 0}, {100, 100, 100}),
                     BoxTriangles({50, 50, 50}, {150, 150, 150}),
                     BoxTriangles({100, 100, -100}, {200, 200, 0}),
                     BoxTriangles({0, 0, -100}, {100, 100, 0})}));
  k.Triangulate();
  const TTB_Triangulation& t = *k.Triangulation;
  const TTB_TriangulationTopology serial(t);
  bool manyFaces = false;
  for (int32_t e = 0; e < t.GetEdgeCount(); ++e) {
    const std::span<const int32_t> faces = serial.GetFaces(e);
    manyFaces = manyFaces || faces.size() > 2;
    EXPECT_TRUE(std::is_sorted(faces.begin(), faces.end(), std::greater<int32_t>())) << e;
  }
  ASSERT_TRUE(manyFaces);
  // Every face at each of its edges, once, and no other face.
  std::vector<std::vector<int32_t>> expected(static_cast<size_t>(t.GetEdgeCount()));
  for (int32_t f = t.GetTriangleCount(); f-- > 0;)
    for (const int32_t e : t.GetTriangle(f)->Edges) expected[e].push_back(f);
  for (int32_t e = 0; e < t.GetEdgeCount(); ++e) {
    const std::span<const int32_t> faces = serial.GetFaces(e);
    EXPECT_EQ(std::vector<int32_t>(faces.begin(), faces.end()), expected[e]) << e;
  }
  for (const int32_t threads : {2, 3, 8})
    for (const int32_t grain : {1, 3, 7}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, grain " << grain);
      const TTB_TriangulationTopology parallel(t, threads, grain);
      for (int32_t e = 0; e < t.GetEdgeCount(); ++e) {
        const std::span<const int32_t> a = serial.GetFaces(e), b = parallel.GetFaces(e);
        EXPECT_EQ(std::vector<int32_t>(a.begin(), a.end()), std::vector<int32_t>(b.begin(), b.end()))
            << e;
      }
    }
}

// Boxes touching along an edge and sharing a face, one crossing two: edges of four faces, where
// the pairing chooses by angle, faces that are not selected, and edges of more than two faces.
std::vector<TTBTestFace> TouchingBoxes() {
  return Faces({BoxTriangles({0, 0, 0}, {100, 100, 100}),
                BoxTriangles({100, 100, 0}, {200, 200, 100}),
                BoxTriangles({50, 0, 0}, {150, 100, 100}),
                BoxTriangles({0, 0, -100}, {100, 100, 0})});
}

// Every output edge's ends, then every face with its edges and their output edges.
std::vector<int32_t> DescribeMap(const TTB_TriangulationExportMap& map) {
  std::vector<int32_t> d;
  for (int32_t i = 0; i < map.GetEdgeCount(); ++i)
    d.insert(d.end(), {map.GetEdge(i).A, map.GetEdge(i).B});
  for (int32_t i = 0; i < map.GetFaceCount(); ++i) {
    const TTB_ExportFace f = map.GetFace(i);
    d.insert(d.end(), {-1, f.Face, f.Edges[0], f.Edges[1], f.Edges[2], f.Tag});
    for (const int32_t e : f.Edges) d.push_back(map.GetFaceEdge(e, f.Face));
    int32_t edges[3];
    map.GetFaceEdges(i, edges);
    d.insert(d.end(), std::begin(edges), std::end(edges));
  }
  return d;
}

// The map of pairing each edge's selected faces in edge order, the highest face first, as one
// pass over the edges with their face lists does: an output edge per pair, set for both faces
// (a face chosen again takes the later pair).
std::vector<int32_t> PairedEdgeByEdge(const TTB_Triangulation& t,
                                      TTB_WindingNumbers_Implementation& windings, int32_t level) {
  const TTB_TriangulationTopology topology(t);
  TTB_TriangulationExportMap map(t);
  map.LimitToFaces([&](int32_t f) { return windings.IsFaceSelected(f, level); }, 1);
  for (int32_t edge = 0; edge < t.GetEdgeCount(); ++edge) {
    std::vector<int32_t> list, paired;
    for (const int32_t f : topology.GetFaces(edge))
      if (windings.IsFaceSelected(f, level)) list.push_back(f);
    while (!list.empty()) {
      const int32_t f = list.back();
      list.pop_back();
      if (std::find(paired.begin(), paired.end(), f) != paired.end()) continue;
      const TTB_Side s = windings.IsFaceFlipped(f) ? TTB_Side::Back : TTB_Side::Front;
      const int32_t p = windings.ChooseNext(f, edge, s, list).Face;
      const int32_t output = map.AddEdge(t.GetEdge(edge)->A, t.GetEdge(edge)->B);
      map.SetFaceEdge(edge, f, output);
      map.SetFaceEdge(edge, p, output);
      paired.push_back(p);
    }
  }
  map.AddOwnFaces([&](int32_t f) { return windings.IsFaceFlipped(f); }, 1);
  return DescribeMap(map);
}

// The map pairs only the edges of more than two selected faces by angle, and finds every
// face's output edges by its own edges once the edge topology is gone: the map is the one of
// pairing edge by edge, on any number of threads, in parts of any size (parts of whole words of
// 64 edges, some of them empty), from the numbers or from the kept selection.
TEST(TB_WindingNumbers, ExportMapsPairedOnSeveralThreadsMatchTheSerialOne) {
  const std::vector<TTBTestFace> scenes[] = {
      TouchingBoxes(),
      Faces({SphereTriangles({1000, 1000, 1000}, 600, 24, 12),
             SphereTriangles({1350, 1200, 1100}, 600, 24, 12)}),
  };
  for (const std::vector<TTBTestFace>& scene : scenes) {
    TTBKernel k(scene);
    k.Triangulate();
    const TTB_Triangulation& t = *k.Triangulation;
    SCOPED_TRACE(testing::Message() << t.GetEdgeCount() << " edges");
    const auto describe = [&](int32_t threads, size_t grain, int32_t level, bool keepSelection) {
      TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
      TTB_WindingNumbers_Implementation windings(*k.Triangulation, finder, threads);
      windings.Compute(nullptr, {});
      if (keepSelection) windings.KeepSelectionOnly(level);
      windings.SetExportGrain(grain);
      TTB_TriangulationExportMap map(t);
      windings.BuildExportMap(map, level);
      return DescribeMap(map);
    };
    for (const int32_t level : {0, 1}) {
      TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
      TTB_WindingNumbers_Implementation windings(*k.Triangulation, finder);
      windings.Compute(nullptr, {});
      const std::vector<int32_t> edgeByEdge = PairedEdgeByEdge(t, windings, level);
      const std::vector<int32_t> serial = describe(1, 4096, level, false);
      ASSERT_FALSE(serial.empty());
      EXPECT_EQ(serial, edgeByEdge) << "level " << level;
      EXPECT_EQ(describe(1, 4096, level, true), serial) << "selection kept, level " << level;
      for (const int32_t threads : {2, 3, 8})
        for (const size_t grain : {1, 5, 70})
          EXPECT_EQ(describe(threads, grain, level, threads == 3), serial)
              << threads << " threads, grain " << grain << ", level " << level;
    }
  }
}

// A sphere whose triangles come in an order of no use to a sweep over the faces by id: one
// piece, but the two sweeps leave faces that only the sweeps over those left reach.
std::vector<TTB_Triangle> ShuffledSphere() {
  std::vector<TTB_Triangle> sphere = SphereTriangles({1000, 1000, 1000}, 600, 24, 12);
  std::mt19937 random(7);
  std::shuffle(sphere.begin(), sphere.end(), random);
  return sphere;
}

std::vector<TTB_Triangle> ShuffledCrossingSpheres() {
  std::vector<TTB_Triangle> spheres = SphereTriangles({1000, 1000, 1000}, 600, 24, 12);
  const std::vector<TTB_Triangle> second = SphereTriangles({1350, 1200, 1100}, 600, 24, 12);
  spheres.insert(spheres.end(), second.begin(), second.end());
  std::mt19937 random(11);
  std::shuffle(spheres.begin(), spheres.end(), random);
  return spheres;
}

// The hook comes once, after the last seed: the seed finder it frees is not asked again, and the
// numbers are those found without it. Faces that form one piece have their only seed found
// before the components are made, so the hook comes before them; faces of more pieces (two
// side by side, one inside the other, whose seed ray meets the outer one) have the later seeds
// found once the components are known, and the hook comes when all but the last are done. The
// first seed is found while the faces are checked on another thread, where there are several,
// also where the components are found and propagated on several threads in small parts.
TEST(TB_WindingNumbers, TheSeedFinderMayGoOnceTheLastSeedIsFound) {
  struct Case {
    const char* name;
    std::vector<TTBTestFace> faces;
    bool onePiece;
  };
  const Case cases[] = {
      {"one box", Faces({BoxTriangles({0, 0, 0}, {100, 100, 100})}), true},
      {"crossing spheres",
       Faces({SphereTriangles({1000, 1000, 1000}, 600, 24, 12),
              SphereTriangles({1350, 1200, 1100}, 600, 24, 12)}),
       true},
      {"a sphere in shuffled order", Faces({ShuffledSphere()}), true},
      {"two boxes side by side",
       Faces({BoxTriangles({0, 0, 0}, {100, 100, 100}), BoxTriangles({200, 0, 0}, {300, 100, 100})}),
       false},
      {"a box inside a box",
       Faces({BoxTriangles({0, 0, 0}, {300, 300, 300}), BoxTriangles({100, 100, 100}, {200, 200, 200})}),
       false},
      {"a sphere in shuffled order beside a box",
       Faces({ShuffledSphere(), BoxTriangles({2000, 0, 0}, {2100, 100, 100})}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTBKernel k(c.faces);
    k.Triangulate();
    const int32_t count = k.Triangulation->GetTriangleCount();
    std::vector<std::pair<int32_t, int32_t>> expected;
    {
      TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
      TTB_WindingNumbers_Implementation windings(*k.Triangulation, finder);
      windings.Compute(nullptr, {});
      for (int32_t f = 0; f < count; ++f)
        expected.emplace_back(windings.GetWindings(f).W1, windings.GetWindings(f).W2);
    }
    for (const auto [threads, grain] : {std::pair{1, 65536}, {8, 65536}, {8, 4}, {3, 1}}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, grain " << grain);
      auto finder =
          std::make_unique<TTB_SeedFinderNU>(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
      TTB_WindingNumbers_Implementation windings(*k.Triangulation, *finder, threads);
      windings.SetPropagationGrain(static_cast<size_t>(grain));
      int32_t calls = 0, doneBefore = -1, componentsBefore = -1;
      windings.SetSeedsDoneHook([&] {
        ++calls;
        doneBefore = 0;
        componentsBefore = windings.GetComponents().GetCount();
        for (int32_t i = 0; i < componentsBefore; ++i)
          doneBefore += windings.GetComponents().GetComponent(i)->IsDone() ? 1 : 0;
        finder.reset();
      });
      windings.Compute(nullptr, {});
      EXPECT_EQ(calls, 1);
      const int32_t components = windings.GetComponents().GetCount();
      EXPECT_EQ(components > 1, !c.onePiece);
      EXPECT_EQ(componentsBefore, c.onePiece ? 0 : components);
      EXPECT_EQ(doneBefore, c.onePiece ? 0 : components - 1);
      for (int32_t f = 0; f < count; ++f)
        EXPECT_EQ(std::make_pair(windings.GetWindings(f).W1, windings.GetWindings(f).W2),
                  expected[f])
            << f;
    }
  }
}

namespace {

class TOnePieceCheck : public TTB_WindingNumbers_Implementation {
public:
  using TTB_WindingNumbers_Implementation::TTB_WindingNumbers_Implementation;
  using TTB_WindingNumbers::FormsOnePiece;
};

} // namespace

// On several threads each range of face ids reaches what it can from its own first face; the
// ranges are joined where their faces share an edge, and the faces they left are reached through
// any of them. Every range must be joined to the first for one piece: two spheres whose faces
// alternate share no edge although every range holds faces of both, and a lone face at the end
// starts a range of its own. The faces of one piece in no order are reached mostly among those
// left, each joining the ranges whose edges it meets; so are those a range leaves once it may
// start no more regions.
TEST(TB_WindingNumbers, FacesFormOnePieceOnAnyNumberOfThreads) {
  const std::vector<TTB_Triangle> first = SphereTriangles({1000, 1000, 1000}, 600, 24, 12);
  const std::vector<TTB_Triangle> apart = SphereTriangles({3000, 1000, 1000}, 600, 24, 12);
  std::vector<TTB_Triangle> alternating;
  for (size_t i = 0; i < first.size(); ++i) alternating.insert(alternating.end(), {first[i], apart[i]});
  std::vector<TTB_Triangle> halvesSwapped(first.begin() + first.size() / 2, first.end());
  halvesSwapped.insert(halvesSwapped.end(), first.begin(), first.begin() + first.size() / 2);
  std::vector<TTB_Triangle> loneFace = first;
  loneFace.push_back({{5000, 0, 0}, {5100, 0, 0}, {5000, 100, 0}});
  struct Case {
    const char* name;
    std::vector<TTBTestFace> faces;
    bool onePiece;
  };
  const Case cases[] = {
      {"crossing spheres",
       Faces({first, SphereTriangles({1350, 1200, 1100}, 600, 24, 12)}), true},
      {"a sphere in shuffled order", Faces({ShuffledSphere()}), true},
      {"a sphere whose halves come the other way round", Faces({halvesSwapped}), true},
      {"two spheres apart, their faces alternating", Faces({alternating}), false},
      {"two spheres apart, one after the other", Faces({first, apart}), false},
      {"a sphere and a lone face after it", Faces({loneFace}), false},
      {"a small box between two spheres",
       Faces({first, BoxTriangles({5000, 0, 0}, {5100, 100, 100}), apart}), false},
      {"a sphere inside a sphere",
       Faces({first, SphereTriangles({1000, 1000, 1000}, 300, 12, 6)}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTBKernel k(c.faces);
    k.Triangulate();
    ASSERT_GT(k.Triangulation->GetTriangleCount(), 256);
    struct Run {
      int32_t threads, grain, regions;
    };
    for (const Run r : {Run{1, 1, 1}, {2, 64, 65535}, {3, 1, 65535}, {8, 1, 65535}, {8, 64, 65535},
                        {8, 100000, 1}, {3, 1, 1}, {8, 64, 2}}) {
      SCOPED_TRACE(testing::Message() << r.threads << " threads, grain " << r.grain << ", "
                                      << r.regions << " regions");
      TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
      TOnePieceCheck check(*k.Triangulation, finder, r.threads);
      check.SetPropagationGrain(static_cast<size_t>(r.grain));
      check.SetRegionsPerRange(static_cast<size_t>(r.regions));
      EXPECT_EQ(check.FormsOnePiece(), c.onePiece);
    }
  }
}

// Faces past the first word of 64 and both levels, where a face is selected at one and not at
// the other: the bits must answer as the numbers did, and for no other level.
TEST(TB_WindingNumbers, TheKeptSelectionAnswersAsTheNumbersDid) {
  TTBKernel k(TouchingBoxes());
  k.Triangulate();
  const int32_t count = k.Triangulation->GetTriangleCount();
  ASSERT_GT(count, 64);
  for (const int32_t threads : {1, 3})
    for (const int32_t level : {0, 1}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, level " << level);
      TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
      TTB_WindingNumbers_Implementation windings(*k.Triangulation, finder, threads);
      windings.Compute(nullptr, {});
      std::vector<bool> selected, flipped;
      for (int32_t f = 0; f < count; ++f) {
        selected.push_back(windings.IsFaceSelected(f, level));
        flipped.push_back(windings.IsFaceFlipped(f));
      }
      ASSERT_NE(std::count(selected.begin(), selected.end(), true), 0);
      ASSERT_NE(std::count(selected.begin(), selected.end(), false), 0);
      ASSERT_NE(std::count(flipped.begin(), flipped.end(), true), 0);
      windings.KeepSelectionOnly(level);
      for (int32_t f = 0; f < count; ++f) {
        EXPECT_EQ(windings.IsFaceSelected(f, level), selected[f]) << f;
        EXPECT_EQ(windings.IsFaceFlipped(f), flipped[f]) << f;
      }
      windings.KeepSelectionOnly(level);
      EXPECT_THROW(windings.IsFaceSelected(0, 1 - level), EKorvane);
      EXPECT_THROW(windings.KeepSelectionOnly(1 - level), EKorvane);
    }
}

namespace {

// Every record of the mesh as numbers, pointers as indexes, coordinates bit for bit.
std::vector<int64_t> DescribeMesh(const TQGM_VirtualMesh& mesh) {
  std::vector<int64_t> d;
  const auto edge = [](const TMeshEdgeRecord* e) -> int64_t { return e ? e->Index : -1; };
  const auto face = [](const TMeshFaceRecord* f) -> int64_t { return f ? f->Index : -1; };
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const TMeshNodeRecord* n = mesh.GetNode(i);
    for (const float c : {n->X, n->Y, n->Z}) d.push_back(std::bit_cast<int32_t>(c));
    d.push_back(n->Tag);
  }
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* e = mesh.GetEdge(i);
    d.insert(d.end(), {-2, e->Node1->Tag, e->Node2->Tag, face(e->Face1), face(e->Face2), e->Index,
                       e->Tag});
  }
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* f = mesh.GetFace(i);
    d.insert(d.end(), {-3, edge(f->Edge1), edge(f->Edge2), edge(f->Edge3), f->Tag, f->Index});
  }
  return d;
}

// A basic mesh is filled on several threads, any other mesh record by record: the same records,
// the faces' links to their edges too (made as the faces are filled, where the map knows which
// face each edge takes first), on meshes with edges of two faces and of more.
TEST(TB_Triangulation, MeshesWrittenOnSeveralThreadsAreThoseWrittenOneByOne) {
  const std::vector<TTBTestFace> meshes[] = {
      TouchingBoxes(),
      Faces({BoxTriangles({0, 0, 0}, {100, 100, 100}), BoxTriangles({100, 100, 0}, {200, 200, 100})}),
      Faces({SphereTriangles({1000, 1000, 1000}, 600, 24, 12),
             SphereTriangles({1350, 1200, 1100}, 600, 24, 12)}),
  };
  for (const std::vector<TTBTestFace>& faces : meshes) {
    TTBKernel k(faces);
    k.Triangulate();
    const TTB_Triangulation& t = *k.Triangulation;
    const auto oneByOne = [](const std::function<void(TQGM_VirtualMesh&)>& write) {
      TQGM_Mesh_Advanced mesh;
      write(mesh);
      return DescribeMesh(mesh);
    };
    const auto onThreads = [](const std::function<void(TQGM_VirtualMesh&)>& write) {
      TQGM_BasicMesh mesh;
      write(mesh);
      return DescribeMesh(mesh);
    };
    // A map paired on several threads knows the order in which the edges take their faces.
    for (const auto& [level, pairingThreads] : {std::pair{0, 1}, {1, 1}, {0, 3}, {1, 3}}) {
      TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
      TTB_WindingNumbers_Implementation windings(*k.Triangulation, finder, pairingThreads);
      windings.Compute(nullptr, {});
      TTB_TriangulationExportMap map(t);
      windings.BuildExportMap(map, level);
      EXPECT_EQ(map.KnowsLinkOrder(), pairingThreads > 1);
      int32_t inOrderFaces = 0;
      for (int32_t i = 0; map.KnowsLinkOrder() && i < map.GetFaceCount(); ++i) {
        uint8_t second, inOrder;
        map.GetFaceLinkOrder(i, second, inOrder);
        inOrderFaces += inOrder != 0 ? 1 : 0;
      }
      // Two boxes touching along an edge alone: its four faces are all in the union, paired by
      // angle, and linked in face order.
      if (pairingThreads > 1 && level == 0 && &faces == &meshes[1]) EXPECT_GT(inOrderFaces, 0);
      const std::vector<int64_t> expected =
          oneByOne([&](TQGM_VirtualMesh& mesh) { t.WriteMesh(mesh, map, 0.5f); });
      // The boxes touching along an edge alone have no common inside.
      if (level == 0 || &faces != &meshes[1])
        ASSERT_GT(expected.size(), 4u * static_cast<size_t>(t.GetPointCount()));
      for (const int32_t threads : {1, 3, 8})
        EXPECT_EQ(onThreads([&](TQGM_VirtualMesh& mesh) { t.WriteMesh(mesh, map, 0.5f, threads); }),
                  expected)
            << "level " << level << ", pairing on " << pairingThreads << ", " << threads
            << " threads";
    }
    const std::vector<int64_t> all =
        oneByOne([&](TQGM_VirtualMesh& mesh) { t.ExportAll(mesh, 0.5f); });
    for (const int32_t threads : {1, 3, 8})
      EXPECT_EQ(onThreads([&](TQGM_VirtualMesh& mesh) { t.ExportAll(mesh, 0.5f, threads); }), all)
          << threads << " threads";
  }
}

// Output faces over their own edges, added at once for the faces a map is limited to, are the
// records adding them one by one gives: in face order, flipped ones over edges 1, 0, 2.
TEST(TB_TriangulationExportMap, OwnFacesAddedAtOnceAreThoseAddedOneByOne) {
  TTBKernel k(TouchingBoxes());
  k.Triangulate();
  const TTB_Triangulation& t = *k.Triangulation;
  const int32_t count = t.GetTriangleCount();
  std::vector<bool> selected(static_cast<size_t>(count));
  for (int32_t f = 0; f < count; ++f) selected[f] = f % 3 != 1;
  const auto flipped = [](int32_t f) { return f % 4 < 2; };
  TTB_TriangulationExportMap one(t);
  one.LimitToFaces(selected);
  for (int32_t f = 0; f < count; ++f) {
    if (!selected[f]) continue;
    const TTB_TriangulationTriangle& face = *t.GetTriangle(f);
    if (flipped(f))
      one.AddFace(f, face.Edges[1], face.Edges[0], face.Edges[2], 0);
    else
      one.AddFace(f, face.Edges[0], face.Edges[1], face.Edges[2], 0);
  }
  for (const int32_t threads : {1, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    TTB_TriangulationExportMap map(t);
    map.LimitToFaces([&](int32_t f) { return selected[f]; }, threads);
    EXPECT_EQ(map.GetLimitedCount(), one.GetLimitedCount());
    map.AddOwnFaces(flipped, threads);
    ASSERT_EQ(map.GetFaceCount(), one.GetFaceCount());
    EXPECT_EQ(map.GetWholeFaceCount(), 0);
    for (int32_t i = 0; i < map.GetFaceCount(); ++i) {
      const TTB_ExportFace a = map.GetFace(i), b = one.GetFace(i);
      EXPECT_EQ((std::array<int32_t, 5>{a.Face, a.Edges[0], a.Edges[1], a.Edges[2], a.Tag}),
                (std::array<int32_t, 5>{b.Face, b.Edges[0], b.Edges[1], b.Edges[2], b.Tag}))
          << i;
    }
    // Limited by bits (those past the last face do not count) and filled as the faces are
    // added: the faces and their output edges of a limit by selection, filled, then added.
    std::vector<uint64_t> bits(static_cast<size_t>(count) / 64 + 2, ~uint64_t{0});
    for (int32_t f = 0; f < count; ++f)
      if (!selected[f]) bits[static_cast<size_t>(f) / 64] &= ~(uint64_t{1} << (f % 64));
    const auto fill = [&](int32_t face, int32_t* outputs) {
      for (int32_t k = 0; k < 3; ++k) outputs[k] = 3 * face + k;
    };
    TTB_TriangulationExportMap separate(t), fused(t);
    separate.LimitToFaces([&](int32_t f) { return selected[f]; }, threads);
    separate.FillFaceEdges(threads, fill);
    separate.AddOwnFaces(flipped, threads);
    fused.LimitToFaceBits(bits);
    EXPECT_EQ(fused.GetLimitedCount(), one.GetLimitedCount());
    int32_t filled = 0;
    fused.FillFaceEdgesAddingOwnFaces(threads, flipped, [&](int32_t face, int32_t* outputs) {
      std::atomic_ref<int32_t>(filled).fetch_add(1);
      fill(face, outputs);
    });
    EXPECT_EQ(filled, one.GetLimitedCount());
    ASSERT_EQ(fused.GetFaceCount(), separate.GetFaceCount());
    for (int32_t i = 0; i < fused.GetFaceCount(); ++i) {
      const TTB_ExportFace a = fused.GetFace(i), b = separate.GetFace(i);
      int32_t ea[3], eb[3];
      fused.GetFaceEdges(i, ea);
      separate.GetFaceEdges(i, eb);
      EXPECT_EQ((std::array<int32_t, 7>{a.Face, a.Edges[0], a.Edges[1], a.Edges[2], ea[0], ea[1], ea[2]}),
                (std::array<int32_t, 7>{b.Face, b.Edges[0], b.Edges[1], b.Edges[2], eb[0], eb[1], eb[2]}))
          << i;
    }
    // The faces hold their output edges in the places the limit gave them.
    map.AddEdges(1, threads);
    const int32_t last = count - 1 - (count - 1) % 3;
    map.SetFaceEdge(t.GetTriangle(last)->Edges[2], last, 0);
    EXPECT_EQ(map.GetFaceEdge(t.GetTriangle(last)->Edges[2], last), 0);
    EXPECT_EQ(RaisedMessage([&] { map.SetFaceEdge(t.GetTriangle(1)->Edges[0], 1, 0); }),
              "double edge not found!");
  }
  // A map not limited takes every face.
  TTB_TriangulationExportMap everyOne(t), every(t);
  for (int32_t f = 0; f < count; ++f) {
    const TTB_TriangulationTriangle& face = *t.GetTriangle(f);
    if (flipped(f))
      everyOne.AddFace(f, face.Edges[1], face.Edges[0], face.Edges[2], 0);
    else
      everyOne.AddFace(f, face.Edges[0], face.Edges[1], face.Edges[2], 0);
  }
  every.AddOwnFaces(flipped, 3);
  ASSERT_EQ(every.GetFaceCount(), count);
  for (int32_t i = 0; i < count; ++i) {
    const TTB_ExportFace a = every.GetFace(i), b = everyOne.GetFace(i);
    EXPECT_EQ((std::array<int32_t, 4>{a.Face, a.Edges[0], a.Edges[1], a.Edges[2]}),
              (std::array<int32_t, 4>{b.Face, b.Edges[0], b.Edges[1], b.Edges[2]}))
        << i;
  }
}

// The corners of every written face get the colours interpolated from their source face, the
// same on any number of threads as when written one by one.
TEST(TB_Triangulation, FaceInformationWrittenOnSeveralThreadsIsThatWrittenOneByOne) {
  TTBKernel k(TouchingBoxes());
  const int32_t count = k.Scene->GetTriangleCount();
  auto info = std::make_unique<TQGM_MeshInformation_ColoredNodes>(count);
  for (int32_t i = 0; i < count; ++i)
    *info->GetRecord(i) = {{static_cast<uint32_t>(i) * 0x010203u, 0x00FF0000u,
                            0x000000FFu + 16u * static_cast<uint32_t>(i)}};
  k.Scene->GetInformationHandler().Add(std::move(info));
  k.Triangulate();
  const TTB_Triangulation& t = *k.Triangulation;
  TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
  TTB_WindingNumbers_Implementation windings(*k.Triangulation, finder);
  windings.Compute(nullptr, {});
  TTB_TriangulationExportMap map(t);
  windings.BuildExportMap(map, 0);
  const auto colours = [](const TQGM_VirtualMesh& mesh) {
    std::vector<uint32_t> all;
    const auto* kind = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
    for (int32_t i = 0; kind != nullptr && i < mesh.GetFaceCount(); ++i) {
      const TMeshColoredNodesRecord* r = kind->GetRecord(mesh.GetFace(i)->Index);
      all.insert(all.end(), std::begin(r->Colours), std::end(r->Colours));
    }
    return all;
  };
  TQGM_Mesh_Advanced oneByOne;
  t.WriteMesh(oneByOne, map, 0.5f);
  const std::vector<uint32_t> expected = colours(oneByOne);
  ASSERT_EQ(expected.size(), 3u * static_cast<size_t>(map.GetFaceCount()));
  // Many faces are source faces left whole: their corners carry their source's colours.
  std::set<std::array<uint32_t, 3>> sourceColours;
  for (int32_t i = 0; i < count; ++i) {
    const auto u = static_cast<uint32_t>(i);
    std::array<uint32_t, 3> c{u * 0x010203u, 0x00FF0000u, 0x000000FFu + 16u * u};
    std::sort(c.begin(), c.end());
    sourceColours.insert(c);
  }
  size_t whole = 0;
  for (size_t f = 0; f < expected.size(); f += 3) {
    std::array<uint32_t, 3> c{expected[f], expected[f + 1], expected[f + 2]};
    std::sort(c.begin(), c.end());
    whole += sourceColours.count(c);
  }
  EXPECT_GT(5 * whole, expected.size() / 3) << whole << " faces with their source's colours";
  for (const int32_t threads : {1, 3, 8}) {
    TQGM_BasicMesh mesh;
    t.WriteMesh(mesh, map, 0.5f, threads);
    EXPECT_EQ(colours(mesh), expected) << threads << " threads";
  }
}

} // namespace

// Large components are propagated on several threads, or by sweeps over the face ids on one,
// and checked at every edge; where the faces' numbers cannot hold at every edge (a box with one
// face turned over, whose numbers the order of the walks decides) the component is propagated
// serially again. Either way every face gets the numbers of the serial propagation.
TEST(TB_WindingNumbers, ComponentsPropagatedOnSeveralThreadsGetTheSerialNumbers) {
  std::vector<TTB_Triangle> turned = BoxTriangles({0, 0, 0}, {100, 100, 100});
  std::swap(turned[0].B, turned[0].C);
  // The four upper faces of an octahedron (outward, one face an octant), the first two, mirror
  // images across x = 0, given twice; and a lower face, cut in five at two points inside, that
  // shares one edge with them. The numbers fail to close round the top corner alone: the
  // four upper faces take the first half of the faces' ids, the lower face's pieces the other.
  std::vector<TTB_Triangle> doubled;
  for (const int s : {0, 1, 4, 5}) {
    const int32_t sx = s & 1 ? -1 : 1, sz = s & 4 ? -1 : 1;
    const TTB_Point a{100 * sx, 0, 0}, b{0, 100, 0}, c{0, 0, 100 * sz};
    doubled.push_back(sx * sz > 0 ? TTB_Triangle{a, b, c} : TTB_Triangle{a, c, b});
  }
  doubled.insert(doubled.end(), {doubled[0], doubled[1]});
  {
    const TTB_Point a{-100, 0, 0}, b{0, -100, 0}, c{0, 0, -100}, m{-40, -30, -30},
        n{-30, -30, -40};
    doubled.insert(doubled.end(), {{a, c, n}, {a, n, m}, {a, m, b}, {b, m, n}, {b, n, c}});
  }
  struct Case {
    const char* name;
    std::vector<TTBTestFace> faces;
    // Components sent back to the serial propagation from several threads or the sweeps.
    int32_t fallbacks;
  };
  const Case cases[] = {
      {"crossing spheres",
       Faces({SphereTriangles({1000, 1000, 1000}, 600, 24, 12),
              SphereTriangles({1350, 1200, 1100}, 600, 24, 12)}),
       0},
      {"boxes touching along an edge and sharing a face", TouchingBoxes(), 0},
      // Faces in no order: the sweeps leave many faces to the stack.
      {"a sphere in shuffled order", Faces({ShuffledSphere()}), 0},
      // Regions started on either side of the other sphere lie a number apart: joined, and
      // their crossings taken into the joined region's numbers.
      {"crossing spheres in shuffled order", Faces({ShuffledCrossingSpheres()}), 0},
      // Components found on several threads are numbered by their lowest faces all the same.
      {"a box inside a box beside a sphere",
       Faces({BoxTriangles({0, 0, 0}, {100, 100, 100}), SphereTriangles({400, 50, 50}, 60, 12, 6),
              BoxTriangles({20, 20, 20}, {80, 80, 80})}),
       0},
      {"a box with a face turned over", Faces({turned}), 1},
      // Each face is reached once, so only the walk back over the edge can show that the two
      // faces disagree. Canonically oriented, the first pair runs opposite ways round the edge
      // (the walk back always agrees), the second the same way with equal weights (the walk
      // back gives the first face other numbers).
      {"two faces hinged at an edge, the second above the first's plane",
       Faces({{{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, {{0, 0, 0}, {100, 0, 0}, {0, 0, 100}}}}), 0},
      {"two faces hinged at an edge, the second below the first's plane",
       Faces({{{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, {{0, 0, 0}, {100, 0, 0}, {0, 0, -100}}}}), 1},
      // Weights 2 and -2 on the doubled faces, 1 and -1 on the others: every walk back over an
      // edge agrees (an edge whose faces run opposite ways takes any weights), but the numbers
      // do not close round the corner the doubled faces share with single ones. Where that
      // corner's faces fall in one part (grain 4: two parts, of four and five faces, joined at
      // one edge), the crossing agrees, and only a face reached a second time, the other way
      // round, shows it.
      {"four faces round a corner, two of them given twice, and a face beside them",
       Faces({doubled}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTBKernel k(c.faces);
    k.Triangulate();
    const auto wind = [&](int32_t threads, size_t grain, int32_t& fallbacks) {
      TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
      TTB_WindingNumbers_Implementation windings(*k.Triangulation, finder, threads);
      windings.SetPropagationGrain(grain);
      windings.Compute(nullptr, {});
      fallbacks = windings.GetSerialFallbacks();
      // Each face's numbers and component, and the components' seed faces.
      std::vector<int32_t> numbers;
      const TTB_WindingNumberComponentList& components = windings.GetComponents();
      for (int32_t i = 0; i < k.Triangulation->GetTriangleCount(); ++i)
        numbers.insert(numbers.end(), {windings.GetWindings(i).W1, windings.GetWindings(i).W2,
                                       components.GetComponentOf(i)});
      for (int32_t c = 0; c < components.GetCount(); ++c)
        numbers.push_back(components.GetComponent(c)->GetSeedFace());
      return numbers;
    };
    int32_t fallbacks = 0;
    // Components below twice the grain go the serial way at once.
    const std::vector<int32_t> serial = wind(1, size_t{1} << 24, fallbacks);
    EXPECT_EQ(fallbacks, 0);
    for (const int32_t threads : {1, 3, 8})
      for (const size_t grain : {1, 4, 5}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, grain " << grain);
        EXPECT_EQ(wind(threads, grain, fallbacks), serial);
        // Smaller components go the serial way at once.
        const bool parallel = static_cast<size_t>(k.Triangulation->GetTriangleCount()) >= 2 * grain;
        EXPECT_EQ(fallbacks, parallel ? c.fallbacks : 0);
      }
  }
}

namespace {

// Walks that a fault could send round for ever (as a fault in the angle order did) fail at once
// with a message naming the walk: the way round an edge that never leads back to the face it
// started from, and a seed search that keeps finding a finished component.
class TWindingsLostOnTheWay : public TTB_WindingNumbers_Implementation {
public:
  using TTB_WindingNumbers_Implementation::TTB_WindingNumbers_Implementation;

  bool LoseTheWayRound = false;
  bool SeedTheFirstComponentOnly = false;

  // The next face round the edge is never the one the walk started from.
  TTB_NextFace NextAroundEdge(int32_t face, int32_t edge, TTB_Side side) override {
    if (!LoseTheWayRound) return TTB_WindingNumbers_Implementation::NextAroundEdge(face, edge, side);
    const int32_t start = Starts.emplace(edge, face).first->second;
    for (const int32_t f : Topology->GetFaces(edge))
      if (f != face && f != start) return {f, TB_Opposite(side)};
    return TTB_WindingNumbers_Implementation::NextAroundEdge(face, edge, side);
  }

  // Every seed after the first is the first again, in a component already finished.
  TTB_Seed FindSeed(int32_t seedFace) override {
    if (!SeedTheFirstComponentOnly) return TTB_WindingNumbers_Implementation::FindSeed(seedFace);
    if (!First) First = TTB_WindingNumbers_Implementation::FindSeed(seedFace);
    return *First;
  }

private:
  std::map<int32_t, int32_t> Starts;
  std::optional<TTB_Seed> First;
};

// The order of an edge's ends along an axis, which orients the walk round the edge, is taken
// from the rounded coordinates where they lie apart: it must be the exact order for every edge
// and axis, on edges along the axes (level ends), short edges of crossing points and long ones.
TEST(TB_WindingNumbers, EdgeEndsCompareAsTheExactPoints) {
  const std::vector<TTBTestFace> meshes[] = {
      Faces({SphereTriangles({1000, 1000, 1000}, 600, 24, 12),
             SphereTriangles({1350, 1200, 1100}, 600, 24, 12)}),
      TouchingBoxes(),
      Faces({SphereTriangles({1, 1, 2}, 3, 12, 6), BoxTriangles({0, 0, 0}, {3, 2, 2})}),
  };
  int32_t level = 0, near = 0;
  for (const std::vector<TTBTestFace>& faces : meshes) {
    TTBKernel k(faces);
    k.Triangulate();
    const TTB_Triangulation& t = *k.Triangulation;
    ASSERT_GT(t.GetEdgeCount(), 0);
    for (int32_t id = 0; id < t.GetEdgeCount(); ++id)
      for (int32_t axis = 0; axis < 3; ++axis) {
        const TTB_TriangulationEdge& e = *t.GetEdge(id);
        const int32_t exact = k.Interface.CompareCoordinateExact(
            t.GetPointPlanes(*t.GetEdgeA(e)), t.GetPointPlanes(*t.GetEdgeB(e)), axis);
        ASSERT_EQ(TB_CompareEdgeEnds(t, e, axis), exact) << "edge " << id << ", axis " << axis;
        level += exact == 0 ? 1 : 0;
        const float a[3] = {t.GetEdgeA(e)->X, t.GetEdgeA(e)->Y, t.GetEdgeA(e)->Z};
        const float b[3] = {t.GetEdgeB(e)->X, t.GetEdgeB(e)->Y, t.GetEdgeB(e)->Z};
        near += exact != 0 && std::fabs(a[axis] - b[axis]) < 2.0f ? 1 : 0;
      }
  }
  EXPECT_GT(level, 0);
  EXPECT_GT(near, 0);
}

TEST(TB_WindingNumbers, WalksThatWouldNeverEndRaise) {
  struct Case {
    const char* name;
    std::vector<std::vector<TTB_Triangle>> boxes;
    bool loseTheWayRound;
    std::string message;
  };
  const Case cases[] = {
      // Four faces share the edge where the cubes touch.
      {"round an edge",
       {BoxTriangles({0, 0, 0}, {100, 100, 100}), BoxTriangles({100, 100, 0}, {200, 200, 100})},
       true,
       "the walk round an edge did not end within 3 steps"},
      {"seeds", {BoxTriangles({0, 0, 0}, {100, 100, 100}), BoxTriangles({200, 0, 0}, {300, 100, 100})},
       false,
       "the search for seeds did not end within 2 steps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTBKernel k(Faces(c.boxes));
    k.Triangulate();
    TTB_SeedFinderNU finder(*k.Scene, *k.Triangulation, k.Universe, *k.Tree);
    TWindingsLostOnTheWay sound(*k.Triangulation, finder);
    EXPECT_EQ(RaisedMessage([&] { sound.Compute(nullptr, {}); }), "");
    TWindingsLostOnTheWay lost(*k.Triangulation, finder);
    lost.LoseTheWayRound = c.loseTheWayRound;
    lost.SeedTheFirstComponentOnly = !c.loseTheWayRound;
    EXPECT_EQ(RaisedMessage([&] { lost.Compute(nullptr, {}); }), c.message);
  }
}

}  // namespace
