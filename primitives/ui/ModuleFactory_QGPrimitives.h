// The factories of the primitive creator ("qg_primitives") and the primitive gallery
// ("qg_primitivelist"), both children of the main module "korvane". They add no menu, tool-bar
// or file-type entries: the parts workspace opens the gallery, the gallery opens the creator.
#pragma once

#include "shell/ModuleFactory.h"

class TModuleFactoryClass_QGPrimitives : public TModuleFactoryClass {
public:
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* moduleHandler,
                                         TModuleFrameHandler* frameHandler) const override;
  std::string GetName() const override { return "qg_primitives"; }
  const TKorvaneModuleClass& GetModuleClass() const override;
  // The factory registered as "korvane".
  const TModuleFactoryClass& GetParentFactoryClass() const override;
  // "qg_primitives_setcurrententity" opens the creator on its first call.
  void PreregisterEvents() const override;
};

class TModuleFactory_QGPrimitives : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  // Raises "main class does not exist" without the "korvane" factory and "parent does not
  // exist" without its module; adds the side frame "qg_primitives" when there is a frame
  // handler and registers the creator's four events.
  TKorvaneModule_Virtual* CreateModule() override;
};

class TModuleFactoryClass_QGPrimitiveList : public TModuleFactoryClass {
public:
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* moduleHandler,
                                         TModuleFrameHandler* frameHandler) const override;
  std::string GetName() const override { return "qg_primitivelist"; }
  const TKorvaneModuleClass& GetModuleClass() const override;
  const TModuleFactoryClass& GetParentFactoryClass() const override;
};

class TModuleFactory_QGPrimitiveList : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  // As the creator's factory; the content frame goes to the main window's content-frame
  // handler for the module when there is one.
  TKorvaneModule_Virtual* CreateModule() override;
};

const TModuleFactoryClass& ModuleFactoryClass_QGPrimitives();
const TModuleFactoryClass& ModuleFactoryClass_QGPrimitiveList();
// Register both factories with the process's registrator once; later calls change nothing.
// Both install the loader of the program's embedded resources for the primitives' icons when
// no loader is installed.
void RegisterModuleFactory_QGPrimitives();
void RegisterModuleFactory_QGPrimitiveList();
