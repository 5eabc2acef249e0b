// The factory of the parts workspace, the module "default": it creates the module under the
// main module, registers its events and the mesh file types that belong to the workspace.
#pragma once

#include "shell/ModuleFactory.h"

class TModuleFactoryClass_Default : public TModuleFactoryClass {
public:
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* moduleHandler,
                                         TModuleFrameHandler* frameHandler) const override;
  std::string GetName() const override { return "default"; }
  const TKorvaneModuleClass& GetModuleClass() const override;
  // Fifteen mesh and list types; all but "qoxproj" and "qoxlist" are also "modelfiles".
  void RegisterFileTypes() const override;
  // The cloud page: where the cloud client finds the platform.
  void AddSettingsNodes(TGUISettingHandler& root) const override;
};

class TModuleFactory_Default : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  // Raises "main class does not exist" without the "korvane" factory and "parent does not
  // exist" without its module.
  TKorvaneModule_Virtual* CreateModule() override;
};

const TModuleFactoryClass& ModuleFactoryClass_Default();
// Registers the factory with the process's registrator once (later calls change nothing), and
// lets the scene trees listen to the model tree of every module handler made afterwards.
void RegisterModuleFactory_Default();
