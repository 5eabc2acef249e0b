// The inspection and part-analysis workbenches on a real display: a box from the command line
// gets a measured length, an inspection plan over it with a recorded value, and a general
// analysis; the project is saved, a new one started and the saved one opened: plan, value and
// analysis come back.
#include "program/form_Viewer.h"

#include "foundation/ModalResults.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshMarkingKinds.h"
#include "measure/ui/Frame_PartAnalysis.h"
#include "measure/ui/Frame_Pruefung.h"
#include "measure/ui/KorvaneModule_PartAnalysis.h"
#include "measure/ui/KorvaneModule_Pruefung.h"
#include "measure/ui/MeasureWorkbenches.h"
#include "measure/ui/ModuleFactory_PartAnalysis.h"
#include "measure/ui/ModuleFactory_Pruefung.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "measure/ui/ModuleOption_PartAnalysis.h"
#include "measure/ui/ModuleOption_Pruefung.h"
#include "measure/ui/PartAnalysis_GUIHandler_Default.h"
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
#include "tests/program_gl/ProgramRest.h"
#include "tests/program_gl/ProgramMenus.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The frames have no meta-object of their own: they are told apart by their C++ class.
template <class TFrame>
TFrame* FindFrame(QWidget& form) {
  // findChildren searches the whole widget tree below the form, hidden widgets included, so a
  // frame is found even while its workbench is not the one shown. The first match wins. Asking
  // findChildren for TFrame directly would not tell these classes apart, which is why each widget
  // goes through dynamic_cast.
  for (QWidget* widget : form.findChildren<QWidget*>())
    if (auto* frame = dynamic_cast<TFrame*>(widget)) return frame;
  // Null means that no such frame exists under the form yet. The callers assert on it before they
  // touch the frame's controls.
  return nullptr;
}

// The first option of class TOption attached to the part, in the order the part lists them. The
// tests use the null result in two ways: as a failed precondition after a create event, and as the
// proof that an undo has removed the option.
template <class TOption>
TOption* FindOption(TQGM_MeshTreeMesh& part) {
  TModuleOptionHandler& options = part.GetModuleOptions();
  for (int32_t i = 0; i < options.GetOptionCount(); ++i)
    if (auto* option = dynamic_cast<TOption*>(options.GetOption(i))) return option;
  return nullptr;
}

// ASSERT guards what later lines dereference or index and leaves the test at once; EXPECT marks
// checks after which the run can still go on usefully. Keep that split when adding steps.
TEST(InspectionAndAnalysisWorkbenches, APlanWithAValueAndAnAnalysisAreSavedAndReadBack) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  // The session and the workbenches are declared before the form, so they are destroyed after it:
  // locals go in reverse order.
  TProgramSession session;
  TWorkbenchesForOneTest workbenches;
  // Nobody sits at the display, so the dialogs are answered here. The buttons come as a bit mask:
  // a dialog that offers Yes gets Yes, any other gets OK.
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t buttons) {
    return (buttons & mbYes) != 0 ? mrYes : mrOk;
  });
  const std::string box = session.GetScratch().File("box.stl");
  const std::string project = session.GetScratch().File("inspected.morlproject");
  WriteBinaryStlBox(box, 40, 205, 190, 0);
  {
    // The inner block ends the form's life before the dialog handler is exchanged at the end of
    // the test.
    TKorvaneForm form(ParseCommandLine({box}));
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
    TQGM_MeshTreeHandler& trees = MeshTreeHandler();
    // The window paints before the file of the command line has to be in, so the import gets a
    // wait of its own. Without it GetMesh(0) below could ask an empty tree.
    ASSERT_TRUE(WaitFor([&] { return trees.GetActiveTree()->GetMeshCount() == 1; }, 30000));
    auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    ASSERT_NE(workspace, nullptr);
    TQGM_MeshTreeMesh& part = *trees.GetActiveTree()->GetMesh(0);
    // The create events below carry no part, only a null argument. They are aimed at the part made
    // current here.
    workspace->SetCurrentPart(part.GetID());

    // A measurement with one length across the top face.
    ModuleEventHandler().CallNotify("messung_createnew", nullptr);
    auto* measurement = FindOption<TModuleOption_Messung>(part);
    ASSERT_NE(measurement, nullptr);
    // The two anchors differ in x alone, 210 against 240, with y 195 and z 40 the same, so the
    // length is 240 - 210 = 30. The inspection frame is expected to show this as the reference
    // value 30.00.
    TMeshMarking& marking = measurement->GetMarkings().AddMarking(
        std::make_unique<TMeshMarking_Distance_PointPoint>(
            std::make_unique<TMeshMarking_MeshObjectAnchor>(part.GetUUID(), TVector3f{0, 0, 1},
                                                            TVector3f{210, 195, 40}),
            std::make_unique<TMeshMarking_MeshObjectAnchor>(part.GetUUID(), TVector3f{0, 0, 1},
                                                            TVector3f{240, 195, 40})));
    // The marking was put straight into the list and not picked in the view, so the test hands it
    // the measurement's meshes itself. This comes before the specification is reset. The Ctrl+Z
    // test reads no reference value and leaves the reset out.
    measurement->GetMarkings().UpdateMeshMatrices(measurement->GetMeshContainer());
    marking.ResetSpecification();
    ModuleEventHandler().CallStringValue("activatemodule", "default");
    workspace->SetCurrentPart(part.GetID());

    // A plan over it: its row opens the inspection workbench with the plan current.
    ModuleEventHandler().CallNotify("pruefung_createnew", nullptr);
    auto* plan = FindOption<TModuleOption_Pruefung>(part);
    ASSERT_NE(plan, nullptr);
    // One length in the measurement gives one point to check in the plan. The checks on index 0
    // below rest on this count.
    ASSERT_EQ(plan->GetPruefpunktCount(), 1);
    EXPECT_TRUE(plan->GetPruefpunkt(0).selected);
    auto* inspection = dynamic_cast<TKorvaneModule_Pruefung*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Pruefung().GetModuleClass()));
    ASSERT_NE(inspection, nullptr);
    // No wait stands between the create event and these checks: the workbench must be active and
    // the plan current by the time CallNotify returns.
    ASSERT_EQ(form.GetModuleHandler()->GetActiveModule(), inspection);
    ASSERT_EQ(inspection->GetCurrentOption(), plan);
    ModuleEventHandler().CallNotify("pruefung_createpruefergebnis", nullptr);
    ASSERT_EQ(plan->GetErgebnisCount(), 1);
    // The value typed below belongs to a pair: one result and one point of the plan. Both are
    // chosen first, by id and not by index, or the edit field would have no defined target.
    inspection->SelectCurrentErgebnis(plan->GetErgebnis(0).id);
    ModuleEventHandler().CallIntValue("pruefung_selectpruefpunkt", plan->GetPruefpunkt(0).id);
    auto* frame = FindFrame<TKorvanePruefungFrame>(form);
    ASSERT_NE(frame, nullptr);
    frame->ShowPruefenTab();
    EXPECT_EQ(frame->Edit_Test_Value_ReferenceValue->text().toStdString(), "30.00");
    // 30.05 differs from the reference 30.00, so the value read back after reopening cannot be
    // mistaken for the reference. setText emits textChanged but not textEdited, unlike real
    // typing.
    frame->Edit_Test_Value_Value->setText("30.05");
    KeepScreenshot(form, "inspection_view.png");

    // A general analysis opens the analysis workbench with its list.
    ModuleEventHandler().CallStringValue("activatemodule", "default");
    // The part is made current again after the change of workbench, because the next create event
    // also relies on the current part.
    workspace->SetCurrentPart(part.GetID());
    ModuleEventHandler().CallNotify("partanalysis_createnew", nullptr);
    auto* analysis = FindOption<TModuleOption_PartAnalysis>(part);
    ASSERT_NE(analysis, nullptr);
    auto* analysisModule = dynamic_cast<TKorvaneModule_PartAnalysis*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_PartAnalysis().GetModuleClass()));
    ASSERT_NE(analysisModule, nullptr);
    EXPECT_EQ(form.GetModuleHandler()->GetActiveModule(), analysisModule);
    auto* list = FindFrame<TPartAnalysisFrame>(form);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetListBox()->count(), 6);
    KeepScreenshot(form, "partanalysis_view.png");

    ModuleEventHandler().CallStringValue("activatemodule", "default");
    ChooseMenu(form, "project\\saveas", project);
    // The file must exist before the next step starts a new project, since from then on it is the
    // only source of the part, the plan and the analysis.
    ASSERT_TRUE(std::filesystem::exists(project));
    ChooseMenu(form, "project\\new");
    // The empty tree proves that whatever is found later came out of the file. The part, plan and
    // analysis looked up earlier belong to the project just left, so everything below is looked up
    // afresh.
    EXPECT_EQ(trees.GetActiveTree()->GetMeshCount(), 0);
    ChooseMenu(form, "project\\open", project);
    ASSERT_TRUE(WaitFor([&] { return trees.GetActiveTree()->GetMeshCount() == 1; }, 30000));
    TQGM_MeshTreeMesh& reopened = *trees.GetActiveTree()->GetMesh(0);
    auto* planBack = FindOption<TModuleOption_Pruefung>(reopened);
    ASSERT_NE(planBack, nullptr);
    // The test never sets a description; the plan has this one without its doing.
    EXPECT_EQ(planBack->description, "Test 1");
    ASSERT_EQ(planBack->GetPruefpunktCount(), 1);
    ASSERT_EQ(planBack->GetErgebnisCount(), 1);
    // Starting from 0 makes a lookup that leaves the value untouched fail the comparison as well.
    // The id is taken from the reopened plan, so the check does not depend on ids staying the same
    // across saving.
    float value = 0;
    EXPECT_TRUE(planBack->GetErgebnis(0).TryGetPruefpunktValue(planBack->GetPruefpunkt(0).id, value));
    // The number went from text to float, into the file and back, so it is compared with the few
    // units of rounding that EXPECT_FLOAT_EQ allows.
    EXPECT_FLOAT_EQ(value, 30.05f);
    auto* analysisBack = FindOption<TModuleOption_PartAnalysis>(reopened);
    ASSERT_NE(analysisBack, nullptr);
    EXPECT_EQ(analysisBack->GetAnalyzer().GetCount(), 1);
    EXPECT_EQ(analysisBack->GetMeshContainer().GetCount(), 1);
    ModuleEventHandler().CallSimple("exit");
    // The window has to be gone before the block ends and destroys the form.
    EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }, 30000));
  }
  // The handler is global and outlasts the test, so a plain one that captures nothing is left
  // behind.
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
}

// Ctrl+Z in the window reaches the inspection workbench's own history: the new plan goes,
// asking nothing, and the measurement it was made over stays; Ctrl+Y brings nothing back, a
// created plan having no redo.
TEST(InspectionAndAnalysisWorkbenches, CtrlZInTheWindowTakesBackTheNewPlan) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TWorkbenchesForOneTest workbenches;
  // The handler below holds a reference to this list. It is declared ahead of the form and must
  // outlive that handler's use, which ends when another one is set before the exit.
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
    auto* measurement = FindOption<TModuleOption_Messung>(part);
    ASSERT_NE(measurement, nullptr);
    measurement->GetMarkings().AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
        std::make_unique<TMeshMarking_MeshObjectAnchor>(part.GetUUID(), TVector3f{0, 0, 1},
                                                        TVector3f{210, 195, 40}),
        std::make_unique<TMeshMarking_MeshObjectAnchor>(part.GetUUID(), TVector3f{0, 0, 1},
                                                        TVector3f{240, 195, 40})));
    measurement->GetMarkings().UpdateMeshMatrices(measurement->GetMeshContainer());
    ModuleEventHandler().CallStringValue("activatemodule", "default");
    workspace->SetCurrentPart(part.GetID());
    ModuleEventHandler().CallNotify("pruefung_createnew", nullptr);
    // The plan has to be there before the key press, or its absence afterwards would prove
    // nothing.
    ASSERT_NE(FindOption<TModuleOption_Pruefung>(part), nullptr);
    auto* inspection = dynamic_cast<TKorvaneModule_Pruefung*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Pruefung().GetModuleClass()));
    // The key press is meant for this workbench's own history, so it must be the active one when
    // Ctrl+Z arrives.
    ASSERT_EQ(form.GetModuleHandler()->GetActiveModule(), inspection);
    KeepScreenshot(form, "inspection_before_ctrl_z.png");
    // Questions asked during the setup do not count; from here the list holds only what undo and
    // redo ask.
    asked.clear();

    // Sent to the window: a display shared with other tests' windows may not make it active.
    QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
    // keyClick delivers the key before it returns, so the result is checked without a wait.
    EXPECT_EQ(FindOption<TModuleOption_Pruefung>(part), nullptr);
    // Comparing pointers shows that the very same measurement is still there, not one made anew.
    EXPECT_EQ(FindOption<TModuleOption_Messung>(part), measurement);
    QTest::keyClick(&form, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(FindOption<TModuleOption_Pruefung>(part), nullptr);
    // The streamed part is evaluated only when the check fails, that is when the list has an
    // entry, so front() is not called on an empty one.
    EXPECT_TRUE(asked.empty()) << asked.front();
    KeepScreenshot(form, "inspection_after_ctrl_z.png");
    // This project was never saved, so a question on leaving is now answered with No instead of
    // Yes, and the answers are no longer recorded.
    SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t buttons) {
      return (buttons & mbNo) != 0 ? mrNo : mrOk;
    });
    ModuleEventHandler().CallSimple("exit");
    EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }, 30000));
  }
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
}

// The general analysis of a box in the window at its least size, its first size and the size of
// a common screen: every label of its entries, the statistics' among them, shows whole in the
// list's font at the list's width, as the list paints it.
TEST(InspectionAndAnalysisWorkbenches, TheAnalysisLabelsShowWholeAtTheWindowsSizes) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TWorkbenchesForOneTest workbenches;
  const std::string box = session.GetScratch().File("box.stl");
  WriteBinaryStlBox(box, 40, 205, 190, 0);
  TKorvaneForm form(ParseCommandLine({box}));
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
  TQGM_MeshTreeHandler& trees = MeshTreeHandler();
  ASSERT_TRUE(WaitFor([&] { return trees.GetActiveTree()->GetMeshCount() == 1; }, 30000));
  auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
      form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
  ASSERT_NE(workspace, nullptr);
  workspace->SetCurrentPart(trees.GetActiveTree()->GetMesh(0)->GetID());
  ModuleEventHandler().CallNotify("partanalysis_createnew", nullptr);
  auto* frame = FindFrame<TPartAnalysisFrame>(form);
  ASSERT_NE(frame, nullptr);
  QListWidget* list = frame->GetListBox();
  ASSERT_EQ(list->count(), 6);
  // Taken from the string resources, so the test does not hold the wording itself. The order
  // matters: the list's rows must yield these four in this sequence, each once.
  const std::vector<std::string> statistics = {
      StringResources().GetString("PARTANALYSIS_EDGESPERPOINT"),
      StringResources().GetString("PARTANALYSIS_TRIANGLESPEREDGE"),
      StringResources().GetString("PARTANALYSIS_TRIANGLEQUALITY"),
      StringResources().GetString("PARTANALYSIS_EDGELENGTH")};
  struct TSize {
    int Width, Height;
    const char* Screenshot;
  };
  for (const TSize size : {TSize{960, 660, "partanalysis_960x660.png"},
                           TSize{1016, 706, "partanalysis_1016x706.png"},
                           TSize{1280, 1024, "partanalysis_1280x1024.png"}}) {
    SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height));
    form.resize(size.Width, size.Height);
    // The window system carries out a resize later than the call. The size is awaited first and
    // then the program's rest, so that the width read below belongs to the new layout.
    ASSERT_TRUE(WaitFor([&] { return form.size() == QSize(size.Width, size.Height); }, 30000));
    ASSERT_TRUE(ProgramRests(form));
    // As the list's delegate paints its entries.
    const int32_t width = list->viewport()->width() - 2;
    std::vector<std::string> shownStatistics;
    for (int row = 0; row < list->count(); ++row) {
      // The item stores the entry's address as a number. It is turned back into a pointer to the
      // base class first, and only dynamic_cast goes down from there, since a derived object's
      // address may differ from that of its base.
      const auto* entry = dynamic_cast<const TPartAnalysis_GUIHandlerResult_DefaultBase*>(
          reinterpret_cast<const TPartAnalysis_GUIHandlerResult*>(
              list->item(row)->data(TPartAnalysisResultDelegate::ResultRole).value<quintptr>()));
      ASSERT_NE(entry, nullptr);
      const TResultDrawing drawing = entry->Compose(0, width, list->font());
      // The placed texts are taken to match drawing.Texts index by index; the loop below reads
      // both with the same i. A label cut to fit would differ from the composed text.
      const std::vector<TPlacedResultText> placed = PlaceResultTexts(drawing, list->font());
      for (size_t i = 0; i < placed.size(); ++i) {
        // The labels are the texts anchored left; texts anchored otherwise are not checked here.
        if (drawing.Texts[i].Anchor != TResultTextAnchor::Left) continue;
        EXPECT_EQ(placed[i].Shown.toStdString(), drawing.Texts[i].Text);
        if (dynamic_cast<const TPartAnalysis_GUIHandlerResult_Default_Stats*>(entry) != nullptr)
          shownStatistics.push_back(placed[i].Shown.toStdString());
      }
    }
    // Comparing whole lists also catches a statistics row that is missing, doubled or out of
    // order, which the check of each text would let pass.
    EXPECT_EQ(shownStatistics, statistics);
    KeepScreenshot(form, size.Screenshot);
  }
  ModuleEventHandler().CallSimple("exit");
  EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }, 30000));
}

// Extras › New Analysis › Up-/Downskins on a box: the analysis' row under the part, the
// workbench with the two skin entries in its list, and the box drawn in the skin colours.
TEST(InspectionAndAnalysisWorkbenches, TheUpDownSkinEntryShowsItsAnalysis) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TWorkbenchesForOneTest workbenches;
  const std::string box = session.GetScratch().File("box.stl");
  WriteBinaryStlBox(box, 40, 205, 190, 0);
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
  ChooseEnabledMenu(form, "extras\\partanalysis_createnew\\partanalysis1");
  // Declared outside the lambda, so that the option found by the last round of the wait is at hand
  // afterwards.
  TModuleOption_PartAnalysis* analysis = nullptr;
  // The option may be there before its analysis is, so each round looks the option up again and
  // asks for the count only once it is not null.
  ASSERT_TRUE(WaitFor(
      [&] {
        analysis = FindOption<TModuleOption_PartAnalysis>(part);
        return analysis != nullptr && analysis->GetAnalyzer().GetCount() == 1;
      },
      30000));
  const TMeshAnalysis& skin = analysis->GetAnalyzer().GetAnalysis(0);
  EXPECT_EQ(skin.GetTypeID(), TMeshAnalysis_UpDownSkin::TypeID);
  // A box has one face looking up and one looking down. The triangles of each face hang together
  // and count as one component, and the upright walls add none, hence 1 and 1.
  EXPECT_EQ(skin.GetProperty("upskincomponentcount"), 1);
  EXPECT_EQ(skin.GetProperty("downskincomponentcount"), 1);
  auto* analysisModule = dynamic_cast<TKorvaneModule_PartAnalysis*>(
      form.GetModuleHandler()->FindModule(ModuleFactoryClass_PartAnalysis().GetModuleClass()));
  ASSERT_NE(analysisModule, nullptr);
  EXPECT_EQ(form.GetModuleHandler()->GetActiveModule(), analysisModule);
  auto* list = FindFrame<TPartAnalysisFrame>(form);
  ASSERT_NE(list, nullptr);
  // One row for the upskin and one for the downskin, against six for the general analysis.
  EXPECT_EQ(list->GetListBox()->count(), 2);
  form.resize(960, 660);
  ASSERT_TRUE(WaitFor([&] { return form.size() == QSize(960, 660); }, 30000));
  KeepScreenshot(form, "partanalysis_updownskin.png");
  ModuleEventHandler().CallSimple("exit");
  EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }, 30000));
}

}  // namespace
