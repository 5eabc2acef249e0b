// Topology analysis and repair of the basic mesh: shells, orientation counts and unification,
// face flips, stitching two faces, border statistics and holes. The flood fills mark faces
// through their Tag and use explicit stacks, since shells may hold millions of faces.
#include "mesh/QGM_Mesh_Basic.h"

#include "foundation/FastLists.h"
#include "foundation/Statistics.h"
#include "mesh/QGM_MeshHole.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_ShellOrientation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using TFaceStack = std::vector<TMeshFaceRecord*>;

// The edge slots of a face in orientation order.
constexpr TMeshEdgeRecord* TMeshFaceRecord::*EdgeSlots[3] = {
    &TMeshFaceRecord::Edge1, &TMeshFaceRecord::Edge2, &TMeshFaceRecord::Edge3};

TMeshEdgeRecord* FaceEdge(const TMeshFaceRecord* face, int32_t position) {
  return face->*EdgeSlots[position];
}

int32_t EdgePosition(const TMeshFaceRecord* face, const TMeshEdgeRecord* edge) {
  for (int32_t position = 0; position < 2; ++position)
    if (FaceEdge(face, position) == edge) return position;
  return 2;
}

// The face across an edge that has two faces; nullptr at a border.
TMeshFaceRecord* FaceAcross(const TMeshEdgeRecord* edge, const TMeshFaceRecord* face) {
  if (edge->Face1 == nullptr || edge->Face2 == nullptr) return nullptr;
  return edge->Face1 == face ? edge->Face2 : edge->Face1;
}

bool EdgeHasNode(const TMeshEdgeRecord* edge, const TMeshNodeRecord* node) {
  return edge->Node1 == node || edge->Node2 == node;
}

bool NextEdgeHasNode(const TMeshFaceRecord* face, int32_t position, const TMeshNodeRecord* node) {
  return EdgeHasNode(FaceEdge(face, (position + 1) % 3), node);
}

// Two faces agree in orientation when they run their common edge in opposite directions. A
// face runs the edge from Node2 to Node1 when its next edge holds Node1 ("backwards"), from
// Node1 to Node2 when its next edge holds Node2 ("forwards"): F at position r and G agree when
// F runs it backwards exactly when G runs it forwards.
bool FacesAgree(const TMeshEdgeRecord* edge, const TMeshFaceRecord* f, int32_t r,
                const TMeshFaceRecord* g) {
  const bool fBackwards = NextEdgeHasNode(f, r, edge->Node1);
  const bool gForwards = NextEdgeHasNode(g, EdgePosition(g, edge), edge->Node2);
  return fBackwards == gForwards;
}

// Floods the untagged shell of the start face and gives each face a class: `same` when it has
// the start face's orientation, same + 1 when it has the opposite one. A face takes the class
// that its first already-classified neighbour (in edge order) implies; the neighbours met
// before that are pushed. Calls classified(face, hasStartOrientation) once per face. False
// when some face is contradicted by a neighbour (the shell cannot be oriented).
template <class TOnClassified>
bool ClassifyShell(TMeshFaceRecord* start, int32_t same, TFaceStack& stack,
                   TOnClassified&& classified) {
  bool orientable = true;
  bool first = true;
  stack.push_back(start);
  while (!stack.empty()) {
    TMeshFaceRecord* face = stack.back();
    stack.pop_back();
    if (face->Tag != 0) continue;
    if (first) {
      face->Tag = same;
      classified(face, true);
      first = false;
    }
    for (int32_t position = 0; position < 3; ++position) {
      const TMeshEdgeRecord* edge = FaceEdge(face, position);
      TMeshFaceRecord* other = FaceAcross(edge, face);
      if (other == nullptr) continue;
      if (other->Tag == 0) {
        stack.push_back(other);
        continue;
      }
      int32_t implied = other->Tag;
      if (!FacesAgree(edge, face, position, other)) {
        if (other->Tag == same) {
          implied = same + 1;
        } else if (other->Tag == same + 1) {
          implied = same;
        } else {
          continue;
        }
      }
      if (face->Tag == 0) {
        face->Tag = implied;
        classified(face, implied == same);
      } else if (face->Tag != implied) {
        orientable = false;
      }
    }
  }
  return orientable;
}


// Works out on the pass threads, per face, its shell's first face (-1 for a dead face) and
// whether it has that face's orientation (1), the opposite one (0), or lies in a shell that
// cannot be oriented (-1). False, with nothing worked out, for a mesh whose faces meet in ways
// where the flood's order decides. With areas, also each live face's area (0 for a dead one),
// while its edges are at hand.
bool ClassifyFacesByParts(const TQGM_BasicMesh& mesh, std::vector<int32_t>& first,
                          std::vector<int8_t>& sameAsFirst, std::vector<float>* areas = nullptr) {
  const int32_t faceCount = mesh.GetFaceCount();
  const auto GetFace = [&mesh](int32_t index) { return mesh.GetFace(index); };
  // Anything where the flood's order could matter: a dead face across an edge, a face on both
  // sides of an edge or twice on one, or a pair whose agreement depends on the side asked.
  std::atomic<bool> unusual{false};
  TSmallestRootSets sets(2 * faceCount);
  if (areas != nullptr) areas->assign(static_cast<size_t>(faceCount), 0.0f);
  QGM_ForEachPassRange(faceCount, [&](int32_t begin, int32_t end) {
    for (int32_t index = begin; index < end; ++index) {
      TMeshFaceRecord* face = GetFace(index);
      if (!QGM_IsLiveFace(face)) continue;
      if (areas != nullptr) (*areas)[static_cast<size_t>(index)] = QGM_GetFaceArea(face);
      if (face->Edge1 == face->Edge2 || face->Edge2 == face->Edge3 || face->Edge1 == face->Edge3) {
        unusual.store(true, std::memory_order_relaxed);
        return;
      }
      for (int32_t position = 0; position < 3; ++position) {
        const TMeshEdgeRecord* edge = FaceEdge(face, position);
        const TMeshFaceRecord* other = FaceAcross(edge, face);
        if (other == nullptr || other->Index < index) continue;
        if (other == face || !QGM_IsLiveFace(other)) {
          unusual.store(true, std::memory_order_relaxed);
          return;
        }
        // Both sides' agreement (FacesAgree asked from the face and from the other) from one
        // read of each face's next edge; the face's edges are distinct, so the edge's position
        // in it is the loop's.
        const TMeshEdgeRecord* faceNext = FaceEdge(face, (position + 1) % 3);
        const TMeshEdgeRecord* otherNext = FaceEdge(other, (EdgePosition(other, edge) + 1) % 3);
        const bool agrees =
            EdgeHasNode(faceNext, edge->Node1) == EdgeHasNode(otherNext, edge->Node2);
        if (agrees != (EdgeHasNode(otherNext, edge->Node1) == EdgeHasNode(faceNext, edge->Node2))) {
          unusual.store(true, std::memory_order_relaxed);
          return;
        }
        sets.JoinFaces(index, other->Index, agrees);
      }
    }
  });
  if (unusual.load()) return false;

  first.assign(static_cast<size_t>(faceCount), -1);
  sameAsFirst.assign(static_cast<size_t>(faceCount), 0);
  QGM_ForEachPassRange(faceCount, [&](int32_t begin, int32_t end) {
    for (int32_t index = begin; index < end; ++index) {
      if (!QGM_IsLiveFace(GetFace(index))) continue;
      sets.GetFaceClass(index, first[static_cast<size_t>(index)],
                        sameAsFirst[static_cast<size_t>(index)]);
    }
  });

  return true;
}

}  // namespace

// Faces across an edge must have opposite orientations exactly when they do not agree, so each
// such pair joins face and neighbour in one orientation set and their turned versions in another.
// A shell cannot be oriented when a face and its turned version end in one set. The flood gives
// the same shells, counts and, in orientable shells, tags: each face's class is fixed by the parity
// of any path from the shell's first face. Non-orientable shells are flooded afterwards, as their
// tags depend on the flood's order.
bool TQGM_BasicMesh::UpdateShellsByParts() {
  // Per face: its shell's first face, and whether it has that face's orientation.
  std::vector<int32_t> first;
  std::vector<int8_t> sameAsFirst;
  if (!ClassifyFacesByParts(*this, first, sameAsFirst)) return false;
  UpdateShellsFromClasses(first, sameAsFirst);
  return true;
}

void TQGM_BasicMesh::UpdateShellsFromClasses(const std::vector<int32_t>& first,
                                             const std::vector<int8_t>& sameAsFirst,
                                             bool tagFaces) {
  const int32_t faceCount = FaceCount;
  Shells.clear();
  MajorityCount = 0;
  MinorityCount = 0;
  Orientable = true;
  // Shells are numbered in the order of their first faces, as the flood discovers them.
  std::vector<int32_t> shellOf(static_cast<size_t>(faceCount), 0);
  std::vector<int32_t> sameCount, oppositeCount;
  std::vector<bool> orientable;
  for (int32_t index = 0; index < faceCount; ++index) {
    const int32_t start = first[static_cast<size_t>(index)];
    if (start < 0) continue;
    if (start == index) {
      shellOf[static_cast<size_t>(index)] = static_cast<int32_t>(Shells.size());
      Shells.push_back(GetFace(index));
      sameCount.push_back(0);
      oppositeCount.push_back(0);
      orientable.push_back(sameAsFirst[static_cast<size_t>(index)] >= 0);
    }
    const auto shell = static_cast<size_t>(shellOf[static_cast<size_t>(start)]);
    ++(sameAsFirst[static_cast<size_t>(index)] == 0 ? oppositeCount : sameCount)[shell];
  }
  for (size_t shell = 0; shell < Shells.size(); ++shell) {
    const int32_t same = sameCount[shell];
    const int32_t opposite = oppositeCount[shell];
    if (orientable[shell]) {
      MajorityCount += std::max(same, opposite);
      MinorityCount += std::min(same, opposite);
    } else {
      Orientable = false;
      const int32_t total = same + opposite;
      MajorityCount += total / 2;
      MinorityCount += total - total / 2;
    }
  }
  Modified = false;
  if (!tagFaces) return;
  QGM_ForEachPassRange(faceCount, [&](int32_t begin, int32_t end) {
    for (int32_t index = begin; index < end; ++index) {
      const int32_t start = first[static_cast<size_t>(index)];
      if (start < 0) continue;
      const auto shell = shellOf[static_cast<size_t>(start)];
      const int8_t same = sameAsFirst[static_cast<size_t>(index)];
      GetFace(index)->Tag = same < 0 ? 0 : 2 * shell + (same == 1 ? 1 : 2);
    }
  });
  TFaceStack stack;
  for (size_t shell = 0; shell < Shells.size(); ++shell)
    if (!orientable[shell])
      ClassifyShell(Shells[shell], static_cast<int32_t>(2 * shell + 1), stack,
                    [](TMeshFaceRecord*, bool) {});
}

bool TQGM_BasicMesh::GetFaceShellStarts(std::vector<int32_t>& starts) const {
  const int32_t faceCount = FaceCount;
  // The faces' shells; the smallest root makes each shell's start its first face.
  std::atomic<bool> unusual{false};
  TSmallestRootSets sets(faceCount);
  QGM_ForEachPassRange(faceCount, [&](int32_t begin, int32_t end) {
    for (int32_t index = begin; index < end; ++index) {
      const TMeshFaceRecord* face = GetFace(index);
      if (!QGM_IsLiveFace(face)) continue;
      for (int32_t position = 0; position < 3; ++position) {
        const TMeshEdgeRecord* edge = FaceEdge(face, position);
        // The flood goes from a face to the faces in its edges' slots; it goes back the same
        // way only when each of those faces holds the edge and each edge holds the face.
        if (edge->Face1 != face && edge->Face2 != face) {
          unusual.store(true, std::memory_order_relaxed);
          return;
        }
        for (const TMeshFaceRecord* other : {edge->Face1, edge->Face2}) {
          if (other == nullptr || other == face) continue;
          if (!QGM_IsLiveFace(other) || (other->Edge1 != edge && other->Edge2 != edge &&
                                         other->Edge3 != edge)) {
            unusual.store(true, std::memory_order_relaxed);
            return;
          }
          if (other->Index > index) sets.Join(index, other->Index);
        }
      }
    }
  });
  if (unusual.load()) return false;
  starts.assign(static_cast<size_t>(faceCount), -1);
  QGM_ForEachPassRange(faceCount, [&](int32_t begin, int32_t end) {
    for (int32_t index = begin; index < end; ++index)
      if (QGM_IsLiveFace(GetFace(index)))
        starts[static_cast<size_t>(index)] = sets.Find(index);
  });
  return true;
}

void TQGM_BasicMesh::UpdateShells() {
  if (UpdateShellsByParts()) return;
  Shells.clear();
  MajorityCount = 0;
  MinorityCount = 0;
  Orientable = true;
  SetFaceTags(0);
  TFaceStack stack;
  for (int32_t index = 0; index < FaceCount; ++index) {
    TMeshFaceRecord* face = GetFace(index);
    if (!QGM_IsLiveFace(face) || face->Tag != 0) continue;
    Shells.push_back(face);
    const auto shellTag = static_cast<int32_t>(2 * Shells.size() - 1);
    int32_t sameCount = 0;
    int32_t oppositeCount = 0;
    const bool orientable = ClassifyShell(face, shellTag, stack, [&](TMeshFaceRecord*, bool same) {
      ++(same ? sameCount : oppositeCount);
    });
    const int32_t total = sameCount + oppositeCount;
    if (orientable) {
      MajorityCount += std::max(sameCount, oppositeCount);
      MinorityCount += std::min(sameCount, oppositeCount);
    } else {
      Orientable = false;
      MajorityCount += total / 2;
      MinorityCount += total - total / 2;
    }
  }
  Modified = false;
}

int32_t TQGM_BasicMesh::GetShellCount() {
  if (Shells.empty() || Modified) UpdateShells();
  return static_cast<int32_t>(Shells.size());
}

bool TQGM_BasicMesh::GetOrientationCounts(int32_t& majority, int32_t& minority, bool force) {
  if (Shells.empty() || Modified || force) UpdateShells();
  majority = MajorityCount;
  minority = MinorityCount;
  return Orientable;
}

bool TQGM_BasicMesh::IsWatertight() const {
  std::atomic<bool> open{false};
  QGM_ForEachPassRange(EdgeCount, [&](int32_t begin, int32_t end) {
    for (int32_t index = begin; index < end && !open.load(std::memory_order_relaxed); ++index) {
      const TMeshEdgeRecord* edge = GetEdge(index);
      if (QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) != 2)
        open.store(true, std::memory_order_relaxed);
    }
  });
  return !open.load();
}

void TQGM_BasicMesh::AddToStatistics(TSimpleStat& nodeValence, TSimpleStat& edgeFaceCount,
                                     TSimpleStat& faceQuality, TSimpleStat& edgeLength) {
  const int32_t nodeCount = NodeCount;
  const int32_t edgeCount = EdgeCount;
  const int32_t faceCount = FaceCount;
  std::vector<std::atomic<int32_t>> valence(static_cast<size_t>(nodeCount));
  QGM_ForEachPassRange(nodeCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      GetNode(i)->Tag = i;
      valence[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
    }
  });
  // Lengths, face counts and qualities per slot, summed below in slot order from these arrays
  // alone, so that the records are read once, on the pass threads. A dead slot is marked by
  // the face count Dead (an edge has at most two faces) or by a cleared live flag.
  constexpr uint8_t Dead = 0xFF;
  std::vector<float> lengths(static_cast<size_t>(edgeCount), 0.0f);
  std::vector<uint8_t> edgeFaces(static_cast<size_t>(edgeCount), Dead);
  QGM_ForEachPassRange(edgeCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const TMeshEdgeRecord* edge = GetEdge(i);
      if (!QGM_IsLiveEdge(edge)) continue;
      lengths[static_cast<size_t>(i)] = QGM_GetEdgeLength(edge);
      edgeFaces[static_cast<size_t>(i)] = static_cast<uint8_t>(QGM_GetEdgeFaceCount(edge));
      valence[static_cast<size_t>(edge->Node1->Tag)].fetch_add(1, std::memory_order_relaxed);
      valence[static_cast<size_t>(edge->Node2->Tag)].fetch_add(1, std::memory_order_relaxed);
    }
  });
  std::vector<float> qualities(static_cast<size_t>(faceCount), 0.0f);
  std::vector<uint8_t> liveFaces(static_cast<size_t>(faceCount), 0);
  QGM_ForEachPassRange(faceCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const TMeshFaceRecord* face = GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      qualities[static_cast<size_t>(i)] = QGM_GetFaceQuality(face);
      liveFaces[static_cast<size_t>(i)] = 1;
    }
  });
  for (const std::atomic<int32_t>& links : valence) nodeValence.Add(links.load());
  for (int32_t i = 0; i < edgeCount; ++i) {
    const uint8_t faces = edgeFaces[static_cast<size_t>(i)];
    if (faces == Dead) continue;
    edgeFaceCount.Add(faces);
    edgeLength.Add(lengths[static_cast<size_t>(i)]);
  }
  for (int32_t i = 0; i < faceCount; ++i)
    if (liveFaces[static_cast<size_t>(i)]) faceQuality.Add(qualities[static_cast<size_t>(i)]);
  nodeValence.Finish();
  edgeFaceCount.Finish();
  faceQuality.Finish();
  edgeLength.Finish();
}

void TQGM_BasicMesh::GetBorderStatistics(int32_t& borderEdgeCount, int32_t& facelessEdgeCount,
                                         float& borderLength) const {
  // The counts on the pass threads; the border edges' lengths are summed in edge order after.
  std::vector<uint8_t> faces(static_cast<size_t>(EdgeCount), 2);
  std::atomic<int32_t> faceless{0};
  std::atomic<int32_t> border{0};
  QGM_ForEachPassRange(EdgeCount, [&](int32_t begin, int32_t end) {
    int32_t ownFaceless = 0;
    int32_t ownBorder = 0;
    for (int32_t index = begin; index < end; ++index) {
      const TMeshEdgeRecord* edge = GetEdge(index);
      if (!QGM_IsLiveEdge(edge)) continue;
      const int32_t count = QGM_GetEdgeFaceCount(edge);
      faces[static_cast<size_t>(index)] = static_cast<uint8_t>(count);
      if (count == 0) ++ownFaceless;
      if (count == 1) ++ownBorder;
    }
    faceless.fetch_add(ownFaceless, std::memory_order_relaxed);
    border.fetch_add(ownBorder, std::memory_order_relaxed);
  });
  borderEdgeCount = border.load();
  facelessEdgeCount = faceless.load();
  borderLength = 0.0f;
  if (borderEdgeCount == 0) return;
  for (int32_t index = 0; index < EdgeCount; ++index)
    if (faces[static_cast<size_t>(index)] == 1) borderLength += QGM_GetEdgeLength(GetEdge(index));
}

std::unique_ptr<TMeshHoleList> TQGM_BasicMesh::GetHoleList() {
  auto holes = std::make_unique<TMeshHoleList>();
  // The counters as QGM_SetHoleEdgeCounters sets them, on the pass threads, which also find the
  // border edges; a walk only marks edges 1, so the walks start at border edges, in index
  // order, that no walk before has marked.
  const std::vector<int32_t> borders = QGM_CollectPassIndexes(EdgeCount, [this](int32_t index) {
    TMeshEdgeRecord* edge = GetEdge(index);
    if (!QGM_IsLiveEdge(edge)) return false;
    edge->Tag = QGM_GetEdgeFaceCount(edge) == 1 ? 0 : -1;
    return edge->Tag == 0;
  });
  for (const int32_t index : borders) {
    TMeshEdgeRecord* edge = GetEdge(index);
    if (edge->Tag == 0) holes->AddHole()->WalkBoundary(edge, EdgeCount);
  }
  return holes;
}

int32_t TQGM_BasicMesh::GetHoleCount() {
  const std::unique_ptr<TMeshHoleList> holes = GetHoleList();
  holes->SplitComplexHoles();
  return holes->GetHoleCount();
}

void TQGM_BasicMesh::FlipFace(TMeshFaceRecord* face) {
  std::swap(face->Edge1, face->Edge2);
  NeedInformationHandler()->PermuteFaceCorners(face->Index, 2, 1, 0);
  Modified = true;
}

// Classes 1 and 2 are the two orientations of a shell; the class of the smaller total area is
// flipped (class 2 on equal areas, so that the first face's orientation wins). Only the first
// face of a shell is put into class 1 unasked, also when it has no area, so that a degenerate
// first face does not drag its neighbours into its class. Faces of shells that cannot be
// oriented keep their class tag; all other faces end with the tag 3.
void TQGM_BasicMesh::UnifyOrientation(const TPackedBitArray* selection) {
  if (UnifyOrientationByParts(selection)) return;
  UnifyOrientationByFlood(selection);
}

// Classifying the faces reads their edges and the edges' faces, which counting the shells
// leaves as they are: one classification serves both. The shells' class tags are not written,
// as the unification gives every live face its own tag afterwards.
int32_t TQGM_BasicMesh::UnifyOrientationCountingShells(const TPackedBitArray* selection) {
  std::vector<int32_t> first;
  std::vector<int8_t> sameAsFirst;
  std::vector<float> areas;
  if (!ClassifyFacesByParts(*this, first, sameAsFirst, &areas)) {
    const int32_t count = GetShellCount();
    UnifyOrientation(selection);
    return count;
  }
  if (Shells.empty() || Modified) UpdateShellsFromClasses(first, sameAsFirst, false);
  const auto count = static_cast<int32_t>(Shells.size());
  if (!UnifyOrientationFromClasses(selection, first, sameAsFirst, areas))
    UnifyOrientationByFlood(selection);
  return count;
}

void TQGM_BasicMesh::UnifyOrientationByFlood(const TPackedBitArray* selection) {
  SetFaceTags(0);
  TFaceStack stack;
  for (int32_t index = 0; index < FaceCount; ++index) {
    TMeshFaceRecord* start = GetFace(index);
    if (!QGM_IsLiveFace(start) || start->Tag != 0) continue;
    UnifyShell(start, selection, stack);
  }
}

// The flood of one shell whose faces are tagged 0: classes, areas summed in flood order, flips.
// Returns false, leaving the class tags, when the shell cannot be oriented.
bool TQGM_BasicMesh::UnifyShell(TMeshFaceRecord* start, const TPackedBitArray* selection,
                                std::vector<TMeshFaceRecord*>& stack) {
  float areas[2] = {0.0f, 0.0f};
  const bool orientable =
      ClassifyShell(start, 1, stack, [&areas](TMeshFaceRecord* face, bool same) {
        areas[same ? 0 : 1] += QGM_GetFaceArea(face);
      });
  if (!orientable) return false;
  const int32_t flipClass = areas[0] < areas[1] ? 1 : 2;
  stack.push_back(start);
  while (!stack.empty()) {
    TMeshFaceRecord* face = stack.back();
    stack.pop_back();
    if (face->Tag >= 3) continue;
    if (face->Tag == flipClass &&
        (selection == nullptr || selection->GetBit(static_cast<uint32_t>(face->Index))))
      FlipFace(face);
    face->Tag = 3;
    for (int32_t position = 0; position < 3; ++position) {
      TMeshFaceRecord* other = FaceAcross(FaceEdge(face, position), face);
      if (other != nullptr && other->Tag < 3) stack.push_back(other);
    }
  }
  return true;
}

// The shells and the classes of their faces come from the orientation sets (see
// UpdateShellsByParts). The flood sums each class's areas in singles in its own order; here
// they are summed in doubles, and where the single sums of either order could compare
// otherwise than these, or a shell cannot be oriented, that shell is flooded as before. The
// faces end with the flood's tags and flips.
bool TQGM_BasicMesh::UnifyOrientationByParts(const TPackedBitArray* selection) {
  std::vector<int32_t> first;
  std::vector<int8_t> sameAsFirst;
  std::vector<float> areas;
  if (!ClassifyFacesByParts(*this, first, sameAsFirst, &areas)) return false;
  return UnifyOrientationFromClasses(selection, first, sameAsFirst, areas);
}

bool TQGM_BasicMesh::UnifyOrientationFromClasses(const TPackedBitArray* selection,
                                                 const std::vector<int32_t>& first,
                                                 const std::vector<int8_t>& sameAsFirst,
                                                 const std::vector<float>& areas) {
  const int32_t faceCount = FaceCount;
  if (!std::all_of(areas.begin(), areas.end(), [](float area) { return std::isfinite(area); }))
    return false;

  // Per shell, by its first face's index.
  std::vector<int32_t> shellOf(static_cast<size_t>(faceCount), -1);
  std::vector<TShellAreaSums> shells;
  for (int32_t index = 0; index < faceCount; ++index) {
    const int32_t start = first[static_cast<size_t>(index)];
    if (start < 0) continue;
    if (start == index) {
      shellOf[static_cast<size_t>(index)] = static_cast<int32_t>(shells.size());
      shells.emplace_back();
    }
    shells[static_cast<size_t>(shellOf[static_cast<size_t>(start)])].Add(
        sameAsFirst[static_cast<size_t>(index)], areas[static_cast<size_t>(index)]);
  }
  for (TShellAreaSums& shell : shells) shell.Decide();

  // Decided shells end with the tag 3, the others are flooded from the tag 0.
  QGM_ForEachPassRange(faceCount, [&](int32_t begin, int32_t end) {
    for (int32_t index = begin; index < end; ++index) {
      const int32_t start = first[static_cast<size_t>(index)];
      if (start < 0) continue;
      const TShellAreaSums& shell =
          shells[static_cast<size_t>(shellOf[static_cast<size_t>(start)])];
      GetFace(index)->Tag = shell.FlipClass != 0 ? 3 : 0;
    }
  });
  TFaceStack stack;
  for (int32_t index = 0; index < faceCount; ++index) {
    const int32_t start = first[static_cast<size_t>(index)];
    if (start < 0) continue;
    const TShellAreaSums& shell = shells[static_cast<size_t>(shellOf[static_cast<size_t>(start)])];
    if (start == index && shell.FlipClass == 0) UnifyShell(GetFace(index), selection, stack);
    const int8_t same = sameAsFirst[static_cast<size_t>(index)];
    if (shell.FlipClass == 0 || same != (shell.FlipClass == 1 ? 1 : 0)) continue;
    TMeshFaceRecord* face = GetFace(index);
    if (selection == nullptr || selection->GetBit(static_cast<uint32_t>(face->Index)))
      FlipFace(face);
  }
  return true;
}

// Joins B to A along the last pair (edge of A, edge of B), A's edges outer, that join the same
// two nodes and are both border edges: B takes A's edge in place of its own, which is deleted
// when no face is left on it.
void TQGM_BasicMesh::StitchFacePair(TMeshFaceRecord* a, TMeshFaceRecord* b) {
  TMeshEdgeRecord* kept = nullptr;
  TMeshEdgeRecord* replaced = nullptr;
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) {
      TMeshEdgeRecord* edgeA = FaceEdge(a, i);
      TMeshEdgeRecord* edgeB = FaceEdge(b, j);
      if (QGM_EdgesJoinSameNodes(edgeA, edgeB) && QGM_GetEdgeFaceCount(edgeA) == 1 &&
          QGM_GetEdgeFaceCount(edgeB) == 1) {
        kept = edgeA;
        replaced = edgeB;
      }
    }
  }
  if (kept == nullptr) return;
  UnlinkFaceFromEdge(b, replaced);
  LinkFaceToEdge(b, kept);
  b->*EdgeSlots[EdgePosition(b, replaced)] = kept;
  if (QGM_GetEdgeFaceCount(replaced) == 0) {
    replaced->Node1 = QGM_DeletedNode;
    replaced->Node2 = QGM_DeletedNode;
  }
}
