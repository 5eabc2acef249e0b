// Integer sets by key.
#include "boolean3d/IntegerSetCollection.h"

void TIntegerSetCollection::CopyInto(int32_t source, int32_t target) {
  const auto found = Sets.find(source);
  if (found == Sets.end() || found->second.empty()) return;
  const TSet values = found->second;
  Sets[target].insert(values.begin(), values.end());
}

TIntegerSetCollection::TSet* TIntegerSetCollection::GetSet(int32_t key, bool create) {
  const auto found = Sets.find(key);
  if (found != Sets.end()) return &found->second;
  return create ? &Sets[key] : nullptr;
}

void TIntegerSetCollection::Replace(int32_t source, int32_t target) {
  const auto found = Sets.find(source);
  TSet values = found == Sets.end() ? TSet{} : found->second;
  Sets[target] = std::move(values);
}
