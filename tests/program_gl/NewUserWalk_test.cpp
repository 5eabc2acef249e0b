// A new user's long walk through the program with every workbench the program registers, on a
// real display and with the real dialogs and message boxes, answered as the user answered them.
// In the sanitizer build a freed dialog, frame or row that a queued event still reaches fails the
// walk where it happens; the walk once aborted the program with a corrupted heap at its end.
#include "program/form_Viewer.h"

#include "boolean3d/ui/ModuleFactory_BooleanModule.h"
#include "foundation/QMS_ModuleEvents.h"
#include "measure/ui/MeasureWorkbenches.h"
#include "meshformats/EarlySTLRead.h"
#include "network/ui/Form_ZephraExplorer.h"
#include "primitives/ui/Frame_Module_QGPrimitiveList.h"
#include "primitives/ui/ModuleFactory_QGPrimitives.h"
#include "render/OGLstate.h"
#include "repair/ui/ModuleFactory_MeshRepair.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/ScreenMapping.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/KorvaneTree.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/form_Model_Transform.h"
#include "slicebench/Module_Laminor.h"
#include "slicebench/QGS_SliceTreeHandler.h"
#include "slicebench/form_SliceDialogs.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramFactories.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramRest.h"
#include "tests/program_gl/ProgramMenus.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "workspace/DefaultModuleTools.h"
#include "workspace/Frame_Alignment.h"
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"
#include "workspace/ModuleFactory_MeshLoader.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"
#include "workspace/SnapIn_Default_Alignment.h"
#include "workspace/form_ModelInfo.h"
#include "KorvaneTestPaths.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <QWheelEvent>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Answers the modal windows as they come up, from inside their own event loops: a message box
// with its first button (OK), any other window with the answer set for the step.
class TModalAnswers {
public:
  TModalAnswers() {
    QObject::connect(&Poll, &QTimer::timeout, [this] { Look(); });
    Poll.start(40);
  }
  void Set(std::function<void(QWidget*)> answer) { Answer = std::move(answer); }

  std::vector<std::string> Seen;

private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal == Last) return;
    Last = modal;
    Seen.push_back(modal->metaObject()->className() + std::string(" \"") +
                   modal->windowTitle().toStdString() + "\"");
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (!box->buttons().isEmpty()) box->buttons().first()->click();
      return;
    }
    if (Answer) Answer(modal);
  }

  QTimer Poll;
  QPointer<QWidget> Last;
  std::function<void(QWidget*)> Answer;
};

// The first widget of the kind inside the window; findChild needs a class with a meta-object of
// its own, which not every frame declares.
template <class TWidget>
TWidget* FindWidget(QWidget& window) {
  for (QWidget* child : window.findChildren<QWidget*>())
    if (auto* found = dynamic_cast<TWidget*>(child)) return found;
  return nullptr;
}

// A key pressed and let go in a window, as the user presses it.
void PressKey(QWidget* window, Qt::Key key) {
  QTest::keyClick(window, key);
}

QWindow* GLWindowOf() {
  for (QWindow* window : QGuiApplication::allWindows())
    if (dynamic_cast<TKorvaneGLControl*>(window) != nullptr) return window;
  return nullptr;
}

void SendMouse(QWindow* window, QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(point), QPointF(window->mapToGlobal(point)),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QGuiApplication::sendEvent(window, &event);
}

TKorvaneModule_Default* Workspace(TKorvaneForm& form) {
  return dynamic_cast<TKorvaneModule_Default*>(
      form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
}

// Clicks a tool button of the window's tool bars.
void ClickToolButton(TKorvaneForm& form, const char* name) {
  auto* button = qobject_cast<QAbstractButton*>(
      form.GetModuleHandler()->GetToolbarHandler()->FindButton(name));
  ASSERT_NE(button, nullptr) << name;
  ASSERT_TRUE(button->isEnabled()) << name;
  QTest::mouseClick(button, Qt::LeftButton);
}

// Waits until the camera's flights and the tools' animations are over and the program rests.
bool Quiet(TKorvaneForm& form) {
  TKorvaneModule_Default* workspace = Workspace(form);
  return workspace != nullptr && ProgramRests(form, 60000, workspace);
}

// The model tree's row of a part.
TKorvaneTreeEntry_QGM_Mesh* RowOf(TKorvaneForm& form, const TQGM_MeshTreeMesh* part) {
  TKorvaneTreeHandler* rows = form.GetModuleHandler()->GetModelTreeHandler();
  for (int32_t i = 0; i < rows->GetEntryCount(); ++i)
    if (auto* row = dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(rows->GetEntry(i)))
      if (row->GetPart() == part) return row;
  return nullptr;
}

TEST(NewUserWalk, EveryWorkbenchOnTheLongWalkAndTheExtrasMenuAtItsEnd) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TProgramFactories factories;
  // The real message boxes, answered as the user answered them.
  SetMessageDialogHandler({});
  const std::string box = session.GetScratch().File("boxA.stl");
  WriteBinaryStlBox(box, 20, 20, 10, 0);
  TModalAnswers answers;
  {
    // As the program starts: the part's file is read while the window is built, and the window
    // manager activates the window once it is shown, which gives the keyboard focus to it.
    StartEarlySTLReads({box});
    TKorvaneForm form(ParseCommandLine({box}));
    form.show();
    form.activateWindow();
    TQGM_MeshTree* tree = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
          tree = MeshTreeHandler().GetActiveTree();
          return tree != nullptr && tree->GetMeshCount() == 1;
        },
        60000));
    form.showMaximized();
    ASSERT_TRUE(Quiet(form));
    TKorvaneModule_Default* workspace = Workspace(form);
    ASSERT_NE(workspace, nullptr);
    QWindow* gl = GLWindowOf();
    ASSERT_NE(gl, nullptr);

    // Wheel zoom, then a rectangle over the whole view selects the part.
    QWidget* view = form.GetRenderView();
    const QPoint middle = view->rect().center();
    for (int i = 0; i < 3; ++i) {
      QWheelEvent wheel(middle, view->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      form.OpenGLMouseWheel(&wheel);
    }
    ASSERT_TRUE(Quiet(form));
    tree->SetAllSelected(false);
    const QPoint corner(4, 4);
    const QPoint far(gl->width() - 4, gl->height() - 4);
    SendMouse(gl, QEvent::MouseButtonPress, corner, Qt::LeftButton);
    SendMouse(gl, QEvent::MouseMove, (corner + far) / 2, Qt::LeftButton);
    SendMouse(gl, QEvent::MouseMove, far, Qt::LeftButton);
    SendMouse(gl, QEvent::MouseButtonRelease, far, Qt::NoButton);
    ASSERT_TRUE(ProgramRests(form));
    ASSERT_TRUE(tree->GetMesh(0)->Selected);

    // Scale 0.5; Undo, Redo, Undo.
    answers.Set([](QWidget* window) {
      auto* scale = dynamic_cast<TModelScaleForm*>(window);
      if (scale == nullptr) return;
      scale->Edit[0][0]->setText("0.5");
      scale->Button_Perform->click();
    });
    ChooseEnabledMenu(form, "part\\scale");
    for (const char* button : {"tool_undo", "tool_redo", "tool_undo"}) {
      ClickToolButton(form, button);
      ASSERT_TRUE(ProgramRests(form));
    }

    // Rename.
    answers.Set([](QWidget* window) {
      auto* input = qobject_cast<QInputDialog*>(window);
      if (input == nullptr) return;
      input->setTextValue("Bracket");
      input->accept();
    });
    ChooseEnabledMenu(form, "part\\rename");
    ASSERT_TRUE(ProgramRests(form));
    ASSERT_EQ(tree->GetMesh(0)->Name, "Bracket");

    // The eye icon of the part's row off and on.
    QTreeView* rows = form.GetModelTree();
    for (int i = 0; i < 2; ++i) {
      TKorvaneTreeEntry_QGM_Mesh* entry = RowOf(form, tree->GetMesh(0));
      ASSERT_NE(entry, nullptr);
      const QModelIndex row =
          form.GetModuleHandler()->GetModelTreeHandler()->GetTree()->IndexOf(entry->GetNode());
      for (QModelIndex parent = row.parent(); parent.isValid(); parent = parent.parent())
        rows->expand(parent);
      rows->scrollTo(row);
      ASSERT_TRUE(ProgramRests(form));
      const QRect cell = rows->visualRect(row);
      const bool visible = tree->GetMesh(0)->Visible;
      // The eye sits between 20 and 38 pixels right of where the row's content starts.
      QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                        QPoint(entry->ContentLeft + 29, cell.center().y()));
      ASSERT_TRUE(ProgramRests(form));
      EXPECT_NE(tree->GetMesh(0)->Visible, visible);
    }

    // Move 20/10/0, Rotate 90°, Mirror X, Duplicate.
    answers.Set([](QWidget* window) {
      if (auto* move = dynamic_cast<TModelTranslateForm*>(window)) {
        move->Edit[0]->setText("20");
        move->Edit[1]->setText("10");
        move->Edit[2]->setText("0");
        move->Button_Perform->click();
      } else if (auto* rotate = dynamic_cast<TModelRotateForm*>(window)) {
        rotate->Edit_Degree->setText("90");
        rotate->Button_Perform->click();
      } else if (auto* mirror = dynamic_cast<TModelMirrorForm*>(window)) {
        mirror->Button_Perform->click();
      } else if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->accept();
      }
    });
    for (const char* entry : {"part\\move", "part\\rotate", "part\\mirror", "part\\duplicate"}) {
      ChooseEnabledMenu(form, entry);
      ASSERT_TRUE(ProgramRests(form));
    }
    for (const char* button :
         {"tool_undo", "tool_undo", "tool_undo", "tool_redo", "tool_redo"}) {
      ClickToolButton(form, button);
      ASSERT_TRUE(ProgramRests(form));
    }

    // Alignment with one step onto the Z axis, applied.
    tree->SetAllSelected(false);
    tree->GetMesh(0)->SetSelected(true);
    workspace->SetCurrentPart(tree->GetMesh(0)->GetID());
    ChooseEnabledMenu(form, "part\\alignment");
    auto* frame = FindWidget<TAlignmentFrame>(form);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(WaitFor([&] { return frame->isVisible(); }, 10000));
    auto* tool = dynamic_cast<TSnapIn_Alignment*>(
        workspace->GetSnapInHandler()->FindSnapIn("alignment"));
    ASSERT_NE(tool, nullptr);
    TQGM_MeshTreeMesh* aligned = tree->GetMesh(0);
    aligned->UpdateOutbox(false);
    const TOutboxRecord before = aligned->Outbox;
    int32_t x = 0, y = 0;
    TSceneScreenMapping(*workspace->GetOGLState())
        .SceneToPixel({(before.Minimum.x + before.Maximum.x) / 2,
                       (before.Minimum.y + before.Maximum.y) / 2, before.Maximum.z},
                      x, y);
    const qreal ratio = gl->devicePixelRatio();
    const QPoint face(static_cast<int>(x / ratio), static_cast<int>(y / ratio));
    SendMouse(gl, QEvent::MouseButtonPress, face, Qt::LeftButton);
    SendMouse(gl, QEvent::MouseButtonRelease, face, Qt::NoButton);
    ASSERT_TRUE(WaitFor([&] { return tool->GetHandler().GetCount() == 1; }, 10000));
    ASSERT_TRUE(Quiet(form));
    QTest::mouseClick(frame->Button_Apply, Qt::LeftButton);
    ASSERT_TRUE(ProgramRests(form));
    // Turned about the clicked face, the part went back onto the platform.
    ASSERT_TRUE(Quiet(form));
    aligned->UpdateOutbox(false);
    EXPECT_NEAR(aligned->Outbox.Minimum.z, 0.0f, 1e-3f);
    if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
      form.screen()
          ->grabWindow(0, form.x(), form.y(), form.width(), form.height())
          .save(QString(folder) + "/walk_aligned.png");

    // The move dialog closed with Escape.
    answers.Set([](QWidget* window) { PressKey(window, Qt::Key_Escape); });
    ChooseEnabledMenu(form, "part\\move");
    ASSERT_TRUE(ProgramRests(form));

    // New Primitive, Cancel.
    ChooseEnabledMenu(form, "edit\\newprimitive");
    auto* gallery = FindWidget<TModulePrimitiveListFrame>(form);
    ASSERT_TRUE(WaitFor(
        [&] { return (gallery = FindWidget<TModulePrimitiveListFrame>(form)) != nullptr &&
                     gallery->isVisible(); },
        30000));
    ASSERT_TRUE(ProgramRests(form));
    QTest::mouseClick(gallery->GetCancelButton(), Qt::LeftButton);
    ASSERT_TRUE(ProgramRests(form));

    // Platform Overview, Close.
    answers.Set([](QWidget* window) {
      if (auto* overview = dynamic_cast<TModelInfoForm*>(window))
        QTest::mouseClick(overview->Button_Close, Qt::LeftButton);
    });
    ChooseEnabledMenu(form, "edit\\info");
    ASSERT_TRUE(ProgramRests(form));

    // The cloud button, OK on its error; Import from Cloud, its error, the explorer cancelled.
    answers.Set([](QWidget* window) {
      if (auto* explorer = dynamic_cast<TFormZephraExplorer*>(window))
        QTest::mouseClick(explorer->Button_Cancel, Qt::LeftButton);
    });
    ClickToolButton(form, "tool_zephra");
    ASSERT_TRUE(ProgramRests(form));
    ChooseEnabledMenu(form, "project\\zephra");
    ASSERT_TRUE(ProgramRests(form));

    // The platform overview from the tool bar, left with Escape.
    answers.Set([](QWidget* window) { PressKey(window, Qt::Key_Escape); });
    ClickToolButton(form, "info_platform");
    ASSERT_TRUE(ProgramRests(form));

    // A click on Extras opens its menu.
    QMenuBar* bar = form.menuBar();
    QAction* extras = nullptr;
    for (QAction* action : bar->actions())
      if (action->menu() != nullptr && action->text().remove('&') == "Extras") extras = action;
    ASSERT_NE(extras, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(extras).center());
    ASSERT_TRUE(WaitFor([&] { return extras->menu()->isVisible(); }, 10000));
    ASSERT_TRUE(ProgramRests(form));
    extras->menu()->hide();
    ASSERT_TRUE(ProgramRests(form));
    for (const std::string& seen : answers.Seen) std::printf("seen: %s\n", seen.c_str());
    ModuleEventHandler().CallSimple("quitkorvane");
  }
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
}

// Extras › Slice Selected Parts › Start, clicked as the user clicks: the slice made in the click's
// handler opens the slice workbench, whose menus have no Extras. The Extras menu that Qt is still
// inside leaves the menu bar at once and is freed only after the click; a later click on Extras
// opens the menu and slices nothing.
TEST(NewUserWalk, SlicingFromTheExtrasMenuFreesTheMenuOnlyAfterItsClick) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TProgramFactories factories;
  SetMessageDialogHandler({});
  const std::string box = session.GetScratch().File("boxA.stl");
  WriteBinaryStlBox(box, 20, 20, 10, 0);
  TModalAnswers answers;
  {
    TKorvaneForm form(ParseCommandLine({box}));
    form.show();
    form.activateWindow();
    TQGM_MeshTree* tree = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
          tree = MeshTreeHandler().GetActiveTree();
          return tree != nullptr && tree->GetMeshCount() == 1;
        },
        60000));
    form.showMaximized();
    ASSERT_TRUE(Quiet(form));
    ASSERT_TRUE(tree->GetMesh(0)->Selected);
    TKorvaneModuleHandler* handler = form.GetModuleHandler();
    auto* slices = dynamic_cast<TKorvaneModule_Laminor*>(
        handler->FindModule(ModuleFactoryClass_Laminor().GetModuleClass()));
    ASSERT_NE(slices, nullptr);
    int sliceDialogs = 0;
    answers.Set([&sliceDialogs](QWidget* window) {
      if (auto* dialog = dynamic_cast<TQGSSliceForm*>(window)) {
        ++sliceDialogs;
        QTest::mouseClick(dialog->Button_Start, Qt::LeftButton);
      }
    });
    QMenuBar* bar = form.menuBar();
    const auto openExtras = [bar]() -> QMenu* {
      QAction* extras = nullptr;
      for (QAction* action : bar->actions())
        if (action->menu() != nullptr && action->text().remove('&') == "Extras") extras = action;
      if (extras == nullptr) return nullptr;
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(extras).center());
      return WaitFor([&] { return extras->menu()->isVisible(); }, 10000) ? extras->menu()
                                                                          : nullptr;
    };

    QPointer<QMenu> menu = openExtras();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(ProgramRests(form));
    EXPECT_EQ(sliceDialogs, 0);
    TMenuTreeEntryItem* entry = handler->GetMainMenuTree()->GetMenuItem("extras\\sliceselected");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    // The click is over, the loop has not run since: the command ran, the menu is still there.
    EXPECT_EQ(sliceDialogs, 1);
    EXPECT_EQ(handler->GetActiveModule(), slices);
    ASSERT_NE(slices->GetCurrentEntry(), nullptr);
    EXPECT_EQ(slices->GetCurrentEntry()->GetTree().GetSliceCount(), 1);
    EXPECT_NE(menu, nullptr);
    EXPECT_EQ(handler->GetMainMenuTree()->GetMenuItem("extras"), nullptr);
    EXPECT_TRUE(WaitFor([&] { return menu == nullptr; }, 10000));

    // Back in the parts workspace a click on Extras opens its menu and slices nothing.
    ModuleEventHandler().CallStringValue("activatemodule", "default");
    ASSERT_TRUE(ProgramRests(form));
    menu = openExtras();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(ProgramRests(form));
    EXPECT_EQ(sliceDialogs, 1);
    EXPECT_EQ(slices->GetCurrentEntry()->GetTree().GetSliceCount(), 1);
    menu->hide();
    ASSERT_TRUE(ProgramRests(form));
    for (const std::string& seen : answers.Seen) std::printf("seen: %s\n", seen.c_str());
    ModuleEventHandler().CallSimple("quitkorvane");
  }
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
}

TEST(NewUserWalk, AfterAnImportOfSeveralFilesTheTransformButtonsServeTheSelectedParts) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TProgramFactories factories;
  const std::string a = session.GetScratch().File("a.stl");
  const std::string c = session.GetScratch().File("c.stl");
  WriteBinaryStlBox(a, 10, 20, 20, 0);
  WriteBinaryStlBox(c, 10, 60, 20, 0);
  const std::string data = std::string(KORVANE_TEST_DATA) + "/3mf/";
  TKorvaneForm form(ParseCommandLine({a, data + "one_object_two_items.3mf",
                                      data + "components_translated.3mf",
                                      data + "two_coloured_triangles.3mf", c}));
  form.show();
  TQGM_MeshTree* tree = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        tree = MeshTreeHandler().GetActiveTree();
        return tree != nullptr && tree->GetMeshCount() == 5;
      },
      60000));
  ASSERT_TRUE(Quiet(form));
  EXPECT_EQ(tree->CountSelectedMeshes(), 5);
  const auto transformsServe = [&form](const char* when) {
    SCOPED_TRACE(when);
    for (const char* name : {"tool_movemanual", "tool_rotatemanual", "tool_scalemanual"}) {
      QWidget* button = form.GetModuleHandler()->GetToolbarHandler()->FindButton(name);
      ASSERT_NE(button, nullptr) << name;
      EXPECT_TRUE(button->isEnabled()) << name;
    }
    for (const char* entry : {"part\\move", "part\\rotate", "part\\scale"}) {
      TMenuTreeEntryItem* item = form.GetModuleHandler()->GetMainMenuTree()->GetMenuItem(entry);
      ASSERT_NE(item, nullptr) << entry;
      EXPECT_TRUE(item->isEnabled()) << entry;
    }
  };
  transformsServe("after the import");
  // A window manager activates the window once it is mapped, after the import here, and the
  // model tree takes the keyboard focus: its current row is the last imported part's, not the
  // platform's, so the parts keep a current part. On a busy machine the activation can take
  // longer than Qt's default wait of five seconds. Without a window manager Qt asks the X
  // server itself, which refuses a window that is not shown yet: so the window is shown first,
  // and asked again until it is active.
  QTreeView* rows = form.GetModelTree();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 30000));
  ASSERT_TRUE(WaitFor([&form] {
    if (!form.isActiveWindow()) form.activateWindow();
    return QTest::qWaitForWindowActive(&form, 500);
  }, 30000));
  rows->clearFocus();
  rows->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(WaitFor([&] { return rows->hasFocus(); }, 10000));
  ASSERT_TRUE(ProgramRests(form));
  EXPECT_EQ(tree->CountSelectedMeshes(), 5);
  transformsServe("after the model tree took the focus");
  if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
    form.screen()
        ->grabWindow(0, form.x(), form.y(), form.width(), form.height())
        .save(QString(folder) + "/walk_several_files.png");
  ModuleEventHandler().CallSimple("quitkorvane");
}

}  // namespace
