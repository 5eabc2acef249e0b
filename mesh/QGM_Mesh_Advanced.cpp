// The advanced mesh itself: forwarding to the wrapped basic mesh, node-edge links, and deletion
// and reuse of face and edge records.
#include "mesh/QGM_Mesh_Advanced.h"

#include "foundation/Statistics.h"
#include "mesh/QGM_MeshInformation.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

// Keeps, beside a basic mesh that holds the records, a chain of links per node naming the edges
// there, and stacks of deleted records. Each chain's head sits in LinkHeads at the node's index,
// which is read from the node's Tag, so tags must stay untouched while the chains are in use. The
// constructors build the chains in bulk; afterwards AddNode, AddEdge and DeleteEdge keep them in
// step with the records. Face and edge deletions push records on a stack, and the next AddFace or
// AddEdge pops from it before asking the basic mesh for a new slot.
TQGM_Mesh_Advanced::TQGM_Mesh_Advanced()
    : TQGM_Mesh_Advanced(std::make_unique<TQGM_BasicMesh>()) {}

TQGM_Mesh_Advanced::TQGM_Mesh_Advanced(TQGM_BasicMesh& basicMesh) : BasicMesh(&basicMesh) {
  // Overwrites the Tag of every node in the caller's mesh, so values kept there are lost.
  BuildNodeEdgeLinks();
}

TQGM_Mesh_Advanced::TQGM_Mesh_Advanced(std::unique_ptr<TQGM_BasicMesh> basicMesh)
    : BasicMesh(basicMesh.get()), OwnedBasicMesh(std::move(basicMesh)) {
  // The mesh pointer is taken from the argument before the argument is moved from, which relies on
  // BasicMesh being declared before OwnedBasicMesh in the class.
  BuildNodeEdgeLinks();
}

TQGM_Mesh_Advanced::~TQGM_Mesh_Advanced() = default;

std::unique_ptr<TQGM_BasicMesh> TQGM_Mesh_Advanced::ExtractBasicMesh() {
  if (OwnedBasicMesh == nullptr)
    throw EKorvane("advanced mesh does not own basic mesh for extraction");
  // Only ownership leaves: BasicMesh still points at the mesh, so this object stays usable just as
  // long as the caller keeps the mesh alive. A second call finds the owner empty and raises.
  return std::move(OwnedBasicMesh);
}

void TQGM_Mesh_Advanced::SaveToMeshStream(TStream& stream, const TMMatrix* matrix) {
  BasicMesh->SaveToMeshStream(stream, matrix);
}
void TQGM_Mesh_Advanced::SaveToCompactStream(TStream& stream, bool withTextures,
                                             const TMMatrix* matrix) {
  BasicMesh->SaveToCompactStream(stream, withTextures, matrix);
}
void TQGM_Mesh_Advanced::SaveToSTL(TSTLWriter& writer, const TMMatrix* matrix, bool withColours,
                                   const TProgressEvent& progress) {
  BasicMesh->SaveToSTL(writer, matrix, withColours, progress);
}
std::array<uint8_t, 16> TQGM_Mesh_Advanced::GetGeometryDigest() const {
  return BasicMesh->GetGeometryDigest();
}
TQGM_MeshInformation* TQGM_Mesh_Advanced::GetInformation(TMeshInformationKind kind) const {
  return BasicMesh->GetInformation(kind);
}
TQGM_MeshInformationHandler* TQGM_Mesh_Advanced::GetInformationHandler() const {
  return BasicMesh->GetInformationHandler();
}
TQGM_MeshInformationHandler* TQGM_Mesh_Advanced::NeedInformationHandler() {
  return BasicMesh->NeedInformationHandler();
}
void TQGM_Mesh_Advanced::ClearInformation() { BasicMesh->ClearInformation(); }

TMeshNodeRecord* TQGM_Mesh_Advanced::AddNode() {
  TMeshNodeRecord* node = BasicMesh->AddNode();
  // One head entry per node slot, added in the same order, keeps a node's index valid as its index
  // into LinkHeads.
  LinkHeads.Add(nullptr);
  return node;
}

TMeshEdgeRecord* TQGM_Mesh_Advanced::AddEdge(TMeshNodeRecord* node1, TMeshNodeRecord* node2) {
  // Both heads are looked up before a record is popped or added, so a node with a wrong tag raises
  // while the mesh is still unchanged.
  const int32_t head1 = LinkHeadIndex(node1);
  const int32_t head2 = LinkHeadIndex(node2);
  TMeshEdgeRecord* edge;
  if (!DeletedEdges.IsEmpty()) {
    // Only edges without faces are deleted, so the face slots are free already.
    edge = static_cast<TMeshEdgeRecord*>(DeletedEdges.Pop());
    edge->Node1 = node1;
    edge->Node2 = node2;
  } else {
    edge = BasicMesh->AddEdge(node1, node2);
  }
  // An edge with the same node at both ends gets two links in that node's chain;
  // RemoveNodeEdgeLink takes out both.
  AddLink(head1, edge);
  AddLink(head2, edge);
  return edge;
}

TMeshFaceRecord* TQGM_Mesh_Advanced::AddFace(TMeshEdgeRecord* edge1, TMeshEdgeRecord* edge2,
                                             TMeshEdgeRecord* edge3) {
  TMeshFaceRecord* face;
  // A reused record keeps its Index, and with it its place in the per-face information, which
  // FileDeletedFace reset when the face was deleted.
  if (!DeletedFaces.IsEmpty()) {
    face = static_cast<TMeshFaceRecord*>(DeletedFaces.Pop());
    face->Edge1 = edge1;
    face->Edge2 = edge2;
    face->Edge3 = edge3;
    BasicMesh->LinkFaceToEdge(face, edge1);
    BasicMesh->LinkFaceToEdge(face, edge2);
    BasicMesh->LinkFaceToEdge(face, edge3);
  } else {
    face = BasicMesh->AddFace(edge1, edge2, edge3);
  }
  BasicMesh->SetModified(true);
  return face;
}

void TQGM_Mesh_Advanced::DeleteFace(TMeshFaceRecord* face) {
  // Unlinking needs the edge pointers, so it comes before they are overwritten with the deleted
  // mark.
  BasicMesh->UnlinkFaceFromEdge(face, face->Edge1);
  BasicMesh->UnlinkFaceFromEdge(face, face->Edge2);
  BasicMesh->UnlinkFaceFromEdge(face, face->Edge3);
  face->Edge1 = QGM_DeletedEdge;
  face->Edge2 = QGM_DeletedEdge;
  face->Edge3 = QGM_DeletedEdge;
  FileDeletedFace(face);
}

void TQGM_Mesh_Advanced::FileDeletedFace(TMeshFaceRecord* face) {
  DeletedFaces.Push(face);
  BasicMesh->SetModified(true);
  // The handler is only asked for, not created: a mesh without information has nothing to reset.
  if (TQGM_MeshInformationHandler* information = BasicMesh->GetInformationHandler())
    information->ResetFaceInformation(face->Index);
}

void TQGM_Mesh_Advanced::DeleteFaceAndUnusedEdges(TMeshFaceRecord* face) {
  // Copied first because DeleteFace overwrites the face's three edge pointers.
  const std::array<TMeshEdgeRecord*, 3> edges{face->Edge1, face->Edge2, face->Edge3};
  DeleteFace(face);
  // The live test matters when the face names one edge twice: the first visit deletes it, and a
  // second deletion would look up links at QGM_DeletedNode and push the record twice.
  for (TMeshEdgeRecord* edge : edges)
    if (QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) == 0) DeleteEdge(edge);
}

void TQGM_Mesh_Advanced::DeleteEdge(TMeshEdgeRecord* edge) {
  // Tested before anything changes. AddEdge relies on it too, as it reuses the record without
  // clearing the face slots.
  if (edge->Face1 != nullptr || edge->Face2 != nullptr)
    throw EKorvane("deleted edge is part of a face!");
  // The links must go while the edge still names its real nodes, since the chains are found
  // through them.
  RemoveNodeEdgeLink(edge->Node1, edge);
  RemoveNodeEdgeLink(edge->Node2, edge);
  edge->Node1 = QGM_DeletedNode;
  edge->Node2 = QGM_DeletedNode;
  DeletedEdges.Push(edge);
}

void TQGM_Mesh_Advanced::DeleteNode(TMeshNodeRecord* node) {
  // The chain decides, not the edge records, so links have to be current here. The node record
  // itself is not marked; only the stack remembers it.
  if (GetNodeEdgeLinks(node) != nullptr) throw EKorvane("deleted edge is part of an edge!");
  DeletedNodes.Push(node);
}

void TQGM_Mesh_Advanced::AddToStatistics(TSimpleStat& nodeValence, TSimpleStat& edgeFaceCount,
                                         TSimpleStat& faceQuality,
                                         TSimpleStat& edgeLength) const {
  const int32_t nodeCount = GetNodeCount();
  for (int32_t i = 0; i < nodeCount; ++i) {
    // Valence is the length of the node's chain, so a node without links adds a 0.
    int32_t valence = 0;
    for (const TNodeEdgeLink* link = GetNodeEdgeLinks(GetNode(i)); link != nullptr;
         link = link->Next)
      ++valence;
    nodeValence.Add(valence);
  }
  const int32_t edgeCount = GetEdgeCount();
  for (int32_t i = 0; i < edgeCount; ++i) {
    const TMeshEdgeRecord* edge = GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    edgeFaceCount.Add(QGM_GetEdgeFaceCount(edge));
    edgeLength.Add(QGM_GetEdgeLength(edge));
  }
  const int32_t faceCount = GetFaceCount();
  for (int32_t i = 0; i < faceCount; ++i) {
    const TMeshFaceRecord* face = GetFace(i);
    if (QGM_IsLiveFace(face)) faceQuality.Add(QGM_GetFaceQuality(face));
  }
  nodeValence.Finish();
  edgeFaceCount.Finish();
  faceQuality.Finish();
  edgeLength.Finish();
}

// The range test comes first so that GetNode is not asked for a bad index. Comparing the record as
// well catches a node of another mesh whose tag happens to be in range: tag 7 passes only if slot
// 7 is this very node.
int32_t TQGM_Mesh_Advanced::LinkHeadIndex(const TMeshNodeRecord* node) const {
  const int32_t index = node->Tag;
  // A rewritten tag would file the node's edges under another node.
  if (index < 0 || index >= LinkHeads.Count() || BasicMesh->GetNode(index) != node)
    throw EKorvane("node tag does not hold the node index");
  return index;
}

TNodeEdgeLink* TQGM_Mesh_Advanced::GetNodeEdgeLinks(const TMeshNodeRecord* node) const {
  return static_cast<TNodeEdgeLink*>(LinkHeads.Get(LinkHeadIndex(node)));
}

void TQGM_Mesh_Advanced::AddNodeEdgeLink(TMeshNodeRecord* node, TMeshEdgeRecord* edge) {
  AddLink(LinkHeadIndex(node), edge);
}

void TQGM_Mesh_Advanced::AddLink(int32_t head, TMeshEdgeRecord* edge) {
  // Blocks are separate arrays that are never resized, so links already chained keep their
  // addresses when LinkBlocks grows.
  if (ItemsUsedInCurrentBlock == LinksPerBlock) {
    LinkBlocks.push_back(std::make_unique<TNodeEdgeLink[]>(LinksPerBlock));
    CurrentLinkBlock = LinkBlocks.back().get();
    ItemsUsedInCurrentBlock = 0;
  }
  TNodeEdgeLink* link = &CurrentLinkBlock[ItemsUsedInCurrentBlock++];
  ++LinkCount;
  link->Edge = edge;
  link->Next = static_cast<TNodeEdgeLink*>(LinkHeads.Get(head));
  // The new link goes in front, so adding edges 3, 5 and 8 gives the chain 8, 5, 3.
  LinkHeads.Put(head, link);
}

// Walks the whole chain instead of stopping at the first hit, because an edge with both ends at
// this node has two links here. Removed items are not handed out again and LinkCount does not
// drop; their memory goes when the links are cleared.
void TQGM_Mesh_Advanced::RemoveNodeEdgeLink(TMeshNodeRecord* node, TMeshEdgeRecord* edge) {
  const int32_t index = LinkHeadIndex(node);
  TNodeEdgeLink* previous = nullptr;
  TNodeEdgeLink* link = static_cast<TNodeEdgeLink*>(LinkHeads.Get(index));
  while (link != nullptr) {
    TNodeEdgeLink* next = link->Next;
    if (link->Edge == edge) {
      if (previous == nullptr) {
        LinkHeads.Put(index, next);
      } else {
        previous->Next = next;
      }
    } else {
      // Advances only past links that stay, so two matching links in a row are both bridged: A, e,
      // e, B becomes A, B.
      previous = link;
    }
    link = next;
  }
}

// Only relinks the chains; the edges' own Node1 and Node2 are left to the caller. The two nodes
// must differ, as the moved links are pushed onto the second node's old head. With a, k, b at the
// first node, c at the second and k kept, the first ends with k, the second with b, a, c, and the
// result is 2.
int32_t TQGM_Mesh_Advanced::MoveNodeEdgeLinks(TMeshNodeRecord* from, TMeshNodeRecord* to,
                                              const TMeshEdgeRecord* kept) {
  const int32_t fromIndex = LinkHeadIndex(from);
  const int32_t toIndex = LinkHeadIndex(to);
  TNodeEdgeLink* stay = nullptr;
  // Points at the place where the next kept link is to be hooked in, so kept links hold their
  // order without a special case for the first one.
  TNodeEdgeLink** stayEnd = &stay;
  auto* moved = static_cast<TNodeEdgeLink*>(LinkHeads.Get(toIndex));
  int32_t count = 0;
  for (auto* link = static_cast<TNodeEdgeLink*>(LinkHeads.Get(fromIndex)); link != nullptr;) {
    TNodeEdgeLink* next = link->Next;
    if (link->Edge == kept) {
      *stayEnd = link;
      stayEnd = &link->Next;
    } else {
      link->Next = moved;
      moved = link;
      ++count;
    }
    link = next;
  }
  *stayEnd = nullptr;
  LinkHeads.Put(fromIndex, stay);
  LinkHeads.Put(toIndex, moved);
  return count;
}

// Tags are written before any link is made, because both ways of linking find a node's head
// through its tag. Every link pointer obtained earlier is invalid afterwards.
void TQGM_Mesh_Advanced::BuildNodeEdgeLinks() {
  ClearNodeEdgeLinks();
  const int32_t nodeCount = GetNodeCount();
  LinkHeads.SetCount(nodeCount);
  QGM_ForEachPassRange(nodeCount, [this](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) GetNode(i)->Tag = i;
  });
  if (BuildNodeEdgeLinksByParts()) return;
  const int32_t edgeCount = GetEdgeCount();
  for (int32_t i = 0; i < edgeCount; ++i) {
    TMeshEdgeRecord* edge = GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    AddNodeEdgeLink(edge->Node1, edge);
    AddNodeEdgeLink(edge->Node2, edge);
  }
}

// The chain of a node holds the links the loop above makes at it, the newest first: its edges'
// links in decreasing edge order, an edge's link at its second node after the one at its first.
// The links are counted, placed and ordered per node on the pass threads, in one block. False,
// with nothing linked, when an edge holds a node that is not the mesh's: the loop then raises.
bool TQGM_Mesh_Advanced::BuildNodeEdgeLinksByParts() {
  const int32_t nodeCount = GetNodeCount();
  const int32_t edgeCount = GetEdgeCount();
  std::vector<std::atomic<int32_t>> counts(static_cast<size_t>(nodeCount));
  std::atomic<bool> foreign{false};
  const auto headOf = [this, nodeCount](const TMeshNodeRecord* node) {
    const int32_t index = node->Tag;
    // Returns -1 where LinkHeadIndex would raise, so the pass threads report a foreign node
    // through a flag instead of an exception.
    return index >= 0 && index < nodeCount && GetNode(index) == node ? index : -1;
  };
  QGM_ForEachPassRange(edgeCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const TMeshEdgeRecord* edge = GetEdge(i);
      if (!QGM_IsLiveEdge(edge)) continue;
      const int32_t head1 = headOf(edge->Node1);
      const int32_t head2 = headOf(edge->Node2);
      if (head1 < 0 || head2 < 0) {
        foreign.store(true, std::memory_order_relaxed);
        // Ends this range only; other ranges may go on counting, which is harmless as the counts
        // are dropped.
        return;
      }
      counts[static_cast<size_t>(head1)].fetch_add(1, std::memory_order_relaxed);
      counts[static_cast<size_t>(head2)].fetch_add(1, std::memory_order_relaxed);
    }
  });
  // Up to here only local data was written, so the serial loop can start from the empty chains.
  if (foreign.load()) return false;
  // Each node's links take a run of the block; the runs follow the nodes' order.
  std::vector<int64_t> starts(static_cast<size_t>(nodeCount) + 1, 0);
  // Running sums of the counts: nodes with 2, 0 and 3 links give starts 0, 2, 2, 5, so the third
  // node owns entries 2 to 4 and the second an empty run.
  for (int32_t n = 0; n < nodeCount; ++n)
    starts[static_cast<size_t>(n) + 1] =
        starts[static_cast<size_t>(n)] + counts[static_cast<size_t>(n)].load();
  const int64_t total = starts.back();
  if (total == 0) return true;
  // An edge's links, by the order they are made in: 2 x edge index, + 1 at the second node.
  // Left unfilled (and the block of links too): the threads below write every entry, so the
  // pages are first touched there.
  std::unique_ptr<uint32_t[]> order(new uint32_t[static_cast<size_t>(total)]);
  // The counts are reused as fill positions within each run, so they restart at 0.
  QGM_ForEachPassRange(nodeCount, [&](int32_t begin, int32_t end) {
    for (int32_t n = begin; n < end; ++n)
      counts[static_cast<size_t>(n)].store(0, std::memory_order_relaxed);
  });
  QGM_ForEachPassRange(edgeCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const TMeshEdgeRecord* edge = GetEdge(i);
      if (!QGM_IsLiveEdge(edge)) continue;
      for (uint32_t side = 0; side < 2; ++side) {
        const auto head = static_cast<size_t>((side == 0 ? edge->Node1 : edge->Node2)->Tag);
        // The atomic increment gives every link an entry of its own. Which thread comes first
        // varies, but the sort below removes that difference.
        const int32_t at = counts[head].fetch_add(1, std::memory_order_relaxed);
        // Edge 5 is stored as 10 for its first node and 11 for its second. Unsigned 32 bits hold
        // twice any int32 index plus 1.
        order[static_cast<size_t>(starts[head] + at)] = 2 * static_cast<uint32_t>(i) + side;
      }
    }
  });
  std::unique_ptr<TNodeEdgeLink[]> block(new TNodeEdgeLink[static_cast<size_t>(total)]);
  TNodeEdgeLink* links = block.get();
  QGM_ForEachPassRange(nodeCount, [&](int32_t begin, int32_t end) {
    for (int32_t n = begin; n < end; ++n) {
      const int64_t first = starts[static_cast<size_t>(n)];
      const int64_t last = starts[static_cast<size_t>(n) + 1];
      if (first == last) continue;
      // Decreasing order puts the newest link first, as pushing at the head would: 11 before 10
      // before 9. The result is the same for any number of threads.
      std::sort(order.get() + first, order.get() + last, std::greater<uint32_t>());
      for (int64_t k = first; k < last; ++k) {
        // Halving drops the side bit: 10 and 11 both lead back to edge 5.
        links[k].Edge = GetEdge(static_cast<int32_t>(order[static_cast<size_t>(k)] / 2));
        links[k].Next = k + 1 < last ? &links[k + 1] : nullptr;
      }
      // Each node belongs to one range, so the threads write different head entries.
      LinkHeads.Put(n, &links[first]);
    }
  });
  // The member takes over the block that the heads already point into. ItemsUsedInCurrentBlock
  // still reads as full, so the next AddLink opens a block of its own rather than writing into
  // this one.
  LinkBlocks.push_back(std::move(block));
  LinkCount = static_cast<int32_t>(total);
  return true;
}

void TQGM_Mesh_Advanced::ClearNodeEdgeLinks() {
  LinkBlocks.clear();
  LinkHeads.Clear();
  CurrentLinkBlock = nullptr;
  // Marked as full so that the next AddLink allocates a block before it touches CurrentLinkBlock,
  // which is null now.
  ItemsUsedInCurrentBlock = LinksPerBlock;
  LinkCount = 0;
}
