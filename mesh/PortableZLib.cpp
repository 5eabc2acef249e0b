// The zlib compression stream (libdeflate) and the inflation of whole zlib streams (libdeflate,
// with zlib reading what libdeflate does not take) of the compact mesh format.
#include "mesh/PortableZLib.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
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

// What each thread keeps between streams: the libdeflate states and a few byte buffers. A
// project saves and loads hundreds of meshes, and fresh megabytes for each would have to be
// paged in anew every time. Buffers above 8 MiB are not kept.
class TThreadScratch {
public:
  std::vector<uint8_t> TakeBuffer() {
    if (Spare.empty()) return {};
    std::vector<uint8_t> buffer = std::move(Spare.back());
    Spare.pop_back();
    buffer.clear();
    return buffer;
  }
  void GiveBuffer(std::vector<uint8_t>&& buffer) {
    if (buffer.capacity() <= MaxKeptSize && Spare.size() < MaxKeptCount)
      Spare.push_back(std::move(buffer));
  }

  libdeflate_compressor* Compressor(int level) {
    auto& compressor = Compressors[static_cast<size_t>(level)];
    if (compressor == nullptr) compressor.reset(libdeflate_alloc_compressor(level));
    if (compressor == nullptr) throw std::bad_alloc();
    return compressor.get();
  }
  libdeflate_decompressor* Decompressor() {
    if (DecompressorState == nullptr) DecompressorState.reset(libdeflate_alloc_decompressor());
    if (DecompressorState == nullptr) throw std::bad_alloc();
    return DecompressorState.get();
  }

private:
  static constexpr size_t MaxKeptSize = size_t{8} << 20;
  static constexpr size_t MaxKeptCount = 4;

  struct TFreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  struct TFreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  std::vector<std::vector<uint8_t>> Spare;
  std::unique_ptr<libdeflate_compressor, TFreeCompressor>
      Compressors[TPortableZCompressionStream::MaximumLevel + 1];
  std::unique_ptr<libdeflate_decompressor, TFreeDecompressor> DecompressorState;
};

TThreadScratch& ThreadScratch() {
  thread_local TThreadScratch scratch;
  return scratch;
}

}  // namespace

struct TPortableZCompressionStream::TState {
  TState() : In(ThreadScratch().TakeBuffer()) {}
  ~TState() { ThreadScratch().GiveBuffer(std::move(In)); }
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;

  std::vector<int> Levels;
  std::vector<uint8_t> In;
};

TPortableZCompressionStream::TPortableZCompressionStream(TStream& target, int level)
    : TPortableZCompressionStream(target, std::span<const int>(&level, 1)) {}

TPortableZCompressionStream::TPortableZCompressionStream(TStream& target,
                                                         std::span<const int> levels)
    : Target(target), State(std::make_unique<TState>()) {
  if (levels.empty()) throw EZCompressionError("Invalid compression level");
  for (const int level : levels)
    if (level < 0 || level > MaximumLevel) throw EZCompressionError("Invalid compression level");
  State->Levels.assign(levels.begin(), levels.end());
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
  TThreadScratch& scratch = ThreadScratch();
  const std::vector<uint8_t>& in = State->In;
  std::vector<uint8_t> best = scratch.TakeBuffer();
  std::vector<uint8_t> out = scratch.TakeBuffer();
  bool found = false;
  for (const int level : State->Levels) {
    libdeflate_compressor* compressor = scratch.Compressor(level);
    out.resize(libdeflate_deflate_compress_bound(compressor, in.size()));
    const size_t size =
        libdeflate_deflate_compress(compressor, in.data(), in.size(), out.data(), out.size());
    if (size == 0) throw EZCompressionError("Invalid compression state");
    out.resize(size);
    if (!found || out.size() < best.size()) std::swap(best, out);
    found = true;
  }
  // The zlib wrapper: deflate with a 32 KiB window, the header of the maximum compression
  // level (as zlib's level 9 writes it; the field only informs), and the Adler-32 of the data.
  const uint8_t header[2] = {0x78, 0xDA};
  const uint32_t adler = libdeflate_adler32(1, in.data(), in.size());
  const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                              static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
  Target.WriteBuffer(header, 2);
  Target.WriteBuffer(best.data(), static_cast<int64_t>(best.size()));
  Target.WriteBuffer(trailer, 4);
  scratch.GiveBuffer(std::move(out));
  scratch.GiveBuffer(std::move(best));
  scratch.GiveBuffer(std::move(State->In));
  Finished = true;
}

TInflatedStream::TInflatedStream(std::unique_ptr<uint8_t[]> bytes, int64_t size)
    : Bytes(std::move(bytes)), Size(size) {}

int64_t TInflatedStream::Read(void* buffer, int64_t count) {
  const int64_t n = std::clamp<int64_t>(Size - Position, 0, std::max<int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, Bytes.get() + Position, static_cast<size_t>(n));
  Position += n;
  return n;
}

int64_t TInflatedStream::Write(const void*, int64_t) { InvalidOperation(); }

int64_t TInflatedStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                       : origin == TSeekOrigin::soCurrent ? Position
                                                          : Size;
  Position = std::max<int64_t>(base + offset, 0);
  return Position;
}

namespace {

// Inflates the rest of the source in one call. Empty, with the source back where it was, when
// the stream is not taken whole: corrupt, cut short, or larger than maxSize.
std::unique_ptr<TInflatedStream> InflateWhole(TStream& source, int64_t maxSize) {
  const int64_t start = source.GetPosition();
  const int64_t available = source.GetSize() - start;
  if (available <= 0) return nullptr;
  TThreadScratch& scratch = ThreadScratch();
  std::vector<uint8_t> in = scratch.TakeBuffer();
  in.resize(static_cast<size_t>(available));
  source.ReadBuffer(in.data(), available);
  // Mesh data inflates to about three times its size; the room doubles until it fits. The
  // room is not cleared: only what is inflated is ever touched.
  int64_t room = std::min(maxSize, std::max<int64_t>(4 * available, int64_t{1} << 16));
  for (;;) {
    std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(room)]);
    size_t used = 0;
    size_t produced = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(scratch.Decompressor(), in.data(), in.size(), out.get(),
                                      static_cast<size_t>(room), &used, &produced);
    if (result == LIBDEFLATE_SUCCESS) {
      scratch.GiveBuffer(std::move(in));
      source.SetPosition(start + static_cast<int64_t>(used));
      return std::make_unique<TInflatedStream>(std::move(out), static_cast<int64_t>(produced));
    }
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room >= maxSize) break;
    room = std::min(maxSize, 2 * room);
  }
  scratch.GiveBuffer(std::move(in));
  source.SetPosition(start);
  return nullptr;
}

}  // namespace

std::unique_ptr<TInflatedStream> PortableZInflate(TStream& source, int64_t maxSize) {
  if (std::unique_ptr<TInflatedStream> whole = InflateWhole(source, maxSize)) return whole;
  TMemoryStream data;
  PortableZDecompress(source, data, maxSize);
  auto bytes = std::make_unique<uint8_t[]>(static_cast<size_t>(data.GetSize()));
  std::memcpy(bytes.get(), data.GetMemory(), static_cast<size_t>(data.GetSize()));
  return std::make_unique<TInflatedStream>(std::move(bytes), data.GetSize());
}

void PortableZDecompress(TStream& source, TStream& target, int64_t maxSize) {
  if (const std::unique_ptr<TInflatedStream> whole = InflateWhole(source, maxSize)) {
    target.CopyFrom(*whole, whole->GetSize());
    return;
  }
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
