// The mesh loader module.
#include "workspace/Module_MeshLoader.h"

#include "foundation/Config.h"
#include "foundation/FileStreams.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/ProgressHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "mesh/QGM_TextureSource.h"
#include "meshformats/QGM_Mesh_3DS.h"
#include "meshformats/QGM_Mesh_3MF.h"
#include "meshformats/QGM_Mesh_AMF.h"
#include "meshformats/QGM_Mesh_GTS.h"
#include "meshformats/QGM_Mesh_OBJ.h"
#include "meshformats/QGM_Mesh_PLY.h"
#include "meshformats/QGM_Mesh_VRML.h"
#include "render/OGLmeshModel.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLrenderEngines.h"
#include "render/OGLstate.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleToolbarHandler.h"
#include "slices/QGS_SliceFile.h"
#include "view/ViewPort.h"
#include "view/ui/KorvaneModule_Bauteil.h"
#include "workspace/QGR_FastSTLRenderer.h"
#include "workspace/QGR_FastSliceFileRenderer.h"

#include <QAbstractItemView>
#include <QWidget>

#include <cmath>
#include <filesystem>

namespace {

// Serves as the emptiness test for preview boxes. The differences are squared, so swapped corners
// still give a positive length, and w adds nothing while both corners carry the same w: DefaultBox
// gives sqrt(3 * 100 * 100), about 173.2.
float Diagonal(const TOutboxRecord& box) {
  const float dx = box.Maximum.x - box.Minimum.x;
  const float dy = box.Maximum.y - box.Minimum.y;
  const float dz = box.Maximum.z - box.Minimum.z;
  const float dw = box.Maximum.w - box.Minimum.w;
  return std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
}

// The result keeps its dot and covers only the last suffix: "part.Stl" gives ".STL", "a.b.obj"
// gives ".OBJ", and a name without a suffix gives an empty string. Only the letters a to z are
// changed, so the locale has no influence.
std::string UpperExtension(const std::string& fileName) {
  std::string extension = std::filesystem::path(fileName).extension().string();
  for (char& c : extension)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return extension;
}

// Expects the form UpperExtension returns, upper case with the dot. ReadFile takes 0 as "not a
// slice file" and then reports an unknown file type.
int32_t SliceClassOf(const std::string& extension) {
  if (extension == ".SLI") return QGS_CLASS_SLI;
  if (extension == ".CLI") return QGS_CLASS_CLI;
  if (extension == ".SLC") return QGS_CLASS_SLC;
  if (extension == ".SSL") return QGS_CLASS_SSL;
  if (extension == ".CLF") return QGS_CLASS_CLF;
  if (extension == ".USF") return QGS_CLASS_USF;
  return 0;
}

// Red sits in the lowest byte, then green, then blue: 0xFF8000 becomes red 0, green 128 / 255
// (about 0.5) and blue 1. The top byte is ignored and alpha is fixed at 1. CollectSceneModels uses
// it for the back colour as well.
TOGLcolor4f FrontColour(uint32_t colour) {
  return {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
          static_cast<float>((colour >> 16) & 0xFF) / 255.0f, 1.0f};
}

}  // namespace

TKorvaneModule_MeshLoader::TKorvaneModule_MeshLoader(TKorvaneModule_Virtual* parent)
    : TKorvaneModule_OGL_Virtual(parent, true) {}

TKorvaneModule_MeshLoader::~TKorvaneModule_MeshLoader() = default;

void TKorvaneModule_MeshLoader::Activate() {
  TKorvaneModule_OGL_Virtual::Activate();
  if (TOGLstate* state = GetOGLState())
    if (TOGLscreen* screen = TOGLrenderEngineRegistry::GetScreen())
      state->SetViewportFromScreen(*screen);
  ModuleEventHandler().CallSimple("showcurrentframe");
  ModuleEventHandler().CallSimple("meshloader_onactivation");
  MeshModel.reset();
  SetMode(ModeSelect);
  // SetMode resets the interaction only when the mode changes, so a module that was already in
  // select mode needs this call of its own.
  ResetInteraction();
  ModuleEventHandler().QueueSimple("dorender");
}

void TKorvaneModule_MeshLoader::Deactivate() {
  TKorvaneModule_OGL_Virtual::Deactivate();
  // The next selection reads the file again.
  CurrentFile.clear();
  // Only the render model goes here. Mesh, SliceFile and FastRenderer stay until the next ReadFile
  // drops them.
  MeshModel.reset();
}

bool TKorvaneModule_MeshLoader::MouseDown(TRectangleSelection* selection, TMouseButton button,
                                          TShiftState shift, int32_t x, int32_t y) {
  // Set anew on each press and before the base class handles it: a left press in zoom mode turns
  // it on, any other button or mode turns it off.
  ZoomRectangleMode = Mode == ModeZoom && button == TMouseButton::mbLeft;
  return TKorvaneModule_OGL_Virtual::MouseDown(selection, button, shift, x, y);
}

bool TKorvaneModule_MeshLoader::MouseMove(TRectangleSelection* selection, TShiftState shift,
                                          int32_t x, int32_t y) {
  const bool handled = TKorvaneModule_OGL_Virtual::MouseMove(selection, shift, x, y);
  if (handled) UpdateRenderState();
  return handled;
}

bool TKorvaneModule_MeshLoader::KeyDown(uint16_t& key, TShiftState shift) {
  // The base class goes first and gets key by reference, so the shortcut checks below see the
  // value it left there.
  bool handled = TKorvaneModule_OGL_Virtual::KeyDown(key, shift);
  const uint32_t flags = GetShortcutModifierFlags(shift);
  const TKeyboardShortCutHandler& shortcuts = TKeyboardShortCutHandler::GetInstance();
  if (shortcuts.IsShortcutPressed(ksZoomIn, key, flags)) Zoom(200);
  if (shortcuts.IsShortcutPressed(ksZoomOut, key, flags)) Zoom(-200);
  QWidget* focused = ModuleEventHandler().CallControl("getactivecontrol");
  // Lists and trees leave the orientation keys to the view; edit fields keep them.
  if (focused == nullptr || qobject_cast<QAbstractItemView*>(focused) != nullptr) {
    const uint8_t code = GetViewPort()->GetOrientationCode();
    std::string command;
    if (shortcuts.IsShortcutPressed(ksPreviousOrientation, key, flags))
      command = PreviousOrientationCommand(code);
    else if (shortcuts.IsShortcutPressed(ksNextOrientation, key, flags))
      command = NextOrientationCommand(code);
    // An empty command means there is no orientation change to make, and the key stays as it is
    // for the caller.
    if (!command.empty()) {
      HandleOrientationCommand(command);
      // Key is a reference, so zeroing it shows the caller that the key press has been used up.
      key = 0;
      NeedsRepaint = true;
      handled = true;
    }
  }
  UpdateToolbarStates();
  return handled;
}

void TKorvaneModule_MeshLoader::AddIcons() {
  TKorvaneModule_OGL_Virtual::AddIcons();
  if (IconList == nullptr) return;
  // BuildToolbar refers to its pictures by these same names, so a renamed icon has to change in
  // both places.
  for (const char* name : {"zoom_model", "mode_zoom", "mode_select"}) IconList->AddResourceIcon(name);
}

void TKorvaneModule_MeshLoader::BuildToolbar() {
  TKorvaneModule_OGL_Virtual::BuildToolbar();
  if (ToolbarHandler == nullptr) return;
  TModuleToolbarHandlerBar* bar =
      ToolbarHandler->GetOrAddBar("tools", "TOOLBARHINT_TOOLS", GetModuleId(), 2);
  // PreviewBox is read when the button is clicked, not when it is built, so the button frames
  // whatever file is shown then, or DefaultBox before any file has been loaded.
  bar->AddButton("meshloader_zoom_model", "zoom_model",
                 [this](TObject*) { ZoomToBox(PreviewBox, GetOrientationCode(), -1); },
                 "TOOLBARHINT_MESHLOADER_ZOOM_PART");
  bar->AddSpacer();
  bar->AddCheckButton("meshloader_zoom", "mode_zoom", [this](TObject*) { SetMode(ModeZoom); },
                      false, "TOOLBARHINT_MESHLOADER_MODE_ZOOM", true);
  bar->AddCheckButton("meshloader_select", "mode_select",
                      [this](TObject*) { SetMode(ModeSelect); }, false,
                      "TOOLBARHINT_MESHLOADER_MODE_SELECT", false);
}

void TKorvaneModule_MeshLoader::UpdateToolbarStates() {
  TKorvaneModule_OGL_Virtual::UpdateToolbarStates();
  if (ToolbarHandler == nullptr) return;
  // Both check marks are derived from Mode, so they cannot both be set. The names must match those
  // given in BuildToolbar.
  ToolbarHandler->SetButtonChecked("meshloader_zoom", Mode == ModeZoom);
  ToolbarHandler->SetButtonChecked("meshloader_select", Mode == ModeSelect);
}

void TKorvaneModule_MeshLoader::SetMode(uint8_t mode) {
  // Calling this twice with the same mode makes PreviousMode equal to Mode. From zoom,
  // SetMode(ModeSelect) leaves PreviousMode at ModeZoom and redraws; a second such call sets it to
  // ModeSelect and skips the reset and the redraw. Cursor, tool bar and menus are refreshed either
  // way.
  PreviousMode = Mode;
  Mode = mode;
  ModuleEventHandler().CallCursor("setcursor", mode == ModeZoom ? CursorMagnifier : 0);
  UpdateToolbarStates();
  UpdateMainMenuStates();
  if (PreviousMode != Mode) {
    ResetInteraction();
    NeedsRepaint = true;
    ModuleEventHandler().CallSimple("dorender");
    ModuleEventHandler().CallSimple("updatestatusbar");
  }
}

// Adds at most one preview model to those of the base class. The fast renderer's model comes
// first, and MeshModel is used only when there is none.
TOGLmodelRBTree* TKorvaneModule_MeshLoader::CollectSceneModels() {
  TOGLmodelRBTree* models = TKorvaneModule_OGL_Virtual::CollectSceneModels();
  TOGLmodel* model = nullptr;
  if (FastRenderer != nullptr && GetViewEngineClass() != nullptr)
    model = FastRenderer->GetModel(GetViewEngineClass()->GetRenderScheme());
  if (model == nullptr) model = MeshModel.get();
  if (model == nullptr) return models;
  // The cast gives null for a model of another kind, which then counts as having no vertex colours
  // and gets the configured ones.
  auto* triangles = dynamic_cast<TOGLtriangleModel*>(model);
  const bool ownColours =
      model == MeshModel.get() || (triangles != nullptr && triangles->UsesVertexColors());
  if (!ownColours) {
    // The colours are looked up at every collection, so a changed setting shows the next time the
    // models are collected.
    TColorManager& colours = ConfigHandler().GetColorManager();
    const auto front = static_cast<uint32_t>(colours.GetColor("meshloader_previewpartcolor"));
    const auto back = static_cast<uint32_t>(colours.GetColor("meshloader_previewpartbackcolor"));
    model->SetColor(FrontColour(front));
    const TOGLcolor4f b = FrontColour(back);
    model->SetBackColor({b[0], b[1], b[2]});
  }
  model->SetModelId(1);
  models->Add(model);
  return models;
}

// Drops the old data first, so a failed read cannot leave the previous file's mesh behind. At most
// one of Mesh, SliceFile and FastRenderer is filled here; UpdatePreview makes the picture from it.
void TKorvaneModule_MeshLoader::ReadFile(const std::string& fileName) {
  Mesh.reset();
  MeshModel.reset();
  SliceFile.reset();
  FastRenderer.reset();
  TProgressHandler progress([this](int32_t code, const std::string& text) { SetStatus(code, text); });
  const TProgressEvent percent = [this](int32_t value, const std::string& text) {
    SetStatus(value, text);
  };
  const std::string folder = std::filesystem::path(fileName).parent_path().string();
  // Textures are looked for in the folder of the mesh file. The source is a local object, so it is
  // gone once this method returns.
  TQGM_TextureDataSource_MappedFile textures(folder);
  const std::string extension = UpperExtension(fileName);
  try {
    if (extension == ".STL") {
      const int32_t kind = GetSTLFileKind(fileName);
      if (kind == STLKindBinary) {
        // The stream lives only to the end of this branch, while the renderer is kept.
        TUniCodeFileStream stream(fileName, fmOpenRead);
        FastRenderer = std::make_unique<TQGR_FastBinSTLRenderer>(65536, percent, stream);
      } else if (kind == STLKindASCII) {
        TUniCodeFileStream stream(fileName, fmOpenRead);
        FastRenderer = std::make_unique<TQGR_FastAsciiSTLRenderer>(stream, percent);
      }
    } else if (extension == ".QCM") {
      TUniCodeFileStream stream(fileName, fmOpenRead);
      Mesh = TQGM_BasicMesh::CreateFromCompactStream(stream);
    } else if (extension == ".PLY") {
      Mesh = std::make_unique<TQGM_Mesh_PLYFile>(fileName, &textures, &progress);
    } else if (extension == ".OBJ") {
      Mesh = std::make_unique<TQGM_Mesh_OBJFile>(fileName, &progress, &textures);
    } else if (extension == ".3DS") {
      Mesh = std::make_unique<TQGM_Mesh_3DSFile>(fileName, &textures, &progress);
    } else if (extension == ".3MF") {
      // The 3MF and AMF readers are given neither the progress handler nor the texture source,
      // unlike the PLY, OBJ, 3DS and VRML readers.
      Mesh = std::make_unique<TQGM_Mesh_3MFFile>(fileName);
    } else if (extension == ".AMF") {
      Mesh = std::make_unique<TQGM_Mesh_AMFFile>(fileName);
    } else if (extension == ".GTS") {
      Mesh = std::make_unique<TQGM_Mesh_GTSFile>(fileName, &progress);
    } else if (extension == ".WRL") {
      Mesh = std::make_unique<TQGM_Mesh_VRMLFile>(fileName, &progress, &textures);
    } else if (const int32_t sliceClass = SliceClassOf(extension); sliceClass != 0) {
      const TQGS_SliceFileClassEntry* entry = SliceFileClassRegistrator().FindClass(sliceClass);
      // The catch below turns this into the same message that an unknown extension gets.
      if (entry == nullptr) throw EKorvane(StringResources().GetString("MESHLOADER_UNKNOWNFILETYPE"));
      SliceFile = entry->Create(new TUniCodeFileStream(fileName, fmOpenRead), true, &progress, nullptr);
    } else {
      LastError = StringResources().GetString("MESHLOADER_UNKNOWNFILETYPE");
      SetStatus(0, LastError);
    }
  } catch (const std::exception& e) {
    // UpdatePreview clears the status bar soon afterwards, so LastError is what keeps the text. A
    // reader that threw has left its pointer null.
    LastError = e.what();
    SetStatus(0, LastError);
  }
  progress.Reset();
  // Set after a failed read too: choosing the same file again does not retry it and leaves
  // LastError standing, until another file is read or Deactivate clears the name.
  CurrentFile = fileName;
}

void TKorvaneModule_MeshLoader::LoadPreview(const std::string& fileName) {
  if (fileName != CurrentFile) {
    LastError.clear();
    ReadFile(fileName);
  }
  UpdatePreview();
}

// Can run again without a new read, as it builds from the data ReadFile kept. With no view engine
// it still updates PreviewBox but creates no mesh model and leaves the view alone.
void TKorvaneModule_MeshLoader::UpdatePreview() {
  MeshModel.reset();
  const bool engine = GetViewEngineClass() != nullptr;
  if (Mesh != nullptr) {
    PreviewBox = Mesh->GetOutbox(nullptr);
    // A mesh whose points all coincide has diagonal 0 and gets DefaultBox without a model. A flat
    // 10 by 10 plate has about 14.1 and is shown.
    if (Diagonal(PreviewBox) > 0.0001f) {
      if (engine) {
        MeshModel = std::make_unique<TOGLmeshModel>(GetViewEngineClass()->GetRenderScheme(), 7, *Mesh);
        MeshModel->SetLightingEnabled(true);
        MeshModel->SetUseVertexColors(MeshModel->HasColors());
        MeshModel->SetUseTexture(MeshModel->HasTexCoords());
      }
    } else {
      PreviewBox = DefaultBox;
    }
  } else if (SliceFile != nullptr) {
    // Built anew on each call, even when the slice file was not read again. The renderer is made
    // from SliceFile, which stays a member beside it.
    FastRenderer = std::make_unique<TQGR_FastSliceFileRenderer>(
        *SliceFile, 1, [this](int32_t value, const std::string& text) { SetStatus(value, text); });
  }
  if (FastRenderer != nullptr) PreviewBox = {FastRenderer->BoxMin, FastRenderer->BoxMax};
  // After a failed read PreviewBox may still hold the previous file's box, so the size alone is
  // not enough: without a model or renderer the view stays where it was.
  if (Diagonal(PreviewBox) > 0.0001f && (MeshModel != nullptr || FastRenderer != nullptr) && engine)
    ResetView(PreviewBox, -1);
  SetStatus(0, "");
  if (engine) {
    // Done even when nothing was loaded, because the models of the previous file have been
    // destroyed by now.
    UpdateEngineModelLists();
    UpdateRenderState();
  }
  ModuleEventHandler().CallSimple("dorender");
}
