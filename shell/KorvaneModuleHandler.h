// The owner of every module: adds modules and lets them build their contributions, keeps exactly
// one module active, routes rendering and idle time to it, and frees the modules children
// first at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QTreeView;
class QWidget;
class TDragDropHandler;
class TKorvaneModuleClass;
class TJvControlBarWrapper;
class TKorvaneModule_Virtual;
class TKorvaneTreeHandler;
class TModuleContentFrameHandler;
class TModuleIconList;
class TModuleMainMenuTree;
class TModulePopupMenuTreeList;
class TModuleToolbarHandler;
class TObject;
class TOpenGLWrapper;

// How the holder of the scene's part trees follows the model tree of a module handler: it is
// told the tree handler once the module handler has made it (the part trees add their entries
// to it from then on), lets go of it before the module handler takes it apart, and is released
// once the modules and the tree handler are gone. Any of the three may be empty.
struct TModelTreeHook {
  std::function<void(TKorvaneTreeHandler* treeHandler)> Attach;
  std::function<void()> Detach;
  std::function<void()> Release;
};

// Process-wide hooks, run by every module handler in the order they were added. Add returns
// the id that Remove takes.
int32_t AddModelTreeHook(TModelTreeHook hook);
void RemoveModelTreeHook(int32_t id);

// Lets every module handler made from now on hand its model tree to the scene trees as their
// listeners, take it back before its modules go, and free the mesh-tree handler at its end.
// Called once at program start; later calls change nothing.
void InstallMeshTreeListener();

class TKorvaneModuleHandler {
public:
  // The model tree is shown in the tree control when one is given. Without a tool-bar host
  // there is no tool-bar handler.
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
  // Shows the menu entries and tool bars of the active module and its ancestors only.
  void RebuildMenusAndToolbars();
  // The default click handlers of the main menu and of the tool bars: the click goes to the
  // active module; an item or button that is not the handler's own is ignored.
  void OnMainMenuClick(TObject* sender);
  void OnToolbarButtonClick(TObject* sender);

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
  TModuleIconList* GetIconList() const { return IconList.get(); }
  TModuleMainMenuTree* GetMainMenuTree() const { return MainMenuTree.get(); }
  TModulePopupMenuTreeList* GetPopupMenuTreeList() const { return PopupMenuTreeList.get(); }
  // Nil when no tool-bar host was given.
  TModuleToolbarHandler* GetToolbarHandler() const { return ToolbarHandler.get(); }
  TKorvaneTreeHandler* GetModelTreeHandler() const { return ModelTreeHandler.get(); }
  TDragDropHandler* GetDragDropHandler() const { return DragDropHandler.get(); }

private:
  std::vector<std::unique_ptr<TKorvaneModule_Virtual>> Modules;
  TKorvaneModule_Virtual* ActiveModule = nullptr;
  TKorvaneModule_Virtual* FirstModule = nullptr;
  std::unique_ptr<TJvControlBarWrapper> ToolbarHostWrapper;
  std::unique_ptr<TModuleToolbarHandler> ToolbarHandler;
  std::unique_ptr<TModuleMainMenuTree> MainMenuTree;
  std::unique_ptr<TModulePopupMenuTreeList> PopupMenuTreeList;
  std::unique_ptr<TModuleIconList> IconList;
  std::unique_ptr<TKorvaneTreeHandler> ModelTreeHandler;
  std::unique_ptr<TDragDropHandler> DragDropHandler;
  QWidget* ToolbarHost;
  QTreeView* ModelTreeControl;
  QMenu* ViewPopupMenu;
  TModuleContentFrameHandler* ContentFrameHandler;
};
