// The factory of the mesh loader, the module "meshloader", a child of the parts workspace.
#pragma once

#include "shell/ModuleFactory.h"

class TModuleFactoryClass_MeshLoader : public TModuleFactoryClass {
public:
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* moduleHandler,
                                         TModuleFrameHandler* frameHandler) const override;
  std::string GetName() const override { return "meshloader"; }
  const TKorvaneModuleClass& GetModuleClass() const override;
  // The factory of the parts workspace.
  const TModuleFactoryClass& GetParentFactoryClass() const override;
};

class TModuleFactory_MeshLoader : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  // Raises "main class does not exist" without the "default" factory and "parent does not
  // exist" without its module; adds the frame "meshloader" and the events
  // "meshloader_loadfile" and "meshloader_onactivation".
  TKorvaneModule_Virtual* CreateModule() override;
};

const TModuleFactoryClass& ModuleFactoryClass_MeshLoader();
// Registers the factory once; later calls change nothing.
void RegisterModuleFactory_MeshLoader();
