// The main screens as a user meets them on a real display: the empty start, a part loaded and
// selected, each transform dialog, the settings and the warnings. Each is read back from the
// screen and checked for raw keys, missing translations, empty labels and fields without their
// caption. With KORVANE_SCREENSHOTS set to a folder, each screen is kept there as a PNG.
#include "program/form_Viewer.h"

#include "foundation/QMS_ModuleEvents.h"
#include "foundation/ScopeGuard.h"
#include "measure/ui/MeasureWorkbenches.h"
#include "mesh/QGM_Mesh.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/KorvaneTree.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleMenuTree.h"
#include "shell/QMS_ModuleSnapIn.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/SecretStore.h"
#include "shell/form_CopyParts.h"
#include "shell/form_Settings.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramFactories.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramRest.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "tests/shell/ScreenTexts.h"
#include "tests/shell/SettingsFixture.h"
#include "workspace/Frame_Module_Extras.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// What the display shows of a window, kept as a PNG when a folder for screenshots is named.
QImage Screenshot(QWidget* window, const char* name) {
  const QImage image =
      window->screen()->grabWindow(0, window->x(), window->y(), window->width(), window->height())
          .toImage();
  if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
    image.save(QString::fromUtf8(folder) + "/" + name + ".png");
  return image;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// The caption as the window system keeps it for the window (what a title bar shows).
std::string WindowSystemCaption(QWidget& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return "(no X11)";
  xcb_connection_t* connection = x11->connection();
  const char* name = "_NET_WM_NAME";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
  if (atom == nullptr) return "(no atom)";
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), atom->atom,
                       XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
      nullptr);
  std::free(atom);
  if (property == nullptr) return "(no property)";
  const std::string text(static_cast<const char*>(xcb_get_property_value(property)),
                         static_cast<size_t>(xcb_get_property_value_length(property)));
  std::free(property);
  return text;
}

// The texts of the menu bar and its menus: no raw key, no missing translation.
std::vector<std::string> MenuFaults(QMenuBar* bar) {
  std::vector<std::string> faults;
  const std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
    for (QAction* action : actions) {
      const QString text = action->text();
      if (text.contains("%%%%") || screentexts::IsRawKey(text))
        faults.push_back("menu: \"" + text.toStdString() + "\"");
      if (action->menu() != nullptr) walk(action->menu()->actions());
    }
  };
  walk(bar->actions());
  return faults;
}

// Opens a modal dialog through the command, checks and keeps what the display shows of it, then
// closes it. False when no dialog came.
bool CheckDialog(TKorvaneForm& form, const char* name, const std::function<void()>& command,
                 std::vector<std::string>& faults) {
  bool seen = false;
  // The dialog is looked for until it is shown: building it may already run the event loop.
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (seen || dialog == nullptr || !dialog->isVisible()) return;
    seen = true;
    poll.stop();
    ProgramRests(form, 30000);
    LetPaintsLandForPicture(300);
    Screenshot(dialog, name);
    for (const std::string& fault : ScreenTextFaults(dialog))
      faults.push_back(std::string(name) + ": " + fault);
    if (auto* modal = qobject_cast<QDialog*>(dialog)) modal->reject();
  });
  poll.start();
  command();
  poll.stop();
  return seen;
}

TEST(MainScreens, EachMainScreenShowsTranslatedCaptionedTexts) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedDefaultFactory workspace;
  // The measuring workbenches' entries belong to the menus, as in the program.
  RegisterMeasureWorkbenches();
  // The proxy page of the settings reads its password from a secret store: a fake, not the
  // session bus.
  std::unique_ptr<ISecretStore> desktop = SetSecretStore(std::make_unique<TFakeSecretStore>());
  const TScopeGuard restore([&desktop] { SetSecretStore(std::move(desktop)); });
  SetApplicationIdentity();
  const std::string box = session.GetScratch().File("bracket.stl");
  WriteBinaryStlBox(box, 40, 205, 190, 0);
  TKorvaneForm form(ParseCommandLine({}));
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
  ASSERT_TRUE(ProgramRests(form));
  LetPaintsLandForPicture(500);

  // The caption names the program once, with its short version.
  EXPECT_EQ(WindowSystemCaption(form), "korvane 7.4");

  // The empty start.
  Screenshot(&form, "empty_start");
  std::vector<std::string> faults = ScreenTextFaults(form.centralWidget());
  for (const std::string& fault : MenuFaults(form.menuBar())) faults.push_back(fault);
  EXPECT_TRUE(faults.empty()) << "empty start" << Joined(faults);

  // The Part menu without a part: what acts on the platform's parts is disabled (the alignment
  // is disabled anyway where this program has no alignment tool).
  TModuleMainMenuTree* menus = form.GetModuleHandler()->GetMainMenuTree();
  auto* partsModule = dynamic_cast<TKorvaneModule_Default*>(
      form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
  ASSERT_NE(partsModule, nullptr);
  const bool alignmentTool = partsModule->GetSnapInHandler()->FindSnapIn("alignment") != nullptr;
  const char* const partEntries[] = {"part\\export", "part\\putpartonplatform",
                                     "part\\alignment"};
  const auto showPartMenu = [&](const char* name, bool enabled) {
    for (const char* path : partEntries) {
      ASSERT_NE(menus->GetMenuItem(path), nullptr) << path;
      const bool tool = std::string(path) != "part\\alignment" || alignmentTool;
      EXPECT_EQ(menus->GetMenuItem(path)->isEnabled(), enabled && tool) << name << " " << path;
    }
    QMenu* part = menus->GetMenuItem("part")->menu();
    ASSERT_NE(part, nullptr);
    part->popup(form.mapToGlobal(QPoint(120, 20)));
    ASSERT_TRUE(WaitFor([part] { return part->isVisible(); }, 10000));
    LetPaintsLandForPicture(300);
    Screenshot(part, name);
    part->hide();
  };
  showPartMenu("part_menu_empty", false);

  // A part loaded: the Parts section opens to show it.
  form.FormDropFiles({box});
  TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(WaitFor([&] { return tree->GetMeshCount() == 1; }, 30000));
  QTreeView* rows = form.GetModelTree();
  const QModelIndex section = rows->model()->index(0, 0);
  EXPECT_TRUE(rows->isExpanded(section));
  EXPECT_EQ(rows->model()->rowCount(section), 1);

  // Selected: the side panel names the selection's values with their units.
  ModuleEventHandler().CallNotify("default_markallmodels", nullptr);
  ASSERT_TRUE(tree->GetMesh(0)->Selected);
  ASSERT_TRUE(ProgramRests(form));
  LetPaintsLandForPicture(500);
  Screenshot(&form, "part_selected");
  // The frame class has no meta object of its own: found by its C++ type.
  TDefaultModuleFrame* frame = nullptr;
  for (QWidget* widget : form.findChildren<QWidget*>())
    if (auto* found = dynamic_cast<TDefaultModuleFrame*>(widget)) frame = found;
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->Edit_Size[0]->text().toStdString(), "40.00");
  EXPECT_EQ(frame->Edit_TriangleCount->text().toStdString(), "12");
  faults = ScreenTextFaults(form.centralWidget());
  EXPECT_TRUE(faults.empty()) << "part selected" << Joined(faults);
  // The status bar describes the select mode.
  EXPECT_EQ(form.GetStatusPanel(1)->text().toStdString(), "Select, Move and Rotate");
  showPartMenu("part_menu", true);

  // The Edit menu: an entry first, separators drawn as lines.
  QMenu* edit = form.GetModuleHandler()->GetMainMenuTree()->GetMenuItem("edit")->menu();
  ASSERT_NE(edit, nullptr);
  edit->popup(form.mapToGlobal(QPoint(70, 20)));
  ASSERT_TRUE(WaitFor([edit] { return edit->isVisible(); }, 10000));
  LetPaintsLandForPicture(300);
  Screenshot(edit, "edit_menu");
  EXPECT_FALSE(edit->actions().front()->isSeparator());
  edit->hide();

  // The Project menu offers printing and the printer set-up between separator lines.
  QMenu* project = form.GetModuleHandler()->GetMainMenuTree()->GetMenuItem("project")->menu();
  ASSERT_NE(project, nullptr);
  std::vector<std::string> entries;
  for (QAction* action : project->actions())
    entries.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  ASSERT_GE(entries.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(entries.end() - 5, entries.end()),
            (std::vector<std::string>{"-", "Print...", "Printer Settings...", "-", "Exit"}));
  project->popup(form.mapToGlobal(QPoint(10, 20)));
  ASSERT_TRUE(WaitFor([project] { return project->isVisible(); }, 10000));
  LetPaintsLandForPicture(300);
  Screenshot(project, "project_menu");
  project->hide();

  // The Extras menu offers a new analysis of each kind, a measurement and a test.
  QMenu* extras = form.GetModuleHandler()->GetMainMenuTree()->GetMenuItem("extras")->menu();
  ASSERT_NE(extras, nullptr);
  QMenu* analyses = form.GetModuleHandler()
                        ->GetMainMenuTree()
                        ->GetMenuItem("extras\\partanalysis_createnew")
                        ->menu();
  ASSERT_NE(analyses, nullptr);
  std::vector<std::string> kinds;
  for (QAction* action : analyses->actions()) kinds.push_back(action->text().toStdString());
  EXPECT_EQ(kinds, (std::vector<std::string>{"Standard Analysis", "Up-/Downskins"}));
  extras->popup(form.mapToGlobal(QPoint(200, 20)));
  ASSERT_TRUE(WaitFor([extras] { return extras->isVisible(); }, 10000));
  LetPaintsLandForPicture(300);
  Screenshot(extras, "extras_menu");
  extras->hide();

  // The dialogs.
  auto* module = dynamic_cast<TKorvaneModule_Default*>(
      form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
  ASSERT_NE(module, nullptr);
  faults.clear();
  struct Dialog {
    const char* Name;
    std::function<void()> Command;
  };
  const Dialog dialogs[] = {
      {"translate", [module] { module->ShowTranslateDialog(); }},
      {"rotate", [module] { module->ShowRotateDialog(); }},
      {"scale", [module] { module->ShowScaleDialog(); }},
      {"mirror", [module] { module->ShowMirrorDialog(); }},
      {"duplicate", [module] { module->ClonePartsWithDialog(); }},
      {"settings", [&form] {
         TSettingsForm settings(&form);
         settings.exec();
       }},
      {"warnings",
       [&form] {
         form.GetModuleHandler()->GetMainMenuTree()->GetMenuItem("help\\warnings")->trigger();
       }},
      {"file_types",
       [&form] {
         form.GetModuleHandler()->GetMainMenuTree()->GetMenuItem("settings\\extensions")->trigger();
       }},
  };
  for (const Dialog& dialog : dialogs)
    EXPECT_TRUE(CheckDialog(form, dialog.Name, dialog.Command, faults)) << dialog.Name;
  EXPECT_TRUE(faults.empty()) << Joined(faults);
  // The printer set-up is Qt's own dialog, texts and layout included, for a printer of the print
  // system, the program's own for the PDF printer: it only has to come.
  std::vector<std::string> libraryLayout;
  EXPECT_TRUE(CheckDialog(
      form, "printer_setup",
      [&form] {
        form.GetModuleHandler()->GetMainMenuTree()->GetMenuItem("project\\printoptions")->trigger();
      },
      libraryLayout));

  // Duplicate with "Arrange Parts" beside a bar that stands where the first copy would go: the
  // copies keep clear of it.
  const std::string bar = session.GetScratch().File("bar.stl");
  WriteBinaryStlBox(bar, 10);
  form.FormDropFiles({bar});
  ASSERT_TRUE(WaitFor([&] { return tree->GetMeshCount() == 2; }, 30000));
  TQGM_MeshTreeMesh* bracket = tree->GetMesh(0);
  TQGM_MeshTreeMesh* barPart = tree->GetMesh(1);
  const TOutboxRecord bracketBox = bracket->GetMesh()->GetOutbox(&bracket->Matrix);
  barPart->Matrix = TMMatrix::CreateScalingXYZ(1, 6, 2);
  const TOutboxRecord barBox = barPart->GetMesh()->GetOutbox(&barPart->Matrix);
  barPart->Translate(bracketBox.Maximum.x + 3 - barBox.Minimum.x,
                     bracketBox.Minimum.y - 10 - barBox.Minimum.y,
                     bracketBox.Minimum.z - barBox.Minimum.z);
  barPart->UpdateOutbox(true);
  tree->SetAllSelected(false);
  bracket->SetSelected(true);
  module->PartDialogs.Run = [](QDialog& dialog) {
    auto& copies = dynamic_cast<TCopyPartsForm&>(dialog);
    copies.Edit_Count->setText("4");
    copies.CheckBox_Arrangement->setChecked(true);
    copies.DuplicateClick();
    return copies.GetModalResult();
  };
  module->ClonePartsWithDialog();
  module->PartDialogs.Run = nullptr;
  ASSERT_EQ(tree->GetMeshCount(), 5);
  form.GetModuleHandler()->GetMainMenuTree()->GetMenuItem("view\\zoom\\models")->trigger();
  ASSERT_TRUE(ProgramRests(form));
  LetPaintsLandForPicture(500);
  Screenshot(&form, "arranged_copies");
  const auto overlap = [](const TOutboxRecord& a, const TOutboxRecord& b) {
    constexpr float touch = 1e-3f;
    return a.Minimum.x < b.Maximum.x - touch && b.Minimum.x < a.Maximum.x - touch &&
           a.Minimum.y < b.Maximum.y - touch && b.Minimum.y < a.Maximum.y - touch &&
           a.Minimum.z < b.Maximum.z - touch && b.Minimum.z < a.Maximum.z - touch;
  };
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
    for (int32_t j = i + 1; j < tree->GetMeshCount(); ++j) {
      const TQGM_MeshTreeMesh& a = *tree->GetMesh(i);
      const TQGM_MeshTreeMesh& b = *tree->GetMesh(j);
      EXPECT_FALSE(overlap(a.GetMesh()->GetOutbox(&a.Matrix), b.GetMesh()->GetOutbox(&b.Matrix)))
          << a.Name << " and " << b.Name;
    }

  // Ctrl+Z pressed while a button of the side panel has the keyboard focus takes the copies back.
  QAbstractButton* button = nullptr;
  for (QAbstractButton* candidate : frame->findChildren<QAbstractButton*>())
    if (candidate->isVisible() && candidate->isEnabled() &&
        (candidate->focusPolicy() & Qt::TabFocus) != 0 && button == nullptr)
      button = candidate;
  ASSERT_NE(button, nullptr);
  // Sent to the button itself: a display shared with other tests' windows may not make this one
  // active, and the keys must not depend on where the focus went.
  QTest::keyClick(button, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(tree->GetMeshCount(), 2);
  // A duplicate has no redo: the Redo button is grey, and Ctrl+Y brings no copy back.
  auto* redo = qobject_cast<QAbstractButton*>(
      form.GetModuleHandler()->GetToolbarHandler()->FindButton("tool_redo"));
  ASSERT_NE(redo, nullptr);
  EXPECT_TRUE(redo->isVisible());
  EXPECT_FALSE(redo->isEnabled());
  QTest::keyClick(button, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(tree->GetMeshCount(), 2);
  ASSERT_TRUE(ProgramRests(form));
  LetPaintsLandForPicture(500);
  Screenshot(&form, "redo_grey_after_duplicate_undone");

  ModuleEventHandler().CallSimple("quitkorvane");
}

}  // namespace
