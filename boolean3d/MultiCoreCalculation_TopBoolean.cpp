// Packages of scene planes re-triangulated on the worker threads, and the merge of their work.
#include "boolean3d/MultiCoreCalculation_TopBoolean.h"

#include "boolean3d/TB_Interface.h"
#include "boolean3d/TB_Parallel.h"
#include "boolean3d/TB_Triangulator_Implementation.h"
#include "boolean3d/TB_UnsetVector.h"
#include "geometry2d/NU_Universe32.h"

#include <algorithm>
#include <climits>

TMultiCoreTopBooleanWorker::TMultiCoreTopBooleanWorker()
    : Universe(std::make_unique<TNumberUniverse32>()),
      Interface(std::make_unique<TTB_Interface_Implementation>(*Universe)) {}

TMultiCoreTopBooleanWorker::~TMultiCoreTopBooleanWorker() {
  // The triangulator's numbers live in the universe: it goes first.
  Triangulator.reset();
}

namespace {

// The copies' edges and triangles added to the target, as adding each copy's edges and then its
// triangles, copy by copy, would: an edge already met keeps its id and direction, a new one gets
// the next id. The copies' own points are in the target already (pointIds); the copies are freed.
//
// Every edge of the target and of the copies is an occurrence, numbered in that order. The
// occurrences are grouped by their lower point, each thread taking a range of points; within a
// group the first occurrence of a pair owns the later ones. The owners get the new ids in
// occurrence order, and each copy's triangles take the ids of their edges' owners.
void PlaceEdgesAndTriangles(TTB_Triangulation& target, TTB_TriangulationBlockPools& pools,
                            std::vector<std::unique_ptr<TTB_Triangulation>>& copies,
                            const std::vector<std::vector<int32_t>>& pointIds,
                            int32_t threadCount) {
  const int32_t packages = static_cast<int32_t>(copies.size());
  // Every point is in: the point table goes before the numbering's own tables come.
  target.ReleaseLookups();
  const int32_t oldEdges = target.GetEdgeCount(), oldTriangles = target.GetTriangleCount();
  // Per package its first occurrence and first triangle; one more for the end.
  std::vector<int64_t> edgeBase(packages + 1), triangleBase(packages + 1);
  edgeBase[0] = oldEdges;
  triangleBase[0] = oldTriangles;
  for (int32_t p = 0; p < packages; ++p) {
    edgeBase[p + 1] = edgeBase[p] + copies[p]->GetEdgeCount();
    triangleBase[p + 1] = triangleBase[p] + copies[p]->GetTriangleCount();
  }
  if (edgeBase[packages] > INT32_MAX || triangleBase[packages] > INT32_MAX)
    throw EKorvane("too many triangulation edges");
  const int32_t occurrences = static_cast<int32_t>(edgeBase[packages]);
  const auto targetId = [&](int32_t package, int32_t point) {
    const int32_t base = copies[package]->GetVertexPointCount();
    return point < base ? point : pointIds[package][point - base];
  };

  // The occurrence owning each one: the first of its pair. The occurrences are grouped by their
  // lower point, each thread taking a range of points and reading every edge once, and each
  // group is then ordered by the higher points (of the group's occurrences alone: the pairs
  // would take twice the room of these while the copies are all held).
  TTB_UnsetVector<int32_t> owner(static_cast<size_t>(occurrences));
  TTB_UnsetVector<int32_t> higher(static_cast<size_t>(occurrences));
  const int64_t pointCount = target.GetPointCount();
  const int32_t ranges = std::max(1, std::min(threadCount, static_cast<int32_t>(pointCount)));
  parallelparts::ForEachPart(static_cast<size_t>(ranges), static_cast<size_t>(threadCount), [&](int32_t r) {
    const auto low = static_cast<int32_t>(pointCount * r / ranges);
    const auto high = static_cast<int32_t>(pointCount * (r + 1) / ranges);
    // Meanwhile each of the range's occurrences links to the one before it with the same lower
    // point, in its own owner slot, which no other range touches and which gets its owner only
    // once the group is laid out.
    std::vector<int32_t> last(static_cast<size_t>(high - low), -1);
    const auto visit = [&](int32_t o, int32_t a, int32_t b) {
      const int32_t lower = std::min(a, b);
      if (lower < low || lower >= high) return;
      owner[o] = last[lower - low];
      last[lower - low] = o;
      higher[o] = std::max(a, b);
    };
    for (int32_t id = 0; id < oldEdges; ++id) {
      const TTB_TriangulationEdge& e = *target.GetEdge(id);
      visit(id, e.A, e.B);
    }
    for (int32_t p = 0; p < packages; ++p) {
      const TTB_Triangulation& copy = *copies[p];
      const auto base = static_cast<int32_t>(edgeBase[p]);
      for (int32_t id = 0; id < copy.GetEdgeCount(); ++id) {
        const TTB_TriangulationEdge& e = *copy.GetEdge(id);
        visit(base + id, targetId(p, e.A), targetId(p, e.B));
      }
    }
    std::vector<int32_t> group;
    for (const int32_t end : last) {
      // The group in occurrence order: its links followed from its last occurrence back.
      group.clear();
      for (int32_t o = end; o >= 0; o = owner[o]) group.push_back(o);
      std::reverse(group.begin(), group.end());
      // Stable by higher point: the first of each pair leads its run.
      std::stable_sort(group.begin(), group.end(),
                       [&](int32_t a, int32_t b) { return higher[a] < higher[b]; });
      for (auto it = group.begin(); it != group.end(); ++it)
        owner[*it] =
            it != group.begin() && higher[*(it - 1)] == higher[*it] ? owner[*(it - 1)] : *it;
    }
  });
  TTB_UnsetVector<int32_t>().swap(higher);
  // New ids: the owners in occurrence order after the target's own edges.
  std::vector<int32_t> newEdges(packages + 1, 0);
  parallelparts::ForEachPart(static_cast<size_t>(packages), static_cast<size_t>(threadCount), [&](int32_t p) {
    int32_t n = 0;
    for (int64_t o = edgeBase[p]; o < edgeBase[p + 1]; ++o) n += owner[o] == o;
    newEdges[p + 1] = n;
  });
  newEdges[0] = oldEdges;
  for (int32_t p = 0; p < packages; ++p) newEdges[p + 1] += newEdges[p];
  target.AppendUnset(newEdges[packages] - oldEdges,
                     static_cast<int32_t>(triangleBase[packages]) - oldTriangles);
  // Each occurrence's edge id then takes its owner slot, as -1 - id, so that a slot still
  // holding an owner (0 or more) tells itself apart: first the owners' own slots, then those of
  // the occurrences they own, which read only owners' slots.
  for (int32_t id = 0; id < oldEdges; ++id) owner[id] = -1 - id;
  parallelparts::ForEachPart(static_cast<size_t>(packages), static_cast<size_t>(threadCount), [&](int32_t p) {
    int32_t next = newEdges[p];
    for (int64_t o = edgeBase[p]; o < edgeBase[p + 1]; ++o)
      if (owner[o] == o) owner[o] = -1 - next++;
  });
  parallelparts::ForEachPart(static_cast<size_t>(packages), static_cast<size_t>(threadCount), [&](int32_t p) {
    for (int64_t o = edgeBase[p]; o < edgeBase[p + 1]; ++o)
      if (owner[o] >= 0) owner[o] = owner[owner[o]];
  });
  // Each copy read once more, then freed.
  parallelparts::ForEachPart(static_cast<size_t>(packages), static_cast<size_t>(threadCount), [&](int32_t p) {
    const TTB_Triangulation& copy = *copies[p];
    const auto edge = [&](int32_t e) { return -1 - owner[edgeBase[p] + e]; };
    int32_t next = newEdges[p];
    for (int32_t id = 0; id < copy.GetEdgeCount(); ++id) {
      // The owners are the ones that got the package's new ids, in order.
      if (edge(id) != next) continue;
      const TTB_TriangulationEdge& e = *copy.GetEdge(id);
      target.AppendedEdge(next++, pools) = {targetId(p, e.A), targetId(p, e.B)};
    }
    for (int32_t id = 0; id < copy.GetTriangleCount(); ++id) {
      const TTB_TriangulationTriangle& t = *copy.GetTriangle(id);
      const int32_t at = static_cast<int32_t>(triangleBase[p]) + id;
      target.AppendedTriangle(at, pools) = {{edge(t.Edges[0]), edge(t.Edges[1]), edge(t.Edges[2])},
                                            t.Plane, t.Source, t.Weight};
    }
    copies[p].reset();
  });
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
    auto copy = std::make_unique<TTB_Triangulation>(Owner.Target, *Worker->Interface, &Owner.Pools);
    Worker->EdgeLists.Clear();
    copy->TakeEdgeLists(std::move(Worker->EdgeLists));
    if (!Worker->Triangulator)
      Worker->Triangulator = std::make_unique<TTB_Triangulator_Implementation>(
          *copy, *Worker->Universe, *Owner.Map);
    Worker->Triangulator->SetTriangulation(*copy);
    const int32_t first = Package * Owner.PlanesPerTask;
    const int32_t last =
        std::min(first + Owner.PlanesPerTask - 1, Owner.Target.GetScene().GetPlaneCount() - 1);
    for (int32_t plane = first; plane <= last; ++plane)
      Worker->Triangulator->TriangulatePlane(plane);
    Worker->EdgeLists = copy->ReturnEdgeLists();
    Owner.AddFinished(Package, std::move(copy));
  }

  void Finish() override { Owner.Pool.push_back(Worker); }

private:
  TMultiCoreCalculation_TopBoolean& Owner;
  int32_t Package;
  TMultiCoreTopBooleanWorker* Worker;
};

TMultiCoreCalculation_TopBoolean::TMultiCoreCalculation_TopBoolean(TTB_Triangulation& target,
                                                                   int32_t planesPerTask,
                                                                   int32_t workerCount)
    : Target(target),
      Map(std::make_unique<TTB_IntersectionMap>(target.GetContainer(), target.GetScene())),
      PlanesPerTask(std::max(planesPerTask, 1)),
      MergeThreadCount(std::clamp(workerCount, 1,
                                  static_cast<int32_t>(TB_ProcessorThreadCount()))) {
  for (int32_t i = 0; i < workerCount; ++i) {
    Workers.push_back(std::make_unique<TMultiCoreTopBooleanWorker>());
    Pool.push_back(Workers.back().get());
  }
  PackageCount = (target.GetScene().GetPlaneCount() + PlanesPerTask - 1) / PlanesPerTask;
  Finished.resize(PackageCount);
  PointIds.resize(PackageCount);
}

TMultiCoreCalculation_TopBoolean::~TMultiCoreCalculation_TopBoolean() = default;

std::unique_ptr<TMultiCoreCalculationTask> TMultiCoreCalculation_TopBoolean::GetNextTask() {
  if (NextPackage >= PackageCount) return nullptr;
  if (Pool.empty()) throw EKorvane("no triangulation available!");
  TMultiCoreTopBooleanWorker* worker = Pool.back();
  Pool.pop_back();
  return std::make_unique<TMultiCoreCalculationTask_TopBoolean>(*this, NextPackage++, worker);
}

void TMultiCoreCalculation_TopBoolean::AddFinished(int32_t package,
                                                   std::unique_ptr<TTB_Triangulation> copy) {
  std::unique_lock<std::mutex> lock(MergeLock);
  Finished[package] = std::move(copy);
  if (Merging) return;
  Merging = true;
  // Only the merging worker touches the target and the next copies' point ids; whoever stores a
  // copy the merger has not looked at yet finds it still merging.
  while (NextPointMerge < PackageCount && Finished[NextPointMerge]) {
    const TTB_Triangulation& next = *Finished[NextPointMerge];
    std::vector<int32_t>& ids = PointIds[NextPointMerge];
    lock.unlock();
    const int32_t base = next.GetVertexPointCount();
    ids.resize(static_cast<size_t>(next.GetPointCount() - base));
    for (int32_t id = base; id < next.GetPointCount(); ++id)
      ids[id - base] = Target.AddPoint(*next.GetPoint(id))->Id;
    lock.lock();
    ++NextPointMerge;
  }
  Merging = NextPointMerge == PackageCount;
  if (!Merging) return;
  // Every package is in: the copies are no longer touched by anyone else.
  lock.unlock();
  ReleaseWorkerState();
  if (PlanesDoneHook) PlanesDoneHook();
  PlaceEdgesAndTriangles(Target, Pools, Finished, PointIds, MergeThreadCount);
  PointIds.clear();
  MergedPackages.store(PackageCount);
}

void TMultiCoreCalculation_TopBoolean::ReleaseWorkerState() {
  // Every package is triangulated: the intersection map and what each worker kept from package
  // to package (its triangulator and edge lists) have no reader left, and the merge needs the
  // room.
  Map.reset();
  for (const auto& worker : Workers) {
    worker->Triangulator.reset();
    worker->EdgeLists = {};
  }
}
