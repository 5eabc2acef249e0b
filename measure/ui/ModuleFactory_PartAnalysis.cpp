// The part-analysis workbench's factory.
#include "measure/ui/ModuleFactory_PartAnalysis.h"

#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "measure/MeshAnalysis.h"
#include "measure/ui/Frame_PartAnalysis.h"
#include "measure/ui/KorvaneModule_PartAnalysis.h"
#include "measure/ui/KorvaneTreeHandler_Option_PartAnalysis.h"
#include "measure/ui/ModuleOption_PartAnalysis.h"
#include "measure/ui/PartAnalysis_GUIHandler_Default.h"
#include "measure/ui/PartAnalysis_GUIHandler_UpDownSkin.h"
#include "measure/ui/WorkbenchModules.h"
#include "scene/KorvaneEngine.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "workspace/ModuleFactory_default.h"

#include <QMenu>

#include <functional>

namespace {

constexpr const char* CaptionKey = "PARTANALYSIS_PREREGISTER_MENU";
constexpr const char* Icon = "modul_bauteilanalyse";
// The entries of all analysis kinds send this one event; the type id in an entry's tag tells the
// kinds apart.
constexpr const char* CreateEvent = "partanalysis_createnew";
// The doubled backslash is a single separator in the path, so the entry "partanalysis_createnew"
// lies below "extras". Child paths are formed by appending to this text, and removing the part
// popup's entries starts from it too.
constexpr const char* EntryPath = "extras\\partanalysis_createnew";

// Runs the action for each enabled analysis kind with its registry position.
template <class TAction>
void ForEnabledKinds(TAction action) {
  // The position passed on counts disabled kinds as well. With three registered kinds of which the
  // second is disabled, the action runs for 0 and 2, not for 0 and 1, so a kind's number does not
  // depend on which others are enabled.
  const TMeshAnalysisRegistrator& registry = MeshAnalysisRegistrator();
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (registry.GetClass(i).Enabled) action(i, registry.GetClass(i));
}

// The entry and one child per enabled kind in the menu tree the add operation fills.
template <class TAdd>
void AddKindEntries(TKorvaneModule_Virtual* module, TModuleMenuTree* tree, TAdd add) {
  // The parent goes in before its children and has an empty event name, since choosing a kind is
  // what starts an analysis.
  add(EntryPath, CaptionKey, "", Icon);
  ForEnabledKinds([&](int32_t index, const TMeshAnalysisClass& kind) {
    // For registry position 2 this gives "extras\partanalysis_createnew\partanalysis2".
    const std::string path = std::string(EntryPath) + "\\partanalysis" + std::to_string(index);
    // The caption key stays empty here and is supplied below from the kind's description. The add
    // operation may return null, in which case there is no entry data to tag.
    TModuleMenuTreeEntryData* data = add(path, "", CreateEvent, kind.Name);
    if (data != nullptr) data->Tag = kind.TypeID;
    // The entry is looked up again by its path, so the tree passed in must be the one the add
    // operation fills; with another tree the children would be left without captions.
    if (TModuleMenuTreeEntry* entry = tree->FindEntry(path))
      entry->SetChildCaptionKey(kind.Description, module->GetModuleId());
  });
}

}  // namespace

std::unique_ptr<TModuleFactory> TModuleFactoryClass_PartAnalysis::Create(
    TKorvaneModuleHandler* moduleHandler, TModuleFrameHandler* frameHandler) const {
  return std::make_unique<TModuleFactory_PartAnalysis>(moduleHandler, frameHandler);
}

const TKorvaneModuleClass& TModuleFactoryClass_PartAnalysis::GetModuleClass() const {
  return ModuleClassOf<TKorvaneModule_PartAnalysis>();
}

const TModuleFactoryClass& TModuleFactoryClass_PartAnalysis::GetParentFactoryClass() const {
  return ModuleFactoryClass_Default();
}

// The second event belongs to the drop-down tool button, whose list is filled on demand by the
// module's FillAnalysisPopup.
void TModuleFactoryClass_PartAnalysis::PreregisterEvents() const {
  ModuleEventHandler().PreregisterEventName("partanalysis_createnew", GetName());
  ModuleEventHandler().PreregisterEventName("partanalysis_creation_contextpopup", GetName());
}

void TModuleFactoryClass_PartAnalysis::AddTreeContextPopupEntries(const std::string& popupName,
                                                                  QMenu* menu,
                                                                  TKorvaneEngine* engine,
                                                                  TModuleIconList* icons) const {
  // The checks stand before the first allocation, so a popup that gets no entry also leaves
  // nothing to free.
  if (menu == nullptr || !OffersTreePopupEntries(popupName, engine) ||
      MeshAnalysisRegistrator().GetCount() == 0)
    return;
  auto* item = new TWorkAroundMenuItem(menu);
  item->setText(QString::fromStdString(StringResources().GetString(CaptionKey)));
  SetMenuIcon(item, icons, Icon);
  // The submenu has no parent and QAction::setMenu does not take ownership, which is why the
  // connection to the item's destruction is needed. Without it the submenu would stay behind each
  // time the popup is cleared.
  auto* submenu = new QMenu();
  item->setMenu(submenu);
  // The submenu goes with its item, which the popup frees when it is cleared.
  QObject::connect(item, &QObject::destroyed, [submenu] { delete submenu; });
  menu->addAction(item);
  ForEnabledKinds([&](int32_t, const TMeshAnalysisClass& kind) {
    // Unlike the menu tree, which stores the description as a caption key, this item needs the
    // finished text, so the key is resolved here.
    auto* kindItem = new TMenuEventItem(submenu, CreateEvent,
                                        StringResources().GetString(kind.Description));
    kindItem->Tag = kind.TypeID;
    SetMenuIcon(kindItem, icons, kind.Name);
    submenu->addAction(kindItem);
  });
}

void TModuleFactoryClass_PartAnalysis::AddMainMenuEntries(TKorvaneModule_Virtual* module) const {
  if (MeshAnalysisRegistrator().GetCount() == 0) return;
  // AddKindEntries knows nothing of the menu it serves: the lambda supplies the main menu's own
  // add call with a fixed position, and the tree beside it is the one that call fills.
  AddKindEntries(module, module->MainMenuTree,
                 [module](const std::string& path, const char* key, const char* event,
                          const std::string& icon) {
                   return module->AddMainMenuEventEntry(path, key, event, icon, 0,
                                                        WorkbenchEntryPosition);
                 });
}

void TModuleFactoryClass_PartAnalysis::AddPartPopupEntries(TKorvaneModule_Virtual* module,
                                                           TKorvaneEngine* engine) const {
  if (module->PopupMenuTreeList == nullptr) return;
  TModulePopupMenuTree* popup = module->PopupMenuTreeList->GetTree("bauteil");
  // The old entry is removed before the engine is examined. If the order were reversed, entries
  // from an earlier popup would remain for an engine that is missing or accepts no parts.
  popup->RemoveEntry(EntryPath, module->GetModuleId());
  if (engine == nullptr || MeshAnalysisRegistrator().GetCount() == 0 || !engine->CanAcceptParts())
    return;
  // The name "bauteil" in the lambda has to match the tree fetched above, because captions are set
  // through that tree.
  AddKindEntries(module, popup,
                 [module](const std::string& path, const char* key, const char* event,
                          const std::string& icon) {
                   return module->AddPopupMenuEventEntry("bauteil", path, key, event, icon, 0,
                                                         WorkbenchEntryPosition);
                 });
}

void TModuleFactoryClass_PartAnalysis::AddToolbarEntries(TKorvaneModule_Virtual* module) const {
  // Without a part toolbar there is no button. The button names the popup event rather than the
  // creating one, so a click leads to the list of kinds first.
  if (TModuleToolbarHandlerBar* bar = PartToolbar(module))
    bar->AddEventDropDownButton("partanalysis_new", Icon, "partanalysis_creation_contextpopup",
                                "TOOLBARHINT_PARTANALYSIS");
}

// The handlers keep both pointers as they are, without a check at the time of the event, so module
// and frame must live as long as the group's registrations. Creation and popup filling receive the
// sender, since the tag or the menu to fill hangs on that object.
void RegisterPartAnalysisEvents(TKorvaneModule_PartAnalysis* module, TPartAnalysisFrame* frame,
                                const std::string& group) {
  const TWorkbenchEventRegistrar events(group);
  // In the order of the workbench's event table.
  events.Notify("partanalysis_createnew",
                [module](TObject* sender) { module->CreateAnalysis(sender); });
  events.Simple("partanalysis_deleteanalyse", [module] { module->DeleteAnalysisOption(); });
  events.Simple("partanalysis_showanalysis", [frame] { frame->ShowAnalysis(); });
  events.Integer("partanalysis_setcurrentoption",
                 [module](int32_t id) { module->SetCurrentOption(id); });
  events.Notify("partanalysis_creation_contextpopup",
                [module](TObject* sender) { module->FillAnalysisPopup(sender); });
  events.Integer("partanalysis_setcurrentanalysisresult",
                 [module](int32_t id) { module->SetCurrentAnalysisResult(id); });
  events.Integer("partanalysis_deleteanalysresult",
                 [module](int32_t id) { module->DeleteAnalysisResult(id); });
  events.Simple("partanalysis_selectcurrentresult", [frame] { frame->SelectCurrentResult(); });
  // The value here is a position in the frame's list, whereas the other integer events carry ids.
  events.Integer("partanalysis_selectlistboxitem",
                 [frame](int32_t index) { frame->SelectListItem(index); });
}

TKorvaneModule_Virtual* TModuleFactory_PartAnalysis::CreateModule() {
  auto* module = dynamic_cast<TKorvaneModule_PartAnalysis*>(
      CreateWorkbenchModule(*this, ModuleFactoryClass_PartAnalysis()));
  // The frame needs the finished module, and the event registration needs both.
  auto* frame = new TPartAnalysisFrame(nullptr, module);
  const std::string group = ModuleFactoryClass_PartAnalysis().GetName();
  RegisterPartAnalysisEvents(module, frame, group);
  // Exactly one branch takes the parentless frame: the frame handler's side when there is one,
  // otherwise the module.
  if (GetFrameHandler() != nullptr)
    AddFrame(frame, group);
  else
    module->KeepFrame(frame);  // no side frames in this program: the module frees it
  return module;
}

const TModuleFactoryClass& ModuleFactoryClass_PartAnalysis() {
  static const TModuleFactoryClass_PartAnalysis factoryClass;
  return factoryClass;
}

// The option class, the tree row and the two GUI handlers are in place before the factory can be
// found. Only the factory is guarded by a lookup here, under the same text GetName returns.
void RegisterModuleFactory_PartAnalysis() {
  RegisterPartAnalysisOptionClass();
  RegisterOptionRow_PartAnalysis();
  RegisterPartAnalysisGUIHandler_Default();
  RegisterPartAnalysisGUIHandler_UpDownSkin();
  if (ModuleFactoryRegistrator().FindFactory("partanalysis") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_PartAnalysis());
}
