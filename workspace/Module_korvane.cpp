// The main module: projects and the program-wide commands.
#include "workspace/Module_korvane.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/QMS_UndoManager.h"
#include "shell/SettingGUIHandler_korvane.h"
#include "foundation/StringResources.h"
#include "foundation/XmlNode.h"
#include "meshformats/FileImportList.h"
#include "scene/KorvaneEngine.h"
#include "scene/MorlProject.h"
#include "scene/MorlProjectDataHandler.h"
#include "scene/MorlProjectDataHandler_HTML.h"
#include "scene/QGM_MeshManager.h"
#include "shell/ConfigLoader_Registry.h"
#include "shell/ExtensionHandler.h"
#include "shell/FileFailure.h"
#include "shell/LocalizedDialogs.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/PlainText.h"
#include "shell/PrintJob.h"
#include "shell/form_PageSetup.h"
#include "shell/form_Extensions.h"
#include "slicebench/QGS_SliceTreeHandler.h"
#include "slices/QGS_SliceFile.h"
#include "foundation/FileStreams.h"
#include "foundation/UnitsAndShell.h"
#include "workspace/KorvaneEngineHandler.h"
#include "workspace/KorvaneServices.h"
#include "workspace/WebPartList.h"
#include "workspace/form_Info.h"
#include "shell/form_Progress.h"
#include "workspace/form_Systeminfo.h"
#include "workspace/form_Warnings.h"

#include <QApplication>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace {

const char* const ProjectExtension = ".morlproject";
constexpr int32_t AtEnd = 1000000;
// A menu entry with this caption is drawn as a separator line but keeps its own name.
const char* const SeparatorCaption = "-";

// The module of that id in the tree below the module, the module itself included.
TKorvaneModule_Virtual* FindModuleById(TKorvaneModule_Virtual& module, int32_t id) {
  if (module.GetModuleId() == id) return &module;
  for (int32_t i = 0; i < module.GetChildModuleCount(); ++i)
    if (TKorvaneModule_Virtual* found = FindModuleById(*module.GetChildModule(i), id))
      return found;
  return nullptr;
}

// The menu entry, the popup entry and the tool button that open the primitive gallery.
void OpenPrimitiveGallery(TObject*) {
  ModuleEventHandler().QueueStringValue("activatemodule", "qg_primitivelist");
}

std::function<void()>& ProgramOptionsDialog() {
  static std::function<void()> dialog;
  return dialog;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string FilePart(const std::string& fileName) {
  return std::filesystem::path(fileName).filename().string();
}

std::string LowerExtension(const std::string& fileName) {
  return Lower(std::filesystem::path(fileName).extension().string());
}

void AppendFilter(std::string& filter, const std::string& part) {
  if (part.empty()) return;
  filter += '|';
  filter += part;
}

// Every module of the tree below the root, the root included.
bool AnyModified(TKorvaneModule_Virtual& module) {
  if (module.IsModified()) return true;
  for (int32_t i = 0; i < module.GetChildModuleCount(); ++i)
    if (AnyModified(*module.GetChildModule(i))) return true;
  return false;
}

// The icons the main module's menus and tool bar name; those the program has no picture for
// yet stay out of the list.
const char* const IconNames[] = {
    "modul_korvane", "modul_meshloader", "modul_close", "tool_info", "tool_split",
    "tool_undo", "tool_redo", "tool_settings", "tool_platformsettings", "tool_reportsettings",
    "tool_extensions", "tool_warning", "browser_home", "browser_reload", "openfile",
    "newproject", "save", "saveas", "modul_primitive", "tool_print", "tool_printoptions",
    "tool_screenshot2clipboard", "tool_screenshot2file",
};

// The events of this module; those of the update check, the web projects and the web parts
// come with those services.
const char* const EventNames[] = {
    "korvane_updateundomenu",          "korvane_getcurrentprojectname",
    "korvane_saveprojectas",           "korvane_saveproject",
    "korvane_newproject",              "korvane_setsuggestedprojectname",
    "korvane_getsuggestedprojectname", "korvane_open_warnings",
    "korvane_checkforupdates",         "korvane_keepalivenetprojectsession",
    "korvane_addtoscene",              "korvane_isprojectreadonly",
};

struct TDefaultSetting {
  const char* Group;
  const char* Key;
  const char* Default;
};

const TDefaultSetting Defaults[] = {
    {"default", "usecrashlogger", "0"},
    {"default", "resolvelnknames", "0"},
    {"default", "useenhancedengine", "1"},
    {"default", "usevertexbufferobjects", "1"},
    {"default", "animatedperspective", "1"},
    {"default", "restorelodafterprojectloading", "1"},
    {"default", "askforsavingwhiledeletion", "0"},
    {"default", "useadvancedlodmethod", "1"},
    {"default", "usenetprojectcache", "1"},
    {"default", "confirmationafterprojectsaving", "1"},
    {"default", "lodwithallloadedfiles", "100"},
    {"default", "lastupdatecheck", "0"},
    // Of our own: "0" keeps the main window from asking for a newer version at start.
    {"default", "checkforupdatesatstart", "1"},
    {"default", "ruler_fontsize", "10"},
    {"default", "ruler_visibility", "70"},
    {"general", "listenforremotecontrol", "0"},
    // Read strictly by the render settings; the parts workspace declares it for good.
    {"default", "showplatformcenterlines", "0"},
};

// The holder a lock file names, as the user reads it.
std::string LockHolderText(const TFileLockState& state) {
  if (state.HolderUser.empty()) return StringResources().GetString("MESSAGE_PROJECT_LOCKHOLDER_UNKNOWN");
  return FormatTranslation("MESSAGE_PROJECT_LOCKHOLDER",
                           {state.HolderUser, state.HolderHost, state.HolderProcess});
}

// Tells the user of a project open for writing where another korvane would go unnoticed, and
// which lock file of someone who may not write the project was passed over.
void TellOfLockState(const TFileLockState& state, const std::string& fileName) {
  if (state.Kind == TFileLockState::TKind::Unprotected)
    ShowMessageDialog(FormatTranslation("MESSAGE_PROJECT_UNPROTECTED",
                                        {fileName, std::strerror(state.Error)}),
                      mtWarning, mbOK);
  if (!state.IgnoredLockFile.empty())
    ShowMessageDialog(FormatTranslation("MESSAGE_PROJECT_LOCKFILE_FOREIGN",
                                        {fileName, state.IgnoredLockFile, state.IgnoredLockFileOwner}),
                      mtWarning, mbOK);
}

// Asks what to do with a project whose lock could not be taken, and tells the user where no
// lock of any kind can be had; false when the project is not to be opened.
bool ConfirmProjectLock(TMorlProjectDataHandler_File& container, const std::string& fileName) {
  using TReason = TMorlProjectDataHandler_File::TReadOnlyReason;
  const TFileLockState* state = container.GetLockState();
  if (container.GetReadOnlyReason() == TReason::OpenElsewhere)
    return ShowMessageDialog(FormatTranslation("MESSAGE_PROJECT_OPENELSEWHERE", {fileName}),
                             mtConfirmation, mbYes | mbNo) == mrYes;
  if (container.GetReadOnlyReason() == TReason::LockFile && state != nullptr) {
    const std::string holder = LockHolderText(*state);
    // A lock file this user may not remove stays; one whose holder is not known to run here
    // may be set aside.
    if (state->Error != 0)
      return ShowMessageDialog(FormatTranslation("MESSAGE_PROJECT_LOCKFILE_UNREMOVABLE",
                                                 {fileName, state->LockFileName, holder,
                                                  std::strerror(state->Error)}),
                               mtConfirmation, mbYes | mbNo) == mrYes;
    const int32_t answer =
        ShowMessageDialog(FormatTranslation("MESSAGE_PROJECT_LOCKFILE_STALE",
                                            {fileName, state->LockFileName, holder}),
                          mtConfirmation, mbYes | mbNo | mbIgnore);
    if (answer != mrIgnore) return answer == mrYes;
    if (!container.TakeOverLockFile()) {
      const std::string reason = state->Error != 0
                                     ? std::string(std::strerror(state->Error))
                                     : StringResources().GetString("MESSAGE_PROJECT_LOCKFILE_TAKEN");
      ShowMessageDialog(FormatTranslation("MESSAGE_PROJECT_LOCKNOTTAKEN", {fileName, reason}),
                        mtWarning, mbOK);
      return true;
    }
  }
  if (state != nullptr && !container.IsReadOnly()) TellOfLockState(*state, fileName);
  return true;
}

}  // namespace

void RegisterModuleDefaults_korvane(TConfigHandler& config) {
  for (const TDefaultSetting& setting : Defaults)
    config.RegisterDefault(setting.Group, setting.Key, setting.Default);
  RegisterSettingPageDefaults(config);
}

TKorvaneModule_korvane::TKorvaneModule_korvane(TKorvaneModule_Virtual* parent)
    : TKorvaneModule_Virtual(parent) {}

TKorvaneModule_korvane::~TKorvaneModule_korvane() {
  for (const char* name : EventNames) ModuleEventHandler().UnregisterEvent(name);
  // A question about a newer version would have no window left to come up over.
  TKorvaneServices::StopCheckForUpdatesAtStart();
  TKorvaneServices::StopCheckForUpdatesNow();
}

void TKorvaneModule_korvane::UpdateUndoButtons() {
  if (ToolbarHandler == nullptr) return;
  for (int32_t b = 0; b < ToolbarHandler->GetBarCount(); ++b) {
    TModuleToolbarHandlerBar* bar = ToolbarHandler->GetBarByIndex(b);
    if (bar->Name != "undo") continue;
    TKorvaneModule_Virtual* owner = FindModuleById(*this, bar->Owner);
    if (owner == nullptr) continue;
    const TQMS_UndoManager& undo = *owner->GetUndoManager();
    // A step without a redo (a duplicate) leaves Redo grey rather than silent.
    const auto can = [&undo](int32_t index, bool redo) {
      if (index < 0 || index >= undo.GetCount()) return false;
      return redo ? undo.GetState(index)->CanRedo() : undo.GetState(index)->CanUndo();
    };
    const int32_t position = undo.GetPosition();
    for (int32_t i = 0; i < bar->GetEntryCount(); ++i) {
      TModuleToolbarHandlerEntry* entry = bar->GetEntry(i);
      if (entry->Name == "tool_undo") entry->SetEnabled(can(position, false));
      if (entry->Name == "tool_redo") entry->SetEnabled(can(position + 1, true));
    }
  }
}

void TKorvaneModule_korvane::RegisterEvents() {
  TModuleEventHandler& events = ModuleEventHandler();
  const auto add = [&events](std::unique_ptr<TModuleEvent> event) {
    events.RegisterEvent(std::move(event), "korvane");
  };
  add(std::make_unique<TModuleSimpleEvent>("korvane_updateundomenu",
                                           [this] { UpdateUndoButtons(); }));
  add(std::make_unique<TModuleSimpleEvent>("korvane_checkforupdates",
                                           [] { TKorvaneServices::CheckForUpdatesAtStart(); }));
  add(std::make_unique<TModuleSimpleEvent>("korvane_keepalivenetprojectsession", [this] {
    if (Project == nullptr) return;
    if (auto* web = dynamic_cast<TMorlProjectDataHandler_HTML*>(&Project->GetContainer()))
      web->KeepSessionAlive();
  }));
  add(std::make_unique<TModuleStringValueEvent>(
      "korvane_addtoscene", [](const std::string& address) { AddWebPartsToScene(address); }));
  add(std::make_unique<TModuleGetTextEvent>("korvane_getcurrentprojectname",
                                            [this](std::string& text) {
                                              text = FilePart(ProjectFileName.empty()
                                                                  ? ProjectName
                                                                  : ProjectFileName);
                                            }));
  add(std::make_unique<TModuleGetBooleanFromSimpleEvent>("korvane_isprojectreadonly",
                                                         [this] { return IsProjectReadOnly(); }));
  add(std::make_unique<TModuleGetBooleanFromSimpleEvent>("korvane_saveprojectas",
                                                         [this] { return SaveProjectAs(); }));
  add(std::make_unique<TModuleGetBooleanFromSimpleEvent>("korvane_saveproject",
                                                         [this] { return SaveProject(); }));
  add(std::make_unique<TModuleSimpleEvent>("korvane_newproject", [this] { ResetProject(); }));
  add(std::make_unique<TModuleStringValueEvent>(
      "korvane_setsuggestedprojectname", [this](const std::string& name) { ProjectName = name; }));
  add(std::make_unique<TModuleGetTextEvent>("korvane_getsuggestedprojectname",
                                            [this](std::string& text) { text = ProjectName; }));
  add(std::make_unique<TModuleNotifyEvent>("korvane_open_warnings", [](TObject*) {
    TWarningLogForm form(nullptr);
    form.exec();
  }));
}

void TKorvaneModule_korvane::SetProgramOptionsDialog(std::function<void()> dialog) {
  ProgramOptionsDialog() = std::move(dialog);
}

void TKorvaneModule_korvane::AddIcons() {
  if (IconList == nullptr) return;
  for (const char* name : IconNames) {
    try {
      IconList->AddResourceIcon(name);
    } catch (const std::exception&) {
    }
  }
}

void TKorvaneModule_korvane::BuildMainMenu() {
  const auto method = [this](void (TKorvaneModule_korvane::*operation)()) {
    return [this, operation](TObject*) { (this->*operation)(); };
  };
  AddMainMenuEntry("project", "MENU_PROJECT", nullptr, "", ksNone, AtEnd);
  AddMainMenuEntry("project\\new", "MENU_PROJECT_NEW", method(&TKorvaneModule_korvane::AskNewProject),
                   "newproject", ksNewProject, AtEnd);
  AddMainMenuEntry("project\\open", "MENU_PROJECT_OPEN",
                   method(&TKorvaneModule_korvane::ShowOpenDialog), "openfile", ksOpenProject,
                   AtEnd);
  AddMainMenuEntry("project\\meshloader", "MENU_DEFAULT_MESHLOADER",
                   [](TObject*) { ModuleEventHandler().CallStringValue("activatemodule", "meshloader"); },
                   "modul_meshloader", ksNone, AtEnd);
  AddMainMenuEntry("project\\-", "", nullptr, "", ksNone, AtEnd);
  AddMainMenuEntry("project\\save", "MENU_PROJECT_SAVE", [this](TObject*) { SaveProject(); },
                   "save", ksSaveProject, AtEnd);
  AddMainMenuEntry("project\\saveas", "MENU_PROJECT_SAVEAS", [this](TObject*) { SaveProjectAs(); },
                   "saveas", ksNone, AtEnd);
  AddMainMenuEntry("project\\-", "", nullptr, "", ksNone, AtEnd);
  // "quer" also marks where the parts workspace puts its cloud import.
  AddMainMenuEntry("project\\quer", SeparatorCaption, nullptr, "", ksNone, AtEnd);
  AddMainMenuEntry("project\\print", "MENU_DEFAULT_PRINT",
                   [](TObject*) { ModuleEventHandler().CallSimple("screenshot_print"); },
                   "tool_print", ksNone, AtEnd);
  AddMainMenuEntry("project\\printoptions", "MENU_DEFAULT_PRINTERSETTINGS",
                   method(&TKorvaneModule_korvane::ShowPrinterSetup), "tool_printoptions", ksNone,
                   AtEnd);
  AddMainMenuEntry("project\\quer2", SeparatorCaption, nullptr, "", ksNone, AtEnd);
  AddMainMenuEntry("project\\exit", "MENU_PROJECT_EXIT",
                   [](TObject*) { ModuleEventHandler().CallSimple("exit"); }, "modul_close",
                   ksNone, AtEnd);
  // The screenshot entries open the Edit menu: the workspaces place theirs after them.
  AddMainMenuEntry("edit\\screenshot", "MENU_SCREENSHOTTOCLIPBOARD",
                   [](TObject*) { ModuleEventHandler().QueueSimple("screenshot_savetoclipboard"); },
                   "tool_screenshot2clipboard", ksScreenShotToClipboard, AtEnd);
  AddMainMenuEntry("edit\\savescreenshot", "MENU_SAVESCREENSHOT",
                   [](TObject*) { ModuleEventHandler().QueueSimple("screenshot_savetopng"); },
                   "tool_screenshot2file", ksNone, GetMainMenuIndexAfter("edit\\screenshot", true));
  AddMainMenuEntry("edit\\newprimitive", "PRIMITIVE_PREREGISTER_MENU", OpenPrimitiveGallery,
                   "modul_primitive", ksNone, AtEnd);
  AddMainMenuEntry("help", "MENU_HELP", nullptr, "", ksNone, AtEnd);
  AddMainMenuEntry("help\\homepage", "MENU_WEBPAGE",
                   [](TObject*) { TKorvaneServices::OpenHomepage(); }, "browser_home", ksNone,
                   AtEnd);
  AddMainMenuEntry("help\\homepagehelp", "MENU_WEBHELP",
                   [](TObject*) { TKorvaneServices::OpenOnlineHelp(); }, "tool_info", ksNone,
                   AtEnd);
  if (UniCodeFileExists(
          TKorvaneServices::GetManualFileName(GetProgramFolder(), StringResources().Language)))
    AddMainMenuEntry("help\\pdfhelp", "MENU_PDFHELP",
                     [](TObject*) { TKorvaneServices::OpenManual(); }, "tool_info", ksNone, AtEnd);
  AddMainMenuEntry("help\\-", "", nullptr, "", ksNone, AtEnd);
  AddMainMenuEntry("help\\update", "MENU_UPDATE",
                   [](TObject*) { TKorvaneServices::CheckForUpdatesNow(); }, "browser_reload",
                   ksNone, AtEnd);
  AddMainMenuEntry("help\\-", "", nullptr, "", ksNone, AtEnd);
  AddMainMenuEntry("help\\programinfo", "MENU_PROGRAMINFO",
                   [](TObject*) {
                     TInfoForm form(nullptr);
                     form.exec();
                     ModuleEventHandler().CallSimple("dorender");
                   },
                   "tool_info", ksNone, AtEnd);
  AddMainMenuEntry("help\\systeminfo", "MENU_SYSTEMINFO",
                   [](TObject*) {
                     TSystemInfoForm form(nullptr);
                     form.exec();
                     ModuleEventHandler().CallSimple("dorender");
                   },
                   "tool_info", ksNone, AtEnd);
  AddMainMenuEntry("help\\warnings", "MENU_WARNINGS",
                   [](TObject*) {
                     TWarningLogForm form(nullptr);
                     form.exec();
                   },
                   "tool_warning", ksNone, AtEnd);
  AddMainMenuEntry("settings", "MENU_SETTINGS", nullptr, "", ksNone,
                   GetMainMenuIndex("help", true));
  AddMainMenuEntry("settings\\options", "MENU_PROGRAMOPTIONS",
                   method(&TKorvaneModule_korvane::ShowProgramOptions), "tool_settings", ksNone,
                   AtEnd);
  AddMainMenuEntry("settings\\extensions", "MENU_FILEEXTENSIONS",
                   [](TObject*) {
                     TExtensionSettingForm form(nullptr, ExtensionHandler(), IsUserAdministrator());
                     form.exec();
                     ModuleEventHandler().CallSimple("dorender");
                   },
                   "tool_extensions", ksNone, AtEnd);
  UpdateMainMenuStates();
}

void TKorvaneModule_korvane::BuildPopupMenus() {
  AddPopupMenuEntry("global", "newprimitive", "PRIMITIVE_PREREGISTER_MENU", OpenPrimitiveGallery,
                    "modul_primitive", ksNone, AtEnd);
}

void TKorvaneModule_korvane::BuildToolbar() {
  if (ToolbarHandler == nullptr) return;
  TModuleToolbarHandlerBar* bar =
      ToolbarHandler->GetOrAddBar("main", "TOOLBARHINT_MAIN", GetModuleId(), 0);
  bar->ShowMode = 0;
  bar->AddButton("main_openfile", "openfile", [this](TObject*) { ShowOpenDialog(); },
                 "TOOLBARHINT_OPENFILE");
  bar->AddButton("main_primitive", "modul_primitive", OpenPrimitiveGallery,
                 "TOOLBARHINT_PRIMITIVE_CREATE");
  TModuleFactoryRegistrator& registrator = ModuleFactoryRegistrator();
  for (int32_t i = 0; i < registrator.GetFactoryCount(); ++i) {
    const TModuleFactoryClass& factory = registrator.GetFactory(i);
    if (&factory.GetParentFactoryClass() == &factory) continue;
    const TModuleFactoryClass& parent = factory.GetParentFactoryClass();
    if (&parent.GetModuleClass() == &ModuleClassOf<TKorvaneModule_korvane>())
      factory.AddToolbarEntries(this);
  }
}

void TKorvaneModule_korvane::ImportFiles(TFileImportList* files, bool activate) {
  if (files == nullptr) return;
  for (int32_t i = 0; i < files->GetCount(); ++i) {
    TFileImportEntry* entry = files->GetEntry(i);
    if (entry->Done || LowerExtension(entry->GetFileName()) != ProjectExtension) continue;
    OpenFile(entry->GetFileName());
    entry->Done = true;
  }
  if (!files->HasPendingEntries()) return;
  TKorvaneModule_Virtual::ImportFiles(files, activate);
  // Above this module there is none to pass a file on to: what is left, nothing reads.
  std::vector<std::string> notRead;
  for (int32_t i = 0; i < files->GetCount(); ++i)
    if (!files->GetEntry(i)->Done) notRead.push_back(files->GetEntry(i)->GetFileName());
  ShowFilesNotRead(notRead);
}

bool TKorvaneModule_korvane::IsProjectModified() { return AnyModified(*this); }

void TKorvaneModule_korvane::ResetProject() {
  ProjectName.clear();
  ProjectFileName.clear();
  for (int32_t i = 0; i < GetChildModuleCount(); ++i) GetChildModule(i)->NewProject();
  // Slice files nobody uses any more may still read from the project's file: they go first.
  SliceManager().PurgeUnused();
  Project.reset();
  ModuleEventHandler().CallSimple("updatecaption");
  ModuleEventHandler().CallSimple("updateogltree");
}

void TKorvaneModule_korvane::AskNewProject() {
  // Nothing to discard, nothing to ask: a project just saved or opened, or a new one.
  if (!IsProjectModified() ||
      ShowMessageDialog(StringResources().GetString("MESSAGE_DISCARDCHANGES"), mtConfirmation,
                        mbYes | mbNo) == mrYes)
    ResetProject();
  ModuleEventHandler().CallStringValue("activatemodule", "default");
  ModuleEventHandler().CallSimple("dorender");
}

std::string TKorvaneModule_korvane::BuildOpenDialogFilter() {
  TExtensionHandler& extensions = ExtensionHandler();
  std::string filter;
  extensions.GetGroupFilter("allknown", ExtensionMaskOpenable, filter);
  std::string part;
  extensions.GetExtensionFilter("morlproject", part);
  AppendFilter(filter, part);
  part.clear();
  extensions.GetGroupFilter("slicefiles", ExtensionMaskOpenable, part);
  AppendFilter(filter, part);
  for (int32_t i = 0; i < extensions.GetExtensionCount(); ++i) {
    const TExtension* extension = extensions.GetExtension(i);
    if (!extension->IsInGroup("allknown") || extension->Extension == "morlproject") continue;
    if (extension->Kind != ExtensionKindOpen && extension->Kind != ExtensionKindBoth) continue;
    part.clear();
    extensions.GetExtensionFilter(extension->Extension, part);
    AppendFilter(filter, part);
  }
  AppendFilter(filter, StringResources().GetString("FILEFILTER_ALL"));
  return filter;
}

bool TKorvaneModule_korvane::AskOpenFileNames(std::vector<std::string>& fileNames) {
  TLocalizedOpenDialog dialog(QApplication::activeWindow());
  dialog.SetDefaultExt("morlproject");
  dialog.SetFilter(BuildOpenDialogFilter());
  // Several slice or part files open at once, as Add Parts and Open Slice File take them.
  dialog.setFileMode(QFileDialog::ExistingFiles);
  if (dialog.exec() != QDialog::Accepted) return false;
  fileNames = dialog.GetFileNames();
  return !fileNames.empty();
}

void TKorvaneModule_korvane::ShowOpenDialog() {
  std::vector<std::string> fileNames;
  if (AskOpenFileNames(fileNames)) OpenFiles(fileNames);
}

void TKorvaneModule_korvane::OpenFile(const std::string& fileName) { OpenFiles({fileName}); }

void TKorvaneModule_korvane::OpenFiles(const std::vector<std::string>& fileNames) {
  std::vector<std::string> projects;
  std::vector<std::string> others;
  for (const std::string& fileName : fileNames)
    (LowerExtension(fileName) == ProjectExtension ? projects : others).push_back(fileName);
  if (projects.size() > 1) {
    ShowMessageDialog(StringResources().GetString("MESSAGE_PROJECT_ONLYONE"), mtError, mbOK);
    return;
  }
  // The other files join the project once it is open; not opened, it takes none of them.
  if (!projects.empty() && !OpenProjectFile(projects.front())) return;
  if (!others.empty()) {
    auto files = std::make_unique<TFileImportList>();
    for (const std::string& fileName : others) files->Add(fileName);
    std::unique_ptr<TObject> payload = std::move(files);
    ModuleEventHandler().QueueNotifyOwned("addfiles", payload);
  }
  ModuleEventHandler().QueueStringValue("activatemodule", "default");
}

bool TKorvaneModule_korvane::OpenProjectFile(const std::string& fileName) {
  // Another project replaces this one only once its changes were offered for saving.
  if (IsProjectModified()) {
    const int32_t answer =
        ShowMessageDialog(StringResources().GetString("MESSAGE_PROJECTHASCHANGED"), mtWarning,
                          mbYes | mbNo | mbCancel);
    if (answer == mrCancel || answer == mrNone) return false;
    if (answer == mrYes && !SaveProject()) return false;
  }
  // A file that cannot be opened is told with OK only: nothing else is to be decided.
  try {
    return LoadProject(fileName);
  } catch (const std::exception& error) {
    ShowMessageDialog(FileFailureText(fileName, error.what()), mtError, mbOK);
    return false;
  }
}

bool TKorvaneModule_korvane::LoadProject(const std::string& fileName) {
  // The open project holds its file: opened again, it lets go first, or the new container
  // would find the file taken.
  if (TMorlProjectDataHandler_File* file = GetProjectFile(); file != nullptr && file->IsFileAt(fileName))
    ResetProject();
  // The container is read before the scene is reset: a file that is no project leaves the open
  // one as it was.
  std::unique_ptr<TMorlProjectDataHandler_File> container =
      TMorlProjectDataHandler_File::CreateOpen(fileName);
  if (!ConfirmProjectLock(*container, fileName)) return false;
  std::unique_ptr<TMorlProject_Version2> opened =
      TMorlProject_Version2::Create(std::move(container));
  const std::unique_ptr<TXMLFile> state = opened->ReadLatestXMLState();
  ResetProject();
  try {
    ProjectName = fileName;
    Project = std::move(opened);
    ProjectFileName = fileName;
    LoadProjectContent(state != nullptr ? state->Root.get() : nullptr);
    LoadAdditionalWebSTLs(Project->GetContainer());
  } catch (...) {
    // A half-loaded project must not stay open: its next save would append a partial scene
    // to the file it came from.
    ResetProject();
    throw;
  }
  return true;
}

TMorlProjectDataHandler_File* TKorvaneModule_korvane::GetProjectFile() const {
  return Project ? dynamic_cast<TMorlProjectDataHandler_File*>(&Project->GetContainer()) : nullptr;
}

bool TKorvaneModule_korvane::IsProjectReadOnly() const {
  const TMorlProjectDataHandler_File* file = GetProjectFile();
  return file != nullptr && file->IsReadOnly();
}

void TKorvaneModule_korvane::LoadProjectContent(TXMLNode* state) {

  TProgressForm progressForm(nullptr);
  progressForm.SetProgress(0, "");
  progressForm.show();
  TProgressHandler progress(
      [&progressForm](int32_t percent, const std::string& text) {
        progressForm.SetProgress(percent, text);
      });
  progress.PushInterval(10);
  Project->LoadTextures();
  progress.PopInterval();
  progress.PushInterval(45);
  Project->LoadMeshes(&progress);
  progress.PopInterval();
  progress.PushInterval(70);
  Project->LoadSlices(SliceManager(), &progress);
  progress.PopInterval();
  progress.PushInterval(100);
  const int32_t n = GetChildModuleCount();
  if (state != nullptr) LoadSliceTrees(*state);
  for (int32_t i = 0; i < n; ++i) {
    progress.PushInterval(static_cast<float>((i + 1) * 100 / n));
    GetChildModule(i)->LoadFromProject(Project.get(), state);
    progress.PopInterval();
  }
  if (Project->GetContainer().Locked)
    ShowMessageDialog(StringResources().GetString("MESSAGE_NETPROJECT_LOCKED"), mtInformation,
                      mbOK);
  if (const int32_t unknown = Project->GetUnknownEntryCount(); unknown > 0)
    ShowMessageDialog(FormatTranslation("MESSAGE_PROJECT_UNKNOWNENTRIES",
                                        {ProjectFileName, std::to_string(unknown)}),
                      mtWarning, mbOK);
  // The next save removes them, so the user hears of them now: a newer state whose type was
  // changed looks to the reader like what a save that did not finish left.
  if (const int32_t unfinished = Project->GetUnfinishedEntryCount(); unfinished > 0)
    ShowMessageDialog(FormatTranslation("MESSAGE_PROJECT_UNFINISHEDENTRIES",
                                        {ProjectFileName, std::to_string(unfinished),
                                         std::to_string(Project->GetUnfinishedMeshCount())}),
                      mtWarning, mbOK);
  // A newest state without its scene opens without parts: the user hears of it before a save
  // makes the scene without them the last saved one.
  if (const int32_t left = Project->CountMeshesTheLatestStateLeavesOut(); left > 0)
    ShowMessageDialog(FormatTranslation("MESSAGE_PROJECT_MESHESNOTINSTATE",
                                        {ProjectFileName, std::to_string(left)}),
                      mtWarning, mbOK);
  progress.PopInterval();
  progress.Finish();
  ModuleEventHandler().CallSimple("updatecaption");
}

void TKorvaneModule_korvane::LoadSliceTrees(const TXMLNode& root) {
  const TXMLNode* slices = root.FindChild("slices", false);
  if (slices == nullptr || !SliceTreeHandlerExists()) return;
  std::vector<std::string> missing;
  SliceTreeHandler().LoadFromXML(*slices, SliceManager(), &missing);
  if (missing.empty()) return;
  // The other slices are there; the user learns which ones were lost with their files, a name
  // a line: a line break inside a name read from the file would start another.
  std::string names;
  for (const std::string& name : missing) names += "\r\n" + IsolatedText(name);
  const std::string text = StringResources().GetString("MESSAGE_PROJECT_SLICESMISSING") + names;
  if (TCrashLogger* logger = GetCrashLogger()) logger->AddWarning(text, 4096, false, 3, true);
  ShowMessageDialog(text, mtWarning, mbOK);
}

bool TKorvaneModule_korvane::AskSaveFileName(std::string& fileName) {
  TLocalizedSaveDialog dialog(QApplication::activeWindow());
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.SetDefaultExt("morlproject");
  std::string filter;
  ExtensionHandler().GetExtensionFilter("morlproject", filter);
  dialog.SetFilter(filter);
  dialog.selectFile(QString::fromStdString(FilePart(ProjectName)));
  if (dialog.exec() != QDialog::Accepted) return false;
  fileName = dialog.GetFileName();
  return !fileName.empty();
}

std::string TKorvaneModule_korvane::WithProjectExtension(const std::string& fileName) {
  if (LowerExtension(fileName) == ProjectExtension) return fileName;
  return fileName + ProjectExtension;
}

bool TKorvaneModule_korvane::SaveProject() {
  if (!Project || Project->GetContainer().Locked || IsProjectReadOnly()) return SaveProjectAs();
  // Appending through a handle whose file no longer stands under the name would reach nobody.
  if (TMorlProjectDataHandler_File* file = GetProjectFile();
      file != nullptr && !file->IsFileAt(ProjectFileName)) {
    if (ShowMessageDialog(FormatTranslation("MESSAGE_PROJECT_FILEREPLACED", {ProjectFileName}),
                          mtWarning, mbYes | mbNo) != mrYes)
      return false;
    return SaveProjectAs();
  }
  return SaveProjectToFile(ProjectFileName);
}

bool TKorvaneModule_korvane::SaveProjectAs() {
  std::string fileName;
  if (!AskSaveFileName(fileName)) return false;
  return SaveProjectToFile(WithProjectExtension(fileName));
}

bool TKorvaneModule_korvane::SaveProjectToFile(const std::string& fileName) {
  // Names are compared as the file system does: another letter case may be another file.
  const TMorlProjectDataHandler_File* file = GetProjectFile();
  const bool append =
      Project && !IsProjectReadOnly() &&
      (file != nullptr ? file->IsFileAt(fileName) : ProjectFileName == fileName);
  std::unique_ptr<TMorlProject_Version2> created;
  std::vector<std::string> descriptions;
  try {
    if (!append)
      created = TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(fileName, 2));
    TMorlProject_Version2* project = append ? Project.get() : created.get();
    // Before the save point: a failed save must not bring back what a killed one left.
    project->DropUnfinishedEntries();
    project->GetContainer().BeginUpdate();
    try {
      project->SaveTextures();
      project->SaveMeshes(nullptr);
      TXMLFile document(true);
      for (int32_t i = 0; i < GetChildModuleCount(); ++i) {
        GetChildModule(i)->SaveToProject(project, document.Root.get());
        GetChildModule(i)->AddProjectDescription(descriptions);
      }
      project->SaveXMLData(document);
      project->GetContainer().EndUpdate();
      // A new container replaces the target file only here, once everything is written.
      project->finish();
    } catch (...) {
      project->RollBack();
      throw;
    }
  } catch (const EMorlProjectWriteError& error) {
    ShowMessageDialog(FileSaveFailureText(fileName, error.ErrorCode, error.what()), mtError, mbOK);
    return false;
  } catch (const EOSError& error) {
    ShowMessageDialog(FileSaveFailureText(fileName, error.ErrorCode, error.what()), mtError, mbOK);
    return false;
  } catch (const std::exception& error) {
    ShowMessageDialog(FileSaveFailureText(fileName, 0, error.what()), mtError, mbOK);
    return false;
  }
  if (created) Project = std::move(created);
  ProjectFileName = fileName;
  ProjectName = fileName;
  // The title names the file saved before any message about the save is read.
  ModuleEventHandler().CallSimple("updatecaption");
  // A file saved anew is held by its lock from now on, where one can be had; over an existing
  // file it has that file's group, unless this user is no member of it.
  if (const TMorlProjectDataHandler_File* saved = GetProjectFile(); !append && saved != nullptr) {
    if (saved->GetLockState() != nullptr) TellOfLockState(*saved->GetLockState(), fileName);
    if (!saved->GetLostGroup().empty())
      ShowMessageDialog(FormatTranslation("MESSAGE_PROJECT_GROUPNOTKEPT",
                                          {fileName, saved->GetLostGroup(), saved->GetGroupInstead()}),
                        mtWarning, mbOK);
  }
  // The meshes the program computed are in the project now: as if read from it, their parts
  // no longer count as changes.
  TQGM_MeshManager& meshes = MeshManager();
  for (int32_t i = 0; i < meshes.GetEntryCount(); ++i) {
    TQGM_MeshManagerEntry& entry = *meshes.GetEntry(i);
    if (!entry.UnchangedSource && Project->FindMeshFile(entry.GetUUID()) != nullptr)
      entry.UnchangedSource = true;
  }

  if (!descriptions.empty()) {
    std::string text = StringResources().GetString("MESSAGE_PROJECT_TEMP_SAVED") + "\r\n";
    for (size_t i = 0; i < descriptions.size(); ++i)
      text += descriptions[i] + (i + 1 < descriptions.size() ? "\r\n" : "");
    ShowMessageDialog(text, mtWarning, mbOK);
  } else if (ConfigHandler().GetBoolDefault("default", "confirmationafterprojectsaving", true)) {
    ShowMessageDialog(StringResources().GetString("MESSAGE_PROJECT_SAVED"), mtInformation, mbOK);
  }
  return true;
}

void TKorvaneModule_korvane::ShowPrinterSetup() {
  ShowPageSetup(ProgramPrinter(), QApplication::activeWindow());
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_korvane::LoadAdditionalWebSTLs(TMorlProjectDataHandler& container) {
  auto* web = dynamic_cast<TMorlProjectDataHandler_HTMLv1*>(&container);
  if (web == nullptr || web->GetDownloadFolder().empty()) return;
  std::string folder = web->GetDownloadFolder();
  if (folder.back() != '/') folder += '/';
  const auto toStatusBar = [](int64_t done, int64_t total) {
    const int64_t percent = total > 0 ? done * 100 / total : 0;
    ModuleEventHandler().CallIntStringValue("setstatus", static_cast<int32_t>(percent), "");
  };
  for (int32_t i = 0; i < web->GetAdditionalSTLCount(); ++i) {
    TMorlProjectDataHandlerEntry_AdditionalSTL* item = web->GetAdditionalSTL(i);
    try {
      std::string fileName;
      for (int32_t number = 0;; ++number) {
        fileName = folder + "externalstl" + std::to_string(number) + ".stl";
        // A folder or a link of that name is no free name either; a name that cannot be
        // looked at is left to the download to refuse.
        std::error_code error;
        const auto type = std::filesystem::symlink_status(fileName, error).type();
        if (type == std::filesystem::file_type::not_found ||
            type == std::filesystem::file_type::none)
          break;
      }
      item->LocalFileName = fileName;
      web->Download(*item, fileName, toStatusBar);
      ModuleEventHandler().CallNotify("default_loadadditionalwebstl", item);
    } catch (const std::exception& error) {
      // One file lost does not keep the project's other files away.
      if (TCrashLogger* logger = GetCrashLogger())
        logger->AddWarning(FormatTranslation("MESSAGE_NETPROJECT_EXTRAPARTFAILED",
                                             {item->PartName, error.what()}),
                           4096, true, 3, true);
    }
  }
}

void TKorvaneModule_korvane::ShowProgramOptions() {
  if (ProgramOptionsDialog()) ProgramOptionsDialog()();
  ModuleEventHandler().CallSimple("default_applysettingstodefaulttree");
  TConfigHandler& config = ConfigHandler();
  StringResources().Language = config.GetLanguageName();
  StringResources().LoadLanguage();
  TKorvaneEngineHandler& engines = KorvaneEngineHandler();
  for (int32_t i = 0; i < engines.GetEngineCount(); ++i) engines.GetEngine(i)->ApplySettings();
  ModuleEventHandler().CallSimple("languagehaschanged");
  ModuleEventHandler().CallSimple("settingshavechanged");
  ModuleEventHandler().CallSimple("dorender");
  // The user has to learn that the changes will be lost at the next start.
  try {
    SaveAllSettingsOrRaise(config);
  } catch (const std::exception& error) {
    ShowMessageDialog(error.what(), mtError, mbOK);
  }
}
