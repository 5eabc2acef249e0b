// List-view helpers.
#include "workspace/PortableListView.h"

#include "foundation/StringResources.h"
#include "shell/TextInputDialog.h"

#include <QHeaderView>

#include <algorithm>
#include <cstring>
#include <vector>

// Rows are flat and not edited in place: a rename goes through EditListItemCaption. Qt's own
// sorting stays off because it would place re-added items by its own rule and undo the order
// SortListViewItems sets.
TPortableListView::TPortableListView(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  // A stretched last section would take its width from the header and override what
  // AutoSizeListViewColumns sets for that column.
  header()->setStretchLastSection(false);
}

std::string ItemCaption(const QTreeWidgetItem* item) { return item->text(0).toStdString(); }

namespace {

// Byte by byte, case-sensitive; on a common prefix the shorter caption first.
int CompareCaptions(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // Compared as unsigned, so the bytes of non-ASCII UTF-8 letters sort after ASCII instead of
    // before it.
    const int difference =
        static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (difference != 0) return difference;
  }
  // "Part" against "Part 2" gives 4 - 6 = -2, so "Part" comes first.
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

}  // namespace

void SortListViewItems(TPortableListView* listView) {
  if (listView == nullptr) return;
  std::vector<QTreeWidgetItem*> items;
  for (int i = 0; i < listView->topLevelItemCount(); ++i)
    items.push_back(listView->topLevelItem(i));
  const auto less = [listView](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    if (listView->OnCompare) return listView->OnCompare(a, b) < 0;
    return CompareCaptions(ItemCaption(a), ItemCaption(b)) < 0;
  };
  // The order is worked out before any item moves: a failing compare leaves the list whole.
  try {
    // Stable, so items that compare equal keep their present order.
    std::stable_sort(items.begin(), items.end(), less);
  } catch (const std::exception&) {
    return;
  }
  // Listeners must not see the list being emptied and refilled. Taking an item out does not delete
  // it, so the pointers in items stay valid until they are added again.
  const bool blocked = listView->blockSignals(true);
  while (listView->topLevelItemCount() > 0) listView->takeTopLevelItem(0);
  for (QTreeWidgetItem* item : items) listView->addTopLevelItem(item);
  listView->blockSignals(blocked);
}

void EditListItemCaption(QObject* sender, QTreeWidgetItem* item, const std::string& titleKey,
                         const std::string& promptKey, const TRenameHandler& renameHandler) {
  if (item == nullptr) return;
  QString text = item->text(0);
  if (!AskTextLine(item->treeWidget(),
                   QString::fromStdString(StringResources().GetString(titleKey)),
                   QString::fromStdString(StringResources().GetString(promptKey)), text))
    return;
  std::string value = text.toStdString();
  // The handler gets the value by reference and may correct it or put the old caption back. The
  // caption is read again afterwards because the handler may already have set it.
  renameHandler(sender, item, value);
  if (ItemCaption(item) != value) item->setText(0, QString::fromStdString(value));
}

void AutoSizeListViewColumns(TPortableListView* listView) {
  if (listView == nullptr) return;
  int remaining = listView->viewport()->width();
  const int stretch = listView->AutoSizeColumn;
  // With a 400 pixel viewport and other columns of 100 and 80, 220 remain; a minimum width of 250
  // would win over that.
  for (int column = 0; column < listView->columnCount(); ++column)
    if (column != stretch) remaining -= listView->columnWidth(column);
  if (stretch < 0 || stretch >= listView->columnCount()) return;
  listView->AutoSizeColumn = -1;
  listView->setColumnWidth(stretch, std::max(remaining, listView->AutoSizeMinWidth));
}
