#include "measure/ui/ModuleFactory_Messung.h"
#include "measure/ui/ModuleFactory_PartAnalysis.h"
#include "measure/ui/ModuleFactory_Pruefung.h"
#include "measure/ui/WorkbenchModules.h"

#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/ScopeGuard.h"
#include "measure/MeshAnalysis.h"
#include "scene/KorvaneEngine.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"
#include "tests/measure/ui/WorkbenchHost.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QWidget>

#include <string>
#include <vector>

namespace {

// Stands in for the parts workspace: a module under the name "default".
class TWorkspaceModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "default"; }
};

// Registered only by the tests that create modules. CreateModuleThroughFactory finds the parent
// module by way of the factory named "default", so GetName has to match that string, and
// GetModuleClass has to return the class the fixture adds.
class TWorkspaceFactoryClass : public TModuleFactoryClass {
public:
  std::string GetName() const override { return "default"; }
  const TKorvaneModuleClass& GetModuleClass() const override {
    return ModuleClassOf<TWorkspaceModule>();
  }
};

// An engine whose answer to CanAcceptParts is chosen by the test, so a popup can be built for both
// answers with nothing else changed.
class TEngine : public TKorvaneEngine {
public:
  explicit TEngine(bool acceptsParts) : AcceptsParts(acceptsParts) {}
  int32_t GetEngineType() override { return 42; }
  bool CanAcceptParts() override { return AcceptsParts; }
  bool AcceptsParts;
};

// Turns the outcome of an action into a string, so that success and a particular error message are
// compared the same way. Anything not derived from std::exception passes through and fails the
// test in GoogleTest itself.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no exception";
}

// The order matters: entries are appended in it, so it fixes the child, action and button indices
// checked below, and the event test picks Factories[0] to Factories[2] to match its tables.
const TModuleFactoryClass* const Factories[] = {&ModuleFactoryClass_PartAnalysis(),
                                                &ModuleFactoryClass_Messung(),
                                                &ModuleFactoryClass_Pruefung()};

// The children of the analysis entry: path name, translated caption, tag, event, icon.
struct TKindEntry {
  std::string Name;
  std::string Caption;
  int32_t Tag;
  std::string Event;
  std::string Icon;
  // Compares all five members, so one comparison of two vectors checks the number of kinds, their
  // order and every field.
  bool operator==(const TKindEntry&) const = default;
};

// A module handler with a tool-bar host and the stand-in workspace module; the factories are
// asked for their entries with that module.
class WorkbenchFactories : public ::testing::Test {
protected:
  // The application object has to exist before the QWidget, as Qt demands. The texts are set to
  // English because the captions are compared as English strings, and the stub engine is in place
  // before any workbench module can be created.
  void SetUp() override {
    measureuitest::EnsureApplication();
    measureuitest::EnglishTexts();
    Engine = std::make_unique<measureuitest::TScopedStubEngine>();
    ToolbarHost = std::make_unique<QWidget>();
    Modules = std::make_unique<TKorvaneModuleHandler>(ToolbarHost.get(), nullptr, nullptr, nullptr);
    Workspace = Modules->AddModule(ModuleClassOf<TWorkspaceModule>(), nullptr);
  }
  // Takes things down in the reverse order of SetUp: the module handler was given a bare pointer
  // to ToolbarHost, so it goes first, and the stub engine goes last because modules may have used
  // it.
  void TearDown() override {
    Modules.reset();
    ToolbarHost.reset();
    // Runs after each test, whether or not it registered these names. Without it a "default"
    // factory left by one test would spoil the check for "main class does not exist" in another.
    for (const char* name : {"default", "partanalysis", "messung", "pruefung"})
      ModuleFactoryRegistrator().UnregisterFactory(name);
    // The event handler is shared by all tests, and handlers registered by a test may capture the
    // fixture or its locals, so none may remain for the next test.
    ModuleEventHandler().Clear();
    Engine.reset();
  }

  // The data the workspace module holds for the path of the menu tree.
  TModuleMenuTreeEntryData* Data(TModuleMenuTree* tree, const std::string& path) {
    TModuleMenuTreeEntry* entry = tree->FindEntry(path);
    // The data is kept per module, hence the lookup by module id. A path that is not in the tree
    // gives nullptr.
    return entry != nullptr ? entry->FindData(Workspace->GetModuleId()) : nullptr;
  }
  TModulePopupMenuTree* PartPopup() { return Workspace->PopupMenuTreeList->GetTree("bauteil"); }

  // Flattens the children of the analysis entry into comparable values, for the main menu and the
  // part popup alike. Caption keys are translated on the way, so expectations hold the visible
  // text.
  std::vector<TKindEntry> KindEntries(TModuleMenuTree* tree) {
    std::vector<TKindEntry> kinds;
    TModuleMenuTreeEntry* entry = tree->FindEntry("extras\\partanalysis_createnew");
    // An absent analysis entry gives an empty list, so a comparison with the expected kinds fails
    // cleanly instead of dereferencing null.
    if (entry == nullptr) return kinds;
    for (int32_t i = 0; i < entry->GetChildCount(); ++i) {
      TModuleMenuTreeEntry* child = entry->GetChild(i);
      TModuleMenuTreeEntryData* data = child->FindData(Workspace->GetModuleId());
      EXPECT_EQ(data->Shortcut, 0);
      kinds.push_back({child->GetName(), StringResources().GetString(data->CaptionKey), data->Tag,
                       data->EventName, data->IconName});
    }
    return kinds;
  }

  // Members are destroyed in reverse order of declaration, which matches TearDown: modules, then
  // tool-bar host, then engine.
  std::unique_ptr<measureuitest::TScopedStubEngine> Engine;
  std::unique_ptr<QWidget> ToolbarHost;
  std::unique_ptr<TKorvaneModuleHandler> Modules;
  // Points to the module that Modules created in SetUp; it is no longer valid once Modules is
  // reset or replaced.
  TKorvaneModule_Virtual* Workspace = nullptr;
};

// The number in the name is the position among the registered analysis classes, counted from 0,
// while the tag is the class's TypeID. The two differ: "partanalysis0" carries tag 1.
const std::vector<TKindEntry> BothKinds = {
    {"partanalysis0", "Standard Analysis", 1, "partanalysis_createnew", "analysis_general"},
    {"partanalysis1", "Up-/Downskins", 2, "partanalysis_createnew", "analysis_updownskin"},
};

TEST_F(WorkbenchFactories, TheMainMenuHoldsTheAnalysisEntryWithAChildPerKind) {
  for (const TModuleFactoryClass* factory : Factories) factory->AddMainMenuEntries(Workspace);
  TModuleMenuTree* menu = Workspace->MainMenuTree;
  TModuleMenuTreeEntryData* analysis = Data(menu, "extras\\partanalysis_createnew");
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(StringResources().GetString(analysis->CaptionKey), "New Analysis");
  EXPECT_EQ(analysis->IconName, "modul_bauteilanalyse");
  // The parent only opens its submenu; the event name sits on each child.
  EXPECT_EQ(analysis->EventName, "");
  EXPECT_EQ(KindEntries(menu), BothKinds);

  struct Expected {
    const char* Path;
    const char* Caption;
    const char* Icon;
    const char* Event;
  };
  // These two workbenches have no kinds to choose from, so each has one entry that carries its
  // event itself.
  const Expected expected[] = {
      {"extras\\messung_new", "New Measuring", "modul_messung", "messung_createnew"},
      {"extras\\pruefung_new", "New Test", "modul_pruefung", "pruefung_createnew"},
  };
  for (const Expected& e : expected) {
    TModuleMenuTreeEntryData* data = Data(menu, e.Path);
    ASSERT_NE(data, nullptr) << e.Path;
    EXPECT_EQ(StringResources().GetString(data->CaptionKey), e.Caption);
    EXPECT_EQ(data->IconName, e.Icon);
    EXPECT_EQ(data->EventName, e.Event);
    EXPECT_EQ(data->Shortcut, 0);
  }
  // Every entry goes last.
  TModuleMenuTreeEntry* extras = menu->FindEntry("extras");
  // The three factories ran in the order of Factories, so the children are analysis at 0,
  // measuring at 1 and test at 2.
  EXPECT_EQ(extras->GetChild(0)->GetName(), "partanalysis_createnew");
  EXPECT_EQ(extras->GetChild(2)->GetName(), "pruefung_new");
}

// The position is counted for disabled classes too. With the two built-in classes at 0 and 1, the
// disabled class 77 takes position 2 without an entry, and class 78 becomes "partanalysis3".
TEST_F(WorkbenchFactories, ADisabledKindLeavesAGapInTheNumbering) {
  TMeshAnalysisRegistrator& registry = MeshAnalysisRegistrator();
  TMeshAnalysisClass disabled = TMeshAnalysis_Default::Class();
  disabled.TypeID = 77;
  disabled.Enabled = false;
  // A copy of the default class with a new id and name: the caption therefore stays "Standard
  // Analysis", while the tag becomes 78 and the icon name follows Name.
  TMeshAnalysisClass third = TMeshAnalysis_Default::Class();
  third.TypeID = 78;
  third.Name = "analysis_third";
  registry.RegisterClass(disabled);
  registry.RegisterClass(third);
  // Declared after the two class objects, so it runs before they are destroyed and the registry
  // lets go of both ids first. It also runs when the test leaves early.
  TScopeGuard restore([&registry] {
    registry.UnregisterClass(77);
    registry.UnregisterClass(78);
  });
  ModuleFactoryClass_PartAnalysis().AddMainMenuEntries(Workspace);
  std::vector<TKindEntry> expected = BothKinds;
  expected.push_back(
      {"partanalysis3", "Standard Analysis", 78, "partanalysis_createnew", "analysis_third"});
  EXPECT_EQ(KindEntries(Workspace->MainMenuTree), expected);
}

TEST_F(WorkbenchFactories, WithoutAnalysisClassesThereIsNoAnalysisEntry) {
  TMeshAnalysisRegistrator& registry = MeshAnalysisRegistrator();
  registry.UnregisterClass(TMeshAnalysis_Default::TypeID);
  registry.UnregisterClass(TMeshAnalysis_UpDownSkin::TypeID);
  // Later tests expect both built-in classes, so they are registered again in the order in which
  // BothKinds lists them.
  TScopeGuard restore([&registry] {
    registry.RegisterClass(TMeshAnalysis_Default::Class());
    registry.RegisterClass(TMeshAnalysis_UpDownSkin::Class());
  });
  // The engine accepts parts, so an empty popup can only come from the empty registry and not from
  // a refusal.
  TEngine accepting(true);
  const TModuleFactoryClass& factory = ModuleFactoryClass_PartAnalysis();
  factory.AddMainMenuEntries(Workspace);
  factory.AddPartPopupEntries(Workspace, &accepting);
  QMenu menu;
  // This popup is a plain QMenu rather than a menu tree, so its emptiness is checked through its
  // actions.
  factory.AddTreeContextPopupEntries("default_tree_contextpopup", &menu, &accepting, nullptr);
  EXPECT_EQ(Workspace->MainMenuTree->FindEntry("extras\\partanalysis_createnew"), nullptr);
  EXPECT_EQ(PartPopup()->FindEntry("extras\\partanalysis_createnew"), nullptr);
  EXPECT_TRUE(menu.actions().isEmpty());
}

TEST_F(WorkbenchFactories, ThePartPopupOffersTheKindsOnlyForAnEngineThatAcceptsParts) {
  TEngine accepting(true);
  TEngine refusing(false);
  const TModuleFactoryClass& factory = ModuleFactoryClass_PartAnalysis();
  factory.AddPartPopupEntries(Workspace, &accepting);
  // The popup is rebuilt each time it is shown: the entries are not doubled.
  factory.AddPartPopupEntries(Workspace, &accepting);
  EXPECT_EQ(KindEntries(PartPopup()), BothKinds);
  TModuleMenuTreeEntryData* analysis = Data(PartPopup(), "extras\\partanalysis_createnew");
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(analysis->CaptionKey, "PARTANALYSIS_PREREGISTER_MENU");
  EXPECT_EQ(analysis->IconName, "modul_bauteilanalyse");

  // The entry exists at this point, so the call has to remove it, not merely refrain from adding
  // it.
  factory.AddPartPopupEntries(Workspace, &refusing);
  EXPECT_EQ(PartPopup()->FindEntry("extras\\partanalysis_createnew"), nullptr);
  // Puts the entry back first, so that the call with a null engine again has something to remove.
  // No engine counts the same as one that refuses parts.
  factory.AddPartPopupEntries(Workspace, &accepting);
  factory.AddPartPopupEntries(Workspace, nullptr);
  EXPECT_EQ(PartPopup()->FindEntry("extras\\partanalysis_createnew"), nullptr);

  // The measurement and inspection entries are made with the popup, once; the workspace shows
  // or hides the listed paths.
  std::vector<std::string> paths;
  // Two calls with different duties: AddPopupMenuEntries makes fixed entries and reports their
  // paths, while AddPartPopupEntries rebuilds those that depend on the engine. The analysis
  // factory reports no path, because its entry belongs to the second kind; that leaves two paths
  // for three factories.
  for (const TModuleFactoryClass* factory : Factories) {
    factory->AddPopupMenuEntries(Workspace, &paths);
    factory->AddPartPopupEntries(Workspace, &accepting);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"extras\\messung_new", "extras\\pruefung_new"}));
  EXPECT_EQ(Data(PartPopup(), "extras\\messung_new")->EventName, "messung_createnew");
  EXPECT_EQ(Data(PartPopup(), "extras\\pruefung_new")->IconName, "modul_pruefung");
  EXPECT_EQ(Data(PartPopup(), "extras\\pruefung_new")->Shortcut, 0);
}

TEST_F(WorkbenchFactories, TheTreePopupOffersTheWorkbenchesOnlyForAnEngineThatAcceptsParts) {
  TEngine accepting(true);
  TEngine refusing(false);
  // Runs the three factories on one menu without an icon list, so a null list has to be accepted
  // as well.
  const auto build = [](const std::string& popupName, TKorvaneEngine* engine, QMenu& menu) {
    for (const TModuleFactoryClass* factory : Factories)
      factory->AddTreeContextPopupEntries(popupName, &menu, engine, nullptr);
  };
  // The casts give both list elements the same type; a TEngine pointer and a bare nullptr would
  // not deduce to one list type.
  for (TKorvaneEngine* engine : {static_cast<TKorvaneEngine*>(&refusing),
                                 static_cast<TKorvaneEngine*>(nullptr)}) {
    QMenu menu;
    build("default_tree_contextpopup", engine, menu);
    EXPECT_TRUE(menu.actions().isEmpty());
  }
  QMenu other;
  // The engine accepts parts here, so the menu stays empty because of the popup name alone.
  build("global", &accepting, other);
  EXPECT_TRUE(other.actions().isEmpty());

  // With an icon list the items show the icons it holds.
  TModuleIconList icons;
  // Holds the icons for the analysis entry, its first kind and measuring, and leaves out those for
  // the second kind and the test entry, so that both a found and a missing icon are checked at
  // each level.
  for (const char* name : {"modul_bauteilanalyse", "analysis_general", "modul_messung"})
    icons.AddResourceIcon(name);
  QMenu menu;
  for (const TModuleFactoryClass* factory : Factories)
    factory->AddTreeContextPopupEntries("default_tree_contextpopup", &menu, &accepting, &icons);
  const QList<QAction*> items = menu.actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text().toStdString(), "New Analysis");
  ASSERT_NE(items[0]->menu(), nullptr);
  const QList<QAction*> kinds = items[0]->menu()->actions();
  ASSERT_EQ(kinds.size(), 2);
  const char* captions[] = {"Standard Analysis", "Up-/Downskins"};
  for (int i = 0; i < 2; ++i) {
    // The kinds are event items: the tag tells the shared event "partanalysis_createnew" which
    // analysis to create. The tags are the TypeIDs, here 1 and 2, hence i + 1.
    auto* kind = dynamic_cast<TMenuEventItem*>(kinds[i]);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->text().toStdString(), captions[i]);
    EXPECT_EQ(kind->Tag, i + 1);
    EXPECT_EQ(kind->EventName, "partanalysis_createnew");
  }
  EXPECT_FALSE(items[0]->icon().isNull());
  EXPECT_FALSE(kinds[0]->icon().isNull());
  EXPECT_TRUE(kinds[1]->icon().isNull());  // not in the list
  EXPECT_FALSE(items[1]->icon().isNull());
  // An icon missing from the list leaves the item without one; the item itself is still added.
  EXPECT_TRUE(items[2]->icon().isNull());
  auto* measuring = dynamic_cast<TMenuEventItem*>(items[1]);
  auto* testing = dynamic_cast<TMenuEventItem*>(items[2]);
  ASSERT_NE(measuring, nullptr);
  ASSERT_NE(testing, nullptr);
  EXPECT_EQ(measuring->text().toStdString(), "New Measuring");
  EXPECT_EQ(measuring->EventName, "messung_createnew");
  EXPECT_EQ(testing->text().toStdString(), "New Test");
  EXPECT_EQ(testing->EventName, "pruefung_createnew");
}

TEST_F(WorkbenchFactories, TheToolButtonsGoIntoThePartBar) {
  for (const TModuleFactoryClass* factory : Factories) factory->AddToolbarEntries(Workspace);
  // All three factories address the same bar by name and module id, so the result is one bar with
  // three buttons and not three bars.
  TModuleToolbarHandlerBar* bar = Workspace->ToolbarHandler->GetBar("bauteil",
                                                                     Workspace->GetModuleId());
  EXPECT_EQ(bar->HintKey, "TOOLBARHINT_PART");
  EXPECT_EQ(bar->Position, 5);
  ASSERT_EQ(bar->GetEntryCount(), 3);
  // The analysis button is a drop-down whose event brings up the choice of kinds, whereas the
  // other two raise their create event directly.
  auto* analysis = dynamic_cast<TModuleToolbarHandlerEventDropDownButton*>(bar->GetEntry(0));
  auto* measuring = dynamic_cast<TModuleToolbarHandlerEventButton*>(bar->GetEntry(1));
  auto* testing = dynamic_cast<TModuleToolbarHandlerEventButton*>(bar->GetEntry(2));
  ASSERT_NE(analysis, nullptr);
  ASSERT_NE(measuring, nullptr);
  ASSERT_NE(testing, nullptr);
  EXPECT_EQ(analysis->Name, "partanalysis_new");
  EXPECT_EQ(analysis->EventName, "partanalysis_creation_contextpopup");
  EXPECT_EQ(analysis->HintKey, "TOOLBARHINT_PARTANALYSIS");
  EXPECT_EQ(measuring->Name, "messung_new");
  EXPECT_EQ(measuring->EventName, "messung_createnew");
  EXPECT_EQ(measuring->HintKey, "TOOLBARHINT_MESSUNG");
  EXPECT_EQ(testing->Name, "pruefung_new");
  EXPECT_EQ(testing->EventName, "pruefung_createnew");
  EXPECT_EQ(testing->HintKey, "TOOLBARHINT_TESTING");
  // A module handler without a tool-bar host has no bars to fill.
  TKorvaneModuleHandler bare(nullptr, nullptr, nullptr, nullptr);
  // With a null host the module's ToolbarHandler is null, so AddToolbarEntries has to return
  // without touching it.
  TKorvaneModule_Virtual* module = bare.AddModule(ModuleClassOf<TWorkspaceModule>(), nullptr);
  for (const TModuleFactoryClass* factory : Factories) factory->AddToolbarEntries(module);
  EXPECT_EQ(module->ToolbarHandler, nullptr);
}

// Walks through the two lookups in turn. First no factory is registered under "default", which
// fails although the workspace module is running; then the factory is known, but the handler
// passed in holds no module of its class.
TEST_F(WorkbenchFactories, CreatingAModuleNeedsTheWorkspaceFactoryAndItsModule) {
  for (const TModuleFactoryClass* factory : Factories) {
    EXPECT_EQ(ErrorOf([&] { CreateModuleThroughFactory(*factory, Modules.get(), nullptr); }),
              "main class does not exist");
  }
  // Static, so that the object outlives the test body: its registration is removed only later, in
  // TearDown.
  static const TWorkspaceFactoryClass workspace;
  ModuleFactoryRegistrator().RegisterFactory(workspace);
  TKorvaneModuleHandler empty(nullptr, nullptr, nullptr, nullptr);
  for (const TModuleFactoryClass* factory : Factories) {
    EXPECT_EQ(ErrorOf([&] { CreateModuleThroughFactory(*factory, &empty, nullptr); }),
              "parent does not exist");
    // The parent is looked up before anything is added, so a failed creation leaves the handler as
    // it was.
    EXPECT_EQ(empty.GetModuleCount(), 0);
  }
}

// Creates each workbench and compares its event table with what the event handler then holds:
// every row must be registered under its name, in the group named after the factory and as the
// event class its kind calls for.
TEST_F(WorkbenchFactories, CreatingAModuleRegistersTheWorkbenchEventsInItsGroup) {
  static const TWorkspaceFactoryClass workspace;
  ModuleFactoryRegistrator().RegisterFactory(workspace);
  struct Case {
    const TModuleFactoryClass* Factory;
    std::span<const TWorkbenchEvent> Events;
    // Count, First and Last pin down the extent of a table. Adding or dropping a row means
    // changing the count here, and a new row at either end changes the name as well.
    size_t Count;
    const char* First;
    const char* Last;
  };
  const Case cases[] = {
      {Factories[0], PartAnalysisEvents(), 9, "partanalysis_createnew",
       "partanalysis_selectlistboxitem"},
      {Factories[1], MessungEvents(), 14, "messung_createnew", "messung_unlockview"},
      {Factories[2], PruefungEvents(), 23, "pruefung_setcurrentoption",
       "pruefung_updatemesswerte"},
  };
  for (const Case& c : cases) {
    TKorvaneModule_Virtual* module = CreateModuleThroughFactory(*c.Factory, Modules.get(), nullptr);
    EXPECT_TRUE(c.Factory->GetModuleClass().IsInstance(*module));
    // The fixture already added the workspace module, so the factory finds it and makes it the
    // parent.
    EXPECT_EQ(module->GetParentModule(), Workspace);
    EXPECT_EQ(Modules->FindModule(c.Factory->GetModuleClass()), module);
    // An assertion rather than an expectation, because front() and back() on an empty span are
    // undefined.
    ASSERT_EQ(c.Events.size(), c.Count);
    EXPECT_STREQ(c.Events.front().Name, c.First);
    EXPECT_STREQ(c.Events.back().Name, c.Last);
    for (const TWorkbenchEvent& e : c.Events) {
      TModuleEvent* event = ModuleEventHandler().FindEvent(e.Name);
      ASSERT_NE(event, nullptr) << e.Name;
      EXPECT_EQ(event->GetGroup(), c.Factory->GetName()) << e.Name;
      // Starts as false, so a kind that the switch does not list fails the test instead of passing
      // unnoticed.
      bool kindMatches = false;
      switch (e.Kind) {
        case TWorkbenchEventKind::Simple:
          kindMatches = dynamic_cast<TModuleSimpleEvent*>(event) != nullptr;
          break;
        case TWorkbenchEventKind::Notify:
          kindMatches = dynamic_cast<TModuleNotifyEvent*>(event) != nullptr;
          break;
        case TWorkbenchEventKind::Integer:
          kindMatches = dynamic_cast<TModuleIntValueEvent*>(event) != nullptr;
          break;
        case TWorkbenchEventKind::GetText:
          kindMatches = dynamic_cast<TModuleGetTextEvent*>(event) != nullptr;
          break;
      }
      EXPECT_TRUE(kindMatches) << e.Name;
    }
  }
  // A few kinds the tables spell out.
  EXPECT_EQ(PartAnalysisEvents()[3].Kind, TWorkbenchEventKind::Integer);
  // These checks address rows by index, so reordering a table breaks them even when its contents
  // stay the same.
  EXPECT_EQ(PartAnalysisEvents()[2].Target, TWorkbenchEventTarget::Frame);
  EXPECT_EQ(MessungEvents()[11].Kind, TWorkbenchEventKind::GetText);
  EXPECT_EQ(PruefungEvents()[3].Kind, TWorkbenchEventKind::Notify);
  // Each event reaches its workbench, which does nothing without a current part.
  for (const char* name : {"partanalysis_setcurrentoption", "messung_selectmarking",
                           "pruefung_selectmarking"})
    EXPECT_EQ(ErrorOf([name] { ModuleEventHandler().CallIntValue(name, 1); }), "no exception")
        << name;
}

// The names the factories pre-register open their workbench on first use, which then handles
// the call.
TEST_F(WorkbenchFactories, EachPreregisteredNameOpensItsWorkbenchFirst) {
  static const TWorkspaceFactoryClass workspace;
  ModuleFactoryRegistrator().RegisterFactory(workspace);
  // Puts the factories into the registrator, where the "openmodule" handler below looks them up by
  // name.
  RegisterModuleFactory_PartAnalysis();
  RegisterModuleFactory_Messung();
  RegisterModuleFactory_Pruefung();
  struct Case {
    const char* Event;
    // Selects CallNotify or CallSimple, since an event has to be called in the way that fits its
    // type; of these names only "pruefung_updatepruefpunkte" is a simple event.
    bool Notify;
    const char* Module;
    const char* Error;
  };
  const Case cases[] = {
      {"partanalysis_createnew", true, "partanalysis", "no exception"},
      {"partanalysis_creation_contextpopup", true, "partanalysis", "no exception"},
      {"messung_createnew", true, "messung", "no exception"},
      {"pruefung_updatepruefpunkte", false, "pruefung", "no exception"},
      {"pruefung_createnew", true, "pruefung", "no exception"},
  };
  for (const Case& c : cases) {
    // A fresh start: only the workspace runs and the names are pre-registered.
    ModuleEventHandler().Clear();
    // Replaces the fixture's handler, so no workbench from the previous round is left. From here
    // on Workspace points to a module that is gone.
    Modules = std::make_unique<TKorvaneModuleHandler>(nullptr, nullptr, nullptr, nullptr);
    Modules->AddModule(ModuleClassOf<TWorkspaceModule>(), nullptr);
    // Comes after Clear, which would otherwise wipe the pre-registered names again.
    for (const TModuleFactoryClass* factory : Factories) factory->PreregisterEvents();
    std::vector<std::string> opened;
    // Plays the part of the application's "openmodule" event. For example, calling
    // "messung_createnew" raises it with "messung", the lambda notes the name and creates the
    // module, the module registers its own "messung_createnew", and the call goes on to that one.
    // The lambda refers to the local list opened, so the event must not be raised after its round;
    // the next Clear removes it.
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleStringValueEvent>(
            "openmodule",
            [this, &opened](const std::string& name) {
              opened.push_back(name);
              CreateModuleThroughFactory(*ModuleFactoryRegistrator().FindFactory(name),
                                         Modules.get(), nullptr);
            }),
        "main");
    EXPECT_EQ(ErrorOf([&c] {
                if (c.Notify)
                  ModuleEventHandler().CallNotify(c.Event, nullptr);
                else
                  ModuleEventHandler().CallSimple(c.Event);
              }),
              c.Error)
        << c.Event;
    // Exactly one name is expected: a second one would mean that the workbench was opened twice or
    // that another was opened along with it.
    EXPECT_EQ(opened, std::vector<std::string>{c.Module}) << c.Event;
    // Opened once: the call that follows finds the workbench's own event.
    EXPECT_EQ(ErrorOf([&c] {
                if (c.Notify)
                  ModuleEventHandler().CallNotify(c.Event, nullptr);
                else
                  ModuleEventHandler().CallSimple(c.Event);
              }),
              c.Error);
    EXPECT_EQ(opened.size(), 1u);
  }
  // The module it pointed to went away with the first handler, so the stale pointer is cleared
  // before TearDown.
  Workspace = nullptr;
}

}  // namespace
