// The workbench modules the factories open and the events they register.
#include "measure/ui/WorkbenchModules.h"

#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "scene/KorvaneEngine.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"

#include <QMenu>

#include <iterator>
#include <memory>

namespace {

using K = TWorkbenchEventKind;
// Short names for the target column, as K is for the kind column of the tables below.
constexpr TWorkbenchEventTarget Module = TWorkbenchEventTarget::Module;
constexpr TWorkbenchEventTarget Frame = TWorkbenchEventTarget::Frame;

// One row per event: its name, its kind and its target. The kind must fit the handler registered
// under the name: Simple takes no argument, Notify a TObject pointer and Integer an int32_t.
const TWorkbenchEvent PartAnalysisTable[] = {
    {"partanalysis_createnew", K::Notify, Module},
    {"partanalysis_deleteanalyse", K::Simple, Module},
    {"partanalysis_showanalysis", K::Simple, Frame},
    {"partanalysis_setcurrentoption", K::Integer, Module},
    {"partanalysis_creation_contextpopup", K::Notify, Module},
    {"partanalysis_setcurrentanalysisresult", K::Integer, Module},
    {"partanalysis_deleteanalysresult", K::Integer, Module},
    {"partanalysis_selectcurrentresult", K::Simple, Frame},
    {"partanalysis_selectlistboxitem", K::Integer, Frame},
};

// Holds the only GetText row of the three tables, messung_getmarkingmemotext.
const TWorkbenchEvent MessungTable[] = {
    {"messung_createnew", K::Notify, Module},
    {"messung_deletemessung", K::Simple, Module},
    {"messung_rename", K::Simple, Module},
    {"messung_showmessung", K::Simple, Frame},
    {"messung_setcurrentoption", K::Integer, Module},
    {"messung_selectmarking", K::Integer, Module},
    {"messung_editmarking", K::Integer, Module},
    {"messung_deletemarking", K::Integer, Module},
    {"messung_updatemessungen", K::Simple, Module},
    {"messung_updateinfotext", K::Integer, Frame},
    {"messung_setcurrentmarking", K::Integer, Frame},
    {"messung_getmarkingmemotext", K::GetText, Frame},
    {"messung_lockview", K::Simple, Module},
    {"messung_unlockview", K::Simple, Module},
};

// The rows that show a tab go to the frame, all others to the module.
const TWorkbenchEvent PruefungTable[] = {
    {"pruefung_setcurrentoption", K::Integer, Module},
    {"pruefung_deletecurrentoption", K::Simple, Module},
    {"pruefung_renamecurrentoption", K::Simple, Module},
    {"pruefung_setcurrentmessung", K::Notify, Module},
    {"pruefung_removecurrentmessung", K::Simple, Module},
    {"pruefung_selectmarking", K::Integer, Module},
    {"pruefung_selectpruefpunkt", K::Integer, Module},
    {"pruefung_selectkennwert", K::Integer, Module},
    {"pruefung_createnew", K::Notify, Module},
    {"pruefung_createpruefergebnis", K::Notify, Module},
    {"pruefung_removecurrentpruefergebnis", K::Notify, Module},
    {"pruefung_selectcurrentpruefergebnis", K::Integer, Module},
    {"pruefung_addkennwert", K::Notify, Module},
    {"pruefung_removecurrentkennwert", K::Notify, Module},
    {"pruefung_showbasetab", K::Simple, Frame},
    {"pruefung_showdefinitiontab", K::Simple, Frame},
    {"pruefung_showpruefpunkttab", K::Simple, Frame},
    {"pruefung_showkennwertetab", K::Simple, Frame},
    {"pruefung_showkennwerttab", K::Simple, Frame},
    {"pruefung_showpruefentab", K::Simple, Frame},
    {"pruefung_showpruefergebnistab", K::Simple, Frame},
    {"pruefung_updatepruefpunkte", K::Simple, Module},
    {"pruefung_updatemesswerte", K::Simple, Module},
};

}  // namespace

// The spans of these three functions view constant arrays of static storage, so they stay valid
// for the whole run, and their length follows the table when a row is added.
std::span<const TWorkbenchEvent> PartAnalysisEvents() { return PartAnalysisTable; }
std::span<const TWorkbenchEvent> MessungEvents() { return MessungTable; }
std::span<const TWorkbenchEvent> PruefungEvents() { return PruefungTable; }

// Like the two functions below, wraps the handler in the event type for its signature and hands
// the event over under the registrar's Group. The handler outlives this call, so whatever it
// captures must stay valid for as long as the event can be raised.
void TWorkbenchEventRegistrar::Simple(const char* name, std::function<void()> handler) const {
  ModuleEventHandler().RegisterEvent(std::make_unique<TModuleSimpleEvent>(name, std::move(handler)),
                                     Group);
}

void TWorkbenchEventRegistrar::Notify(const char* name,
                                      std::function<void(TObject*)> handler) const {
  ModuleEventHandler().RegisterEvent(std::make_unique<TModuleNotifyEvent>(name, std::move(handler)),
                                     Group);
}

void TWorkbenchEventRegistrar::Integer(const char* name,
                                       std::function<void(int32_t)> handler) const {
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleIntValueEvent>(name, std::move(handler)), Group);
}

// Opens the factory's module beneath the module of the "default" factory. That factory must be
// registered and its module already open; otherwise EKorvane is thrown before anything is added.
TKorvaneModule_Virtual* CreateWorkbenchModule(TModuleFactory& factory,
                                              const TModuleFactoryClass& factoryClass) {
  const TModuleFactoryClass* main = ModuleFactoryRegistrator().FindFactory("default");
  if (main == nullptr) throw EKorvane("main class does not exist");
  TKorvaneModule_Virtual* parent = factory.GetModuleHandler()->FindModule(main->GetModuleClass());
  if (parent == nullptr) throw EKorvane("parent does not exist");
  return factory.GetModuleHandler()->AddModule(factoryClass.GetModuleClass(), parent);
}

// Returns null when there is no module or it has no toolbar handler, so callers must test the
// result. Since the bar is fetched or added by the name "bauteil", workbenches using the same
// toolbar handler share one bar.
TModuleToolbarHandlerBar* PartToolbar(TKorvaneModule_Virtual* module) {
  if (module == nullptr || module->ToolbarHandler == nullptr) return nullptr;
  return module->ToolbarHandler->GetOrAddBar("bauteil", "TOOLBARHINT_PART", module->GetModuleId(),
                                             5);
}

// The entries belong in one popup only, and only while the engine accepts parts. The null test has
// to stand before the call on the engine.
bool OffersTreePopupEntries(const std::string& popupName, TKorvaneEngine* engine) {
  return popupName == "default_tree_contextpopup" && engine != nullptr && engine->CanAcceptParts();
}

// An icon is optional: without a list, or with a name the list does not know, the item stays as it
// is. Index 0 is a valid icon; only negative values mean not found.
void SetMenuIcon(QAction* item, TModuleIconList* icons, const std::string& iconName) {
  if (icons == nullptr) return;
  const int32_t index = icons->IndexOf(iconName);
  if (index >= 0) item->setIcon(QIcon(icons->GetImageList()->Get(index)));
}

// Adds nothing without a menu or when the popup does not qualify, so it can be called for every
// popup that opens.
void AddWorkbenchTreePopupItem(const TWorkbenchEntryPoints& entries, const std::string& popupName,
                               QMenu* menu, TKorvaneEngine* engine, TModuleIconList* icons) {
  if (menu == nullptr || !OffersTreePopupEntries(popupName, engine)) return;
  // QMenu::addAction does not take ownership of an action, so the item is given the menu on
  // construction.
  auto* item = new TMenuEventResourceItem(menu, entries.Event, entries.CaptionKey);
  SetMenuIcon(item, icons, entries.Icon);
  menu->addAction(item);
}

// The doubled backslash is one separator in the path: a Path of "abc" gives extras\abc. The module
// is used without a test and must not be null.
void AddWorkbenchMainMenuEntry(const TWorkbenchEntryPoints& entries,
                               TKorvaneModule_Virtual* module) {
  module->AddMainMenuEventEntry(std::string("extras\\") + entries.Path, entries.CaptionKey,
                                entries.Event, entries.Icon, 0, WorkbenchEntryPosition);
}

// Uses the same path as the main menu entry, but in the "bauteil" popup. The path is appended to
// the caller's list, whose earlier contents stay; null is allowed when the caller does not need
// it.
void AddWorkbenchPopupEntry(const TWorkbenchEntryPoints& entries, TKorvaneModule_Virtual* module,
                            std::vector<std::string>* paths) {
  const std::string path = std::string("extras\\") + entries.Path;
  module->AddPopupMenuEventEntry("bauteil", path, entries.CaptionKey, entries.Event, entries.Icon,
                                 0, WorkbenchEntryPosition);
  if (paths != nullptr) paths->push_back(path);
}

// Without a toolbar PartToolbar gives null and no button is added, so a null module is allowed
// here, unlike in the two menu functions above.
void AddWorkbenchToolButton(const TWorkbenchEntryPoints& entries, TKorvaneModule_Virtual* module) {
  if (TModuleToolbarHandlerBar* bar = PartToolbar(module))
    bar->AddEventButton(entries.ButtonName, entries.Icon, entries.Event, entries.HintKey);
}
