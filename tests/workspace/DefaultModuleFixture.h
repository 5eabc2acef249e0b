// The parts workspace module made through its factory on a recording GL, as the workspace
// tests use it: an engine class that draws nothing, a fresh project, and a variant with two
// imported boxes of which the second is selected and current.
#pragma once

#include "foundation/Config.h"
#include "foundation/ConfigDefaults.h"
#include "foundation/CrashLogger.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "meshformats/AsciiSTLImportQuestion.h"
#include "meshformats/FileImportList.h"
#include "render/OGLconfig.h"
#include "render/OGLrenderEngine.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/QGM_SharedOGLModels.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/KorvaneTree.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFactory.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/ScratchFolder.h"
#include "tests/render/ModelTestGL.h"
#include "tests/render/QuietEngine.h"
#include "tests/shell/WidgetApplication.h"
#include "workspace/Engine_Default.h"
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/ModuleFactory_korvane.h"
#include "workspace/Module_Default.h"
#include "workspace/Module_korvane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Builds the whole parts workspace anew for each test and takes it down again through process-wide
// registries and singletons. SetUp must load strings, config defaults, the engine class and both
// module factories before the factories can make the modules; Module then points at the parts
// module and is never deleted here, since TearDown only resets Handler. Tests act through Module
// and read the outcome through Tree(), the handler's active tree. The derived fixture adds a
// recorded message dialog and two imported boxes on top.
class DefaultModule : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    TConfigHandler& config = ConfigHandler();
    RegisterModuleDefaults_korvane(config);
    RegisterModuleDefaults_Default(config);
    RegisterEngine_Default(config);
    RegisterOGLConfigDefaults(config);
    TOGLrenderEngineRegistry::ClearEngineClasses();
    TOGLrenderEngineRegistry::Initialize(nullptr);
    TOGLrenderEngineRegistry::RegisterEngineClass(EngineClass);
    // A process-wide setting, so TearDown has to set it to true again for whatever test runs next.
    GetOGLConfig().useenhancedengine = false;
    RegisterModuleFactory_korvane();
    RegisterModuleFactory_Default();
    // An existing logger is kept and only emptied, so warning counts in a test start from zero
    // either way.
    if (GetCrashLogger() == nullptr) SetCrashLogger(std::make_unique<TCrashLogger>());
    GetCrashLogger()->ClearWarnings();
    Handler = std::make_unique<TKorvaneModuleHandler>(nullptr, nullptr, nullptr, nullptr);
    CreateModuleThroughFactory(ModuleFactoryClass_korvane(), Handler.get(), nullptr);
    Module = static_cast<TKorvaneModule_Default*>(
        CreateModuleThroughFactory(ModuleFactoryClass_Default(), Handler.get(), nullptr));
    Module->NewProject();
  }
  void TearDown() override {
    SetAsciiSTLImportQuestionHandler({});
    Handler.reset();
    ModuleEventHandler().Clear();
    // Models built on this test's GL go before it does.
    FreeMeshTreeHandler();
    FreeSharedOGLModels();
    // Parts in the trees point at the manager's entries, so the trees are freed before it.
    FreeMeshManager();
    TOGLrenderEngineRegistry::Finalize();
    TOGLrenderEngineRegistry::ClearEngineClasses();
    GetOGLConfig().useenhancedengine = true;
  }

  TQGM_MeshTree& Tree() { return *MeshTreeHandler().GetActiveTree(); }
  // Imports the files as the main window does, without activating the module.
  void Import(std::vector<std::string> names) {
    TFileImportList files;
    // A name may occur twice: {"box.stl", "box.stl"} lists one scratch file as two entries and so
    // gives two parts. The files must already be written to Scratch.
    for (const std::string& name : names) files.Add(Scratch.File(name))->SetNameFromFileName(name);
    Module->ImportFiles(&files, false);
  }
  std::vector<std::string> PartNames() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < Tree().GetMeshCount(); ++i) names.push_back(Tree().GetMesh(i)->Name);
    return names;
  }
  // Counts by the entry's dynamic type, so rows of other kinds, such as those of mesh groups, are
  // left out.
  int32_t PartRows() {
    int32_t rows = 0;
    TKorvaneTreeHandler* tree = Module->ModelTreeHandler;
    for (int32_t i = 0; i < tree->GetEntryCount(); ++i)
      if (dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(tree->GetEntry(i)) != nullptr) ++rows;
    return rows;
  }

  // Members are destroyed in reverse order, so the GL, declared first, outlives the engine class
  // and the handler.
  TModelTestGL GL;
  TQuietEngineClass EngineClass;
  TScratchFolder Scratch;
  std::unique_ptr<TKorvaneModuleHandler> Handler;
  TKorvaneModule_Default* Module = nullptr;
};

class DefaultModuleParts : public DefaultModule {
protected:
  void SetUp() override {
    DefaultModule::SetUp();
    // Installed before the import, so a question asked there is recorded too. Answer is read at
    // each call, so a test can change it midway.
    SetMessageDialogHandler([this](const std::string& text, uint8_t, uint16_t) {
      Questions.push_back(text);
      return Answer;
    });
    WriteBinaryStlBox(Scratch.File("box.stl"), 10);
    Import({"box.stl", "box.stl"});
    // Clears whatever selection the import left, so that exactly the second box ends up selected.
    Tree().SetAllSelected(false);
    Tree().GetMesh(1)->SetSelected(true);
    Module->SetCurrentPart(Tree().GetMesh(1)->GetID());
  }
  void TearDown() override {
    // The handler captures this fixture, so it is taken out before the fixture goes.
    SetMessageDialogHandler({});
    DefaultModule::TearDown();
  }
  TOutboxRecord Box(int32_t index) {
    TQGM_MeshTreeMesh* part = Tree().GetMesh(index);
    // Brings the stored box up to date first, as the part may have been moved since it was last
    // computed.
    part->UpdateOutbox(false);
    return part->Outbox;
  }

  std::vector<std::string> Questions;
  int32_t Answer = mrYes;
};
