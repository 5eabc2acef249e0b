#include "repair/ui/ModuleOption_MeshRepair.h"

#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "render/OGLmeshModel.h"
#include "tests/common/TestMeshes.h"
#include "tests/repair/ui/RepairViewFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace {

using namespace repairview_test;
using repairtest::Select;
using repairtest::SelectedFaces;
using testmeshes::BuildMesh;

using TNodes = std::vector<TVector3f>;
using TFaces = std::vector<std::array<int, 3>>;

// An outward cube of side 10 at the offset, two faces a side in the order -z, +z, -y, +y, -x,
// +x; reversed when inverted.
void AddCube(TNodes& nodes, TFaces& faces, TVector3f offset = {0, 0, 0}, bool inverted = false) {
  const int base = static_cast<int>(nodes.size());
  for (int i = 0; i < 8; ++i)
    nodes.push_back({offset.x + 10.0f * (i & 1), offset.y + 10.0f * ((i >> 1) & 1),
                     offset.z + 10.0f * ((i >> 2) & 1)});
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads)
    for (const std::array<int, 3> t : {std::array{q[0], q[1], q[2]}, std::array{q[0], q[2], q[3]}})
      faces.push_back(inverted ? std::array{base + t[0], base + t[2], base + t[1]}
                               : std::array{base + t[0], base + t[1], base + t[2]});
}

std::unique_ptr<TQGM_BasicMesh> Cube() {
  TNodes nodes;
  TFaces faces;
  AddCube(nodes, faces);
  return BuildMesh(nodes, faces);
}

// An open tube of the given segments around z, radius 10 and height 10; segment k holds the
// faces 2k and 2k + 1, facing out.
std::unique_ptr<TQGM_BasicMesh> Tube(int segments) {
  TNodes nodes;
  TFaces faces;
  for (int k = 0; k < segments; ++k) {
    const double angle = 2 * std::numbers::pi * k / segments;
    const auto x = static_cast<float>(10 * std::cos(angle));
    const auto y = static_cast<float>(10 * std::sin(angle));
    nodes.push_back({x, y, 0});
    nodes.push_back({x, y, 10});
  }
  for (int k = 0; k < segments; ++k) {
    const int b0 = 2 * k, t0 = 2 * k + 1, b1 = 2 * ((k + 1) % segments), t1 = b1 + 1;
    faces.push_back({b0, b1, t1});
    faces.push_back({b0, t1, t0});
  }
  return BuildMesh(nodes, faces);
}

std::vector<int> Faces(std::initializer_list<int> faces) { return faces; }

using RepairPicking = RepairViewTest;

TEST_F(RepairPicking, TheEngineIsAskedFromTheLowerLeftInTheModeOfTheModel) {
  Open(BuildMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}, {{0, 1, 2}, {1, 3, 2}}));
  TPickEngine& engine = Engines.Engine();
  AnswerFace(1);
  int32_t face = -1;
  EXPECT_TRUE(Repair->PickFace(30, 50, face));
  EXPECT_EQ(face, 1);
  EXPECT_EQ(engine.LastX, 30);
  EXPECT_EQ(engine.LastY, 206);
  EXPECT_EQ(engine.LastMode, 2);
  EXPECT_EQ(engine.GetPickModels(), (std::vector<TOGLmodelBase*>{Repair->GetPartModel()}));

  const int32_t border = static_cast<int32_t>(Mesh().GetEdge(0)->Index);
  AnswerEdge(border);
  int32_t edge = -1;
  EXPECT_TRUE(Repair->PickBorderEdge(199, 0, edge));
  EXPECT_EQ(edge, border);
  EXPECT_EQ(engine.LastY, 256);
  EXPECT_EQ(engine.LastMode, 1);
  // The border-edge model is picked even while it is not shown.
  Repair->SetShowBoundaries(false);
  EXPECT_TRUE(Repair->PickBorderEdge(5, 5, edge));

  // Ids the working mesh no longer has, and an engine that cannot pick, give nothing.
  for (const int32_t stale : {-1, 2, 400}) {
    AnswerFace(stale);
    EXPECT_FALSE(Repair->PickFace(30, 50, face)) << stale;
    EXPECT_EQ(face, -1);
  }
  Mesh().DeleteFace(Mesh().GetFace(0));
  AnswerFace(0);
  EXPECT_FALSE(Repair->PickFace(30, 50, face));
  AnswerFace(1);
  Engines.Class.Picking = false;
  EXPECT_FALSE(Repair->PickFace(30, 50, face));
}

TEST_F(RepairPicking, AWatertightMeshHasNoBorderEdgeToPick) {
  Open(Cube());
  AnswerEdge(0);
  Engines.Engine().LastMode = 0;
  int32_t edge = 5;
  EXPECT_FALSE(Repair->PickBorderEdge(10, 10, edge));
  EXPECT_EQ(edge, -1);
  EXPECT_EQ(Engines.Engine().LastMode, 0);  // not asked
}

using RepairSelection = RepairViewTest;

TEST_F(RepairSelection, ADragKeepsTheDirectionOfItsFirstFace) {
  Open(testmeshes::BuildStrip(6));
  TOGLmappedMeshModel& part = *Repair->GetPartModel();
  const auto paint = [&](int32_t face, uint8_t& mode) {
    AnswerFace(face);
    int32_t picked = -1;
    EXPECT_TRUE(Repair->PaintSelectFace(10, 10, picked, mode));
    EXPECT_EQ(picked, face);
  };
  struct Case {
    std::vector<int> selectedBefore;
    uint8_t mode;
    std::vector<int> drag;
    uint8_t modeAfter;
    std::vector<int> selectedAfter;
  };
  const Case cases[] = {
      // A toggle that starts on a selected face deselects, also over unselected faces.
      {{0, 2, 4}, 2, {0, 1, 2, 3}, 1, {4}},
      // One that starts on an unselected face selects, also over selected faces.
      {{0, 2, 4}, 2, {1, 2, 3, 5}, 0, {0, 1, 2, 3, 4, 5}},
      {{0, 2, 4}, 7, {3, 4}, 0, {0, 2, 3, 4}},
      // Mode 0 only selects, mode 1 only deselects.
      {{0, 2, 4}, 0, {2, 3}, 0, {0, 2, 3, 4}},
      {{0, 2, 4}, 1, {1, 2, 5}, 1, {0, 4}},
  };
  for (const Case& c : cases) {
    Repair->ClearSelection();
    for (int face : c.selectedBefore) Select(*Repair, {face});
    Repair->UpdateFaceColors();
    uint8_t mode = c.mode;
    for (int face : c.drag) paint(face, mode);
    EXPECT_EQ(mode, c.modeAfter);
    EXPECT_EQ(SelectedFaces(*Repair), c.selectedAfter);
    // Each painted face was recoloured on its own.
    for (int face = 0; face < 6; ++face) {
      const bool selected = Repair->GetSelection().GetBit(static_cast<uint32_t>(face));
      EXPECT_EQ(FaceColors(part, face), selected ? SelectedColors() : PartColors()) << face;
    }
  }
  // Nothing under the pointer: no change, the mode stays.
  AnswerFace(-1);
  uint8_t mode = 2;
  int32_t picked = 3;
  EXPECT_FALSE(Repair->PaintSelectFace(10, 10, picked, mode));
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(picked, -1);
}

TEST_F(RepairSelection, PaintingASurfaceOfACubeSelectsTheClickedSide) {
  Open(Cube());
  for (int32_t side = 0; side < 6; ++side) {
    Repair->ClearSelection();
    Mesh().SetFaceTags(1);  // what an earlier flood left
    AnswerFace(2 * side + 1);
    uint8_t mode = 2;
    int32_t picked = -1;
    EXPECT_TRUE(Repair->PaintSelectSurface(10, 10, picked, mode));
    EXPECT_EQ(picked, 2 * side + 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(SelectedFaces(*Repair), Faces({2 * side, 2 * side + 1})) << side;
    EXPECT_EQ(FaceColors(*Repair->GetPartModel(), 2 * side), SelectedColors());
    // Painting it again with a toggle deselects it.
    mode = 2;
    EXPECT_TRUE(Repair->PaintSelectSurface(10, 10, picked, mode));
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(SelectedFaces(*Repair).empty());
  }
  // The flood crosses only edges flatter than the crease angle: at pi/2 the side stays alone.
  Repair->CreaseAngle = std::numbers::pi_v<long double> / 2;
  AnswerFace(0);
  uint8_t mode = 0;
  int32_t picked = -1;
  Repair->PaintSelectSurface(10, 10, picked, mode);
  EXPECT_EQ(SelectedFaces(*Repair), Faces({0, 1}));
}

TEST_F(RepairSelection, ASmoothWallIsPaintedUntilItHasTurnedByTheSurfaceAngle) {
  // Segments of 360/14 degrees: 0, 25.7, 51.4 and 77.1 degrees on either side lie within the
  // surface angle of pi/2, 102.9 degrees does not.
  Open(Tube(14));
  AnswerFace(0);
  uint8_t mode = 0;
  int32_t picked = -1;
  EXPECT_TRUE(Repair->PaintSelectSurface(10, 10, picked, mode));
  std::vector<int> expected;
  for (int segment : {0, 1, 2, 3, 11, 12, 13})
    for (int face : {2 * segment, 2 * segment + 1}) expected.push_back(face);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SelectedFaces(*Repair), expected);

  // Collecting gives the same faces, each once, and leaves the selection alone.
  Repair->ClearSelection();
  TFastPointerList faces(64);
  EXPECT_TRUE(Repair->CollectSmoothSurface(10, 10, faces, picked));
  std::vector<int> collected;
  for (int32_t i = 0; i < faces.Count(); ++i)
    collected.push_back(static_cast<TMeshFaceRecord*>(faces.Get(i))->Index);
  std::sort(collected.begin(), collected.end());
  EXPECT_EQ(collected, expected);
  EXPECT_TRUE(SelectedFaces(*Repair).empty());

  // A face that turned by exactly the surface angle is not reached.
  TMeshFaceRecord* clicked = Mesh().GetFace(0);
  Repair->SurfaceAngle = QGM_GetFaceAngle(clicked, Mesh().GetFace(4));
  mode = 0;
  Repair->PaintSelectSurface(10, 10, picked, mode);
  const std::vector<int> selected = SelectedFaces(*Repair);
  EXPECT_EQ(std::count(selected.begin(), selected.end(), 4), 0);
  EXPECT_EQ(std::count(selected.begin(), selected.end(), 2), 1);
}

TEST_F(RepairSelection, ShellsAreSelectedWhateverTheirAngles) {
  TNodes nodes;
  TFaces faces;
  AddCube(nodes, faces);
  AddCube(nodes, faces, {20, 0, 0});
  Open(BuildMesh(nodes, faces));
  Repair->SelectShell(0, true);
  EXPECT_EQ(SelectedFaces(*Repair).size(), 12u);
  // The floods leave their visited marks.
  EXPECT_EQ(Mesh().GetFace(11)->Tag, 1);
  EXPECT_EQ(Mesh().GetFace(12)->Tag, 0);
  Repair->ClearSelection();
  Repair->SelectShell(14, true);
  std::vector<int> second;
  for (int face = 12; face < 24; ++face) second.push_back(face);
  EXPECT_EQ(SelectedFaces(*Repair), second);
  EXPECT_EQ(FaceColors(*Repair->GetPartModel(), 23), SelectedColors());
  Repair->SelectShell(3, false);  // already clear
  EXPECT_EQ(SelectedFaces(*Repair), second);

  // Clicking a shell toggles it by its clicked face.
  AnswerFace(20);
  uint8_t mode = 2;
  int32_t picked = -1;
  EXPECT_TRUE(Repair->SelectShellAt(10, 10, picked, mode));
  EXPECT_EQ(mode, 1);
  EXPECT_TRUE(SelectedFaces(*Repair).empty());
  AnswerFace(5);
  EXPECT_TRUE(Repair->SelectShellAt(10, 10, picked, mode));
  EXPECT_TRUE(SelectedFaces(*Repair).empty());  // the drag deselects
  mode = 0;
  EXPECT_TRUE(Repair->SelectShellAt(10, 10, picked, mode));
  EXPECT_EQ(SelectedFaces(*Repair).size(), 12u);
  EXPECT_EQ(SelectedFaces(*Repair).front(), 0);
}

TEST_F(RepairSelection, InvertedShellsAreTheClosedOnesOfNegativeVolume) {
  TNodes nodes;
  TFaces faces;
  AddCube(nodes, faces);
  AddCube(nodes, faces, {20, 0, 0}, true);
  AddCube(nodes, faces, {40, 0, 0}, true);
  faces.pop_back();  // the third is inside out but open
  Open(BuildMesh(nodes, faces));
  Select(*Repair, {0, 30});
  Mesh().SetFaceTags(1);
  Repair->SelectInvertedShells();
  std::vector<int> inverted;
  for (int face = 12; face < 24; ++face) inverted.push_back(face);
  EXPECT_EQ(SelectedFaces(*Repair), inverted);
  EXPECT_EQ(FaceColors(*Repair->GetPartModel(), 0), PartColors());

  Open(Cube());
  Select(*Repair, {3});
  Repair->UpdateFaceColors();
  Repair->SelectInvertedShells();
  EXPECT_TRUE(SelectedFaces(*Repair).empty());
  EXPECT_EQ(FaceColors(*Repair->GetPartModel(), 3), PartColors());
}

TEST_F(RepairSelection, GrowingAndShrinkingGoOneRing) {
  Open(Cube());
  Select(*Repair, {1});
  Repair->GrowSelection();
  // Face 1 (-z side) borders face 0 and one face each of -y and +x.
  const std::vector<int> grown = SelectedFaces(*Repair);
  ASSERT_EQ(grown.size(), 4u);
  EXPECT_EQ(FaceColors(*Repair->GetPartModel(), grown.back()), SelectedColors());
  Repair->ShrinkSelection();
  EXPECT_EQ(SelectedFaces(*Repair), Faces({1}));
  EXPECT_EQ(FaceColors(*Repair->GetPartModel(), grown.back()), PartColors());

  // Tags left by earlier work do not count.
  Repair->SelectAll();
  Mesh().SetFaceTags(1);
  Repair->ShrinkSelection();
  EXPECT_EQ(SelectedFaces(*Repair).size(), 12u);

  // Faces on the border lose their selection, whichever of their edges is the border: the
  // middle face borders its neighbours on two edges and has the third open.
  const std::vector<TVector3f> nodes = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, -10, 0}, {-10, 5, 0}};
  for (const std::array<int, 3> middle : {std::array{0, 1, 2}, {1, 2, 0}, {2, 0, 1}}) {
    Open(BuildMesh(nodes, {middle, {1, 0, 3}, {0, 2, 4}}));
    Repair->SelectAll();
    Repair->ShrinkSelection();
    EXPECT_TRUE(SelectedFaces(*Repair).empty()) << middle[0];
  }
}

TEST_F(RepairSelection, AllNoneAndInvertSkipDeletedFaces) {
  Open(testmeshes::BuildStrip(4));
  Mesh().DeleteFace(Mesh().GetFace(2));
  Repair->SelectAll();
  EXPECT_EQ(SelectedFaces(*Repair), Faces({0, 1, 3}));
  EXPECT_EQ(FaceColors(*Repair->GetPartModel(), 3), SelectedColors());
  Repair->GetSelection().SetBit(1, false);
  Repair->InvertSelection();
  EXPECT_EQ(SelectedFaces(*Repair), Faces({1}));
  Repair->ClearSelection();
  EXPECT_TRUE(SelectedFaces(*Repair).empty());
  EXPECT_EQ(FaceColors(*Repair->GetPartModel(), 0), PartColors());
}

TEST_F(RepairSelection, FacesAddedSinceTheRefreshCanBeSelected) {
  // Forty loose triangles added after the view was built: beyond the selection's first word.
  const auto grow = [&] {
    for (int i = 0; i < 40; ++i) {
      TMeshNodeRecord* a = Mesh().AddNode();
      TMeshNodeRecord* b = Mesh().AddNode();
      TMeshNodeRecord* c = Mesh().AddNode();
      a->X = 100.0f + 10 * i;
      b->X = a->X + 5;
      c->X = a->X;
      c->Y = 5;
      Mesh().AddFace(Mesh().AddEdge(a, b), Mesh().AddEdge(b, c), Mesh().AddEdge(c, a));
    }
  };
  Open(testmeshes::BuildStrip(4));
  grow();
  Repair->InvertSelection();
  EXPECT_EQ(SelectedFaces(*Repair).size(), 44u);
  EXPECT_EQ(FaceColors(*Repair->GetPartModel(), 2), SelectedColors());

  Open(testmeshes::BuildStrip(4));
  grow();
  Repair->SelectFacesAtEdge(Mesh().GetFace(43)->Edge1->Index, true);
  EXPECT_EQ(SelectedFaces(*Repair), Faces({43}));

  Open(testmeshes::BuildStrip(4));
  grow();
  Repair->SelectFacesAroundHole(Mesh().GetFace(42)->Edge2->Index, true);
  EXPECT_EQ(SelectedFaces(*Repair), Faces({42}));
}

TEST_F(RepairSelection, TheFacesAroundAHoleIncludeThoseTouchingItAtACorner) {
  // A 3 x 3 grid of squares without the middle one; the corner squares are cut along the
  // diagonal that leaves one of their triangles touching the hole at a corner only.
  TNodes nodes;
  TFaces faces;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) nodes.push_back({10.0f * x, 10.0f * y, 0});
  const auto node = [](int x, int y) { return 4 * y + x; };
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      if (x == 1 && y == 1) continue;
      const int a = node(x, y), b = node(x + 1, y), c = node(x + 1, y + 1), d = node(x, y + 1);
      const bool corner = x != 1 && y != 1;
      const bool towardsHole = (x == 0) == (y == 0);
      if (corner && !towardsHole) {
        faces.push_back({a, b, c});
        faces.push_back({a, c, d});
      } else {
        faces.push_back({a, b, d});
        faces.push_back({b, c, d});
      }
    }
  Open(BuildMesh(nodes, faces));
  const std::set<int> holeNodes = {node(1, 1), node(2, 1), node(2, 2), node(1, 2)};
  std::vector<int> touching;
  for (int f = 0; f < static_cast<int>(faces.size()); ++f)
    for (int corner : faces[static_cast<size_t>(f)])
      if (holeNodes.count(corner) != 0) {
        touching.push_back(f);
        break;
      }
  // An edge of the hole: between the nodes (1, 1) and (2, 1).
  int32_t holeEdge = -1;
  for (int32_t i = 0; i < Mesh().GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = Mesh().GetEdge(i);
    if (std::set<int>{edge->Node1->Tag, edge->Node2->Tag} == std::set<int>{node(1, 1), node(2, 1)})
      holeEdge = i;
  }
  ASSERT_GE(holeEdge, 0);
  Repair->SelectFacesAroundHole(holeEdge, true);
  EXPECT_EQ(SelectedFaces(*Repair), touching);
  EXPECT_EQ(touching.size(), 12u);  // every face but the four outer corner triangles
  Repair->SelectFacesAroundHole(holeEdge, false);
  EXPECT_TRUE(SelectedFaces(*Repair).empty());

  // The faces at one edge.
  const TMeshEdgeRecord* inner = Mesh().GetFace(0)->Edge2;
  ASSERT_EQ(QGM_GetEdgeFaceCount(inner), 2);
  Repair->SelectFacesAtEdge(inner->Index, true);
  EXPECT_EQ(SelectedFaces(*Repair), Faces({0, 1}));
  Repair->ClearSelection();
  ASSERT_EQ(Mesh().GetEdge(0), Mesh().GetFace(0)->Edge1);
  Repair->SelectFacesAtEdge(0, true);
  EXPECT_EQ(SelectedFaces(*Repair), Faces({0}));
  Repair->SelectFacesAtEdge(Mesh().GetEdgeCount(), false);
  Repair->SelectFacesAtEdge(-1, false);
  Repair->SelectFacesAtEdge(inner->Index, true);
  EXPECT_EQ(FaceColors(*Repair->GetPartModel(), 1), SelectedColors());
}

}  // namespace
