/*
 * Checks the rows that mirror a tree of slices and slice groups: how they follow the tree, take
 * clicks and drops, and pass selection both ways. A test changes the slice tree, calls Rebuild on
 * the section and then looks its rows up by the id of their object. With no view present, the
 * row's left edge and width are set by hand and the mouse is a plain x position. What the rows ask
 * of the rest of the program arrives as module events, which the fixture records in order for
 * comparison. Lookups are repeated after moves, because a moved object can get a new row.
 */
#include "slicebench/KorvaneTreeHandler_QGS_Slice.h"

#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "meshformats/TranslatedInputQuery.h"
#include "slicebench/QGS_SliceObject.h"
#include "slices/QGS_SliceFile.h"
#include "tests/RaisedMessage.h"
#include "tests/shell/WidgetApplication.h"
#include "tests/slices/SliceTestHelpers.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using slicetest::TMemorySliceFile;

// The "Slices" section bound to the process's default slice tree, in a model tree without a
// view; the slices come from a manager that outlives the tree.
class SliceRows : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    // Drops a slice tree left in the process by an earlier test, so the counts below start from an
    // empty root group.
    FreeSliceTreeHandler();
    Section = new TKorvaneTreeEntry_Section_QGS_Slices(&Rows);
    Rows.AddEntry(Section, nullptr);
    Section->AttachHandlerEntry(SliceTreeHandler().GetDefaultEntry());
    // The events only note their names. Tests compare the whole list, so the order and number of
    // the events matter as much as their presence.
    for (const char* name : {"laminor_updatecurrentslice", "laminor_updatetoolbuttonstatus",
                             "laminor_updatemenucheckboxes", "dorender"})
      ModuleEventHandler().RegisterEvent(
          std::make_unique<TModuleSimpleEvent>(name, [this, name] { Fired.push_back(name); }),
          "test");
    // The ids are copied out while the event runs, so a recorded request does not depend on the
    // sender afterwards.
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleNotifyEvent>("laminor_slicetoslicegroup",
                                             [this](TObject* sender) {
                                               auto* request = dynamic_cast<TSliceObject*>(sender);
                                               ASSERT_NE(request, nullptr);
                                               std::vector<int32_t> ids;
                                               for (int32_t i = 0; i < request->GetCount(); ++i)
                                                 ids.push_back(request->GetMeshID(i));
                                               Requests.push_back({request->TargetGroupID, ids});
                                             }),
        "test");
  }
  void TearDown() override {
    // The slice tree goes here, before the fixture's members are destroyed, because its slices
    // refer to files held by Manager.
    FreeSliceTreeHandler();
    ModuleEventHandler().Clear();
    // A test's handler may hold references to its local variables, so it must not stay installed
    // once the test is over.
    SetInputQueryHandler({});
  }

  TQGS_SliceTreeGroup& Root() { return SliceTreeHandler().GetDefaultEntry()->GetTree().GetRootGroup(); }
  // The manager takes the file over and the group gets a reference to it, so the file has to live
  // as long as the slice does.
  TQGS_SliceTreeSlice* AddSlice(TQGS_SliceTreeGroup& group, const std::string& name) {
    auto file = std::make_unique<TMemorySliceFile>(std::vector<float>{0, 1});
    return group.AddSlice(name, *Manager.AddSliceFile(std::move(file)), nullptr);
  }
  template <class TRow>
  TRow* RowOf(int32_t id) {
    // Finds a row by the id of its slice or group and by its type. Look it up anew after a rebuild
    // or a drop instead of keeping the pointer.
    return Rows.FindEntry<TRow>(static_cast<uintptr_t>(id));
  }
  static std::string Hint(TKorvaneTreeEntry* row, int x) {
    std::string hint;
    // The height is fixed at 5, since the zones of a row differ in x alone. An empty text means
    // that the spot has no hint.
    row->GetHint(QPoint(x, 5), 0, hint);
    return hint;
  }

  struct TRequest {
    int32_t Target;
    std::vector<int32_t> PartIDs;
  };

  // Members are destroyed in reverse order, so declaring the manager first lets it go last, after
  // the rows.
  TQGS_SliceManager Manager;
  TKorvaneTreeHandler Rows;
  TKorvaneTreeEntry_Section_QGS_Slices* Section = nullptr;
  std::vector<std::string> Fired;
  std::vector<TRequest> Requests;
};

TEST_F(SliceRows, TheSectionMirrorsTheTreeAndKeepsRowsOfObjectsThatStay) {
  TQGS_SliceTreeGroup* group = Root().AddGroup("g");
  TQGS_SliceTreeSlice* inner = AddSlice(*group, "inner");
  TQGS_SliceTreeSlice* outer = AddSlice(Root(), "outer");
  // Set before the first rebuild, to see that a newly made row takes over the selection of its
  // slice.
  outer->Selected = true;
  Section->Rebuild();
  auto* groupRow = RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(group->GetID());
  auto* innerRow = RowOf<TKorvaneTreeEntry_QGS_SliceFile>(inner->GetID());
  ASSERT_NE(groupRow, nullptr);
  ASSERT_NE(innerRow, nullptr);
  EXPECT_EQ(innerRow->GetParent(), groupRow);
  EXPECT_EQ(groupRow->GetParent(), Section);
  EXPECT_EQ(group->TreeEntry, groupRow);
  EXPECT_TRUE(RowOf<TKorvaneTreeEntry_QGS_SliceFile>(outer->GetID())->IsSelected());
  EXPECT_EQ(TKorvaneTreeEntry_Section_QGS_Slices::FindSection(&Rows), Section);
  EXPECT_EQ(Section->GetSortOrder(), 200);
  EXPECT_EQ(groupRow->GetSortOrder(), 90);
  EXPECT_EQ(Section->GetTreeID(), SliceTreeHandler().GetDefaultEntry()->GetTreeID());
  // A second rebuild keeps the rows; a moved slice gets a new one under its new group.
  Section->Rebuild();
  EXPECT_EQ(RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(group->GetID()), groupRow);
  // Moves the slice in the tree alone; its row follows with the next rebuild.
  outer->MoveToGroup(*group);
  Section->Rebuild();
  EXPECT_EQ(RowOf<TKorvaneTreeEntry_QGS_SliceFile>(outer->GetID())->GetParent(), groupRow);
  // A row whose object lost its back reference is a broken mirror.
  group->TreeEntry = nullptr;
  EXPECT_EQ(RaisedMessage([&] { Section->Rebuild(); }), "unknown VD-TreeSliceGroup");
  // The rebuild broke off halfway, and the rows must still not be left in their updating state.
  EXPECT_FALSE(Rows.IsUpdating());
  // Puts the reference back so that the clean-up finds tree and rows in agreement again.
  group->TreeEntry = groupRow;
}

TEST_F(SliceRows, AClickInTheVisibilityZoneTogglesTheSliceAndIsHandled) {
  TQGS_SliceTreeSlice* slice = AddSlice(Root(), "s");
  Section->Rebuild();
  auto* row = RowOf<TKorvaneTreeEntry_QGS_SliceFile>(slice->GetID());
  // No view lays the row out, so its left edge and width are given here; the zones are counted
  // from them.
  row->ContentLeft = 40;
  row->ClientWidth = 300;
  struct Case {
    int X;
    bool Handled;
    bool Visible;
  };
  // Zone 40 + 20 < x < 40 + 38.
  for (const Case c : {Case{50, false, true}, Case{60, false, true}, Case{61, true, false},
                       Case{77, true, true}, Case{78, false, true}}) {
    Fired.clear();
    EXPECT_EQ(row->MouseDown(mbLeft, 0, QPoint(c.X, 5)), c.Handled) << c.X;
    EXPECT_EQ(slice->Visible, c.Visible) << c.X;
    // The same three events come whether or not the click hit the zone, so a miss is told by the
    // return value and the visibility alone.
    EXPECT_EQ(Fired, (std::vector<std::string>{"laminor_updatecurrentslice",
                                               "laminor_updatetoolbuttonstatus", "dorender"}));
  }
  // At 61 the left button would toggle the slice; the right one must leave it visible.
  EXPECT_FALSE(row->MouseDown(mbRight, 0, QPoint(61, 5)));
  EXPECT_TRUE(slice->Visible);
  // Hints: colour, visibility, remove; nothing elsewhere.
  EXPECT_EQ(Hint(row, 45), "Change Color");
  EXPECT_EQ(Hint(row, 65), "Hide Slice");
  EXPECT_EQ(Hint(row, 100), "");
  // The remove zone is counted from the right edge: 283 is 17 less than the width of 300.
  EXPECT_EQ(Hint(row, 283), "Remove Slice");
  // Changed directly and without a rebuild: the hint reads the slice's present state.
  slice->Visible = false;
  EXPECT_EQ(Hint(row, 65), "Show Slice");
}

TEST_F(SliceRows, AGroupHidesAllWhenAllAreVisibleAndShowsAllOtherwise) {
  TQGS_SliceTreeGroup* group = Root().AddGroup("g");
  TQGS_SliceTreeSlice* a = AddSlice(*group, "a");
  TQGS_SliceTreeSlice* b = AddSlice(*group, "b");
  Section->Rebuild();
  auto* row = RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(group->GetID());
  row->ContentLeft = 20;
  row->ClientWidth = 300;
  EXPECT_EQ(Hint(row, 45), "Hide Group");
  EXPECT_EQ(Hint(row, 290), "Remove Group");
  // Both slices are visible, so the click hides both; once they are hidden the hint offers to show
  // the group.
  EXPECT_TRUE(row->MouseDown(mbLeft, 0, QPoint(45, 5)));
  EXPECT_FALSE(a->Visible);
  EXPECT_FALSE(b->Visible);
  EXPECT_EQ(Hint(row, 45), "Show Group");
  // Mixed: the click shows all.
  a->Visible = true;
  EXPECT_TRUE(row->MouseDown(mbLeft, 0, QPoint(45, 5)));
  EXPECT_TRUE(a->Visible);
  EXPECT_TRUE(b->Visible);
  // 30 lies before the group's zone: the click is not handled and the slices keep their state.
  EXPECT_FALSE(row->MouseDown(mbLeft, 0, QPoint(30, 5)));
  EXPECT_TRUE(a->Visible);
}

TEST_F(SliceRows, AGroupCannotBeDroppedIntoItselfOrBelowItself) {
  TQGS_SliceTreeGroup* outer = Root().AddGroup("outer");
  TQGS_SliceTreeGroup* inner = outer->AddGroup("inner");
  TQGS_SliceTreeGroup* other = Root().AddGroup("other");
  TQGS_SliceTreeSlice* slice = AddSlice(*inner, "s");
  Section->Rebuild();
  const int32_t treeID = Section->GetTreeID();
  TDragDropHandler drag;
  drag.BeginDrag();
  // The drag item names the group by tree id and group id and holds no pointer to it, so the row
  // has to look the group up to judge the drop.
  drag.AddItem(new TDragDropItem_QGS_SliceGroup(treeID, outer->GetID()));
  EXPECT_FALSE(RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(outer->GetID())->AcceptsDrop(&drag));
  EXPECT_FALSE(RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(inner->GetID())->AcceptsDrop(&drag));
  // The slice lies in the inner group, so a drop on it would aim at a group below the one being
  // dragged.
  EXPECT_FALSE(RowOf<TKorvaneTreeEntry_QGS_SliceFile>(slice->GetID())->AcceptsDrop(&drag));
  EXPECT_TRUE(RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(other->GetID())->AcceptsDrop(&drag));
  EXPECT_TRUE(Section->AcceptsDrop(&drag));
  // A group the tree does not know, and slices, are accepted.
  drag.BeginDrag();
  // No group has this id, so there is none whose descendants could include the target.
  drag.AddItem(new TDragDropItem_QGS_SliceGroup(treeID, 999999));
  drag.AddItem(new TDragDropItem_QGS_SliceFile(slice->GetID(), treeID));
  EXPECT_TRUE(RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(inner->GetID())->AcceptsDrop(&drag));
  // Dropping the outer group on the other one moves it there.
  drag.BeginDrag();
  drag.AddItem(new TDragDropItem_QGS_SliceGroup(treeID, outer->GetID()));
  RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(other->GetID())->Drop(&drag);
  EXPECT_EQ(outer->GetParent(), other);
  // No rebuild is called in between: the drop itself brings the rows up to date with the moved
  // group.
  EXPECT_EQ(RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(outer->GetID())->GetParent(),
            RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(other->GetID()));
}

TEST_F(SliceRows, PartsDroppedOnAGroupOrASliceAskForOneSlicingOfThatGroup) {
  TQGS_SliceTreeGroup* group = Root().AddGroup("g");
  TQGS_SliceTreeSlice* slice = AddSlice(*group, "s");
  Section->Rebuild();
  TDragDropHandler drag;
  drag.BeginDrag();
  for (const int32_t part : {11, 12, 13}) drag.AddItem(new TDragDropItem_QGM_Mesh(part, 1));
  RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(group->GetID())->Drop(&drag);
  // Three parts make one request that carries all their ids, and not one request for each part.
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Target, group->GetID());
  EXPECT_EQ(Requests[0].PartIDs, (std::vector<int32_t>{11, 12, 13}));
  // On a slice: the slice's group, the last dragged part first; once only.
  RowOf<TKorvaneTreeEntry_QGS_SliceFile>(slice->GetID())->Drop(&drag);
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[1].Target, group->GetID());
  EXPECT_EQ(Requests[1].PartIDs, (std::vector<int32_t>{13, 12, 11}));
  // The drop on the group left the items in place, which let the same drag be dropped again on the
  // slice. That second drop took them out, so the next part is added to an empty drag.
  EXPECT_EQ(drag.GetItemCount(), 0);
  // On the section: the root group.
  drag.AddItem(new TDragDropItem_QGM_Mesh(21, 1));
  Section->Drop(&drag);
  ASSERT_EQ(Requests.size(), 3u);
  EXPECT_EQ(Requests[2].Target, Root().GetID());
}

TEST_F(SliceRows, TheSlicePopupIsForTheFocusedRowAndMergesOnlySeveralSlices) {
  TQGS_SliceTreeSlice* a = AddSlice(Root(), "a");
  TQGS_SliceTreeSlice* b = AddSlice(Root(), "b");
  Section->Rebuild();
  auto* row = RowOf<TKorvaneTreeEntry_QGS_SliceFile>(a->GetID());
  QMenu popup;
  // The row is not focused yet, so the menu stays empty.
  row->MouseUp(&popup);
  EXPECT_TRUE(popup.actions().isEmpty());
  row->SelectNode();
  a->Selected = true;
  // Each call fills a new menu, so items from an earlier call cannot be counted. The entry sits
  // one submenu down, and a missing one is reported as a failure of its own, since a plain false
  // would look like a disabled item.
  const auto mergeEnabled = [&] {
    QMenu menu;
    row->MouseUp(&menu);
    for (QAction* action : menu.actions())
      if (action->menu() != nullptr)
        for (QAction* inner : action->menu()->actions())
          if (inner->text() == "Merge Slices") return inner->isEnabled();
    ADD_FAILURE() << "no Merge Slices item";
    return false;
  };
  EXPECT_FALSE(mergeEnabled());
  // The second selected slice is what enables merging; with one selected the entry was there but
  // disabled.
  b->Selected = true;
  EXPECT_TRUE(mergeEnabled());
}

TEST_F(SliceRows, OnlyTheSectionAddsAGroupWithAnEmptyName) {
  TQGS_SliceTreeGroup* group = Root().AddGroup("g");
  TQGS_SliceTreeSlice* slice = AddSlice(*group, "s");
  Section->Rebuild();
  std::string offered;
  // Stands in for the input box: the value comes in as the proposed name and goes out as the
  // answer. Clearing it and returning true amounts to confirming an empty name.
  SetInputQueryHandler([&](const std::string&, const std::string&, std::string& value) {
    offered = value;
    value.clear();
    return true;
  });
  RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(group->GetID())->CreateNewGroupClick();
  RowOf<TKorvaneTreeEntry_QGS_SliceFile>(slice->GetID())->CreateNewGroupClick();
  // Proves that the question was asked, so the missing groups are due to the empty name and not to
  // a click that did nothing.
  EXPECT_EQ(offered, "New Group");
  EXPECT_EQ(group->GetGroupCount(), 0);
  EXPECT_EQ(Root().GetGroupCount(), 1);
  Section->CreateNewGroupClick();
  ASSERT_EQ(Root().GetGroupCount(), 2);
  EXPECT_EQ(Root().GetGroup(1)->Name, "");
  // The new group has its row already, without a rebuild called from here.
  EXPECT_NE(RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(Root().GetGroup(1)->GetID()), nullptr);
  // A name adds below the group, and below the slice's group.
  SetInputQueryHandler([](const std::string&, const std::string&, std::string& value) {
    value = "sub";
    return true;
  });
  RowOf<TKorvaneTreeEntry_QGS_SliceFile>(slice->GetID())->CreateNewGroupClick();
  ASSERT_EQ(group->GetGroupCount(), 1);
  EXPECT_EQ(group->GetGroup(0)->Name, "sub");
}

TEST_F(SliceRows, ASelectedGroupCountsItselfAndEverythingBelowAndGoesWhole) {
  TQGS_SliceTreeGroup* group = Root().AddGroup("g");
  group->AddGroup("sub");
  AddSlice(*group, "a");
  AddSlice(*group, "b");
  TQGS_SliceTreeSlice* loose = AddSlice(Root(), "loose");
  Section->Rebuild();
  EXPECT_EQ(Section->CountSelectedNodes(), 0);
  RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(group->GetID())->SetSelected(true);
  // The group itself, its subgroup and the slices a and b make 4, although just one row was
  // selected.
  EXPECT_EQ(Section->CountSelectedNodes(), 4);
  // Reading the node selection selects every slice of the group.
  Section->ReadSelectionFromTree();
  EXPECT_TRUE(group->GetSlice(0)->Selected);
  EXPECT_TRUE(group->GetSlice(1)->Selected);
  EXPECT_FALSE(loose->Selected);
  // One selected row takes the whole branch with it; the loose slice was not selected and remains.
  Section->RemoveSelectedEntries();
  EXPECT_EQ(Root().GetGroupCount(), 0);
  EXPECT_EQ(Root().GetSliceCount(), 1);
  EXPECT_EQ(Section->CountSelectedNodes(), 0);
  // A selected slice flag reaches its row.
  loose->Selected = true;
  // The opposite direction to ReadSelectionFromTree: here the slice's flag is the source and the
  // row takes it over.
  Section->WriteSelectionToTree();
  EXPECT_TRUE(RowOf<TKorvaneTreeEntry_QGS_SliceFile>(loose->GetID())->IsSelected());
  EXPECT_EQ(Section->CountSelectedNodes(), 1);
}

TEST_F(SliceRows, DoubleClicksActByZoneAndDroppedSlicesMove) {
  TQGS_SliceTreeGroup* group = Root().AddGroup("g");
  TQGS_SliceTreeSlice* slice = AddSlice(Root(), "s");
  Section->Rebuild();
  std::vector<std::string> fired;
  for (const char* name : {"laminor_menu_changecolor", "laminor_menu_closeselected",
                           "laminor_menu_openslicefile"})
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleNotifyEvent>(name, [&fired, name](TObject*) { fired.push_back(name); }),
        "test");
  auto* fileRow = RowOf<TKorvaneTreeEntry_QGS_SliceFile>(slice->GetID());
  fileRow->ContentLeft = 40;
  fileRow->ClientWidth = 300;
  for (const int x : {41, 58, 100, 282, 283}) fileRow->DblClick(QPoint(x, 5));
  // Five double clicks give two events, one for the colour and one for closing, so the other three
  // positions do nothing. 282 and 283 lie on either side of the edge of the remove zone.
  EXPECT_EQ(fired, (std::vector<std::string>{"laminor_menu_changecolor", "laminor_menu_closeselected"}));
  fired.clear();
  auto* groupRow = RowOf<TKorvaneTreeEntry_QGS_SliceGroup>(group->GetID());
  groupRow->ClientWidth = 300;
  for (const int x : {45, 282, 283}) groupRow->DblClick(QPoint(x, 5));
  Section->ClientWidth = 300;
  for (const int x : {100, 282, 283}) Section->DblClick(QPoint(x, 5));
  // Six double clicks on the two rows give two events, the last of them the section's offer to
  // open a slice file.
  EXPECT_EQ(fired, (std::vector<std::string>{"laminor_menu_closeselected", "laminor_menu_openslicefile"}));
  // A slice dropped on the group moves there and gets a row below it.
  TDragDropHandler drag;
  drag.BeginDrag();
  // The row supplies its own drag item here, so the test covers the whole way from the dragged row
  // to the drop.
  ASSERT_TRUE(fileRow->AddDragItems(&drag));
  groupRow->Drop(&drag);
  EXPECT_EQ(slice->GetParent(), group);
  // The row is looked up again because the slice has changed its group; fileRow belongs to the old
  // place and is not used from here on.
  EXPECT_EQ(RowOf<TKorvaneTreeEntry_QGS_SliceFile>(slice->GetID())->GetParent(), groupRow);
  // Moving an existing slice must not ask for a new slicing, as dropped parts do.
  EXPECT_TRUE(Requests.empty());
  // Selecting the row selects the slice and says so; the group row then asks for a render.
  Fired.clear();
  RowOf<TKorvaneTreeEntry_QGS_SliceFile>(slice->GetID())->SetSelected(true);
  Section->ReadSelectionFromTree();
  EXPECT_TRUE(slice->Selected);
  EXPECT_EQ(Fired, (std::vector<std::string>{"laminor_updatemenucheckboxes",
                                             "laminor_updatecurrentslice", "dorender", "dorender"}));
}

}  // namespace
