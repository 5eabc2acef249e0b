// The information form.
#include "workspace/form_Info.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "foundation/VersionText.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shows a small window with title, build label, readme text and three buttons, which closes when
// another window becomes active. The constructor takes its captions and readme from the string
// resources and gets its heading from TitleText. After that the buttons work on their own: two
// hand an address to the shell, the third closes the window.
QString Text(const std::string& key) {
  return QString::fromStdString(StringResources().GetString(key));
}

// Cuts characters below 33, blanks and control characters, from both ends; a text of nothing else
// gives "". The unsigned cast keeps UTF-8 bytes from 128 up from counting as negative and being
// cut.
std::string Trimmed(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) < 33) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) < 33) --last;
  return text.substr(first, last - first);
}

}  // namespace

void TInfoDialogBase::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // This event comes on gaining the activation too, so isActiveWindow() picks out the loss.
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) close();
}

std::string TInfoForm::TitleText() {
  std::string title = StringResources().GetString("KORVANE_CAPTION");
  const std::string suffix = StringResources().GetString("KORVANE_SUFFIX");
  // Trimming serves only this test: a blank suffix adds no second space, any other is appended
  // untrimmed.
  if (!Trimmed(suffix).empty()) title += " " + suffix;
  return title + " " + GetVersionTextFull() + " " + KorvaneBuildNumber;
}

TInfoForm::TInfoForm(QWidget* owner) : TInfoDialogBase(owner) {
  setWindowTitle(Text("FORM_INFO_TITLE"));
  setFixedSize(473, 328);
  Label_Title = new QLabel(QString::fromStdString(TitleText()), this);
  Label_Title->setAlignment(Qt::AlignCenter);
  QFont bold("Arial", 12);
  bold.setBold(true);
  Label_Title->setFont(bold);
  BuildLabel = new QLabel(KorvaneBuildLabel, this);
  BuildLabel->setAlignment(Qt::AlignCenter);
  Memo_Readme = new QPlainTextEdit(this);
  Memo_Readme->setReadOnly(true);
  // A readme that fails to load leaves the field empty; the window still opens.
  try {
    Memo_Readme->setPlainText(
        QString::fromStdString(StringResources().LoadTextResource("korvaneinfo_basic")));
  } catch (const std::exception&) {
  }
  Button_Mail = new QPushButton(Text("FORM_INFO_CONTACT"), this);
  Button_VisitWebPage = new QPushButton(Text("FORM_INFO_VISITWEBPAGE"), this);
  Button_Close = new QPushButton(Text("FORM_INFO_CLOSEWINDOW"), this);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(Button_Mail);
  buttons->addWidget(Button_VisitWebPage);
  buttons->addWidget(Button_Close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label_Title);
  layout->addWidget(BuildLabel);
  layout->addWidget(Memo_Readme);
  layout->addLayout(buttons);
  connect(Button_Close, &QPushButton::clicked, this, &QDialog::close);
  connect(Button_VisitWebPage, &QPushButton::clicked, this, [] {
    // The language is read at the click, not when the form is built.
    ShellOpenDocument(ConfigHandler().GetLanguageIndex() == 1 ? KorvaneWebSiteGerman
                                                              : KorvaneWebSite);
  });
  connect(Button_Mail, &QPushButton::clicked, this,
          [] { ShellOpenDocument(std::string("mailto:") + KorvaneContactAddress); });
}
