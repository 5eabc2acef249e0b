// The measurement workbench's factory.
#include "measure/ui/ModuleFactory_Messung.h"

#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "measure/ui/KorvaneTreeHandler_Option_Messung.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "measure/ui/ModuleOption_Pruefung.h"


#include <functional>
#include "measure/ui/Frame_Messung.h"
#include "measure/ui/KorvaneModule_Messung.h"
#include "measure/ui/MessungSettings.h"
#include "measure/ui/WorkbenchModules.h"
#include "shell/SettingGUIHandler.h"
#include "workspace/ModuleFactory_default.h"

namespace {

// One set of texts feeds the tree popup, the main menu, the part popup and the tool button. The
// event name in it also appears in PreregisterEvents and in CreateModule, so a rename has to be
// made in all three places or the entries would send an event nobody handles.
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

// Only the creating event is announced here, under the factory's name. Its handler and those of
// the other events are bound in CreateModule, when a module and a frame exist to receive them.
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

// The base class adds its nodes first, so the measurement page comes after them. The page is moved
// into the root, which owns it from then on.
void TModuleFactoryClass_Messung::AddSettingsNodes(TGUISettingHandler& root) const {
  TModuleFactoryClass::AddSettingsNodes(root);
  root.AddModuleNode(std::make_unique<TGUISettingHandlerModule_Messung>());
}

// The module comes first because the frame is built on it, and both have to exist before the
// events are bound: the handlers capture the two raw pointers. Module and frame must therefore
// outlive the registrations of this group.
TKorvaneModule_Virtual* TModuleFactory_Messung::CreateModule() {
  auto* module = dynamic_cast<TKorvaneModule_Messung*>(
      CreateWorkbenchModule(*this, ModuleFactoryClass_Messung()));
  auto* frame = new TMessungFrame(nullptr, module);
  TModuleEventHandler& events = ModuleEventHandler();
  const std::string group = ModuleFactoryClass_Messung().GetName();
  const TWorkbenchEventRegistrar registrar(group);
  // In the order of the workbench's event table.
  registrar.Notify("messung_createnew", [module](TObject*) { module->CreateMeasurement(); });
  registrar.Simple("messung_deletemessung", [module] { module->DeleteMeasurement(); });
  registrar.Simple("messung_rename", [module] { module->RenameMeasurement(); });
  registrar.Simple("messung_showmessung", [frame] { frame->ShowMessung(); });
  registrar.Integer("messung_setcurrentoption",
                    [module](int32_t id) { module->SetCurrentOption(id); });
  registrar.Integer("messung_selectmarking", [module](int32_t id) { module->SelectMarking(id); });
  registrar.Integer("messung_editmarking", [module](int32_t id) { module->EditMarking(id); });
  registrar.Integer("messung_deletemarking", [module](int32_t id) { module->DeleteMarking(id); });
  registrar.Simple("messung_updatemessungen", [module] { module->UpdateMarkings(); });
  // Handlers that only concern the side panel go to the frame, the others to the module. The id is
  // passed on unchanged in either case.
  registrar.Integer("messung_updateinfotext", [frame](int32_t id) { frame->UpdateInfoText(id); });
  registrar.Integer("messung_setcurrentmarking",
                    [frame](int32_t id) { frame->SetCurrentMarking(id); });
  // This event returns a text by filling the string its sender passes in. It is registered with
  // the event handler directly, but under the same group as the rest, so that it belongs to the
  // same set of registrations.
  events.RegisterEvent(std::make_unique<TModuleGetTextEvent>(
                           "messung_getmarkingmemotext",
                           [frame](std::string& text) { frame->GetMarkingMemoText(text); }),
                       group);
  registrar.Simple("messung_lockview", [module] { module->LockView(); });
  registrar.Simple("messung_unlockview", [module] { module->UnlockView(); });
  // The frame was built with a null parent, so one of these two branches has to take charge of it.
  if (GetFrameHandler() != nullptr)
    AddFrame(frame, group);
  else
    module->KeepFrame(frame);  // no side frames in this program: the module frees it
  return module;
}

// The object is built on the first call and stays the same one until the program ends, so the
// reference given to the registrator remains usable.
const TModuleFactoryClass& ModuleFactoryClass_Messung() {
  static const TModuleFactoryClass_Messung factoryClass;
  return factoryClass;
}

// The settings get their defaults first, because the constructor of a measurement reads its modes
// and digits from them. The factory comes last, when the option classes and the tree row it relies
// on are in place.
void RegisterModuleFactory_Messung() {
  RegisterMessungDefaults(ConfigHandler());
  RegisterMessungOptionClass();
  RegisterPruefungOptionClass();
  RegisterOptionRow_Messung();
  // The literal is the text GetName returns. The lookup keeps a repeated call from adding the
  // factory twice.
  if (ModuleFactoryRegistrator().FindFactory("messung") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_Messung());
}
