#include "mesh/QGM_Mesh.h"

#include "foundation/FastLists.h"
#include "foundation/ScopeGuard.h"
#include "mesh/QGM_MeshBuilder.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "tests/common/OneProcessor.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <tuple>

using namespace testmeshes;

namespace {

float Volume(const TQGM_VirtualMesh& mesh, const TMMatrix* matrix = nullptr) {
  float volume = 0, area = 0;
  mesh.GetVolumeAndArea(volume, area, matrix);
  return volume;
}

std::array<TMeshNodeRecord*, 3> Nodes(const TMeshFaceRecord* face) {
  std::array<TMeshNodeRecord*, 3> nodes{};
  QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
  return nodes;
}

TVector3f Position(const TMeshNodeRecord* node) { return QGM_NodePosition(node); }

void ExpectVector(TVector3f actual, TVector3f expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Corner colours 1, 2, 3 (times the face number + 1) on every face.
TQGM_MeshInformation_ColoredNodes* ColourCorners(TQGM_BasicMesh& mesh) {
  auto colours = std::make_unique<TQGM_MeshInformation_ColoredNodes>(mesh.GetFaceCount());
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const auto f = static_cast<uint32_t>(i + 1);
    *colours->GetRecord(i) = {{f, 2 * f, 3 * f}};
  }
  auto* raw = colours.get();
  mesh.AddInformation(std::move(colours));
  return raw;
}

// An axis-aligned box of the given size whose six sides are grids of n x n squares, outward.
std::unique_ptr<TQGM_BasicMesh> GridBox(TVector3f size, int n) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TTestMeshBuilder builder(*mesh);
  // The node at each grid point, -1 until the first face reaches it: nodes are numbered in the
  // order the faces first use them.
  const size_t points = static_cast<size_t>(n) + 1;
  std::vector<int> nodes(points * points * points, -1);
  const auto node = [&](int i, int j, int k) {
    int& at = nodes[(static_cast<size_t>(i) * points + static_cast<size_t>(j)) * points +
                    static_cast<size_t>(k)];
    if (at < 0)
      at = builder.AddNode({size.x * static_cast<float>(i) / static_cast<float>(n),
                            size.y * static_cast<float>(j) / static_cast<float>(n),
                            size.z * static_cast<float>(k) / static_cast<float>(n)});
    return at;
  };
  // Each side: the fixed axis and its value, and the two running axes in the order whose
  // cross product points outward.
  struct Side {
    int fixed, value, u, v;
  };
  const Side sides[] = {{2, 0, 1, 0}, {2, n, 0, 1}, {1, 0, 0, 2},
                        {1, n, 2, 0}, {0, 0, 2, 1}, {0, n, 1, 2}};
  for (const Side& side : sides) {
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        const auto at = [&](int da, int db) {
          int c[3] = {0, 0, 0};
          c[side.fixed] = side.value;
          c[side.u] = a + da;
          c[side.v] = b + db;
          return node(c[0], c[1], c[2]);
        };
        builder.AddFace({at(0, 0), at(1, 0), at(1, 1)});
        builder.AddFace({at(0, 0), at(1, 1), at(0, 1)});
      }
    }
  }
  return mesh;
}

// The tetrahedron with every face split k times into four by its edge midpoints.
std::unique_ptr<TQGM_BasicMesh> SubdividedTetrahedron(int k) {
  std::vector<std::array<TVector3f, 3>> triangles;
  const auto corners = TetrahedronNodes();
  for (const TTriangle& t : TetrahedronFaces())
    triangles.push_back({corners[t.a], corners[t.b], corners[t.c]});
  const auto mid = [](TVector3f p, TVector3f q) {
    return TVector3f{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
  };
  for (int round = 0; round < k; ++round) {
    std::vector<std::array<TVector3f, 3>> finer;
    for (const auto& [a, b, c] : triangles) {
      const TVector3f ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
      finer.push_back({a, ab, ca});
      finer.push_back({ab, b, bc});
      finer.push_back({ca, bc, c});
      finer.push_back({ab, bc, ca});
    }
    triangles = std::move(finer);
  }
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TTestMeshBuilder builder(*mesh);
  std::map<std::tuple<float, float, float>, int> nodes;
  const auto node = [&](TVector3f p) {
    const auto key = std::make_tuple(p.x, p.y, p.z);
    auto found = nodes.find(key);
    return found != nodes.end() ? found->second
                                : nodes.emplace(key, builder.AddNode(p)).first->second;
  };
  for (const auto& [a, b, c] : triangles) builder.AddFace({node(a), node(b), node(c)});
  return mesh;
}

}  // namespace

TEST(QGM_VirtualMesh, EmptyMeshIsClosedAndSolidAndHitsNothing) {
  TQGM_BasicMesh mesh;
  const TOutboxRecord box = mesh.GetOutbox(nullptr);
  EXPECT_EQ(box.Minimum.x, 0.0f);
  EXPECT_EQ(box.Maximum.z, 0.0f);
  float volume = 1, area = 1;
  mesh.GetVolumeAndArea(volume, area, nullptr);
  EXPECT_EQ(volume, 0.0f);
  EXPECT_EQ(area, 0.0f);
  EXPECT_TRUE(mesh.IsClosed());
  EXPECT_TRUE(mesh.IsSolid());
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  const TMRay ray(TMVector(0, 0, 5), TMVector(0, 0, -1));
  double distance = 0;
  TMeshNodeRecord* nearest = nullptr;
  EXPECT_EQ(mesh.FindRayFace(ray, distance, nearest, false, nullptr), nullptr);
  EXPECT_EQ(distance, 1e10);
  float first = 0, second = 0;
  EXPECT_FALSE(mesh.FindTwoNearestRayHits(ray, first, second));
  EXPECT_EQ(mesh.FindClosestRayFace(ray), nullptr);
  EXPECT_EQ(mesh.GetHitDistance(nullptr, {0, 0, 5}, {0, 0, -1}), 0.0f);
  EXPECT_EQ(mesh.FlipInvertedShells(), 0);
}

TEST(QGM_VirtualMesh, SingleTriangleIsOpen) {
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  EXPECT_FALSE(mesh->IsClosed());
  EXPECT_FALSE(mesh->IsClosedAndOriented());
  bool closed = true;
  mesh->GetShellVolume(mesh->GetFace(0), 1, nullptr, closed, nullptr);
  EXPECT_FALSE(closed);
  EXPECT_EQ(mesh->FlipInvertedShells(), 0);
  EXPECT_TRUE(mesh->HasMoreOpenEdgesThan(2));
  EXPECT_FALSE(mesh->HasMoreOpenEdgesThan(3));
}

TEST(QGM_VirtualMesh, InvertedTetrahedronIsFlippedBackWithItsColours) {
  auto mesh = MakeMesh(TetrahedronNodes(), Inverted(TetrahedronFaces()));
  TQGM_MeshInformation_ColoredNodes* colours = ColourCorners(*mesh);
  EXPECT_NEAR(Volume(*mesh), -1.0f / 6, 1e-6f);
  EXPECT_TRUE(mesh->IsClosed());
  EXPECT_FALSE(mesh->HasFlippedFaces());
  EXPECT_TRUE(mesh->IsClosedAndOriented());
  EXPECT_FALSE(mesh->IsSolid());

  EXPECT_EQ(mesh->FlipInvertedShells(), 1);
  EXPECT_NEAR(Volume(*mesh), 1.0f / 6, 1e-6f);
  EXPECT_TRUE(mesh->IsSolid());
  for (int32_t i = 0; i < 4; ++i) {
    const auto f = static_cast<uint32_t>(i + 1);
    const TMeshColoredNodesRecord& record = *colours->GetRecord(i);
    EXPECT_EQ(record.Colours[0], 3 * f);
    EXPECT_EQ(record.Colours[1], 2 * f);
    EXPECT_EQ(record.Colours[2], f);
  }
  EXPECT_EQ(mesh->FlipInvertedShells(), 0);
}

TEST(QGM_VirtualMesh, TrianglesRunningTheirSharedEdgeAlikeAreFlipped) {
  auto consistent = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
  EXPECT_FALSE(consistent->HasFlippedFaces());
  auto flipped = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 2, 3}});
  EXPECT_TRUE(flipped->HasFlippedFaces());
  EXPECT_FALSE(flipped->IsClosedAndOriented());
  EXPECT_FALSE(flipped->IsSolid());
}

TEST(QGM_VirtualMesh, ForwardRaysIgnoreHitsCloserThanOneHundredth) {
  auto mesh = MakeMesh({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{0, 1, 2}});
  struct Case {
    float originZ;
    bool forwardOnly;
    bool hit;
  };
  const Case cases[] = {{0.005f, true, false},
                        {0.005f, false, true},
                        {0.02f, true, true},
                        {-0.5f, true, false},
                        {-0.5f, false, true}};
  for (const Case& c : cases) {
    const TMRay ray(TMVector(0.5f, -0.8f, c.originZ), TMVector(0, 0, -1));
    double distance = 0;
    TMeshNodeRecord* nearest = nullptr;
    TMeshFaceRecord* face = mesh->FindRayFace(ray, distance, nearest, c.forwardOnly, nullptr);
    EXPECT_EQ(face != nullptr, c.hit) << c.originZ << " " << c.forwardOnly;
    if (!c.hit) continue;
    EXPECT_NEAR(distance, c.originZ, 1e-6);
    EXPECT_EQ(nearest, mesh->GetNode(1));  // (0.5, -0.8) lies nearest to the corner (1, -1)
  }
  EXPECT_NEAR(mesh->GetHitDistance(nullptr, {0, 0, 0.02f}, {0, 0, -1}), 0.02f, 1e-7f);
  const TMMatrix lower = TMMatrix::CreateTranslationXYZ(0, 0, -3);
  EXPECT_NEAR(mesh->GetHitDistance(&lower, {0, 0, 1}, {0, 0, -1}), 4.0f, 1e-6f);
}

TEST(QGM_VirtualMesh, RayHitsAlongTheWholeLine) {
  auto box = GridBox({2, 2, 2}, 1);
  // From inside the box: the floor lies behind the origin (t = -0.5) and counts as nearer.
  const TMRay ray(TMVector(0.3f, 0.4f, 0.5f), TMVector(0, 0, 1));
  float first = 0, second = 0;
  EXPECT_TRUE(box->FindTwoNearestRayHits(ray, first, second));
  EXPECT_FLOAT_EQ(first, -0.5f);
  EXPECT_FLOAT_EQ(second, 1.5f);
  const TMeshFaceRecord* closest = box->FindClosestRayFace(ray);
  ASSERT_NE(closest, nullptr);
  for (const TMeshNodeRecord* node : Nodes(closest)) EXPECT_EQ(node->Z, 0.0f);
  double distance = 0;
  TMeshNodeRecord* nearest = nullptr;
  box->FindRayFace(ray, distance, nearest, true, nullptr);
  EXPECT_NEAR(distance, 1.5, 1e-6);
}

TEST(QGM_VirtualMesh, OutboxCountsOnlyNodesOfLiveFaces) {
  auto mesh = MakeMesh({{1, 2, 3}, {4, 2, 3}, {1, 6, 5}, {100, 100, 100}}, {{0, 1, 2}});
  const TOutboxRecord box = mesh->GetOutbox(nullptr);
  ExpectVector({box.Minimum.x, box.Minimum.y, box.Minimum.z}, {1, 2, 3});
  ExpectVector({box.Maximum.x, box.Maximum.y, box.Maximum.z}, {4, 6, 5});
  const TMMatrix move = TMMatrix::CreateTranslationXYZ(10, 0, 0);
  EXPECT_FLOAT_EQ(mesh->GetOutbox(&move).Minimum.x, 11.0f);

  mesh->TransformNodes(move);
  EXPECT_FLOAT_EQ(mesh->GetNode(3)->X, 110.0f);
}

TEST(QGM_VirtualMesh, TagsSkipDeletedSlots) {
  auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  TMeshFaceRecord* deleted = mesh->GetFace(2);
  for (TMeshEdgeRecord* edge : {deleted->Edge1, deleted->Edge2, deleted->Edge3})
    mesh->UnlinkFaceFromEdge(deleted, edge);
  deleted->Edge1 = deleted->Edge2 = deleted->Edge3 = QGM_DeletedEdge;
  deleted->Tag = 5;
  TMeshEdgeRecord* deletedEdge = mesh->AddEdge(mesh->GetNode(0), mesh->GetNode(3));
  deletedEdge->Node1 = deletedEdge->Node2 = QGM_DeletedNode;
  deletedEdge->Tag = 5;
  mesh->SetFaceTags(7);
  mesh->SetEdgeTags(8);
  mesh->SetNodeTags(9);
  EXPECT_EQ(deleted->Tag, 5);
  EXPECT_EQ(mesh->GetFace(3)->Tag, 7);
  EXPECT_EQ(deletedEdge->Tag, 5);
  EXPECT_EQ(mesh->GetEdge(1)->Tag, 8);
  EXPECT_EQ(mesh->GetNode(0)->Tag, 9);
  EXPECT_EQ(QGM_DeletedNode->Tag, -1);
  EXPECT_EQ(QGM_DeletedEdge->Tag, -1);
  EXPECT_TRUE(mesh->HasDeletedFaces());
  EXPECT_TRUE(mesh->AllFacesValid());
  EXPECT_FALSE(mesh->HasMoreOpenEdgesThan(3));  // the three edges the deleted face left open
  EXPECT_TRUE(mesh->HasMoreOpenEdgesThan(2));
}

TEST(QGM_VirtualMesh, WholeMeshQueries) {
  auto mesh = MakeMesh({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
  EXPECT_FLOAT_EQ(mesh->GetLongestEdgeLength(), 5.0f);
  EXPECT_FALSE(mesh->HasDeletedFaces());
  EXPECT_TRUE(mesh->AllFacesValid());
  mesh->GetFace(0)->Edge3 = mesh->GetFace(0)->Edge1;
  EXPECT_FALSE(mesh->AllFacesValid());
  TQGM_BasicMesh empty;
  EXPECT_EQ(empty.GetLongestEdgeLength(), 0.0f);
}

TEST(QGM_VirtualMesh, QuadrilateralIsClosedByTwoFacesOverADiagonal) {
  TQGM_BasicMesh mesh;
  TTestMeshBuilder builder(mesh);
  for (TVector3f p :
       {TVector3f{0, 0, 0}, TVector3f{1, 0, 0}, TVector3f{1, 1, 0}, TVector3f{0, 1, 0}})
    builder.AddNode(p);
  TMeshEdgeRecord* a = builder.Edge(0, 1);
  TMeshEdgeRecord* b = builder.Edge(1, 2);
  TMeshEdgeRecord* c = builder.Edge(2, 3);
  TMeshEdgeRecord* d = builder.Edge(3, 0);
  EXPECT_EQ(mesh.AddFaceWithNewEdge(a, b, d, c), nullptr);  // c and a share no node
  EXPECT_EQ(mesh.AddFaceWithNewEdge(a, a, c, d), nullptr);  // nor do a and c
  EXPECT_EQ(mesh.GetEdgeCount(), 4);

  TMeshFaceRecord *first = nullptr, *second = nullptr;
  EXPECT_EQ(mesh.AddFaceSharingEdges(a, b, c, d, first, second), second);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(mesh.GetEdgeCount(), 5);
  TMeshEdgeRecord* diagonal = mesh.GetEdge(4);
  const TMeshEdgeRecord expected{.Node1 = builder.Node(0),
                                 .Node2 = builder.Node(2),
                                 .Face1 = nullptr,
                                 .Face2 = nullptr,
                                 .Index = 0,
                                 .Tag = 0};
  EXPECT_TRUE(QGM_EdgesJoinSameNodes(diagonal, &expected));
  EXPECT_EQ(first->Edge1, a);
  EXPECT_EQ(first->Edge3, diagonal);
  EXPECT_EQ(second->Edge1, diagonal);
  EXPECT_EQ(second->Edge3, d);
  EXPECT_TRUE(QGM_IsFaceValid(first));
  EXPECT_TRUE(QGM_IsFaceValid(second));
  EXPECT_FALSE(mesh.HasFlippedFaces());
  float volume = 0, area = 0;
  mesh.GetVolumeAndArea(volume, area, nullptr);
  EXPECT_FLOAT_EQ(area, 1.0f);
}

TEST(QGM_VirtualMesh, InvertFacesReversesFacesAndCorners) {
  auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  const auto before = Nodes(mesh->GetFace(1));
  mesh->InvertFaces();
  const auto after = Nodes(mesh->GetFace(1));
  EXPECT_EQ(after[0], before[2]);
  EXPECT_EQ(after[2], before[0]);
  EXPECT_NEAR(Volume(*mesh), -1.0f / 6, 1e-6f);
  ASSERT_NE(mesh->GetInformationHandler(), nullptr);  // created on the way

  auto coloured = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  TQGM_MeshInformation_ColoredNodes* colours = ColourCorners(*coloured);
  coloured->InvertFaces();
  EXPECT_EQ(colours->GetRecord(3)->Colours[0], 12u);
  EXPECT_EQ(colours->GetRecord(3)->Colours[2], 4u);
}

TEST(QGM_VirtualMesh, ShellFloodsStayInsideTheirShell) {
  auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  const TMMatrix apart = TMMatrix::CreateTranslationXYZ(5, 0, 0);
  auto other = MakeMesh(TetrahedronNodes(), Inverted(TetrahedronFaces()));
  mesh->AddMesh(*other, &apart, false);
  ASSERT_EQ(mesh->GetFaceCount(), 8);

  mesh->SetFaceTags(0);
  TFastPointerList faces(16);
  bool closed = false;
  EXPECT_NEAR(mesh->GetShellVolume(mesh->GetFace(5), 4, nullptr, closed, &faces), -1.0f / 6, 1e-6f);
  EXPECT_TRUE(closed);
  EXPECT_EQ(faces.Count(), 4);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(mesh->GetFace(i)->Tag, i < 4 ? 0 : 4);

  mesh->SetShellTag(mesh->GetFace(0), 6);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(mesh->GetFace(i)->Tag, i < 4 ? 6 : 4);

  EXPECT_EQ(mesh->FlipInvertedShells(), 1);
  EXPECT_NEAR(Volume(*mesh), 2.0f / 6, 1e-6f);
}

TEST(QGM_VirtualMesh, AddMeshCopiesOnlyUsedNodesAndTheSourcesInformation) {
  auto source = MakeMesh({{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 3}});
  TQGM_MeshInformation_ColoredNodes* colours = ColourCorners(*source);
  *colours->GetRecord(0) = {{0x11, 0x22, 0x33}};
  source->GetNode(3)->Tag = 77;  // scratch left behind by some algorithm

  TQGM_BasicMesh target;
  target.AddMesh(*source, nullptr, false);
  EXPECT_EQ(target.GetNodeCount(), 3);
  EXPECT_EQ(target.GetEdgeCount(), 3);
  EXPECT_EQ(target.GetFaceCount(), 1);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(target.GetNode(i)->Tag, i);
  EXPECT_EQ(target.GetNode(1)->X, 1.0f);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(source->GetEdge(i)->Tag, i);
  EXPECT_EQ(target.GetFace(0)->Tag, 0);

  const TMMatrix move = TMMatrix::CreateTranslationXYZ(0, 0, 2);
  target.AddMesh(*source, &move, true);
  EXPECT_EQ(target.GetNodeCount(), 6);
  const TMeshFaceRecord* inverted = target.GetFace(1);
  const auto nodes = Nodes(inverted);
  ExpectVector(Position(nodes[0]), {0, 1, 2});
  ExpectVector(Position(nodes[2]), {0, 0, 2});
  ExpectVector(QGM_GetFaceNormal(inverted), {0, 0, -1});

  const auto* copied = target.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(copied, nullptr);
  const uint32_t expected[2][3] = {{0x11, 0x22, 0x33}, {0x33, 0x22, 0x11}};
  for (int32_t f = 0; f < 2; ++f)
    for (int corner = 0; corner < 3; ++corner)
      EXPECT_EQ(copied->GetRecord(f)->Colours[corner], expected[f][corner]);
}

TEST(QGM_VirtualMesh, AddMeshOfAMeshWithoutInformationStillCreatesAHandler) {
  auto source = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  TQGM_BasicMesh target;
  target.AddMesh(*source, nullptr, false);
  ASSERT_NE(target.GetInformationHandler(), nullptr);
  EXPECT_EQ(target.GetInformationHandler()->GetCount(), 0);
  EXPECT_EQ(source->GetInformationHandler(), nullptr);
}

TEST(QGM_VirtualMesh, AddMeshOfItselfDoublesTheMesh) {
  auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  ColourCorners(*mesh);
  const TMMatrix apart = TMMatrix::CreateTranslationXYZ(3, 0, 0);
  mesh->AddMesh(*mesh, &apart, false);
  EXPECT_EQ(mesh->GetFaceCount(), 8);
  EXPECT_EQ(mesh->GetNodeCount(), 8);
  EXPECT_TRUE(mesh->IsClosedAndOriented());
  EXPECT_NEAR(Volume(*mesh), 2.0f / 6, 1e-6f);
  const auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  EXPECT_EQ(colours->GetRecord(6)->Colours[1], colours->GetRecord(2)->Colours[1]);
}

TEST(QGM_VirtualMesh, NearestSharpEdgeBoundsTheSmoothRegion) {
  // A unit cube with grid sides: from a top face, the nearest sharp edge to a point near the
  // top's front rim is that rim.
  auto cube = GridBox({1, 1, 1}, 2);
  TMeshFaceRecord* start = nullptr;
  for (int32_t i = 0; i < cube->GetFaceCount() && start == nullptr; ++i) {
    TMeshFaceRecord* face = cube->GetFace(i);
    const auto nodes = Nodes(face);
    if (nodes[0]->Z == 1 && nodes[1]->Z == 1 && nodes[2]->Z == 1) start = face;
  }
  ASSERT_NE(start, nullptr);
  TVector3f closest{}, node1{}, node2{};
  float distance = 0;
  TMeshFaceRecord* face = nullptr;
  const TMeshEdgeRecord* edge =
      cube->FindNearestSharpEdge(start, {0.7f, 0.1f, 1.0f}, closest, distance, face, 30);
  ASSERT_NE(edge, nullptr);
  EXPECT_FLOAT_EQ(distance, 0.1f);
  ExpectVector(closest, {0.7f, 0, 1});
  EXPECT_EQ(edge->Node1->Z + edge->Node2->Z, 2.0f);
  EXPECT_EQ(edge->Node1->Y + edge->Node2->Y, 0.0f);
  EXPECT_TRUE(QGM_FaceHasNode(face, edge->Node1));

  EXPECT_TRUE(
      cube->FindNearestSharpEdgeNodes(start, {0.7f, 0.1f, 1.0f}, node1, node2, closest, distance));
  EXPECT_FLOAT_EQ(node1.y + node2.y, 0.0f);
  EXPECT_EQ(cube->FindNearestSharpEdge(nullptr, {0, 0, 0}, closest, distance, face, 30), nullptr);
}

TEST(QGM_VirtualMesh, CircleIsFoundAtTheRimOfAPrism) {
  // A 24-sided prism of radius 10 with a closed top fan; the rim of the top is a closed chain.
  constexpr int sides = 24;
  std::vector<TVector3f> nodes;
  std::vector<TTriangle> faces;
  for (int i = 0; i < sides; ++i) {
    const double angle = 2 * std::numbers::pi * i / sides;
    const auto x = static_cast<float>(10 * std::cos(angle));
    const auto y = static_cast<float>(10 * std::sin(angle));
    nodes.push_back({x, y, 0});
    nodes.push_back({x, y, 5});
  }
  nodes.push_back({0, 0, 5});
  const int centre = 2 * sides;
  for (int i = 0; i < sides; ++i) {
    const int j = (i + 1) % sides;
    faces.push_back({2 * i, 2 * j, 2 * j + 1});
    faces.push_back({2 * i, 2 * j + 1, 2 * i + 1});
    faces.push_back({2 * i + 1, 2 * j + 1, centre});
  }
  auto prism = MakeMesh(nodes, faces);
  TVector3f centrePoint{}, p1{}, p2{}, p3{};
  float radius = 0;
  const TMMatrix lift = TMMatrix::CreateTranslationXYZ(0, 0, 100);
  // From the cap face over the first side, and from the cap face across the top, which does
  // not touch the rim edge nearest to the point: the chain is walked from the edge's face.
  for (const int32_t start : {2, 3 * (sides / 2) + 2}) {
    ASSERT_TRUE(prism->FindCircleAtSharpEdge(&lift, prism->GetFace(start), {9.5f, 0.5f, 5},
                                             centrePoint, p1, p2, p3, radius))
        << start;
    ExpectVector(centrePoint, {0, 0, 105}, 1e-3f);
    EXPECT_NEAR(radius, 10.0f, 1e-3f);
    EXPECT_NEAR(p1.z, 105.0f, 1e-4f);
  }

  // Only the fold between two faces: a chain of two nodes.
  auto fold = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}, {1, 0, 3}});
  EXPECT_FALSE(fold->FindCircleAtSharpEdge(nullptr, fold->GetFace(0), {0.5f, 0.01f, 0}, centrePoint,
                                           p1, p2, p3, radius));
  EXPECT_FALSE(fold->FindCircleAtSharpEdge(nullptr, nullptr, {0.5f, 0.01f, 0}, centrePoint, p1, p2,
                                           p3, radius));
}

TEST(QGM_VirtualMesh, NextSharpEdgeNodeFollowsTheRimAroundACorner) {
  // At the top corner (1, 1, 1) of a cube, arriving along the rim from (0, 1, 1) on the top
  // side, the chain goes on along the top rim to (1, 0, 1).
  auto cube = GridBox({1, 1, 1}, 1);
  const auto nodeAt = [&](TVector3f p) {
    for (int32_t i = 0; i < cube->GetNodeCount(); ++i) {
      TMeshNodeRecord* node = cube->GetNode(i);
      if (node->X == p.x && node->Y == p.y && node->Z == p.z) return node;
    }
    return static_cast<TMeshNodeRecord*>(nullptr);
  };
  const auto edgeBetween = [&](const TMeshNodeRecord* a, const TMeshNodeRecord* b) {
    const TMeshEdgeRecord probe{.Node1 = const_cast<TMeshNodeRecord*>(a),
                                .Node2 = const_cast<TMeshNodeRecord*>(b),
                                .Face1 = nullptr,
                                .Face2 = nullptr,
                                .Index = 0,
                                .Tag = 0};
    for (int32_t i = 0; i < cube->GetEdgeCount(); ++i)
      if (QGM_EdgesJoinSameNodes(cube->GetEdge(i), &probe)) return cube->GetEdge(i);
    return static_cast<TMeshEdgeRecord*>(nullptr);
  };
  TMeshNodeRecord* corner = nodeAt({1, 1, 1});
  TMeshEdgeRecord* edge = edgeBetween(nodeAt({0, 1, 1}), corner);
  ASSERT_NE(edge, nullptr);
  TMeshFaceRecord* face = edge->Face1;  // the top side was built before the side y = 1
  ASSERT_EQ(QGM_GetFaceNormal(face).z, 1.0f);
  cube->SetFaceTags(0);
  EXPECT_EQ(cube->FindNextSharpEdgeNode(nullptr, face, corner, edge), nodeAt({1, 0, 1}));
  EXPECT_EQ(edge, edgeBetween(corner, nodeAt({1, 0, 1})));
  EXPECT_TRUE(QGM_FaceHasNode(face, nodeAt({1, 0, 1})));
  EXPECT_EQ(QGM_GetFaceNormal(face).z, 1.0f);
}

// Every edge of a tetrahedron is sharp, so the chain around a face closes on itself; the walk
// ends there and fits the face's circumcircle.
TEST(QGM_VirtualMesh, CircleWalkEndsWhereTheChainClosesOnItself) {
  auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  TVector3f centre{}, p1{}, p2{}, p3{};
  float radius = 0;
  ASSERT_TRUE(mesh->FindCircleAtSharpEdge(nullptr, mesh->GetFace(0), {0.5f, 0.02f, 0}, centre, p1,
                                          p2, p3, radius));
  ExpectVector(centre, {0.5f, 0.5f, 0});
  EXPECT_NEAR(radius, std::sqrt(0.5f), 1e-6f);
}

namespace {

// Rim points round the origin at z = 0, at even angles, of radius radii[k % radii.size()]
// except where another is given.
std::vector<TVector3f> Rim(int count, const std::vector<float>& radii,
                           const std::map<int, float>& exceptions = {}) {
  std::vector<TVector3f> rim;
  for (int k = 0; k < count; ++k) {
    const double angle = 2 * std::numbers::pi * k / count;
    const auto other = exceptions.find(k);
    const double r =
        other != exceptions.end() ? other->second : radii[static_cast<size_t>(k) % radii.size()];
    rim.push_back(
        {static_cast<float>(r * std::cos(angle)), static_cast<float>(r * std::sin(angle)), 0});
  }
  return rim;
}

// A flat cap on a closed rim, fanned from the origin, over a shallow cone to an apex just
// below: only the rim is sharp, so its edges make one closed chain. Cap face 2k touches rim
// edge k, which joins rim nodes k and k + 1.
std::unique_ptr<TQGM_BasicMesh> CappedRim(const std::vector<TVector3f>& rim) {
  const int n = static_cast<int>(rim.size());
  std::vector<TVector3f> nodes = rim;
  nodes.push_back({0, 0, 0});
  nodes.push_back({0, 0, -1});
  std::vector<TTriangle> faces;
  for (int k = 0; k < n; ++k) {
    const int j = (k + 1) % n;
    faces.push_back({k, j, n});
    faces.push_back({j, k, n + 1});
  }
  return MakeMesh(nodes, faces);
}

// The same cap with a wall hanging down from its first `walled` rim edges only: those make an
// open chain from rim node 0 to rim node `walled`, whose ends the open rim stops. Cap face k
// touches rim edge k.
std::unique_ptr<TQGM_BasicMesh> WalledArc(const std::vector<TVector3f>& rim, int walled) {
  const int n = static_cast<int>(rim.size());
  std::vector<TVector3f> nodes = rim;
  nodes.push_back({0, 0, 0});
  for (int k = 0; k <= walled; ++k) nodes.push_back({rim[k].x, rim[k].y, -5});
  const auto below = [&](int k) { return n + 1 + k; };
  std::vector<TTriangle> faces;
  for (int k = 0; k < n; ++k) faces.push_back({k, (k + 1) % n, n});
  for (int k = 0; k < walled; ++k) {
    faces.push_back({k + 1, k, below(k)});
    faces.push_back({k + 1, below(k), below(k + 1)});
  }
  return MakeMesh(nodes, faces);
}

// What the circle search answers when the user clicks the middle of the edge from a to b,
// seen from the given face: whether it is a circle, and the centre, the three points fitted
// and the radius.
struct TCircleAnswer {
  bool Circle = false;
  std::array<float, 13> Values{};
};

TCircleAnswer AskCircle(TQGM_VirtualMesh& mesh, const TMMatrix* matrix, int32_t face, TVector3f a,
                        TVector3f b) {
  TVector3f centre{}, p1{}, p2{}, p3{};
  float radius = 0;
  const TVector3f middle{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
  const bool circle =
      mesh.FindCircleAtSharpEdge(matrix, mesh.GetFace(face), middle, centre, p1, p2, p3, radius);
  return {circle, {centre.x, centre.y, centre.z, p1.x, p1.y, p1.z, p2.x, p2.y, p2.z, p3.x, p3.y,
                   p3.z, radius}};
}

// The three points the circle was fitted through are these, to the last bit.
void ExpectFittedThrough(const TCircleAnswer& answer, std::array<TVector3f, 3> points) {
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(answer.Values[3 + 3 * i], points[i].x) << i;
    EXPECT_EQ(answer.Values[4 + 3 * i], points[i].y) << i;
    EXPECT_EQ(answer.Values[5 + 3 * i], points[i].z) << i;
  }
}

bool PointLess(TVector3f p, TVector3f q) {
  return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z);
}

}  // namespace

// A closed chain has no first node of its own: whichever of its edges the user clicks, the
// circle is fitted from its least node (x, then y, then z, as the matrix places it), on
// towards the lesser of that node's neighbours, and each node is counted once.
TEST(QGM_VirtualMesh, CircleAtAClosedRimIsTheSameFromEveryEdge) {
  const TMMatrix quarterTurn = TMMatrix::CreateRotationXYZ(0, 0, 1, std::numbers::pi_v<float> / 2);
  struct Case {
    const char* name;
    std::vector<TVector3f> rim;
    const TMMatrix* matrix;
    bool circle;
  };
  const std::vector<Case> cases = {
      {"24-gon", Rim(24, {10}), nullptr, true},
      // 25 is no multiple of 3: the way round decides which nodes the fit goes through.
      {"25-gon", Rim(25, {10}), nullptr, true},
      {"25-gon turned", Rim(25, {10}), &quarterTurn, true},
      // Tips and roots are as many: exactly half the nodes lie on any fitted circle.
      {"gear", Rim(24, {50, 45}), nullptr, false},
      // Four nodes flattened: a fit through one of them is no circle, one past them is.
      {"flattened", Rim(24, {10}, {{0, 8}, {1, 8}, {2, 8}, {3, 8}}), nullptr, true},
      // One node bumped out, the least as the mesh lies but not once turned.
      {"bumped", Rim(24, {10}, {{12, 12}}), nullptr, false},
      {"bumped turned", Rim(24, {10}, {{12, 12}}), &quarterTurn, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = CappedRim(c.rim);
    const auto n = static_cast<int>(c.rim.size());
    std::vector<TVector3f> placed = c.rim;
    if (c.matrix != nullptr)
      for (TVector3f& p : placed) c.matrix->TransformRecord(p);
    int least = 0;
    for (int k = 1; k < n; ++k)
      if (PointLess(placed[k], placed[least])) least = k;
    const int step = PointLess(placed[(least + n - 1) % n], placed[(least + 1) % n]) ? n - 1 : 1;
    const auto along = [&](int steps) { return placed[(least + steps * step) % n]; };

    std::optional<TCircleAnswer> first;
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE(k);
      const TCircleAnswer answer =
          AskCircle(*mesh, c.matrix, 2 * k, c.rim[k], c.rim[(k + 1) % n]);
      EXPECT_EQ(answer.Circle, c.circle);
      if (c.circle) {
        EXPECT_NEAR(answer.Values[12], 10.0f, 1e-3f);
      }
      if (!first) {
        first = answer;
        ExpectFittedThrough(answer, {along(0), along(n / 3), along(2 * (n / 3))});
      }
      EXPECT_EQ(answer.Values, first->Values);
    }
  }
}

// A chain that does not close is read from end to end, from its lesser end, whichever of its
// edges the user clicks.
TEST(QGM_VirtualMesh, CircleAtAnOpenArcIsTheSameFromEveryEdge) {
  struct Case {
    const char* name;
    std::vector<TVector3f> rim;
    bool circle;
  };
  // The walled half of the rim runs from (10, 0) to its lesser end (-10, 0): the fit goes
  // through rim nodes 12, 8 and 4.
  const std::vector<Case> cases = {
      {"half circle", Rim(24, {10}), true},
      {"lesser end bumped", Rim(24, {10}, {{12, 12}}), false},
      {"greater end bumped", Rim(24, {10}, {{0, 12}}), true},
      {"middle bumped", Rim(24, {10}, {{6, 12}}), true},
      {"fit node bumped", Rim(24, {10}, {{8, 12}}), false},
  };
  constexpr int walled = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = WalledArc(c.rim, walled);
    std::optional<TCircleAnswer> first;
    for (int k = 0; k < walled; ++k) {
      SCOPED_TRACE(k);
      const TCircleAnswer answer = AskCircle(*mesh, nullptr, k, c.rim[k], c.rim[k + 1]);
      EXPECT_EQ(answer.Circle, c.circle);
      if (c.circle) {
        EXPECT_NEAR(answer.Values[12], 10.0f, 1e-3f);
      }
      if (!first) {
        first = answer;
        ExpectFittedThrough(answer, {c.rim[12], c.rim[8], c.rim[4]});
      }
      EXPECT_EQ(answer.Values, first->Values);
    }
  }
}

// Closed meshes stay closed, oriented and of the right volume through copies, transforms and
// inversions.
TEST(QGM_VirtualMesh, RandomClosedMeshesKeepTheirVolumeThroughCopies) {
  std::mt19937 random(20240613);
  std::uniform_real_distribution<float> sizes(0.5f, 4.0f);
  std::uniform_real_distribution<float> angles(-3.0f, 3.0f);
  std::uniform_int_distribution<int> grids(1, 4);
  std::uniform_int_distribution<int> rounds(0, 2);
  for (int trial = 0; trial < 12; ++trial) {
    std::unique_ptr<TQGM_BasicMesh> mesh;
    float reference = 0;
    if (trial % 2 == 0) {
      const TVector3f size{sizes(random), sizes(random), sizes(random)};
      mesh = GridBox(size, grids(random));
      reference = size.x * size.y * size.z;
    } else {
      mesh = SubdividedTetrahedron(rounds(random));
      reference = 1.0f / 6;
    }
    ASSERT_TRUE(mesh->IsClosedAndOriented());
    ASSERT_TRUE(mesh->IsSolid());
    EXPECT_NEAR(Volume(*mesh), reference, 1e-4f * reference);

    TMMatrix transform =
        TMMatrix::CreateRotationXYZ(sizes(random), sizes(random), sizes(random), angles(random));
    transform.MultiplyLeft(TMMatrix::CreateTranslationXYZ(sizes(random), -sizes(random), 3));
    const float scale = sizes(random);
    transform.Multiply(TMMatrix::CreateScalingXYZ(scale, 1, 1));

    auto copy = TQGM_BasicMesh::CreateCopy(*mesh);
    EXPECT_EQ(copy->GetGeometryDigest(), mesh->GetGeometryDigest());
    copy->AddMesh(*mesh, &transform, true);
    EXPECT_TRUE(copy->IsClosed());
    EXPECT_TRUE(copy->IsClosedAndOriented());
    EXPECT_FALSE(copy->HasFlippedFaces());
    EXPECT_NEAR(Volume(*copy), reference - scale * reference, 1e-3f * (1 + scale) * reference);
    EXPECT_NEAR(Volume(*mesh, &transform), scale * reference, 1e-3f * scale * reference);

    EXPECT_EQ(copy->FlipInvertedShells(), 1);
    EXPECT_TRUE(copy->IsSolid());
    EXPECT_NEAR(Volume(*copy), reference + scale * reference, 1e-3f * (1 + scale) * reference);
    EXPECT_EQ(copy->GetNodeCount(), 2 * mesh->GetNodeCount());
    EXPECT_EQ(copy->GetFaceCount(), 2 * mesh->GetFaceCount());
  }
}

// Hundreds of thousands of small terms: a single-precision running sum drifts far beyond this.
TEST(QGM_VirtualMesh, VolumeAndAreaOfAFineBoxAreExactToOnePartInAHundredThousand) {
  const auto mesh = GridBox({30, 20, 10}, 100);
  float volume = 0, area = 0;
  mesh->GetVolumeAndArea(volume, area, nullptr);
  EXPECT_NEAR(volume, 6000.0f, 6000.0f * 1e-5f);
  EXPECT_NEAR(area, 2200.0f, 2200.0f * 1e-5f);
  bool closed = false;
  EXPECT_NEAR(mesh->GetShellVolume(mesh->GetFace(0), -7, nullptr, closed, nullptr), 6000.0f,
              6000.0f * 1e-5f);
  EXPECT_TRUE(closed);
}

// The box, volume and area, closedness and flipped faces of a large mesh are taken in parts on
// several threads: the answers are those of one pass over the faces or edges in order, bit for
// bit, whatever the number of threads, also where only the last part holds what is looked for.
TEST(QGM_VirtualMesh, WholeMeshPassesGiveTheAnswersOfOnePassOnAnyNumberOfThreads) {
  struct TAnswers {
    std::array<float, 6> Box, PlacedBox;
    float Volume, Area, PlacedVolume, PlacedArea;
    bool Closed, Flipped, Solid;
    bool operator==(const TAnswers&) const = default;
  };
  const auto boxOf = [](const TOutboxRecord& box) {
    return std::array<float, 6>{box.Minimum.x, box.Minimum.y, box.Minimum.z,
                                box.Maximum.x, box.Maximum.y, box.Maximum.z};
  };
  TMMatrix placement = TMMatrix::CreateRotationXYZ(1, 2, 3, 0.7f);
  placement.MultiplyLeft(TMMatrix::CreateTranslationXYZ(-40, 15, 3));
  const auto answersOf = [&](const TQGM_VirtualMesh& mesh) {
    TAnswers a{};
    a.Box = boxOf(mesh.GetOutbox(nullptr));
    a.PlacedBox = boxOf(mesh.GetOutbox(&placement));
    mesh.GetVolumeAndArea(a.Volume, a.Area, nullptr);
    mesh.GetVolumeAndArea(a.PlacedVolume, a.PlacedArea, &placement);
    a.Closed = mesh.IsClosed();
    a.Flipped = mesh.HasFlippedFaces();
    a.Solid = mesh.IsSolid();
    return a;
  };
  // One pass in order, written out.
  const auto onePass = [&](const TQGM_VirtualMesh& mesh) {
    TAnswers a{};
    const TMMatrix* placed = &placement;
    for (const TMMatrix* matrix : {static_cast<const TMMatrix*>(nullptr), placed}) {
      TOutboxRecord box{{1e20f, 1e20f, 1e20f, 0}, {-1e20f, -1e20f, -1e20f, 0}};
      double volume = 0, area = 0;
      std::optional<TVector3f> reference;
      for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
        const TMeshFaceRecord* face = mesh.GetFace(i);
        if (!QGM_IsLiveFace(face)) continue;
        for (const TMeshNodeRecord* node : Nodes(face)) {
          TVector3f corner = Position(node);
          if (matrix != nullptr) matrix->TransformRecord(corner);
          TMVector(corner).ExtendBox(box);
        }
        if (!reference) reference = Position(Nodes(face)[0]);
        float faceVolume = 0, faceArea = 0;
        QGM_GetFaceAreaAndVolume(face, faceVolume, faceArea, *reference, matrix);
        volume += faceVolume;
        area += faceArea;
      }
      (matrix == nullptr ? a.Box : a.PlacedBox) = boxOf(box);
      (matrix == nullptr ? a.Volume : a.PlacedVolume) = static_cast<float>(volume);
      (matrix == nullptr ? a.Area : a.PlacedArea) = static_cast<float>(area);
    }
    a.Closed = a.Flipped = false;
    bool open = false;
    for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
      const TMeshEdgeRecord* edge = mesh.GetEdge(i);
      if (!QGM_IsLiveEdge(edge)) continue;
      if (QGM_GetEdgeFaceCount(edge) != 2) {
        open = true;
        continue;
      }
      if (QGM_IsEdgeForwardInFace(edge, edge->Face1) == QGM_IsEdgeForwardInFace(edge, edge->Face2))
        a.Flipped = true;
    }
    a.Closed = !open;
    a.Solid = a.Closed && !a.Flipped && a.Volume >= 0;
    return a;
  };

  struct Case {
    const char* name;
    std::unique_ptr<TQGM_BasicMesh> mesh;
    bool closed, flipped;
  };
  std::vector<Case> cases;
  cases.push_back({"fine box", GridBox({30, 20, 10}, 80), true, false});
  // The last face turned round: only the last part finds the edges it runs like a neighbour.
  cases.push_back({"last face flipped", GridBox({30, 20, 10}, 80), true, true});
  TMeshFaceRecord* last = cases.back().mesh->GetFace(cases.back().mesh->GetFaceCount() - 1);
  std::swap(last->Edge1, last->Edge2);
  // A face far out and deleted: its corners are in no box.
  cases.push_back({"strip with a deleted face", BuildStrip(70000), false, false});
  TMeshFaceRecord* gone = cases.back().mesh->GetFace(69999);
  gone->Edge1 = QGM_DeletedEdge;
  // More faces than the volume pass takes at a time (145,200 against 131,072): its shares come
  // block by block, the last block part full, and the edges, looked through alongside the
  // first block, are all looked at, up to the last face's.
  cases.push_back({"finer box, last face flipped", GridBox({30, 20, 10}, 110), true, true});
  last = cases.back().mesh->GetFace(cases.back().mesh->GetFaceCount() - 1);
  std::swap(last->Edge1, last->Edge2);
  // Every face turned round: closed and consistent, but of negative volume, so not solid.
  cases.push_back({"box turned inside out", GridBox({30, 20, 10}, 80), true, false});
  for (int32_t i = 0; i < cases.back().mesh->GetFaceCount(); ++i) {
    TMeshFaceRecord* face = cases.back().mesh->GetFace(i);
    std::swap(face->Edge1, face->Edge2);
  }

  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TAnswers expected = onePass(*c.mesh);
    EXPECT_EQ(expected.Closed, c.closed);
    EXPECT_EQ(expected.Flipped, c.flipped);
    EXPECT_EQ(expected.Solid, c.closed && !c.flipped && std::string(c.name) == "fine box");
    for (const size_t threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      SetMeshPassThreads(threads);
      EXPECT_TRUE(answersOf(*c.mesh) == expected);
    }
  }
}

TEST(QGM_VirtualMesh, CollectedIndexesAreInOrderOnAnyNumberOfThreads) {
  // Enough indexes for several parts; hits at both ends and in runs.
  const int32_t count = 300001;
  const auto hit = [](int32_t i) { return i == 0 || i == count - 1 || i % 977 < 3; };
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < count; ++i)
    if (hit(i)) expected.push_back(i);
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  for (const size_t threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    SetMeshPassThreads(threads);
    EXPECT_EQ(QGM_CollectPassIndexes(count, hit), expected);
    EXPECT_TRUE(QGM_CollectPassIndexes(count, [](int32_t) { return false; }).empty());
    EXPECT_TRUE(QGM_CollectPassIndexes(0, [](int32_t) { return true; }).empty());
  }
}

// Confined to one processor (a container's processor set, taskset), the whole-mesh passes and
// the mesh builder start one thread, not one for every processor of the machine.
TEST(QGM_VirtualMesh, PassesAndBuilderTakeOneThreadPerProcessorTheProcessMayUse) {
  SetMeshPassThreads(0);
  size_t passThreads = 0, builderThreads = 0;
  int processors = 0;
  {
    const TOneProcessor one;
    passThreads = QGM_GetMeshPassThreads();
    builderThreads = TMeshBuilder().GetThreadCount();
    processors = one.Afterwards();
  }
  EXPECT_EQ(passThreads, 1u);
  EXPECT_EQ(builderThreads, 1u);
  EXPECT_EQ(QGM_GetMeshPassThreads(), static_cast<size_t>(processors));
}
