#include "slicebench/QGS_SliceTreeHandler.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "foundation/XmlNode.h"
#include "slices/QGS_SliceFile.h"
#include "tests/RaisedMessage.h"
#include "tests/render/FakeGL.h"
#include "tests/slices/SliceTestHelpers.h"
#include "view/ViewPort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using slicetest::Points;
using slicetest::TMemorySliceFile;

// A slice manager of in-memory stacks; it outlives every tree of the test.
class SliceTrees : public ::testing::Test {
protected:
  void SetUp() override {
    StringResources().Language = "english";
    StringResources().LoadLanguage();
  }

  // A stack of layers at the heights, each holding a two-segment open contour from (x, 0).
  TQGS_SliceManagerEntry& AddFile(std::vector<float> heights, float x = 0, float width = 10) {
    std::vector<std::vector<Points>> layers(heights.size(),
                                            {{{x, 0}, {x + width, 0}, {x + width, width}}});
    auto file = std::make_unique<TMemorySliceFile>(std::move(heights), std::move(layers));
    file->Box.Minimum = {x, 0, 0, 0};
    file->Box.Maximum = {x + width, width, 0, 0};
    Files.push_back(file.get());
    return *Manager.AddSliceFile(std::move(file));
  }

  TQGS_SliceManager Manager;
  std::vector<TMemorySliceFile*> Files;
  std::unique_ptr<TQGS_SliceTreeHandler> Handler = std::make_unique<TQGS_SliceTreeHandler>();
  TQGS_SliceTree& Tree() { return Handler->GetDefaultEntry()->GetTree(); }
  TQGS_SliceTreeGroup& Root() { return Tree().GetRootGroup(); }
};

std::string Names(const TQGS_SliceTreeGroup& group) {
  std::string names;
  for (int32_t i = 0; i < group.GetGroupCount(); ++i)
    names += "[" + group.GetGroup(i)->Name + ":" + Names(*group.GetGroup(i)) + "]";
  for (int32_t i = 0; i < group.GetSliceCount(); ++i) names += group.GetSlice(i)->Name + ";";
  return names;
}

// ---- handler and XML ----

TEST_F(SliceTrees, NewHandlerHoldsOneDefaultEntry) {
  ASSERT_EQ(Handler->GetCount(), 1);
  TQGS_SliceTreeHandlerEntry* entry = Handler->GetEntry(0);
  EXPECT_EQ(Handler->GetDefaultEntry(), entry);
  EXPECT_TRUE(entry->ParamUUID.IsEqual(TUUID()));
  EXPECT_FLOAT_EQ(entry->MoveX, 50);
  EXPECT_FLOAT_EQ(entry->MoveY, 20);
  EXPECT_FLOAT_EQ(entry->MoveZ, 0);
  EXPECT_FLOAT_EQ(entry->Scale, 1);
  EXPECT_FLOAT_EQ(entry->CurrentZ, 0);
  EXPECT_FLOAT_EQ(entry->GetTree().PlatformX, 100);
  EXPECT_FLOAT_EQ(entry->GetTree().PlatformY, 100);
  EXPECT_FLOAT_EQ(entry->GetTree().PlatformZ, 100);
  EXPECT_EQ(Handler->FindByTreeID(entry->GetTreeID()), entry);
  // Trees, groups and slices draw distinct ids.
  TQGS_SliceTreeSlice* slice = Root().AddSlice("a", AddFile({0}), nullptr);
  EXPECT_NE(slice->GetID(), Root().GetID());
  EXPECT_NE(Root().GetID(), entry->GetTreeID());
  // A group id finds its tree; a slice id does not.
  EXPECT_EQ(Handler->FindEntryBySliceID(Root().GetID()), entry);
  EXPECT_EQ(Handler->FindEntryBySliceID(slice->GetID()), nullptr);
}

TEST_F(SliceTrees, EmptyDefaultTreeIsNotSaved) {
  TXMLNode slices;
  Handler->SaveToXML(slices);
  EXPECT_EQ(slices.GetChildCount(), 0);
  Handler->LoadFromXML(slices, Manager);
  EXPECT_EQ(Handler->GetCount(), 1);
  ASSERT_NE(Handler->GetDefaultEntry(), nullptr);
  // A tree holding only an empty group is saved.
  Root().AddGroup("g");
  Handler->SaveToXML(slices);
  EXPECT_EQ(slices.GetChildCount(), 1);
}

TEST_F(SliceTrees, TreeRoundTripThroughXML) {
  TQGS_SliceManagerEntry& a = AddFile({0, 1, 2});
  TQGS_SliceManagerEntry& b = AddFile({0.5f, 1.5f}, 20);
  TQGS_SliceTreeHandlerEntry& entry = *Handler->GetDefaultEntry();
  entry.MoveX = 3;
  entry.MoveY = -4;
  entry.Scale = 2.5f;
  entry.CurrentZ = 1;
  TQGS_SliceTreeGroup* group = Root().AddGroup("outer");
  TQGS_SliceTreeGroup* inner = group->AddGroup("inner");
  TQGS_Position moved;
  moved.MoveXY(7, 8);
  moved.MoveZ(0.25f);
  TQGS_SliceTreeSlice* first = inner->AddSlice("first", a, &moved);
  first->Color = 0x123456;
  first->Selected = true;
  TQGS_SliceTreeSlice* second = Root().AddSlice("second", b, nullptr);
  second->Visible = false;
  second->Color = 0x00FF00;
  group->AddSlice("third", b, nullptr);

  TXMLNode slices;
  Handler->SaveToXML(slices);
  ASSERT_EQ(slices.GetChildCount(), 1);
  const TXMLNode& tree = *slices.GetChild(0);
  EXPECT_EQ(tree.Name, "slicetree");
  EXPECT_EQ(tree.ReadValue("paramuuid"), std::string(32, '0'));
  // Written for other readers: the transformed outbox in "%e " form and the position's keys.
  const TXMLNode* position =
      tree.FindChild("rootgroup", true)->FindChild("slicetreefile", true)->FindChild(
          "sliceposition", true);
  EXPECT_EQ(position->ReadValue("outbox").substr(0, 22), "2.00000000000000E+001 ");
  EXPECT_NE(position->FindChild("positionv5", false), nullptr);

  TQGS_SliceTreeHandler loaded;
  loaded.LoadFromXML(slices, Manager);
  ASSERT_EQ(loaded.GetCount(), 1);
  const TQGS_SliceTreeHandlerEntry& back = *loaded.GetEntry(0);
  EXPECT_FLOAT_EQ(back.MoveX, 3);
  EXPECT_FLOAT_EQ(back.MoveY, -4);
  EXPECT_FLOAT_EQ(back.Scale, 2.5f);
  EXPECT_FLOAT_EQ(back.CurrentZ, 1);
  // Projects keep no platform size: the workbench sets it when it shows the tree.
  EXPECT_FLOAT_EQ(back.GetTree().PlatformX, 0);
  const TQGS_SliceTreeGroup& root = back.GetTree().GetRootGroup();
  EXPECT_EQ(Names(root), "[outer:[inner:first;]third;]second;");
  const TQGS_SliceTreeSlice* firstBack = root.GetGroup(0)->GetGroup(0)->GetSlice(0);
  EXPECT_EQ(&firstBack->GetManagerEntry(), &a);
  EXPECT_EQ(firstBack->Color, 0x123456);
  EXPECT_TRUE(firstBack->Selected);
  EXPECT_TRUE(firstBack->Visible);
  EXPECT_EQ(firstBack->GetPosition().ToText(), moved.ToText());
  const TQGS_SliceTreeSlice* secondBack = root.GetSlice(0);
  EXPECT_FALSE(secondBack->Visible);
  EXPECT_FALSE(secondBack->Selected);
  EXPECT_EQ(secondBack->Color, 0x00FF00);
  // Loaded objects take fresh ids; every slice holds its own reference.
  EXPECT_NE(firstBack->GetID(), first->GetID());
  EXPECT_EQ(a.GetRefCount(), 2);
  EXPECT_EQ(b.GetRefCount(), 4);
}

// A "slicetree" element with the given children replaced or removed.
TXMLNode TreeElement(const std::string& uuid, const std::string& scale, bool withCurrentZ) {
  TXMLNode slices;
  TXMLNode* tree = slices.AddChild("slicetree");
  tree->WriteString("paramuuid", uuid, false);
  tree->WriteVector("movevector", 1, 2, 3);
  tree->WriteString("scale", scale, false);
  if (withCurrentZ) tree->WriteString("currentz", "0.5", false);
  tree->AddChild("rootgroup")->WriteString("name", "", false);
  return slices;
}

TEST_F(SliceTrees, LoadingReadsScaleUUIDAndFailsWhole) {
  Handler->LoadFromXML(TreeElement("", "0", true), Manager);
  ASSERT_EQ(Handler->GetCount(), 1);
  EXPECT_FLOAT_EQ(Handler->GetEntry(0)->Scale, 2);
  EXPECT_FLOAT_EQ(Handler->GetEntry(0)->MoveZ, 3);
  EXPECT_FLOAT_EQ(Handler->GetEntry(0)->CurrentZ, 0.5f);

  // A tree of its own parameters comes first; the default entry is added behind it.
  const std::string uuid = "0102030405060708090A0B0C0D0E0F10";
  Handler->LoadFromXML(TreeElement(uuid, "1", true), Manager);
  ASSERT_EQ(Handler->GetCount(), 2);
  EXPECT_EQ(Handler->GetEntry(0)->ParamUUID.ToString(), uuid);
  EXPECT_EQ(Handler->GetDefaultEntry(), Handler->GetEntry(1));

  // The trees that were there are gone with their ids.
  const int32_t oldID = Handler->GetEntry(0)->GetTreeID();
  Handler->LoadFromXML(TreeElement(uuid, "1", true), Manager);
  EXPECT_EQ(Handler->FindByTreeID(oldID), nullptr);
  EXPECT_EQ(Handler->FindByTreeID(Handler->GetEntry(1)->GetTreeID()), Handler->GetEntry(1));
  // Without "currentz" nothing of the element loads: one empty default entry stays.
  Root().AddGroup("before");
  EXPECT_THROW(Handler->LoadFromXML(TreeElement("", "1", false), Manager), std::exception);
  ASSERT_EQ(Handler->GetCount(), 1);
  EXPECT_EQ(Root().GetGroupCount(), 0);
  TXMLNode noRoot = TreeElement("", "1", true);
  TXMLNode stripped;
  TXMLNode* tree = stripped.AddChild("slicetree");
  tree->WriteVector("movevector", 0, 0, 0);
  tree->WriteString("scale", "1", false);
  tree->WriteString("currentz", "0", false);
  EXPECT_EQ(RaisedMessage([&] { Handler->LoadFromXML(stripped, Manager); }),
            "Value rootgroup not found");
  EXPECT_EQ(Handler->GetCount(), 1);
}

TEST_F(SliceTrees, SliceFlagsAndMissingFilesWhenLoading) {
  TQGS_SliceManagerEntry& a = AddFile({0});
  TXMLNode slices = TreeElement("", "1", true);
  TXMLNode* root = slices.GetChild(0)->FindChild("rootgroup", true);
  struct Case {
    const char* Name;
    const char* Visible;  // nullptr: absent
    bool Expected;
  };
  const Case cases[] = {{"empty", "", true}, {"absent", nullptr, false}, {"one", "1", false}};
  for (const Case& c : cases) {
    TXMLNode* file = root->AddChild("slicetreefile");
    file->WriteString("name", c.Name, false);
    file->WriteString("entryuuid", a.GetUUID().ToString(), false);
    if (c.Visible != nullptr) file->WriteString("visible", c.Visible, false);
  }
  TXMLNode* lost = root->AddChild("slicetreefile");
  lost->WriteString("name", "lost", false);
  lost->WriteString("entryuuid", TUUID::CreateNew().ToString(), false);
  std::vector<std::string> missing;
  Handler->LoadFromXML(slices, Manager, &missing);
  ASSERT_EQ(Root().GetSliceCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Root().GetSlice(i)->Name, cases[i].Name);
    EXPECT_EQ(Root().GetSlice(i)->Visible, cases[i].Expected) << cases[i].Name;
    EXPECT_FALSE(Root().GetSlice(i)->Selected);
  }
  EXPECT_EQ(missing, std::vector<std::string>{"lost"});
}

TEST_F(SliceTrees, LoadedSlicesAreMadeInDocumentOrder) {
  // Slices without a stored placement draw default colours, one after the other as they are
  // made: a slice, a group holding one, and a slice after it take three colours in that order.
  TQGS_SliceManagerEntry& a = AddFile({0});
  TXMLNode slices = TreeElement("", "1", true);
  TXMLNode* root = slices.GetChild(0)->FindChild("rootgroup", true);
  auto addFile = [&](TXMLNode* group, const char* name) {
    TXMLNode* file = group->AddChild("slicetreefile");
    file->WriteString("name", name, false);
    file->WriteString("entryuuid", a.GetUUID().ToString(), false);
  };
  addFile(root, "first");
  TXMLNode* group = root->AddChild("slicetreegroup");
  group->WriteString("name", "g", false);
  addFile(group, "inner");
  addFile(root, "last");
  const int32_t start = TQGS_SliceTreeSlice::GetDefaultColorCounter();
  Handler->LoadFromXML(slices, Manager);
  const TColorManager& colors = ConfigHandler().GetColorManager();
  auto colour = [&](int32_t k) {
    return colors.GetColor("slice_defaultcolor" + std::to_string((start + k) % 8 + 1));
  };
  ASSERT_EQ(Names(Root()), "[g:inner;]first;last;");
  EXPECT_EQ(Root().GetSlice(0)->Color, colour(0));
  EXPECT_EQ(Root().GetGroup(0)->GetSlice(0)->Color, colour(1));
  EXPECT_EQ(Root().GetSlice(1)->Color, colour(2));
  // The group was made before the slice inside it, after the slice before it.
  EXPECT_GT(Root().GetGroup(0)->GetID(), Root().GetSlice(0)->GetID());
  EXPECT_LT(Root().GetGroup(0)->GetID(), Root().GetGroup(0)->GetSlice(0)->GetID());
}

TEST_F(SliceTrees, DefaultColoursCycleOverEverySliceMade) {
  TQGS_SliceManagerEntry& a = AddFile({0});
  const int32_t start = TQGS_SliceTreeSlice::GetDefaultColorCounter();
  std::vector<TQGS_SliceTreeSlice*> made;
  for (int i = 0; i < 5; ++i) made.push_back(Root().AddSlice("s", a, nullptr));
  // Copies draw a colour too (and then take the source's).
  made[0]->ShowOutbox = false;
  made[0]->ShowVertices = made[0]->ShowFilling = made[0]->ShowDirections = true;
  made[0]->Visible = false;
  made.push_back(Root().AddSliceCopy(*made[0], "-copy"));
  EXPECT_FALSE(made.back()->ShowOutbox);
  EXPECT_TRUE(made.back()->ShowVertices && made.back()->ShowFilling && made.back()->ShowDirections);
  EXPECT_FALSE(made.back()->Visible);
  for (int i = 0; i < 3; ++i) made.push_back(Root().AddSlice("s", a, nullptr));
  const TColorManager& colors = ConfigHandler().GetColorManager();
  for (size_t i = 0; i < made.size(); ++i) {
    if (i == 5) continue;
    const int32_t n = static_cast<int32_t>((start + static_cast<int32_t>(i)) % 8) + 1;
    EXPECT_EQ(made[i]->Color, colors.GetColor("slice_defaultcolor" + std::to_string(n))) << i;
  }
  EXPECT_EQ(made[5]->Color, made[0]->Color);
  EXPECT_EQ(made[5]->Name, "s-copy");
  // The ninth slice made gets the first one's colour again.
  EXPECT_EQ(made[8]->Color, made[0]->Color);
  EXPECT_NE(made[7]->Color, made[0]->Color);
}

// ---- structural edits ----

TEST_F(SliceTrees, DroppingSlices) {
  TQGS_SliceManagerEntry& a = AddFile({0});
  TQGS_SliceTreeSlice* first = Root().AddSlice("first", a, nullptr);
  Root().AddSlice("second", a, nullptr);
  const int32_t treeID = Handler->GetDefaultEntry()->GetTreeID();
  // On its own group: to the end, same object.
  Handler->MoveSliceToGroup(Root().GetID(), first->GetID(), treeID);
  EXPECT_EQ(Names(Root()), "second;first;");
  EXPECT_EQ(Root().GetSlice(1), first);
  TQGS_SliceTreeGroup* group = Root().AddGroup("g");
  Handler->MoveSliceToGroup(group->GetID(), first->GetID(), treeID);
  EXPECT_EQ(Names(Root()), "[g:first;]second;");
  EXPECT_EQ(first->GetParent(), group);

  // Into another tree: a selected copy on the same file; the source stays, unselected.
  TQGS_SliceTreeHandlerEntry* other = Handler->AddEntry(nullptr);
  Handler->MoveSliceToGroup(other->GetTree().GetRootGroup().GetID(),
                            Root().GetSlice(0)->GetID(), treeID);
  ASSERT_EQ(other->GetTree().GetRootGroup().GetSliceCount(), 1);
  EXPECT_TRUE(other->GetTree().GetRootGroup().GetSlice(0)->Selected);
  other->GetTree().GetRootGroup().RemoveSlice(other->GetTree().GetRootGroup().GetSlice(0));
  first->Selected = true;
  first->GetPosition().MoveXY(1, 2);
  const int32_t references = a.GetRefCount();
  Handler->MoveSliceToGroup(other->GetTree().GetRootGroup().GetID(), first->GetID(), treeID);
  ASSERT_EQ(other->GetTree().GetRootGroup().GetSliceCount(), 1);
  const TQGS_SliceTreeSlice* copy = other->GetTree().GetRootGroup().GetSlice(0);
  EXPECT_TRUE(copy->Selected);
  EXPECT_FALSE(first->Selected);
  EXPECT_EQ(copy->Name, "first");
  EXPECT_EQ(copy->GetPosition().ToText(), first->GetPosition().ToText());
  EXPECT_EQ(a.GetRefCount(), references + 1);
  EXPECT_EQ(Names(Root()), "[g:first;]second;");
  // Unknown trees or groups change nothing.
  Handler->MoveSliceToGroup(-5, first->GetID(), treeID);
  Handler->MoveSliceToGroup(group->GetID(), first->GetID(), -5);
  EXPECT_EQ(Names(Root()), "[g:first;]second;");
}

TEST_F(SliceTrees, DroppingGroups) {
  TQGS_SliceManagerEntry& a = AddFile({0});
  TQGS_SliceTreeGroup* g = Root().AddGroup("g");
  TQGS_SliceTreeGroup* sub = g->AddGroup("sub");
  sub->AddSlice("s", a, nullptr);
  TQGS_SliceTreeGroup* h = Root().AddGroup("h");
  const int32_t treeID = Handler->GetDefaultEntry()->GetTreeID();
  // On its own subgroup, or on itself: nothing, and nothing raised.
  Handler->MoveGroupToGroup(sub->GetID(), g->GetID(), treeID);
  Handler->MoveGroupToGroup(g->GetID(), g->GetID(), treeID);
  EXPECT_EQ(Names(Root()), "[g:[sub:s;]][h:]");
  // MoveTo itself refuses with the translated message.
  EXPECT_EQ(RaisedMessage([&] { g->MoveTo(*sub); }), "Invalid Element Drag!");
  Handler->MoveGroupToGroup(h->GetID(), g->GetID(), treeID);
  EXPECT_EQ(Names(Root()), "[h:[g:[sub:s;]]]");
  EXPECT_EQ(g->GetParent(), h);
  // Into another tree: a deep copy; the source stays.
  TQGS_SliceTreeHandlerEntry* other = Handler->AddEntry(nullptr);
  Handler->MoveGroupToGroup(other->GetTree().GetRootGroup().GetID(), g->GetID(), treeID);
  EXPECT_EQ(Names(other->GetTree().GetRootGroup()), "[g:[sub:s;]]");
  EXPECT_EQ(Names(Root()), "[h:[g:[sub:s;]]]");
  // A group copied into itself copies what it held before.
  g->AddGroupCopy(*g, "-x");
  EXPECT_EQ(Names(*g), "[sub:s;][g:[sub:s-x;]]");
}

TEST_F(SliceTrees, RemovingGroupsAndSlices) {
  TQGS_SliceManagerEntry& a = AddFile({0});
  Root().AddGroup("empty")->AddGroup("emptier")->AddGroup("emptiest");
  TQGS_SliceTreeGroup* kept = Root().AddGroup("kept");
  kept->AddGroup("gone");
  TQGS_SliceTreeSlice* s = kept->AddSlice("s", a, nullptr);
  kept->AddSlice("t", a, nullptr)->Selected = true;
  Root().AddSlice("u", a, nullptr)->Selected = true;
  Root().RemoveEmptyGroups();
  EXPECT_EQ(Names(Root()), "[kept:s;t;]u;");
  EXPECT_EQ(a.GetRefCount(), 3);
  Root().RemoveFocusedSlices();
  EXPECT_EQ(Names(Root()), "[kept:s;]");
  EXPECT_EQ(a.GetRefCount(), 1);
  // The last reference frees the manager's entry with its file.
  EXPECT_TRUE(Tree().DeleteSlice(s));
  EXPECT_EQ(Manager.GetCount(), 0);
  EXPECT_FALSE(Tree().DeleteSlice(nullptr));
}

// ---- layers, drawing and picking ----

TEST_F(SliceTrees, DrawFractionsAndNumbers) {
  TQGS_SliceManagerEntry& a = AddFile({0});
  TQGS_SliceTreeSlice* s[3];
  for (auto& slice : s) slice = Root().AddSlice("s", a, nullptr);
  TQGS_SliceTreeSlice* nested = Root().AddGroup("g")->AddSlice("n", a, nullptr);
  Root().ShowLayerAtZAll(false, true, 0, nullptr, nullptr);
  TFakeGL gl;
  Tree().Draw(nullptr, 0.5f);
  // The subgroup draws first; each of three slices holds two segments: fractions 1, 0.5, 0
  // draw 2, 1 and 0 segments. The nested one alone in its group draws 0.5 × 2 = 1 segment.
  EXPECT_EQ(gl.CallsStartingWith("glDrawArrays(1,"),
            (std::vector<std::string>{"glDrawArrays(1, 0, 2)", "glDrawArrays(1, 0, 4)",
                                      "glDrawArrays(1, 0, 2)", "glDrawArrays(1, 0, 0)"}));
  EXPECT_EQ(nested->DrawNumber, 1);
  EXPECT_EQ(s[0]->DrawNumber, 2);
  EXPECT_EQ(s[2]->DrawNumber, 4);
  // Hidden slices draw nothing but are numbered.
  s[0]->Visible = false;
  gl.Calls.clear();
  Tree().Draw(nullptr, 1);
  EXPECT_EQ(gl.CallsStartingWith("glDrawArrays(1,").size(), 3u);
  EXPECT_EQ(s[2]->DrawNumber, 4);
}

TEST_F(SliceTrees, PickingPrefersTheSliceDrawnLast) {
  TQGS_SliceManagerEntry& a = AddFile({0});
  TQGS_SliceTreeSlice* nested = Root().AddGroup("g")->AddSlice("n", a, nullptr);
  TQGS_SliceTreeSlice* own = Root().AddSlice("o", a, nullptr);
  Root().ShowLayerAtZAll(false, true, 0, nullptr, nullptr);
  {
    TFakeGL gl;
    Tree().Draw(nullptr, 1);
  }
  // Both at distance 1 from (5, 1): the own slice is drawn after the subgroup's.
  EXPECT_EQ(Root().PickSlice(TSliceSelection::All, 5, 1, 5, 2.5f), own);
  own->Visible = false;
  EXPECT_EQ(Root().PickSlice(TSliceSelection::All, 5, 1, 5, 2.5f), nested);
  // Too far: beyond the maximum distance by more than the tolerance.
  EXPECT_EQ(Root().PickSlice(TSliceSelection::All, 5, 9, 0.5f, 0.25f), nullptr);
  EXPECT_EQ(Root().PickSlice(TSliceSelection::SelectedOnly, 5, 1, 5, 2.5f), nullptr);
  nested->Visible = false;
  EXPECT_EQ(Root().PickSlice(TSliceSelection::All, 5, 1, 5, 2.5f), nullptr);
}

TEST_F(SliceTrees, RectangleSelection) {
  TQGS_SliceManagerEntry& a = AddFile({0, 10}, 0, 10);
  TQGS_SliceManagerEntry& far = AddFile({0, 10}, 100, 10);
  TQGS_SliceTreeSlice* in1 = Root().AddSlice("in1", a, nullptr);
  TQGS_SliceTreeSlice* in2 = Root().AddGroup("g")->AddSlice("in2", a, nullptr);
  TQGS_SliceTreeSlice* out = Root().AddSlice("out", far, nullptr);
  TOutboxRecord box{};
  box.Minimum = {-1, -1, 0, 0};
  box.Maximum = {11, 11, 0, 0};
  in1->Selected = true;
  out->Selected = true;
  Root().SelectByBox(box, false, true, true, 5);
  EXPECT_FALSE(in1->Selected);
  EXPECT_TRUE(in2->Selected);
  EXPECT_TRUE(out->Selected);  // outside: kept by toggle
  Root().SelectByBox(box, false, false, true, 5);
  EXPECT_TRUE(in1->Selected && in2->Selected);
  EXPECT_FALSE(out->Selected);  // replaced
  // The z range of the layers, 0 .. 10, with 0.005 to spare.
  Root().SelectByBox(box, false, false, true, 10.004f);
  EXPECT_TRUE(in1->Selected);
  Root().SelectByBox(box, false, false, true, 10.006f);
  EXPECT_FALSE(in1->Selected);
  // Hidden slices are not selected when only visible ones count, and lose their selection.
  in1->Visible = false;
  in1->Selected = true;
  Root().SelectByBox(box, false, false, true, 5);
  EXPECT_FALSE(in1->Selected);
  Root().SelectByBox(box, false, false, false, 5);
  EXPECT_TRUE(in1->Selected);
  // keep adds.
  out->Selected = true;
  Root().SelectByBox(box, true, false, true, 5);
  EXPECT_TRUE(out->Selected);
}

TEST_F(SliceTrees, CountsAreasAndExactRectangles) {
  const Points square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  auto file = std::make_unique<TMemorySliceFile>(std::vector<float>{0.5f, 4},
                                                 std::vector<std::vector<Points>>{{square}, {square}});
  file->Box.Minimum = {0, 0, 1, 0};
  file->Box.Maximum = {4, 4, 1, 0};
  TQGS_SliceManagerEntry& a = *Manager.AddSliceFile(std::move(file));
  TQGS_SliceTreeSlice* s1 = Root().AddSlice("1", a, nullptr);
  TQGS_SliceTreeSlice* s2 = Root().AddGroup("g")->AddSlice("2", a, nullptr);
  Root().AddSlice("3", a, nullptr);
  s1->Selected = s2->Selected = true;
  EXPECT_EQ(Tree().GetSliceCount(), 3);
  EXPECT_EQ(Tree().GetFocusedCount(), 2);
  // The file's box is widened down to its first layer's height.
  EXPECT_FLOAT_EQ(s1->GetOutbox().Minimum.z, 0.5f);
  EXPECT_FLOAT_EQ(s1->GetOutbox().Maximum.z, 4);
  Root().ShowLayerAtZAll(false, true, 0.5f, nullptr, nullptr);
  const TQGS_LayerStatistics sum = Root().SumLayerStatistics(TSliceSelection::All);
  EXPECT_FLOAT_EQ(sum.Area, 48);
  EXPECT_FLOAT_EQ(sum.ContourLength, 48);
  EXPECT_FLOAT_EQ(Root().SumLayerStatistics(TSliceSelection::SelectedOnly).Area, 32);
  // A rectangle exactly the slices' box holds them.
  TOutboxRecord box{};
  box.Maximum = {4, 4, 0, 0};
  Root().SelectByBox(box, false, false, true, 1);
  EXPECT_EQ(Tree().GetFocusedCount(), 3);
}

TEST_F(SliceTrees, TheTieRuleComparesWithTheBestSoFar) {
  TQGS_SliceManagerEntry& a = AddFile({0});
  // Bottom edges at y 2, 0 and 0.1: distances 3, 1 and 1.1 from (5, -1).
  const float shifts[3] = {2, 0, 0.1f};
  const int32_t numbers[3] = {5, 2, 3};
  std::vector<TQGS_SliceTreeSlice*> slices;
  for (int i = 0; i < 3; ++i) {
    TQGS_Position shifted;
    shifted.MoveXY(0, shifts[i]);
    slices.push_back(Root().AddSlice("s", a, &shifted));
  }
  Root().ShowLayerAtZAll(false, true, 0, nullptr, nullptr);
  for (int i = 0; i < 3; ++i) slices[i]->DrawNumber = numbers[i];
  // The second is nearer than the first; the third lies within the tolerance of it and was
  // drawn later than it, though earlier than the first.
  float distance = 0;
  EXPECT_EQ(Root().FindNearestSlice(TSliceSelection::All, distance, 5, -1, 0.5f), slices[2]);
  EXPECT_NEAR(distance, 1.1f, 1e-5);
}

TEST(SelectionBox, HitTests) {
  TOutboxRecord box{};
  box.Minimum = {0, 0, 0, 0};
  box.Maximum = {10, 10, 0, 0};
  struct Case {
    float X, Y;
    int32_t Hit, Edge;
  };
  const Case cases[] = {
      {5, 5, 1, 5},    // centre
      {0, 0, 3, 0},    // corner
      {10, 10, 3, 0},  // corner
      {0, 5, 2, 3},    // middle of the left side
      {10, 5, 2, 4},   // right side
      {5, 0, 2, 2},    // bottom
      {5, 10, 2, 1},   // top
      {0, 1.5f, 1, 0}, // the left side below its handle: the outline
      {0, 2.1f, 2, 3}, // handle from 30 % less the tolerance
      {3, 3, 0, 0},    // inside, off the centre
      {20, 20, 0, 0},  // outside
  };
  for (const Case& c : cases) {
    int32_t edge = -1;
    EXPECT_EQ(PickSelectionBox(box, edge, c.X, c.Y, 1), c.Hit) << c.X << "," << c.Y;
    EXPECT_EQ(edge, c.Edge) << c.X << "," << c.Y;
  }
  EXPECT_EQ(PickBoxCorner(box, 0.5f, 9.5f, 1), 3);
  EXPECT_EQ(PickBoxCorner(box, 9.5f, 0.5f, 1), 2);
  EXPECT_EQ(PickBoxCorner(box, 9.5f, 9.5f, 1), 4);
  // A tiny box: every corner is near, the last one wins.
  TOutboxRecord tiny{};
  EXPECT_EQ(PickBoxCorner(tiny, 0, 0, 1), 4);
  EXPECT_TRUE(IsOnBoxOutline(box, -0.5f, 10.5f, 1));
  EXPECT_TRUE(IsOnBoxOutline(box, 11, 0, 1));  // the ends of the ranges count
  int32_t edge = 0;
  EXPECT_EQ(PickSelectionBox(box, edge, 2, 0, 1), 2);  // 30 % less the tolerance, exactly
  EXPECT_EQ(edge, 2);
  EXPECT_EQ(PickSelectionBox(box, edge, 8, 10, 1), 2);
  EXPECT_EQ(edge, 1);
  EXPECT_FALSE(IsOnBoxOutline(box, -0.5f, 11.5f, 1));
}

TEST_F(SliceTrees, SelectionGroupAndVisibility) {
  TQGS_SliceManagerEntry& a = AddFile({0});
  TQGS_SliceTreeGroup* g = Root().AddGroup("g");
  TQGS_SliceTreeGroup* deep = g->AddGroup("deep");
  TQGS_SliceTreeGroup* h = Root().AddGroup("h");
  TQGS_SliceTreeSlice* d = deep->AddSlice("d", a, nullptr);
  TQGS_SliceTreeSlice* e = deep->AddSlice("e", a, nullptr);
  TQGS_SliceTreeSlice* x = h->AddSlice("x", a, nullptr);
  EXPECT_EQ(Root().FindSelectionGroup(false), &Root());
  EXPECT_EQ(Root().FindSelectionGroup(true), nullptr);
  d->Selected = e->Selected = true;
  EXPECT_EQ(Root().FindSelectionGroup(false), deep);
  x->Selected = true;
  EXPECT_EQ(Root().FindSelectionGroup(false), &Root());
  x->Selected = false;
  g->AddSlice("own", a, nullptr)->Selected = true;
  EXPECT_EQ(Root().FindSelectionGroup(false), g);

  EXPECT_EQ(TQGS_SliceTreeGroup(Tree(), nullptr, "").GetVisibilityState(), 0);
  EXPECT_EQ(Root().GetVisibilityState(), 1);
  x->Visible = false;
  EXPECT_EQ(h->GetVisibilityState(), 2);
  EXPECT_EQ(Root().GetVisibilityState(), 3);
  Root().SetVisible(false, true, false);
  EXPECT_FALSE(d->Visible);
  EXPECT_EQ(g->GetVisibilityState(), 2);
  Root().InvertVisibility();
  EXPECT_EQ(Root().GetVisibilityState(), 1);
}

TEST_F(SliceTrees, CommonColourAndSingleSlices) {
  TQGS_SliceManagerEntry& a = AddFile({0});
  EXPECT_EQ(Tree().GetCommonColor(TSliceSelection::All, 77), 77);
  EXPECT_EQ(Tree().GetSingleSlice(), nullptr);
  TQGS_SliceTreeSlice* s1 = Root().AddSlice("1", a, nullptr);
  EXPECT_EQ(Tree().GetSingleSlice(), s1);
  TQGS_SliceTreeSlice* s2 = Root().AddGroup("g")->AddSlice("2", a, nullptr);
  TQGS_SliceTreeSlice* s3 = Root().AddSlice("3", a, nullptr);
  s1->Color = 1;
  s2->Color = 2;
  s3->Color = 1;
  EXPECT_EQ(Tree().GetCommonColor(TSliceSelection::All, 77), 77);
  s2->Selected = true;
  EXPECT_EQ(Tree().GetSingleFocusedSlice(), s2);
  EXPECT_EQ(Tree().GetCommonColor(TSliceSelection::SelectedOnly, 77), 2);
  Root().SetColor(5, TSliceSelection::SelectedOnly);
  EXPECT_EQ(s2->Color, 5);
  EXPECT_EQ(s1->Color, 1);
  Root().SetColor(1, TSliceSelection::All);
  EXPECT_EQ(Tree().GetCommonColor(TSliceSelection::All, 77), 1);
  // Collected: the subgroups' slices first.
  std::vector<TQGS_SliceTreeSlice*> all;
  Root().CollectSlices(all, TSliceSelection::All);
  EXPECT_EQ(all, (std::vector<TQGS_SliceTreeSlice*>{s2, s1, s3}));
  TQGS_SliceFileList list;
  Root().BuildSliceFileList(list, TSliceSelection::All);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetEntry(0)->Tag, static_cast<uintptr_t>(s2->GetID()));
  EXPECT_EQ(list.GetEntry(1)->Name, "1");
}

TEST_F(SliceTrees, TreeLayerMapFollowsTheSlices) {
  TQGS_SliceManagerEntry& a = AddFile({0, 1, 2});
  TQGS_SliceManagerEntry& single = AddFile({5});
  EXPECT_EQ(Tree().GetLayerCount(), 0);
  EXPECT_FLOAT_EQ(Tree().GetLayerZ(0), 0);
  TQGS_SliceTreeSlice* one = Root().AddSlice("one", single, nullptr);
  EXPECT_EQ(Tree().GetLayerCount(), 1);
  // The layer map answers 0 at the key of a one-key map.
  EXPECT_EQ(Tree().FindLayer(5), 0);
  EXPECT_EQ(Tree().FindLayer(4), -1);
  one->MoveZ(1);
  EXPECT_FLOAT_EQ(Tree().GetLayerZ(0), 6);
  TQGS_SliceTreeSlice* s = Root().AddGroup("g")->AddSlice("s", a, nullptr);
  EXPECT_EQ(Tree().GetLayerCount(), 4);
  s->MoveZ(0.5f);
  EXPECT_FLOAT_EQ(Tree().GetLayerZ(0), 0.5f);
  EXPECT_EQ(Tree().FindLayer(1.7f), 1);
  EXPECT_FLOAT_EQ(Tree().GetMaxZ(), 6);
  // Queries without a change build nothing.
  const int32_t builds = Tree().GetLayerMapBuildCount();
  for (int i = 0; i < 3; ++i) Tree().GetLayerZ(i);
  EXPECT_EQ(Tree().GetLayerMapBuildCount(), builds);
  Tree().InvalidateLayerMap();
  Tree().GetLayerCount();
  EXPECT_EQ(Tree().GetLayerMapBuildCount(), builds + 1);
  EXPECT_TRUE(Tree().DeleteSlice(one));
  EXPECT_EQ(Tree().GetLayerCount(), 3);
  // The slice's own heights stay the file's.
  EXPECT_EQ(s->GetLayerIndexAtZ(1.5f), 1);
  EXPECT_EQ(s->GetLayerCount(), 3);
}

TEST_F(SliceTrees, LayersLoadOnlyWhenNeeded) {
  TQGS_SliceManagerEntry& a = AddFile({0, 1});
  TQGS_SliceTreeSlice* s = Root().AddSlice("s", a, nullptr);
  std::vector<int32_t>& requested = Files.back()->Requested;
  Root().ShowLayerAtZAll(false, true, 1, nullptr, nullptr);
  Root().ShowLayerAtZAll(false, true, 1, nullptr, nullptr);
  EXPECT_EQ(requested, std::vector<int32_t>{1});
  Root().ShowLayerAtZAll(true, true, 1, nullptr, nullptr);
  EXPECT_EQ(requested.size(), 2u);
  Root().SetShowOutbox(false, TSliceSelection::All);
  Root().ShowLayerAtZAll(false, true, 1, nullptr, nullptr);
  EXPECT_EQ(requested.size(), 2u);
  Root().SetShowFilling(true, TSliceSelection::All);
  Root().ShowLayerAtZAll(false, true, 1, nullptr, nullptr);
  EXPECT_EQ(requested.size(), 3u);
  EXPECT_NE(s->GetDrawing().GetFillLines(), nullptr);
  // A height that is no layer gives an empty drawing that never asks the file.
  Root().ShowLayerAtZAll(false, true, 7, nullptr, nullptr);
  EXPECT_EQ(requested.size(), 3u);
  EXPECT_EQ(s->GetDrawing().GetLayerID(), -1);
  const TQGS_LayerStatistics none = Root().SumLayerStatistics(TSliceSelection::All);
  EXPECT_FLOAT_EQ(none.ContourLength, 0);
  Root().ShowLayerAtZAll(false, true, 0, nullptr, nullptr);
  EXPECT_FLOAT_EQ(Root().SumLayerStatistics(TSliceSelection::All).ContourLength, 20);
  EXPECT_FLOAT_EQ(Root().SumLayerStatistics(TSliceSelection::SelectedOnly).ContourLength, 0);
  // Moves reload at the next show.
  Root().MoveAll({1, 0, 0}, TSliceSelection::All);
  EXPECT_EQ(s->GetDrawing().GetLayerID(), -1);
}

TEST_F(SliceTrees, OutboxesAndTransforms) {
  TQGS_SliceManagerEntry& a = AddFile({0, 4}, 0, 10);
  TQGS_SliceTreeSlice* s = Root().AddSlice("s", a, nullptr);
  TOutboxRecord box = s->GetOutbox();
  EXPECT_FLOAT_EQ(box.Maximum.x, 10);
  EXPECT_FLOAT_EQ(box.Maximum.z, 4);  // widened to the layer heights
  Root().MoveAll({5, 1, 2}, TSliceSelection::All);
  box = Root().GetOutbox();
  EXPECT_FLOAT_EQ(box.Minimum.x, 5);
  EXPECT_FLOAT_EQ(box.Maximum.y, 11);
  EXPECT_FLOAT_EQ(box.Minimum.z, 2);
  const TOutboxRecord none = Root().GetFocusedOutbox();
  EXPECT_FLOAT_EQ(none.Maximum.x, 0);
  Root().ScaleAll({5, 1, 0}, TSliceSelection::All, 2, 1);
  EXPECT_FLOAT_EQ(Root().GetOutbox().Maximum.x, 25);
  Root().RotateAll({5, 1, 0}, TSliceSelection::All, static_cast<float>(M_PI));
  EXPECT_NEAR(Root().GetOutbox().Minimum.x, -15, 1e-4);
}

TEST_F(SliceTrees, ScreenAndSlicePlane) {
  TQGS_SliceTreeHandlerEntry& entry = *Handler->GetDefaultEntry();
  const TViewPort view(0, 0, 1000, 800);
  entry.Scale = 2;
  entry.MoveX = 10;
  entry.MoveY = 5;
  const TVector3f p = entry.ScreenToSlice(view, 100, 700);
  EXPECT_FLOAT_EQ(p.x, 40);
  EXPECT_FLOAT_EQ(p.y, 45);  // y up: (800 - 700) / 2 - 5
  const TIntPoint2D q = entry.SliceToScreen(view, 40.2f, 45.3f);
  EXPECT_EQ(q.x, 100);
  EXPECT_EQ(q.y, 699);  // 800 - 50.3 × 2 = 699.4 rounds to 699
  // Far off the screen the pixels clamp to the integer range.
  entry.Scale = 1e30f;
  const TIntPoint2D far = entry.SliceToScreen(view, 1e10f, 1e10f);
  EXPECT_EQ(far.x, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(far.y, std::numeric_limits<int32_t>::min());
  entry.Scale = std::numeric_limits<float>::infinity();
  EXPECT_EQ(entry.SliceToScreen(view, -10, 0).x, 0);  // 0 × ∞ is no number
}

}  // namespace
