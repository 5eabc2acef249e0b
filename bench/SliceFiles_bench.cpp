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

// ---- the SLM file ----

std::string VarInt(uint64_t value, int extra = -1) {
  if (extra < 0) {
    extra = 0;
    while (extra < 7 && (value >> (5 + 8 * extra)) != 0) ++extra;
  }
  std::string bytes(1, static_cast<char>(extra << 5 | (value >> (8 * extra) & 0x1F)));
  for (int i = extra - 1; i >= 0; --i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

std::string Record(uint64_t id, const std::string& content) {
  return VarInt(id) + VarInt(content.size()) + content;
}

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
    Write(VarInt(21) + VarInt(4));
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
      return Record(1, Record(2, std::string("SLM-Layerfile") + '\0') + Record(3, VarInt(1) + VarInt(0)) +
                           Record(4, VarInt(seekTable, 7)) + Record(27, VarInt(1000)) +
                           Record(5, Record(6, VarInt(1)) + Record(22, VarInt(Layers))));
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
        content += Record(11, Record(18, VarInt(1) + VarInt(0)) + Record(19, points));
      }
      return Record(10, content);
    };
    for (int32_t i = 0; i < Layers; ++i) {
      table += Record(9, Record(23, VarInt(static_cast<uint64_t>(at))) + Record(24, VarInt(50 * (i + 1))));
      at += static_cast<int64_t>(layer(i).size());
    }
    out.Write(header(static_cast<uint64_t>(at)));
    for (int32_t i = 0; i < Layers; ++i) out.Write(layer(i));
    out.Write(Record(8, table));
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
      return {CLIFile, [](const std::string& f) { return TQGS_CLIFile::CreateFromFile(f, nullptr); }};
    case 1:
      return {SLCFile, [](const std::string& f) { return TQGS_SLCFile::CreateFromFile(f, nullptr); }};
    default:
      return {SLMFile, [](const std::string& f) { return TQGS_SLMFile::CreateFromFile(f, nullptr); }};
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
