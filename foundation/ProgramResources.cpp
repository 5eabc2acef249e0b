// The process-wide list of the resources compiled into the program.
#include "foundation/ProgramResources.h"

#include <algorithm>
#include <cstring>

#include "foundation/EmbeddedResources.h"

namespace {

// Reads the content in place; the content outlives every stream (it is part of the program).
class TResourceStream : public TStream {
public:
  explicit TResourceStream(std::string_view content) : Content(content) {}

  int64_t Read(void* buffer, int64_t count) override {
    // A read near the end is cut short: with 10 bytes and Position 8, a request for 4 yields 2.
    const int64_t n = std::min(count, GetSize() - Position);
    // Covers the end of the content and a negative count, which would become a huge size in the
    // cast below.
    if (n <= 0) return 0;
    std::memcpy(buffer, Content.data() + Position, static_cast<size_t>(n));
    Position += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? Position
                                                            : GetSize();
    // A target outside the content lands on its nearest end, so Position stays within 0 .. size,
    // as Read relies on. With 10 bytes, -3 from the end gives 7 and +5 gives 10.
    Position = std::clamp<int64_t>(base + offset, 0, GetSize());
    return Position;
  }
  int64_t GetSize() override { return static_cast<int64_t>(Content.size()); }

private:
  std::string_view Content;
  int64_t Position = 0;
};

std::string IndexKey(std::string_view name, std::string_view kind) {
  std::string key;
  key.reserve(name.size() + 1 + kind.size());
  // Only the ASCII letters of the name are folded; the kind keeps its case, so "Logo" and "PNG"
  // give "logo/PNG".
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
  // The size before the push is the position the new entry will take. For a key already present
  // emplace changes nothing, so the first entry added wins and Entries stays in step with Index.
  if (Index.emplace(IndexKey(name, kind), Entries.size()).second)
    Entries.push_back({name, kind, content});
}

const TResourceEntry* TResourceList::Find(std::string_view name, std::string_view kind) const {
  const auto it = Index.find(IndexKey(name, kind));
  return it == Index.end() ? nullptr : &Entries[it->second];
}

std::string_view TResourceList::GetContent(std::string_view name, std::string_view kind) const {
  // Tests the entry and not its content, so an empty resource is returned as empty and only an
  // absent one raises.
  if (const TResourceEntry* entry = Find(name, kind)) return entry->Content;
  throw EResNotFound("Resource " + std::string(name) + " not found");
}

std::unique_ptr<TStream> TResourceList::OpenStream(std::string_view name,
                                                  std::string_view kind) const {
  return std::make_unique<TResourceStream>(GetContent(name, kind));
}

const TResourceList& ProgramResourceList() {
  // Built on the first call, once even when threads arrive together, and constant from then on.
  static const TResourceList list = [] {
    TResourceList l;
    RegisterProgramResources(l);
    return l;
  }();
  return list;
}
