// The part-analysis, measurement and inspection workbenches as their factories make them: the
// module classes and the events each workbench registers when it opens. Until a workbench's own
// module and frame are there, its module is a stand-in: opening it registers the events of the
// workbench, every one of which raises "not supported yet" (but those other workbenches fire in
// their ordinary work, which pass silently), and the module refuses to be activated, so that
// the parts workspace stays in front.
#pragma once

#include "shell/KorvaneModule.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class QAction;
class QMenu;
class TKorvaneEngine;
class TModuleFactory;
class TModuleFactoryClass;
class TModuleIconList;
class TModuleToolbarHandlerBar;

class TKorvaneModule_PendingWorkbench : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  // Raises "not supported yet".
  void Activate() override;
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name.clear(); }
};

class TKorvaneModule_PartAnalysis : public TKorvaneModule_PendingWorkbench {
public:
  using TKorvaneModule_PendingWorkbench::TKorvaneModule_PendingWorkbench;
};

enum class TWorkbenchEventKind : char { Simple, Notify, Integer, GetText };
// The object whose method handles the event.
enum class TWorkbenchEventTarget : char { Module, Frame };

struct TWorkbenchEvent {
  const char* Name;
  TWorkbenchEventKind Kind;
  TWorkbenchEventTarget Target;
  // Fired by other workbenches in their ordinary work: the stand-in lets it pass silently.
  bool Quiet = false;
};

// The events of each workbench in registration order.
std::span<const TWorkbenchEvent> PartAnalysisEvents();
std::span<const TWorkbenchEvent> MessungEvents();
std::span<const TWorkbenchEvent> PruefungEvents();

// The steps every workbench factory takes: the parts workspace's factory ("main class does not
// exist") and its running module ("parent does not exist") are found, the module of the class
// is added under it and the events are registered in the factory's group, in table order.
TKorvaneModule_Virtual* CreateWorkbenchModule(TModuleFactory& factory,
                                              const TModuleFactoryClass& factoryClass,
                                              std::span<const TWorkbenchEvent> events);

// The entry points of a workbench that opens with one command: menu and popup entries at the
// end of their menus (position 1000000), an item in the model tree's popup and a tool button.
struct TWorkbenchEntryPoints {
  const char* CaptionKey;
  const char* Icon;
  const char* Event;
  const char* HintKey;
  const char* ButtonName;
  const char* Path;  // below "extras"
};

inline constexpr int32_t WorkbenchEntryPosition = 1000000;

// The parts workspace's tool bar "bauteil" of the module; nil without a tool-bar handler.
TModuleToolbarHandlerBar* PartToolbar(TKorvaneModule_Virtual* module);
// True for the model tree's popup of an engine that accepts parts.
bool OffersTreePopupEntries(const std::string& popupName, TKorvaneEngine* engine);
// The icon of the name from the list, when a list is given and holds it.
void SetMenuIcon(QAction* item, TModuleIconList* icons, const std::string& iconName);

void AddWorkbenchTreePopupItem(const TWorkbenchEntryPoints& entries, const std::string& popupName,
                               QMenu* menu, TKorvaneEngine* engine, TModuleIconList* icons);
void AddWorkbenchMainMenuEntry(const TWorkbenchEntryPoints& entries,
                               TKorvaneModule_Virtual* module);
void AddWorkbenchPopupEntry(const TWorkbenchEntryPoints& entries, TKorvaneModule_Virtual* module,
                            std::vector<std::string>* paths);
void AddWorkbenchToolButton(const TWorkbenchEntryPoints& entries, TKorvaneModule_Virtual* module);
