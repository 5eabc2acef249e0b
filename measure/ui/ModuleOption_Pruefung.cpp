/*
 * Keeps an inspection plan: test points bound to markings of measurements, separate characteristic
 * values, and results that record a float per point or value id. SyncWithMessung brings the points
 * in line with a measurement's markings, ApplyDefinition derives nominal value and limits from the
 * plan's scale, offset and tolerances, and Renumber gives points and characteristic values one
 * shared sequence. Results refer to both by id alone, so new ids come from rising counters.
 * Loading restores lists and counters first and then looks up the measurements through the owner;
 * RefreshOption binds points that carry a legacy measurement id.
 */
#include "measure/ui/ModuleOption_Pruefung.h"

#include "foundation/NumberText.h"
#include "foundation/StringResources.h"
#include "foundation/XmlNode.h"
#include "measure/MeshMarking.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/ui/ModuleOption_Messung.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace {

class TPruefungOptionClass : public TModuleOptionClass {
public:
  int32_t GetOptionType() const override { return TModuleOption_Pruefung::OptionType; }
  bool QueryOptionFlag() const override { return true; }
  std::unique_ptr<TModuleOption> Create(const TModuleOptionMeshContainer* meshSource,
                                        TModuleOptionHandler* owner) const override {
    return std::make_unique<TModuleOption_Pruefung>(meshSource, owner);
  }
  std::unique_ptr<TModuleOption> CreateFromXML(const TXMLNode& node, TObject* context,
                                               const TModuleOptionMeshContainer* fallback,
                                               TModuleOptionHandler* owner) const override {
    std::unique_ptr<TModuleOption> option =
        TModuleOptionClass::CreateFromXML(node, context, fallback, owner);
    // The base call comes first because it yields the object that the plan's own data is read
    // into. The cast is unchecked and relies on that object being a TModuleOption_Pruefung.
    static_cast<TModuleOption_Pruefung&>(*option).LoadFromXML(node);
    return option;
  }
  bool IsInstance(const TModuleOption& option) const override {
    return dynamic_cast<const TModuleOption_Pruefung*>(&option) != nullptr;
  }
};

// An integer flag: bad text reads as 0.
bool ReadFlag(const TXMLNode& node, const std::string& name) {
  int32_t value = 0;
  // Unlike ReadSetFlag, this takes any nonzero integer as set: the text 2 gives true here and
  // false there.
  return TryStrToInt(node.ReadString(name, "0"), value) && value != 0;
}

// Written as 1 only when set; read as set only when its value is 1.
void WriteSetFlag(TXMLNode& node, const std::string& name, bool value) {
  // An unset flag can be left out because ReadSetFlag falls back to 0 for a missing entry.
  if (value) node.WriteInteger(name, 1);
}
bool ReadSetFlag(const TXMLNode& node, const std::string& name) {
  int32_t value = 0;
  return TryStrToInt(node.ReadString(name, "0"), value) && value == 1;
}

float ReadSingle(const TXMLNode& node, const std::string& name) {
  return static_cast<float>(node.ReadFloat(name));
}

// Children named by decimal ids with a float each.
void WriteIdValues(TXMLNode& node, const std::map<int32_t, float>& values) {
  for (const auto& [key, value] : values) node.AddChild(IntToStr(key))->Value = FloatToStr(value);
}
// Replaces the whole map: a missing node leaves it empty, and of several children with the same id
// the last one counts. Each child's name has to be a decimal id.
void ReadIdValues(const TXMLNode* node, std::map<int32_t, float>& values) {
  values.clear();
  if (node == nullptr) return;
  for (int i = 0; i < node->GetChildCount(); ++i) {
    const TXMLNode& child = *node->GetChild(i);
    double value = 0;
    // Text that is not a number still makes an entry, with value 0, so the id counts as having a
    // recorded value.
    if (!TryStrToFloat(child.Value, value)) value = 0;
    values[StrToInt(child.Name)] = static_cast<float>(value);
  }
}

}  // namespace

// ---- test points --------------------------------------------------------------------------

TPruefpunkt::TPruefpunkt(int32_t id, int32_t markingId, const TUUID* messungUUID)
    : id(id), messunguuid(messungUUID != nullptr ? *messungUUID : TUUID::CreateNew()),
      markingid(markingId) {}

// Starts from basiswert each time, so repeated calls do not compound the scale. With basiswert and
// sollwert 10, toleranz 0.5, limits 10.7 and 9.5, scale 200, no offset, distance 0.1, relative 1
// and valuekind 1, the new nominal value is 20 and the tolerance 1 % of 20 plus 0.1, which is 0.3.
// The upper limit becomes 20.5, keeping the 0.2 it had beyond the old band, and the lower one
// 19.7.
void TPruefpunkt::ApplyDefinition(float offsetValue, float scaleValue, float distanceValue,
                                  float angleValue, float relativeValue) {
  long double r = std::fabs(static_cast<long double>(basiswert));
  // scaleValue is a percentage and applies only to points marked as scaling. The offset is added
  // afterwards and is therefore not scaled itself.
  if (scale) r = static_cast<long double>(scaleValue) * r / 100;
  r = static_cast<long double>(offsetfactor) * offsetValue + r;
  // Kind 1 takes the distance tolerance and kind 2 the angle tolerance; other kinds start from 0
  // and get only the relative share.
  long double t = valuekind == 1 ? distanceValue : valuekind == 2 ? angleValue : 0.0f;
  t = static_cast<long double>(relativeValue) * r / 100 + t;
  // The limits keep what lies beyond the previous tolerance band.
  oberegrenze = static_cast<float>(r + oberegrenze - sollwert + t - toleranz);
  unteregrenze = static_cast<float>(r + unteregrenze - sollwert - t + toleranz);
  // The old toleranz and sollwert may be overwritten only now, because both limits above are
  // computed from them.
  toleranz = static_cast<float>(t);
  sollwert = static_cast<float>(r);
}

// The fields number, present, valuekind, messungoptionid and messungid are not written. Numbers
// come from Renumber, and the kind and option id are looked up again after loading.
void TPruefpunkt::SaveToXML(TXMLNode& node) const {
  node.WriteInteger("id", id);
  node.WriteString("messunguuid", messunguuid.ToString(), true);
  node.WriteInteger("markingid", markingid);
  node.WriteFloat("basiswert", basiswert);
  node.WriteFloat("sollwert", sollwert);
  node.WriteFloat("toleranz", toleranz);
  node.WriteFloat("oberegrenze", oberegrenze);
  node.WriteFloat("unteregrenze", unteregrenze);
  node.WriteString("units", units, true);
  node.WriteInteger("offsetfactor", offsetfactor);
  WriteSetFlag(node, "scale", scale);
  node.WriteString("description", description, true);
  node.WriteString("hinweis", hinweis, true);
  WriteSetFlag(node, "selected", selected);
}

void TPruefpunkt::LoadFromXML(const TXMLNode& node) {
  id = node.ReadInteger("id");
  // Older files name the measurement by this id instead of a UUID. A value other than 0 marks the
  // point for RefreshOption, which replaces it with the UUID.
  messungid = node.ReadIntegerDefault("messungid", 0);
  const std::string uuid = node.ReadString("messunguuid", "");
  // Without a stored UUID the point keeps the one from its constructor, which is newly created
  // when none is passed, as LoadFromXML of the plan does.
  if (!uuid.empty()) messunguuid = TUUID::CreateFromString(uuid);
  markingid = node.ReadInteger("markingid");
  basiswert = ReadSingle(node, "basiswert");
  sollwert = ReadSingle(node, "sollwert");
  toleranz = ReadSingle(node, "toleranz");
  oberegrenze = ReadSingle(node, "oberegrenze");
  unteregrenze = ReadSingle(node, "unteregrenze");
  units = node.ReadString("units", "");
  offsetfactor = static_cast<int8_t>(node.ReadIntegerDefault("offsetfactor", 0));
  scale = ReadSetFlag(node, "scale");
  description = node.ReadString("description", "");
  hinweis = node.ReadString("hinweis", "");
  selected = ReadSetFlag(node, "selected");
}

// ---- characteristic values -----------------------------------------------------------------

TKennwertOption* TKennwert::GetOption(int32_t index) {
  if (index < 0 || index >= GetOptionCount()) return nullptr;
  return &options[static_cast<size_t>(index)];
}

// The counter only rises here, so removing an option does not free its id for the next one added.
TKennwertOption& TKennwert::AddOption(const std::string& text) {
  options.push_back({++lastoptionid, text});
  return options.back();
}

void TKennwert::RemoveOption(int32_t optionId) {
  const auto found = std::find_if(options.begin(), options.end(),
                                  [optionId](const TKennwertOption& o) { return o.id == optionId; });
  if (found != options.end()) options.erase(found);
}

TKennwertOption* TKennwert::FindOption(int32_t optionId) {
  for (TKennwertOption& option : options)
    if (option.id == optionId) return &option;
  return nullptr;
}

void TKennwert::SaveToXML(TXMLNode& node) const {
  node.WriteInteger("id", id);
  node.WriteInteger("art", art);
  node.WriteFloat("sollwert", sollwert);
  node.WriteFloat("oberegrenze", oberegrenze);
  node.WriteFloat("unteregrenze", unteregrenze);
  node.WriteString("units", units, true);
  if (!options.empty()) {
    TXMLNode& list = *node.AddChild("options");
    for (const TKennwertOption& option : options) list.AddChild(IntToStr(option.id))->Value = option.text;
  }
  node.WriteString("description", description, true);
  node.WriteString("hinweis", hinweis, true);
  WriteSetFlag(node, "selected", selected);
}

void TKennwert::LoadFromXML(const TXMLNode& node) {
  id = node.ReadInteger("id");
  art = static_cast<uint8_t>(node.ReadIntegerDefault("art", 0));
  sollwert = ReadSingle(node, "sollwert");
  oberegrenze = ReadSingle(node, "oberegrenze");
  unteregrenze = ReadSingle(node, "unteregrenze");
  units = node.ReadString("units", "");
  options.clear();
  // Rebuilt as the highest id in the list, so that AddOption continues above it: options 2 and 5
  // give 5, and the next one becomes 6.
  lastoptionid = 0;
  if (const TXMLNode* list = node.FindChild("options", false)) {
    for (int i = 0; i < list->GetChildCount(); ++i) {
      const TXMLNode& child = *list->GetChild(i);
      const int32_t optionId = StrToInt(child.Name);
      options.push_back({optionId, child.Value});
      lastoptionid = std::max(lastoptionid, optionId);
    }
  }
  description = node.ReadString("description", "");
  hinweis = node.ReadString("hinweis", "");
  selected = ReadSetFlag(node, "selected");
}

// ---- results -------------------------------------------------------------------------------

bool TPruefErgebnis::TryGetPruefpunktValue(int32_t pointId, float& value) const {
  const auto found = values.find(pointId);
  // False means that nothing was recorded and leaves value untouched, so callers can tell a
  // missing value from a recorded 0.
  if (found == values.end()) return false;
  value = found->second;
  return true;
}

bool TPruefErgebnis::TryGetKennwertValue(int32_t kennwertId, float& value) const {
  const auto found = kennwerte.find(kennwertId);
  if (found == kennwerte.end()) return false;
  value = found->second;
  return true;
}

void TPruefErgebnis::SaveToXML(TXMLNode& node) const {
  node.WriteInteger("id", id);
  node.WriteInteger("locked", locked ? 1 : 0);
  node.WriteString("editor", editor, true);
  node.WriteString("comment", comment, true);
  WriteIdValues(*node.AddChild("values"), values);
  WriteIdValues(*node.AddChild("kennwerte"), kennwerte);
}

void TPruefErgebnis::LoadFromXML(const TXMLNode& node) {
  id = node.ReadInteger("id");
  locked = ReadFlag(node, "locked");
  editor = node.ReadString("editor", "");
  comment = node.ReadString("comment", "");
  ReadIdValues(node.FindChild("values", false), values);
  ReadIdValues(node.FindChild("kennwerte", false), kennwerte);
}

// ---- the plan --------------------------------------------------------------------------------

const TModuleOptionClass& TModuleOption_Pruefung::Class() {
  // The function-local static is built on first use and lasts until the program ends, so the
  // returned reference can be kept.
  static const TPruefungOptionClass optionClass;
  return optionClass;
}

void RegisterPruefungOptionClass() {
  // The initializer runs once however often the function is called. The lookup inside it also
  // keeps an already registered class of the same type number in place.
  static const bool registered = [] {
    if (ModuleOptionRegistrator().FindClass(TModuleOption_Pruefung::OptionType) == nullptr)
      ModuleOptionRegistrator().RegisterClass(TModuleOption_Pruefung::Class());
    return true;
  }();
  (void)registered;
}

// The time set here is meant for new plans; LoadFromXML overwrites it with the stored one.
TModuleOption_Pruefung::TModuleOption_Pruefung(const TModuleOptionMeshContainer* meshSource,
                                               TModuleOptionHandler* owner)
    : TModuleOption(meshSource, owner), lastchange(TModuleOption_Messung::Now()) {}

TModuleOption_Pruefung::~TModuleOption_Pruefung() = default;

// Gives nullptr without an owner, for an unknown UUID and also when the UUID belongs to another
// kind of option, since the cast then fails.
TModuleOption_Messung* TModuleOption_Pruefung::FindMessung(const TUUID& messungUUID) const {
  if (GetOwner() == nullptr) return nullptr;
  return dynamic_cast<TModuleOption_Messung*>(GetOwner()->FindOptionByUUID(messungUUID));
}

TPruefpunkt* TModuleOption_Pruefung::FindPruefpunkt(int32_t pointId) const {
  for (const auto& point : pruefpunkte)
    if (point->id == pointId) return point.get();
  return nullptr;
}

TPruefpunkt* TModuleOption_Pruefung::FindPruefpunktByMarking(const TUUID& messungUUID,
                                                            int32_t markingId) const {
  // A default-constructed UUID stands for no measurement and must not match points by marking id
  // alone.
  if (messungUUID.IsEqual(TUUID())) return nullptr;
  for (const auto& point : pruefpunkte)
    if (point->messunguuid.IsEqual(messungUUID) && point->markingid == markingId) return point.get();
  return nullptr;
}

// Number 0 is what Renumber gives to everything unselected, so it finds nothing. The selected test
// also skips a point that was deselected after the last numbering and still carries its old
// number.
TPruefpunkt* TModuleOption_Pruefung::FindPruefpunktByNumber(int32_t n) const {
  if (n == 0) return nullptr;
  for (const auto& point : pruefpunkte)
    if (point->selected && point->number == n) return point.get();
  return nullptr;
}

// Each result is told to drop its value for the point before the point goes, so no value is left
// under an id without an owner. The remaining points keep their numbers, gap included, until
// Renumber runs.
void TModuleOption_Pruefung::RemovePruefpunkt(int32_t pointId) {
  for (const auto& result : ergebnisse) result->RemovePruefpunktValue(pointId);
  const auto found = std::find_if(pruefpunkte.begin(), pruefpunkte.end(),
                                  [pointId](const auto& p) { return p->id == pointId; });
  if (found != pruefpunkte.end()) pruefpunkte.erase(found);
}

void TModuleOption_Pruefung::RemovePruefpunkteOfMessung(const TUUID& messungUUID) {
  // Runs from the back because each removal shifts the later entries down; going forward would
  // skip the point that moves into the freed place.
  for (int32_t i = GetPruefpunktCount() - 1; i >= 0; --i)
    if (i < GetPruefpunktCount() && pruefpunkte[static_cast<size_t>(i)]->messunguuid.IsEqual(messungUUID))
      RemovePruefpunkt(pruefpunkte[static_cast<size_t>(i)]->id);
}

bool TModuleOption_Pruefung::HasResultsForMessung(const TUUID& messungUUID) const {
  for (const auto& point : pruefpunkte)
    if (point->messunguuid.IsEqual(messungUUID) && HasPruefpunktResult(point->id)) return true;
  return false;
}

bool TModuleOption_Pruefung::HasPruefpunktResult(int32_t pointId) const {
  float value;
  for (const auto& result : ergebnisse)
    if (result->TryGetPruefpunktValue(pointId, value)) return true;
  return false;
}

// Has to run after a change of the plan's scale, offset or tolerances for the points to follow it.
// Characteristic values are not touched.
void TModuleOption_Pruefung::ApplyDefinitionToAll() {
  for (const auto& point : pruefpunkte) point->ApplyDefinition(offset, scale, distance, angle, relative);
}

// Follows the chain from point to measurement to marking and returns 0 as soon as one link is
// missing, for example when the measurement is not among the owner's options.
uint8_t TModuleOption_Pruefung::GetPruefpunktValueKind(int32_t pointId) const {
  const TPruefpunkt* point = FindPruefpunkt(pointId);
  if (point == nullptr) return 0;
  const TModuleOption_Messung* messung = FindMessung(point->messunguuid);
  if (messung == nullptr) return 0;
  const TMeshMarking* marking = messung->GetMarkings().FindMarking(point->markingid);
  if (marking == nullptr) return 0;
  TMarkingValueUnit kind = 0;
  // Called for the kind it stores in its argument; the measured value itself is not needed.
  marking->GetValue(kind);
  return kind;
}

TKennwert* TModuleOption_Pruefung::FindKennwert(int32_t kennwertId) const {
  for (const auto& value : kennwerte)
    if (value->id == kennwertId) return value.get();
  return nullptr;
}

TKennwert* TModuleOption_Pruefung::FindKennwertByNumber(int32_t n) const {
  if (n == 0) return nullptr;
  for (const auto& value : kennwerte)
    if (value->selected && value->number == n) return value.get();
  return nullptr;
}

// The new value is selected but gets its place in the sequence only with the next Renumber. The
// reference stays valid while the list grows, since the list holds pointers to separately
// allocated objects.
TKennwert& TModuleOption_Pruefung::AddKennwert() {
  kennwerte.push_back(
      std::make_unique<TKennwert>(++lastkennwertid, StringResources().GetString("TESTING_NEWVALUE")));
  kennwerte.back()->selected = true;
  return *kennwerte.back();
}

// Values recorded under this id stay in the results, unlike with RemovePruefpunkt. The id is
// therefore not handed out again: the counter does not go back, and LoadFromXML raises it past ids
// found in results.
void TModuleOption_Pruefung::RemoveKennwert(int32_t kennwertId) {
  const auto found = std::find_if(kennwerte.begin(), kennwerte.end(),
                                  [kennwertId](const auto& k) { return k->id == kennwertId; });
  if (found != kennwerte.end()) kennwerte.erase(found);
}

bool TModuleOption_Pruefung::HasKennwertResult(int32_t kennwertId) const {
  float value;
  for (const auto& result : ergebnisse)
    if (result->TryGetKennwertValue(kennwertId, value)) return true;
  return false;
}

// The recorded float is rounded before the comparison, by default to the nearest integer with
// halves going to the even one: 2.4 and 2.5 both match 2, 2.6 matches 3.
bool TModuleOption_Pruefung::HasKennwertResultWithValue(int32_t kennwertId, int32_t v) const {
  float value;
  for (const auto& result : ergebnisse)
    if (result->TryGetKennwertValue(kennwertId, value) && std::nearbyint(value) == v) return true;
  return false;
}

// Searches from the end, so the result added last is found first.
TPruefErgebnis* TModuleOption_Pruefung::FindErgebnis(int32_t ergebnisId) const {
  for (auto it = ergebnisse.rbegin(); it != ergebnisse.rend(); ++it)
    if ((*it)->id == ergebnisId) return it->get();
  return nullptr;
}

// As with the other lists, the reference survives later additions but not the removal of this
// result.
TPruefErgebnis& TModuleOption_Pruefung::AddErgebnis() {
  ergebnisse.push_back(std::make_unique<TPruefErgebnis>(++lastergebnisid));
  return *ergebnisse.back();
}

void TModuleOption_Pruefung::RemoveErgebnis(int32_t ergebnisId) {
  const auto found = std::find_if(ergebnisse.begin(), ergebnisse.end(),
                                  [ergebnisId](const auto& e) { return e->id == ergebnisId; });
  if (found != ergebnisse.end()) ergebnisse.erase(found);
}

// Matches points to markings by mark and sweep: the points of this measurement are marked absent,
// each marking found marks its point present or makes a new one, and what is still absent is
// removed together with its recorded values. Points that already exist keep their base value,
// limits and selection even if the marking has changed. Points of other measurements are left
// alone.
void TModuleOption_Pruefung::SyncWithMessung(const TUUID& messungUUID,
                                             TMeshMarkingHandler& markings) {
  for (const auto& point : pruefpunkte)
    if (point->messunguuid.IsEqual(messungUUID)) point->present = false;
  for (int32_t i = 0; i < markings.GetCount(); ++i) {
    const TMeshMarking& marking = markings.GetMarking(i);
    TPruefpunkt* point = FindPruefpunktByMarking(messungUUID, marking.Id);
    if (point == nullptr) {
      pruefpunkte.push_back(std::make_unique<TPruefpunkt>(++lastpruefpunktid, marking.Id, &messungUUID));
      point = pruefpunkte.back().get();
      if (const TModuleOption_Messung* messung = FindMessung(messungUUID))
        point->messungoptionid = messung->GetId();
      // basiswert stays the unscaled origin for later definitions, while sollwert starts equal to
      // it so that ApplyDefinition can measure how far the limits lie from the nominal value.
      point->basiswert = point->sollwert = marking.SpecifiedValue;
      point->scale = marking.ScalesWithPart;
      point->offsetfactor = static_cast<int8_t>(marking.OffsetFactor);
      point->oberegrenze = marking.UpperBorder;
      // Taking the marking's own band as the previous tolerance lets ApplyDefinition swap it for
      // the plan's. A distance of 10 with limits 10.2 and 9.8 gets 10.1 and 9.9 when the plan has
      // scale 100, distance tolerance 0.1, and no offset or relative part.
      point->toleranz = marking.UpperBorder - marking.SpecifiedValue;
      point->unteregrenze = marking.LowerBorder;
      point->description = marking.GetTypeCaption();
      TMarkingValueUnit kind = 0;
      marking.GetValue(kind);
      point->valuekind = kind;
      // Needs the base value, limits, toleranz and valuekind set above; the kind decides which of
      // the plan's tolerances applies.
      point->ApplyDefinition(offset, scale, distance, angle, relative);
      // A new point takes no number and is not saved until it is selected.
      point->selected = false;
    }
    point->present = true;
  }
  for (int32_t i = GetPruefpunktCount() - 1; i >= 0; --i) {
    const TPruefpunkt& point = *pruefpunkte[static_cast<size_t>(i)];
    // The id is passed by value, so it stays usable while RemovePruefpunkt destroys the point that
    // the reference names.
    if (point.messunguuid.IsEqual(messungUUID) && !point.present) RemovePruefpunkt(point.id);
  }
  Renumber();
}

// Numbers the selected points from 1, ordered by measurement and then by marking, and continues
// with the selected characteristic values in list order. Points with (option id, marking id) of
// (2, 1), (1, 7) and (1, 3) get 3, 2 and 1, and the first selected characteristic value gets 4.
// Has to run after each change of selection or of the lists.
void TModuleOption_Pruefung::Renumber() {
  for (const auto& point : pruefpunkte) point->number = 0;
  std::vector<TPruefpunkt*> selected;
  for (const auto& point : pruefpunkte)
    if (point->selected) selected.push_back(point.get());
  // Sorts a separate list of pointers, so the order in which the plan keeps and saves its points
  // does not change.
  std::stable_sort(selected.begin(), selected.end(), [](const TPruefpunkt* a, const TPruefpunkt* b) {
    return std::tie(a->messungoptionid, a->markingid) < std::tie(b->messungoptionid, b->markingid);
  });
  int32_t n = 0;
  for (TPruefpunkt* point : selected) point->number = ++n;
  for (const auto& value : kennwerte) value->number = value->selected ? ++n : 0;
}

// Binds points from older files to their measurement once the owner holds the options. A point
// whose measurement is not found keeps its legacy id, so a later call can try again.
void TModuleOption_Pruefung::RefreshOption() {
  if (GetOwner() == nullptr) return;
  for (const auto& point : pruefpunkte) {
    if (point->messungid == 0) continue;
    for (int32_t i = 0; i < GetOwner()->GetOptionCount(); ++i) {
      auto* messung = dynamic_cast<TModuleOption_Messung*>(GetOwner()->GetOption(i));
      if (messung != nullptr && messung->LegacyId == point->messungid) {
        point->messunguuid = messung->UUID;
        point->messungoptionid = messung->GetId();
        // Clearing the legacy id marks the point as bound, and later calls pass over it.
        point->messungid = 0;
        break;
      }
    }
  }
}

void TModuleOption_Pruefung::SaveToXML(TXMLNode& node, TObject* context) {
  TModuleOption::SaveToXML(node, context);
  node.WriteInteger("id", id);
  node.WriteString("description", description, true);
  node.WriteFloat("lastchange", lastchange);
  node.WriteInteger("locked", locked ? 1 : 0);
  node.WriteFloat("scale", scale);
  node.WriteFloat("offset", offset);
  node.WriteFloat("relative", relative);
  node.WriteFloat("angle", angle);
  node.WriteFloat("distance", distance);
  TXMLNode& points = *node.AddChild("pruefpunkte");
  for (const auto& point : pruefpunkte) {
    // Unselected points are left out. After loading, SyncWithMessung makes them again from the
    // markings, with new ids and the plan's current definition.
    if (!point->selected) continue;
    // The unit text is derived from the kind at this moment, so units read from a file or set
    // earlier are replaced on saving.
    point->units = GetUnitText(point->valuekind);
    point->SaveToXML(*points.AddChild("pruefpunkt"));
  }
  TXMLNode& values = *node.AddChild("kennwerte");
  for (const auto& value : kennwerte) value->SaveToXML(*values.AddChild("kennwert"));
  TXMLNode& results = *node.AddChild("ergebnisse");
  for (const auto& result : ergebnisse) result->SaveToXML(*results.AddChild("ergebnis"));
}

// Expects a freshly made plan: the lists are appended to, not cleared, and the counters only move
// up from where they stand.
void TModuleOption_Pruefung::LoadFromXML(const TXMLNode& node) {
  id = node.ReadIntegerDefault("id", 0);
  locked = ReadFlag(node, "locked");
  description = node.ReadValue("description");
  lastchange = node.ReadFloat("lastchange");
  // The scale is a percentage, so the default of 100 leaves base values as they are when the entry
  // is missing.
  scale = static_cast<float>(node.ReadFloatDefault("scale", 100));
  offset = static_cast<float>(node.ReadFloatDefault("offset", 0));
  relative = static_cast<float>(node.ReadFloatDefault("relative", 0));
  angle = static_cast<float>(node.ReadFloatDefault("angle", 0));
  distance = static_cast<float>(node.ReadFloatDefault("distance", 0));
  const auto children = [&node](const char* name) {
    std::vector<const TXMLNode*> list;
    if (const TXMLNode* parent = node.FindChild(name, false))
      for (int i = 0; i < parent->GetChildCount(); ++i) list.push_back(parent->GetChild(i));
    return list;
  };
  for (const TXMLNode* child : children("pruefpunkte")) {
    // The ids given here are placeholders that LoadFromXML of the point overwrites.
    auto point = std::make_unique<TPruefpunkt>(0, 0, nullptr);
    point->LoadFromXML(*child);
    // The counter ends at the highest id read, so the next new point gets an id above all loaded
    // ones.
    lastpruefpunktid = std::max(lastpruefpunktid, point->id);
    pruefpunkte.push_back(std::move(point));
  }
  for (const TXMLNode* child : children("kennwerte")) {
    auto value = std::make_unique<TKennwert>(0, "");
    value->LoadFromXML(*child);
    lastkennwertid = std::max(lastkennwertid, value->id);
    kennwerte.push_back(std::move(value));
  }
  for (const TXMLNode* child : children("ergebnisse")) {
    auto result = std::make_unique<TPruefErgebnis>(0);
    result->LoadFromXML(*child);
    lastergebnisid = std::max(lastergebnisid, result->id);
    // Values recorded for points and characteristic values that are gone keep their ids
    // taken: a new record must not inherit them.
    for (const auto& [pointId, value] : result->values) lastpruefpunktid = std::max(lastpruefpunktid, pointId);
    for (const auto& [valueId, value] : result->kennwerte) lastkennwertid = std::max(lastkennwertid, valueId);
    ergebnisse.push_back(std::move(result));
  }
  // Runs after the lists are complete because GetPruefpunktValueKind finds each point through its
  // id. A measurement the owner does not hold yet leaves messungoptionid as it was and sets the
  // kind to 0.
  for (const auto& point : pruefpunkte) {
    if (const TModuleOption_Messung* messung = FindMessung(point->messunguuid))
      point->messungoptionid = messung->GetId();
    point->valuekind = GetPruefpunktValueKind(point->id);
  }
}
