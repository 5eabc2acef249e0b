// The main module's factory.
#include "workspace/ModuleFactory_korvane.h"

#include "shell/ExtensionHandler.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/SettingGUIHandler_korvane.h"
#include "workspace/Module_korvane.h"

// Creates the main module at the root of the module tree and announces the program's setting pages
// and project file types. The module is added with a null parent, unlike those of the other
// factories, which look up their parent by factory name. Its events are registered right after it
// is added, before the caller gets it.
std::unique_ptr<TModuleFactory> TModuleFactoryClass_korvane::Create(
    TKorvaneModuleHandler* moduleHandler, TModuleFrameHandler* frameHandler) const {
  return std::make_unique<TModuleFactory_korvane>(moduleHandler, frameHandler);
}

const TKorvaneModuleClass& TModuleFactoryClass_korvane::GetModuleClass() const {
  return ModuleClassOf<TKorvaneModule_korvane>();
}

void TModuleFactoryClass_korvane::AddSettingsNodes(TGUISettingHandler& root) const {
  TModuleFactoryClass::AddSettingsNodes(root);
  AddProgramSettingPages(root);
}

void TModuleFactoryClass_korvane::RegisterFileTypes() const {
  struct TFileType {
    const char* Extension;
    const char* FilterKey;
    const char* DescriptionKey;
    uint8_t Kind;
  };
  // korvane neither reads nor writes a network project's file: its type is known by name
  // only, so that no open dialog offers a file that korvane would then refuse.
  const TFileType types[] = {
      {"netproject", "FILEFILTER_NETPROJECT", "FILEDESCRIPTION_NETPROJECT", ExtensionKindNone},
      {"morlproject", "FILEFILTER_MORLPROJECT", "FILEDESCRIPTION_MORLPROJECT", ExtensionKindBoth},
  };
  // The owner name comes from GetName(), so it always agrees with the name the registrator is
  // searched for.
  for (const TFileType& type : types) {
    TExtension* extension =
        ExtensionHandler().AddExtension(type.Extension, type.FilterKey,
                                        std::string("*.") + type.Extension, GetName(),
                                        type.DescriptionKey, type.Kind);
    extension->AddGroup("allknown");
  }
}

TKorvaneModule_Virtual* TModuleFactory_korvane::CreateModule() {
  // The cast relies on AddModule creating an object of exactly the class it is given here; the two
  // have to be changed together.
  auto* module = static_cast<TKorvaneModule_korvane*>(
      GetModuleHandler()->AddModule(ModuleClassOf<TKorvaneModule_korvane>(), nullptr));
  module->RegisterEvents();
  return module;
}

const TModuleFactoryClass& ModuleFactoryClass_korvane() {
  static const TModuleFactoryClass_korvane factoryClass;
  return factoryClass;
}

void RegisterModuleFactory_korvane() {
  // The search by name makes repeated calls harmless: the second one finds the factory and
  // registers nothing.
  if (ModuleFactoryRegistrator().FindFactory("korvane") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_korvane());
}
