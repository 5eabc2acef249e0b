/*
 * Checks how relief infos share images of the process-wide texture manager, how they are stored,
 * and how their ids are renumbered. The reference count of an image is the common thread: each
 * referenced info holds one reference, copies and infos read from a stream take their own, and the
 * tests compare the counts before and after. The stream tests save an info to bytes, alter those
 * bytes and read them again. The last tests join the parts: a list gives new ids and a map leads
 * from the stored ids to them.
 */
#include "mesh/QGM_DisplacementReliefInfo.h"

#include "foundation/Stream.h"
#include "mesh/QGM_TextureStreamManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace {

using Manager = TQGM_TextureStreamManager;
using Info = TQGM_DisplacementReliefInfo;

std::string SavedForm(const Info& info) {
  TMemoryStream stream;
  info.SaveToStream(stream);
  return stream.ToString();
}

// Writes in the byte order of the machine and checks no bounds, so offset + 4 must lie within the
// string.
void PutInt32At(std::string& bytes, size_t offset, int32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

void PutInt64At(std::string& bytes, size_t offset, int64_t value) {
  std::memcpy(bytes.data() + offset, &value, 8);
}

std::unique_ptr<Info> ReadForm(const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteString(bytes);
  // Writing leaves the position at the end, so without this the read would start after the data.
  stream.SetPosition(0);
  return Info::CreateFromStream(stream);
}

// Every test gets relief images of its own in the process-wide manager and leaves none behind.
class ReliefInfo : public testing::Test {
protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      TMemoryStream data;
      data.WriteString("relief " + std::to_string(i));
      Images[i] = Manager::AddTextureStream(data, tkDisp, "relief.disp");
      // This is the fixture's own reference: the tests count from 1, and it keeps the image alive
      // when an info lets go.
      Images[i]->AddRef();
    }
  }
  void TearDown() override {
    // The infos of a test are locals of its body and already gone here, so giving up the fixture's
    // reference must empty the manager. A reference leaked by a test shows up as a count above 0.
    for (TQGM_TextureStream* image : Images) Manager::ReleaseTexture(image->GetUUID());
    EXPECT_EQ(Manager::GetTextureCount(), 0);
  }

  TQGM_TextureStream* Images[3] = {};
};

// Passes only if the action raises EKorvane with exactly this text. Another exception type isn't
// caught here and fails the test through gtest.
void ExpectMessage(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const EKorvane& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST_F(ReliefInfo, CreationTakesOneReferenceAndDestructionGivesItBack) {
  {
    std::unique_ptr<Info> info = Info::CreateFromTextureStream(Images[0]);
    EXPECT_EQ(info->Id, -1);
    EXPECT_TRUE(info->GetReferenced());
    EXPECT_TRUE(info->GetTextureUUID().IsEqual(Images[0]->GetUUID()));
    EXPECT_EQ(Images[0]->GetReferenceCount(), 2);
    info->Id = 4;
    std::unique_ptr<Info> copy = Info::CreateCopy(info.get());
    // The id belongs to the one object: the source has 4, yet its copy starts again at -1.
    EXPECT_EQ(copy->Id, -1);
    EXPECT_EQ(Images[0]->GetReferenceCount(), 3);
  }
  EXPECT_EQ(Images[0]->GetReferenceCount(), 1);
}

TEST_F(ReliefInfo, MissingArgumentsAndUnknownImagesRaise) {
  const TUUID unknown = TUUID::CreateNew();
  ExpectMessage([] { Info::CreateFromTextureStream(nullptr); }, "ATextureStream is not assigned");
  ExpectMessage([] { Info::CreateFromUUID(nullptr); }, "AUUID is not assigned");
  // An identifier the manager doesn't hold raises the message for a missing stream, not the one
  // for a missing identifier.
  ExpectMessage([&] { Info::CreateFromUUID(&unknown); }, "ATextureStream is not assigned");
  ExpectMessage([] { Info::CreateCopy(nullptr); }, "AReliefInfo is not assigned");
}

TEST_F(ReliefInfo, ReferencedFlagTakesAndGivesOneReference) {
  std::unique_ptr<Info> info = Info::CreateFromTextureStream(Images[1]);
  // The flag is already set after creation, so setting it again must not count twice. Only a real
  // change moves the count: 2, then 1, then 2 again, however often a call is repeated.
  info->SetReferenced(true);
  EXPECT_EQ(Images[1]->GetReferenceCount(), 2);
  info->SetReferenced(false);
  info->SetReferenced(false);
  EXPECT_EQ(Images[1]->GetReferenceCount(), 1);
  info->SetReferenced(true);
  info->SetReferenced(true);
  EXPECT_EQ(Images[1]->GetReferenceCount(), 2);
  info->SetReferenced(false);
  // The info no longer holds a reference, so its destruction must leave the fixture's one alone.
  info.reset();
  EXPECT_EQ(Images[1]->GetReferenceCount(), 1);
}

TEST_F(ReliefInfo, UnreferencingTheLastHolderFreesTheImage) {
  TMemoryStream data;
  data.WriteString("only held by the info");
  TQGM_TextureStream* image = Manager::AddTextureStream(data, tkDisp, "x.disp");
  // Copied while the image still exists, because the pointer can't be used once the info has let
  // go.
  const TUUID id = image->GetUUID();
  std::unique_ptr<Info> info = Info::CreateFromTextureStream(image);
  info->SetReferenced(false);
  EXPECT_EQ(Manager::FindTexture(id), nullptr);
}

TEST_F(ReliefInfo, StreamFormIsSeventySixBytes) {
  std::unique_ptr<Info> info = Info::CreateFromTextureStream(Images[2]);
  info->Id = 3;
  const std::string bytes = SavedForm(*info);
  // The layout is 60 header bytes (sign 4, version 4, id 4, header size 8, zeros 40) followed by
  // the 16 bytes of the identifier.
  EXPECT_EQ(Info::GetStreamSize(), 76);
  ASSERT_EQ(bytes.size(), 76u);
  EXPECT_EQ(bytes.substr(0, 4), "\x7A\x23\x6B\x85");
  // The lengths are given because a string made from the bare literal would end at its first zero
  // byte.
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(bytes.substr(8, 4), std::string("\x03\x00\x00\x00", 4));
  EXPECT_EQ(bytes.substr(12, 8), std::string("\x3C\x00\x00\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(bytes.substr(20, 40), std::string(40, '\0'));
  const auto& id = Images[2]->GetUUID().GetBytes();
  EXPECT_EQ(bytes.substr(60), std::string(id.begin(), id.end()));
}

TEST_F(ReliefInfo, ReadsBackWithItsIdHoldingANewReference) {
  std::unique_ptr<Info> info = Info::CreateFromTextureStream(Images[2]);
  info->Id = 3;
  std::unique_ptr<Info> read = ReadForm(SavedForm(*info));
  // Reading keeps the stored id, unlike CreateCopy, which resets it to -1.
  EXPECT_EQ(read->Id, 3);
  EXPECT_TRUE(read->GetReferenced());
  EXPECT_TRUE(read->GetTextureUUID().IsEqual(Images[2]->GetUUID()));
  EXPECT_EQ(Images[2]->GetReferenceCount(), 3);
}

TEST_F(ReliefInfo, LargerHeaderSizeSkipsToTheIdentifier) {
  std::unique_ptr<Info> info = Info::CreateFromTextureStream(Images[0]);
  std::string bytes = SavedForm(*info);
  // The header now claims 64 bytes, and four filler bytes at offset 60 make that true. A reader
  // that assumed 60 would take the filler for the start of the identifier.
  PutInt64At(bytes, 12, 64);
  bytes.insert(60, "\xFF\xFF\xFF\xFF");
  EXPECT_TRUE(ReadForm(bytes)->GetTextureUUID().IsEqual(Images[0]->GetUUID()));
}

// Each damaged form raises before a reference is taken.
TEST_F(ReliefInfo, DamagedFormsRaiseTheirMessages) {
  std::unique_ptr<Info> info = Info::CreateFromTextureStream(Images[0]);
  const std::string good = SavedForm(*info);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::string message;
  };
  // The damage stays close to the limits where it can. The sign differs in one bit, 59 bytes are
  // one short of the header, 75 one short of the identifier, and a header size of 61 leaves 15
  // bytes where 16 are needed. The huge and the negative size must end in the same read error.
  const Case cases[] = {
      {"sign", [](std::string& b) { PutInt32At(b, 0, 0x956B237A); },
       "invalid displacement relief info file sign"},
      {"version 2", [](std::string& b) { PutInt32At(b, 4, 2); },
       "invalid displacement relief info file header version"},
      {"cut in the header", [](std::string& b) { b.resize(59); }, "Stream read error"},
      {"cut in the identifier", [](std::string& b) { b.resize(75); }, "Stream read error"},
      {"header size past the end", [](std::string& b) { PutInt64At(b, 12, 61); },
       "Stream read error"},
      {"huge header size", [](std::string& b) { PutInt64At(b, 12, INT64_MAX); },
       "Stream read error"},
      {"negative header size", [](std::string& b) { PutInt64At(b, 12, -60); },
       "Stream read error"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    SCOPED_TRACE(c.what);
    ExpectMessage([&] { ReadForm(bytes); }, c.message);
    EXPECT_EQ(Images[0]->GetReferenceCount(), 2);
  }
}

// Truncated and bit-flipped forms either read or raise the program's error; never a crash.
TEST_F(ReliefInfo, RandomlyDamagedFormsNeverCrash) {
  std::unique_ptr<Info> info = Info::CreateFromTextureStream(Images[1]);
  const std::string good = SavedForm(*info);
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    // Cuts 0 to 7 bytes, so at least 69 of the 76 remain and the modulo below never divides by
    // zero.
    std::string bytes = good.substr(0, good.size() - random() % 8);
    for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips)
      bytes[random() % bytes.size()] ^= static_cast<char>(1 << (random() % 8));
    try {
      // An info that does get read is dropped at once and returns its reference, so the count
      // after the loop is still 2.
      ReadForm(bytes);
    } catch (const EKorvane&) {
    }
  }
  EXPECT_EQ(Images[1]->GetReferenceCount(), 2);
}

TEST_F(ReliefInfo, ListNumbersItsCopiesFromOne) {
  std::unique_ptr<Info> info = Info::CreateFromTextureStream(Images[0]);
  TReliefInfoList list;
  EXPECT_EQ(list.AddCopy(info.get()), 1);
  EXPECT_EQ(list.AddCopy(info.get()), 2);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetInfo(2)->Id, 2);
  EXPECT_NE(list.GetInfo(2), list.GetInfo(1));
  // One reference each for the fixture, the info and the two copies.
  EXPECT_EQ(Images[0]->GetReferenceCount(), 4);
  // Infos are numbered from 1, but the message gives the index counted from 0, hence -1 for 0 and
  // 2 for 3.
  ExpectMessage([&] { list.GetInfo(0); }, "List index out of bounds (-1)");
  ExpectMessage([&] { list.GetInfo(3); }, "List index out of bounds (2)");
}

TEST(ReliefInfoIDMap, MapsOldIdsOneToCount) {
  TReliefInfoIDMap map(3);
  EXPECT_EQ(map.GetCount(), 3);
  EXPECT_TRUE(map.IsRemapping());  // entry 1 is 0, not 1
  for (int32_t id = 1; id <= 3; ++id) map.SetMapping(id, id);
  EXPECT_FALSE(map.IsRemapping());
  // Old id 0 is accepted but has no effect: the map still counts as not remapping, and 0 still
  // maps to 0 below, not to 9.
  map.SetMapping(0, 9);
  EXPECT_FALSE(map.IsRemapping());
  map.SetMapping(3, 2);
  EXPECT_TRUE(map.IsRemapping());
  struct Case {
    int32_t oldId, newId;
  };
  // Ids outside 1 to 3 give 0 instead of raising, unlike SetMapping with such an id.
  const Case cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 0}};
  for (const Case& c : cases) EXPECT_EQ(map.MapId(c.oldId), c.newId) << c.oldId;
  EXPECT_FALSE(TReliefInfoIDMap(0).IsRemapping());
}

TEST(ReliefInfoIDMap, OldIdsOutsideTheMapAndNegativeCountsRaise) {
  TReliefInfoIDMap map(2);
  // Here the message shows the old id as passed, without the shift by one seen in the list's
  // messages.
  ExpectMessage([&] { map.SetMapping(3, 1); }, "List index out of bounds (3)");
  ExpectMessage([&] { map.SetMapping(-1, 1); }, "List index out of bounds (-1)");
  ExpectMessage([] { TReliefInfoIDMap(-1); }, "invalid relief info count");
}

TEST_F(ReliefInfo, IdMapForAListHasItsCount) {
  std::unique_ptr<Info> info = Info::CreateFromTextureStream(Images[0]);
  TReliefInfoList list;
  list.AddCopy(info.get());
  list.AddCopy(info.get());
  std::unique_ptr<TReliefInfoIDMap> map = TReliefInfoIDMap::CreateForList(list);
  EXPECT_EQ(map->GetCount(), 2);
  EXPECT_EQ(map->GetList(), &list);
  // No mapping has been set yet, and an unset entry gives 0.
  EXPECT_EQ(map->MapId(2), 0);
}

// Of three infos only 1 and 3 are referenced: those two are written (2 x 76 bytes) with their
// ids, and read back into a new list they become ids 1 and 2, the map sending 3 to 2.
TEST_F(ReliefInfo, ReferencedInfosReloadRenumbered) {
  TReliefInfoList saved;
  for (TQGM_TextureStream* image : Images)
    saved.AddCopy(Info::CreateFromTextureStream(image).get());
  // The info stays in the list and keeps its id 2, so the third one is still saved with id 3.
  saved.GetInfo(2)->SetReferenced(false);
  TMemoryStream stream;
  for (int32_t id = 1; id <= saved.GetCount(); ++id)
    if (saved.GetInfo(id)->GetReferenced()) saved.GetInfo(id)->SaveToStream(stream);
  ASSERT_EQ(stream.GetSize(), 2 * 76);

  stream.SetPosition(0);
  TReliefInfoList loaded;
  // Sized by the three saved infos, not by the two written, since the stored id 3 must be a valid
  // old id.
  TReliefInfoIDMap map(saved.GetCount());
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<Info> read = Info::CreateFromStream(stream);
    map.SetMapping(read->Id, loaded.AddCopy(read.get()));
  }
  EXPECT_EQ(loaded.GetCount(), 2);
  EXPECT_TRUE(loaded.GetInfo(1)->GetTextureUUID().IsEqual(Images[0]->GetUUID()));
  EXPECT_TRUE(loaded.GetInfo(2)->GetTextureUUID().IsEqual(Images[2]->GetUUID()));
  EXPECT_TRUE(map.IsRemapping());
  EXPECT_EQ(map.MapId(1), 1);
  // Id 2 was never written, so it has no new id.
  EXPECT_EQ(map.MapId(2), 0);
  EXPECT_EQ(map.MapId(3), 2);
}

}  // namespace
