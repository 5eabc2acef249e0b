// The warnings form.
#include "workspace/form_Warnings.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/FileStreams.h"
#include "foundation/StringResources.h"
#include "shell/LocalizedDialogs.h"
#include "shell/MessageDialogs.h"
#include "workspace/PortableListView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStatusBar>

#include <cstdio>
#include <ctime>

namespace {

// The row's warning, by its index in the logger's list; -1 for the row without a warning.
constexpr int WarningRole = Qt::UserRole;

// Gives local time in 19 characters, well within the buffer. Fractions of a second are dropped, so
// two rows can show the same time and still sort apart, since ListViewCompare uses the full time.
std::string FormatTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string Translation(const char* key) { return StringResources().GetString(key); }

}  // namespace

std::string WarningCategoryText(int32_t category) {
  // A throwaway warning that carries only the category, made to ask it for the matching resource
  // key.
  const TCrashLoggerWarning probe("", {}, category, 0, 0);
  const std::string key = probe.GetCategoryKey();
  if (!key.empty()) return StringResources().GetString(key);
  std::string text = StringResources().GetString("WARNINGCATEGORY_UNKNOWN");
  // The placeholder is replaced by hand, so the translated text is never used as a format string.
  // Category 31 gives "001F"; a negative one gives eight digits, which still fit the buffer. A
  // translation without the placeholder is returned as it is.
  const size_t at = text.find("%.4x");
  if (at != std::string::npos) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.4X", static_cast<unsigned>(category));
    text.replace(at, 4, digits);
  }
  return text;
}

TWarningLogForm::TWarningLogForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Warnings");
  resize(644, 430);
  setMinimumSize(600, 400);
  ListView = new TPortableListView(this);
  ListView->setColumnCount(3);
  ListView->setHeaderLabels({"Warning Time", "Warning Message", "Category"});
  ListView->setColumnWidth(0, 120);
  ListView->setColumnWidth(2, 130);
  // The message takes the room the time and category leave, whatever the window's width; a width
  // worked out before the window is laid out would be 0.
  ListView->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  // The time is shown whole.
  ListView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  // The list hands over items, while the comparison needs warnings; the index stored in column 0
  // leads from one to the other.
  ListView->OnCompare = [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return ListViewCompare(a->data(0, WarningRole).toInt(), b->data(0, WarningRole).toInt());
  };
  Button_Export = new QPushButton("Export", this);
  // Made without a text: UpdateCrashLoggerState at the end of the constructor gives it the one for
  // the current state.
  Button_CrashLogger = new QPushButton(this);
  Button_Clear = new QPushButton("Clear", this);
  Button_Close = new QPushButton("Close", this);
  StatusBar = new QStatusBar(this);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  for (QPushButton* button : {Button_Export, Button_CrashLogger, Button_Clear, Button_Close})
    buttons->addWidget(button);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 8, 8, 0);
  layout->addWidget(ListView, 0, 0);
  layout->addLayout(buttons, 1, 0);
  layout->addWidget(StatusBar, 2, 0);
  connect(Button_Close, &QPushButton::clicked, this, &QDialog::close);
  connect(Button_Clear, &QPushButton::clicked, this, [this] { Button_ClearClick(); });
  connect(Button_Export, &QPushButton::clicked, this, [this] { Button_ExportClick(); });
  connect(Button_CrashLogger, &QPushButton::clicked, this, [this] { Button_CrashLoggerClick(); });
  connect(ListView->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { ListViewColumnClick(column); });
  FillList();
  UpdateCrashLoggerState();
}

// Rows follow the logger's order, and each remembers its index there. Those indices hold only as
// long as the logger's list is unchanged, so the rows must be rebuilt after a clear.
void TWarningLogForm::FillList() {
  ListView->clear();
  if (TCrashLogger* logger = GetCrashLogger()) {
    for (int32_t i = 0; i < logger->GetWarningCount(); ++i) {
      const TCrashLoggerWarning warning = logger->GetWarning(i);
      // Passing the list as parent both appends the row and gives the list ownership of it.
      auto* item = new QTreeWidgetItem(ListView);
      item->setText(0, QString::fromStdString(FormatTime(warning.Time)));
      item->setText(1, QString::fromStdString(warning.Text));
      item->setText(2, QString::fromStdString(WarningCategoryText(warning.Category)));
      item->setData(0, WarningRole, i);
    }
  }
  // Reached with no rows both when there is no logger and when it has kept nothing. The index -1
  // keeps the comparison from looking up a warning for this row.
  if (ListView->topLevelItemCount() == 0) {
    auto* item = new QTreeWidgetItem(ListView);
    item->setText(1, QString::fromStdString(Translation("WARNINGDIALOG_NOWARNINGS")));
    item->setData(0, WarningRole, -1);
  }
}

int TWarningLogForm::ListViewCompare(int index1, int index2) const {
  TCrashLogger* logger = GetCrashLogger();
  // The row without a warning counts as equal to everything, and so does every row when the logger
  // is gone.
  if (logger == nullptr || index1 < 0 || index2 < 0) return 0;
  const TCrashLoggerWarning a = logger->GetWarning(index1);
  const TCrashLoggerWarning b = logger->GetWarning(index2);
  int result = 0;
  if (SortColumn == 0) {
    result = a.Time < b.Time ? -1 : (b.Time < a.Time ? 1 : 0);
  } else {
    result = a.Text.compare(b.Text);
    // Reduces the result of compare, which may be any positive or negative number, to -1, 0 or 1
    // as in the time branch.
    result = result < 0 ? -1 : (result > 0 ? 1 : 0);
  }
  return Descending ? -result : result;
}

void TWarningLogForm::ListViewColumnClick(int column) {
  // SortColumn starts at -1, so the first click on any column sorts ascending. Clicking column 0,
  // 0 and 1 gives time ascending, time descending, then text ascending.
  if (column == SortColumn) {
    Descending = !Descending;
  } else {
    SortColumn = column;
    Descending = false;
  }
  // Comes last because the comparison reads SortColumn and Descending.
  SortListViewItems(ListView);
}

// Exports the rows as displayed, in their current sort order. An empty log therefore still yields
// one line, with the message that there are no warnings between two semicolons.
void TWarningLogForm::ExportToFile(const std::string& fileName) const {
  std::string text;
  for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = ListView->topLevelItem(i);
    std::string message = item->text(1).toStdString();
    for (char& c : message)
      if (c == ';') c = '-';
    text += item->text(0).toStdString() + ";" + message + ";" + item->text(2).toStdString() +
            "\r\n";
  }
  TReplacingFileStream file(fileName);
  file.WriteString(text);
  file.finish();
}

void TWarningLogForm::Button_ExportClick() {
  TLocalizedSaveDialog dialog(this);
  dialog.SetDefaultExt("csv");
  dialog.SetFilter(Translation("FILEFILTER_CSV") + "|*.csv");
  // Cancelling leaves before any file is opened.
  if (dialog.exec() != QDialog::Accepted) return;
  ExportToFile(dialog.GetFileName());
}

void TWarningLogForm::Button_ClearClick() {
  if (TCrashLogger* logger = GetCrashLogger()) logger->ClearWarnings();
  // The old rows hold indices into the list just emptied; sorting them would ask the logger for
  // warnings it no longer has.
  FillList();
}

void TWarningLogForm::UpdateCrashLoggerState() {
  TCrashLogger* logger = GetCrashLogger();
  // A missing logger counts as a disconnected stream.
  const bool connected = logger != nullptr && logger->IsStreamConnected();
  StatusBar->showMessage(QString::fromStdString(Translation(
      connected ? "WARNINGDIALOG_CRASHLOGGER_ENABLED" : "WARNINGDIALOG_CRASHLOGGER_DISABLED")));
  // The status bar names the present state, the button the opposite action: while connected it
  // offers to disable.
  Button_CrashLogger->setText(QString::fromStdString(Translation(
      connected ? "WARNINGDIALOG_DISABLECRASHLOGGER" : "WARNINGDIALOG_ENABLECRASHLOGGER")));
}

void TWarningLogForm::Button_CrashLoggerClick() {
  if (TCrashLogger* logger = GetCrashLogger()) {
    // Enabling takes effect at the next start, which makes the stream.
    if (logger->IsStreamConnected()) {
      // Switching off works twice: the setting covers the next start, and closing the stream ends
      // the current one.
      ConfigHandler().SetBool("default", "usecrashlogger", false, false);
      logger->CloseStream();
      ShowMessageDialog(Translation("WARNINGDIALOG_CRASHLOGGERDISABLED"), mtInformation, mbOK);
    } else {
      ConfigHandler().SetBool("default", "usecrashlogger", true, false);
      ShowMessageDialog(Translation("WARNINGDIALOG_CRASHLOGGERSTARTED"), mtInformation, mbOK);
    }
  }
  FillList();
  // After enabling, the stream is still not connected, so status and button stay as they were.
  // After disabling, both change over.
  UpdateCrashLoggerState();
}
