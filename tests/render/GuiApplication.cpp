// The test program's QGuiApplication, made on first use and gone before Qt's own statics.
#include "GuiApplication.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

namespace {

std::unique_ptr<QGuiApplication> application;

class TGuiEnvironment : public ::testing::Environment {
public:
  void TearDown() override { application.reset(); }
};

const auto* const Environment = ::testing::AddGlobalTestEnvironment(new TGuiEnvironment);

}  // namespace

void EnsureGuiApplication() {
  static int argc = 1;
  static char name[] = "render_tests";
  static char* argv[] = {name, nullptr};
  if (application) return;
  application = std::make_unique<QGuiApplication>(argc, argv);
  // Qt sets the user's locale; the program reads and writes numbers in "C".
  std::setlocale(LC_NUMERIC, "C");
}
