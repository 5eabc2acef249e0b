// Snap-ins and the per-module handler that activates one at a time.
#include "shell/QMS_ModuleSnapIn.h"

#include "foundation/IntObjectMap.h"
#include "foundation/StringObjMapRBTree.h"

TQMS_ModuleSnapIn::TQMS_ModuleSnapIn(ISnapIn_ModuleInterface* module)
    : Module(module), Id(TInternalIDGenerator::NewID()) {}

void TQMS_ModuleSnapIn::GetFrameName(std::string& name) { name.clear(); }
bool TQMS_ModuleSnapIn::CanActivate() { return true; }
void TQMS_ModuleSnapIn::BeforeDestroy() {}
void TQMS_ModuleSnapIn::Update() {}

bool TQMS_ModuleSnapIn::GetStatusTexts(std::string& text1, std::string& text2) {
  text1.clear();
  text2.clear();
  return false;
}

void TQMS_ModuleSnapIn::PassObjectA(TOGLmodelRBTree*) {}
void TQMS_ModuleSnapIn::PassObjectB(TOGLmodelRBTree*) {}
void TQMS_ModuleSnapIn::SetStateValue(const TOGLrenderEngineClass* engineClass) {
  EngineClass = engineClass;
}
void TQMS_ModuleSnapIn::PassObjectC(TOGLstate*) {}

TQMS_ModuleSnapInHandler::TQMS_ModuleSnapInHandler()
    : IdMap(std::make_unique<TIntObjectMap>()), NameMap(std::make_unique<TStringObjMapRBTree>()) {}

// SnapIns owns the objects, so the active pointer is dropped before clearing the list frees what
// it points to.
TQMS_ModuleSnapInHandler::~TQMS_ModuleSnapInHandler() {
  ActiveSnapIn = nullptr;
  SnapIns.clear();
}

// The list takes ownership at once, while the maps get the plain pointer. The snap-in must not be
// null, as its id and name are read here, and it stays filed under the name it has now.
void TQMS_ModuleSnapInHandler::AddSnapIn(TQMS_ModuleSnapIn* snapIn) {
  SnapIns.emplace_back(snapIn);
  IdMap->Put(snapIn->GetId(), snapIn);
  NameMap->Put(snapIn->GetName(), snapIn);
}

// The cast holds because AddSnapIn is what fills NameMap, and it puts in nothing but snap-ins.
TQMS_ModuleSnapIn* TQMS_ModuleSnapInHandler::FindSnapIn(const std::string& name) const {
  TObject* object = nullptr;
  return NameMap->TryGet(name, object) ? static_cast<TQMS_ModuleSnapIn*>(object) : nullptr;
}

void TQMS_ModuleSnapInHandler::ActivateSnapIn(const std::string& name) {
  // Deactivation comes before the lookup, so an unknown name or a snap-in that refuses activation
  // leaves none active.
  DeactivateSnapIn();
  TQMS_ModuleSnapIn* snapIn = FindSnapIn(name);
  if (snapIn == nullptr || !snapIn->CanActivate()) return;
  // Set before Activate runs, so code called from there already finds this snap-in active.
  ActiveSnapIn = snapIn;
  snapIn->Activate();
}

void TQMS_ModuleSnapInHandler::DeactivateSnapIn() {
  TQMS_ModuleSnapIn* active = ActiveSnapIn;
  // Cleared before the call, so a nested DeactivateSnapIn finds nothing active and Deactivate does
  // not run twice.
  ActiveSnapIn = nullptr;
  if (active != nullptr) active->Deactivate();
}

// The destructor does not make this call, so the owner has to, while the snap-ins still exist.
void TQMS_ModuleSnapInHandler::BeforeDestroyAll() {
  for (const auto& snapIn : SnapIns) snapIn->BeforeDestroy();
}

void TQMS_ModuleSnapInHandler::NotifyAll() {
  for (const auto& snapIn : SnapIns) snapIn->Update();
}
