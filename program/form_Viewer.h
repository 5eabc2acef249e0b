// The main window of korvane: the OpenGL view, the model tree and side frames of the context
// area, tool bars, menus and status bar. It reads the command line, loads settings and
// language, opens the first modules, offers its services to the modules as global events,
// routes input and idle time to the active module, and closes down in a fixed order.
#pragma once

#include "program/CommandLine.h"
#include "program/DeferredMeshChecks.h"
#include "render/OGLscreenLCL.h"

#include <QCursor>
#include <QWheelEvent>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QRect>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTreeView;
class TKorvaneForm;
class TKorvaneModuleClass;
class TKorvaneModuleHandler;
class TKorvaneModule_Virtual;
class TKorvaneTreeEntry;
class TModuleContentFrameHandler;
class TModuleFactoryClass;
class TModuleFrameHandler;
class TObject;
class TOpenGLWrapper;
class TRectangleSelection;

// The GL control: the window's 3D view, its input going to the main window.
class TKorvaneGLControl : public TOGLcontextWindow {
public:
  explicit TKorvaneGLControl(TKorvaneForm* form) : Form(form) {}

protected:
  bool event(QEvent* event) override;
  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

private:
  TKorvaneForm* Form;
};

// A stored window geometry fitted to the monitors (each given by its rectangle) or, when no
// monitor holds the stored top-left point, to the screen from the origin.
QRect FitWindowGeometry(QRect stored, const std::vector<QRect>& monitors, QSize screen);
// A right release this close to the press (less than 5 pixels in x and in y) opens the
// model tree's popup menu.
bool IsTreePopupClick(QPoint press, QPoint release);

// The cursor of a "setcursor" id: 0 the arrow, 1 to 4 the cross, I-beam, size-all and hand,
// 5 to 7 the program's magnifier, move and rotate cursors, -3 the cross, -7 and -9 the vertical
// and horizontal sizing cursors; any other id the arrow.
QCursor CursorOfID(int16_t id);
// The wheel's vertical steps, or its horizontal ones with Alt held where the window system turned
// the wheel.
int32_t WheelDelta(const QWheelEvent& event);
// Attaches the network sink for the collector at host and port to the process-wide crash
// logger, which must exist. A collector that cannot be reached becomes a kept warning of the
// crash logger's category at level 3, and the program goes on without a sink.
void AttachCrashLogSink(const std::string& host, int32_t port);

class TKorvaneForm : public QMainWindow {
  Q_OBJECT

public:
  // Everything up to the first modules and the queued command-line files (FormCreate).
  explicit TKorvaneForm(const TCommandLine& commandLine);
  ~TKorvaneForm() override;

  // The global events the window serves, in the order they are registered.
  static const std::vector<std::string>& GlobalEventNames();

  // The close question: false keeps the window open.
  bool CloseQuery();
  // A termination signal's close: the modal dialogs are cancelled, then the window closes as
  // from its close button; a failure while closing goes to stderr, as nobody may be there to
  // answer a dialog.
  void CloseOnTerminationSignal();
  // True while the close asks about the changed project and saves it: that question is the
  // user's, and a termination signal leaves it to them.
  bool IsAskingToClose() const { return AskingToClose; }
  // Each idle pass: queued events, the active module's idle work, a requested repaint and
  // close, the project-session keep-alive every 300 seconds and the crash logger's timer.
  void ApplicationEventsIdle();
  // An exception that reached the event loop: logged, then shown with Ignore and Close.
  void ApplicationEventsException(const std::exception* exception, const std::string& message);

  void DoRender();
  void OpenGLControlPaint();
  void RunDeferredMeshChecks();
  void OpenGLControlResize();
  void OpenGLMouseDown(QMouseEvent* event);
  void OpenGLMouseUp(QMouseEvent* event);
  void OpenGLMouseMove(QMouseEvent* event);
  void OpenGLDblClick();
  void OpenGLMouseEnter();
  void OpenGLMouseLeave();
  void OpenGLMouseWheel(QWheelEvent* event);
  void FormKeyDown(QKeyEvent* event);
  void FormKeyUp(QKeyEvent* event);
  // Dropped names: one error per name that cannot be added, the others are imported.
  void FormDropFiles(const std::vector<std::string>& fileNames);

  // "openmodule", "activatemodule" and "findmodule".
  void OpenModule(const std::string& name);
  void ActivateModuleByName(const std::string& name);
  TKorvaneModule_Virtual* FindModuleByName(const std::string& name);
  TKorvaneModule_Virtual* FindModuleForExtension(const std::string& extension);
  // "addfiles": each file to the module of its extension; one module is activated.
  void AddFiles(TObject* sender);
  void UpdateCaption();
  // 1 the content-frame panel, 0 the render panel.
  void SetPageControlMode(int32_t mode);
  // "showmenubar": shows (true) or collapses the context area and stores the choice.
  void ShowContextArea(bool show);
  bool IsContextAreaShown() const;

  // A key the whole application sees first: the context-area shortcut toggles the context
  // area. True when the key was used.
  bool ApplicationEventsShortCut(int key, Qt::KeyboardModifiers modifiers);
  // The undo and redo keys, pressed anywhere in the window but in a field that takes text, go
  // to the active module as keys of the 3D view do, wherever the keyboard focus is. True when
  // the key was one of them.
  bool UndoRedoShortCut(const QObject* target, const QKeyEvent& event);

  // Model-tree mouse handling.
  // True when the row used the press (it then selects nothing).
  bool VirtualTreeMouseDown(Qt::MouseButton button, QPoint position);
  // Whether the second press of a double click is on the row the first press was on; where it
  // is not, the double click goes to the row pressed first when that row is still there, and
  // the event is kept from the tree.
  bool VirtualTreeDblClickOnPressedRow(QPoint position);
  void VirtualTreeMouseUp(Qt::MouseButton button, QPoint position);
  void VirtualTreeDblClick();
  // The tree's hint follows the row under the mouse.
  void VirtualTreeMouseMove(QPoint position);
  // A drag inside the tree: the first drag-over collects the dragged items from every row;
  // true when the row under the point accepts them.
  bool VirtualTreeDragOver(QPoint position);
  void VirtualTreeDragDrop(QPoint position);
  // Keys in the tree go to the active module; a used key asks for a repaint at the next idle
  // pass.
  void VirtualTreeKeyDown(QKeyEvent* event);
  void VirtualTreeKeyUp(QKeyEvent* event);

  TKorvaneModuleHandler* GetModuleHandler() const { return ModuleHandler.get(); }
  // The side frames of the context area.
  TModuleFrameHandler* GetFrameHandler() const { return FrameHandler.get(); }
  TOpenGLWrapper* GetGLWrapper() const { return GLWrapper.get(); }
  QTreeView* GetModelTree() const { return VirtualTree; }
  QMenu* GetTreePopupMenu() const { return PopupMenu; }
  QLabel* GetStatusPanel(int index) const { return StatusPanels[index]; }
  bool IsStartMinimized() const { return StartMinimized; }
  int32_t GetIdlePassCount() const { return IdlePassCount; }
  int32_t GetPaintCount() const { return PaintCount; }
  // The widget that holds the 3D view; nil without a GL context.
  QWidget* GetRenderView() const { return GLContainer; }
  // The window the view draws into and takes its input from; nil without a GL context.
  QWindow* GetGLWindow() const;
  // The 3D view in the device pixels GL draws in (Qt's sizes and positions are logical pixels,
  // QT_SCALE_FACTOR or a HiDPI screen make them differ).
  qreal DevicePixelRatio() const;
  QSize DeviceSize() const;
  QPoint DevicePosition(QPointF logical) const;
  // A view position back in the control's logical pixels.
  QPoint LogicalPosition(int32_t x, int32_t y) const;
  // The roll-out strip: shows a collapsed context area, collapses a shown one.
  void ToggleContextArea();
  bool RepaintRequested = true;
  // The left button is held on the roll-out strip.
  bool ContextAreaPressed = false;

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildWidgets();
  void FormCreate(const TCommandLine& commandLine);
  void CreateGL();
  void RegisterGlobalEvents();
  void FormShow();
  void FormDestroy();
  void OpenModuleByName(const TModuleFactoryClass& factoryClass);
  // The factory of that name; none raises "<prefix> unregistered module: <name>".
  const TModuleFactoryClass& RequireFactory(const std::string& name, const char* prefix) const;
  // A start-up module whose factory is not registered yet is skipped with a warning.
  void OpenStartupModule(const std::string& name, bool activate);
  void UpdateOGLValues();
  // Files named at the start are imported at the first idle pass, often before the window
  // system has shown the window: the window is shown and painted before a long import holds
  // the main thread, or it stays black until the parts are in.
  void ShowBeforeLongWork();
  void UpdateStatusBar();
  void BringKorvaneToFront();
  void FreeGL();
  // The row's signals of the tree view: focus, check marks and expansion.
  void ConnectModelTree();
  TKorvaneTreeEntry* EntryAt(QPoint position) const;

  // Widgets.
  QWidget* Panel_Toolbar = nullptr;
  QSplitter* Splitter = nullptr;
  QStackedWidget* RenderPages = nullptr;
  QWidget* RenderPanel = nullptr;
  QStackedWidget* Panel_Contentframe = nullptr;
  QWidget* Panel_Contextarea = nullptr;
  QWidget* PaintBox_Contextarea = nullptr;
  QTreeView* VirtualTree = nullptr;
  QStackedWidget* Panel_Frame = nullptr;
  QMenu* PopupMenu = nullptr;
  QMenu* PopupMenu_Renderer = nullptr;
  QLabel* StatusPanels[4] = {};
  QProgressBar* ProgressBar = nullptr;
  TKorvaneGLControl* OpenGLControl = nullptr;
  QWidget* GLContainer = nullptr;

  std::unique_ptr<TOGLscreenLCL> OGLScreen;
  std::unique_ptr<TOpenGLWrapper> GLWrapper;
  std::unique_ptr<TModuleFrameHandler> FrameHandler;
  std::unique_ptr<TModuleContentFrameHandler> ContentFrameHandler;
  std::unique_ptr<TKorvaneModuleHandler> ModuleHandler;
  std::unique_ptr<TRectangleSelection> RectangleSelection;
  std::string CustomCaption;

  bool FirstPaintDone = false;
  bool GLMouseDown = false;
  // Set at creation when the window asks for the start-up update check once it is shown.
  bool UpdateCheckPending = false;
  bool TreeDblClickArmed = true;
  QPoint TreeMouseDownPos;
  // The row of the model tree that the last press of the left button was on: the second press
  // of a double click belongs to it, and to no row that took its place under the pointer.
  QPersistentModelIndex TreePressedRow;
  // Set when a double click was kept from the tree: the release that ends it goes nowhere.
  bool TreeReleaseSwallowed = false;
  bool StartMinimized = false;
  std::optional<std::chrono::steady_clock::time_point> LastKeepAlive;
  bool Closing = false;
  bool CloseRequested = false;
  bool QuitWithoutAsking = false;
  bool AskingToClose = false;
  bool ClosingOnSignal = false;
  bool InIdle = false;
  // Imports of files running, one inside the other: a close waits until they have ended.
  int32_t ImportsRunning = 0;
  bool GMPLoadTried = false;
  int32_t IdlePassCount = 0;
  int32_t PaintCount = 0;
  TDeferredMeshChecks DeferredChecks;
  bool Destroyed = false;
};

// SIGTERM and SIGINT (a session ending, Ctrl+C in a terminal) close the window as the user
// would, so that settings are saved and a modified project is offered for saving; a modal dialog
// open at that moment is first cancelled, but not the question about the changed project, which
// waits for the user's answer however many signals come. Installed once the window stands; the
// owner's end restores the default handling.
void CloseOnTerminationSignals(TKorvaneForm& window, QObject& owner);
// Cancels the modal dialogs one by one (each as its Cancel would, so its exec returns), then
// closes the window; while the window asks about the changed project, nothing. A dialog that
// will not go is waited for no longer than ModalDialogCancelDeadline; the window is closed then
// all the same.
void CloseAfterModalDialogs(TKorvaneForm& window);
inline constexpr std::chrono::milliseconds ModalDialogCancelDeadline{5000};

// The top of the program: the application, the main window and the message loop. Returns the
// exit code.
int RunKorvane(int argc, char** argv);
// The application's name and window icon, as the program sets them before its window.
void SetApplicationIdentity();
// The workbenches, their bars and their tools, as the program registers them after its own
// module at its start.
void RegisterProgramWorkbenches();
// Runs the program's body and returns its exit code. An exception that reaches it is written to
// stderr as "korvane: <message>" and gives 1; the application-terminate exception gives 0.
int RunProgramEntry(const std::function<int()>& body);
