// Writing and reading the XML of a scene of 10,000 parts in 100 groups on 100 shared meshes,
// as a project stores it: the trees' element is written to text and parsed back, then the
// mesh-tree handler reads its trees from it (every part looks its mesh up by UUID).
//
// Counter: parts read.
#include "foundation/FastBuffers.h"
#include "foundation/Matrix.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int MeshCount = 100;
constexpr int GroupCount = 100;
constexpr int PartCount = 10000;

// A tetrahedron of its own size, so that no two meshes are the same.
std::unique_ptr<TQGM_BasicMesh> Tetrahedron(float size) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TMeshNodeRecord* n[4];
  const float corners[4][3] = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}};
  for (int i = 0; i < 4; ++i) {
    n[i] = mesh->AddNode();
    n[i]->X = corners[i][0];
    n[i]->Y = corners[i][1];
    n[i]->Z = corners[i][2];
  }
  TMeshEdgeRecord* e01 = mesh->AddEdge(n[0], n[1]);
  TMeshEdgeRecord* e02 = mesh->AddEdge(n[0], n[2]);
  TMeshEdgeRecord* e03 = mesh->AddEdge(n[0], n[3]);
  TMeshEdgeRecord* e12 = mesh->AddEdge(n[1], n[2]);
  TMeshEdgeRecord* e13 = mesh->AddEdge(n[1], n[3]);
  TMeshEdgeRecord* e23 = mesh->AddEdge(n[2], n[3]);
  mesh->AddFace(e02, e12, e01);
  mesh->AddFace(e01, e13, e03);
  mesh->AddFace(e03, e23, e02);
  mesh->AddFace(e12, e23, e13);
  return mesh;
}

// The scene's XML as text, with its meshes held by the mesh manager for the whole run.
const std::string& SceneText() {
  static const std::string text = [] {
    std::vector<TQGM_MeshManagerEntry*> meshes;
    for (int i = 0; i < MeshCount; ++i) {
      TQGM_MeshManagerEntry& entry =
          MeshManager().AddMesh(Tetrahedron(1.0f + 0.01f * static_cast<float>(i)), nullptr, true);
      entry.AddRef();
      meshes.push_back(&entry);
    }
    MeshTreeHandler().Clear();
    TQGM_MeshTreeGroup& root = *MeshTreeHandler().GetActiveTree()->GetRootGroup();
    std::vector<TQGM_MeshTreeGroup*> groups;
    for (int g = 0; g < GroupCount; ++g) groups.push_back(root.AddSubgroup("Group " + std::to_string(g)));
    for (int p = 0; p < PartCount; ++p) {
      const TMMatrix placement = TMMatrix::CreateTranslationXYZ(static_cast<float>(p % 100),
                                                                static_cast<float>(p / 100), 0);
      groups[static_cast<size_t>(p % GroupCount)]->AddMesh(
          meshes[static_cast<size_t>(p % MeshCount)], "Part " + std::to_string(p), &placement,
          nullptr, true, 8421504);
    }
    TXMLFile file(true);
    file.Root = std::make_unique<TXMLNode>();
    file.Root->Name = "meshtrees";
    MeshTreeHandler().SaveToXML(*file.Root, nullptr, nullptr);
    MeshTreeHandler().Clear();
    TFastMemoryStream stream(65536);
    file.SaveToStream(stream, true);
    std::string result(static_cast<size_t>(stream.GetSize()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(result.data(), stream.GetSize());
    return result;
  }();
  return text;
}

void BM_ReadScene(benchmark::State& state) {
  const std::string& text = SceneText();
  for (auto _ : state) {
    TFastMemoryStream stream(65536);
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    stream.SetPosition(0);
    TXMLFile file(stream, stream.GetSize(), false, true);
    MeshTreeHandler().LoadFromXML(*file.Root, nullptr, nullptr);
    benchmark::DoNotOptimize(MeshTreeHandler().GetActiveTree()->GetMeshCount());
  }
  state.counters["parts"] = MeshTreeHandler().GetActiveTree()->GetMeshCount();
  state.counters["MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ReadScene)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
