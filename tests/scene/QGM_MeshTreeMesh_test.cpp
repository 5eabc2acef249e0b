/*
 * Checks the state a part keeps beside its mesh: box, centre, area, volume, matrix, properties and
 * its hold on the shared entry. Parts are mostly added through a group of a fresh tree, changed,
 * and then compared with values worked out by hand from small boxes. The derived values are
 * stored, so they are right only after the compute flag or an update call has filled them. Rays
 * take the opposite way, from the scene into the part's own space, and meet the box before the
 * mesh.
 */
#include "scene/QGM_MeshTreeMesh.h"

#include "scene/QGM_MeshTree.h"
#include "tests/scene/SceneTestParts.h"

#include <gtest/gtest.h>

using namespace scenetest;

TEST(QGM_MeshTreeMesh, WithoutTheComputeFlagBoxAreaAndVolumeStayZeroUntilUpdated) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup& root = *tree.GetRootGroup();
  TQGM_MeshTreeMesh* lazy =
      root.AddMesh(&AddBoxEntry({0, 0, 0}, {1, 2, 3}), "Lazy", nullptr, nullptr, false, 255);
  TQGM_MeshTreeMesh* eager = AddBoxPart(root, {0, 0, 0}, {1, 2, 3}, "Eager");
  EXPECT_EQ(AsBox(lazy->Outbox), (TBox{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lazy->Area, 0.0f);
  EXPECT_EQ(lazy->Volume, 0.0f);

  lazy->UpdateOutbox(true);
  lazy->UpdateAreaAndVolume();
  // Both ways must end in the same values: area 2 x (1x2 + 2x3 + 1x3) = 22, volume 1 x 2 x 3 = 6,
  // and the centre at half of each side.
  for (const TQGM_MeshTreeMesh* part : {lazy, eager}) {
    EXPECT_EQ(AsBox(part->Outbox), (TBox{0, 0, 0, 1, 2, 3})) << part->Name;
    EXPECT_FLOAT_EQ(part->Area, 22.0f) << part->Name;
    EXPECT_FLOAT_EQ(part->Volume, 6.0f) << part->Name;
    EXPECT_EQ(part->Centre.GetX(), 0.5f);
    EXPECT_EQ(part->Centre.GetY(), 1.0f);
    EXPECT_EQ(part->Centre.GetZ(), 1.5f);
  }
}

TEST(QGM_MeshTreeMesh, TranslateShiftsMatrixBoxAndCentreButNotAreaOrVolume) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeMesh* part = AddUnitBox(*tree.GetRootGroup());
  // Adding the part may already have marked the tree, so the mark is cleared to make the later
  // IsChanged the work of Translate alone.
  tree.ClearChanged();
  part->Translate(10, 0, 0);
  EXPECT_EQ(AsBox(part->Outbox), (TBox{10, 0, 0, 11, 1, 1}));
  EXPECT_EQ(part->Centre.GetX(), 10.5f);
  EXPECT_EQ(part->Centre.GetY(), 0.5f);
  EXPECT_EQ(part->Centre.GetZ(), 0.5f);
  EXPECT_FLOAT_EQ(part->Area, 6.0f);
  EXPECT_FLOAT_EQ(part->Volume, 1.0f);
  EXPECT_EQ(part->Matrix.TransformPoint(TMVector(0, 0, 0)).GetX(), 10.0f);
  EXPECT_TRUE(tree.IsChanged());

  // Moving only the box leaves the matrix where it is.
  part->OffsetOutbox(0, 0, 5);
  // The box is now 5 higher than the matrix would place it; the two agree only as long as callers
  // move them together.
  EXPECT_EQ(AsBox(part->Outbox), (TBox{10, 0, 5, 11, 1, 6}));
  EXPECT_EQ(part->Matrix.TransformPoint(TMVector(0, 0, 0)).GetZ(), 0.0f);
}

TEST(QGM_MeshTreeMesh, MatrixChangeIsMeasuredAgainstTheStoredMatrix) {
  struct Case {
    const char* Name;
    bool UnchangedSource;
    float Delta;
    bool Changed;
  };
  const Case cases[] = {
      {"equal", true, 0.0f, false},
      {"0.0005 apart", true, 0.0005f, false},
      {"0.002 apart", true, 0.002f, true},
      {"computed mesh", false, 0.0f, true},
  };
  for (const Case& c : cases) {
    TQGM_MeshTree tree(nullptr);
    TQGM_MeshTreeMesh* part = tree.GetRootGroup()->AddMesh(
        &AddBoxEntry({0, 0, 0}, {1, 1, 1}, c.UnchangedSource), "P", nullptr, nullptr, true, 0);
    // Field (1, 3) is the shift along y. The tolerance lies between 0.0005 and 0.002, and a part
    // whose source is not unchanged counts as changed even with an equal matrix. The tree's
    // IsModified follows its part.
    part->Matrix.SetField(1, 3, c.Delta);
    EXPECT_EQ(part->IsMatrixChanged(), c.Changed) << c.Name;
    EXPECT_EQ(tree.IsModified(), c.Changed) << c.Name;
  }
}

TEST(QGM_MeshTreeMesh, PropertiesFallBackToDefaultsWithoutEntries) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup* group = tree.GetRootGroup()->AddSubgroup("Plain");
  // Built directly and not through AddMesh, so the part has no property entries and no number. Its
  // setter then has nothing to write to and adds no entry, whereas the listed part below keeps the
  // value.
  TQGM_MeshTreeMesh bare(group, nullptr, true, nullptr, &AddBoxEntry({0, 0, 0}, {1, 1, 1}));
  EXPECT_EQ(bare.GetColor(), 8421504u);
  EXPECT_EQ(bare.GetPartNumber(), 0);
  EXPECT_FALSE(bare.GetShowTriangleMesh());
  bare.SetShowTriangleMesh(true);
  EXPECT_FALSE(bare.GetShowTriangleMesh());
  EXPECT_EQ(bare.Properties.GetCount(), 0);

  TQGM_MeshTreeMesh* listed = AddBoxPart(*group, {0, 0, 0}, {1, 1, 1}, "Listed", 0x00336699);
  EXPECT_EQ(listed->GetColor(), 0x00336699u);
  EXPECT_EQ(listed->GetPartNumber(), 1);
  listed->SetShowTriangleMesh(true);
  EXPECT_TRUE(listed->GetShowTriangleMesh());
}

TEST(QGM_MeshTreeMesh, PartsOnOneEntryKeepItAliveUntilTheLastIsFreed) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup& root = *tree.GetRootGroup();
  TQGM_MeshManagerEntry& entry = AddBoxEntry({0, 0, 0}, {1, 1, 1});
  // Copied now because the entry is gone after the last removal; from then on only the UUID may be
  // used to ask for it, not the reference.
  const TUUID meshUUID = entry.GetUUID();
  TQGM_MeshTreeMesh* first = root.AddMesh(&entry, "A", nullptr, nullptr, true, 0);
  TQGM_MeshTreeMesh* second = root.AddMesh(&entry, "B", nullptr, nullptr, true, 0);
  EXPECT_EQ(entry.GetUseCount(), 2);

  EXPECT_TRUE(root.RemoveMesh(first));
  ASSERT_EQ(MeshManager().FindEntry(meshUUID), &entry);
  EXPECT_EQ(entry.GetUseCount(), 1);
  EXPECT_TRUE(root.RemoveMesh(second));
  EXPECT_EQ(MeshManager().FindEntry(meshUUID), nullptr);
}

TEST(QGM_MeshTreeMesh, RaysAreFollowedInPartSpaceAndABoxMissNeverTouchesTheMesh) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeMesh* part = AddUnitBox(*tree.GetRootGroup());
  part->Translate(10, 0, 0);

  // A direction of length 2: parameters count in its multiples on both rays.
  const TMRay down(TMVector(10.5f, 0.5f, 10), TMVector(0, 0, -2));
  const TMRay local = part->RayToPartSpace(down);
  EXPECT_FLOAT_EQ(local.Origin.GetX(), 0.5f);
  EXPECT_FLOAT_EQ(local.Direction.GetZ(), -2.0f);
  double t = 0;
  TMeshNodeRecord* corner = nullptr;
  EXPECT_NE(part->IntersectRay(down, t, corner), nullptr);
  // From z = 10 down to the top face at z = 1 are 9 units, which is 4.5 times a direction of
  // length 2.
  EXPECT_DOUBLE_EQ(t, 4.5);
  EXPECT_NE(corner, nullptr);

  // With its mesh taken away the entry raises as soon as it is asked for it. The ray at x = 0.5
  // misses the box from 10 to 11 and returns null without raising, which proves that the box is
  // tested first.
  std::unique_ptr<TQGM_BasicMesh> taken = part->GetMeshEntry()->TakeMesh();
  const TMRay beside(TMVector(0.5f, 0.5f, 10), TMVector(0, 0, -1));
  EXPECT_EQ(part->IntersectRay(beside, t, corner), nullptr);
  try {
    part->IntersectRay(down, t, corner);
    FAIL() << "a ray through the box asks the mesh";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "fatal error: empty mesh manager entry!");
  }
}
