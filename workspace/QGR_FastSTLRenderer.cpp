// The binary STL preview reads big chunks into one reused buffer; nothing per facet is
// allocated besides the container's records.
#include "workspace/QGR_FastSTLRenderer.h"

#include "foundation/KorvaneException.h"
#include "foundation/Stream.h"
#include "mesh/QGM_STL.h"

#include <cstring>

namespace {

void Report(const TProgressEvent& progress, int32_t percent) {
  if (progress) progress(percent, std::string());
}

uint32_t LittleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

TQGR_FastBinSTLRenderer::TQGR_FastBinSTLRenderer(int32_t chunkSize,
                                                 const TProgressEvent& progress,
                                                 TStream& stream)
    : ChunkSize(chunkSize < 1 ? 1 : chunkSize),
      Buffer(std::make_unique<TSTLFacetRecord[]>(static_cast<size_t>(ChunkSize))) {
  stream.Seek(80, TSeekOrigin::soBeginning);
  uint8_t countBytes[4];
  if (stream.Read(countBytes, 4) != 4) throw EKorvane("Invalid STL File...");
  const uint32_t count = LittleEndian32(countBytes);
  // 64-bit: a count near 2^32 must not wrap round to the size of a small file.
  if (84 + 50 * static_cast<uint64_t>(count) != static_cast<uint64_t>(stream.GetSize()))
    throw EKorvane("Invalid STL File...");
  const uint32_t chunks = count / static_cast<uint32_t>(ChunkSize);
  const uint32_t rest = count % static_cast<uint32_t>(ChunkSize);
  const auto readChunk = [&](uint32_t facets) {
    const int64_t bytes = 50 * static_cast<int64_t>(facets);
    if (stream.Read(Buffer.get(), bytes) != bytes) throw EKorvane("could not read facets");
    AddFacets(Buffer.get(), facets);
  };
  for (uint32_t i = 0; i < chunks; ++i) {
    readChunk(static_cast<uint32_t>(ChunkSize));
    Report(progress, static_cast<int32_t>(static_cast<uint64_t>(i) * 100 / chunks));
  }
  if (rest != 0) readChunk(rest);
  Report(progress, 100);
}

TQGR_FastBinSTLRenderer::~TQGR_FastBinSTLRenderer() = default;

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
