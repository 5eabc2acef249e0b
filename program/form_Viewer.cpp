// The main window: start-up, global events, input, painting, idle processing and shut-down.
#include "program/form_Viewer.h"

#include "network/ui/Form_ZephraExplorer.h"

#include "boolean3d/ui/ModuleFactory_BooleanModule.h"
#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/KorvaneException.h"
#include "foundation/Object.h"
#include "foundation/ProcessMemory.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/ProgramResources.h"
#include "foundation/ScopeGuard.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "foundation/VersionText.h"
#include "geometry2d/GMP.h"
#include "meshformats/DynamicLibraryManager.h"
#include "meshformats/EarlySTLRead.h"
#include "measure/ui/MeasureWorkbenches.h"
#include "repair/ui/ModuleFactory_MeshRepair.h"
#include "meshformats/FileImportList.h"
#include "network/CrashLoggerStream_Network.h"
#include "network/HttpClient.h"
#include "network/VersionQuery.h"
#include "render/OGLconfig.h"
#include "render/OGLrenderEngines.h"
#include "render/OGLtextureManagerLCL.h"
#include "render/OpenGLWrapper.h"
#include "render/OGLtextureManagerLCL.h"
#include "render/PortableTextRenderer_LCL.h"
#include "scene/KorvaneEngine.h"
#include "scene/QGM_MeshManager.h"
#include "shell/ConfigLoader_Registry.h"
#include "shell/DragDropHandler.h"
#include "shell/ExtensionHandler.h"
#include "shell/FileFailure.h"
#include "shell/KorvaneProxySettings.h"
#include "shell/KorvaneModule.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/KorvaneTree.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleFrameHandler.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/PlainText.h"
#include "shell/RectangleSelection.h"
#include "shell/form_Settings.h"
#include "view/ViewPort.h"
#include "shell/form_AsciiSTLImport.h"
#include "workspace/DefaultModuleTools.h"
#include "slicebench/Module_Laminor.h"
#include "workspace/Engine_Default.h"
#include "workspace/form_CalculationThread.h"
#include "shell/form_Progress.h"
#include "workspace/KorvaneEngineHandler.h"
#include "workspace/ModuleFactory_MeshLoader.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"
#include "workspace/ModuleFactory_korvane.h"
#include "primitives/ui/ModuleFactory_QGPrimitives.h"
#include "workspace/Module_korvane.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <utility>

namespace {

constexpr int32_t WarningCategoryGeneral = 4096;
constexpr int32_t ContextAreaWidth = 350;
constexpr int32_t CollapsedWidth = 23;

std::string Translation(const char* key) { return StringResources().GetString(key); }

// Whether the window asks the main module to look for a newer version at start: the user's
// setting, unless the environment variable KORVANE_NO_UPDATE_CHECK is set (to anything but
// empty or "0"). Test runs and CI set it, so that no window a test makes reaches the maker's
// version service.
bool UpdateCheckAtStartWanted() {
  const char* off = std::getenv("KORVANE_NO_UPDATE_CHECK");
  if (off != nullptr && *off != '\0' && std::strcmp(off, "0") != 0) return false;
  return ConfigHandler().GetBoolDefault("default", "checkforupdatesatstart", true);
}

// A field the user types text into, which keeps its own undo for the keys.
bool TakesText(const QObject* object) {
  if (const auto* line = qobject_cast<const QLineEdit*>(object)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(object)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(object)) return !plain->isReadOnly();
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(object)) return !spin->isReadOnly();
  if (const auto* combo = qobject_cast<const QComboBox*>(object)) return combo->isEditable();
  return false;
}

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  (void)buttons;
  return shift;
}

// The key codes the modules know (those of the Windows keyboard): letters and digits are their
// upper-case characters already.
uint16_t KeyCodeOf(int key) {
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
    return static_cast<uint16_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<uint16_t>(0x70 + key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Minus: return 0xBD;
    default: return 0;
  }
}

TMouseButton ButtonOf(Qt::MouseButton button) {
  if (button == Qt::RightButton) return mbRight;
  if (button == Qt::MiddleButton) return mbMiddle;
  return mbLeft;
}

// A cursor of the program's resources: the image of the .cur file with the hot spot of its first
// directory entry; the fallback shape when the resource cannot be read.
QCursor ResourceCursor(const char* name, Qt::CursorShape fallback) {
  const TResourceEntry* entry = ProgramResourceList().Find(name, "CUR");
  if (entry == nullptr || entry->Content.size() < 22) return QCursor(fallback);
  const auto* bytes = reinterpret_cast<const uint8_t*>(entry->Content.data());
  const int hotX = bytes[10] | (bytes[11] << 8);
  const int hotY = bytes[12] | (bytes[13] << 8);
  QPixmap image;
  if (!image.loadFromData(bytes, static_cast<uint>(entry->Content.size()), "CUR") &&
      !image.loadFromData(bytes, static_cast<uint>(entry->Content.size()), "ICO"))
    return QCursor(fallback);
  return QCursor(image, hotX, hotY);
}

void LogWarning(const std::string& text, int32_t category, int32_t level, bool keep) {
  if (TCrashLogger* logger = GetCrashLogger()) logger->AddWarning(text, category, keep, level, true);
}

// The context area: at least its designed width, wider where the side frame it shows needs
// more room for its texts, and only the strip when collapsed. Only the frame on show counts:
// the stack's hidden frames would widen it for nothing.
class TContextArea : public QWidget {
public:
  using QWidget::QWidget;
  QSize minimumSizeHint() const override {
    const QSize layoutHint = QWidget::minimumSizeHint();
    if (Collapsed) return {CollapsedWidth, layoutHint.height()};
    int width = ContextAreaWidth;
    if (Frames != nullptr && Frames->currentWidget() != nullptr)
      width = std::max(width, CollapsedWidth + Frames->currentWidget()->minimumSizeHint().width());
    return {width, layoutHint.height()};
  }

  QStackedWidget* Frames = nullptr;
  bool Collapsed = false;
};

// The roll-out strip of the context area: its caption turned by -90 degrees.
class TContextStrip : public QWidget {
public:
  explicit TContextStrip(TKorvaneForm* form) : QWidget(form), Form(form) {
    setFixedWidth(CollapsedWidth);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int d = Form->ContextAreaPressed ? 2 : 0;
    const QFontMetrics metrics(font());
    painter.translate((width() + metrics.height() + d) / 2, 10 + d);
    painter.rotate(90);
    painter.drawText(0, 0, QString::fromStdString(Translation("ROLLOUT_CAPTION")));
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    Form->ContextAreaPressed = true;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && Form->ContextAreaPressed) Form->ToggleContextArea();
    Form->ContextAreaPressed = false;
    update();
  }
  void mouseDoubleClickEvent(QMouseEvent*) override { Form->ToggleContextArea(); }
  void leaveEvent(QEvent*) override {
    Form->ContextAreaPressed = false;
    update();
  }

private:
  TKorvaneForm* Form;
};

// The model tree. It is also an object of the program, so that it can be handed on as the sender
// of "setactivecontrol". Drags that come from the tree itself are its own; dropped files go to
// the window.
class TKorvaneTreeView : public QTreeView, public TObject {
public:
  explicit TKorvaneTreeView(TKorvaneForm* form, QWidget* parent) : QTreeView(parent), Form(form) {
    viewport()->setMouseTracking(true);
    setAutoScroll(true);
    setAutoScrollMargin(16);
  }

protected:
  // A drag from the tree is let in wherever it enters, or no moves would follow; the move that
  // always comes right after asks the rows.
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (!IsTreeDrag(event)) return ForwardFiles(event);
    QTreeView::dragEnterEvent(event);
    event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (!IsTreeDrag(event)) return ForwardFiles(event);
    // The view scrolls near its border and marks the drop place; the rows decide.
    QTreeView::dragMoveEvent(event);
    Decide(event);
  }
  void dropEvent(QDropEvent* event) override {
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (!IsTreeDrag(event)) {
      std::vector<std::string> names;
      for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
      event->acceptProposedAction();
      Form->FormDropFiles(names);
      return;
    }
    // The rows move themselves: the item model is never changed by the drop.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    Form->VirtualTreeDragDrop(event->position().toPoint());
  }
  void keyPressEvent(QKeyEvent* event) override {
    Form->VirtualTreeKeyDown(event);
    QTreeView::keyPressEvent(event);
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    Form->VirtualTreeKeyUp(event);
    QTreeView::keyReleaseEvent(event);
  }

private:
  bool IsTreeDrag(const QDropEvent* event) const {
    return model() != nullptr && event->mimeData()->hasFormat(model()->mimeTypes().value(0));
  }
  void Decide(QDragMoveEvent* event) {
    if (Form->VirtualTreeDragOver(event->position().toPoint())) {
      event->setDropAction(Qt::CopyAction);
      event->accept();
    } else {
      event->ignore();
    }
  }
  static void ForwardFiles(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls())
      event->acceptProposedAction();
    else
      event->ignore();
  }

  TKorvaneForm* Form;
};

// The idle pass and the queued events it fires run where the event loop is about to wait,
// outside the application's exception handler: an exception is caught here and shown once the
// pass is over, from the loop, as any other failure is.
void Guarded(TKorvaneForm* form, const std::function<void()>& work) {
  try {
    work();
  } catch (const EApplicationTerminateException&) {
    QCoreApplication::exit(0);
  } catch (const std::exception& error) {
    QMetaObject::invokeMethod(
        form, [form, message = std::string(error.what())] {
          form->ApplicationEventsException(nullptr, message);
        },
        Qt::QueuedConnection);
  } catch (...) {
    QMetaObject::invokeMethod(
        form, [form] { form->ApplicationEventsException(nullptr, "unknown exception"); },
        Qt::QueuedConnection);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The GL control.

bool TKorvaneGLControl::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::UpdateRequest:
      Form->OpenGLControlPaint();
      return true;
    case QEvent::Enter:
      Form->OpenGLMouseEnter();
      break;
    case QEvent::Leave:
      Form->OpenGLMouseLeave();
      break;
    default:
      break;
  }
  return TOGLcontextWindow::event(event);
}

void TKorvaneGLControl::exposeEvent(QExposeEvent*) {
  if (isExposed()) Form->OpenGLControlPaint();
}

void TKorvaneGLControl::resizeEvent(QResizeEvent*) { Form->OpenGLControlResize(); }
void TKorvaneGLControl::mousePressEvent(QMouseEvent* event) { Form->OpenGLMouseDown(event); }
void TKorvaneGLControl::mouseReleaseEvent(QMouseEvent* event) { Form->OpenGLMouseUp(event); }
void TKorvaneGLControl::mouseMoveEvent(QMouseEvent* event) { Form->OpenGLMouseMove(event); }
void TKorvaneGLControl::mouseDoubleClickEvent(QMouseEvent*) { Form->OpenGLDblClick(); }
void TKorvaneGLControl::wheelEvent(QWheelEvent* event) { Form->OpenGLMouseWheel(event); }
void TKorvaneGLControl::keyPressEvent(QKeyEvent* event) { Form->FormKeyDown(event); }
void TKorvaneGLControl::keyReleaseEvent(QKeyEvent* event) { Form->FormKeyUp(event); }

// ---------------------------------------------------------------------------------------------
// Pure helpers.

QRect FitWindowGeometry(QRect stored, const std::vector<QRect>& monitors, QSize screen) {
  int left = stored.left();
  int top = stored.top();
  int width = stored.width();
  int height = stored.height();
  const QRect* monitor = nullptr;
  for (const QRect& candidate : monitors) {
    if (left >= candidate.left() && left < candidate.left() + candidate.width() &&
        top >= candidate.top() && top < candidate.top() + candidate.height()) {
      monitor = &candidate;
      break;
    }
  }
  const QRect area = monitor != nullptr ? *monitor : QRect(QPoint(0, 0), screen);
  if (area.width() < width) width = area.width();
  if (area.height() < height) height = area.height();
  if (area.left() + area.width() < left + width) left = area.left() + area.width() - width;
  if (area.top() + area.height() < top + height) top = area.top() + area.height() - height;
  if (monitor == nullptr) {
    if (left < 0) left = 0;
    if (top < 0) top = 0;
  }
  return QRect(left, top, width, height);
}

int32_t WheelDelta(const QWheelEvent& event) {
  // Some window systems turn the wheel with Alt held into a horizontal one; the modules step
  // layers with Alt and the wheel.
  const QPoint delta = event.angleDelta();
  if (delta.y() == 0 && (event.modifiers() & Qt::AltModifier) != 0) return delta.x();
  return delta.y();
}

QCursor CursorOfID(int16_t id) {
  static const Qt::CursorShape shapes[] = {Qt::ArrowCursor, Qt::CrossCursor, Qt::IBeamCursor,
                                           Qt::SizeAllCursor, Qt::PointingHandCursor};
  switch (id) {
    case -3: return QCursor(Qt::CrossCursor);
    case -7: return QCursor(Qt::SizeVerCursor);
    case -9: return QCursor(Qt::SizeHorCursor);
    case 5: return ResourceCursor("cursor_lupe", Qt::CrossCursor);
    case 6: return ResourceCursor("cursor_move", Qt::SizeAllCursor);
    case 7: return ResourceCursor("cursor_rotate", Qt::PointingHandCursor);
    default: break;
  }
  return QCursor(id >= 0 && id < 5 ? shapes[id] : Qt::ArrowCursor);
}

bool IsTreePopupClick(QPoint press, QPoint release) {
  return std::abs(release.x() - press.x()) < 5 && std::abs(release.y() - press.y()) < 5;
}

void AttachCrashLogSink(const std::string& host, int32_t port) {
  TCrashLogger* logger = GetCrashLogger();
  try {
    logger->SetStream(std::make_unique<TCrashLoggerStream_Network>(host, port));
  } catch (const std::exception& error) {
    logger->AddWarning(error.what(), WarningCategoryCrashLogger, true, CrashLogSendFailedLevel,
                       true);
  }
}

// ---------------------------------------------------------------------------------------------
// Construction.

TKorvaneForm::TKorvaneForm(const TCommandLine& commandLine) {
  setAcceptDrops(true);
  resize(1016, 706);
  setMinimumSize(960, 650);
  BuildWidgets();
  StartMinimized = commandLine.Minimized;
  if (commandLine.IPCServer) SuppressUpdateCheck = true;

  TConfigHandler& config = ConfigHandler();
  config.RegisterAllDefaults();
  RegisterShortcutDefaults(config);
  RegisterOGLConfigDefaults(config);
  RegisterModuleDefaults_korvane(config);
  RegisterModuleDefaults_Default(config);
  RegisterEngine_Default(config);
  config.RegisterDefault("general", "showcontextenv", "1");
  config.RegisterDefault("general", "showmenuicons", "1");

  config.SetLoader(std::make_unique<TConfigLoader_Registry>());
  config.LoadLanguageGroup();
  StringResources().Language = config.GetLanguageName();
  try {
    StringResources().LoadLanguage();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvane: language tables: %s\n", error.what());
  }
  config.LoadAll();

  if (GetCrashLogger() == nullptr) SetCrashLogger(std::make_unique<TCrashLogger>());
  if (config.GetIntDefault("default", "usecrashlogger", 0) != 0)
    AttachCrashLogSink(CrashLogCollectorHost, CrashLogCollectorPort);

  RectangleSelection = std::make_unique<TRectangleSelection>();
  TExtensionHandler& extensions = ExtensionHandler();
  extensions.AddGroup("allknown", "FILEFILTER_ALLKNOWNFILES");
  extensions.AddGroup("slicefiles", "FILEFILTER_SLICEFILES");
  extensions.AddGroup("modelfiles", "FILEFILTER_MODELFILES");

  FormCreate(commandLine);
  if (StartMinimized) setVisible(false);
}

TKorvaneForm::~TKorvaneForm() {
  // What fails while the window is taken down is told on stderr; it never leaves the destructor.
  try {
    FormDestroy();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvane: error while closing: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "korvane: error while closing\n");
  }
}

void TKorvaneForm::BuildWidgets() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Panel_Toolbar = new QWidget(central);
  Panel_Toolbar->setFixedHeight(34);
  new QHBoxLayout(Panel_Toolbar);
  Panel_Toolbar->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Panel_Toolbar);

  Splitter = new QSplitter(Qt::Horizontal, central);
  Splitter->setChildrenCollapsible(false);
  RenderPages = new QStackedWidget(Splitter);
  RenderPanel = new QWidget(RenderPages);
  new QVBoxLayout(RenderPanel);
  RenderPanel->layout()->setContentsMargins(0, 0, 0, 0);
  Panel_Contentframe = new QStackedWidget(RenderPages);
  RenderPages->addWidget(RenderPanel);
  RenderPages->addWidget(Panel_Contentframe);

  auto* contextArea = new TContextArea(Splitter);
  Panel_Contextarea = contextArea;
  auto* context = new QHBoxLayout(Panel_Contextarea);
  context->setContentsMargins(0, 0, 0, 0);
  context->setSpacing(0);
  PaintBox_Contextarea = new TContextStrip(this);
  context->addWidget(PaintBox_Contextarea);
  auto* contextColumn = new QSplitter(Qt::Vertical, Panel_Contextarea);
  // The tree's mouse events reach the window through its filter on the whole application
  // (FormCreate); a second filter on the viewport would hand every press to the rows twice.
  VirtualTree = new TKorvaneTreeView(this, contextColumn);
  VirtualTree->setContextMenuPolicy(Qt::PreventContextMenu);
  Panel_Frame = new QStackedWidget(contextColumn);
  Panel_Frame->setMinimumHeight(380);
  contextArea->Frames = Panel_Frame;
  connect(Panel_Frame, &QStackedWidget::currentChanged, contextArea,
          [contextArea] { contextArea->updateGeometry(); });
  context->addWidget(contextColumn, 1);
  Splitter->addWidget(RenderPages);
  Splitter->addWidget(Panel_Contextarea);
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 0);
  Splitter->setSizes({663, 353});
  layout->addWidget(Splitter, 1);
  setCentralWidget(central);

  PopupMenu = new QMenu(this);
  PopupMenu_Renderer = new QMenu(this);
  const int widths[4] = {17, 200, 500, 200};
  for (int i = 0; i < 4; ++i) {
    StatusPanels[i] = new QLabel(this);
    // The panels name parts and files as they are called.
    StatusPanels[i]->setTextFormat(Qt::PlainText);
    StatusPanels[i]->setMinimumWidth(widths[i]);
    statusBar()->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
  }
  ProgressBar = new QProgressBar(this);
  ProgressBar->setFixedSize(245, 12);
  ProgressBar->setTextVisible(false);
  statusBar()->addPermanentWidget(ProgressBar);
  statusBar()->setFixedHeight(28);
}

void TKorvaneForm::CreateGL() {
  auto control = std::make_unique<TKorvaneGLControl>(this);
  if (!control->CreateContext()) {
    LogWarning("no OpenGL context: the 3D view stays empty", 4101, 3, true);
    return;
  }
  OpenGLControl = control.release();
  GLContainer = QWidget::createWindowContainer(OpenGLControl, RenderPanel);
  GLContainer->setFocusPolicy(Qt::StrongFocus);
  RenderPanel->layout()->addWidget(GLContainer);
  OGLScreen = std::make_unique<TOGLscreenLCL>(0, 0, RenderPanel->width(), RenderPanel->height());
  OGLScreen->SetControl(OpenGLControl);
  // The texts drawn into the view (the measurement labels) live in textures of this manager.
  TOGLtextureManagerLCL::Register();
  RegisterOGLScreen(OGLScreen.get());
  UpdateOGLValues();
  GLWrapper = std::make_unique<TOpenGLWrapper>(OGLScreen.get());
  if (OpenGLControl->MakeCurrent()) GLWrapper->InitGL(ConfigHandler().GetColorManager().GetColor("background"));
}

void TKorvaneForm::FormCreate(const TCommandLine& commandLine) {
  RepaintRequested = true;
  UpdateCaption();
  PreloadFormatLibraries(DynamicLibraryManager());
  CreateGL();
  InstallMeshImportDialogs(this);
  SetTextRenderManager(std::make_unique<TPortableTextRenderManager_LCL>("default", 10));
  TreeDblClickArmed = true;

  FrameHandler = std::make_unique<TModuleFrameHandler>(Panel_Frame);
  ContentFrameHandler = std::make_unique<TModuleContentFrameHandler>(Panel_Contentframe);
  ModuleHandler = std::make_unique<TKorvaneModuleHandler>(Panel_Toolbar, VirtualTree,
                                                          PopupMenu_Renderer,
                                                          ContentFrameHandler.get());
  {
    TTimingMark mark(13);
    setMenuBar(ModuleHandler->GetMainMenuTree()->GetMenu());
  }
  RegisterGlobalEvents();
  ConnectModelTree();
  VirtualTree->sortByColumn(0, Qt::AscendingOrder);

  OpenStartupModule("korvane", false);
  OpenStartupModule("default", true);
  OpenStartupModule("laminor", false);

  // The solidity and shell count of parts are worked out after the frame that shows them.
  MeshManager().SetChecksDeferred(true);
  TModuleEventHandler& events = ModuleEventHandler();
  events.CallSimple("korvane_newproject");
  events.CallSimple("updatestatusbar");
  UpdateCheckPending = UpdateCheckAtStartWanted();

  try {
    auto files = std::make_unique<TFileImportList>();
    for (const std::string& file : commandLine.Files) files->Add(file);
    std::unique_ptr<TObject> payload = std::move(files);
    events.QueueNotifyOwned("addfiles", payload);
    VirtualTree->sortByColumn(0, Qt::AscendingOrder);
  } catch (const std::exception& error) {
    ShowMessageDialog(error.what(), mtError, mbOK);
  }
  ModuleHandler->AfterStartupAll();
  QApplication::instance()->installEventFilter(this);
  // Idle passes run when the event loop is about to wait, so an idle program sleeps.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { Guarded(this, [this] { ApplicationEventsIdle(); }); });
}

void TKorvaneForm::OpenStartupModule(const std::string& name, bool activate) {
  // The workspaces register their factories as they arrive; until then start-up goes on
  // without them.
  if (ModuleFactoryRegistrator().FindFactory(name) == nullptr) {
    LogWarning("module \"" + name + "\" is not available", WarningCategoryGeneral, 5, true);
    return;
  }
  if (activate)
    ActivateModuleByName(name);
  else
    OpenModule(name);
}

// ---------------------------------------------------------------------------------------------
// Global events.

const std::vector<std::string>& TKorvaneForm::GlobalEventNames() {
  static const std::vector<std::string> names = {
      "dorender",        "forcerender",        "doupdatemarkrect",     "bringkorvanetofront",
      "minimizekorvane", "maximizekorvane",    "quitkorvane",          "setapplicationicon",
      "doresize",        "setcursor",          "updatestatusbar",      "setstatusbartext",
      "setstatus",       "getmaincanvas",      "getactivecontrol",     "setactivecontrol",
      "showmenubar",     "mapclienttoscreen",  "hidecollections",      "showcurrentframe",
      "getcurrentcontextframe", "getcurrentcontentframe", "getcurrentmainmenu",
      "activatemodule",  "findmodule",         "closemodule",          "openmodule",
      "addfiles",        "setpagecontrolwidth", "exit",                "moduleexists",
      "getglengine",     "getglobalgmplibrary", "getactivemodule",     "getkorvaneshellfolder",
      "updatecaption",   "setcustomcaption",   "languagehaschanged",   "settingshavechanged",
      "getgmplibraryname", "updateogltree",    "updateoglscene",       "updateoglvalues",
      "screenshot_savetoclipboard", "screenshot_savetopng", "screenshot_savetofile",
      "screenshot_print",
  };
  return names;
}

namespace {

// The GMP binding of the process: GMP is linked, so it always answers.
TGMPLibrary* GlobalGMPLibrary() {
  static TGMPLibrary library("libgmp");
  return &library;
}

}  // namespace

void TKorvaneForm::RegisterGlobalEvents() {
  TModuleEventHandler& events = ModuleEventHandler();
  const auto add = [&events](std::unique_ptr<TModuleEvent> event, const char* group = "global") {
    events.RegisterEvent(std::move(event), group);
  };
  add(std::make_unique<TModuleSimpleEvent>("dorender", [this] { RepaintRequested = true; }));
  add(std::make_unique<TModuleSimpleEvent>("forcerender", [this] { DoRender(); }));
  add(std::make_unique<TModuleSimpleEvent>("doupdatemarkrect", [this] {
    TTimingMark mark(16);
    if (!GLWrapper || RepaintRequested || !ModuleHandler) return;
    TKorvaneModule_Virtual* active = ModuleHandler->GetActiveModule();
    if (active == nullptr || active->SkipsRendering() || !OpenGLControl->MakeCurrent()) return;
    if (RectangleSelection->Visible) {
      active->GetViewPort()->Setup2DProjection();
      RectangleSelection->Draw();
    }
    OpenGLControl->SwapBuffers();
  }));
  add(std::make_unique<TModuleSimpleEvent>("bringkorvanetofront", [this] { BringKorvaneToFront(); }));
  add(std::make_unique<TModuleSimpleEvent>("minimizekorvane", [this] { showMinimized(); }));
  add(std::make_unique<TModuleSimpleEvent>("maximizekorvane", [this] { showMaximized(); }));
  add(std::make_unique<TModuleSimpleEvent>("quitkorvane", [this] {
    QuitWithoutAsking = true;
    close();
  }));
  add(std::make_unique<TModuleNotifyEvent>("setapplicationicon", [this](TObject* sender) {
    // The program keeps its pictures, icons included, as PNG wrappers.
    const auto* icon = dynamic_cast<const TPNGWrapper*>(sender);
    if (icon == nullptr || icon->IsEmpty() || !KorvaneEngineHandler().CanAddEngine()) return;
    const QIcon image(QPixmap::fromImage(icon->GetImage()));
    setWindowIcon(image);
    QApplication::setWindowIcon(image);
  }));
  add(std::make_unique<TModuleNotifyEvent>("doresize", [this](TObject*) { OpenGLControlResize(); }));
  add(std::make_unique<TModuleCursorEvent>("setcursor", [this](int16_t cursor) {
    TTimingMark mark(14);
    if (OpenGLControl == nullptr) return;
    OpenGLControl->setCursor(CursorOfID(cursor));
  }));
  add(std::make_unique<TModuleSimpleEvent>("updatestatusbar", [this] { UpdateStatusBar(); }));
  add(std::make_unique<TModuleDoubleStringValueEvent>(
      "setstatusbartext", [this](const std::string& first, const std::string& second) {
        StatusPanels[1]->setText(QString::fromStdString(first));
        StatusPanels[2]->setText(QString::fromStdString(second));
      }));
  add(std::make_unique<TModuleIntStringValueEvent>(
      "setstatus", [this](int32_t value, const std::string& text) {
        if (!text.empty()) {
          StatusPanels[2]->setText(QString::fromStdString(text));
          StatusPanels[2]->repaint();
        }
        ProgressBar->setValue(value);
        ProgressBar->repaint();
      }));
  add(std::make_unique<TModuleCanvasEvent>("getmaincanvas", [] { return nullptr; }));
  add(std::make_unique<TModuleControlEvent>("getactivecontrol", [this]() -> QWidget* {
    QWidget* focused = QApplication::focusWidget();
    return focused == GLContainer ? nullptr : focused;
  }));
  add(std::make_unique<TModuleNotifyEvent>("setactivecontrol", [this](TObject* sender) {
    if (!isVisible()) return;
    if (sender == nullptr) {
      if (GLContainer != nullptr) GLContainer->setFocus();
      return;
    }
    // Senders are tree entries and frames of the program; only widgets can take the focus.
    if (auto* widget = dynamic_cast<QWidget*>(sender)) widget->setFocus();
  }));
  add(std::make_unique<TModuleIntValueEvent>("showmenubar", [this](int32_t value) {
    TTimingMark mark(18);
    ShowContextArea(value == 1);
  }));
  add(std::make_unique<TModulePointValueEvent>(
      "mapclienttoscreen", [this](TIntPoint2D point, TIntPoint2D& result) {
        const QPoint client = LogicalPosition(point.x, point.y);
        const QPoint screen = OpenGLControl != nullptr ? OpenGLControl->mapToGlobal(client)
                                                       : RenderPanel->mapToGlobal(client);
        result = {screen.x(), screen.y()};
      }));
  add(std::make_unique<TModuleSimpleEvent>("hidecollections", [this] {
    TTimingMark mark(9);
    if (FrameHandler) FrameHandler->HideAll();
  }));
  add(std::make_unique<TModuleSimpleEvent>("showcurrentframe", [this] {
    TTimingMark mark(8);
    if (!ModuleHandler || !FrameHandler || ModuleHandler->GetActiveModule() == nullptr) return;
    std::string name;
    ModuleHandler->GetActiveModule()->GetFrameName(name);
    FrameHandler->ShowFrame(name);
  }));
  add(std::make_unique<TModuleGetObjectFromIntValueEvent>(
      "getcurrentcontextframe",
      [this](int32_t) { return FrameHandler ? FrameHandler->GetCurrent() : nullptr; }));
  add(std::make_unique<TModuleGetObjectFromIntValueEvent>(
      "getcurrentcontentframe",
      [this](int32_t) {
        return ContentFrameHandler ? ContentFrameHandler->GetCurrent() : nullptr;
      }));
  add(std::make_unique<TModuleGetObjectFromIntValueEvent>(
      "getcurrentmainmenu", [this](int32_t) -> QWidget* {
        return ModuleHandler ? ModuleHandler->GetMainMenuTree()->GetMenu() : nullptr;
      }));
  add(std::make_unique<TModuleStringValueEvent>(
      "activatemodule", [this](const std::string& name) { ActivateModuleByName(name); }));
  add(std::make_unique<TModuleGetObjectFromStringValueEvent>(
      "findmodule", [this](const std::string& name) -> TObject* {
        return FindModuleByName(name);
      }));
  add(std::make_unique<TModuleStringValueEvent>("closemodule", [](const std::string&) {}));
  add(std::make_unique<TModuleStringValueEvent>(
      "openmodule", [this](const std::string& name) { OpenModule(name); }));
  add(std::make_unique<TModuleNotifyEvent>("addfiles", [this](TObject* sender) { AddFiles(sender); }));
  add(std::make_unique<TModuleIntValueEvent>("setpagecontrolwidth", [](int32_t) {}));
  add(std::make_unique<TModuleSimpleEvent>("exit", [this] { CloseRequested = true; }));
  add(std::make_unique<TModuleGetBooleanFromStringValueEvent>(
          "moduleexists",
          [this](const std::string& name) {
            const TModuleFactoryClass* factory = ModuleFactoryRegistrator().FindFactory(name);
            return factory != nullptr && ModuleHandler &&
                   ModuleHandler->FindModule(factory->GetModuleClass()) != nullptr;
          }),
      "general");
  add(std::make_unique<TModuleObjectEvent>("getglengine", [this] { return GLWrapper.get(); }));
  add(std::make_unique<TModuleObjectEvent>("getglobalgmplibrary", [this]() -> TObject* {
    TTimingMark mark(41);
    GMPLoadTried = true;
    return GlobalGMPLibrary();
  }));
  add(std::make_unique<TModuleObjectEvent>("getactivemodule", [this]() -> TObject* {
    return ModuleHandler ? ModuleHandler->GetActiveModule() : nullptr;
  }));
  add(std::make_unique<TModuleGetTextEvent>("getkorvaneshellfolder", [](std::string& text) {
    const std::string data = GetAppDataFolder();
    if (data.empty()) throw EKorvane(Translation("EXCEPTION_APPLICATIONDATANOTFOUND"));
    text = data + "/korvane/";
    std::filesystem::create_directories(text);
  }));
  add(std::make_unique<TModuleSimpleEvent>("updatecaption", [this] { UpdateCaption(); }));
  add(std::make_unique<TModuleStringValueEvent>("setcustomcaption", [this](const std::string& text) {
    if (!KorvaneEngineHandler().CanAddEngine()) return;
    CustomCaption = text;
    UpdateCaption();
  }));
  add(std::make_unique<TModuleSimpleEvent>("languagehaschanged", [this] {
    TTimingMark mark(38);
    if (ModuleHandler) {
      ModuleHandler->GetMainMenuTree()->Refresh();
      ModuleHandler->GetPopupMenuTreeList()->RefreshAll();
      if (TModuleToolbarHandler* toolbars = ModuleHandler->GetToolbarHandler())
        toolbars->RetranslateHints();
    }
    VirtualTree->viewport()->update();
    if (FrameHandler) FrameHandler->RetranslateAll();
    if (ContentFrameHandler) ContentFrameHandler->RetranslateAll();
    ResetDialogTextsTranslated();
    PaintBox_Contextarea->update();
    UpdateCaption();
    StatusPanels[1]->clear();
    StatusPanels[2]->clear();
  }));
  add(std::make_unique<TModuleSimpleEvent>("settingshavechanged", [this] {
    TTimingMark mark(39);
    if (!ModuleHandler) return;
    for (int32_t i = 0; i < ModuleHandler->GetModuleCount(); ++i)
      ModuleHandler->GetModule(i)->ApplySettings();
    if (TKorvaneModule_Virtual* active = ModuleHandler->GetActiveModule()) {
      active->Deactivate();
      active->Activate();
    }
  }));
  add(std::make_unique<TModuleGetTextEvent>("getgmplibraryname", [](std::string& text) {
    text = "libgmp.so.10";
  }));
  add(std::make_unique<TModuleSimpleEvent>("updateogltree", [] {}));
  add(std::make_unique<TModuleSimpleEvent>("updateoglscene", [] {}));
  add(std::make_unique<TModuleSimpleEvent>("updateoglvalues", [this] { UpdateOGLValues(); }));
  // Screenshots of the active module.
  const auto active = [this] { return ModuleHandler ? ModuleHandler->GetActiveModule() : nullptr; };
  add(std::make_unique<TModuleSimpleEvent>("screenshot_savetoclipboard", [active] {
    if (TKorvaneModule_Virtual* module = active()) module->CopyScreenshotToClipboard();
  }));
  add(std::make_unique<TModuleSimpleEvent>("screenshot_savetopng", [active] {
    if (TKorvaneModule_Virtual* module = active()) module->SaveScreenshotAsPNG();
  }));
  add(std::make_unique<TModuleStringValueEvent>("screenshot_savetofile",
                                                [active](const std::string& fileName) {
    if (TKorvaneModule_Virtual* module = active()) module->SaveScreenshotToFile(fileName);
  }));
  add(std::make_unique<TModuleSimpleEvent>("screenshot_print", [active] {
    if (TKorvaneModule_Virtual* module = active()) module->PrintScreenshot();
  }));
}

void TKorvaneForm::UpdateOGLValues() {
  TConfigHandler& config = ConfigHandler();
  // These must have been declared: a missing declaration is a fault of the program.
  config.GetBool("default", "animatedperspective");
  config.GetInt("default", "ruler_visibility");
  config.GetBool("default", "showplatformcenterlines");
  FillOGLConfig(config);
}

void TKorvaneForm::UpdateStatusBar() {
  TTimingMark mark(15);
  std::string first;
  std::string second;
  if (ModuleHandler && ModuleHandler->GetActiveModule() != nullptr)
    ModuleHandler->GetActiveModule()->GetStatusTexts(first, second);
  StatusPanels[1]->setText(QString::fromStdString(first));
  StatusPanels[2]->setText(QString::fromStdString(second));
  // A hint longer than its panel is read whole from the tool tip.
  StatusPanels[2]->setToolTip(PlainToolTip(QString::fromStdString(second)));
}

void TKorvaneForm::BringKorvaneToFront() {
  if (isMinimized()) showNormal();
  if (StartMinimized) StartMinimized = false;
  show();
  raise();
  activateWindow();
}

// ---------------------------------------------------------------------------------------------
// Modules.

const TModuleFactoryClass& TKorvaneForm::RequireFactory(const std::string& name,
                                                        const char* prefix) const {
  const TModuleFactoryClass* factory = ModuleFactoryRegistrator().FindFactory(name);
  if (factory == nullptr) throw EKorvane(std::string(prefix) + " unregistered module: " + name);
  return *factory;
}

void TKorvaneForm::OpenModuleByName(const TModuleFactoryClass& factoryClass) {
  TTimingMark mark(12);
  LogWarning(factoryClass.GetName(), 8193, 6, false);
  TKorvaneModule_Virtual* module =
      CreateModuleThroughFactory(factoryClass, ModuleHandler.get(), FrameHandler.get());
  module->OGLScreen = OGLScreen.get();
  module->GLWrapper = GLWrapper.get();
  const QSize size = DeviceSize();
  module->GetViewPort()->SetSize(size.width(), size.height());
  if (GLWrapper && OpenGLControl->MakeCurrent()) module->GetViewPort()->ApplyProjection();
}

void TKorvaneForm::OpenModule(const std::string& name) {
  TTimingMark mark(20);
  const TModuleFactoryClass& factory = RequireFactory(name, "Wanted to Launch");
  if (ModuleHandler->FindModule(factory.GetModuleClass()) == nullptr) OpenModuleByName(factory);
}

void TKorvaneForm::ActivateModuleByName(const std::string& name) {
  TTimingMark mark(19);
  const TModuleFactoryClass& factory = RequireFactory(name, "Wanted to Launch");
  if (ModuleHandler->FindModule(factory.GetModuleClass()) == nullptr) OpenModuleByName(factory);
  TKorvaneModule_Virtual* module = ModuleHandler->FindModule(factory.GetModuleClass());
  const bool skips = module != nullptr && module->SkipsRendering();
  SetPageControlMode(skips ? 1 : 0);
  ModuleHandler->ActivateModuleOfClass(factory.GetModuleClass());
  if (skips && ModuleHandler->GetActiveModule() != nullptr)
    ContentFrameHandler->ShowFrame(ModuleHandler->GetActiveModule()->GetModuleId());
}

TKorvaneModule_Virtual* TKorvaneForm::FindModuleByName(const std::string& name) {
  const TModuleFactoryClass& factory = RequireFactory(name, "Wanted to Use");
  if (!ModuleHandler) return nullptr;
  if (ModuleHandler->FindModule(factory.GetModuleClass()) == nullptr) OpenModuleByName(factory);
  return ModuleHandler->FindModule(factory.GetModuleClass());
}

TKorvaneModule_Virtual* TKorvaneForm::FindModuleForExtension(const std::string& extension) {
  const size_t dot = extension.find('.');
  const std::string key = dot == std::string::npos ? extension : extension.substr(dot + 1);
  const TExtension* type = ExtensionHandler().FindExtension(key);
  if (type == nullptr || (type->Kind != 1 && type->Kind != 3 && type->Kind != 5)) return nullptr;
  const TModuleFactoryClass* factory = ModuleFactoryRegistrator().FindFactory(type->ModuleName);
  if (factory == nullptr || !ModuleHandler) return nullptr;
  if (ModuleHandler->FindModule(factory->GetModuleClass()) == nullptr) OpenModuleByName(*factory);
  return ModuleHandler->FindModule(factory->GetModuleClass());
}

void TKorvaneForm::ShowBeforeLongWork() {
  if (!isVisible() || OpenGLControl == nullptr) return;
  // Only what paints: no input, timers or sockets, which could start other work meanwhile. The
  // glib event dispatcher serves the sockets all the same; a close they ask for waits (closeEvent).
  constexpr QEventLoop::ProcessEventsFlags paintOnly = QEventLoop::ExcludeUserInputEvents |
                                                       QEventLoop::ExcludeSocketNotifiers |
                                                       QEventLoop::X11ExcludeTimers;
  // Nor idle work (queued events, animations) meanwhile.
  const bool inIdle = InIdle;
  InIdle = true;
  TScopeGuard restore([this, inIdle] { InIdle = inIdle; });
  QElapsedTimer waited;
  waited.start();
  while (!OpenGLControl->isExposed() && waited.elapsed() < 2000) {
    QCoreApplication::processEvents(paintOnly);
    QThread::msleep(2);
  }
  QCoreApplication::processEvents(paintOnly);
}

void TKorvaneForm::AddFiles(TObject* sender) {
  if (sender == nullptr) return;
  ++ImportsRunning;
  TScopeGuard ended([this] { --ImportsRunning; });
  OpenStartupModule("default", true);
  ShowBeforeLongWork();
  auto* files = dynamic_cast<TFileImportList*>(sender);
  if (files != nullptr) {
    TTimingMark mark(21);
    std::vector<TKorvaneModule_Virtual*> modules;
    std::vector<std::unique_ptr<TFileImportList>> lists;
    uint32_t kindMask = 0;
    // A file that is not there, or that no module reads, is named to the user after the others
    // were imported; it names no project either.
    std::vector<std::string> notRead;
    for (int32_t i = 0; i < files->GetCount(); ++i) {
      const TFileImportEntry* entry = files->GetEntry(i);
      std::error_code error;
      std::string extension = entry->Extension;
      for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      TKorvaneModule_Virtual* module =
          std::filesystem::is_regular_file(entry->GetFileName(), error)
              ? FindModuleForExtension(extension)
              : nullptr;
      if (module == nullptr) {
        notRead.push_back(entry->GetFileName());
        continue;
      }
      std::string suggested;
      ModuleEventHandler().CallGetText("korvane_getsuggestedprojectname", suggested);
      if (suggested.empty()) {
        const std::string stem = std::filesystem::path(entry->FileName).stem().string();
        ModuleEventHandler().CallStringValue("korvane_setsuggestedprojectname",
                                             stem + ".morlproject");
      }
      const int16_t priority = module->GetImportPriority();
      if (priority >= 0 && priority < 32) kindMask |= 1u << priority;
      auto found = std::find(modules.begin(), modules.end(), module);
      if (found == modules.end()) {
        modules.push_back(module);
        lists.push_back(std::make_unique<TFileImportList>());
        found = modules.end() - 1;
      }
      lists[static_cast<size_t>(found - modules.begin())]->AddCopy(*entry);
    }
    TKorvaneModule_Virtual* chosen = nullptr;
    if ((kindMask & (1u << 3)) != 0) {
      for (TKorvaneModule_Virtual* module : modules)
        if (module->GetImportPriority() == 3) chosen = module;
    } else {
      int32_t most = 0;
      for (size_t i = 0; i < modules.size(); ++i) {
        if (lists[i]->GetCount() > most) {
          most = lists[i]->GetCount();
          chosen = modules[i];
        }
      }
    }
    // A file that cannot be read is told with OK only; the other modules still import theirs.
    for (size_t i = 0; i < modules.size(); ++i) {
      try {
        modules[i]->ImportFiles(lists[i].get(), modules[i] == chosen);
      } catch (const EFileFailure& failure) {
        ShowMessageDialog(failure.what(), mtError, mbOK);
      }
    }
    ShowFilesNotRead(notRead);
  }
  // The files of the command line are imported: what was read early and not taken is let go.
  EndEarlySTLReads();
  UpdateCaption();
}

void TKorvaneForm::UpdateCaption() {
  std::string caption = Translation("KORVANE_CAPTION");
  const std::string suffix = Translation("KORVANE_SUFFIX");
  size_t first = 0;
  while (first < suffix.size() && static_cast<unsigned char>(suffix[first]) < 33) ++first;
  if (first < suffix.size()) caption += " " + suffix;
  if (!CustomCaption.empty()) caption = CustomCaption;
  caption += " " + GetVersionText();
  std::string project;
  ModuleEventHandler().CallGetText("korvane_getcurrentprojectname", project);
  // The project's name is the file's: it goes into the title on one line, and set apart from
  // the words around it where it could reorder them.
  if (!project.empty()) caption += " - " + IsolatedText(project, caption);
  if (ModuleEventHandler().CallGetBooleanFromSimple("korvane_isprojectreadonly"))
    caption += " " + Translation("KORVANE_CAPTION_READONLY");
  setWindowTitle(QString::fromStdString(caption));
}

void TKorvaneForm::SetPageControlMode(int32_t mode) {
  TTimingMark mark(22);
  RenderPages->setCurrentWidget(mode == 1 ? static_cast<QWidget*>(Panel_Contentframe)
                                          : RenderPanel);
}

bool TKorvaneForm::IsContextAreaShown() const {
  return !static_cast<const TContextArea*>(Panel_Contextarea)->Collapsed;
}

void TKorvaneForm::ShowContextArea(bool show) {
  auto* area = static_cast<TContextArea*>(Panel_Contextarea);
  area->Collapsed = !show;
  // Shown, the area's own minimum (its frame's) holds; collapsed, the strip's width is fixed.
  area->setMinimumWidth(show ? 0 : CollapsedWidth);
  area->setMaximumWidth(show ? QWIDGETSIZE_MAX : CollapsedWidth);
  area->updateGeometry();
  const int width = area->minimumSizeHint().width();
  if (Splitter->count() > 1) Splitter->handle(1)->setVisible(show);
  QList<int> sizes = Splitter->sizes();
  if (sizes.size() == 2) {
    const int total = sizes[0] + sizes[1];
    Splitter->setSizes({total - width, width});
  }
  ConfigHandler().SetBool("general", "showcontextenv", show, false);
}

void TKorvaneForm::ToggleContextArea() { ShowContextArea(!IsContextAreaShown()); }

// ---------------------------------------------------------------------------------------------
// Showing and closing.

void TKorvaneForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FormShow();
  // The version service is asked once the window is there; its answer comes later, on its own.
  if (UpdateCheckPending) {
    UpdateCheckPending = false;
    ModuleEventHandler().CallSimple("korvane_checkforupdates");
  }
}

void TKorvaneForm::FormShow() {
  TTimingMark mark(7);
  TConfigHandler& config = ConfigHandler();
  const QRect stored(config.GetIntDefault("general_mainform", "mainformleft", 0),
                     config.GetIntDefault("general_mainform", "mainformtop", 0),
                     config.GetIntDefault("general_mainform", "mainformwidth", 1016),
                     config.GetIntDefault("general_mainform", "mainformheight", 706));
  std::vector<QRect> monitors;
  QSize screenSize(stored.width(), stored.height());
  for (QScreen* screen : QGuiApplication::screens()) monitors.push_back(screen->geometry());
  if (QScreen* primary = QGuiApplication::primaryScreen())
    screenSize = primary->virtualSize();
  const QRect fitted = FitWindowGeometry(stored, monitors, screenSize);
  config.SetInt("general_mainform", "mainformleft", fitted.left(), false);
  config.SetInt("general_mainform", "mainformtop", fitted.top(), false);
  config.SetInt("general_mainform", "mainformwidth", fitted.width(), false);
  config.SetInt("general_mainform", "mainformheight", fitted.height(), false);
  resize(std::max(fitted.width(), minimumWidth()), std::max(fitted.height(), minimumHeight()));
  // Wayland places windows itself: the position is a wish there.
  move(fitted.left(), fitted.top());
  ShowContextArea(config.GetBoolDefault("general", "showcontextenv", true));
  if (GLWrapper) GLWrapper->SetClearColor(config.GetColorManager().GetColor("background"));
  if (ModuleHandler) {
    ModuleHandler->RebuildMenusAndToolbars();
    if (TModuleToolbarHandler* toolbars = ModuleHandler->GetToolbarHandler())
      toolbars->ArrangeBars();
  }
}

bool TKorvaneForm::CloseQuery() {
  CloseRequested = false;
  {
    AskingToClose = true;
    const TScopeGuard asked([this] { AskingToClose = false; });
    int32_t answer = mrNo;
    if (ModuleHandler && ModuleHandler->IsAnyModuleModified() && !QuitWithoutAsking)
      answer = ShowMessageDialog(Translation("MESSAGE_PROJECTHASCHANGED"), mtWarning,
                                 mbYes | mbNo | mbCancel);
    const bool closes =
        answer != mrCancel && answer != mrNone &&
        (answer != mrYes || ModuleEventHandler().CallGetBooleanFromSimple("korvane_saveproject"));
    if (!closes) {
      // The user keeps the program: a later close is theirs again.
      ClosingOnSignal = false;
      return false;
    }
  }
  TTimingMark mark(6);
  Closing = true;
  TConfigHandler& config = ConfigHandler();
  if (!isMinimized() && !isMaximized()) {
    config.SetInt("general_mainform", "mainformwidth", width(), false);
    config.SetInt("general_mainform", "mainformheight", height(), false);
    config.SetInt("general_mainform", "mainformtop", y(), false);
    config.SetInt("general_mainform", "mainformleft", x(), false);
  }
  try {
    SaveAllSettingsOrRaise(config);
  } catch (const std::exception& failure) {
    // The window still closes, but nobody is left believing the settings were kept. A session
    // that ends the program waits for nobody's answer: there the log must do.
    std::fprintf(stderr, "korvane: %s\n", failure.what());
    std::fflush(stderr);
    if (!QuitWithoutAsking && !ClosingOnSignal) ShowMessageDialog(failure.what(), mtError, mbOK);
  }
  return true;
}

void TKorvaneForm::closeEvent(QCloseEvent* event) {
  // A close that comes while an import or another job holds the main thread (a termination
  // signal's, served while the job lets the windows paint) would free the render objects the
  // job still draws with, and the parts it adds afterwards would go without a question. The
  // next idle pass after the job carries it out, asking about the changes as ever.
  if (ImportsRunning > 0 || TProgressForm::IsJobRunning()) {
    CloseRequested = true;
    event->ignore();
    return;
  }
  // A close that comes while the question about the changes is open (the window system's,
  // repeated while the close key is held) is answered by that question: asking it inside
  // itself would take the user's answer for the inner close only.
  if (AskingToClose) {
    event->ignore();
    return;
  }
  if (!Closing && !CloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
  // The render objects go with the window; the modules follow when it is destroyed.
  FreeGL();
}

void TKorvaneForm::FreeGL() {
  if (OGLScreen && OpenGLControl != nullptr) OpenGLControl->MakeCurrent();
  GLWrapper.reset();
  if (OGLScreen) {
    UnregisterOGLScreen(OGLScreen.get());
    OGLScreen.reset();
  }
}

void TKorvaneForm::FormDestroy() {
  if (Destroyed) return;
  Destroyed = true;
  try {
    ConfigHandler().SaveAll();
  } catch (const std::exception&) {
  }
  // The modules free their GL objects with the view's context current.
  if (OpenGLControl != nullptr) OpenGLControl->MakeCurrent();
  if (ModuleHandler) ModuleHandler->BeforeDestroyAll();
  SetTextRenderManager(nullptr);
  ContentFrameHandler.reset();
  FrameHandler.reset();
  if (ModuleHandler) {
    if (QMenuBar* menu = ModuleHandler->GetMainMenuTree()->GetMenu()) menu->setParent(nullptr);
    ModuleHandler.reset();
  }
  // The engines are forgotten only after the parts have gone: taking rows out of the model tree
  // still asks the workspace for its engine.
  KorvaneEngineHandler().Clear();
  FreeGL();
  for (const std::string& name : GlobalEventNames()) ModuleEventHandler().UnregisterEvent(name);
  ModuleEventHandler().Clear();
  RectangleSelection.reset();
  // A writer waiting for the main thread would wait for ever once the event loop has ended.
  MeshManager().StopUndoWriting();
  // Nothing runs the checks of parts added from now on: they are worked out when asked for.
  MeshManager().SetChecksDeferred(false);
}

// ---------------------------------------------------------------------------------------------
// Idle, painting, input.

void TKorvaneForm::ApplicationEventsIdle() {
  // A job that lets the windows paint meanwhile is not interrupted by idle work.
  if (InIdle || Destroyed || TProgressForm::IsInPaintPass()) return;
  InIdle = true;
  TScopeGuard leave([this] { InIdle = false; });
  ++IdlePassCount;
  bool done = true;
  if (ModuleHandler) ModuleHandler->Idle(done);
  if (RepaintRequested && OpenGLControl != nullptr) OpenGLControl->requestUpdate();
  RunDeferredMeshChecks();
  if (CloseRequested) close();
  const auto now = std::chrono::steady_clock::now();
  if (!LastKeepAlive || now > *LastKeepAlive + std::chrono::seconds(300)) {
    LastKeepAlive = now;
    ModuleEventHandler().CallSimple("korvane_keepalivenetprojectsession");
  }
  if (TCrashLogger* logger = GetCrashLogger()) logger->OnIdleTimer();
  // A module that wants more idle time (an animation) gets another pass without waiting.
  if (!done)
    QTimer::singleShot(0, this, [this] { Guarded(this, [this] { ApplicationEventsIdle(); }); });
}

void TKorvaneForm::RunDeferredMeshChecks() {
  // Once the frame that shows new parts has been drawn (no frame waits, or none can be drawn, or
  // one was drawn since), their solidity and shell count are worked out and what shows them is
  // refreshed; on a machine too slow for its frames, once they have waited long enough.
  if (!MeshManager().HasDeferredChecks()) {
    DeferredChecks.Reset();
    return;
  }
  const bool frameWaits =
      RepaintRequested && OpenGLControl != nullptr && OpenGLControl->isExposed();
  if (!DeferredChecks.Due(frameWaits, PaintCount, TDeferredMeshChecks::TClock::now())) return;
  DeferredChecks.Reset();
  MeshManager().RunDeferredChecks();
  ModuleEventHandler().CallSimple("default_meshchecksdone");
}

void TKorvaneForm::OpenGLControlPaint() { DoRender(); }

void TKorvaneForm::DoRender() {
  ++PaintCount;
  const TKeptHeapTop keepHeap;
  if (!ModuleHandler || ModuleHandler->GetActiveModule() == nullptr) {
    RepaintRequested = false;
    if (OpenGLControl != nullptr && GLWrapper && OpenGLControl->MakeCurrent()) {
      GLWrapper->SetClearColor(ConfigHandler().GetColorManager().GetColor("background"));
      GLWrapper->Clear();
      OpenGLControl->SwapBuffers();
    }
    return;
  }
  TKorvaneModule_Virtual* active = ModuleHandler->GetActiveModule();
  if (active->RendersOwnScene()) {
    // The request is answered by this frame; left set, every idle pass would paint again.
    RepaintRequested = false;
    ModuleHandler->RepaintActiveModule();
    if (OpenGLControl != nullptr) OpenGLControl->SwapBuffers();
    return;
  }
  TTimingMark mark(17);
  RepaintRequested = false;
  if (active->SkipsRendering() || OpenGLControl == nullptr || !GLWrapper) return;
  if (!OpenGLControl->MakeCurrent()) {
    RepaintRequested = true;
    return;
  }
  GLWrapper->SetClearColor(ConfigHandler().GetColorManager().GetColor("background"));
  ModuleHandler->RenderActiveModule(GLWrapper.get());
  GLWrapper->Finish();
  if (RectangleSelection->Visible) {
    RectangleSelection->CaptureBackground(GLWrapper->GetViewportWidth(),
                                          GLWrapper->GetViewportHeight(), GLWrapper->GetDrawBuffer());
    active->GetViewPort()->Setup2DProjection();
    RectangleSelection->Draw();
  }
  if (TPortableTextRenderManager* texts = GetTextRenderManager()) texts->PurgeOld();
  OpenGLControl->SwapBuffers();
}

// The one conversion between Qt's logical pixels and the device pixels GL draws in: the view's
// size, its viewport and the positions handed to the modules for picking, rectangles and drags.
qreal TKorvaneForm::DevicePixelRatio() const {
  return OpenGLControl != nullptr ? OpenGLControl->devicePixelRatio()
                                  : RenderPanel->devicePixelRatio();
}

QSize TKorvaneForm::DeviceSize() const {
  const QSize logical = OpenGLControl != nullptr ? OpenGLControl->size() : RenderPanel->size();
  const qreal ratio = DevicePixelRatio();
  return {static_cast<int>(std::lround(logical.width() * ratio)),
          static_cast<int>(std::lround(logical.height() * ratio))};
}

QPoint TKorvaneForm::DevicePosition(QPointF logical) const {
  const qreal ratio = DevicePixelRatio();
  return {static_cast<int>(std::floor(logical.x() * ratio)),
          static_cast<int>(std::floor(logical.y() * ratio))};
}

QPoint TKorvaneForm::LogicalPosition(int32_t x, int32_t y) const {
  const qreal ratio = DevicePixelRatio();
  return {static_cast<int>(std::floor(x / ratio)), static_cast<int>(std::floor(y / ratio))};
}

void TKorvaneForm::OpenGLControlResize() {
  TTimingMark mark(48);
  if (!ModuleHandler || !GLWrapper || OpenGLControl == nullptr) return;
  const QSize size = DeviceSize();
  const int width = size.width();
  const int height = size.height();
  if (OpenGLControl->MakeCurrent()) GLWrapper->SetViewport(0, 0, width, height, false);
  ModuleHandler->SetViewportRect(0, 0, width, height);
  OGLScreen->SetRect(0, 0, width, height);
  if (TKorvaneModule_Virtual* active = ModuleHandler->GetActiveModule()) active->Resize();
  RepaintRequested = true;
}

void TKorvaneForm::OpenGLMouseDown(QMouseEvent* event) {
  TTimingMark mark(49);
  GLMouseDown = true;
  if (!ModuleHandler || ModuleHandler->GetActiveModule() == nullptr) return;
  const QPoint p = DevicePosition(event->position());
  if (ModuleHandler->GetActiveModule()->MouseDown(RectangleSelection.get(),
                                                  ButtonOf(event->button()),
                                                  ShiftOf(event->modifiers(), event->buttons()),
                                                  p.x(), p.y()))
    DoRender();
}

void TKorvaneForm::OpenGLMouseUp(QMouseEvent* event) {
  if (!GLMouseDown) return;
  TTimingMark mark(53);
  if (ModuleHandler && ModuleHandler->GetActiveModule() != nullptr) {
    const QPoint p = DevicePosition(event->position());
    if (ModuleHandler->GetActiveModule()->MouseUp(RectangleSelection.get(),
                                                  ButtonOf(event->button()),
                                                  ShiftOf(event->modifiers(), event->buttons()),
                                                  p.x(), p.y()))
      DoRender();
  }
  GLMouseDown = false;
}

void TKorvaneForm::OpenGLMouseMove(QMouseEvent* event) {
  TTimingMark mark(52);
  if (!ModuleHandler || ModuleHandler->GetActiveModule() == nullptr) return;
  const QPoint p = DevicePosition(event->position());
  if (ModuleHandler->GetActiveModule()->MouseMove(
          RectangleSelection.get(), ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y()))
    DoRender();
}

void TKorvaneForm::OpenGLDblClick() {
  TTimingMark mark(55);
  if (!ModuleHandler || ModuleHandler->GetActiveModule() == nullptr) return;
  if (ModuleHandler->GetActiveModule()->DblClick(RectangleSelection.get())) DoRender();
}

void TKorvaneForm::OpenGLMouseEnter() {
  TTimingMark mark(50);
  if (!ModuleHandler || ModuleHandler->GetActiveModule() == nullptr) return;
  if (ModuleHandler->GetActiveModule()->MouseEnter(RectangleSelection.get())) DoRender();
}

void TKorvaneForm::OpenGLMouseLeave() {
  TTimingMark mark(51);
  if (!ModuleHandler || ModuleHandler->GetActiveModule() == nullptr) return;
  if (ModuleHandler->GetActiveModule()->MouseLeave(RectangleSelection.get())) DoRender();
}

QWindow* TKorvaneForm::GetGLWindow() const { return OpenGLControl; }

void TKorvaneForm::OpenGLMouseWheel(QWheelEvent* event) {
  TTimingMark mark(54);
  if (!ModuleHandler || ModuleHandler->GetActiveModule() == nullptr) return;
  const QPoint cursor = event->globalPosition().toPoint();
  const QRect client(mapToGlobal(QPoint(0, 0)), size());
  if (!(client.left() < cursor.x() && cursor.x() < client.right() + 1 &&
        client.top() < cursor.y() && cursor.y() < client.bottom() + 1))
    return;
  bool handled = false;
  if (ModuleHandler->GetActiveModule()->MouseWheel(RectangleSelection.get(),
                                                   ShiftOf(event->modifiers(), event->buttons()),
                                                   WheelDelta(*event),
                                                   DevicePosition(event->position()), handled))
    DoRender();
}

void TKorvaneForm::FormKeyDown(QKeyEvent* event) {
  TTimingMark mark(57);
  if (!ModuleHandler || ModuleHandler->GetActiveModule() == nullptr) return;
  uint16_t key = KeyCodeOf(event->key());
  if (ModuleHandler->GetActiveModule()->KeyDown(key, ShiftOf(event->modifiers()))) DoRender();
  ModuleEventHandler().CallNotify("setactivecontrol", nullptr);
}

void TKorvaneForm::FormKeyUp(QKeyEvent* event) {
  TTimingMark mark(56);
  // A held key repeats as press and release pairs; only the final release lets go of it.
  if (event->isAutoRepeat()) return;
  if (!ModuleHandler || ModuleHandler->GetActiveModule() == nullptr) return;
  uint16_t key = KeyCodeOf(event->key());
  if (ModuleHandler->GetActiveModule()->KeyUp(key, ShiftOf(event->modifiers()))) DoRender();
}

void TKorvaneForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TKorvaneForm::dropEvent(QDropEvent* event) {
  std::vector<std::string> names;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
  FormDropFiles(names);
}

void TKorvaneForm::FormDropFiles(const std::vector<std::string>& fileNames) {
  TFileImportList files;
  for (const std::string& name : fileNames) {
    try {
      if (name.empty()) throw EKorvane("empty file name");
      files.Add(name);
    } catch (const std::exception& error) {
      ShowMessageDialog(FormatTranslation("MESSAGE_FILEOPENFAILED", {name, error.what()}),
                        mtError, mbOK);
    }
  }
  AddFiles(&files);
  DoRender();
}

// ---------------------------------------------------------------------------------------------
// The model tree.

bool TKorvaneForm::ApplicationEventsShortCut(int key, Qt::KeyboardModifiers modifiers) {
  TTimingMark mark(11);
  const uint32_t flags = GetShortcutModifierFlags(ShiftOf(modifiers));
  if (!TKeyboardShortCutHandler(ConfigHandler()).IsShortcutPressed(ksContextarea, KeyCodeOf(key), flags))
    return false;
  ShowContextArea(!ConfigHandler().GetBoolDefault("general", "showcontextenv", true));
  return true;
}

bool TKorvaneForm::UndoRedoShortCut(const QObject* target, const QKeyEvent& event) {
  if (!ModuleHandler || ModuleHandler->GetActiveModule() == nullptr) return false;
  uint16_t key = KeyCodeOf(event.key());
  const TShiftState shift = ShiftOf(event.modifiers());
  const uint32_t flags = GetShortcutModifierFlags(shift);
  const auto& shortcuts = TKeyboardShortCutHandler::GetInstance();
  if (key == 0 || (!shortcuts.IsShortcutPressed(ksUndo, key, flags) &&
                   !shortcuts.IsShortcutPressed(ksRedo, key, flags)))
    return false;
  if (TakesText(target) || TakesText(QApplication::focusWidget())) return false;
  // The active module takes the key as it takes it from the 3D view.
  if (ModuleHandler->GetActiveModule()->KeyDown(key, shift)) RepaintRequested = true;
  return true;
}

bool TKorvaneForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      (watched == OpenGLControl ||
       (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this))) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (ApplicationEventsShortCut(key->key(), key->modifiers())) return true;
    if (UndoRedoShortCut(watched, *key)) return true;
  }
  if (watched == VirtualTree->viewport()) {
    // A press that the row used (its visibility icon) is not also a click that selects the row;
    // the second press of a double click is a press as well.
    if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      TreeReleaseSwallowed = false;
      if (mouse->button() == Qt::LeftButton)
        TreePressedRow = QPersistentModelIndex(VirtualTree->indexAt(mouse->position().toPoint()));
      if (VirtualTreeMouseDown(mouse->button(), mouse->position().toPoint())) return true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (std::exchange(TreeReleaseSwallowed, false)) return true;
      VirtualTreeMouseUp(mouse->button(), mouse->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint position = mouse->position().toPoint();
      if (mouse->button() == Qt::LeftButton && !VirtualTreeDblClickOnPressedRow(position))
        return true;
      if (VirtualTreeMouseDown(mouse->button(), position)) return true;
      VirtualTreeDblClick();
      // A double click that closed its row (its close mark) ends here: the row that slid under
      // the pointer is not pressed by it.
      if (mouse->button() == Qt::LeftButton && TreePressedRow != VirtualTree->indexAt(position)) {
        TreeReleaseSwallowed = true;
        return true;
      }
    } else if (event->type() == QEvent::MouseMove) {
      VirtualTreeMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TKorvaneForm::VirtualTreeMouseDown(Qt::MouseButton button, QPoint position) {
  TTimingMark mark(30);
  if (ModuleHandler) ModuleHandler->GetDragDropHandler()->EndDrag();
  TreeMouseDownPos = position;
  const QModelIndex index = VirtualTree->indexAt(position);
  if (!index.isValid() || !ModuleHandler) return false;
  TKorvaneTreeHandler* handler = ModuleHandler->GetModelTreeHandler();
  TKorvaneTreeNode* node = handler->GetTree()->NodeOf(index);
  TKorvaneTreeEntry* entry = node != nullptr ? node->GetEntry() : nullptr;
  if (button == Qt::RightButton) {
    QItemSelectionModel* selection = VirtualTree->selectionModel();
    if (selection != nullptr && !selection->isSelected(index))
      selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    VirtualTree->setCurrentIndex(index);
  }
  if (entry == nullptr) return false;
  const bool handled =
      entry->MouseDown(ButtonOf(button), ShiftOf(QApplication::keyboardModifiers()), position);
  TreeDblClickArmed = !handled;
  return handled;
}

bool TKorvaneForm::VirtualTreeDblClickOnPressedRow(QPoint position) {
  const QModelIndex under = VirtualTree->indexAt(position);
  if (TreePressedRow.isValid() && TreePressedRow == under) return true;
  // The first press moved the rows (it opened a workbench) or took its row away: the double
  // click still belongs to the row pressed, when it is there, and the row now under the pointer
  // takes nothing from it.
  if (TreePressedRow.isValid()) VirtualTreeDblClick();
  TreeDblClickArmed = true;
  TreeReleaseSwallowed = true;
  return false;
}

void TKorvaneForm::VirtualTreeDblClick() {
  TTimingMark mark(27);
  TKorvaneTreeEntry* focused =
      ModuleHandler ? ModuleHandler->GetModelTreeHandler()->GetFocusedEntry() : nullptr;
  // A double click right after a mouse-down that the entry handled only arms the next one.
  if (TreeDblClickArmed && focused != nullptr)
    focused->DblClick(TreeMouseDownPos);
  else
    TreeDblClickArmed = true;
}

void TKorvaneForm::VirtualTreeMouseUp(Qt::MouseButton button, QPoint position) {
  if (button != Qt::RightButton || !IsTreePopupClick(TreeMouseDownPos, position)) return;
  TTimingMark mark(58);
  PopupMenu->clear();
  if (ModuleHandler) {
    if (TKorvaneTreeEntry* focused = ModuleHandler->GetModelTreeHandler()->GetFocusedEntry())
      focused->MouseUp(PopupMenu);
  }
  PopupMenu->popup(QCursor::pos());
}

TKorvaneTreeEntry* TKorvaneForm::EntryAt(QPoint position) const {
  if (!ModuleHandler) return nullptr;
  const TKorvaneTreeModel* tree = ModuleHandler->GetModelTreeHandler()->GetTree();
  if (tree == nullptr) return nullptr;
  const TKorvaneTreeNode* node = tree->NodeOf(VirtualTree->indexAt(position));
  return node != nullptr ? node->GetEntry() : nullptr;
}

void TKorvaneForm::ConnectModelTree() {
  TKorvaneTreeHandler* handler = ModuleHandler->GetModelTreeHandler();
  TKorvaneTreeModel* tree = handler->GetTree();
  if (tree == nullptr) return;
  // The tree model tells the entries first (it connected before); the window follows.
  connect(tree->GetSelectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    TTimingMark mark(29);
    TModuleEventHandler& events = ModuleEventHandler();
    events.CallNotify("setactivecontrol", dynamic_cast<TObject*>(VirtualTree));
    events.CallSimple("dorender");
  });
  connect(tree, &QAbstractItemModel::dataChanged, this,
          [](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            if (!roles.contains(Qt::CheckStateRole)) return;
            TTimingMark mark(26);
            ModuleEventHandler().CallSimple("dorender");
          });
  // A tree view cannot refuse an expansion beforehand: a refused one is undone at once.
  connect(VirtualTree, &QTreeView::expanded, this, [this, tree](const QModelIndex& index) {
    TTimingMark mark(28);
    const TKorvaneTreeNode* node = tree->NodeOf(index);
    if (node == nullptr) return;
    bool allowed = true;
    node->GetEntry()->Expanding(allowed);
    if (!allowed) VirtualTree->collapse(index);
  });
}

void TKorvaneForm::VirtualTreeMouseMove(QPoint position) {
  TTimingMark mark(35);
  std::string hint;
  if (TKorvaneTreeEntry* entry = EntryAt(position)) entry->GetHint(position, 0, hint);
  const QString text = QString::fromStdString(hint);
  if (text == VirtualTree->toolTip()) return;
  VirtualTree->setToolTip(text);
  QToolTip::hideText();
}

bool TKorvaneForm::VirtualTreeDragOver(QPoint position) {
  TTimingMark mark(33);
  if (!ModuleHandler) return false;
  TDragDropHandler* drag = ModuleHandler->GetDragDropHandler();
  if (!drag->GetDragging()) {
    drag->BeginDrag();
    // Every row in tree order, collapsed ones too; the selected ones add what they carry.
    const QAbstractItemModel* tree = VirtualTree->model();
    const TKorvaneTreeModel* nodes = ModuleHandler->GetModelTreeHandler()->GetTree();
    std::vector<TKorvaneTreeEntry*> rows;
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int row = 0; row < tree->rowCount(parent); ++row) {
        const QModelIndex index = tree->index(row, 0, parent);
        if (const TKorvaneTreeNode* node = nodes->NodeOf(index)) rows.push_back(node->GetEntry());
        walk(index);
      }
    };
    walk(QModelIndex());
    for (TKorvaneTreeEntry* entry : rows) entry->AddDragItems(drag);
  }
  TKorvaneTreeEntry* target = EntryAt(position);
  return target != nullptr && target->AcceptsDrop(drag);
}

void TKorvaneForm::VirtualTreeDragDrop(QPoint position) {
  TTimingMark mark(34);
  if (TKorvaneTreeEntry* target = EntryAt(position))
    target->Drop(ModuleHandler->GetDragDropHandler());
}

void TKorvaneForm::VirtualTreeKeyDown(QKeyEvent* event) {
  TTimingMark mark(36);
  if (!ModuleHandler || ModuleHandler->GetActiveModule() == nullptr) return;
  uint16_t key = KeyCodeOf(event->key());
  if (ModuleHandler->GetActiveModule()->KeyDown(key, ShiftOf(event->modifiers())))
    RepaintRequested = true;
}

void TKorvaneForm::VirtualTreeKeyUp(QKeyEvent* event) {
  TTimingMark mark(37);
  if (event->isAutoRepeat()) return;
  if (!ModuleHandler || ModuleHandler->GetActiveModule() == nullptr) return;
  uint16_t key = KeyCodeOf(event->key());
  if (ModuleHandler->GetActiveModule()->KeyUp(key, ShiftOf(event->modifiers())))
    RepaintRequested = true;
}

void TKorvaneForm::ApplicationEventsException(const std::exception* exception,
                                              const std::string& message) {
  if (dynamic_cast<const EApplicationTerminateException*>(exception) != nullptr) {
    QCoreApplication::exit(0);
    return;
  }
  LogWarning(message, WarningCategoryGeneral, 3, true);
  if (Closing) {
    // The window is half taken apart: nothing more can run safely.
    std::fprintf(stderr, "korvane: error while closing: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (ShowMessageDialog(message, mtError, mbIgnore | mbClose) == mrClose) close();
}

// ---------------------------------------------------------------------------------------------
// The program.

namespace {

// Exceptions out of event handlers end in the main window's handler instead of the loop.
class TKorvaneApplication : public QApplication {
public:
  using QApplication::QApplication;
  TKorvaneForm* Form = nullptr;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      Report(&error, error.what());
    } catch (...) {
      Report(nullptr, "unknown exception");
    }
    return false;
  }

private:
  void Report(const std::exception* error, const std::string& message) {
    if (Form != nullptr) {
      Form->ApplicationEventsException(error, message);
    } else {
      std::fprintf(stderr, "korvane: %s\n", message.c_str());
    }
  }
};

// The signal handler only writes a byte into a pipe, which the event loop (a modal dialog's
// loop too) reads.
int SignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(SignalPipe[1], &byte, 1);
}

// How often a modal dialog that was cancelled is looked for again.
constexpr int ModalDialogRetryMilliseconds = 10;

void CloseAfterModalDialogsUntil(QPointer<TKorvaneForm> window, QDeadlineTimer deadline) {
  // The question about the changed project is the user's: cancelled, it would only be asked
  // again by the close that follows, for ever. Their answer carries out the close.
  if (window.isNull() || window->IsAskingToClose()) return;
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || modal == window.data() || deadline.hasExpired()) {
    window->close();
    return;
  }
  if (auto* dialog = qobject_cast<QDialog*>(modal))
    dialog->reject();
  else
    modal->close();
  // A dialog's exec returns only once control is back in its own loop, and the code after it
  // may open another dialog: look again from the loop that runs then.
  QTimer::singleShot(ModalDialogRetryMilliseconds, window.data(),
                     [window, deadline] { CloseAfterModalDialogsUntil(window, deadline); });
}

}  // namespace

void CloseAfterModalDialogs(TKorvaneForm& window) {
  CloseAfterModalDialogsUntil(QPointer<TKorvaneForm>(&window),
                              QDeadlineTimer(ModalDialogCancelDeadline.count()));
}

void TKorvaneForm::CloseOnTerminationSignal() {
  ClosingOnSignal = true;
  CloseAfterModalDialogs(*this);
}

void CloseOnTerminationSignals(TKorvaneForm& window, QObject& owner) {
  if (SignalPipe[0] < 0 && pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &owner);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char byte = 0;
    while (read(SignalPipe[0], &byte, 1) > 0) {
    }
    window.CloseOnTerminationSignal();
  });
  struct sigaction action {};
  action.sa_handler = &OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  QObject::connect(&owner, &QObject::destroyed, [] {
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
  });
}

namespace {

// Documents and addresses open through the desktop, for known schemes only.
bool OpenWithDesktop(const std::string& file, const std::string&, const std::string&, bool) {
  const QUrl url = QUrl::fromUserInput(QString::fromStdString(file));
  const QString scheme = url.scheme().toLower();
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "file")
    return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace

int RunProgramEntry(const std::function<int()>& body) {
  try {
    return body();
  } catch (const EApplicationTerminateException&) {
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvane: %s\n", error.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "korvane: unknown exception\n");
    return 1;
  }
}

namespace {

// The settings dialog of the program; each engine follows a live language switch, and one that
// fails does not stop the others.
void ShowSettingsDialog() {
  TSettingsForm form(QApplication::activeWindow());
  form.OnLanguageChanged = [] {
    TKorvaneEngineHandler& engines = KorvaneEngineHandler();
    for (int32_t i = 0; i < engines.GetEngineCount(); ++i) {
      try {
        engines.GetEngine(i)->LanguageChanged();
      } catch (const std::exception&) {
      }
    }
  };
  form.exec();
}

}  // namespace

void SetApplicationIdentity() {
  // No display name: the window system would append it to the caption, which names the
  // program already.
  QApplication::setApplicationName("korvane");
  try {
    QApplication::setWindowIcon(
        QIcon(QPixmap::fromImage(TPNGWrapper::CreateFromResource("mainicon")->GetImage())));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvane: no program icon: %s\n", error.what());
  }
}

void RegisterProgramWorkbenches() {
  RegisterModuleFactory_Default();
  RegisterModuleFactory_MeshLoader();
  RegisterDefaultModuleTools();
  RegisterCloudExplorer();
  RegisterMeasureWorkbenches();
  RegisterModuleFactory_QGPrimitives();
  RegisterModuleFactory_QGPrimitiveList();
  RegisterModuleFactory_Laminor();
  RegisterModuleFactory_Boolean();
  RegisterModuleFactory_MeshRepair();
}

int RunKorvane(int argc, char** argv) {
  return RunProgramEntry([&argc, argv] {
    // The binary STL files named on the command line are read while the window is built.
    {
      std::vector<std::string> arguments;
      for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
      StartEarlySTLReads(ParseCommandLine(arguments).Files);
    }
    TKorvaneApplication application(argc, argv);
    // Qt set the user's locale; numbers in files and settings are read and written in "C".
    std::setlocale(LC_NUMERIC, "C");
    SetApplicationIdentity();
    SetShellOpenHandler(&OpenWithDesktop);
    SetProxyProvider(&TKorvaneProxySettings::GetProxyValues);
    TKorvaneModule_korvane::SetProgramOptionsDialog(&ShowSettingsDialog);
    RegisterOGLrenderEngineClasses();
    // Texts drawn into the views (grid labels, marking values) are textures of this manager.
    TOGLtextureManagerLCL::Register();
    RegisterModuleFactory_korvane();
    RegisterProgramWorkbenches();
    // Workers' synchronised calls are served by the event loop, modal loops included.
    static TQtMainThreadDispatcher dispatcher;
    SetMainThreadDispatcher(&dispatcher);

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    const TCommandLine commandLine = ParseCommandLine(arguments);
    int result = 0;
    {
      TKorvaneForm form(commandLine);
      application.Form = &form;
      CloseOnTerminationSignals(form, form);
      if (!form.IsStartMinimized()) form.show();
      result = QApplication::exec();
      application.Form = nullptr;
    }
    EndEarlySTLReads();
    SetProxyProvider({});
    SetShellOpenHandler({});
    return result;
  });
}
