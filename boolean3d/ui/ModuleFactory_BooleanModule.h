// The factory of the boolean workbench, the module "boolean" under the parts workspace: it makes
// the module with its side frame and binds the frame to the workbench's events.
#pragma once

#include "shell/ModuleFactory.h"

class TModuleFactoryClass_Boolean : public TModuleFactoryClass {
public:
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* moduleHandler,
                                         TModuleFrameHandler* frameHandler) const override;
  std::string GetName() const override { return "boolean"; }
  const TKorvaneModuleClass& GetModuleClass() const override;
  const TModuleFactoryClass& GetParentFactoryClass() const override;
};

class TModuleFactory_Boolean : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  // Raises "main class does not exist" without the "default" factory and "parent does not
  // exist" without its module. Without a frame handler the module has no frame.
  TKorvaneModule_Virtual* CreateModule() override;
};

const TModuleFactoryClass& ModuleFactoryClass_Boolean();
// Declares the frame's settings and registers the factory once (later calls change nothing).
void RegisterModuleFactory_Boolean();
