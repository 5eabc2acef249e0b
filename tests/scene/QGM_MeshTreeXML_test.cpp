/*
 * Checks that a mesh tree survives being written to XML and read back, and how the reader treats
 * gaps, unknown meshes and stored values that it does not believe. Trees are either built in code,
 * saved and loaded again, or read from small XML texts put together by the helpers. Part elements
 * carry only the UUID or digest of a mesh, so the mesh has to be in the mesh manager before a text
 * is read. Whole scenes are compared as lists of text lines, which makes one comparison cover
 * structure, order and values.
 */
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/ModuleOptions.h"
#include "tests/scene/TreeXMLTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace treexmltest;

namespace {

// One line per group (path and lock) and per part (path, UUID, name, matrix, flags, effective
// colour, part number), depth first with the subgroups after the group's own parts.
void Describe(const TQGM_MeshTreeGroup& group, const std::string& path,
              std::vector<std::string>& lines) {
  // The line is written even for a group without parts, so a lost empty group or a lost lock shows
  // up in the comparison.
  lines.push_back("group " + path + (group.Locked ? " locked" : ""));
  for (int32_t i = 0; i < group.GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh& part = *group.GetMesh(i);
    // GetColor gives the colour in effect, whether it comes from the part or from a group. Two
    // trees can therefore describe alike although they keep the colour in different places.
    lines.push_back("part " + path + " " + part.GetUUIDText() + " " + part.Name + " " +
                    part.Matrix.ToText() + (part.Selected ? "selected " : "") +
                    (part.Visible ? "visible " : "") + std::to_string(part.GetColor()) + " #" +
                    std::to_string(part.GetPartNumber()));
  }
  for (int32_t i = 0; i < group.GetSubgroupCount(); ++i) {
    const TQGM_MeshTreeGroup& subgroup = *group.GetSubgroup(i);
    Describe(subgroup, path + "/" + subgroup.Name, lines);
  }
}

// The root has the empty path, so a subgroup Left becomes "/Left" and one inside it "/Left/Inner".
std::vector<std::string> Describe(const TQGM_MeshTree& tree) {
  std::vector<std::string> lines;
  Describe(*tree.GetRootGroup(), "", lines);
  return lines;
}

// A part element with every required child; children named in `omit` are left out and
// `extra` is appended.
std::string MeshElement(const std::string& meshUUID, const std::string& name,
                        const std::string& extra = "", const std::string& omit = "") {
  // Values go into the text as they are, without escaping, so callers must pass names free of
  // markup characters. The round-trip test covers such names by saving a real tree.
  const std::vector<std::pair<std::string, std::string>> children = {
      {"meshentry", meshUUID}, {"name", name}, {"color", "255"},
      {"selected", "0"},       {"visible", "1"}};
  std::string text = "<mesh>";
  for (const auto& [child, value] : children) {
    if (child != omit) text += "<" + child + ">" + value + "</" + child + ">";
  }
  // The extra text comes after the required children and stands inside the mesh element, for
  // example a part number or a matrix.
  return text + extra + "</mesh>";
}

// Here the extra text goes before the root group, as a child of the tree itself. The inner root
// has an empty name because a group without a name element raises.
std::string TreeElement(const std::string& rootContent, const std::string& extra = "") {
  return "<root><tree>" + extra + "<root><name></name>" + rootContent + "</root></tree></root>";
}

std::unique_ptr<TQGM_MeshTree> ReadTree(const std::string& text, TObject* context = nullptr) {
  // The parsed file lives only until the return, so callers look at the tree when its XML is
  // already gone.
  const auto file = ParseXML(text);
  return TQGM_MeshTree::CreateFromXML(*file->Root->FindChild("tree", true), nullptr, context);
}

}  // namespace

class MeshTreeXML : public SceneTest {};

TEST_F(MeshTreeXML, SceneRoundTripsWithGroupsLocksColoursAndNumbers) {
  TQGM_MeshTree& tree = DefaultTree();
  TQGM_MeshTreeGroup& root = *tree.GetRootGroup();
  TQGM_MeshTreeGroup& left = *root.AddSubgroup("Left");
  left.Locked = true;
  TPropertyEntryColor& groupColour = *left.Properties.Need<TPropertyEntryColor>();
  // The colour of the group is to win over the white that Lever gets below; the saved file must
  // then hold 255 for that part.
  groupColour.Value = 0x0000FF;
  groupColour.Level = 1;
  TQGM_MeshTreeGroup& inner = *left.AddSubgroup("Inner");

  TMMatrix turned = TMMatrix::CreateRotationXYZ(0.2f, 0.5f, 1.0f, 0.3f);
  // The tiny shift of 1e-7 beside 10.25 and the uneven rotation angles test that the matrix text
  // keeps small and crooked values.
  turned.MultiplyLeft(TMMatrix::CreateTranslationXYZ(10.25f, -3.5f, 1e-7f));
  struct Case {
    TQGM_MeshTreeGroup* group;
    const char* name;
    float size;
    TMMatrix matrix;
    bool selected;
    bool visible;
    uint32_t colour;
    bool showTriangles;
  };
  const std::vector<Case> cases = {
      {&root, "Bracket", 1, turned, false, true, 0x00FF8040, false},
      {&left, "Lever", 2, TMMatrix::CreateScalingXYZ(2, 1, 0.5f), true, true, 0x00FFFFFF, true},
      {&inner, "Pin with <&> in its name", 3, TMMatrix(), false, false, 8421504, false},
  };
  // The three parts sit at depths 0, 1 and 2 and differ in selection, visibility and display flag,
  // so a value read into the wrong part changes the description.
  for (const Case& c : cases) {
    TQGM_MeshTreeMesh* part =
        c.group->AddMesh(&AddTetrahedron(c.size), c.name, &c.matrix, nullptr, true, c.colour);
    part->Selected = c.selected;
    part->Visible = c.visible;
    part->Properties.Need<TPropertyEntryShowTriangleMesh>()->Value = c.showTriangles;
  }
  // Taken before saving, so a save that altered the tree itself could not hide behind the
  // comparison.
  const std::vector<std::string> before = Describe(tree);

  TXMLFile file(true);
  tree.SaveToXML(*file.Root, nullptr, nullptr);
  // Goes through text and not straight from node to node, so that the escaping of "<&>" in the
  // name of Pin is part of the test.
  const std::unique_ptr<TXMLFile> read = ThroughText(file);
  const std::unique_ptr<TQGM_MeshTree> copy =
      TQGM_MeshTree::CreateFromXML(*read->Root, nullptr, nullptr);

  EXPECT_EQ(Describe(*copy), before);
  // The three parts were numbered 1 to 3, and the next part added to the copy must go on from
  // there.
  EXPECT_EQ(copy->LastPartNumber, 3);
  EXPECT_FALSE(copy->IsModified()) << "a tree as read matches its project";
  // The group's colour went into its part's "color" and came back as the part's own entry.
  const TXMLNode& lever = *file.Root->FindChild("root", true)->FindChild("group", true)
                               ->FindChild("mesh", true);
  // 255 is the group's 0x0000FF; the part's own 0x00FFFFFF is not what gets saved. After loading,
  // the group has no colour entry any more, so a later change of the group's colour starts from a
  // different state than in the saved tree.
  EXPECT_EQ(lever.ReadValue("color"), "255");
  const TQGM_MeshTreeMesh& readLever = *copy->GetRootGroup()->GetSubgroup(0)->GetMesh(0);
  ASSERT_NE(readLever.Properties.Find<TPropertyEntryColor>(), nullptr);
  EXPECT_EQ(readLever.Properties.Find<TPropertyEntryColor>()->Value, 0x0000FFu);
  EXPECT_EQ(copy->GetRootGroup()->GetSubgroup(0)->Properties.Find<TPropertyEntryColor>(),
            nullptr);
  // The triangle-mesh display flag of each part.
  EXPECT_EQ(lever.ReadValue("showtrianglemesh"), "1");
  // A missing entry counts the same as a flag that is off.
  const auto showsTriangles = [](const TQGM_MeshTreeMesh& part) {
    const auto* show = part.Properties.Find<TPropertyEntryShowTriangleMesh>();
    return show != nullptr && show->Value;
  };
  EXPECT_TRUE(showsTriangles(readLever));
  EXPECT_FALSE(showsTriangles(*copy->GetRootGroup()->GetMesh(0)));
}

TEST_F(MeshTreeXML, MissingPartNumbersFollowTheStoredLastNumberInListOrder) {
  const THeldMesh mesh(AddTetrahedron(1));
  struct Case {
    const char* partNumberElement;
    int32_t expected;
  };
  // Counting starts after the stored 5. A zero counts as missing and takes 6, the stored 3 is kept
  // and does not move the counter, and the absent element takes 7.
  const std::vector<Case> cases = {
      {"<partnumber>0</partnumber>", 6},
      {"<partnumber>3</partnumber>", 3},
      {"", 7},
  };
  std::string parts;
  for (const Case& c : cases) parts += MeshElement(mesh.UUIDText(), "p", c.partNumberElement);
  const auto tree = ReadTree(TreeElement(parts, "<lastpartnumber>5</lastpartnumber>"));
  ASSERT_EQ(tree->GetMeshCount(), 3);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(tree->GetMesh(static_cast<int32_t>(i))->GetPartNumber(), cases[i].expected) << i;
  }
  EXPECT_EQ(tree->LastPartNumber, 7);
}

TEST_F(MeshTreeXML, UnknownMeshRaisesAndKeepsThePartsReadBefore) {
  const THeldMesh known(AddTetrahedron(1));
  const std::string unknown = "00112233445566778899AABBCCDDEEFF";
  const std::string parts =
      MeshElement(known.UUIDText(), "first") + MeshElement(unknown, "second");
  // Loading a whole tree passes the error on, so the caller gets no tree at all, not even one with
  // the first part.
  EXPECT_EQ(RaisedMessage([&] { ReadTree(TreeElement(parts)); }),
            "associated mesh not found: " + unknown);

  const auto file = ParseXML(TreeElement(parts));
  TQGM_MeshTree& tree = DefaultTree();
  const TXMLNode& rootElement = *file->Root->FindChild("tree", true)->FindChild("root", true);
  // Loading into a group that already exists is different: parts are added one by one as they are
  // read, and the error does not take back those added before it. A caller who needs all or
  // nothing must clear up himself.
  EXPECT_EQ(RaisedMessage([&] { tree.GetRootGroup()->LoadFromXML(rootElement, nullptr); }),
            "associated mesh not found: " + unknown);
  ASSERT_EQ(tree.GetMeshCount(), 1);
  EXPECT_EQ(tree.GetMesh(0)->Name, "first");
}

TEST_F(MeshTreeXML, MissingRequiredChildRaisesItsName) {
  const THeldMesh mesh(AddTetrahedron(1));
  struct Case {
    std::string text;
    std::string message;
  };
  std::vector<Case> cases;
  // Leaves out one required child at a time. The other four are present, so the message can only
  // name the one that is missing.
  for (const char* child : {"meshentry", "name", "color", "selected", "visible"}) {
    cases.push_back({TreeElement(MeshElement(mesh.UUIDText(), "p", "", child)),
                     std::string("Value ") + child + " not found"});
  }
  // The same rule applies further up: a tree needs its root, and a group needs its name even when
  // it has other children.
  cases.push_back({"<root><tree><lastpartnumber>1</lastpartnumber></tree></root>",
                   "Value root not found"});
  cases.push_back({TreeElement("<group><locked>1</locked></group>"), "Value name not found"});
  for (const Case& c : cases) EXPECT_EQ(RaisedMessage([&] { ReadTree(c.text); }), c.message) << c.text;
}

TEST_F(MeshTreeXML, MachinePropertiesOnlyForEngineTreesWithTheirOwnReadingDefaults) {
  struct Case {
    const char* label;
    bool engineTree;
    bool showPlatform;
    bool showCentreLines;
  };
  // The two engine cases set opposite flags, so a reader that swapped or ignored them would fail
  // in at least one.
  const std::vector<Case> cases = {
      {"engine tree, platform shown", true, true, false},
      {"engine tree, centre lines shown", true, false, true},
      {"default tree", false, true, true},
  };
  for (const Case& c : cases) {
    TQGM_MeshTree tree(nullptr);
    // The UUID is what makes it an engine tree; the default tree leaves it empty and must then
    // write no machine properties, however its fields are set.
    if (c.engineTree) tree.AssociatedUUID = TUUID::CreateNew();
    tree.PlatformSizeX = 200;
    tree.PlatformSizeY = 150.5f;
    tree.PlatformSizeZ = 80;
    tree.BaseplateColor = 0x123456;
    tree.ShowPlatform = c.showPlatform;
    tree.ShowPlatformCenterLines = c.showCentreLines;
    tree.PlatformType = 2;
    TXMLFile file(true);
    tree.SaveToXML(*file.Root, nullptr, nullptr);
    EXPECT_EQ(file.Root->FindChild("machineproperties", false) != nullptr, c.engineTree)
        << c.label;

    const auto read = TQGM_MeshTree::CreateFromXML(*ThroughText(file)->Root, nullptr, nullptr);
    const TQGM_MeshTree fresh(nullptr);
    // A default tree loses its changed platform values on the way, so the copy is measured against
    // a newly made tree.
    const TQGM_MeshTree& expected = c.engineTree ? tree : fresh;
    EXPECT_TRUE(read->AssociatedUUID.IsEqual(tree.AssociatedUUID)) << c.label;
    EXPECT_EQ(read->PlatformSizeX, expected.PlatformSizeX) << c.label;
    EXPECT_EQ(read->PlatformSizeY, expected.PlatformSizeY) << c.label;
    EXPECT_EQ(read->PlatformSizeZ, expected.PlatformSizeZ) << c.label;
    EXPECT_EQ(read->BaseplateColor, expected.BaseplateColor) << c.label;
    EXPECT_EQ(read->ShowPlatform, expected.ShowPlatform) << c.label;
    EXPECT_EQ(read->ShowPlatformCenterLines, expected.ShowPlatformCenterLines) << c.label;
    // The platform type was set to 2 but reads back as 0 in both kinds of tree, so it does not
    // survive a save.
    EXPECT_EQ(read->PlatformType, 0) << c.label;
  }

  // An empty element takes the reading defaults, which are not those of a new tree.
  const auto read = ReadTree(TreeElement("", "<machineproperties></machineproperties>"));
  EXPECT_EQ(read->PlatformSizeX, 100.0f);
  EXPECT_EQ(read->BaseplateColor, 8421504u);
  EXPECT_TRUE(read->ShowPlatform);
  EXPECT_TRUE(read->ShowPlatformCenterLines);
}

TEST_F(MeshTreeXML, SubgroupsAreReadBeforeThePartsOfTheirGroup) {
  const THeldMesh mesh(AddTetrahedron(1));
  // The part stands before the group in the text, but the group's part is loaded first. Numbers
  // are given in loading order, so it gets 1 and the part listed first gets 2; changing the
  // reading order would renumber parts that have no stored number.
  const auto tree = ReadTree(TreeElement(
      MeshElement(mesh.UUIDText(), "listed first") +
      "<group><name>G</name>" + MeshElement(mesh.UUIDText(), "in the subgroup") + "</group>"));
  ASSERT_EQ(tree->GetMeshCount(), 2);
  EXPECT_EQ(tree->GetMesh(0)->Name, "in the subgroup");
  EXPECT_EQ(tree->GetMesh(0)->GetPartNumber(), 1);
  EXPECT_EQ(tree->GetMesh(1)->Name, "listed first");
  EXPECT_EQ(tree->GetMesh(1)->GetPartNumber(), 2);
  EXPECT_EQ(tree->GetRootGroup()->GetSubgroup(0)->Name, "G");
}

TEST_F(MeshTreeXML, StoredBoxAreaAndVolumeAreRecomputed) {
  const THeldMesh mesh(AddTetrahedron(2));
  std::string stored = "<matrix>" + TMMatrix::CreateTranslationXYZ(10, 0, 0).ToText() + "</matrix>";
  for (const char* name : {"minx", "miny", "minz", "maxx", "maxy", "maxz", "area", "volume"}) {
    // 999 is wrong for each of the eight values, so any of them taken from the file would be
    // noticed.
    stored += std::string("<") + name + ">999</" + name + ">";
  }
  const auto tree = ReadTree(TreeElement(MeshElement(mesh.UUIDText(), "p", stored)));
  const TQGM_MeshTreeMesh& part = *tree->GetMesh(0);
  // The tetrahedron spans 0 to 2 on each axis, and the matrix shifts it by 10 along x.
  const float expected[6] = {10, 0, 0, 12, 2, 2};
  const float actual[6] = {part.Outbox.Minimum.x, part.Outbox.Minimum.y, part.Outbox.Minimum.z,
                           part.Outbox.Maximum.x, part.Outbox.Maximum.y, part.Outbox.Maximum.z};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << i;
  // Three right-angled faces of 2 x 2 / 2 = 2 make 6. The slanted face has sides of 2 x sqrt(2)
  // and so an area of 2 x sqrt(3). The volume is 2 x 2 x 2 / 6.
  EXPECT_NEAR(part.Area, 6 + 2 * std::sqrt(3.0), 1e-4);
  EXPECT_NEAR(part.Volume, 8.0 / 6.0, 1e-5);
}

TEST_F(MeshTreeXML, PartOptionsAreReadOnlyWithAContext) {
  const THeldMesh mesh(AddTetrahedron(1));
  // No option class has the type 9999: a read option is kept as XML for the next save.
  const std::string text = TreeElement(MeshElement(
      mesh.UUIDText(), "p", "<moduleoptions><9999><uuid>0</uuid></9999></moduleoptions>"));
  TObject context;
  struct Case {
    TObject* context;
    int32_t kept;
  };
  // The context object is empty; its presence alone decides whether options are read. Without one
  // the element is dropped and not even kept as XML, so it would be missing from the next save.
  for (const Case& c : {Case{nullptr, 0}, Case{&context, 1}}) {
    const auto tree = ReadTree(text, c.context);
    TModuleOptionHandler& options = tree->GetMesh(0)->GetModuleOptions();
    EXPECT_EQ(options.GetOptionCount(), 0);
    EXPECT_EQ(options.GetUnparsedCount(), c.kept);
  }
}

TEST_F(MeshTreeXML, LegacyLayoutMatchesPartsByDigestAndTakesTheStoredView) {
  TQGM_MeshManagerEntry& bracket = AddTetrahedron(1);
  TQGM_MeshManagerEntry& lever = AddTetrahedron(2);
  // The old layout names a mesh by its geometry digest, written like a UUID. The 16 bytes are
  // copied and sent through TUUID to get exactly that spelling.
  const auto digestText = [](TQGM_MeshManagerEntry& entry) {
    const TMeshDigest digest = entry.GetGeometryDigest();
    uint8_t bytes[16];
    std::memcpy(bytes, digest.data(), 16);
    return TUUID::CreateFromBytes(bytes).ToString();
  };
  const TMMatrix placed = TMMatrix::CreateTranslationXYZ(5, 6, 7);
  // Three parts and one view. The second part has a digest that matches no mesh, and the view
  // places only the part with id 4, so the text covers a match, a miss and a part without a view.
  const std::string text =
      "<root><parts>"
      "<part><hash>" + digestText(bracket) + "</hash><name>Bracket</name><id>4</id></part>"
      "<part><hash>FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF</hash><name>Ghost</name><id>5</id></part>"
      "<part><hash>" + digestText(lever) + "</hash><name>Lever</name><id>6</id>"
      "<moduleoptions><9999></9999></moduleoptions></part>"
      "</parts><view><lastchange>45000.5</lastchange><description>front</description><id>1</id>"
      "<bauteil><visible>1</visible><selected>1</selected><color>255</color>"
      "<bauteilid>4</bauteilid><bauteilhash>" + digestText(bracket) + "</bauteilhash>"
      "<matrix>" + placed.ToText() + "</matrix></bauteil></view></root>";
  const auto file = ParseXML(text);
  TObject context;
  TQGM_MeshTreeHandler& handler = MeshTreeHandler();
  const TUUID engine = TUUID::CreateNew();
  // A tree with an engine's UUID is there beforehand. After the load there must still be a single
  // tree, now with the empty UUID and known to the handler as stored.
  handler.AddTree(&engine);
  handler.LoadSingleTreeFromXML(*file->Root->FindChild("parts", true),
                                file->Root->FindChild("view", true), &context);

  ASSERT_EQ(handler.GetTreeCount(), 1);
  TQGM_MeshTree& tree = *handler.GetActiveTree();
  EXPECT_TRUE(tree.AssociatedUUID.IsEqual(TUUID()));
  EXPECT_TRUE(handler.IsStoredTree(&tree));
  // Ghost is left out without an error, unlike in the newer layout, where an unknown mesh raises.
  // Lever therefore moves up to index 1.
  ASSERT_EQ(tree.GetMeshCount(), 2);
  const TQGM_MeshTreeMesh& first = *tree.GetMesh(0);
  EXPECT_EQ(first.Name, "Bracket");
  EXPECT_EQ(first.LegacyID, 4);
  EXPECT_TRUE(first.Visible);
  EXPECT_TRUE(first.Selected);
  EXPECT_EQ(first.GetColor(), 255u);
  EXPECT_EQ(first.Matrix.ToText(), placed.ToText());
  // The tetrahedron starts at 0, so a minimum of 5 shows that the box was brought up to date after
  // the view's matrix was set.
  EXPECT_FLOAT_EQ(first.Outbox.Minimum.x, 5);
  const TQGM_MeshTreeMesh& second = *tree.GetMesh(1);
  EXPECT_EQ(second.Name, "Lever");
  EXPECT_EQ(second.LegacyID, 6);
  EXPECT_FALSE(second.Visible) << "a part the view does not name stays hidden";
  // Options are kept for the part that had them, although Ghost was skipped between the two; this
  // shows that they follow the part and not its position in the list.
  EXPECT_EQ(tree.GetMesh(1)->GetModuleOptions().GetUnparsedCount(), 1);
  EXPECT_EQ(tree.GetMesh(0)->GetModuleOptions().GetUnparsedCount(), 0);
}

TEST_F(MeshTreeXML, ThousandsOfPartsLoadInOnePass) {
  TQGM_MeshTree& tree = DefaultTree();
  constexpr int groups = 20;
  constexpr int partsPerGroup = 100;
  for (int g = 0; g < groups; ++g) {
    TQGM_MeshTreeGroup& group = *tree.GetRootGroup()->AddSubgroup("G" + std::to_string(g));
    // The hundred parts of a group share one mesh, so 2,000 parts need only 20 entries.
    TQGM_MeshManagerEntry& mesh = AddTetrahedron(static_cast<float>(g + 1));
    for (int p = 0; p < partsPerGroup; ++p) {
      const TMMatrix placed =
          TMMatrix::CreateTranslationXYZ(static_cast<float>(g * partsPerGroup + p), 0, 0);
      // Each part has its own x, from 0 to 1999, and is added without computing its box, so the
      // box checked at the end has to come from the load.
      group.AddMesh(&mesh, "P" + std::to_string(p), &placed, nullptr, false, 8421504);
    }
  }
  TXMLFile file(true);
  tree.SaveToXML(*file.Root, nullptr, nullptr);
  const auto copy = TQGM_MeshTree::CreateFromXML(*file.Root, nullptr, nullptr);
  ASSERT_EQ(copy->GetMeshCount(), groups * partsPerGroup);
  EXPECT_EQ(copy->LastPartNumber, groups * partsPerGroup);
  // Index 1999 is the last part of the last group. A matching UUID there means that no part was
  // lost or moved on the way, and its box must start at x = 1999.
  const int32_t last = groups * partsPerGroup - 1;
  EXPECT_EQ(copy->GetMesh(last)->GetUUIDText(), tree.GetMesh(last)->GetUUIDText());
  EXPECT_FLOAT_EQ(copy->GetMesh(last)->Outbox.Minimum.x, static_cast<float>(last));
}
