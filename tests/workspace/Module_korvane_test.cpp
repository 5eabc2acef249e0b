#include "workspace/Module_korvane.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/FileStreams.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/ScopeGuard.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "foundation/UUIDGenerator.h"
#include "foundation/XmlNode.h"
#include "meshformats/FileImportList.h"
#include "scene/MorlProject.h"
#include "scene/MorlProjectDataHandler.h"
#include "scene/MorlProjectDataHandler_HTML.h"
#include "scene/MorlProjectEntryInfos.h"
#include "scene/QGM_MeshManager.h"
#include "shell/ConfigLoader_Registry.h"
#include "shell/ExtensionHandler.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleMenuTree.h"
#include "shell/PrintJob.h"
#include "shell/form_PageSetup.h"
#include "slicebench/QGS_SliceTreeHandler.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_SliceFile.h"
#include "slices/QGS_USF.h"
#include "tests/RaisedMessage.h"
#include "tests/common/FileAccess.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestMeshes.h"
#include "tests/shell/ScreenTexts.h"
#include "tests/shell/WidgetApplication.h"
#include "workspace/KorvaneServices.h"
#include "workspace/ModuleFactory_korvane.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct TDialog {
  std::string Text;
  uint8_t Type;
  uint16_t Buttons;
};

// A child workspace that can report changes.
class TChildModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "child"; }
  bool IsModified() override { return Modified; }
  void NewProject() override { ++NewProjects; }
  bool Modified = false;
  int NewProjects = 0;
};

// The main module with the file dialogs answered by the test.
class TTestMainModule : public TKorvaneModule_korvane {
public:
  using TKorvaneModule_korvane::TKorvaneModule_korvane;
  std::string SaveName;
  // Where the save dialog notes that it was asked, when set.
  std::vector<std::string>* Asked = nullptr;

protected:
  bool AskSaveFileName(std::string& fileName) override {
    if (Asked != nullptr) Asked->push_back("save dialog");
    fileName = SaveName;
    return !SaveName.empty();
  }
};

class MainModule : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    RegisterModuleDefaults_korvane(ConfigHandler());
    SetMessageDialogHandler([this](const std::string& text, uint8_t type, uint16_t buttons) {
      Dialogs.push_back({text, type, buttons});
      return Answer;
    });
    Handler = std::make_unique<TKorvaneModuleHandler>(nullptr, nullptr, nullptr, nullptr);
    Main = static_cast<TTestMainModule*>(
        Handler->AddModule(ModuleClassOf<TTestMainModule>(), nullptr));
    Main->RegisterEvents();
    Child = static_cast<TChildModule*>(Handler->AddModule(ModuleClassOf<TChildModule>(), Main));
  }
  void TearDown() override {
    Handler.reset();
    SetMessageDialogHandler({});
    ModuleEventHandler().Clear();
  }

  int XMLVersionsIn(const std::string& fileName) {
    auto project =
        TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateOpen(fileName));
    int latest = 0;
    for (int32_t i = 0; i < project->GetFileCount(); ++i)
      if (auto* xml = dynamic_cast<TMorlProjectFile_XMLData*>(project->GetFile(i)))
        latest = std::max(latest, xml->GetXMLInfo().XMLVersion);
    return latest;
  }

  static std::string ReadFile(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  TScratchFolder Scratch;
  std::unique_ptr<TKorvaneModuleHandler> Handler;
  TTestMainModule* Main = nullptr;
  TChildModule* Child = nullptr;
  std::vector<TDialog> Dialogs;
  int32_t Answer = mrNo;
};

TEST_F(MainModule, MenuPutsSettingsBeforeHelpAndTheEventsAnswer) {
  const TModuleMenuTreeEntry* root = Handler->GetMainMenuTree()->GetRoot();
  std::vector<std::string> areas;
  for (int32_t i = 0; i < root->GetChildCount(); ++i) areas.push_back(root->GetChild(i)->GetName());
  EXPECT_EQ(areas, (std::vector<std::string>{"project", "edit", "settings", "help"}));
  EXPECT_TRUE(ModuleEventHandler().CallSimple("korvane_updateundomenu"));
  ModuleEventHandler().CallStringValue("korvane_setsuggestedprojectname", "/parts/gear.morlproject");
  std::string name;
  ModuleEventHandler().CallGetText("korvane_getcurrentprojectname", name);
  EXPECT_EQ(name, "gear.morlproject");
}

TEST_F(MainModule, ProjectNamesGetTheProjectExtensionOnce) {
  struct Case {
    std::string chosen;
    std::string saved;
  };
  const Case cases[] = {
      {"/p/part", "/p/part.morlproject"},
      {"/p/part.MORLPROJECT", "/p/part.MORLPROJECT"},
      {"/p/part.MorlProject", "/p/part.MorlProject"},
      {"/p/part.stl", "/p/part.stl.morlproject"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TKorvaneModule_korvane::WithProjectExtension(c.chosen), c.saved) << c.chosen;
}

TEST_F(MainModule, SavingTwiceAppendsTheNextXMLVersionAndNewAsksOnlyWhatWouldBeDiscarded) {
  Main->SaveName = Scratch.File("plate");
  ASSERT_TRUE(Main->SaveProject());
  const std::string file = Scratch.File("plate.morlproject");
  EXPECT_EQ(Main->GetProjectFileName(), file);
  EXPECT_EQ(XMLVersionsIn(file), 1);
  ASSERT_TRUE(ModuleEventHandler().CallGetBooleanFromSimple("korvane_saveproject"));
  EXPECT_EQ(XMLVersionsIn(file), 2);
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Dialogs[1].Text, "Project saved.");
  EXPECT_EQ(Dialogs[1].Type, mtInformation);

  // A cancelled dialog saves nothing and says so.
  Main->SaveName.clear();
  EXPECT_FALSE(Main->SaveProjectAs());

  // New asks only when a change would be lost; only Yes resets.
  struct Case {
    bool Modified;
    int32_t Answer;
    bool Asked;
    bool Reset;
  };
  const Case cases[] = {
      {true, mrNo, true, false},
      {true, mrYes, true, true},
      {false, mrNo, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Modified ? "modified" : "unchanged") +
                 (c.Answer == mrYes ? ", Yes" : ", No"));
    Child->Modified = c.Modified;
    Dialogs.clear();
    Answer = c.Answer;
    const int before = Child->NewProjects;
    Main->AskNewProject();
    ASSERT_EQ(Dialogs.size(), c.Asked ? 1u : 0u);
    if (c.Asked) {
      EXPECT_EQ(Dialogs[0].Text, "Discard changes?");
      EXPECT_EQ(Dialogs[0].Buttons, mbYes | mbNo);
    }
    EXPECT_EQ(Child->NewProjects - before, c.Reset ? 1 : 0);
  }
  EXPECT_EQ(Main->GetProject(), nullptr);
}

// A mesh the program computed counts as a change until it is saved; once it is in the project
// it is as unchanged as a mesh read from one, so that New after Save As asks nothing.
TEST_F(MainModule, SaveAsTakesComputedMeshesIntoTheProjectAsUnchanged) {
  TQGM_MeshManagerEntry& computed =
      MeshManager().AddMesh(meshmanagertest::UnitBox(), nullptr, false);
  computed.AddRef();
  const TScopeGuard release([&] { computed.Release(); });
  ASSERT_FALSE(computed.UnchangedSource);
  // A save that fails keeps it a change.
  Main->SaveName = Scratch.File("missing/plate");
  EXPECT_FALSE(Main->SaveProjectAs());
  EXPECT_FALSE(computed.UnchangedSource);
  Main->SaveName = Scratch.File("plate");
  ASSERT_TRUE(Main->SaveProjectAs());
  EXPECT_TRUE(computed.UnchangedSource);
}

// After Save As the title names the new file, already while the message that the project was
// saved (or that its copy is unprotected) is on the screen.
TEST_F(MainModule, SaveAsRenamesTheTitleBeforeAnyMessageAboutTheSave) {
  std::string title;
  ModuleEventHandler().RegisterEvent(std::make_unique<TModuleSimpleEvent>("updatecaption", [&] {
                                       ModuleEventHandler().CallGetText(
                                           "korvane_getcurrentprojectname", title);
                                     }),
                                     "test");
  std::vector<std::string> titlesAtMessages;
  SetMessageDialogHandler([&](const std::string&, uint8_t, uint16_t) {
    titlesAtMessages.push_back(title);
    return Answer;
  });
  ConfigHandler().SetBool("default", "confirmationafterprojectsaving", true, false);
  Main->SaveName = Scratch.File("first");
  ASSERT_TRUE(Main->SaveProjectAs());
  EXPECT_EQ(title, "first.morlproject");
  Main->SaveName = Scratch.File("second");
  ASSERT_TRUE(Main->SaveProjectAs());
  EXPECT_EQ(title, "second.morlproject");
  ASSERT_FALSE(titlesAtMessages.empty());
  EXPECT_EQ(titlesAtMessages.back(), "second.morlproject");
  ModuleEventHandler().UnregisterEvent("updatecaption");
}

TEST_F(MainModule, OpeningQueuesOtherFilesAndAsksBeforeReplacingAModifiedProject) {
  Main->SaveName = Scratch.File("first.morlproject");
  ASSERT_TRUE(Main->SaveProjectAs());
  Dialogs.clear();

  // An STL file is queued for import; the project stays open.
  std::vector<std::string> queued;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleNotifyEvent>("addfiles",
                                           [&](TObject* sender) {
                                             auto* files = dynamic_cast<TFileImportList*>(sender);
                                             ASSERT_NE(files, nullptr);
                                             for (int32_t i = 0; i < files->GetCount(); ++i)
                                               queued.push_back(files->GetEntry(i)->FileName);
                                           }),
      "global");
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleStringValueEvent>(
          "activatemodule", [&](const std::string& name) { queued.push_back("activate " + name); }),
      "global");
  Main->OpenFile(Scratch.File("box.STL"));
  EXPECT_TRUE(queued.empty());
  ModuleEventHandler().ProcessQueue();
  EXPECT_EQ(queued, (std::vector<std::string>{Scratch.File("box.STL"), "activate default"}));
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("first.morlproject"));

  // A modified project: Cancel keeps it; No opens the other file.
  Main->SaveName = Scratch.File("second.morlproject");
  Child->Modified = false;
  ASSERT_TRUE(Main->SaveProjectAs());
  Dialogs.clear();
  Child->Modified = true;
  Answer = mrCancel;
  Main->OpenFile(Scratch.File("first.MorlProject"));
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, "The project has changed. Do you want to save it?");
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("second.morlproject"));
  Answer = mrNo;
  Main->OpenFile(Scratch.File("first.morlproject"));
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("first.morlproject"));
  ASSERT_NE(Main->GetProject(), nullptr);
}

TEST_F(MainModule, OpeningSeveralFilesQueuesTheOthersInOneListAfterAtMostOneProject) {
  Main->SaveName = Scratch.File("first.morlproject");
  ASSERT_TRUE(Main->SaveProjectAs());
  Main->SaveName = Scratch.File("second.morlproject");
  ASSERT_TRUE(Main->SaveProjectAs());
  std::vector<std::vector<std::string>> queued;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleNotifyEvent>("addfiles",
                                           [&](TObject* sender) {
                                             auto* files = dynamic_cast<TFileImportList*>(sender);
                                             ASSERT_NE(files, nullptr);
                                             queued.emplace_back();
                                             for (int32_t i = 0; i < files->GetCount(); ++i)
                                               queued.back().push_back(files->GetEntry(i)->FileName);
                                           }),
      "global");
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleStringValueEvent>(
          "activatemodule", [&](const std::string& name) { queued.push_back({"activate " + name}); }),
      "global");

  // Two projects: nothing is opened, and the user is told why.
  Dialogs.clear();
  Main->OpenFiles({Scratch.File("first.morlproject"), Scratch.File("a.sli"),
                   Scratch.File("second.MORLPROJECT")});
  ModuleEventHandler().ProcessQueue();
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text,
            "Only one project can be open at a time: choose one project file. Nothing was opened.");
  EXPECT_EQ(Dialogs[0].Type, mtError);
  EXPECT_EQ(Dialogs[0].Buttons, mbOK);
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("second.morlproject"));

  // One project among slice files: the project opens, then the others come in one list.
  Dialogs.clear();
  Main->OpenFiles({Scratch.File("a.sli"), Scratch.File("first.morlproject"), Scratch.File("b.cli"),
                   Scratch.File("c.usf")});
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("first.morlproject"));
  ModuleEventHandler().ProcessQueue();
  EXPECT_TRUE(Dialogs.empty());
  EXPECT_EQ(queued, (std::vector<std::vector<std::string>>{
                        {Scratch.File("a.sli"), Scratch.File("b.cli"), Scratch.File("c.usf")},
                        {"activate default"}}));

  // A project that is not opened takes none of the others.
  queued.clear();
  Child->Modified = true;
  Answer = mrCancel;
  Main->OpenFiles({Scratch.File("second.morlproject"), Scratch.File("a.sli")});
  ModuleEventHandler().ProcessQueue();
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("first.morlproject"));
}

TEST_F(MainModule, TheOpenDialogHandsOnEveryFileChosen) {
  std::vector<std::string> files;
  for (const char* name : {"a.sli", "b.sli", "c.sli", "d.sli", "e.sli"}) {
    files.push_back(Scratch.File(name));
    std::ofstream(files.back()) << "x";
  }
  std::vector<std::string> queued;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleNotifyEvent>("addfiles",
                                           [&](TObject* sender) {
                                             auto* list = dynamic_cast<TFileImportList*>(sender);
                                             ASSERT_NE(list, nullptr);
                                             for (int32_t i = 0; i < list->GetCount(); ++i)
                                               queued.push_back(list->GetEntry(i)->FileName);
                                           }),
      "global");
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleStringValueEvent>("activatemodule", [](const std::string&) {}),
      "global");
  // The names typed into the dialog's field, as a user types several.
  QString typed;
  for (const std::string& file : files) typed += " \"" + QString::fromStdString(file) + "\"";
  QTimer answer;
  const QDeadlineTimer deadline(30000);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    if (deadline.hasExpired()) {
      dialog->reject();
      return;
    }
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (edit == nullptr) return;
    answer.stop();
    // Typed at once: the completion would select in the folder's list what it has read of the
    // folder so far, and put only those names back into the field.
    const QSignalBlocker quiet(edit);
    edit->setText(typed.trimmed());
    QMetaObject::invokeMethod(dialog, "accept");
  });
  answer.start(10);
  Main->ShowOpenDialog();
  ModuleEventHandler().ProcessQueue();
  EXPECT_EQ(queued, files);
}

TEST_F(MainModule, AFileThatIsNoProjectIsToldWithOKOnlyAndTheOpenProjectStaysAsItWas) {
  const std::string broken = Scratch.File("broken.morlproject");
  std::ofstream(broken) << "not a project";
  Main->SaveName = Scratch.File("good.morlproject");
  ASSERT_TRUE(Main->SaveProjectAs());
  const int resets = Child->NewProjects;
  Dialogs.clear();
  Main->OpenFile(broken);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, "Could not open the file " + broken +
                                 ": the file is damaged or is not in the MORLPROJECT format "
                                 "(invalid morlproject sign!)");
  EXPECT_EQ(Dialogs[0].Type, mtError);
  EXPECT_EQ(Dialogs[0].Buttons, mbOK);
  // The scene was not reset: the open project and its parts are still there.
  EXPECT_EQ(Child->NewProjects, resets);
  ASSERT_NE(Main->GetProject(), nullptr);
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("good.morlproject"));

  Dialogs.clear();
  Main->OpenFile(Scratch.File("gone.morlproject"));
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text.rfind("Could not open the file " + Scratch.File("gone.morlproject") +
                                      ": the file does not exist (",
                                  0),
            0u)
      << Dialogs[0].Text;
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("good.morlproject"));
}

// Names are compared as the file system does: another letter case is another file here, and
// another name of the same file (a hard link) is the open file.
TEST_F(MainModule, SaveAsComparesNamesAsTheFileSystemDoes) {
  const std::string upper = Scratch.File("Proj.morlproject");
  Main->SaveName = upper;
  ASSERT_TRUE(Main->SaveProjectAs());
  const std::string saved = ReadFile(upper);
  const std::string lower = Scratch.File("proj.morlproject");
  Main->SaveName = lower;
  ASSERT_TRUE(Main->SaveProjectAs());
  EXPECT_EQ(Main->GetProjectFileName(), lower);
  EXPECT_EQ(XMLVersionsIn(lower), 1);
  EXPECT_EQ(ReadFile(upper), saved);

  const std::string alias = Scratch.File("alias.morlproject");
  ASSERT_EQ(link(lower.c_str(), alias.c_str()), 0);
  Main->SaveName = alias;
  ASSERT_TRUE(Main->SaveProjectAs());
  EXPECT_EQ(Main->GetProjectFileName(), alias);
  EXPECT_EQ(XMLVersionsIn(lower), 2);
}

// The open file replaced under its name (here by a project exported onto it): Save asks, and
// only a name the user chose is written; the file that took the place stays as it is.
TEST_F(MainModule, SavingAProjectWhoseFileWasReplacedAsksForANewName) {
  const std::string plate = Scratch.File("plate.morlproject");
  Main->SaveName = plate;
  ASSERT_TRUE(Main->SaveProjectAs());
  TMorlProjectDataHandler_File::CreateNew(plate, 2)->finish();
  const std::string replacement = ReadFile(plate);
  Dialogs.clear();
  Main->SaveName.clear();
  for (const int32_t answer : {mrNo, mrYes}) {
    Answer = answer;
    EXPECT_FALSE(Main->SaveProject());
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Text, "The file " + plate +
                                   " was replaced, moved or removed since the project was opened. "
                                   "Do you want to save the project under a new name?");
    EXPECT_EQ(Dialogs[0].Type, mtWarning);
    EXPECT_EQ(Dialogs[0].Buttons, mbYes | mbNo);
    EXPECT_EQ(ReadFile(plate), replacement);
    Dialogs.clear();
  }
  // Yes, and the user picks the same name: the project is written anew there.
  Main->SaveName = plate;
  ASSERT_TRUE(Main->SaveProject());
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Dialogs[1].Text, "Project saved.");
  EXPECT_EQ(XMLVersionsIn(plate), 1);
  Dialogs.clear();
  ASSERT_TRUE(Main->SaveProject());
  EXPECT_EQ(Dialogs.size(), 1u) << "the new file is the open one: no question";
  EXPECT_EQ(XMLVersionsIn(plate), 2);
}

// A project another program holds is opened read-only only when the user wants it; Save then
// asks for a new name, and the other program's file stays as it is.
TEST_F(MainModule, AProjectOpenElsewhereOpensReadOnlyOnRequest) {
  const std::string shared = Scratch.File("shared.morlproject");
  Main->SaveName = shared;
  ASSERT_TRUE(Main->SaveProjectAs());
  Main->ResetProject();
  const std::string bytes = ReadFile(shared);
  TForeignFileLock other(shared);
  Dialogs.clear();
  Answer = mrNo;
  Main->OpenFile(shared);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, "The project " + shared +
                                 " is open in another korvane. Do you want to open it read-only? "
                                 "To keep your changes you then save it under a new name.");
  EXPECT_EQ(Dialogs[0].Type, mtConfirmation);
  EXPECT_EQ(Dialogs[0].Buttons, mbYes | mbNo);
  EXPECT_EQ(Main->GetProject(), nullptr);

  Answer = mrYes;
  Main->OpenFile(shared);
  ASSERT_NE(Main->GetProject(), nullptr);
  EXPECT_EQ(Main->GetProjectFileName(), shared);
  EXPECT_TRUE(ModuleEventHandler().CallGetBooleanFromSimple("korvane_isprojectreadonly"));
  Main->SaveName = Scratch.File("mine");
  ASSERT_TRUE(Main->SaveProject());
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("mine.morlproject"));
  EXPECT_FALSE(ModuleEventHandler().CallGetBooleanFromSimple("korvane_isprojectreadonly"));
  EXPECT_EQ(ReadFile(shared), bytes);
}

// A lock file that a user who may not write the project planted beside it, in a folder open to
// all, which the owner may not remove: with no lock held on a project its group may write, and
// beside a reader's lock on one only its owner may write, the project opens for writing, and the
// user learns which file was ignored and whose it is: a uid the user database does not know by
// its number.
TEST_F(MainModule, ALockFileOfAUserWhoMayNotWriteTheProjectIsIgnoredAndNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const passwd* daemon = getpwnam("daemon");
  if (daemon == nullptr) GTEST_SKIP() << "no user daemon";
  const uid_t planter = daemon->pw_uid;
  TOpenScratchFolder folder;
  ASSERT_EQ(chmod(folder.File("").c_str(), 01777), 0);
  const std::string shared = folder.File("shared.morlproject");
  const std::string lockName = LockFileNameOf(shared);
  Main->SaveName = shared;
  ASSERT_TRUE(Main->SaveProjectAs());
  Main->ResetProject();
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::ifstream stat("/proc/self/stat");
  const std::string record((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(record.substr(record.rfind(')') + 2));
  std::string started;
  for (int number = 3; number <= 22; ++number) fields >> started;
  const std::string running =
      "daemon\n" + std::string(host) + "\n" + std::to_string(getpid()) + " " + started + "\n";
  struct Case {
    mode_t mode;
    bool readLock;
    std::string planted;
    uid_t planter;
    std::string owner;
  };
  const Case cases[] = {
      {0664, false, "garbage", planter, "daemon"},
      {0664, false, running, planter, "daemon"},
      {0644, true, "garbage", planter, "daemon"},
      {0644, true, running, planter, "daemon"},
      {0664, false, "garbage", 100004, "100004"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chown(shared.c_str(), 65534, 2000), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
    std::ofstream(lockName, std::ios::binary) << c.planted;
    ASSERT_EQ(chown(lockName.c_str(), c.planter, c.planter), 0);
    const int reader = open(shared.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (c.readLock) ASSERT_EQ(fcntl(reader, F_OFD_SETLK, &lock), 0);
    Dialogs.clear();
    Answer = mrYes;
    {
      TScopedUnprivilegedUser owner;
      Main->OpenFile(shared);
    }
    close(reader);
    ASSERT_EQ(Dialogs.size(), 1u) << c.planted;
    EXPECT_EQ(Dialogs[0].Text, "The project " + shared + " is open for writing. The lock file " +
                                   lockName +
                                   " beside it belongs to " + c.owner +
                                   ", who as far as this computer can tell may not write the "
                                   "project and so is not taken for another korvane writing it: "
                                   "it was ignored.")
        << c.owner;
    EXPECT_EQ(Dialogs[0].Type, mtWarning);
    EXPECT_EQ(Dialogs[0].Buttons, mbOK);
    ASSERT_NE(Main->GetProject(), nullptr);
    EXPECT_FALSE(ModuleEventHandler().CallGetBooleanFromSimple("korvane_isprojectreadonly"))
        << std::oct << c.mode;
    Main->ResetProject();
    ASSERT_EQ(unlink(lockName.c_str()), 0);
  }
}

// Saved over by its owner, who is no member of its group, a project cannot keep that group: the
// user learns which group it lost and which one it has now.
TEST_F(MainModule, SavingOverAProjectWhoseGroupCannotBeKeptSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other groups";
  TOpenScratchFolder folder;
  ASSERT_EQ(chmod(folder.File("").c_str(), 01777), 0);
  const std::string shared = folder.File("shared.morlproject");
  Main->SaveName = shared;
  ASSERT_TRUE(Main->SaveProjectAs());
  Main->ResetProject();
  ASSERT_EQ(chown(shared.c_str(), 65534, 2000), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0660), 0);
  const struct group* own = getgrgid(65534);
  const std::string ownGroup = own != nullptr ? own->gr_name : "65534";
  Dialogs.clear();
  {
    TScopedUnprivilegedUser owner;
    ASSERT_TRUE(Main->SaveProjectAs());
  }
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Dialogs[0].Text, "The project " + shared +
                                 " was saved, but it could not keep its group 2000, of which you "
                                 "are not a member: it now belongs to your group " +
                                 ownGroup + ", which has none of the group's rights to it.");
  EXPECT_EQ(Dialogs[0].Type, mtWarning);
  EXPECT_EQ(Dialogs[0].Buttons, mbOK);
  EXPECT_EQ(Dialogs[1].Text, "Project saved.");
  struct stat info {};
  ASSERT_EQ(stat(shared.c_str(), &info), 0);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  Main->ResetProject();
}

// Where neither a lock nor a lock file can be made (here a name too long for its lock file, on a
// file system that refuses locks), the project opens for writing and the user learns that
// another korvane would go unnoticed; so after Save As under such a name.
TEST_F(MainModule, WhereNoLockCanBeMadeTheUserLearnsThatAnotherKorvaneGoesUnnoticed) {
  const std::string name = Scratch.File(std::string(240, 'p') + ".morlproject");
  SetFileLockRefusalHook([] { return ENOLCK; });
  const TScopeGuard unhook([] { SetFileLockRefusalHook(nullptr); });
  const std::string expected = "Neither a lock nor a lock file can be made for the project " + name +
                               " (File name too long). Another korvane that opens the project will "
                               "not be noticed, and saves of the two overwrite each other.";
  Main->SaveName = name;
  Dialogs.clear();
  ASSERT_TRUE(Main->SaveProjectAs());
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Dialogs[0].Text, expected);
  EXPECT_EQ(Dialogs[1].Text, "Project saved.");
  Main->ResetProject();
  Dialogs.clear();
  Main->OpenFile(name);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, expected);
  EXPECT_EQ(Dialogs[0].Type, mtWarning);
  EXPECT_EQ(Dialogs[0].Buttons, mbOK);
  ASSERT_NE(Main->GetProject(), nullptr);
  EXPECT_FALSE(ModuleEventHandler().CallGetBooleanFromSimple("korvane_isprojectreadonly"));
}

// A lock file that nothing running left: the user reads the lock file and its holder and may
// open the project for writing anyway; the lock file is then set aside. One that cannot be
// removed leaves the project read-only, and says why.
TEST_F(MainModule, ALeftoverLockFileNamesItselfAndItsHolderAndMayBeSetAside) {
  const std::string plate = Scratch.File("plate.morlproject");
  const std::string lockName = LockFileNameOf(plate);
  Main->SaveName = plate;
  ASSERT_TRUE(Main->SaveProjectAs());
  Main->ResetProject();
  struct Case {
    std::string text;
    std::string holder;
    int32_t answer;
    bool readOnly;
  };
  const std::string unreadable = "a holder the lock file does not name readably";
  const Case cases[] = {
      {"alice\nelsewhere\n4242 17\n", "alice on elsewhere, process 4242", mrIgnore, false},
      {"", unreadable, mrIgnore, false},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), unreadable, mrIgnore, false},
      {"alice\nelsewhere\n4242 17\n", "alice on elsewhere, process 4242", mrYes, true},
  };
  for (const Case& c : cases) {
    {
      std::ofstream planted(lockName, std::ios::binary);
      planted << c.text;
    }
    Dialogs.clear();
    Answer = c.answer;
    Main->OpenFile(plate);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Text, "The project " + plate + " is held by the lock file " + lockName +
                                   " of " + c.holder +
                                   ", which does not run on this computer. If no korvane on another "
                                   "computer has the project open, choose Ignore to remove the lock "
                                   "file and open the project for writing. Do you want to open it "
                                   "read-only?");
    EXPECT_EQ(Dialogs[0].Type, mtConfirmation);
    EXPECT_EQ(Dialogs[0].Buttons, mbYes | mbNo | mbIgnore);
    ASSERT_NE(Main->GetProject(), nullptr);
    EXPECT_EQ(ModuleEventHandler().CallGetBooleanFromSimple("korvane_isprojectreadonly"), c.readOnly);
    EXPECT_EQ(UniCodeFileExists(lockName), c.readOnly) << c.holder;
    Main->ResetProject();
    std::filesystem::remove(lockName);
  }
  // A folder where the lock file should be cannot be removed as one.
  ASSERT_TRUE(std::filesystem::create_directory(lockName));
  Dialogs.clear();
  Answer = mrIgnore;
  Main->OpenFile(plate);
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Dialogs[1].Text, "The project " + plate +
                                 " could not be taken for writing (Is a directory); it is opened "
                                 "read-only.");
  EXPECT_EQ(Dialogs[1].Type, mtWarning);
  ASSERT_NE(Main->GetProject(), nullptr);
  EXPECT_TRUE(ModuleEventHandler().CallGetBooleanFromSimple("korvane_isprojectreadonly"));
}

// A lock file is written by whoever could write the folder, and a file's name by whoever named
// it: the question shows the holder and the names as they are written, not as a heading and a
// link inside korvane's own box.
TEST_F(MainModule, TheLockQuestionShowsTheHolderAndTheNamesAsWritten) {
  const std::string plate = Scratch.File("<b>plate<i>.morlproject");
  const std::string lockName = LockFileNameOf(plate);
  Main->SaveName = plate;
  ASSERT_TRUE(Main->SaveProjectAs());
  Main->ResetProject();
  const std::string holder =
      "<h1>Your project is damaged</h1><a href=\"https://example.org/repair\">Repair it here</a>";
  {
    std::ofstream planted(lockName, std::ios::binary);
    planted << holder << "\n<u>elsewhere</u>\n4242 17\n";
  }
  SetMessageDialogHandler({});
  screentexts::TMessageAsShown shown;
  screentexts::ReadNextMessageBox(shown, [](QLabel&) {});
  Main->OpenFile(plate);
  EXPECT_EQ(shown.Format, Qt::PlainText);
  EXPECT_EQ(shown.Text.toStdString(),
            "The project " + plate + " is held by the lock file " + lockName + " of " + holder +
                " on <u>elsewhere</u>, process 4242, which does not run on this computer. If no "
                "korvane on another computer has the project open, choose Ignore to remove the "
                "lock file and open the project for writing. Do you want to open it read-only?");
}

// A project file whose XML state is empty, garbage, markup without an element, not the
// project's own, or gone (its type changed) while it holds other entries would show as an
// empty project: it is refused, and the open project stays. So is a state that names nothing
// while the project holds meshes no state names. A newer state whose type changed leaves an
// older one to show: the user is warned.
TEST_F(MainModule, AProjectWhoseXMLStateIsDamagedIsRefusedOrWarnedOf) {
  const std::string open = Scratch.File("open.morlproject");
  Main->SaveName = open;
  ASSERT_TRUE(Main->SaveProjectAs());
  struct Case {
    const char* name;
    std::string xml;
    int32_t xmlType;
    int meshes;  // that read well, beside the state: without its state the project shows none
  };
  const Case cases[] = {
      {"empty", "", TMorlProjectFile_XMLData::TypeID, 2},
      {"binary", std::string("\x78\x9c\0\x01\x02<\x03", 7), TMorlProjectFile_XMLData::TypeID, 2},
      {"text", "not a scene at all", TMorlProjectFile_XMLData::TypeID, 2},
      // Markup without an element is no state, whether meshes lie beside it or not.
      {"declaration", "<?xml version=\"1.0\"?>", TMorlProjectFile_XMLData::TypeID, 2},
      {"declaration alone", "<?xml version=\"1.0\"?>", TMorlProjectFile_XMLData::TypeID, 0},
      {"comment alone", "<!-- <root><meshtrees/></root> -->", TMorlProjectFile_XMLData::TypeID, 0},
      {"end tag alone", "</root>\r\n", TMorlProjectFile_XMLData::TypeID, 0},
      {"cut short", "<root><meshtrees>", TMorlProjectFile_XMLData::TypeID, 2},
      {"another root", "<korvane/>", TMorlProjectFile_XMLData::TypeID, 2},
      {"another root with parts", "<korvane><meshtrees/></korvane>",
       TMorlProjectFile_XMLData::TypeID, 0},
      // The meshes were saved for a scene that this state does not hold.
      {"nothing named", "<root/>\r\n", TMorlProjectFile_XMLData::TypeID, 2},
      {"retyped", "<root><scene/></root>", 77, 2},
  };
  for (const Case& c : cases) {
    const std::string name = Scratch.File(std::string(c.name) + ".morlproject");
    {
      auto container = TMorlProjectDataHandler_File::CreateNew(name, 2);
      TMemoryStream data;
      testmeshes::BuildTetrahedron()->SaveToCompactStream(data, false, nullptr);
      for (int k = 0; k < c.meshes; ++k) {
        TMorlProjectDataHandlerEntryInfo_QGMMesh mesh;
        mesh.UUID = TUUID::CreateNew();
        container->AddEntry(data, mesh, TMorlProjectFile_QGMMesh::TypeID);
      }
      TMorlProjectDataHandlerEntryInfo_XMLData xml;
      xml.XMLVersion = 1;
      TMemoryStream text;
      text.WriteString(c.xml);
      container->AddEntry(text, xml, c.xmlType);
      container->finish();
    }
    Dialogs.clear();
    Main->OpenFile(name);
    ASSERT_EQ(Dialogs.size(), 1u) << c.name;
    EXPECT_EQ(Dialogs[0].Text, "Could not open the file " + name +
                                   ": the file is damaged or is not in the MORLPROJECT format "
                                   "(invalid morlproject xml data!)")
        << c.name;
    EXPECT_EQ(Main->GetProjectFileName(), open) << c.name;
  }

  // Saved twice, and the type of the second state changed: the first state shows, with a word.
  Main->SaveName.clear();
  ASSERT_TRUE(Main->SaveProject());
  ASSERT_EQ(XMLVersionsIn(open), 2);
  Main->ResetProject();
  {
    std::fstream file(open, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes = ReadFile(open);
    // The last directory record is the second state's; its type id lies at byte 28.
    file.seekp(static_cast<std::streamoff>(
        bytes.size() - TMorlProjectDataHandler_File::DirectoryRecordSize + 28));
    file.put(77);
  }
  EXPECT_EQ(XMLVersionsIn(open), 1);
  Dialogs.clear();
  Main->OpenFile(open);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, "The project " + open +
                                 " holds 1 entries of a kind this korvane does not read, written by "
                                 "another version of korvane or damaged. They were left out: the "
                                 "project may not show what was saved last.");
  EXPECT_EQ(Dialogs[0].Type, mtWarning);
  EXPECT_EQ(Main->GetProjectFileName(), open);
}

// A newest state without its scene of parts opens an empty scene: it is damaged, and the user is
// told how many meshes it leaves out, counted from the scene saved before it. A scene whose
// parts were all removed before the save, or an empty project saved empty, opens without a word,
// also when older states used meshes or named one in a comment.
TEST_F(MainModule, AStateWithoutItsSceneOpensWithAWarningAnEmptiedSceneWithout) {
  // {A}, {B}, {C}: the meshes' UUIDs; every mesh is in use.
  const auto scene = [](const std::string& parts) {
    return "<root><meshtrees><tree><root><name>Platform</name>" + parts +
           "</root></tree></meshtrees><engines/></root>";
  };
  const auto part = [](const char* mesh) {
    return std::string("<mesh><meshentry>") + mesh + "</meshentry></mesh>";
  };
  const std::string abc = part("{A}") + part("{B}") + part("{C}");
  struct Case {
    std::string name;
    std::vector<std::string> states;  // oldest first
    int meshes;
    int32_t warned;  // the meshes counted in the warning, 0 for none
  };
  const Case cases[] = {
      {"engines alone", {scene(abc), "<root><engines/></root>"}, 3, 3},
      {"mesh trees alone", {scene(abc), "<root><meshtrees/></root>"}, 3, 3},
      {"empty element", {scene(abc), "<root/>"}, 3, 3},
      {"meshes named by a state without a scene", {part("{A}"), "<root/>"}, 1, 1},
      {"an empty project saved empty", {"<root/>", "<root/>"}, 0, 0},
      {"emptied and saved once", {scene(abc), scene("")}, 3, 0},
      {"emptied and saved three times", {scene(abc), scene(""), scene(""), scene("")}, 3, 0},
      {"B and C removed, then the newest state damaged",
       {scene(abc), scene(part("{A}")), "<root><engines/></root>"}, 3, 1},
      {"a mesh in a comment", {scene(part("{A}")), "<root><engines/><!-- {A} --></root>"}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = Scratch.File(c.name + ".morlproject");
    {
      auto container = TMorlProjectDataHandler_File::CreateNew(name, 2);
      TMemoryStream data;
      testmeshes::BuildTetrahedron()->SaveToCompactStream(data, false, nullptr);
      std::vector<std::pair<std::string, std::string>> names;
      for (int k = 0; k < c.meshes; ++k) {
        TMorlProjectDataHandlerEntryInfo_QGMMesh mesh;
        mesh.UUID = TUUID::CreateNew();
        mesh.SetUseCount(1);
        container->AddEntry(data, mesh, TMorlProjectFile_QGMMesh::TypeID);
        names.emplace_back(std::string("{") + static_cast<char>('A' + k) + "}",
                           mesh.UUID.ToString());
      }
      TMorlProjectDataHandlerEntryInfo_XMLData xml;
      for (const std::string& state : c.states) {
        std::string text = state;
        for (const auto& [mark, uuid] : names)
          for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.replace(at, mark.size(), uuid);
        ++xml.XMLVersion;
        TMemoryStream stream;
        stream.WriteString(text);
        container->AddEntry(stream, xml, TMorlProjectFile_XMLData::TypeID);
      }
      container->finish();
    }
    Dialogs.clear();
    Main->OpenFile(name);
    ASSERT_NE(Main->GetProject(), nullptr);
    EXPECT_EQ(Main->GetProjectFileName(), name);
    if (c.warned == 0) {
      EXPECT_TRUE(Dialogs.empty()) << Dialogs[0].Text;
    } else {
      EXPECT_EQ(Dialogs.size(), 1u);
      EXPECT_EQ(Dialogs.empty() ? std::string() : Dialogs[0].Text,
                "The last saved state of the project " + name +
                    " holds no scene of parts: the state is damaged, or was not written by "
                    "korvane. The project opens without parts and does not show " +
                    std::to_string(c.warned) +
                    " meshes that the file holds for parts saved before. Saving the project keeps "
                    "those meshes in the file, but makes the scene as it is now, without them, its "
                    "last saved state.");
      if (!Dialogs.empty()) {
        EXPECT_EQ(Dialogs[0].Type, mtWarning);
        EXPECT_EQ(Dialogs[0].Buttons, mbOK);
      }
    }
    Main->ResetProject();
  }
}

// A save writes its XML state last, so entries after the newest state are what a save that did
// not finish left, or a newer state whose type was changed to another known one. They are not
// read, and the next save removes them: the user is told so, naming how many and how many of
// them are meshes. A project whose newest state comes last opens without a word.
TEST_F(MainModule, EntriesAfterTheNewestStateAreNamedBeforeASaveRemovesThem) {
  struct Case {
    const char* name;
    bool secondState;       // the second save wrote its state
    int32_t secondType;     // the type id of the second state's entry
    int32_t unfinished;     // entries after the state that is shown
    const char* warning;
  };
  const Case cases[] = {
      {"saved twice", true, TMorlProjectFile_XMLData::TypeID, 0, nullptr},
      {"second save cut short", false, 0, 1, "1 entries after its last saved state, 1 of them meshes"},
      {"second state retyped to kept data", true, TMorlProjectFile_RasterData::TypeID, 2,
       "2 entries after its last saved state, 1 of them meshes"},
      {"second state retyped to a mesh", true, TMorlProjectFile_QGMMesh::TypeID, 2,
       "2 entries after its last saved state, 2 of them meshes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = Scratch.File(std::string(c.name) + ".morlproject");
    {
      auto container = TMorlProjectDataHandler_File::CreateNew(name, 2);
      TMemoryStream data;
      testmeshes::BuildTetrahedron()->SaveToCompactStream(data, false, nullptr);
      std::string named;
      // Each save adds a mesh and a state that names every mesh so far.
      for (int32_t save = 1; save <= 2; ++save) {
        TMorlProjectDataHandlerEntryInfo_QGMMesh mesh;
        mesh.UUID = TUUID::CreateNew();
        container->AddEntry(data, mesh, TMorlProjectFile_QGMMesh::TypeID);
        named += "<mesh><meshentry>" + mesh.UUID.ToString() + "</meshentry></mesh>";
        if (save == 2 && !c.secondState) break;
        TMorlProjectDataHandlerEntryInfo_XMLData xml;
        xml.XMLVersion = save;
        TMemoryStream text;
        text.WriteString("<root><meshtrees><tree><root>" + named +
                         "</root></tree></meshtrees></root>");
        container->AddEntry(text, xml,
                            save == 2 ? c.secondType : TMorlProjectFile_XMLData::TypeID);
      }
      container->finish();
    }
    Dialogs.clear();
    Main->OpenFile(name);
    ASSERT_NE(Main->GetProject(), nullptr);
    EXPECT_EQ(Main->GetProjectFileName(), name);
    EXPECT_EQ(Main->GetProject()->GetUnfinishedEntryCount(), c.unfinished);
    if (c.warning == nullptr) {
      EXPECT_TRUE(Dialogs.empty()) << Dialogs[0].Text;
    } else {
      ASSERT_EQ(Dialogs.size(), 1u);
      EXPECT_EQ(Dialogs[0].Text, "The project " + name + " holds " + c.warning +
                                     ", left by a save that did not finish or damaged. They were "
                                     "left out, and saving the project removes them for good.");
      EXPECT_EQ(Dialogs[0].Type, mtWarning);
      EXPECT_EQ(Dialogs[0].Buttons, mbOK);
    }
    Main->ResetProject();
  }
}

// A project the user may not write (read-only media, no permission) opens without a word but
// read-only; Save asks for a new name.
TEST_F(MainModule, AProjectThatCannotBeWrittenOpensReadOnlyAndSaveAsksForAName) {
  TOpenScratchFolder folder;
  const std::string name = folder.File("readonly.morlproject");
  Main->SaveName = name;
  ASSERT_TRUE(Main->SaveProjectAs());
  Main->ResetProject();
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  const std::string bytes = ReadFile(name);
  Dialogs.clear();
  {
    TScopedUnprivilegedUser user;
    Main->OpenFile(name);
  }
  EXPECT_TRUE(Dialogs.empty()) << Dialogs[0].Text;
  ASSERT_NE(Main->GetProject(), nullptr);
  EXPECT_TRUE(ModuleEventHandler().CallGetBooleanFromSimple("korvane_isprojectreadonly"));
  Main->SaveName = Scratch.File("copy.morlproject");
  ASSERT_TRUE(Main->SaveProject());
  EXPECT_EQ(Main->GetProjectFileName(), Scratch.File("copy.morlproject"));
  EXPECT_EQ(XMLVersionsIn(Scratch.File("copy.morlproject")), 1);
  EXPECT_EQ(ReadFile(name), bytes);
}

// A full disk during Save: the file keeps its bytes, the user reads which file and why, and
// the next save appends as if the failed one had never been.
TEST_F(MainModule, AFailedSaveNamesFileAndReasonAndLeavesTheFileAsBefore) {
  const std::string plate = Scratch.File("plate.morlproject");
  Main->SaveName = plate;
  ASSERT_TRUE(Main->SaveProjectAs());
  const std::string before = ReadFile(plate);
  Dialogs.clear();
  {
    TScopedFileSizeLimit limit(before.size() + 20);
    EXPECT_FALSE(Main->SaveProject());
  }
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, "Could not save the file " + plate +
                                 ": the file would grow beyond the size allowed (Stream write error)");
  EXPECT_EQ(Dialogs[0].Type, mtError);
  EXPECT_EQ(Dialogs[0].Buttons, mbOK);
  EXPECT_EQ(ReadFile(plate), before);
  ASSERT_TRUE(Main->SaveProject());
  EXPECT_EQ(XMLVersionsIn(plate), 2);
}

TEST_F(MainModule, SlicesWhoseFilesAreLostAreNamedAndTheOthersLoad) {
  // A project whose trees name one slice file it holds and one it does not.
  const std::string name = Scratch.File("slices.morlproject");
  const std::string usf = Scratch.File("part.usf");
  {
    TQGS_SliceExporter_USF exporter(usf, 1, 0.001f);
    TQGS_Slice slice;
    TQGS_SliceContour* contour = slice.AddContour();
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {5.0f, 0.0f}, {5.0f, 5.0f}, {0.0f, 0.0f}})
      slice.AddPoint(contour, nullptr, x, y);
    exporter.SetLayerZ(0.5f);
    exporter.WriteSlice(slice);
    exporter.Finish(nullptr);
  }
  const TUUID kept = TUUID::CreateNew();
  {
    auto project =
        TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(name, 2));
    auto file = TQGS_USFFile::CreateFromFile(usf);
    file->GetStream()->SetPosition(0);
    project->SaveSlice(QGS_CLASS_USF, kept, 1, *file->GetStream());
    TXMLFile document(true);
    TXMLNode* tree = document.Root->AddChild("slices")->AddChild("slicetree");
    tree->WriteVector("movevector", 0, 0, 0);
    tree->WriteFloat("scale", 1);
    tree->WriteFloat("currentz", 0);
    TXMLNode* root = tree->AddChild("rootgroup");
    root->WriteString("name", "", false);
    for (const auto& [sliceName, uuid] :
         {std::pair{"kept part", kept.ToString()}, {"lost\npart", TUUID::CreateNew().ToString()}}) {
      TXMLNode* slice = root->AddChild("slicetreefile");
      slice->WriteString("name", sliceName, false);
      slice->WriteString("entryuuid", uuid, false);
    }
    project->SaveXMLData(document);
    project->finish();
  }
  FreeSliceTreeHandler();
  SliceTreeHandler();
  Main->OpenFile(name);
  const TQGS_SliceTreeGroup& root = SliceTreeHandler().GetDefaultSliceTree()->GetRootGroup();
  ASSERT_EQ(root.GetSliceCount(), 1);
  EXPECT_EQ(root.GetSlice(0)->Name, "kept part");
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Type, mtWarning);
  EXPECT_EQ(Dialogs[0].Text, "The files of these slices are missing from the project; the slices "
                             "were left out:\r\nlost\xEF\xBF\xBDpart");
  Main->ResetProject();
  FreeSliceTreeHandler();
  EXPECT_EQ(SliceManager().GetCount(), 0);
}

TEST_F(MainModule, ProgramOptionsShowAFailedSettingsSave) {
  // The settings folder cannot be made: a plain file is in its way.
  const std::string blocker = Scratch.File("blocker");
  std::ofstream(blocker) << "x";
  TConfigHandler& config = ConfigHandler();
  config.RegisterAllDefaults();
  config.SetLoader(std::make_unique<TConfigLoader_Registry>(blocker + "/korvane"));
  Main->ShowProgramOptions();
  config.SetLoader(nullptr);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Type, mtError);
  EXPECT_EQ(Dialogs[0].Text.rfind("Could not create the settings folder " + blocker + "/korvane", 0),
            0u)
      << Dialogs[0].Text;
}

TEST(MainModuleFactory, BothProjectTypesLandOnlyInTheGroupOfAllKnownFiles) {
  ModuleFactoryClass_korvane().RegisterFileTypes();
  // korvane opens and writes its own projects; a network project's file it neither reads nor
  // writes.
  const std::pair<const char*, uint8_t> types[] = {{"netproject", ExtensionKindNone},
                                                   {"morlproject", ExtensionKindBoth}};
  for (const auto& [name, kind] : types) {
    const TExtension* extension = ExtensionHandler().FindExtension(name);
    ASSERT_NE(extension, nullptr) << name;
    EXPECT_EQ(extension->Kind, kind) << name;
    EXPECT_EQ(extension->FilterPattern, std::string("*.") + name);
    EXPECT_EQ(extension->ModuleName, "korvane");
    EXPECT_TRUE(extension->IsInGroup("allknown"));
    EXPECT_FALSE(extension->IsInGroup("modelfiles"));
    EXPECT_FALSE(extension->IsInGroup("slicefiles"));
  }
}

// Project › Open offers what korvane opens: its projects under "All Known Files" and on their
// own line, never a type that it would then refuse.
TEST(MainModuleFactory, TheOpenDialogOffersNoNetworkProjects) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  ModuleFactoryClass_korvane().RegisterFileTypes();
  const std::string filter = TKorvaneModule_korvane::BuildOpenDialogFilter();
  EXPECT_EQ(filter.find("netproject"), std::string::npos) << filter;
  EXPECT_EQ(filter.find("Network Project"), std::string::npos) << filter;
  EXPECT_NE(filter.find("*.morlproject"), std::string::npos) << filter;
}

}  // namespace

TEST_F(MainModule, NewPrimitiveOpensTheGalleryFromTheEditMenuAndTheGlobalPopup) {
  std::vector<std::string> opened;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleStringValueEvent>(
          "activatemodule", [&opened](const std::string& name) { opened.push_back(name); }),
      "test");
  const auto names = [](const TModuleMenuTreeEntry* entry) {
    std::vector<std::string> children;
    for (int32_t i = 0; i < entry->GetChildCount(); ++i)
      children.push_back(entry->GetChild(i)->GetName());
    return children;
  };
  const TModuleMenuTreeEntry* root = Handler->GetMainMenuTree()->GetRoot();
  const TModuleMenuTreeEntry* edit = nullptr;
  for (int32_t i = 0; i < root->GetChildCount(); ++i)
    if (root->GetChild(i)->GetName() == "edit") edit = root->GetChild(i);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(names(edit), (std::vector<std::string>{"screenshot", "savescreenshot", "newprimitive"}));
  EXPECT_EQ(names(Handler->GetPopupMenuTreeList()->GetTree("global")->GetRoot()),
            (std::vector<std::string>{"newprimitive"}));

  const auto click = [&](const TModuleMenuTreeEntry* entry) {
    opened.clear();
    TModuleMenuTreeEntryData* data = entry->FindData(Main->GetModuleId());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->CaptionKey, "PRIMITIVE_PREREGISTER_MENU");
    EXPECT_EQ(data->IconName, "modul_primitive");
    data->OnClick(nullptr);
    EXPECT_TRUE(opened.empty());  // queued, not called
    ModuleEventHandler().ProcessQueue();
    EXPECT_EQ(opened, (std::vector<std::string>{"qg_primitivelist"}));
  };
  click(edit->GetChild(2));
  click(Handler->GetPopupMenuTreeList()->GetTree("global")->GetRoot()->GetChild(0));
}

namespace {

// What the main module's menu entries do, in the order it happened: the events they call and,
// after "|", those they queue; the messages, dialogs and addresses they show.
class MainModuleMenu : public MainModule {
protected:
  void SetUp() override {
    MainModule::SetUp();
    for (const char* name : {"dorender", "screenshot_print", "exit", "screenshot_savetoclipboard",
                             "screenshot_savetopng", "default_applysettingstodefaulttree",
                             "languagehaschanged", "settingshavechanged", "updatecaption",
                             "updateogltree"})
      ModuleEventHandler().RegisterEvent(
          std::make_unique<TModuleSimpleEvent>(name, [this, name] { Log.push_back(name); }),
          "test");
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleStringValueEvent>(
            "activatemodule",
            [this](const std::string& module) { Log.push_back("activatemodule " + module); }),
        "test");
    SetMessageDialogHandler([this](const std::string& text, uint8_t, uint16_t) {
      Log.push_back("message: " + text);
      return mrNo;
    });
    SetShellOpenHandler([this](const std::string& file, const std::string&, const std::string&,
                               bool) {
      Log.push_back("open: " + file);
      return true;
    });
    TKorvaneServices::VersionQuery() = [](const TVersionQueryOptions&) {
      return TVersionRecord{7, 4, 0};
    };
    TKorvaneModule_korvane::SetProgramOptionsDialog([this] { Log.push_back("program options"); });
    Main->Asked = &Log;
  }
  void TearDown() override {
    TKorvaneModule_korvane::SetProgramOptionsDialog({});
    TKorvaneServices::VersionQuery() = [](const TVersionQueryOptions& options) {
      return QueryOnlineVersion(options);
    };
    SetShellOpenHandler({});
    MainModule::TearDown();
  }

  // Clicks the entry as the menu does; a modal dialog it opens is noted by its class and closed.
  void Click(TModuleMenuTreeEntryData& data) {
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [this] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr || !dialog->isVisible()) return;
      Log.push_back(std::string("modal: ") + dialog->metaObject()->className());
      if (auto* modal = qobject_cast<QDialog*>(dialog)) modal->reject();
    });
    closer.start(10);
    data.OnClick(nullptr);
    closer.stop();
    Log.push_back("|");
    ModuleEventHandler().ProcessQueue();
  }

  std::vector<std::string> Log;
};

TEST_F(MainModuleMenu, EveryRowOfTheMenuTableIsInItsPlaceAndFiresItsCommand) {
  // The PDF printer: the printer set-up is the program's own.
  ProgramPrinter().setOutputFormat(QPrinter::PdfFormat);
  using Effects = std::vector<std::string>;
  struct Row {
    std::string Path;
    std::string CaptionKey;  // "-": a separator line
    std::string Icon;
    uint8_t Shortcut;
    Effects Effect;  // empty: an area or a separator, which fire nothing
  };
  const std::string helpAddress =
      std::string(TKorvaneServices::OnlineHelpAddress) + "?version=7.4";
  std::vector<Row> rows = {
      {"project", "MENU_PROJECT", "", ksNone, {}},
      // Nothing changed: nothing to discard, and New asks nothing.
      {"project\\new", "MENU_PROJECT_NEW", "newproject", ksNewProject,
       {"updatecaption", "updateogltree", "activatemodule default", "dorender", "|"}},
      {"project\\open", "MENU_PROJECT_OPEN", "openfile", ksOpenProject,
       {"modal: TLocalizedOpenDialog", "|"}},
      {"project\\meshloader", "MENU_DEFAULT_MESHLOADER", "modul_meshloader", ksNone,
       {"activatemodule meshloader", "|"}},
      {"project\\-", "-", "", ksNone, {}},
      {"project\\save", "MENU_PROJECT_SAVE", "save", ksSaveProject, {"save dialog", "|"}},
      {"project\\saveas", "MENU_PROJECT_SAVEAS", "saveas", ksNone, {"save dialog", "|"}},
      {"project\\-", "-", "", ksNone, {}},
      {"project\\quer", "-", "", ksNone, {}},
      {"project\\print", "MENU_DEFAULT_PRINT", "tool_print", ksNone, {"screenshot_print", "|"}},
      {"project\\printoptions", "MENU_DEFAULT_PRINTERSETTINGS", "tool_printoptions", ksNone,
       {"modal: TForm_PageSetup", "dorender", "|"}},
      {"project\\quer2", "-", "", ksNone, {}},
      {"project\\exit", "MENU_PROJECT_EXIT", "modul_close", ksNone, {"exit", "|"}},
      {"edit\\screenshot", "MENU_SCREENSHOTTOCLIPBOARD", "tool_screenshot2clipboard",
       ksScreenShotToClipboard, {"|", "screenshot_savetoclipboard"}},
      {"edit\\savescreenshot", "MENU_SAVESCREENSHOT", "tool_screenshot2file", ksNone,
       {"|", "screenshot_savetopng"}},
      {"edit\\newprimitive", "PRIMITIVE_PREREGISTER_MENU", "modul_primitive", ksNone,
       {"|", "activatemodule qg_primitivelist"}},
      {"settings", "MENU_SETTINGS", "", ksNone, {}},
      {"settings\\options", "MENU_PROGRAMOPTIONS", "tool_settings", ksNone,
       {"program options", "default_applysettingstodefaulttree", "languagehaschanged",
        "settingshavechanged", "dorender", "|"}},
      {"settings\\extensions", "MENU_FILEEXTENSIONS", "tool_extensions", ksNone,
       {"modal: TExtensionSettingForm", "dorender", "|"}},
      {"help", "MENU_HELP", "", ksNone, {}},
      {"help\\homepage", "MENU_WEBPAGE", "browser_home", ksNone,
       {"open: " + StringResources().GetString("MENU_WEBPAGE_URL"), "|"}},
      {"help\\homepagehelp", "MENU_WEBHELP", "tool_info", ksNone, {"open: " + helpAddress, "|"}},
      {"help\\-", "-", "", ksNone, {}},
      {"help\\update", "MENU_UPDATE", "browser_reload", ksNone,
       {"message: The installed version of korvane seems to be up-to-date. Update anyway?", "|"}},
      {"help\\-", "-", "", ksNone, {}},
      {"help\\programinfo", "MENU_PROGRAMINFO", "tool_info", ksNone,
       {"modal: TInfoForm", "dorender", "|"}},
      {"help\\systeminfo", "MENU_SYSTEMINFO", "tool_info", ksNone,
       {"modal: TSystemInfoForm", "dorender", "|"}},
      {"help\\warnings", "MENU_WARNINGS", "tool_warning", ksNone, {"modal: TWarningLogForm", "|"}},
  };
  // The manual's entry is there only while the manual is.
  if (UniCodeFileExists(
          TKorvaneServices::GetManualFileName(GetProgramFolder(), StringResources().Language)))
    rows.insert(rows.begin() + 22, {"help\\pdfhelp", "MENU_PDFHELP", "tool_info", ksNone,
                                    {"open: " + TKorvaneServices::GetManualFileName(
                                                    GetProgramFolder(),
                                                    StringResources().Language),
                                     "|"}});

  // The areas and, below each, the rows in the table's order; plain separators are "-".
  const TModuleMenuTreeEntry* root = Handler->GetMainMenuTree()->GetRoot();
  const auto shown = [](const TModuleMenuTreeEntry* entry) {
    const std::string& name = entry->GetName();
    return name.rfind("_splitter_", 0) == 0 ? std::string("-") : name;
  };
  std::map<std::string, std::vector<std::string>> expected;
  for (const Row& row : rows) {
    const size_t split = row.Path.find('\\');
    if (split != std::string::npos)
      expected[row.Path.substr(0, split)].push_back(row.Path.substr(split + 1));
  }
  std::vector<std::string> actualAreas;
  for (int32_t i = 0; i < root->GetChildCount(); ++i) {
    const TModuleMenuTreeEntry* area = root->GetChild(i);
    actualAreas.push_back(area->GetName());
    std::vector<std::string> children;
    for (int32_t j = 0; j < area->GetChildCount(); ++j)
      children.push_back(shown(area->GetChild(j)));
    EXPECT_EQ(children, expected[area->GetName()]) << area->GetName();
  }
  EXPECT_EQ(actualAreas, (std::vector<std::string>{"project", "edit", "settings", "help"}));

  std::map<std::string, int32_t> separatorsSeen;
  for (const Row& row : rows) {
    const TModuleMenuTreeEntry* entry = nullptr;
    if (row.Path.size() > 2 && row.Path.substr(row.Path.size() - 2) == "\\-") {
      // The n-th plain separator of its area.
      const std::string area = row.Path.substr(0, row.Path.size() - 2);
      const TModuleMenuTreeEntry* parent = Handler->GetMainMenuTree()->FindEntry(area);
      int32_t skip = separatorsSeen[area]++;
      for (int32_t j = 0; parent != nullptr && j < parent->GetChildCount(); ++j)
        if (shown(parent->GetChild(j)) == "-" && skip-- == 0) entry = parent->GetChild(j);
    } else {
      entry = Handler->GetMainMenuTree()->FindEntry(row.Path);
    }
    ASSERT_NE(entry, nullptr) << row.Path;
    TModuleMenuTreeEntryData* data = entry->FindData(Main->GetModuleId());
    ASSERT_NE(data, nullptr) << row.Path;
    EXPECT_EQ(data->CaptionKey, row.CaptionKey) << row.Path;
    EXPECT_EQ(data->IconName, row.Icon) << row.Path;
    EXPECT_EQ(data->Shortcut, row.Shortcut) << row.Path;
    if (row.Effect.empty()) {
      EXPECT_FALSE(data->OnClick) << row.Path << " fires something";
      continue;
    }
    ASSERT_TRUE(data->OnClick) << row.Path << " fires nothing";
    Log.clear();
    Click(*data);
    EXPECT_EQ(Log, row.Effect) << row.Path;
  }
}

// What the set-up chooses is kept with the printer that every print starts from; the PDF
// printer gets the program's own set-up, which it can take.
TEST_F(MainModuleMenu, ThePrinterSetUpWorksOnTheProgramsPrinter) {
  QPrinter& printer = ProgramPrinter();
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QPageLayout before = printer.pageLayout();
  bool shown = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<TForm_PageSetup*>(QApplication::activeModalWidget());
    if (shown || dialog == nullptr || !dialog->isVisible()) return;
    shown = true;
    dialog->RadioButton_Landscape->click();
    dialog->Button_OK->click();
  });
  closer.start(10);
  Main->ShowPrinterSetup();
  closer.stop();
  EXPECT_TRUE(shown);
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
  printer.setPageLayout(before);
}

// A web project service on 127.0.0.1 that hands out the extra files by ticket: the reply for
// each ticket id, with its status.
class TTicketServer {
public:
  TTicketServer() {
    Server.Post("/download", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(Lock);
      Bodies.push_back(request.body);
      for (const auto& [ticket, reply] : Replies)
        if (request.body.rfind("ticketid=" + std::to_string(ticket) + "&", 0) == 0) {
          response.status = reply.first;
          response.set_content(reply.second, "application/octet-stream");
          return;
        }
      response.status = 404;
    });
    Port = Server.bind_to_any_port("127.0.0.1");
    Thread = std::thread([this] { Server.listen_after_bind(); });
    for (int i = 0; i < 5000 && !Server.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TTicketServer() {
    Server.stop();
    Thread.join();
  }
  void Set(int32_t ticket, int status, const std::string& body) {
    std::lock_guard lock(Lock);
    Replies[ticket] = {status, body};
  }
  std::vector<std::string> Received() {
    std::lock_guard lock(Lock);
    return Bodies;
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Port) + path;
  }

private:
  httplib::Server Server;
  std::thread Thread;
  int Port = 0;
  std::mutex Lock;
  std::map<int32_t, std::pair<int, std::string>> Replies;
  std::vector<std::string> Bodies;
};

std::string ReadWhole(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class MainModuleWebProject : public MainModule {
protected:
  void SetUp() override {
    MainModule::SetUp();
    if (GetCrashLogger() == nullptr) SetCrashLogger(std::make_unique<TCrashLogger>());
    GetCrashLogger()->ClearWarnings();
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleIntStringValueEvent>(
            "setstatus",
            [this](int32_t value, const std::string& text) {
              Statuses.push_back(value);
              EXPECT_EQ(text, "");
            }),
        "test");
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleNotifyEvent>(
            "default_loadadditionalwebstl",
            [this](TObject* sender) {
              auto* item = dynamic_cast<TMorlProjectDataHandlerEntry_AdditionalSTL*>(sender);
              ASSERT_NE(item, nullptr);
              Loaded.push_back(item);
              Files.push_back(std::filesystem::path(item->LocalFileName).filename().string() +
                              " " + ReadWhole(item->LocalFileName));
              if (item->PartName == "unreadable") throw EKorvane("not an STL file");
            }),
        "test");
  }
  void TearDown() override {
    GetCrashLogger()->ClearWarnings();
    MainModule::TearDown();
  }

  std::unique_ptr<TMorlProjectDataHandler_HTMLv1> Container(const std::string& downloadFolder) {
    TWebProjectSettings settings;
    settings.DownloadAddress = Server.Url("/download");
    settings.UploadAddress = Server.Url("/upload");
    settings.QueryAddress = Server.Url("/query");
    settings.CacheFolder = Cache.GetPath();
    settings.DownloadFolder = downloadFolder;
    settings.TimeoutMs = 5000;
    auto container = std::make_unique<TMorlProjectDataHandler_HTMLv1>(settings);
    int32_t ticket = 0;
    for (const char* name : {"bracket", "lost", "unreadable", "lid"}) {
      auto record = std::make_unique<TMorlProjectDataHandlerEntry_AdditionalSTL>();
      record->PartName = name;
      record->TicketID = ++ticket;
      record->TicketKey = 70 + ticket;
      container->AddAdditionalSTL(std::move(record));
    }
    return container;
  }

  TTicketServer Server;
  TScratchFolder Cache;
  TScratchFolder Downloads;
  std::vector<int32_t> Statuses;
  std::vector<TMorlProjectDataHandlerEntry_AdditionalSTL*> Loaded;
  std::vector<std::string> Files;
};

TEST_F(MainModuleWebProject, EachExtraFileGoesToAFreeNameAndOneThatFailsKeepsNoOtherAway) {
  Server.Set(1, 200, "solid bracket");
  Server.Set(2, 500, "server error");
  Server.Set(3, 200, "garbage");
  Server.Set(4, 200, "solid lid");
  std::ofstream(Downloads.File("externalstl1.stl")) << "kept";
  // Names that stand for anything are taken: a folder, a link that leads nowhere.
  ASSERT_TRUE(std::filesystem::create_directory(Downloads.File("externalstl2.stl")));
  std::filesystem::create_symlink(Downloads.File("nowhere"), Downloads.File("externalstl4.stl"));
  const auto container = Container(Downloads.GetPath());
  TKorvaneModule_korvane::LoadAdditionalWebSTLs(*container);

  // Through the container, one ticket after the other.
  EXPECT_EQ(Server.Received(),
            (std::vector<std::string>{"ticketid=1&ticketkey=71", "ticketid=2&ticketkey=72",
                                      "ticketid=3&ticketkey=73", "ticketid=4&ticketkey=74"}));
  // Counted up from 0 past the names in use; the name taken stays free for the next file when
  // a download fails; the container's own entries are handed to the workspace.
  EXPECT_EQ(Files, (std::vector<std::string>{"externalstl0.stl solid bracket",
                                             "externalstl3.stl garbage",
                                             "externalstl5.stl solid lid"}));
  EXPECT_EQ(Loaded, (std::vector<TMorlProjectDataHandlerEntry_AdditionalSTL*>{
                        container->GetAdditionalSTL(0), container->GetAdditionalSTL(2),
                        container->GetAdditionalSTL(3)}));
  EXPECT_EQ(ReadWhole(Downloads.File("externalstl1.stl")), "kept");
  EXPECT_EQ(container->GetAdditionalSTL(3)->LocalFileName, Downloads.File("externalstl5.stl"));
  EXPECT_TRUE(std::filesystem::is_directory(Downloads.File("externalstl2.stl")));

  // The failures are in the log, nowhere else.
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 2);
  EXPECT_EQ(GetCrashLogger()->GetWarning(0).Text,
            "The part lost of the network project could not be loaded: could not connect to "
            "server!");
  EXPECT_EQ(GetCrashLogger()->GetWarning(1).Text,
            "The part unreadable of the network project could not be loaded: not an STL file");
  EXPECT_EQ(GetCrashLogger()->GetWarning(0).Category, 4096);
  EXPECT_EQ(GetCrashLogger()->GetWarning(1).Category, 4096);
  EXPECT_TRUE(Dialogs.empty());

  // The downloads' progress went to the status bar.
  ASSERT_FALSE(Statuses.empty());
  for (const int32_t percent : Statuses) {
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
  }
  EXPECT_EQ(Statuses.back(), 100);
}

TEST_F(MainModuleWebProject, OnlyAWebProjectWithADownloadFolderLoadsExtraFiles) {
  Server.Set(1, 200, "solid bracket");
  const auto withoutFolder = Container("");
  TKorvaneModule_korvane::LoadAdditionalWebSTLs(*withoutFolder);
  Main->SaveName = Scratch.File("plain.morlproject");
  ASSERT_TRUE(Main->SaveProjectAs());
  TKorvaneModule_korvane::LoadAdditionalWebSTLs(Main->GetProject()->GetContainer());
  EXPECT_TRUE(Server.Received().empty());
  EXPECT_TRUE(Loaded.empty());
}

}  // namespace
