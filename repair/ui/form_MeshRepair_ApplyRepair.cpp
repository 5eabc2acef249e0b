// The apply-repair question.
#include "repair/ui/form_MeshRepair_ApplyRepair.h"

#include "foundation/StringResources.h"

#include <QLabel>
#include <QPushButton>

namespace {

// Asks one question with a row of buttons, each of which stores its answer in Result before
// closing the dialog. The answers that apply the repair close with accept(), cancelling with
// reject(). Result starts as Cancel, so closing the window by its title bar gives that answer too.
QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

}  // namespace

TForm_ApplyRepair::TForm_ApplyRepair(QWidget* owner) : QDialog(owner) {
  setWindowTitle(Tr("MESHREPAIR_APPLYFORM_CAPTION"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
  setFixedSize(699, 161);
  Label_Message = new QLabel(Tr("MESHREPAIR_APPLYFORM_MESSAGE"), this);
  Label_Message->setGeometry(16, 16, 673, 33);
  Label_Message->setWordWrap(true);
  // Buttons are 165 wide and start 173 apart, which leaves gaps of 8. The dialog is their parent
  // and deletes them.
  const auto button = [this](const char* key, int x, void (TForm_ApplyRepair::*click)()) {
    auto* b = new QPushButton(Tr(key), this);
    b->setGeometry(x, 114, 165, 40);
    connect(b, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
    return b;
  };
  Button_RemoveOld =
      button("MESHREPAIR_APPLYFORM_REMOVE", 8, &TForm_ApplyRepair::Button_RemoveOldClick);
  Button_KeepOld = button("MESHREPAIR_APPLYFORM_KEEP", 181, &TForm_ApplyRepair::Button_KeepOldClick);
  Button_KeepCompare = button("MESHREPAIR_APPLYFORM_KEEP_COMPARE", 354,
                              &TForm_ApplyRepair::Button_KeepCompareClick);
  Button_Cancel = button("GENERAL_CANCEL", 527, &TForm_ApplyRepair::Button_CancelClick);
  // Hidden explicitly, so showing the dialog does not bring it back; its place in the row stays
  // empty.
  Button_KeepCompare->hide();
}

void TForm_ApplyRepair::Button_RemoveOldClick() {
  Result = TApplyRepairResult::RemoveOld;
  accept();
}

void TForm_ApplyRepair::Button_KeepOldClick() {
  Result = TApplyRepairResult::KeepOld;
  accept();
}

void TForm_ApplyRepair::Button_KeepCompareClick() {
  Result = TApplyRepairResult::KeepCompare;
  accept();
}

void TForm_ApplyRepair::Button_CancelClick() {
  Result = TApplyRepairResult::Cancel;
  reject();
}
