// Repair actions, scripts, the script handler and the registrator.
#include "repair/ui/RepairActions.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/ParallelParts.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "foundation/XmlNode.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "repair/ui/RepairActionTypes.h"
#include "shell/PlainText.h"

#include <algorithm>

// ---- options --------------------------------------------------------------------------------

std::string TRepairActionOption::GetCaption() const {
  return CaptionKey.empty() ? std::string() : StringResources().GetString(CaptionKey);
}

// The "type" text is not read here: it had to be known earlier, because LoadOptionsFromXML uses it
// to choose which subclass to construct. A new kind of option only supplies LoadValue and
// GetValueText; the id is handled here for all kinds.
void TRepairActionOption::LoadFromXML(const TXMLNode& element) {
  Id = element.ReadInteger("id");
  LoadValue(element);
}

void TRepairActionOption::SaveToXML(TXMLNode& element) const {
  element.WriteString("type", GetTypeName(), false);
  element.WriteString("id", IntToStr(Id), false);
  element.WriteString("value", GetValueText(), false);
}

void TRepairActionOption_Integer::LoadValue(const TXMLNode& element) {
  Value = element.ReadInteger("value");
}

std::string TRepairActionOption_Integer::GetValueText() const { return IntToStr(Value); }

void TRepairActionOption_Boolean::LoadValue(const TXMLNode& element) {
  Value = element.ReadInteger("value") == 1;
}

// Writes exactly the digits LoadValue tests for. Any other integer in a file, such as 2 or -1,
// reads as false and is written back as 0.
std::string TRepairActionOption_Boolean::GetValueText() const { return Value ? "1" : "0"; }

void TRepairActionOption_Float::LoadValue(const TXMLNode& element) {
  Value = static_cast<float>(element.ReadFloat("value"));
}

std::string TRepairActionOption_Float::GetValueText() const {
  return FloatToStr(static_cast<double>(Value));
}

void TRepairActionOption_String::LoadValue(const TXMLNode& element) {
  Value = element.ReadValue("value");
}

namespace {

// The id 0 is only a placeholder that LoadFromXML overwrites straight after. The texts must stay
// equal to what each class's GetTypeName returns, or options saved by one would be skipped when
// read again.
std::unique_ptr<TRepairActionOption> NewOptionOfType(const std::string& type) {
  if (type == "integer") return std::make_unique<TRepairActionOption_Integer>(0);
  if (type == "boolean") return std::make_unique<TRepairActionOption_Boolean>(0);
  if (type == "float") return std::make_unique<TRepairActionOption_Float>(0);
  if (type == "string") return std::make_unique<TRepairActionOption_String>(0);
  return nullptr;
}

// The option as the kind an action expects of its id.
template <class TOption>
TOption* TakeAs(TRepairActionOption* option) {
  // dynamic_cast of a null pointer gives null, so an option that FindOption did not find raises
  // the same error as one of the wrong kind.
  auto* typed = dynamic_cast<TOption*>(option);
  if (typed == nullptr) throw EConvertError("Invalid class typecast");
  return typed;
}

}  // namespace

// ---- actions --------------------------------------------------------------------------------

void TRepairAction::SaveToXML(TXMLNode& element) const {
  element.WriteString("type", IntToStr(GetClassID()), false);
  for (const auto& option : Options) option->SaveToXML(*element.AddChild("option"));
}

// Appends without clearing, so it belongs on an action that has no options yet. On one made with
// its defaults, the file's options would land behind them, and FindOption, which returns the first
// match, would keep finding the defaults.
void TRepairAction::LoadOptionsFromXML(const TXMLNode& element) {
  for (int i = 0; i < element.GetChildCount(); ++i) {
    const TXMLNode& child = *element.GetChild(i);
    if (child.Name != "option") continue;
    const TXMLNode* type = child.FindChild("type", false);
    // A missing or unknown type only drops this option, while a known type with a missing id or
    // value raises out of the whole load.
    if (type == nullptr) continue;
    std::unique_ptr<TRepairActionOption> option = NewOptionOfType(type->Value);
    if (!option) continue;
    option->LoadFromXML(child);
    Options.push_back(std::move(option));
  }
  // Has to come last: the actions look up and check their options here, so the list must already
  // be complete.
  AfterOptionsLoaded();
}

TRepairActionOption* TRepairAction::GetOption(int32_t index) const {
  if (index < 0 || index >= GetOptionCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Options[static_cast<size_t>(index)].get();
}

TRepairActionOption* TRepairAction::FindOption(int32_t id) const {
  for (const auto& option : Options)
    if (option->Id == id) return option.get();
  return nullptr;
}

void TRepairAction::AddOption(std::unique_ptr<TRepairActionOption> option) {
  Options.push_back(std::move(option));
}

std::unique_ptr<TRepairAction> TRepairActionClass::CreateFromXML(const TXMLNode& element) const {
  // Starts from an action without default options, so that those in the file are the only ones. If
  // reading them raises, the unique_ptr frees the half-read action.
  std::unique_ptr<TRepairAction> action = CreateEmpty();
  action->LoadOptionsFromXML(element);
  return action;
}

// ---- scripts --------------------------------------------------------------------------------

TRepairActionList::~TRepairActionList() = default;

std::string TRepairActionList::GetName() const {
  return FileName.empty() ? StringResources().GetString(Name) : Name;
}

TRepairAction* TRepairActionList::GetAction(int32_t index) const {
  if (index < 0 || index >= GetActionCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Actions[static_cast<size_t>(index)].get();
}

// Keeps each action's Index equal to its position. Whatever inserts, removes or reorders entries
// of Actions must end with this call.
void TRepairActionList::Renumber() {
  for (size_t i = 0; i < Actions.size(); ++i) Actions[i]->Index = static_cast<int32_t>(i);
}

void TRepairActionList::InsertAction(std::unique_ptr<TRepairAction> action, int32_t index) {
  // Set before the move below, which leaves the action pointer empty.
  action->Owner = this;
  // An index equal to the count is allowed through to insert, where it means the end. With 3
  // actions, 3 inserts at the end, while 4 and -1 take the append branch to the same place.
  if (index < 0 || index > GetActionCount())
    Actions.push_back(std::move(action));
  else
    Actions.insert(Actions.begin() + index, std::move(action));
  Renumber();
}

void TRepairActionList::DeleteAction(int32_t index) {
  if (index >= 0 && index < GetActionCount()) Actions.erase(Actions.begin() + index);
  Renumber();
}

void TRepairActionList::MoveAction(int32_t target, int32_t source) {
  const int32_t count = GetActionCount();
  // The target may equal the count, since it names a gap between actions, but the source must be
  // an existing action.
  if (source < 0 || source >= count || target < 0 || target > count || target == source) {
    Renumber();
    return;
  }
  // Taken out of its slot first, because erasing the slot while it still held the action would
  // destroy it.
  std::unique_ptr<TRepairAction> action = std::move(Actions[static_cast<size_t>(source)]);
  Actions.erase(Actions.begin() + source);
  // Erasing the source shifts everything behind it down by one, so a target further back has to
  // shift too. In A B C D, moving source 0 to target 3 leaves B C D and inserts at 2, giving B C A
  // D. Moving source 3 to target 1 needs no correction and gives A D B C.
  const int32_t place = source > target ? target : target - 1;
  Actions.insert(Actions.begin() + place, std::move(action));
  Renumber();
}

void TRepairActionList::Clear() { Actions.clear(); }

void TRepairActionList::Execute(TProgressHandler* progress, TModuleOption_MeshRepair& repair) {
  // The actions' passes over the mesh follow one another closely.
  const parallelparts::TPassSeries series;
  const auto count = static_cast<int32_t>(Actions.size());
  for (int32_t k = 0; k < count; ++k) {
    // Progress is optional. The value pushed is the percentage at which this action's share ends:
    // with 4 actions 25, 50, 75 and 100. The count cannot be zero inside the loop, so the division
    // is defined.
    if (progress != nullptr)
      progress->PushInterval(static_cast<float>(k + 1) * 100.0f / static_cast<float>(count));
    // Passes false for refresh, so the actions leave the view alone and the single refresh after
    // the loop covers them all. An empty script still gets that refresh.
    Actions[static_cast<size_t>(k)]->Execute(progress, repair, false);
    if (progress != nullptr) progress->PopInterval();
  }
  repair.RefreshRepairView();
}

void TRepairActionList::SaveToXML(TXMLNode& element) const {
  // Stores the shown name, so a built-in script is written with its translated text rather than
  // its key. That fits the reading side, where a script with a file name shows Name unchanged.
  element.WriteString("name", GetName(), true);
  for (const auto& action : Actions) action->SaveToXML(*element.AddChild("repair"));
}

void TRepairActionList::LoadFromXML(const TXMLNode& element) {
  Name = element.ReadString("name", "");
  for (int i = 0; i < element.GetChildCount(); ++i) {
    const TXMLNode& child = *element.GetChild(i);
    if (child.Name != "repair") continue;
    const int32_t classId = child.ReadInteger("type");
    const TRepairActionClass* actionClass = RepairActionRegistrator().FindClass(classId);
    if (actionClass == nullptr) continue;
    std::unique_ptr<TRepairAction> action = actionClass->CreateFromXML(child);
    // CreateFromXML knows nothing of the script, so the owner has to be set here, as InsertAction
    // does for added actions.
    action->Owner = this;
    Actions.push_back(std::move(action));
  }
  Renumber();
}

void TRepairActionList::SaveToFile(const std::string& fileName, bool writeCopy) {
  TXMLFile document(false);
  document.Root->Name = "repairlist";
  SaveToXML(*document.Root);
  document.SaveToFile(fileName, true);
  // Reached only when the write did not raise, so a failed save leaves the script with the file
  // name it had.
  if (!writeCopy) FileName = fileName;
}

void TRepairActionList::LoadFromFile(const std::string& fileName) {
  // Read into a script of its own: a file that fails half-way must not leave this script
  // empty or partly read under the user's file name, where a later save would overwrite it.
  TRepairActionList loaded;
  {
    TUniCodeFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
    TXMLFile document(stream, stream.GetSize(), false, false);
    loaded.LoadFromXML(*document.Root);
  }
  // Checked before any member is assigned. A file whose "repair" elements all have unknown class
  // ids ends up here as well, since those are skipped while reading.
  if (loaded.Actions.empty())
    throw EKorvane("The file " + IsolatedText(fileName) + " holds no repair action.");
  Name = loaded.Name;
  FileName = fileName;
  Actions = std::move(loaded.Actions);
  // The actions still point to the local script that read them, which is destroyed on return, so
  // each must be given its new owner.
  for (const auto& action : Actions) action->Owner = this;
  Renumber();
}

// ---- handler --------------------------------------------------------------------------------

TRepairActionHandler::~TRepairActionHandler() = default;

TRepairActionList* TRepairActionHandler::AdoptScript(std::unique_ptr<TRepairActionList> script) {
  Scripts.push_back(std::move(script));
  // Current is a plain pointer to the script object, not into the vector, so it stays valid when
  // Scripts grows and its unique_ptrs move.
  if (Current == nullptr) Current = Scripts.back().get();
  return Scripts.back().get();
}

TRepairActionList* TRepairActionHandler::AddScript(bool makeCurrent) {
  Scripts.push_back(std::make_unique<TRepairActionList>());
  TRepairActionList* script = Scripts.back().get();
  if (Current == nullptr || makeCurrent) Current = script;
  return script;
}

TRepairActionList* TRepairActionHandler::GetScript(int32_t index) const {
  if (index < 0 || index >= GetScriptCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Scripts[static_cast<size_t>(index)].get();
}

void TRepairActionHandler::SelectScript(int32_t index) {
  if (index >= 0 && index < GetScriptCount()) Current = Scripts[static_cast<size_t>(index)].get();
}

void TRepairActionHandler::DeleteCurrentScript() {
  if (Current != nullptr && !Current->FileName.empty()) {
    // The search compares with Current, so it must run before Current is cleared. Clearing comes
    // before the erase, which destroys the script and would otherwise leave Current dangling.
    auto it = std::find_if(Scripts.begin(), Scripts.end(),
                           [this](const auto& script) { return script.get() == Current; });
    Current = nullptr;
    if (it != Scripts.end()) Scripts.erase(it);
  }
  if (Current == nullptr && !Scripts.empty()) Current = Scripts.front().get();
}

namespace {

// Relies on the action having been made with its default options: were either id absent, TakeAs
// would raise.
void SetStitching(TRepairAction& action, float tolerance, bool ignoreOrientation) {
  TakeAs<TRepairActionOption_Float>(action.FindOption(TRepairAction_Stitching::ToleranceId))
      ->Value = tolerance;
  TakeAs<TRepairActionOption_Boolean>(
      action.FindOption(TRepairAction_Stitching::IgnoreOrientationId))
      ->Value = ignoreOrientation;
}

}  // namespace

void TRepairActionHandler::AddDefaultScripts() {
  const TRepairActionRegistrator& registrator = RepairActionRegistrator();
  auto add = [&](TRepairActionList& script, int32_t classId) {
    // CreateAction gives nullptr for an unregistered id and the result is dereferenced at once, so
    // the ids used below must all be registered.
    std::unique_ptr<TRepairAction> action = registrator.CreateAction(classId);
    // Taken before the pointer is moved into the script. The reference stays good because only the
    // ownership moves, not the action itself.
    TRepairAction& added = *action;
    script.InsertAction(std::move(action), -1);
    return &added;
  };

  // Becomes the current script only if the handler had none. Each call of AddDefaultScripts adds
  // another pair, as nothing checks for existing ones.
  TRepairActionList& standard = *AddScript(false);
  standard.Name = "MESHREPAIR_DEFAULTAUTOREPAIR1";
  // Replaces the tolerance from the settings with a fixed 0.01 and respects orientation. The
  // second stitching below uses the same tolerance but ignores orientation, after double faces and
  // flipped triangles have been dealt with.
  SetStitching(*add(standard, 1), 0.01f, false);
  add(standard, 3);
  add(standard, 5);
  add(standard, 2);
  add(standard, 3);
  SetStitching(*add(standard, 1), 0.01f, true);
  add(standard, 2);
  add(standard, 4);
  // Keeps the border volume its action took from the settings when made, unlike the stitching
  // steps.
  add(standard, 7);

  TRepairActionList& simple = *AddScript(false);
  simple.Name = "MESHREPAIR_DEFAULTAUTOREPAIR2";
  add(simple, 2);
  add(simple, 3);
  add(simple, 4);
}

// ---- registrator ----------------------------------------------------------------------------

void TRepairActionRegistrator::RegisterClass(const TRepairActionClass& actionClass) {
  if (FindClass(actionClass.GetClassID()) != nullptr)
    throw EKorvane("Repair action class ID " + std::to_string(actionClass.GetClassID()) +
                   " already registered!");
  // Keeps only the address, so the class object must outlive the registrator. The order of
  // registration is the order GetClass counts in.
  Classes.push_back(&actionClass);
}

const TRepairActionClass* TRepairActionRegistrator::FindClass(int32_t classId) const {
  for (const TRepairActionClass* actionClass : Classes)
    if (actionClass->GetClassID() == classId) return actionClass;
  return nullptr;
}

std::unique_ptr<TRepairAction> TRepairActionRegistrator::CreateAction(int32_t classId) const {
  const TRepairActionClass* actionClass = FindClass(classId);
  return actionClass != nullptr ? actionClass->Create() : nullptr;
}

const TRepairActionClass* TRepairActionRegistrator::GetClass(int32_t index) const {
  // Gives nullptr for a bad index, where GetAction and GetScript raise, so callers have to test
  // the result.
  if (index < 0 || index >= GetClassCount()) return nullptr;
  return Classes[static_cast<size_t>(index)];
}

TRepairActionRegistrator& RepairActionRegistrator() {
  // Built on the first call, and the language guarantees this happens once even when threads race
  // for it. The classes are registered on the local object, because calling
  // RepairActionRegistrator in here would re-enter its own initialisation.
  static TRepairActionRegistrator registrator = [] {
    TRepairActionRegistrator made;
    made.RegisterClass(TRepairAction_Stitching::Class());
    made.RegisterClass(TRepairAction_CloseAllHoles::Class());
    made.RegisterClass(TRepairAction_CloseTrivialHoles::Class());
    made.RegisterClass(TRepairAction_FixFlippedTriangles::Class());
    made.RegisterClass(TRepairAction_RemoveDoubleFaces::Class());
    made.RegisterClass(TRepairAction_RemoveGhostShells::Class());
    made.RegisterClass(TRepairAction_InvertShellsWithNegativeVolume::Class());
    made.RegisterClass(TRepairAction_RemoveDegeneratedFaces::Class());
    return made;
  }();
  return registrator;
}
