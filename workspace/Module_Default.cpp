// The parts workspace module.
#include "workspace/Module_Default.h"

#include "network/ZephraClient.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/FileStreams.h"
#include "foundation/IniFile.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "foundation/ScopeGuard.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "meshformats/FileImportList.h"
#include "meshformats/MeshReadOmissions.h"
#include "meshformats/QGM_ImportHandler.h"
#include "meshformats/MeshReaderTable.h"
#include "render/OGLlabelModel.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLconfig.h"
#include "render/OGLOutboxModel.h"
#include "render/OGLstate.h"
#include "render/OGLrenderEngine.h"
#include "scene/ModuleOptions.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/QGM_SharedOGLModels.h"
#include "scene/QMS_UndoManagerStates.h"
#include "shell/ExtensionHandler.h"
#include "shell/FileFailure.h"
#include "shell/KorvaneProxySettings.h"
#include "shell/KorvaneTree.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/PlainText.h"
#include "view/GLPointVertexBuffer.h"
#include "view/OGLMarkerModel.h"
#include "meshformats/QGM_MeshWriter_OpenJob.h"
#include "view/OGLPlatformModels.h"
#include "view/ViewState.h"
#include "view/ui/ViewSnapIns.h"
#include "workspace/Frame_Module_Extras.h"
#include "workspace/Frame_NewMeshExport.h"
#include "workspace/KorvaneEngineHandler.h"
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"
#include "shell/form_Progress.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>

#include <algorithm>
#include <filesystem>

namespace {

// Runs the parts workspace: it keeps the current part, group and option, supplies the 3D view with
// the models of the active scene tree, and imports, changes and undoes parts through the current
// engine. Commands arrive as named events or as keys. They change the tree first, then refresh
// rows, snap-in, frames and render state, and ask for a redraw by event. The current objects are
// held as ids, with 0 for none, and are looked up in the active tree on use, so an id whose part
// is gone simply finds nothing.
struct TDefaultSetting {
  const char* Group;
  const char* Key;
  const char* Default;
};

// The settings of the parts workspace, in the order they are declared.
const TDefaultSetting Defaults[] = {
    {"slicing", "directslicedefaultlayersize", "0.1"},
    {"slicing", "directslicedefaultformat", "0"},
    {"default", "keeptranslatedialogopen", "0"},
    {"default", "keepscaledialogopen", "0"},
    {"default", "keeprotatedialogopen", "0"},
    {"default", "keepmirrordialogopen", "0"},
    {"default", "deletemirroredparts", "1"},
    {"default", "showplatformcenterlines", "0"},
    {"default", "zoomtocreatedpart", "1"},
    {"default", "showpartnames", "0"},
    {"default", "showgrid", "0"},
    {"default", "showcolortexture", "0"},
    {"default", "splitasciistldialog", "1"},
    {"default", "splitasciistls", "1"},
    {"default", "exportshorttexnames", "0"},
    {"default", "csvdecimalseparator", "1"},
    {"default", "autocollisiontolerance", "1.0"},
    {"default", "autocollisiondistance", "2.0"},
    {"default", "autocollision_checkinvisible", "1"},
    {"default", "autocollision_updatedragdrop", "0"},
    {"default", "autocollision_displaycollisions", "1"},
    {"default", "autocollision_autoupdate", "1"},
    {"setting", "showbauraum", "1"},
    {"setting", "coordshowplanes", "1"},
    {"setting", "coordsize", "20"},
    {"setting", "coordminplanesize", "25"},
    {"setting", "coordmaxplanesize", "75"},
    {"setting", "coordplanethickness", "10"},
    {"setting", "defaultplatformtype", "0"},
    {"setting", "defaultplatformsizex", "450"},
    {"setting", "defaultplatformsizey", "420"},
    {"setting", "defaultplatformsizez", "400"},
    {"setting", "backgroundgradientstrength", "40"},
    {"setting", "defaultcellsizex", "10"},
    {"setting", "defaultcellsizey", "10"},
    {"setting", "defaultcellsizez", "10"},
    {"setting", "defaultrastersizex", "10"},
    {"setting", "defaultrastersizey", "10"},
    {"setting", "defaultrastersizez", "10"},
    {"setting", "defaultrasterlayersize", "0.1"},
    {"setting", "defaultfacethickness", "0.02"},
    {"setting", "defaultfaceedgeoverlap", "0.001"},
    {"meshloader", "showallfilesinmeshloader", "0"},
    {"duplicatepart", "duplicategapx", "2"},
    {"duplicatepart", "duplicategapy", "2"},
    {"duplicatepart", "duplicategapz", "2"},
    {"default", "duplicate_in_x", "1"},
    {"default", "duplicate_in_y", "1"},
    {"default", "duplicate_in_z", "1"},
    // The export check repairs at this tolerance; mesh repair declares it too.
    {"meshrepair", "defaultdegeneratedfacestolerance", "0.002"},
    {"general", "showcontextenv", "1"},
};

// One row per menu item; the tag links the item back to its fraction. Whole percentages use their
// own number as tag, while 0.1 and 0.5 percent use 1000 and 5000. Tags must stay unique, since the
// first match is taken.
struct TLevelOfDetail {
  const char* Key;
  int32_t Tag;
  float Fraction;
};

const TLevelOfDetail LevelsOfDetail[] = {
    {"MENU_DEFAULT_TRIANGLEREDUCTION_01", 1000, 0.001f},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_05", 5000, 0.005f},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_1", 1, 0.01f},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_2", 2, 0.02f},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_5", 5, 0.05f},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_10", 10, 0.1f},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_20", 20, 0.2f},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_50", 50, 0.5f},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_75", 75, 0.75f},
    {"MENU_DEFAULT_TRIANGLEREDUCTION_100", 100, 1.0f},
};

// The events of the workspace module, freed with it.
const char* const EventNames[] = {
    "showcutoptions", "showinformation", "default_meshchecksdone",
    "default_setfocustocurrentbauteilorgroup",
    "default_switchtocollisionmode", "default_switchto2dpackingmode",
    "default_switchto3dpackingmode", "default_switchtocheckingzremovability",
    "default_switchtocollisionmode_hiprecision", "default_applysettingstodefaulttree",
    "default_zoomtoselected", "default_bauteilhassomehowchanged", "default_switchtovolumecut",
    "default_resetselection", "default_updatemenucheckboxes", "default_part_added_removed",
    "default_addbauteil", "default_setlod", "default_deletesection", "default_loadadditionalwebstl",
    "default_booleanoperation",
    "default_slice_export", "default_sliceselected", "default_setcurrentbauteilwithoutfocus",
    "default_setcurrentbauteil", "default_setcurrentbauteiloption",
    "default_resetcachednetprojecttexture", "default_setmeshtree", "default_setcurrentmesh",
    "default_setcurrentmeshgroup", "default_switchtotreesection", "loadqoxlist",
    "default_setorientation", "default_getopenjobparamset", "default_undo", "default_redo",
    "default_menu_createnewgroup", "default_menu_removeemptygroups",
    "default_menu_rebuildpartnumbers", "default_inchestomm", "default_mmtoinches",
    "default_mirrormodel", "default_clonemodel", "default_invertnormals",
    "default_deletebauteil", "default_deletegroup", "default_dissolvegroup",
    "default_renamemodel", "default_renamegroup", "default_changecolor",
    "default_changecolorgroup", "default_showtrianglemesh", "default_exportstl",
    "default_exportasciistl", "default_exportascolorstl", "default_exportgts", "default_exportply",
    "default_exportamf", "default_exportx3d", "default_exportx3db", "default_exportvrml",
    "default_export3ds", "default_exportobj", "default_exportqcm", "default_export3mf",
    "default_exportopenjob", "default_exportzpr", "default_exportvoxel", "default_exportplatform",
    "default_markallmodels", "default_marknomodels", "default_invertmarkedmodels",
    "default_showallmodels", "default_shownomodels", "default_invertvisiblemodels",
    "default_showselected", "default_hideselected", "default_hideunselected",
    "default_addmodulemenu", "default_exportzephra"};

// RegisterEvents walks the table and binds each name to ExportParts with the id beside it, so a
// further export format needs a row here and its name in EventNames.
struct TExportEvent {
  const char* Name;
  int32_t WriterID;
};

// The export events with the ids of their writers.
const TExportEvent ExportEvents[] = {
    {"default_exportstl", 1},  {"default_exportasciistl", 11}, {"default_exportascolorstl", 15},
    {"default_exportgts", 2},  {"default_exportply", 9},       {"default_exportamf", 5},
    {"default_exportx3d", 4},  {"default_exportx3db", 10},     {"default_exportvrml", 7},
    {"default_export3ds", 6},  {"default_exportobj", 3},       {"default_exportqcm", 8},
    {"default_export3mf", 13},
};

// The duplicate dialog's own limit: a part list asks for no more copies than this.
constexpr int64_t MaxPartListCount = 1000000;

std::string Tr(const char* key) { return StringResources().GetString(key); }

// Reads red from the lowest byte and blue from the third: 0x0000FF gives red 1, green 0 and blue
// 0. The top byte is ignored; the opacity comes from the second argument.
TOGLcolor4f ColourOf(uint32_t c, float alpha) {
  return {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
          static_cast<float>((c >> 16) & 0xFF) / 255.0f, alpha};
}

// The callback refers to the form, so the form has to outlive the progress handler that gets it.
// The callers declare the form first, which makes it the last to be destroyed.
TProgressEvent FormEvent(TProgressForm& form) {
  return [&form](int32_t percent, const std::string& text) { form.SetProgress(percent, text); };
}

// Without a crash logger the warning is dropped, so a message the user must see needs a dialog as
// well.
void LogWarning(const std::string& text, int32_t category, int32_t level) {
  if (TCrashLogger* logger = GetCrashLogger()) logger->AddWarning(text, category, true, level, true);
}

std::string JoinedList(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// The part is on the platform, but it is not all the file holds: the user has to know before
// printing it, as for a partly recovered STL.
void WarnOfOmissions(const std::string& file, const TMeshReadOmissions& omissions) {
  std::vector<std::string> texts;
  if (!omissions.GeometryKinds.empty()) {
    texts.push_back(FormatTranslation("MESSAGE_DEFAULT_GEOMETRYNOTREAD",
                                      {file, JoinedList(omissions.GeometryKinds)}));
  }
  if (!omissions.NodeKinds.empty()) {
    texts.push_back(FormatTranslation("MESSAGE_DEFAULT_NODESNOTREAD",
                                      {file, JoinedList(omissions.NodeKinds)}));
  }
  if (omissions.ShortFaceCount > 0) {
    std::vector<std::string> lines;
    for (const int64_t line : omissions.ShortFaceLines) lines.push_back(std::to_string(line));
    // The reader may list fewer lines than it counted. With a count of 12 and 5 lines listed, the
    // text names the 5 and ends in "...".
    if (omissions.ShortFaceCount > static_cast<int64_t>(lines.size())) lines.emplace_back("...");
    texts.push_back(FormatTranslation("MESSAGE_DEFAULT_SHORTFACESSKIPPED",
                                      {file, std::to_string(omissions.ShortFaceCount),
                                       JoinedList(lines)}));
  }
  // Each kind of omission gets a message of its own, written to the log before its dialog waits
  // for the user.
  for (const std::string& text : texts) {
    LogWarning(text, 4103, 4);
    ShowMessageDialog(text, mtWarning, mbOK);
  }
}

}  // namespace

// Has to run before the module is created, because its constructor already reads the platform
// sizes, the colours and the cloud platform from the configuration.
void RegisterModuleDefaults_Default(TConfigHandler& config) {
  for (const TDefaultSetting& setting : Defaults)
    config.RegisterDefault(setting.Group, setting.Key, setting.Default);
  // The export dialog's AMF page keeps its compression choice here; the AMF export reads it.
  config.RegisterDefault("meshexport", "amf_savecompressed", "1");
  // The proxy group, whose password lives only in the desktop secret store.
  TKorvaneProxySettings::RegisterDefaults(config);
  // Where the cloud platform is; the client is made with these when the module starts.
  RegisterZephraDefaults(config);
}

// ---------------------------------------------------------------------------------------------
// Life cycle.

namespace {

// Without a GL context (a headless start) no engine class is usable: the module then keeps
// its scene without a 3D view.
bool ViewAvailable() {
  return TOGLrenderEngineRegistry::GetPreferredEngineClass() != nullptr ||
         TOGLrenderEngineRegistry::GetFallbackEngineClass() != nullptr;
}

}  // namespace

// The base class is built first and settles whether there is a view. Snap-ins and engines are
// handed the view's engine class even if it is null; the highlight platform, the invalid-part
// label and the shared models need a render scheme and are made only with an engine class.
TKorvaneModule_Default::TKorvaneModule_Default(TKorvaneModule_Virtual* parent)
    : TKorvaneModule_OGL_Virtual(parent, ViewAvailable()) {
  CoordSystemSnapIn = std::make_unique<TSnapIn_CoordSystem>(this);
  PointBuffer = std::make_unique<TGLPointVertexBuffer>(1024);
  BuildAxisPopup();
  BuildLevelOfDetailPopup();
  ApplyPlatformSettingsToDefaultTree();
  CloudClient = std::make_unique<TZephraClient>(
      ZephraPlatformFromSettings(), [this](uint8_t, const std::string&) { OnCloudStateChange(); },
      [this](uint8_t code, const std::string& text) {
        // CloudClient is still null while the client's own constructor runs, so a transfer
        // reported that early is passed over instead of being read through a null pointer.
        if (CloudClient != nullptr)
          OnCloudTransfer(code, text, CloudClient->GetUploadSize(),
                          CloudClient->GetDownloadSize());
      },
      Tr("ZEPHRA_HTML_TITLE"), Tr("ZEPHRA_HTML_CONTENT"));
  // The settings page may change the platform while the program runs.
  CloudClient->SetPlatformSource(ZephraPlatformFromSettings);
  for (const TDefaultSnapInCreator& create : DefaultSnapInCreators())
    if (TSnapIn_Default* snapIn = create(this)) {
      // The snap-in learns the engine class before the handler takes it, so it is never in the
      // list without one having been passed. A creator that returns null adds nothing.
      snapIn->SetStateValue(GetViewEngineClass());
      GetSnapInHandler()->AddSnapIn(snapIn);
    }
  TKorvaneEngineHandler& engines = KorvaneEngineHandler();
  for (int32_t i = 0; i < engines.GetEngineCount(); ++i) {
    // An engine that throws here is passed over and the loop goes on, so one engine cannot keep
    // the module from starting.
    try {
      engines.GetEngine(i)->SetRenderEngineClass(GetViewEngineClass());
      engines.GetEngine(i)->AttachModule(this);
    } catch (const std::exception&) {
    }
  }
  if (GetViewEngineClass() != nullptr) {
    // Starts as a hidden box of 100 by 100 by 100. The colour gets a full top byte, which is the
    // alpha value: 0x00FF00 becomes 0xFF00FF00, fully opaque.
    HighlightPlatform = std::make_unique<TOGLCubePlatformModel>(
        GetViewEngineClass()->GetRenderScheme(), TVector3d{100, 100, 100}, 10, 10,
        static_cast<uint32_t>(ConfigHandler().GetColorManager().GetColor("platformhighlightcolor")) |
            0xFF000000u);
    HighlightPlatform->Visible = false;
    HighlightPlatform->SetModelId(0);
    TOGLlineStyle style = HighlightPlatform->GetLineStyle();
    // With the width not in scene units the lines stay equally thin at each zoom.
    style.Width = 1.5f;
    style.WidthInSceneUnits = false;
    HighlightPlatform->SetLineStyle(style);
    CreateInvalidPartLabel();
    GetSharedOGLModels().CreateModels(GetViewEngineClass()->GetRenderScheme());
  }
}

TKorvaneModule_Default::~TKorvaneModule_Default() {
  // The handlers capture this module, so they have to leave the shared event handler before the
  // module is gone.
  for (const char* name : EventNames) ModuleEventHandler().UnregisterEvent(name);
}

void TKorvaneModule_Default::Activate() {
  TKorvaneModule_OGL_Virtual::Activate();
  // An open snap-in and a held highlight are dropped first, so that the workspace comes back in
  // its plain state whatever was going on when it was left.
  GetSnapInHandler()->DeactivateSnapIn();
  SpecialHighlight = false;
  NeedsRepaint = true;
  ResetInteraction();
  GetCurrentEngine()->RefreshFrame();
  ModuleEventHandler().CallSimple("showcurrentframe");
  // Brings back the camera that Deactivate stored for the active tree; without a stored one the
  // view is fitted to the platform.
  RestoreTreeView();
  SetInteractionMode(1);
  UpdateMainMenuStates();
  ApplyShowGrid();
  UpdateToolbarStates();
  RefreshAfterPartChange();
  RefreshSnapInAndFrames(false);
  ModuleEventHandler().CallSimple("dorender");
  UpdateEngineModelLists();
  UpdateRenderState();
  // Runs once per module: the view is fitted to the platform, and the user's log gets a note when
  // the view works with render scheme 1. The flag is cleared at the end of the method.
  if (FirstActivation) {
    TOutboxRecord box;
    GetCurrentEngine()->GetPlatformOutbox(GetActiveMeshTree(), 3, box);
    ResetView(box, ResetViewDurationMs);
    if (GetViewEngineClass() != nullptr && GetViewEngineClass()->GetRenderScheme() == 1)
      LogWarning(Tr("WARNING_OGL_FALLBACKENGINE"), 4101, 3);
  }
  FirstActivation = false;
}

void TKorvaneModule_Default::Deactivate() {
  TKorvaneModule_OGL_Virtual::Deactivate();
  SpecialHighlight = false;
  GetSnapInHandler()->DeactivateSnapIn();
  // The camera goes into the active tree, where the next Activate finds it. It is read from the
  // live view state, so nothing may move the camera before this.
  StoreTreeView();
  ResetInteraction();
}

void TKorvaneModule_Default::GetFrameName(std::string& name) {
  name.clear();
  // An active snap-in may name its own frame. If it leaves the name empty, the side frame is
  // shown, which the factory added as "default_extras".
  if (TQMS_ModuleSnapIn* snapIn = GetSnapInHandler()->ActiveSnapIn) snapIn->GetFrameName(name);
  if (name.empty()) name = "default_extras";
}

void TKorvaneModule_Default::SetupModelTree() {
  if (ModelTreeHandler == nullptr) return;
  try {
    TQGM_MeshTree* tree = MeshTreeHandler().AddTree(nullptr);
    // The section row has to exist before the rebuild, which fills in the rows below it. A failure
    // in either step is only logged, so the module starts without its rows rather than not at all.
    ModelTreeHandler->AddEntry(
        new TKorvaneTreeEntry_Section_QGM_Meshes(ModelTreeHandler, false, "", tree), nullptr);
    tree->RebuildTreeEntry();
  } catch (const std::exception& error) {
    LogWarning(error.what(), 4096, 3);
  }
}

void TKorvaneModule_Default::BeforeDestroy() {
  // Closed before anything else is taken down, because the client's callbacks call into this
  // module.
  if (CloudClient != nullptr) CloudClient->Close();
  TKorvaneModule_Virtual::BeforeDestroy();
  if (ModelTreeHandler != nullptr)
    ModelTreeHandler->RemoveEntriesOfClass<TKorvaneTreeEntry_Section_QGM_Meshes>(0);
  // The parts and the shared part models hold GL objects of the view's context, which is
  // current now and goes with the window: kept for the process, they would be freed later in
  // another window's context and take that context's objects of the same names with them.
  MeshTreeHandler().Clear();
  FreeSharedOGLModels();
}

void TKorvaneModule_Default::ResetInteraction() { PointBuffer->Clear(); }

void TKorvaneModule_Default::NewProject() {
  // Done while the old parts still exist: part, group and option ids are cleared and the row focus
  // goes, so none of them points into the scene that is cleared next.
  FocusCurrentPart(0);
  MeshTreeHandler().Clear();
  ApplyPlatformSettingsToDefaultTree();
  // The recorded states describe parts of the scene just cleared; undoing one would act on parts
  // that no longer exist.
  GetUndoManager()->Clear();
  if (ModelTreeHandler != nullptr) {
    // Tagging the whole class and then removing by tag takes away the section rows of additional
    // platforms as well. SetupModelTree below then adds a single new one.
    ModelTreeHandler->SetTagOfClass<TKorvaneTreeEntry_Section_QGM_Meshes>(1);
    ModelTreeHandler->RemoveEntriesWithTag<TKorvaneTreeEntry_Section_QGM_Meshes>(1);
  }
  SetupModelTree();
  TKorvaneEngineHandler& engines = KorvaneEngineHandler();
  for (int32_t i = 0; i < engines.GetEngineCount(); ++i) {
    // The engines get the scene handler again before they are told to reset, so their reset
    // already works on the emptied scene.
    engines.GetEngine(i)->SetTreeHandler(&MeshTreeHandler());
    engines.GetEngine(i)->ProjectReset();
  }
  WebProjectDisplayMode = 0;
  RefreshSnapInAndFrames(false);
  RefreshAfterPartChange();
  // No part is left to act on.
  UpdateMainMenuStates();
  ShowEngineFrame();
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
  // A new project starts with the view of a fresh start, not with the last project's zoom.
  TOutboxRecord box;
  GetCurrentEngine()->GetPlatformOutbox(GetActiveMeshTree(), 3, box);
  ResetView(box, ResetViewDurationMs);
}

void TKorvaneModule_Default::Idle(bool& done) {
  TKorvaneModule_OGL_Virtual::Idle(done);
  // Changes only raise this flag; several between two idle passes therefore cost one refresh.
  if (PartsChanged) {
    RefreshSnapInAndFrames(false);
    PartsChanged = false;
  }
  GetCurrentEngine()->Idle();
  if (TSnapIn_Default* snapIn = ActiveDefaultSnapIn()) snapIn->Idle();
  // Runs on each idle pass, so the menus are updated only when the tools now present differ from
  // those the menus were last built for.
  if (PresentTools() != MenuTools) UpdateMainMenuStates();
}

bool TKorvaneModule_Default::IsModified() {
  // The module has no flag of its own: the scene counts as changed as soon as one engine says so.
  TKorvaneEngineHandler& engines = KorvaneEngineHandler();
  for (int32_t i = 0; i < engines.GetEngineCount(); ++i)
    if (engines.GetEngine(i)->IsModified()) return true;
  return false;
}

void TKorvaneModule_Default::ApplySettings() {
  TKorvaneEngineHandler& engines = KorvaneEngineHandler();
  for (int32_t i = 0; i < engines.GetEngineCount(); ++i) engines.GetEngine(i)->ApplySettings();
}

TQMS_UndoManager* TKorvaneModule_Default::GetUndoManager() {
  // The undo list belongs to the engine, not to the module. After a change of engine this returns
  // another list, so the pointer should be fetched anew for each command.
  return GetCurrentEngine()->GetUndoManager();
}

void TKorvaneModule_Default::GetStatusTexts(std::string& text1, std::string& text2) {
  // The snap-in has the first word, and its texts stand if it returns true. Otherwise the
  // interaction mode decides; modes without a case leave both texts as the caller passed them.
  if (TSnapIn_Default* snapIn = ActiveDefaultSnapIn())
    if (snapIn->GetStatusTexts(text1, text2)) return;
  switch (InteractionMode) {
    case 0:
      text1 = Tr("STATUS_DEFAULT_CHANGEVIEW");
      text2 = Tr("STATUS_DEFAULT_CHANGEVIEW_DESCRIPTION");
      break;
    case 1:
      text1 = Tr("STATUS_DEFAULT_MOVEROTATE");
      text2 = Tr("STATUS_DEFAULT_MOVEROTATE_DESCRIPTION");
      break;
    case 7:
      text1 = Tr("STATUS_DEFAULT_CENTERVIEWONPOINT");
      text2 = Tr("STATUS_DEFAULT_CENTERVIEWONPOINT_DESCRIPTION");
      break;
    default: break;
  }
}

TSnapIn_Default* TKorvaneModule_Default::ActiveDefaultSnapIn() const {
  return dynamic_cast<TSnapIn_Default*>(GetSnapInHandler()->ActiveSnapIn);
}

// ---------------------------------------------------------------------------------------------
// Current part, group, engine and scene trees.

void TKorvaneModule_Default::SetInteractionMode(uint8_t mode) {
  // Cursor, toolbar and menus are set even when the mode stays the same, since Activate relies on
  // this call to restore them. Clearing the interaction and redrawing follow only a real change.
  const bool changed = mode != InteractionMode;
  PreviousInteractionMode = InteractionMode;
  InteractionMode = mode;
  ModuleEventHandler().CallCursor("setcursor", mode == 0 ? 5 : mode == 7 ? -3 : 0);
  UpdateToolbarStates();
  UpdateMainMenuStates();
  if (!changed) return;
  ResetInteraction();
  NeedsRepaint = true;
  ModuleEventHandler().CallSimple("dorender");
  ModuleEventHandler().CallSimple("updatestatusbar");
}

// Takes the engine found for id 0 while there is an active tree, else the one of type 0. The
// callers use the result without a null check, so the second search has to deliver an engine. An
// engine still without a render class is given the view's class on the way.
TKorvaneEngine* TKorvaneModule_Default::GetCurrentEngine() {
  TKorvaneEngineHandler& engines = KorvaneEngineHandler();
  TKorvaneEngine* engine = GetActiveMeshTree() != nullptr ? engines.FindEngine(0, false) : nullptr;
  if (engine == nullptr) engine = engines.FindEngineByType(0, true);
  if (engine->GetRenderEngineClass() == nullptr) engine->SetRenderEngineClass(GetViewEngineClass());
  return engine;
}

TQGM_MeshTree* TKorvaneModule_Default::GetActiveMeshTree() {
  TQGM_MeshTreeHandler* trees = FindMeshTreeHandler();
  return trees != nullptr ? trees->GetActiveTree() : nullptr;
}

// A different id first clears part, group and option, so an id the active tree does not know ends
// with nothing current. Setting the same id again keeps the option. The group follows the part: it
// becomes the part's owner group, or 0. Listeners, toolbar and frames are told in either case.
void TKorvaneModule_Default::SetCurrentPart(int32_t partId) {
  if (partId != CurrentPart) {
    CurrentPart = 0;
    CurrentGroup = 0;
    CurrentPartOption = 0;
  }
  if (partId != 0)
    if (TQGM_MeshTree* tree = GetActiveMeshTree())
      if (TQGM_MeshTreeMesh* part = tree->FindMeshByID(partId)) {
        CurrentPart = part->GetID();
        CurrentGroup = part->GetOwnerGroup() != nullptr ? part->GetOwnerGroup()->GetID() : 0;
      }
  NotifyPartOptionChanged();
  UpdatePartToolbarStates();
  UpdateMainMenuStates();
  RefreshSnapInAndFrames(false);
}

void TKorvaneModule_Default::SetCurrentGroup(int32_t groupId) {
  // SetCurrentPart has already made the part's owner group current, so naming that same group
  // again returns here and the part stays current.
  if (groupId == CurrentGroup) return;
  TQGM_MeshTree* tree = GetActiveMeshTree();
  TQGM_MeshTreeGroup* group = tree != nullptr ? tree->GetRootGroup()->FindGroupByID(groupId) : nullptr;
  // Only the id of a group found in the active tree is kept; an unknown one gives 0. Part and
  // option are dropped, as a group and a part of another group cannot be current together.
  CurrentGroup = group != nullptr ? group->GetID() : 0;
  CurrentPart = 0;
  CurrentPartOption = 0;
}

void TKorvaneModule_Default::FocusCurrentPart(int32_t partId) {
  SetCurrentPart(partId);
  // Focusing a row can pull the keyboard focus into the model tree, so the control that has it is
  // noted here and gets it back below.
  QWidget* focused = ModuleEventHandler().CallControl("getactivecontrol");
  if (TKorvaneTreeEntry* entry = GetCurrentPartTreeEntry())
    entry->Focus();
  else if (ModelTreeHandler != nullptr && ModelTreeHandler->GetTree() != nullptr)
    ModelTreeHandler->ClearFocus();
  UpdatePartToolbarStates();
  if (focused != nullptr) focused->setFocus();
  RefreshSnapInAndFrames(false);
}

TQGM_MeshTreeGroup* TKorvaneModule_Default::GetCurrentGroup() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (CurrentGroup == 0 || tree == nullptr) return nullptr;
  return tree->GetRootGroup()->FindGroupByID(CurrentGroup);
}

// Looks for the stored id first, then takes the only part of the tree, then the only selected
// part. The find is written back to CurrentPart, so merely asking can change the current part.
// With five parts, no valid id and one part selected it returns that one; with two selected it
// returns null and leaves the stored id as it was.
TQGM_MeshTreeMesh* TKorvaneModule_Default::GetCurrentPart() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return nullptr;
  TQGM_MeshTreeMesh* part = CurrentPart != 0 ? tree->FindMeshByID(CurrentPart) : nullptr;
  if (part == nullptr && tree->GetMeshCount() == 1) part = tree->GetMesh(0);
  if (part == nullptr && tree->CountSelectedMeshes() == 1)
    for (int32_t i = 0; i < tree->GetMeshCount() && part == nullptr; ++i)
      if (tree->GetMesh(i)->Selected) part = tree->GetMesh(i);
  if (part != nullptr) CurrentPart = part->GetID();
  return part;
}

void TKorvaneModule_Default::SetMeshTree(int32_t treeId) {
  TQGM_MeshTreeHandler& trees = MeshTreeHandler();
  if (treeId == trees.GetActiveTreeID()) return;
  // Both this and the next call work on the active tree and must come before the switch: later,
  // the old camera would be stored in the new tree.
  StoreTreeView();
  FocusCurrentPart(0);
  trees.SetActiveTreeID(treeId);
  NeedsRepaint = true;
  ResetInteraction();
  ShowEngineFrame();
  UpdateMainMenuStates();
  RefreshSnapInAndFrames(false);
  RefreshAfterPartChange();
  // An animation still running would go on moving the camera after the new tree's view was
  // restored.
  StopCameraAnimations();
  RestoreTreeView();
  // The other tree may bring another current engine, which then needs the view's class before the
  // model lists are collected.
  GetCurrentEngine()->SetRenderEngineClass(GetViewEngineClass());
  UpdateEngineModelLists();
  UpdateRenderState();
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
}

void TKorvaneModule_Default::StoreTreeView() {
  if (TQGM_MeshTree* tree = GetActiveMeshTree())
    if (GetOGLState() != nullptr) tree->GetViewState().AssignFromOGLState(*GetOGLState());
}

void TKorvaneModule_Default::RestoreTreeView() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  // A zoom of 0 counts as no stored view. Such a tree, like a missing tree or view state, gets a
  // view fitted to the platform box instead.
  if (tree != nullptr && GetOGLState() != nullptr && tree->GetViewState().Zoom != 0) {
    tree->GetViewState().ApplyToOGLState(*GetOGLState());
    return;
  }
  TOutboxRecord box;
  GetCurrentEngine()->GetPlatformOutbox(tree, 3, box);
  UpdateRenderState();
  ResetView(box, ResetViewDurationMs);
}

void TKorvaneModule_Default::ApplyPlatformSettingsToDefaultTree() {
  TConfigHandler& config = ConfigHandler();
  // The handler hands out the tree to be filled here. NewProject calls this again after clearing
  // the scene, because the new tree has to get its platform from the settings as the first one
  // did.
  TQGM_MeshTree* tree = MeshTreeHandler().AddTree(nullptr);
  tree->PlatformSizeX = config.GetFloat("setting", "defaultplatformsizex");
  tree->PlatformSizeY = config.GetFloat("setting", "defaultplatformsizey");
  tree->PlatformSizeZ = config.GetFloat("setting", "defaultplatformsizez");
  tree->PlatformType = static_cast<uint8_t>(config.GetInt("setting", "defaultplatformtype"));
  tree->BaseplateColor = static_cast<uint32_t>(config.GetColorManager().GetColor("platform"));
  tree->ShowPlatform = config.GetBool("setting", "showbauraum");
}

void TKorvaneModule_Default::RefreshSnapInAndFrames(bool flag) {
  // Snap-in first, then the render state, then the frames by event. The side frame is reached
  // through the handlers of RegisterEvents, which tolerate a missing frame.
  if (TSnapIn_Default* snapIn = ActiveDefaultSnapIn()) snapIn->SetActive(flag);
  UpdateRenderState();
  ModuleEventHandler().CallSimple("showinformation");
  ModuleEventHandler().CallSimple("showcutoptions");
}

void TKorvaneModule_Default::RefreshAfterPartChange() {
  if (TQGM_MeshTree* tree = GetActiveMeshTree()) tree->SetCullingOptions(tree->GetCullingSettings());
  if (TSnapIn_Default* snapIn = ActiveDefaultSnapIn()) snapIn->Refresh();
  // The engine is told before the model lists are renewed, since it adds models of its own to them
  // and has to know the changed scene by then.
  GetCurrentEngine()->SceneChanged();
  UpdateEngineModelLists();
  UpdateRenderState();
  UpdatePartToolbarStates();
}

void TKorvaneModule_Default::RefreshMeshChecks() {
  if (SideFrame != nullptr) SideFrame->RefreshInformation();
  if (ModelTreeHandler != nullptr && ModelTreeHandler->GetTree() != nullptr)
    emit ModelTreeHandler->GetTree()->layoutChanged();
  // The view is drawn again only when its invalid-part label comes up.
  TQGM_MeshTree* tree = GetActiveMeshTree();
  TOGLstate* state = GetOGLState();
  if (tree == nullptr || state == nullptr || !InvalidPartLabel) return;
  const bool shown = InvalidPartLabel->Visible;
  PlaceInvalidPartLabel(*tree, *state);
  if (InvalidPartLabel->Visible != shown) ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_Default::ShowEngineFrame() {
  // Mode 3 does not survive a change of engine or tree; the mode set before it returns.
  if (InteractionMode == 3) SetInteractionMode(PreviousInteractionMode);
  GetSnapInHandler()->DeactivateSnapIn();
  GetCurrentEngine()->ShowFrame();
  // The qualified call runs the base class's routine and not this class's override, which clears
  // the point buffer only.
  TKorvaneModule_Virtual::ResetInteraction();
  UpdateEngineModelLists();
  RefreshSnapInAndFrames(false);
  RefreshAfterPartChange();
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_Default::RefreshMeshTreeEntry() {
  // A null tree skips the rows, but the model lists are renewed in any case, which also empties
  // them of parts that are gone.
  if (TQGM_MeshTree* tree = GetActiveMeshTree()) tree->RebuildTreeEntry();
  UpdateEngineModelLists();
}

void TKorvaneModule_Default::ZoomToSelection() {
  UpdateMainMenuStates();
  UpdateToolbarStates();
  ZoomToKind(1);
}

void TKorvaneModule_Default::ZoomToMarkedParts() { ZoomToSelection(); }

void TKorvaneModule_Default::SetWebProjectDisplayMode(int32_t value) {
  // A value outside 0 to 2 keeps the mode that was set; the view is drawn again either way.
  if (value >= 0 && value <= 2) WebProjectDisplayMode = static_cast<uint8_t>(value);
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_Default::UpdatePartToolbarStates() {
  if (ToolbarHandler == nullptr) return;
  // Fetched once before the loops, because both GetCurrentEngine and GetCurrentPart search on each
  // call and the second may also set the current part.
  TKorvaneEngine* engine = GetCurrentEngine();
  const bool hasPart = GetCurrentPart() != nullptr;
  const TQGM_MeshTree* tree = GetActiveMeshTree();
  const bool hasParts = tree != nullptr && tree->GetMeshCount() > 0;
  for (int32_t b = 0; b < ToolbarHandler->GetBarCount(); ++b) {
    TModuleToolbarHandlerBar* bar = ToolbarHandler->GetBarByIndex(b);
    for (int32_t i = 0; i < bar->GetEntryCount(); ++i) {
      TModuleToolbarHandlerEntry* entry = bar->GetEntry(i);
      // This whole bar depends on a current part and on the engine allowing operation 0. In the
      // "tools" bar each entry is judged by its name, and an entry not named there keeps its
      // state, as do the other bars.
      if (bar->Name == "bauteil") {
        entry->SetEnabled(hasPart && engine->AllowsOperation(0));
      } else if (bar->Name == "tools") {
        if (entry->Name == "tool_boolean") entry->SetEnabled(engine->AllowsOperation(1));
        if (entry->Name == "tool_volumecut") entry->SetEnabled(engine->AllowsOperation(4));
        if (entry->Name == "tool_movemanual" || entry->Name == "tool_rotatemanual" ||
            entry->Name == "tool_scalemanual")
          entry->SetEnabled(hasPart);
        // The alignment works on the parts of the platform, and there must be one.
        if (entry->Name == "tool_align") entry->SetEnabled(hasParts);
      }
    }
  }
}

void TKorvaneModule_Default::DeletePlatform() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  // An empty platform goes without a question; with parts on it, an answer other than yes leaves
  // the platform as it is.
  if (tree->GetMeshCount() > 0) {
    if (ShowMessageDialog(Tr("DEFAULT_DELETE_PLATFORM"), mtConfirmation, mbYes | mbNo) != mrYes)
      return;
    TQGM_MeshTreeGroup* root = tree->GetRootGroup();
    // Counts down because each removal shortens the list: going upwards would skip the part that
    // moves into the freed place.
    for (int32_t i = root->GetMeshCount() - 1; i >= 0; --i) root->RemoveMesh(root->GetMesh(i));
  }
  // A copy, because the tree that holds the id is deleted by it below; a reference would die in
  // the middle of that call.
  const TUUID uuid = tree->AssociatedUUID;
  if (ModelTreeHandler != nullptr)
    if (IQGM_KorvaneTreeMeshInterface* section = tree->GetTreeEntry())
      if (auto* row = dynamic_cast<TKorvaneTreeEntry*>(section)) ModelTreeHandler->RemoveEntry(row);
  MeshTreeHandler().DeleteTree(uuid);
  // Another tree may be active after the deletion, and its row has to show that.
  if (TQGM_MeshTree* active = GetActiveMeshTree()) active->RefreshTreeEntry();
  ModuleEventHandler().CallSimple("dorender");
}

// ---------------------------------------------------------------------------------------------
// Current part option and the model tree.

TModuleOption* TKorvaneModule_Default::GetCurrentPartOption() {
  // The option is searched in the current part's own list, so an id that belongs to another part
  // gives null.
  TQGM_MeshTreeMesh* part = GetCurrentPart();
  return part != nullptr ? part->GetModuleOptions().FindOptionByID(CurrentPartOption) : nullptr;
}

void TKorvaneModule_Default::SetCurrentPartOption(int32_t optionId) {
  // An id the part does not have becomes 0. Without a current part the stored id is left alone,
  // but the child modules are told in both cases.
  if (TQGM_MeshTreeMesh* part = GetCurrentPart()) {
    TModuleOption* option = part->GetModuleOptions().FindOptionByID(optionId);
    CurrentPartOption = option != nullptr ? optionId : 0;
  }
  NotifyPartOptionChanged();
}

void TKorvaneModule_Default::RemoveCurrentPartOption() {
  TQGM_MeshTreeMesh* part = GetCurrentPart();
  TModuleOption* option = GetCurrentPartOption();
  if (part == nullptr || option == nullptr) return;
  // Cleared before the option is removed, so that GetCurrentPartOption cannot return the option
  // while it is being destroyed.
  CurrentPartOption = 0;
  part->GetModuleOptions().RemoveOption(option);
  NotifyPartOptionChanged();
}

void TKorvaneModule_Default::NotifyPartOptionChanged() {
  // Child modules opt in by implementing the listener interface; the others are passed over. They
  // get no id and have to ask for the current option themselves.
  for (int32_t i = 0; i < GetChildModuleCount(); ++i)
    if (auto* listener = dynamic_cast<IPartOptionListener*>(GetChildModule(i)))
      listener->PartOptionChanged();
}

TModuleOptionHandler* TKorvaneModule_Default::GetCurrentPartOptions() {
  TQGM_MeshTreeMesh* part = GetCurrentPart();
  return part != nullptr ? &part->GetModuleOptions() : nullptr;
}

TKorvaneTreeEntry* TKorvaneModule_Default::GetCurrentPartTreeEntry() {
  TQGM_MeshTreeMesh* part = GetCurrentPart();
  if (part == nullptr || ModelTreeHandler == nullptr) return nullptr;
  // Part rows are searched by the part's id. As GetCurrentPart falls back to a single part, this
  // can find a row although no part was chosen before.
  return ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_Mesh>(
      static_cast<uintptr_t>(part->GetID()));
}

void TKorvaneModule_Default::FocusCurrentPartTreeEntry() {
  if (TKorvaneTreeEntry* entry = GetCurrentPartTreeEntry()) entry->SelectNode();
}

void TKorvaneModule_Default::RestoreCurrentSelection() {
  // The option comes first; the call after it passes the id that is already current, so
  // SetCurrentPart keeps the option instead of clearing it.
  SetCurrentPartOption(CurrentPartOption);
  FocusCurrentPart(CurrentPart);
}

std::function<void(int32_t, const std::string&)> TKorvaneModule_Default::GetStatusCallback() {
  // Captures the module, so the callback must not be kept longer than the module lives.
  return [this](int32_t code, const std::string& text) { SetStatus(code, text); };
}

// ---------------------------------------------------------------------------------------------
// Import.

namespace {

// A reader's failure reaches the user with the name of the file it read and what is wrong in
// plain words; the failure of an entry of an import list names that entry, not the list.
void NamingTheFile(const TFileImportEntry& entry, const std::function<void()>& import) {
  try {
    import();
  } catch (const EFileFailure&) {
    // This failure already carries a file name, such as that of an entry in an import list.
    // Wrapping it once more would put the list's name in front of it.
    throw;
  } catch (const std::exception& error) {
    throw EFileFailure(FileFailureText(entry.GetFileName(), error.what()));
  }
}

}  // namespace

void TKorvaneModule_Default::ImportFiles(TFileImportList* files, bool activate) {
  if (files == nullptr) return;
  TKorvaneEngine* engine = GetCurrentEngine();
  // Each BeginImport needs one EndImport. On a failure it is called in the handler below,
  // otherwise PlaceImportedParts calls it on both of its ways.
  engine->BeginImport();
  try {
    TQGM_ImportHandler handler;
    for (int32_t i = 0; i < files->GetCount(); ++i) {
      TFileImportEntry& entry = *files->GetEntry(i);
      // An entry already marked as done was taken elsewhere and must not be read twice.
      if (!entry.Done) NamingTheFile(entry, [&] { ImportEntry(entry, handler); });
    }
  } catch (...) {
    engine->EndImport(this, true);
    throw;
  }
  PlaceImportedParts(*files);
  // Entries with no reader here go on to the base class. It is told not to activate, because
  // activation is settled once in the next line.
  if (files->HasPendingEntries()) TKorvaneModule_Virtual::ImportFiles(files, false);
  // Queued rather than called, so the switch of module happens after this import has returned.
  if (activate) ModuleEventHandler().QueueStringValue("activatemodule", "default");
  UpdateMainMenuStates();
  ApplyShowGrid();
  UpdateEngineModelLists();
}

void TKorvaneModule_Default::PlaceImportedParts(const TFileImportList& files) {
  TKorvaneEngine* engine = GetCurrentEngine();
  bool imported = false;
  // One finished entry is enough to need placing. With none, the import is still closed, but no
  // progress window flashes up.
  for (int32_t i = 0; i < files.GetCount(); ++i) imported = imported || files.GetEntry(i)->Done;
  if (!imported) {
    engine->EndImport(this, true);
    return;
  }
  // Placing the parts builds their display models, which for a large part takes about as
  // long as reading it: the progress window stays up, and the main window paints meanwhile.
  TProgressForm form(nullptr);
  form.setWindowTitle(QString::fromStdString(Tr("STATUS_DEFAULT_PLACINGPARTS")));
  form.SetProgress(0, Tr("STATUS_DEFAULT_PLACINGPARTS"));
  form.show();
  TProgressHandler progress(FormEvent(form));
  progress.SetProgress(0, Tr("STATUS_DEFAULT_PLACINGPARTS"));
  // CollectSceneModels reports through this pointer while the display models are built. The
  // handler is local, so the guard resets the pointer on return and also when EndImport throws;
  // otherwise the next frame would write to a dead object.
  PlacingProgress = &progress;
  TScopeGuard placed([this] { PlacingProgress = nullptr; });
  engine->EndImport(this, true);
  progress.Finish();
}

void TKorvaneModule_Default::ApplyShowGrid() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  const bool grid = ConfigHandler().GetBool("default", "showgrid");
  // The setting replaces the flag of each part, a flag that was set on a single part included.
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) tree->GetMesh(i)->SetShowTriangleMesh(grid);
}

void TKorvaneModule_Default::ImportEntry(TFileImportEntry& entry, TQGM_ImportHandler& handler) {
  const TMeshReaderEntry* reader = FindMeshReader(entry.Extension);
  // The entry stays not done, so the caller can offer it to another module or name it as not read.
  if (reader == nullptr) return;
  // Set before reading: a known type counts as taken even if its reader then throws, and no other
  // module tries it.
  entry.Done = true;
  switch (reader->Kind) {
    case TMeshReaderKind::STL:
      ImportSTL(entry, handler);
      break;
    case TMeshReaderKind::Mesh:
      RunMeshLoader(entry, reader->StatusKey,
                    [reader, &entry](TProgressHandler& progress, TMeshReadOmissions& omissions) {
                      return ReadImportEntry(*reader, entry, &progress, &omissions);
                    });
      break;
    case TMeshReaderKind::FileList:
      ImportFileList(entry, handler);
      break;
    case TMeshReaderKind::PartList:
      // Goes through the event, which RegisterEvents binds to LoadQoxList. That method starts an
      // import of its own for each section, nested in the running one.
      ModuleEventHandler().CallStringValue("loadqoxlist", entry.GetFileName());
      break;
    case TMeshReaderKind::Nothing:
      // Taken, so that no other module tries it, but nothing in it is read.
      ShowFilesNotRead({entry.GetFileName()});
      break;
  }
}

void TKorvaneModule_Default::AddImportedMesh(std::unique_ptr<TQGM_BasicMesh> mesh,
                                             const std::string& name, TProgressHandler* progress,
                                             const TFileImportEntry* entry) {
  // Ownership of the mesh passes to the mesh manager here. The engine builds the part on the
  // manager's entry, not on the mesh pointer, which is empty after the move.
  TQGM_MeshManagerEntry& meshEntry = MeshManager().AddMesh(std::move(mesh), nullptr, true);
  GetCurrentEngine()->AddPart(this, &meshEntry, name, progress, entry);
}

void TKorvaneModule_Default::RunMeshLoader(TFileImportEntry& entry, const std::string& statusKey,
                                           const TMeshLoaderRead& read) {
  TProgressForm form(nullptr);
  form.show();
  TProgressHandler progress(FormEvent(form));
  progress.SetProgress(0, StringResources().GetString(statusKey));
  TMeshReadOmissions omissions;
  // The reader has to return a mesh or throw, because the result is used without a null check.
  // What it left out comes back in the omissions.
  std::unique_ptr<TQGM_BasicMesh> mesh = read(progress, omissions);
  // Readers that leave deleted slots hand over a compact copy.
  if (mesh->HasDeletedFaces()) mesh = TQGM_BasicMesh::CreateCopy(*mesh);
  AddImportedMesh(std::move(mesh), entry.Name, &progress, &entry);
  progress.Finish();
  // The warning waits until the part has been added and the progress has finished, since its
  // dialog stops everything else until it is answered.
  if (!omissions.IsEmpty()) WarnOfOmissions(entry.GetFileName(), omissions);
}

void TKorvaneModule_Default::ImportFileList(TFileImportEntry& entry, TQGM_ImportHandler& handler) {
  // A list that names itself, or one that is being read further up, would never end.
  std::error_code error;
  // Resolves links and dots, so that "lists/../a.xml" and "a.xml" compare as the same list. If
  // that fails, the name is compared as written.
  std::string path = std::filesystem::weakly_canonical(entry.GetFileName(), error).string();
  if (error) path = entry.GetFileName();
  if (std::find(OpenFileLists.begin(), OpenFileLists.end(), path) != OpenFileLists.end())
    throw EKorvane("The import list names itself: " + IsolatedText(entry.GetFileName()));
  TProgressForm form(nullptr);
  form.show();
  TProgressHandler progress(FormEvent(form));
  TFileImportList list;
  list.LoadFromXMLFile(entry.GetFileName());
  // Works as a stack of the lists being read. It is pushed only after the list has loaded and
  // popped on both ways out, so the same list may be named twice side by side but not inside
  // itself.
  OpenFileLists.push_back(path);
  try {
    for (int32_t i = 0; i < list.GetCount(); ++i)
      NamingTheFile(*list.GetEntry(i), [&] { ImportEntry(*list.GetEntry(i), handler); });
  } catch (...) {
    OpenFileLists.pop_back();
    throw;
  }
  OpenFileLists.pop_back();
  progress.Finish();
  // The window would otherwise stay up beside the message about files not read, since the form
  // lives until the end of the method.
  form.hide();
  // The list's entries go to no other module: those no reader took are named here.
  std::vector<std::string> notRead;
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (!list.GetEntry(i)->Done) notRead.push_back(list.GetEntry(i)->GetFileName());
  ShowFilesNotRead(notRead);
}

void TKorvaneModule_Default::LoadQoxList(const std::string& fileName) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  const TIniFile ini(fileName);
  for (const std::string& section : ini.ReadSections()) {
    // Compared after the import: a higher count means that the section really added a part, which
    // is then the last one in the tree.
    const int32_t before = tree->GetMeshCount();
    TFileImportList files;
    files.Add(ini.ReadString(section, "Dateiname", ""));
    ImportFiles(&files, true);
    // The total number of parts, the imported one included: 5 makes 4 copies, while 1, 0 or a
    // negative number makes none. It is read with 64 bits so that a huge value reaches the limit
    // below before it is narrowed to 32.
    int64_t count = ini.ReadInteger(section, "Anzahl", 1);
    if (count > MaxPartListCount) {
      LogWarning("\"Anzahl\" " + std::to_string(count) + " in " + fileName + " [" + section +
                     "] is cut to " + std::to_string(MaxPartListCount),
                 4096, 3);
      count = MaxPartListCount;
    }
    // Only what this section added is copied: a section that added nothing copies nothing.
    if (tree->GetMeshCount() > before && count > 1)
      DuplicateLastPart(static_cast<int32_t>(count - 1));
  }
}

void TKorvaneModule_Default::DuplicateLastPart(int32_t copies) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  // Needs an active tree with at least one part; LoadQoxList has checked both before it calls.
  TQGM_MeshTreeMesh* source = tree->GetMesh(tree->GetMeshCount() - 1);
  auto* state = new TQMS_UndoManagerState_MeshDuplicate(*GetUndoManager());
  const float gap = ConfigHandler().GetFloat("duplicatepart", "duplicategapx");
  // The copies stand in a row along x with the gap between their boxes: a part 30 wide with a gap
  // of 2 gives a step of 32, so the copies are moved by 32, 64 and 96.
  const float step = source->Outbox.Maximum.x - source->Outbox.Minimum.x + gap;
  TQGM_MeshTreeGroup* group = source->GetOwnerGroup();
  for (int32_t i = 1; i <= copies; ++i) {
    TQGM_MeshTreeMesh* copy = group->CopyPartInto(source, nullptr, false);
    // Each copy is made from the source and starts at its place, hence the multiple of the step
    // and not the step alone.
    copy->Translate(step * static_cast<float>(i), 0, 0);
    // The box has to follow the move before the undo state and the engine are given the copy.
    copy->UpdateOutbox(false);
    state->AddPart(*copy);
    GetCurrentEngine()->PartDuplicated(source->GetID(), copy->GetID());
  }
  // One state holds the copies of the whole run, so a single undo takes them back together.
  state->Push();
  tree->MarkChanged();
  tree->RebuildTreeEntry();
  RefreshAfterPartChange();
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
}

std::string TKorvaneModule_Default::QtFileFilter(const std::string& filter) {
  // The filter is "description|patterns|…" pairs; Qt wants "description (patterns);;…".
  QString qtFilter;
  // "Meshes|*.stl;*.ply|Lists|*.xml" becomes "Meshes (*.stl *.ply);;Lists (*.xml)". A last
  // description without patterns is dropped, because the loop needs both halves of a pair.
  const QStringList parts = QString::fromStdString(filter).split('|');
  for (int i = 0; i + 1 < parts.size(); i += 2)
    qtFilter += (qtFilter.isEmpty() ? "" : ";;") + parts[i] + " (" +
                QString(parts[i + 1]).replace(';', ' ') + ")";
  return qtFilter.toStdString();
}

void TKorvaneModule_Default::AddPartsFromDialog() {
  // The mesh loader replaces the file dialog only if the setting asks for it and its factory is
  // registered; with the setting alone the dialog still opens.
  if (ConfigHandler().GetBoolDefault("setting_import", "usemeshloader", false) &&
      ModuleFactoryRegistrator().FindFactory("meshloader") != nullptr) {
    ModuleEventHandler().QueueStringValue("activatemodule", "meshloader");
    return;
  }
  std::string filter;
  ExtensionHandler().GetGroupFilter("modelfiles", 10, filter);
  std::string list;
  ExtensionHandler().GetGroupFilterList("modelfiles", 10, list);
  if (!list.empty()) filter += "|" + list;
  const QStringList names = QFileDialog::getOpenFileNames(
      nullptr, QString::fromStdString(Tr("DEFAULT_OPENFILEDIALOG_TITLE")), QString(),
      QString::fromStdString(QtFileFilter(filter)));
  if (names.isEmpty()) return;
  std::vector<std::string> files;
  for (const QString& name : names) files.push_back(name.toStdString());
  TFileImportList list2(files);
  // A file that cannot be read is told with OK only: nothing else is to be decided.
  try {
    // Only a failure that names its file is shown here; other exceptions go up to the caller.
    // Files read before the failing one are marked as done and can still name the project below.
    ImportFiles(&list2, true);
  } catch (const EFileFailure& failure) {
    ShowMessageDialog(failure.what(), mtError, mbOK);
  }
  // The first file that was read names the project; one that nothing reads names none.
  std::string suggested;
  ModuleEventHandler().CallGetText("korvane_getsuggestedprojectname", suggested);
  // Stops as soon as there is a name, so a project that already has one keeps it. Reading
  // "bracket.stl" first suggests "bracket.morlproject".
  for (int32_t i = 0; suggested.empty() && i < list2.GetCount(); ++i) {
    if (!list2.GetEntry(i)->Done) continue;
    suggested = std::filesystem::path(list2.GetEntry(i)->GetFileName()).stem().string() +
                ".morlproject";
    ModuleEventHandler().CallStringValue("korvane_setsuggestedprojectname", suggested);
  }
  ModuleEventHandler().CallSimple("updatecaption");
  ModuleEventHandler().CallSimple("dorender");
}

// ---------------------------------------------------------------------------------------------
// Undo.

void TKorvaneModule_Default::BeginTransformUndo(bool selectedOnly, uint8_t kind) {
  // Takes down the matrices before the change and leaves the state pending. FinishTransformUndo
  // has to follow with the same selectedOnly and an unchanged selection, so that the new matrices
  // belong to the parts recorded here. With nothing selected no state is made.
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr || (selectedOnly && tree->CountSelectedMeshes() == 0)) return;
  auto* state = new TQMS_UndoManagerState_MeshTransform(*GetUndoManager(), kind);
  GetUndoManager()->SetPendingState(state);
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
    if (!selectedOnly || tree->GetMesh(i)->Selected) state->AddPart(*tree->GetMesh(i));
}

void TKorvaneModule_Default::FinishTransformUndo(bool selectedOnly) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  // The cast gives null when there is no pending state or one of another kind; then nothing is
  // pushed and only the undo menu is refreshed.
  auto* state = dynamic_cast<TQMS_UndoManagerState_MeshTransform*>(GetUndoManager()->GetPendingState());
  if (tree != nullptr && state != nullptr) {
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
      if (!selectedOnly || tree->GetMesh(i)->Selected) state->SetNewMatrix(*tree->GetMesh(i));
    state->Push();
  }
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
}

void TKorvaneModule_Default::PushPartAddUndo(TQGM_MeshTreeMesh* part) {
  if (GetActiveMeshTree() != nullptr && part != nullptr)
    (new TQMS_UndoManagerState_MeshAdd(*GetUndoManager(), *part))->Push();
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
}

void TKorvaneModule_Default::PushPartsDeleteUndo(bool selectedOnly) {
  if (TQGM_MeshTree* tree = GetActiveMeshTree()) {
    // Has to be called while the parts are still in the tree, since it collects them from there.
    auto* state = new TQMS_UndoManagerState_MeshesDelete(*GetUndoManager(), *tree);
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
      if (!selectedOnly || tree->GetMesh(i)->Selected) state->AddPart(*tree->GetMesh(i));
    state->Push();
  }
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
}

int32_t TKorvaneModule_Default::PartAfterUndo(int32_t currentId) {
  // The part tools serve the current part: an undo that leaves it in place keeps it, one that
  // took it away hands over to the last selected part, as a rectangle selection does.
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return 0;
  // The id is looked up and not trusted, because the undo may have removed that very part.
  if (currentId != 0 && tree->FindMeshByID(currentId) != nullptr) return currentId;
  for (int32_t i = tree->GetMeshCount() - 1; i >= 0; --i)
    if (tree->GetMesh(i)->Selected) return tree->GetMesh(i)->GetID();
  return 0;
}

bool TKorvaneModule_Default::UndoStep() {
  TQMS_UndoManager& undo = *GetUndoManager();
  // The position is the index of the last step done, below 0 when there is none. With three states
  // at position 2, undo runs state 2 and sets 1, after which RedoStep finds state 2 as the next
  // one.
  const int32_t position = undo.GetPosition();
  if (position < 0 || position >= undo.GetCount() || !undo.GetState(position)->CanUndo())
    return false;
  const TQGM_MeshTreeMesh* current = GetCurrentPart();
  // Keeps the id and not the pointer: the undo below may delete the part.
  const int32_t currentId = current != nullptr ? current->GetID() : 0;
  undo.GetState(position)->Undo();
  undo.SetPosition(position - 1);
  // Part tools must not stay on a part that the undo took away, so the current part is settled
  // before rows, models and frames are refreshed.
  FocusCurrentPart(PartAfterUndo(currentId));
  RefreshMeshTreeEntry();
  RefreshAfterPartChange();
  ModuleEventHandler().CallSimple("showinformation");
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
  ModuleEventHandler().CallSimple("dorender");
  return true;
}

bool TKorvaneModule_Default::RedoStep() {
  TQMS_UndoManager& undo = *GetUndoManager();
  const int32_t next = undo.GetPosition() + 1;
  // Returns false without touching the scene when the last state is already done or the next one
  // cannot be repeated; KeyDown passes that result on.
  if (next >= undo.GetCount() || !undo.GetState(next)->CanRedo()) return false;
  undo.NextRedoState()->Redo();
  RefreshMeshTreeEntry();
  RefreshAfterPartChange();
  // Sizes, area, volume and the selection count follow the restored scene.
  ModuleEventHandler().CallSimple("showinformation");
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
  ModuleEventHandler().CallSimple("dorender");
  return true;
}

// ---------------------------------------------------------------------------------------------
// Level of detail.

void TKorvaneModule_Default::BuildLevelOfDetailPopup() {
  LevelOfDetailPopup = std::make_unique<QMenu>();
  for (const TLevelOfDetail& level : LevelsOfDetail) {
    // The popup is the item's parent and frees it, so the pointer captured below stays valid as
    // long as the item can be clicked.
    auto* item = new TWorkAroundMenuItem(LevelOfDetailPopup.get());
    item->setText(QString::fromStdString(Tr(level.Key)));
    item->Tag = level.Tag;
    // The item is passed as the sender, just as "default_setlod" passes its own, so both ways end
    // in the same search by tag.
    QObject::connect(item, &QAction::triggered, [this, item] { ApplyLevelOfDetail(item); });
    LevelOfDetailPopup->addAction(item);
  }
}

float TKorvaneModule_Default::LevelOfDetailFraction(TObject* sender) {
  // Tag 5 gives 0.05 and tag 5000 gives 0.005. A sender that is no menu item of this kind, or has
  // an unknown tag, gives 0.75.
  if (auto* item = dynamic_cast<TWorkAroundMenuItem*>(sender))
    for (const TLevelOfDetail& level : LevelsOfDetail)
      if (item->Tag == level.Tag) return level.Fraction;
  return 0.75f;
}

void TKorvaneModule_Default::ApplyLevelOfDetail(TObject* sender) {
  ResetInteraction();
  if (TQGM_MeshTree* tree = GetActiveMeshTree(); tree != nullptr && GetViewEngineClass() != nullptr) {
    const float fraction = LevelOfDetailFraction(sender);
    // With no part selected the level applies to the whole tree, otherwise to the selected parts.
    const bool selectedOnly = tree->CountSelectedMeshes() > 0;
    const TOGLrenderScheme scheme = GetViewEngineClass()->GetRenderScheme();
    const bool limited = ConfigHandler().GetBoolDefault("default", "useadvancedlodmethod", false);
    const TProgressEvent status = [this](int32_t code, const std::string& text) {
      SetStatus(code, text);
    };
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
      TQGM_MeshTreeMesh* part = tree->GetMesh(i);
      if (selectedOnly && !part->Selected) continue;
      // The fraction belongs to the mesh entry, not to the part: if two parts share an entry, the
      // second finds the fraction already set and skips the reduction.
      if (part->GetMeshEntry()->GetLODFraction() != fraction) {
        if (limited)
          part->SetLevelOfDetailLimited(status, scheme, fraction);
        else
          part->SetLevelOfDetail(status, scheme, fraction);
      }
      // Done even if the fraction already matched, because the display models belong to the single
      // part and may still show the former level.
      part->RebuildMeshModel(scheme);
      part->RebuildEdgeModel(scheme);
    }
  }
  if (ModelTreeHandler != nullptr && ModelTreeHandler->GetTree() != nullptr)
    emit ModelTreeHandler->GetTree()->layoutChanged();
  ModuleEventHandler().CallSimple("dorender");
  // Clears the text that the reduction left in the status line.
  SetStatus(0, "");
  UpdateEngineModelLists();
  RefreshSnapInAndFrames(false);
}

// ---------------------------------------------------------------------------------------------
// Render hooks.

TOGLmodelRBTree* TKorvaneModule_Default::CollectSceneModels() {
  TOGLmodelRBTree* models = TKorvaneModule_OGL_Virtual::CollectSceneModels();
  if (HighlightPlatform) models->Add(HighlightPlatform.get());
  TQGM_MeshTree* tree = GetActiveMeshTree();
  const TOGLrenderEngineClass* engineClass = GetViewEngineClass();
  if (tree != nullptr && engineClass != nullptr) {
    const TOGLrenderScheme scheme = engineClass->GetRenderScheme();
    const int32_t count = tree->GetMeshCount();
    for (int32_t k = 0; k < count; ++k) {
      TQGM_MeshTreeMesh* part = tree->GetMesh(k);
      // Each part owns a block of eight ids: part 0 starts at the base, part 3 at the base plus
      // 24. The offsets added to it here and in CollectOverlayModels have to stay below 8, or a
      // model would carry an id of the next part.
      const int32_t base = PartModelIdBase + 8 * k;
      // Two steps a part: its faces, then its edges.
      const auto placed = [this, count](int32_t steps) {
        if (PlacingProgress != nullptr)
          PlacingProgress->SetProgress(static_cast<int32_t>(int64_t{50} * steps / count),
                                       PlacingProgress->GetText());
      };
      placed(2 * k);
      // Must come first: before it a new part may have no mesh model to number and list.
      part->RebuildMeshModel(scheme);
      part->MeshModel->SetModelId(base);
      // The same model object can get a depth range in CollectOverlayModels while the special
      // highlight is held, so it is switched off again for the normal scene.
      part->MeshModel->SetDepthRangeEnabled(false);
      models->Add(part->MeshModel.get());
      if (TOGLOutboxModel* outbox = part->GetOutboxModel()) {
        outbox->SetModelId(base + OutboxModelOffset);
        outbox->SetDepthRangeEnabled(false);
        models->Add(outbox);
      }
      placed(2 * k + 1);
      part->RebuildEdgeModel(scheme);
      part->EdgeModel->SetModelId(base + EdgeModelOffset);
      part->EdgeModel->SetDepthRangeEnabled(false);
      models->Add(part->EdgeModel.get());
    }
  }
  GetCurrentEngine()->AddSceneModels(*models);
  // Models made in the loop do not yet have the part's matrix, colour and visibility, so this step
  // has to follow it.
  UpdatePartModels();
  return models;
}

TOGLmodelRBTree* TKorvaneModule_Default::CollectOverlayModels() {
  TOGLmodelRBTree* models = TKorvaneModule_OGL_Virtual::CollectOverlayModels();
  TQGM_MeshTree* tree = GetActiveMeshTree();
  const TOGLrenderEngineClass* engineClass = GetViewEngineClass();
  if (tree != nullptr && engineClass != nullptr) {
    const bool names = ConfigHandler().GetBool("default", "showpartnames");
    for (int32_t k = 0; k < tree->GetMeshCount(); ++k) {
      TQGM_MeshTreeMesh* part = tree->GetMesh(k);
      const int32_t base = PartModelIdBase + 8 * k;
      // While the special-highlight key is held the selection is drawn over everything.
      if (SpecialHighlight && part->Selected && part->MeshModel) {
        part->MeshModel->SetModelId(base);
        // Highlighted parts use the depths 0.66 to 1.0, markers and labels 0.33 to 0.66, so the
        // two groups do not mix. CollectSceneModels takes the range away again.
        part->MeshModel->SetDepthRange(0.66, 1.0);
        part->MeshModel->SetDepthRangeEnabled(true);
        models->Add(part->MeshModel.get());
        if (part->EdgeModel) {
          part->EdgeModel->SetModelId(base + EdgeModelOffset);
          part->EdgeModel->SetDepthRange(0.66, 1.0);
          part->EdgeModel->SetDepthRangeEnabled(true);
          models->Add(part->EdgeModel.get());
        }
      }
      if (TOGLMarkerModel* marker = part->GetMarkerModel()) {
        marker->SetModelId(base + MarkerModelOffset);
        marker->SetDepthRange(0.33, 0.66);
        marker->SetDepthRangeEnabled(true);
        models->Add(marker);
      }
      // With part names switched off, neither the name label nor the three dimension labels are
      // created or listed; the marker above does not depend on that setting.
      if (!names) continue;
      // Labels are made on first use and then reused. Creating one may yield null, in which case
      // the part goes without it.
      TOGLlabelModel* label = part->NameLabel ? part->NameLabel.get()
                                              : part->CreateNameLabel(engineClass->GetRenderScheme());
      if (label != nullptr) {
        label->SetModelId(base + NameLabelOffset);
        label->SetDepthRange(0.33, 0.66);
        label->SetDepthRangeEnabled(true);
        models->Add(label);
      }
      for (int32_t axis = 0; axis < 3; ++axis) {
        TOGLlabelModel* dimension = part->GetDimensionLabel(axis);
        if (dimension == nullptr) dimension = part->CreateDimensionLabel(axis, engineClass->GetRenderScheme());
        if (dimension == nullptr) continue;
        // The three axes take three ids in a row within the part's block, so no other offset may
        // fall on them.
        dimension->SetModelId(base + DimensionLabelOffset + axis);
        dimension->SetDepthRange(0.33, 0.66);
        dimension->SetDepthRangeEnabled(true);
        models->Add(dimension);
      }
    }
  }
  GetCurrentEngine()->AddOverlayModels(*models);
  if (InvalidPartLabel) models->Add(InvalidPartLabel.get());
  return models;
}

void TKorvaneModule_Default::UpdateRenderState() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  TOutboxRecord box;
  GetCurrentEngine()->GetPlatformOutbox(tree, 3, box);
  // Set before the base class's update, which thus runs with the box of the active tree and not
  // with that of the tree before it.
  SetSceneBox(box);
  TKorvaneModule_OGL_Virtual::UpdateRenderState();
  TOGLstate* state = GetOGLState();
  if (state == nullptr || GetBoxPlatform() == nullptr) return;
  TVector3d eye{}, target{}, up{};
  state->GetLookAt(eye, target, up);
  const bool fromAbove = eye.z > target.z;
  // Both are hidden first and the matching one is shown again below, so a change of platform type
  // cannot leave two on screen.
  GetBoxPlatform()->Visible = false;
  GetCylinderPlatform()->Visible = false;
  // Seen from above the plate is about 70 percent opaque (178 of 255), from below about 10 percent
  // (26), so that the parts can be seen through it.
  const uint32_t alpha = fromAbove ? 178u : 26u;
  // Replaces the top byte of the stored colour by the alpha value: 0x00C0C0C0 seen from above
  // becomes 0xB2C0C0C0.
  const uint32_t colour = (tree->BaseplateColor & 0xFFFFFFu) | (alpha << 24);
  // The setting can hide the platform only for an engine of type 0; with other types it is shown
  // regardless.
  const bool visible = tree->ShowPlatform || GetCurrentEngine()->GetEngineType() != 0;
  if (tree->PlatformType == 0) {
    TOGLCubePlatformModel& platform = *GetBoxPlatform();
    platform.SetFromOutbox({{0, 0, 0, 0},
                            {tree->PlatformSizeX, tree->PlatformSizeY, tree->PlatformSizeZ, 0}});
    platform.SetPlatformColor(colour);
    platform.SetShowCenterLines(ConfigHandler().GetBool("default", "showplatformcenterlines"));
    // An engine without transparency would draw the plate solid, and from below it would cover the
    // parts, so there it is left out.
    platform.SetPlateVisible(GetViewEngineClass()->SupportsTransparency() || fromAbove);
    platform.Visible = visible;
  } else {
    TOGLCylinderPlatformModel& platform = *GetCylinderPlatform();
    platform.SetFromOutbox({{0, 0, 0, 0},
                            {tree->PlatformSizeX, tree->PlatformSizeY, tree->PlatformSizeZ, 0}});
    platform.SetPlatformColor(colour);
    platform.Visible = visible;
  }
  UpdatePartModels();
  GetCurrentEngine()->UpdateRenderState(*state);
  PlaceInvalidPartLabel(*tree, *state);
}

void TKorvaneModule_Default::UpdatePartModels() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  // Configuration and colours are read once before the loop, as they are the same for each part.
  const TOGLconfig& config = GetOGLConfig();
  const bool colourTexture = ConfigHandler().GetBool("default", "showcolortexture");
  const bool grid = ConfigHandler().GetBool("default", "showgrid");
  const bool names = ConfigHandler().GetBool("default", "showpartnames");
  const auto highlight = static_cast<uint32_t>(
      ConfigHandler().GetColorManager().GetColor("default_highlightcolor"));
  const auto backFace = static_cast<uint32_t>(
      ConfigHandler().GetColorManager().GetColor("default_backfacecolor"));
  for (int32_t k = 0; k < tree->GetMeshCount(); ++k) {
    TQGM_MeshTreeMesh* part = tree->GetMesh(k);
    TOGLmatrix matrix;
    part->Matrix.GetDoubleArray(matrix);
    // Each model is tested on its own, because a part gets its models at different times and may
    // lack some of them here.
    if (TOGLmeshModel* model = part->MeshModel.get()) {
      model->ModelMatrix = matrix;
      model->Visible = part->Visible;
      // With the colour texture on, white wins even over the highlight colour, so a selected part
      // is then told by its frame and marker. Otherwise the highlight goes before the part's own
      // colour.
      model->SetColor(colourTexture    ? TOGLcolor4f{1, 1, 1, 1}
                      : part->Selected ? ColourOf(highlight, 1)
                                       : ColourOf(part->GetColor(), 1));
      model->SetTwoSided(config.highlightbackfaces);
      const TOGLcolor4f back = ColourOf(backFace, 1);
      model->SetBackColor({back[0], back[1], back[2]});
      // The flags are raised only if the mesh carries such data, so a part without colours or
      // texture coordinates is drawn in plain white.
      model->SetUseVertexColors(colourTexture && model->HasColors());
      model->SetUseTexture(colourTexture && model->HasTexCoords());
      // Mode 2 draws the triangle mesh, asked for by the global setting or by the part itself;
      // otherwise mode 1 is used.
      model->SetRenderMode(grid || part->GetShowTriangleMesh() ? 2 : 1);
    }
    if (TOGLOutboxModel* outbox = part->OutboxModel.get()) {
      outbox->SetOutbox(part->Outbox);
      part->OutboxMatrix.GetDoubleArray(outbox->ModelMatrix);
      // A hidden part shows nothing of itself, its selection frame included.
      outbox->Visible = part->Visible;
      outbox->SetPrimaryVisible(part->Selected, ColourOf(highlight, 1));
      outbox->SetSecondaryVisible(false, ColourOf(0x808080, 0.5f));
    }
    if (TOGLMarkerModel* marker = part->MarkerModel.get()) {
      marker->Position = part->Centre.GetRecord();
      marker->Visible = part->Selected && part->Visible;
      if (GetOGLState() != nullptr) marker->UpdateForView(*GetOGLState());
      marker->SetColor(ColourOf(highlight, 1));
    }
    if (TOGLlineModel* edges = part->EdgeModel.get()) {
      edges->ModelMatrix = matrix;
      edges->Visible = part->Visible && config.meshrenderedges;
    }
    if (TOGLlabelModel* label = part->NameLabel.get()) {
      label->Visible = names && part->Visible;
      if (GetOGLState() != nullptr && label->Visible) {
        // The offset is applied to a fresh placement. Without the update before it, the label
        // would move further with each call.
        label->UpdatePlacement(*GetOGLState());
        OffsetNameLabel(*label, *GetOGLState());
      }
    }
    for (int32_t axis = 0; axis < 3; ++axis)
      if (TOGLlabelModel* dimension = part->GetDimensionLabel(axis)) {
        // Stricter than the name label: the dimensions appear only on parts that are also
        // selected.
        dimension->Visible = names && part->Selected && part->Visible;
        if (GetOGLState() != nullptr && dimension->Visible) dimension->UpdatePlacement(*GetOGLState());
      }
  }
}

// ---------------------------------------------------------------------------------------------
// Group and unit commands.

void TKorvaneModule_Default::CreateNewGroup() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  // The new group goes below the current group, or below the root when there is none.
  TQGM_MeshTreeGroup* parent = GetCurrentGroup();
  if (parent == nullptr) parent = tree->GetRootGroup();
  const std::string base = Tr("DEFAULT_NEWGROUPBASENAME");
  std::string name;
  // Takes the lowest free number among the direct subgroups: with 1 and 3 in use it is 2. The loop
  // ends because the parent has a finite number of subgroups, each of which blocks one name at
  // most.
  for (int32_t n = 1;; ++n) {
    name = base + " " + std::to_string(n);
    bool taken = false;
    for (int32_t i = 0; i < parent->GetSubgroupCount() && !taken; ++i)
      taken = parent->GetSubgroup(i)->Name == name;
    if (!taken) break;
  }
  TQGM_MeshTreeGroup* group = parent->AddSubgroup(name);
  if (tree->GetTreeEntry() != nullptr) {
    // The row of the new group exists only after the rebuild, so the focus has to come second.
    // Without a section row the group is still created.
    tree->RebuildTreeEntry();
    tree->GetTreeEntry()->FocusGroup(group->GetID());
  }
}

void TKorvaneModule_Default::RemoveEmptyGroups() {
  if (TQGM_MeshTree* tree = GetActiveMeshTree()) {
    tree->GetRootGroup()->RemoveEmptySubgroups();
    tree->RebuildTreeEntry();
  }
}

void TKorvaneModule_Default::RebuildPartNumbers() {
  if (TQGM_MeshTree* tree = GetActiveMeshTree()) {
    // The numbering changes no rows, only what they show, so a repaint is enough and the tree is
    // not rebuilt.
    tree->RenumberParts();
    if (IQGM_KorvaneTreeMeshInterface* section = tree->GetTreeEntry()) section->RepaintTree();
  }
}

void TKorvaneModule_Default::ConvertUnits(float factor) {
  // Begin and finish enclose the scaling, so one undo state holds the matrices from before and
  // after. Both get the same flag as ScaleParts, which limits the change to the selected parts.
  BeginTransformUndo(true, 3);
  if (TQGM_MeshTree* tree = GetActiveMeshTree()) tree->ScaleParts(true, nullptr, factor, factor, factor);
  FinishTransformUndo(true);
  TKorvaneModule_Virtual::ResetInteraction();
  NeedsRepaint = true;
  RefreshSnapInAndFrames(false);
  ModuleEventHandler().CallSimple("dorender");
}

// ---------------------------------------------------------------------------------------------
// Events.

void TKorvaneModule_Default::RegisterEvents() {
  TModuleEventHandler& events = ModuleEventHandler();
  // Each event goes into the group "default", but the destructor frees them one by one by name. A
  // new event therefore also needs its name in EventNames, or its handler would outlive the module
  // it captures.
  const auto add = [&events](std::unique_ptr<TModuleEvent> event) {
    events.RegisterEvent(std::move(event), "default");
  };
  const auto simple = [&add](const char* name, std::function<void()> handler) {
    add(std::make_unique<TModuleSimpleEvent>(name, std::move(handler)));
  };
  const auto notify = [&add](const char* name, std::function<void(TObject*)> handler) {
    add(std::make_unique<TModuleNotifyEvent>(name, std::move(handler)));
  };
  const auto integer = [&add](const char* name, std::function<void(int32_t)> handler) {
    add(std::make_unique<TModuleIntValueEvent>(name, std::move(handler)));
  };
  simple("showcutoptions", [this] {
    if (SideFrame != nullptr) SideFrame->RefreshCutControls();
  });
  simple("showinformation", [this] {
    if (SideFrame != nullptr) SideFrame->RefreshInformation();
  });
  // The solidity and shell counts that waited for the first frame of new parts are known.
  simple("default_meshchecksdone", [this] { RefreshMeshChecks(); });
  simple("default_setfocustocurrentbauteilorgroup", [this] { FocusCurrentPartTreeEntry(); });
  // Registered with an empty handler, so a call by one of these names finds its event and does
  // nothing.
  for (const char* name :
       {"default_switchtocollisionmode", "default_switchto2dpackingmode",
        "default_switchto3dpackingmode", "default_switchtocheckingzremovability",
        "default_switchtocollisionmode_hiprecision"})
    simple(name, [] {});
  simple("default_applysettingstodefaulttree", [this] { ApplyPlatformSettingsToDefaultTree(); });
  simple("default_zoomtoselected", [this] { ZoomToSelection(); });
  simple("default_bauteilhassomehowchanged", [this] { MarkPartsChanged(); });
  // The volume cut is a tool of its own that plugs in as a snap-in.
  simple("default_switchtovolumecut", [this] { StartVolumeCut(); });
  simple("default_resetselection", [this] { ResetInteraction(); });
  simple("default_updatemenucheckboxes", [this] { UpdateMainMenuStates(); });
  simple("default_part_added_removed", [this] { RefreshAfterPartChange(); });
  simple("default_undo", [this] { UndoStep(); });
  simple("default_redo", [this] { RedoStep(); });
  notify("default_addbauteil", [this](TObject*) { AddPartsFromDialog(); });
  notify("default_menu_createnewgroup", [this](TObject*) { CreateNewGroup(); });
  notify("default_menu_removeemptygroups", [this](TObject*) { RemoveEmptyGroups(); });
  notify("default_menu_rebuildpartnumbers", [this](TObject*) { RebuildPartNumbers(); });
  notify("default_inchestomm", [this](TObject*) { ConvertUnits(InchesToMillimetres); });
  notify("default_mmtoinches", [this](TObject*) { ConvertUnits(MillimetresToInches); });
  notify("default_setlod", [this](TObject* sender) { ApplyLevelOfDetail(sender); });
  notify("default_mirrormodel", [this](TObject*) { ShowMirrorDialog(); });
  notify("default_clonemodel", [this](TObject*) { ClonePartsWithDialog(); });
  notify("default_invertnormals", [this](TObject*) { InvertSelectedParts(); });
  notify("default_deletebauteil", [this](TObject*) { DeleteSelectedParts(); });
  notify("default_deletegroup", [this](TObject*) { DeleteCurrentGroup(); });
  notify("default_dissolvegroup", [this](TObject*) { DissolveCurrentGroup(); });
  notify("default_renamemodel", [this](TObject*) { RenameCurrentPart(); });
  notify("default_renamegroup", [this](TObject*) { RenameCurrentGroup(); });
  notify("default_changecolor", [this](TObject*) { ChangePartColour(); });
  notify("default_changecolorgroup", [this](TObject*) { ChangeGroupColour(); });
  notify("default_showtrianglemesh", [this](TObject*) { ToggleTriangleMesh(); });
  const char* const selectionEvents[] = {"default_markallmodels", "default_marknomodels",
                                         "default_invertmarkedmodels"};
  // The position in the array is the kind passed on, so its order must match what ChangeSelection
  // expects. The loop variable is captured by value, which gives each handler its own number.
  for (int32_t kind = 0; kind < 3; ++kind)
    notify(selectionEvents[kind], [this, kind](TObject*) { ChangeSelection(kind); });
  const char* const visibilityEvents[] = {"default_showallmodels", "default_shownomodels",
                                          "default_invertvisiblemodels", "default_showselected",
                                          "default_hideselected", "default_hideunselected"};
  // The same holds here: the six names and the kinds of ChangeVisibility have to stay in step.
  for (int32_t kind = 0; kind < 6; ++kind)
    notify(visibilityEvents[kind], [this, kind](TObject*) { ChangeVisibility(kind); });
  for (const TExportEvent& e : ExportEvents)
    notify(e.Name, [this, id = e.WriterID](TObject*) { ExportParts(id); });
  notify("default_exportplatform", [this](TObject*) { ExportPlatformAsProject(); });
  notify("default_exportzephra", [this](TObject*) { ExportToCloud(); });
  for (const char* name : {"default_exportopenjob", "default_exportzpr", "default_exportvoxel"})
    notify(name, [](TObject*) {});
  notify("default_deletesection", [this](TObject*) { DeletePlatform(); });
  notify("default_loadadditionalwebstl", [this](TObject* sender) { LoadAdditionalWebSTL(sender); });
  notify("default_addmodulemenu", [this](TObject* sender) { AddModuleMenu(sender); });
  // The boolean workbench opens itself once it is part of the program.
  notify("default_booleanoperation", [this](TObject*) {
    TQGM_MeshTree* tree = GetActiveMeshTree();
    // The same test that enables the tool in the toolbar; it is repeated because the event can
    // also be called by name.
    if (tree == nullptr || !GetCurrentEngine()->AllowsOperation(1)) return;
    // Without the workbench the entry is disabled; a click that comes another way does nothing.
    if (ModuleFactoryRegistrator().FindFactory("boolean") == nullptr) return;
    if (tree->CountSelectedMeshes() > 0)
      ModuleEventHandler().QueueStringValue("activatemodule", "boolean");
    else
      ShowMessageDialog(Tr("BOOLEAN_NOPARTSSELECTED"), mtInformation, mbOK);
  });
  notify("default_slice_export", [this](TObject*) { SliceCurrentPart(); });
  notify("default_sliceselected", [this](TObject*) { SliceSelectedParts(); });
  // These two only set the part. The variant "default_setcurrentbauteil" below also focuses its
  // row and then gives the keyboard focus back.
  integer("default_setcurrentbauteilwithoutfocus", [this](int32_t id) { SetCurrentPart(id); });
  integer("default_setcurrentmesh", [this](int32_t id) { SetCurrentPart(id); });
  integer("default_setcurrentbauteil", [this](int32_t id) { FocusCurrentPart(id); });
  integer("default_setcurrentbauteiloption", [this](int32_t id) { SetCurrentPartOption(id); });
  integer("default_resetcachednetprojecttexture",
          [this](int32_t value) { SetWebProjectDisplayMode(value); });
  integer("default_setmeshtree", [this](int32_t id) { SetMeshTree(id); });
  integer("default_setcurrentmeshgroup", [this](int32_t id) { SetCurrentGroup(id); });
  integer("default_switchtotreesection", [this](int32_t id) {
    if (ModelTreeHandler == nullptr) return;
    if (auto* section = ModelTreeHandler->FindEntry<TKorvaneTreeEntry_Section_QGM_Meshes>(
            static_cast<uintptr_t>(id)))
      section->SelectNode();
  });
  add(std::make_unique<TModuleStringValueEvent>(
      "loadqoxlist", [this](const std::string& name) { LoadQoxList(name); }));
  add(std::make_unique<TModuleStringValueEvent>(
      "default_setorientation", [this](const std::string& name) { HandleOrientationCommand(name); }));
  // The entry last confirmed on the export dialog's OpenJob page; none before.
  add(std::make_unique<TModuleObjectEvent>("default_getopenjobparamset", []() -> TObject* {
    // The event carries a plain TObject pointer, hence the cast; a receiver should treat the entry
    // as read-only.
    return const_cast<TOpenJobParamEntry*>(GetConfirmedOpenJobParamEntry());
  }));
}

TDefaultModuleFrame* TKorvaneModule_Default::GetSideFrame() const { return SideFrame; }

void TKorvaneModule_Default::SetSideFrame(TDefaultModuleFrame* frame) { SideFrame = frame; }

bool TKorvaneModule_Default::PartKey(uint16_t key, uint32_t flags) {
  // Called with an active tree and at least one selected part; KeyDown checks both, and the tree
  // is used here without a test. Returns true when a shortcut matched and its change has been
  // made.
  const auto& shortcuts = TKeyboardShortCutHandler::GetInstance();
  TQGM_MeshTree* tree = GetActiveMeshTree();
  struct TMoveKey {
    TKeyboardShortCutType Action;
    float X, Y, Z;
  };
  static const TMoveKey MoveKeys[] = {
      {ksTranslatePlusX, 2, 0, 0},  {ksTranslateMinusX, -2, 0, 0}, {ksTranslatePlusY, 0, 2, 0},
      {ksTranslateMinusY, 0, -2, 0}, {ksTranslatePlusZ, 0, 0, 2},  {ksTranslateMinusZ, 0, 0, -2},
  };
  for (const TMoveKey& k : MoveKeys)
    if (shortcuts.IsShortcutPressed(k.Action, key, flags)) {
      // Each key press makes an undo state of its own, so a move by several presses is taken back
      // step by step.
      BeginTransformUndo(true, 1);
      tree->TranslateParts(true, k.X, k.Y, k.Z);
      FinishTransformUndo(true);
      return FinishPartKey();
    }
  struct TScreenKey {
    TKeyboardShortCutType Action;
    int32_t X, Y;
  };
  static const TScreenKey ScreenKeys[] = {{ksTranslateRight, 2, 0}, {ksTranslateLeft, -2, 0},
                                          {ksTranslateUp, 0, -2},  {ksTranslateDown, 0, 2}};
  // These keys move by two pixels as the mouse would, so the direction depends on the camera.
  // Screen coordinates grow downwards, which makes up negative. Without a view state there is no
  // camera and the key is left unused.
  for (const TScreenKey& k : ScreenKeys)
    if (shortcuts.IsShortcutPressed(k.Action, key, flags) && GetOGLState() != nullptr) {
      BeginTransformUndo(true, 1);
      tree->MoveSelectionByMouse(k.X, k.Y, *GetOGLState());
      FinishTransformUndo(true);
      return FinishPartKey();
    }
  struct TRotateKey {
    TKeyboardShortCutType Action;
    int32_t Axis;
    float Sign;
  };
  static const TRotateKey RotateKeys[] = {
      {ksRotatePartX, 0, 1},           {ksRotatePartY, 1, 1},           {ksRotatePartZ, 2, 1},
      {ksRotatePartCounterwiseX, 0, -1}, {ksRotatePartCounterwiseY, 1, -1},
      {ksRotatePartCounterwiseZ, 2, -1}};
  for (const TRotateKey& k : RotateKeys)
    if (shortcuts.IsShortcutPressed(k.Action, key, flags)) {
      TOutboxRecord box{};
      // The box of the selected parts together; its middle becomes the common centre, so the
      // selection turns as one body instead of each part about itself.
      tree->GetOutbox(true, false, box);
      // Each bound is halved before adding, which keeps the sum in range even for extreme values:
      // 10 and 30 give 5 + 15 = 20.
      const TMVector centre(box.Minimum.x / 2 + box.Maximum.x / 2,
                            box.Minimum.y / 2 + box.Maximum.y / 2,
                            box.Minimum.z / 2 + box.Maximum.z / 2);
      const TMVector axis(k.Axis == 0 ? 1 : 0, k.Axis == 1 ? 1 : 0, k.Axis == 2 ? 1 : 0);
      const float degrees =
          ConfigHandler().GetFloatDefault("setting_general", "rotationshortcutdegree", 45);
      // The counterclockwise entries carry the sign -1: with the default step of 45 they turn by
      // -45 degrees.
      RotatePartsAboutAxis(k.Axis, axis, centre, k.Sign * degrees, true, box);
      return FinishPartKey();
    }
  return false;
}

bool TKorvaneModule_Default::FinishPartKey() {
  ResetInteraction();
  // Only sets the flag; KeyDown renews the render state once at its end, however many steps asked
  // for it.
  NeedsRepaint = true;
  RefreshSnapInAndFrames(false);
  return true;
}

bool TKorvaneModule_Default::KeyDown(uint16_t& key, TShiftState shift) {
  bool result = TKorvaneModule_OGL_Virtual::KeyDown(key, shift);
  const auto& shortcuts = TKeyboardShortCutHandler::GetInstance();
  const uint32_t flags = GetShortcutModifierFlags(shift);
  // A consumed key (0) matches no further shortcut, not even one set to an unknown key name.
  const auto pressed = [&](TKeyboardShortCutType action) {
    return key != 0 && shortcuts.IsShortcutPressed(action, key, flags);
  };
  // Undo and redo end the handling here, and their result tells whether a step was really made.
  if (pressed(ksUndo)) return UndoStep();
  if (pressed(ksRedo)) return RedoStep();
  QWidget* focused = ModuleEventHandler().CallControl("getactivecontrol");
  const bool typing = IsTyping(focused);
  TQGM_MeshTree* tree = GetActiveMeshTree();
  // Part keys need mode 1, a selection and a focus outside text input, so that arrow keys or
  // letters typed into a field do not move parts.
  if (tree != nullptr && InteractionMode == 1 && !typing && tree->CountSelectedMeshes() > 0 &&
      PartKey(key, flags)) {
    // Marks the key as used, so the shortcuts below cannot react to the same press.
    key = 0;
    result = true;
  }
  // In the model tree the delete key removes the selected parts too.
  if (pressed(ksDeletePart) && (IsModelTreeView(focused) || !typing)) {
    // DeleteSelectedParts comes before the frames are refreshed, so they already show the scene
    // without the parts.
    DeleteSelectedParts();
    key = 0;
    RefreshSnapInAndFrames(false);
    result = true;
  }
  // Orientation keys work only with no focused control or with a list or tree focused; other
  // controls, such as buttons, keep them. The key is zeroed after the first match, so next and
  // previous cannot both act on one press.
  if (focused == nullptr || qobject_cast<QAbstractItemView*>(focused) != nullptr)
    for (const auto& [action, forward] :
         {std::pair{ksNextOrientation, true}, std::pair{ksPreviousOrientation, false}})
      if (pressed(action)) {
        // The step starts from the present orientation code and uses the same handler as the
        // "default_setorientation" event.
        HandleOrientationCommand(StepOrientation(GetOrientationCode(), forward));
        NeedsRepaint = true;
        result = true;
        key = 0;
      }
  if (pressed(ksDefaultSpecialHighlight)) {
    SpecialHighlight = true;
    result = true;
    // CollectOverlayModels adds the selected parts only while the flag is set, so the lists have
    // to be collected again to show them.
    UpdateEngineModelLists();
    NeedsRepaint = true;
  }
  if (key != 0) HandleZoomShortcuts(key, flags);
  if (ToolbarHandler != nullptr) {
    if (pressed(ksZoomMode)) SetModeFromToolbar("mode_zoom");
    if (pressed(ksSelectMode)) SetModeFromToolbar("mode_select");
  }
  // One update for whatever asked for it above. The flag is cleared before the update, so a
  // request made during it is kept for the next time.
  if (NeedsRepaint) {
    NeedsRepaint = false;
    UpdateRenderState();
    result = true;
  }
  return result;
}
