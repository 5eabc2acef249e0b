// The open and save dialogs of the program: titles in the program's language, filters in the
// form "caption|pattern;pattern|caption|pattern" numbered from 1, and a save dialog that gives
// the chosen name the extension of the chosen file type.
#pragma once

#include <QFileDialog>

#include <cstdint>
#include <string>
#include <vector>

// The extension, dot included, of the first pattern of filter entry n (from 1); empty for n < 1,
// an entry beyond the last, or a pattern whose extension holds "*" or "?".
void GetFilterExtension(const std::string& filter, int32_t n, std::string& extension);

// A file dialog that takes its filter in the program's form.
class TLocalizedFileDialog : public QFileDialog {
  Q_OBJECT

public:
  explicit TLocalizedFileDialog(QWidget* owner);

  void SetFilter(const std::string& filter);
  const std::string& GetFilter() const { return Filter; }
  // From 1, as the filter's entries are numbered; 0 when the filter is empty.
  void SetFilterIndex(int32_t index);
  int32_t GetFilterIndex() const;
  // Stored with a leading dot.
  void SetDefaultExt(const std::string& extension);
  const std::string& GetDefaultExt() const { return DefaultExt; }
  // The first chosen file.
  std::string GetFileName() const;
  // Every chosen file, in the order the dialog gives them.
  std::vector<std::string> GetFileNames() const;

private:
  std::string Filter;
  std::string DefaultExt;
};

class TLocalizedOpenDialog : public TLocalizedFileDialog {
  Q_OBJECT

public:
  // Titled with "GENERAL_OPENDIALOG_DEFAULTTITLE".
  explicit TLocalizedOpenDialog(QWidget* owner);
};

class TLocalizedSaveDialog : public TLocalizedFileDialog {
  Q_OBJECT

public:
  // Titled with "GENERAL_SAVEDIALOG_DEFAULTTITLE".
  explicit TLocalizedSaveDialog(QWidget* owner);

  // Appends the extension of the current filter entry (else the default extension) unless the
  // name ends in it already, in any letter case; the dialog's own checks follow on accepting.
  bool CheckFile(std::string& fileName);
  // Runs CheckFile on the chosen name, then the dialog's own checks.
  void accept() override;
};
