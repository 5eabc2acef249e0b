/*
 * Runs the mesh analysis workbench of the current part: it creates, shows, selects and deletes
 * analyses and forwards mouse, key and toolbar input to them. The module keeps no analysis itself.
 * It asks its parent module, the host, for the current part option, and that option holds the
 * analyzer, its own render state and one display per analysis, filed under the analysis id.
 * CreateAnalysis fills these in the order option, analysis, parameters, computation, display, and
 * its failure path takes them down again. Changes of option or result are announced through named
 * "partanalysis_" events, and the option is deselected before it is removed.
 */
#include "measure/ui/KorvaneModule_PartAnalysis.h"

#include "foundation/KeyboardShortcuts.h"
#include "foundation/ModalResults.h"
#include "foundation/OGLmodelRBTree.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "measure/MeshAnalysis.h"
#include "measure/ui/KorvaneTreeHandler_Option_PartAnalysis.h"
#include "measure/ui/MeasuredPartScene.h"
#include "measure/ui/ModuleOption_PartAnalysis.h"
#include "measure/ui/PartAnalysis_GUIHandler.h"
#include "measure/ui/WorkbenchToolMode.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLstate.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"

#include <QDialog>
#include <QMenu>

namespace {

TModuleEventHandler& Events() { return ModuleEventHandler(); }
std::string Tr(const std::string& key) { return StringResources().GetString(key); }

// The text of the failure, shown as it is in every language.
constexpr const char* AnalysisFailedText = "Error while initializing analysis.";

}  // namespace

TKorvaneModule_PartAnalysis::TKorvaneModule_PartAnalysis(TKorvaneModule_Virtual* parent)
    : TKorvaneModule_Bauteil_Virtual(parent, true) {}

TKorvaneModule_PartAnalysis::~TKorvaneModule_PartAnalysis() {
  ParameterDialog.reset();
  // The frame's handlers reach this module: it goes first.
  KeptFrame.reset();
}

// Null when the parent module does not implement the host interface. Callers test for this and
// then do nothing or fall back to the base class.
IDefaultModulePartInterface* TKorvaneModule_PartAnalysis::GetHost() const {
  return dynamic_cast<IDefaultModulePartInterface*>(GetParentModule());
}

// The cast also filters by kind: when the part's current option is something other than an
// analysis, the result is null, just as it is without a host. The pointer is looked up afresh on
// each call, so it follows a change of the current option at once.
TModuleOption_PartAnalysis* TKorvaneModule_PartAnalysis::GetCurrentOption() const {
  IDefaultModulePartInterface* host = GetHost();
  return host != nullptr ? dynamic_cast<TModuleOption_PartAnalysis*>(host->GetCurrentPartOption())
                         : nullptr;
}

TPartAnalysis_GUIHandler* TKorvaneModule_PartAnalysis::GetCurrentDisplay() const {
  TModuleOption_PartAnalysis* option = GetCurrentOption();
  return option != nullptr ? option->GetCurrentDisplay() : nullptr;
}

void TKorvaneModule_PartAnalysis::PartOptionChanged() {
  Events().CallSimple("partanalysis_showanalysis");
}

// The base class is activated and the frame requested before the display sets up its view. The
// event comes last, after ResetInteraction has run.
void TKorvaneModule_PartAnalysis::Activate() {
  TKorvaneModule_Bauteil_Virtual::Activate();
  Events().CallSimple("showcurrentframe");
  if (TPartAnalysis_GUIHandler* display = GetCurrentDisplay()) display->SetupView();
  ResetInteraction();
  Events().CallSimple("partanalysis_showanalysis");
}

void TKorvaneModule_PartAnalysis::Deactivate() {
  TKorvaneModule_Bauteil_Virtual::Deactivate();
  if (TPartAnalysis_GUIHandler* display = GetCurrentDisplay()) display->SetupView();
  Events().CallSimple("partanalysis_showanalysis");
}

// With an analysis current, the option's own render state stands in for the module's.
// ZoomToOption, which works through this method, therefore changes the view stored in the option.
TOGLstate* TKorvaneModule_PartAnalysis::GetOGLState() const {
  if (TModuleOption_PartAnalysis* option = GetCurrentOption()) return &option->GetRenderState();
  return TKorvaneModule_Bauteil_Virtual::GetOGLState();
}

// The option adds its models to the collection the base class returned, so the part's models and
// the analysis models end up in one tree.
TOGLmodelRBTree* TKorvaneModule_PartAnalysis::CollectSceneModels() {
  TOGLmodelRBTree* models = TKorvaneModule_Bauteil_Virtual::CollectSceneModels();
  if (TModuleOption_PartAnalysis* option = GetCurrentOption()) option->AddModelsToScene(models);
  return models;
}

// The display is told of the view change after the base class has updated the state.
void TKorvaneModule_PartAnalysis::UpdateRenderState() {
  TKorvaneModule_Bauteil_Virtual::UpdateRenderState();
  if (TPartAnalysis_GUIHandler* display = GetCurrentDisplay()) display->ViewChanged();
}

// ---- mouse -----------------------------------------------------------------------------------

bool TKorvaneModule_PartAnalysis::DblClick(TRectangleSelection* selection) {
  // MouseDown consumes this flag: the next press still reaches the base class but is not forwarded
  // to the analysis as a click.
  SkipNextMouseDown = true;
  return TKorvaneModule_Bauteil_Virtual::DblClick(selection);
}

bool TKorvaneModule_PartAnalysis::MouseDown(TRectangleSelection* selection, TMouseButton button,
                                            TShiftState shift, int32_t x, int32_t y) {
  // Recomputed at each press and before the base class handles it, so a right press or a press in
  // select mode clears a zoom rectangle mode left from earlier.
  ZoomRectangleMode = button == mbLeft && ToolMode == ToolZoom;
  const bool result = TKorvaneModule_Bauteil_Virtual::MouseDown(selection, button, shift, x, y);
  Events().CallNotify("setactivecontrol", nullptr);
  // The flag covers a single press. It is tested after the base call, so navigation and focus
  // handling still take place for the skipped press.
  if (SkipNextMouseDown) {
    SkipNextMouseDown = false;
    return result;
  }
  TModuleOption_PartAnalysis* option = GetCurrentOption();
  if (option != nullptr && button == mbLeft && ToolMode == ToolSelect) option->ForwardClick(x, y);
  return result;
}

bool TKorvaneModule_PartAnalysis::MouseMove(TRectangleSelection* selection, TShiftState shift,
                                            int32_t x, int32_t y) {
  const bool handled = TKorvaneModule_Bauteil_Virtual::MouseMove(selection, shift, x, y);
  // The render state is refreshed only for moves the base class used, which spares the display a
  // ViewChanged for plain hovering.
  if (handled) UpdateRenderState();
  return handled;
}

bool TKorvaneModule_PartAnalysis::KeyDown(uint16_t& key, TShiftState shift) {
  const bool result = TKorvaneModule_Bauteil_Virtual::KeyDown(key, shift);
  // While a text field has the focus, the undo key is left to the field and no analysis option is
  // undone.
  if (EditControlHasFocus()) return result;
  // The undo key reaches this workbench's history of created options, not the parts workspace's
  // behind it; the redo key finds nothing to redo here.
  if (key != 0 && TKeyboardShortCutHandler::GetInstance().IsShortcutPressed(
                      ksUndo, key, GetShortcutModifierFlags(shift))) {
    // Zeroing the key marks it as used, even when UndoStep finds nothing, so that the parts
    // workspace does not undo one of its own steps instead.
    key = 0;
    return UndoStep() || result;
  }
  return result;
}

// ---- tools, menus and bars -------------------------------------------------------------------

void TKorvaneModule_PartAnalysis::SetToolMode(uint8_t mode) {
  SwitchToolMode(*this, mode, mode == ToolZoom ? 5 : 0);
}

// Without a current analysis option the result is a default constructed box, which
// SetCurrentOption then also stores as the scene box.
TOutboxRecord TKorvaneModule_PartAnalysis::GetOptionOutbox() const {
  TModuleOption_PartAnalysis* option = GetCurrentOption();
  return option != nullptr ? option->GetMeshContainer().GetOutbox() : TOutboxRecord{};
}

// Fits the view to the option's own mesh container, whereas the toolbar's "zoom_model" button uses
// the scene box. SetCurrentOption sets that scene box from the same container.
void TKorvaneModule_PartAnalysis::ZoomToOption() {
  const TOutboxRecord box = GetOptionOutbox();
  if (TOGLstate* state = GetOGLState()) {
    state->ZoomToOutbox(box, 0.03);
    UpdateRenderState();
  }
}

void TKorvaneModule_PartAnalysis::AddIcons() {
  TKorvaneModule_Bauteil_Virtual::AddIcons();
  if (IconList == nullptr) return;
  for (const char* name : {"zoom_model", "mode_zoom", "mode_select", "tool_remove_analysis"})
    IconList->AddResourceIcon(name);
}

void TKorvaneModule_PartAnalysis::BuildToolbar() {
  TKorvaneModule_Bauteil_Virtual::BuildToolbar();
  if (ToolbarHandler == nullptr) return;
  TModuleToolbarHandlerBar* bar =
      ToolbarHandler->GetOrAddBar("tools", "TOOLBARHINT_TOOLS", GetModuleId(), 2);
  bar->AddButton("zoom_model", "zoom_model",
                 [this](TObject*) { ZoomToBox(GetSceneBox(), 0, 500); },
                 "TOOLBARHINT_PARTANALYSIS_ZOOM_PART");
  bar->AddCheckButton("mode_zoom", "mode_zoom", [this](TObject*) { SetToolMode(ToolZoom); }, true,
                      "TOOLBARHINT_PARTANALYSIS_MODE_ZOOM", false);
  bar->AddSpacer();
  bar->AddCheckButton("mode_select", "mode_select", [this](TObject*) { SetToolMode(ToolSelect); },
                      true, "TOOLBARHINT_PARTANALYSIS_MODE_SELECT", false);
}

void TKorvaneModule_PartAnalysis::UpdateToolbarStates() {
  TKorvaneModule_Bauteil_Virtual::UpdateToolbarStates();
  if (ToolbarHandler == nullptr) return;
  ToolbarHandler->SetButtonChecked("mode_zoom", ToolMode == ToolZoom);
  ToolbarHandler->SetButtonChecked("mode_select", ToolMode == ToolSelect);
}

void TKorvaneModule_PartAnalysis::BuildMainMenu() {
  TKorvaneModule_Bauteil_Virtual::BuildMainMenu();
  if (MainMenuTree == nullptr) return;
  // Shared closing step for menu actions that change the view: it requests a redraw and brings the
  // checked states of toolbar and menu up to date.
  const auto finish = [this] {
    NeedsRender = true;
    Events().CallSimple("dorender");
    UpdateToolbarStates();
    UpdateMainMenuStates();
  };
  AddMainMenuEntry("view\\zoom\\view", "MENU_PARTANALYSIS_MODE_ZOOM",
                   [this](TObject*) { SetToolMode(ToolZoom); }, "mode_zoom", 0, 1000000);
  // The position is looked up from the "view" entry, so that entry has to be added first.
  AddMainMenuEntry("view\\zoom\\model", "MENU_PARTANALYSIS_ZOOM_PART",
                   [this, finish](TObject*) {
                     ZoomToOption();
                     finish();
                   },
                   "zoom_model", 0, GetMainMenuIndex("view\\zoom\\view", false));
}

// ---- options and results ---------------------------------------------------------------------

void TKorvaneModule_PartAnalysis::RemoveOptionAndSelectPart() {
  // Used when the last result is gone. The host removes the option and then focuses the part's
  // tree entry, so the selection does not stay on the removed option.
  IDefaultModulePartInterface* host = GetHost();
  if (host == nullptr) return;
  host->RemoveCurrentPartOption();
  host->FocusCurrentPartTreeEntry();
}

// An id of 0 deselects: GetCurrentOption then returns null and the method ends after storing an
// empty scene box. Both deletion paths that call RemoveOption rely on this.
void TKorvaneModule_PartAnalysis::SetCurrentOption(int32_t optionId) {
  IDefaultModulePartInterface* host = GetHost();
  if (host == nullptr) return;
  // The host tells its child modules, this one fires "partanalysis_showanalysis".
  host->SetCurrentPartOption(optionId);
  // Has to follow the switch, because GetOptionOutbox reads the option that is current now.
  SetSceneBox(GetOptionOutbox());
  TModuleOption_PartAnalysis* option = GetCurrentOption();
  if (option == nullptr) return;
  // The display options are applied and the view is reset only when the option was last set up for
  // another engine. Reselecting an option on the same engine keeps its view.
  if (TOGLrenderEngine* engine = GetEngine(); engine != nullptr && option->GetRenderEngine() != engine) {
    option->ApplyDisplayOptions(engine);
    ResetView(GetSceneBox(), 500);
  }
  // The render state belongs to the option and not to the screen, so it takes over the present
  // screen size each time the option becomes current.
  if (OGLScreen != nullptr) option->GetRenderState().SetViewportFromScreen(*OGLScreen);
  UpdateEngineModelLists();
  UpdateRenderState();
}

// Adds one analysis to the current part. The sender's Tag names the analysis type; the parameter
// dialog, if the type has one, runs before anything is created, so cancelling it leaves the part
// unchanged.
void TKorvaneModule_PartAnalysis::CreateAnalysis(TObject* sender) {
  ParameterDialog.reset();
  IDefaultModulePartInterface* host = GetHost();
  TModuleOptionHandler* options = host != nullptr ? host->GetCurrentPartOptions() : nullptr;
  if (options == nullptr) return;
  const TMeshAnalysisRegistrator& registry = MeshAnalysisRegistrator();
  const TMeshAnalysisClass* analysisClass = nullptr;
  if (const auto* item = dynamic_cast<const TWorkAroundMenuItem*>(sender))
    analysisClass = registry.FindClass(item->Tag);
  // The type is chosen in three steps: the one named by the menu item, else the registered general
  // type, else the general class itself. A sender that is no menu item thus starts the general
  // analysis.
  const TMeshAnalysisClass general = TMeshAnalysis_Default::Class();
  if (analysisClass == nullptr) analysisClass = registry.FindClass(general.TypeID);
  if (analysisClass == nullptr) analysisClass = &general;
  const TPartAnalysis_GUIHandlerClass* displayClass =
      PartAnalysisGUIHandlers().FindByTypeID(analysisClass->TypeID);
  if (displayClass == nullptr || !analysisClass->Enabled) return;
  ParameterDialog = displayClass->CreateParameterDialog();
  IPartAnalysisParameterSource* parameters = nullptr;
  if (ParameterDialog) {
    if (ParameterDialog->exec() != QDialog::Accepted) return;
    // Points into the dialog, so ParameterDialog has to stay alive until the parameters are
    // applied. It stays null for a type without a dialog, and the analysis then keeps its initial
    // values.
    parameters = dynamic_cast<IPartAnalysisParameterSource*>(ParameterDialog.get());
  }
  TModuleOption_PartAnalysis* option = nullptr;
  TMeshAnalysis* analysis = nullptr;
  try {
    // A part's analyses share one option. A second analysis finds the existing option here and
    // skips the creation and its undo state, so undo steps count options and not single analyses.
    option = dynamic_cast<TModuleOption_PartAnalysis*>(
        options->FindOptionOfClass(TModuleOption_PartAnalysis::Class()));
    if (option == nullptr) {
      TModuleOptionMeshContainer container;
      host->AddCurrentPartToContainer(container);
      option = dynamic_cast<TModuleOption_PartAnalysis*>(
          options->GetOrAddOption(TModuleOption_PartAnalysis::Class(), &container));
      if (TQGM_MeshTree* tree = host->GetActiveMeshTree()) {
        (new TQMS_UndoManagerState_PartAnalysis_CreateOption(*GetUndoManager(),
                                                             tree->AssociatedUUID, *option))
            ->Push();
        Events().CallSimple("korvane_updateundomenu");
      }
    }
    analysis = &option->GetAnalyzer().AddAnalysis(*analysisClass);
    // Screen and parameters are set before Compute, which needs its inputs in place.
    if (auto* user = dynamic_cast<IPartAnalysisScreenUser*>(analysis)) user->SetScreen(OGLScreen);
    if (parameters != nullptr) parameters->ApplyParameters(*analysis);
    analysis->Compute([this](const std::string& text) { SetStatus(0, text); });
    TOGLrenderEngine* engine = GetEngine();
    std::unique_ptr<TPartAnalysis_GUIHandler> display = displayClass->Create(
        *analysis, &option->GetRenderState(), engine != nullptr ? engine->GetClass().GetRenderScheme() : 0);
    display->AddPlatformModel(nullptr);
    // The display is filed under the analysis id. RemoveResult, the failure path and the selection
    // of a result all use this same id.
    option->Displays[analysis->GetId()] = std::move(display);
    // The tree entry is refreshed first so that the new option and result can be found below it.
    host->RefreshMeshTreeEntry();
    if (auto* entry = dynamic_cast<TKorvaneTreeOptionEntry_PartAnalysis*>(
            host->FindCurrentPartTreeChild(static_cast<uintptr_t>(option->GetId()))))
      FocusAnalysisResultEntry(entry, analysis->GetId());
    UpdateRenderState();
  } catch (const std::exception&) {
    // Undoes a partly built analysis. The display goes before the analysis because it was created
    // on a reference to it. For example, if the first analysis of a part fails, the count drops
    // from 1 to 0 and the option is removed too; with an earlier analysis present it drops from 2
    // to 1 and the option stays.
    if (option != nullptr && analysis != nullptr) {
      const int32_t id = analysis->GetId();
      option->Displays.erase(id);
      option->GetAnalyzer().DeleteAnalysis(id);
      if (option->GetAnalyzer().GetCount() == 0) {
        SetCurrentOption(0);
        options->RemoveOption(option);
      }
      Events().CallSimple("partanalysis_showanalysis");
    }
    ShowMessageDialog(AnalysisFailedText, mtError, mbOK);
  }
}

// Undoes the newest created option and asks for a redraw. False means there was nothing to undo,
// and KeyDown then returns the base class's result.
bool TKorvaneModule_PartAnalysis::UndoStep() {
  if (!UndoNewestCreatedOption(*GetUndoManager())) return false;
  NeedsRender = true;
  Events().CallSimple("dorender");
  return true;
}

void TKorvaneModule_PartAnalysis::DeleteAnalysisOption() {
  IDefaultModulePartInterface* host = GetHost();
  TModuleOptionHandler* options = host != nullptr ? host->GetCurrentPartOptions() : nullptr;
  TModuleOption_PartAnalysis* option = GetCurrentOption();
  if (options == nullptr || option == nullptr) return;
  // The option was fetched above because GetCurrentOption returns null from here on. Deselecting
  // first keeps the host from holding a removed option as current.
  SetCurrentOption(0);
  options->RemoveOption(option);
  Events().CallSimple("partanalysis_showanalysis");
  host->FocusCurrentPartTreeEntry();
}

// Accepts three kinds of sender: the tool button, the toolbar's drop-down entry or the menu
// itself. The menu is rebuilt on each call, so it reflects which analysis types are enabled at
// that moment.
void TKorvaneModule_PartAnalysis::FillAnalysisPopup(TObject* sender) {
  QMenu* menu = nullptr;
  auto* button = dynamic_cast<TPNGToolButtonWrapper*>(sender);
  if (button != nullptr)
    menu = button->menu();
  else if (auto* entry = dynamic_cast<TModuleToolbarHandlerDropDownButton*>(sender))
    menu = entry->DropdownMenu;
  else
    menu = dynamic_cast<QMenu*>(sender);
  if (menu == nullptr) return;
  menu->clear();
  const TMeshAnalysisRegistrator& registry = MeshAnalysisRegistrator();
  int added = 0;
  for (int32_t i = 0; i < registry.GetCount(); ++i) {
    const TMeshAnalysisClass& kind = registry.GetClass(i);
    if (!kind.Enabled) continue;
    auto* item = new TWorkAroundMenuItem(menu);
    item->setText(QString::fromStdString(Tr(kind.Description)));
    item->Tag = kind.TypeID;
    // The menu is cleared when it opens next: the event gets an item of its own.
    QObject::connect(item, &QAction::triggered, [typeId = kind.TypeID] {
      auto sender = std::make_shared<TWorkAroundMenuItem>(nullptr);
      // CreateAnalysis reads the type from this Tag, so the new item has to carry the same id as
      // the clicked one.
      sender->Tag = typeId;
      Events().QueueNotify("partanalysis_createnew", sender);
    });
    menu->addAction(item);
    ++added;
  }
  // With no enabled type the menu shows a single notice, which has no action connected to it.
  if (added == 0) {
    auto* item = new TWorkAroundMenuItem(menu);
    item->setText(QString::fromStdString(Tr("PARTANALYSIS_NOANALYSISAVAILABLE")));
    menu->addAction(item);
  }
  if (button != nullptr && !menu->isVisible()) button->showMenu();
}

// Stores the id in the option, then brings the tree selection and the engine's models into line
// with it. The closing event is fired even without a current option.
void TKorvaneModule_PartAnalysis::SetCurrentAnalysisResult(int32_t analysisId) {
  if (TModuleOption_PartAnalysis* option = GetCurrentOption()) {
    option->CurrentResultId = analysisId;
    if (IDefaultModulePartInterface* host = GetHost())
      if (auto* entry = dynamic_cast<TKorvaneTreeOptionEntry_PartAnalysis*>(
              host->FindCurrentPartTreeChild(static_cast<uintptr_t>(option->GetId()))))
        SelectAnalysisResultEntry(entry, analysisId);
    UpdateEngineModelLists();
    UpdateRenderState();
  }
  Events().CallSimple("partanalysis_selectcurrentresult");
}

void TKorvaneModule_PartAnalysis::DeleteAnalysisResult(int32_t analysisId) {
  TModuleOption_PartAnalysis* option = GetCurrentOption();
  if (option == nullptr) return;
  option->RemoveResult(analysisId);
  Events().CallSimple("partanalysis_showanalysis");
  if (IDefaultModulePartInterface* host = GetHost())
    if (auto* entry = dynamic_cast<TKorvaneTreeOptionEntry_PartAnalysis*>(
            host->FindCurrentPartTreeChild(static_cast<uintptr_t>(option->GetId()))))
      entry->Refresh();
  // As long as analyses remain, the first one in Displays becomes the current result. Deleting the
  // last one brings the count to 0 and removes the whole option, so an empty option is not left in
  // the tree.
  if (option->GetAnalyzer().GetCount() > 0) {
    if (!option->Displays.empty()) SetCurrentAnalysisResult(option->Displays.begin()->first);
  } else {
    RemoveOptionAndSelectPart();
  }
}

