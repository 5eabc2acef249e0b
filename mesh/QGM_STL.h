// STL files below the mesh: the binary file with its header (unit and default colour), the
// binary/ASCII test, the ASCII parser that turns text into binary facet records grouped by
// solid, and the binary writer.
#pragma once

#include "foundation/ProgressHandler.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;

// Units named by a binary STL header.
inline constexpr uint8_t STLUnitUnknown = 0;
inline constexpr uint8_t STLUnitMillimetre = 1;
inline constexpr uint8_t STLUnitInch = 2;

// Answers of GetSTLStreamKind and GetSTLFileKind.
inline constexpr int32_t STLKindASCII = 0;
inline constexpr int32_t STLKindBinary = 1;
inline constexpr int32_t STLKindUnknown = 2;

inline constexpr int64_t STLHeaderSize = 80;
inline constexpr int64_t STLFacetOffset = 84;

// A binary STL stream whose size matches its facet count (up to 16 trailing bytes are
// tolerated). The facets themselves are read by the mesh, from STLFacetOffset.
class TSTLFile {
public:
  // Raises "Invalid STL File..." when the size does not match the count; an owned stream is
  // freed first. The stream is left at position 0.
  TSTLFile(TStream* stream, bool ownsStream);
  ~TSTLFile();
  TSTLFile(const TSTLFile&) = delete;
  TSTLFile& operator=(const TSTLFile&) = delete;

  uint8_t GetUnit() const { return Unit; }
  // Red in the low byte, then green, blue, alpha; 0 when the header names none.
  uint32_t GetDefaultColour() const { return DefaultColour; }
  bool GetHasColour() const { return HasColour; }
  TStream* GetStream() const { return Stream; }
  int32_t GetFacetCount() const { return FacetCount; }

private:
  uint8_t Unit = STLUnitUnknown;
  uint32_t DefaultColour = 0;
  bool OwnsStream;
  bool HasColour = false;
  TStream* Stream;
  int32_t FacetCount = 0;
};

// STLKindASCII, STLKindBinary or STLKindUnknown; the stream's position is kept.
int32_t GetSTLStreamKind(TStream& stream);
// The same for a file, opened for reading.
int32_t GetSTLFileKind(const std::string& fileName);

struct TAsciiSTLSolid {
  std::string Name;  // UTF-8
  int32_t FirstFacet;  // in the whole facet sequence
};

// Facets that lie one after the other in a block of a TAsciiSTL.
struct TAsciiSTLFacetRun {
  const TSTLFacetRecord* Facets;
  int32_t Count;
};

// An ASCII STL parsed into binary facet records (normal 0, attribute 0, corners in file
// order), in blocks of FacetsPerBlock.
class TAsciiSTL {
public:
  static constexpr int32_t FacetsPerBlock = 512;

  // Reads the whole stream from its start. Raises "Invalid ASCII STL File" for misplaced
  // keywords and over-long words, EConvertError for a coordinate that is no number.
  TAsciiSTL(TStream& stream, const TProgressEvent& progress);

  // The facets of one solid, or of all solids for a negative index.
  std::vector<TSTLFacetRecord> GetFacets(int32_t solidIndex) const;
  // The same facets where they lie, valid until Clear.
  std::vector<TAsciiSTLFacetRun> GetFacetRuns(int32_t solidIndex) const;
  // Frees the facets; the solids stay.
  void Clear();

  int32_t GetFacetCount() const { return FacetCount; }
  int32_t GetBlockCount() const { return static_cast<int32_t>(Blocks.size()); }
  const TSTLFacetRecord* GetBlock(int32_t index, int32_t& count) const;
  int32_t GetSolidCount() const { return static_cast<int32_t>(Solids.size()); }
  const TAsciiSTLSolid& GetSolid(int32_t index) const;

private:
  void AddFacet(const TSTLFacetRecord& facet);

  // Blocks lie in pieces mapped from the system, which Clear gives back at once: freed heap
  // memory may stay resident under the mesh that is built from the facets.
  static constexpr size_t PieceBytes = sizeof(TSTLFacetRecord) * FacetsPerBlock * 256;
  struct TUnmapPiece {
    void operator()(void* piece) const;
  };
  std::vector<std::unique_ptr<void, TUnmapPiece>> Pieces;
  std::vector<TSTLFacetRecord*> Blocks;
  std::vector<TAsciiSTLSolid> Solids;
  int32_t FacetCount = 0;
  int32_t FacetsInLastBlock = FacetsPerBlock;  // full: the next facet opens a block
};

// Writes a binary STL: header and count at creation, facets as they come; finish() enters
// the final count.
class TSTLWriter {
public:
  // Writes the 80-byte header, which names the current length unit, and a count of 0.
  TSTLWriter(TStream* stream, bool ownsStream);
  // Frees an owned stream. The count is entered by finish() only: a file left unfinished
  // keeps the count 0 and is refused by readers as damaged.
  ~TSTLWriter();
  TSTLWriter(const TSTLWriter&) = delete;
  TSTLWriter& operator=(const TSTLWriter&) = delete;

  void WriteFacets(const TSTLFacetRecord* facets, int32_t count);
  // Writes the facet count at offset 80; a stream that is not owned is left at position 84,
  // an owned file stream is finished.
  void finish();

  int32_t GetFacetCount() const { return FacetCount; }

private:
  int32_t FacetCount = 0;
  TStream* Stream;
  bool OwnsStream;
};
