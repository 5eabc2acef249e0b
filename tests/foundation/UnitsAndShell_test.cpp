/*
 * Checks the length unit setting, the lookup of user folders and the calls that open files. The
 * unit is process-wide state: setting it updates the conversion factors and selects the unit
 * words, which come from the shared string table. Folder lookups follow environment variables and
 * the user-dirs.dirs file, so these tests replace the variables for a limited scope. Opening goes
 * through a handler that has to be installed first and removed again afterwards.
 */
#include "foundation/UnitsAndShell.h"

#include "foundation/StringResources.h"
#include "tests/common/ProcessSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace {

class LengthUnitTest : public ::testing::Test {
protected:
  // The unit outlives the test, so it goes back to 1 (millimetres) even after a failed check;
  // otherwise later tests would start with inches.
  void TearDown() override { SetLengthUnit(1); }
};

TEST_F(LengthUnitTest, FactorsOfEachUnit) {
  struct Case {
    int unit;
    float length, area, areaCm, volume, volumeCm;
  };
  // For inches the factors are powers of 25.4: 25.4 * 25.4 = 645.16 and 645.16 * 25.4 = 16387.064,
  // with no separate centimetre scale. Unit 2 appears before and after unit 1 to show that
  // switching leaves nothing behind. The values 0 and 3 are kept in LengthUnit but use the
  // millimetre factors.
  const Case cases[] = {
      {2, 25.4f, 645.16f, 645.16f, 16387.064f, 16387.064f},
      {1, 1.0f, 1.0f, 100.0f, 1.0f, 1000.0f},
      {2, 25.4f, 645.16f, 645.16f, 16387.064f, 16387.064f},
      {0, 1.0f, 1.0f, 100.0f, 1.0f, 1000.0f},
      {3, 1.0f, 1.0f, 100.0f, 1.0f, 1000.0f},
  };
  for (const Case& c : cases) {
    SetLengthUnit(c.unit);
    EXPECT_EQ(LengthUnit, c.unit);
    EXPECT_EQ(LengthUnitFactor, c.length) << c.unit;
    EXPECT_EQ(AreaUnitFactor, c.area) << c.unit;
    EXPECT_EQ(AreaUnitFactorCm, c.areaCm) << c.unit;
    EXPECT_EQ(VolumeUnitFactor, c.volume) << c.unit;
    EXPECT_EQ(VolumeUnitFactorCm, c.volumeCm) << c.unit;
  }
}

TEST_F(LengthUnitTest, DisplayedValues) {
  SetLengthUnit(2);
  // A value in millimetres is divided by the factor for display: 8193.532 / 16387.064 is half a
  // cubic inch.
  EXPECT_FLOAT_EQ(25.4f / LengthUnitFactor, 1.0f);
  EXPECT_FLOAT_EQ(8193.532f / VolumeUnitFactor, 0.5f);
  EXPECT_FLOAT_EQ(322.58f / AreaUnitFactor, 0.5f);
  SetLengthUnit(1);
  EXPECT_LT(999.0f, VolumeUnitFactorCm);
  EXPECT_FLOAT_EQ(1000.0f / VolumeUnitFactorCm, 1.0f);
  EXPECT_FLOAT_EQ(999.0f / VolumeUnitFactor, 999.0f);
}

TEST_F(LengthUnitTest, UnitWordsFollowTheUnit) {
  struct Case {
    int unit;
    const char* length;
    const char* area;
    const char* areaCm;
    const char* volume;
    const char* volumeCm;
  };
  const Case cases[] = {
      {1, "mm", "mm²", "cm²", "mm³", "cm³"},
      {2, "in", "in²", "in²", "in³", "in³"},
      {0, "mm", "mm²", "cm²", "mm³", "cm³"},
  };
  // This is the process-wide table, which the unit name functions read, so a local handler would
  // have no effect on them.
  TStringResourceHandler& table = StringResources();
  table.Language = "english";
  table.LoadLanguage();
  for (const Case& c : cases) {
    SetLengthUnit(c.unit);
    EXPECT_EQ(GetLengthUnitName(), c.length) << c.unit;
    EXPECT_EQ(GetAreaUnitName(), c.area) << c.unit;
    EXPECT_EQ(GetAreaUnitNameCm(), c.areaCm) << c.unit;
    EXPECT_EQ(GetVolumeUnitName(), c.volume) << c.unit;
    EXPECT_EQ(GetVolumeUnitNameCm(), c.volumeCm) << c.unit;
  }
  // Before a language is loaded the words show their keys.
  table.Clear();
  // The shared table stays empty after this test, so a later test that needs words has to load a
  // language itself.
  EXPECT_EQ(GetVolumeUnitNameCm(), "%%%%GENERAL_CMCUBE");
}

TEST(ShellFolders, FollowTheXdgVariables) {
  const TScopedVariable home("HOME", "/home/someone");
  {
    const TScopedVariable data("XDG_DATA_HOME", "/data/place/");
    const TScopedVariable config("XDG_CONFIG_HOME", "/conf");
    const TScopedVariable cache("XDG_CACHE_HOME", "/cache");
    // A trailing slash is dropped from the base folder, whereas the program's own folder ends with
    // one.
    EXPECT_EQ(GetAppDataFolder(), "/data/place");
    EXPECT_EQ(GetProgramDataFolder(), "/data/place/korvane/");
    EXPECT_EQ(GetConfigFolder(), "/conf");
    EXPECT_EQ(GetCacheFolder(), "/cache");
  }
  {
    // Relative paths are not valid XDG folders.
    const TScopedVariable data("XDG_DATA_HOME", "relative/data");
    const TScopedVariable config("XDG_CONFIG_HOME", nullptr);
    const TScopedVariable cache("XDG_CACHE_HOME", "");
    // Without a usable variable each folder falls back to its standard place below HOME.
    EXPECT_EQ(GetAppDataFolder(), "/home/someone/.local/share");
    EXPECT_EQ(GetShellFolder(CSIDL_APPDATA, "AppData"), "/home/someone/.local/share");
    EXPECT_EQ(GetProgramDataFolder(), "/home/someone/.local/share/korvane/");
    EXPECT_EQ(GetConfigFolder(), "/home/someone/.config");
    EXPECT_EQ(GetCacheFolder(), "/home/someone/.cache");
  }
  EXPECT_EQ(GetSpecialFolderPath(0), "");
}

TEST(ShellFolders, PersonalFolderFromUserDirs) {
  std::string pattern = ::testing::TempDir() + "korvane_userdirs_XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs the writable buffer, and pattern holds
  // the real folder name afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string folder = pattern;
  const std::string file = folder + "/user-dirs.dirs";
  const TScopedVariable home("HOME", "/home/someone");
  const TScopedVariable config("XDG_CONFIG_HOME", folder.c_str());
  // This variable has to be unset, because it takes precedence over the file, as the block further
  // down shows.
  const TScopedVariable documents("XDG_DOCUMENTS_DIR", nullptr);

  struct Case {
    const char* content;
    const char* expected;
  };
  // A path counts if it is absolute or starts with $HOME as a whole word, so $HOMEWORK/x is
  // rejected. Escaped quotes are unescaped and a trailing slash is dropped. Relative, unterminated
  // and commented entries give the home folder.
  const Case cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       "/home/someone/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Files\\\"\"\n", "/home/someone/My \"Files\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/someone"},
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", "/home/someone"},
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", "/home/someone"},
      {"XDG_DOCUMENTS_DIR=\"/unterminated\n", "/home/someone"},
      {"#XDG_DOCUMENTS_DIR=\"/commented\"\n", "/home/someone"},
      {"", "/home/someone"},
  };
  for (const Case& c : cases) {
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // content is complete before the next line reads it.
    std::ofstream(file) << c.content;
    EXPECT_EQ(GetPersonalFolder(), c.expected) << c.content;
  }
  {
    const TScopedVariable fromEnvironment("XDG_DOCUMENTS_DIR", "/env/docs");
    EXPECT_EQ(GetShellFolder(CSIDL_PERSONAL, "Personal"), "/env/docs");
  }
  // Removing the file tests the case without one, and it also has to come before rmdir, which
  // accepts only an empty folder.
  unlink(file.c_str());
  EXPECT_EQ(GetPersonalFolder(), "/home/someone");
  rmdir(folder.c_str());
}

TEST(ShellHelpers, AdministratorIsTheEffectiveRoot) {
  EXPECT_EQ(IsUserAdministrator(), geteuid() == 0);
}

TEST(ShellHelpers, OpeningGoesToTheInstalledHandler) {
  // Without a handler the calls report failure.
  EXPECT_FALSE(ShellOpenDocument("https://example.org/"));
  EXPECT_FALSE(ShellExecuteOpen("/tmp/file.txt"));

  std::vector<std::string> opened;
  // The handler's return value becomes the result of the call, which the "refused" entry makes
  // visible.
  SetShellOpenHandler([&](const std::string& file, const std::string& parameters,
                          const std::string& directory, bool hidden) {
    opened.push_back(file + "|" + parameters + "|" + directory + "|" + (hidden ? "h" : "s"));
    return file != "refused";
  });
  EXPECT_TRUE(ShellOpenDocument("mailto:someone@example.org"));
  EXPECT_TRUE(ShellExecuteOpen("/tmp/a file.txt"));
  EXPECT_TRUE(ShellExecuteOpenW("/tmp/tool", "--x", "/tmp", true));
  EXPECT_FALSE(ShellOpenDocument("refused"));
  EXPECT_FALSE(ShellOpenDocument(""));
  EXPECT_FALSE(ShellExecuteOpenW("", "--x", "", false));
  // The handler refers to the local list, so it has to be gone before the list is destroyed.
  SetShellOpenHandler(nullptr);
  EXPECT_FALSE(ShellOpenDocument("https://example.org/"));

  // Four entries for six calls: the last two before the handler was removed did not reach it.
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:someone@example.org|||s",
                                              "/tmp/a file.txt|||s", "/tmp/tool|--x|/tmp|h",
                                              "refused|||s"}));
}

}  // namespace
