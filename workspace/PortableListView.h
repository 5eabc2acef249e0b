// Report-style list views of the program's forms: items sorted by the view's compare handler
// or by caption, items renamed through a translated input dialog, and one stretchable column
// that takes the width the other columns leave.
#pragma once

#include <QTreeWidget>

#include <functional>
#include <string>

class TPortableListView : public QTreeWidget {
  Q_OBJECT

public:
  explicit TPortableListView(QWidget* parent = nullptr);

  // Order of two items (negative: the first comes first); none compares the captions.
  std::function<int(QTreeWidgetItem* item1, QTreeWidgetItem* item2)> OnCompare;
  // The column that AutoSizeListViewColumns stretches once; -1 none.
  int AutoSizeColumn = -1;
  int AutoSizeMinWidth = 0;
};

// The item's caption is its text in column 0.
std::string ItemCaption(const QTreeWidgetItem* item);

// Sorts the items in place. A compare handler that raises leaves the items in their order.
void SortListViewItems(TPortableListView* listView);

using TRenameHandler =
    std::function<void(QObject* sender, QTreeWidgetItem* item, std::string& newCaption)>;
// Shows the translated input dialog with the item's caption; after the handler the item
// takes the value when it differs. Nothing for a nil item or a cancelled dialog.
void EditListItemCaption(QObject* sender, QTreeWidgetItem* item, const std::string& titleKey,
                         const std::string& promptKey, const TRenameHandler& renameHandler);

// The stretchable column gets the client width minus every other column (at least its minimum
// width) and stops being stretchable, so a second call changes nothing.
void AutoSizeListViewColumns(TPortableListView* listView);
