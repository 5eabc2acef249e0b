// Packages of scene planes re-triangulated on the worker threads, and the merge of their work.
#include "boolean3d/MultiCoreCalculation_TopBoolean.h"

#include "boolean3d/TB_Interface.h"
#include "boolean3d/TB_Triangulator_Implementation.h"
#include "geometry2d/NU_Universe32.h"

#include <algorithm>

TMultiCoreTopBooleanWorker::TMultiCoreTopBooleanWorker()
    : Universe(std::make_unique<TNumberUniverse32>()),
      Interface(std::make_unique<TTB_Interface_Implementation>(*Universe)) {}

TMultiCoreTopBooleanWorker::~TMultiCoreTopBooleanWorker() {
  // The triangulator's numbers live in the universe: it goes first.
  Triangulator.reset();
}

namespace {

// The copy's own points, edges and triangles re-added to the target; the points below the
// copy's first own point are the target's vertex points themselves.
void MergeWorkCopy(const TTB_Triangulation& copy, TTB_Triangulation& target) {
  const int32_t base = copy.GetVertexPointCount();
  std::vector<TTB_TriangulationPoint*> points(static_cast<size_t>(copy.GetPointCount() - base));
  for (int32_t id = base; id < copy.GetPointCount(); ++id)
    points[id - base] = target.AddPoint(*copy.GetPoint(id));
  const auto mapPoint = [&](const TTB_TriangulationPoint* p) {
    return p->Id < base ? target.GetPoint(p->Id) : points[p->Id - base];
  };
  std::vector<TTB_TriangulationEdge*> edges(static_cast<size_t>(copy.GetEdgeCount()));
  for (int32_t id = 0; id < copy.GetEdgeCount(); ++id) {
    const TTB_TriangulationEdge& e = *copy.GetEdge(id);
    edges[id] = target.AddEdge(mapPoint(e.A), mapPoint(e.B));
  }
  for (int32_t id = 0; id < copy.GetTriangleCount(); ++id) {
    const TTB_TriangulationTriangle& t = *copy.GetTriangle(id);
    TTB_TriangulationTriangle* added = target.AddTriangle(
        edges[t.Edges[0]->Id], edges[t.Edges[1]->Id], edges[t.Edges[2]->Id], t.Plane);
    added->Source = t.Source;
    added->Weight = t.Weight;
  }
}

} // namespace

class TMultiCoreCalculationTask_TopBoolean : public TMultiCoreCalculationTask {
public:
  TMultiCoreCalculationTask_TopBoolean(TMultiCoreCalculation_TopBoolean& calculation,
                                       int32_t package, TMultiCoreTopBooleanWorker* worker)
      : TMultiCoreCalculationTask(calculation), Owner(calculation), Package(package),
        Worker(worker) {}

  // Neither reports progress nor asks the cancel query: a package is short.
  void Execute(TProgressHandler*, const TCancelQuery&) override {
    if (Owner.PackageHook) Owner.PackageHook(Package);
    auto copy = std::make_unique<TTB_Triangulation>(Owner.Target, *Worker->Interface);
    Worker->EdgeIndex.Clear();
    copy->TakeEdgeIndex(std::move(Worker->EdgeIndex));
    if (!Worker->Triangulator)
      Worker->Triangulator = std::make_unique<TTB_Triangulator_Implementation>(
          *copy, *Worker->Universe, *Owner.Map);
    Worker->Triangulator->SetTriangulation(*copy);
    const int32_t first = Package * Owner.PlanesPerTask;
    const int32_t last =
        std::min(first + Owner.PlanesPerTask - 1, Owner.Target.GetScene().GetPlaneCount() - 1);
    for (int32_t plane = first; plane <= last; ++plane)
      Worker->Triangulator->TriangulatePlane(plane);
    Worker->EdgeIndex = copy->ReturnEdgeIndex();
    Result = std::move(copy);
  }

  void Finish() override {
    Owner.Pool.push_back(Worker);
    if (!Result) return;
    Owner.Finished[Package] = std::move(Result);
    Owner.MergeFinished();
  }

private:
  TMultiCoreCalculation_TopBoolean& Owner;
  int32_t Package;
  TMultiCoreTopBooleanWorker* Worker;
  // Set when the whole package is done.
  std::unique_ptr<TTB_Triangulation> Result;
};

TMultiCoreCalculation_TopBoolean::TMultiCoreCalculation_TopBoolean(TTB_Triangulation& target,
                                                                   int32_t planesPerTask,
                                                                   int32_t workerCount)
    : Target(target),
      Map(std::make_unique<TTB_IntersectionMap>(target.GetContainer(), target.GetScene())),
      PlanesPerTask(std::max(planesPerTask, 1)) {
  for (int32_t i = 0; i < workerCount; ++i) {
    Workers.push_back(std::make_unique<TMultiCoreTopBooleanWorker>());
    Pool.push_back(Workers.back().get());
  }
  PackageCount = (target.GetScene().GetPlaneCount() + PlanesPerTask - 1) / PlanesPerTask;
  Finished.resize(PackageCount);
}

TMultiCoreCalculation_TopBoolean::~TMultiCoreCalculation_TopBoolean() = default;

std::unique_ptr<TMultiCoreCalculationTask> TMultiCoreCalculation_TopBoolean::GetNextTask() {
  if (NextPackage >= PackageCount) return nullptr;
  if (Pool.empty()) throw EKorvane("no triangulation available!");
  TMultiCoreTopBooleanWorker* worker = Pool.back();
  Pool.pop_back();
  return std::make_unique<TMultiCoreCalculationTask_TopBoolean>(*this, NextPackage++, worker);
}

void TMultiCoreCalculation_TopBoolean::MergeFinished() {
  while (NextMerge < PackageCount && Finished[NextMerge]) {
    MergeWorkCopy(*Finished[NextMerge], Target);
    Finished[NextMerge].reset();
    ++NextMerge;
  }
}
