// The one way every polygon importer (OBJ, PLY, and later VRML, X3D, AMF, 3MF) turns the corner
// loops of its faces into triangles of shared edges: edges are found by their unordered node
// pair and reused while they have room for a face, so a fin of more than two sheets on one node
// pair gets an edge per pair of faces instead of an edge with three faces.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"

#include <cstdint>
#include <functional>
#include <vector>

class TQGM_EdgeSharingBuilder {
public:
  enum class TFaceRule : char {
    // Full edges of a new face are replaced by new ones; a face that QGM_IsFaceValid rejects is
    // taken out again after the hook ran, and its information records are reset.
    ValidFace,
    // No edge replacement; a face with a node that is not a number or lies beyond 10^12 is
    // taken out again before the hook, and those nodes move to the origin.
    ValidNodes,
  };
  // Runs for every face the builder keeps, to attach the format's colours and coordinates.
  using TFaceHook = std::function<void(TMeshFaceRecord*)>;

  explicit TQGM_EdgeSharingBuilder(TQGM_BasicMesh& mesh, TFaceRule rule = TFaceRule::ValidFace);

  // The mapped edge of the unordered pair while it has fewer than two faces; otherwise a new
  // edge a -> b that takes the pair's place in the map.
  TMeshEdgeRecord* FindOrAddEdge(TMeshNodeRecord* a, TMeshNodeRecord* b);
  // A face along the three edges in their order; nullptr when two of them are one edge or the
  // face rule takes it out again.
  TMeshFaceRecord* AddFaceFromEdges(TMeshEdgeRecord* e1, TMeshEdgeRecord* e2,
                                    TMeshEdgeRecord* e3);
  // Marks every live edge without a face deleted: the edges of dropped faces go this way.
  void DeleteFacelessEdges();

  void SetFaceHook(TFaceHook hook) { FaceHook = std::move(hook); }
  TQGM_BasicMesh& GetMesh() const { return Mesh; }

private:
  // The slot of the unordered pair: the edge mapped to it, or the empty slot it would take.
  TMeshEdgeRecord*& MappedEdge(const TMeshNodeRecord* a, const TMeshNodeRecord* b);
  // The same in the hash table.
  TMeshEdgeRecord*& HashedEdge(const TMeshNodeRecord* a, const TMeshNodeRecord* b);
  void GrowEdgeMap();
  void TakeOut(TMeshFaceRecord* face);

  TQGM_BasicMesh& Mesh;
  TFaceRule Rule;
  TFaceHook FaceHook;
  // Pairs are kept in a list per lower node (by address), found through the node's tag while
  // that holds the node's index, as the readers leave it: a reader's nodes are mostly used by
  // faces read close together, so the lists touched are few and near each other where the
  // hash table's slots are spread over all of it. A pair whose lower node's tag is not its
  // index, or whose list grew long (the centre of a fan), is kept in the hash table instead.
  struct TPairEntry {
    const TMeshNodeRecord* Higher;
    TMeshEdgeRecord* Edge;
    uint32_t Next;  // the next entry of the same lower node; NoEntry ends the list
  };
  static constexpr uint32_t NoEntry = UINT32_MAX;
  // Marks a node whose pairs have moved to the hash table.
  static constexpr uint32_t HashedNode = UINT32_MAX - 1;
  static constexpr int32_t LongList = 16;
  std::vector<uint32_t> FirstEntry;  // by tag
  std::vector<TPairEntry> Entries;
  // Open addressing over a power-of-two table kept at most half full, in two flat arrays: the
  // pair's 32-bit hash (never 0; 0 marks an empty slot), which the probes compare and which
  // places the slot again when the table grows, and the mapped edge, whose two nodes are the
  // pair. A probe touches an edge record only when the hashes agree.
  std::vector<uint32_t> SlotHashes;
  std::vector<TMeshEdgeRecord*> SlotEdges;
  size_t MappedPairs = 0;
};
