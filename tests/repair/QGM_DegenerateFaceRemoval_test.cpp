/*
 * Checks the removal of degenerate faces from triangle meshes: how the tolerance is bounded, how
 * long edges are split, and how nodes end up on a grid of tolerance-sized steps without zero-area
 * faces. A remover takes over its mesh on construction, where unusable input already raises;
 * Execute then does the work and TakeResult hands the mesh back. Most tests go through that
 * sequence with small hand-built meshes or a noisy sphere and inspect the mesh returned.
 */
#include "repair/QGM_DegenerateFaceRemoval.h"

#include "RepairTestMeshes.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using repairtest::TRawMesh;

namespace {

// Ownership passes through the remover and back, so callers must keep node indices, not pointers,
// if they want to find nodes afterwards.
std::unique_ptr<TQGM_BasicMesh> Removed(std::unique_ptr<TQGM_BasicMesh> mesh, float tolerance) {
  TDegenerateFaceRemoval remover(std::move(mesh), tolerance);
  remover.Execute();
  return remover.TakeResult();
}

// Tests for a cross product of exactly zero in all three components, with no epsilon: coincident
// or exactly collinear corners count, a merely thin face does not.
bool HasZeroAreaFace(const TQGM_VirtualMesh& mesh) {
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(face, n[0], n[1], n[2]);
    const double ux = n[1]->X - n[0]->X, uy = n[1]->Y - n[0]->Y, uz = n[1]->Z - n[0]->Z;
    const double vx = n[2]->X - n[0]->X, vy = n[2]->Y - n[0]->Y, vz = n[2]->Z - n[0]->Z;
    if (uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0) return true;
  }
  return false;
}

}  // namespace

TEST(DegenerateFaceRemoval, SmallTolerancesWorkAsTheMinimum) {
  struct Case {
    float given, used;
  };
  // NaN needs its own row because every ordered comparison with it is false, so a plain "smaller
  // than the minimum" test would let it through.
  const Case cases[] = {{0.0f, 0.0001f},     {-1.0f, 0.0001f}, {0.00005f, 0.0001f},
                        {0.0001f, 0.0001f}, {0.002f, 0.002f}, {NAN, 0.0001f}};
  for (const Case& c : cases) {
    TDegenerateFaceRemoval remover(repairtest::MakeGrid(1), c.given);
    EXPECT_EQ(remover.GetTolerance(), c.used) << c.given;
  }
}

TEST(DegenerateFaceRemoval, LongEdgesAreSplitBeforeSnapping) {
  // At 0.002 the limit is 0.002 x 0.95 x 32000 = 60.8.
  struct Case {
    float length;
    int faces;
  };
  // At 60.9 only the long edge exceeds the limit, the other two being about 30.9, so one split
  // gives two faces. At 200 the sides of about 100 are too long as well; -1 leaves the face count
  // unchecked and only the edge limit is tested.
  for (const Case c : {Case{60.7f, 1}, Case{60.9f, 2}, Case{200.0f, -1}}) {
    TRawMesh raw;
    const int a = raw.Node(0, 0), b = raw.Node(c.length, 0), d = raw.Node(c.length / 2, 5);
    raw.Tri(a, b, d);
    const auto result = Removed(std::move(raw.mesh), 0.002f);
    if (c.faces >= 0) {
      EXPECT_EQ(advtest::LiveFaceCount(*result), c.faces) << c.length;
    }
    EXPECT_LT(result->GetLongestEdgeLength(), 60.8f);
  }
}

TEST(DegenerateFaceRemoval, SliverWithinOneGridStepGoesWithAFlip) {
  struct Case {
    float apexY;
    bool flipped;
  };
  // The apex 0.0015 above the line floors onto it at 0.002; 0.0025 lands one step above.
  for (const Case c : {Case{0.0015f, true}, Case{0.0025f, false}}) {
    TRawMesh raw;
    const int a = raw.Node(0, 0), b = raw.Node(1, 0), apex = raw.Node(0.5f, c.apexY),
              d = raw.Node(0.5f, -1);
    raw.Tri(a, b, apex);
    // Runs along the shared edge from b to a, against the first face, so both faces have the same
    // orientation.
    raw.Tri(b, a, d);
    const auto result = Removed(std::move(raw.mesh), 0.002f);
    // A flip replaces the shared edge but keeps both faces, so the count is 2 in either case and
    // only the edge search below tells them apart.
    EXPECT_EQ(advtest::LiveFaceCount(*result), 2);
    EXPECT_FALSE(HasZeroAreaFace(*result));
    // After the flip the edge runs from the apex to d instead of from a to b.
    bool apexToD = false;
    // Looking up apex and d by their old indices relies on the removal keeping node numbering.
    for (int32_t i = 0; i < result->GetEdgeCount(); ++i) {
      const TMeshEdgeRecord* e = result->GetEdge(i);
      const TMeshNodeRecord* apexNode = result->GetNode(apex);
      const TMeshNodeRecord* dNode = result->GetNode(d);
      apexToD = apexToD || (QGM_IsLiveEdge(e) && ((e->Node1 == apexNode && e->Node2 == dNode) ||
                                                  (e->Node1 == dNode && e->Node2 == apexNode)));
    }
    EXPECT_EQ(apexToD, c.flipped) << c.apexY;
  }
}

TEST(DegenerateFaceRemoval, ResultNodesLieOnTheToleranceGrid) {
  // The fixed seed makes the noise on the sphere the same in every run.
  std::mt19937 random(11);
  for (const float tolerance : {0.002f, 0.01f, 0.05f}) {
    auto sphere = advtest::MakeSphere(24, 12, 1.0f, &random, 0.01f);
    repairtest::AddPlanarTexCoords(*sphere);
    const auto result = Removed(std::move(sphere), tolerance);
    EXPECT_TRUE(result->AllFacesValid());
    EXPECT_FALSE(HasZeroAreaFace(*result));
    for (int32_t i = 0; i < result->GetNodeCount(); ++i) {
      const TMeshNodeRecord* node = result->GetNode(i);
      for (const float c : {node->X, node->Y, node->Z}) {
        // Dividing by the tolerance turns a coordinate into grid steps, which must be whole
        // numbers. Near 1 at 0.002 that is about 500 steps, where single-precision rounding stays
        // far below the 1e-3 allowed.
        const double steps = static_cast<double>(c) / tolerance;
        ASSERT_NEAR(steps, std::nearbyint(steps), 1e-3) << tolerance;
      }
    }
    EXPECT_NE(result->GetInformationHandler(), nullptr);
  }
}

TEST(DegenerateFaceRemoval, ResultOutlivesTheRemoverAndExecuteRepeats) {
  std::unique_ptr<TQGM_BasicMesh> result;
  {
    TDegenerateFaceRemoval remover(repairtest::MakeGrid(3, 0.1f), 0.002f);
    remover.Execute();
    // A second run must accept a mesh that is already on the grid and leave it intact.
    remover.Execute();
    result = remover.TakeResult();
    // The first call gave the mesh away, so the remover has nothing left to return.
    EXPECT_EQ(remover.TakeResult(), nullptr);
  }
  ASSERT_NE(result, nullptr);
  // A 3 x 3 grid with two faces per square gives 18, so nothing was lost in either run.
  EXPECT_EQ(advtest::LiveFaceCount(*result), 18);
  EXPECT_TRUE(result->AllFacesValid());
}

TEST(DegenerateFaceRemoval, ConsumesTheMeshAlsoWhenCreationRaises) {
  struct Case {
    const char* name;
    // A factory rather than a mesh, since a unique_ptr cannot be moved out of the const table;
    // each mesh is built inside the checked call.
    std::function<std::unique_ptr<TQGM_BasicMesh>()> make;
    std::string message;
  };
  const Case cases[] = {
      {"a node far off the grid",
       [] {
         auto mesh = repairtest::MakeGrid(2);
         TMeshNodeRecord* far = mesh->AddNode();
         // No face uses this node, so the range check has to cover loose nodes too.
         far->X = 1.0e30f;
         return mesh;
       },
       "coordinate outside the integer grid"},
      // A face's corner: its edges would be split for ever before the mesh reaches the grid.
      {"a corner far off the grid",
       [] {
         TRawMesh raw;
         raw.Tri(raw.Node(0, 0), raw.Node(1.0e30f, 0), raw.Node(0, 1));
         return std::move(raw.mesh);
       },
       "coordinate outside the integer grid"},
      {"a corner that is not a number",
       [] {
         TRawMesh raw;
         raw.Tri(raw.Node(0, 0), raw.Node(NAN, 0), raw.Node(0, 1));
         return std::move(raw.mesh);
       },
       "coordinate outside the integer grid"},
      {"a face on one edge twice",
       [] {
         TRawMesh raw;
         const int a = raw.Node(0, 0), b = raw.Node(1, 0);
         TMeshEdgeRecord* ab = raw.Edge(a, b);
         // With ab as first and third edge the face has only two distinct corners, although each
         // edge is valid by itself.
         raw.Face(ab, raw.Edge(b, a), ab);
         return std::move(raw.mesh);
       },
       "topology is not sane"},
  };
  // Execute is not called here, so each message must come from the constructor.
  for (const Case& c : cases) {
    // The sanitizer reports the mesh as leaked if the remover dropped it on the floor.
    EXPECT_EQ(RaisedMessage([&] { TDegenerateFaceRemoval remover(c.make(), 0.002f); }), c.message)
        << c.name;
  }
}
