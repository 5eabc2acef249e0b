// The module base: every workbench of the program is a module. The main window routes input,
// painting and idle time to the active module; the module handler links modules into a tree and
// lets each one contribute icons, menus, tool bars and model-tree sections. The base supplies a
// neutral default for every operation and owns the module's view port and undo manager.
#pragma once

#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/KeyboardShortcuts.h"

#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QImage;
class QPagedPaintDevice;
class QMenu;
class TDragDropHandler;
class TFileImportList;
class TKorvaneModule_Virtual;
class TKorvaneTreeHandler;
class TModuleIconList;
class TModuleMainMenuTree;
class TModuleMenuTreeEntry;
class TModulePopupMenuTreeList;
class TModuleToolbarHandler;
class TModuleMenuTreeEntryData;
class TMorlProject;
class TObject;
class TOGLscreen;
class TOpenGLWrapper;
class TQMS_ModuleSnapInHandler;
class TQMS_UndoManager;
class TRectangleSelection;
class TXMLNode;
class TViewPort;

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// What a module's snap-ins reach of it; never frees the module.
class ISnapIn_ModuleInterface {
public:
  virtual TViewPort* GetViewPort() const = 0;
  virtual TOpenGLWrapper* GetGLWrapper() const = 0;
  virtual TModuleMenuTreeEntryData* AddPopupMenuEventEntry(
      const std::string& popupName, const std::string& path, const std::string& captionKey,
      const std::string& eventName, const std::string& iconName, uint8_t shortcut,
      int32_t position) = 0;
  virtual TModuleMenuTreeEntryData* AddPopupMenuEntry(
      const std::string& popupName, const std::string& path, const std::string& captionKey,
      std::function<void(TObject*)> method, const std::string& iconName, uint8_t shortcut,
      int32_t position) = 0;
  virtual void ShowPopupMenu(const std::string& popupName, int32_t x, int32_t y,
                             bool mapToScreen) = 0;

protected:
  ~ISnapIn_ModuleInterface() = default;
};

// A module class as the handler and the factories see it: its constructor, and the is-a test
// that finds a module of the class or of a subclass.
class TKorvaneModuleClass {
public:
  virtual ~TKorvaneModuleClass() = default;
  // The base class is abstract: creating it raises.
  virtual std::unique_ptr<TKorvaneModule_Virtual> Create(TKorvaneModule_Virtual* parent) const;
  virtual bool IsInstance(const TKorvaneModule_Virtual& module) const;
};

template <class TModule>
class TKorvaneModuleClassOf : public TKorvaneModuleClass {
public:
  std::unique_ptr<TKorvaneModule_Virtual> Create(TKorvaneModule_Virtual* parent) const override {
    return std::make_unique<TModule>(parent);
  }
  bool IsInstance(const TKorvaneModule_Virtual& module) const override {
    return dynamic_cast<const TModule*>(&module) != nullptr;
  }
};

// The one class object of a module class.
template <class TModule>
const TKorvaneModuleClass& ModuleClassOf() {
  static const TKorvaneModuleClassOf<TModule> moduleClass;
  return moduleClass;
}

class TKorvaneModule_Virtual : public TInterfacedObjectNoRefCount, public ISnapIn_ModuleInterface {
public:
  // The class object of the module base itself.
  static const TKorvaneModuleClass& BaseClass();

  // Joins the parent's children; a new id, view port and undo manager.
  explicit TKorvaneModule_Virtual(TKorvaneModule_Virtual* parent);
  // Leaves the parent's children. Children are freed first by the module handler.
  ~TKorvaneModule_Virtual() override;
  TKorvaneModule_Virtual(const TKorvaneModule_Virtual&) = delete;
  TKorvaneModule_Virtual& operator=(const TKorvaneModule_Virtual&) = delete;

  // Draws the build platform in the current GL context: the grid (10 mm steps, 1 inch in inch
  // mode) just above the floor in a darker shade of the colour (0x00BBGGRR), the edges of the
  // box in black and the floor in the colour.
  virtual void DrawPlatform(int32_t color, float width, float depth, float height);
  virtual TQMS_UndoManager* GetUndoManager();
  // True: the main window paints nothing while the module is active.
  virtual bool SkipsRendering() const;
  // True: Render draws the whole frame itself.
  virtual bool RendersOwnScene();
  virtual void Activate() = 0;
  virtual void Deactivate() = 0;
  // The side frame shown while the module is active.
  virtual void GetFrameName(std::string& name) = 0;
  virtual void SetupModelTree();
  virtual void Render();
  // The mouse and key operations answer whether they handled the input (the window then
  // repaints at once).
  virtual bool DblClick(TRectangleSelection* selection);
  // Fires "setactivecontrol" with no sender.
  virtual bool MouseDown(TRectangleSelection* selection, TMouseButton button, TShiftState shift,
                         int32_t x, int32_t y);
  virtual bool MouseEnter(TRectangleSelection* selection);
  virtual bool MouseLeave(TRectangleSelection* selection);
  virtual bool MouseMove(TRectangleSelection* selection, TShiftState shift, int32_t x, int32_t y);
  virtual bool MouseUp(TRectangleSelection* selection, TMouseButton button, TShiftState shift,
                       int32_t x, int32_t y);
  // Sets wheelHandled.
  virtual bool MouseWheel(TRectangleSelection* selection, TShiftState shift, int32_t wheelDelta,
                          QPoint mousePos, bool& wheelHandled);
  virtual bool KeyDown(uint16_t& key, TShiftState shift);
  virtual bool KeyUp(uint16_t& key, TShiftState shift);
  // Sets done.
  virtual void Idle(bool& done);
  virtual void AfterStartup();
  virtual void GetStatusTexts(std::string& text1, std::string& text2);
  virtual void AddIcons();
  virtual void BuildMainMenu();
  virtual void BuildPopupMenus();
  virtual void BuildToolbar();
  virtual void BeforeDestroy();
  virtual void UpdateToolbarStates();
  virtual void UpdateMainMenuStates();
  // Passed up to the parent module.
  virtual void UpdatePopupMenu(const std::string& popupName);
  virtual void ResetInteraction();
  // Passed up to the parent module.
  virtual void ImportFiles(TFileImportList* files, bool activate);
  // 3 makes the "addfiles" handler activate this module.
  virtual int16_t GetImportPriority();
  virtual void ToolbarButtonClick(const std::string& barName, const std::string& buttonName);
  virtual void MenuClick(TModuleMenuTreeEntry* entry);
  virtual void SaveToProject(TMorlProject* project, TXMLNode* node);
  virtual void LoadFromProject(TMorlProject* project, TXMLNode* node);
  virtual void AddProjectDescription(std::vector<std::string>& lines);
  virtual void NewProject();
  // -10000 and 10000.
  virtual void GetDepthRange(float& nearValue, float& farValue);
  virtual void ApplySettings();
  virtual bool IsModified();
  // Zooms the view port as a wheel step of that amount, then fires "dorender".
  virtual void Zoom(int32_t amount);
  virtual void Resize();
  // Renders the view off screen at width × height (at the window's size where the GL wrapper
  // has no off-screen target) into the bitmap, top row first. The view port, the GL viewport
  // and the window target are restored and "dorender" is fired also when rendering raises.
  virtual void RenderToBitmap(QImage& bitmap, int32_t width, int32_t height);

  // Screenshots of 1600 × 1200 pixels, whatever the size of the window. The PNG goes to a
  // temporary file that replaces the target only once it is complete; a cancelled dialog
  // renders nothing.
  void CopyScreenshotToClipboard();
  void SaveScreenshotAsPNG();
  void SaveScreenshotToFile(const std::string& fileName);
  // Asks with the print dialog, then prints one page with the screenshot under a title.
  void PrintScreenshot();
  // The page of PrintScreenshot on the given printer, without asking; then "dorender".
  void PrintScreenshotTo(QPagedPaintDevice& printer);

  // Fires "setstatus" with the code and the text.
  void SetStatus(int32_t code, const std::string& text);
  TViewPort* GetViewPort() const override { return ViewPort.get(); }
  TOpenGLWrapper* GetGLWrapper() const override { return GLWrapper; }

  // Menu entries owned by this module, at its depth in the module tree. A path ending in "\-"
  // adds a separator under the path without those two characters; in a popup the path "-" adds
  // a separator at the top level. Popup trees are made on first use.
  TModuleMenuTreeEntryData* AddMainMenuEntry(const std::string& path,
                                             const std::string& captionKey,
                                             std::function<void(TObject*)> method,
                                             const std::string& iconName, uint8_t shortcut,
                                             int32_t position);
  TModuleMenuTreeEntryData* AddMainMenuEventEntry(const std::string& path,
                                                  const std::string& captionKey,
                                                  const std::string& eventName,
                                                  const std::string& iconName, uint8_t shortcut,
                                                  int32_t position);
  TModuleMenuTreeEntryData* AddPopupMenuEntry(const std::string& popupName,
                                              const std::string& path,
                                              const std::string& captionKey,
                                              std::function<void(TObject*)> method,
                                              const std::string& iconName, uint8_t shortcut,
                                              int32_t position) override;
  TModuleMenuTreeEntryData* AddPopupMenuEventEntry(const std::string& popupName,
                                                   const std::string& path,
                                                   const std::string& captionKey,
                                                   const std::string& eventName,
                                                   const std::string& iconName, uint8_t shortcut,
                                                   int32_t position) override;
  // Shows the popup with the entries of this module and its ancestors, after UpdatePopupMenu;
  // client coordinates go through the "mapclienttoscreen" event first when asked.
  void ShowPopupMenu(const std::string& popupName, int32_t x, int32_t y,
                     bool mapToScreen) override;
  // A missing path raises "menu entry not found: <path>" when it must exist, else 1000000.
  int32_t GetMainMenuIndex(const std::string& path, bool mustExist) const;
  int32_t GetMainMenuIndexAfter(const std::string& path, bool mustExist) const;
  int32_t GetPopupMenuIndexAfter(const std::string& popupName, const std::string& path,
                                 bool mustExist) const;
  TQMS_ModuleSnapInHandler* GetSnapInHandler() const { return SnapInHandler.get(); }

  void SetParentModule(TKorvaneModule_Virtual* parent);
  TKorvaneModule_Virtual* GetParentModule() const { return ParentModule; }
  void AddChildModule(TKorvaneModule_Virtual* module);
  // Removes every occurrence.
  void RemoveChildModule(TKorvaneModule_Virtual* module);
  int32_t GetChildModuleCount() const { return static_cast<int32_t>(ChildModules.size()); }
  TKorvaneModule_Virtual* GetChildModule(int32_t index) const;
  // The number of ancestors: 0 for a root module.
  int32_t GetDepth() const;

  void UpdateDepthRange();
  // Zoom (200) for the zoom-in shortcut, then Zoom (-200) for the zoom-out shortcut.
  void HandleZoomShortcuts(int32_t key, uint32_t modifierFlags);

  int32_t GetModuleId() const { return ModuleId; }
  bool GetViewChanged() const { return ViewChanged; }
  void SetViewChanged(bool changed) { ViewChanged = changed; }
  bool GetActive() const { return Active; }
  void SetActive(bool active) { Active = active; }

  // The shared objects of the module handler and the main window; none is owned.
  TModuleToolbarHandler* ToolbarHandler = nullptr;
  TModuleMainMenuTree* MainMenuTree = nullptr;
  TKorvaneTreeHandler* ModelTreeHandler = nullptr;
  QMenu* ViewPopupMenu = nullptr;
  TModulePopupMenuTreeList* PopupMenuTreeList = nullptr;
  TModuleIconList* IconList = nullptr;
  TDragDropHandler* DragDropHandler = nullptr;
  TOGLscreen* OGLScreen = nullptr;
  TOpenGLWrapper* GLWrapper = nullptr;

private:
  int32_t ModuleId;
  bool ViewChanged = false;
  TKorvaneModule_Virtual* ParentModule = nullptr;
  std::vector<TKorvaneModule_Virtual*> ChildModules;
  bool Active = false;
  std::unique_ptr<TQMS_ModuleSnapInHandler> SnapInHandler;
  std::unique_ptr<TQMS_UndoManager> UndoManager;
  std::unique_ptr<TViewPort> ViewPort;
};
