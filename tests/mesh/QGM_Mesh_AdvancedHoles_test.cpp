#include "mesh/QGM_Mesh_Advanced.h"

#include "AdvancedMeshTestUtil.h"
#include "mesh/QGM_MeshHole.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"

#include <gtest/gtest.h>

namespace {

using advtest::CheckLinks;
using advtest::LiveEdgeCount;
using advtest::LiveFaceCount;

std::unique_ptr<TQGM_Mesh_Advanced> Wrap(std::unique_ptr<TQGM_BasicMesh> basic) {
  return std::make_unique<TQGM_Mesh_Advanced>(std::move(basic));
}

std::unique_ptr<TQGM_Mesh_Advanced> TetrahedronWithoutFace3() {
  auto mesh = Wrap(testmeshes::MakeMesh(testmeshes::TetrahedronNodes(),
                                        testmeshes::TetrahedronFaces()));
  mesh->DeleteFace(mesh->GetFace(3));
  return mesh;
}

TEST(QGM_Mesh_AdvancedHoles, AFreeTriangleIsClosedByItsReverse) {
  auto mesh = Wrap(testmeshes::MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  auto holes = mesh->GetHoleList();
  ASSERT_EQ(holes->GetHoleCount(), 1);
  TFastIntegerList added;
  EXPECT_TRUE(mesh->CloseTrivialHole(*holes->GetHole(0), &added));
  ASSERT_EQ(added.Count(), 1);
  EXPECT_EQ(added.Get(0), 1);
  EXPECT_TRUE(mesh->IsClosedAndOriented());
  EXPECT_EQ(mesh->GetShellCount(), 1);
  EXPECT_EQ(mesh->GetHoleCount(), 0);
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_AdvancedHoles, ASlitIsClosedByJoiningItsEdges) {
  auto mesh = Wrap(testmeshes::MakeMesh(testmeshes::TetrahedronNodes(),
                                        testmeshes::TetrahedronFaces()));
  // Give the second face of edge 0 an edge of its own.
  TMeshEdgeRecord* edge = mesh->GetEdge(0);
  TMeshEdgeRecord* own = mesh->AddEdge(edge->Node1, edge->Node2);
  TMeshFaceRecord* face = edge->Face2;
  mesh->GetBasicMesh().UnlinkFaceFromEdge(face, edge);
  (face->Edge1 == edge ? face->Edge1 : face->Edge2 == edge ? face->Edge2 : face->Edge3) = own;
  mesh->GetBasicMesh().LinkFaceToEdge(face, own);
  auto holes = mesh->GetHoleList();
  ASSERT_EQ(holes->GetHoleCount(), 1);
  ASSERT_EQ(holes->GetHole(0)->GetEdgeCount(), 2);
  TMeshEdgeRecord* kept = holes->GetHole(0)->GetEdge(0)->MeshEdge;

  EXPECT_TRUE(mesh->CloseTrivialHole(*holes->GetHole(0), nullptr));

  EXPECT_EQ(QGM_GetEdgeFaceCount(kept), 2);
  EXPECT_EQ(LiveEdgeCount(*mesh), 6);
  EXPECT_TRUE(mesh->IsClosedAndOriented());
  EXPECT_EQ(mesh->GetHoleCount(), 0);
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_AdvancedHoles, OtherHolesAreLeftAsTheyAre) {
  auto mesh = Wrap(testmeshes::MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                        {{0, 1, 2}, {0, 2, 3}}));
  auto holes = mesh->GetHoleList();
  ASSERT_EQ(holes->GetHole(0)->GetEdgeCount(), 4);
  const auto digest = mesh->GetGeometryDigest();
  EXPECT_FALSE(mesh->CloseTrivialHole(*holes->GetHole(0), nullptr));
  EXPECT_EQ(mesh->GetGeometryDigest(), digest);
  EXPECT_EQ(LiveFaceCount(*mesh), 2);
}

TEST(QGM_Mesh_AdvancedHoles, HoleAtEdgeOnlyForBorderEdges) {
  auto mesh = TetrahedronWithoutFace3();
  EXPECT_EQ(mesh->GetHoleAtEdge(nullptr)->GetHoleCount(), 0);
  // Edge 0 joins nodes 0 and 2, which face 3 does not use.
  ASSERT_EQ(QGM_GetEdgeFaceCount(mesh->GetEdge(0)), 2);
  EXPECT_EQ(mesh->GetHoleAtEdge(mesh->GetEdge(0))->GetHoleCount(), 0);
  TMeshEdgeRecord* border = mesh->GetEdge(1);
  ASSERT_EQ(QGM_GetEdgeFaceCount(border), 1);
  auto holes = mesh->GetHoleAtEdge(border);
  ASSERT_EQ(holes->GetHoleCount(), 1);
  EXPECT_EQ(holes->GetHole(0)->GetEdgeCount(), 3);
  EXPECT_EQ(holes->GetHole(0)->GetEdge(2)->MeshEdge, border);

  TMeshEdgeRecord* lonely = mesh->AddEdge(mesh->GetNode(0), mesh->GetNode(3));
  mesh->DeleteEdge(lonely);
  EXPECT_EQ(mesh->GetHoleAtEdge(lonely)->GetHoleCount(), 0);
}

TEST(QGM_Mesh_AdvancedHoles, HolesByPerimeter) {
  // A free square of side 2.5 (perimeter 10) and a free 0.3-0.4-0.5 triangle (perimeter 1.2).
  auto mesh = Wrap(testmeshes::MakeMesh(
      {{0, 0, 0}, {2.5f, 0, 0}, {2.5f, 2.5f, 0}, {0, 2.5f, 0}, {5, 0, 0}, {5.3f, 0, 0}, {5, 0.4f, 0}},
      {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}}));
  struct Case {
    float minimum, maximum;
    std::vector<int32_t> edgeCounts;
  };
  const Case cases[] = {{0, 0, {4, 3}}, {-1, -1, {4, 3}}, {0, 10, {3}},      {0, 10.01f, {4, 3}},
                        {5, 0, {4}},    {5, 5, {}},       {1, 11, {4, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.minimum << " " << c.maximum);
    auto holes = mesh->GetHoleListByPerimeter(c.minimum, c.maximum);
    std::vector<int32_t> counts;
    for (int32_t i = 0; i < holes->GetHoleCount(); ++i)
      counts.push_back(holes->GetHole(i)->GetEdgeCount());
    EXPECT_EQ(counts, c.edgeCounts);
  }
}

TEST(QGM_Mesh_AdvancedHoles, CloseTrivialHolesHonoursTheSelection) {
  struct Case {
    std::vector<uint32_t> selected;
    bool withSelection;
    int32_t closed;
  };
  const Case cases[] = {{{}, false, 1}, {{0, 1, 2}, true, 1}, {{0, 1}, true, 0}};
  for (const Case& c : cases) {
    auto mesh = TetrahedronWithoutFace3();
    TPackedBitArray selection(4);
    for (uint32_t i : c.selected) selection.SetBit(i, true);
    TFastIntegerList added;
    EXPECT_EQ(mesh->CloseTrivialHoles(c.withSelection ? &selection : nullptr, &added), c.closed);
    EXPECT_EQ(added.Count(), c.closed);
    EXPECT_EQ(mesh->IsClosedAndOriented(), c.closed == 1);
    if (c.closed == 1) {
      EXPECT_EQ(added.Get(0), 3);
    }
  }
  auto closed = Wrap(testmeshes::MakeMesh(testmeshes::TetrahedronNodes(),
                                          testmeshes::TetrahedronFaces()));
  EXPECT_EQ(closed->CloseTrivialHoles(nullptr, nullptr), 0);
}

TEST(QGM_Mesh_AdvancedHoles, AClosingFaceInheritsItsNeighboursColours) {
  auto mesh = TetrahedronWithoutFace3();
  mesh->GetBasicMesh().AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(4));
  auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  for (int32_t i = 0; i < 3; ++i) {
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(mesh->GetFace(i), n[0], n[1], n[2]);
    for (int k = 0; k < 3; ++k) colours->GetRecord(i)->Colours[k] = 0x10u * (n[k]->Tag + 1);
  }
  EXPECT_EQ(mesh->CloseTrivialHoles(nullptr, nullptr), 1);
  TMeshNodeRecord* n[3];
  QGM_GetFaceNodes(mesh->GetFace(3), n[0], n[1], n[2]);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(colours->GetRecord(3)->Colours[k], 0x10u * (n[k]->Tag + 1));
}

TEST(QGM_Mesh_AdvancedHoles, ShellAndOrientationForwards) {
  std::vector<testmeshes::TTriangle> faces = testmeshes::TetrahedronFaces();
  std::swap(faces[3].b, faces[3].c);
  auto mesh = Wrap(testmeshes::MakeMesh(testmeshes::TetrahedronNodes(), faces));
  int32_t majority = 0;
  int32_t minority = 0;
  EXPECT_TRUE(mesh->GetOrientationCounts(majority, minority, false));
  EXPECT_EQ(majority, 3);
  EXPECT_EQ(minority, 1);
  mesh->UnifyOrientation(nullptr);
  EXPECT_TRUE(mesh->IsClosedAndOriented());
  mesh->FlipFace(mesh->GetFace(0));
  EXPECT_FALSE(mesh->IsClosedAndOriented());
  EXPECT_EQ(mesh->GetShellCount(), 1);
}

}  // namespace
