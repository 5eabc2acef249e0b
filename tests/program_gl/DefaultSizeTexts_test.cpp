// Texts at the window's first size and the tool bars at the least size, on a real display:
// the slice workbench's side frame shows its captions whole, and at 960 by 660 every tool-bar
// button is either whole on its bar or offered by the overflow button at the right edge. With
// KORVANE_SCREENSHOTS set to a folder, the screens are kept there as PNGs.
#include "program/form_Viewer.h"

#include "boolean3d/ui/ModuleFactory_BooleanModule.h"
#include "foundation/QMS_ModuleEvents.h"
#include "measure/ui/MeasureWorkbenches.h"
#include "network/ui/Form_ZephraExplorer.h"
#include "primitives/ui/ModuleFactory_QGPrimitives.h"
#include "repair/ui/ModuleFactory_MeshRepair.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleToolbarHandler.h"
#include "slicebench/Frame_Laminor.h"
#include "slicebench/Module_Laminor.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramFactories.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramRest.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "workspace/DefaultModuleTools.h"
#include "workspace/ModuleFactory_MeshLoader.h"
#include "workspace/ModuleFactory_default.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void KeepScreenshot(QWidget& window, const char* name) {
  if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
    window.screen()
        ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
        .save(QString::fromUtf8(folder) + "/" + name + ".png");
}

// The tool-bar buttons that are neither whole on their bar nor offered by the overflow menu.
std::vector<std::string> UnreachableButtons(TModuleToolbarHandler& toolbars) {
  std::vector<std::string> faults;
  QToolButton* overflow = toolbars.GetOverflowButton();
  const bool overflowing = overflow != nullptr && overflow->isVisible();
  std::vector<QAction*> offered;
  if (overflowing)
    for (QAction* action : toolbars.FillOverflowMenu()->actions()) offered.push_back(action);
  for (int32_t b = 0; b < toolbars.GetBarCount(); ++b) {
    TModuleToolbarHandlerBar* bar = toolbars.GetBarByIndex(b);
    if (bar->ToolBar == nullptr) continue;
    QWidget* host = bar->ToolBar->parentWidget();
    const int limit = overflowing ? overflow->x() : host->width();
    for (int32_t e = 0; e < bar->GetEntryCount(); ++e) {
      auto* button = qobject_cast<QToolButton*>(bar->GetEntry(e)->ToolButton);
      if (button == nullptr) continue;
      if (button->mapTo(host, QPoint(button->width(), 0)).x() <= limit) continue;
      bool inMenu = false;
      for (QAction* action : offered)
        inMenu = inMenu || (action->toolTip() == button->toolTip() &&
                            action->icon().cacheKey() == button->icon().cacheKey());
      if (!inMenu) faults.push_back(bar->Name + "/" + bar->GetEntry(e)->Name);
    }
  }
  return faults;
}

TEST(DefaultSizeTexts, TheSliceFrameShowsItsCaptionsAndEveryToolBarButtonStaysReachable) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TProgramFactories factories;
  TKorvaneForm form(ParseCommandLine({}));
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
  ModuleEventHandler().CallStringValue("activatemodule", "laminor");
  auto* workbench = dynamic_cast<TKorvaneModule_Laminor*>(
      form.GetModuleHandler()->FindModule(ModuleFactoryClass_Laminor().GetModuleClass()));
  ASSERT_NE(workbench, nullptr);
  ASSERT_TRUE(WaitFor([&] { return form.GetModuleHandler()->GetActiveModule() == workbench; },
                      30000));
  ASSERT_TRUE(ProgramRests(form));
  LetPaintsLandForPicture(1500);
  KeepScreenshot(form, "slice_view");

  // Every caption of the side frame at its whole width.
  auto* frame = dynamic_cast<TKorvane_LaminorFrame*>(workbench->GetFrame());
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->isVisible());
  for (QLabel* label : frame->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
        << label->text().toStdString();
  }
  EXPECT_EQ(frame->Label_CurrentZ->text().toStdString(), "Current Z Height:");

  TModuleToolbarHandler* toolbars = form.GetModuleHandler()->GetToolbarHandler();
  ASSERT_NE(toolbars, nullptr);
  for (const char* module : {"laminor", "default", "meshrepair", "boolean"}) {
    SCOPED_TRACE(module);
    ModuleEventHandler().CallStringValue("activatemodule", module);
    for (const QSize size : {QSize(1016, 706), QSize(960, 660)}) {
      form.resize(size);
      // The window system answers the resize; the bars are laid out again after it.
      WaitFor([&] { return form.size() == size; }, 30000);
      ASSERT_TRUE(ProgramRests(form));
      EXPECT_EQ(form.size(), size);
      EXPECT_EQ(UnreachableButtons(*toolbars), std::vector<std::string>{});
    }
    // The overflow menu open, for a look at it.
    QMenu* menu = nullptr;
    if (QToolButton* overflow = toolbars->GetOverflowButton(); overflow && overflow->isVisible()) {
      menu = toolbars->FillOverflowMenu();
      menu->popup(overflow->mapToGlobal(
          QPoint(overflow->width() - menu->sizeHint().width(), overflow->height())));
      ASSERT_TRUE(ProgramRests(form));
      LetPaintsLandForPicture(300);
    }
    KeepScreenshot(form, (std::string("toolbar_960_") + module).c_str());
    if (menu != nullptr) menu->hide();
  }
}

}  // namespace
