// Nested progress intervals mapped onto one overall percentage.
#include "foundation/ProgressHandler.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Keeps a stack of open intervals in overall percent and one position; a reported local percent is
// mapped into the top interval, and closing an interval moves the position to its end. The stack
// starts with 0 to 100. Finish and Reset leave it empty, so a percent reported after them counts
// as overall percent.
TProgressHandler::TProgressHandler(TProgressEvent progressEvent)
    : FProgressEvent(std::move(progressEvent)), FIntervals{{0.0f, 100.0f}} {
  Fire({});
}

int32_t TProgressHandler::GetPercent() const {
  return static_cast<int32_t>(std::nearbyint(FPosition));
}

const TProgressInterval* TProgressHandler::CurrentInterval() const {
  return FIntervals.empty() ? nullptr : &FIntervals.back();
}

void TProgressHandler::SetProgress(int32_t percent, const std::string& text) {
  percent = std::clamp(percent, 0, 100);
  FText = text;
  if (const TProgressInterval* interval = CurrentInterval()) {
    // In an interval from 20 to 60, a local 50 gives 20 + 40 * 50 / 100 = 40.
    FPosition = interval->Start +
                (interval->End - interval->Start) * static_cast<float>(percent) / 100.0f;
  } else {
    FPosition = static_cast<float>(percent);
  }
  Fire(text);
}

void TProgressHandler::PushInterval(float localEnd) {
  // Like a reported percent, a phase may not reach outside its parent.
  localEnd = std::clamp(localEnd, 0.0f, 100.0f);
  const float start = FPosition;
  float end = localEnd;
  if (const TProgressInterval* interval = CurrentInterval()) {
    end = interval->Start + (interval->End - interval->Start) * localEnd / 100.0f;
  }
  // If the position is already past the requested end, the phase gets zero length: position 70 and
  // end 50 give 70 to 70.
  FIntervals.push_back({start, std::max(end, start)});
}

void TProgressHandler::PopInterval() {
  if (FIntervals.empty()) {
    return;
  }
  FPosition = FIntervals.back().End;
  FIntervals.pop_back();
  Fire({});
}

void TProgressHandler::Finish() {
  while (!FIntervals.empty()) {
    PopInterval();
  }
  FPosition = 100.0f;
  Fire({});
}

void TProgressHandler::Reset() {
  Finish();
  FPosition = 0.0f;
  FText.assign(1, ' ');
  Fire(FText);
}

void TProgressHandler::Fire(const std::string& text) const {
  if (FProgressEvent) {
    FProgressEvent(GetPercent(), text);
  }
}
