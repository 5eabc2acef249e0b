// The buffered byte reader of the slice-file readers.
#include "slices/QGS_BufferReader.h"

#include "foundation/Stream.h"

#include <algorithm>
#include <cstring>

// Serves bytes from a buffer that is refilled from the stream on demand. BufferStart is the stream
// position of the buffer's first byte and Index the next unread one, so their sum is the reading
// position. Peek and Read refill once Index reaches Filled, while Seek only changes these fields.
TBufferReader::TBufferReader(TStream& stream, int32_t bufferSize)
    : Stream(stream),
      Size(stream.GetSize()),
      Buffer(static_cast<size_t>(std::max(bufferSize, 16))),
      BufferStart(stream.GetPosition()) {}

// Call only when Index equals Filled; otherwise adding Filled would skip the unread bytes.
bool TBufferReader::Fill() {
  BufferStart += Filled;
  Index = 0;
  Filled = 0;
  // Others may have moved the stream since the last piece.
  Stream.SetPosition(BufferStart);
  Filled = static_cast<int32_t>(
      std::max<int64_t>(Stream.Read(Buffer.data(), static_cast<int64_t>(Buffer.size())), 0));
  return Filled > 0;
}

int32_t TBufferReader::Peek() {
  if (Index >= Filled && !Fill()) return -1;
  return Buffer[Index];
}

void TBufferReader::Seek(int64_t position) {
  if (position < 0 || position > Size) return;
  // The end of the buffer counts as inside: Index then equals Filled, and the next access refills
  // from there.
  if (position >= BufferStart && position <= BufferStart + Filled) {
    Index = static_cast<int32_t>(position - BufferStart);
    return;
  }
  BufferStart = position;
  Filled = 0;
  Index = 0;
}

int64_t TBufferReader::Read(void* target, int64_t count) {
  auto* bytes = static_cast<uint8_t*>(target);
  int64_t done = 0;
  while (done < count) {
    if (Index >= Filled) {
      // A large rest goes straight from the stream.
      if (count - done >= static_cast<int64_t>(Buffer.size())) {
        const int64_t position = GetPosition();
        Stream.SetPosition(position);
        const int64_t got = std::max<int64_t>(Stream.Read(bytes + done, count - done), 0);
        // The empty buffer now starts behind the bytes delivered, so GetPosition stays right even
        // after a short read.
        BufferStart = position + got;
        Filled = 0;
        Index = 0;
        return done + got;
      }
      if (!Fill()) break;
    }
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(Filled - Index, count - done));
    std::memcpy(bytes + done, Buffer.data() + Index, static_cast<size_t>(n));
    Index += n;
    done += n;
  }
  return done;
}
