// The buffered byte reader the slice-file readers walk their files with: a stream (not owned)
// read in pieces, with a 64-bit position.
#pragma once

#include <cstdint>
#include <vector>

class TStream;

class TBufferReader {
public:
  // Reads from the stream's position when created.
  explicit TBufferReader(TStream& stream, int32_t bufferSize = 8192);

  // The next unread byte without consuming it; -1 at the end of the stream.
  int32_t Peek();
  // Consumes the byte Peek returned.
  void Advance() { ++Index; }
  int64_t GetPosition() const { return BufferStart + Index; }
  int64_t GetSize() const { return Size; }
  int64_t GetRemaining() const { return Size - GetPosition(); }
  // Inside the buffer only the index moves; a position beyond the end of the stream is
  // ignored.
  void Seek(int64_t position);
  // Copies up to count bytes; fewer only at the end of the stream.
  int64_t Read(void* target, int64_t count);

private:
  bool Fill();

  TStream& Stream;
  int64_t Size;
  std::vector<uint8_t> Buffer;
  int64_t BufferStart;
  int32_t Filled = 0;
  int32_t Index = 0;
};
