#include "mesh/MeshReducer.h"

#include "AdvancedMeshTestUtil.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using advtest::CheckLinks;
using advtest::LiveEdgeCount;
using advtest::LiveFaceCount;
using advtest::NodesInUse;

enum class TStrategy { Endpoint, Quadric };

// Both strategies with the settings of the parts scene: 10000 for both limits of the first,
// maximum error 1 and length limit 400 for the second.
void Reduce(TQGM_Mesh_Advanced& mesh, TStrategy strategy, int32_t target,
            const TProgressEvent& progress = {}, const TCancelQuery& cancel = {}) {
  TMeshReducer reducer(mesh);
  if (strategy == TStrategy::Endpoint) {
    reducer.ReduceToFaceCount(target, 10000.0f, 10000.0f, progress);
  } else {
    reducer.ReduceToFaceCountLimited(target, 1.0f, 400.0f, progress, cancel);
  }
}

const char* Name(TStrategy strategy) {
  return strategy == TStrategy::Endpoint ? "ReduceToFaceCount" : "ReduceToFaceCountLimited";
}

// Every live face of a mesh around the origin faces away from it.
bool AllFacesFaceOutwards(const TQGM_VirtualMesh& mesh) {
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* a;
    TMeshNodeRecord* b;
    TMeshNodeRecord* c;
    QGM_GetFaceNodes(face, a, b, c);
    const TVector3f n = QGM_GetFaceNormal(face);
    if (n.x * (a->X + b->X + c->X) + n.y * (a->Y + b->Y + c->Y) + n.z * (a->Z + b->Z + c->Z) <= 0)
      return false;
  }
  return true;
}

TEST(MeshReducer, OneCollapseTakesOneNodeOutOfUseAndRemovesThreeEdgesAndTwoFaces) {
  for (TStrategy strategy : {TStrategy::Endpoint, TStrategy::Quadric}) {
    SCOPED_TRACE(Name(strategy));
    TQGM_Mesh_Advanced mesh(advtest::MakeSphere(16, 10));
    const int32_t nodes = mesh.GetNodeCount();
    const int32_t edgeSlots = mesh.GetEdgeCount();
    const int32_t faceSlots = mesh.GetFaceCount();
    const int edges = LiveEdgeCount(mesh);
    const int faces = LiveFaceCount(mesh);

    // The target is tested after each attempt: one collapse even at the target already.
    Reduce(mesh, strategy, faces);

    EXPECT_EQ(mesh.GetNodeCount(), nodes);
    EXPECT_EQ(NodesInUse(mesh), nodes - 1);
    EXPECT_EQ(mesh.GetDeletedNodeCount(), 1);
    EXPECT_EQ(mesh.GetEdgeCount(), edgeSlots);
    EXPECT_EQ(LiveEdgeCount(mesh), edges - 3);
    EXPECT_EQ(mesh.GetFaceCount(), faceSlots);
    EXPECT_EQ(LiveFaceCount(mesh), faces - 2);
    EXPECT_TRUE(mesh.IsClosedAndOriented());
    EXPECT_TRUE(mesh.AllFacesValid());
    EXPECT_EQ(CheckLinks(mesh), "");
  }
}

// The positions of the nodes that some live edge uses.
std::vector<TVector3f> PositionsInUse(const TQGM_Mesh_Advanced& mesh) {
  std::vector<TVector3f> positions;
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i)
    if (mesh.GetNodeEdgeLinks(mesh.GetNode(i)) != nullptr)
      positions.push_back(QGM_NodePosition(mesh.GetNode(i)));
  return positions;
}

bool Contains(const std::vector<TVector3f>& positions, TVector3f p) {
  return std::any_of(positions.begin(), positions.end(),
                     [p](TVector3f q) { return q.x == p.x && q.y == p.y && q.z == p.z; });
}

TEST(MeshReducer, TheMergedNodeTakesTheEndPointWhoseMoveCostsLess) {
  struct Case {
    const char* name;
    std::vector<TVector3f> nodes;
    std::vector<testmeshes::TTriangle> faces;
    TVector3f kept;
    TVector3f gone;
  };
  const Case cases[] = {
      // A tetrahedron whose base is split around a node near corner 0: the shortest edge joins
      // them, and moving the base node sweeps nothing while moving the corner sweeps the sides.
      {"cheaper end",
       {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {0.5f, 0.5f, 0}},
       {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {0, 4, 1}, {1, 4, 2}, {2, 4, 0}},
       {0, 0, 0},
       {0.5f, 0.5f, 0}},
      // The same with node 4 beyond the base's far edge (1, 2), which passes close to corner 0:
      // moving node 4 onto the corner sweeps nothing but turns face (2, 1, 4) over, which costs
      // 10000 more than the volume the corner's move sweeps.
      {"a face turned over",
       {{0, 0, 0}, {10, -9.5f, 0}, {-9.5f, 10, 0}, {0, 0, 10}, {0.5f, 0.5f, 0}},
       {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {0, 2, 4}, {2, 1, 4}, {1, 0, 4}},
       {0.5f, 0.5f, 0},
       {0, 0, 0}},
      // Mirror-symmetric about the middle of the shortest edge (nodes 0 and 1): both moves cost
      // the same, and the merged node takes the position of the edge's first node.
      {"equal costs",
       {{-1, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, -2}},
       {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {1, 0, 4}, {2, 1, 4}, {0, 2, 4}},
       {-1, 0, 0},
       {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQGM_Mesh_Advanced mesh(testmeshes::MakeMesh(c.nodes, c.faces));
    ASSERT_TRUE(mesh.IsSolid());
    TMeshReducer reducer(mesh);
    reducer.ReduceToFaceCount(0, 1e9f, 1e9f, {});
    ASSERT_EQ(LiveFaceCount(mesh), 4) << "one collapse";
    const std::vector<TVector3f> positions = PositionsInUse(mesh);
    EXPECT_TRUE(Contains(positions, c.kept));
    EXPECT_FALSE(Contains(positions, c.gone));
  }
}

TEST(MeshReducer, ACornerFartherThanTheLengthLimitForbidsTheCollapse) {
  // A flat closed pillow: the short edge 0-1 in the middle of its top, four far corners and
  // four near nodes around it, the bottom two faces. Every face around one end of the short
  // edge has one far corner and one within 0.5 of the edge's middle; the faces list the far
  // corner first, last, or in the middle after the end of the edge.
  const std::vector<TVector3f> nodes = {
      {-0.1f, 0, 0}, {0.1f, 0, 0},      {0, 5, 0},         {0, -5, 0},       {-5, 0, 0},
      {5, 0, 0},     {-0.3f, 0.3f, 0}, {-0.3f, -0.3f, 0}, {0.3f, -0.3f, 0}, {0.3f, 0.3f, 0}};
  const std::vector<testmeshes::TTriangle> farFirst = {
      {2, 0, 1}, {3, 1, 0}, {2, 6, 0}, {4, 0, 6}, {4, 7, 0}, {3, 0, 7}, {5, 9, 1}, {2, 1, 9},
      {3, 8, 1}, {5, 1, 8}, {6, 2, 4}, {7, 4, 3}, {8, 3, 5}, {9, 5, 2}, {2, 5, 3}, {2, 3, 4}};
  std::vector<testmeshes::TTriangle> farLast;
  std::vector<testmeshes::TTriangle> endFirst;
  for (testmeshes::TTriangle t : farFirst) {
    farLast.push_back({t.b, t.c, t.a});
    while (t.a > 1 && (t.b <= 1 || t.c <= 1)) t = {t.b, t.c, t.a};
    endFirst.push_back(t);
  }
  struct Case {
    const char* order;
    const std::vector<testmeshes::TTriangle>& faces;
    float lengthLimit;
    bool collapsed;
  };
  const Case cases[] = {
      {"far corner first", farFirst, 1.0f, false},
      {"far corner first", farFirst, 10.0f, true},
      // The far corners lie exactly 5 from the edge's middle: not farther than the limit.
      {"far corner first", farFirst, 5.0f, true},
      {"far corner last", farLast, 1.0f, false},
      {"far corner last", farLast, 10.0f, true},
      {"end of the edge first", endFirst, 1.0f, false},
      {"end of the edge first", endFirst, 10.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.order) + ", limit " + std::to_string(c.lengthLimit));
    TQGM_Mesh_Advanced mesh(testmeshes::MakeMesh(nodes, c.faces));
    ASSERT_TRUE(mesh.IsClosedAndOriented());
    const auto digest = mesh.GetGeometryDigest();
    TMeshReducer reducer(mesh);
    reducer.ReduceToFaceCountLimited(14, 1.0f, c.lengthLimit, {}, {});
    EXPECT_EQ(LiveFaceCount(mesh), c.collapsed ? 14 : 16);
    EXPECT_EQ(mesh.GetGeometryDigest() == digest, !c.collapsed);
    EXPECT_EQ(Contains(PositionsInUse(mesh), {0, 0, 0}), c.collapsed) << "the edge's middle";
  }
}

TEST(MeshReducer, ASphereReducedToATenthStaysClosedAndOriented) {
  for (TStrategy strategy : {TStrategy::Endpoint, TStrategy::Quadric}) {
    SCOPED_TRACE(Name(strategy));
    TQGM_Mesh_Advanced mesh(advtest::MakeSphere(100, 101));
    ASSERT_EQ(mesh.GetFaceCount(), 20000);
    std::vector<int32_t> reports;
    Reduce(mesh, strategy, 2000,
           [&reports](int32_t percent, const std::string& text) {
             EXPECT_EQ(text, "");
             reports.push_back(percent);
           });

    const int faces = LiveFaceCount(mesh);
    EXPECT_LE(faces, 2000);
    EXPECT_GE(faces, 1999);
    EXPECT_TRUE(mesh.IsClosedAndOriented());
    EXPECT_TRUE(mesh.AllFacesValid());
    // Only the quadric strategy weighs how far a move turns the faces around.
    if (strategy == TStrategy::Quadric) {
      EXPECT_TRUE(AllFacesFaceOutwards(mesh));
    }
    EXPECT_EQ(CheckLinks(mesh), "");
    float volume = 0.0f;
    float area = 0.0f;
    mesh.GetVolumeAndArea(volume, area, nullptr);
    EXPECT_NEAR(volume, 4.18879f, 0.1f);

    // First on the first iteration, then only when the percent has changed.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), 0);
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i], reports[i - 1]);
    // Of the 18000 faces to go, the fewer than 1000 iterations after the last report take at
    // most 2000.
    EXPECT_GE(reports.back(), 88);
    EXPECT_LE(reports.back(), 100);
  }
}

TEST(MeshReducer, FlatRegionsCollapseAtNoCost) {
  TQGM_Mesh_Advanced mesh(advtest::MakeBox(6));
  TMeshReducer reducer(mesh);
  reducer.ReduceToFaceCount(0, 0.0f, 10000.0f, {});
  float volume = 0.0f;
  float area = 0.0f;
  mesh.GetVolumeAndArea(volume, area, nullptr);
  EXPECT_NEAR(volume, 1.0f, 1e-5);
  EXPECT_NEAR(area, 6.0f, 1e-4);
  EXPECT_LT(LiveFaceCount(mesh), 432);
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  EXPECT_EQ(CheckLinks(mesh), "");
}

TEST(MeshReducer, RefusedCollapsesLeaveTheMeshUnchanged) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TQGM_BasicMesh>()> make;
    std::function<void(TMeshReducer&)> reduce;
  };
  // Six faces around a node, each with a border edge.
  const auto fan = [] {
    std::vector<TVector3f> nodes{{0, 0, 0}};
    std::vector<testmeshes::TTriangle> faces;
    for (int i = 0; i < 6; ++i) {
      const double angle = std::numbers::pi * i / 3.0;
      nodes.push_back(
          {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f});
      faces.push_back({0, 1 + i, 1 + (i + 1) % 6});
    }
    return testmeshes::MakeMesh(nodes, faces);
  };
  // Two tetrahedra on the same nodes 0 and 1, each with an edge of its own between them; only
  // these two edges are short.
  const auto twoEdgesOnOnePair = [] {
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    const TVector3f points[] = {{0, 0, 0},    {1, 0, 0},       {0.5f, 5, 0},
                                {0.5f, 2.5f, 5}, {0.5f, -5, 0}, {0.5f, -2.5f, -5}};
    std::vector<TMeshNodeRecord*> nodes;
    for (const TVector3f& p : points) {
      TMeshNodeRecord* node = mesh->AddNode();
      node->X = p.x;
      node->Y = p.y;
      node->Z = p.z;
      nodes.push_back(node);
    }
    for (const std::array<int, 4>& tetrahedron : {std::array{0, 1, 2, 3}, std::array{1, 0, 4, 5}}) {
      std::map<std::pair<int, int>, TMeshEdgeRecord*> edges;
      const auto edge = [&](int a, int b) {
        const int p = tetrahedron[static_cast<size_t>(a)];
        const int q = tetrahedron[static_cast<size_t>(b)];
        TMeshEdgeRecord*& e = edges[{std::min(p, q), std::max(p, q)}];
        if (e == nullptr)
          e = mesh->AddEdge(nodes[static_cast<size_t>(p)], nodes[static_cast<size_t>(q)]);
        return e;
      };
      for (const testmeshes::TTriangle& f : testmeshes::TetrahedronFaces())
        mesh->AddFace(edge(f.a, f.b), edge(f.b, f.c), edge(f.c, f.a));
    }
    return mesh;
  };
  const Case cases[] = {
      {"border, shortest edge", fan,
       [](TMeshReducer& r) { r.ReduceToFaceCount(0, 10000.0f, 10000.0f, {}); }},
      {"border, quadric", fan,
       [](TMeshReducer& r) { r.ReduceToFaceCountLimited(0, 1.0f, 400.0f, {}, {}); }},
      // Every move on a sphere sweeps some volume.
      {"cost limit 0", [] { return advtest::MakeSphere(12, 8); },
       [](TMeshReducer& r) { r.ReduceToFaceCount(0, 0.0f, 10000.0f, {}); }},
      // No edge is as short as the length limit.
      {"length limit", [] { return advtest::MakeSphere(12, 8); },
       [](TMeshReducer& r) { r.ReduceToFaceCount(0, 10000.0f, 0.01f, {}); }},
      {"another edge joins the two nodes", twoEdgesOnOnePair,
       [](TMeshReducer& r) { r.ReduceToFaceCount(0, 10000.0f, 2.0f, {}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQGM_Mesh_Advanced mesh(c.make());
    const auto digest = mesh.GetGeometryDigest();
    const int faces = LiveFaceCount(mesh);
    TMeshReducer reducer(mesh);
    c.reduce(reducer);
    EXPECT_EQ(mesh.GetGeometryDigest(), digest);
    EXPECT_EQ(LiveFaceCount(mesh), faces);
    EXPECT_EQ(mesh.GetDeletedNodeCount(), 0);
  }
}

TEST(MeshReducer, ATargetOfZeroIsRaisedToFive) {
  // A bipyramid over a unit triangle: collapsing an equator edge leaves a tetrahedron, which
  // could collapse further.
  const float r = 1.0f / std::sqrt(3.0f);
  std::vector<TVector3f> nodes;
  for (int i = 0; i < 3; ++i) {
    const double angle = 2.0 * std::numbers::pi * i / 3.0;
    nodes.push_back(
        {static_cast<float>(r * std::cos(angle)), static_cast<float>(r * std::sin(angle)), 0.0f});
  }
  nodes.push_back({0, 0, 2});
  nodes.push_back({0, 0, -2});
  TQGM_Mesh_Advanced mesh(testmeshes::MakeMesh(
      nodes, {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {1, 0, 4}, {2, 1, 4}, {0, 2, 4}}));
  ASSERT_TRUE(mesh.IsSolid());
  TMeshReducer reducer(mesh);
  reducer.ReduceToFaceCount(0, 1e9f, 1e9f, {});
  EXPECT_EQ(LiveFaceCount(mesh), 4);
  EXPECT_TRUE(mesh.IsClosedAndOriented());
}

TEST(MeshReducer, CancellingStopsAfterAtMostOneCollapse) {
  TQGM_Mesh_Advanced mesh(advtest::MakeSphere(16, 10));
  const int faces = LiveFaceCount(mesh);
  int asked = 0;
  EXPECT_EQ(RaisedMessage([&] {
              Reduce(mesh, TStrategy::Quadric, 10, {}, [&asked] {
                ++asked;
                return true;
              });
            }),
            "calculation terminated");
  EXPECT_EQ(asked, 1);
  EXPECT_GE(LiveFaceCount(mesh), faces - 2);
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  EXPECT_EQ(CheckLinks(mesh), "");
}

TEST(MeshReducer, EdgePriorityIsTheSingleInTheTag) {
  TMeshEdgeRecord edge{};
  edge.Tag = 0x3FC00000;  // 1.5
  EXPECT_EQ(TMeshReducer::GetEdgePriority(&edge), 1.5f);
}

}  // namespace

// Collapses are taken by priority and, on equal priorities, by edge index: the same sphere
// always reduces to the very same mesh, whatever the queue is made of.
TEST(MeshReducer, TheOrderOfCollapsesIsFixed) {
  const struct {
    TStrategy strategy;
    const char* digest;
  } cases[] = {
      {TStrategy::Endpoint, "4d1459f52c95e357d69e863621061b41"},
      {TStrategy::Quadric, "043fab6b736da353312e619991fcbab2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.strategy));
    TQGM_Mesh_Advanced mesh(advtest::MakeSphere(40, 30));
    Reduce(mesh, c.strategy, LiveFaceCount(mesh) / 3);
    std::string hex;
    for (const uint8_t byte : mesh.GetBasicMesh().GetGeometryDigest()) {
      const char digits[] = "0123456789abcdef";
      hex += digits[byte >> 4];
      hex += digits[byte & 15];
    }
    EXPECT_EQ(hex, c.digest);
  }
}

namespace {

// A 64-bit FNV-1a digest of the whole mesh in slot order: every node's position and tag, every
// edge's nodes and faces, every face's edges and corners, deleted slots as such. Two runs that
// collapse the same edges in the same order onto the same points give the same digest; any
// other order, position or link gives another.
class TSlotDigest {
public:
  void Add(int32_t value) { AddBytes(&value, sizeof value); }
  void Add(float value) { AddBytes(&value, sizeof value); }
  std::string Hex() const {
    std::string hex;
    for (int shift = 60; shift >= 0; shift -= 4) hex += "0123456789abcdef"[(Hash >> shift) & 15];
    return hex;
  }

private:
  void AddBytes(const void* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      Hash ^= static_cast<const uint8_t*>(data)[i];
      Hash *= 0x100000001b3ULL;
    }
  }
  uint64_t Hash = 0xcbf29ce484222325ULL;
};

std::string SlotDigest(const TQGM_Mesh_Advanced& mesh) {
  TSlotDigest digest;
  const auto nodeIndex = [](const TMeshNodeRecord* node) {
    return node == QGM_DeletedNode ? -2 : node == nullptr ? -1 : node->Tag;
  };
  const auto faceIndex = [](const TMeshFaceRecord* face) {
    return face == nullptr ? -1 : face->Index;
  };
  digest.Add(mesh.GetNodeCount());
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const TMeshNodeRecord* node = mesh.GetNode(i);
    digest.Add(node->X);
    digest.Add(node->Y);
    digest.Add(node->Z);
    digest.Add(node->Tag);
    digest.Add(static_cast<int32_t>(mesh.GetNodeEdgeLinks(node) != nullptr));
  }
  digest.Add(mesh.GetEdgeCount());
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) {
      digest.Add(-1);
      continue;
    }
    digest.Add(nodeIndex(edge->Node1));
    digest.Add(nodeIndex(edge->Node2));
    digest.Add(faceIndex(edge->Face1));
    digest.Add(faceIndex(edge->Face2));
  }
  digest.Add(mesh.GetFaceCount());
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) {
      digest.Add(-1);
      continue;
    }
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
      digest.Add(edge->Index);
    TMeshNodeRecord* a;
    TMeshNodeRecord* b;
    TMeshNodeRecord* c;
    QGM_GetFaceNodes(face, a, b, c);
    for (const TMeshNodeRecord* node : {a, b, c}) digest.Add(nodeIndex(node));
  }
  return digest.Hex();
}

// A wavy open sheet of n x n quads, each split along alternating diagonals: a border all round.
std::unique_ptr<TQGM_BasicMesh> MakeWavySheet(int n) {
  std::vector<TVector3f> nodes;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      const float x = static_cast<float>(i) / static_cast<float>(n);
      const float y = static_cast<float>(j) / static_cast<float>(n);
      nodes.push_back({x, y, 0.08f * std::sin(7.0f * x) * std::cos(5.0f * y) + 0.02f * x * y});
    }
  const auto at = [n](int i, int j) { return i * (n + 1) + j; };
  std::vector<testmeshes::TTriangle> faces;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      if ((i + j) % 2 == 0) {
        faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      } else {
        faces.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
        faces.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
  return testmeshes::MakeMesh(nodes, faces);
}

// A sphere whose nodes are moved off it by a fixed pseudo-random amount (an integer hash of
// the node's number, the same on every platform): irregular costs and many near ties broken.
std::unique_ptr<TQGM_BasicMesh> MakeNoisySphere() {
  auto mesh = advtest::MakeSphere(48, 33);
  for (int32_t i = 0; i < mesh->GetNodeCount(); ++i) {
    TMeshNodeRecord* node = mesh->GetNode(i);
    uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
    const auto next = [&h] {
      h ^= h >> 15;
      h *= 0x2c1b3c6du;
      h ^= h >> 12;
      return static_cast<float>(h % 2001) / 1000.0f - 1.0f;  // in [-1, 1]
    };
    node->X += 0.02f * next();
    node->Y += 0.02f * next();
    node->Z += 0.02f * next();
  }
  return mesh;
}

}  // namespace

// The whole mesh after a reduction, slot by slot, on a regular sphere, a noisy sphere, an open
// sheet and a sphere with many-sided poles, for both strategies: a faster reducer must give
// exactly these meshes.
TEST(MeshReducer, ReducedMeshesStaySlotForSlotTheSame) {
  const auto sphere = [] { return advtest::MakeSphere(60, 41); };
  const auto sheet = [] { return MakeWavySheet(40); };
  const auto poles = [] { return advtest::MakeSphere(150, 9); };
  const struct {
    const char* name;
    std::function<std::unique_ptr<TQGM_BasicMesh>()> make;
    TStrategy strategy;
    const char* digest;
  } cases[] = {
      {"sphere", sphere, TStrategy::Endpoint, "dc8518c5ff04f7e1"},
      {"sphere", sphere, TStrategy::Quadric, "218cc1377c2cb781"},
      {"noisy sphere", MakeNoisySphere, TStrategy::Endpoint, "b1a04fc247b98325"},
      {"noisy sphere", MakeNoisySphere, TStrategy::Quadric, "c2b04bd71b648fba"},
      {"open sheet", sheet, TStrategy::Endpoint, "b9d790c2b95dda18"},
      {"open sheet", sheet, TStrategy::Quadric, "157b8394aa35063e"},
      // Poles of 150 edges: hundreds of faces around an edge there.
      {"many-sided poles", poles, TStrategy::Endpoint, "98418cfc484fcc05"},
      {"many-sided poles", poles, TStrategy::Quadric, "be85c471d5f4b1d0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + Name(c.strategy));
    TQGM_Mesh_Advanced mesh(c.make());
    const int faces = LiveFaceCount(mesh);
    Reduce(mesh, c.strategy, faces / 5);
    EXPECT_LE(LiveFaceCount(mesh), faces / 2) << "the reduction did most of its work";
    EXPECT_EQ(CheckLinks(mesh), "");
    EXPECT_EQ(SlotDigest(mesh), c.digest);
  }
}
