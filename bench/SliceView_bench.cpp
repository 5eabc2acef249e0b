// Stepping through the layers of a sliced part as the slice workbench's animation does: the
// 2,000,000-triangle torus sliced into 1,000 layers of a USF stream, shown by one tree slice
// with the fill on, each layer loaded by force (read, placed, segments, marks and cross-hatch
// built). Counters: layers per second (the goal is at least 100), segments and fill lines of
// an average layer.
#include "bench/Torus.h"
#include "foundation/Stream.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "slicebench/QGS_SliceTreeHandler.h"
#include "slices/QGS_SliceFile.h"
#include "slices/QGS_USF.h"
#include "slices/QTCTopologySlicer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr float MinorRadius = 10;
constexpr float Thickness = 0.02f, Resolution = 0.001f, Lift = 0.005f;

// The USF bytes of the sliced torus, made once.
TMemoryStream& SlicedTorus() {
  static const std::unique_ptr<TMemoryStream> stream = [] {
    const std::unique_ptr<TQGM_BasicMesh> mesh = MakeTorusMesh(MakeTorus(Lift + MinorRadius));
    TQTCTopologySlicer slicer(*mesh, nullptr, Thickness, 0, 2 * MinorRadius, Resolution, 100,
                              5 * Resolution, 64);
    auto usf = std::make_unique<TMemoryStream>();
    slicer.WriteUSF(*usf, nullptr, {});
    return usf;
  }();
  return *stream;
}

void BM_StepLayersWithFill(benchmark::State& state) {
  TMemoryStream& bytes = SlicedTorus();
  auto* stream = new TMemoryStream;
  stream->WriteBuffer(bytes.GetMemory(), bytes.GetSize());
  stream->SetPosition(0);
  TQGS_SliceManager manager;
  TQGS_SliceManagerEntry* entry =
      manager.AddSliceFile(std::make_unique<TQGS_USFFile>(stream, true, nullptr, nullptr));
  TQGS_SliceTreeHandler handler;
  TQGS_SliceTreeSlice* slice =
      handler.GetDefaultSliceTree()->GetRootGroup().AddSlice("torus", *entry, nullptr);
  slice->ShowFilling = true;
  const int32_t layers = slice->GetLayerCount();
  int64_t shown = 0, segments = 0, fillLines = 0;
  for (auto _ : state) {
    segments = fillLines = 0;
    for (int32_t i = 0; i < layers; ++i) {
      slice->ShowLayer(i, true, true, nullptr, nullptr);
      segments += slice->GetDrawing().GetSegmentCount();
      fillLines += slice->GetDrawing().GetFillLines()->Count() / 2;
    }
    shown += layers;
  }
  state.counters["layers"] = layers;
  state.counters["segments_per_layer"] = static_cast<double>(segments) / layers;
  state.counters["fill_lines_per_layer"] = static_cast<double>(fillLines) / layers;
  state.counters["layers_per_s"] =
      benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kIsRate);
  handler.Clear();
}
BENCHMARK(BM_StepLayersWithFill)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
