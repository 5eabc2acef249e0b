// The integer mesh: construction from a triangle mesh, the record functions, removal of
// zero-area faces, separation of duplicate edges and the way back into a triangle mesh.
#include "repair/QGB_IntegerMesh.h"

#include "foundation/LargeBlocks.h"
#include "foundation/MatrixHelpers.h"
#include "foundation/PriorityQueues.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_TriangleMapping.h"
#include "repair/ParallelRuns.h"
#include "repair/RepairRandom.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

namespace {

// The sentinels are constant objects: a write into one would fault at once instead of
// corrupting the meshes of other threads.
extern const TIntegerMeshNode RemovedNodeRecord;
extern const TIntegerMeshEdge RemovedEdgeRecord;
extern const TIntegerMeshFace RemovedFaceRecord;

// The three sentinels form a chain: the removed face names the removed edge three times, and the
// removed edge names this node twice. Walking from a removed face to its corners therefore meets
// no null pointer, but gives three equal corners at 0, 0, 0. Such a face computes as zero area, so
// callers test validity before geometry.
constexpr TIntegerMeshNode RemovedNodeRecord{0, 0, 0, -1};
constexpr TIntegerMeshEdge RemovedEdgeRecord{const_cast<TIntegerMeshNode*>(&RemovedNodeRecord),
                                             const_cast<TIntegerMeshNode*>(&RemovedNodeRecord),
                                             -1, 0, nullptr, nullptr};
constexpr TIntegerMeshFace RemovedFaceRecord{const_cast<TIntegerMeshEdge*>(&RemovedEdgeRecord),
                                             const_cast<TIntegerMeshEdge*>(&RemovedEdgeRecord),
                                             const_cast<TIntegerMeshEdge*>(&RemovedEdgeRecord),
                                             {0, 0, 0, 0, 0, 0},
                                             -1,
                                             0,
                                             0};

// The records store non-const pointers, so the sentinels must be handed out through a cast. A step
// that writes into an edge or a node's list first compares with the sentinel, as LinkFaceToEdge,
// UnlinkFaceFromEdge, RemoveEdge and LinkEdgeToNode do.
TIntegerMeshNode* RemovedNode() { return const_cast<TIntegerMeshNode*>(&RemovedNodeRecord); }
TIntegerMeshEdge* RemovedEdge() { return const_cast<TIntegerMeshEdge*>(&RemovedEdgeRecord); }

// Parameters of a face's corners in the order GetIntegerFaceNodes returns them: the first corner
// at (0, 0), the second at (1, 0), the third at (0, 1). An index from IndexOfNodeInIntegerFace can
// be used here directly.
constexpr TVector2f CornerParameters[3] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};

TVector3i PositionOf(const TIntegerMeshNode* node) { return {node->x, node->y, node->z}; }

TIntegerBox PointBox(const TIntegerMeshNode* n) { return {n->x, n->y, n->z, n->x, n->y, n->z}; }

void ExtendBox(TIntegerBox& box, const TIntegerMeshNode* n) {
  box.minX = std::min(box.minX, n->x);
  box.minY = std::min(box.minY, n->y);
  box.minZ = std::min(box.minZ, n->z);
  box.maxX = std::max(box.maxX, n->x);
  box.maxY = std::max(box.maxY, n->y);
  box.maxZ = std::max(box.maxZ, n->z);
}

// The normal of a, b, c, as long as twice the triangle's area. Each coordinate is widened before
// the subtraction, because the difference of two 32-bit values may need 33 bits. For (0,0,0),
// (2,0,0), (0,3,0) the result is (0, 0, 6), and the area is 3.
TIntegerNormal64 Cross(const TIntegerMeshNode* a, const TIntegerMeshNode* b,
                       const TIntegerMeshNode* c) {
  const int64_t ux = int64_t{b->x} - a->x, uy = int64_t{b->y} - a->y, uz = int64_t{b->z} - a->z;
  const int64_t vx = int64_t{c->x} - a->x, vy = int64_t{c->y} - a->y, vz = int64_t{c->z} - a->z;
  return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

// The scalar product of from→to and from→baseEnd, widened before subtracting as in Cross. With to
// equal to baseEnd it is the squared length.
int64_t Dot(const TIntegerMeshNode* from, const TIntegerMeshNode* to,
            const TIntegerMeshNode* baseEnd) {
  return (int64_t{to->x} - from->x) * (int64_t{baseEnd->x} - from->x) +
         (int64_t{to->y} - from->y) * (int64_t{baseEnd->y} - from->y) +
         (int64_t{to->z} - from->z) * (int64_t{baseEnd->z} - from->z);
}

// The fraction of the foot of p on the line from a to b.
float FootFraction(const TIntegerMeshNode* a, const TIntegerMeshNode* b,
                   const TIntegerMeshNode* p) {
  const int64_t length = Dot(a, b, b);
  // Ends at one position leave no line to project on; 0 places the foot at a and avoids a division
  // by zero.
  if (length == 0) return 0.0f;
  // Not clamped: a foot outside the segment gives a value below 0 or above 1. With a = (0,0,0), b
  // = (10,0,0) and p = (4,3,0) the products are 40 and 100, so the fraction is 0.4.
  return static_cast<float>(Dot(a, p, b)) / static_cast<float>(length);
}

TVector2f Blend(TVector2f a, TVector2f b, float t) {
  return {(1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y};
}

// Slots count from 0, while the fields count from 1. A number outside 0 to 2 falls through to
// edge3, so callers reduce theirs modulo 3 or loop below 3.
TIntegerMeshEdge* EdgeSlot(TIntegerMeshFace* face, int32_t number) {
  switch (number) {
    case 0: return face->edge1;
    case 1: return face->edge2;
    default: return face->edge3;
  }
}

// The face's edge between the two nodes, nullptr when it has none.
TIntegerMeshEdge* FaceEdgeJoining(TIntegerMeshFace* face, const TIntegerMeshNode* p,
                                  const TIntegerMeshNode* q) {
  for (int32_t k = 0; k < 3; ++k)
    if (IntegerEdgeJoins(EdgeSlot(face, k), p, q)) return EdgeSlot(face, k);
  return nullptr;
}

// The face across the edge, nullptr at a border. The face passed in must be one of the edge's two:
// for a stranger the result is simply face1.
TIntegerMeshFace* OtherFace(const TIntegerMeshEdge* edge, const TIntegerMeshFace* face) {
  return edge->face1 == face ? edge->face2 : edge->face1;
}

bool FaceUsesEdge(const TIntegerMeshFace* face, const TIntegerMeshEdge* edge) {
  return face->edge1 == edge || face->edge2 == edge || face->edge3 == edge;
}

// The slot number is kept, and with it the order of the face's corners. Just the face's side of
// the connection changes; the links in the two edges are left to the caller, who pairs this with
// UnlinkFaceFromEdge and LinkFaceToEdge.
void ReplaceEdgeSlot(TIntegerMeshFace* face, const TIntegerMeshEdge* from, TIntegerMeshEdge* to) {
  if (face->edge1 == from) face->edge1 = to;
  else if (face->edge2 == from) face->edge2 = to;
  else if (face->edge3 == from) face->edge3 = to;
}

// The source node's index: its tag, unless the tag was rewritten; then a map built once, by
// whichever thread needs it first.
class TSourceNodeIndex {
public:
  explicit TSourceNodeIndex(TQGM_VirtualMesh& source) : Source(source) {}

  // Can be called from several threads at once. The result is -1 for a node the source does not
  // hold.
  int32_t Of(const TMeshNodeRecord* node) {
    const int32_t tag = node->Tag;
    // The tag is believed only if looking it up leads back to this very node; a rewritten tag may
    // well lie in range and name another one.
    if (tag >= 0 && tag < Source.GetNodeCount() && Source.GetNode(tag) == node) return tag;
    // The other threads wait here until the map is complete. Afterwards it is just read, so the
    // lookup below needs no lock. As long as the tags hold good, the map is not built at all.
    std::call_once(MapBuilt, [this] {
      for (int32_t i = 0; i < Source.GetNodeCount(); ++i) Map.emplace(Source.GetNode(i), i);
    });
    const auto found = Map.find(node);
    return found == Map.end() ? -1 : found->second;
  }

private:
  TQGM_VirtualMesh& Source;
  std::once_flag MapBuilt;
  std::unordered_map<const TMeshNodeRecord*, int32_t> Map;
};

// Faces go into the queue under their index; the data word carries the index too, so that
// faces of equal priority leave in index order and runs repeat exactly.
void* QueueData(const TIntegerMeshFace* face) {
  // The 1 added keeps face 0 from becoming a null pointer, which the loop in RemoveZeroAreaFaces
  // takes for an empty queue. Face 0 travels as 1, and QueueIndex turns it back into 0.
  return reinterpret_cast<void*>(static_cast<uintptr_t>(face->index) + 1);
}
int32_t QueueIndex(void* data) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(data) - 1);
}

// The copies of the edge's ends, checked: both found, and the edge no longer than the mesh
// accepts.
std::pair<TIntegerMeshNode*, TIntegerMeshNode*> CheckedEnds(const TIntegerMesh& mesh,
                                                            TSourceNodeIndex& nodeIndex,
                                                            const TMeshEdgeRecord* edge) {
  TIntegerMeshNode* a = mesh.GetNode(nodeIndex.Of(edge->Node1));
  TIntegerMeshNode* b = mesh.GetNode(nodeIndex.Of(edge->Node2));
  if (a == nullptr || b == nullptr) throw EKorvane("topology is not sane");
  const int64_t dx = std::llabs(int64_t{b->x} - a->x);
  const int64_t dy = std::llabs(int64_t{b->y} - a->y);
  const int64_t dz = std::llabs(int64_t{b->z} - a->z);
  constexpr int64_t limit = TIntegerMesh::MaxEdgeLength;
  // The three single tests must come before the squares. A difference can reach almost 2^32, whose
  // square would overflow 64 bits; once each is known to be within the limit, no square exceeds
  // limit * limit.
  if (dx > limit || dy > limit || dz > limit || dx * dx + dy * dy + dz * dz > limit * limit)
    throw EKorvane("invalid edge length");
  return {a, b};
}

// Links a face to an edge from any thread as linking the faces one after another in index
// order would: the lowest face that names the edge in face1 and, when more do, the highest
// of the others in face2. A face pushed out of face1 by a lower one is offered to face2 in
// its place, so that every face but the lowest is offered there once. The faces must lie in
// one run of records in index order, as reserved room gives them: their addresses are compared
// instead of their indexes, which would be read from records that other threads are writing.
void LinkInFaceOrder(TIntegerMeshFace* face, TIntegerMeshEdge* edge) {
  // std::less gives pointers a total order, which the built-in comparison promises only within one
  // array.
  const std::less<const TIntegerMeshFace*> before;
  // While the runs are at work these two fields must be touched through atomic_ref alone. Relaxed
  // order is enough, because just the pointers are compared and nothing is read through them.
  std::atomic_ref<TIntegerMeshFace*> first(edge->face1), second(edge->face2);
  TIntegerMeshFace* offered = face;
  TIntegerMeshFace* held = first.load(std::memory_order_relaxed);
  for (;;) {
    // A lower face already holds face1, so this one goes on to face2. Say faces 7, 3 and 5 arrive
    // in that order: 7 takes face1, 3 pushes it on to face2, and 5 finds 3 in front and 7 higher
    // behind, and is dropped. Linking 3, 5, 7 in turn also ends with 3 and 7.
    if (held != nullptr && !before(offered, held)) break;
    // A failed exchange, which the weak form may also report without cause, puts the present
    // holder into held, and the loop decides anew.
    if (first.compare_exchange_weak(held, offered, std::memory_order_relaxed)) {
      if (held == nullptr) return;
      offered = held;
      break;
    }
  }
  held = second.load(std::memory_order_relaxed);
  // face2 can only rise: the loop ends when the offered face is in or when a higher one, or the
  // same one, is found there.
  while ((held == nullptr || before(held, offered)) &&
         !second.compare_exchange_weak(held, offered, std::memory_order_relaxed)) {
  }
}

}  // namespace

// ---- record functions ----

bool FindIntegerGridCoordinate(float value, float unit, int32_t& cell) {
  // The quotient in doubles first: where it lies clearly inside a cell, the quotient in extended
  // precision, nearer still to the same exact quotient, lies in that cell too. Only a quotient
  // within a few of its last places of a cell's edge takes the extended division.
  const double quotient = static_cast<double>(value) / static_cast<double>(unit);
  // The bound is one less than the largest 32-bit value, so the floor of a quotient that passes
  // fits into the cell. A quotient that is not a number fails this comparison and reaches the
  // range test further down.
  if (std::fabs(quotient) < 2147483646.0) {
    const double below = std::floor(quotient);
    // A double carries 53 bits, so its rounding error is near 2^-53 of the quotient; 2^-45 leaves
    // room for 256 times that.
    const double margin = std::fabs(quotient) * 0x1p-45;
    // Both distances must be clear. For 0.75 with unit 0.5 the quotient 1.5 is half a cell from
    // either side and gives cell 1; -0.3 gives -0.6 and cell -1, since floor goes down, not
    // towards zero. 1.0 gives exactly 2, has no distance below, and takes the extended division.
    if (quotient - below > margin && below + 1 - quotient > margin) {
      cell = static_cast<int32_t>(below);
      return true;
    }
  }
  const long double floored =
      std::floor(static_cast<long double>(value) / static_cast<long double>(unit));
  // Written as a negated range test so that a quotient that is not a number, such as 0 divided by
  // 0, is refused together with infinities and values out of range. On false the cell keeps its
  // old value.
  if (!(floored >= std::numeric_limits<int32_t>::min() &&
        floored <= std::numeric_limits<int32_t>::max()))
    return false;
  cell = static_cast<int32_t>(floored);
  return true;
}

// The throwing form, for copying a mesh: a coordinate off the grid ends the construction instead
// of leaving a node with a wrong position.
int32_t IntegerGridCoordinate(float value, float unit) {
  int32_t cell = 0;
  if (!FindIntegerGridCoordinate(value, unit, cell))
    throw EKorvane("coordinate outside the integer grid");
  return cell;
}

const TIntegerMeshNode* IntegerRemovedNode() { return &RemovedNodeRecord; }
const TIntegerMeshEdge* IntegerRemovedEdge() { return &RemovedEdgeRecord; }
const TIntegerMeshFace* IntegerRemovedFace() { return &RemovedFaceRecord; }

// The corners come from the first two edges alone: c2 is the node they share, c1 the other end of
// edge1, c3 the other end of edge2. Hence edge1 joins c1 and c2, edge2 joins c2 and c3, and in a
// proper face edge3 joins c3 and c1. The order of the edges thus fixes the orientation, whatever
// direction each edge is stored in.
void GetIntegerFaceNodes(const TIntegerMeshFace* face, TIntegerMeshNode*& c1,
                         TIntegerMeshNode*& c2, TIntegerMeshNode*& c3) {
  TIntegerMeshNode* a = face->edge1->node1;
  TIntegerMeshNode* b = face->edge1->node2;
  TIntegerMeshNode* c = face->edge2->node1;
  TIntegerMeshNode* d = face->edge2->node2;
  if (b == c) {
    c1 = a, c2 = b, c3 = d;
  } else if (b == d) {
    // For example edge1 = P–Q and edge2 = R–Q share their second nodes, which gives P, Q, R.
    c1 = a, c2 = b, c3 = c;
  } else if (a == c) {
    c1 = b, c2 = a, c3 = d;
  } else {
    // Reached when no other pair matched; it relies on the two edges sharing a node, here a and d.
    c1 = b, c2 = a, c3 = c;
  }
}

// A test of connections, not of shape: three different edges, the third closing the loop between
// c3 and c1, and three different nodes. A face whose corners lie on one line passes;
// IsIntegerFaceDegenerate is the test for that.
bool IsIntegerFaceProper(const TIntegerMeshFace* face) {
  if (face->edge1 == face->edge2 || face->edge2 == face->edge3 || face->edge1 == face->edge3)
    return false;
  TIntegerMeshNode* c1;
  TIntegerMeshNode* c2;
  TIntegerMeshNode* c3;
  GetIntegerFaceNodes(face, c1, c2, c3);
  return IntegerEdgeJoins(face->edge3, c3, c1) && c1 != c2 && c2 != c3 && c1 != c3;
}

// One slot is enough to look at, because removal puts the sentinel into all three together. The
// same holds for the two nodes of an edge below.
bool IsIntegerFaceValid(const TIntegerMeshFace* face) {
  return face->edge1 != &RemovedEdgeRecord;
}

bool IsIntegerEdgeValid(const TIntegerMeshEdge* edge) {
  return edge->node1 != &RemovedNodeRecord;
}

// Compares edge records, not node pairs: two faces on duplicate edges between the same nodes do
// not count as neighbours. Meant for live faces, since removed ones all name the sentinel edge.
bool IntegerFacesShareEdge(const TIntegerMeshFace* f, const TIntegerMeshFace* g) {
  return FaceUsesEdge(g, f->edge1) || FaceUsesEdge(g, f->edge2) || FaceUsesEdge(g, f->edge3);
}

// Nodes are compared by address, so two nodes at one position count as different until
// MergeCoincidentNodes has joined them.
bool IntegerFacesShareNode(const TIntegerMeshFace* f, const TIntegerMeshFace* g) {
  TIntegerMeshNode* a[3];
  TIntegerMeshNode* b[3];
  GetIntegerFaceNodes(f, a[0], a[1], a[2]);
  GetIntegerFaceNodes(g, b[0], b[1], b[2]);
  for (const TIntegerMeshNode* p : a)
    for (const TIntegerMeshNode* q : b)
      if (p == q) return true;
  return false;
}

void GetIntegerFaceBox(const TIntegerMeshFace* face, TIntegerBox& box) {
  TIntegerMeshNode* c[3];
  GetIntegerFaceNodes(face, c[0], c[1], c[2]);
  box = PointBox(c[0]);
  ExtendBox(box, c[1]);
  ExtendBox(box, c[2]);
}

// Follows the order c1, c2, c3, so reversing a face's edge order reverses the normal.
TIntegerNormal64 GetIntegerFaceNormal(const TIntegerMeshFace* face) {
  TIntegerMeshNode* c1;
  TIntegerMeshNode* c2;
  TIntegerMeshNode* c3;
  GetIntegerFaceNodes(face, c1, c2, c3);
  return Cross(c1, c2, c3);
}

TVector3i GetIntegerFaceNormal32(const TIntegerMeshFace* face) {
  // Formed wide and cut to 32 bits: equal to the 32-bit products wherever those are exact.
  const TIntegerNormal64 n = GetIntegerFaceNormal(face);
  // The cut keeps the low 32 bits: a component of exactly 2^32 becomes 0. A zero vector from here
  // does not prove a zero area.
  return {static_cast<int32_t>(n.x), static_cast<int32_t>(n.y), static_cast<int32_t>(n.z)};
}

// Exact, without tolerance, and taken from the 64-bit normal: true when the three corners lie on
// one line or coincide.
bool IsIntegerFaceDegenerate(const TIntegerMeshFace* face) {
  const TIntegerNormal64 n = GetIntegerFaceNormal(face);
  return n.x == 0 && n.y == 0 && n.z == 0;
}

// Ties go to the lower axis: z must beat both others and y must beat x. A normal of (3, 5, 5)
// gives 1, while (5, 5, 5) and a zero normal give 0. The absolute values are 64 bits wide, so the
// lowest 32-bit value has one too.
int32_t GetIntegerFaceDominantAxis(const TIntegerMeshFace* face) {
  const TVector3i n = GetIntegerFaceNormal32(face);
  const int64_t ax = std::llabs(n.x), ay = std::llabs(n.y), az = std::llabs(n.z);
  if (az > ax && az > ay) return 2;
  return ay > ax ? 1 : 0;
}

void GetIntegerFacePointCoordinates(const TIntegerMeshFace* face, TVector3f point, float& u,
                                    float& v, float gridUnit) {
  TIntegerMeshNode* c[3];
  GetIntegerFaceNodes(face, c[0], c[1], c[2]);
  // The triangle is mapped in two dimensions by leaving out the axis along which its normal is
  // longest; of the three projections that one keeps the most area.
  const int32_t axis = GetIntegerFaceDominantAxis(face);
  // The two axes that remain, in an order that turns with the one left out: axis 2 gives y and x,
  // axis 1 gives x and z, axis 0 gives z and y.
  const int32_t first = (axis + 2) % 3;
  const int32_t second = (axis + 1) % 3;
  const auto coordinate = [](TVector3f p, int32_t k) { return k == 0 ? p.x : k == 1 ? p.y : p.z; };
  const auto project = [&](TVector3f p) -> TVector2f {
    return {coordinate(p, first), coordinate(p, second)};
  };
  // The nodes are brought into model units, since the point is given in them. For the result to
  // fit this face, gridUnit must be the unit its mesh was built with.
  const auto scaled = [gridUnit](const TIntegerMeshNode* n) -> TVector3f {
    return {static_cast<float>(n->x) * gridUnit, static_cast<float>(n->y) * gridUnit,
            static_cast<float>(n->z) * gridUnit};
  };
  TQGM_TriangleMapping mapping;
  SetupTriangleMapping(mapping, project(scaled(c[0])), project(scaled(c[1])),
                       project(scaled(c[2])));
  TVector2f parameter;
  GetTriangleMappingCoordinates(mapping, project(point), parameter);
  u = parameter.x;
  v = parameter.y;
}

int64_t GetIntegerEdgeSquaredLength(const TIntegerMeshEdge* edge) {
  const int64_t dx = int64_t{edge->node2->x} - edge->node1->x;
  const int64_t dy = int64_t{edge->node2->y} - edge->node1->y;
  const int64_t dz = int64_t{edge->node2->z} - edge->node1->z;
  return dx * dx + dy * dy + dz * dz;
}

bool IntegerEdgeJoins(const TIntegerMeshEdge* edge, const TIntegerMeshNode* a,
                      const TIntegerMeshNode* b) {
  return (edge->node1 == a && edge->node2 == b) || (edge->node1 == b && edge->node2 == a);
}

// Counts the two slots separately, because UnlinkFaceFromEdge may leave face1 empty while face2 is
// in use.
int32_t GetIntegerEdgeFaceCount(const TIntegerMeshEdge* edge) {
  return (edge->face1 != nullptr ? 1 : 0) + (edge->face2 != nullptr ? 1 : 0);
}

// The first corner that is no end of the edge; nullptr when each corner is one. It is the third
// corner only if the edge really belongs to the face.
TIntegerMeshNode* GetIntegerFaceOppositeNode(const TIntegerMeshFace* face,
                                             const TIntegerMeshEdge* edge) {
  TIntegerMeshNode* c[3];
  GetIntegerFaceNodes(face, c[0], c[1], c[2]);
  for (TIntegerMeshNode* n : c)
    if (n != edge->node1 && n != edge->node2) return n;
  return nullptr;
}

// The result is a corner number in the order of GetIntegerFaceNodes, or -1, which callers must
// test before using it as an index into CornerParameters.
int32_t IndexOfNodeInIntegerFace(const TIntegerMeshNode* node, const TIntegerMeshFace* face) {
  TIntegerMeshNode* c[3];
  GetIntegerFaceNodes(face, c[0], c[1], c[2]);
  for (int32_t i = 0; i < 3; ++i)
    if (c[i] == node) return i;
  return -1;
}

// True when node1 is followed by node2 on the way round the face; the remainder closes the way
// from the third corner to the first. False for the opposite direction, and also for an edge that
// is no side of the face.
bool IntegerEdgeRunsWithFace(const TIntegerMeshEdge* edge, const TIntegerMeshFace* face) {
  TIntegerMeshNode* c[3];
  GetIntegerFaceNodes(face, c[0], c[1], c[2]);
  for (int32_t i = 0; i < 3; ++i)
    if (edge->node1 == c[i] && edge->node2 == c[(i + 1) % 3]) return true;
  return false;
}

// ---- the mesh ----

// Frees the node-edge lists, the position map and the queue when an operation ends, also by an
// exception.
class TIntegerMesh::TTemporaries {
public:
  // Created before the lists, the map and the queue are set up, so that whichever of them exist
  // when the scope is left are released.
  explicit TTemporaries(TIntegerMesh& mesh) : Mesh(mesh) {}
  ~TTemporaries() {
    Mesh.FreeNodeEdgeLists();
    Mesh.PositionTree.reset();
    // The queue itself is a local of RemoveZeroAreaFaces, declared after this guard and so
    // destroyed before it. The pointer is just cleared here and must not be followed.
    Mesh.Queue = nullptr;
  }
  TTemporaries(const TTemporaries&) = delete;
  TTemporaries& operator=(const TTemporaries&) = delete;

private:
  TIntegerMesh& Mesh;
};

size_t TIntegerMesh::TPositionHash::operator()(const TVector3i& p) const {
  // The casts to unsigned 32 bits stop a negative coordinate from spreading its sign over the
  // upper half of the word. Different positions may still share a hash, so users of it compare
  // with TPositionEqual.
  uint64_t h = static_cast<uint32_t>(p.x);
  h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(p.y);
  h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(p.z);
  return static_cast<size_t>(h ^ (h >> 29));
}

bool TIntegerMesh::TPositionEqual::operator()(const TVector3i& p, const TVector3i& q) const {
  return p.x == q.x && p.y == q.y && p.z == q.z;
}

template <typename Position>
void TIntegerMesh::CopyNodes(int32_t nodeCount, const Position& position) {
  // Node i is the source's node i: the records are made at once and filled on several threads,
  // each run stopping at its first coordinate off the grid, before any edge is looked at.
  Nodes.NewRecords(nodeCount);
  repairwork::InParallelRuns(nodeCount, [&](int32_t first, int32_t end) {
    // A run writes just the records of its own range, so the runs need no lock between them.
    for (int32_t i = first; i < end; ++i) {
      const TVector3f p = position(i);
      TIntegerMeshNode* node = GetNode(i);
      node->x = IntegerGridCoordinate(p.x, GridUnit);
      node->y = IntegerGridCoordinate(p.y, GridUnit);
      node->z = IntegerGridCoordinate(p.z, GridUnit);
      node->index = i;
    }
  });
}

TIntegerMesh::TIntegerMesh(TQGM_VirtualMesh& source, float gridUnit, bool keepIndexes)
    : GridUnit(gridUnit) {
  const int32_t nodeCount = source.GetNodeCount();
  // Room for every record at once: a few large blocks instead of many small ones.
  Nodes.Reserve(nodeCount);
  Edges.Reserve(source.GetEdgeCount());
  Faces.Reserve(source.GetFaceCount());
  // The nodes must exist before the edges are copied: CheckedEnds looks the ends up in this mesh
  // and measures their distance on the grid.
  CopyNodes(nodeCount, [&source](int32_t i) -> TVector3f {
    const TMeshNodeRecord* from = source.GetNode(i);
    return {from->X, from->Y, from->Z};
  });
  const TQGM_MeshInformationHandler* sourceInformation = source.GetInformationHandler();
  // Without a handler in the source, Information stays null, and the editing steps test for that
  // before they keep any face data. It must be set up before the faces are copied, since both ways
  // of copying fill it.
  if (sourceInformation != nullptr) {
    Information = std::make_unique<TQGM_MeshInformationHandler>();
    Information->PrepareMerge(*sourceInformation, 0);
  }
  // Two ways to copy: in place, where removed records keep their numbers so that indexes agree
  // with the source, or closing up the gaps. The first tests each face as it is filled, so it
  // needs no test afterwards.
  if (keepIndexes) {
    CopyInPlace(source, sourceInformation);
    return;
  }
  CopyClosingUp(source);
  // CopyClosingUp links faces without looking at their corners, so the whole mesh is tested once
  // here.
  if (!IsTopologySane()) throw EKorvane("topology is not sane");
}

TIntegerMesh::TIntegerMesh(TQGM_VirtualMesh& source, const std::vector<TVector3f>& positions,
                           float gridUnit)
    : GridUnit(gridUnit) {
  const int32_t nodeCount = source.GetNodeCount();
  // The positions replace the source's coordinates one for one, so their number must match before
  // they are read by node index.
  if (positions.size() != static_cast<size_t>(nodeCount)) throw EKorvane("topology is not sane");
  Nodes.Reserve(nodeCount);
  Edges.Reserve(source.GetEdgeCount());
  Faces.Reserve(source.GetFaceCount());
  CopyNodes(nodeCount, [&positions](int32_t i) { return positions[static_cast<size_t>(i)]; });
  Information = std::make_unique<TQGM_MeshInformationHandler>();
  // A null source handler tells the copy that there is no face information to take over.
  CopyInPlace(source, nullptr);
}

// Edge i and face j are the source's: every record is filled on several threads, each run
// stopping at its first fault, and an edge's faces land where linking the faces one after
// another in index order puts them. Only the removed records, which go on their stacks in
// index order, and the faces' information are left to one thread.
void TIntegerMesh::CopyInPlace(TQGM_VirtualMesh& source,
                               const TQGM_MeshInformationHandler* sourceInformation) {
  TSourceNodeIndex nodeIndex(source);
  const int32_t edgeCount = source.GetEdgeCount();
  // The records are made before the runs start, so that growing the buffer does not happen on
  // several threads.
  Edges.NewRecords(edgeCount);
  std::atomic<bool> removedEdges{false};
  repairwork::InParallelRuns(edgeCount, [&](int32_t first, int32_t end) {
    // Kept in a local and passed on once at the end of the run, which spares the threads a contest
    // for the shared flag with every removed edge.
    bool removed = false;
    for (int32_t i = first; i < end; ++i) {
      const TMeshEdgeRecord* edge = source.GetEdge(i);
      TIntegerMeshEdge* copy = GetEdge(i);
      copy->index = i;
      // A removed edge still gets its record and number, with the sentinel node at both ends, or
      // the indexes behind it would shift.
      if (!QGM_IsLiveEdge(edge)) {
        copy->node1 = copy->node2 = RemovedNode();
        removed = true;
        continue;
      }
      std::tie(copy->node1, copy->node2) = CheckedEnds(*this, nodeIndex, edge);
    }
    if (removed) removedEdges = true;
  });
  // A single pass in index order, so the stack's content does not depend on how the runs were
  // timed. It is skipped when no run met a removed edge.
  if (removedEdges)
    for (int32_t i = 0; i < edgeCount; ++i)
      if (!IsIntegerEdgeValid(GetEdge(i))) RemovedEdges.Push(GetEdge(i));

  const auto mapped = [&](const TMeshEdgeRecord* edge) -> TIntegerMeshEdge* {
    // The source's own number is checked by looking it up again. The edge must be live as well,
    // because here a removed edge has a copy too and would otherwise be accepted.
    const int32_t index = edge != nullptr ? edge->Index : -1;
    if (index < 0 || index >= edgeCount || source.GetEdge(index) != edge ||
        !QGM_IsLiveEdge(edge))
      return nullptr;
    return GetEdge(index);
  };
  const int32_t faceCount = source.GetFaceCount();
  // In the room the constructor reserved: one run in index order, as LinkInFaceOrder needs.
  Faces.NewRecords(faceCount);
  std::atomic<bool> removedFaces{false};
  // Starts after the edge runs have ended: the tests below read the nodes of edges that any of
  // those runs may have written.
  repairwork::InParallelRuns(faceCount, [&](int32_t first, int32_t end) {
    bool removed = false;
    for (int32_t j = first; j < end; ++j) {
      const TMeshFaceRecord* face = source.GetFace(j);
      TIntegerMeshFace* copy = GetFace(j);
      copy->index = j;
      if (!QGM_IsLiveFace(face)) {
        copy->edge1 = copy->edge2 = copy->edge3 = RemovedEdge();
        removed = true;
        continue;
      }
      TIntegerMeshEdge* e1 = mapped(face->Edge1);
      TIntegerMeshEdge* e2 = mapped(face->Edge2);
      TIntegerMeshEdge* e3 = mapped(face->Edge3);
      if (e1 == nullptr || e2 == nullptr || e3 == nullptr) throw EKorvane("topology is not sane");
      copy->edge1 = e1;
      copy->edge2 = e2;
      copy->edge3 = e3;
      // Tested before linking: a proper face names three different edges, so LinkInFaceOrder is
      // not given the same face twice for one edge.
      if (!IsIntegerFaceProper(copy)) throw EKorvane("topology is not sane");
      LinkInFaceOrder(copy, e1);
      LinkInFaceOrder(copy, e2);
      LinkInFaceOrder(copy, e3);
    }
    if (removed) removedFaces = true;
  });
  // NewFace takes records from this stack last in, first out, so the removed face with the highest
  // index is used again first.
  if (removedFaces)
    for (int32_t j = 0; j < faceCount; ++j)
      if (!IsIntegerFaceValid(GetFace(j))) RemovedFaces.Push(GetFace(j));
  // The copy at given positions has an empty handler, which takes nothing from the faces.
  if (Information != nullptr && sourceInformation != nullptr) {
    for (int32_t j = 0; j < faceCount; ++j) {
      // Told for removed faces too: the handler's count has to follow the face numbers, gaps
      // included.
      Information->NotifyFaceAdded(j + 1);
      const TMeshFaceRecord* face = source.GetFace(j);
      if (QGM_IsLiveFace(face))
        Information->CopyFaceInformation(j, *sourceInformation, face->Index);
    }
  }
}

// Removed source records are skipped and the live ones numbered anew, one after another.
void TIntegerMesh::CopyClosingUp(TQGM_VirtualMesh& source) {
  TSourceNodeIndex nodeIndex(source);
  const int32_t edgeCount = source.GetEdgeCount();
  // From source edge number to copy. With edge 1 of three removed, edges 0 and 2 become 0 and 1,
  // and the entry for 1 stays null. The nodes are not renumbered; CopyNodes has already copied
  // them all.
  std::vector<TIntegerMeshEdge*> edgeMap(static_cast<size_t>(edgeCount), nullptr);
  // The ends of every live edge found and checked on several threads, each run stopping at its
  // first fault; the records made afterwards in order.
  using TEnds = std::pair<TIntegerMeshNode*, TIntegerMeshNode*>;
  // The array starts without values, to save a pass over it. Each entry is therefore set to a null
  // pair before the live edges are looked up.
  const auto ends = std::make_unique_for_overwrite<TEnds[]>(static_cast<size_t>(edgeCount));
  repairwork::InParallelRuns(edgeCount, [&](int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
      const TMeshEdgeRecord* edge = source.GetEdge(i);
      ends[static_cast<size_t>(i)] = {nullptr, nullptr};
      if (QGM_IsLiveEdge(edge)) ends[static_cast<size_t>(i)] = CheckedEnds(*this, nodeIndex, edge);
    }
  });
  // One thread and source order: NewEdge takes its number from the record count, and the numbering
  // must come out the same on each run.
  for (int32_t i = 0; i < edgeCount; ++i) {
    const auto [a, b] = ends[static_cast<size_t>(i)];
    if (a != nullptr) edgeMap[static_cast<size_t>(i)] = NewEdge(a, b);
  }

  const TQGM_MeshInformationHandler* sourceInformation = source.GetInformationHandler();
  const auto mapped = [&](const TMeshEdgeRecord* edge) -> TIntegerMeshEdge* {
    const int32_t index = edge != nullptr ? edge->Index : -1;
    // Needs no test for a live edge, unlike the copy in place: the map already holds null for
    // removed ones.
    if (index < 0 || index >= edgeCount || source.GetEdge(index) != edge) return nullptr;
    return edgeMap[static_cast<size_t>(index)];
  };
  const int32_t faceCount = source.GetFaceCount();
  for (int32_t j = 0; j < faceCount; ++j) {
    const TMeshFaceRecord* face = source.GetFace(j);
    if (!QGM_IsLiveFace(face)) continue;
    TIntegerMeshEdge* e1 = mapped(face->Edge1);
    TIntegerMeshEdge* e2 = mapped(face->Edge2);
    TIntegerMeshEdge* e3 = mapped(face->Edge3);
    if (e1 == nullptr || e2 == nullptr || e3 == nullptr) throw EKorvane("topology is not sane");
    TIntegerMeshFace* copy = static_cast<TIntegerMeshFace*>(Faces.NewRecord());
    copy->edge1 = e1;
    copy->edge2 = e2;
    copy->edge3 = e3;
    copy->index = Faces.Count() - 1;
    LinkFaceToEdge(copy, e1);
    LinkFaceToEdge(copy, e2);
    LinkFaceToEdge(copy, e3);
    // When Information exists the source had a handler, for the constructor makes the one just
    // from the other. The face is announced first, then its data is copied from the old number to
    // the new one.
    if (Information != nullptr) {
      Information->NotifyFaceAdded(Faces.Count());
      Information->CopyFaceInformation(copy->index, *sourceInformation, face->Index);
    }
  }
}

TIntegerMesh::~TIntegerMesh() = default;

TIntegerMeshNode* TIntegerMesh::GetNode(int32_t index) const {
  return static_cast<TIntegerMeshNode*>(Nodes.GetRecord(index));
}
TIntegerMeshEdge* TIntegerMesh::GetEdge(int32_t index) const {
  return static_cast<TIntegerMeshEdge*>(Edges.GetRecord(index));
}
TIntegerMeshFace* TIntegerMesh::GetFace(int32_t index) const {
  return static_cast<TIntegerMeshFace*>(Faces.GetRecord(index));
}

// Takes in all nodes, also those without edges. A mesh without nodes gives the zero box.
void TIntegerMesh::GetOutbox(TIntegerBox& box) const {
  box = {0, 0, 0, 0, 0, 0};
  for (int32_t i = 0; i < GetNodeCount(); ++i) {
    const TIntegerMeshNode* n = GetNode(i);
    // The first node replaces the zero box; extending it instead would draw the origin into the
    // result.
    if (i == 0) box = PointBox(n);
    else ExtendBox(box, n);
  }
}

bool TIntegerMesh::HasDegenerateFaces() const {
  for (int32_t i = 0; i < GetFaceCount(); ++i) {
    const TIntegerMeshFace* face = GetFace(i);
    // The validity test comes first, because a removed face reads as one with zero area.
    if (IsIntegerFaceValid(face) && IsIntegerFaceDegenerate(face)) return true;
  }
  return false;
}

void TIntegerMesh::SetAllFaceMarks(int32_t value) {
  for (int32_t i = 0; i < GetFaceCount(); ++i) GetFace(i)->mark = value;
}

// Checks the way from faces to edges to nodes, not the links back from edges to faces. The shared
// flag merely lets the other runs stop early; the answer does not depend on which run finds the
// fault.
bool TIntegerMesh::IsTopologySane() const {
  std::atomic<bool> sane{true};
  repairwork::InParallelRuns(GetFaceCount(), [&](int32_t first, int32_t end) {
    for (int32_t i = first; i < end && sane.load(std::memory_order_relaxed); ++i) {
      const TIntegerMeshFace* face = GetFace(i);
      if (IsIntegerFaceValid(face) && !IsIntegerFaceProper(face)) {
        sane = false;
        return;
      }
    }
  });
  return sane;
}

// ---- editing steps ----

TIntegerMeshNode* TIntegerMesh::NewNode(TVector3i position) {
  auto* node = static_cast<TIntegerMeshNode*>(Nodes.NewRecord());
  node->x = position.x;
  node->y = position.y;
  node->z = position.z;
  node->index = Nodes.Count() - 1;
  // While an operation has the position map and the node-edge lists in use, a new node must enter
  // both: the map so that its grid point counts as taken, the lists because they are indexed by
  // node number and need a head for each.
  if (PositionTree != nullptr) PositionTree->emplace(position, node);
  if (NodeEdgeEntries != nullptr) NodeEdgeHeads.push_back(nullptr);
  return node;
}

// Makes a fresh record and does not draw on the removed edges. The face links are not set here, so
// LinkFaceToEdge depends on the new record having both null. Nor is the edge entered in the
// node-edge lists; that takes LinkEdgeToNode.
TIntegerMeshEdge* TIntegerMesh::NewEdge(TIntegerMeshNode* a, TIntegerMeshNode* b) {
  auto* edge = static_cast<TIntegerMeshEdge*>(Edges.NewRecord());
  edge->node1 = a;
  edge->node2 = b;
  edge->index = Edges.Count() - 1;
  return edge;
}

TIntegerMeshFace* TIntegerMesh::NewFace(TIntegerMeshEdge* e1, TIntegerMeshEdge* e2,
                                        TIntegerMeshEdge* e3) {
  TIntegerMeshFace* face;
  // The record removed last is used again first and keeps its number, so Information is told just
  // when the face count grows. A pointer kept to a removed face may therefore soon point to a new
  // one.
  if (!RemovedFaces.IsEmpty()) {
    face = static_cast<TIntegerMeshFace*>(RemovedFaces.Pop());
  } else {
    face = static_cast<TIntegerMeshFace*>(Faces.NewRecord());
    face->index = Faces.Count() - 1;
    if (Information != nullptr) Information->NotifyFaceAdded(Faces.Count());
  }
  // The order of the three edges decides corners and orientation, see GetIntegerFaceNodes. Callers
  // pass edges that form a loop; that is not checked here.
  face->edge1 = e1;
  face->edge2 = e2;
  face->edge3 = e3;
  LinkFaceToEdge(face, e1);
  LinkFaceToEdge(face, e2);
  LinkFaceToEdge(face, e3);
  return face;
}

// Does nothing on a second call. The edges stay live even when this was their last face; whoever
// wants them gone calls RemoveEdge.
void TIntegerMesh::RemoveFace(TIntegerMeshFace* face) {
  if (!IsIntegerFaceValid(face)) return;
  // The links must be cut before the slots are overwritten, for afterwards the face no longer
  // knows its edges.
  UnlinkFaceFromEdge(face, face->edge1);
  UnlinkFaceFromEdge(face, face->edge2);
  UnlinkFaceFromEdge(face, face->edge3);
  face->edge1 = face->edge2 = face->edge3 = RemovedEdge();
  for (int32_t& word : face->work) word = 0;
  face->group = 0;
  face->mark = -1;
  RemovedFaces.Push(face);
}

// The edge's entries stay in the node-edge lists, so a walk over a list must test each edge with
// IsIntegerEdgeValid.
void TIntegerMesh::RemoveEdge(TIntegerMeshEdge* edge) {
  if (edge == &RemovedEdgeRecord) return;
  edge->node1 = edge->node2 = RemovedNode();
  edge->mark = 0;
  RemovedEdges.Push(edge);
}

void TIntegerMesh::LinkFaceToEdge(TIntegerMeshFace* face, TIntegerMeshEdge* edge) {
  if (edge == &RemovedEdgeRecord) return;
  // With both slots in use the newcomer replaces face2. An edge with more than two faces thus
  // remembers the first and the last one linked, which is the result LinkInFaceOrder reproduces.
  if (edge->face1 == nullptr) edge->face1 = face;
  else edge->face2 = face;
}

// A slot is emptied without moving the other one up. Code that wants the one remaining face has to
// look at both.
void TIntegerMesh::UnlinkFaceFromEdge(TIntegerMeshFace* face, TIntegerMeshEdge* edge) {
  if (edge == &RemovedEdgeRecord) return;
  if (edge->face1 == face) edge->face1 = nullptr;
  if (edge->face2 == face) edge->face2 = nullptr;
}

void TIntegerMesh::LinkEdgeToNode(TIntegerMeshEdge* edge, TIntegerMeshNode* node) {
  // Without lists this is no error: the same editing steps also serve when no lists have been
  // built.
  if (node == &RemovedNodeRecord || NodeEdgeEntries == nullptr) return;
  auto* entry = static_cast<TNodeEdgeEntry*>(NodeEdgeEntries->NewRecord());
  auto& head = NodeEdgeHeads[static_cast<size_t>(node->index)];
  entry->edge = edge;
  entry->next = head;
  head = entry;
}

void TIntegerMesh::UnlinkEdgeFromNode(TIntegerMeshEdge* edge, TIntegerMeshNode* node) {
  if (node == &RemovedNodeRecord || NodeEdgeEntries == nullptr) return;
  // The pointer walks over the links themselves, so the head and the entries behind it are removed
  // alike. After a removal it stays where it is, as the link already names the next entry; in this
  // way all entries for the edge go. The entries' memory is kept until the lists are freed.
  TNodeEdgeEntry** link = &NodeEdgeHeads[static_cast<size_t>(node->index)];
  while (*link != nullptr) {
    if ((*link)->edge == edge) *link = (*link)->next;
    else link = &(*link)->next;
  }
}

// One entry per edge end, put in front, so a list begins with the edge linked last. An edge with
// the same node at both ends appears twice in that node's list.
void TIntegerMesh::BuildNodeEdgeLists() {
  NodeEdgeEntries = std::make_unique<TGenericRecordBuffer>(sizeof(TNodeEdgeEntry),
                                                           RecordsPerBlock);
  NodeEdgeHeads.assign(static_cast<size_t>(GetNodeCount()), nullptr);
  for (int32_t i = 0; i < GetEdgeCount(); ++i) {
    TIntegerMeshEdge* edge = GetEdge(i);
    if (!IsIntegerEdgeValid(edge)) continue;
    LinkEdgeToNode(edge, edge->node1);
    LinkEdgeToNode(edge, edge->node2);
  }
}

void TIntegerMesh::FreeNodeEdgeLists() {
  NodeEdgeEntries.reset();
  NodeEdgeHeads.clear();
  NodeEdgeHeads.shrink_to_fit();
}

// ---- zero-area faces ----

namespace {

// The order has no ties (indexes are unique): sorting parts on several threads and merging them
// gives the one order a single sort gives.
void SortByPositionAndIndex(std::vector<TIntegerMeshNode*>& nodes) {
  const auto before = [](const TIntegerMeshNode* p, const TIntegerMeshNode* q) {
    if (p->x != q->x) return p->x < q->x;
    if (p->y != q->y) return p->y < q->y;
    if (p->z != q->z) return p->z < q->z;
    return p->index < q->index;
  };
  const size_t count = nodes.size();
  const size_t parts =
      count < static_cast<size_t>(repairwork::ParallelCount)
          ? 1
          : std::clamp<size_t>(static_cast<size_t>(TSystemInformation::GetProcessorCount()), 1, 8);
  // Where part number part begins. Ten nodes in four parts start at 0, 2, 5 and 7 and end at 10:
  // no gap, no overlap, and sizes that differ by at most one.
  const auto bound = [count, parts](size_t part) { return count * part / parts; };
  const auto at = [&nodes](size_t k) { return nodes.begin() + static_cast<std::ptrdiff_t>(k); };
  parallelparts::ForEachPart(parts, parts, [&](size_t part) {
    std::sort(at(bound(part)), at(bound(part + 1)), before);
  });
  // Sorted stretches are joined in pairs, doubling in width each round. With three parts, the
  // first round merges parts 0 and 1 and leaves part 2 alone; the second merges those two with
  // part 2.
  for (size_t width = 1; width < parts; width *= 2) {
    const size_t pairs = (parts + 2 * width - 1) / (2 * width);
    parallelparts::ForEachPart(pairs, pairs, [&](size_t pair) {
      const size_t first = 2 * width * pair;
      const size_t middle = std::min(parts, first + width);
      const size_t last = std::min(parts, first + 2 * width);
      // False for a stretch at the end that has no partner in this round; it is already in order.
      if (middle < last)
        std::inplace_merge(at(bound(first)), at(bound(middle)), at(bound(last)), before);
    });
  }
}

}  // namespace

void TIntegerMesh::MergeCoincidentNodes() {
  // Positions are compared exactly as integers. Sorting the nodes that have edges by position
  // and index gives each position's nodes in index order: the first is kept and the others
  // pass their edges to it, as a walk in index order over a map of positions would.
  std::vector<TIntegerMeshNode*> nodes;
  // Needs the lists from BuildNodeEdgeLists. Nodes without edges take no part and so cannot become
  // the keeper.
  for (int32_t i = 0; i < GetNodeCount(); ++i)
    if (NodeEdgeHeads[static_cast<size_t>(i)] != nullptr) nodes.push_back(GetNode(i));
  SortByPositionAndIndex(nodes);
  TIntegerMeshNode* keeper = nullptr;
  for (TIntegerMeshNode* node : nodes) {
    // Equal positions stand next to each other after the sort, so comparing with the present
    // keeper is enough to find a group's end.
    if (keeper == nullptr || !TPositionEqual()(PositionOf(node), PositionOf(keeper))) {
      keeper = node;
      continue;
    }
    TNodeEdgeEntry*& head = NodeEdgeHeads[static_cast<size_t>(node->index)];
    TNodeEdgeEntry*& keeperHead = NodeEdgeHeads[static_cast<size_t>(keeper->index)];
    // Each entry is moved, not copied. The edge is renamed at whichever of its ends names the old
    // node, and the entry goes to the front of the keeper's list. The old node remains as a record
    // without edges.
    while (head != nullptr) {
      TNodeEdgeEntry* entry = head;
      head = entry->next;
      if (entry->edge->node1 == node) entry->edge->node1 = keeper;
      if (entry->edge->node2 == node) entry->edge->node2 = keeper;
      entry->next = keeperHead;
      keeperHead = entry;
    }
  }
  for (int32_t i = 0; i < GetEdgeCount(); ++i) {
    TIntegerMeshEdge* edge = GetEdge(i);
    // Done after all merging, when the ends are final: if nodes 4 and 9 coincide, an edge between
    // them now runs from 4 to 4. The validity test is needed for each edge in turn, since
    // collapsing one may remove another further on, and a removed edge also has equal ends.
    if (IsIntegerEdgeValid(edge) && edge->node1 == edge->node2) CollapseZeroLengthEdge(edge);
  }
}

// Removes the faces folded onto an edge whose ends were merged and fuses their two remaining
// edges, so that the faces around stay connected.
void TIntegerMesh::CollapseZeroLengthEdge(TIntegerMeshEdge* zero) {
  const auto unused = [](const TIntegerMeshEdge* e) { return GetIntegerEdgeFaceCount(e) == 0; };
  for (int32_t slot = 0; slot < 2; ++slot) {
    // Read anew in each round: handling the first face can remove the second as well, which clears
    // this link.
    TIntegerMeshFace* face = slot == 0 ? zero->face1 : zero->face2;
    if (face == nullptr) continue;
    int32_t position = 0;
    while (position < 3 && EdgeSlot(face, position) != zero) ++position;
    // With the zero edge's ends merged, the two other sides join the same two nodes. e1 is meant
    // to stay and e2 to go.
    TIntegerMeshEdge* e1 = EdgeSlot(face, (position + 1) % 3);
    TIntegerMeshEdge* e2 = EdgeSlot(face, (position + 2) % 3);
    // Found before the face is removed, because RemoveFace takes the face out of e2's links.
    TIntegerMeshFace* g = OtherFace(e2, face);
    RemoveFace(face);
    // e2 was a border, so there is nothing to connect; e1 is kept if a face beyond it still uses
    // it.
    if (g == nullptr) {
      if (unused(e1)) RemoveEdge(e1);
    } else {
      UnlinkFaceFromEdge(g, e2);
      // The neighbour lies on both e1 and e2, so it is folded flat too. It goes along with e1, and
      // its third edge as well unless another face needs it.
      if (FaceUsesEdge(g, e1)) {
        TIntegerMeshEdge* e3 = nullptr;
        for (int32_t k = 0; k < 3; ++k) {
          TIntegerMeshEdge* candidate = EdgeSlot(g, k);
          if (candidate != e1 && candidate != e2) e3 = candidate;
        }
        RemoveFace(g);
        RemoveEdge(e1);
        if (e3 != nullptr && e3 != zero && unused(e3)) RemoveEdge(e3);
      } else {
        // The usual case: the neighbour beyond e2 takes e1 in the same slot, and e1 gets the link
        // that the removed face gave up. The faces on either side of the vanished one are now
        // neighbours.
        ReplaceEdgeSlot(g, e2, e1);
        LinkFaceToEdge(g, e1);
      }
    }
    RemoveEdge(e2);
  }
  RemoveEdge(zero);
}

// Returns a slot number for EdgeSlot. The strict comparisons let the earlier slot win a tie:
// squared lengths 4, 9, 9 give 1.
int32_t TIntegerMesh::LongestEdgeNumber(const TIntegerMeshFace* face) const {
  const int64_t l1 = GetIntegerEdgeSquaredLength(face->edge1);
  const int64_t l2 = GetIntegerEdgeSquaredLength(face->edge2);
  const int64_t l3 = GetIntegerEdgeSquaredLength(face->edge3);
  int32_t k = 0;
  int64_t longest = l1;
  if (l1 < l2) k = 1, longest = l2;
  if (longest < l3) k = 2;
  return k;
}

// Computed from the present state of the mesh, with one negative value for each special case: -4
// for a face that has an area, -3 for a side of length zero, -2 for a longest edge at the border,
// -1 for a neighbour with an area across it. What is left are pairs of flat faces, ranked by edge
// length.
int64_t TIntegerMesh::GetCollapsePriority(const TIntegerMeshFace* face) const {
  if (!IsIntegerFaceDegenerate(face)) return -4;
  for (const TIntegerMeshEdge* e : {face->edge1, face->edge2, face->edge3})
    if (GetIntegerEdgeSquaredLength(e) == 0) return -3;
  TIntegerMeshFace* f = const_cast<TIntegerMeshFace*>(face);
  const TIntegerMeshEdge* longest = EdgeSlot(f, LongestEdgeNumber(face));
  const TIntegerMeshFace* g = OtherFace(longest, face);
  if (g == nullptr) return -2;
  if (!IsIntegerFaceDegenerate(g)) return -1;
  // Positive, because CollapsePriorityBase is the squared diagonal of the mesh's box plus 100 and
  // no edge is longer than that diagonal. The longer the edge, the smaller the value.
  return CollapsePriorityBase - GetIntegerEdgeSquaredLength(longest);
}

void TIntegerMesh::PushFace(TIntegerMeshFace* face) { Queue->Push(QueueData(face), face->index); }

bool TIntegerMesh::HasZeroAreaWork() const {
  // One pass over the faces for both questions: a zero-area face does not end a run, an
  // improper one further on must still be found.
  std::atomic<bool> degenerate{false}, improper{false};
  repairwork::InParallelRuns(GetFaceCount(), [&](int32_t first, int32_t end) {
    bool found = false;
    for (int32_t i = first; i < end; ++i) {
      const TIntegerMeshFace* face = GetFace(i);
      if (!IsIntegerFaceValid(face)) continue;
      if (!IsIntegerFaceProper(face)) {
        improper = true;
        return;
      }
      found = found || IsIntegerFaceDegenerate(face);
    }
    if (found) degenerate = true;
  });
  // Comes before the zero-area answer, so the outcome is the same whichever run finished first.
  if (improper) throw EKorvane("topology is not sane");
  if (degenerate) return true;
  // The nodes that the merge would look at: ends of valid edges.
  std::vector<char> used(static_cast<size_t>(GetNodeCount()), 0);
  std::atomic<bool> loop{false};
  repairwork::InParallelRuns(GetEdgeCount(), [&](int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
      const TIntegerMeshEdge* edge = GetEdge(i);
      if (!IsIntegerEdgeValid(edge)) continue;
      // An edge with one node at both ends is work for CollapseZeroLengthEdge, so nothing further
      // has to be looked up.
      if (edge->node1 == edge->node2) {
        loop = true;
        return;
      }
      // Runs can meet the same node through different edges; the atomic store makes these writes
      // of the same value permissible.
      for (const TIntegerMeshNode* node : {edge->node1, edge->node2})
        if (node != &RemovedNodeRecord)
          std::atomic_ref<char>(used[static_cast<size_t>(node->index)])
              .store(1, std::memory_order_relaxed);
    }
  });
  if (loop) return true;
  const auto usedCount = static_cast<size_t>(std::count(used.begin(), used.end(), 1));
  // Two of them at one position: a table of node indexes by position, open addressing, filled
  // on several threads; whichever of two nodes at one position comes second finds the first.
  int32_t bits = 1;
  while ((size_t{1} << bits) < 2 * usedCount) ++bits;
  // The table has at least twice as many slots as there are used nodes, so a search meets a free
  // slot before long. Five nodes ask for 10 and get 16 slots, with mask 15. Starting at one bit
  // keeps the shift by 64 - bits below 64 when no node is used.
  const size_t mask = (size_t{1} << bits) - 1;
  // On large pages: the table of a large mesh takes megabytes, and small pages faulted in one
  // by one cost far more than filling it.
  TLargeBlockVector<int32_t> table(mask + 1, -1);
  std::atomic<bool> coincident{false};
  repairwork::InParallelRuns(GetNodeCount(), [&](int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
      if (used[static_cast<size_t>(i)] == 0) continue;
      const TVector3i p = PositionOf(GetNode(i));
      // The upper bits of the product choose the slot, so the shift directly gives a number within
      // the table.
      size_t slot = (TPositionHash()(p) * 0x9E3779B97F4A7C15ull) >> (64 - bits);
      for (;;) {
        int32_t held = -1;
        // Claims the slot if it still holds -1. Otherwise held receives the node found there, and
        // its position decides between a coincidence and a mere collision.
        if (std::atomic_ref<int32_t>(table[slot]).compare_exchange_strong(held, i)) break;
        if (TPositionEqual()(p, PositionOf(GetNode(held)))) {
          coincident = true;
          return;
        }
        // On to the next slot, wrapping from the last to the first.
        slot = (slot + 1) & mask;
      }
    }
  });
  return coincident;
}

void TIntegerMesh::RemoveZeroAreaFaces() {
  // Most meshes have nothing to merge, collapse or flip; they are left as they are without
  // building the node-edge lists.
  if (!HasZeroAreaWork()) return;
  TIntegerBox box;
  GetOutbox(box);
  const int64_t dx = int64_t{box.maxX} - box.minX;
  const int64_t dy = int64_t{box.maxY} - box.minY;
  const int64_t dz = int64_t{box.maxZ} - box.minZ;
  // No node is moved or added during the operation, so the box, and this base with it, stays valid
  // to the end.
  CollapsePriorityBase = dx * dx + dy * dy + dz * dz + 100;
  {
    // In a block of its own, so that lists and queue are gone before the final test.
    TTemporaries temporaries(*this);
    BuildNodeEdgeLists();
    MergeCoincidentNodes();
    TInt64PriorityQueue queue(
        [this](void* data) { return GetCollapsePriority(GetFace(QueueIndex(data))); });
    Queue = &queue;
    // Just the faces that are flat at the outset; FlipEdge adds those that become flat later.
    for (int32_t i = 0; i < GetFaceCount(); ++i) {
      TIntegerMeshFace* face = GetFace(i);
      if (IsIntegerFaceValid(face) && IsIntegerFaceDegenerate(face)) PushFace(face);
    }
    while (void* data = queue.First()) {
      TIntegerMeshFace* face = GetFace(QueueIndex(data));
      queue.Remove(face->index, false);
      // Tested again as it is now, since a queue entry carries nothing but the index.
      if (!IsIntegerFaceValid(face) || !IsIntegerFaceDegenerate(face)) continue;
      TIntegerMeshEdge* longest = EdgeSlot(face, LongestEdgeNumber(face));
      // In a flat face the third corner lies on the longest edge. Flipping that edge hands the
      // corner to the neighbour, which is divided there, so no gap opens. At a border there is no
      // neighbour to divide, and the face can simply go.
      if (OtherFace(longest, face) != nullptr) FlipEdge(longest);
      else RemoveFace(face);
    }
  }
  if (!IsTopologySane()) throw EKorvane("topology is not sane");
}

// Replaces the edge a–b between two faces by c–d between their opposite corners. Needs a face on
// both sides. With a = (0,0), b = (10,0), c = (4,0), d = (0,6), the flat face a, b, c and its
// neighbour of area 30 become two faces of area 18 and 12.
void TIntegerMesh::FlipEdge(TIntegerMeshEdge* edge) {
  TIntegerMeshFace* f1 = edge->face1;
  TIntegerMeshFace* f2 = edge->face2;
  TIntegerMeshNode* a;
  TIntegerMeshNode* b;
  TIntegerMeshNode* c;
  {
    TIntegerMeshNode* corners[3];
    GetIntegerFaceNodes(f1, corners[0], corners[1], corners[2]);
    const int32_t i = IndexOfNodeInIntegerFace(edge->node1, f1);
    // a and b are named in the direction in which f1 runs along the edge, not as the edge stores
    // them; the orientation of the new faces rests on this.
    const bool forward = corners[(i + 1) % 3] == edge->node2;
    a = forward ? edge->node1 : edge->node2;
    b = forward ? edge->node2 : edge->node1;
    c = GetIntegerFaceOppositeNode(f1, edge);
  }
  TIntegerMeshNode* d = GetIntegerFaceOppositeNode(f2, edge);
  // The four outer sides are looked up while both faces still name them.
  TIntegerMeshEdge* ac = FaceEdgeJoining(f1, a, c);
  TIntegerMeshEdge* bc = FaceEdgeJoining(f1, b, c);
  TIntegerMeshEdge* ad = FaceEdgeJoining(f2, a, d);
  TIntegerMeshEdge* bd = FaceEdgeJoining(f2, b, d);
  // Both records are about to be removed and perhaps used again under the same numbers, so their
  // entries must leave the queue first.
  if (Queue != nullptr) {
    Queue->Remove(f1->index, false);
    Queue->Remove(f2->index, false);
  }

  // The parameters of the four nodes in the face whose information the new faces take.
  std::unique_ptr<TQGM_MeshInformationBackupObject> backup;
  const TIntegerMeshNode* corners[4] = {a, b, c, d};
  TVector2f parameters[4]{};
  if (Information != nullptr) {
    // One of the two faces has to be flat, or the flip would change the shape of the surface. The
    // information is taken from the other one; if both are flat, from f2.
    const bool firstDegenerate = IsIntegerFaceDegenerate(f1);
    if (!firstDegenerate && !IsIntegerFaceDegenerate(f2))
      throw EKorvane("face is not degenerate!");
    TIntegerMeshFace* kept = firstDegenerate ? f2 : f1;
    TIntegerMeshNode* placed = firstDegenerate ? c : d;
    // Taken before the faces are removed, after which the record may be filled anew.
    backup = Information->CreateFaceBackup(kept->index);
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t at = IndexOfNodeInIntegerFace(corners[k], kept);
      if (at >= 0) parameters[k] = CornerParameters[at];
    }
    // The corner that the kept face lacks lies on, or is projected onto, the line a–b. If the kept
    // face has a at (1, 0) and b at (0, 0), and c stands at the fraction 0.4 from a, then c gets
    // (0.6, 0).
    const float t = FootFraction(a, b, placed);
    parameters[firstDegenerate ? 2 : 3] = Blend(parameters[0], parameters[1], t);
  }
  RemoveFace(f1);
  RemoveFace(f2);

  if (c == d) {
    // One triangle seen from both sides: the faces beyond its side edges are joined.
    for (const auto& [from, to] : {std::pair{ad, ac}, std::pair{bd, bc}}) {
      if (from == nullptr || to == nullptr || from == to) continue;
      // RemoveFace has already taken f1 and f2 off these edges, and the face that remains may sit
      // in either slot.
      TIntegerMeshFace* h = from->face1 != nullptr ? from->face1 : from->face2;
      if (h == nullptr) continue;
      UnlinkFaceFromEdge(h, from);
      LinkFaceToEdge(h, to);
      ReplaceEdgeSlot(h, from, to);
    }
    // No new face is made. The edge itself stays behind without faces, and SaveToMesh passes over
    // such edges.
    return;
  }
  // Before the ends change, for the entries are found through the old nodes.
  UnlinkEdgeFromNode(edge, edge->node1);
  UnlinkEdgeFromNode(edge, edge->node2);
  edge->node1 = c;
  edge->node2 = d;
  LinkEdgeToNode(edge, c);
  LinkEdgeToNode(edge, d);
  // The corners follow from the edge order below: b–c, c–d, b–d gives b, c, d, and a–d, c–d, a–c
  // gives a, d, c. Each outer side is run through in the same direction as before, so the new
  // faces look the same way as the old.
  const TIntegerMeshNode* firstCorners[3] = {b, c, d};
  const TVector2f firstParameters[3] = {parameters[1], parameters[2], parameters[3]};
  const TIntegerMeshNode* secondCorners[3] = {a, d, c};
  const TVector2f secondParameters[3] = {parameters[0], parameters[3], parameters[2]};
  TIntegerMeshFace* first =
      NewFaceFromBackup(bc, edge, bd, backup.get(), firstCorners, firstParameters, 3);
  TIntegerMeshFace* second =
      NewFaceFromBackup(ad, edge, ac, backup.get(), secondCorners, secondParameters, 3);
  // A new face may be flat again, for instance when all four nodes lie on one line; it then goes
  // back into the queue.
  for (TIntegerMeshFace* face : {first, second})
    if (Queue != nullptr && IsIntegerFaceDegenerate(face)) PushFace(face);
}

// A new face whose information comes from the backup of the face it replaces, each corner
// at the parameter given for its node.
TIntegerMeshFace* TIntegerMesh::NewFaceFromBackup(TIntegerMeshEdge* e1, TIntegerMeshEdge* e2,
                                                  TIntegerMeshEdge* e3,
                                                  const TQGM_MeshInformationBackupObject* backup,
                                                  const TIntegerMeshNode* const corners[],
                                                  const TVector2f parameters[],
                                                  int32_t cornerCount) {
  TIntegerMeshFace* face = NewFace(e1, e2, e3);
  if (backup == nullptr || Information == nullptr) return face;
  TIntegerMeshNode* c[3];
  // The corners are read from the finished face and matched by node, so callers may list corners
  // and parameters in any order, as long as both lists agree.
  GetIntegerFaceNodes(face, c[0], c[1], c[2]);
  TVector2f at[3]{};
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t k = 0; k < cornerCount; ++k)
      if (corners[k] == c[i]) at[i] = parameters[k];
  Information->InterpolateFaceFromBackup(face->index, *backup, at[0], at[1], at[2]);
  return face;
}

// ---- duplicate edges ----

bool TIntegerMesh::PositionTaken(TVector3i position) const {
  // Needs the position map, which SeparateDuplicateEdges builds before the first split.
  return PositionTree->find(position) != PositionTree->end();
}

// The first free grid point of the growing cubes around the target (each cube searched whole)
// that lies on none of the given lines.
bool TIntegerMesh::FindFreeGridPoint(
    TVector3i target, int32_t radius,
    const std::vector<std::pair<TIntegerMeshNode*, TIntegerMeshNode*>>& lines,
    TVector3i& found) const {
  constexpr int64_t low = std::numeric_limits<int32_t>::min();
  constexpr int64_t high = std::numeric_limits<int32_t>::max();
  // Radius 0 tries the target alone, radius 2 up to 125 points. Within a cube the order is by dx,
  // dy, dz from the lowest, so the first hit need not be the nearest. Points of smaller cubes are
  // tried again and fail again.
  for (int32_t r = 0; r <= radius; ++r) {
    for (int32_t dx = -r; dx <= r; ++dx) {
      for (int32_t dy = -r; dy <= r; ++dy) {
        for (int32_t dz = -r; dz <= r; ++dz) {
          const int64_t x = int64_t{target.x} + dx, y = int64_t{target.y} + dy,
                        z = int64_t{target.z} + dz;
          // The sums are formed in 64 bits, so a target at the rim of the 32-bit range skips the
          // points beyond it instead of wrapping round.
          if (x < low || x > high || y < low || y > high || z < low || z > high) continue;
          const TVector3i candidate{static_cast<int32_t>(x), static_cast<int32_t>(y),
                                    static_cast<int32_t>(z)};
          if (PositionTaken(candidate)) continue;
          bool onLine = false;
          // A new node on one of these lines would form a zero-area face with the line's two ends.
          for (const auto& [p, q] : lines)
            onLine = onLine || IntPointsCollinear3D(candidate, PositionOf(p), PositionOf(q));
          if (onLine) continue;
          found = candidate;
          return true;
        }
      }
    }
  }
  return false;
}

// False if at least one duplicate could not be split; the rest are still tried. True as well when
// there are no duplicates.
bool TIntegerMesh::SeparateDuplicateEdges(int32_t searchRadius) {
  bool result = true;
  TTemporaries temporaries(*this);
  BuildNodeEdgeLists();
  MergeCoincidentNodes();
  // The groups of edges on one node pair, in the order in which their first edge is met; in
  // each the edges met later come first. All edges of a group are in the list of either node.
  std::vector<std::vector<TIntegerMeshEdge*>> groups;
  std::vector<TIntegerMeshEdge*> group;
  for (int32_t i = 0; i < GetEdgeCount(); ++i) {
    TIntegerMeshEdge* edge = GetEdge(i);
    if (!IsIntegerEdgeValid(edge)) continue;
    group.clear();
    bool metBefore = false;
    for (const TNodeEdgeEntry* entry = NodeEdgeHeads[static_cast<size_t>(edge->node1->index)];
         entry != nullptr && !metBefore; entry = entry->next) {
      TIntegerMeshEdge* other = entry->edge;
      if (!IsIntegerEdgeValid(other) || !IntegerEdgeJoins(other, edge->node1, edge->node2))
        continue;
      // An edge with a lower number on the same node pair means that this group was collected when
      // that edge was met.
      metBefore = other->index < i;
      group.push_back(other);
    }
    if (metBefore || group.size() < 2) continue;
    std::sort(group.begin(), group.end(), [](const TIntegerMeshEdge* p, const TIntegerMeshEdge* q) {
      return p->index > q->index;
    });
    // An edge with equal ends has two entries in one list and would otherwise look like its own
    // duplicate.
    group.erase(std::unique(group.begin(), group.end()), group.end());
    if (group.size() >= 2) groups.push_back(group);
  }
  if (groups.empty()) return result;
  PositionTree = std::make_unique<TPositionMap>();
  PositionTree->reserve(static_cast<size_t>(GetNodeCount()));
  for (int32_t i = 0; i < GetNodeCount(); ++i) {
    // Nodes without edges are left out, so the grid points they occupy count as free. The others
    // have distinct positions after the merge, which the test below confirms.
    if (NodeEdgeHeads[static_cast<size_t>(i)] == nullptr) continue;
    TIntegerMeshNode* node = GetNode(i);
    if (!PositionTree->emplace(PositionOf(node), node).second)
      throw EKorvane("duplicate node in position tree!");
  }
  for (const auto& edges : groups) {
    const size_t n = edges.size();
    TIntegerMeshNode* firstStart = edges.front()->node1;
    // The first edge of the group stays as it is; the others are split at evenly spread fractions,
    // for three edges at 1/3 and 2/3.
    for (size_t k = 1; k < n; ++k) {
      float t = static_cast<float>(k) / static_cast<float>(n);
      // The fraction counts from the edge's own node1. For an edge stored the other way round it
      // is mirrored, so that all split points are spread in one direction.
      if (edges[k]->node1 != firstStart) t = 1.0f - t;
      if (!SplitEdgeNear(edges[k], searchRadius, t)) result = false;
    }
  }
  return result;
}

bool TIntegerMesh::SplitEdgeNear(TIntegerMeshEdge* edge, int32_t radius, float t) {
  const long double s = t;
  const auto along = [s](int32_t p, int32_t q) {
    return static_cast<int32_t>(std::nearbyint((1.0L - s) * p + s * q));
  };
  const TVector3i target{along(edge->node1->x, edge->node2->x),
                         along(edge->node1->y, edge->node2->y),
                         along(edge->node1->z, edge->node2->z)};
  // The lines that the new node must avoid: from each end of the edge to the third corner of each
  // face. These are the sides the split leaves whole, and each becomes a side of a new face ending
  // at the node. The edge's own line is allowed.
  std::vector<std::pair<TIntegerMeshNode*, TIntegerMeshNode*>> lines;
  for (const TIntegerMeshFace* face : {edge->face1, edge->face2}) {
    if (face == nullptr) continue;
    TIntegerMeshNode* opposite = GetIntegerFaceOppositeNode(face, edge);
    lines.emplace_back(edge->node1, opposite);
    lines.emplace_back(edge->node2, opposite);
  }
  TVector3i position;
  if (!FindFreeGridPoint(target, radius, lines, position)) return false;
  // Made before the face split below, so that its grid point is already taken when a random point
  // is sought.
  TIntegerMeshNode* node = NewNode(position);
  // Both faces stand on the same three nodes. Split as they are, each would get its own edge from
  // the third corner to the new node, again a pair of duplicates. Dividing the second face first
  // gives it another third corner.
  if (edge->face1 != nullptr && edge->face2 != nullptr &&
      GetIntegerFaceOppositeNode(edge->face1, edge) ==
          GetIntegerFaceOppositeNode(edge->face2, edge) &&
      !SplitFaceAtRandomPoint(edge->face2, radius))
    return false;
  SplitEdgeAtNode(edge, node, t);
  return true;
}

bool TIntegerMesh::SplitFaceAtRandomPoint(TIntegerMeshFace* face, int32_t radius) {
  int32_t a;
  int32_t b;
  // Which weight is drawn first is itself drawn, because the second has just what the first leaves
  // over; a fixed order would favour one corner.
  if (RepairRandom(100) < 50) {
    a = RepairRandom(550);
    b = RepairRandom(550 - a);
  } else {
    b = RepairRandom(550);
    a = RepairRandom(550 - b);
  }
  // The 0.15 added to each weight keeps the point away from the sides. For a = 200 and b = 100 the
  // weights are 0.35, 0.25 and 0.40; when a + b is 550 the third is still 0.15, up to rounding.
  const float w1 = static_cast<float>(a) / 1000.0f + 0.15f;
  const float w2 = static_cast<float>(b) / 1000.0f + 0.15f;
  const float w3 = 1.0f - w1 - w2;
  TIntegerMeshNode* c[3];
  GetIntegerFaceNodes(face, c[0], c[1], c[2]);
  const auto mix = [&](int32_t p, int32_t q, int32_t r) {
    return static_cast<int32_t>(std::nearbyint(static_cast<long double>(w1) * p +
                                               static_cast<long double>(w2) * q +
                                               static_cast<long double>(w3) * r));
  };
  const TVector3i target{mix(c[0]->x, c[1]->x, c[2]->x), mix(c[0]->y, c[1]->y, c[2]->y),
                         mix(c[0]->z, c[1]->z, c[2]->z)};
  // All three sides are excluded, as each will form a face with the new node.
  const std::vector<std::pair<TIntegerMeshNode*, TIntegerMeshNode*>> lines{
      {c[0], c[1]}, {c[1], c[2]}, {c[2], c[0]}};
  TVector3i position;
  if (!FindFreeGridPoint(target, radius, lines, position)) return false;
  TIntegerMeshNode* p = NewNode(position);
  TVector2f at{};
  if (Information != nullptr) {
    const TVector3f model{static_cast<float>(p->x) * GridUnit, static_cast<float>(p->y) * GridUnit,
                          static_cast<float>(p->z) * GridUnit};
    // Taken from the grid point found, not from the random weights: rounding and the search may
    // have moved the node.
    GetIntegerFacePointCoordinates(face, model, at.x, at.y, GridUnit);
  }
  TIntegerMeshEdge* c1p = NewEdge(c[0], p);
  TIntegerMeshEdge* c2p = NewEdge(c[1], p);
  TIntegerMeshEdge* c3p = NewEdge(c[2], p);
  // Kept in locals, because RemoveFace puts the sentinel into the face's slots, and the first new
  // face may take over the same record.
  TIntegerMeshEdge* e1 = face->edge1;
  TIntegerMeshEdge* e2 = face->edge2;
  TIntegerMeshEdge* e3 = face->edge3;
  std::unique_ptr<TQGM_MeshInformationBackupObject> backup;
  if (Information != nullptr) backup = Information->CreateFaceBackup(face->index);
  RemoveFace(face);
  const TIntegerMeshNode* corners[4] = {c[0], c[1], c[2], p};
  const TVector2f parameters[4] = {CornerParameters[0], CornerParameters[1], CornerParameters[2],
                                   at};
  // Each new face takes one old side between two of the new edges. Here c1p and e1 share c[0],
  // which gives the corners p, c[0], c[1]: the side is run through as before, so the orientation
  // is kept.
  NewFaceFromBackup(c1p, e1, c2p, backup.get(), corners, parameters, 4);
  NewFaceFromBackup(c2p, e2, c3p, backup.get(), corners, parameters, 4);
  NewFaceFromBackup(c3p, e3, c1p, backup.get(), corners, parameters, 4);
  return true;
}

// The node is expected to exist already. t is the fraction from node1 and serves just for the
// parameters; the node itself may lie beside the edge.
void TIntegerMesh::SplitEdgeAtNode(TIntegerMeshEdge* edge, TIntegerMeshNode* node, float t) {
  TIntegerMeshEdge* half1 = NewEdge(edge->node1, node);
  TIntegerMeshEdge* half2 = NewEdge(edge->node2, node);
  // Copied first, since RemoveFace clears these links while the loop is running.
  TIntegerMeshFace* const faces[2] = {edge->face1, edge->face2};
  for (TIntegerMeshFace* face : faces) {
    if (face == nullptr) continue;
    TIntegerMeshNode* c[3];
    GetIntegerFaceNodes(face, c[0], c[1], c[2]);
    // x runs to y along the edge in the face's orientation; z is the third corner.
    int32_t side = 0;
    while (side < 3 && !IntegerEdgeJoins(edge, c[side], c[(side + 1) % 3])) ++side;
    TIntegerMeshNode* x = c[side];
    TIntegerMeshNode* y = c[(side + 1) % 3];
    TIntegerMeshNode* z = c[(side + 2) % 3];
    // The new node's parameters: at the fraction t from node1 along the face's side.
    const bool runs = edge->node1 == x;
    // If the face runs along the edge from node2 to node1, the fraction is turned round: 0.25 from
    // node1 is 0.75 from x.
    const float along = runs ? t : 1.0f - t;
    const TVector2f at = Blend(CornerParameters[side], CornerParameters[(side + 1) % 3], along);
    // Looked up before the face is removed, when it still names its edges.
    TIntegerMeshEdge* xz = FaceEdgeJoining(face, x, z);
    TIntegerMeshEdge* yz = FaceEdgeJoining(face, y, z);
    TIntegerMeshEdge* cross = NewEdge(z, node);
    TIntegerMeshEdge* halfAtX = edge->node1 == x ? half1 : half2;
    TIntegerMeshEdge* halfAtY = edge->node1 == x ? half2 : half1;
    std::unique_ptr<TQGM_MeshInformationBackupObject> backup;
    if (Information != nullptr) backup = Information->CreateFaceBackup(face->index);
    RemoveFace(face);
    const TIntegerMeshNode* corners[4] = {x, y, z, node};
    const TVector2f parameters[4] = {CornerParameters[side], CornerParameters[(side + 1) % 3],
                                     CornerParameters[(side + 2) % 3], at};
    // The edge orders give the corners x, node, z and node, y, z. Both run from x towards y like
    // the old face, and both share the new edge to z.
    NewFaceFromBackup(halfAtX, cross, xz, backup.get(), corners, parameters, 4);
    NewFaceFromBackup(halfAtY, yz, cross, backup.get(), corners, parameters, 4);
  }
  // By now both faces have been taken off the edge. The duplicate disappears, and its two halves
  // lead through a node of their own.
  RemoveEdge(edge);
}

// ---- back into a triangle mesh ----

void TIntegerMesh::SaveToMesh(TQGM_VirtualMesh& target) const {
  // Nodes without edges are added too, so this table can be read by node index. The target may
  // already hold a mesh; the records are appended.
  std::vector<TMeshNodeRecord*> nodes(static_cast<size_t>(GetNodeCount()));
  for (int32_t i = 0; i < GetNodeCount(); ++i) {
    const TIntegerMeshNode* node = GetNode(i);
    TMeshNodeRecord* copy = target.AddNode();
    // Multiplied in doubles and rounded to float once. The result is the lower boundary of the
    // grid cell: 0.75 with unit 0.5 was copied as cell 1 and comes back as 0.5.
    copy->X = static_cast<float>(static_cast<double>(node->x) * GridUnit);
    copy->Y = static_cast<float>(static_cast<double>(node->y) * GridUnit);
    copy->Z = static_cast<float>(static_cast<double>(node->z) * GridUnit);
    nodes[static_cast<size_t>(i)] = copy;
  }
  std::vector<TMeshEdgeRecord*> edges(static_cast<size_t>(GetEdgeCount()), nullptr);
  for (int32_t i = 0; i < GetEdgeCount(); ++i) {
    const TIntegerMeshEdge* edge = GetEdge(i);
    // Edges that lost their faces through flips or removals are left out, and their entries stay
    // null.
    if (!IsIntegerEdgeValid(edge) || GetIntegerEdgeFaceCount(edge) == 0) continue;
    edges[static_cast<size_t>(i)] = target.AddEdge(nodes[static_cast<size_t>(edge->node1->index)],
                                                   nodes[static_cast<size_t>(edge->node2->index)]);
  }
  TQGM_MeshInformationHandler* targetInformation = nullptr;
  if (Information != nullptr) {
    targetInformation = target.NeedInformationHandler();
    // Prepared with the number of faces the target has before the first one is added, so it must
    // precede the loop.
    targetInformation->PrepareMerge(*Information, target.GetFaceCount());
  }
  for (int32_t i = 0; i < GetFaceCount(); ++i) {
    const TIntegerMeshFace* face = GetFace(i);
    if (!IsIntegerFaceValid(face)) continue;
    TMeshEdgeRecord* e1 = edges[static_cast<size_t>(face->edge1->index)];
    TMeshEdgeRecord* e2 = edges[static_cast<size_t>(face->edge2->index)];
    TMeshEdgeRecord* e3 = edges[static_cast<size_t>(face->edge3->index)];
    // A live face on a removed edge: the records were edited past repair.
    if (e1 == nullptr || e2 == nullptr || e3 == nullptr) throw EKorvane("topology is not sane");
    // The edges are passed on in their slot order, which carries the orientation.
    TMeshFaceRecord* copy = target.AddFace(e1, e2, e3);
    // The two numbers may differ: the target has numbered its face itself, and removed faces were
    // skipped here.
    if (targetInformation != nullptr)
      targetInformation->CopyFaceInformation(copy->Index, *Information, face->index);
  }
}
