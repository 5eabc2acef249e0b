// The parts workspace's factory.
#include "workspace/ModuleFactory_default.h"

#include "foundation/KorvaneException.h"
#include "shell/ExtensionHandler.h"
#include "shell/KorvaneModuleHandler.h"
#include "workspace/Frame_Module_Extras.h"
#include "workspace/Module_Default.h"
#include "workspace/SettingGUIHandler_Zephra.h"

namespace {

// Presents the parts workspace to the program: its file types, its settings node and the creation
// of its module below the main module. The file types come from a table, so a new format needs one
// more row there and texts under the matching keys. Creation finds the parent through the
// "korvane" factory, registers the module's events and then, if there is a frame handler, makes
// the side frame and hands it to the module.
struct TFileType {
  const char* Extension;
  const char* Key;  // FILEFILTER_ and FILEDESCRIPTION_ follow it
  uint8_t Kind;
  bool ModelFile;
};

const TFileType FileTypes[] = {
    {"stl", "STL", 3, true},         {"x3d", "X3D", 3, true},   {"x3db", "X3DB", 3, true},
    {"3ds", "3DS", 3, true},         {"gts", "GTS", 3, true},   {"zip", "ZIP", 1, true},
    {"ply", "PLY", 3, true},         {"amf", "AMF", 3, true},   {"wrl", "WRL", 3, true},
    {"qoxproj", "QOXPROJ", 1, false}, {"qoxlist", "QOXLIST", 1, false}, {"qcm", "QCM", 3, true},
    {"obj", "OBJ", 3, true},         {"morllist", "MORLLIST", 1, true}, {"3mf", "3MF", 3, true},
};

}  // namespace

std::unique_ptr<TModuleFactory> TModuleFactoryClass_Default::Create(
    TKorvaneModuleHandler* moduleHandler, TModuleFrameHandler* frameHandler) const {
  return std::make_unique<TModuleFactory_Default>(moduleHandler, frameHandler);
}

const TKorvaneModuleClass& TModuleFactoryClass_Default::GetModuleClass() const {
  return ModuleClassOf<TKorvaneModule_Default>();
}

void TModuleFactoryClass_Default::RegisterFileTypes() const {
  for (const TFileType& type : FileTypes) {
    // The row for "stl" gives the keys "FILEFILTER_STL" and "FILEDESCRIPTION_STL" and the pattern
    // "*.stl"; the owner of the extension is this factory's name.
    TExtension* extension = ExtensionHandler().AddExtension(
        type.Extension, std::string("FILEFILTER_") + type.Key, std::string("*.") + type.Extension,
        GetName(), std::string("FILEDESCRIPTION_") + type.Key, type.Kind);
    extension->AddGroup("allknown");
    if (type.ModelFile) extension->AddGroup("modelfiles");
  }
}

void TModuleFactoryClass_Default::AddSettingsNodes(TGUISettingHandler& root) const {
  // The base class adds its nodes first, so the cloud page comes after them.
  TModuleFactoryClass::AddSettingsNodes(root);
  root.AddModuleNode(std::make_unique<TGUISettingHandlerModule_Zephra>());
}

TKorvaneModule_Virtual* TModuleFactory_Default::CreateModule() {
  const TModuleFactoryClass* main = ModuleFactoryRegistrator().FindFactory("korvane");
  if (main == nullptr) throw EKorvane("main class does not exist");
  TKorvaneModule_Virtual* parent = GetModuleHandler()->FindModule(main->GetModuleClass());
  if (parent == nullptr) throw EKorvane("parent does not exist");
  auto* module = static_cast<TKorvaneModule_Default*>(
      GetModuleHandler()->AddModule(ModuleClassOf<TKorvaneModule_Default>(), parent));
  module->RegisterEvents();
  module->SetFrameHandler(GetFrameHandler());
  // Without a frame handler the module gets no side frame; its event handlers test for that before
  // they refresh one.
  if (GetFrameHandler() != nullptr) {
    auto* frame = new TDefaultModuleFrame(nullptr, module);
    AddFrame(frame, "default_extras");
    module->SetSideFrame(frame);
  }
  return module;
}

const TModuleFactoryClass& ModuleFactoryClass_Default() {
  // Built on the first call and kept for the process, so the registrator may hold a reference to
  // it.
  static const TModuleFactoryClass_Default factoryClass;
  return factoryClass;
}

void RegisterModuleFactory_Default() {
  // The scene trees find their model-tree sections among the rows of the module handler's tree.
  InstallMeshTreeListener();
  if (ModuleFactoryRegistrator().FindFactory("default") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_Default());
}
