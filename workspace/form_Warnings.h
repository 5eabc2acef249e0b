// The list of the warnings the crash logger kept, with CSV export, clearing and the switch of
// the crash logger's network stream.
#pragma once

#include <QDialog>

#include <string>

class QPushButton;
class QStatusBar;
class TPortableListView;

class TWarningLogForm : public QDialog {
  Q_OBJECT

public:
  explicit TWarningLogForm(QWidget* owner);

  // One row per kept warning, or the single row saying there are none.
  void FillList();
  // A click on the sort column turns the order round; another column sorts ascending by it.
  void ListViewColumnClick(int column);
  // Earlier times first in column 0, else the warning texts byte by byte.
  int ListViewCompare(int index1, int index2) const;
  // "time;text;category" lines ended by CR LF, ";" in the text written as "-"; the file is
  // replaced only once it is complete.
  void ExportToFile(const std::string& fileName) const;
  void Button_ExportClick();
  void Button_ClearClick();
  void Button_CrashLoggerClick();
  void UpdateCrashLoggerState();

  TPortableListView* ListView;
  QPushButton* Button_Export;
  QPushButton* Button_CrashLogger;
  QPushButton* Button_Clear;
  QPushButton* Button_Close;
  QStatusBar* StatusBar;
  int SortColumn = -1;
  bool Descending = false;
};

// "Unknown (%.4x)" style: the category text of the warnings list.
std::string WarningCategoryText(int32_t category);
