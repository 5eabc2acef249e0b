// Shells, orientation counts and unification, face flips, stitching and border statistics of
// the basic mesh.
#include "mesh/QGM_Mesh_Basic.h"

#include "foundation/FastLists.h"
#include "foundation/ScopeGuard.h"
#include "foundation/Statistics.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

using testmeshes::MakeMesh;
using testmeshes::TTriangle;

namespace {

struct TCounts {
  int32_t Majority;
  int32_t Minority;
  bool Orientable;
};

TCounts OrientationCounts(TQGM_BasicMesh& mesh, bool force = false) {
  TCounts counts{};
  counts.Orientable = mesh.GetOrientationCounts(counts.Majority, counts.Minority, force);
  return counts;
}

std::vector<int32_t> FaceTags(const TQGM_BasicMesh& mesh) {
  std::vector<int32_t> tags;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) tags.push_back(mesh.GetFace(i)->Tag);
  return tags;
}

// The edge pointers of every face, to see whether anything was flipped.
std::vector<TMeshEdgeRecord*> FaceEdges(const TQGM_BasicMesh& mesh) {
  std::vector<TMeshEdgeRecord*> edges;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    edges.insert(edges.end(), {face->Edge1, face->Edge2, face->Edge3});
  }
  return edges;
}

// A strip of triangles along the x axis; triangle i is reversed when its flag is set.
std::unique_ptr<TQGM_BasicMesh> Strip(const std::vector<bool>& reversed) {
  std::vector<TVector3f> nodes;
  for (size_t i = 0; i < reversed.size() / 2 + 2; ++i) {
    nodes.push_back({static_cast<float>(i), 0, 0});
    nodes.push_back({static_cast<float>(i), 1, 0});
  }
  std::vector<TTriangle> triangles;
  for (size_t t = 0; t < reversed.size(); ++t) {
    const int base = static_cast<int>(t / 2) * 2;
    TTriangle triangle =
        t % 2 == 0 ? TTriangle{base, base + 2, base + 1} : TTriangle{base + 1, base + 2, base + 3};
    if (reversed[t]) std::swap(triangle.b, triangle.c);
    triangles.push_back(triangle);
  }
  return MakeMesh(nodes, triangles);
}

// A Moebius strip of 2 x quads triangles: the band turns half a time on its way round.
std::unique_ptr<TQGM_BasicMesh> MoebiusStrip(int quads) {
  std::vector<TVector3f> nodes;
  for (int i = 0; i < quads; ++i) {
    const float angle =
        2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(quads);
    const float radial = std::cos(angle / 2.0f);
    const float up = std::sin(angle / 2.0f);
    for (const float side : {1.0f, -1.0f}) {
      const float r = 3.0f + side * radial;
      nodes.push_back({r * std::cos(angle), r * std::sin(angle), side * up});
    }
  }
  std::vector<TTriangle> triangles;
  for (int i = 0; i < quads; ++i) {
    const int top = 2 * i;
    const int bottom = 2 * i + 1;
    // After a full turn the band's top edge continues as its bottom edge.
    const int nextTop = i + 1 < quads ? top + 2 : 1;
    const int nextBottom = i + 1 < quads ? bottom + 2 : 0;
    triangles.push_back({top, bottom, nextBottom});
    triangles.push_back({top, nextBottom, nextTop});
  }
  return MakeMesh(nodes, triangles);
}

TEST(QGM_Mesh_Basic_Shells, DirectionTestOfTwoFacesAcrossTheirEdge) {
  // Faces F (linked first, so the edge's Face1) and G share the edge PQ. Every position of the
  // edge in either face, both node orders of the edge and both directions in either face: F
  // "backwards" (its next edge holds Node1) and G "forwards" (its next edge holds Node2) must
  // be equal exactly when the faces run the edge in opposite directions.
  const TVector3f p{0, 0, 0}, q{1, 0, 0}, r{0, 1, 0}, s{0, -1, 0};
  for (int fPosition = 0; fPosition < 3; ++fPosition) {
    for (int gPosition = 0; gPosition < 3; ++gPosition) {
      for (const bool edgeFromP : {true, false}) {
        for (const bool fFromP : {true, false}) {
          for (const bool gFromP : {true, false}) {
            SCOPED_TRACE("F at " + std::to_string(fPosition) + ", G at " +
                         std::to_string(gPosition) + (edgeFromP ? ", edge P-Q" : ", edge Q-P") +
                         (fFromP ? ", F runs P->Q" : ", F runs Q->P") +
                         (gFromP ? ", G runs P->Q" : ", G runs Q->P"));
            TQGM_BasicMesh mesh;
            TMeshNodeRecord* nodes[4];
            const TVector3f positions[4] = {p, q, r, s};
            for (int i = 0; i < 4; ++i) {
              nodes[i] = mesh.AddNode();
              nodes[i]->X = positions[i].x;
              nodes[i]->Y = positions[i].y;
              nodes[i]->Z = positions[i].z;
            }
            TMeshEdgeRecord* shared =
                edgeFromP ? mesh.AddEdge(nodes[0], nodes[1]) : mesh.AddEdge(nodes[1], nodes[0]);
            // A face running `from` -> `to` -> third, rotated so that the shared edge sits at
            // the position.
            const auto addFace = [&](int position, bool fromP, int third) {
              const int from = fromP ? 0 : 1;
              const int to = fromP ? 1 : 0;
              TMeshEdgeRecord* edges[3] = {shared, mesh.AddEdge(nodes[to], nodes[third]),
                                           mesh.AddEdge(nodes[third], nodes[from])};
              return mesh.AddFace(edges[(3 - position) % 3], edges[(4 - position) % 3],
                                  edges[(5 - position) % 3]);
            };
            TMeshFaceRecord* f = addFace(fPosition, fFromP, 2);
            TMeshFaceRecord* g = addFace(gPosition, gFromP, 3);
            ASSERT_EQ(shared->Face1, f);
            ASSERT_EQ(shared->Face2, g);
            ASSERT_EQ(QGM_IsEdgeForwardInFace(shared, f), fFromP == edgeFromP);

            const bool agree = fFromP != gFromP;
            EXPECT_EQ(mesh.HasFlippedFaces(), !agree);
            const TCounts counts = OrientationCounts(mesh);
            EXPECT_TRUE(counts.Orientable);
            EXPECT_EQ(counts.Majority, agree ? 2 : 1);
            EXPECT_EQ(counts.Minority, agree ? 0 : 1);
            EXPECT_EQ(f->Tag, 1);
            EXPECT_EQ(g->Tag, agree ? 1 : 2);
          }
        }
      }
    }
  }
}

TEST(QGM_Mesh_Basic_Shells, ShellAndOrientationCounts) {
  struct Case {
    const char* Name;
    std::unique_ptr<TQGM_BasicMesh> Mesh;
    int32_t Shells;
    TCounts Counts;
  };
  const std::vector<TVector3f> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  Case cases[] = {
      {"empty mesh", std::make_unique<TQGM_BasicMesh>(), 0, {0, 0, true}},
      {"two triangles, consistent", MakeMesh(square, {{0, 1, 2}, {0, 2, 3}}), 1, {2, 0, true}},
      {"two triangles, one reversed", MakeMesh(square, {{0, 1, 2}, {0, 3, 2}}), 1, {1, 1, true}},
      {"touching at a node only",
       MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {{0, 1, 2}, {0, 3, 4}}),
       2,
       {2, 0, true}},
      // The middle face disagrees with the first (it takes the opposite class); the third face
      // disagrees with the middle one and so takes the first face's class again.
      {"strip with its middle face reversed", Strip({false, true, false}), 1, {2, 1, true}},
      {"strip reversed from its second face on",
       Strip({false, true, true, true, true}),
       1,
       {4, 1, true}},
      {"closed tetrahedron",
       MakeMesh(testmeshes::TetrahedronNodes(), testmeshes::TetrahedronFaces()),
       1,
       {4, 0, true}},
      {"Moebius strip of 12 faces", MoebiusStrip(6), 1, {6, 6, false}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Mesh->GetShellCount(), c.Shells);
    const TCounts counts = OrientationCounts(*c.Mesh);
    EXPECT_EQ(counts.Majority, c.Counts.Majority);
    EXPECT_EQ(counts.Minority, c.Counts.Minority);
    EXPECT_EQ(counts.Orientable, c.Counts.Orientable);
    EXPECT_EQ(counts.Majority + counts.Minority, c.Mesh->GetFaceCount());
  }
}

TEST(QGM_Mesh_Basic_Shells, ShellTagsNumberShellsInOrderOfDiscovery) {
  // Shell k tags its faces 2k - 1 (the first face's orientation) or 2k.
  auto mesh = MakeMesh(
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}},
      {{0, 1, 2}, {4, 5, 6}, {0, 3, 2}, {4, 6, 7}});
  mesh->UpdateShells();
  EXPECT_EQ(FaceTags(*mesh), (std::vector<int32_t>{1, 3, 2, 3}));
  EXPECT_FALSE(mesh->GetModified());

  // A face that disagrees with a face of the opposite class has the first face's orientation.
  auto strip = Strip({false, true, false, false, true});
  strip->UpdateShells();
  EXPECT_EQ(FaceTags(*strip), (std::vector<int32_t>{1, 2, 1, 1, 2}));
}

TEST(QGM_Mesh_Basic_Shells, ShellsAreRecomputedOnlyWhenModifiedOrForced) {
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
  EXPECT_EQ(OrientationCounts(*mesh).Minority, 0);
  // Reversing a face behind the mesh's back leaves the stored counts as they were...
  TMeshFaceRecord* face = mesh->GetFace(1);
  std::swap(face->Edge1, face->Edge2);
  EXPECT_EQ(OrientationCounts(*mesh).Minority, 0);
  // ...until a recount is forced, or a change of topology marks the mesh modified.
  EXPECT_EQ(OrientationCounts(*mesh, true).Minority, 1);
  std::swap(face->Edge1, face->Edge2);
  mesh->SetModified(true);
  EXPECT_EQ(OrientationCounts(*mesh).Minority, 0);

  TMeshNodeRecord* far[3];
  for (int i = 0; i < 3; ++i) {
    far[i] = mesh->AddNode();
    far[i]->X = 10.0f + static_cast<float>(i % 2);
    far[i]->Y = static_cast<float>(i / 2);
  }
  mesh->AddFace(mesh->AddEdge(far[0], far[1]), mesh->AddEdge(far[1], far[2]),
                mesh->AddEdge(far[2], far[0]));
  EXPECT_EQ(mesh->GetShellCount(), 2);
}

TEST(QGM_Mesh_Basic_Shells, UnifyOrientationFlipsTheSmallerClass) {
  struct Case {
    const char* Name;
    std::vector<TVector3f> Nodes;
    std::vector<TTriangle> Faces;
    int FlippedFace;
  };
  const Case cases[] = {
      // Face 1 has the larger area: face 0 is flipped although it came first.
      {"first face smaller",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-3, -3, 0}},
       {{0, 1, 2}, {0, 1, 3}},
       0},
      {"second face smaller",
       {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {0, -1, 0}},
       {{0, 1, 2}, {0, 1, 3}},
       1},
      // Equal areas: the second class is flipped, so the first face's orientation wins.
      {"equal areas", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 3, 2}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto mesh = MakeMesh(c.Nodes, c.Faces);
    ASSERT_TRUE(mesh->HasFlippedFaces());
    const std::vector<TMeshEdgeRecord*> before = FaceEdges(*mesh);
    mesh->UnifyOrientation(nullptr);
    EXPECT_FALSE(mesh->HasFlippedFaces());
    EXPECT_EQ(FaceTags(*mesh), (std::vector<int32_t>{3, 3}));
    const std::vector<TMeshEdgeRecord*> after = FaceEdges(*mesh);
    for (int face = 0; face < 2; ++face) {
      const size_t base = static_cast<size_t>(3 * face);
      const bool flipped = after[base] == before[base + 1] && after[base + 1] == before[base];
      EXPECT_EQ(flipped, face == c.FlippedFace) << "face " << face;
    }
    const TCounts counts = OrientationCounts(*mesh);
    EXPECT_EQ(counts.Majority, 2);
    EXPECT_EQ(counts.Minority, 0);
  }
}

TEST(QGM_Mesh_Basic_Shells, UnifyOrientationOfADegenerateFirstFace) {
  // The first face has no area. The shell is still oriented: the class of the second face is
  // the one its orientation implies, not the first face's.
  // The third face, popped right after the first, runs their common edge the same way.
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, -1, 0}},
                       {{0, 1, 2}, {1, 0, 3}, {1, 2, 4}});
  ASSERT_TRUE(mesh->HasFlippedFaces());
  mesh->UnifyOrientation(nullptr);
  EXPECT_FALSE(mesh->HasFlippedFaces());
  EXPECT_EQ(FaceTags(*mesh), (std::vector<int32_t>{3, 3, 3}));
}

TEST(QGM_Mesh_Basic_Shells, UnifyOrientationHonoursTheSelection) {
  const std::vector<TVector3f> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  auto mesh = MakeMesh(square, {{0, 1, 2}, {0, 3, 2}});
  TPackedBitArray selection(2);
  selection.SetBit(0, true);
  const std::vector<TMeshEdgeRecord*> before = FaceEdges(*mesh);
  mesh->UnifyOrientation(&selection);
  EXPECT_EQ(FaceEdges(*mesh), before);
  EXPECT_EQ(FaceTags(*mesh), (std::vector<int32_t>{3, 3}));

  selection.SetBit(1, true);
  mesh->UnifyOrientation(&selection);
  EXPECT_FALSE(mesh->HasFlippedFaces());
}

TEST(QGM_Mesh_Basic_Shells, UnifyOrientationLeavesAMoebiusStripAlone) {
  auto mesh = MoebiusStrip(6);
  const std::vector<TMeshEdgeRecord*> before = FaceEdges(*mesh);
  mesh->UnifyOrientation(nullptr);
  EXPECT_EQ(FaceEdges(*mesh), before);
  for (const int32_t tag : FaceTags(*mesh)) EXPECT_TRUE(tag == 1 || tag == 2) << tag;
}

TEST(QGM_Mesh_Basic_Shells, UnifyOrientationOfSeveralShells) {
  // A tetrahedron with one face reversed and, apart, two triangles with the second reversed.
  std::vector<TVector3f> nodes = testmeshes::TetrahedronNodes();
  for (const TVector3f& p : std::vector<TVector3f>{{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}})
    nodes.push_back(p);
  std::vector<TTriangle> faces = testmeshes::TetrahedronFaces();
  std::swap(faces[2].b, faces[2].c);
  faces.push_back({4, 5, 6});
  faces.push_back({4, 7, 6});
  auto mesh = MakeMesh(nodes, faces);
  EXPECT_EQ(mesh->GetShellCount(), 2);
  const TCounts counts = OrientationCounts(*mesh);
  EXPECT_EQ(counts.Majority, 4);
  EXPECT_EQ(counts.Minority, 2);
  mesh->UnifyOrientation(nullptr);
  EXPECT_FALSE(mesh->HasFlippedFaces());
  EXPECT_EQ(FaceTags(*mesh), (std::vector<int32_t>(6, 3)));
  EXPECT_EQ(OrientationCounts(*mesh).Minority, 0);
  // The reversed face of the tetrahedron had the smaller area: the solid faces outwards again.
  bool closed = false;
  EXPECT_GT(mesh->GetShellVolume(mesh->GetFace(0), 7, nullptr, closed, nullptr), 0.0f);
  EXPECT_TRUE(closed);
}

// Counting the shells and unifying in one call leaves the count, the flips, the tags and the
// orientation counts that the two calls leave: over shells with reversed faces, a shell that
// cannot be oriented, a face on one edge twice and an area that is not a number (where the
// flood decides), with and without a selection, and with the shells known before, also when
// the mesh changed after.
TEST(QGM_Mesh_Basic_Shells, UnifyingWhileCountingShellsIsCountingThenUnifying) {
  std::vector<TVector3f> nodes = testmeshes::TetrahedronNodes();
  for (const TVector3f& p : std::vector<TVector3f>{{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}})
    nodes.push_back(p);
  std::vector<TTriangle> faces = testmeshes::TetrahedronFaces();
  std::swap(faces[2].b, faces[2].c);
  faces.push_back({4, 5, 6});
  faces.push_back({4, 7, 6});
  const auto shells = [&] { return MakeMesh(nodes, faces); };
  const auto strip = [] { return Strip({false, true, true, false, true, false, false}); };
  const auto moebius = [] { return MoebiusStrip(6); };
  const auto twice = [] {
    auto mesh = Strip({false, true, false});
    TMeshEdgeRecord* edge = mesh->GetFace(0)->Edge1;
    mesh->AddFace(edge, edge, mesh->AddEdge(edge->Node2, edge->Node1));
    return mesh;
  };
  // A node that is not a number leaves areas that are not either: the flood decides.
  const auto unmeasurable = [&] {
    auto mesh = strip();
    mesh->GetNode(3)->Y = std::numeric_limits<float>::quiet_NaN();
    return mesh;
  };
  enum class TBefore { Nothing, ShellsCounted, ShellsCountedThenATriangleAdded };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TQGM_BasicMesh>()> make;
    std::vector<uint32_t> selected;  // none: no selection
    TBefore before;
  };
  const Case cases[] = {
      {"shells with reversed faces", shells, {}, TBefore::Nothing},
      {"shells with reversed faces, shells known", shells, {}, TBefore::ShellsCounted},
      {"shells with reversed faces, a triangle added after counting", shells, {},
       TBefore::ShellsCountedThenATriangleAdded},
      {"shells with reversed faces, some selected", shells, {0, 2, 5}, TBefore::Nothing},
      {"a strip", strip, {}, TBefore::Nothing},
      {"a strip with a node that is not a number", unmeasurable, {}, TBefore::Nothing},
      {"a Moebius strip", moebius, {}, TBefore::Nothing},
      {"a face on one edge twice", twice, {}, TBefore::Nothing},
  };
  const auto addTriangle = [](TQGM_BasicMesh& mesh) {
    TMeshNodeRecord* n[3];
    for (int k = 0; k < 3; ++k) {
      n[k] = mesh.AddNode();
      n[k]->X = 20.0f + static_cast<float>(k == 1);
      n[k]->Y = static_cast<float>(k == 2);
      n[k]->Z = 0.0f;
    }
    mesh.AddFace(mesh.AddEdge(n[0], n[1]), mesh.AddEdge(n[1], n[2]), mesh.AddEdge(n[2], n[0]));
  };
  const auto edgeIndexes = [](const TQGM_BasicMesh& mesh) {
    std::vector<int32_t> indexes;
    for (const TMeshEdgeRecord* edge : FaceEdges(mesh)) indexes.push_back(edge->Index);
    return indexes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto apart = c.make();
    auto together = c.make();
    std::unique_ptr<TPackedBitArray> selection;
    if (!c.selected.empty()) {
      selection = std::make_unique<TPackedBitArray>(static_cast<uint32_t>(apart->GetFaceCount()));
      for (const uint32_t face : c.selected) selection->SetBit(face, true);
    }
    if (c.before != TBefore::Nothing) {
      apart->GetShellCount();
      together->GetShellCount();
    }
    if (c.before == TBefore::ShellsCountedThenATriangleAdded) {
      addTriangle(*apart);
      addTriangle(*together);
    }
    const int32_t count = apart->GetShellCount();
    apart->UnifyOrientation(selection.get());
    EXPECT_EQ(together->UnifyOrientationCountingShells(selection.get()), count);
    EXPECT_EQ(edgeIndexes(*together), edgeIndexes(*apart));
    EXPECT_EQ(FaceTags(*together), FaceTags(*apart));
    const TCounts a = OrientationCounts(*apart), t = OrientationCounts(*together);
    EXPECT_EQ(t.Majority, a.Majority);
    EXPECT_EQ(t.Minority, a.Minority);
    EXPECT_EQ(t.Orientable, a.Orientable);
  }
}

TEST(QGM_Mesh_Basic_Shells, FlipFaceReversesTheFaceAndItsCornerInformation) {
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  auto colours = std::make_unique<TQGM_MeshInformation_ColoredNodes>(1);
  TQGM_MeshInformation_ColoredNodes* information = colours.get();
  mesh->AddInformation(std::move(colours));
  *information->GetRecord(0) = {{0x11, 0x22, 0x33}};
  TMeshFaceRecord* face = mesh->GetFace(0);
  TMeshNodeRecord* before[3];
  QGM_GetFaceNodes(face, before[0], before[1], before[2]);
  mesh->SetModified(false);

  mesh->FlipFace(face);

  TMeshNodeRecord* after[3];
  QGM_GetFaceNodes(face, after[0], after[1], after[2]);
  EXPECT_EQ(after[0], before[2]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], before[0]);
  // Each colour stays with its node.
  const TMeshColoredNodesRecord& record = *information->GetRecord(0);
  EXPECT_EQ(record.Colours[0], 0x33u);
  EXPECT_EQ(record.Colours[1], 0x22u);
  EXPECT_EQ(record.Colours[2], 0x11u);
  EXPECT_TRUE(mesh->GetModified());

  TQGM_BasicMesh plain;
  testmeshes::TTestMeshBuilder builder(plain);
  for (const TVector3f& p : std::vector<TVector3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
    builder.AddNode(p);
  plain.FlipFace(builder.AddFace({0, 1, 2}));
  EXPECT_NE(plain.GetInformationHandler(), nullptr);
}

TEST(QGM_Mesh_Basic_Shells, BorderStatisticsAndWatertightness) {
  // The 3-4-5 triangle: three border edges of total length 12.
  auto triangle = MakeMesh({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
  int32_t border = -1;
  int32_t faceless = -1;
  float length = -1.0f;
  triangle->GetBorderStatistics(border, faceless, length);
  EXPECT_EQ(border, 3);
  EXPECT_EQ(faceless, 0);
  EXPECT_EQ(length, 12.0f);
  EXPECT_FALSE(triangle->IsWatertight());

  triangle->AddEdge(triangle->GetNode(0), triangle->GetNode(1));
  triangle->GetBorderStatistics(border, faceless, length);
  EXPECT_EQ(border, 3);
  EXPECT_EQ(faceless, 1);

  auto tetrahedron = MakeMesh(testmeshes::TetrahedronNodes(), testmeshes::TetrahedronFaces());
  EXPECT_TRUE(tetrahedron->IsWatertight());
  tetrahedron->GetBorderStatistics(border, faceless, length);
  EXPECT_EQ(border, 0);
  EXPECT_EQ(length, 0.0f);
  // A deleted edge does not count.
  TMeshEdgeRecord* loose = tetrahedron->AddEdge(tetrahedron->GetNode(0), tetrahedron->GetNode(1));
  EXPECT_FALSE(tetrahedron->IsWatertight());
  loose->Node1 = QGM_DeletedNode;
  loose->Node2 = QGM_DeletedNode;
  EXPECT_TRUE(tetrahedron->IsWatertight());
}

TEST(QGM_Mesh_Basic_Shells, StitchFacePairJoinsCoincidingBorderEdges) {
  // Two triangles on P, Q with an edge each between P and Q.
  TQGM_BasicMesh mesh;
  TMeshNodeRecord* nodes[4];
  const TVector3f positions[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int i = 0; i < 4; ++i) {
    nodes[i] = mesh.AddNode();
    nodes[i]->X = positions[i].x;
    nodes[i]->Y = positions[i].y;
  }
  TMeshEdgeRecord* edgeA = mesh.AddEdge(nodes[0], nodes[1]);
  TMeshFaceRecord* a =
      mesh.AddFace(edgeA, mesh.AddEdge(nodes[1], nodes[2]), mesh.AddEdge(nodes[2], nodes[0]));
  TMeshEdgeRecord* edgeB = mesh.AddEdge(nodes[1], nodes[0]);
  TMeshFaceRecord* b =
      mesh.AddFace(mesh.AddEdge(nodes[0], nodes[3]), mesh.AddEdge(nodes[3], nodes[1]), edgeB);
  EXPECT_EQ(mesh.GetShellCount(), 2);

  mesh.StitchFacePair(a, b);

  EXPECT_EQ(edgeB->Node1, QGM_DeletedNode);
  EXPECT_EQ(edgeB->Node2, QGM_DeletedNode);
  EXPECT_EQ(edgeA->Face1, a);
  EXPECT_EQ(edgeA->Face2, b);
  EXPECT_EQ(b->Edge3, edgeA);
  EXPECT_TRUE(QGM_IsFaceValid(b));
  EXPECT_EQ(mesh.GetShellCount(), 1);
  EXPECT_FALSE(mesh.HasFlippedFaces());

  // Nothing coincides any more: no change.
  const std::vector<TMeshEdgeRecord*> before = FaceEdges(mesh);
  mesh.StitchFacePair(a, b);
  EXPECT_EQ(FaceEdges(mesh), before);
  EXPECT_EQ(edgeA->Face2, b);
}

TEST(QGM_Mesh_Basic_Shells, FloodFillsHandleLongShellsWithoutRecursion) {
  // A strip of 100,000 faces in one shell, every second one reversed.
  std::vector<bool> reversed(100000, false);
  for (size_t i = 1; i < reversed.size(); i += 2) reversed[i] = true;
  auto mesh = Strip(reversed);
  EXPECT_EQ(mesh->GetShellCount(), 1);
  const TCounts counts = OrientationCounts(*mesh);
  EXPECT_EQ(counts.Majority, 50000);
  EXPECT_EQ(counts.Minority, 50000);
  mesh->UnifyOrientation(nullptr);
  EXPECT_FALSE(mesh->HasFlippedFaces());
}


TEST(QGM_Mesh_Basic_Shells, ShellsCountsAndTagsAreTheSameOnAnyNumberOfThreads) {
  const testmeshes::TShellMix mix = testmeshes::BuildShellMix();
  TQGM_BasicMesh& mesh = *mix.Mesh;
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  std::vector<int32_t> firstTags;
  for (const size_t threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    SetMeshPassThreads(threads);
    const TCounts counts = OrientationCounts(mesh, true);
    EXPECT_FALSE(counts.Orientable);
    // The grid's reversed faces are its minority; the band splits in halves.
    EXPECT_EQ(counts.Majority, mix.GridFaces - mix.ReversedFaces + mix.BandFaces / 2 + 12);
    EXPECT_EQ(counts.Minority, mix.ReversedFaces + mix.BandFaces / 2);
    EXPECT_EQ(mesh.GetShellCount(), 5);
    const std::vector<int32_t> tags = FaceTags(mesh);
    std::map<int32_t, int32_t> perTag;
    for (const int32_t tag : tags) ++perTag[tag];
    const std::map<int32_t, int32_t> expected = {
        {1, mix.GridFaces - mix.ReversedFaces}, {2, mix.ReversedFaces}, {5, 4}, {7, 4}, {9, 4}};
    for (const auto& [tag, count] : expected) EXPECT_EQ(perTag[tag], count) << "tag " << tag;
    EXPECT_EQ(perTag[3] + perTag[4], mix.BandFaces);
    if (firstTags.empty())
      firstTags = tags;
    else
      EXPECT_EQ(tags, firstTags);
  }
}


TEST(QGM_Mesh_Basic_Shells, StatisticsAreTheAdvancedMeshsOnAnyNumberOfThreads) {
  const testmeshes::TShellMix mix = testmeshes::BuildShellMix();
  TQGM_BasicMesh& mesh = *mix.Mesh;
  // A dead face, and a node that no edge holds: valence 0, still counted.
  mesh.GetFace(mesh.GetFaceCount() / 2)->Edge1 = QGM_DeletedEdge;
  mesh.AddNode();
  using TStats = std::array<TSimpleStat, 4>;
  const auto fields = [](const TStats& stats) {
    std::vector<double> values;
    for (const TSimpleStat& s : stats)
      values.insert(values.end(), {static_cast<double>(s.Count), s.Min, s.Max, s.Sum,
                                   s.SumSquared, s.Mean, s.StdDev});
    return values;
  };
  TStats expected;
  {
    const TQGM_Mesh_Advanced advanced(mesh);
    advanced.AddToStatistics(expected[0], expected[1], expected[2], expected[3]);
  }
  EXPECT_EQ(expected[0].Count, mesh.GetNodeCount());
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  for (const size_t threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    SetMeshPassThreads(threads);
    for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) mesh.GetNode(i)->Tag = -1;
    TStats stats;
    mesh.AddToStatistics(stats[0], stats[1], stats[2], stats[3]);
    EXPECT_EQ(fields(stats), fields(expected));
    EXPECT_EQ(mesh.GetNode(mesh.GetNodeCount() - 1)->Tag, mesh.GetNodeCount() - 1);
  }
}

}  // namespace

namespace {

// The mix of shells (a grid with reversed faces, a band that cannot be oriented, tetrahedra)
// and two shells whose classes' areas tie (two triangles of equal area joined the wrong way
// round; two of area 1 either side of one of area 2, turned against both); with
// `floodAll` a face on one edge twice at the end, where the flood's order decides, so that
// UnifyOrientation floods every shell. Every third face is selected.
struct TUnifyCase {
  std::unique_ptr<TQGM_BasicMesh> Mesh;
  TPackedBitArray Selection{0};
  int32_t Faces = 0;
};

TUnifyCase UnifyCase(bool floodAll) {
  TUnifyCase c;
  c.Mesh = testmeshes::BuildShellMix().Mesh;
  TQGM_BasicMesh& mesh = *c.Mesh;
  const auto node = [&mesh](float x, float y, float z) {
    TMeshNodeRecord* n = mesh.AddNode();
    n->X = x, n->Y = y, n->Z = z;
    return n;
  };
  TMeshNodeRecord* a = node(500, 0, 0);
  TMeshNodeRecord* b = node(501, 0, 0);
  TMeshNodeRecord* p = node(500, 1, 0);
  TMeshNodeRecord* q = node(501, -1, 0);
  TMeshEdgeRecord* ab = mesh.AddEdge(a, b);
  mesh.AddFace(ab, mesh.AddEdge(b, p), mesh.AddEdge(p, a));
  mesh.AddFace(ab, mesh.AddEdge(b, q), mesh.AddEdge(q, a));
  // A tie of two faces of area 1 against one of area 2 between them, turned against both.
  TMeshNodeRecord* p0 = node(700, 0, 0);
  TMeshNodeRecord* p1 = node(702, 0, 0);
  TMeshNodeRecord* p2 = node(700, 1, 0);
  TMeshNodeRecord* p3 = node(702, 2, 0);
  TMeshNodeRecord* p4 = node(700, 2, 0);
  TMeshEdgeRecord* e12 = mesh.AddEdge(p1, p2);
  TMeshEdgeRecord* e23 = mesh.AddEdge(p2, p3);
  mesh.AddFace(mesh.AddEdge(p0, p1), e12, mesh.AddEdge(p2, p0));
  mesh.AddFace(e12, e23, mesh.AddEdge(p3, p1));
  mesh.AddFace(e23, mesh.AddEdge(p3, p4), mesh.AddEdge(p4, p2));
  c.Faces = mesh.GetFaceCount();
  if (floodAll) {
    TMeshNodeRecord* u = node(600, 0, 0);
    TMeshNodeRecord* v = node(601, 0, 0);
    TMeshEdgeRecord* uv = mesh.AddEdge(u, v);
    mesh.AddFace(uv, uv, mesh.AddEdge(v, u));
  }
  c.Selection.SetSize(static_cast<uint32_t>(mesh.GetFaceCount()));
  c.Selection.ClearAll();
  for (int32_t i = 0; i < mesh.GetFaceCount(); i += 3)
    c.Selection.SetBit(static_cast<uint32_t>(i), true);
  return c;
}

// Per face of the first `faces`: its edges by index and its tag.
std::vector<int32_t> FaceRecords(const TQGM_BasicMesh& mesh, int32_t faces) {
  std::vector<int32_t> records(4 * static_cast<size_t>(faces));
  int32_t* out = records.data();
  for (int32_t i = 0; i < faces; ++i, out += 4) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    out[0] = face->Edge1->Index;
    out[1] = face->Edge2->Index;
    out[2] = face->Edge3->Index;
    out[3] = face->Tag;
  }
  return records;
}

}  // namespace

TEST(QGM_Mesh_Basic_Shells, UnifyingByPartsFlipsAndTagsAsTheFloodOnAnyNumberOfThreads) {
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  // The case as built, before any unifying: built the same way whatever the thread count.
  const TUnifyCase untouched = UnifyCase(false);
  const std::vector<int32_t> untouchedRecords = FaceRecords(*untouched.Mesh, untouched.Faces);
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected faces" : "all faces");
    TUnifyCase flooded = UnifyCase(true);
    flooded.Mesh->UnifyOrientation(selected ? &flooded.Selection : nullptr);
    const std::vector<int32_t> expected = FaceRecords(*flooded.Mesh, flooded.Faces);
    for (const size_t threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      SetMeshPassThreads(threads);
      TUnifyCase parts = UnifyCase(false);
      parts.Mesh->UnifyOrientation(selected ? &parts.Selection : nullptr);
      const std::vector<int32_t> records = FaceRecords(*parts.Mesh, parts.Faces);
      EXPECT_TRUE(records == expected);
      EXPECT_FALSE(records == untouchedRecords);
    }
  }
}
