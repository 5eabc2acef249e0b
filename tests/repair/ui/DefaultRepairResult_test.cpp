// The exact result of the built-in "Default Repair" script: every node, edge and face slot in
// order, the deleted records and the selection, pinned as digests. The speed work on the
// kernels the script runs must leave these unchanged, on any number of threads.
#include "foundation/ScopeGuard.h"
#include "foundation/Stream.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_STL.h"
#include "repair/ui/RepairActions.h"
#include "tests/common/Bytes.h"
#include "tests/common/TestMeshes.h"
#include "tests/repair/ui/RepairTestFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace repairtest;

// FNV-1a over 32-bit words.
class TDigest {
public:
  void Add(uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) {
      Value ^= (word >> shift) & 0xFF;
      Value *= 0x100000001B3ull;
    }
  }
  void Add(int32_t word) { Add(static_cast<uint32_t>(word)); }
  void Add(float value) { Add(std::bit_cast<uint32_t>(value)); }
  uint64_t Value = 0xCBF29CE484222325ull;
};

// Every slot of the working mesh with the records it points at by index, the counts and the
// selection.
uint64_t ResultDigest(TModuleOption_MeshRepair& repair) {
  const TQGM_Mesh_Advanced& mesh = repair.GetWorkingMesh();
  TDigest digest;
  std::unordered_map<const TMeshNodeRecord*, int32_t> nodeIndex;
  digest.Add(mesh.GetNodeCount());
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const TMeshNodeRecord* node = mesh.GetNode(i);
    nodeIndex[node] = i;
    digest.Add(node->X);
    digest.Add(node->Y);
    digest.Add(node->Z);
  }
  const auto indexOfNode = [&](const TMeshNodeRecord* node) {
    const auto found = nodeIndex.find(node);
    return found == nodeIndex.end() ? -1 : found->second;
  };
  const auto indexOfFace = [](const TMeshFaceRecord* face) {
    return face == nullptr ? -1 : face->Index;
  };
  digest.Add(mesh.GetEdgeCount());
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    digest.Add(QGM_IsLiveEdge(edge) ? 1 : 0);
    if (!QGM_IsLiveEdge(edge)) continue;
    digest.Add(indexOfNode(edge->Node1));
    digest.Add(indexOfNode(edge->Node2));
    digest.Add(indexOfFace(edge->Face1));
    digest.Add(indexOfFace(edge->Face2));
  }
  digest.Add(mesh.GetFaceCount());
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    digest.Add(QGM_IsLiveFace(face) ? 1 : 0);
    if (!QGM_IsLiveFace(face)) continue;
    digest.Add(face->Edge1->Index);
    digest.Add(face->Edge2->Index);
    digest.Add(face->Edge3->Index);
  }
  digest.Add(mesh.GetDeletedNodeCount());
  digest.Add(mesh.GetDeletedEdgeCount());
  digest.Add(mesh.GetDeletedFaceCount());
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i)
    digest.Add(static_cast<uint64_t>(i) < repair.GetSelection().Capacity() &&
                       repair.GetSelection().GetBit(static_cast<uint32_t>(i))
                   ? 1
                   : 0);
  return digest.Value;
}

// The mesh the binary STL reader makes of the facets.
std::unique_ptr<TQGM_BasicMesh> FromFacets(const std::vector<std::array<TVector3f, 3>>& facets) {
  std::string bytes(80, '\0');
  bytes += UInt32Bytes(static_cast<uint32_t>(facets.size()));
  for (const auto& corners : facets) {
    const TSTLFacetRecord facet = Facet(corners[0], corners[1], corners[2]);
    bytes.append(reinterpret_cast<const char*>(&facet), sizeof(facet));
  }
  auto* stream = new TMemoryStream;
  stream->WriteString(bytes);
  TSTLFile file(stream, true);
  return TQGM_BasicMesh::CreateFromSTLFile(file, {});
}

// A UV sphere of radius 5 cut into its eight octants, each moved 0.0005 along its diagonal, so
// that the seams open by about 0.001; every 37th quad left out (holes), every 53rd facet given
// twice, every 71st turned round, and a tiny closed tetrahedron (a ghost shell) at the side.
std::vector<std::array<TVector3f, 3>> DamagedSphereFacets(int segments, int bands) {
  const auto point = [&](int band, int segment) -> TVector3f {
    const double theta = std::numbers::pi * band / bands;
    const double phi = 2 * std::numbers::pi * (segment % segments) / segments;
    if (band == 0) return {0, 0, 5};
    if (band == bands) return {0, 0, -5};
    return {float(5 * std::sin(theta) * std::cos(phi)), float(5 * std::sin(theta) * std::sin(phi)),
            float(5 * std::cos(theta))};
  };
  const float d = 0.0005f;
  std::vector<std::array<TVector3f, 3>> facets;
  int count = 0;
  const auto add = [&](TVector3f p, TVector3f q, TVector3f r) {
    const TVector3f centre{(p.x + q.x + r.x) / 3, (p.y + q.y + r.y) / 3, (p.z + q.z + r.z) / 3};
    const TVector3f shift{centre.x >= 0 ? d : -d, centre.y >= 0 ? d : -d, centre.z >= 0 ? d : -d};
    const auto moved = [&](TVector3f v) {
      return TVector3f{v.x + shift.x, v.y + shift.y, v.z + shift.z};
    };
    ++count;
    if (count % 71 == 0)
      facets.push_back({moved(p), moved(r), moved(q)});
    else
      facets.push_back({moved(p), moved(q), moved(r)});
    if (count % 53 == 0) facets.push_back(facets.back());
  };
  int quad = 0;
  for (int band = 0; band < bands; ++band) {
    for (int s = 0; s < segments; ++s) {
      if (++quad % 37 == 0 && band > 2 && band < bands - 3) continue;
      const TVector3f a = point(band, s), b = point(band + 1, s), c = point(band + 1, s + 1),
                      e = point(band, s + 1);
      if (band > 0) add(a, b, e);
      if (band < bands - 1) add(e, b, c);
    }
  }
  const TVector3f t0{20, 0, 0}, t1{20.01f, 0, 0}, t2{20, 0.01f, 0}, t3{20, 0, 0.01f};
  facets.push_back({t0, t2, t1});
  facets.push_back({t0, t1, t3});
  facets.push_back({t0, t3, t2});
  facets.push_back({t1, t2, t3});
  return facets;
}

// A unit cube whose right side is cut off from the others by a gap of 0.003 along its bottom
// edge, with one top face flipped and one left face missing.
std::unique_ptr<TQGM_BasicMesh> DamagedCube() {
  std::vector<TVector3f> nodes;
  for (int i = 0; i < 8; ++i)
    nodes.push_back({static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                     static_cast<float>((i >> 2) & 1)});
  nodes.push_back({1, 0, -0.003f});
  nodes.push_back({1, 1, -0.003f});
  return testmeshes::BuildMesh(nodes, {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 6, 7},
                                       {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                       {0, 4, 6}, {8, 9, 7}, {8, 7, 5}});
}

uint64_t RunDefaultRepair(std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes,
                          std::vector<TMMatrix> matrices = {}) {
  DeclareSettings();
  auto parts = MakeParts(std::move(meshes), std::move(matrices));
  TModuleOption_MeshRepair repair(parts.get(), nullptr);
  TRepairActionHandler scripts;
  scripts.AddDefaultScripts();
  scripts.GetScript(0)->Execute(nullptr, repair);
  return ResultDigest(repair);
}

std::vector<std::unique_ptr<TQGM_BasicMesh>> One(std::unique_ptr<TQGM_BasicMesh> mesh) {
  std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
  meshes.push_back(std::move(mesh));
  return meshes;
}

TEST(DefaultRepairResult, TheScriptGivesTheSameMeshAsBefore) {
  EXPECT_EQ(RunDefaultRepair(One(DamagedCube())), 8214494643678108429u);
  EXPECT_EQ(RunDefaultRepair(One(FromFacets(DamagedSphereFacets(40, 41)))), 2894767171072528415u);
}

// Two parts under their matrices, one with a node that no edge holds, merge through the
// general path.
TEST(DefaultRepairResult, PartsWithMatricesAndDeadRecordsGiveTheSameMeshAsBefore) {
  auto first = FromFacets(DamagedSphereFacets(24, 25));
  first->AddNode();
  std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
  meshes.push_back(std::move(first));
  meshes.push_back(DamagedCube());
  EXPECT_EQ(RunDefaultRepair(std::move(meshes),
                             {TMMatrix(), TMMatrix::CreateTranslationXYZ(3, 0, 0)}),
            2985552485914541890u);
}

TEST(DefaultRepairResultThreads, TheScriptGivesTheSameMeshOnAnyNumberOfThreads) {
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  const std::vector<std::array<TVector3f, 3>> facets = DamagedSphereFacets(200, 201);
  for (const size_t threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    SetMeshPassThreads(threads);
    EXPECT_EQ(RunDefaultRepair(One(FromFacets(facets))), 13930794018536588208u);
  }
}

}  // namespace
