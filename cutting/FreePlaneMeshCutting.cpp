// The free-plane cut: plane frame, grid copy, exact planar cut, results back in world coordinates.
#include "cutting/FreePlaneMeshCutting.h"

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
                                             float halfHeight)
    : HalfWidth(std::max(halfWidth, MinimumHalfExtent)),
      HalfHeight(std::max(halfHeight, MinimumHalfExtent)) {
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
    TQGM_Mesh_Advanced copy(TQGM_BasicMesh::CreateCopy(source));
    if (partMatrix != nullptr) copy.TransformNodes(*partMatrix);
    copy.TransformNodes(Frame.Inverted());
    copy.RefineLongEdges(nullptr, gridUnit * LongEdgeGridUnits);
    grid = std::make_unique<TIntegerMesh>(copy, gridUnit, false);
  }
  const auto cells = [gridUnit](float halfExtent) {
    return static_cast<int32_t>(std::nearbyint(halfExtent / gridUnit));
  };
  Cutting = std::make_unique<TQGM_PlanarCutting>(std::move(grid), gmp, buildCaps,
                                                 restrictToRectangle, cells(HalfWidth),
                                                 cells(HalfHeight));
}

TFreePlaneMeshCutting::~TFreePlaneMeshCutting() = default;

std::unique_ptr<TQGM_BasicMesh> TFreePlaneMeshCutting::GetNextResultMesh(bool stitch,
                                                                         float stitchTolerance) {
  std::unique_ptr<TQGM_BasicMesh> result = Cutting->TakeUpperMesh();
  if (result == nullptr) result = Cutting->TakeLowerMesh();
  if (result == nullptr) result = Cutting->TakeMixedMesh();
  if (result == nullptr) return nullptr;
  result->TransformNodes(Frame);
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
