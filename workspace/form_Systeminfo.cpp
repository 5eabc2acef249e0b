// The system-information form.
#include "workspace/form_Systeminfo.h"

#include "foundation/StringResources.h"
#include "foundation/SystemInformation.h"
#include "foundation/UnitsAndShell.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

namespace {

// Shows the machine report in a read-only box and, on request, opens a mail address that carries
// the report as its body. The constructor fills the box line by line; the send button reads the
// text back from it, so the mail holds just what is displayed. MailAddress encodes that text and
// needs no form.
QString Text(const std::string& key) {
  return QString::fromStdString(StringResources().GetString(key));
}

// Works on bytes, so a character outside ASCII becomes several groups: "a b" gives "a+b", a line
// feed "%0A", and a u with umlaut in UTF-8 "%C3%BC".
std::string UrlEncoded(const std::string& text) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The cast to unsigned char keeps isalnum defined for bytes above 127; the limit of 128 keeps
    // out letters that a locale may add there.
    if (std::isalnum(byte) != 0 && byte < 128) {
      encoded += c;
    } else if (c == ' ') {
      // strchr also finds the terminating zero of its list, so a zero byte needs its own test to
      // end up as "%00".
      encoded += '+';
    } else if (std::strchr("!$'()*-._@", c) != nullptr && c != '\0') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += Hex[byte >> 4];
      encoded += Hex[byte & 15];
    }
  }
  return encoded;
}

}  // namespace

std::string TSystemInfoForm::MailAddress(const std::string& body) {
  return std::string("mailto:") + KorvaneContactAddress + "?subject=" + "System Informations" +
         "&body=" + UrlEncoded(body);
}

TSystemInfoForm::TSystemInfoForm(QWidget* owner) : TInfoDialogBase(owner) {
  setFixedSize(473, 216);
  Memo_Info = new QPlainTextEdit(this);
  Memo_Info->setReadOnly(true);
  std::vector<std::string> lines;
  TSystemInformation::AddReportLines(lines);
  for (const std::string& line : lines) Memo_Info->appendPlainText(QString::fromStdString(line));
  setWindowTitle(Text("FORM_SYSTEMINFO_CAPTION"));
  Button_Send = new QPushButton(Text("FORM_SYSTEMINFO_CONTACT"), this);
  Button_Close = new QPushButton(Text("FORM_INFO_CLOSEWINDOW"), this);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(Button_Close);
  buttons->addStretch();
  buttons->addWidget(Button_Send);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo_Info);
  layout->addLayout(buttons);
  connect(Button_Close, &QPushButton::clicked, this, &QDialog::close);
  connect(Button_Send, &QPushButton::clicked, this, [this] {
    ShellOpenDocument(MailAddress(Memo_Info->toPlainText().toStdString()));
  });
}
