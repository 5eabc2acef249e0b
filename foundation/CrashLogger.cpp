// The crash logger's warning list and the record trace it writes to a sink.
#include "foundation/CrashLogger.h"

#include "foundation/LittleEndian.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Keeps warnings in memory and, when a sink is attached, streams small records to it. AddWarning
// stores a warning first, then writes a begin mark, an optional timer record, the text and an end
// mark with the same id; LogException and a failed idle timer both go through it. One recursive
// lock guards the list, the counters and the sink, so these methods may call each other and a sink
// may log from inside its own write.
constexpr int16_t KIND_ENDMARK = -1;
constexpr int16_t KIND_TIMER = -2;
constexpr int16_t KIND_TEXT = -4;
constexpr std::size_t MAX_TEXT_BYTES = 1024;
constexpr int32_t CATEGORY_TIMER = 4098;
constexpr int32_t LEVEL_KEPT_BELOW = 6;
constexpr auto IDLE_TIMER_INTERVAL = std::chrono::seconds(5);

struct TCategoryKey {
  int32_t Category;
  const char* Key;
};

// Categories may share a key, as 4096 and 4103 do, and numbers may be skipped: 4102 has no entry
// and so gets the empty key.
constexpr TCategoryKey CATEGORY_KEYS[] = {
    {4096, "WARNINGCATEGORY_GENERAL"},
    {4097, "WARNINGCATEGORY_INITIALIZATION"},
    {4098, "WARNINGCATEGORY_TIMER"},
    {4099, "WARNINGCATEGORY_MESHMANAGER"},
    {4100, "WARNINGCATEGORY_CRASHLOGGER"},
    {4101, "WARNINGCATEGORY_OGL"},
    {4103, "WARNINGCATEGORY_GENERAL"},
    {4104, "WARNINGCATEGORY_DEBUG"},
    {4105, "WARNINGCATEGORY_AUTOMATION"},
    {4352, "WARNINGCATEGORY_KESTRAP"},
    {4353, "WARNINGCATEGORY_REPRAP"},
    {4354, "WARNINGCATEGORY_ENGINE"},
    {4355, "WARNINGCATEGORY_RAPIDSHAPE"},
    {4356, "WARNINGCATEGORY_SLM"},
};

std::unique_ptr<TCrashLogger>& CurrentLogger() {
  static std::unique_ptr<TCrashLogger> logger;
  return logger;
}

}  // namespace

// The bytes are laid out by hand because the struct may hold padding between its fields. Kind -4
// with value 5 goes out as FC FF 05 00 00 00.
void TCrashLoggerStream::WriteRecord(const TCrashLoggerRecordHead& head) {
  uint8_t bytes[6];
  PutUInt16(bytes, static_cast<uint16_t>(head.Kind));
  PutUInt32(bytes + 2, static_cast<uint32_t>(head.Value));
  Write(bytes, sizeof bytes);
}

void TCrashLoggerStream::WriteText(std::string_view text) {
  if (text.empty()) {
    return;
  }
  // The head carries the cut length, so a reader knows where the next record starts: a text of
  // 3000 bytes gives the value 1024 and 1024 bytes.
  const std::size_t count = std::min(text.size(), MAX_TEXT_BYTES);
  WriteRecord({KIND_TEXT, static_cast<int32_t>(count)});
  Write(text.data(), count);
}

TCrashLoggerWarning::TCrashLoggerWarning(std::string text,
                                         std::chrono::system_clock::time_point time,
                                         int32_t category, int32_t level, int32_t id)
    : Id(id), Text(std::move(text)), Time(time), Category(category), Level(level) {}

std::string TCrashLoggerWarning::GetCategoryKey() const {
  for (const auto& entry : CATEGORY_KEYS) {
    if (entry.Category == Category) {
      return entry.Key;
    }
  }
  return {};
}

TCrashLogger::TCrashLogger() : TCrashLogger(TClock(&TCrashLoggerClock::now)) {}

TCrashLogger::TCrashLogger(TClock clock) : FClock(std::move(clock)) {}

TCrashLogger::~TCrashLogger() = default;

void TCrashLogger::SetStream(std::unique_ptr<TCrashLoggerStream> sink) {
  std::lock_guard lock(FLock);
  // The old sink is destroyed while FSink is already null, so whatever it logs on its way out
  // reaches neither sink.
  FSink.reset();
  FSink = std::move(sink);
}

int32_t TCrashLogger::BeginMark(int16_t kind) {
  std::lock_guard lock(FLock);
  return BeginMarkLocked(kind);
}

int32_t TCrashLogger::BeginMarkLocked(int16_t kind) {
  const int32_t markId = FMarkCounter++;
  if (FSink) {
    FSink->WriteRecord({kind, markId});
  }
  return markId;
}

void TCrashLogger::EndMark(int32_t markId) {
  std::lock_guard lock(FLock);
  if (FSink) {
    FSink->WriteRecord({KIND_ENDMARK, markId});
  }
}

void TCrashLogger::WriteTimerMark() {
  std::lock_guard lock(FLock);
  WriteTimerMarkLocked(FClock());
}

void TCrashLogger::WriteTimerMarkLocked(TCrashLoggerClock::time_point now) {
  if (!FSink) {
    return;
  }
  const double milliseconds =
      std::chrono::duration<double, std::milli>(now - FSink->GetStartTime()).count();
  // Rounded half to even, then cut to the low 32 bits: the collector wraps long runs.
  const auto wrapped = static_cast<uint32_t>(static_cast<uint64_t>(std::llrint(milliseconds)));
  // Past 2147483647 ms the signed value turns negative with the same low 32 bits; at 4294967297 ms
  // it is 1.
  FSink->WriteRecord({KIND_TIMER, static_cast<int32_t>(wrapped)});
}

void TCrashLogger::AddWarning(const std::string& text, int32_t category, bool keepInList,
                              int32_t level, bool withTimerMark) {
  std::lock_guard lock(FLock);
  // Listed before anything is written, so the warning survives a failing sink. Ids count kept
  // warnings only and run on after ClearWarnings.
  if (keepInList) {
    FWarnings.emplace_back(text, std::chrono::system_clock::now(), category, level,
                           FNextWarningId++);
  }
  if (!FSink) {
    return;
  }
  const int32_t markId = BeginMarkLocked(static_cast<int16_t>(category));
  try {
    if (withTimerMark) {
      WriteTimerMarkLocked(FClock());
    }
    FSink->WriteText(text);
  } catch (...) {
    // The mark is closed before the error goes on to the caller, so that begin and end records
    // stay paired.
    EndMark(markId);
    throw;
  }
  EndMark(markId);
}

void TCrashLogger::OnIdleTimer() {
  try {
    std::lock_guard lock(FLock);
    const auto now = FClock();
    // A gap of exactly 5 seconds is not enough. The time is noted after the write, so a failed
    // write is tried again on the next idle call.
    if (!FLastIdleTimer || now - *FLastIdleTimer > IDLE_TIMER_INTERVAL) {
      WriteTimerMarkLocked(now);
      FLastIdleTimer = now;
    }
  } catch (const std::exception& e) {
    try {
      AddWarning(e.what(), CATEGORY_TIMER, true, 3, true);
    } catch (...) {
      // The sink failed again while reporting its failure; the warning is kept already.
    }
  }
}

int32_t TCrashLogger::GetWarningCount() const {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(FWarnings.size());
}

TCrashLoggerWarning TCrashLogger::GetWarning(int32_t index) const {
  std::lock_guard lock(FLock);
  if (index < 0 || static_cast<std::size_t>(index) >= FWarnings.size()) {
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  }
  return FWarnings[static_cast<std::size_t>(index)];
}

void TCrashLogger::ClearWarnings() {
  std::lock_guard lock(FLock);
  FWarnings.clear();
}

bool TCrashLogger::IsStreamConnected() {
  std::lock_guard lock(FLock);
  return FSink && FSink->IsConnected();
}

void TCrashLogger::CloseStream() {
  std::lock_guard lock(FLock);
  if (FSink) {
    FSink->Close();
  }
}

TCrashLogger* GetCrashLogger() { return CurrentLogger().get(); }

// Replacing the logger destroys the former one, so pointers obtained earlier from GetCrashLogger
// become invalid.
void SetCrashLogger(std::unique_ptr<TCrashLogger> logger) { CurrentLogger() = std::move(logger); }

void LogException(const std::exception& exception, int32_t category, int32_t level) {
  if (TCrashLogger* logger = GetCrashLogger()) {
    // Level 5 still enters the list, while level 6 goes to the sink only.
    logger->AddWarning(exception.what(), category, level < LEVEL_KEPT_BELOW, level, true);
  }
}
