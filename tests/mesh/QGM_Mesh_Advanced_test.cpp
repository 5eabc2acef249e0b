/*
 * Builds small meshes and checks that the per-node edge chains, the deleted slots and the
 * ownership of TQGM_Mesh_Advanced stay right through building and editing. The basic mesh holds
 * the nodes, edges and faces; the advanced mesh chains one link item per edge end at each node,
 * with the node's Tag as its index. Expected chains are therefore written newest first, and edges
 * of two separately built meshes are compared by Index. After most edits CheckLinks compares the
 * links with the mesh as a whole, where an empty string means agreement.
 */
#include "mesh/QGM_Mesh_Advanced.h"

#include "AdvancedMeshTestUtil.h"
#include "foundation/ScopeGuard.h"
#include "foundation/Statistics.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using advtest::CheckLinks;
using advtest::LiveEdgeCount;
using advtest::LiveFaceCount;
using testmeshes::TetrahedronFaces;
using testmeshes::TetrahedronNodes;

// The unique pointer passes ownership to the advanced mesh. Tests that construct from a
// dereferenced mesh only borrow it, which decides whether ExtractBasicMesh works.
std::unique_ptr<TQGM_Mesh_Advanced> Tetrahedron() {
  return std::make_unique<TQGM_Mesh_Advanced>(
      testmeshes::MakeMesh(TetrahedronNodes(), TetrahedronFaces()));
}

// Copies the chain in link order, head first, so callers may unchain edges while walking the
// result. An edge from a node to itself appears twice.
std::vector<TMeshEdgeRecord*> ChainOf(const TQGM_Mesh_Advanced& mesh, int32_t node) {
  std::vector<TMeshEdgeRecord*> edges;
  for (const TNodeEdgeLink* link = mesh.GetNodeEdgeLinks(mesh.GetNode(node)); link != nullptr;
       link = link->Next)
    edges.push_back(link->Edge);
  return edges;
}

TEST(QGM_Mesh_Advanced, LinksEveryLiveEdgeAtBothNodesNewestFirst) {
  auto basic = testmeshes::MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  // Spoils one tag before the links are built. Finding 2 there afterwards shows that the
  // constructor renumbers the nodes instead of relying on the tags it is given.
  basic->GetNode(2)->Tag = 77;
  TQGM_Mesh_Advanced mesh(*basic);
  EXPECT_EQ(CheckLinks(mesh), "");
  EXPECT_EQ(mesh.GetNode(2)->Tag, 2);
  // Six edges with two ends each give 12 link items.
  EXPECT_EQ(mesh.GetLinkCount(), 12);
  // Node 0 is on the edges 0-2, 1-0 and 3-0, created in this order.
  const std::vector<TMeshEdgeRecord*> expected{basic->GetEdge(4), basic->GetEdge(2),
                                               basic->GetEdge(0)};
  EXPECT_EQ(ChainOf(mesh, 0), expected);
}

TEST(QGM_Mesh_Advanced, LinksAreTheSameOnAnyNumberOfThreads) {
  // A strip long enough for several parts, a deleted edge, an edge from a node to itself and
  // extra edges at one node spread over the whole strip.
  const auto build = [] {
    auto basic = testmeshes::BuildStrip(90000);
    // Marked by hand, as no links exist yet. The slot keeps its index, so the builder has to step
    // over it in the middle of the strip.
    TMeshEdgeRecord* deleted = basic->GetEdge(1000);
    deleted->Node1 = QGM_DeletedNode;
    deleted->Node2 = QGM_DeletedNode;
    basic->AddEdge(basic->GetNode(7), basic->GetNode(7));
    for (int32_t i = 0; i < basic->GetNodeCount(); i += 5000)
      basic->AddEdge(basic->GetNode(i), basic->GetNode(3));
    return basic;
  };
  // Every link the one-by-one loop makes, newest first per node: node n's chain is
  // expected[first[n]] up to expected[first[n + 1]], the indexes of its live edges from the
  // last down (an edge from a node to itself twice), in one list rather than a list per node.
  const auto reference = build();
  const size_t nodes = static_cast<size_t>(reference->GetNodeCount());
  std::vector<size_t> first(nodes + 1, 0);
  for (int32_t i = 0; i < reference->GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = reference->GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    // Counting one place further on lets the running sum below turn the counts into start
    // positions. If nodes 0 and 1 have 2 and 3 links, first begins as 0, 2, 3 and becomes 0, 2, 5.
    ++first[static_cast<size_t>(edge->Node1->Tag) + 1];
    ++first[static_cast<size_t>(edge->Node2->Tag) + 1];
  }
  for (size_t n = 0; n < nodes; ++n) first[n + 1] += first[n];
  std::vector<int32_t> expected(first[nodes]);
  // A write position for each node, starting at the node's first entry. The last element of first
  // is left out because it is the total and belongs to no node.
  std::vector<size_t> filled(first.begin(), first.end() - 1);
  // Walking down from the highest index gives newest-first order, since a later edge is linked in
  // front of earlier ones.
  for (int32_t i = reference->GetEdgeCount() - 1; i >= 0; --i) {
    const TMeshEdgeRecord* edge = reference->GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    for (const TMeshNodeRecord* node : {edge->Node1, edge->Node2})
      expected[filled[static_cast<size_t>(node->Tag)]++] = i;
  }
  // Whether the node's chain holds the expected edge indexes, in order and no more.
  const auto chainIsExpected = [&](const TQGM_Mesh_Advanced& mesh, int32_t node) {
    const int32_t* at = expected.data() + first[static_cast<size_t>(node)];
    const int32_t* end = expected.data() + first[static_cast<size_t>(node) + 1];
    for (const TNodeEdgeLink* link = mesh.GetNodeEdgeLinks(mesh.GetNode(node)); link != nullptr;
         link = link->Next, ++at)
      if (at == end || link->Edge->Index != *at) return false;
    // The loop has already caught a chain that is too long or out of order; this catches one that
    // ends too early.
    return at == end;
  };
  // The thread count outlives the meshes, so it is set back to 0 however the test ends. Otherwise
  // later tests would run with the last value, 8.
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  for (const size_t threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    SetMeshPassThreads(threads);
    // A new mesh for each thread count, because the loop body adds an edge and so changes what it
    // tested.
    TQGM_Mesh_Advanced mesh(build());
    bool same = true;
    // Gathers the result in one flag and stops at the first wrong node, rather than making an
    // expectation for each of many thousand nodes.
    for (int32_t n = 0; n < mesh.GetNodeCount() && same; ++n) same = chainIsExpected(mesh, n);
    EXPECT_TRUE(same);
    // One edge is deleted and has no links. The edge from node 7 to itself still counts two, both
    // in the same chain.
    EXPECT_EQ(mesh.GetLinkCount(), 2 * (mesh.GetEdgeCount() - 1));
    // Links made afterwards go to the front of the chains.
    TMeshEdgeRecord* added = mesh.AddEdge(mesh.GetNode(3), mesh.GetNode(8));
    EXPECT_EQ(ChainOf(mesh, 3).front(), added);
    // first[4] - first[3] is the number of links node 3 had in the reference; the new edge adds
    // one.
    EXPECT_EQ(ChainOf(mesh, 3).size(), first[4] - first[3] + 1);
    EXPECT_EQ(CheckLinks(mesh), "");
  }
}

// Moving a node's links in one go leaves both chains as unchaining and adding each edge in turn
// does, twice-linked edges (a loop at the node, two edges to one neighbour) included, and hands
// out no link items.
TEST(QGM_Mesh_Advanced, MovingLinksMatchesUnchainingAndAddingEachEdge) {
  const auto build = [] {
    auto basic = testmeshes::BuildStrip(40);
    // Node 5 gets a loop, a second edge to node 9 and an edge to node 20; node 30 is the target.
    basic->AddEdge(basic->GetNode(5), basic->GetNode(5));
    basic->AddEdge(basic->GetNode(9), basic->GetNode(5));
    basic->AddEdge(basic->GetNode(5), basic->GetNode(20));
    basic->AddEdge(basic->GetNode(30), basic->GetNode(31));
    return std::make_unique<TQGM_Mesh_Advanced>(std::move(basic));
  };
  const auto chains = [](const TQGM_Mesh_Advanced& mesh) {
    return std::pair{ChainOf(mesh, 5), ChainOf(mesh, 30)};
  };
  // The two meshes are separate builds with different addresses, so only edge indexes can be
  // compared between them.
  const auto indexes = [](const std::vector<TMeshEdgeRecord*>& edges) {
    std::vector<int32_t> result;
    for (const TMeshEdgeRecord* edge : edges) result.push_back(edge->Index);
    return result;
  };
  // Each edge of node 5 in turn is the kept one: the loop, the doubled pair, plain edges.
  const std::vector<int32_t> original = indexes(ChainOf(*build(), 5));
  ASSERT_GE(original.size(), 6u);
  for (const int32_t keptIndex : original) {
    SCOPED_TRACE(testing::Message() << "kept edge " << keptIndex);
    const auto reference = build();
    auto moved = build();
    // When the loop is not the kept edge it is listed twice. The first removal unchains both of
    // its items and the second finds none, but each addition makes one item, so node 30 ends up
    // with two, as it does when the items themselves are moved.
    std::vector<TMeshEdgeRecord*> toMove;
    for (TMeshEdgeRecord* edge : ChainOf(*reference, 5))
      if (edge->Index != keptIndex) toMove.push_back(edge);
    for (TMeshEdgeRecord* edge : toMove) {
      reference->RemoveNodeEdgeLink(reference->GetNode(5), edge);
      reference->AddNodeEdgeLink(reference->GetNode(30), edge);
    }
    // Taken before the move and compared after it: an unchanged count shows that existing items
    // were rechained. The reference mesh takes new items for its additions instead.
    const int32_t links = moved->GetLinkCount();
    EXPECT_EQ(moved->MoveNodeEdgeLinks(moved->GetNode(5), moved->GetNode(30),
                                       moved->GetEdge(keptIndex)),
              static_cast<int32_t>(toMove.size()));
    const auto [referenceFrom, referenceTo] = chains(*reference);
    const auto [movedFrom, movedTo] = chains(*moved);
    EXPECT_EQ(indexes(movedFrom), indexes(referenceFrom));
    EXPECT_EQ(indexes(movedTo), indexes(referenceTo));
    EXPECT_EQ(moved->GetLinkCount(), links);
  }
}

// Slots that were deleted before the advanced mesh existed are not on its reuse list. The deleted
// count starts at 0 and the next edge is appended at index 2, although slot 1 is free.
TEST(QGM_Mesh_Advanced, BuiltOverDeletedEdgesLinksOnlyLiveOnesAndReusesNone) {
  auto basic = std::make_unique<TQGM_BasicMesh>();
  TMeshNodeRecord* a = basic->AddNode();
  TMeshNodeRecord* b = basic->AddNode();
  basic->AddEdge(a, b);
  TMeshEdgeRecord* deleted = basic->AddEdge(b, a);
  deleted->Node1 = QGM_DeletedNode;
  deleted->Node2 = QGM_DeletedNode;
  TQGM_Mesh_Advanced mesh(std::move(basic));
  EXPECT_EQ(CheckLinks(mesh), "");
  EXPECT_EQ(mesh.GetLinkCount(), 2);
  EXPECT_EQ(mesh.GetDeletedEdgeCount(), 0);
  EXPECT_EQ(mesh.AddEdge(mesh.GetNode(0), mesh.GetNode(1))->Index, 2);
}

TEST(QGM_Mesh_Advanced, DeletedFacesAreReusedMostRecentFirst) {
  auto mesh = Tetrahedron();
  TMeshFaceRecord* f1 = mesh->GetFace(1);
  TMeshFaceRecord* f3 = mesh->GetFace(3);
  f1->Tag = 41;
  // The edges are copied first because DeleteFace overwrites the face's edge fields with the
  // deleted marker.
  const std::array<TMeshEdgeRecord*, 3> edges1{f1->Edge1, f1->Edge2, f1->Edge3};
  const std::array<TMeshEdgeRecord*, 3> edges3{f3->Edge1, f3->Edge2, f3->Edge3};
  mesh->DeleteFace(f1);
  mesh->DeleteFace(f3);
  EXPECT_FALSE(QGM_IsLiveFace(f1));
  EXPECT_EQ(f1->Edge2, QGM_DeletedEdge);
  EXPECT_EQ(mesh->GetDeletedFaceCount(), 2);
  // Deleting faces leaves their edges alive, even those that have lost a face. The two faces can
  // therefore be put back on the same edges.
  EXPECT_EQ(LiveEdgeCount(*mesh), 6);

  // f3 was deleted last and so comes back first. Its old edges are passed here, which makes both
  // slots regain their former faces and the mesh close again.
  TMeshFaceRecord* first = mesh->AddFace(edges3[0], edges3[1], edges3[2]);
  TMeshFaceRecord* second = mesh->AddFace(edges1[0], edges1[1], edges1[2]);
  EXPECT_EQ(first, f3);
  EXPECT_EQ(first->Index, 3);
  EXPECT_EQ(second, f1);
  EXPECT_EQ(second->Index, 1);
  EXPECT_EQ(second->Tag, 41);
  EXPECT_EQ(mesh->GetFaceCount(), 4);
  EXPECT_EQ(mesh->GetDeletedFaceCount(), 0);
  EXPECT_TRUE(mesh->IsClosedAndOriented());
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_Advanced, DeletedEdgesAreReusedMostRecentFirstAndRelinked) {
  auto mesh = Tetrahedron();
  // Two nodes without faces, so their edges may be deleted. The tetrahedron has edges 0 to 5,
  // which makes e1 edge 6 and e2 edge 7.
  TMeshNodeRecord* a = mesh->AddNode();
  TMeshNodeRecord* b = mesh->AddNode();
  TMeshEdgeRecord* e1 = mesh->AddEdge(a, b);
  TMeshEdgeRecord* e2 = mesh->AddEdge(b, a);
  e1->Tag = 9;
  mesh->DeleteEdge(e1);
  mesh->DeleteEdge(e2);
  EXPECT_EQ(e1->Node1, QGM_DeletedNode);
  EXPECT_EQ(mesh->GetNodeEdgeLinks(a), nullptr);
  EXPECT_EQ(mesh->GetDeletedEdgeCount(), 2);
  const int32_t slots = mesh->GetEdgeCount();

  // e2 was deleted last and is handed out first. It now runs between other nodes, so its links
  // must follow the new ends and not the old ones.
  EXPECT_EQ(mesh->AddEdge(a, mesh->GetNode(0)), e2);
  TMeshEdgeRecord* again = mesh->AddEdge(b, mesh->GetNode(1));
  EXPECT_EQ(again, e1);
  EXPECT_EQ(again->Index, 6);
  // A reused edge keeps its Tag; a caller that needs a fresh value has to set it.
  EXPECT_EQ(again->Tag, 9);
  EXPECT_EQ(again->Node1, b);
  EXPECT_EQ(mesh->GetEdgeCount(), slots);
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_Advanced, RefusalsRaiseBeforeAnythingChanges) {
  auto mesh = Tetrahedron();
  TMeshEdgeRecord* edge = mesh->GetEdge(0);
  EXPECT_EQ(RaisedMessage([&] { mesh->DeleteEdge(edge); }), "deleted edge is part of a face!");
  EXPECT_TRUE(QGM_IsLiveEdge(edge));
  EXPECT_EQ(CheckLinks(*mesh), "");
  EXPECT_EQ(mesh->GetDeletedEdgeCount(), 0);

  EXPECT_EQ(RaisedMessage([&] { mesh->DeleteNode(mesh->GetNode(0)); }),
            "deleted edge is part of an edge!");
  EXPECT_EQ(mesh->GetDeletedNodeCount(), 0);

  // A node without edges can be deleted, but its slot is not reused: the node count stays 5 and
  // the next node becomes number 5. Edges and faces do reuse their slots.
  TMeshNodeRecord* lonely = mesh->AddNode();
  mesh->DeleteNode(lonely);
  EXPECT_EQ(mesh->GetDeletedNodeCount(), 1);
  EXPECT_EQ(mesh->GetNodeCount(), 5);
  EXPECT_EQ(mesh->AddNode()->Tag, 5);
}

TEST(QGM_Mesh_Advanced, DeleteFaceAndUnusedEdgesKeepsEdgesThatStillHaveAFace) {
  auto closed = Tetrahedron();
  // Each edge of face 0 has a second face in the closed mesh, so all six edges stay. In the single
  // triangle below no edge has another face, and all three go to the reuse list.
  closed->DeleteFaceAndUnusedEdges(closed->GetFace(0));
  EXPECT_EQ(LiveFaceCount(*closed), 3);
  EXPECT_EQ(LiveEdgeCount(*closed), 6);

  auto single = std::make_unique<TQGM_Mesh_Advanced>(
      testmeshes::MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  single->DeleteFaceAndUnusedEdges(single->GetFace(0));
  EXPECT_EQ(LiveFaceCount(*single), 0);
  EXPECT_EQ(LiveEdgeCount(*single), 0);
  EXPECT_EQ(single->GetDeletedEdgeCount(), 3);
  EXPECT_EQ(CheckLinks(*single), "");
}

TEST(QGM_Mesh_Advanced, ExtractBasicMeshHandsOverOwnershipOnce) {
  auto mesh = Tetrahedron();
  std::unique_ptr<TQGM_BasicMesh> basic = mesh->ExtractBasicMesh();
  ASSERT_NE(basic, nullptr);
  EXPECT_EQ(RaisedMessage([&] { mesh->ExtractBasicMesh(); }),
            "advanced mesh does not own basic mesh for extraction");
  // Destroying the advanced mesh after the extraction must leave the basic mesh whole, as the
  // caller now owns it.
  mesh.reset();
  EXPECT_EQ(basic->GetFaceCount(), 4);
  EXPECT_TRUE(basic->IsClosedAndOriented());

  TQGM_Mesh_Advanced borrowing(*basic);
  EXPECT_EQ(RaisedMessage([&] { borrowing.ExtractBasicMesh(); }),
            "advanced mesh does not own basic mesh for extraction");
}

TEST(QGM_Mesh_Advanced, EmptyMeshOwnsANewBasicMesh) {
  TQGM_Mesh_Advanced mesh;
  EXPECT_EQ(mesh.GetNodeCount(), 0);
  // The builder adds through the advanced mesh, so the links grow with each edge and no separate
  // build is needed.
  testmeshes::TTestMeshBuilder builder(mesh);
  for (const TVector3f& p : TetrahedronNodes()) builder.AddNode(p);
  for (const testmeshes::TTriangle& t : TetrahedronFaces()) builder.AddFace(t);
  EXPECT_EQ(CheckLinks(mesh), "");
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  EXPECT_EQ(mesh.ExtractBasicMesh()->GetFaceCount(), 4);
}

TEST(QGM_Mesh_Advanced, InformationHandlerIsNeverCreatedByAsking) {
  auto mesh = Tetrahedron();
  EXPECT_EQ(mesh->GetInformationHandler(), nullptr);
  EXPECT_EQ(mesh->GetBasicMesh().GetInformationHandler(), nullptr);
  // NeedInformationHandler is the call that creates the handler. Both meshes then return the same
  // one, and clearing it through the advanced mesh removes it from the basic mesh too.
  EXPECT_NE(mesh->NeedInformationHandler(), nullptr);
  EXPECT_EQ(mesh->GetInformationHandler(), mesh->GetBasicMesh().GetInformationHandler());
  mesh->ClearInformation();
  EXPECT_EQ(mesh->GetBasicMesh().GetInformationHandler(), nullptr);
}

TEST(QGM_Mesh_Advanced, DeletedFaceStartsFromDefaultInformationWhenReused) {
  auto basic = testmeshes::MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  basic->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(4));
  TQGM_Mesh_Advanced mesh(*basic);
  auto* colours = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(colours, nullptr);
  colours->GetRecord(2)->Colours[1] = 0x000000FF;
  TMeshFaceRecord* face = mesh.GetFace(2);
  mesh.DeleteFace(face);
  // The record is back at its default right after the deletion, before the slot is reused.
  EXPECT_EQ(colours->GetRecord(2)->Colours[1], TQGM_MeshInformation_ColoredNodes::DefaultColour);
}

TEST(QGM_Mesh_Advanced, StatisticsOfAClosedMesh) {
  auto mesh = Tetrahedron();
  TSimpleStat valence, faceCount, quality, length;
  mesh->AddToStatistics(valence, faceCount, quality, length);
  // Valence is counted per node, faces and length per edge, quality per face. Each of the 4 nodes
  // has 3 edges and each of the 6 edges has 2 faces.
  EXPECT_EQ(valence.Count, 4);
  EXPECT_DOUBLE_EQ(valence.Mean, 3.0);
  EXPECT_EQ(faceCount.Count, 6);
  EXPECT_DOUBLE_EQ(faceCount.Min, 2.0);
  EXPECT_DOUBLE_EQ(faceCount.Max, 2.0);
  EXPECT_EQ(quality.Count, 4);
  EXPECT_NEAR(quality.Max, 1.0, 1e-6);  // the face (1,0,0), (0,1,0), (0,0,1)
  // Three edges of length 1 meet at the origin and three of length √2 join their far ends, about
  // 7.243 in total.
  EXPECT_NEAR(length.Sum, 3.0 + 3.0 * std::sqrt(2.0), 1e-5);
}

TEST(QGM_Mesh_Advanced, RemovingALinkUnchainsEveryItemOfTheEdge) {
  auto mesh = Tetrahedron();
  TMeshNodeRecord* node = mesh->GetNode(0);
  TMeshEdgeRecord* edge = mesh->GetEdge(2);
  // Links edge 2 a second time, so the chain of node 0 reads 2, 4, 2, 0. One removal has to take
  // out both items and leave 4, 0.
  mesh->AddNodeEdgeLink(node, edge);
  EXPECT_EQ(ChainOf(*mesh, 0).size(), 4u);
  mesh->RemoveNodeEdgeLink(node, edge);
  const std::vector<TMeshEdgeRecord*> expected{mesh->GetEdge(4), mesh->GetEdge(0)};
  EXPECT_EQ(ChainOf(*mesh, 0), expected);
  // The count is of items handed out, 12 plus the extra one; unchaining does not lower it. Only
  // clearing sets it back to 0.
  EXPECT_EQ(mesh->GetLinkCount(), 13);

  mesh->ClearNodeEdgeLinks();
  EXPECT_EQ(mesh->GetLinkCount(), 0);
  mesh->BuildNodeEdgeLinks();
  EXPECT_EQ(mesh->GetLinkCount(), 12);
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_Advanced, LinkBlocksHoldManyNodes) {
  auto mesh = std::make_unique<TQGM_Mesh_Advanced>(advtest::MakeSphere(40, 30));
  EXPECT_EQ(mesh->GetLinkCount(), 2 * LiveEdgeCount(*mesh));
  // More than three blocks' worth of links, so handing out items has to cross block boundaries
  // several times.
  EXPECT_GT(mesh->GetLinkCount(), 3 * TQGM_Mesh_Advanced::LinksPerBlock);
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_Advanced, ARewrittenNodeTagIsRefusedInsteadOfLinkingTheWrongNode) {
  auto mesh = Tetrahedron();
  // Node 3 now claims to be node 1. Without the check the new edge would be chained at node 1, so
  // the call must raise before it creates the edge: still six edges, and three links at node 1.
  mesh->GetNode(3)->Tag = 1;
  EXPECT_EQ(RaisedMessage([&] { mesh->AddEdge(mesh->GetNode(3), mesh->GetNode(0)); }),
            "node tag does not hold the node index");
  EXPECT_EQ(mesh->GetEdgeCount(), 6);
  EXPECT_EQ(ChainOf(*mesh, 1).size(), 3u);
}

}  // namespace
