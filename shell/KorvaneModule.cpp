// The module base.
#include "shell/KorvaneModule.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "render/OpenGL.h"
#include "render/OpenGLWrapper.h"
#include "shell/LocalizedDialogs.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "shell/PrintJob.h"
#include "foundation/QMS_ModuleEvents.h"
#include "shell/QMS_ModuleSnapIn.h"
#include "view/ViewPort.h"

#include <QBuffer>
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace ogl;

namespace {

// Supplies the neutral defaults of a module and the services that concrete modules share:
// screenshots, menu entries, popups and the module tree. Parent and child links are plain pointers
// that SetParentModule keeps in step, called by the constructor and the destructor, so the tree
// owns no module. The menu methods use trees reached through public pointers that start as null
// and must be set before entries are added. Clipboard, file and print screenshots all go through
// RenderToBitmap, which borrows the live view port and GL wrapper and puts them back. Repaints and
// status texts are requested as events, not by direct calls to the window.
constexpr int32_t ScreenshotWidth = 1600;
constexpr int32_t ScreenshotHeight = 1200;

// The colour (0x00BBGGRR) with its lightness on the 0..255 scale of hue, lightness and
// saturation lowered by the amount, no lower than black.
int32_t Darker(int32_t color, int amount) {
  // Red is the lowest byte: 0x00FF8040 is red 64, green 128, blue 255.
  const QColor rgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  int hue = 0;
  int saturation = 0;
  int lightness = 0;
  rgb.getHsl(&hue, &saturation, &lightness);
  // Grey 0xC8C8C8 has lightness 200; lowered by 50 it becomes 150, or 0x969696. A lightness of 30
  // stops at 0, because a negative one would make fromHsl return an invalid colour. A grey has hue
  // -1, which fromHsl accepts.
  const QColor result = QColor::fromHsl(hue, saturation, std::max(lightness - amount, 0));
  return result.red() | (result.green() << 8) | (result.blue() << 16);
}

// The isometric start orientation, column by column.
constexpr TViewPort::TMatrix16 IsoModelView = {
    0.70710677f, 0.5f,        -0.5f,       0.0f,  //
    -0.70710677f, 0.5f,       -0.5f,       0.0f,  //
    0.0f,        0.70710677f, 0.70710677f, 0.0f,  //
    0.0f,        0.0f,        0.0f,        1.0f};

// A path ending in "\-" names a separator under the path before those two characters.
bool IsSeparatorPath(const std::string& path, std::string& parentPath) {
  // "File\Recent\-" gives the parent "File\Recent", and "\-" alone gives an empty parent. A lone
  // "-" is too short to match, so the popup methods test for it themselves. On false, parentPath
  // is left as it was.
  if (path.size() < 2 || path.compare(path.size() - 2, 2, "\\-") != 0) return false;
  parentPath = path.substr(0, path.size() - 2);
  return true;
}

}  // namespace

std::unique_ptr<TKorvaneModule_Virtual> TKorvaneModuleClass::Create(TKorvaneModule_Virtual*) const {
  throw EKorvane("abstract module class");
}

// Every module derives from the base, so no cast is needed here, unlike in the class objects of
// the subclasses.
bool TKorvaneModuleClass::IsInstance(const TKorvaneModule_Virtual&) const { return true; }

const TKorvaneModuleClass& TKorvaneModule_Virtual::BaseClass() {
  // Made on the first call and then shared, so the returned reference stays valid and has the same
  // address each time.
  static const TKorvaneModuleClass baseClass;
  return baseClass;
}

TKorvaneModule_Virtual::TKorvaneModule_Virtual(TKorvaneModule_Virtual* parent)
    : ModuleId(TInternalIDGenerator::NewID()),
      SnapInHandler(std::make_unique<TQMS_ModuleSnapInHandler>()),
      UndoManager(std::make_unique<TQMS_UndoManager>()),
      ViewPort(std::make_unique<TViewPort>(0, 0, 320, 200)) {
  // The parent only stores the pointer here; the derived part of this module is not built yet, so
  // nothing may call its virtual methods through the parent at this point.
  SetParentModule(parent);
  ViewPort->SetModelView(IsoModelView);
}

TKorvaneModule_Virtual::~TKorvaneModule_Virtual() {
  // Leaves the parent first, so that its list does not keep a pointer to a dying module. Children
  // must already be gone: one that lived on would reach through its ParentModule into freed memory
  // when it detaches itself.
  SetParentModule(nullptr);
  ViewPort.reset();
  // The list holds plain pointers, so clearing it frees no module.
  ChildModules.clear();
  // The explicit resets free the snap-ins before the undo manager; left to the members' own
  // destruction, the undo manager would go first.
  SnapInHandler.reset();
  UndoManager.reset();
}

void TKorvaneModule_Virtual::DrawPlatform(int32_t color, float width, float depth, float height) {
  glLineWidth(2.0f);
  GLSetColor(Darker(color, 50), 1.0f);
  // 25.4 is one inch in millimetres; the sizes stay in millimetres in both modes.
  const float step = LengthUnit == 2 ? 25.4f : 10.0f;
  // Counted in single precision, as the lines are placed: no conversion of a huge size to int.
  const float lastX = std::floor(width / step);
  const float lastY = std::floor(depth / step);
  glBegin(GL_LINES);
  // Each position is multiplied out rather than summed, so rounding does not build up. A width of
  // 205 with steps of 10 gives lastX 20 and 21 lines, from 0 to 200; the edge at 205 comes from
  // the box below. A negative size draws no grid.
  for (float i = 0.0f; i <= lastX; i += 1.0f) {
    // Lifted slightly off the floor, which lies at z = 0; at the same height lines and floor would
    // compete for the same depth.
    glVertex3f(i * step, 0.0f, 0.001f);
    glVertex3f(i * step, depth, 0.001f);
  }
  for (float j = 0.0f; j <= lastY; j += 1.0f) {
    glVertex3f(0.0f, j * step, 0.001f);
    glVertex3f(width, j * step, 0.001f);
  }
  glEnd();

  glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
  // The first four corners go round the floor and corner n + 4 lies above corner n. The edge table
  // and the floor quad at the end both rely on this order.
  const float corners[8][3] = {{0, 0, 0},      {width, 0, 0},      {width, depth, 0},
                               {0, depth, 0},  {0, 0, height},     {width, 0, height},
                               {width, depth, height},             {0, depth, height}};
  // Four edges of the floor, four of the top, four upright.
  const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                            {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  glBegin(GL_LINES);
  for (const auto& edge : edges)
    for (int end : edge) glVertex3f(corners[end][0], corners[end][1], corners[end][2]);
  glEnd();

  GLSetColor(color, 1.0f);
  glBegin(GL_QUADS);
  for (int corner = 0; corner < 4; ++corner)
    glVertex3f(corners[corner][0], corners[corner][1], corners[corner][2]);
  glEnd();
}

TQMS_UndoManager* TKorvaneModule_Virtual::GetUndoManager() { return UndoManager.get(); }
bool TKorvaneModule_Virtual::SkipsRendering() const { return false; }
bool TKorvaneModule_Virtual::RendersOwnScene() { return false; }
void TKorvaneModule_Virtual::SetupModelTree() {}
void TKorvaneModule_Virtual::Render() {}
bool TKorvaneModule_Virtual::DblClick(TRectangleSelection*) { return false; }

bool TKorvaneModule_Virtual::MouseDown(TRectangleSelection*, TMouseButton, TShiftState, int32_t,
                                       int32_t) {
  ModuleEventHandler().CallNotify("setactivecontrol", nullptr);
  return false;
}

bool TKorvaneModule_Virtual::MouseEnter(TRectangleSelection*) { return false; }
bool TKorvaneModule_Virtual::MouseLeave(TRectangleSelection*) { return false; }
bool TKorvaneModule_Virtual::MouseMove(TRectangleSelection*, TShiftState, int32_t, int32_t) {
  return false;
}
bool TKorvaneModule_Virtual::MouseUp(TRectangleSelection*, TMouseButton, TShiftState, int32_t,
                                     int32_t) {
  return false;
}

bool TKorvaneModule_Virtual::MouseWheel(TRectangleSelection*, TShiftState, int32_t, QPoint,
                                        bool& wheelHandled) {
  // The two answers differ on purpose of meaning: the wheel step is marked as consumed, while the
  // result false says that the module itself did nothing with it.
  wheelHandled = true;
  return false;
}

bool TKorvaneModule_Virtual::KeyDown(uint16_t&, TShiftState) { return false; }
bool TKorvaneModule_Virtual::KeyUp(uint16_t&, TShiftState) { return false; }
void TKorvaneModule_Virtual::Idle(bool& done) { done = true; }
void TKorvaneModule_Virtual::AfterStartup() {}

void TKorvaneModule_Virtual::GetStatusTexts(std::string& text1, std::string& text2) {
  text1.clear();
  text2.clear();
}

void TKorvaneModule_Virtual::AddIcons() {}
void TKorvaneModule_Virtual::BuildMainMenu() {}
void TKorvaneModule_Virtual::BuildPopupMenus() {}
void TKorvaneModule_Virtual::BuildToolbar() {}
// The snap-ins get the call from here, so an override that does not call this body drops it for
// them.
void TKorvaneModule_Virtual::BeforeDestroy() { SnapInHandler->BeforeDestroyAll(); }
void TKorvaneModule_Virtual::UpdateToolbarStates() {}
void TKorvaneModule_Virtual::UpdateMainMenuStates() {}

void TKorvaneModule_Virtual::UpdatePopupMenu(const std::string& popupName) {
  // Without an override on the way, the call climbs from parent to parent and ends without effect
  // at a root module.
  if (ParentModule != nullptr) ParentModule->UpdatePopupMenu(popupName);
}

void TKorvaneModule_Virtual::ResetInteraction() {}

void TKorvaneModule_Virtual::ImportFiles(TFileImportList* files, bool activate) {
  if (ParentModule != nullptr) ParentModule->ImportFiles(files, activate);
}

int16_t TKorvaneModule_Virtual::GetImportPriority() { return 0; }
void TKorvaneModule_Virtual::ToolbarButtonClick(const std::string&, const std::string&) {}
void TKorvaneModule_Virtual::MenuClick(TModuleMenuTreeEntry*) {}
void TKorvaneModule_Virtual::SaveToProject(TMorlProject*, TXMLNode*) {}
void TKorvaneModule_Virtual::LoadFromProject(TMorlProject*, TXMLNode*) {}
void TKorvaneModule_Virtual::AddProjectDescription(std::vector<std::string>&) {}
void TKorvaneModule_Virtual::NewProject() {}

void TKorvaneModule_Virtual::GetDepthRange(float& nearValue, float& farValue) {
  nearValue = -10000.0f;
  farValue = 10000.0f;
}

void TKorvaneModule_Virtual::ApplySettings() {}
bool TKorvaneModule_Virtual::IsModified() { return false; }

void TKorvaneModule_Virtual::Zoom(int32_t amount) {
  ViewPort->MouseWheel(amount);
  // Comes after the zoom and before the repaint, so an override of GetDepthRange that looks at the
  // view port sees its new state.
  UpdateDepthRange();
  ViewChanged = true;
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_Virtual::Resize() {}

void TKorvaneModule_Virtual::RenderToBitmap(QImage& bitmap, int32_t width, int32_t height) {
  // Raised before any state is touched, so there is nothing to restore.
  if (GLWrapper == nullptr) throw EKorvane("no OpenGL view to render");
  TOpenGLWrapper& wrapper = *GLWrapper;
  // The old state is read before the first change; restore below puts exactly these values back.
  const int32_t viewX = wrapper.GetViewportX();
  const int32_t viewY = wrapper.GetViewportY();
  const int32_t viewWidth = wrapper.GetViewportWidth();
  const int32_t viewHeight = wrapper.GetViewportHeight();
  const int32_t portWidth = ViewPort->GetWidth();
  const int32_t portHeight = ViewPort->GetHeight();
  // Shared by the normal and the failing way out. The view port gets its size back before the
  // projection is applied, and "dorender" comes last, when the window target is selected again.
  auto restore = [&] {
    wrapper.SetViewport(viewX, viewY, viewWidth, viewHeight, true);
    ViewPort->SetSize(portWidth, portHeight);
    ViewPort->ApplyProjection();
    ViewPort->ApplyModelView();
    wrapper.SetRenderTarget(0);
    ModuleEventHandler().CallSimple("dorender");
  };
  try {
    wrapper.SetOffscreenSize(width, height);
    wrapper.SetRenderTarget(1);
    // The wrapper may settle on another size than the one asked for, so from here on the view
    // port, the bitmap and the reading loop use what it reports.
    const int32_t renderWidth = wrapper.GetRenderWidth();
    const int32_t renderHeight = wrapper.GetRenderHeight();
    ViewPort->SetSize(renderWidth, renderHeight);
    ViewPort->ApplyProjection();
    ViewPort->ApplyModelView();
    wrapper.SetViewport(0, 0, renderWidth, renderHeight, true);
    wrapper.Clear();
    // Format_RGB888 stores three bytes a pixel in the order red, green, blue, the same layout that
    // GL_RGB with GL_UNSIGNED_BYTE delivers, so rows can be copied without conversion.
    bitmap = QImage(renderWidth, renderHeight, QImage::Format_RGB888);
    Render();
    // GL counts rows from the bottom, the bitmap from the top.
    glReadBuffer(wrapper.GetDrawBuffer());
    // The maximum keeps a negative width from turning into a huge unsigned size.
    std::vector<uint8_t> row(static_cast<size_t>(std::max(renderWidth, 0)) * 3);
    for (int32_t r = 0; r < renderHeight; ++r) {
      glReadPixels(0, r, renderWidth, 1, GL_RGB, GL_UNSIGNED_BYTE, row.data());
      std::memcpy(bitmap.scanLine(renderHeight - 1 - r), row.data(), row.size());
    }
  } catch (...) {
    // The caller still gets the exception, but with the window's state back in place; the bitmap
    // may then be only partly filled.
    restore();
    throw;
  }
  restore();
  // Takes a pending GL error flag off, so that a later check does not blame its own calls for it.
  glGetError();
}

void TKorvaneModule_Virtual::CopyScreenshotToClipboard() {
  QImage bitmap;
  RenderToBitmap(bitmap, ScreenshotWidth, ScreenshotHeight);
  QGuiApplication::clipboard()->setImage(bitmap);
}

void TKorvaneModule_Virtual::SaveScreenshotAsPNG() {
  TLocalizedSaveDialog dialog(nullptr);
  dialog.SetDefaultExt("png");
  // The filter is the translated label, a bar and then the pattern.
  dialog.SetFilter(StringResources().GetString("FILEFILTER_PNG") + "|*.png");
  if (dialog.exec() != QDialog::Accepted) return;
  SaveScreenshotToFile(dialog.GetFileName());
}

void TKorvaneModule_Virtual::SaveScreenshotToFile(const std::string& fileName) {
  QImage bitmap;
  RenderToBitmap(bitmap, ScreenshotWidth, ScreenshotHeight);
  TPNGWrapper png;
  png.Assign(bitmap);
  // The PNG is encoded completely in memory before the file stream is created, so an exception
  // from the encoder leaves the target alone.
  QBuffer data;
  data.open(QIODevice::WriteOnly);
  png.SaveToStream(data);
  TReplacingFileStream file(fileName);
  file.WriteBuffer(data.data().constData(), data.data().size());
  // An exception while writing skips this call, and the target is then not replaced.
  file.finish();
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_Virtual::PrintScreenshot() {
  // Held by reference: the choices made in the dialog are stored in the same printer object that
  // the page is then printed on.
  QPrinter& printer = ProgramPrinter();
  QPrintDialog dialog(&printer);
  if (dialog.exec() != QDialog::Accepted) return;
  PrintScreenshotTo(printer);
}

void TKorvaneModule_Virtual::PrintScreenshotTo(QPagedPaintDevice& printer) {
  QImage bitmap;
  RenderToBitmap(bitmap, ScreenshotWidth, ScreenshotHeight);
  std::string project;
  ModuleEventHandler().CallGetText("korvane_getcurrentprojectname", project);
  TGeneralPrinter device(&printer);
  PrintScreenshotPage(device, bitmap, project);
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_Virtual::SetStatus(int32_t code, const std::string& text) {
  ModuleEventHandler().CallIntStringValue("setstatus", code, text);
}

TModuleMenuTreeEntryData* TKorvaneModule_Virtual::AddMainMenuEntry(
    const std::string& path, const std::string& captionKey, std::function<void(TObject*)> method,
    const std::string& iconName, uint8_t shortcut, int32_t position) {
  std::string parentPath;
  // For a separator only the parent path, the module id and the position count; caption, method,
  // icon and shortcut are ignored.
  if (IsSeparatorPath(path, parentPath))
    return MainMenuTree->AddSeparator(parentPath, ModuleId, position);
  // The depth is worked out at this moment, so the module should already have its place in the
  // tree when it adds entries.
  return MainMenuTree->AddEntry(path, captionKey, ModuleId, position, GetDepth(),
                                std::move(method), iconName, shortcut);
}

TModuleMenuTreeEntryData* TKorvaneModule_Virtual::AddMainMenuEventEntry(
    const std::string& path, const std::string& captionKey, const std::string& eventName,
    const std::string& iconName, uint8_t shortcut, int32_t position) {
  std::string parentPath;
  if (IsSeparatorPath(path, parentPath))
    return MainMenuTree->AddSeparator(parentPath, ModuleId, position);
  // Like AddMainMenuEntry, except that the entry carries the name of an event instead of a method
  // to call.
  return MainMenuTree->AddEventEntry(path, captionKey, ModuleId, position, GetDepth(), eventName,
                                     iconName, shortcut);
}

TModuleMenuTreeEntryData* TKorvaneModule_Virtual::AddPopupMenuEntry(
    const std::string& popupName, const std::string& path, const std::string& captionKey,
    std::function<void(TObject*)> method, const std::string& iconName, uint8_t shortcut,
    int32_t position) {
  TModulePopupMenuTree* tree = PopupMenuTreeList->GetTree(popupName);
  std::string parentPath;
  // The main menu methods have no such case: there a lone "-" would be added as an ordinary entry,
  // while a popup can have separators at its top level.
  if (path == "-") return tree->AddSeparator("", ModuleId, position);
  if (IsSeparatorPath(path, parentPath)) return tree->AddSeparator(parentPath, ModuleId, position);
  return tree->AddEntry(path, captionKey, ModuleId, position, GetDepth(), std::move(method),
                        iconName, shortcut);
}

TModuleMenuTreeEntryData* TKorvaneModule_Virtual::AddPopupMenuEventEntry(
    const std::string& popupName, const std::string& path, const std::string& captionKey,
    const std::string& eventName, const std::string& iconName, uint8_t shortcut,
    int32_t position) {
  TModulePopupMenuTree* tree = PopupMenuTreeList->GetTree(popupName);
  std::string parentPath;
  if (path == "-") return tree->AddSeparator("", ModuleId, position);
  if (IsSeparatorPath(path, parentPath)) return tree->AddSeparator(parentPath, ModuleId, position);
  return tree->AddEventEntry(path, captionKey, ModuleId, position, GetDepth(), eventName,
                             iconName, shortcut);
}

void TKorvaneModule_Virtual::ShowPopupMenu(const std::string& popupName, int32_t x, int32_t y,
                                           bool mapToScreen) {
  TModulePopupMenuTree* tree = PopupMenuTreeList->GetTree(popupName);
  // Marks from an earlier showing are cleared first, or entries of modules outside the current
  // chain would stay active.
  tree->ClearActiveOwners();
  // For a module C under B under the root A, C is marked with true, and B and A with false.
  for (TKorvaneModule_Virtual* m = this; m != nullptr; m = m->ParentModule)
    tree->MarkOwnerActive(m->ModuleId, m == this);
  tree->SyncMenuItems();
  // Runs after the menu items are brought in line with the marks, so an override works on the
  // items about to be shown.
  UpdatePopupMenu(popupName);
  // Starts with the given coordinates, which are used as they stand when no mapping is asked for.
  TIntPoint2D point{x, y};
  if (mapToScreen) ModuleEventHandler().CallPointValue("mapclienttoscreen", {x, y}, point);
  tree->Popup(point.x, point.y);
}

int32_t TKorvaneModule_Virtual::GetMainMenuIndex(const std::string& path, bool mustExist) const {
  return MainMenuTree->GetIndex(path, mustExist);
}

int32_t TKorvaneModule_Virtual::GetMainMenuIndexAfter(const std::string& path,
                                                      bool mustExist) const {
  return MainMenuTree->GetIndexAfter(path, mustExist);
}

int32_t TKorvaneModule_Virtual::GetPopupMenuIndexAfter(const std::string& popupName,
                                                       const std::string& path,
                                                       bool mustExist) const {
  return PopupMenuTreeList->GetTree(popupName)->GetIndexAfter(path, mustExist);
}

// Keeps both sides of the link in step: out of the old list, then into the new one. Null detaches
// the module, and passing the present parent again moves it to the end of the list. The new parent
// must not be the module itself or a descendant, since walks up the tree end only at a null
// parent.
void TKorvaneModule_Virtual::SetParentModule(TKorvaneModule_Virtual* parent) {
  if (ParentModule != nullptr) ParentModule->RemoveChildModule(this);
  ParentModule = parent;
  if (ParentModule != nullptr) ParentModule->AddChildModule(this);
}

// Changes only the list and not the child's ParentModule; link modules through SetParentModule.
void TKorvaneModule_Virtual::AddChildModule(TKorvaneModule_Virtual* module) {
  ChildModules.push_back(module);
}

void TKorvaneModule_Virtual::RemoveChildModule(TKorvaneModule_Virtual* module) {
  // The remaining children keep their order, and a module that is not in the list changes nothing.
  std::erase(ChildModules, module);
}

TKorvaneModule_Virtual* TKorvaneModule_Virtual::GetChildModule(int32_t index) const {
  // A negative index becomes a huge unsigned one, so at() throws std::out_of_range for it as for
  // one past the end.
  return ChildModules.at(static_cast<size_t>(index));
}

int32_t TKorvaneModule_Virtual::GetDepth() const {
  int32_t depth = 0;
  for (const TKorvaneModule_Virtual* m = ParentModule; m != nullptr; m = m->ParentModule) ++depth;
  return depth;
}

void TKorvaneModule_Virtual::UpdateDepthRange() {
  // The view port's own fields are passed by reference, so GetDepthRange writes straight into
  // them. The projection is not applied here.
  GetDepthRange(ViewPort->Near, ViewPort->Far);
}

void TKorvaneModule_Virtual::HandleZoomShortcuts(int32_t key, uint32_t modifierFlags) {
  const auto& shortcuts = TKeyboardShortCutHandler::GetInstance();
  // Two separate tests, not a choice: a key bound to both shortcuts zooms in and then out.
  if (shortcuts.IsShortcutPressed(ksZoomIn, key, modifierFlags)) Zoom(200);
  if (shortcuts.IsShortcutPressed(ksZoomOut, key, modifierFlags)) Zoom(-200);
}
