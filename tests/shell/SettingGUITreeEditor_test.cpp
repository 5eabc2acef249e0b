/*
 * Checks the editors that open inside a settings tree, in two layers. Plain functions for cell
 * layout, shortcut text and number reading are compared against tables of expected values. The
 * widget tests open an editor in an active window on a row that logs the hooks it receives, with a
 * host that logs what the editor asks of the tree. Keys are sent with QTest and the two logs are
 * then compared. The recording host closes nothing, so a test calls EndEdit itself when it wants
 * the row's result hook to run.
 */
#include "shell/SettingGUITreeEditor.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "shell/SettingGUIHandler.h"
#include "tests/shell/WidgetApplication.h"

namespace {

// Reduces each rectangle to its left edge and the edge just past its right side. QRect::right()
// would give one less (left + width - 1), so the width is added instead: left 100 and width 95
// give {100, 195}. Tops and heights are dropped.
std::vector<std::pair<int, int>> Spans(const std::vector<QRect>& rects) {
  std::vector<std::pair<int, int>> spans;
  for (const QRect& rect : rects) spans.emplace_back(rect.left(), rect.left() + rect.width());
  return spans;
}

using Spans_t = std::vector<std::pair<int, int>>;

TEST(SettingGUITreeEditor, SeveralControlEditorsShareTheCellAsLaidDown) {
  // Each quarter of 400 is 100 wide and its control stops 5 short of the next one. Without the
  // button the three fields keep their quarters and do not grow into the free space.
  EXPECT_EQ(Spans(PlatformSizeEditorLayout(400, 20, true)),
            (Spans_t{{0, 95}, {100, 195}, {200, 295}, {300, 395}}));
  EXPECT_EQ(Spans(PlatformSizeEditorLayout(400, 20, false)),
            (Spans_t{{0, 95}, {100, 195}, {200, 295}}));
  // A quarter of 402 is 100.5 and of 406 101.5: halves round to the even neighbour.
  EXPECT_EQ(Spans(PlatformSizeEditorLayout(402, 20, false)),
            (Spans_t{{0, 97}, {102, 197}, {202, 297}}));
  // The numbers fit quarters counted back from the right edge: with 101.5 rounded to 102, the
  // third field starts at 406 - 204 = 202 and the second at 406 - 306 = 100. The first is held at
  // 0 and ends 5 before the second, so it takes up the rounding difference.
  EXPECT_EQ(Spans(PlatformSizeEditorLayout(406, 20, false)),
            (Spans_t{{0, 95}, {100, 197}, {202, 299}}));
  EXPECT_EQ(Spans(VectorEditorLayout(300, 20)), (Spans_t{{0, 95}, {100, 195}, {200, 295}}));
  // The host name gets four fifths of the cell; after a gap of 4 the port runs to the right edge,
  // unlike the other layouts, which leave 5 free there.
  EXPECT_EQ(Spans(HostEditorLayout(400, 20)), (Spans_t{{0, 320}, {324, 400}}));
  EXPECT_EQ(Spans(ButtonEditorLayout(400, 20)), (Spans_t{{0, 295}, {300, 395}}));
}

TEST(SettingGUITreeEditor, ShortcutTextsBeforeTranslation) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    // Expected output flag. In the table it is true for plus or minus pressed with Shift, Control
    // or Alt but without the keypad modifier; a bare minus leaves it false.
    bool mainPlusMinus;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  // Shift and Control are written together in that order, while Alt suppresses both: Alt+Shift+A
  // and Alt+Control+A each read as Alt+A. Digits give an empty text even with Control held. Equal
  // and Underscore count as the plus and minus keys they share.
  const Case cases[] = {
      {Qt::Key_F5, Qt::ShiftModifier | Qt::ControlModifier,
       "SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL + F5", false},
      {Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier, "SHORTCUTMODE_ALT + A", false},
      {Qt::Key_A, Qt::AltModifier | Qt::ControlModifier, "SHORTCUTMODE_ALT + A", false},
      {Qt::Key_Z, Qt::ControlModifier, "SHORTCUTMODE_CONTROL + Z", false},
      {Qt::Key_F12, none, "F12", false},
      {Qt::Key_1, none, "", false},
      {Qt::Key_1, Qt::ControlModifier, "", false},
      {Qt::Key_Space, none, "SETTING_SHORTCUT_SPACE", false},
      {Qt::Key_PageUp, none, "SETTING_SHORTCUT_PRIOR", false},
      {Qt::Key_PageDown, none, "SETTING_SHORTCUT_NEXT", false},
      {Qt::Key_Delete, none, "SETTING_SHORTCUT_DELETE", false},
      {Qt::Key_Equal, Qt::ControlModifier, "SHORTCUTMODE_CONTROL + SETTING_SHORTCUT_PLUS", true},
      {Qt::Key_Plus, Qt::ShiftModifier, "SHORTCUTMODE_SHIFT + SETTING_SHORTCUT_PLUS", true},
      {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier,
       "SHORTCUTMODE_CONTROL + SETTING_SHORTCUT_PLUS", false},
      {Qt::Key_Minus, none, "SETTING_SHORTCUT_MINUS", false},
      {Qt::Key_Minus, Qt::AltModifier, "SHORTCUTMODE_ALT + SETTING_SHORTCUT_MINUS", true},
      {Qt::Key_Underscore, Qt::ShiftModifier, "SHORTCUTMODE_SHIFT + SETTING_SHORTCUT_MINUS", true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a call that forgets to set the flag fails.
    bool mainPlusMinus = !c.mainPlusMinus;
    EXPECT_EQ(ShortcutKeyText(c.key, c.modifiers, mainPlusMinus), c.text) << c.text;
    // With an empty text there is no shortcut, and the flag is left unchecked.
    if (*c.text) {
      EXPECT_EQ(mainPlusMinus, c.mainPlusMinus) << c.text;
    }
  }
}

TEST(SettingGUITreeEditor, TypedNumbers) {
  struct Case {
    const char* text;
    bool reads;
    float value;
  };
  // Comma and point both serve as the decimal sign, but only one may appear. A lone minus and an
  // empty field are what a user passes through while typing, so they must be refused rather than
  // read as 0.
  const Case cases[] = {{"1,5", true, 1.5f}, {"1.5", true, 1.5f}, {"-", false, 0},
                        {"", false, 0},      {"-2,25", true, -2.25f}, {"1,2,3", false, 0}};
  for (const Case& c : cases) {
    float value = 0;
    EXPECT_EQ(ReadEditorFloat(c.text, value), c.reads) << c.text;
    // After a refused read the output value is not part of what is checked.
    if (c.reads) {
      EXPECT_FLOAT_EQ(value, c.value) << c.text;
    }
  }
}

// Only notes the requests, so an editor stays open after asking for its end and the test can go on
// pressing keys in it.
class TRecordingHost : public ISettingEditorHost {
public:
  void PostEndEdit() override { Posts.push_back("end"); }
  void PostCancelEdit() override { Posts.push_back("cancel"); }
  void PostTreeKey(int key) override {
    // Down gets a readable name because several tests expect it; any other key is logged by its
    // number.
    Posts.push_back(key == Qt::Key_Down ? "tree down" : "tree " + std::to_string(key));
  }
  std::vector<std::string> Posts;
};

// Offers every hook, records what it receives.
class TEditedRow : public TGUISettingHandlerSetting {
public:
  std::string GetCaption() const override { return "row"; }
  void InitDropDownEdit(std::vector<std::string>& items, int32_t& index,
                        TSettingSelectNotify& onSelect) override {
    items = {"a", "b", "c"};
    index = 0;
    // The callback holds a pointer to this row, so the row must still exist whenever the editor
    // reports a selection. It logs under another word than the final result, which lets a test see
    // both and their order.
    onSelect = [this](int32_t i) { Log.push_back("select " + std::to_string(i)); };
  }
  void DropDownEditResult(int32_t index) override {
    Log.push_back("dropdown " + std::to_string(index));
  }
  void InitTextEditField(std::u16string& text, char16_t& mask) override {
    text = u"";
    mask = 0;
  }
  void TextFieldEditResult(const std::u16string& text) override {
    Log.push_back("text " + QString::fromStdU16String(text).toStdString());
  }
  void InitHostFieldEdit(std::u16string& host, int32_t& port) override {
    host = u"proxy";
    port = 8080;
  }
  void HostFieldEditResult(const std::u16string& host, int32_t port) override {
    Log.push_back("host " + QString::fromStdU16String(host).toStdString() + ":" +
                  std::to_string(port));
  }
  // Setting button asks for the fourth control, which is why the size test expects four controls
  // and the layout with a button.
  void IniPlatformSizeFieldEdit(float& x, float& y, float& z, bool& button) override {
    x = 1;
    y = 2;
    z = 3;
    button = true;
  }
  // std::to_string writes six decimals, so 4.5 appears in the log as 4.500000.
  void PlatformSizeFieldEditResult(float x, float y, float z, bool clicked) override {
    Log.push_back("size " + std::to_string(x) + " " + std::to_string(y) + " " +
                  std::to_string(z) + (clicked ? " clicked" : ""));
  }
  // Reports through onChange while the user types and through the result hook at the end; the
  // integer test relies on seeing both.
  void IniIntValueFieldEdit(TSettingIntNotify& onChange, int32_t& value) override {
    value = 7;
    onChange = [this](int32_t v) { Log.push_back("changed " + std::to_string(v)); };
  }
  void IntValueFieldEditResult(int32_t value) override {
    Log.push_back("int " + std::to_string(value));
  }
  void IniFloatValueFieldEdit(TSettingFloatNotify& onChange, float& value) override {
    value = 2;
    // An empty callback is allowed: the editor must check it before calling, and the log then
    // holds the final result alone.
    onChange = nullptr;
  }
  void FloatValueFieldEditResult(float value) override {
    Log.push_back("float " + std::to_string(value));
  }
  // Logs the text before translation, then changes it in place. The angle brackets mark a text
  // that went through this hook.
  void ShortcutFieldGetTranslation(std::string& text) override {
    Log.push_back("shortcut " + text);
    text = "<" + text + ">";
  }
  std::vector<std::string> Log;
};

class SettingGUITreeEditorWidgets : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    Parent = std::make_unique<QWidget>();
    Parent->resize(500, 100);
    Parent->show();
    Parent->activateWindow();
    // Key and focus checks need an active window. A fatal failure here makes googletest skip the
    // test body.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Parent.get()));
  }
  // Takes an editor through its opening steps in order: PrepareEdit ties it to the row and fetches
  // the start values, SetBounds places the controls, and BeginEdit starts the editing once it is
  // visible. The 400 by 20 cell matches the layout the size test compares with.
  TSettingGUIEditorLink* Open(TSettingEditorKind kind) {
    TSettingGUIEditorLink* editor = CreateSettingEditor(kind, Parent.get(), &Host);
    editor->setGeometry(0, 0, 400, 20);
    editor->PrepareEdit(&Row);
    editor->SetBounds(QRect(0, 0, 400, 20));
    editor->show();
    editor->BeginEdit();
    return editor;
  }
  template <class T>
  T* Control(TSettingGUIEditorLink* editor, size_t index) {
    // A wrong index throws from at(), while a control of another type comes back as null.
    return qobject_cast<T*>(editor->Controls().at(index));
  }

  std::unique_ptr<QWidget> Parent;
  TRecordingHost Host;
  TEditedRow Row;
};

TEST_F(SettingGUITreeEditorWidgets, IntegerFieldFiltersLettersAndKeepsTheLastValidValue) {
  TSettingGUIEditorLink* editor = Open(TSettingEditorKind::IntValue);
  auto* field = Control<QLineEdit>(editor, 0);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "7");
  field->selectAll();
  // The minus replaces the selected 7 but is no number yet, so the row hears nothing.
  QTest::keyClicks(field, "-");
  EXPECT_TRUE(Row.Log.empty());  // "-" alone keeps 7
  field->selectAll();
  // The first digit reports 1, the second 12, and the letter is refused without a report. EndEdit
  // then delivers the last valid value.
  QTest::keyClicks(field, "12a");
  EXPECT_EQ(field->text(), "12");
  editor->EndEdit();
  const std::vector<std::string> expected = {"changed 1", "changed 12", "int 12"};
  EXPECT_EQ(Row.Log, expected);
}

TEST_F(SettingGUITreeEditorWidgets, FloatFieldTakesCommaOrPoint) {
  for (const char* typed : {"1,5", "1.5"}) {
    Row.Log.clear();
    TSettingGUIEditorLink* editor = Open(TSettingEditorKind::FloatValue);
    auto* field = Control<QLineEdit>(editor, 0);
    // The start value 2 is shown with three decimals; the size editor shows two.
    EXPECT_EQ(field->text(), "2.000");
    field->selectAll();
    QTest::keyClicks(field, typed);
    QTest::keyClicks(field, "x");
    editor->EndEdit();
    EXPECT_EQ(Row.Log, std::vector<std::string>{"float 1.500000"}) << typed;
  }
}

// Both keys only post a request to the host. The result hook belongs to EndEdit, which is not
// called here, so the row's log stays empty.
TEST_F(SettingGUITreeEditorWidgets, EnterCommitsEscapeCancelsWithoutTheResult) {
  TSettingGUIEditorLink* editor = Open(TSettingEditorKind::TextField);
  auto* field = Control<QLineEdit>(editor, 0);
  QTest::keyClick(field, Qt::Key_Return);
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(Host.Posts, (std::vector<std::string>{"end", "cancel"}));
  EXPECT_TRUE(Row.Log.empty());
}

TEST_F(SettingGUITreeEditorWidgets, TabLeavesTheHostEditorAndMovesOnInThePlatformSize) {
  TSettingGUIEditorLink* host = Open(TSettingEditorKind::HostName);
  // Tab leaves from either field of this editor, not just the last one, and is posted as Down. Up
  // is posted as itself.
  QTest::keyClick(Control<QLineEdit>(host, 0), Qt::Key_Tab);
  QTest::keyClick(Control<QLineEdit>(host, 1), Qt::Key_Tab);
  QTest::keyClick(Control<QLineEdit>(host, 1), Qt::Key_Up);
  EXPECT_EQ(Host.Posts, (std::vector<std::string>{"tree down", "tree down",
                                                  "tree " + std::to_string(Qt::Key_Up)}));
  Host.Posts.clear();
  // The digits land behind the 8080 already in the field, and the number reaches the row exactly
  // as typed.
  QTest::keyClicks(Control<QLineEdit>(host, 1), "3128");
  host->EndEdit();
  EXPECT_EQ(Row.Log.back(), "host proxy:80803128");

  TSettingGUIEditorLink* size = Open(TSettingEditorKind::PlatformSize);
  ASSERT_EQ(size->Controls().size(), 4u);
  auto* x = Control<QLineEdit>(size, 0);
  auto* y = Control<QLineEdit>(size, 1);
  EXPECT_EQ(x->text(), "1.00");
  EXPECT_FALSE(Control<QPushButton>(size, 3)->isEnabled());
  // Tab moves on from the focused field, so the first one must hold the focus.
  x->setFocus();
  QTest::keyClick(x, Qt::Key_Tab);
  EXPECT_TRUE(y->hasFocus());
  // Here Tab stays within the editor and the tree is not told.
  EXPECT_TRUE(Host.Posts.empty());
  y->selectAll();
  // The comma is read as a decimal sign and the letter is dropped, giving 4.5. The untouched
  // fields return their start values 1 and 3.
  QTest::keyClicks(y, "4,5b");
  size->EndEdit();
  EXPECT_EQ(Row.Log.back(), "size 1.000000 4.500000 3.000000");
  const std::vector<QRect> expected = PlatformSizeEditorLayout(400, 20, true);
  // Controls take position and width from the layout but are 18 high in the 20 high cell.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(size->Controls()[i]->geometry(), QRect(expected[i].topLeft(), QSize(expected[i].width(), 18)));
}

TEST_F(SettingGUITreeEditorWidgets, DownInADroppedListMovesTheSelection) {
  TSettingGUIEditorLink* editor = Open(TSettingEditorKind::DropDown);
  auto* list = Control<QComboBox>(editor, 0);
  QTest::keyClick(list, Qt::Key_Down);  // closed: leaves the editor
  EXPECT_EQ(Host.Posts, std::vector<std::string>{"tree down"});
  EXPECT_EQ(list->currentIndex(), 0);
  list->showPopup();
  ASSERT_TRUE(list->view()->isVisible());
  // With the list open the same key moves from entry 0 to 1 and posts nothing, so the host still
  // holds the single request from before.
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(Host.Posts.size(), 1u);
  EXPECT_EQ(list->currentIndex(), 1);
  list->hidePopup();
  editor->EndEdit();
  // The move reports at once through onSelect; the result hook follows at EndEdit.
  EXPECT_EQ(Row.Log, (std::vector<std::string>{"select 1", "dropdown 1"}));
}

TEST_F(SettingGUITreeEditorWidgets, ShortcutFieldShowsTheTranslatedKeys) {
  TSettingGUIEditorLink* editor = Open(TSettingEditorKind::Shortcut);
  auto* field = Control<QLineEdit>(editor, 0);
  QTest::keyClick(field, Qt::Key_F5, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(field->text(), "<SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL + F5>");
  // A digit gives no shortcut text, so the translation hook is not asked and no log entry appears
  // for it.
  QTest::keyClick(field, Qt::Key_3);
  QTest::keyClick(field, Qt::Key_Equal, Qt::ControlModifier);  // main keyboard: text stays
  EXPECT_EQ(field->text(), "<SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL + F5>");
  QTest::keyClick(field, Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_EQ(field->text(), "<SHORTCUTMODE_ALT + A>");
  // What is committed is the text on display, already translated, through the same hook a plain
  // text field uses.
  editor->EndEdit();
  const std::vector<std::string> expected = {
      "shortcut SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL + F5",
      "shortcut SHORTCUTMODE_CONTROL + SETTING_SHORTCUT_PLUS", "shortcut SHORTCUTMODE_ALT + A",
      "text <SHORTCUTMODE_ALT + A>"};
  EXPECT_EQ(Row.Log, expected);
}

TEST_F(SettingGUITreeEditorWidgets, AKindWithoutItsHooksFailsToOpen) {
  // Overrides the caption alone, so the hooks a vector editor needs fall through to the base
  // class, which throws.
  class TBare : public TGUISettingHandlerSetting {
  public:
    std::string GetCaption() const override { return "bare"; }
  } bare;
  TSettingGUIEditorLink* editor =
      CreateSettingEditor(TSettingEditorKind::VectorValue, Parent.get(), &Host);
  try {
    editor->PrepareEdit(&bare);
    // Reached only if PrepareEdit returns normally; without it a missing exception would pass
    // unnoticed.
    FAIL() << "no error";
  } catch (const EAbstractSettingHook& e) {
    EXPECT_STREQ(e.what(), "abstract function (IniVectorValue_field_edit_result)");
  }
}

}  // namespace
