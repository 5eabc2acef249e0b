// The main module "korvane": the root of the module tree. It owns the one open project (its
// container, file name and display name), creates new projects, opens project files and hands
// other files to the workspace's import, saves by asking every child module for its data, and
// offers the program-wide commands of the menus "project", "settings" and "help".
#pragma once

#include "shell/KorvaneModule.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TConfigHandler;
class TMorlProjectDataHandler;
class TMorlProjectDataHandler_File;
class TMorlProject_Version2;
class TXMLNode;

// Declares the settings of the main module and of the main window with their defaults.
void RegisterModuleDefaults_korvane(TConfigHandler& config);

class TKorvaneModule_korvane : public TKorvaneModule_Virtual {
public:
  explicit TKorvaneModule_korvane(TKorvaneModule_Virtual* parent);
  ~TKorvaneModule_korvane() override;

  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name.clear(); }
  void AddIcons() override;
  void BuildMainMenu() override;
  void BuildPopupMenus() override;
  void BuildToolbar() override;
  // Opens the project files of the list and passes the rest on.
  void ImportFiles(TFileImportList* files, bool activate) override;

  // Forgets names and project and lets every child start a new project.
  void ResetProject();
  // Asks "MESSAGE_DISCARDCHANGES" first when the project has changes.
  void AskNewProject();
  // Opens every file chosen in the dialog.
  void ShowOpenDialog();
  // A project file (".morlproject", any letter case) is opened; any other file is queued for
  // import. A modified project is offered for saving before another one replaces it.
  void OpenFile(const std::string& fileName);
  // As OpenFile, the other files queued for import in one list, after the project when one is
  // among them. Only one project can be open: with two or more nothing is opened, and said so.
  void OpenFiles(const std::vector<std::string>& fileNames);
  // False when nothing was saved: the user cancelled, or the save failed and said so. A
  // read-only project, and one whose file was replaced under its name (after asking), is
  // saved under a new name.
  bool SaveProject();
  bool SaveProjectAs();
  // Appends to the open project's file when the name stands for it, else writes a new file.
  // A failure is shown, naming the file and the reason, and leaves the file as it was.
  bool SaveProjectToFile(const std::string& fileName);
  void ShowProgramOptions();
  // The printer set-up of the program's printer, which the next print uses.
  void ShowPrinterSetup();
  // The extra mesh files of a web project (format 1, with a download folder): each downloaded
  // as "externalstl<n>.stl" into a free name there and handed to the workspace; a file that
  // fails is logged and the next one follows. Any other container has none.
  static void LoadAdditionalWebSTLs(TMorlProjectDataHandler& container);

  // The events "korvane_…" of the main module, bound to this module; they go with it.
  void RegisterEvents();
  // The Undo and Redo buttons of each module's "undo" bar follow that module's history: each
  // is enabled only while there is a step it can take ("korvane_updateundomenu").
  void UpdateUndoButtons();

  // True when this module or a module below it has unsaved changes.
  bool IsProjectModified();
  const std::string& GetProjectName() const { return ProjectName; }
  const std::string& GetProjectFileName() const { return ProjectFileName; }
  TMorlProject_Version2* GetProject() const { return Project.get(); }
  void SetProjectName(const std::string& name) { ProjectName = name; }

  // "<all known>|<project>|<slice files>|<each known type>|All Files|*.*" of the open dialog.
  static std::string BuildOpenDialogFilter();
  // The name with ".morlproject" appended unless it ends in it (any letter case).
  static std::string WithProjectExtension(const std::string& fileName);

  // The program options dialog, which the settings pages supply; none shows nothing.
  static void SetProgramOptionsDialog(std::function<void()> dialog);

protected:
  // The save dialog: false when the user cancels. The proposal is the project name's file part.
  virtual bool AskSaveFileName(std::string& fileName);
  // The open dialog, several files at once: false when the user cancels.
  virtual bool AskOpenFileNames(std::vector<std::string>& fileNames);

private:
  // False when the project was not opened: the user kept the modified one, or the file could
  // not be opened and that was said.
  bool OpenProjectFile(const std::string& fileName);
  // False when the user chose not to open a project that is open elsewhere.
  bool LoadProject(const std::string& fileName);
  // The open project's own file, if it has one.
  TMorlProjectDataHandler_File* GetProjectFile() const;
  bool IsProjectReadOnly() const;
  // Textures, meshes, slices and the modules' parts of the project just opened, whose XML
  // state (none for a project without items) was read before.
  void LoadProjectContent(TXMLNode* state);
  // The slice trees of the project's "slices" element, when the program keeps slice trees; the
  // slices whose files are lost are named in a warning.
  void LoadSliceTrees(const TXMLNode& root);

  std::string ProjectName;
  std::string ProjectFileName;
  std::unique_ptr<TMorlProject_Version2> Project;
};
