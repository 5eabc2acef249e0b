/*
 * Checks how the file dialogs settle names, extensions and titles. A filter string is read as
 * description and pattern pairs, and the pattern of the chosen entry yields the extension that the
 * save dialog adds to a name. The same adjustment is checked by calling CheckFile directly and by
 * accepting a dialog. Tests that build dialogs call App() first, since widgets need a running
 * QApplication.
 */
#include "shell/LocalizedDialogs.h"

#include "foundation/StringResources.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// QApplication keeps references to argc and argv, so these are static and live as long as it does.
QApplication& App() {
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

TEST(LocalizedDialogs, FilterExtensionIsTheFirstPatternOfTheEntry) {
  const std::string filter = "STL files|*.stl;*.STL|All files|*.*|Archives|*.zip|Broken";
  struct Case {
    int32_t entry;
    const char* extension;
  };
  // Entries count from 1: entry 3 is "Archives|*.zip" and gives ".zip", while entry 4, "Broken",
  // has no pattern.
  const Case cases[] = {{1, ".stl"}, {2, ""}, {3, ".zip"}, {4, ""}, {5, ""}, {0, ""}, {-1, ""}};
  for (const auto& c : cases) {
    // Starts filled, so that an entry without an extension must clear it.
    std::string extension = "stale";
    GetFilterExtension(filter, c.entry, extension);
    EXPECT_EQ(extension, c.extension) << c.entry;
  }
  std::string extension;
  GetFilterExtension("Models|*.3mf|Questions|part.st?", 2, extension);
  EXPECT_EQ(extension, "");
  GetFilterExtension("Models|model", 1, extension);
  EXPECT_EQ(extension, "");
}

TEST(LocalizedDialogs, SaveCheckAppendsTheExtensionOfTheChosenType) {
  App();
  TLocalizedSaveDialog dialog(nullptr);
  dialog.SetFilter("STL files|*.stl|All files|*.*");
  dialog.SetDefaultExt("amf");
  EXPECT_EQ(dialog.GetDefaultExt(), ".amf");
  struct Case {
    int32_t filterIndex;
    const char* name;
    const char* saved;
  };
  // An extension is appended, not swapped, unless the name already ends with it in either case.
  // "*.*" gives none, so type 2 falls back to ".amf".
  const Case cases[] = {
      {1, "part", "part.stl"},
      {1, "part.STL", "part.STL"},
      {1, "part.obj", "part.obj.stl"},
      {2, "part", "part.amf"},
      {2, "part.txt", "part.txt.amf"},
      {2, "dir.v2/part.AMF", "dir.v2/part.AMF"},
  };
  for (const auto& c : cases) {
    dialog.SetFilterIndex(c.filterIndex);
    ASSERT_EQ(dialog.GetFilterIndex(), c.filterIndex);
    std::string name = c.name;
    EXPECT_TRUE(dialog.CheckFile(name));
    EXPECT_EQ(name, c.saved) << c.filterIndex << " " << c.name;
  }

  TLocalizedSaveDialog plain(nullptr);
  plain.SetFilter("All files|*");
  for (const char* name : {"part", "part.txt"}) {
    std::string checked = name;
    plain.CheckFile(checked);
    EXPECT_EQ(checked, name) << "no usable extension changes nothing";
  }
}

TEST(LocalizedDialogs, AcceptingTheSaveDialogChoosesTheAdjustedName) {
  App();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  TLocalizedSaveDialog dialog(nullptr);
  dialog.SetFilter("STL files|*.stl");
  dialog.setDirectory(folder.path());
  dialog.selectFile("part.obj");
  // Accepted without being shown; the chosen name must already carry the added extension.
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetFileName(), (folder.path() + "/part.obj.stl").toStdString());
}

TEST(LocalizedDialogs, TitlesFollowTheLoadedLanguage) {
  App();
  // Added before the dialogs are constructed, as their titles are read straight afterwards.
  StringResources().AddString("GENERAL_OPENDIALOG_DEFAULTTITLE", "Datei öffnen");
  StringResources().AddString("GENERAL_SAVEDIALOG_DEFAULTTITLE", "Datei speichern");
  EXPECT_EQ(TLocalizedOpenDialog(nullptr).windowTitle().toStdString(), "Datei öffnen");
  EXPECT_EQ(TLocalizedSaveDialog(nullptr).windowTitle().toStdString(), "Datei speichern");
  EXPECT_EQ(TLocalizedOpenDialog(nullptr).acceptMode(), QFileDialog::AcceptOpen);
}

}  // namespace
