/*
 * Provides the inline controls that edit a settings row's value, with one editor class for each
 * editing kind, and the data a tree cell shows for a row. CreateSettingEditor picks the class;
 * PrepareEdit then binds the row, creates the controls and fills them, BeginEdit shows them, and
 * EndEdit hands the result back to the row. PrepareEdit has to come first, since the later steps
 * work on the row and controls it sets up. Keys pass through the base class's event filter, which
 * posts ending, cancelling and row changes to the host. Number and vector editors also notify
 * during typing, so a row can hear of values before EndEdit.
 */
#include "shell/SettingGUITreeEditor.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <cstdio>

#include "foundation/Config.h"
#include "shell/ModuleIconList.h"
#include "foundation/NumberText.h"

namespace {

// Pixel height of line edits, labels and buttons that stand beside another control, whatever the
// height of the cell.
constexpr int FieldHeight = 18;
// Pixel height of a button that is the editor's sole control.
constexpr int SingleButtonHeight = 21;

// Rounds to the nearest whole pixel; in the default rounding mode a half goes to the even number,
// so 10 / 4 gives 2 and 14 / 4 gives 4.
int RoundDiv(int width, int parts) {
  return static_cast<int>(std::nearbyint(static_cast<double>(width) / parts));
}

// A control rectangle from left to right (exclusive) at full height.
QRect Span(int left, int right, int height) { return QRect(left, 0, right - left, height); }

// The buffer holds any float: the largest has 39 digits before the point, so with sign, point and
// three decimals it needs 44 characters of the 64.
QString FixedText(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return QString::fromLatin1(text);
}

// Lets editing keys through the character filters: Backspace, for instance, arrives as character
// 8. Character 0 does not count as a control character.
bool IsControlCharacter(QChar c) { return c.unicode() >= 1 && c.unicode() <= 31; }

// Both decimal signs are allowed because ReadEditorFloat accepts both. The filter sees single key
// presses, not pasted text, so the reading functions must still cope with arbitrary input.
bool IsNumberCharacter(QChar c) {
  return IsControlCharacter(c) || c.isDigit() || c == ',' || c == '-' || c == '.';
}

// Takes the typed text over the current value; text that does not read keeps the value, and
// the notification hears only of a change.
template <class T, class Read, class Notify>
void TakeTypedValue(const QString& text, T& current, Read read, const Notify& notify) {
  // The read works on a copy, so a failed attempt that has already written something cannot damage
  // the current value.
  T value = current;
  if (!read(text, value)) value = current;
  // Compares numbers, not text: going from "1" to "1.0" stays silent, while going from "1" to "12"
  // notifies with 12. The callback runs before current is updated, so during the call the editor
  // still holds the old number.
  if (value != current && notify) notify(value);
  current = value;
}

}  // namespace

// The editors below put their own value back when this returns false, so they do not depend on
// what a failed read leaves in value.
bool ReadEditorInt(const QString& text, int32_t& value) {
  return TryStrToInt(text.toStdString(), value);
}

// A comma counts as the decimal sign, so "1,5" and "1.5" give the same number, and "1,234" means
// 1.234, not a thousand. On failure value stays untouched.
bool ReadEditorFloat(const QString& text, float& value) {
  QString dotted = text;
  dotted.replace(',', '.');
  double number = 0;
  if (!TryStrToFloat(dotted.toStdString(), number)) return false;
  value = static_cast<float>(number);
  return true;
}

// Measures the columns from the right edge, so the first field absorbs the rounding remainder. A
// width of 400 gives fields at 0-95, 100-195 and 200-295 and the button at 300-395; a width of 402
// also has a unit of 100, and the first field becomes 0-97.
std::vector<QRect> PlatformSizeEditorLayout(int width, int height, bool withButton) {
  const int u = RoundDiv(width, 4);
  std::vector<QRect> rects = {Span(0, width - 3 * u - 5, height),
                              Span(width - 3 * u, width - 2 * u - 5, height),
                              Span(width - 2 * u, width - u - 5, height)};
  // Without the button the last quarter stays empty, so the fields keep the same positions in both
  // cases.
  if (withButton) rects.push_back(Span(width - u, width - 5, height));
  return rects;
}

// Splits the width into thirds with five pixels free after each field: a width of 300 gives 0-95,
// 100-195 and 200-295.
std::vector<QRect> VectorEditorLayout(int width, int height) {
  const int u = RoundDiv(width, 3);
  return {Span(0, width - 2 * u - 5, height), Span(width - 2 * u, width - u - 5, height),
          Span(width - u, width - 5, height)};
}

// The port field is fixed at 76 pixels with a gap of 4, and the host takes the rest: for a width
// of 300, 0-220 and 224-300. The cell must be wider than 80 pixels to leave any room for the host.
std::vector<QRect> HostEditorLayout(int width, int height) {
  return {Span(0, width - 80, height), Span(width - 76, width, height)};
}

// Gives the button the last quarter and the first control the rest: for a width of 400, 0-295 and
// 300-395.
std::vector<QRect> ButtonEditorLayout(int width, int height) {
  const int u = RoundDiv(width, 4);
  return {Span(0, width - u - 5, height), Span(width - u, width - 5, height)};
}

// Builds the text from a modifier prefix and a key name, mostly as tokens that the shortcut editor
// passes to the row for translation. An empty result means the key cannot be used, as with the
// digits. mainPlusMinus reports a plus or minus from the main keyboard pressed together with a
// modifier.
std::string ShortcutKeyText(int key, Qt::KeyboardModifiers modifiers, bool& mainPlusMinus) {
  mainPlusMinus = false;
  const bool keypad = modifiers & Qt::KeypadModifier;
  std::string name;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    // Qt's codes for the letter keys equal the capital letters' ASCII codes, so the cast yields
    // the letter itself.
    name = std::string(1, static_cast<char>(key));
  } else if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    name = "F" + std::to_string(key - Qt::Key_F1 + 1);
  } else {
    switch (key) {
      case Qt::Key_Space: name = "SETTING_SHORTCUT_SPACE"; break;
      case Qt::Key_PageUp: name = "SETTING_SHORTCUT_PRIOR"; break;
      case Qt::Key_PageDown: name = "SETTING_SHORTCUT_NEXT"; break;
      case Qt::Key_Left: name = "SETTING_SHORTCUT_LEFT"; break;
      case Qt::Key_Up: name = "SETTING_SHORTCUT_UP"; break;
      case Qt::Key_Right: name = "SETTING_SHORTCUT_RIGHT"; break;
      case Qt::Key_Down: name = "SETTING_SHORTCUT_DOWN"; break;
      case Qt::Key_Delete: name = "SETTING_SHORTCUT_DELETE"; break;
      // The main keyboard's plus key is "=" unshifted; the pad's carries the keypad flag.
      case Qt::Key_Plus:
      case Qt::Key_Equal:
        name = "SETTING_SHORTCUT_PLUS";
        mainPlusMinus = !keypad;
        break;
      case Qt::Key_Minus:
      case Qt::Key_Underscore:
        name = "SETTING_SHORTCUT_MINUS";
        mainPlusMinus = !keypad;
        break;
      default: return {};
    }
  }
  std::string prefix;
  if (modifiers & Qt::AltModifier)
    prefix = "SHORTCUTMODE_ALT + ";
  else if (modifiers & Qt::ShiftModifier)
    prefix = "SHORTCUTMODE_SHIFT + ";
  // Alt suppresses both Shift and Control, while Shift and Control combine: Ctrl+Shift+A becomes
  // "SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL + A", and Ctrl+Alt+A becomes "SHORTCUTMODE_ALT +
  // A".
  if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))
    prefix += "SHORTCUTMODE_CONTROL + ";
  // Clears the flag for an unmodified key, so a plain plus is reported like any other key and Ctrl
  // with the main plus keeps the flag.
  if (prefix.empty()) mainPlusMinus = false;
  return prefix + name;
}

// --- the base -----------------------------------------------------------------------------

TSettingGUIEditorLink::TSettingGUIEditorLink(QWidget* parent, ISettingEditorHost* host)
    : QWidget(parent), Host(host) {
  // The editor lies over a cell, so it paints its own background to keep the cell's text from
  // showing through.
  setAutoFillBackground(true);
}

// An editor serves one row for its whole life: once Node is set, further calls return at once. The
// controls must exist before InitFromNode, which writes the row's values into them.
void TSettingGUIEditorLink::PrepareEdit(TGUISettingHandlerTreeObject* node) {
  if (Node != nullptr) return;
  Node = node;
  Clicked = false;
  CreateControls();
  // Keeps the controls hidden until BeginEdit. This pass runs before InitFromNode, so controls
  // created there have to hide themselves.
  for (QWidget* control : ControlList) control->hide();
  InitFromNode();
}

void TSettingGUIEditorLink::BeginEdit() {
  for (QWidget* control : ControlList) control->show();
  if (TakesFocus() && !ControlList.empty()) ControlList.front()->setFocus();
  // With the proxy set, giving focus to the editor widget puts the cursor into its first control.
  // Editors that take no focus get no proxy.
  setFocusProxy(TakesFocus() && !ControlList.empty() ? ControlList.front() : nullptr);
}

// Reads the controls and passes the result to the row, so PrepareEdit must have set Node. Skipping
// this call withholds the final result, but does not take back values already sent by
// notifications.
void TSettingGUIEditorLink::EndEdit() {
  PassResult();
  for (QWidget* control : ControlList) control->hide();
}

// Pairs rectangles with controls by index, so the order of Layout must follow the order in which
// controls were added. Just the size of the cell is used here; the rectangles are relative to the
// editor widget.
void TSettingGUIEditorLink::SetBounds(const QRect& cell) {
  const std::vector<QRect> rects = Layout(cell.width(), cell.height());
  for (size_t i = 0; i < ControlList.size() && i < rects.size(); ++i) {
    QRect rect = rects[i];
    QWidget* control = ControlList[i];
    // Line edits, labels and buttons beside another control become 18 pixels high and a lone
    // button 21, while a combo box keeps the full cell height.
    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QLabel*>(control) ||
        (qobject_cast<QPushButton*>(control) && ControlList.size() > 1))
      rect.setHeight(FieldHeight);
    else if (qobject_cast<QPushButton*>(control))
      rect.setHeight(SingleButtonHeight);
    control->setGeometry(rect);
  }
}

// Fits an editor with one control. With more controls this must be overridden, since those without
// a rectangle get no geometry.
std::vector<QRect> TSettingGUIEditorLink::Layout(int width, int height) const {
  return {QRect(0, 0, width, height)};
}

bool TSettingGUIEditorLink::AcceptsCharacter(QWidget*, QChar) const { return true; }

// Returns true when the key is used up and must not reach the control. Enter and Escape are posted
// to the host, which decides how the edit ends.
bool TSettingGUIEditorLink::HandleKey(QWidget* control, int key,
                                      Qt::KeyboardModifiers modifiers) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Host->PostEndEdit();
      return true;
    case Qt::Key_Escape:
      Host->PostCancelEdit();
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
      // In an editor of several controls Tab moves on to the next control but the last.
      if (tab && control != ControlList.back()) {
        // Finds the control that has the key and focuses its successor. The last control was ruled
        // out above, so i + 1 stays within the list.
        for (size_t i = 0; i + 1 < ControlList.size(); ++i)
          if (ControlList[i] == control) ControlList[i + 1]->setFocus(Qt::TabFocusReason);
        return true;
      }
      const bool modified =
          modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
      // Arrow keys with Shift, Control or Alt go back to the control, where Shift+Down, for
      // example, may have a meaning of its own.
      if (modified) return false;
      // Tab is posted as Key_Down, so the host sees the same key for both and needs no case for
      // Tab.
      Host->PostTreeKey(tab ? Qt::Key_Down : key);
      return true;
    }
    default:
      return false;
  }
}

QLineEdit* TSettingGUIEditorLink::AddLineEdit() {
  auto* field = new QLineEdit(this);
  AddControl(field);
  return field;
}

QPushButton* TSettingGUIEditorLink::AddButton(const QString& caption) {
  auto* button = new QPushButton(caption, this);
  AddControl(button);
  return button;
}

// The order of the calls matters: the first control gets the focus, Tab follows the list, and
// Layout assigns its rectangles by position. The filter installed here brings the control's keys
// to HandleKey. The controls belong to their Qt parent, and the list does not own them.
void TSettingGUIEditorLink::AddControl(QWidget* control) {
  control->installEventFilter(this);
  ControlList.push_back(control);
}

bool TSettingGUIEditorLink::eventFilter(QObject* watched, QEvent* event) {
  auto* control = qobject_cast<QWidget*>(watched);
  if (control == nullptr) return false;
  if (event->type() == QEvent::ShortcutOverride) {
    // Keep Enter, Escape and Tab for the editor rather than the dialog's default buttons.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return ||
        key->key() == Qt::Key_Enter) {
      // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary KeyPress instead of a
      // shortcut. That press comes through this filter again and then reaches HandleKey.
      event->accept();
      return true;
    }
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Navigation keys are dealt with before the character test, so a filter such as the numeric one
  // cannot swallow Enter or Escape.
  if (HandleKey(control, key->key(), key->modifiers())) return true;
  const QString text = key->text();
  // Keys without text, such as the arrows, skip the character test. Returning true drops the key
  // before the control sees it.
  if (text.size() == 1 && !AcceptsCharacter(control, text.front())) return true;
  return false;
}

// --- the kinds ----------------------------------------------------------------------------

namespace {

class TSettingGUIEditorLink_Combobox : public TSettingGUIEditorLink {
public:
  using TSettingGUIEditorLink::TSettingGUIEditorLink;

protected:
  void CreateControls() override {
    List = new QComboBox(this);
    List->setEditable(false);
    AddControl(List);
  }
  void InitFromNode() override {
    std::vector<std::string> items;
    int32_t index = -1;
    TSettingSelectNotify notify;
    Node->InitDropDownEdit(items, index, notify);
    for (const std::string& item : items) List->addItem(QString::fromStdString(item));
    // An index of -1, the starting value if the row sets none, leaves the list without a
    // selection.
    List->setCurrentIndex(index);
    // Connected after the list is filled and preselected, because adding the first item and
    // setting the index both change the current index and would notify the row without any choice
    // by the user.
    if (notify)
      connect(List, &QComboBox::currentIndexChanged, this, [notify](int changed) {
        if (changed != -1) notify(changed);
      });
  }
  // Passes -1 when nothing is selected, so the row has to be ready for that index.
  void PassResult() override { Node->DropDownEditResult(List->currentIndex()); }
  bool HandleKey(QWidget* control, int key, Qt::KeyboardModifiers modifiers) override {
    // An open list keeps its keys.
    if ((key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Tab) && List->view() &&
        List->view()->isVisible())
      return false;
    // While the list is closed, plain Up and Down leave for another row instead of changing the
    // selection.
    return TSettingGUIEditorLink::HandleKey(control, key, modifiers);
  }

private:
  QComboBox* List = nullptr;
};

class TSettingGUIEditorLink_EditField : public TSettingGUIEditorLink {
public:
  using TSettingGUIEditorLink::TSettingGUIEditorLink;

protected:
  void CreateControls() override { Field = AddLineEdit(); }
  void InitFromNode() override {
    std::u16string text;
    char16_t passwordChar = 0;
    Node->InitTextEditField(text, passwordChar);
    Field->setText(QString::fromStdU16String(text));
    // Any non-zero character switches on masking; the character itself is not used. PassResult
    // still reads the real text.
    if (passwordChar != 0) Field->setEchoMode(QLineEdit::Password);
  }
  void PassResult() override { Node->TextFieldEditResult(Field->text().toStdU16String()); }

  // Protected because the shortcut editor derives from this class and writes the key's name into
  // the field.
  QLineEdit* Field = nullptr;
};

class TSettingGUIEditorLink_HostNameField : public TSettingGUIEditorLink {
public:
  using TSettingGUIEditorLink::TSettingGUIEditorLink;

protected:
  void CreateControls() override {
    HostField = AddLineEdit();
    PortField = AddLineEdit();
  }
  void InitFromNode() override {
    std::u16string host;
    int32_t port = 0;
    Node->InitHostFieldEdit(host, port);
    HostField->setText(QString::fromStdU16String(host));
    PortField->setText(QString::number(port));
  }
  void PassResult() override {
    int32_t port = 0;
    // Text that is empty or not a whole number becomes port 0. The reset is explicit because a
    // failed read may have changed port.
    if (!ReadEditorInt(PortField->text(), port)) port = 0;
    Node->HostFieldEditResult(HostField->text().toStdU16String(), port);
  }
  std::vector<QRect> Layout(int width, int height) const override {
    return HostEditorLayout(width, height);
  }
  // Tab in either field leaves the editor.
  bool HandleKey(QWidget* control, int key, Qt::KeyboardModifiers modifiers) override {
    // Presenting the port field as the sender makes the base class skip its move to the next
    // control and post Key_Down, even when Tab was pressed in the host field.
    if (key == Qt::Key_Tab) control = Controls().back();
    return TSettingGUIEditorLink::HandleKey(control, key, modifiers);
  }

private:
  QLineEdit* HostField = nullptr;
  QLineEdit* PortField = nullptr;
};

class TSettingGUIEditorLink_PlatformSizeField : public TSettingGUIEditorLink {
public:
  using TSettingGUIEditorLink::TSettingGUIEditorLink;

protected:
  void CreateControls() override {
    for (QLineEdit*& field : Fields) field = AddLineEdit();
  }
  void InitFromNode() override {
    TConfigHandler& config = ConfigHandler();
    // The stored sizes are only starting values: the row's own call below can overwrite them, and
    // a component it leaves alone shows the stored number.
    float x = config.GetFloatDefault("setting", "defaultplatformsizex", 0);
    float y = config.GetFloatDefault("setting", "defaultplatformsizey", 0);
    float z = config.GetFloatDefault("setting", "defaultplatformsizez", 0);
    bool withButton = false;
    Node->IniPlatformSizeFieldEdit(x, y, z, withButton);
    Fields[0]->setText(FixedText(x, 2));
    Fields[1]->setText(FixedText(y, 2));
    Fields[2]->setText(FixedText(z, 2));
    if (withButton) {
      // Shown but disabled: it can never be clicked.
      Button = AddButton("...");
      Button->setEnabled(false);
      // The button is created after PrepareEdit has hidden the other controls, so it must be
      // hidden here until BeginEdit shows them all.
      Button->hide();
    }
  }
  void PassResult() override {
    float values[3] = {0, 0, 0};
    // Reads the displayed text, so even an untouched size comes back rounded to two decimals. A
    // field that does not read counts as 0, without affecting the other two.
    for (int i = 0; i < 3; ++i)
      if (!ReadEditorFloat(Fields[i]->text(), values[i])) values[i] = 0;
    Node->PlatformSizeFieldEditResult(values[0], values[1], values[2], Clicked);
  }
  std::vector<QRect> Layout(int width, int height) const override {
    // The button exists only once InitFromNode has asked the row, so the rectangles match the
    // controls after that point.
    return PlatformSizeEditorLayout(width, height, Button != nullptr);
  }
  bool AcceptsCharacter(QWidget*, QChar c) const override { return IsNumberCharacter(c); }

private:
  QLineEdit* Fields[3] = {nullptr, nullptr, nullptr};
  QPushButton* Button = nullptr;
};

class TSettingGUIEditorLink_IntValueEditField : public TSettingGUIEditorLink {
public:
  using TSettingGUIEditorLink::TSettingGUIEditorLink;

protected:
  void CreateControls() override { Field = AddLineEdit(); }
  void InitFromNode() override {
    Node->IniIntValueFieldEdit(Notify, Value);
    Field->setText(QString::number(Value));
    // Connected after setText, so filling the field does not count as typing. From then on Value
    // holds the last number that could be read.
    connect(Field, &QLineEdit::textChanged, this, [this](const QString& text) {
      TakeTypedValue(text, Value, ReadEditorInt, Notify);
    });
  }
  // Returns Value and not the field's text, so unreadable text at the end of the edit yields the
  // last readable number.
  void PassResult() override { Node->IntValueFieldEditResult(Value); }
  bool AcceptsCharacter(QWidget*, QChar c) const override {
    return IsControlCharacter(c) || c.isDigit() || c == '-';
  }

private:
  QLineEdit* Field = nullptr;
  int32_t Value = 0;
  TSettingIntNotify Notify;
};

class TSettingGUIEditorLink_FloatValueEditField : public TSettingGUIEditorLink {
public:
  using TSettingGUIEditorLink::TSettingGUIEditorLink;

protected:
  void CreateControls() override { Field = AddLineEdit(); }
  void InitFromNode() override {
    Node->IniFloatValueFieldEdit(Notify, Value);
    Field->setText(FixedText(Value, 3));
    // The order matters for precision: connected before setText, the handler would read the
    // rounded display back. As it stands, an untouched 0.12345 is shown as 0.123 and still
    // returned as 0.12345.
    connect(Field, &QLineEdit::textChanged, this, [this](const QString& text) {
      TakeTypedValue(text, Value, ReadEditorFloat, Notify);
    });
  }
  void PassResult() override { Node->FloatValueFieldEditResult(Value); }
  bool AcceptsCharacter(QWidget*, QChar c) const override { return IsNumberCharacter(c); }

private:
  QLineEdit* Field = nullptr;
  float Value = 0;
  TSettingFloatNotify Notify;
};

class TSettingGUIEditorLink_VectorValueEditField : public TSettingGUIEditorLink {
public:
  using TSettingGUIEditorLink::TSettingGUIEditorLink;

protected:
  void CreateControls() override {
    for (QLineEdit*& field : Fields) field = AddLineEdit();
  }
  void InitFromNode() override {
    double x = 0, y = 0, z = 0;
    // The row supplies doubles, but the editor keeps floats so that typed numbers and stored
    // components compare in the same type. Each component has its own callback.
    Node->IniVectorValueFieldEdit(x, y, z, Notify[0], Notify[1], Notify[2]);
    Values[0] = static_cast<float>(x);
    Values[1] = static_cast<float>(y);
    Values[2] = static_cast<float>(z);
    for (int i = 0; i < 3; ++i) {
      Fields[i]->setText(FixedText(Values[i], 3));
      // Captures i by value, because the handler runs long after the loop has ended.
      connect(Fields[i], &QLineEdit::textChanged, this, [this, i](const QString& text) {
        TakeTypedValue(text, Values[i], ReadEditorFloat, Notify[i]);
      });
    }
  }
  void PassResult() override { Node->VectorValueFieldEditResult(Values[0], Values[1], Values[2]); }
  std::vector<QRect> Layout(int width, int height) const override {
    return VectorEditorLayout(width, height);
  }
  bool AcceptsCharacter(QWidget*, QChar c) const override { return IsNumberCharacter(c); }

private:
  QLineEdit* Fields[3] = {nullptr, nullptr, nullptr};
  float Values[3] = {0, 0, 0};
  TSettingFloatNotify Notify[3];
};

// A label that commits the edit when clicked.
class TClickLabel : public QLabel {
public:
  TClickLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
      : QLabel(text, parent), OnClick(std::move(onClick)) {}

protected:
  void mousePressEvent(QMouseEvent*) override {
    // A label that is not clickable holds an empty function, and calling that would throw.
    if (OnClick) OnClick();
  }

private:
  std::function<void()> OnClick;
};

class TSettingGUIEditorLink_CustomButtonEditField : public TSettingGUIEditorLink {
public:
  using TSettingGUIEditorLink::TSettingGUIEditorLink;

protected:
  // Which controls are needed depends on the row's answer, so InitFromNode creates them instead.
  void CreateControls() override {}
  void InitFromNode() override {
    std::string text;
    bool showLabel = false, clickable = false;
    Node->CustomButtonEditFieldEdit(text, showLabel, clickable);
    if (showLabel) {
      std::function<void()> onClick;
      if (clickable)
        onClick = [this] {
          // Set before the end is posted, because EndEdit passes Clicked to the row through
          // PassResult.
          Clicked = true;
          Host->PostEndEdit();
        };
      auto* label = new TClickLabel(QString::fromStdString(text), this, onClick);
      label->setStyleSheet("color: #CCCCCC");
      AddControl(label);
      LabelShown = true;
    } else {
      // The text in this field is for display: PassResult reports the click and does not read the
      // field.
      AddLineEdit()->setText(QString::fromStdString(text));
    }
    QPushButton* button = AddButton("...");
    button->setEnabled(false);
    // These controls were added after PrepareEdit's own hiding pass, so they are hidden here.
    for (QWidget* control : Controls()) control->hide();
  }
  void PassResult() override { Node->CustomButtonEditFieldResult(Clicked); }
  std::vector<QRect> Layout(int width, int height) const override {
    std::vector<QRect> rects = ButtonEditorLayout(width, height);
    // Moves the top left corner and keeps the opposite one, so the label becomes four pixels
    // narrower. For a cell of 400 by 20 it starts at (4, 4) with a width of 291, and SetBounds
    // then sets its height to 18.
    if (LabelShown) rects[0].setTopLeft(rects[0].topLeft() + QPoint(4, 4));
    return rects;
  }
  bool AcceptsCharacter(QWidget*, QChar c) const override { return IsNumberCharacter(c); }
  // Starting the edit leaves the focus where it is, since neither the label nor the disabled
  // button takes input.
  bool TakesFocus() const override { return false; }

private:
  bool LabelShown = false;
};

class TSettingGUIEditorLink_CustomButtonField : public TSettingGUIEditorLink {
public:
  using TSettingGUIEditorLink::TSettingGUIEditorLink;

protected:
  void CreateControls() override {
    Button = AddButton("");
    connect(Button, &QPushButton::clicked, this, [this] {
      Clicked = true;
      Host->PostEndEdit();
    });
  }
  void InitFromNode() override {
    std::string caption;
    Node->CustomButtonFieldEdit(caption);
    Button->setText(QString::fromStdString(caption));
  }
  // Clicked is false when the edit ends in another way, for example because the host moves on, so
  // the row can tell the cases apart.
  void PassResult() override { Node->CustomButtonFieldResult(Clicked); }
  bool TakesFocus() const override { return false; }

private:
  QPushButton* Button = nullptr;
};

class TSettingGUIEditorLink_PathEditField : public TSettingGUIEditorLink {
public:
  using TSettingGUIEditorLink::TSettingGUIEditorLink;

protected:
  void CreateControls() override {
    // Added before the button so that it gets the focus and the wide rectangle of
    // ButtonEditorLayout.
    Field = AddLineEdit();
    QPushButton* button = AddButton("...");
    connect(button, &QPushButton::clicked, this, [this] {
      Clicked = true;
      Host->PostEndEdit();
    });
  }
  void InitFromNode() override {
    std::string text;
    Node->IniPathEditFieldEdit(text);
    Field->setText(QString::fromStdString(text));
  }
  void PassResult() override {
    // Passes the typed text together with the click, so pressing the button does not lose what was
    // entered.
    Node->PathEditFieldEditResult(Field->text().toStdString(), Clicked);
  }
  std::vector<QRect> Layout(int width, int height) const override {
    return ButtonEditorLayout(width, height);
  }

private:
  QLineEdit* Field = nullptr;
};

// Records a pressed key combination as text. PassResult is inherited, so the row receives the
// field's text after translation.
class TSettingGUIEditorLink_ShortCutField : public TSettingGUIEditorLink_EditField {
public:
  using TSettingGUIEditorLink_EditField::TSettingGUIEditorLink_EditField;

protected:
  bool HandleKey(QWidget* control, int key, Qt::KeyboardModifiers modifiers) override {
    const bool modified =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Enter, Escape and plain Tab still work the editor and so cannot be recorded. Plain Up and
    // Down are not in this group: they are recorded instead of changing the row.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
        ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !modified))
      return TSettingGUIEditorLink::HandleKey(control, key, modifiers);
    // Tab with a modifier is recorded as the Down key, so Shift+Tab gives "SHORTCUTMODE_SHIFT +
    // SETTING_SHORTCUT_DOWN" before translation.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) key = Qt::Key_Down;
    bool mainPlusMinus = false;
    std::string text = ShortcutKeyText(key, modifiers, mainPlusMinus);
    // Keys without a name, such as digits or a modifier pressed alone, are consumed and leave the
    // field as it was.
    if (text.empty()) return true;
    Node->ShortcutFieldGetTranslation(text);
    // A main-keyboard plus or minus with a modifier is consumed but not entered, so the earlier
    // shortcut stays; the keypad's keys are accepted.
    if (!mainPlusMinus) Field->setText(QString::fromStdString(text));
    return true;
  }
  // Every key is consumed: nothing is typed.
  bool AcceptsCharacter(QWidget*, QChar) const override { return false; }
};

}  // namespace

// Returns an editor that is not yet bound to a row, owned by parent in the usual Qt way. The
// result is null for None, so the caller must check it before calling PrepareEdit.
TSettingGUIEditorLink* CreateSettingEditor(TSettingEditorKind kind, QWidget* parent,
                                           ISettingEditorHost* host) {
  switch (kind) {
    case TSettingEditorKind::DropDown: return new TSettingGUIEditorLink_Combobox(parent, host);
    case TSettingEditorKind::TextField: return new TSettingGUIEditorLink_EditField(parent, host);
    case TSettingEditorKind::HostName:
      return new TSettingGUIEditorLink_HostNameField(parent, host);
    case TSettingEditorKind::PlatformSize:
      return new TSettingGUIEditorLink_PlatformSizeField(parent, host);
    case TSettingEditorKind::IntValue:
      return new TSettingGUIEditorLink_IntValueEditField(parent, host);
    case TSettingEditorKind::FloatValue:
      return new TSettingGUIEditorLink_FloatValueEditField(parent, host);
    case TSettingEditorKind::VectorValue:
      return new TSettingGUIEditorLink_VectorValueEditField(parent, host);
    case TSettingEditorKind::CustomButtonEdit:
      return new TSettingGUIEditorLink_CustomButtonEditField(parent, host);
    case TSettingEditorKind::CustomButton:
      return new TSettingGUIEditorLink_CustomButtonField(parent, host);
    case TSettingEditorKind::PathEdit: return new TSettingGUIEditorLink_PathEditField(parent, host);
    case TSettingEditorKind::Shortcut: return new TSettingGUIEditorLink_ShortCutField(parent, host);
    // The switch has no default label, which lets a compiler with switch warnings point out a
    // newly added kind.
    case TSettingEditorKind::None: break;
  }
  return nullptr;
}

QVariant SettingRowCellData(const TGUISettingHandlerTreeObject& row, int column, int role,
                            TModuleIconList* icons) {
  switch (role) {
    case Qt::DisplayRole:
      // Column 0 shows the caption, and any other column shows the value text.
      return QString::fromStdString(column == 0 ? row.GetCaption() : row.GetValueText());
    case Qt::FontRole: {
      QFont font;
      font.setBold(row.IsBold());
      font.setItalic(row.IsItalic());
      font.setStrikeOut(row.IsStrikeOut());
      return font;
    }
    case Qt::DecorationRole:
      // A negative index means the row has no icon. The empty result then leaves the cell
      // undecorated.
      if (column == 0 && icons != nullptr && row.GetIconIndex() >= 0)
        return icons->GetImageList()->Get(row.GetIconIndex());
      return {};
    default:
      // An empty variant tells Qt to use its default for the role.
      return {};
  }
}
