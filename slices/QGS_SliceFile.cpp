// The slice-file base, the class registry and the slice manager.
#include "slices/QGS_SliceFile.h"

#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/Stream.h"
#include "slices/QGS_Slice.h"

#include <algorithm>

// Keeps slice files alive and findable. The registry maps class ids to factories, through which
// the manager recreates stored files; each file is wrapped in an entry with a reference count. The
// manager's list owns the entries, while its UUID map merely points at them, so both have to
// change together. Entries leave through RemoveEntry, called by the last Release or by
// PurgeUnused, until the manager itself is destroyed.
TQGS_SliceFile::TQGS_SliceFile(TStream* stream, bool ownsStream) { SetStream(stream, ownsStream); }

TQGS_SliceFile::~TQGS_SliceFile() = default;

bool TQGS_SliceFile::IsInvalidLayer(int32_t layer) {
  return layer < 0 || layer >= GetLayerCount();
}

std::vector<std::unique_ptr<TQGS_Slice>> TQGS_SliceFile::LoadSliceParts(int32_t layer,
                                                                        bool processed) {
  std::vector<std::unique_ptr<TQGS_Slice>> parts;
  parts.push_back(std::make_unique<TQGS_Slice>());
  // Without a position the part stays in the file's own coordinates. An invalid layer still yields
  // one slice.
  LoadSlice(layer, *parts.back(), processed, nullptr, nullptr);
  return parts;
}

float TQGS_SliceFile::GetLayerThickness() {
  if (GetLayerCount() < 2) return 0.01f;
  return GetLayerZ(1) - GetLayerZ(0);
}

void TQGS_SliceFile::SetStream(TStream* stream, bool ownsStream) {
  // Setting the stream already held must not free it. The release below then drops the old
  // ownership without freeing, so ownsStream alone decides who owns it from here on.
  if (OwnedStream.get() != stream) OwnedStream.reset();
  OwnedStream.release();
  Stream = stream;
  if (ownsStream) OwnedStream.reset(stream);
}

void TQGS_SliceFileClassRegistrator::RegisterClass(int32_t classID, TQGS_SliceFileFactory create) {
  if (FindClass(classID) != nullptr)
    throw EKorvane("slice class " + IntToStr(classID) + " already registered!");
  Entries.push_back({classID, std::move(create)});
}

// The result points into the vector, so a later RegisterClass may invalidate it; use it at once.
const TQGS_SliceFileClassEntry* TQGS_SliceFileClassRegistrator::FindClass(int32_t classID) const {
  for (const TQGS_SliceFileClassEntry& entry : Entries)
    if (entry.ClassID == classID) return &entry;
  return nullptr;
}

TQGS_SliceManagerEntry::TQGS_SliceManagerEntry(TQGS_SliceManager& manager,
                                               std::unique_ptr<TQGS_SliceFile> file,
                                               const TUUID& uuid)
    : Manager(manager), SliceFile(std::move(file)), UUID(uuid) {}

TQGS_SliceManagerEntry::~TQGS_SliceManagerEntry() = default;

void TQGS_SliceManagerEntry::Release() {
  // An entry starts at 0, so a Release without an AddRef removes it too. Nothing may touch the
  // members after this call, as the entry is gone by then.
  if (--RefCount <= 0) Manager.RemoveEntry(this);
}

TQGS_SliceManager::~TQGS_SliceManager() {
  // Set before any entry is freed, so that RemoveEntry leaves the list alone while it is being
  // emptied.
  Destroying = true;
  ByUUID.clear();
  // Newest first: a group is created after its members and releases them while it is freed,
  // so they must still exist then. The manager, destroying, changes nothing on those releases.
  while (!Entries.empty()) Entries.pop_back();
}

TQGS_SliceManagerEntry* TQGS_SliceManager::Append(std::unique_ptr<TQGS_SliceFile> file,
                                                  const TUUID& uuid) {
  Entries.push_back(std::make_unique<TQGS_SliceManagerEntry>(*this, std::move(file), uuid));
  TQGS_SliceManagerEntry* entry = Entries.back().get();
  // A repeated UUID moves the key to the newer entry; the older one stays in the list and remains
  // reachable by index.
  ByUUID[uuid.ToString()] = entry;
  return entry;
}

TQGS_SliceManagerEntry* TQGS_SliceManager::AddSliceFile(std::unique_ptr<TQGS_SliceFile> file) {
  return Append(std::move(file), TUUID::CreateNew());
}

TQGS_SliceManagerEntry* TQGS_SliceManager::LoadSliceFile(TStream* stream, int32_t classID,
                                                         const TUUID& uuid, bool ownsStream) {
  const TQGS_SliceFileClassRegistrator& registrator =
      Registrator != nullptr ? *Registrator : SliceFileClassRegistrator();
  const TQGS_SliceFileClassEntry* found = registrator.FindClass(classID);
  // Raised before the stream is handed to a factory, so the caller still has it.
  if (found == nullptr) throw EKorvane("slice file class not found: " + IntToStr(classID));
  stream->SetPosition(0);
  // The file is built before it is appended, so a constructor that looks up other files through
  // the manager finds just those loaded earlier.
  return Append(found->Create(stream, ownsStream, nullptr, this), uuid);
}

void TQGS_SliceManager::RemoveEntry(TQGS_SliceManagerEntry* entry) {
  if (Destroying) return;
  // A later file loaded under the same UUID took the key over: the key is no longer ours.
  const auto key = ByUUID.find(entry->GetUUID().ToString());
  if (key != ByUUID.end() && key->second == entry) ByUUID.erase(key);
  const auto position =
      std::find_if(Entries.begin(), Entries.end(), [&](const auto& e) { return e.get() == entry; });
  if (position == Entries.end()) return;
  // Out of the list first: freeing the file may release other entries of this manager.
  std::unique_ptr<TQGS_SliceManagerEntry> owned = std::move(*position);
  Entries.erase(position);
}

TQGS_SliceManagerEntry* TQGS_SliceManager::FindEntryByUUID(const std::string& uuid) const {
  const auto found = ByUUID.find(uuid);
  return found == ByUUID.end() ? nullptr : found->second;
}

void TQGS_SliceManager::PurgeUnused() {
  bool removed = true;
  while (removed && !Entries.empty()) {
    removed = false;
    for (const auto& entry : Entries)
      if (entry->GetRefCount() <= 0) {
        // One removal can take several entries with it, as when a freed group releases its
        // members, so the iterators are void and the scan starts over. It ends after a full pass
        // that finds nothing to remove.
        RemoveEntry(entry.get());
        removed = true;
        break;
      }
  }
}

TQGS_SliceManager& SliceManager() {
  static TQGS_SliceManager manager;
  return manager;
}
