#include "program/DeferredMeshChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TClock = TDeferredMeshChecks::TClock;
using std::chrono::milliseconds;

// One idle pass while checks wait: whether a frame waits, the frames drawn so far, the time
// since the first pass, and whether the checks run then.
struct TPass {
  bool FrameWaits;
  int32_t FramesDrawn;
  milliseconds At;
  bool Due;
};

// The held checks of new parts run after the frame that shows them: at once where no frame
// waits, and while frames keep coming (a slow machine, an animation) after the next frame drawn
// or, where none is drawn, after the longest wait, never later.
TEST(DeferredMeshChecks, RunAfterAFrameOrTheLongestWaitEvenWhileFramesKeepComing) {
  const milliseconds wait = TDeferredMeshChecks::MaximumWait;
  const milliseconds justBefore = wait - milliseconds(1);
  struct Case {
    const char* Name;
    std::vector<TPass> Passes;
  };
  const Case cases[] = {
      {"no frame waits", {{false, 0, milliseconds(0), true}}},
      {"a frame drawn while the next waits",
       {{true, 5, milliseconds(0), false}, {true, 5, milliseconds(10), false},
        {true, 6, milliseconds(20), true}}},
      {"no frame drawn for the longest wait",
       {{true, 5, milliseconds(0), false}, {true, 5, justBefore, false}, {true, 5, wait, true}}},
      {"no frame waits any more", {{true, 5, milliseconds(0), false}, {false, 5, milliseconds(1), true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDeferredMeshChecks checks;
    const TClock::time_point start = TClock::now();
    for (size_t i = 0; i < c.Passes.size(); ++i) {
      const TPass& pass = c.Passes[i];
      EXPECT_EQ(checks.Due(pass.FrameWaits, pass.FramesDrawn, start + pass.At), pass.Due)
          << "pass " << i;
    }
  }
}

// Checks that ran are forgotten: the next ones wait for a frame drawn after they were seen and
// are timed from then.
TEST(DeferredMeshChecks, TheNextChecksAreTimedAfresh) {
  TDeferredMeshChecks checks;
  const TClock::time_point start = TClock::now();
  const milliseconds wait = TDeferredMeshChecks::MaximumWait;
  EXPECT_FALSE(checks.Due(true, 1, start));
  EXPECT_TRUE(checks.Due(true, 2, start + milliseconds(5)));
  checks.Reset();
  EXPECT_FALSE(checks.Due(true, 2, start + 2 * wait));
  EXPECT_FALSE(checks.Due(true, 2, start + 3 * wait - milliseconds(1)));
  EXPECT_TRUE(checks.Due(true, 2, start + 3 * wait));
}

}  // namespace
