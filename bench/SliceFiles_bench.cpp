// Opening and reading large slice files: 1,000-layer binary CLI (32-bit reals) and SLC files of
// about 500 MB each, written by korvane's exporters, and an SLM file of the same layers that
// the benchmark composes itself (seek table and CRC record included).
//
// The files go to $KORVANE_BENCH_DIR when it is set (and stay there), otherwise to the private
// temporary folder, which is removed at exit. Prefer a folder on disk: the private folder may
// lie in memory.
//
// Counters: the file's MB, its layers, and the peak memory of the open (resident set above what
// was resident before it) in MiB, which stays the layer table whatever the file's size.
// bytes_per_second is the file's size over the wall time to open it, or to read every layer of
// an open file; msPerLayer the wall time of one layer's read.
#include "bench/BenchMemory.h"
#include "foundation/FileStreams.h"
#include "foundation/LittleEndian.h"
#include "slices/QGS_CLI.h"
#include "slices/QGS_SLC.h"
#include "slices/QGS_SLM.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_SliceFile.h"
#include "tests/slices/LFRecords.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using lfrecords::R;
using lfrecords::V;

constexpr int32_t Layers = 1000;
constexpr int32_t ContoursPerLayer = 4;
constexpr int32_t PointsPerContour = 15625;  // 8 bytes a point: about 0.5 MB a layer

// Four rings of points around the platform's middle, a little different on every layer.
void Ring(int32_t layer, int32_t ring, const std::function<void(float, float)>& point) {
  const double radius = 10.0 + 8.0 * ring + 0.001 * layer;
  for (int32_t i = 0; i < PointsPerContour; ++i) {
    const double angle = 2 * M_PI * i / PointsPerContour;
    point(static_cast<float>(100 + radius * std::cos(angle)),
          static_cast<float>(100 + radius * std::sin(angle)));
  }
}

class TRingLayers : public TQGS_SliceFile {
public:
  TRingLayers() : TQGS_SliceFile(nullptr, false) {}
  int32_t GetLayerCount() override { return Layers; }
  TOutboxRecord GetOutbox() override { return {}; }
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool, const TQGS_Position*,
                 TQGS_CalculationState*) override {
    for (int32_t ring = 0; ring < ContoursPerLayer; ++ring) {
      TQGS_SliceContour* contour = target.AddContour();
      Ring(layer, ring, [&](float x, float y) { target.AddPoint(contour, nullptr, x, y); });
    }
  }
  float GetLayerZ(int32_t layer) override { return 0.05f * static_cast<float>(layer + 1); }
  int32_t GetClassID() const override { return 0; }
};

void Export(TQGS_SliceExporter& exporter) {
  TRingLayers source;
  for (int32_t layer = 0; layer < Layers; ++layer)
    exporter.ExportLayer(source, layer, source.GetLayerZ(layer));
  exporter.Finish(nullptr);
}

const std::string& CLIFile() {
  static const std::string name = [] {
    const std::string file = BenchFolder() + "rings.cli";
    TQGS_SliceExporter_CLI exporter(file, Layers, 0.001f, 0, CLI_EXPORT_BINARY_LONG, true);
    Export(exporter);
    return file;
  }();
  return name;
}

const std::string& SLCFile() {
  static const std::string name = [] {
    const std::string file = BenchFolder() + "rings.slc";
    TQGS_SliceExporter_SLC exporter(file, Layers, 0.05f, true, 1);
    Export(exporter);
    return file;
  }();
  return name;
}

// ---- the SLM file, with the record builders of the tests ----

// Writes through a buffer while keeping the CRC-32 of everything written.
class TCRCWriter {
public:
  explicit TCRCWriter(TStream& target) : Writer(target, 1 << 20) {}
  void Write(const std::string& bytes) {
    Crc = crc32(Crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    Writer.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    Written += static_cast<int64_t>(bytes.size());
  }
  void Finish() {
    Write(V(21) + V(4));
    uint8_t value[4];
    PutUInt32(value, static_cast<uint32_t>(Crc));
    Writer.WriteBuffer(value, 4);
    Writer.finish();
  }
  int64_t Written = 0;

private:
  TBufferedStreamWriter Writer;
  uLong Crc = crc32(0L, Z_NULL, 0);
};

const std::string& SLMFile() {
  static const std::string name = [] {
    const std::string file = BenchFolder() + "rings.slm";
    TReplacingFileStream stream(file);
    TCRCWriter out(stream);
    // The header names the seek table's position in 8 bytes, so its size is known before.
    auto header = [](uint64_t seekTable) {
      return R(1, R(2, std::string("SLM-Layerfile") + '\0') + R(3, V(1) + V(0)) +
                      R(4, V(seekTable, 7)) + R(27, V(1000)) + R(5, R(6, V(1)) + R(22, V(Layers))));
    };
    int64_t at = static_cast<int64_t>(header(0).size());
    std::string table;
    // Layers are composed twice: once for their sizes, once to write them.
    auto layer = [](int32_t index) {
      std::string content;
      for (int32_t ring = 0; ring < ContoursPerLayer; ++ring) {
        std::string points;
        points.reserve(PointsPerContour * 8);
        Ring(index, ring, [&](float x, float y) {
          uint8_t b[8];
          PutFloat32(b, x);
          PutFloat32(b + 4, y);
          points.append(reinterpret_cast<char*>(b), 8);
        });
        content += R(11, R(18, V(1) + V(0)) + R(19, points));
      }
      return R(10, content);
    };
    for (int32_t i = 0; i < Layers; ++i) {
      table += R(9, R(23, V(static_cast<uint64_t>(at))) + R(24, V(50 * (i + 1))));
      at += static_cast<int64_t>(layer(i).size());
    }
    out.Write(header(static_cast<uint64_t>(at)));
    for (int32_t i = 0; i < Layers; ++i) out.Write(layer(i));
    out.Write(R(8, table));
    out.Finish();
    stream.finish();
    return file;
  }();
  return name;
}

// ---- benchmarks ----

using TOpen = std::function<std::unique_ptr<TQGS_SliceFile>(const std::string&)>;

struct TFormat {
  const std::string& (*File)();
  TOpen Open;
};

TFormat Format(int index) {
  switch (index) {
    case 0:
      return {CLIFile,
              [](const std::string& f) { return TQGS_CLIFile::CreateFromFile(f, nullptr); }};
    case 1:
      return {SLCFile,
              [](const std::string& f) { return TQGS_SLCFile::CreateFromFile(f, nullptr); }};
    default:
      return {SLMFile,
              [](const std::string& f) { return TQGS_SLMFile::CreateFromFile(f, nullptr); }};
  }
}

int64_t FileSize(const std::string& name) {
  TUniCodeFileStream file(name, fmOpenRead);
  return file.GetSize();
}

void BM_Open(benchmark::State& state) {
  const TFormat format = Format(static_cast<int>(state.range(0)));
  const std::string& file = format.File();
  const int64_t size = FileSize(file);
  int32_t layers = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    ResetPeak();
    const int64_t before = StatusKiB("VmRSS");
    auto opened = format.Open(file);
    peak = std::max(peak, StatusKiB("VmHWM") - before);
    layers = opened->GetLayerCount();
    benchmark::DoNotOptimize(opened->GetOutbox());
  }
  state.SetBytesProcessed(size * static_cast<int64_t>(state.iterations()));
  state.counters["MB"] = static_cast<double>(size) / 1e6;
  state.counters["layers"] = layers;
  state.counters["peakMiB"] = static_cast<double>(peak) / 1024;
}

void BM_ReadLayers(benchmark::State& state) {
  const TFormat format = Format(static_cast<int>(state.range(0)));
  const std::string& file = format.File();
  const int64_t size = FileSize(file);
  auto opened = format.Open(file);
  int64_t points = 0;
  double seconds = 0;
  for (auto _ : state) {
    points = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t layer = 0; layer < opened->GetLayerCount(); ++layer) {
      TQGS_Slice slice;
      opened->LoadSlice(layer, slice, true, nullptr, nullptr);
      points += slice.GetPointCount();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(size * static_cast<int64_t>(state.iterations()));
  state.counters["points"] = static_cast<double>(points);
  state.counters["msPerLayer"] =
      1000 * seconds / static_cast<double>(state.iterations() * opened->GetLayerCount());
}

// 0 CLI, 1 SLC, 2 SLM.
BENCHMARK(BM_Open)->DenseRange(0, 2)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLayers)
    ->DenseRange(0, 2)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
