/*
 * Checks a process-wide store of texture images: how kinds are read from numbers and names, how
 * images are found again by identifier or content, and how they are counted, freed, written as
 * compact records and saved to files. Images enter as streams through the manager's add calls with
 * no references. Most record tests save an image, empty the store with RemoveUnused and load the
 * record, so that the load must rebuild the image instead of finding it. The store outlives a
 * single test, so the fixture empties it on both sides.
 */
#include "mesh/QGM_TextureStreamManager.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/FileStreams.h"
#include "foundation/Stream.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ProcessSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using Manager = TQGM_TextureStreamManager;

// The same size and seed give the same bytes, so a test can make equal content again by repeating
// the call and different content by changing the seed.
std::string Bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Returns an owned stream for the overload that can take the stream over. It is rewound because
// writing has moved the position.
std::unique_ptr<TStream> StreamOf(const std::string& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteString(bytes);
  stream->SetPosition(0);
  return stream;
}

// Reads from the start wherever the position was and leaves it at 0 again, so a position check
// after this call says nothing about the code under test.
std::string ReadAll(TStream& stream) {
  std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), stream.GetSize());
  stream.SetPosition(0);
  return bytes;
}

std::string RecordOf(TQGM_TextureStream& texture) {
  TMemoryStream record;
  texture.SaveToCompactStream(record);
  return record.ToString();
}

// Copies with memcpy because the offset need not be aligned for an int64_t. The caller makes sure
// that eight bytes exist from offset on.
int64_t Int64At(const std::string& bytes, size_t offset) {
  int64_t value;
  std::memcpy(&value, bytes.data() + offset, 8);
  return value;
}

// Overwrites eight bytes in place without growing the string, so offset + 8 must not exceed its
// size.
void PutInt64At(std::string& bytes, size_t offset, int64_t value) {
  std::memcpy(bytes.data() + offset, &value, 8);
}

// The manager is one per process: every test starts and ends with it empty.
class TextureStreamManager : public testing::Test {
protected:
  // An image still referenced after RemoveUnused fails the test here, before its own counts could
  // mislead.
  void SetUp() override {
    Manager::RemoveUnused();
    ASSERT_EQ(Manager::GetTextureCount(), 0);
  }
  void TearDown() override {
    // References that a test left behind are dropped first, so that the images count as unused
    // when RemoveUnused runs.
    for (int32_t i = 0; i < Manager::GetTextureCount(); ++i)
      while (Manager::GetTexture(i)->GetReferenceCount() > 0) Manager::GetTexture(i)->Release();
    Manager::RemoveUnused();
  }
};

TEST(TextureKinds, IntegersOutsideTheTableAreUnknown) {
  struct Case {
    int32_t value;
    TTextureKind kind;
  };
  // 256 + 2 has 2 in its low byte, the value of tkPNG. It must still read as unknown, so the whole
  // integer has to be compared and not a value cut down to a byte.
  const Case cases[] = {{-1, tkUnknown}, {0, tkUnknown}, {1, tkNameOnly}, {2, tkPNG},
                        {3, tkBMP},      {4, tkJPG},     {5, tkTIFF},     {6, tkTGA},
                        {7, tkDisp},     {8, tkUnknown}, {256 + 2, tkUnknown}};
  for (const Case& c : cases) EXPECT_EQ(IntToTextureKind(c.value), c.kind) << c.value;
}

TEST(TextureKinds, ExtensionWords) {
  // Two kinds share the word "unknown", so the word alone does not lead back to the kind.
  const std::pair<TTextureKind, const char*> words[] = {
      {tkUnknown, "unknown"}, {tkNameOnly, "unknown"}, {tkPNG, "png"}, {tkBMP, "bmp"},
      {tkJPG, "jpg"},         {tkTIFF, "tiff"},        {tkTGA, "tga"}, {tkDisp, "disp"}};
  for (const auto& [kind, word] : words) EXPECT_EQ(GetTextureKindName(kind), word);
}

TEST(TextureKinds, FromExtensionIgnoresCaseDotAndSurroundingBlanks) {
  struct Case {
    const char* text;
    TTextureKind kind;
  };
  // Blanks around the text go first, then a single leading dot: " .png\t" becomes "png". A second
  // dot, a blank inside the word or a file name in front makes the text unknown.
  const Case cases[] = {
      {"PNG", tkPNG},   {"png", tkPNG},     {" .png\t", tkPNG}, {"bmp", tkBMP},
      {".jpeg", tkJPG}, {"JPG", tkJPG},     {"tif", tkTIFF},    {".TIFF", tkTIFF},
      {"tga", tkTGA},   {".disp", tkDisp},  {"gif", tkUnknown}, {"..png", tkUnknown},
      {"", tkUnknown},  {"p ng", tkUnknown}, {"x.png", tkUnknown}};
  for (const Case& c : cases) EXPECT_EQ(GetTextureKindFromExtension(c.text), c.kind) << c.text;
}

TEST(TextureKinds, OfFileTakesTheExtensionAfterTheLastDelimiter) {
  struct Case {
    const char* name;
    TTextureKind kind;
  };
  // A dot counts only in the last part of the path, and both slash directions end a part: in
  // "dir.png/photo" the dot belongs to the folder. A name without a dot has no extension even if
  // it reads "png", while ".png" is all extension.
  const Case cases[] = {{"textures/photo.JPEG", tkJPG}, {"png", tkUnknown},
                        {"dir.png/photo", tkUnknown},   {"dir.png\\photo", tkUnknown},
                        {"a.b.tga", tkTGA},             {"relief.disp", tkDisp},
                        {"scan.tif", tkTIFF},           {"C:\\maps\\wood.Bmp", tkBMP},
                        {"noextension.", tkUnknown},    {".png", tkPNG}};
  for (const Case& c : cases) EXPECT_EQ(Manager::GetTextureKindOfFile(c.name), c.kind) << c.name;
}

TEST_F(TextureStreamManager, SameContentWithoutIdentifierIsStoredOnce) {
  const std::string png = Bytes(500, 1);
  TMemoryStream first, second;
  first.WriteString(png);
  second.WriteString(png);
  // Leaves the stream in the middle on purpose. The content must be compared from the start; from
  // byte 17 on it would differ from the first image and a second one would be stored.
  second.SetPosition(17);
  TQGM_TextureStream* a = Manager::AddTextureStream(first, tkPNG, "a.png");
  TQGM_TextureStream* b = Manager::AddTextureStream(second, tkPNG, "b.png");
  EXPECT_EQ(a, b);
  EXPECT_EQ(Manager::GetTextureCount(), 1);
  EXPECT_EQ(second.GetPosition(), 0);
  // The image found keeps the name it was first added with; "b.png" is dropped.
  EXPECT_EQ(a->GetName(), "a.png");
  // Adding does not take a reference. The caller does that with AddRef or AddRefTexture, or the
  // image counts as unused.
  EXPECT_EQ(a->GetReferenceCount(), 0);
  EXPECT_EQ(ReadAll(a->GetData()), png);
  EXPECT_EQ(a->GetData().GetPosition(), 0);
}

// With an identifier given, the lookup goes by identifier and not by content, so equal bytes under
// two identifiers stay two images.
TEST_F(TextureStreamManager, SameContentWithTwoIdentifiersIsStoredTwice) {
  const std::string png = Bytes(500, 2);
  const TUUID id1 = TUUID::CreateNew();
  const TUUID id2 = TUUID::CreateNew();
  TMemoryStream data;
  data.WriteString(png);
  TQGM_TextureStream* a = Manager::AddTexture(data, tkPNG, &id1, "a.png");
  TQGM_TextureStream* b = Manager::AddTexture(data, tkPNG, &id2, "b.png");
  EXPECT_NE(a, b);
  EXPECT_EQ(Manager::GetTextureCount(), 2);
  EXPECT_TRUE(a->GetUUID().IsEqual(id1));
  EXPECT_TRUE(b->GetUUID().IsEqual(id2));
  EXPECT_EQ(Manager::FindTexture(id2), b);
  // A present identifier wins over the data given with it.
  TMemoryStream other;
  other.WriteString("other bytes");
  // Both the bytes and the kind differ here, yet the stored image is returned unchanged.
  EXPECT_EQ(Manager::AddTexture(other, tkBMP, &id1, "c.bmp"), a);
  EXPECT_EQ(ReadAll(a->GetData()), png);
}

// The expected values are the well-known SHA-1 digests of "abc" and of no data at all, as 40
// upper-case hex digits. An image without bytes is accepted and gets a digest like the others.
TEST_F(TextureStreamManager, DigestIsUpperCaseSHA1OfTheData) {
  TMemoryStream data;
  data.WriteString("abc");
  TQGM_TextureStream* texture = Manager::AddTextureStream(data, tkPNG, "abc.png");
  EXPECT_EQ(texture->GetDigest(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  TMemoryStream empty;
  EXPECT_EQ(Manager::AddTextureStream(empty, tkPNG, "empty.png")->GetDigest(),
            "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST_F(TextureStreamManager, AdoptedStreamBecomesTheDataOnlyWhenANewImageIsMade) {
  std::unique_ptr<TStream> data = StreamOf(Bytes(300, 3));
  // Kept because the unique_ptr is emptied when the manager takes the stream over. Comparing
  // addresses then shows that the very same stream became the data, not a copy.
  TStream* raw = data.get();
  TQGM_TextureStream* texture = Manager::AddTextureStream(data, tkTGA, "t.tga");
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(&texture->GetData(), raw);

  // Equal content is present already, so the manager has no use for this stream and ownership
  // stays with the caller. A caller must test its pointer after the call to know who owns the
  // stream.
  std::unique_ptr<TStream> again = StreamOf(Bytes(300, 3));
  EXPECT_EQ(Manager::AddTextureStream(again, tkTGA, "u.tga"), texture);
  EXPECT_NE(again, nullptr);
}

// Pins the record layout byte by byte. The identifier starts at 24 + 64 = 88 and the image data at
// 88 + 16 = 104, so 1000 bytes of image give a record of 1104. A change to these offsets makes
// records written earlier unreadable.
TEST_F(TextureStreamManager, RecordOfAThousandByteImage) {
  const std::string image = Bytes(1000, 4);
  TMemoryStream data;
  data.WriteString(image);
  TQGM_TextureStream* texture = Manager::AddTextureStream(data, tkJPG, "photo.jpg");
  EXPECT_EQ(texture->GetCompactSize(), 1104);
  TMemoryStream record;
  // The return value counts the image bytes, not the 1104 bytes written to the stream.
  EXPECT_EQ(texture->SaveToCompactStream(record), 1000);
  const std::string bytes = record.ToString();
  ASSERT_EQ(bytes.size(), 1104u);
  // The length is passed explicitly because the literal holds zero bytes, and a plain C string
  // would end at the first one.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
  // The kind as a 32-bit integer with the low byte first: 4 is tkJPG, as IntToTextureKind reads
  // it.
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x04\x00\x00\x00", 4));
  EXPECT_EQ(Int64At(bytes, 8), 1000);
  EXPECT_EQ(Int64At(bytes, 16), 88);
  EXPECT_EQ(bytes.substr(24, 64), std::string(64, '\0'));
  const auto& id = texture->GetUUID().GetBytes();
  EXPECT_EQ(bytes.substr(88, 16), std::string(id.begin(), id.end()));
  EXPECT_EQ(bytes.substr(104), image);
}

TEST_F(TextureStreamManager, RecordReadsBackUnderItsIdentifier) {
  TMemoryStream data;
  data.WriteString(Bytes(700, 5));
  TQGM_TextureStream* texture = Manager::AddTextureStream(data, tkDisp, "relief.disp");
  // A copy, since the image is freed further down and the identifier is still needed to check the
  // loaded one.
  const TUUID id = texture->GetUUID();
  const std::string record = RecordOf(*texture);
  // Gives ReleaseTexture below a reference to drop; the count goes from 1 to 0 and the image is
  // freed.
  texture->AddRef();

  // Present already: the same image comes back and nothing is added.
  TMemoryStream input;
  input.WriteString(record);
  input.SetPosition(0);
  EXPECT_EQ(Manager::LoadTextureFromCompactStream(input), texture);
  // The record is read past to its end even when its image is already stored. Otherwise a
  // following record in the same stream would be read from the wrong place.
  EXPECT_EQ(input.GetPosition(), static_cast<int64_t>(record.size()));
  EXPECT_EQ(Manager::GetTextureCount(), 1);

  Manager::ReleaseTexture(id);
  ASSERT_EQ(Manager::GetTextureCount(), 0);
  input.SetPosition(0);
  TQGM_TextureStream* loaded = Manager::LoadTextureFromCompactStream(input);
  EXPECT_TRUE(loaded->GetUUID().IsEqual(id));
  EXPECT_EQ(loaded->GetKind(), tkDisp);
  // The name is not part of the record, so "relief.disp" is lost and a name is built from the
  // identifier and the extension of the kind.
  EXPECT_EQ(loaded->GetName(), id.ToString() + ".disp");
  EXPECT_EQ(RecordOf(*loaded), record);
}

TEST_F(TextureStreamManager, RecordKindOutsideTheTableReadsAsUnknown) {
  TMemoryStream data;
  data.WriteString("xyz");
  std::string record = RecordOf(*Manager::AddTextureStream(data, tkPNG, "x.png"));
  // Without this the load would find the image by its identifier and return it with its old kind,
  // tkPNG.
  Manager::RemoveUnused();
  // Byte 4 is the low byte of the kind field. 9 lies outside the known kinds 1 to 7 and must load
  // as unknown instead of raising.
  record[4] = 9;
  TMemoryStream input;
  input.WriteString(record);
  input.SetPosition(0);
  EXPECT_EQ(Manager::LoadTextureFromCompactStream(input)->GetKind(), tkUnknown);
}

// A record that is cut short, or whose data size points past the end of the stream, raises the
// read error before anything is allocated or added.
TEST_F(TextureStreamManager, RecordCutShortOrOversizedRaisesReadError) {
  TMemoryStream data;
  data.WriteString(Bytes(200, 6));
  const std::string record = RecordOf(*Manager::AddTextureStream(data, tkPNG, "x.png"));
  Manager::RemoveUnused();
  struct Case {
    const char* what;
    size_t length;
    int64_t dataSize;
  };
  // The whole record is 104 + 200 = 304 bytes. 50 ends before the identifier at 88, 96 ends inside
  // it, and 303 lacks just the last image byte. The other three keep the record whole and change
  // the size field instead, 201 being one more than is there.
  const Case cases[] = {
      {"header cut short", 50, 200},
      {"identifier cut short", 96, 200},
      {"data cut short", 303, 200},
      {"size beyond the end", record.size(), 201},
      {"negative size", record.size(), -1},
      {"huge size", record.size(), int64_t{1} << 62},
  };
  for (const Case& c : cases) {
    std::string bytes = record.substr(0, c.length);
    // The size field fills bytes 8 to 15, so it is patched only if the text reaches that far. For
    // the shortened records it writes the 200 that is already there.
    if (bytes.size() >= 16) PutInt64At(bytes, 8, c.dataSize);
    TMemoryStream input;
    input.WriteString(bytes);
    input.SetPosition(0);
    try {
      Manager::LoadTextureFromCompactStream(input);
      // Reached only if the load returns, which means that the error was not raised. The loop goes
      // on, so one run reports each failing case.
      ADD_FAILURE() << c.what;
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Stream read error") << c.what;
    }
    // A failed load must leave nothing half-built in the store.
    EXPECT_EQ(Manager::GetTextureCount(), 0) << c.what;
  }
}

// Random texture sets written one record after another read back into records that are
// byte-identical to the ones written.
TEST_F(TextureStreamManager, RandomTextureSetsRoundTripByteIdentical) {
  // A fixed seed repeats the same number sequence in each run, so a failing round can be run
  // again.
  std::mt19937 random(20240611);
  for (int round = 0; round < 20; ++round) {
    const int count = 1 + static_cast<int>(random() % 6);
    std::vector<std::string> records;
    TMemoryStream stream;
    for (int i = 0; i < count; ++i) {
      // The size ranges from 0 to 2999, so records without image data can occur too.
      const std::string image = Bytes(random() % 3000, random());
      // An identifier of its own keeps images apart even if their bytes are equal, as with two
      // empty ones.
      const TUUID id = TUUID::CreateNew();
      TMemoryStream data;
      data.WriteString(image);
      TQGM_TextureStream* texture =
          Manager::AddTexture(data, IntToTextureKind(static_cast<int32_t>(random() % 8)), &id, "t");
      // The record is kept by itself for the comparison and also appended to the common stream,
      // where nothing separates it from its neighbours.
      records.push_back(RecordOf(*texture));
      texture->SaveToCompactStream(stream);
    }
    // Empties the store so that the loads below build the images from the stream rather than find
    // them by identifier.
    Manager::RemoveUnused();
    ASSERT_EQ(Manager::GetTextureCount(), 0);
    stream.SetPosition(0);
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(RecordOf(*Manager::LoadTextureFromCompactStream(stream)), records[i]);
    // Holds only if each load consumed exactly its own record, neither leaving bytes nor taking
    // some of the next.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    Manager::RemoveUnused();
  }
}

// Truncated and bit-flipped records either load or raise the program's error; never a crash.
TEST_F(TextureStreamManager, DamagedRecordsRaiseOrLoadButNeverCrash) {
  TMemoryStream data;
  data.WriteString(Bytes(120, 7));
  const std::string record = RecordOf(*Manager::AddTextureStream(data, tkBMP, "x.bmp"));
  Manager::RemoveUnused();
  std::mt19937 random(99);
  for (int round = 0; round < 400; ++round) {
    // The length runs from 0 to the full 224 bytes, both included, so some rounds keep the record
    // whole.
    std::string bytes = record.substr(0, random() % (record.size() + 1));
    // Flips up to three bits. The check for empty text comes before the modulo, which would
    // otherwise divide by zero.
    for (int flips = static_cast<int>(random() % 4); flips > 0 && !bytes.empty(); --flips)
      bytes[random() % bytes.size()] ^= static_cast<char>(1 << (random() % 8));
    TMemoryStream input;
    input.WriteString(bytes);
    input.SetPosition(0);
    try {
      TQGM_TextureStream* texture = Manager::LoadTextureFromCompactStream(input);
      // When damage goes unnoticed, the image must still not claim more bytes than the input held.
      EXPECT_LE(texture->GetCompactSize(), static_cast<int64_t>(bytes.size()));
    } catch (const EKorvane&) {
    }
    // A surviving image would be found by its identifier in a later round, and that round's image
    // data would go untested.
    Manager::RemoveUnused();
  }
}

TEST_F(TextureStreamManager, ReleasingTheLastReferenceFreesAtOnce) {
  TMemoryStream data;
  data.WriteString(Bytes(64, 8));
  TQGM_TextureStream* kept = Manager::AddTextureStream(data, tkPNG, "kept.png");
  // Identifiers are copied up front because the pointers must not be used once the images are
  // freed.
  const TUUID keptId = kept->GetUUID();
  TMemoryStream other;
  other.WriteString(Bytes(64, 18));
  TQGM_TextureStream* taken = Manager::AddTextureStream(other, tkPNG, "taken.png");
  const TUUID takenId = taken->GetUUID();
  // Two references, so that the first release (2 to 1) keeps the image and the second (1 to 0)
  // frees it.
  Manager::AddRefTexture(takenId);
  Manager::AddRefTexture(takenId);

  // An identifier that no image has: nothing happens, even to the image nobody took.
  Manager::ReleaseTexture(TUUID::CreateNew());
  // A release with an unknown identifier does not even sweep out unused images: both are still
  // there, although nobody holds the first.
  EXPECT_EQ(Manager::GetTextureCount(), 2);

  Manager::ReleaseTexture(takenId);
  EXPECT_EQ(Manager::FindTexture(takenId), taken);
  // The first release anywhere also frees the image nobody took.
  EXPECT_EQ(Manager::FindTexture(keptId), nullptr);
  Manager::ReleaseTexture(takenId);
  EXPECT_EQ(Manager::FindTexture(takenId), nullptr);
  EXPECT_EQ(Manager::GetTextureCount(), 0);
}

// Equal images share one entry in the lookup by content. Freeing either one removes that entry, so
// the survivor is still found by identifier but no longer by content, and adding the same bytes
// again makes a new image.
TEST_F(TextureStreamManager, RemovingOneOfTwoEqualImagesDropsTheContentEntry) {
  const std::string png = Bytes(128, 9);
  TMemoryStream data;
  data.WriteString(png);
  const TUUID id1 = TUUID::CreateNew();
  const TUUID id2 = TUUID::CreateNew();
  TQGM_TextureStream* a = Manager::AddTexture(data, tkPNG, &id1, "a.png");
  Manager::AddTexture(data, tkPNG, &id2, "b.png");
  // Protects this image from the release below, which also frees images without references.
  a->AddRef();
  Manager::AddRefTexture(id2);
  Manager::ReleaseTexture(id2);
  EXPECT_EQ(Manager::FindTexture(id1), a);
  EXPECT_EQ(Manager::FindTextureByContent(data), nullptr);
  TQGM_TextureStream* c = Manager::AddTextureStream(data, tkPNG, "c.png");
  EXPECT_NE(c, a);
  // The survivor and the new image, which hold the same bytes.
  EXPECT_EQ(Manager::GetTextureCount(), 2);
}

TEST_F(TextureStreamManager, GetTextureOutsideTheListRaises) {
  TMemoryStream data;
  data.WriteString("x");
  EXPECT_EQ(Manager::GetTexture(0), Manager::AddTextureStream(data, tkPNG, "x.png"));
  // With one image stored only index 0 is valid; -1 and 1 are its nearest neighbours on either
  // side.
  for (const int32_t index : {-1, 1}) {
    try {
      Manager::GetTexture(index);
      ADD_FAILURE() << index;
    } catch (const EKorvane& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

TEST_F(TextureStreamManager, ExportFileNameFollowsTheShortNameSetting) {
  TMemoryStream data;
  data.WriteString("png bytes");
  TQGM_TextureStream* texture = Manager::AddTextureStream(data, tkPNG, "x.png");
  const std::string id = texture->GetUUID().ToString();
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(texture->GetDefaultFileName(), id + ".png");
  // Puts the long form in place as the default before the setting is overridden below.
  ConfigHandler().RegisterDefault("default", "exportshorttexnames", "0");
  EXPECT_EQ(texture->GetExportFileName("part", 2), "part_" + id + ".png");
  // Holds until the end of the test and then restores the old value. The short form uses the
  // number passed in, 2, where the long form ignored it and used the identifier.
  TScopedSetting shortNames("default", "exportshorttexnames", "1");
  EXPECT_EQ(texture->GetExportFileName("part", 2), "part_tex_2.png");
}

class TextureFiles : public TextureStreamManager {
protected:
  void SetUp() override {
    // The base goes first here and last in TearDown, so the store is empty before the folder is
    // made and is cleared after it is gone.
    TextureStreamManager::SetUp();
    Folder = GetTempFolder() + "texturefiles";
    std::filesystem::create_directories(Folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(Folder);
    // Takes the logger away again so that its warnings do not reach later tests.
    SetCrashLogger(nullptr);
    TextureStreamManager::TearDown();
  }
  std::string Folder;
};

TEST_F(TextureFiles, SaveToFileWritesTheImageBytes) {
  const std::string image = Bytes(5000, 10);
  TMemoryStream data;
  data.WriteString(image);
  TQGM_TextureStream* texture = Manager::AddTextureStream(data, tkPNG, "x.png");
  const std::string name = Folder + "/" + texture->GetDefaultFileName();
  EXPECT_TRUE(texture->SaveToFile(name, false));
  // Binary mode, since text mode may change line ends on some platforms and random image bytes can
  // contain them.
  std::ifstream file(name, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), image);
  // Saving reads the whole data and must rewind it for the next reader.
  EXPECT_EQ(texture->GetData().GetPosition(), 0);
}

TEST_F(TextureFiles, NameOnlyImageIsNeverWritten) {
  TMemoryStream data;
  data.WriteString("name only");
  TQGM_TextureStream* texture = Manager::AddTextureStream(data, tkNameOnly, "x");
  // Refusing is not an error: the call returns false and does not raise, although it is not asked
  // to be quiet.
  EXPECT_FALSE(texture->SaveToFile(Folder + "/x", false));
  EXPECT_FALSE(std::filesystem::exists(Folder + "/x"));
}

TEST_F(TextureFiles, FailureIsLoggedAndRaisedOrSwallowedWhenQuiet) {
  SetCrashLogger(std::make_unique<TCrashLogger>());
  TMemoryStream data;
  data.WriteString("bytes");
  TQGM_TextureStream* texture = Manager::AddTextureStream(data, tkPNG, "x.png");
  // The folder "missing" is not created, so no file can be made in it.
  const std::string name = Folder + "/missing/x.png";
  // The second argument asks for quiet: the failure comes back as false, but a warning is logged
  // all the same.
  EXPECT_FALSE(texture->SaveToFile(name, true));
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  EXPECT_EQ(GetCrashLogger()->GetWarning(0).Category, 4096);
  EXPECT_EQ(GetCrashLogger()->GetWarning(0).Level, 3);
  // The image goes to a temporary file beside the target first, which cannot be made.
  EXPECT_THAT(RaisedMessageOf<EFCreateError>([&] { texture->SaveToFile(name, false); }),
              ::testing::AllOf(::testing::StartsWith("Cannot create file \"" + name + "."),
                               ::testing::EndsWith(".temp\". No such file or directory")));
  // The raising call has logged its own warning as well, which makes two.
  EXPECT_EQ(GetCrashLogger()->GetWarningCount(), 2);
}

}  // namespace
