// The named-event bus through which modules, dialogs and the main window reach each other: an
// event is a lower-case name bound to one typed callback; calls go through at once, queued
// entries fire from the idle pass, first in, first out.
#pragma once

#include "foundation/MatrixHelpers.h"
#include "foundation/Object.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Widgets and canvases pass through the bus as pointers that only the GUI side dereferences.
class QPainter;
class QWidget;
class TOGLmodelBase;
class TStringObjMapRBTree;

// Event names are ASCII-lower-cased on entry.
std::string ModuleEventName(std::string_view name);

class TModuleEvent : public TObject {
public:
  explicit TModuleEvent(std::string_view name);

  const std::string& GetName() const { return Name; }
  const std::string& GetGroup() const { return Group; }
  void SetGroup(const std::string& group) { Group = group; }

private:
  std::string Name;
  std::string Group;
};

// One event kind per callback signature; the callback holds its object (a bound method).
template <class TCallback>
class TModuleTypedEvent : public TModuleEvent {
public:
  TModuleTypedEvent(std::string_view name, TCallback callback)
      : TModuleEvent(name), Callback(std::move(callback)) {}
  const TCallback& GetCallback() const { return Callback; }

private:
  TCallback Callback;
};

using TModuleSimpleProc = std::function<void()>;
using TModuleNotifyProc = std::function<void(TObject* sender)>;
using TModuleCursorProc = std::function<void(int16_t cursor)>;
using TModuleIntValueProc = std::function<void(int32_t value)>;
using TModuleIntStringValueProc = std::function<void(int32_t value, const std::string& text)>;
using TModuleStringValueProc = std::function<void(const std::string& text)>;
using TModulePointValueProc = std::function<void(TIntPoint2D point, TIntPoint2D& result)>;
using TModuleControlFunc = std::function<QWidget*()>;
using TModuleObjectFunc = std::function<TObject*()>;
using TModuleGetTextProc = std::function<void(std::string& text)>;
using TModuleGetBooleanFunc = std::function<bool()>;
using TModuleOGLModelProc = std::function<void(TOGLmodelBase* model)>;
using TModuleTwoIntValueProc = std::function<void(int32_t first, int32_t second)>;
using TModuleCanvasFunc = std::function<QPainter*()>;
using TModuleBooleanFromStringFunc = std::function<bool(const std::string& text)>;
using TModuleObjectFromStringFunc = std::function<TObject*(const std::string& text)>;
// The objects this kind hands out are the main window's frames and menu bar: widgets, which are
// no TObject here.
using TModuleObjectFromIntFunc = std::function<QWidget*(int32_t value)>;
using TModuleDoubleStringValueProc =
    std::function<void(const std::string& first, const std::string& second)>;

// Distinct classes (not aliases), so that an is-a test tells the kinds apart even where two
// kinds share a signature.
#define KORVANE_MODULE_EVENT_KIND(ClassName, Callback)                  \
  class ClassName : public TModuleTypedEvent<Callback> {                \
  public:                                                               \
    using TModuleTypedEvent<Callback>::TModuleTypedEvent;               \
  };
KORVANE_MODULE_EVENT_KIND(TModuleSimpleEvent, TModuleSimpleProc)
KORVANE_MODULE_EVENT_KIND(TModuleNotifyEvent, TModuleNotifyProc)
KORVANE_MODULE_EVENT_KIND(TModuleCursorEvent, TModuleCursorProc)
KORVANE_MODULE_EVENT_KIND(TModuleIntValueEvent, TModuleIntValueProc)
KORVANE_MODULE_EVENT_KIND(TModuleIntStringValueEvent, TModuleIntStringValueProc)
KORVANE_MODULE_EVENT_KIND(TModuleStringValueEvent, TModuleStringValueProc)
KORVANE_MODULE_EVENT_KIND(TModulePointValueEvent, TModulePointValueProc)
KORVANE_MODULE_EVENT_KIND(TModuleControlEvent, TModuleControlFunc)
KORVANE_MODULE_EVENT_KIND(TModuleObjectEvent, TModuleObjectFunc)
KORVANE_MODULE_EVENT_KIND(TModuleGetTextEvent, TModuleGetTextProc)
KORVANE_MODULE_EVENT_KIND(TModuleGetBooleanFromSimpleEvent, TModuleGetBooleanFunc)
KORVANE_MODULE_EVENT_KIND(TModuleOGLModelEvent, TModuleOGLModelProc)
KORVANE_MODULE_EVENT_KIND(TModuleTwoIntValueEvent, TModuleTwoIntValueProc)
KORVANE_MODULE_EVENT_KIND(TModuleCanvasEvent, TModuleCanvasFunc)
KORVANE_MODULE_EVENT_KIND(TModuleGetBooleanFromStringValueEvent, TModuleBooleanFromStringFunc)
KORVANE_MODULE_EVENT_KIND(TModuleGetObjectFromStringValueEvent, TModuleObjectFromStringFunc)
KORVANE_MODULE_EVENT_KIND(TModuleGetObjectFromIntValueEvent, TModuleObjectFromIntFunc)
KORVANE_MODULE_EVENT_KIND(TModuleDoubleStringValueEvent, TModuleDoubleStringValueProc)
#undef KORVANE_MODULE_EVENT_KIND

// Stands for an event of a module that does not exist yet; its first use opens the module.
class TModulePreregisteredEventName : public TModuleEvent {
public:
  TModulePreregisteredEventName(std::string_view eventName, std::string_view moduleName);
  const std::string& GetModuleName() const { return ModuleName; }

private:
  std::string ModuleName;
};

// A queued call: the callback as it was when queued, with its arguments.
class TModuleQueuedEvent {
public:
  virtual ~TModuleQueuedEvent() = default;
  virtual void Fire() = 0;
};

class TModuleEventHandler {
public:
  TModuleEventHandler();
  ~TModuleEventHandler();
  TModuleEventHandler(const TModuleEventHandler&) = delete;
  TModuleEventHandler& operator=(const TModuleEventHandler&) = delete;

  // Takes the event over; an event already registered under its name is freed.
  void RegisterEvent(std::unique_ptr<TModuleEvent> event, const std::string& group);
  void PreregisterEventName(std::string_view eventName, std::string_view moduleName);
  void UnregisterEvent(std::string_view name);
  // A placeholder first opens its module through "openmodule" and is then looked up again.
  TModuleEvent* FindEvent(std::string_view name);

  // Unknown names and events of another kind are not handled: nothing is called.
  bool CallSimple(std::string_view name);
  bool CallNotify(std::string_view name, TObject* sender);
  bool CallCursor(std::string_view name, int16_t cursor);
  bool CallIntValue(std::string_view name, int32_t value);
  bool CallIntStringValue(std::string_view name, int32_t value, const std::string& text);
  bool CallStringValue(std::string_view name, const std::string& text);
  // (0, 0) when not handled.
  void CallPointValue(std::string_view name, TIntPoint2D point, TIntPoint2D& result);
  QWidget* CallControl(std::string_view name);
  TObject* CallObject(std::string_view name);
  // Empty when not handled.
  void CallGetText(std::string_view name, std::string& text);
  bool CallGetBooleanFromSimple(std::string_view name);
  void CallOGLModel(std::string_view name, TOGLmodelBase* model);

  // True when an entry was queued.
  bool QueueSimple(std::string_view name);
  // The entry shares the sender, so that it cannot be freed before the entry fires.
  bool QueueNotify(std::string_view name, std::shared_ptr<TObject> sender);
  // The entry takes the sender over only when it queues; otherwise it stays the caller's.
  bool QueueNotifyOwned(std::string_view name, std::unique_ptr<TObject>& sender);
  bool QueueIntValue(std::string_view name, int32_t value);
  bool QueueStringValue(std::string_view name, const std::string& text);
  bool QueueTwoIntValue(std::string_view name, int32_t first, int32_t second);

  // Fires the queued entries in order; returns at once when called from inside a firing entry.
  // An exception of an entry ends the pass after that entry was freed; the rest stay queued.
  void ProcessQueue();
  int32_t GetQueueCount() const { return static_cast<int32_t>(Queue.size()); }
  // The registered events in the order of registration.
  int32_t GetEventCount() const { return static_cast<int32_t>(Events.size()); }
  TModuleEvent* GetEvent(int32_t index) const { return Events.at(static_cast<size_t>(index)).get(); }
  void Clear();

private:
  template <class TEvent>
  const TEvent* FindOfKind(std::string_view name);

  std::unique_ptr<TStringObjMapRBTree> Map;
  std::vector<std::unique_ptr<TModuleEvent>> Events;
  std::deque<std::unique_ptr<TModuleQueuedEvent>> Queue;
  bool Processing = false;
};

// The bus of the process.
TModuleEventHandler& ModuleEventHandler();
