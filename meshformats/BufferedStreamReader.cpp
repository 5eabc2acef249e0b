// Buffered byte reading with a sticky failure flag.
#include "meshformats/BufferedStreamReader.h"

#include "foundation/Stream.h"

#include <algorithm>
#include <cstring>

// Serves reads and skips of any length from one buffer that is refilled only once it is used up.
// BufferPos starts at BufferSize, which marks the buffer as used up, so the first request fills it
// and construction reads nothing. Read and Skip both take their bytes through Available and
// advance BufferPos and Position together.
TBufferedStreamReader::TBufferedStreamReader(TStream& stream, int32_t bufferSize)
    : BufferSize(std::max(bufferSize, 1)),
      BufferPos(BufferSize),
      Position(stream.GetPosition()),
      Stream(stream),
      Buffer(static_cast<size_t>(BufferSize)) {}

int32_t TBufferedStreamReader::Available(int32_t n, bool& endOfData) {
  if (BufferPos >= BufferSize) {
    BufferPos = 0;
    BufferFill = static_cast<int32_t>(Stream.Read(Buffer.data(), BufferSize));
  }
  // After an empty refill BufferPos is 0 and BufferFill is not positive, so later calls report the
  // end again without touching the stream.
  endOfData = BufferFill <= 0;
  if (endOfData) return 0;
  // At the end of a short last buffer nothing is left, without a refill that would report it.
  return std::min(n, BufferFill - BufferPos);
}

int32_t TBufferedStreamReader::Read(void* destination, int32_t n) {
  auto* target = static_cast<uint8_t*>(destination);
  int32_t copied = 0;
  while (n > 0) {
    bool endOfData = false;
    const int32_t k = Available(n, endOfData);
    if (endOfData) Failed = true;
    if (k <= 0) break;
    std::memcpy(target + copied, Buffer.data() + BufferPos, static_cast<size_t>(k));
    BufferPos += k;
    Position += k;
    copied += k;
    n -= k;
  }
  return copied;
}

int32_t TBufferedStreamReader::ReadExact(void* destination, int32_t n) {
  const int32_t copied = Read(destination, n);
  // Catches the end inside a short buffer, which Read does not flag: with a buffer of 4 and 6
  // bytes of data, a seventh byte fails here but not in Read.
  if (copied < n) Failed = true;
  return copied;
}

void TBufferedStreamReader::Skip(int32_t n) {
  while (n > 0) {
    bool endOfData = false;
    const int32_t k = Available(n, endOfData);
    if (k <= 0) break;
    BufferPos += k;
    Position += k;
    n -= k;
  }
}
