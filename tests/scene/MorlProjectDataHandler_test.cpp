/*
 * Checks how a morlproject container lays out, opens, reads and extends its file, by comparing
 * exact byte positions and whole file contents. Tests typically save a small project through
 * CreateNew, AddEntry and finish, then read the bytes back or reopen them with CreateOpen or
 * CreateFromStream. Blobs computed from an index and a seed show whether an entry's data window
 * delivers the right bytes. Later tests put two containers on one file, swap files under their
 * names or limit the file size, to pin down who may write and what a failed save leaves. Two
 * hand-written streams imitate a source that runs dry and a huge project.
 */
#include "scene/MorlProjectDataHandler.h"

#include "foundation/FileStreams.h"
#include "scene/MorlProjectEntryInfos.h"
#include "tests/RaisedMessage.h"
#include "tests/common/Bytes.h"
#include "tests/common/FileAccess.h"
#include "tests/common/ScratchFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened yields an empty result rather than an error, so comparisons against
// known contents also catch an absent file.
TBytes ReadFile(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const std::string& fileName, const TBytes& bytes) {
  // Truncation matters where a test rewrites an existing project with fewer bytes. The data is
  // flushed when the stream goes out of scope, so it is on disk once the function returns.
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The blob's bytes are i * 7 + seed.
TMemoryStream Blob(int64_t size, uint8_t seed) {
  TMemoryStream stream;
  for (int64_t i = 0; i < size; ++i) {
    // The cast wraps modulo 256: with seed 0, index 37 gives 259, stored as 3. Two seeds that
    // differ modulo 256 differ at every index, so data of one entry cannot pass for data of
    // another.
    const auto byte = static_cast<uint8_t>(i * 7 + seed);
    stream.WriteBuffer(&byte, 1);
  }
  return stream;
}

TBytes ReadAll(TStream& stream) {
  TBytes bytes(static_cast<size_t>(stream.GetSize()));
  // The whole stream is read whatever its position was, and it is left at its end. Callers that go
  // on reading have to seek first.
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

TBytes Bytes(TMemoryStream& stream) { return ReadAll(stream); }

std::unique_ptr<TMorlProjectDataHandler_File> OpenBytes(const TBytes& bytes) {
  std::unique_ptr<TStream> stream = std::make_unique<TMemoryStream>();
  // Writing leaves the stream at its end, so CreateFromStream has to seek to the header itself. It
  // takes the stream over through the reference; the caller's pointer is empty afterwards.
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return TMorlProjectDataHandler_File::CreateFromStream(stream);
}

// A saved project of two entries: 1,000 and 40 data bytes with 144-byte records.
TBytes TwoEntryProject(const TScratchFolder& folder) {
  const std::string name = folder.File("two.morlproject");
  auto container = TMorlProjectDataHandler_File::CreateNew(name, 2);
  TMorlProjectDataHandlerEntryInfo_Mesh info;
  TMemoryStream first = Blob(1000, 1);
  TMemoryStream second = Blob(40, 2);
  container->AddEntry(first, info, 2);
  container->AddEntry(second, info, 2);
  // A new project appears under its name only with finish, so the file has to be read after it.
  // The result has its directory at 1700 and is 1700 + 2 * 96 = 1892 bytes long; the damage cases
  // build on these numbers.
  container->finish();
  return ReadFile(name);
}

// Delivers half of the bytes it claims to have.
class TShortStream : public TStream {
public:
  explicit TShortStream(int64_t size = 1000) : Size(size) {}
  int64_t Read(void* buffer, int64_t count) override {
    // With Size 1000 the data stops at 500. After a seek to the end the difference is negative,
    // and the clamp turns it into a read of 0 bytes.
    const int64_t n = std::clamp<int64_t>(Size / 2 - Position, 0, count);
    std::memset(buffer, 0x55, static_cast<size_t>(n));
    Position += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // The end is reported at the full Size, not at the half that can be read. A caller that sizes
    // its copy by it therefore runs into a short read.
    Position = origin == TSeekOrigin::soEnd ? Size + offset : offset;
    return Position;
  }

private:
  int64_t Size;
  int64_t Position = 0;
};

}  // namespace

TEST(MorlProjectDataHandler, EmptyProjectIsTheHeaderAlone) {
  TScratchFolder folder;
  const std::string name = folder.File("empty.morlproject");
  auto container = TMorlProjectDataHandler_File::CreateNew(name, 2);
  container->finish();
  EXPECT_EQ(container->GetEntryCount(), 0);

  const TBytes bytes = ReadFile(name);
  // 316 bytes are 60 bytes of fields and text followed by 256 zero bytes. The first entry of a new
  // project starts at this offset.
  ASSERT_EQ(bytes.size(), 316u);
  EXPECT_EQ(GetLE(bytes, 0, 4), 0x2A43E199u);
  EXPECT_EQ(GetLE(bytes, 4, 4), 2u);
  // The text fills its 36 bytes exactly, from 8 to 44, with no terminating zero in between.
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 44), "korvane Project File - scene archive");
  EXPECT_EQ(GetLE(bytes, 44, 4), 0u);
  // Without entries no directory is written: its position and the entry count are both 0.
  EXPECT_EQ(GetLE(bytes, 48, 8), 0u);
  EXPECT_EQ(GetLE(bytes, 56, 4), 0u);
  EXPECT_EQ(TBytes(bytes.begin() + 60, bytes.end()), TBytes(256, 0));
}

TEST(MorlProjectDataHandler, NewFileReusesTheSpaceOfEachReplacedDirectory) {
  struct Case {
    int64_t dataSize;
    int64_t dataPosition, metaPosition, directoryPosition, fileSize;
  };
  // The third blob is twice the size of the two-entry directory it overwrites: the metadata
  // goes behind it, and the blob stays whole.
  const Case cases[] = {
      {1000, 316, 1316, 1460, 1556},
      {40, 1460, 1556, 1700, 1892},
      {384, 1700, 2084, 2228, 2516},
  };
  TScratchFolder folder;
  const std::string name = folder.File("layout.morlproject");
  auto container = TMorlProjectDataHandler_File::CreateNew(name, 2);
  TMorlProjectDataHandlerEntryInfo_Mesh info;
  std::vector<TBytes> blobs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TMemoryStream data = Blob(c.dataSize, static_cast<uint8_t>(i));
    // Keeps a copy of the expected bytes, because the blob itself is gone at the end of the round
    // while the comparison comes after the file is reopened.
    blobs.push_back(Bytes(data));
    auto* entry = static_cast<TMorlProjectDataHandlerEntry_File*>(container->AddEntry(data, info, 2));
    EXPECT_EQ(entry->GetLocation().DataPosition, c.dataPosition) << i;
    EXPECT_EQ(entry->GetLocation().MetaPosition, c.metaPosition) << i;
    EXPECT_EQ(entry->GetLocation().MetaSize, 144) << i;
    EXPECT_EQ(container->GetDirectoryPosition(), static_cast<uint64_t>(c.directoryPosition)) << i;
    EXPECT_EQ(container->GetFileStream().GetSize(), c.fileSize) << i;
  }
  container->finish();

  const TBytes bytes = ReadFile(name);
  EXPECT_EQ(GetLE(bytes, 48, 8), 2228u);
  EXPECT_EQ(GetLE(bytes, 56, 4), 3u);
  // The first container still holds the file, so this second opener may only read, which is enough
  // here. Keeping the first alive also lets the UUIDs in memory be compared with those loaded from
  // disk.
  auto reopened = TMorlProjectDataHandler_File::CreateOpen(name);
  ASSERT_EQ(reopened->GetEntryCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    auto* entry = static_cast<TMorlProjectDataHandlerEntry_File*>(reopened->GetEntry(i));
    // A project built from nothing numbers its entries from 1 in the order they were added.
    EXPECT_EQ(entry->GetLocation().EntryID, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(entry->GetTypeID(), 2);
    EXPECT_TRUE(entry->GetUUID().IsEqual(container->GetEntry(i)->GetUUID()));
    EXPECT_EQ(ReadAll(entry->GetDataStream()), blobs[static_cast<size_t>(i)]) << i;
  }
}

TEST(MorlProjectDataHandler, DirectoryRecordsHoldTheStatedFields) {
  TScratchFolder folder;
  const TBytes bytes = TwoEntryProject(folder);
  auto container = OpenBytes(bytes);
  // Records are 96 bytes each and the directory of this project starts at 1700, so the second one
  // covers 1796 to 1892, the end of the file.
  const size_t record = 1700 + 96;  // the second record
  EXPECT_EQ(GetLE(bytes, record + 0, 4), 2u);
  // The metadata position comes before the data position in a record, although the data lies first
  // in the file: 1556 against 1460.
  EXPECT_EQ(GetLE(bytes, record + 4, 8), 1556u);
  EXPECT_EQ(GetLE(bytes, record + 12, 8), 1460u);
  EXPECT_EQ(GetLE(bytes, record + 20, 8), 40u);
  EXPECT_EQ(GetLE(bytes, record + 28, 4), 2u);
  // Read here as 8 bytes, which shows that the upper half is written as 0. On loading only the
  // lower half counts, as the damage test checks.
  EXPECT_EQ(GetLE(bytes, record + 32, 8), 144u);
  const auto& uuid = container->GetEntry(1)->GetUUID().GetBytes();
  EXPECT_TRUE(std::equal(uuid.begin(), uuid.end(), bytes.begin() + record + 40));
  // The fields end at 56, after the 16 UUID bytes. The remaining 40 bytes up to the record size
  // are written as zeros.
  EXPECT_EQ(TBytes(bytes.begin() + record + 56, bytes.begin() + record + 96), TBytes(40, 0));
}

TEST(MorlProjectDataHandler, SignDecidesWhetherAFileOpens) {
  struct Case {
    uint32_t sign;
    std::string message;
  };
  // The sign that is written and the one just below it are both accepted; the next higher one and
  // 0 are refused.
  const Case cases[] = {
      {0x2A43E199, ""},
      {0x2A43E198, ""},
      {0x2A43E19A, "invalid morlproject sign!"},
      {0, "invalid morlproject sign!"},
  };
  TScratchFolder folder;
  TBytes bytes = TwoEntryProject(folder);
  for (const Case& c : cases) {
    // Only the first four bytes change from round to round. The version field at offset 4 keeps
    // its 2, which is why both accepted signs report format version 2.
    PutLE(bytes, 0, c.sign, 4);
    std::unique_ptr<TMorlProjectDataHandler_File> container;
    EXPECT_EQ(RaisedMessage([&] { container = OpenBytes(bytes); }), c.message) << std::hex << c.sign;
    // After a refused sign the assignment never happened and the pointer is still null.
    if (container) {
      EXPECT_EQ(container->GetEntryCount(), 2);
      EXPECT_EQ(container->GetFormatVersion(), 2u);
    }
  }
}

TEST(MorlProjectDataHandler, DamagedFilesRaiseInsteadOfReadingOutside) {
  struct Case {
    const char* what;
    std::function<void(TBytes&)> damage;
    std::string message;
  };
  const size_t first = 1700;  // the first directory record
  // Each case breaks one field of a valid 1892-byte project. A count of 3 needs 3 * 96 = 288 bytes
  // from 1700, which ends at 1988 and so past the file. Metadata moved to 1890 would end at 2034.
  // The data position close to the top of 64 bits would wrap around to a small number if its size
  // were simply added, so the range check must not rely on that sum.
  const Case cases[] = {
      {"short header", [](TBytes& b) { b.resize(100); }, "invalid morlproject header!"},
      {"three bytes", [](TBytes& b) { b.resize(3); }, "invalid morlproject header!"},
      {"negative count", [](TBytes& b) { PutLE(b, 56, 0xFFFFFFFF, 4); }, "invalid morlproject directory!"},
      {"count beyond the file", [](TBytes& b) { PutLE(b, 56, 3, 4); }, "invalid morlproject directory!"},
      {"huge count", [](TBytes& b) { PutLE(b, 56, 0x7FFFFFFF, 4); }, "invalid morlproject directory!"},
      {"directory beyond the end", [](TBytes& b) { PutLE(b, 48, uint64_t{1} << 40, 8); }, "invalid morlproject directory!"},
      {"directory in the header", [](TBytes& b) { PutLE(b, 48, 100, 8); }, "invalid morlproject directory!"},
      {"truncated directory", [](TBytes& b) { b.pop_back(); }, "invalid morlproject directory!"},
      {"data beyond the end", [&](TBytes& b) { PutLE(b, first + 20, 100000, 8); }, "invalid morlproject entry!"},
      {"data position beyond", [&](TBytes& b) { PutLE(b, first + 12, ~uint64_t{0} - 10, 8); }, "invalid morlproject entry!"},
      {"metadata beyond the end", [&](TBytes& b) { PutLE(b, first + 4, 1890, 8); }, "invalid morlproject entry!"},
      {"negative metadata size", [&](TBytes& b) { PutLE(b, first + 32, 0xFFFFFFFF, 4); }, "invalid morlproject entry!"},
  };
  TScratchFolder folder;
  const TBytes good = TwoEntryProject(folder);
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so that damage does not add up and the message belongs
    // to one field.
    TBytes bytes = good;
    c.damage(bytes);
    EXPECT_EQ(RaisedMessage([&] { OpenBytes(bytes); }), c.message) << c.what;
  }
  // Only the low 32 bits of the metadata size count.
  TBytes bytes = good;
  // Offset 36 is the upper half of the 8-byte metadata size. Setting it leaves the size at 144,
  // whereas the same value at offset 32 gives a negative size and is refused.
  PutLE(bytes, first + 36, 0xFFFFFFFF, 4);
  EXPECT_EQ(RaisedMessage([&] { OpenBytes(bytes); }), "");
}

TEST(MorlProjectDataHandler, DataWindowClampsItsPositionAndIsReadOnly) {
  TScratchFolder folder;
  auto container = TMorlProjectDataHandler_File::CreateNew(folder.File("w.morlproject"), 2);
  TMorlProjectDataHandlerEntryInfo_Mesh info;
  TMemoryStream data = Blob(10, 0);
  TStream& window = container->AddEntry(data, info, 2)->GetDataStream();

  // The window counts from the start of the entry's data, not of the file, and ends after the
  // entry's 10 bytes even though the file goes on behind them.
  EXPECT_EQ(window.GetSize(), 10);
  EXPECT_EQ(window.Seek(20, TSeekOrigin::soBeginning), 10);
  EXPECT_EQ(window.Seek(-5, TSeekOrigin::soBeginning), 0);
  EXPECT_EQ(window.Seek(-3, TSeekOrigin::soEnd), 7);
  EXPECT_EQ(window.Seek(2, TSeekOrigin::soCurrent), 9);
  // The position is 9 here, so adding the offset directly would overflow a signed 64-bit number.
  // The result must still be the end of the window.
  EXPECT_EQ(window.Seek(INT64_MAX, TSeekOrigin::soCurrent), 10);
  EXPECT_EQ(window.Seek(4, TSeekOrigin::soBeginning), 4);
  uint8_t buffer[100] = {};
  // From position 4 only 6 of the 100 requested bytes are left. They are the blob's indices 4 to
  // 9, hence 4 * 7 = 28 first and 9 * 7 = 63 last.
  EXPECT_EQ(window.Read(buffer, 100), 6);
  EXPECT_EQ(buffer[0], 28);
  EXPECT_EQ(buffer[5], 63);
  EXPECT_EQ(window.GetPosition(), 10);
  EXPECT_EQ(window.Read(buffer, 100), 0);
  window.SetPosition(0);
  // A negative count reads nothing, even though data is available at position 0.
  EXPECT_EQ(window.Read(buffer, -1), 0);

  EXPECT_EQ(RaisedMessage([&] { window.Write(buffer, 1); }), "morlproject stream is read only");
  EXPECT_EQ(RaisedMessage([&] { window.SetSize(3); }), "morlproject stream is read only");
}

TEST(MorlProjectDataHandler, WindowsOfSeveralEntriesReadAlternately) {
  TScratchFolder folder;
  auto container = OpenBytes(TwoEntryProject(folder));
  TStream& a = container->GetEntry(0)->GetDataStream();
  TStream& b = container->GetEntry(1)->GetDataStream();
  a.SetPosition(0);
  b.SetPosition(0);
  uint8_t x = 0, y = 0;
  // Both windows draw on one underlying stream, so every read has to place that stream anew from
  // the window's own position. Without this, the second window's read would shift the first. The
  // 40 rounds cover the whole of the shorter entry.
  for (int i = 0; i < 40; ++i) {
    a.ReadBuffer(&x, 1);
    b.ReadBuffer(&y, 1);
    EXPECT_EQ(x, static_cast<uint8_t>(i * 7 + 1));
    EXPECT_EQ(y, static_cast<uint8_t>(i * 7 + 2));
  }
}

TEST(MorlProjectDataHandler, EntryDataMayComeFromAWindowOfTheSameFile) {
  TScratchFolder folder;
  // The source and the target of the copy are the same file, so reading and writing move about in
  // it by turns. In the first round the copy goes into an unfinished new project, in the second
  // into a reopened one, which appends behind its directory.
  for (bool reopened : {false, true}) {
    const std::string name = folder.File("self.morlproject");
    auto container = TMorlProjectDataHandler_File::CreateNew(name, 2);
    TMorlProjectDataHandlerEntryInfo_Mesh info;
    TMemoryStream data = Blob(200000, 3);
    container->AddEntry(data, info, 2);
    if (reopened) {
      container->finish();
      container.reset();
      container = TMorlProjectDataHandler_File::CreateOpen(name);
    }
    TMorlProjectDataHandlerEntry* copy =
        container->AddEntry(container->GetEntry(0)->GetDataStream(), info, 9);
    EXPECT_EQ(ReadAll(copy->GetDataStream()), Bytes(data)) << reopened;
  }
}

TEST(MorlProjectDataHandler, AppendingToAnOpenFileKeepsTheOldDirectoryUntilTheHeaderMoves) {
  TScratchFolder folder;
  const std::string name = folder.File("three.morlproject");
  {
    auto container = TMorlProjectDataHandler_File::CreateNew(name, 1);
    TMorlProjectDataHandlerEntryInfo_Mesh info;
    for (int i = 0; i < 3; ++i) {
      TMemoryStream data = Blob(50, static_cast<uint8_t>(i));
      container->AddEntry(data, info, 2);
    }
    container->finish();
  }
  const TBytes before = ReadFile(name);

  auto container = TMorlProjectDataHandler_File::CreateOpen(name);
  // Numbering starts again at 1 for an opened file although three entries are already there. An ID
  // is therefore not unique within a file that was appended to.
  EXPECT_EQ(container->GetNextEntryID(), 1);
  EXPECT_EQ(container->GetFormatVersion(), 1u);
  TMorlProjectDataHandlerEntryInfo_XMLData info;
  // Claims 1000 bytes and delivers 500, so the add fails partway through its source.
  TShortStream failing;
  EXPECT_EQ(RaisedMessage([&] { container->AddEntry(failing, info, 1); }), "Stream read error");
  EXPECT_EQ(container->GetEntryCount(), 3);
  // Whatever the failed add wrote is cut off again.
  const TBytes afterFailure = ReadFile(name);
  EXPECT_EQ(afterFailure, before);
  EXPECT_EQ(OpenBytes(afterFailure)->GetEntryCount(), 3);

  TMemoryStream data = Blob(30, 9);
  auto* added = static_cast<TMorlProjectDataHandlerEntry_File*>(container->AddEntry(data, info, 1));
  EXPECT_EQ(added->GetLocation().EntryID, 1u);
  EXPECT_EQ(container->GetNextEntryID(), 2);
  // Unlike in a new project, the old directory is not overwritten: the data goes at or behind the
  // former end of the file. The header can thus point to a complete directory at any time.
  EXPECT_GE(added->GetLocation().DataPosition, static_cast<int64_t>(before.size()));
  // There is no finish call here: for a file opened from disk, a single AddEntry outside an update
  // already makes the entry part of the saved project.
  container.reset();

  auto reopened = TMorlProjectDataHandler_File::CreateOpen(name);
  ASSERT_EQ(reopened->GetEntryCount(), 4);
  EXPECT_EQ(reopened->GetEntry(3)->GetTypeID(), 1);
  EXPECT_EQ(ReadAll(reopened->GetEntry(3)->GetDataStream()), Bytes(data));
  TMemoryStream first = Blob(50, 0);
  EXPECT_EQ(ReadAll(reopened->GetEntry(0)->GetDataStream()), Bytes(first));
}

TEST(MorlProjectDataHandler, NewProjectReplacesTheFileOnlyWhenFinished) {
  TScratchFolder folder;
  const std::string name = folder.File("keep.morlproject");
  const TBytes old = {1, 2, 3, 4};
  WriteFile(name, old);
  TMorlProjectDataHandlerEntryInfo_Mesh info;
  {
    auto container = TMorlProjectDataHandler_File::CreateNew(name, 2);
    TMemoryStream data = Blob(100, 0);
    container->AddEntry(data, info, 2);
    TShortStream failing;
    EXPECT_EQ(RaisedMessage([&] { container->AddEntry(failing, info, 2); }), "Stream read error");
    // Neither the successful nor the failed add has touched the file under the name; until finish
    // the new project is kept apart from it.
    EXPECT_EQ(ReadFile(name), old);
  }
  EXPECT_EQ(ReadFile(name), old);
  // Dropping an unfinished container also removes whatever it had written beside the target.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"keep.morlproject"});

  auto container = TMorlProjectDataHandler_File::CreateNew(name, 2);
  TMemoryStream data = Blob(100, 5);
  TMorlProjectDataHandlerEntry* entry = container->AddEntry(data, info, 2);
  container->finish();
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"keep.morlproject"});
  // The header, the data, one metadata block of 144 bytes and one directory record of 96 bytes:
  // 656 bytes in total.
  EXPECT_EQ(ReadFile(name).size(), 316u + 100 + 144 + 96);
  // The finished project stays open: its windows read, and further entries append.
  EXPECT_EQ(ReadAll(entry->GetDataStream()), Bytes(data));
  TMemoryStream more = Blob(10, 6);
  auto* appended = static_cast<TMorlProjectDataHandlerEntry_File*>(container->AddEntry(more, info, 2));
  // Behind the published directory, which stays valid until the header moves.
  EXPECT_EQ(appended->GetLocation().DataPosition, 316 + 100 + 144 + 96);
  container.reset();
  EXPECT_EQ(TMorlProjectDataHandler_File::CreateOpen(name)->GetEntryCount(), 2);
}

TEST(MorlProjectDataHandler, OpenErrorsPassToTheCaller) {
  TScratchFolder folder;
  const std::string missing = folder.File("missing.morlproject");
  EXPECT_EQ(
      RaisedMessageOf<EFOpenError>([&] { TMorlProjectDataHandler_File::CreateOpen(missing); }),
      "Cannot open file \"" + missing + "\". No such file or directory");
}

// A project of two entries of 50 bytes in the file, and its bytes.
TBytes SaveTwoEntries(const std::string& name) {
  // Follows the layout rule of new files: the first directory lies at 510 to 606, the second
  // entry's data at 510 to 560 and its metadata at 606. The final directory is at 750 and the file
  // ends at 942.
  auto container = TMorlProjectDataHandler_File::CreateNew(name, 2);
  TMorlProjectDataHandlerEntryInfo_Mesh info;
  for (uint8_t seed : {1, 2}) {
    TMemoryStream data = Blob(50, seed);
    container->AddEntry(data, info, 2);
  }
  container->finish();
  return ReadFile(name);
}

// Two holders of one project: the second learns that the first has it and reads only, so that
// the saves of the first, however often, leave a file that opens with all their entries.
TEST(MorlProjectDataHandler, AProjectOpenForSavingIsReadOnlyToASecondOpener) {
  TScratchFolder folder;
  const std::string name = folder.File("shared.morlproject");
  SaveTwoEntries(name);
  auto first = TMorlProjectDataHandler_File::CreateOpen(name);
  // The first container must still be alive at this point, as it is what makes the second one read
  // only.
  auto second = TMorlProjectDataHandler_File::CreateOpen(name);
  using TReason = TMorlProjectDataHandler_File::TReadOnlyReason;
  EXPECT_EQ(first->GetReadOnlyReason(), TReason::None);
  EXPECT_FALSE(first->IsReadOnly());
  EXPECT_EQ(second->GetReadOnlyReason(), TReason::OpenElsewhere);
  EXPECT_TRUE(second->IsReadOnly());
  TMorlProjectDataHandlerEntryInfo_Mesh info;
  for (int round = 0; round < 5; ++round) {
    TMemoryStream data = Blob(30 + round, static_cast<uint8_t>(round));
    first->AddEntry(data, info, 2);
    TMemoryStream other = Blob(40, 9);
    // Refused with an exception and not silently dropped, so that the second holder learns that
    // nothing was saved.
    EXPECT_EQ(RaisedMessageOf<EMorlProjectError>([&] { second->AddEntry(other, info, 2); }),
              "morlproject is read only");
    first->finish();
  }
  TMemoryStream secondBlob = Blob(50, 2);
  // The second container keeps the directory it read on opening. Its windows stay correct because
  // the saves of the first only append and leave existing data in place.
  EXPECT_EQ(ReadAll(second->GetEntry(1)->GetDataStream()), Bytes(secondBlob));
  // Two original entries and one from each of the five rounds.
  EXPECT_EQ(OpenBytes(ReadFile(name))->GetEntryCount(), 7);
  second.reset();
  first.reset();
  // Once the first lets go, the next opener may save.
  EXPECT_FALSE(TMorlProjectDataHandler_File::CreateOpen(name)->IsReadOnly());
}

// Neither a lock that a user who may only read the project takes, nor a file system that
// refuses locks, lets two korvanes save into one project: the second opener reads only.
TEST(MorlProjectDataHandler, AReadersLockOrAFileSystemWithoutLocksLetsOnlyOneOpenerSave) {
  TScratchFolder folder;
  const std::string name = folder.File("shared.morlproject");
  SaveTwoEntries(name);
  using TReason = TMorlProjectDataHandler_File::TReadOnlyReason;
  for (const bool refused : {false, true}) {
    const int reader = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Zero start and length make the lock cover the whole file, and F_OFD_SETLK requires the
    // process field to be 0, so the braces are needed.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(reader, F_OFD_SETLK, &lock), 0);
    // A read descriptor is enough for an exclusive flock. On a local Linux file system this lock
    // is independent of the fcntl lock above, so the reader holds one of each kind.
    ASSERT_EQ(flock(reader, LOCK_EX | LOCK_NB), 0);
    // Set after the reader has its own locks. In this round a lock on the file cannot tell the
    // first opener from the second, yet the second must still be recognised.
    if (refused) SetFileLockRefusalHook([] { return ENOLCK; });
    auto first = TMorlProjectDataHandler_File::CreateOpen(name);
    auto second = TMorlProjectDataHandler_File::CreateOpen(name);
    EXPECT_EQ(first->GetReadOnlyReason(), TReason::None) << refused;
    EXPECT_EQ(second->GetReadOnlyReason(), TReason::OpenElsewhere) << refused;
    // Closing the descriptor releases both of the reader's locks, so the opener below meets
    // neither them nor another container.
    close(reader);
    second.reset();
    first.reset();
    EXPECT_EQ(TMorlProjectDataHandler_File::CreateOpen(name)->GetReadOnlyReason(), TReason::None)
        << refused;
    // The hook outlives this test unless it is cleared, and would then act on the tests that
    // follow.
    SetFileLockRefusalHook(nullptr);
  }
}

// A file that cannot be written is opened to read; a new project written over its name holds
// the file from then on.
TEST(MorlProjectDataHandler, AFileWithoutWritePermissionOpensReadOnly) {
  TOpenScratchFolder folder;
  const std::string name = folder.File("locked.morlproject");
  const TBytes bytes = SaveTwoEntries(name);
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  std::unique_ptr<TMorlProjectDataHandler_File> container;
  {
    // Permission bits do not stop root, so the file is opened as an ordinary user. The scope
    // covers just the opening; the reason found there stays with the container afterwards.
    TScopedUnprivilegedUser user;
    container = TMorlProjectDataHandler_File::CreateOpen(name);
  }
  EXPECT_EQ(container->GetReadOnlyReason(),
            TMorlProjectDataHandler_File::TReadOnlyReason::NotWritable);
  ASSERT_EQ(container->GetEntryCount(), 2);
  TMemoryStream firstBlob = Blob(50, 1);
  EXPECT_EQ(ReadAll(container->GetEntry(0)->GetDataStream()), Bytes(firstBlob));
  TMorlProjectDataHandlerEntryInfo_Mesh info;
  TMemoryStream data = Blob(10, 3);
  EXPECT_EQ(RaisedMessageOf<EMorlProjectError>([&] { container->AddEntry(data, info, 2); }),
            "morlproject is read only");
  // Finishing a read-only container raises nothing and leaves the file unchanged.
  container->finish();
  EXPECT_EQ(ReadFile(name), bytes);

  const std::string created = folder.File("new.morlproject");
  auto written = TMorlProjectDataHandler_File::CreateNew(created, 2);
  written->finish();
  EXPECT_TRUE(written->IsFileAt(created));
  // The finished new project is still held by its container, so even an opener in the same process
  // gets to read only.
  EXPECT_EQ(TMorlProjectDataHandler_File::CreateOpen(created)->GetReadOnlyReason(),
            TMorlProjectDataHandler_File::TReadOnlyReason::OpenElsewhere);
}

// A file replaced under its name (by a sync tool, another program, an export onto it): the
// open handle reaches only the old file, which nobody sees any more; nothing is written there.
TEST(MorlProjectDataHandler, AppendingIntoAFileReplacedUnderItsNameIsRefused) {
  TScratchFolder folder;
  const std::string name = folder.File("plate.morlproject");
  SaveTwoEntries(name);
  auto container = TMorlProjectDataHandler_File::CreateOpen(name);
  EXPECT_TRUE(container->IsFileAt(name));
  const std::string moved = folder.File("moved.morlproject");
  ASSERT_EQ(std::rename(name.c_str(), moved.c_str()), 0);
  // The container is matched with the file itself and not with the name it was opened by, so the
  // check follows the rename.
  EXPECT_TRUE(container->IsFileAt(moved));
  const TBytes replacement = SaveTwoEntries(name);
  EXPECT_FALSE(container->IsFileAt(name));
  const TBytes old = ReadFile(moved);
  TMorlProjectDataHandlerEntryInfo_Mesh info;
  TMemoryStream data = Blob(10, 3);
  EXPECT_EQ(RaisedMessageOf<EMorlProjectReplaced>([&] { container->AddEntry(data, info, 2); }),
            "morlproject file was replaced: " + name);
  EXPECT_EQ(ReadFile(moved), old);
  EXPECT_EQ(ReadFile(name), replacement);
  ASSERT_EQ(std::remove(name.c_str()), 0);
  // With no file at all under the name the add is refused too, and the entry count stays as it
  // was.
  EXPECT_THROW(container->AddEntry(data, info, 2), EMorlProjectReplaced);
  EXPECT_EQ(container->GetEntryCount(), 2);

  // Replaced in the middle of a save: taking the save back does not write there either.
  container.reset();
  auto saving = TMorlProjectDataHandler_File::CreateOpen(moved);
  saving->BeginUpdate();
  saving->AddEntry(data, info, 2);
  const TBytes saved = ReadFile(moved);
  // The container was opened as the moved name, which now leads nowhere. The rollback therefore
  // leaves the half-finished save in the file instead of cutting it off.
  ASSERT_EQ(std::rename(moved.c_str(), name.c_str()), 0);
  saving->RollBack();
  EXPECT_EQ(ReadFile(name), saved);
}

// An append save removes what killed writers of its file left beside it.
TEST(MorlProjectDataHandler, AnAppendSaveRemovesStaleReplacementsOfItsFile) {
  TScratchFolder folder;
  const std::string name = folder.File("plate.morlproject");
  SaveTwoEntries(name);
  const std::string stale = name + ".4711.temp";
  WriteFile(stale, {1, 2, 3});
  // Sets both the access and the modification time far into the past, so that the leftover does
  // not look like the work of a writer still running.
  const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);
  auto container = TMorlProjectDataHandler_File::CreateOpen(name);
  // Opening alone deletes nothing; the cleanup comes with the start of a save.
  EXPECT_TRUE(std::filesystem::exists(stale));
  container->BeginUpdate();
  EXPECT_FALSE(std::filesystem::exists(stale));
}

// A save killed while it appended leaves bytes after the directory that no entry owns, fewer
// or more than the next save writes: that save starts where the directory's knowledge ends,
// and none of them stay in the file.
TEST(MorlProjectDataHandler, TheNextSaveWritesOverWhatAnAppendCutShortLeft) {
  TScratchFolder folder;
  const std::string name = folder.File("cut.morlproject");
  const TBytes saved = SaveTwoEntries(name);
  // The 10 bytes are fewer than the save writes and vanish under it. The 700000 are more, so the
  // file also has to be shortened to the end of the new directory.
  for (const size_t left : {size_t{10}, size_t{700000}}) {
    TBytes cut = saved;
    cut.insert(cut.end(), left, 0xAB);
    WriteFile(name, cut);
    TMemoryStream data = Blob(3000, 5);
    int64_t metaSize = 0;
    {
      auto container = TMorlProjectDataHandler_File::CreateOpen(name);
      ASSERT_FALSE(container->IsReadOnly());
      TMorlProjectDataHandlerEntryInfo_Mesh info;
      info.Hash.fill(0x5C);
      auto* added =
          static_cast<TMorlProjectDataHandlerEntry_File*>(container->AddEntry(data, info, 2));
      // The append starts at 942, the end of the directory, and not at the end of the file, which
      // is 952 or 700942 here.
      EXPECT_EQ(added->GetLocation().DataPosition, static_cast<int64_t>(saved.size())) << left;
      metaSize = added->GetLocation().MetaSize;
      container->finish();
    }
    const TBytes after = ReadFile(name);
    // The whole directory is written again, with three records: 3 * 96 = 288 bytes behind the new
    // data and metadata. An exact size proves that no leftover byte remains.
    EXPECT_EQ(after.size(), saved.size() + 3000 + static_cast<size_t>(metaSize) +
                                3 * TMorlProjectDataHandler_File::DirectoryRecordSize)
        << left;
    auto reopened = OpenBytes(after);
    ASSERT_EQ(reopened->GetEntryCount(), 3) << left;
    EXPECT_EQ(ReadAll(reopened->GetEntry(2)->GetDataStream()), Bytes(data)) << left;
    TMorlProjectDataHandlerEntryInfo_Mesh loaded;
    EXPECT_TRUE(reopened->GetEntry(2)->LoadInfo(loaded)) << left;
    EXPECT_EQ(loaded.Hash[15], 0x5C) << left;
    TMemoryStream first = Blob(50, 1);
    EXPECT_EQ(ReadAll(reopened->GetEntry(0)->GetDataStream()), Bytes(first)) << left;
  }
}

// A full disk while appending: each failed write, and a save of several entries taken back
// whole, leaves the file byte for byte as before, and the container goes on from there.
TEST(MorlProjectDataHandler, AFailedAppendLeavesTheFileAsBefore) {
  TScratchFolder folder;
  const std::string name = folder.File("full.morlproject");
  const TBytes before = SaveTwoEntries(name);
  auto container = TMorlProjectDataHandler_File::CreateOpen(name);
  TMorlProjectDataHandlerEntryInfo_Mesh info;
  struct Case {
    const char* what;
    rlim_t room;
  };
  // Room for nothing, for part of the data, for the data but not the directory.
  const Case cases[] = {{"none", 0}, {"part of the data", 100}, {"no directory", 2000 + 144 + 10}};
  // In the last case the 2000 data bytes and the 144 of metadata fit, but 10 bytes are left for a
  // directory that needs 288.
  for (const Case& c : cases) {
    TMemoryStream data = Blob(2000, 4);
    // Starts at 0 so that an add which raises nothing fails the comparison below.
    int code = 0;
    {
      // Exceeding the file size limit makes a write fail with EFBIG. The limit ends with the
      // block, before the file is checked.
      TScopedFileSizeLimit limit(before.size() + c.room);
      try {
        container->AddEntry(data, info, 2);
      } catch (const EMorlProjectWriteError& error) {
        code = error.ErrorCode;
        EXPECT_STREQ(error.what(), "Stream write error") << c.what;
      }
    }
    EXPECT_EQ(code, EFBIG) << c.what;
    EXPECT_EQ(ReadFile(name), before) << c.what;
    EXPECT_EQ(container->GetEntryCount(), 2) << c.what;
  }
  // A source that fails after its first piece was written.
  TShortStream failing(200000);
  EXPECT_EQ(RaisedMessage([&] { container->AddEntry(failing, info, 2); }), "Stream read error");
  EXPECT_EQ(ReadFile(name), before);

  // A save of three entries whose third does not fit is taken back whole.
  container->BeginUpdate();
  TMemoryStream small = Blob(20, 5);
  container->AddEntry(small, info, 2);
  container->AddEntry(small, info, 2);
  {
    TScopedFileSizeLimit limit(ReadFile(name).size() + 10);
    TMemoryStream data = Blob(2000, 6);
    EXPECT_THROW(container->AddEntry(data, info, 2), EMorlProjectWriteError);
  }
  // Ending the update does not make the save final: the rollback that follows still returns to the
  // state before BeginUpdate, including the two entries that had succeeded.
  container->EndUpdate();
  container->RollBack();
  EXPECT_EQ(ReadFile(name), before);
  EXPECT_EQ(container->GetEntryCount(), 2);
  // The state in memory must go back together with the file. Otherwise the next add would start
  // from a directory that was cut off, and would continue the numbering after the withdrawn
  // entries.
  EXPECT_EQ(container->GetDirectoryPosition(), GetLE(before, 48, 8));
  EXPECT_EQ(container->GetNextEntryID(), 1);

  TMemoryStream data = Blob(60, 7);
  auto* added = static_cast<TMorlProjectDataHandlerEntry_File*>(container->AddEntry(data, info, 2));
  EXPECT_EQ(added->GetLocation().EntryID, 1u);
  EXPECT_EQ(added->GetLocation().DataPosition, static_cast<int64_t>(before.size()));
  container->finish();
  container.reset();
  auto reopened = TMorlProjectDataHandler_File::CreateOpen(name);
  ASSERT_EQ(reopened->GetEntryCount(), 3);
  EXPECT_EQ(ReadAll(reopened->GetEntry(2)->GetDataStream()), Bytes(data));
}

namespace {

// A 5 GiB project whose only entry holds 4 GiB of data from offset 316; the bytes are made up
// from their position, so nothing of that size exists anywhere.
class TLargeProjectStream : public TStream {
public:
  static constexpr int64_t Size = int64_t{5} << 30;
  static constexpr int64_t DirectoryPosition = Size - 96;

  TLargeProjectStream() {
    // The text at offset 8 is left as zeros and the project still opens, so loading does not
    // depend on it.
    TBytes header(316, 0);
    PutLE(header, 0, 0x2A43E199, 4);
    PutLE(header, 4, 2, 4);
    PutLE(header, 48, DirectoryPosition, 8);
    PutLE(header, 56, 1, 4);
    Regions[0] = header;
    TBytes record(96, 0);
    PutLE(record, 0, 1, 4);
    // The metadata size at offset 32 stays 0, so its position merely has to lie within the file.
    PutLE(record, 4, 316, 8);
    PutLE(record, 12, 316, 8);
    PutLE(record, 20, int64_t{4} << 30, 8);
    PutLE(record, 28, 5, 4);
    Regions[DirectoryPosition] = record;
  }

  // Positions that are 2^32 apart agree in the low byte of p and of p >> 8. The term p >> 31
  // differs by 2 between them, so an offset cut to 32 bits yields a different byte.
  static uint8_t Pattern(int64_t p) { return static_cast<uint8_t>(p ^ (p >> 8) ^ (p >> 31)); }

  int64_t Read(void* buffer, int64_t count) override {
    count = std::clamp<int64_t>(Size - Position, 0, count);
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < count; ++i) out[i] = ByteAt(Position + i);
    Position += count;
    return count;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Position = origin == TSeekOrigin::soBeginning ? offset
               : origin == TSeekOrigin::soCurrent ? Position + offset
                                                  : Size + offset;
    return Position;
  }

private:
  uint8_t ByteAt(int64_t p) const {
    // Finds the first region starting after p; the one before it is the last that starts at or
    // before p. For p = 316 that is the header, whose 316 bytes end just short of it, so the
    // pattern is returned.
    auto region = Regions.upper_bound(p);
    if (region != Regions.begin()) {
      --region;
      if (p - region->first < static_cast<int64_t>(region->second.size()))
        return region->second[static_cast<size_t>(p - region->first)];
    }
    return Pattern(p);
  }

  std::map<int64_t, TBytes> Regions;
  int64_t Position = 0;
};

}  // namespace

TEST(MorlProjectDataHandler, WindowSeeksAndReadsBeyondFourGibibytes) {
  std::unique_ptr<TStream> stream = std::make_unique<TLargeProjectStream>();
  auto container = TMorlProjectDataHandler_File::CreateFromStream(stream);
  // The container has taken over the stream, and the caller's pointer is left empty.
  EXPECT_EQ(stream, nullptr);
  TStream& window = container->GetEntry(0)->GetDataStream();
  // The first two lie beyond the range of a signed 32-bit number. The third reads the last 8 bytes
  // of the window, at file position 2^32 + 308, which no longer fits into 32 unsigned bits either.
  const int64_t offsets[] = {(int64_t{3} << 30) + 5, (int64_t{1} << 31) + 1, (int64_t{4} << 30) - 8};
  for (int64_t offset : offsets) {
    EXPECT_EQ(window.Seek(offset, TSeekOrigin::soBeginning), offset);
    uint8_t bytes[8];
    window.ReadBuffer(bytes, 8);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(bytes[i], TLargeProjectStream::Pattern(316 + offset + i)) << offset;
  }
  // The last read ended at the end of the window, so a further step of 4 GiB is clamped and the
  // position stays there.
  EXPECT_EQ(window.Seek(int64_t{1} << 32, TSeekOrigin::soCurrent), int64_t{4} << 30);
}
