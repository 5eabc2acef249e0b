#include "repair/QGM_BatchRepair.h"

#include "RepairTestMeshes.h"
#include "foundation/FastLists.h"
#include "foundation/ProgressHandler.h"
#include "mesh/QGM_MeshHole.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

namespace {

// The cube of MakeBox(3) (side squares of 1/3) with holes cut out of its sides: squares of
// the side z = 1 (two faces each), or single faces for triangular holes.
struct TCube {
  std::unique_ptr<TQGM_BasicMesh> mesh = advtest::MakeBox(3);

  // The faces of the side z = 1 in creation order: side 1 of MakeBox, two per square.
  TMeshFaceRecord* TopFace(int square, int half) const { return mesh->GetFace(18 + 2 * square + half); }

  void CutSquares(std::initializer_list<int> squares) {
    TQGM_Mesh_Advanced advanced(*mesh);
    for (int s : squares) {
      advanced.DeleteFaceAndUnusedEdges(TopFace(s, 0));
      advanced.DeleteFaceAndUnusedEdges(TopFace(s, 1));
    }
  }
  void CutTriangle(int face) {
    TQGM_Mesh_Advanced advanced(*mesh);
    advanced.DeleteFace(mesh->GetFace(face));
  }
};

int HoleCount(TQGM_Mesh_Advanced& mesh) { return mesh.GetHoleCount(); }

}  // namespace

TEST(BatchRepair, SquareHoleIsClosedWithTwoFaces) {
  TCube cube;
  cube.CutSquares({4});
  TQGM_Mesh_Advanced mesh(*cube.mesh);
  const int facesBefore = advtest::LiveFaceCount(mesh);
  TFastIntegerList added;
  TQGM_BatchRepair repair(mesh);
  EXPECT_EQ(repair.CloseAllHoles(nullptr, {}, -1.0f, -1.0f, &added), 1);
  EXPECT_EQ(advtest::LiveFaceCount(mesh), facesBefore + 2);
  EXPECT_EQ(advtest::BorderEdgeCount(mesh), 0);
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  ASSERT_EQ(added.Count(), 2);
  for (int32_t i = 0; i < added.Count(); ++i)
    EXPECT_TRUE(QGM_IsLiveFace(mesh.GetFace(added.Get(i))));
  EXPECT_NE(added.Get(0), added.Get(1));
  EXPECT_EQ(advtest::CheckLinks(mesh), "");
}

TEST(BatchRepair, TriangularHoleTakesOneFace) {
  TCube cube;
  cube.CutTriangle(5);
  TQGM_Mesh_Advanced mesh(*cube.mesh);
  TFastIntegerList added;
  EXPECT_EQ(TQGM_BatchRepair(mesh).CloseAllHoles(nullptr, {}, -1.0f, -1.0f, &added), 1);
  EXPECT_EQ(added.Count(), 1);
  EXPECT_TRUE(mesh.IsClosedAndOriented());
}

TEST(BatchRepair, PerimeterLimitsAndTheFinalTrivialPass) {
  // Holes: the 3 x 3 top side (perimeter 4) and one triangle of the bottom side (perimeter
  // (2 + sqrt 2) / 3 = 1.14); the cube is scaled by 3 so that the top hole's perimeter is 12.
  struct Case {
    float maxPerimeter, minPerimeter;
    int closed, holesLeft;
  };
  const Case cases[] = {
      {-1.0f, -1.0f, 2, 0},
      {10.0f, -1.0f, 1, 1},   // the perimeter-12 hole stays open
      {13.0f, -1.0f, 2, 0},
      {-1.0f, 5.0f, 1, 1},    // the triangle is dropped, and no final pass closes it
      {0.0f, -1.0f, 2, 0},    // 0: no filtering
      {-1.0f, 0.0f, 2, 0},
  };
  for (const Case& c : cases) {
    TCube cube;
    cube.CutSquares({0, 1, 2, 3, 4, 5, 6, 7, 8});
    cube.CutTriangle(3);
    TMMatrix scale;
    scale.SetField(0, 0, 3.0f);
    scale.SetField(1, 1, 3.0f);
    scale.SetField(2, 2, 3.0f);
    cube.mesh->TransformNodes(scale);
    TQGM_Mesh_Advanced mesh(*cube.mesh);
    ASSERT_EQ(HoleCount(mesh), 2);
    EXPECT_EQ(TQGM_BatchRepair(mesh).CloseAllHoles(nullptr, {}, c.maxPerimeter, c.minPerimeter,
                                                   nullptr),
              c.closed)
        << c.maxPerimeter << " " << c.minPerimeter;
    EXPECT_EQ(HoleCount(mesh), c.holesLeft) << c.maxPerimeter << " " << c.minPerimeter;
    EXPECT_TRUE(mesh.AllFacesValid());
  }
}

TEST(BatchRepair, WithASelectionOnlyHolesAmongSelectedFacesClose) {
  struct Case {
    const char* name;
    bool selectAll;
    int unselected;  // face index left out, -1 for none
    int closed;
  };
  const Case cases[] = {
      {"all selected", true, -1, 1},
      {"one border face of the hole outside", true, 18 + 2 * 1, 0},
      {"a face away from the hole outside", true, 0, 1},
      {"nothing selected", false, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCube cube;
    cube.CutSquares({4});
    TQGM_Mesh_Advanced mesh(*cube.mesh);
    TPackedBitArray selection(static_cast<uint32_t>(mesh.GetFaceCount()));
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i)
      selection.SetBit(static_cast<uint32_t>(i), c.selectAll && i != c.unselected);
    EXPECT_EQ(TQGM_BatchRepair(mesh).CloseHoles(nullptr, {}, -1.0f, -1.0f, nullptr, &selection),
              c.closed);
    EXPECT_EQ(HoleCount(mesh), 1 - c.closed);
  }
}

TEST(BatchRepair, CancelStopsBeforeTheFirstLargeHole) {
  struct Case {
    bool square;
    std::string message;
  };
  const Case cases[] = {{true, ECalculationTerminated().what()}, {false, ""}};
  for (const Case& c : cases) {
    TCube cube;
    if (c.square) cube.CutSquares({4});
    else cube.CutTriangle(7);
    TQGM_Mesh_Advanced mesh(*cube.mesh);
    const int faces = advtest::LiveFaceCount(mesh);
    int asked = 0;
    TProgressHandler progress;
    const std::string raised = RaisedMessage([&] {
      TQGM_BatchRepair(mesh).CloseAllHoles(&progress, [&] { return ++asked > 0; }, -1.0f, -1.0f,
                                           nullptr);
    });
    EXPECT_EQ(raised, c.message);
    EXPECT_EQ(advtest::LiveFaceCount(mesh), c.square ? faces : faces + 1);
  }
}

TEST(BatchRepair, NewFacesInheritAttachmentsFromTheirNeighbours) {
  // A flat grid with an inner hole of two squares and its outer border: both are filled, and
  // every new face must receive texture coordinates that match its corners.
  auto grid = repairtest::MakeGrid(4);
  {
    TQGM_Mesh_Advanced advanced(*grid);
    for (int face : {10, 11, 12, 13}) advanced.DeleteFaceAndUnusedEdges(grid->GetFace(face));
  }
  repairtest::AddPlanarTexCoords(*grid);
  TQGM_Mesh_Advanced mesh(*grid);
  TFastIntegerList added;
  EXPECT_EQ(TQGM_BatchRepair(mesh).CloseAllHoles(nullptr, {}, -1.0f, -1.0f, &added), 2);
  EXPECT_EQ(advtest::BorderEdgeCount(mesh), 0);
  EXPECT_GT(added.Count(), 4);
  EXPECT_EQ(repairtest::CheckPlanarTexCoords(mesh, 1e-5f), "");
}

TEST(BatchRepair, RepairHoleChecksItsHole) {
  TCube cube;
  cube.CutSquares({4});
  TQGM_Mesh_Advanced mesh(*cube.mesh);
  auto holes = mesh.GetHoleList();
  ASSERT_EQ(holes->GetHoleCount(), 1);
  TMeshHole* hole = holes->GetHole(0);
  TQGM_BatchRepair repair(mesh);
  // A hole whose first edge does not join its first two nodes counts as handled, unchanged.
  std::swap(*hole->GetEdge(0), *hole->GetEdge(1));
  const int faces = advtest::LiveFaceCount(mesh);
  EXPECT_TRUE(repair.RepairHole(*hole, nullptr, nullptr, {}));
  EXPECT_EQ(advtest::LiveFaceCount(mesh), faces);
  // A hole of one node gives false.
  TMeshHoleList single;
  TMeshHole* one = single.AddHole();
  one->AddNode()->MeshNode = mesh.GetNode(0);
  EXPECT_FALSE(repair.RepairHole(*one, nullptr, nullptr, {}));
}

TEST(BatchRepair, InvalidFacesRaiseBeforeAndInsideTheBatch) {
  TCube cube;
  cube.CutSquares({4});
  TQGM_Mesh_Advanced mesh(*cube.mesh);
  TMeshFaceRecord* face = mesh.GetFace(0);
  face->Edge3 = face->Edge1;
  TQGM_BatchRepair repair(mesh);
  EXPECT_EQ(RaisedMessage([&] { repair.CloseAllHoles(nullptr, {}, -1, -1, nullptr); }),
            "sanity failed before closeholes");
  auto holes = mesh.GetHoleList();
  EXPECT_EQ(RaisedMessage([&] { repair.RepairHole(*holes->GetHole(0), nullptr, nullptr, {}); }),
            "sanity check failed for repairhole");
}

TEST(BatchRepair, WithAttachmentsEveryNewFaceComesWithTwoKnownSides) {
  // An open cylinder of 12 segments: its top is one hole of 12 nodes. With attachments the
  // faces go in in an order in which each has two sides on the old surface or on faces
  // placed before it.
  for (const int segments : {7, 12, 20}) {
    std::vector<TVector3f> nodes;
    for (int ring = 0; ring < 3; ++ring)
      for (int s = 0; s < segments; ++s) {
        const double phi = 2 * std::numbers::pi * s / segments;
        nodes.push_back({static_cast<float>(std::cos(phi)), static_cast<float>(std::sin(phi)),
                         static_cast<float>(ring)});
      }
    nodes.push_back({0, 0, 0});
    const int centre = static_cast<int>(nodes.size()) - 1;
    std::vector<testmeshes::TTriangle> faces;
    const auto at = [segments](int ring, int s) { return ring * segments + s % segments; };
    for (int s = 0; s < segments; ++s) {
      faces.push_back({centre, at(0, s + 1), at(0, s)});
      for (int ring = 0; ring < 2; ++ring) {
        faces.push_back({at(ring, s), at(ring, s + 1), at(ring + 1, s + 1)});
        faces.push_back({at(ring, s), at(ring + 1, s + 1), at(ring + 1, s)});
      }
    }
    auto cylinder = testmeshes::MakeMesh(nodes, faces);
    repairtest::AddPlanarTexCoords(*cylinder);
    TQGM_Mesh_Advanced mesh(*cylinder);
    const int32_t oldFaces = mesh.GetFaceCount();
    TFastIntegerList added;
    ASSERT_EQ(TQGM_BatchRepair(mesh).CloseAllHoles(nullptr, {}, -1.0f, -1.0f, &added), 1);
    ASSERT_EQ(added.Count(), segments - 2);
    std::set<const TMeshFaceRecord*> placed;
    for (int32_t k = 0; k < added.Count(); ++k) {
      const TMeshFaceRecord* face = mesh.GetFace(added.Get(k));
      int known = 0;
      for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
        const TMeshFaceRecord* other = edge->Face1 == face ? edge->Face2 : edge->Face1;
        known += other != nullptr && (other->Index < oldFaces || placed.count(other) == 1);
      }
      EXPECT_GE(known, 2) << segments << " face " << k;
      placed.insert(face);
    }
    EXPECT_TRUE(mesh.IsClosedAndOriented());
  }
}
