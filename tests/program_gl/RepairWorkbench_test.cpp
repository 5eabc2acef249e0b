// The repair workbench in the program on a real display: a box with a missing face imported,
// a repair opened, all holes closed from the side frame and the repair applied with "remove
// old". With KORVANE_SCREENSHOTS set to a folder, the workbench and its frame are kept there.
#include "program/form_Viewer.h"

#include "foundation/QMS_ModuleEvents.h"
#include "measure/ui/MeasureWorkbenches.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "repair/ui/Frame_Module_MeshRepair.h"
#include "repair/ui/ModuleFactory_MeshRepair.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "repair/ui/Module_MeshRepair.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleToolbarHandler.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "tests/shell/ScreenTexts.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>
#include <QScreen>
#include <QTabWidget>

#include <cstdlib>
#include <utility>
#include <fstream>

namespace {

// The box of edge 40 without its top (two facets): one hole.
void WriteOpenBox(const std::string& fileName) {
  std::ofstream file(fileName, std::ios::binary);
  char header[80] = "open box";
  file.write(header, 80);
  const int v[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int faces[10][3] = {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6},
                            {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  const uint32_t count = 10;
  file.write(reinterpret_cast<const char*>(&count), 4);
  for (const auto& f : faces) {
    const float normal[3] = {0, 0, 0};
    file.write(reinterpret_cast<const char*>(normal), 12);
    for (int i : f)
      for (int axis = 0; axis < 3; ++axis) {
        const float value = static_cast<float>(v[i][axis]) * 40 + 100;
        file.write(reinterpret_cast<const char*>(&value), 4);
      }
    file.write("\0\0", 2);
  }
}

void Screenshot(QWidget* window, const char* name) {
  const QImage image =
      window->screen()->grabWindow(0, window->x(), window->y(), window->width(), window->height())
          .toImage();
  if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
    image.save(QString::fromUtf8(folder) + "/" + name + ".png");
}

TEST(RepairWorkbench, AHoleIsClosedAndTheRepairAppliedInPlaceOfThePart) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  const bool registered = ModuleFactoryRegistrator().FindFactory("default") == nullptr;
  RegisterModuleFactory_Default();
  RegisterMeasureWorkbenches();
  RegisterModuleFactory_MeshRepair();
  const std::string box = session.GetScratch().File("open.stl");
  WriteOpenBox(box);
  {
    TKorvaneForm form(ParseCommandLine({}));
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));

    form.FormDropFiles({box});
    TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(WaitFor([&] { return tree->GetMeshCount() == 1; }, 30000));
    TQGM_MeshTreeMesh* old = tree->GetMesh(0);
    TQGM_MeshTreeGroup* group = old->GetOwnerGroup();
    auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    ASSERT_NE(workspace, nullptr);
    workspace->SetCurrentPart(old->GetID());
    Settle(1000);

    // The import opened the workbench; the command opens the repair and makes it current.
    ModuleEventHandler().CallNotify("meshrepair_createnew", nullptr);
    auto* repairModule = dynamic_cast<TKorvaneModule_MeshRepair*>(
        form.GetModuleHandler()->FindModule(ModuleClassOf<TKorvaneModule_MeshRepair>()));
    ASSERT_NE(repairModule, nullptr);
    ASSERT_TRUE(WaitFor([&] { return repairModule->GetCurrentOption() != nullptr; }, 10000));
    TModuleOption_MeshRepair* repair = repairModule->GetCurrentOption();
    EXPECT_EQ(repair->GetHoleCount(), 1);
    EXPECT_EQ(form.GetModuleHandler()->GetActiveModule(), repairModule);
    TMeshRepairFrame* frame = repairModule->Frame;
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(WaitFor([&] { return frame->isVisible(); }, 10000));
    Settle(1500);
    Screenshot(&form, "repair_workbench");
    std::vector<std::string> faults = ScreenTextFaults(frame);
    EXPECT_TRUE(faults.empty()) << faults.front();

    frame->PageControl->setCurrentIndex(1);
    frame->Button_CloseAllHoles->click();
    EXPECT_EQ(repair->GetHoleCount(), 0);
    EXPECT_EQ(frame->Edit_BadEdges->text().toStdString(), "0");
    EXPECT_EQ(frame->Edit_Faces->text().toStdString(), "12");
    EXPECT_EQ(form.GetStatusPanel(2)->text().toStdString(), "Close All Holes: done");
    Settle(2000);
    Screenshot(&form, "repair_actions");
    // The part is closed now: the same action finds nothing, and says so.
    frame->Button_CloseAllHoles->click();
    EXPECT_EQ(frame->Edit_Faces->text().toStdString(), "12");
    EXPECT_EQ(form.GetStatusPanel(2)->text().toStdString(), "Close All Holes: nothing found");
    Settle(800);
    Screenshot(&form, "repair_nothing_found");
    frame->PageControl->setCurrentIndex(2);
    Settle(800);
    Screenshot(&form, "repair_scripts");

    repairModule->ApplyQuery = [] { return TApplyRepairResult::RemoveOld; };
    frame->Button_ApplyRepair->click();
    ASSERT_EQ(tree->GetMeshCount(), 1);
    TQGM_MeshTreeMesh* repaired = tree->GetMesh(0);
    EXPECT_EQ(repaired->GetOwnerGroup(), group);
    EXPECT_EQ(repaired->GetMeshEntry()->GetMesh().GetFaceCount(), 12);
    EXPECT_EQ(repaired->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::Class()),
              nullptr);
    EXPECT_EQ(repairModule->GetCurrentOption(), nullptr);
    Settle(800);
    Screenshot(&form, "repair_applied");

    // The replacement is one step: the tool bar's Undo brings the open original back, Redo the
    // repaired part.
    for (const auto& [button, faces] :
         {std::pair<const char*, int32_t>{"tool_undo", 10}, {"tool_redo", 12}}) {
      auto* tool = qobject_cast<QAbstractButton*>(
          form.GetModuleHandler()->GetToolbarHandler()->FindButton(button));
      ASSERT_NE(tool, nullptr) << button;
      ASSERT_TRUE(tool->isVisible() && tool->isEnabled()) << button;
      QTest::mouseClick(tool, Qt::LeftButton);
      Settle(300);
      ASSERT_EQ(tree->GetMeshCount(), 1) << button;
      EXPECT_EQ(tree->GetMesh(0)->GetMeshEntry()->GetMesh().GetFaceCount(), faces) << button;
    }
  }
  ModuleFactoryRegistrator().UnregisterFactory("meshrepair");
  if (registered) ModuleFactoryRegistrator().UnregisterFactory("default");
}

}  // namespace
