// The attachment base, the per-face backup and the handler with its information block.
#include "mesh/QGM_MeshInformation.h"

#include "foundation/LittleEndian.h"
#include "foundation/Stream.h"
#include "mesh/QGM_MeshInformation_Factory.h"

#include <algorithm>
#include <string>

namespace {

// The block is an 80-byte header, then one 40-byte directory entry per attachment, then the data
// areas in directory order. With two attachments the first data area starts at 80 + 2 * 40 = 160.
// SaveToStream, LoadFromStream and GetStreamSize all rest on this layout, so a change to one of
// these sizes must reach all three.
constexpr uint32_t BlockMagic = 0x58DE26C1;
constexpr int32_t BlockVersion = 1;
constexpr int32_t BlockHeaderSize = 80;
constexpr int32_t DirectoryEntrySize = 40;


// Must hold before a kind is cast to size_t and used as an array index, since a negative kind
// would turn into a huge index.
bool IsKind(TMeshInformationKind kind) { return kind >= 0 && kind < QGM_InformationKindCount; }

[[noreturn]] void InvalidBlock() { throw EKorvane("invalid mesh information block"); }

}  // namespace

// ---- TQGM_MeshInformationContainer --------------------------------------------------------

void* TQGM_MeshInformationContainer::AddRecord(int32_t) { return nullptr; }

void* TQGM_MeshInformationContainer::GetRecord(int32_t) const { return nullptr; }

// ---- TQGM_MeshInformationBackupObject -----------------------------------------------------

TQGM_MeshInformationBackupObject::TQGM_MeshInformationBackupObject(int32_t size)
    : Data(static_cast<size_t>(std::max(0, size)), 0) {
  // -1 marks a kind without an area. 0 cannot serve for that, because the first area
  // CreateFaceBackup assigns starts at offset 0.
  Offsets.fill(-1);
}

uint8_t* TQGM_MeshInformationBackupObject::GetKindData(TMeshInformationKind kind) {
  if (!IsKind(kind) || Offsets[static_cast<size_t>(kind)] < 0) return nullptr;
  // The pointer leads into Data, so it is valid only as long as this backup object lives.
  return Data.data() + Offsets[static_cast<size_t>(kind)];
}

const uint8_t* TQGM_MeshInformationBackupObject::GetKindData(TMeshInformationKind kind) const {
  // Shares the lookup of the other overload, which changes nothing; the result becomes const again
  // on return.
  return const_cast<TQGM_MeshInformationBackupObject*>(this)->GetKindData(kind);
}

void TQGM_MeshInformationBackupObject::SetKindData(TMeshInformationKind kind, int32_t offset) {
  // A kind outside the range is ignored without an error.
  if (IsKind(kind)) Offsets[static_cast<size_t>(kind)] = offset;
}

// ---- TQGM_MeshInformation -----------------------------------------------------------------

TQGM_MeshInformation::TQGM_MeshInformation(std::unique_ptr<TQGM_MeshInformationContainer> container)
    : Container(std::move(container)) {}

TQGM_MeshInformation::~TQGM_MeshInformation() = default;

void TQGM_MeshInformation::MergeResourcesFrom(const TQGM_MeshInformation&) {}

void TQGM_MeshInformation::InitFaceRecord(void*) {
  // NotifyFaceAdded calls this for each attachment in the list, so a kind that does not override
  // it makes appending a face raise.
  throw EKorvane("mesh information does not support face data");
}

void TQGM_MeshInformation::CopyFaceRecord(int32_t, const TQGM_MeshInformation&, int32_t) {}

void TQGM_MeshInformation::PermuteCorners(int32_t, int32_t, int32_t, int32_t) {}

void TQGM_MeshInformation::ResetFaceRecord(int32_t faceIndex) {
  // A container that returns nullptr, because the index is out of range or it keeps no records, is
  // skipped, so InitFaceRecord is not reached and cannot raise.
  if (void* record = Container->GetRecord(faceIndex)) InitFaceRecord(record);
}

// ---- TQGM_MeshInformationHandler ----------------------------------------------------------

TQGM_MeshInformationHandler::TQGM_MeshInformationHandler() = default;

TQGM_MeshInformationHandler::~TQGM_MeshInformationHandler() = default;

TQGM_MeshInformation* TQGM_MeshInformationHandler::Add(
    std::unique_ptr<TQGM_MeshInformation> attachment) {
  if (attachment == nullptr) throw EKorvane("no mesh information to add");
  // Taken before the move, which leaves the parameter empty.
  TQGM_MeshInformation* added = attachment.get();
  Items.push_back(std::move(attachment));
  const TMeshInformationKind kind = added->GetKindIndex();
  // An attachment whose kind has no slot is still owned and counted by Items, but the loops over
  // Kinds do not reach it.
  if (IsKind(kind)) Kinds[static_cast<size_t>(kind)] = added;
  return added;
}

TQGM_MeshInformation* TQGM_MeshInformationHandler::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Items[static_cast<size_t>(index)].get();
}

TQGM_MeshInformation* TQGM_MeshInformationHandler::GetInformation(TMeshInformationKind kind) const {
  return IsKind(kind) ? Kinds[static_cast<size_t>(kind)] : nullptr;
}

void TQGM_MeshInformationHandler::NotifyFaceAdded(int32_t) {
  // Runs over Items rather than Kinds, so that attachments replaced in their slot also gain a
  // record. Records are appended, so one call per new face, in face order, keeps record i with
  // face i.
  for (const auto& item : Items) item->InitFaceRecord(item->GetContainer().AddRecord(0));
}

void TQGM_MeshInformationHandler::ResetFaceInformation(int32_t faceIndex) {
  for (const auto& item : Items) item->ResetFaceRecord(faceIndex);
}

void TQGM_MeshInformationHandler::CopyFaceInformation(int32_t faceIndex,
                                                      const TQGM_MeshInformationHandler& source,
                                                      int32_t sourceFaceIndex) {
  for (size_t kind = 0; kind < Kinds.size(); ++kind) {
    // Equal slot numbers ensure that both sides are of the same kind. A kind the source lacks
    // leaves the record here as it was, and one missing here is not copied unless PrepareMerge
    // created it first.
    if (Kinds[kind] != nullptr && source.Kinds[kind] != nullptr)
      Kinds[kind]->CopyFaceRecord(faceIndex, *source.Kinds[kind], sourceFaceIndex);
  }
}

void TQGM_MeshInformationHandler::PermuteFaceCorners(int32_t faceIndex, int32_t i0, int32_t i1,
                                                     int32_t i2) {
  for (TQGM_MeshInformation* information : Kinds)
    if (information != nullptr) information->PermuteCorners(faceIndex, i0, i1, i2);
}

void TQGM_MeshInformationHandler::PrepareMerge(const TQGM_MeshInformationHandler& source,
                                               int32_t faceCount) {
  for (size_t kind = 0; kind < Kinds.size(); ++kind) {
    const TQGM_MeshInformation* from = source.Kinds[kind];
    if (from == nullptr) continue;
    // faceCount default records stand for the faces already present: with 10 faces they take
    // records 0 to 9, and the first appended face gets record 10. Add also fills the slot, which
    // is why the next line tests it again.
    if (Kinds[kind] == nullptr) Add(from->CreateEmpty(faceCount));
    if (Kinds[kind] != nullptr) Kinds[kind]->MergeResourcesFrom(*from);
  }
}

int64_t TQGM_MeshInformationHandler::GetStreamSize() const {
  // Counts every attachment in the list, replaced ones included, as SaveToStream writes them all.
  // Three attachments give 80 + 3 * 40 = 200 bytes before their data.
  int64_t size = BlockHeaderSize + int64_t{DirectoryEntrySize} * GetCount();
  for (const auto& item : Items) size += item->GetStreamSize();
  return size;
}

void TQGM_MeshInformationHandler::SaveToStream(TStream& stream) const {
  const int32_t count = GetCount();
  // Zero-filled, so bytes 16 to 79, which get no value below, are written as zeros.
  uint8_t header[BlockHeaderSize] = {};
  PutLE(header + 0, BlockMagic, 4);
  PutLE(header + 4, BlockVersion, 4);
  PutLE(header + 8, static_cast<uint32_t>(count), 4);
  PutLE(header + 12, BlockHeaderSize, 4);
  stream.WriteBuffer(header, BlockHeaderSize);
  if (count == 0) return;

  std::vector<uint8_t> directory(static_cast<size_t>(count) * DirectoryEntrySize, 0);
  // Offsets count from the start of the block, not of the stream. Two attachments of 100 and 60
  // bytes get the offsets 160 and 260.
  int64_t offset = BlockHeaderSize + int64_t{DirectoryEntrySize} * count;
  for (int32_t i = 0; i < count; ++i) {
    const TQGM_MeshInformation* item = Items[static_cast<size_t>(i)].get();
    const TMeshInformationKind kind = item->GetKindIndex();
    // The directory is written before the data, so this must equal what the attachment's
    // SaveToStream writes; LoadFromStream rejects the block otherwise.
    const int64_t size = item->GetStreamSize();
    // Tells the attachment its slot points to from an earlier one of the same kind that was
    // replaced.
    const bool active = IsKind(kind) && Kinds[static_cast<size_t>(kind)] == item;
    uint8_t* entry = directory.data() + static_cast<size_t>(i) * DirectoryEntrySize;
    PutLE(entry + 0, static_cast<uint32_t>(kind), 4);
    PutLE(entry + 4, static_cast<uint64_t>(offset), 8);
    PutLE(entry + 12, static_cast<uint64_t>(size), 8);
    PutLE(entry + 20, active ? 1 : 0, 4);
    offset += size;
  }
  stream.WriteBuffer(directory.data(), static_cast<int64_t>(directory.size()));
  for (const auto& item : Items) item->SaveToStream(stream);
}

void TQGM_MeshInformationHandler::LoadFromStream(TStream& stream) {
  uint8_t header[BlockHeaderSize];
  stream.ReadBuffer(header, BlockHeaderSize);
  if (GetLE(header + 0, 4) != BlockMagic || GetInt32(header + 4) != BlockVersion ||
      GetInt32(header + 12) != BlockHeaderSize)
    InvalidBlock();
  const int32_t count = GetInt32(header + 8);
  if (count < 0) InvalidBlock();

  // Entry by entry, so that a count the stream cannot hold fails at its end instead of
  // allocating for it.
  struct TEntry {
    TMeshInformationKind Kind;
    int64_t Size;
  };
  std::vector<TEntry> entries;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t entry[DirectoryEntrySize];
    stream.ReadBuffer(entry, DirectoryEntrySize);
    entries.push_back({GetInt32(entry + 0), GetInt64(entry + 12)});
    // The whole directory is checked before the first data area is read, so a bad kind raises
    // while the attachments are still unchanged.
    if (!IsKind(entries.back().Kind)) InvalidBlock();
  }

  // The data areas follow one another in directory order; their stored offsets are not used,
  // but each area must be exactly as long as its entry says. An attachment created here starts
  // empty, since loading replaces its records anyway.
  for (const TEntry& entry : entries) {
    // An attachment already filed under the kind is reused, and kinds the block does not name stay
    // as they are. Two entries of one kind load into the same attachment, the later one last, just
    // as Add lets the later one hold the slot.
    TQGM_MeshInformation* information = GetInformation(entry.Kind);
    if (information == nullptr)
      information = Add(QGM_GetMeshInformationFactory().CreateInformation(entry.Kind, 0));
    const int64_t start = stream.GetPosition();
    information->LoadFromStream(stream);
    if (stream.GetPosition() - start != entry.Size) InvalidBlock();
  }
}

std::unique_ptr<TQGM_MeshInformationBackupObject> TQGM_MeshInformationHandler::CreateFaceBackup(
    int32_t faceIndex) const {
  // The backup's buffer gets its size on construction, so the sizes are summed first. Records of
  // 24 and 12 bytes give a total of 36 and the offsets 0 and 24.
  int32_t total = 0;
  for (const TQGM_MeshInformation* information : Kinds)
    if (information != nullptr) total += information->GetBackupRecordSize();
  auto backup = std::make_unique<TQGM_MeshInformationBackupObject>(total);
  int32_t offset = 0;
  for (size_t kind = 0; kind < Kinds.size(); ++kind) {
    const TQGM_MeshInformation* information = Kinds[kind];
    if (information == nullptr) continue;
    // Must come before SaveFaceToBackup, because GetKindData returns nullptr until the kind has an
    // offset.
    backup->SetKindData(static_cast<TMeshInformationKind>(kind), offset);
    offset += information->GetBackupRecordSize();
    information->SaveFaceToBackup(faceIndex, *backup);
  }
  return backup;
}

void TQGM_MeshInformationHandler::InterpolateFaceFromBackup(
    int32_t faceIndex, const TQGM_MeshInformationBackupObject& backup, TVector2f c0, TVector2f c1,
    TVector2f c2) {
  // Expects the slots to be filled as they were when the backup was taken; a kind added since then
  // has no area in it.
  for (TQGM_MeshInformation* information : Kinds)
    if (information != nullptr) information->InterpolateFaceRecord(faceIndex, backup, c0, c1, c2);
}

void TQGM_MeshInformationHandler::InheritFaceFromNeighbours(const TMeshFaceRecord* face) {
  for (TQGM_MeshInformation* information : Kinds)
    if (information != nullptr) information->InheritFromNeighbours(face);
}

float TQGM_MeshInformationHandler::GetFaceSortKey(int32_t faceIndex) const {
  // The kinds' keys are added up, so a high key of one kind can outweigh low ones of others;
  // without attachments the key is 0.
  float key = 0.0f;
  for (const TQGM_MeshInformation* information : Kinds)
    if (information != nullptr) key += information->GetFaceSortKey(faceIndex);
  return key;
}
