/*
 * Checks the handler that owns several mesh trees: a default tree, found under the
 * default-constructed UUID, and further trees found under an engine's UUID. The tests reach it
 * through MeshTreeHandler(), add or load trees, and check the list, the active tree and the
 * default mark. A tree is addressed by UUID in AddTree and DeleteTree but by numeric id in
 * SetActiveTreeID, RemoveTree and the move calls, so the tests convert between the two through the
 * tree object. Reading from XML ends with the default tree active, even after an error.
 */
#include "scene/QGM_MeshTreeHandler.h"

#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "tests/scene/TreeXMLTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace treexmltest;

namespace {

const std::string EngineA = "0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A";
const std::string EngineB = "0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B";

// Builds the smallest tree element the reader accepts here: a UUID and a root group with an empty
// name. The flags go in as ready-made XML after the root group.
std::string TreeXML(const std::string& uuid, const std::string& flags = "") {
  return "<tree><associateduuid>" + uuid + "</associateduuid><root><name></name></root>" + flags +
         "</tree>";
}

// Keeps the handler's list order, so the expected vectors also fix where a newly made default tree
// is placed.
std::vector<std::string> TreeUUIDs(const TQGM_MeshTreeHandler& handler) {
  std::vector<std::string> uuids;
  for (int32_t i = 0; i < handler.GetTreeCount(); ++i) {
    uuids.push_back(handler.GetTree(i)->AssociatedUUID.ToString());
  }
  return uuids;
}

// After every read the default tree exists, is active and is marked default.
void ExpectDefaultTreeActive(const TQGM_MeshTreeHandler& handler) {
  const TQGM_MeshTree* active = handler.GetActiveTree();
  // A failed ASSERT returns from this helper only, which keeps the null pointer from being used
  // below; the calling test carries on.
  ASSERT_NE(active, nullptr);
  EXPECT_TRUE(active->AssociatedUUID.IsEqual(TUUID()));
  EXPECT_TRUE(handler.IsStoredTree(active));
  EXPECT_EQ(handler.FindTreeByUUID(TUUID()), active);
}

}  // namespace

class TreeHandler : public SceneTest {};

TEST_F(TreeHandler, AddTreeFindsTheTreeOfTheUUIDOrMakesOne) {
  TQGM_MeshTreeHandler& handler = MeshTreeHandler();
  TQGM_MeshTree* defaultTree = handler.GetTree(0);
  ExpectDefaultTreeActive(handler);
  // A null UUID stands for the default tree, so the existing one is returned and no second one is
  // made.
  EXPECT_EQ(handler.AddTree(nullptr), defaultTree);

  const TUUID engine = TUUID::CreateFromString(EngineA);
  TQGM_MeshTree* engineTree = handler.AddTree(&engine);
  EXPECT_NE(engineTree, defaultTree);
  EXPECT_EQ(handler.AddTree(&engine), engineTree);
  EXPECT_EQ(handler.GetTreeCount(), 2);
  EXPECT_EQ(handler.GetTreeByID(engineTree->GetID()), engineTree);
  // A tree made for an engine is not marked as default, and adding it does not change which tree
  // is active.
  EXPECT_FALSE(handler.IsStoredTree(engineTree));
  EXPECT_EQ(handler.GetActiveTree(), defaultTree);
}

TEST_F(TreeHandler, ReadingAlwaysEndsWithTheDefaultTreeActive) {
  struct Case {
    const char* label;
    std::string trees;
    std::vector<std::string> expectedTrees;
    std::string expectedActiveUUID;
  };
  const std::string zero(32, '0');
  // A value that belongs to none of the trees. If it is still there after the read, the reader did
  // not write to the output argument.
  const std::string unset = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
  // A default tree missing from the file is appended after the trees that were read, hence EngineB
  // first in the third row. A tree marked active is only reported through the output argument and
  // does not become the handler's active tree. An isactive of 0 counts the same as no mark.
  const std::vector<Case> cases = {
      {"no tree", "", {zero}, unset},
      {"engine tree marked active",
       TreeXML(zero, "<isdefault>1</isdefault>") + TreeXML(EngineA, "<isactive>1</isactive>"),
       {zero, EngineA},
       EngineA},
      {"only an engine tree", TreeXML(EngineB), {EngineB, zero}, unset},
      {"isactive of 0 reports nothing", TreeXML(EngineA, "<isactive>0</isactive>"),
       {EngineA, zero}, unset},
  };
  for (const Case& c : cases) {
    // The rows share one handler, so each read also has to replace the trees of the row before:
    // EngineA from the second row must be gone in the third.
    TQGM_MeshTreeHandler& handler = MeshTreeHandler();
    const auto file = ParseXML("<root>" + c.trees + "<other/></root>");
    TUUID active = TUUID::CreateFromString(unset);
    handler.LoadFromXML(*file->Root, nullptr, &active);
    EXPECT_EQ(TreeUUIDs(handler), c.expectedTrees) << c.label;
    EXPECT_EQ(active.ToString(), c.expectedActiveUUID) << c.label;
    ExpectDefaultTreeActive(handler);
  }
}

TEST_F(TreeHandler, SavedTreesReadBackWithoutADuplicateDefaultTree) {
  TQGM_MeshTreeHandler& handler = MeshTreeHandler();
  const TUUID engine = TUUID::CreateFromString(EngineA);
  handler.AddTree(&engine)->DefaultName = "Machine";
  TXMLFile file(true);
  // The last argument decides which tree gets the isactive mark. The handler's own active tree is
  // still the default one, yet its element carries no mark.
  handler.SaveToXML(*file.Root, nullptr, &engine);

  const TXMLNode& trees = *file.Root;
  ASSERT_EQ(trees.GetChildCount(), 2);
  EXPECT_EQ(trees.GetChild(0)->ReadIntegerDefault("isdefault", 0), 1);
  // Flags are written only when they are set, so a missing element, not a 0, is expected here and
  // for isdefault below.
  EXPECT_EQ(trees.GetChild(0)->FindChild("isactive", false), nullptr);
  EXPECT_EQ(trees.GetChild(1)->FindChild("isdefault", false), nullptr);
  EXPECT_EQ(trees.GetChild(1)->ReadIntegerDefault("isactive", 0), 1);

  TUUID active;
  handler.LoadFromXML(*ThroughText(file)->Root, nullptr, &active);
  // The default tree from the file takes the place of the one the handler had, so the list still
  // has two entries after the round trip.
  EXPECT_EQ(TreeUUIDs(handler), (std::vector<std::string>{std::string(32, '0'), EngineA}));
  EXPECT_TRUE(active.IsEqual(engine));
  EXPECT_EQ(handler.GetTree(1)->DefaultName, "Machine");
  EXPECT_FALSE(handler.IsStoredTree(handler.GetTree(1)));
  ExpectDefaultTreeActive(handler);
}

TEST_F(TreeHandler, AFailedReadKeepsTheTreesBeforeAndRestoresTheDefaultTree) {
  TQGM_MeshTreeHandler& handler = MeshTreeHandler();
  // The second tree has no root element, which makes the read fail between two well-formed trees.
  const auto file = ParseXML("<root>" + TreeXML(EngineA) +
                             "<tree><associateduuid>" + EngineB +
                             "</associateduuid></tree>" + TreeXML(std::string(32, '0')) +
                             "</root>");
  EXPECT_EQ(RaisedMessage([&] { handler.LoadFromXML(*file->Root, nullptr, nullptr); }),
            "Value root not found");
  // EngineA was read before the error and stays, while the incomplete EngineB is not kept. The
  // default tree stands behind EngineA, so the list is not simply the old one left in place.
  EXPECT_EQ(TreeUUIDs(handler), (std::vector<std::string>{EngineA, std::string(32, '0')}));
  ExpectDefaultTreeActive(handler);
}

TEST_F(TreeHandler, RemovingTreesLeavesNoActiveTreeWhenTheActiveOneGoes) {
  TQGM_MeshTreeHandler& handler = MeshTreeHandler();
  const TUUID engine = TUUID::CreateFromString(EngineA);
  TQGM_MeshTree* engineTree = handler.AddTree(&engine);
  handler.SetActiveTreeID(engineTree->GetID());
  // Deleting the active tree by UUID also resets the active id to 0.
  handler.DeleteTree(engine);
  EXPECT_EQ(handler.GetActiveTree(), nullptr);
  EXPECT_EQ(handler.GetActiveTreeID(), 0);
  EXPECT_EQ(handler.GetTreeCount(), 1);

  const int32_t defaultId = handler.GetTree(0)->GetID();
  handler.SetActiveTreeID(defaultId);
  handler.RemoveTree(defaultId);
  EXPECT_EQ(handler.GetTreeCount(), 0);
  // Unlike DeleteTree above, RemoveTree leaves the active id as it was, now naming a tree that is
  // gone. Whether a tree is active must therefore be asked of GetActiveTree, which returns null
  // here.
  EXPECT_EQ(handler.GetActiveTreeID(), defaultId);
  EXPECT_EQ(handler.GetActiveTree(), nullptr);

  // Clear does not leave the list empty: it brings back one default tree and makes it active.
  handler.Clear();
  ExpectDefaultTreeActive(handler);
  EXPECT_EQ(handler.GetTreeCount(), 1);
}

TEST_F(TreeHandler, MovingAPartToAnotherTreeCopiesItThere) {
  TQGM_MeshTreeHandler& handler = MeshTreeHandler();
  TQGM_MeshTree& source = *handler.GetTree(0);
  const TUUID engine = TUUID::CreateFromString(EngineA);
  TQGM_MeshTree& target = *handler.AddTree(&engine);
  target.LastPartNumber = 4;
  TQGM_MeshTreeGroup& group = *target.GetRootGroup()->AddSubgroup("Plate");
  const TMMatrix placed = TMMatrix::CreateTranslationXYZ(3, 2, 1);
  TQGM_MeshTreeMesh& part = *source.GetRootGroup()->AddMesh(&AddTetrahedron(1), "Bracket",
                                                            &placed, nullptr, true, 0x00FF00);
  part.Selected = true;

  // The target group is named by id alone and may lie in another tree; the last argument names the
  // tree that holds the part. Across trees the part stays where it was and the target gets a copy,
  // to which the selection passes.
  handler.MoveMesh(group.GetID(), part.GetID(), false, nullptr, source.GetID());

  ASSERT_EQ(source.GetMeshCount(), 1);
  EXPECT_EQ(source.GetMesh(0), &part);
  EXPECT_FALSE(part.Selected);
  ASSERT_EQ(group.GetMeshCount(), 1);
  const TQGM_MeshTreeMesh& copy = *group.GetMesh(0);
  EXPECT_TRUE(copy.Selected);
  EXPECT_NE(copy.GetUUIDText(), part.GetUUIDText());
  EXPECT_EQ(copy.Name, "Bracket");
  EXPECT_EQ(copy.GetColor(), 0x00FF00u);
  // The number follows the target tree's counter, 4 + 1, and is not taken over from the source
  // part.
  EXPECT_EQ(copy.GetPartNumber(), 5);
  EXPECT_EQ(copy.Matrix.ToText(), placed.ToText());

  // Within one tree the part itself moves; unknown ids change nothing.
  TQGM_MeshTreeGroup& shelf = *source.GetRootGroup()->AddSubgroup("Shelf");
  handler.MoveMesh(shelf.GetID(), part.GetID(), false, nullptr, source.GetID());
  EXPECT_EQ(shelf.GetMeshCount(), 1);
  EXPECT_EQ(source.GetRootGroup()->GetMeshCount(), 0);
  handler.MoveMesh(-1, part.GetID(), false, nullptr, source.GetID());
  // The group already holds the copy made earlier, so a count of 1 afterwards proves that the
  // unknown source tree added nothing.
  handler.MoveMesh(group.GetID(), part.GetID(), false, nullptr, -1);
  EXPECT_EQ(group.GetMeshCount(), 1);
  EXPECT_EQ(shelf.GetMeshCount(), 1);
}

TEST_F(TreeHandler, MovingAGroupToAnotherTreeCopiesItUnderAFreeName) {
  TQGM_MeshTreeHandler& handler = MeshTreeHandler();
  TQGM_MeshTree& source = *handler.GetTree(0);
  const TUUID engine = TUUID::CreateFromString(EngineA);
  TQGM_MeshTree& target = *handler.AddTree(&engine);
  target.GetRootGroup()->AddSubgroup("Cuts");
  TQGM_MeshTreeGroup& cuts = *source.GetRootGroup()->AddSubgroup("Cuts");
  cuts.AddMesh(&AddTetrahedron(1), "Half", nullptr, nullptr, true, 8421504);

  // The source tree keeps its group, and the copy arrives with its part. Cuts is already taken
  // under the target root, so the copy is named Cuts~1.
  handler.MoveGroup(target.GetRootGroup()->GetID(), cuts.GetID(), false, nullptr, source.GetID());

  EXPECT_EQ(source.GetRootGroup()->GetSubgroupCount(), 1);
  ASSERT_EQ(target.GetRootGroup()->GetSubgroupCount(), 2);
  EXPECT_EQ(target.GetRootGroup()->GetSubgroup(1)->Name, "Cuts~1");
  EXPECT_EQ(target.GetMeshCount(), 1);
}
