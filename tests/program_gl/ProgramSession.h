// The program as a user starts it, for the tests on a real display: its own settings folder,
// Mesa's software GL, one application object, message boxes answered with OK, workers'
// synchronised calls served by the event loop, and the render engines and module factories
// registered as the program's start-up does.
#pragma once

#include "render/OGLrenderEngines.h"
#include "render/OGLtextureManagerLCL.h"
#include "shell/MessageDialogs.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "workspace/form_CalculationThread.h"
#include "workspace/ModuleFactory_korvane.h"

#include <QApplication>

#include <clocale>
#include <string>

class TProgramSession {
public:
  TProgramSession()
      : Config("XDG_CONFIG_HOME", Scratch.GetPath().c_str()),
        Software("LIBGL_ALWAYS_SOFTWARE", "1"),
        Application(ArgumentCount, Arguments) {
    // As the program does: Qt sets the user's locale, numbers are read and written in "C".
    std::setlocale(LC_NUMERIC, "C");
    SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
    SetMainThreadDispatcher(&Dispatcher);
    RegisterOGLrenderEngineClasses();
    TOGLtextureManagerLCL::Register();
    RegisterModuleFactory_korvane();
  }
  ~TProgramSession() {
    SetMainThreadDispatcher(nullptr);
    SetMessageDialogHandler({});
  }
  TProgramSession(const TProgramSession&) = delete;
  TProgramSession& operator=(const TProgramSession&) = delete;

  TScratchFolder& GetScratch() { return Scratch; }

private:
  static inline int ArgumentCount = 1;
  static inline char Name[] = "korvane";
  static inline char* Arguments[] = {Name, nullptr};

  TScratchFolder Scratch;
  TScopedVariable Config;
  TScopedVariable Software;
  QApplication Application;
  TQtMainThreadDispatcher Dispatcher;
};
