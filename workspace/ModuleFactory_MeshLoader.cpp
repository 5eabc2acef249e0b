// The mesh loader's factory.
#include "workspace/ModuleFactory_MeshLoader.h"

#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "shell/KorvaneModuleHandler.h"
#include "workspace/Frame_Module_MeshLoader.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_MeshLoader.h"

// Creates the mesh loader below the module that the "default" factory stands for and ties it to
// the program through named events. Creation follows a fixed order: find the parent, add the
// module, register the loading event, then make the frame that the activation event captures. The
// parent module must therefore already exist in the same module handler.
std::unique_ptr<TModuleFactory> TModuleFactoryClass_MeshLoader::Create(
    TKorvaneModuleHandler* moduleHandler, TModuleFrameHandler* frameHandler) const {
  return std::make_unique<TModuleFactory_MeshLoader>(moduleHandler, frameHandler);
}

const TKorvaneModuleClass& TModuleFactoryClass_MeshLoader::GetModuleClass() const {
  return ModuleClassOf<TKorvaneModule_MeshLoader>();
}

const TModuleFactoryClass& TModuleFactoryClass_MeshLoader::GetParentFactoryClass() const {
  return ModuleFactoryClass_Default();
}

TKorvaneModule_Virtual* TModuleFactory_MeshLoader::CreateModule() {
  const TModuleFactoryClass* parentClass = ModuleFactoryRegistrator().FindFactory("default");
  if (parentClass == nullptr) throw EKorvane("main class does not exist");
  // A registered factory does not prove that its module was created, so the handler is searched
  // for the module itself.
  TKorvaneModule_Virtual* parent = GetModuleHandler()->FindModule(parentClass->GetModuleClass());
  if (parent == nullptr) throw EKorvane("parent does not exist");
  auto* module = static_cast<TKorvaneModule_MeshLoader*>(
      GetModuleHandler()->AddModule(ModuleClassOf<TKorvaneModule_MeshLoader>(), parent));
  TModuleEventHandler& events = ModuleEventHandler();
  const std::string group = "meshloader";
  // The handler keeps a bare pointer to the module, so this event may be called only while the
  // module lives.
  events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                           "meshloader_loadfile",
                           [module](const std::string& name) { module->LoadPreview(name); }),
                       group);
  TMeshLoaderFrame* frame = nullptr;
  if (GetFrameHandler() != nullptr) frame = new TMeshLoaderFrame(nullptr, module);
  // Registered even without a frame handler: the captured pointer is then null and the event does
  // nothing, so a caller need not know whether there is a window.
  events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("meshloader_onactivation",
                                                            [frame] {
                                                              if (frame != nullptr)
                                                                frame->OnActivation();
                                                            }),
                       group);
  if (frame != nullptr) AddFrame(frame, "meshloader");
  return module;
}

const TModuleFactoryClass& ModuleFactoryClass_MeshLoader() {
  static const TModuleFactoryClass_MeshLoader factoryClass;
  return factoryClass;
}

void RegisterModuleFactory_MeshLoader() {
  if (ModuleFactoryRegistrator().FindFactory("meshloader") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_MeshLoader());
}
