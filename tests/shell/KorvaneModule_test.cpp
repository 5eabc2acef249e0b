#include "shell/KorvaneModule.h"

#include "foundation/Config.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/QMS_UndoManager.h"
#include "shell/QMS_ModuleEvents.h"
#include "shell/ViewPort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TPlainModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "plain"; }

  std::vector<std::string> Calls;
  void UpdatePopupMenu(const std::string& popupName) override {
    Calls.push_back("popup " + popupName);
  }
  void ImportFiles(TFileImportList*, bool activate) override {
    Calls.push_back(activate ? "import activate" : "import");
  }
};

class TChildModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "child"; }
};

// Records what the module base fires on the process-wide bus.
class KorvaneModule : public ::testing::Test {
protected:
  void SetUp() override {
    ModuleEventHandler().Clear();
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>("dorender", [this] { Fired.push_back("dorender"); }),
        "global");
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleNotifyEvent>(
            "setactivecontrol",
            [this](TObject* sender) {
              Fired.push_back(sender == nullptr ? "setactivecontrol nil" : "setactivecontrol");
            }),
        "global");
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleIntStringValueEvent>(
            "setstatus",
            [this](int32_t code, const std::string& text) {
              Fired.push_back("setstatus " + std::to_string(code) + " " + text);
            }),
        "global");
  }
  void TearDown() override { ModuleEventHandler().Clear(); }

  std::vector<std::string> Fired;
};

TEST_F(KorvaneModule, StartsWithAnIsometricViewPortOf320By200) {
  TPlainModule module(nullptr);
  TViewPort* view = module.GetViewPort();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetLeft(), 0);
  EXPECT_EQ(view->GetTop(), 0);
  EXPECT_EQ(view->GetWidth(), 320);
  EXPECT_EQ(view->GetHeight(), 200);
  const TViewPort::TMatrix16 iso = {0.70710677f, 0.5f, -0.5f, 0.0f,
                                    -0.70710677f, 0.5f, -0.5f, 0.0f,
                                    0.0f, 0.70710677f, 0.70710677f, 0.0f,
                                    0.0f, 0.0f, 0.0f, 1.0f};
  EXPECT_EQ(view->GetModelView(), iso);
  EXPECT_NE(module.GetUndoManager(), nullptr);
  EXPECT_EQ(module.GetGLWrapper(), nullptr);

  TPlainModule other(nullptr);
  EXPECT_NE(module.GetModuleId(), other.GetModuleId());
}

TEST_F(KorvaneModule, ParentAndChildListsStayInStep) {
  TPlainModule root(nullptr);
  {
    TChildModule child(&root);
    TChildModule grandChild(&child);
    ASSERT_EQ(root.GetChildModuleCount(), 1);
    EXPECT_EQ(root.GetChildModule(0), &child);
    EXPECT_EQ(child.GetParentModule(), &root);
    EXPECT_EQ(root.GetDepth(), 0);
    EXPECT_EQ(grandChild.GetDepth(), 2);

    grandChild.SetParentModule(&root);
    EXPECT_EQ(child.GetChildModuleCount(), 0);
    ASSERT_EQ(root.GetChildModuleCount(), 2);
    EXPECT_EQ(root.GetChildModule(1), &grandChild);
  }
  EXPECT_EQ(root.GetChildModuleCount(), 0) << "a freed module leaves its parent's list";
}

TEST_F(KorvaneModule, BaseOperationsPassPopupsAndImportsToTheParent) {
  TPlainModule root(nullptr);
  TChildModule child(&root);
  child.UpdatePopupMenu("bauteil");
  child.ImportFiles(nullptr, true);
  EXPECT_EQ(root.Calls, (std::vector<std::string>{"popup bauteil", "import activate"}));

  TChildModule orphan(nullptr);
  orphan.UpdatePopupMenu("bauteil");
  orphan.ImportFiles(nullptr, false);
}

TEST_F(KorvaneModule, BaseDefaults) {
  TChildModule module(nullptr);
  bool handled = false;
  EXPECT_FALSE(module.MouseWheel(nullptr, 0, 120, QPoint(1, 1), handled));
  EXPECT_TRUE(handled);
  bool done = false;
  module.Idle(done);
  EXPECT_TRUE(done);
  float nearValue = 0;
  float farValue = 0;
  module.GetDepthRange(nearValue, farValue);
  EXPECT_EQ(nearValue, -10000.0f);
  EXPECT_EQ(farValue, 10000.0f);
  std::string text1 = "x";
  std::string text2 = "y";
  module.GetStatusTexts(text1, text2);
  EXPECT_EQ(text1 + text2, "");
  EXPECT_FALSE(module.RendersOwnScene());
  EXPECT_FALSE(module.SkipsRendering());
  EXPECT_FALSE(module.IsModified());
  EXPECT_EQ(module.GetImportPriority(), 0);

  EXPECT_FALSE(module.MouseDown(nullptr, mbLeft, 0, 5, 5));
  module.SetStatus(50, "loading");
  EXPECT_EQ(Fired, (std::vector<std::string>{"setactivecontrol nil", "setstatus 50 loading"}));
}

TEST_F(KorvaneModule, ZoomScalesTheViewPortAndRequestsAPaint) {
  TChildModule module(nullptr);
  module.Zoom(120);
  EXPECT_FLOAT_EQ(module.GetViewPort()->GetZoom(), 176.0f);
  EXPECT_EQ(module.GetViewPort()->Near, -10000.0f);
  EXPECT_EQ(module.GetViewPort()->Far, 10000.0f);
  EXPECT_TRUE(module.GetViewChanged());
  EXPECT_EQ(Fired, std::vector<std::string>{"dorender"});

  for (int i = 0; i < 100; ++i) module.Zoom(-2000);
  EXPECT_EQ(module.GetViewPort()->GetZoom(), TViewPort::MaxZoom);
  for (int i = 0; i < 100; ++i) module.Zoom(900);
  EXPECT_EQ(module.GetViewPort()->GetZoom(), TViewPort::MinZoom);
}

TEST_F(KorvaneModule, ZoomShortcutsZoomInThenOut) {
  RegisterShortcutDefaults(ConfigHandler());
  struct Case {
    int32_t key;
    uint32_t flags;
    float zoom;
  };
  // Zoom in is Q, zoom out is A (the defaults), both without modifiers.
  const Case cases[] = {
      {'Q', 0, 200.0f * 0.8f},
      {'A', 0, 200.0f * 1.2f},
      {'Q', ShortcutFlagControl, 200.0f},
      {'X', 0, 200.0f},
  };
  for (const auto& c : cases) {
    TChildModule fresh(nullptr);
    fresh.HandleZoomShortcuts(c.key, c.flags);
    EXPECT_FLOAT_EQ(fresh.GetViewPort()->GetZoom(), c.zoom) << static_cast<char>(c.key);
  }
}

TEST(ViewPort, ProjectionIsOrthographicOverTheZoomWidth) {
  TViewPort view(0, 0, 400, 200);
  view.Near = -100.0f;
  view.Far = 300.0f;
  view.UpdateProjection();
  const auto& p = view.GetProjection();
  EXPECT_FLOAT_EQ(p[0], 2.0f / 200.0f);
  EXPECT_FLOAT_EQ(p[5], 2.0f / 100.0f) << "visible height = zoom x height / width";
  EXPECT_FLOAT_EQ(p[10], -2.0f / 400.0f);
  EXPECT_FLOAT_EQ(p[14], 200.0f / -400.0f);

  view.Near = -50.0f;
  view.UpdateProjection();
  EXPECT_FLOAT_EQ(view.GetProjection()[10], -2.0f / 400.0f) << "a smaller range keeps the cache";
  view.Far = 500.0f;
  view.UpdateProjection();
  EXPECT_FLOAT_EQ(view.GetProjection()[10], -2.0f / 550.0f);

  TViewPort empty(0, 0, 0, 0);
  empty.UpdateProjection();
  EXPECT_FLOAT_EQ(empty.GetProjection()[5], 2.0f / 200.0f);
}

}  // namespace
