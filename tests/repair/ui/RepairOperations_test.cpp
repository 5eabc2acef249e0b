/*
 * Exercises the repair module on tiny meshes whose results can be worked out by hand. A test
 * builds node and face lists, hands the mesh over to MakeRepair, usually selects some faces, runs
 * an operation and then reads back counts, selection and geometry. Expected values lean on face
 * indices: original faces keep the order in which they were listed, and faces added by closing or
 * stitching follow them. The selection is state carried from one operation to the next, so the
 * order of calls inside a test matters.
 */
#include "repair/ui/ModuleOption_MeshRepair.h"

#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "tests/common/TestMeshes.h"
#include "tests/repair/ui/RepairTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace repairtest;
using testmeshes::BuildMesh;
using testmeshes::BuildStrip;
using testmeshes::BuildTetrahedron;

// An open fan of n triangles round a centre: one hole of n nodes along its rim.
void AddFan(std::vector<TVector3f>& nodes, std::vector<std::array<int, 3>>& faces, int n,
            float x) {
  // Taken before the centre is pushed, so fans can be appended to the same lists: rim node i of
  // this fan ends up at centre + 1 + i.
  const int centre = static_cast<int>(nodes.size());
  nodes.push_back({x, 0, 0});
  for (int i = 0; i < n; ++i) {
    const float angle = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(n);
    nodes.push_back({x + std::cos(angle), std::sin(angle), 0});
  }
  // The modulo joins the last rim node back to the first: with n = 4 and centre 0 the last face is
  // {0, 4, 1}. Neighbouring faces run through their shared spoke in opposite directions, so the
  // fan is consistently oriented.
  for (int i = 0; i < n; ++i) faces.push_back({centre, centre + 1 + i, centre + 1 + (i + 1) % n});
}

std::unique_ptr<TQGM_BasicMesh> Fans(std::initializer_list<int> sizes) {
  std::vector<TVector3f> nodes;
  std::vector<std::array<int, 3>> faces;
  float x = 0;
  for (int n : sizes) {
    AddFan(nodes, faces, n, x);
    // The rims have radius 1, so steps of 10 keep the fans apart and their holes separate. Faces
    // are numbered fan by fan: sizes {4, 10} give faces 0 to 3 and 4 to 13.
    x += 10;
  }
  return BuildMesh(nodes, faces);
}

// The index of a border edge of the fan that starts at face firstFace.
int32_t BorderEdgeOf(TQGM_Mesh_Advanced& mesh, int32_t face) {
  TMeshFaceRecord* f = mesh.GetFace(face);
  // A rim edge has one face and a spoke has two, so a fan face offers exactly one match until its
  // hole is closed.
  for (TMeshEdgeRecord* edge : {f->Edge1, f->Edge2, f->Edge3})
    if (QGM_GetEdgeFaceCount(edge) == 1) return edge->Index;
  return -1;
}

TEST(RepairOperations, HoleClosingCostIsTheSumOfCubedNodeCounts) {
  auto repair = MakeRepair(Fans({4, 10}));
  // 4 cubed plus 10 cubed is 64 + 1000. An index of -1 asks for the total over all holes.
  EXPECT_EQ(repair->GetHoleClosingCost(-1), 1064.0L);
  // The edge count is one past the last valid index and is treated like -1.
  EXPECT_EQ(repair->GetHoleClosingCost(repair->GetWorkingMesh().GetEdgeCount()), 1064.0L);
  EXPECT_EQ(repair->GetHoleClosingCost(BorderEdgeOf(repair->GetWorkingMesh(), 0)), 64.0L);
  // Face 4 is the first face of the second fan, whose rim has ten nodes.
  EXPECT_EQ(repair->GetHoleClosingCost(BorderEdgeOf(repair->GetWorkingMesh(), 4)), 1000.0L);
  // An inner edge of a fan runs through no hole.
  EXPECT_EQ(repair->GetHoleClosingCost(repair->GetWorkingMesh().GetFace(0)->Edge1->Index), 0.0L);
}

TEST(RepairOperations, ClosingHolesSelectsExactlyTheNewFaces) {
  struct Case {
    const char* name;
    void (*close)(TModuleOption_MeshRepair& repair);
  };
  const Case cases[] = {
      {"all holes", [](TModuleOption_MeshRepair& r) { r.CloseAllHoles(nullptr, -1, -1); }},
      {"hole at edge",
       [](TModuleOption_MeshRepair& r) {
         r.CloseHoleAtEdge(BorderEdgeOf(r.GetWorkingMesh(), 0), nullptr);
       }},
      {"selected holes",
       [](TModuleOption_MeshRepair& r) {
         Select(r, {0, 1, 2, 3});
         r.CloseSelectedHoles(nullptr, -1, -1);
       }},
  };
  for (const Case& c : cases) {
    auto repair = MakeRepair(Fans({4}));
    // Face 1 is selected beforehand to show that closing replaces the old selection instead of
    // adding to it.
    Select(*repair, {1});
    c.close(*repair);
    const int32_t faces = repair->GetWorkingMesh().GetFaceCount();
    // A rim of four nodes is filled by 4 - 2 = 2 triangles, which come after the four fan faces as
    // 4 and 5.
    ASSERT_EQ(faces, 6) << c.name;
    EXPECT_EQ(SelectedFaces(*repair), (std::vector<int>{4, 5})) << c.name;
    EXPECT_EQ(repair->GetHoleCount(), 0) << c.name;
  }
}

TEST(RepairOperations, ClosingTrivialHolesSelectsTheNewFace) {
  // A tetrahedron without one face leaves a hole of three edges.
  auto mesh = BuildTetrahedron();
  auto repair = MakeRepair(std::move(mesh));
  // Deleted only after MakeRepair, so the working mesh itself has the gap at index 3. The closing
  // face is expected under that same index.
  repair->GetWorkingMesh().DeleteFace(repair->GetWorkingMesh().GetFace(3));
  Select(*repair, {0});
  repair->CloseTrivialHoles(false);
  EXPECT_EQ(repair->GetLiveFaceCount(), 4);
  EXPECT_EQ(SelectedFaces(*repair), (std::vector<int>{3}));
}

TEST(RepairOperations, NothingClosedLeavesTheSelection) {
  auto repair = MakeRepair(Fans({4}));
  Select(*repair, {2});
  // The fan's hole has four edges, too many to count as trivial.
  repair->CloseTrivialHoles(false);
  EXPECT_EQ(repair->GetWorkingMesh().GetFaceCount(), 4);
  EXPECT_EQ(SelectedFaces(*repair), (std::vector<int>{2}));

  // The hole's faces are not all selected.
  repair->CloseSelectedHoles(nullptr, -1, -1);
  EXPECT_EQ(repair->GetWorkingMesh().GetFaceCount(), 4);
  EXPECT_EQ(SelectedFaces(*repair), (std::vector<int>{2}));
  // Edges outside the mesh and edges through no hole close nothing.
  for (int32_t edge : {-1, repair->GetWorkingMesh().GetEdgeCount(),
                       repair->GetWorkingMesh().GetFace(0)->Edge1->Index})
    repair->CloseHoleAtEdge(edge, nullptr);
  EXPECT_EQ(repair->GetWorkingMesh().GetFaceCount(), 4);
  EXPECT_EQ(SelectedFaces(*repair), (std::vector<int>{2}));

  // An empty selection must close nothing; it does not stand for all holes.
  repair->GetSelection().ClearAll();
  repair->CloseSelectedHoles(nullptr, -1, -1);
  EXPECT_EQ(repair->GetWorkingMesh().GetFaceCount(), 4);
  EXPECT_EQ(repair->GetHoleCount(), 1);
  EXPECT_TRUE(SelectedFaces(*repair).empty());
}

TEST(RepairOperations, SelectionRestrictedStitchSelectsTheTakingPartAndNewFaces) {
  // Above: one face along y = 0 from x 0 to 2. Below: two faces whose middle node lies on that
  // edge, their ends 0.001 away from the upper face's. Far away: a face not selected.
  auto repair = MakeRepair(BuildMesh({{0, 0, 0}, {2, 0, 0}, {1, 1, 0},
                                      {0.001f, 0, 0}, {1, 0, 0}, {2.001f, 0, 0}, {1, -1, 0},
                                      {50, 0, 0}, {51, 0, 0}, {50, 1, 0}},
                                     {{0, 1, 2}, {3, 6, 4}, {4, 6, 5}, {7, 8, 9}}));
  Select(*repair, {0, 1, 2});
  // The tolerance of 0.01 is wider than the 0.001 gap between the ends, so the two parts are
  // joined.
  repair->Stitch(true, true, nullptr, 0.01f);
  const std::vector<int> selected = SelectedFaces(*repair);
  const int32_t faces = repair->GetWorkingMesh().GetFaceCount();
  ASSERT_GT(faces, 4) << "the stitcher split the upper face";
  // Index 3 is left out because the distant face was never selected; indices from 4 on belong to
  // faces made by the split.
  std::vector<int> expected = {0, 1, 2};
  for (int i = 4; i < faces; ++i) expected.push_back(i);
  EXPECT_EQ(selected, expected);
  // One border runs round the joined part and one round the lone distant face.
  EXPECT_EQ(repair->GetHoleCount(), 2);
  // No edge is left without a face.
  for (int32_t i = 0; i < repair->GetWorkingMesh().GetEdgeCount(); ++i) {
    // The edge count also covers records that are no longer live, hence the check before counting
    // faces.
    const TMeshEdgeRecord* edge = repair->GetWorkingMesh().GetEdge(i);
    if (QGM_IsLiveEdge(edge)) EXPECT_GT(QGM_GetEdgeFaceCount(edge), 0) << i;
  }
}

TEST(RepairOperations, ExtractSelectedFacesKeepsSharingAndOrientation) {
  auto repair = MakeRepair(BuildStrip(3));
  // Node tags are scratch: extraction must not depend on them.
  repair->GetWorkingMesh().SetNodeTags(0);
  Select(*repair, {0, 1});
  std::unique_ptr<TQGM_BasicMesh> extracted = repair->ExtractSelectedFaces(false);
  // Two strip faces share an edge, so they need 4 nodes and 5 edges; unshared copies would need 6
  // of each.
  EXPECT_EQ(extracted->GetNodeCount(), 4);
  EXPECT_EQ(extracted->GetEdgeCount(), 5);
  EXPECT_EQ(extracted->GetFaceCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    TMeshNodeRecord *a, *b, *c, *x, *y, *z;
    QGM_GetFaceNodes(repair->GetWorkingMesh().GetFace(i), a, b, c);
    QGM_GetFaceNodes(extracted->GetFace(i), x, y, z);
    // Corners are compared in order, so a face with reversed or rotated nodes would fail too.
    for (auto [from, to] : {std::pair{a, x}, std::pair{b, y}, std::pair{c, z}}) {
      EXPECT_EQ(from->X, to->X);
      EXPECT_EQ(from->Y, to->Y);
      EXPECT_EQ(from->Z, to->Z);
    }
  }
  EXPECT_EQ(repair->GetLiveFaceCount(), 3);
  EXPECT_EQ(SelectedFaces(*repair), (std::vector<int>{0, 1}));

  // The advanced mesh itself needs the tags back for its edits.
  for (int32_t i = 0; i < repair->GetWorkingMesh().GetNodeCount(); ++i)
    repair->GetWorkingMesh().GetNode(i)->Tag = i;
  // Passing true also removes the extracted faces from the working mesh: 3 - 2 leaves one, and
  // nothing stays selected.
  repair->ExtractSelectedFaces(true);
  EXPECT_EQ(repair->GetLiveFaceCount(), 1);
  EXPECT_EQ(repair->GetSelectedFaceCount(), 0);
}

TEST(RepairOperations, ExtractedFacesKeepTheirInformation) {
  auto strip = BuildStrip(3);
  auto* colours = static_cast<TQGM_MeshInformation_ColoredNodes*>(strip->NeedInformationHandler()->Add(
      std::make_unique<TQGM_MeshInformation_ColoredNodes>(3)));
  *colours->GetRecord(1) = {{0x11, 0x22, 0x33}};
  auto repair = MakeRepair(std::move(strip));
  Select(*repair, {1});
  std::unique_ptr<TQGM_BasicMesh> extracted = repair->ExtractSelectedFaces(false);
  ASSERT_EQ(extracted->GetFaceCount(), 1);
  const auto* copied = extracted->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(copied, nullptr);
  // Face 1 becomes face 0 in the extracted mesh, and its colour record has to move with it.
  EXPECT_EQ(copied->GetRecord(0)->Colours[0], 0x11u);
  EXPECT_EQ(copied->GetRecord(0)->Colours[2], 0x33u);

  // Without information the extracted mesh has none.
  auto plain = MakeRepair(BuildStrip(2));
  Select(*plain, {0});
  EXPECT_EQ(plain->ExtractSelectedFaces(false)->GetInformationHandler(), nullptr);
}

TEST(RepairOperations, SplittingInconsistentEdges) {
  // Both faces run through their common edge from node 0 to node 1.
  for (bool onlySelected : {false, true}) {
    auto repair = MakeRepair(BuildMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}},
                                       {{0, 1, 2}, {0, 1, 3}}));
    if (onlySelected) Select(*repair, {0, 1});
    repair->SplitInconsistentEdges(onlySelected);
    // Two triangles sharing an edge have 5 edges; giving each its own copy makes 6, and no shared
    // edge is left for them to disagree on.
    EXPECT_EQ(repair->GetLiveEdgeCount(), 6) << onlySelected;
    EXPECT_EQ(repair->GetFlippedFaceCount(), 0) << onlySelected;
  }
}

TEST(RepairOperations, SelectionEdits) {
  auto repair = MakeRepair(BuildTetrahedron());
  // Nothing is selected yet, so this must leave all four faces.
  repair->DeleteSelectedFaces();
  EXPECT_EQ(repair->GetLiveFaceCount(), 4);
  Select(*repair, {0});
  repair->FlipSelectedFaces();
  EXPECT_EQ(repair->GetFlippedFaceCount(), 1);
  EXPECT_EQ(repair->GetSelectedFaceCount(), 1);
  repair->FixFlippedTriangles(false);
  EXPECT_EQ(repair->GetFlippedFaceCount(), 0);
  // Relies on face 0 still being selected after the flip and the fix.
  repair->DeleteSelectedFaces();
  EXPECT_EQ(repair->GetLiveFaceCount(), 3);
  EXPECT_EQ(repair->GetSelectedFaceCount(), 0);
}

TEST(RepairOperations, RemovingDegenerateFacesRenumbersAndClearsTheSelection) {
  // Even without a degenerate face the mesh is rebuilt, so its faces are numbered anew.
  auto repair = MakeRepair(BuildTetrahedron());
  TQGM_Mesh_Advanced* before = &repair->GetWorkingMesh();
  Select(*repair, {2});
  repair->RemoveDegenerateFaces(0.001f);
  // The old pointer is only compared, not dereferenced, since the mesh it pointed to has been
  // replaced.
  EXPECT_NE(&repair->GetWorkingMesh(), before);
  EXPECT_EQ(repair->GetLiveFaceCount(), 4);
  EXPECT_EQ(repair->GetSelectedFaceCount(), 0);
  float volume = 0, area = 0;
  repair->GetWorkingMesh().GetVolumeAndArea(volume, area, nullptr);
  EXPECT_NEAR(volume, 1000.0f / 6.0f, 0.5f);
}

TEST(RepairOperations, AFailedDegenerateFaceRemovalKeepsTheWorkingMesh) {
  // A corner a million units out does not fit the grid of 0.0001: the removal raises.
  auto repair = MakeRepair(BuildMesh({{0, 0, 0}, {1000000, 0, 0}, {0, 10, 0}, {0, 0, 10}},
                                     {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}));
  TQGM_Mesh_Advanced* before = &repair->GetWorkingMesh();
  Select(*repair, {1});
  EXPECT_THROW(repair->RemoveDegenerateFaces(0.0001f), EKorvane);
  // The same address shows that a failed removal does not swap in a new mesh; selection and
  // coordinates stay as they were.
  EXPECT_EQ(&repair->GetWorkingMesh(), before);
  EXPECT_EQ(repair->GetLiveFaceCount(), 4);
  EXPECT_EQ(repair->GetWorkingMesh().GetNode(1)->X, 1000000);
  EXPECT_EQ(SelectedFaces(*repair), (std::vector<int>{1}));
}

TEST(RepairOperations, ShellOperationsReturnTheirCounts) {
  std::vector<TVector3f> nodes = testmeshes::TetrahedronNodes();
  auto inverted = testmeshes::MakeMesh(nodes, testmeshes::Inverted(testmeshes::TetrahedronFaces()));
  auto repair = MakeRepair(std::move(inverted));
  // The reversed tetrahedron is a single shell with negative volume, so one inversion is reported.
  EXPECT_EQ(repair->InvertShellsWithNegativeVolume(), 1);
  EXPECT_EQ(repair->RemoveGhostShells(0.2f), 1);
  // That shell was the whole mesh, so removing it leaves no live face.
  EXPECT_EQ(repair->GetLiveFaceCount(), 0);
}

}  // namespace
