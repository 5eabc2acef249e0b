/*
 * Pins how ReadSliceTreeRecords turns an XML element of slice trees into plain records, with a
 * manager resolving entry UUIDs to slice files. The fixture builds one complete tree as text
 * values; the tests extend, copy or damage it, read it and compare the records or the raised
 * message. Three outcomes are kept apart: absent required values raise, out-of-range tree numbers
 * take a fallback, and a slice whose file is unknown survives as a name.
 */
#include "slices/QGS_SliceTreeRecords.h"

#include "foundation/XmlNode.h"
#include "slices/QGS_SliceFile.h"
#include "tests/RaisedMessage.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using slicetest::TMemorySliceFile;

class SliceTreeRecords : public ::testing::Test {
protected:
  TQGS_SliceManager Manager;
  // Members are initialised in declaration order, so Manager has to stay above this reference,
  // which is bound to the entry Manager hands back.
  TQGS_SliceManagerEntry& Known = *Manager.AddSliceFile(std::make_unique<TMemorySliceFile>(
      std::vector<float>{0.1f}));

  // A "slices" element with one complete tree; the slice file names the known entry.
  static TXMLNode Element(const std::string& knownUUID) {
    TXMLNode slices;
    TXMLNode* tree = slices.AddChild("slicetree");
    tree->WriteString("paramuuid", "0102030405060708090A0B0C0D0E0F10", false);
    tree->WriteVector("movevector", 1, 2, 3);
    tree->WriteString("scale", "4", false);
    tree->WriteString("currentz", "0.5", false);
    TXMLNode* root = tree->AddChild("rootgroup");
    root->WriteString("name", "", false);
    TXMLNode* file = root->AddChild("slicetreefile");
    file->WriteString("name", "part", false);
    file->WriteString("entryuuid", knownUUID, false);
    TXMLNode* position = file->AddChild("sliceposition");
    position->WriteString("color", "255", false);
    position->WriteString("qgs_position", "1 2 0.5 3 4 5", false);
    return slices;
  }
};

TEST_F(SliceTreeRecords, ReadsTreesGroupsAndSlicesInDocumentOrder) {
  TXMLNode slices = Element(Known.GetUUID().ToString());
  TXMLNode* root = slices.GetChild(0)->FindChild("rootgroup", true);
  root->AddChild("slicetreegroup")->WriteString("name", "g", false);
  // This slice has neither a name nor a placement and still reads without raising, whereas a group
  // without a name is refused.
  TXMLNode* bare = root->AddChild("slicetreefile");
  bare->WriteString("entryuuid", Known.GetUUID().ToString(), false);
  bare->AddChild("visible");
  // The text matters here: a focused child holding 1 leaves the slice unselected, while the empty
  // one added to the other slice below selects it.
  bare->WriteString("focused", "1", false);
  root->AddChild("unknownchild");
  slices.AddChild("notatree");
  TXMLNode* second = slices.AddChild("slicetree");
  second->Assign(*slices.GetChild(0));
  second->FindChild("scale", true)->Value = "0";
  second->FindChild("paramuuid", true)->Value = "";
  TXMLNode* third = slices.AddChild("slicetree");
  third->Assign(*slices.GetChild(0));
  third->FindChild("scale", true)->Value = "0.00001";
  // WriteString stores a value as a child, so child 0 of the root group is its name and the slice
  // file stands at index 1. The check stops the test if that layout shifts, before the next line
  // marks the wrong node.
  ASSERT_EQ(root->GetChild(1)->ReadValue("name"), "part");
  root->GetChild(1)->AddChild("focused");

  const std::vector<TQGS_SliceTreeRecord> trees = ReadSliceTreeRecords(slices, Manager);
  ASSERT_EQ(trees.size(), 3u);
  const TQGS_SliceTreeRecord& tree = trees[0];
  EXPECT_EQ(tree.ParamUUID.ToString(), "0102030405060708090A0B0C0D0E0F10");
  EXPECT_FLOAT_EQ(tree.MoveX, 1);
  EXPECT_FLOAT_EQ(tree.MoveY, 2);
  EXPECT_FLOAT_EQ(tree.MoveZ, 3);
  EXPECT_FLOAT_EQ(tree.Scale, 4);
  EXPECT_FLOAT_EQ(tree.CurrentZ, 0.5f);
  // Slice, group, slice: the order of the element, unknown children skipped.
  ASSERT_EQ(tree.Root.Children.size(), 3u);
  const TQGS_SliceTreeSliceRecord& part = tree.Root.Children[0].Slice;
  // A null Group tells a slice child from a group child, so test it before using Slice.
  EXPECT_EQ(tree.Root.Children[0].Group, nullptr);
  EXPECT_EQ(part.Name, "part");
  EXPECT_EQ(part.Entry, &Known);
  EXPECT_FALSE(part.Visible);
  EXPECT_TRUE(part.Selected);
  EXPECT_EQ(part.Color, 255);
  ASSERT_TRUE(part.Position.has_value());
  EXPECT_FLOAT_EQ(part.Position->TranslationX, 1);
  EXPECT_FLOAT_EQ(part.Position->Rotation, 0.5f);
  EXPECT_FLOAT_EQ(part.Position->ZScaling, 5);
  ASSERT_NE(tree.Root.Children[1].Group, nullptr);
  EXPECT_EQ(tree.Root.Children[1].Group->Name, "g");
  EXPECT_TRUE(tree.Root.Children[1].Group->Children.empty());
  // Without "sliceposition" neither colour nor position is set: the slice takes defaults.
  const TQGS_SliceTreeSliceRecord& plain = tree.Root.Children[2].Slice;
  EXPECT_TRUE(plain.Visible);
  EXPECT_FALSE(plain.Selected);
  EXPECT_FALSE(plain.Color.has_value());
  EXPECT_FALSE(plain.Position.has_value());
  // A scale of 0 reads as 2, one of 0.00001 as itself; an empty parameter UUID is the zero one.
  EXPECT_FLOAT_EQ(trees[1].Scale, 2);
  EXPECT_EQ(trees[2].Scale, 0.00001f);
  EXPECT_TRUE(trees[1].ParamUUID.IsEqual(TUUID()));
}

TEST_F(SliceTreeRecords, NumbersBeyondSinglePrecisionNeverReadAsInfinite) {
  TXMLNode slices = Element(Known.GetUUID().ToString());
  TXMLNode& tree = *slices.GetChild(0);
  // 1e39 is finite as a double but above the largest single, about 3.4e38, so plain narrowing
  // could give infinity. Move components and currentz fall back to 0 instead, and the scale to 2.
  // Passing true replaces the value the fixture wrote.
  tree.FindChild("movevector", true)->WriteString("X", "1e39", true);
  // With 15 digits this text lies just above the largest single, 3.4028234663852886e38, but rounds
  // to it. A range check made before rounding would turn a legal value into 0.
  tree.FindChild("movevector", true)->WriteString("Y", "-3.40282346638529E+038", true);
  tree.WriteString("scale", "1e300", true);
  tree.WriteString("currentz", "-1e39", true);
  const std::vector<TQGS_SliceTreeRecord> trees = ReadSliceTreeRecords(slices, Manager);
  ASSERT_EQ(trees.size(), 1u);
  const TQGS_SliceTreeRecord& back = trees[0];
  EXPECT_EQ(back.MoveX, 0);
  // The largest single as the program writes it still reads as itself.
  EXPECT_EQ(back.MoveY, -std::numeric_limits<float>::max());
  EXPECT_EQ(back.Scale, 2);
  EXPECT_EQ(back.CurrentZ, 0);
  // A placement number has no fallback: the fifth value is too large for a single and raises,
  // naming the offending text, just as a malformed one does.
  tree.FindChild("rootgroup", true)
      ->FindChild("slicetreefile", true)
      ->FindChild("sliceposition", true)
      ->WriteString("qgs_position", "1 2 0 1 1e39 1", true);
  EXPECT_EQ(RaisedMessage([&] { ReadSliceTreeRecords(slices, Manager); }),
            "\"1e39\" is an invalid float");
}

TEST_F(SliceTreeRecords, MissingValuesAndBadNumbersRaise) {
  struct Case {
    const char* What;
    std::function<void(TXMLNode& tree)> Damage;
    const char* Message;
  };
  auto root = [](TXMLNode& tree) { return tree.FindChild("rootgroup", true); };
  auto file = [&](TXMLNode& tree) { return root(tree)->FindChild("slicetreefile", true); };
  auto remove = [](TXMLNode& node, const std::string& name) {
    node.FindChild(name, true)->Name = "removed";
  };
  const Case cases[] = {
      {"rootgroup", [&](TXMLNode& t) { remove(t, "rootgroup"); }, "Value rootgroup not found"},
      {"movevector", [&](TXMLNode& t) { remove(t, "movevector"); }, "Value movevector not found"},
      {"scale", [&](TXMLNode& t) { remove(t, "scale"); }, "Value scale not found"},
      {"currentz", [&](TXMLNode& t) { remove(t, "currentz"); }, "Value currentz not found"},
      {"group name", [&](TXMLNode& t) { remove(*root(t), "name"); }, "Value name not found"},
      {"entryuuid", [&](TXMLNode& t) { remove(*file(t), "entryuuid"); },
       "Value entryuuid not found"},
      {"colour", [&](TXMLNode& t) { file(t)->FindChild("sliceposition", true)->WriteString(
                                        "color", "red", true); },
       "\"red\" is an invalid integer"},
      {"position", [&](TXMLNode& t) { file(t)->FindChild("sliceposition", true)->WriteString(
                                          "qgs_position", "1 2 x 3 4 5", true); },
       "\"x\" is an invalid float"},
  };
  for (const Case& c : cases) {
    // A new element for each case keeps one damage from hiding the next, since reading stops at
    // the first value that raises.
    TXMLNode slices = Element(Known.GetUUID().ToString());
    c.Damage(*slices.GetChild(0));
    EXPECT_EQ(RaisedMessage([&] { ReadSliceTreeRecords(slices, Manager); }), c.Message)
        << c.What;
  }
}

TEST_F(SliceTreeRecords, SliceOfAnUnknownFileKeepsOnlyItsName) {
  // Its placement is never read, so a damaged one cannot fail the trees around it.
  TXMLNode slices = Element(TUUID::CreateNew().ToString());
  TXMLNode* position = slices.GetChild(0)
                           ->FindChild("rootgroup", true)
                           ->FindChild("slicetreefile", true)
                           ->FindChild("sliceposition", true);
  // The same two damages raise in the table above, where the UUID names a known entry. Reading
  // them without an error here shows that the entry is resolved before the placement is parsed.
  position->WriteString("color", "red", true);
  position->WriteString("qgs_position", "1 2 x 3 4 5", true);
  const std::vector<TQGS_SliceTreeRecord> trees = ReadSliceTreeRecords(slices, Manager);
  ASSERT_EQ(trees.size(), 1u);
  ASSERT_EQ(trees[0].Root.Children.size(), 1u);
  const TQGS_SliceTreeSliceRecord& lost = trees[0].Root.Children[0].Slice;
  // The slice keeps its place in the tree with a null Entry, so code that walks the records must
  // test Entry before following it.
  EXPECT_EQ(lost.Entry, nullptr);
  EXPECT_EQ(lost.Name, "part");
  EXPECT_FALSE(lost.Color.has_value());
  EXPECT_FALSE(lost.Position.has_value());
}

}  // namespace
