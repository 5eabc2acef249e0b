// Mesh records, the procedures on single records and the record-only algorithms of the abstract
// mesh: queries, tags, flood fills over shells and appending one mesh to another.
#include "mesh/QGM_Mesh.h"

#include "foundation/FastLists.h"
#include "foundation/ParallelParts.h"
#include "foundation/SystemInformation.h"
#include "mesh/QGM_MeshInformation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <vector>

// Works on triangle meshes whose face records point to three edges and whose edge records point to
// two nodes and up to two faces, so neighbours are found by following pointers. Procedures on
// single records supply normals, angles, areas and signed volumes, and the mesh methods build
// their queries and checks on them. Larger passes cut the index range into parts for several
// threads, and a part writes only to its own records or buffer slots. Flood fills keep their own
// stack and mark visited faces in the face tags. The tags are therefore shared scratch state: a
// flood needs them reset first and leaves its own marks behind.
TMeshNodeRecord QGM_DeletedNodeRecord{0.0f, 0.0f, 0.0f, -1};
// Both ends point at the deleted node record rather than at null, so following Node1 or Node2
// still reaches a record. The face slots are null.
TMeshEdgeRecord QGM_DeletedEdgeRecord{.Node1 = &QGM_DeletedNodeRecord,
                                      .Node2 = &QGM_DeletedNodeRecord,
                                      .Face1 = nullptr,
                                      .Face2 = nullptr,
                                      .Index = -1,
                                      .Tag = -1};
// All three slots hold the same deleted edge, so QGM_IsFaceValid rejects this record.
TMeshFaceRecord QGM_DeletedFaceRecord{&QGM_DeletedEdgeRecord, &QGM_DeletedEdgeRecord,
                                      &QGM_DeletedEdgeRecord, -1, -1};

namespace {

TVector3f Sub(TVector3f a, TVector3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVector3f Scale(TVector3f a, float f) { return {a.x * f, a.y * f, a.z * f}; }
float Dot(TVector3f a, TVector3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TVector3f Cross(TVector3f a, TVector3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(TVector3f a) { return std::sqrt(Dot(a, a)); }
float Distance(TVector3f a, TVector3f b) { return Length(Sub(a, b)); }

// A vector no longer than the epsilon comes back unscaled, which avoids dividing by a length near
// zero. CosineOfNormals recognises such a result by its length and answers 0.
TVector3f NormalisedAboveEpsilon(TVector3f n) {
  const float length = Length(n);
  return length > QGM_MeshEpsilon ? Scale(n, 1.0f / length) : n;
}

// The whole-mesh passes below go over ranges of at least this many faces or edges on the
// pool's threads; smaller meshes stay on the calling thread.
constexpr size_t PassGrain = 32768;

// One setting for the whole process, where 0 means one thread per processor. It is read without a
// lock and more than once in a pass, so change it only while no pass is running.
size_t& PassThreadSetting() {
  static size_t threads = 0;
  return threads;
}

size_t PassThreads() {
  const size_t set = PassThreadSetting();
  return set > 0 ? set : static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
}

// The parts a pass over count faces or edges is cut into: about four per thread, none below
// PassGrain items (one for a small mesh). They depend on the threads, never the results.
size_t PassParts(int32_t count) {
  // With 4 threads, 100000 faces give 100000 / 32768 = 3 parts, while 1000000 would give 30 and
  // are capped at 16. A count of zero or less still gives one part.
  return std::clamp<size_t>(static_cast<size_t>(std::max(count, 0)) / PassGrain, 1,
                            4 * PassThreads());
}

// Calls f(part, begin, end) for each of the parts of 0 .. count, on the pool's threads.
template <class F>
void ForEachPassPart(int32_t count, size_t parts, const F& f) {
  // The products below are taken in 64 bits because count times part number can exceed 32 bits.
  // The end of one part is computed exactly as the begin of the next, so nothing is skipped or
  // done twice: a count of 10 in 3 parts gives 0..3, 3..6 and 6..10.
  const auto total = static_cast<int64_t>(std::max(count, 0));
  const auto n = static_cast<int64_t>(parts);
  parallelparts::ForEachPart(parts, PassThreads(), [&](size_t part) {
    const auto p = static_cast<int64_t>(part);
    f(part, static_cast<int32_t>(total * p / n), static_cast<int32_t>(total * (p + 1) / n));
  });
}

// True when test(i) holds for some i in 0 .. count; once a part finds one the others stop.
template <class TTest>
bool AnyOf(int32_t count, const TTest& test) {
  // The flag carries no other data between the threads, so relaxed access is enough while the
  // parts run. The test is called from several threads at once and must only read the mesh.
  std::atomic<bool> found{false};
  ForEachPassPart(count, PassParts(count), [&](size_t, int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end && !found.load(std::memory_order_relaxed); ++i)
      if (test(i)) found.store(true, std::memory_order_relaxed);
  });
  return found.load();
}

// A null matrix means no transformation. The point is a copy, so the caller's value stays as it
// was.
TVector3f TransformedPoint(TVector3f p, const TMMatrix* matrix) {
  if (matrix != nullptr) matrix->TransformRecord(p);
  return p;
}

// For differences of two positions, which take the matrix through RotateXYZ instead of
// TransformRecord.
TVector3f TransformedDirection(TVector3f d, const TMMatrix* matrix) {
  if (matrix != nullptr) matrix->RotateXYZ(d.x, d.y, d.z);
  return d;
}

// Nodes in order of x, then y, then z, where the matrix places them.
template <typename PositionOf>
bool NodeLess(const TMeshNodeRecord* a, const TMeshNodeRecord* b, PositionOf positionOf) {
  const TVector3f p = positionOf(a);
  const TVector3f q = positionOf(b);
  // Two nodes at one place are told apart by where they are stored.
  return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z) ||
         (std::tie(p.x, p.y, p.z) == std::tie(q.x, q.y, q.z) &&
          std::less<const TMeshNodeRecord*>{}(a, b));
}

// A closed chain has no first node of its own: it is listed from its least node on towards
// the lesser of that node's neighbours, so that the circle fitted from it is the same, to the
// last bit, whichever of its edges was clicked.
template <typename PositionOf>
void OrderClosedChain(std::vector<TMeshNodeRecord*>& chain, PositionOf positionOf) {
  const auto less = [&](const TMeshNodeRecord* a, const TMeshNodeRecord* b) {
    return NodeLess(a, b, positionOf);
  };
  // The chain needs at least two nodes, as chain[1] is read below. For C D A B with A the least,
  // the rotation gives A B C D, and if D is less than B the reversal makes it A D C B.
  std::rotate(chain.begin(), std::min_element(chain.begin(), chain.end(), less), chain.end());
  if (less(chain.back(), chain[1])) std::reverse(chain.begin() + 1, chain.end());
}

// A chain that does not close is walked from the clicked edge's Node1 to one end and then
// from its Node2 to the other: it is listed from end to end instead, from its lesser end, so
// that the fit takes its nodes a third of the chain apart whichever of its edges was clicked.
template <typename PositionOf>
void OrderOpenChain(std::vector<TMeshNodeRecord*>& chain, size_t fromNode1,
                    PositionOf positionOf) {
  // The first fromNode1 entries run outwards from the edge's Node1. In a chain A B C D clicked at
  // edge B-C, the walks list B A and then C D, and reversing the first two entries gives A B C D.
  std::reverse(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(fromNode1));
  if (NodeLess(chain.back(), chain.front(), positionOf)) std::reverse(chain.begin(), chain.end());
}

// Positions count from 0, and any value other than 0 or 1 selects Edge3, so callers must keep to
// 0..2.
TMeshEdgeRecord* EdgeAt(const TMeshFaceRecord* face, int32_t position) {
  switch (position) {
    case 0: return face->Edge1;
    case 1: return face->Edge2;
    default: return face->Edge3;
  }
}

bool EdgeHasNode(const TMeshEdgeRecord* edge, const TMeshNodeRecord* node) {
  return edge->Node1 == node || edge->Node2 == node;
}

bool EdgeJoins(const TMeshEdgeRecord* edge, const TMeshNodeRecord* a, const TMeshNodeRecord* b) {
  return (edge->Node1 == a && edge->Node2 == b) || (edge->Node1 == b && edge->Node2 == a);
}

// The corners keep the order in which QGM_GetFaceNodes delivers them. That order fixes the
// direction of the normal and the sign of the volume, so it must not be sorted or rearranged here.
std::array<TMeshNodeRecord*, 3> FaceNodes(const TMeshFaceRecord* face) {
  std::array<TMeshNodeRecord*, 3> nodes{};
  QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
  return nodes;
}

std::array<TVector3f, 3> FacePositions(const TMeshFaceRecord* face) {
  const auto nodes = FaceNodes(face);
  return {QGM_NodePosition(nodes[0]), QGM_NodePosition(nodes[1]), QGM_NodePosition(nodes[2])};
}

// 0 when either normal is degenerate.
float CosineOfNormals(TVector3f a, TVector3f b) {
  const float lengthA = Length(a);
  const float lengthB = Length(b);
  float cosine = 0.0f;
  // A near-zero normal has no direction to compare, so the cosine stays 0. Rounding can push the
  // quotient of two parallel normals just past 1, which is brought back to exactly 1 or -1.
  if (lengthA > QGM_MeshEpsilon && lengthB > QGM_MeshEpsilon) {
    cosine = Dot(a, b) / (lengthA * lengthB);
    if (std::fabs(cosine) >= 1.0f) cosine = cosine < 0.0f ? -1.0f : 1.0f;
  }
  return cosine;
}

// The result is in radians, from 0 to pi. A degenerate normal has cosine 0 and so counts as 90
// degrees, which makes its edges sharp for the 5 and 30 degree limits used below.
float AngleOfNormals(TVector3f a, TVector3f b) {
  return std::acos(std::clamp(CosineOfNormals(a, b), -1.0f, 1.0f));
}

float TriangleArea(TVector3f a, TVector3f b, TVector3f c) {
  return 0.5f * Length(Cross(Sub(b, a), Sub(c, a)));
}

// Whether a face at the edge's position runs the edge towards the given end, by the next edge
// of the face containing that end: the orientation test of the closedness and shell checks.
bool NextEdgeHasNode(const TMeshFaceRecord* face, int32_t position, const TMeshNodeRecord* node) {
  // The modulo makes Edge1 the successor of Edge3. If the next edge contains the node, the face
  // leaves the edge at position through that node.
  return EdgeHasNode(EdgeAt(face, (position + 1) % 3), node);
}

// An edge of two faces that both faces run in the same direction.
bool RunSameWay(const TMeshEdgeRecord* edge) {
  uint8_t position1 = 0;
  uint8_t position2 = 0;
  // An edge that lacks a face, or that one of its faces does not list, counts as not running the
  // same way, so open edges have to be caught by a separate test.
  if (!QGM_GetEdgePositionsInFaces(edge, position1, position2)) return false;
  // If Face1 leaves the edge at Node1, it runs the edge backwards. Properly joined faces run it in
  // opposite directions, so Face1 backwards goes with Face2 forwards and the two flags are equal.
  // Flags of true and false mean that both run backwards, false and true that both run forwards.
  const bool face1Backwards = NextEdgeHasNode(edge->Face1, position1, edge->Node1);
  const bool face2Forwards = NextEdgeHasNode(edge->Face2, position2, edge->Node2);
  return face1Backwards != face2Forwards;
}

using TFaceStack = std::vector<TMeshFaceRecord*>;

// Counts the sharp sides of an edge seen from a popped face of a flood around the popped face's
// smooth region: a face slot already tagged is skipped, a smooth neighbour is pushed.
template <class AngleOf>
int32_t CountSharpSides(const TMeshEdgeRecord* edge, const TMeshFaceRecord* popped,
                        float limitRadians, bool countBorders, TFaceStack& stack, AngleOf angleOf) {
  // The popped face must already carry a nonzero tag. It occupies one of the edge's two slots
  // itself, and with tag 0 it would be compared with itself, found smooth at angle 0 and pushed
  // again without end.
  int32_t sharp = 0;
  for (TMeshFaceRecord* other : {edge->Face1, edge->Face2}) {
    if (other == nullptr) {
      if (countBorders) ++sharp;
      continue;
    }
    if (other->Tag != 0) continue;
    // An angle equal to the limit counts as sharp. The smooth neighbour is pushed untagged, so it
    // can be on the stack more than once before it is first popped.
    if (std::fabs(angleOf(popped, other)) >= limitRadians) {
      ++sharp;
    } else {
      stack.push_back(other);
    }
  }
  return sharp;
}

// Alongside, when given, is called once for each part of the pass with the part's number and
// the number of parts, on the part's thread.
void SumVolumeAndArea(const TQGM_VirtualMesh& mesh, float& volume, float& area,
                      const TMMatrix* matrix,
                      const std::function<void(size_t, size_t)>& alongside) {
  // Adds up the signed volume and the area of the live faces. Leading deleted faces are skipped
  // once, and the blocks then count from the first live face.
  const int32_t faceCount = mesh.GetFaceCount();
  int32_t first = 0;
  while (first < faceCount && !QGM_IsLiveFace(mesh.GetFace(first))) ++first;
  // Measuring from a corner of the mesh itself keeps the coordinates small, so single precision
  // loses less when the mesh lies far from the origin. With no live face the reference is the
  // origin and is not used.
  const TVector3f reference =
      first < faceCount ? FacePositions(mesh.GetFace(first))[0] : TVector3f{};
  // The faces' shares are worked out on the pool's threads and summed here in face order, so
  // that the sums are those of one pass whatever the number of threads. They are taken a block
  // of faces at a time into one small buffer: shares for all faces at once would be fresh
  // memory of 8 bytes a face, which costs more to fault in than the shares take to work out.
  // The pass over the first block runs alongside, in its parts.
  constexpr int32_t BlockFaces = 131072;
  const int32_t shareCount = std::max(faceCount - first, 0);
  std::vector<std::array<float, 2>> shares(
      static_cast<size_t>(std::min(shareCount, BlockFaces)));
  // Summed in double: millions of single-precision additions drift by tenths of a percent.
  double volumeSum = 0.0;
  double areaSum = 0.0;
  // The test for block 0 makes the loop run once even without live faces, so alongside is still
  // called and IsSolid still looks at the edges. A full block gives 131072 / 32768 = 4 parts.
  for (int32_t block = 0; block == 0 || block < shareCount; block += BlockFaces) {
    const int32_t count = std::min(shareCount - block, BlockFaces);
    const size_t parts = PassParts(count);
    ForEachPassPart(count, parts, [&](size_t part, int32_t begin, int32_t end) {
      if (block == 0 && alongside) alongside(part, parts);
      for (int32_t k = begin; k < end; ++k) {
        const TMeshFaceRecord* face = mesh.GetFace(first + block + k);
        auto& share = shares[static_cast<size_t>(k)];
        if (!QGM_IsLiveFace(face)) {
          // The buffer is reused from block to block, so a deleted face must write zeros or the
          // share of a face from the block before would be added again.
          share = {0.0f, 0.0f};
          continue;
        }
        QGM_GetFaceAreaAndVolume(face, share[0], share[1], reference, matrix);
      }
    });
    // This loop runs on the calling thread after the parts are done. Adding inside the parts would
    // make the rounding depend on how the faces were divided.
    for (int32_t k = 0; k < count; ++k) {
      volumeSum += shares[static_cast<size_t>(k)][0];
      areaSum += shares[static_cast<size_t>(k)][1];
    }
  }
  volume = static_cast<float>(volumeSum);
  area = static_cast<float>(areaSum);
}

}  // namespace

// ---- Element procedures -------------------------------------------------------------------

bool QGM_EdgesJoinSameNodes(const TMeshEdgeRecord* a, const TMeshEdgeRecord* b) {
  return EdgeJoins(a, b->Node1, b->Node2);
}

// A valid face has three different edges and three different corners, and its Edge3 joins the
// third corner back to the first, which closes the loop.
bool QGM_IsFaceValid(const TMeshFaceRecord* face) {
  const auto [a, b, c] = FaceNodes(face);
  if (!EdgeJoins(face->Edge3, a, c)) return false;
  if (face->Edge1 == face->Edge2 || face->Edge2 == face->Edge3 || face->Edge1 == face->Edge3)
    return false;
  return a != b && b != c && a != c;
}

// The normal follows the right-hand rule over the corners in order, so a face with its corner
// order reversed has the opposite normal. Its length is 1 unless the triangle is degenerate.
TVector3f QGM_GetFaceNormal(const TMeshFaceRecord* face) {
  const auto [a, b, c] = FacePositions(face);
  return NormalisedAboveEpsilon(Cross(Sub(b, a), Sub(c, a)));
}

TVector3f QGM_GetTransformedFaceNormal(const TMeshFaceRecord* face, const TMMatrix* matrix) {
  const auto [a, b, c] = FacePositions(face);
  TVector3f u = TransformedDirection(Sub(b, a), matrix);
  TVector3f v = TransformedDirection(Sub(c, a), matrix);
  // The cross product of two tiny sides could fall below the epsilon and stay unnormalised. A
  // positive factor leaves the direction alone: perpendicular sides of 0.0005 become 5 each, and
  // their product grows from 0.00000025 to 25. A side of length zero stays zero.
  if (Length(u) < 0.001f) u = Scale(u, 10000.0f);
  if (Length(v) < 0.001f) v = Scale(v, 10000.0f);
  return NormalisedAboveEpsilon(Cross(u, v));
}

float QGM_GetFaceAngle(const TMeshFaceRecord* a, const TMeshFaceRecord* b) {
  return AngleOfNormals(QGM_GetFaceNormal(a), QGM_GetFaceNormal(b));
}

// The cosine is worked out once here, in double, so that repeated tests against the same limit
// mostly compare cosines.
TQGM_AngleLimit::TQGM_AngleLimit(float radians)
    : Radians(radians), Cosine(std::cos(static_cast<double>(radians))) {}

bool QGM_IsNormalAngleAtLeast(TVector3f a, TVector3f b, const TQGM_AngleLimit& limit) {
  const float cosine = CosineOfNormals(a, b);
  // The arc cosine falls as the cosine rises: only a cosine close to the limit's needs it.
  if (cosine > limit.Cosine + 1e-5) return false;
  if (cosine < limit.Cosine - 1e-5) return true;
  return std::fabs(AngleOfNormals(a, b)) >= limit.Radians;
}

float QGM_GetTransformedFaceAngle(const TMeshFaceRecord* a, const TMeshFaceRecord* b,
                                  const TMMatrix* matrix) {
  return AngleOfNormals(QGM_GetTransformedFaceNormal(a, matrix),
                        QGM_GetTransformedFaceNormal(b, matrix));
}

float QGM_GetEdgeLength(const TMeshEdgeRecord* edge) {
  return Distance(QGM_NodePosition(edge->Node1), QGM_NodePosition(edge->Node2));
}

bool QGM_FaceHasNode(const TMeshFaceRecord* face, const TMeshNodeRecord* node) {
  return QGM_GetNodePositionInFace(node, face) >= 0;
}

// For faces with three different corners, two neighbours over an edge give 2, faces that touch at
// a corner give 1, and two faces on the same corners give 3.
int32_t QGM_CountCommonNodes(const TMeshFaceRecord* a, const TMeshFaceRecord* b) {
  const auto nodesB = FaceNodes(b);
  int32_t common = 0;
  for (const TMeshNodeRecord* node : FaceNodes(a))
    common += static_cast<int32_t>(std::count(nodesB.begin(), nodesB.end(), node));
  return common;
}

// The limit is in radians and must be exceeded, unlike in CountSharpSides, where an equal angle is
// already sharp. A border edge with one face is sharp at any limit, and an edge without faces is
// not.
bool QGM_IsSharpEdge(const TMeshEdgeRecord* edge, float limit) {
  switch (QGM_GetEdgeFaceCount(edge)) {
    case 0: return false;
    case 1: return true;
    default: return QGM_GetFaceAngle(edge->Face1, edge->Face2) > limit;
  }
}

bool QGM_GetEdgePositionsInFaces(const TMeshEdgeRecord* edge, uint8_t& positionInFace1,
                                 uint8_t& positionInFace2) {
  if (edge->Face1 == nullptr || edge->Face2 == nullptr) return false;
  const auto find = [edge](const TMeshFaceRecord* face, uint8_t& position) {
    for (int32_t i = 0; i < 3; ++i) {
      if (EdgeAt(face, i) == edge) {
        position = static_cast<uint8_t>(i);
        return true;
      }
    }
    return false;
  };
  // Both searches run even if the first fails. When the result is false a position may be unset,
  // so callers must check the result before using either one.
  const bool found1 = find(edge->Face1, positionInFace1);
  const bool found2 = find(edge->Face2, positionInFace2);
  return found1 && found2;
}

// The result is null on an open border, where the other slot is empty, and also when the edge does
// not list the face at all.
TMeshFaceRecord* QGM_GetNeighbourFace(const TMeshFaceRecord* face, int32_t edgeNumber) {
  const TMeshEdgeRecord* edge = EdgeAt(face, edgeNumber);
  if (edge->Face2 == face) return edge->Face1;
  if (edge->Face1 == face) return edge->Face2;
  return nullptr;
}

// If the edges share both nodes, Node1 of the first edge wins. The result is null if they do not
// touch.
TMeshNodeRecord* QGM_GetCommonNode(const TMeshEdgeRecord* a, const TMeshEdgeRecord* b) {
  if (EdgeHasNode(b, a->Node1)) return a->Node1;
  if (EdgeHasNode(b, a->Node2)) return a->Node2;
  return nullptr;
}

int32_t QGM_GetNodePositionInFace(const TMeshNodeRecord* node, const TMeshFaceRecord* face) {
  const auto nodes = FaceNodes(face);
  for (int32_t i = 0; i < 3; ++i)
    if (nodes[i] == node) return i;
  return -1;
}

// The volume is the first output, despite the order in the name. It is that of the tetrahedron
// between the origin and the three moved corners, signed by the corner order: (1,0,0), (0,1,0),
// (0,0,1) give 1/6 and an area of 0.866. Over a closed, consistently oriented mesh the shares add
// up to the enclosed volume, whichever reference is taken; a single share means nothing on its
// own.
void QGM_GetFaceAreaAndVolume(const TMeshFaceRecord* face, float& volume, float& area,
                              TVector3f reference, const TMMatrix* matrix) {
  const auto [a, b, c] = FacePositions(face);
  const TVector3f p = TransformedPoint(Sub(a, reference), matrix);
  const TVector3f q = TransformedPoint(Sub(b, reference), matrix);
  const TVector3f s = TransformedPoint(Sub(c, reference), matrix);
  area = TriangleArea(p, q, s);
  volume = Dot(p, Cross(q, s)) / 6.0f;
}

float QGM_GetFaceArea(const TMeshFaceRecord* face) {
  const auto [a, b, c] = FacePositions(face);
  return TriangleArea(a, b, c);
}

float QGM_GetTransformedFaceArea(const TMeshFaceRecord* face, const TMMatrix* matrix) {
  const auto [a, b, c] = FacePositions(face);
  return TriangleArea(TransformedPoint(a, matrix), TransformedPoint(b, matrix),
                      TransformedPoint(c, matrix));
}

void QGM_GetFaceSTLFacet(const TMeshFaceRecord* face, TSTLFacetRecord& facet,
                         const TMMatrix* matrix) {
  const auto corners = FacePositions(face);
  // The normal is worked out anew from the transformed sides, not by transforming the
  // untransformed normal, which would go wrong under uneven scaling.
  facet.Normal = QGM_GetTransformedFaceNormal(face, matrix);
  for (int32_t i = 0; i < 3; ++i) facet.Corners[i] = TransformedPoint(corners[i], matrix);
  facet.Attribute = 0;
}

float QGM_GetFaceQuality(const TMeshFaceRecord* face) {
  const auto [a, b, c] = FacePositions(face);
  const double ab = Distance(b, a);
  const double ac = Distance(c, a);
  const double bc = Distance(c, b);
  const double sum = ab * ab + ac * ac + bc * bc;
  // Avoids a division by almost nothing, and gives very small triangles quality 0 whatever their
  // shape.
  if (sum <= 0.0001) return 0.0f;
  // The factor makes an equilateral triangle score 1: with side 2 the area is 1.732 and the
  // squares sum to 12, so 6.928 * 1.732 / 12 = 1. A right triangle with sides 1, 1 and 1.414
  // scores 0.866, and a sliver comes close to 0.
  return static_cast<float>(4.0 * std::numbers::sqrt3 * TriangleArea(a, b, c) / sum);
}

// False means either that the face runs the edge from Node2 to Node1 or that the edge is not one
// of its sides; the caller cannot tell which.
bool QGM_IsEdgeForwardInFace(const TMeshEdgeRecord* edge, const TMeshFaceRecord* face) {
  const auto [a, b, c] = FaceNodes(face);
  const TMeshNodeRecord* n1 = edge->Node1;
  const TMeshNodeRecord* n2 = edge->Node2;
  return (n1 == a && n2 == b) || (n1 == b && n2 == c) || (n1 == c && n2 == a);
}

// ---- TQGM_VirtualMesh ---------------------------------------------------------------------

void TQGM_VirtualMesh::SaveToMeshStream(TStream&, const TMMatrix*) { throw EAbstractError(); }

// The base class has no format of its own, so a call that reaches it raises an error instead of
// writing nothing unnoticed.
void TQGM_VirtualMesh::SaveToCompactStream(TStream&, bool, const TMMatrix*) {
  throw EAbstractError();
}

void TQGM_VirtualMesh::SaveToSTL(TSTLWriter&, const TMMatrix*, bool, const TProgressEvent&) {
  throw EAbstractError();
}

// The box covers corners of live faces only, so a node that no face uses does not widen it.
// Without faces the box is all zeros; if all faces are deleted it keeps its start values, with
// each minimum at 1e20 above its maximum at -1e20. Callers can meet both cases.
TOutboxRecord TQGM_VirtualMesh::GetOutbox(const TMMatrix* matrix) const {
  TOutboxRecord box{};
  const int32_t faceCount = GetFaceCount();
  if (faceCount < 1) return box;
  constexpr float far = 1e20f;
  box.Minimum = {far, far, far, 0.0f};
  box.Maximum = {-far, -far, -far, 0.0f};
  // Each part makes its own box from the same start; joined in part order with the same
  // comparisons, they give the box of one pass in face order, down to the sign of a zero.
  std::vector<TOutboxRecord> boxes(PassParts(faceCount), box);
  ForEachPassPart(faceCount, boxes.size(), [&](size_t part, int32_t begin, int32_t end) {
    // Extended here and stored once: the parts' boxes share cache lines.
    TOutboxRecord own = boxes[part];
    for (int32_t i = begin; i < end; ++i) {
      const TMeshFaceRecord* face = GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      for (const TVector3f corner : FacePositions(face))
        TMVector(TransformedPoint(corner, matrix)).ExtendBox(own);
    }
    boxes[part] = own;
  });
  // A part that met only deleted faces still holds the start values, which cannot win any of these
  // comparisons.
  for (const TOutboxRecord& own : boxes) {
    if (own.Minimum.x < box.Minimum.x) box.Minimum.x = own.Minimum.x;
    if (own.Minimum.y < box.Minimum.y) box.Minimum.y = own.Minimum.y;
    if (own.Minimum.z < box.Minimum.z) box.Minimum.z = own.Minimum.z;
    if (own.Maximum.x > box.Maximum.x) box.Maximum.x = own.Maximum.x;
    if (own.Maximum.y > box.Maximum.y) box.Maximum.y = own.Maximum.y;
    if (own.Maximum.z > box.Maximum.z) box.Maximum.z = own.Maximum.z;
  }
  return box;
}

// The search visits each live face, and the smallest signed t wins, so without forwardOnly a hit
// at -5 beats one at 3. On a miss the result and nearestNode are null and distance stays at 1e10.
TMeshFaceRecord* TQGM_VirtualMesh::FindRayFace(const TMRay& ray, double& distance,
                                               TMeshNodeRecord*& nearestNode, bool forwardOnly,
                                               const TMMatrix* matrix) const {
  distance = 1e10;
  nearestNode = nullptr;
  TMeshFaceRecord* result = nullptr;
  const int32_t faceCount = GetFaceCount();
  for (int32_t i = 0; i < faceCount; ++i) {
    TMeshFaceRecord* face = GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    const auto nodes = FaceNodes(face);
    std::array<TVector3f, 3> corners{};
    for (int32_t k = 0; k < 3; ++k)
      corners[k] = TransformedPoint(QGM_NodePosition(nodes[k]), matrix);
    float t = 0.0f;
    int corner = 0;
    if (!ray.IntersectTriangle(corners[0], corners[1], corners[2], t, corner)) continue;
    // The margin of 0.01 keeps a forward ray that starts on a face from hitting that same face.
    if (t < distance && (!forwardOnly || t > 0.01f)) {
      distance = t;
      result = face;
      // The corner number counts from 1. Clamping it before the subtraction keeps the index inside
      // the array even for a number outside 1..3.
      nearestNode = nodes[std::clamp(corner, 1, 3) - 1];
    }
  }
  return result;
}

bool TQGM_VirtualMesh::FindTwoNearestRayHits(const TMRay& ray, float& first, float& second) const {
  first = 1e10f;
  second = 1e10f;
  bool hit = false;
  const int32_t faceCount = GetFaceCount();
  for (int32_t i = 0; i < faceCount; ++i) {
    const TMeshFaceRecord* face = GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    const auto [a, b, c] = FacePositions(face);
    float t = 0.0f;
    int corner = 0;
    if (!ray.IntersectTriangle(a, b, c, t, corner) || t >= second) continue;
    hit = true;
    // A new nearest hit moves the old one to second place. Hits at 7, 3 and 5 leave 3 and 5, and a
    // single hit leaves second at 1e10. Two faces hit at the same distance, as on a shared edge,
    // fill both places.
    if (t < first) {
      second = first;
      first = t;
    } else {
      second = t;
    }
  }
  return hit;
}

// Compares absolute distances, so a hit behind the origin of the ray can win, unlike in
// FindRayFace, where the sign counts.
TMeshFaceRecord* TQGM_VirtualMesh::FindClosestRayFace(const TMRay& ray) const {
  float best = 1e10f;
  TMeshFaceRecord* result = nullptr;
  const int32_t faceCount = GetFaceCount();
  for (int32_t i = 0; i < faceCount; ++i) {
    TMeshFaceRecord* face = GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    const auto [a, b, c] = FacePositions(face);
    float t = 0.0f;
    int corner = 0;
    if (ray.IntersectTriangle(a, b, c, t, corner) && std::fabs(t) < best) {
      best = std::fabs(t);
      result = face;
    }
  }
  return result;
}

void TQGM_VirtualMesh::GetVolumeAndArea(float& volume, float& area, const TMMatrix* matrix) const {
  SumVolumeAndArea(*this, volume, area, matrix, {});
}

// Moving the nodes rather than the faces' corners transforms a shared node exactly once. The edge
// order of the faces is untouched, so a mirroring matrix turns their orientation round.
void TQGM_VirtualMesh::TransformNodes(const TMMatrix& matrix) {
  const int32_t nodeCount = GetNodeCount();
  for (int32_t i = 0; i < nodeCount; ++i) {
    TMeshNodeRecord* node = GetNode(i);
    matrix.TransformXYZ(node->X, node->Y, node->Z);
  }
}

// One pass: each part sums its share of the faces' volumes and looks through its share of the
// edges for one that is open or run the same way by both of its faces (IsClosed and
// HasFlippedFaces at once).
bool TQGM_VirtualMesh::IsSolid() const {
  const int32_t edgeCount = GetEdgeCount();
  std::atomic<bool> unsound{false};
  float volume = 0.0f;
  float area = 0.0f;
  SumVolumeAndArea(*this, volume, area, nullptr, [&](size_t part, size_t parts) {
    // The number of parts comes from the faces, but the same proportional cut applied to the edge
    // count still covers each edge once. The calls run on several threads, so they share only the
    // atomic flag.
    const auto total = static_cast<int64_t>(edgeCount);
    const auto p = static_cast<int64_t>(part);
    const auto n = static_cast<int64_t>(parts);
    const auto end = static_cast<int32_t>(total * (p + 1) / n);
    for (auto i = static_cast<int32_t>(total * p / n);
         i < end && !unsound.load(std::memory_order_relaxed); ++i) {
      const TMeshEdgeRecord* edge = GetEdge(i);
      // The face count is tested first, so RunSameWay sees only edges with two faces.
      if (QGM_IsLiveEdge(edge) && (QGM_GetEdgeFaceCount(edge) != 2 || RunSameWay(edge)))
        unsound.store(true, std::memory_order_relaxed);
    }
  });
  // A volume of exactly 0 passes, so a mesh without live faces and edges counts as solid. A
  // negative sum means that the faces point inwards.
  return !unsound.load() && volume >= 0.0f;
}

// A single live edge with other than two faces makes the mesh open. A mesh without live edges
// counts as closed.
bool TQGM_VirtualMesh::IsClosed() const {
  return !AnyOf(GetEdgeCount(), [this](int32_t i) {
    const TMeshEdgeRecord* edge = GetEdge(i);
    return QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) != 2;
  });
}

bool TQGM_VirtualMesh::HasFlippedFaces() const {
  return AnyOf(GetEdgeCount(), [this](int32_t i) {
    const TMeshEdgeRecord* edge = GetEdge(i);
    return QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) == 2 && RunSameWay(edge);
  });
}

// Tests the direction by the faces' corner order and not by the next edge as RunSameWay does.
// Between two properly joined faces exactly one runs the edge from Node1 to Node2, so equal
// answers end the search.
bool TQGM_VirtualMesh::IsClosedAndOriented() const {
  const int32_t edgeCount = GetEdgeCount();
  for (int32_t i = 0; i < edgeCount; ++i) {
    const TMeshEdgeRecord* edge = GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    if (edge->Face1 == nullptr || edge->Face2 == nullptr) return false;
    if (QGM_IsEdgeForwardInFace(edge, edge->Face1) == QGM_IsEdgeForwardInFace(edge, edge->Face2))
      return false;
  }
  return true;
}

// Each record takes its own tag: the ranges run on the pass threads.
void TQGM_VirtualMesh::SetFaceTags(int32_t value) {
  QGM_ForEachPassRange(GetFaceCount(), [this, value](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      TMeshFaceRecord* face = GetFace(i);
      // Deleted faces keep their tag, so code that reads tags afterwards has to test for live
      // faces first.
      if (QGM_IsLiveFace(face)) face->Tag = value;
    }
  });
}

void TQGM_VirtualMesh::SetEdgeTags(int32_t value) {
  QGM_ForEachPassRange(GetEdgeCount(), [this, value](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      TMeshEdgeRecord* edge = GetEdge(i);
      if (QGM_IsLiveEdge(edge)) edge->Tag = value;
    }
  });
}

void TQGM_VirtualMesh::SetNodeTags(int32_t value) {
  QGM_ForEachPassRange(GetNodeCount(), [this, value](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) GetNode(i)->Tag = value;
  });
}

float TQGM_VirtualMesh::GetHitDistance(const TMMatrix* matrix, TVector3f origin,
                                       TVector3f direction) const {
  const TMRay ray{TMVector(origin), TMVector(direction)};
  double distance = 0.0;
  TMeshNodeRecord* nearest = nullptr;
  // Forward hits are accepted only above 0.01, so a result of 0 can only mean a miss.
  if (FindRayFace(ray, distance, nearest, true, matrix) == nullptr) return 0.0f;
  return static_cast<float>(distance);
}

bool TQGM_VirtualMesh::FindNearestSharpEdgeNodes(TMeshFaceRecord* startFace, TVector3f point,
                                                 TVector3f& node1Position, TVector3f& node2Position,
                                                 TVector3f& closestPoint, float& distance) {
  // Collects edges that bend by 5 degrees or more, and open borders. When nothing is found the
  // outputs keep the values the caller gave them.
  const std::vector<TSharpEdgeCandidate> candidates = CollectSharpEdges(startFace, 5.0f);
  const int32_t nearest = NearestSharpEdge(candidates, point, closestPoint, distance);
  if (nearest < 0) return false;
  node1Position = candidates[static_cast<size_t>(nearest)].Node1;
  node2Position = candidates[static_cast<size_t>(nearest)].Node2;
  return true;
}

// Floods from the start face over smooth edges and gathers the sharp or open edges that bound this
// region, each with the face it was seen from. Sharp edges beyond the region are not reached. The
// visited faces keep tag 1 afterwards.
std::vector<TSharpEdgeCandidate> TQGM_VirtualMesh::CollectSharpEdges(TMeshFaceRecord* startFace,
                                                                    float angleLimit) {
  std::vector<TSharpEdgeCandidate> candidates;
  if (startFace == nullptr) return candidates;
  // Marks left by an earlier flood would make CountSharpSides skip those faces.
  SetFaceTags(0);
  const float limit = std::numbers::pi_v<float> / 180.0f * angleLimit;
  TFaceStack stack{startFace};
  while (!stack.empty()) {
    TMeshFaceRecord* popped = stack.back();
    stack.pop_back();
    // The tag has to be set before the edges are looked at, as CountSharpSides relies on it. A
    // face stacked twice is also handled twice, so an edge may be listed twice, which does not
    // change which one is nearest.
    popped->Tag = 1;
    for (int32_t i = 0; i < 3; ++i) {
      TMeshEdgeRecord* edge = EdgeAt(popped, i);
      if (CountSharpSides(edge, popped, limit, true, stack, QGM_GetFaceAngle) == 0) continue;
      candidates.push_back(
          {edge, popped, QGM_NodePosition(edge->Node1), QGM_NodePosition(edge->Node2)});
    }
  }
  return candidates;
}

// Returns the index of the candidate nearest to the point, or -1, in which case closestPoint and
// distance are left alone. Of several candidates at the same distance the first one wins.
int32_t TQGM_VirtualMesh::NearestSharpEdge(const std::vector<TSharpEdgeCandidate>& candidates,
                                           TVector3f point, TVector3f& closestPoint,
                                           float& distance) {
  float best = 1e10f;
  int32_t result = -1;
  for (size_t i = 0; i < candidates.size(); ++i) {
    TVector3f foot{};
    // The start value of -1 fails the test for candidate >= 0 below, so a distance that was not
    // set cannot be taken for a hit.
    float candidate = -1.0f;
    if (!PointSegmentDistance(candidates[i].Node1, candidates[i].Node2, point, foot, candidate))
      continue;
    if (candidate >= 0.0f && candidate < best) {
      best = candidate;
      result = static_cast<int32_t>(i);
      distance = candidate;
      closestPoint = foot;
    }
  }
  return result;
}

TMeshEdgeRecord* TQGM_VirtualMesh::FindNearestSharpEdge(TMeshFaceRecord* startFace, TVector3f point,
                                                        TVector3f& closestPoint, float& distance,
                                                        TMeshFaceRecord*& face, float angleLimit) {
  const std::vector<TSharpEdgeCandidate> candidates = CollectSharpEdges(startFace, angleLimit);
  const int32_t nearest = NearestSharpEdge(candidates, point, closestPoint, distance);
  if (nearest < 0) return nullptr;
  face = candidates[static_cast<size_t>(nearest)].Face;
  return candidates[static_cast<size_t>(nearest)].Edge;
}

// Finds the one sharp edge that leads on from the node, other than the edge the walk arrived by.
// Only edges at the node are crossed, so the flood stays within the faces around it. The face tags
// must be 0 before the first step of a walk; the start face is taken whatever its tag, which lets
// the next step begin from the face returned by this one.
TMeshNodeRecord* TQGM_VirtualMesh::FindNextSharpEdgeNode(const TMMatrix* matrix,
                                                         TMeshFaceRecord*& face,
                                                         TMeshNodeRecord* node,
                                                         TMeshEdgeRecord*& edge) {
  const TMeshEdgeRecord* arrivedBy = edge;
  const float limit = std::numbers::pi_v<float> / 180.0f * 30.0f;
  const auto angleOf = [matrix](const TMeshFaceRecord* a, const TMeshFaceRecord* b) {
    return QGM_GetTransformedFaceAngle(a, b, matrix);
  };
  TMeshNodeRecord* result = nullptr;
  TMeshFaceRecord* resultFace = face;
  TMeshEdgeRecord* resultEdge = edge;
  TFaceStack stack{face};
  while (!stack.empty()) {
    TMeshFaceRecord* popped = stack.back();
    stack.pop_back();
    popped->Tag = 1;
    for (int32_t i = 0; i < 3; ++i) {
      TMeshEdgeRecord* candidate = EdgeAt(popped, i);
      if (candidate == arrivedBy || !EdgeHasNode(candidate, node)) continue;
      if (CountSharpSides(candidate, popped, limit, false, stack, angleOf) == 0) continue;
      // Face and edge are assigned only after the loop, so they keep the caller's values here.
      if (result != nullptr) return nullptr;  // the chain branches here
      result = candidate->Node1 == node ? candidate->Node2 : candidate->Node1;
      resultFace = popped;
      resultEdge = candidate;
    }
  }
  // These two hand the next step its starting face and the edge it arrived by. If nothing was
  // found they are the unchanged inputs.
  face = resultFace;
  edge = resultEdge;
  return result;
}

// Fits a circle through the chain of sharp edges nearest to the point. The steps are to find the
// edge, walk the chain from both of its ends, put the nodes in a fixed order, take the circle
// through three of them and count how many of the rest agree. The outputs may already be written
// when the result is false, so they are valid only with true.
bool TQGM_VirtualMesh::FindCircleAtSharpEdge(const TMMatrix* matrix, TMeshFaceRecord* startFace,
                                             TVector3f point, TVector3f& centre, TVector3f& point1,
                                             TVector3f& point2, TVector3f& point3, float& radius) {
  if (startFace == nullptr) return false;
  TVector3f closest{};
  float distance = 0.0f;
  TMeshFaceRecord* foundFace = nullptr;
  TMeshEdgeRecord* found =
      FindNearestSharpEdge(startFace, point, closest, distance, foundFace, 30.0f);
  if (found == nullptr) return false;
  // The search for the edge left tag 1 on the faces it visited, and the walk would pass over them.
  SetFaceTags(0);

  // Both walks start from the face at the found edge (the start face need not touch the chain).
  // A walk ends where the chain ends or branches, and also where it comes back to a node it
  // already has, so that a chain that closes on itself is walked once instead of for ever.
  std::vector<TMeshNodeRecord*> chain;
  std::unordered_set<const TMeshNodeRecord*> listed;
  const auto walk = [&](TMeshNodeRecord* from) {
    if (!listed.insert(from).second) return;
    chain.push_back(from);
    TMeshFaceRecord* face = foundFace;
    TMeshEdgeRecord* edge = found;
    TMeshNodeRecord* node = from;
    // Face and edge are passed by reference and move along with the walk, so each step leaves by
    // another edge than the one it came in on.
    while ((node = FindNextSharpEdgeNode(matrix, face, node, edge)) != nullptr) {
      if (!listed.insert(node).second) break;
      chain.push_back(node);
    }
  };
  walk(found->Node1);
  const size_t fromNode1 = chain.size();
  // The walk from Node1 that comes round to Node2 has listed a closed chain, in order.
  const bool closed = fromNode1 > 2 && chain.back() == found->Node2;
  // For a closed chain Node2 is already listed and this walk returns at once.
  walk(found->Node2);

  const size_t n = chain.size();
  // A circle needs three points, and both ordering functions rely on having at least two nodes.
  if (n <= 2) return false;
  const auto position = [matrix](const TMeshNodeRecord* node) {
    return TransformedPoint(QGM_NodePosition(node), matrix);
  };
  if (closed) {
    OrderClosedChain(chain, position);
  } else {
    OrderOpenChain(chain, fromNode1, position);
  }
  point1 = position(chain[0]);
  // With 10 nodes the points are numbers 0, 3 and 6, with 3 nodes they are 0, 1 and 2.
  // Neighbouring nodes would make the fit very sensitive to small errors in their positions.
  point2 = position(chain[n / 3]);
  point3 = position(chain[2 * (n / 3)]);
  try {
    centre = TriangleCircumcentre(point1, point2, point3);
  } catch (const EKorvane&) {
    // Points through which no circle can be fitted mean no result here, not an error for the
    // caller.
    return false;
  }
  radius = Distance(point1, centre);
  size_t onCircle = 0;
  for (const TMeshNodeRecord* node : chain)
    if (std::fabs(Distance(position(node), centre) - radius) < 0.1f) ++onCircle;
  // More than half of the nodes must lie within 0.1 of the radius: 6 of 10, or 4 of 7. The three
  // fitted nodes are counted too.
  return onCircle > n / 2;
}

void TQGM_VirtualMesh::InvertFaces() {
  const int32_t faceCount = GetFaceCount();
  for (int32_t i = 0; i < faceCount; ++i) {
    TMeshFaceRecord* face = GetFace(i);
    // Exchanging two edges reverses the loop. A face with edges AB, BC, CA has the corners A B C,
    // and with BC, AB, CA it has C B A.
    if (QGM_IsLiveFace(face)) std::swap(face->Edge1, face->Edge2);
  }
  TQGM_MeshInformationHandler* information = NeedInformationHandler();
  // Data kept per corner has to follow the reversed corners: the first and third change places and
  // the second stays. Leaving this out would attach the data to the wrong corners.
  for (int32_t i = 0; i < faceCount; ++i) information->PermuteFaceCorners(i, 2, 1, 0);
}

// Appends the used nodes, the live edges and the live faces of the source, in that order because
// each step needs the new indices of the one before. The source is not left untouched: its node
// tags are overwritten with indices and the tags of its live edges with the edge indices in this
// mesh.
void TQGM_VirtualMesh::AddMesh(TQGM_VirtualMesh& source, const TMMatrix* matrix, bool invert) {
  const int32_t sourceNodes = source.GetNodeCount();
  const int32_t sourceEdges = source.GetEdgeCount();
  const int32_t sourceFaces = source.GetFaceCount();

  // The node map is addressed by node tags, which must hold the indices.
  for (int32_t i = 0; i < sourceNodes; ++i) source.GetNode(i)->Tag = i;
  // The map serves twice. It first counts how many live edge ends use a node, and then each count
  // is replaced by the node's new index, or by -1 for an unused node, which is not copied.
  std::vector<int32_t> nodeMap(static_cast<size_t>(sourceNodes), 0);
  for (int32_t i = 0; i < sourceEdges; ++i) {
    const TMeshEdgeRecord* edge = source.GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    ++nodeMap[static_cast<size_t>(edge->Node1->Tag)];
    ++nodeMap[static_cast<size_t>(edge->Node2->Tag)];
  }
  for (int32_t i = 0; i < sourceNodes; ++i) {
    int32_t& entry = nodeMap[static_cast<size_t>(i)];
    if (entry < 1) {
      entry = -1;
      continue;
    }
    const TMeshNodeRecord* from = source.GetNode(i);
    TMeshNodeRecord* node = AddNode();
    // Relies on AddNode handing out a node whose tag is its index in this mesh.
    entry = node->Tag;
    node->X = from->X;
    node->Y = from->Y;
    node->Z = from->Z;
    if (matrix != nullptr) matrix->TransformXYZ(node->X, node->Y, node->Z);
  }
  for (int32_t i = 0; i < sourceEdges; ++i) {
    TMeshEdgeRecord* edge = source.GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    // Both ends were counted above, so neither map entry can be -1.
    const TMeshEdgeRecord* added = AddEdge(GetNode(nodeMap[static_cast<size_t>(edge->Node1->Tag)]),
                                           GetNode(nodeMap[static_cast<size_t>(edge->Node2->Tag)]));
    // The source edge's tag now holds the new edge's index, through which the face loop below
    // finds its three edges.
    edge->Tag = added->Index;
  }

  TQGM_MeshInformationHandler* information = NeedInformationHandler();
  const TQGM_MeshInformationHandler* sourceInformation = source.GetInformationHandler();
  // This has to come before the first AddFace, because it passes the number of faces present
  // before the merge.
  if (sourceInformation != nullptr) information->PrepareMerge(*sourceInformation, GetFaceCount());

  for (int32_t i = 0; i < sourceFaces; ++i) {
    const TMeshFaceRecord* from = source.GetFace(i);
    if (!QGM_IsLiveFace(from)) continue;
    TMeshFaceRecord* face =
        AddFace(GetEdge(from->Edge1->Tag), GetEdge(from->Edge2->Tag), GetEdge(from->Edge3->Tag));
    face->Tag = 0;
    if (invert) std::swap(face->Edge1, face->Edge2);
    if (sourceInformation != nullptr) {
      // The information is copied in the source's corner order first and only then reversed, to
      // match the edges exchanged above.
      information->CopyFaceInformation(face->Index, *sourceInformation, from->Index);
      if (invert) information->PermuteFaceCorners(face->Index, 2, 1, 0);
    }
  }
}

TQGM_MeshInformation* TQGM_VirtualMesh::GetInformation(TMeshInformationKind) const {
  return nullptr;
}

// A null handler tells AddMesh that the source has no face information to copy.
TQGM_MeshInformationHandler* TQGM_VirtualMesh::GetInformationHandler() const { return nullptr; }

// Sums the signed volume of all faces connected to the start face through edges. No face of the
// shell may carry tagValue beforehand, as such a face is taken as already counted and not entered.
// The volume describes a body only if closed comes back true. The face list is added to, not
// cleared.
float TQGM_VirtualMesh::GetShellVolume(TMeshFaceRecord* startFace, int32_t tagValue,
                                       const TMMatrix* matrix, bool& closed,
                                       TFastPointerList* faceList) {
  double volume = 0.0;
  closed = true;
  // Tagged before the loop, and neighbours are tagged when pushed, so each face enters the stack
  // and the sum exactly once.
  startFace->Tag = tagValue;
  const TVector3f reference = FacePositions(startFace)[0];
  TFaceStack stack{startFace};
  while (!stack.empty()) {
    TMeshFaceRecord* face = stack.back();
    stack.pop_back();
    if (faceList != nullptr) faceList->Add(face);
    float faceVolume = 0.0f;
    float faceArea = 0.0f;
    QGM_GetFaceAreaAndVolume(face, faceVolume, faceArea, reference, matrix);
    volume += faceVolume;
    for (int32_t i = 0; i < 3; ++i) {
      const TMeshEdgeRecord* edge = EdgeAt(face, i);
      for (TMeshFaceRecord* other : {edge->Face1, edge->Face2}) {
        if (other == nullptr) {
          closed = false;
        } else if (other->Tag != tagValue) {
          other->Tag = tagValue;
          stack.push_back(other);
        }
      }
    }
  }
  return static_cast<float>(volume);
}

// Spreads the value over the connected faces and stops at faces that already have it. A face may
// be stacked twice because it is tagged when popped, but the second visit only repeats the same
// work.
void TQGM_VirtualMesh::SetShellTag(TMeshFaceRecord* startFace, int32_t value) {
  TFaceStack stack{startFace};
  while (!stack.empty()) {
    TMeshFaceRecord* face = stack.back();
    stack.pop_back();
    face->Tag = value;
    // A deleted start face gets the tag, but its edges are not followed.
    if (!QGM_IsLiveFace(face)) continue;
    for (int32_t i = 0; i < 3; ++i) {
      const TMeshEdgeRecord* edge = EdgeAt(face, i);
      for (TMeshFaceRecord* other : {edge->Face1, edge->Face2})
        if (other != nullptr && other->Tag != value) stack.push_back(other);
    }
  }
}

// Tag 0 means not yet visited, 1 measured and 2 to be flipped. Each shell is judged on its own, so
// an inner shell that faces inwards is flipped as well. Open shells stay as they are, as their
// volume has no reliable sign. The result counts shells, not faces.
int32_t TQGM_VirtualMesh::FlipInvertedShells() {
  SetFaceTags(0);
  int32_t flipped = 0;
  const int32_t faceCount = GetFaceCount();
  for (int32_t i = 0; i < faceCount; ++i) {
    TMeshFaceRecord* face = GetFace(i);
    if (!QGM_IsLiveFace(face) || face->Tag != 0) continue;
    bool closed = false;
    const float volume = GetShellVolume(face, 1, nullptr, closed, nullptr);
    if (closed && volume < 0.0f) {
      // The shell's faces carry 1 at this point, so the new value 2 can spread over all of them,
      // and since 2 is not 0 the outer loop passes them by.
      SetShellTag(face, 2);
      ++flipped;
    }
  }
  TQGM_MeshInformationHandler* information = NeedInformationHandler();
  for (int32_t i = 0; i < faceCount; ++i) {
    TMeshFaceRecord* face = GetFace(i);
    if (!QGM_IsLiveFace(face) || face->Tag != 2) continue;
    // The same reversal as in InvertFaces, again with the corner information kept in step.
    std::swap(face->Edge1, face->Edge2);
    information->PermuteFaceCorners(face->Index, 2, 1, 0);
  }
  return flipped;
}

bool TQGM_VirtualMesh::AllFacesValid() const {
  return !AnyOf(GetFaceCount(), [this](int32_t i) {
    const TMeshFaceRecord* face = GetFace(i);
    return QGM_IsLiveFace(face) && !QGM_IsFaceValid(face);
  });
}

bool TQGM_VirtualMesh::HasDeletedFaces() const {
  return AnyOf(GetFaceCount(), [this](int32_t i) { return !QGM_IsLiveFace(GetFace(i)); });
}

// The result is 0 when there is no live edge.
float TQGM_VirtualMesh::GetLongestEdgeLength() const {
  float longest = 0.0f;
  const int32_t edgeCount = GetEdgeCount();
  for (int32_t i = 0; i < edgeCount; ++i) {
    const TMeshEdgeRecord* edge = GetEdge(i);
    if (QGM_IsLiveEdge(edge)) longest = std::max(longest, QGM_GetEdgeLength(edge));
  }
  return longest;
}

bool TQGM_VirtualMesh::HasMoreOpenEdgesThan(int32_t limit) const {
  int32_t open = 0;
  const int32_t edgeCount = GetEdgeCount();
  for (int32_t i = 0; i < edgeCount; ++i) {
    const TMeshEdgeRecord* edge = GetEdge(i);
    // Stops at the first edge beyond the limit, so a limit of 0 asks whether there is any such
    // edge. An edge without faces counts as open too.
    if (QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) != 2 && ++open > limit) return true;
  }
  return false;
}

// Fills a loop of four edges, given in order round it, with two faces. For corners P Q R S and
// edges PQ, QR, RS, SP, the common nodes are P and R, the new diagonal is PR, and the faces are
// PQ, QR, PR and PR, RS, SP. If either pair of edges has no common node, nothing is added and all
// results are null.
TMeshFaceRecord* TQGM_VirtualMesh::AddFaceSharingEdges(TMeshEdgeRecord* a, TMeshEdgeRecord* b,
                                                       TMeshEdgeRecord* c, TMeshEdgeRecord* d,
                                                       TMeshFaceRecord*& firstFace,
                                                       TMeshFaceRecord*& secondFace) {
  firstFace = nullptr;
  secondFace = nullptr;
  TMeshNodeRecord* x = QGM_GetCommonNode(d, a);
  TMeshNodeRecord* y = QGM_GetCommonNode(b, c);
  if (x == nullptr || y == nullptr) return nullptr;
  TMeshEdgeRecord* diagonal = AddEdge(x, y);
  firstFace = AddFace(a, b, diagonal);
  secondFace = AddFace(diagonal, c, d);
  return secondFace;
}

TMeshFaceRecord* TQGM_VirtualMesh::AddFaceWithNewEdge(TMeshEdgeRecord* a, TMeshEdgeRecord* b,
                                                      TMeshEdgeRecord* c, TMeshEdgeRecord* d) {
  TMeshFaceRecord* firstFace = nullptr;
  TMeshFaceRecord* secondFace = nullptr;
  return AddFaceSharingEdges(a, b, c, d, firstFace, secondFace);
}

// A value of 0 goes back to the number of processors.
void SetMeshPassThreads(size_t threads) { PassThreadSetting() = threads; }

size_t QGM_GetMeshPassThreads() { return PassThreads(); }

// The function may be called from several threads at once, with ranges that do not overlap, so it
// must not write to anything shared between them. A count of zero or less gives one empty range.
void QGM_ForEachPassRange(int32_t count, const std::function<void(int32_t, int32_t)>& f) {
  ForEachPassPart(count, PassParts(count),
                  [&](size_t, int32_t begin, int32_t end) { f(begin, end); });
}
