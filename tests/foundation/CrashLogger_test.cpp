/*
 * Checks the logger that writes marks, timers and warning texts to a sink and keeps chosen
 * warnings in a list. Most tests attach a sink that copies each write and drive the logger with a
 * clock set by hand, so the bytes can be compared exactly. A record head has six bytes, a 16-bit
 * kind and a 32-bit value, low byte first; a text follows its head as a write of its own. A
 * positive kind opens a mark with its id, -1 ends it, -2 carries the time in milliseconds and -4
 * the text length. The remaining tests cover failing sinks, the process-wide logger and several
 * threads.
 */
#include "foundation/CrashLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using namespace std::chrono_literals;

// What a sink received: one entry per Write call.
struct SinkLog {
  std::vector<Bytes> writes;
  int closeCalls = 0;
  bool destroyed = false;
  // Compared with the number of writes so far, so a test can aim at one particular record.
  int failOnWrite = -1;  // index of the Write call that raises, -1 for none
};

// Refers to a log owned by the test, because the logger owns and frees the sink; the log has to
// outlive it.
class RecordingSink : public TCrashLoggerStream {
public:
  RecordingSink(SinkLog& log, TCrashLoggerClock::time_point start) : FLog(log), FStart(start) {}
  ~RecordingSink() override { FLog.destroyed = true; }

  TCrashLoggerClock::time_point GetStartTime() override { return FStart; }
  void Write(const void* buffer, std::size_t count) override {
    if (static_cast<int>(FLog.writes.size()) == FLog.failOnWrite) {
      // The empty entry counts the failed write. Without it the size would stay at failOnWrite and
      // every later write would fail as well, instead of just this one.
      FLog.writes.emplace_back();
      throw std::runtime_error("sink broke");
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    FLog.writes.emplace_back(bytes, bytes + count);
  }
  bool IsConnected() override { return true; }
  void Close() override { ++FLog.closeCalls; }

private:
  SinkLog& FLog;
  TCrashLoggerClock::time_point FStart;
};

// Builds the expected six bytes. Head(-4, 1024), for example, gives FC FF 00 04 00 00. The casts
// to unsigned let negative kinds and values be shifted as plain bit patterns.
Bytes Head(int16_t kind, int32_t value) {
  const auto k = static_cast<uint16_t>(kind);
  const auto v = static_cast<uint32_t>(value);
  return {static_cast<unsigned char>(k),       static_cast<unsigned char>(k >> 8),
          static_cast<unsigned char>(v),       static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

// A logger on a clock that the test moves by hand, with a recording sink started at time zero.
struct LoggerOnTestClock {
  // Deliberately not zero: a timer measured from the clock's own origin instead of the sink's
  // start would be off by an hour and fail.
  TCrashLoggerClock::time_point start{std::chrono::hours(1)};
  TCrashLoggerClock::time_point now = start;
  SinkLog log;
  // Declared last and so destroyed first, while the log that its sink still writes to is alive.
  // The clock function holds this object's address, so the object must not be copied or moved.
  TCrashLogger logger{[this] { return now; }};

  void AttachSink() { logger.SetStream(std::make_unique<RecordingSink>(log, start)); }
};

// Spells the bytes out by hand so that Head is not checked against itself: 4096 is 0x1000, stored
// as 00 10, and 1234 ms is 0x04D2, stored as D2 04. The end record repeats the mark id 1.
TEST(CrashLogger, WarningWritesMarkTimerTextAndEndAsSeparateRecords) {
  LoggerOnTestClock t;
  t.AttachSink();
  t.now = t.start + 1234ms;

  t.logger.AddWarning("abc", 4096, true, 3, true);

  const std::vector<Bytes> expected = {
      {0x00, 0x10, 0x01, 0x00, 0x00, 0x00},
      {0xFE, 0xFF, 0xD2, 0x04, 0x00, 0x00},
      {0xFC, 0xFF, 0x03, 0x00, 0x00, 0x00},
      {'a', 'b', 'c'},
      {0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00},
  };
  EXPECT_EQ(t.log.writes, expected);

  ASSERT_EQ(t.logger.GetWarningCount(), 1);
  const TCrashLoggerWarning warning = t.logger.GetWarning(0);
  EXPECT_EQ(warning.Id, 1);
  EXPECT_EQ(warning.Text, "abc");
  EXPECT_EQ(warning.Category, 4096);
  EXPECT_EQ(warning.Level, 3);
}

// The third argument of AddWarning decides whether the warning is kept in the list and the last
// one whether a timer is written. Neither warning is kept here, yet both take a mark id.
TEST(CrashLogger, EmptyTextWritesNoTextRecordAndNoTimerWithoutBeingAsked) {
  LoggerOnTestClock t;
  t.AttachSink();

  t.logger.AddWarning("", 4101, false, 3, true);
  t.logger.AddWarning("x", 4104, false, 5, false);

  const std::vector<Bytes> expected = {
      Head(4101, 1), Head(-2, 0), Head(-1, 1),
      Head(4104, 2), Head(-4, 1), {'x'}, Head(-1, 2),
  };
  EXPECT_EQ(t.log.writes, expected);
  EXPECT_EQ(t.logger.GetWarningCount(), 0);
}

TEST(CrashLogger, LongTextIsCutTo1024Bytes) {
  LoggerOnTestClock t;
  t.AttachSink();
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    // A repeating alphabet, so a cut at the wrong place or shifted bytes would show up in the
    // comparison.
    text.push_back(static_cast<char>('a' + i % 26));
  }

  t.logger.AddWarning(text, 4096, true, 3, false);

  // Mark, text head, text and end; no timer was asked for. The head must give the shortened
  // length, or a reader would run on into the next record.
  ASSERT_EQ(t.log.writes.size(), 4u);
  EXPECT_EQ(t.log.writes[1], Head(-4, 1024));
  EXPECT_EQ(t.log.writes[2], Bytes(text.begin(), text.begin() + 1024));
  EXPECT_EQ(t.logger.GetWarning(0).Text, text) << "the list keeps the whole text";
}

// BeginMark counts even with nothing attached, so the ids go on from 3 once a sink arrives.
// EndMark and the timer are harmless without a sink.
TEST(CrashLogger, MarkIdsAdvanceWithAndWithoutSink) {
  LoggerOnTestClock t;
  EXPECT_EQ(t.logger.BeginMark(5), 1);
  EXPECT_EQ(t.logger.BeginMark(5), 2);
  t.logger.EndMark(2);
  t.logger.WriteTimerMark();
  t.logger.AddWarning("kept", 4096, true, 3, true);
  EXPECT_EQ(t.logger.GetWarningCount(), 1);

  t.AttachSink();
  EXPECT_EQ(t.logger.BeginMark(7), 3) << "a warning without a sink takes no mark id";
  t.logger.EndMark(3);
  EXPECT_EQ(t.log.writes, (std::vector<Bytes>{Head(7, 3), Head(-1, 3)}));
}

// Halves go to the even neighbour: 2.5 ms gives 2, 3.5 gives 4 and -1.5 gives -2. Times beyond 32
// bits wrap instead of stopping at the limit, so 0x100000005 ms is written as 5.
TEST(CrashLogger, TimerRecordRoundsMillisecondsHalfToEvenAndKeepsLow32Bits) {
  struct Case {
    std::chrono::microseconds sinceStart;
    int32_t expected;
  };
  const Case cases[] = {
      {0us, 0},
      {2500us, 2},
      {3500us, 4},
      {1234567us, 1235},
      {-1500us, -2},
      {std::chrono::milliseconds(0x100000005LL), 5},
      {std::chrono::milliseconds(0x80000000LL), INT32_MIN},
  };
  for (const auto& c : cases) {
    LoggerOnTestClock t;
    t.AttachSink();
    t.now = t.start + c.sinceStart;
    t.logger.WriteTimerMark();
    EXPECT_EQ(t.log.writes, std::vector<Bytes>{Head(-2, c.expected)}) << c.sinceStart.count();
  }
}

// The steps share one logger, because each depends on the last write. After the write at 5001 ms,
// 10001 is exactly 5000 later and stays silent, while 10002 writes.
TEST(CrashLogger, IdleTimerWritesAtMostEveryFiveSeconds) {
  LoggerOnTestClock t;
  t.AttachSink();
  struct Step {
    std::chrono::milliseconds at;
    bool writes;
  };
  const Step steps[] = {
      {0ms, true},  // the first check after start always writes
      {3000ms, false},
      {5000ms, false},  // exactly 5 s is not more than 5 s
      {5001ms, true},
      {10001ms, false},
      {10002ms, true},
  };
  for (const auto& step : steps) {
    t.log.writes.clear();
    t.now = t.start + step.at;
    t.logger.OnIdleTimer();
    const std::vector<Bytes> expected =
        step.writes ? std::vector<Bytes>{Head(-2, static_cast<int32_t>(step.at.count()))}
                    : std::vector<Bytes>{};
    EXPECT_EQ(t.log.writes, expected) << step.at.count();
  }
}

TEST(CrashLogger, IdleTimerTurnsSinkFailureIntoTimerWarning) {
  LoggerOnTestClock t;
  t.AttachSink();
  // The very first write fails, which is the idle timer's own record.
  t.log.failOnWrite = 0;

  EXPECT_NO_THROW(t.logger.OnIdleTimer());

  ASSERT_EQ(t.logger.GetWarningCount(), 1);
  EXPECT_EQ(t.logger.GetWarning(0).Text, "sink broke");
  EXPECT_EQ(t.logger.GetWarning(0).Category, 4098);
  EXPECT_EQ(t.logger.GetWarning(0).Level, 3);
  EXPECT_EQ(t.log.writes.size(), 6u) << "failed timer, then the warning's mark, timer, text, end";

  t.log.failOnWrite = static_cast<int>(t.log.writes.size()) + 1;
  t.now += 6s;
  EXPECT_NO_THROW(t.logger.OnIdleTimer()) << "a failure while reporting the failure is dropped";
}

// The mark and the timer get through, the text head raises, and the text itself is skipped. The
// end record is still written before the exception reaches the caller, so the mark does not stay
// open, and the warning is in the list despite the failure.
TEST(CrashLogger, SinkFailureInsideWarningStillEndsTheMarkAndPropagates) {
  LoggerOnTestClock t;
  t.AttachSink();
  t.log.failOnWrite = 2;  // the text head

  try {
    t.logger.AddWarning("abc", 4096, true, 3, true);
    FAIL() << "expected the sink's exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "sink broke");
  }
  ASSERT_EQ(t.log.writes.size(), 4u);
  EXPECT_EQ(t.log.writes.back(), Head(-1, 1));
  EXPECT_EQ(t.logger.GetWarningCount(), 1);
}

// A sink that reports its own failure to the logger from inside Write, as the network sink does.
class SelfReportingSink : public TCrashLoggerStream {
public:
  SelfReportingSink(TCrashLogger& logger, int& delivered) : FLogger(logger), FDelivered(delivered) {}
  TCrashLoggerClock::time_point GetStartTime() override { return {}; }
  void Write(const void*, std::size_t) override {
    // Drops all writes after the failure, including the records of the warning raised below.
    if (FFailed) {
      return;
    }
    // For the test's warning, the third write is the text, after the mark and the text head.
    if (++FDelivered == 3) {
      // Set before the call below, which comes back into Write on this same sink.
      FFailed = true;
      FLogger.AddWarning("connection lost", 4100, true, 4, false);
    }
  }
  bool IsConnected() override { return !FFailed; }
  void Close() override {}

private:
  TCrashLogger& FLogger;
  int& FDelivered;
  bool FFailed = false;
};

// AddWarning is entered again on the same thread while the outer call is still writing, so the
// logger must not block itself there. The outer warning is already listed by then, which puts the
// sink's own at index 1.
TEST(CrashLogger, SinkMayLogItsOwnFailureFromInsideWrite) {
  TCrashLogger logger;
  int delivered = 0;
  logger.SetStream(std::make_unique<SelfReportingSink>(logger, delivered));
  EXPECT_TRUE(logger.IsStreamConnected());

  logger.AddWarning("first", 4096, true, 3, false);

  EXPECT_FALSE(logger.IsStreamConnected());
  ASSERT_EQ(logger.GetWarningCount(), 2);
  EXPECT_EQ(logger.GetWarning(1).Text, "connection lost");
  EXPECT_EQ(logger.GetWarning(1).Category, 4100);
}

// The recording sink always reports itself connected, so IsStreamConnected shows here whether a
// sink is attached. Closing is allowed without one.
TEST(CrashLogger, StreamIsFreedOnReplaceAndStaysAttachedWhenClosed) {
  LoggerOnTestClock t;
  EXPECT_FALSE(t.logger.IsStreamConnected());
  t.logger.CloseStream();

  t.AttachSink();
  EXPECT_TRUE(t.logger.IsStreamConnected());
  t.logger.CloseStream();
  EXPECT_EQ(t.log.closeCalls, 1);
  EXPECT_TRUE(t.logger.IsStreamConnected()) << "closing leaves the sink attached";

  t.logger.SetStream(nullptr);
  EXPECT_TRUE(t.log.destroyed);
  EXPECT_FALSE(t.logger.IsStreamConnected());
}

// Only kept warnings take a list id: "one" gets 1, "not kept" none and "two" gets 2. Clearing does
// not start again, so "three" gets 3 and an id never names two warnings.
TEST(CrashLogger, ClearingWarningsKeepsIdsCounting) {
  TCrashLogger logger;
  logger.AddWarning("one", 4096, true, 3, true);
  logger.AddWarning("not kept", 4096, false, 3, true);
  logger.AddWarning("two", 4096, true, 3, true);
  EXPECT_EQ(logger.GetWarning(1).Id, 2);

  logger.ClearWarnings();
  EXPECT_EQ(logger.GetWarningCount(), 0);
  logger.AddWarning("three", 4096, true, 3, true);
  EXPECT_EQ(logger.GetWarning(0).Id, 3);

  try {
    // One warning is left, so index 1 is just past the end.
    logger.GetWarning(1);
    FAIL() << "expected an index error";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (1)");
  }
}

// Numbers without a key give an empty text, also inside the range, as 4102 does; 4103 shares its
// key with 4096.
TEST(CrashLogger, CategoryKeys) {
  struct Case {
    int32_t category;
    const char* key;
  };
  const Case cases[] = {
      {4096, "WARNINGCATEGORY_GENERAL"},     {4097, "WARNINGCATEGORY_INITIALIZATION"},
      {4098, "WARNINGCATEGORY_TIMER"},       {4099, "WARNINGCATEGORY_MESHMANAGER"},
      {4100, "WARNINGCATEGORY_CRASHLOGGER"}, {4101, "WARNINGCATEGORY_OGL"},
      {4102, ""},                            {4103, "WARNINGCATEGORY_GENERAL"},
      {4104, "WARNINGCATEGORY_DEBUG"},       {4105, "WARNINGCATEGORY_AUTOMATION"},
      {4200, ""},                            {4352, "WARNINGCATEGORY_KESTRAP"},
      {4353, "WARNINGCATEGORY_REPRAP"},      {4354, "WARNINGCATEGORY_ENGINE"},
      {4355, "WARNINGCATEGORY_RAPIDSHAPE"},  {4356, "WARNINGCATEGORY_SLM"},
      {8193, ""},                            {0, ""},
  };
  for (const auto& c : cases) {
    const TCrashLoggerWarning warning("w", {}, c.category, 3, 1);
    EXPECT_EQ(warning.GetCategoryKey(), c.key) << c.category;
  }
}

// Installs a process-wide logger for one test and removes it afterwards.
class CrashLoggerProcessWide : public ::testing::Test {
protected:
  void SetUp() override {
    // The clock function and the sink refer to this fixture, so the logger has to be gone before
    // the fixture is; TearDown sees to that.
    auto logger = std::make_unique<TCrashLogger>([this] { return start; });
    logger->SetStream(std::make_unique<RecordingSink>(log, start));
    SetCrashLogger(std::move(logger));
  }
  void TearDown() override { SetCrashLogger(nullptr); }

  TCrashLoggerClock::time_point start{};
  SinkLog log;
};

// The level decides only about the list; the sink gets both exceptions. List ids and mark ids
// therefore drift apart: the second exception has warning id 1 but mark id 2.
TEST_F(CrashLoggerProcessWide, LogExceptionKeepsWarningsBelowLevelSix) {
  LogException(std::runtime_error("level six"), 8193, 6);
  EXPECT_EQ(GetCrashLogger()->GetWarningCount(), 0);
  EXPECT_EQ(log.writes.size(), 5u) << "written to the sink all the same";
  EXPECT_EQ(log.writes[3], Bytes({'l', 'e', 'v', 'e', 'l', ' ', 's', 'i', 'x'}));

  LogException(std::runtime_error("level five"), 4352, 5);
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  const TCrashLoggerWarning warning = GetCrashLogger()->GetWarning(0);
  EXPECT_EQ(warning.Text, "level five");
  EXPECT_EQ(warning.Category, 4352);
  EXPECT_EQ(warning.Level, 5);
  EXPECT_EQ(warning.Id, 1);
  // The first exception took the entries 0 to 4, so the second one starts at 5.
  EXPECT_EQ(log.writes[5], Head(4352, 2));
  EXPECT_EQ(log.writes[6], Head(-2, 0)) << "with a timer mark";
}

TEST(CrashLoggerGlobal, LogExceptionWithoutLoggerDoesNothing) {
  // Holds only if each test that installs a process-wide logger also removes it.
  ASSERT_EQ(GetCrashLogger(), nullptr);
  EXPECT_NO_THROW(LogException(std::runtime_error("lost"), 4096, 3));
}

// Each worker adds warnings and opens marks on one logger, so lost or doubled ids would show
// unprotected counters.
TEST(CrashLogger, WorkersMayLogAtTheSameTime) {
  TCrashLogger logger;
  constexpr int workers = 4;
  constexpr int perWorker = 200;
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&logger] {
      for (int i = 0; i < perWorker; ++i) {
        logger.AddWarning("w", 4096, true, 3, false);
        logger.BeginMark(1);
      }
    });
  }
  for (auto& thread : threads) {
    // The workers use the local logger by reference, so they must end before the checks read it
    // and before it goes away.
    thread.join();
  }
  ASSERT_EQ(logger.GetWarningCount(), workers * perWorker);
  std::set<int32_t> ids;
  for (int i = 0; i < logger.GetWarningCount(); ++i) {
    ids.insert(logger.GetWarning(i).Id);
  }
  // 800 different ids with 800 as the highest leave no gap and no duplicate.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(workers * perWorker));
  EXPECT_EQ(*ids.rbegin(), workers * perWorker);
  // There is no sink, so the warnings took no mark ids and only the 800 BeginMark calls counted.
  EXPECT_EQ(logger.BeginMark(1), workers * perWorker + 1);
}

}  // namespace
