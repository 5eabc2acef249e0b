#include "boolean3d/MultiCoreCalculation_TBIntersection.h"

#include "foundation/ProgressHandler.h"
#include "tests/boolean3d/TBTestScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using TRecordList = std::vector<std::tuple<int32_t, int32_t, int, int>>;

TRecordList Records(const TTB_IntersectionContainer& container) {
  TRecordList list;
  for (int32_t i = 0; i < container.GetCount(); ++i) {
    const TTB_IntersectionRecord& r = container.GetIntersection(i);
    list.push_back({r.LowerTriangle, r.HigherTriangle, r.FirstEnd, r.SecondEnd});
  }
  return list;
}

// A row of small triangles, one leaf each: `count` leaves.
std::unique_ptr<TTB_Scene> RowOfLeaves(int32_t count, int32_t spacing, int32_t width) {
  std::vector<TTBTestFace> faces;
  for (int32_t i = 0; i < count; ++i)
    faces.push_back({{spacing * i, 0, 0}, {spacing * i + width, 1, 0}, {spacing * i, 0, 1}, i});
  return BuildTestScene(faces);
}

TEST(MultiCoreTBIntersection, PackagesOfLeafBuckets) {
  struct Case {
    int32_t leaves, spacing, width, bucketsPerTask, tasks;
  };
  const Case cases[] = {
      {1000, 21, 0, 1000, 1}, {1001, 43, 1, 1000, 2}, {1001, 43, 1, 1001, 1},
      {1000, 21, 0, 999, 2},  {1000, 21, 0, 1, 1000},
  };
  for (const Case& c : cases) {
    auto scene = RowOfLeaves(c.leaves, c.spacing, c.width);
    TTB_SceneBucketTree tree(*scene);
    std::vector<const TTB_SceneBucket*> leaves;
    tree.CollectLeaves(leaves);
    ASSERT_EQ(static_cast<int32_t>(leaves.size()), c.leaves);
    TMultiCoreCalculation_TBIntersection calculation(*scene, c.bucketsPerTask, tree, 2);
    EXPECT_EQ(calculation.GetTaskCount(), c.tasks) << c.leaves << " / " << c.bucketsPerTask;
  }
  auto empty = BuildTestScene({});
  TTB_SceneBucketTree emptyTree(*empty);
  TMultiCoreCalculation_TBIntersection calculation(*empty, 1000, emptyTree, 2);
  EXPECT_EQ(calculation.GetTaskCount(), 1);
}

std::unique_ptr<TTB_Scene> OverlappingSpheres() {
  std::vector<TTBTestFace> faces;
  AddFaces(faces, SphereTriangles({100000, 100000, 100000}, 60000, 32, 17));
  AddFaces(faces, SphereTriangles({140000, 120000, 110000}, 60000, 32, 17));
  return BuildTestScene(faces);
}

// The merged container holds the same records in the same order whatever the number of workers
// (the re-triangulation's graphs, and so the result's faces, follow that order), and the same as
// one builder running the whole tree.
TEST(MultiCoreTBIntersection, SameRecordsInTheSameOrderForAnyNumberOfWorkers) {
  auto scene = OverlappingSpheres();
  TTB_SceneBucketTree tree(*scene);
  TTB_IntersectionBuilderImplementation single(scene.get(), false, &tree, false);
  tree.ForEachPair([&](int32_t a, int32_t b) { single.IntersectPairCallback(a, b); }, nullptr, {});
  const TRecordList expected = Records(*single.GetContainer());
  ASSERT_GT(expected.size(), 100u);
  ASSERT_EQ(std::set(expected.begin(), expected.end()).size(), expected.size());

  std::vector<const TTB_SceneBucket*> leaves;
  tree.CollectLeaves(leaves);
  // About ten tasks: every task's end costs a poll interval.
  const int32_t bucketsPerTask = static_cast<int32_t>(leaves.size()) / 10 + 1;
  const int64_t pairs = tree.GetRoot().CountPairs();
  for (int32_t workers : {1, 3, 8}) {
    const int64_t before = tree.GetPairCounter();
    TMultiCoreCalculation_TBIntersection calculation(*scene, bucketsPerTask, tree, workers);
    ASSERT_GE(calculation.GetTaskCount(), 8);
    TMultiCoreOfflineCalculation runner(calculation, workers);
    int32_t last = -1;
    TProgressHandler progress([&](int32_t percent, const std::string&) { last = percent; });
    ASSERT_TRUE(runner.Run(&progress)) << workers;
    const auto merged = calculation.GetResult();
    EXPECT_EQ(Records(*merged), expected) << workers;
    EXPECT_EQ(last, 100);
    // Every leaf's pairs counted once on the tree's counter, which goes on from where it was.
    EXPECT_EQ(tree.GetPairCounter() - before, pairs) << workers;
  }
}

// The packages whose leaves hold the most triangles go out first (equal ones in package order),
// so that the last ones to run are short; each package runs once.
TEST(MultiCoreTBIntersection, HeavierPackagesRunFirst) {
  auto scene = OverlappingSpheres();
  TTB_SceneBucketTree tree(*scene);
  std::vector<const TTB_SceneBucket*> leaves;
  tree.CollectLeaves(leaves);
  const int32_t bucketsPerTask = static_cast<int32_t>(leaves.size()) / 12 + 1;
  std::vector<size_t> weights;
  for (size_t first = 0; first < leaves.size(); first += bucketsPerTask) {
    size_t sum = 0;
    for (size_t i = first; i < std::min(leaves.size(), first + bucketsPerTask); ++i)
      sum += leaves[i]->GetTriangles().size();
    weights.push_back(sum);
  }
  ASSERT_GE(weights.size(), 10u);
  ASSERT_NE(*std::max_element(weights.begin(), weights.end()), weights.front());

  TMultiCoreCalculation_TBIntersection calculation(*scene, bucketsPerTask, tree, 1);
  std::vector<int32_t> started;
  calculation.SetPackageHook([&](int32_t package) { started.push_back(package); });
  TMultiCoreOfflineCalculation runner(calculation, 1);
  ASSERT_TRUE(runner.Run(nullptr));
  ASSERT_EQ(started.size(), weights.size());
  std::vector<int32_t> expected(weights.size());
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int32_t>(i);
  std::stable_sort(expected.begin(), expected.end(),
                   [&](int32_t a, int32_t b) { return weights[a] > weights[b]; });
  EXPECT_EQ(started, expected);
}

// Waits for a condition the workers bring about; fails the test instead of hanging.
void AwaitTrue(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The packages a run started, in the order they started; a package may wait in its hook.
struct TStartedPackages {
  std::mutex Lock;
  std::vector<int32_t> Packages;
  size_t Count() {
    const std::lock_guard<std::mutex> guard(Lock);
    return Packages.size();
  }
  size_t Add(int32_t package) {
    const std::lock_guard<std::mutex> guard(Lock);
    Packages.push_back(package);
    return Packages.size();
  }
};

// A task goes on to the next package itself; a pause holds it once the package it is in is done,
// the progress counting the packages done, and the rest run once the pause is over.
TEST(MultiCoreTBIntersection, APauseHoldsTheTasksAfterTheirPackage) {
  auto scene = OverlappingSpheres();
  TTB_SceneBucketTree tree(*scene);
  TTB_IntersectionBuilderImplementation single(scene.get(), false, &tree, false);
  single.IntersectBucket(tree.GetRoot(), nullptr, {});
  std::vector<const TTB_SceneBucket*> leaves;
  tree.CollectLeaves(leaves);
  const int32_t bucketsPerTask = static_cast<int32_t>(leaves.size()) / 10 + 1;

  TMultiCoreCalculation_TBIntersection calculation(*scene, bucketsPerTask, tree, 1);
  const int32_t packages = calculation.GetTaskCount();
  ASSERT_GE(packages, 8);
  TStartedPackages started;
  std::atomic<bool> inSecond{false}, release{false};
  calculation.SetPackageHook([&](int32_t package) {
    if (started.Add(package) != 2) return;
    inSecond = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  TMultiCoreCalculationThreadHandler handler(calculation, 1);
  EXPECT_EQ(handler.Poll(), TMultiCoreCalculationThreadHandler::STATE_RUNNING);
  AwaitTrue([&] { return inSecond.load(); });
  handler.SetPaused(true);
  handler.Poll();
  release = true;
  AwaitTrue([&] {
    handler.Poll();
    return handler.GetActiveThreadCount() == 0;
  });
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(handler.Poll(), TMultiCoreCalculationThreadHandler::STATE_RUNNING);
  }
  EXPECT_EQ(started.Count(), 2u);
  // One task has finished, with two packages.
  EXPECT_EQ(handler.GetProgress(), static_cast<int32_t>(std::nearbyint(200.0 / packages)));

  handler.SetPaused(false);
  AwaitTrue([&] { return handler.Poll() == TMultiCoreCalculationThreadHandler::STATE_FINISHED; });
  EXPECT_EQ(handler.GetProgress(), 100);
  std::vector<int32_t> sorted = started.Packages;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(static_cast<int32_t>(sorted.size()), packages);
  for (int32_t i = 0; i < packages; ++i) EXPECT_EQ(sorted[i], i);
  EXPECT_EQ(Records(*calculation.GetResult()), Records(*single.GetContainer()));
}

// A package that fails holds the other tasks once the failure has reached the polling thread:
// they end with the package they are in instead of running the rest.
TEST(MultiCoreTBIntersection, AFailureHoldsTheOtherTasks) {
  auto scene = OverlappingSpheres();
  TTB_SceneBucketTree tree(*scene);
  std::vector<const TTB_SceneBucket*> leaves;
  tree.CollectLeaves(leaves);
  const int32_t bucketsPerTask = static_cast<int32_t>(leaves.size()) / 10 + 1;
  TMultiCoreCalculation_TBIntersection calculation(*scene, bucketsPerTask, tree, 2);
  ASSERT_GE(calculation.GetTaskCount(), 8);
  TStartedPackages started;
  std::atomic<bool> failed{false};
  calculation.SetPackageHook([&](int32_t package) {
    if (started.Add(package) == 1) throw EKorvane("package " + std::to_string(package));
    while (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  TMultiCoreCalculationThreadHandler handler(calculation, 2);
  AwaitTrue([&] { return handler.Poll() == TMultiCoreCalculationThreadHandler::STATE_FAILING; });
  failed = true;
  AwaitTrue([&] { return handler.Poll() == TMultiCoreCalculationThreadHandler::STATE_FAILED; });
  ASSERT_EQ(started.Count(), 2u);
  ASSERT_EQ(handler.GetErrors().size(), 1u);
  EXPECT_EQ(handler.GetErrors()[0], "package " + std::to_string(started.Packages[0]));
}

// The pipeline's way: a package for each part of the top, split by the worker that takes it.
// The merged records are the whole tree's, in its order, whatever the workers and the threads
// that split the top; the parts go out largest first (equal ones in part order).
TEST(MultiCoreTBIntersection, ThePartsOfTheTopGiveTheTreesRecordsInItsOrder) {
  std::vector<TTBTestFace> faces;
  AddFaces(faces, SphereTriangles({100000, 100000, 100000}, 60000, 64, 33));
  AddFaces(faces, SphereTriangles({140000, 120000, 110000}, 60000, 64, 33));
  auto scene = BuildTestScene(faces);
  TTB_SceneBucketTree tree(*scene);
  TTB_IntersectionBuilderImplementation single(scene.get(), false, &tree, false);
  tree.ForEachPair([&](int32_t a, int32_t b) { single.IntersectPairCallback(a, b); }, nullptr, {});
  const TRecordList expected = Records(*single.GetContainer());
  ASSERT_GT(expected.size(), 100u);
  struct Case {
    int32_t topThreads, workers;
  };
  for (const Case c : {Case{1, 1}, Case{3, 3}, Case{8, 8}, Case{8, 1}}) {
    const std::string name = std::to_string(c.topThreads) + " / " + std::to_string(c.workers);
    const TTB_SceneBucketTop top(*scene, c.topThreads);
    if (c.topThreads > 1) {
      ASSERT_GE(top.GetPartCount(), 8u) << name;
    }
    TMultiCoreCalculation_TBIntersection calculation(*scene, top, c.workers);
    ASSERT_EQ(calculation.GetTaskCount(), static_cast<int32_t>(top.GetPartCount())) << name;
    TStartedPackages started;
    calculation.SetPackageHook([&](int32_t package) { started.Add(package); });
    TMultiCoreOfflineCalculation runner(calculation, c.workers);
    int32_t last = -1;
    TProgressHandler progress([&](int32_t percent, const std::string&) { last = percent; });
    ASSERT_TRUE(runner.Run(&progress)) << name;
    EXPECT_EQ(Records(*calculation.GetResult()), expected) << name;
    EXPECT_EQ(last, 100) << name;
    if (c.workers > 1) continue;
    std::vector<int32_t> order(top.GetPartCount());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return top.GetPartSize(static_cast<size_t>(a)) > top.GetPartSize(static_cast<size_t>(b));
    });
    if (order.size() > 1) {
      ASSERT_NE(order.front(), 0) << name;
    }
    EXPECT_EQ(started.Packages, order) << name;
  }
}

} // namespace
