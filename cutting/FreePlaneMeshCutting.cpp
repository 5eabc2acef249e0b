// The free-plane cut: plane frame, grid copy, exact planar cut, results back in world coordinates.
#include "cutting/FreePlaneMeshCutting.h"

#include "foundation/ParallelParts.h"
#include "foundation/ScopeGuard.h"
#include "foundation/VectorMath.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_MeshInformation.h"
#include "repair/QGB_IntegerMesh.h"
#include "repair/QGM_Mesh_Stitcher.h"

#include <atomic>
#include <cmath>

TFreePlaneMeshCutting::TFreePlaneMeshCutting(TQGM_VirtualMesh& source, const TMMatrix* partMatrix,
                                             TVector3f origin, TVector3f xAxis, TVector3f yAxis,
                                             TGMPLibrary* gmp, float gridUnit, bool buildCaps,
                                             bool restrictToRectangle, float halfWidth,
                                             float halfHeight, std::mutex* sourceLock,
                                             size_t workers, TPlaneCutStageTimes* times,
                                             TReach reach)
    : HalfWidth(std::max(halfWidth, MinimumHalfExtent)),
      HalfHeight(std::max(halfHeight, MinimumHalfExtent)), Workers(std::max<size_t>(workers, 1)),
      Times(times) {
  TPlaneCutStageClock clock(times);
  const TVector3f x = NormalisedIfLong(xAxis);
  const TVector3f y = NormalisedIfLong(yAxis);
  const TVector3f z = NormalisedIfLong(Cross(xAxis, yAxis));
  const TVector3f columns[4] = {x, y, z, origin};
  for (int32_t c = 0; c < 4; ++c) {
    Frame.SetField(0, c, columns[c].x);
    Frame.SetField(1, c, columns[c].y);
    Frame.SetField(2, c, columns[c].z);
  }

  std::unique_ptr<TIntegerMesh> grid;
  // The grid's nodes where they are in the plane's frame: the cut makes its points on the
  // source's edges, which the grid's rounding would move.
  std::vector<TVector3f> positions;
  {
    std::unique_lock<std::mutex> lock;
    if (sourceLock != nullptr) lock = std::unique_lock<std::mutex>(*sourceLock);
    if (reach == TReach::AroundPlane &&
        CutAroundPlane(source, partMatrix, gmp, gridUnit, buildCaps, restrictToRectangle)) {
      AroundPlane = true;
      return;
    }
    // Whatever the cut around the plane left behind goes before the whole mesh's grid.
    Cutting.reset();
    Placed.clear();
    Finished.clear();
    clock = TPlaneCutStageClock(times);
    // A copy costs as much as the grid itself: it is made only where the grid cannot be built
    // from the source at once.
    grid = GridWithoutCopy(source, partMatrix, gridUnit, positions);
    if (grid == nullptr) {
      // The copy in one allocation per kind, on large pages where it is large: far fewer page
      // faults than blocks taken as the copy grows.
      auto copy = std::make_unique<TQGM_BasicMesh>();
      copy->ReserveRecords(source.GetNodeCount(), source.GetEdgeCount(), source.GetFaceCount());
      copy->AddMesh(source, nullptr, false);
      if (lock.owns_lock()) lock.unlock();
      // The refinement below appends its nodes: the grid's first nodes are these, in order.
      const int32_t nodeCount = copy->GetNodeCount();
      Placed.resize(static_cast<size_t>(nodeCount));
      const TMMatrix inverse = Frame.Inverted();
      parallelparts::ForEachRange(static_cast<size_t>(nodeCount), PlanarCutPassGrain, workers,
                                  [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          TMeshNodeRecord* node = copy->GetNode(static_cast<int32_t>(i));
          if (partMatrix != nullptr) partMatrix->TransformXYZ(node->X, node->Y, node->Z);
          Placed[i] = QGM_NodePosition(node);
          inverse.TransformXYZ(node->X, node->Y, node->Z);
          // The grid copy finds a node's index by its tag.
          node->Tag = static_cast<int32_t>(i);
        }
      });
      const float longEdge = gridUnit * LongEdgeGridUnits;
      std::atomic<bool> anyLong{false};
      parallelparts::ForEachRange(static_cast<size_t>(copy->GetEdgeCount()), PlanarCutPassGrain,
                                  workers,
                                  [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end && !anyLong.load(std::memory_order_relaxed); ++i) {
          const TMeshEdgeRecord* edge = copy->GetEdge(static_cast<int32_t>(i));
          if (QGM_IsLiveEdge(edge) && QGM_GetEdgeLength(edge) >= longEdge)
            anyLong.store(true, std::memory_order_relaxed);
        }
      });
      // The refinement's view links every node to its edges, which costs more than the copy:
      // only a mesh with a long edge needs it.
      if (anyLong.load()) {
        TQGM_Mesh_Advanced refined(*copy);
        refined.RefineLongEdges(nullptr, longEdge);
      }
      // Without removed records, keeping the indexes gives the same grid mesh as numbering the
      // records anew, and builds it on several threads.
      std::atomic<bool> removed{false};
      parallelparts::ForEachRange(static_cast<size_t>(copy->GetEdgeCount()), PlanarCutPassGrain,
                                  workers, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end && !removed.load(std::memory_order_relaxed); ++i)
          if (!QGM_IsLiveEdge(copy->GetEdge(static_cast<int32_t>(i))))
            removed.store(true, std::memory_order_relaxed);
      });
      parallelparts::ForEachRange(static_cast<size_t>(copy->GetFaceCount()), PlanarCutPassGrain,
                                  workers, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end && !removed.load(std::memory_order_relaxed); ++i)
          if (!QGM_IsLiveFace(copy->GetFace(static_cast<int32_t>(i))))
            removed.store(true, std::memory_order_relaxed);
      });
      positions.resize(static_cast<size_t>(copy->GetNodeCount()));
      for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = QGM_NodePosition(copy->GetNode(static_cast<int32_t>(i)));
      grid = std::make_unique<TIntegerMesh>(*copy, gridUnit, !removed.load());
    }
  }
  clock.Lap(&TPlaneCutStageTimes::Grid);
  Cutting = std::make_unique<TQGM_PlanarCutting>(std::move(grid), gmp, buildCaps,
                                                 restrictToRectangle, Cells(HalfWidth, gridUnit),
                                                 Cells(HalfHeight, gridUnit), workers, times,
                                                 std::move(positions));
}

TFreePlaneMeshCutting::~TFreePlaneMeshCutting() = default;

int32_t TFreePlaneMeshCutting::Cells(float halfExtent, float gridUnit) const {
  return static_cast<int32_t>(std::nearbyint(halfExtent / gridUnit));
}

std::unique_ptr<TIntegerMesh> TFreePlaneMeshCutting::GridWithoutCopy(
    TQGM_VirtualMesh& source, const TMMatrix* partMatrix, float gridUnit,
    std::vector<TVector3f>& positions) {
  const TQGM_MeshInformationHandler* information = source.GetInformationHandler();
  if (information != nullptr && information->GetCount() > 0) return nullptr;
  const auto nodeCount = static_cast<size_t>(source.GetNodeCount());
  const auto edgeCount = static_cast<size_t>(source.GetEdgeCount());
  const auto faceCount = static_cast<size_t>(source.GetFaceCount());
  std::atomic<bool> fits{true};
  const auto indexOf = [&source, nodeCount](const TMeshNodeRecord* node) -> int32_t {
    const int32_t tag = node->Tag;
    return tag >= 0 && static_cast<size_t>(tag) < nodeCount && source.GetNode(tag) == node ? tag
                                                                                         : -1;
  };
  parallelparts::ForEachRange(nodeCount, PlanarCutPassGrain, Workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && fits.load(std::memory_order_relaxed); ++i)
      if (source.GetNode(static_cast<int32_t>(i))->Tag != static_cast<int32_t>(i))
        fits.store(false, std::memory_order_relaxed);
  });
  if (!fits.load()) return nullptr;
  std::vector<std::atomic<uint8_t>> used(nodeCount);
  parallelparts::ForEachRange(edgeCount, PlanarCutPassGrain, Workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && fits.load(std::memory_order_relaxed); ++i) {
      const TMeshEdgeRecord* edge = source.GetEdge(static_cast<int32_t>(i));
      const int32_t a = QGM_IsLiveEdge(edge) ? indexOf(edge->Node1) : -1;
      const int32_t b = QGM_IsLiveEdge(edge) ? indexOf(edge->Node2) : -1;
      if (a < 0 || b < 0 || edge->Index != static_cast<int32_t>(i)) {
        fits.store(false, std::memory_order_relaxed);
        break;
      }
      used[static_cast<size_t>(a)].store(1, std::memory_order_relaxed);
      used[static_cast<size_t>(b)].store(1, std::memory_order_relaxed);
    }
  });
  parallelparts::ForEachRange(faceCount, PlanarCutPassGrain, Workers,
                              [&](size_t begin, size_t end) {
    for (size_t j = begin; j < end && fits.load(std::memory_order_relaxed); ++j) {
      const TMeshFaceRecord* face = source.GetFace(static_cast<int32_t>(j));
      if (!QGM_IsLiveFace(face) || face->Index != static_cast<int32_t>(j))
        fits.store(false, std::memory_order_relaxed);
    }
  });
  if (!fits.load()) return nullptr;
  // The same steps as on the copy's nodes, so that every coordinate rounds alike.
  positions.resize(nodeCount);
  Placed.resize(nodeCount);
  const TMMatrix inverse = Frame.Inverted();
  parallelparts::ForEachRange(nodeCount, PlanarCutPassGrain, Workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (used[i].load(std::memory_order_relaxed) == 0)
        fits.store(false, std::memory_order_relaxed);
      TVector3f p = QGM_NodePosition(source.GetNode(static_cast<int32_t>(i)));
      if (partMatrix != nullptr) partMatrix->TransformXYZ(p.x, p.y, p.z);
      Placed[i] = p;
      inverse.TransformXYZ(p.x, p.y, p.z);
      positions[i] = p;
    }
  });
  const float longEdge = gridUnit * LongEdgeGridUnits;
  parallelparts::ForEachRange(edgeCount, PlanarCutPassGrain, Workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && fits.load(std::memory_order_relaxed); ++i) {
      const TMeshEdgeRecord* edge = source.GetEdge(static_cast<int32_t>(i));
      const TVector3f a = positions[static_cast<size_t>(edge->Node1->Tag)];
      const TVector3f b = positions[static_cast<size_t>(edge->Node2->Tag)];
      const TVector3f d{a.x - b.x, a.y - b.y, a.z - b.z};
      if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) >= longEdge)
        fits.store(false, std::memory_order_relaxed);
    }
  });
  if (!fits.load()) return nullptr;
  return std::make_unique<TIntegerMesh>(source, positions, gridUnit);
}

std::unique_ptr<TQGM_BasicMesh> TFreePlaneMeshCutting::GetNextResultMesh(bool stitch,
                                                                         float stitchTolerance) {
  TPlaneCutStageClock clock(Times);
  const TScopeGuard lap([&] { clock.Lap(&TPlaneCutStageTimes::Results); });
  if (AroundPlane) {
    if (NextFinished == Finished.size()) return nullptr;
    return Stitched(std::move(Finished[NextFinished++]), stitch, stitchTolerance);
  }
  std::vector<int32_t> gridNodes;
  std::unique_ptr<TQGM_BasicMesh> result = Cutting->TakeUpperMesh(&gridNodes);
  if (result == nullptr) result = Cutting->TakeLowerMesh(&gridNodes);
  if (result == nullptr) result = Cutting->TakeMixedMesh(&gridNodes);
  if (result == nullptr) return nullptr;
  // The grid rounds every coordinate down, and the frame's way there and back rounds as well:
  // the nodes the plane left alone go back where they were.
  TQGM_BasicMesh& mesh = *result;
  parallelparts::ForEachRange(static_cast<size_t>(mesh.GetNodeCount()), PlanarCutPassGrain, Workers,
                              [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      TMeshNodeRecord* node = mesh.GetNode(static_cast<int32_t>(k));
      const int32_t grid = k < gridNodes.size() ? gridNodes[k] : -1;
      if (grid >= 0 && grid < static_cast<int32_t>(Placed.size())) {
        const TVector3f& p = Placed[static_cast<size_t>(grid)];
        node->X = p.x;
        node->Y = p.y;
        node->Z = p.z;
      } else {
        Frame.TransformXYZ(node->X, node->Y, node->Z);
      }
    }
  });
  return Stitched(std::move(result), stitch, stitchTolerance);
}

std::unique_ptr<TQGM_BasicMesh> TFreePlaneMeshCutting::Stitched(
    std::unique_ptr<TQGM_BasicMesh> result, bool stitch, float stitchTolerance) {
  if (!stitch) return result;
  // Without an open edge the stitch has nothing to join: it only pairs border nodes, and no two
  // nodes of a piece share a point (the grid copy merged them, the cut stitched its own).
  bool open = false;
  for (int32_t i = 0; i < result->GetEdgeCount() && !open; ++i) {
    const TMeshEdgeRecord* edge = result->GetEdge(i);
    open = QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) != 2;
  }
  if (!open) return result;
  TQGM_Mesh_Advanced stitched(std::move(result));
  {
    TQGM_Mesh_Stitcher stitcher(stitched, stitchTolerance, true, nullptr);
    stitcher.Execute(nullptr);
  }
  stitched.CloseTrivialHoles(nullptr, nullptr);
  return TQGM_BasicMesh::CreateCopy(stitched);
}
