// The factory of the inspection workbench, the module "pruefung" below the parts workspace:
// its entries (main menu, part popup, the model tree's popup, a tool button) open the
// workbench with a new inspection plan.
#pragma once

#include "shell/ModuleFactory.h"

#include <string>

class TModuleFactoryClass_Pruefung : public TModuleFactoryClass {
public:
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* moduleHandler,
                                         TModuleFrameHandler* frameHandler) const override;
  std::string GetName() const override { return "pruefung"; }
  const TKorvaneModuleClass& GetModuleClass() const override;
  const TModuleFactoryClass& GetParentFactoryClass() const override;
  // "pruefung_updatepruefpunkte" and "pruefung_createnew".
  void PreregisterEvents() const override;
  // Under "default_tree_contextpopup" only, for an engine that accepts parts.
  void AddTreeContextPopupEntries(const std::string& popupName, QMenu* menu,
                                  TKorvaneEngine* engine, TModuleIconList* icons) const override;
  void AddMainMenuEntries(TKorvaneModule_Virtual* module) const override;
  // "extras\pruefung_new" under "bauteil"; the path goes to the list when one is given.
  void AddPopupMenuEntries(TKorvaneModule_Virtual* module,
                           std::vector<std::string>* paths) const override;
  void AddToolbarEntries(TKorvaneModule_Virtual* module) const override;
};

class TModuleFactory_Pruefung : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  TKorvaneModule_Virtual* CreateModule() override;
};

class TKorvaneModule_Pruefung;
class TKorvanePruefungFrame;

// The workbench's events in the group, bound to the module's and the frame's handlers.
void RegisterPruefungEvents(TKorvaneModule_Pruefung* module, TKorvanePruefungFrame* frame,
                            const std::string& group);

const TModuleFactoryClass& ModuleFactoryClass_Pruefung();
void RegisterModuleFactory_Pruefung();
