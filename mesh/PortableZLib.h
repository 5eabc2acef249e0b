// zlib streams of the compact mesh format: a compressing stream that counts the bytes it was
// given (the writer takes its offsets from that count) and the inflation of a whole zlib stream
// into memory, where the readers of the mesh information may seek.
#pragma once

#include "foundation/Stream.h"

#include <cstdint>
#include <memory>
#include <span>

// Corrupt compressed data, or data that inflates beyond the allowed size.
class EZDecompressionError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

class EZCompressionError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// Compresses everything written into one zlib stream (RFC 1950: header, deflate data, Adler-32)
// on the target, which it does not own. Write only: the position is the number of uncompressed
// bytes written, and no other seek is possible. The bytes are collected and compressed as a
// whole by Finish, which writes the zlib stream; a stream freed without Finish writes nothing.
//
// The compressor is libdeflate; the stream carries the header of zlib's maximum level and is
// read by every zlib reader. Given several levels, Finish compresses at each and writes the
// smallest result.
class TPortableZCompressionStream : public TStream {
public:
  static constexpr int MaximumLevel = 12;
  // The levels of the compact mesh streams: libdeflate's greedy and lazy parsings, the smaller
  // of the two. On mesh data that is smaller than zlib's level 9 (and mostly within a few per
  // cent of libdeflate's level 12) at a sixth of the time of level 12.
  static constexpr int CompactLevels[2] = {1, 6};

  // level 0 .. 12 (libdeflate's scale; 1 .. 9 compress about as zlib's levels do). Raises
  // "Invalid compression level" for any other, and for an empty list of levels.
  TPortableZCompressionStream(TStream& target, int level);
  TPortableZCompressionStream(TStream& target, std::span<const int> levels);
  ~TPortableZCompressionStream() override;
  TPortableZCompressionStream(const TPortableZCompressionStream&) = delete;
  TPortableZCompressionStream& operator=(const TPortableZCompressionStream&) = delete;

  // Raises "Invalid stream operation".
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Only Seek(0, soCurrent), which returns the count; anything else raises
  // "Invalid stream operation".
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return BytesWritten; }

  // Flushes the rest of the compressed data and the trailer into the target. Writing after it
  // raises; calling it again does nothing.
  void Finish();

private:
  struct TState;

  TStream& Target;
  std::unique_ptr<TState> State;
  int64_t BytesWritten = 0;
  bool Finished = false;
};

// The inflated bytes of a zlib stream, read only: a stream over them that the mesh readers may
// seek in.
class TInflatedStream : public TStream {
public:
  TInflatedStream(std::unique_ptr<uint8_t[]> bytes, int64_t size);

  int64_t Read(void* buffer, int64_t count) override;
  // Raises "Invalid stream operation".
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return Size; }

private:
  std::unique_ptr<uint8_t[]> Bytes;
  int64_t Size;
  int64_t Position = 0;
};

// Inflates the zlib stream that starts at the source's position and leaves the source right
// after the stream's last byte. Raises EZDecompressionError for corrupt data and for more than
// maxSize inflated bytes, and EReadError when the source ends inside the stream.
//
// The rest of the source is read into memory and inflated in one call (libdeflate); a stream
// that this does not take whole (corrupt, cut short) is read again piece by piece (zlib), which
// tells the errors apart.
std::unique_ptr<TInflatedStream> PortableZInflate(TStream& source, int64_t maxSize);
// The same, written into the target.
void PortableZDecompress(TStream& source, TStream& target, int64_t maxSize);
