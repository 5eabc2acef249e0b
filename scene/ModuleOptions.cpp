// Module options, their handler and the option-class registrator.
#include "scene/ModuleOptions.h"

#include "foundation/CrashLogger.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/XmlNode.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLstate.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "view/ViewState.h"

#include <algorithm>
#include <charconv>

namespace {

// Creates, finds, saves and restores the options that a handler owns. Loading runs from the
// handler to the registrator, which maps an element's numeric name to an option class, and on to
// that class, which fills a mesh container and builds the option around it. An element that cannot
// become an option stays in the handler as XML and goes back into the next save. Option classes
// therefore have to be registered before a handler loads, or their elements are only carried
// along.
constexpr int32_t WarningCategoryGeneral = 4096;

// The type id an element names: its name as a decimal integer, -1 when it is not one.
int32_t TypeIdOfName(const std::string& name) {
  int32_t id = -1;
  const char* end = name.data() + name.size();
  auto [ptr, error] = std::from_chars(name.data(), end, id);
  // The ptr == end test refuses trailing characters: "7" gives 7, while "7a" and a number too
  // large for int32_t give -1.
  return error == std::errc() && ptr == end && !name.empty() ? id : -1;
}

void LogWarning(const std::string& text) {
  // Without a crash logger the warning is dropped, so loading works the same in a process that has
  // none.
  if (TCrashLogger* logger = GetCrashLogger())
    logger->AddWarning(text, WarningCategoryGeneral, true, 3, false);
}

}  // namespace

bool TModuleOptionClass::QueryOptionFlag() const { return false; }

std::unique_ptr<TModuleOption> TModuleOptionClass::CreateFromXML(
    const TXMLNode& node, TObject*, const TModuleOptionMeshContainer* fallback,
    TModuleOptionHandler* owner) const {
  TModuleOptionMeshContainer meshes;
  // A "meshcontainer" child wins over the fallback even when it holds no mesh. With neither, the
  // option starts without parts.
  if (const TXMLNode* container = node.FindChild("meshcontainer", false))
    meshes.LoadFromXML(*container);
  else if (fallback != nullptr)
    meshes.Assign(*fallback);
  // The container is a local of this call, so the option has to copy its entries, as the base
  // constructor does with Assign, and must not keep the pointer.
  std::unique_ptr<TModuleOption> option = Create(&meshes, owner);
  const std::string uuid = node.ReadString("uuid", "");
  // An element without a UUID keeps the new one that the constructor made.
  if (!uuid.empty()) option->UUID = TUUID::CreateFromString(uuid);
  return option;
}

TModuleOption::TModuleOption(const TModuleOptionMeshContainer* meshSource,
                             TModuleOptionHandler* owner)
    : UUID(TUUID::CreateNew()), Id(TInternalIDGenerator::NewID()),
      MeshContainer(std::make_unique<TModuleOptionMeshContainer>()), Owner(owner),
      UndoManager(std::make_unique<TQMS_UndoManager>()),
      RenderState(std::make_unique<TOGLstate>()) {
  if (meshSource != nullptr) MeshContainer->Assign(*meshSource);
  RenderState->SetLightCount(1);
  if (const TOGLscreen* screen = TOGLrenderEngineRegistry::GetScreen())
    RenderState->SetViewportFromScreen(*screen);
  // The first view is set from a fixed box of 100 units a side, not from the box of the parts.
  const TOutboxRecord box = {{0, 0, 0, 0}, {100, 100, 100, 0}};
  RenderState->SetViewToOutbox({-1, -1, 0.75}, {0, 0, 1}, 0.03, box);
}

TModuleOption::~TModuleOption() {
  // The members are released by hand so that they are gone before OnDestroy runs. The subclass
  // part is destroyed by then too, so the callback may use the pointer to identify the option but
  // must not ask it for its container, models or render state.
  MeshContainer.reset();
  RenderState.reset();
  MeshModels.clear();
  EdgeModels.clear();
  UndoManager.reset();
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      // A display that fails to let go of the option must not stop its destruction.
    }
    OnDestroy = nullptr;
  }
}

void TModuleOption::SaveToXML(TXMLNode& node, TObject*) {
  node.WriteString("uuid", UUID.ToString(), true);
  MeshContainer->SaveToXML(*node.GetOrAddChild("meshcontainer"));
}

bool TModuleOption::HasDescription() { return false; }
void TModuleOption::RefreshOption() {}
void TModuleOption::AddMesh(const TModuleOptionMeshContainer*) {}

TMMatrix TModuleOption::GetMesh() {
  if (MeshContainer->GetCount() != 1) throw EKorvane("Multiple Meshes in Container!");
  return MeshContainer->GetEntry(0)->Matrix;
}

int32_t TModuleOption::GetMeshCount() { return MeshContainer->GetCount(); }

void TModuleOption::AddModelsToScene(TOGLmodelRBTree*) {}
void TModuleOption::AddOverlayModelsToScene(TOGLmodelRBTree*) {}

void TModuleOption::ApplyDisplayOptions(TOGLrenderEngine* engine) {
  // A null engine is stored as well, which detaches the option from its engine while models made
  // earlier stay in the lists.
  RenderEngine = engine;
  if (engine == nullptr) return;
  const TOGLrenderScheme scheme = engine->GetClass().GetRenderScheme();
  for (int32_t i = 0; i < MeshContainer->GetCount(); ++i) {
    const TModuleOptionMeshContainerEntry& entry = *MeshContainer->GetEntry(i);
    TOGLmatrix placement;
    entry.Matrix.GetDoubleArray(placement);
    // The manager entry's model is copied because id and placement belong to this entry, while
    // several entries may refer to one mesh.
    auto meshModel =
        std::make_unique<TOGLmeshModel>(entry.MeshEntry->GetOGLMeshModel(scheme, false));
    // Even ids are meshes and odd ids are edges, so entry 3 gets 6 and 7 and id / 2 leads back to
    // the entry. A second call hands out the same ids again.
    meshModel->SetModelId(2 * i);
    meshModel->SetLightingEnabled(true);
    meshModel->ModelMatrix = placement;
    auto edgeModel = std::make_unique<TOGLlineModel>(entry.MeshEntry->GetOGLEdgeModel(scheme));
    edgeModel->ModelMatrix = placement;
    edgeModel->SetModelId(2 * i + 1);
    MeshModels.push_back(std::move(meshModel));
    EdgeModels.push_back(std::move(edgeModel));
  }
}

void TModuleOptionRegistrator::RegisterClass(const TModuleOptionClass& optionClass) {
  if (FindClass(optionClass.GetOptionType()) != nullptr)
    throw EKorvane("analyzer class already registered!");
  // Only the address is kept, so the class object has to live as long as the registrator.
  Classes.push_back(&optionClass);
}

const TModuleOptionClass* TModuleOptionRegistrator::FindClass(int32_t typeId) const {
  for (const TModuleOptionClass* optionClass : Classes)
    if (optionClass->GetOptionType() == typeId) return optionClass;
  return nullptr;
}

TModuleOptionRegistrator& ModuleOptionRegistrator() {
  // Built on first use, so classes can register during static initialisation, whatever the order
  // of the source files.
  static TModuleOptionRegistrator registrator;
  return registrator;
}

TModuleOptionHandler::TModuleOptionHandler(TObject* owner)
    : UUID(TUUID::CreateNew()), ViewState(std::make_unique<TViewState>()), Owner(owner) {}

TModuleOptionHandler::~TModuleOptionHandler() = default;

TModuleOption* TModuleOptionHandler::GetOrAddOption(const TModuleOptionClass& optionClass,
                                                    const TModuleOptionMeshContainer* meshSource) {
  TModuleOption* existing = FindOptionOfClass(optionClass);
  // A class that allows several options gets a new one on each call. Otherwise the parts go to the
  // existing option's AddMesh, which ignores them unless the subclass overrides it.
  if (existing == nullptr || optionClass.QueryOptionFlag()) {
    Options.push_back(optionClass.Create(meshSource, this));
    return Options.back().get();
  }
  existing->AddMesh(meshSource);
  return existing;
}

TModuleOption* TModuleOptionHandler::FindOptionOfClass(
    const TModuleOptionClass& optionClass) const {
  // IsInstance accepts subclasses too, so this may return an option with another type id than the
  // class asked for; FindOptionOfType compares the exact id.
  for (const auto& option : Options)
    if (optionClass.IsInstance(*option)) return option.get();
  return nullptr;
}

TModuleOption* TModuleOptionHandler::FindOptionOfType(int32_t typeId) const {
  for (const auto& option : Options)
    if (option->GetClass().GetOptionType() == typeId) return option.get();
  return nullptr;
}

TModuleOption* TModuleOptionHandler::FindOptionByID(int32_t id) const {
  for (const auto& option : Options)
    if (option->GetId() == id) return option.get();
  return nullptr;
}

TModuleOption* TModuleOptionHandler::FindOptionByUUID(const TUUID& uuid) const {
  if (uuid.IsEqual(TUUID())) return nullptr;
  for (const auto& option : Options)
    if (option->UUID.IsEqual(uuid)) return option.get();
  return nullptr;
}

int32_t TModuleOptionHandler::RemoveOption(TModuleOption* option) {
  // The pointer is compared but not followed, so a null or outdated one simply gives -1.
  auto it = std::find_if(Options.begin(), Options.end(),
                         [option](const auto& o) { return o.get() == option; });
  if (it == Options.end()) return -1;
  const auto index = static_cast<int32_t>(it - Options.begin());
  Options.erase(it);
  return index;
}

TModuleOption* TModuleOptionHandler::GetOption(int32_t index) const {
  // A negative index turns into a huge size_t, so at() raises std::out_of_range for it as for one
  // past the end.
  return Options.at(static_cast<size_t>(index)).get();
}

void TModuleOptionHandler::Clear() {
  Options.clear();
  Unparsed.clear();
}

void TModuleOptionHandler::AddDescriptions(std::vector<std::string>& lines) {
  for (const auto& option : Options)
    if (option->HasDescription()) lines.push_back(option->GetDescription());
}

void TModuleOptionHandler::RefreshOptionsOfType7() {
  for (const auto& option : Options)
    if (option->GetClass().GetOptionType() == 7) option->RefreshOption();
}

void TModuleOptionHandler::SaveToXML(TXMLNode& node, TObject* context) {
  for (const auto& option : Options)
    option->SaveToXML(*node.AddChild(std::to_string(option->GetClass().GetOptionType())), context);
  // Kept elements go behind the options, so one that stood between two options comes after both in
  // the saved project.
  for (const auto& kept : Unparsed) node.AddChild(kept->Name)->Assign(*kept);
  node.WriteString("uuid", UUID.ToString(), true);
  if (!ViewState->NeverStored) ViewState->SaveToXML(*node.GetOrAddChild("viewportstatus"));
}

void TModuleOptionHandler::LoadFromXML(const TXMLNode& node, TObject* context,
                                       const TModuleOptionMeshContainer* fallback) {
  Clear();
  const std::string uuid = node.ReadString("uuid", "");
  if (!uuid.empty()) UUID = TUUID::CreateFromString(uuid);
  // A camera read back is saved again.
  if (const TXMLNode* status = node.FindChild("viewportstatus", false))
    if (ViewState->LoadFromXML(*status)) ViewState->NeverStored = false;
  for (int i = 0; i < node.GetChildCount(); ++i) {
    const TXMLNode& child = *node.GetChild(i);
    // Both were read above; taken as options they would end up in Unparsed with a warning.
    if (child.Name == "uuid" || child.Name == "viewportstatus") continue;
    const TModuleOptionClass* optionClass =
        ModuleOptionRegistrator().FindClass(TypeIdOfName(child.Name));
    std::string failure = "no option class is registered for it";
    if (optionClass != nullptr) {
      try {
        // The option is complete before it is appended, so a failure leaves Options as it was and
        // the loop goes on with the next child.
        Options.push_back(optionClass->CreateFromXML(child, context, fallback, this));
        continue;
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
    // The element is copied because the node belongs to the caller.
    Unparsed.push_back(std::make_unique<TXMLNode>(child));
    LogWarning("module option \"" + child.Name + "\" kept unread: " + failure);
  }
}
