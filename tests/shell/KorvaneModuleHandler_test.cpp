/*
 * Runs the module handler with small modules that write the calls they receive into one shared
 * log, and compares that log with the expected sequence. A test adds modules by their class,
 * usually clears the log of the set-up calls, then activates, renders, removes or destroys and
 * checks what follows. The status bar event and the fake GL functions write to the same log, so
 * their place among the module calls is checked too. A second fixture gives its handler a host
 * widget and two modules, for menus, tool bars and popups.
 */
#include "shell/KorvaneModuleHandler.h"

#include "foundation/KorvaneException.h"
#include "render/OpenGL.h"
#include "WidgetApplication.h"
#include "shell/DragDropHandler.h"
#include "shell/KorvaneModule.h"
#include "shell/KorvaneTree.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "shell/QMS_ModuleSnapIn.h"
#include "shell/ViewPort.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTreeView>
#include <QWidget>

#include <string>
#include <vector>

namespace {

// Shared by modules, events, tree entries, snap-ins and the GL fakes, so that one comparison
// covers their order among each other. The fixture's SetUp empties it.
std::vector<std::string> Log;

// Logs every call of the handler, under the name its frame has.
class TLoggingModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  ~TLoggingModule() override { Log.push_back("free " + Name()); }
  void Activate() override { Log.push_back("activate " + Name()); }
  void Deactivate() override { Log.push_back("deactivate " + Name()); }
  void GetFrameName(std::string& name) override { name = "root"; }
  void AddIcons() override { Log.push_back("icons " + Name()); }
  void BuildMainMenu() override { Log.push_back("mainmenu " + Name()); }
  void BuildPopupMenus() override { Log.push_back("popups " + Name()); }
  void BuildToolbar() override { Log.push_back("toolbar " + Name()); }
  void SetupModelTree() override { Log.push_back("tree " + Name()); }
  void UpdateToolbarStates() override { Log.push_back("toolbarstates " + Name()); }
  // Values a test can recognise: after the activation, Near of the module's view port has to be
  // -5.
  void GetDepthRange(float& n, float& f) override {
    n = -5.0f;
    f = 5.0f;
  }
  bool IsModified() override { return Modified; }
  void Render() override { Log.push_back("render " + Name()); }
  bool Modified = false;

protected:
  // Kept from the first call: the destructor no longer reaches the subclass.
  std::string Name() {
    // The calls made while a module is added fill the label, so a TChildA logs "free a" at its
    // end. Asked for the first time in the destructor, the name would come from this class and
    // read "root".
    if (Label.empty()) GetFrameName(Label);
    return Label;
  }

private:
  std::string Label;
};

class TChildA : public TLoggingModule {
public:
  using TLoggingModule::TLoggingModule;
  void GetFrameName(std::string& name) override { name = "a"; }
};

class TChildB : public TLoggingModule {
public:
  using TLoggingModule::TLoggingModule;
  void GetFrameName(std::string& name) override { name = "b"; }
};

// Derives from TChildA and not directly from TLoggingModule, so that the look-up by class can be
// tested across more than one level of inheritance.
class TGrandChild : public TChildA {
public:
  using TChildA::TChildA;
  void GetFrameName(std::string& name) override { name = "grandchild"; }
};

class TFailing : public TLoggingModule {
public:
  using TLoggingModule::TLoggingModule;
  void GetFrameName(std::string& name) override { name = "failing"; }
  // Logs before it throws, so that the attempt itself shows in the sequence.
  void Activate() override {
    TLoggingModule::Activate();
    throw EKorvane("cannot activate");
  }
};

// The handler has neither a host nor controls here, which is enough for registration, activation
// and rendering. The module event handler is shared by the whole process, so it is cleared before
// and after a test; otherwise events would carry over into the next one.
class KorvaneModuleHandler : public ::testing::Test {
protected:
  void SetUp() override {
    Log.clear();
    ModuleEventHandler().Clear();
    // The handler raises this event at the end of an activation. Logging it shows that it comes
    // last, also when the activation failed or changed nothing.
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>("updatestatusbar",
                                             [] { Log.push_back("updatestatusbar"); }),
        "global");
  }
  void TearDown() override { ModuleEventHandler().Clear(); }

  // The handler's menus need the application before the handler exists.
  struct TApplication {
    TApplication() { EnsureWidgetApplication(); }
  } Application;
  // Members are built in the order of their declaration, so this has to stay below Application.
  TKorvaneModuleHandler Handler{nullptr, nullptr, nullptr, nullptr};
};

// Adds one menu entry, one bar with one button and one snap-in under its own name, and logs the
// clicks it receives.
class TMenuModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = Label(); }
  void BuildMainMenu() override {
    // Parent and child both add this path. The tree keeps one entry for a path and a record for
    // each module that added it.
    AddMainMenuEntry("file", "FILE", nullptr, "", 0, 0);
    // An index beyond the end appends: the parent's entry and the shared one take 0 and 1, and the
    // child's own entry, added later, takes 2.
    AddMainMenuEntry("file\\" + Label(), Label(), nullptr, "", 0, 1000);
    // One path with a different caption from each module, so that the text of the item tells whose
    // record is in force.
    AddMainMenuEntry("file\\shared", Label(), nullptr, "", 0, 1000);
  }
  void BuildToolbar() override {
    ToolbarHandler->GetOrAddBar(Label(), "", GetModuleId(), GetDepth())
        ->AddButton(Label() + "button", "", nullptr, "");
  }
  // The receiver's label comes first and the clicked entry second, so a log line shows both who
  // got the click and what was clicked.
  void MenuClick(TModuleMenuTreeEntry* entry) override {
    Log.push_back(Label() + " menu " + entry->GetName());
  }
  void ToolbarButtonClick(const std::string& barName, const std::string& buttonName) override {
    Log.push_back(Label() + " button " + barName + " " + buttonName);
  }
  // Virtual because the menu entries, the bar, the button and the log lines are all named after
  // it; a subclass changes them together by overriding this alone.
  virtual std::string Label() const { return "parent"; }
};

class TMenuChild : public TMenuModule {
public:
  using TMenuModule::TMenuModule;
  std::string Label() const override { return "child"; }
};

class TLoggingSnapIn : public TQMS_ModuleSnapIn {
public:
  using TQMS_ModuleSnapIn::TQMS_ModuleSnapIn;
  std::string GetName() override { return "logging"; }
  void Activate() override {}
  void Deactivate() override {}
  void BeforeDestroy() override { Log.push_back("snap-in before destroy"); }
};

// Adds a second handler, Wired, with a real host widget, and two modules in it, the child below
// the parent. The Handler of the base fixture stays empty in these tests.
class KorvaneModuleHandlerMenus : public KorvaneModuleHandler {
protected:
  void SetUp() override {
    // Comes first because it clears the event handler and the log, which the modules added below
    // then work with.
    KorvaneModuleHandler::SetUp();
    Parent = Wired.AddModule(ModuleClassOf<TMenuModule>(), nullptr);
    Child = Wired.AddModule(ModuleClassOf<TMenuChild>(), Parent);
  }
  bool MenuShown(const std::string& path) const {
    TMenuTreeEntryItem* item = Wired.GetMainMenuTree()->GetMenuItem(path);
    // A path without an item counts as hidden, since an entry that has not been shown yet may have
    // none.
    return item != nullptr && item->isVisible();
  }
  bool BarShown(const std::string& name, TKorvaneModule_Virtual* owner) const {
    // The bar's record has to exist whether it is shown or not, since the result of GetBar is used
    // unchecked. Shown means that the record has a tool bar widget.
    return Wired.GetToolbarHandler()->GetBar(name, owner->GetModuleId())->ToolBar != nullptr;
  }

  // Declared before Wired and so destroyed after it: the handler must not outlive the widget it
  // was given.
  QWidget Host;
  TKorvaneModuleHandler Wired{&Host, nullptr, nullptr, nullptr};
  TKorvaneModule_Virtual* Parent = nullptr;
  TKorvaneModule_Virtual* Child = nullptr;
};

TEST_F(KorvaneModuleHandler, AddModuleBuildsItsContributionsButDoesNotActivateIt) {
  TKorvaneModule_Virtual* root = Handler.AddModule(ModuleClassOf<TLoggingModule>(), nullptr);
  TKorvaneModule_Virtual* child = Handler.AddModule(ModuleClassOf<TChildA>(), root);
  // A module makes its contributions in a fixed order, and the parent is complete before the child
  // starts. No activate line appears, since adding does not activate.
  EXPECT_EQ(Log, (std::vector<std::string>{"icons root", "mainmenu root", "popups root",
                                           "toolbar root", "tree root", "icons a", "mainmenu a",
                                           "popups a", "toolbar a", "tree a"}));
  EXPECT_EQ(Handler.GetActiveModule(), nullptr);
  EXPECT_EQ(Handler.GetFirstModule(), root);
  EXPECT_EQ(child->GetParentModule(), root);
  ASSERT_EQ(Handler.GetModuleCount(), 2);
  EXPECT_EQ(Handler.GetModule(1), child);
}

TEST_F(KorvaneModuleHandler, AModuleOfAClassOrASubclassIsRegisteredOnce) {
  TKorvaneModule_Virtual* root = Handler.AddModule(ModuleClassOf<TLoggingModule>(), nullptr);
  Handler.AddModule(ModuleClassOf<TGrandChild>(), root);
  struct Case {
    const TKorvaneModuleClass& moduleClass;
    const char* what;
  };
  // TChildA was never added itself, but TGrandChild derives from it and counts as a module of that
  // class, so adding it is refused as well.
  const Case cases[] = {
      {ModuleClassOf<TLoggingModule>(), "the class itself"},
      {ModuleClassOf<TChildA>(), "a base class of a registered module"},
      {ModuleClassOf<TGrandChild>(), "the subclass itself"},
  };
  for (const auto& c : cases) {
    try {
      Handler.AddModule(c.moduleClass, root);
      ADD_FAILURE() << c.what;
    } catch (const EKorvane& e) {
      EXPECT_STREQ(e.what(), "Module already registered!") << c.what;
    }
  }
  // The three refused calls have left nothing behind.
  EXPECT_EQ(Handler.GetModuleCount(), 2);
  EXPECT_EQ(Handler.FindModule(TKorvaneModule_Virtual::BaseClass()), root)
      << "the base class finds the first module";
  EXPECT_EQ(Handler.FindModule(ModuleClassOf<TChildA>()), Handler.GetModule(1));
  // TChildB shares its base with the registered modules, but none of them is a TChildB. A look-up
  // finds the class asked for or its subclasses, not its relatives.
  EXPECT_EQ(Handler.FindModule(ModuleClassOf<TChildB>()), nullptr);
}

TEST_F(KorvaneModuleHandler, ActivationSwitchesModulesAndAFailureKeepsThePreviousOne) {
  TKorvaneModule_Virtual* root = Handler.AddModule(ModuleClassOf<TLoggingModule>(), nullptr);
  TKorvaneModule_Virtual* failing = Handler.AddModule(ModuleClassOf<TFailing>(), root);
  Log.clear();

  Handler.ActivateModule(root);
  EXPECT_EQ(Log, (std::vector<std::string>{"activate root", "toolbarstates root",
                                           "updatestatusbar"}));
  EXPECT_TRUE(root->GetActive());
  EXPECT_EQ(root->GetViewPort()->Near, -5.0f) << "the depth range reaches the view port";

  Log.clear();
  // The module is active already, so it is neither deactivated nor activated again; what remains
  // is the status bar update.
  Handler.ActivateModule(root);
  EXPECT_EQ(Log, std::vector<std::string>{"updatestatusbar"});

  Log.clear();
  // The exception of Activate stays inside the handler. By then root is already deactivated, so it
  // has to be activated a second time to become the active module again.
  EXPECT_NO_THROW(Handler.ActivateModule(failing));
  // The tool-bar states are those of the module asked for, also when it failed.
  EXPECT_EQ(Log, (std::vector<std::string>{"deactivate root", "activate failing", "activate root",
                                           "toolbarstates failing", "updatestatusbar"}));
  EXPECT_EQ(Handler.GetActiveModule(), root);
  EXPECT_TRUE(root->GetActive());
  EXPECT_FALSE(failing->GetActive());
}

TEST_F(KorvaneModuleHandler, AFailingFirstActivationLeavesNoModuleActive) {
  TKorvaneModule_Virtual* failing = Handler.AddModule(ModuleClassOf<TFailing>(), nullptr);
  Log.clear();
  // There is no earlier module to go back to, so the log has no second activation and the handler
  // ends up with none.
  Handler.ActivateModule(failing);
  EXPECT_EQ(Handler.GetActiveModule(), nullptr);
  EXPECT_FALSE(failing->GetActive());
  EXPECT_EQ(Log, (std::vector<std::string>{"activate failing", "toolbarstates failing",
                                           "updatestatusbar"}));
}

TEST_F(KorvaneModuleHandler, ActivateModuleOfClassNeedsAModule) {
  // TChildB derives from this class, but that does not help the look-up below: a registered base
  // class is no match for a subclass that is asked for.
  Handler.AddModule(ModuleClassOf<TLoggingModule>(), nullptr);
  try {
    Handler.ActivateModuleOfClass(ModuleClassOf<TChildB>());
    FAIL();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "Module does not exist.");
  }
  EXPECT_EQ(Handler.GetActiveModule(), nullptr);
  Handler.ActivateModuleOfClass(ModuleClassOf<TLoggingModule>());
  EXPECT_EQ(Handler.GetActiveModule(), Handler.GetModule(0));
}

TEST_F(KorvaneModuleHandler, ChildrenAreFreedBeforeTheirParentsTheLastChildFirst) {
  {
    TKorvaneModuleHandler handler(nullptr, nullptr, nullptr, nullptr);
    TKorvaneModule_Virtual* root = handler.AddModule(ModuleClassOf<TLoggingModule>(), nullptr);
    TKorvaneModule_Virtual* a = handler.AddModule(ModuleClassOf<TChildA>(), root);
    handler.AddModule(ModuleClassOf<TChildB>(), root);
    handler.AddModule(ModuleClassOf<TGrandChild>(), a);
    handler.ActivateModule(a);
    // Cleared inside the block, so that what is compared comes from the handler's destructor
    // alone. Module a is active at this point, and still no deactivate line is expected.
    Log.clear();
  }
  // Root has the children a and b, and the last one, b, goes first. Then comes a, whose own child
  // is freed ahead of it, and root is the last.
  EXPECT_EQ(Log, (std::vector<std::string>{"free b", "free grandchild", "free a", "free root"}));
}

TEST_F(KorvaneModuleHandler, RemovingTheActiveModuleLeavesNoneActive) {
  TKorvaneModule_Virtual* root = Handler.AddModule(ModuleClassOf<TLoggingModule>(), nullptr);
  TKorvaneModule_Virtual* a = Handler.AddModule(ModuleClassOf<TChildA>(), root);
  Handler.AddModule(ModuleClassOf<TGrandChild>(), a);
  // Index 2 is the grandchild, the module added last. The call below names its parent a, so the
  // active module disappears as part of a branch and not by its own name.
  Handler.ActivateModule(Handler.GetModule(2));
  Handler.RemoveModule(a);
  EXPECT_EQ(Handler.GetModuleCount(), 1);
  EXPECT_EQ(Handler.GetActiveModule(), nullptr);
  EXPECT_EQ(root->GetChildModuleCount(), 0);
}

TEST_F(KorvaneModuleHandler, IdleProcessesTheQueueThenTheActiveModule) {
  TKorvaneModule_Virtual* root = Handler.AddModule(ModuleClassOf<TLoggingModule>(), nullptr);
  // Without an active module Idle must not report that it is done, so the value has to be false
  // still after the first call. The queued event is processed even then.
  bool done = false;
  ModuleEventHandler().QueueSimple("updatestatusbar");
  Handler.Idle(done);
  EXPECT_FALSE(done) << "no active module";
  EXPECT_EQ(ModuleEventHandler().GetQueueCount(), 0);
  Handler.ActivateModule(root);
  Handler.Idle(done);
  EXPECT_TRUE(done);
}

TEST_F(KorvaneModuleHandler, ViewportRectAndModifiedState) {
  TKorvaneModule_Virtual* root = Handler.AddModule(ModuleClassOf<TLoggingModule>(), nullptr);
  TKorvaneModule_Virtual* a = Handler.AddModule(ModuleClassOf<TChildA>(), root);
  // No module has been activated, so this shows that the rectangle reaches the registered modules
  // and not just an active one.
  Handler.SetViewportRect(10, 20, 640, 480);
  for (TKorvaneModule_Virtual* module : {root, a}) {
    EXPECT_EQ(module->GetViewPort()->GetLeft(), 10);
    EXPECT_EQ(module->GetViewPort()->GetTop(), 20);
    EXPECT_EQ(module->GetViewPort()->GetWidth(), 640);
    EXPECT_EQ(module->GetViewPort()->GetHeight(), 480);
  }
  EXPECT_FALSE(Handler.IsAnyModuleModified());
  // The cast holds because a was created from TChildA, which derives from TLoggingModule. One
  // modified module is enough for the answer, even a child that is not active.
  static_cast<TLoggingModule*>(a)->Modified = true;
  EXPECT_TRUE(Handler.IsAnyModuleModified());
}

// GL calls as the handler makes them, recorded by name.
void FakeMatrixMode(GLenum mode) {
  Log.push_back(mode == GL_PROJECTION ? "glMatrixMode(projection)" : "glMatrixMode(modelview)");
}
// The first element is enough to tell the projection from the view matrix. std::to_string prints
// six decimals, hence 0.010000 in the expected log.
void FakeLoadMatrixf(const GLfloat* m) {
  Log.push_back("glLoadMatrixf(" + std::to_string(m[0]) + ")");
}
void FakeLoadIdentity() { Log.push_back("glLoadIdentity"); }
// 0 is GL_NO_ERROR, so a caller that reads errors until none is left stops after one call.
GLenum FakeGetError() {
  Log.push_back("glGetError");
  return 0;
}

TEST_F(KorvaneModuleHandler, RenderingAppliesTheViewPortAndClearsTheGLError) {
  // The ogl functions are global pointers, and no GL context exists in this test. They have to be
  // set before the first render call, which reads the GL error even without an active module.
  ogl::glMatrixMode = FakeMatrixMode;
  ogl::glLoadMatrixf = FakeLoadMatrixf;
  ogl::glLoadIdentity = FakeLoadIdentity;
  ogl::glGetError = FakeGetError;
  Handler.RenderActiveModule(nullptr);
  EXPECT_EQ(Log, std::vector<std::string>{"glGetError"});

  TKorvaneModule_Virtual* root = Handler.AddModule(ModuleClassOf<TLoggingModule>(), nullptr);
  Handler.ActivateModule(root);
  Log.clear();
  Handler.RenderActiveModule(nullptr);
  // 2 / zoom 200 is the projection's first element; the iso view's is 0.707107.
  EXPECT_EQ(Log, (std::vector<std::string>{"glMatrixMode(projection)", "glLoadMatrixf(0.010000)",
                                           "glMatrixMode(modelview)", "glLoadIdentity",
                                           "glLoadMatrixf(0.707107)", "render root",
                                           "glGetError"}));
  Log.clear();
  // Repainting calls the module's Render alone: no matrices are loaded and the GL error is not
  // read.
  Handler.RepaintActiveModule();
  EXPECT_EQ(Log, std::vector<std::string>{"render root"});
  // Taken back so that a test that runs later does not log through these fakes.
  ogl::glMatrixMode = nullptr;
  ogl::glLoadMatrixf = nullptr;
  ogl::glLoadIdentity = nullptr;
  ogl::glGetError = nullptr;
}

// A tree section that logs when it is freed.
class TSectionEntry : public TKorvaneTreeEntry {
public:
  // The name goes into the log line of the destructor, which shows when the tree frees its entries
  // in relation to the modules.
  TSectionEntry(TKorvaneTreeHandler* handler, std::string name)
      : TKorvaneTreeEntry(handler), Name(std::move(name)) {}
  ~TSectionEntry() override { Log.push_back("free entry " + Name); }
  std::string Name;
};

// Adds a tree section to the shared model tree while it sets up.
class TTreeModule : public TLoggingModule {
public:
  using TLoggingModule::TLoggingModule;
  void GetFrameName(std::string& name) override { name = "tree"; }
  void SetupModelTree() override {
    // The tree takes over the entry and frees it at its own end; the test of the hooks finds that
    // in the log after the module has gone.
    ModelTreeHandler->AddEntry(new TSectionEntry(ModelTreeHandler, "parts"), nullptr);
  }
};

TEST_F(KorvaneModuleHandler, ModulesShareOneModelTreeAndOneDragAndDropHandler) {
  // Declared before the handler, so that the view outlives the handler whose model it shows.
  QTreeView view;
  TKorvaneModuleHandler handler(nullptr, &view, nullptr, nullptr);
  TKorvaneTreeHandler* tree = handler.GetModelTreeHandler();
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(handler.GetDragDropHandler(), nullptr);
  EXPECT_EQ(tree->IconList, handler.GetIconList());
  EXPECT_EQ(view.model(), tree->GetTree()) << "the control shows the handler's model tree";

  TKorvaneModule_Virtual* root = handler.AddModule(ModuleClassOf<TTreeModule>(), nullptr);
  TKorvaneModule_Virtual* child = handler.AddModule(ModuleClassOf<TChildA>(), root);
  for (TKorvaneModule_Virtual* module : {root, child}) {
    EXPECT_EQ(module->ModelTreeHandler, tree);
    EXPECT_EQ(module->DragDropHandler, handler.GetDragDropHandler());
  }
  ASSERT_EQ(view.model()->rowCount({}), 1);
  // The model keeps its node in the internal pointer of an index, and the node leads back to the
  // entry. So the single row is compared with the entry itself and not by its text.
  EXPECT_EQ(static_cast<TKorvaneTreeNode*>(view.model()->index(0, 0, {}).internalPointer())
                ->GetEntry(),
            tree->GetEntry(0));

  // Without a control the tree still exists, shown nowhere.
  EXPECT_NE(Handler.GetModelTreeHandler()->GetTree(), nullptr);
}

// Hooks are registered for the whole process and not for one handler. The test's hooks refer to
// its local variables, so one left behind would be run by a later handler when those are gone.
class ModelTreeHooks : public KorvaneModuleHandler {
protected:
  void TearDown() override {
    // The test has already removed the first of these ids itself, so RemoveModelTreeHook has to
    // accept an id it no longer knows.
    for (int32_t id : Ids) RemoveModelTreeHook(id);
    KorvaneModuleHandler::TearDown();
  }
  std::vector<int32_t> Ids;
};

TEST_F(ModelTreeHooks, FollowTheTreeHandlerFromCreationToRelease) {
  TKorvaneTreeHandler* attached = nullptr;
  // Created and destroyed before any hook is added, to show that nothing is called then.
  auto handler = std::make_unique<TKorvaneModuleHandler>(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(attached, nullptr) << "no hook yet";
  handler.reset();

  // The three functions of a hook are called on creation of the tree handler, before its contents
  // are freed, and after it has gone. Each of them may be null, as the next two hooks show.
  Ids.push_back(AddModelTreeHook(
      {[&](TKorvaneTreeHandler* tree) {
         attached = tree;
         Log.push_back("attach " + std::to_string(tree->GetEntryCount()));
       },
       [&] { Log.push_back("detach " + std::to_string(attached->GetEntryCount())); },
       [] { Log.push_back("release"); }}));
  // Fails between two hooks that log, so that a handler that stopped at the exception would lose
  // the "second release" line.
  Ids.push_back(AddModelTreeHook({nullptr, [] { throw EKorvane("fails"); }, nullptr}));
  Ids.push_back(AddModelTreeHook({nullptr, nullptr, [] { Log.push_back("second release"); }}));
  handler = std::make_unique<TKorvaneModuleHandler>(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(attached, handler->GetModelTreeHandler());
  handler->AddModule(ModuleClassOf<TTreeModule>(), nullptr);
  // Drops the attach line and the lines of the added module; what follows is the destruction
  // alone.
  Log.clear();
  handler.reset();
  // Detached while modules and entries live, released after both are gone; a failing hook
  // stops neither the others nor the destruction.
  EXPECT_EQ(Log, (std::vector<std::string>{"detach 1", "free tree", "free entry parts", "release",
                                           "second release"}));

  RemoveModelTreeHook(Ids[0]);
  Log.clear();
  // An unnamed handler ends with the statement, so this one line covers creation and destruction.
  // The hook that throws is still registered and is passed over again.
  TKorvaneModuleHandler{nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(Log, std::vector<std::string>{"second release"}) << "a removed hook is not run";
}

}  // namespace

TEST_F(KorvaneModuleHandlerMenus, MenusAndBarsFollowTheChainOfActiveModules) {
  // The entries were added in SetUp, but with no active module they are not shown.
  EXPECT_FALSE(MenuShown("file\\parent"));
  // Activating the child brings up the menu entries of its parent too, since menus take in the
  // ancestors. Bars differ: below, the parent's bar is not shown.
  Wired.ActivateModule(Child);
  EXPECT_TRUE(MenuShown("file\\parent"));
  EXPECT_TRUE(MenuShown("file\\child"));
  // Of two records of one path the deeper module's wins.
  EXPECT_TRUE(
      Wired.GetMainMenuTree()->GetMenuItem("file\\shared")->text().toStdString().ends_with("child"));
  EXPECT_TRUE(BarShown("child", Child));
  EXPECT_FALSE(BarShown("parent", Parent));

  // Going up to the parent hides what belongs to the child, and the shared entry falls back to the
  // parent's caption.
  Wired.ActivateModule(Parent);
  EXPECT_TRUE(MenuShown("file\\parent"));
  EXPECT_FALSE(MenuShown("file\\child"));
  EXPECT_TRUE(
      Wired.GetMainMenuTree()->GetMenuItem("file\\shared")->text().toStdString().ends_with("parent"));
  EXPECT_TRUE(BarShown("parent", Parent));
  EXPECT_FALSE(BarShown("child", Child));
}

TEST_F(KorvaneModuleHandlerMenus, ClicksReachTheActiveModule) {
  Wired.ActivateModule(Child);
  Log.clear();
  // The parent added this entry, but the click goes to the active module, so the log reads "child
  // menu parent".
  Wired.GetMainMenuTree()->GetMenuItem("file\\parent")->trigger();
  Wired.GetMainMenuTree()->GetMenuItem("file\\child")->trigger();
  static_cast<QToolButton*>(
      Wired.GetToolbarHandler()->GetBar("child", Child->GetModuleId())->FindButton("childbutton"))
      ->click();
  // Senders that are not the handler's own are ignored.
  TObject stranger;
  // The callbacks take any sender and have to check it before they treat it as a menu item or a
  // button. Neither the foreign object nor null may add a line to the log.
  Wired.OnMainMenuClick(&stranger);
  Wired.OnToolbarButtonClick(&stranger);
  Wired.OnMainMenuClick(nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"child menu parent", "child menu child",
                                           "child button child childbutton"}));
}

TEST_F(KorvaneModuleHandlerMenus, SeparatorsAndIndexLookUps) {
  // The entries below "file" are parent at 0, shared at 1 and child at 2; the position after the
  // child is therefore 3.
  EXPECT_EQ(Parent->GetMainMenuIndex("file\\child", true), 2);
  EXPECT_EQ(Parent->GetMainMenuIndexAfter("file\\child", true), 3);
  // The last argument says whether the entry must exist. With false a missing one gives this large
  // number, and with true the call throws.
  EXPECT_EQ(Parent->GetMainMenuIndex("file\\missing", false), 1000000);
  try {
    Parent->GetMainMenuIndex("file\\missing", true);
    FAIL();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "menu entry not found: file\\missing");
  }
  // A path that ends in "-" makes a separator. The caption passed is empty, yet the record gets
  // "-" as its key, and index 0 puts it ahead of the entries that are there already.
  Child->AddMainMenuEntry("file\\-", "", nullptr, "", 0, 0);
  EXPECT_EQ(Wired.GetMainMenuTree()->FindEntry("file")->GetChild(0)->GetData(0)->CaptionKey, "-");
  Child->AddPopupMenuEntry("view", "-", "", nullptr, "", 0, 1000);
  Child->AddPopupMenuEventEntry("view", "zoom", "ZOOM", "dorender", "", 0, 1000);
  TModulePopupMenuTree* popup = Wired.GetPopupMenuTreeList()->GetTree("view");
  EXPECT_EQ(popup->GetRoot()->GetChild(0)->GetData(0)->CaptionKey, "-");
  // Depth 1 is that of the child, one level below its parent; the record takes it from the module
  // that adds the entry.
  EXPECT_EQ(popup->FindEntry("zoom")->GetData(0)->Depth, 1);
  // The separator has index 0 and zoom index 1, so the place after zoom is 2.
  EXPECT_EQ(Child->GetPopupMenuIndexAfter("view", "zoom", true), 2);
}

TEST_F(KorvaneModuleHandlerMenus, BeforeDestroyReachesTheSnapIns) {
  Child->GetSnapInHandler()->AddSnapIn(new TLoggingSnapIn(Child));
  Log.clear();
  // The call passes through the modules to their snap-in handlers. The menu modules log nothing of
  // their own here, so the one line comes from the snap-in.
  Wired.BeforeDestroyAll();
  EXPECT_EQ(Log, (std::vector<std::string>{"snap-in before destroy"}));
}

TEST_F(KorvaneModuleHandlerMenus, APopupShowsTheEntriesOfTheModuleAndItsAncestors) {
  Parent->AddPopupMenuEntry("view", "parententry", "P", nullptr, "", 0, 1000);
  Child->AddPopupMenuEntry("view", "childentry", "C", nullptr, "", 0, 1000);
  // Moves the point by 100 in both directions and logs that it was asked, so the number of "map"
  // lines tells how often a position was converted.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModulePointValueEvent>("mapclienttoscreen",
                                               [](TIntPoint2D point, TIntPoint2D& result) {
                                                 Log.push_back("map");
                                                 result = {point.x + 100, point.y + 100};
                                               }),
      "global");
  TModulePopupMenuTree* popup = Wired.GetPopupMenuTreeList()->GetTree("view");
  Log.clear();
  // With true the position counts as one in the client area and is converted through the event
  // above.
  Child->ShowPopupMenu("view", 5, 5, true);
  EXPECT_NE(popup->GetMenuItem("parententry"), nullptr);
  EXPECT_NE(popup->GetMenuItem("childentry"), nullptr);
  popup->GetMenu()->close();
  // With false the position is used as it is, so no second "map" line is expected.
  Parent->ShowPopupMenu("view", 5, 5, false);
  EXPECT_TRUE(popup->GetMenuItem("parententry")->isVisible());
  TMenuTreeEntryItem* childItem = popup->GetMenuItem("childentry");
  // The tree may have dropped the child's item or kept it hidden; both mean that the parent's
  // popup does not show it.
  EXPECT_TRUE(childItem == nullptr || !childItem->isVisible());
  popup->GetMenu()->close();
  EXPECT_EQ(Log, (std::vector<std::string>{"map"}));
}
