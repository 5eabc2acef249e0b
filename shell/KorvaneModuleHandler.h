// The owner of every module: adds modules and lets them build their contributions, keeps exactly
// one module active, routes rendering and idle time to it, and frees the modules children
// first at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class QMenu;
class QTreeView;
class QWidget;
class TKorvaneModuleClass;
class TKorvaneModule_Virtual;
class TModuleContentFrameHandler;
class TOpenGLWrapper;

class TKorvaneModuleHandler {
public:
  TKorvaneModuleHandler(QWidget* toolbarHost, QTreeView* modelTreeControl, QMenu* viewPopupMenu,
                        TModuleContentFrameHandler* contentFrameHandler);
  ~TKorvaneModuleHandler();
  TKorvaneModuleHandler(const TKorvaneModuleHandler&) = delete;
  TKorvaneModuleHandler& operator=(const TKorvaneModuleHandler&) = delete;

  // The first module, in list order, of the class or of a subclass; nil if none.
  TKorvaneModule_Virtual* FindModule(const TKorvaneModuleClass& moduleClass) const;
  // Raises "Module already registered!" when a module of the class exists. The new module is
  // not activated.
  TKorvaneModule_Virtual* AddModule(const TKorvaneModuleClass& moduleClass,
                                    TKorvaneModule_Virtual* parent);
  int32_t GetModuleCount() const { return static_cast<int32_t>(Modules.size()); }
  TKorvaneModule_Virtual* GetModule(int32_t index) const;

  // A module whose activation raises leaves the previous module active; the exception is
  // dropped. Fires "updatestatusbar" in every case.
  void ActivateModule(TKorvaneModule_Virtual* module);
  // Raises "Module does not exist." when no module of the class exists.
  void ActivateModuleOfClass(const TKorvaneModuleClass& moduleClass);
  TKorvaneModule_Virtual* GetActiveModule() const { return ActiveModule; }
  TKorvaneModule_Virtual* GetFirstModule() const { return FirstModule; }
  void RebuildMenusAndToolbars();

  void SetViewportRect(int32_t left, int32_t top, int32_t width, int32_t height);
  // The active module's projection and model view, then its Render; afterwards the GL error
  // flag is cleared in every case.
  void RenderActiveModule(TOpenGLWrapper* wrapper);
  void RepaintActiveModule();
  // The event queue first, then the active module's idle work.
  void Idle(bool& done);
  void AfterStartupAll();
  void BeforeDestroyAll();
  bool IsAnyModuleModified() const;
  // Frees the module's children (the last first), then the module.
  void RemoveModule(TKorvaneModule_Virtual* module);

  QMenu* GetViewPopupMenu() const { return ViewPopupMenu; }
  TModuleContentFrameHandler* GetContentFrameHandler() const { return ContentFrameHandler; }

private:
  std::vector<std::unique_ptr<TKorvaneModule_Virtual>> Modules;
  TKorvaneModule_Virtual* ActiveModule = nullptr;
  TKorvaneModule_Virtual* FirstModule = nullptr;
  QWidget* ToolbarHost;
  QTreeView* ModelTreeControl;
  QMenu* ViewPopupMenu;
  TModuleContentFrameHandler* ContentFrameHandler;
};
