// When the main window works out the held solidity and shell checks of new parts: after the
// frame that first shows them, and within a bounded time even while frames keep coming.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

class TDeferredMeshChecks {
public:
  using TClock = std::chrono::steady_clock;
  // The longest the checks wait for a frame once they have been seen waiting.
  static constexpr std::chrono::milliseconds MaximumWait{2000};

  // Asked at each idle pass while checks wait, with whether a frame waits to be drawn and the
  // count of frames drawn so far: true when they run now. They run at once when no frame waits;
  // while frames keep coming, once a frame has been drawn since they were first seen waiting
  // (it showed the new parts), or once they have waited MaximumWait, whichever comes first.
  bool Due(bool frameWaits, int32_t framesDrawn, TClock::time_point now);
  // The checks ran, or none wait: the next ones are timed afresh.
  void Reset();

private:
  std::optional<int32_t> FramesWhenSeen;
  std::optional<TClock::time_point> SeenAt;
};
