// The factory of the measurement workbench, the module "messung" below the parts workspace:
// its entries (main menu, part popup, the model tree's popup, a tool button) open the
// workbench with a new measurement.
#pragma once

#include "shell/ModuleFactory.h"

class TModuleFactoryClass_Messung : public TModuleFactoryClass {
public:
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* moduleHandler,
                                         TModuleFrameHandler* frameHandler) const override;
  std::string GetName() const override { return "messung"; }
  const TKorvaneModuleClass& GetModuleClass() const override;
  const TModuleFactoryClass& GetParentFactoryClass() const override;
  // "messung_createnew".
  void PreregisterEvents() const override;
  // Under "default_tree_contextpopup" only, for an engine that accepts parts.
  void AddTreeContextPopupEntries(const std::string& popupName, QMenu* menu,
                                  TKorvaneEngine* engine, TModuleIconList* icons) const override;
  void AddMainMenuEntries(TKorvaneModule_Virtual* module) const override;
  // "extras\messung_new" under "bauteil"; the path goes to the list when one is given.
  void AddPopupMenuEntries(TKorvaneModule_Virtual* module,
                           std::vector<std::string>* paths) const override;
  void AddToolbarEntries(TKorvaneModule_Virtual* module) const override;
  // The measurement page.
  void AddSettingsNodes(TGUISettingHandler& root) const override;
};

class TModuleFactory_Messung : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  // The module below the parts workspace, its frame under "messung" and the events of group
  // "messung" bound to the module's and the frame's handlers.
  TKorvaneModule_Virtual* CreateModule() override;
};

const TModuleFactoryClass& ModuleFactoryClass_Messung();
void RegisterModuleFactory_Messung();
