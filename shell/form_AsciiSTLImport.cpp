// Qt dialogs for the questions of the mesh imports.
#include "shell/form_AsciiSTLImport.h"

#include "shell/TextInputDialog.h"

#include "meshformats/AsciiSTLImportQuestion.h"
#include "meshformats/TranslatedInputQuery.h"
#include "shell/ModuleIconList.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Reads the bytes as UTF-8 and stops at the first null character, since only the C string is
// passed on.
QString Text(const std::string& text) { return QString::fromUtf8(text.c_str()); }

}  // namespace

// Blocks until the dialog closes; the answer comes back through the form's click methods, not a
// return value. Closing by Escape or the title bar calls none of them, so the form keeps the state
// it came with.
void ShowAsciiSTLImportForm(TAsciiSTLImportForm& form, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName("form_AsciiSTLImport");
  dialog.setWindowTitle(Text(form.Caption));
  dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

  auto* info = new QPlainTextEdit(Text(form.Info), &dialog);
  info->setObjectName("Memo_Info");
  info->setReadOnly(true);
  info->setFixedSize(332, 47);
  auto* showHint = new QCheckBox(Text(form.CheckBoxText), &dialog);
  showHint->setObjectName("CheckBox_ShowHint");
  auto* yes = new QPushButton(Text(form.YesText), &dialog);
  yes->setObjectName("Button_Yes");
  auto* no = new QPushButton(Text(form.NoText), &dialog);
  no->setObjectName("Button_No");
  auto* cancel = new QPushButton(Text(form.CancelText), &dialog);
  cancel->setObjectName("Button_Cancel");
  for (QPushButton* button : {yes, no, cancel}) button->setFixedSize(91, 25);
  yes->setDefault(true);

  // Created without a parent; addLayout below gives it to the dialog's layout, which then owns it.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(yes);
  buttons->addWidget(no);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(info);
  layout->addWidget(showHint);
  layout->addLayout(buttons);
  // Each call links one pair, so together they make the chain yes, no, check box, cancel, info,
  // which differs from the order on screen.
  QWidget::setTabOrder(yes, no);
  QWidget::setTabOrder(no, showHint);
  QWidget::setTabOrder(showHint, cancel);
  QWidget::setTabOrder(cancel, info);

  // The handlers capture locals by reference, which holds because they run while exec below is
  // still on the stack.
  QObject::connect(yes, &QPushButton::clicked, &dialog, [&] {
    // Stored before the click method, so that method already sees the user's choice. Cancel leaves
    // the flag unchanged.
    form.DoNotShowAgain = showHint->isChecked();
    form.Button_YesClick();
    dialog.accept();
  });
  QObject::connect(no, &QPushButton::clicked, &dialog, [&] {
    form.DoNotShowAgain = showHint->isChecked();
    form.Button_NoClick();
    dialog.accept();
  });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, [&] {
    form.Button_CancelClick();
    dialog.reject();
  });
  dialog.exec();
}

void InstallMeshImportDialogs(QWidget* mainWindow) {
  // The handlers outlive this call; the QPointer turns null if the main window is destroyed, and
  // the dialogs then open without a parent.
  QPointer<QWidget> parent(mainWindow);
  SetAsciiSTLImportQuestionHandler(
      [parent](TAsciiSTLImportForm& form) { ShowAsciiSTLImportForm(form, parent.data()); });
  SetInputQueryHandler([parent](const std::string& caption, const std::string& prompt,
                                std::string& value) {
    // Qt labels the dialog's buttons; the shell's translator gives them the program's language.
    TranslateDialogResourceStrings();
    // Edits a copy, so a cancelled query leaves the caller's value untouched.
    QString text = Text(value);
    if (!AskTextLine(parent.data(), Text(caption), Text(prompt), text)) return false;
    value = text.toStdString();
    return true;
  });
}
