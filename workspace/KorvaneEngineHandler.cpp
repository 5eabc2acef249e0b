// The engine registry.
#include "workspace/KorvaneEngineHandler.h"

#include "foundation/KorvaneException.h"
#include "scene/KorvaneEngine.h"

namespace {

// Keeps the engine pointers in three indexes that registration fills together, plus one current
// pointer, and answers lookups from them. Both finders pass their map result through this check,
// which turns a required miss into an exception.
TKorvaneEngine* Answer(TKorvaneEngine* engine, bool required) {
  if (engine == nullptr && required) throw EKorvane("engine type not found!");
  return engine;
}

}  // namespace

void TKorvaneEngineHandler::RegisterEngine(TKorvaneEngine* engine) {
  Engines.push_back(engine);
  // An engine replaced here stays in the list and under its type, so it is still counted.
  ById[engine->GetInternalId()] = engine;
  ByType[engine->GetEngineType()].push_back(engine);
  if (engine->IsDefaultEngine()) Current = engine;
}

TKorvaneEngine* TKorvaneEngineHandler::FindEngine(int32_t id, bool required) const {
  // The current engine is answered as it is, nil included, whatever the caller requires.
  if (id == 0) return Current;
  const auto it = ById.find(id);
  return Answer(it == ById.end() ? nullptr : it->second, required);
}

TKorvaneEngine* TKorvaneEngineHandler::FindEngineByType(int32_t type, bool required) const {
  const auto it = ByType.find(type);
  // front() is valid because registration creates a type's vector only to append to it.
  return Answer(it == ByType.end() ? nullptr : it->second.front(), required);
}

TKorvaneEngine* TKorvaneEngineHandler::GetEngine(int32_t index) const {
  return Engines.at(static_cast<size_t>(index));
}

void TKorvaneEngineHandler::Clear() {
  Engines.clear();
  ById.clear();
  ByType.clear();
  Current = nullptr;
}

TKorvaneEngineHandler& KorvaneEngineHandler() {
  static TKorvaneEngineHandler handler;
  return handler;
}
