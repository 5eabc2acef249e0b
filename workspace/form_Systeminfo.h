// The system information: the machine report, and a command that writes it to the maker.
#pragma once

#include "workspace/form_Info.h"

#include <string>

class QPlainTextEdit;
class QPushButton;

class TSystemInfoForm : public TInfoDialogBase {
  Q_OBJECT

public:
  explicit TSystemInfoForm(QWidget* owner);

  // "mailto:<contact>?subject=System Informations&body=<text>", the text URL-encoded: letters,
  // digits and ! $ ' ( ) * - . _ @ stay, a blank becomes "+", every other byte "%XX".
  static std::string MailAddress(const std::string& body);

  QPlainTextEdit* Memo_Info;
  QPushButton* Button_Close;
  QPushButton* Button_Send;
};
