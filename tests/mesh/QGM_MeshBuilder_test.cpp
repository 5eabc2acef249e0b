#include "mesh/QGM_MeshBuilder.h"

#include "foundation/CrashLogger.h"
#include "foundation/KorvaneException.h"
#include "foundation/Matrix.h"
#include "foundation/Stream.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "tests/common/Bytes.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::unique_ptr<TQGM_BasicMesh> MeshOf(const std::vector<TSTLFacetRecord>& facets,
                                       const TMMatrix* matrix = nullptr,
                                       uint32_t defaultColour = 0) {
  TMeshBuilder builder;
  builder.SetDefaultColour(defaultColour);
  builder.AddSTLFacets(facets.data(), static_cast<int32_t>(facets.size()), {});
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  mesh->LoadFromMeshBuilder(builder, matrix);
  return mesh;
}

// Node indices of a face in orientation order.
std::vector<int32_t> FaceNodes(const TMeshFaceRecord* face) {
  TMeshNodeRecord *a, *b, *c;
  QGM_GetFaceNodes(face, a, b, c);
  return {a->Tag, b->Tag, c->Tag};
}

uint32_t FaceColour(const TQGM_BasicMesh& mesh, int32_t face) {
  const auto* colours = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  const TMeshColoredNodesRecord* record = colours->GetRecord(face);
  EXPECT_EQ(record->Colours[0], record->Colours[1]);
  EXPECT_EQ(record->Colours[0], record->Colours[2]);
  return record->Colours[0];
}

TEST(MeshBuilder, CornersOnOneGridPointShareAVertexAtTheFirstPosition) {
  const auto mesh = MeshOf({Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                            Facet({1.00004f, 0, 0}, {1, 1, 0}, {0, 0.99996f, 0})});
  ASSERT_EQ(mesh->GetNodeCount(), 4);
  ASSERT_EQ(mesh->GetFaceCount(), 2);
  EXPECT_EQ(mesh->GetEdgeCount(), 5);
  EXPECT_EQ(mesh->GetNode(1)->X, 1.0f);
  EXPECT_EQ(mesh->GetNode(2)->Y, 1.0f);
  EXPECT_EQ(FaceNodes(mesh->GetFace(0)), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(FaceNodes(mesh->GetFace(1)), (std::vector<int32_t>{1, 3, 2}));
  // The shared edge runs as the first facet has it, and both faces know it.
  const TMeshEdgeRecord* shared = mesh->GetFace(0)->Edge2;
  EXPECT_EQ(shared, mesh->GetFace(1)->Edge3);
  EXPECT_EQ(shared->Node1->Tag, 1);
  EXPECT_EQ(shared->Node2->Tag, 2);
  EXPECT_EQ(shared->Face1, mesh->GetFace(0));
  EXPECT_EQ(shared->Face2, mesh->GetFace(1));
  EXPECT_EQ(mesh->GetInformationHandler(), nullptr);
}

TEST(MeshBuilder, GridKeysAreHeldAsSingles) {
  // Near 2,000 the singles of the grid are 2 apart, so neighbouring grid points merge;
  // near 1 they do not.
  const float far = std::nextafter(2000.0f, 3000.0f);
  const float near = std::nextafter(1.0f, 2.0f) + 0.0001f;
  EXPECT_EQ(
      MeshOf({Facet({2000, 0, 0}, {0, 1, 0}, {0, 0, 1}), Facet({far, 0, 0}, {0, 1, 0}, {0, 0, 2})})
          ->GetNodeCount(),
      4);
  EXPECT_EQ(
      MeshOf({Facet({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), Facet({near, 0, 0}, {0, 1, 0}, {0, 0, 2})})
          ->GetNodeCount(),
      5);
  // Round half to even: 0.00005 and 0.00015 lie on different grid points, 0.00005 and 0 on
  // the same one. (The singles are only near those values, so use exact halves of the grid.)
  TMeshBuilder builder;
  builder.AddSTLFacet(Facet({0.5f / 10000, 0, 0}, {1, 0, 0}, {0, 1, 0}), nullptr);
  builder.AddSTLFacet(Facet({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), nullptr);
  EXPECT_EQ(builder.GetVertexCount(), 4);
}

TEST(MeshBuilder, CollapsedFacetsAreDroppedWithTheirColour) {
  const uint16_t red = 31, green = 31 << 5, blue = 31 << 10;
  TMeshBuilder builder;
  const std::vector<TSTLFacetRecord> facets = {
      Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, red),
      Facet({0, 0, 5}, {1, 0, 5}, {0.00001f, 0, 5}, green),  // corners 1 and 3 on one point
      Facet({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, blue),
  };
  builder.AddSTLFacets(facets.data(), 3, {});
  EXPECT_EQ(builder.GetTriangleCount(), 2);
  EXPECT_EQ(builder.GetVertexCount(), 6);  // the collapsed facet's vertices stay
  TQGM_BasicMesh mesh;
  mesh.LoadFromMeshBuilder(builder, nullptr);
  EXPECT_EQ(mesh.GetNodeCount(), 6);
  ASSERT_EQ(mesh.GetFaceCount(), 2);
  EXPECT_EQ(FaceColour(mesh, 0), 0x0000FFu);
  EXPECT_EQ(FaceColour(mesh, 1), 0xFF0000u);
}

TEST(MeshBuilder, AttributeWordColours) {
  struct Case {
    uint16_t word;
    uint32_t colour;
  };
  const Case cases[] = {
      {0x7FFF, 0x00FFFFFF},                // every channel 31: white
      {0x8000, 0xFF0000FF},                // bit 15: the default colour
      {0xFFFF, 0xFF0000FF},
      {1 | 16 << 5 | 30 << 10, 8 | 132 << 8 | 247 << 16},  // 8.23, 131.61, 246.77 rounded
      {0, 0},                              // black, in a file that has colours elsewhere
  };
  std::vector<TSTLFacetRecord> facets;
  for (size_t i = 0; i < std::size(cases); ++i)
    facets.push_back(Facet({float(i), 0, 0}, {float(i), 1, 0}, {float(i), 0, 1}, cases[i].word));
  const auto mesh = MeshOf(facets, nullptr, 0xFF0000FF);
  ASSERT_NE(mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>(), nullptr);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(FaceColour(*mesh, i), cases[i].colour) << i;

  // Bit 15 without a header colour gives 0, and still makes the mesh coloured.
  const auto plain = MeshOf({Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0x8000)});
  EXPECT_EQ(FaceColour(*plain, 0), 0u);
  // All words 0: no colour attachment at all.
  EXPECT_EQ(MeshOf({Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0})})->GetInformationHandler(), nullptr);
}

TEST(MeshBuilder, ThreeFacetsOnOnePairGetABorderEdgeEach) {
  const auto mesh =
      MeshOf({Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), Facet({1, 0, 0}, {0, 0, 0}, {0, -1, 0}),
              Facet({0, 0, 0}, {1, 0, 0}, {0, 0, 1})});
  ASSERT_EQ(mesh->GetFaceCount(), 3);
  EXPECT_EQ(mesh->GetEdgeCount(), 9);
  int32_t onPair = 0;
  for (int32_t i = 0; i < mesh->GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh->GetEdge(i);
    EXPECT_EQ(edge->Face2, nullptr);
    if ((edge->Node1->Tag == 0 && edge->Node2->Tag == 1) ||
        (edge->Node1->Tag == 1 && edge->Node2->Tag == 0)) {
      ++onPair;
      // Every one runs as the pair's first facet has it.
      EXPECT_EQ(edge->Node1->Tag, 0);
    }
  }
  EXPECT_EQ(onPair, 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(QGM_IsFaceValid(mesh->GetFace(i)));
}

TEST(MeshBuilder, ProgressAboutEveryHundredthFacet) {
  for (int32_t n : {99, 1000, 250}) {
    std::vector<TSTLFacetRecord> facets(n, Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    std::vector<int32_t> reports;
    TMeshBuilder builder;
    builder.AddSTLFacets(facets.data(), n, [&](int32_t percent, const std::string& text) {
      EXPECT_EQ(text, "");
      reports.push_back(percent);
    });
    const size_t expected = n < 100 ? n : n / (n / 100);
    ASSERT_EQ(reports.size(), expected) << n;
    const int32_t step = std::max(1, n / 100);
    EXPECT_EQ(reports[0], (step - 1) * 100 / n);
    EXPECT_EQ(reports.back(), (int32_t(expected) * step - 1) * 100 / n);
  }
}

// Also for a load of several pieces, merged on several threads: a piece is read while the one
// before is still being added.
TEST(MeshBuilder, ReadingFacetsFromAStreamEqualsAddingThem) {
  for (const int32_t count : {20000, 300000}) {
    SCOPED_TRACE(count);
    std::vector<TSTLFacetRecord> facets;
    facets.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      facets.push_back(Facet({float(i % 150), float(i / 150), 0},
                             {float(i % 150 + 1), float(i / 150), 0},
                             {float(i % 150), float(i / 150 + 1), 0}, uint16_t(i % 7)));
    TMemoryStream stream;
    stream.WriteString("head");
    stream.WriteBuffer(facets.data(), facets.size() * sizeof(TSTLFacetRecord));
    stream.SetPosition(4);

    std::vector<int32_t> added, read;
    TMeshBuilder fromArray, fromStream;
    fromArray.AddSTLFacets(facets.data(), count,
                           [&](int32_t p, const std::string&) { added.push_back(p); });
    fromStream.ReadSTLFacets(stream, count,
                             [&](int32_t p, const std::string&) { read.push_back(p); });
    EXPECT_EQ(read, added);
    EXPECT_EQ(added.size(), 100u);
    ASSERT_EQ(fromStream.GetTriangleCount(), fromArray.GetTriangleCount());
    ASSERT_EQ(fromStream.GetVertexCount(), fromArray.GetVertexCount());
    for (int32_t i = 0; i < fromArray.GetVertexCount(); ++i) {
      ASSERT_EQ(fromStream.GetVertex(i).X, fromArray.GetVertex(i).X);
      ASSERT_EQ(fromStream.GetVertex(i).Y, fromArray.GetVertex(i).Y);
    }
    for (int32_t i = 0; i < fromArray.GetTriangleCount(); ++i) {
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(fromStream.GetTriangle(i).Vertex[k], fromArray.GetTriangle(i).Vertex[k]);
      ASSERT_EQ(fromStream.GetTriangleColour(i), fromArray.GetTriangleColour(i));
    }
    EXPECT_EQ(RaisedMessageOf<EReadError>([&] { fromStream.ReadSTLFacets(stream, 1, {}); }),
              "Stream read error");
  }
}

TEST(MeshBuilder, FacetsWithoutAGridPointAreRefusedAndReported) {
  SetCrashLogger(std::make_unique<TCrashLogger>());
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<TSTLFacetRecord> facets = {
      Facet({0, 0, 0}, {1, 0, 0}, {nan, 1, 0}),
      Facet({0, 0, 0}, {1, 0, 0}, {0, -inf, 0}),
      Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 1e15f}),    // 10,000 |c| beyond 2^63
      Facet({0, 0, 0}, {1, 0, 0}, {-1e15f, 1, 0}),
      Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 9e14f}),    // still within
      Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0x7FFF),
  };
  TMeshBuilder builder;
  builder.AddSTLFacets(facets.data(), 6, {});
  EXPECT_EQ(builder.GetRefusedFacetCount(), 4);
  EXPECT_EQ(builder.GetTriangleCount(), 2);
  EXPECT_EQ(builder.GetVertexCount(), 4);
  TQGM_BasicMesh mesh;
  mesh.LoadFromMeshBuilder(builder, nullptr);
  EXPECT_EQ(mesh.GetFaceCount(), 2);
  EXPECT_EQ(FaceColour(mesh, 0), 0u);
  EXPECT_EQ(FaceColour(mesh, 1), 0x00FFFFFFu);
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  EXPECT_EQ(GetCrashLogger()->GetWarning(0).Text,
            "4 facets were skipped because a corner is not a finite number or lies too far out");
  SetCrashLogger(nullptr);
}

TEST(MeshBuilder, TrianglesKeepTheirExtraPointerAndColour) {
  int first, third;
  TMeshBuilder builder;
  builder.AddSTLFacet(Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), nullptr);
  builder.AddSTLFacet(Facet({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 31), &first);
  builder.AddSTLFacet(Facet({0, 0, 0}, {1, 0, 0}, {0, 0, 0}), &third);  // collapsed
  builder.AddSTLFacet(Facet({0, 0, 0}, {0, 1, 0}, {0, 0, 1}), &third);
  ASSERT_EQ(builder.GetTriangleCount(), 3);
  EXPECT_EQ(builder.GetTriangleExtra(0), nullptr);
  EXPECT_EQ(builder.GetTriangleExtra(1), &first);
  EXPECT_EQ(builder.GetTriangleExtra(2), &third);
  EXPECT_EQ(builder.GetTriangleColour(1), 0x0000FFu);
  EXPECT_EQ(builder.GetTriangle(2).Vertex[2], 3);
  builder.RemoveLastTriangle();
  EXPECT_EQ(builder.GetTriangleCount(), 2);
  builder.AddSTLFacet(Facet({0, 0, 0}, {0, 1, 0}, {0, 0, 2}), nullptr);
  EXPECT_EQ(builder.GetTriangleExtra(2), nullptr);
  EXPECT_EQ(builder.GetTriangleColour(2), 0u);
  EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { builder.GetTriangle(3); }),
            "List index out of bounds (3)");
}

TEST(MeshBuilder, KeepsMergingAfterAMeshWasBuilt) {
  TMeshBuilder builder;
  builder.AddSTLFacet(Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), nullptr);
  TQGM_BasicMesh first;
  first.LoadFromMeshBuilder(builder, nullptr);
  builder.AddSTLFacet(Facet({1.00004f, 0, 0}, {1, 1, 0}, {0, 1, 0}), nullptr);
  EXPECT_EQ(builder.GetVertexCount(), 4);
  TQGM_BasicMesh second;
  second.LoadFromMeshBuilder(builder, nullptr);
  EXPECT_EQ(second.GetFaceCount(), 2);
  EXPECT_EQ(second.GetEdgeCount(), 5);
  EXPECT_EQ(first.GetFaceCount(), 1);
}

TEST(MeshBuilder, NodesArePlacedByTheMatrix) {
  const TMMatrix inch = TMMatrix::CreateScalingXYZ(25.4f, 25.4f, 25.4f);
  const auto mesh = MeshOf({Facet({1, 2, 3}, {0, 0, 0}, {1, 0, 0})}, &inch);
  EXPECT_FLOAT_EQ(mesh->GetNode(0)->X, 25.4f);
  EXPECT_FLOAT_EQ(mesh->GetNode(0)->Y, 50.8f);
  EXPECT_FLOAT_EQ(mesh->GetNode(0)->Z, 76.2f);
}

// A binary STL file of the facets, read the way the STL import reads it: the builder is let
// go while the mesh is built.
std::unique_ptr<TQGM_BasicMesh> MeshThroughSTLFile(const std::vector<TSTLFacetRecord>& facets) {
  auto* stream = new TMemoryStream;
  {
    TSTLWriter writer(stream, false);
    writer.WriteFacets(facets.data(), static_cast<int32_t>(facets.size()));
    writer.finish();
  }
  TSTLFile file(stream, true);
  return TQGM_BasicMesh::CreateFromSTLFile(file, {});
}

// The merge and edge sharing of the builder against a plain reference: a hash map of grid
// keys computed straight from the rule, and per-pair use counts in a hash map. Both ways of
// building are checked: keeping the builder, and letting it go as the STL readers do.
void ExpectReferenceMesh(const std::vector<TSTLFacetRecord>& facets) {
  // The grid keys are whole numbers turned to floats, never -0 or NaN, so their bits are equal
  // exactly when the keys are.
  struct TKey {
    float X, Y, Z;
    bool operator==(const TKey& other) const {
      return X == other.X && Y == other.Y && Z == other.Z;
    }
  };
  struct TKeyHash {
    size_t operator()(const TKey& key) const {
      uint32_t bits[3];
      std::memcpy(bits, &key, sizeof bits);
      return std::hash<uint64_t>()((uint64_t(bits[0]) << 32 | bits[1]) * 0x9E3779B97F4A7C15ull ^
                                   bits[2]);
    }
  };
  std::unordered_map<TKey, int32_t, TKeyHash> vertexOf;
  vertexOf.reserve(facets.size());
  std::vector<TVector3f> vertices;
  std::vector<std::array<int32_t, 3>> triangles;
  triangles.reserve(facets.size());
  for (const auto& facet : facets) {
    std::array<int32_t, 3> t;
    for (int k = 0; k < 3; ++k) {
      const TVector3f c = facet.Corners[k];
      const TKey key = {float(std::llrint(double(c.x) * 10000)),
                        float(std::llrint(double(c.y) * 10000)),
                        float(std::llrint(double(c.z) * 10000))};
      auto [it, added] = vertexOf.emplace(key, int32_t(vertices.size()));
      if (added) vertices.push_back(c);
      t[k] = it->second;
    }
    if (t[0] != t[1] && t[1] != t[2] && t[2] != t[0]) triangles.push_back(t);
  }
  // Per node pair (lower node in the high half): the pair as first used, its use count, and
  // the edge that faces on it share (-1 until made, and never for three or more uses).
  struct TPair {
    int32_t First1, First2;
    int32_t UseCount = 0;
    int32_t MeshEdge = -1;
  };
  const auto pairKey = [](int32_t a, int32_t b) {
    const auto [low, high] = std::minmax(a, b);
    return uint64_t(uint32_t(low)) << 32 | uint32_t(high);
  };
  std::unordered_map<uint64_t, TPair> pairs;
  pairs.reserve(triangles.size() * 2);
  for (const auto& t : triangles)
    for (int r = 0; r < 3; ++r) {
      const int32_t a = t[r], b = t[(r + 1) % 3];
      TPair& pair = pairs.try_emplace(pairKey(a, b), TPair{a, b}).first->second;
      ++pair.UseCount;
    }
  struct TEdge {
    int32_t Node1, Node2;
  };
  std::vector<TEdge> edges;
  std::vector<std::array<int32_t, 3>> faceEdges;
  faceEdges.reserve(triangles.size());
  for (const auto& t : triangles) {
    std::array<int32_t, 3> e;
    for (int r = 0; r < 3; ++r) {
      TPair& pair = pairs.find(pairKey(t[r], t[(r + 1) % 3]))->second;
      if (pair.MeshEdge >= 0) {
        e[r] = pair.MeshEdge;
      } else {
        e[r] = int32_t(edges.size());
        edges.push_back({pair.First1, pair.First2});
        if (pair.UseCount <= 2) pair.MeshEdge = e[r];
      }
    }
    faceEdges.push_back(e);
  }

  for (const bool throughFile : {false, true}) {
    SCOPED_TRACE(throughFile ? "through an STL file" : "keeping the builder");
    const auto mesh = throughFile ? MeshThroughSTLFile(facets) : MeshOf(facets);
    ASSERT_EQ(mesh->GetNodeCount(), int32_t(vertices.size()));
    for (size_t i = 0; i < vertices.size(); ++i) {
      ASSERT_EQ(mesh->GetNode(i)->X, vertices[i].x);
      ASSERT_EQ(mesh->GetNode(i)->Y, vertices[i].y);
      ASSERT_EQ(mesh->GetNode(i)->Z, vertices[i].z);
    }
    ASSERT_EQ(mesh->GetEdgeCount(), int32_t(edges.size()));
    for (size_t i = 0; i < edges.size(); ++i) {
      const TMeshEdgeRecord* edge = mesh->GetEdge(i);
      ASSERT_EQ(edge->Node1->Tag, edges[i].Node1) << i;
      ASSERT_EQ(edge->Node2->Tag, edges[i].Node2) << i;
    }
    ASSERT_EQ(mesh->GetFaceCount(), int32_t(triangles.size()));
    for (size_t s = 0; s < triangles.size(); ++s) {
      const TMeshFaceRecord* face = mesh->GetFace(s);
      ASSERT_EQ(face->Edge1->Index, faceEdges[s][0]) << s;
      ASSERT_EQ(face->Edge2->Index, faceEdges[s][1]) << s;
      ASSERT_EQ(face->Edge3->Index, faceEdges[s][2]) << s;
      ASSERT_EQ(FaceNodes(face),
                (std::vector<int32_t>{triangles[s][0], triangles[s][1], triangles[s][2]}));
    }
    // Every edge knows the faces that use it, the first one first.
    std::vector<std::vector<int32_t>> users(edges.size());
    for (size_t s = 0; s < triangles.size(); ++s)
      for (const int32_t e : faceEdges[s]) users[static_cast<size_t>(e)].push_back(int32_t(s));
    for (size_t i = 0; i < edges.size(); ++i) {
      const TMeshEdgeRecord* edge = mesh->GetEdge(i);
      ASSERT_LE(users[i].size(), 2u) << i;
      ASSERT_NE(edge->Face1, nullptr) << i;
      ASSERT_EQ(edge->Face1->Index, users[i][0]) << i;
      if (users[i].size() == 2) {
        ASSERT_NE(edge->Face2, nullptr) << i;
        ASSERT_EQ(edge->Face2->Index, users[i][1]) << i;
      } else {
        ASSERT_EQ(edge->Face2, nullptr) << i;
      }
    }
  }
}

TEST(MeshBuilder, AgreesWithAPlainReferenceOnRandomSoups) {
  std::mt19937 random(99);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Few distinct points, jittered below the grid, so that pairs repeat and fans form.
    const int pointCount = 4 + round * 3;
    std::vector<TVector3f> points;
    std::uniform_real_distribution<float> coordinate(-2500, 2500);
    for (int i = 0; i < pointCount; ++i)
      points.push_back({coordinate(random), coordinate(random), coordinate(random) / 1000});
    std::uniform_real_distribution<float> jitter(-0.00002f, 0.00002f);
    std::vector<TSTLFacetRecord> facets;
    for (int f = 0; f < 300; ++f) {
      TVector3f c[3];
      for (auto& corner : c) {
        const TVector3f p = points[random() % pointCount];
        corner = {p.x + jitter(random), p.y, p.z + jitter(random)};
      }
      facets.push_back(Facet(c[0], c[1], c[2]));
    }
    ExpectReferenceMesh(facets);
  }
}

// A surface large enough that the builder's tables are given back in several steps while the
// mesh is built, over several of their blocks: faces late in the file share edges with faces
// made long before, and copies of facets, turned either way, put three or more faces on a
// pair.
TEST(MeshBuilder, AgreesWithAPlainReferenceOnALargeSurface) {
  // Beyond 65,536 facets, so that the corners are merged on several threads.
  constexpr int Side = 190;
  std::vector<TSTLFacetRecord> facets;
  facets.reserve(2 * Side * Side + 2 * Side * Side / 5 + 1);
  const auto point = [](int i, int j) { return TVector3f{i * 0.5f, j * 0.25f, float((i * j) % 7)}; };
  for (int i = 0; i < Side; ++i)
    for (int j = 0; j < Side; ++j) {
      facets.push_back(Facet(point(i, j), point(i + 1, j), point(i + 1, j + 1)));
      facets.push_back(Facet(point(i, j), point(i + 1, j + 1), point(i, j + 1)));
    }
  const size_t surface = facets.size();
  for (size_t f = 0; f < surface; f += 5) {
    const TSTLFacetRecord copy = facets[f];
    facets.push_back(f % 2 ? copy : Facet(copy.Corners[0], copy.Corners[2], copy.Corners[1]));
  }
  ASSERT_GT(facets.size(), 80000u);
  ExpectReferenceMesh(facets);
}

// Large loads merge their corners on several threads, a piece at a time: vertices, triangles,
// colours, refused facets and progress are those of one thread, also with vertices from an
// earlier load, pieces of any size, and facets added one at a time afterwards.
TEST(MeshBuilder, MergesTheSameOnAnyNumberOfThreads) {
  std::mt19937 random(20261215);
  // Few points, met again from far back and jittered below the grid.
  std::vector<TVector3f> points;
  std::uniform_real_distribution<float> coordinate(-1500, 1500);
  for (int i = 0; i < 40000; ++i)
    points.push_back({coordinate(random), coordinate(random), coordinate(random)});
  std::uniform_real_distribution<float> jitter(-0.00002f, 0.00002f);
  const auto corner = [&] {
    const TVector3f p = points[random() % points.size()];
    return TVector3f{p.x + jitter(random), p.y, p.z + jitter(random)};
  };
  std::vector<TSTLFacetRecord> facets;
  facets.reserve(150000);
  for (int f = 0; f < 150000; ++f) {
    TVector3f a = corner(), b = corner(), c = corner();
    if (f % 97 == 0) b = a;                                                // collapsed
    if (f % 1013 == 0) c.y = std::numeric_limits<float>::quiet_NaN();      // refused
    if (f % 1511 == 0) a.x = 1e30f;                                        // refused
    // Uncoloured until facet 70,000: the triangles before it get colour 0.
    const auto attribute = static_cast<uint16_t>(f < 70000 ? 0 : random() % 0x10000);
    facets.push_back(Facet(a, b, c, attribute));
  }
  const std::vector<TSTLFacetRecord> before(facets.begin(), facets.begin() + 500);
  const std::vector<TSTLFacetRecord> after(facets.end() - 500, facets.end());

  struct TResult {
    std::vector<std::array<float, 3>> Vertices;
    std::vector<std::array<int32_t, 3>> Triangles;
    std::vector<uint32_t> Colours;
    int32_t Refused = 0;
    std::vector<int32_t> Reports;
    bool operator==(const TResult&) const = default;
  };
  const auto build = [&](int32_t threads) {
    TMeshBuilder builder;
    builder.SetThreadCount(threads);
    builder.SetDefaultColour(0x00ABCDEF);
    TResult result;
    builder.AddSTLFacets(before.data(), static_cast<int32_t>(before.size()), {});
    // Pieces of 40,000 facets and the rest.
    size_t next = 0;
    builder.AddSTLFacetPieces(
        static_cast<int32_t>(facets.size()),
        [&](int32_t& pieceCount) {
          pieceCount = static_cast<int32_t>(std::min<size_t>(40000, facets.size() - next));
          const TSTLFacetRecord* piece = facets.data() + next;
          next += static_cast<size_t>(pieceCount);
          return piece;
        },
        [&](int32_t percent, const std::string&) { result.Reports.push_back(percent); });
    builder.AddSTLFacets(after.data(), static_cast<int32_t>(after.size()), {});
    result.Vertices.reserve(static_cast<size_t>(builder.GetVertexCount()));
    result.Triangles.reserve(static_cast<size_t>(builder.GetTriangleCount()));
    result.Colours.reserve(static_cast<size_t>(builder.GetTriangleCount()));
    for (int32_t i = 0; i < builder.GetVertexCount(); ++i) {
      const TMeshBuilderVertex& v = builder.GetVertex(i);
      EXPECT_EQ(v.Index, i);
      result.Vertices.push_back({v.X, v.Y, v.Z});
    }
    for (int32_t i = 0; i < builder.GetTriangleCount(); ++i) {
      const TMeshBuilderTriangle& t = builder.GetTriangle(i);
      result.Triangles.push_back({t.Vertex[0], t.Vertex[1], t.Vertex[2]});
      result.Colours.push_back(builder.GetTriangleColour(i));
    }
    result.Refused = builder.GetRefusedFacetCount();
    return result;
  };
  const TResult alone = build(1);
  // The soup is what it should be: shared points, collapsed and refused facets, colours.
  EXPECT_LT(alone.Vertices.size(), 60000u);
  // 149 + 100 in the soup, facet 0 on both counts; facet 0 again before it, two facets after.
  EXPECT_EQ(alone.Refused, 248 + 1 + 2);
  EXPECT_EQ(alone.Reports.size(), 100u);
  EXPECT_EQ(alone.Colours.front(), 0u);
  EXPECT_TRUE(std::any_of(alone.Colours.begin(), alone.Colours.end(),
                          [](uint32_t colour) { return colour == 0x00ABCDEFu; }));
  for (const int32_t threads : {2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const TResult result = build(threads);
    EXPECT_EQ(result.Vertices.size(), alone.Vertices.size());
    EXPECT_EQ(result.Triangles.size(), alone.Triangles.size());
    EXPECT_EQ(result.Refused, alone.Refused);
    EXPECT_TRUE(result == alone);
  }
}

// A large load asks for the next piece on another thread while it adds the one before: the
// source is called one call at a time, and what a call raises, or a piece that never comes,
// reaches the caller of the load, early or late in it and on any number of threads.
TEST(MeshBuilder, FacetSourceCallsComeOneAtATimeAndTheirFailuresReachTheCaller) {
  constexpr int32_t Piece = 40000;
  constexpr int32_t Count = 5 * Piece;
  std::vector<TSTLFacetRecord> facets;
  facets.reserve(Count);
  for (int32_t i = 0; i < Count; ++i)
    facets.push_back(Facet({float(i % 300), float(i / 300), 0},
                           {float(i % 300 + 1), float(i / 300), 0},
                           {float(i % 300), float(i / 300 + 1), 0}));
  for (const int32_t threads : {1, 2, 8})
    for (const int failing : {0, 1, 4})
      for (const bool empty : {false, true}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, piece " << failing
                                        << (empty ? " empty" : " raising"));
        TMeshBuilder builder;
        builder.SetThreadCount(threads);
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        int calls = 0;
        const auto source = [&](int32_t& pieceCount) -> const TSTLFacetRecord* {
          if (inside.fetch_add(1) != 0) overlapped = true;
          const int call = calls++;
          if (call == failing) {
            inside.fetch_sub(1);
            if (!empty) throw EKorvane("the disk is gone");
            pieceCount = 0;
            return nullptr;
          }
          pieceCount = Piece;
          inside.fetch_sub(1);
          return facets.data() + static_cast<size_t>(call) * Piece;
        };
        EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { builder.AddSTLFacetPieces(Count, source, {}); }),
                  empty ? "facet source ended early" : "the disk is gone");
        EXPECT_EQ(calls, failing + 1);
        EXPECT_FALSE(overlapped);
      }
}

// The edges and faces are made a range of triangles at a time on several threads, in waves:
// every record, every link between them and every colour is that of one thread, over several
// waves, with fans of three or more faces on a pair and faces sharing edges with faces of
// earlier waves.
TEST(MeshBuilder, MakesTheSameMeshOnAnyNumberOfThreads) {
  constexpr int Side = 260;
  std::vector<TSTLFacetRecord> facets;
  facets.reserve(2 * Side * Side + 2 * Side * Side / 7 + 1 + 600);
  const auto point = [](int i, int j) {
    return TVector3f{i * 0.5f, j * 0.25f, float((i * j) % 5)};
  };
  for (int i = 0; i < Side; ++i)
    for (int j = 0; j < Side; ++j) {
      const auto colour = static_cast<uint16_t>((i * 31 + j) % 0x7FFF);
      facets.push_back(Facet(point(i, j), point(i + 1, j), point(i + 1, j + 1), colour));
      facets.push_back(Facet(point(i, j), point(i + 1, j + 1), point(i, j + 1), colour));
    }
  // Copies late in the file, turned either way, put three or more faces on pairs made early.
  const size_t surface = facets.size();
  for (size_t f = 0; f < surface; f += 7) {
    const TSTLFacetRecord copy = facets[f];
    facets.push_back(f % 2 ? copy : Facet(copy.Corners[0], copy.Corners[2], copy.Corners[1]));
  }
  // A fan of facets around one point, each facet also turned round: the hub is the lower
  // vertex of hundreds of slots, on pairs of one, two and more facets.
  for (int k = 0; k < 300; ++k) {
    const float a = k * 0.02f, b = (k + 1) * 0.02f;
    const TVector3f hub{-5, -5, 1}, p{-5 + std::cos(a), -5 + std::sin(a), 0},
        q{-5 + std::cos(b), -5 + std::sin(b), 0};
    facets.push_back(Facet(hub, p, q));
    if (k % 3 != 0) facets.push_back(Facet(hub, q, p));
  }
  ASSERT_GT(facets.size(), 2u * 65536u);  // three waves
  struct TMeshRecords {
    std::vector<std::array<int32_t, 4>> Edges;  // node tags, face indices (-1 for none)
    std::vector<std::array<int32_t, 3>> Faces;  // edge indices
    std::vector<uint32_t> Colours;
    bool operator==(const TMeshRecords&) const = default;
  };
  const auto build = [&](int32_t threads) {
    TMeshBuilder builder;
    builder.SetThreadCount(threads);
    builder.AddSTLFacets(facets.data(), static_cast<int32_t>(facets.size()), {});
    TQGM_BasicMesh mesh;
    mesh.LoadFromMeshBuilder(builder, nullptr);
    TMeshRecords records;
    records.Edges.reserve(static_cast<size_t>(mesh.GetEdgeCount()));
    records.Faces.reserve(static_cast<size_t>(mesh.GetFaceCount()));
    records.Colours.reserve(static_cast<size_t>(mesh.GetFaceCount()));
    const auto faceIndex = [](const TMeshFaceRecord* face) { return face ? face->Index : -1; };
    for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
      const TMeshEdgeRecord* edge = mesh.GetEdge(i);
      EXPECT_EQ(edge->Index, i);
      records.Edges.push_back(
          {edge->Node1->Tag, edge->Node2->Tag, faceIndex(edge->Face1), faceIndex(edge->Face2)});
    }
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      EXPECT_EQ(face->Index, i);
      records.Faces.push_back({face->Edge1->Index, face->Edge2->Index, face->Edge3->Index});
      records.Colours.push_back(FaceColour(mesh, i));
    }
    return records;
  };
  const TMeshRecords alone = build(1);
  EXPECT_EQ(alone.Faces.size(), facets.size());
  // Border edges of their own for the third and later faces on a pair.
  EXPECT_GT(alone.Edges.size(), 3 * surface / 2 + surface / 7);
  for (const int32_t threads : {2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const TMeshRecords records = build(threads);
    EXPECT_EQ(records.Edges.size(), alone.Edges.size());
    EXPECT_TRUE(records == alone);
  }
}

}  // namespace
