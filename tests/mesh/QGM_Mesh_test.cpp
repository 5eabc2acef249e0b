/*
 * Checks the free functions that work on node, edge and face records, on meshes small enough to
 * compute by hand. Most checks rest on one chain: the order of a face's first two edges gives the
 * order of its nodes, that order gives the direction of the normal, and the normals give angles
 * and sharpness. Each test builds its own mesh, through MakeMesh where faces are enough and edge
 * by edge where particular edges matter.
 */
#include "mesh/QGM_Mesh.h"

#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace testmeshes;

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

float Length(TVector3f v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void ExpectVector(TVector3f actual, TVector3f expected, float tolerance = 1e-6f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A single triangle of the given corners.
std::unique_ptr<TQGM_BasicMesh> Triangle(TVector3f a, TVector3f b, TVector3f c) {
  return MakeMesh({a, b, c}, {{0, 1, 2}});
}

}  // namespace

TEST(QGM_MeshRecords, DeletedMarkersHoldTheirFixedContents) {
  // A deleted face leads to the deleted edge and that to the deleted node, so following pointers
  // from a deleted record ends at a marker instead of null.
  EXPECT_EQ(QGM_DeletedNode->Tag, -1);
  EXPECT_EQ(QGM_DeletedNode->X, 0.0f);
  EXPECT_EQ(QGM_DeletedEdge->Node1, QGM_DeletedNode);
  EXPECT_EQ(QGM_DeletedEdge->Node2, QGM_DeletedNode);
  EXPECT_EQ(QGM_DeletedEdge->Index, -1);
  EXPECT_EQ(QGM_DeletedFace->Edge1, QGM_DeletedEdge);
  EXPECT_EQ(QGM_DeletedFace->Edge3, QGM_DeletedEdge);
  EXPECT_EQ(QGM_DeletedFace->Index, -1);
  EXPECT_EQ(QGM_GetEdgeFaceCount(QGM_DeletedEdge), 0);
  EXPECT_FALSE(QGM_IsLiveEdge(QGM_DeletedEdge));
  EXPECT_FALSE(QGM_IsLiveFace(QGM_DeletedFace));
  EXPECT_FALSE(QGM_IsLiveFace(nullptr));
}

// Whatever way round the first two edges were created, the nodes come out in orientation order.
TEST(QGM_MeshRecords, FaceNodesFollowTheFirstTwoEdgesInEveryArrangement) {
  TQGM_BasicMesh mesh;
  TMeshNodeRecord* a = mesh.AddNode();
  TMeshNodeRecord* b = mesh.AddNode();
  TMeshNodeRecord* c = mesh.AddNode();
  struct Case {
    TMeshNodeRecord *e1n1, *e1n2, *e2n1, *e2n2;
  };
  // These are the four ways of storing a-b and b-c. The node common to both edges comes second,
  // the other end of e1 first and the other end of e2 third: b-a and c-b meet in b, which gives a,
  // b, c again.
  const Case cases[] = {{a, b, b, c}, {a, b, c, b}, {b, a, b, c}, {b, a, c, b}};
  for (const Case& k : cases) {
    TMeshEdgeRecord* e1 = mesh.AddEdge(k.e1n1, k.e1n2);
    TMeshEdgeRecord* e2 = mesh.AddEdge(k.e2n1, k.e2n2);
    TMeshEdgeRecord* e3 = mesh.AddEdge(c, a);
    TMeshFaceRecord* face = mesh.AddFace(e1, e2, e3);
    TMeshNodeRecord *first, *second, *third;
    QGM_GetFaceNodes(face, first, second, third);
    EXPECT_EQ(first, a);
    EXPECT_EQ(second, b);
    EXPECT_EQ(third, c);
    EXPECT_TRUE(QGM_IsFaceValid(face));
    EXPECT_EQ(QGM_GetNodePositionInFace(c, face), 2);
    EXPECT_TRUE(QGM_IsEdgeForwardInFace(e3, face));
  }
}

TEST(QGM_MeshRecords, SwappingTheFirstTwoEdgesReversesTheFace) {
  auto mesh = Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  TMeshFaceRecord* face = mesh->GetFace(0);
  TMeshNodeRecord *a, *b, *c;
  QGM_GetFaceNodes(face, a, b, c);
  ExpectVector(QGM_GetFaceNormal(face), {0, 0, 1});
  EXPECT_TRUE(QGM_IsEdgeForwardInFace(face->Edge1, face));

  // Edge1 is now b-c and Edge2 a-b. They still meet in b, but the walk starts at c and ends at a,
  // so the normal flips and a-b is run through backwards.
  std::swap(face->Edge1, face->Edge2);
  TMeshNodeRecord *first, *second, *third;
  QGM_GetFaceNodes(face, first, second, third);
  EXPECT_EQ(first, c);
  EXPECT_EQ(second, b);
  EXPECT_EQ(third, a);
  ExpectVector(QGM_GetFaceNormal(face), {0, 0, -1});
  EXPECT_FALSE(QGM_IsEdgeForwardInFace(face->Edge2, face));
}

TEST(QGM_MeshRecords, FaceValidityRejectsBrokenFaces) {
  TQGM_BasicMesh mesh;
  TTestMeshBuilder builder(mesh);
  for (TVector3f p :
       {TVector3f{0, 0, 0}, TVector3f{1, 0, 0}, TVector3f{0, 1, 0}, TVector3f{1, 1, 0}})
    builder.AddNode(p);
  TMeshEdgeRecord* ab = builder.Edge(0, 1);
  TMeshEdgeRecord* bc = builder.Edge(1, 2);
  TMeshEdgeRecord* ca = builder.Edge(2, 0);
  TMeshEdgeRecord* bd = builder.Edge(1, 3);
  TMeshEdgeRecord* dupe = mesh.AddEdge(builder.Node(0), builder.Node(1));
  struct Case {
    TMeshEdgeRecord *e1, *e2, *e3;
    bool valid;
  };
  const Case cases[] = {
      {ab, bc, ca, true},
      {ab, bc, bd, false},    // Edge3 does not close the triangle
      {ab, dupe, ca, false},  // two edges on the same nodes: a corner repeats
      {ab, ab, ca, false},    // one edge twice
  };
  for (const Case& k : cases) {
    // This face lives on the stack and is not entered in the mesh, so its validity has to follow
    // from its three edges alone.
    TMeshFaceRecord face{k.e1, k.e2, k.e3, 0, 0};
    EXPECT_EQ(QGM_IsFaceValid(&face), k.valid);
  }
  EXPECT_TRUE(QGM_EdgesJoinSameNodes(ab, dupe));
  EXPECT_FALSE(QGM_EdgesJoinSameNodes(ab, bc));
  EXPECT_EQ(QGM_GetCommonNode(ab, bc), builder.Node(1));
  EXPECT_EQ(QGM_GetCommonNode(ca, bd), nullptr);
}

TEST(QGM_MeshRecords, CollinearFaceHasAnUnnormalisedNormalARightAngleAndNoQuality) {
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0.00001f, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
                       {{0, 1, 2}, {3, 4, 5}});
  const TMeshFaceRecord* sliver = mesh->GetFace(0);
  const TMeshFaceRecord* flat = mesh->GetFace(1);
  // The corners give the cross product (1, 0, 0) x (2, 0.00001, 0) = (0, 0, 0.00001), which comes
  // back at that length instead of being scaled to 1.
  const TVector3f normal = QGM_GetFaceNormal(sliver);
  EXPECT_LT(Length(normal), 0.0001f);
  EXPECT_NEAR(normal.z, 0.00001f, 1e-9f);
  // Both normals point along +z, yet a degenerate face gets a fixed right angle. The arc cosine of
  // 0.00001 would lie 0.00001 below Pi / 2, more than EXPECT_FLOAT_EQ lets pass.
  EXPECT_FLOAT_EQ(QGM_GetFaceAngle(sliver, flat), Pi / 2);
  EXPECT_FLOAT_EQ(QGM_GetFaceAngle(flat, sliver), Pi / 2);
  EXPECT_NEAR(QGM_GetFaceQuality(sliver), 0.0f, 1e-5f);

  auto line = Triangle({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
  EXPECT_EQ(QGM_GetFaceQuality(line->GetFace(0)), 0.0f);
  ExpectVector(QGM_GetFaceNormal(line->GetFace(0)), {0, 0, 0}, 0);
}

TEST(QGM_MeshRecords, TinyTriangleHasAUnitTransformedNormal) {
  auto mesh = Triangle({0, 0, 0}, {0.0005f, 0, 0}, {0, 0.0005f, 0});
  const TMeshFaceRecord* face = mesh->GetFace(0);
  // Legs of 0.0005 give a cross product of length 0.0005 * 0.0005 = 2.5e-7, which the plain normal
  // keeps. The transformed normal is scaled to 1 even when there is no matrix.
  EXPECT_NEAR(Length(QGM_GetFaceNormal(face)), 2.5e-7f, 1e-10f);
  ExpectVector(QGM_GetTransformedFaceNormal(face, nullptr), {0, 0, 1});
  const TMMatrix rotation = TMMatrix::CreateRotationXYZ(1, 0, 0, Pi / 2);
  const TVector3f turned = QGM_GetTransformedFaceNormal(face, &rotation);
  EXPECT_NEAR(Length(turned), 1.0f, 1e-6f);
  ExpectVector(turned, {0, 1, 0});
}

TEST(QGM_MeshRecords, AnglesRunFromZeroToPi) {
  // The faces are one triangle, its reverse, an exact repeat of it, and one in the plane x = 0
  // whose normal is -x.
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}},
                       {{0, 1, 2}, {0, 2, 1}, {0, 1, 2}, {0, 3, 4}});
  const TMeshFaceRecord* up = mesh->GetFace(0);
  EXPECT_FLOAT_EQ(QGM_GetFaceAngle(up, mesh->GetFace(2)), 0.0f);
  EXPECT_FLOAT_EQ(QGM_GetFaceAngle(up, mesh->GetFace(1)), Pi);
  EXPECT_FLOAT_EQ(QGM_GetFaceAngle(up, mesh->GetFace(3)), Pi / 2);
  // The corners of both faces have z = 0, so mirroring in z moves none of them and the faces stay
  // opposed.
  const TMMatrix scale = TMMatrix::CreateScalingXYZ(1, 1, -1);
  EXPECT_FLOAT_EQ(QGM_GetTransformedFaceAngle(up, mesh->GetFace(1), &scale), Pi);
}

TEST(QGM_MeshRecords, SharpEdgesAndNeighbours) {
  // Two faces folded by 90 degrees along the edge 0-1, and a lone edge 3-4.
  TQGM_BasicMesh mesh;
  TTestMeshBuilder builder(mesh);
  for (TVector3f p : {TVector3f{0, 0, 0}, TVector3f{1, 0, 0}, TVector3f{0, 1, 0},
                      TVector3f{0, 0, 1}, TVector3f{5, 5, 5}})
    builder.AddNode(p);
  TMeshFaceRecord* floor = builder.AddFace({0, 1, 2});
  // The wall runs from 1 to 0 where the floor runs from 0 to 1, as neighbours in a consistently
  // oriented surface do. The normals are +y and +z, hence an angle of Pi / 2.
  TMeshFaceRecord* wall = builder.AddFace({1, 0, 3});
  TMeshEdgeRecord* fold = builder.Edge(0, 1);
  TMeshEdgeRecord* border = builder.Edge(1, 2);
  TMeshEdgeRecord* lone = builder.Edge(3, 4);

  // An edge without faces is not sharp even at limit 0, one with a single face is sharp even at a
  // limit above Pi, and with two faces the angle between them decides.
  EXPECT_FALSE(QGM_IsSharpEdge(lone, 0.0f));
  EXPECT_TRUE(QGM_IsSharpEdge(border, 10.0f));
  EXPECT_TRUE(QGM_IsSharpEdge(fold, Pi / 4));
  EXPECT_FALSE(QGM_IsSharpEdge(fold, Pi / 2 + 0.01f));

  EXPECT_EQ(QGM_GetNeighbourFace(floor, 0), wall);
  EXPECT_EQ(QGM_GetNeighbourFace(wall, 0), floor);
  EXPECT_EQ(QGM_GetNeighbourFace(floor, 1), nullptr);
  // It has the floor's edges, but the fold is linked to floor and wall only, so there is no
  // opposite face to give for it.
  TMeshFaceRecord stranger{fold, border, builder.Edge(2, 0), 0, 9};
  EXPECT_EQ(QGM_GetNeighbourFace(&stranger, 0), nullptr);

  uint8_t inFloor = 9, inWall = 9;
  EXPECT_TRUE(QGM_GetEdgePositionsInFaces(fold, inFloor, inWall));
  EXPECT_EQ(inFloor, 0);
  EXPECT_EQ(inWall, 0);
  EXPECT_FALSE(QGM_GetEdgePositionsInFaces(border, inFloor, inWall));

  EXPECT_EQ(QGM_GetEdgeFaceCount(fold), 2);
  EXPECT_EQ(QGM_GetEdgeFaceCount(border), 1);
  EXPECT_EQ(QGM_CountCommonNodes(floor, wall), 2);
  EXPECT_EQ(QGM_CountCommonNodes(floor, floor), 3);
  EXPECT_TRUE(QGM_FaceHasNode(wall, builder.Node(3)));
  EXPECT_FALSE(QGM_FaceHasNode(floor, builder.Node(3)));
  EXPECT_EQ(QGM_GetNodePositionInFace(builder.Node(4), floor), -1);
  EXPECT_NE(QGM_IsEdgeForwardInFace(fold, floor), QGM_IsEdgeForwardInFace(fold, wall));
}

TEST(QGM_MeshRecords, LengthsAreasVolumesAndQuality) {
  auto mesh = Triangle({0, 0, 0}, {3, 0, 0}, {0, 4, 0});
  const TMeshFaceRecord* face = mesh->GetFace(0);
  EXPECT_FLOAT_EQ(QGM_GetEdgeLength(face->Edge2), 5.0f);
  EXPECT_FLOAT_EQ(QGM_GetFaceArea(face), 6.0f);
  const TMMatrix doubled = TMMatrix::CreateScalingXYZ(2, 2, 2);
  EXPECT_FLOAT_EQ(QGM_GetTransformedFaceArea(face, &doubled), 24.0f);
  EXPECT_FLOAT_EQ(QGM_GetTransformedFaceArea(face, nullptr), 6.0f);
  // Quality is 4 * sqrt(3) * area over the sum of the squared sides, here 9 + 16 + 25 = 50, which
  // gives about 0.83. The factor makes an equilateral triangle come out as 1.
  EXPECT_FLOAT_EQ(QGM_GetFaceQuality(face), static_cast<float>(4 * std::sqrt(3.0) * 6 / 50));

  float volume = 0, area = 0;
  QGM_GetFaceAreaAndVolume(face, volume, area, {0, 0, -1}, nullptr);
  EXPECT_FLOAT_EQ(area, 6.0f);
  EXPECT_FLOAT_EQ(volume, 2.0f);  // the tetrahedron over the face with apex 1 below it
  const TMMatrix lift = TMMatrix::CreateTranslationXYZ(0, 0, 7);
  // The corners lie 1 above the reference and the matrix lifts them to 8. The outputs are
  // overwritten: adding to the earlier volume would give 18 instead of 16.
  QGM_GetFaceAreaAndVolume(face, volume, area, {0, 0, -1}, &lift);
  EXPECT_FLOAT_EQ(volume, 8 * 6.0f / 3);  // corners taken relative to the reference, then moved

  auto equilateral = Triangle({0, 0, 0}, {1, 0, 0}, {0.5f, std::sqrt(3.0f) / 2, 0});
  EXPECT_NEAR(QGM_GetFaceQuality(equilateral->GetFace(0)), 1.0f, 1e-6f);
}

TEST(QGM_MeshRecords, StlFacetTakesTransformedCornersAndNormal) {
  auto mesh = Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const TMMatrix move = TMMatrix::CreateTranslationXYZ(10, 20, 30);
  TSTLFacetRecord facet{};
  facet.Attribute = 77;
  QGM_GetFaceSTLFacet(mesh->GetFace(0), facet, &move);
  ExpectVector(facet.Normal, {0, 0, 1});
  ExpectVector(facet.Corners[0], {10, 20, 30});
  ExpectVector(facet.Corners[1], {11, 20, 30});
  ExpectVector(facet.Corners[2], {10, 21, 30});
  EXPECT_EQ(facet.Attribute, 0);
}
