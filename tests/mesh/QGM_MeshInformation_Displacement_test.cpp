/*
 * Checks that face records and the relief infos they name stay in step when a displacement
 * attachment is saved, loaded, merged, interpolated or extended by a closing face. A record names
 * its relief by a one-based id into the attachment's own info list, with 0 for none, so loading a
 * shortened list or copying between attachments has to translate ids. The helpers build infos from
 * short text contents and read ids back. Saved streams are compared word by word, or altered in
 * one word to provoke a refusal.
 */
#include "mesh/QGM_MeshInformation_Displacement.h"

#include "foundation/Stream.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "tests/common/Bytes.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace testmeshes;

namespace {

// A relief image of its own content, added to the attachment; the attachment's copy of the
// info holds the only reference on it.
int32_t AddRelief(TQGM_MeshInformation_Displacement& displacement, const std::string& content) {
  TMemoryStream data;
  data.WriteString(content);
  data.SetPosition(0);
  TQGM_TextureStream* image =
      TQGM_TextureStreamManager::AddTexture(data, tkDisp, nullptr, content + ".disp");
  const auto info = TQGM_DisplacementReliefInfo::CreateFromTextureStream(image);
  return displacement.AddReliefInfo(info.get());
}

// U is 0.25 times the corner number, giving 0, 0.25 and 0.5, so a record whose corners change
// places in transit can be told from an intact one.
TMeshDisplacementRecord WithRelief(uint16_t id) {
  TMeshDisplacementRecord record{};
  record.ReliefId = id;
  for (int corner = 0; corner < 3; ++corner)
    record.Corners[corner] = {0.25f * static_cast<float>(corner), 1.0f, {0, 0, 1}};
  return record;
}

// The read itself is an expectation: if it reports failure the test fails, rather than passing as
// a face with relief 0.
uint16_t ReliefOf(const TQGM_MeshInformation_Displacement& displacement, int32_t face) {
  TMeshDisplacementRecord record{};
  EXPECT_TRUE(displacement.GetFaceRecord(face, record));
  return record.ReliefId;
}

float Length(TVector3f v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Rewinds the stream first, so a caller can pass it straight after writing. Only EKorvane is
// caught, and its text must match exactly.
void ExpectInvalid(TQGM_MeshInformation_Displacement& displacement, TMemoryStream& stream) {
  stream.SetPosition(0);
  try {
    displacement.LoadFromStream(stream);
    ADD_FAILURE() << "loaded";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "invalid mesh information block");
  }
}

}  // namespace

TEST(QGM_MeshInformation_Displacement, SavesOnlyReferencedReliefInfosAndRenumbersOnLoad) {
  TQGM_MeshInformation_Displacement displacement(3);
  EXPECT_EQ(displacement.GetKindIndex(), 5);
  for (const char* content : {"relief one", "relief two", "relief three"})
    AddRelief(displacement, content);
  // No face uses info 2, and without its reference it is not saved. That leaves a gap between ids
  // 1 and 3, which makes renumbering necessary on load.
  displacement.GetReliefInfo(2)->SetReferenced(false);
  EXPECT_EQ(displacement.GetReferencedReliefInfoCount(), 2);
  displacement.SetFaceRecord(0, WithRelief(1));
  displacement.SetFaceRecord(1, WithRelief(3));

  TMemoryStream stream;
  displacement.SaveToStream(stream);
  // The 64-byte header is followed by one 76-byte entry for each of the two referenced infos, so
  // the face records' container starts at 216.
  const int64_t recordArea = 64 + 2 * 76;
  // The container adds its own 52-byte header and three records of 62 bytes: 2 for the relief id
  // and 20 for each corner (U, V and a three-float direction). The total is 216 + 52 + 186 = 454.
  ASSERT_EQ(stream.GetSize(), recordArea + 52 + 3 * 62);
  EXPECT_EQ(displacement.GetStreamSize(), stream.GetSize());
  // Offset 8 counts the infos stored (2) and offset 12 the infos in the list (3). Each entry keeps
  // its id from before saving 8 bytes after its sign, so 72 holds 1 and 148 holds 3; the face
  // records can be translated from these.
  const uint32_t expected[][2] = {{0, 0x956B237A}, {4, 1}, {8, 2}, {12, 3}, {16, 64}, {20, 0},
                                  {64, 0x856B237A}, {72, 1}, {140, 0x856B237A}, {148, 3},
                                  {recordArea, 0x7AB13DC3}, {recordArea + 12, 62}};
  for (const auto& [offset, value] : expected) EXPECT_EQ(Read32(stream, offset), value) << offset;

  stream.SetPosition(0);
  TQGM_MeshInformation_Displacement loaded(0);
  loaded.LoadFromStream(stream);
  ASSERT_EQ(loaded.GetReliefInfoCount(), 2);
  EXPECT_TRUE(loaded.GetReliefInfo(2)->GetTextureUUID().IsEqual(
      displacement.GetReliefInfo(3)->GetTextureUUID()));
  // Old ids 1 and 3 become 1 and 2, and face 2, which was never given a relief, stays at 0.
  EXPECT_EQ(ReliefOf(loaded, 0), 1);
  EXPECT_EQ(ReliefOf(loaded, 1), 2);
  EXPECT_EQ(ReliefOf(loaded, 2), 0);
  TMeshDisplacementRecord record{};
  loaded.GetFaceRecord(1, record);
  EXPECT_EQ(record.Corners[2].U, 0.5f);
  EXPECT_EQ(loaded.GetFaceSortKey(1), 2.0f);
}

TEST(QGM_MeshInformation_Displacement, MalformedHeadersAreRefused) {
  TQGM_MeshInformation_Displacement displacement(1);
  AddRelief(displacement, "relief for headers");
  struct Case {
    int64_t offset;
    uint32_t value;
  };
  const Case cases[] = {
      {0, 0x856B237A},  // the relief info sign in place of the block magic
      {4, 2},           // version
      {16, 60},         // header size
      {8, 2},           // more stored infos than the list had
      {12, 70000},      // more infos than 16-bit ids can name
      {64 + 8, 2},      // a stored id outside the stored list
  };
  for (const Case& c : cases) {
    // Saving afresh for each case keeps one altered word from carrying over into the next. Before
    // the change, offsets 8, 12 and 72 all hold 1, since the list has a single referenced info.
    TMemoryStream stream;
    displacement.SaveToStream(stream);
    Write32(stream, c.offset, c.value);
    TQGM_MeshInformation_Displacement loaded(0);
    ExpectInvalid(loaded, stream);
  }
}

TEST(QGM_MeshInformation_Displacement, MergeMapsReliefIdsAndCopiesReference) {
  TQGM_MeshInformation_Displacement source(2);
  AddRelief(source, "shared relief");
  AddRelief(source, "own relief of the source");
  AddRelief(source, "unused relief");
  source.GetReliefInfo(3)->SetReferenced(false);  // its image is freed with it
  source.SetFaceRecord(0, WithRelief(1));
  source.SetFaceRecord(1, WithRelief(2));

  TQGM_MeshInformation_Displacement target(0);
  const auto shared = TQGM_DisplacementReliefInfo::CreateCopy(source.GetReliefInfo(1));
  target.AddReliefInfo(shared.get());
  target.MergeResourcesFrom(source);
  // Source 1 has the image of own info 1; source 2 is appended unreferenced; source 3 names an
  // image that is gone, is used by no face and is left out.
  ASSERT_EQ(target.GetReliefInfoCount(), 2);
  EXPECT_FALSE(target.GetReliefInfo(2)->GetReferenced());

  // The target was built for no faces, so records 0 and 1 have to exist before anything is copied
  // into them.
  target.GetContainer().AddRecord(0);
  target.GetContainer().AddRecord(1);
  target.CopyFaceRecord(0, source, 1);
  target.CopyFaceRecord(1, source, 0);
  EXPECT_EQ(ReliefOf(target, 0), 2);
  EXPECT_EQ(ReliefOf(target, 1), 1);
  // Copying a record that uses an appended info marks that info as referenced; otherwise the next
  // save would leave it out.
  EXPECT_TRUE(target.GetReliefInfo(2)->GetReferenced());

  // This attachment never merged the source, so it has no translation for the source's id 1. The
  // copy falls back to 0 instead of keeping an id that means nothing in its own list.
  TQGM_MeshInformation_Displacement unmerged(1);
  unmerged.CopyFaceRecord(0, source, 0);
  EXPECT_EQ(ReliefOf(unmerged, 0), 0);
}

TEST(QGM_MeshInformation_Displacement, InterpolationNormalisesLongDirections) {
  TQGM_MeshInformation_Displacement displacement(2);
  TMeshDisplacementRecord old{};
  old.ReliefId = 4;
  old.Corners[0] = {0, 0, {1, 0, 0}};
  old.Corners[1] = {1, 0, {0, 1, 0}};
  old.Corners[2] = {0, 1, {-1, 0, 0}};
  displacement.SetFaceRecord(0, old);
  TQGM_MeshInformationBackupObject backup(displacement.GetBackupRecordSize());
  backup.SetKindData(TQGM_MeshInformation_Displacement::KindIndex, 0);
  // The old corners must be in the backup before interpolation, which reads them from there and
  // writes to face 1.
  displacement.SaveFaceToBackup(0, backup);
  // Each pair weights old corners 1 and 2, and corner 0 takes the rest. New corner 0 is half of
  // corner 0 and half of corner 1: U = 0.5 and direction (0.5, 0.5, 0), about 0.71 long before it
  // is normalised.
  displacement.InterpolateFaceRecord(1, backup, {0.5f, 0}, {0, 0.5f}, {0, 0});
  TMeshDisplacementRecord record{};
  displacement.GetFaceRecord(1, record);
  EXPECT_EQ(record.ReliefId, 4);
  EXPECT_FLOAT_EQ(record.Corners[0].U, 0.5f);
  EXPECT_FLOAT_EQ(Length(record.Corners[0].Direction), 1.0f);  // perpendicular directions
  EXPECT_FLOAT_EQ(record.Corners[1].V, 0.5f);
  // Half of (1, 0, 0) and half of (-1, 0, 0) cancel out. A zero direction cannot be normalised and
  // has to stay zero.
  EXPECT_EQ(Length(record.Corners[1].Direction), 0.0f);  // opposite directions
  EXPECT_EQ(record.Corners[2].Direction.x, 1.0f);

  // The order 2, 1, 0 swaps corners 0 and 2. The relief id belongs to the whole face and does not
  // move.
  displacement.PermuteCorners(0, 2, 1, 0);
  displacement.GetFaceRecord(0, record);
  EXPECT_EQ(record.ReliefId, 4);
  EXPECT_EQ(record.Corners[0].V, 1.0f);
  EXPECT_EQ(record.Corners[2].Direction.x, 1.0f);
}

TEST(QGM_MeshInformation_Displacement, ClosingFaceTakesDirectionsAlongSharedEdges) {
  TQGM_BasicMesh mesh;
  TTestMeshBuilder builder(mesh);
  for (const TVector3f& p : TetrahedronNodes()) builder.AddNode(p);
  const std::vector<TTriangle> faces = TetrahedronFaces();
  for (int i = 0; i < 3; ++i) builder.AddFace(faces[static_cast<size_t>(i)]);
  mesh.AddInformation(std::make_unique<TQGM_MeshInformation_Displacement>(3));
  auto* displacement = mesh.GetInformationOf<TQGM_MeshInformation_Displacement>();
  // Each corner's direction names its face and node.
  for (int32_t face = 0; face < 3; ++face) {
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(mesh.GetFace(face), nodes[0], nodes[1], nodes[2]);
    TMeshDisplacementRecord record{};
    for (int corner = 0; corner < 3; ++corner)
      record.Corners[corner].Direction = {static_cast<float>(face),
                                          static_cast<float>(nodes[corner]->Tag), 0};
    displacement->SetFaceRecord(face, record);
  }
  TMeshFaceRecord* closing = builder.AddFace(faces[3]);
  TMeshDisplacementRecord before{};
  before.ReliefId = 9;
  before.Corners[0].U = 0.75f;
  // The relief id and U are set beforehand to show that inheriting replaces the directions and
  // leaves the rest of the record alone.
  displacement->SetFaceRecord(3, before);
  displacement->InheritFromNeighbours(closing);
  TMeshDisplacementRecord record{};
  displacement->GetFaceRecord(3, record);
  EXPECT_EQ(record.ReliefId, 9);
  EXPECT_EQ(record.Corners[0].U, 0.75f);
  TMeshNodeRecord* nodes[3];
  QGM_GetFaceNodes(closing, nodes[0], nodes[1], nodes[2]);
  for (int corner = 0; corner < 3; ++corner) {
    // The first neighbour in edge order that holds the node gave the direction.
    int32_t expectedFace = -1;
    // The loop condition stops at the first match. This matters because each node of the closing
    // face lies on two neighbours, which hold different directions for it.
    for (int32_t position = 0; position < 3 && expectedFace < 0; ++position) {
      const TMeshFaceRecord* neighbour = QGM_GetNeighbourFace(closing, position);
      if (QGM_FaceHasNode(neighbour, nodes[corner])) expectedFace = neighbour->Index;
    }
    // The directions are not unit vectors, so exact equality shows that one neighbour's value was
    // copied without averaging or normalising.
    EXPECT_EQ(record.Corners[corner].Direction.x, static_cast<float>(expectedFace));
    EXPECT_EQ(record.Corners[corner].Direction.y, static_cast<float>(nodes[corner]->Tag));
  }
}
