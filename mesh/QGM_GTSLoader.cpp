// GTS text: lines are read from a 1 KiB buffer and joined across its boundary.
#include "mesh/QGM_GTSLoader.h"

#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/Stream.h"

namespace {

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

// Splits the text at its first blank: the head is returned, the text keeps the rest. Two
// blanks in a row leave an empty field, which then fails to convert.
std::string TakeField(std::string& text, const char* missingBlankMessage) {
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) throw EKorvane(missingBlankMessage);
  std::string head = text.substr(0, blank);
  text.erase(0, blank + 1);
  return head;
}

float ToSingle(const std::string& text) { return static_cast<float>(StrToFloat(text)); }

}  // namespace

TGtsFileLoader::TGtsFileLoader(TStream* stream, bool ownsStream)
    : Stream(stream), OwnsStream(ownsStream) {}

TGtsFileLoader::~TGtsFileLoader() {
  if (OwnsStream) delete Stream;
}

void TGtsFileLoader::ReadLine(bool skip, std::string& line) {
  line.clear();
  // A line that runs to the end of a full buffer goes on in the next one, where line breaks
  // are no longer skipped.
  for (bool skipBreaks = skip;; skipBreaks = false) {
    if (Position >= BufferSize) {
      ValidBytes = static_cast<int32_t>(Stream->Read(Buffer, BufferSize));
      Position = 0;
    }
    if (ValidBytes <= 0 || Position >= ValidBytes) {
      EndOfData = true;
      return;
    }
    if (skipBreaks)
      while (Position < ValidBytes && IsLineBreak(Buffer[Position])) ++Position;
    const int32_t start = Position;
    while (Position < ValidBytes && !IsLineBreak(Buffer[Position])) ++Position;
    line.append(Buffer + start, Buffer + Position);
    if (Position < BufferSize) return;
  }
}

bool TGtsFileLoader::ReadDataLine(std::string& line) {
  do {
    ReadLine(true, line);
  } while ((line.empty() || line[0] == '#') && !EndOfData);
  return EndOfData;
}

void TGtsFileLoader::ReadHeader() {
  static const char* const message = "invalid GTS header";
  std::string line;
  ReadDataLine(line);
  VertexCount = StrToInt(TakeField(line, message));
  EdgeCount = StrToInt(TakeField(line, message));
  FaceCount = StrToInt(line);
}

void TGtsFileLoader::ReadCoordinate(float& x, float& y, float& z) {
  static const char* const message = "invalid GTS coordinate";
  std::string line;
  ReadDataLine(line);
  x = ToSingle(TakeField(line, message));
  y = ToSingle(TakeField(line, message));
  z = ToSingle(line);
}

void TGtsFileLoader::ReadIndexPair(int32_t& first, int32_t& second) {
  std::string line;
  ReadDataLine(line);
  first = StrToInt(TakeField(line, "invalid GTS index pair"));
  second = StrToInt(line);
}

void TGtsFileLoader::ReadIndexTriple(int32_t& first, int32_t& second, int32_t& third) {
  static const char* const message = "invalid GTS index triple";
  std::string line;
  ReadDataLine(line);
  first = StrToInt(TakeField(line, message));
  second = StrToInt(TakeField(line, message));
  third = StrToInt(line);
}
