/*
 * Tests the self-intersection thread: the grid unit it derives from the mesh, and what a run
 * reports through its events. Run starts the thread, lets the finish event copy the outcome into
 * the fixture and waits for the end. The tests then check those copies, because the result can be
 * read only during that event.
 */
#include "repair/CalculationThread_MeshSelfIntersection.h"

#include "foundation/MainThreadDispatcher.h"
#include "foundation/StringResources.h"
#include "repair/QGB_MeshIntersectionContainer.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The unit is the longest edge / 32000 x 1.1: an edge of 2 gives 0.00006875, and 2 / 0.00006875 is
// about 29091. The comparison is exact, so the expected values must be computed in float in the
// same order as GridUnitFor does.
TEST(CalculationThread_MeshSelfIntersection, GridUnitMakesTheLongestEdgeAbout29091Units) {
  struct Case {
    float longestEdge;
    float unit;
  };
  const Case cases[] = {
      // Edges shorter than 0.1 count as 0.1.
      {0.05f, 0.1f / 32000.0f * 1.1f},
      {0.1f, 0.1f / 32000.0f * 1.1f},
      {2.0f, 2.0f / 32000.0f * 1.1f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TCalculationThread_MeshSelfIntersection::GridUnitFor(c.longestEdge), c.unit)
        << c.longestEdge;
  // The longest edge here is about 0.054, below the limit of 0.1, so the constructor has to apply
  // the same lower limit. The thread is never started.
  auto mesh = testmeshes::BuildTriangle({0, 0, 0}, {0.05f, 0, 0}, {0, 0.02f, 0});
  TCalculationThread_MeshSelfIntersection thread(*mesh, "");
  EXPECT_EQ(thread.GetIntegerMesh().GetGridUnit(), 0.1f / 32000.0f * 1.1f);
}

class CalculationThread_MeshSelfIntersectionRun : public ::testing::Test {
protected:
  void SetUp() override {
    StringResources().AddString("MESHREPAIR_GENERATINGLOOKUPTABLE", "Preparing");
    StringResources().AddString("MESHREPAIR_CHECKINGFORINTERSECTIONS",
                                "Checking for Self-Intersections");
  }
  void TearDown() override { StringResources().Clear(); }

  // Runs the thread; the finish event notes what the result holds while it is readable.
  void Run(TCalculationThread_MeshSelfIntersection& thread) {
    thread.SetFinishPause(0);
    thread.StartWithEvents(
        [&](int32_t, const std::string& text) {
          if (!text.empty()) Texts.push_back(text);
        },
        [&](uint8_t code) {
          Code = code;
          // The result is gone once the event returns, so its count is copied here and the pointer
          // is not kept.
          const TQGB_SelfIntersectionContainer* result = thread.GetResult();
          HadResult = result != nullptr;
          if (result) Segments = result->GetCount();
        });
    // The events write to the fixture's members, so these may be checked only after the wait.
    thread.WaitFor();
  }

  TQueuedMainThreadDispatcher Dispatcher;
  std::vector<std::string> Texts;
  uint8_t Code = 0;
  bool HadResult = false;
  // -1 means that no result was seen, as distinct from a result with 0 segments.
  int32_t Segments = -1;
};

// The second face crosses z = 0 halfway up two of its edges, at (2.5, 2.5) and (3.5, 3). Both
// points lie inside the first face, so the crossing is a single segment.
TEST_F(CalculationThread_MeshSelfIntersectionRun, FindsTheCrossingOfTwoFaces) {
  auto mesh = testmeshes::MakeMesh(
      {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {2, 2, -5}, {4, 3, -5}, {3, 3, 5}},
      {{0, 1, 2}, {3, 4, 5}});
  TCalculationThread_MeshSelfIntersection thread(Dispatcher, *mesh, "libgmp.so.10");
  Run(thread);
  EXPECT_EQ(Code, TCalculationThread::FINISH_COMPLETED);
  EXPECT_TRUE(HadResult);
  EXPECT_EQ(Segments, 1);
  // Read only during the finish event.
  EXPECT_EQ(thread.GetResult(), nullptr);
  ASSERT_GE(Texts.size(), 2u);
  EXPECT_EQ(Texts[0], "Preparing");
  EXPECT_EQ(Texts[1], "Checking for Self-Intersections");
}

TEST_F(CalculationThread_MeshSelfIntersectionRun, FinishesWithoutResultWhenStoppedOrEmpty) {
  struct Case {
    const char* name;
    bool empty;
    bool terminateFirst;
    uint8_t code;
    bool result;
    int32_t segments;
  };
  const Case cases[] = {
      {"stopped before the search", false, true, TCalculationThread::FINISH_TERMINATED, false,
       -1},
      {"empty mesh", true, false, TCalculationThread::FINISH_COMPLETED, true, 0},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so values left by the previous run are cleared; Code is
    // overwritten by the finish event.
    Texts.clear();
    HadResult = false;
    Segments = -1;
    auto mesh = c.empty ? testmeshes::MakeMesh({}, {})
                        : testmeshes::MakeMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {2, 2, -5},
                                                {4, 3, -5}, {3, 3, 5}},
                                               {{0, 1, 2}, {3, 4, 5}});
    TCalculationThread_MeshSelfIntersection thread(Dispatcher, *mesh, "");
    // Terminating before the start makes the outcome independent of timing: the run still sends
    // its finish event, but without a result.
    if (c.terminateFirst) thread.Terminate();
    Run(thread);
    EXPECT_EQ(Code, c.code) << c.name;
    EXPECT_EQ(HadResult, c.result) << c.name;
    EXPECT_EQ(Segments, c.segments) << c.name;
    EXPECT_EQ(thread.GetFinishMessage(), "") << c.name;
  }
}

}  // namespace
