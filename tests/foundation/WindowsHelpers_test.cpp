/*
 * Checks two replacements for Windows features: shortcuts, which are symbolic links here, and a
 * registry writer that stores its values through a config loader. The shortcut tests build real
 * links in a temporary folder and compare resolved paths and error texts. The registry tests use a
 * loader that keeps groups in memory and can be switched to fail, so they see what was stored and
 * whether each opened group was closed.
 */
#include "foundation/WindowsHelpers.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "tests/RaisedMessage.h"

namespace fs = std::filesystem;

namespace {

class WindowsShortcut : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvane_links_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The temp folder may itself be reached through a link. Targets are compared as fully resolved
    // text, so the base has to be resolved first.
    Folder = fs::canonical(pattern);
    fs::create_directory(Folder / "parts");
    std::ofstream(Folder / "parts" / "cög.stl") << "solid x\nendsolid x\n";
    // A relative target counts from the folder of the link, not from the current directory.
    // "chain" points to this link and so needs two steps to reach the file.
    fs::create_symlink("parts/cög.stl", Folder / "gear.lnk");
    fs::create_symlink(Folder / "gear.lnk", Folder / "chain");
    fs::create_symlink("parts/missing.stl", Folder / "dangling");
  }
  void TearDown() override { fs::remove_all(Folder); }

  fs::path Folder;
};

TEST_F(WindowsShortcut, ResolvesToTheFullPathOfTheFinalFile) {
  const std::string expected = (Folder / "parts" / "cög.stl").string();
  for (const char* name : {"gear.lnk", "chain"}) {
    const std::string link = (Folder / name).string();
    const TWindowsShortcut shortcut(link);
    EXPECT_EQ(shortcut.GetTargetPath(), expected) << name;
    // The link's own path is kept as it was passed, unresolved.
    EXPECT_EQ(shortcut.GetLinkFileName(), link);
    EXPECT_EQ(shortcut.GetDescription(), "");
    EXPECT_EQ(shortcut.GetWorkingDirectory(), "");
  }
}

TEST_F(WindowsShortcut, WhatIsNoReadableLinkRaises) {
  const std::string regular = (Folder / "parts" / "cög.stl").string();
  try {
    TWindowsShortcut shortcut(regular);
    FAIL() << "a plain file is no link";
  } catch (const EShortcutError& e) {
    EXPECT_EQ(std::string(e.what()), "Not a link: " + regular);
  }
  EXPECT_EQ(
      RaisedMessageOf<EShortcutError>([&] { TWindowsShortcut((Folder / "nothing.lnk").string()); }),
      "Not a link: " + (Folder / "nothing.lnk").string());
  try {
    TWindowsShortcut shortcut((Folder / "dangling").string());
    FAIL() << "the target does not exist";
  } catch (const EShortcutError& e) {
    // Only the start of the message is pinned; the reason after the colon is left open.
    EXPECT_TRUE(std::string(e.what()).starts_with("Cannot resolve the link " +
                                                  (Folder / "dangling").string() + ": "))
        << e.what();
  }
}

// Groups of named values in memory; every call can be made to fail.
class TMemoryLoader : public TConfigLoader {
public:
  std::map<std::string, std::map<std::string, std::string>> Groups;
  std::string Open;
  bool Fail = false;
  int OpenCount = 0;

  void SaveSetting(const TConfigSetting& setting) override {
    if (Fail) throw EKorvane("storage failed");
    // With no group open, Open is empty, so a stray write would create an extra group that the
    // size check in the test below would catch.
    Groups[Open][setting.Name] = setting.Value;
  }
  void LoadSetting(TConfigSetting&) override {}
  void DeleteSetting(const std::string&) override {}
  bool OpenGroup(const TConfigSettingGroup& group, bool create) override {
    if (Fail) throw EKorvane("storage failed");
    if (!create && !Groups.contains(group.Name)) return false;
    // The index operator creates the group, so an opened group exists even if no value is written
    // to it.
    Groups[group.Name];
    Open = group.Name;
    // Goes up on open and down on close; 0 means that the two calls were balanced.
    ++OpenCount;
    return true;
  }
  void CloseGroup(const TConfigSettingGroup&) override {
    Open.clear();
    --OpenCount;
  }
  void GetSettingNames(const TConfigSettingGroup&, std::vector<std::string>&) override {}
};

TEST(PortableRegistry, WritesUnchangedTextsIntoTheOpenKey) {
  TMemoryLoader loader;
  {
    TPortableRegistry registry(loader);
    // Without an open key the write is dropped silently and must not reach the loader.
    registry.WriteStringW("ignored", "no key is open");
    EXPECT_FALSE(registry.OpenKey("Software/Classes/korvane.stl", false));
    ASSERT_TRUE(registry.OpenKey("Software/Classes/korvane.stl", true));
    registry.WriteStringW("", "Datei für Müller");
    registry.WriteStringW("Icon", "\"/home/jörg/korvane\",0");
    registry.WriteStringW("Empty", "");
    EXPECT_EQ(loader.OpenCount, 1);
  }
  EXPECT_EQ(loader.OpenCount, 0);  // closed by the destructor
  const std::map<std::string, std::string> expected = {
      {"", "Datei für Müller"}, {"Icon", "\"/home/jörg/korvane\",0"}, {"Empty", ""}};
  EXPECT_EQ(loader.Groups["Software/Classes/korvane.stl"], expected);
  EXPECT_EQ(loader.Groups.size(), 1u);
}

TEST(PortableRegistry, StorageFailuresRaiseNothing) {
  TMemoryLoader loader;
  TPortableRegistry registry(loader);
  ASSERT_TRUE(registry.OpenKey("key", true));
  // Set after the key is open, so the write fails inside the loader. The registry has to swallow
  // that exception, and a failing OpenKey turns it into false.
  loader.Fail = true;
  EXPECT_NO_THROW(registry.WriteStringW("name", "value"));
  EXPECT_FALSE(registry.OpenKey("other", true));
  // The group exists from the first OpenKey but received no value.
  EXPECT_TRUE(loader.Groups["key"].empty());
}

}  // namespace
