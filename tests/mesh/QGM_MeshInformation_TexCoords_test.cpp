/*
 * Checks the attachment that gives each face a texture number and three UV pairs, together with
 * the numbered infos that hold material settings and a counted reference to a shared image. Images
 * live in a static manager and are stored in streams by UUID, so loading has to look them up
 * again; an image that cannot be found is replaced by a checkerboard and logged as a warning. The
 * fixture therefore installs a crash logger and the texts before each test. Merging infos has to
 * come before copying faces between attachments, since the copy translates texture numbers.
 */
#include "mesh/QGM_MeshInformation_TexCoords.h"

#include "foundation/CrashLogger.h"
#include "foundation/Stream.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_TextureSource.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "tests/common/Bytes.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

using namespace testmeshes;

namespace {

using TInfo = TQGM_MeshInformation_TexCoordTextureInfo;

// The content also supplies the name. Tests use different contents because equal ones share a
// single image, which would mix up the reference counts. Registering adds no reference: the count
// is 1 after the first info takes the image.
TQGM_TextureStream* AddImage(const std::string& content) {
  TMemoryStream data;
  data.WriteString(content);
  data.SetPosition(0);
  return TQGM_TextureStreamManager::AddTexture(data, tkPNG, nullptr, content + ".png");
}

TMeshTexCoordsRecord Textured(uint16_t number, float u) {
  return {number, {{u, 0}, {u + 1, 0}, {u, 1}}};
}

uint16_t NumberOf(const TQGM_MeshInformation_TexCoords& texCoords, int32_t face) {
  TMeshTexCoordsRecord record{};
  EXPECT_TRUE(texCoords.GetFaceRecord(face, record));
  return record.TextureNumber;
}

// Gives the tests a crash logger and the English texts, and takes them away afterwards.
class TexCoords : public ::testing::Test {
protected:
  void SetUp() override {
    // A new logger per test makes the warning count start at zero.
    SetCrashLogger(std::make_unique<TCrashLogger>());
    StringResources().Language = "english";
    StringResources().LoadLanguage();
  }
  void TearDown() override { SetCrashLogger(nullptr); }

  void ExpectOneMissingTextureWarning() {
    // Stops here unless there is exactly one warning, so that GetWarning(0) has something to
    // return.
    ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
    const TCrashLoggerWarning warning = GetCrashLogger()->GetWarning(0);
    EXPECT_EQ(warning.Text, StringResources().GetString("WARNING_MISSING_TEXTURE"));
    EXPECT_EQ(warning.Category, 4103);
    EXPECT_EQ(warning.Level, 4);
  }
};

// Serves one image by name and knows one held image.
class TTestSource : public TQGM_TextureDataSource {
public:
  TQGM_TextureStream* Held = nullptr;
  TQGM_TextureStream* FindStream(const std::string& name) override {
    return name == "held.png" ? Held : nullptr;
  }
  std::unique_ptr<TStream> OpenStream(const std::string& name) override {
    // Two names lead to the same bytes, which lets a test tell apart the effects of the name and
    // of the content.
    if (name != "wood.png" && name != "wood.xyz") return nullptr;
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteString("wood image bytes");
    stream->SetPosition(0);
    return stream;
  }
};

}  // namespace

TEST_F(TexCoords, InfoMaterialRules) {
  TInfo info(1);
  EXPECT_TRUE(info.HasMaterial());
  info.SetDiffuseColor(0.5f, 0, 1);
  EXPECT_TRUE(info.GetDiffuseSet());
  // Red sits in the lowest byte: 0x80 for red, 0 for green, 0xFF for blue and 0xFF on top for
  // alpha.
  EXPECT_EQ(info.GetDiffuseRGBA(), 0xFFFF0080u);  // 127.5 rounds to the even 128
  info.SetDiffuseColor(0.5f, 1.2f, 0);
  EXPECT_FALSE(info.GetDiffuseSet());
  // The component 1.2 is out of range, so the whole colour is refused: z is still the 1 of the
  // previous call, not the 0 passed here, and the set flag is cleared.
  EXPECT_EQ(info.GetDiffuseColor().z, 1.0f);
  info.SetAmbientIntensity(-1);
  EXPECT_FALSE(info.GetAmbientSet());
  EXPECT_EQ(info.GetAmbientIntensity(), 0.0f);
  info.SetAmbientIntensity(3);
  // Ambient intensity may exceed 1, unlike shininess, where 1.5 is refused below.
  EXPECT_TRUE(info.GetAmbientSet());
  info.SetShininess(1.5f);
  EXPECT_FALSE(info.GetShininessSet());
  info.SetTransparency(0.25f);
  EXPECT_TRUE(info.GetTransparencySet());
  EXPECT_EQ(info.GetTextureStream(), nullptr);
}

TEST_F(TexCoords, InfoStreamRecordIsPackedAndRoundTrips) {
  TQGM_TextureStream* image = AddImage("packed record image");
  TQGM_MeshInformation_TexCoords texCoords(0);
  TInfo* info = texCoords.AddTextureWithNumber(7);
  info->SetDiffuseColor(0.25f, 0.5f, 0.75f);
  info->SetSpecularColor(0.1f, 0.2f, 0.3f);
  info->SetShininess(0.6f);
  info->SetAmbientIntensity(2);
  info->SetTransparency(0.4f);
  info->SetEmissiveColor(1, 0, 0.5f);
  info->SetTextureStream(image);
  EXPECT_EQ(image->GetReferenceCount(), 1);

  TMemoryStream stream;
  info->SaveToStream(stream);
  ASSERT_EQ(stream.GetSize(), 110);
  // Fields follow each other without padding, hence the odd offsets. The diffuse colour takes 12
  // bytes from 11, the specular one 12 from 23, and shininess 4 from 35; the flag byte at 39 then
  // moves ambient intensity to 40. Transparency at 44, its flag at 48 and the emissive colour from
  // 49 to 60 follow.
  const uint32_t expected[][2] = {
      {0, 1}, {4, 7}, {11, std::bit_cast<uint32_t>(0.25f)}, {23, std::bit_cast<uint32_t>(0.1f)},
      {35, std::bit_cast<uint32_t>(0.6f)}, {40, std::bit_cast<uint32_t>(2.0f)},
      {44, std::bit_cast<uint32_t>(0.4f)}, {49, std::bit_cast<uint32_t>(1.0f)}, {62, 0}, {90, 0}};
  for (const auto& [offset, value] : expected) EXPECT_EQ(Read32(stream, offset), value) << offset;
  for (const int flag : {8, 9, 10, 39, 48, 61}) EXPECT_EQ(stream.GetMemory()[flag], 1) << flag;
  // The image is stored as its 16-byte UUID, which ends the record at 94 + 16 = 110.
  EXPECT_EQ(std::memcmp(stream.GetMemory() + 94, image->GetUUID().GetBytes().data(), 16), 0);

  stream.SetPosition(0);
  const std::unique_ptr<TInfo> loaded = TInfo::CreateFromStream(stream);
  EXPECT_EQ(loaded->GetNumber(), 7);
  // Loading finds the registered image by its UUID and takes a second reference instead of
  // creating a copy.
  EXPECT_EQ(loaded->GetTextureStream(), image);
  EXPECT_EQ(image->GetReferenceCount(), 2);
  EXPECT_EQ(loaded->GetEmissiveColor().z, 0.5f);
  EXPECT_EQ(loaded->GetSpecularColor().y, 0.2f);
  EXPECT_TRUE(loaded->GetEmissiveSet());
  EXPECT_EQ(GetCrashLogger()->GetWarningCount(), 0);
}

TEST_F(TexCoords, AttachmentStreamLayout) {
  TQGM_MeshInformation_TexCoords empty(1);
  TMemoryStream stream;
  empty.SaveToStream(stream);
  EXPECT_EQ(Read32(stream, 0), 0x62A9E52Du);
  // With no infos the record area follows the 60-byte header directly. A face record takes 26
  // bytes: a 2-byte number and three pairs of floats.
  EXPECT_EQ(Read32(stream, 8), 60u);
  EXPECT_EQ(Read32(stream, 12), 0u);
  EXPECT_EQ(Read32(stream, 16), 60u);
  EXPECT_EQ(Read32(stream, 60), 0x7AB13DC3u);
  EXPECT_EQ(stream.GetSize(), 60 + 52 + 26);

  TQGM_MeshInformation_TexCoords two(2);
  two.AddTexture();
  two.AddTexture();
  two.SetFaceRecord(1, Textured(2, 0.5f));
  TMemoryStream twoStream;
  two.SaveToStream(twoStream);
  // Two infos of 110 bytes put the record area at 60 + 220 = 280. They start at 60 and 170, each
  // with its number 4 bytes in.
  EXPECT_EQ(Read32(twoStream, 8), 280u);
  EXPECT_EQ(Read32(twoStream, 12), 2u);
  EXPECT_EQ(Read32(twoStream, 60 + 4), 1u);
  EXPECT_EQ(Read32(twoStream, 170 + 4), 2u);
  EXPECT_EQ(Read32(twoStream, 280), 0x7AB13DC3u);
  EXPECT_EQ(two.GetStreamSize(), twoStream.GetSize());
  // The second record's number sits at the odd offset 280 + 52 + 26.
  EXPECT_EQ(twoStream.GetMemory()[358], 2);
}

TEST_F(TexCoords, NumbersAndTheirInfos) {
  TQGM_MeshInformation_TexCoords texCoords(0);
  EXPECT_EQ(texCoords.GetNextNumber(), 1);
  TInfo* five = texCoords.AddTextureWithNumber(5);
  EXPECT_EQ(texCoords.GetNextNumber(), 6);
  EXPECT_EQ(texCoords.AddTexture()->GetNumber(), 6);
  // An explicit number below the counter is accepted and still moves the counter on, so 7 is
  // skipped.
  EXPECT_EQ(texCoords.AddTextureWithNumber(2)->GetNumber(), 2);
  EXPECT_EQ(texCoords.GetNextNumber(), 8);  // max(2, 7) + 1
  EXPECT_EQ(texCoords.FindTexture(5), five);
  EXPECT_EQ(texCoords.FindTexture(3), nullptr);
  EXPECT_EQ(texCoords.GetTextureCount(), 3);
  try {
    texCoords.GetTexture(3);
    ADD_FAILURE();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (3)");
  }
  texCoords.AddTextureWithNumber(INT32_MAX);
  // The counter stays at INT32_MAX, where adding one would overflow.
  EXPECT_EQ(texCoords.GetNextNumber(), INT32_MAX);
  auto emptyCopy = texCoords.CreateEmpty(4);
  auto* copy = dynamic_cast<TQGM_MeshInformation_TexCoords*>(emptyCopy.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTextureCount(), 0);
  // The empty copy carries the number counter over but none of the infos.
  EXPECT_EQ(copy->GetNextNumber(), INT32_MAX);
  EXPECT_EQ(copy->GetContainer().GetRecordCount(), 4);
}

TEST_F(TexCoords, RoundTripKeepsInfosImagesAndRecords) {
  TQGM_TextureStream* image = AddImage("round trip image");
  TQGM_MeshInformation_TexCoords texCoords(2);
  texCoords.AddTextureWithNumber(3)->SetTextureStream(image);
  texCoords.AddTexture()->SetDiffuseColor(1, 0, 0);
  texCoords.SetFaceRecord(0, Textured(3, 0.125f));
  texCoords.SetFaceRecord(1, Textured(4, 2));
  TMemoryStream stream;
  texCoords.SaveToStream(stream);
  stream.SetPosition(0);
  TQGM_MeshInformation_TexCoords loaded(0);
  loaded.LoadFromStream(stream);
  // Ending exactly at the stream's size shows that the load consumed the infos and the whole
  // record area.
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  ASSERT_EQ(loaded.GetTextureCount(), 2);
  EXPECT_EQ(loaded.FindTexture(3)->GetTextureStream(), image);
  EXPECT_EQ(loaded.FindTexture(4)->GetDiffuseRGBA(), 0xFF0000FFu);
  EXPECT_EQ(loaded.GetNextNumber(), 5);
  TMeshTexCoordsRecord record{};
  loaded.GetFaceRecord(0, record);
  EXPECT_EQ(record.TextureNumber, 3);
  EXPECT_EQ(record.UV[1].x, 1.125f);
  EXPECT_EQ(record.UV[2].y, 1.0f);
  // The info without an image had no image to find: it shows the checkerboard.
  ExpectOneMissingTextureWarning();
  EXPECT_NE(loaded.FindTexture(4)->GetTextureStream(), nullptr);
}

TEST_F(TexCoords, FaceNumberWithoutInfoGetsTheCheckerboard) {
  TQGM_MeshInformation_TexCoords texCoords(1);
  texCoords.SetFaceRecord(0, Textured(3, 0));
  TMemoryStream stream;
  texCoords.SaveToStream(stream);
  stream.SetPosition(0);
  TQGM_MeshInformation_TexCoords loaded(0);
  loaded.LoadFromStream(stream);
  // The stream held no infos; loading met the face's number 3 without one and created it.
  TInfo* info = loaded.FindTexture(3);
  ASSERT_NE(info, nullptr);
  TQGM_TextureStream* checkerboard = info->GetTextureStream();
  ASSERT_NE(checkerboard, nullptr);
  EXPECT_EQ(checkerboard->GetName(), "checkerboard.png");
  EXPECT_EQ(checkerboard->GetKind(), tkPNG);
  EXPECT_EQ(checkerboard->GetReferenceCount(), 1);
  ExpectOneMissingTextureWarning();
}

TEST_F(TexCoords, MalformedStreamsAreRefused) {
  TQGM_MeshInformation_TexCoords texCoords(1);
  texCoords.AddTexture();
  struct Case {
    int64_t offset;
    uint32_t value;
  };
  // The undamaged stream has 60 + 110 + 52 + 26 = 248 bytes with its record area at 170, so 100
  // points into the info and 100000 past the end. A face's number is a uint16_t, which ends at
  // 65535, below 70000.
  const Case cases[] = {
      {0, 0x62A9E52C},   // magic
      {4, 2},            // version
      {16, 64},          // header size
      {12, 0x7FFFFFFF},  // more infos than bytes
      {12, 0x80000000},  // a negative count
      {8, 100},          // record area inside the infos
      {8, 100000},       // record area past the end
      {60, 2},           // info record version
      {64, 70000},       // a number 16-bit faces cannot use
  };
  for (const Case& c : cases) {
    // Saved afresh for each case, so one altered field does not carry over into the next.
    TMemoryStream stream;
    texCoords.SaveToStream(stream);
    Write32(stream, c.offset, c.value);
    stream.SetPosition(0);
    TQGM_MeshInformation_TexCoords loaded(0);
    try {
      loaded.LoadFromStream(stream);
      ADD_FAILURE() << c.offset;
    } catch (const EKorvane& e) {
      EXPECT_STREQ(e.what(), "invalid mesh information block") << c.offset;
    }
  }
}

TEST_F(TexCoords, LoadingImagesThroughASource) {
  TTestSource source;
  TInfo info(1);
  // Without a source the call just fails: no image is set, no checkerboard appears and no warning
  // is logged.
  EXPECT_FALSE(info.LoadTexture("wood.png", nullptr));
  EXPECT_EQ(info.GetTextureStream(), nullptr);

  EXPECT_TRUE(info.LoadTexture("wood.png", &source));
  TQGM_TextureStream* wood = info.GetTextureStream();
  ASSERT_NE(wood, nullptr);
  EXPECT_EQ(wood->GetKind(), tkPNG);
  EXPECT_EQ(wood->GetReferenceCount(), 1);

  // Same content, unknown kind: the image is shared and the result is false.
  TInfo other(2);
  EXPECT_FALSE(other.LoadTexture("wood.xyz", &source));
  EXPECT_EQ(other.GetTextureStream(), wood);
  EXPECT_EQ(wood->GetReferenceCount(), 2);

  source.Held = AddImage("held image");
  // A false result does not mean that no image was set. The source already holds this one, so the
  // info takes it over and drops its reference to the wood image.
  EXPECT_FALSE(other.LoadTexture("held.png", &source));
  EXPECT_EQ(other.GetTextureStream(), source.Held);
  EXPECT_EQ(wood->GetReferenceCount(), 1);

  EXPECT_EQ(GetCrashLogger()->GetWarningCount(), 0);
  EXPECT_FALSE(other.LoadTexture("missing.png", &source));
  EXPECT_EQ(other.GetTextureStream()->GetName(), "checkerboard.png");
  ExpectOneMissingTextureWarning();
}

TEST_F(TexCoords, MergeMapsNumbersToMatchingOrNewInfos) {
  TQGM_TextureStream* shared = AddImage("merge shared image");
  TQGM_MeshInformation_TexCoords target(0);
  target.AddTexture();
  target.AddTextureWithNumber(5)->SetTextureStream(shared);

  TQGM_MeshInformation_TexCoords source(3);
  // This info uses the same image as the target's number 5 and is matched to it; the next one has
  // an image the target lacks and must be appended.
  source.AddTexture()->SetTextureStream(shared);
  TInfo* added = source.AddTexture();
  added->SetTextureStream(AddImage("merge source image"));
  added->SetShininess(0.5f);
  source.SetFaceRecord(0, Textured(1, 0));
  source.SetFaceRecord(1, Textured(2, 0));
  source.SetFaceRecord(2, Textured(9, 0));

  // Builds the translation that CopyFaceRecord uses afterwards: 1 becomes 5 and 2 becomes 6. It
  // must therefore run before the faces are copied.
  target.MergeResourcesFrom(source);
  ASSERT_EQ(target.GetTextureCount(), 3);
  // The appended info takes the next number, 6, not the count + 1 = 3.
  TInfo* copy = target.FindTexture(6);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTextureStream(), added->GetTextureStream());
  EXPECT_TRUE(copy->GetShininessSet());
  EXPECT_EQ(target.GetNextNumber(), 7);

  for (int face = 0; face < 3; ++face) target.GetContainer().AddRecord(face);
  for (int face = 0; face < 3; ++face) target.CopyFaceRecord(face, source, face);
  EXPECT_EQ(NumberOf(target, 0), 5);
  EXPECT_EQ(NumberOf(target, 1), 6);
  EXPECT_EQ(NumberOf(target, 2), 0);  // a number the source had no info for

  // Copying without a merge finds no translation, so even a number with an info in the source
  // turns into 0.
  TQGM_MeshInformation_TexCoords unmerged(1);
  unmerged.CopyFaceRecord(0, source, 0);
  EXPECT_EQ(NumberOf(unmerged, 0), 0);
}

TEST_F(TexCoords, InterpolationMapsParametersIntoTheOldUVs) {
  TQGM_MeshInformation_TexCoords texCoords(2);
  texCoords.SetFaceRecord(0, {8, {{0, 0}, {2, 0}, {0, 4}}});
  TQGM_MeshInformationBackupObject backup(texCoords.GetBackupRecordSize());
  backup.SetKindData(TQGM_MeshInformation_TexCoords::KindIndex, 0);
  texCoords.SaveFaceToBackup(0, backup);
  // The pairs weigh the old UVs (0, 0), (2, 0) and (0, 4) by 1 - x - y, x and y. (0.5, 0) gives
  // (1, 0), (0.5, 0.5) gives (1, 2), and (0, 0.25) gives (0, 1).
  texCoords.InterpolateFaceRecord(1, backup, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.25f});
  TMeshTexCoordsRecord record{};
  texCoords.GetFaceRecord(1, record);
  EXPECT_EQ(record.TextureNumber, 8);
  EXPECT_FLOAT_EQ(record.UV[0].x, 1);
  EXPECT_FLOAT_EQ(record.UV[1].x, 1);
  EXPECT_FLOAT_EQ(record.UV[1].y, 2);
  EXPECT_FLOAT_EQ(record.UV[2].y, 1);
  EXPECT_EQ(texCoords.GetFaceSortKey(1), 8.0f);

  // Swaps the first and third UV pair; the texture number belongs to the whole face and stays.
  texCoords.PermuteCorners(0, 2, 1, 0);
  texCoords.GetFaceRecord(0, record);
  EXPECT_EQ(record.TextureNumber, 8);
  EXPECT_EQ(record.UV[0].y, 4.0f);
  EXPECT_EQ(record.UV[2].y, 0.0f);
}

TEST_F(TexCoords, ClosingFaceFollowsTheMajorityOfItsNeighbours) {
  TQGM_BasicMesh mesh;
  TTestMeshBuilder builder(mesh);
  for (const TVector3f& p : TetrahedronNodes()) builder.AddNode(p);
  const std::vector<TTriangle> faces = TetrahedronFaces();
  for (int i = 0; i < 3; ++i) builder.AddFace(faces[static_cast<size_t>(i)]);
  mesh.AddInformation(std::make_unique<TQGM_MeshInformation_TexCoords>(3));
  auto* texCoords = mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>();
  TMeshFaceRecord* closing = builder.AddFace(faces[3]);

  // Neighbours across the closing face's edges 0, 1, 2 numbered 2, 7, 2; each corner's u names
  // its neighbour and node.
  const uint16_t numbers[3] = {2, 7, 2};
  for (int32_t position = 0; position < 3; ++position) {
    const TMeshFaceRecord* neighbour = QGM_GetNeighbourFace(closing, position);
    TMeshNodeRecord* nodes[3];
    // UV pairs follow the neighbour's own corner order, so its nodes are needed to put the right
    // tag on each corner.
    QGM_GetFaceNodes(neighbour, nodes[0], nodes[1], nodes[2]);
    TMeshTexCoordsRecord record{numbers[position], {}};
    for (int corner = 0; corner < 3; ++corner)
      record.UV[corner] = {static_cast<float>(10 * position + nodes[corner]->Tag), 1};
    texCoords->SetFaceRecord(neighbour->Index, record);
  }
  texCoords->InheritFromNeighbours(closing);
  TMeshTexCoordsRecord record{};
  texCoords->GetFaceRecord(closing->Index, record);
  // Two of the three neighbours carry number 2, which outvotes the 7.
  EXPECT_EQ(record.TextureNumber, 2);
  const TMeshEdgeRecord* first = closing->Edge1;
  // Both ends of the first edge take their UVs from the neighbour across it, at position 0, where
  // u is 10 * 0 + tag. The node's corner index has to be looked up in the closing face.
  for (const TMeshNodeRecord* node : {first->Node1, first->Node2})
    EXPECT_EQ(record.UV[QGM_GetNodePositionInFace(node, closing)].x, static_cast<float>(node->Tag));
  // The third corner comes from the last neighbour of number 2 that holds its node: the one
  // across edge 2.
  TMeshNodeRecord* nodes[3];
  QGM_GetFaceNodes(closing, nodes[0], nodes[1], nodes[2]);
  for (int corner = 0; corner < 3; ++corner) {
    if (nodes[corner] == first->Node1 || nodes[corner] == first->Node2) continue;
    // Position 2 gives 10 * 2 = 20 plus the tag; 10 plus the tag would have come from the outvoted
    // neighbour.
    EXPECT_EQ(record.UV[corner].x, static_cast<float>(20 + nodes[corner]->Tag));
  }

  // Without neighbours the record stays as it is.
  auto single = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  TQGM_MeshInformation_TexCoords alone(1);
  alone.SetFaceRecord(0, Textured(4, 3));
  alone.InheritFromNeighbours(single->GetFace(0));
  EXPECT_EQ(NumberOf(alone, 0), 4);
}
