#include "meshformats/NativeZIPWriter.h"

#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <ctime>

namespace {

constexpr int64_t BufferSize = 65536;
constexpr uint16_t VersionNeeded = 10;
constexpr uint32_t ExternalAttributes = 0x80;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

using TLocalHeader = std::array<uint8_t, 30>;

TLocalHeader LocalHeader(const TZipCreatorEntry& e, uint16_t method) {
  TLocalHeader h{};
  Put32(&h[0], 0x04034B50);
  Put16(&h[4], VersionNeeded);
  Put16(&h[6], 0);
  Put16(&h[8], method);
  Put16(&h[10], e.Time);
  Put16(&h[12], e.Date);
  Put32(&h[14], e.CRC32);
  Put32(&h[18], e.CompressedSize);
  Put32(&h[22], e.UncompressedSize);
  Put16(&h[26], static_cast<uint16_t>(e.Name.size()));
  Put16(&h[28], 0);
  return h;
}

// Ends the deflate stream on every path out of an entry.
struct TDeflateGuard {
  z_stream* Stream = nullptr;
  ~TDeflateGuard() {
    if (Stream) deflateEnd(Stream);
  }
};

}  // namespace

TZipDateTime ZipLocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

void ZipDosDateTime(const TZipDateTime& dt, uint16_t& time, uint16_t& date) {
  if (dt.Year < 1980 || dt.Year > 2099) {
    time = 0;
    date = 0;
    return;
  }
  time = static_cast<uint16_t>(dt.Second / 2 + dt.Minute * 32 + dt.Hour * 2048);
  date = static_cast<uint16_t>(dt.Day + dt.Month * 32 + (dt.Year - 1980) * 512);
}

uint32_t UpdateZipCRC32(uint32_t crc, const void* buffer, int64_t length) {
  if (!buffer) return 0;
  const auto* p = static_cast<const Bytef*>(buffer);
  uLong c = crc;
  while (length > 0) {
    const auto chunk = static_cast<uInt>(std::min<int64_t>(length, 1 << 30));
    c = crc32(c, p, chunk);
    p += chunk;
    length -= chunk;
  }
  return static_cast<uint32_t>(c);
}

TNativeZIPWriter::TNativeZIPWriter(TStream& target, bool ownsTarget, bool compress)
    : FTarget(&target), FOwnsTarget(ownsTarget), FStart(target.GetPosition()), FCompress(compress) {}

TNativeZIPWriter::~TNativeZIPWriter() {
  try {
    if (FTarget && !FFinished) Finish();
  } catch (...) {
    // A destructor must not throw; callers who care call Finish themselves.
  }
  if (FOwnsTarget) delete FTarget;
}

void TNativeZIPWriter::AddFile(TStream& source, const std::string& name, const TZipDateTime& dateTime,
                               TProgressHandler* progress) {
  auto entry = std::make_unique<TZipCreatorEntry>();
  entry->Name = name;
  std::replace(entry->Name.begin(), entry->Name.end(), '\\', '/');
  if (entry->Name.empty() || entry->Name.size() >= 200) throw EKorvane("ZIP Creator - invalid filename length!");
  if (FFinished) throw EKorvane("ZIP Creator - file already finished!");

  // The fields hold 16-bit counts and 32-bit sizes and offsets: refuse what they cannot
  // hold before writing anything, rather than write a corrupt archive.
  const int64_t sourceSize = source.GetSize();
  const int64_t headerPos = FTarget->GetPosition();
  const uint64_t worstData = compressBound(static_cast<uLong>(std::max<int64_t>(sourceSize, 0)));
  if (FEntries.size() >= MaxEntries) throw EKorvane("ZIP Creator - too many files for a ZIP archive!");
  if (static_cast<uint64_t>(sourceSize) > MaxOffset ||
      static_cast<uint64_t>(headerPos - FStart) + 30 + entry->Name.size() + worstData > MaxOffset)
    throw EKorvane("ZIP Creator - archive larger than 4 GiB!");

  const uint16_t method = FCompress ? 8 : 0;
  source.SetPosition(0);
  entry->CompressedSize = static_cast<uint32_t>(sourceSize);
  entry->UncompressedSize = static_cast<uint32_t>(sourceSize);
  ZipDosDateTime(dateTime, entry->Time, entry->Date);

  TLocalHeader header = LocalHeader(*entry, method);
  FTarget->WriteBuffer(header.data(), header.size());
  FTarget->WriteString(entry->Name);

  // The two buffers live as long as the writer: many small entries cost no allocations.
  FInput.resize(BufferSize);
  FOutput.resize(BufferSize);
  std::vector<uint8_t>& input = FInput;
  std::vector<uint8_t>& output = FOutput;
  const int64_t dataStart = FTarget->GetPosition();

  z_stream zs{};
  TDeflateGuard guard;
  if (FCompress) {
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) < 0)
      throw EKorvane("could not init zlib");
    guard.Stream = &zs;
    zs.next_out = output.data();
    zs.avail_out = BufferSize;
  }

  const int64_t totalBlocks = sourceSize / BufferSize;
  int64_t blocks = 0;
  uint32_t crc = 0;
  uint64_t readTotal = 0;
  for (;;) {
    const int64_t count = source.Read(input.data(), BufferSize);
    if (count <= 0) break;
    readTotal += static_cast<uint64_t>(count);
    if (readTotal > MaxOffset) throw EKorvane("ZIP Creator - archive larger than 4 GiB!");
    ++blocks;
    if (blocks % 16 == 0 && progress && totalBlocks > 0)
      progress->SetProgress(static_cast<int32_t>(blocks * 100 / totalBlocks), "");
    crc = UpdateZipCRC32(crc, input.data(), count);
    if (!FCompress) {
      FTarget->WriteBuffer(input.data(), count);
      continue;
    }
    zs.next_in = input.data();
    zs.avail_in = static_cast<uInt>(count);
    while (zs.avail_in > 0) {
      if (deflate(&zs, Z_NO_FLUSH) < 0) throw EKorvane("could not init zlib");
      if (zs.avail_out == 0) {
        FTarget->WriteBuffer(output.data(), BufferSize);
        zs.next_out = output.data();
        zs.avail_out = BufferSize;
      }
    }
  }
  if (FCompress) {
    for (;;) {
      const int result = deflate(&zs, Z_FINISH);
      if (result < 0) throw EKorvane("zlib Error: " + std::to_string(result));
      if (result == Z_STREAM_END || zs.avail_out > 0) break;
      FTarget->WriteBuffer(output.data(), BufferSize);
      zs.next_out = output.data();
      zs.avail_out = BufferSize;
    }
    const int64_t filled = BufferSize - zs.avail_out;
    if (filled > 0) FTarget->WriteBuffer(output.data(), filled);
  }

  const int64_t compressed = FTarget->GetPosition() - dataStart;
  if (static_cast<uint64_t>(compressed) > MaxOffset) throw EKorvane("ZIP Creator - archive larger than 4 GiB!");
  entry->CRC32 = crc;
  entry->CompressedSize = static_cast<uint32_t>(compressed);
  // A source that changed size while being read is recorded as read.
  entry->UncompressedSize = static_cast<uint32_t>(readTotal);
  FTarget->SetPosition(headerPos);
  header = LocalHeader(*entry, method);
  FTarget->WriteBuffer(header.data(), header.size());
  FTarget->SetPosition(FTarget->GetSize());
  entry->Offset = static_cast<uint32_t>(headerPos - FStart);
  FEntries.push_back(std::move(entry));
}

void TNativeZIPWriter::Finish() {
  if (FFinished) return;
  const int64_t dirStart = FTarget->GetPosition();
  const uint16_t method = FCompress ? 8 : 0;
  std::vector<uint8_t> directory;
  for (const auto& e : FEntries) {
    std::array<uint8_t, 46> h{};
    Put32(&h[0], 0x02014B50);
    Put16(&h[4], VersionNeeded);
    Put16(&h[6], VersionNeeded);
    Put16(&h[8], 0);
    Put16(&h[10], method);
    Put16(&h[12], e->Time);
    Put16(&h[14], e->Date);
    Put32(&h[16], e->CRC32);
    Put32(&h[20], e->CompressedSize);
    Put32(&h[24], e->UncompressedSize);
    Put16(&h[28], static_cast<uint16_t>(e->Name.size()));
    Put32(&h[38], ExternalAttributes);
    Put32(&h[42], e->Offset);
    directory.insert(directory.end(), h.begin(), h.end());
    directory.insert(directory.end(), e->Name.begin(), e->Name.end());
  }
  const uint64_t dirOffset = static_cast<uint64_t>(dirStart - FStart);
  if (dirOffset > MaxOffset || directory.size() > MaxOffset - dirOffset)
    throw EKorvane("ZIP Creator - archive larger than 4 GiB!");
  std::array<uint8_t, 22> end{};
  Put32(&end[0], 0x06054B50);
  Put16(&end[8], static_cast<uint16_t>(FEntries.size()));
  Put16(&end[10], static_cast<uint16_t>(FEntries.size()));
  Put32(&end[12], static_cast<uint32_t>(directory.size()));
  Put32(&end[16], static_cast<uint32_t>(dirOffset));
  FTarget->WriteBuffer(directory.data(), static_cast<int64_t>(directory.size()));
  FTarget->WriteBuffer(end.data(), end.size());
  FFinished = true;
}
