/*
 * Builds the page that lists the registered primitives: a column of tab buttons on the left and an
 * icon grid on the right. The constructor groups the registry's primitives by tab key, decodes
 * their icons and creates one button per key; ShowTab then refills the grid from the group of the
 * checked button. Selecting an item stores its name in the module and raises an update event,
 * while a double click also queues the switch to the module that edits it. Groups and list items
 * hold raw pointers to the registry's entities, so those must outlive the frame.
 */
#include "primitives/ui/ContentFrame_QGPrimitiveList.h"

#include "foundation/CrashLogger.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/ui/Module_QGPrimitiveList.h"
#include "shell/ModuleIconList.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QListWidget>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

constexpr int IconSize = 100;
constexpr int32_t WarningCategoryGeneral = 4096;

// Rewinds the stream and decodes it whole as PNG. Empty or undecodable data gives a null image,
// which the caller has to test for.
QImage ImageOfStream(TStream& stream) {
  std::vector<char> bytes(static_cast<size_t>(stream.GetSize()));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()),
                     "PNG");
  return image;
}

}  // namespace

TQGPrimitiveTabButton::TQGPrimitiveTabButton(QWidget* parent, std::string tabKey)
    : QToolButton(parent), TabKey(std::move(tabKey)) {}

void TQGPrimitiveTabButton::paintEvent(QPaintEvent* event) {
  QToolButton::paintEvent(event);
  QPainter painter(this);
  if (!Image.isNull()) painter.drawImage(4, 4, Image);
  // The caption is looked up on each paint, so a repaint is enough to show a changed language.
  const QString caption = QString::fromStdString(StringResources().GetString(TabKey));
  const int textHeight = painter.fontMetrics().height();
  // drawText takes the baseline, hence the added ascent: with height 108, text height 20 and
  // ascent 16 the baseline lies at 44 + 16 = 60.
  painter.drawText(108, (height() - textHeight) / 2 + painter.fontMetrics().ascent(), caption);
}

std::string TQGPrimitives_ContentFrame::TabIconName(const std::string& tabKey) {
  if (tabKey == "QGPRIMITIVE_TAB_BASIC") return "tab_primitive";
  if (tabKey == "QGPRIMITIVE_TAB_DESIGN") return "tab_design";
  if (tabKey == "QGPRIMITIVE_TAB_MATH") return "tab_math";
  if (tabKey == "QGPRIMITIVE_TAB_TECHNICAL") return "tab_technical";
  return "tab_plugin";
}

TQGPrimitives_ContentFrame::TQGPrimitives_ContentFrame(QWidget* owner,
                                                       TModule_QGPrimitiveList* module)
    : QWidget(owner), Module(module) {
  resize(783, 615);
  ListView_PrimitiveList = new QListWidget(this);
  ListView_PrimitiveList->setGeometry(248, 4, 532, 604);
  ListView_PrimitiveList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView_PrimitiveList->setSelectionMode(QAbstractItemView::SingleSelection);
  // Mouse events of a list view arrive at its viewport, so the filter has to sit there and not on
  // the list itself.
  ListView_PrimitiveList->viewport()->installEventFilter(this);
  connect(ListView_PrimitiveList, &QListWidget::itemSelectionChanged, this,
          &TQGPrimitives_ContentFrame::ListView_PrimitiveListSelectItem);

  TQGPrimitive_Handler* registry = Module->GetRegistry();
  for (int32_t i = 0; i < registry->Count(); ++i) {
    TQGPrimitive_Entity* primitive = registry->Get(i);
    // Records a key at its first appearance, which fixes the order of the buttons. The test must
    // come before the next line, whose subscript creates the entry.
    if (Categories.find(primitive->TabKey) == Categories.end()) TabKeys.push_back(primitive->TabKey);
    Categories[primitive->TabKey].push_back(primitive);
  }
  for (int32_t i = 0; i < registry->Count(); ++i) {
    TQGPrimitive_Entity* primitive = registry->Get(i);
    try {
      std::unique_ptr<TStream> stream = primitive->GetIconStream();
      const QImage image = ImageOfStream(*stream);
      if (image.isNull()) continue;
      // Taken before the push, so the number is the position the image is about to get. A skipped
      // primitive has no entry and IconIndexOf reports -1 for it.
      IconIndexes[primitive->Name] = static_cast<int32_t>(Icons.size());
      Icons.push_back(image.scaled(IconSize, IconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } catch (const std::exception&) {
      // A primitive without an icon is listed without a picture.
    }
  }
  ListView_PrimitiveList->setViewMode(QListView::IconMode);
  ListView_PrimitiveList->setIconSize(QSize(IconSize, IconSize));
  ListView_PrimitiveList->setResizeMode(QListView::Adjust);
  ListView_PrimitiveList->setMovement(QListView::Static);

  TabGroup = new QButtonGroup(this);
  TabGroup->setExclusive(true);
  for (size_t i = 0; i < TabKeys.size(); ++i) {
    const std::string& key = TabKeys[i];
    auto* button = new TQGPrimitiveTabButton(this, key);
    // A step of 116 leaves a gap of 8 between buttons 108 high: the second starts at y = 120.
    button->setGeometry(4, static_cast<int>(i) * 116 + 4, 232, 108);
    button->setCheckable(true);
    button->setChecked(i == 0);
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    // The button id is its index in TabKeys; ShowTab uses it to get back from the button to the
    // key.
    TabGroup->addButton(button, static_cast<int>(i));
    connect(button, &QToolButton::clicked, this, [this] { ShowTab(); });
    TabButtons[key] = button;
    // A picture that fails to load costs a logged warning, and the button shows its caption alone.
    try {
      button->Image = TPNGWrapper::CreateFromResource(TabIconName(key))->GetImage();
    } catch (const std::exception& error) {
      if (TCrashLogger* logger = GetCrashLogger())
        logger->AddWarning(error.what(), WarningCategoryGeneral, true, 3, true);
    }
  }
  Retranslate();
}

int32_t TQGPrimitives_ContentFrame::IconIndexOf(const std::string& name) const {
  const auto found = IconIndexes.find(name);
  return found == IconIndexes.end() ? -1 : found->second;
}

// Renames the items in place, so the selection survives, then measures the grid again because
// captions may have changed width.
void TQGPrimitives_ContentFrame::Retranslate() {
  for (int i = 0; i < ListView_PrimitiveList->count(); ++i) {
    QListWidgetItem* item = ListView_PrimitiveList->item(i);
    auto* primitive = static_cast<TQGPrimitive_Entity*>(item->data(Qt::UserRole).value<void*>());
    if (primitive != nullptr) item->setText(QString::fromStdString(primitive->GetCaption()));
  }
  FitGridToCaptions();
  for (const auto& [key, button] : TabButtons) button->update();
}

void TQGPrimitives_ContentFrame::FitGridToCaptions() {
  // Cells as wide as the widest caption of any tab, so that switching tabs keeps the grid, and
  // never narrower than the icon with its room around it. The delegate keeps a focus margin on
  // either side of the text.
  const QFontMetricsF metrics(ListView_PrimitiveList->font());
  const int margin = 2 * (ListView_PrimitiveList->style()->pixelMetric(
                              QStyle::PM_FocusFrameHMargin, nullptr, ListView_PrimitiveList) +
                          1);
  // With a margin of 6, a caption 150.2 wide needs 151 + 6 + 8 = 165; short captions leave the
  // minimum of 140.
  int width = IconSize + 40;
  for (const auto& [key, primitives] : Categories)
    for (const TQGPrimitive_Entity* primitive : primitives)
      width = std::max(width, static_cast<int>(std::ceil(metrics.horizontalAdvance(
                                  QString::fromStdString(primitive->GetCaption())))) +
                                  margin + 8);
  ListView_PrimitiveList->setGridSize(QSize(width, IconSize + 40));
}

void TQGPrimitives_ContentFrame::ShowTab() {
  if (TabButtons.empty()) return;
  TQGPrimitiveTabButton* shown = nullptr;
  for (const auto& [key, button] : TabButtons)
    if (button->isChecked()) shown = button;
  if (shown == nullptr) shown = TabButtons.begin()->second;
  // Keeps the selection handler from running during the refill, so changing tabs leaves the
  // module's selected name as it was.
  const QSignalBlocker quiet(ListView_PrimitiveList);
  ListView_PrimitiveList->clear();
  const std::string& key = TabKeys.at(static_cast<size_t>(TabGroup->id(shown)));
  for (TQGPrimitive_Entity* primitive : Categories[key]) {
    auto* item = new QListWidgetItem(QString::fromStdString(primitive->GetCaption()));
    // The pointer is stored as void* and must be cast back to exactly TQGPrimitive_Entity*, as
    // Retranslate and SelectedPrimitive do.
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(primitive)));
    const int32_t icon = IconIndexOf(primitive->Name);
    if (icon >= 0) item->setIcon(QIcon(QPixmap::fromImage(Icons[static_cast<size_t>(icon)])));
    ListView_PrimitiveList->addItem(item);
  }
}

TQGPrimitive_Entity* TQGPrimitives_ContentFrame::SelectedPrimitive() const {
  const QList<QListWidgetItem*> selected = ListView_PrimitiveList->selectedItems();
  if (selected.isEmpty()) return nullptr;
  return static_cast<TQGPrimitive_Entity*>(selected.front()->data(Qt::UserRole).value<void*>());
}

void TQGPrimitives_ContentFrame::ListView_PrimitiveListSelectItem() {
  TQGPrimitive_Entity* primitive = SelectedPrimitive();
  // An empty name tells the module that nothing is selected.
  Module->SetSelectedName(primitive != nullptr ? primitive->Name : std::string());
  ModuleEventHandler().CallSimple("qg_primitivelist_updatecurrentitem");
}

void TQGPrimitives_ContentFrame::ListView_PrimitiveListDblClick() {
  TQGPrimitive_Entity* primitive = SelectedPrimitive();
  Module->SetSelectedName(primitive != nullptr ? primitive->Name : std::string());
  if (TQGPrimitive_Entity* found = Module->GetSelectedEntity()) {
    TModuleEventHandler& events = ModuleEventHandler();
    // The activation is queued ahead of the entity name, so keep this order.
    events.QueueStringValue("activatemodule", "qg_primitives");
    events.QueueStringValue("qg_primitives_setcurrententity", found->Name);
  } else {
    ModuleEventHandler().CallSimple("qg_primitivelist_updatecurrentitem");
  }
}

// Lets the view handle the double click first, then acts on the resulting selection. The filter is
// taken off around sendEvent because the resent event would otherwise come back here without end.
// Returning true stops a second delivery to the view.
bool TQGPrimitives_ContentFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListView_PrimitiveList->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    // The list view selects the item under the pointer (or none) first.
    ListView_PrimitiveList->viewport()->removeEventFilter(this);
    QCoreApplication::sendEvent(watched, event);
    ListView_PrimitiveList->viewport()->installEventFilter(this);
    // A double click on empty space drops the old selection; otherwise the previously selected
    // primitive would be opened.
    if (ListView_PrimitiveList->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint()) == nullptr)
      ListView_PrimitiveList->clearSelection();
    ListView_PrimitiveListDblClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TQGPrimitives_ContentFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Keeps the margins set in the constructor: at 783 by 615 this gives 532 by 604 again. The floor
  // of 100 avoids a negative size in a very small frame.
  ListView_PrimitiveList->setGeometry(248, 4, std::max(100, width() - 251),
                                      std::max(100, height() - 11));
}
