// The program's exit codes: a failure that reaches the entry, and a session that ends the
// running program with a signal.
#include "program/form_Viewer.h"

#include "foundation/CrashLogger.h"
#include "foundation/KorvaneException.h"
#include "tests/common/ScratchFolder.h"
#include "tests/shell/WidgetApplication.h"
#include "KorvaneTestPaths.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

TEST(ProgramEntry, AnExceptionAtTheEntryIsWrittenToStderrAndGivesExitCode1) {
  struct Case {
    const char* name;
    std::function<int()> body;
    int exitCode;
    std::string stderrText;
  };
  const Case cases[] = {
      {"a normal end", [] { return 0; }, 0, ""},
      {"a korvane error", []() -> int { throw EKorvane("Could not create the settings folder"); },
       1, "korvane: Could not create the settings folder\n"},
      {"a library error", []() -> int { throw std::bad_alloc(); }, 1, "korvane: std::bad_alloc\n"},
      {"something else", []() -> int { throw 42; }, 1, "korvane: unknown exception\n"},
      {"the application-terminate exception",
       []() -> int { throw EApplicationTerminateException("terminate"); }, 0, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const int exitCode = RunProgramEntry(c.body);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText) << c.name;
    EXPECT_EQ(exitCode, c.exitCode) << c.name;
  }
}

// Whether the process has its handler for the signal in place (the "SigCgt" mask of /proc).
bool CatchesSignal(qint64 pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
  return false;
}

std::string ReadFile(const std::string& fileName) {
  std::ifstream file(fileName);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ProgramEntry, ASessionEndingSignalClosesTheWindowSavesTheSettingsAndGivesExitCode0) {
  EnsureWidgetApplication();
  struct Case {
    int Signal;
    // A file that cannot be read keeps its error dialog open over the window.
    bool WithErrorDialog;
  };
  for (const auto [signal, withErrorDialog] :
       {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGTERM, true}}) {
    SCOPED_TRACE(withErrorDialog ? "with the error dialog open" : "without a dialog");
    TScratchFolder scratch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(scratch.GetPath()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(scratch.GetPath()));
    // Exit code and settings are checked here; leaks are checked by the tests that run the
    // window in their own process. Ended by a signal on a loaded machine, the program's D-Bus
    // thread now and then leaves two small blocks that cannot be traced to a caller, and the
    // leak report would turn the exit code into 1.
    const QString asan = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS", asan.isEmpty() ? "detect_leaks=0" : asan + ":detect_leaks=0");
    QProcess program;
    program.setProcessEnvironment(environment);
    QStringList arguments;
    if (withErrorDialog) arguments << QString::fromStdString(scratch.File("missing.stl"));
    program.start(KORVANE_PROGRAM, arguments);
    ASSERT_TRUE(program.waitForStarted(10000)) << signal;
    // The handler is installed once the window stands; a signal before would kill the program.
    const qint64 pid = program.processId();
    for (int wait = 0; wait < 600 && !CatchesSignal(pid, signal) &&
                       program.state() == QProcess::Running;
         ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(CatchesSignal(pid, signal)) << signal;
    ::kill(static_cast<pid_t>(pid), signal);
    ASSERT_TRUE(program.waitForFinished(30000)) << signal;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << signal;
    EXPECT_EQ(program.exitCode(), 0) << signal << program.readAllStandardError().toStdString();
    const std::string settings = ReadFile(scratch.GetPath() + "/korvane/registry.txt");
    EXPECT_NE(settings.find("mainformwidth="), std::string::npos) << signal;
  }
}

}  // namespace
