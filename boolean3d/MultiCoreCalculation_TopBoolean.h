// The re-triangulation stage of the 3D booleans on the multi-core framework: packages of
// consecutive scene planes, each worker with its own number universe, predicates object and
// triangulator. Every package fills a work copy of its own, which borrows the shared
// triangulation's vertex points. The workers merge the copies' points into the shared
// triangulation in package order as the packages finish, and file the copies' edges by their
// lower points; the worker that merges the last one then numbers the copies' edges in
// first-seen order and places edges and triangles, on several threads. The result is the one that adding every copy in package order gives, whichever worker
// ran what.
#pragma once

#include "boolean3d/MultiCoreCalculation.h"
#include "boolean3d/TB_Triangulation.h"
#include "boolean3d/TB_Triangulator_Implementation.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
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
  // The edge lists of the worker's work copies, cleared between packages.
  TTB_WorkEdgeLists EdgeLists;
};

// The whole pages among bytes begin .. end - 1 of a mapping `size` bytes long, as a byte range
// [First, Last); empty when Last <= First. A page the range only partly covers may still be read.
struct TTB_PageRange {
  size_t First, Last;
};
TTB_PageRange TB_WholePagesWithin(size_t begin, size_t end, size_t size);

// A run of `pages` pages cut into blocks of `large` and of `small` pages (small < large, both
// at least 2): as many large ones as leave a rest that small ones fill, or fill but for a page.
struct TTB_PageBlocks {
  size_t Large, Small, Left;
};
TTB_PageBlocks TB_CutPages(size_t pages, size_t large, size_t small);

class TMultiCoreCalculation_TopBoolean : public TMultiCoreCalculation {
public:
  // The shared triangulation receives the packages' work; its vertex points must not change
  // meanwhile. The pipeline passes 5,000 planes per task.
  TMultiCoreCalculation_TopBoolean(TTB_Triangulation& target, int32_t planesPerTask,
                                   int32_t workerCount = MultiCoreThreadCount());
  // The same, with the target made by makeTarget (from the same scene and intersections) on
  // another thread while the packages are laid out: both read the scene only.
  TMultiCoreCalculation_TopBoolean(const TTB_Scene& scene,
                                   const TTB_IntersectionContainer& container,
                                   const std::function<TTB_Triangulation&()>& makeTarget,
                                   int32_t planesPerTask, int32_t workerCount);
  ~TMultiCoreCalculation_TopBoolean() override;

  std::unique_ptr<TMultiCoreCalculationTask> GetNextTask() override;
  int32_t GetTaskCount() const override { return PackageCount; }
  // Packages merged into the shared triangulation so far: all of them after a successful run.
  int32_t GetMergedPackageCount() const { return MergedPackages.load(); }
  // Test seam: called on the worker thread before each package with its number; what it raises
  // fails that package.
  void SetPackageHook(std::function<void(int32_t)> hook) { PackageHook = std::move(hook); }
  // Called once every package is triangulated, before the run ends: on the merging worker before
  // the edges and triangles are placed, or, for a large scene, on a thread of its own beside the
  // placing, which reads neither. From then on no worker reads the scene's weights or the
  // intersection records, and the caller may free them for the merge's room. The workers never read the
  // scene's plane lists or edge planes: the calculation copies what they need as it is made, and
  // the caller may free the edge planes from then on.
  void SetPlanesDoneHook(std::function<void()> hook) { PlanesDoneHook = std::move(hook); }
  // Test seam: the length in bytes of the triangle lists finished ahead of the merge from which
  // on they are released.
  void SetAheadReleaseBytes(size_t bytes) { AheadReleaseBytes = bytes; }
  // Test seam: the triangles from which on the workers' state is freed, the planes-done hook
  // called and the heaps trimmed beside the placing (where there are several threads).
  void SetReleaseBesideFrom(int32_t triangles) { TrimBesideFrom = triangles; }

  // Large pages but for the last, of which a large page would be resident whole.
  using TPointTable =
      std::vector<int32_t, TLargeBlockAllocator<int32_t, largeblocks::TLargePagesButTail>>;

  // The triangles of all packages, package after package, in one mapping of their own: the
  // pages below the next package to merge become record blocks of the pools as the merge moves
  // on, for the copies still to fill theirs (the pools unmap them in the end), instead of going
  // back to the system while the copies fault in fresh ones.
  class TTriangleLists {
  public:
    TTriangleLists() = default;
    TTriangleLists(const TTriangleLists&) = delete;
    TTriangleLists& operator=(const TTriangleLists&) = delete;
    ~TTriangleLists() { Free(); }
    // The pools must outlive the lists.
    void Allocate(size_t count, TTB_TriangulationBlockPools& pools);
    int32_t* Data() { return Lists; }
    size_t GetBytes() const { return Bytes; }
    // The lists of the first `count` triangles are no longer read.
    void ReleaseBelow(size_t count);
    // Nor those of the triangles begin .. end - 1: the whole pages among them go.
    void ReleaseRange(size_t begin, size_t end);
    // No list is read any more: every page not given yet goes to the pools.
    void GiveAll();
    // Unmaps what was not given to the pools.
    void Free();

  private:
    // The pages among bytes first .. last - 1 not given yet become pool blocks; a page left over
    // from a run of them goes back to the system.
    void Give(size_t first, size_t last);
    int32_t* Lists = nullptr;
    size_t Bytes = 0;
    size_t Released = 0;
    TTB_TriangulationBlockPools* Pools = nullptr;
    // Per page whether it is a pool's; ReleaseBelow and ReleaseRange may come from two threads.
    std::mutex GiveLock;
    std::vector<char> Given;
  };

private:
  friend class TMultiCoreCalculationTask_TopBoolean;
  void MakePackages(const TTB_Scene& scene);
  // Worker thread, with the package's finished copy: unless another worker is merging, merges
  // the points of the finished packages that are next in order, and after the last package the
  // edges and triangles of all.
  void AddFinished(int32_t package, std::unique_ptr<TTB_Triangulation> copy);
  // The merging worker, with the next copy in package order: its own points go into the target,
  // its edges, rewritten in the target's point ids, into the groups of their lower points.
  void MergePointsAndLinkEdges(int32_t package, TTB_Triangulation& copy);
  // Once every package is triangulated: beside the placing, for a large scene.
  void ReleaseWorkerState();
  // What the worker keeps from package to package: its triangulator, edge lists and numbers.
  static void ReleaseWorker(TMultiCoreTopBooleanWorker& worker);

  // Frees the workers' state and returns the heaps' free pages to the system beside the placing.
  std::jthread Trimmer;
  // Scenes of so many triangles or more have the workers' state freed and their heaps trimmed
  // beside the placing.
  int32_t TrimBesideFrom = int32_t{1} << 18;
  TTB_Triangulation* Target = nullptr;
  std::unique_ptr<TTB_IntersectionMap> Map;
  int32_t PlanesPerTask;
  int32_t PackageCount;
  // Threads that place the edges and triangles at the end.
  int32_t MergeThreadCount;
  // Read by the workers, to tell their last package.
  std::atomic<int32_t> NextPackage{0};
  // The copies' blocks, which become the target's as the copies are freed; before the copies.
  TTB_TriangulationBlockPools Pools;
  // Per package its finished work copy, until its triangles are placed.
  std::vector<std::unique_ptr<TTB_Triangulation>> Finished;
  // Per package its triangles and edge planes; one more start for the end.
  std::vector<TTB_PlanePackage> Packages;
  std::vector<size_t> PackageStart;
  TTriangleLists TriangleLists;
  // Per point the last occurrence of an edge linked there (see PlaceEdgesAndTriangles), for
  // the copies merged so far; per package the first occurrence of its edges, one more for the
  // end.
  TPointTable LastAt;
  std::vector<int64_t> EdgeBase;
  // Guards Finished (the slots) and the merge state.
  std::mutex MergeLock;
  bool Merging = false;
  int32_t NextPointMerge = 0;
  // Per package whether its triangle list is no longer read and not yet released, and those
  // lists' length: the packages finished ahead of the merge, which holds them back behind the
  // slowest package in work.
  std::vector<char> ListAhead;
  size_t ListsAhead = 0;
  size_t AheadReleaseBytes = size_t{1} << 18;
  std::atomic<int32_t> MergedPackages{0};
  std::vector<std::unique_ptr<TMultiCoreTopBooleanWorker>> Workers;
  std::vector<TMultiCoreTopBooleanWorker*> Pool;
  std::function<void(int32_t)> PackageHook;
  std::function<void()> PlanesDoneHook;
};
