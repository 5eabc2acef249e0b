// The volume cut on a real display: a box from the command line is cut at mid-height with the
// tool, after its plane was grabbed by the centre handle, and the cut is undone in one step,
// redone and undone again.
#include "program/form_Viewer.h"

#include "foundation/CrashLogger.h"
#include "foundation/QMS_ModuleEvents.h"
#include "render/OGLstate.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/ScreenMapping.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleFactory.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "workspace/DefaultModuleTools.h"
#include "workspace/Frame_Module_VolumeCut.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"
#include "workspace/SnapIn_Default_VolumeCut.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QPushButton>

namespace {

// The parts workspace with its tools, for one test.
class TScopedWorkspaceWithTools {
public:
  TScopedWorkspaceWithTools()
      : Registered(ModuleFactoryRegistrator().FindFactory("default") == nullptr) {
    RegisterModuleFactory_Default();
    RegisterDefaultModuleTools();
  }
  ~TScopedWorkspaceWithTools() {
    ClearDefaultSnapInCreators();
    DefaultToolHooks() = {};
    if (Registered) ModuleFactoryRegistrator().UnregisterFactory("default");
  }
  TScopedWorkspaceWithTools(const TScopedWorkspaceWithTools&) = delete;
  TScopedWorkspaceWithTools& operator=(const TScopedWorkspaceWithTools&) = delete;

private:
  bool Registered;
};

template <class T>
T* FindWidget() {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* found = dynamic_cast<T*>(widget)) return found;
  return nullptr;
}

TEST(VolumeCut, ABoxCutAtMidHeightGivesTwoPartsOfItsVolumeAndUndoLeavesOne) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedWorkspaceWithTools workspaceWithTools;
  const std::string file = session.GetScratch().File("box.stl");
  WriteBinaryStlBox(file, 40, 205, 190, 0);
  {
    TKorvaneForm form(ParseCommandLine({file}));
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
    TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(WaitFor([&] { return tree->GetMeshCount() == 1; }, 30000));
    auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    ASSERT_NE(workspace, nullptr);
    auto* tool =
        dynamic_cast<TSnapIn_VolumeCut*>(workspace->GetSnapInHandler()->FindSnapIn("volumecut"));
    ASSERT_NE(tool, nullptr);
    TQGM_MeshTreeMesh* box = tree->GetMesh(0);
    box->UpdateOutbox(false);
    const TOutboxRecord outbox = box->Outbox;
    const float middle = (outbox.Minimum.z + outbox.Maximum.z) / 2;
    tool->ClearResetRequest();
    tool->StartAxisCut(2, false, outbox, middle);
    ModuleEventHandler().CallSimple("default_switchtovolumecut");
    ASSERT_EQ(workspace->GetSnapInHandler()->ActiveSnapIn, tool);
    auto* frame = FindWidget<TDefaultModuleFrame_VolumeCut>();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->Button_CutPlane->isEnabled());

    // A look at the plane in the view by hand: KORVANE_SCREENSHOTS names a folder for it.
    if (const char* folder = std::getenv("KORVANE_SCREENSHOTS")) {
      ModuleEventHandler().CallSimple("dorender");
      QElapsedTimer settle;
      settle.start();
      WaitFor([&] { return settle.elapsed() > 1500; }, 5000);
      const QRect area = form.frameGeometry();
      form.screen()
          ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
          .save(QString(folder) + "/volumecut_view.png");
    }

    // The centre handle grabbed where the view shows the plane's base point starts a drag.
    TOGLstate* state = workspace->GetOGLState();
    ASSERT_NE(state, nullptr);
    TCutterObject_Plane& plane = tool->GetPlaneCutter();
    const TVector3f base = plane.GetBasePoint();
    int32_t x = 0, y = 0;
    TSceneScreenMapping(*state).SceneToPixel({base.x, base.y, base.z}, x, y);
    ASSERT_TRUE(tool->MouseDown(state, mbLeft, x, y, 0));
    EXPECT_EQ(plane.GetPickedHandle(), 1);
    EXPECT_EQ(plane.GetMode(), TCutterObject_Plane::ModeMoving);
    EXPECT_TRUE(tool->MouseMove(state, 0, x + 20, y));
    EXPECT_TRUE(tool->MouseUp(state, mbLeft, x + 20, y, 0));
    EXPECT_EQ(plane.GetMode(), TCutterObject_Plane::ModeIdle);
    // Away from every handle the mouse is the module's.
    EXPECT_FALSE(tool->MouseDown(state, mbLeft, 2, 2, 0));

    // Back at mid-height, cut with the panel's button.
    TCrashLogger* logger = GetCrashLogger();
    ASSERT_NE(logger, nullptr);
    const int32_t warningsBefore = logger->GetWarningCount();
    plane.SetAxisPlane(2, outbox, middle, true);
    frame->Button_CutPlane->click();
    EXPECT_NE(workspace->GetSnapInHandler()->ActiveSnapIn, tool);
    ASSERT_EQ(tree->GetMeshCount(), 2);
    const float volume = tree->GetMesh(0)->Volume + tree->GetMesh(1)->Volume;
    EXPECT_NEAR(volume, 64000.0f, 64.0f);
    EXPECT_LT(tree->GetMesh(0)->Outbox.Maximum.z, tree->GetMesh(1)->Outbox.Maximum.z);

    // Undo, redo and undo again, each before the undo writer could hand back its file: the
    // box and the halves come back whole, and the console shows no warning for it.
    ASSERT_TRUE(workspace->UndoStep());
    ASSERT_EQ(tree->GetMeshCount(), 1);
    EXPECT_NEAR(tree->GetMesh(0)->Volume, 64000.0f, 64.0f);
    ASSERT_TRUE(workspace->RedoStep());
    ASSERT_EQ(tree->GetMeshCount(), 2);
    EXPECT_NEAR(tree->GetMesh(0)->Volume + tree->GetMesh(1)->Volume, 64000.0f, 64.0f);
    ASSERT_TRUE(workspace->UndoStep());
    ASSERT_EQ(tree->GetMeshCount(), 1);
    EXPECT_NEAR(tree->GetMesh(0)->Volume, 64000.0f, 64.0f);
    ASSERT_TRUE(WaitFor([] { return !MeshManager().IsUndoWriterRunning(); }, 30000));
    for (int32_t i = warningsBefore; i < logger->GetWarningCount(); ++i)
      EXPECT_NE(logger->GetWarning(i).Category, MESHMANAGER) << logger->GetWarning(i).Text;
    ModuleEventHandler().CallSimple("quitkorvane");
  }
}

}  // namespace
