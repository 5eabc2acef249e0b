/*
 * Checks how a mesh tree group answers for the parts and subgroups below it (colour, visibility,
 * selection, bounding box) and how copying, moving, dissolving and removing change the tree. The
 * tests build their own tree on the stack, hang named groups and box parts under its root, call
 * one group and then look at the result from several sides. Two lists matter throughout: the parts
 * a group holds itself, which a move changes, and the tree's flat part list, whose order a move
 * leaves alone. Comparing pointers tells a moved element from a copied one.
 */
#include "scene/QGM_MeshTreeGroup.h"

#include "foundation/StringResources.h"
#include "scene/QGM_MeshTree.h"
#include "tests/scene/SceneTestParts.h"

#include <gtest/gtest.h>

#include <optional>

using namespace scenetest;

namespace {

// Lists the direct subgroups only, in their stored order, so comparing the result checks names,
// number and order together.
std::vector<std::string> SubgroupNames(const TQGM_MeshTreeGroup& group) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < group.GetSubgroupCount(); ++i)
    names.push_back(group.GetSubgroup(i)->Name);
  return names;
}

// An absent level leaves the element without a colour entry, which differs from level 0: in the
// row 0, 0, none the entries still supply a colour, while a tree without entries falls back to mid
// grey.
void SetColor(TPropertyHandler& properties, std::optional<uint32_t> level, uint32_t color) {
  if (!level) return;
  auto* entry = properties.Need<TPropertyEntryColor>();
  entry->Value = color;
  entry->Level = *level;
}

}  // namespace

TEST(QGM_MeshTreeGroup, EffectiveColourFollowsLevelsThenNearness) {
  constexpr uint32_t ParentColor = 0x111111, ChildColor = 0x222222, PartColor = 0x333333;
  struct Case {
    const char* Name;
    std::optional<uint32_t> Parent, Child, Part;
    uint32_t ExpectedPart, ExpectedGroup;  // effective colours of the part and the child group
  };
  const std::optional<uint32_t> none;
  // The levels stand in the order parent, child, part. The highest level wins and a tie goes to
  // the nearest element, but level 2 on the outer group overrides both rules: 2, 3, none still
  // gives ParentColor. The child group's own colour never depends on the part's entry, so 1, 3, 5
  // gives PartColor for the part and ChildColor for the group.
  const Case cases[] = {
      {"parent level 1 beats child level 0", 1, 0, none, ParentColor, ParentColor},
      {"equal levels: the child is closer", 0, 0, none, ChildColor, ChildColor},
      {"group level 1 beats the part's level 0", none, 1, 0, ChildColor, ChildColor},
      {"equal levels: the part's own colour", 0, 0, 0, PartColor, ChildColor},
      {"equal level 1: the part's own colour", 1, 1, 1, PartColor, ChildColor},
      {"level 2 wins also against level 2", 2, 2, 2, ParentColor, ParentColor},
      {"level 2 wins against a higher level", 2, 3, none, ParentColor, ParentColor},
      {"child level 3 beats parent 1, part 5 beats both", 1, 3, 5, PartColor, ChildColor},
      {"no entries: mid grey", none, none, none, 8421504, 8421504},
  };
  for (const Case& c : cases) {
    TQGM_MeshTree tree(nullptr);
    TQGM_MeshTreeGroup* parent = tree.GetRootGroup()->AddSubgroup("Parent");
    TQGM_MeshTreeGroup* child = parent->AddSubgroup("Child");
    TQGM_MeshTreeMesh* part = AddUnitBox(*child);
    // Drops whatever properties the helper gave the part; otherwise a row without a part level
    // could still find a colour entry on it.
    part->Properties = TPropertyHandler();
    SetColor(parent->Properties, c.Parent, ParentColor);
    SetColor(child->Properties, c.Child, ChildColor);
    SetColor(part->Properties, c.Part, PartColor);
    EXPECT_EQ(part->GetColor(), c.ExpectedPart) << c.Name;
    EXPECT_EQ(child->GetColor(), c.ExpectedGroup) << c.Name;
  }
}

TEST(QGM_MeshTreeGroup, VisibilityStateSummarisesThePartsBelow) {
  struct Case {
    const char* Name;
    std::vector<bool> Own;       // visibility of the group's own parts
    std::vector<bool> Sub;       // visibility of the parts of one subgroup
    // An empty Sub list cannot tell a missing subgroup from one without parts, so the row says
    // which is meant.
    bool WithSubgroup;
    int32_t State;
  };
  // State 0 means there is no part at any depth, 1 that the parts are visible, 2 that they are
  // hidden and 3 that both kinds occur. An empty subgroup counts for nothing, and own parts and
  // subgroup parts are weighed together: one visible own part above two hidden ones gives 3.
  const Case cases[] = {
      {"empty", {}, {}, false, 0},
      {"empty subgroup only", {}, {}, true, 0},
      {"one visible part", {true}, {}, false, 1},
      {"one hidden part", {false}, {}, false, 2},
      {"visible and hidden parts", {true, false}, {}, false, 3},
      {"visible part, hidden subgroup", {true}, {false, false}, true, 3},
      {"hidden subgroup only", {}, {false}, true, 2},
      {"visible part and visible subgroup", {true}, {true}, true, 1},
  };
  for (const Case& c : cases) {
    TQGM_MeshTree tree(nullptr);
    TQGM_MeshTreeGroup* group = tree.GetRootGroup()->AddSubgroup("G");
    for (bool visible : c.Own) AddUnitBox(*group)->Visible = visible;
    if (c.WithSubgroup) {
      TQGM_MeshTreeGroup* sub = group->AddSubgroup("S");
      for (bool visible : c.Sub) AddUnitBox(*sub)->Visible = visible;
    }
    EXPECT_EQ(group->GetVisibilityState(), c.State) << c.Name;
  }
}

TEST(QGM_MeshTreeGroup, ApplyVisibilityAndSelectionReachEveryPartBelow) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup* group = tree.GetRootGroup()->AddSubgroup("G");
  TQGM_MeshTreeMesh* own = AddUnitBox(*group);
  // Sits two levels below the group, so a call that stopped at the direct subgroups would leave it
  // unchanged and the state would become 3.
  TQGM_MeshTreeMesh* deep = AddUnitBox(*group->AddSubgroup("S")->AddSubgroup("T"));
  TQGM_MeshTreeMesh* outside = AddUnitBox(*tree.GetRootGroup());
  group->ApplyVisibility(2);
  EXPECT_EQ(group->GetVisibilityState(), 2);
  // The parts are already hidden here, so this shows that 7, which is not one of the states, does
  // not make them visible again.
  group->ApplyVisibility(7);
  EXPECT_EQ(group->GetVisibilityState(), 2);
  group->ApplyVisibility(1);
  EXPECT_EQ(group->GetVisibilityState(), 1);
  group->SetSelectedRecursive(true);
  EXPECT_TRUE(own->Selected && deep->Selected);
  EXPECT_FALSE(outside->Selected);
  EXPECT_EQ(tree.GetRootGroup()->CountSelected(), 2);
}

TEST(QGM_MeshTreeGroup, SelectionGroupIsTheDeepestGroupHoldingTheWholeSelection) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup* root = tree.GetRootGroup();
  TQGM_MeshTreeGroup* a = root->AddSubgroup("A");
  TQGM_MeshTreeGroup* inner = a->AddSubgroup("Inner");
  TQGM_MeshTreeGroup* b = root->AddSubgroup("B");
  TQGM_MeshTreeMesh* inA = AddUnitBox(*inner);
  TQGM_MeshTreeMesh* inB = AddUnitBox(*b);
  TQGM_MeshTreeMesh* inRoot = AddUnitBox(*root);

  // With nothing selected the search returns the group it was started on, not null.
  EXPECT_EQ(root->FindSelectionGroup(), root);
  inA->Selected = true;
  // A single selected part leads down to the group that holds it, passing through A because the
  // whole selection lies further below.
  EXPECT_EQ(root->FindSelectionGroup(), inner);
  inB->Selected = true;
  EXPECT_EQ(root->FindSelectionGroup(), root);
  inB->Selected = false;
  // A part held directly by the root stops the descent there, even though the other selected part
  // lies in Inner.
  inRoot->Selected = true;
  EXPECT_EQ(root->FindSelectionGroup(), root);
}

TEST(QGM_MeshTreeGroup, BoxUnitesSubgroupsAndPartsAndAnEmptySubgroupAddsTheOrigin) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup* group = tree.GetRootGroup()->AddSubgroup("G");
  TOutboxRecord box;
  group->GetOutbox(box);
  // A group without parts reports a box of zero size at the origin rather than an inverted or
  // unset one.
  EXPECT_EQ(AsBox(box), (TBox{0, 0, 0, 0, 0, 0}));
  AddBoxPart(*group, {10, 10, 10}, {11, 12, 13});
  AddBoxPart(*group->AddSubgroup("S"), {-5, 20, 10}, {-4, 21, 11});
  group->GetOutbox(box);
  // Minimum corner first, then maximum: x runs from -5 in the subgroup to 11 in the own part, y
  // from 10 to 21, z from 10 to 13.
  EXPECT_EQ(AsBox(box), (TBox{-5, 10, 10, 11, 21, 13}));
  group->AddSubgroup("Empty");
  group->GetOutbox(box);
  // The zero box of the empty subgroup is united like a real one. It pulls the lower y and z from
  // 10 down to 0, while x already starts at -5 and the upper corner lies beyond 0.
  EXPECT_EQ(AsBox(box), (TBox{-5, 0, 0, 11, 21, 13}));
}

TEST(QGM_MeshTreeGroup, CopiesGetTheFirstFreeNameAndNewIdentities) {
  TQGM_MeshTree source(nullptr);
  TQGM_MeshTreeGroup* cuts = source.GetRootGroup()->AddSubgroup("Cuts");
  TQGM_MeshTreeMesh* original = AddBoxPart(*cuts, {5, 6, 7}, {6, 7, 8}, "Cut 1", 0x0000FF);
  AddUnitBox(*cuts->AddSubgroup("Inner"), "Cut 2");
  cuts->Locked = true;

  TQGM_MeshTree target(nullptr);
  TQGM_MeshTreeGroup* root = target.GetRootGroup();
  root->AddSubgroup("Cuts");
  root->AddSubgroup("Cuts~1");
  // Part numbers go on from this counter, so the first copied part becomes 41. That Cut 1 gets it
  // shows that a group's own parts are copied before those of its subgroups.
  target.LastPartNumber = 40;
  // The new name comes from the source group and not from the second argument. Cuts and Cuts~1 are
  // taken, which leaves Cuts~2. The third argument asks for the move to the origin; if parts were
  // shifted one by one, Cut 1 would end at {0, 0, 0, 1, 1, 1}.
  TQGM_MeshTreeGroup* copy = root->CopyGroupInto(cuts, "ignored", true, nullptr);
  EXPECT_EQ(SubgroupNames(*root), (std::vector<std::string>{"Cuts", "Cuts~1", "Cuts~2"}));
  EXPECT_FALSE(copy->Locked);
  ASSERT_EQ(copy->GetMeshCount(), 1);
  const TQGM_MeshTreeMesh* copied = copy->GetMesh(0);
  EXPECT_EQ(copied->Name, "Cut 1");
  EXPECT_FALSE(copied->GetUUID().IsEqual(original->GetUUID()));
  EXPECT_NE(copied->GetID(), original->GetID());
  // The copy is a new part with its own ids, but it refers to the same mesh entry as the original.
  EXPECT_EQ(copied->GetMeshEntry(), original->GetMeshEntry());
  EXPECT_EQ(copied->GetColor(), 0x0000FFu);
  EXPECT_EQ(copied->GetPartNumber(), 41);
  // Moved to the origin by the whole group's box, which the inner unit box starts at 0.
  EXPECT_EQ(AsBox(copied->Outbox), (TBox{5, 6, 7, 6, 7, 8}));
  EXPECT_EQ(SubgroupNames(*copy), (std::vector<std::string>{"Inner"}));
  EXPECT_EQ(target.GetMeshCount(), 2);
  EXPECT_EQ(AsBox(original->Outbox), (TBox{5, 6, 7, 6, 7, 8}));
}

TEST(QGM_MeshTreeGroup, CopyPartIntoMovesTheCopyToTheOriginOnRequest) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeMesh* source = AddBoxPart(*tree.GetRootGroup(), {5, 6, 7}, {6, 8, 10});
  // Shifts the box to {6, 7, 8, 7, 9, 11} first, so the copy must be moved by the part's current
  // placement; going by the untranslated mesh would leave it at 1, 1, 1.
  source->Translate(1, 1, 1);
  TQGM_MeshTreeGroup* group = tree.GetRootGroup()->AddSubgroup("G");
  TQGM_MeshTreeMesh* copy = group->CopyPartInto(source, nullptr, true);
  EXPECT_EQ(AsBox(copy->Outbox), (TBox{0, 0, 0, 1, 2, 3}));
  // Updating the box again must give the same result, which shows that the stored box agrees with
  // the copy's placement.
  copy->UpdateOutbox(true);
  EXPECT_EQ(AsBox(copy->Outbox), (TBox{0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(copy->GetOwnerGroup(), group);
  EXPECT_EQ(AsBox(source->Outbox), (TBox{6, 7, 8, 7, 9, 11}));
}

TEST(QGM_MeshTreeGroup, CopyingAGroupIntoItsOwnSubgroupEnds) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup* group = tree.GetRootGroup()->AddSubgroup("G");
  AddUnitBox(*group);
  TQGM_MeshTreeGroup* inner = group->AddSubgroup("Inner");
  // The copy is placed inside the very group being copied. Walking the live subgroup list after
  // inserting it would meet the copy again inside Inner and never finish.
  TQGM_MeshTreeGroup* copy = inner->CopyGroupInto(group, "", false, nullptr);
  EXPECT_EQ(copy->Name, "G");
  EXPECT_EQ(SubgroupNames(*copy), (std::vector<std::string>{"Inner"}));
  // The copied Inner is empty, as the source was before the call, so the new G did not become part
  // of its own copy.
  EXPECT_EQ(copy->GetSubgroup(0)->GetSubgroupCount(), 0);
  EXPECT_EQ(tree.GetMeshCount(), 2);
}

TEST(QGM_MeshTreeGroup, MovingAGroupIntoItselfOrBelowChangesNothing) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup* root = tree.GetRootGroup();
  TQGM_MeshTreeGroup* group = root->AddSubgroup("G");
  TQGM_MeshTreeGroup* sub = group->AddSubgroup("S");
  // Three forbidden moves: a group into its child, a group into itself, and the root into a
  // descendant. MoveGroupHere ignores them silently, whereas SetParent raises an exception for the
  // same kind of cycle.
  sub->MoveGroupHere(group->GetID());
  group->MoveGroupHere(group->GetID());
  sub->MoveGroupHere(root->GetID());
  EXPECT_EQ(group->GetParent(), root);
  EXPECT_EQ(sub->GetParent(), group);
  EXPECT_EQ(SubgroupNames(*root), (std::vector<std::string>{"G"}));

  TQGM_MeshTreeGroup* other = root->AddSubgroup("Other");
  // An allowed move keeps the same group object and id; only its parent changes, so lookups by id
  // from the root still find it.
  other->MoveGroupHere(sub->GetID());
  EXPECT_EQ(sub->GetParent(), other);
  EXPECT_EQ(group->GetSubgroupCount(), 0);
  EXPECT_EQ(root->FindGroupByID(sub->GetID()), sub);
}

TEST(QGM_MeshTreeGroup, SetParentIntoOwnDescendantRaisesTheTranslatedText) {
  // The exception text is taken from the loaded string resources, so the language has to be set
  // and loaded before the expected English text can be compared.
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup* group = tree.GetRootGroup()->AddSubgroup("G");
  TQGM_MeshTreeGroup* deep = group->AddSubgroup("S")->AddSubgroup("T");
  for (TQGM_MeshTreeGroup* target : {group, deep}) {
    try {
      group->SetParent(target);
      // FAIL() records the failure and returns from the test, so it is reached only if SetParent
      // did not throw.
      FAIL() << "no exception";
    } catch (const EKorvane& e) {
      EXPECT_STREQ(e.what(), "Invalid Element Drag!");
    }
  }
  // The refused calls must leave the hierarchy as it was, with the group still attached to the
  // root and the chain below it intact.
  EXPECT_EQ(group->GetParent(), tree.GetRootGroup());
  EXPECT_EQ(deep->GetParent()->GetParent(), group);
}

TEST(QGM_MeshTreeGroup, DissolveMovesEveryPartUpAndLeavesNoEmptyGroup) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup* root = tree.GetRootGroup();
  TQGM_MeshTreeGroup* group = root->AddSubgroup("G");
  TQGM_MeshTreeGroup* sub = group->AddSubgroup("S");
  const std::vector<TQGM_MeshTreeMesh*> parts = {AddUnitBox(*group, "a"), AddUnitBox(*group, "b"),
                                                 AddUnitBox(*sub, "c"),
                                                 AddUnitBox(*sub->AddSubgroup("T"), "d")};
  // Parts from G, S and T land directly in the root, however deep they were, and the three groups
  // disappear. The parts are moved and not copied, so the pointers collected above remain
  // comparable.
  group->Dissolve(nullptr);
  EXPECT_EQ(root->GetSubgroupCount(), 0);
  EXPECT_EQ(root->GetMeshCount(), 4);
  EXPECT_EQ(tree.GetMeshCount(), 4);
  for (TQGM_MeshTreeMesh* part : parts) EXPECT_EQ(part->GetOwnerGroup(), root) << part->Name;
  // The tree's part list keeps its order.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(tree.GetMesh(i), parts[static_cast<size_t>(i)]);

  // The root has no parent to hand its parts to, so dissolving it does nothing.
  root->Dissolve(nullptr);
  EXPECT_EQ(root->GetMeshCount(), 4);
}

TEST(QGM_MeshTreeGroup, RemovingWhatTheGroupDoesNotHoldReturnsFalseAndMarksTheTree) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup* root = tree.GetRootGroup();
  TQGM_MeshTreeGroup* a = root->AddSubgroup("A");
  TQGM_MeshTreeGroup* b = a->AddSubgroup("B");
  TQGM_MeshTreeMesh* inA = AddUnitBox(*a);
  // Building the tree may already have marked it as changed; clearing the mark ties the next check
  // to the failed removal.
  tree.ClearChanged();
  EXPECT_FALSE(root->RemoveMesh(inA));
  EXPECT_TRUE(tree.IsChanged());
  // B is a grandchild of the root. Like RemoveMesh, RemoveSubgroup looks only at what the group
  // holds directly.
  EXPECT_FALSE(root->RemoveSubgroup(b));
  EXPECT_EQ(tree.GetMeshCount(), 1);
  EXPECT_EQ(a->GetSubgroupCount(), 1);

  inA->Selected = true;
  EXPECT_TRUE(a->RemoveMesh(AddUnitBox(*a)));
  EXPECT_TRUE(a->RemoveMesh(inA));
  EXPECT_EQ(tree.GetMeshCount(), 0);
  // A still holds B at this point, so a subgroup need not be empty to be removed.
  EXPECT_TRUE(root->RemoveSubgroup(a));
  EXPECT_EQ(root->GetSubgroupCount(), 0);
}

TEST(QGM_MeshTreeGroup, DeleteSelectedAndRemoveEmptySubgroupsPrune) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup* root = tree.GetRootGroup();
  TQGM_MeshTreeGroup* keep = root->AddSubgroup("Keep");
  TQGM_MeshTreeGroup* drop = root->AddSubgroup("Drop");
  drop->AddSubgroup("Empty")->AddSubgroup("Deeper");
  TQGM_MeshTreeMesh* kept = AddUnitBox(*keep, "kept");
  AddUnitBox(*drop, "gone")->Selected = true;
  AddUnitBox(*root, "gone too")->Selected = true;
  root->DeleteSelected();
  ASSERT_EQ(tree.GetMeshCount(), 1);
  EXPECT_EQ(tree.GetMesh(0), kept);
  // Drop loses its last part only through the deletion above, so pruning comes second. It goes
  // although it still has a subgroup, because Empty and Deeper contain no parts either.
  root->RemoveEmptySubgroups();
  EXPECT_EQ(SubgroupNames(*root), (std::vector<std::string>{"Keep"}));
}

TEST(QGM_MeshTreeGroup, MovePartHereRelistsThePartButKeepsItsPlaceInTheTree) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeGroup* root = tree.GetRootGroup();
  TQGM_MeshTreeGroup* target = root->AddSubgroup("Target");
  TQGM_MeshTreeMesh* first = AddUnitBox(*root, "first");
  TQGM_MeshTreeMesh* second = AddUnitBox(*root, "second");
  target->MovePartHere(first->GetID());
  // An id that matches no part is ignored.
  target->MovePartHere(-1);
  EXPECT_EQ(first->GetOwnerGroup(), target);
  EXPECT_EQ(root->GetMeshCount(), 1);
  EXPECT_EQ(root->GetMesh(0), second);
  EXPECT_EQ(tree.GetMesh(0), first);
  // The root no longer lists the part after the move, so only the new owner can remove it.
  EXPECT_FALSE(root->RemoveMesh(first));
  EXPECT_TRUE(target->RemoveMesh(first));
}
