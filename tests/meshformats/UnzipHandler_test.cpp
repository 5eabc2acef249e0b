#include "meshformats/UnzipHandler.h"

#include "meshformats/DynamicLibraryManager.h"
#include "meshformats/NativeZIPWriter.h"
#include "tests/common/Bytes.h"

#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using TMembers = std::vector<std::pair<std::string, std::string>>;

TMemoryStream Zip(const TMembers& members, bool compress) {
  TMemoryStream archive;
  TNativeZIPWriter writer(archive, false, compress);
  for (const auto& [name, text] : members) {
    TMemoryStream source;
    source.WriteString(text);
    writer.AddFile(source, name, {}, nullptr);
  }
  writer.Finish();
  return archive;
}

TMembers Unzip(TStream& archive, const TUnzipLimits& limits = {}) {
  TKorvaneUnzipHandler handler(archive, limits);
  TMembers members;
  for (int i = 0; i < handler.GetCount(); ++i) {
    TPortableUnzipEntry& entry = handler.GetEntry(i);
    EXPECT_EQ(entry.Data.GetPosition(), 0);
    members.emplace_back(entry.Name, entry.Data.ToString());
  }
  return members;
}


}  // namespace

TEST(KorvaneUnzipHandler, MembersInArchiveOrder) {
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
  EXPECT_EQ(RaisedMessage([&] { Unzip(notZip); }), "unzip error #-103");

  // A stored member whose data was changed fails its CRC check.
  TMemoryStream archive = Zip({{"a", "hello"}}, false);
  TBytes bytes(archive.GetMemory(), archive.GetMemory() + archive.GetSize());
  bytes[31] ^= 1;
  TMemoryStream damaged;
  damaged.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(RaisedMessage([&] { Unzip(damaged); }), "unzip error #-105");

  // An encrypted member (flag bit 0 in both headers) is refused.
  bytes[31] ^= 1;
  bytes[6] |= 1;
  bytes[30 + 1 + 5 + 8] |= 1;
  TMemoryStream encrypted;
  encrypted.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(RaisedMessage([&] { Unzip(encrypted); }), "unzip error - encrypted member a");

  // Four MiB of zeros deflate to a few KiB; a 1 MiB cap stops them while streaming.
  TMemoryStream bomb = Zip({{"zeros", std::string(4 << 20, '\0')}}, true);
  EXPECT_EQ(RaisedMessage([&] { Unzip(bomb, {65535, 1 << 20}); }), "unzip error - archive unpacks to more than 1048576 bytes");
  TMemoryStream three = Zip({{"a", ""}, {"b", ""}, {"c", ""}}, true);
  EXPECT_EQ(RaisedMessage([&] { Unzip(three, {2, 1 << 20}); }), "unzip error - more than 2 members");
  EXPECT_EQ(Unzip(three, {3, 0}).size(), 3u);
}

TEST(KorvaneUnzipHandler, LibraryIsBuiltInAsId14) {
  TDynamicLibraryWrapper* library = DynamicLibraryManager().GetLibrary(14);
  ASSERT_NE(dynamic_cast<TKorvaneUnzipLibrary*>(library), nullptr);
  EXPECT_NE(library->GetFunction("unzOpen2_64", false), nullptr);
}
