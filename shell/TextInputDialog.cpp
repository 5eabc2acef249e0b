// One-line text questions.
#include "shell/TextInputDialog.h"

#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>

#include <algorithm>

namespace {

// The window manager's buttons (close, maximise, minimise) and the bar's margins.
constexpr int TitleBarButtonsWidth = 120;

}  // namespace

int TitleFittingWidth(const QWidget& dialog, const QString& title) {
  QFont font = dialog.font();
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(title) + TitleBarButtonsWidth;
}

bool AskTextLine(QWidget* parent, const QString& title, const QString& prompt, QString& value) {
  QInputDialog dialog(parent);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(title);
  dialog.setLabelText(prompt);
  dialog.setTextValue(value);
  // The dialog takes its least size from its layout: the prompt's row asks for the width.
  dialog.minimumSizeHint();
  if (auto* label = dialog.findChild<QLabel*>()) {
    // A prompt may name a part as its file called it.
    label->setTextFormat(Qt::PlainText);
    int left = 0, right = 0;
    if (dialog.layout() != nullptr)
      dialog.layout()->getContentsMargins(&left, nullptr, &right, nullptr);
    label->setMinimumWidth(std::max(label->minimumSizeHint().width(),
                                    TitleFittingWidth(dialog, title) - left - right));
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.textValue();
  return true;
}
