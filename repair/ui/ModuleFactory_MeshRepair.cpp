// The mesh repair workbench's factory.
#include "repair/ui/ModuleFactory_MeshRepair.h"

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "repair/ui/Frame_Module_MeshRepair.h"
#include "repair/ui/MeshRepairSettings.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "repair/ui/Module_MeshRepair.h"
#include "scene/KorvaneEngine.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "workspace/ModuleFactory_default.h"

#include <QMenu>

namespace {

// Ties the repair of a part to the shell in two stages. At program start one static factory class
// object is registered; its menu, popup and tool bar entries refer to the repair only by an event
// name. When the module is opened, CreateModule adds it below the open module of the factory
// "default", builds its frame and registers the events, whose handlers call straight into the
// module or the frame. Entries and handlers meet only in the event name, so CreateEvent and the
// literal in RegisterEvents must stay equal.
TModuleEventHandler& Events() { return ModuleEventHandler(); }

constexpr int32_t AtEnd = 1000000;
const char* const CaptionKey = "MESHREPAIR_PREREGISTER_MENU";
const char* const Icon = "modul_meshrepair";
const char* const CreateEvent = "meshrepair_createnew";
// The doubled backslash stands for a single one, so the path reads extras\meshrepair_new. The main
// menu and the part popup both use it.
const char* const EntryPath = "extras\\meshrepair_new";

// The events of the workbench in registration order.
void RegisterEvents(TKorvaneModule_MeshRepair* module, TMeshRepairFrame* frame,
                    const std::string& group) {
  // The helpers differ only in the handler signature they wrap. They capture the group by
  // reference, which holds because they are used only inside this call. The stored handlers
  // outlive the call and carry copies of the raw module and frame pointers, so they may be fired
  // only while those objects exist.
  const auto simple = [&](const char* name, std::function<void()> f) {
    Events().RegisterEvent(std::make_unique<TModuleSimpleEvent>(name, std::move(f)), group);
  };
  const auto notify = [&](const char* name, std::function<void(TObject*)> f) {
    Events().RegisterEvent(std::make_unique<TModuleNotifyEvent>(name, std::move(f)), group);
  };
  const auto integer = [&](const char* name, std::function<void(int32_t)> f) {
    Events().RegisterEvent(std::make_unique<TModuleIntValueEvent>(name, std::move(f)), group);
  };
  const auto object = [&](const char* name, std::function<TObject*()> f) {
    Events().RegisterEvent(std::make_unique<TModuleObjectEvent>(name, std::move(f)), group);
  };
  const auto none = [] {};
  notify("meshrepair_createnew", [module](TObject*) { module->CreateNewRepair(); });
  simple("meshrepair_deleterepair", [module] { module->DeleteRepair(); });
  notify("meshrepair_applyrepair", [module](TObject*) { module->ApplyRepair(); });
  simple("meshrepair_showrepair", [frame] { frame->ShowRepair(); });
  integer("meshrepair_setcurrentoption", [module](int32_t id) { module->SetCurrentOption(id); });
  simple("meshrepair_updatecurrentmeshrepairstats", [frame] { frame->RefreshStatistics(); });
  simple("meshrepair_refreshautoupdatecheckbox", [frame] { frame->RefreshAutoUpdateCheckBox(); });
  simple("meshrepair_refreshhighlighterrorscheckbox", none);
  simple("meshrepair_refreshshowtriangles", [frame] { frame->RefreshShowTriangles(); });
  simple("meshrepair_updatetoolbarenabledtools", [module] { module->UpdateSelectionTools(); });
  simple("meshrepair_updatemodeltree", [module] { module->UpdateEngineModelLists(); });
  object("meshrepair_getrepairactionhandler",
         [module]() -> TObject* { return &module->GetRepairActionHandler(); });
  object("meshrepair_getcurrentmeshrepairoption",
         [module]() -> TObject* { return module->GetCurrentOption(); });
  integer("meshrepair_onshellclick", [](int32_t) {});
  simple("meshrepair_clearshellselection", none);
  simple("meshrepair_setallshellselection", none);
  simple("meshrepair_toggleshellselection", none);
  integer("meshrepair_removerepairaction", [frame](int32_t id) { frame->RemoveActionRow(id); });
  notify("meshrepair_importdraggedfiles", [](TObject*) {});
  simple("meshrepair_updateview", [frame] { frame->UpdateView(); });
}

}  // namespace

// The frame handler may be null; CreateModule then leaves the frame with the module.
std::unique_ptr<TModuleFactory> TModuleFactoryClass_MeshRepair::Create(
    TKorvaneModuleHandler* moduleHandler, TModuleFrameHandler* frameHandler) const {
  return std::make_unique<TModuleFactory_MeshRepair>(moduleHandler, frameHandler);
}

const TKorvaneModuleClass& TModuleFactoryClass_MeshRepair::GetModuleClass() const {
  return ModuleClassOf<TKorvaneModule_MeshRepair>();
}

// CreateModule finds its parent separately, by the name "default", so a change of parent has to be
// made in both places.
const TModuleFactoryClass& TModuleFactoryClass_MeshRepair::GetParentFactoryClass() const {
  return ModuleFactoryClass_Default();
}

// Announces just the event that the menu and tool bar entries fire. Its handler arrives later,
// when CreateModule calls RegisterEvents with the same factory name as group.
void TModuleFactoryClass_MeshRepair::PreregisterEvents() const {
  ModuleEventHandler().PreregisterEventName(CreateEvent, GetName());
}

// The tests run from left to right, so the engine is asked whether it accepts parts only after it
// is known not to be null. Any failed test leaves the menu as it was.
void TModuleFactoryClass_MeshRepair::AddTreeContextPopupEntries(const std::string& popupName,
                                                                QMenu* menu,
                                                                TKorvaneEngine* engine,
                                                                TModuleIconList* icons) const {
  if (menu == nullptr || popupName != "default_tree_contextpopup" || engine == nullptr ||
      !engine->CanAcceptParts())
    return;
  // QMenu::addAction does not take ownership of an action, so adding the item below does not by
  // itself settle who frees it.
  auto* item = new TMenuEventResourceItem(menu, CreateEvent, CaptionKey);
  if (icons != nullptr) {
    const int32_t index = icons->IndexOf(Icon);
    // A negative index means that the list has no such icon; the entry is then added without one.
    if (index >= 0) item->setIcon(QIcon(icons->GetImageList()->Get(index)));
  }
  menu->addAction(item);
}

void TModuleFactoryClass_MeshRepair::AddMainMenuEntries(TKorvaneModule_Virtual* module) const {
  module->AddMainMenuEventEntry(EntryPath, CaptionKey, CreateEvent, Icon, 0, AtEnd);
}

// The path is appended to the caller's list, whose earlier elements stay. A caller that doesn't
// need it passes null and still gets the entry.
void TModuleFactoryClass_MeshRepair::AddPopupMenuEntries(TKorvaneModule_Virtual* module,
                                                         std::vector<std::string>* paths) const {
  module->AddPopupMenuEventEntry("bauteil", EntryPath, CaptionKey, CreateEvent, Icon, 0, AtEnd);
  if (paths != nullptr) paths->push_back(EntryPath);
}

// A module without a tool bar handler gets no button, and this is not treated as an error.
void TModuleFactoryClass_MeshRepair::AddToolbarEntries(TKorvaneModule_Virtual* module) const {
  if (module == nullptr || module->ToolbarHandler == nullptr) return;
  module->ToolbarHandler
      ->GetOrAddBar("bauteil", "TOOLBARHINT_PART", module->GetModuleId(), 5)
      ->AddEventButton("meshrepair_new", Icon, CreateEvent, "TOOLBARHINT_MESHREPAIR");
}

// The base class adds its nodes first, so the page of this module follows them. The node is handed
// over with its ownership.
void TModuleFactoryClass_MeshRepair::AddSettingsNodes(TGUISettingHandler& root) const {
  TModuleFactoryClass::AddSettingsNodes(root);
  root.AddModuleNode(std::make_unique<TGUISettingHandlerModule_MeshRepair>());
}

// Both lookups come before anything is created, so a missing parent raises an exception without
// leaving a half-built module behind.
TKorvaneModule_Virtual* TModuleFactory_MeshRepair::CreateModule() {
  const TModuleFactoryClass* main = ModuleFactoryRegistrator().FindFactory("default");
  if (main == nullptr) throw EKorvane("main class does not exist");
  TKorvaneModule_Virtual* parent = GetModuleHandler()->FindModule(main->GetModuleClass());
  if (parent == nullptr) throw EKorvane("parent does not exist");
  // The cast is unchecked: it relies on AddModule creating an object of exactly the module class
  // passed to it.
  auto* module = static_cast<TKorvaneModule_MeshRepair*>(
      GetModuleHandler()->AddModule(ModuleClassOf<TKorvaneModule_MeshRepair>(), parent));
  module->LoadUserScripts();
  auto frame = std::make_unique<TMeshRepairFrame>(nullptr, module);
  // This pointer doesn't own the frame. It and the event handlers keep the same address whichever
  // way ownership goes below, since releasing or moving a unique_ptr does not move the frame
  // itself.
  module->Frame = frame.get();
  RegisterEvents(module, frame.get(), ModuleFactoryClass_MeshRepair().GetName());
  // The frame handler owns the frame; without one (a headless run) the module keeps it.
  if (GetFrameHandler() != nullptr)
    AddFrame(frame.release(), "meshrepair");
  else
    module->OwnedFrame = std::move(frame);
  return module;
}

// The object is built at the first call and then lives until the program ends, so the reference
// given to the registrator stays valid.
const TModuleFactoryClass& ModuleFactoryClass_MeshRepair() {
  static const TModuleFactoryClass_MeshRepair factoryClass;
  return factoryClass;
}

// The defaults come first because the constructor of the repair option reads display settings and
// raises when one is not declared. A second call is harmless to the registrations: the option
// class guards itself with a static, and the factory is looked up by name before it is added.
void RegisterModuleFactory_MeshRepair() {
  RegisterMeshRepairDefaults(ConfigHandler());
  RegisterMeshRepairOptionClass();
  if (ModuleFactoryRegistrator().FindFactory("meshrepair") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_MeshRepair());
}
