// Layer maps, slice-file lists and grouped slice files.
#include "slices/QGS_SliceFile_Grouped.h"

#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_USF.h"

#include <algorithm>

// ---- layer map ----

TQGS_LayerMap::TQGS_LayerMap(float zUnit) : ZUnit(zUnit) {}

// The position is applied while the keys are computed and is not remembered, so a file moved later
// needs a new map.
std::unique_ptr<TQGS_LayerMap> TQGS_LayerMap::CreateFromSliceFile(TQGS_SliceFile& file,
                                                                  float zUnit,
                                                                  const TQGS_Position* position) {
  auto map = std::make_unique<TQGS_LayerMap>(zUnit);
  map->AddSliceFile(file, position);
  return map;
}

// Heights become whole multiples of ZUnit, so equal layers from different files compare exactly
// despite float noise. With a unit of 0.005, a z of 0.1 gives key 20. ZUnit must not be zero.
int32_t TQGS_LayerMap::KeyOf(float z) const {
  return USFRoundToInt32(static_cast<long double>(z) / ZUnit);
}

// Replaces the keys held so far, since BuildFromList overwrites them. Merge is the method that
// adds to a map.
void TQGS_LayerMap::AddSliceFile(TQGS_SliceFile& file, const TQGS_Position* position) {
  std::vector<int32_t> list;
  const int32_t count = file.GetLayerCount();
  // A negative count would turn into a huge size_t, so it is raised to 0 first.
  list.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) {
    float z = file.GetLayerZ(i);
    if (position != nullptr) position->TransformZInPlace(z);
    list.push_back(KeyOf(z));
  }
  BuildFromList(std::move(list));
}

// Without a position the keys are copied as they are, which is right only if both maps use the
// same unit. With one, each key goes back to a height, is transformed and is rounded again: at a
// unit of 0.005, key 20 raised by 0.05 becomes 30.
void TQGS_LayerMap::AppendKeys(std::vector<int32_t>& list, const TQGS_Position* position) const {
  for (int32_t key : Keys)
    list.push_back(position == nullptr
                       ? key
                       : KeyOf(position->TransformZ(static_cast<float>(key) * ZUnit)));
}

// Keeps the keys strictly ascending, which FindLayer and GetMaxZ rely on. Sorting comes first
// because unique drops only neighbouring duplicates: 30, 10, 30, 20 becomes 10, 20, 30.
void TQGS_LayerMap::BuildFromList(std::vector<int32_t> list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  Keys = std::move(list);
}

void TQGS_LayerMap::Merge(const TQGS_LayerMap& other, const TQGS_Position* position) {
  std::vector<int32_t> list = Keys;
  other.AppendKeys(list, position);
  BuildFromList(std::move(list));
}

float TQGS_LayerMap::GetLayerZ(int32_t index) const {
  // An invalid index gives 0, which can also be a real height, so callers that must tell them
  // apart check the index first.
  if (index < 0 || index >= GetCount()) return 0;
  return static_cast<float>(Keys[index]) * ZUnit;
}

float TQGS_LayerMap::GetMaxZ() const {
  return Keys.empty() ? 0 : static_cast<float>(Keys.back()) * ZUnit;
}

// Finds the last layer at or below z, not only an exact match. With keys 10, 20 and 30, key 25
// gives index 1, so a layer holds until the next begins. Heights below the first key or above the
// last give -1.
int32_t TQGS_LayerMap::FindLayer(float z) const {
  if (Keys.empty()) return -1;
  const int32_t key = KeyOf(z);
  if (key < Keys.front() || key > Keys.back()) return -1;
  int32_t lo = 0, hi = GetCount() - 1;
  // Keys[lo] never exceeds the key, and hi is either the last index or a layer above the key. The
  // loop stops when the two are neighbours, or at once for a single layer.
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (Keys[mid] > key)
      hi = mid;
    else
      lo = mid;
  }
  return Keys[hi] > key ? lo : hi;
}

// ---- list entries ----

TQGS_SliceFileListEntry::TQGS_SliceFileListEntry(TQGS_SliceManagerEntry& entry,
                                                 const TQGS_Position* position, std::string name)
    : Name(std::move(name)), Entry(entry) {
  // CreateFromXML passes a null position here, so Assign has to accept null.
  Position.Assign(position);
  // Paired with the Release in the destructor. The entry is held by reference and must outlive
  // this object.
  Entry.AddRef();
}

TQGS_SliceFileListEntry::~TQGS_SliceFileListEntry() { Entry.Release(); }

// Going through the constructor gives the copy its own reference on the manager entry. The layer
// map is not copied but built when first asked for.
std::unique_ptr<TQGS_SliceFileListEntry> TQGS_SliceFileListEntry::CreateCopy(
    const TQGS_SliceFileListEntry& other) {
  auto copy = std::make_unique<TQGS_SliceFileListEntry>(other.Entry, &other.Position, other.Name);
  copy->Invert = other.Invert;
  copy->Tag = other.Tag;
  return copy;
}

std::unique_ptr<TQGS_SliceFileListEntry> TQGS_SliceFileListEntry::CreateFromXML(
    const TXMLNode& node, const IQGS_SliceManagerInterface* manager) {
  const std::string uuid = node.ReadValue("uuid");
  TQGS_SliceManagerEntry* entry = manager != nullptr ? manager->FindEntryByUUID(uuid) : nullptr;
  // One member that cannot be found stops the loading of the whole list.
  if (entry == nullptr) throw EKorvane("");
  auto result = std::make_unique<TQGS_SliceFileListEntry>(*entry, nullptr, node.ReadValue("name"));
  if (const TXMLNode* position = node.FindChild("position", false))
    result->Position.LoadFromXMLText(*position);
  result->Invert = node.ReadIntegerDefault("invert", 0);
  return result;
}

void TQGS_SliceFileListEntry::SaveToXML(TXMLNode& node) const {
  node.WriteString("name", Name, true);
  Position.SaveToXMLText(*node.GetOrAddChild("position"));
  // The position is written in two forms, of which CreateFromXML reads the "position" child. Tag
  // is not saved at all.
  Position.SaveToXML(*node.GetOrAddChild("position_v5"));
  node.WriteString("uuid", Entry.GetUUID().ToString(), true);
  node.WriteInteger("invert", Invert);
}

// Builds the map on first use and keeps it. A later change of Position does not show until
// ResetLayerMap has been called.
TQGS_LayerMap& TQGS_SliceFileListEntry::GetLayerMap() {
  if (!LayerMap)
    LayerMap = TQGS_LayerMap::CreateFromSliceFile(GetSliceFile(), QGS_LAYERMAP_ZUNIT, &Position);
  return *LayerMap;
}

// ---- list ----

TQGS_SliceFileList::TQGS_SliceFileList(const TQGS_SliceFileList& other) : TObject() {
  for (const auto& entry : other.Entries)
    Entries.push_back(TQGS_SliceFileListEntry::CreateCopy(*entry));
}

// The list owns the entry. The returned pointer survives further additions, since entries live on
// the heap, but not the entry's removal.
TQGS_SliceFileListEntry* TQGS_SliceFileList::AddEntry(TQGS_SliceManagerEntry& entry,
                                                      const std::string& name,
                                                      const TQGS_Position* position) {
  Entries.push_back(std::make_unique<TQGS_SliceFileListEntry>(entry, position, name));
  return Entries.back().get();
}

// Matches by address and destroys the entry, so the caller's pointer is dead after a successful
// call. Returns the former index, or -1 if the entry is not in this list.
int32_t TQGS_SliceFileList::Remove(TQGS_SliceFileListEntry* entry) {
  const auto found = std::find_if(Entries.begin(), Entries.end(),
                                  [&](const auto& e) { return e.get() == entry; });
  if (found == Entries.end()) return -1;
  const auto index = static_cast<int32_t>(found - Entries.begin());
  Entries.erase(found);
  return index;
}

void TQGS_SliceFileList::SaveToXML(TXMLNode& node) const {
  for (const auto& entry : Entries) entry->SaveToXML(*node.AddChild("slicefile"));
}

void TQGS_SliceFileList::LoadFromXML(const TXMLNode& node,
                                     const IQGS_SliceManagerInterface* manager) {
  Clear();
  for (int i = 0; i < node.GetChildCount(); ++i) {
    const TXMLNode* child = node.GetChild(i);
    // The root also holds the parameters of derived files, so children with other names are passed
    // over.
    if (child->Name == "slicefile")
      Entries.push_back(TQGS_SliceFileListEntry::CreateFromXML(*child, manager));
  }
}

// Takes the manager of the first entry to stand for the whole list; an empty list gives null.
TQGS_SliceManager* TQGS_SliceFileList::GetSliceManager() const {
  return Entries.empty() ? nullptr : &Entries.front()->GetManagerEntry().GetManager();
}

// ---- grouped file ----

TQGS_SliceFile_Grouped::TQGS_SliceFile_Grouped(TDeferred) : TQGS_SliceFile(nullptr, false) {}

TQGS_SliceFile_Grouped::TQGS_SliceFile_Grouped(TStream* stream, bool ownsStream,
                                               TProgressHandler*,
                                               const IQGS_SliceManagerInterface* manager)
    : TQGS_SliceFile(stream, ownsStream) {
  // In this constructor LoadParameters resolves to the version of this class. Files with no
  // parameters of their own, such as the booleans, can use it, while the others take the deferred
  // constructor.
  InitialiseFromStream(manager);
}

TQGS_SliceFile_Grouped::TQGS_SliceFile_Grouped(const TQGS_SliceFileList& list)
    : TQGS_SliceFile(nullptr, false) {
  InitialiseFromList(list);
}

void TQGS_SliceFile_Grouped::InitialiseFromStream(const IQGS_SliceManagerInterface* manager) {
  TStream& stream = *GetStream();
  stream.SetPosition(0);
  const TXMLFile document(stream, stream.GetSize(), false, true);
  List.LoadFromXML(*document.Root, manager);
  LoadParameters(*document.Root);
  RebuildLayerMap();
}

// Copies the members, then writes the XML that InitialiseFromStream would read, so a group built
// from a list also has a stream. SaveParameters runs in the middle of this, so derived fields must
// be set beforehand.
void TQGS_SliceFile_Grouped::InitialiseFromList(const TQGS_SliceFileList& list) {
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const TQGS_SliceFileListEntry* entry = list.GetEntry(i);
    TQGS_SliceFileListEntry* mine =
        List.AddEntry(entry->GetManagerEntry(), entry->Name, &entry->Position);
    mine->Invert = entry->Invert;
    mine->Tag = entry->Tag;
  }
  TXMLFile document(true);
  list.SaveToXML(*document.Root);
  SaveParameters(*document.Root);
  auto* stream = new TMemoryStream;
  // The stream is handed over before it is written, so it has an owner if saving throws.
  SetStream(stream, true);
  document.SaveToStream(*stream, true);
  RebuildLayerMap();
}

// The members' maps are built afresh, so that a rebuild follows members moved in z.
void TQGS_SliceFile_Grouped::RebuildLayerMap() {
  LayerMap.Clear();
  for (int32_t i = 0; i < List.GetCount(); ++i) {
    TQGS_SliceFileListEntry* entry = List.GetEntry(i);
    entry->ResetLayerMap();
    // No position is passed because the member's map already includes it; passing it would shift
    // the heights twice.
    LayerMap.Merge(entry->GetLayerMap(), nullptr);
  }
  RecomputeOutbox();
}

void TQGS_SliceFile_Grouped::RecomputeOutbox() {
  Box = {};
  for (int32_t i = 0; i < List.GetCount(); ++i) {
    TQGS_SliceFileListEntry* entry = List.GetEntry(i);
    const TOutboxRecord box = entry->Position.TransformOutbox(entry->GetSliceFile().GetOutbox());
    // The first box is copied rather than joined to the zeroed one, which would pull in the
    // origin: a member from 10 to 20 would then span 0 to 20. An empty group keeps the zero box.
    if (i == 0)
      Box = box;
    else
      TOutboxFunctons::AddBox(Box, box);
  }
}

// To be called after members have moved. It refreshes the heights and the box but does not rewrite
// the XML stream.
void TQGS_SliceFile_Grouped::Update() { RebuildLayerMap(); }

void TQGS_SliceFile_Grouped::LoadMemberLayer(TQGS_SliceFileListEntry& member, float z,
                                             TQGS_Slice& target, bool processed,
                                             const TQGS_Position* position,
                                             TQGS_CalculationState* state) {
  const int32_t k = member.GetLayerMap().FindLayer(z);
  if (k < 0) return;
  TQGS_Position p(member.Position);
  if (position != nullptr) p.Concat2D(*position);
  if (member.Invert == 0) {
    member.GetSliceFile().LoadSlice(k, target, processed, &p, state);
    return;
  }
  // An inverted member is loaded into a slice of its own, so that the inverting copy affects its
  // contours and not those already in the target.
  TQGS_Slice layer;
  member.GetSliceFile().LoadSlice(k, layer, processed, &p, state);
  layer.CopyTo(target, true);
}

// Appends each member's layer at this height to the target without clearing it. An index outside
// the map adds nothing.
void TQGS_SliceFile_Grouped::LoadSlice(int32_t layer, TQGS_Slice& target, bool processed,
                                       const TQGS_Position* position,
                                       TQGS_CalculationState* state) {
  if (layer < 0 || layer >= GetLayerCount()) return;
  const float z = GetLayerZ(layer);
  const int32_t count = List.GetCount();
  TProgressHandler* progress = state != nullptr ? state->Progress : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    if (progress != nullptr)
      progress->PushInterval(static_cast<float>((i + 1) * 100) / static_cast<float>(count));
    LoadMemberLayer(*List.GetEntry(i), z, target, processed, position, state);
    if (progress != nullptr) progress->PopInterval();
  }
}

// One member with a valid layer at this height makes the group layer valid. Members without a
// layer there have no say, and if none has a valid one the result is invalid.
bool TQGS_SliceFile_Grouped::IsInvalidLayer(int32_t layer) {
  if (layer < 0 || layer >= GetLayerCount()) return true;
  const float z = GetLayerZ(layer);
  for (int32_t i = 0; i < List.GetCount(); ++i) {
    TQGS_SliceFileListEntry* member = List.GetEntry(i);
    const int32_t k = member->GetLayerMap().FindLayer(z);
    if (k >= 0 && !member->GetSliceFile().IsInvalidLayer(k)) return false;
  }
  return true;
}
