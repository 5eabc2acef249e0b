// What the 3D view of the running program paints: nothing while nothing happens, the rubber
// band as the rectangle dragged, the whole view on a display scaled by two, the window and the
// progress window before a long import holds the main thread, and a long warning on the console.
#include "program/form_Viewer.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/QMS_ModuleEvents.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleFactory.h"
#include "render/OpenGL.h"
#include "render/OGLlabelModel.h"
#include "render/OGLstate.h"
#include "render/OpenGLConstants.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/MissingTool.h"
#include "tests/common/ProcessSettings.h"
#include "tests/program_gl/ProgramFactories.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramRest.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "view/ConsoleOutput.h"
#include "view/ui/KorvaneModule_OGL.h"
#include "workspace/ModuleFactory_default.h"
#include "shell/form_Progress.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>

namespace {

// The GL window inside the view's container, which receives the view's mouse events.
QWindow* GLWindowOf() {
  for (QWindow* window : QGuiApplication::allWindows())
    if (dynamic_cast<TKorvaneGLControl*>(window) != nullptr) return window;
  return nullptr;
}

// What the view's last frame shows at a point (logical pixels), read back from the GL back
// buffer, which keeps the frame after the swap on this software renderer: the screen itself may
// show the window of another test running at the same time on the same display.
QColor PixelAt(QPoint point) {
  auto* gl = dynamic_cast<TKorvaneGLControl*>(GLWindowOf());
  if (gl == nullptr || !gl->MakeCurrent()) return {};
  const qreal ratio = gl->devicePixelRatio();
  const auto height = static_cast<int>(std::lround(gl->height() * ratio));
  const auto x = static_cast<GLint>(std::floor(point.x() * ratio));
  const auto y = static_cast<GLint>(height - 1 - std::floor(point.y() * ratio));
  uint8_t rgba[4] = {};
  ogl::glReadBuffer(GL_BACK);
  ogl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
  ogl::glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  ogl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return QColor(rgba[0], rgba[1], rgba[2]);
}

void SendMouse(QWindow* window, QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(point), QPointF(window->mapToGlobal(point)),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QGuiApplication::sendEvent(window, &event);
}

// The program with a 40 mm box at the platform's middle named on its command line, loaded and
// the camera's flight to it over.
class TProgramWithBox {
public:
  TProgramWithBox() : Box(Session.GetScratch().File("box.stl")) {
    WriteBinaryStlBox(Box, 40, 205, 190, 0);
    Form = std::make_unique<TKorvaneForm>(ParseCommandLine({Box}));
    Form->show();
  }
  ~TProgramWithBox() {
    ModuleEventHandler().CallSimple("quitkorvane");
    Form.reset();
  }
  TProgramWithBox(const TProgramWithBox&) = delete;
  TProgramWithBox& operator=(const TProgramWithBox&) = delete;

  // False when the part did not arrive.
  bool Load() {
    if (!WaitFor([&] { return Form->GetPaintCount() > 0; }, 30000)) return false;
    Tree = MeshTreeHandler().GetActiveTree();
    if (Tree == nullptr || !WaitFor([&] { return Tree->GetMeshCount() == 1; }, 30000))
      return false;
    // The camera flies to the part; then its last frame is painted.
    auto* workspace = dynamic_cast<TKorvaneModule_OGL_Virtual*>(
        Form->GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    if (workspace == nullptr ||
        !WaitFor([&] { return workspace->GetAnimationCount() == 0; }, 60000))
      return false;
    return ProgramRests(*Form);
  }

  TKorvaneForm& GetForm() { return *Form; }
  TQGM_MeshTree* GetTree() const { return Tree; }

private:
  TProgramSession Session;
  TScopedDefaultFactory DefaultFactory;
  std::string Box;
  std::unique_ptr<TKorvaneForm> Form;
  TQGM_MeshTree* Tree = nullptr;
};

TEST(IdleView, NothingIsPaintedWhileNothingHappens) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramWithBox program;
  ASSERT_TRUE(program.Load());
  // The loop wakes every 20 ms (the wait's tick), each time with an idle pass: a view that
  // repaints without being asked paints on every pass, dozens of frames in a second. The engine's
  // own frame every three seconds may fall into it, and so may exposes by the windows of other
  // tests on the same display.
  // The passes are counted, not the time: on a loaded machine a second may hold only a few.
  const auto idlePassesGo = [&](int32_t passes) {
    const int32_t start = program.GetForm().GetIdlePassCount();
    return WaitFor([&] { return program.GetForm().GetIdlePassCount() - start > passes; }, 20000);
  };
  const int32_t before = program.GetForm().GetPaintCount();
  EXPECT_TRUE(idlePassesGo(30));
  EXPECT_LE(program.GetForm().GetPaintCount() - before, 3);

  // Asked, it paints, and then it is quiet again (how many frames the request takes depends on
  // the window system's exposes on a loaded machine; a view that never clears the request paints
  // on every pass).
  ModuleEventHandler().CallSimple("dorender");
  const int32_t asked = program.GetForm().GetPaintCount();
  EXPECT_TRUE(WaitFor([&] { return program.GetForm().GetPaintCount() > asked; }, 5000));
  EXPECT_TRUE(ProgramRests(program.GetForm()));
  const int32_t answered = program.GetForm().GetPaintCount();
  EXPECT_TRUE(idlePassesGo(30));
  EXPECT_LE(program.GetForm().GetPaintCount() - answered, 3);
}

TEST(SelectionRectangle, TheDraggedRectangleIsTintedAndNothingBeyondIt) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramWithBox program;
  ASSERT_TRUE(program.Load());
  QWidget* view = program.GetForm().GetRenderView();
  ASSERT_NE(view, nullptr);
  QWindow* gl = GLWindowOf();
  ASSERT_NE(gl, nullptr);
  // A wide flat rectangle over the background above the part. The square on its longer side,
  // and the disc in that square, reach far below it.
  const int w = view->width();
  const int h = view->height();
  const QPoint press(w * 2 / 100, h * 2 / 100);
  const QPoint corner(w * 35 / 100, h * 12 / 100);
  const QPoint insideNearCorner(press.x() + 6, press.y() + 6);
  const QPoint insideMiddle((press.x() + corner.x()) / 2, (press.y() + corner.y()) / 2);
  const QPoint belowInSquare((press.x() + corner.x()) / 2,
                             corner.y() + (corner.x() - press.x()) / 3);
  const QColor nearCornerBefore = PixelAt(insideNearCorner);
  const QColor middleBefore = PixelAt(insideMiddle);
  const QColor belowBefore = PixelAt(belowInSquare);

  SendMouse(gl, QEvent::MouseButtonPress, press, Qt::LeftButton);
  SendMouse(gl, QEvent::MouseMove, (press + corner) / 2, Qt::LeftButton);
  SendMouse(gl, QEvent::MouseMove, corner, Qt::LeftButton);
  // Tinted with white: lighter than before.
  const auto lighter = [](const QColor& now, const QColor& before) {
    const int sum = now.red() + now.green() + now.blue();
    return sum > before.red() + before.green() + before.blue() + 30;
  };
  QColor shown;
  EXPECT_TRUE(WaitFor([&] { return lighter(shown = PixelAt(insideMiddle), middleBefore); },
                      10000))
      << shown.name().toStdString() << " was " << middleBefore.name().toStdString();
  EXPECT_TRUE(lighter(shown = PixelAt(insideNearCorner), nearCornerBefore))
      << shown.name().toStdString() << " was " << nearCornerBefore.name().toStdString();
  shown = PixelAt(belowInSquare);
  EXPECT_EQ(shown.name().toStdString(), belowBefore.name().toStdString());

  // Let go, the scene is shown again.
  SendMouse(gl, QEvent::MouseButtonRelease, corner, Qt::NoButton);
  EXPECT_TRUE(WaitFor([&] { return PixelAt(insideMiddle) == middleBefore; }, 10000));
}

// QT_SCALE_FACTOR is read when the application object is made: a suite of its own, so that its
// process starts with it.
TEST(ScaledView, AtScaleTwoThePartAtTheCentreIsDrawnAndPickedThere) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TScopedVariable scale("QT_SCALE_FACTOR", "2");
  TProgramWithBox program;
  ASSERT_TRUE(program.Load());
  QWidget* view = program.GetForm().GetRenderView();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->devicePixelRatio(), 2.0);
  const int32_t background = ConfigHandler().GetColorManager().GetColor("background");
  QColor shown;
  // Neither the background, nor white (the area left undrawn), nor black (not painted yet).
  EXPECT_TRUE(WaitFor(
      [&] {
        shown = PixelAt(view->rect().center());
        return !ShowsColor(shown, background) && !ShowsColor(shown, 0) &&
               !ShowsColor(shown, 0xFFFFFF);
      },
      30000))
      << shown.name().toStdString();

  TQGM_MeshTree* tree = program.GetTree();
  tree->SetAllSelected(false);
  ASSERT_FALSE(tree->GetMesh(0)->Selected);
  QWindow* gl = GLWindowOf();
  ASSERT_NE(gl, nullptr);
  const QPoint centre = gl->geometry().center() - gl->geometry().topLeft();
  SendMouse(gl, QEvent::MouseButtonPress, centre, Qt::LeftButton);
  SendMouse(gl, QEvent::MouseButtonRelease, centre, Qt::NoButton);
  EXPECT_TRUE(tree->GetMesh(0)->Selected);
}

// The first paint of the progress window: the view painted before it, the part not in yet.
class TProgressPaintWatch : public QObject {
public:
  TKorvaneForm* Form = nullptr;
  bool Seen = false;
  int32_t ViewPaints = -1;
  int32_t Parts = -1;
  // What the painted window showed: its titles, its texts and the fullest bar.
  std::set<std::string> Titles;
  std::set<std::string> Labels;
  int Filled = 0;
  bool Grabbed = false;
  QPointer<TProgressForm> Shown;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window kept for a look once its bar is half full (between paints: a grab paints).
    if (Shown != nullptr && Filled >= 50 && event->type() != QEvent::Paint) {
      if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
        Shown->grab().save(QString(folder) + "/import_progress.png");
      Shown = nullptr;
    }
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      if (auto* progress =
              qobject_cast<TProgressForm*>(static_cast<QWidget*>(watched)->window())) {
        if (!Seen) {
          Seen = true;
          ViewPaints = Form->GetPaintCount();
          const TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
          Parts = tree != nullptr ? tree->GetMeshCount() : -1;
        }
        Titles.insert(progress->windowTitle().toStdString());
        Labels.insert(progress->InfoText->text().toStdString());
        Filled = std::max(Filled, progress->ProgressBar->value());
        if (!Grabbed) {
          Grabbed = true;
          Shown = progress;
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

TEST(ImportProgress, TheWindowAndTheProgressArePaintedBeforeThePartIsIn) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedDefaultFactory defaultFactory;
  const std::string box = session.GetScratch().File("box.stl");
  WriteBinaryStlBox(box, 40, 205, 190, 0);
  TProgressPaintWatch watch;
  QCoreApplication::instance()->installEventFilter(&watch);
  {
    TKorvaneForm form(ParseCommandLine({box}));
    watch.Form = &form;
    form.show();
    TQGM_MeshTree* tree = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
          tree = MeshTreeHandler().GetActiveTree();
          return tree != nullptr && tree->GetMeshCount() == 1;
        },
        30000));
    EXPECT_TRUE(watch.Seen);
    EXPECT_GT(watch.ViewPaints, 0);
    EXPECT_EQ(watch.Parts, 0);
    // Titled with the step, the file named, the bar filled as the import went on; the parts are
    // then placed under a window of their own.
    EXPECT_EQ(watch.Titles, (std::set<std::string>{"Loading STL", "Placing the parts"}));
    EXPECT_EQ(watch.Labels, (std::set<std::string>{"box.stl", "Placing the parts"}));
    EXPECT_GE(watch.Filled, 50);
    ModuleEventHandler().CallSimple("quitkorvane");
  }
  QCoreApplication::instance()->removeEventFilter(&watch);
}

// A warning longer than the view is wide wraps on the console: the console stays within the
// view, 5 pixels from either side.
TEST(ConsoleView, ALongWarningWrapsWithinTheView) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramWithBox program;
  ASSERT_TRUE(program.Load());
  auto* workspace = dynamic_cast<TKorvaneModule_OGL_Virtual*>(
      program.GetForm().GetModuleHandler()->FindModule(
          ModuleFactoryClass_Default().GetModuleClass()));
  ASSERT_NE(workspace, nullptr);
  TCrashLogger* logger = GetCrashLogger();
  ASSERT_NE(logger, nullptr);
  std::string text = "The file /home/user/parts/2026/bracket-with-a-rather-long-name.stl could "
                     "not be read:";
  for (int i = 0; i < 6; ++i) text += " the facet count in its header does not match its size.";
  logger->AddWarning(text, 4096, true, 1, false);
  const TOGLlabelModel& label = workspace->GetConsole()->GetLabelModel();
  ASSERT_TRUE(WaitFor(
      [&] { return label.GetLabelInfo().Text.find("its size.") != std::string::npos; }, 30000));
  ASSERT_TRUE(ProgramRests(program.GetForm()));
  const int32_t viewWidth = static_cast<int32_t>(workspace->GetOGLState()->Viewport.Width);
  EXPECT_LE(label.GetLabelWidth(), viewWidth - 10);
  EXPECT_GT(label.GetLabelHeight(), 3 * label.GetLabelInfo().FontSize) << "wrapped";
  if (const char* folder = std::getenv("KORVANE_SCREENSHOTS")) {
    QWidget& form = program.GetForm();
    form.screen()
        ->grabWindow(0, form.x(), form.y(), form.width(), form.height())
        .save(QString(folder) + "/console_long_warning.png");
  }
}

}  // namespace
