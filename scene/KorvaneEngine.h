// The engine of a workspace kind: the scene controller that turns imported meshes into parts
// and decides which part operations the workspace offers. Engines register once at start-up
// with the engine handler, which finds them by internal id, by type or as the default engine.
#pragma once

#include "foundation/InterfacedObjectNoRefCount.h"

#include <cstdint>

class TKorvaneEngine : public TInterfacedObjectNoRefCount {
public:
  // Draws the internal id from the process-wide running counter.
  TKorvaneEngine();
  ~TKorvaneEngine() override = default;
  TKorvaneEngine(const TKorvaneEngine&) = delete;
  TKorvaneEngine& operator=(const TKorvaneEngine&) = delete;

  virtual int32_t GetEngineType() = 0;
  // Called for every engine after the translation tables were reloaded.
  virtual void LanguageChanged() {}
  // True makes the engine handler keep this engine as its current engine on registration.
  virtual bool IsDefaultEngine() { return false; }
  // Unsaved changes of the workspace this engine controls.
  virtual bool IsModified() { return false; }
  // Called for every engine when the settings changed.
  virtual void ApplySettings() {}

  int32_t GetInternalId() const { return InternalId; }

private:
  int32_t InternalId;
};
