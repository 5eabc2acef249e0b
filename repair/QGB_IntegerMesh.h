// A working copy of a triangle mesh on an integer grid: exact integer arithmetic decides which
// faces have zero area, degenerate faces are removed by flips and collapses, and edges that
// join the same two nodes are pulled apart, all without ever moving a record. Degenerate-face
// removal, plane cutting and the self-intersection search stand on it.
#pragma once

#include "foundation/FastBuffers.h"
#include "foundation/FastLists.h"
#include "foundation/KorvaneException.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class TInt64PriorityQueue;
class TQGM_MeshInformationBackupObject;
class TQGM_MeshInformationHandler;
class TQGM_VirtualMesh;

struct TIntegerMeshEdge;
struct TIntegerMeshFace;

struct TIntegerMeshNode {
  int32_t x, y, z;
  // The node's position in the node buffer.
  int32_t index;
};

// Holds at most two faces: a face goes into face1 when that is empty, else into face2.
struct TIntegerMeshEdge {
  TIntegerMeshNode* node1;
  TIntegerMeshNode* node2;
  int32_t index;
  int32_t mark;
  TIntegerMeshFace* face1;
  TIntegerMeshFace* face2;
};

// The order of the three edges carries the orientation (see GetIntegerFaceNodes).
struct TIntegerMeshFace {
  TIntegerMeshEdge* edge1;
  TIntegerMeshEdge* edge2;
  TIntegerMeshEdge* edge3;
  // Free for the algorithms that use the mesh; zero when created or removed.
  int32_t work[6];
  int32_t index;
  // 0 unless a user of the mesh sets it.
  int32_t group;
  // 0 when created, -1 after removal.
  int32_t mark;
};

struct TIntegerBox {
  int32_t minX, minY, minZ;
  int32_t maxX, maxY, maxZ;
};

struct TIntegerNormal64 {
  int64_t x, y, z;
};

// The grid cell of a coordinate at that grid unit (floored); raises "coordinate outside the
// integer grid" where there is none: a coordinate that is not a number or lies too far out.
int32_t IntegerGridCoordinate(float value, float unit);
// The same without raising: false where there is no grid cell.
bool FindIntegerGridCoordinate(float value, float unit, int32_t& cell);

// Records are never deleted: a removed edge points both node slots at the removed-node
// sentinel, a removed face all three edge slots at the removed-edge sentinel. The sentinels
// are shared by every mesh of every thread and are never written.
const TIntegerMeshNode* IntegerRemovedNode();
const TIntegerMeshEdge* IntegerRemovedEdge();
const TIntegerMeshFace* IntegerRemovedFace();

// The corners: with edge1 = (a, b) and edge2 = (c, d) they are (a, b, d) when b = c, (a, b, c)
// when b = d, (b, a, d) when a = c and (b, a, c) otherwise.
void GetIntegerFaceNodes(const TIntegerMeshFace* face, TIntegerMeshNode*& c1,
                         TIntegerMeshNode*& c2, TIntegerMeshNode*& c3);
// Edge3 joins corner3 and corner1, the edge references are distinct and so are the corners.
bool IsIntegerFaceProper(const TIntegerMeshFace* face);
bool IsIntegerFaceValid(const TIntegerMeshFace* face);
bool IsIntegerEdgeValid(const TIntegerMeshEdge* edge);
bool IntegerFacesShareEdge(const TIntegerMeshFace* f, const TIntegerMeshFace* g);
bool IntegerFacesShareNode(const TIntegerMeshFace* f, const TIntegerMeshFace* g);
void GetIntegerFaceBox(const TIntegerMeshFace* face, TIntegerBox& box);
// (corner2 - corner1) x (corner3 - corner1).
TIntegerNormal64 GetIntegerFaceNormal(const TIntegerMeshFace* face);
// The same in 32-bit arithmetic, exact while no edge is longer than 31999 grid units.
TVector3i GetIntegerFaceNormal32(const TIntegerMeshFace* face);
bool IsIntegerFaceDegenerate(const TIntegerMeshFace* face);
// The axis of the largest absolute component of the 32-bit normal: x wins ties with y, z is
// taken only when strictly larger than both.
int32_t GetIntegerFaceDominantAxis(const TIntegerMeshFace* face);
// Parameters (u, v) of a model-space point relative to the corners scaled by the grid unit,
// solved in the coordinate plane that drops the dominant axis.
void GetIntegerFacePointCoordinates(const TIntegerMeshFace* face, TVector3f point, float& u,
                                    float& v, float gridUnit);
int64_t GetIntegerEdgeSquaredLength(const TIntegerMeshEdge* edge);
bool IntegerEdgeJoins(const TIntegerMeshEdge* edge, const TIntegerMeshNode* a,
                      const TIntegerMeshNode* b);
int32_t GetIntegerEdgeFaceCount(const TIntegerMeshEdge* edge);
// The first corner, in corner order, that is neither end of the edge.
TIntegerMeshNode* GetIntegerFaceOppositeNode(const TIntegerMeshFace* face,
                                             const TIntegerMeshEdge* edge);
int32_t IndexOfNodeInIntegerFace(const TIntegerMeshNode* node, const TIntegerMeshFace* face);
// (node1, node2) is (c1, c2), (c2, c3) or (c3, c1).
bool IntegerEdgeRunsWithFace(const TIntegerMeshEdge* edge, const TIntegerMeshFace* face);

class TIntegerMesh {
public:
  // The longest edge, in grid units, that a copy accepts.
  static constexpr int32_t MaxEdgeLength = 31999;
  static constexpr int32_t RecordsPerBlock = 32;

  // Copies the source onto the grid: every coordinate divided by the unit in extended precision
  // and rounded down. With keepIndexes the edge and face indexes equal the source's (deleted
  // source elements get removed placeholders), without it deleted ones are skipped. Raises
  // "coordinate outside the integer grid" before anything is built when a coordinate does not
  // fit in 32 bits, "invalid edge length" for an edge longer than MaxEdgeLength and "topology is
  // not sane" for an improper face.
  TIntegerMesh(TQGM_VirtualMesh& source, float gridUnit, bool keepIndexes);
  // As the copy with kept indexes of a source whose nodes stand at the given positions instead
  // of their own, and with an empty information handler whatever the source carries: a caller
  // that moves every node need not copy the source first. Every source record must be live,
  // each edge and face with its own index in Index and each node with it in Tag.
  TIntegerMesh(TQGM_VirtualMesh& source, const std::vector<TVector3f>& positions,
               float gridUnit);
  ~TIntegerMesh();
  TIntegerMesh(const TIntegerMesh&) = delete;
  TIntegerMesh& operator=(const TIntegerMesh&) = delete;

  float GetGridUnit() const { return GridUnit; }
  // nullptr outside 0 .. count - 1; removed records are returned too.
  TIntegerMeshNode* GetNode(int32_t index) const;
  TIntegerMeshEdge* GetEdge(int32_t index) const;
  TIntegerMeshFace* GetFace(int32_t index) const;
  int32_t GetNodeCount() const { return Nodes.Count(); }
  int32_t GetEdgeCount() const { return Edges.Count(); }
  int32_t GetFaceCount() const { return Faces.Count(); }
  TQGM_MeshInformationHandler* GetInformationHandler() const { return Information.get(); }

  // Over every node record; all zero without nodes.
  void GetOutbox(TIntegerBox& box) const;
  bool HasDegenerateFaces() const;
  void SetAllFaceMarks(int32_t value);
  // Every live face is proper.
  bool IsTopologySane() const;
  // Removes every degenerate face by flips and collapses; may leave openings where a degenerate
  // face has no neighbour across its longest edge.
  void RemoveZeroAreaFaces();
  // Splits every further edge that joins the same two nodes as another at a free grid point
  // within the radius; false when some edge could not be split.
  bool SeparateDuplicateEdges(int32_t searchRadius);
  // Appends the copy to an empty target: every node record, the valid edges that have faces,
  // the live faces with their information.
  void SaveToMesh(TQGM_VirtualMesh& target) const;

  // Editing steps.
  TIntegerMeshNode* NewNode(TVector3i position);
  TIntegerMeshEdge* NewEdge(TIntegerMeshNode* a, TIntegerMeshNode* b);
  // Reuses the last removed face (keeping its index, mark and group) or appends one.
  TIntegerMeshFace* NewFace(TIntegerMeshEdge* e1, TIntegerMeshEdge* e2, TIntegerMeshEdge* e3);
  void RemoveFace(TIntegerMeshFace* face);
  void RemoveEdge(TIntegerMeshEdge* edge);
  void LinkFaceToEdge(TIntegerMeshFace* face, TIntegerMeshEdge* edge);
  void UnlinkFaceFromEdge(TIntegerMeshFace* face, TIntegerMeshEdge* edge);
  // The node-edge lists exist only inside RemoveZeroAreaFaces and SeparateDuplicateEdges.
  void LinkEdgeToNode(TIntegerMeshEdge* edge, TIntegerMeshNode* node);
  void UnlinkEdgeFromNode(TIntegerMeshEdge* edge, TIntegerMeshNode* node);

private:
  struct TNodeEdgeEntry {
    TIntegerMeshEdge* edge;
    TNodeEdgeEntry* next;
  };
  struct TPositionHash {
    size_t operator()(const TVector3i& p) const;
  };
  struct TPositionEqual {
    bool operator()(const TVector3i& p, const TVector3i& q) const;
  };
  using TPositionMap =
      std::unordered_map<TVector3i, TIntegerMeshNode*, TPositionHash, TPositionEqual>;
  class TTemporaries;

  // The edges and faces of the constructor's copy.
  // The nodes at the positions the callback gives for each index.
  template <typename Position>
  void CopyNodes(int32_t nodeCount, const Position& position);
  void CopyInPlace(TQGM_VirtualMesh& source, const TQGM_MeshInformationHandler* sourceInformation);
  void CopyClosingUp(TQGM_VirtualMesh& source);

  // A live face of zero area, an edge joining a node to itself or two ends of valid edges at
  // one position: what RemoveZeroAreaFaces would change. Raises "topology is not sane" first
  // when a live face is not proper.
  bool HasZeroAreaWork() const;
  void BuildNodeEdgeLists();
  void FreeNodeEdgeLists();
  void MergeCoincidentNodes();
  void CollapseZeroLengthEdge(TIntegerMeshEdge* edge);
  int64_t GetCollapsePriority(const TIntegerMeshFace* face) const;
  int32_t LongestEdgeNumber(const TIntegerMeshFace* face) const;
  void PushFace(TIntegerMeshFace* face);
  void FlipEdge(TIntegerMeshEdge* edge);
  bool PositionTaken(TVector3i position) const;
  bool FindFreeGridPoint(TVector3i target, int32_t radius,
                         const std::vector<std::pair<TIntegerMeshNode*, TIntegerMeshNode*>>& lines,
                         TVector3i& found) const;
  bool SplitEdgeNear(TIntegerMeshEdge* edge, int32_t radius, float t);
  bool SplitFaceAtRandomPoint(TIntegerMeshFace* face, int32_t radius);
  void SplitEdgeAtNode(TIntegerMeshEdge* edge, TIntegerMeshNode* node, float t);
  TIntegerMeshFace* NewFaceFromBackup(TIntegerMeshEdge* e1, TIntegerMeshEdge* e2,
                                      TIntegerMeshEdge* e3,
                                      const TQGM_MeshInformationBackupObject* backup,
                                      const TIntegerMeshNode* const corners[],
                                      const TVector2f parameters[], int32_t cornerCount);

  float GridUnit;
  TGenericRecordBuffer Nodes{sizeof(TIntegerMeshNode), RecordsPerBlock};
  TGenericRecordBuffer Edges{sizeof(TIntegerMeshEdge), RecordsPerBlock};
  TGenericRecordBuffer Faces{sizeof(TIntegerMeshFace), RecordsPerBlock};
  TFastStack RemovedEdges{RecordsPerBlock};
  TFastStack RemovedFaces{RecordsPerBlock};
  int64_t CollapsePriorityBase = 0;
  std::vector<TNodeEdgeEntry*> NodeEdgeHeads;
  std::unique_ptr<TGenericRecordBuffer> NodeEdgeEntries;
  std::unique_ptr<TPositionMap> PositionTree;
  TInt64PriorityQueue* Queue = nullptr;
  std::unique_ptr<TQGM_MeshInformationHandler> Information;
};
