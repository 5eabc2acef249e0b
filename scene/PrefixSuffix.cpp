// The naming templates of derived parts and the process-wide handler.
#include "scene/PrefixSuffix.h"

#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"

#include <initializer_list>

namespace {

// One naming template. KeySuffix completes the string keys of its default texts, and Params lists
// the inserted values in the order they appear in the name.
struct TTemplateRow {
  const char* OperationName;
  const char* CaptionKey;
  const char* KeySuffix;
  std::initializer_list<int32_t> Params;
};

constexpr int32_t Name = PrefixSuffixParamPartName;
constexpr int32_t Number = PrefixSuffixParamNumber;
constexpr int32_t Count = PrefixSuffixParamCount;

// The row order is the index order of GetEntity. Operation names must be unique, because AddEntity
// throws on a repeated one and the handler could then not be built.
const TTemplateRow TemplateRows[] = {
    {"meshrepair", "SETTING_PREFIXSUFFIX_MESHREPAIR", "MESHREPAIR", {Name}},
    {"labeling", "SETTING_PREFIXSUFFIX_LABELING", "LABELING", {Name}},
    {"extractpart", "SETTING_PREFIXSUFFIX_EXTRACTPART", "EXTRACTPART", {Name}},
    {"mirrorpart", "SETTING_PREFIXSUFFIX_MIRRORPART", "MIRRORPART", {Name}},
    {"invertpart", "SETTING_PREFIXSUFFIX_INVERTPART", "INVERTPART", {Name}},
    {"hollowpart", "SETTING_PREFIXSUFFIX_HOLLOWPART", "HOLLOWPART", {Name}},
    {"zcompensation", "SETTING_PREFIXSUFFIX_ZCOMPENSATION", "ZCOMPENSATION", {Name}},
    {"inneroffset", "SETTING_PREFIXSUFFIX_INNEROFFSET", "INNEROFFSET", {Name}},
    {"outeroffset", "SETTING_PREFIXSUFFIX_OUTEROFFSET", "OUTEROFFSET", {Name}},
    {"hollowingshell", "SETTING_PREFIXSUFFIX_HOLLOWINGSHELL", "HOLLOWINGSHELL", {Name}},
    {"duplicate", "SETTING_PREFIXSUFFIX_DUPLICATE", "DUPLICATE", {Name, Number}},
    {"duplicate_import", "SETTING_PREFIXSUFFIX_DUPLICATEIMPORT", "DUPLICATEIMPORT", {Name, Number}},
    {"shellstoparts", "SETTING_PREFIXSUFFIX_SHELLSTOPARTS", "SHELLSTOPARTS", {Name, Number}},
    {"shellstopartsgroup", "SETTING_PREFIXSUFFIX_SHELLSTOPARTSGROUP", "SHELLSTOPARTSGROUP",
     {Name}},
    {"shellstopartsgroupmultiple", "SETTING_PREFIXSUFFIX_SHELLSTOPARTSGROUPMULTIPLE",
     "SHELLSTOPARTSGROUPMULTIPLE", {Count}},
    {"mergeparts", "SETTING_PREFIXSUFFIX_MERGE", "MERGE", {Count}},
    {"boolean_removeselfintersections", "SETTING_PREFIXSUFFIX_BOOLEAN_REMOVESELFINTERSECTIONS",
     "BOOLEAN_REMOVESELFINTERSECTIONS", {Name}},
    {"boolean_unify", "SETTING_PREFIXSUFFIX_BOOLEAN_UNIFY", "BOOLEAN_UNIFY", {Count, Name}},
    {"boolean_subtract", "SETTING_PREFIXSUFFIX_BOOLEAN_SUBTRACT", "BOOLEAN_SUBTRACT",
     {Count, Name}},
    {"boolean_intersect", "SETTING_PREFIXSUFFIX_BOOLEAN_INTERSECT", "BOOLEAN_INTERSECT",
     {Count, Name}},
    {"meshmanipulation", "SETTING_PREFIXSUFFIX_MESHMANIPULATION", "MESHMANIPULATION", {Name}},
    {"meshcolouring", "SETTING_PREFIXSUFFIX_MESHCOLOURING", "MESHCOLOURING", {Name}},
    {"meshsupport", "SETTING_PREFIXSUFFIX_MESHSUPPORT", "MESHSUPPORT", {Name}},
    {"volumecut_shells", "SETTING_PREFIXSUFFIX_VOLUMECUTSHELLS", "VOLUMECUTSHELLS",
     {Name, Number}},
    {"volumecut_group", "SETTING_PREFIXSUFFIX_VOLUMECUTGROUP", "VOLUMECUTGROUP", {Name}},
};

// An unknown kind gives a null pointer, which AddParam takes as a request to add nothing.
std::unique_ptr<TPrefixSuffixEntityParam> NewParam(int32_t kind) {
  switch (kind) {
    case PrefixSuffixParamNumber:
      return std::make_unique<TPrefixSuffixEntityParamNumber>();
    case PrefixSuffixParamCount:
      return std::make_unique<TPrefixSuffixEntityParamCount>();
    case PrefixSuffixParamPartName:
      return std::make_unique<TPrefixSuffixEntityParamPartName>();
    default:
      return nullptr;
  }
}

// Shared by the getters that take an index. SetText and SetTextKey ignore a bad slot instead of
// raising.
[[noreturn]] void RaiseIndex(int32_t index) {
  throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
}

// Returns the pointer itself by reference, so callers can fill or reset it. As a function's static
// it exists from the first call on, whatever the order in which other globals are initialised.
std::unique_ptr<TPrefixSuffixHandler>& ProcessHandler() {
  static std::unique_ptr<TPrefixSuffixHandler> handler;
  return handler;
}

}  // namespace

std::string TPrefixSuffixEntityParamPartName::GetPreviewText() const {
  return StringResources().GetString("SETTING_PREFIXSUFFIX_PREVIEWPARTNAME");
}

// Starts with one text and no parameter. From here on there is always one text, flag and key more
// than there are parameters, and BuildName indexes by that rule.
TPrefixSuffixEntity::TPrefixSuffixEntity(std::string operationName, std::string captionKey)
    : OperationName(std::move(operationName)),
      CaptionKey(std::move(captionKey)),
      Texts(1),
      DefaultFlags(1, true),
      TextKeys(1) {}

void TPrefixSuffixEntity::AddParam(int32_t kind) {
  std::unique_ptr<TPrefixSuffixEntityParam> param = NewParam(kind);
  if (param == nullptr) return;
  // Must precede the push into Params: the count before it is the index the new parameter will
  // get.
  ParamSlots.push_back(GetParamCount());
  Params.push_back(std::move(param));
  Texts.emplace_back();
  DefaultFlags.push_back(true);
  TextKeys.emplace_back();
}

void TPrefixSuffixEntity::SetTextKey(int32_t slot, const std::string& key) {
  if (slot < 0 || slot >= GetTextCount()) return;
  // The key is remembered, not just resolved, so that RefreshDefaults can look the text up again
  // later.
  TextKeys[static_cast<size_t>(slot)] = key;
  SetText(slot, StringResources().GetString(key), true);
}

void TPrefixSuffixEntity::SetText(int32_t slot, const std::string& text, bool isDefault) {
  if (slot < 0 || slot >= GetTextCount()) return;
  Texts[static_cast<size_t>(slot)] = UnquoteTemplateText(text);
  DefaultFlags[static_cast<size_t>(slot)] = isDefault;
}

void TPrefixSuffixEntity::RefreshDefaults() {
  // Only slots still flagged as default are looked up again; a text set with isDefault false is
  // kept.
  for (int32_t slot = 0; slot < GetTextCount(); ++slot)
    if (DefaultFlags[static_cast<size_t>(slot)])
      SetText(slot, StringResources().GetString(TextKeys[static_cast<size_t>(slot)]), true);
}

void TPrefixSuffixEntity::SetParamValues(int32_t kind, const std::string& value) {
  // Sets every parameter of the kind, and does nothing if the template has none. SetPartName on
  // "mergeparts", which has only a count, thus changes nothing.
  for (const auto& param : Params)
    if (param->GetParamKind() == kind) param->Value = value;
}

void TPrefixSuffixEntity::SetPartName(const std::string& name) {
  SetParamValues(PrefixSuffixParamPartName, name);
}

void TPrefixSuffixEntity::SetNumber(int32_t number) {
  SetParamValues(PrefixSuffixParamNumber, std::to_string(number));
}

void TPrefixSuffixEntity::SetCount(int32_t count) {
  SetParamValues(PrefixSuffixParamCount, std::to_string(count));
}

// Alternates texts and values. With the texts "Copy of ", " (" and ")", the part name "Cube" and
// the number 3, the result is "Copy of Cube (3)".
std::string TPrefixSuffixEntity::BuildName() const {
  std::string name = Texts[0];
  for (size_t position = 0; position < ParamSlots.size(); ++position) {
    const TPrefixSuffixEntityParam& param = *Params[static_cast<size_t>(ParamSlots[position])];
    // A disabled parameter loses only its value; the text behind it is still added.
    if (param.Enabled) name += param.Value;
    name += Texts[position + 1];
  }
  return name;
}

TPrefixSuffixEntityParam& TPrefixSuffixEntity::GetParam(int32_t index) const {
  if (index < 0 || index >= GetParamCount()) RaiseIndex(index);
  return *Params[static_cast<size_t>(index)];
}

int32_t TPrefixSuffixEntity::GetParamSlot(int32_t position) const {
  if (position < 0 || position >= static_cast<int32_t>(ParamSlots.size())) RaiseIndex(position);
  // Maps a place in the name to an index for GetParam, the same mapping BuildName follows.
  return ParamSlots[static_cast<size_t>(position)];
}

const std::string& TPrefixSuffixEntity::GetText(int32_t slot) const {
  if (slot < 0 || slot >= GetTextCount()) RaiseIndex(slot);
  // The reference holds only until AddParam grows the list, which may move the texts.
  return Texts[static_cast<size_t>(slot)];
}

bool TPrefixSuffixEntity::IsTextDefault(int32_t slot) const {
  if (slot < 0 || slot >= GetTextCount()) RaiseIndex(slot);
  return DefaultFlags[static_cast<size_t>(slot)];
}

const std::string& TPrefixSuffixEntity::GetTextKey(int32_t slot) const {
  if (slot < 0 || slot >= GetTextCount()) RaiseIndex(slot);
  return TextKeys[static_cast<size_t>(slot)];
}

TPrefixSuffixEntity& TPrefixSuffixHandler::AddEntity(const std::string& operationName,
                                                     const std::string& captionKey) {
  // Checked before anything is stored, so a refused name leaves the list and the index unchanged.
  if (ByName.contains(operationName))
    throw EKorvane("duplicate prefix suffix entity: " + operationName);
  Entities.push_back(std::make_unique<TPrefixSuffixEntity>(operationName, captionKey));
  // The entity lives on the heap, so this pointer in ByName stays valid when the list of owners
  // grows and moves.
  TPrefixSuffixEntity* entity = Entities.back().get();
  ByName.emplace(operationName, entity);
  return *entity;
}

void TPrefixSuffixHandler::AddDefaultEntities() {
  for (const TTemplateRow& row : TemplateRows) {
    TPrefixSuffixEntity& entity = AddEntity(row.OperationName, row.CaptionKey);
    // The parameters come first because each one adds a text slot, and SetTextKey ignores slots
    // that do not exist yet.
    for (int32_t kind : row.Params) entity.AddParam(kind);
    const int32_t last = entity.GetTextCount() - 1;
    for (int32_t slot = 0; slot <= last; ++slot) {
      // "duplicate" has two parameters and so three slots, with keys ending in
      // DEFAULTPREFIX_DUPLICATE, DEFAULTMIDDLE_DUPLICATE and DEFAULTSUFFIX_DUPLICATE. One
      // parameter leaves no middle slot; a row with three would use the same middle key twice.
      const char* place = slot == 0 ? "DEFAULTPREFIX_" : (slot == last ? "DEFAULTSUFFIX_" : "DEFAULTMIDDLE_");
      entity.SetTextKey(slot, std::string("SETTING_PREFIXSUFFIX_") + place + row.KeySuffix);
    }
  }
}

TPrefixSuffixEntity* TPrefixSuffixHandler::FindEntity(const std::string& operationName) const {
  auto found = ByName.find(operationName);
  return found == ByName.end() ? nullptr : found->second;
}

TPrefixSuffixEntity& TPrefixSuffixHandler::GetEntity(int32_t index) const {
  if (index < 0 || index >= GetEntityCount()) RaiseIndex(index);
  return *Entities[static_cast<size_t>(index)];
}

std::string TPrefixSuffixHandler::MakeName(const std::string& operationName,
                                           const std::string& partName) {
  TPrefixSuffixEntity* entity = FindEntity(operationName);
  // An operation without a template keeps the part's name unchanged, with no error.
  if (entity == nullptr) return partName;
  entity->SetPartName(partName);
  return entity->BuildName();
}

std::string TPrefixSuffixHandler::MakeNameWithNumber(const std::string& operationName,
                                                     const std::string& partName,
                                                     int32_t number) {
  TPrefixSuffixEntity* entity = FindEntity(operationName);
  if (entity == nullptr) return partName;
  entity->SetPartName(partName);
  // The values are stored in the shared entity and stay there after the call, so each one the
  // template uses is set anew before the name is built.
  entity->SetNumber(number);
  return entity->BuildName();
}

std::string TPrefixSuffixHandler::MakeNameWithCount(const std::string& operationName,
                                                    const std::string& partName,
                                                    int32_t count) {
  TPrefixSuffixEntity* entity = FindEntity(operationName);
  if (entity == nullptr) return partName;
  entity->SetPartName(partName);
  // For "boolean_unify" both values appear in the name, the count first; for "mergeparts" the part
  // name has no place and only the count shows.
  entity->SetCount(count);
  return entity->BuildName();
}

void TPrefixSuffixHandler::RefreshDefaults() {
  for (const auto& entity : Entities) entity->RefreshDefaults();
}

TPrefixSuffixHandler& GetPrefixSuffixHandler() {
  std::unique_ptr<TPrefixSuffixHandler>& handler = ProcessHandler();
  if (handler == nullptr) {
    // Filled through a local pointer and stored only when complete. If adding the templates
    // throws, the handler stays null and the next call starts afresh.
    auto made = std::make_unique<TPrefixSuffixHandler>();
    made->AddDefaultEntities();
    handler = std::move(made);
  }
  return *handler;
}

void RefreshPrefixSuffixDefaults() {
  // Does not create a handler just to refresh it; one made later looks its default texts up at
  // that time.
  if (ProcessHandler() != nullptr) ProcessHandler()->RefreshDefaults();
}

// References obtained from GetPrefixSuffixHandler dangle after this. The next call there builds a
// new handler with default texts, so customised ones are gone.
void FreePrefixSuffixHandler() { ProcessHandler().reset(); }

std::string UnquoteTemplateText(std::string_view text) {
  // Each end is treated by itself and loses at most one quote: a text with only an opening quote
  // loses that one, and a doubled pair keeps its inner quotes.
  if (text.starts_with('"')) text.remove_prefix(1);
  if (!text.empty() && text.ends_with('"')) text.remove_suffix(1);
  return std::string(text);
}
