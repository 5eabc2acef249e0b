// The boolean workbench's factory.
#include "boolean3d/ui/ModuleFactory_BooleanModule.h"

#include "boolean3d/ui/Frame_Module_Boolean.h"
#include "boolean3d/ui/Module_Boolean.h"
#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "shell/KorvaneModuleHandler.h"
#include "workspace/ModuleFactory_default.h"

// Each call makes a new factory bound to the two handlers. A null frameHandler is allowed:
// CreateModule then makes the module without a side panel.
std::unique_ptr<TModuleFactory> TModuleFactoryClass_Boolean::Create(
    TKorvaneModuleHandler* moduleHandler, TModuleFrameHandler* frameHandler) const {
  return std::make_unique<TModuleFactory_Boolean>(moduleHandler, frameHandler);
}

const TKorvaneModuleClass& TModuleFactoryClass_Boolean::GetModuleClass() const {
  return ModuleClassOf<TKorvaneModule_Boolean>();
}

const TModuleFactoryClass& TModuleFactoryClass_Boolean::GetParentFactoryClass() const {
  return ModuleFactoryClass_Default();
}

// Both lookups come before AddModule, so when the default factory or its module is absent the
// exception leaves the module handler unchanged.
TKorvaneModule_Virtual* TModuleFactory_Boolean::CreateModule() {
  const TModuleFactoryClass* main = ModuleFactoryRegistrator().FindFactory("default");
  if (main == nullptr) throw EKorvane("main class does not exist");
  TKorvaneModule_Virtual* parent = GetModuleHandler()->FindModule(main->GetModuleClass());
  if (parent == nullptr) throw EKorvane("parent does not exist");
  // The cast relies on AddModule making an object of exactly the class it was given.
  auto* module = static_cast<TKorvaneModule_Boolean*>(
      GetModuleHandler()->AddModule(ModuleClassOf<TKorvaneModule_Boolean>(), parent));
  // Without a frame no events are bound either, because each handler below works on the frame.
  if (GetFrameHandler() == nullptr) return module;
  auto* frame = new TBooleanOperationFrame(nullptr, module);
  TModuleEventHandler& events = ModuleEventHandler();
  const std::string group = ModuleFactoryClass_Boolean().GetName();
  // The handlers hold the bare frame pointer, so the frame has to live as long as the events of
  // this group stay registered.
  events.RegisterEvent(
      std::make_unique<TModuleNotifyEvent>("boolean_onmoduleactivate",
                                           [frame](TObject*) { frame->ModuleActivated(); }),
      group);
  events.RegisterEvent(
      std::make_unique<TModuleStringValueEvent>(
          "boolean_log", [frame](const std::string& text) { frame->AddLogLine(text); }),
      group);
  events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("boolean_updatestatus",
                                                            [frame] { frame->UpdateStatus(); }),
                       group);
  AddFrame(frame, "boolean");
  return module;
}

// The static object is built on the first call and stays until the program ends, so the
// registrator can keep the reference.
const TModuleFactoryClass& ModuleFactoryClass_Boolean() {
  static const TModuleFactoryClass_Boolean factoryClass;
  return factoryClass;
}

void RegisterModuleFactory_Boolean() {
  RegisterFrameDefaults_Boolean(ConfigHandler());
  // Only the registration is guarded by the name test; the frame's settings are declared again on
  // every call.
  if (ModuleFactoryRegistrator().FindFactory("boolean") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_Boolean());
}
