// The module handler.
#include "shell/KorvaneModuleHandler.h"

#include "foundation/KorvaneException.h"
#include "render/OpenGL.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "shell/DragDropHandler.h"
#include "shell/KorvaneModule.h"
#include "shell/KorvaneTree.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "shell/ViewPort.h"

#include <algorithm>
#include <utility>

namespace {

struct TRegisteredHook {
  int32_t Id;
  TModelTreeHook Hook;
};

// The static lives inside the function, so the first call builds the list; a hook added from
// another file's static initializer still finds a finished vector.
std::vector<TRegisteredHook>& Hooks() {
  static std::vector<TRegisteredHook> hooks;
  return hooks;
}

// A copy, so that a hook may add or remove hooks while it runs.
std::vector<TModelTreeHook> CurrentHooks() {
  std::vector<TModelTreeHook> hooks;
  for (const TRegisteredHook& registered : Hooks()) hooks.push_back(registered.Hook);
  return hooks;
}

}  // namespace

int32_t AddModelTreeHook(TModelTreeHook hook) {
  // The counter rises before it is used, so the first id is 1, and removing a hook does not give
  // its id back: after adding 1 and 2 and removing 2, the next id is 3.
  static int32_t lastId = 0;
  Hooks().push_back({++lastId, std::move(hook)});
  return lastId;
}

void RemoveModelTreeHook(int32_t id) {
  std::erase_if(Hooks(), [id](const TRegisteredHook& registered) { return registered.Id == id; });
}

// The static's initializer runs on the first call and later calls skip it. A module handler that
// already exists by then gets no Attach, because Attach is run from the constructor.
void InstallMeshTreeListener() {
  static const bool installed = [] {
    AddModelTreeHook({[](TKorvaneTreeHandler* tree) { MeshTreeHandler().SetListenerList(tree); },
                      [] {
                        if (TQGM_MeshTreeHandler* handler = FindMeshTreeHandler())
                          handler->SetListenerList(nullptr);
                      },
                      [] { FreeMeshTreeHandler(); }});
    return true;
  }();
  (void)installed;
}

TKorvaneModuleHandler::TKorvaneModuleHandler(QWidget* toolbarHost, QTreeView* modelTreeControl,
                                             QMenu* viewPopupMenu,
                                             TModuleContentFrameHandler* contentFrameHandler)
    : ToolbarHost(toolbarHost), ModelTreeControl(modelTreeControl), ViewPopupMenu(viewPopupMenu),
      ContentFrameHandler(contentFrameHandler) {
  // The icon list comes first because the menus, the tool bars and the model tree are all given
  // its plain pointer.
  IconList = std::make_unique<TModuleIconList>();
  MainMenuTree = std::make_unique<TModuleMainMenuTree>(IconList.get());
  MainMenuTree->OnClick = [this](TObject* sender) { OnMainMenuClick(sender); };
  PopupMenuTreeList = std::make_unique<TModulePopupMenuTreeList>(IconList.get());
  // Without a host both tool-bar objects stay null, so the methods below test ToolbarHandler
  // before they use it.
  if (ToolbarHost != nullptr) {
    ToolbarHostWrapper = std::make_unique<TJvControlBarWrapper>(ToolbarHost);
    ToolbarHandler = std::make_unique<TModuleToolbarHandler>(ToolbarHostWrapper.get(),
                                                             IconList.get());
    ToolbarHandler->OnClick = [this](TObject* sender) { OnToolbarButtonClick(sender); };
  }
  ModelTreeHandler = std::make_unique<TKorvaneTreeHandler>();
  // The view is attached before the hooks run, so that AddEntry can already expand rows in it for
  // entries that a hook adds.
  if (ModelTreeControl != nullptr) ModelTreeHandler->AttachView(ModelTreeControl);
  ModelTreeHandler->IconList = IconList.get();
  for (const TModelTreeHook& hook : CurrentHooks())
    if (hook.Attach) hook.Attach(ModelTreeHandler.get());
  DragDropHandler = std::make_unique<TDragDropHandler>();
}

TKorvaneModuleHandler::~TKorvaneModuleHandler() {
  // One copy serves both loops: a hook removed while the handler is taken apart still gets its
  // Release after its Detach, and one added meanwhile gets neither.
  const std::vector<TModelTreeHook> hooks = CurrentHooks();
  // The menus and the tool-bar handler go before the icon list they point to, and the tool-bar
  // handler before the host wrapper it was built on.
  MainMenuTree.reset();
  DragDropHandler.reset();
  PopupMenuTreeList.reset();
  ToolbarHandler.reset();
  ToolbarHostWrapper.reset();
  // Destructors do not throw: a failing hook must not stop the modules from being freed.
  for (const TModelTreeHook& hook : hooks) {
    try {
      if (hook.Detach) hook.Detach();
    } catch (...) {
    }
  }
  // The tree handler outlives the icon list, so its pointer is cleared before the list is freed.
  ModelTreeHandler->IconList = nullptr;
  IconList.reset();
  // Cleared before the loop, so that no module counts as active while the others are being freed.
  // Deactivate is not called on this path.
  ActiveModule = nullptr;
  // The modules keep only plain references to the shared objects and do not use them when freed;
  // their tree entries go with the tree handler after them.
  while (!Modules.empty()) RemoveModule(Modules.front().get());
  ModelTreeHandler.reset();
  for (const TModelTreeHook& hook : hooks) {
    try {
      if (hook.Release) hook.Release();
    } catch (...) {
    }
  }
}

TKorvaneModule_Virtual* TKorvaneModuleHandler::FindModule(
    const TKorvaneModuleClass& moduleClass) const {
  for (const auto& module : Modules)
    if (moduleClass.IsInstance(*module)) return module.get();
  return nullptr;
}

TKorvaneModule_Virtual* TKorvaneModuleHandler::AddModule(const TKorvaneModuleClass& moduleClass,
                                                         TKorvaneModule_Virtual* parent) {
  // The test goes through FindModule, so an existing module of a subclass also blocks adding its
  // base class.
  if (FindModule(moduleClass) != nullptr) throw EKorvane("Module already registered!");
  Modules.push_back(moduleClass.Create(parent));
  // The plain pointer stays good when the vector grows, because the vector moves the owning
  // pointers and not the modules.
  TKorvaneModule_Virtual* module = Modules.back().get();
  // Each shared object is handed over just before the step that builds on it, so a module's
  // AddIcons must not count on the menu tree, tool bars or model tree set further down.
  // ToolbarHandler may be null here, and BuildToolbar is called all the same.
  module->IconList = IconList.get();
  module->DragDropHandler = DragDropHandler.get();
  module->AddIcons();
  IconList->IconsChanged();
  module->MainMenuTree = MainMenuTree.get();
  module->BuildMainMenu();
  module->PopupMenuTreeList = PopupMenuTreeList.get();
  module->BuildPopupMenus();
  module->ToolbarHandler = ToolbarHandler.get();
  module->BuildToolbar();
  module->ModelTreeHandler = ModelTreeHandler.get();
  module->SetupModelTree();
  module->ViewPopupMenu = ViewPopupMenu;
  if (FirstModule == nullptr) FirstModule = module;
  return module;
}

TKorvaneModule_Virtual* TKorvaneModuleHandler::GetModule(int32_t index) const {
  // An index outside the list throws std::out_of_range; a negative one does too, since -1 becomes
  // a huge size_t.
  return Modules.at(static_cast<size_t>(index)).get();
}

// The old module is switched off before the new one is switched on. The module must not be null
// while another one is active, as it is used without a test.
void TKorvaneModuleHandler::ActivateModule(TKorvaneModule_Virtual* module) {
  if (module != ActiveModule) {
    if (ActiveModule != nullptr) {
      ActiveModule->Deactivate();
      ActiveModule->SetActive(false);
    }
    TKorvaneModule_Virtual* previous = ActiveModule;
    try {
      // Set before Activate, so that code run from there already gets the new module from
      // GetActiveModule.
      ActiveModule = module;
      module->SetActive(true);
      module->Activate();
      module->UpdateDepthRange();
    } catch (const std::exception&) {
      // The previous module comes back; a failure there passes on.
      module->SetActive(false);
      // If no module was active before, none is active now.
      ActiveModule = previous;
      if (previous != nullptr) {
        previous->Activate();
        previous->SetActive(true);
      }
    }
    // Runs after success and after a fallback alike, so the menus and bars match whichever module
    // ended up active.
    RebuildMenusAndToolbars();
    // The module that was asked for, also when its activation failed.
    module->UpdateToolbarStates();
  }
  ModuleEventHandler().CallSimple("updatestatusbar");
}

void TKorvaneModuleHandler::ActivateModuleOfClass(const TKorvaneModuleClass& moduleClass) {
  TKorvaneModule_Virtual* module = FindModule(moduleClass);
  if (module == nullptr) throw EKorvane("Module does not exist.");
  ActivateModule(module);
}

void TKorvaneModuleHandler::RebuildMenusAndToolbars() {
  MainMenuTree->ClearActiveOwners();
  if (ToolbarHandler) ToolbarHandler->HideAllBars();
  // Walks from the active module up through its parents. With an active module C under a parent P,
  // C is marked with true and P with false, and entries of other modules stay cleared.
  for (TKorvaneModule_Virtual* m = ActiveModule; m != nullptr; m = m->GetParentModule()) {
    MainMenuTree->MarkOwnerActive(m->GetModuleId(), m == ActiveModule);
    if (ToolbarHandler) ToolbarHandler->ShowBarsOfModule(m->GetModuleId(), m == ActiveModule);
  }
  MainMenuTree->SyncMenuItems();
  if (ToolbarHandler) ToolbarHandler->ArrangeBars();
}

void TKorvaneModuleHandler::OnMainMenuClick(TObject* sender) {
  auto* item = dynamic_cast<TMenuTreeEntryItem*>(sender);
  if (ActiveModule == nullptr || item == nullptr) return;
  for (int32_t i = 0; i < MainMenuTree->GetEntryCount(); ++i) {
    TModuleMenuTreeEntry* entry = MainMenuTree->GetEntry(i);
    if (entry->GetMenuItem() == item) {
      // The click goes to the active module even when the entry belongs to one of its ancestors.
      // The return right after it keeps the loop from going on over a tree that MenuClick may have
      // changed.
      ActiveModule->MenuClick(entry);
      return;
    }
  }
}

void TKorvaneModuleHandler::OnToolbarButtonClick(TObject* sender) {
  auto* button = dynamic_cast<TPNGToolButtonWrapper*>(sender);
  if (!ToolbarHandler || ActiveModule == nullptr || button == nullptr) return;
  if (TModuleToolbarHandlerEntry* entry = ToolbarHandler->FindEntryForButton(button->Tag))
    ActiveModule->ToolbarButtonClick(entry->Bar->Name, entry->Name);
}

void TKorvaneModuleHandler::SetViewportRect(int32_t left, int32_t top, int32_t width,
                                            int32_t height) {
  // The modules that are not active are sized too, so that one activated later already has the
  // current rectangle.
  for (const auto& module : Modules) {
    module->GetViewPort()->SetPosition(left, top);
    module->GetViewPort()->SetSize(width, height);
  }
}

void TKorvaneModuleHandler::RenderActiveModule(TOpenGLWrapper*) {
  // Clears the GL error flag also when rendering raises.
  struct TClearGLError {
    // The object is made ahead of the early return, so this runs without an active module as well.
    ~TClearGLError() { ogl::glGetError(); }
  } clearError;
  if (ActiveModule == nullptr) return;
  ActiveModule->GetViewPort()->ApplyProjection();
  ActiveModule->GetViewPort()->ApplyModelView();
  ActiveModule->Render();
}

// Renders with the matrices in force, since the view port's projection and model view are not
// applied here.
void TKorvaneModuleHandler::RepaintActiveModule() {
  if (ActiveModule != nullptr) ActiveModule->Render();
}

void TKorvaneModuleHandler::Idle(bool& done) {
  // Events may change the active module, so ActiveModule is read after the queue has run. With
  // none active, done keeps the caller's value.
  ModuleEventHandler().ProcessQueue();
  if (ActiveModule != nullptr) ActiveModule->Idle(done);
}

void TKorvaneModuleHandler::AfterStartupAll() {
  // AfterStartup must not add or remove modules, because that would invalidate this loop over the
  // vector.
  for (const auto& module : Modules) module->AfterStartup();
}

// The destructor does not call this, so it has to be called while the modules still exist.
void TKorvaneModuleHandler::BeforeDestroyAll() {
  for (const auto& module : Modules) module->BeforeDestroy();
}

bool TKorvaneModuleHandler::IsAnyModuleModified() const {
  return std::any_of(Modules.begin(), Modules.end(),
                     [](const auto& module) { return module->IsModified(); });
}

// Works depth first: for a parent P with children A and B the order is B, A, P. Counting down
// keeps the remaining indexes right if a freed child leaves its parent's list.
void TKorvaneModuleHandler::RemoveModule(TKorvaneModule_Virtual* module) {
  for (int32_t i = module->GetChildModuleCount() - 1; i >= 0; --i)
    RemoveModule(module->GetChildModule(i));
  if (ActiveModule == module) ActiveModule = nullptr;
  if (FirstModule == module) FirstModule = nullptr;
  // Searched after the children are gone, because their removal shifts the vector and would
  // invalidate an earlier iterator. A module that is not in the list is not freed.
  auto it = std::find_if(Modules.begin(), Modules.end(),
                         [module](const auto& m) { return m.get() == module; });
  if (it != Modules.end()) Modules.erase(it);
}
