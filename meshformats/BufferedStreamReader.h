// Byte reader over any stream for the binary and tokenised formats: refills a buffer of a
// chosen size and records in a flag when a read came up short, so that a parser can read many
// small items and test for the end once.
#pragma once

#include <cstdint>
#include <vector>

class TStream;

class TBufferedStreamReader {
public:
  // Reads from the stream's current position (not owned).
  TBufferedStreamReader(TStream& stream, int32_t bufferSize);

  // Copies up to n bytes and returns how many came. A request that finds no byte at a buffer
  // refill sets the failed flag.
  int32_t Read(void* destination, int32_t n);
  // Read, and the failed flag set when fewer than n bytes came.
  int32_t ReadExact(void* destination, int32_t n);
  // Passes over up to n bytes; stops at the end without setting the failed flag.
  void Skip(int32_t n);
  bool HasFailed() const { return Failed; }
  // The stream position at creation plus every byte read or skipped since.
  int64_t GetPosition() const { return Position; }

private:
  // Refills a used-up buffer and returns the bytes that can be taken now, at most n.
  int32_t Available(int32_t n, bool& endOfData);

  int32_t BufferSize;
  int32_t BufferPos;
  int32_t BufferFill = 0;
  int64_t Position;
  TStream& Stream;
  std::vector<uint8_t> Buffer;
  bool Failed = false;
};
