// The records every triangle mesh is made of (nodes, edges, faces), the procedures that compute
// on single records, and the abstract mesh through which every subsystem works on a mesh.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "foundation/VectorTypes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TFastPointerList;
class TQGM_MeshInformation;
class TQGM_MeshInformationHandler;
class TSTLWriter;
class TStream;

struct TMeshEdgeRecord;
struct TMeshFaceRecord;

struct TMeshNodeRecord {
  float X, Y, Z;
  // The node's index when created. Algorithms may use it as a scratch mark, but the stream
  // writers, AddMesh and the advanced mesh read it as the index.
  int32_t Tag;
};

// An edge has no direction of its own and is used by at most two faces. The two integers come
// last, so that the record has no padding: 40 bytes instead of 48 for the mesh's most numerous
// record.
struct TMeshEdgeRecord {
  TMeshNodeRecord* Node1;
  TMeshNodeRecord* Node2;
  TMeshFaceRecord* Face1;
  TMeshFaceRecord* Face2;
  int32_t Index;
  int32_t Tag;
};
static_assert(sizeof(TMeshEdgeRecord) == 40);

// The order of the three edges is the face's orientation (see QGM_GetFaceNodes).
struct TMeshFaceRecord {
  TMeshEdgeRecord* Edge1;
  TMeshEdgeRecord* Edge2;
  TMeshEdgeRecord* Edge3;
  int32_t Tag;
  // Per-face information records are addressed by it.
  int32_t Index;
};

// Deleted slots keep their place: an edge is deleted by pointing both nodes at QGM_DeletedNode,
// a face by pointing its edges at QGM_DeletedEdge (only Edge1 is tested).
extern TMeshNodeRecord QGM_DeletedNodeRecord;
extern TMeshEdgeRecord QGM_DeletedEdgeRecord;
extern TMeshFaceRecord QGM_DeletedFaceRecord;
inline TMeshNodeRecord* const QGM_DeletedNode = &QGM_DeletedNodeRecord;
inline TMeshEdgeRecord* const QGM_DeletedEdge = &QGM_DeletedEdgeRecord;
inline TMeshFaceRecord* const QGM_DeletedFace = &QGM_DeletedFaceRecord;

// The test every loop over edges and faces applies to a slot; node slots are always live.
inline bool QGM_IsLiveEdge(const TMeshEdgeRecord* edge) {
  return edge != nullptr && edge->Node1 != QGM_DeletedNode;
}
inline bool QGM_IsLiveFace(const TMeshFaceRecord* face) {
  return face != nullptr && face->Edge1 != QGM_DeletedEdge;
}

// Lengths below this leave a normal unnormalised and make angles and qualities degenerate.
inline constexpr float QGM_MeshEpsilon = 0.0001f;

inline TVector3f QGM_NodePosition(const TMeshNodeRecord* node) {
  return {node->X, node->Y, node->Z};
}

bool QGM_EdgesJoinSameNodes(const TMeshEdgeRecord* a, const TMeshEdgeRecord* b);
// Edge3 joins the outer nodes of Edge1 and Edge2; edges and nodes pairwise distinct.
bool QGM_IsFaceValid(const TMeshFaceRecord* face);
// The nodes in orientation order: the face runs first -> second along Edge1, second -> third
// along Edge2 and third -> first along Edge3. Edge3 is not consulted. Inline, as the passes
// over millions of faces call it once per face.
inline void QGM_GetFaceNodes(const TMeshFaceRecord* face, TMeshNodeRecord*& first,
                             TMeshNodeRecord*& second, TMeshNodeRecord*& third) {
  const TMeshEdgeRecord* e1 = face->Edge1;
  const TMeshEdgeRecord* e2 = face->Edge2;
  if (e1->Node2 == e2->Node1) {
    first = e1->Node1, second = e1->Node2, third = e2->Node2;
  } else if (e1->Node2 == e2->Node2) {
    first = e1->Node1, second = e1->Node2, third = e2->Node1;
  } else if (e1->Node1 == e2->Node1) {
    first = e1->Node2, second = e1->Node1, third = e2->Node2;
  } else {
    first = e1->Node2, second = e1->Node1, third = e2->Node1;
  }
}
// (second - first) x (third - first), unit length unless shorter than QGM_MeshEpsilon.
TVector3f QGM_GetFaceNormal(const TMeshFaceRecord* face);
// The normal of the face transformed by the matrix (none: untransformed); sides shorter than
// 0.001 are scaled up by 10,000 first, so that small faces still get a unit normal.
TVector3f QGM_GetTransformedFaceNormal(const TMeshFaceRecord* face, const TMMatrix* matrix);
// Angle between the normals, 0 .. pi; pi / 2 when either face is degenerate.
float QGM_GetFaceAngle(const TMeshFaceRecord* a, const TMeshFaceRecord* b);
// An angle limit in radians with its cosine, for comparing many angles with it.
struct TQGM_AngleLimit {
  explicit TQGM_AngleLimit(float radians);
  float Radians;
  double Cosine;
};
// Whether QGM_GetFaceAngle of faces with these normals (QGM_GetFaceNormal) is at least the limit,
// decided as that comparison would be; false for an angle that is not a number.
bool QGM_IsNormalAngleAtLeast(TVector3f a, TVector3f b, const TQGM_AngleLimit& limit);
float QGM_GetTransformedFaceAngle(const TMeshFaceRecord* a, const TMeshFaceRecord* b,
                                  const TMMatrix* matrix);
float QGM_GetEdgeLength(const TMeshEdgeRecord* edge);
bool QGM_FaceHasNode(const TMeshFaceRecord* face, const TMeshNodeRecord* node);
int32_t QGM_CountCommonNodes(const TMeshFaceRecord* a, const TMeshFaceRecord* b);
// A border edge (one face) is always sharp, an edge without faces never; a two-face edge when
// the angle of its faces exceeds the limit (radians).
bool QGM_IsSharpEdge(const TMeshEdgeRecord* edge, float limit);
// The edge's position 0..2 in each of its faces; false unless both faces exist and hold it.
bool QGM_GetEdgePositionsInFaces(const TMeshEdgeRecord* edge, uint8_t& positionInFace1,
                                 uint8_t& positionInFace2);
// The face across edge 0..2 of the face; nullptr at a border or when the face is in neither
// slot of the edge.
TMeshFaceRecord* QGM_GetNeighbourFace(const TMeshFaceRecord* face, int32_t edgeNumber);
TMeshNodeRecord* QGM_GetCommonNode(const TMeshEdgeRecord* a, const TMeshEdgeRecord* b);
// Position 0..2 in orientation order, -1 when the node is not on the face.
int32_t QGM_GetNodePositionInFace(const TMeshNodeRecord* node, const TMeshFaceRecord* face);
// Signed volume of the tetrahedron (reference, first, second, third) and area of the face, the
// corners taken relative to the reference point and then transformed as points. Summed over a
// closed outward-oriented surface the volumes give its enclosed volume.
void QGM_GetFaceAreaAndVolume(const TMeshFaceRecord* face, float& volume, float& area,
                              TVector3f reference, const TMMatrix* matrix);
float QGM_GetFaceArea(const TMeshFaceRecord* face);
float QGM_GetTransformedFaceArea(const TMeshFaceRecord* face, const TMMatrix* matrix);
// Normal and corners as QGM_GetTransformedFaceNormal and the transformed nodes; attribute 0.
void QGM_GetFaceSTLFacet(const TMeshFaceRecord* face, TSTLFacetRecord& facet,
                         const TMMatrix* matrix);
// 1 for an equilateral triangle, towards 0 for slivers.
float QGM_GetFaceQuality(const TMeshFaceRecord* face);
inline int32_t QGM_GetEdgeFaceCount(const TMeshEdgeRecord* edge) {
  return (edge->Face1 != nullptr ? 1 : 0) + (edge->Face2 != nullptr ? 1 : 0);
}
// True when the face runs through the edge from its Node1 to its Node2.
bool QGM_IsEdgeForwardInFace(const TMeshEdgeRecord* edge, const TMeshFaceRecord* face);

// Kind index of a per-face information attachment: 0 .. 6.
using TMeshInformationKind = int32_t;

// Raised by the operations a mesh class has to provide and does not.
class EAbstractError : public EKorvane {
public:
  EAbstractError() : EKorvane("Abstract Error") {}
};

// The abstract mesh. Its descendants store records (TQGM_BasicMesh) or edit topology over
// stored records (TQGM_Mesh_Advanced); everything here works through the record access
// operations, loops over all slots and skips the ones that are not live. The flood fills mark
// faces through their Tag, so no two of them may run on one mesh at once.
// The threads of the whole-mesh passes of a large mesh (box, volume and area, closedness,
// flipped faces), the calling one among them; 0 (the default) takes one per processor. The
// results are the same for any number.
void SetMeshPassThreads(size_t threads);
// The threads the whole-mesh passes run on now (the setting, or one per processor for 0).
size_t QGM_GetMeshPassThreads();
// Calls f(begin, end) on consecutive ranges that cover 0 .. count on the threads of the
// whole-mesh passes (one range on the calling thread for a small count). The ranges depend on
// the thread setting, so f must give the same results for any cut.
void QGM_ForEachPassRange(int32_t count, const std::function<void(int32_t, int32_t)>& f);
// The indexes i in 0 .. count for which test(i) holds, in increasing order. The tests run on
// the threads of the whole-mesh passes: test may read anything but write only what belongs to
// i. A loop that changes the records it finds can so find them first and then change them in
// index order, as one loop over all indexes would, when changing one leaves the test of the
// others as it was.
template <class TTest>
std::vector<int32_t> QGM_CollectPassIndexes(int32_t count, const TTest& test) {
  std::vector<uint8_t> hits(static_cast<size_t>(std::max(count, 0)), 0);
  std::atomic<int32_t> found{0};
  QGM_ForEachPassRange(count, [&](int32_t begin, int32_t end) {
    int32_t own = 0;
    for (int32_t i = begin; i < end; ++i) {
      if (!test(i)) continue;
      hits[static_cast<size_t>(i)] = 1;
      ++own;
    }
    found.fetch_add(own, std::memory_order_relaxed);
  });
  std::vector<int32_t> indexes;
  indexes.reserve(static_cast<size_t>(found.load()));
  if (found.load() > 0)
    for (int32_t i = 0; i < count; ++i)
      if (hits[static_cast<size_t>(i)] != 0) indexes.push_back(i);
  return indexes;
}

// For each index 0 .. count the first (smallest) index of its component, where
// joined(i, visit) calls visit(j) for each index j joined to i; joins must go both ways, and an
// index without joins is a component of its own. Worked out on the pass threads: a root is only
// ever linked below a smaller one, so the answer is the same for any number of threads.
template <class TJoined>
std::vector<int32_t> QGM_FirstOfComponents(int32_t count, const TJoined& joined) {
  const size_t n = static_cast<size_t>(std::max(count, 0));
  const auto parent = std::make_unique<std::atomic<int32_t>[]>(n);
  QGM_ForEachPassRange(count, [&parent](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i)
      parent[static_cast<size_t>(i)].store(i, std::memory_order_relaxed);
  });
  // Halves the path on the way up.
  const auto root = [&parent](int32_t x) {
    while (true) {
      int32_t up = parent[static_cast<size_t>(x)].load(std::memory_order_acquire);
      if (up == x) return x;
      const int32_t above = parent[static_cast<size_t>(up)].load(std::memory_order_acquire);
      if (above != up)
        parent[static_cast<size_t>(x)].compare_exchange_weak(up, above, std::memory_order_acq_rel);
      x = above;
    }
  };
  QGM_ForEachPassRange(count, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      joined(i, [&](int32_t j) {
        if (j <= i) return;
        int32_t a = i, b = j;
        while (true) {
          a = root(a);
          b = root(b);
          if (a == b) return;
          if (a < b) std::swap(a, b);
          int32_t expected = a;
          if (parent[static_cast<size_t>(a)].compare_exchange_strong(expected, b,
                                                                       std::memory_order_acq_rel))
            return;
        }
      });
    }
  });
  std::vector<int32_t> first(n);
  QGM_ForEachPassRange(count, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) first[static_cast<size_t>(i)] = root(i);
  });
  return first;
}

// A sharp edge as the flood from a start face meets it: the edge, the face it was met from and
// the positions of its nodes at that moment.
struct TSharpEdgeCandidate {
  TMeshEdgeRecord* Edge;
  TMeshFaceRecord* Face;
  TVector3f Node1;
  TVector3f Node2;
};

class TQGM_VirtualMesh {
public:
  TQGM_VirtualMesh() = default;
  virtual ~TQGM_VirtualMesh() = default;
  TQGM_VirtualMesh(const TQGM_VirtualMesh&) = delete;
  TQGM_VirtualMesh& operator=(const TQGM_VirtualMesh&) = delete;

  virtual TMeshNodeRecord* GetNode(int32_t index) const = 0;
  virtual TMeshEdgeRecord* GetEdge(int32_t index) const = 0;
  virtual TMeshFaceRecord* GetFace(int32_t index) const = 0;
  virtual int32_t GetNodeCount() const = 0;
  virtual int32_t GetEdgeCount() const = 0;
  virtual int32_t GetFaceCount() const = 0;
  // A node at the origin whose Tag is its index.
  virtual TMeshNodeRecord* AddNode() = 0;
  virtual TMeshEdgeRecord* AddEdge(TMeshNodeRecord* node1, TMeshNodeRecord* node2) = 0;
  // A face on the three edges in this order, linked to them.
  virtual TMeshFaceRecord* AddFace(TMeshEdgeRecord* edge1, TMeshEdgeRecord* edge2,
                                   TMeshEdgeRecord* edge3) = 0;
  // The writers raise EAbstractError unless the mesh class provides them.
  virtual void SaveToMeshStream(TStream& stream, const TMMatrix* matrix);
  virtual void SaveToCompactStream(TStream& stream, bool withTextures, const TMMatrix* matrix);

  // Box of the nodes of live faces (transformed when a matrix is given); all zero without faces.
  virtual TOutboxRecord GetOutbox(const TMMatrix* matrix) const;
  // The face whose hit has the smallest ray parameter (forward only: above 0.01), with that
  // parameter and the corner nearest to the hit; nullptr and 1e10 when nothing is hit.
  virtual TMeshFaceRecord* FindRayFace(const TMRay& ray, double& distance,
                                       TMeshNodeRecord*& nearestNode, bool forwardOnly,
                                       const TMMatrix* matrix) const;
  // The two smallest signed hit parameters along the whole line; false when nothing is hit.
  virtual bool FindTwoNearestRayHits(const TMRay& ray, float& first, float& second) const;
  // The face hit nearest to the origin in either direction.
  virtual TMeshFaceRecord* FindClosestRayFace(const TMRay& ray) const;
  virtual void SaveToSTL(TSTLWriter& writer, const TMMatrix* matrix, bool withColours,
                         const TProgressEvent& progress);
  // Positive for a closed outward-oriented mesh.
  virtual void GetVolumeAndArea(float& volume, float& area, const TMMatrix* matrix) const;
  // Every node slot, as a point.
  virtual void TransformNodes(const TMMatrix& matrix);
  // Closed, consistently oriented and with a volume of at least 0.
  virtual bool IsSolid() const;
  // Every live edge has two faces; an empty mesh is closed.
  virtual bool IsClosed() const;
  // Some edge is run in the same direction by both of its faces.
  virtual bool HasFlippedFaces() const;
  virtual bool IsClosedAndOriented() const;
  virtual void SetFaceTags(int32_t value);
  virtual void SetEdgeTags(int32_t value);
  virtual void SetNodeTags(int32_t value);
  // Forward distance along the direction to the nearest face, 0 when nothing is hit.
  virtual float GetHitDistance(const TMMatrix* matrix, TVector3f origin, TVector3f direction) const;
  // MD5 over the edge geometry; equal digests mean equal edge geometry in equal order.
  virtual std::array<uint8_t, 16> GetGeometryDigest() const = 0;
  // FindNearestSharpEdge with 5 degrees, answering the positions of the edge's nodes.
  virtual bool FindNearestSharpEdgeNodes(TMeshFaceRecord* startFace, TVector3f point,
                                         TVector3f& node1Position, TVector3f& node2Position,
                                         TVector3f& closestPoint, float& distance);
  // The sharp edges (angle at least the limit in degrees, or a border) that bound the smooth
  // region around the start face, in the order the flood meets them; an edge met from two faces
  // is listed twice. Empty without a start face. Rewrites face tags.
  virtual std::vector<TSharpEdgeCandidate> CollectSharpEdges(TMeshFaceRecord* startFace,
                                                             float angleLimit);
  // The candidate whose edge lies nearest to the point; the first one listed wins a tie. -1 when
  // no candidate's segment gives a distance (the outputs are then left as they were).
  static int32_t NearestSharpEdge(const std::vector<TSharpEdgeCandidate>& candidates,
                                  TVector3f point, TVector3f& closestPoint, float& distance);
  // The nearest edge to the point among the sharp edges (angle at least the limit in degrees,
  // or a border) that bound the smooth region around the start face. Rewrites face tags.
  virtual TMeshEdgeRecord* FindNearestSharpEdge(TMeshFaceRecord* startFace, TVector3f point,
                                                TVector3f& closestPoint, float& distance,
                                                TMeshFaceRecord*& face, float angleLimit);
  // Reverses every face and permutes its information corners (2, 1, 0).
  virtual void InvertFaces();
  // Fits a circle through the chain of sharp edges nearest to the point, through its first
  // node and those a third and two thirds along; true when more than half the chain's nodes
  // lie within 0.1 of it. The chain's first node is its lesser end, or on a closed chain its
  // least node, so the answer is the same from every edge of the chain. Rewrites face tags.
  virtual bool FindCircleAtSharpEdge(const TMMatrix* matrix, TMeshFaceRecord* startFace,
                                     TVector3f point, TVector3f& centre, TVector3f& point1,
                                     TVector3f& point2, TVector3f& point3, float& radius);
  // Appends a copy of the source's live faces and the nodes their edges use, with the
  // source's information. Renumbers the source's node tags and overwrites its edge tags.
  virtual void AddMesh(TQGM_VirtualMesh& source, const TMMatrix* matrix, bool invert);
  virtual TQGM_MeshInformation* GetInformation(TMeshInformationKind kind) const;
  virtual TQGM_MeshInformationHandler* GetInformationHandler() const;
  virtual TQGM_MeshInformationHandler* NeedInformationHandler() = 0;
  virtual void ClearInformation() = 0;

  // The attachment of class T (by its kind), nullptr when there is none.
  template <class T>
  T* GetInformationOf() const {
    return dynamic_cast<T*>(GetInformation(T::KindIndex));
  }

  // Floods the shell of the start face through shared edges, tagging its faces with the value,
  // and sums their volume contributions; closed is false when a shell edge lacks a face. The
  // faces are appended to the list when one is given.
  float GetShellVolume(TMeshFaceRecord* startFace, int32_t tagValue, const TMMatrix* matrix,
                       bool& closed, TFastPointerList* faceList);
  void SetShellTag(TMeshFaceRecord* startFace, int32_t value);
  // Reverses every closed shell of negative volume; returns how many.
  int32_t FlipInvertedShells();
  bool AllFacesValid() const;
  bool HasDeletedFaces() const;
  float GetLongestEdgeLength() const;
  bool HasMoreOpenEdgesThan(int32_t limit) const;
  // Closes the quadrilateral bounded by a, b, c, d with a diagonal and two faces (a, b,
  // diagonal) and (diagonal, c, d); nullptr and nothing added when d/a or b/c share no node.
  TMeshFaceRecord* AddFaceSharingEdges(TMeshEdgeRecord* a, TMeshEdgeRecord* b, TMeshEdgeRecord* c,
                                       TMeshEdgeRecord* d, TMeshFaceRecord*& firstFace,
                                       TMeshFaceRecord*& secondFace);
  TMeshFaceRecord* AddFaceWithNewEdge(TMeshEdgeRecord* a, TMeshEdgeRecord* b, TMeshEdgeRecord* c,
                                      TMeshEdgeRecord* d);
  // One step along a chain of sharp edges (30 degrees, transformed angles): from the node, the
  // other sharp edge at it reached around the node from the face without crossing sharp
  // edges. Returns its other node and moves face and edge on; nullptr at the chain's end or
  // where it branches. Tags faces 1 and does not reset them.
  TMeshNodeRecord* FindNextSharpEdgeNode(const TMMatrix* matrix, TMeshFaceRecord*& face,
                                         TMeshNodeRecord* node, TMeshEdgeRecord*& edge);
};
