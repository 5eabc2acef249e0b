/*
 * Checks that TKorvaneUnzipHandler gives back what TNativeZIPWriter packed and refuses archives
 * that are damaged, encrypted or over its limits. Zip builds an archive in memory, a test may
 * change single bytes at known header offsets, and Unzip reads all members back or raises. Each
 * refusal is compared by its full message, which tells the kinds of damage apart. Archives of the
 * zip program and the lookup of the library by its number are covered as well.
 */
#include "meshformats/UnzipHandler.h"

#include "meshformats/DynamicLibraryManager.h"
#include "meshformats/NativeZIPWriter.h"
#include "foundation/FileStreams.h"
#include "tests/common/Bytes.h"
#include "tests/common/ScratchFolder.h"

#include "tests/RaisedMessage.h"
#include "tests/common/MissingTool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using TMembers = std::vector<std::pair<std::string, std::string>>;

// The source is not rewound after writing, nor is the archive before it is returned; the round
// trips below therefore rely on both being read from their start, wherever the position stands.
TMemoryStream Zip(const TMembers& members, bool compress) {
  TMemoryStream archive;
  TNativeZIPWriter writer(archive, false, compress);
  for (const auto& [name, text] : members) {
    TMemoryStream source;
    source.WriteString(text);
    writer.AddFile(source, name, {}, nullptr);
  }
  // The archive is complete only after Finish, so this has to come before the return.
  writer.Finish();
  return archive;
}

TMembers Unzip(TStream& archive, const TUnzipLimits& limits = {}) {
  TKorvaneUnzipHandler handler(archive, limits);
  TMembers members;
  for (int i = 0; i < handler.GetCount(); ++i) {
    TPortableUnzipEntry& entry = handler.GetEntry(i);
    // Each member's data is handed out rewound, ready to be read from its first byte.
    EXPECT_EQ(entry.Data.GetPosition(), 0);
    members.emplace_back(entry.Name, entry.Data.ToString());
  }
  return members;
}


}  // namespace

TEST(KorvaneUnzipHandler, MembersInArchiveOrder) {
  // The names are out of alphabetical order, so sorting them would show. One member is longer than
  // 65,535 bytes, more than a 16-bit length can hold, and others are empty. The name :ZIPFILE:
  // goes into the writer but must not come out of the handler.
  const std::vector<TMembers> cases = {
      {},
      {{"empty", ""}},
      {{"z.xml", "last name first"}, {":ZIPFILE:", "skipped"}, {"a/b.stl", std::string(70000, 'q')}, {"e", ""}},
  };
  for (bool compress : {false, true})
    for (const TMembers& members : cases) {
      TMemoryStream archive = Zip(members, compress);
      TMembers expected;
      for (const auto& m : members)
        if (m.first != ":ZIPFILE:") expected.push_back(m);
      SCOPED_TRACE(std::to_string(members.size()) + (compress ? " deflated" : " stored"));
      EXPECT_EQ(Unzip(archive), expected);
    }
}

TEST(KorvaneUnzipHandler, DamagedAndHostileArchives) {
  TMemoryStream notZip;
  notZip.WriteString("PK not an archive at all");
  EXPECT_EQ(RaisedMessage([&] { Unzip(notZip); }), "unzip error #-103, no zip archive, or a damaged one");

  // A stored member whose data was changed fails its CRC check.
  TMemoryStream archive = Zip({{"a", "hello"}}, false);
  TBytes bytes(archive.GetMemory(), archive.GetMemory() + archive.GetSize());
  // A local header takes 30 bytes and the name "a" one more, so the data starts at 31. Flipping
  // the lowest bit turns "hello" into "iello".
  bytes[31] ^= 1;
  TMemoryStream damaged;
  damaged.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(RaisedMessage([&] { Unzip(damaged); }), "unzip error #-105, a member's data does not match its size or checksum");

  // An encrypted member (flag bit 0 in both headers) is refused.
  bytes[31] ^= 1;
  bytes[6] |= 1;
  // The central header follows the 30-byte local header, the one-byte name and five bytes of data,
  // at 36. Its flags are 8 bytes in, at 44; in the local header they are at 6.
  bytes[30 + 1 + 5 + 8] |= 1;
  TMemoryStream encrypted;
  encrypted.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(RaisedMessage([&] { Unzip(encrypted); }), "unzip error - encrypted member a");

  // Four MiB of zeros deflate to a few KiB; a 1 MiB cap stops them while streaming.
  TMemoryStream bomb = Zip({{"zeros", std::string(4 << 20, '\0')}}, true);
  // The limits are the number of members and then the total of unpacked bytes: 1 << 20 is the
  // 1048576 of the message, against 4194304 bytes packed.
  EXPECT_EQ(RaisedMessage([&] { Unzip(bomb, {65535, 1 << 20}); }), "unzip error - archive unpacks to more than 1048576 bytes");
  TMemoryStream three = Zip({{"a", ""}, {"b", ""}, {"c", ""}}, true);
  EXPECT_EQ(RaisedMessage([&] { Unzip(three, {2, 1 << 20}); }), "unzip error - more than 2 members");
  // Reaching a limit exactly is allowed: three members pass a limit of 3, and empty ones pass a
  // limit of 0 bytes.
  EXPECT_EQ(Unzip(three, {3, 0}).size(), 3u);
}

// One member "a" whose headers or data are changed after writing. Sizes, CRC and method are
// changed in both headers alike, so that only the data disagrees with them.
TEST(KorvaneUnzipHandler, MemberNotMatchingItsHeaders) {
  const std::string text = "hello hello hello hello";
  // Builds a function that writes one value into the local header, which starts at 0, and into the
  // central one. The end record is 22 bytes long and keeps the start of the central directory at
  // its offset 16, hence size - 6. The inner lambda copies its values, since it runs after this
  // call has returned.
  const auto both = [](size_t localField, size_t centralField, uint64_t value, int size) {
    return [=](TBytes& bytes) {
      PutLE(bytes, localField, value, size);
      PutLE(bytes, GetLE(bytes, bytes.size() - 6, 4) + centralField, value, size);
    };
  };
  struct Case {
    const char* What;
    bool Compress;
    std::function<void(TBytes&)> Damage;
    std::string Message;
  };
  // Offsets in the local and central header are 8 and 10 for the method, 14 and 16 for the CRC, 18
  // and 20 for the packed size, 22 and 24 for the unpacked size. The text is 23 bytes long. The
  // empty case also sets the CRC to 0, the CRC of no data, so that the headers agree with each
  // other. In a deflate stream bits 1 and 2 of the first byte give the block type, and 0x06 sets
  // both.
  const std::vector<Case> cases = {
      {"declared size shorter than the data", true, both(22, 24, 5, 4), "unzip error #-105, a member's data does not match its size or checksum"},
      {"declared size longer than the data", true, both(22, 24, text.size() + 1, 4), "unzip error #-105, a member's data does not match its size or checksum"},
      {"declared empty but holding data", true, [&](TBytes& bytes) { both(22, 24, 0, 4)(bytes), both(14, 16, 0, 4)(bytes); },
       "unzip error #-105, a member's data does not match its size or checksum"},
      {"stored sizes that differ", false, both(22, 24, text.size() - 1, 4), "unzip error #-105, a member's data does not match its size or checksum"},
      {"CRC of other data", true, both(14, 16, 0x12345678, 4), "unzip error #-105, a member's data does not match its size or checksum"},
      {"data reaching past the archive", true, both(18, 20, 0x7FFFFFFF, 4), "unzip error #-103, no zip archive, or a damaged one"},
      {"reserved deflate block type", true, [](TBytes& bytes) { bytes[31] |= 0x06; }, "unzip error #-3, a member's compressed data is damaged"},
      {"bzip2 method", true, both(8, 10, 12, 2), "unzip error #-103, no zip archive, or a damaged one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Packed anew for every case, so that no damage carries over to the next.
    TMemoryStream archive = Zip({{"a", text}}, c.Compress);
    TBytes bytes(archive.GetMemory(), archive.GetMemory() + archive.GetSize());
    c.Damage(bytes);
    TMemoryStream damaged;
    damaged.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(RaisedMessage([&] { Unzip(damaged); }), c.Message);
  }
}

// Info-ZIP's zip puts time and owner fields before its ZIP64 field, which, forced with -fz,
// holds only the uncompressed size; the archives are read from files.
TEST(KorvaneUnzipHandler, ReadsInfoZipArchivesFromFiles) {
  if (std::system("zip -v >/dev/null 2>&1") != 0) KORVANE_SKIP_MISSING("zip missing");
  TScratchFolder folder;
  const std::string text = "solid part\nendsolid part\n" + std::string(3000, 'x');
  // The temporary stream closes at the end of this statement, so the text is on disk before zip
  // runs.
  std::ofstream(folder.File("part.stl"), std::ios::binary) << text;
  for (const char* options : {"", "-fz"}) {
    SCOPED_TRACE(options);
    // The option becomes part of the name, giving part.zip and part-fz.zip, because zip would add
    // to an archive that already exists.
    const std::string archive = folder.File(std::string("part") + options + ".zip");
    // With -j zip drops the folder, which leaves "part.stl" as the member's name.
    ASSERT_EQ(std::system(("zip -q -j " + std::string(options) + " " + archive + " " + folder.File("part.stl")).c_str()), 0);
    TUniCodeFileStream file(archive, fmOpenRead);
    EXPECT_EQ(Unzip(file), (TMembers{{"part.stl", text}}));
  }
}

TEST(KorvaneUnzipHandler, LibraryIsBuiltInAsId14) {
  TDynamicLibraryWrapper* library = DynamicLibraryManager().GetLibrary(14);
  // Asserted because the next line calls through the pointer.
  ASSERT_NE(dynamic_cast<TKorvaneUnzipLibrary*>(library), nullptr);
  EXPECT_NE(library->GetFunction("unzOpen2_64", false), nullptr);
}
