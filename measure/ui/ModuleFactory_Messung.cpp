// The measurement workbench's factory.
#include "measure/ui/ModuleFactory_Messung.h"

#include "foundation/QMS_ModuleEvents.h"
#include "measure/ui/WorkbenchModules.h"
#include "workspace/ModuleFactory_default.h"

namespace {

const TWorkbenchEntryPoints Entries{"MEASUREMENT_PREREGISTER_MENU", "modul_messung",
                                    "messung_createnew", "TOOLBARHINT_MESSUNG", "messung_new",
                                    "messung_new"};

}  // namespace

std::unique_ptr<TModuleFactory> TModuleFactoryClass_Messung::Create(
    TKorvaneModuleHandler* moduleHandler, TModuleFrameHandler* frameHandler) const {
  return std::make_unique<TModuleFactory_Messung>(moduleHandler, frameHandler);
}

const TKorvaneModuleClass& TModuleFactoryClass_Messung::GetModuleClass() const {
  return ModuleClassOf<TKorvaneModule_Messung>();
}

const TModuleFactoryClass& TModuleFactoryClass_Messung::GetParentFactoryClass() const {
  return ModuleFactoryClass_Default();
}

void TModuleFactoryClass_Messung::PreregisterEvents() const {
  ModuleEventHandler().PreregisterEventName("messung_createnew", GetName());
}

void TModuleFactoryClass_Messung::AddTreeContextPopupEntries(const std::string& popupName,
                                                             QMenu* menu, TKorvaneEngine* engine,
                                                             TModuleIconList* icons) const {
  AddWorkbenchTreePopupItem(Entries, popupName, menu, engine, icons);
}

void TModuleFactoryClass_Messung::AddMainMenuEntries(TKorvaneModule_Virtual* module) const {
  AddWorkbenchMainMenuEntry(Entries, module);
}

void TModuleFactoryClass_Messung::AddPopupMenuEntries(TKorvaneModule_Virtual* module,
                                                      std::vector<std::string>* paths) const {
  AddWorkbenchPopupEntry(Entries, module, paths);
}

void TModuleFactoryClass_Messung::AddToolbarEntries(TKorvaneModule_Virtual* module) const {
  AddWorkbenchToolButton(Entries, module);
}

TKorvaneModule_Virtual* TModuleFactory_Messung::CreateModule() {
  return CreateWorkbenchModule(*this, ModuleFactoryClass_Messung(), MessungEvents());
}

const TModuleFactoryClass& ModuleFactoryClass_Messung() {
  static const TModuleFactoryClass_Messung factoryClass;
  return factoryClass;
}

void RegisterModuleFactory_Messung() {
  if (ModuleFactoryRegistrator().FindFactory("messung") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_Messung());
}
