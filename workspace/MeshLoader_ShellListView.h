// The mesh loader's folder controls: an edit box holding a folder path and the list of that
// folder's subfolders and files with their sizes.
#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QTreeWidget>

#include <cstdint>
#include <string>
#include <vector>

class TShellComboBox : public QLineEdit {
public:
  using QLineEdit::QLineEdit;
  std::string GetPath() const { return text().toStdString(); }
  void SetPath(const std::string& path) { setText(QString::fromStdString(path)); }
};

class TMeshLoaderShellListView : public QTreeWidget {
public:
  explicit TMeshLoaderShellListView(QWidget* owner);

  // A new root (compared exactly) is listed at once; the same root again changes nothing.
  void SetRoot(const std::string& folder);
  const std::string& GetRoot() const { return Root; }
  // Lists the root again.
  void Refresh();
  // The root with a trailing "/" followed by the item's caption.
  std::string GetFullPath(const QTreeWidgetItem* item) const;
  bool IsFolder(const QTreeWidgetItem* item) const;
  // How many times the list was built, for the tests of SetRoot.
  int32_t GetPopulateCount() const { return PopulateCount; }

  // Masks such as "*.stl" (matched without case); empty lets every file through.
  std::vector<std::string> FileMasks;
  // Extensions such as ".stl" that mark a file as loadable.
  std::vector<std::string> KnownExtensions;
  // The pictures of image 0 (folder) and 1 (known file).
  QIcon FolderIcon;
  QIcon FileIcon;

  // Below 1024: "<n> bytes"; below 1048576: "<n div 1024> kB"; else "<n div 1048576> MB".
  static std::string SizeText(int64_t size);

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void Populate();

  std::string Root;
  int32_t PopulateCount = 0;
};
