// The inspection workbench's factory.
#include "measure/ui/ModuleFactory_Pruefung.h"

#include "foundation/QMS_ModuleEvents.h"
#include "measure/ui/Frame_Pruefung.h"
#include "measure/ui/KorvaneModule_Pruefung.h"
#include "measure/ui/KorvaneTreeHandler_Option_Pruefung.h"
#include "measure/ui/ModuleOption_Pruefung.h"
#include "measure/ui/WorkbenchModules.h"

#include <functional>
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

void RegisterPruefungEvents(TKorvaneModule_Pruefung* module, TKorvanePruefungFrame* frame,
                            const std::string& group) {
  TModuleEventHandler& events = ModuleEventHandler();
  const auto simple = [&](const char* name, std::function<void()> handler) {
    events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(name, std::move(handler)), group);
  };
  const auto notify = [&](const char* name, std::function<void(TObject*)> handler) {
    events.RegisterEvent(std::make_unique<TModuleNotifyEvent>(name, std::move(handler)), group);
  };
  const auto integer = [&](const char* name, std::function<void(int32_t)> handler) {
    events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(name, std::move(handler)), group);
  };
  // In the order of the workbench's event table.
  integer("pruefung_setcurrentoption", [module](int32_t id) { module->SetCurrentOption(id); });
  simple("pruefung_deletecurrentoption", [module] { module->DeleteCurrentOption(); });
  simple("pruefung_renamecurrentoption", [module] { module->RenameCurrentOption(); });
  notify("pruefung_setcurrentmessung", [module](TObject* sender) { module->SetCurrentMessung(sender); });
  simple("pruefung_removecurrentmessung", [module] { module->RemoveCurrentMessung(); });
  integer("pruefung_selectmarking", [module](int32_t id) { module->SelectMarking(id); });
  integer("pruefung_selectpruefpunkt", [module](int32_t id) { module->SelectPruefpunkt(id); });
  integer("pruefung_selectkennwert", [module](int32_t id) { module->SelectKennwert(id); });
  notify("pruefung_createnew", [module](TObject*) { module->CreatePlan(); });
  notify("pruefung_createpruefergebnis", [module](TObject*) { module->CreateResult(); });
  notify("pruefung_removecurrentpruefergebnis", [module](TObject*) { module->RemoveResult(); });
  integer("pruefung_selectcurrentpruefergebnis",
          [module](int32_t id) { module->SelectCurrentErgebnis(id); });
  notify("pruefung_addkennwert", [module](TObject*) { module->AddKennwert(); });
  notify("pruefung_removecurrentkennwert", [module](TObject*) { module->RemoveCurrentKennwert(); });
  simple("pruefung_showbasetab", [frame] { frame->ShowBaseTab(); });
  simple("pruefung_showdefinitiontab", [frame] { frame->ShowDefinitionTab(); });
  simple("pruefung_showpruefpunkttab", [frame] { frame->ShowPruefpunktTab(); });
  simple("pruefung_showkennwertetab", [frame] { frame->ShowKennwerteTab(); });
  simple("pruefung_showkennwerttab", [frame] { frame->ShowKennwertTab(); });
  simple("pruefung_showpruefentab", [frame] { frame->ShowPruefenTab(); });
  simple("pruefung_showpruefergebnistab", [frame] { frame->ShowPruefergebnisTab(); });
  simple("pruefung_updatepruefpunkte", [module] { module->UpdatePruefpunkte(); });
  simple("pruefung_updatemesswerte", [module] { module->UpdateMesswerte(); });
}

TKorvaneModule_Virtual* TModuleFactory_Pruefung::CreateModule() {
  auto* module = dynamic_cast<TKorvaneModule_Pruefung*>(
      CreateWorkbenchModule(*this, ModuleFactoryClass_Pruefung()));
  auto* frame = new TKorvanePruefungFrame(nullptr, module);
  const std::string group = ModuleFactoryClass_Pruefung().GetName();
  RegisterPruefungEvents(module, frame, group);
  if (GetFrameHandler() != nullptr)
    AddFrame(frame, group);
  else
    module->KeepFrame(frame);  // no side frames in this program: the module frees it
  return module;
}

const TModuleFactoryClass& ModuleFactoryClass_Pruefung() {
  static const TModuleFactoryClass_Pruefung factoryClass;
  return factoryClass;
}

void RegisterModuleFactory_Pruefung() {
  RegisterPruefungOptionClass();
  RegisterOptionRow_Pruefung();
  if (ModuleFactoryRegistrator().FindFactory("pruefung") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_Pruefung());
}
