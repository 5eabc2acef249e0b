/*
 * Drives a TModuleToolbarHandler on a plain QWidget host and checks the tool bars, buttons and
 * overflow menu that result. Each test registers bars under a name and a module number, adds
 * entries to them and calls Activate, which has the handler build a QToolBar for the bars that
 * suit the module chain. Entries stay with the handler, while buttons exist only as long as their
 * bar is built, so buttons are looked up after Activate and the pointers are not kept across the
 * next one. String table and event handler are shared by the whole process, so a test that uses
 * them puts in what it needs first.
 */
#include "shell/ModuleToolbarHandler.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "WidgetApplication.h"
#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"
#include "shell/ModuleIconList.h"
#include "foundation/QMS_ModuleEvents.h"

namespace {

class ModuleToolbarHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWidgetApplication();
    hostWidget = std::make_unique<QWidget>();
    host = std::make_unique<TJvControlBarWrapper>(hostWidget.get());
    handler = std::make_unique<TModuleToolbarHandler>(host.get(), nullptr);
  }

  // Plays a switch of workbench: the old bars go first, then the chain is shown module by module,
  // and positions are given last, when the set of bars is known. Only the first module is passed
  // as true: Activate({2, 1}) shows the bars of 2 with true and those of 1 with false.
  void Activate(const std::vector<int32_t>& chain) {
    handler->HideAllBars();
    for (size_t i = 0; i < chain.size(); ++i) handler->ShowBarsOfModule(chain[i], i == 0);
    handler->ArrangeBars();
  }

  // Asks the host for its bars instead of searching the children of hostWidget, because a bar that
  // was torn down can still be a child for a while.
  std::vector<QToolBar*> BuiltBars() const {
    std::vector<QToolBar*> bars;
    for (int32_t i = 0; i < host->GetBarCount(); ++i)
      if (auto* bar = qobject_cast<QToolBar*>(host->GetBar(i))) bars.push_back(bar);
    return bars;
  }

  // The order of these three matters: members are destroyed from last to first, so the handler
  // goes before the host it was given, and the host before its widget.
  std::unique_ptr<QWidget> hostWidget;
  std::unique_ptr<TJvControlBarWrapper> host;
  std::unique_ptr<TModuleToolbarHandler> handler;
};

TEST_F(ModuleToolbarHandlerTest, BarsAreLaidOutByPositionSixteenPixelsApart) {
  // Registered before "main" but with the higher position, 5 against 0, so the order of
  // registration cannot pass for the order by position.
  TModuleToolbarHandlerBar* part = handler->GetOrAddBar("bauteil", "TOOLBARHINT_PART", 1, 5);
  part->ShowMode = 0;
  part->AddButton("box", "", nullptr, "");
  TModuleToolbarHandlerBar* main = handler->GetOrAddBar("main", "TOOLBARHINT_MAIN", 1, 0);
  main->ShowMode = 0;
  main->AddButton("open", "", nullptr, "");
  main->AddSpacer();
  main->AddButton("save", "", nullptr, "");
  // Module 1 comes second in the chain; with ShowMode 0 its bars are built there too.
  Activate({2, 1});
  const std::vector<QToolBar*> bars = BuiltBars();
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0], main->ToolBar.data());
  EXPECT_EQ(bars[0]->x(), 0);
  EXPECT_EQ(main->FindButton("save")->x(), 32 + 8);
  // The first bar is 32 + 8 + 32 = 72 pixels wide, and the gap of 16 puts the second at 88.
  EXPECT_EQ(bars[1]->x(), 32 + 8 + 32 + 16);
  // An existing bar keeps its position and hint key.
  EXPECT_EQ(handler->GetOrAddBar("main", "OTHER", 1, 9), main);
  EXPECT_EQ(main->Position, 0);
  EXPECT_EQ(main->HintKey, "TOOLBARHINT_MAIN");
}

TEST_F(ModuleToolbarHandlerTest, ShowModesDecideWhichBarsAreBuilt) {
  struct Case {
    uint8_t showMode;
    std::vector<int32_t> chain;
    bool shown;
  };
  // The bar belongs to module 1. Mode 1 shows it only where 1 leads the chain, mode 0 wherever 1
  // occurs in it, and mode 2 not even where 1 leads.
  const Case cases[] = {
      {1, {2, 1}, false}, {1, {1}, true}, {0, {2, 1}, true}, {0, {3}, false}, {2, {1}, false},
  };
  TModuleToolbarHandlerBar* bar = handler->GetOrAddBar("tools", "TOOLBARHINT_TOOLS", 1, 2);
  bar->AddButton("measure", "", nullptr, "");
  // One bar goes through all the cases, so the table also covers a built bar being taken down
  // again: the third case builds it, the fourth must reset ToolBar to null.
  for (const Case& c : cases) {
    bar->ShowMode = c.showMode;
    Activate(c.chain);
    // The cast makes the mode print as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(bar->ToolBar != nullptr, c.shown) << int(c.showMode);
    EXPECT_EQ(handler->FindButton("measure") != nullptr, c.shown) << int(c.showMode);
  }
}

// A switch to another workbench tears down the bars of the one before; until the event that
// switched is over they are still children of the host, but no longer bars of the window.
TEST_F(ModuleToolbarHandlerTest, BarsTornDownByASwitchNoLongerCount) {
  TModuleToolbarHandlerBar* main = handler->GetOrAddBar("main", "", 1, 0);
  main->AddButton("open", "", nullptr, "");
  TModuleToolbarHandlerBar* tools = handler->GetOrAddBar("tools", "", 1, 1);
  tools->AddButton("measure", "", nullptr, "");
  TModuleToolbarHandlerBar* slices = handler->GetOrAddBar("slices", "", 2, 0);
  slices->AddButton("slice", "", nullptr, "");
  for (TModuleToolbarHandlerBar* bar : {main, tools, slices}) bar->ShowMode = 1;
  Activate({1});
  EXPECT_EQ(host->GetBarCount(), 2);
  Activate({2});
  // The two bars of module 1 are still children beside the new one of module 2, as no event loop
  // has run since the switch.
  EXPECT_EQ(hostWidget->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly).size(), 3);
  EXPECT_EQ(host->GetBarCount(), 1);
  EXPECT_EQ(host->GetBar(0), slices->ToolBar.data());
  // An index past the last bar gives null, so the torn down bars cannot be reached by counting on.
  EXPECT_EQ(host->GetBar(1), nullptr);
}

TEST_F(ModuleToolbarHandlerTest, ClicksReachTheDefaultHandlerWithTheEntryId) {
  std::vector<std::string> clicked;
  // The sender is the clicked button, and its Tag is the id that leads back to the entry. A failed
  // ASSERT in here leaves only the lambda, not the test.
  handler->OnClick = [this, &clicked](TObject* sender) {
    auto* button = dynamic_cast<TPNGToolButtonWrapper*>(sender);
    ASSERT_NE(button, nullptr);
    const TModuleToolbarHandlerEntry* entry = handler->FindEntryForButton(button->Tag);
    ASSERT_NE(entry, nullptr);
    clicked.push_back(entry->Bar->Name + "/" + entry->Name);
  };
  TModuleToolbarHandlerBar* bar = handler->GetOrAddBar("orientation", "TOOLBARHINT_VIEW", 4, 1);
  bar->AddButton("top", "", nullptr, "");
  // An entry with a handler of its own bypasses OnClick: "iso" raises this counter and must not
  // turn up in clicked.
  int own = 0;
  bar->AddButton(
      "iso", "", [&own](TObject*) { ++own; }, "");
  Activate({4});
  static_cast<QToolButton*>(bar->FindButton("top"))->click();
  static_cast<QToolButton*>(bar->FindButton("iso"))->click();
  EXPECT_EQ(clicked, (std::vector<std::string>{"orientation/top"}));
  EXPECT_EQ(own, 1);
  EXPECT_EQ(handler->FindEntryForButton(-5), nullptr);
  try {
    // Name and module number together identify a bar: this one was added under 4, so asking under
    // 5 raises instead of returning null.
    handler->GetBar("orientation", 5);
    FAIL() << "no exception";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "Toolbar not found!");
  }
}

TEST_F(ModuleToolbarHandlerTest, EventButtonsQueueAndEventDropDownsCallAtOnce) {
  std::vector<TObject*> notified;
  int simple = 0;
  // Starts from an empty handler, so that the queue count below is made up of this test's clicks
  // alone.
  ModuleEventHandler().Clear();
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleNotifyEvent>("bartest_notify",
                                           [&notified](TObject* s) { notified.push_back(s); }),
      "test");
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("bartest_simple", [&simple] { ++simple; }), "test");
  TModuleToolbarHandlerBar* bar = handler->GetOrAddBar("main", "", 1, 0);
  bar->AddEventButton("queued", "", "bartest_simple", "");
  bar->AddEventButton("queuednotify", "", "bartest_notify", "");
  bar->AddEventDropDownButton("now", "", "bartest_notify", "");
  bar->AddEventButton("unknown", "", "bartest_none", "");
  Activate({1});
  static_cast<QToolButton*>(bar->FindButton("queued"))->click();
  static_cast<QToolButton*>(bar->FindButton("queuednotify"))->click();
  static_cast<QToolButton*>(bar->FindButton("unknown"))->click();
  // Clicks on event buttons only put the event in the queue. Of the three clicks two are queued,
  // since "bartest_none" is not registered and is passed over without an error.
  EXPECT_EQ(simple, 0);
  EXPECT_TRUE(notified.empty());
  EXPECT_EQ(ModuleEventHandler().GetQueueCount(), 2);

  auto* now = dynamic_cast<TPNGToolButtonWrapper*>(bar->FindButton("now"));
  ASSERT_NE(now, nullptr);
  now->click();
  // The drop-down button skips the queue and hands itself over as the sender.
  EXPECT_EQ(notified, (std::vector<TObject*>{now}));
  ModuleEventHandler().ProcessQueue();
  EXPECT_EQ(simple, 1);
  // An event that went through the queue arrives with a null sender, so its handler cannot rely on
  // getting the button.
  EXPECT_EQ(notified, (std::vector<TObject*>{now, nullptr}));
  // Opening the drop-down names its entry, whose menu the handler fills.
  auto* entry = dynamic_cast<TModuleToolbarHandlerEventDropDownButton*>(
      bar->GetEntry(bar->GetEntryCount() - 2));
  // Four entries were added, so the index is 4 - 2 = 2, the third one, "now".
  ASSERT_NE(entry, nullptr);
  // Emits the signal by name, which runs the connected code without opening a menu on the screen.
  QMetaObject::invokeMethod(entry->DropdownMenu, "aboutToShow");
  EXPECT_EQ(notified.back(), entry);
  // Both callbacks refer to local variables of this test, so they have to leave the shared handler
  // before those go out of scope.
  ModuleEventHandler().UnregisterEvent("bartest_notify");
  ModuleEventHandler().UnregisterEvent("bartest_simple");
}

TEST_F(ModuleToolbarHandlerTest, CheckedStateReachesBuiltBarsOnly) {
  TModuleToolbarHandlerBar* shown = handler->GetOrAddBar("tools", "", 1, 0);
  // Same name but another module, hence a second bar with its own "select" entry.
  TModuleToolbarHandlerBar* hidden = handler->GetOrAddBar("tools", "", 2, 1);
  shown->AddCheckButton("select", "", nullptr, true, "", false);
  TModuleToolbarHandlerCheckButton* other =
      hidden->AddCheckButton("select", "", nullptr, true, "", false);
  Activate({1});
  handler->SetButtonChecked("select", true);
  EXPECT_TRUE(static_cast<QToolButton*>(shown->FindButton("select"))->isChecked());
  // SetButtonChecked goes by the entry name alone, yet the entry of the bar that is not built
  // keeps its state.
  EXPECT_FALSE(other->Down);
  // A rebuilt check button comes up raised until its module presses it again.
  Activate({1});
  EXPECT_FALSE(static_cast<QToolButton*>(shown->FindButton("select"))->isChecked());
  // An entry added without a name gets one from its id: id 7 would give "_n7".
  const int32_t spacerId = shown->AddSpacer()->Id;
  EXPECT_EQ(shown->GetEntry(shown->GetEntryCount() - 1)->Name, "_n" + std::to_string(spacerId));
}

TEST_F(ModuleToolbarHandlerTest, HintsAndIconsComeFromTheirKeysAndNames) {
  StringResources().AddString("HINT_SAVE", "Save the project");
  TModuleIconList icons;
  icons.AddResourceIcon("openfile");
  icons.AddResourceIcon("save");
  handler->SetIconList(&icons);
  TModuleToolbarHandlerBar* bar = handler->GetOrAddBar("main", "", 1, 0);
  // The icon name is matched without regard to case: "SAVE" finds "save", the second icon added
  // and so index 1. A name not in the list gives -1.
  bar->AddButton("save", "SAVE", nullptr, "HINT_SAVE");
  bar->AddButton("none", "nosuchicon", nullptr, "");
  Activate({1});
  auto* save = static_cast<TPNGToolButtonWrapper*>(bar->FindButton("save"));
  EXPECT_EQ(save->toolTip().toStdString(), "Save the project");
  EXPECT_EQ(save->ImageIndex, 1);
  EXPECT_FALSE(save->icon().isNull());
  EXPECT_EQ(static_cast<TPNGToolButtonWrapper*>(bar->FindButton("none"))->ImageIndex, -1);
  // Adding a key again replaces its text. RetranslateHints then updates the existing button, which
  // is why save can still be used.
  StringResources().AddString("HINT_SAVE", "Speichern");
  handler->RetranslateHints();
  EXPECT_EQ(save->toolTip().toStdString(), "Speichern");
}

}  // namespace

namespace {

// Bars that run past the host's right edge: every button stays reachable, on the bar where it
// is whole and otherwise in the overflow button's menu at that edge, whose entries click it.
TEST_F(ModuleToolbarHandlerTest, ButtonsPastTheRightEdgeAreOfferedByTheOverflowButton) {
  std::vector<std::string> clicked;
  // The name is copied into each callback because the callbacks outlive this call; clicked is
  // shared by reference.
  const auto clicks = [&clicked](const std::string& name) {
    return [&clicked, name](TObject*) { clicked.push_back(name); };
  };
  std::vector<std::string> names;
  TModuleToolbarHandlerBar* main = handler->GetOrAddBar("main", "", 1, 0);
  for (int i = 0; i < 6; ++i) names.push_back("main" + std::to_string(i));
  for (const std::string& name : names) main->AddButton(name, "", clicks(name), "");
  TModuleToolbarHandlerBar* tools = handler->GetOrAddBar("tools", "", 1, 1);
  for (const char* name : {"zoom", "select", "measure"}) {
    names.push_back(name);
    tools->AddCheckButton(name, "", clicks(name), false, "", true);
  }
  // Disabled before its button is built, so the state has to reach both the button and its entry
  // in the overflow menu.
  tools->GetEntry(1)->SetEnabled(false);
  hostWidget->resize(1000, 32);
  // isVisible is true only when the parents are shown as well, so the checks below need a visible
  // host.
  hostWidget->show();
  Activate({1});
  EXPECT_EQ(handler->GetOverflowButton(), nullptr);

  struct Case {
    int HostWidth;
    std::vector<std::string> Offered;  // left to right
  };
  // At 303 the limit is 283: "select" ends at 272 and stays, "measure" ends at 304 and goes. At
  // 200 the limit is 180, between "main4" ending at 160 and "main5" at 192. The last case shows
  // that widening brings the buttons back.
  const Case cases[] = {
      // The bars end at 6 * 32 + 16 + 3 * 32 = 304; the button takes the last 20 pixels.
      {304, {}},
      {303, {"measure"}},
      {200, {"main5", "zoom", "select", "measure"}},
      {100, {"main2", "main3", "main4", "main5", "zoom", "select", "measure"}},
      {1000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.HostWidth);
    // The resize alone must bring about the new layout; Activate is not called again.
    hostWidget->resize(c.HostWidth, 32);
    QToolButton* overflow = handler->GetOverflowButton();
    if (c.Offered.empty()) {
      EXPECT_TRUE(overflow == nullptr || overflow->isHidden());
      for (const std::string& name : names)
        EXPECT_TRUE(handler->FindButton(name)->isVisible()) << name;
      continue;
    }
    ASSERT_NE(overflow, nullptr);
    EXPECT_FALSE(overflow->isHidden());
    EXPECT_EQ(overflow->geometry(), QRect(c.HostWidth - 20, 0, 20, 32));
    QMenu* menu = handler->FillOverflowMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(overflow->menu(), menu);
    std::vector<std::string> offered;
    // Triggering a disabled action does nothing, so clicked stays empty and the entry is noted as
    // "(disabled)".
    for (QAction* action : menu->actions()) {
      clicked.clear();
      action->trigger();
      offered.push_back(clicked.empty() ? "(disabled)" : clicked.front());
      EXPECT_EQ(action->isEnabled(), !clicked.empty());
    }
    std::vector<std::string> expected = c.Offered;
    for (std::string& name : expected)
      if (name == "select") name = "(disabled)";
    EXPECT_EQ(offered, expected);
    // The rest stand whole left of the overflow button; the offered ones are not shown half.
    for (const std::string& name : names) {
      QWidget* button = handler->FindButton(name);
      const bool isOffered = std::find(c.Offered.begin(), c.Offered.end(), name) != c.Offered.end();
      EXPECT_EQ(button->isVisible(), !isOffered) << name;
      if (isOffered) continue;
      // Takes the button's right edge in host coordinates, since its own x counts from its bar.
      EXPECT_LE(button->mapTo(hostWidget.get(), QPoint(button->width(), 0)).x(), c.HostWidth - 20)
          << name;
    }
  }
}

}  // namespace
