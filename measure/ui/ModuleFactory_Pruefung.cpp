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

// These texts serve the tree popup, the main menu, the part popup and the tool button alike, so a
// change here reaches all four. The event name must stay equal to the one preregistered below and
// bound in RegisterPruefungEvents.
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

// Two of the workbench's events are announced under the factory's name: the creation of a plan and
// the update of the inspection points. Both get their handlers later, in RegisterPruefungEvents.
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

// The list of paths is passed on untouched and may be null, when the caller does not want to know
// what was added.
void TModuleFactoryClass_Pruefung::AddPopupMenuEntries(TKorvaneModule_Virtual* module,
                                                      std::vector<std::string>* paths) const {
  AddWorkbenchPopupEntry(Entries, module, paths);
}

void TModuleFactoryClass_Pruefung::AddToolbarEntries(TKorvaneModule_Virtual* module) const {
  AddWorkbenchToolButton(Entries, module);
}

// The registrar puts every event below into the one group. The lambdas hold plain pointers, so
// neither the module nor the frame may be freed while events of this group can still arrive.
void RegisterPruefungEvents(TKorvaneModule_Pruefung* module, TKorvanePruefungFrame* frame,
                            const std::string& group) {
  const TWorkbenchEventRegistrar events(group);
  // In the order of the workbench's event table.
  events.Integer("pruefung_setcurrentoption",
                 [module](int32_t id) { module->SetCurrentOption(id); });
  events.Simple("pruefung_deletecurrentoption", [module] { module->DeleteCurrentOption(); });
  events.Simple("pruefung_renamecurrentoption", [module] { module->RenameCurrentOption(); });
  // The sender is passed on here because the module works out from it which measurement is meant.
  // The other notify events below drop the sender and act on the module's own current state.
  events.Notify("pruefung_setcurrentmessung",
                [module](TObject* sender) { module->SetCurrentMessung(sender); });
  events.Simple("pruefung_removecurrentmessung", [module] { module->RemoveCurrentMessung(); });
  events.Integer("pruefung_selectmarking", [module](int32_t id) { module->SelectMarking(id); });
  events.Integer("pruefung_selectpruefpunkt",
                 [module](int32_t id) { module->SelectPruefpunkt(id); });
  events.Integer("pruefung_selectkennwert", [module](int32_t id) { module->SelectKennwert(id); });
  events.Notify("pruefung_createnew", [module](TObject*) { module->CreatePlan(); });
  events.Notify("pruefung_createpruefergebnis", [module](TObject*) { module->CreateResult(); });
  events.Notify("pruefung_removecurrentpruefergebnis",
                [module](TObject*) { module->RemoveResult(); });
  events.Integer("pruefung_selectcurrentpruefergebnis",
                 [module](int32_t id) { module->SelectCurrentErgebnis(id); });
  events.Notify("pruefung_addkennwert", [module](TObject*) { module->AddKennwert(); });
  events.Notify("pruefung_removecurrentkennwert",
                [module](TObject*) { module->RemoveCurrentKennwert(); });
  // The tab events go straight to the frame, as they only change what it shows. Everything that
  // touches plans, results or characteristic values goes through the module.
  events.Simple("pruefung_showbasetab", [frame] { frame->ShowBaseTab(); });
  events.Simple("pruefung_showdefinitiontab", [frame] { frame->ShowDefinitionTab(); });
  events.Simple("pruefung_showpruefpunkttab", [frame] { frame->ShowPruefpunktTab(); });
  events.Simple("pruefung_showkennwertetab", [frame] { frame->ShowKennwerteTab(); });
  events.Simple("pruefung_showkennwerttab", [frame] { frame->ShowKennwertTab(); });
  events.Simple("pruefung_showpruefentab", [frame] { frame->ShowPruefenTab(); });
  events.Simple("pruefung_showpruefergebnistab", [frame] { frame->ShowPruefergebnisTab(); });
  // This is the second preregistered event. It carries no argument, so the module updates whatever
  // it currently holds.
  events.Simple("pruefung_updatepruefpunkte", [module] { module->UpdatePruefpunkte(); });
  events.Simple("pruefung_updatemesswerte", [module] { module->UpdateMesswerte(); });
}

// The order is fixed by the dependencies: the frame is built on the module, and the events are
// bound to both. The group is the factory's name, so the frame and the events are filed under the
// same text, "pruefung".
TKorvaneModule_Virtual* TModuleFactory_Pruefung::CreateModule() {
  auto* module = dynamic_cast<TKorvaneModule_Pruefung*>(
      CreateWorkbenchModule(*this, ModuleFactoryClass_Pruefung()));
  auto* frame = new TKorvanePruefungFrame(nullptr, module);
  const std::string group = ModuleFactoryClass_Pruefung().GetName();
  RegisterPruefungEvents(module, frame, group);
  // The frame has no parent that would free it, so it must be handed over in either case.
  if (GetFrameHandler() != nullptr)
    AddFrame(frame, group);
  else
    module->KeepFrame(frame);  // no side frames in this program: the module frees it
  return module;
}

// A function-local static is built on first use, which avoids depending on the order in which
// static objects of different source files are initialised. Later calls return the same object.
const TModuleFactoryClass& ModuleFactoryClass_Pruefung() {
  static const TModuleFactoryClass_Pruefung factoryClass;
  return factoryClass;
}

// The option class is also registered by RegisterModuleFactory_Messung, so its registration has to
// bear being called twice, in whichever order the two workbenches are set up.
void RegisterModuleFactory_Pruefung() {
  RegisterPruefungOptionClass();
  RegisterOptionRow_Pruefung();
  // The lookup makes a repeated call harmless for the factory list. Its literal must stay equal to
  // GetName, or the factory would be added again.
  if (ModuleFactoryRegistrator().FindFactory("pruefung") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_Pruefung());
}
