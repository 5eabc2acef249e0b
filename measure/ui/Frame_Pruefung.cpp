/*
 * Shows and edits a test plan, its test points, its characteristic values and the recorded
 * results, on one page of a stack at a time. The frame keeps no record of its own: a handler asks
 * the module for the current plan, point, value or result and has to cope with null. The
 * Show...Tab methods switch the page and, where it shows data, fill it from the record; the change
 * handlers write typed input straight back, except for the definition, which waits for its button.
 * Because filling a field fires the same signals as typing, the Filling flags must be set while
 * code changes the fields.
 */
#include "measure/ui/Frame_Pruefung.h"

#include "foundation/ModalResults.h"
#include "foundation/NumberText.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "measure/MeshMarking.h"
#include "measure/ui/KorvaneModule_Pruefung.h"
#include "measure/ui/KorvaneTreeHandler_Option_Pruefung.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "measure/ui/ModuleOption_Pruefung.h"
#include "meshformats/TranslatedInputQuery.h"
#include "shell/MessageDialogs.h"
#include "shell/NumberEntry.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

TModuleEventHandler& Events() { return ModuleEventHandler(); }
std::string Tr(const std::string& key) { return StringResources().GetString(key); }
QString QTr(const std::string& key) { return QString::fromStdString(Tr(key)); }

// Yes/no answers and option ids are stored as floating-point numbers, and this turns them back
// into integers: 3.0 becomes 3. In the default rounding mode halves go to the even neighbour, so
// 2.5 becomes 2.
int32_t RoundToInt(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

std::string TextOf(const QLineEdit* edit) { return edit->text().toStdString(); }

// The background of the measured value field while nothing is recorded for the current item.
const QColor Yellow(255, 255, 0);

// Millimetres per shown unit for a value of the kind: lengths follow the length unit.
double UnitFactor(uint8_t valueKind) {
  // Stored figures are divided by this for display: with 10 millimetres to the unit, a stored 50
  // shows as 5. Other kinds pass unchanged. The unit is read at the call, so a page shows a new
  // unit once it is filled again.
  return valueKind == mvuLength ? static_cast<double>(LengthUnitFactor.load()) : 1.0;
}

// Makes the caption and, if asked for, the unit label, and hands them out through the parameters.
// The grid gives all three widgets their parent, so the grid must already be set on its panel. A
// null unit leaves column 2 empty.
QLabel* AddRow(QGridLayout* grid, int row, QLabel*& caption, QWidget* field, QLabel** unit) {
  caption = new QLabel;
  grid->addWidget(caption, row, 0);
  grid->addWidget(field, row, 1);
  if (unit != nullptr) {
    *unit = new QLabel;
    // A value's unit is read from the project file as its author typed it.
    (*unit)->setTextFormat(Qt::PlainText);
    grid->addWidget(*unit, row, 2);
  }
  return caption;
}

}  // namespace

bool IsNumberEditCharacter(char32_t c) {
  // The range 1 to 31 lets editing keys through that arrive as control characters, such as
  // Backspace (8) or Ctrl+V (22). This judges single characters only: "1-2" passes here and is
  // left to the number reading.
  return (c >= 1 && c <= 31) || (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.';
}

TKorvanePruefungFrame::TKorvanePruefungFrame(QWidget* owner, TKorvaneModule_Pruefung* module)
    : QWidget(owner), Module(module) {
  resize(261, 345);
  setMinimumHeight(300);
  // The pages come first, as everything below uses their widgets. The offset types must be filled
  // before Translate, which sets their texts only when all three items are there.
  BuildPages();
  ShowPage(Panel_Base);
  Panel_TestValue_Value->show();
  Panel_TestValue_YesNo->hide();
  Panel_TestValue_Option->hide();
  Panel_Test_Value->show();
  Panel_Test_YesNo->hide();
  Panel_Test_Option->hide();
  // Checking from code fires no clicked signal, so RadioButtonClick does not run and no record is
  // changed.
  RadioButton_TestValue_Value->setChecked(true);
  FillOffsetTypes();
  Translate();
}

TKorvanePruefungFrame::~TKorvanePruefungFrame() = default;

void TKorvanePruefungFrame::BuildPages() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Pages = new QStackedWidget(this);
  layout->addWidget(Pages);
  // Adds a panel to the stack and returns its grid. The variable grid is set to the next page's
  // grid each time, so the statements that follow a call belong to that page.
  const auto page = [this](QWidget*& panel) {
    panel = new QWidget;
    Pages->addWidget(panel);
    return new QGridLayout(panel);
  };
  // These fields get the frame as event filter, which refuses characters that cannot be part of a
  // number. Name, unit and editor are made without it and take any text.
  const auto numberEdit = [this]() {
    auto* edit = new QLineEdit;
    edit->installEventFilter(this);
    return edit;
  };

  // The base page.
  QGridLayout* grid = page(Panel_Base);
  Button_NewTestResult = new QPushButton;
  grid->addWidget(Button_NewTestResult, 0, 0);
  grid->setRowStretch(1, 1);
  connect(Button_NewTestResult, &QPushButton::clicked, this, [this] {
    if (Module != nullptr) Module->CreateResult();
  });

  // The definition.
  grid = page(Panel_Definition);
  Edit_Skalierung = numberEdit();
  AddRow(grid, 0, Label_Definition_Scale, Edit_Skalierung, &Label_Definition_ScaleUnit);
  Edit_Offset = numberEdit();
  AddRow(grid, 1, Label_Definition_Offset, Edit_Offset, &Label_Definition_OffsetUnit);
  GroupBox_DefaultTolerances = new QGroupBox;
  auto* tolerances = new QGridLayout(GroupBox_DefaultTolerances);
  Edit_DefaultTolerances_Length = numberEdit();
  Edit_DefaultTolerances_Angle = numberEdit();
  Edit_DefaultTolerances_Percentage = numberEdit();
  // The positions must match Translate, which writes the units by index: 0 length, 1 angle, 2
  // percentage.
  QLineEdit* toleranceEdits[3] = {Edit_DefaultTolerances_Length, Edit_DefaultTolerances_Angle,
                                  Edit_DefaultTolerances_Percentage};
  for (int i = 0; i < 3; ++i)
    AddRow(tolerances, i, Label_Tolerance[i], toleranceEdits[i], &Label_ToleranceUnit[i]);
  grid->addWidget(GroupBox_DefaultTolerances, 2, 0, 1, 3);
  Button_Apply = new QPushButton;
  grid->addWidget(Button_Apply, 3, 1);
  grid->setRowStretch(4, 1);
  // The definition fields have no change handler, so typing there changes nothing in the plan
  // until this button is pressed.
  connect(Button_Apply, &QPushButton::clicked, this, [this] { Button_ApplyClick(); });

  // A test point's limits.
  grid = page(Panel_TestPoint);
  Edit_TestPoint_Value = numberEdit();
  Edit_TestPoint_ReferenceValue = numberEdit();
  Edit_TestPoint_ReferenceValue->setReadOnly(true);
  Edit_TestPoint_UpperLimit = numberEdit();
  Edit_TestPoint_LowerLimit = numberEdit();
  // The order fixes the label indices: 0 value, 1 reference, 2 upper limit, 3 lower limit.
  // Translate counts on it.
  QLineEdit* pointEdits[4] = {Edit_TestPoint_Value, Edit_TestPoint_ReferenceValue,
                              Edit_TestPoint_UpperLimit, Edit_TestPoint_LowerLimit};
  for (int i = 0; i < 4; ++i) {
    AddRow(grid, i, Label_TestPoint[i], pointEdits[i], &Label_TestPointUnit[i]);
    // The reference is computed and read-only; its text changes only from code, so it gets no
    // handler.
    if (i != 1)
      connect(pointEdits[i], &QLineEdit::textChanged, this,
              [this, edit = pointEdits[i]] { Edit_Change(edit); });
  }
  ComboBox_TestPoint_OffsetType = new QComboBox;
  AddRow(grid, 4, Label_TestPoint_OffsetType, ComboBox_TestPoint_OffsetType, nullptr);
  // This signal also fires when code changes the index, so filling the box must be covered by
  // FillingTestPoint.
  connect(ComboBox_TestPoint_OffsetType, &QComboBox::currentIndexChanged, this,
          [this] { Edit_Change(ComboBox_TestPoint_OffsetType); });
  Label_TestPoint_Note = new QLabel;
  grid->addWidget(Label_TestPoint_Note, 5, 0, 1, 3);
  Memo_TestPoint_Note = new QPlainTextEdit;
  grid->addWidget(Memo_TestPoint_Note, 6, 0, 1, 3);
  connect(Memo_TestPoint_Note, &QPlainTextEdit::textChanged, this,
          [this] { Edit_Change(Memo_TestPoint_Note); });

  // The characteristic values.
  grid = page(Panel_TestValues);
  Button_AddTestValue = new QPushButton;
  grid->addWidget(Button_AddTestValue, 0, 0);
  grid->setRowStretch(1, 1);
  connect(Button_AddTestValue, &QPushButton::clicked, this, [this] {
    Events().CallNotify("pruefung_addkennwert", nullptr);
  });

  // One characteristic value.
  grid = page(Panel_TestValue);
  Edit_TestValue_Name = new QLineEdit;
  AddRow(grid, 0, Label_TestValue_Name, Edit_TestValue_Name, nullptr);
  connect(Edit_TestValue_Name, &QLineEdit::textChanged, this,
          [this] { Edit_Kennwert_Change(Edit_TestValue_Name); });
  RadioButton_TestValue_Value = new QRadioButton;
  RadioButton_TestValue_YesNo = new QRadioButton;
  RadioButton_TestValue_Option = new QRadioButton;
  QRadioButton* kinds[3] = {RadioButton_TestValue_Value, RadioButton_TestValue_YesNo,
                            RadioButton_TestValue_Option};
  auto* kindBox = new QWidget;
  auto* kindLayout = new QHBoxLayout(kindBox);
  kindLayout->setContentsMargins(0, 0, 0, 0);
  // The loop number is the kind stored in the characteristic value, so the order of the buttons
  // must match the Art constants. The clicked signal comes from the user and not from setChecked,
  // which lets FillKennwert set the buttons without coming back here.
  for (uint8_t art = 0; art < 3; ++art) {
    kindLayout->addWidget(kinds[art]);
    connect(kinds[art], &QRadioButton::clicked, this, [this, art] { RadioButtonClick(art); });
  }
  grid->addWidget(kindBox, 1, 0, 1, 3);

  Panel_TestValue_Value = new QWidget;
  auto* valueGrid = new QGridLayout(Panel_TestValue_Value);
  valueGrid->setContentsMargins(0, 0, 0, 0);
  Edit_TestValue_ReferenceValue = numberEdit();
  Edit_TestValue_UpperLimit = numberEdit();
  Edit_TestValue_LowerLimit = numberEdit();
  QLineEdit* valueEdits[3] = {Edit_TestValue_ReferenceValue, Edit_TestValue_UpperLimit,
                              Edit_TestValue_LowerLimit};
  for (int i = 0; i < 3; ++i) {
    AddRow(valueGrid, i, Label_TestValue[i], valueEdits[i], &Label_TestValueUnit[i]);
    connect(valueEdits[i], &QLineEdit::textChanged, this,
            [this, edit = valueEdits[i]] { Edit_Kennwert_Change(edit); });
  }
  // The limits take effect as typed while they stay in order; a field left on anything else is
  // refused and shows the limit in effect again.
  for (QLineEdit* limit : {Edit_TestPoint_UpperLimit, Edit_TestPoint_LowerLimit,
                           Edit_TestValue_UpperLimit, Edit_TestValue_LowerLimit})
    RefuseWhenLeft(
        limit, [this, limit] { return ReadLimit(limit).Refusal.empty(); },
        [this, limit] { return ReadLimit(limit).Refusal; },
        [this, limit] { return LimitInEffectText(limit); });
  Edit_TestValue_Unit = new QLineEdit;
  AddRow(valueGrid, 3, Label_TestValue_Unit, Edit_TestValue_Unit, nullptr);
  connect(Edit_TestValue_Unit, &QLineEdit::textChanged, this,
          [this] { Edit_Kennwert_Change(Edit_TestValue_Unit); });
  grid->addWidget(Panel_TestValue_Value, 2, 0, 1, 3);

  Panel_TestValue_YesNo = new QWidget;
  auto* yesNo = new QHBoxLayout(Panel_TestValue_YesNo);
  yesNo->setContentsMargins(0, 0, 0, 0);
  RadioButton_TestValueYesNo_Yes = new QRadioButton;
  RadioButton_TestValueYesNo_No = new QRadioButton;
  yesNo->addWidget(RadioButton_TestValueYesNo_Yes);
  yesNo->addWidget(RadioButton_TestValueYesNo_No);
  connect(RadioButton_TestValueYesNo_Yes, &QRadioButton::clicked, this,
          [this] { RadioButton_YesNoClick(true); });
  connect(RadioButton_TestValueYesNo_No, &QRadioButton::clicked, this,
          [this] { RadioButton_YesNoClick(false); });
  grid->addWidget(Panel_TestValue_YesNo, 3, 0, 1, 3);

  Panel_TestValue_Option = new QWidget;
  auto* optionGrid = new QGridLayout(Panel_TestValue_Option);
  optionGrid->setContentsMargins(0, 0, 0, 0);
  Label_TestValue_Options = new QLabel;
  optionGrid->addWidget(Label_TestValue_Options, 0, 0, 1, 3);
  ListView_Optionen = new QListWidget;
  ListView_Optionen->setContextMenuPolicy(Qt::CustomContextMenu);
  optionGrid->addWidget(ListView_Optionen, 1, 0, 1, 3);
  Button_AddOption = new QPushButton("+");
  Button_RemoveOption = new QPushButton("-");
  optionGrid->addWidget(Button_AddOption, 2, 1);
  optionGrid->addWidget(Button_RemoveOption, 2, 2);
  PopupMenu_Option = new QMenu(this);
  MenuItem_EditOption = PopupMenu_Option->addAction(QString());
  MenuItem_AddOption = PopupMenu_Option->addAction(QString());
  MenuItem_DeleteOption = PopupMenu_Option->addAction(QString());
  // One signal reports both a new caption and a new check mark, so both handlers run on every
  // change. Each compares with the record first and writes only what differs.
  connect(ListView_Optionen, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    ListView_OptionenEdited(item);
    ListView_OptionenChange(item);
  });
  connect(ListView_Optionen, &QListWidget::itemDoubleClicked, this,
          [this] { MenuItem_EditOptionClick(); });
  connect(ListView_Optionen, &QListWidget::customContextMenuRequested, this,
          [this](const QPoint& at) {
            // The actions are enabled for the current item before the menu opens.
            ListView_OptionenContextPopup();
            PopupMenu_Option->popup(ListView_Optionen->viewport()->mapToGlobal(at));
          });
  connect(Button_AddOption, &QPushButton::clicked, this, [this] { Button_AddOptionClick(); });
  connect(Button_RemoveOption, &QPushButton::clicked, this, [this] { Button_RemoveOptionClick(); });
  connect(MenuItem_EditOption, &QAction::triggered, this, [this] { MenuItem_EditOptionClick(); });
  connect(MenuItem_AddOption, &QAction::triggered, this, [this] { Button_AddOptionClick(); });
  connect(MenuItem_DeleteOption, &QAction::triggered, this, [this] { Button_RemoveOptionClick(); });
  grid->addWidget(Panel_TestValue_Option, 4, 0, 1, 3);
  Label_TestValue_Note = new QLabel;
  grid->addWidget(Label_TestValue_Note, 5, 0, 1, 3);
  Memo_TestValue_Note = new QPlainTextEdit;
  grid->addWidget(Memo_TestValue_Note, 6, 0, 1, 3);
  connect(Memo_TestValue_Note, &QPlainTextEdit::textChanged, this,
          [this] { Edit_Kennwert_Change(Memo_TestValue_Note); });

  // Testing.
  grid = page(Panel_Test);
  Panel_Test_Value = new QWidget;
  auto* testGrid = new QGridLayout(Panel_Test_Value);
  testGrid->setContentsMargins(0, 0, 0, 0);
  Edit_Test_Value_ReferenceValue = new QLineEdit;
  Edit_Test_Value_UpperLimit = new QLineEdit;
  Edit_Test_Value_LowerLimit = new QLineEdit;
  // The number filter is installed by hand here, as this field is of its own type. The same filter
  // lets Enter move on to the next item.
  Edit_Test_Value_Value = new TFrameLineEdit;
  Edit_Test_Value_Value->installEventFilter(this);
  QLineEdit* testEdits[4] = {Edit_Test_Value_ReferenceValue, Edit_Test_Value_UpperLimit,
                             Edit_Test_Value_LowerLimit, Edit_Test_Value_Value};
  for (int i = 0; i < 4; ++i) {
    AddRow(testGrid, i, Label_Test_Value[i], testEdits[i], &Label_Test_ValueUnit[i]);
    // The first three fields repeat the plan's figures and stay read-only. The measured value,
    // index 3, gets its state from FillTest.
    if (i < 3) SetEditable(testEdits[i], false);
  }
  connect(Edit_Test_Value_Value, &QLineEdit::textChanged, this,
          [this] { Edit_Test_Value_ValueChange(); });
  grid->addWidget(Panel_Test_Value, 0, 0, 1, 3);

  Panel_Test_YesNo = new QWidget;
  auto* testYesNo = new QGridLayout(Panel_Test_YesNo);
  testYesNo->setContentsMargins(0, 0, 0, 0);
  Edit_Test_YesNo_ReferenceValue = new QLineEdit;
  SetEditable(Edit_Test_YesNo_ReferenceValue, false);
  AddRow(testYesNo, 0, Label_Test_YesNo_Reference, Edit_Test_YesNo_ReferenceValue, nullptr);
  Label_Test_YesNo_Question = new QLabel;
  // The question is the test plan's own text, read from its file.
  Label_Test_YesNo_Question->setTextFormat(Qt::PlainText);
  testYesNo->addWidget(Label_Test_YesNo_Question, 1, 0, 1, 3);
  RadioButton_Test_YesNo_Yes = new QRadioButton;
  RadioButton_Test_YesNo_No = new QRadioButton;
  RadioButton_Test_YesNo_NA = new QRadioButton;
  QRadioButton* answers[3] = {RadioButton_Test_YesNo_Yes, RadioButton_Test_YesNo_No,
                              RadioButton_Test_YesNo_NA};
  // The index is the choice passed to RadioButton_PruefenClick: 0 yes, 1 no, 2 not answered.
  for (int i = 0; i < 3; ++i) {
    testYesNo->addWidget(answers[i], 2, i);
    connect(answers[i], &QRadioButton::clicked, this, [this, i] { RadioButton_PruefenClick(i); });
  }
  grid->addWidget(Panel_Test_YesNo, 1, 0, 1, 3);

  Panel_Test_Option = new QWidget;
  auto* testOption = new QGridLayout(Panel_Test_Option);
  testOption->setContentsMargins(0, 0, 0, 0);
  Edit_Test_Option_ReferenceValue = new QLineEdit;
  SetEditable(Edit_Test_Option_ReferenceValue, false);
  AddRow(testOption, 0, Label_Test_Option_Reference, Edit_Test_Option_ReferenceValue, nullptr);
  ComboBox_Test_Options = new QComboBox;
  AddRow(testOption, 1, Label_Test_Option_Selection, ComboBox_Test_Options, nullptr);
  // Activated comes from the user's choice alone, so filling the box does not record anything.
  connect(ComboBox_Test_Options, &QComboBox::activated, this,
          [this](int index) { ComboBox_OptionenSelect(index); });
  grid->addWidget(Panel_Test_Option, 2, 0, 1, 3);
  Label_Test_Note = new QLabel;
  grid->addWidget(Label_Test_Note, 3, 0, 1, 3);
  Memo_Test_Note = new QPlainTextEdit;
  // The note belongs to the point or the characteristic value and can be edited on that page; here
  // the tester just reads it.
  Memo_Test_Note->setReadOnly(true);
  Memo_Test_Note->setFrameShape(QFrame::NoFrame);
  grid->addWidget(Memo_Test_Note, 4, 0, 1, 3);
  Button_Test_Back = new QPushButton;
  Button_Test_Next = new QPushButton;
  grid->addWidget(Button_Test_Back, 5, 0);
  grid->addWidget(Button_Test_Next, 5, 2);
  connect(Button_Test_Back, &QPushButton::clicked, this, [this] { Button_Test_BackClick(); });
  connect(Button_Test_Next, &QPushButton::clicked, this, [this] { Button_Test_NextClick(); });

  // A result.
  grid = page(Panel_TestResult);
  Edit_TestResult_Editor = new QLineEdit;
  AddRow(grid, 0, Label_TestResult_Editor, Edit_TestResult_Editor, nullptr);
  connect(Edit_TestResult_Editor, &QLineEdit::textChanged, this,
          [this] { Edit_TestResult_EditorChange(Edit_TestResult_Editor); });
  Label_TestResult_Comment = new QLabel;
  grid->addWidget(Label_TestResult_Comment, 1, 0, 1, 3);
  Memo_TestResult_Comment = new QPlainTextEdit;
  grid->addWidget(Memo_TestResult_Comment, 2, 0, 1, 3);
  connect(Memo_TestResult_Comment, &QPlainTextEdit::textChanged, this,
          [this] { Edit_TestResult_EditorChange(Memo_TestResult_Comment); });
  Button_TestResult_Lock = new QPushButton;
  grid->addWidget(Button_TestResult_Lock, 3, 2);
  connect(Button_TestResult_Lock, &QPushButton::clicked, this,
          [this] { Button_TestResult_LockClick(); });
}

// Sets texts only and leaves the records alone. It needs the widgets of BuildPages and can run
// again after a change of language or length unit.
void TKorvanePruefungFrame::Translate() {
  const QString length = QString::fromStdString(GetLengthUnitName());
  Button_NewTestResult->setText(QTr("FRAME_TESTING_NEWTESTRESULT"));
  Label_Definition_Scale->setText(QTr("FRAME_TESTING_SCALE"));
  Label_Definition_Offset->setText(QTr("FRAME_TESTING_OFFSET"));
  Label_Definition_ScaleUnit->setText(QTr("GENERAL_PERCENTAGE"));
  Label_ToleranceUnit[2]->setText(QTr("GENERAL_PERCENTAGE"));
  Label_Definition_OffsetUnit->setText(length);
  Label_ToleranceUnit[0]->setText(length);
  GroupBox_DefaultTolerances->setTitle(QTr("FRAME_TESTING_DEFAULTTOLERANCES"));
  for (QLabel* label : Label_Tolerance) label->setText(QTr("FRAME_TESTING_PLUSMINUS"));
  Label_ToleranceUnit[1]->setText(QTr("GENERAL_DEG"));
  Button_Apply->setText(QTr("FRAME_TESTING_APPLY"));
  Label_TestPoint[0]->setText(QTr("FRAME_TESTING_VALUE"));
  const char* const limits[3] = {"FRAME_TESTING_REFERENCEVALUE", "FRAME_TESTING_UPPERLIMIT",
                                 "FRAME_TESTING_LOWERLIMIT"};
  for (int i = 0; i < 3; ++i) {
    // The test point page has its value at index 0, so the shared captions start at 1 there: the
    // upper limit is Label_TestPoint[2] but Label_TestValue[1].
    Label_TestPoint[i + 1]->setText(QTr(limits[i]));
    Label_TestValue[i]->setText(QTr(limits[i]));
    Label_Test_Value[i]->setText(QTr(limits[i]));
  }
  Label_Test_YesNo_Reference->setText(QTr("FRAME_TESTING_REFERENCEVALUE"));
  Label_Test_Option_Reference->setText(QTr("FRAME_TESTING_REFERENCEVALUE"));
  Label_TestPoint_OffsetType->setText(QTr("FRAME_TESTING_OFFSETBEHAVIOUR"));
  // Renaming the items keeps the chosen index, where clearing and refilling the box would lose it.
  if (ComboBox_TestPoint_OffsetType->count() == 3) {
    const char* const types[3] = {"FRAME_TESTING_OFFSETTYPE_NONE", "FRAME_TESTING_OFFSETTYPE_ADD",
                                  "FRAME_TESTING_OFFSETTYPE_SUBTRACT"};
    for (int i = 0; i < 3; ++i) ComboBox_TestPoint_OffsetType->setItemText(i, QTr(types[i]));
  }
  Label_TestPoint_Note->setText(QTr("FRAME_TESTING_TESTINGNOTE"));
  Label_TestValue_Note->setText(QTr("FRAME_TESTING_TESTINGNOTE"));
  // The length unit is the starting text; FillTestPoint puts in the unit of the point's own kind.
  for (QLabel* label : Label_TestPointUnit) label->setText(length);
  Button_AddTestValue->setText(QTr("FRAME_TESTING_ADDTESTVALUE"));
  Label_TestValue_Name->setText(QTr("FRAME_TESTING_TESTVALUENAME"));
  RadioButton_TestValue_Value->setText(QTr("FRAME_TESTING_TYPE_VALUE"));
  RadioButton_TestValue_YesNo->setText(QTr("FRAME_TESTING_TYPE_YESNO"));
  RadioButton_TestValue_Option->setText(QTr("FRAME_TESTING_TYPE_OPTION"));
  Label_TestValue_Unit->setText(QTr("FRAME_TESTING_UNIT"));
  RadioButton_TestValueYesNo_Yes->setText(QTr("GENERAL_YES"));
  RadioButton_TestValueYesNo_No->setText(QTr("GENERAL_NO"));
  RadioButton_Test_YesNo_Yes->setText(QTr("GENERAL_YES"));
  RadioButton_Test_YesNo_No->setText(QTr("GENERAL_NO"));
  Label_TestValue_Options->setText(QTr("FRAME_TESTING_TYPE_OPTIONS"));
  MenuItem_EditOption->setText(QTr("FRAME_TESTING_EDITOPTION"));
  MenuItem_AddOption->setText(QTr("FRAME_TESTING_ADDOPTION"));
  MenuItem_DeleteOption->setText(QTr("FRAME_TESTING_DELETEOPTION"));
  Label_Test_Value[3]->setText(QTr("FRAME_TESTING_MEASUREDVALUE"));
  RadioButton_Test_YesNo_NA->setText(QTr("FRAME_TESTING_NA"));
  Label_Test_Option_Selection->setText(QTr("FRAME_TESTING_SELECTION"));
  Label_Test_Note->setText(QTr("FRAME_TESTING_NOTE"));
  Button_Test_Back->setText(QTr("FRAME_TESTING_BACK"));
  Button_Test_Next->setText(QTr("FRAME_TESTING_NEXT"));
  Label_TestResult_Editor->setText(QTr("FRAME_TESTING_EDITOR"));
  Label_TestResult_Comment->setText(QTr("FRAME_TESTING_COMMENT"));
  Button_TestResult_Lock->setText(QTr("FRAME_TESTING_LOCK"));
}

void TKorvanePruefungFrame::FillOffsetTypes() {
  // The old flag is restored rather than cleared, so a call from inside a fill does not end that
  // fill's protection. Without the flag the first added item would move the index from -1 to 0,
  // and Edit_Change would write an offset factor of 0 to the current point.
  const bool filling = FillingTestPoint;
  FillingTestPoint = true;
  ComboBox_TestPoint_OffsetType->clear();
  for (const char* key : {"FRAME_TESTING_OFFSETTYPE_NONE", "FRAME_TESTING_OFFSETTYPE_ADD",
                          "FRAME_TESTING_OFFSETTYPE_SUBTRACT"})
    ComboBox_TestPoint_OffsetType->addItem(QTr(key));
  FillingTestPoint = filling;
}

bool TKorvanePruefungFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == Edit_Test_Value_Value &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      // Enter is tested before the characters, since its control character 13 would pass the test
      // below and go on to the field.
      Button_Test_NextClick();
      return true;
    }
    const QString text = key->text();
    // Keys without text, such as the arrows, are left to the field.
    if (!text.isEmpty()) {
      // Reading the text as UCS-4 keeps a character outside the basic plane in one piece, so it is
      // judged as a whole and not by half a surrogate pair.
      const char32_t c = text.toUcs4().value(0);
      if (!IsNumberEditCharacter(c)) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) ShowCharacterRefused(edit);
        // The key is consumed, so the refused character does not get into the field. Pasted text
        // does not pass through this test, which is why the handlers still check the whole text.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- helpers ---------------------------------------------------------------------------------

TModuleOption_Pruefung* TKorvanePruefungFrame::Plan() const {
  // A plan that is not null implies a module that is not null, and callers use Module without a
  // further test on the strength of this.
  return Module != nullptr ? Module->GetCurrentOption() : nullptr;
}

TPruefpunkt* TKorvanePruefungFrame::CurrentPruefpunkt() const {
  TModuleOption_Pruefung* plan = Plan();
  // CurrentMessung is optional and is dereferenced below, so it is tested first. Without a current
  // measurement there is no current point, whatever marking is set.
  if (plan == nullptr || !Module->CurrentMessung || Module->GetCurrentMessungOption() == nullptr)
    return nullptr;
  return plan->FindPruefpunktByMarking(*Module->CurrentMessung, Module->CurrentMarking);
}

TKennwert* TKorvanePruefungFrame::CurrentKennwertRecord() const {
  TModuleOption_Pruefung* plan = Plan();
  // The id may match no value in the plan, for example when a test point is selected, so callers
  // have to expect null.
  return plan != nullptr ? plan->FindKennwert(Module->CurrentKennwert) : nullptr;
}

void TKorvanePruefungFrame::SetEditable(QLineEdit* edit, bool editable) {
  edit->setReadOnly(!editable);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base,
                   QApplication::palette().color(editable ? QPalette::Base : QPalette::Button));
  edit->setPalette(palette);
}

void TKorvanePruefungFrame::SetNumberText(QLineEdit* edit, double value) {
  edit->setText(QString::fromStdString(FormatPruefValue(value)));
}

void TKorvanePruefungFrame::RefreshPlanEntry() {
  if (Module == nullptr) return;
  // The plan may have no entry in the tree at the moment; then there is nothing to refresh.
  if (TKorvaneTreeOptionEntry_Pruefung* entry = Module->FindPlanEntry()) entry->Refresh();
}

void TKorvanePruefungFrame::ShowPage(QWidget* page) { Pages->setCurrentWidget(page); }

QWidget* TKorvanePruefungFrame::GetCurrentPage() const { return Pages->currentWidget(); }

void TKorvanePruefungFrame::ShowBaseTab() { ShowPage(Panel_Base); }
void TKorvanePruefungFrame::ShowDefinitionTab() {
  // The page is filled on every call, so calling this again after the selection has changed is
  // enough to show the new record. The same holds for the other pages that have a fill method.
  ShowPage(Panel_Definition);
  FillDefinition();
}
void TKorvanePruefungFrame::ShowPruefpunktTab() {
  ShowPage(Panel_TestPoint);
  FillTestPoint();
}
void TKorvanePruefungFrame::ShowKennwerteTab() { ShowPage(Panel_TestValues); }
void TKorvanePruefungFrame::ShowKennwertTab() {
  ShowPage(Panel_TestValue);
  FillKennwert();
}
void TKorvanePruefungFrame::ShowPruefenTab() {
  ShowPage(Panel_Test);
  FillTest();
}
void TKorvanePruefungFrame::ShowPruefergebnisTab() {
  ShowPage(Panel_TestResult);
  FillResult();
}

// ---- the definition --------------------------------------------------------------------------

void TKorvanePruefungFrame::FillDefinition() {
  TModuleOption_Pruefung* plan = Plan();
  if (plan == nullptr) return;
  // Offset and length tolerance are stored in millimetres and shown in the length unit: with 10
  // millimetres to the unit, a stored offset of 25 shows as 2.5. Scale, angle and percentage are
  // shown as stored.
  const double factor = LengthUnitFactor.load();
  SetNumberText(Edit_Skalierung, plan->scale);
  SetNumberText(Edit_Offset, plan->offset / factor);
  SetNumberText(Edit_DefaultTolerances_Length, plan->distance / factor);
  SetNumberText(Edit_DefaultTolerances_Angle, plan->angle);
  SetNumberText(Edit_DefaultTolerances_Percentage, plan->relative);
}

void TKorvanePruefungFrame::Button_ApplyClick() {
  TModuleOption_Pruefung* plan = Plan();
  if (plan == nullptr) return;
  // All five are read before any is applied: a bad one leaves the definition as it was and is
  // named to the user. A tolerance is a width on either side of the reference, never below
  // 0 (a negative one would put the upper limit below the lower); a scale of 0 or less would
  // make every reference 0 or turn it over.
  struct Field {
    QLineEdit* Edit;
    const char* CaptionKey;
    // Points into the plan, which must stay alive until the second loop has written the value.
    float* Target;
    bool Length;
    TNumberRange Range;
    const char* RangeMessageKey;
    // Holds the number read in the first loop until all five have passed.
    double Value = 0;
  };
  // The order of the rows is the order of checking. With several bad fields the user hears about
  // the first one here, so a bad percentage is reported before a bad length tolerance.
  Field fields[] = {
      {Edit_Skalierung, "FRAME_TESTING_SCALE", &plan->scale, false, TNumberRange::Above(0),
       "TESTING_NOTPOSITIVE"},
      {Edit_Offset, "FRAME_TESTING_OFFSET", &plan->offset, true, TNumberRange::Single(),
       "TESTING_INVALIDNUMBER"},
      {Edit_DefaultTolerances_Percentage, "GENERAL_PERCENTAGE", &plan->relative, false,
       TNumberRange::AtLeast(0), "TESTING_NEGATIVETOLERANCE"},
      {Edit_DefaultTolerances_Angle, "GENERAL_DEG", &plan->angle, false, TNumberRange::AtLeast(0),
       "TESTING_NEGATIVETOLERANCE"},
      {Edit_DefaultTolerances_Length, "FRAME_TESTING_DEFAULTTOLERANCES", &plan->distance, true,
       TNumberRange::AtLeast(0), "TESTING_NEGATIVETOLERANCE"},
  };
  for (Field& field : fields) {
    const std::string text = TextOf(field.Edit);
    const double factor = field.Length ? LengthUnitFactor.load() : 1.0;
    const std::optional<double> value = ReadNumberText(text, field.Range, factor);
    if (!value) {
      std::string caption = Tr(field.CaptionKey);
      // The angle and percentage keys name just the unit and need the group's title in front; the
      // length row has the title as its key and needs the unit behind it. All three messages thus
      // read as title, then unit in brackets.
      if (field.Edit == Edit_DefaultTolerances_Length)
        caption += " (" + GetLengthUnitName() + ")";
      else if (field.Edit == Edit_DefaultTolerances_Angle ||
               field.Edit == Edit_DefaultTolerances_Percentage)
        caption = Tr("FRAME_TESTING_DEFAULTTOLERANCES") + " (" + caption + ")";
      // The text is parsed again without a range to tell the two causes apart: "-1" as a tolerance
      // is a number and gets the range message, while text that is no number gets the general one.
      const char* key = ParseNumberText(text) ? field.RangeMessageKey : "TESTING_INVALIDNUMBER";
      const std::string message = FormatTranslation(key, {caption});
      RefreshPlanEntry();
      RefuseNumberField(field.Edit, message);
      return;
    }
    field.Value = *value;
  }
  for (const Field& field : fields) *field.Target = static_cast<float>(field.Value);
  // The points are brought up to date after all five figures are stored, so none is worked out
  // from a mix of old and new ones.
  plan->ApplyDefinitionToAll();
  RefreshPlanEntry();
}

// ---- a test point ----------------------------------------------------------------------------

void TKorvanePruefungFrame::RefillTestPointFigures(const TPruefpunkt& point) {
  // The base value is left out on purpose: Edit_Change calls this while the user is typing in that
  // field, and rewriting it would disturb the text and the cursor. The lower limit is shown as it
  // takes effect, so a negative one appears as 0.
  const double factor = UnitFactor(point.valuekind);
  SetNumberText(Edit_TestPoint_ReferenceValue, point.sollwert / factor);
  SetNumberText(Edit_TestPoint_UpperLimit, point.oberegrenze / factor);
  SetNumberText(Edit_TestPoint_LowerLimit, point.GetEffectiveLowerLimit() / factor);
}

void TKorvanePruefungFrame::FillTestPoint() {
  // Stays set until the end, as the texts, the combo box and the note below all report changes.
  // Without it the formatted figures would be read back and written over the stored ones.
  FillingTestPoint = true;
  TModuleOption_Pruefung* plan = Plan();
  TPruefpunkt* point = CurrentPruefpunkt();
  bool readOnly = true;
  if (point != nullptr) {
    const QString unit = QString::fromStdString(GetUnitText(point->valuekind));
    for (QLabel* label : Label_TestPointUnit) label->setText(unit);
    SetNumberText(Edit_TestPoint_Value, point->basiswert / UnitFactor(point->valuekind));
    RefillTestPointFigures(*point);
    // The sign picks the item: 2 gives item 1 (add), -2 gives item 2 (subtract) and 0 gives item 0
    // (none).
    ComboBox_TestPoint_OffsetType->setCurrentIndex(point->offsetfactor > 0   ? 1
                                                   : point->offsetfactor < 0 ? 2
                                                                             : 0);
    Memo_TestPoint_Note->setPlainText(QString::fromStdString(point->hinweis));
    // A point can be edited while it is selected for the plan; a locked plan overrides that
    // further down.
    readOnly = !point->selected;
  } else {
    Edit_TestPoint_ReferenceValue->clear();
    Edit_TestPoint_UpperLimit->clear();
    Edit_TestPoint_LowerLimit->clear();
    Memo_TestPoint_Note->clear();
  }
  if (plan != nullptr && plan->locked) readOnly = true;
  for (QLineEdit* edit : {Edit_TestPoint_Value, Edit_TestPoint_UpperLimit, Edit_TestPoint_LowerLimit})
    SetEditable(edit, !readOnly);
  SetEditable(Edit_TestPoint_ReferenceValue, false);
  Memo_TestPoint_Note->setReadOnly(readOnly);
  ComboBox_TestPoint_OffsetType->setEnabled(!readOnly);
  FillingTestPoint = false;
}

void TKorvanePruefungFrame::Edit_Change(QObject* sender) {
  // Runs at every keystroke, so half-typed input is normal here and must leave the record as it
  // was.
  if (FillingTestPoint) return;
  TModuleOption_Pruefung* plan = Plan();
  TPruefpunkt* point = CurrentPruefpunkt();
  if (plan == nullptr || point == nullptr) return;
  const double factor = UnitFactor(point->valuekind);
  // Works the point out again from its base value and the plan's definition, then shows the
  // reference and the limits. The flag is set around the display, because setting the limit fields
  // would otherwise call Edit_Change again.
  const auto apply = [&] {
    point->ApplyDefinition(plan->offset, plan->scale, plan->distance, plan->angle, plan->relative);
    FillingTestPoint = true;
    RefillTestPointFigures(*point);
    FillingTestPoint = false;
  };
  if (sender == Edit_TestPoint_Value) {
    // Text that is no number, or one too large for a single, changes nothing: the point keeps its
    // last good base value.
    if (const auto value =
            ReadNumberText(TextOf(Edit_TestPoint_Value), TNumberRange::Single(), factor)) {
      point->basiswert = static_cast<float>(*value);
      apply();
    }
  } else if (sender == Edit_TestPoint_UpperLimit) {
    // ReadLimit gives a value only if the limits stay in order. Otherwise the stored limit remains
    // and the field is put right when the user leaves it.
    if (const std::optional<float> value = ReadLimit(Edit_TestPoint_UpperLimit).Value)
      point->oberegrenze = *value;
  } else if (sender == Edit_TestPoint_LowerLimit) {
    if (const std::optional<float> value = ReadLimit(Edit_TestPoint_LowerLimit).Value)
      point->unteregrenze = *value;
  } else if (sender == Memo_TestPoint_Note) {
    point->hinweis = Memo_TestPoint_Note->toPlainText().toStdString();
  } else if (sender == ComboBox_TestPoint_OffsetType) {
    // Twice the plan's offset: add and subtract move the reference by 2 × offset.
    const int index = ComboBox_TestPoint_OffsetType->currentIndex();
    // An index of -1, which means no item, also ends up as 0.
    point->offsetfactor = static_cast<int8_t>(index == 1 ? 2 : index == 2 ? -2 : 0);
    apply();
  }
}

// ---- the limits of a test point or a characteristic value -----------------------------------

TKorvanePruefungFrame::TLimitReading TKorvanePruefungFrame::ReadLimit(QLineEdit* edit) const {
  // The answer has three forms: a value, a refusal text, or neither. Edit_Change and
  // Edit_Kennwert_Change use the value, the check on leaving a field uses the refusal.
  const bool upper = edit == Edit_TestPoint_UpperLimit || edit == Edit_TestValue_UpperLimit;
  float lower = 0;
  float higher = 0;
  double factor = 1;
  if (edit == Edit_TestPoint_UpperLimit || edit == Edit_TestPoint_LowerLimit) {
    const TPruefpunkt* point = CurrentPruefpunkt();
    // Neither value nor refusal: nothing is written, and the user may leave the field without a
    // message. The same goes for a missing characteristic value below.
    if (point == nullptr || FillingTestPoint) return {};
    factor = UnitFactor(point->valuekind);
    // A negative lower limit acts as 0 (the page shows it so).
    lower = point->GetEffectiveLowerLimit();
    higher = point->oberegrenze;
  } else {
    const TKennwert* value = CurrentKennwertRecord();
    if (value == nullptr || FillingKennwert) return {};
    // The factor stays 1 here, because a characteristic value is stored in the unit the user typed
    // for it.
    lower = value->unteregrenze;
    higher = value->oberegrenze;
  }
  TLimitReading reading;
  const std::optional<double> typed =
      ReadNumberText(TextOf(edit), TNumberRange::Single(), factor);
  if (!typed) {
    reading.Refusal = Tr("TESTING_INVALIDNUMBER");
    // The message has a place for the field's name; a translation without "%s" is shown as it is.
    if (const size_t at = reading.Refusal.find("%s"); at != std::string::npos)
      reading.Refusal.replace(
          at, 2, Tr(upper ? "FRAME_TESTING_UPPERLIMIT" : "FRAME_TESTING_LOWERLIMIT"));
    return reading;
  }
  // Rounded to a single before the comparison, as the stored limits are singles. With a lower
  // limit of 0.1, stored as about 0.1000000015, an upper limit typed as 0.1 would count as smaller
  // in double precision and be refused.
  const float limit = static_cast<float>(*typed);
  // Equal limits are allowed. With limits 2 and 5, an upper limit of 2 is accepted and one of 1
  // refused; a lower limit of 5 is accepted and one of 6 refused.
  if (upper ? limit < lower : limit > higher) {
    reading.Refusal = Tr("TESTING_INVALIDLIMITS");
    return reading;
  }
  reading.Value = limit;
  return reading;
}

QString TKorvanePruefungFrame::LimitInEffectText(QLineEdit* edit) const {
  const bool onPoint = edit == Edit_TestPoint_UpperLimit || edit == Edit_TestPoint_LowerLimit;
  if (const TPruefpunkt* point = CurrentPruefpunkt(); point != nullptr && onPoint) {
    // Same figures as the page shows after filling, including 0 for a negative lower limit, so the
    // restored text looks as it did before the typing.
    const double limit =
        edit == Edit_TestPoint_UpperLimit ? point->oberegrenze : point->GetEffectiveLowerLimit();
    return QString::fromStdString(FormatPruefValue(limit / UnitFactor(point->valuekind)));
  }
  if (const TKennwert* value = CurrentKennwertRecord();
      value != nullptr && (edit == Edit_TestValue_UpperLimit || edit == Edit_TestValue_LowerLimit))
    return QString::fromStdString(FormatPruefValue(
        edit == Edit_TestValue_UpperLimit ? value->oberegrenze : value->unteregrenze));
  // Without a record there is no limit to go back to, and the field keeps its text.
  return edit->text();
}

// ---- a characteristic value ------------------------------------------------------------------

void TKorvanePruefungFrame::FillKennwert() {
  FillingKennwert = true;
  TModuleOption_Pruefung* plan = Plan();
  TKennwert* value = CurrentKennwertRecord();
  QRadioButton* kinds[3] = {RadioButton_TestValue_Value, RadioButton_TestValue_YesNo,
                            RadioButton_TestValue_Option};
  QLineEdit* figures[4] = {Edit_TestValue_ReferenceValue, Edit_TestValue_UpperLimit,
                           Edit_TestValue_LowerLimit, Edit_TestValue_Unit};
  // Without a current value every input is emptied and disabled. The early return has to clear the
  // flag itself, or later typing would be ignored.
  if (value == nullptr) {
    Edit_TestValue_Name->clear();
    for (QLineEdit* edit : figures) edit->clear();
    Memo_TestValue_Note->clear();
    ListView_Optionen->clear();
    Edit_TestValue_Name->setReadOnly(true);
    Memo_TestValue_Note->setReadOnly(true);
    for (QRadioButton* kind : kinds) kind->setEnabled(false);
    for (QLineEdit* edit : figures) SetEditable(edit, false);
    for (QWidget* w : std::initializer_list<QWidget*>{ListView_Optionen, Button_AddOption,
                                                      Button_RemoveOption,
                                                      RadioButton_TestValueYesNo_Yes,
                                                      RadioButton_TestValueYesNo_No})
      w->setEnabled(false);
    FillingKennwert = false;
    return;
  }
  const bool readOnly = !value->selected || (plan != nullptr && plan->locked);
  // Once a result holds a number for this value its kind is fixed, because the number means
  // something else in another kind: 1 is a measured figure, a yes or an option id.
  const bool kindsChangeable = plan != nullptr && !plan->HasKennwertResult(value->id);
  Edit_TestValue_Name->setText(QString::fromStdString(value->description));
  Panel_TestValue_Value->setVisible(value->art == TKennwert::ArtNumber);
  Panel_TestValue_YesNo->setVisible(value->art == TKennwert::ArtYesNo);
  Panel_TestValue_Option->setVisible(value->art == TKennwert::ArtChoice);
  // During a kind change the user has just set the button, so it is left alone. The upper bound
  // keeps an unknown kind from reading past the three buttons.
  if (!KindChange && value->art <= TKennwert::ArtChoice) kinds[value->art]->setChecked(true);
  if (value->art == TKennwert::ArtChoice) {
    // An item joins the list when it is made, so setting its data, flags and check mark afterwards
    // already fires itemChanged. Without the flag the half-filled list would be taken for the
    // user's choice.
    FillingOptions = true;
    ListView_Optionen->clear();
    for (int32_t i = 0; i < value->GetOptionCount(); ++i) {
      const TKennwertOption& option = *value->GetOption(i);
      auto* item = new QListWidgetItem(QString::fromStdString(option.text), ListView_Optionen);
      // The item carries the option's id and not its row, so edits, removals and the reference
      // find the right option whatever its position.
      item->setData(Qt::UserRole, option.id);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
      // For a choice the reference is the id of the expected option: a reference of 3.0 ticks the
      // option with id 3. If no option has that id, none is ticked.
      item->setCheckState(option.id == RoundToInt(value->sollwert) ? Qt::Checked : Qt::Unchecked);
    }
    FillingOptions = false;
  } else if (value->art == TKennwert::ArtYesNo) {
    // Any number that does not round to 0 counts as yes.
    const bool yes = RoundToInt(value->sollwert) != 0;
    RadioButton_TestValueYesNo_Yes->setChecked(yes);
    RadioButton_TestValueYesNo_No->setChecked(!yes);
  } else {
    SetNumberText(Edit_TestValue_ReferenceValue, value->sollwert);
    SetNumberText(Edit_TestValue_UpperLimit, value->oberegrenze);
    SetNumberText(Edit_TestValue_LowerLimit, value->unteregrenze);
    Edit_TestValue_Unit->setText(QString::fromStdString(value->units));
    for (QLabel* label : Label_TestValueUnit) label->setText(QString::fromStdString(value->units));
  }
  Memo_TestValue_Note->setPlainText(QString::fromStdString(value->hinweis));
  Edit_TestValue_Name->setReadOnly(readOnly);
  Memo_TestValue_Note->setReadOnly(readOnly);
  // The kind needs both conditions: the value must be editable and have no recorded results. The
  // other fields need just the first.
  for (QRadioButton* kind : kinds) kind->setEnabled(!readOnly && kindsChangeable);
  for (QLineEdit* edit : figures) SetEditable(edit, !readOnly);
  for (QWidget* w : std::initializer_list<QWidget*>{ListView_Optionen, Button_AddOption,
                                                    Button_RemoveOption,
                                                    RadioButton_TestValueYesNo_Yes,
                                                    RadioButton_TestValueYesNo_No})
    w->setEnabled(!readOnly);
  FillingKennwert = false;
}

void TKorvanePruefungFrame::Edit_Kennwert_Change(QObject* sender) {
  if (FillingKennwert) return;
  TKennwert* value = CurrentKennwertRecord();
  if (value == nullptr) return;
  // The tree entry is refreshed after a change of name, reference or unit; limits and note are
  // stored without it.
  bool refresh = false;
  if (sender == Edit_TestValue_Name) {
    value->description = TextOf(Edit_TestValue_Name);
    refresh = true;
  } else if (sender == Edit_TestValue_ReferenceValue) {
    // Input on the way to a number, such as a lone minus sign, leaves the stored reference and the
    // tree alone.
    if (const auto v =
            ReadNumberText(TextOf(Edit_TestValue_ReferenceValue), TNumberRange::Single())) {
      value->sollwert = static_cast<float>(*v);
      refresh = true;
    }
  } else if (sender == Edit_TestValue_UpperLimit) {
    if (const std::optional<float> v = ReadLimit(Edit_TestValue_UpperLimit).Value)
      value->oberegrenze = *v;
  } else if (sender == Edit_TestValue_LowerLimit) {
    if (const std::optional<float> v = ReadLimit(Edit_TestValue_LowerLimit).Value)
      value->unteregrenze = *v;
  } else if (sender == Edit_TestValue_Unit) {
    value->units = TextOf(Edit_TestValue_Unit);
    // The unit stands behind three figures, so all three labels follow the typing.
    for (QLabel* label : Label_TestValueUnit) label->setText(QString::fromStdString(value->units));
    refresh = true;
  } else if (sender == Memo_TestValue_Note) {
    value->hinweis = Memo_TestValue_Note->toPlainText().toStdString();
  }
  if (refresh) RefreshPlanEntry();
}

void TKorvanePruefungFrame::RadioButtonClick(uint8_t art) {
  TKennwert* value = CurrentKennwertRecord();
  if (value == nullptr || FillingKennwert) return;
  Panel_TestValue_Value->setVisible(art == TKennwert::ArtNumber);
  Panel_TestValue_YesNo->setVisible(art == TKennwert::ArtYesNo);
  Panel_TestValue_Option->setVisible(art == TKennwert::ArtChoice);
  // Only the kind changes; the reference and the limits keep their numbers and are read in the new
  // way. A reference of 12.5 then shows as yes, or as a choice with no tick if no option has the
  // id 12.
  value->art = art;
  RefreshPlanEntry();
  // Tells FillKennwert that the buttons already show the new kind. It must be cleared afterwards,
  // or the next value shown would not set its button.
  KindChange = true;
  FillKennwert();
  KindChange = false;
}

void TKorvanePruefungFrame::RadioButton_YesNoClick(bool yes) {
  TKennwert* value = CurrentKennwertRecord();
  if (value == nullptr || FillingKennwert) return;
  const int32_t reference = yes ? 1 : 0;
  // Reference and both limits get the same number, so the expected answer is the whole permitted
  // range. Clicking the answer that is already set does not touch the limits.
  if (RoundToInt(value->sollwert) != reference) {
    value->sollwert = value->oberegrenze = value->unteregrenze = static_cast<float>(reference);
  }
  RefreshPlanEntry();
}

void TKorvanePruefungFrame::ListView_OptionenChange(QListWidgetItem* item) {
  TKennwert* value = CurrentKennwertRecord();
  if (FillingOptions || item == nullptr || value == nullptr || value->art != TKennwert::ArtChoice)
    return;
  // The check marks set below fire itemChanged again; the flag ends those nested calls at once.
  FillingOptions = true;
  // The list acts like a group of radio buttons: ticking one option clears the others.
  if (item->checkState() == Qt::Checked) {
    for (int i = 0; i < ListView_Optionen->count(); ++i)
      if (ListView_Optionen->item(i) != item) ListView_Optionen->item(i)->setCheckState(Qt::Unchecked);
  } else {
    bool anyChecked = false;
    for (int i = 0; i < ListView_Optionen->count(); ++i)
      anyChecked = anyChecked || ListView_Optionen->item(i)->checkState() == Qt::Checked;
    // If nothing is ticked any more, the changed item gets its tick back. Unticking the reference
    // therefore has no effect; the user has to tick another option instead.
    if (!anyChecked) item->setCheckState(Qt::Checked);
  }
  FillingOptions = false;
  for (int i = 0; i < ListView_Optionen->count(); ++i) {
    QListWidgetItem* checked = ListView_Optionen->item(i);
    if (checked->checkState() != Qt::Checked) continue;
    const int32_t id = checked->data(Qt::UserRole).toInt();
    // A mere change of caption gets here too and finds the id unchanged, so nothing is written. A
    // new choice sets reference and limits to the option's id, as RadioButton_YesNoClick does with
    // 0 and 1.
    if (id != RoundToInt(value->sollwert)) {
      value->sollwert = value->oberegrenze = value->unteregrenze = static_cast<float>(id);
      RefreshPlanEntry();
    }
    break;
  }
}

void TKorvanePruefungFrame::Button_AddOptionClick() {
  TKennwert* value = CurrentKennwertRecord();
  if (value == nullptr || value->art != TKennwert::ArtChoice) return;
  value->AddOption(Tr("TESTING_NEWOPTION"));
  // Filling the page again rebuilds the list with the new option. The reference is not touched, so
  // its tick stays where it was.
  FillKennwert();
}

void TKorvanePruefungFrame::Button_RemoveOptionClick() {
  TModuleOption_Pruefung* plan = Plan();
  TKennwert* value = CurrentKennwertRecord();
  QListWidgetItem* item = ListView_Optionen->currentItem();
  if (plan == nullptr || value == nullptr || value->art != TKennwert::ArtChoice || item == nullptr)
    return;
  const int32_t id = item->data(Qt::UserRole).toInt();
  // A result stores the id of the chosen option. Removing an option that a result uses would leave
  // that result pointing at nothing, so the user gets a message and the option stays.
  if (plan->HasKennwertResultWithValue(value->id, id)) {
    ShowMessageDialog(Tr("TESTING_REMOVEVALUEOPTIONERROR"), mtError, mbOK);
    return;
  }
  value->RemoveOption(id);
  FillKennwert();
}

void TKorvanePruefungFrame::MenuItem_EditOptionClick() {
  TKennwert* value = CurrentKennwertRecord();
  if (value == nullptr || value->art != TKennwert::ArtChoice) return;
  QListWidgetItem* item = ListView_Optionen->currentItem();
  // With no option selected the command adds a new one instead of renaming.
  if (item == nullptr) {
    Button_AddOptionClick();
    return;
  }
  std::string caption;
  if (!TranslatedInputQueryDefault(Tr("FRAME_TESTING_RENAMEDIALOG_TITLE"),
                                   Tr("FRAME_TESTING_RENAMEDIALOG_TEXT"),
                                   item->text().toStdString(), caption))
    return;
  // Nothing is stored here directly: the new text fires itemChanged, and ListView_OptionenEdited
  // checks it and writes it to the option. Typing in the list itself takes the same way.
  item->setText(QString::fromStdString(caption));
}

void TKorvanePruefungFrame::ListView_OptionenEdited(QListWidgetItem* item) {
  TKennwert* value = CurrentKennwertRecord();
  if (FillingOptions || item == nullptr || value == nullptr) return;
  TKennwertOption* option = value->FindOption(item->data(Qt::UserRole).toInt());
  if (option == nullptr) return;
  const std::string caption = item->text().toStdString();
  // A change of the check mark arrives here as well; with the same caption there is nothing to do.
  if (caption == option->text) return;
  // An option must have a caption. The old one is put back under the flag, so that setting it is
  // not taken for another edit.
  if (caption.empty()) {
    FillingOptions = true;
    item->setText(QString::fromStdString(option->text));
    FillingOptions = false;
    return;
  }
  option->text = caption;
  RefreshPlanEntry();
}

void TKorvanePruefungFrame::ListView_OptionenContextPopup() {
  const bool selected = ListView_Optionen->currentItem() != nullptr;
  // The default follows the double click on an item, which edits it; without a current item the
  // menu offers adding, and editing and deleting are disabled.
  PopupMenu_Option->setDefaultAction(selected ? MenuItem_EditOption : MenuItem_AddOption);
  MenuItem_EditOption->setEnabled(selected);
  MenuItem_DeleteOption->setEnabled(selected);
}

// ---- testing ---------------------------------------------------------------------------------

void TKorvanePruefungFrame::FillTest() {
  // Needed because filling the measured value field fires its change handler: clearing it would
  // delete the recorded value, and setting it would write the formatted number over the exact one.
  FillingResult = true;
  TModuleOption_Pruefung* plan = Plan();
  TPruefErgebnis* result = Module != nullptr ? Module->GetCurrentErgebnis() : nullptr;
  // A locked plan or a locked result stops input. A missing result does so as well, further down.
  bool readOnly = plan == nullptr || plan->locked || (result != nullptr && result->locked);
  std::string note;
  // Shows a recorded value on the normal background, and an empty yellow field if there is none. A
  // recorded 0 can thus be told from a missing value.
  const auto showMeasured = [&](bool recorded, double shown) {
    if (recorded) {
      SetNumberText(Edit_Test_Value_Value, shown);
    } else {
      Edit_Test_Value_Value->clear();
    }
    QPalette palette = Edit_Test_Value_Value->palette();
    palette.setColor(QPalette::Base, recorded ? QApplication::palette().color(QPalette::Base) : Yellow);
    Edit_Test_Value_Value->setPalette(palette);
  };
  Panel_Test_Value->hide();
  Panel_Test_YesNo->hide();
  Panel_Test_Option->hide();
  // A test point comes before a characteristic value if both are current; the change handler for
  // the typed value asks in the same order, so it writes to the item shown.
  if (TPruefpunkt* point = CurrentPruefpunkt()) {
    Panel_Test_Value->show();
    const double factor = UnitFactor(point->valuekind);
    const QString unit = QString::fromStdString(GetUnitText(point->valuekind));
    for (QLabel* label : Label_Test_ValueUnit) label->setText(unit);
    SetNumberText(Edit_Test_Value_ReferenceValue, point->sollwert / factor);
    SetNumberText(Edit_Test_Value_UpperLimit, point->oberegrenze / factor);
    SetNumberText(Edit_Test_Value_LowerLimit, point->GetEffectiveLowerLimit() / factor);
    float v = 0;
    // Without a result or a recorded value, v stays 0 and is not shown.
    const bool recorded = result != nullptr && result->TryGetPruefpunktValue(point->id, v);
    showMeasured(recorded, v / factor);
    note = point->hinweis;
  } else if (TKennwert* value = CurrentKennwertRecord()) {
    float v = 0;
    const bool recorded = result != nullptr && result->TryGetKennwertValue(value->id, v);
    if (value->art == TKennwert::ArtChoice) {
      Panel_Test_Option->show();
      // The reference may name an option that does not exist, and then the field stays empty.
      const TKennwertOption* reference = value->FindOption(RoundToInt(value->sollwert));
      Edit_Test_Option_ReferenceValue->setText(
          reference != nullptr ? QString::fromStdString(reference->text) : QString());
      ComboBox_Test_Options->clear();
      // The first row stands for no recorded value, so option i is at row i + 1.
      // ComboBox_OptionenSelect takes the 1 off again.
      ComboBox_Test_Options->addItem(QTr("TESTING_NOTCOLLECTED"));
      int selected = 0;
      for (int32_t i = 0; i < value->GetOptionCount(); ++i) {
        ComboBox_Test_Options->addItem(QString::fromStdString(value->GetOption(i)->text));
        if (recorded && value->GetOption(i)->id == RoundToInt(v)) selected = i + 1;
      }
      // Three cases: nothing recorded shows row 0, a recorded option at position 2 shows row 3,
      // and a recorded id that no option has shows no selection, so it is not mistaken for a
      // missing value.
      ComboBox_Test_Options->setCurrentIndex(recorded ? (selected > 0 ? selected : -1) : 0);
    } else if (value->art == TKennwert::ArtYesNo) {
      Panel_Test_YesNo->show();
      Edit_Test_YesNo_ReferenceValue->setText(
          QTr(RoundToInt(value->sollwert) != 0 ? "GENERAL_YES" : "GENERAL_NO"));
      Label_Test_YesNo_Question->setText(QString::fromStdString(value->description));
      // While the buttons exclude each other, Qt ignores a request to uncheck the one that is
      // checked. Exclusion is therefore off while the three states are set and on again
      // afterwards.
      RadioButton_Test_YesNo_Yes->setAutoExclusive(false);
      RadioButton_Test_YesNo_No->setAutoExclusive(false);
      RadioButton_Test_YesNo_NA->setAutoExclusive(false);
      RadioButton_Test_YesNo_Yes->setChecked(recorded && RoundToInt(v) != 0);
      RadioButton_Test_YesNo_No->setChecked(recorded && RoundToInt(v) == 0);
      // The third button means that no value is recorded; it is not a stored answer.
      RadioButton_Test_YesNo_NA->setChecked(!recorded);
      RadioButton_Test_YesNo_Yes->setAutoExclusive(true);
      RadioButton_Test_YesNo_No->setAutoExclusive(true);
      RadioButton_Test_YesNo_NA->setAutoExclusive(true);
    } else {
      Panel_Test_Value->show();
      const QString unit = QString::fromStdString(value->units);
      for (QLabel* label : Label_Test_ValueUnit) label->setText(unit);
      SetNumberText(Edit_Test_Value_ReferenceValue, value->sollwert);
      SetNumberText(Edit_Test_Value_UpperLimit, value->oberegrenze);
      SetNumberText(Edit_Test_Value_LowerLimit, value->unteregrenze);
      showMeasured(recorded, v);
    }
    note = value->hinweis;
  } else {
    // With neither a point nor a characteristic value all three panels stay hidden, and input is
    // blocked.
    readOnly = true;
  }
  if (result == nullptr) readOnly = true;
  Memo_Test_Note->setPlainText(QString::fromStdString(note));
  Label_Test_Note->setVisible(!note.empty());
  Edit_Test_Value_Value->setReadOnly(readOnly);
  // Must come after showMeasured, which sets white or yellow; the grey of a read-only field
  // replaces both.
  if (readOnly) {
    QPalette palette = Edit_Test_Value_Value->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
    Edit_Test_Value_Value->setPalette(palette);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{RadioButton_Test_YesNo_Yes,
                                                    RadioButton_Test_YesNo_No,
                                                    RadioButton_Test_YesNo_NA, ComboBox_Test_Options})
    w->setEnabled(!readOnly);
  FillingResult = false;
}

void TKorvanePruefungFrame::Edit_Test_Value_ValueChange() {
  // Besides the fill itself this stops changes in a field the user may not edit. The lock is
  // tested again below, on the result as it is now.
  if (FillingResult || Edit_Test_Value_Value->isReadOnly()) return;
  TPruefErgebnis* result = Module != nullptr ? Module->GetCurrentErgebnis() : nullptr;
  if (result == nullptr || result->locked) return;
  const std::string text = TextOf(Edit_Test_Value_Value);
  // A number past a single is no value, like text that is no number.
  TPruefpunkt* current = CurrentPruefpunkt();
  // A test point's value is typed in the shown unit and read with its factor; a characteristic
  // value is taken as typed.
  const std::optional<double> value = ReadNumberText(
      text, TNumberRange::Single(), current != nullptr ? UnitFactor(current->valuekind) : 1.0);
  // Unreadable text, such as a minus sign before its digits, keeps the last recorded value. An
  // empty field goes on, as it means that the value is to be removed. From here on a text that is
  // not empty has a number.
  if (!text.empty() && !value) return;
  QPalette palette = Edit_Test_Value_Value->palette();
  palette.setColor(QPalette::Base, text.empty() ? Yellow : QApplication::palette().color(QPalette::Base));
  if (TPruefpunkt* point = CurrentPruefpunkt()) {
    if (text.empty())
      result->RemovePruefpunktValue(point->id);
    else
      result->SetPruefpunktValue(point->id, static_cast<float>(*value));
    Edit_Test_Value_Value->setPalette(palette);
    RefreshPlanEntry();
    // The module's measured values are updated before the redraw, so the view can show the new
    // state.
    Module->UpdateMesswerte();
    Events().CallSimple("dorender");
  } else if (TKennwert* kennwert = CurrentKennwertRecord()) {
    if (text.empty())
      result->RemoveKennwertValue(kennwert->id);
    else
      result->SetKennwertValue(kennwert->id, static_cast<float>(*value));
    Edit_Test_Value_Value->setPalette(palette);
    RefreshPlanEntry();
  }
}

// The choice is the button's position and not the stored number: 0 (yes) stores 1, 1 (no) stores
// 0. Storing it directly would swap the answers. The third button deletes the record.
void TKorvanePruefungFrame::RadioButton_PruefenClick(int choice) {
  TKennwert* value = CurrentKennwertRecord();
  TPruefErgebnis* result = Module != nullptr ? Module->GetCurrentErgebnis() : nullptr;
  if (FillingResult || value == nullptr || result == nullptr || result->locked) return;
  if (choice == 0)
    result->SetKennwertValue(value->id, 1);
  else if (choice == 1)
    result->SetKennwertValue(value->id, 0);
  else
    result->RemoveKennwertValue(value->id);
  RefreshPlanEntry();
}

void TKorvanePruefungFrame::ComboBox_OptionenSelect(int index) {
  TKennwert* value = CurrentKennwertRecord();
  TPruefErgebnis* result = Module != nullptr ? Module->GetCurrentErgebnis() : nullptr;
  if (FillingResult || value == nullptr || result == nullptr || result->locked) return;
  // Row 3 is option 2, because row 0 means not recorded. What is stored is the option's id, so the
  // result does not depend on the order of the options.
  const TKennwertOption* option = index > 0 ? value->GetOption(index - 1) : nullptr;
  if (option == nullptr)
    result->RemoveKennwertValue(value->id);
  else
    result->SetKennwertValue(value->id, static_cast<float>(option->id));
  RefreshPlanEntry();
}

void TKorvanePruefungFrame::Button_Test_NextClick() {
  TModuleOption_Pruefung* plan = Plan();
  if (plan == nullptr) return;
  // Points and characteristic values are looked up by one running number. With points 1 to 4 and
  // values 5 and 6, Next on point 4 looks for 5, finds no point and selects the value 5. Without a
  // current item it starts at 1.
  int32_t n = 0;
  if (const TPruefpunkt* point = CurrentPruefpunkt())
    n = point->number;
  else if (const TKennwert* value = CurrentKennwertRecord())
    n = value->number;
  // If nothing has the next number, the selection stays where it is.
  if (const TPruefpunkt* next = plan->FindPruefpunktByNumber(n + 1))
    Module->SelectPruefpunkt(next->id);
  else if (const TKennwert* value = plan->FindKennwertByNumber(n + 1))
    Module->SelectKennwert(value->id);
  Events().CallNotify("setactivecontrol", Edit_Test_Value_Value);
}

void TKorvanePruefungFrame::Button_Test_BackClick() {
  TModuleOption_Pruefung* plan = Plan();
  if (plan == nullptr) return;
  // The mirror of Next, which asks for characteristic values first. From value 5 it looks for 4
  // and, finding no value, selects point 4. From number 1 it looks for 0, and the selection stays
  // if no item has that number.
  int32_t n = 0;
  if (const TKennwert* value = CurrentKennwertRecord())
    n = value->number;
  else if (const TPruefpunkt* point = CurrentPruefpunkt())
    n = point->number;
  if (const TKennwert* value = plan->FindKennwertByNumber(n - 1))
    Module->SelectKennwert(value->id);
  else if (const TPruefpunkt* previous = plan->FindPruefpunktByNumber(n - 1))
    Module->SelectPruefpunkt(previous->id);
  Events().CallNotify("setactivecontrol", Edit_Test_Value_Value);
}

// ---- a result --------------------------------------------------------------------------------

void TKorvanePruefungFrame::FillResult() {
  // Setting the two texts fires their change handler, and the flag keeps it from writing them back
  // to the result.
  FillingResult = true;
  TModuleOption_Pruefung* plan = Plan();
  TPruefErgebnis* result = Module != nullptr ? Module->GetCurrentErgebnis() : nullptr;
  Edit_TestResult_Editor->setText(result != nullptr ? QString::fromStdString(result->editor) : QString());
  Memo_TestResult_Comment->setPlainText(result != nullptr ? QString::fromStdString(result->comment)
                                                         : QString());
  const bool readOnly = result == nullptr || result->locked || (plan != nullptr && plan->locked);
  SetEditable(Edit_TestResult_Editor, !readOnly);
  Memo_TestResult_Comment->setReadOnly(readOnly);
  // A result that is locked, missing or in a locked plan does not offer the lock button.
  Button_TestResult_Lock->setVisible(!readOnly);
  FillingResult = false;
}

void TKorvanePruefungFrame::Edit_TestResult_EditorChange(QObject* sender) {
  if (FillingResult) return;
  TPruefErgebnis* result = Module != nullptr ? Module->GetCurrentErgebnis() : nullptr;
  // A locked result is refused here as well, so the record is protected even if a field could
  // still be edited.
  if (result == nullptr || result->locked) return;
  if (sender == Edit_TestResult_Editor)
    result->editor = TextOf(Edit_TestResult_Editor);
  else
    result->comment = Memo_TestResult_Comment->toPlainText().toStdString();
}

void TKorvanePruefungFrame::Button_TestResult_LockClick() {
  TPruefErgebnis* result = Module != nullptr ? Module->GetCurrentErgebnis() : nullptr;
  if (result == nullptr) return;
  // The lock needs an editor of at least two characters: "A" gives the message, "AB" is enough.
  // Until then the result stays open.
  if (Edit_TestResult_Editor->text().size() < 2) {
    ShowMessageDialog(Tr("TESTING_NOEDITORERROR"), mtError, mbOK);
    return;
  }
  // This frame has no way to take the lock back. From here on its handlers refuse new measured
  // values, answers, editor and comment.
  result->locked = true;
  RefreshPlanEntry();
  // Shows the lock at once: the fields become read-only and the button disappears.
  FillResult();
}
