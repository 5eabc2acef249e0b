/*
 * Checks the byte layout that mesh information is saved in, and how a handler spreads face
 * operations over its attachments. The helpers write and read little-endian fields by hand, so
 * expected bytes do not come from the code under test. Stream tests save to memory, compare fields
 * at fixed offsets, rewind and load into a second object. Handler tests add two attachments of one
 * kind, where the later one takes the kind's slot while the earlier one stays in the list, and
 * then look at which of them an operation changed.
 */
#include "mesh/QGM_MeshInformation.h"

#include "foundation/Stream.h"
#include "mesh/QGM_MeshInformationContainer_CompleteFaces.h"
#include "mesh/QGM_MeshInformation_Factory.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Indexes the stream's memory directly, so the stream position neither matters nor moves. Nothing
// is bounds checked: assert the stream size before calling, and keep `bytes` at 8 or below, since
// the shift would otherwise reach the width of the value.
uint64_t Read(const TMemoryStream& stream, int64_t offset, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<uint64_t>(stream.GetMemory()[offset + i]) << (8 * i);
  return value;
}

// Writes the lowest byte first at the current position. After a seek into existing data this
// overwrites in place, which is how the malformed blocks are made.
void Put(TMemoryStream& stream, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    const auto byte = static_cast<uint8_t>(value >> (8 * i));
    stream.WriteBuffer(&byte, 1);
  }
}

void PutZeros(TMemoryStream& stream, int bytes) {
  const std::string zeros(static_cast<size_t>(bytes), '\0');
  stream.WriteBuffer(zeros.data(), bytes);
}

// An information block header and directory; the caller appends the data areas.
void PutBlockStart(TMemoryStream& stream, const std::vector<std::pair<int32_t, int64_t>>& entries) {
  Put(stream, 0x58DE26C1, 4);
  Put(stream, 1, 4);
  Put(stream, entries.size(), 4);
  Put(stream, 80, 4);
  PutZeros(stream, 64);
  // Data areas start right behind the directory, whose entries take 4 + 8 + 8 + 4 + 16 = 40 bytes.
  // One entry puts the first area at 120, two put it at 160. The caller must append the areas in
  // entry order and with exactly the sizes given, because each offset is the sum of the sizes
  // before it.
  int64_t offset = 80 + 40 * static_cast<int64_t>(entries.size());
  for (const auto& [kind, size] : entries) {
    Put(stream, static_cast<uint32_t>(kind), 4);
    Put(stream, static_cast<uint64_t>(offset), 8);
    Put(stream, static_cast<uint64_t>(size), 8);
    Put(stream, 1, 4);
    PutZeros(stream, 16);
    offset += size;
  }
}

// Only the first colour varies with the face: `Colours(2, 10)` gives (10, 11, 12) and (13, 11,
// 12). Expected values in the tests are derived from this pattern.
std::unique_ptr<TQGM_MeshInformation_ColoredNodes> Colours(int32_t count, uint32_t first) {
  auto colours = std::make_unique<TQGM_MeshInformation_ColoredNodes>(count);
  for (int32_t i = 0; i < count; ++i)
    *colours->GetRecord(i) = {{first + 3 * static_cast<uint32_t>(i), first + 1, first + 2}};
  return colours;
}

// A kind without face data: only what the base must provide.
class TBareInformation : public TQGM_MeshInformation {
public:
  // Two records of four bytes, so faces 0 and 1 exist and index 2 is the first one without a
  // record.
  explicit TBareInformation(float sortKey)
      : TQGM_MeshInformation(std::make_unique<TQGM_MeshInformationContainer_CompleteFaces>(2, 4)),
        SortKey(sortKey) {}
  TMeshInformationKind GetKindIndex() const override {
    return QGM_InformationKindSupportInformation;
  }
  std::unique_ptr<TQGM_MeshInformation> CreateEmpty(int32_t) const override {
    return std::make_unique<TBareInformation>(SortKey);
  }
  int64_t GetStreamSize() const override { return 0; }
  void SaveToStream(TStream&) const override {}
  void LoadFromStream(TStream&) override {}
  // Must match the number of bytes that SaveFaceToBackup copies, as the backup reserves its area
  // from this size.
  int32_t GetBackupRecordSize() const override { return 3; }
  void SaveFaceToBackup(int32_t, TQGM_MeshInformationBackupObject& backup) const override {
    std::memcpy(backup.GetKindData(GetKindIndex()), "abc", 3);
  }
  void RestoreFaceFromBackup(int32_t, const TQGM_MeshInformationBackupObject&) override {}
  void InterpolateFaceRecord(int32_t, const TQGM_MeshInformationBackupObject&, TVector2f, TVector2f,
                             TVector2f) override {}
  void InheritFromNeighbours(const TMeshFaceRecord*) override {}
  float GetFaceSortKey(int32_t) const override { return SortKey; }

private:
  float SortKey;
};

}  // namespace

TEST(QGM_MeshInformationHandler, EmptyHandlerWritesTheHeaderAlone) {
  TQGM_MeshInformationHandler handler;
  TMemoryStream stream;
  handler.SaveToStream(stream);
  ASSERT_EQ(stream.GetSize(), 80);
  EXPECT_EQ(handler.GetStreamSize(), 80);
  EXPECT_EQ(Read(stream, 0, 4), 0x58DE26C1u);
  EXPECT_EQ(Read(stream, 4, 4), 1u);
  EXPECT_EQ(Read(stream, 8, 4), 0u);
  EXPECT_EQ(Read(stream, 12, 4), 80u);
  for (int offset = 16; offset < 80; offset += 8) EXPECT_EQ(Read(stream, offset, 8), 0u);

  stream.SetPosition(0);
  TQGM_MeshInformationHandler loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.GetCount(), 0);
  // Loading stops exactly behind the header, so whatever follows the block in a stream can be read
  // next.
  EXPECT_EQ(stream.GetPosition(), 80);
}

TEST(QGM_MeshInformationHandler, DirectoryOffsetsFollowTheDirectory) {
  // The second attachment of the kind replaces the first in its slot; both are written.
  TQGM_MeshInformationHandler handler;
  handler.Add(Colours(3, 10));
  handler.Add(Colours(5, 20));
  TMemoryStream stream;
  handler.SaveToStream(stream);
  // Colour header, record area header, then 12 bytes per face for three 4-byte colours: 132 bytes
  // for three faces and 156 for five.
  const int64_t first = 44 + 52 + 3 * 12;
  const int64_t second = 44 + 52 + 5 * 12;
  ASSERT_EQ(stream.GetSize(), 80 + 2 * 40 + first + second);
  EXPECT_EQ(handler.GetStreamSize(), stream.GetSize());
  EXPECT_EQ(Read(stream, 8, 4), 2u);
  struct Entry {
    int64_t at, kind, offset, size, active;
  };
  // With two entries the areas lie at 160 and 160 + 132 = 292. The last field is 1 just for the
  // attachment that holds the kind's slot.
  const Entry entries[] = {{80, 2, 160, first, 0}, {120, 2, 160 + first, second, 1}};
  for (const Entry& e : entries) {
    EXPECT_EQ(Read(stream, e.at, 4), static_cast<uint64_t>(e.kind));
    EXPECT_EQ(Read(stream, e.at + 4, 8), static_cast<uint64_t>(e.offset));
    EXPECT_EQ(Read(stream, e.at + 12, 8), static_cast<uint64_t>(e.size));
    EXPECT_EQ(Read(stream, e.at + 20, 4), static_cast<uint64_t>(e.active));
    EXPECT_EQ(Read(stream, e.offset, 4), 0x08D4E1ABu);
  }

  // Reading loads both areas in turn into the one attachment of the kind.
  stream.SetPosition(0);
  TQGM_MeshInformationHandler loaded;
  loaded.LoadFromStream(stream);
  ASSERT_EQ(loaded.GetCount(), 1);
  const auto* colours = loaded.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(colours, nullptr);
  // The area read last decides the contents: five records, and face 4 starts with 20 + 3 * 4 = 32.
  EXPECT_EQ(colours->GetContainer().GetRecordCount(), 5);
  EXPECT_EQ(colours->GetRecord(4)->Colours[0], 32u);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
}

// A block of one colour attachment of two faces, changed at one place. Its layout: header at
// 0, directory entry at 80 (size at 92), colour header at 120, record area header at 164 (count
// at 172, record size at 176), records from 216.
TEST(QGM_MeshInformationHandler, MalformedBlocksRaise) {
  struct Case {
    const char* name;
    bool withAttachment;
    int64_t at;
    uint64_t value;
    int bytes;
    const char* message;
  };
  const char* const invalid = "invalid mesh information block";
  // The block without an attachment ends at byte 80, so a count of 1 already asks for a directory
  // entry that is not there. With the attachment, the area takes 44 + 52 + 2 * 12 = 120 bytes, so
  // an entry of 119 is one too short, and a count of 3 asks for one record more than is stored.
  const Case cases[] = {
      {"directory cut short", false, 8, 1, 4, "Stream read error"},
      {"count far beyond the data", false, 8, 0x7FFFFFFF, 4, "Stream read error"},
      {"negative count", false, 8, 0xFFFFFFFF, 4, invalid},
      {"block magic", true, 0, 0x58DE26C2, 4, invalid},
      {"block header size", true, 12, 81, 4, invalid},
      {"kind outside 0 to 6", true, 80, 9, 4, invalid},
      {"area longer than its entry says", true, 92, 119, 8, invalid},
      {"record size", true, 176, 8, 4, invalid},
      {"records cut short", true, 172, 3, 4, "Stream read error"},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    if (c.withAttachment) {
      TMemoryStream colours;
      Colours(2, 7)->SaveToStream(colours);
      PutBlockStart(stream, {{QGM_InformationKindColoredNodes, colours.GetSize()}});
      stream.WriteBuffer(colours.GetMemory(), colours.GetSize());
    } else {
      PutBlockStart(stream, {});
    }
    stream.SetPosition(c.at);
    Put(stream, c.value, c.bytes);
    stream.SetPosition(0);
    TQGM_MeshInformationHandler handler;
    // A load that does not raise is recorded as a failure without ending the loop, so the
    // remaining cases still run.
    try {
      handler.LoadFromStream(stream);
      ADD_FAILURE() << c.name;
    } catch (const EKorvane& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
  // Asked directly, the factory answers an unknown kind with null instead of raising.
  EXPECT_EQ(QGM_GetMeshInformationFactory().CreateInformation(9, 1), nullptr);
  EXPECT_EQ(QGM_GetMeshInformationFactory().CreateInformation(-1, 1), nullptr);
}

TEST(QGM_MeshInformationHandler, FaceOperationsReachOnlyTheFiledAttachments) {
  TQGM_MeshInformationHandler handler;
  // The handler keeps a replaced attachment alive, so this pointer stays valid after the next Add.
  auto* replaced = static_cast<TQGM_MeshInformation_ColoredNodes*>(handler.Add(Colours(2, 10)));
  auto* filed = static_cast<TQGM_MeshInformation_ColoredNodes*>(handler.Add(Colours(2, 20)));
  EXPECT_EQ(handler.GetItem(0), replaced);
  try {
    handler.GetItem(2);
    ADD_FAILURE();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (2)");
  }
  try {
    handler.Add(nullptr);
    ADD_FAILURE();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "no mesh information to add");
  }
  // The refused null has left the list as it was.
  EXPECT_EQ(handler.GetCount(), 2);
  // Corner 0 takes the colour of the old corner 2, so the filed record (20, 21, 22) now starts
  // with 22.
  handler.PermuteFaceCorners(0, 2, 1, 0);
  EXPECT_EQ(filed->GetRecord(0)->Colours[0], 22u);
  EXPECT_EQ(replaced->GetRecord(0)->Colours[0], 10u);

  handler.NotifyFaceAdded(3);  // but a new face reaches every attachment
  EXPECT_EQ(replaced->GetContainer().GetRecordCount(), 3);
  EXPECT_EQ(filed->GetContainer().GetRecordCount(), 3);

  // Resetting reaches the replaced attachment too: its middle colour was 11 before.
  handler.ResetFaceInformation(1);
  EXPECT_EQ(filed->GetRecord(1)->Colours[1], TQGM_MeshInformation_ColoredNodes::DefaultColour);
  EXPECT_EQ(replaced->GetRecord(1)->Colours[1], TQGM_MeshInformation_ColoredNodes::DefaultColour);

  TQGM_MeshInformationHandler source;
  source.Add(Colours(1, 40));
  // Source face 0 holds (40, 41, 42). The copy goes to the filed attachment alone; the replaced
  // one keeps the default record it got when the face was added.
  handler.CopyFaceInformation(2, source, 0);
  EXPECT_EQ(filed->GetRecord(2)->Colours[2], 42u);
  EXPECT_EQ(replaced->GetRecord(2)->Colours[2], TQGM_MeshInformation_ColoredNodes::DefaultColour);
}

TEST(QGM_MeshInformationHandler, MergeAddsMissingKindsWithDefaultRecords) {
  TQGM_MeshInformationHandler source;
  source.Add(Colours(2, 10));
  TQGM_MeshInformationHandler target;
  // The record count comes from the second argument, not from the source, which has two faces. The
  // source's colours are not taken over.
  target.PrepareMerge(source, 3);
  ASSERT_EQ(target.GetCount(), 1);
  const auto* colours = target.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->GetContainer().GetRecordCount(), 3);
  EXPECT_EQ(colours->GetRecord(2)->Colours[0], TQGM_MeshInformation_ColoredNodes::DefaultColour);
  // A kind that is already present is not added again.
  target.PrepareMerge(source, 3);
  EXPECT_EQ(target.GetCount(), 1);
}

TEST(QGM_MeshInformationHandler, BackupsGiveEveryKindItsOwnArea) {
  TQGM_MeshInformationHandler handler;
  // Added before the colours, although its kind has the higher index, to show that the backup is
  // laid out by kind and not by order of attachment.
  handler.Add(std::make_unique<TBareInformation>(0.5f));
  handler.Add(Colours(2, 10));
  const auto backup = handler.CreateFaceBackup(1);
  const uint8_t* colours = backup->GetKindData(QGM_InformationKindColoredNodes);
  const uint8_t* bare = backup->GetKindData(QGM_InformationKindSupportInformation);
  ASSERT_NE(colours, nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare - colours, 12);  // kinds in index order: colours (2) before support (4)
  EXPECT_EQ(std::memcmp(bare, "abc", 3), 0);
  uint32_t first = 0;
  std::memcpy(&first, colours, 4);
  // Face 1 of the colours starts with 10 + 3 = 13.
  EXPECT_EQ(first, 13u);
  // A kind without an attachment and an index outside the kinds both give null, so callers must
  // test the pointer before copying.
  EXPECT_EQ(backup->GetKindData(QGM_InformationKindTexCoords), nullptr);
  EXPECT_EQ(backup->GetKindData(7), nullptr);
  EXPECT_EQ(backup->GetKindData(-1), nullptr);

  // The keys of the attachments add up. The colour part is the mean colour divided by 16777215,
  // about 6.6e-7 here; that is some eleven float steps at 0.5, more than the four this comparison
  // tolerates, so a missing colour part would still be noticed.
  EXPECT_FLOAT_EQ(handler.GetFaceSortKey(0),
                  0.5f + static_cast<float>((10 + 11 + 12) / (3.0 * 16777215)));
}

TEST(QGM_MeshInformation, KindsWithoutFaceDataRefuseRecords) {
  TBareInformation bare(0);
  uint8_t record[4] = {};
  try {
    bare.InitFaceRecord(record);
    ADD_FAILURE();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "mesh information does not support face data");
  }
  // Face 0 has a record, so the reset gets as far as initialising it, which this kind does not
  // override.
  EXPECT_EQ(RaisedMessage([&] { bare.ResetFaceRecord(0); }),
            "mesh information does not support face data");
  bare.ResetFaceRecord(2);  // no record there: nothing to reset
}

TEST(QGM_MeshInformationContainer, RecordAreaRoundTrip) {
  TQGM_MeshInformationContainer_CompleteFaces container(3, 6);
  EXPECT_EQ(container.GetRecordCount(), 3);
  // An index outside the records gives null at both ends instead of raising.
  EXPECT_EQ(container.GetRecord(-1), nullptr);
  EXPECT_EQ(container.GetRecord(3), nullptr);
  std::memcpy(container.GetRecord(2), "xyzuvw", 6);
  // A 52-byte header and three records of six bytes, stored without padding.
  EXPECT_EQ(container.GetStreamSize(), 52 + 18);
  TMemoryStream stream;
  container.SaveToStream(stream);
  ASSERT_EQ(stream.GetSize(), 70);
  EXPECT_EQ(Read(stream, 0, 4), 0x7AB13DC3u);
  EXPECT_EQ(Read(stream, 4, 4), 1u);
  EXPECT_EQ(Read(stream, 8, 4), 3u);
  EXPECT_EQ(Read(stream, 12, 4), 6u);
  EXPECT_EQ(Read(stream, 16, 4), 52u);

  // Starts with more records than the stream holds, to show that loading replaces the count
  // instead of adding to it. The record size is the same on both sides.
  TQGM_MeshInformationContainer_CompleteFaces loaded(7, 6);
  stream.SetPosition(0);
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.GetRecordCount(), 3);
  EXPECT_EQ(std::memcmp(loaded.GetRecord(2), "xyzuvw", 6), 0);

  // An area without records is valid: loading it empties a filled container, which can then grow
  // again from index 0.
  TQGM_MeshInformationContainer_CompleteFaces none(0, 6);
  TMemoryStream empty;
  none.SaveToStream(empty);
  empty.SetPosition(0);
  loaded.LoadFromStream(empty);
  EXPECT_EQ(loaded.GetRecordCount(), 0);
  EXPECT_NE(loaded.AddRecord(0), nullptr);
  EXPECT_EQ(loaded.GetRecordCount(), 1);
}
