// The operands and the part check of the boolean workbench.
#include "boolean3d/BooleanOperands.h"

#include "boolean3d/BooleanOperandPlacement.h"

#include "boolean3d/QGM_TopBoolean.h"
#include "foundation/Matrix.h"
#include "foundation/ParallelParts.h"
#include "foundation/SystemInformation.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_ShellOrientation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace {

// An edge's length by the refinement's measure, its nodes standing at `ends` instead.
float PlacedEdgeLength(const TMeshEdgeRecord* edge, TMeshNodeRecord (&ends)[2]) {
  TMeshEdgeRecord placed = *edge;
  placed.Node1 = &ends[0];
  placed.Node2 = &ends[1];
  return QGM_GetEdgeLength(&placed);
}

// Whether a live edge of the part, its nodes placed through the matrix as AddMesh places them,
// is at least `length` long by the refinement's measure.
bool PartHasLongEdge(TQGM_VirtualMesh& mesh, const TMMatrix* matrix, float length) {
  std::atomic<bool> found{false};
  QGM_ForEachPassRange(mesh.GetEdgeCount(), [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end && !found.load(std::memory_order_relaxed); ++i) {
      const TMeshEdgeRecord* edge = mesh.GetEdge(i);
      if (!QGM_IsLiveEdge(edge)) continue;
      TMeshNodeRecord ends[2] = {*edge->Node1, *edge->Node2};
      if (matrix != nullptr)
        for (TMeshNodeRecord& node : ends) matrix->TransformXYZ(node.X, node.Y, node.Z);
      if (PlacedEdgeLength(edge, ends) >= length) found.store(true, std::memory_order_relaxed);
    }
  });
  return found.load();
}

// A face's edges in the order of its copy in the merged mesh: a copy made inverted, or flipped,
// has its first two swapped.
std::array<TMeshEdgeRecord*, 3> MergedEdges(const TMeshFaceRecord* face, bool swapped) {
  if (swapped) return {face->Edge2, face->Edge1, face->Edge3};
  return {face->Edge1, face->Edge2, face->Edge3};
}

// The corners QGM_GetFaceNodes gives for a face of these edges, as merged node indices:
// merged(tag) is the merged index of the source node with that tag.
template <class TMerged>
std::array<int32_t, 3> MergedCorners(const std::array<TMeshEdgeRecord*, 3>& edges,
                                     const TMerged& merged) {
  const TMeshFaceRecord face{edges[0], edges[1], edges[2], 0, 0};
  TMeshNodeRecord* nodes[3];
  QGM_GetFaceNodes(&face, nodes[0], nodes[1], nodes[2]);
  return {merged(nodes[0]->Tag), merged(nodes[1]->Tag), merged(nodes[2]->Tag)};
}

bool FaceHoldsEdge(const TMeshFaceRecord* face, const TMeshEdgeRecord* edge) {
  return face->Edge1 == edge || face->Edge2 == edge || face->Edge3 == edge;
}

bool EdgeHasNode(const TMeshEdgeRecord* edge, const TMeshNodeRecord* node) {
  return edge->Node1 == node || edge->Node2 == node;
}

int32_t EdgePosition(const std::array<TMeshEdgeRecord*, 3>& edges, const TMeshEdgeRecord* edge) {
  return edges[0] == edge ? 0 : (edges[1] == edge ? 1 : 2);
}

// The square of the distance that the refinement measures between two places: the same
// differences and sum, without the root.
float SquaredDistance(const TVector3f& a, const TVector3f& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

// An edge's length by the refinement's measure, its nodes at their merged places.
template <class TMerged>
float MergedEdgeLength(const TMeshEdgeRecord* edge, const TLargeBlockVector<TVector3f>& nodes,
                       const TMerged& merged) {
  TMeshNodeRecord ends[2];
  for (int32_t e = 0; e < 2; ++e) {
    const TMeshNodeRecord* node = e == 0 ? edge->Node1 : edge->Node2;
    const TVector3f& p = nodes[static_cast<size_t>(merged(node->Tag))];
    ends[e] = {p.x, p.y, p.z, 0};
  }
  return PlacedEdgeLength(edge, ends);
}

// The square of that length.
template <class TMerged>
float SquaredEdgeLength(const TMeshEdgeRecord* edge, const TLargeBlockVector<TVector3f>& nodes,
                        const TMerged& merged) {
  const auto at = [&](const TMeshNodeRecord* node) {
    return nodes[static_cast<size_t>(merged(node->Tag))];
  };
  return SquaredDistance(at(edge->Node1), at(edge->Node2));
}

// The box that any corner extends: the start of a box made of corners.
TOutboxRecord FarBox() {
  constexpr float far = 1e20f;
  TOutboxRecord box{};
  box.Minimum = {far, far, far, 0.0f};
  box.Maximum = {-far, -far, -far, 0.0f};
  return box;
}

// TMVector::ExtendBox, inline: the same strict comparisons.
void ExtendBox(TOutboxRecord& box, const TVector3f& p) {
  if (p.x < box.Minimum.x) box.Minimum.x = p.x;
  if (p.y < box.Minimum.y) box.Minimum.y = p.y;
  if (p.z < box.Minimum.z) box.Minimum.z = p.z;
  if (p.x > box.Maximum.x) box.Maximum.x = p.x;
  if (p.y > box.Maximum.y) box.Maximum.y = p.y;
  if (p.z > box.Maximum.z) box.Maximum.z = p.z;
}

// How the faces on either side of an edge run it, as the unification's classification asks it
// from each side (a face runs the edge backwards when its next edge holds the edge's first node):
// Agree when they run it opposite ways, Asymmetric when the answer depends on the side asked.
enum class TNeighbours : uint8_t { Agree, Disagree, Asymmetric };
TNeighbours CompareNeighbours(const TMeshEdgeRecord* edge, const std::array<TMeshEdgeRecord*, 3>& face,
                              int32_t position, const std::array<TMeshEdgeRecord*, 3>& other) {
  const TMeshEdgeRecord* faceNext = face[static_cast<size_t>((position + 1) % 3)];
  const TMeshEdgeRecord* otherNext =
      other[static_cast<size_t>((EdgePosition(other, edge) + 1) % 3)];
  const bool agrees = EdgeHasNode(faceNext, edge->Node1) == EdgeHasNode(otherNext, edge->Node2);
  if (agrees != (EdgeHasNode(otherNext, edge->Node1) == EdgeHasNode(faceNext, edge->Node2)))
    return TNeighbours::Asymmetric;
  return agrees ? TNeighbours::Agree : TNeighbours::Disagree;
}

// The shells of a part's faces, by source face index. The face pass joins the faces of each of
// its ranges on the range's own thread, where nothing else reads or writes their entries, and
// keeps the joins that reach beyond the range for afterwards, when any thread may join any two.
// A root is only ever linked below a smaller index, as in TSmallestRootSets; only the number of
// shells is read, the faces less the links made.
class TFaceShells {
public:
  explicit TFaceShells(int32_t count) : Parent(static_cast<size_t>(count)) {}

  // Every index from first to last a root, before the range's joins.
  void StartRange(int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i) Entry(i).store(i, std::memory_order_relaxed);
  }
  // The two faces, both in the calling thread's range, in one shell; whether two shells became
  // one (each such link leaves one shell fewer).
  bool JoinInRange(int32_t a, int32_t b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return false;
    if (a < b) std::swap(a, b);
    Entry(a).store(b, std::memory_order_relaxed);
    return true;
  }
  // Once every range is done, on any thread.
  bool Join(int32_t a, int32_t b) {
    for (;;) {
      a = Find(a);
      b = Find(b);
      if (a == b) return false;
      if (a < b) std::swap(a, b);
      int32_t expected = a;
      if (Entry(a).compare_exchange_weak(expected, b, std::memory_order_relaxed)) return true;
    }
  }
  int32_t Find(int32_t x) {
    for (;;) {
      const int32_t p = Entry(x).load(std::memory_order_relaxed);
      if (p == x) return x;
      const int32_t g = Entry(p).load(std::memory_order_relaxed);
      if (g != p) Entry(x).store(g, std::memory_order_relaxed);
      x = g;
    }
  }

private:
  std::atomic_ref<int32_t> Entry(int32_t i) {
    return std::atomic_ref<int32_t>(Parent[static_cast<size_t>(i)]);
  }
  // Left unset until each range sets its own.
  TLargeBlockVector<int32_t> Parent;
};

// A range of one part's records, for the passes that go over the records of every part at once.
struct TPartRange {
  size_t Part = 0;
  int32_t Begin = 0, End = 0;
  // The range's place among those of its part.
  size_t Place = 0;
};

// Each part's records 0 .. count(part) in ranges, as many as a whole-mesh pass would cut them
// into, every part's in turn.
template <class TParts, class TCount>
std::vector<TPartRange> PartRanges(const TParts& parts, const TCount& count) {
  constexpr int32_t Grain = 32768;
  std::vector<TPartRange> ranges;
  for (size_t p = 0; p < parts.size(); ++p) {
    const int64_t items = std::max(count(parts[p]), 0);
    const auto cut = static_cast<int64_t>(
        std::clamp<size_t>(static_cast<size_t>(items / Grain), 1, 4 * QGM_GetMeshPassThreads()));
    for (int64_t r = 0; r < cut; ++r)
      ranges.push_back({p, static_cast<int32_t>(items * r / cut),
                        static_cast<int32_t>(items * (r + 1) / cut), static_cast<size_t>(r)});
  }
  return ranges;
}

// f(range) for every range, on the threads of the whole-mesh passes: one pass for all parts.
template <class F>
void ForEachPartRange(const std::vector<TPartRange>& ranges, const F& f) {
  parallelparts::ForEachPart(ranges.size(), QGM_GetMeshPassThreads(),
                             [&](size_t r) { f(ranges[r]); });
}

// The merged mesh's compact form (see TBooleanOperandForm), made from the parts' own records:
// the corners that AddMesh, a refinement that splits nothing and the orientation's unification
// would leave in the merged mesh, and its nodes, without a copy of any record. Where something
// would make the merged mesh otherwise than the parts' records show it, Run answers nothing.
class TCompactMerge {
public:
  TCompactMerge(const std::vector<TBooleanOperandPart>& parts, TBooleanMode mode)
      : Parts(parts), Mode(mode) {}
  std::optional<TBooleanOperands> Run();

private:
  struct TPart {
    const TQGM_BasicMesh* Mesh = nullptr;
    const TMMatrix* Matrix = nullptr;
    bool Inverted = false;
    // The merged node of each source node that a live edge holds (AddMesh's node map), -1 for
    // the others; left empty where every node is used, each then the part's first plus its tag.
    TLargeBlockVector<int32_t> NodeMap;
    // Where every node is taken to be used: per node whether a live face has it as a corner.
    TLargeBlockVector<uint8_t> Cornered;
    // Per node range the used nodes before it, until the nodes are placed.
    std::vector<int32_t> UsedBefore;
    // The first of the parts that share the mesh: it numbers the mesh's node tags.
    bool WritesTags = true;
    // The merged index of the part's first used node.
    int32_t FirstNode = 0;
    // The live faces' source indices, left empty where every face is live.
    std::vector<int32_t> LiveFaces;
    int32_t FaceCount = 0;
    // The merged index of the part's first face.
    int32_t FirstFace = 0;
    int32_t LiveEdgeCount = 0;
    // Found by the face pass: the live edges that live faces hold, the longest of them, and
    // whether every two faces across an edge have the same orientation, with the faces' shells
    // joined then.
    int32_t FaceEdgeCount = 0;
    float LongestFaceEdge = 0;
    bool Oriented = true;
    // The box of the faces' corners.
    TOutboxRecord Box{};
    std::unique_ptr<TFaceShells> Shells;
    // Of an oriented part, found by the face pass.
    int32_t ShellCount = 0;
    int32_t SourceFace(int32_t k) const {
      return LiveFaces.empty() ? k : LiveFaces[static_cast<size_t>(k)];
    }
    int32_t MergedNode(int32_t tag) const {
      return NodeMap.empty() ? FirstNode + tag : NodeMap[static_cast<size_t>(tag)];
    }
  };
  // What the face pass finds besides the parts' own findings.
  enum class TFaces : uint8_t { Usual, Unusual, Dead };

  bool TakeParts(std::vector<TPart>& parts, TBooleanOperands& operands) const;
  void Count(std::vector<TPart>& parts, TBooleanOperands& operands);
  std::optional<bool> PlaceAllInUse(std::vector<TPart>& parts, TBooleanOperands& operands);
  bool Number(std::vector<TPart>& parts);
  void PlaceNodes(std::vector<TPart>& parts);
  TFaces PlaceFaces(std::vector<TPart>& parts);
  bool HasLongEdge(const TPart& part, float length) const;
  bool UnifyOrientation(const TPart& part, int32_t& shellCount);

  const std::vector<TBooleanOperandPart>& Parts;
  TBooleanMode Mode;
  std::unique_ptr<TBooleanCompactMesh> Compact;
  // The ranges of the node passes, the same for counting the used nodes and numbering them.
  std::vector<TPartRange> NodeRanges;
};

// Node tags become the indices, as AddMesh sets them (once per mesh where parts share one), and
// the nodes that live edges hold are marked and counted by node ranges; the live faces are
// counted and, where some face is dead, listed. False where a part has no live face.
bool TCompactMerge::Number(std::vector<TPart>& parts) {
  for (TPart& part : parts) part.NodeMap.resize(static_cast<size_t>(part.Mesh->GetNodeCount()));
  NodeRanges = PartRanges(parts, [](const TPart& part) { return part.Mesh->GetNodeCount(); });
  // Tags that hold the index already are left as they are, so that their records stay clean.
  // The map holds -1 for a node that no live edge holds, 0 for the others until they are
  // numbered.
  ForEachPartRange(NodeRanges, [&parts](const TPartRange& range) {
    TPart& part = parts[range.Part];
    for (int32_t i = range.Begin; i < range.End; ++i) {
      if (part.WritesTags) {
        TMeshNodeRecord* node = part.Mesh->GetNode(i);
        if (node->Tag != i) node->Tag = i;
      }
      part.NodeMap[static_cast<size_t>(i)] = -1;
    }
  });
  // Counted here, the live edges tell the face pass whether it has met them all.
  std::vector<std::atomic<int32_t>> liveEdges(parts.size());
  ForEachPartRange(PartRanges(parts, [](const TPart& part) { return part.Mesh->GetEdgeCount(); }),
                   [&](const TPartRange& range) {
                     TPart& part = parts[range.Part];
                     int32_t own = 0;
                     for (int32_t i = range.Begin; i < range.End; ++i) {
                       const TMeshEdgeRecord* edge = part.Mesh->GetEdge(i);
                       if (!QGM_IsLiveEdge(edge)) continue;
                       ++own;
                       for (const TMeshNodeRecord* node : {edge->Node1, edge->Node2})
                         std::atomic_ref<int32_t>(part.NodeMap[static_cast<size_t>(node->Tag)])
                             .store(0, std::memory_order_relaxed);
                     }
                     liveEdges[range.Part].fetch_add(own, std::memory_order_relaxed);
                   });
  // The used nodes by node range, and the live faces, in one pass.
  for (TPart& part : parts) part.UsedBefore.assign(1, 0);
  for (const TPartRange& range : NodeRanges) parts[range.Part].UsedBefore.push_back(0);
  const std::vector<TPartRange> faceRanges =
      PartRanges(parts, [](const TPart& part) { return part.Mesh->GetFaceCount(); });
  std::vector<std::atomic<int32_t>> liveFaces(parts.size());
  parallelparts::ForEachPart(
      NodeRanges.size() + faceRanges.size(), QGM_GetMeshPassThreads(), [&](size_t r) {
        if (r < NodeRanges.size()) {
          const TPartRange& range = NodeRanges[r];
          TPart& part = parts[range.Part];
          const auto map = part.NodeMap.begin();
          part.UsedBefore[range.Place + 1] =
              static_cast<int32_t>(std::count(map + range.Begin, map + range.End, 0));
          return;
        }
        const TPartRange& range = faceRanges[r - NodeRanges.size()];
        const TQGM_BasicMesh& mesh = *parts[range.Part].Mesh;
        int32_t own = 0;
        for (int32_t i = range.Begin; i < range.End; ++i)
          own += QGM_IsLiveFace(mesh.GetFace(i)) ? 1 : 0;
        liveFaces[range.Part].fetch_add(own, std::memory_order_relaxed);
      });
  bool faced = true;
  for (size_t p = 0; p < parts.size(); ++p) {
    TPart& part = parts[p];
    part.LiveEdgeCount = liveEdges[p].load();
    for (size_t r = 1; r < part.UsedBefore.size(); ++r)
      part.UsedBefore[r] += part.UsedBefore[r - 1];
    part.FaceCount = liveFaces[p].load();
    const TQGM_BasicMesh& mesh = *part.Mesh;
    if (part.FaceCount < mesh.GetFaceCount())
      part.LiveFaces = QGM_CollectPassIndexes(
          mesh.GetFaceCount(), [&mesh](int32_t i) { return QGM_IsLiveFace(mesh.GetFace(i)); });
    faced = faced && part.FaceCount > 0;
  }
  return faced;
}

// The used nodes numbered in index order from each part's first, and placed through the part's
// matrix, as AddMesh numbers and places them.
void TCompactMerge::PlaceNodes(std::vector<TPart>& parts) {
  auto& nodes = Compact->Nodes;
  ForEachPartRange(NodeRanges, [&](const TPartRange& range) {
    TPart& part = parts[range.Part];
    int32_t to = part.FirstNode + part.UsedBefore[range.Place];
    for (int32_t i = range.Begin; i < range.End; ++i) {
      int32_t& mapped = part.NodeMap[static_cast<size_t>(i)];
      if (mapped < 0) continue;
      mapped = to;
      const TMeshNodeRecord* from = part.Mesh->GetNode(i);
      TVector3f& node = nodes[static_cast<size_t>(to++)];
      node = {from->X, from->Y, from->Z};
      if (part.Matrix != nullptr) part.Matrix->TransformXYZ(node.x, node.y, node.z);
    }
  });
  for (TPart& part : parts) std::vector<int32_t>().swap(part.UsedBefore);
}

// What the ranges of one part's face pass gather.
struct TFacePass {
  std::mutex Lock;
  std::atomic<bool> Usual{true};
  std::atomic<bool> Oriented{true};
  std::atomic<int32_t> FaceEdges{0};
  // The links between shells: the part's shells are its faces less these.
  std::atomic<int32_t> Links{0};
  // Squared, as the root is taken of the longest alone.
  float Longest = 0;
  // The joins of faces in different ranges, as pairs of source face indexes.
  std::vector<std::vector<std::array<int32_t, 2>>> Crossing;
  // Each range's box with the range's first face, merged in face order afterwards.
  std::vector<std::pair<int32_t, TOutboxRecord>> RangeBoxes;
};

// The parts' faces' corners as the merged mesh's copies give them before the unification, and
// each part's box of them. False where a face and its edges do not hold each other as in a
// surface (each live face held by its three distinct live edges, across each edge nothing or
// one other live face that holds the edge too), where AddMesh could link the copies otherwise.
// On the way, while the records are at hand: each edge's length, measured once, from the face
// that holds it first, as the refinement measures it; and whether the faces across each edge
// agree in orientation, joining their shells.
TCompactMerge::TFaces TCompactMerge::PlaceFaces(std::vector<TPart>& parts) {
  const auto& nodes = Compact->Nodes;
  auto& faces = Compact->Faces;
  std::vector<TFacePass> passes(parts.size());
  std::atomic<bool> dead{false};
  for (TPart& part : parts) part.Shells = std::make_unique<TFaceShells>(part.Mesh->GetFaceCount());
  ForEachPartRange(PartRanges(parts, [](const TPart& part) { return part.FaceCount; }),
                   [&](const TPartRange& range) {
    TPart& part = parts[range.Part];
    TFacePass& pass = passes[range.Part];
    const TQGM_BasicMesh& mesh = *part.Mesh;
    TFaceShells& shells = *part.Shells;
    const int32_t begin = range.Begin, end = range.End;
    TOutboxRecord own = FarBox();
    int32_t ownEdges = 0;
    float longest = 0;
    bool ownOriented = true;
    const int32_t last = end > begin ? part.SourceFace(end - 1) : -1;
    if (end > begin) shells.StartRange(part.SourceFace(begin), last);
    std::vector<std::array<int32_t, 2>> ownCrossing;
    const auto mergedNode = [&part](int32_t tag) { return part.MergedNode(tag); };
    const bool cornered = !part.Cornered.empty();
    int32_t links = 0;
    for (int32_t k = begin; k < end; ++k) {
      const int32_t index = part.SourceFace(k);
      const TMeshFaceRecord* face = mesh.GetFace(index);
      // Only where every face is taken to be live, as the live ones are listed otherwise.
      if (!QGM_IsLiveFace(face)) {
        dead.store(true, std::memory_order_relaxed);
        return;
      }
      const std::array<TMeshEdgeRecord*, 3> edges = MergedEdges(face, part.Inverted);
      bool holds = face->Index == index && edges[0] != edges[1] && edges[1] != edges[2] &&
                   edges[0] != edges[2];
      const TMeshFaceRecord* others[3] = {nullptr, nullptr, nullptr};
      for (int32_t position = 0; position < 3 && holds; ++position) {
        const TMeshEdgeRecord* edge = edges[static_cast<size_t>(position)];
        holds = QGM_IsLiveEdge(edge) && (edge->Face1 == face || edge->Face2 == face);
        const TMeshFaceRecord* other = edge->Face1 == face ? edge->Face2 : edge->Face1;
        holds = holds && (other == nullptr || (other != face && QGM_IsLiveFace(other) &&
                                               FaceHoldsEdge(other, edge)));
        others[position] = other;
      }
      if (!holds) {
        pass.Usual.store(false, std::memory_order_relaxed);
        return;
      }
      const TMeshFaceRecord merged{edges[0], edges[1], edges[2], 0, 0};
      TMeshNodeRecord* ends[3];
      QGM_GetFaceNodes(&merged, ends[0], ends[1], ends[2]);
      std::array<int32_t, 3> corners;
      TVector3f at[3];
      for (size_t c = 0; c < 3; ++c) {
        corners[c] = part.MergedNode(ends[c]->Tag);
        at[c] = nodes[static_cast<size_t>(corners[c])];
        ExtendBox(own, at[c]);
        if (cornered)
          std::atomic_ref<uint8_t>(part.Cornered[static_cast<size_t>(ends[c]->Tag)])
              .store(1, std::memory_order_relaxed);
      }
      faces[static_cast<size_t>(part.FirstFace + k)] = corners;
      for (int32_t position = 0; position < 3; ++position) {
        const TMeshEdgeRecord* edge = edges[static_cast<size_t>(position)];
        if ((edge->Face1 != nullptr ? edge->Face1 : edge->Face2) == face) {
          ++ownEdges;
          // The edge between corners position and position + 1, as a face that holds its
          // edges as in a surface has it; measured from its own nodes otherwise.
          const size_t a = static_cast<size_t>(position), b = (a + 1) % 3;
          const float square =
              (edge->Node1 == ends[a] && edge->Node2 == ends[b]) ||
                      (edge->Node1 == ends[b] && edge->Node2 == ends[a])
                  ? SquaredDistance(at[a], at[b])
                  : SquaredEdgeLength(edge, nodes, mergedNode);
          if (square > longest) longest = square;
        }
        const TMeshFaceRecord* other = others[position];
        if (other == nullptr || other->Index < index || !ownOriented) continue;
        if (CompareNeighbours(edge, edges, position, MergedEdges(other, part.Inverted)) !=
            TNeighbours::Agree)
          ownOriented = false;
        else if (other->Index <= last)
          links += shells.JoinInRange(index, other->Index) ? 1 : 0;
        else
          ownCrossing.push_back({index, other->Index});
      }
    }
    pass.FaceEdges.fetch_add(ownEdges, std::memory_order_relaxed);
    pass.Links.fetch_add(links, std::memory_order_relaxed);
    if (!ownOriented) pass.Oriented.store(false, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> guard(pass.Lock);
    pass.RangeBoxes.emplace_back(begin, own);
    if (longest > pass.Longest) pass.Longest = longest;
    if (!ownCrossing.empty()) pass.Crossing.push_back(std::move(ownCrossing));
  });
  // A range that stopped at a dead face or at faces otherwise than in a surface may have left
  // indexes unset: no joins then.
  if (dead.load()) return TFaces::Dead;
  if (!std::all_of(passes.begin(), passes.end(),
                   [](const TFacePass& pass) { return pass.Usual.load(); }))
    return TFaces::Unusual;
  // The joins across ranges of every part whose faces all agree in orientation.
  std::vector<std::pair<size_t, const std::vector<std::array<int32_t, 2>>*>> crossing;
  for (size_t p = 0; p < parts.size(); ++p)
    if (passes[p].Oriented.load())
      for (const auto& pairs : passes[p].Crossing) crossing.emplace_back(p, &pairs);
  parallelparts::ForEachPart(crossing.size(), QGM_GetMeshPassThreads(), [&](size_t r) {
    const size_t p = crossing[r].first;
    TFaceShells& shells = *parts[p].Shells;
    int32_t links = 0;
    for (const std::array<int32_t, 2>& pair : *crossing[r].second)
      links += shells.Join(pair[0], pair[1]) ? 1 : 0;
    passes[p].Links.fetch_add(links, std::memory_order_relaxed);
  });
  for (size_t p = 0; p < parts.size(); ++p) {
    TPart& part = parts[p];
    TFacePass& pass = passes[p];
    // The refinement's measure is the root of the squared length in single precision, which
    // keeps the order of the squares: the longest edge's length is the root of the longest
    // square.
    part.LongestFaceEdge = std::sqrt(pass.Longest);
    // In face order, so that of equal coordinates (0 and -0) the first met stays, as in a box
    // made of the faces one after another.
    std::sort(pass.RangeBoxes.begin(), pass.RangeBoxes.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    part.Box = FarBox();
    for (const auto& [first, box] : pass.RangeBoxes) TOutboxFunctons::AddBox(part.Box, box);
    part.FaceEdgeCount = pass.FaceEdges.load();
    part.Oriented = pass.Oriented.load();
    // No face of an oriented part is flipped, as each shell's faces all have its first face's
    // orientation.
    if (part.Oriented) part.ShellCount = part.FaceCount - pass.Links.load();
    part.Shells.reset();
  }
  return TFaces::Usual;
}

// Whether a live edge of the part is at least `length` long by the refinement's measure.
bool TCompactMerge::HasLongEdge(const TPart& part, float length) const {
  const TQGM_BasicMesh& mesh = *part.Mesh;
  const auto& nodes = Compact->Nodes;
  std::atomic<bool> found{false};
  QGM_ForEachPassRange(mesh.GetEdgeCount(), [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end && !found.load(std::memory_order_relaxed); ++i) {
      const TMeshEdgeRecord* edge = mesh.GetEdge(i);
      if (QGM_IsLiveEdge(edge) &&
          MergedEdgeLength(edge, nodes, [&part](int32_t tag) { return part.MergedNode(tag); }) >=
              length)
        found.store(true, std::memory_order_relaxed);
    }
  });
  return found.load();
}

// The part's shells counted and its faces turned as UnifyOrientationCountingShells counts and
// flips those of the merged mesh, on the part's own records: no shell reaches from one part's
// copy to another's, and in a part's copy the faces meet as in the part. The merged mesh's face
// indices run on with the part's, so that the first face of a shell and the order in which its
// areas are summed are the same. False where the unification would flood a shell: an area that
// is not finite, a shell whose sums are too close to decide, or faces whose agreement depends on
// the side asked.
bool TCompactMerge::UnifyOrientation(const TPart& part, int32_t& shellCount) {
  const TQGM_BasicMesh& mesh = *part.Mesh;
  const auto& nodes = Compact->Nodes;
  auto& faces = Compact->Faces;
  const int32_t faceSlots = mesh.GetFaceCount();
  std::vector<float> areas(static_cast<size_t>(part.FaceCount), 0.0f);
  std::vector<int32_t> first(static_cast<size_t>(part.FaceCount));
  std::vector<int8_t> sameAsFirst(static_cast<size_t>(part.FaceCount));
  {
    std::atomic<bool> usual{true};
    TSmallestRootSets sets(2 * faceSlots);
    QGM_ForEachPassRange(part.FaceCount, [&](int32_t begin, int32_t end) {
      for (int32_t k = begin; k < end; ++k) {
        const int32_t index = part.SourceFace(k);
        const TMeshFaceRecord* face = mesh.GetFace(index);
        // The area as QGM_GetFaceArea gives it for the copy, of the placed corners in its order.
        const std::array<int32_t, 3>& corners = faces[static_cast<size_t>(part.FirstFace + k)];
        TMeshNodeRecord placed[3];
        for (int32_t c = 0; c < 3; ++c) {
          const TVector3f& p = nodes[static_cast<size_t>(corners[static_cast<size_t>(c)])];
          placed[c] = {p.x, p.y, p.z, c};
        }
        TMeshEdgeRecord sides[3] = {{&placed[0], &placed[1], nullptr, nullptr, 0, 0},
                                    {&placed[1], &placed[2], nullptr, nullptr, 1, 0},
                                    {&placed[2], &placed[0], nullptr, nullptr, 2, 0}};
        const TMeshFaceRecord triangle{&sides[0], &sides[1], &sides[2], 0, 0};
        areas[static_cast<size_t>(k)] = QGM_GetFaceArea(&triangle);
        const std::array<TMeshEdgeRecord*, 3> edges = MergedEdges(face, part.Inverted);
        for (int32_t position = 0; position < 3; ++position) {
          const TMeshEdgeRecord* edge = edges[static_cast<size_t>(position)];
          if (edge->Face1 == nullptr || edge->Face2 == nullptr) continue;
          const TMeshFaceRecord* other = edge->Face1 == face ? edge->Face2 : edge->Face1;
          if (other->Index < index) continue;
          const TNeighbours neighbours =
              CompareNeighbours(edge, edges, position, MergedEdges(other, part.Inverted));
          if (neighbours == TNeighbours::Asymmetric) {
            usual.store(false, std::memory_order_relaxed);
            return;
          }
          sets.JoinFaces(index, other->Index, neighbours == TNeighbours::Agree);
        }
      }
    });
    if (!usual.load()) return false;
    // Per face its shell's first face, as a place among the part's faces, and whether it has
    // that face's orientation (1), the other (0), or none (-1).
    QGM_ForEachPassRange(part.FaceCount, [&](int32_t begin, int32_t end) {
      for (int32_t k = begin; k < end; ++k) {
        sets.GetFaceClass(part.SourceFace(k), first[static_cast<size_t>(k)],
                          sameAsFirst[static_cast<size_t>(k)]);
      }
    });
  }
  if (!std::all_of(areas.begin(), areas.end(), [](float area) { return std::isfinite(area); }))
    return false;

  // The shells' sums and decisions as the unification makes them.
  std::vector<TShellAreaSums> shells;
  {
    // The shell that each first face starts, by source index; a face's first face comes
    // before it. Each face's first face gives way to its shell.
    std::vector<int32_t> shellOf(static_cast<size_t>(faceSlots), -1);
    for (int32_t k = 0; k < part.FaceCount; ++k) {
      int32_t& start = first[static_cast<size_t>(k)];
      if (start == part.SourceFace(k)) {
        shellOf[static_cast<size_t>(start)] = static_cast<int32_t>(shells.size());
        shells.emplace_back();
      }
      start = shellOf[static_cast<size_t>(start)];
    }
  }
  for (int32_t k = 0; k < part.FaceCount; ++k)
    shells[static_cast<size_t>(first[static_cast<size_t>(k)])].Add(
        sameAsFirst[static_cast<size_t>(k)], areas[static_cast<size_t>(k)]);
  for (TShellAreaSums& shell : shells)
    if (shell.Orientable && !shell.Decide()) return false;
  shellCount += static_cast<int32_t>(shells.size());
  // A flipped face's copy has its first two edges swapped back.
  QGM_ForEachPassRange(part.FaceCount, [&](int32_t begin, int32_t end) {
    for (int32_t k = begin; k < end; ++k) {
      const TShellAreaSums& shell = shells[static_cast<size_t>(first[static_cast<size_t>(k)])];
      if (shell.FlipClass == 0 ||
          sameAsFirst[static_cast<size_t>(k)] != (shell.FlipClass == 1 ? 1 : 0))
        continue;
      faces[static_cast<size_t>(part.FirstFace + k)] = MergedCorners(
          MergedEdges(mesh.GetFace(part.SourceFace(k)), !part.Inverted),
          [&part](int32_t tag) { return part.MergedNode(tag); });
    }
  });
  return true;
}

// The kept parts first, then the subtracted ones, as the merged mesh takes them; false where a
// part is not a basic mesh or carries face information.
bool TCompactMerge::TakeParts(std::vector<TPart>& parts, TBooleanOperands& operands) const {
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < Parts.size(); ++i) {
      const bool subtracted = Mode == TBooleanMode::Subtract && Parts[i].Red;
      if (subtracted != (pass == 1)) continue;
      const TQGM_BasicMesh* mesh = dynamic_cast<const TQGM_BasicMesh*>(Parts[i].Mesh);
      if (mesh == nullptr) return false;
      const TQGM_MeshInformationHandler* information = mesh->GetInformationHandler();
      if (information != nullptr && information->GetCount() > 0) return false;
      TPart& part = parts.emplace_back();
      part.Mesh = mesh;
      part.Matrix = Parts[i].Matrix;
      part.Inverted = subtracted;
      if (operands.PartCount++ == 0) operands.FirstPart = static_cast<int32_t>(i);
    }
  for (size_t p = 0; p < parts.size(); ++p) {
    TPart& part = parts[p];
    part.WritesTags = std::none_of(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(p),
                                   [&part](const TPart& before) { return before.Mesh == part.Mesh; });
  }
  return true;
}

// Each part's first merged node and face, from the used nodes and the live faces counted, and
// the compact form made to hold them all.
void TCompactMerge::Count(std::vector<TPart>& parts, TBooleanOperands& operands) {
  int32_t nodeCount = 0, faceCount = 0;
  for (TPart& part : parts) {
    part.FirstNode = nodeCount;
    nodeCount += part.NodeMap.empty() ? part.Mesh->GetNodeCount() : part.UsedBefore.back();
    part.FirstFace = faceCount;
    faceCount += part.FaceCount;
    if (!part.Inverted) operands.FirstOperandFaceCount = faceCount;
  }
  Compact = std::make_unique<TBooleanCompactMesh>();
  Compact->Nodes.resize(static_cast<size_t>(nodeCount));
  Compact->Faces.resize(static_cast<size_t>(faceCount));
}

// The nodes and faces placed on the guess that every record is in use, as in most meshes: every
// face live and every node a corner of one, every edge held by a face. A node's merged index is
// then its part's first plus its tag, and neither the edges nor the faces need a pass of their
// own before the faces are placed. True where the guess holds; false where it does not (nothing
// is decided then, the parts are counted as they are); nothing where the faces do not hold each
// other as in a surface.
std::optional<bool> TCompactMerge::PlaceAllInUse(std::vector<TPart>& parts,
                                                 TBooleanOperands& operands) {
  for (TPart& part : parts) {
    part.FaceCount = part.Mesh->GetFaceCount();
    if (part.FaceCount <= 0) return false;
    part.Cornered.resize(static_cast<size_t>(part.Mesh->GetNodeCount()));
  }
  Count(parts, operands);
  auto& nodes = Compact->Nodes;
  const std::vector<TPartRange> nodeRanges =
      PartRanges(parts, [](const TPart& part) { return part.Mesh->GetNodeCount(); });
  // Tags that hold the index already are left as they are, so that their records stay clean.
  ForEachPartRange(nodeRanges, [&](const TPartRange& range) {
    TPart& part = parts[range.Part];
    for (int32_t i = range.Begin; i < range.End; ++i) {
      TMeshNodeRecord* from = part.Mesh->GetNode(i);
      if (part.WritesTags && from->Tag != i) from->Tag = i;
      part.Cornered[static_cast<size_t>(i)] = 0;
      TVector3f& node = nodes[static_cast<size_t>(part.FirstNode + i)];
      node = {from->X, from->Y, from->Z};
      if (part.Matrix != nullptr) part.Matrix->TransformXYZ(node.x, node.y, node.z);
    }
  });
  const TFaces faces = PlaceFaces(parts);
  if (faces == TFaces::Dead) return false;
  if (faces == TFaces::Unusual) return std::nullopt;
  // Every edge held by a face: the edges the faces hold, each counted once, are all there are.
  for (const TPart& part : parts)
    if (part.FaceEdgeCount != part.Mesh->GetEdgeCount()) return false;
  std::atomic<bool> all{true};
  ForEachPartRange(nodeRanges, [&](const TPartRange& range) {
    const auto cornered = parts[range.Part].Cornered.begin();
    if (std::find(cornered + range.Begin, cornered + range.End, 0) != cornered + range.End)
      all.store(false, std::memory_order_relaxed);
  });
  if (!all.load()) return false;
  for (TPart& part : parts) {
    part.LiveEdgeCount = part.FaceEdgeCount;
    TLargeBlockVector<uint8_t>().swap(part.Cornered);
  }
  return true;
}

std::optional<TBooleanOperands> TCompactMerge::Run() {
  if (Parts.empty()) return std::nullopt;
  TBooleanOperands operands;
  std::vector<TPart> parts;
  if (!TakeParts(parts, operands)) return std::nullopt;
  const std::optional<bool> allInUse = PlaceAllInUse(parts, operands);
  if (!allInUse) return std::nullopt;
  if (!*allInUse) {
    // Counted afresh, with the node map and the list of live faces.
    parts.clear();
    operands = {};
    TakeParts(parts, operands);
    if (!Number(parts)) return std::nullopt;
    Count(parts, operands);
    PlaceNodes(parts);
    if (PlaceFaces(parts) != TFaces::Usual) return std::nullopt;
  }

  // The grid unit from the boxes of both operands; an empty one has an all-zero box.
  TOutboxRecord boxes[2]{};
  bool boxed[2] = {false, false};
  // The box of all faces in the merged mesh's order.
  TOutboxRecord faceBox = FarBox();
  for (const TPart& part : parts) {
    const int operand = part.Inverted ? 1 : 0;
    if (!boxed[operand]) {
      boxes[operand] = FarBox();
      boxed[operand] = true;
    }
    TOutboxFunctons::AddBox(boxes[operand], part.Box);
    TOutboxFunctons::AddBox(faceBox, part.Box);
  }
  operands.GridUnit = std::max(TQGM_TopBoolean::GetGridUnit(boxes[0]),
                               TQGM_TopBoolean::GetGridUnit(boxes[1]));
  const float length = BooleanRefinementLength(operands.GridUnit);
  for (const TPart& part : parts) {
    // An edge that no live face holds is measured on its own.
    if (part.LongestFaceEdge >= length ||
        (part.FaceEdgeCount < part.LiveEdgeCount && HasLongEdge(part, length)))
      return std::nullopt;
  }

  bool turned = false;
  for (const TPart& part : parts) {
    if (part.Oriented) {
      operands.ShellCount += part.ShellCount;
      continue;
    }
    if (!UnifyOrientation(part, operands.ShellCount)) return std::nullopt;
    turned = true;
  }
  // A face turned by the unification meets its corners in another order.
  if (!turned) Compact->FaceBox = faceBox;
  operands.Compact = std::move(Compact);
  return operands;
}

}  // namespace

float BooleanRefinementLength(float gridUnit) { return gridUnit * 0.95f * 32000.0f; }

TBooleanOperands PrepareBooleanOperands(const std::vector<TBooleanOperandPart>& parts,
                                        TBooleanMode mode, TBooleanOperandForm form) {
  if (form == TBooleanOperandForm::CompactWherePossible)
    if (std::optional<TBooleanOperands> compact = TCompactMerge(parts, mode).Run())
      return std::move(*compact);
  TBooleanOperands operands;
  const auto subtracted = [mode](const TBooleanOperandPart& part) {
    return mode == TBooleanMode::Subtract && part.Red;
  };
  const auto count = [&operands](size_t index) {
    if (operands.PartCount++ == 0) operands.FirstPart = static_cast<int32_t>(index);
  };
  auto a = std::make_unique<TQGM_BasicMesh>();
  for (size_t i = 0; i < parts.size(); ++i)
    if (!subtracted(parts[i])) {
      a->AddMesh(*parts[i].Mesh, parts[i].Matrix, false);
      count(i);
    }
  std::vector<const TBooleanOperandPart*> red;
  for (size_t i = 0; i < parts.size(); ++i)
    if (subtracted(parts[i])) {
      red.push_back(&parts[i]);
      count(i);
    }

  // B, made on its own, is copied into A after both are refined. When B's parts carry no
  // information and hold no edge to split, they go straight into A instead, as that copy would
  // put them there: B's box and edge lengths come from the parts through their matrices.
  const TOutboxRecord boxA = a->GetOutbox(nullptr);
  const float unitA = TQGM_TopBoolean::GetGridUnit(boxA);
  TOutboxRecord boxB{};
  bool direct = !red.empty();
  for (size_t k = 0; k < red.size() && direct; ++k) {
    TQGM_VirtualMesh& mesh = *red[k]->Mesh;
    const TQGM_MeshInformationHandler* information = mesh.GetInformationHandler();
    const TOutboxRecord box = mesh.GetOutbox(red[k]->Matrix);
    // A part without live faces would leave its box unset.
    direct = (information == nullptr || information->GetCount() == 0) &&
             mesh.GetFaceCount() > 0 && box.Minimum.x <= box.Maximum.x;
    if (!direct) break;
    if (k == 0) boxB = box;
    else TOutboxFunctons::AddBox(boxB, box);
  }
  if (direct) {
    operands.GridUnit = std::max(unitA, TQGM_TopBoolean::GetGridUnit(boxB));
    const float length = BooleanRefinementLength(operands.GridUnit);
    for (const TBooleanOperandPart* part : red)
      direct = direct && !PartHasLongEdge(*part->Mesh, part->Matrix, length);
  }
  TQGM_BasicMesh b;
  if (!direct)
    for (const TBooleanOperandPart* part : red) b.AddMesh(*part->Mesh, part->Matrix, true);

  // An empty operand has an all-zero box and so the smallest unit.
  if (!direct) {
    boxB = b.GetOutbox(nullptr);
    operands.GridUnit = std::max(unitA, TQGM_TopBoolean::GetGridUnit(boxB));
  }
  const float length = BooleanRefinementLength(operands.GridUnit);
  // The scene's grid starts at the corner of the merged mesh's box, which the refinement does
  // not widen; an operand without faces has no box.
  std::optional<TOutboxRecord> merged;
  const auto widen = [&merged](const TOutboxRecord& box) {
    if (!merged) merged = box;
    else TOutboxFunctons::AddBox(*merged, box);
  };
  if (a->GetFaceCount() > 0) widen(boxA);
  if (direct || b.GetFaceCount() > 0) widen(boxB);
  const TOutboxRecord gridBox = merged.value_or(TOutboxRecord{});
  // Where an edge is to be split, B is made on its own, so that each operand's nodes can be
  // placed against the other's faces.
  bool aHasLongEdge = a->GetFaceCount() > 0 && HasLongBooleanEdge(*a, length);
  // In a union or an intersection every part is kept. Where an edge is to be split, each part
  // is placed against the others, not inverted, so that what two parts hold in the same place
  // is placed alike in both: of two parts the first is one operand and the second the other;
  // of more, each part is placed against all the others. The merged mesh is the same parts in
  // the same order.
  std::vector<size_t> kept;
  for (size_t i = 0; i < parts.size(); ++i)
    if (!subtracted(parts[i])) kept.push_back(i);
  const bool apart = mode != TBooleanMode::Subtract && aHasLongEdge && kept.size() >= 2;
  // The merged mesh's shells oriented alike, and its edges searched again where one was split.
  const auto finish = [&](bool split) {
    operands.ShellCount = a->UnifyOrientationCountingShells(nullptr);
    if (split)
      RefineMergedBooleanOperands(*a, gridBox, operands.GridUnit);
    else
      SetBooleanRefinementTags(*a);
    operands.Mesh = std::move(a);
    return std::move(operands);
  };
  if (apart && kept.size() >= 3) {
    // Three or more: each part against all the others, not only the first against the rest. A
    // part that has the faces of one before it, a copy, is that one's copy once placed and
    // refined: the two stay one, as a part and its copy do.
    std::vector<std::unique_ptr<TQGM_BasicMesh>> own;
    std::vector<size_t> copyOf;
    std::vector<TQGM_BasicMesh*> placed;
    for (const size_t k : kept) {
      auto mesh = std::make_unique<TQGM_BasicMesh>();
      mesh->AddMesh(*parts[k].Mesh, parts[k].Matrix, false);
      size_t same = own.size();
      for (size_t j = 0; j < own.size() && same == own.size(); ++j)
        if (copyOf[j] == j && SameBooleanFaces(*own[j], *mesh)) same = j;
      copyOf.push_back(same);
      if (same == own.size()) placed.push_back(mesh.get());
      own.push_back(std::move(mesh));
    }
    const bool split =
        PlaceAndRefineBooleanParts(placed, gridBox, operands.GridUnit, PlacementWay(mode));
    a = std::make_unique<TQGM_BasicMesh>();
    for (size_t k = 0; k < own.size(); ++k)
      if (own[copyOf[k]]->GetFaceCount() > 0) a->AddMesh(*own[copyOf[k]], nullptr, false);
    operands.FirstOperandFaceCount = a->GetFaceCount();
    return finish(split);
  }
  if (apart) {
    a = std::make_unique<TQGM_BasicMesh>();
    a->AddMesh(*parts[kept[0]].Mesh, parts[kept[0]].Matrix, false);
    for (size_t k = 1; k < kept.size(); ++k)
      b.AddMesh(*parts[kept[k]].Mesh, parts[kept[k]].Matrix, false);
    aHasLongEdge = a->GetFaceCount() > 0 && HasLongBooleanEdge(*a, length);
  }
  if (direct && aHasLongEdge) {
    direct = false;
    for (const TBooleanOperandPart* part : red) b.AddMesh(*part->Mesh, part->Matrix, true);
  }
  const bool bHasLongEdge = !direct && b.GetFaceCount() > 0 && HasLongBooleanEdge(b, length);
  // Whether an edge was split: the merged mesh needs another search only then, as its edges
  // are otherwise those of A and B, which were searched already.
  bool split = PlaceAndRefineBooleanOperands(*a, b, gridBox, operands.GridUnit, aHasLongEdge,
                                             bHasLongEdge, PlacementWay(mode), apart);
  operands.FirstOperandFaceCount = a->GetFaceCount();
  if (direct) {
    for (const TBooleanOperandPart* part : red) a->AddMesh(*part->Mesh, part->Matrix, true);
  } else if (b.GetFaceCount() > 0) {
    a->AddMesh(b, nullptr, false);
  }
  if (apart) operands.FirstOperandFaceCount = a->GetFaceCount();
  return finish(split);
}

TBooleanPartCheck CheckBooleanPartMesh(TQGM_BasicMesh& mesh) {
  if (!mesh.IsClosed()) return TBooleanPartCheck::Holes;
  int32_t majority = 0, minority = 0;
  if (!mesh.GetOrientationCounts(majority, minority, true)) return TBooleanPartCheck::NotOrientable;
  if ((majority > 0) != (minority > 0)) return TBooleanPartCheck::Ok;
  return TBooleanPartCheck::NotOriented;
}

size_t GetBooleanPartCheckThreads() {
  return static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
}

TBooleanPartCheckReport CheckBooleanParts(const std::vector<TBooleanPartCheckEntry>& parts) {
  TBooleanPartCheckReport report;
  std::unordered_map<const TQGM_BasicMesh*, size_t> checked;
  std::vector<TQGM_BasicMesh*> meshes;
  for (const TBooleanPartCheckEntry& part : parts)
    if (checked.emplace(part.Mesh, meshes.size()).second) {
      meshes.push_back(part.Mesh);
      report.Lines.push_back({part.Name, TBooleanPartCheck::Ok});
    }
  parallelparts::ForEachPart(meshes.size(), GetBooleanPartCheckThreads(), [&](size_t i) {
    report.Lines[i].Result = CheckBooleanPartMesh(*meshes[i]);
  });
  for (const TBooleanPartCheckLine& line : report.Lines) {
    if (line.Result == TBooleanPartCheck::Holes || line.Result == TBooleanPartCheck::NotOrientable)
      report.Valid = false;
    if (line.Result == TBooleanPartCheck::NotOriented) report.Oriented = false;
  }
  return report;
}
