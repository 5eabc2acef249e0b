// The factory of the mesh repair workbench, the module "meshrepair" below the parts workspace:
// the entries that open a repair of the current part (model-tree popup, main menu, part popup,
// part tool bar), the module with its events, and the settings page.
#pragma once

#include "shell/ModuleFactory.h"

class TModuleFactoryClass_MeshRepair : public TModuleFactoryClass {
public:
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* moduleHandler,
                                         TModuleFrameHandler* frameHandler) const override;
  std::string GetName() const override { return "meshrepair"; }
  const TKorvaneModuleClass& GetModuleClass() const override;
  const TModuleFactoryClass& GetParentFactoryClass() const override;
  // "meshrepair_createnew".
  void PreregisterEvents() const override;
  void AddTreeContextPopupEntries(const std::string& popupName, QMenu* menu,
                                  TKorvaneEngine* engine, TModuleIconList* icons) const override;
  void AddMainMenuEntries(TKorvaneModule_Virtual* module) const override;
  void AddPopupMenuEntries(TKorvaneModule_Virtual* module,
                           std::vector<std::string>* paths) const override;
  void AddToolbarEntries(TKorvaneModule_Virtual* module) const override;
  void AddSettingsNodes(TGUISettingHandler& root) const override;
};

class TModuleFactory_MeshRepair : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  // Raises "main class does not exist" without the factory "default" and "parent does not
  // exist" without its open module.
  TKorvaneModule_Virtual* CreateModule() override;
};

const TModuleFactoryClass& ModuleFactoryClass_MeshRepair();
// Declares the workbench's settings and registers the repair option class and the factory
// once; the program calls it at start.
void RegisterModuleFactory_MeshRepair();
