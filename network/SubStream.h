// A read-only window on a parent stream: byte fields of a received packet are handed out
// through it without copying, so the parent must outlive it.
#pragma once

#include "foundation/Stream.h"

#include <cstdint>

class TSubStream : public TStream {
public:
  // Raises "substream exceeds parent stream!" when start + length runs past the parent's end.
  TSubStream(TStream* parent, int32_t length, int64_t start);

  // Reads at most up to the window's end.
  int64_t Read(void* buffer, int64_t count) override;
  // Raises "substream is read only".
  int64_t Write(const void* buffer, int64_t count) override;
  // The result is clamped to 0 .. Length. The offset is cut to 32 bits.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return Length; }
  int64_t GetPosition() override { return Position; }
  // Raises "substream is read only".
  void SetSize(int64_t newSize) override;

private:
  TStream* Parent;
  int64_t Start;
  int32_t Length;
  int64_t Position = 0;
};
