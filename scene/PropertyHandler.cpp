// Property entries and their handler.
#include "scene/PropertyHandler.h"

// Copying between handlers runs from Assign, which pairs each source entry with one of the same
// kind through NeedEntry, to the virtual AssignFrom, which copies the level and then the value.
// The overrides cast without testing the kind, so both entries must be of the same class.
void TPropertyEntryColor::AssignFrom(const TPropertyEntry& other) {
  TPropertyEntry::AssignFrom(other);
  Value = static_cast<const TPropertyEntryColor&>(other).Value;
}

void TPropertyEntryName::AssignFrom(const TPropertyEntry& other) {
  TPropertyEntry::AssignFrom(other);
  Value = static_cast<const TPropertyEntryName&>(other).Value;
}

void TPropertyEntryShowTriangleMesh::AssignFrom(const TPropertyEntry& other) {
  TPropertyEntry::AssignFrom(other);
  Value = static_cast<const TPropertyEntryShowTriangleMesh&>(other).Value;
}

void TPropertyEntryExportGroup::AssignFrom(const TPropertyEntry& other) {
  TPropertyEntry::AssignFrom(other);
  Value = static_cast<const TPropertyEntryExportGroup&>(other).Value;
}

void TPropertyEntryPartNumber::AssignFrom(const TPropertyEntry& other) {
  TPropertyEntry::AssignFrom(other);
  Value = static_cast<const TPropertyEntryPartNumber&>(other).Value;
}

TPropertyEntry* TPropertyHandler::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return Entries[static_cast<size_t>(index)].get();
}

TPropertyEntry* TPropertyHandler::FindEntry(int32_t kind) const {
  for (const auto& entry : Entries) {
    if (entry->GetKind() == kind) return entry.get();
  }
  return nullptr;
}

TPropertyEntry* TPropertyHandler::NeedEntry(int32_t kind) {
  // Looking first keeps kinds unique, since entries are added nowhere else.
  if (TPropertyEntry* existing = FindEntry(kind)) return existing;
  std::unique_ptr<TPropertyEntry> entry;
  switch (kind) {
    case TPropertyEntryColor::Kind: entry = std::make_unique<TPropertyEntryColor>(); break;
    case TPropertyEntryName::Kind: entry = std::make_unique<TPropertyEntryName>(); break;
    case TPropertyEntryShowTriangleMesh::Kind:
      entry = std::make_unique<TPropertyEntryShowTriangleMesh>();
      break;
    case TPropertyEntryExportGroup::Kind:
      entry = std::make_unique<TPropertyEntryExportGroup>();
      break;
    case TPropertyEntryPartNumber::Kind:
      entry = std::make_unique<TPropertyEntryPartNumber>();
      break;
    // Leaving before the append keeps null out of the list, which FindEntry dereferences
    // unchecked.
    default: return nullptr;
  }
  Entries.push_back(std::move(entry));
  // The pointer survives later appends: growing the vector moves the owning pointers, not the
  // entries.
  return Entries.back().get();
}

void TPropertyHandler::Assign(const TPropertyHandler* other) {
  if (other == nullptr || other == this) return;
  for (const auto& source : other->Entries) {
    // Asking by the source's own kind makes the cast in AssignFrom valid. With kinds 5, 1 here and
    // 2, 5 there, the result is 5, 1, 2, with only 1 unchanged.
    if (TPropertyEntry* target = NeedEntry(source->GetKind())) target->AssignFrom(*source);
  }
}
