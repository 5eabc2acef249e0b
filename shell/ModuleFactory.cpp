// Module factories and the factory registry.
#include "shell/ModuleFactory.h"

#include "foundation/KorvaneException.h"
#include "foundation/StringObjMapRBTree.h"
#include "shell/KorvaneModule.h"
#include "shell/ModuleFrameHandler.h"

// Supplies the defaults of the factory classes and keeps the process-wide registry of them. A
// class object is registered under its GetName, found again by name or index, and handed to
// CreateModuleThroughFactory, which makes a short-lived factory object and lets that build the
// module. The registry has two views of the same entries: Entries owns them in registration order,
// NameMap only points to them by name, so both must change together.
std::unique_ptr<TModuleFactory> TModuleFactoryClass::Create(TKorvaneModuleHandler*,
                                                            TModuleFrameHandler*) const {
  throw EKorvane("abstract factory class");
}

std::string TModuleFactoryClass::GetName() const { throw EKorvane("abstract factory class"); }

const TKorvaneModuleClass& TModuleFactoryClass::GetModuleClass() const {
  return TKorvaneModule_Virtual::BaseClass();
}

// The base class is its own parent, so a walk up the parents ends where the address equals that of
// TModuleFactory::BaseClass(); there is no null to wait for.
const TModuleFactoryClass& TModuleFactoryClass::GetParentFactoryClass() const {
  return TModuleFactory::BaseClass();
}

void TModuleFactoryClass::PreregisterEvents() const {}
void TModuleFactoryClass::AddTreeContextPopupEntries(const std::string&, QMenu*, TKorvaneEngine*,
                                                     TModuleIconList*) const {}
void TModuleFactoryClass::AddMainMenuEntries(TKorvaneModule_Virtual*) const {}
void TModuleFactoryClass::AddPopupMenuEntries(TKorvaneModule_Virtual*,
                                              std::vector<std::string>*) const {}
void TModuleFactoryClass::AddPartPopupEntries(TKorvaneModule_Virtual*, TKorvaneEngine*) const {}
void TModuleFactoryClass::AddToolbarEntries(TKorvaneModule_Virtual*) const {}
void TModuleFactoryClass::RegisterFileTypes() const {}
void TModuleFactoryClass::AddSettingsNodes(TGUISettingHandler&) const {}

const TModuleFactoryClass& TModuleFactory::BaseClass() {
  static const TModuleFactoryClass baseClass;
  return baseClass;
}

TModuleFactory::TModuleFactory(TKorvaneModuleHandler* moduleHandler,
                               TModuleFrameHandler* frameHandler)
    : ModuleHandler(moduleHandler), FrameHandler(frameHandler) {}

void TModuleFactory::AddFrame(QWidget* frame, const std::string& name) {
  FrameHandler->AddFrame(name, frame);
}

TKorvaneModule_Virtual* CreateModuleThroughFactory(const TModuleFactoryClass& factoryClass,
                                                   TKorvaneModuleHandler* moduleHandler,
                                                   TModuleFrameHandler* frameHandler) {
  std::unique_ptr<TModuleFactory> factory = factoryClass.Create(moduleHandler, frameHandler);
  return factory->CreateModule();
}

TModuleFactoryRegistrator::TModuleFactoryRegistrator()
    : NameMap(std::make_unique<TStringObjMapRBTree>()) {}

TModuleFactoryRegistrator::~TModuleFactoryRegistrator() = default;

void TModuleFactoryRegistrator::RegisterFactory(const TModuleFactoryClass& factoryClass) {
  const std::string name = factoryClass.GetName();
  TObject* found = nullptr;
  // Checked before anything is stored, so a duplicate name leaves both Entries and NameMap as they
  // were.
  if (NameMap->TryGet(name, found)) throw EKorvane("class already registered: " + name);
  Entries.push_back(std::make_unique<TModuleFactoryRegistrationEntry>(factoryClass));
  NameMap->Put(name, Entries.back().get());
  // The hooks run last, when FindFactory already knows the class; if one raises, the class stays
  // registered.
  factoryClass.PreregisterEvents();
  factoryClass.RegisterFileTypes();
}

bool TModuleFactoryRegistrator::UnregisterFactory(const std::string& name) {
  TObject* found = nullptr;
  if (!NameMap->TryGet(name, found)) return false;
  // Entries owns the object, so the map only lets go of it; the erase below frees it, and later
  // entries move down one index.
  NameMap->Remove(name, false);
  std::erase_if(Entries, [found](const auto& entry) { return entry.get() == found; });
  return true;
}

const TModuleFactoryClass* TModuleFactoryRegistrator::FindFactory(const std::string& name) const {
  TObject* found = nullptr;
  if (!NameMap->TryGet(name, found)) return nullptr;
  return &static_cast<TModuleFactoryRegistrationEntry*>(found)->FactoryClass;
}

const TModuleFactoryClass& TModuleFactoryRegistrator::GetFactory(int32_t index) const {
  // A negative index becomes a huge size_t, so at() raises std::out_of_range for -1 just as for an
  // index past the end.
  return Entries.at(static_cast<size_t>(index))->FactoryClass;
}

TModuleFactoryRegistrator& ModuleFactoryRegistrator() {
  static TModuleFactoryRegistrator registrator;
  return registrator;
}
