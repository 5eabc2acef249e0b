/*
 * Checks what AttachCrashLogSink does to the process-wide crash logger: a refused connection
 * leaves no stream and adds one warning, while a reachable collector receives the warnings added
 * later. The fixture makes a logger only where none exists and removes only its own.
 */
#include "program/form_Viewer.h"

#include "foundation/CrashLogger.h"
#include "foundation/ScopeGuard.h"
#include "tests/common/LogCollector.h"

#include <gtest/gtest.h>

namespace {

// The process-wide crash logger of a test, as the main window makes it before the sink.
class CrashLogSink : public testing::Test {
protected:
  void SetUp() override {
    if (GetCrashLogger() == nullptr) {
      SetCrashLogger(std::make_unique<TCrashLogger>());
      Made = true;
    }
    // An existing logger may already hold warnings, so the tests count from here; it is also the
    // index of the first new one.
    Before = GetCrashLogger()->GetWarningCount();
  }
  void TearDown() override {
    GetCrashLogger()->SetStream(nullptr);
    if (Made) SetCrashLogger(nullptr);
  }

  bool Made = false;
  int32_t Before = 0;
};

}  // namespace

TEST_F(CrashLogSink, ACollectorThatCannotBeReachedIsAWarningAndTheProgramGoesOn) {
  AttachCrashLogSink("127.0.0.1", UnusedLoopbackPort());
  TCrashLogger& logger = *GetCrashLogger();
  EXPECT_FALSE(logger.IsStreamConnected());
  ASSERT_EQ(logger.GetWarningCount(), Before + 1);
  const TCrashLoggerWarning warning = logger.GetWarning(Before);
  EXPECT_EQ(warning.Text, "could not connect (" + std::to_string(ECONNREFUSED) + ")");
  EXPECT_EQ(warning.Category, 4100);
  EXPECT_EQ(warning.Level, 3);
}

TEST_F(CrashLogSink, AReachableCollectorReceivesTheWarnings) {
  TLogCollector collector;
  AttachCrashLogSink("127.0.0.1", collector.GetPort());
  EXPECT_TRUE(GetCrashLogger()->IsStreamConnected());
  EXPECT_EQ(GetCrashLogger()->GetWarningCount(), Before);
  GetCrashLogger()->AddWarning("to the collector", 4096, false, 5, false);
  // Detaching the stream ends the transmission, so this has to come before WaitForEnd.
  GetCrashLogger()->SetStream(nullptr);
  const std::vector<std::string> packets = collector.WaitForEnd();
  ASSERT_EQ(packets.size(), 4u);  // begin mark, text head, text, end mark
  EXPECT_EQ(packets[2].substr(27), "to the collector");
}
