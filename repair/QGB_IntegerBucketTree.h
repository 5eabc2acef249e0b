// The self-intersection search over an integer mesh: faces sorted into a tree of integer boxes,
// and the three phases that hand the exact pair test every pair of faces that could meet
// (faces around a common node, faces on a common edge, faces whose boxes overlap).
#pragma once

#include "foundation/CalculationThread.h"
#include "foundation/LargeBlocks.h"
#include "repair/QGB_IntegerMesh.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

class TIntegerBucketTree;
class TProgressHandler;
struct TBucketTreeTop;
class TQGB_SelfIntersectionContainer;
struct TQGB_PairFindings;

// Storage for nodes and for the face indexes of leaves, in large blocks that are never moved:
// one per building thread. Nodes are plain records, freed with their blocks.
class TBucketTreeStorage {
public:
  std::span<int32_t> TakeFaces(size_t count);
  // Room for count nodes side by side.
  void* TakeNodes(int32_t count);
  // The nodes taken so far.
  int32_t GetNodeCount() const { return Nodes; }

private:
  // Blocks start small for small meshes and double up to LastBlockBytes. They stay below the
  // large-page size: a tree built on many threads has a partly used block per thread.
  static constexpr size_t FirstBlockBytes = size_t{1} << 16;
  static constexpr size_t LastBlockBytes = size_t{1} << 18;
  static size_t NextBlockBytes(size_t blocks);
  std::vector<TLargeBlockVector<int32_t>> FaceBlocks;
  size_t FacesUsed = 0;
  // Leaves too large for a block, each in one of its own.
  std::vector<TLargeBlockVector<int32_t>> LargeLeaves;
  std::vector<TLargeBlockVector<std::byte>> NodeBlocks;
  size_t NodesUsed = 0;
  int32_t Nodes = 0;
};

class TIntegerBucketTreeNode {
public:
  // Large nodes near the root build their two subtrees at the same time; the tree is the same
  // whatever the number of processors. The faces are reordered in place while the subtrees are
  // built (faces are given by their indexes in the mesh); a leaf keeps a copy of its own.
  TIntegerBucketTreeNode(TIntegerBucketTreeNode* parent, TIntegerBucketTree& tree,
                         const TIntegerBox& box, std::span<int32_t> faces,
                         TBucketTreeStorage& storage, int32_t depth = 0);

  const TIntegerBucketTreeNode* GetLeft() const { return Leaf ? nullptr : Children; }
  const TIntegerBucketTreeNode* GetRight() const { return Leaf ? nullptr : Children + 1; }
  const TIntegerBucketTreeNode* GetParent() const { return Parent; }
  bool IsLeaf() const { return Leaf; }
  const TIntegerBox& GetBox() const { return Box; }
  // The split axis of an inner node: 0 x, 1 y, 2 z.
  int32_t GetSplitAxis() const { return SplitAxis; }
  // A leaf's faces in increasing order of their boxes' minimum z, then of their index; none for
  // inner nodes.
  int32_t GetFaceCount() const { return FaceCount; }
  TIntegerMeshFace* GetFace(int32_t i) const;
  // The face's index in the mesh.
  int32_t GetFaceIndex(int32_t i) const { return FaceIndexes[i]; }
  std::span<const int32_t> GetFaceIndexes() const {
    return {FaceIndexes, static_cast<size_t>(FaceCount)};
  }

  void TestPairs();

private:
  TIntegerBucketTree& Tree;
  TIntegerBucketTreeNode* Parent;
  union {
    // An inner node's two children, side by side.
    TIntegerBucketTreeNode* Children;
    // A leaf's faces.
    const int32_t* FaceIndexes = nullptr;
  };
  TIntegerBox Box;
  int32_t FaceCount = 0;
  int8_t SplitAxis = 0;
  bool Leaf = true;
};

class TIntegerBucketTree {
public:
  // Kept: the tree is built at once and kept for reading. DuringSearch: the tree is built by
  // the search and not kept, so GetRoot must not be called; on meshes searched on the worker
  // threads each leaf is swept as soon as it is made, which spares the memory of the nodes and
  // of the leaves' face lists. The records, the tested pairs and the node count are the same.
  enum class TBuild { Kept, DuringSearch };

  // Stores every live face's box in its work words (the mesh must not change afterwards) and,
  // unless told otherwise, builds the tree.
  explicit TIntegerBucketTree(TIntegerMesh& mesh, TBuild build = TBuild::Kept);
  ~TIntegerBucketTree();
  TIntegerBucketTree(const TIntegerBucketTree&) = delete;
  TIntegerBucketTree& operator=(const TIntegerBucketTree&) = delete;

  // Runs the search into the container. Raises "degenerate faces in mesh!" when a live face
  // has zero area. A cancel returns early, keeping what was recorded.
  void FindIntersections(TQGB_SelfIntersectionContainer& container, TProgressHandler* progress,
                         const TCancelQuery& cancel);

  // The threads that test pairs on large meshes; 0 (the default) takes one per processor. The
  // findings are the same for every count.
  void SetWorkerCount(int32_t count) { Workers = count; }
  // The count set, else one per processor the process may use.
  int32_t GetWorkerCount() const;
  // Meshes with at least this many live faces (20,000 by default) are searched on the worker
  // threads; smaller ones on the calling thread, polling for cancel between single steps.
  void SetParallelFaceCount(int32_t faces) { ParallelFaces = faces; }
  // With the tree built during the search on the workers: nodes with fewer faces than this
  // (8,192 by default) are built and swept as one piece of work; the nodes above them are split
  // first, while the pairs around nodes and on edges are tested. The findings are the same for
  // every count.
  void SetSweepTaskFaceCount(int32_t faces) { SweepTaskFaces = faces; }

  const TIntegerBucketTreeNode& GetRoot() const { return *Root; }
  // With the tree built during the search, known once a search has run to its end.
  int32_t GetNodeCount() const { return NodeCount; }
  // Pairs handed to the exact test by the last box sweep.
  int64_t GetTestedPairCount() const { return TestedPairs; }

private:
  friend class TIntegerBucketTreeNode;

  void BuildTree();
  void TestFacesAroundNodes();
  // The same pairs in the same order for meshes searched on the worker threads, followed by
  // the folded edges.
  void TestFacesAroundNodesInParallel();
  void TestFoldedEdges();
  // The folded edges of one chunk of edges, on a worker thread.
  void TestFoldedEdgesInto(int32_t chunk, TQGB_PairFindings& out) const;
  void TestLeavesInParallel();
  // The top of the tree, down to the nodes that the worker threads build and sweep as one
  // piece of work each.
  std::unique_ptr<TBucketTreeTop> MakeTreeTop();
  // The tree made by the worker threads while they sweep its leaves, in the order of the kept
  // tree's leaves.
  void SweepLeavesWhileBuilding(TBucketTreeTop& top);
  // Runs work(chunk, findings, tested pairs) for the chunks 0 .. count - 1 on the worker
  // threads and files the findings in chunk order, reporting from first to last percent when
  // first is not negative, over the first `reported` chunks when that is not negative (the
  // later ones report nothing). The chunks are handed out in the given order, or in chunk order
  // when none is given. False when a cancel stopped it.
  bool RunChunks(int32_t count,
                 const std::function<void(int32_t, TQGB_PairFindings&, int64_t&)>& work,
                 int32_t first, int32_t last, std::span<const int32_t> order = {},
                 int32_t reported = -1);
  bool Cancelled() const { return Cancel && Cancel(); }
  void Report(int32_t percent) const;

  TIntegerMesh& Mesh;
  std::mutex StorageLock;
  std::vector<std::unique_ptr<TBucketTreeStorage>> Storage;
  // By face index: the faces, their boxes (as in their work words) and the corners' node
  // indexes, -1 for removed faces.
  TLargeBlockVector<TIntegerMeshFace*> FaceRecords;
  TLargeBlockVector<TIntegerBox> Boxes;
  TLargeBlockVector<std::array<int32_t, 3>> Corners;
  // The live faces, until a kept tree is built from them.
  TLargeBlockVector<int32_t> LiveFaceIndexes;
  int32_t Workers = 0;
  int32_t ParallelFaces = 20000;
  int32_t SweepTaskFaces = 8192;
  int32_t LiveFaces = 0;
  bool HasDegenerateFace = false;
  TIntegerBox RootBox{};
  TIntegerBucketTreeNode* Root = nullptr;
  int64_t TestedPairs = 0;
  int32_t NodeCount = 0;
  int32_t VisitedNodes = 0;
  int32_t CandidatesSincePoll = 0;
  bool Stopped = false;
  TQGB_SelfIntersectionContainer* Container = nullptr;
  TProgressHandler* Progress = nullptr;
  TCancelQuery Cancel;
};
