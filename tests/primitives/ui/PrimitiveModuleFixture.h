// The primitive creator and gallery made through their factories under the main module and the
// parts workspace, on a recording GL with an engine class that draws nothing, with side frames
// in a stack and the gallery's content frame in a content-frame handler.
#pragma once

#include "foundation/Config.h"
#include "foundation/ConfigDefaults.h"
#include "foundation/CrashLogger.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/QMS_ModuleEvents.h"
#include "primitives/ui/ModuleFactory_QGPrimitives.h"
#include "primitives/ui/Module_QGPrimitiveList.h"
#include "primitives/ui/Module_QGPrimitives.h"
#include "render/OGLconfig.h"
#include "render/OGLrenderEngine.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_SharedOGLModels.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFrameHandler.h"
#include "tests/primitives/PrimitiveTestSupport.h"
#include "tests/render/ModelTestGL.h"
#include "tests/render/QuietEngine.h"
#include "tests/shell/WidgetApplication.h"
#include "workspace/Engine_Default.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/ModuleFactory_korvane.h"
#include "workspace/Module_Default.h"
#include "workspace/Module_korvane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStackedWidget>

#include <memory>
#include <string>
#include <vector>

// Runs primitive modules headlessly: SetUp fills process-wide registries and configuration, builds
// the module handler over hidden Qt widgets, and stands in for the main window by registering the
// events that open, activate and show modules. A test then drives modules through the event bus,
// calls Idle to drain what was queued, and inspects module objects or the recorded messages and
// activations. The bus, message handler, engine registry and mesh stores outlive a test, so
// TearDown has to undo them while the fixture's members still exist.
class PrimitiveModules : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    LoadEnglish();
    TConfigHandler& config = ConfigHandler();
    RegisterModuleDefaults_korvane(config);
    RegisterModuleDefaults_Default(config);
    RegisterEngine_Default(config);
    RegisterOGLConfigDefaults(config);
    RegisterShortcutDefaults(config);
    // The registry is shared by the process, so it is emptied before this fixture's own engine
    // class goes in.
    TOGLrenderEngineRegistry::ClearEngineClasses();
    TOGLrenderEngineRegistry::Initialize(nullptr);
    TOGLrenderEngineRegistry::RegisterEngineClass(EngineClass);
    GetOGLConfig().useenhancedengine = false;
    RegisterModuleFactory_korvane();
    RegisterModuleFactory_Default();
    RegisterModuleFactory_QGPrimitives();
    RegisterModuleFactory_QGPrimitiveList();
    // The registration preregistered the creator's event once for the process; each test
    // starts with a bus of its own.
    ModuleFactoryClass_QGPrimitives().PreregisterEvents();
    // An installed logger is kept, and TearDown leaves it in place, so later tests in the process
    // reuse it.
    if (GetCrashLogger() == nullptr) SetCrashLogger(std::make_unique<TCrashLogger>());
    // Every message dialog is answered with mrOk at once, so no test waits for a user. The lambda
    // captures this, which is why TearDown has to replace it before the fixture is destroyed.
    SetMessageDialogHandler([this](const std::string& text, uint8_t, uint16_t) {
      Messages.push_back(text);
      return mrOk;
    });
    SideStack = std::make_unique<QStackedWidget>();
    ContentStack = std::make_unique<QStackedWidget>();
    SideFrames = std::make_unique<TModuleFrameHandler>(SideStack.get());
    ContentFrames = std::make_unique<TModuleContentFrameHandler>(ContentStack.get());
    ToolbarHost = std::make_unique<QWidget>();
    Handler = std::make_unique<TKorvaneModuleHandler>(ToolbarHost.get(), nullptr, nullptr,
                                                      ContentFrames.get());
    CreateModuleThroughFactory(ModuleFactoryClass_korvane(), Handler.get(), nullptr);
    Workspace = static_cast<TKorvaneModule_Default*>(
        CreateModuleThroughFactory(ModuleFactoryClass_Default(), Handler.get(), nullptr));
    Workspace->NewProject();
    // What the main window does for "activatemodule", "openmodule" and "showcurrentframe".
    const auto open = [this](const std::string& name) -> TKorvaneModule_Virtual* {
      // An unknown name yields null. A module already held by the handler is returned as is, so
      // opening "qg_primitives" twice creates it once; only the first call reaches the factory,
      // with SideFrames as its frame handler.
      const TModuleFactoryClass* factory = ModuleFactoryRegistrator().FindFactory(name);
      if (factory == nullptr) return nullptr;
      if (TKorvaneModule_Virtual* module = Handler->FindModule(factory->GetModuleClass()))
        return module;
      return CreateModuleThroughFactory(*factory, Handler.get(), SideFrames.get());
    };
    TModuleEventHandler& events = ModuleEventHandler();
    events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                             "openmodule", [open](const std::string& name) { open(name); }),
                         "test");
    // The name is recorded before the lookup, so Activated also lists names that no factory
    // answers to. Unlike "openmodule", this makes the module the active one.
    events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                             "activatemodule",
                             [this, open](const std::string& name) {
                               Activated.push_back(name);
                               if (TKorvaneModule_Virtual* module = open(name))
                                 Handler->ActivateModule(module);
                             }),
                         "test");
    // The active module is dereferenced directly, so one must be active when this event fires.
    events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("showcurrentframe",
                                                              [this] {
                                                                std::string name;
                                                                Handler->GetActiveModule()
                                                                    ->GetFrameName(name);
                                                                SideFrames->ShowFrame(name);
                                                              }),
                         "test");
  }
  void TearDown() override {
    SetMessageDialogHandler({});
    // Teardown runs from user to used: the handler was given raw pointers to ContentFrames and
    // ToolbarHost, and the frame handlers raw pointers to their stacks, so each goes before what
    // it points to.
    Handler.reset();
    SideFrames.reset();
    ContentFrames.reset();
    SideStack.reset();
    ContentStack.reset();
    ToolbarHost.reset();
    // The registered lambdas capture this and reach Handler and SideFrames, so none may stay on
    // the bus after the test.
    ModuleEventHandler().Clear();
    FreeMeshTreeHandler();
    FreeSharedOGLModels();
    FreeMeshManager();
    TOGLrenderEngineRegistry::Finalize();
    TOGLrenderEngineRegistry::ClearEngineClasses();
    // Sets the flag to true whatever it was before SetUp.
    GetOGLConfig().useenhancedengine = true;
  }

  // Fires what the idle pass would fire.
  static void Idle() {
    // Handling an event may queue further ones, hence repeated passes. The limit of five keeps
    // events that requeue themselves from looping forever; an empty queue costs no pass, but Qt
    // events are still processed.
    for (int i = 0; i < 5 && ModuleEventHandler().GetQueueCount() > 0; ++i)
      ModuleEventHandler().ProcessQueue();
    QApplication::processEvents();
  }

  template <class TModule>
  TModule* Find() {
    // Gives null both when the handler has no such module and when the cast fails, so tests can
    // use it to check that a module is absent.
    return dynamic_cast<TModule*>(Handler->FindModule(ModuleClassOf<TModule>()));
  }
  // The creator, made through the bus as the gallery makes it, with the primitive current.
  TModule_QGPrimitives* OpenCreator(const std::string& primitive) {
    // Activation comes first because it creates the module if needed, before the primitive is
    // named to it. Idle then delivers whatever the two calls queued, so the lookup sees the
    // settled state.
    ModuleEventHandler().CallStringValue("activatemodule", "qg_primitives");
    ModuleEventHandler().CallStringValue("qg_primitives_setcurrententity", primitive);
    Idle();
    return Find<TModule_QGPrimitives>();
  }

  // Members are destroyed in reverse order, so the store outlasts everything declared below it.
  TScopedPrimitiveStore Store;
  TModelTestGL GL;
  // Registered in SetUp and removed from the registry in TearDown, before this member is
  // destroyed.
  TQuietEngineClass EngineClass;
  // Made once the application exists.
  std::unique_ptr<QStackedWidget> SideStack;
  std::unique_ptr<QStackedWidget> ContentStack;
  std::unique_ptr<QWidget> ToolbarHost;
  std::unique_ptr<TModuleFrameHandler> SideFrames;
  std::unique_ptr<TModuleContentFrameHandler> ContentFrames;
  std::unique_ptr<TKorvaneModuleHandler> Handler;
  // Set in SetUp and not reset in TearDown, so use it only within the test body.
  TKorvaneModule_Default* Workspace = nullptr;
  // Dialog texts in the order they were raised.
  std::vector<std::string> Messages;
  std::vector<std::string> Activated;
};
