// What a user reads on a screen, checked as a reviewer would: no raw translation key, no text
// of a missing translation ("%%%%KEY"), no empty label and no entry field without a caption
// on its left. The faults come back as lines naming the widget and its text.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

namespace screentexts {

// What a tool tip shows of its text: Qt reads one whose first line looks like markup as markup.
inline QString ToolTipAsShown(const QString& toolTip) {
  if (!Qt::mightBeRichText(toolTip)) return toolTip;
  QTextDocument document;
  document.setHtml(toolTip);
  return document.toPlainText();
}

// The text of the message box that the next call brings up, as its label shows it.
struct TMessageAsShown {
  Qt::TextFormat Format = Qt::AutoText;
  QString Text;
};

// Reads the label of the front message box at the next turn of events into `shown`, lets
// `act` work on the label, then closes the box.
template <class TAct>
void ReadNextMessageBox(TMessageAsShown& shown, const TAct& act) {
  QTimer::singleShot(0, [&shown, act] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
      shown.Format = label->textFormat();
      shown.Text = label->text();
      act(*label);
    }
    box->done(0);
  });
}

// A text the table would have replaced: all capitals and digits in words joined by "_".
inline bool IsRawKey(const QString& text) {
  static const QRegularExpression key("^[A-Z][A-Z0-9]*(_[A-Z0-9]+)+:?$");
  return key.match(text.trimmed()).hasMatch();
}

inline std::string Describe(const QWidget* widget, const QString& text) {
  std::string name = widget->metaObject()->className();
  if (!widget->objectName().isEmpty()) name += " " + widget->objectName().toStdString();
  return name + " \"" + text.toStdString() + "\"";
}

inline void CheckText(const QWidget* widget, const QString& text, std::vector<std::string>& faults) {
  if (text.contains("%%%%"))
    faults.push_back("missing translation: " + Describe(widget, text));
  else if (IsRawKey(text))
    faults.push_back("raw key: " + Describe(widget, text));
}

inline bool Shown(const QWidget* widget, const QWidget* root) {
  return widget->isVisibleTo(root) && widget->width() > 0 && widget->height() > 0;
}

inline QRect RectIn(const QWidget* widget, const QWidget* root) {
  return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

// A caption names the field: a label, check box or radio button with text.
inline bool IsCaption(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return !label->text().isEmpty();
  if (qobject_cast<const QCheckBox*>(widget) != nullptr ||
      qobject_cast<const QRadioButton*>(widget) != nullptr)
    return !static_cast<const QAbstractButton*>(widget)->text().isEmpty();
  return false;
}

inline bool IsField(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QComboBox*>(widget) != nullptr;
}

// Captions, fields and buttons: what can stand left of a field on its row.
inline bool IsRowWidget(const QWidget* widget) {
  return IsField(widget) || qobject_cast<const QLabel*>(widget) != nullptr ||
         qobject_cast<const QAbstractButton*>(widget) != nullptr;
}

// The widget nearest to the left of the field on its row decides: it must be a caption. A field
// that starts its row inside a titled group box is captioned by the group.
inline void CheckFieldCaption(const QWidget* field, const QWidget* root,
                              const std::vector<const QWidget*>& shown,
                              std::vector<std::string>& faults) {
  const QRect rect = RectIn(field, root);
  const int middle = rect.center().y();
  const QWidget* nearest = nullptr;
  int nearestRight = -1;
  for (const QWidget* other : shown) {
    if (other == field || !IsRowWidget(other) || other->isAncestorOf(field) ||
        field->isAncestorOf(other))
      continue;
    const QRect area = RectIn(other, root);
    if (area.top() > middle || area.bottom() < middle || area.right() >= rect.left()) continue;
    if (area.right() > nearestRight) {
      nearestRight = area.right();
      nearest = other;
    }
  }
  const auto* edit = qobject_cast<const QLineEdit*>(field);
  const std::string fault = "field without a caption: " +
                            Describe(field, edit != nullptr ? edit->text() : QString());
  if (nearest != nullptr) {
    if (!IsCaption(nearest)) faults.push_back(fault);
    return;
  }
  for (const QWidget* parent = field->parentWidget(); parent != nullptr && parent != root->parentWidget();
       parent = parent->parentWidget())
    if (const auto* group = qobject_cast<const QGroupBox*>(parent); group && !group->title().isEmpty())
      return;
  faults.push_back(fault);
}

}  // namespace screentexts

// Every fault of the shown widgets under root (root included).
inline std::vector<std::string> ScreenTextFaults(const QWidget* root) {
  using namespace screentexts;
  std::vector<std::string> faults;
  std::vector<const QWidget*> shown;
  if (!root->windowTitle().isEmpty()) CheckText(root, root->windowTitle(), faults);
  for (const QWidget* widget : root->findChildren<const QWidget*>())
    if (Shown(widget, root)) shown.push_back(widget);
  for (const QWidget* widget : shown) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      CheckText(label, label->text(), faults);
      if (label->text().isEmpty() && label->pixmap().isNull() && label->movie() == nullptr)
        faults.push_back("empty label: " + Describe(label, QString()));
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      CheckText(button, button->text(), faults);
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
      CheckText(group, group->title(), faults);
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
      CheckText(edit, edit->text(), faults);
    } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
      for (int i = 0; i < combo->count(); ++i) CheckText(combo, combo->itemText(i), faults);
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
      for (int i = 0; i < tabs->count(); ++i) CheckText(tabs, tabs->tabText(i), faults);
    } else if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
      if (header->model() != nullptr)
        for (int i = 0; i < header->count(); ++i)
          CheckText(header, header->model()->headerData(i, header->orientation()).toString(),
                    faults);
    }
    // Editors inside item views are captioned by their row, those inside combo and spin boxes
    // belong to their box.
    const QWidget* parent = widget->parentWidget();
    const bool inner = parent != nullptr &&
                       (IsField(parent) || qobject_cast<const QAbstractItemView*>(
                                               parent->parentWidget()) != nullptr);
    if (IsField(widget) && !inner) CheckFieldCaption(widget, root, shown, faults);
  }
  return faults;
}
