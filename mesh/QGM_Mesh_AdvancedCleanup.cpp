// Clean-up of the advanced mesh for meshes read from triangle soups or damaged by editing:
// merging coincident nodes, removing invalid, repeated and unused elements, stitching border
// edges that run along each other and removing small closed shells.
#include "mesh/QGM_Mesh_Advanced.h"

#include "mesh/QGM_MeshEditHelpers.h"
#include "mesh/QGM_MeshInformation.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <vector>

namespace {

using qgm_edit::EdgeAt;
using qgm_edit::EdgePosition;
using qgm_edit::OtherFace;
using qgm_edit::ReplaceEdgeInFace;

constexpr TVector2f CornerParameters[3] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};

bool FaceHasEdge(const TMeshFaceRecord* face, const TMeshEdgeRecord* edge) {
  return EdgePosition(face, edge) >= 0;
}

// The face of a border edge, whichever slot holds it.
TMeshFaceRecord* SingleFace(const TMeshEdgeRecord* edge) {
  return edge->Face1 != nullptr ? edge->Face1 : edge->Face2;
}

float LargerFaceArea(const TMeshEdgeRecord* edge) {
  const float area1 = edge->Face1 != nullptr ? QGM_GetFaceArea(edge->Face1) : 0.0f;
  const float area2 = edge->Face2 != nullptr ? QGM_GetFaceArea(edge->Face2) : 0.0f;
  return std::max(area1, area2);
}

// The merge grid: 10,000 cells per unit, the cell number held as a single as the STL reader
// keys its vertices.
float GridKey(float coordinate) {
  return static_cast<float>(std::llrint(static_cast<double>(coordinate) * 10000.0));
}

}  // namespace

// The faces (edges) to delete are found on the pass threads and deleted in index order:
// deleting one changes neither the edges and nodes of another face nor the faces of another
// edge, so these are the records, and the order, of one loop that tests and deletes.
void TQGM_Mesh_Advanced::DeleteInvalidFaces() {
  const std::vector<int32_t> invalid = QGM_CollectPassIndexes(GetFaceCount(), [this](int32_t i) {
    const TMeshFaceRecord* face = GetFace(i);
    if (!QGM_IsLiveFace(face)) return false;
    TMeshNodeRecord* a;
    TMeshNodeRecord* b;
    TMeshNodeRecord* c;
    QGM_GetFaceNodes(face, a, b, c);
    const bool edgesDistinct =
        face->Edge1 != face->Edge2 && face->Edge2 != face->Edge3 && face->Edge1 != face->Edge3;
    const bool nodesDistinct = a != b && b != c && a != c;
    return !edgesDistinct || !nodesDistinct;
  });
  for (const int32_t i : invalid) DeleteFace(GetFace(i));
}

void TQGM_Mesh_Advanced::DeleteUnusedEdges() {
  const std::vector<int32_t> unused = QGM_CollectPassIndexes(GetEdgeCount(), [this](int32_t i) {
    const TMeshEdgeRecord* edge = GetEdge(i);
    return QGM_IsLiveEdge(edge) && edge->Face1 == nullptr && edge->Face2 == nullptr;
  });
  for (const int32_t i : unused) DeleteEdge(GetEdge(i));
}

void TQGM_Mesh_Advanced::MergeDuplicateNodes() {
  {
    // The representative of a cell is its node of the lowest index. The nodes are entered on
    // the pass threads into an open-addressing table of cells whose slots each keep the lowest
    // node index entered for their cell (whatever order the threads enter them in), then each
    // node looks its cell's representative up. A slot holds the hash of its cell and the node;
    // the cells of two nodes are compared only when their hashes agree. Grid keys are whole
    // numbers held as singles (never -0 or NaN), so their bits are the key.
    const int32_t nodeCount = GetNodeCount();
    struct TCellKey {
      uint32_t X, Y, Z;
      bool operator==(const TCellKey&) const = default;
    };
    const auto keyOf = [this](int32_t index) {
      const TMeshNodeRecord* node = GetNode(index);
      return TCellKey{std::bit_cast<uint32_t>(GridKey(node->X)),
                      std::bit_cast<uint32_t>(GridKey(node->Y)),
                      std::bit_cast<uint32_t>(GridKey(node->Z))};
    };
    const auto hashOf = [](const TCellKey& key) {
      uint64_t h = key.X * 0x9E3779B97F4A7C15ull;
      h = (h ^ (h >> 29) ^ key.Y) * 0xBF58476D1CE4E5B9ull;
      h = (h ^ (h >> 31) ^ key.Z) * 0x94D049BB133111EBull;
      return static_cast<uint32_t>(h ^ (h >> 32));
    };
    // A slot: the hash in the high half, the node in the low half; all ones when free.
    constexpr uint64_t Free = ~uint64_t{0};
    const auto slotOf = [](uint32_t hash, int32_t node) {
      return uint64_t{hash} << 32 | static_cast<uint32_t>(node);
    };
    const auto nodeIn = [](uint64_t slot) { return static_cast<int32_t>(slot & 0xFFFFFFFFu); };
    size_t size = 1024;
    while (size < 2 * static_cast<size_t>(nodeCount)) size *= 2;
    const size_t mask = size - 1;
    std::vector<std::atomic<uint64_t>> table(size);
    QGM_ForEachPassRange(static_cast<int32_t>(size / 64), [&](int32_t begin, int32_t end) {
      for (size_t k = static_cast<size_t>(begin) * 64; k < static_cast<size_t>(end) * 64; ++k)
        table[k].store(Free, std::memory_order_relaxed);
    });
    // Each node keeps the slot of its cell, which no other cell ever takes.
    std::vector<uint32_t> cellSlots(static_cast<size_t>(nodeCount));
    QGM_ForEachPassRange(nodeCount, [&](int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end; ++i) {
        const TCellKey key = keyOf(i);
        const uint32_t hash = hashOf(key);
        for (size_t k = hash & mask;; k = (k + 1) & mask) {
          uint64_t slot = table[k].load(std::memory_order_relaxed);
          if (slot == Free) {
            if (table[k].compare_exchange_strong(slot, slotOf(hash, i),
                                                 std::memory_order_relaxed)) {
              cellSlots[static_cast<size_t>(i)] = static_cast<uint32_t>(k);
              break;
            }
            // Another node took the slot first: look at it again.
          }
          if (static_cast<uint32_t>(slot >> 32) != hash || !(keyOf(nodeIn(slot)) == key))
            continue;
          while (nodeIn(slot) > i &&
                 !table[k].compare_exchange_weak(slot, slotOf(hash, i), std::memory_order_relaxed)) {
          }
          cellSlots[static_cast<size_t>(i)] = static_cast<uint32_t>(k);
          break;
        }
      }
    });
    std::vector<int32_t> representatives(static_cast<size_t>(nodeCount));
    QGM_ForEachPassRange(nodeCount, [&](int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end; ++i)
        representatives[static_cast<size_t>(i)] = nodeIn(
            table[cellSlots[static_cast<size_t>(i)]].load(std::memory_order_relaxed));
    });
    for (int32_t i = 0; i < nodeCount; ++i) {
      const int32_t kept = representatives[static_cast<size_t>(i)];
      if (kept == i) continue;
      TMeshNodeRecord* node = GetNode(i);
      TMeshNodeRecord* representative = GetNode(kept);
      // Every edge of the node moves to the representative, link item and all.
      const int32_t from = LinkHeadIndex(node);
      const int32_t to = LinkHeadIndex(representative);
      auto* link = static_cast<TNodeEdgeLink*>(LinkHeads.Get(from));
      while (link != nullptr) {
        TNodeEdgeLink* next = link->Next;
        if (link->Edge->Node1 == node) link->Edge->Node1 = representative;
        if (link->Edge->Node2 == node) link->Edge->Node2 = representative;
        link->Next = static_cast<TNodeEdgeLink*>(LinkHeads.Get(to));
        LinkHeads.Put(to, link);
        link = next;
      }
      LinkHeads.Put(from, nullptr);
    }
  }
  // A collapse deletes edges and changes faces but moves no edge's nodes: the edges merged
  // onto one node are those found now, each still collapsed only while it lives.
  const std::vector<int32_t> collapsed = QGM_CollectPassIndexes(GetEdgeCount(), [this](int32_t i) {
    const TMeshEdgeRecord* edge = GetEdge(i);
    return QGM_IsLiveEdge(edge) && edge->Node1 == edge->Node2;
  });
  for (const int32_t i : collapsed) {
    TMeshEdgeRecord* edge = GetEdge(i);
    if (QGM_IsLiveEdge(edge) && edge->Node1 == edge->Node2) CollapseMergedEdge(edge);
  }
}

// Removes the faces that the merge folded onto the collapsed edge and fuses the two remaining
// edges of each, so that the faces around stay connected.
void TQGM_Mesh_Advanced::CollapseMergedEdge(TMeshEdgeRecord* edge) {
  const auto deleteIfUnused = [this](TMeshEdgeRecord* e) {
    if (QGM_IsLiveEdge(e) && e->Face1 == nullptr && e->Face2 == nullptr) DeleteEdge(e);
  };
  for (int32_t slot = 0; slot < 2; ++slot) {
    TMeshFaceRecord* face = slot == 0 ? edge->Face1 : edge->Face2;
    if (face == nullptr) continue;
    const int32_t position = EdgePosition(face, edge);
    TMeshEdgeRecord* next = EdgeAt(face, position + 1);
    TMeshEdgeRecord* previous = EdgeAt(face, position + 2);
    TMeshFaceRecord* across = OtherFace(previous, face);
    DeleteFace(face);
    if (across != nullptr) {
      BasicMesh->UnlinkFaceFromEdge(across, previous);
      if (FaceHasEdge(across, next)) {
        // Both faces were folded onto each other.
        TMeshEdgeRecord* third = nullptr;
        for (int32_t i = 0; i < 3 && third == nullptr; ++i) {
          TMeshEdgeRecord* candidate = EdgeAt(across, i);
          if (candidate != next && candidate != previous) third = candidate;
        }
        DeleteFace(across);
        deleteIfUnused(next);
        if (third != nullptr && third != edge) deleteIfUnused(third);
      } else {
        ReplaceEdgeInFace(across, previous, next);
        BasicMesh->LinkFaceToEdge(across, next);
      }
    } else {
      deleteIfUnused(next);
    }
    deleteIfUnused(previous);
  }
  deleteIfUnused(edge);
}

int32_t TQGM_Mesh_Advanced::RemoveDuplicateFaces() {
  MergeDuplicateNodes();
  struct TFaceKey {
    std::array<int32_t, 3> Nodes;
    TMeshFaceRecord* Face;
  };
  // Nodes are ordered by index (their Tag); within a group the face of the larger index sorts
  // last and survives.
  const auto sortedNodes = [](const TMeshFaceRecord* face) {
    TMeshNodeRecord* a;
    TMeshNodeRecord* b;
    TMeshNodeRecord* c;
    QGM_GetFaceNodes(face, a, b, c);
    std::array<int32_t, 3> nodes{a->Tag, b->Tag, c->Tag};
    std::sort(nodes.begin(), nodes.end());
    return nodes;
  };
  const int32_t faceCount = GetFaceCount();
  QGM_ForEachPassRange(faceCount, [this](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) GetFace(i)->Tag = 0;
  });
  // Only the faces that share their three nodes with another live face are keyed and sorted.
  // They are found on the pass threads through the edges at their first node, among which is an
  // edge of every valid face on the same nodes. Should a node tag not hold its index, or a face
  // be invalid or lie on fewer than three nodes, every live face is keyed.
  const int32_t nodeCount = GetNodeCount();
  const bool tagsHoldIndices = QGM_CollectPassIndexes(nodeCount, [this](int32_t i) {
                                 return GetNode(i)->Tag != i;
                               }).empty();
  std::atomic<bool> unusual{!tagsHoldIndices};
  std::vector<int32_t> repeated;
  if (tagsHoldIndices) {
    repeated = QGM_CollectPassIndexes(faceCount, [&](int32_t i) {
      const TMeshFaceRecord* face = GetFace(i);
      if (!QGM_IsLiveFace(face) || unusual.load(std::memory_order_relaxed)) return false;
      const std::array<int32_t, 3> nodes = sortedNodes(face);
      if (nodes[0] == nodes[1] || nodes[1] == nodes[2] || !QGM_IsFaceValid(face)) {
        unusual.store(true, std::memory_order_relaxed);
        return false;
      }
      const TMeshNodeRecord* first = GetNode(nodes[0]);
      for (const TNodeEdgeLink* link = GetNodeEdgeLinks(first); link != nullptr;
           link = link->Next) {
        const TMeshEdgeRecord* edge = link->Edge;
        const TMeshNodeRecord* other = edge->Node1 == first ? edge->Node2 : edge->Node1;
        if (other->Tag != nodes[1]) continue;
        for (const TMeshFaceRecord* twin : {edge->Face1, edge->Face2})
          if (twin != nullptr && twin != face && QGM_IsLiveFace(twin) &&
              sortedNodes(twin) == nodes)
            return true;
      }
      return false;
    });
  }
  if (unusual.load()) {
    repeated = QGM_CollectPassIndexes(faceCount,
                                      [this](int32_t i) { return QGM_IsLiveFace(GetFace(i)); });
  }
  std::vector<TFaceKey> keys;
  keys.reserve(repeated.size());
  for (const int32_t i : repeated) {
    TMeshFaceRecord* face = GetFace(i);
    keys.push_back({sortedNodes(face), face});
  }
  std::sort(keys.begin(), keys.end(), [](const TFaceKey& x, const TFaceKey& y) {
    if (x.Nodes != y.Nodes) return x.Nodes < y.Nodes;
    return x.Face->Index < y.Face->Index;
  });
  int32_t removed = 0;
  for (size_t k = 1; k < keys.size(); ++k) {
    const TFaceKey& r = keys[k - 1];
    const TFaceKey& s = keys[k];
    if (r.Nodes != s.Nodes) continue;
    if (const TQGM_MeshInformationHandler* information = GetInformationHandler()) {
      if (information->GetFaceSortKey(s.Face->Index) < information->GetFaceSortKey(r.Face->Index))
        CopyFaceInformation(r.Face, s.Face);
    }
    DeleteFaceAndUnusedEdges(r.Face);
    ++removed;
  }
  StitchBorderEdges(false, false);
  return removed;
}

void TQGM_Mesh_Advanced::CopyFaceInformation(TMeshFaceRecord* source,
                                             TMeshFaceRecord* destination) {
  TQGM_MeshInformationHandler* information = GetInformationHandler();
  if (source == destination || information == nullptr) return;
  TMeshNodeRecord* sourceNodes[3];
  TMeshNodeRecord* destinationNodes[3];
  QGM_GetFaceNodes(source, sourceNodes[0], sourceNodes[1], sourceNodes[2]);
  QGM_GetFaceNodes(destination, destinationNodes[0], destinationNodes[1], destinationNodes[2]);
  TVector2f parameters[3];
  for (int32_t corner = 0; corner < 3; ++corner) {
    const auto found = std::find(std::begin(sourceNodes), std::end(sourceNodes),
                                 destinationNodes[corner]);
    if (found == std::end(sourceNodes)) throw EKorvane("faces are not identical!");
    parameters[corner] = CornerParameters[found - std::begin(sourceNodes)];
  }
  const auto backup = information->CreateFaceBackup(source->Index);
  information->InterpolateFaceFromBackup(destination->Index, *backup, parameters[0],
                                         parameters[1], parameters[2]);
}

void TQGM_Mesh_Advanced::StitchBorderEdges(bool onlySelected, bool alwaysCheckOrientation) {
  // The border edges taking part, in index order: only they are visited below, since the pass
  // deletes edges but never adds or moves one.
  // Each edge sets its own tag, on the pass threads.
  const std::vector<int32_t> borderIndexes =
      QGM_CollectPassIndexes(GetEdgeCount(), [this, onlySelected](int32_t i) {
        TMeshEdgeRecord* edge = GetEdge(i);
        if (!QGM_IsLiveEdge(edge)) return false;
        const bool border = QGM_GetEdgeFaceCount(edge) == 1;
        edge->Tag = border && (!onlySelected || SingleFace(edge)->Tag == 1) ? 1 : 0;
        return edge->Tag == 1;
      });
  std::vector<TMeshEdgeRecord*> borders;
  borders.reserve(borderIndexes.size());
  for (const int32_t i : borderIndexes) borders.push_back(GetEdge(i));
  // Whether the edge's face runs through it from its first to its second node.
  const auto forward = [](const TMeshEdgeRecord* e) {
    return QGM_IsEdgeForwardInFace(e, SingleFace(e));
  };
  const auto runOpposite = [&forward](const TMeshEdgeRecord* p, const TMeshEdgeRecord* q) {
    return p->Node1 == q->Node1 ? forward(p) != forward(q) : forward(p) == forward(q);
  };
  struct TCandidate {
    float Area;
    TMeshEdgeRecord* Edge;
  };
  std::vector<TCandidate> group;
  for (TMeshEdgeRecord* edge : borders) {
    if (!QGM_IsLiveEdge(edge) || edge->Tag != 1) continue;
    group.clear();
    for (const TNodeEdgeLink* link = GetNodeEdgeLinks(edge->Node1); link != nullptr;
         link = link->Next) {
      TMeshEdgeRecord* other = link->Edge;
      if (other->Tag != 1 || !QGM_EdgesJoinSameNodes(other, edge)) continue;
      other->Tag = 2;
      group.push_back({LargerFaceArea(other), other});
    }
    // Sixteen or more border edges on one node pair are left as they are.
    if (group.size() < 2 || group.size() > 15) continue;
    std::stable_sort(group.begin(), group.end(),
                     [](const TCandidate& a, const TCandidate& b) { return a.Area < b.Area; });
    while (group.size() > 1) {
      TMeshEdgeRecord* p = group.back().Edge;
      group.pop_back();
      const bool check = group.size() > 1 || alwaysCheckOrientation;
      for (size_t j = group.size(); j-- > 0;) {
        TMeshEdgeRecord* q = group[j].Edge;
        if (check && !runOpposite(p, q)) continue;
        group.erase(group.begin() + static_cast<std::ptrdiff_t>(j));
        TMeshFaceRecord* face = SingleFace(q);
        BasicMesh->UnlinkFaceFromEdge(face, q);
        BasicMesh->LinkFaceToEdge(face, p);
        ReplaceEdgeInFace(face, q, p);
        DeleteEdge(q);
        break;
      }
    }
  }
}

int32_t TQGM_Mesh_Advanced::RemoveSmallShells(float volumeLimit) {
  SetFaceTags(0);
  int32_t removed = 0;
  const int32_t faceCount = GetFaceCount();
  std::vector<int32_t> starts;
  if (BasicMesh->GetFaceShellStarts(starts)) {
    removed = RemoveSmallShellsByParts(volumeLimit, starts);
  } else {
    for (int32_t i = 0; i < faceCount; ++i) {
      TMeshFaceRecord* face = GetFace(i);
      if (!QGM_IsLiveFace(face) || face->Tag != 0) continue;
      bool closed = false;
      const float volume = GetShellVolume(face, 1, nullptr, closed, nullptr);
      if (closed && std::fabs(volume) < volumeLimit) {
        SetShellTag(face, 2);
        ++removed;
      }
    }
  }
  if (removed > 0) {
    const std::vector<int32_t> gone = QGM_CollectPassIndexes(faceCount, [this](int32_t i) {
      const TMeshFaceRecord* face = GetFace(i);
      return QGM_IsLiveFace(face) && face->Tag == 2;
    });
    for (const int32_t i : gone) DeleteFace(GetFace(i));
  }
  DeleteUnusedEdges();
  return removed;
}

// The shells are known; each face's share of its shell's volume (taken from the shell's first
// face's first corner, as GetShellVolume takes it) is worked out on the pass threads and summed
// per shell in doubles. GetShellVolume sums the same shares in doubles in its flood's order: a
// shell whose single volume could fall on either side of the limit for either order is flooded
// as before. The faces end tagged as the floods tag them: 2 in removed shells, else 1.
int32_t TQGM_Mesh_Advanced::RemoveSmallShellsByParts(float volumeLimit,
                                                   const std::vector<int32_t>& starts) {
  const int32_t faceCount = GetFaceCount();
  std::vector<float> shares(static_cast<size_t>(faceCount), 0.0f);
  std::vector<uint8_t> open(static_cast<size_t>(faceCount), 0);
  QGM_ForEachPassRange(faceCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const int32_t start = starts[static_cast<size_t>(i)];
      if (start < 0) continue;
      const TMeshFaceRecord* face = GetFace(i);
      TMeshNodeRecord* corners[3];
      QGM_GetFaceNodes(GetFace(start), corners[0], corners[1], corners[2]);
      float volume = 0.0f;
      float area = 0.0f;
      QGM_GetFaceAreaAndVolume(face, volume, area, QGM_NodePosition(corners[0]), nullptr);
      shares[static_cast<size_t>(i)] = volume;
      for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
        if (edge->Face1 == nullptr || edge->Face2 == nullptr) open[static_cast<size_t>(i)] = 1;
    }
  });
  struct TShell {
    double Volume = 0;
    double Magnitude = 0;
    int32_t Count = 0;
    bool Closed = true;
    // 1 removed, 0 kept, -1 flooded.
    int32_t Removed = 0;
  };
  std::vector<int32_t> shellOf(static_cast<size_t>(faceCount), -1);
  std::vector<TShell> shells;
  for (int32_t i = 0; i < faceCount; ++i) {
    const int32_t start = starts[static_cast<size_t>(i)];
    if (start < 0) continue;
    if (start == i) {
      shellOf[static_cast<size_t>(i)] = static_cast<int32_t>(shells.size());
      shells.emplace_back();
    }
    TShell& shell = shells[static_cast<size_t>(shellOf[static_cast<size_t>(start)])];
    const float share = shares[static_cast<size_t>(i)];
    shell.Volume += share;
    shell.Magnitude += std::fabs(share);
    ++shell.Count;
    if (open[static_cast<size_t>(i)] != 0) shell.Closed = false;
  }
  for (TShell& shell : shells) {
    if (!shell.Closed) continue;
    // Either double sum lies within (n - 1) 2^-53 / (1 - (n - 1) 2^-53) of the magnitudes'
    // sum of the exact one; the single of a sum is monotone in it.
    const double n = static_cast<double>(shell.Count);
    const double margin = shell.Magnitude * n * std::ldexp(1.0, -51);
    const double size = std::fabs(shell.Volume);
    if (!std::isfinite(size) || !std::isfinite(margin)) {
      shell.Removed = -1;
    } else if (static_cast<float>(size + margin) < volumeLimit) {
      shell.Removed = 1;
    } else if (!(static_cast<float>(std::max(0.0, size - margin)) < volumeLimit)) {
      shell.Removed = 0;
    } else {
      shell.Removed = -1;
    }
  }
  QGM_ForEachPassRange(faceCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const int32_t start = starts[static_cast<size_t>(i)];
      if (start < 0) continue;
      const TShell& shell = shells[static_cast<size_t>(shellOf[static_cast<size_t>(start)])];
      GetFace(i)->Tag = shell.Removed < 0 ? 0 : shell.Removed == 1 ? 2 : 1;
    }
  });
  int32_t removed = 0;
  for (int32_t i = 0; i < faceCount; ++i) {
    if (starts[static_cast<size_t>(i)] != i) continue;
    const TShell& shell = shells[static_cast<size_t>(shellOf[static_cast<size_t>(i)])];
    if (shell.Removed == 1) ++removed;
    if (shell.Removed >= 0) continue;
    TMeshFaceRecord* face = GetFace(i);
    bool closed = false;
    const float volume = GetShellVolume(face, 1, nullptr, closed, nullptr);
    if (closed && std::fabs(volume) < volumeLimit) {
      SetShellTag(face, 2);
      ++removed;
    }
  }
  return removed;
}

int32_t TQGM_Mesh_Advanced::MarkDuplicateEdges() {
  SetEdgeTags(0);
  int32_t groups = 0;
  const int32_t edgeCount = GetEdgeCount();
  for (int32_t i = 0; i < edgeCount; ++i) {
    TMeshEdgeRecord* edge = GetEdge(i);
    if (!QGM_IsLiveEdge(edge) || edge->Tag != 0) continue;
    bool repeated = false;
    for (const TNodeEdgeLink* link = GetNodeEdgeLinks(edge->Node1); link != nullptr;
         link = link->Next) {
      if (link->Edge != edge && QGM_EdgesJoinSameNodes(link->Edge, edge)) {
        link->Edge->Tag = 1;
        repeated = true;
      }
    }
    if (repeated) {
      edge->Tag = 1;
      ++groups;
    }
  }
  return groups;
}

int32_t TQGM_Mesh_Advanced::MarkFacesAtZeroLengthEdges() {
  SetFaceTags(0);
  int32_t marked = 0;
  const int32_t edgeCount = GetEdgeCount();
  for (int32_t i = 0; i < edgeCount; ++i) {
    const TMeshEdgeRecord* edge = GetEdge(i);
    if (!QGM_IsLiveEdge(edge) || QGM_GetEdgeLength(edge) >= QGM_MeshEpsilon) continue;
    for (TMeshFaceRecord* face : {edge->Face1, edge->Face2}) {
      if (face != nullptr && face->Tag == 0) {
        face->Tag = 1;
        ++marked;
      }
    }
  }
  return marked;
}
