// The re-triangulation stage of the 3D booleans on the multi-core framework: packages of
// consecutive scene planes, each worker with its own number universe, predicates object, work
// copy of the triangulation and triangulator, and the work copies merged at the end.
#pragma once

#include "boolean3d/MultiCoreCalculation.h"
#include "boolean3d/TB_Triangulation.h"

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
  std::unique_ptr<TTB_Triangulation> Triangulation;
  std::unique_ptr<TTB_Triangulator_Implementation> Triangulator;
};

class TMultiCoreCalculation_TopBoolean : public TMultiCoreCalculation {
public:
  // The pipeline passes 5,000 planes per task.
  TMultiCoreCalculation_TopBoolean(const TTB_Scene& scene, int32_t planesPerTask,
                                   const TTB_IntersectionContainer& container,
                                   int32_t workerCount = MultiCoreThreadCount());
  ~TMultiCoreCalculation_TopBoolean() override;

  std::unique_ptr<TMultiCoreCalculationTask> GetNextTask() override;
  int32_t GetTaskCount() const override { return PackageCount; }
  // After the run, on the polling thread: every work copy's points, edges and triangles
  // re-added to the shared triangulation. Points below its point count at the start are the
  // scene's vertex points, the same ids in every copy.
  void MergeInto(TTB_Triangulation& target);

private:
  friend class TMultiCoreCalculationTask_TopBoolean;

  const TTB_Scene& Scene;
  const TTB_IntersectionContainer& Container;
  int32_t PlanesPerTask;
  int32_t PackageCount;
  int32_t NextPackage = 0;
  std::vector<std::unique_ptr<TMultiCoreTopBooleanWorker>> Workers;
  std::vector<TMultiCoreTopBooleanWorker*> Pool;
};
