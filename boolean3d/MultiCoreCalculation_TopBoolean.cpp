// Packages of scene planes re-triangulated on the worker threads, and the merge of their work.
#include "boolean3d/MultiCoreCalculation_TopBoolean.h"

#include "boolean3d/TB_Interface.h"
#include "boolean3d/TB_Parallel.h"
#include "boolean3d/TB_Triangulator_Implementation.h"
#include "geometry2d/NU_Universe32.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>

TMultiCoreTopBooleanWorker::TMultiCoreTopBooleanWorker()
    : Universe(std::make_unique<TNumberUniverse32>()),
      Interface(std::make_unique<TTB_Interface_Implementation>(*Universe)) {}

TMultiCoreTopBooleanWorker::~TMultiCoreTopBooleanWorker() {
  // The triangulator's numbers live in the universe: it goes first.
  Triangulator.reset();
}

namespace {

constexpr int64_t RecordBlockSize = int64_t{1} << TB_RecordBlockBits;

// The first occurrence after `count` of them that starts a whole block of records.
int64_t WholeBlocks(int64_t count) { return (count + RecordBlockSize - 1) & ~(RecordBlockSize - 1); }

// Links the edge record, occurrence o, into the group of its lower point: the group's last
// occurrence linked goes into the record (A), with the higher point (B, complemented where the
// record runs from the higher point down); the lower point is the group's.
void LinkEdge(std::span<int32_t> lastAt, int32_t o, TTB_TriangulationEdge& e) {
  const int32_t lower = std::min(e.A, e.B), higher = std::max(e.A, e.B);
  e = {std::exchange(lastAt[static_cast<size_t>(lower)], o), e.A == lower ? higher : ~higher};
}

// The copies' edges and triangles added to the target, as adding each copy's edges and then its
// triangles, copy by copy, would: an edge already met keeps its id and direction, a new one gets
// the next id. The copies' own points are in the target already, and their edges linked in
// lastAt (each copy's occurrences from edgeBase on); the copies are freed.
//
// Every edge of the target and of the copies is an occurrence, numbered in that order (each copy
// from a whole block of records on). The occurrences are grouped by their lower point; within a
// group the first occurrence of a pair owns the later ones. The owners get the new ids in occurrence order, and each copy's triangles
// take the ids of their edges' owners. The records themselves hold what the grouping needs, a
// table of four bytes an occurrence would come on top of all the copies at once.
void PlaceEdgesAndTriangles(TTB_Triangulation& target, TTB_TriangulationBlockPools& pools,
                            std::vector<std::unique_ptr<TTB_Triangulation>>& copies,
                            TMultiCoreCalculation_TopBoolean::TPointTable& lastAt,
                            const std::vector<int64_t>& edgeBase, int32_t threadCount) {
  const int32_t packages = static_cast<int32_t>(copies.size());
  const auto threads = static_cast<size_t>(threadCount);
  // Every point is in: the point table goes before the numbering's own tables come.
  target.ReleaseLookups();
  const int32_t oldEdges = target.GetEdgeCount(), oldTriangles = target.GetTriangleCount();
  // Per package its first triangle; one more for the end. Each copy's occurrences start at a
  // whole block of records, so that an occurrence's record is found through one table of blocks
  // (the gaps own nothing and take no ids).
  constexpr int BlockBits = TB_RecordBlockBits;
  constexpr int64_t BlockSize = RecordBlockSize;
  std::vector<int64_t> triangleBase(packages + 1);
  triangleBase[0] = oldTriangles;
  for (int32_t p = 0; p < packages; ++p)
    triangleBase[p + 1] = triangleBase[p] + copies[p]->GetTriangleCount();
  if (triangleBase[packages] > INT32_MAX) throw EKorvane("too many triangulation edges");
  const auto occurrences = static_cast<size_t>(edgeBase[packages]);
  std::vector<TTB_TriangulationEdge*> blocks(occurrences >> BlockBits, nullptr);
  for (int64_t b = 0; b < edgeBase[0] >> BlockBits; ++b)
    blocks[static_cast<size_t>(b)] = target.GetEdgeBlock(static_cast<size_t>(b));
  for (int32_t p = 0; p < packages; ++p)
    for (int64_t b = 0; b < WholeBlocks(copies[p]->GetEdgeCount()) >> BlockBits; ++b)
      blocks[static_cast<size_t>((edgeBase[p] >> BlockBits) + b)] =
          copies[p]->GetEdgeBlock(static_cast<size_t>(b));
  const auto record = [&](int32_t o) -> TTB_TriangulationEdge& {
    return blocks[static_cast<size_t>(o) >> BlockBits][o & (BlockSize - 1)];
  };

  // The copies' edges were linked as they were merged; the target's own join their groups now
  // (it keeps them intact while the packages run). In whatever order the records were linked,
  // each group is ordered by higher point and occurrence below.
  lastAt.resize(static_cast<size_t>(target.GetPointCount()), -1);
  for (int32_t id = 0; id < oldEdges; ++id) LinkEdge(lastAt, id, target.GetWritableEdge(id));

  // An owner's record gets its ends back; any other record holds -1 - its owner in A. A bit per
  // owner, set in a table of the range's thread (a locked operation per owner in a shared one
  // would hold up the records' reads), the tables joined afterwards.
  const size_t words = occurrences / 64 + 1;
  std::vector<std::vector<uint64_t>> ownerTables;
  std::vector<size_t> freeTables;
  std::mutex tableLock;
  parallelparts::ForEachRange(lastAt.size(), 4096, threads, [&](size_t begin, size_t end) {
    // A table free at the start, its own until given back (as many as threads at most).
    size_t table = 0;
    std::vector<uint64_t> owners;
    {
      const std::lock_guard<std::mutex> guard(tableLock);
      if (freeTables.empty()) {
        ownerTables.emplace_back();
        freeTables.push_back(ownerTables.size() - 1);
      }
      table = freeTables.back();
      freeTables.pop_back();
      owners = std::move(ownerTables[table]);
    }
    owners.resize(words, 0);
    // Per occurrence its higher point, itself and its record: in occurrence order within a higher
    // point, so that the first of each pair leads its run.
    struct TMember {
      int32_t Higher, Occurrence;
      TTB_TriangulationEdge* Record;
      bool operator<(const TMember& m) const {
        return Higher != m.Higher ? Higher < m.Higher : Occurrence < m.Occurrence;
      }
    };
    std::vector<TMember> group;
    for (size_t lower = begin; lower < end; ++lower) {
      group.clear();
      for (int32_t o = lastAt[lower]; o >= 0;) {
        TTB_TriangulationEdge& e = record(o);
        group.push_back({e.B >= 0 ? e.B : ~e.B, o, &e});
        o = e.A;
      }
      // A point is the lower end of a few edges: an insertion sort for those.
      if (group.size() <= 16) {
        for (size_t i = 1; i < group.size(); ++i)
          for (size_t j = i; j > 0 && group[j] < group[j - 1]; --j)
            std::swap(group[j], group[j - 1]);
      } else {
        std::sort(group.begin(), group.end());
      }
      int32_t owner = -1;
      for (auto it = group.begin(); it != group.end(); ++it) {
        TTB_TriangulationEdge& e = *it->Record;
        if (it != group.begin() && (it - 1)->Higher == it->Higher) {
          e = {-1 - owner, -1};
          continue;
        }
        owner = it->Occurrence;
        owners[static_cast<size_t>(owner) >> 6] |= uint64_t{1} << (owner & 63);
        const auto lowerId = static_cast<int32_t>(lower);
        e = e.B >= 0 ? TTB_TriangulationEdge{lowerId, e.B} : TTB_TriangulationEdge{~e.B, lowerId};
      }
    }
    const std::lock_guard<std::mutex> guard(tableLock);
    ownerTables[table] = std::move(owners);
    freeTables.push_back(table);
  });
  TMultiCoreCalculation_TopBoolean::TPointTable().swap(lastAt);
  std::vector<uint64_t> owners =
      ownerTables.empty() ? std::vector<uint64_t>() : std::move(ownerTables[0]);
  owners.resize(words, 0);
  for (size_t t = 1; t < ownerTables.size(); ++t)
    for (size_t w = 0; w < words; ++w) owners[w] |= ownerTables[t][w];
  ownerTables.clear();
  // An owner's new id is the count of owners before it: the target's edges own themselves.
  std::vector<int32_t> ownersBefore(words + 1, 0);
  for (size_t w = 0; w < words; ++w)
    ownersBefore[w + 1] = ownersBefore[w] + std::popcount(owners[w]);
  const auto newId = [&](int32_t owner) {
    const auto at = static_cast<size_t>(owner);
    const uint64_t below = owners[at >> 6] & ((uint64_t{1} << (at & 63)) - 1);
    return ownersBefore[at >> 6] + std::popcount(below);
  };
  target.AppendUnset(ownersBefore[words] - oldEdges,
                     static_cast<int32_t>(triangleBase[packages]) - oldTriangles);
  // Each copy read once more, then freed. A copy's owners follow one another in the new ids, from
  // the count of owners before its first occurrence on: each of its edges' new id is noted once
  // for its triangles.
  parallelparts::ForEachPart(static_cast<size_t>(packages), threads, [&](int32_t p) {
    const TTB_Triangulation& copy = *copies[p];
    const auto base = static_cast<int32_t>(edgeBase[p]);
    std::vector<int32_t> ids(static_cast<size_t>(copy.GetEdgeCount()));
    int32_t next = newId(base);
    for (int32_t id = 0; id < copy.GetEdgeCount(); ++id) {
      const TTB_TriangulationEdge& e = *copy.GetEdge(id);
      if (e.A < 0) {
        ids[static_cast<size_t>(id)] = newId(-1 - e.A);
        continue;
      }
      ids[static_cast<size_t>(id)] = next;
      target.AppendedEdge(next++, pools) = e;
    }
    for (int32_t id = 0; id < copy.GetTriangleCount(); ++id) {
      const TTB_TriangulationTriangle& t = *copy.GetTriangle(id);
      const int32_t at = static_cast<int32_t>(triangleBase[p]) + id;
      const auto edge = [&](int32_t k) { return ids[static_cast<size_t>(t.Edges[k])]; };
      target.AppendedTriangle(at, pools) = {{edge(0), edge(1), edge(2)}, t.Source, t.Weight};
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
    auto copy = std::make_unique<TTB_Triangulation>(*Owner.Target, *Worker->Interface, &Owner.Pools);
    Worker->EdgeLists.Clear();
    copy->TakeEdgeLists(std::move(Worker->EdgeLists));
    if (!Worker->Triangulator)
      Worker->Triangulator = std::make_unique<TTB_Triangulator_Implementation>(
          *copy, *Worker->Universe, *Owner.Map);
    Worker->Triangulator->SetTriangulation(*copy);
    Worker->Triangulator->SetPackage(&Owner.Packages[static_cast<size_t>(Package)]);
    const int32_t first = Package * Owner.PlanesPerTask;
    const int32_t last =
        std::min(first + Owner.PlanesPerTask - 1, Owner.Target->GetScene().GetPlaneCount() - 1);
    Worker->Triangulator->TriangulatePlanes(first, last);
    Worker->EdgeLists = copy->ReturnEdgeLists();
    // The merge reads the copy's records only: its point table would wait in the worker's heap
    // for the merge's end.
    copy->ReleaseLookups();
    // No package is left to hand out, so none comes to this worker again: what it kept from
    // package to package goes now, while the packages still running end, instead of piling up
    // under the last ones.
    if (Owner.NextPackage.load() >= Owner.PackageCount)
      TMultiCoreCalculation_TopBoolean::ReleaseWorker(*Worker);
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
    : TMultiCoreCalculation_TopBoolean(
          target.GetScene(), target.GetContainer(),
          [&target]() -> TTB_Triangulation& { return target; }, planesPerTask, workerCount) {}

TMultiCoreCalculation_TopBoolean::TMultiCoreCalculation_TopBoolean(
    const TTB_Scene& scene, const TTB_IntersectionContainer& container,
    const std::function<TTB_Triangulation&()>& makeTarget, int32_t planesPerTask,
    int32_t workerCount)
    : PlanesPerTask(std::max(planesPerTask, 1)),
      MergeThreadCount(std::clamp(workerCount, 1,
                                  static_cast<int32_t>(TB_ProcessorThreadCount()))) {
  for (int32_t i = 0; i < workerCount; ++i) {
    Workers.push_back(std::make_unique<TMultiCoreTopBooleanWorker>());
    Pool.push_back(Workers.back().get());
  }
  PackageCount = (scene.GetPlaneCount() + PlanesPerTask - 1) / PlanesPerTask;
  // The copies' records come from the pools, and each worker lists its copy's edges: their room
  // is mapped now, before the workers start, so that no worker maps while the others fault in
  // their first package's pages (each would wait for the other). A scene triangle makes about
  // one and a half edges and one triangle, each copy's last blocks are partly filled, its own
  // points are few, and its planes mostly have an edge or three each. Where a worker gets a
  // package or so, the stage maps little while they run (2x16,384 faces were no quicker).
  const auto blocksFor = [&](double perTriangle, int bits) {
    return static_cast<size_t>(perTriangle * scene.GetTriangleCount()) / (size_t{1} << bits) +
           static_cast<size_t>(PackageCount) + 1;
  };
  if (workerCount > 1 && PackageCount >= 2 * workerCount) {
    Pools.Edges.Reserve(blocksFor(1.6, TB_RecordBlockBits));
    Pools.Triangles.Reserve(blocksFor(1.1, TB_RecordBlockBits));
    Pools.Points.Reserve(blocksFor(0.0, 12));
    for (const auto& worker : Workers)
      worker->EdgeLists.Reserve(4 * static_cast<size_t>(PlanesPerTask));
  }
  Finished.resize(PackageCount);
  ListAhead.resize(PackageCount, 0);
  EdgeBase.resize(PackageCount + 1);
  // Each side's passes run on the threads of the pool the other leaves idle: neither keeps
  // all of them busy throughout.
  parallelparts::ForEachPart(2, std::min<size_t>(2, static_cast<size_t>(MergeThreadCount)),
                             [&](size_t part) {
                               if (part == 0) {
                                 Target = &makeTarget();
                                 return;
                               }
                               Map = std::make_unique<TTB_IntersectionMap>(container, scene);
                               MakePackages(scene);
                             });
}

void TMultiCoreCalculation_TopBoolean::TTriangleLists::Allocate(size_t count,
                                                                TTB_TriangulationBlockPools& pools) {
  Free();
  Pools = &pools;
  Bytes = (count * sizeof(int32_t) + 4095) / 4096 * 4096;
  if (Bytes == 0) return;
  void* mapped = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    Bytes = 0;
    throw std::bad_alloc();
  }
  Lists = static_cast<int32_t*>(mapped);
  try {
    Given.assign(Bytes / 4096, 0);
  } catch (...) {
    Free();
    throw;
  }
}

void TMultiCoreCalculation_TopBoolean::TTriangleLists::ReleaseBelow(size_t count) {
  const size_t bytes = std::min(Bytes, count * sizeof(int32_t) / 4096 * 4096);
  // A quarter megabyte at a time: a page left over from a run goes back to the system, and each
  // such call stops every thread of the process to flush its address cache.
  if (bytes < std::min(Bytes, Released + (size_t{1} << 18))) return;
  Give(Released, bytes);
  Released = bytes;
}

TTB_PageRange TB_WholePagesWithin(size_t begin, size_t end, size_t size) {
  constexpr size_t Page = 4096;
  return {(begin + Page - 1) / Page * Page, std::min(size, end / Page * Page)};
}

TTB_PageBlocks TB_CutPages(size_t pages, size_t large, size_t small) {
  size_t count = pages / large;
  size_t rest = pages - count * large;
  // A rest that small blocks cannot fill takes a large block back where that helps.
  while (count > 0 && rest % small != 0 && (rest + large) % small == 0) {
    --count;
    rest += large;
  }
  return {count, rest / small, rest % small};
}

void TMultiCoreCalculation_TopBoolean::TTriangleLists::ReleaseRange(size_t begin, size_t end) {
  const auto [first, last] =
      TB_WholePagesWithin(begin * sizeof(int32_t), end * sizeof(int32_t), Bytes);
  if (last > first) Give(first, last);
}

void TMultiCoreCalculation_TopBoolean::TTriangleLists::GiveAll() {
  if (Lists != nullptr) Give(0, Bytes);
}

void TMultiCoreCalculation_TopBoolean::TTriangleLists::Give(size_t first, size_t last) {
  using TTrianglePool = TTB_BlockPool<TTB_TriangulationTriangle, TB_RecordBlockBits>;
  using TEdgePool = TTB_BlockPool<TTB_TriangulationEdge, TB_RecordBlockBits>;
  constexpr size_t Page = 4096;
  static_assert(TTrianglePool::BlockBytes > TEdgePool::BlockBytes);
  const std::lock_guard<std::mutex> guard(GiveLock);
  char* const base = reinterpret_cast<char*>(Lists);
  for (size_t page = first / Page; page < last / Page;) {
    if (Given[page]) {
      ++page;
      continue;
    }
    size_t end = page;
    while (end < last / Page && !Given[end]) ++end;
    const TTB_PageBlocks blocks = TB_CutPages(end - page, TTrianglePool::BlockBytes / Page,
                                              TEdgePool::BlockBytes / Page);
    char* at = base + page * Page;
    for (size_t k = 0; k < blocks.Large; ++k, at += TTrianglePool::BlockBytes)
      Pools->Triangles.Give(reinterpret_cast<TTB_TriangulationTriangle*>(at));
    for (size_t k = 0; k < blocks.Small; ++k, at += TEdgePool::BlockBytes)
      Pools->Edges.Give(reinterpret_cast<TTB_TriangulationEdge*>(at));
    const size_t given = (blocks.Large * TTrianglePool::BlockBytes +
                          blocks.Small * TEdgePool::BlockBytes) / Page;
    std::fill(Given.begin() + static_cast<ptrdiff_t>(page),
              Given.begin() + static_cast<ptrdiff_t>(page + given), char{1});
    if (blocks.Left > 0) madvise(at, blocks.Left * Page, MADV_DONTNEED);
    page = end;
  }
}

void TMultiCoreCalculation_TopBoolean::TTriangleLists::Free() {
  if (Lists != nullptr) {
    // The pages given are the pools' (or the stores' that took them) to unmap.
    constexpr size_t Page = 4096;
    char* const base = reinterpret_cast<char*>(Lists);
    for (size_t page = 0; page < Given.size();) {
      size_t end = page;
      while (end < Given.size() && !Given[end]) ++end;
      if (end > page) munmap(base + page * Page, (end - page) * Page);
      page = end + 1;
    }
  }
  Lists = nullptr;
  Bytes = Released = 0;
  std::vector<char>().swap(Given);
}

void TMultiCoreCalculation_TopBoolean::MakePackages(const TTB_Scene& scene) {
  const auto triangles = static_cast<size_t>(scene.GetTriangleCount());
  const auto packages = static_cast<size_t>(PackageCount);
  const auto threads = static_cast<size_t>(MergeThreadCount);
  const auto packageOf = [&](size_t t) {
    return static_cast<size_t>(scene.GetTrianglePlane(static_cast<int32_t>(t)) / PlanesPerTask);
  };
  // Each range of triangles is counted, then written, by one thread: a package's triangles come
  // in ascending order, range after range.
  constexpr size_t RangeSize = size_t{1} << 16;
  const size_t ranges = std::max<size_t>(1, (triangles + RangeSize - 1) / RangeSize);
  const auto range = [&](size_t r) {
    return std::pair{r * RangeSize, std::min(triangles, (r + 1) * RangeSize)};
  };
  std::vector<size_t> next(ranges * packages, 0);
  parallelparts::ForEachPart(ranges, threads, [&](size_t r) {
    size_t* count = &next[r * packages];
    const auto [begin, end] = range(r);
    for (size_t t = begin; t < end; ++t) ++count[packageOf(t)];
  });
  PackageStart.assign(packages + 1, 0);
  size_t at = 0;
  for (size_t p = 0; p < packages; ++p) {
    PackageStart[p] = at;
    for (size_t r = 0; r < ranges; ++r) at += std::exchange(next[r * packages + p], at);
  }
  PackageStart[packages] = at;
  TriangleLists.Allocate(triangles, Pools);
  int32_t* lists = TriangleLists.Data();
  parallelparts::ForEachPart(ranges, threads, [&](size_t r) {
    size_t* place = &next[r * packages];
    const auto [begin, end] = range(r);
    for (size_t t = begin; t < end; ++t) lists[place[packageOf(t)]++] = static_cast<int32_t>(t);
  });
  std::vector<size_t>().swap(next);
  Packages.resize(packages);
  parallelparts::ForEachPart(packages, threads, [&](size_t p) {
    TTB_PlanePackage& package = Packages[p];
    int32_t* const first = lists + PackageStart[p];
    int32_t* const last = lists + PackageStart[p + 1];
    // By plane, each plane's triangles from the highest index down: counted per plane, then
    // placed from the last triangle back. Each triangle's plane is looked up once.
    const int32_t firstPlane = static_cast<int32_t>(p) * PlanesPerTask;
    const auto count = static_cast<size_t>(last - first);
    std::vector<int32_t> ascending(first, last), planeAt(count);
    std::vector<size_t> start(static_cast<size_t>(PlanesPerTask) + 1, 0);
    for (size_t i = 0; i < count; ++i) {
      planeAt[i] = scene.GetTrianglePlane(ascending[i]) - firstPlane;
      ++start[static_cast<size_t>(planeAt[i]) + 1];
    }
    for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    for (size_t i = count; i-- > 0;) first[start[static_cast<size_t>(planeAt[i])]++] = ascending[i];
    package.Triangles = first;
    package.TriangleCount = count;
    // The triangles whose edge planes the triangulator reads: a plane of one triangle that
    // nothing crosses is triangulated without them. Plane k's triangles end where start[k] is
    // now, and begin where the plane before ends.
    std::vector<int32_t>& linked = package.LinkedTriangles;
    std::vector<const TTB_IntersectionRecord*> records;
    for (size_t k = 0; k < static_cast<size_t>(PlanesPerTask); ++k) {
      int32_t* const run = first + (k > 0 ? start[k - 1] : 0);
      int32_t* const end = first + start[k];
      if (run == end) continue;
      const int32_t plane = firstPlane + static_cast<int32_t>(k);
      const bool crossed = Map->HasIntersections(plane);
      if (end - run > 1 || crossed) linked.insert(linked.end(), run, end);
      if (crossed) {
        records.clear();
        Map->GetIntersections(plane, records);
        for (const TTB_IntersectionRecord* record : records) {
          linked.push_back(record->LowerTriangle);
          linked.push_back(record->HigherTriangle);
        }
      }
    }
    std::sort(linked.begin(), linked.end());
    linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
    linked.shrink_to_fit();
    package.Links.resize(linked.size());
    for (size_t i = 0; i < linked.size(); ++i) {
      const TTB_SceneTriangle& t = scene.GetTriangle(linked[i]);
      for (int32_t k = 0; k < 3; ++k) package.Links[i].EdgePlanes[k] = scene.GetEdgePlane(t, k);
    }
  });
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
  if (package > NextPointMerge) {
    // Finished ahead of the merge: its list goes with those of the others ahead once they
    // make a quarter megabyte, a run of packages in a call (each call stops every thread to
    // flush its address cache). The package is not stored yet, so that the merge cannot reach
    // the end and free the lists meanwhile.
    const auto at = static_cast<size_t>(package);
    ListAhead[at] = 1;
    ListsAhead += PackageStart[at + 1] - PackageStart[at];
    if (ListsAhead * sizeof(int32_t) >= AheadReleaseBytes) {
      std::vector<std::pair<size_t, size_t>> runs;
      for (auto p = static_cast<size_t>(NextPointMerge); p < ListAhead.size(); ++p) {
        if (!ListAhead[p]) continue;
        size_t end = p;
        while (end < ListAhead.size() && ListAhead[end]) ListAhead[end++] = 0;
        runs.emplace_back(PackageStart[p], PackageStart[end]);
        p = end;
      }
      ListsAhead = 0;
      lock.unlock();
      for (const auto& [begin, end] : runs) TriangleLists.ReleaseRange(begin, end);
      lock.lock();
    }
  }
  Finished[package] = std::move(copy);
  if (Merging) return;
  Merging = true;
  // Only the merging worker touches the target, the merged copies' edges and their groups;
  // whoever stores a copy the merger has not looked at yet finds it still merging.
  while (NextPointMerge < PackageCount && Finished[NextPointMerge]) {
    TTB_Triangulation& next = *Finished[NextPointMerge];
    lock.unlock();
    MergePointsAndLinkEdges(NextPointMerge, next);
    // The package is done with its triangles and edge planes, as are all before it.
    TTB_PlanePackage& done = Packages[static_cast<size_t>(NextPointMerge)];
    std::vector<int32_t>().swap(done.LinkedTriangles);
    std::vector<TTB_SceneTriangleLinks>().swap(done.Links);
    TriangleLists.ReleaseBelow(PackageStart[static_cast<size_t>(NextPointMerge) + 1]);
    lock.lock();
    // Its list is gone with those below it.
    if (std::exchange(ListAhead[static_cast<size_t>(NextPointMerge)], 0) != 0)
      ListsAhead -= PackageStart[static_cast<size_t>(NextPointMerge) + 1] -
                    PackageStart[static_cast<size_t>(NextPointMerge)];
    ++NextPointMerge;
  }
  Merging = NextPointMerge == PackageCount;
  if (!Merging) return;
  // Every package is in: the copies are no longer touched by anyone else.
  lock.unlock();
  // The lists' pages become blocks for the placing.
  TriangleLists.GiveAll();
  // The workers' triangulators and planar graphs were freed into the heaps of their threads,
  // between blocks still in use there, and what the hook frees (the intersection records) into
  // the heaps of the threads that made it: the heaps would keep those pages (about ten megabytes
  // for two spheres of half a million triangles each) through the export. The workers' state and
  // what the hook frees go, and then the heaps' free pages back, on a thread of their own while
  // the others place the records, which read none of it (the placing waits for it at its end):
  // a trim walks every heap and waits for the system at each run of pages it returns, and the
  // freeing took half a millisecond to one before the placing could start. What the placing
  // frees into the heaps, a megabyte or so, stays there: a second trim took longer than the
  // rest of the stage's end. A small scene's records are placed in a moment, and all this is
  // quicker on this thread while the others rest.
  const auto releaseAndTrim = [this] {
    ReleaseWorkerState();
    if (PlanesDoneHook) PlanesDoneHook();
    malloc_trim(0);
  };
  bool trimming = false;
  std::exception_ptr trimFailure;
  if (MergeThreadCount > 1 && Target->GetScene().GetTriangleCount() >= TrimBesideFrom) {
    try {
      Trimmer = std::jthread([&releaseAndTrim, &trimFailure] {
        try {
          releaseAndTrim();
        } catch (...) {
          trimFailure = std::current_exception();
        }
      });
      trimming = true;
    } catch (const std::system_error&) {
    }
  }
  if (!trimming) releaseAndTrim();
  // The placing takes the blocks the copies give back as it frees them, and what is left over at
  // the end is unmapped on this thread while the others wait: taken lowest first, the leftovers
  // lie side by side and go in a few calls instead of some hundreds (3 ms against 1 for two
  // spheres of half a million triangles each). A few more of the copies' part-filled last blocks
  // are filled then, whose untouched pages are faulted in (about 300 pages).
  Pools.Edges.SetLowestFirst();
  Pools.Triangles.SetLowestFirst();
  try {
    PlaceEdgesAndTriangles(*Target, Pools, Finished, LastAt, EdgeBase,
                           trimming ? MergeThreadCount - 1 : MergeThreadCount);
  } catch (...) {
    if (Trimmer.joinable()) Trimmer.join();
    throw;
  }
  if (Trimmer.joinable()) Trimmer.join();
  if (trimFailure) std::rethrow_exception(trimFailure);
  MergedPackages.store(PackageCount);
}

void TMultiCoreCalculation_TopBoolean::MergePointsAndLinkEdges(int32_t package,
                                                               TTB_Triangulation& copy) {
  const int32_t base = copy.GetVertexPointCount();
  std::vector<int32_t> ids(static_cast<size_t>(copy.GetPointCount() - base));
  for (int32_t id = base; id < copy.GetPointCount(); ++id)
    ids[static_cast<size_t>(id - base)] = Target->AddPoint(*copy.GetPoint(id));
  const auto at = static_cast<size_t>(package);
  // The target's edges stay as they are while the packages run: its occurrences come first.
  if (package == 0) EdgeBase[0] = WholeBlocks(Target->GetEdgeCount());
  EdgeBase[at + 1] = WholeBlocks(EdgeBase[at] + copy.GetEdgeCount());
  if (EdgeBase[at + 1] > INT32_MAX) throw EKorvane("too many triangulation edges");
  if (LastAt.size() < static_cast<size_t>(Target->GetPointCount())) {
    // The vertex points and an eighth more for the copies' own: those come a few at a time.
    if (LastAt.capacity() == 0) LastAt.reserve(static_cast<size_t>(Target->GetPointCount()) * 9 / 8);
    LastAt.resize(static_cast<size_t>(Target->GetPointCount()), -1);
  }
  const auto targetId = [&](int32_t point) {
    return point < base ? point : ids[static_cast<size_t>(point - base)];
  };
  const auto first = static_cast<int32_t>(EdgeBase[at]);
  for (int32_t id = 0; id < copy.GetEdgeCount(); ++id) {
    TTB_TriangulationEdge& e = copy.GetWritableEdge(id);
    e = {targetId(e.A), targetId(e.B)};
    LinkEdge(LastAt, first + id, e);
  }
}

void TMultiCoreCalculation_TopBoolean::ReleaseWorker(TMultiCoreTopBooleanWorker& worker) {
  // The triangulator's numbers live in the universe, which the predicates object uses.
  worker.Triangulator.reset();
  worker.EdgeLists = {};
  worker.Interface.reset();
  worker.Universe.reset();
}

void TMultiCoreCalculation_TopBoolean::ReleaseWorkerState() {
  // Every package is triangulated: the intersection map, the packages' triangles and what each
  // worker kept from package to package have no reader left, and the merge needs the room.
  Map.reset();
  // Its pages become blocks for the placing.
  TriangleLists.GiveAll();
  TriangleLists.Free();
  for (const auto& worker : Workers) ReleaseWorker(*worker);
}
