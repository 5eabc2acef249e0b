// The side frame of the inspection workbench: seven pages, one shown at a time, on which the
// user edits the plan's definition, a test point's limits and a characteristic value, enters
// measured values test by test and locks a finished result. It keeps no data of its own: every
// page is filled from the plan when shown and every edit goes straight into the plan.
#pragma once

#include "foundation/Object.h"
#include "shell/ModuleFrameHandler.h"

#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TKennwert;
class TKorvaneModule_Pruefung;
class TModuleOption_Pruefung;
class TPruefpunkt;

// An edit field that can be handed on as the sender of "setactivecontrol".
class TFrameLineEdit : public QLineEdit, public TObject {
public:
  using QLineEdit::QLineEdit;
};

// Characters an edit of numbers lets through: control characters, digits, ',', '-' and '.'.
bool IsNumberEditCharacter(char32_t c);

class TKorvanePruefungFrame : public QWidget, public IModuleFrame {
public:
  TKorvanePruefungFrame(QWidget* owner, TKorvaneModule_Pruefung* module);
  ~TKorvanePruefungFrame() override;

  void UpdateTexts() override { Translate(); }
  void FrameShown() override { FillOffsetTypes(); }
  void FrameHidden() override {}
  void Translate();
  void FillOffsetTypes();

  // The handlers of the frame's named events: each shows its page and fills it.
  void ShowBaseTab();
  void ShowDefinitionTab();
  void ShowPruefpunktTab();
  void ShowKennwerteTab();
  void ShowKennwertTab();
  void ShowPruefenTab();
  void ShowPruefergebnisTab();

  void FillDefinition();
  void FillTestPoint();
  void FillKennwert();
  void FillTest();
  void FillResult();

  // The controls' handlers.
  void Button_ApplyClick();
  void Edit_Change(QObject* sender);
  void Edit_Kennwert_Change(QObject* sender);
  void RadioButtonClick(uint8_t art);
  void RadioButton_YesNoClick(bool yes);
  void ListView_OptionenChange(QListWidgetItem* item);
  void Button_AddOptionClick();
  void Button_RemoveOptionClick();
  void MenuItem_EditOptionClick();
  void ListView_OptionenEdited(QListWidgetItem* item);
  void ListView_OptionenContextPopup();
  void Edit_Test_Value_ValueChange();
  void Button_Test_NextClick();
  void Button_Test_BackClick();
  void RadioButton_PruefenClick(int choice);
  void ComboBox_OptionenSelect(int index);
  void Button_TestResult_LockClick();
  void Edit_TestResult_EditorChange(QObject* sender);

  QWidget* GetCurrentPage() const;
  TKorvaneModule_Pruefung* GetModule() const { return Module; }

  QStackedWidget* Pages;
  QWidget* Panel_Base;
  QWidget* Panel_Definition;
  QWidget* Panel_TestPoint;
  QWidget* Panel_TestValues;
  QWidget* Panel_TestValue;
  QWidget* Panel_Test;
  QWidget* Panel_TestResult;

  QPushButton* Button_NewTestResult;

  QLabel* Label_Definition_Scale;
  QLineEdit* Edit_Skalierung;
  QLabel* Label_Definition_ScaleUnit;
  QLabel* Label_Definition_Offset;
  QLineEdit* Edit_Offset;
  QLabel* Label_Definition_OffsetUnit;
  QGroupBox* GroupBox_DefaultTolerances;
  QLabel* Label_Tolerance[3];
  QLineEdit* Edit_DefaultTolerances_Length;
  QLineEdit* Edit_DefaultTolerances_Angle;
  QLineEdit* Edit_DefaultTolerances_Percentage;
  QLabel* Label_ToleranceUnit[3];
  QPushButton* Button_Apply;

  QLabel* Label_TestPoint[4];
  QLineEdit* Edit_TestPoint_Value;
  QLineEdit* Edit_TestPoint_ReferenceValue;
  QLineEdit* Edit_TestPoint_UpperLimit;
  QLineEdit* Edit_TestPoint_LowerLimit;
  QLabel* Label_TestPointUnit[4];
  QLabel* Label_TestPoint_OffsetType;
  QComboBox* ComboBox_TestPoint_OffsetType;
  QLabel* Label_TestPoint_Note;
  QPlainTextEdit* Memo_TestPoint_Note;

  QPushButton* Button_AddTestValue;

  QLabel* Label_TestValue_Name;
  QLineEdit* Edit_TestValue_Name;
  QRadioButton* RadioButton_TestValue_Value;
  QRadioButton* RadioButton_TestValue_YesNo;
  QRadioButton* RadioButton_TestValue_Option;
  QLabel* Label_TestValue_Note;
  QPlainTextEdit* Memo_TestValue_Note;
  QWidget* Panel_TestValue_Value;
  QLabel* Label_TestValue[3];
  QLineEdit* Edit_TestValue_ReferenceValue;
  QLineEdit* Edit_TestValue_UpperLimit;
  QLineEdit* Edit_TestValue_LowerLimit;
  QLabel* Label_TestValueUnit[3];
  QLabel* Label_TestValue_Unit;
  QLineEdit* Edit_TestValue_Unit;
  QWidget* Panel_TestValue_YesNo;
  QRadioButton* RadioButton_TestValueYesNo_Yes;
  QRadioButton* RadioButton_TestValueYesNo_No;
  QWidget* Panel_TestValue_Option;
  QLabel* Label_TestValue_Options;
  QListWidget* ListView_Optionen;
  QPushButton* Button_AddOption;
  QPushButton* Button_RemoveOption;
  QMenu* PopupMenu_Option;
  QAction* MenuItem_EditOption;
  QAction* MenuItem_AddOption;
  QAction* MenuItem_DeleteOption;

  QWidget* Panel_Test_Value;
  QLabel* Label_Test_Value[4];
  QLineEdit* Edit_Test_Value_ReferenceValue;
  QLineEdit* Edit_Test_Value_UpperLimit;
  QLineEdit* Edit_Test_Value_LowerLimit;
  TFrameLineEdit* Edit_Test_Value_Value;
  QLabel* Label_Test_ValueUnit[4];
  QWidget* Panel_Test_YesNo;
  QLabel* Label_Test_YesNo_Reference;
  QLineEdit* Edit_Test_YesNo_ReferenceValue;
  QLabel* Label_Test_YesNo_Question;
  QRadioButton* RadioButton_Test_YesNo_Yes;
  QRadioButton* RadioButton_Test_YesNo_No;
  QRadioButton* RadioButton_Test_YesNo_NA;
  QWidget* Panel_Test_Option;
  QLabel* Label_Test_Option_Reference;
  QLineEdit* Edit_Test_Option_ReferenceValue;
  QLabel* Label_Test_Option_Selection;
  QComboBox* ComboBox_Test_Options;
  QLabel* Label_Test_Note;
  QPlainTextEdit* Memo_Test_Note;
  QPushButton* Button_Test_Back;
  QPushButton* Button_Test_Next;

  QLabel* Label_TestResult_Editor;
  QLineEdit* Edit_TestResult_Editor;
  QLabel* Label_TestResult_Comment;
  QPlainTextEdit* Memo_TestResult_Comment;
  QPushButton* Button_TestResult_Lock;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

  // A limit typed into one of the four limit fields, in the record's unit: a number that keeps
  // the upper limit at or above the lower one, or the text that refuses it. Neither while the
  // page is filled or without a record.
  struct TLimitReading {
    std::optional<float> Value;
    std::string Refusal;
  };
  TLimitReading ReadLimit(QLineEdit* edit) const;
  // The text of the limit in effect, which a refused field gets back when it is left.
  QString LimitInEffectText(QLineEdit* edit) const;

private:
  void ShowPage(QWidget* page);
  TModuleOption_Pruefung* Plan() const;
  TPruefpunkt* CurrentPruefpunkt() const;
  TKennwert* CurrentKennwertRecord() const;
  void RefillTestPointFigures(const TPruefpunkt& point);
  void SetEditable(QLineEdit* edit, bool editable);
  void SetNumberText(QLineEdit* edit, double value);
  void RefreshPlanEntry();
  void BuildPages();

  TKorvaneModule_Pruefung* Module;
  bool FillingTestPoint = false;
  bool FillingKennwert = false;
  bool FillingResult = false;
  bool FillingOptions = false;
  bool KindChange = false;
};
