// The factory of the main module "korvane", the root of the module tree: every other factory
// finds its parent through it. It registers the two project file types.
#pragma once

#include "shell/ModuleFactory.h"

class TModuleFactoryClass_korvane : public TModuleFactoryClass {
public:
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* moduleHandler,
                                         TModuleFrameHandler* frameHandler) const override;
  std::string GetName() const override { return "korvane"; }
  const TKorvaneModuleClass& GetModuleClass() const override;
  // "morlproject", readable and writable, and "netproject", which korvane neither opens nor
  // writes, in the group "allknown" only.
  void RegisterFileTypes() const override;
  // The general, display and import-and-export pages.
  void AddSettingsNodes(TGUISettingHandler& root) const override;
};

class TModuleFactory_korvane : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  // The main module without a parent, with its events; raises "Module already registered!"
  // when there is one.
  TKorvaneModule_Virtual* CreateModule() override;
};

const TModuleFactoryClass& ModuleFactoryClass_korvane();
// Registers the factory with the process's registrator once; later calls change nothing.
void RegisterModuleFactory_korvane();
