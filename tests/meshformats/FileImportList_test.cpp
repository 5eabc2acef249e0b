/*
 * Builds import entries from file names and checks what they hold afterwards, then follows them
 * through lists, copies, texture sources and XML import lists. An entry gets its name and
 * extension when it is constructed, and later settings such as the count, the UUID or custom
 * textures change what it hands out. Textures come from a shared manager that counts references,
 * so the copy test compares counts before, during and after the life of a second list. The tests
 * that need real files write them to a scratch folder first.
 */
#include "meshformats/FileImportList.h"

#include "foundation/Stream.h"
#include "mesh/QGM_TextureSource.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "tests/common/ScratchFolder.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// WriteString leaves the position behind the text, so the stream is rewound before the manager
// gets it. Callers keep the returned pointer to compare identities and reference counts and do not
// free it.
TQGM_TextureStream* MakeTexture(const std::string& content) {
  TMemoryStream data;
  data.WriteString(content);
  data.SetPosition(0);
  return TQGM_TextureStreamManager::AddTextureStream(data, tkPNG, "texture.png");
}

TEST(FileImportEntry, NamesAndExtensionsComeFromTheFileName) {
  struct Case {
    std::string FileName;
    std::string Name;
    std::string Extension;
  };
  // The name ends at the first dot of the file name and the extension starts at the last one, in
  // upper case: "model.rev2.stl" gives "model" and ".STL", and "rev2" appears in neither. A
  // leading dot therefore leaves an empty name, and the dot in "/parts.v2/noext" does not count
  // because it belongs to the folder.
  const Case cases[] = {
      {"/home/u/parts/model.rev2.stl", "model", ".STL"},
      {"model.rev2.stl", "model", ".STL"},
      {".hidden.stl", "", ".STL"},
      {"noext", "noext", ""},
      {"/parts.v2/noext", "noext", ""},
      {"Model.STL", "Model", ".STL"},
      {"model.stl", "model", ".STL"},
      {"Ümlaut.Obj", "Ümlaut", ".OBJ"},
  };
  for (const Case& c : cases) {
    const TFileImportEntry entry(c.FileName);
    EXPECT_EQ(entry.Name, c.Name) << c.FileName;
    EXPECT_EQ(entry.Extension, c.Extension) << c.FileName;
    EXPECT_EQ(entry.GetFileName(), c.FileName);
    EXPECT_FALSE(entry.Done);
    EXPECT_EQ(entry.Count, 1);
    EXPECT_EQ(entry.Scaling, 1.0f);
    EXPECT_EQ(entry.LevelOfDetail, 1.0f);
    EXPECT_EQ(entry.Color, -1);
    EXPECT_EQ(entry.GetTargetUUID(), nullptr);
  }
}

using FileImportFiles = ScratchFolderTest;

// Windows shortcuts mean nothing here: a ".lnk" entry stays as named, even for an existing
// file; a symbolic link is opened through by the system.
TEST_F(FileImportFiles, ShortcutFilesAndLinksAreEntriesAsNamed) {
  WriteFile(Folder + "cog.obj", "o cog\n");
  WriteFile(Folder + "gear.lnk", "not a shortcut");
  // symlink returns 0 on success. The test stops here otherwise, since "wheel.obj" would then be
  // one more missing file and not a link.
  ASSERT_EQ(symlink((Folder + "cog.obj").c_str(), (Folder + "wheel.obj").c_str()), 0);
  for (const char* name : {"gear.lnk", "missing.lnk", "wheel.obj"}) {
    const TFileImportEntry entry(Folder + name);
    EXPECT_EQ(entry.GetFileName(), Folder + name);
    EXPECT_TRUE(entry.ShortcutTarget.empty());
  }
  EXPECT_EQ(TFileImportEntry(Folder + "gear.lnk").Extension, ".LNK");
  EXPECT_EQ(TFileImportEntry(Folder + "wheel.obj").Name, "wheel");
}

TEST(FileImportEntry, TheTargetUUIDHoldsForASingleCopyOnly) {
  TFileImportEntry entry("part.stl");
  entry.SetTargetUUID("00112233445566778899AABBCCDDEEFF");
  ASSERT_NE(entry.GetTargetUUID(), nullptr);
  EXPECT_EQ(entry.GetTargetUUID()->ToString(), "00112233445566778899AABBCCDDEEFF");
  // Both spellings are accepted, 32 bare hex digits or braces with hyphens, and ToString gives the
  // bare form for either. The second call replaces the first UUID.
  entry.SetTargetUUID("{FFEEDDCC-BBAA-9988-7766-554433221100}");
  EXPECT_EQ(entry.GetTargetUUID()->ToString(), "FFEEDDCCBBAA99887766554433221100");
  // The count is looked at when the UUID is asked for, not when it is set: raising it to 3
  // afterwards hides a UUID that was readable a moment before.
  entry.Count = 3;
  EXPECT_EQ(entry.GetTargetUUID(), nullptr);
}

TEST(FileImportList, ACopyCarriesEverythingButTheUUIDAndTheDoneFlag) {
  TQGM_TextureStream* texture = MakeTexture("copy-test image");
  // The checks use differences from this count, so they do not depend on how many references the
  // manager itself holds.
  const int32_t usesBefore = texture->GetReferenceCount();
  TFileImportList source;
  TFileImportEntry* entry = source.Add("/in/part.obj");
  entry->Name = "Bracket";
  // With a count of 1 the source's UUID is not held back by the rule for several copies, so its
  // absence from the copy is down to AddCopy.
  entry->Count = 1;
  entry->Scaling = 2.5f;
  entry->LevelOfDetail = 0.5f;
  entry->Color = 0x00FF00;
  entry->Matrix = TMMatrix::CreateTranslationXYZ(1, 2, 3);
  entry->SetTargetUUID("00112233445566778899AABBCCDDEEFF");
  entry->Done = true;
  entry->AddCustomTexture("wood.png", *texture);
  entry->TextureMap.Put("a.png", "b.png");
  EXPECT_EQ(texture->GetReferenceCount(), usesBefore + 1);
  {
    // The second list lives in an inner block so that its end can be observed: the texture has two
    // more uses than at the start while both entries exist, and one more again once the list has
    // released its copy.
    TFileImportList target;
    TFileImportEntry* copy = target.AddCopy(*entry);
    EXPECT_EQ(target.GetEntry(0), copy);
    EXPECT_EQ(source.GetCount(), 1);
    EXPECT_EQ(copy->GetFileName(), "/in/part.obj");
    EXPECT_EQ(copy->Extension, ".OBJ");
    EXPECT_EQ(copy->Name, "Bracket");
    EXPECT_EQ(copy->Scaling, 2.5f);
    EXPECT_EQ(copy->LevelOfDetail, 0.5f);
    EXPECT_EQ(copy->Color, 0x00FF00);
    // Row 1, column 3, counted from 0, is the Y part of the translation (1, 2, 3).
    EXPECT_EQ(copy->Matrix.GetField(1, 3), 2.0f);
    EXPECT_EQ(copy->GetTargetUUID(), nullptr);
    EXPECT_FALSE(copy->Done);
    EXPECT_TRUE(target.HasPendingEntries());
    ASSERT_EQ(copy->CustomTextures.size(), 1u);
    EXPECT_EQ(copy->CustomTextures[0]->Name, "wood.png");
    EXPECT_EQ(texture->GetReferenceCount(), usesBefore + 2);
    std::string mapped;
    EXPECT_TRUE(copy->TextureMap.TryGet("a.png", mapped));
    EXPECT_EQ(mapped, "b.png");
  }
  EXPECT_EQ(texture->GetReferenceCount(), usesBefore + 1);
  // The source's one entry is marked done, so nothing is pending there, although its copy was
  // pending in the other list.
  EXPECT_FALSE(source.HasPendingEntries());
}

TEST(FileImportList, SuppliedTexturesAndMappingsReachTheTextureSource) {
  TQGM_TextureStream* wood = MakeTexture("wood image");
  TQGM_TextureStream* other = MakeTexture("other image");
  TFileImportEntry entry("/in/part.obj");
  entry.AddCustomTexture("Wood.png", *wood);
  // The two names differ in case alone and so compete for one place. The lookup ignores case too,
  // which is why "WOOD.PNG" finds a texture added as "Wood.png".
  entry.AddCustomTexture("wood.png", *other);
  entry.TextureMap.Put("old.png", "/textures/new.png");
  TQGM_TextureDataSource_MappedFile source("/in");
  entry.ApplyTextures(source);
  EXPECT_EQ(source.FindStream("WOOD.PNG"), wood);  // the first under a name wins
  EXPECT_EQ(source.FindStream("missing.png"), nullptr);
}

TEST(FileImportList, ListsFromNamesAndIndexChecks) {
  const TFileImportList empty(std::vector<std::string>{});
  EXPECT_EQ(empty.GetCount(), 0);
  EXPECT_FALSE(empty.HasPendingEntries());
  const TFileImportList list(std::vector<std::string>{"a.stl", "b.obj"});
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetEntry(1)->Name, "b");
  // An index outside 0 to GetCount() - 1 gives null on either side, so callers can probe without a
  // range check of their own.
  EXPECT_EQ(list.GetEntry(-1), nullptr);
  EXPECT_EQ(list.GetEntry(2), nullptr);
}

TEST_F(FileImportFiles, ImportListFilesGiveOneEntryPerPartWithAFileName) {
  const std::string listFile = Folder + "batch.morllist";
  // The root element's name does not matter. A part is taken if its tag is lower-case "part" and
  // it has a filename child element, so the attribute form, "Part" and "other" are passed over and
  // four of the seven elements become entries.
  WriteFile(
      listFile,
      "<?xml version=\"1.0\"?>\r\n"
      "<anything>\r\n"
      "  <part><filename>/p/bracket.stl</filename><name>Bracket</name><count>4</count></part>\r\n"
      "  <part><filename>/p/plain.rev1.stl</filename></part>\r\n"
      "  <part filename=\"/p/attribute.stl\"><name>skipped</name></part>\r\n"
      "  <Part><filename>/p/upper.stl</filename></Part>\r\n"
      "  <other><filename>/p/other.stl</filename></other>\r\n"
      "  <part><filename>/p/x.obj</filename><count>abc</count><scaling>2.5</scaling>"
      "<lod></lod><name>first</name><name>second</name></part>\r\n"
      "  <part><filename>/p/more.morllist</filename><scaling>1e999</scaling>"
      "<lod>nan</lod><name></name></part>\r\n"
      "</anything>\r\n");
  TFileImportList list;
  list.LoadFromXMLFile(listFile);
  struct Expected {
    std::string FileName;
    std::string Name;
    int32_t Count;
    float Scaling;
    float LevelOfDetail;
  };
  // Values that are not usable numbers leave the default of 1: "abc", an empty element, the
  // overflowing 1e999 and nan. A missing name keeps the one derived from the file, an empty name
  // element replaces it with nothing, and of two name elements the last one counts.
  const Expected expected[] = {
      {"/p/bracket.stl", "Bracket", 4, 1.0f, 1.0f},
      {"/p/plain.rev1.stl", "plain", 1, 1.0f, 1.0f},
      {"/p/x.obj", "second", 1, 2.5f, 1.0f},
      // A listed import list is an entry like any other: nothing is followed.
      {"/p/more.morllist", "", 1, 1.0f, 1.0f},
  };
  // The loop below indexes the expected rows by the list's count, so a longer list must stop the
  // test here.
  ASSERT_EQ(list.GetCount(), static_cast<int32_t>(std::size(expected)));
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const TFileImportEntry& entry = *list.GetEntry(i);
    EXPECT_EQ(entry.GetFileName(), expected[i].FileName);
    EXPECT_EQ(entry.Name, expected[i].Name);
    EXPECT_EQ(entry.Count, expected[i].Count);
    EXPECT_EQ(entry.Scaling, expected[i].Scaling);
    EXPECT_EQ(entry.LevelOfDetail, expected[i].LevelOfDetail);
  }
  EXPECT_EQ(list.GetEntry(3)->Extension, ".MORLLIST");
}

TEST_F(FileImportFiles, AnImportListThatCannotBeReadRaisesAndAddsNothing) {
  TFileImportList list;
  EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { list.LoadFromXMLFile(Folder + "missing.morllist"); }),
            "Cannot open file \"" + Folder + "missing.morllist\". No such file or directory");
  // The part is complete and the damage comes after it. The count of 0 at the end shows that no
  // entry is added before the whole text has parsed.
  WriteFile(Folder + "broken.morllist", "<list><part><filename>a.stl</filename></part");
  EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { list.LoadFromXMLFile(Folder + "broken.morllist"); }),
            "xml parse error");
  EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
