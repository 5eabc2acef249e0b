// The plane's cut of the scene: parts cut on workers, results in the tree in part order, one
// undo step, and a failed run that changes nothing.
#include "tests/workspace/PlaneCutFixture.h"

#include "foundation/CrashLogger.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "tests/common/TestMeshes.h"
#include "tests/cutting/CuttingTestMeshes.h"
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"

#include <cmath>
#include <stdexcept>

namespace {

using Lines = std::vector<std::string>;

// Name, face count and volume of every part, in part order: what the cut made.
Lines Results(TQGM_MeshTree& tree) {
  Lines lines;
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = tree.GetMesh(i);
    char volume[32];
    std::snprintf(volume, sizeof volume, "%.4f", part->Volume);
    lines.push_back(part->Name + " " +
                    std::to_string(part->GetMeshEntry()->GetMesh().GetFaceCount()) + " " + volume);
  }
  return lines;
}

TEST_F(PlaneCut, CutsBothBoxesIntoGroupedPiecesBelowFirstInOneUndoStep) {
  const float middle = MidHeight(0);
  PlaceAcrossZ(middle);
  const Lines before = Placement();
  const int32_t steps = UndoCount();
  Plane->Execute(false, false, false, true, true, true);
  // x × y of a plane across z points down: the first result is the piece below.
  EXPECT_EQ(Placement(), (Lines{"Cuts of box/box (Cut 1)", "Cuts of box/box (Cut 2)",
                               "Cuts of box/box (Cut 1)", "Cuts of box/box (Cut 2)"}));
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    TQGM_MeshTreeMesh* piece = Tree().GetMesh(i);
    const TOutboxRecord box = Box(i);
    if (i % 2 == 0) {
      EXPECT_NEAR(box.Maximum.z, middle, 0.002f);
    } else {
      EXPECT_NEAR(box.Minimum.z, middle, 0.002f);
    }
    EXPECT_TRUE(piece->GetMeshEntry()->GetMesh().IsSolid());
  }
  EXPECT_NEAR(Tree().GetMesh(0)->Volume + Tree().GetMesh(1)->Volume, 1000.0f, 1.0f);
  EXPECT_EQ(Tree().GetRootGroup()->GetSubgroupCount(), 2);
  EXPECT_EQ(UndoCount(), steps + 1);

  ASSERT_TRUE(Module->UndoStep());
  EXPECT_EQ(Placement(), before);
  EXPECT_EQ(Tree().GetRootGroup()->GetSubgroupCount(), 0);
  ASSERT_TRUE(Module->RedoStep());
  EXPECT_EQ(Placement(), (Lines{"Cuts of box/box (Cut 1)", "Cuts of box/box (Cut 2)",
                               "Cuts of box/box (Cut 1)", "Cuts of box/box (Cut 2)"}));
}

TEST_F(PlaneCut, TheResultGroupsOpenInTheModelTree) {
  PlaceAcrossZ(MidHeight(0));
  Plane->Execute(false, false, false, true, true, true);
  TQGM_MeshTreeGroup* root = Tree().GetRootGroup();
  ASSERT_EQ(root->GetSubgroupCount(), 2);
  for (int32_t i = 0; i < root->GetSubgroupCount(); ++i) {
    auto* row = Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_MeshGroup>(
        static_cast<uintptr_t>(root->GetSubgroup(i)->GetID()));
    ASSERT_NE(row, nullptr) << i;
    ASSERT_NE(row->GetNode(), nullptr) << i;
    EXPECT_TRUE(row->GetNode()->Expanded) << i;
  }
}

TEST_F(PlaneCut, APartWhollyOnOneSideIsUntouched) {
  PlaceAcrossZ(MidHeight(0));
  Tree().GetMesh(0)->Translate(0, 0, 50);
  Plane->Execute(false, false, false, true, true, true);
  EXPECT_EQ(Placement(), (Lines{"/box", "Cuts of box/box (Cut 1)", "Cuts of box/box (Cut 2)"}));
  EXPECT_EQ(Tree().GetRootGroup()->GetSubgroupCount(), 1);
  EXPECT_TRUE(Questions.empty());
}

// A plane touching a part only at its apex, at its tip or along its ridge leaves it whole, as it
// leaves a box whose top face it lies on: no part is made of a side that would hold only a tip
// or a sliver one grid unit high, and the user is told that the cut made none. So does a plane
// just under the apex of a cone of many sides. The apex and the tip each stand on the plane's
// upper side in one of its two orientations.
TEST_F(PlaneCut, APlaneTouchingAPartOnlyAtATipOrARidgeLeavesItWhole) {
  const float top = Box(0).Maximum.z;
  PlaceAcrossZ(top);
  const auto add = [&](const std::string& name, std::unique_ptr<TQGM_BasicMesh> mesh) {
    TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(mesh), nullptr, false);
    Tree().GetRootGroup()->AddMesh(&entry, name, nullptr, nullptr, true, 8421504);
  };
  add("apex", cuttingtest::SquarePyramid(10, top - 10, 10));
  add("tip", cuttingtest::SquarePyramid(10, top + 10, -10));
  // A cone of 32 sides whose apex stands a micrometre above the plane: its section there is
  // far narrower than the stitch's tolerance, and nothing of the tip is left as a piece.
  add("cone", cuttingtest::Cone(32, 10, 30, 0, top + 0.001f - 15, {30, 0, top + 0.001f}));
  // A prism along y over a triangle, turned a quarter about x either way: its ridge lies at the
  // plane's height, with the prism below it or above it.
  for (const float turn : {1.0f, -1.0f}) {
    auto prism = std::make_unique<TQGM_BasicMesh>();
    testmeshes::TTestMeshBuilder builder(*prism);
    cuttingtest::AddPrism(builder, {{0, 0}, {10, 0}, {5, 5}}, 0, 10);
    for (int32_t i = 0; i < prism->GetNodeCount(); ++i) {
      TMeshNodeRecord* node = prism->GetNode(i);
      const float y = node->Y;
      node->Y = -turn * node->Z;
      node->Z = turn * (y - 5) + top;
    }
    add(turn > 0 ? "roof" : "keel", std::move(prism));
  }
  Plane->Execute(false, false, false, true, true, true);
  EXPECT_EQ(Placement(), (Lines{"/box", "/box", "/apex", "/tip", "/cone", "/roof", "/keel"}));
  EXPECT_EQ(Tree().GetRootGroup()->GetSubgroupCount(), 0);
  EXPECT_EQ(Questions, Lines{"The plane cuts no part: no part is added."});
}

TEST_F(PlaneCut, KeptOriginalsStayHiddenAndUndoShowsThem) {
  PlaceAcrossZ(MidHeight(0));
  const Lines before = Placement();
  // Only the selected box, into its own group.
  Plane->Execute(false, true, true, true, true, false);
  EXPECT_EQ(Placement(), (Lines{"/box", "/box (hidden)", "/box (Cut 1)", "/box (Cut 2)"}));
  ASSERT_TRUE(Module->UndoStep());
  EXPECT_EQ(Placement(), before);
}

TEST_F(PlaneCut, AFailedRunChangesNothingAndIsLogged) {
  PlaceAcrossZ(MidHeight(0));
  const Lines before = Placement();
  const int32_t steps = UndoCount();
  // The second box has lost its mesh: the first would be cut, the second raises.
  std::unique_ptr<TQGM_BasicMesh> taken = Tree().GetMesh(1)->GetMeshEntry()->TakeMesh();
  GetCrashLogger()->ClearWarnings();
  Plane->Execute(false, false, false, true, true, true);
  EXPECT_EQ(Placement(), before);
  EXPECT_EQ(Tree().GetRootGroup()->GetSubgroupCount(), 0);
  EXPECT_EQ(UndoCount(), steps);
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  EXPECT_EQ(GetCrashLogger()->GetWarning(0).Text, "fatal error: empty mesh manager entry!");
  EXPECT_EQ(GetCrashLogger()->GetWarning(0).Category, 4096);
}

TEST_F(PlaneCut, AFailureWhileTheResultsGoInRollsTheRunBack) {
  PlaceAcrossZ(MidHeight(0));
  const Lines before = Placement();
  const int32_t steps = UndoCount();
  // The first box's two pieces and its group are in, and the second box's group, when the
  // second box's first piece fails.
  int32_t added = 0;
  Plane->SetResultAddedHook([&](TQGM_MeshTreeMesh&) {
    if (++added == 3) throw std::runtime_error("out of room for the pieces");
  });
  GetCrashLogger()->ClearWarnings();
  Plane->Execute(false, false, false, true, true, true);
  EXPECT_EQ(added, 3);
  EXPECT_EQ(Placement(), before);
  EXPECT_EQ(Tree().GetRootGroup()->GetSubgroupCount(), 0);
  EXPECT_EQ(UndoCount(), steps);
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  EXPECT_EQ(GetCrashLogger()->GetWarning(0).Text, "out of room for the pieces");

  // The next run, undisturbed, cuts as usual.
  Plane->SetResultAddedHook(nullptr);
  Plane->Execute(false, false, false, true, true, true);
  EXPECT_EQ(Tree().GetMeshCount(), 4);
  EXPECT_EQ(UndoCount(), steps + 1);
}

TEST_F(PlaneCut, ACutWithoutCapsStandsAndIsReportedAsAWarning) {
  PlaceAcrossZ(MidHeight(0));
  GetCrashLogger()->ClearWarnings();
  Plane->Execute(false, true, false, false, true, false);
  EXPECT_EQ(Tree().GetMeshCount(), 3);
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  const TCrashLoggerWarning warning = GetCrashLogger()->GetWarning(0);
  EXPECT_EQ(warning.Text, "A problem occurred while cutting; please check the resulting parts.");
  EXPECT_EQ(warning.Category, 4103);
  EXPECT_EQ(warning.Level, 4);
}

TEST_F(PlaneCut, ResultsAreTheSameForAnyNumberOfWorkers) {
  WriteBinaryStlBox(Scratch.File("tall.stl"), 10, 0, 0, -3);
  Import({"tall.stl", "box.stl", "tall.stl"});
  PlaceAcrossZ(MidHeight(0) + 1.5f);
  Plane->SetWorkerCount(1);
  Plane->Execute(false, false, false, true, true, true);
  const Lines single = Results(Tree());
  ASSERT_EQ(single.size(), 10u);
  ASSERT_TRUE(Module->UndoStep());
  Plane->SetWorkerCount(4);
  Plane->Execute(false, false, false, true, true, true);
  EXPECT_EQ(Results(Tree()), single);
}

// Duplicated parts share one mesh; cut side by side, each cut copies it (ThreadSanitizer watches
// the copies of the shared mesh).
TEST_F(PlaneCut, PartsThatShareOneMeshAreCutSideBySide) {
  TQGM_MeshTreeMesh* first = Tree().GetMesh(0);
  Tree().GetMesh(1)->GetOwnerGroup()->RemoveMesh(Tree().GetMesh(1));
  TQGM_MeshTreeMesh* second = first->GetOwnerGroup()->AddMesh(
      first->GetMeshEntry(), "copy", &first->Matrix, nullptr, true, first->GetColor());
  second->Translate(30, 0, 0);
  ASSERT_EQ(first->GetMeshEntry(), second->GetMeshEntry());
  PlaceAcrossZ(MidHeight(0));
  Lines runs[2];
  for (const size_t workers : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    Plane->SetWorkerCount(workers);
    Plane->Execute(false, false, false, true, true, true);
    Lines& results = runs[workers - 1];
    results = Results(Tree());
    ASSERT_EQ(results.size(), 4u);
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(Tree().GetMesh(i)->GetMeshEntry()->GetMesh().IsSolid());
      EXPECT_NEAR(Tree().GetMesh(i)->Volume, 500.0f, 0.1f);
    }
    ASSERT_TRUE(Module->UndoStep());
  }
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
