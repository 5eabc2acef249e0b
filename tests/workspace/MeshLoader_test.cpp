/*
 * Exercises the folder list, the frame around it and the mesh preview, mostly with files written
 * to a scratch folder. The list tests build the widget alone and need only a Qt application, while
 * the later tests also need a loader module made by its factory. With a frame, the path is to list
 * a folder, make a row current, and read the outcome from the module's last error, preview box and
 * renderer. Opening a file goes through the module event queue, so handlers hear of it only once
 * that queue is processed.
 */
#include "foundation/QMS_ModuleEvents.h"
#include "meshformats/FileImportList.h"
#include "shell/ExtensionHandler.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/workspace/DefaultModuleFixture.h"
#include "view/ui/KorvaneModule_Bauteil.h"
#include "workspace/Frame_Module_MeshLoader.h"
#include "workspace/MeshLoader_ShellListView.h"
#include "workspace/ModuleFactory_MeshLoader.h"
#include "workspace/Module_MeshLoader.h"
#include "workspace/QGR_FastRenderer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPixmap>
#include <QPushButton>

#include <filesystem>
#include <fstream>

namespace {

// The content is filler, because the tests using this look at names, extensions and sizes. A
// ".stl" file written here is therefore no valid mesh.
void WriteBytes(const std::string& fileName, size_t count) {
  std::ofstream file(fileName, std::ios::binary);
  const std::string bytes(count, 'x');
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Rows are taken in display order, so one comparison against the result checks both the filtering
// and the sorting.
std::vector<std::string> Captions(const TMeshLoaderShellListView& list) {
  std::vector<std::string> captions;
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    captions.push_back(list.topLevelItem(i)->text(0).toStdString());
  return captions;
}

TEST(MeshLoaderListView, SizesShowInBytesKilobytesAndMegabytes) {
  struct Case {
    int64_t size;
    const char* text;
  };
  // The unit changes at 1024 and at 1048576, and the division drops the remainder: 1048575 / 1024
  // is 1023.99 and shows as 1023 kB. Megabytes are the largest unit here, so 5 * 1024 MB stays
  // 5120 MB, and a negative size falls through to bytes.
  for (const Case& c : {Case{0, "0 bytes"}, Case{1023, "1023 bytes"}, Case{1024, "1 kB"},
                        Case{1048575, "1023 kB"}, Case{1048576, "1 MB"},
                        Case{5368709120, "5120 MB"}, Case{-1, "-1 bytes"}})
    EXPECT_EQ(TMeshLoaderShellListView::SizeText(c.size), c.text) << c.size;
}

class MeshLoaderList : public ::testing::Test {
protected:
  // Qt needs an application object before the first widget is built, and each test constructs its
  // list right at the start.
  void SetUp() override { EnsureWidgetApplication(); }
  TScratchFolder Scratch;
};

TEST_F(MeshLoaderList, FoldersFirstNamesWithoutCaseNoDotfilesMasksOnFilesOnly) {
  std::filesystem::create_directory(Scratch.File("zeta"));
  std::filesystem::create_directory(Scratch.File("Alpha"));
  std::filesystem::create_directory(Scratch.File(".hidden"));
  // The sizes 1024 and 1023 lie on either side of the kilobyte limit, and the upper-case extension
  // must still match ".stl".
  WriteBytes(Scratch.File("b.STL"), 1024);
  WriteBytes(Scratch.File("A.obj"), 10);
  WriteBytes(Scratch.File("c.stl"), 1023);
  WriteBytes(Scratch.File(".secret.stl"), 1);
  TMeshLoaderShellListView list(nullptr);
  // Known extensions choose the picture and do not filter: "A.obj" is still listed below, only
  // with image -1.
  list.KnownExtensions = {".stl"};
  list.SetRoot(Scratch.GetPath());
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"Alpha", "zeta", "A.obj", "b.STL", "c.stl"}));
  EXPECT_TRUE(list.IsFolder(list.topLevelItem(0)));
  EXPECT_FALSE(list.IsFolder(list.topLevelItem(2)));
  EXPECT_EQ(list.topLevelItem(3)->text(1).toStdString(), "1 kB");
  EXPECT_EQ(list.topLevelItem(4)->text(1).toStdString(), "1023 bytes");
  // Image 0 folder, 1 known file, -1 other.
  EXPECT_EQ(list.topLevelItem(0)->data(0, Qt::UserRole).toInt(), 0);
  EXPECT_EQ(list.topLevelItem(2)->data(0, Qt::UserRole).toInt(), -1);
  EXPECT_EQ(list.topLevelItem(3)->data(0, Qt::UserRole).toInt(), 1);
  EXPECT_EQ(list.GetFullPath(list.topLevelItem(4)), Scratch.File("c.stl"));

  // The same root again does not rebuild; Refresh does, with the new masks.
  const int32_t built = list.GetPopulateCount();
  // Changing the masks does nothing by itself, and SetRoot returns early for an unchanged path, so
  // the caller has to call Refresh. The mask keeps "b.STL" as well, so it ignores case, and it
  // leaves the folders in place.
  list.FileMasks = {"*.stl"};
  list.SetRoot(Scratch.GetPath());
  EXPECT_EQ(list.GetPopulateCount(), built);
  list.Refresh();
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"Alpha", "zeta", "b.STL", "c.stl"}));
  // A root of blanks and control characters lists nothing; "/" is a root like any other.
  const int32_t before = list.GetPopulateCount();
  // The rows must go although no folder is read, which is why the populate count stays as it was.
  list.SetRoot(" \x1F ");
  EXPECT_EQ(list.topLevelItemCount(), 0);
  EXPECT_EQ(list.GetPopulateCount(), before);
  list.SetRoot("/");
  EXPECT_EQ(list.GetPopulateCount(), before + 1);
  EXPECT_GT(list.topLevelItemCount(), 0);
}

TEST_F(MeshLoaderList, TwoColumnsSplitSeventyThirtyAndPicturesForFoldersAndKnownFiles) {
  std::filesystem::create_directory(Scratch.File("sub"));
  WriteBytes(Scratch.File("a.stl"), 1);
  WriteBytes(Scratch.File("b.txt"), 1);
  TMeshLoaderShellListView list(nullptr);
  EXPECT_EQ(list.columnCount(), 2);
  // Plain colours let a single pixel tell which of the two icons a row received.
  QPixmap red(16, 16);
  red.fill(Qt::red);
  QPixmap blue(16, 16);
  blue.fill(Qt::blue);
  list.FolderIcon = QIcon(red);
  list.FileIcon = QIcon(blue);
  list.KnownExtensions = {".stl"};
  list.SetRoot(Scratch.GetPath());
  ASSERT_EQ(list.topLevelItemCount(), 3);
  EXPECT_EQ(list.topLevelItem(0)->icon(0).pixmap(16).toImage().pixelColor(4, 4), QColor(Qt::red));
  EXPECT_EQ(list.topLevelItem(1)->icon(0).pixmap(16).toImage().pixelColor(4, 4), QColor(Qt::blue));
  EXPECT_TRUE(list.topLevelItem(2)->icon(0).isNull());
  EXPECT_FALSE(list.IsFolder(list.topLevelItem(1)));
  EXPECT_TRUE(list.IsFolder(list.topLevelItem(0)));
  // Qt delivers the resize to a shown widget, and the events have to run before the viewport width
  // is final.
  list.show();
  list.resize(400, 300);
  QApplication::processEvents();
  const int width = list.viewport()->width();
  // Both shares are rounded down on their own, so a width of 398 gives 278 and 119 and leaves one
  // pixel over.
  EXPECT_EQ(list.columnWidth(0), width * 70 / 100);
  EXPECT_EQ(list.columnWidth(1), width * 30 / 100);
}

class MeshLoader : public DefaultModule {
protected:
  // The order matters: the base creates the Handler used here, and the loader's factory has to be
  // registered before a module can be created through it. The static_cast relies on that factory
  // really making a mesh loader.
  void SetUp() override {
    DefaultModule::SetUp();
    RegisterModuleFactory_MeshLoader();
    ModuleFactoryClass_Default().RegisterFileTypes();
    Loader = static_cast<TKorvaneModule_MeshLoader*>(
        CreateModuleThroughFactory(ModuleFactoryClass_MeshLoader(), Handler.get(), nullptr));
  }
  TKorvaneModule_MeshLoader* Loader = nullptr;
};

TEST_F(MeshLoader, AFolderDisablesOpenFileAndIsAnUnknownType) {
  std::filesystem::create_directory(Scratch.File("parts"));
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  TMeshLoaderFrame frame(nullptr, Loader);
  frame.ListFolder(Scratch.GetPath());
  ASSERT_EQ(frame.ShellListView->topLevelItemCount(), 2);
  // Folders sort first, so the file is row 1. Making it current is enough to load the preview; no
  // click is needed.
  QTreeWidgetItem* file = frame.ShellListView->topLevelItem(1);
  frame.ShellListView->setCurrentItem(file);
  EXPECT_TRUE(frame.Button_OpenFile->isEnabled());
  EXPECT_EQ(Loader->GetLastError(), "");
  EXPECT_NE(Loader->GetFastRenderer(), nullptr);
  EXPECT_EQ(Loader->GetPreviewBox().Maximum.x, 10.f);
  // The folder is chosen after the file so that there is a renderer to drop and an enabled button
  // to disable.
  QTreeWidgetItem* folder = frame.ShellListView->topLevelItem(0);
  frame.ShellListView->setCurrentItem(folder);
  EXPECT_FALSE(frame.Button_OpenFile->isEnabled());
  EXPECT_EQ(Loader->GetLastError(), "Unknown File Type");
  EXPECT_EQ(Loader->GetFastRenderer(), nullptr);
}

TEST_F(MeshLoader, OpenFileQueuesActivationThenTheImport) {
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  TMeshLoaderFrame frame(nullptr, Loader);
  frame.ListFolder(Scratch.GetPath());
  // Both handlers append to this one list, so the final comparison also proves the order in which
  // they ran.
  std::vector<std::string> calls;
  ModuleEventHandler().RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                                         "activatemodule",
                                         [&](const std::string& name) { calls.push_back("activatemodule " + name); }),
                                     "test");
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleNotifyEvent>("addfiles",
                                           [&](TObject* sender) {
                                             auto* files = dynamic_cast<TFileImportList*>(sender);
                                             // A sender of another type, or a list without exactly
                                             // one entry, is recorded as "?" and fails the
                                             // comparison.
                                             calls.push_back("addfiles " + (files != nullptr && files->GetCount() == 1
                                                                                ? files->GetEntry(0)->FileName
                                                                                : std::string("?")));
                                           }),
      "test");
  frame.ShellListView->setCurrentItem(frame.ShellListView->topLevelItem(0));
  frame.Button_OpenFileClick();
  // The click only queues the two events; ProcessQueue delivers them.
  EXPECT_TRUE(calls.empty());
  ModuleEventHandler().ProcessQueue();
  EXPECT_EQ(calls, (std::vector<std::string>{"activatemodule default", "addfiles " + Scratch.File("box.stl")}));
}

TEST_F(MeshLoader, WriteOnlyTypesHiddenUnlessShowAll) {
  // The extension joins the "allknown" group and is still hidden, because its kind is write only.
  ExtensionHandler().AddExtension("wonly", "FILEFILTER_X", "*.wonly", "default", "FILEDESCRIPTION_X",
                                  ExtensionKindWrite)->AddGroup("allknown");
  WriteBytes(Scratch.File("a.wonly"), 3);
  WriteBytes(Scratch.File("b.stl"), 3);
  WriteBytes(Scratch.File("c.txt"), 3);
  // Set before the frame exists, so the test starts filtered whatever value was stored earlier.
  ConfigHandler().SetBool("meshloader", "showallfilesinmeshloader", false, false);
  TMeshLoaderFrame frame(nullptr, Loader);
  frame.ListFolder(Scratch.GetPath());
  EXPECT_EQ(Captions(*frame.ShellListView), (std::vector<std::string>{"b.stl"}));
  frame.CheckBox_ShowAll->setChecked(true);
  // In Qt setChecked emits no clicked signal, so the handler is called directly.
  frame.CheckBox_ShowAllClick();
  EXPECT_EQ(Captions(*frame.ShellListView), (std::vector<std::string>{"a.wonly", "b.stl", "c.txt"}));
  EXPECT_TRUE(ConfigHandler().GetBool("meshloader", "showallfilesinmeshloader"));
  // Puts the flag back to off, so that it does not carry over into a later test.
  ConfigHandler().SetBool("meshloader", "showallfilesinmeshloader", false, false);
}

TEST_F(MeshLoader, UpStopsAtTheRoot) {
  TMeshLoaderFrame frame(nullptr, Loader);
  struct Case {
    const char* from;
    const char* to;
  };
  // A trailing slash on the way in makes no difference, the result ends in one, and "/" is its own
  // parent.
  for (const Case& c : {Case{"/usr/share/", "/usr/"}, Case{"/usr/share", "/usr/"}, Case{"/usr", "/"},
                        Case{"/", "/"}}) {
    frame.ListFolder(c.from);
    frame.Button_UpClick();
    EXPECT_EQ(frame.ShellComboBox->GetPath(), c.to) << c.from;
  }
}

TEST_F(MeshLoader, PreviewsOfMeshesSinglePointsAndBrokenFiles) {
  // A mesh whose box is one point gives no model and the default box.
  {
    std::ofstream obj(Scratch.File("point.obj"));
    // Three equal corners make a facet without extent, so the file loads without error but leaves
    // nothing to show.
    obj << "v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n";
  }
  Loader->LoadPreview(Scratch.File("point.obj"));
  EXPECT_EQ(Loader->GetLastError(), "");
  ASSERT_NE(Loader->GetMesh(), nullptr);
  EXPECT_EQ(Loader->GetMeshModel(), nullptr);
  EXPECT_EQ(Loader->GetPreviewBox().Maximum.x, 100.f);
  EXPECT_EQ(Loader->GetPreviewBox().Minimum.w, 1.f);

  // 16 zero bytes after the last facet: classified binary, refused by the preview.
  WriteBinaryStlBox(Scratch.File("tail.stl"), 10);
  {
    std::ofstream tail(Scratch.File("tail.stl"), std::ios::binary | std::ios::app);
    tail.write(std::string(16, '\0').data(), 16);
  }
  Loader->LoadPreview(Scratch.File("tail.stl"));
  EXPECT_EQ(Loader->GetLastError(), "Invalid STL File...");
  EXPECT_EQ(Loader->GetFastRenderer(), nullptr);

  // The same file again only rebuilds; after deactivation it is read again.
  WriteBinaryStlBox(Scratch.File("box.stl"), 5);
  Loader->LoadPreview(Scratch.File("box.stl"));
  // This load follows a refused file, so it also shows that an error does not block the next
  // preview. The pointer is kept to prove that the second load reuses the renderer.
  TQGR_FastRenderer* first = Loader->GetFastRenderer();
  ASSERT_NE(first, nullptr);
  Loader->LoadPreview(Scratch.File("box.stl"));
  EXPECT_EQ(Loader->GetFastRenderer(), first);
  Loader->Deactivate();
  EXPECT_EQ(Loader->GetCurrentFile(), "");
}

TEST(MeshLoaderOrientation, ShortcutsCycleFromIsoAndFromAFreeView) {
  // Index 0 leads to iso in both directions, while from 7 the two directions part, to top and to
  // back.
  EXPECT_EQ(NextOrientationCommand(0), "orientation_iso");
  EXPECT_EQ(PreviousOrientationCommand(0), "orientation_iso");
  EXPECT_EQ(NextOrientationCommand(7), "orientation_top");
  EXPECT_EQ(PreviousOrientationCommand(7), "orientation_back");
}

}  // namespace
