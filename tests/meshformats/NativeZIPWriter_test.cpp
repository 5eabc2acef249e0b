#include "meshformats/NativeZIPWriter.h"

#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "tests/common/Bytes.h"
#include "tests/common/ScratchFolder.h"

#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

TMemoryStream Source(const std::string& text) {
  TMemoryStream s;
  s.WriteString(text);
  return s;
}

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    text[i] = static_cast<char>(i % 3 == 0 ? (x >> 16) : 'a' + i % 7);
  }
  return text;
}

TBytes Bytes(TMemoryStream& s) { return TBytes(s.GetMemory(), s.GetMemory() + s.GetSize()); }


}  // namespace

TEST(NativeZIPWriter, CRC32OfCheckStringAndNoBuffer) {
  EXPECT_EQ(UpdateZipCRC32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(UpdateZipCRC32(UpdateZipCRC32(0, "1234", 4), "56789", 5), 0xCBF43926u);
  EXPECT_EQ(UpdateZipCRC32(0x1234, nullptr, 5), 0u);
}

// unzip and Python's zipfile accept stored and deflated archives of 0 to 3 entries, one of
// them crossing the 64 KiB buffers; Python also compares the contents.
TEST(NativeZIPWriter, ToolsAcceptArchives) {
  if (std::system("unzip -v >/dev/null 2>&1") != 0 || std::system("/usr/bin/python3 -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "unzip or python3 missing";
  const std::vector<std::string> contents = {"", Pattern(70000), "solid x\nendsolid x\n"};
  TScratchFolder folder;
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
  archive.WriteString(std::string(1000, 'x'));
  TNativeZIPWriter writer(archive, false, false);
  TMemoryStream a = Source("hello"), b = Source("");
  writer.AddFile(a, "Parts\\Part1.stl", {2024, 5, 17, 13, 45, 31}, nullptr);
  writer.AddFile(b, "e", {1975, 1, 1, 0, 0, 0}, nullptr);
  writer.Finish();
  writer.Finish();
  const TBytes bytes = Bytes(archive);
  ASSERT_EQ(writer.GetEntryCount(), 2);
  const TZipCreatorEntry& e0 = writer.GetEntry(0);
  EXPECT_EQ(e0.Name, "Parts/Part1.stl");
  EXPECT_EQ(e0.Offset, 0u);
  EXPECT_EQ(e0.CRC32, UpdateZipCRC32(0, "hello", 5));
  EXPECT_EQ(e0.CompressedSize, 5u);
  EXPECT_EQ(e0.Time, 31 / 2 + 45 * 32 + 13 * 2048);
  EXPECT_EQ(e0.Date, 17 + 5 * 32 + 44 * 512);
  const TZipCreatorEntry& e1 = writer.GetEntry(1);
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
  const size_t end = bytes.size() - 22;
  EXPECT_EQ(end, dir + 46 + 15 + 46 + 1);
  EXPECT_EQ(GetLE(bytes, dir, 4), 0x02014B50u);
  EXPECT_EQ(GetLE(bytes, dir + 4, 2), 10u);
  EXPECT_EQ(GetLE(bytes, dir + 6, 2), 10u);
  EXPECT_EQ(GetLE(bytes, dir + 38, 4), 0x80u);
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
  writer.AddFile(source, std::string(199, 'n'), {}, nullptr);
  for (const std::string& name : {std::string(200, 'n'), std::string()})
    EXPECT_EQ(RaisedMessage([&] { writer.AddFile(source, name, {}, nullptr); }), "ZIP Creator - invalid filename length!");
  writer.Finish();
  EXPECT_EQ(RaisedMessage([&] { writer.AddFile(source, "a", {}, nullptr); }), "ZIP Creator - file already finished!");
  EXPECT_EQ(writer.GetEntryCount(), 1);
}

TEST(NativeZIPWriter, ProgressEverySixteenBlocks) {
  struct TCase {
    size_t Size;
    std::vector<int32_t> Reports;
  };
  for (const TCase& c : {TCase{65535, {}}, TCase{2 * 1024 * 1024, {50, 100}}}) {
    std::vector<int32_t> reports;
    TProgressHandler progress([&](int32_t percent, const std::string&) { reports.push_back(percent); });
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
    TNativeZIPWriter writer(archive, false, false);
  }
  EXPECT_EQ(archive.GetSize(), 22);
  EXPECT_EQ(GetLE(Bytes(archive), 0, 4), 0x06054B50u);
  auto* owned = new TMemoryStream;
  TNativeZIPWriter writer(*owned, true, false);  // freed by the writer; ASan sees a leak otherwise
}

namespace {

// A target that only counts: writes advance the position, positions may be set anywhere.
class TCountingStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    Position += count;
    Size = std::max(Size, Position);
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Position = origin == TSeekOrigin::soBeginning ? offset : origin == TSeekOrigin::soCurrent ? Position + offset : Size + offset;
    Size = std::max(Size, Position);
    return Position;
  }
  int64_t GetSize() override { return Size; }
  int64_t Position = 0;
  int64_t Size = 0;
};

// A source that claims a size beyond 4 GiB.
class THugeSource : public TCountingStream {
public:
  int64_t GetSize() override { return 0x100000000ll + 1; }
};

}  // namespace

// What the 32-bit fields and the 16-bit count cannot hold is refused before anything is written.
TEST(NativeZIPWriter, RefusesWhatTheFieldsCannotHold) {
  {
    TCountingStream target;
    TNativeZIPWriter writer(target, false, false);
    THugeSource huge;
    EXPECT_EQ(RaisedMessage([&] { writer.AddFile(huge, "big", {}, nullptr); }), "ZIP Creator - archive larger than 4 GiB!");
    EXPECT_EQ(target.Size, 0);
    TMemoryStream small = Source("x");
    target.SetPosition(0xFFFFFFF0ll);
    EXPECT_EQ(RaisedMessage([&] { writer.AddFile(small, "late", {}, nullptr); }), "ZIP Creator - archive larger than 4 GiB!");
    EXPECT_EQ(target.Size, 0xFFFFFFF0ll);
    EXPECT_EQ(writer.GetEntryCount(), 0);
    // Header, name and the worst deflate size of one byte (14) end exactly at the limit.
    target.SetPosition(0xFFFFFFFFll - 30 - 4 - 14);
    writer.AddFile(small, "last", {}, nullptr);
    EXPECT_EQ(writer.GetEntryCount(), 1);
  }
  TCountingStream target;
  TNativeZIPWriter writer(target, false, false);
  TMemoryStream empty;
  for (size_t i = 0; i < TNativeZIPWriter::MaxEntries; ++i) writer.AddFile(empty, "e", {}, nullptr);
  const int64_t size = target.Size;
  EXPECT_EQ(RaisedMessage([&] { writer.AddFile(empty, "e", {}, nullptr); }), "ZIP Creator - too many files for a ZIP archive!");
  EXPECT_EQ(target.Size, size);
  writer.Finish();
}
