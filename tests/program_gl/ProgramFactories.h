// Every workbench the program registers at its start, for the tests that walk the whole program:
// each workbench adds its bars and menu entries. The factories a test registers are taken out
// again at its end; those an earlier test left in place stay.
#pragma once

#include "boolean3d/ui/ModuleFactory_BooleanModule.h"
#include "measure/ui/MeasureWorkbenches.h"
#include "network/ui/Form_ZephraExplorer.h"
#include "primitives/ui/ModuleFactory_QGPrimitives.h"
#include "repair/ui/ModuleFactory_MeshRepair.h"
#include "shell/ModuleFactory.h"
#include "slicebench/Module_Laminor.h"
#include "workspace/DefaultModuleTools.h"
#include "workspace/ModuleFactory_MeshLoader.h"
#include "workspace/ModuleFactory_default.h"

#include <string>
#include <vector>

class TProgramFactories {
public:
  TProgramFactories() {
    for (const char* name : {"default", "meshloader", "qg_primitives", "qg_primitivelist",
                             "laminor", "boolean", "meshrepair"})
      if (ModuleFactoryRegistrator().FindFactory(name) == nullptr) Registered.push_back(name);
    RegisterModuleFactory_Default();
    RegisterModuleFactory_MeshLoader();
    RegisterDefaultModuleTools();
    RegisterCloudExplorer();
    RegisterMeasureWorkbenches();
    RegisterModuleFactory_QGPrimitives();
    RegisterModuleFactory_QGPrimitiveList();
    RegisterModuleFactory_Laminor();
    RegisterModuleFactory_Boolean();
    RegisterModuleFactory_MeshRepair();
  }
  ~TProgramFactories() {
    for (const std::string& name : Registered) ModuleFactoryRegistrator().UnregisterFactory(name);
  }
  TProgramFactories(const TProgramFactories&) = delete;
  TProgramFactories& operator=(const TProgramFactories&) = delete;

private:
  std::vector<std::string> Registered;
};
