// The binary STL preview reads the file's facets into one array, as they lie in the file, and
// writes the model's vertex buffers straight from them on several threads: no triangle store
// in between, whose hundreds of megabytes for a large file cost more to fault in than to fill.
#include "workspace/QGR_FastSTLRenderer.h"

#include "foundation/KorvaneException.h"
#include "foundation/ParallelParts.h"
#include "foundation/Stream.h"
#include "foundation/SystemInformation.h"
#include "mesh/QGM_STL.h"
#include "render/OGLbufferFill.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

namespace {

void Report(const TProgressEvent& progress, int32_t percent) {
  if (progress) progress(percent, std::string());
}

uint32_t LittleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

size_t& PreviewThreads() {
  static size_t threads = 0;
  return threads;
}

// Faults in the pages of a large array that is about to be written, on several threads at once
// and ahead of the writer: on one thread, faulting in hundreds of megabytes takes longer than
// reading the file into them. Leaves the contents alone, so the writer may overtake; where the
// system does not do it, the writer faults the pages in itself.
class TPageFaulter {
  static constexpr uintptr_t Page = 4096;
  static constexpr uintptr_t Piece = 512 * Page;

public:
  TPageFaulter(void* data, size_t bytes, size_t threads) {
    const auto begin = (reinterpret_cast<uintptr_t>(data) + Page - 1) & ~(Page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(Page - 1);
    if (end < begin + 2 * Piece || threads < 2) return;
    try {
      Faulter = std::thread([begin, end, threads] {
        const size_t pieces = (end - begin + Piece - 1) / Piece;
        parallelparts::ForEachPart(pieces, threads - 1, [&](size_t p) {
          const uintptr_t from = begin + p * Piece;
          madvise(reinterpret_cast<void*>(from), std::min<uintptr_t>(Piece, end - from),
                  MADV_POPULATE_WRITE);
        });
      });
    } catch (const std::exception&) {
      // No thread to be had: the writer faults its pages in.
    }
  }
  ~TPageFaulter() {
    if (Faulter.joinable()) Faulter.join();
  }
  TPageFaulter(const TPageFaulter&) = delete;
  TPageFaulter& operator=(const TPageFaulter&) = delete;

private:
  std::thread Faulter;
};

// The facets are packed: every field is copied out, never bound by reference.
void CornersOf(const TSTLFacetRecord& facet, TVector3f (&corners)[3]) {
  std::memcpy(corners, reinterpret_cast<const uint8_t*>(&facet) + offsetof(TSTLFacetRecord, Corners),
              sizeof(corners));
}

uint16_t AttributeOf(const TSTLFacetRecord& facet) {
  uint16_t attribute;
  std::memcpy(&attribute,
              reinterpret_cast<const uint8_t*>(&facet) + offsetof(TSTLFacetRecord, Attribute),
              sizeof(attribute));
  return attribute;
}

// The box of a run of facets, extended corner by corner as the renderer's own box is, and
// whether an attribute is set.
struct TFacetScan {
  TVector4f Min;
  TVector4f Max;
  bool Colors = false;
};

void Lower(TVector4f& min, const TVector3f& p) {
  min.x = std::min(min.x, p.x);
  min.y = std::min(min.y, p.y);
  min.z = std::min(min.z, p.z);
}

void Raise(TVector4f& max, const TVector3f& p) {
  max.x = std::max(max.x, p.x);
  max.y = std::max(max.y, p.y);
  max.z = std::max(max.z, p.z);
}

}  // namespace

void SetFastPreviewThreads(size_t threads) { PreviewThreads() = threads; }

size_t GetFastPreviewThreads() {
  return PreviewThreads() > 0 ? PreviewThreads()
                              : static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
}

// The model of the binary preview: a drawable per run of TrianglesPerDrawable facets, each
// filled by one thread from its own facets, so that the buffers never depend on the threads.
class TQGR_FastBinSTLModel : public TOGLtriangleModel {
public:
  TQGR_FastBinSTLModel(TOGLrenderScheme renderScheme, uint8_t loadFlags,
                       const TSTLFacetRecord* facets, int64_t count)
      : TOGLtriangleModel(renderScheme, loadFlags, TOGLtriangleContainer()) {
    constexpr int64_t Run = TQGR_FastTriangleRenderer::TrianglesPerDrawable;
    const auto runOf = [&](size_t i) {
      const int64_t first = static_cast<int64_t>(i) * Run;
      return std::pair<const TSTLFacetRecord*, int64_t>(facets + first,
                                                        std::min(Run, count - first));
    };
    const size_t threads = GetFastPreviewThreads();
    // Positions, normals and colours of three corners a facet, and the driver's slack a buffer.
    const TOGLheapWarmup warmup(count * 3 * (12 + 12 + 4) + (count / Run + 1) * 3 * 8192, threads);
    for (int64_t first = 0; first < count; first += Run) {
      std::unique_ptr<TOGLdrawable> drawable =
          CreateDrawable(GL_TRIANGLES, static_cast<int32_t>(3 * std::min(Run, count - first)));
      drawable->AllocatePositions(GL_STATIC_DRAW);
      AddDrawable(std::move(drawable));
    }
    if (Drawables.empty()) return;
    TOGLbufferFill fill(Drawables, threads);
    fill.Start(TOGLdrawable::BufferPositions, [&](uint8_t* data, size_t i) {
      const auto [run, n] = runOf(i);
      auto* target = reinterpret_cast<float*>(data);
      for (int64_t j = 0; j < n; ++j) {
        TVector3f corners[3];
        CornersOf(run[j], corners);
        std::memcpy(target + 9 * j, corners, sizeof(corners));
      }
    });
    if ((loadFlags & OGLLoadNormals) != 0) {
      for (const auto& drawable : Drawables) drawable->AllocateNormals(GL_STATIC_DRAW);
      fill.Start(TOGLdrawable::BufferNormals, [&](uint8_t* data, size_t i) {
        const auto [run, n] = runOf(i);
        auto* target = reinterpret_cast<TVector3f*>(data);
        for (int64_t j = 0; j < n; ++j) {
          TVector3f corners[3];
          CornersOf(run[j], corners);
          const TVector3f normal =
              TQGR_FastTriangleRenderer::FacetNormal(corners[0], corners[1], corners[2]);
          std::fill_n(target + 3 * j, 3, normal);
        }
      });
    }
    if ((loadFlags & OGLLoadColors) != 0) {
      for (const auto& drawable : Drawables) drawable->AllocateColors(GL_DYNAMIC_DRAW);
      fill.Start(TOGLdrawable::BufferColors, [&](uint8_t* data, size_t i) {
        const auto [run, n] = runOf(i);
        auto* target = reinterpret_cast<TOGLpackedColor*>(data);
        uint16_t last = 0;
        TOGLpackedColor lastColor = TQGR_FastTriangleRenderer::AttributeColor(0);
        for (int64_t j = 0; j < n; ++j) {
          const uint16_t attribute = AttributeOf(run[j]);
          if (attribute != last) {
            last = attribute;
            lastColor = TQGR_FastTriangleRenderer::AttributeColor(attribute);
          }
          std::fill_n(target + 3 * j, 3, lastColor);
        }
      });
    }
    fill.Finish();
  }
};

TQGR_FastBinSTLRenderer::TQGR_FastBinSTLRenderer(int32_t chunkSize,
                                                 const TProgressEvent& progress,
                                                 TStream& stream)
    : ChunkSize(chunkSize < 1 ? 1 : chunkSize) {
  stream.Seek(80, TSeekOrigin::soBeginning);
  uint8_t countBytes[4];
  if (stream.Read(countBytes, 4) != 4) throw EKorvane("Invalid STL File...");
  const uint32_t count = LittleEndian32(countBytes);
  // 64-bit: a count near 2^32 must not wrap round to the size of a small file.
  if (84 + 50 * static_cast<uint64_t>(count) != static_cast<uint64_t>(stream.GetSize()))
    throw EKorvane("Invalid STL File...");
  // Left unset: every facet is read before anything looks at it.
  Facets.reset(new TSTLFacetRecord[count]);
  const size_t threads = GetFastPreviewThreads();
  TPageFaulter faulter(Facets.get(), sizeof(TSTLFacetRecord) * count, threads);
  const uint32_t chunks = count / static_cast<uint32_t>(ChunkSize);
  const uint32_t rest = count % static_cast<uint32_t>(ChunkSize);
  TSTLFacetRecord* at = Facets.get();
  const auto readChunk = [&](uint32_t facets) {
    const int64_t bytes = 50 * static_cast<int64_t>(facets);
    if (stream.Read(at, bytes) != bytes) throw EKorvane("could not read facets");
    at += facets;
  };
  for (uint32_t i = 0; i < chunks; ++i) {
    readChunk(static_cast<uint32_t>(ChunkSize));
    Report(progress, static_cast<int32_t>(static_cast<uint64_t>(i) * 100 / chunks));
  }
  if (rest != 0) readChunk(rest);
  FacetCount = count;
  // The box over ranges of facets, joined in their order: the same box, corner by corner, as one
  // pass over all facets gives.
  const size_t parts = std::clamp<size_t>(count / 65536, 1, 4 * threads);
  std::vector<TFacetScan> scans(parts, TFacetScan{BoxMin, BoxMax, false});
  parallelparts::ForEachPart(parts, threads, [&](size_t p) {
    TFacetScan& scan = scans[p];
    const int64_t end = FacetCount * static_cast<int64_t>(p + 1) / static_cast<int64_t>(parts);
    for (int64_t i = FacetCount * static_cast<int64_t>(p) / static_cast<int64_t>(parts); i < end;
         ++i) {
      TVector3f corners[3];
      CornersOf(Facets[i], corners);
      for (const TVector3f& corner : corners) {
        Lower(scan.Min, corner);
        Raise(scan.Max, corner);
      }
      if (AttributeOf(Facets[i]) != 0) scan.Colors = true;
    }
  });
  for (const TFacetScan& scan : scans) {
    Lower(BoxMin, {scan.Min.x, scan.Min.y, scan.Min.z});
    Raise(BoxMax, {scan.Max.x, scan.Max.y, scan.Max.z});
    HasColors = HasColors || scan.Colors;
  }
  Report(progress, 100);
}

TQGR_FastBinSTLRenderer::~TQGR_FastBinSTLRenderer() = default;

TOGLmodel* TQGR_FastBinSTLRenderer::GetModel(TOGLrenderScheme renderScheme) {
  if (Model == nullptr) {
    auto model =
        std::make_unique<TQGR_FastBinSTLModel>(renderScheme, 3, Facets.get(), FacetCount);
    model->SetLightingEnabled(true);
    model->SetUseVertexColors(HasColors);
    Model = std::move(model);
  }
  return Model.get();
}

TQGR_FastAsciiSTLRenderer::TQGR_FastAsciiSTLRenderer(TStream& stream,
                                                     const TProgressEvent& progress)
    : Parsed(std::make_unique<TAsciiSTL>(stream, TProgressEvent())) {
  const int32_t blocks = Parsed->GetBlockCount();
  for (int32_t i = 0; i < blocks; ++i) {
    int32_t count = 0;
    const TSTLFacetRecord* facets = Parsed->GetBlock(i, count);
    AddFacets(facets, count);
    Report(progress, i * 100 / blocks);
  }
  Parsed->Clear();
  Report(progress, 100);
}

TQGR_FastAsciiSTLRenderer::~TQGR_FastAsciiSTLRenderer() = default;
