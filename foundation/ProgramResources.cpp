// The process-wide list of the resources compiled into the program.
#include "foundation/ProgramResources.h"

#include "foundation/EmbeddedResources.h"

namespace {

std::string IndexKey(std::string_view name, std::string_view kind) {
  std::string key;
  key.reserve(name.size() + 1 + kind.size());
  for (char c : name) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  key += '/';
  key += kind;
  return key;
}

void RegisterProgramResources(TResourceList& list) {
  for (int i = 0; i < kEmbeddedResourceCount; ++i) {
    const TEmbeddedResource& r = kEmbeddedResources[i];
    list.Add(r.Name, r.Kind,
             std::string_view(reinterpret_cast<const char*>(r.Data), r.Size));
  }
}

}  // namespace

void TResourceList::Add(std::string_view name, std::string_view kind, std::string_view content) {
  if (Index.emplace(IndexKey(name, kind), Entries.size()).second)
    Entries.push_back({name, kind, content});
}

const TResourceEntry* TResourceList::Find(std::string_view name, std::string_view kind) const {
  const auto it = Index.find(IndexKey(name, kind));
  return it == Index.end() ? nullptr : &Entries[it->second];
}

std::string_view TResourceList::GetContent(std::string_view name, std::string_view kind) const {
  if (const TResourceEntry* entry = Find(name, kind)) return entry->Content;
  throw EResNotFound("Resource " + std::string(name) + " not found");
}

const TResourceList& ProgramResourceList() {
  static const TResourceList list = [] {
    TResourceList l;
    RegisterProgramResources(l);
    return l;
  }();
  return list;
}
