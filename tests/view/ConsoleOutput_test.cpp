#include "view/ConsoleOutput.h"

#include "foundation/CrashLogger.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

double FakeNow = 0;
double FakeClock() { return FakeNow; }

constexpr double Second = 1.0 / 86400.0;

// A crash logger of the test's own and the animation clock at the current wall time, both put
// back afterwards.
class ConsoleOutput : public ::testing::Test {
protected:
  void SetUp() override {
    SetCrashLogger(std::make_unique<TCrashLogger>());
    FakeNow = std::chrono::duration<double>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count() /
              86400.0;
    SetAnimationClock(&FakeClock);
  }
  void TearDown() override {
    SetAnimationClock(nullptr);
    SetCrashLogger(nullptr);
  }
  // The logger stamps a warning with the wall time. The clock moves to the first warning's
  // stamp, so that a warning's age is what the test adds, however long the machine took to get
  // here.
  static void Warn(const std::string& text, int32_t level) {
    TCrashLogger* logger = GetCrashLogger();
    logger->AddWarning(text, 4096, true, level, false);
    if (logger->GetWarningCount() == 1)
      FakeNow = std::chrono::duration<double>(logger->GetWarning(0).Time.time_since_epoch())
                    .count() /
                86400.0;
  }
  static int CountLines(const std::string& text) {
    int lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
      ++lines;
    return lines;
  }
};

}  // namespace

TEST_F(ConsoleOutput, FourWarningsShowAnEllipsisAndTheLastThree) {
  TQMS_ConsoleOutput console;
  for (const char* text : {"first", "second", "third", "fourth"}) Warn(text, 4);
  FakeNow += Second;
  ASSERT_TRUE(console.Poll());
  const std::string text = console.BuildText(FakeNow);
  EXPECT_EQ(text.substr(0, 5), "...\r\n");
  EXPECT_EQ(CountLines(text), 4);
  EXPECT_EQ(text.find("first"), std::string::npos);
  EXPECT_NE(text.find(" ] fourth\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(5, 2), "[ ");
  EXPECT_EQ(text.substr(15, 3), " ] ");  // "[ HH:MM:SS ] "
  // No new warnings and nothing expired: no change within the next half second or later.
  FakeNow += Second;
  EXPECT_FALSE(console.Poll());
  // After 100 seconds every line has expired.
  FakeNow += 100 * Second;
  EXPECT_TRUE(console.Poll());
  EXPECT_EQ(console.GetEntryCount(), 0);
  EXPECT_EQ(console.BuildText(FakeNow), "");
}

TEST_F(ConsoleOutput, OnlyWarningsOfLevelFourOrMoreSevereAreShown) {
  TQMS_ConsoleOutput console;
  Warn("level five", 5);
  Warn("level four", 4);
  Warn("level one", 1);
  FakeNow += Second;
  console.Poll();
  ASSERT_EQ(console.GetEntryCount(), 2);
  EXPECT_EQ(console.GetEntry(0).Text, "level four");
  EXPECT_EQ(console.GetEntry(1).Text, "level one");
  // The logger is asked at most every half second.
  Warn("later", 4);
  FakeNow += 0.4 * Second;
  EXPECT_FALSE(console.Poll());
  FakeNow += 0.2 * Second;
  EXPECT_TRUE(console.Poll());
  EXPECT_EQ(console.GetEntryCount(), 3);
}

TEST_F(ConsoleOutput, AWarningOlderThanItsDisplayTimeIsDroppedAtTheNextPoll) {
  TQMS_ConsoleOutput console;
  Warn("old", 4);
  FakeNow += 101 * Second;
  EXPECT_TRUE(console.Poll());
  EXPECT_EQ(console.BuildText(FakeNow), "");
  EXPECT_TRUE(console.Poll());
  EXPECT_EQ(console.GetEntryCount(), 0);
}
