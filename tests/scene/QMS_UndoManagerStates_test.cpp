/*
 * Checks the undo states of the scene: adding, deleting, replacing, cutting, swapping,
 * transforming and duplicating parts. A test changes the tree, records the change in a state,
 * pushes it to the manager, then calls Undo and Redo on the state and compares the tree with what
 * it was. Parts that come back are new objects, so they are compared by UUID, name and number and
 * not by address. Deleted meshes wait on the mesh manager's undo stack, which moves them to
 * temporary files in the background. The fixture also records the workspace events that the states
 * fire.
 */
#include "scene/QMS_UndoManagerStates.h"

#include "foundation/FileStreams.h"
#include "foundation/MainThreadDispatcher.h"
#include "foundation/StringResources.h"
#include "scene/QGM_MeshManagerUndo.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "foundation/QMS_ModuleEvents.h"
#include "tests/scene/TreeXMLTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace treexmltest;

namespace {

// The root gives an empty path and a group "Cut" below it gives "/Cut". The recursion ends at the
// group without a parent.
std::string GroupPath(const TQGM_MeshTreeGroup& group) {
  return group.GetParent() == nullptr ? "" : GroupPath(*group.GetParent()) + "/" + group.Name;
}

// Lists empty groups too, so a subgroup that a cut made and an undo should take away shows up in
// the comparison.
void DescribeGroups(const TQGM_MeshTreeGroup& group, std::set<std::string>& lines) {
  lines.insert("group " + GroupPath(group));
  for (int32_t i = 0; i < group.GetSubgroupCount(); ++i) {
    DescribeGroups(*group.GetSubgroup(i), lines);
  }
}

// What an undo must bring back: groups, and parts by group, UUID, name, colour, matrix and
// flags. Part numbers are checked apart.
std::set<std::string> Snapshot(const TQGM_MeshTree& tree) {
  // A set drops the order of the list, so a snapshot cannot tell that a part came back at another
  // place; PartsThatComeBackStandWhereTheyStood checks that. The UUID in the text keeps parts of
  // the same name apart.
  std::set<std::string> lines;
  DescribeGroups(*tree.GetRootGroup(), lines);
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i) {
    const TQGM_MeshTreeMesh& part = *tree.GetMesh(i);
    lines.insert("part " + GroupPath(*part.GetOwnerGroup()) + " " + part.GetUUIDText() + " " +
                 part.Name + " " + std::to_string(part.GetColor()) + " " + part.Matrix.ToText() +
                 (part.Visible ? "visible" : "hidden") + (part.Selected ? " selected" : ""));
  }
  return lines;
}

// Gives the first part of that name in list order, or null when there is none. The steps look
// their parts up again this way instead of keeping pointers across an undo.
TQGM_MeshTreeMesh* FindByName(const TQGM_MeshTree& tree, const std::string& name) {
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i) {
    if (tree.GetMesh(i)->Name == name) return tree.GetMesh(i);
  }
  return nullptr;
}

// Each call makes a new mesh entry, so parts made here do not share a mesh. A test that needs
// sharing calls AddMesh itself.
TQGM_MeshTreeMesh& AddPart(TQGM_MeshTreeGroup& group, const std::string& name, float size,
                           const TMMatrix& matrix, uint32_t colour) {
  return *group.AddMesh(&AddTetrahedron(size), name, &matrix, nullptr, true, colour);
}

// The part numbers by part UUID.
std::map<std::string, int32_t> PartNumbers(const TQGM_MeshTree& tree) {
  // Keyed by UUID, because a part that was deleted and brought back is another object and may
  // stand at another index.
  std::map<std::string, int32_t> numbers;
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i)
    numbers[tree.GetMesh(i)->GetUUIDText()] = tree.GetMesh(i)->GetPartNumber();
  return numbers;
}

// Runs the step and checks the numbers of the parts it made: a part that comes back has the
// number it had in the earlier scene, when one is given; other parts get numbers after the last.
void Step(TQGM_MeshTree& tree, const std::function<void()>& step, const std::string& label,
          const std::map<std::string, int32_t>& earlier = {}) {
  // What was there before the step is remembered by UUID; parts found in this set afterwards were
  // not made by the step and are skipped.
  std::set<std::string> before;
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i) before.insert(tree.GetMesh(i)->GetUUIDText());
  // Has to be read before the step, which may move the counter by adding parts.
  const int32_t lastNumber = tree.LastPartNumber;
  step();
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i) {
    const TQGM_MeshTreeMesh& part = *tree.GetMesh(i);
    if (before.count(part.GetUUIDText()) != 0) continue;
    // With no earlier scene given, as for a redo, this finds nothing and each new part must have a
    // number above the old counter.
    const auto old = earlier.find(part.GetUUIDText());
    if (old != earlier.end())
      EXPECT_EQ(part.GetPartNumber(), old->second) << label << " " << part.Name;
    else
      EXPECT_GT(part.GetPartNumber(), lastNumber) << label << " " << part.Name;
  }
}

}  // namespace

// Records the workspace events the steps fire; the bus is left without them afterwards.
class UndoStates : public SceneTest {
protected:
  // The callbacks hold this fixture's address, so TearDown has to take them off the bus before the
  // fixture goes.
  void SetUp() override {
    SceneTest::SetUp();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    for (const char* name : EventNames) {
      ModuleEventHandler().RegisterEvent(
          std::make_unique<TModuleSimpleEvent>(name, [this, name] { Fired.push_back(name); }),
          "undotest");
    }
  }
  // The events go first, so that nothing more is recorded. The states were built on the tree, so
  // they are cleared before the base class tears down.
  void TearDown() override {
    for (const char* name : EventNames) ModuleEventHandler().UnregisterEvent(name);
    Manager.Clear();
    SceneTest::TearDown();
  }

  // The names the states are expected to fire. Registration and removal both loop over this list,
  // so a name added here is handled in both places.
  static constexpr const char* EventNames[] = {"default_buildogltree", "default_updateoglscene",
                                               "default_resetselection", "updateoglscene",
                                               "dorender"};
  TQMS_UndoManager Manager;
  // Names in the order of firing, repeats included; a test clears it before the action it wants to
  // look at.
  std::vector<std::string> Fired;
};

// Each case makes its parts, performs a step and then goes back and forth over it twice, comparing
// snapshots of the scene.
TEST_F(UndoStates, UndoAndRedoBringBackTheSameParts) {
  struct Case {
    const char* label;
    // Makes the parts the step works on.
    std::function<void(TQGM_MeshTree&)> prepare;
    // Changes the scene and pushes the step.
    std::function<void(TQGM_MeshTree&, TQMS_UndoManager&)> perform;
  };
  // The parts get different matrices, one moved and one turned, so a state that mixed them up or
  // dropped them would change the snapshot.
  const TMMatrix moved = TMMatrix::CreateTranslationXYZ(4, 5, 6);
  const TMMatrix turned = TMMatrix::CreateRotationXYZ(0, 0, 1, 0.5f);
  const auto source = [&](TQGM_MeshTree& tree) {
    AddPart(*tree.GetRootGroup(), "Source", 2, turned, 0x0000FF);
  };
  // Mirror and invert work on the selection and leave their images selected: undo selects the
  // sources again, redo the images.
  const auto selectedSource = [&](TQGM_MeshTree& tree) {
    AddPart(*tree.GetRootGroup(), "Source", 2, turned, 0x0000FF).SetSelected(true);
  };
  const std::vector<Case> cases = {
      {"add", [](TQGM_MeshTree&) {},
       [&](TQGM_MeshTree& tree, TQMS_UndoManager& manager) {
         // The part exists before its state is made. A new state registers itself with the manager
         // as pending, and Push puts it on the stack; the test does not delete it.
         TQGM_MeshTreeMesh& part = AddPart(*tree.GetRootGroup(), "Added", 2, moved, 0x112233);
         (new TQMS_UndoManagerState_MeshAdd(manager, part))->Push();
       }},
      {"delete",
       [&](TQGM_MeshTree& tree) {
         AddPart(*tree.GetRootGroup(), "A", 2, moved, 0x00FF00);
         AddPart(*tree.GetRootGroup(), "B", 3, turned, 8421504);
       },
       [](TQGM_MeshTree& tree, TQMS_UndoManager& manager) {
         // The parts are handed to the state while they are still in the tree, as it has to read
         // their data from them. The removal follows after the push.
         auto* state = new TQMS_UndoManagerState_MeshesDelete(manager, tree);
         for (const char* name : {"A", "B"}) state->AddPart(*FindByName(tree, name));
         state->Push();
         for (const char* name : {"A", "B"}) {
           tree.GetRootGroup()->RemoveMesh(FindByName(tree, name));
         }
       }},
      {"one part replacing two",
       [&](TQGM_MeshTree& tree) {
         AddPart(*tree.GetRootGroup(), "A", 2, moved, 0x00FF00);
         AddPart(*tree.GetRootGroup(), "B", 3, turned, 8421504);
       },
       [&](TQGM_MeshTree& tree, TQMS_UndoManager& manager) {
         // The new part is in the tree before the two old ones are recorded and removed, so for a
         // moment the scene holds all three.
         TQGM_MeshTreeMesh& made = AddPart(*tree.GetRootGroup(), "A and B", 4, moved, 0x445566);
         auto* state = new TQMS_UndoManagerState_MeshesReplace(manager, tree, made);
         for (const char* name : {"A", "B"}) state->AddRemoved(*FindByName(tree, name));
         state->Push();
         // Pushing empties the pending slot, while the pointer to the state can still be used. The
         // caption names the new part and not the two that were replaced.
         EXPECT_EQ(manager.GetPendingState(), nullptr);
         EXPECT_EQ(state->GetRemovedCount(), 2);
         EXPECT_EQ(state->GetCaption(), "Add Part (A and B)");
         for (const char* name : {"A", "B"}) {
           tree.GetRootGroup()->RemoveMesh(FindByName(tree, name));
         }
       }},
      {"cut into a new subgroup", source,
       [&](TQGM_MeshTree& tree, TQMS_UndoManager& manager) {
         TQGM_MeshTreeMesh* cut = FindByName(tree, "Source");
         // The subgroup is made before the state. The snapshot holds groups, so undo must remove
         // it and redo must make it again.
         TQGM_MeshTreeGroup& results = *tree.GetRootGroup()->AddSubgroup("Cut");
         auto* state = new TQMS_UndoManagerState_Cutting(manager, tree);
         // A source has to be registered before its result parts, as those are added to the latest
         // one. The two flags go with what happens here: the source does not stay, and the results
         // have a subgroup of their own.
         state->AddGroup(*cut, false, true, results);
         state->AddResultPart(AddPart(results, "Source_c1", 1, turned, 0x0000FF));
         state->AddResultPart(AddPart(results, "Source_c2", 1.5f, moved, 0x0000FF));
         state->Push();
         tree.GetRootGroup()->RemoveMesh(cut);
       }},
      {"cut keeping the source", source,
       [&](TQGM_MeshTree& tree, TQMS_UndoManager& manager) {
         TQGM_MeshTreeMesh* cut = FindByName(tree, "Source");
         auto* state = new TQMS_UndoManagerState_Cutting(manager, tree);
         state->AddGroup(*cut, true, false, *tree.GetRootGroup());
         state->AddResultPart(AddPart(*tree.GetRootGroup(), "Source_c1", 1, moved, 0x0000FF));
         state->Push();
         // Hidden after the push, so the state has not seen it happen. The snapshot taken
         // afterwards has the source hidden, so redo must hide it by itself and undo must show it.
         cut->Visible = false;
       }},
      {"mirror replacing the source", selectedSource,
       [](TQGM_MeshTree& tree, TQMS_UndoManager& manager) {
         TQGM_MeshTreeMesh* mirrored = FindByName(tree, "Source");
         // The selection moves from the source to its image before the state is made, so the state
         // does not find the source selected. Undo must select it all the same.
         mirrored->SetSelected(false);
         TQGM_MeshTreeMesh* image = tree.MirrorPart(mirrored, 0, 10);
         image->SetSelected(true);
         // The last argument is true where the source is taken away, as it is below, and false
         // where the image stands beside it.
         auto* state = new TQMS_UndoManagerState_MeshesSwap(manager, tree, 2, true);
         state->AddSwap(*mirrored, *image);
         state->Push();
         tree.GetRootGroup()->RemoveMesh(mirrored);
       }},
      {"invert beside the source", selectedSource,
       [](TQGM_MeshTree& tree, TQMS_UndoManager& manager) {
         TQGM_MeshTreeMesh* inverted = FindByName(tree, "Source");
         inverted->SetSelected(false);
         TQGM_MeshTreeMesh* image = tree.InvertPart(inverted);
         image->SetSelected(true);
         auto* state = new TQMS_UndoManagerState_MeshesSwap(manager, tree, 1, false);
         state->AddSwap(*inverted, *image);
         // The source is not removed here, so after a redo both parts are in the tree and just the
         // image is selected.
         state->Push();
       }},
  };
  for (const Case& c : cases) {
    // A cleared handler gives each case a fresh tree, with numbering from the start and no parts
    // left over from the case before.
    MeshTreeHandler().Clear();
    TQGM_MeshTree& tree = DefaultTree();
    // A part no step touches: it has to look the same in both snapshots, which catches an undo
    // that reaches too far.
    AddPart(*tree.GetRootGroup(), "Bystander", 5, TMMatrix(), 0x00ABCDEF);
    c.prepare(tree);
    const std::set<std::string> before = Snapshot(tree);
    const std::map<std::string, int32_t> numbers = PartNumbers(tree);
    c.perform(tree, Manager);
    const std::set<std::string> after = Snapshot(tree);
    // If the step had changed nothing, the comparisons below would pass without showing anything,
    // so the case stops here.
    ASSERT_NE(before, after) << c.label;
    TQMS_UndoManagerState& state = *Manager.GetState(Manager.GetCount() - 1);
    EXPECT_EQ(state.GetGroupName(), "default") << c.label;
    // The second round matters: its undo works on parts that redo made and not on those of the
    // step, so the state must have kept up with the new objects.
    for (int round = 0; round < 2; ++round) {
      // The earlier numbers are passed for the undo, because returning parts must have their old
      // ones. The redo below gets none, so its parts must be numbered after the last.
      Step(tree, [&] { state.Undo(); }, c.label, numbers);
      EXPECT_EQ(Snapshot(tree), before) << c.label << " undo " << round;
      Step(tree, [&] { state.Redo(); }, c.label);
      EXPECT_EQ(Snapshot(tree), after) << c.label << " redo " << round;
    }
    // Done before the next case clears the trees, since the state still belongs to this one.
    Manager.Clear();
  }
}

// Follows three deleted meshes from memory to temporary files and back, and checks that the files
// are gone afterwards.
TEST_F(UndoStates, DeletedMeshesGoToTemporaryFilesAndComeBackIntoTheirGroup) {
  TQGM_MeshTree& tree = DefaultTree();
  TQGM_MeshTreeGroup& box = *tree.GetRootGroup()->AddSubgroup("Box");
  struct Case {
    const char* name;
    float size;
    TMMatrix matrix;
    uint32_t colour;
  };
  // Size, matrix and colour differ from part to part, so a mesh or a placement that came back to
  // the wrong part would be noticed.
  const std::vector<Case> cases = {
      {"Bracket", 1, TMMatrix::CreateTranslationXYZ(1, 2, 3), 0x0000FF},
      {"Lever", 2, TMMatrix::CreateScalingXYZ(1, 2, 3), 0x00FF00},
      {"Pin", 3, TMMatrix::CreateRotationXYZ(1, 0, 0, 1), 0xFF0000},
  };
  std::vector<std::string> uuids;
  for (const Case& c : cases) {
    TQGM_MeshTreeMesh& part = AddPart(box, c.name, c.size, c.matrix, c.colour);
    part.Selected = true;
    uuids.push_back(part.GetUUIDText());
  }
  auto* state = new TQMS_UndoManagerState_MeshesDelete(Manager, tree);
  // Records in list order, which the checks at the end rely on when they compare index by index.
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i) state->AddPart(*tree.GetMesh(i));
  state->Push();
  // Called on the root, yet it reaches the parts in the subgroup, which the empty tree on the next
  // line confirms.
  tree.GetRootGroup()->DeleteSelected();
  ASSERT_EQ(tree.GetMeshCount(), 0);

  TQGM_MeshManager& meshes = MeshManager();
  // Three conditions together: the three meshes have arrived, the writer has stopped, and each
  // entry has reached its final state. The last alone would hold for an empty stack.
  const auto allOnDisk = [&] {
    if (meshes.GetUndoCount() != 3 || meshes.IsUndoWriterRunning()) return false;
    for (int32_t i = 0; i < meshes.GetUndoCount(); ++i) {
      if (meshes.GetUndoEntry(i).State != TQGM_MeshManagerUndoStackEntry::OnDisk) return false;
    }
    return true;
  };
  // The writing goes on in the background, so the main thread's queue is served until the
  // predicate holds instead of waiting for a fixed time.
  MainThreadDispatcher().ServeUntil(allOnDisk);
  std::set<std::string> files;
  for (int32_t i = 0; i < meshes.GetUndoCount(); ++i) {
    const TQGM_MeshManagerUndoStackEntry& entry = meshes.GetUndoEntry(i);
    ASSERT_NE(entry.GetDiskStream(), nullptr);
    // Once a mesh is on disk its copy in memory is let go; the entry then holds the stream alone.
    EXPECT_EQ(entry.GetMesh(), nullptr);
    files.insert(entry.GetDiskStream()->GetFileName());
  }
  // The names went into a set, so a count of 3 also proves that no two meshes share a file.
  ASSERT_EQ(files.size(), 3u);
  for (const std::string& file : files) EXPECT_TRUE(std::filesystem::exists(file)) << file;

  state->Undo();
  // Undo takes the meshes off the stack, and their files disappear with the entries.
  EXPECT_EQ(meshes.GetUndoCount(), 0);
  for (const std::string& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  EXPECT_EQ(tree.GetRootGroup()->GetMeshCount(), 0);
  ASSERT_EQ(box.GetMeshCount(), 3);
  for (size_t i = 0; i < cases.size(); ++i) {
    // Same index as before the delete, and in the subgroup instead of the root.
    const TQGM_MeshTreeMesh& part = *box.GetMesh(static_cast<int32_t>(i));
    EXPECT_EQ(part.GetUUIDText(), uuids[i]);
    EXPECT_EQ(part.Name, cases[i].name);
    EXPECT_EQ(part.GetColor(), cases[i].colour);
    EXPECT_EQ(part.Matrix.ToText(), cases[i].matrix.ToText());
    // The three parts were the first in this tree, so they had the numbers 1 to 3 and must have
    // them again.
    EXPECT_EQ(part.GetPartNumber(), static_cast<int32_t>(1 + i));
    EXPECT_TRUE(part.Visible);
    // They were selected when they were deleted, but they come back unselected, unlike the sources
    // of a mirror or invert step.
    EXPECT_FALSE(part.Selected);
  }
  EXPECT_EQ(state->GetCaption(), "Delete 3 Parts");
}

// A mesh used by several parts goes to the undo stack when the last of them is removed, and once,
// however many parts used it.
TEST_F(UndoStates, DeletingTwoPartsOfOneMeshBringsBothBack) {
  TQGM_MeshTree& tree = DefaultTree();
  TQGM_MeshManagerEntry& shared = AddTetrahedron(1);
  TQGM_MeshTreeGroup& root = *tree.GetRootGroup();
  const TMMatrix apart = TMMatrix::CreateTranslationXYZ(5, 0, 0);
  TQGM_MeshTreeMesh* first = root.AddMesh(&shared, "First", nullptr, nullptr, true, 8421504);
  TQGM_MeshTreeMesh* second = root.AddMesh(&shared, "Second", &apart, nullptr, true, 255);
  const std::set<std::string> before = Snapshot(tree);
  // Copied beforehand, because after the second removal the manager no longer has the entry.
  const TUUID meshUUID = shared.GetUUID();

  auto* state = new TQMS_UndoManagerState_MeshesDelete(Manager, tree);
  state->AddPart(*first);
  state->AddPart(*second);
  state->Push();
  root.RemoveMesh(first);
  EXPECT_EQ(MeshManager().FindEntry(meshUUID), &shared) << "the second part keeps the mesh";
  // One part still uses the mesh, so there is nothing to keep for undo yet.
  EXPECT_EQ(MeshManager().GetUndoCount(), 0);
  root.RemoveMesh(second);
  EXPECT_EQ(MeshManager().FindEntry(meshUUID), nullptr);
  EXPECT_EQ(MeshManager().GetUndoCount(), 1);

  state->Undo();
  EXPECT_EQ(Snapshot(tree), before);
  ASSERT_EQ(tree.GetMeshCount(), 2);
  // The two parts must share one entry again; two equal copies of the mesh would pass the snapshot
  // but not this check.
  EXPECT_EQ(tree.GetMesh(0)->GetMeshEntry(), tree.GetMesh(1)->GetMeshEntry());
  EXPECT_EQ(state->GetCaption(), "Delete 2 Parts");
}

// Parts an undo brings back stand where they stood: in their group at their old place among its
// parts, at their old place in the platform's list, with their old part number, which orders
// the model tree's rows. A group that is gone meanwhile leaves its part in the root group.
TEST_F(UndoStates, PartsThatComeBackStandWhereTheyStood) {
  struct Case {
    const char* label;
    // Takes the parts away and pushes the step; the group "G" is given.
    std::function<void(TQGM_MeshTree&, TQMS_UndoManager&)> perform;
  };
  // Records in the order of the tree's list but removes in the order of the given names. For "Q1",
  // "P2", "P0" the two differ, so the old places cannot depend on the order of removal.
  const auto remove = [](TQGM_MeshTree& tree, TQMS_UndoManager& manager,
                         std::vector<std::string> names) {
    auto* state = new TQMS_UndoManagerState_MeshesDelete(manager, tree);
    // In list order, as the workspace records them.
    for (int32_t i = 0; i < tree.GetMeshCount(); ++i)
      if (std::find(names.begin(), names.end(), tree.GetMesh(i)->Name) != names.end())
        state->AddPart(*tree.GetMesh(i));
    state->Push();
    for (const std::string& name : names) {
      TQGM_MeshTreeMesh* part = FindByName(tree, name);
      part->GetOwnerGroup()->RemoveMesh(part);
    }
  };
  const std::vector<Case> cases = {
      {"the first", [&](auto& tree, auto& manager) { remove(tree, manager, {"P0"}); }},
      {"one in the middle", [&](auto& tree, auto& manager) { remove(tree, manager, {"P2"}); }},
      {"the last", [&](auto& tree, auto& manager) { remove(tree, manager, {"Q2"}); }},
      {"two apart", [&](auto& tree, auto& manager) { remove(tree, manager, {"P1", "P3"}); }},
      {"in the group and out", [&](auto& tree, auto& manager) {
         remove(tree, manager, {"Q1", "P2", "P0"});
       }},
      {"all", [&](auto& tree, auto& manager) {
         remove(tree, manager, {"P0", "P1", "P2", "P3", "Q0", "Q1", "Q2"});
       }},
      {"a mirror replacing one in the middle",
       [](TQGM_MeshTree& tree, TQMS_UndoManager& manager) {
         // The image is added at the end of the list, and then P1 is taken from the middle. Undo
         // has to drop the image and put P1 back between its old neighbours.
         TQGM_MeshTreeMesh* source = FindByName(tree, "P1");
         TQGM_MeshTreeMesh* image = tree.MirrorPart(source, 0, 10);
         auto* state = new TQMS_UndoManagerState_MeshesSwap(manager, tree, 2, true);
         state->AddSwap(*source, *image);
         state->Push();
         tree.GetRootGroup()->RemoveMesh(source);
       }},
      {"a cut of one in the group",
       [](TQGM_MeshTree& tree, TQMS_UndoManager& manager) {
         // The source sits in "G" while the results go to a new group, so undo has to find the
         // source's own group and not that of the results.
         TQGM_MeshTreeMesh* source = FindByName(tree, "Q1");
         TQGM_MeshTreeGroup& results = *tree.GetRootGroup()->AddSubgroup("Cut");
         auto* state = new TQMS_UndoManagerState_Cutting(manager, tree);
         state->AddGroup(*source, false, true, results);
         state->AddResultPart(AddPart(results, "Q1_c1", 1, TMMatrix(), 0x0000FF));
         state->Push();
         source->GetOwnerGroup()->RemoveMesh(source);
       }},
  };
  // Works on a tree as well as on a group, since both offer GetMesh; the caller passes the
  // matching count.
  const auto names = [](const auto& list, int32_t count) {
    std::vector<std::string> result;
    for (int32_t i = 0; i < count; ++i) result.push_back(list.GetMesh(i)->Name);
    return result;
  };
  // Gives the tree order P0, Q0, P1, P2, Q1, P3, Q2, the root order P0 to P3 and the group order
  // Q0 to Q2. Q1 thus has index 4 in the tree, index 1 in its group and part number 5, so a state
  // that took one for another would be caught.
  const auto build = [](TQGM_MeshTree& tree) {
    TQGM_MeshTreeGroup& root = *tree.GetRootGroup();
    TQGM_MeshTreeGroup& group = *root.AddSubgroup("G");
    // The tree's list and the groups' lists interleave.
    for (const char* name : {"P0", "Q0", "P1", "P2", "Q1", "P3", "Q2"})
      AddPart(name[0] == 'Q' ? group : root, name, 1, TMMatrix(), 0x00FF00);
    return &group;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MeshTreeHandler().Clear();
    TQGM_MeshTree& tree = DefaultTree();
    TQGM_MeshTreeGroup* group = build(tree);
    // The three orders are noted as names and not as pointers, because the parts that come back
    // are new objects.
    const std::vector<std::string> treeOrder = names(tree, tree.GetMeshCount());
    const std::vector<std::string> rootOrder =
        names(*tree.GetRootGroup(), tree.GetRootGroup()->GetMeshCount());
    const std::vector<std::string> groupOrder = names(*group, group->GetMeshCount());
    const std::map<std::string, int32_t> numbers = PartNumbers(tree);
    c.perform(tree, Manager);
    TQMS_UndoManagerState& state = *Manager.GetState(Manager.GetCount() - 1);
    state.Undo();
    // The tree's list and the two group lists are kept apart from each other, so a part may be
    // right in one and wrong in another; hence a check for each.
    EXPECT_EQ(names(tree, tree.GetMeshCount()), treeOrder);
    EXPECT_EQ(names(*tree.GetRootGroup(), tree.GetRootGroup()->GetMeshCount()), rootOrder);
    EXPECT_EQ(names(*group, group->GetMeshCount()), groupOrder);
    EXPECT_EQ(PartNumbers(tree), numbers);
    Manager.Clear();
  }

  // The group was dissolved after the delete: its part comes back into the root group, at its
  // old place in the platform's list.
  MeshTreeHandler().Clear();
  TQGM_MeshTree& tree = DefaultTree();
  TQGM_MeshTreeGroup* group = build(tree);
  auto* state = new TQMS_UndoManagerState_MeshesDelete(Manager, tree);
  // Recorded while "G" still exists. What the state remembers about the group no longer leads
  // anywhere by the time of the undo.
  state->AddPart(*FindByName(tree, "Q1"));
  state->Push();
  group->RemoveMesh(FindByName(tree, "Q1"));
  // Moves the remaining Q2 and Q0 into the root and removes the group.
  group->Dissolve(nullptr);
  state->Undo();
  // Q1 is back at index 4, between P2 and P3, even though its group is gone: the place in the
  // tree's list does not hang on the group.
  EXPECT_EQ(names(tree, tree.GetMeshCount()),
            (std::vector<std::string>{"P0", "Q0", "P1", "P2", "Q1", "P3", "Q2"}));
  EXPECT_EQ(FindByName(tree, "Q1")->GetOwnerGroup(), tree.GetRootGroup());
  // In the root group it comes last, after the dissolved group's parts (moved from its last
  // part to its first): its index in the dissolved group means nothing there.
  EXPECT_EQ(names(*tree.GetRootGroup(), tree.GetRootGroup()->GetMeshCount()),
            (std::vector<std::string>{"P0", "P1", "P2", "P3", "Q2", "Q0", "Q1"}));
  // Q1 was the fifth part made, and it keeps that number in the root group.
  EXPECT_EQ(FindByName(tree, "Q1")->GetPartNumber(), 5);
}

TEST_F(UndoStates, TransformUndoMovesThePartsThatAreStillThere) {
  TQGM_MeshTree& tree = DefaultTree();
  TQGM_MeshTreeGroup& root = *tree.GetRootGroup();
  std::vector<TQGM_MeshTreeMesh*> parts;
  for (float size : {1.0f, 2.0f, 3.0f}) {
    parts.push_back(&AddPart(root, "P" + std::to_string(parts.size()), size, TMMatrix(), 255));
  }
  auto* state = new TQMS_UndoManagerState_MeshTransform(Manager, MeshTransformTranslate);
  // The old matrices must be recorded before the move and the new ones after it; the state needs
  // both to go either way.
  for (TQGM_MeshTreeMesh* part : parts) state->AddPart(*part);
  tree.TranslateParts(false, 10, 0, 0);
  for (TQGM_MeshTreeMesh* part : parts) state->SetNewMatrix(*part);
  state->Push();
  const std::string movedText = TMMatrix::CreateTranslationXYZ(10, 0, 0).ToText();
  // Takes away a part the state knows. Undo and redo must pass over it and neither fail nor bring
  // it back, which the count of 2 confirms.
  root.RemoveMesh(parts[1]);

  state->Undo();
  for (TQGM_MeshTreeMesh* part : {parts[0], parts[2]}) {
    EXPECT_EQ(part->Matrix.ToText(), TMMatrix().ToText()) << part->Name;
    // The box has to move with the matrix. A state that restored the matrix alone would leave the
    // minimum at x = 10.
    EXPECT_FLOAT_EQ(part->Outbox.Minimum.x, 0) << part->Name;
  }
  EXPECT_EQ(tree.GetMeshCount(), 2);
  state->Redo();
  for (TQGM_MeshTreeMesh* part : {parts[0], parts[2]}) {
    EXPECT_EQ(part->Matrix.ToText(), movedText) << part->Name;
    EXPECT_FLOAT_EQ(part->Outbox.Minimum.x, 10) << part->Name;
  }
}

// The order of calls is enforced: a new matrix needs a part that was added before, and a result
// part needs a source that was added before.
TEST_F(UndoStates, RecordingWhatWasNeverAddedRaises) {
  TQGM_MeshTree& tree = DefaultTree();
  TQGM_MeshTreeMesh& stranger = AddPart(*tree.GetRootGroup(), "Stranger", 1, TMMatrix(), 255);
  auto* transform = new TQMS_UndoManagerState_MeshTransform(Manager, MeshTransformRotation);
  EXPECT_EQ(RaisedMessage([&] { transform->SetNewMatrix(stranger); }), "invalid undo stack");
  // Becomes the pending state in place of the transform, which is not used after this line.
  auto* cut = new TQMS_UndoManagerState_Cutting(Manager, tree);
  // With no source registered, the index of the latest one is -1, and that is the value in the
  // message.
  EXPECT_EQ(RaisedMessage([&] { cut->AddResultPart(stranger); }), "List index out of bounds (-1)");
}

// Undoing a duplication simply deletes the copies. Nothing is kept to make them again, so the
// state reports that it cannot redo.
TEST_F(UndoStates, DuplicateUndoRemovesTheCopiesAndHasNoRedo) {
  TQGM_MeshTree& tree = DefaultTree();
  TQGM_MeshTreeMesh& original = AddPart(*tree.GetRootGroup(), "Original", 1, TMMatrix(), 255);
  auto* state = new TQMS_UndoManagerState_MeshDuplicate(Manager);
  for (int i = 0; i < 2; ++i) {
    state->AddPart(*tree.GetRootGroup()->CopyPartInto(&original, nullptr, false));
  }
  state->Push();
  EXPECT_FALSE(state->CanRedo());
  EXPECT_TRUE(state->CanUndo());
  state->Undo();
  ASSERT_EQ(tree.GetMeshCount(), 1);
  // Compares the address: the original was not removed and made anew, as a part brought back by
  // undo would be.
  EXPECT_EQ(tree.GetMesh(0), &original);
  EXPECT_EQ(MeshManager().GetUndoCount(), 0) << "copies do not keep their mesh for undo";
}

TEST_F(UndoStates, CaptionsCountTheParts) {
  TQGM_MeshTree& tree = DefaultTree();
  std::vector<TQGM_MeshTreeMesh*> parts;
  for (int i = 0; i < 4; ++i) {
    parts.push_back(&AddPart(*tree.GetRootGroup(), "Bracket", 1, TMMatrix(), 255));
  }
  // The first parts of the list, as many as asked for, so a caption can be tried for one part and
  // for four.
  const auto first = [&](int count) {
    return std::vector<TQGM_MeshTreeMesh*>(parts.begin(), parts.begin() + count);
  };
  // The states made by these helpers are not pushed. A caption depends on the kind and on the
  // number of recorded parts, so no change to the scene is needed.
  const auto transform = [&](uint8_t kind, int count) {
    auto* state = new TQMS_UndoManagerState_MeshTransform(Manager, kind);
    for (TQGM_MeshTreeMesh* part : first(count)) state->AddPart(*part);
    return static_cast<TQMS_UndoManagerState*>(state);
  };
  const auto swap = [&](uint8_t kind, int count) {
    auto* state = new TQMS_UndoManagerState_MeshesSwap(Manager, tree, kind, false);
    // Swaps a part with itself, which is enough for counting; such a state must not be undone.
    for (TQGM_MeshTreeMesh* part : first(count)) state->AddSwap(*part, *part);
    return static_cast<TQMS_UndoManagerState*>(state);
  };
  const auto remove = [&](int count) {
    auto* state = new TQMS_UndoManagerState_MeshesDelete(Manager, tree);
    for (TQGM_MeshTreeMesh* part : first(count)) state->AddPart(*part);
    return static_cast<TQMS_UndoManagerState*>(state);
  };
  struct Case {
    std::function<TQMS_UndoManagerState*()> make;
    std::string caption;
  };
  // Wording differs by kind: a transform of one part leaves out the number, while delete, invert
  // and mirror write the 1. An unknown transform kind such as 9 falls back to the general wording,
  // and an unknown swap kind such as 3 gives an empty caption.
  const std::vector<Case> cases = {
      {[&] { return transform(MeshTransformTranslate, 1); }, "Move Part"},
      {[&] { return transform(MeshTransformTranslate, 4); }, "Move 4 Parts"},
      {[&] { return transform(MeshTransformRotation, 1); }, "Rotation of Part"},
      {[&] { return transform(MeshTransformRotation, 4); }, "Rotation of 4 Parts"},
      {[&] { return transform(MeshTransformScaling, 4); }, "Scale of 4 Parts"},
      {[&] { return transform(MeshTransformAlign, 1); }, "Align of Part"},
      {[&] { return transform(MeshTransformBoxMinimisation, 4); },
       "Outbox Minimization of 4 Parts"},
      {[&] { return transform(MeshTransformGeneral, 1); }, "Transformation of Part"},
      {[&] { return transform(9, 4); }, "Transformation of 4 Parts"},
      {[&] { return remove(1); }, "Delete 1 Part"},
      {[&] { return remove(4); }, "Delete 4 Parts"},
      {[&] { return swap(MeshesSwapInvert, 1); }, "Invert 1 Part"},
      {[&] { return swap(MeshesSwapInvert, 4); }, "Invert 4 Parts"},
      {[&] { return swap(MeshesSwapMirror, 1); }, "Mirror 1 Part"},
      {[&] { return swap(MeshesSwapMirror, 4); }, "Mirror 4 Parts"},
      {[&] { return swap(3, 1); }, ""},
      {[&] { return new TQMS_UndoManagerState_MeshAdd(Manager, *parts[0]); },
       "Add Part (Bracket)"},
      {[&] { return new TQMS_UndoManagerState_Cutting(Manager, tree); }, "Free Cut"},
      {[&] {
         auto* state = new TQMS_UndoManagerState_MeshDuplicate(Manager);
         // Four recorded copies, which the caption turns into "4 times".
         for (TQGM_MeshTreeMesh* part : parts) state->AddPart(*part);
         return state;
       },
       "Duplicate Part 4 times"},
  };
  for (const Case& c : cases) {
    // Making a state replaces the pending one from the turn before, so each state is looked at
    // just within its own turn.
    TQMS_UndoManagerState* state = c.make();
    EXPECT_EQ(state->GetCaption(), c.caption);
    EXPECT_EQ(state->GetGroupName(), "default") << c.caption;
    EXPECT_EQ(Manager.GetPendingState(), state) << "the newest state replaces the pending one";
  }
}

// Undo and redo tell the workspace what to refresh by firing named events, and this pins down
// which ones and in what order.
TEST_F(UndoStates, StepsTellTheWorkspaceWhatChanged) {
  TQGM_MeshTree& tree = DefaultTree();
  TQGM_MeshTreeGroup& root = *tree.GetRootGroup();
  TQGM_MeshTreeMesh& moved = AddPart(root, "Moved", 1, TMMatrix(), 255);
  auto* transform = new TQMS_UndoManagerState_MeshTransform(Manager, MeshTransformTranslate);
  transform->AddPart(moved);
  transform->Push();
  auto* add = new TQMS_UndoManagerState_MeshAdd(Manager, AddPart(root, "Added", 2, TMMatrix(), 1));
  add->Push();
  auto* remove = new TQMS_UndoManagerState_MeshesDelete(Manager, tree);
  for (const char* name : {"C", "D"}) {
    TQGM_MeshTreeMesh& part = AddPart(root, name, 3, TMMatrix(), 2);
    // The part is recorded and then removed within the same turn, before the push. Recording has
    // to come before the removal, but the push may come later.
    remove->AddPart(part);
    root.RemoveMesh(&part);
  }
  remove->Push();
  auto* duplicate = new TQMS_UndoManagerState_MeshDuplicate(Manager);
  duplicate->AddPart(*root.CopyPartInto(&moved, nullptr, false));
  duplicate->Push();

  // A transform adds and removes no parts, so there is no event to build the tree again, just a
  // selection reset and a redraw.
  const std::vector<std::string> transformed = {"default_resetselection", "updateoglscene",
                                                "dorender"};
  const std::vector<std::string> scene = {"default_buildogltree", "default_updateoglscene"};
  // The delete state holds two parts, C and D, and fires the pair once for each of them.
  const std::vector<std::string> twice = {"default_buildogltree", "default_updateoglscene",
                                          "default_buildogltree", "default_updateoglscene"};
  struct Case {
    const char* label;
    std::function<void()> action;
    std::vector<std::string> expected;
  };
  // The cases run in this order on the same states, so each redo starts from the scene its undo
  // left. The duplicate has one row, since it has no redo.
  const std::vector<Case> cases = {
      {"transform undo", [&] { transform->Undo(); }, transformed},
      {"transform redo", [&] { transform->Redo(); }, transformed},
      {"add undo", [&] { add->Undo(); }, scene},
      {"add redo", [&] { add->Redo(); }, scene},
      {"delete undo", [&] { remove->Undo(); }, twice},
      {"delete redo", [&] { remove->Redo(); }, twice},
      {"duplicate undo", [&] { duplicate->Undo(); },
       {"default_buildogltree", "default_updateoglscene", "default_resetselection"}},
  };
  for (const Case& c : cases) {
    // Drops what the setup and the earlier cases fired, so the comparison sees this action's
    // events alone.
    Fired.clear();
    c.action();
    EXPECT_EQ(Fired, c.expected) << c.label;
  }
}
