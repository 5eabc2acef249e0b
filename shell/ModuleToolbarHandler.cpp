// Tool bars built from the bars of the active module chain, with fixed button sizes so that the
// bars sit side by side exactly 16 pixels apart.
#include "shell/ModuleToolbarHandler.h"

#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <algorithm>

#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"
#include "shell/DeferredRelease.h"
#include "shell/ModuleIconList.h"
#include "foundation/QMS_ModuleEvents.h"

namespace {

// Widths and gaps add up in whole pixels: a button, a spacer and a button make a bar 32 + 8 + 32 =
// 72 wide, and the next bar starts at 72 + 16 = 88. UpdateOverflow measures against the same
// figures.
constexpr int ButtonSize = 32;
constexpr int SpacerWidth = 8;
constexpr int BarGap = 16;
constexpr int OverflowWidth = 20;

// Lays the overflow out again whenever the host changes its width.
class THostResizeWatcher : public QObject {
 public:
  // Holds a plain pointer back to the handler. The handler owns the watcher, and Qt drops an event
  // filter when the filter object is destroyed.
  explicit THostResizeWatcher(TModuleToolbarHandler* handler) : Handler(handler) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) Handler->UpdateOverflow();
    // The base filter returns false, so the resize still reaches the host; returning true here
    // would swallow it.
    return QObject::eventFilter(watched, event);
  }

 private:
  TModuleToolbarHandler* Handler;
};

}  // namespace

TPNGToolButtonWrapper::TPNGToolButtonWrapper(QWidget* parent) : QToolButton(parent) {}

// The id is what links a Qt button to its entry: CreateToolButton copies it into the button's Tag,
// and FindEntryForButton searches for it.
TModuleToolbarHandlerEntry::TModuleToolbarHandlerEntry(TModuleToolbarHandlerBar* bar,
                                                       std::string name)
    : Bar(bar), Id(TInternalIDGenerator::NewID()), Name(std::move(name)) {}

// The flag is kept besides being passed on, because the Qt button exists only while its bar is
// built; each CreateToolButton applies it again to the new button.
void TModuleToolbarHandlerEntry::SetEnabled(bool enabled) {
  Enabled = enabled;
  if (ToolButton != nullptr) ToolButton->setEnabled(enabled);
}

// Finds the free position from the geometry of the siblings already placed, so entries must be
// created in display order. After a button (0 to 32) and a spacer (32 to 40), the next button gets
// x = 40.
void TModuleToolbarHandlerEntry::PlaceAfterLast(QToolBar& toolBar, QWidget& widget, int width) {
  int left = 0;
  for (QObject* child : toolBar.children()) {
    // A QToolBar also has children of its own. Only widgets carrying the "korvaneButton" mark
    // count here, and ArrangeBars uses the same mark to measure the bar.
    auto* sibling = qobject_cast<QWidget*>(child);
    if (sibling == nullptr || sibling == &widget || !sibling->property("korvaneButton").toBool())
      continue;
    left = std::max(left, sibling->x() + sibling->width());
  }
  widget.setProperty("korvaneButton", true);
  widget.setGeometry(left, 0, width, ButtonSize);
}

// Builds the Qt button from the stored data each time the bar is rebuilt. The tool bar is its Qt
// parent and frees it; the entry keeps only a plain pointer, which TearDown clears.
void TModuleToolbarHandlerButton::CreateToolButton(QToolBar& toolBar) {
  auto* button = new TPNGToolButtonWrapper(&toolBar);
  // The method is copied at this point, so assigning OnClick afterwards takes effect only when the
  // bar is next built. The sender passed on is the button itself, whose Tag leads back to the
  // entry.
  QObject::connect(button, &QToolButton::clicked, button, [button, method = OnClick] {
    if (method) method(button);
  });
  button->Tag = Id;
  // Checkable has to be set first, as Qt ignores setChecked on a button that is not checkable.
  button->setCheckable(Down);
  button->setChecked(Down);
  if (!HintKey.empty())
    button->setToolTip(QString::fromStdString(StringResources().GetString(HintKey)));
  PlaceAfterLast(toolBar, *button, ButtonSize);
  if (TModuleIconList* icons = Bar->Handler->GetIconList()) {
    button->ImageIndex = icons->IndexOf(IconName);
    const QPixmap pixmap = icons->GetImageList()->Get(button->ImageIndex);
    // A name without a picture leaves the button blank but still in place and clickable.
    if (!pixmap.isNull()) button->setIcon(QIcon(pixmap));
  }
  // Qt does not show a child added to an already visible parent until it is asked to, and AddBar
  // has made the tool bar visible by now.
  button->setVisible(true);
  ToolButton = button;
  button->setEnabled(Enabled);
}

void TModuleToolbarHandlerButton::RetranslateHint() {
  if (ToolButton != nullptr && !HintKey.empty())
    ToolButton->setToolTip(QString::fromStdString(StringResources().GetString(HintKey)));
}

// Down is stored even when no button exists, and the next CreateToolButton reads it. A plain
// button becomes checkable the first time it is pressed down and stays so when raised, since only
// a checkable button can show either state.
void TModuleToolbarHandlerButton::SetDown(bool down) {
  Down = down;
  if (TPNGToolButtonWrapper* button = GetButton()) {
    if (down) button->setCheckable(true);
    button->setChecked(down);
  }
}

// The event is looked up at each click, not when the button is added, so it may be registered
// later. The event's type picks the queue; an unknown name or another type of event queues
// nothing.
void TModuleToolbarHandlerEventButton::DoClick() {
  if (EventName.empty()) return;
  TModuleEvent* event = ModuleEventHandler().FindEvent(EventName);
  if (dynamic_cast<TModuleNotifyEvent*>(event) != nullptr)
    ModuleEventHandler().QueueNotify(EventName, nullptr);
  else if (dynamic_cast<TModuleSimpleEvent*>(event) != nullptr)
    ModuleEventHandler().QueueSimple(EventName);
}

// Qt's auto-exclusive setting works among siblings, so all grouped buttons of one tool bar without
// all-up form a single radio group, even with a spacer between them.
void TModuleToolbarHandlerCheckButton::CreateToolButton(QToolBar& toolBar) {
  TModuleToolbarHandlerButton::CreateToolButton(toolBar);
  TPNGToolButtonWrapper* button = GetButton();
  button->setCheckable(true);
  // Raised while the button is not yet auto-exclusive, because Qt keeps the checked button of an
  // exclusive group pressed.
  button->setChecked(false);
  // Grouped buttons behave as radio buttons; with all-up allowed a pressed one can be raised.
  button->setAutoExclusive(Grouped && !AllowAllUp);
  button->setEnabled(Enabled);
}

void TModuleToolbarHandlerDropDownButton::CreateToolButton(QToolBar& toolBar) {
  TModuleToolbarHandlerButton::CreateToolButton(toolBar);
  TPNGToolButtonWrapper* button = GetButton();
  // This mode splits the button: the main part still emits clicked and runs OnClick, while the
  // arrow opens the menu.
  button->setPopupMode(QToolButton::MenuButtonPopup);
  // Qt does not take ownership in setMenu, so the menu survives the button and is handed to the
  // next one when the bar is rebuilt.
  button->setMenu(DropdownMenu);
  button->setEnabled(Enabled);
}

TModuleToolbarHandlerEventDropDownButton::TModuleToolbarHandlerEventDropDownButton(
    TModuleToolbarHandlerBar* bar, std::string name)
    : TModuleToolbarHandlerDropDownButton(bar, std::move(name)),
      OwnMenu(std::make_unique<QMenu>()) {
  // A placeholder, so that the menu is not empty before its event has filled it for the first
  // time.
  OwnMenu->addAction("-");
  DropdownMenu = OwnMenu.get();
  // Opening the drop-down names this entry as the sender, whose menu is then filled.
  QObject::connect(OwnMenu.get(), &QMenu::aboutToShow, OwnMenu.get(), [this] { DoClick(this); });
  // A click on the main part passes the tool button as the sender, whereas opening the menu passes
  // this entry, so the event meets two kinds of sender. Capturing this works because the bar holds
  // the entry by pointer and never moves it.
  OnClick = [this](TObject* sender) { DoClick(sender); };
}

// Defined here because the header only forward-declares QMenu, and destroying OwnMenu needs the
// complete type.
TModuleToolbarHandlerEventDropDownButton::~TModuleToolbarHandlerEventDropDownButton() = default;

// EventName is read at the time of the call, which lets AddEventDropDownButton set it after the
// constructor has wired the menu.
void TModuleToolbarHandlerEventDropDownButton::DoClick(TObject* sender) {
  FireMenuEvent(EventName, sender);
}

TModuleToolbarHandlerSpacer::TModuleToolbarHandlerSpacer(TModuleToolbarHandlerBar* bar)
    : TModuleToolbarHandlerEntry(bar, std::string()) {
  // The base constructor has already drawn the id, so id 42 gives "_n42". This keeps spacers apart
  // in lookups by name.
  Name = "_n" + std::to_string(Id);
}

// The spacer is a bare QWidget, yet PlaceAfterLast marks it like a button, so it takes up room in
// the bar. Not being a QToolButton, it is left out of the overflow menu.
void TModuleToolbarHandlerSpacer::CreateToolButton(QToolBar& toolBar) {
  auto* spacer = new QWidget(&toolBar);
  PlaceAfterLast(toolBar, *spacer, SpacerWidth);
  spacer->setVisible(true);
  ToolButton = spacer;
  spacer->setEnabled(Enabled);
}

TModuleToolbarHandlerBar::TModuleToolbarHandlerBar(TModuleToolbarHandler* handler, std::string name,
                                                   int32_t owner, int32_t position,
                                                   std::string hintKey)
    : Handler(handler),
      Name(std::move(name)),
      Owner(owner),
      Position(position),
      HintKey(std::move(hintKey)) {}

// Runs while the entries still exist, since TearDown writes to each of them; the members are
// destroyed only after this body.
TModuleToolbarHandlerBar::~TModuleToolbarHandlerBar() { TearDown(); }

// The returned pointer stays valid while the vector grows, because the entries live on the heap
// and only their owners move. It ends with the bar. A new entry has no Qt button until ArrangeBars
// runs.
template <class TEntry>
TEntry* TModuleToolbarHandlerBar::Append(std::unique_ptr<TEntry> entry) {
  TEntry* raw = entry.get();
  Entries.push_back(std::move(entry));
  return raw;
}

TMenuClickMethod TModuleToolbarHandlerBar::MethodOrDefault(TMenuClickMethod method) const {
  if (method) return method;
  // Read when clicked, so that a default handler set later still serves.
  TModuleToolbarHandler* handler = Handler;
  return [handler](TObject* sender) {
    if (handler->OnClick) handler->OnClick(sender);
  };
}

// Only records data. Names are not checked for duplicates, so adding the same name twice gives two
// buttons.
TModuleToolbarHandlerButton* TModuleToolbarHandlerBar::AddButton(const std::string& name,
                                                                 const std::string& iconName,
                                                                 TMenuClickMethod method,
                                                                 const std::string& hintKey) {
  auto entry = std::make_unique<TModuleToolbarHandlerButton>(this, name);
  entry->IconName = iconName;
  entry->OnClick = MethodOrDefault(std::move(method));
  entry->HintKey = hintKey;
  return Append(std::move(entry));
}

TModuleToolbarHandlerEventButton* TModuleToolbarHandlerBar::AddEventButton(
    const std::string& name, const std::string& iconName, const std::string& eventName,
    const std::string& hintKey) {
  auto entry = std::make_unique<TModuleToolbarHandlerEventButton>(this, name);
  entry->IconName = iconName;
  entry->EventName = eventName;
  entry->HintKey = hintKey;
  TModuleToolbarHandlerEventButton* raw = entry.get();
  // Captures the raw pointer because the owner is moved into Entries on the next line; the object
  // itself stays where it is. The sender is dropped, as queued events do not use it.
  entry->OnClick = [raw](TObject*) { raw->DoClick(); };
  return Append(std::move(entry));
}

TModuleToolbarHandlerCheckButton* TModuleToolbarHandlerBar::AddCheckButton(
    const std::string& name, const std::string& iconName, TMenuClickMethod method, bool grouped,
    const std::string& hintKey, bool allowAllUp) {
  auto entry = std::make_unique<TModuleToolbarHandlerCheckButton>(this, name);
  entry->IconName = iconName;
  entry->OnClick = MethodOrDefault(std::move(method));
  entry->Grouped = grouped;
  entry->HintKey = hintKey;
  entry->AllowAllUp = allowAllUp;
  return Append(std::move(entry));
}

// The popup is kept as a plain pointer and given to every rebuilt button, so the caller must keep
// it alive as long as the entry uses it.
TModuleToolbarHandlerDropDownButton* TModuleToolbarHandlerBar::AddDropDownButton(
    const std::string& name, const std::string& iconName, TMenuClickMethod method, QMenu* popup,
    const std::string& hintKey) {
  auto entry = std::make_unique<TModuleToolbarHandlerDropDownButton>(this, name);
  entry->IconName = iconName;
  entry->OnClick = MethodOrDefault(std::move(method));
  entry->DropdownMenu = popup;
  entry->HintKey = hintKey;
  return Append(std::move(entry));
}

// OnClick is not set here: the entry's constructor has already bound it to DoClick.
TModuleToolbarHandlerEventDropDownButton* TModuleToolbarHandlerBar::AddEventDropDownButton(
    const std::string& name, const std::string& iconName, const std::string& eventName,
    const std::string& hintKey) {
  auto entry = std::make_unique<TModuleToolbarHandlerEventDropDownButton>(this, name);
  entry->IconName = iconName;
  entry->EventName = eventName;
  entry->HintKey = hintKey;
  return Append(std::move(entry));
}

TModuleToolbarHandlerSpacer* TModuleToolbarHandlerBar::AddSpacer() {
  return Append(std::make_unique<TModuleToolbarHandlerSpacer>(this));
}

// Gives null as well when the entry exists but its bar is not built.
QWidget* TModuleToolbarHandlerBar::FindButton(const std::string& name) const {
  QWidget* found = nullptr;
  for (const auto& entry : Entries)
    if (entry->Name == name) found = entry->ToolButton;
  return found;
}

TModuleToolbarHandlerEntry* TModuleToolbarHandlerBar::FindEntryById(int32_t id) const {
  for (const auto& entry : Entries)
    if (entry->Id == id) return entry.get();
  return nullptr;
}

// With module A in the chain and B below it active, a bar of A shows in mode 0 but not in mode 1,
// while a bar of B shows in both. Any other mode hides the bar.
bool TModuleToolbarHandlerBar::IsShown() const {
  return (ShowMode == 0 && InChain) || (ShowMode == 1 && OwnerActive);
}

// May be called repeatedly or on a bar never built. The entries' plain pointers are cleared first,
// even if the host has already destroyed the tool bar and the QPointer is null.
void TModuleToolbarHandlerBar::TearDown() {
  for (const auto& entry : Entries) entry->ToolButton = nullptr;
  // One of its buttons may be delivering the click whose command rebuilt the bars: the bar
  // leaves the host's row now and is freed once that click is over.
  if (ToolBar != nullptr) {
    // Until it is freed the tool bar remains a child of the host. Hiding it keeps it out of the
    // width in UpdateOverflow; the other loops over the host's children test IsAwaitingRelease.
    ToolBar->hide();
    ReleaseAfterEvent(ToolBar.data());
  }
  ToolBar = nullptr;
}

void TJvControlBarWrapper::AddBar(QToolBar* toolBar) {
  toolBar->setParent(Parent);
  // A provisional size; ArrangeBars sets the real one once the buttons are in. Showing comes last
  // because Qt hides a widget when its parent changes.
  toolBar->setGeometry(0, 0, 100, 50);
  toolBar->setVisible(true);
}

int32_t TJvControlBarWrapper::GetBarCount() const {
  int32_t count = 0;
  for (QObject* child : Parent->children())
    if (qobject_cast<QToolBar*>(child) != nullptr && !IsAwaitingRelease(child)) ++count;
  return count;
}

// The index counts live bars in the host's child order, skipping those waiting to be freed: with
// children dying, A, B, index 1 is B. An index out of range gives null.
QWidget* TJvControlBarWrapper::GetBar(int32_t index) const {
  int32_t count = 0;
  for (QObject* child : Parent->children())
    if (auto* bar = qobject_cast<QToolBar*>(child); bar != nullptr && !IsAwaitingRelease(bar))
      if (count++ == index) return bar;
  return nullptr;
}

TModuleToolbarHandler::TModuleToolbarHandler(TJvControlBarWrapper* host, TModuleIconList* iconList)
    : Host(host), IconList(iconList) {}

// The resize watcher goes with the handler, which also takes its filter off the host.
TModuleToolbarHandler::~TModuleToolbarHandler() {
  // The button would outlive its menu in a host that stays.
  delete OverflowButton.data();
}

// Only the icon size of built bars changes at once; buttons fetch pictures from the new list when
// ArrangeBars next creates them. The list must not be null while any bar is built.
void TModuleToolbarHandler::SetIconList(TModuleIconList* iconList) {
  IconList = iconList;
  for (const auto& bar : Bars)
    if (bar->ToolBar != nullptr)
      bar->ToolBar->setIconSize(
          QSize(iconList->GetImageList()->GetWidth(), iconList->GetImageList()->GetHeight()));
}

// Name and owner together form the key, so two modules may each have a bar of the same name.
TModuleToolbarHandlerBar* TModuleToolbarHandler::GetOrAddBar(const std::string& name,
                                                             const std::string& hintKey,
                                                             int32_t owner, int32_t position) {
  for (const auto& bar : Bars)
    if (bar->Name == name && bar->Owner == owner) return bar.get();
  Bars.push_back(std::make_unique<TModuleToolbarHandlerBar>(this, name, owner, position, hintKey));
  return Bars.back().get();
}

TModuleToolbarHandlerBar* TModuleToolbarHandler::GetBar(const std::string& name,
                                                        int32_t owner) const {
  for (const auto& bar : Bars)
    if (bar->Name == name && bar->Owner == owner) return bar.get();
  throw EKorvane("Toolbar not found!");
}

// Clears flags only; the Qt bars stay as they are until ArrangeBars. Call it before
// ShowBarsOfModule, which never clears InChain, or bars of the previous chain would remain.
void TModuleToolbarHandler::HideAllBars() {
  for (const auto& bar : Bars) {
    bar->InChain = false;
    bar->OwnerActive = false;
  }
}

// Called once for each module of the chain. If an owner is passed twice, the last isActiveModule
// counts.
void TModuleToolbarHandler::ShowBarsOfModule(int32_t owner, bool isActiveModule) {
  for (const auto& bar : Bars)
    if (bar->Owner == owner) {
      bar->InChain = true;
      bar->OwnerActive = isActiveModule;
    }
}

// Rebuilds everything from the stored data: old bars are torn down, the shown ones are created in
// position order, and their widths are then measured to set them side by side.
void TModuleToolbarHandler::ArrangeBars() {
  for (const auto& bar : Bars) bar->TearDown();
  std::vector<TModuleToolbarHandlerBar*> shown;
  for (const auto& bar : Bars)
    if (bar->IsShown()) shown.push_back(bar.get());
  // Stable, so bars with equal positions keep the order in which they were added. The order of
  // creation below matters too, because the layout loop follows the host's child order.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const auto* a, const auto* b) { return a->Position < b->Position; });
  for (TModuleToolbarHandlerBar* bar : shown) {
    auto* toolBar = new QToolBar(Host->GetParent());
    Host->AddBar(toolBar);
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setToolTip(QString::fromStdString(
        bar->HintKey.empty() ? std::string() : StringResources().GetString(bar->HintKey)));
    if (IconList != nullptr)
      toolBar->setIconSize(
          QSize(IconList->GetImageList()->GetWidth(), IconList->GetImageList()->GetHeight()));
    bar->ToolBar = toolBar;
    for (const auto& entry : bar->Entries) entry->CreateToolButton(*toolBar);
  }
  int left = 0;
  for (QObject* child : Host->GetParent()->children()) {
    auto* toolBar = qobject_cast<QToolBar*>(child);
    if (toolBar == nullptr || IsAwaitingRelease(toolBar)) continue;
    int right = 0;
    for (QObject* button : toolBar->children())
      if (auto* widget = qobject_cast<QWidget*>(button))
        if (widget->property("korvaneButton").toBool())
          right = std::max(right, widget->x() + widget->width());
    // A bar without buttons still gets a width of 1 and is followed by the usual gap. With bars 72
    // and 32 wide, the second lies at 88 and ends at 120.
    toolBar->setGeometry(left, 0, std::max(right, 1), ButtonSize);
    left += right + BarGap;
  }
  UpdateOverflow();
}

// Decides which buttons fit and shows or hides the overflow button. It runs after each arrangement
// and at each resize of the host, and creates the watcher on the first call.
void TModuleToolbarHandler::UpdateOverflow() {
  QWidget* host = Host->GetParent();
  if (host == nullptr) return;
  if (HostWatcher == nullptr) {
    HostWatcher = std::make_unique<THostResizeWatcher>(this);
    host->installEventFilter(HostWatcher.get());
  }
  // Measures the tool bars, whose widths do not shrink when buttons are hidden, so repeated calls
  // give the same answer. isHidden is used rather than isVisible so that bars also count while the
  // host itself is not on screen.
  int right = 0;
  for (QObject* child : host->children())
    if (auto* toolBar = qobject_cast<QToolBar*>(child); toolBar != nullptr && !toolBar->isHidden())
      right = std::max(right, toolBar->x() + toolBar->width());
  // Four buttons end at 32, 64, 96 and 128. In a host 100 wide they overflow and the limit is 100
  // - 20 = 80: the first two stay, and the third goes too, since the overflow button covers 80 to
  // 100. When all fits, the limit is the bars' own right edge, which brings every button back.
  const bool overflowing = right > host->width();
  // A button the edge would cut is not shown half: the menu offers it.
  const int limit = overflowing ? host->width() - OverflowWidth : right;
  for (const auto& bar : Bars)
    if (bar->ToolBar != nullptr)
      for (const auto& entry : bar->Entries)
        if (QWidget* button = entry->ToolButton)
          button->setVisible(button->mapTo(host, QPoint(button->width(), 0)).x() <= limit);
  if (!overflowing) {
    if (OverflowButton != nullptr) OverflowButton->hide();
    return;
  }
  // Created at the first overflow and then kept. The host is the button's parent, but the menu
  // belongs to the handler, as setMenu does not take it over.
  if (OverflowButton == nullptr) {
    OverflowMenu = std::make_unique<QMenu>();
    QObject::connect(OverflowMenu.get(), &QMenu::aboutToShow, OverflowMenu.get(),
                     [this] { FillOverflowMenu(); });
    OverflowButton = new QToolButton(host);
    OverflowButton->setIcon(
        host->style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
    OverflowButton->setAutoRaise(true);
    OverflowButton->setPopupMode(QToolButton::InstantPopup);
    OverflowButton->setMenu(OverflowMenu.get());
  }
  OverflowButton->setGeometry(host->width() - OverflowWidth, 0, OverflowWidth, ButtonSize);
  OverflowButton->show();
  // Tool bars built since then are newer siblings and would otherwise lie on top of it.
  OverflowButton->raise();
}

QMenu* TModuleToolbarHandler::FillOverflowMenu() {
  if (OverflowMenu == nullptr) return nullptr;
  // Also deletes the actions of the previous filling, which the menu owns.
  OverflowMenu->clear();
  QWidget* host = Host->GetParent();
  // Must match the limit UpdateOverflow uses while the bars overflow, or a button could be missing
  // from both the bar and the menu.
  const int limit = host->width() - OverflowWidth;
  std::vector<TModuleToolbarHandlerBar*> shown;
  for (const auto& bar : Bars)
    if (bar->ToolBar != nullptr) shown.push_back(bar.get());
  std::stable_sort(shown.begin(), shown.end(),
                   [](const auto* a, const auto* b) { return a->Position < b->Position; });
  for (TModuleToolbarHandlerBar* bar : shown)
    for (const auto& entry : bar->Entries) {
      auto* button = qobject_cast<QToolButton*>(entry->ToolButton);
      if (button == nullptr) continue;
      // Taken from the geometry, which a hidden button keeps.
      const int buttonRight = button->mapTo(host, QPoint(button->width(), 0)).x();
      if (buttonRight <= limit) continue;
      QAction* action = OverflowMenu->addAction(button->icon(), button->toolTip());
      action->setEnabled(button->isEnabled());
      action->setCheckable(button->isCheckable());
      action->setChecked(button->isChecked());
      // The action shares the button's own menu and opens it as a submenu.
      if (button->menu() != nullptr) action->setMenu(button->menu());
      // The bars may be rebuilt while this action still exists; the guarded pointer then turns
      // null and the action does nothing. Otherwise click() takes the same path as a mouse click,
      // including the toggling of a checkable button.
      QPointer<QToolButton> target(button);
      QObject::connect(action, &QAction::triggered, OverflowMenu.get(), [target] {
        if (target != nullptr) target->click();
      });
    }
  return OverflowMenu.get();
}

// Bars that are not built need nothing, because CreateToolButton fetches the hint text afresh.
void TModuleToolbarHandler::RetranslateHints() {
  for (const auto& bar : Bars)
    if (bar->IsShown() && bar->ToolBar != nullptr)
      for (const auto& entry : bar->Entries) entry->RetranslateHint();
}

// Reaches every entry of that name in all built bars. Bars not built are skipped, so their entries
// keep their Down value; spacers fail the cast.
void TModuleToolbarHandler::SetButtonChecked(const std::string& name, bool checked) {
  for (const auto& bar : Bars) {
    if (bar->ToolBar == nullptr) continue;
    for (const auto& entry : bar->Entries)
      if (entry->Name == name)
        if (auto* button = dynamic_cast<TModuleToolbarHandlerButton*>(entry.get()))
          button->SetDown(checked);
  }
}

// Returns the first match that has a Qt button, in the order the bars were added, whereas the
// bar's own FindButton takes the last.
QWidget* TModuleToolbarHandler::FindButton(const std::string& name) const {
  for (const auto& bar : Bars) {
    if (bar->ToolBar == nullptr) continue;
    for (const auto& entry : bar->Entries)
      if (entry->Name == name && entry->ToolButton != nullptr) return entry->ToolButton;
  }
  return nullptr;
}

// Takes the Tag of a clicked button. Bars that are not built are searched as well, since the ids
// belong to the entries.
TModuleToolbarHandlerEntry* TModuleToolbarHandler::FindEntryForButton(int32_t id) const {
  for (const auto& bar : Bars)
    if (TModuleToolbarHandlerEntry* entry = bar->FindEntryById(id)) return entry;
  return nullptr;
}
