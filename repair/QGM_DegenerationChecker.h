// Tells before an export whether meshes would degenerate when their vertices are snapped to a
// grid: it counts the faces that would collapse onto a line or a point and the edges that would
// be shared by more than two faces. It only reads the meshes.
#pragma once

#include "foundation/FastBuffers.h"
#include "foundation/Matrix.h"
#include "foundation/PriorityQueues.h"

#include <cstdint>
#include <memory>

class TQGM_VirtualMesh;

class TQGM_DegenerationChecker {
public:
  // tolerance: the edge length of a grid cell.
  explicit TQGM_DegenerationChecker(float tolerance);
  ~TQGM_DegenerationChecker();
  TQGM_DegenerationChecker(const TQGM_DegenerationChecker&) = delete;
  TQGM_DegenerationChecker& operator=(const TQGM_DegenerationChecker&) = delete;

  // Forgets the vertices and edges seen so far; the counts and vertex ids go on adding up.
  void Reset();
  // Adds every live face, its corners transformed by the matrix when one is given. Raises
  // "coordinate outside the snapping grid" for a corner whose cell does not fit 32 bits.
  void AddMesh(const TQGM_VirtualMesh& mesh, const TMMatrix* matrix);

  int32_t GetDegenerateFaceCount() const { return DegenerateFaceCount; }
  int32_t GetOverusedEdgeCount() const { return OverusedEdgeCount; }

private:
  struct TCellKey {
    int32_t x, y, z;
  };
  struct TEdgeRecord {
    int32_t smallerId, largerId, useCount;
  };

  void CreateMaps();
  int32_t VertexOfCell(const TCellKey& cell);
  void AddEdge(int32_t a, int32_t b);

  float Tolerance;
  int32_t NextVertexId = 1;
  int32_t DegenerateFaceCount = 0;
  int32_t OverusedEdgeCount = 0;
  std::unique_ptr<TGenericRecordBuffer> CellKeys;
  std::unique_ptr<TGenericBinaryTree> VertexMap;
  std::unique_ptr<TGenericRecordBuffer> EdgeRecords;
  std::unique_ptr<TGenericBinaryTree> EdgeMap;
};
