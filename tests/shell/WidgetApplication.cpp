// One QApplication for the widget tests, made on first use unless another test made one. It is
// never destroyed: widgets of static objects (the event bus's payloads) may outlive main.
#include "WidgetApplication.h"

#include <QApplication>

void EnsureWidgetApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
}
