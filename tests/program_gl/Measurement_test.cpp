// The measurement workbench on a real display: a box from the command line is measured point to
// point across its top face, the project is saved, a new one started and the saved one opened:
// the measurement comes back with the same marking and value.
#include "program/form_Viewer.h"

#include "foundation/ModalResults.h"
#include "foundation/QMS_ModuleEvents.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshMarkingKinds.h"
#include "measure/ui/KorvaneModule_Messung.h"
#include "measure/ui/MeasureWorkbenches.h"
#include "measure/ui/ModuleFactory_Messung.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleMenuTree.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/MeasureWorkbenchTests.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramMenus.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "view/ViewPort.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The part's only measurement, its markings placed by the part.
TModuleOption_Messung* FindMeasurement(TQGM_MeshTreeMesh& part) {
  TModuleOptionHandler& options = part.GetModuleOptions();
  for (int32_t i = 0; i < options.GetOptionCount(); ++i)
    if (auto* measurement = dynamic_cast<TModuleOption_Messung*>(options.GetOption(i))) {
      // The markings are brought up to date on each lookup, so callers can read values and anchors
      // of a freshly opened project without a step of their own.
      measurement->GetMarkings().UpdateMeshMatrices(measurement->GetMeshContainer());
      return measurement;
    }
  // Null is an ordinary answer: the undo test below reads it as proof that the measurement has
  // left the part.
  return nullptr;
}

TEST(MeasurementWorkbench, APointToPointMarkingAcrossAFaceIsSavedAndReadBack) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  // Locals end in reverse order: the window in the inner block goes first, then the factories are
  // taken out, and the session ends last.
  TProgramSession session;
  TWorkbenchesForOneTest workbenches;
  // Questions are answered in code so that no modal box waits for a user. The buttons offered
  // decide: a set with mbYes gets mrYes, a set without it gets mrOk.
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t buttons) {
    return (buttons & mbYes) != 0 ? mrYes : mrOk;
  });
  const std::string box = session.GetScratch().File("box.stl");
  const std::string project = session.GetScratch().File("measured.morlproject");
  WriteBinaryStlBox(box, 40, 205, 190, 0);
  // Copies of what was measured, to compare with after the project that holds the original marking
  // has been replaced.
  TVector3f anchors[2];
  double value = 0;
  {
    TKorvaneForm form(ParseCommandLine({box}));
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
    TQGM_MeshTreeHandler& trees = MeshTreeHandler();
    // The first paint does not prove that the file is loaded. GetMesh(0) below needs the part, so
    // its arrival is awaited separately.
    ASSERT_TRUE(WaitFor([&] { return trees.GetActiveTree()->GetMeshCount() == 1; }, 30000));
    auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    ASSERT_NE(workspace, nullptr);
    TQGM_MeshTreeMesh& part = *trees.GetActiveTree()->GetMesh(0);
    // The event that creates the measurement carries no part, so the current one is set
    // beforehand.
    workspace->SetCurrentPart(part.GetID());

    // A new measurement opens the workbench on the part.
    ModuleEventHandler().CallNotify("messung_createnew", nullptr);
    auto* module = dynamic_cast<TKorvaneModule_Messung*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Messung().GetModuleClass()));
    ASSERT_NE(module, nullptr);
    TModuleOption_Messung* measurement = FindMeasurement(part);
    ASSERT_NE(measurement, nullptr);
    // The option is chosen while the workspace is still active; the checks after the switch
    // confirm that the workbench came up with this same measurement.
    module->SetCurrentOption(measurement->GetId());
    ModuleEventHandler().CallStringValue("activatemodule", "messung");
    ASSERT_EQ(form.GetModuleHandler()->GetActiveModule(), module);
    ASSERT_EQ(module->GetCurrentOption(), measurement);

    // From the top, two clicks on the top face.
    TViewPort& viewport = *module->GetViewPort();
    // Orientation and zoom come before the projection update, and all three before WorldToScreen,
    // so that the computed pixels belong to the view that the clicks then hit.
    viewport.SetOrientation(1);
    viewport.ZoomToOutbox(module->GetOptionOutbox());
    viewport.UpdateProjection();
    // Both points lie at height 40 and are 20 apart in x and in y, so the distance is sqrt(20*20 +
    // 20*20) = sqrt(800), about 28.28.
    for (const TVector3f& point : {TVector3f{215, 200, 40}, TVector3f{235, 220, 40}}) {
      int32_t x = 0, y = 0;
      viewport.WorldToScreen(point, x, y);
      // WorldToScreen counts from the viewport's corner, while the mouse handlers take positions
      // that include its offset: with a left edge of 200, x = 50 is sent as 250. Press and release
      // share one position, which makes a click and not a drag.
      module->MouseDown(nullptr, mbLeft, 0, x + viewport.GetLeft(), y + viewport.GetTop());
      module->MouseUp(nullptr, mbLeft, 0, x + viewport.GetLeft(), y + viewport.GetTop());
    }
    // The two clicks are the two ends of one marking, not a marking each.
    ASSERT_EQ(measurement->GetMarkings().GetCount(), 1);
    const TMeshMarking& marking = measurement->GetMarkings().GetMarking(0);
    EXPECT_EQ(marking.GetKind(), TMeshMarkingKind::PointPoint);
    TMarkingValueUnit unit = 0;
    value = marking.GetValue(unit);
    // The clicks land on whole pixels, so the anchors miss the exact points slightly; anything
    // from about 27.98 to 28.58 passes.
    EXPECT_NEAR(value, std::sqrt(800.0), 0.3);
    // The cast is to a reference, so an anchor of another kind throws and fails the test instead
    // of yielding a wrong position.
    for (int i = 0; i < 2; ++i)
      anchors[i] = dynamic_cast<const TMeshMarking_MeshObjectAnchor&>(marking.GetAnchor(i)).Position;
    // The view is turned only now, for the picture, since the clicks depended on the top view.
    viewport.SetOrientation(7);
    viewport.ZoomToOutbox(module->GetOptionOutbox());
    KeepScreenshot(form, "measurement_view.png");

    ChooseMenu(form, "project\\saveas", project);
    ASSERT_TRUE(std::filesystem::exists(project));
    ModuleEventHandler().CallStringValue("activatemodule", "default");
    ChooseMenu(form, "project\\new");
    // The old part went with its project. From here on part, measurement and marking are not used
    // again; the objects are looked up afresh and compared with the copies.
    EXPECT_EQ(trees.GetActiveTree()->GetMeshCount(), 0);

    ChooseMenu(form, "project\\open", project);
    ASSERT_TRUE(WaitFor([&] { return trees.GetActiveTree()->GetMeshCount() == 1; }, 30000));
    TModuleOption_Messung* reopened = FindMeasurement(*trees.GetActiveTree()->GetMesh(0));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->Name, "Measurement 1");
    ASSERT_EQ(reopened->GetMarkings().GetCount(), 1);
    const TMeshMarking& back = reopened->GetMarkings().GetMarking(0);
    EXPECT_EQ(back.GetKind(), TMeshMarkingKind::PointPoint);
    // The comparison is with the value measured before saving, not with the ideal distance, so
    // pixel rounding plays no part and the tolerance can shrink to a few last digits.
    EXPECT_DOUBLE_EQ(back.GetValue(unit), value);
    for (int i = 0; i < 2; ++i) {
      const TVector3f p = dynamic_cast<const TMeshMarking_MeshObjectAnchor&>(back.GetAnchor(i)).Position;
      EXPECT_FLOAT_EQ(p.x, anchors[i].x);
      EXPECT_FLOAT_EQ(p.y, anchors[i].y);
      EXPECT_FLOAT_EQ(p.z, anchors[i].z);
    }
    ModuleEventHandler().CallSimple("exit");
    EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }, 30000));
  }
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
}

// Ctrl+Z in the window reaches the workbench's own history: the new measurement with its
// distance goes, after the user confirms; Ctrl+Y brings nothing back, a created measurement
// having no redo.
TEST(MeasurementWorkbench, CtrlZInTheWindowTakesBackTheNewMeasurement) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TWorkbenchesForOneTest workbenches;
  // Declared outside the window's block because the handler holds it by reference and the window
  // may still ask while it closes.
  std::vector<std::string> asked;
  SetMessageDialogHandler([&asked](const std::string& text, uint8_t, uint16_t buttons) {
    asked.push_back(text);
    return (buttons & mbYes) != 0 ? mrYes : mrOk;
  });
  const std::string box = session.GetScratch().File("box.stl");
  WriteBinaryStlBox(box, 40, 205, 190, 0);
  {
    TKorvaneForm form(ParseCommandLine({box}));
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
    TQGM_MeshTreeHandler& trees = MeshTreeHandler();
    ASSERT_TRUE(WaitFor([&] { return trees.GetActiveTree()->GetMeshCount() == 1; }, 30000));
    auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    ASSERT_NE(workspace, nullptr);
    TQGM_MeshTreeMesh& part = *trees.GetActiveTree()->GetMesh(0);
    workspace->SetCurrentPart(part.GetID());
    ModuleEventHandler().CallNotify("messung_createnew", nullptr);
    auto* module = dynamic_cast<TKorvaneModule_Messung*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Messung().GetModuleClass()));
    ASSERT_NE(module, nullptr);
    TModuleOption_Messung* measurement = FindMeasurement(part);
    ASSERT_NE(measurement, nullptr);
    module->SetCurrentOption(measurement->GetId());
    ModuleEventHandler().CallStringValue("activatemodule", "messung");
    ASSERT_EQ(form.GetModuleHandler()->GetActiveModule(), module);
    TViewPort& viewport = *module->GetViewPort();
    viewport.SetOrientation(1);
    viewport.ZoomToOutbox(module->GetOptionOutbox());
    viewport.UpdateProjection();
    for (const TVector3f& point : {TVector3f{215, 200, 40}, TVector3f{235, 220, 40}}) {
      int32_t x = 0, y = 0;
      viewport.WorldToScreen(point, x, y);
      module->MouseDown(nullptr, mbLeft, 0, x + viewport.GetLeft(), y + viewport.GetTop());
      module->MouseUp(nullptr, mbLeft, 0, x + viewport.GetLeft(), y + viewport.GetTop());
    }
    // Confirms that there is a finished distance to take back before the keys are sent.
    ASSERT_EQ(measurement->GetMarkings().GetCount(), 1);
    KeepScreenshot(form, "measurement_before_ctrl_z.png");

    // Sent to the window: a display shared with other tests' windows may not make it active.
    QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
    // Comparing the whole list also checks the number of questions: none, or a second one, would
    // fail as well.
    EXPECT_EQ(asked, std::vector<std::string>{
                         "Do you really want to delete the measurement with all its points?"});
    // The part itself stays loaded, so the reference to it is still good for this lookup.
    EXPECT_EQ(FindMeasurement(part), nullptr);
    // Emptied so that the check after Ctrl+Y sees only questions raised by that key.
    asked.clear();
    QTest::keyClick(&form, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(FindMeasurement(part), nullptr);
    EXPECT_TRUE(asked.empty());
    KeepScreenshot(form, "measurement_after_ctrl_z.png");
    // Nothing to keep at the end.
    SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t buttons) {
      // The recording handler would answer Yes; this one picks mrNo wherever it is offered, even
      // beside Yes.
      return (buttons & mbNo) != 0 ? mrNo : mrOk;
    });
    ModuleEventHandler().CallSimple("exit");
    EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }, 30000));
  }
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
}

}  // namespace
