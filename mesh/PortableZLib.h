// zlib streams of the compact mesh format: a compressing stream that counts the bytes it was
// given (the writer takes its offsets from that count) and the inflation of a whole zlib stream
// into memory, where the readers of the mesh information may seek.
#pragma once

#include "foundation/Stream.h"

#include <cstdint>
#include <memory>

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
// The compressor is libdeflate: at its highest level it compresses smaller than zlib's level 9
// and several times faster, and its output is a plain zlib stream that every zlib reader reads.
class TPortableZCompressionStream : public TStream {
public:
  static constexpr int MaximumLevel = 12;

  // level 0 .. 12 (libdeflate's scale; 1 .. 9 compress about as zlib's levels do); the compact
  // mesh writer passes MaximumLevel.
  TPortableZCompressionStream(TStream& target, int level);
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

// Inflates the zlib stream that starts at the source's position into the target and leaves the
// source right after the stream's last byte. Raises EZDecompressionError for corrupt data and
// for more than maxSize inflated bytes, and EReadError when the source ends inside the stream.
void PortableZDecompress(TStream& source, TStream& target, int64_t maxSize);
