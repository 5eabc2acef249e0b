// Packages of scene planes re-triangulated on the worker threads, and the merge of their work.
#include "boolean3d/MultiCoreCalculation_TopBoolean.h"

#include "boolean3d/TB_Interface.h"
#include "boolean3d/TB_Triangulator_Implementation.h"
#include "geometry2d/NU_Universe32.h"

#include <algorithm>
#include <unordered_map>

TMultiCoreTopBooleanWorker::TMultiCoreTopBooleanWorker()
    : Universe(std::make_unique<TNumberUniverse32>()),
      Interface(std::make_unique<TTB_Interface_Implementation>(*Universe)) {}

TMultiCoreTopBooleanWorker::~TMultiCoreTopBooleanWorker() {
  // The triangulator's numbers live in the universe: it goes first.
  Triangulator.reset();
  Triangulation.reset();
}

class TMultiCoreCalculationTask_TopBoolean : public TMultiCoreCalculationTask {
public:
  TMultiCoreCalculationTask_TopBoolean(TMultiCoreCalculation_TopBoolean& calculation,
                                       int32_t firstPlane, TMultiCoreTopBooleanWorker* worker)
      : TMultiCoreCalculationTask(calculation), Owner(calculation), FirstPlane(firstPlane),
        Worker(worker) {}

  // Neither reports progress nor asks the cancel query: a package is short.
  void Execute(TProgressHandler*, const TCancelQuery&) override {
    if (!Worker->Triangulator) {
      Worker->Triangulation = std::make_unique<TTB_Triangulation>(Owner.Scene, *Worker->Interface,
                                                                  Owner.Container, true);
      Worker->Triangulator = std::make_unique<TTB_Triangulator_Implementation>(
          *Worker->Triangulation, *Worker->Universe);
    }
    const int32_t last =
        std::min(FirstPlane + Owner.PlanesPerTask - 1, Owner.Scene.GetPlaneCount() - 1);
    for (int32_t plane = FirstPlane; plane <= last; ++plane)
      Worker->Triangulator->TriangulatePlane(plane);
  }

  void Finish() override { Owner.Pool.push_back(Worker); }

private:
  TMultiCoreCalculation_TopBoolean& Owner;
  int32_t FirstPlane;
  TMultiCoreTopBooleanWorker* Worker;
};

TMultiCoreCalculation_TopBoolean::TMultiCoreCalculation_TopBoolean(
    const TTB_Scene& scene, int32_t planesPerTask, const TTB_IntersectionContainer& container,
    int32_t workerCount)
    : Scene(scene), Container(container), PlanesPerTask(std::max(planesPerTask, 1)) {
  for (int32_t i = 0; i < workerCount; ++i) {
    Workers.push_back(std::make_unique<TMultiCoreTopBooleanWorker>());
    Pool.push_back(Workers.back().get());
  }
  PackageCount = (scene.GetPlaneCount() + PlanesPerTask - 1) / PlanesPerTask;
}

TMultiCoreCalculation_TopBoolean::~TMultiCoreCalculation_TopBoolean() = default;

std::unique_ptr<TMultiCoreCalculationTask> TMultiCoreCalculation_TopBoolean::GetNextTask() {
  if (NextPackage >= PackageCount) return nullptr;
  if (Pool.empty()) throw EKorvane("no triangulation available!");
  TMultiCoreTopBooleanWorker* worker = Pool.back();
  Pool.pop_back();
  const int32_t first = NextPackage++ * PlanesPerTask;
  return std::make_unique<TMultiCoreCalculationTask_TopBoolean>(*this, first, worker);
}

void TMultiCoreCalculation_TopBoolean::MergeInto(TTB_Triangulation& target) {
  const int32_t base = target.GetPointCount();
  for (TMultiCoreTopBooleanWorker* worker : Pool) {
    if (!worker->Triangulation) continue;
    const TTB_Triangulation& copy = *worker->Triangulation;
    std::unordered_map<int32_t, TTB_TriangulationPoint*> points;
    std::unordered_map<int32_t, TTB_TriangulationEdge*> edges;
    for (int32_t id = base; id < copy.GetPointCount(); ++id)
      points[id] = target.AddPoint(copy.GetPoint(id)->Planes);
    const auto mapPoint = [&](const TTB_TriangulationPoint* p) {
      if (p->Id < base) return target.GetPoint(p->Id);
      const auto found = points.find(p->Id);
      if (found == points.end()) throw EKorvane("invalid triangulation node");
      return found->second;
    };
    for (int32_t id = 0; id < copy.GetEdgeCount(); ++id) {
      const TTB_TriangulationEdge& e = *copy.GetEdge(id);
      edges[id] = target.AddEdge(mapPoint(e.A), mapPoint(e.B));
    }
    for (int32_t id = 0; id < copy.GetTriangleCount(); ++id) {
      const TTB_TriangulationTriangle& t = *copy.GetTriangle(id);
      TTB_TriangulationEdge* mapped[3];
      for (int32_t k = 0; k < 3; ++k) {
        const auto found = edges.find(t.Edges[k]->Id);
        if (found == edges.end()) throw EKorvane("invalid triangulation edge");
        mapped[k] = found->second;
      }
      TTB_TriangulationTriangle* added =
          target.AddTriangle(mapped[0], mapped[1], mapped[2], t.Plane);
      added->Source = t.Source;
      added->Weight = t.Weight;
    }
  }
}
