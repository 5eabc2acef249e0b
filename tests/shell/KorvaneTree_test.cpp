#include "shell/KorvaneTree.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "WidgetApplication.h"
#include "foundation/KorvaneException.h"
#include "shell/ModuleIconList.h"

namespace {

std::vector<std::string> Log;

class TNamedEntry : public TKorvaneTreeEntry {
 public:
  TNamedEntry(TKorvaneTreeHandler* handler, std::string name, int32_t sortOrder = 100)
      : TKorvaneTreeEntry(handler), Name(std::move(name)), Order(sortOrder) {}
  ~TNamedEntry() override { Log.push_back("free " + Name); }
  int32_t GetSortOrder() override { return Order; }
  bool Matches(uintptr_t key) override { return key == reinterpret_cast<uintptr_t>(this); }
  int32_t CompareTo(TKorvaneTreeEntry* other) override {
    return Name.compare(static_cast<TNamedEntry*>(other)->Name);
  }
  void Changed() override { Log.push_back("changed " + Name); }
  void Focused() override { Log.push_back("focused " + Name); }
  void Checked() override { Log.push_back("checked " + Name); }
  void Paint(TKorvaneTreePainter& painter) override {
    painter.DrawIcon("save", 20, 0, true, 0x0000FF);
  }

  std::string Name;
  int32_t Order;
};

class TGroupEntry : public TNamedEntry {
 public:
  using TNamedEntry::TNamedEntry;
  bool CanHaveChildren() const override { return true; }
};

std::vector<std::string> Rows(const QAbstractItemModel& model, const QModelIndex& parent) {
  std::vector<std::string> rows;
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const auto* node =
        static_cast<TKorvaneTreeNode*>(model.index(row, 0, parent).internalPointer());
    rows.push_back(static_cast<TNamedEntry*>(node->GetEntry())->Name);
  }
  return rows;
}

TEST(KorvaneTree, AViewSeesEntriesSortedAndGoneWhenFreed) {
  EnsureWidgetApplication();
  Log.clear();
  auto handler = std::make_unique<TKorvaneTreeHandler>();
  QTreeView view;
  handler->AttachView(&view);
  QAbstractItemModel& model = *view.model();
  auto* parts = static_cast<TGroupEntry*>(
      handler->AddEntry(new TGroupEntry(handler.get(), "parts", 10), nullptr));
  handler->AddEntry(new TNamedEntry(handler.get(), "slices", 20), nullptr);
  handler->AddEntry(new TNamedEntry(handler.get(), "options", 5), nullptr);
  auto* group =
      static_cast<TGroupEntry*>(handler->AddEntry(new TGroupEntry(handler.get(), "group"), parts));
  handler->AddEntry(new TNamedEntry(handler.get(), "cube"), parts);
  handler->AddEntry(new TNamedEntry(handler.get(), "b"), group);
  handler->AddEntry(new TNamedEntry(handler.get(), "a"), group);
  EXPECT_EQ(Rows(model, {}), (std::vector<std::string>{"options", "parts", "slices"}));
  const QModelIndex partsIndex = model.index(1, 0, {});
  EXPECT_EQ(Rows(model, partsIndex), (std::vector<std::string>{"cube", "group"}));
  EXPECT_EQ(Rows(model, model.index(1, 0, partsIndex)), (std::vector<std::string>{"a", "b"}));
  // A child under a top-level entry opens it; a grandchild leaves its parent as it was.
  EXPECT_TRUE(parts->GetNode()->Expanded);
  EXPECT_FALSE(group->GetNode()->Expanded);
  EXPECT_EQ(handler->FindEntry<TNamedEntry>(reinterpret_cast<uintptr_t>(group)), group);
  EXPECT_EQ(handler->GetEntryCount(), 7);
  EXPECT_EQ(sizeof(TKorvaneTreeNode::Entry), sizeof(void*));

  Log.clear();
  handler->RemoveEntry(group);
  EXPECT_EQ(Log, (std::vector<std::string>{"free group", "free b", "free a"}));
  EXPECT_EQ(handler->GetEntryCount(), 4);
  EXPECT_EQ(Rows(model, partsIndex), (std::vector<std::string>{"cube"}));
  EXPECT_EQ(parts->GetChildCount(), 1);

  // The scene sees the same entries as rows, and a row it lets go leaves the tree.
  const IKorvaneTreeRows& rows = *handler;
  ASSERT_EQ(rows.GetRowCount(), 4);
  IKorvaneTreeRow* cube = rows.GetRow(3);
  EXPECT_EQ(static_cast<TNamedEntry*>(cube)->Name, "cube");
  Log.clear();
  cube->RemoveFromTree();
  EXPECT_EQ(Log, (std::vector<std::string>{"free cube"}));
  EXPECT_EQ(rows.GetRowCount(), 3);
  EXPECT_EQ(Rows(model, partsIndex), (std::vector<std::string>{}));
  handler.reset();
}

TEST(KorvaneTree, LocksKeepProgrammaticChangesFromTheEntries) {
  EnsureWidgetApplication();
  Log.clear();
  TKorvaneTreeHandler handler;
  auto* a = handler.AddEntry(new TNamedEntry(&handler, "a"), nullptr);
  auto* b = handler.AddEntry(new TNamedEntry(&handler, "b"), nullptr);
  a->Select();
  EXPECT_TRUE(a->IsSelected());
  EXPECT_EQ(handler.GetFocusedEntry(), a);
  EXPECT_TRUE(Log.empty());
  handler.BeginUpdate();
  b->SelectNode();
  handler.EndUpdate();
  EXPECT_EQ(Log, (std::vector<std::string>{"focused b"}));
  Log.clear();
  a->SelectNode();
  EXPECT_EQ(Log, (std::vector<std::string>{"focused a", "changed b", "changed a"}));
  handler.EndUpdate();
  handler.EndUpdate();
  EXPECT_FALSE(handler.IsUpdating());
  handler.BeginUpdate();
  EXPECT_TRUE(handler.IsUpdating());
  handler.EndUpdate();
  Log.clear();
  b->SetSelected(true);
  EXPECT_TRUE(b->IsSelected());
  handler.ClearFocus();
  EXPECT_EQ(handler.GetFocusedEntry(), nullptr);
  EXPECT_TRUE(Log.empty());
  handler.GetTree()->setData(handler.GetTree()->IndexOf(b->GetNode()), Qt::Checked,
                             Qt::CheckStateRole);
  EXPECT_EQ(Log, (std::vector<std::string>{"checked b"}));
}

// A group whose selected child goes with it: the selection model reports the child's row as
// deselected while the group's node is removed, after the child itself was freed.
TEST(KorvaneTree, RemovingAGroupWithASelectedChildReachesNoFreedEntry) {
  EnsureWidgetApplication();
  TKorvaneTreeHandler handler;
  auto* other = handler.AddEntry(new TNamedEntry(&handler, "other"), nullptr);
  auto* group = handler.AddEntry(new TGroupEntry(&handler, "group"), nullptr);
  auto* child = handler.AddEntry(new TNamedEntry(&handler, "child"), group);
  other->Select();
  child->SelectNode();
  ASSERT_TRUE(child->IsSelected());
  Log.clear();
  handler.RemoveEntry(group);
  EXPECT_EQ(Log, (std::vector<std::string>{"free group", "free child"}));
  EXPECT_EQ(handler.GetEntryCount(), 1);
  EXPECT_EQ(handler.GetTree()->rowCount(QModelIndex()), 1);
}

// A part's row goes from the part's destructor, in the middle of a deletion: no entry is told
// of the rows the selection model moves, and a current row that went leaves no current row, so
// that the row chosen next is told.
TEST(KorvaneTree, ARemovedRowTellsNoEntryAndTakesTheCurrentRowWithIt) {
  EnsureWidgetApplication();
  struct Case {
    const char* Current;
    const char* Removed;
    const char* CurrentAfter;
  };
  for (const Case& c : {Case{"b", "b", ""}, Case{"a", "b", "a"}, Case{"a", "a", ""},
                        Case{"c", "b", "c"}}) {
    SCOPED_TRACE(std::string(c.Current) + " current, " + c.Removed + " removed");
    TKorvaneTreeHandler handler;
    QTreeView view;
    handler.AttachView(&view);
    std::vector<TKorvaneTreeEntry*> entries;
    for (const char* name : {"a", "b", "c"})
      entries.push_back(handler.AddEntry(new TNamedEntry(&handler, name), nullptr));
    const auto named = [&](const std::string& name) {
      return *std::find_if(entries.begin(), entries.end(), [&](TKorvaneTreeEntry* entry) {
        return static_cast<TNamedEntry*>(entry)->Name == name;
      });
    };
    // Every row shows selected: an entry told of the move would take that for the user's.
    for (TKorvaneTreeEntry* entry : entries) entry->SetSelected(true);
    named(c.Current)->Focus();
    ASSERT_EQ(handler.GetFocusedEntry(), named(c.Current));
    Log.clear();
    handler.RemoveEntry(named(c.Removed));
    EXPECT_EQ(Log, std::vector<std::string>{"free " + std::string(c.Removed)});
    TKorvaneTreeEntry* after = handler.GetFocusedEntry();
    EXPECT_EQ(after == nullptr ? std::string() : static_cast<TNamedEntry*>(after)->Name,
              c.CurrentAfter);
    EXPECT_EQ(view.currentIndex().isValid(), after != nullptr);
    // The next row the user makes current is told.
    const QModelIndex first = handler.GetTree()->index(0, 0, QModelIndex());
    const std::string firstName =
        static_cast<TNamedEntry*>(handler.GetTree()->NodeOf(first)->GetEntry())->Name;
    Log.clear();
    handler.GetTree()->GetSelectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    if (after == nullptr) EXPECT_EQ(Log, std::vector<std::string>{"focused " + firstName});
    // And so is a row the user takes out of the selection.
    Log.clear();
    handler.GetTree()->GetSelectionModel()->select(first, QItemSelectionModel::Deselect);
    EXPECT_EQ(Log, std::vector<std::string>{"changed " + firstName});
    Log.clear();
  }
}

TEST(KorvaneTree, TagsAndClassesSelectWhatIsRemoved) {
  EnsureWidgetApplication();
  TKorvaneTreeHandler handler;
  auto* group = handler.AddEntry(new TGroupEntry(&handler, "group"), nullptr);
  auto* plain = handler.AddEntry(new TNamedEntry(&handler, "plain"), group);
  auto* inner = handler.AddEntry(new TGroupEntry(&handler, "inner"), group);
  handler.SetTagOfClass<TNamedEntry>(7);
  handler.SetTagOfClass<TGroupEntry>(8);
  group->Tag = 0;
  EXPECT_EQ(plain->Tag, 7u);
  group->RemoveChildrenWithTag<TGroupEntry>(7);
  EXPECT_EQ(group->GetChildCount(), 2);
  group->RemoveChildrenWithTag<TGroupEntry>(8);
  EXPECT_EQ(group->GetChildCount(), 1);
  EXPECT_EQ(group->GetChild(0), plain);
  (void)inner;
  try {
    plain->AddChild(group);
    FAIL() << "no exception";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "Entry is not allowed to have children!");
  }
  EXPECT_EQ(plain->RemoveChild(group), -1);
}

// A row that writes its name after the icons, with the remove icon's 18 pixels at the right.
class TCaptionEntry : public TKorvaneTreeEntry {
 public:
  TCaptionEntry(TKorvaneTreeHandler* handler, std::string caption)
      : TKorvaneTreeEntry(handler), Caption(std::move(caption)) {}
  void Paint(TKorvaneTreePainter& painter) override { painter.DrawText(Caption, 36, false, 18); }
  std::string Caption;
};

// The row drawn by the tree's delegate into a canvas three rows high, without clipping, so that
// ink outside the row shows.
QImage DrawnRow(TKorvaneTreeHandler& handler, TKorvaneTreeEntry* entry, QStyle::State state,
                int width) {
  QTreeView view;
  handler.AttachView(&view);
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.rect = QRect(0, 0, width, entry->Height);
  option.state = QStyle::State_Enabled | state;
  QImage canvas(width, 3 * entry->Height, QImage::Format_RGB32);
  canvas.fill(view.palette().color(QPalette::Base));
  {
    QPainter painter(&canvas);
    painter.setFont(view.font());
    view.itemDelegate()->paint(&painter, option, handler.GetTree()->IndexOf(entry->GetNode()));
  }
  return canvas;
}

// How far a pixel lies from a colour, the largest difference of a channel.
int Distance(QRgb pixel, QRgb colour) {
  return std::max({std::abs(qRed(pixel) - qRed(colour)), std::abs(qGreen(pixel) - qGreen(colour)),
                   std::abs(qBlue(pixel) - qBlue(colour))});
}

// The pixels of the rectangle that stand out from the colour of its first pixel.
int Ink(const QImage& canvas, const QRect& area) {
  const QRgb background = canvas.pixel(area.topLeft());
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Distance(canvas.pixel(x, y), background) > 96) ++ink;
  return ink;
}

TEST(KorvaneTree, RowTextIsReadableSelectedStaysInItsRowAndEndsBeforeTheIcons) {
  EnsureWidgetApplication();
  TKorvaneTreeHandler handler;
  auto* row = static_cast<TCaptionEntry*>(
      handler.AddEntry(new TCaptionEntry(&handler, "(100%) gjpqy Bracket "), nullptr));
  const int height = row->Height;
  // The background: the base, a pale highlight (a quarter of the way from the base) while the
  // tree has no focus, the highlight with it.
  const QPalette palette = QTreeView().palette();
  const QColor base = palette.color(QPalette::Base);
  const QColor highlight = palette.color(QPalette::Highlight);
  const QColor pale((highlight.red() + 3 * base.red()) / 4, (highlight.green() + 3 * base.green()) / 4,
                    (highlight.blue() + 3 * base.blue()) / 4);
  struct Case {
    const char* Name;
    QStyle::State State;
    QColor Background;
  };
  for (const Case& c : {Case{"plain", QStyle::State_None, base},
                        Case{"selected", QStyle::State_Selected, pale},
                        Case{"selected with focus", QStyle::State_Selected | QStyle::State_HasFocus,
                             highlight}}) {
    const QImage canvas = DrawnRow(handler, row, c.State, 300);
    EXPECT_EQ(QColor(canvas.pixel(1, 1)).name().toStdString(), c.Background.name().toStdString())
        << c.Name;
    // The name stands out from the row's background, also on the highlight.
    EXPECT_GT(Ink(canvas, QRect(40, 1, 200, height - 2)), 20) << c.Name;
    // Descenders stay inside the row.
    EXPECT_EQ(Ink(canvas, QRect(0, height, 300, height)), 0) << c.Name;
  }
  // A long name ends with an ellipsis before the icon at the right, the text margin of 4
  // pixels away from it.
  row->Caption = "(100%) " + std::string(200, 'W') + " ";
  const QImage canvas = DrawnRow(handler, row, QStyle::State_None, 300);
  EXPECT_GT(Ink(canvas, QRect(40, 1, 200, height - 2)), 20);
  EXPECT_EQ(Ink(canvas, QRect(300 - 1 - 18 - 4, 0, 18 + 4, height)), 0);
}

TEST(KorvaneTree, ASectionMarkedExpandedOpensInTheView) {
  EnsureWidgetApplication();
  auto handler = std::make_unique<TKorvaneTreeHandler>();
  QTreeView view;
  handler->AttachView(&view);
  auto* section = static_cast<TGroupEntry*>(
      handler->AddEntry(new TGroupEntry(handler.get(), "parts", 10), nullptr));
  const QModelIndex sectionIndex = handler->GetTree()->IndexOf(section->GetNode());
  EXPECT_FALSE(view.isExpanded(sectionIndex));
  auto* group =
      static_cast<TGroupEntry*>(handler->AddEntry(new TGroupEntry(handler.get(), "group"), section));
  EXPECT_TRUE(view.isExpanded(sectionIndex));
  // A grandchild leaves its group as it was.
  handler->AddEntry(new TNamedEntry(handler.get(), "cube"), group);
  EXPECT_FALSE(view.isExpanded(handler->GetTree()->IndexOf(group->GetNode())));
  handler.reset();
}

TEST(KorvaneTree, ThePainterPlacesRightAlignedIcons) {
  EnsureWidgetApplication();
  TKorvaneTreeHandler handler;
  QImage canvas(100, 30, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    TKorvaneTreePainter rowPainter(&handler, painter, QRect(0, 0, 100, 30), false, 18, QPalette());
    rowPainter.DrawIcon("save", 20, 0, true, 0xFFFFFF);
  }
  // The icon starts at right - 20 = 99 - 20: nothing is drawn left of it.
  const QImage icon = handler.GetTreeImageList()->GetIcon("save", 0xFFFFFF)->GetImage();
  int firstColumn = -1;
  for (int x = 0; x < canvas.width() && firstColumn < 0; ++x)
    for (int y = 0; y < canvas.height(); ++y)
      if (qAlpha(canvas.pixel(x, y)) != 0) {
        firstColumn = x;
        break;
      }
  int iconFirst = -1;
  for (int x = 0; x < icon.width() && iconFirst < 0; ++x)
    for (int y = 0; y < icon.height(); ++y)
      if (qAlpha(icon.pixel(x, y)) != 0) {
        iconFirst = x;
        break;
      }
  EXPECT_EQ(firstColumn, 79 + iconFirst);
}

}  // namespace

namespace {

TEST(KorvaneTree, ANewSortOrderMovesTheRowAndKeepsItsSelection) {
  EnsureWidgetApplication();
  Log.clear();
  auto handler = std::make_unique<TKorvaneTreeHandler>();
  QTreeView view;
  handler->AttachView(&view);
  QAbstractItemModel& model = *view.model();
  std::vector<TNamedEntry*> entries;
  for (const auto& [name, order] : {std::pair{"a", 101}, std::pair{"b", 102}, std::pair{"c", 103},
                                    std::pair{"d", 104}})
    entries.push_back(static_cast<TNamedEntry*>(
        handler->AddEntry(new TNamedEntry(handler.get(), name, order), nullptr)));
  entries[1]->SelectNode();
  TKorvaneTreeModel& tree = *handler->GetTree();
  struct Case {
    int Entry;
    int32_t Order;
    std::vector<std::string> Rows;
  };
  const Case cases[] = {
      {1, 110, {"a", "c", "d", "b"}},  // down to the end
      {1, 100, {"b", "a", "c", "d"}},  // up to the front
      {3, 103, {"b", "a", "c", "d"}},  // equal to a sibling: after it, by name
      {0, 102, {"b", "a", "c", "d"}},  // no move
      {2, 101, {"b", "c", "a", "d"}},  // between two
  };
  for (const Case& c : cases) {
    tree.SetSortOrder(entries[c.Entry]->GetNode(), c.Order);
    EXPECT_EQ(Rows(model, {}), c.Rows) << c.Entry << " " << c.Order;
    EXPECT_EQ(entries[c.Entry]->GetNode()->SortOrder, c.Order);
    EXPECT_TRUE(entries[1]->IsSelected());
  }
  // A row added later still finds its place among the moved ones.
  handler->AddEntry(new TNamedEntry(handler.get(), "e", 102), nullptr);
  EXPECT_EQ(Rows(model, {}), (std::vector<std::string>{"b", "c", "a", "e", "d"}));
  handler.reset();
}

}  // namespace
