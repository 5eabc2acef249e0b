/*
 * Runs an event bus that files typed callbacks under lower-cased names. Call methods fire a
 * callback at once; Queue methods store it with its arguments until ProcessQueue fires the entries
 * in order. Both need the name to be registered with an event of the matching kind and otherwise
 * report not handled. A name can also be preregistered for a module: looking it up fires the
 * "openmodule" event, whose handler is expected to register the real event. Use counts and a
 * counter of live objects show when callbacks and payloads are freed.
 */
#include "foundation/QMS_ModuleEvents.h"

#include "foundation/KorvaneException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Counts its live instances, so that tests see when the bus frees a payload.
class TTracked : public TObject {
public:
  explicit TTracked(int& alive) : Alive(alive) { ++Alive; }
  ~TTracked() override { --Alive; }

private:
  // Refers to a counter local to the test, so every instance has to be gone before that counter
  // is. A bus declared ahead of the counter outlives it, and its queue must therefore be empty by
  // then.
  int& Alive;
};

TEST(ModuleEventHandler, NamesAreLowerCasedAndARegistrationReplacesTheEvent) {
  TModuleEventHandler bus;
  std::vector<std::string> calls;
  auto sentinel = std::make_shared<int>(0);
  bus.RegisterEvent(std::make_unique<TModuleSimpleEvent>(
                        "dorender", [&calls, sentinel] { calls.push_back("first"); }),
                    "global");
  // One owner is the local variable and the other the registered callback; a higher count would
  // mean that the bus keeps a second copy.
  EXPECT_EQ(sentinel.use_count(), 2);
  EXPECT_TRUE(bus.CallSimple("DoRender"));

  // Differs from the first registration in letter case and in group, yet takes its place: the name
  // alone identifies an event, and the group goes over to the new one.
  bus.RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("DORender", [&calls] { calls.push_back("second"); }),
      "general");
  EXPECT_EQ(sentinel.use_count(), 1) << "the replaced event is freed";
  EXPECT_TRUE(bus.CallSimple("dorender"));
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

  TModuleEvent* event = bus.FindEvent("DORENDER");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->GetName(), "dorender");
  EXPECT_EQ(event->GetGroup(), "general");

  bus.UnregisterEvent("DoRender");
  EXPECT_EQ(bus.FindEvent("dorender"), nullptr);
  // Removing a name that is not registered does nothing and raises nothing.
  bus.UnregisterEvent("unknown");
  EXPECT_FALSE(bus.CallSimple("dorender"));
}

// Every call operation on an unknown name and on a name of another kind calls nothing and
// reports not handled in its own way.
TEST(ModuleEventHandler, UnknownNamesAndOtherKindsAreNotHandled) {
  TModuleEventHandler bus;
  int called = 0;
  bus.RegisterEvent(std::make_unique<TModuleNotifyEvent>("notify", [&](TObject*) { ++called; }),
                    "global");
  bus.RegisterEvent(std::make_unique<TModuleSimpleEvent>("simple", [&] { ++called; }), "global");
  bus.RegisterEvent(std::make_unique<TModuleTwoIntValueEvent>(
                        "twoint", [&](int32_t, int32_t) { ++called; }),
                    "global");

  // Brings the different ways of saying "not handled" down to one bool: false stands for a zero
  // point, a null pointer, an empty text or a plain false.
  struct Case {
    const char* operation;
    std::function<bool(const char* name)> reportsHandled;
  };
  const std::vector<Case> cases = {
      {"CallSimple", [&](const char* n) { return bus.CallSimple(n); }},
      {"CallNotify", [&](const char* n) { return bus.CallNotify(n, nullptr); }},
      {"CallCursor", [&](const char* n) { return bus.CallCursor(n, 3); }},
      {"CallIntValue", [&](const char* n) { return bus.CallIntValue(n, 7); }},
      {"CallIntStringValue", [&](const char* n) { return bus.CallIntStringValue(n, 7, "x"); }},
      {"CallStringValue", [&](const char* n) { return bus.CallStringValue(n, "x"); }},
      {"CallPointValue",
       [&](const char* n) {
         // Starts away from zero, so that the check fails if the bus leaves the result untouched
         // instead of setting it to 0, 0.
         TIntPoint2D result{5, 6};
         bus.CallPointValue(n, {1, 2}, result);
         return result.x != 0 || result.y != 0;
       }},
      {"CallControl", [&](const char* n) { return bus.CallControl(n) != nullptr; }},
      {"CallObject", [&](const char* n) { return bus.CallObject(n) != nullptr; }},
      {"CallGetText",
       [&](const char* n) {
         // Filled beforehand for the same reason: an unhandled call has to empty the text, not
         // leave the old one.
         std::string text = "stale";
         bus.CallGetText(n, text);
         return !text.empty();
       }},
      {"CallGetBooleanFromSimple", [&](const char* n) { return bus.CallGetBooleanFromSimple(n); }},
      {"QueueSimple", [&](const char* n) { return bus.QueueSimple(n); }},
      {"QueueIntValue", [&](const char* n) { return bus.QueueIntValue(n, 1); }},
      {"QueueStringValue", [&](const char* n) { return bus.QueueStringValue(n, "x"); }},
  };
  for (const auto& c : cases) {
    // The name "twoint" is registered, but none of the operations in the table takes its kind, so
    // it can be tried on each of them.
    for (const char* name : {"missing", "twoint"}) {
      EXPECT_FALSE(c.reportsHandled(name)) << c.operation << " on " << name;
    }
    // The two operations for simple events would rightly fire "simple", so they are tried on
    // "notify" instead.
    const char* otherKind = std::string(c.operation) == "CallSimple" ||
                                    std::string(c.operation) == "QueueSimple"
                                ? "notify"
                                : "simple";
    EXPECT_FALSE(c.reportsHandled(otherKind)) << c.operation << " on " << otherKind;
  }
  // This call gives no answer to check; the counter of callbacks run, still 0 below, shows that
  // nothing fired.
  bus.CallOGLModel("simple", nullptr);
  EXPECT_FALSE(bus.QueueTwoIntValue("simple", 1, 2));
  EXPECT_EQ(called, 0);
  EXPECT_EQ(bus.GetQueueCount(), 0);
}

TEST(ModuleEventHandler, CallsPassArgumentsAndResults) {
  TModuleEventHandler bus;
  std::vector<std::string> log;
  int alive = 0;
  TTracked object(alive);
  bus.RegisterEvent(std::make_unique<TModuleIntStringValueEvent>(
                        "setstatus", [&](int32_t code, const std::string& text) {
                          log.push_back(std::to_string(code) + ":" + text);
                        }),
                    "global");
  bus.RegisterEvent(std::make_unique<TModulePointValueEvent>(
                        "mapclienttoscreen",
                        [](TIntPoint2D p, TIntPoint2D& result) { result = {p.x + 100, p.y + 200}; }),
                    "global");
  bus.RegisterEvent(std::make_unique<TModuleGetTextEvent>(
                        "korvane_getcurrentprojectname",
                        [](std::string& text) { text = "part.morlproject"; }),
                    "global");
  bus.RegisterEvent(
      std::make_unique<TModuleGetBooleanFromSimpleEvent>("korvane_saveproject",
                                                         [] { return true; }),
      "global");
  // The object lives on the stack of the test, so the bus must pass its address through without
  // taking ownership.
  bus.RegisterEvent(std::make_unique<TModuleObjectEvent>("object", [&] { return &object; }),
                    "global");
  TObject* notified = nullptr;
  bus.RegisterEvent(std::make_unique<TModuleNotifyEvent>(
                        "selected", [&](TObject* sender) { notified = sender; }),
                    "global");

  EXPECT_TRUE(bus.CallIntStringValue("SetStatus", 42, "half"));
  EXPECT_EQ(log, (std::vector<std::string>{"42:half"}));
  TIntPoint2D point{};
  // The callback writes through the reference it is given: {1, 2} becomes 1 + 100 and 2 + 200.
  bus.CallPointValue("mapclienttoscreen", {1, 2}, point);
  EXPECT_EQ(point.x, 101);
  EXPECT_EQ(point.y, 202);
  std::string name;
  bus.CallGetText("korvane_getcurrentprojectname", name);
  EXPECT_EQ(name, "part.morlproject");
  // The true is the callback's own answer; an unknown name gives false.
  EXPECT_TRUE(bus.CallGetBooleanFromSimple("korvane_saveproject"));
  EXPECT_EQ(bus.CallObject("object"), &object);
  EXPECT_TRUE(bus.CallNotify("selected", &object));
  EXPECT_EQ(notified, &object);
}

TEST(ModuleEventHandler, QueuedEntryFiresTheCallbackItWasQueuedWith) {
  TModuleEventHandler bus;
  std::vector<std::string> fired;
  bus.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                        "addfiles", [&](const std::string& s) { fired.push_back("old " + s); }),
                    "global");
  // The entry holds on to the callback registered at this moment. Replacing the event affects only
  // what is queued afterwards, so "a.stl" goes to the old callback and "b.stl" to the new one.
  ASSERT_TRUE(bus.QueueStringValue("addfiles", "a.stl"));
  bus.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                        "addfiles", [&](const std::string& s) { fired.push_back("new " + s); }),
                    "global");
  ASSERT_TRUE(bus.QueueStringValue("addfiles", "b.stl"));
  // Both entries must still fire although the name no longer exists when the queue is processed.
  bus.UnregisterEvent("addfiles");
  EXPECT_TRUE(fired.empty()) << "queued entries wait for the idle pass";
  bus.ProcessQueue();
  EXPECT_EQ(fired, (std::vector<std::string>{"old a.stl", "new b.stl"}));
  EXPECT_EQ(bus.GetQueueCount(), 0);
}

TEST(ModuleEventHandler, EntriesQueuedWhileFiringRunLaterInTheSamePass) {
  TModuleEventHandler bus;
  std::vector<std::string> fired;
  bus.RegisterEvent(std::make_unique<TModuleIntValueEvent>("int", [&](int32_t v) {
                      fired.push_back("int " + std::to_string(v));
                      // Joins the end of the queue, behind the two entries already waiting.
                      if (v == 1) bus.QueueIntValue("int", 3);
                      // A nested event loop comes round to the idle pass: it must not fire
                      // the rest out of order.
                      bus.ProcessQueue();
                    }),
                    "global");
  bus.RegisterEvent(std::make_unique<TModuleTwoIntValueEvent>("two", [&](int32_t a, int32_t b) {
                      fired.push_back("two " + std::to_string(a) + "," + std::to_string(b));
                    }),
                    "global");
  bus.QueueIntValue("int", 1);
  EXPECT_TRUE(bus.QueueTwoIntValue("two", 4, 5));
  bus.QueueIntValue("int", 2);
  // The queue holds int 1, two 4,5 and int 2. Firing the first adds int 3 at the end, and the same
  // pass goes on until that one has fired as well.
  bus.ProcessQueue();
  EXPECT_EQ(fired, (std::vector<std::string>{"int 1", "two 4,5", "int 2", "int 3"}));
}

TEST(ModuleEventHandler, AnExceptionInTheFirstOfThreeEntriesLeavesTheOtherTwo) {
  TModuleEventHandler bus;
  std::vector<int32_t> fired;
  bus.RegisterEvent(std::make_unique<TModuleIntValueEvent>("int", [&](int32_t v) {
                      fired.push_back(v);
                      if (v == 1) throw EKorvane("entry failed");
                    }),
                    "global");
  for (int32_t v : {1, 2, 3}) bus.QueueIntValue("int", v);
  try {
    bus.ProcessQueue();
    FAIL() << "the exception must pass out";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "entry failed");
  }
  EXPECT_EQ(fired, std::vector<int32_t>{1});
  // The entry that threw counts as done and is not tried again; the two behind it keep their
  // places.
  EXPECT_EQ(bus.GetQueueCount(), 2);
  // The exception must also have ended the state in which a nested ProcessQueue does nothing, or
  // this second pass would fire nothing.
  bus.ProcessQueue();
  EXPECT_EQ(fired, (std::vector<int32_t>{1, 2, 3}));
}

TEST(ModuleEventHandler, QueuedNotifyPayloadsCannotDangle) {
  TModuleEventHandler bus;
  int alive = 0;
  std::vector<const TObject*> senders;
  bus.RegisterEvent(std::make_unique<TModuleNotifyEvent>(
                        "selected", [&](TObject* sender) { senders.push_back(sender); }),
                    "global");

  auto shared = std::make_shared<TTracked>(alive);
  // Kept only to compare addresses at the end, when the object may already be freed; it is not
  // read through.
  const TObject* sharedSender = shared.get();
  ASSERT_TRUE(bus.QueueNotify("selected", shared));
  // The queue entry is now the only owner, so the sender lives exactly as long as the entry does.
  shared.reset();
  EXPECT_EQ(alive, 1) << "the entry keeps the shared sender";

  // Declared as a pointer to TObject because QueueNotifyOwned takes the caller's own variable: it
  // empties it when the entry is accepted and leaves it alone when refused.
  auto owned = std::unique_ptr<TObject>(new TTracked(alive));
  const TObject* ownedSender = owned.get();
  ASSERT_TRUE(bus.QueueNotifyOwned("selected", owned));
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(alive, 2);

  auto refused = std::unique_ptr<TObject>(new TTracked(alive));
  EXPECT_FALSE(bus.QueueNotifyOwned("unknown", refused));
  EXPECT_NE(refused, nullptr) << "a refused object stays the caller's";
  // Freed by hand because the bus did not take it; otherwise the count of live objects would not
  // reach 0 below.
  refused.reset();

  bus.ProcessQueue();
  EXPECT_EQ(senders, (std::vector<const TObject*>{sharedSender, ownedSender}));
  EXPECT_EQ(alive, 0);

  owned.reset(new TTracked(alive));
  bus.QueueNotifyOwned("selected", owned);
  // Clearing drops the waiting entry, and the payload it owns goes with it.
  bus.Clear();
  EXPECT_EQ(alive, 0) << "clearing frees queued payloads";
}

TEST(ModuleEventHandler, PlaceholderOpensItsModuleOnFirstUse) {
  TModuleEventHandler bus;
  std::vector<std::string> opened;
  int drawn = 0;
  bus.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                        "openmodule",
                        [&](const std::string& module) {
                          opened.push_back(module);
                          // Only this module registers its event when opened. For "inspection" the
                          // handler just notes the request, which stands for a module that does
                          // not supply the event it was named for.
                          if (module == "measurement")
                            bus.RegisterEvent(
                                std::make_unique<TModuleIntValueEvent>(
                                    "measurement_draw", [&](int32_t v) { drawn += v; }),
                                module);
                        }),
                    "global");
  bus.PreregisterEventName("Measurement_Draw", "measurement");
  bus.PreregisterEventName("inspection_new", "inspection");
  // Registration happens inside the lookup, so FindEvent has to return the event that replaced the
  // placeholder and not the placeholder it first came upon.
  EXPECT_EQ(bus.FindEvent("measurement_draw")->GetGroup(), "measurement")
      << "looking the name up opened the module";
  EXPECT_TRUE(bus.CallIntValue("measurement_draw", 5));
  EXPECT_EQ(drawn, 5);

  // Opening the module brought no event, so the placeholder remains. The call and the queueing
  // each open the module anew, which is why "inspection" appears twice in the list below.
  EXPECT_FALSE(bus.CallSimple("inspection_new"));
  EXPECT_FALSE(bus.QueueSimple("inspection_new"));
  EXPECT_EQ(opened, (std::vector<std::string>{"measurement", "inspection", "inspection"}));
  // Comes after the check of the opened modules on purpose: this lookup meets the placeholder
  // again and may add one more entry.
  EXPECT_EQ(bus.FindEvent("inspection_new")->GetGroup(), "preregistered");
}

TEST(ModuleEventHandler, ExceptionsOfCallbacksAndOfOpeningAModulePassToTheCaller) {
  TModuleEventHandler bus;
  bus.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                        "openmodule",
                        [](const std::string& module) {
                          throw EKorvane("Wanted to Launch unregistered module: " + module);
                        }),
                    "global");
  bus.PreregisterEventName("slices_open", "slices");
  try {
    // The lookup inside the call runs the "openmodule" handler. Its exception has to reach the
    // caller and must not be turned into a plain "not handled".
    bus.CallSimple("slices_open");
    FAIL();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "Wanted to Launch unregistered module: slices");
  }
}

TEST(ModuleEventHandler, AHandlerMayReplaceItsOwnEventWhileRunning) {
  TModuleEventHandler bus;
  std::string seen;
  auto captured = std::make_shared<std::string>("kept");
  bus.RegisterEvent(std::make_unique<TModuleSimpleEvent>("once",
                                                         [&bus, &seen, captured] {
                                                           // Unregistering drops the bus's event while its
                                                           // callback is still running. The bus has to keep the
                                                           // callback alive until it returns, or the captured
                                                           // text read next would already be freed.
                                                           bus.UnregisterEvent("once");
                                                           seen = *captured;
                                                         }),
                    "global");
  EXPECT_TRUE(bus.CallSimple("once"));
  EXPECT_EQ(seen, "kept");
  // The first call removed the event, so the name is unknown now.
  EXPECT_FALSE(bus.CallSimple("once"));
}

}  // namespace
