/*
 * Checks the mapping between points and triangle parameters, where s runs along the edge from the
 * first corner to the second and t along the edge to the third. SetupTriangleMapping prepares a
 * mapping from three planar corners, and the other calls convert through it in either direction.
 * The 3D version drops the coordinate along the largest part of the triangle's normal and then
 * solves the same planar problem. Expected values are small enough to work out by hand, and a
 * random round trip covers the rest.
 */
#include "mesh/QGM_TriangleMapping.h"

#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

void ExpectParameter(TVector2f actual, float s, float t, float tolerance = 1e-6f) {
  EXPECT_NEAR(actual.x, s, tolerance);
  EXPECT_NEAR(actual.y, t, tolerance);
}

// The centroid (7/3, 4) lies (4/3, 2) from p0, which is a third of the edge (3, 1) plus a third of
// the edge (1, 5).
TEST(TriangleMapping, CornersAndCentroidGetTheirParameters) {
  const TVector2f p0{1, 2}, p1{4, 3}, p2{2, 7};
  TQGM_TriangleMapping mapping;
  SetupTriangleMapping(mapping, p0, p1, p2);
  struct Case {
    TVector2f point;
    float s, t;
  };
  const Case cases[] = {{p0, 0, 0},
                        {p1, 1, 0},
                        {p2, 0, 1},
                        {{(1 + 4 + 2) / 3.0f, (2 + 3 + 7) / 3.0f}, 1 / 3.0f, 1 / 3.0f}};
  for (const Case& c : cases) {
    TVector2f parameter;
    GetTriangleMappingCoordinates(mapping, c.point, parameter);
    ExpectParameter(parameter, c.s, c.t);
  }
  // The rows are the edges p1 - p0 = (3, 1) and p2 - p0 = (1, 5). Exact comparison works because
  // such small integers have no rounding in float.
  EXPECT_EQ(mapping.EdgeMatrix.m00, 3);
  EXPECT_EQ(mapping.EdgeMatrix.m01, 1);
  EXPECT_EQ(mapping.EdgeMatrix.m10, 1);
  EXPECT_EQ(mapping.EdgeMatrix.m11, 5);
}

TEST(TriangleMapping, PointOfCoordinatesGivesThePointBack) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(-100, 100);
  auto randomPoint = [&] { return TVector2f{coordinate(random), coordinate(random)}; };
  for (int round = 0; round < 1000; ++round) {
    const TVector2f p0 = randomPoint(), p1 = randomPoint(), p2 = randomPoint();
    // Twice the signed area of the triangle, which is also the determinant of the two edges.
    const float area = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
    // Near-flat triangles are skipped: their small determinant magnifies rounding errors beyond
    // the tolerance below.
    if (std::fabs(area) < 100) continue;
    TQGM_TriangleMapping mapping;
    SetupTriangleMapping(mapping, p0, p1, p2);
    // Drawn independently of the corners, so it may lie outside the triangle; the mapping has to
    // work there too.
    const TVector2f point = randomPoint();
    TVector2f parameter, back;
    GetTriangleMappingCoordinates(mapping, point, parameter);
    GetTriangleMappingPoint(mapping, parameter, back);
    EXPECT_NEAR(back.x, point.x, 1e-2f);
    EXPECT_NEAR(back.y, point.y, 1e-2f);
  }
}

// The edges (1, 1) and (3, 3) have determinant 0 and cannot be inverted. The identity takes the
// place of the inverse, so the result is the plain offset from the first corner: (7 - 1, -3 - 1) =
// (6, -4).
TEST(TriangleMapping, CollinearCornersMapThroughTheIdentity) {
  TQGM_TriangleMapping mapping;
  SetupTriangleMapping(mapping, {1, 1}, {2, 2}, {4, 4});
  TVector2f parameter;
  GetTriangleMappingCoordinates(mapping, {7, -3}, parameter);
  EXPECT_EQ(parameter.x, 6);
  EXPECT_EQ(parameter.y, -4);
}

TEST(TriangleBarycentric3D, PlaneOfConstantZMatchesThePlanarMapping) {
  const TVector3f a{1, 2, 5}, b{4, 3, 5}, c{2, 7, 5};
  TQGM_TriangleMapping mapping;
  SetupTriangleMapping(mapping, {1, 2}, {4, 3}, {2, 7});
  // The last two points lie outside the triangle, and the last one also off its plane at z = -20.
  // Its z must have no effect, so it gives the same result as the first point.
  for (const TVector3f point : {TVector3f{2, 4, 5}, TVector3f{-3, 8, 5}, TVector3f{2, 4, -20}}) {
    TVector2f spatial, planar;
    GetTriangleBarycentric3D(a, b, c, spatial, point);
    GetTriangleMappingCoordinates(mapping, {point.x, point.y}, planar);
    EXPECT_EQ(spatial.x, planar.x);
    EXPECT_EQ(spatial.y, planar.y);
  }
}

TEST(TriangleBarycentric3D, ProjectsAlongTheDominantAxis) {
  struct Case {
    const char* what;
    TVector3f a, b, c, point;
    float s, t;
  };
  // For "x dominant" the normal is (8, 0, 0), so x = 9 is ignored and (1, 1) is measured against
  // (2, 0) and (0, 4), which gives 0.5 and 0.25. In the tie case, dropping y instead of x would
  // give s = 1. In the zero area case the offset in y and z comes back unchanged.
  const Case cases[] = {
      {"corner", {0, 0, 0}, {2, 0, 1}, {0, 3, 1}, {2, 0, 1}, 1, 0},
      {"centroid", {0, 0, 0}, {3, 0, 3}, {0, 3, 3}, {1, 1, 2}, 1 / 3.0f, 1 / 3.0f},
      {"off the plane", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.25f, 0.5f, 7}, 0.25f, 0.5f},
      {"x dominant", {0, 0, 0}, {0, 2, 0}, {0, 0, 4}, {9, 1, 1}, 0.5f, 0.25f},
      // Normal (-1, -1, 0): the tie keeps x, so (y, z) is used.
      {"tie keeps x", {0, 0, 0}, {1, -1, 0}, {0, 0, 1}, {1, 0, 0.5f}, 0, 0.5f},
      // Zero area: the zero normal keeps axis x.
      {"zero area", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 1, 2}, 1, 2},
  };
  for (const Case& c : cases) {
    TVector2f parameter;
    GetTriangleBarycentric3D(c.a, c.b, c.c, parameter, c.point);
    // Names the case in failures reported from inside ExpectParameter, which would otherwise show
    // only the helper's own lines.
    SCOPED_TRACE(c.what);
    ExpectParameter(parameter, c.s, c.t);
  }
}

TEST(TriangleBarycentric3D, FaceUsesItsNodesInOrientationOrder) {
  TQGM_BasicMesh mesh;
  testmeshes::TTestMeshBuilder builder(mesh);
  for (const TVector3f p : {TVector3f{0, 0, 0}, TVector3f{4, 0, 0}, TVector3f{0, 2, 0}})
    builder.AddNode(p);
  struct Case {
    testmeshes::TTriangle corners;
    float s, t;
  };
  // The second face runs over the same edges from another node.
  const Case cases[] = {{{0, 1, 2}, 0.25f, 0.5f}, {{1, 2, 0}, 0.5f, 0.25f}};
  for (const Case& c : cases) {
    TVector2f parameter;
    // The first face starts at (0, 0) with edges (4, 0) and (0, 2), so (1, 1) gives 0.25 and 0.5.
    // The second starts at (4, 0), where the offset (-3, 1) is 0.5 of (-4, 2) plus 0.25 of (-4,
    // 0). The height 3 lies along the normal and drops out.
    GetFaceBarycentric(builder.AddFace(c.corners), {1, 1, 3}, parameter);
    ExpectParameter(parameter, c.s, c.t);
  }
}

}  // namespace
