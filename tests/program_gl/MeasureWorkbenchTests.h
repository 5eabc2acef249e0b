// What the tests of the measuring workbenches on a real display share: the parts workspace and
// the workbenches registered for one test, and a picture of the whole window.
#pragma once

#include "foundation/QMS_ModuleEvents.h"
#include "measure/ui/MeasureWorkbenches.h"
#include "program/form_Viewer.h"
#include "shell/ModuleFactory.h"
#include "tests/program_gl/ProgramLoop.h"
#include "workspace/ModuleFactory_default.h"

#include <QRect>
#include <QScreen>
#include <QString>

#include <cstdlib>

// The factories are registered afresh and taken out again at the end. A window's end clears
// the event names that registering a factory puts in place ("messung_createnew" opening the
// measurement workbench), while the process's factory list keeps the factory: one left
// registered by an earlier test would open no workbench on its entry events.
class TWorkbenchesForOneTest {
public:
  TWorkbenchesForOneTest() {
    Unregister();
    RegisterModuleFactory_Default();
    RegisterMeasureWorkbenches();
  }
  ~TWorkbenchesForOneTest() { Unregister(); }
  TWorkbenchesForOneTest(const TWorkbenchesForOneTest&) = delete;
  TWorkbenchesForOneTest& operator=(const TWorkbenchesForOneTest&) = delete;

private:
  static void Unregister() {
    for (const char* name : {"default", "partanalysis", "messung", "pruefung"})
      ModuleFactoryRegistrator().UnregisterFactory(name);
  }
};

// The window as the screen shows it after a render, kept in the folder KORVANE_SCREENSHOTS names.
inline void KeepScreenshot(TKorvaneForm& form, const char* name) {
  const char* folder = std::getenv("KORVANE_SCREENSHOTS");
  if (folder == nullptr) return;
  ModuleEventHandler().CallSimple("dorender");
  Settle(1000);
  const QRect area = form.frameGeometry();
  form.screen()
      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
      .save(QString(folder) + "/" + name);
}
