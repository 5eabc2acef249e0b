// Every workbench the program registers at its start, for the tests that walk the whole program:
// each workbench adds its bars and menu entries. The factories a test registers are taken out
// again at its end; those an earlier test left in place stay.
#pragma once

#include "program/form_Viewer.h"
#include "shell/ModuleFactory.h"
#include "workspace/ModuleFactory_default.h"

#include <string>
#include <vector>

class TProgramFactories {
public:
  TProgramFactories() {
    for (const char* name : {"default", "meshloader", "qg_primitives", "qg_primitivelist",
                             "laminor", "boolean", "meshrepair"})
      if (ModuleFactoryRegistrator().FindFactory(name) == nullptr) Registered.push_back(name);
    RegisterProgramWorkbenches();
  }
  ~TProgramFactories() {
    for (const std::string& name : Registered) ModuleFactoryRegistrator().UnregisterFactory(name);
  }
  TProgramFactories(const TProgramFactories&) = delete;
  TProgramFactories& operator=(const TProgramFactories&) = delete;

private:
  std::vector<std::string> Registered;
};

// The parts workspace's factory class alone, for a test that needs no other workbench: module
// classes live for the process, and the other tests of a program start without the workspace.
class TScopedDefaultFactory {
public:
  TScopedDefaultFactory()
      : Registered(ModuleFactoryRegistrator().FindFactory("default") == nullptr) {
    RegisterModuleFactory_Default();
  }
  ~TScopedDefaultFactory() {
    if (Registered) ModuleFactoryRegistrator().UnregisterFactory("default");
  }
  TScopedDefaultFactory(const TScopedDefaultFactory&) = delete;
  TScopedDefaultFactory& operator=(const TScopedDefaultFactory&) = delete;

private:
  bool Registered;
};
