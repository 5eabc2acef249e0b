/*
 * Exercises the part tree of a scene from outside: deriving parts, measuring boxes and totals,
 * moving parts, numbering, lookups, applying a slide, and the link to the rows of the model tree.
 * The tests build small trees out of axis-aligned boxes, so the expected boxes, volumes and areas
 * can be worked out by hand. Two kinds of state run through them: what a part carries along
 * (matrix, box, area, volume, number) and the tree's changed flag, which several tests clear first
 * so that a later check can be laid to the call under test. The last test stands in fake rows for
 * the model tree; their list owns them and parts and groups point to them.
 */
#include "scene/QGM_MeshTree.h"

#include "foundation/StringResources.h"
#include "tests/scene/SceneTestParts.h"
#include "view/MeshCulling.h"
#include "view/MeshOutboxCache.h"
#include "view/Slide.h"
#include "view/ViewState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

using namespace scenetest;

namespace {

// The suffixes "(mirrored)" and "(inverted)" come from the loaded language, so tests that compare
// such names must load English first.
void LoadEnglish() {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
}

// Compares with no tolerance. That suits matrices that were left alone or set to identity, but not
// ones that went through a rotation.
bool IsIdentity(const TMMatrix& m) { return TMMatrix::Distance(m, TMMatrix()) == 0; }

// Takes a point from mesh coordinates to scene coordinates through the part's matrix alone, so it
// shows the true placement even where the stored box says something else.
TMVector Placed(const TQGM_MeshTreeMesh& part, TMVector p) { return part.Matrix.TransformPoint(p); }

// The tolerance is needed because a turn by a float pi leaves small residues in the sine and
// cosine.
void ExpectPoint(const TMVector& actual, float x, float y, float z) {
  EXPECT_NEAR(actual.GetX(), x, 1e-5);
  EXPECT_NEAR(actual.GetY(), y, 1e-5);
  EXPECT_NEAR(actual.GetZ(), z, 1e-5);
}

// Goes by the tree's own list, across groups, so the result also shows the list order.
std::vector<int32_t> PartNumbers(const TQGM_MeshTree& tree) {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i)
    numbers.push_back(tree.GetMesh(i)->GetPartNumber());
  return numbers;
}

// Two parts: A = [0,0,0]-[2,2,2] and B = [10,0,0]-[12,2,2].
struct TwoParts {
  // Must stay declared before A and B: members are initialised in declaration order, and the
  // initialisers of both parts use the tree. It is built without a row list.
  TQGM_MeshTree Tree{nullptr};
  TQGM_MeshTreeMesh* A = AddBoxPart(*Tree.GetRootGroup(), {0, 0, 0}, {2, 2, 2}, "A");
  TQGM_MeshTreeMesh* B = AddBoxPart(*Tree.GetRootGroup(), {10, 0, 0}, {12, 2, 2}, "B");
};

}  // namespace

// A mirrored part is made by reflecting the placed nodes and storing them in scene coordinates, so
// the new part needs no matrix of its own. The source must come out untouched.
TEST(QGM_MeshTree, MirrorPartReflectsThePlacedMeshIntoANewComputedPart) {
  LoadEnglish();
  struct Case {
    int32_t Axis;
    float C;
    TBox Box;
  };
  // The source is a unit box moved to x = 4..5. A coordinate v is reflected to 2C - v: with axis 0
  // and C = 10 the range 4..5 becomes 15..16; with axis 1 the range 0..1 becomes 19..20; with axis
  // 2 and C = -1 it becomes -3..-2. The other two axes keep their ranges.
  const Case cases[] = {
      {0, 10, {15, 0, 0, 16, 1, 1}},
      {1, 10, {4, 19, 0, 5, 20, 1}},
      {2, -1, {4, 0, -3, 5, 1, -2}},
  };
  for (const Case& c : cases) {
    TQGM_MeshTree tree(nullptr);
    TQGM_MeshTreeGroup* group = tree.GetRootGroup()->AddSubgroup("G");
    TQGM_MeshTreeMesh* source = AddBoxPart(*group, {0, 0, 0}, {1, 1, 1}, "Bracket", 0x00123456);
    source->Translate(4, 0, 0);
    // Building and moving the source may have set the flag; clearing it here ties the later
    // IsChanged check to MirrorPart.
    tree.ClearChanged();

    TQGM_MeshTreeMesh* mirrored = tree.MirrorPart(source, c.Axis, c.C);
    EXPECT_EQ(AsBox(mirrored->Outbox), c.Box) << c.Axis;
    EXPECT_TRUE(IsIdentity(mirrored->Matrix));
    EXPECT_EQ(mirrored->GetColor(), 0x00123456u);
    // The source took number 1 in this fresh tree, so the derived part gets the next one.
    EXPECT_EQ(mirrored->GetPartNumber(), 2);
    EXPECT_EQ(mirrored->Name, "Bracket (mirrored)");
    EXPECT_EQ(mirrored->GetOwnerGroup(), group);
    // Reversed faces keep the reflected box outward oriented.
    EXPECT_FLOAT_EQ(mirrored->Volume, 1.0f);
    // The mirrored mesh is computed, so its entry must not pass for unchanged source data.
    EXPECT_FALSE(mirrored->GetMeshEntry()->UnchangedSource);
    EXPECT_TRUE(tree.IsChanged());
    // Node 0 lay at x = 0 in the source mesh, placed at x = 4.
    EXPECT_EQ(source->GetMesh()->GetNode(0)->X, 0.0f);
    // The source's box still shows the move by 4, while its node above still holds the mesh
    // coordinate 0: the placement was not written into the source mesh.
    EXPECT_EQ(AsBox(source->Outbox), (TBox{4, 0, 0, 5, 1, 1}));
  }
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeMesh* source = AddUnitBox(*tree.GetRootGroup());
  source->Translate(4, 0, 0);
  // Nodes keep their index: node 0 is placed at 0 + 4 and lands at 2 * 10 - 4 = 16.
  EXPECT_EQ(tree.MirrorPart(source, 0, 10)->GetMesh()->GetNode(0)->X, 16.0f);
}

// Unlike mirroring, inverting leaves the nodes in mesh coordinates and gives the new part the
// source's matrix. Just the winding changes, which turns the sign of the volume and leaves box and
// area alone.
TEST(QGM_MeshTree, InvertPartKeepsPlacementAndReversesTheFaces) {
  LoadEnglish();
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeMesh* source =
      AddBoxPart(*tree.GetRootGroup(), {0, 0, 0}, {1, 2, 3}, "Bracket", 0x00654321);
  source->Translate(0, 0, 7);
  TQGM_MeshTreeMesh* inverted = tree.InvertPart(source);
  EXPECT_EQ(inverted->Name, "Bracket (inverted)");
  EXPECT_EQ(TMMatrix::Distance(inverted->Matrix, source->Matrix), 0.0f);
  EXPECT_EQ(AsBox(inverted->Outbox), (TBox{0, 0, 7, 1, 2, 10}));
  // The box measures 1 x 2 x 3, so the volume goes from 6 to -6, while the area stays 2 * (2 + 3 +
  // 6) = 22.
  EXPECT_FLOAT_EQ(inverted->Volume, -6.0f);
  EXPECT_FLOAT_EQ(inverted->Area, 22.0f);
  EXPECT_EQ(inverted->GetColor(), 0x00654321u);
  EXPECT_EQ(inverted->GetPartNumber(), 2);
  EXPECT_FLOAT_EQ(source->Volume, 6.0f);
}

// The return value counts the parts that went into the box. When the filters leave none, both
// parts are measured as if no filter were set, so a caller gets a usable box as long as the tree
// has parts.
TEST(QGM_MeshTree, OutboxFallsBackToAllPartsWhenTheFiltersLeaveNone) {
  struct Case {
    const char* Name;
    bool SelectedOnly, VisibleOnly, SelectA, HideA, HideB;
    int32_t Count;
    TBox Box;
  };
  const TBox all{0, 0, 0, 12, 2, 2}, a{0, 0, 0, 2, 2, 2}, b{10, 0, 0, 12, 2, 2};
  // The last row combines both filters: A is selected but hidden and B is visible but not
  // selected, so neither passes both and the answer falls back to the two parts.
  const Case cases[] = {
      {"unfiltered", false, false, false, false, false, 2, all},
      {"selection of none", true, false, false, false, false, 2, all},
      {"selection of A", true, false, true, false, false, 1, a},
      {"visible B", false, true, false, true, false, 1, b},
      {"nothing visible", false, true, false, true, true, 2, all},
      {"selected A hidden", true, true, true, true, false, 2, all},
  };
  for (const Case& c : cases) {
    TwoParts scene;
    scene.A->Selected = c.SelectA;
    scene.A->Visible = !c.HideA;
    scene.B->Visible = !c.HideB;
    TOutboxRecord box;
    EXPECT_EQ(scene.Tree.GetOutbox(c.SelectedOnly, c.VisibleOnly, box), c.Count) << c.Name;
    EXPECT_EQ(AsBox(box), c.Box) << c.Name;
  }
  // With no parts there is nothing to fall back to: the count is 0 and the box is all zeros,
  // whichever filters are set.
  TQGM_MeshTree empty(nullptr);
  for (bool filter : {false, true}) {
    TOutboxRecord box;
    EXPECT_EQ(empty.GetOutbox(filter, filter, box), 0);
    EXPECT_EQ(AsBox(box), (TBox{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(empty.GetExactOutbox(filter, box), 0);
    EXPECT_EQ(AsBox(box), (TBox{0, 0, 0, 0, 0, 0}));
  }
}

// The exact box is kept per part UUID together with the matrix it was computed for, so a part that
// moves misses its old entry and is measured again.
TEST(QGM_MeshTree, ExactOutboxIsTakenFromTheCacheWhileThePlacementHolds) {
  TwoParts scene;
  // Lifts A to z = 5..7, so the union with B, which stays at 0..2, spans z = 0..7.
  scene.A->Translate(0, 0, 5);
  TOutboxRecord box;
  EXPECT_EQ(scene.Tree.GetExactOutbox(false, box), 2);
  EXPECT_EQ(AsBox(box), (TBox{0, 0, 0, 12, 2, 7}));
  ASSERT_NE(scene.Tree.GetOutboxCache().Find(scene.A->GetUUID(), scene.A->Matrix), nullptr);

  // A planted box proves the cache is asked.
  const TOutboxRecord planted{{-1, -1, -1, 0}, {1, 1, 1, 0}};
  scene.Tree.GetOutboxCache().Update(scene.A->GetUUID(), scene.A->Matrix, planted);
  // With A alone selected the planted box is not merged with B's, so it comes back exactly as
  // planted.
  scene.A->Selected = true;
  EXPECT_EQ(scene.Tree.GetExactOutbox(true, box), 1);
  EXPECT_EQ(AsBox(box), (TBox{-1, -1, -1, 1, 1, 1}));

  // A new placement is computed again and stored.
  scene.A->Matrix.SetIdentity();
  EXPECT_EQ(scene.Tree.GetExactOutbox(true, box), 1);
  EXPECT_EQ(AsBox(box), (TBox{0, 0, 0, 2, 2, 2}));
  EXPECT_NE(scene.Tree.GetOutboxCache().Find(scene.A->GetUUID(), TMMatrix()), nullptr);

  // Without a selection the exact box does not fall back.
  scene.A->Selected = false;
  // Here GetOutbox would fall back to both parts; a count of 0 with a zero box is the answer to
  // expect from the exact variant.
  EXPECT_EQ(scene.Tree.GetExactOutbox(true, box), 0);
  EXPECT_EQ(AsBox(box), (TBox{0, 0, 0, 0, 0, 0}));
}

// The flag of RotateParts chooses the centre, not the parts: what turns is the selection in either
// case.
TEST(QGM_MeshTree, RotatePartsTurnsOnlyTheSelectedPartsThroughTheOutboxMatrix) {
  struct Case {
    const char* Name;
    bool CentreFromSelection;
    TMVector Origin;  // where A's corner (0, 0, 0) ends up
  };
  // Half a turn about z sends (x, y) to (2cx - x, 2cy - y). The box of both parts has its centre
  // at (6, 1), which takes the corner (0, 0) to (12, 2); the box of A has its centre at (1, 1),
  // which takes it to (2, 2).
  const Case cases[] = {
      {"about the centre of all parts", false, TMVector(12, 2, 0)},
      {"about the centre of the selection", true, TMVector(2, 2, 0)},
  };
  for (const Case& c : cases) {
    TwoParts scene;
    scene.A->Selected = true;
    scene.Tree.ClearChanged();
    scene.Tree.RotateParts(TMVector(0, 0, 1), c.CentreFromSelection, nullptr,
                           std::numbers::pi_v<float>);
    SCOPED_TRACE(c.Name);
    ExpectPoint(Placed(*scene.A, TMVector(0, 0, 0)), c.Origin.GetX(), c.Origin.GetY(),
                c.Origin.GetZ());
    EXPECT_LT(TMMatrix::Distance(scene.A->OutboxMatrix, scene.A->Matrix), 1e-6f);
    // The stored box keeps its values from before the turn, and OutboxMatrix carries the rotation
    // instead. In the first case A really stands at x = 10..12 while Outbox still reads 0..2, so
    // the two must be read together.
    EXPECT_EQ(AsBox(scene.A->Outbox), (TBox{0, 0, 0, 2, 2, 2}));
    EXPECT_TRUE(IsIdentity(scene.B->Matrix));
    EXPECT_TRUE(IsIdentity(scene.B->OutboxMatrix));
    EXPECT_TRUE(scene.Tree.IsChanged());
  }
  // A given centre wins; nothing selected turns nothing.
  TwoParts scene;
  const TMVector centre(0, 0, 0);
  // Nothing is selected yet, so even a given centre and a true flag leave A where it is.
  scene.Tree.RotateParts(TMVector(0, 0, 1), true, &centre, 1.0f);
  EXPECT_TRUE(IsIdentity(scene.A->Matrix));
  scene.A->Selected = true;
  // Half a turn about the origin takes (1, 1) to (-1, -1). Had the flag's centre been used, (6, 1)
  // would have given (11, 1).
  scene.Tree.RotateParts(TMVector(0, 0, 1), false, &centre, std::numbers::pi_v<float>);
  ExpectPoint(Placed(*scene.A, TMVector(1, 1, 0)), -1, -1, 0);
}

// In contrast to RotateParts, the first argument here picks the parts: true scales the selection,
// false scales the unselected B as well.
TEST(QGM_MeshTree, ScalePartsKeepsTheMidpointOfTheSelectionBox) {
  TwoParts scene;
  scene.A->Selected = true;
  scene.A->Translate(1, 0, 0);
  scene.Tree.ClearChanged();
  // A stands at x = 1..3 with its midpoint at (2, 1, 1). Doubling about that point gives x = 0..4
  // and y, z = -1..3.
  scene.Tree.ScaleParts(true, nullptr, 2, 2, 2);
  ExpectBoxNear(scene.A->Outbox, {0, -1, -1, 4, 3, 3}, 1e-5f);
  TOutboxRecord box;
  EXPECT_EQ(scene.Tree.GetOutbox(true, false, box), 1);
  EXPECT_FLOAT_EQ((box.Minimum.x + box.Maximum.x) / 2, 2.0f);
  EXPECT_FLOAT_EQ((box.Minimum.y + box.Maximum.y) / 2, 1.0f);
  // Area and volume follow the scaling: the volume grows by 2 * 2 * 2 from 8 to 64, the area by 2
  // * 2 from 24 to 96.
  EXPECT_FLOAT_EQ(scene.A->Volume, 64.0f);
  EXPECT_FLOAT_EQ(scene.A->Area, 96.0f);
  EXPECT_EQ(AsBox(scene.B->Outbox), (TBox{10, 0, 0, 12, 2, 2}));
  EXPECT_TRUE(IsIdentity(scene.B->Matrix));
  EXPECT_TRUE(scene.Tree.IsChanged());

  const TMVector origin(0, 0, 0);
  // A given centre replaces the midpoint. Halving x about the origin takes B from 10..12 to 5..6,
  // with y and z kept.
  scene.Tree.ScaleParts(false, &origin, 0.5f, 1, 1);
  ExpectBoxNear(scene.B->Outbox, {5, 0, 0, 6, 2, 2}, 1e-5f);
}

// A translation is written into both the matrix and the stored box, so the box can be compared
// directly, with no OutboxMatrix in between.
TEST(QGM_MeshTree, TranslatePartsMovesMatricesAndBoxesOfTheChosenParts) {
  TwoParts scene;
  scene.B->Selected = true;
  scene.Tree.TranslateParts(true, 0, 0, 3);
  EXPECT_EQ(AsBox(scene.B->Outbox), (TBox{10, 0, 3, 12, 2, 5}));
  ExpectPoint(Placed(*scene.B, TMVector(0, 0, 0)), 0, 0, 3);
  EXPECT_EQ(AsBox(scene.A->Outbox), (TBox{0, 0, 0, 2, 2, 2}));
  // With false the selected part moves too, on top of its earlier move: B goes to x = 11..13 and
  // keeps z = 3..5.
  scene.Tree.TranslateParts(false, 1, 0, 0);
  EXPECT_EQ(AsBox(scene.A->Outbox), (TBox{1, 0, 0, 3, 2, 2}));
  EXPECT_EQ(AsBox(scene.B->Outbox), (TBox{11, 0, 3, 13, 2, 5}));
}

// Each 2 x 2 x 2 box has area 24 and volume 8, hence 48 and 16 for the two.
TEST(QGM_MeshTree, TotalsCountTheCachedAreasAndVolumes) {
  TwoParts scene;
  double area = 0, volume = 0;
  bool allSolid = false;
  scene.Tree.GetTotalAreaAndVolume(area, volume, allSolid, false);
  EXPECT_DOUBLE_EQ(area, 48.0);
  EXPECT_DOUBLE_EQ(volume, 16.0);
  EXPECT_TRUE(allSolid);
  // The selection is empty and the totals do not fall back to the whole tree, unlike GetOutbox.
  // Solidity over no parts counts as true.
  scene.Tree.GetTotalAreaAndVolume(area, volume, allSolid, true);
  EXPECT_EQ(area, 0.0);
  EXPECT_TRUE(allSolid);
  EXPECT_TRUE(scene.Tree.AreAllPartsSolid());
  EXPECT_FALSE(scene.Tree.HasSelectedMultiShellMesh());
  scene.A->Selected = true;
  // The inverted copy has volume -8 and cancels A's 8. The sum of 0 shows that signed volumes are
  // added, and the inverted part does not count as solid.
  scene.Tree.InvertPart(scene.A)->Selected = true;
  scene.Tree.GetTotalAreaAndVolume(area, volume, allSolid, true);
  EXPECT_DOUBLE_EQ(volume, 0.0);
  EXPECT_FALSE(allSolid);
  EXPECT_FALSE(scene.Tree.AreAllPartsSolid());
}

// What only shows the solidity leaves a part open while its checks wait: the tree's answers
// for showing count it neither way, and are those of the checks once they have run.
TEST(QGM_MeshTree, ShownSolidityLeavesPartsWhoseChecksWaitOpen) {
  TwoParts scene;
  scene.A->Selected = true;
  // Meshes made while this is on have their checks put off. A and B were made before and are
  // already checked, so just the inverted part and the new box are left open.
  MeshManager().SetChecksDeferred(true);
  TQGM_MeshTreeMesh* inverted = scene.Tree.InvertPart(scene.A);
  TQGM_MeshTreeMesh* box = AddBoxPart(*scene.Tree.GetRootGroup(), {0, 0, 5}, {1, 1, 6}, "C");
  MeshManager().SetChecksDeferred(false);
  ASSERT_TRUE(inverted->GetMeshEntry()->AreChecksDeferred());
  EXPECT_FALSE(scene.A->GetMeshEntry()->AreChecksDeferred());
  // Open parts do not speak against solidity here, so the answer is true although the inverted
  // part will turn out not to be solid. GetShownSolidity is stricter and gives no answer while a
  // part in its range is open.
  EXPECT_TRUE(scene.Tree.AreAllPartsShownSolid());
  EXPECT_EQ(scene.Tree.GetShownSolidity(false), std::nullopt);
  for (TQGM_MeshTreeMesh* part : {scene.A, scene.B}) part->Selected = false;
  inverted->Selected = false;
  // The box is now the one selected part, so the next answers depend on it alone.
  box->Selected = true;
  EXPECT_EQ(scene.Tree.GetShownSolidity(true), std::nullopt);
  // The plain answers are worked out at once, and then shown.
  EXPECT_TRUE(box->GetMeshEntry()->IsSolid());
  EXPECT_EQ(scene.Tree.GetShownSolidity(true), true);
  EXPECT_EQ(box->GetMeshEntry()->GetShownShellCount(), std::nullopt);
  EXPECT_TRUE(MeshManager().HasDeferredChecks());
  // The result tells whether there was work: true for this run, false for the second call, when
  // nothing waits.
  EXPECT_TRUE(MeshManager().RunDeferredChecks());
  EXPECT_FALSE(MeshManager().HasDeferredChecks());
  EXPECT_FALSE(MeshManager().RunDeferredChecks());
  EXPECT_EQ(box->GetMeshEntry()->GetShownShellCount(), 1);
  EXPECT_EQ(inverted->GetMeshEntry()->GetShownSolidity(), false);
  EXPECT_FALSE(scene.Tree.AreAllPartsShownSolid());
  EXPECT_EQ(scene.Tree.AreAllPartsShownSolid(), scene.Tree.AreAllPartsSolid());
  EXPECT_EQ(scene.Tree.GetShownSolidity(false), false);
  double area = 0, volume = 0;
  bool allSolid = true;
  scene.Tree.GetTotalAreaAndVolume(area, volume, allSolid, false);
  EXPECT_FALSE(allSolid);
  double shownArea = 0, shownVolume = 0;
  // The overload without the solidity result must give the same sums as the full one.
  scene.Tree.GetTotalAreaAndVolume(shownArea, shownVolume, false);
  EXPECT_EQ(shownArea, area);
  EXPECT_EQ(shownVolume, volume);
}

TEST(QGM_MeshTree, RenumberPartsCountsFromOneInListOrder) {
  TwoParts scene;
  TQGM_MeshTreeMesh* third = AddUnitBox(*scene.Tree.GetRootGroup()->AddSubgroup("G"));
  // Spoils the numbering in two ways, an odd number on A and no number entry on the third part, to
  // show that renumbering ignores what was there.
  scene.A->Properties.Need<TPropertyEntryPartNumber>()->Value = 7;
  third->Properties = TPropertyHandler();
  scene.Tree.ClearChanged();
  scene.Tree.RenumberParts();
  EXPECT_EQ(PartNumbers(scene.Tree), (std::vector<int32_t>{1, 2, 3}));
  // The counter is reset along with the numbers, so the next part gets 4 and not a number counted
  // on from the old ones.
  EXPECT_EQ(scene.Tree.LastPartNumber, 3);
  EXPECT_TRUE(scene.Tree.IsChanged());
  EXPECT_EQ(AddUnitBox(*scene.Tree.GetRootGroup())->GetPartNumber(), 4);
}

// A number of 0 and a missing entry both count as missing; other numbers are kept.
TEST(QGM_MeshTree, MissingPartNumbersFollowTheLastOneInListOrder) {
  struct Case {
    const char* Name;
    int32_t Last;
    std::vector<std::optional<int32_t>> Before;  // none: no part-number entry
    std::vector<int32_t> After;
    int32_t LastAfter;
  };
  // In the first row the counter stands at 5: the parts with 0 get 6 and 7, and 3 stays. In the
  // second the counter goes from 1 to 2 and then 3; the stored 4 neither raises it nor is looked
  // at for clashes.
  const Case cases[] = {
      {"stored 0, 3, 0 after 5", 5, {0, 3, 0}, {6, 3, 7}, 7},
      {"a part without an entry", 1, {std::nullopt, 4, 0}, {2, 4, 3}, 3},
      {"nothing missing", 9, {1, 2}, {1, 2}, 9},
  };
  for (const Case& c : cases) {
    TQGM_MeshTree tree(nullptr);
    for (const std::optional<int32_t>& number : c.Before) {
      TQGM_MeshTreeMesh* part = AddUnitBox(*tree.GetRootGroup());
      if (number)
        part->Properties.Need<TPropertyEntryPartNumber>()->Value = *number;
      else
        part->Properties = TPropertyHandler();
    }
    // Set after the parts are made, because adding parts moves the counter itself.
    tree.LastPartNumber = c.Last;
    tree.AssignMissingPartNumbers();
    EXPECT_EQ(PartNumbers(tree), c.After) << c.Name;
    EXPECT_EQ(tree.LastPartNumber, c.LastAfter) << c.Name;
  }
}

// The first part with the wanted legacy id is taken if its digest fits too. Otherwise the digest
// alone decides, and the last part with it wins.
TEST(QGM_MeshTree, FindMeshByDigestPrefersTheLegacyIdThenTheLastMatch) {
  struct Case {
    const char* Name;
    std::vector<int32_t> LegacyIDs;  // of the parts on E, E, F
    int32_t KeyID;
    char KeyMesh;    // 'E', 'F' or '0' (no mesh has it)
    int32_t Result;  // part index, -1 for none
    bool Unique;
  };
  // In the third row id 7 belongs to the part on F while the key is E's digest, so the id is
  // dropped and the later of the two E parts is found. The flag is false just where several parts
  // share the digest and no id settled it; with no match it is still true.
  const Case cases[] = {
      {"no id match: the later of two", {0, 0, 0}, 99, 'E', 1, false},
      {"id match with its digest", {7, 0, 0}, 7, 'E', 0, true},
      {"id match, other digest", {0, 0, 7}, 7, 'E', 1, false},
      {"first id match decides alone", {0, 0, 0}, 0, 'F', 2, true},
      {"single digest match", {0, 0, 0}, 99, 'F', 2, true},
      {"nothing", {0, 0, 0}, 99, '0', -1, true},
  };
  for (const Case& c : cases) {
    TQGM_MeshTree tree(nullptr);
    TQGM_MeshTreeGroup& root = *tree.GetRootGroup();
    // Two parts share this entry and therefore its digest. The other entry is a box of another
    // size, which gives a different digest.
    TQGM_MeshManagerEntry& e = AddBoxEntry({0, 0, 0}, {1, 1, 1});
    TQGM_MeshManagerEntry& f = AddBoxEntry({0, 0, 0}, {2, 1, 1});
    const std::vector<TQGM_MeshTreeMesh*> parts = {
        root.AddMesh(&e, "e1", nullptr, nullptr, true, 0),
        root.AddMesh(&e, "e2", nullptr, nullptr, true, 0),
        root.AddMesh(&f, "f", nullptr, nullptr, true, 0)};
    for (size_t i = 0; i < parts.size(); ++i) parts[i]->LegacyID = c.LegacyIDs[i];
    const std::array<uint8_t, 16> key = c.KeyMesh == 'E'   ? e.GetGeometryDigest()
                                        : c.KeyMesh == 'F' ? f.GetGeometryDigest()
                                                           : std::array<uint8_t, 16>{};
    // Starts as false, so a true result must have been written by the call.
    bool unique = false;
    TQGM_MeshTreeMesh* found = tree.FindMeshByDigest(key, c.KeyID, unique);
    EXPECT_EQ(found, c.Result < 0 ? nullptr : parts[static_cast<size_t>(c.Result)]) << c.Name;
    EXPECT_EQ(unique, c.Unique) << c.Name;
  }
}

// Parts are matched to records by digest and id. A part without a record is hidden, deselected and
// put back to the identity placement.
TEST(QGM_MeshTree, ApplySlidePlacesMatchedPartsAndHidesTheRest) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup& root = *tree.GetRootGroup();
  TQGM_MeshTreeMesh* shown = AddBoxPart(root, {0, 0, 0}, {1, 1, 1}, "shown");
  TQGM_MeshTreeMesh* hidden = AddBoxPart(root, {0, 0, 0}, {2, 2, 2}, "hidden");
  TQGM_MeshTreeMesh* unmatched = AddBoxPart(root, {0, 0, 0}, {3, 3, 3}, "unmatched");
  shown->LegacyID = 1;
  hidden->LegacyID = 2;
  // Gives the unmatched part a placement and a selection, so that their loss can be seen.
  unmatched->Translate(5, 0, 0);
  unmatched->Selected = true;

  TSlide slide;
  const auto addRecord = [&](const std::array<uint8_t, 16>& hash, int32_t id, bool visible,
                             bool selected, int32_t color, const TMMatrix& placement) {
    auto record = std::make_unique<TSlideBauteil>();
    record->PartHash = hash;
    record->PartID = id;
    record->Visible = visible;
    record->Selected = selected;
    record->Color = color;
    record->Placement = placement;
    slide.Parts.push_back(std::move(record));
  };
  addRecord(shown->GetMeshEntry()->GetGeometryDigest(), 1, true, true, 0x00ABCDEF,
            TMMatrix::CreateTranslationXYZ(10, 0, 0));
  addRecord(hidden->GetMeshEntry()->GetGeometryDigest(), 2, false, false, 0x0000FF00,
            TMMatrix());
  addRecord({}, 3, true, true, 0, TMMatrix());
  // Culling settings and zoom belong to the slide as a whole, and the tree must take them over
  // next to the parts.
  slide.CullingSettings.OnlySelected = true;
  slide.CullingSettings.Axes[0].UpperHalf = false;
  slide.Camera.Zoom = 3;
  tree.ClearChanged();

  // A null slide is accepted and does nothing, so the changed flag stays clear.
  tree.ApplySlide(nullptr);
  EXPECT_FALSE(tree.IsChanged());
  tree.ApplySlide(&slide);
  EXPECT_TRUE(shown->Visible && shown->Selected);
  EXPECT_EQ(shown->Properties.Find<TPropertyEntryColor>()->Value, 0x00ABCDEFu);
  EXPECT_EQ(AsBox(shown->Outbox), (TBox{10, 0, 0, 11, 1, 1}));
  EXPECT_FALSE(hidden->Visible || hidden->Selected);
  EXPECT_EQ(hidden->GetColor(), 0x0000FF00u);
  EXPECT_FALSE(unmatched->Visible || unmatched->Selected);
  EXPECT_TRUE(IsIdentity(unmatched->Matrix));
  // The box has to follow the reset matrix: from x = 5..8 back to 0..3.
  EXPECT_EQ(AsBox(unmatched->Outbox), (TBox{0, 0, 0, 3, 3, 3}));
  EXPECT_TRUE(tree.GetCullingSettings().OnlySelected);
  EXPECT_FALSE(tree.GetCullingSettings().Axes[0].UpperHalf);
  EXPECT_EQ(tree.GetViewState().Zoom, 3);
  EXPECT_TRUE(tree.IsChanged());
}

// Two sources make a tree modified: the changed flag, or a part whose matrix differs from its
// stored one.
TEST(QGM_MeshTree, ModifiedSeesMovedPartsAndTheChangedFlag) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeMesh* part = AddUnitBox(*tree.GetRootGroup());
  EXPECT_FALSE(tree.IsModified());
  tree.MarkChanged();
  EXPECT_TRUE(tree.IsModified());
  tree.ClearChanged();
  // A direct write does not set the flag, so just the comparison with StoredMatrix can notice this
  // shift of 0.002.
  part->Matrix.SetField(0, 3, 0.002f);
  EXPECT_TRUE(tree.IsModified());
  part->StoredMatrix = part->Matrix;
  EXPECT_FALSE(tree.IsModified());
}

// Random additions, removals and UUID changes are checked after each step against a plain scan of
// the list, to catch a lookup that goes stale.
TEST(QGM_MeshTree, LookupsByIdAndUUIDAgreeWithTheListOrder) {
  // The fixed seed makes a failure repeatable; the step number in the messages tells where it
  // arose.
  std::mt19937 random(20240611);
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup* groups[] = {tree.GetRootGroup(), tree.GetRootGroup()->AddSubgroup("G")};
  // Handing two UUIDs to many parts creates duplicates, for which the lookup must give the first
  // part in list order.
  const TUUID shared[] = {TUUID::CreateNew(), TUUID::CreateNew()};
  std::vector<int32_t> removedIDs;
  for (int step = 0; step < 400; ++step) {
    const int32_t count = tree.GetMeshCount();
    // Must not be called on an empty tree, since the remainder by a count of 0 is undefined; hence
    // the checks before each use.
    const auto pick = [&] {
      return tree.GetMesh(static_cast<int32_t>(random() % static_cast<uint32_t>(count)));
    };
    switch (random() % 4) {
      case 0:
        AddUnitBox(*groups[random() % 2]);
        break;
      case 1:
        if (count > 0) {
          TQGM_MeshTreeMesh* part = pick();
          // The id is noted while the part is still in the tree.
          removedIDs.push_back(part->GetID());
          part->GetOwnerGroup()->RemoveMesh(part);
        }
        break;
      case 2:
        if (count > 0) pick()->SetUUID(shared[random() % 2]);
        break;
      default:
        if (count > 0) pick()->SetUUID(TUUID::CreateNew());
        break;
    }
    for (const TUUID& uuid : shared) {
      TQGM_MeshTreeMesh* first = nullptr;
      for (int32_t i = 0; i < tree.GetMeshCount() && first == nullptr; ++i)
        if (tree.GetMesh(i)->GetUUID().IsEqual(uuid)) first = tree.GetMesh(i);
      ASSERT_EQ(tree.FindMeshByUUID(uuid), first) << step;
    }
    for (int32_t i = 0; i < tree.GetMeshCount(); ++i) {
      TQGM_MeshTreeMesh* part = tree.GetMesh(i);
      ASSERT_EQ(tree.FindMeshByID(part->GetID()), part) << step;
      // Parts with a shared UUID are skipped, because an earlier part may rightly be found in
      // their place.
      if (!part->GetUUID().IsEqual(shared[0]) && !part->GetUUID().IsEqual(shared[1])) {
        ASSERT_EQ(tree.FindMeshByUUID(part->GetUUID()), part) << step;
      }
    }
  }
  // Also shows that ids are not handed out again: a reused one would find a later part.
  for (int32_t id : removedIDs) EXPECT_EQ(tree.FindMeshByID(id), nullptr);
}

namespace {

// The model tree's rows as the scene sees them; a row removed from the tree leaves the list.
class TFakeRows : public IKorvaneTreeRows {
public:
  // Puts this list in front of the given arguments, so a row can later remove itself. The list
  // keeps ownership; the returned pointer holds until the row is removed, as growing the vector
  // moves the owners and not the rows.
  template <class TRow, class... TArgs>
  TRow* Add(TArgs&&... args) {
    Rows.push_back(std::make_unique<TRow>(this, std::forward<TArgs>(args)...));
    return static_cast<TRow*>(Rows.back().get());
  }
  // Erasing the owner destroys the row. A pointer that is not in the list changes nothing.
  void Remove(IKorvaneTreeRow* row) {
    std::erase_if(Rows, [row](const auto& r) { return r.get() == row; });
  }
  int32_t GetRowCount() const override { return static_cast<int32_t>(Rows.size()); }
  IKorvaneTreeRow* GetRow(int32_t index) const override {
    return Rows.at(static_cast<size_t>(index)).get();
  }

private:
  std::vector<std::unique_ptr<IKorvaneTreeRow>> Rows;
};

class TFakeRow : public IKorvaneTreeRow {
public:
  explicit TFakeRow(TFakeRows* rows) : Rows(rows) {}
  // Destroys this object through its owner, so neither this row nor a pointer to it may be used
  // afterwards.
  void RemoveFromTree() override { Rows->Remove(this); }

private:
  TFakeRows* Rows;
};

// A model-tree section that shows the tree of one UUID and counts the calls it gets.
class TFakeSection : public TFakeRow, public IQGM_KorvaneTreeMeshInterface {
public:
  TFakeSection(TFakeRows* rows, const TUUID& shown) : TFakeRow(rows), Shown(shown) {}
  void Rebuild() override { ++Rebuilds; }
  int32_t GetMeshTreeID() override { return 0; }
  void ApplyNodeSelection() override {}
  void SelectPart(int32_t) override {}
  void SelectPartOption(int32_t, int32_t) override {}
  void SelectGroup(int32_t) override {}
  void FocusPart(int32_t) override {}
  void FocusGroup(int32_t) override {}
  void SelectPartOptionQuietly(int32_t, int32_t) override {}
  void SelectSection() override {}
  void Refresh() override { ++Refreshes; }
  int32_t GetSelectedRowCount() override { return 0; }
  void RepaintTree() override {}
  bool AnswerFalse() override { return false; }
  // This is what the tree goes by when it looks for its section among the rows.
  bool ShowsTree(const TUUID& treeUUID) override { return Shown.IsEqual(treeUUID); }

  TUUID Shown;
  int32_t Rebuilds = 0;
  int32_t Refreshes = 0;
};

}  // namespace

TEST(QGM_MeshTree, TheSectionIsFoundByTheAssociatedUUIDAndRowsGoWithTheirParts) {
  // Declared before the tree, so it is destroyed after the tree that holds its address.
  TFakeRows listeners;
  const TUUID engine = TUUID::CreateNew();
  // A row that is no section, placed first, which the search has to pass over.
  listeners.Add<TFakeRow>();
  auto* other = listeners.Add<TFakeSection>(TUUID());
  auto* section = listeners.Add<TFakeSection>(engine);

  TQGM_MeshTree tree(&listeners);
  // A new tree has the default UUID, which is the one this section was given.
  EXPECT_EQ(tree.GetTreeEntry(), other);
  tree.AssociatedUUID = engine;
  EXPECT_EQ(tree.GetTreeEntry(), section);
  tree.RebuildTreeEntry();
  tree.RefreshTreeEntry();
  tree.RefreshTreeEntry();
  EXPECT_EQ(section->Rebuilds, 1);
  EXPECT_EQ(section->Refreshes, 2);
  EXPECT_EQ(other->Rebuilds + other->Refreshes, 0);
  tree.AssociatedUUID = TUUID::CreateNew();
  EXPECT_EQ(tree.GetTreeEntry(), nullptr);
  // Without a matching section the call must do nothing; the counters checked above belong to the
  // old association.
  tree.RebuildTreeEntry();
  EXPECT_EQ(TQGM_MeshTree(nullptr).GetTreeEntry(), nullptr);

  TQGM_MeshTreeGroup* group = tree.GetRootGroup()->AddSubgroup("G");
  TQGM_MeshTreeMesh* part = AddUnitBox(*group);
  part->TreeEntry = listeners.Add<TFakeRow>();
  group->TreeEntry = listeners.Add<TFakeRow>();
  // One plain row, two sections and the rows of the part and the group.
  EXPECT_EQ(listeners.GetRowCount(), 5);
  // Moving a part drops its row and clears the pointer, so that no stale row is left under the old
  // group.
  part->MoveToGroup(tree.GetRootGroup());
  EXPECT_EQ(part->TreeEntry, nullptr);
  EXPECT_EQ(listeners.GetRowCount(), 4);
  part->TreeEntry = listeners.Add<TFakeRow>();
  tree.GetRootGroup()->RemoveMesh(part);
  tree.GetRootGroup()->RemoveSubgroup(group);
  // The rows of the part and the group went with them, from five down to the three made at the
  // start.
  EXPECT_EQ(listeners.GetRowCount(), 3);
}
