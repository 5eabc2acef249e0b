/*
 * Checks the mesh attachment that holds three 32-bit colours per face, one for each corner. Some
 * tests call the attachment directly; others hand it to a handler or a mesh, which takes
 * ownership, and keep a raw pointer for the checks. Streams are written in memory, rewound and
 * loaded into a second object, while fixed byte offsets pin the stored form. Face operations are
 * judged by the exact colours they leave in a record.
 */
#include "mesh/QGM_MeshInformation_NodeColor.h"

#include "foundation/Stream.h"
#include "mesh/QGM_MeshInformation_Factory.h"
#include "tests/common/Bytes.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

using namespace testmeshes;

namespace {

constexpr uint32_t White = TQGM_MeshInformation_ColoredNodes::DefaultColour;

void Put32(TMemoryStream& stream, uint32_t value) { stream.WriteString(UInt32Bytes(value)); }

// A null record makes the ASSERT leave this helper before the reads below dereference it; the
// calling test itself carries on.
void ExpectCorners(const TMeshColoredNodesRecord* record, uint32_t c0, uint32_t c1, uint32_t c2) {
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Colours[0], c0);
  EXPECT_EQ(record->Colours[1], c1);
  EXPECT_EQ(record->Colours[2], c2);
}

}  // namespace

TEST(QGM_MeshInformation_ColoredNodes, NewAttachmentIsWhiteAndStoresItsHeader) {
  TQGM_MeshInformation_ColoredNodes colours(3);
  EXPECT_EQ(colours.GetKindIndex(), 2);
  for (int32_t i = 0; i < 3; ++i) ExpectCorners(colours.GetRecord(i), White, White, White);
  EXPECT_EQ(colours.GetRecord(3), nullptr);
  TMemoryStream stream;
  colours.SaveToStream(stream);
  ASSERT_EQ(stream.GetSize(), 132);
  EXPECT_EQ(colours.GetStreamSize(), 132);
  // Pairs of byte offset and 32-bit value. Records begin at 44 + 52 = 96, and 96 + 2 * 12 + 8 =
  // 128 is the last corner of the third one, which ends the stream at 132.
  const uint32_t expected[][2] = {
      {0, 0x08D4E1AB},  {4, 1},      {8, 44}, {12, 0},  {40, 0},            // own header
      {44, 0x7AB13DC3}, {48, 1},     {52, 3}, {56, 12}, {60, 52}, {92, 0},  // record area header
      {96, White},      {128, White}};
  for (const auto& [offset, value] : expected) EXPECT_EQ(Read32(stream, offset), value) << offset;

  auto empty = colours.CreateEmpty(2);
  EXPECT_NE(dynamic_cast<TQGM_MeshInformation_ColoredNodes*>(empty.get()), nullptr);
  EXPECT_EQ(empty->GetContainer().GetRecordCount(), 2);
}

TEST(QGM_MeshInformation_ColoredNodes, StreamRoundTrip) {
  TQGM_MeshInformation_ColoredNodes colours(2);
  *colours.GetRecord(0) = {{0x11223344, 0x55667788, 0x99AABBCC}};
  TMemoryStream stream;
  colours.SaveToStream(stream);
  stream.SetPosition(0);
  // Starting with five records shows that loading replaces the record count with the stored two
  // instead of adding to it.
  TQGM_MeshInformation_ColoredNodes loaded(5);
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.GetContainer().GetRecordCount(), 2);
  ExpectCorners(loaded.GetRecord(0), 0x11223344, 0x55667788, 0x99AABBCC);
  ExpectCorners(loaded.GetRecord(1), White, White, White);
}

TEST(QGM_MeshInformation_ColoredNodes, OlderPerFaceColoursBecomeCornerColours) {
  TMemoryStream stream;
  const uint32_t header[] = {0x58DE26C1, 1, 1, 80};
  for (uint32_t value : header) Put32(stream, value);
  // Sixteen zero words extend the 16 bytes written so far to the 80 that the header's fourth word
  // announces.
  for (int i = 0; i < 16; ++i) Put32(stream, 0);
  const uint32_t entry[] = {0,      120, 0,
                            52 + 8, 0,   1};  // kind 0, offset (64-bit), size (64-bit), active
  for (uint32_t value : entry) Put32(stream, value);
  // Pads the entry from 24 to 40 bytes, so the record area starts at 80 + 40 = 120, the offset
  // written in the entry.
  for (int i = 0; i < 4; ++i) Put32(stream, 0);
  const uint32_t area[] = {0x7AB13DC3, 1, 2, 4, 52};
  for (uint32_t value : area) Put32(stream, value);
  // Fills the area header from 20 to its announced 52 bytes; two records of one 4-byte colour
  // follow.
  for (int i = 0; i < 8; ++i) Put32(stream, 0);
  Put32(stream, 0x000000FF);
  Put32(stream, 0x0000FF00);
  stream.SetPosition(0);

  TQGM_MeshInformationHandler handler;
  handler.LoadFromStream(stream);
  ASSERT_EQ(handler.GetCount(), 1);
  const auto* colours = handler.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(colours, nullptr);
  EXPECT_FALSE(colours->ReadsOlderForm());
  EXPECT_EQ(colours->GetContainer().GetRecordCount(), 2);
  ExpectCorners(colours->GetRecord(0), 0xFF, 0xFF, 0xFF);
  ExpectCorners(colours->GetRecord(1), 0xFF00, 0xFF00, 0xFF00);

  // Saving writes the current form: kind 2, the attachment's own 44-byte header, and 12 bytes per
  // face in place of the 4 that were read.
  TMemoryStream saved;
  handler.SaveToStream(saved);
  EXPECT_EQ(Read32(saved, 80), 2u);
  EXPECT_EQ(Read32(saved, 120), 0x08D4E1ABu);
  EXPECT_EQ(saved.GetSize(), 80 + 40 + 44 + 52 + 2 * 12);

  // Made for the older kind, the attachment has its older-form flag set but already reports the
  // current kind index.
  auto older = QGM_GetMeshInformationFactory().CreateInformation(QGM_InformationKindFaceColors, 4);
  EXPECT_TRUE(static_cast<TQGM_MeshInformation_ColoredNodes&>(*older).ReadsOlderForm());
  EXPECT_EQ(older->GetKindIndex(), QGM_InformationKindColoredNodes);
  EXPECT_EQ(older->GetContainer().GetRecordCount(), 4);
}

TEST(QGM_MeshInformation_ColoredNodes, InterpolationWeighsTheOldCorners) {
  TQGM_MeshInformationHandler handler;
  auto* colours = static_cast<TQGM_MeshInformation_ColoredNodes*>(
      handler.Add(std::make_unique<TQGM_MeshInformation_ColoredNodes>(2)));
  *colours->GetRecord(0) = {{0x00000000, 0x000000FF, 0x12345678}};
  const auto backup = handler.CreateFaceBackup(0);
  struct Case {
    TVector2f c0, c1, c2;
    uint32_t expected[3];
  };
  // A pair (x, y) weighs the old corners by 1 - x - y, x and y. (2, 0) gives the weights -1, 2 and
  // 0, so the low byte 0xFF becomes 510 and is held at 255; (-1, 0) gives -255, held at 0.
  const Case cases[] = {
      {{0, 0}, {1, 0}, {0, 1}, {0x00000000, 0x000000FF, 0x12345678}},
      {{0, 1}, {0, 0}, {1, 0}, {0x12345678, 0x00000000, 0x000000FF}},
      {{0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0x80, 0x80, 0x80}},  // 127.5 rounds to the even 128
      {{2, 0}, {-1, 0}, {0, 0}, {0x000000FF, 0x00000000, 0x00000000}},  // outside: clamped
  };
  for (const Case& c : cases) {
    handler.InterpolateFaceFromBackup(1, *backup, c.c0, c.c1, c.c2);
    ExpectCorners(colours->GetRecord(1), c.expected[0], c.expected[1], c.expected[2]);
  }
  *colours->GetRecord(1) = {};
  // The backup came from face 0 but is restored into face 1, whose record was cleared so that the
  // colours must come from the backup.
  colours->RestoreFaceFromBackup(1, *backup);
  ExpectCorners(colours->GetRecord(1), 0x00000000, 0x000000FF, 0x12345678);

  const TQGM_MeshInformationBackupObject none(0);
  colours->InterpolateFaceRecord(1, none, {0, 0}, {0, 0}, {0, 0});
  colours->RestoreFaceFromBackup(0, none);
  ExpectCorners(colours->GetRecord(1), 0x00000000, 0x000000FF, 0x12345678);
}

TEST(QGM_MeshInformation_ColoredNodes, FaceClosingAHoleInheritsFromItsNeighbours) {
  // N = (0, 1, 2) and M = (0, 3, 4) lie around the new face F = (1, 0, 3): F shares node 1 with
  // N, node 3 with M and node 0 with both; nobody else holds a node of F's third edge alone.
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {-1, -1, 0}},
                       {{0, 1, 2}, {0, 3, 4}, {1, 0, 3}});
  auto owned = std::make_unique<TQGM_MeshInformation_ColoredNodes>(3);
  auto* colours = owned.get();
  mesh->AddInformation(std::move(owned));
  *colours->GetRecord(0) = {{0x10000010, 0x000000AA, 0x0000BB00}};  // N at nodes 0, 1, 2
  *colours->GetRecord(1) = {{0x20000021, 0x0000CC00, 0x00DD0000}};  // M at nodes 0, 3, 4
  mesh->GetInformationHandler()->InheritFaceFromNeighbours(mesh->GetFace(2));
  // Node 1 takes N's colour and node 3 takes M's. Node 0 averages both byte by byte: 0x10 and 0x20
  // give 0x18, while 0x10 and 0x21 give 24.5, stored as 24 = 0x18.
  ExpectCorners(colours->GetRecord(2), 0x000000AA, 0x18000018, 0x0000CC00);

  auto lonely = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}, {1, 0, 3}});
  owned = std::make_unique<TQGM_MeshInformation_ColoredNodes>(2);
  auto* lonelyColours = owned.get();
  lonely->AddInformation(std::move(owned));
  *lonelyColours->GetRecord(0) = {{0x01, 0x02, 0x03}};
  lonelyColours->InheritFromNeighbours(lonely->GetFace(1));
  // Nodes 1 and 0 take their colours from the one neighbour; node 3 belongs to no other face and
  // gets 0xFF000000.
  ExpectCorners(lonelyColours->GetRecord(1), 0x02, 0x01, 0xFF000000);
}

TEST(QGM_MeshInformation_ColoredNodes, AveragesSortKeysAndCopies) {
  const TMeshColoredNodesRecord mixed{{0xFF0000FF, 0x000000FF, 0x00000000}};
  // Bytes are averaged separately: the top one is 255 / 3 = 85 = 0x55, the lowest (255 + 255) / 3
  // = 170 = 0xAA.
  EXPECT_EQ(TQGM_MeshInformation_ColoredNodes::GetAverageColour(mixed), 0x550000AAu);

  TQGM_MeshInformation_ColoredNodes colours(3);
  *colours.GetRecord(0) = {{0xFF000000, 0xFF000000, 0}};
  *colours.GetRecord(1) = {{0xFFFFFFFF, White, White}};
  *colours.GetRecord(2) = {{1, 2, 3}};
  EXPECT_EQ(colours.GetFaceSortKey(0), 0.0f);
  EXPECT_EQ(colours.GetFaceSortKey(1), 1.0f);
  // Face 7 lies past the three records and yields the key 0 instead of an error.
  EXPECT_EQ(colours.GetFaceSortKey(7), 0.0f);

  // The last three arguments name the old corner for each new position: 1, 2, 0 turns (1, 2, 3)
  // into (2, 3, 1).
  colours.PermuteCorners(2, 1, 2, 0);
  ExpectCorners(colours.GetRecord(2), 2, 3, 1);
  colours.CopyFaceRecord(0, colours, 2);
  ExpectCorners(colours.GetRecord(0), 2, 3, 1);
  colours.InitFaceRecord(colours.GetRecord(0));
  ExpectCorners(colours.GetRecord(0), White, White, White);
  colours.InitFaceRecord(nullptr);
}
