/*
 * Checks how texture names are turned into image bytes by a folder source, by a source with name
 * mappings and by images already held in memory. A fixture builds a small folder tree for each
 * test and removes it afterwards. Each fixture file holds its own short text, so the string that
 * comes back shows which file was opened, or "nil" if none was. The texture stream manager is
 * shared by the whole process, so tear-down also drops images that nothing references any more.
 */
#include "mesh/QGM_TextureSource.h"

#include "foundation/FileStreams.h"
#include "foundation/Stream.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(TStream& stream) {
  std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
  stream.ReadBuffer(bytes.data(), stream.GetSize());
  return bytes;
}

// The temporary stream closes at the end of the statement, so the bytes are on file before a test
// opens it.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A model folder with its textures, and files beside it that its names must not reach:
//   outside/x.png, outside/mapped.png, outside/notes.txt
//   outside/models/wood.png, models/sub/stone.jpg, models/readme.txt, models/folder.png/,
//   models/link.png -> ../x.png, models/inner.png -> sub/stone.jpg
class TextureSource : public testing::Test {
protected:
  void SetUp() override {
    Outside = fs::path(GetTempFolder()) / "texturesource";
    Models = Outside / "models";
    // Creates the two parent folders as well; the writes below need them, because an output file
    // stream makes no folders.
    fs::create_directories(Models / "sub");
    fs::create_directories(Models / "folder.png");
    WriteFile(Outside / "x.png", "outside");
    WriteFile(Outside / "mapped.png", "mapped");
    WriteFile(Outside / "notes.txt", "notes");
    WriteFile(Models / "wood.png", "wood");
    WriteFile(Models / "sub" / "stone.jpg", "stone");
    WriteFile(Models / "readme.txt", "readme");
    // Link targets resolve from the link's own folder: this one leads out to x.png beside the
    // models folder, the next stays inside. Creating a link fails if its name exists, so tear-down
    // has to clear the tree.
    fs::create_symlink("../x.png", Models / "link.png");
    fs::create_symlink("sub/stone.jpg", Models / "inner.png");
  }
  void TearDown() override {
    fs::remove_all(Outside);
    // Runs after the test body, when its local sources are gone and have given back their
    // references.
    TQGM_TextureStreamManager::RemoveUnused();
  }

  // The bytes of the opened file, or "nil" when the source opens nothing.
  static std::string Open(TQGM_TextureDataSource& source, const std::string& name) {
    std::unique_ptr<TStream> stream = source.OpenStream(name);
    return stream ? ReadAll(*stream) : "nil";
  }

  fs::path Outside;
  fs::path Models;
};

TEST_F(TextureSource, BaseSourceHasNothing) {
  TQGM_TextureDataSource source;
  EXPECT_EQ(source.FindStream("wood.png"), nullptr);
  EXPECT_EQ(source.OpenStream("wood.png"), nullptr);
}

TEST_F(TextureSource, DirectoryGetsATrailingDelimiterUnlessEmpty) {
  EXPECT_EQ(TQGM_TextureDataSource_File("/models").GetDirectory(), "/models/");
  EXPECT_EQ(TQGM_TextureDataSource_File("/models/").GetDirectory(), "/models/");
  // A delimiter added to an empty directory would make it the file system root.
  EXPECT_EQ(TQGM_TextureDataSource_File("").GetDirectory(), "");
}

// Names from mesh files reach only image files below the model's folder.
TEST_F(TextureSource, FileSourceOpensOnlyImagesInsideItsFolder) {
  TQGM_TextureDataSource_File source(Models.string());
  struct Case {
    // A string rather than a char pointer, so that a name can hold a NUL. The last case passes its
    // length, 8 + 1 + 4 = 13; without it the name would end at the NUL and open as "wood.png".
    std::string name;
    const char* bytes;
  };
  const Case cases[] = {
      {"wood.png", "wood"},
      {"./wood.png", "wood"},
      {".\\wood.png", "wood"},
      {"sub/stone.jpg", "stone"},
      {"sub\\stone.jpg", "stone"},
      {"sub//./stone.jpg", "stone"},
      {"inner.png", "stone"},
      {"missing.png", "nil"},
      {"folder.png", "nil"},
      {"readme.txt", "nil"},
      {"", "nil"},
      {"../x.png", "nil"},
      {"..\\x.png", "nil"},
      {"sub/../wood.png", "nil"},
      {"sub\\..\\..\\x.png", "nil"},
      {(Outside / "x.png").string(), "nil"},
      {"/tmp/x.png", "nil"},
      {"\\x.png", "nil"},
      {"C:\\x.png", "nil"},
      {"c:x.png", "nil"},
      {"link.png", "nil"},
      {std::string("wood.png\0.txt", 13), "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(Open(source, c.name), c.bytes) << c.name;
}

TEST_F(TextureSource, EmptyDirectoryMeansTheWorkingDirectory) {
  // The working directory belongs to the process. The checks are EXPECTs, which carry on after a
  // failure, so it is restored before tear-down deletes the folder.
  const fs::path previous = fs::current_path();
  fs::current_path(Models);
  TQGM_TextureDataSource_File source("");
  EXPECT_EQ(Open(source, "wood.png"), "wood");
  EXPECT_EQ(Open(source, "../x.png"), "nil");
  EXPECT_EQ(Open(source, "link.png"), "nil");
  fs::current_path(previous);
}

TEST_F(TextureSource, MappedNamesOpenTheirPathInAnyCaseAndWithLeadingDot) {
  TQGM_TextureDataSource_MappedFile source(Models.string());
  source.AddNameMapping("Wood.PNG", (Outside / "notes.txt").string());
  // Mapping the same name again replaces the path: the reads below give "mapped", not "notes".
  source.AddNameMapping("Wood.PNG", (Outside / "mapped.png").string());
  for (const char* name : {"./wood.png", ".\\WOOD.png", "wood.png", "WOOD.PNG"})
    EXPECT_EQ(Open(source, name), "mapped") << name;
  // Unmapped names go to the folder, under the same rules as the file source.
  EXPECT_EQ(Open(source, "./sub/stone.jpg"), "stone");
  for (const char* name : {"../x.png", "..\\x.png", "/tmp/x.png", "link.png"})
    EXPECT_EQ(Open(source, name), "nil") << name;
}

TEST_F(TextureSource, MappedPathIsTheCreatorsChoice) {
  TQGM_TextureDataSource_MappedFile source(Models.string());
  source.AddNameMapping("../notes", (Outside / "notes.txt").string());
  source.AddNameMapping("", (Outside / "x.png").string());
  // A mapped path that does not exist raises an error, whereas a missing unmapped name just opens
  // nothing.
  source.AddNameMapping("gone.png", (Outside / "gone.png").string());
  EXPECT_EQ(Open(source, "../notes"), "notes");
  // "./" is longer than one character: it is cut to the empty name.
  EXPECT_EQ(Open(source, "./"), "outside");
  EXPECT_EQ(
      RaisedMessageOf<EFOpenError>([&] { source.OpenStream("gone.png"); }),
      "Cannot open file \"" + (Outside / "gone.png").string() + "\". No such file or directory");
}

TEST_F(TextureSource, NamesAreLowerCasedBeyondASCII) {
  TQGM_TextureDataSource_MappedFile source(Models.string());
  // Lower-casing ASCII letters alone would leave the accented, Greek and Cyrillic capitals as they
  // are, and the lookup would miss.
  source.AddNameMapping("ČERŇ Ÿ ÀΩЖЁ.PNG", (Outside / "mapped.png").string());
  EXPECT_EQ(Open(source, "čerň ÿ àωжё.png"), "mapped");
}

TEST_F(TextureSource, HeldImagesKeepTheFirstRegistrationAndAReferenceEach) {
  TMemoryStream data1, data2;
  data1.WriteString("first image");
  data2.WriteString("second image");
  TQGM_TextureStream* first = TQGM_TextureStreamManager::AddTextureStream(data1, tkPNG, "a");
  TQGM_TextureStream* second = TQGM_TextureStreamManager::AddTextureStream(data2, tkPNG, "b");
  {
    TQGM_TextureDataSource_MappedFile source(Models.string());
    source.AddExistingStream("Wood.png", *first);
    // The same name but for case, so this registration is ignored and takes no reference, unlike a
    // repeated path mapping, where the later one wins.
    source.AddExistingStream("WOOD.PNG", *second);
    EXPECT_EQ(source.FindStream("wood.png"), first);
    EXPECT_EQ(source.FindStream("wOOd.PnG"), first);
    // Held images are looked up without cutting a leading "./".
    EXPECT_EQ(source.FindStream("./wood.png"), nullptr);
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_EQ(second->GetReferenceCount(), 0);
  }
  // Freeing the source gives the reference back but leaves the image to the next clean-up.
  EXPECT_EQ(first->GetReferenceCount(), 0);
  EXPECT_EQ(TQGM_TextureStreamManager::GetTextureCount(), 2);
}

}  // namespace
