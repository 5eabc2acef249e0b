// The process-wide crash logger: a list of warnings for the warnings view and the 3D view's
// console, and, with a sink attached, a compact trace of timing marks, timer records and
// warning texts streamed to a log collector.
#pragma once

#include "foundation/KorvaneException.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Raising it ends the program at once with exit code 0; the application's exception handler
// logs nothing for it.
class EApplicationTerminateException : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// Timing marks count on a monotonic clock, so that a change of the wall clock cannot bend them.
using TCrashLoggerClock = std::chrono::steady_clock;

// The 6-byte head of every record: kind (signed 16-bit) and value (signed 32-bit),
// written little-endian and packed.
struct TCrashLoggerRecordHead {
  int16_t Kind;
  int32_t Value;
};

// Where the record trace goes; the network sink implements it.
class TCrashLoggerStream {
public:
  virtual ~TCrashLoggerStream() = default;

  // When the sink was opened; timer records count milliseconds from it.
  virtual TCrashLoggerClock::time_point GetStartTime() = 0;
  virtual void Write(const void* buffer, std::size_t count) = 0;
  virtual bool IsConnected() = 0;
  virtual void Close() = 0;

  // One Write call of the 6 head bytes.
  void WriteRecord(const TCrashLoggerRecordHead& head);
  // Nothing for an empty text; otherwise a head (-4, n) and the first n bytes of the text,
  // n capped at 1024.
  void WriteText(std::string_view text);
};

struct TCrashLoggerWarning {
  TCrashLoggerWarning(std::string text, std::chrono::system_clock::time_point time,
                      int32_t category, int32_t level, int32_t id);

  // Translation key of the category ("WARNINGCATEGORY_…"), empty for an unknown category.
  std::string GetCategoryKey() const;

  int32_t Id;
  std::string Text;
  std::chrono::system_clock::time_point Time;  // when the warning was added (wall clock)
  int32_t Category;
  int32_t Level;  // smaller is more severe
};

// One logger serves the whole process. Workers may log too: every operation is serialised,
// and a sink may log its own failure from inside Write.
class TCrashLogger {
public:
  using TClock = std::function<TCrashLoggerClock::time_point()>;

  TCrashLogger();
  // With a clock of the caller's in place of the steady clock (for the idle timer and timer records).
  explicit TCrashLogger(TClock clock);
  ~TCrashLogger();

  TCrashLogger(const TCrashLogger&) = delete;
  TCrashLogger& operator=(const TCrashLogger&) = delete;

  // Frees the current sink and takes the new one (null detaches).
  void SetStream(std::unique_ptr<TCrashLoggerStream> sink);

  // Returns the mark id; ids advance with or without a sink.
  int32_t BeginMark(int16_t kind);
  void EndMark(int32_t markId);
  void WriteTimerMark();

  // Keeps the warning when asked and writes it to the sink inside a mark of the category's kind.
  void AddWarning(const std::string& text, int32_t category, bool keepInList, int32_t level,
                  bool withTimerMark);

  // Called from the application's idle processing: a timer record at most every 5 seconds.
  // Never raises; a failure becomes a warning.
  void OnIdleTimer();

  int32_t GetWarningCount() const;
  // A copy, so that a reader is not disturbed by workers adding warnings.
  TCrashLoggerWarning GetWarning(int32_t index) const;
  void ClearWarnings();

  bool IsStreamConnected();
  // Closes the sink; it stays attached.
  void CloseStream();

private:
  int32_t BeginMarkLocked(int16_t kind);
  void WriteTimerMarkLocked(TCrashLoggerClock::time_point now);

  mutable std::recursive_mutex FLock;
  TClock FClock;
  int32_t FMarkCounter = 1;
  std::unique_ptr<TCrashLoggerStream> FSink;
  std::vector<TCrashLoggerWarning> FWarnings;
  std::optional<TCrashLoggerClock::time_point> FLastIdleTimer;  // none before the first check
  int32_t FNextWarningId = 1;
};

// The process-wide logger: null until the main window creates it. Set it on the main thread
// while no worker runs.
TCrashLogger* GetCrashLogger();
void SetCrashLogger(std::unique_ptr<TCrashLogger> logger);

// Adds the exception's message as a warning (kept when the level is below 6, with a timer
// mark); nothing when there is no crash logger.
void LogException(const std::exception& exception, int32_t category, int32_t level);

// A timing mark of the process-wide logger around one piece of work, while a logger exists:
// begun when made, ended when it goes, also when the work raises.
class TTimingMark {
public:
  explicit TTimingMark(int16_t kind) {
    if (TCrashLogger* logger = GetCrashLogger()) Id = logger->BeginMark(kind);
  }
  ~TTimingMark() {
    if (TCrashLogger* logger = GetCrashLogger(); logger != nullptr && Id != 0)
      logger->EndMark(Id);
  }
  TTimingMark(const TTimingMark&) = delete;
  TTimingMark& operator=(const TTimingMark&) = delete;

private:
  int32_t Id = 0;
};
