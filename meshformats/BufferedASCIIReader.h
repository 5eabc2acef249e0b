// Line reader over any stream for the text formats: reads the stream 1,024 bytes at a time and
// keeps a 64-bit position, so that a parser can note where a line ended and seek back to it.
#pragma once

#include <cstdint>
#include <string>

class TStream;

class TBufferedASCIIReader {
public:
  // Reads from the stream's current position (not owned); positions count from 0 there.
  explicit TBufferedASCIIReader(TStream& stream);

  // The bytes up to the next CR or LF (or the end of the data); the line end itself stays
  // unread. With skipLineEnds, CR and LF bytes are passed over first. Lines may be longer than
  // the buffer. At the end of the data the text is empty and IsEOF turns true.
  std::string ReadLine(bool skipLineEnds);
  // The position of the next unread byte (after a line: of the line end that follows it).
  int64_t GetPosition() const { return Position; }
  // Moves the stream there and empties the buffer; IsEOF stays as it was.
  void Seek(int64_t position);
  bool IsEOF() const { return AtEnd; }

private:
  static constexpr int32_t BufferSize = 1024;

  TStream& Stream;
  uint8_t Buffer[BufferSize];
  int32_t BufferPos = BufferSize;
  int32_t BufferFill = 0;
  bool AtEnd = false;
  int64_t Position = 0;
  int64_t BlockCount = 0;
  int64_t BasePosition = 0;
};
