// The free-plane cut: plane frame, grid copy, exact planar cut, results back in world coordinates.
#include "cutting/FreePlaneMeshCutting.h"

#include "foundation/ScopeGuard.h"
#include "foundation/VectorMath.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "repair/QGB_IntegerMesh.h"
#include "repair/QGM_Mesh_Stitcher.h"

#include <cmath>

TFreePlaneMeshCutting::TFreePlaneMeshCutting(TQGM_VirtualMesh& source, const TMMatrix* partMatrix,
                                             TVector3f origin, TVector3f xAxis, TVector3f yAxis,
                                             TGMPLibrary* gmp, float gridUnit, bool buildCaps,
                                             bool restrictToRectangle, float halfWidth,
                                             float halfHeight, std::mutex* sourceLock,
                                             size_t workers, TPlaneCutStageTimes* times)
    : HalfWidth(std::max(halfWidth, MinimumHalfExtent)),
      HalfHeight(std::max(halfHeight, MinimumHalfExtent)), Times(times) {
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
  {
    std::unique_lock<std::mutex> lock;
    if (sourceLock != nullptr) lock = std::unique_lock<std::mutex>(*sourceLock);
    TQGM_Mesh_Advanced copy(TQGM_BasicMesh::CreateCopy(source));
    if (lock.owns_lock()) lock.unlock();
    if (partMatrix != nullptr) copy.TransformNodes(*partMatrix);
    // The refinement below appends its nodes: the grid's first nodes are these, in order.
    Placed.resize(static_cast<size_t>(copy.GetNodeCount()));
    for (int32_t i = 0; i < copy.GetNodeCount(); ++i)
      Placed[static_cast<size_t>(i)] = QGM_NodePosition(copy.GetNode(i));
    copy.TransformNodes(Frame.Inverted());
    copy.RefineLongEdges(nullptr, gridUnit * LongEdgeGridUnits);
    grid = std::make_unique<TIntegerMesh>(copy, gridUnit, false);
  }
  clock.Lap(&TPlaneCutStageTimes::Grid);
  const auto cells = [gridUnit](float halfExtent) {
    return static_cast<int32_t>(std::nearbyint(halfExtent / gridUnit));
  };
  Cutting = std::make_unique<TQGM_PlanarCutting>(std::move(grid), gmp, buildCaps,
                                                 restrictToRectangle, cells(HalfWidth),
                                                 cells(HalfHeight), workers, times);
}

TFreePlaneMeshCutting::~TFreePlaneMeshCutting() = default;

std::unique_ptr<TQGM_BasicMesh> TFreePlaneMeshCutting::GetNextResultMesh(bool stitch,
                                                                         float stitchTolerance) {
  TPlaneCutStageClock clock(Times);
  const TScopeGuard lap([&] { clock.Lap(&TPlaneCutStageTimes::Results); });
  std::vector<int32_t> gridNodes;
  std::unique_ptr<TQGM_BasicMesh> result = Cutting->TakeUpperMesh(&gridNodes);
  if (result == nullptr) result = Cutting->TakeLowerMesh(&gridNodes);
  if (result == nullptr) result = Cutting->TakeMixedMesh(&gridNodes);
  if (result == nullptr) return nullptr;
  result->TransformNodes(Frame);
  // The grid rounds every coordinate down, and the frame's way there and back rounds as well:
  // the nodes the plane left alone go back where they were.
  for (size_t k = 0; k < gridNodes.size(); ++k) {
    const int32_t grid = gridNodes[k];
    if (grid < 0 || grid >= static_cast<int32_t>(Placed.size())) continue;
    const TVector3f& p = Placed[static_cast<size_t>(grid)];
    TMeshNodeRecord* node = result->GetNode(static_cast<int32_t>(k));
    node->X = p.x;
    node->Y = p.y;
    node->Z = p.z;
  }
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
