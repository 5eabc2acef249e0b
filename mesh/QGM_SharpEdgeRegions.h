// The smooth regions of a mesh and the sharp edges around each, worked out once, so that the
// nearest sharp edge around a face is found without flooding the face's region each time.
#pragma once

#include "foundation/VectorTypes.h"
#include "mesh/QGM_Mesh.h"

#include <cstdint>
#include <vector>

class TQGM_SharpEdgeRegions {
public:
  // Joins the live faces across every edge whose two faces meet at less than the angle limit
  // (degrees), as TQGM_VirtualMesh::CollectSharpEdges floods them, and lists the sharp and
  // border edges around each region with their node positions of now. The mesh must outlive
  // the regions; its records must not change while they are used.
  TQGM_SharpEdgeRegions(const TQGM_VirtualMesh& mesh, float angleLimit);

  // False when the records do not point at each other as the flood needs (a face whose index
  // is not its slot, an edge that does not list a face using it, faces that judge their shared
  // edge differently): flood the region instead.
  bool IsUsable() const { return Usable; }
  // Whether FindNearest answers for a start face: a live face of the mesh, regions usable.
  bool Covers(const TMeshFaceRecord* face) const;
  int32_t GetRegionCount() const { return static_cast<int32_t>(RegionStart.size()) - 1; }

  // The answer of NearestSharpEdge over CollectSharpEdges(startFace, angle limit): the nearest
  // edge's node positions, the point on it and its distance; false when no edge gives a
  // distance (the outputs are then left as they were). Of equally near edges the one the flood
  // from the start face meets first wins: where such edges differ in what they answer, the
  // flood is run, up to the first of them. The start face must be covered.
  bool FindNearest(const TMeshFaceRecord* startFace, TVector3f point, TVector3f& node1,
                   TVector3f& node2, TVector3f& closestPoint, float& distance) const;

private:
  struct TRegionEdge {
    TVector3f Node1;
    TVector3f Node2;
  };
  bool FloodToFirstNearest(int32_t startFace, TVector3f point, float nearest, TVector3f& node1,
                           TVector3f& node2, TVector3f& closestPoint, float& distance) const;

  const TQGM_VirtualMesh& Mesh;
  bool Usable = true;
  int32_t FaceCount = 0;
  // Per face slot: the face across the edge, -1 for none (a border, or the face itself).
  std::vector<int32_t> Across;
  // Per face: bit s set when the face across slot s is joined (smooth), bit 3 + s when slot s
  // has a border side, bit 6 for a live face.
  std::vector<uint8_t> SlotFlags;
  // Per face: its region, -1 for a dead slot.
  std::vector<int32_t> Region;
  // The edges of region r are Edges[RegionStart[r] .. RegionStart[r + 1]).
  std::vector<int32_t> RegionStart;
  std::vector<TRegionEdge> Edges;
};
