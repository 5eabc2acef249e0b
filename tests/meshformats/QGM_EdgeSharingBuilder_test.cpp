#include "meshformats/QGM_EdgeSharingBuilder.h"

#include "mesh/QGM_MeshInformation_NodeColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

TMeshNodeRecord* Node(TQGM_BasicMesh& mesh, float x, float y, float z) {
  TMeshNodeRecord* node = mesh.AddNode();
  node->X = x;
  node->Y = y;
  node->Z = z;
  return node;
}

// Four triangles on the node pair (a, b), a fin of four sheets.
TEST(QGM_EdgeSharingBuilder, SharesAnEdgeBetweenTwoFacesAtMost) {
  TQGM_BasicMesh mesh;
  TQGM_EdgeSharingBuilder builder(mesh);
  TMeshNodeRecord* a = Node(mesh, 0, 0, 0);
  TMeshNodeRecord* b = Node(mesh, 1, 0, 0);
  const float tips[4][3] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int i = 0; i < 4; ++i) {
    TMeshNodeRecord* c = Node(mesh, tips[i][0], tips[i][1], tips[i][2]);
    TMeshNodeRecord* p = i % 2 == 0 ? a : b;
    TMeshNodeRecord* q = i % 2 == 0 ? b : a;
    ASSERT_NE(builder.AddFaceFromEdges(builder.FindOrAddEdge(p, q), builder.FindOrAddEdge(q, c),
                                       builder.FindOrAddEdge(c, p)),
              nullptr);
  }
  int32_t onPair = 0;
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* e = mesh.GetEdge(i);
    if ((e->Node1 == a && e->Node2 == b) || (e->Node1 == b && e->Node2 == a)) {
      ++onPair;
      EXPECT_EQ(QGM_GetEdgeFaceCount(e), 2);
    }
  }
  EXPECT_EQ(onPair, 2);
  EXPECT_EQ(mesh.GetEdgeCount(), 2 + 8);
}

// A closed grid surface (a torus of 80 x 80 quadrangles, 12,800 triangles) built in a random
// face order and with each face given from a random corner: every pair is found again however
// often the map has grown, so each of the 19,200 edges is shared by exactly two faces. A fan of
// 3,000 triangles around one node shares its spokes too.
TEST(QGM_EdgeSharingBuilder, FindsEveryPairAgainAfterTheMapGrew) {
  constexpr int N = 80;
  TQGM_BasicMesh mesh;
  TQGM_EdgeSharingBuilder builder(mesh);
  std::vector<TMeshNodeRecord*> nodes;
  for (int i = 0; i < N * N; ++i) {
    nodes.push_back(Node(mesh, static_cast<float>(i % N), static_cast<float>(i / N), 0));
  }
  const auto at = [&](int i, int j) { return nodes[static_cast<size_t>((j % N) * N + i % N)]; };
  std::vector<std::array<TMeshNodeRecord*, 3>> triangles;
  for (int j = 0; j < N; ++j) {
    for (int i = 0; i < N; ++i) {
      triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  std::mt19937 random(51);
  std::shuffle(triangles.begin(), triangles.end(), random);
  for (auto corners : triangles) {
    std::rotate(corners.begin(), corners.begin() + random() % 3, corners.end());
    builder.AddFaceFromEdges(builder.FindOrAddEdge(corners[0], corners[1]),
                             builder.FindOrAddEdge(corners[1], corners[2]),
                             builder.FindOrAddEdge(corners[2], corners[0]));
  }
  EXPECT_EQ(mesh.GetEdgeCount(), 3 * N * N);
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    ASSERT_EQ(QGM_GetEdgeFaceCount(mesh.GetEdge(i)), 2) << i;
  }

  TQGM_BasicMesh fan;
  TQGM_EdgeSharingBuilder fanBuilder(fan);
  TMeshNodeRecord* apex = Node(fan, 0, 0, 1);
  std::vector<TMeshNodeRecord*> rim;
  for (int i = 0; i < 3000; ++i) {
    const double angle = 2 * M_PI * i / 3000;
    rim.push_back(
        Node(fan, static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0));
  }
  for (size_t i = 0; i < rim.size(); ++i) {
    TMeshNodeRecord* a = rim[i];
    TMeshNodeRecord* b = rim[(i + 1) % rim.size()];
    fanBuilder.AddFaceFromEdges(fanBuilder.FindOrAddEdge(apex, a), fanBuilder.FindOrAddEdge(a, b),
                                fanBuilder.FindOrAddEdge(b, apex));
  }
  EXPECT_EQ(fan.GetEdgeCount(), 6000);
}

// A third face given a full edge directly (as a triangulation may) gets an unmapped copy.
TEST(QGM_EdgeSharingBuilder, ReplacesFullEdgesAndDropsRepeatsAndInvalidFaces) {
  TQGM_BasicMesh mesh;
  mesh.AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(0));
  TQGM_EdgeSharingBuilder builder(mesh);
  int32_t hooks = 0;
  builder.SetFaceHook([&](TMeshFaceRecord* face) {
    ++hooks;
    mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>()->GetRecord(face->Index)->Colours[0] =
        7;
  });
  TMeshNodeRecord* a = Node(mesh, 0, 0, 0);
  TMeshNodeRecord* b = Node(mesh, 1, 0, 0);
  TMeshNodeRecord* c = Node(mesh, 0, 1, 0);
  TMeshNodeRecord* d = Node(mesh, 0, -1, 0);
  TMeshNodeRecord* e = Node(mesh, 0, 0, 1);
  TMeshEdgeRecord* ab = builder.FindOrAddEdge(a, b);
  EXPECT_EQ(builder.FindOrAddEdge(b, a), ab);
  EXPECT_EQ(builder.AddFaceFromEdges(ab, ab, builder.FindOrAddEdge(b, c)), nullptr);
  EXPECT_EQ(hooks, 0);
  ASSERT_NE(builder.AddFaceFromEdges(ab, builder.FindOrAddEdge(b, c), builder.FindOrAddEdge(c, a)),
            nullptr);
  ASSERT_NE(builder.AddFaceFromEdges(ab, builder.FindOrAddEdge(a, d), builder.FindOrAddEdge(d, b)),
            nullptr);
  TMeshFaceRecord* third =
      builder.AddFaceFromEdges(ab, builder.FindOrAddEdge(b, e), builder.FindOrAddEdge(e, a));
  ASSERT_NE(third, nullptr);
  EXPECT_NE(third->Edge1, ab);
  EXPECT_EQ(QGM_GetEdgeFaceCount(ab), 2);
  // The copy stays out of the map: the pair's mapped edge is still the full one, so the next
  // face on the pair gets yet another edge.
  TMeshEdgeRecord* next = builder.FindOrAddEdge(a, b);
  EXPECT_NE(next, ab);
  EXPECT_NE(next, third->Edge1);
  // Three edges that do not close a loop: the hook ran, the face is out and its record reset.
  const int32_t before = mesh.GetFaceCount();
  TMeshEdgeRecord* loose[3] = {builder.FindOrAddEdge(a, c), builder.FindOrAddEdge(c, e),
                               builder.FindOrAddEdge(d, b)};
  int32_t faceCounts[3];
  for (int k = 0; k < 3; ++k) faceCounts[k] = QGM_GetEdgeFaceCount(loose[k]);
  EXPECT_EQ(builder.AddFaceFromEdges(loose[0], loose[1], loose[2]), nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(QGM_GetEdgeFaceCount(loose[k]), faceCounts[k]) << k;
  TMeshFaceRecord* dropped = mesh.GetFace(before);
  EXPECT_FALSE(QGM_IsLiveFace(dropped));
  EXPECT_EQ(mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>()
                ->GetRecord(dropped->Index)
                ->Colours[0],
            TQGM_MeshInformation_ColoredNodes::DefaultColour);
  EXPECT_EQ(hooks, 4);
  builder.DeleteFacelessEdges();
  EXPECT_FALSE(QGM_IsLiveEdge(next));
  EXPECT_TRUE(QGM_IsLiveEdge(ab));
  EXPECT_TRUE(QGM_IsLiveEdge(builder.FindOrAddEdge(b, c)));  // one face
}

TEST(QGM_EdgeSharingBuilder, ValidNodesRuleKeepsFullEdgesAndRejectsFarNodes) {
  struct Case {
    float far;
    bool kept;
  };
  const Case cases[] = {{1e12f, true}, {2e12f, false}, {NAN, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.far);
    TQGM_BasicMesh mesh;
    TQGM_EdgeSharingBuilder builder(mesh, TQGM_EdgeSharingBuilder::TFaceRule::ValidNodes);
    int32_t hooks = 0;
    builder.SetFaceHook([&](TMeshFaceRecord*) { ++hooks; });
    TMeshNodeRecord* a = Node(mesh, 0, 0, 0);
    TMeshNodeRecord* b = Node(mesh, 1, 0, 0);
    TMeshNodeRecord* far = Node(mesh, 0, c.far, 0);
    TMeshFaceRecord* face = builder.AddFaceFromEdges(
        builder.FindOrAddEdge(a, b), builder.FindOrAddEdge(b, far), builder.FindOrAddEdge(far, a));
    EXPECT_EQ(face != nullptr, c.kept);
    EXPECT_EQ(QGM_IsLiveFace(mesh.GetFace(0)), c.kept);
    EXPECT_EQ(hooks, c.kept ? 1 : 0);
    EXPECT_EQ(far->Y, c.kept ? c.far : 0.0f);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(QGM_GetEdgeFaceCount(mesh.GetEdge(i)), c.kept ? 1 : 0) << i;
    }
    // The first edge slot is cleaned up like every other.
    builder.DeleteFacelessEdges();
    EXPECT_EQ(QGM_IsLiveEdge(mesh.GetEdge(0)), c.kept);
  }
}

// Node tags normally hold the node indexes and speed the search up; tags that do not (all
// equal, negative, beyond the nodes, another node's index) must find the same pairs: the same
// edges, in the same order and directions, with the same faces. The faces are a strip, a fin
// of four sheets and a fan of 40 triangles around the first node.
TEST(QGM_EdgeSharingBuilder, TagsThatAreNotIndexesFindTheSamePairs) {
  const auto build = [](int scheme) {
    TQGM_BasicMesh mesh;
    std::vector<TMeshNodeRecord*> nodes;
    for (int i = 0; i < 60; ++i) {
      nodes.push_back(Node(mesh, static_cast<float>(i % 7), static_cast<float>(i / 7), 0));
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
      const auto index = static_cast<int32_t>(i);
      const int32_t tags[] = {index, 0, -1, 1000 + index, 59 - index};
      nodes[i]->Tag = tags[scheme];
    }
    TQGM_EdgeSharingBuilder builder(mesh);
    const auto add = [&](int a, int b, int c) {
      TMeshNodeRecord* p = nodes[static_cast<size_t>(a)];
      TMeshNodeRecord* q = nodes[static_cast<size_t>(b)];
      TMeshNodeRecord* r = nodes[static_cast<size_t>(c)];
      builder.AddFaceFromEdges(builder.FindOrAddEdge(p, q), builder.FindOrAddEdge(q, r),
                               builder.FindOrAddEdge(r, p));
    };
    for (int i = 1; i < 15; ++i) add(i, i + 1, i + 7);
    for (int i = 1; i < 15; ++i) add(i + 1, i + 8, i + 7);
    for (int tip = 2; tip < 6; ++tip) add(tip % 2 == 0 ? 20 : 21, tip % 2 == 0 ? 21 : 20, tip + 20);
    for (int k = 0; k < 40; ++k) add(0, 19 + k % 40 + 1, 19 + (k + 1) % 40 + 1);
    const auto position = [&](const TMeshNodeRecord* node) {
      return std::find(nodes.begin(), nodes.end(), node) - nodes.begin();
    };
    const auto face = [](const TMeshFaceRecord* f) { return f == nullptr ? -1 : f->Index; };
    std::vector<std::array<int64_t, 4>> edges;
    for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
      const TMeshEdgeRecord* e = mesh.GetEdge(i);
      edges.push_back({position(e->Node1), position(e->Node2), face(e->Face1), face(e->Face2)});
    }
    return edges;
  };
  const auto expected = build(0);
  EXPECT_GT(expected.size(), 100u);
  for (int scheme = 1; scheme < 5; ++scheme) EXPECT_EQ(build(scheme), expected) << scheme;
}

}  // namespace
