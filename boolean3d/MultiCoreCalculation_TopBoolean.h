// The re-triangulation stage of the 3D booleans on the multi-core framework: packages of
// consecutive scene planes, each worker with its own number universe, predicates object and
// triangulator. Every package fills a work copy of its own, which borrows the shared
// triangulation's vertex points; the polling thread merges the finished copies into the shared
// triangulation in package order, so the result does not depend on which worker ran what.
#pragma once

#include "boolean3d/MultiCoreCalculation.h"
#include "boolean3d/TB_Triangulation.h"

#include <functional>
#include <memory>
#include <vector>

class TNumberUniverse32;
class TTB_Interface_Implementation;
class TTB_Triangulator_Implementation;

struct TMultiCoreTopBooleanWorker {
  TMultiCoreTopBooleanWorker();
  ~TMultiCoreTopBooleanWorker();
  std::unique_ptr<TNumberUniverse32> Universe;
  std::unique_ptr<TTB_Interface_Implementation> Interface;
  std::unique_ptr<TTB_Triangulator_Implementation> Triangulator;
  // The edge table of the worker's work copies, cleared between packages.
  TTB_PairIndex EdgeIndex;
};

class TMultiCoreCalculation_TopBoolean : public TMultiCoreCalculation {
public:
  // The shared triangulation receives the packages' work; its vertex points must not change
  // meanwhile. The pipeline passes 5,000 planes per task.
  TMultiCoreCalculation_TopBoolean(TTB_Triangulation& target, int32_t planesPerTask,
                                   int32_t workerCount = MultiCoreThreadCount());
  ~TMultiCoreCalculation_TopBoolean() override;

  std::unique_ptr<TMultiCoreCalculationTask> GetNextTask() override;
  int32_t GetTaskCount() const override { return PackageCount; }
  // Packages merged into the shared triangulation so far: all of them after a successful run.
  int32_t GetMergedPackageCount() const { return NextMerge; }
  // Test seam: called on the worker thread before each package with its number; what it raises
  // fails that package.
  void SetPackageHook(std::function<void(int32_t)> hook) { PackageHook = std::move(hook); }

private:
  friend class TMultiCoreCalculationTask_TopBoolean;
  // Polling thread: the finished packages that are next in order.
  void MergeFinished();

  TTB_Triangulation& Target;
  std::unique_ptr<TTB_IntersectionMap> Map;
  int32_t PlanesPerTask;
  int32_t PackageCount;
  int32_t NextPackage = 0;
  int32_t NextMerge = 0;
  // Per package its finished work copy until it is merged.
  std::vector<std::unique_ptr<TTB_Triangulation>> Finished;
  std::vector<std::unique_ptr<TMultiCoreTopBooleanWorker>> Workers;
  std::vector<TMultiCoreTopBooleanWorker*> Pool;
  std::function<void(int32_t)> PackageHook;
};
