/*
 * Drives a progress handler through nested intervals and compares its reports with worked-out
 * values. An interval is a slice of 0..100: SetProgress takes a percent of the innermost slice,
 * PushInterval opens a new one at the present position, and PopInterval moves the position to the
 * end of the slice it closes. A new handler starts with a base interval over the whole range,
 * which Finish removes with the rest.
 */
#include "foundation/ProgressHandler.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

using Report = std::pair<int32_t, std::string>;
using Reports = std::vector<Report>;

// A handler whose reports the test reads back.
struct Recorded {
  // Must stay declared before the handler: members are built in this order, and the handler
  // already reports while it is being built. The callback holds this, so a Recorded must not be
  // copied or moved.
  Reports reports;
  TProgressHandler handler{[this](int32_t percent, const std::string& text) {
    reports.emplace_back(percent, text);
  }};

  // Hands over the reports so far and leaves the list empty, so each check sees only what came
  // after the one before.
  Reports Take() { return std::exchange(reports, {}); }
};

TEST(ProgressHandler, CreationReportsZeroOnceAndOpensBaseInterval) {
  Recorded r;
  EXPECT_EQ(r.Take(), (Reports{{0, ""}}));
  ASSERT_NE(r.handler.CurrentInterval(), nullptr);
  EXPECT_EQ(r.handler.CurrentInterval()->Start, 0.0f);
  EXPECT_EQ(r.handler.CurrentInterval()->End, 100.0f);

  TProgressHandler silent;
  silent.SetProgress(30, "no event");
  EXPECT_EQ(silent.GetPercent(), 30);
}

TEST(ProgressHandler, TopLevelPercentIsClamped) {
  Recorded r;
  r.Take();
  r.handler.SetProgress(50, "half");
  EXPECT_EQ(r.handler.GetPosition(), 50.0f);
  r.handler.SetProgress(150, "");
  r.handler.SetProgress(-3, "below");
  EXPECT_EQ(r.Take(), (Reports{{50, "half"}, {100, ""}, {0, "below"}}));
  EXPECT_EQ(r.handler.GetText(), "below");
}

TEST(ProgressHandler, NestedPhasesMapIntoTheirShareOfTheWhole) {
  Recorded r;
  r.Take();

  // The interval is 0..40, so 50 percent of it is position 20. The next push starts there and ends
  // at 75 percent of 40, which is 30. Each pop then reports the end of its slice, 30 and 40, with
  // an empty text.
  r.handler.PushInterval(40);
  EXPECT_EQ(r.handler.CurrentInterval()->End, 40.0f);
  r.handler.SetProgress(50, "outer");
  r.handler.PushInterval(75);
  EXPECT_EQ(r.handler.CurrentInterval()->Start, 20.0f);
  EXPECT_EQ(r.handler.CurrentInterval()->End, 30.0f);
  r.handler.SetProgress(100, "inner");
  r.handler.PopInterval();
  r.handler.PopInterval();

  EXPECT_EQ(r.Take(), (Reports{{20, "outer"}, {30, "inner"}, {30, ""}, {40, ""}}));
  EXPECT_EQ(r.handler.GetPosition(), 40.0f);
}

TEST(ProgressHandler, PushedEndIsMeasuredFromTheIntervalStartNotThePosition) {
  Recorded r;
  r.handler.PushInterval(40);
  r.handler.SetProgress(50, "");
  r.Take();

  // 50 % of 0..40 is 20, where the work already stands: the new phase is empty.
  r.handler.PushInterval(50);
  EXPECT_EQ(r.handler.CurrentInterval()->Start, 20.0f);
  EXPECT_EQ(r.handler.CurrentInterval()->End, 20.0f);
  r.handler.SetProgress(100, "");
  EXPECT_EQ(r.handler.GetPosition(), 20.0f);
  EXPECT_TRUE(r.Take() == (Reports{{20, ""}})) << "pushing fires nothing";
}

TEST(ProgressHandler, PhaseEndNeverLiesBeforeItsStart) {
  Recorded r;
  // With the base interval gone, 25 is the position itself. Pushing 10 would end the phase before
  // its start, so the end is raised to 25 and no later percent can move the position.
  r.handler.Finish();
  r.handler.SetProgress(25, "");
  r.handler.PushInterval(10);
  EXPECT_EQ(r.handler.CurrentInterval()->Start, 25.0f);
  EXPECT_EQ(r.handler.CurrentInterval()->End, 25.0f);
  r.handler.SetProgress(80, "");
  EXPECT_EQ(r.handler.GetPosition(), 25.0f);
}

TEST(ProgressHandler, PhaseNeverReachesOutsideItsParent) {
  Recorded r;
  r.handler.PushInterval(40);
  r.handler.SetProgress(50, "");
  // 150 percent of 0..40 would be 60; the end is held at the parent's 40.
  r.handler.PushInterval(150);
  EXPECT_EQ(r.handler.CurrentInterval()->End, 40.0f);
  r.handler.SetProgress(100, "");
  r.handler.PopInterval();
  r.handler.PopInterval();
  EXPECT_EQ(r.handler.GetPosition(), 40.0f);

  // Both pushed phases are closed, so the work stands at 40 within the base interval. An end of
  // -10 lies before that and is raised to 40.
  r.handler.PushInterval(-10);
  EXPECT_EQ(r.handler.CurrentInterval()->End, 40.0f);
}

TEST(ProgressHandler, PopMovesToTheEndEvenWhenThePhaseReportedLess) {
  Recorded r;
  r.handler.PushInterval(60);
  r.handler.SetProgress(10, "");
  r.Take();
  // The phase had come to 10 percent of 60, which is 6; popping jumps straight to 60.
  r.handler.PopInterval();
  EXPECT_EQ(r.Take(), (Reports{{60, ""}}));
}

TEST(ProgressHandler, FinishPopsEveryIntervalAndReset) {
  Recorded r;
  r.handler.PushInterval(40);
  r.handler.PushInterval(50);
  r.Take();

  r.handler.Finish();
  // The slices open are 0..100, 0..40 and 0..20, the last being 50 percent of 40. Popping from the
  // inside out reports 20, 40 and 100, and Finish adds a closing report of 100.
  EXPECT_EQ(r.Take(), (Reports{{20, ""}, {40, ""}, {100, ""}, {100, ""}}));
  EXPECT_EQ(r.handler.CurrentInterval(), nullptr);

  r.handler.PopInterval();
  EXPECT_TRUE(r.Take().empty()) << "popping an empty stack fires nothing";

  r.handler.PushInterval(30);
  r.handler.Reset();
  // The position was still 100, so the phase pushed was 100..100. Closing it gives one report of
  // 100, a second follows, and then comes the return to 0 with a single space as text.
  EXPECT_EQ(r.Take(), (Reports{{100, ""}, {100, ""}, {0, " "}}));
  EXPECT_EQ(r.handler.GetText(), " ");
  EXPECT_EQ(r.handler.GetPosition(), 0.0f);

  // Without the base interval the percent maps unchanged and phases are relative to the whole.
  r.handler.PushInterval(50);
  EXPECT_EQ(r.handler.CurrentInterval()->End, 50.0f);
}

TEST(ProgressHandler, PercentRoundsHalfToEven) {
  struct Case {
    float position;
    int32_t percent;
  };
  // Halves go to the even neighbour: 12.5 gives 12 but 13.5 gives 14, and 0.5 gives 0 but 99.5
  // gives 100.
  const Case cases[] = {{12.5f, 12}, {13.5f, 14}, {12.4f, 12}, {12.6f, 13}, {0.5f, 0}, {99.5f, 100}};
  for (const auto& c : cases) {
    TProgressHandler handler;
    handler.Finish();
    // Finish has left the position at 100, where any phase pushed would be raised to end at 100 as
    // well. Going back to 0 first lets it end at the position to test.
    handler.SetProgress(0, "");
    // An interval that starts at the position to test, reached by popping a phase ending there.
    handler.PushInterval(c.position);
    handler.PopInterval();
    EXPECT_EQ(handler.GetPosition(), c.position);
    EXPECT_EQ(handler.GetPercent(), c.percent) << c.position;
  }
}

// Any sequence of calls keeps the position inside 0..100 and never lets a phase end before it
// starts; every report equals the rounded position at that moment.
TEST(ProgressHandler, RandomUseStaysInRange) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> action(0, 3);
  std::uniform_int_distribution<int> percent(-20, 120);
  for (int run = 0; run < 50; ++run) {
    Recorded r;
    r.Take();
    for (int step = 0; step < 40; ++step) {
      switch (action(random)) {
        case 0: r.handler.SetProgress(percent(random), "p"); break;
        case 1: r.handler.PushInterval(static_cast<float>(percent(random))); break;
        // Pops may outnumber pushes, so the base interval can go too and later steps run on an
        // empty stack.
        case 2: r.handler.PopInterval(); break;
        default: break;
      }
      const float position = r.handler.GetPosition();
      ASSERT_GE(position, 0.0f);
      ASSERT_LE(position, 100.0f);
      if (const TProgressInterval* interval = r.handler.CurrentInterval()) {
        ASSERT_LE(interval->Start, interval->End);
      }
      // A step makes at most one call, so whatever it reported must match the percent the handler
      // shows now.
      for (const auto& report : r.Take()) {
        ASSERT_EQ(report.first, r.handler.GetPercent());
      }
    }
  }
}

}  // namespace
