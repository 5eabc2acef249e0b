// The inspection workbench's factory.
#include "measure/ui/ModuleFactory_Pruefung.h"

#include "foundation/QMS_ModuleEvents.h"
#include "measure/ui/WorkbenchModules.h"
#include "workspace/ModuleFactory_default.h"

namespace {

const TWorkbenchEntryPoints Entries{"TESTING_PREREGISTER_MENU", "modul_pruefung",
                                    "pruefung_createnew", "TOOLBARHINT_TESTING", "pruefung_new",
                                    "pruefung_new"};

}  // namespace

std::unique_ptr<TModuleFactory> TModuleFactoryClass_Pruefung::Create(
    TKorvaneModuleHandler* moduleHandler, TModuleFrameHandler* frameHandler) const {
  return std::make_unique<TModuleFactory_Pruefung>(moduleHandler, frameHandler);
}

const TKorvaneModuleClass& TModuleFactoryClass_Pruefung::GetModuleClass() const {
  return ModuleClassOf<TKorvaneModule_Pruefung>();
}

const TModuleFactoryClass& TModuleFactoryClass_Pruefung::GetParentFactoryClass() const {
  return ModuleFactoryClass_Default();
}

void TModuleFactoryClass_Pruefung::PreregisterEvents() const {
  ModuleEventHandler().PreregisterEventName("pruefung_updatepruefpunkte", GetName());
  ModuleEventHandler().PreregisterEventName("pruefung_createnew", GetName());
}

void TModuleFactoryClass_Pruefung::AddTreeContextPopupEntries(const std::string& popupName,
                                                             QMenu* menu, TKorvaneEngine* engine,
                                                             TModuleIconList* icons) const {
  AddWorkbenchTreePopupItem(Entries, popupName, menu, engine, icons);
}

void TModuleFactoryClass_Pruefung::AddMainMenuEntries(TKorvaneModule_Virtual* module) const {
  AddWorkbenchMainMenuEntry(Entries, module);
}

void TModuleFactoryClass_Pruefung::AddPopupMenuEntries(TKorvaneModule_Virtual* module,
                                                      std::vector<std::string>* paths) const {
  AddWorkbenchPopupEntry(Entries, module, paths);
}

void TModuleFactoryClass_Pruefung::AddToolbarEntries(TKorvaneModule_Virtual* module) const {
  AddWorkbenchToolButton(Entries, module);
}

TKorvaneModule_Virtual* TModuleFactory_Pruefung::CreateModule() {
  return CreateWorkbenchModule(*this, ModuleFactoryClass_Pruefung(), PruefungEvents());
}

const TModuleFactoryClass& ModuleFactoryClass_Pruefung() {
  static const TModuleFactoryClass_Pruefung factoryClass;
  return factoryClass;
}

void RegisterModuleFactory_Pruefung() {
  if (ModuleFactoryRegistrator().FindFactory("pruefung") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_Pruefung());
}
