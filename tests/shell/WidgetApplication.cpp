// One QApplication for the widget tests, made on first use unless another test made one. It is
// never destroyed (widgets of static objects may outlive main); the global keeps it reachable.
#include "WidgetApplication.h"

#include <QApplication>
#include <QFontDatabase>

#include <clocale>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

QApplication* WidgetTestApplication = nullptr;

void EnsureWidgetApplication() {
  // Also when the program is run by hand rather than by ctest: a main window made by a test
  // never asks the version service at start unless the test says so.
  setenv("KORVANE_NO_UPDATE_CHECK", "1", 0);
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  WidgetTestApplication = new QApplication(argc, argv);
  // Qt sets the user's locale; the program reads and writes numbers in "C" (a German locale
  // would write decimal commas).
  std::setlocale(LC_NUMERIC, "C");
  // fontconfig loses two small blocks while it reads its configuration, which the leak checker
  // reports at exit because this application is never destroyed. Matching such a leak against
  // the suppressions makes the checker read the debug information of every loaded module, the
  // dearest part of a short test program's run. The font database is therefore read here, once,
  // with the checker looking away; every later allocation is checked as before.
  {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler fontconfig;
#endif
    QFontDatabase::families();
  }
}
