/*
 * Builds small meshes with known holes or one inverted face and checks how the holes are listed
 * and closed and how the orientation is counted and repaired. Apart from the perimeter test, the
 * tests start from a tetrahedron. Removing its face 3 leaves one triangular hole, and closing that
 * hole must make the mesh closed again and carry the neighbours' corner colours into the new face.
 */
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
  auto mesh = Wrap(testmeshes::MakeMesh({{0, 0, 0}, {2.5f, 0, 0}, {2.5f, 2.5f, 0}, {0, 2.5f, 0},
                                         {5, 0, 0}, {5.3f, 0, 0}, {5, 0.4f, 0}},
                                        {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}}));
  struct Case {
    float minimum, maximum;
    std::vector<int32_t> edgeCounts;
  };
  // The square's border measures 4 * 2.5 = 10 and the small triangle's about 0.3 + 0.4 + 0.5 =
  // 1.2. The maximum is exclusive: 10 drops the square, 10.01 keeps it. A maximum of zero or less
  // sets no upper limit, so {5, 0} still returns the square.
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
  // Faces 0, 1 and 2 all border the hole. It is closed only when the whole ring is selected, so
  // {0, 1} leaves it open; a null selection sets no restriction.
  const Case cases[] = {{{}, false, 1}, {{0, 1, 2}, true, 1}, {{0, 1}, true, 0}};
  for (const Case& c : cases) {
    auto mesh = TetrahedronWithoutFace3();
    TPackedBitArray selection(4);
    for (uint32_t i : c.selected) selection.SetBit(i, true);
    TFastIntegerList added;
    EXPECT_EQ(mesh->CloseTrivialHoles(c.withSelection ? &selection : nullptr, &added), c.closed);
    EXPECT_EQ(added.Count(), c.closed);
    EXPECT_EQ(mesh->IsClosedAndOriented(), c.closed == 1);
    // The new face goes into the slot freed by the deletion, so its index is 3 and not 4.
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
    // The colour depends on the node alone, for example 0x30 for Tag 2, so faces meeting at a node
    // agree on it and the expected colours of the closing face are unambiguous.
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
  // Swapping two corners reverses the winding of face 3, which gives three faces against one.
  std::swap(faces[3].b, faces[3].c);
  auto mesh = Wrap(testmeshes::MakeMesh(testmeshes::TetrahedronNodes(), faces));
  int32_t majority = 0;
  int32_t minority = 0;
  EXPECT_TRUE(mesh->GetOrientationCounts(majority, minority, false));
  EXPECT_EQ(majority, 3);
  EXPECT_EQ(minority, 1);
  mesh->UnifyOrientation(nullptr);
  EXPECT_TRUE(mesh->IsClosedAndOriented());
  // A flip changes only the winding; the faces stay joined along their edges, so there is still
  // one shell.
  mesh->FlipFace(mesh->GetFace(0));
  EXPECT_FALSE(mesh->IsClosedAndOriented());
  EXPECT_EQ(mesh->GetShellCount(), 1);
}

}  // namespace
