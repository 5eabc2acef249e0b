/*
 * Tests how factory classes are registered and looked up by name, and how a module is made through
 * a factory object that lives only for that call. TNamedFactoryClass is the registered class and
 * creates a TDefaultFactory, which adds a TDefaultModule to the module handler and registers an
 * event. Both write to the shared Log, so the order of calls can be compared as a list. Module
 * events sit in a handler shared between tests, so the test that creates modules clears it before
 * and after.
 */
#include "shell/ModuleFactory.h"

#include "WidgetApplication.h"
#include "foundation/KorvaneException.h"
#include "shell/KorvaneModule.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleFrameHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <QStackedWidget>

#include <string>
#include <vector>

namespace {

// Outlives the single test, and the unregistering test fills it without reading it, so a test that
// compares it must clear it first.
std::vector<std::string> Log;

class TDefaultModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "default"; }
};

class TDefaultFactory : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  // This entry shows when the factory object dies, on the normal path as well as when creating
  // raises.
  ~TDefaultFactory() override { Log.push_back("factory freed"); }
  TKorvaneModule_Virtual* CreateModule() override {
    // Logged before the module is added, so the entry is there even if creation fails further on.
    Log.push_back("create module");
    TKorvaneModule_Virtual* module =
        GetModuleHandler()->AddModule(ModuleClassOf<TDefaultModule>(), nullptr);
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>("default_createnew", [] {}), "default");
    return module;
  }
};

// A factory class named as given, logging its class-level calls.
class TNamedFactoryClass : public TModuleFactoryClass {
public:
  explicit TNamedFactoryClass(std::string name) : Name(std::move(name)) {}
  // The caller owns the new factory. The creation test passes null for frames, which works because
  // CreateModule never touches it.
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* handler,
                                         TModuleFrameHandler* frames) const override {
    return std::make_unique<TDefaultFactory>(handler, frames);
  }
  std::string GetName() const override { return Name; }
  // Answers the same module class whatever Name is, so two creations through this kind of factory
  // collide on one handler.
  const TKorvaneModuleClass& GetModuleClass() const override {
    return ModuleClassOf<TDefaultModule>();
  }
  void PreregisterEvents() const override { Log.push_back("preregister " + Name); }
  void RegisterFileTypes() const override { Log.push_back("filetypes " + Name); }

private:
  std::string Name;
};

TEST(ModuleFactoryRegistrator, RegistersByNameInOrderAndRefusesATakenName) {
  Log.clear();
  TModuleFactoryRegistrator registrator;
  const TNamedFactoryClass defaultFactory("default");
  const TNamedFactoryClass measurement("measurement");
  const TNamedFactoryClass secondDefault("default");
  registrator.RegisterFactory(defaultFactory);
  registrator.RegisterFactory(measurement);
  EXPECT_EQ(Log, (std::vector<std::string>{"preregister default", "filetypes default",
                                           "preregister measurement", "filetypes measurement"}));

  Log.clear();
  try {
    // Same name but another object: the name alone decides, and the check must come before
    // PreregisterEvents and RegisterFileTypes, or Log would not stay empty.
    registrator.RegisterFactory(secondDefault);
    FAIL();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "class already registered: default");
  }
  EXPECT_TRUE(Log.empty()) << "a refused class contributes nothing";
  ASSERT_EQ(registrator.GetFactoryCount(), 2);
  // Addresses are compared because the registrator refers to the caller's objects, which therefore
  // have to stay alive while it hands them out.
  EXPECT_EQ(&registrator.GetFactory(0), &defaultFactory);
  EXPECT_EQ(&registrator.GetFactory(1), &measurement);
  EXPECT_EQ(registrator.FindFactory("default"), &defaultFactory);
  EXPECT_EQ(registrator.FindFactory("Default"), nullptr) << "names are case-sensitive";
  EXPECT_EQ(registrator.FindFactory("slices"), nullptr);
}

TEST(ModuleFactoryRegistrator, UnregisteringTakesOutOnlyTheNamedClass) {
  TModuleFactoryRegistrator registrator;
  const TNamedFactoryClass first("default");
  const TNamedFactoryClass second("measurement");
  const TNamedFactoryClass third("slices");
  registrator.RegisterFactory(first);
  registrator.RegisterFactory(second);
  registrator.RegisterFactory(third);

  EXPECT_FALSE(registrator.UnregisterFactory("Measurement"));
  EXPECT_TRUE(registrator.UnregisterFactory("measurement"));
  EXPECT_FALSE(registrator.UnregisterFactory("measurement"));
  EXPECT_EQ(registrator.FindFactory("measurement"), nullptr);
  ASSERT_EQ(registrator.GetFactoryCount(), 2);
  // Removing index 1 moves the third class up from 2 to 1, so an index is not a lasting handle.
  EXPECT_EQ(&registrator.GetFactory(0), &first);
  EXPECT_EQ(&registrator.GetFactory(1), &third);
  EXPECT_EQ(registrator.FindFactory("slices"), &third);

  // The name is free again.
  registrator.RegisterFactory(second);
  EXPECT_EQ(registrator.FindFactory("measurement"), &second);
  // A class registered again goes to the end, here index 2, and not back to its former index 1.
  EXPECT_EQ(&registrator.GetFactory(2), &second);
}

TEST(ModuleFactoryRegistrator, TheBaseFactoryClassHasNoParentModule) {
  const TModuleFactoryClass& base = TModuleFactory::BaseClass();
  // The base is its own parent, so a walk up the parents has to stop by comparing with BaseClass
  // and would not meet a null.
  EXPECT_EQ(&base.GetParentFactoryClass(), &base);
  EXPECT_EQ(&base.GetModuleClass(), &TKorvaneModule_Virtual::BaseClass());
  const TNamedFactoryClass named("default");
  EXPECT_EQ(&named.GetParentFactoryClass(), &base);
  EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { base.Create(nullptr, nullptr); }),
            "abstract factory class");
}

TEST(ModuleFactoryRegistrator, AFactoryObjectIsMadeForOneModuleAndFreed) {
  Log.clear();
  ModuleEventHandler().Clear();
  EnsureWidgetApplication();
  TKorvaneModuleHandler handler(nullptr, nullptr, nullptr, nullptr);
  const TNamedFactoryClass defaultFactory("default");
  TKorvaneModule_Virtual* module = CreateModuleThroughFactory(defaultFactory, &handler, nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"create module", "factory freed"}));
  EXPECT_EQ(handler.FindModule(defaultFactory.GetModuleClass()), module);
  EXPECT_EQ(ModuleEventHandler().FindEvent("default_createnew")->GetGroup(), "default");

  Log.clear();
  // The handler still holds the module from the first call, so a second attempt for the same
  // module class raises.
  EXPECT_EQ(RaisedMessageOf<EKorvane>(
                [&] { CreateModuleThroughFactory(defaultFactory, &handler, nullptr); }),
            "Module already registered!");
  EXPECT_EQ(Log, (std::vector<std::string>{"create module", "factory freed"}))
      << "the factory object is freed also when creating raises";
  ModuleEventHandler().Clear();
}

TEST(ModuleFactory, AddFrameHandsTheFrameToTheFrameHandlerByName) {
  EnsureWidgetApplication();
  QStackedWidget panel;
  TModuleFrameHandler frames(&panel);
  // A null module handler is enough here because CreateModule, which would use it, is not called.
  TDefaultFactory factory(nullptr, &frames);
  auto* frame = new QWidget();
  factory.AddFrame(frame, "Default_Frame");
  EXPECT_EQ(frames.FindFrame("default_frame"), frame);
  // Case is ignored but the whole name must match: a leading part such as Default finds nothing.
  EXPECT_EQ(frames.FindFrame("Default"), nullptr);
}

}  // namespace
