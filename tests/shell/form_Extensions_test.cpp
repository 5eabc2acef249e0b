/*
 * Checks the form that ties file types to the program for the user's desktop. The fixture points
 * the user's data folder at a scratch folder and registers three types, so associations made by
 * the handler or by saving the form end up as files the tests can inspect. The tests change check
 * marks through the buttons or the items, save, and then compare the list, the files and the
 * handler's answers.
 */
#include "shell/form_Extensions.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/ExtensionHandler.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "tests/shell/WidgetApplication.h"

namespace {

namespace fs = std::filesystem;

// The types a program run registers: one it opens, one it only writes, one it does both.
class ExtensionSettingForm : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    Handler.AddExtension("stl", "", "*.stl", "korvane", "FILEDESCRIPTION_STL", ExtensionKindOpen);
    Handler.AddExtension("slc", "", "*.slc", "korvane", "FILEDESCRIPTION_SLC",
                         ExtensionKindWrite);
    Handler.AddExtension("obj", "", "*.obj", "korvane", "FILEDESCRIPTION_OBJ", ExtensionKindBoth);
  }
  // Gives the rows in display order, with " checked" added to ticked ones, so one comparison
  // covers order, content and state.
  std::vector<std::string> Listed(TExtensionSettingForm& form) const {
    std::vector<std::string> listed;
    for (int i = 0; i < form.ListView_FileTypes->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = form.ListView_FileTypes->topLevelItem(i);
      listed.push_back(item->text(0).toStdString() +
                       (item->checkState(0) == Qt::Checked ? " checked" : ""));
    }
    return listed;
  }
  // The files of the user's associations, by name.
  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(Data.GetPath()))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before two listings are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The order of these members matters: the folder must exist before the variable takes its path,
  // and the variable must be set before the handler is built.
  TScratchFolder Data;
  TScopedVariable DataHome{"XDG_DATA_HOME", Data.GetPath().c_str()};
  TExtensionHandler Handler;
};

TEST_F(ExtensionSettingForm, ListsTheOpenedTypesWithTheirAssociations) {
  // Associated before the form is built, because the form reads the current state when it opens.
  Handler.FindExtension("obj")->Associate(false);
  TExtensionSettingForm form(nullptr, Handler, false);
  // The type that is only written, slc, is not offered; the others keep the order in which they
  // were registered.
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"stl", "obj checked"}));
  EXPECT_FALSE(form.CheckBox_AllUsers->isEnabled());
  EXPECT_TRUE(TExtensionSettingForm(nullptr, Handler, true).CheckBox_AllUsers->isEnabled());
}

TEST_F(ExtensionSettingForm, ResetRestoresTheCurrentAssociationsAndSaveChangesOnlyWhatDiffers) {
  Handler.FindExtension("obj")->Associate(false);
  TExtensionSettingForm form(nullptr, Handler, false);
  // None and All change only the marks in the list. Reset goes back to the associations in force,
  // so obj is ticked again and stl is not.
  QTest::mouseClick(form.Button_None, Qt::LeftButton);
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"stl", "obj"}));
  QTest::mouseClick(form.Button_All, Qt::LeftButton);
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"stl checked", "obj checked"}));
  QTest::mouseClick(form.Button_Reset, Qt::LeftButton);
  EXPECT_EQ(Listed(form), (std::vector<std::string>{"stl", "obj checked"}));

  // Unchanged: nothing is written or removed (the files keep their times).
  const std::vector<std::string> before = Written();
  // The names alone would not reveal a file rewritten with the same content; its time does.
  const auto stamp = fs::last_write_time(Data.GetPath() + "/applications/korvane-obj.desktop");
  form.Button_SaveClick();
  EXPECT_EQ(Written(), before);
  EXPECT_EQ(fs::last_write_time(Data.GetPath() + "/applications/korvane-obj.desktop"), stamp);
  // Saving without changes still closes the form as accepted.
  EXPECT_EQ(form.result(), QDialog::Accepted);

  TExtensionSettingForm second(nullptr, Handler, false);
  // Swaps both marks, so a single save has to add one association and remove the other.
  second.ListView_FileTypes->topLevelItem(0)->setCheckState(0, Qt::Checked);
  second.ListView_FileTypes->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  // Not an administrator: the all-users box counts for nothing.
  second.CheckBox_AllUsers->setChecked(true);
  second.Button_SaveClick();
  // The argument false asks for the user's own association, which is where the save must go
  // despite the ticked box.
  EXPECT_TRUE(Handler.FindExtension("stl")->IsAssociated(false));
  EXPECT_FALSE(Handler.FindExtension("obj")->IsAssociated(false));
}

}  // namespace
