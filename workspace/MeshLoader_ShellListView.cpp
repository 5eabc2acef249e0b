// The mesh loader's folder list.
#include "workspace/MeshLoader_ShellListView.h"

#include <QHeaderView>
#include <QResizeEvent>

#include <algorithm>
#include <filesystem>
#include <fnmatch.h>
#include <system_error>

namespace {

// Lists the subfolders and files of one folder in a two-column tree widget. A new root or a
// refresh first clears the rows and then runs the one routine that reads the directory, filters,
// sorts and adds rows; that routine only appends, so the clearing has to come first. Whether a row
// is a folder is kept in the item's data under this role, apart from the caption. Full paths are
// not stored: they are put together from the current root and a row's caption when asked for.
constexpr int FolderRole = Qt::UserRole + 1;

// Changes the letters A to Z alone; the bytes of accented or other UTF-8 letters pass through, so
// such letters keep their case when names are sorted.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Cuts spaces and control characters from both ends. The cast to unsigned keeps UTF-8 bytes, which
// may be negative as char, from counting as below 33.
std::string TrimmedBelow33(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) < 33) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) < 33) --last;
  return text.substr(first, last - first);
}

struct TEntry {
  std::string Name;
  bool Folder;
  int64_t Size;
};

}  // namespace

TMeshLoaderShellListView::TMeshLoaderShellListView(QWidget* owner) : QTreeWidget(owner) {
  setColumnCount(2);
  setHeaderLabels({"Name", "Size"});
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(16, 16));
  // The two columns share the width 70 : 30; the last one does not take the rest.
  header()->setStretchLastSection(false);
}

void TMeshLoaderShellListView::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  if (columnCount() < 2) return;
  const int width = viewport()->width();
  // Integer division rounds down, so the columns never exceed the viewport: 333 pixels give 233
  // and 99.
  setColumnWidth(0, width * 70 / 100);
  setColumnWidth(1, width * 30 / 100);
}

std::string TMeshLoaderShellListView::SizeText(int64_t size) {
  if (size < 1024) return std::to_string(size) + " bytes";
  if (size < 1048576) return std::to_string(size / 1024) + " kB";
  return std::to_string(size / 1048576) + " MB";
}

void TMeshLoaderShellListView::SetRoot(const std::string& folder) {
  if (folder == Root) return;
  Root = folder;
  clear();
  Populate();
}

void TMeshLoaderShellListView::Refresh() {
  clear();
  Populate();
  viewport()->update();
}

std::string TMeshLoaderShellListView::GetFullPath(const QTreeWidgetItem* item) const {
  std::string path = Root;
  if (path.empty() || path.back() != '/') path += '/';
  return path + item->text(0).toStdString();
}

bool TMeshLoaderShellListView::IsFolder(const QTreeWidgetItem* item) const {
  return item != nullptr && item->data(0, FolderRole).toBool();
}

void TMeshLoaderShellListView::Populate() {
  // A root of nothing but blanks leaves the list empty and is not counted as a build, while a
  // folder that cannot be opened is counted.
  if (TrimmedBelow33(Root).empty()) return;
  ++PopulateCount;
  std::vector<TEntry> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(Root, error);
  if (error) return;
  for (const auto& item : it) {
    // directory_iterator never yields "." and ".."; dotfiles are hidden.
    const std::string name = item.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kindError;
    const bool folder = item.is_directory(kindError);
    if (!folder) {
      // Folders skip the masks, so the user can still walk into them when no file name matches.
      bool matches = FileMasks.empty();
      for (const std::string& mask : FileMasks)
        if (fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0) matches = true;
      if (!matches) continue;
    }
    std::error_code sizeError;
    const uintmax_t size = folder ? 0 : item.file_size(sizeError);
    entries.push_back({name, folder, sizeError ? 0 : static_cast<int64_t>(size)});
  }
  std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
    if (a.Folder != b.Folder) return a.Folder;
    return Lower(a.Name) < Lower(b.Name);
  });
  for (const TEntry& entry : entries) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, QString::fromStdString(entry.Name));
    item->setData(0, FolderRole, entry.Folder);
    item->setText(1, QString::fromStdString(SizeText(entry.Size)));
    int image = -1;
    if (entry.Folder) {
      image = 0;
    } else {
      const size_t dot = entry.Name.rfind('.');
      // The extension starts at the last dot and keeps it: "part.v2.STL" gives ".stl". A name
      // without a dot gives an empty text, which matches no known extension.
      const std::string extension = dot == std::string::npos ? "" : Lower(entry.Name.substr(dot));
      for (const std::string& known : KnownExtensions)
        if (!extension.empty() && Lower(known) == extension) image = 1;
    }
    item->setData(0, Qt::UserRole, image);
    if (image == 0) item->setIcon(0, FolderIcon);
    if (image == 1) item->setIcon(0, FileIcon);
  }
}
