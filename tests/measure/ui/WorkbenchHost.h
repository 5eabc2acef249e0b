// The parts workspace as the part workbenches see it in tests: one part (a 10 mm cube) of a scene
// tree, its options, and its row in a model tree with the rows of its options.
#pragma once

#include "render/OGLconfig.h"
#include "render/OGLrenderEngine.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/ModuleOptions.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/KorvaneTree.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/render/ModelTestGL.h"
#include "workspace/KorvaneTreeHandler_Option.h"
#include "workspace/Module_Default.h"

#include <memory>
#include <string>

namespace measureuitest {

// Allows children because the rows of the options are added below it. Making it current has no
// effect, so selecting the row changes nothing in the host.
class TPartRow : public TKorvaneTreeEntry {
public:
  using TKorvaneTreeEntry::TKorvaneTreeEntry;
  bool CanHaveChildren() const override { return true; }
  void MakeCurrent() override {}
};

// A module, so that workbenches can be its children, and at the same time the interface through
// which they reach the part, its options and its tree row.
class TWorkbenchHost : public TKorvaneModule_Virtual, public IDefaultModulePartInterface {
public:
  // The part is the mesh when one is given, else a 10 mm cube.
  explicit TWorkbenchHost(std::unique_ptr<TQGM_BasicMesh> mesh = nullptr)
      : TKorvaneModule_Virtual(nullptr) {
    Mesh = &MeshManager().AddMesh(
        mesh ? std::move(mesh) : meshmanagertest::Box({0, 0, 0}, {10, 10, 10}), nullptr, true);
    // MeshTreeHandler() can only be used after this call, so the tree, and with it the part, is
    // made afterwards.
    CreateMeshTreeHandler();
    TreeUUID = TUUID::CreateNew();
    Tree = MeshTreeHandler().AddTree(&TreeUUID);
    Part = Tree->GetRootGroup()->AddMesh(Mesh, "part", nullptr, nullptr, false, 0);
    PartRow = new TPartRow(&Rows);
    Rows.AddEntry(PartRow, nullptr);
  }
  // Counterpart of CreateMeshTreeHandler in the constructor. Tree and Part must not be used after
  // it; the body runs before the members are destroyed, so Rows still exists at that moment.
  ~TWorkbenchHost() override { FreeMeshTreeHandler(); }
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "default"; }

  TModuleOptionHandler& Opts() { return Part->GetModuleOptions(); }
  // Looks the option up by id each time instead of keeping a pointer, so an option removed
  // elsewhere gives no match rather than a stale pointer.
  TModuleOption* GetCurrentPartOption() override { return Opts().FindOptionByID(CurrentOption); }
  TQGM_MeshTree* GetActiveMeshTree() override { return Tree; }
  // Reaches direct child modules only, and of these just the ones that implement
  // IPartOptionListener.
  void NotifyPartOptionChanged() override {
    for (int32_t i = 0; i < GetChildModuleCount(); ++i)
      if (auto* listener = dynamic_cast<IPartOptionListener*>(GetChildModule(i)))
        listener->PartOptionChanged();
  }
  // The id is reset before the children are told, so a listener that asks for the current option
  // already finds none. They are told even when there was nothing to remove.
  void RemoveCurrentPartOption() override {
    if (TModuleOption* option = GetCurrentPartOption()) Opts().RemoveOption(option);
    CurrentOption = 0;
    NotifyPartOptionChanged();
  }
  // As the parts workspace: the child modules hear of it.
  void SetCurrentPartOption(int32_t optionId) override {
    // An id the part does not know becomes 0, meaning no current option.
    CurrentOption = Opts().FindOptionByID(optionId) != nullptr ? optionId : 0;
    NotifyPartOptionChanged();
  }
  // Brings the rows up to date with the options: a missing row is created below the part's row,
  // and new and existing rows are refreshed. Rows are matched by option id. It does not remove
  // rows whose option is gone.
  void RefreshMeshTreeEntry() override {
    for (int32_t i = 0; i < Opts().GetOptionCount(); ++i) {
      TModuleOption* option = Opts().GetOption(i);
      auto* row = PartRow->FindChild<TKorvaneTreeOptionEntry>(static_cast<uintptr_t>(option->GetId()));
      if (row == nullptr) {
        row = CreateOptionRow(option->GetClass().GetOptionType(), &Rows, option);
        // Option types without a row of their own yield null and are skipped.
        if (row == nullptr) continue;
        Rows.AddEntry(row, PartRow);
      }
      row->Refresh();
    }
  }
  TModuleOptionMeshContainerEntry* AddCurrentPartToContainer(
      TModuleOptionMeshContainer& container) override {
    return container.AddMesh(Part->GetUUID(), *Mesh, TMMatrix());
  }
  TModuleOptionHandler* GetCurrentPartOptions() override { return &Opts(); }
  TKorvaneTreeEntry* GetCurrentPartTreeEntry() override { return PartRow; }
  void FocusCurrentPartTreeEntry() override { PartRow->SelectNode(); }
  // The key is the option id, the same one RefreshMeshTreeEntry searches by.
  TKorvaneTreeEntry* FindCurrentPartTreeChild(uintptr_t key) override {
    return PartRow->FindChild<TKorvaneTreeOptionEntry>(key);
  }

  TQGM_MeshManagerEntry* Mesh;
  TUUID TreeUUID;
  TQGM_MeshTree* Tree;
  TQGM_MeshTreeMesh* Part;
  TKorvaneTreeHandler Rows;
  TPartRow* PartRow;
  int32_t CurrentOption = 0;
};

// A render engine that draws nothing, so that workbenches with a scene of their own can be made
// without GL (the GL entry points are recording fakes); registered as the only engine class
// while the object lives.
class TStubEngineClass : public TOGLrenderEngineClass {
public:
  // Only declared here, since its body needs the complete TStubEngine, which follows.
  std::unique_ptr<TOGLrenderEngine> Create(TOGLscreen* screen) const override;
  TOGLrenderScheme GetRenderScheme() const override { return OGLRenderSchemeFixedFunction; }
  uint8_t GetEngineId() const override { return 1; }
  bool IsSupported() const override { return true; }
};

class TStubEngine : public TOGLrenderEngine {
public:
  TStubEngine(TOGLscreen* screen, const TOGLrenderEngineClass& engineClass)
      : TOGLrenderEngine(screen), Class(engineClass) {}
  const TOGLrenderEngineClass& GetClass() const override { return Class; }
  // Refers to the class object that created the engine, so that object has to outlive it.
  const TOGLrenderEngineClass& Class;
};

inline std::unique_ptr<TOGLrenderEngine> TStubEngineClass::Create(TOGLscreen* screen) const {
  return std::make_unique<TStubEngine>(screen, *this);
}

class TScopedStubEngine {
public:
  // Old classes are cleared out first, so the stub is the only one that can be chosen.
  TScopedStubEngine() {
    TOGLrenderEngineRegistry::ClearEngineClasses();
    TOGLrenderEngineRegistry::Initialize(nullptr);
    TOGLrenderEngineRegistry::RegisterEngineClass(EngineClass);
    GetOGLConfig().useenhancedengine = false;
  }
  // Empties the registry while EngineClass still exists, because members are destroyed only after
  // this body.
  ~TScopedStubEngine() {
    TOGLrenderEngineRegistry::Finalize();
    TOGLrenderEngineRegistry::ClearEngineClasses();
    GetOGLConfig().useenhancedengine = true;
  }
  // A copy would shut the shared registry down a second time.
  TScopedStubEngine(const TScopedStubEngine&) = delete;
  TScopedStubEngine& operator=(const TScopedStubEngine&) = delete;

  // Declared first, so the GL fakes are in place before the constructor body initializes the
  // registry, and they remain until after the destructor body.
  TModelTestGL GL;
  TStubEngineClass EngineClass;
};

}  // namespace measureuitest
