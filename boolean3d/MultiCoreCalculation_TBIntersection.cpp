// Packages of leaf buckets intersected on the worker threads.
#include "boolean3d/MultiCoreCalculation_TBIntersection.h"

#include <algorithm>

class TMultiCoreCalculationTask_TBIntersection : public TMultiCoreCalculationTask {
public:
  TMultiCoreCalculationTask_TBIntersection(TMultiCoreCalculation_TBIntersection& calculation,
                                           const std::vector<const TTB_SceneBucket*>& package,
                                           TTB_IntersectionBuilderImplementation* builder)
      : TMultiCoreCalculationTask(calculation), Owner(calculation), Package(package),
        Builder(builder) {}

  // The leaves count on the tree's shared pair counter, which is not reset here.
  void Execute(TProgressHandler* progress, const TCancelQuery& cancel) override {
    const TTB_PairCallback callback = [this](int32_t a, int32_t b) {
      Builder->IntersectPairCallback(a, b);
    };
    for (const TTB_SceneBucket* bucket : Package) bucket->ForEachPair(callback, progress, cancel);
  }

  void Finish() override { Owner.ReturnBuilder(Builder); }

private:
  TMultiCoreCalculation_TBIntersection& Owner;
  const std::vector<const TTB_SceneBucket*>& Package;
  TTB_IntersectionBuilderImplementation* Builder;
};

TMultiCoreCalculation_TBIntersection::TMultiCoreCalculation_TBIntersection(
    TTB_Scene& scene, int32_t bucketsPerTask, TTB_SceneBucketTree& tree, int32_t workerCount)
    : Tree(tree), Scene(scene) {
  tree.CollectLeaves(Leaves);
  for (int32_t i = 0; i < workerCount; ++i) {
    Builders.push_back(
        std::make_unique<TTB_IntersectionBuilderImplementation>(&scene, false, &tree, false));
    Pool.push_back(Builders.back().get());
  }
  const size_t perTask = static_cast<size_t>(std::max(bucketsPerTask, 1));
  for (size_t first = 0; first < Leaves.size(); first += perTask)
    Packages.emplace_back(Leaves.begin() + first,
                          Leaves.begin() + std::min(first + perTask, Leaves.size()));
}

TMultiCoreCalculation_TBIntersection::~TMultiCoreCalculation_TBIntersection() = default;

TTB_IntersectionBuilderImplementation* TMultiCoreCalculation_TBIntersection::TakeBuilder() {
  // The pool holds one builder per worker thread; a runner with more threads gets more.
  if (Pool.empty()) {
    Builders.push_back(
        std::make_unique<TTB_IntersectionBuilderImplementation>(&Scene, false, &Tree, false));
    return Builders.back().get();
  }
  TTB_IntersectionBuilderImplementation* builder = Pool.back();
  Pool.pop_back();
  return builder;
}

void TMultiCoreCalculation_TBIntersection::ReturnBuilder(
    TTB_IntersectionBuilderImplementation* builder) {
  Pool.push_back(builder);
}

std::unique_ptr<TMultiCoreCalculationTask> TMultiCoreCalculation_TBIntersection::GetNextTask() {
  if (NextPackage >= Packages.size()) return nullptr;
  const auto& package = Packages[NextPackage++];
  return std::make_unique<TMultiCoreCalculationTask_TBIntersection>(*this, package, TakeBuilder());
}

std::unique_ptr<TTB_IntersectionContainer> TMultiCoreCalculation_TBIntersection::GetResult() {
  for (TTB_IntersectionBuilderImplementation* builder : Pool)
    if (auto container = builder->ExtractContainer()) Results.push_back(std::move(container));
  auto merged = std::make_unique<TTB_IntersectionContainer>();
  for (const auto& container : Results)
    for (int32_t i = 0; i < container->GetCount(); ++i) {
      const TTB_IntersectionRecord& r = container->GetIntersection(i);
      merged->Add(r.LowerTriangle, r.HigherTriangle, r.FirstEnd, r.SecondEnd);
    }
  return merged;
}
