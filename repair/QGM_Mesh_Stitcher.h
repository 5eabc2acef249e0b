// Stitching of open borders whose two sides lie within a small tolerance of each other: border
// nodes closer than the tolerance are merged, border nodes close to the inside of a border edge
// are inserted into it, and border edges that then coincide are joined. Works in place on an
// advanced mesh, optionally only at a face selection.
#pragma once

#include "foundation/KorvaneException.h"

#include <cstdint>
#include <memory>
#include <vector>

class TPackedBitArray;
class TPriorityQueue;
class TProgressHandler;
class TQGM_Mesh_Advanced;
struct TMeshEdgeRecord;
struct TMeshFaceRecord;
struct TMeshNodeRecord;

// A three-dimensional tree over mesh nodes (kept by reference, never copied). Points are added
// to a list and then built into the tree once; afterwards they can be removed and queried.
class TKDTree {
public:
  static constexpr int32_t RecordsPerBlock = 256;

  TKDTree();
  ~TKDTree();
  TKDTree(const TKDTree&) = delete;
  TKDTree& operator=(const TKDTree&) = delete;

  // Prepends a leaf for the point to the unbuilt list.
  void AddPoint(TMeshNodeRecord* node);
  // Splits at medians, axes x, y, z in turn; the lower side holds the points that compare
  // less than the split point lexicographically from the split axis.
  void Build();
  // Clears the list and adds every live point with minimum <= coordinate <= maximum on all axes.
  void QueryBox(const float minimum[3], const float maximum[3],
                std::vector<TMeshNodeRecord*>& points) const;
  // Every live point, lower subtrees before upper ones.
  void GetAllPoints(std::vector<TMeshNodeRecord*>& points) const;
  // Marks the point's leaf removed and detaches the ancestors left without children; false
  // when the point is not in the tree.
  bool RemovePoint(const TMeshNodeRecord* node);
  void Clear();

private:
  struct TRecord;

  TRecord* NewRecord();

  std::vector<std::unique_ptr<TRecord[]>> Blocks;
  int32_t UsedInBlock = RecordsPerBlock;
  TRecord* Root = nullptr;
  TRecord* List = nullptr;
};

class TQGM_Mesh_Stitcher {
public:
  static constexpr int32_t RecordsPerBlock = 1024;

  // Tags the faces that take part (all live faces, or those whose bit is set in the
  // selection), merges coinciding nodes and puts the eligible border nodes into the tree. The
  // node tags must hold the node indexes, as the advanced mesh keeps them.
  TQGM_Mesh_Stitcher(TQGM_Mesh_Advanced& mesh, float tolerance, bool respectOrientation,
                     const TPackedBitArray* selection);
  ~TQGM_Mesh_Stitcher();
  TQGM_Mesh_Stitcher(const TQGM_Mesh_Stitcher&) = delete;
  TQGM_Mesh_Stitcher& operator=(const TQGM_Mesh_Stitcher&) = delete;

  // The stitching. Raises "invalid mesh topology (stitch start)" before anything is stitched
  // when a face is invalid, "invalid mesh topology (stitch end)" when the result holds one.
  void Execute(TProgressHandler* progress);

private:
  struct TNodePair;
  struct TPairLink;
  struct TNodeOnEdge;
  template <class Record>
  class TRecordPool;

  float Distance(const TMeshNodeRecord* a, const TMeshNodeRecord* b) const;
  int32_t NodeSlot(const TMeshNodeRecord* node) const;
  void AddNodePairs(TMeshNodeRecord* node);
  void FreeNodePairs(TMeshNodeRecord* node);
  void MergeNodes(TMeshNodeRecord* a, TMeshNodeRecord* b);
  bool IsEligibleBorder(const TMeshEdgeRecord* edge) const;
  void AddEdgeCandidates(TMeshEdgeRecord* edge);
  void FreeEdgeCandidates(const TMeshEdgeRecord* edge);
  void InsertNodeIntoEdge(TMeshNodeRecord* node, TMeshEdgeRecord* edge);
  void RunQueue(TProgressHandler* progress, bool nodePhase);

  TQGM_Mesh_Advanced& Mesh;
  bool OnlySelected;
  bool RespectOrientation;
  float Tolerance;
  TKDTree Tree;
  std::unique_ptr<TRecordPool<TNodePair>> Pairs;
  std::unique_ptr<TRecordPool<TPairLink>> Links;
  std::unique_ptr<TRecordPool<TNodeOnEdge>> Candidates;
  // Per node index the node's chain of pair links; per edge index the edge's candidates.
  std::vector<TPairLink*> NodeChains;
  std::vector<TNodeOnEdge*> EdgeChains;
  TPriorityQueue* Queue = nullptr;
  std::vector<TMeshNodeRecord*> Scratch;
};
