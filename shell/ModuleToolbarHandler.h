// Tool bars that modules fill by name: the handler keeps bars and buttons as data and builds Qt
// tool bars for the bars of the active module chain, left to right in position order. Also the
// rubber-band rectangle drawn over a captured frame of the 3D view.
#pragma once

#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "shell/ModuleMenuTree.h"

class QMenu;
class QWidget;
class TModuleIconList;
class TModuleToolbarHandler;
class TModuleToolbarHandlerBar;

// The buttons the handler makes; `Tag` holds the entry id.
class TPNGToolButtonWrapper : public QToolButton, public TObject {
 public:
  explicit TPNGToolButtonWrapper(QWidget* parent);
  int32_t Tag = 0;
  int32_t ImageIndex = -1;
};

class TModuleToolbarHandlerEntry : public TObject {
 public:
  TModuleToolbarHandlerEntry(TModuleToolbarHandlerBar* bar, std::string name);
  virtual void CreateToolButton(QToolBar& toolBar) = 0;
  virtual void RetranslateHint() = 0;
  void SetEnabled(bool enabled);

  TModuleToolbarHandlerBar* Bar;
  int32_t Id;
  std::string Name;
  QWidget* ToolButton = nullptr;
  bool Enabled = true;

 protected:
  // Places the widget after the last button of the bar, `width` pixels wide.
  static void PlaceAfterLast(QToolBar& toolBar, QWidget& widget, int width);
};

class TModuleToolbarHandlerButton : public TModuleToolbarHandlerEntry {
 public:
  using TModuleToolbarHandlerEntry::TModuleToolbarHandlerEntry;
  void CreateToolButton(QToolBar& toolBar) override;
  void RetranslateHint() override;
  void SetDown(bool down);
  TPNGToolButtonWrapper* GetButton() const {
    return static_cast<TPNGToolButtonWrapper*>(ToolButton);
  }

  std::string HintKey;
  TMenuClickMethod OnClick;
  std::string IconName;
  bool Down = false;
};

// Queues its event for the next idle pass.
class TModuleToolbarHandlerEventButton : public TModuleToolbarHandlerButton {
 public:
  using TModuleToolbarHandlerButton::TModuleToolbarHandlerButton;
  void DoClick();
  std::string EventName;
};

class TModuleToolbarHandlerCheckButton : public TModuleToolbarHandlerButton {
 public:
  using TModuleToolbarHandlerButton::TModuleToolbarHandlerButton;
  void CreateToolButton(QToolBar& toolBar) override;
  bool Grouped = false;
  bool AllowAllUp = false;
};

class TModuleToolbarHandlerDropDownButton : public TModuleToolbarHandlerButton {
 public:
  using TModuleToolbarHandlerButton::TModuleToolbarHandlerButton;
  void CreateToolButton(QToolBar& toolBar) override;
  QMenu* DropdownMenu = nullptr;  // not owned
};

// Calls its event at once, from the button and when its own drop-down opens.
class TModuleToolbarHandlerEventDropDownButton : public TModuleToolbarHandlerDropDownButton {
 public:
  TModuleToolbarHandlerEventDropDownButton(TModuleToolbarHandlerBar* bar, std::string name);
  ~TModuleToolbarHandlerEventDropDownButton() override;
  void DoClick(TObject* sender);
  std::string EventName;

 private:
  std::unique_ptr<QMenu> OwnMenu;
};

class TModuleToolbarHandlerSpacer : public TModuleToolbarHandlerEntry {
 public:
  explicit TModuleToolbarHandlerSpacer(TModuleToolbarHandlerBar* bar);
  void CreateToolButton(QToolBar& toolBar) override;
  void RetranslateHint() override {}
};

class TModuleToolbarHandlerBar : public TObject {
 public:
  TModuleToolbarHandlerBar(TModuleToolbarHandler* handler, std::string name, int32_t owner,
                           int32_t position, std::string hintKey);
  ~TModuleToolbarHandlerBar() override;

  TModuleToolbarHandlerButton* AddButton(const std::string& name, const std::string& iconName,
                                         TMenuClickMethod method, const std::string& hintKey);
  TModuleToolbarHandlerEventButton* AddEventButton(const std::string& name,
                                                   const std::string& iconName,
                                                   const std::string& eventName,
                                                   const std::string& hintKey);
  TModuleToolbarHandlerCheckButton* AddCheckButton(const std::string& name,
                                                   const std::string& iconName,
                                                   TMenuClickMethod method, bool grouped,
                                                   const std::string& hintKey, bool allowAllUp);
  TModuleToolbarHandlerDropDownButton* AddDropDownButton(const std::string& name,
                                                         const std::string& iconName,
                                                         TMenuClickMethod method, QMenu* popup,
                                                         const std::string& hintKey);
  TModuleToolbarHandlerEventDropDownButton* AddEventDropDownButton(const std::string& name,
                                                                   const std::string& iconName,
                                                                   const std::string& eventName,
                                                                   const std::string& hintKey);
  TModuleToolbarHandlerSpacer* AddSpacer();
  // The button of the last entry of that exact name; nil if none.
  QWidget* FindButton(const std::string& name) const;
  int32_t GetEntryCount() const { return static_cast<int32_t>(Entries.size()); }
  TModuleToolbarHandlerEntry* GetEntry(int32_t index) const {
    return Entries[static_cast<size_t>(index)].get();
  }
  TModuleToolbarHandlerEntry* FindEntryById(int32_t id) const;
  bool IsShown() const;
  // Frees the Qt tool bar after clearing every reference to its buttons.
  void TearDown();

  TModuleToolbarHandler* Handler;
  std::string Name;
  int32_t Owner;
  int32_t Position;
  bool InChain = false;
  bool OwnerActive = false;
  QPointer<QToolBar> ToolBar;  // the host's widget may go first
  std::string HintKey;
  std::vector<std::unique_ptr<TModuleToolbarHandlerEntry>> Entries;
  uint8_t ShowMode = 1;  // 1: only while the owner is active; 0: while it is in the chain

 private:
  template <class TEntry>
  TEntry* Append(std::unique_ptr<TEntry> entry);
  TMenuClickMethod MethodOrDefault(TMenuClickMethod method) const;
};

// The place where the tool bars go.
class TJvControlBarWrapper {
 public:
  explicit TJvControlBarWrapper(QWidget* parent) : Parent(parent) {}
  void AddBar(QToolBar* toolBar);
  int32_t GetBarCount() const;
  QWidget* GetBar(int32_t index) const;
  QWidget* GetParent() const { return Parent; }

 private:
  QWidget* Parent;
};

class TModuleToolbarHandler {
 public:
  TModuleToolbarHandler(TJvControlBarWrapper* host, TModuleIconList* iconList);
  ~TModuleToolbarHandler();
  TModuleToolbarHandler(const TModuleToolbarHandler&) = delete;
  TModuleToolbarHandler& operator=(const TModuleToolbarHandler&) = delete;

  void SetIconList(TModuleIconList* iconList);
  TModuleIconList* GetIconList() const { return IconList; }
  // An existing bar of that name and owner keeps its hint key and position.
  TModuleToolbarHandlerBar* GetOrAddBar(const std::string& name, const std::string& hintKey,
                                        int32_t owner, int32_t position);
  // Raises "Toolbar not found!".
  TModuleToolbarHandlerBar* GetBar(const std::string& name, int32_t owner) const;
  void HideAllBars();
  void ShowBarsOfModule(int32_t owner, bool isActiveModule);
  void ArrangeBars();
  void RetranslateHints();
  void SetButtonChecked(const std::string& name, bool checked);
  QWidget* FindButton(const std::string& name) const;
  TModuleToolbarHandlerEntry* FindEntryForButton(int32_t id) const;
  int32_t GetBarCount() const { return static_cast<int32_t>(Bars.size()); }
  TModuleToolbarHandlerBar* GetBarByIndex(int32_t index) const {
    return Bars[static_cast<size_t>(index)].get();
  }

  TMenuClickMethod OnClick;

  // Where the bars run past the host's right edge, a button at that edge offers the buttons it
  // cuts off in a menu (each entry clicks its button); hidden while everything fits.
  void UpdateOverflow();
  QToolButton* GetOverflowButton() const { return OverflowButton; }
  // Fills the overflow menu with the cut-off buttons as they are now; the menu does it itself
  // each time it opens.
  QMenu* FillOverflowMenu();

 private:
  TJvControlBarWrapper* Host;
  TModuleIconList* IconList;
  std::vector<std::unique_ptr<TModuleToolbarHandlerBar>> Bars;
  QPointer<QToolButton> OverflowButton;
  std::unique_ptr<QMenu> OverflowMenu;
  std::unique_ptr<QObject> HostWatcher;
};
