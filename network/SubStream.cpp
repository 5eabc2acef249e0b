// The read-only stream window.
#include "network/SubStream.h"

#include "foundation/KorvaneException.h"

#include <algorithm>

// Presents a fixed span of a parent stream as a stream of its own. Read moves the parent to Start
// + Position before it reads, so other users of the parent cannot shift the window, while the
// parent's own position changes with the read.
TSubStream::TSubStream(TStream* parent, int32_t length, int64_t start)
    : Parent(parent), Start(start), Length(length) {
  if (start + length > parent->GetSize()) throw EKorvane("substream exceeds parent stream!");
}

int64_t TSubStream::Read(void* buffer, int64_t count) {
  int64_t n = std::max<int64_t>(count, 0);
  // With Length 10 and Position 8, a request for 5 bytes is cut to 2; at the window's end it
  // becomes 0 and the parent is left alone.
  if (Position + n > Length) n = std::max<int64_t>(Length - Position, 0);
  if (n > 0) {
    Parent->SetPosition(Start + Position);
    n = Parent->Read(buffer, n);
    Position += n;
  }
  return n;
}

int64_t TSubStream::Write(const void*, int64_t) { throw EKorvane("substream is read only"); }

int64_t TSubStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t offset32 = static_cast<int32_t>(offset);
  int64_t position = offset32;
  if (origin == TSeekOrigin::soCurrent) position = Position + offset32;
  if (origin == TSeekOrigin::soEnd) position = Length + offset32;
  Position = std::clamp<int64_t>(position, 0, Length);
  return Position;
}

void TSubStream::SetSize(int64_t) { throw EKorvane("substream is read only"); }
