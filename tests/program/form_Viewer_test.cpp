#include "program/form_Viewer.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/ScopeGuard.h"
#include "foundation/Stream.h"
#include "foundation/StringResources.h"
#include "meshformats/FileImportList.h"
#include "network/VersionQuery.h"
#include "network/ZephraClient.h"
#include "network/ui/Form_ZephraExplorer.h"
#include "scene/KorvaneEngine.h"
#include "shell/DragDropHandler.h"
#include "shell/ExtensionHandler.h"
#include "shell/FileFailure.h"
#include "shell/KorvaneModule.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/KorvaneTree.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleFrameHandler.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "tests/RaisedMessage.h"
#include "tests/common/FakeZephraPlatform.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "tests/shell/WidgetApplication.h"
#include "workspace/KorvaneEngineHandler.h"
#include "workspace/KorvaneServices.h"
#include "workspace/ModuleFactory_korvane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QUrl>
#include <QTreeView>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

struct TImportCall {
  std::string Module;
  std::vector<std::string> Files;
  bool Activate;
};
std::vector<TImportCall> Imports;
bool DefaultModified = false;
int NewProjects = 0;
// Keys the active module saw: 'd' down or 'u' up with the key code; KeyHandled is its answer.
std::vector<std::pair<char, uint16_t>> KeyCalls;
bool KeyHandled = false;

// A workspace module that records what it is asked to import.
template <int N>
class TTestModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  static inline std::string Name;
  static inline int16_t Priority = 0;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = Name; }
  int16_t GetImportPriority() override { return Priority; }
  bool IsModified() override { return N == 0 && DefaultModified; }
  void NewProject() override { ++NewProjects; }
  bool KeyDown(uint16_t& key, TShiftState) override {
    KeyCalls.emplace_back('d', key);
    return KeyHandled;
  }
  bool KeyUp(uint16_t& key, TShiftState) override {
    KeyCalls.emplace_back('u', key);
    return KeyHandled;
  }
  void ImportFiles(TFileImportList* files, bool activate) override {
    TImportCall call{Name, {}, activate};
    for (int32_t i = 0; i < files->GetCount(); ++i) {
      const std::string name = std::filesystem::path(files->GetEntry(i)->FileName).filename();
      // A file named "broken…" fails as a reader fails.
      if (name.rfind("broken", 0) == 0)
        throw EFileFailure(FileFailureText(files->GetEntry(i)->FileName, "bad header"));
      call.Files.push_back(name);
    }
    Imports.push_back(call);
  }
};

// The side-frame handler the last test module was made with.
TModuleFrameHandler* LastFrameHandler = nullptr;

template <int N>
class TTestFactory : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  TKorvaneModule_Virtual* CreateModule() override {
    LastFrameHandler = GetFrameHandler();
    TKorvaneModule_Virtual* parent = GetModuleHandler()->FindModule(
        ModuleFactoryClass_korvane().GetModuleClass());
    return GetModuleHandler()->AddModule(ModuleClassOf<TTestModule<N>>(), parent);
  }
};

// A factory class for module N, owning the files of one extension.
template <int N>
class TTestFactoryClass : public TModuleFactoryClass {
public:
  TTestFactoryClass(std::string name, std::string extension)
      : Name(std::move(name)), Extension(std::move(extension)) {
    TTestModule<N>::Name = Name;
  }
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* handler,
                                         TModuleFrameHandler* frames) const override {
    return std::make_unique<TTestFactory<N>>(handler, frames);
  }
  std::string GetName() const override { return Name; }
  const TKorvaneModuleClass& GetModuleClass() const override {
    return ModuleClassOf<TTestModule<N>>();
  }
  const TModuleFactoryClass& GetParentFactoryClass() const override {
    return ModuleFactoryClass_korvane();
  }
  void RegisterFileTypes() const override {
    ExtensionHandler().AddExtension(Extension, "", "*." + Extension, Name, "", 1);
  }

private:
  std::string Name;
  std::string Extension;
};

struct TDialog {
  std::string Text;
  uint8_t Type;
  uint16_t Buttons;
};

class MainWindow : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    RegisterModuleFactory_korvane();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    Imports.clear();
    KeyCalls.clear();
    KeyHandled = false;
    DefaultModified = false;
    NewProjects = 0;
    SetMessageDialogHandler([this](const std::string& text, uint8_t type, uint16_t buttons) {
      Dialogs.push_back({text, type, buttons});
      return Answer;
    });
  }
  void TearDown() override { SetMessageDialogHandler({}); }

  std::unique_ptr<TKorvaneForm> MakeForm(std::vector<std::string> arguments = {}) {
    return std::make_unique<TKorvaneForm>(ParseCommandLine(arguments));
  }
  std::string File(const std::string& name) {
    const std::string path = Scratch.File(name);
    std::ofstream(path) << "solid x\nendsolid x\n";
    return path;
  }

  TScratchFolder Scratch;
  TScopedVariable Config{"XDG_CONFIG_HOME", Scratch.GetPath().c_str()};
  std::vector<TDialog> Dialogs;
  int32_t Answer = mrNo;
};

// The test factories are registered once per process, after the first start without them.
void RegisterTestFactories() {
  static const TTestFactoryClass<0> defaultFactory("default", "stl");
  static const TTestFactoryClass<1> laminor("laminor", "lam");
  static const TTestFactoryClass<2> first("firstthree", "ft3");
  static const TTestFactoryClass<3> second("secondthree", "st3");
  if (ModuleFactoryRegistrator().FindFactory("default") != nullptr) return;
  for (const TModuleFactoryClass* factory :
       std::initializer_list<const TModuleFactoryClass*>{&defaultFactory, &laminor, &first, &second})
    ModuleFactoryRegistrator().RegisterFactory(*factory);
}

TEST_F(MainWindow, StartsWithItsGlobalEventsModulesAndTheQueuedFiles) {
  if (ModuleFactoryRegistrator().FindFactory("default") == nullptr) {
    // Without the workspaces start-up skips "default" and "laminor" and still queues the files.
    auto form = MakeForm();
    ASSERT_NE(form->GetModuleHandler()->GetFirstModule(), nullptr);
    EXPECT_EQ(form->GetModuleHandler()->GetModuleCount(), 1);
    EXPECT_EQ(form->GetModuleHandler()->GetActiveModule(), nullptr);
    EXPECT_EQ(ModuleEventHandler().GetQueueCount(), 1);
  }
  RegisterTestFactories();
  const std::string box = File("box.stl");
  auto form = MakeForm({"/nodeveloperwarning", box});
  EXPECT_EQ(TKorvaneForm::GlobalEventNames().size(), 47u);
  for (const std::string& name : TKorvaneForm::GlobalEventNames()) {
    TModuleEvent* event = ModuleEventHandler().FindEvent(name);
    ASSERT_NE(event, nullptr) << name;
    EXPECT_EQ(event->GetGroup(), name == "moduleexists" ? "general" : "global") << name;
  }

  TKorvaneModuleHandler* handler = form->GetModuleHandler();
  ASSERT_EQ(handler->GetModuleCount(), 3);
  // "korvane_newproject" reached both workspaces.
  EXPECT_EQ(NewProjects, 2);
  EXPECT_EQ(handler->GetActiveModule(), handler->FindModule(ModuleClassOf<TTestModule<0>>()));
  EXPECT_NE(handler->FindModule(ModuleClassOf<TTestModule<1>>()), nullptr);
  EXPECT_EQ(form->windowTitle().toStdString(), "korvane 7.4");

  ASSERT_EQ(ModuleEventHandler().GetQueueCount(), 1);
  ModuleEventHandler().ProcessQueue();
  ASSERT_EQ(Imports.size(), 1u);
  EXPECT_EQ(Imports[0].Module, "default");
  EXPECT_EQ(Imports[0].Files, std::vector<std::string>{"box.stl"});
  EXPECT_TRUE(Imports[0].Activate);
  // The first file names the project.
  std::string suggested;
  ModuleEventHandler().CallGetText("korvane_getsuggestedprojectname", suggested);
  EXPECT_EQ(suggested, "box.morlproject");

  const auto moduleExists = [](const std::string& name) {
    auto* event = dynamic_cast<TModuleGetBooleanFromStringValueEvent*>(
        ModuleEventHandler().FindEvent("moduleexists"));
    return event->GetCallback()(name);
  };
  EXPECT_TRUE(moduleExists("laminor"));
  EXPECT_FALSE(moduleExists("firstthree"));
  EXPECT_FALSE(moduleExists("nosuchmodule"));
  EXPECT_EQ(RaisedMessage([&] { form->OpenModule("nosuchmodule"); }),
            "Wanted to Launch unregistered module: nosuchmodule");
  EXPECT_EQ(RaisedMessage([&] { form->FindModuleByName("nosuchmodule"); }),
            "Wanted to Use unregistered module: nosuchmodule");
  EXPECT_TRUE(ModuleEventHandler().CallSimple("korvane_updateundomenu"));
}

TEST_F(MainWindow, TheFrameAndMenuEventsAnswerTheShownFramesAndTheMenuBar) {
  RegisterTestFactories();
  auto form = MakeForm();
  ModuleEventHandler().ProcessQueue();
  const auto ask = [](const char* name) -> QWidget* {
    auto* event =
        dynamic_cast<TModuleGetObjectFromIntValueEvent*>(ModuleEventHandler().FindEvent(name));
    if (event == nullptr) {
      ADD_FAILURE() << name << " is no get-object-from-integer event";
      return nullptr;
    }
    return event->GetCallback()(7);
  };
  ASSERT_NE(LastFrameHandler, nullptr);
  auto* side = new QWidget;
  LastFrameHandler->AddFrame("default", side);
  // The active workspace is "default": its frame is the one shown.
  ModuleEventHandler().CallSimple("showcurrentframe");
  EXPECT_EQ(ask("getcurrentcontextframe"), side);

  TModuleContentFrameHandler* contents = form->GetModuleHandler()->GetContentFrameHandler();
  ASSERT_NE(contents, nullptr);
  auto* content = new QWidget;
  contents->AddFrame(content, 42);
  contents->ShowFrame(42);
  EXPECT_EQ(ask("getcurrentcontentframe"), content);

  ASSERT_NE(form->menuBar(), nullptr);
  EXPECT_EQ(ask("getcurrentmainmenu"), form->menuBar());
}

TEST_F(MainWindow, TheIPCServerSwitchSuppressesTheVersionComparison) {
  const TScopeGuard reset([] { SuppressUpdateCheck = false; });
  {
    auto form = MakeForm();
    EXPECT_FALSE(SuppressUpdateCheck);
    EXPECT_EQ(CompareOnlineVersion({8, 0, 0}), 0);
  }
  auto form = MakeForm({"/ipcserver=peer"});
  EXPECT_TRUE(SuppressUpdateCheck);
  EXPECT_EQ(CompareOnlineVersion({8, 0, 0}), 1);
}

TEST_F(MainWindow, AddFilesActivatesThePriorityModuleOrTheOneWithMostFiles) {
  RegisterTestFactories();
  auto form = MakeForm();
  ModuleEventHandler().ProcessQueue();
  TTestModule<2>::Priority = 3;
  TTestModule<3>::Priority = 3;
  struct Case {
    std::vector<std::string> files;
    std::string activated;
  };
  const Case cases[] = {
      // A priority-3 module wins over more files; of two such modules the later one.
      {{"a.stl", "b.stl", "c.ft3"}, "firstthree"},
      {{"c.st3", "a.stl", "d.ft3"}, "firstthree"},
      {{"d.ft3", "c.st3"}, "secondthree"},
      // Else the first with the most entries; a later one only with strictly more.
      {{"a.stl", "e.lam"}, "default"},
      {{"e.lam", "a.stl"}, "laminor"},
      {{"e.lam", "a.stl", "b.stl"}, "default"},
      // Missing files and unknown extensions are skipped.
      {{"missing.stl", "x.unknown"}, ""},
  };
  for (const auto& c : cases) {
    Imports.clear();
    TFileImportList files;
    for (const std::string& name : c.files)
      files.Add(name.rfind("missing", 0) == 0 ? Scratch.File(name) : File(name));
    form->AddFiles(&files);
    std::string activated;
    for (const TImportCall& call : Imports)
      if (call.Activate) activated = call.Module;
    EXPECT_EQ(activated, c.activated) << testing::PrintToString(c.files);
  }
  TTestModule<2>::Priority = 0;
  TTestModule<3>::Priority = 0;

  // A dropped name that cannot be added gives one error; the others are imported.
  Imports.clear();
  Dialogs.clear();
  form->FormDropFiles({"", File("dropped.stl")});
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, "Could not open the file : empty file name");
  EXPECT_EQ(Dialogs[0].Type, mtError);
  EXPECT_EQ(Dialogs[0].Buttons, mbOK);
  ASSERT_EQ(Imports.size(), 1u);
  EXPECT_EQ(Imports[0].Files, std::vector<std::string>{"dropped.stl"});
}

TEST_F(MainWindow, FilesThatNothingReadsAreNamedWithTheReasonAndNameNoProject) {
  RegisterTestFactories();
  // On the command line: the scene stays empty and untitled, and the user is told why.
  const std::string notes = File("notes.xyz");
  auto form = MakeForm({notes});
  ModuleEventHandler().ProcessQueue();
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text,
            "Could not open the file " + notes + ": korvane does not read files of the type XYZ");
  EXPECT_EQ(Dialogs[0].Type, mtError);
  EXPECT_EQ(Dialogs[0].Buttons, mbOK);
  EXPECT_TRUE(Imports.empty());
  std::string suggested;
  ModuleEventHandler().CallGetText("korvane_getsuggestedprojectname", suggested);
  EXPECT_EQ(suggested, "");
  EXPECT_EQ(form->windowTitle().toStdString(), "korvane 7.4");

  // Dropped or opened together: one message names each file left out, in the order given, and
  // the others are imported. A project type that korvane does not open is one of them, an
  // empty file of it as well.
  Dialogs.clear();
  std::filesystem::create_directory(Scratch.File("folder.stl"));
  std::ofstream(Scratch.File("web.netproject"));
  TFileImportList files;
  for (const std::string& name : {Scratch.File("missing.stl"), File("a.stl"),
                                  Scratch.File("folder.stl"), File("README"),
                                  Scratch.File("web.netproject"), File("b.XYZ")})
    files.Add(name);
  form->AddFiles(&files);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text,
            "Could not open the file " + Scratch.File("missing.stl") +
                ": the file does not exist\n"
                "Could not open the file " + Scratch.File("folder.stl") +
                ": it is a folder, not a file\n"
                "Could not open the file " + Scratch.File("README") +
                ": the file name has no extension that tells korvane its type\n"
                "Could not open the file " + Scratch.File("web.netproject") +
                ": korvane does not read files of the type NETPROJECT\n"
                "Could not open the file " + Scratch.File("b.XYZ") +
                ": korvane does not read files of the type XYZ");
  for (const TDialog& dialog : Dialogs) EXPECT_EQ(dialog.Buttons, mbOK);
  ASSERT_EQ(Imports.size(), 1u);
  EXPECT_EQ(Imports[0].Files, std::vector<std::string>{"a.stl"});
  // The first file that a module takes names the project.
  ModuleEventHandler().CallGetText("korvane_getsuggestedprojectname", suggested);
  EXPECT_EQ(suggested, "a.morlproject");
}

TEST_F(MainWindow, OnlyAModifiedProjectAsksBeforeClosing) {
  RegisterTestFactories();
  auto form = MakeForm();
  bool saveResult = false;
  int saves = 0;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleGetBooleanFromSimpleEvent>("korvane_saveproject",
                                                         [&] {
                                                           ++saves;
                                                           return saveResult;
                                                         }),
      "korvane");
  struct Case {
    bool modified;
    int32_t answer;
    bool saveSucceeds;
    bool asked;
    int saves;
    bool closes;
  };
  const Case cases[] = {
      {false, mrCancel, false, false, 0, true},
      {true, mrCancel, false, true, 0, false},
      {true, mrYes, false, true, 1, false},
      {true, mrYes, true, true, 1, true},
      {true, mrNo, false, true, 0, true},
  };
  for (const auto& c : cases) {
    DefaultModified = c.modified;
    Answer = c.answer;
    saveResult = c.saveSucceeds;
    saves = 0;
    Dialogs.clear();
    EXPECT_EQ(form->CloseQuery(), c.closes);
    ASSERT_EQ(Dialogs.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(Dialogs[0].Text, "The project has changed. Do you want to save it?");
      EXPECT_EQ(Dialogs[0].Buttons, mbYes | mbNo | mbCancel);
    }
    EXPECT_EQ(saves, c.saves);
  }

  // "exit" closes at the next idle pass, after the question.
  DefaultModified = false;
  form->show();
  ModuleEventHandler().CallSimple("exit");
  EXPECT_TRUE(form->isVisible());
  form->ApplicationEventsIdle();
  EXPECT_FALSE(form->isVisible());

  // "quitkorvane" closes without a question.
  DefaultModified = true;
  Dialogs.clear();
  form->show();
  ModuleEventHandler().CallSimple("quitkorvane");
  EXPECT_TRUE(Dialogs.empty());
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindow, ATerminationSignalCancelsTheOpenDialogsThenClosesTheWindow) {
  RegisterTestFactories();
  // Dialogs open one inside the other when the signal comes; the outer one, cancelled, asks
  // one more question, which is cancelled in its turn.
  struct Case {
    const char* Name;
    bool Nested;
    bool AsksAfterCancel;
  };
  const Case cases[] = {{"one dialog", false, false},
                        {"a dialog over a dialog", true, false},
                        {"a question after the cancel", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Scratch.File("korvane/registry.txt"));
    auto form = MakeForm();
    form->show();
    std::vector<int> results;
    {
      QObject owner;  // the handlers go back to the default with it
      CloseOnTerminationSignals(*form, owner);
      const auto raiseInTheLoop = [] { QTimer::singleShot(0, [] { std::raise(SIGTERM); }); };
      QTimer::singleShot(0, form.get(), [&] {
        QDialog outer(form.get());
        if (c.Nested)
          QTimer::singleShot(0, &outer, [&] {
            QDialog inner(&outer);
            raiseInTheLoop();
            results.push_back(inner.exec());
          });
        else
          raiseInTheLoop();
        results.push_back(outer.exec());
        if (c.AsksAfterCancel) {
          QDialog question(form.get());
          results.push_back(question.exec());
        }
      });
      const QDeadlineTimer deadline(20000);
      while (form->isVisible() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(results, std::vector<int>(c.Nested || c.AsksAfterCancel ? 2 : 1, QDialog::Rejected));
    std::ifstream settings(Scratch.File("korvane/registry.txt"));
    std::stringstream text;
    text << settings.rdbuf();
    EXPECT_NE(text.str().find("mainformwidth="), std::string::npos);
  }
}

TEST_F(MainWindow, ASignalUnderTheSaveQuestionLeavesTheQuestionToTheUser) {
  RegisterTestFactories();
  // The question stands when a termination signal comes (the first close was a signal's, or
  // the user's); the user answers it once the signal has been served.
  struct Case {
    const char* Name;
    bool FirstCloseBySignal;
  };
  for (const Case& c : {Case{"asked on a signal", true}, Case{"asked on the user's close", false}}) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Scratch.File("korvane/registry.txt"));
    auto form = MakeForm();
    form->show();
    DefaultModified = true;
    int questions = 0;
    QDialog* question = nullptr;
    SetMessageDialogHandler([&](const std::string& text, uint8_t, uint16_t) -> int32_t {
      EXPECT_EQ(text, "The project has changed. Do you want to save it?");
      // A question asked again would go on for ever: the second is answered at once.
      if (++questions > 1) return mrNo;
      QDialog dialog(form.get());
      question = &dialog;
      QTimer::singleShot(0, &dialog, [] { std::raise(SIGTERM); });
      const int result = dialog.exec();
      question = nullptr;
      return result == QDialog::Accepted ? mrNo : mrCancel;
    });
    {
      QObject owner;  // the handlers go back to the default with it
      CloseOnTerminationSignals(*form, owner);
      auto* notifier = owner.findChild<QSocketNotifier*>();
      ASSERT_NE(notifier, nullptr);
      // Connected after the window's handler, so it runs once the signal has been served.
      QObject::connect(notifier, &QSocketNotifier::activated, &owner, [&question] {
        if (question != nullptr && question->isVisible()) question->accept();
      });
      if (c.FirstCloseBySignal)
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
      else
        QTimer::singleShot(0, form.get(), [&form] { form->close(); });
      const QDeadlineTimer deadline(20000);
      while (form->isVisible() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(form->isVisible());
    std::ifstream settings(Scratch.File("korvane/registry.txt"));
    std::stringstream text;
    text << settings.rdbuf();
    EXPECT_NE(text.str().find("mainformwidth="), std::string::npos);
    DefaultModified = false;
  }
}

TEST_F(MainWindow, ACloseRequestedWhileTheSaveQuestionIsOpenAsksNothingMore) {
  RegisterTestFactories();
  // The second request comes from the question's own event loop, as the window system's do
  // while a close key is held; the one answer given then ends the close.
  struct Case {
    const char* Name;
    bool AsCloseEvent;  // else through QWidget::close
    bool Answered;      // No, else Cancel
  };
  const Case cases[] = {
      {"a close event, then No", true, true},
      {"a close event, then Cancel", true, false},
      {"close(), then No", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto form = MakeForm();
    form->show();
    DefaultModified = true;
    int questions = 0;
    SetMessageDialogHandler([&](const std::string& text, uint8_t, uint16_t) -> int32_t {
      EXPECT_EQ(text, "The project has changed. Do you want to save it?");
      // A question asked inside the first is answered at once as the user answers the first.
      if (++questions > 1) return c.Answered ? mrNo : mrCancel;
      QDialog dialog(form.get());
      QTimer::singleShot(0, &dialog, [&] {
        if (c.AsCloseEvent) {
          QCloseEvent again;
          QApplication::sendEvent(form.get(), &again);
        } else {
          form->close();
        }
        if (c.Answered)
          dialog.accept();
        else
          dialog.reject();
      });
      return dialog.exec() == QDialog::Accepted ? mrNo : mrCancel;
    });
    form->close();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(form->isVisible(), !c.Answered);
    EXPECT_FALSE(form->IsAskingToClose());
    if (!c.Answered) {
      // Cancelled, the next close is the user's again and asks once more.
      SetMessageDialogHandler([&](const std::string&, uint8_t, uint16_t) -> int32_t {
        ++questions;
        return mrNo;
      });
      form->close();
      EXPECT_EQ(questions, 2);
      EXPECT_FALSE(form->isVisible());
    }
    DefaultModified = false;
  }
}

TEST_F(MainWindow, SettingsThatCannotBeSavedAtASignalGoToStderrWithoutADialog) {
  RegisterTestFactories();
  // A plain file stands where the settings folder belongs.
  const std::string blocker = Scratch.File("korvane");
  std::ofstream(blocker) << "not a folder";
  auto form = MakeForm();
  form->show();
  Dialogs.clear();
  testing::internal::CaptureStderr();
  {
    QObject owner;
    CloseOnTerminationSignals(*form, owner);
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    const QDeadlineTimer deadline(20000);
    while (form->isVisible() && !deadline.hasExpired())
      QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(Dialogs.empty());
  const std::string expected = "korvane: Could not create the settings folder " + blocker + ": ";
  EXPECT_NE(logged.find(expected), std::string::npos) << logged;
}

TEST_F(MainWindow, SettingsThatCannotBeSavedAreShownAndTheWindowStillCloses) {
  // A plain file stands where the settings folder belongs.
  const std::string blocker = Scratch.File("korvane");
  std::ofstream(blocker) << "not a folder";
  auto form = MakeForm();
  Dialogs.clear();
  EXPECT_TRUE(form->CloseQuery());
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Type, mtError);
  EXPECT_EQ(Dialogs[0].Buttons, mbOK);
  const std::string expected = "Could not create the settings folder " + blocker + ": ";
  EXPECT_EQ(Dialogs[0].Text.substr(0, expected.size()), expected);
}

TEST_F(MainWindow, TheFirstIdlePassKeepsTheSessionAliveAndAnIdleProgramSleeps) {
  RegisterTestFactories();
  auto form = MakeForm();
  int keepAlive = 0;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("korvane_keepalivenetprojectsession",
                                           [&] { ++keepAlive; }),
      "korvane");
  form->ApplicationEventsIdle();
  EXPECT_EQ(keepAlive, 1);
  form->ApplicationEventsIdle();
  EXPECT_EQ(keepAlive, 1);

  // Without input an idle program waits: a few passes in a quarter second, not thousands.
  // A tick every 50 ms wakes the loop; each wake-up gives one pass.
  const int32_t before = form->GetIdlePassCount();
  QTimer tick;
  tick.start(50);
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 250) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_GT(form->GetIdlePassCount() - before, 0);
  EXPECT_LT(form->GetIdlePassCount() - before, 20);
  ModuleEventHandler().UnregisterEvent("korvane_keepalivenetprojectsession");
}

TEST_F(MainWindow, AsksForANewerVersionAtStartUnlessSwitchedOff) {
  // The main module's handler of "korvane_checkforupdates" asks the version query; a counting
  // one stands in for the version service.
  RegisterTestFactories();
  std::atomic<int> queries{0};
  TKorvaneServices::VersionQuery() = [&queries](const TVersionQueryOptions&) {
    ++queries;
    return TVersionRecord{7, 4, 0};
  };
  const TScopeGuard restore([] {
    TKorvaneServices::VersionQuery() = [](const TVersionQueryOptions& options) {
      return QueryOnlineVersion(options);
    };
  });
  struct Case {
    const char* Variable;  // KORVANE_NO_UPDATE_CHECK; nullptr: not set
    const char* Setting;   // "default"/"checkforupdatesatstart"
    int Queries;
  };
  const Case cases[] = {
      {nullptr, "1", 1}, {"0", "1", 1}, {"", "1", 1}, {"1", "1", 0}, {"yes", "1", 0},
      {nullptr, "0", 0},
  };
  std::filesystem::create_directories(Scratch.GetPath() + "/korvane");
  for (const Case& c : cases) {
    // A check long ago: the handler asks the service unless the window never fires the event.
    std::ofstream(Scratch.GetPath() + "/korvane/registry.txt")
        << "[Software\\Korvane7\\default]\nlastupdatecheck=0\ncheckforupdatesatstart="
        << c.Setting << "\n";
    const TScopedVariable variable("KORVANE_NO_UPDATE_CHECK", c.Variable);
    queries = 0;
    auto form = MakeForm();
    // Not before the window is shown.
    TKorvaneServices::WaitForCheckForUpdatesAtStart();
    EXPECT_EQ(queries, 0);
    form->show();
    TKorvaneServices::WaitForCheckForUpdatesAtStart();
    EXPECT_EQ(queries, c.Queries) << (c.Variable ? c.Variable : "unset") << " " << c.Setting;
  }
  // The same version online asks the user nothing.
  EXPECT_TRUE(Dialogs.empty());
}

TEST_F(MainWindow, StoredSettingsPlaceTheWindowAndTheContextArea) {
  std::filesystem::create_directories(Scratch.GetPath() + "/korvane");
  std::ofstream(Scratch.GetPath() + "/korvane/registry.txt")
      << "[Software\\Korvane7\\general]\nshowcontextenv=0\n"
      << "[Software\\Korvane7\\general_mainform]\nmainformleft=-5000\nmainformtop=20\n"
      << "mainformwidth=700\nmainformheight=500\n";
  auto form = MakeForm();
  form->show();
  EXPECT_FALSE(form->IsContextAreaShown());
  EXPECT_EQ(ConfigHandler().GetInt("general_mainform", "mainformleft"), 0);
  EXPECT_EQ(ConfigHandler().GetInt("general_mainform", "mainformtop"), 20);
  EXPECT_EQ(ConfigHandler().GetInt("general_mainform", "mainformwidth"), 700);
  // The window keeps its minimum size.
  EXPECT_EQ(form->width(), 960);

  struct Case {
    std::function<void()> action;
    bool shown;
  };
  const Case cases[] = {
      {[] { ModuleEventHandler().CallIntValue("showmenubar", 1); }, true},
      {[] { ModuleEventHandler().CallIntValue("showmenubar", 2); }, false},
      {[&] { EXPECT_TRUE(form->ApplicationEventsShortCut(Qt::Key_F10, Qt::NoModifier)); }, true},
      {[&] { EXPECT_FALSE(form->ApplicationEventsShortCut(Qt::Key_F9, Qt::NoModifier)); }, true},
      {[&] { EXPECT_TRUE(form->ApplicationEventsShortCut(Qt::Key_F10, Qt::NoModifier)); }, false},
      {[&] { form->ToggleContextArea(); }, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].action();
    EXPECT_EQ(form->IsContextAreaShown(), cases[i].shown) << i;
    EXPECT_EQ(ConfigHandler().GetBool("general", "showcontextenv"), cases[i].shown) << i;
  }
}

// The context area keeps its designed width, and grows where the side frame on show needs more
// room for its texts; collapsed it is the strip alone, and shown again as wide as before.
TEST_F(MainWindow, TheContextAreaGrowsToTheRoomItsSideFrameNeeds) {
  auto form = MakeForm();
  form->show();
  QApplication::processEvents();
  ASSERT_TRUE(form->IsContextAreaShown());
  struct Case {
    const char* Name;
    int LabelWidth;
  };
  for (const Case& c : {Case{"narrow", 100}, Case{"wide", 480}}) {
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    auto* label = new QLabel(frame);
    label->setMinimumWidth(c.LabelWidth);
    layout->addWidget(label);
    form->GetFrameHandler()->AddFrame(c.Name, frame);
  }
  for (const Case& c : {Case{"wide", 480}, Case{"narrow", 100}, Case{"wide", 480}}) {
    SCOPED_TRACE(c.Name);
    form->GetFrameHandler()->ShowFrame(c.Name);
    QApplication::processEvents();
    QWidget* frame = form->GetFrameHandler()->FindFrame(c.Name);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_GE(frame->width(), frame->minimumSizeHint().width());
    // The context area is the splitter's second widget: never below its designed 350 pixels.
    auto* splitter = form->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    EXPECT_GE(splitter->widget(1)->width(), 350);
  }
  form->ToggleContextArea();
  QApplication::processEvents();
  EXPECT_FALSE(form->IsContextAreaShown());
  form->ToggleContextArea();
  QApplication::processEvents();
  QWidget* wide = form->GetFrameHandler()->FindFrame("wide");
  EXPECT_GE(wide->width(), wide->minimumSizeHint().width());
}

TEST_F(MainWindow, AnExceptionIsLoggedAndShownWithIgnoreAndClose) {
  auto form = MakeForm();
  form->show();
  const int32_t before = GetCrashLogger()->GetWarningCount();
  for (const int32_t answer : {mrIgnore, mrClose}) {
    Dialogs.clear();
    Answer = answer;
    const EKorvane error("part file is damaged");
    form->ApplicationEventsException(&error, error.what());
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Text, "part file is damaged");
    EXPECT_EQ(Dialogs[0].Type, mtError);
    EXPECT_EQ(Dialogs[0].Buttons, mbIgnore | mbClose);
    EXPECT_EQ(form->isVisible(), answer == mrIgnore);
  }
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), before + 2);
  const TCrashLoggerWarning warning = GetCrashLogger()->GetWarning(before);
  EXPECT_EQ(warning.Text, "part file is damaged");
  EXPECT_EQ(warning.Category, 4096);
  EXPECT_EQ(warning.Level, 3);
}

TEST_F(MainWindow, AnExceptionFromAQueuedEventIsShownAndTheProgramGoesOn) {
  RegisterTestFactories();
  auto form = MakeForm();
  form->show();
  ModuleEventHandler().ProcessQueue();
  int later = 0;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>(
          "test_fails", [] { throw EKorvane("Wanted to Launch unregistered module: boolean"); }),
      "test");
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("test_later", [&later] { ++later; }), "test");
  const TScopeGuard forget([] {
    ModuleEventHandler().UnregisterEvent("test_fails");
    ModuleEventHandler().UnregisterEvent("test_later");
  });
  // The events fire in the idle pass, outside any Qt event handler.
  ModuleEventHandler().QueueSimple("test_fails");
  ModuleEventHandler().QueueSimple("test_later");
  Answer = mrIgnore;
  Dialogs.clear();
  QTimer tick;
  tick.start(20);
  QElapsedTimer timer;
  timer.start();
  while ((Dialogs.empty() || later == 0) && timer.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, "Wanted to Launch unregistered module: boolean");
  EXPECT_EQ(Dialogs[0].Type, mtError);
  EXPECT_EQ(Dialogs[0].Buttons, mbIgnore | mbClose);
  // The queue goes on after the failing event, and the window stays.
  EXPECT_EQ(later, 1);
  EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindow, AFileThatCannotBeReadIsShownWithOKOnlyAndTheOtherFilesAreImported) {
  RegisterTestFactories();
  auto form = MakeForm();
  form->show();
  ModuleEventHandler().ProcessQueue();
  Imports.clear();
  Dialogs.clear();
  Answer = mrOk;
  TFileImportList files;
  files.Add(File("broken.stl"));
  files.Add(File("slices.lam"));
  form->AddFiles(&files);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0].Text, "Could not open the file " + Scratch.File("broken.stl") +
                                 ": the file is damaged or is not in the STL format (bad header)");
  EXPECT_EQ(Dialogs[0].Type, mtError);
  EXPECT_EQ(Dialogs[0].Buttons, mbOK);
  ASSERT_EQ(Imports.size(), 1u);
  EXPECT_EQ(Imports[0].Files, std::vector<std::string>{"slices.lam"});
  EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindow, CloseInTheErrorDialogStillAsksToSaveAChangedProject) {
  RegisterTestFactories();
  auto form = MakeForm();
  form->show();
  DefaultModified = true;
  std::vector<int32_t> answers = {mrClose, mrCancel};
  SetMessageDialogHandler([&](const std::string& text, uint8_t type, uint16_t buttons) {
    Dialogs.push_back({text, type, buttons});
    const int32_t answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  });
  const EKorvane error("something failed");
  form->ApplicationEventsException(&error, error.what());
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Dialogs[1].Text, "The project has changed. Do you want to save it?");
  // Cancel keeps the window and the project.
  EXPECT_TRUE(form->isVisible());
  DefaultModified = false;
}

// A model-tree row that records what the main window hands it.
class TProbeEntry : public TKorvaneTreeEntry {
public:
  using TKorvaneTreeEntry::TKorvaneTreeEntry;
  bool MouseDown(TMouseButton, TShiftState, QPoint) override {
    ++Presses;
    return HandlesMouseDown;
  }
  void DblClick(QPoint) override { ++DoubleClicks; }
  void MouseUp(QMenu* popup) override {
    ++PopupFills;
    popup->addAction("rename");
  }
  bool CanHaveChildren() const override { return true; }
  void Focused() override { ++Focuses; }
  void Checked() override { ++Checks; }
  void Expanding(bool& allowed) override {
    ++Expansions;
    allowed = AllowsExpanding;
  }
  void GetHint(QPoint, int32_t, std::string& hint) override { hint = Hint; }
  bool AddDragItems(TDragDropHandler* handler) override;
  bool AcceptsDrop(TDragDropHandler* handler) override {
    return Accepts && handler->GetItemCount() > 0;
  }
  void Drop(TDragDropHandler* handler) override { Dropped.push_back(handler->GetItemCount()); }

  bool HandlesMouseDown = false;
  int Presses = 0;
  int DoubleClicks = 0;
  int PopupFills = 0;
  int Focuses = 0;
  int Checks = 0;
  int Expansions = 0;
  bool AllowsExpanding = true;
  std::string Hint;
  int DragCollections = 0;
  bool Accepts = false;
  std::vector<int32_t> Dropped;
};

class TProbeDragItem : public TDragDropItem {
public:
  int32_t GetItemKind() const override { return 10; }
};

// A selected row carries one part.
bool TProbeEntry::AddDragItems(TDragDropHandler* handler) {
  ++DragCollections;
  if (!IsSelected()) return false;
  handler->AddItem(new TProbeDragItem);
  return true;
}

// Sends a drag move (or, with drop set, the drop) of the given data to the tree at the point;
// true when the tree accepted it. With enter set, the drag first enters the tree there, as
// every drag does before it moves.
bool DragOnTree(TKorvaneForm& form, QMimeData& data, QPoint at, bool drop = false,
                bool enter = false) {
  QWidget* viewport = form.GetModelTree()->viewport();
  if (enter) {
    QDragEnterEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
    if (!event.isAccepted()) return false;
  }
  if (drop) {
    QDropEvent event(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
    return event.isAccepted();
  }
  QDragMoveEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &event);
  return event.isAccepted();
}

// A row that, as the workspace's part rows do through the events they fire, looks for the
// engines while it is taken out of the model tree.
class TEngineAskingEntry : public TKorvaneTreeEntry {
public:
  TEngineAskingEntry(TKorvaneTreeHandler* handler, int32_t& engines)
      : TKorvaneTreeEntry(handler), Engines(engines) {}
  ~TEngineAskingEntry() override { Engines = KorvaneEngineHandler().GetEngineCount(); }

private:
  int32_t& Engines;
};

TEST_F(MainWindow, AtShutDownTheRowsGoWhileTheEnginesAreStillKnown) {
  int32_t engines = -1;
  {
    auto form = MakeForm();
    ASSERT_GT(KorvaneEngineHandler().GetEngineCount(), 0);
    TKorvaneTreeHandler* tree = form->GetModuleHandler()->GetModelTreeHandler();
    tree->AddEntry(new TEngineAskingEntry(tree, engines), nullptr);
  }
  EXPECT_GT(engines, 0);
  EXPECT_EQ(KorvaneEngineHandler().GetEngineCount(), 0);
}

TEST_F(MainWindow, TreeRowsGetTheirPopupAndDoubleClicks) {
  auto form = MakeForm();
  form->show();
  TKorvaneTreeHandler* tree = form->GetModuleHandler()->GetModelTreeHandler();
  auto* entry = static_cast<TProbeEntry*>(tree->AddEntry(new TProbeEntry(tree), nullptr));
  const QModelIndex index = tree->GetTree()->IndexOf(entry->GetNode());
  const QPoint row = form->GetModelTree()->visualRect(index).center();
  ASSERT_FALSE(row.isNull());

  // A right press selects the row; the release opens the popup only close to the press.
  form->VirtualTreeMouseDown(Qt::RightButton, row);
  EXPECT_EQ(tree->GetFocusedEntry(), entry);
  form->VirtualTreeMouseUp(Qt::RightButton, row + QPoint(5, 0));
  EXPECT_EQ(entry->PopupFills, 0);
  form->VirtualTreeMouseUp(Qt::RightButton, row + QPoint(4, 4));
  EXPECT_EQ(entry->PopupFills, 1);
  EXPECT_EQ(form->GetTreePopupMenu()->actions().size(), 1);
  form->GetTreePopupMenu()->hide();

  // A double click after a mouse-down the row handled only arms the next one.
  entry->HandlesMouseDown = true;
  form->VirtualTreeMouseDown(Qt::LeftButton, row);
  form->VirtualTreeDblClick();
  EXPECT_EQ(entry->DoubleClicks, 0);
  form->VirtualTreeDblClick();
  EXPECT_EQ(entry->DoubleClicks, 1);
  entry->HandlesMouseDown = false;
  form->VirtualTreeMouseDown(Qt::LeftButton, row);
  form->VirtualTreeDblClick();
  EXPECT_EQ(entry->DoubleClicks, 2);
}

// A press the row uses (its visibility icon) leaves the selection alone, and the second press of
// a double click is a press the row sees too; other presses select the row.
TEST_F(MainWindow, APressTheRowUsesDoesNotSelectIt) {
  auto form = MakeForm();
  form->show();
  TKorvaneTreeHandler* tree = form->GetModuleHandler()->GetModelTreeHandler();
  auto* entry = static_cast<TProbeEntry*>(tree->AddEntry(new TProbeEntry(tree), nullptr));
  QTreeView* view = form->GetModelTree();
  const QModelIndex index = tree->GetTree()->IndexOf(entry->GetNode());
  const QPoint row = view->visualRect(index).center();
  const auto send = [view, row](QEvent::Type type) {
    QMouseEvent event(type, QPointF(row), view->viewport()->mapToGlobal(QPointF(row)),
                      Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
  };
  struct Case {
    bool Handles;
    bool Double;
    bool Selected;
    int Presses;
    int DoubleClicks;
  };
  for (const Case c : {Case{true, false, false, 1, 0}, Case{true, true, false, 2, 0},
                       Case{false, false, true, 1, 0}, Case{false, true, true, 2, 1}}) {
    entry->HandlesMouseDown = c.Handles;
    entry->Presses = 0;
    entry->DoubleClicks = 0;
    view->selectionModel()->clearSelection();
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    if (c.Double) {
      send(QEvent::MouseButtonDblClick);
      send(QEvent::MouseButtonRelease);
    }
    EXPECT_EQ(view->selectionModel()->isSelected(index), c.Selected) << c.Handles << c.Double;
    EXPECT_EQ(entry->Presses, c.Presses) << c.Handles << c.Double;
    EXPECT_EQ(entry->DoubleClicks, c.DoubleClicks) << c.Handles << c.Double;
  }
}

TEST_F(MainWindow, RowsAreDraggedOntoTheRowsThatAcceptThem) {
  RegisterTestFactories();
  auto form = MakeForm();
  form->show();
  TKorvaneTreeHandler* tree = form->GetModuleHandler()->GetModelTreeHandler();
  TDragDropHandler* drag = form->GetModuleHandler()->GetDragDropHandler();
  auto* source = static_cast<TProbeEntry*>(tree->AddEntry(new TProbeEntry(tree), nullptr));
  auto* target = static_cast<TProbeEntry*>(tree->AddEntry(new TProbeEntry(tree), nullptr));
  target->Accepts = true;
  const auto rowOf = [&](TProbeEntry* entry) {
    return form->GetModelTree()->visualRect(tree->GetTree()->IndexOf(entry->GetNode())).center();
  };
  const QPoint empty(rowOf(target).x(), form->GetModelTree()->viewport()->height() - 2);
  ASSERT_EQ(form->GetModelTree()->indexAt(empty), QModelIndex());
  form->VirtualTreeMouseDown(Qt::LeftButton, rowOf(source));
  source->SelectNode();
  QMimeData rows;
  rows.setData(tree->GetTree()->mimeTypes().value(0), QByteArray());

  // The first drag-over collects what every row carries; later ones only ask the row below.
  struct Step {
    QPoint at;
    bool accepted;
  };
  const Step steps[] = {{rowOf(source), false}, {rowOf(target), true}, {empty, false},
                        {rowOf(target), true}};
  ASSERT_FALSE(DragOnTree(*form, rows, rowOf(source), false, true));
  for (const Step& step : steps)
    EXPECT_EQ(DragOnTree(*form, rows, step.at), step.accepted) << step.at.y();
  EXPECT_EQ(source->DragCollections, 1);
  EXPECT_EQ(target->DragCollections, 1);
  EXPECT_TRUE(drag->GetDragging());

  EXPECT_TRUE(DragOnTree(*form, rows, rowOf(target), true));
  EXPECT_EQ(target->Dropped, std::vector<int32_t>{1});
  EXPECT_TRUE(source->Dropped.empty());
  EXPECT_EQ(tree->GetTree()->rowCount(QModelIndex()), 2);

  // The next press in the tree ends the drag; the next drag collects anew.
  form->VirtualTreeMouseDown(Qt::LeftButton, rowOf(source));
  EXPECT_FALSE(drag->GetDragging());
  EXPECT_EQ(drag->GetItemCount(), 0);
  EXPECT_TRUE(DragOnTree(*form, rows, rowOf(target), false, true));
  EXPECT_EQ(source->DragCollections, 2);
  EXPECT_TRUE(DragOnTree(*form, rows, rowOf(target), true));
  EXPECT_EQ(target->Dropped, (std::vector<int32_t>{1, 1}));

  // Files dragged in from outside are the window's: imported, never offered to the rows.
  form->VirtualTreeMouseDown(Qt::LeftButton, rowOf(source));
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(File("dropped.stl")))});
  EXPECT_TRUE(DragOnTree(*form, files, rowOf(target), false, true));
  EXPECT_FALSE(drag->GetDragging());
  EXPECT_TRUE(DragOnTree(*form, files, rowOf(target), true));
  EXPECT_EQ(target->Dropped.size(), 2u);
  ASSERT_EQ(Imports.size(), 1u);
  EXPECT_EQ(Imports[0].Files, std::vector<std::string>{"dropped.stl"});
}

TEST_F(MainWindow, TreeFocusChecksExpansionAndHintsReachTheRows) {
  auto form = MakeForm();
  form->show();
  QTreeView* view = form->GetModelTree();
  TKorvaneTreeHandler* tree = form->GetModuleHandler()->GetModelTreeHandler();
  auto* first = static_cast<TProbeEntry*>(tree->AddEntry(new TProbeEntry(tree), nullptr));
  auto* second = static_cast<TProbeEntry*>(tree->AddEntry(new TProbeEntry(tree), nullptr));
  tree->AddEntry(new TProbeEntry(tree), second);
  first->Hint = "Part 1: 12 triangles";
  const QModelIndex firstIndex = tree->GetTree()->IndexOf(first->GetNode());
  const QModelIndex secondIndex = tree->GetTree()->IndexOf(second->GetNode());
  QItemSelectionModel* selection = view->selectionModel();

  // A focus change tells the row (unless the handler holds the selection lock), takes the
  // keyboard to the tree and asks for a repaint either way.
  form->GetStatusPanel(1)->setFocus();
  form->RepaintRequested = false;
  selection->setCurrentIndex(firstIndex, QItemSelectionModel::NoUpdate);
  EXPECT_EQ(first->Focuses, 1);
  EXPECT_EQ(form->focusWidget(), view);
  EXPECT_TRUE(form->RepaintRequested);
  form->RepaintRequested = false;
  tree->BeginSelectionChange();
  selection->setCurrentIndex(secondIndex, QItemSelectionModel::NoUpdate);
  tree->EndSelectionChange();
  EXPECT_EQ(second->Focuses, 0);
  EXPECT_TRUE(form->RepaintRequested);

  form->RepaintRequested = false;
  view->model()->setData(firstIndex, Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(first->Checks, 1);
  EXPECT_TRUE(form->RepaintRequested);

  // Its first child opened the top-level row in the view; the row decides whether it opens.
  EXPECT_TRUE(view->isExpanded(secondIndex));
  EXPECT_EQ(second->Expansions, 1);
  view->collapse(secondIndex);
  for (const bool allows : {false, true}) {
    second->AllowsExpanding = allows;
    view->expand(secondIndex);
    EXPECT_EQ(view->isExpanded(secondIndex), allows);
  }
  EXPECT_EQ(second->Expansions, 3);

  struct Case {
    QPoint at;
    QString hint;
  };
  const QPoint below(4, view->viewport()->height() - 2);
  const Case cases[] = {{view->visualRect(firstIndex).center(), "Part 1: 12 triangles"},
                        {view->visualRect(secondIndex).center(), ""},
                        {view->visualRect(firstIndex).center(), "Part 1: 12 triangles"},
                        {below, ""}};
  for (const Case& c : cases) {
    QMouseEvent move(QEvent::MouseMove, QPointF(c.at), view->viewport()->mapToGlobal(QPointF(c.at)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    EXPECT_EQ(view->toolTip(), c.hint) << c.at.y();
  }
}

TEST_F(MainWindow, KeysInTheTreeGoToTheActiveModuleAndRepaintLater) {
  RegisterTestFactories();
  auto form = MakeForm();
  ASSERT_NE(form->GetModuleHandler()->GetActiveModule(), nullptr);
  struct Case {
    int key;
    uint16_t code;
    bool handled;
  };
  const Case cases[] = {{Qt::Key_Delete, 0x2E, true}, {Qt::Key_A, 'A', false}, {Qt::Key_F2, 0x71, true}};
  for (const Case& c : cases) {
    KeyCalls.clear();
    KeyHandled = c.handled;
    form->RepaintRequested = false;
    const int paints = form->GetPaintCount();
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier);
    QApplication::sendEvent(form->GetModelTree(), &press);
    QApplication::sendEvent(form->GetModelTree(), &release);
    const std::vector<std::pair<char, uint16_t>> expected = {{'d', c.code}, {'u', c.code}};
    EXPECT_EQ(KeyCalls, expected) << c.key;
    EXPECT_EQ(form->RepaintRequested, c.handled) << c.key;
    EXPECT_EQ(form->GetPaintCount(), paints) << c.key;
  }
  // A held key repeats: its repeated releases are not releases of the key.
  KeyCalls.clear();
  QKeyEvent repeated(QEvent::KeyRelease, Qt::Key_H, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(form->GetModelTree(), &repeated);
  form->FormKeyUp(&repeated);
  EXPECT_TRUE(KeyCalls.empty());
  QKeyEvent released(QEvent::KeyRelease, Qt::Key_H, Qt::NoModifier);
  form->FormKeyUp(&released);
  const std::vector<std::pair<char, uint16_t>> up = {{'u', 'H'}};
  EXPECT_EQ(KeyCalls, up);
}

// Undo and redo do not wait for the 3D view to have the keyboard focus: pressed on a button of
// the side frame, on the window itself or in the tree they reach the active module once; a field
// the user types into keeps them for its own text. Other keys stay where they were pressed.
TEST_F(MainWindow, UndoAndRedoKeysReachTheModuleAnywhereButInATextField) {
  RegisterTestFactories();
  auto form = MakeForm();
  ASSERT_NE(form->GetModuleHandler()->GetActiveModule(), nullptr);
  auto* button = new QPushButton("Apply", form.get());
  auto* line = new QLineEdit(form.get());
  auto* readOnlyLine = new QLineEdit(form.get());
  readOnlyLine->setReadOnly(true);
  auto* spin = new QDoubleSpinBox(form.get());
  auto* text = new QTextEdit(form.get());
  auto* choice = new QComboBox(form.get());
  auto* editableChoice = new QComboBox(form.get());
  editableChoice->setEditable(true);
  struct Case {
    const char* name;
    QWidget* target;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::pair<char, uint16_t>> seen;
  };
  const std::vector<std::pair<char, uint16_t>> none;
  const std::vector<std::pair<char, uint16_t>> undo = {{'d', 'Z'}};
  const std::vector<std::pair<char, uint16_t>> redo = {{'d', 'Y'}};
  const Case cases[] = {
      {"button", button, Qt::Key_Z, Qt::ControlModifier, undo},
      {"button redo", button, Qt::Key_Y, Qt::ControlModifier, redo},
      {"window", form.get(), Qt::Key_Z, Qt::ControlModifier, undo},
      {"status panel", form->GetStatusPanel(0), Qt::Key_Y, Qt::ControlModifier, redo},
      {"model tree", form->GetModelTree(), Qt::Key_Z, Qt::ControlModifier, undo},
      {"read-only line", readOnlyLine, Qt::Key_Z, Qt::ControlModifier, undo},
      {"drop-down list", choice, Qt::Key_Z, Qt::ControlModifier, undo},
      {"line", line, Qt::Key_Z, Qt::ControlModifier, none},
      {"line redo", line, Qt::Key_Y, Qt::ControlModifier, none},
      {"number", spin, Qt::Key_Z, Qt::ControlModifier, none},
      {"text", text, Qt::Key_Y, Qt::ControlModifier, none},
      {"editable list", editableChoice, Qt::Key_Z, Qt::ControlModifier, none},
      // Not the undo key: Z alone, and Ctrl+Shift+Z.
      {"button Z", button, Qt::Key_Z, Qt::NoModifier, none},
      {"button Ctrl+Shift+Z", button, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyCalls.clear();
    KeyHandled = true;
    form->RepaintRequested = false;
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    QApplication::sendEvent(c.target, &press);
    EXPECT_EQ(KeyCalls, c.seen);
    EXPECT_EQ(form->RepaintRequested, !c.seen.empty());
  }
}

class TProbeEngine : public TKorvaneEngine {
public:
  int32_t GetEngineType() override { return 7; }
};

TEST_F(MainWindow, IconAndCustomCaptionChangeOnlyWithFewerThanThreeEngines) {
  auto form = MakeForm();
  const TScopeGuard forget([] { KorvaneEngineHandler().Clear(); });
  TPNGWrapper icon;
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  icon.Assign(red);
  TPNGWrapper empty;
  TObject other;
  TProbeEngine engines[3];
  struct Case {
    TObject* sender;
    int32_t engines;
    bool changes;
  };
  const Case cases[] = {{nullptr, 0, false}, {&other, 0, false}, {&empty, 0, false},
                        {&icon, 3, false},   {&icon, 2, true}};
  int step = 0;
  for (const Case& c : cases) {
    KorvaneEngineHandler().Clear();
    for (int32_t i = 0; i < c.engines; ++i) KorvaneEngineHandler().RegisterEngine(&engines[i]);
    form->setWindowIcon(QIcon());
    QApplication::setWindowIcon(QIcon());
    const std::string caption = "job " + std::to_string(++step);
    ModuleEventHandler().CallNotify("setapplicationicon", c.sender);
    ModuleEventHandler().CallStringValue("setcustomcaption", caption);
    EXPECT_EQ(!form->windowIcon().isNull(), c.changes) << step;
    EXPECT_EQ(!QApplication::windowIcon().isNull(), c.changes) << step;
    if (c.changes) {
      EXPECT_EQ(form->windowIcon().pixmap(16, 16).toImage().pixel(8, 8), QColor(Qt::red).rgb());
    }
    // The caption changes unless three engines are registered, whatever the sender.
    EXPECT_EQ(form->windowTitle().startsWith(QString::fromStdString(caption)),
              c.engines < 3)
        << step;
  }
}

// The title names the project's file as the messages do: on one line, and set apart from the
// program's words where it could reorder them, so that neither 70 line breaks nor a U+202E in
// the name reach its bar.
TEST_F(MainWindow, TheTitleNamesTheProjectOnOneLineSetApart) {
  auto form = MakeForm();
  std::string project;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleGetTextEvent>("korvane_getcurrentprojectname",
                                            [&](std::string& text) { text = project; }),
      "test");
  const TScopeGuard forget([] { ModuleEventHandler().UnregisterEvent("korvane_getcurrentprojectname"); });
  std::string marks;
  for (int i = 0; i < 70; ++i) marks += "\uFFFD";
  struct Case {
    const char* name;
    std::string project;
    std::string title;
  };
  const Case cases[] = {
      {"no project", "", "korvane 7.4"},
      {"plain", "plate.morlproject", "korvane 7.4 - plate.morlproject"},
      {"70 line breaks", "plate" + std::string(70, '\n') + "end.morlproject",
       "korvane 7.4 - plate" + marks + "end.morlproject"},
      {"right to left", "\u05D0\u05D1.morlproject", "korvane 7.4 - \u2068\u05D0\u05D1.morlproject\u2069"},
      {"an override", "invoice\u202Eproject.morl", "korvane 7.4 - \u2068invoice\u202Eproject.morl\u202C\u2069"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project = c.project;
    ModuleEventHandler().CallSimple("updatecaption");
    EXPECT_EQ(form->windowTitle().toStdString(), c.title);
  }
}

// Keeps the kind of every timing mark that begins (a record of positive kind).
class TMarkKinds : public TCrashLoggerStream {
public:
  explicit TMarkKinds(std::vector<int16_t>& kinds) : Kinds(kinds) {}
  TCrashLoggerClock::time_point GetStartTime() override { return {}; }
  void Write(const void* buffer, std::size_t count) override {
    if (count != 6) return;
    int16_t kind = 0;
    std::memcpy(&kind, buffer, sizeof kind);
    if (kind > 0) Kinds.push_back(kind);
  }
  bool IsConnected() override { return true; }
  void Close() override {}

private:
  std::vector<int16_t>& Kinds;
};

TEST_F(MainWindow, EachTreeHandlerMarksItsOwnKindInTheCrashLog) {
  RegisterTestFactories();
  auto form = MakeForm();
  form->show();
  QTreeView* view = form->GetModelTree();
  TKorvaneTreeHandler* tree = form->GetModuleHandler()->GetModelTreeHandler();
  auto* entry = static_cast<TProbeEntry*>(tree->AddEntry(new TProbeEntry(tree), nullptr));
  tree->AddEntry(new TProbeEntry(tree), entry);
  entry->Accepts = true;
  const QModelIndex index = tree->GetTree()->IndexOf(entry->GetNode());
  const QPoint row = view->visualRect(index).center();
  // Collapsed, so that the expansion below is one.
  view->collapse(index);
  std::vector<int16_t> kinds;
  GetCrashLogger()->SetStream(std::make_unique<TMarkKinds>(kinds));
  const TScopeGuard detach([] { GetCrashLogger()->SetStream(nullptr); });
  QMimeData rows;
  rows.setData(tree->GetTree()->mimeTypes().value(0), QByteArray());
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);

  struct Case {
    int16_t kind;
    std::function<void()> action;
  };
  const Case cases[] = {
      {26, [&] { view->model()->setData(index, Qt::Checked, Qt::CheckStateRole); }},
      {27, [&] { form->VirtualTreeDblClick(); }},
      {28, [&] { view->expand(index); }},
      {29, [&] { view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate); }},
      {30, [&] { form->VirtualTreeMouseDown(Qt::RightButton, row); }},
      {33, [&] { DragOnTree(*form, rows, row, false, true); }},
      {34, [&] { DragOnTree(*form, rows, row, true); }},
      {35, [&] { form->VirtualTreeMouseMove(row); }},
      {36, [&] { form->VirtualTreeKeyDown(&key); }},
      {37, [&] { form->VirtualTreeKeyUp(&key); }},
      {58, [&] {
         form->VirtualTreeMouseUp(Qt::RightButton, row);
         form->GetTreePopupMenu()->hide();
       }},
  };
  for (const Case& c : cases) {
    kinds.clear();
    c.action();
    ASSERT_FALSE(kinds.empty()) << c.kind;
    EXPECT_EQ(kinds.front(), c.kind);
  }
}

// A command that switches the workbench from inside the click of the workbench's own menu entry
// or tool button: the rebuild takes the entry's menu (or the button's bar) off the screen at
// once, but Qt is still inside that menu's or button's mouse release and goes on using it, so it
// is freed only once control is back in the program's event loop, also when the command switched
// from inside a dialog's loop.
TEST_F(MainWindow, AWorkbenchSwitchedFromItsOwnMenuOrButtonFreesThemOnlyAfterTheClick) {
  RegisterTestFactories();
  auto form = MakeForm();
  ModuleEventHandler().ProcessQueue();
  form->show();
  TKorvaneModuleHandler* handler = form->GetModuleHandler();
  TKorvaneModule_Virtual* first = handler->FindModule(ModuleClassOf<TTestModule<0>>());
  TKorvaneModule_Virtual* second = handler->FindModule(ModuleClassOf<TTestModule<1>>());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const int32_t owner = first->GetModuleId();

  // The widget that delivers the click; whether the command switched, and whether the widget was
  // still there right after the switch and when the command returned.
  QPointer<QWidget> clicked;
  bool switched = false;
  bool aliveAfterSwitch = false;
  bool aliveAtReturn = false;
  const auto switchWorkbench = [&] {
    ModuleEventHandler().CallStringValue("activatemodule", "laminor");
    switched = handler->GetActiveModule() == second;
    aliveAfterSwitch = clicked != nullptr;
  };
  const TMenuClickMethod atOnce = [&](TObject*) {
    switchWorkbench();
    aliveAtReturn = clicked != nullptr;
  };
  // The command asks in a dialog first; the switch comes from inside the dialog's loop, which
  // goes on waiting for events before it closes.
  const TMenuClickMethod fromDialog = [&](TObject*) {
    QDialog dialog;
    QTimer::singleShot(0, &dialog, [&] {
      switchWorkbench();
      QTimer::singleShot(0, &dialog, [&] { QTimer::singleShot(0, &dialog, &QDialog::accept); });
    });
    dialog.exec();
    aliveAtReturn = clicked != nullptr;
  };
  TModuleMainMenuTree* menu = handler->GetMainMenuTree();
  menu->AddEntry("extras", "MENU_DEFAULT_EXTRAS", owner, 1000000, 0, {}, "", 0);
  menu->AddEntry("extras\\switch", "MENU_DEFAULT_SLICESELECTED", owner, 1000000, 0, atOnce, "",
                 0);
  menu->AddEntry("extras\\ask", "MENU_DEFAULT_SLICESELECTED", owner, 1000000, 0, fromDialog, "",
                 0);
  handler->GetToolbarHandler()
      ->GetOrAddBar("switching", "", owner, 100)
      ->AddButton("switch", "", atOnce, "");
  handler->RebuildMenusAndToolbars();

  // Press and release as the user gives them, from the event loop.
  const auto click = [](QWidget* widget, QPoint at) {
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(widget, &event);
    }
  };
  // The entry of the Extras menu, opened; the tool button otherwise.
  const auto menuEntry = [&](const char* path) -> std::function<QWidget*()> {
    return [&, path]() -> QWidget* {
      TMenuTreeEntryItem* extras = menu->GetMenuItem("extras");
      TMenuTreeEntryItem* entry = menu->GetMenuItem(path);
      if (extras == nullptr || entry == nullptr) return nullptr;
      QMenu* popup = extras->GetSubMenu();
      popup->popup(form->mapToGlobal(QPoint(10, 10)));
      QTimer::singleShot(0, popup, [&click, popup, entry] {
        click(popup, popup->actionGeometry(entry).center());
      });
      return popup;
    };
  };
  const std::function<QWidget*()> toolButton = [&]() -> QWidget* {
    QWidget* button = handler->GetToolbarHandler()->FindButton("switch");
    if (button == nullptr) return nullptr;
    QTimer::singleShot(0, button, [&click, button] { click(button, button->rect().center()); });
    return button;
  };
  struct Case {
    const char* Name;
    std::function<QWidget*()> Click;  // shows the widget and has the loop click the entry in it
  };
  const Case cases[] = {
      {"menu entry", menuEntry("extras\\switch")},
      {"tool button", toolButton},
      {"menu entry asking in a dialog", menuEntry("extras\\ask")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ModuleEventHandler().CallStringValue("activatemodule", "default");
    ASSERT_EQ(handler->GetActiveModule(), first);
    switched = aliveAfterSwitch = aliveAtReturn = false;
    clicked = c.Click();
    ASSERT_NE(clicked, nullptr);
    // The program's own loop, which runs until the widget is gone.
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      if (clicked == nullptr) loop.quit();
    });
    tick.start(20);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(switched);
    EXPECT_TRUE(aliveAfterSwitch);
    EXPECT_TRUE(aliveAtReturn);
    EXPECT_EQ(clicked, nullptr);
    // The new workbench has neither the menu nor the bar.
    EXPECT_EQ(menu->GetMenuItem("extras"), nullptr);
    EXPECT_EQ(handler->GetToolbarHandler()->FindButton("switch"), nullptr);
  }
}

TEST(MainWindowGeometry, StoredGeometryIsFittedToAMonitorOrTheScreen) {
  struct Case {
    QRect stored;
    std::vector<QRect> monitors;
    QRect fitted;
  };
  const QSize screen(1920, 1080);
  const std::vector<QRect> one = {QRect(0, 0, 1920, 1080)};
  const std::vector<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  const Case cases[] = {
      {QRect(-5000, 100, 1016, 706), one, QRect(0, 100, 1016, 706)},
      {QRect(100, 100, 1016, 706), one, QRect(100, 100, 1016, 706)},
      {QRect(1500, 600, 1016, 706), one, QRect(904, 374, 1016, 706)},
      {QRect(2000, 100, 1600, 1200), two, QRect(1920, 0, 1280, 1024)},
      {QRect(0, 0, 3000, 2000), one, QRect(0, 0, 1920, 1080)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitWindowGeometry(c.stored, c.monitors, screen), c.fitted) << c.stored.x();
}

TEST(MainWindowTree, ARightReleaseCloserThanFivePixelsOpensThePopup) {
  struct Case {
    QPoint release;
    bool opens;
  };
  const QPoint press(40, 60);
  const Case cases[] = {
      {QPoint(40, 60), true},  {QPoint(44, 60), true},  {QPoint(36, 64), true},
      {QPoint(45, 60), false}, {QPoint(40, 55), false}, {QPoint(35, 60), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsTreePopupClick(press, c.release), c.opens) << c.release.x() << "," << c.release.y();
}

TEST(MainWindowCursors, EveryIdTheWorkbenchesAskForHasItsCursor) {
  EnsureWidgetApplication();
  struct Case {
    int16_t Id;
    Qt::CursorShape Shape;
  };
  const Case shapes[] = {{0, Qt::ArrowCursor},     {1, Qt::CrossCursor},
                         {2, Qt::IBeamCursor},     {3, Qt::SizeAllCursor},
                         {4, Qt::PointingHandCursor}, {-3, Qt::CrossCursor},
                         {-7, Qt::SizeVerCursor},  {-9, Qt::SizeHorCursor},
                         {-1, Qt::ArrowCursor},    {99, Qt::ArrowCursor}};
  for (const Case& c : shapes) EXPECT_EQ(CursorOfID(c.Id).shape(), c.Shape) << c.Id;
  // 5 to 7: the magnifier, move and rotate images of the program's cursor files.
  for (const int16_t id : {5, 6, 7}) {
    const QCursor cursor = CursorOfID(id);
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << id;
    EXPECT_FALSE(cursor.pixmap().isNull()) << id;
  }
}

TEST(MainWindowWheel, AltTurnedIntoAHorizontalWheelStillStepsLayers) {
  EnsureWidgetApplication();
  const auto delta = [](QPoint angle, Qt::KeyboardModifiers modifiers) {
    const QWheelEvent event(QPointF(1, 1), QPointF(1, 1), QPoint(), angle, Qt::NoButton,
                            modifiers, Qt::NoScrollPhase, false);
    return WheelDelta(event);
  };
  EXPECT_EQ(delta(QPoint(0, 120), Qt::AltModifier), 120);
  EXPECT_EQ(delta(QPoint(-120, 0), Qt::AltModifier), -120);
  EXPECT_EQ(delta(QPoint(-120, 0), Qt::NoModifier), 0);
  EXPECT_EQ(delta(QPoint(30, -240), Qt::NoModifier), -240);
}

// A cloud download that does not end (its size is not what the platform sends) runs when the
// session ends: the signal gives the download up and then closes the window, instead of the
// window waiting for a download that may take an hour.
class MainWindowCloud : public MainWindow {};

TEST_F(MainWindowCloud, ATerminationSignalEndsARunningDownloadAndThenTheWindow) {
  RegisterTestFactories();
  TTestCertificate certificate;
  TFakeZephraPlatform platform{certificate};
  const std::string caFile = Scratch.File("ca.pem");
  certificate.Save(caFile);
  platform.AddAsset(1, "Gear", {{10, "part.stl"}});
  const auto sent = platform.ServeEndlessDownloads();
  TZephraPlatform settings;
  settings.ApiBase = platform.ApiBase();
  settings.ClientId = "0123456789abcdefABCDEF0123456789";
  settings.CAFile = caFile;
  settings.CacheFileName = Scratch.File("zephra_cache.xml");
  TFormZephraExplorer* explorer = nullptr;
  bool raised = false;
  std::unique_ptr<TZephraClient> client;
  client = std::make_unique<TZephraClient>(
      settings, nullptr,
      [&](uint8_t code, const std::string& text) {
        if (explorer == nullptr) return;
        explorer->OnTransferProgress(code, std::atoll(text.c_str()), client->GetDownloadSize());
        if (code == 10 && !raised) {
          raised = true;
          std::raise(SIGTERM);
        }
      },
      "t", "c");
  client->OnAccessTokenReceived(TFakeZephraPlatform::Token);
  client->LoadAllAssets(nullptr);

  auto form = MakeForm();
  form->show();
  int result = -1;
  int64_t kept = -1;
  {
    QObject owner;  // the handlers go back to the default with it
    CloseOnTerminationSignals(*form, owner);
    QTimer::singleShot(0, form.get(), [&] {
      TMemoryStream stream;
      TFormZephraExplorer dialog(form.get());
      dialog.SetClient(client.get());
      dialog.SetMode(0);
      dialog.SetAssetStream(&stream);
      explorer = &dialog;
      // Once the dialog runs: the asset's only source chosen, and Open.
      QTimer::singleShot(0, &dialog, [&dialog] {
        QStandardItem* source = dialog.Model->item(1, 0)->child(0, 0);
        dialog.VirtualTree->setCurrentIndex(source->index());
        dialog.ClickRow(source);
        dialog.Button_OK->click();
      });
      result = dialog.exec();
      explorer = nullptr;
      kept = stream.GetSize();
    });
    const QDeadlineTimer deadline(20000);
    while (form->isVisible() && !deadline.hasExpired())
      QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(kept, 0);
  EXPECT_LT(sent->load(), TFakeZephraPlatform::EndlessMostChunks);
  EXPECT_FALSE(form->isVisible());
  client.reset();
  ModuleEventHandler().ProcessQueue();
}

}  // namespace
