// The side panel of the boolean workbench: the parts in two lists, green (kept) and red
// (subtracted), moved between them by the arrow buttons or by drag and drop; the operations as
// image buttons; the log of the part check; the options to remove the original parts, to remove
// degenerate faces and to filter noise shells, with their tolerances in the display unit.
#pragma once

#include "shell/ModuleFrameHandler.h"

#include <QListWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class TConfigHandler;
class TKorvaneModule_Boolean;
class TPNGWrapperList;

// Declares the frame's settings: "boolean"/"filtershells" ("1") and "filtershellstolerance"
// ("0.1", cubic millimetres).
void RegisterFrameDefaults_Boolean(TConfigHandler& config);

// A list of parts that takes drops from its partner list only.
class TBooleanPartList : public QListWidget {
public:
  using TDropTest = std::function<bool(QObject* source)>;
  using TDrop = std::function<void(QObject* source)>;

  TBooleanPartList(QWidget* parent, TDropTest accepts, TDrop dropped);

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  TDropTest Accepts;
  TDrop Dropped;
};

class TBooleanOperationFrame : public QWidget, public IModuleFrame {
public:
  TBooleanOperationFrame(QWidget* owner, TKorvaneModule_Boolean* module);
  ~TBooleanOperationFrame() override;

  // Module frame.
  void UpdateTexts() override { Translate(); }
  void FrameShown() override {}
  void FrameHidden() override {}

  // Captions, unit words, the tolerance fields from the settings and the button hints.
  void Translate();
  // "boolean_onmoduleactivate": an empty log, the lists and buttons, the tolerance fields.
  void ModuleActivated();
  // "boolean_log".
  void AddLogLine(const std::string& text);
  // "boolean_updatestatus": the lists and buttons from the module's roles, flags and result,
  // and the log's last line from the result on show, in place of the one of a result before.
  void UpdateStatus();

  // Control handlers.
  void ListBox_AddClick();
  void ListBox_SubtractClick();
  bool ListBox_AddDragOver(QObject* source) const;
  bool ListBox_SubtractDragOver(QObject* source) const;
  void ListBox_AddDragDrop(QObject* source);
  void ListBox_SubtractDragDrop(QObject* source);
  void MoveToSubtractClick();
  void MoveToAddClick();
  void CheckBox_RemoveOriginalPartsClick();
  void CheckBox_RemoveDegenerateFacesClick();
  void CheckBox_FilterNoiseShellsClick();
  // Each stores its tolerance while the text is one the operations can use: the degenerate-face
  // tolerance (a length, at least the smallest grid step) and the noise-shell volume (not
  // negative).
  void Edit_Tolerance1Change();
  void Edit_Tolerance2Change();
  std::optional<double> ReadDegenerateTolerance() const;
  std::optional<double> ReadNoiseShellVolume() const;
  // The stored tolerances in the display unit, as the fields show them.
  static QString Edit_Tolerance1Text();
  static QString Edit_Tolerance2Text();
  void AddButtonClick();
  void SubtractButtonClick();
  void IntersectButtonClick();
  void UndoButtonClick();
  void ApplyButtonClick();
  void CancelButtonClick();

  QWidget* Panel_BooleanButtons;
  QLabel* Label_ChooseAction;
  QGroupBox* GroupBox_Meshes;
  QGroupBox* GroupBox_Log;
  QPlainTextEdit* Memo_Lines;
  QGroupBox* GroupBox_Settings;
  QCheckBox* CheckBox_RemoveOriginalParts;
  QCheckBox* CheckBox_RemoveDegenerateFaces;
  TBooleanPartList* ListBox_Add;
  QFrame* Shape_Add;
  TBooleanPartList* ListBox_Subtract;
  QFrame* Shape_Subtract;
  QLabel* Label_Tolerance1;
  QLabel* Label_Units1;
  QLineEdit* Edit_Tolerance1;
  QCheckBox* CheckBox_FilterNoiseShells;
  QLabel* Label_Tolerance2;
  QLineEdit* Edit_Tolerance2;
  QLabel* Label_Units2;

  QToolButton* AddButton;
  QToolButton* SubtractButton;
  QToolButton* IntersectButton;
  QToolButton* CancelButton;
  QToolButton* UndoButton;
  QToolButton* ApplyButton;
  QToolButton* MoveToAddButton;
  QToolButton* MoveToSubtractButton;

protected:
  // Places the operation buttons whenever the panel changes its size.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QToolButton* CreateSpeedButton(QWidget* parent, const std::string& imageName,
                                 void (TBooleanOperationFrame::*click)());
  void UpdateArrowButtons();
  // The logged lines and, below them, the line about the result.
  void ShowLog();
  void WriteToleranceFields();
  void DisableNoiseShellControls();
  void RestoreNoiseShellControls();
  // Runs a button's operation; an error is shown and goes no further.
  void Guarded(const std::function<void()>& action);
  // The operation buttons keep their distance from the panel's right edge.
  void PlaceOperationButtons();

  TKorvaneModule_Boolean* Module;
  std::unique_ptr<TPNGWrapperList> Images;
  bool Updating = false;
  std::vector<std::string> LogLines;
  std::string ResultLine;
};
