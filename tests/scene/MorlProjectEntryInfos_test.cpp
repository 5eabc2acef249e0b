/*
 * Pins the stored form of the project entry records, both as bytes at fixed offsets and as XML
 * elements. A record is filled, saved through a memory stream into a byte array, checked field by
 * field, and loaded into a fresh record that must hold the same values. The XML tests write to a
 * node instead and then compare the saved bytes of the two records, so the two forms cannot drift
 * apart. Offsets, sizes and scaled values stand here as literals, so a change to the stored format
 * fails here. Where an error is expected, its message is compared, and an empty message stands for
 * no error.
 */
#include "scene/MorlProjectEntryInfos.h"

#include "foundation/XmlNode.h"
#include "tests/RaisedMessage.h"
#include "tests/common/Bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Copies the stream's contents out, so the bytes outlive the local stream and a test can change
// them before loading them again.
TBytes Saved(const TMorlProjectDataHandlerEntryInfo& info) {
  TMemoryStream stream;
  info.SaveToStream(stream);
  return TBytes(stream.GetMemory(), stream.GetMemory() + stream.GetSize());
}

// Writing leaves the stream at its end, so the position goes back to 0 before the load. The result
// is checked with EXPECT, so a failed load is reported and the caller's own checks still run.
void Load(TMorlProjectDataHandlerEntryInfo& info, const TBytes& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  EXPECT_TRUE(info.LoadFromStream(stream));
}

// The sixteen byte values all differ, so a UUID stored with a byte shifted or swapped cannot
// compare equal by chance.
const TUUID Id = TUUID::CreateFromString("00112233445566778899AABBCCDDEEFF");
const TUUID OtherId = TUUID::CreateFromString("F0E1D2C3B4A5968778695A4B3C2D1E0F");

// Does no bounds check: the array must hold at least offset + 16 bytes, which the callers assure
// by asserting the size first.
bool UUIDAt(const TBytes& bytes, size_t offset, const TUUID& uuid) {
  return std::equal(uuid.GetBytes().begin(), uuid.GetBytes().end(), bytes.begin() + static_cast<long>(offset));
}

// Everything but the listed 32-bit fields and the 16-byte id at idOffset is zero.
void ExpectZeroElsewhere(const TBytes& bytes, std::vector<size_t> fields, size_t idOffset) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A field at f covers the bytes f to f + 3. With the id at 0 and the fields 16, 20 and 24, the
    // bytes 0 to 27 are exempt and those from 28 on must be zero.
    bool listed = i >= idOffset && i < idOffset + 16;
    for (size_t f : fields) listed = listed || (i >= f && i < f + 4);
    if (!listed) {
      EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
  }
}

// Keeps document order and repeated names, so an element written twice shows up as a second name.
std::vector<std::string> ChildNames(const TXMLNode& node) {
  std::vector<std::string> names;
  for (int i = 0; i < node.GetChildCount(); ++i) names.push_back(node.GetChild(i)->Name);
  return names;
}

}  // namespace

// The record holds a flag at 16, the use count at 20 and the level of detail in thousandths at 24.
// A negative count clears all three fields, so the level of detail is lost with it and reads back
// as 1.
TEST(MorlProjectEntryInfos, QGMMeshRecordStoresTheLevelOfDetailOnlyWithAUseCount) {
  struct Case {
    float lod;
    int32_t useCount;
    int32_t flag, storedCount, storedLOD;
    float readLOD;
  };
  // A stored 0 means full detail. So 1.0 is written as 0 and not as 1000, and 0.0005, whose 0.5
  // thousandths round to the even 0, comes back as 1.0. 0.0015 gives 1.5, which rounds to 2 and
  // reads as 0.002.
  const Case cases[] = {
      {0.5f, 2, 1, 2, 500, 0.5f},
      {1.0f, 2, 1, 2, 0, 1.0f},
      {0.5f, -1, 0, 0, 0, 1.0f},
      {0.25f, 0, 1, 0, 250, 0.25f},
      {0.0005f, 3, 1, 3, 0, 1.0f},
      {0.0015f, 3, 1, 3, 2, 0.002f},  // round half to even
  };
  for (const Case& c : cases) {
    TMorlProjectDataHandlerEntryInfo_QGMMesh info;
    info.UUID = Id;
    info.SetUseCount(c.useCount);
    info.LOD = c.lod;
    const TBytes bytes = Saved(info);
    // Asserted, not just expected, because the field checks below index into the array without
    // checking its length.
    ASSERT_EQ(bytes.size(), 144u);
    EXPECT_EQ(info.GetInfoSize(), 144);
    EXPECT_TRUE(UUIDAt(bytes, 0, Id));
    EXPECT_EQ(GetInt32(bytes, 16), c.flag) << c.lod << " " << c.useCount;
    EXPECT_EQ(GetInt32(bytes, 20), c.storedCount) << c.lod << " " << c.useCount;
    EXPECT_EQ(GetInt32(bytes, 24), c.storedLOD) << c.lod << " " << c.useCount;
    ExpectZeroElsewhere(bytes, {16, 20, 24}, 0);

    TMorlProjectDataHandlerEntryInfo_QGMMesh read;
    Load(read, bytes);
    EXPECT_TRUE(read.UUID.IsEqual(Id));
    // A count of 0 still sets the flag: the flag is what tells a mesh with no users from one whose
    // count was not recorded.
    EXPECT_EQ(read.HasUseCount, c.useCount >= 0);
    EXPECT_EQ(read.UseCount, std::max(c.useCount, 0));
    EXPECT_FLOAT_EQ(read.LOD, c.readLOD);
  }
}

// Unlike the record above, this one has no flag: the level of detail stands at 16, the text length
// at 20 and the text's offset at 24. Full detail is stored as 1000 here, not as 0.
TEST(MorlProjectEntryInfos, MeshFileRecordAlwaysStoresTheLevelOfDetailAndTheText) {
  struct Case {
    float lod;
    std::string meta;
    int32_t storedLOD;
    float readLOD;
  };
  const Case cases[] = {
      {0.25f, "", 250, 0.25f},
      {1.0f, "abc", 1000, 1.0f},
      {0.5f, "part.stl", 500, 0.5f},
  };
  for (const Case& c : cases) {
    TMorlProjectDataHandlerEntryInfo_STLMesh info;
    info.UUID = Id;
    info.LOD = c.lod;
    info.Meta = c.meta;
    const TBytes bytes = Saved(info);
    // The text follows the 52 fixed bytes without a terminator: "part.stl" with its 8 characters
    // makes a record of 60 bytes.
    ASSERT_EQ(bytes.size(), 52 + c.meta.size());
    EXPECT_EQ(info.GetInfoSize(), static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(UUIDAt(bytes, 0, Id));
    EXPECT_EQ(GetInt32(bytes, 16), c.storedLOD);
    EXPECT_EQ(GetInt32(bytes, 20), static_cast<int32_t>(c.meta.size()));
    EXPECT_EQ(GetInt32(bytes, 24), 52);
    EXPECT_EQ(std::string(bytes.begin() + 52, bytes.end()), c.meta);
    ExpectZeroElsewhere(TBytes(bytes.begin(), bytes.begin() + 52), {16, 20, 24}, 0);

    // Written as an STL record and read as an X3D one, which holds only while the two share a
    // layout.
    TMorlProjectDataHandlerEntryInfo_X3DMesh read;
    Load(read, bytes);
    EXPECT_TRUE(read.UUID.IsEqual(Id));
    EXPECT_FLOAT_EQ(read.LOD, c.readLOD);
    EXPECT_EQ(read.Meta, c.meta);
  }
}

TEST(MorlProjectEntryInfos, MetaTextMustLieInsideItsBlob) {
  TMorlProjectDataHandlerEntryInfo_STLMesh info;
  info.Meta = "abc";
  // The blob has 52 + 3 = 55 bytes; each case below overwrites only its length and offset.
  const TBytes good = Saved(info);
  struct Case {
    const char* what;
    uint32_t length, offset;
    std::string message, meta;
  };
  // The end of the text may touch the end of the blob but not pass it: 52 + 3 = 55 fits, while 52
  // + 4 and 53 + 3 give 56 and raise. The huge length added to 52 would overflow a signed 32-bit
  // sum, so the check has to hold for that too. 0xFFFFFFFF is -1 as a signed length. 51 + 2 lies
  // inside, and yields the zero byte at 51 and the first letter.
  const Case cases[] = {
      {"as written", 3, 52, "", "abc"},
      {"length beyond", 4, 52, "invalid morlproject entry info!", ""},
      {"huge length", 0x7FFFFFFF, 52, "invalid morlproject entry info!", ""},
      {"offset beyond", 3, 53, "invalid morlproject entry info!", ""},
      {"offset 0 means no text", 3, 0, "", ""},
      {"negative length means no text", 0xFFFFFFFF, 52, "", ""},
      {"earlier offset", 2, 51, "", std::string(1, '\0') + "a"},
  };
  for (const Case& c : cases) {
    TBytes bytes = good;
    PutInt32(bytes, 20, c.length);
    PutInt32(bytes, 24, c.offset);
    TMorlProjectDataHandlerEntryInfo_STLMesh read;
    // The old text shows that a load replaces it even when the blob has none, instead of leaving
    // it in place.
    read.Meta = "old";
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    EXPECT_EQ(RaisedMessage([&] { read.LoadFromStream(stream); }), c.message) << c.what;
    // After an error the text is not looked at, so no promise is made about the record's contents
    // then.
    if (c.message.empty()) {
      EXPECT_EQ(read.Meta, c.meta) << c.what;
    }
  }
}

TEST(MorlProjectEntryInfos, OtherRecordsPlaceTheirFields) {
  TMorlProjectDataHandlerEntryInfo_XMLData xml;
  xml.XMLVersion = 7;
  xml.Timestamp = 45000.25;
  TBytes bytes = Saved(xml);
  ASSERT_EQ(bytes.size(), 76u);
  EXPECT_EQ(GetInt32(bytes, 0), 7);
  double timestamp;
  // Copied bytewise because offset 4 is not aligned for a double.
  std::memcpy(&timestamp, bytes.data() + 4, 8);
  EXPECT_EQ(timestamp, 45000.25);
  TMorlProjectDataHandlerEntryInfo_XMLData xmlRead;
  Load(xmlRead, bytes);
  EXPECT_EQ(xmlRead.XMLVersion, 7);
  EXPECT_EQ(xmlRead.Timestamp, 45000.25);

  // Saved as one record type and loaded as another: both keep nothing but a 16-byte hash at the
  // start of 144 bytes.
  TMorlProjectDataHandlerEntryInfo_RasterData hash;
  hash.Hash = Id.GetBytes();
  bytes = Saved(hash);
  ASSERT_EQ(bytes.size(), 144u);
  ExpectZeroElsewhere(bytes, {}, 0);
  EXPECT_TRUE(UUIDAt(bytes, 0, Id));
  TMorlProjectDataHandlerEntryInfo_Mesh hashRead;
  Load(hashRead, bytes);
  EXPECT_EQ(hashRead.Hash, Id.GetBytes());

  // The slice type takes the first 4 bytes, which moves the UUID to 4, the flag to 20 and the
  // count to 24.
  TMorlProjectDataHandlerEntryInfo_QGS_Slice slice;
  slice.SliceType = 3;
  slice.UUID = Id;
  slice.SetUseCount(4);
  bytes = Saved(slice);
  ASSERT_EQ(bytes.size(), 84u);
  EXPECT_EQ(GetInt32(bytes, 0), 3);
  EXPECT_TRUE(UUIDAt(bytes, 4, Id));
  EXPECT_EQ(GetInt32(bytes, 20), 1);
  EXPECT_EQ(GetInt32(bytes, 24), 4);
  ExpectZeroElsewhere(bytes, {0, 20, 24}, 4);
  TMorlProjectDataHandlerEntryInfo_QGS_Slice sliceRead;
  Load(sliceRead, bytes);
  EXPECT_EQ(sliceRead.SliceType, 3);
  EXPECT_TRUE(sliceRead.UUID.IsEqual(Id));
  EXPECT_TRUE(sliceRead.HasUseCount);
  EXPECT_EQ(sliceRead.UseCount, 4);
  // Going back to no count must clear the count field as well, so the earlier 4 may not stay
  // behind the cleared flag.
  slice.SetUseCount(-1);
  bytes = Saved(slice);
  EXPECT_EQ(GetInt32(bytes, 20), 0);
  EXPECT_EQ(GetInt32(bytes, 24), 0);

  // A short blob leaves the rest of the record zero.
  TMorlProjectDataHandlerEntryInfo_QGMMesh shortRead;
  // 16 bytes fill the UUID and nothing more. The flag then reads as 0, which means no count, and
  // the level of detail as 0, which means 1.0.
  Load(shortRead, TBytes(16, 0xAB));
  std::string abs;
  for (int i = 0; i < 16; ++i) abs += "AB";
  EXPECT_EQ(shortRead.UUID.ToString(), abs);
  EXPECT_FALSE(shortRead.HasUseCount);
  EXPECT_EQ(shortRead.LOD, 1.0f);
}

// The word has a 16-byte field at offset 16 whose last byte is kept for a zero, so of 20 letters
// the first 15 are stored.
TEST(MorlProjectEntryInfos, TextureKindWordIsCutToFifteenCharacters) {
  struct Case {
    std::string word, stored;
  };
  const Case cases[] = {
      {"jpg", "jpg"},
      {"disp", "disp"},
      {"abcdefghijklmnopqrst", "abcdefghijklmno"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TMorlProjectDataHandlerEntryInfo_Texture info;
    info.UUID = Id;
    info.KindWord = c.word;
    const TBytes bytes = Saved(info);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_TRUE(UUIDAt(bytes, 0, Id));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 16)), c.stored);
    EXPECT_EQ(bytes[16 + c.stored.size()], 0);
    TMorlProjectDataHandlerEntryInfo_Texture read;
    Load(read, bytes);
    EXPECT_EQ(read.KindWord, c.stored);
    EXPECT_TRUE(read.UUID.IsEqual(Id));
  }
  // A word that fills all 16 bytes is read without its last one.
  TMorlProjectDataHandlerEntryInfo_Texture info;
  TBytes bytes = Saved(info);
  // Leaves no zero inside the field, so the reader has to stop by itself instead of running on
  // into the bytes after it.
  std::fill(bytes.begin() + 16, bytes.begin() + 32, 'x');
  TMorlProjectDataHandlerEntryInfo_Texture read;
  Load(read, bytes);
  EXPECT_EQ(read.KindWord, std::string(15, 'x'));
}

TEST(MorlProjectEntryInfos, XMLFormsWriteEachElementOnceAndReadBack) {
  struct Case {
    const char* what;
    // The record that make fills and the one from blank must be of the same type, since their
    // saved bytes are compared. The element names are listed in the order of writing.
    std::function<std::unique_ptr<TMorlProjectDataHandlerEntryInfo>()> make;
    std::function<std::unique_ptr<TMorlProjectDataHandlerEntryInfo>()> blank;
    std::vector<std::string> elements;
  };
  const Case cases[] = {
      {"xml data",
       [] {
         auto info = std::make_unique<TMorlProjectDataHandlerEntryInfo_XMLData>();
         info->XMLVersion = 6;
         info->Timestamp = 45000.5;
         return info;
       },
       [] { return std::make_unique<TMorlProjectDataHandlerEntryInfo_XMLData>(); },
       {"xmlversion", "timestamp"}},
      {"mesh hash",
       [] {
         auto info = std::make_unique<TMorlProjectDataHandlerEntryInfo_MeshSurface>();
         info->Hash = Id.GetBytes();
         return info;
       },
       [] { return std::make_unique<TMorlProjectDataHandlerEntryInfo_MeshSurface>(); },
       {"hash"}},
      {"qgm mesh with count and lod",
       [] {
         auto info = std::make_unique<TMorlProjectDataHandlerEntryInfo_QGMMesh>();
         info->UUID = Id;
         info->SetUseCount(2);
         info->LOD = 0.5f;
         return info;
       },
       [] { return std::make_unique<TMorlProjectDataHandlerEntryInfo_QGMMesh>(); },
       {"uuid", "usecount", "lod"}},
      {"qgm mesh full, no count",
       [] {
         // The count and the level of detail are left as constructed, and both elements are then
         // left out instead of being written with default values.
         auto info = std::make_unique<TMorlProjectDataHandlerEntryInfo_QGMMesh>();
         info->UUID = Id;
         return info;
       },
       [] { return std::make_unique<TMorlProjectDataHandlerEntryInfo_QGMMesh>(); },
       {"uuid"}},
      {"stl mesh",
       [] {
         // The level of detail is not set here, yet its element is expected: mesh file records
         // write it in XML too, whatever its value.
         auto info = std::make_unique<TMorlProjectDataHandlerEntryInfo_STLMesh>();
         info->UUID = Id;
         info->Meta = "bracket.stl";
         return info;
       },
       [] { return std::make_unique<TMorlProjectDataHandlerEntryInfo_STLMesh>(); },
       {"uuid", "lod", "meta"}},
      {"slice",
       [] {
         auto info = std::make_unique<TMorlProjectDataHandlerEntryInfo_QGS_Slice>();
         info->SliceType = 2;
         info->UUID = Id;
         info->SetUseCount(1);
         return info;
       },
       [] { return std::make_unique<TMorlProjectDataHandlerEntryInfo_QGS_Slice>(); },
       {"slicetype", "uuid", "usecount"}},
      {"texture",
       [] {
         auto info = std::make_unique<TMorlProjectDataHandlerEntryInfo_Texture>();
         info->UUID = Id;
         info->KindWord = "png";
         return info;
       },
       [] { return std::make_unique<TMorlProjectDataHandlerEntryInfo_Texture>(); },
       {"uuid", "type"}},
  };
  for (const Case& c : cases) {
    const auto info = c.make();
    TXMLNode node;
    info->WriteToXML(node);
    // The second write must replace the elements of the first. If it appended, each name would be
    // listed twice.
    info->WriteToXML(node);
    EXPECT_EQ(ChildNames(node), c.elements) << c.what;
    const auto read = c.blank();
    read->ReadFromXML(node);
    // Both forms of the same record agree.
    EXPECT_EQ(Saved(*read), Saved(*info)) << c.what;
  }
}

// One node grows step by step, so each record meets exactly the elements that were added up to
// that point.
TEST(MorlProjectEntryInfos, XMLReadingDefaultsAndRequiredElements) {
  TXMLNode node;
  // Lower case with dashes must give the same UUID as the plain upper-case form.
  node.WriteString("uuid", "00112233-4455-6677-8899-aabbccddeeff", true);
  TMorlProjectDataHandlerEntryInfo_QGMMesh qgm;
  // Set beforehand to show that a missing lod element puts the value back to 1.0 and does not keep
  // the old one.
  qgm.LOD = 0.3f;
  qgm.ReadFromXML(node);
  EXPECT_TRUE(qgm.UUID.IsEqual(Id));
  EXPECT_FALSE(qgm.HasUseCount);
  EXPECT_EQ(qgm.LOD, 1.0f);
  // XML holds the level of detail in thousandths too, so 1000 reads as 1.0.
  node.WriteInteger("lod", 1000);
  TMorlProjectDataHandlerEntryInfo_STLMesh stl;
  stl.ReadFromXML(node);
  EXPECT_EQ(stl.LOD, 1.0f);
  EXPECT_EQ(stl.Meta, "");
  TMorlProjectDataHandlerEntryInfo_XMLData xml;
  xml.XMLVersion = 9;
  xml.ReadFromXML(node);
  EXPECT_EQ(xml.XMLVersion, 0);

  struct Case {
    std::function<void(const TXMLNode&)> read;
    std::string message;
  };
  // Of all the elements only hash, uuid and a texture's type raise here when missing. The slice
  // reports its uuid although slicetype is absent as well.
  const Case cases[] = {
      {[](const TXMLNode& n) { TMorlProjectDataHandlerEntryInfo_Mesh().ReadFromXML(n); }, "Value hash not found"},
      {[](const TXMLNode& n) { TMorlProjectDataHandlerEntryInfo_QGMMesh().ReadFromXML(n); }, "Value uuid not found"},
      {[](const TXMLNode& n) { TMorlProjectDataHandlerEntryInfo_X3DMesh().ReadFromXML(n); }, "Value uuid not found"},
      {[](const TXMLNode& n) { TMorlProjectDataHandlerEntryInfo_QGS_Slice().ReadFromXML(n); }, "Value uuid not found"},
      {[](const TXMLNode& n) { TMorlProjectDataHandlerEntryInfo_Texture().ReadFromXML(n); }, "Value uuid not found"},
  };
  const TXMLNode empty;
  for (const Case& c : cases) EXPECT_EQ(RaisedMessage([&] { c.read(empty); }), c.message);
  TMorlProjectDataHandlerEntryInfo_Texture texture;
  // The node has a uuid by now, so reading gets past that and stops at the missing type.
  EXPECT_EQ(RaisedMessage([&] { texture.ReadFromXML(node); }), "Value type not found");
}

TEST(MorlProjectEntryInfos, X3DTextureReferencesComeOnlyFromXML) {
  TXMLNode node;
  node.WriteString("uuid", Id.ToString(), true);
  node.WriteString("meta", "model.x3d", true);
  const std::pair<std::string, TUUID> references[] = {{"my%20wood.png", Id},
                                                      {"maps/stone.jpg", OtherId}};
  for (const auto& [name, uuid] : references) {
    // One usetexture element per reference, each holding the UUID of the stored texture and the
    // name the model uses for it.
    TXMLNode* use = node.AddChild("usetexture");
    use->WriteString("texture", uuid.ToString(), true);
    use->WriteString("filename", name, true);
  }
  TMorlProjectDataHandlerEntryInfo_X3DMesh info;
  info.ReadFromXML(node);
  ASSERT_EQ(info.Textures.size(), 2u);
  EXPECT_EQ(info.Textures[0].FileName, "my%20wood.png");
  EXPECT_EQ(info.Textures[0].DecodedFileName, "my wood.png");
  EXPECT_TRUE(info.Textures[0].TextureUUID.IsEqual(Id));
  EXPECT_EQ(info.Textures[1].DecodedFileName, "maps/stone.jpg");
  EXPECT_TRUE(info.Textures[1].TextureUUID.IsEqual(OtherId));

  TXMLNode written;
  info.WriteToXML(written);
  // The references are left out of both written forms: the child list has no usetexture, and the
  // saved size is 52 plus the 9 letters of "model.x3d". A record saved and read back therefore has
  // none.
  EXPECT_EQ(ChildNames(written), (std::vector<std::string>{"uuid", "lod", "meta"}));
  EXPECT_EQ(Saved(info).size(), 52u + 9);

  TXMLNode broken;
  broken.WriteString("uuid", Id.ToString(), true);
  // A reference without its file name raises an error and is not skipped.
  broken.AddChild("usetexture")->WriteString("texture", Id.ToString(), true);
  TMorlProjectDataHandlerEntryInfo_X3DMesh missing;
  EXPECT_EQ(RaisedMessage([&] { missing.ReadFromXML(broken); }), "Value filename not found");
}

TEST(MorlProjectEntryInfos, TextureNamesMayNotLeaveTheirFolder) {
  struct Case {
    std::string name;
    bool safe;
  };
  // Both kinds of slash separate folders. A name fails when it is empty, starts at a root or a
  // drive, holds a zero byte, or has a part that is exactly two dots, so "a..b.png" and "..."
  // pass. "maps/.." fails although it would end inside the starting folder. The name with the zero
  // byte needs its explicit length, as the literal alone would end after the "a".
  const Case cases[] = {
      {"wood.png", true},         {"maps/stone.jpg", true},   {"maps\\stone.jpg", true},
      {"a..b.png", true},         {"...", true},              {"./x.png", true},
      {"", false},                {"/etc/passwd", false},     {"\\server\\x.png", false},
      {"C:\\x.png", false},       {"c:x.png", false},         {"..", false},
      {"../x.png", false},        {"maps/../../x.png", false}, {"maps\\..\\x.png", false},
      {"maps/..", false},         {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeTextureFileName(c.name), c.safe) << c.name;

  TMorlProjectDataHandlerEntryInfo_X3DMeshTextureInfo reference;
  reference.FileName = "%2E%2e/secret.png";
  // The check must see the decoded name: "%2E%2e/secret.png" has no part of two dots until both
  // escapes, in either case of the hex digit, have become dots.
  reference.DecodedFileName = DecodeURLEscapes(reference.FileName);
  EXPECT_EQ(reference.DecodedFileName, "../secret.png");
  EXPECT_FALSE(reference.IsSafeFileName());

  // An escape is a percent sign and two hex digits: %41 is "A" and %6a is "j". Anything else, such
  // as a lone sign, one digit or "%zz", stays as plain text and raises nothing.
  const std::pair<std::string, std::string> escapes[] = {
      {"a%20b", "a b"}, {"%41%6a", "Aj"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz1", "%zz1"}};
  for (const auto& [text, decoded] : escapes) EXPECT_EQ(DecodeURLEscapes(text), decoded) << text;
}
