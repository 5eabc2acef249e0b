// The intersection stage of the 3D booleans on the multi-core framework: the scene's leaf buckets
// in packages, each task running packages with a builder lent from a pool, and the builders'
// containers merged into one at the end. The packages are ranges of a whole tree's leaves, or the
// parts of the tree's top, each split by the worker that takes it.
#pragma once

#include "boolean3d/MultiCoreCalculation.h"
#include "boolean3d/TB_Intersection.h"
#include "boolean3d/TB_SceneBucketTree.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TMultiCoreCalculation_TBIntersection : public TMultiCoreCalculation {
public:
  // One builder per worker, more for a runner with more threads.
  TMultiCoreCalculation_TBIntersection(TTB_Scene& scene, int32_t bucketsPerTask,
                                       TTB_SceneBucketTree& tree,
                                       int32_t workerCount = MultiCoreThreadCount());
  // A package for each part of the top: the worker that takes it splits it, testing each leaf's
  // pairs as the split reaches the leaf, and keeps its arrays for the next part it takes, so that
  // no bucket of the tree is held. The records are those of the whole tree's leaves, in its order.
  // The pipeline's way: the top lives as long as the calculation.
  TMultiCoreCalculation_TBIntersection(TTB_Scene& scene, const TTB_SceneBucketTop& top,
                                       int32_t workerCount = MultiCoreThreadCount());
  ~TMultiCoreCalculation_TBIntersection() override;

  // A task starts with the next package and, once done, takes the next one itself, on its
  // worker, until none is left or the run is held: the workers never wait for the polling
  // thread between packages (on a loaded machine a worker that waits gives up its core, and
  // gets it back late). The task count stays the package count: the progress counts packages.
  std::unique_ptr<TMultiCoreCalculationTask> GetNextTask() override;
  int32_t GetTaskCount() const override { return static_cast<int32_t>(Packages.size()); }
  void SetHeld(bool held) override { Held.store(held, std::memory_order_relaxed); }
  int32_t GetDoneTaskCount(int32_t) const override {
    return PackagesDone.load(std::memory_order_relaxed);
  }
  // After the run: every pair that any builder found, once, in the order of the packages and
  // within each in the order found, whatever the worker count.
  std::unique_ptr<TTB_IntersectionContainer> GetResult();
  // Test seam: called on the worker thread before each package with its number; what it raises
  // fails that package.
  void SetPackageHook(std::function<void(int32_t)> hook) { PackageHook = std::move(hook); }

private:
  friend class TMultiCoreCalculationTask_TBIntersection;
  // A builder, and for the top's parts the buckets that its tasks split them into.
  struct TWorker {
    std::unique_ptr<TTB_IntersectionBuilderImplementation> Builder;
    std::unique_ptr<TTB_SceneBucketPart> Part;
  };
  TWorker* TakeWorker();
  void ReturnWorker(TWorker* worker);
  TWorker* AddWorker();
  // Packages in the order they are taken and the builders, once the packages are known.
  void Prepare(int32_t workerCount);
  // The next package in Order, if any is left.
  bool TakePackage(int32_t& package);

  // The records a package added to its builder's container: First up to End.
  struct TFound {
    const TTB_IntersectionContainer* Container = nullptr;
    int32_t First = 0;
    int32_t End = 0;
  };

  // One of them: the tree whose leaves the packages share out, or the top whose parts they are.
  TTB_SceneBucketTree* Tree = nullptr;
  const TTB_SceneBucketTop* Top = nullptr;
  TTB_Scene& Scene;
  std::vector<TFound> Found;
  std::function<void(int32_t)> PackageHook;
  // Each package's leaves in the tree's list: the first one and the one after its last, and the
  // number of triangle entries they hold, which tells long packages from short ones. For the
  // top's parts: the part and the triangles it lists.
  struct TPackage {
    size_t First = 0;
    size_t End = 0;
    size_t Weight = 0;
  };
  std::vector<TPackage> Packages;
  // Package numbers in the order they are taken: the heaviest first, so that the packages left
  // for the end are short ones and no worker runs long after the others.
  std::vector<int32_t> Order;
  // The next place in Order, taken by GetNextTask and by the tasks on the workers; it runs past
  // the end once every package is taken. On a cache line of its own, as the workers meet there.
  alignas(64) std::atomic<size_t> NextPackage{0};
  std::atomic<bool> Held{false};
  std::atomic<int32_t> PackagesDone{0};
  std::vector<std::unique_ptr<TWorker>> Workers;
  std::vector<TWorker*> Pool;
};
