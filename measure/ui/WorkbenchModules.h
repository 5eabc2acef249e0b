// What the part-analysis, measurement and inspection workbenches' factories share: the events
// each workbench registers when it opens, the steps that add a workbench's module below the
// parts workspace, and the entry points that open a workbench.
#pragma once

#include "shell/KorvaneModule.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class TKorvaneEngine;
class TModuleFactory;
class TModuleFactoryClass;
class TModuleIconList;
class TModuleToolbarHandlerBar;

enum class TWorkbenchEventKind : char { Simple, Notify, Integer, GetText };
// The object whose method handles the event.
enum class TWorkbenchEventTarget : char { Module, Frame };

struct TWorkbenchEvent {
  const char* Name;
  TWorkbenchEventKind Kind;
  TWorkbenchEventTarget Target;
};

// The events of each workbench in registration order.
std::span<const TWorkbenchEvent> PartAnalysisEvents();
std::span<const TWorkbenchEvent> MessungEvents();
std::span<const TWorkbenchEvent> PruefungEvents();

// Registers a workbench's named events in the group of its factory.
class TWorkbenchEventRegistrar {
public:
  explicit TWorkbenchEventRegistrar(std::string group) : Group(std::move(group)) {}
  void Simple(const char* name, std::function<void()> handler) const;
  void Notify(const char* name, std::function<void(TObject*)> handler) const;
  void Integer(const char* name, std::function<void(int32_t)> handler) const;

private:
  std::string Group;
};

// The steps every workbench factory takes first: the parts workspace's factory ("main class
// does not exist") and its running module ("parent does not exist") are found and the module of
// the class is added under it.
TKorvaneModule_Virtual* CreateWorkbenchModule(TModuleFactory& factory,
                                              const TModuleFactoryClass& factoryClass);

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
