// The boolean workbench in the running program: two cubes from the command line, both
// selected, the workbench opened from the parts workspace, the second marked red in the frame,
// subtracted, previewed and applied; the applied part is undone. And a click on a part in the
// 3D view toggling its role, through the engine's picking.
#include "program/form_Viewer.h"

#include "boolean3d/ui/Frame_Module_Boolean.h"
#include "boolean3d/ui/ModuleFactory_BooleanModule.h"
#include "boolean3d/ui/Module_Boolean.h"
#include "foundation/MainThreadDispatcher.h"
#include "foundation/QMS_ModuleEvents.h"
#include "render/OGLstate.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleFactory.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"
#include "workspace/form_CalculationThread.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The workspace's and the workbench's factory classes for one test: the other tests of this
// program start without them.
class TScopedFactories {
public:
  TScopedFactories()
      : Default(ModuleFactoryRegistrator().FindFactory("default") == nullptr),
        Boolean(ModuleFactoryRegistrator().FindFactory("boolean") == nullptr) {
    RegisterModuleFactory_Default();
    RegisterModuleFactory_Boolean();
  }
  ~TScopedFactories() {
    if (Boolean) ModuleFactoryRegistrator().UnregisterFactory("boolean");
    if (Default) ModuleFactoryRegistrator().UnregisterFactory("default");
  }
  TScopedFactories(const TScopedFactories&) = delete;
  TScopedFactories& operator=(const TScopedFactories&) = delete;

private:
  bool Default;
  bool Boolean;
};

std::vector<std::string> SortedNames(const TQGM_MeshTree& tree) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i) names.push_back(tree.GetMesh(i)->Name);
  std::sort(names.begin(), names.end());
  return names;
}

class BooleanWorkbenchInTheProgram : public ::testing::Test {
protected:
  // The program with the files imported and every part selected, in the workbench.
  void Open(const std::vector<std::string>& files) {
    Form = std::make_unique<TKorvaneForm>(ParseCommandLine(files));
    Form->show();
    ASSERT_TRUE(WaitFor([&] { return Form->GetPaintCount() > 0; }, 30000));
    Tree = MeshTreeHandler().GetActiveTree();
    ASSERT_NE(Tree, nullptr);
    ASSERT_TRUE(
        WaitFor([&] { return Tree->GetMeshCount() == static_cast<int32_t>(files.size()); }, 30000));
    TKorvaneModuleHandler& modules = *Form->GetModuleHandler();
    Workspace = dynamic_cast<TKorvaneModule_Default*>(
        modules.FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    ASSERT_NE(Workspace, nullptr);
    Tree->SetAllSelected(true);
    ModuleEventHandler().CallNotify("default_booleanoperation", nullptr);
    ASSERT_TRUE(WaitFor(
        [&] { return dynamic_cast<TKorvaneModule_Boolean*>(modules.GetActiveModule()) != nullptr; },
        30000));
    Boolean = static_cast<TKorvaneModule_Boolean*>(modules.GetActiveModule());
    Frame =
        dynamic_cast<TBooleanOperationFrame*>(Form->findChild<QWidget*>("TBooleanOperationFrame"));
    ASSERT_NE(Frame, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Frame->isVisible(); }, 30000));
  }
  // The workers' synchronised calls are served by the event loop, as the program's start sets.
  void SetUp() override {
    // As the program's, it lives as long as the process: a serving pass it queued may still be
    // waiting in the event loop when a test ends.
    static TQtMainThreadDispatcher dispatcher;
    SetMainThreadDispatcher(&dispatcher);
  }
  void TearDown() override {
    if (Form) {
      ModuleEventHandler().CallSimple("quitkorvane");
      Form.reset();
    }
    SetMainThreadDispatcher(nullptr);
  }
  TProgramSession Session;
  TScopedFactories Factories;
  std::unique_ptr<TKorvaneForm> Form;
  TQGM_MeshTree* Tree = nullptr;
  TKorvaneModule_Default* Workspace = nullptr;
  TKorvaneModule_Boolean* Boolean = nullptr;
  TBooleanOperationFrame* Frame = nullptr;
};

TEST_F(BooleanWorkbenchInTheProgram, TwoCubesSubtractedAppliedAndUndone) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  const std::string first = Session.GetScratch().File("first.stl");
  const std::string second = Session.GetScratch().File("second.stl");
  WriteBinaryStlBox(first, 1, 0, 0, 0);
  WriteBinaryStlBox(second, 1, 0.5f, 0, 0);
  Open({first, second});
  const std::vector<std::string> cubes = SortedNames(*Tree);
  ASSERT_EQ(cubes.size(), 2u);
  EXPECT_EQ(Frame->ListBox_Add->count(), 2);

  // The second cube goes to the red list.
  Frame->ListBox_Add->item(1)->setSelected(true);
  ASSERT_TRUE(Frame->MoveToSubtractButton->isEnabled());
  Frame->MoveToSubtractButton->click();
  ASSERT_EQ(Frame->ListBox_Subtract->count(), 1);
  ASSERT_FALSE(Frame->SubtractButton->isHidden());
  ASSERT_TRUE(Frame->SubtractButton->isEnabled());
  Frame->SubtractButton->click();
  ASSERT_TRUE(Boolean->HasResult());
  EXPECT_NE(Boolean->CollectSceneModels()->Get(TKorvaneModule_Boolean::PreviewModelId), nullptr);
  EXPECT_FALSE(Frame->ApplyButton->isHidden());

  ASSERT_TRUE(Frame->CheckBox_RemoveOriginalParts->isChecked());
  Frame->ApplyButton->click();
  ASSERT_TRUE(
      WaitFor([&] { return Form->GetModuleHandler()->GetActiveModule() == Workspace; }, 30000));
  ASSERT_EQ(Tree->GetMeshCount(), 1);
  TQGM_MeshTreeMesh* made = Tree->GetMesh(0);
  EXPECT_NEAR(made->Volume, 0.5f, 1e-4);
  EXPECT_EQ(made->Name, "Boolean operation of 2 parts (first)");

  ASSERT_TRUE(Workspace->UndoStep());
  EXPECT_EQ(SortedNames(*Tree), cubes);
  for (int32_t i = 0; i < Tree->GetMeshCount(); ++i)
    EXPECT_NEAR(Tree->GetMesh(i)->Volume, 1.0f, 1e-5);
}

TEST_F(BooleanWorkbenchInTheProgram, AClickOnAPartTogglesItsRoleInSelectModeOnly) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  const std::string cube = Session.GetScratch().File("cube.stl");
  WriteBinaryStlBox(cube, 20, 100, 100, 0);
  Open({cube});
  const int32_t id = Tree->GetMesh(0)->GetID();
  const TOGLviewport viewport = Boolean->GetOGLState()->GetViewport();
  const auto x = static_cast<int32_t>(viewport.Width / 2);
  const auto y = static_cast<int32_t>(viewport.Height / 2);
  const auto click = [&](int32_t px, int32_t py) {
    Boolean->MouseDown(nullptr, mbLeft, 0, px, py);
    Boolean->MouseUp(nullptr, mbLeft, 0, px, py);
  };
  // The view is fitted to the part: its middle shows the part, its corner the background.
  click(x, y);
  EXPECT_EQ(Boolean->GetRole(id), TKorvaneModule_Boolean::RoleRed);
  EXPECT_EQ(Frame->ListBox_Subtract->count(), 1);
  EXPECT_EQ(Frame->ListBox_Add->count(), 0);
  click(x, y);
  EXPECT_EQ(Boolean->GetRole(id), TKorvaneModule_Boolean::RoleGreen);
  click(2, 2);
  EXPECT_EQ(Boolean->GetRole(id), TKorvaneModule_Boolean::RoleGreen);

  Boolean->SetMode(TKorvaneModule_Boolean::ModeZoom);
  click(x, y);
  EXPECT_EQ(Boolean->GetRole(id), TKorvaneModule_Boolean::RoleGreen);
  Boolean->SetMode(TKorvaneModule_Boolean::ModeSelect);

  // The preview hides the part's model, which stays pickable.
  Boolean->Calculate(TBooleanMode::Add);
  ASSERT_TRUE(Boolean->HasResult());
  click(x, y);
  EXPECT_EQ(Boolean->GetRole(id), TKorvaneModule_Boolean::RoleRed);
  EXPECT_TRUE(Boolean->HasResult());
  EXPECT_EQ(Frame->ListBox_Subtract->count(), 1);
  EXPECT_FALSE(Frame->UndoButton->isHidden());
  EXPECT_FALSE(Frame->ListBox_Subtract->isEnabled());
}

}  // namespace
