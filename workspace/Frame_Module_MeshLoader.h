// The mesh loader's side frame: the folder box, the list of the folder's files, "Show All
// Files", "Open File" and Cancel. Selecting a file previews it; opening it hands it to the
// parts workspace.
#pragma once

#include "shell/ModuleFrameHandler.h"

#include <QWidget>

#include <string>

class QCheckBox;
class QPushButton;
class QToolButton;
class QTreeWidgetItem;
class TKorvaneModule_MeshLoader;
class TMeshLoaderShellListView;
class TShellComboBox;

class TMeshLoaderFrame : public QWidget, public IModuleFrame {
  Q_OBJECT

public:
  TMeshLoaderFrame(QWidget* owner, TKorvaneModule_MeshLoader* module);

  void UpdateTexts() override { Translate(); }
  void FrameShown() override {}
  void FrameHidden() override {}
  void Translate();

  // Lists the folder and shows it in the folder box.
  void ListFolder(const std::string& folder);
  // The list's masks and known extensions from "Show All Files" and the readable types.
  void ApplyFilter();
  void CheckBox_ShowAllClick();
  void ShellListViewSelectItem(QTreeWidgetItem* item);
  // Opens a selected folder, or imports a selected file.
  void Button_OpenFileClick();
  void Button_CancelClick();
  void Button_UpClick();
  void ShellComboBoxChange();
  void Button_ShowDialogClick();
  // "meshloader_onactivation".
  void OnActivation();

  TShellComboBox* ShellComboBox;
  QPushButton* Button_ShowDialog;
  QToolButton* SpeedButton_Up;
  TMeshLoaderShellListView* ShellListView;
  QCheckBox* CheckBox_ShowAll;
  QPushButton* Button_OpenFile;
  QPushButton* Button_Cancel;

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Arrange();

  TKorvaneModule_MeshLoader* Module;
  bool Updating = false;
};
