/*
 * Checks how key presses, toolbar clicks and menu clicks become orientation commands in a part
 * workbench, and which clicks travel on to its parent. The first test covers the cycle of commands
 * by itself. The others use TPartModule, which notes each command and click before passing it to
 * the base class, so a test can compare both the notes and the resulting orientation code of the
 * view port. The key test also registers an event in the shared module event handler and has to
 * remove it again.
 */
#include "view/ui/KorvaneModule_Bauteil.h"

#include "foundation/Config.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/QMS_ModuleEvents.h"
#include "shell/ModuleMenuTree.h"
#include "tests/shell/WidgetApplication.h"
#include "view/ViewPort.h"

#include <gtest/gtest.h>

#include <QTreeView>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(OrientationCommands, SpaceCyclesForwardAndShiftSpaceBackward) {
  // Orientation codes: 1 top, 2 bottom, 3 left, 4 right, 5 front, 6 back, 7 iso.
  const std::map<std::string, uint8_t> codes = {{"orientation_top", 1},   {"orientation_bottom", 2},
                                                {"orientation_left", 3},  {"orientation_right", 4},
                                                {"orientation_front", 5}, {"orientation_back", 6},
                                                {"orientation_iso", 7}};
  std::vector<std::string> forward;
  // Starting at iso, the last place of the cycle, makes the seven steps begin with top and end
  // with iso again. Each command is turned back into its code to ask for the next one.
  uint8_t code = 7;
  for (int i = 0; i < 7; ++i) {
    forward.push_back(NextOrientationCommand(code));
    code = codes.at(forward.back());
  }
  EXPECT_EQ(forward,
            (std::vector<std::string>{"orientation_top", "orientation_bottom", "orientation_left",
                                      "orientation_right", "orientation_front", "orientation_back",
                                      "orientation_iso"}));
  // Going one step forward and then one back must return to the start for each of the seven codes.
  // This ties the backward order to the forward order without listing it a second time.
  for (const auto& [command, c] : codes) {
    const uint8_t next = codes.at(NextOrientationCommand(c));
    EXPECT_EQ(codes.at(PreviousOrientationCommand(next)), c) << command;
  }
  // Codes outside 1 to 7 have no neighbour in the cycle, so both directions fall back to iso.
  EXPECT_EQ(NextOrientationCommand(0), "orientation_iso");
  EXPECT_EQ(PreviousOrientationCommand(0), "orientation_iso");
  EXPECT_EQ(NextOrientationCommand(200), "orientation_iso");
}

// A part workbench without a scene of its own, so that no render engine is needed; it records
// the orientation commands and hands them on to the 3D-view base, which turns the view port.
class TPartModule : public TKorvaneModule_Bauteil_Virtual {
 public:
  explicit TPartModule(TKorvaneModule_Virtual* parent) : TKorvaneModule_Bauteil_Virtual(parent, false) {}
  void GetFrameName(std::string& name) override { name.clear(); }
  // The command is noted before the base class acts on it. The call to the base must stay, since
  // the tests also expect the view port to turn.
  void HandleOrientationCommand(const std::string& command) override {
    Commands.push_back(command);
    TKorvaneModule_Bauteil_Virtual::HandleOrientationCommand(command);
  }
  void ToolbarButtonClick(const std::string& bar, const std::string& button) override {
    Clicks.push_back(bar + "/" + button);
    TKorvaneModule_Bauteil_Virtual::ToolbarButtonClick(bar, button);
  }
  void MenuClick(TModuleMenuTreeEntry* entry) override {
    Clicks.push_back("menu " + entry->GetName());
    TKorvaneModule_Bauteil_Virtual::MenuClick(entry);
  }

  std::vector<std::string> Commands;
  // Toolbar clicks are kept as "bar/button" and menu clicks as "menu " plus the entry's name. In a
  // parent module this list shows what a child has handed up.
  std::vector<std::string> Clicks;
};

TEST(PartModuleBase, SpaceTurnsTheViewOnlyWhereTheFocusAllowsIt) {
  // Qt needs its application object before the first widget is created, so this comes ahead of the
  // edit field and the tree.
  EnsureWidgetApplication();
  RegisterShortcutDefaults(ConfigHandler());
  QWidget edit;  // stands for an edit field: any control that is no list or tree
  QTreeView tree;
  QWidget* focused = nullptr;
  // The lambda holds a reference to the local variable, so each case changes the focus by
  // assigning to it, without registering the event again.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleControlEvent>("getactivecontrol", [&focused] { return focused; }),
      "test");
  TPartModule module(nullptr);
  struct Case {
    QWidget* focus;
    TShiftState shift;
    uint8_t from;
    std::string command;  // empty: the view does not turn
    uint8_t to;
  };
  // With no focused control or with a tree, space turns the view: from back (6) it goes on to iso
  // (7), and with shift from iso (7) back to 6. With the edit field focused the key must stay
  // available for typing.
  const Case cases[] = {
      {nullptr, 0, 7, "orientation_top", 1},
      {&tree, 0, 6, "orientation_iso", 7},
      {nullptr, ssShift, 7, "orientation_back", 6},
      // After a free rotation both keys go to iso.
      {nullptr, 0, 0, "orientation_iso", 7},
      {nullptr, ssShift, 0, "orientation_iso", 7},
      {&edit, 0, 7, "", 7},
  };
  for (const Case& c : cases) {
    focused = c.focus;
    // The start orientation is set before the notes and the changed flag are cleared, so what is
    // found afterwards stems from KeyDown.
    module.GetViewPort()->SetOrientation(c.from);
    module.Commands.clear();
    module.SetViewChanged(false);
    // KeyDown takes the key by reference and sets it to 0 once it has used it. An unused key keeps
    // its value, 0x20 for space.
    uint16_t key = 0x20;
    const bool handled = module.KeyDown(key, c.shift);
    EXPECT_EQ(handled, !c.command.empty()) << c.command;
    EXPECT_EQ(module.GetViewChanged(), !c.command.empty());
    EXPECT_EQ(key, c.command.empty() ? 0x20 : 0);
    EXPECT_EQ(module.Commands,
              c.command.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.command});
    EXPECT_EQ(module.GetViewPort()->GetOrientationCode(), c.to) << c.command;
  }
  // The handler outlives this test, while the lambda refers to a local variable. Left registered,
  // it would read a dead variable at the next query.
  ModuleEventHandler().UnregisterEvent("getactivecontrol");
}

TEST(PartModuleBase, OrientationClicksStayOtherClicksGoToTheParent) {
  EnsureWidgetApplication();
  TPartModule parent(nullptr);
  TPartModule child(&parent);
  child.ToolbarButtonClick("orientation", "orientation_left");
  child.ToolbarButtonClick("tools", "measure");
  EXPECT_EQ(child.Commands, (std::vector<std::string>{"orientation_left"}));
  EXPECT_EQ(child.GetViewPort()->GetOrientationCode(), 3);
  // One entry, although two buttons were clicked: the orientation click ended in the child and did
  // not reach the parent.
  EXPECT_EQ(parent.Clicks, (std::vector<std::string>{"tools/measure"}));

  TModuleMainMenuTree menu(nullptr);
  menu.AddEntry("view\\orientation\\front", "", 1, 1000000, 0, nullptr, "", 0);
  // This entry lies in the orientation branch but names no known orientation. Clicking it gives no
  // command in the child and is not handed to the parent either.
  menu.AddEntry("view\\orientation\\sideways", "", 1, 1000000, 0, nullptr, "", 0);
  menu.AddEntry("view\\zoom", "", 1, 1000000, 0, nullptr, "", 0);
  child.MenuClick(menu.FindEntry("view\\orientation\\front"));
  child.MenuClick(menu.FindEntry("view\\orientation\\sideways"));
  child.MenuClick(menu.FindEntry("view\\zoom"));
  EXPECT_EQ(child.Commands, (std::vector<std::string>{"orientation_left", "orientation_front"}));
  EXPECT_EQ(child.GetViewPort()->GetOrientationCode(), 5);
  // The zoom entry lies outside the orientation branch and goes up to the parent. It is noted as
  // "menu zoom" because GetName returns the last section of the path.
  EXPECT_EQ(parent.Clicks, (std::vector<std::string>{"tools/measure", "menu zoom"}));
  EXPECT_TRUE(parent.Commands.empty());
}

}  // namespace
