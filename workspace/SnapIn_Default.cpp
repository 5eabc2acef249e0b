// The default snap-in base and the list of tools plugged into the parts workspace.
#include "workspace/SnapIn_Default.h"

#include <vector>

namespace {

// Keeps the creators in a list built on first use, so one can be added even while other static
// objects are still being constructed. Adding appends and reading returns the same list, which
// keeps the order of registration.
std::vector<TDefaultSnapInCreator>& Creators() {
  static std::vector<TDefaultSnapInCreator> creators;
  return creators;
}

}  // namespace

// A null module is accepted: the base then gets null and no engine class is set.
TSnapIn_Default::TSnapIn_Default(ISnapIn_DefaultModuleInterface* module)
    : TQMS_ModuleSnapIn(module != nullptr ? module->GetModuleInterface() : nullptr),
      DefaultModule(module) {
  if (module != nullptr) SetStateValue(module->GetRenderEngineClass());
}

const TOGLrenderEngineClass* TSnapIn_Default::GetRenderEngineClass() const {
  return GetEngineClass();
}

void AddDefaultSnapInCreator(TDefaultSnapInCreator creator) {
  Creators().push_back(std::move(creator));
}

void ClearDefaultSnapInCreators() { Creators().clear(); }

const std::vector<TDefaultSnapInCreator>& DefaultSnapInCreators() { return Creators(); }
