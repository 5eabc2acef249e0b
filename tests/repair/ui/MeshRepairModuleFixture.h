// The repair workbench made through its factory on the real parts workspace (two imported
// boxes, the second current), with the user folder in the test's scratch folder.
#pragma once

#include "foundation/KeyboardShortcuts.h"
#include "meshformats/TranslatedInputQuery.h"
#include "repair/ui/MeshRepairSettings.h"
#include "repair/ui/ModuleFactory_MeshRepair.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "repair/ui/Module_MeshRepair.h"
#include "tests/workspace/DefaultModuleFixture.h"

#include <fstream>
#include <string>

// The box of edge 10 without its top face (two triangles): one hole of four nodes.
inline void WriteOpenBox(const std::string& fileName) {
  std::ofstream file(fileName, std::ios::binary);
  char header[80] = "open box";
  file.write(header, 80);
  const int v[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int faces[10][3] = {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6},
                            {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  const uint32_t count = 10;
  file.write(reinterpret_cast<const char*>(&count), 4);
  for (const auto& f : faces) {
    const float normal[3] = {0, 0, 0};
    file.write(reinterpret_cast<const char*>(normal), 12);
    for (int i : f)
      for (int axis = 0; axis < 3; ++axis) {
        const float value = static_cast<float>(v[i][axis]) * 10;
        file.write(reinterpret_cast<const char*>(&value), 4);
      }
    file.write("\0\0", 2);
  }
}

class MeshRepairModule : public DefaultModuleParts {
protected:
  void SetUp() override {
    DefaultModuleParts::SetUp();
    RegisterMeshRepairDefaults(ConfigHandler());
    RegisterShortcutDefaults(ConfigHandler());
    ConfigHandler().RegisterAllDefaults();
    RegisterModuleFactory_MeshRepair();
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleGetTextEvent>(
            "getkorvaneshellfolder", [this](std::string& text) { text = Scratch.GetPath() + "/"; }),
        "test");
    Repair = static_cast<TKorvaneModule_MeshRepair*>(
        CreateModuleThroughFactory(ModuleFactoryClass_MeshRepair(), Handler.get(), nullptr));
  }
  void TearDown() override {
    SetInputQueryHandler({});
    ModuleFactoryRegistrator().UnregisterFactory("meshrepair");
    DefaultModuleParts::TearDown();
  }
  TQGM_MeshTreeMesh* CurrentPart() { return Tree().GetMesh(1); }
  // Opens a repair of the current part and makes it current, as its tree row does.
  TModuleOption_MeshRepair* Open() {
    Repair->CreateNewRepair();
    TModuleOption* option = CurrentPart()->GetModuleOptions().FindOptionOfClass(
        TModuleOption_MeshRepair::Class());
    if (option == nullptr) return nullptr;
    Repair->SetCurrentOption(option->GetId());
    return Repair->GetCurrentOption();
  }

  TKorvaneModule_MeshRepair* Repair = nullptr;
};

