// Binary STL validation and header keywords, the binary/ASCII test, the ASCII tokenizer and
// the binary writer.
#include "mesh/QGM_STL.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/LittleEndian.h"
#include "foundation/NumberText.h"
#include "foundation/ScopeGuard.h"
#include "foundation/Stream.h"
#include "foundation/UnitsAndShell.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string_view>

#include <sys/mman.h>

namespace {

constexpr int64_t FacetSize = sizeof(TSTLFacetRecord);
// Binary files may carry up to this many bytes after their last facet.
constexpr int64_t ToleratedSurplus = 16;

// A word with its separator must fit in the token.
constexpr int32_t TokenCapacity = 1023;
constexpr int64_t ChunkSize = 16384;

const char* const InvalidSTLFile = "Invalid STL File...";
const char* const InvalidASCIISTLFile = "Invalid ASCII STL File";

uint32_t ReadUInt32(TStream& stream) {
  uint8_t bytes[4];
  stream.ReadBuffer(bytes, 4);
  return GetUInt32(bytes);
}

void WriteUInt32(TStream& stream, uint32_t value) {
  uint8_t bytes[4];
  PutUInt32(bytes, value);
  stream.WriteBuffer(bytes, 4);
}

int64_t BinarySize(uint32_t facetCount) { return STLFacetOffset + FacetSize * int64_t{facetCount}; }

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

// Keywords and numbers are plain ASCII, so lower-casing ASCII letters is all the locale
// could contribute to them.
void ToLowerASCII(char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + ('a' - 'A'));
}

std::string WriterHeader() {
  std::string header = "STL File created by korvane - korvane.example.org ";
  header += LengthUnit == 2 ? "UNITS=INCH" : "UNITS=MM";
  header.resize(STLHeaderSize, '\0');
  return header;
}

// The state of the ASCII tokenizer between characters, so that chunks join seamlessly.
class TAsciiSTLTokenizer {
public:
  // The solids are appended to the list, each naming the current facet count as its first
  // facet; the facets go to addFacet.
  TAsciiSTLTokenizer(std::vector<TAsciiSTLSolid>& solids, const int32_t& facetCount, bool utf8,
                     std::function<void(const TSTLFacetRecord&)> addFacet)
      : Solids(solids), FacetCount(facetCount), UTF8(utf8), AddFacet(std::move(addFacet)) {}

  void Feed(const char* data, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
      const char c = data[i];
      if (Length >= TokenCapacity) throw EKorvane(InvalidASCIISTLFile);
      Token[Length++] = c;
      if (InName) {
        // The name ends at the line break, but the token is kept: the name, the break and
        // the first word of the next line form one token, which matches no keyword.
        if (IsLineBreak(c)) {
          const std::string name(Token, Length - 1);
          Solids.push_back({UTF8 ? name : Windows1252ToUTF8(name), FacetCount});
          InName = false;
        }
      } else if (IsSeparator(c)) {
        if (Length > 1) HandleToken(Length - 1);
        Length = 0;
      }
    }
  }

private:
  void HandleToken(int32_t length) {
    ToLowerASCII(Token, length);
    const std::string_view word(Token, static_cast<size_t>(length));
    if (word == "solid") {
      if (InLoop) throw EKorvane(InvalidASCIISTLFile);
      InName = true;
    } else if (word == "loop") {
      if (InLoop) throw EKorvane(InvalidASCIISTLFile);
      InLoop = true;
      Vertex = -1;
    } else if (InLoop && Vertex >= 0 && Vertex <= 2 && Coordinates < 3) {
      Corners[Vertex][Coordinates++] = ToCoordinate(word);
    } else if (word == "vertex") {
      ++Vertex;
      Coordinates = 0;
      if (!InLoop || Vertex > 2) throw EKorvane(InvalidASCIISTLFile);
    } else if (word == "endloop") {
      if (!InLoop || Vertex != 2 || Coordinates != 3) throw EKorvane(InvalidASCIISTLFile);
      InLoop = false;
      TSTLFacetRecord facet{};
      facet.Corners[0] = {Corners[0][0], Corners[0][1], Corners[0][2]};
      facet.Corners[1] = {Corners[1][0], Corners[1][1], Corners[1][2]};
      facet.Corners[2] = {Corners[2][0], Corners[2][1], Corners[2][2]};
      AddFacet(facet);
    }
  }

  // Some writers put "0.E+000" for zero; a trailing comma is tolerated.
  static float ToCoordinate(std::string_view word) {
    if (word.size() >= 3 && word.substr(0, 3) == "0.e") return 0.0f;
    if (word.back() == ',') word.remove_suffix(1);
    return static_cast<float>(StrToFloat(std::string(word)));
  }

  std::vector<TAsciiSTLSolid>& Solids;
  const int32_t& FacetCount;
  const bool UTF8;
  const std::function<void(const TSTLFacetRecord&)> AddFacet;
  char Token[TokenCapacity];
  int32_t Length = 0;
  bool InName = false;
  bool InLoop = false;
  int32_t Vertex = -1;
  int32_t Coordinates = 0;
  float Corners[3][3] = {};
};

}  // namespace

TSTLFile::TSTLFile(TStream* stream, bool ownsStream) : OwnsStream(ownsStream), Stream(stream) {
  // A file that is refused still frees the stream it was given.
  TScopeGuard freeStream([&] {
    if (OwnsStream) delete stream;
  });
  // In 64 bits, so that no count can wrap around to a size the file has.
  const int64_t size = stream->GetSize();
  if (size < STLFacetOffset) throw EKorvane(InvalidSTLFile);
  stream->SetPosition(STLHeaderSize);
  const uint32_t count = ReadUInt32(*stream);
  const int64_t expected = BinarySize(count);
  if (size < expected || size > expected + ToleratedSurplus ||
      count > uint32_t{std::numeric_limits<int32_t>::max()})
    throw EKorvane(InvalidSTLFile);
  FacetCount = static_cast<int32_t>(count);

  uint8_t header[STLHeaderSize];
  stream->SetPosition(0);
  stream->ReadBuffer(header, STLHeaderSize);
  const auto* chars = reinterpret_cast<const char*>(header);
  const std::string_view text(chars, strnlen(chars, STLHeaderSize));
  if (text.find("UNITS=INCH") != std::string_view::npos)
    Unit = STLUnitInch;
  else if (text.find("UNITS=MM") != std::string_view::npos)
    Unit = STLUnitMillimetre;
  // The four colour bytes follow the keyword; one too close to the end names no colour.
  const size_t colour = text.find("COLOR=");
  if (colour != std::string_view::npos && colour + 10 <= STLHeaderSize) {
    const uint8_t* rgba = header + colour + 6;
    DefaultColour = GetUInt32(rgba);
    HasColour = true;
  }
  stream->SetPosition(0);
  freeStream.Dismiss();
}

TSTLFile::~TSTLFile() {
  if (OwnsStream) delete Stream;
}

int32_t GetSTLStreamKind(TStream& stream) {
  const int64_t position = stream.GetPosition();
  const int64_t size = stream.GetSize();
  // From 84 bytes on: the file the writer leaves for an empty mesh is a binary STL too.
  if (size >= STLFacetOffset) {
    stream.SetPosition(STLHeaderSize);
    const int64_t expected = BinarySize(ReadUInt32(stream));
    bool binary = size == expected;
    if (size > expected && size - expected <= ToleratedSurplus) {
      uint8_t surplus[ToleratedSurplus];
      stream.SetPosition(expected);
      stream.ReadBuffer(surplus, size - expected);
      binary = std::all_of(surplus, surplus + (size - expected), [](uint8_t b) { return b == 0; });
    }
    if (binary) {
      stream.SetPosition(position);
      return STLKindBinary;
    }
  }
  char start[257] = {};
  stream.SetPosition(0);
  stream.Read(start, 255);
  stream.SetPosition(position);
  for (int i = 0; i < 256; ++i) {
    const auto b = static_cast<uint8_t>(start[i]);
    if (b != 0 && b != '\t' && b != '\n' && b != '\r' && b < 32) return STLKindUnknown;
  }
  const int32_t length = static_cast<int32_t>(strlen(start));
  ToLowerASCII(start, length);
  return std::string_view(start, length).find("solid") != std::string_view::npos ? STLKindASCII
                                                                                  : STLKindUnknown;
}

int32_t GetSTLFileKind(const std::string& fileName) {
  TUniCodeFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return GetSTLStreamKind(stream);
}

TAsciiSTL::TAsciiSTL(TStream& stream, const TProgressEvent& progress) {
  stream.SetPosition(0);
  const int64_t size = stream.GetSize();
  if (progress) progress(0, "");
  std::vector<char> chunk(ChunkSize);
  std::unique_ptr<TAsciiSTLTokenizer> tokenizer;
  for (int64_t position = 0; position < size; position = stream.GetPosition()) {
    if (progress) progress(static_cast<int32_t>(position * 100 / size), "");
    const int64_t count = stream.Read(chunk.data(), ChunkSize);
    if (count <= 0) break;
    int64_t start = 0;
    if (!tokenizer) {
      const bool utf8 = count >= 3 && std::memcmp(chunk.data(), "\xEF\xBB\xBF", 3) == 0;
      if (utf8) start = 3;
      tokenizer = std::make_unique<TAsciiSTLTokenizer>(
          Solids, FacetCount, utf8, [this](const TSTLFacetRecord& facet) { AddFacet(facet); });
    }
    tokenizer->Feed(chunk.data() + start, count - start);
  }
}

void TAsciiSTL::TUnmapPiece::operator()(void* piece) const { munmap(piece, PieceBytes); }

void TAsciiSTL::AddFacet(const TSTLFacetRecord& facet) {
  if (FacetsInLastBlock == FacetsPerBlock) {
    const size_t inPiece = Blocks.size() % (PieceBytes / sizeof(TSTLFacetRecord) / FacetsPerBlock);
    if (inPiece == 0) {
      void* piece =
          mmap(nullptr, PieceBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (piece == MAP_FAILED) throw std::bad_alloc();
      Pieces.emplace_back(piece);
    }
    Blocks.push_back(static_cast<TSTLFacetRecord*>(Pieces.back().get()) + inPiece * FacetsPerBlock);
    FacetsInLastBlock = 0;
  }
  Blocks.back()[FacetsInLastBlock++] = facet;
  ++FacetCount;
}

std::vector<TAsciiSTLFacetRun> TAsciiSTL::GetFacetRuns(int32_t solidIndex) const {
  int32_t first = 0;
  int32_t end = FacetCount;
  if (solidIndex >= 0) {
    first = std::min(GetSolid(solidIndex).FirstFacet, FacetCount);
    if (solidIndex + 1 < GetSolidCount())
      end = std::min(Solids[solidIndex + 1].FirstFacet, FacetCount);
    end = std::max(end, first);
  }
  std::vector<TAsciiSTLFacetRun> runs;
  for (int32_t i = first; i < end;) {
    const TSTLFacetRecord* from = Blocks[i / FacetsPerBlock] + i % FacetsPerBlock;
    const int32_t count = std::min(end - i, FacetsPerBlock - i % FacetsPerBlock);
    runs.push_back({from, count});
    i += count;
  }
  return runs;
}

std::vector<TSTLFacetRecord> TAsciiSTL::GetFacets(int32_t solidIndex) const {
  std::vector<TSTLFacetRecord> facets;
  for (const TAsciiSTLFacetRun& run : GetFacetRuns(solidIndex))
    facets.insert(facets.end(), run.Facets, run.Facets + run.Count);
  return facets;
}

void TAsciiSTL::Clear() {
  Blocks.clear();
  Pieces.clear();
  FacetCount = 0;
  FacetsInLastBlock = FacetsPerBlock;
}

const TSTLFacetRecord* TAsciiSTL::GetBlock(int32_t index, int32_t& count) const {
  if (index < 0 || index >= GetBlockCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  count = index + 1 < GetBlockCount() ? FacetsPerBlock : FacetsInLastBlock;
  return Blocks[index];
}

const TAsciiSTLSolid& TAsciiSTL::GetSolid(int32_t index) const {
  if (index < 0 || index >= GetSolidCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Solids[index];
}

TSTLWriter::TSTLWriter(TStream* stream, bool ownsStream) : Stream(stream), OwnsStream(ownsStream) {
  // A writer that cannot start still frees the stream it was given.
  TScopeGuard freeStream([&] {
    if (OwnsStream) delete Stream;
  });
  Stream->WriteString(WriterHeader());
  WriteUInt32(*Stream, 0);
  freeStream.Dismiss();
}

// Without finish() the count stays 0, so that an interrupted export never looks complete:
// its size no longer matches its count.
TSTLWriter::~TSTLWriter() {
  if (OwnsStream) delete Stream;
}

void TSTLWriter::WriteFacets(const TSTLFacetRecord* facets, int32_t count) {
  if (count <= 0) return;
  FacetCount += count;
  Stream->WriteBuffer(facets, FacetSize * count);
}

void TSTLWriter::finish() {
  Stream->SetPosition(STLHeaderSize);
  WriteUInt32(*Stream, static_cast<uint32_t>(FacetCount));
  if (OwnsStream)
    if (auto* file = dynamic_cast<TUniCodeFileStream*>(Stream)) file->finish();
}
