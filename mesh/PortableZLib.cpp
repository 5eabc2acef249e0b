// The zlib compression stream and whole-stream inflation of the compact mesh format.
#include "mesh/PortableZLib.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

constexpr size_t ChunkSize = 65536;

[[noreturn]] void InvalidOperation() { throw EZCompressionError("Invalid stream operation"); }

// Ends an inflate state on every way out.
class TInflater {
public:
  TInflater() {
    if (inflateInit(&Z) != Z_OK) throw EZDecompressionError("Invalid compressed data");
  }
  ~TInflater() { inflateEnd(&Z); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  z_stream Z{};
};

}  // namespace

struct TPortableZCompressionStream::TState {
  z_stream Z{};
  std::vector<Bytef> Out = std::vector<Bytef>(ChunkSize);
};

TPortableZCompressionStream::TPortableZCompressionStream(TStream& target, int level)
    : Target(target), State(std::make_unique<TState>()) {
  if (deflateInit(&State->Z, level) != Z_OK)
    throw EZCompressionError("Invalid compression level");
}

TPortableZCompressionStream::~TPortableZCompressionStream() { deflateEnd(&State->Z); }

int64_t TPortableZCompressionStream::Read(void*, int64_t) { InvalidOperation(); }

int64_t TPortableZCompressionStream::Write(const void* buffer, int64_t count) {
  if (Finished) InvalidOperation();
  if (count <= 0) return 0;
  // zlib counts in 32 bits: hand large buffers over in pieces.
  const auto* data = static_cast<const Bytef*>(buffer);
  int64_t left = count;
  while (left > 0) {
    const auto piece = static_cast<uInt>(std::min<int64_t>(left, 1 << 30));
    State->Z.next_in = const_cast<Bytef*>(data);
    State->Z.avail_in = piece;
    Deflate(Z_NO_FLUSH);
    data += piece;
    left -= piece;
  }
  BytesWritten += count;
  return count;
}

int64_t TPortableZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset != 0 || origin != TSeekOrigin::soCurrent) InvalidOperation();
  return BytesWritten;
}

void TPortableZCompressionStream::Finish() {
  if (Finished) return;
  State->Z.next_in = nullptr;
  State->Z.avail_in = 0;
  Deflate(Z_FINISH);
  Finished = true;
}

// Runs deflate until it has taken all input (and, finishing, written the trailer), passing
// every full or final output buffer to the target.
void TPortableZCompressionStream::Deflate(int flush) {
  z_stream& z = State->Z;
  for (;;) {
    z.next_out = State->Out.data();
    z.avail_out = static_cast<uInt>(State->Out.size());
    const int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR) throw EZCompressionError("Invalid compression state");
    Target.WriteBuffer(State->Out.data(), static_cast<int64_t>(State->Out.size() - z.avail_out));
    if (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) return;
  }
}

void PortableZDecompress(TStream& source, TStream& target, int64_t maxSize) {
  TInflater inflater;
  z_stream& z = inflater.Z;
  std::vector<Bytef> in(ChunkSize);
  std::vector<Bytef> out(ChunkSize);
  int64_t produced = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (z.avail_in == 0) {
      const int64_t got = source.Read(in.data(), static_cast<int64_t>(in.size()));
      if (got <= 0) throw EReadError("Stream read error");
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(got);
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
      throw EZDecompressionError("Invalid compressed data");
    const auto n = static_cast<int64_t>(out.size() - z.avail_out);
    produced += n;
    if (produced > maxSize) throw EZDecompressionError("Compressed data too large");
    target.WriteBuffer(out.data(), n);
  }
  // Give back what was read beyond the end of the zlib stream.
  if (z.avail_in > 0) source.Seek(-static_cast<int64_t>(z.avail_in), TSeekOrigin::soCurrent);
}
