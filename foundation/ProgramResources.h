// Named resources carried inside the program: translation tables, information pages, images
// and cursors, read by name (without regard to ASCII case) and kind (exactly, e.g. "PNG").
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/KorvaneException.h"
#include "foundation/Stream.h"

// Reading a resource that is not registered.
class EResNotFound : public EKorvane {
public:
  using EKorvane::EKorvane;
};

struct TResourceEntry {
  std::string_view Name;
  std::string_view Kind;
  std::string_view Content;
};

class TResourceList {
public:
  // Registers an entry; the texts must outlive the list. A name and kind already registered
  // keep their first entry.
  void Add(std::string_view name, std::string_view kind, std::string_view content);

  // nullptr when no entry has that name and kind.
  const TResourceEntry* Find(std::string_view name, std::string_view kind) const;
  // The content of the entry; raises EResNotFound naming the resource when there is none.
  std::string_view GetContent(std::string_view name, std::string_view kind) const;
  // A new read-only stream over the content (writes move no byte), owned by the caller;
  // raises EResNotFound like GetContent.
  std::unique_ptr<TStream> OpenStream(std::string_view name, std::string_view kind) const;

  size_t Count() const { return Entries.size(); }
  const TResourceEntry& GetEntry(size_t index) const { return Entries[index]; }

private:
  std::vector<TResourceEntry> Entries;
  std::unordered_map<std::string, size_t> Index;  // lower-case name, '/', kind → entry
};

// The process-wide list; the program's own resources are registered on first use.
const TResourceList& ProgramResourceList();
