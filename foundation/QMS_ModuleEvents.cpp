// The named-event bus.
#include "foundation/QMS_ModuleEvents.h"

#include "foundation/StringObjMapRBTree.h"

#include <algorithm>

namespace {

// Keeps typed callbacks under lower-case names and runs them at once or later from a queue. The
// Call and Queue methods look a name up through FindOfKind, which may open a module first, and
// call or queue nothing when the event is missing or of another kind. A queued entry carries its
// own copy of the callback and arguments until ProcessQueue fires it from the front. Events owns
// the registered objects while Map points to them by name, so both have to change together.
class TModuleSimpleQueuedEvent : public TModuleQueuedEvent {
public:
  explicit TModuleSimpleQueuedEvent(TModuleSimpleProc callback) : Callback(std::move(callback)) {}
  void Fire() override { Callback(); }

private:
  TModuleSimpleProc Callback;
};

// Holds the sender either shared with the caller or owned outright; both keep it alive until
// the entry has fired and is freed.
class TModuleNotifyQueuedEvent : public TModuleQueuedEvent {
public:
  TModuleNotifyQueuedEvent(TModuleNotifyProc callback, std::shared_ptr<TObject> shared,
                           std::unique_ptr<TObject> owned)
      : Callback(std::move(callback)), Shared(std::move(shared)), Owned(std::move(owned)) {}
  void Fire() override {
    // An owned sender takes precedence. If neither holder is set, as after QueueNotify with an
    // empty pointer, the callback receives null.
    Callback(Owned ? Owned.get() : Shared.get());
    // The owned sender dies as soon as the callback returns, so a callback must not keep the
    // pointer. If the callback raises, the sender is freed with the entry instead.
    Owned.reset();
  }

private:
  TModuleNotifyProc Callback;
  std::shared_ptr<TObject> Shared;
  std::unique_ptr<TObject> Owned;
};

class TModuleStringValueQueuedEvent : public TModuleQueuedEvent {
public:
  TModuleStringValueQueuedEvent(TModuleStringValueProc callback, std::string text)
      : Callback(std::move(callback)), Text(std::move(text)) {}
  void Fire() override { Callback(Text); }

private:
  TModuleStringValueProc Callback;
  // A copy of the text, because the caller's string may be gone when the entry fires.
  std::string Text;
};

class TModuleIntValueQueuedEvent : public TModuleQueuedEvent {
public:
  TModuleIntValueQueuedEvent(TModuleIntValueProc callback, int32_t value)
      : Callback(std::move(callback)), Value(value) {}
  void Fire() override { Callback(Value); }

private:
  TModuleIntValueProc Callback;
  int32_t Value;
};

class TModuleTwoIntValueQueuedEvent : public TModuleQueuedEvent {
public:
  TModuleTwoIntValueQueuedEvent(TModuleTwoIntValueProc callback, int32_t first, int32_t second)
      : Callback(std::move(callback)), First(first), Second(second) {}
  void Fire() override { Callback(First, Second); }

private:
  TModuleTwoIntValueProc Callback;
  int32_t First;
  int32_t Second;
};

}  // namespace

// Locale plays no part: bytes outside A to Z, those of UTF-8 sequences included, pass unchanged.
// "OpenModule" and "openmodule" give the same key.
std::string ModuleEventName(std::string_view name) {
  std::string result(name);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

// Lower-casing here lets RegisterEvent use GetName directly as the key of Map.
TModuleEvent::TModuleEvent(std::string_view name) : Name(ModuleEventName(name)) {}

TModulePreregisteredEventName::TModulePreregisteredEventName(std::string_view eventName,
                                                             std::string_view moduleName)
    : TModuleEvent(eventName), ModuleName(moduleName) {}

TModuleEventHandler::TModuleEventHandler() : Map(std::make_unique<TStringObjMapRBTree>()) {}

TModuleEventHandler::~TModuleEventHandler() { Clear(); }

void TModuleEventHandler::RegisterEvent(std::unique_ptr<TModuleEvent> event,
                                        const std::string& group) {
  // A former event of this name, placeholder or real, goes first, so that Events does not hold two
  // under one name. The event must not be null, since its name is read here.
  UnregisterEvent(event->GetName());
  // The raw pointer stays valid after the move into Events below, because moving a unique_ptr does
  // not move the object.
  Map->Put(event->GetName(), event.get());
  event->SetGroup(group);
  Events.push_back(std::move(event));
}

void TModuleEventHandler::PreregisterEventName(std::string_view eventName,
                                               std::string_view moduleName) {
  // Since this goes through RegisterEvent, it also replaces a real event of that name; preregister
  // before the module registers its own.
  RegisterEvent(std::make_unique<TModulePreregisteredEventName>(eventName, moduleName),
                "preregistered");
}

void TModuleEventHandler::UnregisterEvent(std::string_view name) {
  // A copy of its own, because name may view the name stored in the very event that is freed
  // below.
  const std::string key = ModuleEventName(name);
  TObject* found = nullptr;
  if (!Map->TryGet(key, found)) return;
  // The map entry goes before the object, so no lookup can reach a freed event; the erase below is
  // what frees it.
  Map->Remove(key, false);
  for (auto it = Events.rbegin(); it != Events.rend(); ++it) {
    if (it->get() == found) {
      // The base of a reverse iterator lies one element further on, so it is advanced once before
      // converting. For the last element, rbegin().base() is end(), and std::next(rbegin()).base()
      // is the element itself.
      Events.erase(std::next(it).base());
      break;
    }
  }
}

TModuleEvent* TModuleEventHandler::FindEvent(std::string_view name) {
  const std::string key = ModuleEventName(name);
  TObject* found = nullptr;
  if (!Map->TryGet(key, found)) return nullptr;
  auto* placeholder = dynamic_cast<TModulePreregisteredEventName*>(found);
  if (placeholder == nullptr) return static_cast<TModuleEvent*>(found);
  // The module normally registers the real event, which frees the placeholder.
  const std::string moduleName = placeholder->GetModuleName();
  // False means that no string event named "openmodule" could be called, so the placeholder itself
  // is returned. If the opened module registers nothing under the name, the second lookup finds
  // the placeholder again.
  if (!CallStringValue("openmodule", moduleName)) return placeholder;
  Map->TryGet(key, found);
  return static_cast<TModuleEvent*>(found);
}

// An unknown name, a different kind and an unresolved placeholder all end as null, since
// dynamic_cast passes null through. For example, CallIntValue on the name of a TModuleSimpleEvent
// finds nothing and returns false. The pointer is good only while the event stays registered.
template <class TEvent>
const TEvent* TModuleEventHandler::FindOfKind(std::string_view name) {
  return dynamic_cast<const TEvent*>(FindEvent(name));
}

// Every call runs a copy of the callback, so that a handler that replaces or unregisters its
// own event does not free the callback it runs in.
bool TModuleEventHandler::CallSimple(std::string_view name) {
  const auto* event = FindOfKind<TModuleSimpleEvent>(name);
  if (event == nullptr) return false;
  TModuleSimpleProc callback = event->GetCallback();
  callback();
  return true;
}

bool TModuleEventHandler::CallNotify(std::string_view name, TObject* sender) {
  const auto* event = FindOfKind<TModuleNotifyEvent>(name);
  if (event == nullptr) return false;
  TModuleNotifyProc callback = event->GetCallback();
  callback(sender);
  return true;
}

bool TModuleEventHandler::CallCursor(std::string_view name, int16_t cursor) {
  const auto* event = FindOfKind<TModuleCursorEvent>(name);
  if (event == nullptr) return false;
  TModuleCursorProc callback = event->GetCallback();
  callback(cursor);
  return true;
}

bool TModuleEventHandler::CallIntValue(std::string_view name, int32_t value) {
  const auto* event = FindOfKind<TModuleIntValueEvent>(name);
  if (event == nullptr) return false;
  TModuleIntValueProc callback = event->GetCallback();
  callback(value);
  return true;
}

bool TModuleEventHandler::CallIntStringValue(std::string_view name, int32_t value,
                                             const std::string& text) {
  const auto* event = FindOfKind<TModuleIntStringValueEvent>(name);
  if (event == nullptr) return false;
  TModuleIntStringValueProc callback = event->GetCallback();
  callback(value, text);
  return true;
}

// FindEvent also uses this to open modules. True says that a callback ran, not that it achieved
// anything.
bool TModuleEventHandler::CallStringValue(std::string_view name, const std::string& text) {
  const auto* event = FindOfKind<TModuleStringValueEvent>(name);
  if (event == nullptr) return false;
  TModuleStringValueProc callback = event->GetCallback();
  callback(text);
  return true;
}

void TModuleEventHandler::CallPointValue(std::string_view name, TIntPoint2D point,
                                         TIntPoint2D& result) {
  // Set before the lookup, so the result is defined without a handler, and a handler that leaves
  // it alone also yields (0, 0).
  result = {0, 0};
  const auto* event = FindOfKind<TModulePointValueEvent>(name);
  if (event == nullptr) return;
  TModulePointValueProc callback = event->GetCallback();
  callback(point, result);
}

// Null can mean either that nothing handled the call or that the handler itself returned null.
QWidget* TModuleEventHandler::CallControl(std::string_view name) {
  const auto* event = FindOfKind<TModuleControlEvent>(name);
  if (event == nullptr) return nullptr;
  TModuleControlFunc callback = event->GetCallback();
  return callback();
}

TObject* TModuleEventHandler::CallObject(std::string_view name) {
  const auto* event = FindOfKind<TModuleObjectEvent>(name);
  if (event == nullptr) return nullptr;
  TModuleObjectFunc callback = event->GetCallback();
  return callback();
}

void TModuleEventHandler::CallGetText(std::string_view name, std::string& text) {
  text.clear();
  const auto* event = FindOfKind<TModuleGetTextEvent>(name);
  if (event == nullptr) return;
  TModuleGetTextProc callback = event->GetCallback();
  callback(text);
}

// False covers both an unhandled name and a handler that answered false.
bool TModuleEventHandler::CallGetBooleanFromSimple(std::string_view name) {
  const auto* event = FindOfKind<TModuleGetBooleanFromSimpleEvent>(name);
  if (event == nullptr) return false;
  TModuleGetBooleanFunc callback = event->GetCallback();
  return callback();
}

void TModuleEventHandler::CallOGLModel(std::string_view name, TOGLmodelBase* model) {
  const auto* event = FindOfKind<TModuleOGLModelEvent>(name);
  if (event == nullptr) return;
  TModuleOGLModelProc callback = event->GetCallback();
  callback(model);
}

// The name is resolved now, so a placeholder opens its module when queued, not when fired.
// Unregistering or replacing the event later does not affect the entry; Clear drops it.
bool TModuleEventHandler::QueueSimple(std::string_view name) {
  const auto* event = FindOfKind<TModuleSimpleEvent>(name);
  if (event == nullptr) return false;
  Queue.push_back(std::make_unique<TModuleSimpleQueuedEvent>(event->GetCallback()));
  return true;
}

bool TModuleEventHandler::QueueNotify(std::string_view name, std::shared_ptr<TObject> sender) {
  const auto* event = FindOfKind<TModuleNotifyEvent>(name);
  if (event == nullptr) return false;
  Queue.push_back(
      std::make_unique<TModuleNotifyQueuedEvent>(event->GetCallback(), std::move(sender), nullptr));
  return true;
}

bool TModuleEventHandler::QueueNotifyOwned(std::string_view name,
                                           std::unique_ptr<TObject>& sender) {
  const auto* event = FindOfKind<TModuleNotifyEvent>(name);
  if (event == nullptr) return false;
  Queue.push_back(
      std::make_unique<TModuleNotifyQueuedEvent>(event->GetCallback(), nullptr, std::move(sender)));
  return true;
}

bool TModuleEventHandler::QueueIntValue(std::string_view name, int32_t value) {
  const auto* event = FindOfKind<TModuleIntValueEvent>(name);
  if (event == nullptr) return false;
  Queue.push_back(std::make_unique<TModuleIntValueQueuedEvent>(event->GetCallback(), value));
  return true;
}

bool TModuleEventHandler::QueueStringValue(std::string_view name, const std::string& text) {
  const auto* event = FindOfKind<TModuleStringValueEvent>(name);
  if (event == nullptr) return false;
  Queue.push_back(std::make_unique<TModuleStringValueQueuedEvent>(event->GetCallback(), text));
  return true;
}

bool TModuleEventHandler::QueueTwoIntValue(std::string_view name, int32_t first,
                                           int32_t second) {
  const auto* event = FindOfKind<TModuleTwoIntValueEvent>(name);
  if (event == nullptr) return false;
  Queue.push_back(
      std::make_unique<TModuleTwoIntValueQueuedEvent>(event->GetCallback(), first, second));
  return true;
}

void TModuleEventHandler::ProcessQueue() {
  // A nested call leaves the work to the outer loop, which tests the queue again after each entry
  // and so also fires entries queued meanwhile.
  if (Processing) return;
  struct TProcessingFlag {
    bool& Flag;
    explicit TProcessingFlag(bool& flag) : Flag(flag) { Flag = true; }
    // Clearing in a destructor also covers an exception from Fire; a flag left set would make
    // every later pass return at once.
    ~TProcessingFlag() { Flag = false; }
  };
  while (!Queue.empty()) {
    TProcessingFlag flag(Processing);
    // Freed before the flag clears, also when Fire raises.
    std::unique_ptr<TModuleQueuedEvent> entry = std::move(Queue.front());
    // Removed before firing, so a handler that calls Clear does not free the entry it runs in, and
    // an entry that raises is not fired again.
    Queue.pop_front();
    entry->Fire();
  }
}

// Queued entries are dropped without firing. Map is emptied first, so it holds no pointers to
// events already freed.
void TModuleEventHandler::Clear() {
  Map->Clear();
  Queue.clear();
  Events.clear();
}

TModuleEventHandler& ModuleEventHandler() {
  // Built on the first call and destroyed at normal program exit, when its destructor drops the
  // remaining events and entries.
  static TModuleEventHandler handler;
  return handler;
}
