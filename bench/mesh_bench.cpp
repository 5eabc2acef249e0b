// Whole-mesh passes over a large basic mesh: copying, volume, orientation and the digest.
#include "mesh/QGM_Mesh_Basic.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// An n x n grid of squares in the plane z = 0, two triangles per square: 2 n^2 faces.
std::unique_ptr<TQGM_BasicMesh> Grid(int n) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  std::vector<TMeshNodeRecord*> nodes;
  // Nodes go in row by row, n + 1 to a row, which is the order that the index j * (n + 1) + i in
  // `at` relies on.
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      TMeshNodeRecord* node = mesh->AddNode();
      node->X = static_cast<float>(i);
      node->Y = static_cast<float>(j);
      nodes.push_back(node);
    }
  }
  const auto at = [&](int i, int j) { return nodes[static_cast<size_t>(j * (n + 1) + i)]; };
  // Edges along the sides are made once here, so that neighbouring squares share them. Rows hold n
  // horizontal edges but n + 1 vertical ones, hence the different strides in the lookups below.
  std::vector<TMeshEdgeRecord*> horizontal, vertical;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i < n; ++i) horizontal.push_back(mesh->AddEdge(at(i, j), at(i + 1, j)));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= n; ++i) vertical.push_back(mesh->AddEdge(at(i, j), at(i, j + 1)));
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      TMeshEdgeRecord* diagonal = mesh->AddEdge(at(i, j), at(i + 1, j + 1));
      TMeshEdgeRecord* bottom = horizontal[static_cast<size_t>(j * n + i)];
      TMeshEdgeRecord* top = horizontal[static_cast<size_t>((j + 1) * n + i)];
      TMeshEdgeRecord* left = vertical[static_cast<size_t>(j * (n + 1) + i)];
      TMeshEdgeRecord* right = vertical[static_cast<size_t>(j * (n + 1) + i + 1)];
      // Both triangles name their edges counterclockwise as seen from +z, so they run along the
      // shared diagonal in opposite directions.
      mesh->AddFace(bottom, right, diagonal);
      mesh->AddFace(diagonal, top, left);
    }
  }
  return mesh;
}

void BM_CreateCopy(benchmark::State& state) {
  const auto mesh = Grid(static_cast<int>(state.range(0)));
  // The returned temporary dies within the iteration, so its destruction is timed along with the
  // copying.
  for (auto _ : state) benchmark::DoNotOptimize(TQGM_BasicMesh::CreateCopy(*mesh));
  state.SetItemsProcessed(state.iterations() * mesh->GetFaceCount());
}
// With n = 300 the grid has 301 * 301 = 90,601 nodes and 2 * 300 * 300 = 180,000 faces.
BENCHMARK(BM_CreateCopy)->Arg(300);

void BM_VolumeAndArea(benchmark::State& state) {
  const auto mesh = Grid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    float volume = 0, area = 0;
    mesh->GetVolumeAndArea(volume, area, nullptr);
    benchmark::DoNotOptimize(area);
  }
  state.SetItemsProcessed(state.iterations() * mesh->GetFaceCount());
}
BENCHMARK(BM_VolumeAndArea)->Arg(300);

void BM_HasFlippedFaces(benchmark::State& state) {
  const auto mesh = Grid(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(mesh->HasFlippedFaces());
  // Items are edges here, 3 n^2 + 2 n = 270,600 for n = 300, so the rate does not compare directly
  // with the per-face ones above.
  state.SetItemsProcessed(state.iterations() * mesh->GetEdgeCount());
}
BENCHMARK(BM_HasFlippedFaces)->Arg(300);

void BM_GeometryDigest(benchmark::State& state) {
  const auto mesh = Grid(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(mesh->GetGeometryDigest());
  state.SetItemsProcessed(state.iterations() * mesh->GetEdgeCount());
}
BENCHMARK(BM_GeometryDigest)->Arg(300);

}  // namespace

// Defines main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
