/*
 * Checks the registry of file extensions from two sides: the filter strings it builds for file
 * dialogs, and the files it writes to associate an extension with the program. The filter tests
 * share a handler that SetUp fills with three groups and three extensions, after adding the
 * captions these look up. The association tests work on single extension objects. Their SetUp
 * points XDG_DATA_HOME at a new temporary folder first, so what Associate writes can be read back
 * and is deleted afterwards.
 */
#include "shell/ExtensionHandler.h"

#include "foundation/StringResources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class ExtensionHandlerFilters : public ::testing::Test {
protected:
  // Only the captions added here are known: a language an earlier test loaded would give the
  // slice files' group a caption too.
  void SetUp() override {
    StringResources().Clear();
    StringResources().AddString("FILEFILTER_MODELFILES", "Model files");
    StringResources().AddString("FILEFILTER_STL", "STL files");
    StringResources().AddString("FILEFILTER_OBJ", "OBJ files");
    StringResources().AddString("FILEFILTER_AMF", "AMF files");
    Handler.AddGroup("allknown", "FILEFILTER_ALLKNOWNFILES");
    Handler.AddGroup("modelfiles", "FILEFILTER_MODELFILES");
    // This group gets neither a caption nor an extension, which the table below uses: its filter
    // is the marked key followed by an empty pattern list.
    Handler.AddGroup("slicefiles", "FILEFILTER_SLICEFILES");
    // The last argument is the kind, and a filter mask selects it by the bit of that number: 1u <<
    // 2 lets through kind 2, amf, while ExtensionMaskOpenable lets through kinds 1 and 3. A mask
    // of 0 selects regardless of kind.
    Handler.AddExtension("stl", "FILEFILTER_STL", "*.stl", "default", "FILEDESCRIPTION_STL", 3)
        ->AddGroup("modelfiles");
    Handler.AddExtension("obj", "FILEFILTER_OBJ", "*.obj", "default", "FILEDESCRIPTION_OBJ", 1)
        ->AddGroup("modelfiles");
    Handler.AddExtension("amf", "FILEFILTER_AMF", "*.amf", "default", "FILEDESCRIPTION_AMF", 2)
        ->AddGroup("modelfiles");
  }

  TExtensionHandler Handler;
};

TEST_F(ExtensionHandlerFilters, GroupFiltersFollowRegistrationOrderAndTheKindMask) {
  struct Case {
    const char* group;
    uint32_t mask;
    std::string groupFilter;
    std::string filterList;
  };
  const Case cases[] = {
      {"modelfiles", 0, "Model files|*.stl;*.obj;*.amf",
       "STL files|*.stl|OBJ files|*.obj|AMF files|*.amf"},
      {"modelfiles", ExtensionMaskOpenable, "Model files|*.stl;*.obj",
       "STL files|*.stl|OBJ files|*.obj"},
      {"modelfiles", 1u << 2, "Model files|*.amf", "AMF files|*.amf"},
      {"slicefiles", 0, "%%%%FILEFILTER_SLICEFILES|", ""},
      {"nosuchgroup", 0, "", ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so that the row of the unknown group shows that the call empties the
    // string and does not leave the old text in it.
    std::string filter = "stale";
    Handler.GetGroupFilter(c.group, c.mask, filter);
    EXPECT_EQ(filter, c.groupFilter) << c.group << " " << c.mask;
    Handler.GetGroupFilterList(c.group, c.mask, filter);
    EXPECT_EQ(filter, c.filterList) << c.group << " " << c.mask;
  }
  std::string filter;
  Handler.GetExtensionFilter("obj", filter);
  EXPECT_EQ(filter, "OBJ files|*.obj");
  Handler.GetExtensionFilter("OBJ", filter);
  EXPECT_EQ(filter, "");
}

TEST_F(ExtensionHandlerFilters, ARegistrationAgainReplacesAllButTheGroups) {
  // The name is already registered, so no entry is added: the count stays at 3, stl keeps index 0
  // ahead of obj and amf, and its kind goes from 3 to 1.
  TExtension* stl =
      Handler.AddExtension("stl", "FILEFILTER_STL2", "*.STL", "slices", "FILEDESCRIPTION_X", 1);
  EXPECT_EQ(Handler.GetExtensionCount(), 3);
  EXPECT_EQ(Handler.GetExtension(0), stl);
  EXPECT_EQ(stl->FilterCaptionKey, "FILEFILTER_STL2");
  EXPECT_EQ(stl->FilterPattern, "*.STL");
  EXPECT_EQ(stl->ModuleName, "slices");
  EXPECT_EQ(stl->DescriptionKey, "FILEDESCRIPTION_X");
  EXPECT_EQ(stl->Kind, 1);
  EXPECT_TRUE(stl->IsInGroup("modelfiles"));
  EXPECT_FALSE(stl->IsInGroup("allknown"));
  EXPECT_EQ(Handler.FindExtension("STL"), nullptr) << "extensions are case-sensitive";

  TExtensionGroup* group = Handler.AddGroup("modelfiles", "FILEFILTER_OTHER");
  EXPECT_EQ(Handler.FindGroup("modelfiles"), group);
  EXPECT_EQ(group->TitleKey, "FILEFILTER_OTHER");
  EXPECT_EQ(Handler.FindGroup("ModelFiles"), nullptr);
}

// The associations go to a private data folder of the test.
class ExtensionAssociations : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvane-xdg-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X, so it needs the string's own buffer, and
    // pattern holds the real path afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = pattern;
    const char* previous = std::getenv("XDG_DATA_HOME");
    if (previous != nullptr) Previous = previous;
    setenv("XDG_DATA_HOME", Folder.c_str(), 1);
    // The angle brackets tell the two outputs apart: the desktop entry keeps them, the XML package
    // must escape them.
    StringResources().AddString("FILEDESCRIPTION_STL", "Stereolithography <mesh>");
  }
  void TearDown() override {
    // The XDG rules treat an empty value like an unset one, so an empty Previous can stand for
    // both.
    if (Previous.empty()) unsetenv("XDG_DATA_HOME");
    else setenv("XDG_DATA_HOME", Previous.c_str(), 1);
    fs::remove_all(Folder);
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path Folder;
  std::string Previous;
};

TEST_F(ExtensionAssociations, AssociateWritesADesktopEntryAndAMimePackage) {
  TExtension stl("stl");
  stl.DescriptionKey = "FILEDESCRIPTION_STL";
  EXPECT_EQ(AssociationDataFolder(false), Folder.string());
  EXPECT_FALSE(stl.IsAssociated(false));

  stl.Associate(false);
  EXPECT_TRUE(stl.IsAssociated(false));
  const std::string entry = Read(Folder / "applications" / "korvane-stl.desktop");
  EXPECT_NE(entry.find("MimeType=application/x-korvane-stl;\n"), std::string::npos);
  EXPECT_NE(entry.find("Name=Stereolithography <mesh>\n"), std::string::npos);
  // The program's path differs between machines, so just the quotes around it and the %f for the
  // file are compared.
  EXPECT_NE(entry.find("Exec=\""), std::string::npos);
  EXPECT_NE(entry.find("\" %f\n"), std::string::npos);
  const std::string package = Read(Folder / "mime" / "packages" / "korvane-stl.xml");
  EXPECT_NE(package.find("<comment>Stereolithography &lt;mesh&gt;</comment>"), std::string::npos);
  EXPECT_NE(package.find("<glob pattern=\"*.stl\"/>"), std::string::npos);

  stl.RemoveAssociation(false);
  EXPECT_FALSE(stl.IsAssociated(false));
  EXPECT_FALSE(fs::exists(Folder / "applications" / "korvane-stl.desktop"));
  EXPECT_FALSE(fs::exists(Folder / "mime" / "packages" / "korvane-stl.xml"));
}

TEST_F(ExtensionAssociations, APackageOfAnotherTypeIsNeitherAssociationNorRemoved) {
  TExtension obj("obj");
  obj.Associate(false);
  const fs::path package = Folder / "mime" / "packages" / "korvane-obj.xml";
  const std::string foreign =
      "<mime-info><mime-type type=\"model/obj\"><glob pattern=\"*.obj\"/></mime-type></mime-info>";
  // The file name and the glob still fit, but the type is model/obj instead of
  // application/x-korvane-obj. The desktop entry is still in place here, so IsAssociated has to
  // look into the package to answer false.
  std::ofstream(package) << foreign;
  EXPECT_FALSE(obj.IsAssociated(false));
  obj.RemoveAssociation(false);
  EXPECT_FALSE(fs::exists(Folder / "applications" / "korvane-obj.desktop"))
      << "the desktop entry goes in any case";
  EXPECT_EQ(Read(package), foreign);
}

TEST_F(ExtensionAssociations, ExtensionsThatAreNotPlainNamesAreNeverWritten) {
  // The name becomes part of a file name and of lines in the desktop entry, so a slash could lead
  // out of the folder and a line break could add a line.
  for (const char* name : {"../evil", "a/b", "", "..", "st l", "x\ny"}) {
    TExtension bad(name);
    bad.Associate(false);
    EXPECT_FALSE(bad.IsAssociated(false)) << name;
  }
  // Not even the folders may appear: a name has to be refused before anything is created.
  EXPECT_FALSE(fs::exists(Folder / "applications"));
  EXPECT_FALSE(fs::exists(Folder / "mime"));
}

}  // namespace
