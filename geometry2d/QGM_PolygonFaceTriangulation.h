// Triangulation of the polygon faces of imported meshes: a closed loop of mesh edges is projected
// onto the coordinate plane that suits its normal best, triangulated there on doubles, and handed
// back to the importer as triangles of mesh edges, reusing the loop's own edges and asking the
// importer for the inner ones. Every triangle turns the way the polygon turns.
#pragma once

#include "geometry2d/DSeidelTria.h"
#include "geometry2d/Generic2DFloatPointList.h"

#include "foundation/Object.h"
#include "mesh/QGM_Mesh.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The importer's handlers of a face split: an edge between two nodes (an existing one with room
// for a face, else a new one), and a face of three edges whose order gives its orientation.
using TQGM_GetEdgeHandler = std::function<TMeshEdgeRecord*(TMeshNodeRecord*, TMeshNodeRecord*)>;
using TQGM_AddTriangleHandler =
    std::function<void(TMeshEdgeRecord*, TMeshEdgeRecord*, TMeshEdgeRecord*)>;

// One object per polygon: created (which triangulates), enumerated, freed. The mesh must outlive
// it. The triangulation fills every bounded region of the projected edges, pockets of a notched
// outline included; only the triangles whose centroid the loop winds around are handed out.
// Raises what the graph, the triangulation or the mesh raise; importers drop the polygon then.
class TQGM_PolygonFaceTriangulation : public TObject {
public:
  // edges: the loop in order, each edge sharing a node with the next and the last with the first.
  TQGM_PolygonFaceTriangulation(TQGM_VirtualMesh* mesh, const TFastPointerList& edges);
  ~TQGM_PolygonFaceTriangulation() override;

  // addTriangle once per kept triangle in the order of the graph's triangle table.
  void EnumerateTriangles(const TQGM_GetEdgeHandler& getEdge,
                          const TQGM_AddTriangleHandler& addTriangle);

  int32_t GetNormalAxis() const { return NormalAxis; }
  int32_t GetAxisU() const { return AxisU; }
  int32_t GetAxisV() const { return AxisV; }
  uint8_t GetOrientation() const { return Orientation; }
  const TGF2DPointList& GetPoints() const { return Points; }
  const TDGraphContainer& GetGraph() const { return *Graph; }
  // Indices into the graph's triangle table of the triangles handed out.
  const std::vector<int32_t>& GetKeptTriangles() const { return Kept; }
  // Whether the triangles did not fit together as faces of the plane and were judged by their
  // centroids one by one (time proportional to triangles times corners).
  bool GetJudgedByCentroids() const { return JudgedByCentroids; }

private:
  // The loop's winding number around the point, in the projection.
  int32_t Winding(double x, double y) const;
  // The loop's winding number of every triangle, carried from the outer face across the lines
  // (a line of the loop changes it by its crossings); false when the triangles do not fit
  // together as the faces of the plane.
  bool WindingsByAdjacency(std::vector<int32_t>& winding) const;
  void KeepTrianglesInside();

  std::unique_ptr<TDGraphContainer> Graph;
  std::unique_ptr<TDSeidelTria> Triangulation;
  int32_t NormalAxis = 0;
  int32_t AxisU = 1;
  int32_t AxisV = 2;
  TQGM_VirtualMesh* Mesh;
  TGF2DPointList Points{32};
  uint8_t Orientation = GF2DOrientationNone;
  // The loop in walk order, projected, in doubles.
  std::vector<double> LoopU;
  std::vector<double> LoopV;
  // Per loop edge, its line and +1 when the walk runs from the line's first point to its second.
  std::vector<std::pair<int32_t, int32_t>> LoopLines;
  std::vector<int32_t> Kept;
  bool JudgedByCentroids = false;
};
