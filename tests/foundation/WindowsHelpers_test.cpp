#include "foundation/WindowsHelpers.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class WindowsShortcut : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvane_links_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = fs::canonical(pattern);
    fs::create_directory(Folder / "parts");
    std::ofstream(Folder / "parts" / "cög.stl") << "solid x\nendsolid x\n";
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
  EXPECT_THROW(TWindowsShortcut((Folder / "nothing.lnk").string()), EShortcutError);
  try {
    TWindowsShortcut shortcut((Folder / "dangling").string());
    FAIL() << "the target does not exist";
  } catch (const EShortcutError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Cannot resolve the link " +
                                                  (Folder / "dangling").string() + ": "))
        << e.what();
  }
}

}  // namespace
