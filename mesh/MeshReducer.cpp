// Edge-collapse reduction of an advanced mesh. During a reduction the Tag of every edge holds a
// single (its length or its cost) that the priority queue reads, and face tags hold visit
// stamps (by quadric cost: a face's place in the lists of the cost last computed); both are
// meaningless afterwards.
#include "mesh/MeshReducer.h"

#include "foundation/KorvaneException.h"
#include "foundation/ParallelParts.h"
#include "foundation/SystemInformation.h"
#include "mesh/QGM_MeshEditHelpers.h"
#include "mesh/QGM_Mesh_Advanced.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using qgm_edit::EdgeAt;
using qgm_edit::EdgeHasNode;
using qgm_edit::EdgePosition;
using qgm_edit::OtherFace;
using qgm_edit::ReplaceEdgeInFace;

TVector3f Sub(TVector3f a, TVector3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(TVector3f a, TVector3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TVector3f Cross(TVector3f a, TVector3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(TVector3f a) { return std::sqrt(Dot(a, a)); }

// (b - a) x (c - a), unit length unless shorter than the mesh epsilon.
TVector3f TriangleNormal(TVector3f a, TVector3f b, TVector3f c) {
  const TVector3f n = Cross(Sub(b, a), Sub(c, a));
  const float length = Length(n);
  return length > QGM_MeshEpsilon ? TVector3f{n.x / length, n.y / length, n.z / length} : n;
}

std::array<TMeshNodeRecord*, 3> FaceNodes(const TMeshFaceRecord* face) {
  std::array<TMeshNodeRecord*, 3> nodes{};
  QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
  return nodes;
}

void SetEdgeValue(TMeshEdgeRecord* edge, float value) { edge->Tag = std::bit_cast<int32_t>(value); }

// Added to the end-point cost for every face that the move turns over.
constexpr float FlipCost = 10000.0f;
constexpr double DeterminantLimit = 0.0005;
// Collapses cheaper than this leave the queue as it is.
constexpr float UpdateCostLimit = 1.001f;
// A smaller region would be mostly border.
constexpr int32_t MinimumRegionFaces = 1000;

}  // namespace

// The edges waiting for a collapse, by the priority each had when it was pushed (the single in
// its Tag), smallest first; equal priorities by the smaller edge index, and NaN after every
// number. A binary heap of priorities and edge indices with the heap place of every edge
// index: the same order as a sorted tree (the order is total, so the shape of the heap never
// shows), with far fewer cache misses and no callback per push. The heap places live outside,
// -1 for an edge not queued: the queues of regions share them, each edge being queued in one.
class TMeshReducer::TEdgeQueue {
public:
  TEdgeQueue(const TQGM_Mesh_Advanced& mesh, TPlaces& places)
      : Mesh(mesh), Places(places) {}

  // Files the edge under its length.
  void PushWithLength(TMeshEdgeRecord* edge) {
    SetEdgeValue(edge, QGM_GetEdgeLength(edge));
    Push(edge);
  }

  // An edge that is queued already is filed anew, in its place.
  void Push(TMeshEdgeRecord* edge) {
    const int32_t id = edge->Index;
    if (id < 0) throw EKorvane("invalid array index");
    if (static_cast<size_t>(id) >= Places.size()) Places.resize(static_cast<size_t>(id) + 1, -1);
    float priority = GetEdgePriority(edge);
    if (std::isnan(priority)) priority = std::numeric_limits<float>::infinity();
    const TEntry entry{priority, id};
    const int32_t place = Places[static_cast<size_t>(id)];
    if (place < 0) {
      Heap.push_back(entry);
      Up(Heap.size() - 1, entry);
      return;
    }
    const auto at = static_cast<size_t>(place);
    if (at > 0 && Before(entry, Heap[(at - 1) / 2]))
      Up(at, entry);
    else
      Down(at, entry);
  }

  // An edge index that is not queued raises "node not found" when raiseIfMissing is set.
  void Remove(int32_t id, bool raiseIfMissing) {
    const int32_t place =
        id >= 0 && static_cast<size_t>(id) < Places.size() ? Places[static_cast<size_t>(id)] : -1;
    if (place < 0) {
      if (raiseIfMissing) throw EKorvane("node not found");
      return;
    }
    Places[static_cast<size_t>(id)] = -1;
    const auto at = static_cast<size_t>(place);
    const TEntry last = Heap.back();
    Heap.pop_back();
    if (at == Heap.size()) return;
    if (at > 0 && Before(last, Heap[(at - 1) / 2]))
      Up(at, last);
    else
      Down(at, last);
  }

  TMeshEdgeRecord* First() const { return Heap.empty() ? nullptr : Mesh.GetEdge(Heap.front().Id); }
  int32_t Count() const { return static_cast<int32_t>(Heap.size()); }
  // The queued edges in heap order.
  std::vector<int32_t> GetEdgeIndices() const {
    std::vector<int32_t> ids;
    ids.reserve(Heap.size());
    for (const TEntry& entry : Heap) ids.push_back(entry.Id);
    return ids;
  }

private:
  struct TEntry {
    float Priority;
    int32_t Id;
  };

  static bool Before(const TEntry& a, const TEntry& b) {
    return a.Priority < b.Priority || (a.Priority == b.Priority && a.Id < b.Id);
  }

  void Place(size_t at, const TEntry& entry) {
    Heap[at] = entry;
    Places[static_cast<size_t>(entry.Id)] = static_cast<int32_t>(at);
  }

  // Files the entry at the place or above it.
  void Up(size_t at, const TEntry entry) {
    while (at > 0 && Before(entry, Heap[(at - 1) / 2])) {
      Place(at, Heap[(at - 1) / 2]);
      at = (at - 1) / 2;
    }
    Place(at, entry);
  }

  // Files the entry at the place or below it.
  void Down(size_t at, const TEntry entry) {
    for (;;) {
      size_t child = 2 * at + 1;
      if (child >= Heap.size()) break;
      if (child + 1 < Heap.size() && Before(Heap[child + 1], Heap[child])) ++child;
      if (!Before(Heap[child], entry)) break;
      Place(at, Heap[child]);
      at = child;
    }
    Place(at, entry);
  }

  const TQGM_Mesh_Advanced& Mesh;
  std::vector<TEntry> Heap;
  TPlaces& Places;
};

// The elements of one collapse of edge E: its faces F1 and F2, their other edges a (touching
// the removed node R) and b (touching the kept node K), and the faces G across a1 and a2.
struct TMeshReducer::TCollapse {
  TMeshEdgeRecord* Edge;
  TMeshFaceRecord* F1;
  TMeshFaceRecord* F2;
  TMeshEdgeRecord* A1;
  TMeshEdgeRecord* B1;
  TMeshEdgeRecord* A2;
  TMeshEdgeRecord* B2;
  TMeshFaceRecord* G1;
  TMeshFaceRecord* G2;
  TMeshNodeRecord* Removed;
  TMeshNodeRecord* Kept;
};

// What the reducers of the regions share with the calling thread: the faces removed so far,
// added every thousand steps, and the stop a cancel sets. Only the calling thread reports the
// progress and asks whether to cancel: the callbacks are the caller's, made for its thread.
struct TMeshReducer::TRegionControl {
  TRegionControl(const TProgressEvent& progress, const TCancelQuery& cancel, int64_t total)
      : Caller(std::this_thread::get_id()), Progress(progress), Cancel(cancel), Total(total) {}

  // On the calling thread: reports the percent of the faces removed when it has changed.
  void Report(int64_t removed) {
    if (!Progress) return;
    const auto percent = static_cast<int32_t>(removed * 100 / Total);
    if (percent != LastPercent) {
      LastPercent = percent;
      Progress(percent, "");
    }
  }

  // Adds the faces a region removed since its last step; true when the regions are to stop.
  bool Step(int64_t removed) {
    const int64_t all = Removed.fetch_add(removed, std::memory_order_relaxed) + removed;
    if (Stop.load(std::memory_order_relaxed)) return true;
    if (std::this_thread::get_id() == Caller) {
      Report(all);
      if (Cancel && Cancel()) {
        Cancelled = true;
        Stop.store(true, std::memory_order_relaxed);
      }
    }
    return Stop.load(std::memory_order_relaxed);
  }

  const std::thread::id Caller;
  const TProgressEvent& Progress;
  const TCancelQuery& Cancel;
  const int64_t Total;  // the faces to remove, more than 0
  std::atomic<int64_t> Removed{0};
  std::atomic<bool> Stop{false};
  // The calling thread's alone.
  bool Cancelled = false;
  int32_t LastPercent = -1;
};

TMeshReducer::TMeshReducer(TQGM_Mesh_Advanced& mesh) : Mesh(mesh) {}

TMeshReducer::~TMeshReducer() = default;

bool TMeshReducer::IsHeld(const TMeshEdgeRecord* edge) const {
  return Held != nullptr && ((*Held)[static_cast<size_t>(edge->Node1->Tag)] != 0 ||
                             (*Held)[static_cast<size_t>(edge->Node2->Tag)] != 0);
}

void TMeshReducer::ClearFaceTags() {
  if (Held == nullptr) {
    Mesh.SetFaceTags(0);
    return;
  }
  for (const int32_t index : RegionFaces) Mesh.GetFace(index)->Tag = 0;
}

void TMeshReducer::RemoveCollapsedElements(const TCollapse& c, TEdgeQueue& queue) {
  if (Held == nullptr) {
    DeleteCollapsedElements(c);
    return;
  }
  // The records are deleted as on one thread, but filed as deleted, and unlinked from held
  // nodes, only once every region is done: the mesh's lists of deleted records and the links
  // of held nodes are shared. Nothing in the region meets them before: no face and no link of
  // a node of its own leads to them, and the queue holds them no more.
  for (TMeshEdgeRecord* side : {c.A1, c.A2}) {
    queue.Remove(side->Index, false);
    for (TMeshNodeRecord* node : {side->Node1, side->Node2}) {
      if ((*Held)[static_cast<size_t>(node->Tag)] == 0) {
        Mesh.RemoveNodeEdgeLink(node, side);
      } else {
        HeldLinks.emplace_back(node, side);
      }
    }
  }
  Mesh.RemoveNodeEdgeLink(c.Removed, c.Edge);
  Mesh.RemoveNodeEdgeLink(c.Kept, c.Edge);
  for (TMeshEdgeRecord* edge : {c.A1, c.A2, c.Edge}) {
    edge->Node1 = QGM_DeletedNode;
    edge->Node2 = QGM_DeletedNode;
  }
  for (TMeshFaceRecord* face : {c.F1, c.F2}) {
    face->Edge1 = QGM_DeletedEdge;
    face->Edge2 = QGM_DeletedEdge;
    face->Edge3 = QGM_DeletedEdge;
  }
  Deferred.push_back(c);
}

void TMeshReducer::ReleaseDeferredElements() {
  for (const auto& [node, edge] : HeldLinks) Mesh.RemoveNodeEdgeLink(node, edge);
  HeldLinks.clear();
  // In the order of DeleteCollapsedElements.
  for (const TCollapse& c : Deferred) {
    Mesh.FileDeletedEdge(c.A1);
    Mesh.FileDeletedEdge(c.A2);
    Mesh.FileDeletedFace(c.F1);
    Mesh.FileDeletedFace(c.F2);
    Mesh.FileDeletedEdge(c.Edge);
    Mesh.FileDeletedNode(c.Removed);
  }
  Deferred.clear();
}

std::vector<std::vector<int32_t>> TMeshReducer::SplitIntoRegions(int32_t regions,
                                                                  size_t threads) const {
  struct TItem {
    float Centre[3];
    int32_t Face;
  };
  // The live faces' centres in face order, written by ranges side by side.
  const int32_t faceCount = Mesh.GetFaceCount();
  const size_t ranges = 4 * threads;
  const auto rangeBegin = [&](size_t r) {
    return static_cast<int32_t>(static_cast<int64_t>(faceCount) * static_cast<int64_t>(r) /
                                static_cast<int64_t>(ranges));
  };
  std::vector<size_t> starts(ranges + 1, 0);
  parallelparts::ForEachPart(ranges, threads, [&](size_t r) {
    for (int32_t i = rangeBegin(r); i < rangeBegin(r + 1); ++i)
      if (QGM_IsLiveFace(Mesh.GetFace(i))) ++starts[r + 1];
  });
  for (size_t r = 0; r < ranges; ++r) starts[r + 1] += starts[r];
  std::vector<TItem, TUnwrittenAllocator<TItem>> items(starts[ranges]);
  parallelparts::ForEachPart(ranges, threads, [&](size_t r) {
    size_t at = starts[r];
    for (int32_t i = rangeBegin(r); i < rangeBegin(r + 1); ++i) {
      const TMeshFaceRecord* face = Mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      const auto nodes = FaceNodes(face);
      TItem item{{(nodes[0]->X + nodes[1]->X + nodes[2]->X) / 3.0f,
                  (nodes[0]->Y + nodes[1]->Y + nodes[2]->Y) / 3.0f,
                  (nodes[0]->Z + nodes[1]->Z + nodes[2]->Z) / 3.0f},
                 i};
      // The order below must be total.
      for (float& c : item.Centre)
        if (std::isnan(c)) c = 0.0f;
      items[at++] = item;
    }
  });
  std::vector<std::vector<int32_t>> result(static_cast<size_t>(regions));
  // The centres are cut across the longest side of their box, the first half of the regions
  // taking their share of the faces; the halves are cut on side by side.
  const auto split = [&](const auto& self, size_t begin, size_t end, int32_t first,
                         int32_t parts) -> void {
    if (parts == 1) {
      std::vector<int32_t>& faces = result[static_cast<size_t>(first)];
      faces.reserve(end - begin);
      for (size_t i = begin; i < end; ++i) faces.push_back(items[i].Face);
      std::sort(faces.begin(), faces.end());
      return;
    }
    float low[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::max()};
    float high[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                     std::numeric_limits<float>::lowest()};
    for (size_t i = begin; i < end; ++i)
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], items[i].Centre[k]);
        high[k] = std::max(high[k], items[i].Centre[k]);
      }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
      if (high[k] - low[k] > high[axis] - low[axis]) axis = k;
    const int32_t firstParts = parts / 2;
    const size_t middle =
        begin + (end - begin) * static_cast<size_t>(firstParts) / static_cast<size_t>(parts);
    std::nth_element(items.begin() + static_cast<ptrdiff_t>(begin),
                     items.begin() + static_cast<ptrdiff_t>(middle),
                     items.begin() + static_cast<ptrdiff_t>(end),
                     [axis](const TItem& a, const TItem& b) {
                       return a.Centre[axis] < b.Centre[axis] ||
                              (a.Centre[axis] == b.Centre[axis] && a.Face < b.Face);
                     });
    parallelparts::ForEachPart(2, 2, [&](size_t half) {
      if (half == 0) {
        self(self, begin, middle, first, firstParts);
      } else {
        self(self, middle, end, first + firstParts, parts - firstParts);
      }
    });
  };
  split(split, 0, items.size(), 0, regions);
  return result;
}

void TMeshReducer::ReduceRegion(bool quadric, int32_t target, int32_t faces, float costLimit,
                                float lengthLimit, TRegionControl& control) {
  if (control.Stop.load(std::memory_order_relaxed)) return;
  VisitStamp = 1;
  for (const int32_t index : RegionFaces) {
    Mesh.GetFace(index)->Tag = 0;
    (*FacePlanes)[static_cast<size_t>(index)] = TFacePlane{UnknownPlane};
  }
  // The faces at held nodes stay until the seams are reduced: the region leaves them out of
  // its share of the target.
  int64_t border = 0;
  for (const int32_t index : RegionFaces) {
    const auto nodes = FaceNodes(Mesh.GetFace(index));
    for (const TMeshNodeRecord* node : nodes)
      if ((*Held)[static_cast<size_t>(node->Tag)] != 0) {
        ++border;
        break;
      }
  }
  int32_t live = static_cast<int32_t>(RegionFaces.size());
  const auto regionTarget = static_cast<int32_t>(
      border + std::llround(static_cast<double>(live - border) * target / faces));
  RegionQueue = std::make_unique<TEdgeQueue>(Mesh, *SharedPlaces);
  TEdgeQueue& queue = *RegionQueue;
  for (const int32_t index : RegionFaces) {
    TMeshFaceRecord* face = Mesh.GetFace(index);
    for (int32_t k = 0; k < 3; ++k) {
      TMeshEdgeRecord* edge = EdgeAt(face, k);
      // Each edge once, from its first face.
      if (edge->Face1 != face && (edge->Face1 != nullptr || edge->Face2 != face)) continue;
      if (IsHeld(edge) || !(QGM_GetEdgeLength(edge) <= lengthLimit)) continue;
      if (quadric) {
        ComputeQuadricCost(edge, lengthLimit);
        queue.Push(edge);
      } else {
        queue.PushWithLength(edge);
      }
    }
  }
  int64_t removed = 0;
  for (int32_t iteration = 1; live > regionTarget && queue.Count() > 0; ++iteration) {
    TMeshEdgeRecord* edge = queue.First();
    queue.Remove(edge->Index, true);
    bool collapsed = false;
    bool tooLong = false;
    if (quadric) {
      if (GetEdgePriority(edge) < Penalty) {
        const TVector3f position = ComputeQuadricCost(edge, lengthLimit);
        if (GetEdgePriority(edge) < Penalty)
          collapsed = CollapseEdgeToPosition(edge, position, queue, lengthLimit);
      }
    } else {
      const float length = QGM_GetEdgeLength(edge);
      SetEdgeValue(edge, length);
      collapsed = CollapseEdgeToEndpoint(edge, queue, costLimit);
      tooLong = length > lengthLimit;
    }
    if (collapsed) {
      live -= 2;
      removed += 2;
    }
    if (tooLong) break;
    if (iteration % 1000 == 0) {
      if (control.Step(removed)) return;
      removed = 0;
    }
  }
  control.Step(removed);
  // The region's edges at held nodes within the length limit, each once, from its first face:
  // the seams begin with them. An edge between two held nodes may have its first face here.
  for (const int32_t index : RegionFaces) {
    TMeshFaceRecord* face = Mesh.GetFace(index);
    if (!QGM_IsLiveFace(face)) continue;
    for (int32_t k = 0; k < 3; ++k) {
      TMeshEdgeRecord* edge = EdgeAt(face, k);
      if (edge->Face1 != face && (edge->Face1 != nullptr || edge->Face2 != face)) continue;
      if (IsHeld(edge) && QGM_GetEdgeLength(edge) <= lengthLimit) HeldEdges.push_back(edge);
    }
  }
}

std::vector<std::unique_ptr<TMeshReducer>> TMeshReducer::ReduceRegionRound(
    int32_t regions, size_t threads, bool quadric, int32_t target, float costLimit,
    float lengthLimit, TRegionControl& control, std::vector<uint8_t>& held, TPlaces& places) {
  const int32_t faces = GetLiveFaceCount();
  std::vector<std::vector<int32_t>> parts = SplitIntoRegions(regions, threads);
  const auto fill = [threads](auto& values, auto value) {
    parallelparts::ForEachRange(values.size(), 65536, threads, [&](size_t begin, size_t end) {
      std::fill(values.begin() + static_cast<ptrdiff_t>(begin),
                values.begin() + static_cast<ptrdiff_t>(end), value);
    });
  };

  // A node is held where faces of two regions meet: the first region to reach it owns it, and
  // any other marks it. Whichever comes first, the same nodes are held. Nodes at an edge
  // without faces, which belongs to no region, are held too.
  const size_t nodeCount = held.size();
  fill(held, uint8_t{0});
  {
    // Region + 1, 0 for none yet.
    std::vector<int32_t, TUnwrittenAllocator<int32_t>> owner(nodeCount);
    fill(owner, 0);
    parallelparts::ForEachPart(parts.size(), threads, [&](size_t r) {
      const auto region = static_cast<int32_t>(r) + 1;
      for (const int32_t index : parts[r])
        for (const TMeshNodeRecord* node : FaceNodes(Mesh.GetFace(index))) {
          const auto at = static_cast<size_t>(node->Tag);
          if (node->Tag < 0 || at >= nodeCount)
            throw EKorvane("node tag does not hold the node index");
          int32_t first = 0;
          if (!std::atomic_ref<int32_t>(owner[at]).compare_exchange_strong(
                  first, region, std::memory_order_relaxed) &&
              first != region)
            std::atomic_ref<uint8_t>(held[at]).store(1, std::memory_order_relaxed);
        }
    });
  }
  const auto edgeCount = static_cast<size_t>(Mesh.GetEdgeCount());
  parallelparts::ForEachRange(edgeCount, 65536, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const TMeshEdgeRecord* edge = Mesh.GetEdge(static_cast<int32_t>(i));
      if (QGM_IsLiveEdge(edge) && edge->Face1 == nullptr && edge->Face2 == nullptr)
        for (const TMeshNodeRecord* node : {edge->Node1, edge->Node2})
          std::atomic_ref<uint8_t>(held[static_cast<size_t>(node->Tag)])
              .store(1, std::memory_order_relaxed);
    }
  });

  fill(places, -1);
  std::vector<std::unique_ptr<TMeshReducer>> reducers;
  for (std::vector<int32_t>& part : parts) {
    auto reducer = std::make_unique<TMeshReducer>(Mesh);
    reducer->Penalty = Penalty;
    reducer->FacePlanes = FacePlanes;
    reducer->Held = &held;
    reducer->SharedPlaces = &places;
    reducer->RegionFaces = std::move(part);
    reducers.push_back(std::move(reducer));
  }
  std::exception_ptr failure;
  try {
    parallelparts::ForEachPart(reducers.size(), threads, [&](size_t r) {
      reducers[r]->ReduceRegion(quadric, target, faces, costLimit, lengthLimit, control);
    });
  } catch (...) {
    failure = std::current_exception();
  }
  for (const auto& reducer : reducers) reducer->ReleaseDeferredElements();
  if (failure) std::rethrow_exception(failure);
  if (control.Cancelled) throw ECalculationTerminated();
  control.Report(control.Removed.load(std::memory_order_relaxed));
  return reducers;
}

bool TMeshReducer::ReduceByRegions(bool quadric, int32_t target, float costLimit,
                                   float lengthLimit, const TProgressEvent& progress,
                                   const TCancelQuery& cancel) {
  if (ThreadCount == 1) return false;
  const int32_t threads =
      ThreadCount > 0 ? ThreadCount : std::max(1, TSystemInformation::GetProcessorCount());
  const int32_t faces = GetLiveFaceCount();
  const auto regions =
      static_cast<int32_t>(std::min<int64_t>(2LL * threads, faces / MinimumRegionFaces));
  if (threads < 2 || regions < 2 || faces <= target) return false;
  // As Prepare, but each region clears its own faces' tags and planes, and this reducer's
  // stamps start with the seams.
  InitialFaceCount = faces;
  FacePlanes->clear();
  FacePlanes->resize(static_cast<size_t>(Mesh.GetFaceCount()));
  std::vector<uint8_t> held(static_cast<size_t>(Mesh.GetNodeCount()));
  const int32_t edgeCount = Mesh.GetEdgeCount();
  TPlaces places(static_cast<size_t>(edgeCount));
  TRegionControl control(progress, cancel, faces - target);
  control.Report(0);
  auto reducers = ReduceRegionRound(regions, static_cast<size_t>(threads), quadric, target,
                                    costLimit, lengthLimit, control, held, places);
  // The seams of the first regions are reduced within the regions of a split into one more:
  // its cuts lie elsewhere. Only the seams of these are left to this thread.
  if (GetLiveFaceCount() / MinimumRegionFaces > regions) {
    reducers.clear();
    reducers = ReduceRegionRound(regions + 1, static_cast<size_t>(threads), quadric, target,
                                 costLimit, lengthLimit, control, held, places);
  }

  // The seams: what the regions left queued, with the edges at held nodes, all on this thread.
  VisitStamp = 1;
  Mesh.SetFaceTags(0);
  parallelparts::ForEachRange(places.size(), 65536, static_cast<size_t>(threads),
                              [&](size_t begin, size_t end) {
                                std::fill(places.begin() + static_cast<ptrdiff_t>(begin),
                                          places.begin() + static_cast<ptrdiff_t>(end), -1);
                              });
  TEdgeQueue queue(Mesh, places);
  for (const auto& reducer : reducers)
    for (const int32_t id : reducer->RegionQueue->GetEdgeIndices()) queue.Push(Mesh.GetEdge(id));
  std::vector<TMeshEdgeRecord*> heldEdges;
  for (const auto& reducer : reducers)
    heldEdges.insert(heldEdges.end(), reducer->HeldEdges.begin(), reducer->HeldEdges.end());
  reducers.clear();
  for (TMeshEdgeRecord* edge : heldEdges) {
    if (quadric) {
      ComputeQuadricCost(edge, lengthLimit);
      queue.Push(edge);
    } else {
      queue.PushWithLength(edge);
    }
  }
  if (quadric) {
    RunQuadricLoop(queue, target, lengthLimit, progress, cancel, control.LastPercent);
  } else {
    RunEndpointLoop(queue, target, costLimit, lengthLimit, progress, control.LastPercent);
  }
  return true;
}

float TMeshReducer::GetEdgePriority(const TMeshEdgeRecord* edge) {
  return std::bit_cast<float>(edge->Tag);
}

void TMeshReducer::Prepare() {
  VisitStamp = 1;
  Mesh.SetFaceTags(0);
  InitialFaceCount = GetLiveFaceCount();
  FacePlanes->assign(static_cast<size_t>(Mesh.GetFaceCount()), TFacePlane{UnknownPlane});
}

void TMeshReducer::ForgetPlanesAround(const TMeshNodeRecord* node) {
  for (const TNodeEdgeLink* link = Mesh.GetNodeEdgeLinks(node); link != nullptr;
       link = link->Next)
    for (const TMeshFaceRecord* face : {link->Edge->Face1, link->Edge->Face2})
      if (face != nullptr && static_cast<size_t>(face->Index) < FacePlanes->size())
        (*FacePlanes)[static_cast<size_t>(face->Index)] = TFacePlane{UnknownPlane};
}

int32_t TMeshReducer::GetLiveFaceCount() const {
  return Mesh.GetFaceCount() - Mesh.GetDeletedFaceCount();
}

bool TMeshReducer::CheckCollapse(TMeshEdgeRecord* edge, TCollapse& c) const {
  c.Edge = edge;
  c.F1 = edge->Face1;
  c.F2 = edge->Face2;
  if (c.F1 == nullptr || c.F2 == nullptr || edge->Node1 == edge->Node2) return false;
  for (const TMeshFaceRecord* face : {c.F1, c.F2})
    for (int32_t i = 0; i < 3; ++i)
      if (QGM_GetEdgeFaceCount(EdgeAt(face, i)) != 2) return false;
  const int32_t p1 = EdgePosition(c.F1, edge);
  const int32_t p2 = EdgePosition(c.F2, edge);
  c.A1 = EdgeAt(c.F1, p1 + 1);
  c.B1 = EdgeAt(c.F1, p1 + 2);
  c.A2 = EdgeAt(c.F2, p2 + 1);
  c.B2 = EdgeAt(c.F2, p2 + 2);
  const std::array<TMeshEdgeRecord*, 4> sides{c.A1, c.B1, c.A2, c.B2};
  for (size_t i = 0; i < sides.size(); ++i) {
    if (sides[i]->Node1 == sides[i]->Node2) return false;
    for (size_t j = i + 1; j < sides.size(); ++j)
      if (sides[i] == sides[j]) return false;
  }
  c.G1 = OtherFace(c.A1, c.F1);
  c.G2 = OtherFace(c.A2, c.F2);
  if (c.G1 == nullptr || c.G2 == nullptr) return false;
  c.Removed = EdgeHasNode(c.A1, edge->Node1) ? edge->Node1 : edge->Node2;
  c.Kept = c.Removed == edge->Node1 ? edge->Node2 : edge->Node1;
  for (const TNodeEdgeLink* link = Mesh.GetNodeEdgeLinks(c.Removed); link != nullptr;
       link = link->Next)
    if (link->Edge != edge && EdgeHasNode(link->Edge, c.Kept)) return false;
  // Consistent links always give these; checked before anything changes.
  if (EdgePosition(c.G1, c.A1) < 0 || EdgePosition(c.G2, c.A2) < 0)
    throw EKorvane("did not replace edge");
  return true;
}

void TMeshReducer::MoveEdgesToKeptNode(const TCollapse& c, TVector3f position) {
  // The links between faces and edges as the basic mesh makes them, without its flag of
  // changes, which reducers of regions would all write: deleting the faces sets it.
  const auto unlink = [](TMeshFaceRecord* face, TMeshEdgeRecord* edge) {
    if (edge->Face1 == face) edge->Face1 = nullptr;
    if (edge->Face2 == face) edge->Face2 = nullptr;
  };
  const auto link = [](TMeshFaceRecord* face, TMeshEdgeRecord* edge) {
    if (edge->Face1 == nullptr) {
      edge->Face1 = face;
    } else {
      edge->Face2 = face;
    }
  };
  c.Kept->X = position.x;
  c.Kept->Y = position.y;
  c.Kept->Z = position.z;
  int32_t moved = Mesh.MoveNodeEdgeLinks(c.Removed, c.Kept, c.Edge);
  for (const TNodeEdgeLink* link = Mesh.GetNodeEdgeLinks(c.Kept); moved > 0;
       link = link->Next, --moved) {
    TMeshEdgeRecord* edge = link->Edge;
    if (edge->Node1 == c.Removed) edge->Node1 = c.Kept;
    if (edge->Node2 == c.Removed) edge->Node2 = c.Kept;
  }
  unlink(c.F1, c.B1);
  unlink(c.F2, c.B2);
  ReplaceEdgeInFace(c.G1, c.A1, c.B1);
  unlink(c.G1, c.A1);
  link(c.G1, c.B1);
  ReplaceEdgeInFace(c.G2, c.A2, c.B2);
  unlink(c.G2, c.A2);
  link(c.G2, c.B2);
  for (TMeshEdgeRecord* edge : {c.A1, c.Edge}) unlink(c.F1, edge);
  for (TMeshEdgeRecord* edge : {c.A2, c.Edge}) unlink(c.F2, edge);
}

void TMeshReducer::DeleteCollapsedElements(const TCollapse& c) {
  Mesh.DeleteEdge(c.A1);
  Mesh.DeleteEdge(c.A2);
  Mesh.DeleteFace(c.F1);
  Mesh.DeleteFace(c.F2);
  Mesh.DeleteEdge(c.Edge);
  Mesh.DeleteNode(c.Removed);
}

float TMeshReducer::GetEndPointCost(TMeshEdgeRecord* edge, int32_t end) {
  TMeshNodeRecord* moving = end == 0 ? edge->Node1 : edge->Node2;
  const TVector3f a = QGM_NodePosition(moving);
  const TVector3f b = QGM_NodePosition(end == 0 ? edge->Node2 : edge->Node1);
  ++VisitStamp;
  float cost = 0.0f;
  for (const TNodeEdgeLink* link = Mesh.GetNodeEdgeLinks(moving); link != nullptr;
       link = link->Next) {
    if (link->Edge == edge) continue;
    for (TMeshFaceRecord* face : {link->Edge->Face1, link->Edge->Face2}) {
      if (face == nullptr || face->Tag == VisitStamp) continue;
      face->Tag = VisitStamp;
      const auto nodes = FaceNodes(face);
      int32_t corner = 0;
      while (corner < 3 && nodes[static_cast<size_t>(corner)] != moving) ++corner;
      if (corner == 3) throw EKorvane("invalid face volume");
      const TVector3f p1 = QGM_NodePosition(nodes[static_cast<size_t>((corner + 1) % 3)]);
      const TVector3f p2 = QGM_NodePosition(nodes[static_cast<size_t>((corner + 2) % 3)]);
      cost += std::fabs(Dot(Cross(Sub(p1, a), Sub(p2, a)), Sub(b, a)) / 6.0f);
      std::array<TVector3f, 3> corners{QGM_NodePosition(nodes[0]), QGM_NodePosition(nodes[1]),
                                       QGM_NodePosition(nodes[2])};
      const TVector3f before = TriangleNormal(corners[0], corners[1], corners[2]);
      corners[static_cast<size_t>(corner)] = b;
      const TVector3f after = TriangleNormal(corners[0], corners[1], corners[2]);
      if (Dot(before, after) < -0.9f) cost += FlipCost;
    }
  }
  return cost;
}

bool TMeshReducer::CollapseEdgeToEndpoint(TMeshEdgeRecord* edge, TEdgeQueue& queue,
                                          float costLimit) {
  TCollapse c;
  if (!CheckCollapse(edge, c)) return false;
  const float cost0 = GetEndPointCost(edge, 0);
  const float cost1 = GetEndPointCost(edge, 1);
  // cost0 moves node 1 onto node 2; the cheaper move wins.
  const bool toNode1 = cost0 >= cost1;
  if ((toNode1 ? cost1 : cost0) > costLimit) return false;
  const TVector3f position = QGM_NodePosition(toNode1 ? edge->Node1 : edge->Node2);
  MoveEdgesToKeptNode(c, position);
  for (TMeshNodeRecord* node : {c.Removed, c.Kept})
    for (const TNodeEdgeLink* link = Mesh.GetNodeEdgeLinks(node); link != nullptr;
         link = link->Next)
      queue.Remove(link->Edge->Index, false);
  RemoveCollapsedElements(c, queue);
  for (const TNodeEdgeLink* link = Mesh.GetNodeEdgeLinks(c.Kept); link != nullptr;
       link = link->Next)
    if (!IsHeld(link->Edge)) queue.PushWithLength(link->Edge);
  return true;
}

void TMeshReducer::ReportProgress(int32_t target,
                                  const TProgressEvent& progress, int32_t& lastPercent) const {
  if (!progress) return;
  const int64_t done = InitialFaceCount - GetLiveFaceCount();
  const auto percent = static_cast<int32_t>(done * 100 / (InitialFaceCount - target));
  if (percent != lastPercent) {
    lastPercent = percent;
    progress(percent, "");
  }
}

void TMeshReducer::ReduceToFaceCount(int32_t targetFaceCount, float costLimit,
                                     float lengthLimit, const TProgressEvent& progress) {
  const int32_t target = std::max(targetFaceCount, 5);
  if (ReduceByRegions(false, target, costLimit, lengthLimit, progress, {})) return;
  Prepare();
  const int32_t edgeCount = Mesh.GetEdgeCount();
  TPlaces places(static_cast<size_t>(edgeCount), -1);
  TEdgeQueue queue(Mesh, places);
  for (int32_t i = 0; i < edgeCount; ++i) {
    TMeshEdgeRecord* edge = Mesh.GetEdge(i);
    if (QGM_IsLiveEdge(edge) && QGM_GetEdgeLength(edge) <= lengthLimit)
      queue.PushWithLength(edge);
  }
  RunEndpointLoop(queue, target, costLimit, lengthLimit, progress, -1);
}

void TMeshReducer::RunEndpointLoop(TEdgeQueue& queue, int32_t target, float costLimit,
                                   float lengthLimit, const TProgressEvent& progress,
                                   int32_t lastPercent) {
  for (int32_t iteration = 0; queue.Count() > 0; ++iteration) {
    TMeshEdgeRecord* edge = queue.First();
    queue.Remove(edge->Index, true);
    if (QGM_IsLiveEdge(edge)) {
      const float length = QGM_GetEdgeLength(edge);
      SetEdgeValue(edge, length);
      CollapseEdgeToEndpoint(edge, queue, costLimit);
      if (length > lengthLimit) break;
    }
    if (target >= GetLiveFaceCount()) break;
    if (iteration % 1000 == 0) ReportProgress(target, progress, lastPercent);
  }
}

TVector3f TMeshReducer::ComputeQuadricCost(TMeshEdgeRecord* edge, float lengthLimit) {
  TMeshNodeRecord* n1 = edge->Node1;
  TMeshNodeRecord* n2 = edge->Node2;
  // Every face around the edge, once per edge it is reached through: each entry counts, and
  // the entries are summed in this order (never in an order of addresses, which would make
  // the result depend on where the records live). A face's plane is worked out once. The
  // quadric is symmetric: its ten distinct entries are summed, each in the order of the faces.
  std::vector<const TMeshFaceRecord*>& faces = AroundFaces;
  std::vector<TAround>& around = AroundData;
  faces.clear();
  double q00 = 0, q01 = 0, q02 = 0, q03 = 0, q11 = 0, q12 = 0, q13 = 0, q22 = 0, q23 = 0,
         q33 = 0;
  std::vector<TMeshFaceRecord*>& entries = EntryFaces;
  entries.clear();
  for (TMeshFaceRecord* face : {edge->Face1, edge->Face2})
    if (face != nullptr) entries.push_back(face);
  for (const TMeshNodeRecord* node : {n1, n2})
    for (const TNodeEdgeLink* link = Mesh.GetNodeEdgeLinks(node); link != nullptr;
         link = link->Next) {
      if (link->Edge == edge) continue;
      if (link->Edge->Face1 != nullptr) entries.push_back(link->Edge->Face1);
      if (link->Edge->Face2 != nullptr) entries.push_back(link->Edge->Face2);
    }
  // A face met before in this cost holds its place in the lists plus a base in its Tag: the
  // bases of successive costs follow each other, so that the tags of earlier costs lie below.
  // A node of high valence (the pole of a sphere) puts thousands of faces around an edge.
  const auto count = static_cast<int32_t>(entries.size());
  if (VisitStamp > std::numeric_limits<int32_t>::max() - count) {
    ClearFaceTags();
    VisitStamp = 1;
  }
  const int32_t base = VisitStamp;
  VisitStamp += count;
  for (TMeshFaceRecord* face : entries) {
    const int32_t tag = face->Tag;
    size_t slot = faces.size();
    if (tag - base >= 0 && tag - base < count) slot = static_cast<size_t>(tag - base);
    if (slot == faces.size()) {
      faces.push_back(face);
      face->Tag = base + static_cast<int32_t>(slot);
      // The entries of the list outlive a cost: they are overwritten, never cleared.
      if (slot == around.size()) around.emplace_back();
      TAround& a = around[slot];
      const auto nodes = FaceNodes(face);
      a.Moving = -1;
      a.Entries = 0.0;
      int32_t atEnds = 0;
      for (int32_t k = 0; k < 3; ++k) {
        if (nodes[static_cast<size_t>(k)] == n1 || nodes[static_cast<size_t>(k)] == n2) {
          a.Moving = k;
          ++atEnds;
        }
      }
      if (atEnds != 1) a.Moving = -1;
      const auto index = static_cast<size_t>(face->Index);
      TFacePlane computed{UnknownPlane};
      TFacePlane& plane = index < FacePlanes->size() ? (*FacePlanes)[index] : computed;
      const bool known = IsKnown(plane);
      if (!known || a.Moving >= 0) {
        for (size_t k = 0; k < 3; ++k) a.Corners[k] = QGM_NodePosition(nodes[k]);
      }
      if (!known) {
        const TVector3f n = TriangleNormal(a.Corners[0], a.Corners[1], a.Corners[2]);
        plane = {{n.x, n.y, n.z, -Dot(n, a.Corners[0])}};
      }
      a.Normal = {plane.Plane[0], plane.Plane[1], plane.Plane[2]};
      for (int k = 0; k < 4; ++k) a.Plane[k] = plane.Plane[k];
    }
    TAround& a = around[slot];
    a.Entries += 1.0;
    const double p0 = a.Plane[0], p1 = a.Plane[1], p2 = a.Plane[2], p3 = a.Plane[3];
    q00 += p0 * p0;
    q01 += p0 * p1;
    q02 += p0 * p2;
    q03 += p0 * p3;
    q11 += p1 * p1;
    q12 += p1 * p2;
    q13 += p1 * p3;
    q22 += p2 * p2;
    q23 += p2 * p3;
    q33 += p3 * p3;
  }
  const double q[4][4] = {
      {q00, q01, q02, q03}, {q01, q11, q12, q13}, {q02, q12, q22, q23}, {q03, q13, q23, q33}};

  const double det = q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
                     q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                     q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
  TVector3f position;
  double cost;
  if (std::fabs(det) <= DeterminantLimit) {
    position = {(n1->X + n2->X) * 0.5f, (n1->Y + n2->Y) * 0.5f, (n1->Z + n2->Z) * 0.5f};
    cost = QGM_GetEdgeLength(edge) / lengthLimit;
  } else {
    // Cramer's rule for A v = -b.
    const double rhs[3] = {-q[0][3], -q[1][3], -q[2][3]};
    double solution[3];
    for (int column = 0; column < 3; ++column) {
      double m[3][3];
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) m[r][k] = k == column ? rhs[r] : q[r][k];
      solution[column] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                          m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                          m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                         det;
    }
    position = {static_cast<float>(solution[0]), static_cast<float>(solution[1]),
                static_cast<float>(solution[2])};
    cost = 1.0;
  }

  const double v[4] = {position.x, position.y, position.z, 1.0};
  double error = 0.0;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) error += v[r] * q[r][k] * v[k];
  cost += std::sqrt(std::max(error, 0.0));

  // Faces around one end only: that end moves to the position. Most corners lie well within
  // the length limit and most faces turn by far less than the first limit: those are told
  // from squared lengths and an unnormalised dot product, with margins far wider than any
  // rounding, and only the others are measured exactly as the limits are defined.
  static constexpr float TurnLimits[] = {0.5f, 0.25f, -0.25f, -0.75f, -0.9f, -0.95f};
  const float nearLengthSquared = 0.98f * lengthLimit * lengthLimit;
  for (size_t i = 0; i < faces.size(); ++i) {
    const TAround& a = around[i];
    if (a.Moving < 0) continue;
    int32_t penalties = 0;
    for (int32_t k = 0; k < 3; ++k) {
      if (k == a.Moving) continue;
      const TVector3f side = Sub(a.Corners[k], position);
      const float squared = Dot(side, side);
      if (squared <= nearLengthSquared) continue;
      if (std::sqrt(squared) > lengthLimit) ++penalties;
    }
    std::array<TVector3f, 3> moved{a.Corners[0], a.Corners[1], a.Corners[2]};
    moved[static_cast<size_t>(a.Moving)] = position;
    const TVector3f n = Cross(Sub(moved[1], moved[0]), Sub(moved[2], moved[0]));
    const float squared = Dot(n, n);
    const float along = Dot(a.Normal, n);
    // A normal longer than twice the mesh epsilon is normalised; a turn cosine of at least
    // the square root of 0.3 lies far above the first limit.
    constexpr float largest = std::numeric_limits<float>::max();
    const bool surelyBelowTurn = squared >= 4.0f * QGM_MeshEpsilon * QGM_MeshEpsilon &&
                                 squared <= largest && along > 0.0f &&
                                 along * along <= largest && along * along >= 0.3f * squared;
    if (!surelyBelowTurn) {
      const float turn = Dot(a.Normal, TriangleNormal(moved[0], moved[1], moved[2]));
      for (float limit : TurnLimits)
        if (turn < limit) ++penalties;
    }
    cost += a.Entries * penalties * Penalty;
  }
  SetEdgeValue(edge, static_cast<float>(cost));
  return position;
}

bool TMeshReducer::CollapseEdgeToPosition(TMeshEdgeRecord* edge, TVector3f position,
                                          TEdgeQueue& queue, float lengthLimit) {
  TCollapse c;
  if (!CheckCollapse(edge, c)) return false;
  const float cost = GetEdgePriority(edge);
  MoveEdgesToKeptNode(c, position);
  RemoveCollapsedElements(c, queue);
  ForgetPlanesAround(c.Kept);
  // After a cheap collapse the edges around keep their costs until they are popped.
  if (cost > UpdateCostLimit) {
    for (const TNodeEdgeLink* link = Mesh.GetNodeEdgeLinks(c.Kept); link != nullptr;
         link = link->Next) {
      if (IsHeld(link->Edge)) continue;
      ComputeQuadricCost(link->Edge, lengthLimit);
      queue.Push(link->Edge);
    }
  }
  return true;
}

void TMeshReducer::ReduceToFaceCountLimited(int32_t targetFaceCount, float maximumError,
                                            float lengthLimit, const TProgressEvent& progress,
                                            const TCancelQuery& cancel) {
  const int32_t target = std::max(targetFaceCount, 3);
  Penalty = maximumError + 1.0f;
  if (ReduceByRegions(true, target, 0.0f, lengthLimit, progress, cancel)) return;
  Prepare();
  const int32_t edgeCount = Mesh.GetEdgeCount();
  TPlaces places(static_cast<size_t>(edgeCount), -1);
  TEdgeQueue queue(Mesh, places);
  for (int32_t i = 0; i < edgeCount; ++i) {
    TMeshEdgeRecord* edge = Mesh.GetEdge(i);
    if (QGM_IsLiveEdge(edge) && QGM_GetEdgeLength(edge) <= lengthLimit) {
      ComputeQuadricCost(edge, lengthLimit);
      queue.Push(edge);
    }
  }
  RunQuadricLoop(queue, target, lengthLimit, progress, cancel, -1);
}

void TMeshReducer::RunQuadricLoop(TEdgeQueue& queue, int32_t target, float lengthLimit,
                                  const TProgressEvent& progress, const TCancelQuery& cancel,
                                  int32_t lastPercent) {
  for (int32_t iteration = 0; queue.Count() > 0; ++iteration) {
    TMeshEdgeRecord* edge = queue.First();
    queue.Remove(edge->Index, true);
    if (GetEdgePriority(edge) < Penalty && QGM_IsLiveEdge(edge)) {
      const TVector3f position = ComputeQuadricCost(edge, lengthLimit);
      if (GetEdgePriority(edge) < Penalty)
        CollapseEdgeToPosition(edge, position, queue, lengthLimit);
    }
    if (target >= GetLiveFaceCount()) break;
    if (iteration % 1000 == 0) {
      ReportProgress(target, progress, lastPercent);
      if (cancel && cancel()) throw ECalculationTerminated();
    }
  }
}
