// Turns the progress of nested phases of a long operation into one overall percentage,
// reported through one callback with an integer percent and a status text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using TProgressEvent = std::function<void(int32_t percent, const std::string& text)>;

// A part of the whole, in overall percent.
struct TProgressInterval {
  float Start;
  float End;
};

// No lock: it runs on the thread of its owner and fires the event there.
class TProgressHandler {
public:
  // Opens the base interval 0..100; an assigned event is fired at once with (0, "").
  explicit TProgressHandler(TProgressEvent progressEvent = {});

  // The position rounded half to even.
  int32_t GetPercent() const;
  float GetPosition() const { return FPosition; }
  const std::string& GetText() const { return FText; }
  // The innermost interval, null when none is open.
  const TProgressInterval* CurrentInterval() const;

  // Maps a local percent (clamped to 0..100) into the innermost interval.
  void SetProgress(int32_t percent, const std::string& text);
  // Opens a phase from the current position up to localEnd percent of the innermost
  // interval (clamped to 0..100), measured from that interval's start; the end never lies
  // before the start.
  void PushInterval(float localEnd);
  // Closes the innermost phase and moves the position to its end.
  void PopInterval();
  // Closes every interval, the base one included, and reports 100.
  void Finish();
  // Finish, then back to 0 with the text " ".
  void Reset();

private:
  void Fire(const std::string& text) const;

  TProgressEvent FProgressEvent;
  float FPosition = 0.0f;
  std::string FText;
  std::vector<TProgressInterval> FIntervals;
};
