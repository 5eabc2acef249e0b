// Modal messages through QMessageBox, with the program's texts for captions and buttons.
#include "shell/MessageDialogs.h"

#include "foundation/StringResources.h"
#include "shell/ModuleIconList.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace {

TMessageDialogHandler& Handler() {
  static TMessageDialogHandler handler;
  return handler;
}

struct TButtonRow {
  uint16_t Bit;
  QMessageBox::StandardButton Button;
  int32_t Result;
};

const TButtonRow Buttons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::NoButton, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrNone},
    {mbClose, QMessageBox::Close, mrClose},
};

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void SetMessageDialogHandler(TMessageDialogHandler handler) { Handler() = std::move(handler); }

int32_t ShowMessageDialog(const std::string& text, uint8_t dialogType, uint16_t buttons) {
  buttons &= 0x0FFF;
  if (Handler()) return Handler()(text, dialogType, buttons);

  TranslateDialogResourceStrings();
  const TDialogTexts& texts = DialogTexts();
  QMessageBox box(QApplication::activeWindow());
  switch (dialogType) {
    case mtWarning:
      box.setIcon(QMessageBox::Warning);
      box.setWindowTitle(Text(texts.Warning));
      break;
    case mtError:
      box.setIcon(QMessageBox::Critical);
      box.setWindowTitle(Text(texts.Error));
      break;
    case mtInformation:
      box.setIcon(QMessageBox::Information);
      box.setWindowTitle(Text(texts.Information));
      break;
    case mtConfirmation:
      box.setIcon(QMessageBox::Question);
      box.setWindowTitle(Text(texts.Confirmation));
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      box.setWindowTitle(QApplication::applicationDisplayName());
      break;
  }
  box.setText(Text(text));
  // "All" has no standard button of its own: it is added as an accepting custom button.
  const std::string* captions[] = {&texts.Yes,    &texts.No,  &texts.Ok,      &texts.Cancel,
                                   &texts.Abort,  &texts.Retry, &texts.Ignore, &texts.All,
                                   &texts.NoToAll, &texts.YesToAll, &texts.Help, &texts.Close};
  std::vector<std::pair<QAbstractButton*, int32_t>> results;
  for (size_t i = 0; i < std::size(Buttons); ++i) {
    const TButtonRow& row = Buttons[i];
    if ((buttons & row.Bit) == 0) continue;
    QAbstractButton* button = nullptr;
    if (row.Bit == mbAll)
      button = box.addButton(Text(*captions[i]), QMessageBox::AcceptRole);
    else
      button = box.addButton(row.Button);
    if (button != nullptr) {
      button->setText(Text(*captions[i]));
      results.emplace_back(button, row.Result);
    }
  }
  if (results.empty()) box.addButton(QMessageBox::Ok);
  box.exec();
  for (const auto& [button, result] : results)
    if (box.clickedButton() == button) return result;
  return mrNone;
}

std::string FormatTranslation(const std::string& key, std::initializer_list<std::string> args) {
  std::string text = StringResources().GetString(key);
  size_t from = 0;
  for (const std::string& arg : args) {
    const size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, arg);
    from = at + arg.size();
  }
  return text;
}
