// Exact plane cut of an integer mesh: classification, contours, splitting, per-side stitching and
// the sorting of the shells into the upper, lower and mixed results.
#include "cutting/QGM_PlanarCutting.h"

#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_ShellOrientation.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_TriangleMapping.h"
#include "foundation/ParallelParts.h"
#include "repair/QGB_IntegerMesh.h"
#include "repair/QGM_Mesh_Stitcher.h"

#include <array>
#include <atomic>
#include <chrono>

namespace {

bool IsAbove(const TIntegerMeshNode* node) { return node->z >= 0; }

bool Crosses(const TIntegerMeshEdge* edge) { return IsAbove(edge->node1) != IsAbove(edge->node2); }

TIntegerMeshNode* UpperNode(const TIntegerMeshEdge* edge) {
  return IsAbove(edge->node1) ? edge->node1 : edge->node2;
}

TIntegerMeshNode* LowerNode(const TIntegerMeshEdge* edge) {
  return IsAbove(edge->node1) ? edge->node2 : edge->node1;
}

int32_t EdgePosition(const TIntegerMeshFace* face, const TIntegerMeshEdge* edge) {
  if (face->edge1 == edge) return 0;
  if (face->edge2 == edge) return 1;
  if (face->edge3 == edge) return 2;
  return -1;
}

TIntegerMeshEdge* FaceEdge(const TIntegerMeshFace* face, int32_t position) {
  return position == 0 ? face->edge1 : (position == 1 ? face->edge2 : face->edge3);
}

// Stitch tolerance inside the cut, in millimetres.
constexpr float InnerStitchTolerance = 0.001f;

}  // namespace

TPlaneCutStageClock::TPlaneCutStageClock(TPlaneCutStageTimes* times)
    : Times(times), Last(std::chrono::steady_clock::now()) {}

void TPlaneCutStageClock::Lap(double TPlaneCutStageTimes::*stage) {
  if (Times == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  Times->*stage += std::chrono::duration<double>(now - Last).count();
  Last = now;
}

// ---- the cut ----

TQGM_PlanarCutting::TQGM_PlanarCutting(std::unique_ptr<TIntegerMesh> mesh, TGMPLibrary* gmp,
                                       bool buildCaps, bool restrictToRectangle,
                                       int32_t halfWidth, int32_t halfHeight,
                                       size_t workers, TPlaneCutStageTimes* times,
                                       std::vector<TVector3f> positions)
    : Mesh(std::move(mesh)), GMP(gmp), Positions(std::move(positions)), HalfWidth(halfWidth),
      HalfHeight(halfHeight), Workers(std::max<size_t>(workers, 1)), Unit(Mesh->GetGridUnit()),
      Restrict(restrictToRectangle) {
  Cut(buildCaps, times, nullptr);
}

TQGM_PlanarCutting::TQGM_PlanarCutting(std::unique_ptr<TIntegerMesh> mesh, TGMPLibrary* gmp,
                                       bool buildCaps, bool restrictToRectangle,
                                       int32_t halfWidth, int32_t halfHeight,
                                       TPlanarCutBorder border, size_t workers,
                                       TPlaneCutStageTimes* times)
    : Mesh(std::move(mesh)), GMP(gmp), HalfWidth(halfWidth), HalfHeight(halfHeight),
      Workers(std::max<size_t>(workers, 1)), Unit(Mesh->GetGridUnit()),
      Restrict(restrictToRectangle),
      Border(std::make_unique<TPlanarCutBorder>(std::move(border))) {
  // Told during the cut only: what it reaches is the caller's, which may not outlive the cut.
  const std::function<void(const TIntegerMesh&)> repaired = std::move(Border->Repaired);
  Border->Repaired = nullptr;
  Positions = std::move(Border->Positions);
  if (Border->Held.size() != static_cast<size_t>(Mesh->GetEdgeCount()))
    throw ECuttingError("cutting topology error!");
  Cut(buildCaps, times, repaired);
}

void TQGM_PlanarCutting::Cut(bool buildCaps, TPlaneCutStageTimes* times,
                             const std::function<void(const TIntegerMesh&)>& repaired) {
  TPlaneCutStageClock clock(times);
  // A node on the plane is lifted one grid unit and so belongs to the upper side, or lowered
  // where the faces in the plane say so.
  Lifted.assign(static_cast<size_t>(Mesh->GetNodeCount()), 0);
  std::atomic<bool> onPlane{false};
  parallelparts::ForEachRange(Lifted.size(), PlanarCutPassGrain, Workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      TIntegerMeshNode* node = Mesh->GetNode(static_cast<int32_t>(i));
      if (node->z == 0) {
        node->z = 1;
        Lifted[i] = 1;
        onPlane.store(true, std::memory_order_relaxed);
      }
    }
  });
  if (onPlane.load()) LowerOffPlane();
  // A part is repaired as the whole mesh would be only where the repair stays inside it: every
  // border edge kept with its nodes and its one face, no other edge left with one face.
  std::vector<std::pair<int32_t, int32_t>> borderNodes;
  if (Border != nullptr)
    for (int32_t i = 0; i < Mesh->GetEdgeCount(); ++i) {
      const TIntegerMeshEdge* edge = Mesh->GetEdge(i);
      borderNodes.emplace_back(edge->node1->index, edge->node2->index);
    }
  Mesh->RemoveZeroAreaFaces();
  if (repaired) repaired(*Mesh);
  if (Border != nullptr) {
    for (int32_t i = 0; i < Mesh->GetEdgeCount() && Joinable; ++i) {
      const TIntegerMeshEdge* edge = Mesh->GetEdge(i);
      const bool valid = IsIntegerEdgeValid(edge);
      const int32_t faces = valid ? GetIntegerEdgeFaceCount(edge) : 0;
      if (i < static_cast<int32_t>(Border->Held.size()) && Border->Held[static_cast<size_t>(i)] != 0)
        Joinable = valid && faces == 1 &&
                   std::pair(edge->node1->index, edge->node2->index) ==
                       borderNodes[static_cast<size_t>(i)];
      else if (valid && faces == 1)
        Joinable = false;
    }
    if (!Joinable) return;
  }

  Output = std::make_unique<TQGM_BasicMesh>();
  if (const TQGM_MeshInformationHandler* information = Mesh->GetInformationHandler())
    Output->NeedInformationHandler()->PrepareMerge(*information, 0);
  NodeMap.assign(Mesh->GetNodeCount(), nullptr);
  EdgeMap.assign(Mesh->GetEdgeCount(), nullptr);

  Classify();
  clock.Lap(&TPlaneCutStageTimes::Classification);
  FindContours();
  RestrictToRectangle();
  clock.Lap(&TPlaneCutStageTimes::Contours);
  if (!HasBothSides()) return;

  CopyUncutFaces();
  FirstCutFace = Output->GetFaceCount();
  AddCutPoints();
  clock.Lap(&TPlaneCutStageTimes::CrossedFaces);
  bool activeContour = false;
  for (const auto& contour : Contours) activeContour = activeContour || contour.Active == 1;
  const bool caps = buildCaps && activeContour;
  if (caps) BuildCaps();
  clock.Lap(&TPlaneCutStageTimes::Caps);
  for (auto& record : CutFaces)
    if (record.State != PlanarCutExcluded) SplitFace(record);
  Mesh.reset();
  clock.Lap(&TPlaneCutStageTimes::CrossedFaces);
  if (caps) StitchSides();
  clock.Lap(&TPlaneCutStageTimes::Caps);
  if (!Output->AllFacesValid()) throw ECuttingError("cutting topology error!");
  if (caps) RemoveShellsWithoutVolume();
  if (Border != nullptr) {
    // The border edges have their second face in the rest of the mesh, which is closed and
    // runs each of them against the part's face (the caller checked): they count as closed
    // while they stay as they were.
    const int32_t edgeCount = Output->GetEdgeCount();
    std::atomic<bool> open{false};
    parallelparts::ForEachRange(static_cast<size_t>(edgeCount), PlanarCutPassGrain, Workers,
                                [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const TMeshEdgeRecord* edge = Output->GetEdge(static_cast<int32_t>(i));
        if (!QGM_IsLiveEdge(edge) || IsHeld(edge)) continue;
        const int32_t faces = QGM_GetEdgeFaceCount(edge);
        if (faces != 2 || QGM_IsEdgeForwardInFace(edge, edge->Face1) ==
                              QGM_IsEdgeForwardInFace(edge, edge->Face2))
          open.store(true, std::memory_order_relaxed);
      }
    });
    if (open.load()) Problem = true;
    Joinable = BorderKept();
    clock.Lap(&TPlaneCutStageTimes::Results);
    return;
  }
  if (!Output->IsClosed() || Output->HasFlippedFaces()) Problem = true;
  Extract();
  // A side left without a piece is empty: there is no cut.
  const auto holds = [](const std::unique_ptr<TQGM_BasicMesh>& mesh) {
    return mesh != nullptr && mesh->GetShellCount() > 0;
  };
  FacesAbove = holds(UpperMesh) || holds(MixedMesh);
  FacesBelow = holds(LowerMesh) || holds(MixedMesh);
  // The results hold all that is asked for afterwards: the cut's own copy goes before they are
  // handed out and stitched.
  Output.reset();
  clock.Lap(&TPlaneCutStageTimes::Results);
}

TQGM_PlanarCutting::~TQGM_PlanarCutting() = default;

int32_t TQGM_PlanarCutting::GetPartFaceTag(int32_t face) const { return FaceTags.Get(face); }

bool TQGM_PlanarCutting::IsHeld(const TMeshEdgeRecord* edge) const {
  const auto index = static_cast<size_t>(edge->Index);
  return index < HeldOutput.size() && HeldOutput[index] != 0 && Output->GetEdge(edge->Index) == edge;
}

bool TQGM_PlanarCutting::BorderKept() const {
  // The caller finds an output node's index in its tag.
  for (int32_t i = 0; i < Output->GetNodeCount(); ++i)
    if (Output->GetNode(i)->Tag != i) return false;
  for (const THeldEdge& held : HeldEdges) {
    const TMeshEdgeRecord* edge = held.Edge;
    if (!QGM_IsLiveEdge(edge) || edge->Node1 != held.Node1 || edge->Node2 != held.Node2 ||
        QGM_GetEdgeFaceCount(edge) != 1)
      return false;
    const TMeshFaceRecord* face = edge->Face1 != nullptr ? edge->Face1 : edge->Face2;
    if (!QGM_IsLiveFace(face) || QGM_IsEdgeForwardInFace(edge, face) != held.Forward) return false;
  }
  return true;
}

void TQGM_PlanarCutting::GetCutPoint(const TIntegerMeshEdge* edge, float& x, float& y) {
  const TIntegerMeshNode* p0 = edge->node1;
  const TIntegerMeshNode* p1 = edge->node2;
  const int64_t dx = int64_t{p0->x} - p1->x;
  const int64_t dy = int64_t{p0->y} - p1->y;
  const int64_t dz = int64_t{p0->z} - p1->z;
  const int64_t nx = dz * p0->x - dx * p0->z;
  const int64_t ny = dz * p0->y - dy * p0->z;
  x = static_cast<float>(static_cast<long double>(nx) / static_cast<long double>(dz));
  y = static_cast<float>(static_cast<long double>(ny) / static_cast<long double>(dz));
}

bool TQGM_PlanarCutting::GetOwnCutPoint(const TIntegerMeshEdge* edge, float& x,
                                        float& y) const {
  const int32_t a = edge->node1->index;
  const int32_t b = edge->node2->index;
  const auto own = [this](int32_t i) {
    return i >= 0 && static_cast<size_t>(i) < Positions.size() &&
           static_cast<size_t>(i) < Lifted.size() && Lifted[static_cast<size_t>(i)] == 0;
  };
  if (!own(a) || !own(b)) return false;
  // The grid was built from these positions: a node it did not lift lies off the plane on the
  // side of its grid point, so the edge's ends lie on either side.
  const TVector3f& p = Positions[static_cast<size_t>(a)];
  const TVector3f& q = Positions[static_cast<size_t>(b)];
  const double t = static_cast<double>(p.z) / (static_cast<double>(p.z) - q.z);
  x = static_cast<float>(p.x + t * (static_cast<double>(q.x) - p.x));
  y = static_cast<float>(p.y + t * (static_cast<double>(q.y) - p.y));
  return true;
}

void TQGM_PlanarCutting::LowerOffPlane() {
  std::vector<uint8_t> lowered;
  if (Border != nullptr) {
    // None given: none goes down.
    lowered = std::move(Border->Lowered);
    lowered.resize(Lifted.size(), 0);
  } else {
    // The marks of the faces at nodes on the plane on those nodes; a face whose corners were all
    // lifted lay in the plane, a corner not lifted and above lies above it.
    lowered.assign(Lifted.size(), 0);
    parallelparts::ForEachRange(static_cast<size_t>(Mesh->GetFaceCount()), PlanarCutPassGrain,
                                Workers, [&](size_t begin, size_t end) {
      for (size_t j = begin; j < end; ++j) {
        const TIntegerMeshFace* face = Mesh->GetFace(static_cast<int32_t>(j));
        if (!IsIntegerFaceValid(face)) continue;
        TIntegerMeshNode* c[3];
        GetIntegerFaceNodes(face, c[0], c[1], c[2]);
        const bool onPlane[3] = {Lifted[static_cast<size_t>(c[0]->index)] != 0,
                                 Lifted[static_cast<size_t>(c[1]->index)] != 0,
                                 Lifted[static_cast<size_t>(c[2]->index)] != 0};
        if (!onPlane[0] && !onPlane[1] && !onPlane[2]) continue;
        uint8_t mark = 0;
        if (onPlane[0] && onPlane[1] && onPlane[2])
          mark = PlaneFaceMaterial(c[0]->x, c[0]->y, c[1]->x, c[1]->y, c[2]->x, c[2]->y);
        else
          for (int k = 0; k < 3; ++k)
            if (!onPlane[k] && c[k]->z > 0) mark = PlaneFaceReachesAbove;
        if (mark == 0) continue;
        for (int k = 0; k < 3; ++k)
          if (onPlane[k])
            std::atomic_ref<uint8_t>(lowered[static_cast<size_t>(c[k]->index)])
                .fetch_or(mark, std::memory_order_relaxed);
      }
    });
    for (uint8_t& marks : lowered) marks = static_cast<uint8_t>(LowersOffPlane(marks));
  }
  for (size_t i = 0; i < Lifted.size(); ++i)
    if (Lifted[i] != 0 && lowered[i] != 0) Mesh->GetNode(static_cast<int32_t>(i))->z = -1;
}

void TQGM_PlanarCutting::Classify() {
  // Each face's count of corners above, on the workers; -1 for a face that is not valid. The
  // records of the crossing faces are then made in face order.
  const int32_t faceCount = Mesh->GetFaceCount();
  std::vector<int8_t> aboveCounts(static_cast<size_t>(faceCount), -1);
  parallelparts::ForEachRange(static_cast<size_t>(faceCount), PlanarCutPassGrain, Workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const TIntegerMeshFace* face = Mesh->GetFace(static_cast<int32_t>(i));
      if (!IsIntegerFaceValid(face)) continue;
      TIntegerMeshNode* corners[3];
      GetIntegerFaceNodes(face, corners[0], corners[1], corners[2]);
      int8_t above = 0;
      for (const TIntegerMeshNode* corner : corners) above += IsAbove(corner) ? 1 : 0;
      aboveCounts[i] = above;
    }
  });
  std::vector<int32_t> crossingOf(static_cast<size_t>(Mesh->GetEdgeCount()), -1);
  for (int32_t i = 0; i < faceCount; ++i) {
    const int32_t above = aboveCounts[static_cast<size_t>(i)];
    if (above < 0) continue;
    TIntegerMeshFace* face = Mesh->GetFace(i);
    if (above > 3) throw ECuttingError("invalid classification!");
    if (above != 0) FacesAbove = true;
    if (above != 3) FacesBelow = true;
    if (above == 0 || above == 3) continue;
    TIntegerMeshNode* corners[3];
    GetIntegerFaceNodes(face, corners[0], corners[1], corners[2]);

    TPlanarCuttingEdgeRecord* found[2] = {nullptr, nullptr};
    int32_t foundCount = 0;
    for (int32_t k = 0; k < 3; ++k) {
      TIntegerMeshEdge* edge = FaceEdge(face, k);
      if (!Crosses(edge)) continue;
      if (foundCount == 2) throw ECuttingError("invalid classification!");
      int32_t& crossing = crossingOf[static_cast<size_t>(edge->index)];
      if (crossing < 0) {
        TPlanarCuttingEdgeRecord& record = Crossings.emplace_back();
        record.Edge = edge;
        record.Index = static_cast<int32_t>(Crossings.size()) - 1;
        crossing = record.Index;
      }
      found[foundCount++] = &Crossings[static_cast<size_t>(crossing)];
    }
    if (foundCount != 2) throw ECuttingError("invalid classification!");

    TPlanarCuttingFaceRecord& record = CutFaces.emplace_back();
    record.Face = face;
    record.Index = static_cast<int32_t>(CutFaces.size()) - 1;
    record.State = above == 1 ? PlanarCutApexAbove : PlanarCutApexBelow;
    // With the first corner below, the segment runs from the second crossing to the first, so
    // that the material lies on its left seen from above.
    if (!IsAbove(corners[0])) {
      record.A = found[1];
      record.B = found[0];
    } else {
      record.A = found[0];
      record.B = found[1];
    }
    for (TPlanarCuttingEdgeRecord* crossing : found) {
      if (crossing->Face1 == nullptr) crossing->Face1 = &record;
      else if (crossing->Face2 == nullptr) crossing->Face2 = &record;
      else throw ECuttingError("invalid classification!");
    }
  }
}

void TQGM_PlanarCutting::FindContours() {
  std::vector<TPlanarCuttingFaceRecord*> stack;
  for (auto& start : CutFaces) {
    if (start.Contour != nullptr) continue;
    TPlanarCuttingContourRecord& contour = Contours.emplace_back();
    contour.Id = static_cast<int32_t>(Contours.size());
    contour.First = &start;
    start.Contour = &contour;
    stack.push_back(&start);
    while (!stack.empty()) {
      TPlanarCuttingFaceRecord* record = stack.back();
      stack.pop_back();
      for (TPlanarCuttingEdgeRecord* crossing : {record->A, record->B})
        for (TPlanarCuttingFaceRecord* next : {crossing->Face1, crossing->Face2})
          if (next != nullptr && next->Contour == nullptr) {
            next->Contour = &contour;
            stack.push_back(next);
          }
    }
  }
}

void TQGM_PlanarCutting::RestrictToRectangle() {
  if (!Restrict) return;
  for (auto& record : CutFaces) {
    for (const TPlanarCuttingEdgeRecord* crossing : {record.A, record.B}) {
      float x, y;
      GetCutPoint(crossing->Edge, x, y);
      if (x < -HalfWidth || x > HalfWidth || y < -HalfHeight || y > HalfHeight)
        record.Contour->Active = 0;
    }
  }
  for (auto& record : CutFaces)
    if (record.Contour->Active == 0) record.State = PlanarCutExcluded;
}

TMeshEdgeRecord* TQGM_PlanarCutting::MappedEdge(const TIntegerMeshEdge* edge) const {
  return EdgeMap[edge->index];
}

TMeshFaceRecord* TQGM_PlanarCutting::AddTaggedFace(TMeshEdgeRecord* e1, TMeshEdgeRecord* e2,
                                                   TMeshEdgeRecord* e3, int32_t tag) {
  std::array<TMeshEdgeRecord*, 3> edges{e1, e2, e3};
  for (TMeshEdgeRecord*& edge : edges)
    if (QGM_GetEdgeFaceCount(edge) == 2) edge = Output->AddEdge(edge->Node1, edge->Node2);
  TMeshFaceRecord* face = Output->AddFace(edges[0], edges[1], edges[2]);
  FaceTags.Add(tag);
  return face;
}

void TQGM_PlanarCutting::CopyUncutFaces() {
  const auto threads = static_cast<int32_t>(Workers);
  const int32_t nodeCount = Mesh->GetNodeCount();
  // Room for the copy and the split faces in one allocation per kind (see ExtractResult); the
  // caps' records go into blocks of their own.
  const auto crossings = static_cast<int32_t>(Crossings.size());
  const auto cutFaces = static_cast<int32_t>(CutFaces.size());
  Output->ReserveRecords(nodeCount + crossings,
                         Mesh->GetEdgeCount() + 2 * crossings + 2 * cutFaces,
                         Mesh->GetFaceCount() + 2 * cutFaces);
  const int32_t firstNode = Output->GetNodeCount();
  Output->FillNodes(nodeCount, threads, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const TIntegerMeshNode* node = Mesh->GetNode(i - firstNode);
      TMeshNodeRecord* out = Output->GetNode(i);
      out->X = static_cast<float>(node->x) * Unit;
      out->Y = static_cast<float>(node->y) * Unit;
      out->Z = static_cast<float>(node->z) * Unit;
    }
  });
  for (int32_t i = 0; i < nodeCount; ++i) NodeMap[i] = Output->GetNode(firstNode + i);

  std::vector<int32_t> validEdges;
  for (int32_t i = 0; i < Mesh->GetEdgeCount(); ++i)
    if (IsIntegerEdgeValid(Mesh->GetEdge(i))) validEdges.push_back(i);
  const int32_t firstEdge = Output->GetEdgeCount();
  Output->FillEdges(
      static_cast<int32_t>(validEdges.size()), threads, [&](int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i) {
          const auto k = static_cast<size_t>(i - firstEdge);
          const TIntegerMeshEdge* edge = Mesh->GetEdge(validEdges[k]);
          TMeshEdgeRecord* out = Output->GetEdge(i);
          out->Node1 = NodeMap[edge->node1->index];
          out->Node2 = NodeMap[edge->node2->index];
        }
      });
  for (size_t k = 0; k < validEdges.size(); ++k)
    EdgeMap[validEdges[k]] = Output->GetEdge(firstEdge + static_cast<int32_t>(k));
  if (Border != nullptr) {
    HeldOutput.assign(static_cast<size_t>(Output->GetEdgeCount()), 0);
    for (const int32_t k : validEdges) {
      // Edges the repair made are never border edges.
      if (static_cast<size_t>(k) >= Border->Held.size() || Border->Held[static_cast<size_t>(k)] == 0)
        continue;
      const TIntegerMeshEdge* edge = Mesh->GetEdge(k);
      const TIntegerMeshFace* face = edge->face1 != nullptr ? edge->face1 : edge->face2;
      if (face == nullptr || GetIntegerEdgeFaceCount(edge) != 1)
        throw ECuttingError("cutting topology error!");
      TMeshEdgeRecord* out = EdgeMap[static_cast<size_t>(k)];
      HeldOutput[static_cast<size_t>(out->Index)] = 1;
      HeldEdges.push_back({out, out->Node1, out->Node2, IntegerEdgeRunsWithFace(edge, face)});
    }
  }

  Mesh->SetAllFaceMarks(0);
  for (const auto& record : CutFaces)
    if (record.State != PlanarCutExcluded) record.Face->mark = 1;

  // The faces to copy with their tags, and whether some edge would take a third face: adding
  // one by one gives that face a new edge, which only the one-by-one way does.
  std::vector<int32_t> faces;
  std::vector<int32_t> tags;
  std::vector<uint8_t> uses(static_cast<size_t>(Mesh->GetEdgeCount()), 0);
  bool crowded = false;
  for (int32_t i = 0; i < Mesh->GetFaceCount(); ++i) {
    const TIntegerMeshFace* face = Mesh->GetFace(i);
    if (!IsIntegerFaceValid(face) || face->mark != 0) continue;
    TIntegerMeshNode* corners[3];
    GetIntegerFaceNodes(face, corners[0], corners[1], corners[2]);
    int32_t above = 0;
    for (const TIntegerMeshNode* corner : corners) above += IsAbove(corner) ? 1 : 0;
    faces.push_back(i);
    tags.push_back(above == 3 ? PlanarCutUpperSide
                              : (above == 0 ? PlanarCutLowerSide : PlanarCutStraddling));
    for (const TIntegerMeshEdge* edge : {face->edge1, face->edge2, face->edge3}) {
      uint8_t& count = uses[static_cast<size_t>(edge->index)];
      count = static_cast<uint8_t>(std::min(count + 1, 3));
      crowded = crowded || count > 2;
    }
  }

  const TQGM_MeshInformationHandler* from = Mesh->GetInformationHandler();
  TQGM_MeshInformationHandler* to = Output->GetInformationHandler();
  if (crowded) {
    for (size_t k = 0; k < faces.size(); ++k) {
      const TIntegerMeshFace* face = Mesh->GetFace(faces[k]);
      TMeshFaceRecord* out = AddTaggedFace(MappedEdge(face->edge1), MappedEdge(face->edge2),
                                           MappedEdge(face->edge3), tags[k]);
      if (from != nullptr && to != nullptr) to->CopyFaceInformation(out->Index, *from, face->index);
    }
    return;
  }
  const int32_t listed = FaceTags.Count();
  FaceTags.SetCount(listed + static_cast<int32_t>(faces.size()));
  const int32_t firstFace = Output->GetFaceCount();
  Output->FillFaces(
      static_cast<int32_t>(faces.size()), threads, [&](int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i) {
          const auto k = static_cast<size_t>(i - firstFace);
          const TIntegerMeshFace* face = Mesh->GetFace(faces[k]);
          TMeshFaceRecord* out = Output->GetFace(i);
          out->Edge1 = MappedEdge(face->edge1);
          out->Edge2 = MappedEdge(face->edge2);
          out->Edge3 = MappedEdge(face->edge3);
          FaceTags.Put(listed + static_cast<int32_t>(k), tags[k]);
        }
      });
  if (from == nullptr || to == nullptr) return;
  for (size_t k = 0; k < faces.size(); ++k)
    to->CopyFaceInformation(firstFace + static_cast<int32_t>(k), *from,
                            Mesh->GetFace(faces[k])->index);
}

bool TQGM_PlanarCutting::IsCrossingRecordUsed(const TPlanarCuttingEdgeRecord& record) {
  return (record.Face1 != nullptr && record.Face1->State != PlanarCutExcluded) ||
         (record.Face2 != nullptr && record.Face2->State != PlanarCutExcluded);
}

void TQGM_PlanarCutting::AddCutPoints() {
  for (auto& crossing : Crossings) {
    if (!IsCrossingRecordUsed(crossing)) continue;
    float x, y;
    crossing.CutNode = Output->AddNode();
    if (GetOwnCutPoint(crossing.Edge, x, y)) {
      crossing.CutNode->X = x;
      crossing.CutNode->Y = y;
    } else {
      GetCutPoint(crossing.Edge, x, y);
      crossing.CutNode->X = x * Unit;
      crossing.CutNode->Y = y * Unit;
    }
    crossing.CutNode->Z = 0;
    crossing.UpperHalfEdge =
        Output->AddEdge(NodeMap[UpperNode(crossing.Edge)->index], crossing.CutNode);
    crossing.LowerHalfEdge =
        Output->AddEdge(NodeMap[LowerNode(crossing.Edge)->index], crossing.CutNode);
  }
}

void TQGM_PlanarCutting::SplitFace(TPlanarCuttingFaceRecord& record) {
  if (record.State != PlanarCutApexAbove && record.State != PlanarCutApexBelow)
    throw ECuttingError("invalid classification!");
  TIntegerMeshFace* face = record.Face;
  const int32_t positionA = EdgePosition(face, record.A->Edge);
  const int32_t positionB = EdgePosition(face, record.B->Edge);
  const bool aPrecedesB = (positionA + 1) % 3 == positionB;
  // X comes first in the face's cyclic edge order, Y right after it; the face's third edge
  // joins the far ends of Y and X.
  TPlanarCuttingEdgeRecord* x = aPrecedesB ? record.A : record.B;
  TPlanarCuttingEdgeRecord* y = aPrecedesB ? record.B : record.A;
  TMeshEdgeRecord* third = MappedEdge(FaceEdge(face, 3 - positionA - positionB));

  TMeshEdgeRecord* upperCut = Output->AddEdge(record.A->CutNode, record.B->CutNode);
  TMeshEdgeRecord* lowerCut = Output->AddEdge(record.A->CutNode, record.B->CutNode);

  const int32_t firstNew = Output->GetFaceCount();
  const bool apexAbove = record.State == PlanarCutApexAbove;
  const int32_t apexTag = apexAbove ? PlanarCutUpperSide : PlanarCutLowerSide;
  const int32_t quadTag = apexAbove ? PlanarCutLowerSide : PlanarCutUpperSide;
  TMeshEdgeRecord* apexCut = apexAbove ? upperCut : lowerCut;
  TMeshEdgeRecord* quadCut = apexAbove ? lowerCut : upperCut;
  TMeshEdgeRecord* xApex = apexAbove ? x->UpperHalfEdge : x->LowerHalfEdge;
  TMeshEdgeRecord* yApex = apexAbove ? y->UpperHalfEdge : y->LowerHalfEdge;
  TMeshEdgeRecord* xFar = apexAbove ? x->LowerHalfEdge : x->UpperHalfEdge;
  TMeshEdgeRecord* yFar = apexAbove ? y->LowerHalfEdge : y->UpperHalfEdge;

  AddTaggedFace(apexCut, xApex, yApex, apexTag);
  // The diagonal joins X's cut node to the far node of Y: the quadrilateral in the face's
  // orientation from X's cut node is cut, Y's far half, the third edge, X's far half.
  TMeshFaceRecord* first = nullptr;
  TMeshFaceRecord* second = nullptr;
  Output->AddFaceSharingEdges(quadCut, yFar, third, xFar, first, second);
  if (first == nullptr) throw ECuttingError("cutting topology error!");
  FaceTags.Add(quadTag);
  FaceTags.Add(quadTag);

  const TQGM_MeshInformationHandler* from = Mesh->GetInformationHandler();
  TQGM_MeshInformationHandler* to = Output->GetInformationHandler();
  if (from == nullptr || to == nullptr) return;
  const auto backup = from->CreateFaceBackup(face->index);
  TIntegerMeshNode* corners[3];
  GetIntegerFaceNodes(face, corners[0], corners[1], corners[2]);
  TVector3f old[3];
  for (int32_t k = 0; k < 3; ++k)
    old[k] = {corners[k]->x * Unit, corners[k]->y * Unit, corners[k]->z * Unit};
  for (int32_t f = firstNew; f < Output->GetFaceCount(); ++f) {
    TMeshFaceRecord* added = Output->GetFace(f);
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(added, nodes[0], nodes[1], nodes[2]);
    TVector2f parameters[3];
    for (int32_t k = 0; k < 3; ++k)
      GetTriangleBarycentric3D(old[0], old[1], old[2], parameters[k], QGM_NodePosition(nodes[k]));
    to->InterpolateFaceFromBackup(added->Index, *backup, parameters[0], parameters[1],
                                  parameters[2]);
  }
}

// The stitcher merges coincident nodes over its whole mesh and links every node to its edges,
// which on a large part costs far more than the cut itself. It is therefore run on a copy of
// the faces it can change: the side's faces on the plane (split faces and caps) and those with
// an open border, together with their neighbours, which hold the edges in place. No other node
// can coincide with one of them (no node but the cut and cap nodes lies on the plane, and the
// grid copy has no two nodes at one point), so the stitched copy replaces those faces exactly.
struct TQGM_PlanarCutting::TSideStitch {
  TQGM_BasicMesh Part;
  // Per record of the copy, the output's record it was copied from.
  std::vector<TMeshNodeRecord*> NodeOrigins;
  std::vector<TMeshEdgeRecord*> EdgeOrigins;
  std::vector<TMeshFaceRecord*> FaceOrigins;
};

void TQGM_PlanarCutting::StitchSides() {
  const int32_t tags[2][3] = {
      {PlanarCutLowerSide, PlanarCutLowerCap, PlanarCutLowerStitched},
      {PlanarCutUpperSide, PlanarCutUpperCap, PlanarCutUpperStitched}};
  // The lower side is put back first, then the upper. The two sides hold no edge in common, so
  // the upper side's copy is the same made before the lower side is put back as after: both
  // copies are made and stitched at once. Where an edge is in both after all, putting the lower
  // side back changed it, and the upper copy is made again from the output as it is then.
  std::array<std::unique_ptr<TSideStitch>, 2> stitched;
  parallelparts::ForEachPart(2, Workers > 1 ? 2 : 1, [&](size_t side) {
    stitched[side] = StitchedSide(tags[side][0], tags[side][1]);
  });
  if (stitched[0] != nullptr) {
    if (stitched[1] != nullptr) {
      std::vector<uint8_t> lowerEdges(static_cast<size_t>(Output->GetEdgeCount()), 0);
      for (const TMeshEdgeRecord* edge : stitched[0]->EdgeOrigins)
        lowerEdges[static_cast<size_t>(edge->Index)] = 1;
      for (const TMeshEdgeRecord* edge : stitched[1]->EdgeOrigins)
        if (lowerEdges[static_cast<size_t>(edge->Index)] != 0) {
          stitched[1].reset();
          break;
        }
    }
    PutStitchedSide(*stitched[0], tags[0][0], tags[0][1], tags[0][2]);
    if (stitched[1] == nullptr) stitched[1] = StitchedSide(tags[1][0], tags[1][1]);
  }
  if (stitched[1] != nullptr) PutStitchedSide(*stitched[1], tags[1][0], tags[1][1], tags[1][2]);
}

std::unique_ptr<TQGM_PlanarCutting::TSideStitch> TQGM_PlanarCutting::StitchedSide(
    int32_t sideTag, int32_t capTag) const {
  const int32_t listed = FaceTags.Count();
  const int32_t faceCount = Output->GetFaceCount();
  std::vector<uint8_t> role(static_cast<size_t>(faceCount), 0);  // 1 stitched, 2 neighbour
  for (int32_t i = 0; i < listed; ++i) {
    const TMeshFaceRecord* face = Output->GetFace(i);
    const int32_t tag = FaceTags.Get(i);
    if (!QGM_IsLiveFace(face) || (tag != sideTag && tag != capTag)) continue;
    bool taking = false;
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
      taking = taking || edge->Node1->Z == 0 || edge->Node2->Z == 0 ||
               (QGM_GetEdgeFaceCount(edge) == 1 && !IsHeld(edge));
    if (taking) role[i] = 1;
  }
  for (int32_t i = 0; i < faceCount; ++i) {
    if (role[i] != 1) continue;
    const TMeshFaceRecord* face = Output->GetFace(i);
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
      for (const TMeshFaceRecord* next : {edge->Face1, edge->Face2})
        if (next != nullptr && role[next->Index] == 0) role[next->Index] = 2;
  }

  // The copy: nodes, edges and faces in the output's order.
  auto stitched = std::make_unique<TSideStitch>();
  TQGM_BasicMesh& part = stitched->Part;
  TQGM_MeshInformationHandler* information = Output->GetInformationHandler();
  if (information != nullptr) part.NeedInformationHandler()->PrepareMerge(*information, 0);
  std::unordered_map<const TMeshNodeRecord*, TMeshNodeRecord*> nodeCopies;
  // By the output edge's index: every face looks up its three edges.
  std::vector<TMeshEdgeRecord*> edgeCopies(static_cast<size_t>(Output->GetEdgeCount()), nullptr);
  std::vector<TMeshNodeRecord*>& nodeOrigins = stitched->NodeOrigins;
  std::vector<TMeshEdgeRecord*>& edgeOrigins = stitched->EdgeOrigins;
  std::vector<TMeshFaceRecord*>& faceOrigins = stitched->FaceOrigins;
  const auto copyNode = [&](TMeshNodeRecord* node) {
    TMeshNodeRecord*& copy = nodeCopies[node];
    if (copy == nullptr) {
      copy = part.AddNode();
      copy->X = node->X;
      copy->Y = node->Y;
      copy->Z = node->Z;
      nodeOrigins.push_back(node);
    }
    return copy;
  };
  const auto copyEdge = [&](TMeshEdgeRecord* edge) {
    TMeshEdgeRecord*& copy = edgeCopies[static_cast<size_t>(edge->Index)];
    if (copy == nullptr) {
      TMeshNodeRecord* a = copyNode(edge->Node1);
      TMeshNodeRecord* b = copyNode(edge->Node2);
      copy = part.AddEdge(a, b);
      edgeOrigins.push_back(edge);
    }
    return copy;
  };
  std::vector<uint32_t> selected;
  for (int32_t i = 0; i < faceCount; ++i) {
    if (role[i] == 0) continue;
    TMeshFaceRecord* face = Output->GetFace(i);
    TMeshEdgeRecord* e1 = copyEdge(face->Edge1);
    TMeshEdgeRecord* e2 = copyEdge(face->Edge2);
    TMeshEdgeRecord* e3 = copyEdge(face->Edge3);
    TMeshFaceRecord* copy = part.AddFace(e1, e2, e3);
    if (information != nullptr)
      part.GetInformationHandler()->CopyFaceInformation(copy->Index, *information, face->Index);
    if (role[i] == 1) selected.push_back(static_cast<uint32_t>(copy->Index));
    faceOrigins.push_back(face);
  }
  if (faceOrigins.empty()) return nullptr;
  TPackedBitArray selection(static_cast<uint32_t>(part.GetFaceCount()));
  for (const uint32_t bit : selected) selection.SetBit(bit, true);
  {
    TQGM_Mesh_Advanced view(part);
    TQGM_Mesh_Stitcher stitcher(view, InnerStitchTolerance, false, &selection);
    stitcher.Execute(nullptr);
  }
  return stitched;
}

void TQGM_PlanarCutting::PutStitchedSide(TSideStitch& stitched, int32_t sideTag, int32_t capTag,
                                         int32_t stitchedTag) {
  const int32_t listed = FaceTags.Count();
  TQGM_MeshInformationHandler* information = Output->GetInformationHandler();
  const TQGM_BasicMesh& part = stitched.Part;
  const std::vector<TMeshNodeRecord*>& nodeOrigins = stitched.NodeOrigins;
  const std::vector<TMeshEdgeRecord*>& edgeOrigins = stitched.EdgeOrigins;
  const std::vector<TMeshFaceRecord*>& faceOrigins = stitched.FaceOrigins;
  // Back into the output: the copied faces go, the stitched copy's faces come in their place.
  std::vector<int32_t> originalTags;
  for (TMeshFaceRecord* face : faceOrigins) {
    originalTags.push_back(face->Index < listed ? FaceTags.Get(face->Index) : stitchedTag);
    for (TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
      Output->UnlinkFaceFromEdge(face, edge);
    face->Edge1 = face->Edge2 = face->Edge3 = QGM_DeletedEdge;
    if (information != nullptr) information->ResetFaceInformation(face->Index);
  }
  Output->SetModified(true);
  // The stitcher moves nodes into edges and merges them, but never makes one.
  if (part.GetNodeCount() != static_cast<int32_t>(nodeOrigins.size()))
    throw ECuttingError("cutting topology error!");
  const std::vector<TMeshNodeRecord*>& nodeBack = nodeOrigins;
  std::vector<TMeshEdgeRecord*> edgeBack(static_cast<size_t>(part.GetEdgeCount()), nullptr);
  for (int32_t i = 0; i < part.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = part.GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    TMeshNodeRecord* a = nodeBack[edge->Node1->Tag];
    TMeshNodeRecord* b = nodeBack[edge->Node2->Tag];
    // A slot of a copied edge is that edge, or a new one in the slot of an edge the stitcher
    // dropped, whose faces were all copied: either way the output edge takes the slot's nodes.
    if (i < static_cast<int32_t>(edgeOrigins.size())) {
      edgeBack[i] = edgeOrigins[i];
      edgeBack[i]->Node1 = a;
      edgeBack[i]->Node2 = b;
    } else {
      edgeBack[i] = Output->AddEdge(a, b);
    }
  }
  for (int32_t i = 0; i < part.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = part.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshFaceRecord* added = Output->AddFace(edgeBack[face->Edge1->Index],
                                             edgeBack[face->Edge2->Index],
                                             edgeBack[face->Edge3->Index]);
    const bool untouched = face->Tag == 0 && i < static_cast<int32_t>(originalTags.size());
    FaceTags.Add(untouched ? originalTags[i] : stitchedTag);
    if (information != nullptr)
      information->CopyFaceInformation(added->Index, *part.GetInformationHandler(), face->Index);
  }
  // The stitcher ends by deleting every edge without faces in its mesh: the whole edges of
  // the crossing edges among them.
  for (int32_t i = 0; i < Output->GetEdgeCount(); ++i) {
    TMeshEdgeRecord* edge = Output->GetEdge(i);
    if (QGM_IsLiveEdge(edge) && edge->Face1 == nullptr && edge->Face2 == nullptr)
      edge->Node1 = edge->Node2 = QGM_DeletedNode;
  }
  // The stitcher tags every face it was given to work on: all of the side's faces count as
  // stitched, as those it never reached would have been.
  for (int32_t i = 0; i < listed; ++i) {
    const int32_t tag = FaceTags.Get(i);
    if (QGM_IsLiveFace(Output->GetFace(i)) && (tag == sideTag || tag == capTag))
      FaceTags.Put(i, stitchedTag);
  }
}

// A plane passing a tip closer than the stitch's tolerance cuts it off with cut nodes around it
// that the stitch merges into two: the tip's piece is left as two faces on the same three nodes,
// back to back, which enclose nothing. Two faces of the cut's making that lie across every edge
// of each other, and on no border edge of a part, are such a shell: it is no piece, and goes,
// and with it a side that had nothing else. Any other shell stays, however thin: a piece with
// volume is always kept.
void TQGM_PlanarCutting::RemoveShellsWithoutVolume() {
  // The face across the edge from the given one; none where the edge has other than two faces
  // or is a border edge.
  const auto across = [this](const TMeshFaceRecord* face,
                             const TMeshEdgeRecord* edge) -> TMeshFaceRecord* {
    if (QGM_GetEdgeFaceCount(edge) != 2 || IsHeld(edge)) return nullptr;
    return edge->Face1 == face ? edge->Face2 : edge->Face1;
  };
  TQGM_MeshInformationHandler* information = Output->GetInformationHandler();
  for (int32_t i = FirstCutFace; i < Output->GetFaceCount(); ++i) {
    TMeshFaceRecord* face = Output->GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshFaceRecord* twin = across(face, face->Edge1);
    if (twin == nullptr || across(face, face->Edge2) != twin ||
        across(face, face->Edge3) != twin)
      continue;
    for (TMeshFaceRecord* gone : {face, twin}) {
      TMeshEdgeRecord* edges[3] = {gone->Edge1, gone->Edge2, gone->Edge3};
      for (TMeshEdgeRecord* edge : edges) {
        Output->UnlinkFaceFromEdge(gone, edge);
        if (edge->Face1 == nullptr && edge->Face2 == nullptr)
          edge->Node1 = edge->Node2 = QGM_DeletedNode;
      }
      gone->Edge1 = gone->Edge2 = gone->Edge3 = QGM_DeletedEdge;
      if (information != nullptr) information->ResetFaceInformation(gone->Index);
    }
    Output->SetModified(true);
  }
}

void TQGM_PlanarCutting::Extract() {
  // Each live face's shell, as any key the faces of one shell share.
  const int32_t faceCount = Output->GetFaceCount();
  std::vector<int32_t> shellOf(static_cast<size_t>(faceCount), -1);
  if (!JoinShells(shellOf)) FloodShells(shellOf);
  // Per shell key: 1 where a face of the shell lies above, 2 where one lies below.
  std::vector<uint8_t> sides(static_cast<size_t>(faceCount) + 1, 0);
  for (int32_t i = 0; i < faceCount; ++i) {
    const int32_t shell = shellOf[static_cast<size_t>(i)];
    if (shell < 0) continue;
    const int32_t tag = FaceTags.Get(Output->GetFace(i)->Index);
    if (tag == PlanarCutUpperSide || tag == PlanarCutUpperCap || tag == PlanarCutUpperStitched)
      sides[static_cast<size_t>(shell)] |= 1;
    if (tag == PlanarCutLowerSide || tag == PlanarCutLowerCap || tag == PlanarCutLowerStitched)
      sides[static_cast<size_t>(shell)] |= 2;
  }
  Output->SetNodeTags(0);
  for (int32_t i = 0; i < Output->GetNodeCount(); ++i) Output->GetNode(i)->Tag = i;
  // Which result each face goes to: 0 upper, 1 lower, 2 mixed, none for a shell of neither.
  std::vector<int8_t> results(static_cast<size_t>(faceCount), -1);
  parallelparts::ForEachRange(static_cast<size_t>(faceCount), PlanarCutPassGrain, Workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (shellOf[i] < 0) continue;
      const uint8_t side = sides[static_cast<size_t>(shellOf[i])];
      results[i] = side == 3 ? 2 : (side == 1 ? 0 : (side == 2 ? 1 : -1));
    }
  });
  std::unique_ptr<TQGM_BasicMesh>* meshes[3] = {&UpperMesh, &LowerMesh, &MixedMesh};
  std::vector<int32_t>* gridNodes[3] = {&UpperGridNodes, &LowerGridNodes, &MixedGridNodes};
  parallelparts::ForEachPart(3, Workers, [&](size_t result) {
    *meshes[result] = ExtractResult(results, static_cast<int8_t>(result), *gridNodes[result]);
  });
}

// The faces joined across their edges on the workers, each shell keyed by its smallest face.
// The flood goes from a face to the live faces in its edges' slots; joining gives the same
// shells only where it goes back the same way, each edge holding the face and each face in a
// slot holding the edge: false, with nothing worked out, elsewhere.
bool TQGM_PlanarCutting::JoinShells(std::vector<int32_t>& shellOf) const {
  const int32_t faceCount = Output->GetFaceCount();
  TSmallestRootSets sets(faceCount);
  std::atomic<bool> oneWay{false};
  parallelparts::ForEachRange(static_cast<size_t>(faceCount), PlanarCutPassGrain, Workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && !oneWay.load(std::memory_order_relaxed); ++i) {
      const TMeshFaceRecord* face = Output->GetFace(static_cast<int32_t>(i));
      if (!QGM_IsLiveFace(face)) continue;
      for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
        if (edge->Face1 != face && edge->Face2 != face) {
          oneWay.store(true, std::memory_order_relaxed);
          return;
        }
        for (const TMeshFaceRecord* next : {edge->Face1, edge->Face2}) {
          if (next == nullptr || next == face || !QGM_IsLiveFace(next)) continue;
          if ((next->Edge1 != edge && next->Edge2 != edge && next->Edge3 != edge) ||
              next->Index < 0 || next->Index >= faceCount ||
              Output->GetFace(next->Index) != next) {
            oneWay.store(true, std::memory_order_relaxed);
            return;
          }
          if (next->Index > static_cast<int32_t>(i))
            sets.Join(static_cast<int32_t>(i), next->Index);
        }
      }
    }
  });
  if (oneWay.load()) return false;
  parallelparts::ForEachRange(static_cast<size_t>(faceCount), PlanarCutPassGrain, Workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      if (QGM_IsLiveFace(Output->GetFace(static_cast<int32_t>(i))))
        shellOf[i] = sets.Find(static_cast<int32_t>(i));
  });
  return true;
}

// The shells flooded one after another from their first faces, keyed 1, 2, ...
void TQGM_PlanarCutting::FloodShells(std::vector<int32_t>& shellOf) {
  Output->SetFaceTags(0);
  int32_t shells = 0;
  std::vector<TMeshFaceRecord*> stack;
  for (int32_t i = 0; i < Output->GetFaceCount(); ++i) {
    TMeshFaceRecord* start = Output->GetFace(i);
    if (!QGM_IsLiveFace(start) || start->Tag != 0) continue;
    const int32_t id = ++shells;
    start->Tag = id;
    stack.push_back(start);
    while (!stack.empty()) {
      TMeshFaceRecord* face = stack.back();
      stack.pop_back();
      for (TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
        for (TMeshFaceRecord* next : {edge->Face1, edge->Face2})
          if (next != nullptr && QGM_IsLiveFace(next) && next->Tag == 0) {
            next->Tag = id;
            stack.push_back(next);
          }
    }
  }
  for (int32_t i = 0; i < Output->GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = Output->GetFace(i);
    if (QGM_IsLiveFace(face)) shellOf[static_cast<size_t>(i)] = face->Tag;
  }
}

// The result's records are those that copying its faces one by one in face order gives: each
// node and edge where a face first uses it. The numbering is one pass; the records are then
// written on the workers.
std::unique_ptr<TQGM_BasicMesh> TQGM_PlanarCutting::ExtractResult(
    const std::vector<int8_t>& results, int8_t result, std::vector<int32_t>& gridNodes) const {
  const int32_t faceCount = Output->GetFaceCount();
  std::vector<int32_t> nodeMap(static_cast<size_t>(Output->GetNodeCount()), -1);
  std::vector<int32_t> edgeMap(static_cast<size_t>(Output->GetEdgeCount()), -1);
  std::vector<const TMeshNodeRecord*> nodes;
  std::vector<const TMeshEdgeRecord*> edges;
  std::vector<const TMeshFaceRecord*> faces;
  const auto mapNode = [&](const TMeshNodeRecord* node) {
    int32_t& mapped = nodeMap[static_cast<size_t>(node->Tag)];
    if (mapped < 0) {
      mapped = static_cast<int32_t>(nodes.size());
      nodes.push_back(node);
    }
  };
  for (int32_t i = 0; i < faceCount; ++i) {
    if (results[static_cast<size_t>(i)] != result) continue;
    const TMeshFaceRecord* face = Output->GetFace(i);
    faces.push_back(face);
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
      int32_t& mapped = edgeMap[static_cast<size_t>(edge->Index)];
      if (mapped >= 0) continue;
      mapNode(edge->Node1);
      mapNode(edge->Node2);
      mapped = static_cast<int32_t>(edges.size());
      edges.push_back(edge);
    }
  }

  auto mesh = std::make_unique<TQGM_BasicMesh>();
  const TQGM_MeshInformationHandler* information = Output->GetInformationHandler();
  if (information != nullptr) mesh->NeedInformationHandler()->PrepareMerge(*information, 0);
  TQGM_BasicMesh& target = *mesh;
  // One allocation per kind, on large pages where it is large: far fewer page faults than the
  // fill's allocations of a range each.
  target.ReserveRecords(static_cast<int32_t>(nodes.size()), static_cast<int32_t>(edges.size()),
                        static_cast<int32_t>(faces.size()));
  const auto threads = static_cast<int32_t>(Workers);
  target.FillNodes(static_cast<int32_t>(nodes.size()), threads, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      TMeshNodeRecord* node = target.GetNode(i);
      const TMeshNodeRecord* from = nodes[static_cast<size_t>(i)];
      node->X = from->X;
      node->Y = from->Y;
      node->Z = from->Z;
    }
  });
  target.FillEdges(static_cast<int32_t>(edges.size()), threads, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      TMeshEdgeRecord* edge = target.GetEdge(i);
      const TMeshEdgeRecord* from = edges[static_cast<size_t>(i)];
      edge->Node1 = target.GetNode(nodeMap[static_cast<size_t>(from->Node1->Tag)]);
      edge->Node2 = target.GetNode(nodeMap[static_cast<size_t>(from->Node2->Tag)]);
    }
  });
  const auto edgeOf = [&](const TMeshEdgeRecord* from) {
    return target.GetEdge(edgeMap[static_cast<size_t>(from->Index)]);
  };
  target.FillFaces(static_cast<int32_t>(faces.size()), threads, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      TMeshFaceRecord* face = target.GetFace(i);
      const TMeshFaceRecord* from = faces[static_cast<size_t>(i)];
      face->Edge1 = edgeOf(from->Edge1);
      face->Edge2 = edgeOf(from->Edge2);
      face->Edge3 = edgeOf(from->Edge3);
    }
  });
  if (information != nullptr) {
    TQGM_MeshInformationHandler* to = target.GetInformationHandler();
    for (size_t i = 0; i < faces.size(); ++i)
      to->CopyFaceInformation(static_cast<int32_t>(i), *information, faces[i]->Index);
  }

  // The output's first nodes are the grid's nodes in order (CopyUncutFaces); the cut and cap
  // nodes follow them.
  gridNodes.clear();
  gridNodes.reserve(nodes.size());
  for (const TMeshNodeRecord* node : nodes) {
    const int32_t origin = node->Tag;
    const bool grid = origin < static_cast<int32_t>(Lifted.size()) &&
                      Lifted[static_cast<size_t>(origin)] == 0;
    gridNodes.push_back(grid ? origin : -1);
  }
  // Counting the shells here keeps that pass beside the others on the workers.
  target.GetShellCount();
  return mesh;
}

std::unique_ptr<TQGM_BasicMesh> TQGM_PlanarCutting::TakeIfShells(
    std::unique_ptr<TQGM_BasicMesh>& mesh, std::vector<int32_t>& nodes,
    std::vector<int32_t>* gridNodes) {
  std::unique_ptr<TQGM_BasicMesh> taken = std::move(mesh);
  std::vector<int32_t> takenNodes = std::move(nodes);
  if (taken != nullptr && taken->GetShellCount() == 0) taken.reset();
  if (gridNodes != nullptr) {
    gridNodes->clear();
    if (taken != nullptr) *gridNodes = std::move(takenNodes);
  }
  return taken;
}

std::unique_ptr<TQGM_BasicMesh> TQGM_PlanarCutting::TakeUpperMesh(std::vector<int32_t>* gridNodes) {
  return TakeIfShells(UpperMesh, UpperGridNodes, gridNodes);
}
std::unique_ptr<TQGM_BasicMesh> TQGM_PlanarCutting::TakeLowerMesh(std::vector<int32_t>* gridNodes) {
  return TakeIfShells(LowerMesh, LowerGridNodes, gridNodes);
}
std::unique_ptr<TQGM_BasicMesh> TQGM_PlanarCutting::TakeMixedMesh(std::vector<int32_t>* gridNodes) {
  return TakeIfShells(MixedMesh, MixedGridNodes, gridNodes);
}
