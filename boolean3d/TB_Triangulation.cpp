// Points, edges and triangles of the re-triangulated scene, and writing them into a mesh.
#include "boolean3d/TB_Triangulation.h"

#include "boolean3d/TB_Parallel.h"
#include "boolean3d/TB_TriangulationExportMap.h"
#include "boolean3d/TB_UnsetVector.h"
#include "foundation/Matrix.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_TriangleMapping.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>


namespace {

float Coordinate(const TTB_TriangulationPoint& p, int32_t axis) {
  return axis == 0 ? p.X : (axis == 1 ? p.Y : p.Z);
}

float VertexCoordinate(const TTB_Point& p, int32_t axis) {
  return static_cast<float>(axis == 0 ? p.x : (axis == 1 ? p.y : p.z));
}

} // namespace

TTB_Triangulation::TTB_Triangulation(const TTB_Scene& scene, const TTB_Interface& interface,
                                     const TTB_IntersectionContainer& container, bool workCopy)
    : Scene(scene), Interface(interface), Container(container) {
  // A vertex's point comes from the first corner in triangle order that names the vertex, and
  // the points are numbered in the order of those corners.
  const size_t triangles = static_cast<size_t>(scene.GetTriangleCount());
  const size_t parts = (triangles + VertexPointPart - 1) / VertexPointPart;
  const size_t threads = std::min<size_t>(TB_ProcessorThreadCount(), 8);
  const auto range = [&](size_t part) {
    return std::pair{part * VertexPointPart, std::min(triangles, (part + 1) * VertexPointPart)};
  };
  const auto fill = [&](TTB_TriangulationPoint& point, const TTB_SceneTriangle& t, size_t k) {
    // A vertex is a grid point: its approximation is its coordinates, rounded once.
    const TTB_Point& v = scene.GetVertex(t.Corners[k]);
    point = {{t.Plane, scene.GetEdgePlane(t, static_cast<int32_t>(k)),
              scene.GetEdgePlane(t, static_cast<int32_t>((k + 2) % 3))},
             static_cast<float>(v.x),
             static_cast<float>(v.y),
             static_cast<float>(v.z)};
  };
  if (!ForceVertexPointTable && MakeVertexPointsInCornerOrder(parts, threads, range, fill)) {
    VertexPointCount = static_cast<int32_t>(Points.size());
    VertexPointIds = nullptr;
    VertexPointsInCornerOrder = true;
  } else {
    MakeVertexPointTable(parts, threads, range, fill);
  }
  for (size_t block = 0; block * TPointStore::BlockSize < Points.size(); ++block)
    VertexBlocks.push_back(Points.GetBlock(block));
  if (workCopy) FirstIndexedPoint = VertexPointCount;
  // The tables are built by the first addition: in the pipeline that is the first merge on the
  // polling thread, while the workers already run their packages.
  LookupsReleased = true;
}

template <class TRange, class TFill>
bool TTB_Triangulation::MakeVertexPointsInCornerOrder(size_t parts, size_t threads,
                                                     const TRange& range, const TFill& fill) {
  // Where the scene numbers its vertices in the order of their first corners, as its builder
  // does, a corner is its vertex's first exactly when the vertex is above every vertex named
  // before, and then it is the next number. Each range of triangles follows the vertices above
  // all before them within the range (its rises): the highest, where the last run of
  // consecutive rises starts and the rise before that run. With the highest vertex of the ranges
  // before it, the range's first corners are its rises above that, which must be the numbers
  // after it: that vertex reaches the last run, and the rise before the run does not exceed it.
  // Nothing is kept per rise: a table of them would stay in the heaps of the threads that made
  // it through the stage.
  const int32_t vertices = Scene.GetVertexCount();
  struct TRises {
    int32_t Highest = -1, RunStart = -1, BeforeRun = -1;
  };
  std::vector<TRises> rises(parts);
  parallelparts::ForEachPart(parts, threads, [&](size_t part) {
    const auto [begin, end] = range(part);
    TRises r;
    for (size_t i = begin; i < end; ++i) {
      const TTB_SceneTriangle& t = Scene.GetTriangle(static_cast<int32_t>(i));
      for (size_t k = 0; k < 3; ++k) {
        const int32_t v = t.Corners[k];
        if (v <= r.Highest) continue;
        if (r.RunStart < 0 || v != r.Highest + 1) {
          r.BeforeRun = r.RunStart < 0 ? -1 : r.Highest;
          r.RunStart = v;
        }
        r.Highest = v;
      }
    }
    rises[part] = r;
  });
  std::vector<int32_t> highestBefore(parts + 1, -1);
  for (size_t part = 0; part < parts; ++part) {
    const TRises& r = rises[part];
    const int32_t before = highestBefore[part];
    if (r.Highest > before && (before + 1 < r.RunStart || r.BeforeRun > before)) return false;
    highestBefore[part + 1] = std::max(before, r.Highest);
  }
  if (highestBefore[parts] != vertices - 1) return false;
  Points.AppendUnset(static_cast<size_t>(vertices));
  // The blocks are made as their first point is filled; the pool only hands them out.
  TTB_BlockPool<TTB_TriangulationPoint> blocks;
  parallelparts::ForEachPart(parts, threads, [&](size_t part) {
    const auto [begin, end] = range(part);
    int32_t highest = highestBefore[part];
    for (size_t i = begin; i < end; ++i) {
      const TTB_SceneTriangle& t = Scene.GetTriangle(static_cast<int32_t>(i));
      for (size_t k = 0; k < 3; ++k) {
        if (t.Corners[k] <= highest) continue;
        highest = t.Corners[k];
        fill(Points.FillAt(static_cast<size_t>(highest), blocks), t, k);
      }
    }
  });
  return true;
}

template <class TRange, class TFill>
void TTB_Triangulation::MakeVertexPointTable(size_t parts, size_t threads, const TRange& range,
                                             const TFill& fill) {
  // On several threads: each vertex's first corner is found (the lowest corner number wins),
  // then each range of triangles counts its first corners, and numbers and fills them from
  // where the ranges before it end.
  const TTB_Scene& scene = Scene;
  OwnVertexPointIds.assign(static_cast<size_t>(scene.GetVertexCount()), -1);
  // Mapped on its own, as the table of ids: from the heap, its pages would stay with the heap of
  // the calling thread, which the pipeline does not trim before its merge.
  TTB_LargeTable<uint64_t> firstCorner(OwnVertexPointIds.size());
  parallelparts::ForEachRange(firstCorner.size(), 1 << 16, threads, [&](size_t begin, size_t end) {
    std::fill(firstCorner.begin() + begin, firstCorner.begin() + end, UINT64_MAX);
  });
  parallelparts::ForEachPart(parts, threads, [&](size_t part) {
    const auto [begin, end] = range(part);
    for (size_t i = begin; i < end; ++i) {
      const TTB_SceneTriangle& t = scene.GetTriangle(static_cast<int32_t>(i));
      for (size_t k = 0; k < 3; ++k) {
        std::atomic_ref<uint64_t> first(firstCorner[t.Corners[k]]);
        uint64_t seen = first.load(std::memory_order_relaxed);
        while (3 * i + k < seen &&
               !first.compare_exchange_weak(seen, 3 * i + k, std::memory_order_relaxed)) {
        }
      }
    }
  });
  std::vector<int32_t> partStart(parts + 1, 0);
  parallelparts::ForEachPart(parts, threads, [&](size_t part) {
    const auto [begin, end] = range(part);
    int32_t count = 0;
    for (size_t i = begin; i < end; ++i) {
      const TTB_SceneTriangle& t = scene.GetTriangle(static_cast<int32_t>(i));
      for (size_t k = 0; k < 3; ++k) count += firstCorner[t.Corners[k]] == 3 * i + k;
    }
    partStart[part + 1] = count;
  });
  for (size_t part = 0; part < parts; ++part) partStart[part + 1] += partStart[part];
  Points.AppendUnset(static_cast<size_t>(partStart[parts]));
  {
    // The blocks are made as their first point is filled; the pool only hands them out.
    TTB_BlockPool<TTB_TriangulationPoint> blocks;
    parallelparts::ForEachPart(parts, threads, [&](size_t part) {
      const auto [begin, end] = range(part);
      int32_t id = partStart[part];
      for (size_t i = begin; i < end; ++i) {
        const TTB_SceneTriangle& t = scene.GetTriangle(static_cast<int32_t>(i));
        for (size_t k = 0; k < 3; ++k) {
          if (firstCorner[t.Corners[k]] != 3 * i + k) continue;
          fill(Points.FillAt(static_cast<size_t>(id), blocks), t, k);
          OwnVertexPointIds[t.Corners[k]] = id;
          ++id;
        }
      }
    });
  }
  VertexPointCount = static_cast<int32_t>(Points.size());
  bool numberedAsVertices = true;
  for (size_t v = 0; v < OwnVertexPointIds.size() && numberedAsVertices; ++v)
    numberedAsVertices = OwnVertexPointIds[v] == static_cast<int32_t>(v);
  if (numberedAsVertices) {
    TTB_LargeTable<int32_t>().swap(OwnVertexPointIds);
    VertexPointIds = nullptr;
  }
}

TTB_Triangulation::TTB_Triangulation(TTB_Triangulation& vertexLender,
                                     const TTB_Interface& interface,
                                     TTB_TriangulationBlockPools* pools)
    : Scene(vertexLender.Scene), Interface(interface), Container(vertexLender.Container),
      FirstOwnPoint(vertexLender.VertexPointCount), VertexPointCount(vertexLender.VertexPointCount),
      LentBlocks(&vertexLender.VertexBlocks), ListsEdgesAtPoints(false),
      FirstIndexedPoint(vertexLender.VertexPointCount),
      VertexPointIds(vertexLender.VertexPointIds) {
  if (pools != nullptr) {
    Points.UsePool(pools->Points);
    Edges.UsePool(pools->Edges);
    Triangles.UsePool(pools->Triangles);
  }
}

namespace {

uint64_t ApproximationHash(float x, float y, float z) {
  // 0 and -0 are one value.
  const auto bits = [](float f) {
    uint32_t b;
    f += 0.0f;
    std::memcpy(&b, &f, sizeof b);
    return uint64_t{b};
  };
  uint64_t h = bits(x) * 0x9E3779B97F4A7C15ull;
  h = (h ^ bits(y)) * 0xC2B2AE3D27D4EB4Full;
  h = (h ^ bits(z)) * 0x165667B19E3779F9ull;
  return h ^ (h >> 29);
}


// The first slot of a point with that hash in a table of that many slots: the hash's high bits,
// so that a table may have any size.
size_t HomeSlot(uint64_t hash, size_t slots) {
  return static_cast<size_t>((static_cast<unsigned __int128>(hash) * slots) >> 64);
}

size_t NextSlot(size_t slot, size_t slots) { return slot + 1 < slots ? slot + 1 : 0; }

// The same three planes in any order: the same point. Most points are met again through the
// planes they were made of. A point's three planes are distinct (they meet in one point), so
// each of p's being among q's makes the two sets one.
bool SamePlanes(const TTB_TriangulationPoint& p, const TTB_TriangulationPoint& q) {
  const auto among = [&](int32_t plane) {
    return plane == q.Planes[0] || plane == q.Planes[1] || plane == q.Planes[2];
  };
  return among(p.Planes[0]) && among(p.Planes[1]) && among(p.Planes[2]);
}

bool AllWhole(const TTB_TriangulationPoint& p) {
  return std::trunc(p.X) == p.X && std::trunc(p.Y) == p.Y && std::trunc(p.Z) == p.Z;
}

} // namespace

int32_t TTB_Triangulation::FindPoint(const TTB_TriangulationPoint& probe) const {
  if (const int32_t found = FindPointIn(PointSlots, probe); found >= 0) return found;
  return AllWhole(probe) ? FindPointIn(VertexSlots, probe) : -1;
}

void TTB_Triangulation::IndexVertexPoints() {
  if (!VertexSlots.empty() || FirstIndexedPoint >= VertexPointCount) return;
  const auto count = static_cast<size_t>(VertexPointCount - FirstIndexedPoint);
  VertexSlots.assign(std::max<size_t>(1024, SlotsFor(count + 1)), -1);
  const size_t slots = VertexSlots.size();
  // The vertex points are pairwise distinct, so which slot each takes changes no lookup.
  parallelparts::ForEachRange(count, 65536, std::min<size_t>(TB_ProcessorThreadCount(), 8),
                              [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const auto id = static_cast<int32_t>(FirstIndexedPoint + k);
      const TTB_TriangulationPoint& p = *GetPoint(id);
      for (size_t slot = HomeSlot(ApproximationHash(p.X, p.Y, p.Z), slots);;
           slot = NextSlot(slot, slots)) {
        int32_t free = -1;
        if (std::atomic_ref<int32_t>(VertexSlots[slot])
                .compare_exchange_strong(free, id, std::memory_order_relaxed))
          break;
      }
    }
  });
}

int32_t TTB_Triangulation::FindPointIn(std::span<const int32_t> slots,
                                       const TTB_TriangulationPoint& probe) const {
  if (slots.empty()) return -1;
  for (size_t slot = HomeSlot(ApproximationHash(probe.X, probe.Y, probe.Z), slots.size());
       slots[slot] >= 0; slot = NextSlot(slot, slots.size())) {
    const TTB_TriangulationPoint* p = GetPoint(slots[slot]);
    if (p->X == probe.X && p->Y == probe.Y && p->Z == probe.Z &&
        (SamePlanes(*p, probe) ||
         Interface.ComparePointsExact(GetPointPlanes(*p), GetPointPlanes(probe)) == 0))
      return slots[slot];
  }
  return -1;
}

void TTB_Triangulation::IndexPoint(int32_t id) {
  if (SlotsFor(IndexedPointCount + 1) > PointSlots.size()) {
    TLargeBlockVector<int32_t> old(std::max<size_t>(1024, 2 * PointSlots.size()), -1);
    old.swap(PointSlots);
    const size_t slots = PointSlots.size();
    for (const int32_t id : old) {
      if (id < 0) continue;
      const TTB_TriangulationPoint& p = *GetPoint(id);
      size_t slot = HomeSlot(ApproximationHash(p.X, p.Y, p.Z), slots);
      while (PointSlots[slot] >= 0) slot = NextSlot(slot, slots);
      PointSlots[slot] = id;
    }
  }
  const size_t slots = PointSlots.size();
  const TTB_TriangulationPoint& point = *GetPoint(id);
  size_t slot = HomeSlot(ApproximationHash(point.X, point.Y, point.Z), slots);
  while (PointSlots[slot] >= 0) slot = NextSlot(slot, slots);
  PointSlots[slot] = id;
  ++IndexedPointCount;
}

int32_t TTB_Triangulation::ComparePoints(const TTB_TriangulationPoint& p,
                                         const TTB_TriangulationPoint& q) const {
  for (int32_t axis = 0; axis < 3; ++axis) {
    const float a = Coordinate(p, axis), b = Coordinate(q, axis);
    int32_t order;
    if (std::fabs(a - b) < 2.0f)
      order = Interface.CompareCoordinateExact(GetPointPlanes(p), GetPointPlanes(q), axis);
    else
      order = a < b ? -1 : 1;
    if (order != 0) return order;
  }
  return 0;
}

int32_t TTB_Triangulation::AddPoint(const TTB_ThreePlanePoint& planes) {
  if (!Interface.PlanesMeetInOnePoint(planes)) throw ETBException(15);
  TTB_TriangulationPoint probe{{PlaneIndex(*planes[0]), PlaneIndex(*planes[1]), PlaneIndex(*planes[2])},
                               0,
                               0,
                               0};
  Interface.GetPointSingle(planes, probe.X, probe.Y, probe.Z);
  return AddPoint(probe);
}

int32_t TTB_Triangulation::PlaneIndex(const TTB_Plane& plane) {
  if (const int32_t index = Scene.FindPlaneIndex(plane); index >= 0) return index;
  OtherPlanes.push_back(plane);
  return -static_cast<int32_t>(OtherPlanes.size());
}

void TTB_Triangulation::ReleaseLookups() {
  TLargeBlockVector<int32_t>().swap(PointSlots);
  TVertexSlots().swap(VertexSlots);
  IndexedPointCount = 0;
  TLargeBlockVector<int32_t>().swap(FirstEdgeAtPoint);
  EdgeLinks = {};
  EdgeLists = {};
  LookupsReleased = true;
}

void TTB_Triangulation::ReleaseVertexTables() {
  TTB_LargeTable<int32_t>().swap(OwnVertexPointIds);
  std::vector<TTB_TriangulationPoint*>().swap(VertexBlocks);
}

void TTB_Triangulation::ReleaseEdges() {
  ReleaseLookups();
  Edges = {};
}

std::vector<TTB_MappedRange> TTB_Triangulation::HandOverEdgesAndTriangles() {
  ReleaseLookups();
  std::vector<TTB_MappedRange> ranges;
  ranges.reserve(Edges.GetBlockCount() + Triangles.GetBlockCount());
  Edges.HandOverBlocks(ranges);
  Triangles.HandOverBlocks(ranges);
  TB_JoinRanges(ranges);
  return ranges;
}

void TTB_Triangulation::AppendUnset(int32_t edgeCount, int32_t triangleCount) {
  ReleaseLookups();
  Edges.AppendUnset(static_cast<size_t>(edgeCount));
  Triangles.AppendUnset(static_cast<size_t>(triangleCount));
}

void TTB_Triangulation::RebuildLookups() {
  LookupsReleased = false;
  // Room for every point at once instead of growing step by step.
  const int32_t firstOwn = FirstOwnIndexedPoint();
  const int32_t count = GetPointCount() - firstOwn;
  PointSlots.assign(std::max<size_t>(1024, std::bit_ceil(SlotsFor(size_t(count) + 1))), -1);
  IndexedPointCount = 0;
  if (count < ParallelIndexing) {
    for (int32_t id = firstOwn; id < GetPointCount(); ++id) IndexPoint(id);
  } else {
    // The indexed points are pairwise distinct, so which slot each takes changes no lookup.
    const size_t slots = PointSlots.size();
    const int32_t slices = (count + ParallelIndexing - 1) / ParallelIndexing;
    parallelparts::ForEachPart(
        static_cast<size_t>(slices), std::min<size_t>(TB_ProcessorThreadCount(), 8),
        [&](int32_t slice) {
          const int32_t first = firstOwn + slice * ParallelIndexing;
          const int32_t last = std::min(first + ParallelIndexing, GetPointCount());
          for (int32_t id = first; id < last; ++id) {
            const TTB_TriangulationPoint& p = *GetPoint(id);
            for (size_t slot = HomeSlot(ApproximationHash(p.X, p.Y, p.Z), slots);;
                 slot = NextSlot(slot, slots)) {
              int32_t free = -1;
              if (std::atomic_ref<int32_t>(PointSlots[slot])
                      .compare_exchange_strong(free, id, std::memory_order_relaxed))
                break;
            }
          }
        });
    IndexedPointCount = static_cast<size_t>(count);
  }
  if (!ListsEdgesAtPoints) {
    EdgeLists.Clear();
    for (int32_t id = 0; id < GetEdgeCount(); ++id)
      EdgeLists.FindOrAdd(std::min(Edges[id].A, Edges[id].B), std::max(Edges[id].A, Edges[id].B),
                          id, FirstOwnPoint);
    return;
  }
  // The edges at the points wait for the first edge added: the pipeline merges points alone
  // while the packages run, and its edges come in a block (AppendUnset).
  EdgesListed = false;
}

void TTB_Triangulation::ListEdgesAtPoints() {
  EdgesListed = true;
  FirstEdgeAtPoint.assign(static_cast<size_t>(GetPointCount()), -1);
  for (int32_t id = 0; id < GetEdgeCount(); ++id) {
    int32_t& first = FirstEdgeAtPoint[std::min(Edges[id].A, Edges[id].B)];
    EdgeLinks.emplace_back() = {std::max(Edges[id].A, Edges[id].B), first};
    first = id;
  }
}

int32_t TTB_Triangulation::AddPoint(const TTB_TriangulationPoint& point) {
  if (LookupsReleased) RebuildLookups();
  if (AllWhole(point)) IndexVertexPoints();
  if (const int32_t found = FindPoint(point); found >= 0) return found;
  Points.emplace_back(point);
  const int32_t id = GetPointCount() - 1;
  if (ListsEdgesAtPoints && EdgesListed) FirstEdgeAtPoint.push_back(-1);
  IndexPoint(id);
  return id;
}

[[gnu::always_inline]] inline int32_t TTB_Triangulation::FindOrAddEdge(int32_t a, int32_t b) {
  if (LookupsReleased) [[unlikely]]
    RebuildLookups();
  if (!EdgesListed) [[unlikely]]
    ListEdgesAtPoints();
  const int32_t next = static_cast<int32_t>(Edges.size());
  const int32_t lower = std::min(a, b), higher = std::max(a, b);
  if (ListsEdgesAtPoints) {
    int32_t& first = FirstEdgeAtPoint[lower];
    for (int32_t id = first; id >= 0; id = EdgeLinks[id].Next)
      if (EdgeLinks[id].Higher == higher) return id;
    EdgeLinks.emplace_back() = {higher, first};
    first = next;
  } else if (const int32_t id = EdgeLists.FindOrAdd(lower, higher, next, FirstOwnPoint); id >= 0) {
    return id;
  }
  Edges.emplace_back() = {a, b};
  return next;
}

int32_t TTB_Triangulation::AddEdge(int32_t a, int32_t b) { return FindOrAddEdge(a, b); }

TTB_TriangulationTriangle* TTB_Triangulation::AddTriangleOverPoints(const int32_t corners[3],
                                                                    int32_t source, bool reversed,
                                                                    int32_t weight) {
  int32_t e0, e1, e2;
  if (ListsEdgesAtPoints || LookupsReleased || !EdgesListed) [[unlikely]] {
    e0 = AddEdge(corners[0], corners[1]);
    e1 = AddEdge(corners[1], corners[2]);
    e2 = AddEdge(corners[2], corners[0]);
  } else {
    // A work copy with its lists made, as the planes of a package find it: the edges straight
    // from the lists, checked for once.
    const auto listed = [this](int32_t a, int32_t b) __attribute__((always_inline)) {
      const int32_t next = static_cast<int32_t>(Edges.size());
      const int32_t id = EdgeLists.FindOrAdd(std::min(a, b), std::max(a, b), next, FirstOwnPoint);
      if (id >= 0) return id;
      Edges.emplace_back() = {a, b};
      return next;
    };
    e0 = listed(corners[0], corners[1]);
    e1 = listed(corners[1], corners[2]);
    e2 = listed(corners[2], corners[0]);
  }
  TTB_TriangulationTriangle& t = Triangles.emplace_back();
  t = reversed ? TTB_TriangulationTriangle{{e2, e1, e0}, source, -weight}
               : TTB_TriangulationTriangle{{e0, e1, e2}, source, weight};
  return &t;
}

TTB_TriangulationTriangle* TTB_Triangulation::AddTriangle(int32_t e0, int32_t e1, int32_t e2,
                                                          int32_t source) {
  TTB_TriangulationTriangle& t = Triangles.emplace_back();
  t = {{e0, e1, e2}, source, 0};
  return &t;
}

void TTB_Triangulation::KeepTrianglePlanes(int32_t threads) {
  TKeptPlanes kept;
  const auto count = static_cast<size_t>(GetTriangleCount());
  const auto planeOf = [&](size_t id) {
    return Scene.GetTrianglePlane(Triangles[id].Source);
  };
  // A word to spare where the count is a multiple of 64.
  const size_t words = count / 64 + 1;
  kept.RunStarts.assign(words, 0);
  kept.StartsBefore.assign(words, 0);
  kept.FirstPlane = count > 0 ? planeOf(0) : 0;
  std::atomic<bool> runs{true};
  // Whole words to each thread.
  parallelparts::ForEachRange(words, 16, static_cast<size_t>(std::max(threads, 1)),
                              [&](size_t begin, size_t end) {
    int32_t before = begin > 0 ? planeOf(64 * begin - 1) : kept.FirstPlane;
    for (size_t word = begin; word < end && runs.load(std::memory_order_relaxed); ++word) {
      uint64_t bits = 0;
      for (size_t id = 64 * word; id < std::min(count, 64 * word + 64); ++id) {
        const int32_t plane = planeOf(id);
        if (plane != before && plane != before + 1) runs.store(false, std::memory_order_relaxed);
        bits |= uint64_t{plane != before} << (id & 63);
        before = plane;
      }
      kept.RunStarts[word] = bits;
    }
  });
  kept.Runs = runs.load();
  if (kept.Runs) {
    for (size_t word = 1; word < words; ++word)
      kept.StartsBefore[word] =
          kept.StartsBefore[word - 1] + std::popcount(kept.RunStarts[word - 1]);
  } else {
    std::vector<uint64_t>().swap(kept.RunStarts);
    std::vector<int32_t>().swap(kept.StartsBefore);
    kept.Planes.resize(count);
    parallelparts::ForEachRange(count, 65536, static_cast<size_t>(std::max(threads, 1)),
                                [&](size_t begin, size_t end) {
      for (size_t id = begin; id < end; ++id) kept.Planes[id] = planeOf(id);
    });
  }
  kept.Kept = true;
  KeptPlanes = std::move(kept);
}

void TTB_Triangulation::GetTriangleCorners(const TTB_TriangulationTriangle& t,
                                           const TTB_TriangulationPoint* corners[3]) const {
  int32_t ids[3];
  GetTriangleCornerIds(t, ids);
  for (int32_t k = 0; k < 3; ++k) corners[k] = GetPoint(ids[k]);
}

void TTB_Triangulation::ExportAll(TQGM_VirtualMesh& mesh, float scale, int32_t threads) const {
  TTB_TriangulationExportMap map(*this);
  map.Reserve(GetTriangleCount(), GetTriangleCount() / 2 * 3 + 3);
  std::vector<int32_t> useCount(Edges.size(), 0);
  Triangles.ForEach([&](const TTB_TriangulationTriangle& t) {
    for (const int32_t e : t.Edges) ++useCount[e];
  });
  std::vector<int32_t> pending(Edges.size(), -1);
  for (int32_t id = 0; id < GetTriangleCount(); ++id) {
    const TTB_TriangulationTriangle& t = Triangles[static_cast<size_t>(id)];
    for (const int32_t e : t.Edges) {
      int32_t exportEdge;
      if (pending[e] < 0 || useCount[e] > 2) {
        exportEdge = map.AddEdge(Edges[static_cast<size_t>(e)].A, Edges[static_cast<size_t>(e)].B);
        pending[e] = exportEdge;
      } else {
        exportEdge = pending[e];
        pending[e] = -1;
      }
      map.SetFaceEdge(e, id, exportEdge);
    }
    if (t.Weight < 0)
      map.AddFace(id, t.Edges[1], t.Edges[0], t.Edges[2], 0);
    else
      map.AddFace(id, t.Edges[0], t.Edges[1], t.Edges[2], 0);
  }
  WriteMesh(mesh, map, scale, threads);
}

void TTB_Triangulation::WriteMesh(TQGM_VirtualMesh& mesh, const TTB_TriangulationExportMap& map,
                                  float scale, int32_t threads) const {
  WriteRecords(mesh, map, scale, threads, {});
}

bool TTB_Triangulation::WriteMeshReleasing(TQGM_VirtualMesh& mesh, TTB_TriangulationExportMap& map,
                                           float scale, int32_t threads, const TMMatrix* moveBy) {
  const TWriteReleases releases{[this] {
                                   ReleaseEdges();
                                   Triangles = {};
                                   KeptPlanes = {};
                                 },
                                 [this] { Points = {}; }, [&map] { map.ReleaseEdges(); },
                                 [this] { return HandOverEdgesAndTriangles(); },
                                 [this] {
                                   std::vector<TTB_MappedRange> ranges;
                                   ranges.reserve(Points.GetBlockCount());
                                   Points.HandOverBlocks(ranges);
                                   TB_JoinRanges(ranges);
                                   return ranges;
                                 }};
  return WriteRecords(mesh, map, scale, threads, releases,
                      mesh.GetNodeCount() == 0 ? moveBy : nullptr);
}

bool TTB_Triangulation::WriteRecords(TQGM_VirtualMesh& mesh, const TTB_TriangulationExportMap& map,
                                     float scale, int32_t threads, const TWriteReleases& releases,
                                     const TMMatrix* moveBy) const {
  TQGM_MeshInformationHandler* source =
      Scene.HasInformationHandler() ? Scene.GetInformationHandlerIfAny() : nullptr;
  TQGM_MeshInformationHandler* target = nullptr;
  if (source != nullptr) {
    target = mesh.NeedInformationHandler();
    target->PrepareMerge(*source, mesh.GetFaceCount());
  }
  const int32_t nodeBase = mesh.GetNodeCount();
  const int32_t faceBase = mesh.GetFaceCount();
  // The information is interpolated at the nodes where they are written, not moved.
  const bool carried = target != nullptr && source->GetCount() != 0;
  bool moved = false;
  if (auto* basic = dynamic_cast<TQGM_BasicMesh*>(&mesh)) {
    moved = moveBy != nullptr && !carried;
    // The stages before leave no freed heap behind them to fill the records into: room asked
    // for at once takes large pages, which the filling threads fault in a few at a time. The
    // pages of the triangulation's edges and triangles (about 30 MB for two spheres of half a
    // million triangles each) go under the records instead of being unmapped: unmapping them
    // took 2-6 ms beside the nodes' writing, and as many fresh pages were faulted in after.
    std::vector<TTB_MappedRange> pages;
    if (releases.PagesForRecords) pages = releases.PagesForRecords();
    std::vector<TQGM_BasicMesh::TPagePiece> pieces;
    try {
      pieces.reserve(pages.size());
      basic->ReserveRecords(static_cast<int32_t>(Points.size()), map.GetEdgeCount(),
                            map.GetFaceCount(), !pages.empty());
    } catch (...) {
      for (const TTB_MappedRange& range : pages) munmap(range.Begin, range.Bytes);
      throw;
    }
    if (!pages.empty()) {
      for (const TTB_MappedRange& range : pages) pieces.emplace_back(range.Begin, range.Bytes);
      basic->AdoptRecordPages(pieces);
    }
    // Filled on several threads, the records those that adding them one by one gives.
    const auto fillNodes = [&] {
      basic->FillNodes(static_cast<int32_t>(Points.size()), threads, [&](int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i) {
          const TTB_TriangulationPoint& p = Points[static_cast<size_t>(i - nodeBase)];
          TMeshNodeRecord* node = basic->GetNode(i);
          node->X = p.X * scale;
          node->Y = p.Y * scale;
          node->Z = p.Z * scale;
          if (moved) moveBy->TransformXYZ(node->X, node->Y, node->Z);
        }
      });
    };
    if (releases.BesideNodes)
      parallelparts::ForEachPart(2, threads > 1 ? 2 : 1, [&](size_t part) {
        if (part == 0) fillNodes();
        else releases.BesideNodes();
      });
    else
      fillNodes();
    // The points' pages (about 13 MB at the size above) go on under the edges and faces.
    if (releases.PagesAfterNodes) {
      const std::vector<TTB_MappedRange> after = releases.PagesAfterNodes();
      pieces.clear();
      try {
        for (const TTB_MappedRange& range : after) pieces.emplace_back(range.Begin, range.Bytes);
      } catch (...) {
        for (const TTB_MappedRange& range : after) munmap(range.Begin, range.Bytes);
        throw;
      }
      if (!pieces.empty()) basic->AdoptRecordPages(pieces);
    } else if (releases.NodesWritten) {
      releases.NodesWritten();
    }
    const int32_t edgeBase = basic->GetEdgeCount();
    basic->FillEdges(map.GetEdgeCount(), threads, [&](int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end; ++i) {
        const TTB_ExportEdge& e = map.GetEdge(i - edgeBase);
        TMeshEdgeRecord* edge = basic->GetEdge(i);
        edge->Node1 = basic->GetNode(nodeBase + e.A);
        edge->Node2 = basic->GetNode(nodeBase + e.B);
      }
    });
    if (releases.EdgesWritten) releases.EdgesWritten();
    // Where the map knows which face each edge takes first, the faces are linked to their
    // edges as they are filled, on the filling threads (the two faces of an edge write its two
    // fields), but for those to be linked in face order, linked afterwards.
    const bool linked = map.KnowsLinkOrder();
    bool inOrderLeft = false;
    basic->FillFaces(map.GetFaceCount(), threads, [&](int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end; ++i) {
        int32_t edges[3];
        map.GetFaceEdges(i - faceBase, edges);
        TMeshFaceRecord* face = basic->GetFace(i);
        TMeshEdgeRecord* const records[3] = {basic->GetEdge(edgeBase + edges[0]),
                                             basic->GetEdge(edgeBase + edges[1]),
                                             basic->GetEdge(edgeBase + edges[2])};
        face->Edge1 = records[0];
        face->Edge2 = records[1];
        face->Edge3 = records[2];
        face->Tag = map.GetFaceTag(i - faceBase);
        if (!linked) continue;
        uint8_t second, inOrder;
        map.GetFaceLinkOrder(i - faceBase, second, inOrder);
        if (inOrder != 0) std::atomic_ref<bool>(inOrderLeft).store(true, std::memory_order_relaxed);
        for (int32_t k = 0; k < 3; ++k)
          if ((inOrder >> k & 1) == 0) (second >> k & 1 ? records[k]->Face2 : records[k]->Face1) = face;
      }
    }, linked);
    if (inOrderLeft)
      for (int32_t i = faceBase; i < basic->GetFaceCount(); ++i) {
        uint8_t second, inOrder;
        map.GetFaceLinkOrder(i - faceBase, second, inOrder);
        TMeshFaceRecord* face = basic->GetFace(i);
        TMeshEdgeRecord* const records[3] = {face->Edge1, face->Edge2, face->Edge3};
        for (int32_t k = 0; k < 3; ++k)
          if ((inOrder >> k & 1) != 0) basic->LinkFaceToEdge(face, records[k]);
      }
  } else {
    if (releases.BesideNodes) releases.BesideNodes();
    Points.ForEach([&](const TTB_TriangulationPoint& p) {
      TMeshNodeRecord* node = mesh.AddNode();
      node->X = p.X * scale;
      node->Y = p.Y * scale;
      node->Z = p.Z * scale;
    });
    if (releases.NodesWritten) releases.NodesWritten();
    std::vector<TMeshEdgeRecord*> edges(map.GetEdgeCount());
    for (int32_t i = 0; i < map.GetEdgeCount(); ++i) {
      const TTB_ExportEdge& e = map.GetEdge(i);
      edges[i] = mesh.AddEdge(mesh.GetNode(nodeBase + e.A), mesh.GetNode(nodeBase + e.B));
    }
    if (releases.EdgesWritten) releases.EdgesWritten();
    for (int32_t i = 0; i < map.GetFaceCount(); ++i) {
      int32_t e[3];
      map.GetFaceEdges(i, e);
      TMeshFaceRecord* face = mesh.AddFace(edges[e[0]], edges[e[1]], edges[e[2]]);
      face->Tag = map.GetFaceTag(i);
    }
  }
  // A handler without information has nothing to carry over.
  if (!carried) return moved;
  // The source face's information, interpolated at the new corners in the projection along the
  // dominant axis of its plane. The corners' places in the source face are worked out on several
  // threads a chunk at a time (a basic mesh's records are only read there); the information is
  // then carried over on this thread in face order.
  const bool basicMesh = dynamic_cast<TQGM_BasicMesh*>(&mesh) != nullptr;
  const size_t workers = basicMesh ? static_cast<size_t>(std::max(threads, 1)) : 1;
  constexpr int32_t Chunk = 1 << 16;
  struct TCorners {
    TVector2f Parameters[3];
  };
  std::vector<TCorners> corners(static_cast<size_t>(std::min(map.GetFaceCount(), Chunk)));
  for (int32_t first = 0; first < map.GetFaceCount(); first += Chunk) {
    const int32_t last = std::min(map.GetFaceCount(), first + Chunk);
    parallelparts::ForEachRange(static_cast<size_t>(last - first), 4096, workers,
                                [&](size_t begin, size_t end) {
      for (size_t j = begin; j < end; ++j) {
        const int32_t i = first + static_cast<int32_t>(j);
        const TMeshFaceRecord* face = mesh.GetFace(faceBase + i);
        const TTB_SceneTriangle& s = Scene.GetTriangle(Triangles[map.GetFace(i).Face].Source);
        const TTB_Plane& plane = Scene.GetPlane(s.Plane);
        const int32_t d = TB_DominantAxis(plane.Nx, plane.Ny, plane.Nz);
        const int32_t u = (d + 1) % 3, v = (d + 2) % 3;
        TVector2f c[3];
        for (int32_t k = 0; k < 3; ++k) {
          const TTB_Point& corner = Scene.GetVertex(s.Corners[k]);
          c[k] = {VertexCoordinate(corner, u) * scale, VertexCoordinate(corner, v) * scale};
        }
        TQGM_TriangleMapping mapping;
        SetupTriangleMapping(mapping, c[0], c[1], c[2]);
        TMeshNodeRecord* nodes[3];
        QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
        for (int32_t k = 0; k < 3; ++k) {
          const float xyz[3] = {nodes[k]->X, nodes[k]->Y, nodes[k]->Z};
          GetTriangleMappingCoordinates(mapping, {xyz[u], xyz[v]}, corners[j].Parameters[k]);
        }
      }
    });
    for (int32_t i = first; i < last; ++i) {
      const TVector2f* parameters = corners[static_cast<size_t>(i - first)].Parameters;
      const auto backup = source->CreateFaceBackup(Triangles[map.GetFace(i).Face].Source);
      target->InterpolateFaceFromBackup(mesh.GetFace(faceBase + i)->Index, *backup, parameters[0],
                                        parameters[1], parameters[2]);
    }
  }
  return false;
}
