// One QApplication for the widget tests, made on first use unless another test made one. It is
// never destroyed (widgets of static objects may outlive main); the global keeps it reachable.
#include "WidgetApplication.h"

#include <QApplication>

#include <clocale>

QApplication* WidgetTestApplication = nullptr;

void EnsureWidgetApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  WidgetTestApplication = new QApplication(argc, argv);
  // Qt sets the user's locale; the program reads and writes numbers in "C" (a German locale
  // would write decimal commas).
  std::setlocale(LC_NUMERIC, "C");
}
