// Holes of a mesh: closed loops of border edges (edges with one face), found by walking the
// border, and the splitting of loops that pass a node more than once into simple loops. The
// repair subsystem fills them; the mesh classes count and list them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TMeshHoleList;
class TPackedBitArray;
class TQGM_VirtualMesh;
struct TMeshEdgeRecord;
struct TMeshNodeRecord;

struct TMeshHoleNodeRecord {
  // The record's number in its list's store.
  uint32_t Id;
  // Scratch of SplitComplexHoles: how many nodes of the same hole share the mesh node.
  uint32_t Count;
  TMeshNodeRecord* MeshNode;
};

struct TMeshHoleEdgeRecord {
  uint32_t Id;
  // Scratch of SplitComplexHoles: the edge's index in its hole.
  uint32_t Position;
  TMeshHoleNodeRecord* Start;
  TMeshHoleNodeRecord* End;
  TMeshEdgeRecord* MeshEdge;
};

// One loop: edge k starts at node k and ends where edge k + 1 starts; the last edge ends at
// node 0. The loop runs through each mesh edge against the direction of the edge's face, so a
// face made of consecutive hole nodes is oriented like the faces around the hole. The records
// belong to the owner's store; a hole only refers to them.
class TMeshHole {
public:
  explicit TMeshHole(TMeshHoleList& owner);
  TMeshHole(const TMeshHole&) = delete;
  TMeshHole& operator=(const TMeshHole&) = delete;

  // Appends the record, or a new one from the owner's store when none is given.
  TMeshHoleNodeRecord* AddNode(TMeshHoleNodeRecord* record = nullptr);
  TMeshHoleEdgeRecord* AddEdge(TMeshHoleEdgeRecord* record = nullptr);
  // Both raise "List index out of bounds (<index>)" outside the loop.
  TMeshHoleNodeRecord* GetNode(int32_t index) const;
  TMeshHoleEdgeRecord* GetEdge(int32_t index) const;
  int32_t GetNodeCount() const { return static_cast<int32_t>(Nodes.size()); }
  int32_t GetEdgeCount() const { return static_cast<int32_t>(Edges.size()); }
  // Removes the record by identity; nothing when it is not in the hole.
  void RemoveNode(TMeshHoleNodeRecord* record);
  void DeleteEdge(int32_t index);
  // True when every face of every hole edge's mesh edge has its bit (by face index) set; true
  // for a hole without edges.
  bool AreAllFacesMarked(const TPackedBitArray& selection) const;
  // Set when SplitComplexHoles could not cut this loop into simple loops.
  bool GetComplex() const { return Complex; }
  void SetComplex(bool complex) { Complex = complex; }

  // Appends the border loop through the start edge, whose counter must be 0 (see
  // QGM_SetHoleEdgeCounters); every edge taken gets the counter 1. The first hole edge is the
  // border edge that follows the start edge, the start edge is the last. Assumes faces with
  // three distinct nodes that their edges know. No turn round a node and no loop takes more
  // steps than the mesh has edges: counters that do not match the mesh raise rather than send
  // the walk round for ever, and a border edge whose turn ends outside the faces raises "topology
  // is not sane".
  void WalkBoundary(TMeshEdgeRecord* start, int32_t meshEdgeCount);

private:
  friend class TMeshHoleList;

  TMeshHoleList& Owner;
  std::vector<TMeshHoleNodeRecord*> Nodes;
  std::vector<TMeshHoleEdgeRecord*> Edges;
  bool Complex = false;
};

// The holes of a mesh as a snapshot: it refers to mesh nodes and edges but does not follow
// later changes of the mesh. Records come from blocks of 1024 that never move and live until
// the list is destroyed, so a record can pass from one hole to another.
class TMeshHoleList {
public:
  static constexpr uint32_t RecordsPerBlock = 1024;

  TMeshHoleList();
  ~TMeshHoleList();
  TMeshHoleList(const TMeshHoleList&) = delete;
  TMeshHoleList& operator=(const TMeshHoleList&) = delete;

  // A new empty hole at the end of the list.
  TMeshHole* AddHole();
  // Frees the hole; its records stay in the store.
  void DeleteHole(int32_t index);
  // Raises "List index out of bounds (<index>)" outside the list.
  TMeshHole* GetHole(int32_t index) const;
  int32_t GetHoleCount() const { return static_cast<int32_t>(Holes.size()); }
  // The next zero-filled record of the store, with Id = its number.
  TMeshHoleNodeRecord* NewHoleNode();
  TMeshHoleEdgeRecord* NewHoleEdge();
  // Cuts every loop that passes a mesh node more than once into simple loops, appended to the
  // list; a node passed k times yields k loops through it. A loop whose repeated nodes
  // interleave (A, B, A, B) cannot be cut this way: it is left as it is and flagged complex.
  void SplitComplexHoles();

private:
  void SplitHole(TMeshHole& hole);

  std::vector<std::unique_ptr<TMeshHoleNodeRecord[]>> NodeBlocks;
  std::vector<std::unique_ptr<TMeshHoleEdgeRecord[]>> EdgeBlocks;
  uint32_t NodeRecordCount = 0;
  uint32_t NodeCapacity = 0;
  uint32_t EdgeRecordCount = 0;
  uint32_t EdgeCapacity = 0;
  std::vector<std::unique_ptr<TMeshHole>> Holes;
};

// Prepares the edge counters (Tag) for boundary walks: 0 on every live edge with exactly one
// face, -1 on every other live edge.
void QGM_SetHoleEdgeCounters(const TQGM_VirtualMesh& mesh);
