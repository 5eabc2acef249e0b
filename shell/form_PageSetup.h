// The printer set-up of the program's printer: paper size and orientation, kept with the printer
// that every print starts from. A printer of the print system gets the system's set-up dialog;
// the PDF printer, which that dialog cannot serve, gets this one.
#pragma once

#include <QDialog>
#include <QPageLayout>
#include <QPageSize>

#include <vector>

class QComboBox;
class QPrinter;
class QPushButton;
class QRadioButton;

class TForm_PageSetup : public QDialog {
  Q_OBJECT

public:
  // Shows the printer's paper size and orientation; the printer changes only on OK.
  TForm_PageSetup(QPrinter& printer, QWidget* owner);

  // The printer's layout with the chosen paper size and orientation; its margins stay.
  QPageLayout GetChosenLayout() const;

  // The paper sizes offered, in list order; the printer's size, when it is another one (a
  // custom size among them), is added at the end.
  static const std::vector<QPageSize::PageSizeId>& PaperSizes();

  QComboBox* ComboBox_PaperSize;
  QRadioButton* RadioButton_Portrait;
  QRadioButton* RadioButton_Landscape;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;

private:
  QPrinter& Printer;
  // The list's sizes, by entry.
  std::vector<QPageSize> Offered;
};

// The set-up of the printer: the system's dialog for a printer of the print system, else
// TForm_PageSetup. What the user accepts is kept with the printer.
void ShowPageSetup(QPrinter& printer, QWidget* owner);
