// Hole loops: the record store, the boundary walk and the splitting of complex loops.
#include "mesh/QGM_MeshHole.h"

#include "foundation/FastLists.h"
#include "foundation/KorvaneException.h"
#include "foundation/WalkBound.h"
#include "mesh/QGM_Mesh.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

// The lookup behind GetNode and GetEdge, written once for both record types. DeleteEdge calls it
// for the range check alone.
template <class Record>
Record* CheckedAt(const std::vector<Record*>& list, int32_t index) {
  // The sign is tested before the cast, because a negative index turned into size_t would become a
  // huge number.
  if (index < 0 || static_cast<size_t>(index) >= list.size())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return list[static_cast<size_t>(index)];
}

// Hands out the next record of a block store. Growing the outer vector moves only the block
// pointers, so records handed out earlier keep their addresses. With 1024 records a block, count
// 1024 finds capacity 1024 used up, adds a second block and returns its slot 0 with Id 1024.
template <class Record>
Record* NextStoreRecord(std::vector<std::unique_ptr<Record[]>>& blocks, uint32_t& count,
                        uint32_t& capacity) {
  if (count >= capacity) {
    // make_unique value-initialises the array, which is what makes new records zero-filled.
    blocks.push_back(std::make_unique<Record[]>(TMeshHoleList::RecordsPerBlock));
    capacity += TMeshHoleList::RecordsPerBlock;
  }
  Record* record =
      &blocks[count / TMeshHoleList::RecordsPerBlock][count % TMeshHoleList::RecordsPerBlock];
  record->Id = count;
  ++count;
  return record;
}

// The edge slots of a face in orientation order.
constexpr TMeshEdgeRecord* TMeshFaceRecord::*EdgeSlots[3] = {
    &TMeshFaceRecord::Edge1, &TMeshFaceRecord::Edge2, &TMeshFaceRecord::Edge3};

// The position must be 0, 1 or 2; callers wrap it themselves.
TMeshEdgeRecord* FaceEdge(const TMeshFaceRecord* face, int32_t position) {
  return face->*EdgeSlots[position];
}

bool EdgeHasNode(const TMeshEdgeRecord* edge, const TMeshNodeRecord* node) {
  return edge->Node1 == node || edge->Node2 == node;
}

int32_t EdgePosition(const TMeshFaceRecord* face, const TMeshEdgeRecord* edge) {
  // Only two positions are compared: the edge has to belong to the face, and an edge that does not
  // would also give 2.
  for (int32_t position = 0; position < 2; ++position)
    if (FaceEdge(face, position) == edge) return position;
  return 2;
}

// The next border edge at the node: turns around the node from the edge through the faces,
// crossing edges that are interior or already taken, until it meets an edge whose counter is 0.
TMeshEdgeRecord* NextBorderEdge(TMeshEdgeRecord* edge, const TMeshNodeRecord* node,
                                size_t meshEdgeCount) {
  // Empty at first, so the first step enters Face1 when there is one. Later it holds the face just
  // crossed, so that the turn goes on into the edge's other face.
  const TMeshFaceRecord* cameFrom = nullptr;
  TWalkBound bound("the turn round a node of a hole", meshEdgeCount);
  for (;;) {
    bound.Step();
    const TMeshFaceRecord* face =
        edge->Face1 != nullptr && edge->Face1 != cameFrom ? edge->Face1 : edge->Face2;
    if (face == nullptr) throw EKorvane("topology is not sane");
    TMeshEdgeRecord* next = nullptr;
    for (int32_t position = 0; position < 3 && next == nullptr; ++position) {
      TMeshEdgeRecord* candidate = FaceEdge(face, position);
      if (candidate != edge && EdgeHasNode(candidate, node)) next = candidate;
    }
    if (next == nullptr) throw EKorvane("topology is not sane");
    // Tag -1 (interior) and 1 (already taken) are crossed, 0 is a border edge still free. The
    // walk's start edge keeps its 0 until the walk comes back to it, so it can be found here and
    // close the loop.
    if (next->Tag == 0) return next;
    cameFrom = face;
    edge = next;
  }
}

}  // namespace

TMeshHole::TMeshHole(TMeshHoleList& owner) : Owner(owner) {}

TMeshHoleNodeRecord* TMeshHole::AddNode(TMeshHoleNodeRecord* record) {
  if (record == nullptr) record = Owner.NewHoleNode();
  Nodes.push_back(record);
  return record;
}

TMeshHoleEdgeRecord* TMeshHole::AddEdge(TMeshHoleEdgeRecord* record) {
  if (record == nullptr) record = Owner.NewHoleEdge();
  Edges.push_back(record);
  return record;
}

TMeshHoleNodeRecord* TMeshHole::GetNode(int32_t index) const { return CheckedAt(Nodes, index); }

TMeshHoleEdgeRecord* TMeshHole::GetEdge(int32_t index) const { return CheckedAt(Edges, index); }

void TMeshHole::RemoveNode(TMeshHoleNodeRecord* record) {
  for (auto it = Nodes.begin(); it != Nodes.end(); ++it) {
    // Only the first match goes. The order of the others is kept, and hole edges that start or end
    // at the record still point to it.
    if (*it == record) {
      Nodes.erase(it);
      return;
    }
  }
}

void TMeshHole::DeleteEdge(int32_t index) {
  // Called for its exception: it must come before the erase, which does not check the index.
  CheckedAt(Edges, index);
  Edges.erase(Edges.begin() + index);
}

bool TMeshHole::AreAllFacesMarked(const TPackedBitArray& selection) const {
  for (const TMeshHoleEdgeRecord* edge : Edges) {
    // A border edge has one empty face slot, which is skipped and does not count as unmarked.
    for (const TMeshFaceRecord* face : {edge->MeshEdge->Face1, edge->MeshEdge->Face2})
      if (face != nullptr && !selection.GetBit(static_cast<uint32_t>(face->Index))) return false;
  }
  return true;
}

void TMeshHole::WalkBoundary(TMeshEdgeRecord* start, int32_t meshEdgeCount) {
  // A negative count becomes 0 here; cast directly it would be an enormous limit.
  const auto limit = static_cast<size_t>(std::max(meshEdgeCount, 0));
  // The walk starts at the node where the start edge's face enters the edge: the node that the
  // face's following edge does not touch.
  const TMeshFaceRecord* face = start->Face2 != nullptr ? start->Face2 : start->Face1;
  // Example: in a face with Edge1 = AB, Edge2 = BC and Edge3 = CA, start AB is followed by BC,
  // which touches B, so the walk begins at A. It reaches AB last, from B to A, against the face's
  // direction. For Edge3, (2 + 1) % 3 wraps to Edge1.
  const TMeshEdgeRecord* following = FaceEdge(face, (EdgePosition(face, start) + 1) % 3);
  TMeshNodeRecord* node = EdgeHasNode(following, start->Node1) ? start->Node2 : start->Node1;
  TMeshHoleNodeRecord* firstNode = nullptr;
  TMeshHoleEdgeRecord* previous = nullptr;
  TMeshEdgeRecord* edge = start;
  TWalkBound bound("the walk round a hole", limit);
  for (;;) {
    bound.Step();
    TMeshEdgeRecord* next = NextBorderEdge(edge, node, limit);
    TMeshHoleNodeRecord* holeNode = AddNode();
    holeNode->MeshNode = node;
    if (firstNode == nullptr) firstNode = holeNode;
    // An edge's end is filled in one step late, when the node record that starts the next edge
    // exists.
    if (previous != nullptr) previous->End = holeNode;
    previous = AddEdge();
    previous->Start = holeNode;
    previous->MeshEdge = next;
    // Marked before the next turn, so that no edge is taken twice.
    next->Tag = 1;
    node = next->Node1 == node ? next->Node2 : next->Node1;
    if (next == start) break;
    edge = next;
  }
  // The last edge ends at the first node's own record, not at a second record for the same mesh
  // node.
  previous->End = firstNode;
}

TMeshHoleList::TMeshHoleList() = default;

TMeshHoleList::~TMeshHoleList() = default;

TMeshHole* TMeshHoleList::AddHole() {
  Holes.push_back(std::make_unique<TMeshHole>(*this));
  return Holes.back().get();
}

void TMeshHoleList::DeleteHole(int32_t index) {
  // Raises on a bad index before anything is erased.
  GetHole(index);
  Holes.erase(Holes.begin() + index);
}

TMeshHole* TMeshHoleList::GetHole(int32_t index) const {
  if (index < 0 || index >= GetHoleCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Holes[static_cast<size_t>(index)].get();
}

TMeshHoleNodeRecord* TMeshHoleList::NewHoleNode() {
  return NextStoreRecord(NodeBlocks, NodeRecordCount, NodeCapacity);
}

TMeshHoleEdgeRecord* TMeshHoleList::NewHoleEdge() {
  return NextStoreRecord(EdgeBlocks, EdgeRecordCount, EdgeCapacity);
}

void TMeshHoleList::SplitComplexHoles() {
  // Counting down keeps the loops that SplitHole appends at the end out of this pass.
  for (int32_t index = GetHoleCount() - 1; index >= 0; --index)
    SplitHole(*Holes[static_cast<size_t>(index)]);
}

// Cuts off, one at a time, a sub-loop that leaves a repeated node and comes back to it without
// passing another repeated node. The search for one tries the edges leaving repeated nodes in
// loop order; it is deterministic in the edge it starts from, so once every such edge has been
// tried without success none will ever succeed and the loop is complex.
void TMeshHoleList::SplitHole(TMeshHole& hole) {
  std::vector<TMeshHoleEdgeRecord*>& edges = hole.Edges;
  for (;;) {
    // Counted by mesh node, since each passage of the loop through a node has its own hole node
    // record. The counts are made anew each round because the last cut took nodes away.
    std::unordered_map<const TMeshNodeRecord*, uint32_t> uses;
    for (const TMeshHoleNodeRecord* node : hole.Nodes) ++uses[node->MeshNode];
    bool repeated = false;
    for (TMeshHoleNodeRecord* node : hole.Nodes) {
      node->Count = uses[node->MeshNode];
      repeated = repeated || node->Count > 1;
    }
    if (!repeated || edges.empty()) return;

    const size_t count = edges.size();
    for (size_t position = 0; position < count; ++position)
      edges[position]->Position = static_cast<uint32_t>(position);
    std::vector<bool> tried(count, false);
    size_t start = 0;
    size_t first = 0;
    size_t last = 0;
    for (;;) {
      first = start % count;
      while (edges[first]->Start->Count <= 1) first = (first + 1) % count;
      // Back at an edge already tried: the search has gone round without finding a cut.
      if (tried[first]) {
        hole.Complex = true;
        return;
      }
      tried[first] = true;
      start = first + 1;
      last = start % count;
      while (edges[last]->End->Count <= 1) last = (last + 1) % count;
      if (edges[first]->Start->MeshNode == edges[last]->End->MeshNode) break;
    }

    // Example: in the loop A, b, A, c the edges are 0 (A-b), 1 (b-A), 2 (A-c) and 3 (c-A). Here
    // first = 0 and last = 1, so edges 0 and 1 become a new loop, while 2 and 3 stay.
    TMeshHoleEdgeRecord* q = edges[first];
    TMeshHoleEdgeRecord* r = edges[last];
    --q->Start->Count;
    --r->End->Count;
    // The two ends are exchanged so that both loops close on their own record of the shared node.
    // This line must come first, as the next one overwrites r->End.
    edges[(first + count - 1) % count]->End = r->End;
    r->End = q->Start;
    // This may reallocate the list of holes, but the hole being split is a separate heap object,
    // so the references to it and its edges stay valid.
    TMeshHole* part = AddHole();
    std::vector<bool> moved(count, false);
    std::unordered_set<const TMeshHoleNodeRecord*> movedNodes;
    // The run can wrap past the end of the loop: with four edges, first = 3 and last = 0 moves
    // edges 3 and 0. Hence the flags for each position.
    for (size_t position = first;; position = (position + 1) % count) {
      part->AddEdge(edges[position]);
      part->AddNode(edges[position]->Start);
      movedNodes.insert(edges[position]->Start);
      moved[position] = true;
      if (position == last) break;
    }
    std::vector<TMeshHoleEdgeRecord*> keptEdges;
    for (size_t position = 0; position < count; ++position)
      if (!moved[position]) keptEdges.push_back(edges[position]);
    edges.swap(keptEdges);
    // Matched by record, not by mesh node: the shared mesh node has to stay in the remaining loop
    // through its other record. The order is kept, so node k still starts edge k.
    std::erase_if(hole.Nodes, [&movedNodes](const TMeshHoleNodeRecord* node) {
      return movedNodes.contains(node);
    });
  }
}

void QGM_SetHoleEdgeCounters(const TQGM_VirtualMesh& mesh) {
  // Each edge sets only its own tag: the ranges may run on the pass threads.
  QGM_ForEachPassRange(mesh.GetEdgeCount(), [&mesh](int32_t begin, int32_t end) {
    for (int32_t index = begin; index < end; ++index) {
      TMeshEdgeRecord* edge = mesh.GetEdge(index);
      // This also wipes the 1 left by earlier walks, so those border edges can be walked again;
      // edges that are not live keep their old tag.
      if (QGM_IsLiveEdge(edge)) edge->Tag = QGM_GetEdgeFaceCount(edge) == 1 ? 0 : -1;
    }
  });
}
