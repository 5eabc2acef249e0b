// Hole loops: the record store, the boundary walk through the basic mesh's hole list, and the
// splitting of loops that pass a node more than once.
#include "mesh/QGM_MeshHole.h"

#include "foundation/FastLists.h"
#include "foundation/KorvaneException.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using testmeshes::MakeMesh;
using testmeshes::TTriangle;

namespace {

// The loop invariants: edge k starts at node k and ends where edge k + 1 starts; its mesh edge
// joins the two mesh nodes; the loop runs through each mesh edge against its face.
void ExpectValidLoop(const TMeshHole& hole) {
  const int32_t count = hole.GetEdgeCount();
  ASSERT_EQ(hole.GetNodeCount(), count);
  for (int32_t k = 0; k < count; ++k) {
    SCOPED_TRACE("hole edge " + std::to_string(k));
    const TMeshHoleEdgeRecord* edge = hole.GetEdge(k);
    EXPECT_EQ(edge->Start, hole.GetNode(k));
    EXPECT_EQ(edge->End, hole.GetNode((k + 1) % count));
    const TMeshEdgeRecord* meshEdge = edge->MeshEdge;
    const TMeshNodeRecord* from = edge->Start->MeshNode;
    const TMeshNodeRecord* to = edge->End->MeshNode;
    EXPECT_TRUE((meshEdge->Node1 == from && meshEdge->Node2 == to) ||
                (meshEdge->Node1 == to && meshEdge->Node2 == from));
    ASSERT_EQ(QGM_GetEdgeFaceCount(meshEdge), 1);
    const TMeshFaceRecord* face = meshEdge->Face1 != nullptr ? meshEdge->Face1 : meshEdge->Face2;
    const bool faceRunsFromNode1 = QGM_IsEdgeForwardInFace(meshEdge, face);
    EXPECT_EQ(faceRunsFromNode1, from == meshEdge->Node2);
  }
}

std::vector<int32_t> MeshNodeTags(const TMeshHole& hole) {
  std::vector<int32_t> tags;
  for (int32_t k = 0; k < hole.GetNodeCount(); ++k) tags.push_back(hole.GetNode(k)->MeshNode->Tag);
  return tags;
}

// The regular octahedron, outward oriented; its top node is node 0 and its first and third
// faces touch only there.
std::vector<TVector3f> OctahedronNodes() {
  return {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
}
std::vector<TTriangle> OctahedronFaces() {
  return {{1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {4, 1, 0}, {2, 1, 5}, {3, 2, 5}, {4, 3, 5}, {1, 4, 5}};
}

// A hole list of one loop over the given mesh nodes, edges without mesh edges.
TMeshHole* LoopOver(TMeshHoleList& list, const std::vector<TMeshNodeRecord*>& nodes) {
  TMeshHole* hole = list.AddHole();
  for (TMeshNodeRecord* node : nodes) hole->AddNode()->MeshNode = node;
  for (int32_t k = 0; k < hole->GetNodeCount(); ++k) {
    TMeshHoleEdgeRecord* edge = hole->AddEdge();
    edge->Start = hole->GetNode(k);
    edge->End = hole->GetNode((k + 1) % hole->GetNodeCount());
  }
  return hole;
}

TEST(QGM_MeshHole, AFreeTriangleIsOneLoopRunningAgainstTheFace) {
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  const auto holes = mesh->GetHoleList();
  ASSERT_EQ(holes->GetHoleCount(), 1);
  const TMeshHole& hole = *holes->GetHole(0);
  ExpectValidLoop(hole);
  // The walk starts at edge 0-1 and takes it last.
  EXPECT_EQ(MeshNodeTags(hole), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(hole.GetEdge(2)->MeshEdge, mesh->GetEdge(0));
  EXPECT_FALSE(hole.GetComplex());
  for (int32_t i = 0; i < mesh->GetEdgeCount(); ++i) EXPECT_EQ(mesh->GetEdge(i)->Tag, 1);
  EXPECT_EQ(mesh->GetHoleCount(), 1);
}

// Edge counters that do not match the mesh (every edge taken already) would send the walk round
// a node for ever, or past a border edge into no face: both raise instead.
TEST(QGM_MeshHole, AWalkWithCountersThatDoNotMatchTheMeshRaises) {
  struct Case {
    const char* name;
    std::vector<testmeshes::TTriangle> faces;
    std::string message;
  };
  const Case cases[] = {
      {"round a node of a closed tetrahedron", {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}},
       "the turn round a node of a hole did not end within 6 steps"},
      {"past the border of a free triangle", {{0, 1, 2}}, "topology is not sane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, c.faces);
    for (int32_t i = 0; i < mesh->GetEdgeCount(); ++i) mesh->GetEdge(i)->Tag = 1;
    TMeshHoleList list;
    std::string message;
    try {
      list.AddHole()->WalkBoundary(mesh->GetEdge(0), mesh->GetEdgeCount());
    } catch (const EKorvane& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
  }
}

TEST(QGM_MeshHole, HoleListsOfMeshes) {
  struct Case {
    const char* Name;
    std::unique_ptr<TQGM_BasicMesh> Mesh;
    std::vector<int32_t> EdgeCounts;  // of the holes as walked
    int32_t HoleCount;                // after splitting
  };
  std::vector<TTriangle> openOctahedron = OctahedronFaces();
  openOctahedron.erase(openOctahedron.begin() + 2);
  openOctahedron.erase(openOctahedron.begin());
  std::vector<TTriangle> openTetrahedron = testmeshes::TetrahedronFaces();
  openTetrahedron.pop_back();
  Case cases[] = {
      {"closed tetrahedron",
       MakeMesh(testmeshes::TetrahedronNodes(), testmeshes::TetrahedronFaces()),
       {},
       0},
      {"tetrahedron without a face",
       MakeMesh(testmeshes::TetrahedronNodes(), openTetrahedron),
       {3},
       1},
      {"two triangles touching at a node",
       MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {{0, 1, 2}, {0, 3, 4}}),
       {3, 3},
       2},
      // Two faces that touch only at the top node are missing: one loop passes the top node
      // twice (a figure eight) and is split into two.
      {"octahedron without two faces at a node",
       MakeMesh(OctahedronNodes(), openOctahedron),
       {6},
       2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto holes = c.Mesh->GetHoleList();
    std::vector<int32_t> edgeCounts;
    for (int32_t h = 0; h < holes->GetHoleCount(); ++h) {
      edgeCounts.push_back(holes->GetHole(h)->GetEdgeCount());
      ExpectValidLoop(*holes->GetHole(h));
    }
    EXPECT_EQ(edgeCounts, c.EdgeCounts);
    EXPECT_EQ(c.Mesh->GetHoleCount(), c.HoleCount);
  }
}

TEST(QGM_MeshHole, ASlitIsATwoEdgeHole) {
  // A tetrahedron whose edge 0-1 is two edges, one for each of its faces.
  TQGM_BasicMesh mesh;
  testmeshes::TTestMeshBuilder builder(mesh);
  for (const TVector3f& p : testmeshes::TetrahedronNodes()) builder.AddNode(p);
  TMeshEdgeRecord* slit = mesh.AddEdge(builder.Node(1), builder.Node(0));
  builder.AddFace({0, 2, 1});
  mesh.AddFace(slit, builder.Edge(1, 3), builder.Edge(3, 0));
  builder.AddFace({0, 3, 2});
  builder.AddFace({1, 2, 3});
  const auto holes = mesh.GetHoleList();
  ASSERT_EQ(holes->GetHoleCount(), 1);
  EXPECT_EQ(holes->GetHole(0)->GetEdgeCount(), 2);
  ExpectValidLoop(*holes->GetHole(0));
}

TEST(QGM_MeshHole, TheFigureEightOfAMeshSplitsIntoItsTwoTriangles) {
  std::vector<TTriangle> faces = OctahedronFaces();
  const TTriangle first = faces[0];
  const TTriangle third = faces[2];
  faces.erase(faces.begin() + 2);
  faces.erase(faces.begin());
  auto mesh = MakeMesh(OctahedronNodes(), faces);
  const auto holes = mesh->GetHoleList();
  holes->SplitComplexHoles();
  ASSERT_EQ(holes->GetHoleCount(), 2);
  std::vector<std::vector<int32_t>> loops;
  for (int32_t h = 0; h < 2; ++h) {
    ExpectValidLoop(*holes->GetHole(h));
    std::vector<int32_t> tags = MeshNodeTags(*holes->GetHole(h));
    std::sort(tags.begin(), tags.end());
    loops.push_back(tags);
  }
  std::sort(loops.begin(), loops.end());
  std::vector<std::vector<int32_t>> expected = {{first.a, first.b, first.c},
                                                {third.a, third.b, third.c}};
  for (auto& loop : expected) std::sort(loop.begin(), loop.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(loops, expected);
}

TEST(QGM_MeshHole, SplitComplexHoles) {
  struct Case {
    const char* Name;
    std::vector<int> Loop;  // mesh node numbers in loop order
    std::vector<std::vector<int>> Loops;
    bool Complex;
  };
  const Case cases[] = {
      {"simple", {0, 1, 2, 3}, {{0, 1, 2, 3}}, false},
      // The sub-loop that leaves the repeated node first is cut out and appended.
      {"figure eight", {0, 1, 2, 0, 3, 4}, {{0, 3, 4}, {0, 1, 2}}, false},
      {"node passed three times",
       {0, 1, 2, 0, 3, 4, 0, 5, 6},
       {{0, 5, 6}, {0, 1, 2}, {0, 3, 4}},
       false},
      {"figure eight seen from its middle", {1, 2, 0, 3, 4, 0}, {{1, 2, 0}, {0, 3, 4}}, false},
      {"two nodes touched in turn", {0, 1, 0, 2, 3, 2}, {{0, 2}, {0, 1}, {2, 3}}, false},
      {"A, B, A, B", {0, 5, 1, 6, 0, 7, 1, 8}, {{0, 5, 1, 6, 0, 7, 1, 8}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TMeshNodeRecord> meshNodes(10);
    for (size_t i = 0; i < meshNodes.size(); ++i) meshNodes[i].Tag = static_cast<int32_t>(i);
    std::vector<TMeshNodeRecord*> loop;
    for (const int node : c.Loop) loop.push_back(&meshNodes[static_cast<size_t>(node)]);
    TMeshHoleList list;
    LoopOver(list, loop);
    list.SplitComplexHoles();
    ASSERT_EQ(list.GetHoleCount(), static_cast<int32_t>(c.Loops.size()));
    for (int32_t h = 0; h < list.GetHoleCount(); ++h) {
      const TMeshHole& hole = *list.GetHole(h);
      std::vector<int> nodes;
      for (const int32_t tag : MeshNodeTags(hole)) nodes.push_back(tag);
      EXPECT_EQ(nodes, c.Loops[static_cast<size_t>(h)]) << "hole " << h;
      for (int32_t k = 0; k < hole.GetEdgeCount(); ++k) {
        EXPECT_EQ(hole.GetEdge(k)->Start, hole.GetNode(k));
        EXPECT_EQ(hole.GetEdge(k)->End, hole.GetNode((k + 1) % hole.GetNodeCount()));
      }
    }
    EXPECT_EQ(list.GetHole(0)->GetComplex(), c.Complex);
  }
}

TEST(QGM_MeshHole, SplitComplexHolesWorksFromTheLastHole) {
  std::vector<TMeshNodeRecord> meshNodes(6);
  TMeshHoleList list;
  LoopOver(list, {&meshNodes[0], &meshNodes[1], &meshNodes[0], &meshNodes[2]});
  LoopOver(list, {&meshNodes[3], &meshNodes[4], &meshNodes[3], &meshNodes[5]});
  list.SplitComplexHoles();
  ASSERT_EQ(list.GetHoleCount(), 4);
  for (int32_t h = 0; h < 4; ++h) EXPECT_EQ(list.GetHole(h)->GetEdgeCount(), 2);
  // The last hole was split first, so its part comes first among the appended holes.
  EXPECT_EQ(list.GetHole(2)->GetNode(0)->MeshNode, &meshNodes[3]);
  EXPECT_EQ(list.GetHole(3)->GetNode(0)->MeshNode, &meshNodes[0]);
}

TEST(QGM_MeshHole, RecordStore) {
  TMeshHoleList list;
  TMeshHole* hole = list.AddHole();
  std::vector<TMeshHoleNodeRecord*> nodes;
  for (uint32_t i = 0; i < TMeshHoleList::RecordsPerBlock + 2; ++i)
    nodes.push_back(hole->AddNode());
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i]->Id, i);
    EXPECT_EQ(nodes[i]->Count, 0u);
    EXPECT_EQ(nodes[i]->MeshNode, nullptr);
  }
  TMeshHoleEdgeRecord* edge = list.NewHoleEdge();
  EXPECT_EQ(edge->Id, 0u);
  EXPECT_EQ(edge->Start, nullptr);
  EXPECT_EQ(hole->GetEdgeCount(), 0);

  // Records outlive the hole that held them and can join another.
  TMeshHole* other = list.AddHole();
  other->AddNode(nodes[5]);
  other->AddEdge(edge);
  list.DeleteHole(0);
  ASSERT_EQ(list.GetHoleCount(), 1);
  EXPECT_EQ(list.GetHole(0)->GetNode(0)->Id, 5u);

  other->AddNode(nodes[7]);
  other->RemoveNode(nodes[5]);
  EXPECT_EQ(other->GetNode(0), nodes[7]);
  other->DeleteEdge(0);
  EXPECT_EQ(other->GetEdgeCount(), 0);

  struct Case {
    const char* Name;
    std::function<void()> Call;
    const char* Message;
  };
  const Case cases[] = {
      {"node", [&] { other->GetNode(1); }, "List index out of bounds (1)"},
      {"edge", [&] { other->GetEdge(0); }, "List index out of bounds (0)"},
      {"edge to delete", [&] { other->DeleteEdge(-1); }, "List index out of bounds (-1)"},
      {"hole", [&] { list.GetHole(1); }, "List index out of bounds (1)"},
      {"hole to delete", [&] { list.DeleteHole(3); }, "List index out of bounds (3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      c.Call();
      ADD_FAILURE() << "no exception";
    } catch (const EKorvane& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST(QGM_MeshHole, AreAllFacesMarked) {
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
  const auto holes = mesh->GetHoleList();
  ASSERT_EQ(holes->GetHoleCount(), 1);
  const TMeshHole& hole = *holes->GetHole(0);
  TPackedBitArray selection(2);
  EXPECT_FALSE(hole.AreAllFacesMarked(selection));
  selection.SetBit(1, true);
  EXPECT_FALSE(hole.AreAllFacesMarked(selection));
  selection.SetBit(0, true);
  EXPECT_TRUE(hole.AreAllFacesMarked(selection));
  EXPECT_TRUE(holes->AddHole()->AreAllFacesMarked(TPackedBitArray(0)));
}

}  // namespace
