// Edge sharing of the polygon importers.
#include "meshformats/QGM_EdgeSharingBuilder.h"

#include "mesh/QGM_MeshInformation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <utility>

namespace {

// The same for (a, b) and (b, a), never 0. Bits 1 and up place the slot.
uint32_t PairHash(const TMeshNodeRecord* a, const TMeshNodeRecord* b) {
  // The addresses are ordered as integers because only equality of the pair counts; without the
  // swap, (a, b) and (b, a) would hash differently, as only x is multiplied.
  auto x = reinterpret_cast<uintptr_t>(a);
  auto y = reinterpret_cast<uintptr_t>(b);
  if (x > y) std::swap(x, y);
  uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  // Bit 0 is given up to keep the hash from being 0, the mark of an empty slot.
  return static_cast<uint32_t>(h) | 1;
}

// Drops the constant low bit, which would leave every even slot without a home pair. With 1024
// slots the mask is 1023, so hash 13 lands in slot 6.
size_t HomeSlot(uint32_t hash, size_t mask) { return (hash >> 1) & mask; }

bool JoinsPair(const TMeshEdgeRecord* edge, const TMeshNodeRecord* a, const TMeshNodeRecord* b) {
  return (edge->Node1 == a && edge->Node2 == b) || (edge->Node1 == b && edge->Node2 == a);
}

// NaN needs its own test because every ordered comparison with it is false; infinities are caught
// by the limit.
bool IsInvalidCoordinate(float value) { return std::isnan(value) || std::fabs(value) > 1e12f; }

bool IsInvalidNode(const TMeshNodeRecord* node) {
  return IsInvalidCoordinate(node->X) || IsInvalidCoordinate(node->Y) ||
         IsInvalidCoordinate(node->Z);
}

}  // namespace

TQGM_EdgeSharingBuilder::TQGM_EdgeSharingBuilder(TQGM_BasicMesh& mesh, TFaceRule rule)
    : Mesh(mesh), Rule(rule) {}

// The returned reference points into Entries or SlotEdges, so it holds only until the next lookup,
// which may reallocate either.
TMeshEdgeRecord*& TQGM_EdgeSharingBuilder::MappedEdge(const TMeshNodeRecord* a,
                                                      const TMeshNodeRecord* b) {
  if (reinterpret_cast<uintptr_t>(a) > reinterpret_cast<uintptr_t>(b)) std::swap(a, b);
  const int32_t tag = a->Tag;
  // The tag counts as an index only if the mesh has this very node there. Tags must stay unchanged
  // between lookups: a changed one sends the pair to another place, where its earlier edge is not
  // found.
  if (tag < 0 || tag >= Mesh.GetNodeCount() || Mesh.GetNode(tag) != a) return HashedEdge(a, b);
  const auto node = static_cast<size_t>(tag);
  if (node >= FirstEntry.size()) {
    // Doubling keeps growth rare while tags rise: tag 10 on an empty table gives 11 elements, tag
    // 11 then gives 22. New elements start as empty lists.
    FirstEntry.resize(std::max(node + 1, 2 * FirstEntry.size()), NoEntry);
  }
  uint32_t& first = FirstEntry[node];
  if (first == HashedNode) return HashedEdge(a, b);
  int32_t length = 0;
  for (uint32_t i = first; i != NoEntry; i = Entries[i].Next) {
    TPairEntry& entry = Entries[i];
    if (entry.Higher == b) return entry.Edge;
    ++length;
  }
  // Reached only when the pair is not in the list, so a node keeps its 16 entries until a
  // seventeenth pair is asked for.
  if (length >= LongList) {
    // The node's pairs move to the hash table; the entries stay behind unused.
    for (uint32_t i = first; i != NoEntry; i = Entries[i].Next) {
      // An entry without an edge is skipped, since JoinsPair would read through the null pointer
      // in the hash table.
      if (Entries[i].Edge != nullptr) HashedEdge(a, Entries[i].Higher) = Entries[i].Edge;
    }
    first = HashedNode;
    return HashedEdge(a, b);
  }
  // Keeps the largest index at UINT32_MAX - 2, below both marker values.
  if (Entries.size() >= NoEntry - 1) return HashedEdge(a, b);
  Entries.push_back({b, nullptr, first});
  first = static_cast<uint32_t>(Entries.size() - 1);
  return Entries.back().Edge;
}

TMeshEdgeRecord*& TQGM_EdgeSharingBuilder::HashedEdge(const TMeshNodeRecord* a,
                                                      const TMeshNodeRecord* b) {
  // Growing comes before the probe, so the mask and the returned slot belong to the final table.
  // With 1024 slots, 512 pairs fit and the next lookup doubles the table. The free half also
  // guarantees that the probe loop ends.
  if (2 * (MappedPairs + 1) > SlotHashes.size()) GrowEdgeMap();
  const size_t mask = SlotHashes.size() - 1;
  const uint32_t hash = PairHash(a, b);
  for (size_t i = HomeSlot(hash, mask);; i = (i + 1) & mask) {
    // Pairs are never removed from the table, so the first empty slot proves that the pair is
    // absent.
    if (SlotHashes[i] == 0) {
      SlotHashes[i] = hash;
      ++MappedPairs;
      // The slot now has a hash but no edge yet; the caller must store one before the next lookup,
      // because JoinsPair reads it.
      return SlotEdges[i];
    }
    if (SlotHashes[i] == hash && JoinsPair(SlotEdges[i], a, b)) return SlotEdges[i];
  }
}

void TQGM_EdgeSharingBuilder::GrowEdgeMap() {
  const size_t size = std::max<size_t>(1024, 2 * SlotHashes.size());
  std::vector<uint32_t> hashes(size, 0);
  std::vector<TMeshEdgeRecord*> edges(size, nullptr);
  const size_t mask = size - 1;
  for (size_t j = 0; j < SlotHashes.size(); ++j) {
    if (SlotHashes[j] == 0) continue;
    // The stored hash alone places the pair again, without reading edge records. No comparison is
    // needed, as each pair occurs once.
    size_t i = HomeSlot(SlotHashes[j], mask);
    while (hashes[i] != 0) i = (i + 1) & mask;
    hashes[i] = SlotHashes[j];
    edges[i] = SlotEdges[j];
  }
  SlotHashes.swap(hashes);
  SlotEdges.swap(edges);
}

TMeshEdgeRecord* TQGM_EdgeSharingBuilder::FindOrAddEdge(TMeshNodeRecord* a, TMeshNodeRecord* b) {
  TMeshEdgeRecord*& entry = MappedEdge(a, b);
  // Assigning through the reference updates the map itself. Only attached faces count: the third
  // face on a pair gets a new edge, which the fourth then shares.
  if (entry == nullptr || QGM_GetEdgeFaceCount(entry) >= 2) entry = Mesh.AddEdge(a, b);
  return entry;
}

void TQGM_EdgeSharingBuilder::TakeOut(TMeshFaceRecord* face) {
  // Unlinking has to come first, as it takes the edges from the fields overwritten below. The face
  // record stays in the mesh.
  Mesh.UnlinkFaceFromEdge(face, face->Edge1);
  Mesh.UnlinkFaceFromEdge(face, face->Edge2);
  Mesh.UnlinkFaceFromEdge(face, face->Edge3);
  face->Edge1 = QGM_DeletedEdge;
  face->Edge2 = QGM_DeletedEdge;
  face->Edge3 = QGM_DeletedEdge;
}

TMeshFaceRecord* TQGM_EdgeSharingBuilder::AddFaceFromEdges(TMeshEdgeRecord* e1,
                                                           TMeshEdgeRecord* e2,
                                                           TMeshEdgeRecord* e3) {
  // Corners a, b, a lead here: (a, b) and (b, a) give the same edge while it has room.
  if (e1 == e2 || e2 == e3 || e1 == e3) return nullptr;
  if (Rule == TFaceRule::ValidNodes) {
    TMeshFaceRecord* face = Mesh.AddFace(e1, e2, e3);
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    bool invalid = false;
    for (TMeshNodeRecord* node : nodes) invalid = invalid || IsInvalidNode(node);
    if (invalid) {
      TakeOut(face);
      for (TMeshNodeRecord* node : nodes) {
        // Once moved to the origin the node passes the test, so later faces that use it are kept.
        if (IsInvalidNode(node)) node->X = node->Y = node->Z = 0;
      }
      return nullptr;
    }
    if (FaceHook) FaceHook(face);
    return face;
  }
  // Replacements stay out of the map: the mapped edge of the pair is full and stays so.
  for (TMeshEdgeRecord** edge : {&e1, &e2, &e3}) {
    if (QGM_GetEdgeFaceCount(*edge) >= 2) *edge = Mesh.AddEdge((*edge)->Node1, (*edge)->Node2);
  }
  TMeshFaceRecord* face = Mesh.AddFace(e1, e2, e3);
  if (FaceHook) {
    // A hook that raises leaves no half-attached face behind.
    try {
      FaceHook(face);
    } catch (const std::exception&) {
      TakeOut(face);
      throw;
    }
  }
  if (QGM_IsFaceValid(face)) return face;
  TakeOut(face);
  if (TQGM_MeshInformationHandler* handler = Mesh.GetInformationHandler()) {
    // The hook has already run and may have attached data under this index.
    handler->ResetFaceInformation(face->Index);
  }
  return nullptr;
}

// Call this after the last face. The lists per node still hold the marked edges, and FindOrAddEdge
// could hand one out again.
void TQGM_EdgeSharingBuilder::DeleteFacelessEdges() {
  for (int32_t i = 0; i < Mesh.GetEdgeCount(); ++i) {
    TMeshEdgeRecord* edge = Mesh.GetEdge(i);
    if (QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) < 1) {
      edge->Node1 = QGM_DeletedNode;
      edge->Node2 = QGM_DeletedNode;
    }
  }
}
