/*
 * Lists the result entries of the current option's displays, one row for one entry, and passes
 * clicks and mouse events on to the selected entry. ShowAnalysis builds the rows and ResultIndex
 * in one pass, so a row number finds its entry and GetSelectedEntry can serve the handlers. The
 * rows and the index hold bare pointers to entries that belong to the displays, so ShowAnalysis
 * has to run again once those entries change or go. Mouse events come in through eventFilter,
 * clicks through the list's signals; a click also tells the module the analysis id and asks for a
 * redraw.
 */
#include "measure/ui/Frame_PartAnalysis.h"

#include "foundation/QMS_ModuleEvents.h"
#include "measure/ui/KorvaneModule_PartAnalysis.h"
#include "measure/ui/ModuleOption_PartAnalysis.h"
#include "measure/ui/PartAnalysis_GUIHandler.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  return shift;
}

// A button other than right or middle, such as a side button, counts as left.
TMouseButton ButtonOf(Qt::MouseButton button) {
  if (button == Qt::RightButton) return mbRight;
  if (button == Qt::MiddleButton) return mbMiddle;
  return mbLeft;
}

}  // namespace

TPartAnalysisFrame::TPartAnalysisFrame(QWidget* owner, TKorvaneModule_PartAnalysis* module)
    : QWidget(owner), Module(module) {
  resize(301, 395);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  ListBox_PartAnalysis = new QListWidget(this);
  ListBox_PartAnalysis->setItemDelegate(new TPartAnalysisResultDelegate(ListBox_PartAnalysis));
  // The entries differ in height; with uniform sizes the view would take one row's height for all
  // of them.
  ListBox_PartAnalysis->setUniformItemSizes(false);
  ListBox_PartAnalysis->setSelectionMode(QAbstractItemView::SingleSelection);
  // Without tracking, moves would arrive only while a button is held. The list hands the setting
  // on to its viewport.
  ListBox_PartAnalysis->setMouseTracking(true);
  layout->addWidget(ListBox_PartAnalysis);
  // Two filters are needed: keys arrive at the list itself, mouse events at its viewport.
  ListBox_PartAnalysis->installEventFilter(this);
  ListBox_PartAnalysis->viewport()->installEventFilter(this);
  connect(ListBox_PartAnalysis, &QListWidget::clicked, this, [this] { ListBox_PartAnalysisClick(); });
  connect(ListBox_PartAnalysis, &QListWidget::doubleClicked, this,
          [this] { ListBox_PartAnalysisDblClick(); });
  UpdateTexts();
}

TPartAnalysisFrame::~TPartAnalysisFrame() = default;

void TPartAnalysisFrame::UpdateTexts() {
  // The rows hold entry pointers and no text, so there is nothing to set again here.
  if (parentWidget() != nullptr) ListBox_PartAnalysis->viewport()->update();
}

void TPartAnalysisFrame::ShowAnalysis() {
  ListBox_PartAnalysis->clear();
  ResultIndex.clear();
  int32_t usable = 0;
  TModuleOption_PartAnalysis* option = Module != nullptr ? Module->GetCurrentOption() : nullptr;
  if (option == nullptr) {
    ListBox_PartAnalysis->setMinimumWidth(0);
    return;
  }
  // The map keeps the displays in ascending analysis id.
  for (const auto& [id, display] : option->Displays) {
    for (int32_t i = 0; i < display->GetResultCount(); ++i) {
      TPartAnalysis_GUIHandlerResult& entry = display->GetResult(i);
      // The count before the item exists is the row it will get, since an item made with the list
      // as its parent is appended: the third entry gets index 2.
      entry.Index = ListBox_PartAnalysis->count();
      ResultIndex[entry.Index] = &entry;
      auto* item = new QListWidgetItem(ListBox_PartAnalysis);
      item->setData(TPartAnalysisResultDelegate::ResultRole,
                    QVariant::fromValue(reinterpret_cast<quintptr>(&entry)));
      usable = std::max(usable, entry.GetMinimumWidth(ListBox_PartAnalysis->font()));
    }
  }
  // The entries draw into the viewport's width less 2; the list asks for the room that lets
  // their labels stand whole, with its frame and the vertical scroll bar.
  const int scrollBar = ListBox_PartAnalysis->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // With a widest entry of 200, a frame of 1 and a scroll bar of 16 this asks for 200 + 2 + 2 + 16
  // = 220. Without entries the minimum goes back to 0.
  ListBox_PartAnalysis->setMinimumWidth(
      usable > 0 ? usable + 2 + 2 * ListBox_PartAnalysis->frameWidth() + scrollBar : 0);
}

TPartAnalysis_GUIHandlerResult* TPartAnalysisFrame::GetSelectedEntry() const {
  // Without a current row Qt gives -1, which is no key of the index, so the result is null.
  const auto it = ResultIndex.find(ListBox_PartAnalysis->currentRow());
  return it != ResultIndex.end() ? it->second : nullptr;
}

// An index outside the rows selects row 0: 7 in a list of three gives the first row. This sends no
// click, so the module's current result stays as it is.
void TPartAnalysisFrame::SelectListItem(int32_t index) {
  const int count = ListBox_PartAnalysis->count();
  if (count == 0) return;
  ListBox_PartAnalysis->setCurrentRow(index >= 0 && index < count ? index : 0);
}

void TPartAnalysisFrame::SelectCurrentResult() {
  TModuleOption_PartAnalysis* option = Module != nullptr ? Module->GetCurrentOption() : nullptr;
  if (option == nullptr) return;
  const TPartAnalysis_GUIHandlerResult* selected = GetSelectedEntry();
  // Several rows can share one analysis id. A selected row that already belongs to the current
  // result is kept, otherwise the search below would jump to the first row of that analysis.
  if (selected != nullptr && selected->GetOwner().GetAnalysis().GetId() == option->CurrentResultId)
    return;
  for (const auto& [index, entry] : ResultIndex) {
    if (entry->GetOwner().GetAnalysis().GetId() == option->CurrentResultId) {
      SelectListItem(index);
      return;
    }
  }
}

void TPartAnalysisFrame::ListBox_PartAnalysisClick() {
  TPartAnalysis_GUIHandlerResult* entry = GetSelectedEntry();
  // The entry is used again after its Click to read the analysis id, so Click must not destroy it.
  // Without an entry the module gets 0. The redraw comes last, when the new result is set.
  if (entry != nullptr) entry->Click();
  if (Module != nullptr)
    Module->SetCurrentAnalysisResult(entry != nullptr ? entry->GetOwner().GetAnalysis().GetId() : 0);
  ModuleEventHandler().CallSimple("dorender");
}

// The first click of the pair has already gone through the click handler; this adds the entry's
// DblClick and sets the same analysis id again.
void TPartAnalysisFrame::ListBox_PartAnalysisDblClick() {
  TPartAnalysis_GUIHandlerResult* entry = GetSelectedEntry();
  if (entry != nullptr) entry->DblClick();
  if (Module != nullptr)
    Module->SetCurrentAnalysisResult(entry != nullptr ? entry->GetOwner().GetAnalysis().GetId() : 0);
  ModuleEventHandler().CallSimple("dorender");
}

bool TPartAnalysisFrame::EntryPoint(int32_t x, int32_t y, int32_t& top, QPoint& screen) const {
  const QModelIndex current = ListBox_PartAnalysis->currentIndex();
  if (!current.isValid()) return false;
  // The top is negative for a row partly scrolled out. With top -10 a mouse y of 5 becomes 15
  // inside the row, with top 40 a y of 52 becomes 12.
  top = ListBox_PartAnalysis->visualRect(current).top();
  screen = ListBox_PartAnalysis->viewport()->mapToGlobal(QPoint(x, y));
  return true;
}

void TPartAnalysisFrame::ListBox_PartAnalysisMouseDown(int32_t x, int32_t y, TMouseButton button,
                                                       TShiftState shift) {
  TPartAnalysis_GUIHandlerResult* entry = GetSelectedEntry();
  int32_t top = 0;
  QPoint screen;
  if (entry != nullptr && EntryPoint(x, y, top, screen))
    entry->MouseDown(x, y - top, screen.x(), screen.y(), button, shift);
}

// The selected entry gets the moves even when the pointer is over another row, so the y it
// receives can be negative or greater than its height.
void TPartAnalysisFrame::ListBox_PartAnalysisMouseMove(int32_t x, int32_t y, TShiftState shift) {
  TPartAnalysis_GUIHandlerResult* entry = GetSelectedEntry();
  int32_t top = 0;
  QPoint screen;
  if (entry != nullptr && EntryPoint(x, y, top, screen))
    entry->MouseMove(x, y - top, screen.x(), screen.y(), shift);
}

void TPartAnalysisFrame::ListBox_PartAnalysisMouseUp(int32_t x, int32_t y, TMouseButton button,
                                                     TShiftState shift) {
  TPartAnalysis_GUIHandlerResult* entry = GetSelectedEntry();
  int32_t top = 0;
  QPoint screen;
  if (entry != nullptr && EntryPoint(x, y, top, screen))
    entry->MouseUp(x, y - top, screen.x(), screen.y(), button, shift);
}

bool TPartAnalysisFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListBox_PartAnalysis &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    // The list takes no keys: the keyboard goes back to the view.
    ModuleEventHandler().QueueNotify("setactivecontrol", nullptr);
    // Returning true keeps the key from the list, so arrow keys do not move the selection.
    return true;
  }
  if (watched == ListBox_PartAnalysis->viewport()) {
    const auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (mouse != nullptr) {
      const QPoint at = mouse->position().toPoint();
      const TShiftState shift = ShiftOf(mouse->modifiers());
      // The press selects its row first, as the list does, then the event reaches the entry.
      if (event->type() == QEvent::MouseButtonPress) {
        // The base class is asked before the selection, but its answer is returned after it; false
        // lets the list go on to handle the press itself.
        const bool handled = QWidget::eventFilter(watched, event);
        // A press below the last row finds no index and leaves the current row, whose entry then
        // gets the event.
        if (const QModelIndex under = ListBox_PartAnalysis->indexAt(at); under.isValid())
          ListBox_PartAnalysis->setCurrentIndex(under);
        ListBox_PartAnalysisMouseDown(at.x(), at.y(), ButtonOf(mouse->button()), shift);
        return handled;
      }
      if (event->type() == QEvent::MouseMove) ListBox_PartAnalysisMouseMove(at.x(), at.y(), shift);
      if (event->type() == QEvent::MouseButtonRelease)
        ListBox_PartAnalysisMouseUp(at.x(), at.y(), ButtonOf(mouse->button()), shift);
    }
  }
  return QWidget::eventFilter(watched, event);
}
