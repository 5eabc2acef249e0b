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

class TWorkbenchesForOneTest {
public:
  TWorkbenchesForOneTest()
      : Registered(ModuleFactoryRegistrator().FindFactory("default") == nullptr) {
    RegisterModuleFactory_Default();
    RegisterMeasureWorkbenches();
  }
  ~TWorkbenchesForOneTest() {
    if (Registered) ModuleFactoryRegistrator().UnregisterFactory("default");
  }
  TWorkbenchesForOneTest(const TWorkbenchesForOneTest&) = delete;
  TWorkbenchesForOneTest& operator=(const TWorkbenchesForOneTest&) = delete;

private:
  bool Registered;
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
