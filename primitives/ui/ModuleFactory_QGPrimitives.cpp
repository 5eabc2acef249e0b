/*
 * Builds the two primitive modules on request and wires them to the event bus. The register
 * functions make sure a resource loader is installed and hand their factory class to the
 * process-wide registrator, which finds it again by name. CreateModule then adds the module below
 * the main one, gives it a side frame when a frame handler exists, and registers events whose
 * lambdas hold plain pointers to the module or its frame. Such events must not outlive their
 * module, so the module destructors unregister them by name.
 */
#include "primitives/ui/ModuleFactory_QGPrimitives.h"

#include "foundation/KorvaneException.h"
#include "foundation/ProgramResources.h"
#include "foundation/ResourceLoader.h"
#include "foundation/QMS_ModuleEvents.h"
#include "primitives/ui/ContentFrame_QGPrimitiveList.h"
#include "primitives/ui/Frame_Module_QGPrimitiveList.h"
#include "primitives/ui/Frame_Module_QGPrimitives.h"
#include "primitives/ui/Module_QGPrimitiveList.h"
#include "primitives/ui/Module_QGPrimitives.h"
#include "shell/KorvaneModuleHandler.h"

#include <cctype>

namespace {

// The primitives read their icons through the kernel's resource loader: here it serves the
// program's embedded resources, whose kinds are upper case ("PNG").
class TProgramResourceLoader : public TResourceLoader {
public:
  std::unique_ptr<TStream> GetResourceStream(std::string_view name,
                                             std::string_view type) override {
    // The kind is copied because a string_view cannot be changed in place; the name is passed on
    // as it came.
    std::string kind(type);
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first; "png" becomes "PNG".
    for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ProgramResourceList().OpenStream(name, kind);
  }
};

// A loader that is already there stays. Both register functions call this, so whichever runs
// second finds a loader and changes nothing.
void InstallProgramResourceLoader() {
  if (GetResourceLoader() == nullptr) SetResourceLoader(std::make_unique<TProgramResourceLoader>());
}

// Falls back to the base class instead of raising, so the parent can be asked for before "korvane"
// is registered. AddUnderMainModule is stricter and raises in that state.
const TModuleFactoryClass& MainFactoryClass() {
  const TModuleFactoryClass* main = ModuleFactoryRegistrator().FindFactory("korvane");
  return main != nullptr ? *main : TModuleFactory::BaseClass();
}

// Steps common to both factories: the module of the class under the main module.
template <class TModule>
TModule* AddUnderMainModule(TKorvaneModuleHandler* handler) {
  // Both look-ups come before AddModule, so a missing factory or parent raises while nothing has
  // been added yet.
  const TModuleFactoryClass* main = ModuleFactoryRegistrator().FindFactory("korvane");
  if (main == nullptr) throw EKorvane("main class does not exist");
  TKorvaneModule_Virtual* parent = handler->FindModule(main->GetModuleClass());
  if (parent == nullptr) throw EKorvane("parent does not exist");
  // The cast relies on AddModule returning an object of the very class it was asked for.
  return static_cast<TModule*>(handler->AddModule(ModuleClassOf<TModule>(), parent));
}

}  // namespace

// --- creator -------------------------------------------------------------------------------

std::unique_ptr<TModuleFactory> TModuleFactoryClass_QGPrimitives::Create(
    TKorvaneModuleHandler* moduleHandler, TModuleFrameHandler* frameHandler) const {
  return std::make_unique<TModuleFactory_QGPrimitives>(moduleHandler, frameHandler);
}

const TKorvaneModuleClass& TModuleFactoryClass_QGPrimitives::GetModuleClass() const {
  return ModuleClassOf<TModule_QGPrimitives>();
}

const TModuleFactoryClass& TModuleFactoryClass_QGPrimitives::GetParentFactoryClass() const {
  return MainFactoryClass();
}

void TModuleFactoryClass_QGPrimitives::PreregisterEvents() const {
  // Only the name is announced, as no module exists yet to take the call. The module's destructor
  // repeats this with the same group name.
  ModuleEventHandler().PreregisterEventName("qg_primitives_setcurrententity", GetName());
}

TKorvaneModule_Virtual* TModuleFactory_QGPrimitives::CreateModule() {
  auto* module = AddUnderMainModule<TModule_QGPrimitives>(GetModuleHandler());
  TModuleEventHandler& events = ModuleEventHandler();
  const std::string group = ModuleFactoryClass_QGPrimitives().GetName();
  // Two of the four events act on the frame, so without a frame handler only the two module events
  // below are registered.
  if (GetFrameHandler() != nullptr) {
    auto* frame = new TModulePrimitiveFrame(nullptr, module);
    AddFrame(frame, "qg_primitives");
    // The pointer is captured by value: the local variable is gone by the time the event fires.
    events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("qg_primitives_onchange",
                                                              [frame] { frame->RebuildTree(); }),
                         group);
    events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(
                             "qg_primitives_update_virtualtree", [frame] { frame->ApplyNodeStates(); }),
                         group);
  }
  // Puts a real handler behind the name that PreregisterEvents only announced.
  events.RegisterEvent(
      std::make_unique<TModuleStringValueEvent>(
          "qg_primitives_setcurrententity",
          [module](const std::string& name) { module->SetCurrentEntity(name); }),
      group);
  events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(
                           "qg_primitives_update_mesh", [module] { module->UpdateMeshIfChanged(); }),
                       group);
  return module;
}

const TModuleFactoryClass& ModuleFactoryClass_QGPrimitives() {
  // Created on the first call and kept until the program ends, so the returned reference stays
  // valid for whoever holds it.
  static const TModuleFactoryClass_QGPrimitives factoryClass;
  return factoryClass;
}

void RegisterModuleFactory_QGPrimitives() {
  InstallProgramResourceLoader();
  // The name is the key: a second call finds the factory and does not register it twice.
  if (ModuleFactoryRegistrator().FindFactory("qg_primitives") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_QGPrimitives());
}

// --- gallery -------------------------------------------------------------------------------

std::unique_ptr<TModuleFactory> TModuleFactoryClass_QGPrimitiveList::Create(
    TKorvaneModuleHandler* moduleHandler, TModuleFrameHandler* frameHandler) const {
  return std::make_unique<TModuleFactory_QGPrimitiveList>(moduleHandler, frameHandler);
}

const TKorvaneModuleClass& TModuleFactoryClass_QGPrimitiveList::GetModuleClass() const {
  return ModuleClassOf<TModule_QGPrimitiveList>();
}

const TModuleFactoryClass& TModuleFactoryClass_QGPrimitiveList::GetParentFactoryClass() const {
  return MainFactoryClass();
}

TKorvaneModule_Virtual* TModuleFactory_QGPrimitiveList::CreateModule() {
  auto* module = AddUnderMainModule<TModule_QGPrimitiveList>(GetModuleHandler());
  // The side frame and the content frame are independent; either handler may be absent and the
  // module is still created.
  if (GetFrameHandler() != nullptr) {
    auto* frame = new TModulePrimitiveListFrame(nullptr, module);
    AddFrame(frame, "qg_primitivelist");
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>("qg_primitivelist_updatecurrentitem",
                                             [frame] { frame->UpdateCurrentItem(); }),
        ModuleFactoryClass_QGPrimitiveList().GetName());
  }
  if (TModuleContentFrameHandler* content = GetModuleHandler()->GetContentFrameHandler()) {
    auto* contentFrame = new TQGPrimitives_ContentFrame(nullptr, module);
    // The module keeps a plain pointer to reach its frame, and clears it in BeforeDestroy.
    module->ContentFrame = contentFrame;
    content->AddFrame(contentFrame, module->GetModuleId());
  }
  return module;
}

const TModuleFactoryClass& ModuleFactoryClass_QGPrimitiveList() {
  static const TModuleFactoryClass_QGPrimitiveList factoryClass;
  return factoryClass;
}

void RegisterModuleFactory_QGPrimitiveList() {
  InstallProgramResourceLoader();
  if (ModuleFactoryRegistrator().FindFactory("qg_primitivelist") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(ModuleFactoryClass_QGPrimitiveList());
}
