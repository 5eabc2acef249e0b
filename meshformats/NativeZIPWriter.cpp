/*
 * Writes a ZIP archive to a seekable stream, with its entries either stored or deflated. Each
 * added file goes out as a local header with provisional sizes, then its data; the writer then
 * seeks back and rewrites the header with the CRC and sizes it found. The entry records kept on
 * the way become the central directory when the archive is finished, after which nothing more can
 * be added. Offsets count from the target's position at construction, so an archive may start
 * behind other data.
 */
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
// The format version times ten: 45 is 4.5, the version that brought ZIP64.
constexpr uint16_t VersionZip64 = 45;
constexpr uint32_t ExternalAttributes = 0x80;
// A size, offset or entry count from the all-ones value of its classic field on is held in
// ZIP64 records, and the classic field holds that mark. Readers take a count of 0xFFFF for
// "see the ZIP64 record" (minizip for "unknown"), so 65,535 entries already need one.
constexpr uint64_t Zip64Mark = 0xFFFFFFFF;
constexpr uint64_t Zip64CountMark = 0xFFFF;
constexpr uint16_t Zip64ExtraID = 0x0001;
// Only a source that grows while it is read can outgrow the classic fields chosen for it.
const char* const GrewMessage = "ZIP Creator - source grew past 4 GiB while being added!";

// ZIP fields are little-endian. Writing byte by byte gives the same result on every host: 0x1234
// becomes 34 12.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

void Append(std::vector<uint8_t>& bytes, const uint8_t* data, size_t size) { bytes.insert(bytes.end(), data, data + size); }

// A ZIP64 extra field holding the given values in order.
std::vector<uint8_t> Zip64Extra(std::initializer_list<uint64_t> values) {
  std::vector<uint8_t> extra(4 + 8 * values.size());
  Put16(&extra[0], Zip64ExtraID);
  // The length field leaves out the four bytes of ID and length: two values make 20 bytes with 16
  // written here.
  Put16(&extra[2], static_cast<uint16_t>(8 * values.size()));
  uint8_t* p = &extra[4];
  for (uint64_t v : values) {
    Put64(p, v);
    p += 8;
  }
  return extra;
}

// The local header with the name and, for a ZIP64 entry, the extra field with both sizes.
std::vector<uint8_t> LocalHeader(const TZipCreatorEntry& e, uint16_t method) {
  // Both sizes go in whatever their values, so the header's length depends on the name and the
  // Zip64 flag alone. AddFile relies on this when it writes the header a second time over the
  // first.
  const std::vector<uint8_t> extra =
      e.Zip64 ? Zip64Extra({e.UncompressedSize, e.CompressedSize}) : std::vector<uint8_t>{};
  std::array<uint8_t, 30> h{};
  Put32(&h[0], 0x04034B50);
  Put16(&h[4], e.Zip64 ? VersionZip64 : VersionNeeded);
  // No flag is set: CRC and sizes stand in the header itself, with no data descriptor after the
  // data.
  Put16(&h[6], 0);
  Put16(&h[8], method);
  Put16(&h[10], e.Time);
  Put16(&h[12], e.Date);
  Put32(&h[14], e.CRC32);
  Put32(&h[18], static_cast<uint32_t>(e.Zip64 ? Zip64Mark : e.CompressedSize));
  Put32(&h[22], static_cast<uint32_t>(e.Zip64 ? Zip64Mark : e.UncompressedSize));
  Put16(&h[26], static_cast<uint16_t>(e.Name.size()));
  Put16(&h[28], static_cast<uint16_t>(extra.size()));
  std::vector<uint8_t> bytes(h.begin(), h.end());
  bytes.insert(bytes.end(), e.Name.begin(), e.Name.end());
  Append(bytes, extra.data(), extra.size());
  return bytes;
}

// The central directory header of an entry; sizes and offset that the classic fields cannot
// hold go into its ZIP64 extra field, in the order uncompressed size, compressed size, offset.
std::vector<uint8_t> CentralHeader(const TZipCreatorEntry& e, uint16_t method) {
  // An offset equal to the mark also needs ZIP64, since readers would take it for the mark.
  const bool offset64 = e.Offset >= Zip64Mark;
  std::vector<uint8_t> extra;
  if (e.Zip64 && offset64) extra = Zip64Extra({e.UncompressedSize, e.CompressedSize, e.Offset});
  else if (e.Zip64) extra = Zip64Extra({e.UncompressedSize, e.CompressedSize});
  else if (offset64) extra = Zip64Extra({e.Offset});
  const uint16_t version = extra.empty() ? VersionNeeded : VersionZip64;
  std::array<uint8_t, 46> h{};
  Put32(&h[0], 0x02014B50);
  Put16(&h[4], version);
  Put16(&h[6], version);
  Put16(&h[8], 0);
  Put16(&h[10], method);
  Put16(&h[12], e.Time);
  Put16(&h[14], e.Date);
  Put32(&h[16], e.CRC32);
  Put32(&h[20], static_cast<uint32_t>(e.Zip64 ? Zip64Mark : e.CompressedSize));
  Put32(&h[24], static_cast<uint32_t>(e.Zip64 ? Zip64Mark : e.UncompressedSize));
  Put16(&h[28], static_cast<uint16_t>(e.Name.size()));
  Put16(&h[30], static_cast<uint16_t>(extra.size()));
  // Bytes 32 to 37 stay zero: no entry comment, first disk, no internal attributes.
  Put32(&h[38], ExternalAttributes);
  Put32(&h[42], static_cast<uint32_t>(offset64 ? Zip64Mark : e.Offset));
  std::vector<uint8_t> bytes(h.begin(), h.end());
  bytes.insert(bytes.end(), e.Name.begin(), e.Name.end());
  Append(bytes, extra.data(), extra.size());
  return bytes;
}

// The ZIP64 end record and its locator, which precede the classic end record.
std::vector<uint8_t> Zip64End(uint64_t count, uint64_t dirSize, uint64_t dirOffset) {
  std::array<uint8_t, 56 + 20> r{};
  Put32(&r[0], 0x06064B50);
  // The record's size leaves out its signature and this field, 12 bytes in all, so 44 is written.
  Put64(&r[4], 56 - 12);
  Put16(&r[12], VersionZip64);
  Put16(&r[14], VersionZip64);
  // The count appears twice, for this disk and for the whole archive, which are the same here. The
  // disk numbers before it stay zero.
  Put64(&r[24], count);
  Put64(&r[32], count);
  Put64(&r[40], dirSize);
  Put64(&r[48], dirOffset);
  Put32(&r[56], 0x07064B50);
  // The ZIP64 end record follows directly on the directory: a directory of 200 bytes at 1000 puts
  // it at 1200.
  Put64(&r[56 + 8], dirOffset + dirSize);
  Put32(&r[56 + 16], 1);
  return std::vector<uint8_t>(r.begin(), r.end());
}

// Ends the deflate stream on every path out of an entry.
struct TDeflateGuard {
  // Set once deflateInit2 has succeeded; it stays null for stored entries, which have nothing to
  // end.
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
  // std::tm counts years from 1900 and months from 0.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

void ZipDosDateTime(const TZipDateTime& dt, uint16_t& time, uint16_t& date) {
  // The format counts years from 1980; years outside the range give zero for both fields. The
  // other members are not checked and must be in range, or they would spill into neighbouring
  // bits.
  if (dt.Year < 1980 || dt.Year > 2099) {
    time = 0;
    date = 0;
    return;
  }
  // Seconds are kept in steps of two. 13:45:30 gives 15 + 1440 + 26624 = 28079; 13:45:31 gives the
  // same.
  time = static_cast<uint16_t>(dt.Second / 2 + dt.Minute * 32 + dt.Hour * 2048);
  // Day 15, month 3 and 44 years past 1980 give 15 + 96 + 22528 = 22639.
  date = static_cast<uint16_t>(dt.Day + dt.Month * 32 + (dt.Year - 1980) * 512);
}

uint32_t UpdateZipCRC32(uint32_t crc, const void* buffer, int64_t length) {
  // As with zlib's crc32, a null buffer yields the start value 0, and the crc passed in is
  // dropped.
  if (!buffer) return 0;
  const auto* p = static_cast<const Bytef*>(buffer);
  uLong c = crc;
  while (length > 0) {
    // zlib takes the length as a uInt, so a longer buffer is fed in pieces of at most 1 GiB, each
    // continuing the CRC of the last.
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
  // Must come after Finish, which still writes to the target.
  if (FOwnsTarget) delete FTarget;
}

void TNativeZIPWriter::AddFile(TStream& source, const std::string& name, const TZipDateTime& dateTime,
                               TProgressHandler* progress) {
  auto entry = std::make_unique<TZipCreatorEntry>();
  entry->Name = name;
  std::replace(entry->Name.begin(), entry->Name.end(), '\\', '/');
  // The limit counts bytes, so 199 is the longest name. Both this test and the next come before
  // the first write, so a refused call leaves the target as it was.
  if (entry->Name.empty() || entry->Name.size() >= 200) throw EKorvane("ZIP Creator - invalid filename length!");
  if (FFinished) throw EKorvane("ZIP Creator - file already finished!");

  const int64_t sourceSize = std::max<int64_t>(source.GetSize(), 0);
  // Deflate can enlarge data that does not compress, so the worst case decides. The choice has to
  // be made before the header is written, because the ZIP64 field adds 20 bytes to it and the data
  // follows directly.
  const uint64_t worstData = FCompress ? compressBound(static_cast<uLong>(sourceSize)) : static_cast<uint64_t>(sourceSize);
  entry->Zip64 = worstData >= Zip64Mark;
  const uint16_t method = FCompress ? 8 : 0;
  // The source is read from its start, wherever the caller left it.
  source.SetPosition(0);
  entry->CompressedSize = static_cast<uint64_t>(sourceSize);
  entry->UncompressedSize = static_cast<uint64_t>(sourceSize);
  ZipDosDateTime(dateTime, entry->Time, entry->Date);

  const int64_t headerPos = FTarget->GetPosition();
  std::vector<uint8_t> header = LocalHeader(*entry, method);
  FTarget->WriteBuffer(header.data(), static_cast<int64_t>(header.size()));

  // The two buffers live as long as the writer: many small entries cost no allocations.
  FInput.resize(BufferSize);
  FOutput.resize(BufferSize);
  std::vector<uint8_t>& input = FInput;
  std::vector<uint8_t>& output = FOutput;
  const int64_t dataStart = FTarget->GetPosition();

  z_stream zs{};
  TDeflateGuard guard;
  if (FCompress) {
    // Negative window bits ask zlib for a raw deflate stream, without the zlib header and checksum
    // that ZIP entries do not have.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) < 0)
      throw EKorvane("could not init zlib");
    guard.Stream = &zs;
    zs.next_out = output.data();
    zs.avail_out = BufferSize;
  }

  // Counts full blocks, so a source below 64 KiB reports no progress. With 200 blocks the first
  // report comes at block 16 and says 8 percent.
  const int64_t totalBlocks = sourceSize / BufferSize;
  int64_t blocks = 0;
  uint32_t crc = 0;
  uint64_t readTotal = 0;
  for (;;) {
    const int64_t count = source.Read(input.data(), BufferSize);
    if (count <= 0) break;
    readTotal += static_cast<uint64_t>(count);
    if (!entry->Zip64 && readTotal >= Zip64Mark) throw EKorvane(GrewMessage);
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
    // Runs until deflate has taken the whole block. A full output buffer is written and reused; a
    // partly filled one carries over to the next block.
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
      if (result < 0) throw EKorvane("zlib Error: " + std::to_string(result) + ", " + zError(result));
      // A full buffer without the stream's end means that more output is waiting, so it is emptied
      // and deflate asked again. At the end, the last buffer, even an exactly full one, is left
      // for the write below.
      if (result == Z_STREAM_END || zs.avail_out > 0) break;
      FTarget->WriteBuffer(output.data(), BufferSize);
      zs.next_out = output.data();
      zs.avail_out = BufferSize;
    }
    const int64_t filled = BufferSize - zs.avail_out;
    if (filled > 0) FTarget->WriteBuffer(output.data(), filled);
  }

  const auto compressed = static_cast<uint64_t>(FTarget->GetPosition() - dataStart);
  if (!entry->Zip64 && compressed >= Zip64Mark) throw EKorvane(GrewMessage);
  entry->CRC32 = crc;
  entry->CompressedSize = compressed;
  // A source that changed size while being read is recorded as read.
  entry->UncompressedSize = readTotal;
  // The second header has the length of the first, so it replaces that one exactly and does not
  // touch the data behind it.
  FTarget->SetPosition(headerPos);
  header = LocalHeader(*entry, method);
  FTarget->WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
  // Back to the end of the stream, where the next local header or the directory goes.
  FTarget->SetPosition(FTarget->GetSize());
  entry->Offset = static_cast<uint64_t>(headerPos - FStart);
  // Listed last, so an entry that failed with an exception on the way does not appear in the
  // directory.
  FEntries.push_back(std::move(entry));
}

void TNativeZIPWriter::Finish() {
  if (FFinished) return;
  const int64_t dirStart = FTarget->GetPosition();
  const uint16_t method = FCompress ? 8 : 0;
  std::vector<uint8_t> directory;
  // The directory is gathered in memory and written with the end records in one call.
  for (const auto& e : FEntries) {
    const std::vector<uint8_t> header = CentralHeader(*e, method);
    Append(directory, header.data(), header.size());
  }
  const uint64_t count = FEntries.size();
  const uint64_t dirOffset = static_cast<uint64_t>(dirStart - FStart);
  const uint64_t dirSize = directory.size();
  // One value that reaches its mark is enough to need the ZIP64 records.
  if (count >= Zip64CountMark || dirOffset >= Zip64Mark || dirSize >= Zip64Mark) {
    const std::vector<uint8_t> zip64End = Zip64End(count, dirSize, dirOffset);
    Append(directory, zip64End.data(), zip64End.size());
  }
  std::array<uint8_t, 22> end{};
  Put32(&end[0], 0x06054B50);
  // The smaller of value and mark gives the classic field: 70,000 entries are written as 0xFFFF,
  // 500 as 500.
  Put16(&end[8], static_cast<uint16_t>(std::min(count, Zip64CountMark)));
  Put16(&end[10], static_cast<uint16_t>(std::min(count, Zip64CountMark)));
  Put32(&end[12], static_cast<uint32_t>(std::min(dirSize, Zip64Mark)));
  Put32(&end[16], static_cast<uint32_t>(std::min(dirOffset, Zip64Mark)));
  Append(directory, end.data(), end.size());
  FTarget->WriteBuffer(directory.data(), static_cast<int64_t>(directory.size()));
  // Set after the write, so when that raises, the destructor tries Finish once more.
  FFinished = true;
}
