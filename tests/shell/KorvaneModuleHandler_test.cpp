#include "shell/KorvaneModuleHandler.h"

#include "foundation/KorvaneException.h"
#include "render/OpenGL.h"
#include "shell/KorvaneModule.h"
#include "shell/QMS_ModuleEvents.h"
#include "shell/ViewPort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

class TGrandChild : public TChildA {
public:
  using TChildA::TChildA;
  void GetFrameName(std::string& name) override { name = "grandchild"; }
};

class TFailing : public TLoggingModule {
public:
  using TLoggingModule::TLoggingModule;
  void GetFrameName(std::string& name) override { name = "failing"; }
  void Activate() override {
    TLoggingModule::Activate();
    throw EKorvane("cannot activate");
  }
};

class KorvaneModuleHandler : public ::testing::Test {
protected:
  void SetUp() override {
    Log.clear();
    ModuleEventHandler().Clear();
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>("updatestatusbar",
                                             [] { Log.push_back("updatestatusbar"); }),
        "global");
  }
  void TearDown() override { ModuleEventHandler().Clear(); }

  TKorvaneModuleHandler Handler{nullptr, nullptr, nullptr, nullptr};
};

TEST_F(KorvaneModuleHandler, AddModuleBuildsItsContributionsButDoesNotActivateIt) {
  TKorvaneModule_Virtual* root = Handler.AddModule(ModuleClassOf<TLoggingModule>(), nullptr);
  TKorvaneModule_Virtual* child = Handler.AddModule(ModuleClassOf<TChildA>(), root);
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
  EXPECT_EQ(Handler.GetModuleCount(), 2);
  EXPECT_EQ(Handler.FindModule(TKorvaneModule_Virtual::BaseClass()), root)
      << "the base class finds the first module";
  EXPECT_EQ(Handler.FindModule(ModuleClassOf<TChildA>()), Handler.GetModule(1));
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
  Handler.ActivateModule(root);
  EXPECT_EQ(Log, std::vector<std::string>{"updatestatusbar"});

  Log.clear();
  EXPECT_NO_THROW(Handler.ActivateModule(failing));
  EXPECT_EQ(Log, (std::vector<std::string>{"deactivate root", "activate failing", "activate root",
                                           "toolbarstates root", "updatestatusbar"}));
  EXPECT_EQ(Handler.GetActiveModule(), root);
  EXPECT_TRUE(root->GetActive());
  EXPECT_FALSE(failing->GetActive());
}

TEST_F(KorvaneModuleHandler, AFailingFirstActivationLeavesNoModuleActive) {
  TKorvaneModule_Virtual* failing = Handler.AddModule(ModuleClassOf<TFailing>(), nullptr);
  Handler.ActivateModule(failing);
  EXPECT_EQ(Handler.GetActiveModule(), nullptr);
  EXPECT_FALSE(failing->GetActive());
}

TEST_F(KorvaneModuleHandler, ActivateModuleOfClassNeedsAModule) {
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
    Log.clear();
  }
  EXPECT_EQ(Log, (std::vector<std::string>{"free b", "free grandchild", "free a", "free root"}));
}

TEST_F(KorvaneModuleHandler, RemovingTheActiveModuleLeavesNoneActive) {
  TKorvaneModule_Virtual* root = Handler.AddModule(ModuleClassOf<TLoggingModule>(), nullptr);
  TKorvaneModule_Virtual* a = Handler.AddModule(ModuleClassOf<TChildA>(), root);
  Handler.AddModule(ModuleClassOf<TGrandChild>(), a);
  Handler.ActivateModule(Handler.GetModule(2));
  Handler.RemoveModule(a);
  EXPECT_EQ(Handler.GetModuleCount(), 1);
  EXPECT_EQ(Handler.GetActiveModule(), nullptr);
  EXPECT_EQ(root->GetChildModuleCount(), 0);
}

TEST_F(KorvaneModuleHandler, IdleProcessesTheQueueThenTheActiveModule) {
  TKorvaneModule_Virtual* root = Handler.AddModule(ModuleClassOf<TLoggingModule>(), nullptr);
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
  Handler.SetViewportRect(10, 20, 640, 480);
  for (TKorvaneModule_Virtual* module : {root, a}) {
    EXPECT_EQ(module->GetViewPort()->GetLeft(), 10);
    EXPECT_EQ(module->GetViewPort()->GetTop(), 20);
    EXPECT_EQ(module->GetViewPort()->GetWidth(), 640);
    EXPECT_EQ(module->GetViewPort()->GetHeight(), 480);
  }
  EXPECT_FALSE(Handler.IsAnyModuleModified());
  static_cast<TLoggingModule*>(a)->Modified = true;
  EXPECT_TRUE(Handler.IsAnyModuleModified());
}

// GL calls as the handler makes them, recorded by name.
void FakeMatrixMode(GLenum mode) {
  Log.push_back(mode == GL_PROJECTION ? "glMatrixMode(projection)" : "glMatrixMode(modelview)");
}
void FakeLoadMatrixf(const GLfloat* m) {
  Log.push_back("glLoadMatrixf(" + std::to_string(m[0]) + ")");
}
void FakeLoadIdentity() { Log.push_back("glLoadIdentity"); }
GLenum FakeGetError() {
  Log.push_back("glGetError");
  return 0;
}

TEST_F(KorvaneModuleHandler, RenderingAppliesTheViewPortAndClearsTheGLError) {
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
  Handler.RepaintActiveModule();
  EXPECT_EQ(Log, std::vector<std::string>{"render root"});
  ogl::glMatrixMode = nullptr;
  ogl::glLoadMatrixf = nullptr;
  ogl::glLoadIdentity = nullptr;
  ogl::glGetError = nullptr;
}

}  // namespace
