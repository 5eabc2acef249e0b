// The whole exact boolean on small operands whose edges are long enough to be split, so that
// each operand's nodes are placed against the other's faces: the workbench's merge of the two
// parts, the pipeline on one worker and the export, as a difference.
//
// - SmallOperands/0: an icosahedron of radius 10 minus its copy (20 faces each);
// - SmallOperands/1: a closed 32-sided cylinder of radius 10 and height 20 minus its copy;
// - SmallOperands/2: 20 pairs of small solids (tetrahedron, box, icosahedron, 16-sided cylinder,
//   a coarse sphere), each 8 to 30 mm across, turned and placed at random from one seed so that
//   they overlap, the second subtracted from the first; the time is for all 20.
//
// The counter faces gives the result's faces (of the last pair for 2), the same for every run.
// For a one-core figure run it under taskset -c with one processor: the merge's passes take
// every processor they are given. Run from the release build:
// build/release/bench/Boolean3DSmallOperands_bench.
#include "boolean3d/BooleanOperands.h"
#include "tests/boolean3d/BooleanTestMeshes.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace booleantest;

// A regular icosahedron about the centre, outward oriented.
std::unique_ptr<TQGM_BasicMesh> MakeIcosahedron(TVector3f centre, float radius) {
  const double phi = (1 + std::sqrt(5.0)) / 2;
  const double scale = radius / std::sqrt(1 + phi * phi);
  std::vector<std::array<double, 3>> corners;
  for (const double s : {-1.0, 1.0})
    for (const double t : {-phi, phi}) {
      corners.push_back({0, s, t});
      corners.push_back({s, t, 0});
      corners.push_back({t, 0, s});
    }
  std::vector<TVector3f> nodes;
  for (const auto& c : corners)
    nodes.push_back({centre.x + static_cast<float>(c[0] * scale),
                     centre.y + static_cast<float>(c[1] * scale),
                     centre.z + static_cast<float>(c[2] * scale)});
  const auto distance = [&corners](size_t i, size_t j) {
    const double x = corners[i][0] - corners[j][0], y = corners[i][1] - corners[j][1],
                 z = corners[i][2] - corners[j][2];
    return std::sqrt(x * x + y * y + z * z);
  };
  std::vector<testmeshes::TTriangle> faces;
  for (size_t i = 0; i < 12; ++i)
    for (size_t j = i + 1; j < 12; ++j)
      for (size_t k = j + 1; k < 12; ++k) {
        if (std::abs(distance(i, j) - 2) > 1e-9 || std::abs(distance(j, k) - 2) > 1e-9 ||
            std::abs(distance(i, k) - 2) > 1e-9)
          continue;
        const auto& a = corners[i];
        const auto& b = corners[j];
        const auto& c = corners[k];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
        const bool outward = n[0] * a[0] + n[1] * a[1] + n[2] * a[2] > 0;
        const int ii = static_cast<int>(i), jj = static_cast<int>(j), kk = static_cast<int>(k);
        faces.push_back(outward ? testmeshes::TTriangle{ii, jj, kk}
                                : testmeshes::TTriangle{ii, kk, jj});
      }
  return testmeshes::MakeMesh(nodes, faces);
}

// One small solid of the given kind, about 2 x size across, about the centre.
std::unique_ptr<TQGM_BasicMesh> SmallSolid(int kind, TVector3f c, float size) {
  switch (kind) {
    case 0:
      return MakeTetrahedron({c.x - size, c.y - size, c.z - size}, {c.x + size, c.y - size, c.z},
                             {c.x, c.y + size, c.z - size}, {c.x, c.y, c.z + size});
    case 1: return MakeBox({c.x - size, c.y - size, c.z - size}, {c.x + size, c.y + size, c.z});
    case 2: return MakeIcosahedron(c, size);
    case 3: return MakeCylinder({c.x, c.y, c.z - size}, size, 2 * size, 16);
    default: return MakeSphere(c, size, 8, 4);
  }
}

// The result's face count of the difference of a and b, as the workbench makes it.
int32_t Difference(TQGM_BasicMesh& a, TQGM_BasicMesh& b) {
  const TBooleanOperands operands = PrepareBooleanOperands(
      {{&a, nullptr, false}, {&b, nullptr, true}}, TBooleanMode::Subtract,
      TBooleanOperandForm::CompactWherePossible);
  return RunBoolean(operands, TOp::Subtract, 1)->GetFaceCount();
}

void BM_SmallOperands(benchmark::State& state) {
  std::vector<std::pair<std::unique_ptr<TQGM_BasicMesh>, std::unique_ptr<TQGM_BasicMesh>>> pairs;
  switch (state.range(0)) {
    case 0: pairs.emplace_back(MakeIcosahedron({0, 0, 0}, 10), MakeIcosahedron({0, 0, 0}, 10)); break;
    case 1:
      pairs.emplace_back(MakeCylinder({0, 0, 0}, 10, 20, 32), MakeCylinder({0, 0, 0}, 10, 20, 32));
      break;
    default: {
      std::mt19937 random(118);
      std::uniform_real_distribution<float> unit(0, 1);
      std::uniform_int_distribution<int> kind(0, 4);
      for (int p = 0; p < 20; ++p) {
        const float size = 4 + 11 * unit(random);
        const TVector3f at{size * (unit(random) - 0.5f), size * (unit(random) - 0.5f),
                           size * (unit(random) - 0.5f)};
        pairs.emplace_back(
            TurnedZThenX(SmallSolid(kind(random), {0, 0, 0}, 4 + 11 * unit(random)),
                         6.28 * unit(random), 6.28 * unit(random)),
            TurnedZThenX(SmallSolid(kind(random), at, size), 6.28 * unit(random),
                         6.28 * unit(random)));
      }
    }
  }
  int32_t faces = 0;
  for (auto _ : state)
    for (auto& [a, b] : pairs) faces = Difference(*a, *b);
  state.counters["faces"] = faces;
}
BENCHMARK(BM_SmallOperands)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
