// The process-wide registry of the workspace engines: by internal id, by engine type, by
// position, and the current engine. It owns none of them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

class TKorvaneEngine;

class TKorvaneEngineHandler {
public:
  // Appended to the list, entered under its id (replacing an engine of the same id) and under
  // its type; made current when it is the default engine.
  void RegisterEngine(TKorvaneEngine* engine);
  // Id 0 is the current engine, nil before one is current. Any other id raises "engine type
  // not found!" when there is no such engine and a result is required, else answers nil.
  TKorvaneEngine* FindEngine(int32_t id, bool required) const;
  // The first registered engine of the type; failure as FindEngine.
  TKorvaneEngine* FindEngineByType(int32_t type, bool required) const;
  int32_t GetEngineCount() const { return static_cast<int32_t>(Engines.size()); }
  TKorvaneEngine* GetEngine(int32_t index) const;
  // Fewer than 3 engines registered.
  bool CanAddEngine() const { return Engines.size() < 3; }
  // Forgets every engine; the engines themselves are not freed.
  void Clear();

private:
  std::vector<TKorvaneEngine*> Engines;
  std::map<int32_t, TKorvaneEngine*> ById;
  std::map<int32_t, std::vector<TKorvaneEngine*>> ByType;
  TKorvaneEngine* Current = nullptr;
};

// The handler of the process.
TKorvaneEngineHandler& KorvaneEngineHandler();
