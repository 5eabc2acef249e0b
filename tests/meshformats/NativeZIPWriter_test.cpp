/*
 * Writes ZIP archives into memory, files and simulated streams, then checks them byte by byte,
 * with a small ZIP64-aware reader, with the program's own unzip handler and with external tools.
 * Entries are added one after another and Finish then writes the directory and the end record,
 * after which nothing more can be added. The ZIP64 tests avoid gigabytes of data by means of a
 * source that only claims its size and a target that stores just the written chunks. Checks with
 * unzip and Python are skipped where these tools are missing.
 */
#include "meshformats/NativeZIPWriter.h"

#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "meshformats/UnzipHandler.h"
#include "tests/common/Bytes.h"
#include "tests/common/ScratchFolder.h"

#include "tests/RaisedMessage.h"
#include "tests/common/MissingTool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// The position stays behind the text. AddFile must go to the start of its source by itself, or the
// entries would come out empty.
TMemoryStream Source(const std::string& text) {
  TMemoryStream s;
  s.WriteString(text);
  return s;
}

// Every third byte comes from a fixed pseudo-random sequence and the others follow a repeating run
// of letters, so the text compresses in part. There is no outside seed: the same size gives the
// same text on every run.
std::string Pattern(size_t size) {
  std::string text(size, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    text[i] = static_cast<char>(i % 3 == 0 ? (x >> 16) : 'a' + i % 7);
  }
  return text;
}

// Copies the whole stream whatever its position is, so later writes to the archive do not change
// the result.
TBytes Bytes(TMemoryStream& s) { return TBytes(s.GetMemory(), s.GetMemory() + s.GetSize()); }


}  // namespace

TEST(NativeZIPWriter, CRC32OfCheckStringAndNoBuffer) {
  // 0xCBF43926 is the published CRC-32 of the digits 1 to 9. The next line reaches it in two
  // steps, passing the first result in as the start value of the second call.
  EXPECT_EQ(UpdateZipCRC32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(UpdateZipCRC32(UpdateZipCRC32(0, "1234", 4), "56789", 5), 0xCBF43926u);
  // A null buffer gives 0 whatever the running value and the length are, just as zlib's crc32
  // does.
  EXPECT_EQ(UpdateZipCRC32(0x1234, nullptr, 5), 0u);
}

// unzip and Python's zipfile accept stored and deflated archives of 0 to 3 entries, one of
// them crossing the 64 KiB buffers; Python also compares the contents.
TEST(NativeZIPWriter, ToolsAcceptArchives) {
  if (std::system("unzip -v >/dev/null 2>&1") != 0 || std::system("/usr/bin/python3 -V >/dev/null 2>&1") != 0)
    KORVANE_SKIP_MISSING("unzip or python3 missing");
  const std::vector<std::string> contents = {"", Pattern(70000), "solid x\nendsolid x\n"};
  TScratchFolder folder;
  // One script checks all archives. It expects forward slashes in the names and cuts the list of
  // checksums to the number of members, so an archive with two entries is held against the first
  // two contents.
  std::string check = "import zipfile,sys,zlib\nfor a in sys.argv[1:]:\n z=zipfile.ZipFile(a)\n assert z.testzip() is None\n"
                      " n=z.namelist(); assert n==['Parts/P%d.stl'%i for i in range(len(n))], n\n"
                      " assert [zlib.crc32(z.read(x)) for x in n]==[";
  for (const std::string& c : contents) check += std::to_string(UpdateZipCRC32(0, c.data(), c.size())) + ",";
  check += "][:len(n)]\n";
  std::ofstream(folder.File("check.py")) << check;
  std::string archives;
  for (bool compress : {false, true})
    for (size_t count = 0; count <= 3; ++count) {
      SCOPED_TRACE(std::to_string(count) + (compress ? " deflated" : " stored"));
      TMemoryStream archive;
      TNativeZIPWriter writer(archive, false, compress);
      for (size_t i = 0; i < count; ++i) {
        TMemoryStream source = Source(contents[i]);
        // The name goes in with a backslash and must be stored with a slash, which is what the
        // script's "Parts/P%d.stl" looks for.
        writer.AddFile(source, "Parts\\P" + std::to_string(i) + ".stl", {2024, 5, 17, 13, 45, 30}, nullptr);
      }
      writer.Finish();
      const std::string path = folder.File(std::to_string(count) + (compress ? "d" : "s") + ".zip");
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(archive.GetMemory()), archive.GetSize());
      archives += " " + path;
      // Info-ZIP reports an archive without members as a warning (exit code 1).
      EXPECT_EQ(std::system(("unzip -tqq " + path + " >/dev/null 2>&1").c_str()), count == 0 ? 1 << 8 : 0);
    }
  EXPECT_EQ(std::system(("/usr/bin/python3 " + folder.File("check.py") + archives).c_str()), 0);
}

TEST(NativeZIPWriter, HeaderFieldsAndLayout) {
  TMemoryStream archive;
  // The archive does not begin at the start of the stream. Offsets in the headers must be counted
  // from position 1000, where the writer was created.
  archive.WriteString(std::string(1000, 'x'));
  TNativeZIPWriter writer(archive, false, false);
  TMemoryStream a = Source("hello"), b = Source("");
  writer.AddFile(a, "Parts\\Part1.stl", {2024, 5, 17, 13, 45, 31}, nullptr);
  // ZIP dates begin in 1980, so a date in 1975 cannot be expressed and both fields stay 0.
  writer.AddFile(b, "e", {1975, 1, 1, 0, 0, 0}, nullptr);
  writer.Finish();
  // A second Finish must add nothing; the exact position of the end record below would show
  // another directory.
  writer.Finish();
  const TBytes bytes = Bytes(archive);
  ASSERT_EQ(writer.GetEntryCount(), 2);
  const TZipCreatorEntry& e0 = writer.GetEntry(0);
  EXPECT_EQ(e0.Name, "Parts/Part1.stl");
  EXPECT_EQ(e0.Offset, 0u);
  EXPECT_EQ(e0.CRC32, UpdateZipCRC32(0, "hello", 5));
  EXPECT_EQ(e0.CompressedSize, 5u);
  // The time is packed as hours from bit 11, minutes from bit 5 and seconds halved: 26624 + 1440 +
  // 15 = 28079. The odd second is lost, so 31 reads back as 30.
  EXPECT_EQ(e0.Time, 31 / 2 + 45 * 32 + 13 * 2048);
  // Years count from 1980, so 2024 is 44 and the field is 22528 + 160 + 17 = 22705.
  EXPECT_EQ(e0.Date, 17 + 5 * 32 + 44 * 512);
  const TZipCreatorEntry& e1 = writer.GetEntry(1);
  // The first entry takes a 30-byte header, 15 bytes of name and 5 of data, so the second one
  // starts at 50.
  EXPECT_EQ(e1.Offset, 30u + 15 + 5);
  EXPECT_EQ(e1.CRC32, 0u);
  EXPECT_EQ(e1.CompressedSize, 0u);
  EXPECT_EQ(e1.Time, 0);
  EXPECT_EQ(e1.Date, 0);
  // Local header at 1000: version 10, flags 0, stored, patched CRC and sizes, the name bytes.
  EXPECT_EQ(GetLE(bytes, 1000, 4), 0x04034B50u);
  EXPECT_EQ(GetLE(bytes, 1004, 2), 10u);
  EXPECT_EQ(GetLE(bytes, 1006, 2), 0u);
  EXPECT_EQ(GetLE(bytes, 1008, 2), 0u);
  EXPECT_EQ(GetLE(bytes, 1014, 4), e0.CRC32);
  EXPECT_EQ(GetLE(bytes, 1018, 4), 5u);
  EXPECT_EQ(GetLE(bytes, 1022, 4), 5u);
  EXPECT_EQ(std::string(bytes.begin() + 1030, bytes.begin() + 1045), "Parts/Part1.stl");
  EXPECT_EQ(std::string(bytes.begin() + 1045, bytes.begin() + 1050), "hello");
  // One central directory and one end record, offsets counted from the archive's start.
  const size_t dir = 1000 + 50 + 31;
  // Without an archive comment the end record is exactly 22 bytes long and closes the file. The
  // second entry before the directory has a one-letter name and no data, hence its 31 bytes above.
  const size_t end = bytes.size() - 22;
  EXPECT_EQ(end, dir + 46 + 15 + 46 + 1);
  EXPECT_EQ(GetLE(bytes, dir, 4), 0x02014B50u);
  EXPECT_EQ(GetLE(bytes, dir + 4, 2), 10u);
  EXPECT_EQ(GetLE(bytes, dir + 6, 2), 10u);
  EXPECT_EQ(GetLE(bytes, dir + 12, 2), e0.Time);
  EXPECT_EQ(GetLE(bytes, dir + 14, 2), e0.Date);
  EXPECT_EQ(GetLE(bytes, dir + 38, 4), 0x80u);
  // The first central header and its name take 46 + 15 bytes; the offset field lies 42 bytes into
  // the header that follows.
  EXPECT_EQ(GetLE(bytes, dir + 46 + 15 + 42, 4), 50u);
  EXPECT_EQ(GetLE(bytes, end, 4), 0x06054B50u);
  EXPECT_EQ(GetLE(bytes, end + 8, 2), 2u);
  EXPECT_EQ(GetLE(bytes, end + 10, 2), 2u);
  EXPECT_EQ(GetLE(bytes, end + 12, 4), 46u + 15 + 46 + 1);
  EXPECT_EQ(GetLE(bytes, end + 16, 4), dir - 1000);
}

TEST(NativeZIPWriter, DeflatedEntries) {
  TMemoryStream archive;
  TNativeZIPWriter writer(archive, false, true);
  TMemoryStream empty = Source("");
  writer.AddFile(empty, "empty", {}, nullptr);
  // The bytes are taken before the writer finishes, so they end with the entry's data: 30 bytes of
  // header, 5 of name, then the deflated block from index 35 on.
  const TBytes bytes = Bytes(archive);
  EXPECT_EQ(GetLE(bytes, 4, 2), 10u);
  EXPECT_EQ(GetLE(bytes, 8, 2), 8u);
  EXPECT_EQ(writer.GetEntry(0).CRC32, 0u);
  EXPECT_EQ(writer.GetEntry(0).UncompressedSize, 0u);
  EXPECT_EQ(writer.GetEntry(0).CompressedSize, 2u);  // zlib's final empty fixed block
  EXPECT_EQ(TBytes(bytes.begin() + 35, bytes.end()), (TBytes{0x03, 0x00}));
}

TEST(NativeZIPWriter, NameLengthAndFinishedErrors) {
  TMemoryStream archive;
  TNativeZIPWriter writer(archive, false, false);
  TMemoryStream source = Source("x");
  // 199 bytes is the longest name accepted. The loop below tries the nearest length above it and
  // the empty name.
  writer.AddFile(source, std::string(199, 'n'), {}, nullptr);
  for (const std::string& name : {std::string(200, 'n'), std::string()})
    EXPECT_EQ(RaisedMessage([&] { writer.AddFile(source, name, {}, nullptr); }), "ZIP Creator - invalid filename length!");
  writer.Finish();
  EXPECT_EQ(RaisedMessage([&] { writer.AddFile(source, "a", {}, nullptr); }), "ZIP Creator - file already finished!");
  // The refused calls must leave no entry behind, neither those with a wrong name nor the one
  // after Finish.
  EXPECT_EQ(writer.GetEntryCount(), 1);
}

TEST(NativeZIPWriter, ProgressEverySixteenBlocks) {
  struct TCase {
    size_t Size;
    std::vector<int32_t> Reports;
  };
  // Blocks are 64 KiB, so 2 MiB makes 32 of them and a report follows the 16th and the 32nd, at 50
  // and 100 percent. A source that does not fill even one block reports nothing.
  for (const TCase& c : {TCase{65535, {}}, TCase{2 * 1024 * 1024, {50, 100}}}) {
    std::vector<int32_t> reports;
    TProgressHandler progress([&](int32_t percent, const std::string&) { reports.push_back(percent); });
    // Anything reported while the handler was being set up is dropped, so the comparison covers
    // AddFile alone.
    reports.clear();
    TMemoryStream archive;
    TNativeZIPWriter writer(archive, false, false);
    TMemoryStream source = Source(std::string(c.Size, 'a'));
    writer.AddFile(source, "a", {}, &progress);
    EXPECT_EQ(reports, c.Reports) << c.Size;
  }
}

TEST(NativeZIPWriter, DestructorFinishesAndFreesOwnedTarget) {
  TMemoryStream archive;
  {
    // Nothing is added and Finish is not called. The 22 bytes checked below are the empty
    // archive's end record, written by the destructor.
    TNativeZIPWriter writer(archive, false, false);
  }
  EXPECT_EQ(archive.GetSize(), 22);
  EXPECT_EQ(GetLE(Bytes(archive), 0, 4), 0x06054B50u);
  auto* owned = new TMemoryStream;
  TNativeZIPWriter writer(*owned, true, false);  // freed by the writer; ASan sees a leak otherwise
}

namespace {

// A target of any size that keeps only what was written: each write is one chunk at its
// position (a rewrite at the same position replaces it). Positions may lie past 4 GiB.
class TSparseStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Chunks are keyed by their start, so patching a header works if the rewrite begins where the
    // header did. A write that begins inside an older chunk would be kept beside it, and Get would
    // then see the later start first.
    Chunks[Position] = TBytes(bytes, bytes + count);
    Position += count;
    Size = std::max(Size, Position);
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Position = origin == TSeekOrigin::soBeginning ? offset : origin == TSeekOrigin::soCurrent ? Position + offset : Size + offset;
    // A seek past the end already enlarges the stream. This lets a test place an entry near 4 GiB
    // without writing anything in between.
    Size = std::max(Size, Position);
    return Position;
  }
  int64_t GetSize() override { return Size; }

  // The value of size bytes at a position inside one written chunk.
  uint64_t Get(uint64_t at, int size) const {
    // upper_bound finds the first chunk that starts after the position, so the one before it is
    // the candidate: with chunks at 0 and 50, position 42 is looked up in the chunk at 0. If no
    // chunk starts at or before the position, there is nothing to step back to.
    auto chunk = Chunks.upper_bound(static_cast<int64_t>(at));
    if (chunk == Chunks.begin()) throw std::out_of_range("nothing written there");
    --chunk;
    return GetLE(chunk->second, at - static_cast<uint64_t>(chunk->first), size);
  }

  std::map<int64_t, TBytes> Chunks;
  int64_t Position = 0;
  int64_t Size = 0;
};

// A source that claims a size but holds only its text.
class TClaimingSource : public TStream {
public:
  TClaimingSource(int64_t claimed, const std::string& text) : Claimed(claimed), Text(text) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Reading ends with the text, not with the claimed size. With the text "x" a request for many
    // bytes gives 1 and the next gives 0, and the clamp also covers a position beyond the text.
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(Text.size()) - Position, 0, count);
    std::memcpy(buffer, Text.data() + Position, static_cast<size_t>(n));
    Position += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Position = origin == TSeekOrigin::soBeginning ? offset : origin == TSeekOrigin::soCurrent ? Position + offset : Claimed + offset;
    return Position;
  }
  // The writer sees this size before it reads, so it must choose the header form from the claim
  // and record the real length afterwards.
  int64_t GetSize() override { return Claimed; }
  int64_t Claimed;
  std::string Text;
  int64_t Position = 0;
};

// All ones in a 32-bit size or offset field sends the reader to the ZIP64 data. A real value of
// 4,294,967,295 therefore cannot stand in the field either.
constexpr uint64_t Mark = 0xFFFFFFFF;

// An archive as a reader that follows the format's ZIP64 rules sees it: the end record, the
// ZIP64 end record when a field of the end record is all ones, and every entry with the
// values of its ZIP64 extra field put in place of the all-ones fields.
struct TReadEntry {
  std::string Name;
  uint32_t CRC32;
  uint64_t CompressedSize, UncompressedSize, Offset;
  uint16_t Version;       // needed to extract, from the central header
  uint16_t LocalVersion;  // from the local header
  bool operator==(const TReadEntry&) const = default;
};

struct TReadArchive {
  bool Zip64End = false;
  uint64_t Count = 0;
  std::vector<TReadEntry> Entries;
};

// Reads the extra field's ZIP64 values for the fields that hold the mark, in order.
void TakeZip64Values(const TSparseStream& s, uint64_t extra, uint64_t extraSize, std::vector<uint64_t*> fields) {
  // Only marked fields have a value in the extra field, and the caller's order is kept for those
  // that remain. With just the offset marked, its value comes first.
  std::erase_if(fields, [](uint64_t* f) { return *f != Mark; });
  if (fields.empty()) return;
  ASSERT_EQ(s.Get(extra, 2), 1u);
  // The length in the record leaves out its own 4 bytes of ID and length: two values give 16 here
  // and 20 for the whole extra field.
  ASSERT_EQ(s.Get(extra + 2, 2), 8 * fields.size());
  ASSERT_EQ(extraSize, 4 + 8 * fields.size());
  for (size_t i = 0; i < fields.size(); ++i) *fields[i] = s.Get(extra + 4 + 8 * i, 8);
}

// Starts from the end record, as a ZIP reader does, follows it to the directory and from each
// central header to the local one. Deviations are reported with EXPECT, because ASSERT needs a
// function that returns void, so the walk goes on after a mismatch.
TReadArchive ReadArchive(const TSparseStream& s) {
  TReadArchive archive;
  const auto end = static_cast<uint64_t>(s.Size) - 22;
  EXPECT_EQ(s.Get(end, 4), 0x06054B50u);
  archive.Count = s.Get(end + 10, 2);
  uint64_t dirSize = s.Get(end + 12, 4), dirOffset = s.Get(end + 16, 4);
  if (archive.Count == 0xFFFF || dirSize == Mark || dirOffset == Mark) {
    // The ZIP64 locator is 20 bytes long and stands directly before the end record. Without its
    // signature the classic values are kept, even if one equals the mark.
    if (s.Get(end - 20, 4) == 0x07064B50u) {
      archive.Zip64End = true;
      const uint64_t record = s.Get(end - 20 + 8, 8);
      EXPECT_EQ(record, end - 20 - 56);
      EXPECT_EQ(s.Get(record, 4), 0x06064B50u);
      // The size in the ZIP64 end record leaves out its first 12 bytes, the signature and the size
      // field itself: 56 - 12 = 44.
      EXPECT_EQ(s.Get(record + 4, 8), 44u);
      EXPECT_EQ(s.Get(record + 12, 2), 45u);
      EXPECT_EQ(s.Get(record + 14, 2), 45u);
      // The entries on this disk and the entries in total must be equal, as the archive is in one
      // piece.
      EXPECT_EQ(s.Get(record + 24, 8), s.Get(record + 32, 8));
      archive.Count = s.Get(record + 32, 8);
      dirSize = s.Get(record + 40, 8);
      dirOffset = s.Get(record + 48, 8);
    }
  }
  uint64_t at = dirOffset;
  for (uint64_t i = 0; i < archive.Count; ++i) {
    EXPECT_EQ(s.Get(at, 4), 0x02014B50u);
    TReadEntry e;
    const uint64_t nameSize = s.Get(at + 28, 2), extraSize = s.Get(at + 30, 2);
    for (uint64_t k = 0; k < nameSize; ++k) e.Name += static_cast<char>(s.Get(at + 46 + k, 1));
    e.Version = static_cast<uint16_t>(s.Get(at + 6, 2));
    EXPECT_EQ(s.Get(at + 4, 2), e.Version);
    e.CRC32 = static_cast<uint32_t>(s.Get(at + 16, 4));
    e.CompressedSize = s.Get(at + 20, 4);
    e.UncompressedSize = s.Get(at + 24, 4);
    e.Offset = s.Get(at + 42, 4);
    // The order of the pointers is the order ZIP64 prescribes, uncompressed before compressed,
    // which is the reverse of the order in the header.
    TakeZip64Values(s, at + 46 + nameSize, extraSize, {&e.UncompressedSize, &e.CompressedSize, &e.Offset});
    // The local header agrees with the central one.
    const uint64_t local = e.Offset;
    EXPECT_EQ(s.Get(local, 4), 0x04034B50u);
    e.LocalVersion = static_cast<uint16_t>(s.Get(local + 4, 2));
    EXPECT_EQ(s.Get(local + 14, 4), e.CRC32);
    uint64_t compressed = s.Get(local + 18, 4), uncompressed = s.Get(local + 22, 4);
    EXPECT_EQ(compressed == Mark, uncompressed == Mark) << "a local ZIP64 extra holds both sizes";
    if (compressed == Mark) {
      // A local header has no offset field, so its ZIP64 extra holds the two sizes alone: 4 + 8 +
      // 8 = 20 bytes.
      EXPECT_EQ(s.Get(local + 28, 2), 20u);
      EXPECT_EQ(s.Get(local + 30 + nameSize, 2), 1u);
      uncompressed = s.Get(local + 30 + nameSize + 4, 8);
      compressed = s.Get(local + 30 + nameSize + 12, 8);
    }
    EXPECT_EQ(compressed, e.CompressedSize);
    EXPECT_EQ(uncompressed, e.UncompressedSize);
    archive.Entries.push_back(e);
    at += 46 + nameSize + extraSize;
  }
  // The walk must end exactly where the end record says the directory does; a wrong name or extra
  // length would shift it.
  EXPECT_EQ(at, dirOffset + dirSize);
  return archive;
}

// Writes one byte at 64 MiB and looks at the space really used. st_blocks counts units of 512
// bytes, and less than 1 MiB means the gap was left as a hole.
bool SparseFilesWork(const TScratchFolder& folder) {
  const std::string path = folder.File("hole");
  {
    TUniCodeFileStream file(path, fmCreate);
    file.SetPosition(int64_t{64} << 20);
    file.WriteString("x");
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && info.st_blocks * 512 < (int64_t{1} << 20);
}

}  // namespace

// Where the classic fields end, the writer turns to ZIP64: sizes from the worst size the
// source's size can give (its size stored, zlib's bound deflated), offsets and the directory's
// place once they reach the all-ones mark. The sources only claim their size.
TEST(NativeZIPWriter, Zip64WhereTheClassicFieldsEnd) {
  struct Case {
    const char* What;
    bool Compress;
    int64_t Claimed;
    int64_t HeaderAt;  // the target's position before the entry; the archive starts at 0
    bool Sizes64, Offset64, End64;
  };
  const int64_t m = static_cast<int64_t>(Mark);
  // A one-byte stored entry "x" named "a" takes 30 + 1 + 1 bytes.
  const std::vector<Case> cases = {
      {"small", false, 1, 0, false, false, false},
      {"stored just under the mark", false, m - 1, 0, false, false, false},
      {"stored at the mark", false, m, 0, true, false, false},
      {"deflated where the bound reaches the mark", true, m - 0x100000, 0, true, false, false},
      {"directory just under the mark", false, 1, m - 33, false, false, false},
      {"directory at the mark", false, 1, m - 32, false, false, true},
      {"header just under the mark", false, 1, m - 1, false, false, true},
      {"header at the mark", false, 1, m, false, true, true},
      {"both", false, m, m + 5, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TSparseStream target;
    TNativeZIPWriter writer(target, false, c.Compress);
    TMemoryStream first = Source("first");
    writer.AddFile(first, "first", {}, nullptr);
    // The position moves forward only. For the small cases HeaderAt lies before the end of the
    // first entry, and going back there would overwrite it.
    target.SetPosition(std::max<int64_t>(c.HeaderAt, target.Position));
    TClaimingSource source(c.Claimed, "x");
    writer.AddFile(source, "a", {}, nullptr);
    writer.Finish();

    const TZipCreatorEntry& e = writer.GetEntry(1);
    EXPECT_EQ(e.Zip64, c.Sizes64);
    // However much the source claimed, the entry records the one byte that was read.
    EXPECT_EQ(e.UncompressedSize, 1u);
    EXPECT_EQ(e.Offset, std::max<uint64_t>(c.HeaderAt, 30 + 5 + writer.GetEntry(0).CompressedSize));
    const TReadArchive read = ReadArchive(target);
    EXPECT_EQ(read.Zip64End, c.End64);
    ASSERT_EQ(read.Entries.size(), 2u);
    // Version 45 is what ZIP64 needs. The central header asks for it because of sizes or offset,
    // the local header because of sizes alone, which is why the two versions can differ in the
    // last check.
    const uint16_t version = c.Sizes64 || c.Offset64 ? 45 : 10;
    EXPECT_EQ(read.Entries[0], (TReadEntry{"first", writer.GetEntry(0).CRC32, writer.GetEntry(0).CompressedSize, 5, 0, 10, 10}));
    EXPECT_EQ(read.Entries[1], (TReadEntry{"a", e.CRC32, e.CompressedSize, 1, e.Offset, version, c.Sizes64 ? uint16_t{45} : uint16_t{10}}));
  }
}

// 65,534 entries fit the end record; from 65,535 on (0xFFFF being the mark) the ZIP64 end
// record holds the count. Info-ZIP, Python's zipfile and the program's own unzip read that.
TEST(NativeZIPWriter, Zip64FromThe65535thEntry) {
  for (size_t count : {size_t{65534}, size_t{65535}}) {
    SCOPED_TRACE(count);
    TMemoryStream archive;
    {
      TNativeZIPWriter writer(archive, false, false);
      TMemoryStream empty;
      for (size_t i = 0; i < count; ++i) writer.AddFile(empty, std::to_string(i), {}, nullptr);
      writer.Finish();
    }
    TSparseStream copy;
    // The whole archive becomes a single chunk, so the reader can fetch values at any position
    // without regard to how the writer split its writes.
    copy.WriteBuffer(archive.GetMemory(), archive.GetSize());
    const TReadArchive read = ReadArchive(copy);
    EXPECT_EQ(read.Zip64End, count == 65535);
    EXPECT_EQ(read.Count, count);
    // For 65,535 entries the count and the 16-bit mark are the same number, so one comparison
    // serves both passes.
    EXPECT_EQ(GetLE(Bytes(archive), archive.GetSize() - 22 + 8, 2), count);
    // The slower checks below concern the ZIP64 form, so the smaller archive is done here.
    if (count < 65535) continue;

    TKorvaneUnzipHandler handler(archive);
    ASSERT_EQ(handler.GetCount(), 65535);
    EXPECT_EQ(handler.GetEntry(65534).Name, "65534");
    if (std::system("unzip -v >/dev/null 2>&1") != 0 || std::system("/usr/bin/python3 -V >/dev/null 2>&1") != 0)
      KORVANE_SKIP_MISSING("unzip or python3 missing");
    TScratchFolder folder;
    const std::string path = folder.File("many.zip");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(archive.GetMemory()), archive.GetSize());
    EXPECT_EQ(std::system(("unzip -tqq " + path + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(std::system(("/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                           "assert [i.filename for i in z.infolist()]==[str(i) for i in range(65535)]\" " + path).c_str()), 0);
  }
}

// Real archives with ZIP64 records: an entry whose source claimed more than 4 GiB (both
// headers carry ZIP64 sizes) and, in a sparse file, a second entry placed past 4 GiB.
TEST(NativeZIPWriter, ToolsReadZip64Archives) {
  const std::string text = Pattern(1000);
  TMemoryStream archive;
  {
    TNativeZIPWriter writer(archive, false, true);
    // The claim of 5 GiB forces ZIP64 sizes into both headers although just 1000 bytes follow.
    TClaimingSource source(int64_t{5} << 30, text);
    writer.AddFile(source, "big.stl", {}, nullptr);
    writer.Finish();
    ASSERT_TRUE(writer.GetEntry(0).Zip64);
  }
  TKorvaneUnzipHandler handler(archive);
  ASSERT_EQ(handler.GetCount(), 1);
  EXPECT_EQ(handler.GetEntry(0).Data.ToString(), text);

  if (std::system("unzip -v >/dev/null 2>&1") != 0 || std::system("/usr/bin/python3 -V >/dev/null 2>&1") != 0)
    KORVANE_SKIP_MISSING("unzip or python3 missing");
  TScratchFolder folder;
  const std::string sizes = folder.File("sizes.zip");
  std::ofstream(sizes, std::ios::binary).write(reinterpret_cast<const char*>(archive.GetMemory()), archive.GetSize());
  std::vector<std::string> paths = {sizes};
  // The second archive is over 4.5 GiB long by its file size. It is made only where the gap costs
  // no disk space.
  if (SparseFilesWork(folder)) {
    const std::string far = folder.File("far.zip");
    TUniCodeFileStream target(far, fmCreate);
    TNativeZIPWriter writer(target, false, true);
    TMemoryStream near = Source("near"), past = Source(text);
    writer.AddFile(near, "near.txt", {}, nullptr);
    // 9 << 29 is 4,831,838,208, above the 4,294,967,295 that a classic offset field can reach.
    target.SetPosition(int64_t{9} << 29);
    writer.AddFile(past, "big.stl", {}, nullptr);
    writer.Finish();
    EXPECT_EQ(writer.GetEntry(1).Offset, uint64_t{9} << 29);
    paths.push_back(far);

  }
  // The file stream above has gone out of scope by now, so the tools see the archive complete.
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(std::system(("unzip -tqq " + path + " >/dev/null 2>&1").c_str()), 0);
    // Both archives hold the same text under "big.stl", so one checksum, passed as a decimal
    // argument, fits either.
    EXPECT_EQ(std::system(("/usr/bin/python3 -c \"import zipfile,sys,zlib; z=zipfile.ZipFile(sys.argv[1]); "
                           "assert z.testzip() is None and zlib.crc32(z.read('big.stl'))==int(sys.argv[2])\" " + path + " " +
                           std::to_string(UpdateZipCRC32(0, text.data(), static_cast<int64_t>(text.size())))).c_str()), 0);
  }
}
