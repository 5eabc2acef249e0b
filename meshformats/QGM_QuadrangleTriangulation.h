// The split of an imported four-corner face into two triangles along one of its diagonals,
// chosen by convexity (not by length) in the coordinate plane that suits the face best.
#pragma once

#include "foundation/FastLists.h"
#include "foundation/Object.h"
#include "mesh/QGM_Mesh.h"

// The importer's handlers (TQGM_GetEdgeHandler, TQGM_AddTriangleHandler) are those of the
// polygon face triangulation.
#include "geometry2d/QGM_PolygonFaceTriangulation.h"

#include <array>
#include <cstdint>
#include <functional>

// The axis (0 x, 1 y, 2 z) of the largest component of the Newell normal of a closed loop of
// edges, summed in single precision; ties keep the lower axis, a zero normal gives x.
int32_t QGM_LoopNormalAxis(const TFastPointerList& edges);

// One object per quadrangle: created, split once, freed.
class TQGM_QuadrangleTriangulation : public TObject {
public:
  // The first four entries of edges are the loop e0..e3; the normal uses every entry. Corner N1
  // is shared by e0 and e1, N2 by e1 and e2, N3 by e2 and e3, N0 by e3 and e0.
  TQGM_QuadrangleTriangulation(TQGM_VirtualMesh* mesh, const TFastPointerList& edges);

  // Cuts along N0-N2 when N1 and N3 turn the same way, else along N1-N3 when N0 and N2 do,
  // else adds nothing and never asks for an edge. Both triangles keep the loop's direction.
  void Split(const TQGM_GetEdgeHandler& getEdge, const TQGM_AddTriangleHandler& addTriangle);
  // 1 or 2 for the two turning senses at the node the consecutive edges share, 0 when straight.
  int32_t CornerOrientation(const TMeshEdgeRecord* a, const TMeshEdgeRecord* b) const;

  int32_t GetNormalAxis() const { return NormalAxis; }
  int32_t GetAxisU() const { return AxisU; }
  int32_t GetAxisV() const { return AxisV; }
  TQGM_VirtualMesh* GetMesh() const { return Mesh; }

private:
  int32_t NormalAxis;
  int32_t AxisU;
  int32_t AxisV;
  TQGM_VirtualMesh* Mesh;
  std::array<TMeshEdgeRecord*, 4> Edges;
};
