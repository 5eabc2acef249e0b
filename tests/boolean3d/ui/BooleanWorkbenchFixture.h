// The boolean workbench made through its factory under the parts workspace of the workspace
// tests (recording GL, a fresh project), with its frame in a frame handler, the calculation's
// dialog served by the Qt event loop, message boxes recorded, and "activatemodule" switching
// between the workspace and the workbench as the main window does.
#pragma once

#include "boolean3d/ui/Frame_Module_Boolean.h"
#include "boolean3d/ui/ModuleFactory_BooleanModule.h"
#include "boolean3d/ui/Module_Boolean.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/MainThreadDispatcher.h"
#include "scene/PrefixSuffix.h"
#include "shell/ModuleFrameHandler.h"
#include "tests/boolean3d/BooleanTestMeshes.h"
#include "tests/workspace/DefaultModuleFixture.h"
#include "workspace/form_CalculationThread.h"

#include <QPlainTextEdit>
#include <QStackedWidget>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

class BooleanWorkbench : public DefaultModule {
protected:
  void SetUp() override {
    DefaultModule::SetUp();
    FreePrefixSuffixHandler();
    RegisterModuleDefaults(ConfigHandler());
    RegisterShortcutDefaults(ConfigHandler());
    RegisterModuleFactory_Boolean();
    // The settings are the process's: each test starts from the defaults.
    for (const auto& [group, key, value] :
         {std::tuple{"module_boolean", "removeoriginalparts", "1"},
          {"module_boolean", "removedegeneratefaces", "0"},
          {"module_boolean", "removedegeneratefacestolerance", "0.001"},
          {"boolean", "filtershells", "1"},
          {"boolean", "filtershellstolerance", "0.1"}})
      ConfigHandler().SetString(group, key, value, true);
    SetMainThreadDispatcher(&Dispatcher());
    SetMessageDialogHandler([this](const std::string& text, uint8_t, uint16_t) {
      Messages.push_back(text);
      return mrOk;
    });
    Stack = std::make_unique<QStackedWidget>();
    Frames = std::make_unique<TModuleFrameHandler>(Stack.get());
    Boolean = static_cast<TKorvaneModule_Boolean*>(
        CreateModuleThroughFactory(ModuleFactoryClass_Boolean(), Handler.get(), Frames.get()));
    Frame = dynamic_cast<TBooleanOperationFrame*>(Frames->FindFrame("boolean"));
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleStringValueEvent>(
            "activatemodule",
            [this](const std::string& name) {
              Handler->ActivateModule(
                  name == "boolean" ? static_cast<TKorvaneModule_Virtual*>(Boolean) : Module);
            }),
        "booleantest");
  }
  void TearDown() override {
    for (const char* name :
         {"activatemodule", "boolean_onmoduleactivate", "boolean_log", "boolean_updatestatus"})
      ModuleEventHandler().UnregisterEvent(name);
    Handler.reset();
    Frames.reset();
    Stack.reset();
    SetMessageDialogHandler({});
    SetMainThreadDispatcher(nullptr);
    FreePrefixSuffixHandler();
    DefaultModule::TearDown();
  }

  // A part of the active tree on a new mesh-manager entry (or on the entry of another part).
  TQGM_MeshTreeMesh* AddPart(const std::string& name, std::unique_ptr<TQGM_BasicMesh> mesh,
                             bool selected = true, const TMMatrix* matrix = nullptr) {
    TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(mesh), nullptr, false);
    return AddPartOn(name, entry, selected, matrix);
  }
  TQGM_MeshTreeMesh* AddPartOn(const std::string& name, TQGM_MeshManagerEntry& entry,
                               bool selected = true, const TMMatrix* matrix = nullptr) {
    TQGM_MeshTreeMesh* part =
        Tree().GetRootGroup()->AddMesh(&entry, name, matrix, nullptr, true, 8421504);
    part->SetSelected(selected);
    return part;
  }
  // The unit cube and the one beside it half a unit along x.
  void AddTwoCubes() {
    A = AddPart("A", booleantest::MakeBox({0, 0, 0}, {1, 1, 1}));
    B = AddPart("B", booleantest::MakeBox({0.5f, 0, 0}, {1.5f, 1, 1}));
  }
  void Activate() { ModuleEventHandler().CallStringValue("activatemodule", "boolean"); }
  // The log's lines, an empty one too (a blank line at its end is one); none for an empty log.
  std::vector<std::string> LogLines() const {
    const QString text = Frame->Memo_Lines->toPlainText();
    std::vector<std::string> lines;
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
    return lines;
  }
  static std::vector<std::string> Items(const QListWidget* list) {
    std::vector<std::string> names;
    for (int i = 0; i < list->count(); ++i) names.push_back(list->item(i)->text().toStdString());
    return names;
  }

  // As the program's, it lives as long as the process: a serving pass it queued may still be
  // waiting in the event loop when a test ends.
  static TQtMainThreadDispatcher& Dispatcher() {
    static TQtMainThreadDispatcher dispatcher;
    return dispatcher;
  }
  std::unique_ptr<QStackedWidget> Stack;
  std::unique_ptr<TModuleFrameHandler> Frames;
  TKorvaneModule_Boolean* Boolean = nullptr;
  TBooleanOperationFrame* Frame = nullptr;
  TQGM_MeshTreeMesh* A = nullptr;
  TQGM_MeshTreeMesh* B = nullptr;
  std::vector<std::string> Messages;
};
