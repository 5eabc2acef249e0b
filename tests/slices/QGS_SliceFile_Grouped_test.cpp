/*
 * Checks how several slice files are combined into one group with a common set of layer heights. A
 * layer map rounds heights to integer keys on a grid and finds the layer for a given z; the group
 * merges the maps of its members and asks each one for the layer that belongs to a height. The
 * fixture's manager owns the member files, while list entries add a position, an invert flag and a
 * counted reference. Further tests cover validity, progress, updating after a move, and storing
 * the group as XML.
 */
#include "slices/QGS_SliceFile_Grouped.h"

#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "tests/RaisedMessage.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace slicetest;

namespace {

TEST(QGS_LayerMap, KeysOnTheGridAndLayerLookUp) {
  // The two layers at 0.2 share a key, and 0.30004 falls on 3000 with a grid of 0.0001. Three keys
  // remain from four heights, so the highest z is 0.3.
  TMemorySliceFile file({0.1f, 0.2f, 0.2f, 0.30004f});
  const auto map = TQGS_LayerMap::CreateFromSliceFile(file, 0.0001f, nullptr);
  EXPECT_EQ(map->GetKeys(), (std::vector<int32_t>{1000, 2000, 3000}));
  EXPECT_FLOAT_EQ(map->GetMaxZ(), 0.3f);
  // Index 3 is one past the last key; outside the range the map answers 0.
  EXPECT_EQ(map->GetLayerZ(3), 0);
  EXPECT_EQ(map->GetLayerZ(-1), 0);
  struct Case {
    float z;
    int32_t layer;
  } cases[] = {{0.1f, 0},   {0.15f, 0},    {0.19994f, 0}, {0.2f, 1},    {0.29999f, 2},
               {0.3f, 2},   {0.30004f, 2}, {0.05f, -1},   {0.09994f, -1}, {0.31f, -1},
               {0.1999f, 0}, {0.25f, 1}};
  // The height is rounded to the grid, then the nearest key not above it wins. So 0.29999 becomes
  // 3000 and finds layer 2, while 0.19994 becomes 1999 and stays on layer 0. Below the first key
  // or beyond the last the result is -1.
  for (const Case& c : cases) EXPECT_EQ(map->FindLayer(c.z), c.layer) << c.z;

  TMemorySliceFile one({0.5f});
  const auto single = TQGS_LayerMap::CreateFromSliceFile(one, 0.0001f, nullptr);
  EXPECT_EQ(single->FindLayer(0.5f), 0);
  // A single layer has no neighbour to span a range with, so only its own height finds it.
  EXPECT_EQ(single->FindLayer(0.6f), -1);
  EXPECT_EQ(single->FindLayer(0.4f), -1);
  TQGS_LayerMap empty(0.0001f);
  EXPECT_EQ(empty.FindLayer(0), -1);
  EXPECT_EQ(empty.GetMaxZ(), 0);

  // Through a position: z scaled by 2 and moved by 1.
  TQGS_Position p;
  p.ZScaling = 2;
  p.TranslationZ = 1;
  // Scaling comes before the move: 0.1 * 2 + 1 = 1.2 gives 12000. The top layer is computed from
  // its unrounded height, 0.30004 * 2 + 1 = 1.60008, hence 16001.
  const auto moved = TQGS_LayerMap::CreateFromSliceFile(file, 0.0001f, &p);
  EXPECT_EQ(moved->GetKeys(), (std::vector<int32_t>{12000, 14000, 16001}));
  TQGS_LayerMap merged(0.0001f);
  // Unordered input with a repeated 5 comes out sorted and without duplicates.
  merged.BuildFromList({5, 1, 5, 3});
  // Merging starts from the rounded keys, so the top layer becomes 0.3 * 2 + 1 = 1.6 and lands on
  // 16000, one step below the result above.
  merged.Merge(*map, &p);
  EXPECT_EQ(merged.GetKeys(), (std::vector<int32_t>{1, 3, 5, 12000, 14000, 16000}));
}

// The members share the height 0.2 but start at 0.1 and 0.15, so the group gets three layers, and
// the middle one needs the first member's layer from below.
class QGS_SliceFile_Grouped_Test : public ::testing::Test {
protected:
  void SetUp() override {
    auto a = std::make_unique<TMemorySliceFile>(
        std::vector<float>{0.1f, 0.2f},
        std::vector<std::vector<Points>>{{{{0, 0}, {1, 0}, {1, 1}}}, {{{2, 2}, {3, 3}}}});
    auto b = std::make_unique<TMemorySliceFile>(
        std::vector<float>{0.15f, 0.2f},
        std::vector<std::vector<Points>>{{{{5, 5}, {6, 5}}}, {{{7, 7}, {8, 8}}}});
    a->Box = {{0, 0, 0.1f, 0}, {1, 1, 0.2f, 0}};
    b->Box = {{5, 5, 0.15f, 0}, {8, 8, 0.2f, 0}};
    // Fetched before the move, after which the local pointers are empty. Tests use them to change
    // the members' validity flags later.
    First = a.get();
    Second = b.get();
    EntryA = Manager.AddSliceFile(std::move(a));
    EntryB = Manager.AddSliceFile(std::move(b));
    List.AddEntry(*EntryA, "first", nullptr);
    List.AddEntry(*EntryB, "second", nullptr);
  }

  std::vector<Points> LoadLayer(TQGS_SliceFile& file, int32_t layer,
                                const TQGS_Position* position = nullptr) {
    TQGS_Slice slice;
    file.LoadSlice(layer, slice, false, position, nullptr);
    return AllContours(slice);
  }

  // Must come before the list, which is then destroyed first and gives its references back while
  // the manager still exists.
  TQGS_SliceManager Manager;
  TMemorySliceFile* First;
  TMemorySliceFile* Second;
  TQGS_SliceManagerEntry* EntryA;
  TQGS_SliceManagerEntry* EntryB;
  TQGS_SliceFileList List;
};

TEST_F(QGS_SliceFile_Grouped_Test, MergesHeightsAndTakesTheLowerNeighbour) {
  TQGS_SliceFile_Grouped group(List);
  ASSERT_EQ(group.GetLayerCount(), 3);
  EXPECT_FLOAT_EQ(group.GetLayerZ(0), 0.1f);
  EXPECT_FLOAT_EQ(group.GetLayerZ(1), 0.15f);
  EXPECT_FLOAT_EQ(group.GetLayerZ(2), 0.2f);
  EXPECT_TRUE(group.IsGrouped());
  EXPECT_EQ(group.GetClassID(), 6);
  // At 0.15 the first member gives its layer at 0.1, the second its own.
  EXPECT_EQ(LoadLayer(group, 1),
            (std::vector<Points>{{{0, 0}, {1, 0}, {1, 1}}, {{5, 5}, {6, 5}}}));
  // The second member begins at 0.15 and adds nothing below that.
  EXPECT_EQ(LoadLayer(group, 0), (std::vector<Points>{{{0, 0}, {1, 0}, {1, 1}}}));
  // An index outside the group gives an empty slice, not an error.
  EXPECT_EQ(LoadLayer(group, 3), std::vector<Points>{});
  EXPECT_EQ(LoadLayer(group, -1), std::vector<Points>{});
  const TOutboxRecord box = group.GetOutbox();
  EXPECT_EQ(box.Minimum.x, 0);
  EXPECT_EQ(box.Maximum.x, 8);
  EXPECT_FLOAT_EQ(box.Minimum.z, 0.1f);
  // One reference belongs to the fixture's list and one to the group's own copy of it.
  EXPECT_EQ(EntryA->GetRefCount(), 2);
}

TEST_F(QGS_SliceFile_Grouped_Test, PositionsInvertsAndTheCallersPosition) {
  List.GetEntry(0)->Position.TranslationX = 1;
  List.GetEntry(1)->Invert = 1;
  TQGS_SliceFile_Grouped group(List);
  TQGS_Position outer;
  // The quarter turn maps (x, y) to (-y, x), so the second coordinates checked below are the x
  // values from before the turn.
  outer.Rotation = std::numbers::pi_v<float> / 2;
  const std::vector<Points> layer = LoadLayer(group, 1, &outer);
  ASSERT_EQ(layer.size(), 2u);
  // The member's move first, then the caller's quarter turn: (0, 0) goes to (0, 1).
  EXPECT_NEAR(layer[0][0].first, 0, 1e-6);
  EXPECT_NEAR(layer[0][0].second, 1, 1e-6);
  // The inverted member's contour runs backwards.
  EXPECT_NEAR(layer[1][0].second, 6, 1e-6);
  EXPECT_NEAR(layer[1][1].second, 5, 1e-6);
}

TEST_F(QGS_SliceFile_Grouped_Test, ALayerChosenThroughAMovedPositionIsLoadedAtItsOwnHeight) {
  TQGS_SliceFile_Grouped group(List);
  // The caller placed the group 1 higher and picked group layer 1 (0.15) through that
  // position: the members must deliver the layers at 0.15, not at 0.15 - 1.
  TQGS_Position raised;
  raised.TranslationZ = 1;
  raised.ZScaling = 2;
  // The index alone selects the height 0.15. The position's shift and scaling in z change neither
  // that choice nor the x and y values.
  EXPECT_EQ(LoadLayer(group, 1, &raised),
            (std::vector<Points>{{{0, 0}, {1, 0}, {1, 1}}, {{5, 5}, {6, 5}}}));
}

TEST_F(QGS_SliceFile_Grouped_Test, InvalidOnlyWhenEveryMemberSaysSo) {
  First->Invalid = {true, true};
  Second->Invalid = {false, true};
  TQGS_SliceFile_Grouped group(List);
  EXPECT_TRUE(group.IsInvalidLayer(0));   // only the first member has 0.1
  EXPECT_FALSE(group.IsInvalidLayer(1));  // 0.15: the second member's first layer is valid
  EXPECT_TRUE(group.IsInvalidLayer(2));   // 0.2: both members say invalid
  // Changed after the group was built: validity is asked from the members on each call, not
  // stored. At 0.15 both lower layers are now invalid, while at 0.2 the second member's layer is
  // valid again.
  Second->Invalid = {true, false};
  EXPECT_TRUE(group.IsInvalidLayer(1));
  EXPECT_FALSE(group.IsInvalidLayer(2));
  EXPECT_TRUE(group.IsInvalidLayer(3));
  EXPECT_TRUE(group.IsInvalidLayer(-1));
}

TEST_F(QGS_SliceFile_Grouped_Test, ReportsProgressPerMember) {
  TQGS_SliceFile_Grouped group(List);
  std::vector<int32_t> percents;
  TProgressHandler progress([&](int32_t percent, const std::string&) { percents.push_back(percent); });
  // Drops anything reported while the handler was set up, so that only the steps of the load are
  // compared: 100 / 2 for each member.
  percents.clear();
  TQGS_CalculationState state{&progress, nullptr};
  TQGS_Slice slice;
  group.LoadSlice(1, slice, false, nullptr, &state);
  EXPECT_EQ(percents, (std::vector<int32_t>{50, 100}));
}

TEST_F(QGS_SliceFile_Grouped_Test, UpdateFollowsMembersMovedInZ) {
  TQGS_SliceFile_Grouped group(List);
  // The move goes to the group's own list. The merged heights are kept until Update, which is why
  // the count is still 3 at first; afterwards 0.1, 0.2, 1.15 and 1.2 make four.
  group.GetList().GetEntry(1)->Position.MoveZ(1);
  EXPECT_EQ(group.GetLayerCount(), 3);
  group.Update();
  EXPECT_EQ(group.GetLayerCount(), 4);
  EXPECT_FLOAT_EQ(group.GetLayerZ(3), 1.2f);
}

TEST_F(QGS_SliceFile_Grouped_Test, XmlRoundTripThroughTheManager) {
  List.GetEntry(0)->Position.TranslationX = 3;
  List.GetEntry(0)->Name = "Gehäuse \xE2\x80\x93 Teil";
  List.GetEntry(1)->Invert = 1;
  TQGS_SliceFile_Grouped group(List);
  const std::string text = static_cast<TMemoryStream*>(group.GetStream())->ToString();
  TMemoryStream copy;
  copy.WriteString(text);
  copy.SetPosition(0);
  const TXMLFile document(copy, copy.GetSize(), false, true);
  ASSERT_EQ(document.Root->GetChildCount(), 2);
  const TXMLNode* member = document.Root->GetChild(0);
  EXPECT_EQ(member->Name, "slicefile");
  std::vector<std::string> names;
  for (int i = 0; i < member->GetChildCount(); ++i) names.push_back(member->GetChild(i)->Name);
  // Both the names and the order of the child nodes are part of the stored format.
  EXPECT_EQ(names, (std::vector<std::string>{"name", "position", "position_v5", "uuid", "invert"}));
  EXPECT_EQ(member->ReadValue("uuid"), EntryA->GetUUID().ToString());

  // An arbitrary position in the middle of the text: loading has to start from the beginning by
  // itself.
  copy.SetPosition(7);
  // The stream is a local object, so it must not be handed over (false).
  TQGS_SliceManagerEntry* loaded = Manager.LoadSliceFile(&copy, 6, TUUID::CreateNew(), false);
  auto& back = static_cast<TQGS_SliceFile_Grouped&>(loaded->GetSliceFile());
  ASSERT_EQ(back.GetList().GetCount(), 2);
  EXPECT_EQ(back.GetList().GetEntry(0)->Name, "Gehäuse \xE2\x80\x93 Teil");
  EXPECT_EQ(back.GetList().GetEntry(0)->Position.TranslationX, 3);
  EXPECT_EQ(back.GetList().GetEntry(1)->Invert, 1);
  // The UUID leads back to the entry already in the manager; the member is shared, not loaded a
  // second time.
  EXPECT_EQ(&back.GetList().GetEntry(1)->GetManagerEntry(), EntryB);
  EXPECT_EQ(back.GetLayerCount(), 3);

  // A member the manager does not know.
  TXMLFile unknown(true);
  TXMLNode* entry = unknown.Root->AddChild("slicefile");
  entry->WriteString("uuid", TUUID::CreateNew().ToString(), true);
  entry->WriteString("name", "x", true);
  TMemoryStream stream;
  unknown.SaveToStream(stream, true);
  EXPECT_EQ(RaisedMessage([&] { Manager.LoadSliceFile(&stream, 6, TUUID::CreateNew(), false); }),
            "");
  TXMLNode noName;
  // The UUID is known here, so the missing name is the only reason for the failure.
  noName.WriteString("uuid", EntryA->GetUUID().ToString(), true);
  EXPECT_EQ(RaisedMessage([&] { TQGS_SliceFileListEntry::CreateFromXML(noName, &Manager); }),
            "Value name not found");
}

TEST_F(QGS_SliceFile_Grouped_Test, ListEntriesHoldTheirManagerEntries) {
  TQGS_SliceFileListEntry* second = List.GetEntry(1);
  EXPECT_EQ(EntryB->GetRefCount(), 1);
  second->Tag = 77;
  {
    // Copying the list takes a further reference for each entry and gives it back at the end of
    // the block. The tag is copied too.
    TQGS_SliceFileList copy(List);
    EXPECT_EQ(EntryB->GetRefCount(), 2);
    EXPECT_EQ(copy.GetEntry(1)->Tag, 77u);
    EXPECT_EQ(copy.GetSliceManager(), &Manager);
  }
  EXPECT_EQ(EntryB->GetRefCount(), 1);
  TQGS_SliceFileList other;
  // An empty list has no entry through which it could know a manager.
  EXPECT_EQ(other.GetSliceManager(), nullptr);
  // The result is the index of the removed entry, and -1 once the list no longer contains it.
  EXPECT_EQ(List.Remove(second), 1);
  EXPECT_EQ(List.Remove(second), -1);
  // The last reference went with the entry: the manager freed the file.
  EXPECT_EQ(Manager.GetCount(), 1);
}

}  // namespace
