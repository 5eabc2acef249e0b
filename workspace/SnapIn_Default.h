// The base of the interaction tools of the parts workspace (volume cut, alignment): snap-ins of
// the default module that reach it only through ISnapIn_DefaultModuleInterface and get its 3D-
// view input before the module handles it.
#pragma once

#include "shell/KorvaneModule.h"
#include "shell/QMS_ModuleSnapIn.h"

#include <cstdint>
#include <functional>
#include <string>

class TKorvaneEngine;
class TOGLstate;
class TQGM_MeshTree;
class TQGM_MeshTreeMesh;
class TQMS_UndoManager;

// What the tools and their side frames reach of the default module; never frees it.
class ISnapIn_DefaultModuleInterface {
public:
  // The module base's side: view port, GL wrapper, popup menus.
  virtual ISnapIn_ModuleInterface* GetModuleInterface() = 0;
  virtual TQGM_MeshTree* GetActiveMeshTree() = 0;
  // The remembered part, else the only part, else the only selected part.
  virtual TQGM_MeshTreeMesh* GetCurrentPart() = 0;
  virtual std::function<void(int32_t, const std::string&)> GetStatusCallback() = 0;
  virtual void RefreshSnapInAndFrames(bool flag) = 0;
  virtual void RefreshAfterPartChange() = 0;
  virtual void RestoreCurrentSelection() = 0;
  virtual void BeginTransformUndo(bool selectedOnly, uint8_t kind) = 0;
  virtual void FinishTransformUndo(bool selectedOnly) = 0;
  virtual TQMS_ModuleSnapInHandler* GetDefaultSnapInHandler() = 0;
  virtual void ShowEngineFrame() = 0;
  virtual TOGLstate* GetDefaultOGLState() = 0;
  virtual const TOGLrenderEngineClass* GetRenderEngineClass() = 0;
  virtual bool RendersOwnScene() = 0;
  virtual TQMS_UndoManager* GetUndoManager() = 0;

protected:
  ~ISnapIn_DefaultModuleInterface() = default;
};

class TSnapIn_Default : public TQMS_ModuleSnapIn {
public:
  // Keeps the interface and takes the module's render-engine class.
  explicit TSnapIn_Default(ISnapIn_DefaultModuleInterface* module);

  virtual void SetActive(bool) {}
  virtual void Refresh() {}
  // True: handled, the module does not act on the input.
  virtual bool MouseDown(TOGLstate*, TMouseButton, int32_t, int32_t, TShiftState) { return false; }
  virtual bool MouseMove(TOGLstate*, TShiftState, int32_t, int32_t) { return false; }
  virtual bool MouseUp(TOGLstate*, TMouseButton, int32_t, int32_t, TShiftState) { return false; }
  virtual bool DblClick() { return true; }
  virtual bool MouseHover(TOGLstate*, TShiftState, int32_t, int32_t) { return false; }
  // Kind 0: may the module drag parts by their handles while the tool is active.
  virtual bool AcceptsMode(int32_t) { return false; }
  virtual void Idle() {}

  ISnapIn_DefaultModuleInterface* GetDefaultModule() const { return DefaultModule; }
  const TOGLrenderEngineClass* GetRenderEngineClass() const;

private:
  ISnapIn_DefaultModuleInterface* DefaultModule;
};

// The tools that later parts of the program plug into the default module (volume cut,
// alignment): each creator makes one snap-in for a new module, in the order they were added.
using TDefaultSnapInCreator = std::function<TSnapIn_Default*(ISnapIn_DefaultModuleInterface*)>;
void AddDefaultSnapInCreator(TDefaultSnapInCreator creator);
void ClearDefaultSnapInCreators();
const std::vector<TDefaultSnapInCreator>& DefaultSnapInCreators();
