// The localized file dialogs.
#include "shell/LocalizedDialogs.h"

#include "foundation/StringResources.h"

#include <QFileInfo>
#include <QStringList>

#include <vector>

namespace {

// Changes only the ASCII letters A to Z, whatever the locale; the bytes of UTF-8 umlauts pass
// through unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// From the last dot of the last path part on, dot included; empty without one.
std::string ExtractFileExt(const std::string& name) {
  // Searching for dot and slash together finds whichever comes last, so a dot in a folder name
  // does not count: "v1.2/part" stops at the slash and gives an empty result.
  const size_t dot = name.find_last_of("./");
  if (dot == std::string::npos || name[dot] != '.') return {};
  return name.substr(dot);
}

std::vector<std::string> SplitBars(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t bar = filter.find('|', start);
    // For the last part bar is npos, and the huge length that results makes substr take the rest.
    // An empty filter or a trailing bar therefore yields an empty part.
    parts.push_back(filter.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

// "STL files|*.stl;*.STL" becomes "STL files (*.stl *.STL)"; an entry without patterns keeps
// its caption alone.
QStringList QtNameFilters(const std::string& filter) {
  QStringList result;
  if (filter.empty()) return result;
  const std::vector<std::string> parts = SplitBars(filter);
  for (size_t i = 0; i < parts.size(); i += 2) {
    QString patterns = i + 1 < parts.size() ? QString::fromStdString(parts[i + 1]) : QString();
    patterns.replace(';', ' ');
    result << QString::fromStdString(parts[i]) + " (" + patterns + ")";
  }
  return result;
}

}  // namespace

void GetFilterExtension(const std::string& filter, int32_t n, std::string& extension) {
  extension.clear();
  if (n <= 0) return;
  size_t position = 0;
  // Entry n starts after 2n-2 bars, as each entry before it takes a caption and a pattern. With
  // "A|*.a|B|*.b;*.c" and n = 2, two bars are skipped, the next one ends "B", and the pattern is
  // cut to "*.b", giving ".b".
  for (int32_t bars = 0; bars < 2 * n - 2; ++bars) {
    position = filter.find('|', position);
    if (position == std::string::npos) return;
    ++position;
  }
  const size_t descriptionEnd = filter.find('|', position);
  if (descriptionEnd == std::string::npos) return;
  std::string pattern = filter.substr(descriptionEnd + 1);
  pattern = pattern.substr(0, pattern.find_first_of(";|"));
  const std::string result = ExtractFileExt(pattern);
  // "*.*" yields ".*", which is no usable extension; it stays empty so that CheckFile falls back
  // to the default one.
  if (result.find_first_of("*?") == std::string::npos) extension = result;
}

TLocalizedFileDialog::TLocalizedFileDialog(QWidget* owner) : QFileDialog(owner) {
  // The program's own dialog, so that the save check runs on accepting.
  setOption(QFileDialog::DontUseNativeDialog, true);
}

void TLocalizedFileDialog::SetFilter(const std::string& filter) {
  Filter = filter;
  // Qt's list keeps the order of the bar form, so one index serves both this list and
  // GetFilterExtension.
  setNameFilters(QtNameFilters(filter));
}

void TLocalizedFileDialog::SetFilterIndex(int32_t index) {
  const QStringList filters = nameFilters();
  // An index out of range leaves the current selection as it is.
  if (index >= 1 && index <= filters.size()) selectNameFilter(filters[index - 1]);
}

int32_t TLocalizedFileDialog::GetFilterIndex() const {
  if (Filter.empty()) return 0;
  // indexOf gives -1 for a filter not in the list, which becomes 0, and GetFilterExtension then
  // returns an empty extension.
  return static_cast<int32_t>(nameFilters().indexOf(selectedNameFilter())) + 1;
}

void TLocalizedFileDialog::SetDefaultExt(const std::string& extension) {
  DefaultExt = extension.empty() || extension[0] == '.' ? extension : "." + extension;
  // With a suffix set, Qt would append it to names without one; clearing it leaves the extension
  // to CheckFile.
  setDefaultSuffix(QString());
}

std::string TLocalizedFileDialog::GetFileName() const {
  const QStringList files = selectedFiles();
  return files.isEmpty() ? std::string() : files.first().toStdString();
}

TLocalizedOpenDialog::TLocalizedOpenDialog(QWidget* owner) : TLocalizedFileDialog(owner) {
  setAcceptMode(QFileDialog::AcceptOpen);
  setWindowTitle(
      QString::fromStdString(StringResources().GetString("GENERAL_OPENDIALOG_DEFAULTTITLE")));
}

TLocalizedSaveDialog::TLocalizedSaveDialog(QWidget* owner) : TLocalizedFileDialog(owner) {
  setAcceptMode(QFileDialog::AcceptSave);
  setWindowTitle(
      QString::fromStdString(StringResources().GetString("GENERAL_SAVEDIALOG_DEFAULTTITLE")));
}

bool TLocalizedSaveDialog::CheckFile(std::string& fileName) {
  std::string extension;
  GetFilterExtension(GetFilter(), GetFilterIndex(), extension);
  extension = Lower(extension);
  if (extension.empty()) extension = Lower(GetDefaultExt());
  // With ".stl", "part.STL" stays and "part.obj" becomes "part.obj.stl". If no extension is known,
  // the appended text is empty and the name stays.
  if (Lower(ExtractFileExt(fileName)) != extension) fileName += extension;
  return true;
}

void TLocalizedSaveDialog::accept() {
  std::string fileName = GetFileName();
  // A folder typed into the name field is opened, not saved to.
  if (!fileName.empty() && !QFileInfo(QString::fromStdString(fileName)).isDir() &&
      CheckFile(fileName))
    selectFile(QString::fromStdString(fileName));
  // Must come after selectFile, so that Qt's question about overwriting concerns the name with its
  // extension.
  QFileDialog::accept();
}

std::vector<std::string> TLocalizedFileDialog::GetFileNames() const {
  std::vector<std::string> names;
  for (const QString& file : selectedFiles()) names.push_back(file.toStdString());
  return names;
}
