// The k-d tree over border nodes and the stitcher that merges close border nodes, inserts nodes
// into close border edges and joins the border edges that then coincide.
#include "repair/QGM_Mesh_Stitcher.h"

#include "foundation/FastLists.h"
#include "foundation/Matrix.h"
#include "foundation/PriorityQueues.h"
#include "foundation/ProgressHandler.h"
#include "mesh/QGM_MeshEditHelpers.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_TriangleMapping.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using qgm_edit::EdgeAt;
using qgm_edit::EdgeHasNode;
using qgm_edit::EdgePosition;
using qgm_edit::OtherNode;

// Closes cracks in a triangle mesh in place, greedily and by distance. Construction tags the faces
// that take part and fills a spatial tree with the nodes of their border edges. Execute then runs
// two phases over one priority queue: the first collapses node pairs, the second splits border
// edges at nearby nodes. Each step withdraws the queued records it makes stale, changes the mesh
// and queues new ones for what it created. Face tags, the tree, the per-node and per-edge chains
// and the queue are shared state that has to stay in step with the mesh.
constexpr TVector2f CornerParameters[3] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};

float Coordinate(const TMeshNodeRecord* node, int32_t axis) {
  return axis == 0 ? node->X : axis == 1 ? node->Y : node->Z;
}

float Coordinate(const float point[3], int32_t axis) { return point[axis]; }

// Lexicographic from the axis: coordinate axis, then (axis + 1) mod 3, then (axis + 2) mod 3.
template <class P, class Q>
int32_t ComparePoints(const P& p, const Q& q, int32_t axis) {
  // The first differing coordinate decides; with axis 1 the order is y, z, x. Going on to the
  // other axes keeps points apart that tie on the split axis, which RemovePoint relies on to find
  // a single way down.
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t a = (axis + k) % 3;
    const float x = Coordinate(p, a);
    const float y = Coordinate(q, a);
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}

// For a border edge this is its one face, whichever slot holds it. The result is null for an edge
// without faces and Face1 for an edge with two.
TMeshFaceRecord* SingleFace(const TMeshEdgeRecord* edge) {
  return edge->Face1 != nullptr ? edge->Face1 : edge->Face2;
}

float PointDistance(TVector3f p, TVector3f q) {
  const float dx = p.x - q.x;
  const float dy = p.y - q.y;
  const float dz = p.z - q.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// ---- k-d tree ----

struct TKDTree::TRecord {
  // The three split kinds double as the axis index 0 to 2, so the order of the values matters: the
  // queries use kind directly as an axis, and kind < Leaf means an inner record.
  enum TKind : uint8_t { SplitX = 0, SplitY = 1, SplitZ = 2, Leaf = 3, RemovedLeaf = 4 };
  uint8_t kind;
  // The whole split point is kept, not just one coordinate, because RemovePoint has to repeat the
  // lexicographic comparison used for sorting.
  float split[3];
  TRecord* parent;
  // Inner records: the children. Leaves: the point, and before building the next leaf.
  TRecord* lower;
  TRecord* upper;
  TMeshNodeRecord* point;
  TRecord* nextLeaf;
};

// Constructor and destructor are defined here because destroying the blocks needs the complete
// TRecord, which the header only declares.
TKDTree::TKDTree() = default;
TKDTree::~TKDTree() = default;

// Records are carved out of fixed blocks that stay where they are when Blocks grows, so the
// parent, child and slot pointers taken during Build remain valid. The counter starts at
// RecordsPerBlock, which makes the first call allocate.
TKDTree::TRecord* TKDTree::NewRecord() {
  if (UsedInBlock == RecordsPerBlock) {
    Blocks.push_back(std::make_unique<TRecord[]>(RecordsPerBlock));
    UsedInBlock = 0;
  }
  TRecord* record = &Blocks.back()[static_cast<size_t>(UsedInBlock++)];
  *record = TRecord{};
  return record;
}

void TKDTree::AddPoint(TMeshNodeRecord* node) {
  TRecord* leaf = NewRecord();
  leaf->kind = TRecord::Leaf;
  leaf->point = node;
  leaf->nextLeaf = List;
  List = leaf;
}

// Uses a work stack instead of recursion; each entry names a range of leaves and the pointer that
// is to receive its subtree. The list is consumed and the old root dropped, so the tree holds just
// the points added since the last Build.
void TKDTree::Build() {
  std::vector<TRecord*> leaves;
  for (TRecord* leaf = List; leaf != nullptr; leaf = leaf->nextLeaf) leaves.push_back(leaf);
  List = nullptr;
  Root = nullptr;
  for (TRecord* leaf : leaves) leaf->nextLeaf = nullptr;
  struct TWork {
    size_t begin, end;
    int32_t axis;
    TRecord* parent;
    TRecord** slot;
  };
  std::vector<TWork> stack{{0, leaves.size(), 0, nullptr, &Root}};
  while (!stack.empty()) {
    const TWork work = stack.back();
    stack.pop_back();
    const size_t count = work.end - work.begin;
    if (count == 0) continue;
    if (count == 1) {
      TRecord* leaf = leaves[work.begin];
      leaf->parent = work.parent;
      *work.slot = leaf;
      continue;
    }
    const auto first = leaves.begin() + static_cast<std::ptrdiff_t>(work.begin);
    const auto last = leaves.begin() + static_cast<std::ptrdiff_t>(work.end);
    std::sort(first, last, [axis = work.axis](const TRecord* a, const TRecord* b) {
      const int32_t order = ComparePoints(a->point, b->point, axis);
      // The tag breaks ties between equal coordinates, so that the tree's shape doesn't depend on
      // the order in which the points were added.
      return order != 0 ? order < 0 : a->point->Tag < b->point->Tag;
    });
    // Five leaves give a lower side of two and an upper side of three. From a count of two on,
    // both sides are non-empty, so every inner record starts with two children.
    const size_t median = work.begin + count / 2;
    TRecord* inner = NewRecord();
    inner->kind = static_cast<uint8_t>(work.axis);
    inner->parent = work.parent;
    // The split point is the smallest point of the upper side, hence a point equal to the split
    // belongs above.
    const TMeshNodeRecord* splitPoint = leaves[median]->point;
    inner->split[0] = splitPoint->X;
    inner->split[1] = splitPoint->Y;
    inner->split[2] = splitPoint->Z;
    *work.slot = inner;
    const int32_t next = (work.axis + 1) % 3;
    stack.push_back({median, work.end, next, inner, &inner->upper});
    stack.push_back({work.begin, median, next, inner, &inner->lower});
  }
}

// Walks only the subtrees whose side of the split the box touches. Both bounds are inclusive.
void TKDTree::QueryBox(const float minimum[3], const float maximum[3],
                       std::vector<TMeshNodeRecord*>& points) const {
  points.clear();
  std::vector<const TRecord*> stack;
  if (Root != nullptr) stack.push_back(Root);
  while (!stack.empty()) {
    const TRecord* record = stack.back();
    stack.pop_back();
    if (record->kind == TRecord::RemovedLeaf) continue;
    if (record->kind == TRecord::Leaf) {
      const TMeshNodeRecord* p = record->point;
      bool inside = true;
      for (int32_t k = 0; k < 3 && inside; ++k)
        inside = minimum[k] <= Coordinate(p, k) && Coordinate(p, k) <= maximum[k];
      if (inside) points.push_back(record->point);
      continue;
    }
    // Lower points have a coordinate on the axis at most the split's, upper ones at least.
    const int32_t axis = record->kind;
    // Both tests admit equality, since points that tie with the split on this axis can lie on
    // either side. The upper child is pushed first so that the lower one is popped first.
    if (record->upper != nullptr && maximum[axis] >= record->split[axis])
      stack.push_back(record->upper);
    if (record->lower != nullptr && minimum[axis] <= record->split[axis])
      stack.push_back(record->lower);
  }
}

void TKDTree::GetAllPoints(std::vector<TMeshNodeRecord*>& points) const {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  const float minimum[3] = {-infinity, -infinity, -infinity};
  const float maximum[3] = {infinity, infinity, infinity};
  QueryBox(minimum, maximum, points);
}

// Follows the comparison Build sorted by down to one leaf, so the node must still have the
// coordinates it was built with. Of several points with identical coordinates the descent reaches
// only one leaf, and the pointer check returns false for the others.
bool TKDTree::RemovePoint(const TMeshNodeRecord* node) {
  TRecord* record = Root;
  while (record != nullptr && record->kind < TRecord::Leaf) {
    const int32_t axis = record->kind;
    record = ComparePoints(node, record->split, axis) < 0 ? record->lower : record->upper;
  }
  if (record == nullptr || record->kind != TRecord::Leaf || record->point != node) return false;
  record->kind = TRecord::RemovedLeaf;
  record->point = nullptr;
  // Detach the leaf, then every ancestor left without children.
  TRecord* child = record;
  // Climbs as long as the parent has lost both children. A parent with one child left stays in
  // place with its split, and the detached records keep their memory until Clear.
  while (child != nullptr) {
    TRecord* parent = child->parent;
    if (parent == nullptr) {
      if (Root == child) Root = nullptr;
      break;
    }
    if (parent->lower == child) parent->lower = nullptr;
    if (parent->upper == child) parent->upper = nullptr;
    child = parent->lower == nullptr && parent->upper == nullptr ? parent : nullptr;
  }
  return true;
}

void TKDTree::Clear() {
  Blocks.clear();
  // Marks the block as full so that the next NewRecord allocates instead of indexing the now empty
  // Blocks.
  UsedInBlock = RecordsPerBlock;
  Root = nullptr;
  List = nullptr;
}

// ---- the stitcher's records ----

struct TQGM_Mesh_Stitcher::TNodePair {
  // The id is the record's handle in the queue, used to remove it before its turn.
  int32_t id;
  TMeshNodeRecord* a;
  TMeshNodeRecord* b;
  float distance;
};

// A pair has two links, one in the chain of each end, so it can be found from either node when
// that node is merged.
struct TQGM_Mesh_Stitcher::TPairLink {
  int32_t id;
  TNodePair* pair;
  TPairLink* next;
};

// Candidates are chained by edge only: splitting or deleting the edge is what makes them stale.
struct TQGM_Mesh_Stitcher::TNodeOnEdge {
  int32_t id;
  TMeshNodeRecord* node;
  TMeshEdgeRecord* edge;
  float distance;
  TNodeOnEdge* next;
};

// Records in blocks that never move, recycled through a stack of freed ones; a recycled record
// keeps its id, so ids are unique among the records alive at any time.
template <class Record>
class TQGM_Mesh_Stitcher::TRecordPool {
public:
  Record* New() {
    if (!Freed.empty()) {
      Record* record = Freed.back();
      Freed.pop_back();
      // The id survives the reset because a fresh one would leave gaps, while the old one is free
      // again once its record has left the queue.
      const int32_t id = record->id;
      *record = Record{};
      record->id = id;
      return record;
    }
    if (Used == RecordsPerBlock) {
      Blocks.push_back(std::make_unique<Record[]>(RecordsPerBlock));
      Used = 0;
    }
    Record* record = &Blocks.back()[static_cast<size_t>(Used++)];
    *record = Record{};
    record->id = NextId++;
    return record;
  }
  // The record must be out of the queue and out of its chains by now, as the next New may hand it
  // out again under the same id.
  void Free(Record* record) { Freed.push_back(record); }

private:
  std::vector<std::unique_ptr<Record[]>> Blocks;
  std::vector<Record*> Freed;
  int32_t Used = RecordsPerBlock;
  int32_t NextId = 0;
};

// ---- the stitcher ----

TQGM_Mesh_Stitcher::TQGM_Mesh_Stitcher(TQGM_Mesh_Advanced& mesh, float tolerance,
                                       bool respectOrientation, const TPackedBitArray* selection)
    : Mesh(mesh),
      OnlySelected(selection != nullptr),
      RespectOrientation(respectOrientation),
      Tolerance(tolerance),
      Pairs(std::make_unique<TRecordPool<TNodePair>>()),
      Links(std::make_unique<TRecordPool<TPairLink>>()),
      Candidates(std::make_unique<TRecordPool<TNodeOnEdge>>()) {
  // Each face takes its own tag, on the pass threads.
  QGM_ForEachPassRange(Mesh.GetFaceCount(), [this, selection](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      TMeshFaceRecord* face = Mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      const uint64_t bit = static_cast<uint64_t>(face->Index);
      // A face whose index lies beyond the selection's capacity counts as not selected. Tag 1 is
      // what IsEligibleBorder asks for later.
      face->Tag = selection == nullptr || (bit < selection->Capacity() &&
                                           selection->GetBit(static_cast<uint32_t>(bit)))
                      ? 1
                      : 0;
    }
  });
  // Comes before the tree is filled, since RemovePoint needs points with distinct coordinates, and
  // before the counts that size the tables below are read.
  Mesh.MergeDuplicateNodes();
  // The tree takes the nodes on an eligible border edge, in index order. One pass over the
  // eligible edges (found on the pass threads) finds them (a node's Tag is its index); should
  // a Tag not hold its index, the edge lists of all nodes are searched instead.
  const int32_t nodeCount = Mesh.GetNodeCount();
  std::vector<uint8_t> onBorder(static_cast<size_t>(nodeCount), 0);
  bool tagsHoldIndices = true;
  const std::vector<int32_t> eligible = QGM_CollectPassIndexes(
      Mesh.GetEdgeCount(), [this](int32_t i) { return IsEligibleBorder(Mesh.GetEdge(i)); });
  for (size_t k = 0; k < eligible.size() && tagsHoldIndices; ++k) {
    const TMeshEdgeRecord* edge = Mesh.GetEdge(eligible[k]);
    for (const TMeshNodeRecord* node : {edge->Node1, edge->Node2}) {
      const int32_t index = node->Tag;
      // Compares the pointer as well as the range, because a tag in range could still name another
      // node. One mismatch discards all marks made so far.
      if (index < 0 || index >= nodeCount || Mesh.GetNode(index) != node) {
        tagsHoldIndices = false;
        break;
      }
      onBorder[static_cast<size_t>(index)] = 1;
    }
  }
  for (int32_t i = 0; i < nodeCount; ++i) {
    TMeshNodeRecord* node = Mesh.GetNode(i);
    if (tagsHoldIndices) {
      if (onBorder[static_cast<size_t>(i)] != 0) Tree.AddPoint(node);
      continue;
    }
    for (const TNodeEdgeLink* link = Mesh.GetNodeEdgeLinks(node); link != nullptr;
         link = link->Next) {
      if (IsEligibleBorder(link->Edge)) {
        Tree.AddPoint(node);
        // One eligible edge is enough; going on would add the node once per edge.
        break;
      }
    }
  }
  Tree.Build();
  // EdgeChains can grow later, as splitting adds edges. NodeChains keeps this size, and NodeSlot
  // throws for an index beyond it.
  NodeChains.assign(static_cast<size_t>(Mesh.GetNodeCount()), nullptr);
  EdgeChains.assign(static_cast<size_t>(Mesh.GetEdgeCount()), nullptr);
}

// Defined here, where the record pools are complete types that the unique_ptr members can destroy.
TQGM_Mesh_Stitcher::~TQGM_Mesh_Stitcher() = default;

float TQGM_Mesh_Stitcher::Distance(const TMeshNodeRecord* a, const TMeshNodeRecord* b) const {
  return PointDistance(QGM_NodePosition(a), QGM_NodePosition(b));
}

// Every access to NodeChains goes through this check, so a stale tag raises an exception instead
// of touching another node's chain.
int32_t TQGM_Mesh_Stitcher::NodeSlot(const TMeshNodeRecord* node) const {
  const int32_t index = node->Tag;
  if (index < 0 || index >= static_cast<int32_t>(NodeChains.size()) || Mesh.GetNode(index) != node)
    throw EKorvane("node tag does not hold the node index");
  return index;
}

// Needs exactly one face, and that face must take part. Faces are given tag 0 just before they are
// deleted, and new faces need tag 1 before their edges are tested here.
bool TQGM_Mesh_Stitcher::IsEligibleBorder(const TMeshEdgeRecord* edge) const {
  if (!QGM_IsLiveEdge(edge) || QGM_GetEdgeFaceCount(edge) != 1) return false;
  return SingleFace(edge)->Tag == 1;
}

// The box finds candidates and the distance decides: with tolerance 1 an offset of (0.8, 0.8, 0)
// is inside the box but about 1.13 away. When run for all points, two close nodes get two records,
// one from each side, which FreeNodePairs later drops together.
void TQGM_Mesh_Stitcher::AddNodePairs(TMeshNodeRecord* node) {
  const float minimum[3] = {node->X - Tolerance, node->Y - Tolerance, node->Z - Tolerance};
  const float maximum[3] = {node->X + Tolerance, node->Y + Tolerance, node->Z + Tolerance};
  Tree.QueryBox(minimum, maximum, Scratch);
  for (TMeshNodeRecord* other : Scratch) {
    if (other == node) continue;
    const float distance = Distance(node, other);
    // Written as a negation so that a distance that is not a number is rejected too. A distance
    // equal to the tolerance doesn't count, so a tolerance of 0 yields no pairs.
    if (!(distance < Tolerance)) continue;
    TNodePair* pair = Pairs->New();
    pair->a = node;
    pair->b = other;
    pair->distance = distance;
    for (TMeshNodeRecord* end : {node, other}) {
      TPairLink* link = Links->New();
      TPairLink*& head = NodeChains[static_cast<size_t>(NodeSlot(end))];
      link->pair = pair;
      link->next = head;
      head = link;
    }
    Queue->Push(pair, pair->id);
  }
}

// Empties the node's chain and unhooks each pair from the other end's chain as well; a link left
// there would point to a record the pool may already have reused.
void TQGM_Mesh_Stitcher::FreeNodePairs(TMeshNodeRecord* node) {
  TPairLink*& head = NodeChains[static_cast<size_t>(NodeSlot(node))];
  while (head != nullptr) {
    TPairLink* link = head;
    head = link->next;
    TNodePair* pair = link->pair;
    Links->Free(link);
    // Also reached for the pair RunQueue has just taken out, which is no longer queued but still
    // hangs in both chains.
    Queue->Remove(pair->id, false);
    TMeshNodeRecord* other = pair->a == node ? pair->b : pair->a;
    TPairLink** at = &NodeChains[static_cast<size_t>(NodeSlot(other))];
    while (*at != nullptr) {
      if ((*at)->pair == pair) {
        TPairLink* gone = *at;
        *at = gone->next;
        Links->Free(gone);
      } else {
        at = &(*at)->next;
      }
    }
    pair->a = pair->b = nullptr;
    Pairs->Free(pair);
  }
}

// Node a survives at its own position and takes over b's edges. Both arguments are copies of the
// pair's pointers, which matters because freeing the pairs clears those fields.
void TQGM_Mesh_Stitcher::MergeNodes(TMeshNodeRecord* a, TMeshNodeRecord* b) {
  FreeNodePairs(a);
  FreeNodePairs(b);
  // The edges are collected first, as the deletions below change the link chain being walked.
  std::vector<TMeshEdgeRecord*> between;
  for (const TNodeEdgeLink* link = Mesh.GetNodeEdgeLinks(a); link != nullptr; link = link->Next)
    if (EdgeHasNode(link->Edge, b)) between.push_back(link->Edge);
  for (TMeshEdgeRecord* edge : between) {
    // A face on an edge between a and b would end up with two equal corners, so it is removed
    // rather than moved.
    for (TMeshFaceRecord* face : {edge->Face1, edge->Face2}) {
      if (face == nullptr || !QGM_IsLiveFace(face)) continue;
      face->Tag = 0;
      Mesh.DeleteFaceAndUnusedEdges(face);
    }
    // The edge may already have gone together with its last face, hence the test before deleting
    // it.
    if (QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) == 0) Mesh.DeleteEdge(edge);
  }
  std::vector<TMeshEdgeRecord*> moving;
  for (const TNodeEdgeLink* link = Mesh.GetNodeEdgeLinks(b); link != nullptr; link = link->Next)
    moving.push_back(link->Edge);
  // No edge joins a and b any more, so none becomes a loop here. Two edges a-x and b-x do turn
  // into two edges a-x, which the border stitching at the end of the phase can join.
  for (TMeshEdgeRecord* edge : moving) {
    if (edge->Node1 == b) edge->Node1 = a;
    if (edge->Node2 == b) edge->Node2 = a;
    Mesh.RemoveNodeEdgeLink(b, edge);
    Mesh.AddNodeEdgeLink(a, edge);
  }
  // Has to precede AddNodePairs: with b still in the tree, a and b would be paired again at the
  // same distance.
  Tree.RemovePoint(b);
  AddNodePairs(a);
}

// Searches the edge's bounding box widened by the tolerance, then keeps the nodes close to the
// segment itself. Does nothing for an edge that isn't an eligible border, so callers may pass any
// edge.
void TQGM_Mesh_Stitcher::AddEdgeCandidates(TMeshEdgeRecord* edge) {
  if (!IsEligibleBorder(edge)) return;
  const TVector3f p1 = QGM_NodePosition(edge->Node1);
  const TVector3f p2 = QGM_NodePosition(edge->Node2);
  const float minimum[3] = {std::min(p1.x, p2.x) - Tolerance, std::min(p1.y, p2.y) - Tolerance,
                            std::min(p1.z, p2.z) - Tolerance};
  const float maximum[3] = {std::max(p1.x, p2.x) + Tolerance, std::max(p1.y, p2.y) + Tolerance,
                            std::max(p1.z, p2.z) + Tolerance};
  Tree.QueryBox(minimum, maximum, Scratch);
  const size_t slot = static_cast<size_t>(edge->Index);
  // Edges created by a split can have an index past the size set at construction.
  if (slot >= EdgeChains.size()) EdgeChains.resize(slot + 1, nullptr);
  for (TMeshNodeRecord* node : Scratch) {
    if (EdgeHasNode(edge, node)) continue;
    TVector3f foot;
    float distance = 0.0f;
    if (!PointSegmentDistance(p1, p2, QGM_NodePosition(node), foot, distance)) continue;
    if (!(distance < Tolerance)) continue;
    // The foot must be farther than the tolerance from both ends, which avoids splitting off tiny
    // pieces. With tolerance 0.5 on an edge of length 10, a foot at 0.3 is refused and one at 4 is
    // taken.
    if (!(PointDistance(foot, p1) > Tolerance) || !(PointDistance(foot, p2) > Tolerance)) continue;
    TNodeOnEdge* candidate = Candidates->New();
    candidate->node = node;
    candidate->edge = edge;
    candidate->distance = distance;
    candidate->next = EdgeChains[slot];
    EdgeChains[slot] = candidate;
    Queue->Push(candidate, candidate->id);
  }
}

// Must run while the edge still exists, since the slot comes from its index and the queued
// candidates point to it.
void TQGM_Mesh_Stitcher::FreeEdgeCandidates(const TMeshEdgeRecord* edge) {
  const size_t slot = static_cast<size_t>(edge->Index);
  if (slot >= EdgeChains.size()) return;
  TNodeOnEdge* candidate = EdgeChains[slot];
  EdgeChains[slot] = nullptr;
  while (candidate != nullptr) {
    TNodeOnEdge* next = candidate->next;
    Queue->Remove(candidate->id, false);
    candidate->node = nullptr;
    candidate->edge = nullptr;
    Candidates->Free(candidate);
    candidate = next;
  }
}

// Replaces the one face on e by two that meet in a new edge from the apex to p. The node isn't
// moved: the new faces reach out to its position, and the foot on the edge serves only to
// interpolate the face information.
void TQGM_Mesh_Stitcher::InsertNodeIntoEdge(TMeshNodeRecord* p, TMeshEdgeRecord* e) {
  // Drops the other candidates of e too; those that still fit are found again when the new border
  // edges are searched.
  FreeEdgeCandidates(e);
  if (EdgeHasNode(e, p)) return;
  TMeshFaceRecord* face = SingleFace(e);
  if (face == nullptr) return;
  const int32_t k = EdgePosition(face, e);
  TMeshEdgeRecord* next = EdgeAt(face, k + 1);
  TMeshEdgeRecord* prev = EdgeAt(face, k + 2);
  // c is the apex opposite e; b is the end of e shared with the following edge and a the end
  // shared with the preceding one.
  TMeshNodeRecord* c = QGM_GetCommonNode(next, prev);
  TMeshNodeRecord* b = OtherNode(next, c);
  TMeshNodeRecord* a = OtherNode(prev, c);
  TQGM_MeshInformationHandler* information = Mesh.GetInformationHandler();
  std::unique_ptr<TQGM_MeshInformationBackupObject> backup;
  // Backup, corners and foot are all taken before the face and the edge are deleted, because they
  // are read from them.
  if (information != nullptr) backup = information->CreateFaceBackup(face->Index);
  TMeshNodeRecord* corners[3];
  QGM_GetFaceNodes(face, corners[0], corners[1], corners[2]);
  TVector3f foot;
  float distance = 0.0f;
  PointSegmentDistance(QGM_NodePosition(e->Node1), QGM_NodePosition(e->Node2),
                       QGM_NodePosition(p), foot, distance);
  face->Tag = 0;
  Mesh.DeleteFace(face);
  Mesh.DeleteEdge(e);
  if (p == c) {
    // The node is the face's apex: the face just goes, and its other two edges are borders
    // now or without faces.
    for (TMeshEdgeRecord* side : {next, prev}) {
      // A side that still has a face was an inner edge until now, so it is searched for candidates
      // for the first time.
      if (QGM_GetEdgeFaceCount(side) > 0) {
        AddEdgeCandidates(side);
      } else {
        FreeEdgeCandidates(side);
        Mesh.DeleteEdge(side);
      }
    }
    return;
  }
  // The parameters are those of the foot, which lies on the old face's edge, whereas p may lie off
  // its plane.
  TVector2f at;
  GetTriangleBarycentric3D(QGM_NodePosition(corners[0]), QGM_NodePosition(corners[1]),
                           QGM_NodePosition(corners[2]), at, foot);
  TMeshEdgeRecord* e1 = Mesh.AddEdge(c, p);
  TMeshEdgeRecord* e2 = Mesh.AddEdge(b, p);
  TMeshEdgeRecord* e3 = Mesh.AddEdge(a, p);
  // F1 runs b, c, p and F2 runs p, c, a, as the face ran a, b, c.
  TMeshFaceRecord* f1 = Mesh.AddFace(next, e1, e2);
  // The tag has to be set before AddEdgeCandidates, which would otherwise refuse the new border
  // edge. The edge c-p gets no search, as both new faces share it.
  f1->Tag = 1;
  AddEdgeCandidates(e2);
  // The parameters follow the new face's corners b, c, p in the old face: for k = 0 they are (1,
  // 0), (0, 1) and the foot's, for k = 1 they are (0, 1), (0, 0) and the foot's.
  if (backup != nullptr)
    information->InterpolateFaceFromBackup(f1->Index, *backup, CornerParameters[(k + 1) % 3],
                                           CornerParameters[(k + 2) % 3], at);
  TMeshFaceRecord* f2 = Mesh.AddFace(e1, prev, e3);
  f2->Tag = 1;
  AddEdgeCandidates(e3);
  if (backup != nullptr)
    information->InterpolateFaceFromBackup(f2->Index, *backup, at, CornerParameters[(k + 2) % 3],
                                           CornerParameters[k]);
}

// Takes the records out of the queue, closest first, with the progress of the phase.
void TQGM_Mesh_Stitcher::RunQueue(TProgressHandler* progress, bool nodePhase) {
  const int32_t total = Queue->Count();
  // The first record is fetched anew each round, since handling one adds and removes others.
  while (void* first = Queue->First()) {
    if (progress != nullptr) {
      // The record in hand is still counted in the queue, so with a total of 4 the first one
      // reports 1 of 4, or 25 percent.
      const int32_t done = total - (Queue->Count() - 1);
      progress->SetProgress(
          static_cast<int32_t>(std::nearbyint(100.0 * done / std::max(total, 1))), "");
    }
    if (nodePhase) {
      auto* pair = static_cast<TNodePair*>(first);
      // Taken out before the merge: the merge frees this record, and a new pair could then be
      // queued under the same id and be removed in its place.
      Queue->Remove(pair->id, true);
      if (pair->a != nullptr && pair->b != nullptr) MergeNodes(pair->a, pair->b);
    } else {
      auto* candidate = static_cast<TNodeOnEdge*>(first);
      Queue->Remove(candidate->id, true);
      // A candidate whose edge is no longer live is skipped.
      if (candidate->node != nullptr && QGM_IsLiveEdge(candidate->edge))
        InsertNodeIntoEdge(candidate->node, candidate->edge);
    }
  }
}

void TQGM_Mesh_Stitcher::Execute(TProgressHandler* progress) {
  if (!Mesh.AllFacesValid()) throw EKorvane("invalid mesh topology (stitch start)");
  const auto report = [progress](int32_t percent) {
    if (progress != nullptr) progress->SetProgress(percent, "");
  };
  const auto open = [progress](float end) {
    if (progress != nullptr) progress->PushInterval(end);
  };
  const auto close = [progress] {
    if (progress != nullptr) progress->PopInterval();
  };
  report(0);
  // Joins borders that already coincide, so that neither phase spends candidates on them.
  Mesh.StitchBorderEdges(OnlySelected, RespectOrientation);

  // One phase: its candidates queued, then taken closest first within nested intervals.
  const auto phase = [&](int32_t start, float end, TPriorityQueue::TPriorityCallback distance,
                         const std::function<void()>& queueCandidates, bool nodePhase) {
    report(start);
    open(end);
    TPriorityQueue queue(std::move(distance));
    // The queue lives only as long as the phase, and the methods that add or free records may be
    // called only while this pointer is set.
    Queue = &queue;
    queueCandidates();
    report(10);
    open(100);
    RunQueue(progress, nodePhase);
    close();
    close();
    Queue = nullptr;
    // Joins what the phase has made coincide, so the next phase looks only at the borders still
    // open.
    Mesh.StitchBorderEdges(OnlySelected, RespectOrientation);
  };
  // The callback casts the queued pointer back to its record type, so it must match both the
  // records queued and the nodePhase flag that RunQueue goes by.
  phase(
      10, 30, [](void* data) { return static_cast<TNodePair*>(data)->distance; },
      [this] {
        // A list of its own is needed here, because AddNodePairs overwrites Scratch with each
        // query.
        std::vector<TMeshNodeRecord*> points;
        Tree.GetAllPoints(points);
        for (TMeshNodeRecord* point : points) AddNodePairs(point);
      },
      true);
  phase(
      40, 90, [](void* data) { return static_cast<TNodeOnEdge*>(data)->distance; },
      [this] {
        // Adding the candidates of an edge changes no edge: the eligible edges are found on
        // the pass threads first.
        const std::vector<int32_t> eligible = QGM_CollectPassIndexes(
            Mesh.GetEdgeCount(), [this](int32_t i) { return IsEligibleBorder(Mesh.GetEdge(i)); });
        for (const int32_t i : eligible) AddEdgeCandidates(Mesh.GetEdge(i));
      },
      false);
  Mesh.DeleteUnusedEdges();
  report(100);
  // The stitching works in place, so the mesh has already been changed when this is raised.
  if (!Mesh.AllFacesValid()) throw EKorvane("invalid mesh topology (stitch end)");
}
