// The plane cut on several workers gives, bit for bit, what it gives on one: every result's
// nodes, edges and faces in the same order, on meshes large enough that the cut's passes over
// nodes, edges and faces split into several parts; cut around the plane only or as a whole.
#include "cutting/FreePlaneMeshCutting.h"

#include "geometry2d/GMP.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "tests/common/MappingFlags.h"
#include "tests/common/TestMeshes.h"
#include "tests/cutting/CuttingTestMeshes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float Unit = 0.001f;

// A result written out in full: each node's coordinate bits, each edge's node indices and
// each face's edge indices, in record order, deleted records included.
struct TResultRecords {
  std::vector<uint32_t> Nodes;
  std::vector<int32_t> Edges;
  std::vector<int32_t> Faces;
  bool operator==(const TResultRecords&) const = default;
};

TResultRecords Records(const TQGM_BasicMesh& mesh) {
  TResultRecords records;
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const TMeshNodeRecord* node = mesh.GetNode(i);
    records.Nodes.insert(records.Nodes.end(), {std::bit_cast<uint32_t>(node->X),
                                               std::bit_cast<uint32_t>(node->Y),
                                               std::bit_cast<uint32_t>(node->Z)});
    EXPECT_EQ(node->Tag, i);
  }
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    // The node tags hold the node indices (checked above); a deleted edge's nodes are not the
    // mesh's.
    const bool live = QGM_IsLiveEdge(edge);
    records.Edges.push_back(live ? edge->Node1->Tag : -1);
    records.Edges.push_back(live ? edge->Node2->Tag : -1);
    if (live) {
      EXPECT_EQ(mesh.GetNode(edge->Node1->Tag), edge->Node1);
      EXPECT_EQ(mesh.GetNode(edge->Node2->Tag), edge->Node2);
    }
    for (const TMeshFaceRecord* face : {edge->Face1, edge->Face2})
      records.Edges.push_back(face != nullptr ? face->Index : -1);
  }
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) {
      records.Faces.push_back(-1);
      continue;
    }
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
      records.Faces.push_back(edge->Index);
    records.Faces.push_back(face->Tag);
  }
  return records;
}

struct TCase {
  std::string Name;
  std::unique_ptr<TQGM_BasicMesh> (*Mesh)();
  TVector3f Origin, XAxis, YAxis;
  bool Caps;
  bool Stitch;
};

using TReach = TFreePlaneMeshCutting::TReach;

std::vector<TResultRecords> Cut(const TCase& c, TQGM_BasicMesh& mesh, size_t workers,
                                TReach reach) {
  TGMPLibrary library;
  TFreePlaneMeshCutting cut(mesh, nullptr, c.Origin, c.XAxis, c.YAxis, &library, Unit, c.Caps,
                            false, 100, 100, nullptr, workers, nullptr, reach);
  EXPECT_EQ(cut.CutAroundPlaneOnly(), reach == TReach::AroundPlane);
  std::vector<TResultRecords> results;
  while (auto piece = cut.GetNextResultMesh(c.Stitch, 0.005f)) results.push_back(Records(*piece));
  return results;
}

// Spheres of 8,000 faces at heights -30, 0 and 30, in that order.
std::unique_ptr<TQGM_BasicMesh> ThreeSpheres() {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  for (const float z : {-30.0f, 0.0f, 30.0f}) {
    const auto sphere = cuttingtest::UVSphere(10, 100, 41);
    const TMMatrix placed = TMMatrix::CreateTranslationXYZ(2, -1, z);
    mesh->AddMesh(*sphere, &placed, false);
  }
  return mesh;
}

TEST(PlaneCutWorkers, ResultsAreTheSameOnEveryNumberOfWorkers) {
  const TVector3f slantX{0.6f, 0.8f, 0};
  const TVector3f slantY{-0.48f, 0.36f, 0.8f};
  // Spheres of 12,000 faces.
  const TCase cases[] = {
      {"sphere at a slant, capped and stitched",
       [] { return cuttingtest::UVSphere(20, 120, 51); }, {0.3f, -0.2f, 1.7f}, slantX, slantY,
       true, true},
      {"sphere near its equator, open", [] { return cuttingtest::UVSphere(15, 120, 51); },
       {0, 0, 0.013f}, {1, 0, 0}, {0, 1, 0}, false, false},
      // Shells wholly above and below beside the crossed one, sorted into the results on
      // several workers at once.
      {"spheres below, across and above, capped", ThreeSpheres, {0, 0, 0.4f}, {1, 0, 0},
       {0, 1, 0}, true, false},
  };
  // Around the plane only, and the whole mesh on the grid.
  for (const TReach reach : {TReach::AroundPlane, TReach::WholeMesh}) {
    SCOPED_TRACE(reach == TReach::AroundPlane ? "around the plane" : "whole mesh");
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      const auto mesh = c.Mesh();
      const std::vector<TResultRecords> one = Cut(c, *mesh, 1, reach);
      ASSERT_FALSE(one.empty());
      for (const size_t workers : {2, 3, 8}) {
        SCOPED_TRACE(workers);
        EXPECT_TRUE(Cut(c, *mesh, workers, reach) == one);
      }
    }
  }
}

// The results' records and the working arrays that go under them are written by all workers
// side by side and stay in small pages then; one worker alone writes them in huge pages.
TEST(PlaneCutWorkers, OnlyOneWorkerWritesTheResultsInHugePages) {
  // Large enough that each result's edges and faces take more than a huge page.
  const auto mesh = cuttingtest::UVSphere(20, 400, 240);
  for (const size_t workers : {1, 2}) {
    SCOPED_TRACE(workers);
    TGMPLibrary library;
    TFreePlaneMeshCutting cut(*mesh, nullptr, {0.3f, -0.2f, 1.7f}, {0.6f, 0.8f, 0},
                              {-0.48f, 0.36f, 0.8f}, &library, Unit, true, false, 100, 100,
                              nullptr, workers, nullptr, TReach::AroundPlane);
    ASSERT_TRUE(cut.CutAroundPlaneOnly());
    const auto piece = cut.GetNextResultMesh(false, 0.005f);
    ASSERT_NE(piece, nullptr);
    const bool huge = workers == 1;
    // The nodes take less than a huge page, which comes from the heap as it is.
    // The first records lie on pages the working arrays handed over, the middle ones on the
    // records' own; the last huge page, partly used, is left in small pages in any case.
    const void* records[] = {piece->GetEdge(0), piece->GetEdge(piece->GetEdgeCount() / 2),
                             piece->GetFace(0), piece->GetFace(piece->GetFaceCount() / 2)};
    for (const void* record : records) EXPECT_EQ(AdvisedHugePages(record), huge);
  }
}

// A sphere of radius 5 at the origin beside an open band around (50, 0), its rings at the
// heights -1 and 1, with an open tooth on every ring edge, up to 2 above and down to -2 below:
// the plane z = 0 crosses both, the rectangle holds the sphere's contour only: the sphere's
// halves are capped and stitched, the band's faces across the plane stay uncut, open beside them.
std::unique_ptr<TQGM_BasicMesh> SphereBesideToothedBand() {
  auto mesh = cuttingtest::UVSphere(5, 40, 21);
  testmeshes::TTestMeshBuilder builder(*mesh);
  constexpr int Corners = 24;
  const auto node = [&](double turn, float z) {
    const double angle = 2 * std::numbers::pi * turn / Corners;
    return builder.AddNode({static_cast<float>(50 + 3 * std::cos(angle)),
                            static_cast<float>(3 * std::sin(angle)), z});
  };
  std::vector<int> below, above;
  for (int i = 0; i < Corners; ++i) {
    below.push_back(node(i, -1));
    above.push_back(node(i, 1));
  }
  for (int i = 0; i < Corners; ++i) {
    const int j = (i + 1) % Corners;
    builder.AddFace({below[i], below[j], above[j]});
    builder.AddFace({below[i], above[j], above[i]});
    builder.AddFace({above[i], above[j], node(i + 0.5, 2)});
    builder.AddFace({below[j], below[i], node(i + 0.5, -2)});
  }
  return mesh;
}

// The results of a capped cut by the horizontal plane through the origin, restricted to the
// square of 40 around it, on a grid of `unit`; around the plane only where the mesh allows
// (`aroundPlane`).
std::vector<TResultRecords> SquareCut(TQGM_BasicMesh& mesh, TVector3f origin, size_t workers,
                                      bool aroundPlane, TPlaneCutStageTimes* times = nullptr,
                                      float unit = Unit) {
  TGMPLibrary library;
  TFreePlaneMeshCutting cutting(mesh, nullptr, origin, {1, 0, 0}, {0, 1, 0}, &library, unit, true,
                                true, 20, 20, nullptr, workers, times);
  EXPECT_EQ(cutting.CutAroundPlaneOnly(), aroundPlane);
  std::vector<TResultRecords> results;
  while (auto piece = cutting.GetNextResultMesh(false, 0.005f)) results.push_back(Records(*piece));
  return results;
}

TEST(PlaneCutWorkers, ARectangleLeavingAContourUncutGivesTheOneWorkerResult) {
  const auto mesh = SphereBesideToothedBand();
  const auto cut = [&](size_t workers) { return SquareCut(*mesh, {0, 0, 0}, workers, false); };
  const std::vector<TResultRecords> one = cut(1);
  // The capped sphere's halves and the band, left whole across the plane.
  ASSERT_EQ(one.size(), 3u);
  for (const size_t workers : {2, 3, 8}) {
    SCOPED_TRACE(workers);
    EXPECT_TRUE(cut(workers) == one);
  }
}

// Two closed spheres across the plane z = 0.1: one of radius 10 at the origin, one of radius 5
// at (60, 0, 1), whose face count is given back.
std::unique_ptr<TQGM_BasicMesh> TwoSpheresApart(int32_t& secondFaces) {
  auto mesh = cuttingtest::UVSphere(10, 100, 41);
  const auto second = cuttingtest::UVSphere(5, 60, 31);
  const TMMatrix placed = TMMatrix::CreateTranslationXYZ(60, 0, 1);
  mesh->AddMesh(*second, &placed, false);
  secondFaces = second->GetFaceCount();
  return mesh;
}

// The two spheres apart, the rectangle around the first only: the second is left whole, its
// faces above and below in the result on both sides, where the workers expected each face in
// the result of its own side.
TEST(PlaneCutWorkers, AShellLeftWholeAcrossThePlaneGivesTheOneWorkerResult) {
  int32_t secondFaces = 0;
  const auto mesh = TwoSpheresApart(secondFaces);
  const auto cut = [&](size_t workers) { return SquareCut(*mesh, {0, 0, 0.1f}, workers, true); };
  const std::vector<TResultRecords> one = cut(1);
  // The first sphere's halves, and the second whole.
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[2].Faces.size(), 4 * static_cast<size_t>(secondFaces));
  for (const size_t workers : {2, 3, 8}) {
    SCOPED_TRACE(workers);
    EXPECT_TRUE(cut(workers) == one);
  }
}

// On several workers the source's records are marked beside the part's cut as if every face
// went with the side it lies on, and the results made of them, each node of the part in the
// result of its side where the part's repaired grid copy keeps it. The records are marked again
// and the results made again only where a shell reaches both sides.
TEST(PlaneCutWorkers, RecordsAndResultsAreMadeAgainOnlyWhereAShellReachesBothSides) {
  int32_t secondFaces = 0;
  const auto spheres = TwoSpheresApart(secondFaces);
  const auto three = ThreeSpheres();
  // On a grid of a hundredth of a millimetre the nodes next to the poles merge: the part takes
  // the faces there in, and its grid copy drops one node of each pair.
  const auto poled = cuttingtest::UVSphere(5, 300, 40);
  // The equator's 100 nodes lie on the plane z = 0: lifted onto the upper side, they are
  // foreseen in the upper result alone.
  const auto equator = cuttingtest::UVSphere(10, 100, 40);
  struct TCase {
    const char* Name;
    TQGM_BasicMesh& Mesh;
    TVector3f Origin;
    float Unit;
    bool Again;
  };
  const TCase cases[] = {
      {"every shell cut or on one side", *three, {0, 0, 0.4f}, Unit, false},
      {"nodes at the poles merged", *poled, {0, 0, 0.3f}, 0.01f, false},
      {"nodes on the plane", *equator, {0, 0, 0}, Unit, false},
      {"a shell left whole across the plane", *spheres, {0, 0, 0.1f}, Unit, true},
  };
  for (const TCase& c : cases)
    for (const size_t workers : {2, 3, 8}) {
      SCOPED_TRACE(std::string(c.Name) + " on " + std::to_string(workers));
      TPlaneCutStageTimes times;
      SquareCut(c.Mesh, c.Origin, workers, true, &times, c.Unit);
      EXPECT_EQ(times.MarkedAgain, c.Again);
      EXPECT_EQ(times.MadeAgain, c.Again);
    }
}

}  // namespace
