// The editable view of a mesh: wraps a basic mesh and adds what topological editing needs, the
// edges at every node (node-edge links) and the reuse of deleted face and edge records. Splits,
// refinement, clean-up and hole closing are built on it.
#pragma once

#include "foundation/FastLists.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <functional>
#include <memory>
#include <vector>

class TMeshHole;
class TMeshHoleList;
class TPriorityQueue;
class TSimpleStat;

// One edge at a node; the chain of a node lists its edges newest link first.
struct TNodeEdgeLink {
  TMeshEdgeRecord* Edge;
  TNodeEdgeLink* Next;
};

class TQGM_Mesh_Advanced : public TQGM_VirtualMesh {
public:
  // Link items are carved from blocks of this many.
  static constexpr int32_t LinksPerBlock = 512;

  // Wraps a new empty basic mesh, owned.
  TQGM_Mesh_Advanced();
  // Wraps a mesh the caller keeps owning; it must outlive the advanced mesh.
  explicit TQGM_Mesh_Advanced(TQGM_BasicMesh& basicMesh);
  // Wraps a mesh and owns it until ExtractBasicMesh.
  explicit TQGM_Mesh_Advanced(std::unique_ptr<TQGM_BasicMesh> basicMesh);
  ~TQGM_Mesh_Advanced() override;

  // Hands the owned basic mesh to the caller; raises when the mesh is not owned (any more).
  std::unique_ptr<TQGM_BasicMesh> ExtractBasicMesh();
  TQGM_BasicMesh& GetBasicMesh() const { return *BasicMesh; }

  // Counts are slot counts, deleted slots included. Final and inline, as the basic mesh's.
  TMeshNodeRecord* GetNode(int32_t index) const final { return BasicMesh->GetNode(index); }
  TMeshEdgeRecord* GetEdge(int32_t index) const final { return BasicMesh->GetEdge(index); }
  TMeshFaceRecord* GetFace(int32_t index) const final { return BasicMesh->GetFace(index); }
  int32_t GetNodeCount() const final { return BasicMesh->GetNodeCount(); }
  int32_t GetEdgeCount() const final { return BasicMesh->GetEdgeCount(); }
  int32_t GetFaceCount() const final { return BasicMesh->GetFaceCount(); }
  // Always a new node (node slots are never reused); the caller sets its position.
  TMeshNodeRecord* AddNode() override;
  // The most recently deleted edge record when there is one, else a new one.
  TMeshEdgeRecord* AddEdge(TMeshNodeRecord* node1, TMeshNodeRecord* node2) override;
  // The most recently deleted face record when there is one, else a new one; linked to its
  // edges in this order.
  TMeshFaceRecord* AddFace(TMeshEdgeRecord* edge1, TMeshEdgeRecord* edge2,
                           TMeshEdgeRecord* edge3) override;
  void SaveToMeshStream(TStream& stream, const TMMatrix* matrix) override;
  void SaveToCompactStream(TStream& stream, bool withTextures, const TMMatrix* matrix) override;
  void SaveToSTL(TSTLWriter& writer, const TMMatrix* matrix, bool withColours,
                 const TProgressEvent& progress) override;
  std::array<uint8_t, 16> GetGeometryDigest() const override;
  TQGM_MeshInformation* GetInformation(TMeshInformationKind kind) const override;
  // The basic mesh's handler or nullptr; never creates one.
  TQGM_MeshInformationHandler* GetInformationHandler() const override;
  TQGM_MeshInformationHandler* NeedInformationHandler() override;
  void ClearInformation() override;

  // ---- element editing ----

  // Unlinks the face from its edges, marks it deleted and resets its information; its edges
  // stay, possibly without faces.
  void DeleteFace(TMeshFaceRecord* face);
  // Deletes the face, then each of its edges that has no face left.
  void DeleteFaceAndUnusedEdges(TMeshFaceRecord* face);
  // Raises "deleted edge is part of a face!" when the edge still has a face.
  void DeleteEdge(TMeshEdgeRecord* edge);
  // Records a node without edges as deleted (its slot is never reused); raises "deleted edge is
  // part of an edge!" when the node still has an edge.
  void DeleteNode(TMeshNodeRecord* node);
  // Files a record that is out of use already, as the deletions above leave it (a face linked
  // to no edge and pointing at QGM_DeletedEdge, an edge without faces and links pointing at
  // QGM_DeletedNode, a node without edges), as deleted: for editors that take records out of
  // use on several threads, which must not share the lists of deleted records.
  void FileDeletedFace(TMeshFaceRecord* face);
  void FileDeletedEdge(TMeshEdgeRecord* edge) { DeletedEdges.Push(edge); }
  void FileDeletedNode(TMeshNodeRecord* node) { DeletedNodes.Push(node); }
  int32_t GetDeletedFaceCount() const { return DeletedFaces.Count(); }
  int32_t GetDeletedEdgeCount() const { return DeletedEdges.Count(); }
  int32_t GetDeletedNodeCount() const { return DeletedNodes.Count(); }
  // Node valence, edge face count, face quality and edge length of the live elements; each
  // statistic is finished afterwards.
  void AddToStatistics(TSimpleStat& nodeValence, TSimpleStat& edgeFaceCount,
                       TSimpleStat& faceQuality, TSimpleStat& edgeLength) const;

  // ---- shells, orientation and holes of the basic mesh ----

  int32_t GetShellCount();
  // Faces in and against the majority orientation of their shells; false when some shell
  // cannot be oriented. Recomputed when the mesh changed or when forced.
  bool GetOrientationCounts(int32_t& majority, int32_t& minority, bool force);
  // The number of simple holes.
  int32_t GetHoleCount();
  // Every border loop, complex ones not split; the list belongs to the caller.
  std::unique_ptr<TMeshHoleList> GetHoleList();
  void FlipFace(TMeshFaceRecord* face);
  // Makes every orientable shell consistent; only selected faces are flipped when a selection
  // is given.
  void UnifyOrientation(const TPackedBitArray* selection);

  // ---- holes ----

  // The simple hole through a border edge; an empty list for any other edge.
  std::unique_ptr<TMeshHoleList> GetHoleAtEdge(TMeshEdgeRecord* edge);
  // The holes whose perimeter lies above the minimum and below the maximum; a limit of 0 or
  // less does not apply.
  std::unique_ptr<TMeshHoleList> GetHoleListByPerimeter(float minimum, float maximum);
  // Closes a hole of two edges by joining them, or of three edges by a new face (whose index
  // goes into the list when one is given); false and no change for any other hole.
  bool CloseTrivialHole(const TMeshHole& hole, TFastIntegerList* addedFaces);
  // Closes every hole of two or three edges all of whose faces are selected (every such hole
  // without a selection); returns how many.
  int32_t CloseTrivialHoles(const TPackedBitArray* selection, TFastIntegerList* addedFaces);

  // ---- node-edge links ----

  // The first link of the node's chain, nullptr when the node has no edge.
  TNodeEdgeLink* GetNodeEdgeLinks(const TMeshNodeRecord* node) const;
  void AddNodeEdgeLink(TMeshNodeRecord* node, TMeshEdgeRecord* edge);
  // Unchains every link of the node that refers to the edge.
  void RemoveNodeEdgeLink(TMeshNodeRecord* node, TMeshEdgeRecord* edge);
  // Moves every link of the first node except those of the kept edge onto the second node's
  // chain, in the order and with the result of unchaining each edge from the first node and
  // adding it to the second in turn, but without handing out new link items. Returns how
  // many links moved: the first that many of the second node's chain.
  int32_t MoveNodeEdgeLinks(TMeshNodeRecord* from, TMeshNodeRecord* to,
                            const TMeshEdgeRecord* kept);
  // Sets every node's Tag to its index and links every live edge to both of its nodes.
  void BuildNodeEdgeLinks();
  void ClearNodeEdgeLinks();
  // Link items handed out since the links were last built.
  int32_t GetLinkCount() const { return LinkCount; }

  // ---- splitting and refinement ----

  // Adds a node at (1 - t) node1 + t node2 and replaces each face of the edge by two.
  void SplitEdge(TMeshEdgeRecord* edge, float t);
  // SplitEdge at the midpoint; the new faces take the tag of the face they replace, and the
  // new edges go into the queue (the cross edges only inside faces tagged 1).
  void SplitEdgeQueued(TMeshEdgeRecord* edge, TPriorityQueue* queue);
  // Where a refinement puts the node that splits an edge, asked with the edge and its faces as
  // they are before the split: false leaves it at the midpoint.
  using TSplitPlacement = std::function<bool(const TMeshEdgeRecord* edge, TVector3f& point)>;
  // Splits the longest edges first until every edge of the selected faces (all without a
  // selection) is shorter than the limit; each new node at the midpoint of its edge, or where
  // the placement puts it.
  void RefineLongEdges(TPackedBitArray* selection, float limit,
                       const TSplitPlacement& placement = {});
  // Replaces the face by three around a new node at the point; the new faces inherit the
  // face's selection bit. Returns the new node.
  TMeshNodeRecord* SplitFaceAtPoint(TMeshFaceRecord* face, TVector3f point,
                                    TPackedBitArray* selection);
  // Replaces each face of the edge by two around a new node at the point.
  TMeshNodeRecord* SplitEdgeAtPoint(TMeshEdgeRecord* edge, TVector3f point,
                                    TPackedBitArray* selection);
  // Gives the second face of every edge that both its faces run the same way an edge of its
  // own, leaving two border edges.
  void SplitInconsistentEdges(TPackedBitArray* selection);
  // Splits every edge that joins the same two nodes as an earlier edge, spreading the new
  // nodes evenly along the segment; returns the largest number of duplicates of one edge.
  int32_t SplitDuplicateEdgeGroups();

  // ---- clean-up ----

  // Deletes faces whose edges or nodes are not pairwise distinct.
  void DeleteInvalidFaces();
  void DeleteUnusedEdges();
  // Merges nodes that fall into one cell of the 0.0001 grid and removes the faces that the
  // merge folds onto a line. Merged-away nodes keep their slots, without edges.
  void MergeDuplicateNodes();
  // Merges nodes, keeps one face of every group on the same three nodes, then stitches the
  // borders left behind; returns the number of faces removed.
  int32_t RemoveDuplicateFaces();
  // Joins pairs of border edges on one node pair, faces of largest area first.
  void StitchBorderEdges(bool onlySelected, bool alwaysCheckOrientation);
  // Removes closed shells whose volume is below the limit; returns how many.
  int32_t RemoveSmallShells(float volumeLimit);
  // Tags 1 the edges of every group on one node pair; returns the number of groups.
  int32_t MarkDuplicateEdges();
  // Tags 1 the faces at edges shorter than 0.0001; returns their number.
  int32_t MarkFacesAtZeroLengthEdges();
  // Gives the destination the source's information, corner by common node; raises "faces are
  // not identical!" when the destination has a node the source lacks.
  void CopyFaceInformation(TMeshFaceRecord* source, TMeshFaceRecord* destination);

private:
  // The node's entry in the link heads: its Tag, which must be its index.
  int32_t LinkHeadIndex(const TMeshNodeRecord* node) const;
  // Pushes a new link item for the edge at the head of the chain of that entry.
  void AddLink(int32_t head, TMeshEdgeRecord* edge);
  // The new node at `point` where given, else at t along the edge.
  void SplitEdgeAt(TMeshEdgeRecord* edge, float t, TPriorityQueue* queue, bool queued,
                   const TVector3f* point = nullptr);
  void CollapseMergedEdge(TMeshEdgeRecord* edge);
  // BuildNodeEdgeLinks' links made on the pass threads; false when the loop must make them.
  bool BuildNodeEdgeLinksByParts();
  // RemoveSmallShells on shells known by their first faces; returns how many it tagged 2.
  int32_t RemoveSmallShellsByParts(float volumeLimit, const std::vector<int32_t>& starts);

  TQGM_BasicMesh* BasicMesh;
  std::unique_ptr<TQGM_BasicMesh> OwnedBasicMesh;
  std::vector<std::unique_ptr<TNodeEdgeLink[]>> LinkBlocks;
  TFastPointerList LinkHeads{1024};
  TNodeEdgeLink* CurrentLinkBlock = nullptr;
  int32_t ItemsUsedInCurrentBlock = LinksPerBlock;
  int32_t LinkCount = 0;
  TFastStack DeletedFaces{128};
  TFastStack DeletedEdges{128};
  TFastStack DeletedNodes{128};
};
