// The road a new user takes through the program, driven by its menus, keys and dialogs on a real
// display: drop a part on the window, move it, undo the move, zoom, save the project, start a new
// one, open the saved one, click the part's row and exit; then start again with the project. Each step's answer is checked as the user sees it.
#include "program/form_Viewer.h"

#include "foundation/QMS_ModuleEvents.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/KorvaneTree.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleMenuTree.h"
#include "shell/PrintJob.h"
#include "shell/form_PageSetup.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramFactories.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramRest.h"
#include "tests/program_gl/ProgramMenus.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"
#include "render/OGLstate.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TDialogSeen {
  std::string Text;
  uint16_t Buttons;
};

TKorvaneModule_Default* Workspace(TKorvaneForm& form) {
  return dynamic_cast<TKorvaneModule_Default*>(
      form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
}

float PartLeft() {
  TQGM_MeshTreeMesh* part = MeshTreeHandler().GetActiveTree()->GetMesh(0);
  part->UpdateOutbox(false);
  return part->Outbox.Minimum.x;
}

// The model tree's row of the only part.
QModelIndex PartRow(TKorvaneForm& form) {
  TKorvaneTreeHandler* rows = form.GetModuleHandler()->GetModelTreeHandler();
  for (int32_t i = 0; i < rows->GetEntryCount(); ++i)
    if (auto* row = dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(rows->GetEntry(i)))
      return rows->GetTree()->IndexOf(row->GetNode());
  return {};
}

// Where the camera stands and looks and how far it zooms, rounded to what a user could see.
std::vector<double> Camera(TKorvaneForm& form) {
  const TOGLstate* state = Workspace(form)->GetOGLState();
  std::vector<double> camera;
  for (const double value : {state->Eye.x, state->Eye.y, state->Eye.z, state->Center.x,
                             state->Center.y, state->Center.z, state->Zoom * 1000})
    camera.push_back(std::round(value * 10) / 10);
  return camera;
}

// The point the camera looks at and its zoom.
std::vector<double> Aim(const std::vector<double>& camera) {
  return {camera.begin() + 3, camera.end()};
}

// Turns the mouse wheel in the middle of the view.
void Wheel(TKorvaneForm& form, int steps) {
  QWidget* view = form.GetRenderView();
  const QPoint middle = view->rect().center();
  for (int i = 0; i < steps; ++i) {
    QWheelEvent wheel(middle, view->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    form.OpenGLMouseWheel(&wheel);
  }
}

// Clicks the row of the only part, its section opened first.
void ClickPartRow(TKorvaneForm& form) {
  const QModelIndex row = PartRow(form);
  ASSERT_TRUE(row.isValid());
  QTreeView* rows = form.GetModelTree();
  for (QModelIndex parent = row.parent(); parent.isValid(); parent = parent.parent())
    rows->expand(parent);
  rows->scrollTo(row);
  ASSERT_FALSE(rows->visualRect(row).isEmpty());
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(row).center());
  QApplication::processEvents();
  EXPECT_TRUE(MeshTreeHandler().GetActiveTree()->GetMesh(0)->Selected);
}

TEST(ProgramRoad, ImportMoveUndoSaveNewOpenAndExitGiveTheAnswersAUserExpects) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedDefaultFactory workspace;
  std::vector<TDialogSeen> dialogs;
  int32_t answer = mrOk;
  SetMessageDialogHandler([&](const std::string& text, uint8_t, uint16_t buttons) {
    dialogs.push_back({text, buttons});
    return answer;
  });
  const std::string box = session.GetScratch().File("box.stl");
  const std::string project = session.GetScratch().File("road.morlproject");
  WriteBinaryStlBox(box, 40, 205, 190, 0);
  const std::string changed = "The project has changed. Do you want to save it?";
  {
    TKorvaneForm form(ParseCommandLine({}));
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
    ASSERT_NE(Workspace(form), nullptr);
    // The first flight of the camera, to the platform, is over.
    ASSERT_TRUE(ProgramRests(form));
    const std::vector<double> start = Camera(form);
    // The part is dropped onto the window; the view flies to it.
    form.FormDropFiles({box});
    TQGM_MeshTreeHandler& trees = MeshTreeHandler();
    ASSERT_TRUE(WaitFor([&] { return trees.GetActiveTree()->GetMeshCount() == 1; }, 30000));
    ASSERT_TRUE(ProgramRests(form));
    const std::vector<double> onThePart = Aim(Camera(form));

    // With the part selected, the entries of workbenches that are not in the program yet stay
    // disabled in the window's menu.
    for (const char* path : {"extras\\booleanoperation", "extras\\sliceselected"}) {
      TMenuTreeEntryItem* item = form.GetModuleHandler()->GetMainMenuTree()->GetMenuItem(path);
      ASSERT_NE(item, nullptr) << path;
      EXPECT_FALSE(item->isEnabled()) << path;
    }

    // The import is a change: leaving now asks, and Cancel keeps the window and the part.
    answer = mrCancel;
    dialogs.clear();
    EXPECT_FALSE(form.CloseQuery());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Text, changed);

    // Shift+Right in the view moves the selected part 2 mm along X; Undo puts it back. The keys
    // go to the view, as after a click in it: where a window manager activated the window, the
    // focus may sit in the model tree, whose arrow keys walk its rows.
    ModuleEventHandler().CallNotify("setactivecontrol", nullptr);
    QApplication::processEvents();
    const float left = PartLeft();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
    form.FormKeyDown(&press);
    EXPECT_NEAR(PartLeft() - left, 2, 1e-3);
    ModuleEventHandler().CallSimple("default_undo");
    EXPECT_NEAR(PartLeft(), left, 1e-3);

    // The user zooms in before saving.
    Wheel(form, 8);
    Settle(500);
    ASSERT_NE(Camera(form), start);

    // Save as: the file dialog is answered; the project is unchanged afterwards.
    answer = mrOk;
    dialogs.clear();
    ChooseEnabledMenu(form, "project\\saveas", project);
    EXPECT_TRUE(std::filesystem::exists(project));
    EXPECT_FALSE(form.GetModuleHandler()->IsAnyModuleModified());

    // New: the platform is empty and the view is that of a fresh start, not the last zoom.
    answer = mrYes;
    ChooseEnabledMenu(form, "project\\new");
    EXPECT_EQ(trees.GetActiveTree()->GetMeshCount(), 0);
    ASSERT_TRUE(ProgramRests(form));
    EXPECT_EQ(Camera(form), start);

    // Open: the saved part is back where it was saved, and nothing counts as changed.
    answer = mrOk;
    dialogs.clear();
    ChooseEnabledMenu(form, "project\\open", project);
    ASSERT_TRUE(WaitFor([&] { return trees.GetActiveTree()->GetMeshCount() == 1; }, 30000));
    EXPECT_NEAR(PartLeft(), left, 1e-3);
    EXPECT_FALSE(form.GetModuleHandler()->IsAnyModuleModified());
    for (const TDialogSeen& dialog : dialogs) ADD_FAILURE() << "dialog: " << dialog.Text;
    // The view is fitted to the part again, not left at the zoom it was saved with.
    ASSERT_TRUE(ProgramRests(form));
    EXPECT_EQ(Aim(Camera(form)), onThePart);

    // The part's row is clicked; Exit then closes without a question.
    ClickPartRow(form);
    dialogs.clear();
    ModuleEventHandler().CallSimple("exit");
    EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }, 30000));
    EXPECT_TRUE(dialogs.empty());
  }
  // The window and its parts were taken down without an exception leaving a destructor.
  {
    // The next start opens the saved project named on the command line.
    TKorvaneForm form(ParseCommandLine({project}));
    form.show();
    ASSERT_TRUE(
        WaitFor([&] { return MeshTreeHandler().GetActiveTree()->GetMeshCount() == 1; }, 30000));
    ClickPartRow(form);
    dialogs.clear();
    ChooseEnabledMenu(form, "project\\exit");
    EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }, 30000));
    EXPECT_TRUE(dialogs.empty());
  }
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
}

// The first page's width and height in points, as pdfinfo reports them; zeros when it cannot.
void PdfPageSize(const std::string& file, double& width, double& height) {
  width = height = 0;
  QProcess process;
  process.start("pdfinfo", {QString::fromStdString(file)});
  if (!process.waitForFinished(20000)) return;
  const std::string info = process.readAllStandardOutput().toStdString();
  const size_t at = info.find("Page size:");
  if (at == std::string::npos) return;
  std::istringstream line(info.substr(at + 10));
  std::string times;
  line >> width >> times >> height;
}

// Project › Printer Settings set to landscape, then Project › Print into a PDF file: the page
// printed is landscape.
TEST(ProgramRoad, ThePrinterSetUpReachesThePrintedPage) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedDefaultFactory workspace;
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
  const std::string box = session.GetScratch().File("box.stl");
  const std::string printed = session.GetScratch().File("printed.pdf");
  WriteBinaryStlBox(box, 40, 205, 190, 0);
  QPrinter& printer = ProgramPrinter();
  const QPageLayout kept = printer.pageLayout();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(printed));
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
  {
    TKorvaneForm form(ParseCommandLine({box}));
    form.show();
    ASSERT_TRUE(
        WaitFor([&] { return MeshTreeHandler().GetActiveTree()->GetMeshCount() == 1; }, 30000));
    std::vector<std::string> answered;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&answered] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr || !dialog->isVisible()) return;
      if (auto* setUp = dynamic_cast<TForm_PageSetup*>(dialog)) {
        answered.push_back("set-up");
        setUp->RadioButton_Landscape->click();
        setUp->Button_OK->click();
      } else if (auto* print = qobject_cast<QPrintDialog*>(dialog)) {
        answered.push_back("print");
        print->accept();
      }
    });
    answer.start(20);
    ChooseEnabledMenu(form, "project\\printoptions");
    ChooseEnabledMenu(form, "project\\print");
    answer.stop();
    EXPECT_EQ(answered, (std::vector<std::string>{"set-up", "print"}));
    ModuleEventHandler().CallSimple("exit");
    EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }, 30000));
  }
  printer.setPageLayout(kept);
  double width = 0, height = 0;
  PdfPageSize(printed, width, height);
  if (width == 0) KORVANE_SKIP_MISSING("pdfinfo (poppler-utils) is needed");
  // A4 across.
  EXPECT_NEAR(width, 842, 1);
  EXPECT_NEAR(height, 595, 1);
}

}  // namespace
