#include "shell/ModuleFrameHandler.h"

#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QTreeView>
#include <map>
#include <string>
#include <vector>

#include "WidgetApplication.h"
#include "foundation/Config.h"
#include "foundation/KeyboardShortcuts.h"
#include "shell/ModuleMenuTree.h"
#include "foundation/QMS_ModuleEvents.h"

namespace {

class TLoggingFrame : public QWidget, public IModuleFrame {
 public:
  TLoggingFrame(std::string name, std::vector<std::string>& log)
      : Name(std::move(name)), Log(log) {}
  void UpdateTexts() override { Log.push_back(Name + " texts"); }
  void FrameShown() override { Log.push_back(Name + " shown"); }
  void FrameHidden() override { Log.push_back(Name + " hidden"); }

 private:
  std::string Name;
  std::vector<std::string>& Log;
};

TEST(ModuleFrameHandler, ShowsOneFrameAndNotifiesOnlyOnChange) {
  EnsureWidgetApplication();
  QStackedWidget panel;
  std::vector<std::string> log;
  TModuleFrameHandler frames(&panel);
  frames.AddFrame("Default_VolumeCut", new TLoggingFrame("cut", log));
  frames.AddFrame("repair", new TLoggingFrame("repair", log));
  auto* plain = new QWidget();
  frames.AddFrame("plain", plain);
  EXPECT_EQ(log, (std::vector<std::string>{"cut texts", "repair texts"}));
  EXPECT_EQ(panel.count(), 0);

  log.clear();
  frames.ShowFrame("default_volumecut");
  frames.ShowFrame("DEFAULT_VOLUMECUT");
  frames.ShowFrame("nosuchframe");
  frames.ShowFrame("repair");
  frames.HideAll();
  frames.ShowFrame("repair");
  frames.ShowFrame("plain");
  EXPECT_EQ(log, (std::vector<std::string>{"cut shown", "cut hidden", "repair shown",
                                           "repair shown", "repair hidden"}));
  EXPECT_EQ(frames.GetCurrent(), plain);
  EXPECT_EQ(panel.count(), 1);
  EXPECT_EQ(panel.currentWidget(), plain);

  // The frame added last under a name wins.
  auto* second = new QWidget();
  frames.AddFrame("PLAIN", second);
  EXPECT_EQ(frames.FindFrame("plain"), second);
  log.clear();
  frames.RetranslateAll();
  EXPECT_EQ(log, (std::vector<std::string>{"cut texts", "repair texts"}));
}

TEST(ModuleFrameHandler, ContentFramesAreKeyedByModuleId) {
  EnsureWidgetApplication();
  QStackedWidget panel;
  TModuleContentFrameHandler frames(&panel);
  auto* gallery = new QWidget();
  frames.AddFrame(gallery, 12);
  frames.ShowFrame(13);
  EXPECT_EQ(frames.GetCurrent(), nullptr);
  frames.ShowFrame(12);
  EXPECT_EQ(panel.currentWidget(), gallery);
}

TEST(OrientationCommands, SpaceCyclesForwardAndShiftSpaceBackward) {
  // Orientation codes: 1 top, 2 bottom, 3 left, 4 right, 5 front, 6 back, 7 iso.
  const std::map<std::string, uint8_t> codes = {{"orientation_top", 1},   {"orientation_bottom", 2},
                                                {"orientation_left", 3},  {"orientation_right", 4},
                                                {"orientation_front", 5}, {"orientation_back", 6},
                                                {"orientation_iso", 7}};
  std::vector<std::string> forward;
  uint8_t code = 7;
  for (int i = 0; i < 7; ++i) {
    forward.push_back(NextOrientationCommand(code));
    code = codes.at(forward.back());
  }
  EXPECT_EQ(forward,
            (std::vector<std::string>{"orientation_top", "orientation_bottom", "orientation_left",
                                      "orientation_right", "orientation_front", "orientation_back",
                                      "orientation_iso"}));
  for (const auto& [command, c] : codes) {
    const uint8_t next = codes.at(NextOrientationCommand(c));
    EXPECT_EQ(codes.at(PreviousOrientationCommand(next)), c) << command;
  }
  EXPECT_EQ(NextOrientationCommand(0), "orientation_iso");
  EXPECT_EQ(PreviousOrientationCommand(0), "orientation_iso");
  EXPECT_EQ(NextOrientationCommand(200), "orientation_iso");
}

class TPartModule : public TKorvaneModule_Bauteil_Virtual {
 public:
  using TKorvaneModule_Bauteil_Virtual::TKorvaneModule_Bauteil_Virtual;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name.clear(); }
  void HandleOrientationCommand(const std::string& command) override {
    Commands.push_back(command);
    static const char* const names[] = {"free",  "top",   "bottom", "left",
                                        "right", "front", "back",   "iso"};
    for (uint8_t i = 0; i < 8; ++i)
      if (command == std::string("orientation_") + names[i]) Code = i;
  }
  uint8_t GetOrientationCode() const override { return Code; }
  void ToolbarButtonClick(const std::string& bar, const std::string& button) override {
    Clicks.push_back(bar + "/" + button);
    TKorvaneModule_Bauteil_Virtual::ToolbarButtonClick(bar, button);
  }
  void MenuClick(TModuleMenuTreeEntry* entry) override {
    Clicks.push_back("menu " + entry->GetName());
    TKorvaneModule_Bauteil_Virtual::MenuClick(entry);
  }

  std::vector<std::string> Commands;
  std::vector<std::string> Clicks;
  uint8_t Code = 7;
};

TEST(PartModuleBase, SpaceTurnsTheViewOnlyWhereTheFocusAllowsIt) {
  EnsureWidgetApplication();
  RegisterShortcutDefaults(ConfigHandler());
  QWidget edit;  // stands for an edit field: any control that is no list or tree
  QTreeView tree;
  QWidget* focused = nullptr;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleControlEvent>("getactivecontrol", [&focused] { return focused; }),
      "test");
  TPartModule module(nullptr);
  struct Case {
    QWidget* focus;
    TShiftState shift;
    uint8_t from;
    std::string command;  // empty: the view does not turn
  };
  const Case cases[] = {
      {nullptr, 0, 7, "orientation_top"},
      {&tree, 0, 6, "orientation_iso"},
      {nullptr, ssShift, 7, "orientation_back"},
      {nullptr, 0, 0, "orientation_iso"},
      {&edit, 0, 7, ""},
  };
  for (const Case& c : cases) {
    focused = c.focus;
    module.Code = c.from;
    module.Commands.clear();
    module.SetViewChanged(false);
    uint16_t key = 0x20;
    const bool handled = module.KeyDown(key, c.shift);
    EXPECT_EQ(handled, !c.command.empty()) << c.command;
    EXPECT_EQ(module.GetViewChanged(), !c.command.empty());
    EXPECT_EQ(key, c.command.empty() ? 0x20 : 0);
    EXPECT_EQ(module.Commands,
              c.command.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.command});
  }
  ModuleEventHandler().UnregisterEvent("getactivecontrol");
}

TEST(PartModuleBase, OrientationClicksStayOtherClicksGoToTheParent) {
  EnsureWidgetApplication();
  TPartModule parent(nullptr);
  TPartModule child(&parent);
  child.ToolbarButtonClick("orientation", "orientation_left");
  child.ToolbarButtonClick("tools", "measure");
  EXPECT_EQ(child.Commands, (std::vector<std::string>{"orientation_left"}));
  EXPECT_EQ(parent.Clicks, (std::vector<std::string>{"tools/measure"}));

  TModuleMainMenuTree menu(nullptr);
  menu.AddEntry("view\\orientation\\front", "", 1, 1000000, 0, nullptr, "", 0);
  menu.AddEntry("view\\orientation\\sideways", "", 1, 1000000, 0, nullptr, "", 0);
  menu.AddEntry("view\\zoom", "", 1, 1000000, 0, nullptr, "", 0);
  child.MenuClick(menu.FindEntry("view\\orientation\\front"));
  child.MenuClick(menu.FindEntry("view\\orientation\\sideways"));
  child.MenuClick(menu.FindEntry("view\\zoom"));
  EXPECT_EQ(child.Commands, (std::vector<std::string>{"orientation_left", "orientation_front"}));
  EXPECT_EQ(parent.Clicks, (std::vector<std::string>{"tools/measure", "menu zoom"}));
}

}  // namespace
