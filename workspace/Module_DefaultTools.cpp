// The tool launchers of the parts workspace, the part popup's states, the swap undo step, the
// axis popup, the invalid-part warning label and the sections of further scene trees.
#include "workspace/Module_Default.h"

#include "foundation/Config.h"
#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/ProgramResources.h"
#include "foundation/ProgressHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "meshformats/FileImportList.h"
#include "meshformats/QGM_ImportHandler.h"
#include "meshformats/QGM_MeshWriter.h"
#include "network/ZephraClient.h"
#include "render/OGLconfig.h"
#include "render/OGLlabelModel.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLstate.h"
#include "render/OGLtextureManager.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/MorlProjectDataHandler.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/QMS_UndoManagerStates.h"
#include "scene/ScreenMapping.h"
#include "shell/KorvaneTree.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleFrameHandler.h"
#include "shell/ModuleMenuTree.h"
#include "view/OGLPlatformModels.h"
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"
#include "shell/form_Progress.h"

#include <QDialog>
#include <QImage>
#include <QMenu>

#include <charconv>
#include <filesystem>

namespace {

// Runs the parts workspace's tool commands and keeps its popups, undo step and on-screen labels up
// to date. Forms, tool frames and the cloud explorer are made by the callbacks in
// DefaultToolHooks, and a command whose callback is empty ends without effect. The commands take
// their input from the active mesh tree or the current part and check for null first.
// CloudExplorer links the cloud commands with the client callbacks: it is set before the modal
// dialog opens and cleared on scope exit. The warning label has to be created before it can be
// placed; placing it earlier does nothing.
constexpr const char* InvalidPartImage = "korvane_caution_invalidpart";

// The axis popup's entries: caption key, tag and the axis byte they set.
struct TAxisEntry {
  const char* CaptionKey;
  int32_t Tag;
  uint8_t Axis;
};

// Tags and axis bytes run in opposite directions: X has tag 1 and axis 2, Z has tag 3 and axis 0.
// Only the axis byte reaches AxisByte, so the two must not be swapped when an entry is added.
const TAxisEntry AxisEntries[] = {
    {"POPUP_DEFAULT_X_AXIS", 1, 2},
    {"POPUP_DEFAULT_Y_AXIS", 2, 1},
    {"POPUP_DEFAULT_Z_AXIS", 3, 0},
};

// Part popup entries that only an engine that may change meshes shows.
const char* const MeshChangingEntries[] = {"extended\\merge", "extended\\shellstoparts",
                                           "extras\\shellcreation", "extras\\booleanoperation",
                                           "extended\\modelpackages"};

}  // namespace

// The hooks are built on the first call and shared by reference, so a callback registered by one
// caller is seen by later calls. Construction on demand also makes registration possible during
// static initialisation.
TDefaultToolHooks& DefaultToolHooks() {
  static TDefaultToolHooks hooks;
  return hooks;
}

// ---------------------------------------------------------------------------------------------
// Current part in containers and in the model tree.

TModuleOptionMeshContainerEntry* TKorvaneModule_Default::AddCurrentPartToContainer(
    TModuleOptionMeshContainer& container) {
  TQGM_MeshTreeMesh* part = GetCurrentPart();
  if (part == nullptr) return nullptr;
  return container.AddMesh(part->GetUUID(), *part->GetMeshEntry(), part->Matrix);
}

TKorvaneTreeEntry* TKorvaneModule_Default::FindCurrentPartTreeChild(uintptr_t key) {
  TKorvaneTreeEntry* row = GetCurrentPartTreeEntry();
  return row != nullptr ? row->FindChild<TKorvaneTreeEntry>(key) : nullptr;
}

void TKorvaneModule_Default::AddFurtherTreeSections() {
  if (ModelTreeHandler == nullptr) return;
  TQGM_MeshTreeHandler& trees = MeshTreeHandler();
  for (int32_t i = 0; i < trees.GetTreeCount(); ++i) {
    TQGM_MeshTree* tree = trees.GetTree(i);
    // A tree that already has its row is skipped, so the method can be called again after trees
    // were added without doubling their sections.
    if (tree->GetTreeEntry() != nullptr) continue;
    ModelTreeHandler->AddEntry(
        new TKorvaneTreeEntry_Section_QGM_Meshes(ModelTreeHandler, true, tree->DefaultName, tree),
        nullptr);
    tree->RebuildTreeEntry();
  }
}

// ---------------------------------------------------------------------------------------------
// Axis popup.

void TKorvaneModule_Default::BuildAxisPopup() {
  // A rebuild destroys the former menu together with its items, which are its children.
  AxisPopup = std::make_unique<QMenu>();
  // Zero is the axis byte of the Z entry, so Z applies until the user picks another axis.
  AxisByte = 0;
  for (const TAxisEntry& entry : AxisEntries) {
    auto* item = new TWorkAroundMenuItem(AxisPopup.get());
    item->setText(QString::fromStdString(StringResources().GetString(entry.CaptionKey)));
    item->Tag = entry.Tag;
    QObject::connect(item, &QAction::triggered, [this, axis = entry.Axis] { AxisByte = axis; });
    AxisPopup->addAction(item);
  }
}

// ---------------------------------------------------------------------------------------------
// Part popup.

void TKorvaneModule_Default::UpdatePartPopupMenu() {
  TKorvaneEngine* engine = GetCurrentEngine();
  TModuleFactoryRegistrator& factories = ModuleFactoryRegistrator();
  // The factories directly below "default" add their entries before any path is looked up, so that
  // the state changes further down can find those entries. This happens even if there is no popup
  // list yet.
  if (const TModuleFactoryClass* parent = factories.FindFactory("default"))
    for (int32_t i = 0; i < factories.GetFactoryCount(); ++i)
      if (&factories.GetFactory(i).GetParentFactoryClass() == parent)
        factories.GetFactory(i).AddPartPopupEntries(this, engine);
  if (PopupMenuTreeList == nullptr) return;
  TModulePopupMenuTree* popup = PopupMenuTreeList->GetTree("bauteil");
  const int32_t owner = GetModuleId();
  // Popup entries are optional; each path is looked up before its state is set.
  const auto has = [popup](const char* path) { return popup->FindEntry(path) != nullptr; };
  if (TQGM_MeshTreeMesh* part = GetCurrentPart(); part != nullptr && has("showtrianglemesh"))
    popup->SetChecked("showtrianglemesh", part->GetShowTriangleMesh());
  // Two separate engine permissions are used: operation 1 shows the mesh-changing entries,
  // operation 0 the child entries at the end.
  const bool changesMeshes = engine->AllowsOperation(1);
  for (const char* path : MeshChangingEntries)
    if (has(path)) popup->SetVisible(path, changesMeshes, owner);
  // Without an active tree the enabled states stay as they were. With two selected parts of one
  // and three shells, both merging and splitting are enabled; with a single selected part of one
  // shell, both are disabled.
  if (TQGM_MeshTree* tree = GetActiveMeshTree()) {
    const int32_t selected = tree->CountSelectedMeshes();
    bool severalShells = false;
    for (int32_t i = 0; i < tree->GetMeshCount() && !severalShells; ++i) {
      TQGM_MeshTreeMesh* part = tree->GetMesh(i);
      severalShells = part->Selected && part->GetMeshEntry()->GetShellCount() > 1;
    }
    if (has("extended\\merge")) popup->SetEnabled("extended\\merge", selected > 1, owner);
    if (has("extended\\shellstoparts"))
      popup->SetEnabled("extended\\shellstoparts", selected > 0 && severalShells, owner);
  }
  const bool changesParts = engine->AllowsOperation(0);
  for (const std::string& path : ChildPopupEntries)
    if (popup->FindEntry(path) != nullptr) popup->SetVisible(path, changesParts, owner);
}

// ---------------------------------------------------------------------------------------------
// Tools.

QWidget* TKorvaneModule_Default::FetchToolFrame(const std::string& name) {
  if (FrameHandler == nullptr) return nullptr;
  // A frame that is already registered is reused, so a creator is not run again for it.
  if (QWidget* frame = FrameHandler->FindFrame(name)) return frame;
  const auto& creators = DefaultToolHooks().FrameCreators;
  const auto creator = creators.find(name);
  // A name may be registered with an empty callback; calling that would throw, so it counts as no
  // creator.
  if (creator == creators.end() || !creator->second) return nullptr;
  QWidget* frame = creator->second(this);
  // A null result is not registered, so the next request tries the creator again.
  if (frame != nullptr) FrameHandler->AddFrame(name, frame);
  return frame;
}

void TKorvaneModule_Default::StartVolumeCut() {
  // The volume cut is a tool of its own: without it the command does nothing.
  if (GetSnapInHandler()->FindSnapIn("volumecut") == nullptr) return;
  // The frame is fetched before the tool is activated, and its result is not checked: the cut also
  // starts where no frame can be made.
  FetchToolFrame("default_volumecut");
  GetSnapInHandler()->ActivateSnapIn("volumecut");
  ModuleEventHandler().CallSimple("dorender");
  UpdateEngineModelLists();
  UpdateRenderState();
}

void TKorvaneModule_Default::StartAlignment() {
  // Mode 3 hands the mouse to the snap-in, so it is only entered when the tool exists.
  if (GetSnapInHandler()->FindSnapIn("alignment") == nullptr) return;
  SetInteractionMode(3);
  FetchToolFrame("default_alignment");
  GetSnapInHandler()->ActivateSnapIn("alignment");
  ModuleEventHandler().CallSimple("dorender");
  UpdateEngineModelLists();
}

void TKorvaneModule_Default::ShowModelInfo() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  const auto& create = DefaultToolHooks().CreateModelInfoForm;
  if (tree == nullptr || !create) return;
  std::unique_ptr<QDialog> form = create(*tree);
  if (form == nullptr) return;
  // The Run hook, if set, takes the place of Qt's modal exec. The form is destroyed when this
  // method returns, so Run has to be finished with it by then.
  if (PartDialogs.Run)
    PartDialogs.Run(*form);
  else
    form->exec();
}

void TKorvaneModule_Default::AskToSaveBeforeDeletion(const std::string& messageKey) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  // The question is opt-in: without the setting the default is false and nothing is asked.
  if (tree == nullptr ||
      !ConfigHandler().GetBoolDefault("default", "askforsavingwhiledeletion", false))
    return;
  // Only selected parts count, and the search stops at the first one with a changed matrix. A
  // moved part that is not selected does not raise the question.
  bool changed = false;
  for (int32_t i = 0; i < tree->GetMeshCount() && !changed; ++i)
    changed = tree->GetMesh(i)->Selected && tree->GetMesh(i)->IsMatrixChanged();
  if (!changed) return;
  // Answering no merely skips the export; the method returns nothing, so the answer cannot stop
  // the deletion.
  if (ShowMessageDialog(StringResources().GetString(messageKey), mtConfirmation, mbYes | mbNo) ==
      mrYes)
    ModuleEventHandler().CallNotify("default_exportstl", nullptr);
}

void TKorvaneModule_Default::ImportFromCloud() {
  const auto& create = DefaultToolHooks().CreateCloudExplorer;
  if (!create) return;
  std::unique_ptr<ICloudExplorer> explorer = create();
  if (explorer == nullptr) return;
  // The file comes to disk, not into memory: a part may be large, and a platform that sends
  // without end fills at most the download's cap there. It is written beside its name in the
  // private temporary folder and takes the name only once the explorer took it as complete; a
  // failed or cancelled download leaves nothing, and the file goes once it is imported.
  const std::string downloadName = GetTempFileNameWithExtension(".stl");
  // Declared before the streams because locals are destroyed in reverse order: both streams are
  // closed by the time the file is deleted.
  struct TRemoveDownload {
    const std::string& File;
    ~TRemoveDownload() { UniCodeDeleteFile(File); }
  } removeDownload{downloadName};
  auto download = std::make_unique<TReplacingFileStream>(downloadName);
  std::unique_ptr<TUniCodeFileStream> downloaded;
  std::unique_ptr<TFileImportEntry> entry;
  std::unique_ptr<TProgressForm> form;
  std::unique_ptr<TProgressHandler> progress;
  // The explorer is known to the client callbacks only while it is open.
  CloudExplorer = explorer.get();
  // Declared last, so it runs first on every exit: the progress ends while its form still exists,
  // and CloudExplorer is cleared before the explorer is destroyed. It holds a reference to the
  // progress pointer, which is still null if the dialog is cancelled.
  struct TCleanup {
    TKorvaneModule_Default& Module;
    std::unique_ptr<TProgressHandler>& Progress;
    ~TCleanup() {
      if (Progress != nullptr) {
        Progress->Finish();
        Progress->Reset();
      }
      Module.CloudExplorer = nullptr;
    }
  } cleanup{*this, progress};
  explorer->SetClient(CloudClient.get());
  explorer->SetAssetStream(download.get());
  explorer->SetMode(0);
  const int32_t result = explorer->ShowModal();
  // The explorer lives until the method ends, longer than the download stream, so it must let go
  // of the stream here.
  explorer->SetAssetStream(nullptr);
  if (result != mrOk) return;
  downloaded = download->finishKeepingOpen();
  download.reset();
  TStream& asset = *downloaded;
  entry = std::make_unique<TFileImportEntry>(explorer->GetAssetName());
  form = std::make_unique<TProgressForm>(nullptr);
  form->show();
  progress = std::make_unique<TProgressHandler>(
      [f = form.get()](int32_t percent, const std::string& text) {
        f->SetProgress(percent, text);
      });
  // Reading the mesh fills the progress up to 50; after PopInterval the same handler goes to
  // AddPart for the rest.
  progress->PushInterval(50);
  // Writing has moved the stream position, so the kind is tested from the start of the file.
  asset.SetPosition(0);
  // Only binary STL is taken; anything else imports nothing and says nothing.
  if (GetSTLStreamKind(asset) != STLKindBinary) return;
  progress->SetProgress(0, StringResources().GetString("STATUS_DEFAULT_LOADINGSTL"));
  std::unique_ptr<TQGM_BasicMesh> mesh;
  {
    TSTLFile stl(&asset, false);
    mesh = TQGM_BasicMesh::CreateFromSTLFile(
        stl, [&progress](int32_t percent, const std::string& text) {
          progress->SetProgress(percent, text);
        });
  }
  progress->PopInterval();
  TQGM_MeshManagerEntry& meshEntry = MeshManager().AddMesh(std::move(mesh), nullptr, true);
  GetCurrentEngine()->AddPart(this, &meshEntry, entry->Name, progress.get(), entry.get());
}

void TKorvaneModule_Default::ExportToCloud() {
  const auto& create = DefaultToolHooks().CreateCloudExplorer;
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (!create || tree == nullptr) return;
  TModuleOptionMeshContainer container;
  std::string name;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = tree->GetMesh(i);
    if (!part->Selected) continue;
    container.AddMesh(part->GetUUID(), *part->GetMeshEntry(), part->Matrix);
    // The last selected part names the file: with "base" and "lid" selected in that order, the
    // upload is called "lid.stl".
    name = part->Name;
  }
  if (container.GetCount() == 0) throw EKorvane(StringResources().GetString("DEFAULT_MESHEXPORTFORM_NOFILESTOEXPORT"));
  // The length is tested first because compare throws for a start beyond the end, which size() - 4
  // would be for a shorter name. "cube" becomes "cube.stl", and "cube.stl" stays as it is.
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".stl") != 0) name += ".stl";
  const TQGM_MeshWriterClass* writerClass = MeshWriterRegistry().FindByWriterID(1);
  if (writerClass == nullptr) throw EKorvane("unknown export type!");
  auto mesh = std::make_unique<TQGM_Mesh_Advanced>();
  // All selected parts go into one mesh, so the upload is a single file however many were
  // selected.
  container.MergeIntoMesh(*mesh);
  TMemoryStream stream;
  {
    std::unique_ptr<TQGM_MeshWriter> writer = writerClass->Create(stream, false, true, name, "");
    writer->WriteHeader();
    writer->WriteMesh(*mesh, nullptr, nullptr);
    writer->WriteFooter(nullptr);
    writer->finish();
  }
  std::unique_ptr<ICloudExplorer> explorer = create();
  if (explorer == nullptr) return;
  CloudExplorer = explorer.get();
  struct TForget {
    TKorvaneModule_Default& Module;
    ~TForget() { Module.CloudExplorer = nullptr; }
  } forget{*this};
  explorer->SetClient(CloudClient.get());
  explorer->SetMode(1);
  // The stream is declared before the explorer and therefore outlives it.
  explorer->SetAssetStream(&stream);
  explorer->SetFileName(name);
  explorer->ShowModal();
}

void TKorvaneModule_Default::OnCloudStateChange() {
  // The client can report a change while no explorer is open; such reports are dropped.
  if (CloudExplorer != nullptr) CloudExplorer->ShowClientState();
}

void TKorvaneModule_Default::OnCloudTransfer(int32_t kind, const std::string& text,
                                             int64_t firstTotal, int64_t secondTotal) {
  if (CloudExplorer == nullptr) return;
  int64_t value = 0;
  int64_t total = 0;
  // Kinds 10 and 11 carry progress, 14 and 15 only a total with value zero. Kind 10 with text
  // "512" and a second total of 2048 shows 512 of 2048. Other kinds are passed on with two zeros.
  switch (kind) {
    case 16:
      CloudExplorer->ShowError(text);
      return;
    case 10:
    case 11: {
      // The text carries the bytes done; an unreadable number counts as none.
      if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
        value = 0;
      total = kind == 10 ? secondTotal : firstTotal;
      break;
    }
    case 14:
      total = firstTotal;
      break;
    case 15:
      total = secondTotal;
      break;
    default:
      break;
  }
  CloudExplorer->ShowTransfer(kind, value, total);
}

void TKorvaneModule_Default::LoadAdditionalWebSTL(TObject* sender) {
  auto* item = dynamic_cast<TMorlProjectDataHandlerEntry_AdditionalSTL*>(sender);
  if (item == nullptr) return;
  // The local file is removed even if the import throws. The error code overload keeps a failed
  // removal from throwing out of the destructor, and the own copy of the path makes the guard
  // independent of the item.
  struct TRemoveDownload {
    std::string File;
    ~TRemoveDownload() {
      std::error_code ignored;
      std::filesystem::remove(File, ignored);
    }
  } remove{item->LocalFileName};
  TQGM_ImportHandler handler;
  TFileImportEntry entry(item->LocalFileName);
  // The part is named after the item, while the data is still read from the local file.
  entry.SetNameFromFileName(item->PartName);
  ImportSTL(entry, handler);
}

// ---------------------------------------------------------------------------------------------
// Undo.

void TKorvaneModule_Default::PushPartsSwapUndo(const std::vector<TQGM_MeshTreeMesh*>& oldParts,
                                               const std::vector<TQGM_MeshTreeMesh*>& newParts,
                                               int32_t a, int32_t b) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  // An empty step is not made at all, so that a pending transform step stays in place.
  if (tree != nullptr && !oldParts.empty()) {
    auto* state = new TQMS_UndoManagerState_MeshesSwap(*GetUndoManager(), *tree,
                                                       static_cast<uint8_t>(b), a != 0);
    // Parts are paired by index and the shorter list sets the count: three old and two new parts
    // give two swaps.
    for (size_t i = 0; i < oldParts.size() && i < newParts.size(); ++i)
      state->AddSwap(*oldParts[i], *newParts[i]);
    state->Push();
  }
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
}

// ---------------------------------------------------------------------------------------------
// Render hooks: the invalid-part label and the name labels' offset.

void TKorvaneModule_Default::CreateInvalidPartLabel() {
  const TOGLrenderEngineClass* engineClass = GetViewEngineClass();
  // Without a render engine class or texture manager no label is made, and PlaceInvalidPartLabel
  // then returns at once.
  if (engineClass == nullptr || TOGLtextureManager::GetInstance() == nullptr) return;
  const std::string_view png = ProgramResourceList().GetContent(InvalidPartImage, "PNG");
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()),
                          "PNG"))
    throw EKorvane(std::string("Resource ") + InvalidPartImage + " is no image");
  TOGLtextureManager::LoadTextureFromBitmap(InvalidPartImage, image, {});
  TOGLlabelInfo info;
  info.PositioningMode = 1;
  info.ContentMode = 1;
  info.ImageName = InvalidPartImage;
  // The picture at its own size, undistorted.
  info.Alignment = 4;
  info.ImageRect = {0, 1, 1, 0};
  InvalidPartLabel = std::make_unique<TOGLlabelModel>(engineClass->GetRenderScheme(), info);
  InvalidPartLabel->SetLightingEnabled(false);
  InvalidPartLabel->SetModelId(1);
  // The label is drawn into the front third of the depth range, so scene parts deeper than that do
  // not cover it.
  InvalidPartLabel->SetDepthRange(0.0, 0.33);
  InvalidPartLabel->SetDepthRangeEnabled(true);
  InvalidPartLabel->Visible = false;
}

void TKorvaneModule_Default::PlaceInvalidPartLabel(TQGM_MeshTree& tree, const TOGLstate& state) {
  if (!InvalidPartLabel) return;
  TOGLlabelInfo info = InvalidPartLabel->GetLabelInfo();
  const TOGLviewport viewport = state.GetViewport();
  // The size is cast before subtracting, so a view narrower than 35 pixels gives a negative
  // position instead of wrapping. A view of 800 by 600 gives 765 and 580.
  info.ScreenX = static_cast<int32_t>(viewport.Width) - 35;
  info.ScreenY = static_cast<int32_t>(viewport.Height) - 20;
  InvalidPartLabel->SetLabelInfo(info);
  InvalidPartLabel->Visible = GetOGLConfig().highlightinvalidparts && !tree.AreAllPartsShownSolid();
  InvalidPartLabel->UpdatePlacement(state);
}

void TKorvaneModule_Default::OffsetNameLabel(TOGLlabelModel& label, const TOGLstate& state) {
  const TOGLviewport viewport = state.GetViewport();
  // An empty view has no pixels to map. This test comes first, so an empty view returns quietly
  // even in projection mode 1.
  if (viewport.Width == 0 || viewport.Height == 0) return;
  if (state.ProjectionMode == 1) throw EKorvane("Illegal projection mode");
  const TSceneScreenMapping mapping(state);
  // Two points 20 pixels apart on the screen's vertical give the offset in scene units: if a pixel
  // spans 0.5 units, the label moves by 10. The offset thus keeps its size on screen when the user
  // zooms.
  const TVector3d top = mapping.PixelToScene(0, 0);
  const TVector3d below = mapping.PixelToScene(0, 20);
  // A translation applied after the label's placement: the label moves in scene units.
  TOGLmatrix shift = OGLIdentityMatrix();
  // Elements 12 to 14 hold the translation. Only the difference of the two points enters, so the
  // choice of the corner pixel cancels out.
  shift[12] = below.x - top.x;
  shift[13] = below.y - top.y;
  shift[14] = below.z - top.z;
  // The shift is added to the current matrix, so calls accumulate: two calls without a new
  // placement in between move the label by 40 pixels.
  label.ModelMatrix = OGLMultiplyMatrix(shift, label.ModelMatrix);
}
