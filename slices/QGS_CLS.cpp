// The CLS reader.
#include "slices/QGS_CLS.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProgressHandler.h"
#include "slices/QGS_Slice.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The header is read in steps of this size until a block ends in a zero byte or MaxHeaderBlocks is
// reached, so the records start at 256, 512, 768 or 1024.
constexpr int32_t HeaderBlock = 256;
constexpr int32_t MaxHeaderBlocks = 4;
// One more than the 17 characters of "SUPPORTNEW_BORDER", the longest keyword, so the limit cannot
// cut a valid one short.
constexpr size_t MaxKeyword = 18;
// File steps per millimetre: a field of 12345 means 1.2345 mm.
constexpr float Units = 10000;
const char Magic[] = "concept laser slice file version ";
constexpr size_t MagicLength = sizeof Magic - 1;

// The keywords and the int32 fields of the records that carry a fixed number of them; the
// border records carry a count instead (-1).
struct TKeyword {
  const char* Name;
  int32_t Fields;
};
// No name here is the beginning of another. ReadKeyword depends on that, as it stops at the first
// match: an added name that begins with an existing one would never be found.
constexpr TKeyword Keywords[] = {
    {"NEW_LAYER", 3},    {"NEW_BORDER", -1}, {"SUPPORTNEW_BORDER", -1}, {"INC_OFFSETS", 1},
    {"NEW_QUADRANT", 4}, {"NEW_ISLAND", 4},  {"NEW_SKIN", 1},           {"NEW_CORE", 1},
};

const TKeyword* FindKeyword(const std::string& word) {
  for (const TKeyword& keyword : Keywords)
    if (word == keyword.Name) return &keyword;
  return nullptr;
}

bool IsBorder(const TKeyword* keyword) { return keyword != nullptr && keyword->Fields < 0; }

// The position reported lies behind the letters ReadKeyword has already consumed, not at the start
// of the bad word.
[[noreturn]] void ParseError(const TCLSFileParser& parser) {
  throw EKorvane("parse error at file position: " + std::to_string(parser.GetPosition()));
}

// Counts of items of the size each must fit into what the stream has left.
void CheckRemaining(const TCLSFileParser& parser, int64_t count, int64_t size) {
  // Testing the count up front makes a damaged one fail before its loop starts. The product is
  // 64-bit, since 2147483647 points of 8 bytes would overflow 32 bits.
  if (count * size > parser.GetRemaining()) throw EKorvane("ran into EOF");
}

int32_t ReadPointCount(TCLSFileParser& parser) {
  const int32_t n = parser.ReadInt32();
  if (n < 0) throw EKorvane("PointCount < 0");
  // A point is two int32 fields, x and y, hence 8 bytes.
  CheckRemaining(parser, n, 8);
  return n;
}

}  // namespace

// ---- parser ----

uint8_t TCLSFileParser::ReadByte() {
  const int32_t c = Peek();
  if (c < 0) throw EKorvane("ran into EOF");
  Advance();
  return static_cast<uint8_t>(c);
}

int32_t TCLSFileParser::ReadInt32() {
  uint8_t bytes[4];
  // Going through ReadByte lets a field straddle two fillings of the buffer and raises on a field
  // cut off by the end of the stream.
  for (uint8_t& b : bytes) b = ReadByte();
  return GetInt32(bytes);
}

std::string TCLSFileParser::ReadKeyword() {
  std::string word;
  for (int32_t c = Peek(); c >= 0; c = Peek()) {
    if ((c >= 'A' && c <= 'Z') || c == '_') {
      word += static_cast<char>(c);
      Advance();
      // The test follows each added letter, so the byte after a complete keyword is left for the
      // field that follows.
      if (FindKeyword(word) != nullptr || word.size() >= MaxKeyword) break;
    } else if (c == 0 && word.empty()) {
      // Zero bytes count as padding only before the first letter; after one they end the word.
      Advance();
    } else {
      break;
    }
  }
  return word;
}

// ---- file ----

TQGS_CLSFile::TQGS_CLSFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
                           const IQGS_SliceManagerInterface*)
    : TQGS_SliceFile(stream, ownsStream) {
  if (progress != nullptr) progress->PushInterval(50);
  TStream& s = *GetStream();
  s.SetPosition(0);
  std::string header;
  for (int32_t block = 0; block < MaxHeaderBlocks; ++block) {
    char bytes[HeaderBlock];
    if (s.Read(bytes, HeaderBlock) != HeaderBlock) throw EKorvane("could not read header");
    header.append(bytes, HeaderBlock);
    // A zero last byte marks the final header block. With text of 300 bytes padded by zeros, the
    // first block ends in text, the second in zero, and the data starts at 512.
    if (bytes[HeaderBlock - 1] == 0) break;
  }
  DataStart = static_cast<int64_t>(header.size());
  // Drops the padding from the first zero byte on; DataStart was taken before this, from the full
  // blocks.
  header.resize(std::strlen(header.c_str()));
  // Lower-casing makes the comparison with Magic independent of the case used in the file.
  for (char& c : header) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (header.compare(0, MagicLength, Magic) != 0) throw EKorvane("invalid cls header");
  const std::string version = header.substr(MagicLength, 5);
  if (version != "0003;" && version != "0004;")
    throw EKorvane("invalid cls version: " + header.substr(MagicLength, 4));
  Version4 = version == "0004;";

  TCLSFileParser parser(s);
  bool haveZ = false, haveXY = false;
  while (!parser.IsEOF()) {
    const std::string word = parser.ReadKeyword();
    const TKeyword* keyword = FindKeyword(word);
    // An empty or unknown word ends the walk. At the end of the stream, as after trailing zero
    // padding, that is a normal finish; anywhere else the check below the loop raises.
    if (keyword == nullptr) break;
    if (word == "NEW_LAYER") {
      const float z = static_cast<float>(parser.ReadInt32()) / Units;
      parser.ReadInt32();
      parser.ReadInt32();
      // The first value seeds the box. Without the flag, the zeros Box starts with would stretch
      // it to the origin.
      Box.Minimum.z = haveZ ? std::min(Box.Minimum.z, z) : z;
      Box.Maximum.z = haveZ ? std::max(Box.Maximum.z, z) : z;
      haveZ = true;
      Layers.push_back({z, parser.GetPosition()});
    } else if (IsBorder(keyword)) {
      const int32_t borders = parser.ReadInt32();
      // The least a border can take: a 4-byte point count, plus the flag byte in version 4.
      CheckRemaining(parser, borders, Version4 ? 5 : 4);
      for (int32_t b = 0; b < borders; ++b) {
        if (Version4) parser.ReadByte();
        const int32_t n = ReadPointCount(parser);
        for (int32_t i = 0; i < n; ++i) {
          const float x = static_cast<float>(parser.ReadInt32()) / Units;
          const float y = static_cast<float>(parser.ReadInt32()) / Units;
          Box.Minimum.x = haveXY ? std::min(Box.Minimum.x, x) : x;
          Box.Maximum.x = haveXY ? std::max(Box.Maximum.x, x) : x;
          Box.Minimum.y = haveXY ? std::min(Box.Minimum.y, y) : y;
          Box.Maximum.y = haveXY ? std::max(Box.Maximum.y, y) : y;
          haveXY = true;
        }
      }
    } else {
      // The fields must be consumed although nothing uses them, or their bytes would be taken for
      // the next keyword.
      for (int32_t i = 0; i < keyword->Fields; ++i) parser.ReadInt32();
    }
  }
  if (!parser.IsEOF()) ParseError(parser);
  if (progress != nullptr) progress->PopInterval();
}

std::unique_ptr<TQGS_CLSFile> TQGS_CLSFile::CreateFromFile(const std::string& fileName,
                                                           TProgressHandler* progress) {
  auto* stream = new TUniCodeFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  return std::make_unique<TQGS_CLSFile>(stream, true, progress, nullptr);
}

const TQGS_CLSLayerEntry& TQGS_CLSFile::Entry(int32_t layer) const {
  if (layer < 0 || layer >= static_cast<int32_t>(Layers.size()))
    throw EKorvane("List index out of bounds (" + std::to_string(layer) + ")");
  return Layers[layer];
}

float TQGS_CLSFile::GetLayerZ(int32_t layer) { return Entry(layer).Z; }

void TQGS_CLSFile::LoadSlice(int32_t layer, TQGS_Slice& target, bool, const TQGS_Position* position,
                             TQGS_CalculationState*) {
  TStream& s = *GetStream();
  // Each call reads from the stored position of its layer, so layers can be loaded in any order,
  // but all calls move the one shared stream.
  s.SetPosition(Entry(layer).Position);
  TCLSFileParser parser(s);
  while (!parser.IsEOF()) {
    const std::string word = parser.ReadKeyword();
    // The layer ends where the next one starts, or where no further word can be read.
    if (word.empty() || word == "NEW_LAYER") return;
    const TKeyword* keyword = FindKeyword(word);
    if (keyword == nullptr) ParseError(parser);
    if (!IsBorder(keyword)) {
      for (int32_t i = 0; i < keyword->Fields; ++i) parser.ReadInt32();
      continue;
    }
    const int32_t borders = parser.ReadInt32();
    CheckRemaining(parser, borders, Version4 ? 5 : 4);
    for (int32_t b = 0; b < borders; ++b) {
      const bool closed = Version4 ? parser.ReadByte() != 0 : true;
      const int32_t n = ReadPointCount(parser);
      // The contour is added before its points are known, so a border with a count of 0 yields an
      // empty contour.
      TQGS_SliceContour* contour = target.AddContour();
      int32_t first[2] = {0, 0}, last[2] = {0, 0};
      for (int32_t i = 0; i < n; ++i) {
        last[0] = parser.ReadInt32();
        last[1] = parser.ReadInt32();
        if (i == 0) std::copy(last, last + 2, first);
        target.AddPoint(contour, position, static_cast<float>(last[0]) / Units,
                        static_cast<float>(last[1]) / Units);
      }
      // The raw integers are compared, so the test is exact and free of rounding. A square stored
      // as (0,0), (10000,0), (10000,10000), (0,10000) gains a fifth point (0,0); a single point
      // equals itself and gains none.
      if (closed && n > 0 && (first[0] != last[0] || first[1] != last[1]))
        target.AddPoint(contour, position, static_cast<float>(first[0]) / Units,
                        static_cast<float>(first[1]) / Units);
    }
  }
}
