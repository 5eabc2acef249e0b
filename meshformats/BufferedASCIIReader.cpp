// Buffered line reading. A line that runs to the end of a full buffer goes on in the next one;
// the pieces are joined in a loop, so that a line of any length costs no stack.
#include "meshformats/BufferedASCIIReader.h"

#include "foundation/Stream.h"

namespace {

bool IsLineEnd(uint8_t byte) { return byte == 10 || byte == 13; }

}  // namespace

TBufferedASCIIReader::TBufferedASCIIReader(TStream& stream) : Stream(stream) {}

std::string TBufferedASCIIReader::ReadLine(bool skipLineEnds) {
  std::string line;
  bool skip = skipLineEnds;
  for (;;) {
    if (BufferPos >= BufferSize) {
      BufferPos = 0;
      BufferFill = static_cast<int32_t>(Stream.Read(Buffer, BufferSize));
    }
    if (BufferFill <= 0 || BufferPos >= BufferFill) {
      AtEnd = true;
      return line;
    }
    if (skip) {
      while (BufferPos < BufferFill && IsLineEnd(Buffer[BufferPos])) ++BufferPos;
    }
    const int32_t start = BufferPos;
    while (BufferPos < BufferFill && !IsLineEnd(Buffer[BufferPos])) ++BufferPos;
    line.append(reinterpret_cast<const char*>(Buffer) + start, BufferPos - start);
    Position = BasePosition + BufferSize * BlockCount + BufferPos;
    if (BufferPos != BufferSize) return line;
    // The line ran to the end of a full buffer: it goes on in the next one, whose leading line
    // end (if any) ends it.
    ++BlockCount;
    skip = false;
  }
}

void TBufferedASCIIReader::Seek(int64_t position) {
  Stream.Seek(position, TSeekOrigin::soBeginning);
  Position = position;
  BasePosition = position;
  BlockCount = 0;
  BufferPos = BufferSize;
}
