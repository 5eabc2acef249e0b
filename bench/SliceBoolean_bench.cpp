// Processed layers are computed again on every scroll step, so these run per layer: the exact
// union of four members, a round offset and the thin walls, each on a layer of about 10,000
// points, with Clipper's union and offset timed on the same input.
#include "geometry2d/LineSegIntxn.h"
#include "slices/QGS_BoolOpsSlice.h"
#include "slices/QGS_Offset2D.h"
#include "slices/QGS_SingleSliceThinWalls.h"
#include "slices/QGS_Slice.h"

#include <benchmark/benchmark.h>
#include <polyclipping/clipper.hpp>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// A wavy circle of n points, counter-clockwise and closed.
void AddWavyCircle(TQGS_Slice& slice, float cx, float cy, float radius, int n, bool reversed) {
  TQGS_SliceContour* contour = slice.AddContour();
  for (int i = 0; i <= n; ++i) {
    const int k = reversed ? n - (i % n) : i % n;
    const double a = 2 * std::numbers::pi * k / n;
    const double r = radius * (1 + 0.03 * std::sin(37 * a));
    slice.AddPoint(contour, nullptr, static_cast<float>(cx + r * std::cos(a)),
                   static_cast<float>(cy + r * std::sin(a)));
  }
}

std::vector<std::unique_ptr<TQGS_Slice>> Members() {
  std::vector<std::unique_ptr<TQGS_Slice>> members;
  const float centres[4][2] = {{0, 0}, {12, 0}, {6, 10}, {6, 4}};
  for (const auto& c : centres) {
    auto slice = std::make_unique<TQGS_Slice>();
    AddWavyCircle(*slice, c[0], c[1], 8, 2500, false);
    members.push_back(std::move(slice));
  }
  return members;
}

ClipperLib::Paths ToClipper(const TQGS_Slice& slice) {
  ClipperLib::Paths paths;
  for (int32_t c = 0; c < slice.GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = slice.GetContour(c);
    ClipperLib::Path path;
    for (int32_t i = 0; i + 1 < contour->Count; ++i) {
      const TQGS_SlicePoint* p = slice.GetPoint(contour, i);
      path.emplace_back(std::llrint(p->x * 1000.0L), std::llrint(p->y * 1000.0L));
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

void BM_UnionOfFourMembers(benchmark::State& state) {
  const auto members = Members();
  for (auto _ : state) {
    TBoolOpsSlice ops(0.001);
    for (const auto& m : members) ops.AddSlice(*m, false);
    TQGS_Slice result;
    ops.Execute(result, 0, 1);
    benchmark::DoNotOptimize(result.GetPointCount());
  }
}
BENCHMARK(BM_UnionOfFourMembers)->Unit(benchmark::kMillisecond);

void BM_ClipperUnionOfFourMembers(benchmark::State& state) {
  const auto members = Members();
  std::vector<ClipperLib::Paths> paths;
  for (const auto& m : members) paths.push_back(ToClipper(*m));
  for (auto _ : state) {
    ClipperLib::Clipper clipper;
    for (const auto& p : paths) clipper.AddPaths(p, ClipperLib::ptSubject, true);
    ClipperLib::Paths result;
    clipper.Execute(ClipperLib::ctUnion, result, ClipperLib::pftPositive, ClipperLib::pftPositive);
    benchmark::DoNotOptimize(result.size());
  }
}
BENCHMARK(BM_ClipperUnionOfFourMembers)->Unit(benchmark::kMillisecond);

std::unique_ptr<TQGS_Slice> OffsetLayer() {
  auto slice = std::make_unique<TQGS_Slice>();
  AddWavyCircle(*slice, 0, 0, 20, 8000, false);
  AddWavyCircle(*slice, 0, 0, 10, 2000, true);
  return slice;
}

void BM_Offset(benchmark::State& state) {
  const auto layer = OffsetLayer();
  for (auto _ : state) {
    TQGS_Slice result;
    TQGS_SingleSliceOffset2D(layer.get(), false, &result, false, 0.5f, 0.2f, false)
        .Execute(nullptr);
    benchmark::DoNotOptimize(result.GetPointCount());
  }
}
BENCHMARK(BM_Offset)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// The same offset with its sweep cut into the argument's number of slabs (1: the one sweep; the
// plain offset above chooses from the lines and processors), the slabs on several threads: wall
// time, and processor time over all threads.
void BM_OffsetSweepSlabs(benchmark::State& state) {
  const auto layer = OffsetLayer();
  TLineSegIntxn::SetDefaultSweepSlabs(static_cast<int32_t>(state.range(0)), 0);
  for (auto _ : state) {
    TQGS_Slice result;
    TQGS_SingleSliceOffset2D(layer.get(), false, &result, false, 0.5f, 0.2f, false)
        .Execute(nullptr);
    benchmark::DoNotOptimize(result.GetPointCount());
  }
  TLineSegIntxn::SetDefaultSweepSlabs(0);
}
BENCHMARK(BM_OffsetSweepSlabs)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ClipperOffset(benchmark::State& state) {
  const ClipperLib::Paths paths = ToClipper(*OffsetLayer());
  for (auto _ : state) {
    // An arc tolerance that cuts arcs into pieces of at most 0.2 rad, as the offset does.
    ClipperLib::ClipperOffset offset(2, 500 * (1 - std::cos(0.1)));
    offset.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths result;
    offset.Execute(result, 500);
    benchmark::DoNotOptimize(result.size());
  }
}
BENCHMARK(BM_ClipperOffset)->Unit(benchmark::kMillisecond);

void BM_ThinWalls(benchmark::State& state) {
  // A ring 0.6 wide: thin everywhere.
  auto layer = std::make_unique<TQGS_Slice>();
  AddWavyCircle(*layer, 0, 0, 5.3f, 5000, false);
  AddWavyCircle(*layer, 0, 0, 4.7f, 5000, true);
  for (auto _ : state) {
    TQGS_Slice result;
    TQGS_SingleSliceThinWalls(layer.get(), false, &result, false, 0.5f, 0.25f).Execute(nullptr);
    benchmark::DoNotOptimize(result.GetHatchCount());
  }
}
BENCHMARK(BM_ThinWalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
