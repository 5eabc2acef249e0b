// Reading and refusing the numbers of the program's fields.
#include "shell/NumberEntry.h"

#include "foundation/StringResources.h"
#include "shell/MessageDialogs.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

#include <cmath>
#include <memory>

void RefuseNumberField(QLineEdit* edit, const std::string& message) {
  QPointer<QLineEdit> field(edit);
  ShowMessageDialog(message, mtError, mbOK);
  if (field != nullptr && field->isEnabled()) {
    field->setFocus();
    field->selectAll();
  }
}

std::string TooLargeMessage(const std::string& caption, const TNumberRange& range,
                            double unitFactor, const std::string& unit) {
  const double most = range.Maximum / unitFactor;
  if (!std::isfinite(most) || most <= 0) return FormatTranslation("GENERAL_TOOLARGE", {caption});
  // Six significant digits, rounded down: 10 mm in inches is named 0.3937, which is taken,
  // not 0.393701, which is refused.
  const double scale = std::pow(10.0, 5 - std::floor(std::log10(most)));
  const double shown = std::floor(most * scale) / scale;
  std::string bound = QString::number(shown, 'g', 6).toStdString();
  if (!unit.empty()) bound += " " + unit;
  return FormatTranslation("GENERAL_TOOLARGEMOST", {caption, bound});
}

std::optional<double> ReadNumberField(QLineEdit* edit, const TNumberRange& range,
                                      const std::string& message, double unitFactor) {
  const std::optional<double> value = ReadNumberText(edit->text().toStdString(), range, unitFactor);
  if (!value) RefuseNumberField(edit, message);
  return value;
}

void ShowCharacterRefused(QLineEdit* edit) {
  // Just below the field, where the eye is while typing.
  QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())),
                     QString::fromStdString(StringResources().GetString("GENERAL_CHARACTERREFUSED")),
                     edit);
}

void ShowCharactersRefusedByValidator(QLineEdit* edit) {
  QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit] { ShowCharacterRefused(edit); });
}

void RefuseWhenLeft(QLineEdit* edit, std::function<bool()> accepted,
                    std::function<std::string()> message, std::function<QString()> textInEffect) {
  struct TRefusal {
    std::function<bool()> Accepted;
    std::function<std::string()> Message;
    std::function<QString()> TextInEffect;
    bool Showing = false;
  };
  auto refusal = std::make_shared<TRefusal>(
      TRefusal{std::move(accepted), std::move(message), std::move(textInEffect)});
  // Checked once the event that ended the editing is over: a field left because its window
  // is being taken down is gone by then, and so is the check.
  QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit, refusal] {
    QTimer::singleShot(0, edit, [edit, refusal] {
      // The message takes the focus from the field, which tells of its end once more.
      if (refusal->Showing || refusal->Accepted()) return;
      refusal->Showing = true;
      QPointer<QLineEdit> field(edit);
      ShowMessageDialog(refusal->Message(), mtError, mbOK);
      if (field != nullptr) {
        field->setText(refusal->TextInEffect());
        if (field->isEnabled()) field->setFocus();
      }
      refusal->Showing = false;
    });
  });
}
