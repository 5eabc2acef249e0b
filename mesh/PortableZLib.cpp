// The zlib compression stream (libdeflate) and whole-stream inflation (zlib) of the compact
// mesh format.
#include "mesh/PortableZLib.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <new>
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
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> Compressor{
      nullptr, &libdeflate_free_compressor};
  std::vector<uint8_t> In;
};

TPortableZCompressionStream::TPortableZCompressionStream(TStream& target, int level)
    : Target(target), State(std::make_unique<TState>()) {
  if (level < 0 || level > MaximumLevel) throw EZCompressionError("Invalid compression level");
  State->Compressor.reset(libdeflate_alloc_compressor(level));
  if (State->Compressor == nullptr) throw std::bad_alloc();
}

TPortableZCompressionStream::~TPortableZCompressionStream() = default;

int64_t TPortableZCompressionStream::Read(void*, int64_t) { InvalidOperation(); }

int64_t TPortableZCompressionStream::Write(const void* buffer, int64_t count) {
  if (Finished) InvalidOperation();
  if (count <= 0) return 0;
  const auto* data = static_cast<const uint8_t*>(buffer);
  State->In.insert(State->In.end(), data, data + count);
  BytesWritten += count;
  return count;
}

int64_t TPortableZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset != 0 || origin != TSeekOrigin::soCurrent) InvalidOperation();
  return BytesWritten;
}

void TPortableZCompressionStream::Finish() {
  if (Finished) return;
  libdeflate_compressor* compressor = State->Compressor.get();
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor, State->In.size()));
  const size_t size =
      libdeflate_zlib_compress(compressor, State->In.data(), State->In.size(), out.data(), out.size());
  if (size == 0) throw EZCompressionError("Invalid compression state");
  State->In = {};
  Target.WriteBuffer(out.data(), static_cast<int64_t>(size));
  Finished = true;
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
