// Packages of leaf buckets intersected on the worker threads.
#include "boolean3d/MultiCoreCalculation_TBIntersection.h"

#include <algorithm>
#include <numeric>

class TMultiCoreCalculationTask_TBIntersection : public TMultiCoreCalculationTask {
public:
  TMultiCoreCalculationTask_TBIntersection(TMultiCoreCalculation_TBIntersection& calculation,
                                           int32_t package,
                                           TMultiCoreCalculation_TBIntersection::TWorker* worker)
      : TMultiCoreCalculationTask(calculation), Owner(calculation), Package(package),
        Worker(worker) {}

  // The task's package, then the next ones not yet taken, while the run is not held.
  void Execute(TProgressHandler* progress, const TCancelQuery& cancel) override {
    int32_t package = Package;
    do {
      RunPackage(package, progress, cancel);
      Owner.PackagesDone.fetch_add(1, std::memory_order_relaxed);
    } while (!Owner.Held.load(std::memory_order_relaxed) && Owner.TakePackage(package));
  }

  void Finish() override { Owner.ReturnWorker(Worker); }

private:
  // The leaves count on the tree's shared pair counter, which is not reset here: the package
  // takes the values of all its leaves' pairs with one increment, so that the workers meet on
  // the counter once a package rather than once a leaf. A part's pairs count on their own. The
  // records this package adds to the builder's container are noted for the merge in package
  // order.
  void RunPackage(int32_t package, TProgressHandler* progress, const TCancelQuery& cancel) {
    if (Owner.PackageHook) Owner.PackageHook(package);
    TTB_IntersectionBuilderImplementation& builder = *Worker->Builder;
    TTB_IntersectionContainer* container = builder.GetContainer();
    const int32_t firstRecord = container->GetCount();
    const size_t first = Owner.Packages[package].First, end = Owner.Packages[package].End;
    if (Owner.Top != nullptr) {
      if (!Worker->Part) Worker->Part = std::make_unique<TTB_SceneBucketPart>();
      builder.IntersectPart(*Worker->Part, *Owner.Top, first, progress, cancel);
    } else {
      const TTB_SceneBucketTree& tree = *Owner.Tree;
      int64_t pairs = 0;
      for (size_t leaf = first; leaf < end; ++leaf) pairs += tree.GetLeaf(leaf).CountPairs();
      int64_t counter = tree.ClaimPairs(pairs);
      for (size_t leaf = first; leaf < end; ++leaf)
        builder.IntersectBucket(tree.GetLeaf(leaf), progress, cancel, &counter);
    }
    Owner.Found[package] = {container, firstRecord, container->GetCount()};
  }

  TMultiCoreCalculation_TBIntersection& Owner;
  int32_t Package;
  TMultiCoreCalculation_TBIntersection::TWorker* Worker;
};

TMultiCoreCalculation_TBIntersection::TMultiCoreCalculation_TBIntersection(
    TTB_Scene& scene, int32_t bucketsPerTask, TTB_SceneBucketTree& tree, int32_t workerCount)
    : Tree(&tree), Scene(scene) {
  const size_t perTask = static_cast<size_t>(std::max(bucketsPerTask, 1));
  // A package's weight is the number of its leaves' triangle entries, read from its first and
  // last leaf alone: the leaves hold their triangles side by side in the tree's list.
  const size_t leafCount = tree.GetLeafCount();
  for (size_t first = 0; first < leafCount; first += perTask) {
    TPackage& package = Packages.emplace_back();
    package.First = first;
    package.End = std::min(first + perTask, leafCount);
    const TTB_SceneBucket& last = tree.GetLeaf(package.End - 1);
    package.Weight = last.GetFirstTriangle() + last.GetTriangles().size() -
                     tree.GetLeaf(first).GetFirstTriangle();
  }
  Prepare(workerCount);
}

TMultiCoreCalculation_TBIntersection::TMultiCoreCalculation_TBIntersection(
    TTB_Scene& scene, const TTB_SceneBucketTop& top, int32_t workerCount)
    : Top(&top), Scene(scene) {
  for (size_t part = 0; part < top.GetPartCount(); ++part)
    Packages.push_back({part, part + 1, top.GetPartSize(part)});
  Prepare(workerCount);
}

TMultiCoreCalculation_TBIntersection::~TMultiCoreCalculation_TBIntersection() = default;

void TMultiCoreCalculation_TBIntersection::Prepare(int32_t workerCount) {
  for (int32_t i = 0; i < workerCount; ++i) Pool.push_back(AddWorker());
  Order.resize(Packages.size());
  std::iota(Order.begin(), Order.end(), 0);
  std::stable_sort(Order.begin(), Order.end(), [this](int32_t a, int32_t b) {
    return Packages[a].Weight > Packages[b].Weight;
  });
  Found.resize(Packages.size());
}

TMultiCoreCalculation_TBIntersection::TWorker* TMultiCoreCalculation_TBIntersection::AddWorker() {
  auto worker = std::make_unique<TWorker>();
  worker->Builder = std::make_unique<TTB_IntersectionBuilderImplementation>(&Scene, false, Tree, false);
  Workers.push_back(std::move(worker));
  return Workers.back().get();
}

TMultiCoreCalculation_TBIntersection::TWorker* TMultiCoreCalculation_TBIntersection::TakeWorker() {
  // The pool holds one builder per worker thread; a runner with more threads gets more.
  if (Pool.empty()) return AddWorker();
  TWorker* worker = Pool.back();
  Pool.pop_back();
  return worker;
}

void TMultiCoreCalculation_TBIntersection::ReturnWorker(TWorker* worker) { Pool.push_back(worker); }

bool TMultiCoreCalculation_TBIntersection::TakePackage(int32_t& package) {
  const size_t next = NextPackage.fetch_add(1, std::memory_order_relaxed);
  if (next >= Order.size()) return false;
  package = Order[next];
  return true;
}

std::unique_ptr<TMultiCoreCalculationTask> TMultiCoreCalculation_TBIntersection::GetNextTask() {
  int32_t package;
  if (!TakePackage(package)) return nullptr;
  return std::make_unique<TMultiCoreCalculationTask_TBIntersection>(*this, package, TakeWorker());
}

std::unique_ptr<TTB_IntersectionContainer> TMultiCoreCalculation_TBIntersection::GetResult() {
  // Package by package, each pair where its first package found it: the order one worker
  // running every package would give, whichever worker ran which.
  auto merged = std::make_unique<TTB_IntersectionContainer>();
  int32_t total = 0;
  for (const TFound& found : Found) total += found.End - found.First;
  merged->Reserve(total);
  for (const TFound& found : Found)
    for (int32_t i = found.First; i < found.End; ++i) {
      const TTB_IntersectionRecord& r = found.Container->GetIntersection(i);
      merged->Add(r.LowerTriangle, r.HigherTriangle, r.FirstEnd, r.SecondEnd);
    }
  return merged;
}
