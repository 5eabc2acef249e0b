// The repair workbench in the program on a real display: a box with a missing face imported,
// a repair opened, all holes closed from the side frame and the repair applied with "remove
// old". With KORVANE_SCREENSHOTS set to a folder, the workbench and its frame are kept there.
#include "program/form_Viewer.h"

#include "foundation/QMS_ModuleEvents.h"
#include "measure/ui/KorvaneTreeHandler_Option_MeshRepair.h"
#include "meshformats/TranslatedInputQuery.h"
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
#include "shell/KorvaneTree.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleToolbarHandler.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramRest.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "tests/shell/ScreenTexts.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <functional>
#include <utility>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The box of edge 40 without its top (two facets): one hole.
void WriteOpenBox(const std::string& fileName) {
  // Binary mode keeps the bytes as written. The layout is an 80-byte header, a 4-byte facet count
  // and then 50 bytes per facet, so this box comes to 84 + 10 * 50 = 584 bytes.
  std::ofstream file(fileName, std::ios::binary);
  // The initialiser fills the rest of the array with zeros, so all 80 bytes written are defined.
  // The text must not begin with "solid", which is how an ASCII STL starts.
  char header[80] = "open box";
  file.write(header, 80);
  const int v[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // The corners run counter-clockwise seen from outside. The two triangles over corners 4, 5, 6
  // and 7 are left out, so the four top edges each have one facet only and form a single boundary
  // loop, the one hole the tests count.
  const int faces[10][3] = {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6},
                            {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  // The count has to equal the rows of the table above; change both together. It is written as
  // four raw bytes, as the format wants.
  const uint32_t count = 10;
  file.write(reinterpret_cast<const char*>(&count), 4);
  for (const auto& f : faces) {
    // The normal stays zero, so the order of the corners alone tells which side is outside.
    const float normal[3] = {0, 0, 0};
    file.write(reinterpret_cast<const char*>(normal), 12);
    for (int i : f)
      for (int axis = 0; axis < 3; ++axis) {
        // The unit corners become 100 and 140: 0 * 40 + 100 and 1 * 40 + 100. The box spans 100 to
        // 140 on each axis.
        const float value = static_cast<float>(v[i][axis]) * 40 + 100;
        file.write(reinterpret_cast<const char*>(&value), 4);
      }
    // The two attribute bytes end the facet: 12 for the normal, 36 for the corners and 2 here make
    // 50. The length is given because the bytes are zeros and would end a C string at once.
    file.write("\0\0", 2);
  }
}

// Takes the picture from the screen, not from the widget, so a message box standing over the
// window is in it too. The grab is made on every call; only the saving depends on the environment
// variable.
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
  // True when the factory was absent and this test is the one that adds it, so it must be read
  // before the registration below. The factories outlive a test, and ProgramStart asserts that
  // "default" is not registered, so the test takes out again what it brought in.
  const bool registered = ModuleFactoryRegistrator().FindFactory("default") == nullptr;
  RegisterModuleFactory_Default();
  RegisterMeasureWorkbenches();
  RegisterModuleFactory_MeshRepair();
  const std::string box = session.GetScratch().File("open.stl");
  WriteOpenBox(box);
  {
    // The form lives in its own block: it is destroyed before the factories are unregistered below
    // and before the session's application object goes.
    TKorvaneForm form(ParseCommandLine({}));
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));

    form.FormDropFiles({box});
    TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
    ASSERT_NE(tree, nullptr);
    // The part is waited for rather than expected on return from the drop, and GetMesh(0) below
    // needs the count to be 1.
    ASSERT_TRUE(WaitFor([&] { return tree->GetMeshCount() == 1; }, 30000));
    TQGM_MeshTreeMesh* old = tree->GetMesh(0);
    // Kept for the comparison after the repair is applied, when the old part has left the tree and
    // can no longer be asked for its group.
    TQGM_MeshTreeGroup* group = old->GetOwnerGroup();
    auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    ASSERT_NE(workspace, nullptr);
    // The repair command below is sent without an argument, so the part is made the current one
    // beforehand.
    workspace->SetCurrentPart(old->GetID());
    ASSERT_TRUE(ProgramRests(form));

    // The import opened the workbench; the command opens the repair and makes it current.
    ModuleEventHandler().CallNotify("meshrepair_createnew", nullptr);
    auto* repairModule = dynamic_cast<TKorvaneModule_MeshRepair*>(
        form.GetModuleHandler()->FindModule(ModuleClassOf<TKorvaneModule_MeshRepair>()));
    // The cast gives null both for a missing module and for one of another type, so this one check
    // covers the two cases.
    ASSERT_NE(repairModule, nullptr);
    ASSERT_TRUE(WaitFor([&] { return repairModule->GetCurrentOption() != nullptr; }, 10000));
    TModuleOption_MeshRepair* repair = repairModule->GetCurrentOption();
    EXPECT_EQ(repair->GetHoleCount(), 1);
    EXPECT_EQ(form.GetModuleHandler()->GetActiveModule(), repairModule);
    TMeshRepairFrame* frame = repairModule->Frame;
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(WaitFor([&] { return frame->isVisible(); }, 10000));
    ASSERT_TRUE(ProgramRests(form));
    LetPaintsLandForPicture(1500);
    Screenshot(&form, "repair_workbench");
    std::vector<std::string> faults = ScreenTextFaults(frame);
    // The message is evaluated only when the check fails, and then the list has at least one
    // entry, so front() is never called on an empty list.
    EXPECT_TRUE(faults.empty()) << faults.front();

    // Brings the page to the front for the picture. The click does not depend on it: the close
    // mark test presses the same button without changing the page.
    frame->PageControl->setCurrentIndex(1);
    frame->Button_CloseAllHoles->click();
    // The hole has four edges and is closed with two triangles, so the 10 facets of the file
    // become 12 and no bad edge is left.
    EXPECT_EQ(repair->GetHoleCount(), 0);
    EXPECT_EQ(frame->Edit_BadEdges->text().toStdString(), "0");
    EXPECT_EQ(frame->Edit_Faces->text().toStdString(), "12");
    EXPECT_EQ(form.GetStatusPanel(2)->text().toStdString(), "Close All Holes: done");
    ASSERT_TRUE(ProgramRests(form));
    LetPaintsLandForPicture(2000);
    Screenshot(&form, "repair_actions");
    // The part is closed now: the same action finds nothing, and says so.
    frame->Button_CloseAllHoles->click();
    EXPECT_EQ(frame->Edit_Faces->text().toStdString(), "12");
    EXPECT_EQ(form.GetStatusPanel(2)->text().toStdString(), "Close All Holes: nothing found");
    ASSERT_TRUE(ProgramRests(form));
    LetPaintsLandForPicture(800);
    Screenshot(&form, "repair_nothing_found");
    frame->PageControl->setCurrentIndex(2);
    ASSERT_TRUE(ProgramRests(form));
    LetPaintsLandForPicture(800);
    Screenshot(&form, "repair_scripts");

    // Stands in for the question to the user, so no dialog holds up the click below. With
    // RemoveOld the repaired part takes the place of the old one, which is why the tree still
    // counts 1 part and not 2.
    repairModule->ApplyQuery = [] { return TApplyRepairResult::RemoveOld; };
    frame->Button_ApplyRepair->click();
    ASSERT_EQ(tree->GetMeshCount(), 1);
    // Read anew from the tree, since the pointer taken before the repair no longer stands for the
    // part shown there.
    TQGM_MeshTreeMesh* repaired = tree->GetMesh(0);
    EXPECT_EQ(repaired->GetOwnerGroup(), group);
    EXPECT_EQ(repaired->GetMeshEntry()->GetMesh().GetFaceCount(), 12);
    EXPECT_EQ(repaired->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::Class()),
              nullptr);
    EXPECT_EQ(repairModule->GetCurrentOption(), nullptr);
    ASSERT_TRUE(ProgramRests(form));
    LetPaintsLandForPicture(800);
    Screenshot(&form, "repair_applied");

    // The replacement is one step: the tool bar's Undo brings the open original back, Redo the
    // repaired part.
    for (const auto& [button, faces] :
         {std::pair<const char*, int32_t>{"tool_undo", 10}, {"tool_redo", 12}}) {
      // The order of the two pairs matters: Redo has something to bring back only after Undo. The
      // facet count goes from 12 to 10 and back to 12.
      auto* tool = qobject_cast<QAbstractButton*>(
          form.GetModuleHandler()->GetToolbarHandler()->FindButton(button));
      ASSERT_NE(tool, nullptr) << button;
      // A disabled or hidden button would not act on the click, and the facet count below would
      // then fail without telling why.
      ASSERT_TRUE(tool->isVisible() && tool->isEnabled()) << button;
      QTest::mouseClick(tool, Qt::LeftButton);
      ASSERT_TRUE(ProgramRests(form)) << button;
      ASSERT_EQ(tree->GetMeshCount(), 1) << button;
      // The mesh is fetched again in each round because each step exchanges the part in the tree.
      EXPECT_EQ(tree->GetMesh(0)->GetMeshEntry()->GetMesh().GetFaceCount(), faces) << button;
    }
  }
  ModuleFactoryRegistrator().UnregisterFactory("meshrepair");
  if (registered) ModuleFactoryRegistrator().UnregisterFactory("default");
}

// Ctrl+Z after Stitch Triangles, pressed in the window: the repair's history holds only its
// start, so the key asks nothing about discarding the repair and leaves it and its work as
// they are.
TEST(RepairWorkbench, CtrlZAfterStitchingNeverOffersToDiscardTheRepair) {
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
    TQGM_MeshTreeMesh* part = tree->GetMesh(0);
    auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    ASSERT_NE(workspace, nullptr);
    workspace->SetCurrentPart(part->GetID());
    ASSERT_TRUE(ProgramRests(form));
    ModuleEventHandler().CallNotify("meshrepair_createnew", nullptr);
    auto* repairModule = dynamic_cast<TKorvaneModule_MeshRepair*>(
        form.GetModuleHandler()->FindModule(ModuleClassOf<TKorvaneModule_MeshRepair>()));
    ASSERT_NE(repairModule, nullptr);
    ASSERT_TRUE(WaitFor([&] { return repairModule->GetCurrentOption() != nullptr; }, 10000));
    TModuleOption_MeshRepair* repair = repairModule->GetCurrentOption();
    ASSERT_EQ(form.GetModuleHandler()->GetActiveModule(), repairModule);
    // Answers the stitching question in the dialog's place: the results go out through the three
    // references, and returning true accepts them.
    repairModule->StitchQuery = [](bool, bool, bool& onlySelected, bool& respectOrientation,
                                   float& tolerance) {
      onlySelected = false;
      respectOrientation = true;
      tolerance = 0.01f;
      return true;
    };
    repairModule->Stitch(false);
    ASSERT_TRUE(ProgramRests(form));
    // Counted after the stitching, so the check at the end compares with the stitched state,
    // whatever the stitching changed.
    const int32_t faces = repair->GetLiveFaceCount();
    std::vector<std::string> asked;
    // A question would be answered with Yes, so an offer to discard the repair shows twice: in the
    // noted text and in the loss of the repair checked below.
    SetMessageDialogHandler([&asked](const std::string& text, uint8_t, uint16_t) {
      asked.push_back(text);
      return mrYes;
    });
    // Sent to the window: a display shared with other tests' windows may not make it active.
    QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
    // The program comes to rest while the noting handler is still in place, so a question asked
    // late is noted too. The handler is then replaced before the list it refers to goes out of
    // scope.
    ASSERT_TRUE(ProgramRests(form));
    SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
    EXPECT_EQ(asked, std::vector<std::string>{});
    EXPECT_EQ(repairModule->GetCurrentOption(), repair);
    // Compares the pointer itself: a repair that was closed and replaced by a new one would not
    // pass for the old one.
    EXPECT_EQ(part->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::Class()), repair);
    EXPECT_EQ(repair->GetLiveFaceCount(), faces);
    EXPECT_EQ(form.GetModuleHandler()->GetActiveModule(), repairModule);
    LetPaintsLandForPicture(800);
    Screenshot(&form, "repair_after_ctrl_z");
  }
  ModuleFactoryRegistrator().UnregisterFactory("meshrepair");
  if (registered) ModuleFactoryRegistrator().UnregisterFactory("default");
}

// The row of a repair in the model tree, nil when there is none.
TKorvaneTreeOptionEntry_MeshRepair* RepairRow(TKorvaneTreeHandler* tree) {
  // A lambda cannot name itself, so it is held in a std::function that it captures by reference.
  // It looks at the entry first and then goes depth first through the children; the first match
  // ends the search.
  std::function<TKorvaneTreeOptionEntry_MeshRepair*(TKorvaneTreeEntry*)> find =
      [&](TKorvaneTreeEntry* entry) -> TKorvaneTreeOptionEntry_MeshRepair* {
    if (auto* row = dynamic_cast<TKorvaneTreeOptionEntry_MeshRepair*>(entry)) return row;
    for (int32_t i = 0; i < entry->GetChildCount(); ++i)
      if (auto* row = find(entry->GetChild(i))) return row;
    return nullptr;
  };
  for (int32_t i = 0; i < tree->GetEntryCount(); ++i)
    if (auto* row = find(tree->GetEntry(i))) return row;
  return nullptr;
}

// The repair records no undo states, so closing it is the way back to the part as it was: a
// double click on the close mark of its "Part Repair" row removes the repair and its row and
// leaves the part untouched.
TEST(RepairWorkbench, TheCloseMarkOfThePartRepairRowClosesTheRepair) {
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
    TQGM_MeshTreeMesh* part = tree->GetMesh(0);
    auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    ASSERT_NE(workspace, nullptr);
    workspace->SetCurrentPart(part->GetID());
    ASSERT_TRUE(ProgramRests(form));
    ModuleEventHandler().CallNotify("meshrepair_createnew", nullptr);
    auto* repairModule = dynamic_cast<TKorvaneModule_MeshRepair*>(
        form.GetModuleHandler()->FindModule(ModuleClassOf<TKorvaneModule_MeshRepair>()));
    ASSERT_NE(repairModule, nullptr);
    ASSERT_TRUE(WaitFor([&] { return repairModule->GetCurrentOption() != nullptr; }, 10000));
    // The repair changes the working copy only.
    ASSERT_NE(repairModule->Frame, nullptr);
    // Makes the working copy differ from the part: the copy has its hole closed, while the part
    // must still have 10 facets at the end.
    repairModule->Frame->Button_CloseAllHoles->click();
    ASSERT_EQ(repairModule->GetCurrentOption()->GetHoleCount(), 0);

    // A tolerance of -1 is refused in the program's own message window, and the part stays.
    SetInputQueryHandler([](const std::string&, const std::string&, std::string& value) {
      value = "-1";
      return true;
    });
    // The session's handler would answer at once and no window would come up; with an empty
    // handler the real message box is shown.
    SetMessageDialogHandler({});
    QString shown;
    QTimer poll;
    // The click below does not return while the modal box is open, so the box is read and closed
    // from a timer, which the box's own event loop keeps serving. A tick that finds no visible box
    // leaves the timer running for the next try.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      // Stopped first, so that no further tick can enter this handler while the picture is
      // awaited.
      poll.stop();
      shown = box->text();
      LetPaintsLandForPicture(300);
      Screenshot(&form, "repair_tolerance_refused");
      box->accept();
    });
    poll.start(50);
    const int32_t faces = repairModule->GetCurrentOption()->GetLiveFaceCount();
    repairModule->Frame->Button_RemoveDegenerateFaces->click();
    // Needed when no box came up: the timer is then still running, the text stays empty and the
    // check below fails.
    poll.stop();
    SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
    SetInputQueryHandler({});
    EXPECT_EQ(shown.toStdString(), "Invalid input.");
    EXPECT_EQ(repairModule->GetCurrentOption()->GetLiveFaceCount(), faces);

    TKorvaneTreeHandler* rows = form.GetModuleHandler()->GetModelTreeHandler();
    QTreeView* view = form.GetModelTree();
    ASSERT_TRUE(WaitFor([&] { return RepairRow(rows) != nullptr; }, 10000));
    // A row under a collapsed parent has no rectangle, and the clicks below are aimed by
    // rectangles.
    view->expandAll();
    ASSERT_TRUE(ProgramRests(form));
    // Each event where the pointer stands on the screen, as the display delivers it: the
    // press on a row may open another workbench that moves the tree beneath the pointer.
    const auto send = [&](QPoint at, std::initializer_list<QEvent::Type> types) {
      // The screen point is fixed once and turned into a local one again for each event. If the
      // tree moves 30 pixels down after the press, the release arrives 30 pixels higher within it,
      // as with a resting mouse.
      const QPoint screen = view->viewport()->mapToGlobal(at);
      for (const QEvent::Type type : types) {
        const QPoint local = view->viewport()->mapFromGlobal(screen);
        // The buttons argument is the state after the event, so a release carries none while a
        // press and a double click carry the left one.
        QMouseEvent event(type, QPointF(local), QPointF(screen), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
        Settle(type == QEvent::MouseButtonRelease ? 300 : 50);
      }
    };
    // The part's row focused first: the press on the repair's row then opens its workbench.
    TKorvaneTreeEntry* partRow = RepairRow(rows)->GetParent();
    ASSERT_NE(partRow, nullptr);
    send(view->visualRect(rows->GetTree()->IndexOf(partRow->GetNode())).center(),
         {QEvent::MouseButtonPress, QEvent::MouseButtonRelease});
    // Makes sure that the repair workbench is not the active one, so the press on the repair's row
    // has a workbench to switch to.
    ASSERT_NE(form.GetModuleHandler()->GetActiveModule(), repairModule);
    // Looked up again after the click on the part's row, and its rectangle is taken only now,
    // since the click may have changed the tree.
    TKorvaneTreeOptionEntry_MeshRepair* row = RepairRow(rows);
    ASSERT_NE(row, nullptr);
    const QRect cell = view->visualRect(rows->GetTree()->IndexOf(row->GetNode()));
    ASSERT_TRUE(cell.isValid());
    // The middle of the close mark, the rightmost 18 pixels of the row.
    const QPoint mark(view->viewport()->width() - 9, cell.center().y());
    Screenshot(&form, "repair_row");
    // The events are sent straight to the viewport, so no double click is made out of two presses.
    // It is spelled out in Qt's order: press, release, double click, release.
    send(mark, {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                QEvent::MouseButtonRelease});
    EXPECT_TRUE(WaitFor([&] { return RepairRow(rows) == nullptr; }, 5000));
    EXPECT_EQ(part->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::Class()),
              nullptr);
    EXPECT_EQ(repairModule->GetCurrentOption(), nullptr);
    ASSERT_EQ(tree->GetMeshCount(), 1);
    // Still the 10 facets of the file: closing the hole touched the working copy alone, and that
    // went with the repair.
    EXPECT_EQ(tree->GetMesh(0)->GetMeshEntry()->GetMesh().GetFaceCount(), 10);
    LetPaintsLandForPicture(500);
    Screenshot(&form, "repair_row_closed");
  }
  ModuleFactoryRegistrator().UnregisterFactory("meshrepair");
  if (registered) ModuleFactoryRegistrator().UnregisterFactory("default");
}

}  // namespace
