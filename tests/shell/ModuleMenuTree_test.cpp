/*
 * Tests a menu tree whose entries are addressed by backslash-separated paths and can hold records
 * of several owning modules. Marking a chain of modules as active and then syncing decides which
 * record a menu item shows, and whether the item exists at all. The tests mostly add entries, call
 * Activate and read the resulting Qt actions, for the main menu bar as well as for popup trees.
 * Clicks reach a callback or a named event, and the setters change an item already shown without
 * another sync.
 */
#include "shell/ModuleMenuTree.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <string>
#include <vector>

#include "WidgetApplication.h"
#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"
#include "shell/ModuleIconList.h"
#include "foundation/QMS_ModuleEvents.h"
#include "tests/common/ProcessSettings.h"

namespace {

// Supplies strings for the text keys used below. Entries added with an empty key get their text by
// setting Caption on the returned record instead.
class ModuleMenuTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWidgetApplication();
    StringResources().AddString("MENU_VIEW", "View");
    StringResources().AddString("MENU_ZOOM_A", "Zoom A");
    StringResources().AddString("MENU_ZOOM_B", "Zoom B");
    StringResources().AddString("MENU_PROJECT", "Project");
  }

  // The chain from the active module up: the first owner is the active module.
  static void Activate(TModuleMenuTree& tree, const std::vector<int32_t>& chain) {
    // Marks from the previous chain have to go first, or modules no longer active would still
    // count. For the chain {2, 1}, owner 2 is marked as the active module and owner 1 as an
    // ancestor, and only then are the items brought in line.
    tree.ClearActiveOwners();
    for (size_t i = 0; i < chain.size(); ++i) tree.MarkOwnerActive(chain[i], i == 0);
    tree.SyncMenuItems();
  }

  // Taking a QWidget lets it read both QMenu and QMenuBar; the actions come in display order.
  static std::vector<std::string> Texts(const QWidget& widget) {
    std::vector<std::string> texts;
    for (const QAction* action : widget.actions()) texts.push_back(action->text().toStdString());
    return texts;
  }
};

TEST_F(ModuleMenuTreeTest, TheDeepestActiveRecordDecidesAndEqualDepthsKeepTheFirst) {
  TModuleMainMenuTree tree(nullptr);
  std::vector<std::string> clicks;
  // The numbers after the text key are the owner, the wanted position and the depth; 1000000 lies
  // past the end and so appends.
  tree.AddEntry("View", "MENU_VIEW", 1, 1000000, 1, nullptr, "", 0);
  tree.AddEntry(
      "view\\zoom", "MENU_ZOOM_A", 1, 1000000, 1,
      [&clicks](TObject*) { clicks.push_back("depth 1"); }, "", 0);
  tree.AddEntry(
      "VIEW\\Zoom", "MENU_ZOOM_B", 2, 1000000, 2,
      [&clicks](TObject*) { clicks.push_back("depth 2"); }, "", 0);
  // Disables owner 1's record alone, which has no effect on the item while the deeper record of
  // owner 2 decides.
  tree.FindEntry("view\\zoom")->FindData(1)->SetEnabled(false);

  Activate(tree, {2, 1});
  TMenuTreeEntryItem* item = tree.GetMenuItem("view\\zoom");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text().toStdString(), "Zoom B");
  EXPECT_TRUE(item->isEnabled());
  EXPECT_EQ(item->EntryName, "zoom");
  item->trigger();

  // Without owner 2 the record of depth 1 takes over, with its own text, its callback and the
  // disabled state set above.
  Activate(tree, {1});
  item = tree.GetMenuItem("view\\zoom");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text().toStdString(), "Zoom A");
  EXPECT_FALSE(item->isEnabled());
  item->trigger();  // a disabled item does not click
  tree.SetEnabled("view\\zoom", true, 1);
  item->trigger();
  EXPECT_EQ(clicks, (std::vector<std::string>{"depth 2", "depth 1"}));

  // Equal depths: the record added first is shown.
  tree.AddEntry("view\\grid", "", 1, 1000000, 3, nullptr, "", 0)->Caption = "first";
  tree.AddEntry("view\\grid", "", 2, 1000000, 3, nullptr, "", 0)->Caption = "second";
  Activate(tree, {2, 1});
  // Owner 2 is the active module, yet first wins: with depth 3 on both sides the order of adding
  // decides, not the chain.
  EXPECT_EQ(tree.GetMenuItem("view\\grid")->text().toStdString(), "first");
  EXPECT_EQ(Texts(*tree.GetMenuItem("view")->menu()),
            (std::vector<std::string>{"Zoom B", "first"}));
}

TEST_F(ModuleMenuTreeTest, OwnerOnlyModesFollowTheActiveModule) {
  TModuleMainMenuTree tree(nullptr);
  tree.AddEntry("part", "", 1, 1000000, 0, nullptr, "", 0)->Caption = "Part";
  // Mode 2 hides the item and mode 1 greys it out unless the record's owner is the active module
  // itself; being active as an ancestor is not enough.
  tree.AddEntry("part\\hidden", "", 1, 1000000, 0, nullptr, "", 0)->OwnerOnlyMode = 2;
  tree.AddEntry("part\\greyed", "", 1, 1000000, 0, nullptr, "", 0)->OwnerOnlyMode = 1;
  Activate(tree, {7, 1});  // the owner is an ancestor of the active module
  EXPECT_FALSE(tree.GetMenuItem("part\\hidden")->isVisible());
  EXPECT_FALSE(tree.GetMenuItem("part\\greyed")->isEnabled());
  Activate(tree, {1});
  EXPECT_TRUE(tree.GetMenuItem("part\\hidden")->isVisible());
  EXPECT_TRUE(tree.GetMenuItem("part\\greyed")->isEnabled());
}

TEST_F(ModuleMenuTreeTest, PositionsPlaceOnlyTheLastPartAndAreClamped) {
  TModuleMainMenuTree tree(nullptr);
  tree.AddEntry("edit", "", 1, 1000000, 0, nullptr, "", 0)->Caption = "Edit";
  // The first of these paths also creates project, at index 1 behind edit.
  for (const char* name : {"open", "save", "close"})
    tree.AddEntry(std::string("project\\") + name, "", 1, 1000000, 0, nullptr, "", 0)->Caption =
        name;
  tree.AddEntry("project", "", 1, 0, 0, nullptr, "", 0)->Caption = "Project";
  // The children stand at open 0, save 1 and close 2, so print lands at 3. Inserting new at 0
  // pushes print to 4, and the request for 99 is cut down to the end, index 5.
  tree.AddEntry("project\\print", "", 1, 3, 0, nullptr, "", 0)->Caption = "print";
  tree.AddEntry("project\\new", "", 1, 0, 0, nullptr, "", 0)->Caption = "new";
  tree.AddEntry("project\\export", "", 1, 99, 0, nullptr, "", 0)->Caption = "export";
  // "project" was made last among the areas as an intermediate part and keeps its place.
  EXPECT_EQ(tree.IndexOfEntry("project"), 1);
  EXPECT_EQ(tree.IndexOfEntry("project\\print"), 4);
  EXPECT_EQ(tree.IndexOfEntry("project\\export"), 5);
  Activate(tree, {1});
  EXPECT_EQ(Texts(*tree.GetMenuItem("project")->menu()),
            (std::vector<std::string>{"new", "open", "save", "close", "print", "export"}));
  EXPECT_EQ(Texts(*static_cast<TModuleMainMenuTree&>(tree).GetMenu()),
            (std::vector<std::string>{"Edit", "Project"}));
}

TEST_F(ModuleMenuTreeTest, ItemsComeAndGoWithTheirModules) {
  TModuleMainMenuTree tree(nullptr);
  QMenuBar& bar = *tree.GetMenu();
  tree.AddEntry("slice", "", 5, 1000000, 1, nullptr, "", 0)->Caption = "Slice";
  tree.AddEntry("slice\\cut", "", 5, 1000000, 1, nullptr, "", 0)->Caption = "Cut";
  tree.AddEntry("help", "", 1, 1000000, 0, nullptr, "", 0)->Caption = "Help";
  // Owned by 5 below a parent owned by 1, so it can vanish while help stays.
  tree.AddEntry("help\\about", "", 5, 1000000, 1, nullptr, "", 0)->Caption = "About";
  tree.AddEntry("view\\zoom\\all", "", 1, 1000000, 0, nullptr, "", 0)->Caption = "All";
  Activate(tree, {5, 1});
  EXPECT_EQ(Texts(bar), (std::vector<std::string>{"Slice", "Help"}));
  EXPECT_NE(tree.GetMenuItem("help\\about"), nullptr);
  // A path added without records for its levels shows nothing.
  EXPECT_EQ(tree.GetMenuItem("view"), nullptr);
  EXPECT_EQ(tree.GetMenuItem("view\\zoom\\all"), nullptr);

  Activate(tree, {1});
  EXPECT_EQ(tree.GetMenuItem("slice\\cut"), nullptr);
  // No active owner has a record for slice any more, so the whole branch goes, while help is kept
  // by the record of owner 1.
  EXPECT_EQ(tree.GetMenuItem("slice"), nullptr);
  EXPECT_EQ(tree.GetMenuItem("help\\about"), nullptr);
  ASSERT_NE(tree.GetMenuItem("help"), nullptr);
  EXPECT_EQ(Texts(bar), (std::vector<std::string>{"Help"}));

  Activate(tree, {5, 1});
  // Slice returns in front of Help: the place comes from the order in the tree, not from the order
  // of activation.
  EXPECT_EQ(Texts(bar), (std::vector<std::string>{"Slice", "Help"}));
  // The shown child goes with its parent, and the bar is updated without another Activate.
  tree.RemoveEntry("slice", 5);
  EXPECT_EQ(tree.GetMenuItem("slice\\cut"), nullptr);
  EXPECT_EQ(tree.FindEntry("slice"), nullptr);
  EXPECT_EQ(Texts(bar), (std::vector<std::string>{"Help"}));
}

TEST_F(ModuleMenuTreeTest, SeparatorsAreNumberedPerTree) {
  TModulePopupMenuTreeList popups(nullptr);
  TModulePopupMenuTree& tree = *popups.GetTree("Bauteil");
  // Tree names are case-blind and a repeated request returns the same tree, so the count stays 1.
  EXPECT_EQ(popups.GetTree("bauteil"), &tree);
  EXPECT_EQ(popups.GetTreeCount(), 1);
  tree.AddEntry("project", "MENU_PROJECT", 1, 1000000, 0, nullptr, "", 0);
  tree.AddEntry("project\\open", "", 1, 1000000, 0, nullptr, "", 0)->Caption = "Open";
  // A separator is an entry of its own with a generated name under the given path. The second one
  // becomes _splitter_1, so the two do not fall together on one path.
  tree.AddSeparator("project", 1, 1000000);
  tree.AddEntry("project\\save", "", 1, 1000000, 0, nullptr, "", 0)->Caption = "Save";
  tree.AddSeparator("project", 1, 1000000);
  Activate(tree, {1});
  EXPECT_NE(tree.FindEntry("project\\_splitter_0"), nullptr);
  EXPECT_NE(tree.FindEntry("project\\_splitter_1"), nullptr);
  const QList<QAction*> items = tree.GetMenuItem("project")->menu()->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_TRUE(items[3]->isSeparator());
  EXPECT_EQ(tree.GetMenu()->actions().front()->text().toStdString(), "Project");
}

TEST_F(ModuleMenuTreeTest, MissingPathsGiveTheLastPositionOrRaise) {
  TModuleMainMenuTree tree(nullptr);
  tree.AddEntry("project\\open", "", 1, 1000000, 0, nullptr, "", 0);
  EXPECT_EQ(tree.GetIndexAfter("project\\open", true), 1);
  // A missing path counts as position 1000000, and the place after it as one more. Both lie past
  // the end, so passing them to AddEntry appends. The existing open, at index 0, gives 1.
  EXPECT_EQ(tree.GetIndexAfter("project\\print", false), 1000001);
  EXPECT_EQ(tree.GetIndex("project\\print", false), 1000000);
  try {
    // With true a missing path is an error and no longer falls back to the last position.
    tree.GetIndex("project\\print", true);
    FAIL() << "no exception";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "menu entry not found: project\\print");
  }
}

TEST_F(ModuleMenuTreeTest, EventEntriesCallTheirEventAtOnce) {
  TModulePopupMenuTree tree(nullptr);
  std::vector<TObject*> senders;
  int simple = 0;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleNotifyEvent>("menutest_notify",
                                           [&senders](TObject* s) { senders.push_back(s); }),
      "test");
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("menutest_simple", [&simple] { ++simple; }), "test");
  tree.AddEntry("area", "", 1, 1000000, 0, nullptr, "", 0)->Caption = "Area";
  // Event names are matched without regard to case; this event was registered in lower case.
  tree.AddEventEntry("area\\n", "", 1, 1000000, 0, "MenuTest_Notify", "", 0)->Caption = "n";
  tree.AddEventEntry("area\\s", "", 1, 1000000, 0, "menutest_simple", "", 0)->Caption = "s";
  // No event of this name is registered, and the click on it below passes without effect and
  // without raising.
  tree.AddEventEntry("area\\u", "", 1, 1000000, 0, "menutest_unknown", "", 0)->Caption = "u";
  Activate(tree, {1});
  tree.GetMenuItem("area\\n")->trigger();
  tree.GetMenuItem("area\\s")->trigger();
  tree.GetMenuItem("area\\u")->trigger();
  // The menu item itself arrives as the sender. The counts and the empty queue together show that
  // the events ran inside trigger.
  EXPECT_EQ(senders, (std::vector<TObject*>{tree.GetMenuItem("area\\n")}));
  EXPECT_EQ(simple, 1);
  EXPECT_EQ(ModuleEventHandler().GetQueueCount(), 0);

  TMenuEventItem item(nullptr, "menutest_notify", "Go");
  item.trigger();
  EXPECT_EQ(senders.back(), &item);
  // The callbacks hold references to senders and simple, so they must leave the shared event
  // handler before these locals end.
  ModuleEventHandler().UnregisterEvent("menutest_notify");
  ModuleEventHandler().UnregisterEvent("menutest_simple");
}

TEST_F(ModuleMenuTreeTest, MenuIconsFollowTheSetting) {
  TModuleIconList icons;
  icons.AddResourceIcon("save");
  ConfigHandler().RegisterDefault("general", "showmenuicons", "1");
  TScopedSetting showIcons("general", "showmenuicons", "0");
  // The tree keeps a pointer to icons, which is declared earlier and so outlives it.
  TModuleMainMenuTree tree(&icons);
  tree.AddEntry("project", "", 1, 1000000, 0, nullptr, "Save", 0)->Caption = "Project";
  Activate(tree, {1});
  EXPECT_EQ(tree.GetImages(), nullptr);
  // The index is found even with icons switched off; only the picture is withheld, so turning them
  // on needs no new entry.
  EXPECT_EQ(tree.GetMenuItem("project")->ImageIndex, 0);
  EXPECT_TRUE(tree.GetMenuItem("project")->icon().isNull());
  ConfigHandler().SetBool("general", "showmenuicons", true, true);
  // Carries the changed setting over to items already shown.
  tree.Refresh();
  EXPECT_EQ(tree.GetImages(), &icons);
  EXPECT_FALSE(tree.GetMenuItem("project")->icon().isNull());
}

TEST_F(ModuleMenuTreeTest, SettersUpdateAShownItemAtOnce) {
  TModuleMainMenuTree tree(nullptr);
  tree.AddEntry("edit", "", 1, 1000000, 0, nullptr, "", 0)->Caption = "Edit";
  tree.AddEntry("edit\\undo", "", 1, 1000000, 0, nullptr, "", 0)->Caption = "Undo";
  tree.AddEntry("edit\\undo", "", 2, 1000000, 0, nullptr, "", 0)->Caption = "Undo 2";
  Activate(tree, {2, 1});
  tree.SetChecked("edit\\undo", true);
  EXPECT_TRUE(tree.GetMenuItem("edit\\undo")->isChecked());
  // Both records have depth 0, so the first one, owner 1's, is shown and a change to it reaches
  // the item.
  tree.SetEnabled("edit\\undo", false, 1);
  EXPECT_FALSE(tree.GetMenuItem("edit\\undo")->isEnabled());
  tree.FindEntry("edit\\undo")->SetOwnerCaption("Undo last", 1);
  EXPECT_EQ(tree.GetMenuItem("edit\\undo")->text().toStdString(), "Undo last");
  tree.SetVisible("edit\\undo", false, 2);
  // The record hidden here belongs to owner 2 and is not the one shown, so the item stays visible.
  EXPECT_TRUE(tree.GetMenuItem("edit\\undo")->isVisible());
}

}  // namespace
