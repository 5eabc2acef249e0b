// Integer sets by key.
#include "boolean3d/IntegerSetCollection.h"

#include <algorithm>

namespace {

// Keeps each set as a sorted vector and finds its place by key + 1. Insert's binary search keeps
// the values ascending and drops repeats. Writers reach a set through Slot, which grows the table,
// while lookups without create leave it as it is.
void Insert(TIntegerSetCollection::TSet& set, int32_t value) {
  const auto at = std::lower_bound(set.begin(), set.end(), value);
  if (at == set.end() || *at != value) set.insert(at, value);
}

} // namespace

TIntegerSetCollection::TSet& TIntegerSetCollection::Slot(int32_t key) {
  // Key -1 lands at index 0; a lower key would wrap to a huge index. With 4 slots, key 4 needs
  // index 5, so the table grows to 8 and Used becomes 6. Growth invalidates references handed out
  // earlier.
  const auto at = static_cast<size_t>(key + 1);
  if (at >= Sets.size()) Sets.resize(std::max(at + 1, 2 * Sets.size()));
  Used = std::max(Used, at + 1);
  return Sets[at];
}

void TIntegerSetCollection::Add(int32_t key, int32_t value) { Insert(Slot(key), value); }

void TIntegerSetCollection::Remove(int32_t key) {
  if (TSet* set = GetSet(key, false)) set->clear();
}

void TIntegerSetCollection::CopyInto(int32_t source, int32_t target) {
  if (source == target) return;
  // The target's slot first: made later, it could move the source's.
  TSet& into = Slot(target);
  if (const TSet* values = GetSet(source, false))
    for (const int32_t value : *values) Insert(into, value);
}

TIntegerSetCollection::TSet* TIntegerSetCollection::GetSet(int32_t key, bool create) {
  const auto at = static_cast<size_t>(key + 1);
  if (at < Used && !Sets[at].empty()) return &Sets[at];
  return create ? &Slot(key) : nullptr;
}

void TIntegerSetCollection::Replace(int32_t source, int32_t target) {
  // Assigning a vector from its own range is not allowed.
  if (source == target) return;
  TSet& into = Slot(target);
  if (const TSet* values = GetSet(source, false))
    into.assign(values->begin(), values->end());
  else
    into.clear();
}

void TIntegerSetCollection::Clear() {
  for (size_t at = 0; at < Used; ++at) Sets[at].clear();
  Used = 0;
}
