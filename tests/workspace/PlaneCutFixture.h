// The parts workspace with two imported 10 mm boxes and a cutting plane that works on its active
// tree, for the tests of the plane's cut and of the volume-cut tool.
#pragma once

#include "foundation/QMS_UndoManager.h"
#include "geometry2d/GMP.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "tests/workspace/DefaultModuleFixture.h"
#include "workspace/CutterObject_Plane.h"

#include <memory>
#include <string>
#include <vector>

// Stands in for the volume-cut tool: it hands the plane the module's active tree.
class TTreeOfModule : public IVolumeCutSnapIn {
public:
  explicit TTreeOfModule(TKorvaneModule_Default* module) : Module(module) {}
  TQGM_MeshTree* GetActiveMeshTree() override { return Module->GetActiveMeshTree(); }
  void GetMouseDownPosition(int32_t& x, int32_t& y) override { x = y = 0; }
  void ShowPopupMenu(const std::string&, int32_t, int32_t) override {}

private:
  TKorvaneModule_Default* Module;
};

// Registers the process's GMP binding as the program does.
inline void RegisterGlobalGMPLibrary() {
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleObjectEvent>("getglobalgmplibrary",
                                           []() -> TObject* {
                                             static TGMPLibrary library("libgmp");
                                             return &library;
                                           }),
      "global");
}

class PlaneCut : public DefaultModuleParts {
protected:
  void SetUp() override {
    DefaultModuleParts::SetUp();
    RegisterGlobalGMPLibrary();
    Snap = std::make_unique<TTreeOfModule>(Module);
    Plane = std::make_unique<TCutterObject_Plane>(Snap.get(), Module);
  }
  void TearDown() override {
    Plane.reset();
    DefaultModuleParts::TearDown();
  }

  // Across z at the height, centred on part 0.
  void PlaceAcrossZ(float height) { Plane->SetAxisPlane(2, Box(0), height, false); }
  float MidHeight(int32_t index) {
    const TOutboxRecord box = Box(index);
    return (box.Minimum.z + box.Maximum.z) / 2;
  }
  // Every part of the tree, shown or not, as "group/name" in part order.
  std::vector<std::string> Placement() {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < Tree().GetMeshCount(); ++i) {
      TQGM_MeshTreeMesh* part = Tree().GetMesh(i);
      lines.push_back(part->GetOwnerGroup()->Name + "/" + part->Name +
                      (part->Visible ? "" : " (hidden)"));
    }
    return lines;
  }
  int32_t UndoCount() { return Module->GetUndoManager()->GetCount(); }

  std::unique_ptr<TTreeOfModule> Snap;
  std::unique_ptr<TCutterObject_Plane> Plane;
};
