// The printer set-up dialog.
#include "shell/form_PageSetup.h"

#include "foundation/StringResources.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Lets the user pick paper size and orientation for a printer the caller owns. ShowPageSetup
// chooses between the platform's dialog and this one by output format. Here the constructor fills
// the widgets from the printer's current layout, and OK reads them back through GetChosenLayout
// and writes the result to the printer. Offered and the combo box run in parallel, so a combo
// index is also an index into Offered.
QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

}  // namespace

const std::vector<QPageSize::PageSizeId>& TForm_PageSetup::PaperSizes() {
  static const std::vector<QPageSize::PageSizeId> sizes = {
      QPageSize::A3, QPageSize::A4,     QPageSize::A5,        QPageSize::B5,
      QPageSize::Letter, QPageSize::Legal, QPageSize::Executive, QPageSize::Tabloid,
  };
  return sizes;
}

TForm_PageSetup::TForm_PageSetup(QPrinter& printer, QWidget* owner)
    : QDialog(owner), Printer(printer) {
  setWindowTitle(Tr("FORM_PAGESETUP_TITLE"));
  auto* layout = new QVBoxLayout(this);
  auto* paper = new QGroupBox(Tr("FORM_PAGESETUP_PAPER"), this);
  auto* paperRows = new QFormLayout(paper);
  ComboBox_PaperSize = new QComboBox(paper);
  paperRows->addRow(Tr("FORM_PAGESETUP_PAPERSIZE"), ComboBox_PaperSize);
  layout->addWidget(paper);
  auto* orientation = new QGroupBox(Tr("FORM_PAGESETUP_ORIENTATION"), this);
  auto* orientationRows = new QVBoxLayout(orientation);
  RadioButton_Portrait = new QRadioButton(Tr("FORM_PAGESETUP_PORTRAIT"), orientation);
  RadioButton_Landscape = new QRadioButton(Tr("FORM_PAGESETUP_LANDSCAPE"), orientation);
  orientationRows->addWidget(RadioButton_Portrait);
  orientationRows->addWidget(RadioButton_Landscape);
  layout->addWidget(orientation);
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout;
  Button_OK = new QPushButton(Tr("GENERAL_OK"), this);
  Button_Cancel = new QPushButton(Tr("GENERAL_CANCEL"), this);
  Button_OK->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(Button_OK);
  buttons->addWidget(Button_Cancel);
  layout->addLayout(buttons);

  const QPageLayout current = Printer.pageLayout();
  for (QPageSize::PageSizeId id : PaperSizes()) Offered.emplace_back(id);
  int selected = -1;
  // Equivalence compares the dimensions and ignores the name, so an A4 page under another name
  // still selects index 1. The search stops at the first match.
  for (size_t i = 0; i < Offered.size() && selected < 0; ++i)
    if (Offered[i].isEquivalentTo(current.pageSize())) selected = static_cast<int>(i);
  // An unlisted size goes behind the eight standard ones, at index 8. Without it the combo box
  // would show a different size, and OK would change the paper unasked.
  if (selected < 0) {
    Offered.push_back(current.pageSize());
    selected = static_cast<int>(Offered.size()) - 1;
  }
  // Offered must be complete by now and keep its order afterwards, because GetChosenLayout looks
  // sizes up by combo index.
  for (const QPageSize& size : Offered) ComboBox_PaperSize->addItem(size.name());
  ComboBox_PaperSize->setCurrentIndex(selected);
  (current.orientation() == QPageLayout::Landscape ? RadioButton_Landscape : RadioButton_Portrait)
      ->setChecked(true);

  connect(Button_OK, &QPushButton::clicked, this, [this] {
    Printer.setPageLayout(GetChosenLayout());
    accept();
  });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { reject(); });
}

QPageLayout TForm_PageSetup::GetChosenLayout() const {
  QPageLayout layout = Printer.pageLayout();
  // The constructor always leaves an entry selected; an index of -1 would make at() throw.
  layout.setPageSize(Offered.at(static_cast<size_t>(ComboBox_PaperSize->currentIndex())));
  // Testing one button is enough: radio buttons with the same parent exclude each other.
  layout.setOrientation(RadioButton_Landscape->isChecked() ? QPageLayout::Landscape
                                                           : QPageLayout::Portrait);
  return layout;
}

void ShowPageSetup(QPrinter& printer, QWidget* owner) {
  if (printer.outputFormat() == QPrinter::NativeFormat) {
    QPageSetupDialog dialog(&printer, owner);
    dialog.exec();
    return;
  }
  TForm_PageSetup dialog(printer, owner);
  dialog.exec();
}
