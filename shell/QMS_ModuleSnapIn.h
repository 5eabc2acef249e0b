// Snap-ins: interaction tools (volume cut, alignment, coordinate system, background) that plug
// into one module; the module's snap-in handler keeps them and at most one active snap-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/InterfacedObjectNoRefCount.h"

class ISnapIn_ModuleInterface;
class TIntObjectMap;
class TOGLmodelRBTree;
class TOGLrenderEngineClass;
class TOGLstate;
class TStringObjMapRBTree;

class TQMS_ModuleSnapIn : public TInterfacedObjectNoRefCount {
 public:
  explicit TQMS_ModuleSnapIn(ISnapIn_ModuleInterface* module);

  virtual std::string GetName() = 0;
  virtual void Activate() = 0;
  virtual void Deactivate() = 0;
  virtual void GetFrameName(std::string& name);
  virtual bool CanActivate();
  virtual void BeforeDestroy();
  virtual void Update();
  // True when the snap-in set the status texts.
  virtual bool GetStatusTexts(std::string& text1, std::string& text2);
  // Scene models the snap-in wants drawn.
  virtual void PassObjectA(TOGLmodelRBTree* sceneModels);
  // Overlay models the snap-in wants drawn.
  virtual void PassObjectB(TOGLmodelRBTree* overlayModels);
  virtual void SetStateValue(const TOGLrenderEngineClass* engineClass);
  virtual void PassObjectC(TOGLstate* state);

  int32_t GetId() const { return Id; }
  ISnapIn_ModuleInterface* GetModule() const { return Module; }
  const TOGLrenderEngineClass* GetEngineClass() const { return EngineClass; }

 private:
  ISnapIn_ModuleInterface* Module;
  int32_t Id;
  const TOGLrenderEngineClass* EngineClass = nullptr;
};

class TQMS_ModuleSnapInHandler : public TObject {
 public:
  TQMS_ModuleSnapInHandler();
  // Frees every snap-in without deactivating it.
  ~TQMS_ModuleSnapInHandler() override;
  TQMS_ModuleSnapInHandler(const TQMS_ModuleSnapInHandler&) = delete;
  TQMS_ModuleSnapInHandler& operator=(const TQMS_ModuleSnapInHandler&) = delete;

  // Takes the snap-in over; a later one of the same name hides the earlier from FindSnapIn.
  void AddSnapIn(TQMS_ModuleSnapIn* snapIn);
  // Names compare case-sensitively.
  TQMS_ModuleSnapIn* FindSnapIn(const std::string& name) const;
  int32_t GetSnapInCount() const { return static_cast<int32_t>(SnapIns.size()); }
  TQMS_ModuleSnapIn* GetSnapIn(int32_t index) const {
    return SnapIns[static_cast<size_t>(index)].get();
  }
  // Deactivates the active snap-in, even when it is the named one, then activates the named one.
  void ActivateSnapIn(const std::string& name);
  void DeactivateSnapIn();
  void BeforeDestroyAll();
  void NotifyAll();

  TQMS_ModuleSnapIn* ActiveSnapIn = nullptr;

 private:
  std::vector<std::unique_ptr<TQMS_ModuleSnapIn>> SnapIns;
  std::unique_ptr<TIntObjectMap> IdMap;
  std::unique_ptr<TStringObjMapRBTree> NameMap;
};
