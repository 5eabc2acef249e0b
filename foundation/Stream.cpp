// The shared operations of the abstract byte stream.
#include "foundation/Stream.h"

#include <cstddef>

int64_t TStream::GetSize() {
  const int64_t position = Seek64(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek64(0, TSeekOrigin::soEnd);
  Seek64(position, TSeekOrigin::soBeginning);
  return size;
}

int64_t TStream::Seek(int32_t offset, uint16_t origin) {
  if (origin > 2) return 0;
  return Seek64(offset, static_cast<TSeekOrigin>(origin));
}

void TStream::SetSize(int32_t newSize) { SetSize64(newSize); }

int64_t TStream::GetPosition() { return Seek64(0, TSeekOrigin::soCurrent); }

void TStream::SetPosition(int64_t position) { Seek64(position, TSeekOrigin::soBeginning); }

// Streams such as pipes may deliver less than asked without being at the end: keep asking
// until a call delivers nothing.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* bytes = static_cast<std::byte*>(buffer);
  while (count > 0) {
    const int64_t n = Read(bytes, count);
    if (n <= 0) throw EReadError("Stream read error");
    bytes += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  const auto* bytes = static_cast<const std::byte*>(buffer);
  while (count > 0) {
    const int64_t n = Write(bytes, count);
    if (n <= 0) throw EWriteError("Stream write error");
    bytes += n;
    count -= n;
  }
}
