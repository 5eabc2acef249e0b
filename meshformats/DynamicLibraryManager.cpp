// Library bindings created on first request and kept for the whole run.
#include "meshformats/DynamicLibraryManager.h"

#include "foundation/KorvaneException.h"
#include "meshformats/Lib3DS.h"
#include "meshformats/UnzipHandler.h"
#include "meshformats/Xiot.h"

// Maps library ids to binding objects and creates each binding when it is first asked for.
// Registering only stores an entry with the class record and a file name; GetLibrary finds the
// entry and lets it create the binding through the record's function pointers. The manager owns
// the entries and the entries own their bindings, so callers get plain pointers they must not
// delete.
TDynamicLibraryManagerEntry::TDynamicLibraryManagerEntry(const TDynamicLibraryClass& libraryClass,
                                                         const std::string& fileName)
    : FileNames{fileName}, LibraryClass(&libraryClass) {}

TDynamicLibraryWrapper* TDynamicLibraryManagerEntry::GetLoadedLibrary() {
  if (!LoadTried) {
    if (FileNames.size() == 1) {
      Library = LibraryClass->Create(FileNames.front());
    } else {
      // Reached when FileNames no longer holds exactly one name, an empty list included; the
      // constructor puts in one.
      if (!LibraryClass->SupportsAlternativeNames || LibraryClass->CreateFromList == nullptr) {
        throw EKorvane("library does not support alternative dll names");
      }
      Library = LibraryClass->CreateFromList(FileNames);
    }
    // Set only after creation returned, so an exception above leaves it false and the next call
    // tries again. A null result is kept instead, and each later call raises the error below
    // without another attempt.
    LoadTried = true;
  }
  if (Library == nullptr) {
    std::string names;
    for (size_t i = 0; i < FileNames.size(); ++i) {
      if (i > 0) names += '\n';
      names += FileNames[i];
    }
    throw EKorvane("could not load library: " + names);
  }
  return Library.get();
}

TDynamicLibraryManagerEntry* TDynamicLibraryManager::RegisterLibrary(
    const TDynamicLibraryClass& libraryClass, const std::string& fileName) {
  const int32_t id = libraryClass.LibraryID;
  if (FindEntry(id) != nullptr) {
    throw EKorvane("library class " + std::to_string(id) + " already registered");
  }
  Entries.push_back(std::make_unique<TDynamicLibraryManagerEntry>(libraryClass, fileName));
  // The map holds the bare address, which stays valid when Entries grows because the vector moves
  // only the owning pointers, not the entries.
  EntriesByID.Put(id, Entries.back().get());
  return Entries.back().get();
}

TDynamicLibraryManagerEntry* TDynamicLibraryManager::FindEntry(int32_t id) {
  return static_cast<TDynamicLibraryManagerEntry*>(EntriesByID.Get(id));
}

TDynamicLibraryWrapper* TDynamicLibraryManager::GetLibrary(int32_t id) {
  TDynamicLibraryManagerEntry* entry = FindEntry(id);
  if (entry == nullptr) throw EKorvane("library class " + std::to_string(id) + " not found");
  return entry->GetLoadedLibrary();
}

TDynamicLibraryManager& DynamicLibraryManager() {
  // The built-in bindings are known from the start.
  static TDynamicLibraryManager& manager = []() -> TDynamicLibraryManager& {
    // Built once, on the first call, so the registrations below do not meet their own ids again on
    // later calls.
    static TDynamicLibraryManager built;
    built.RegisterLibrary(TXiotLibrary::Class, TXiotLibrary::FileName);
    built.RegisterLibrary(TKorvaneUnzipLibrary::Class, TKorvaneUnzipLibrary::FileName);
    return built;
  }();
  return manager;
}

void PreloadFormatLibraries(TDynamicLibraryManager& manager) {
  struct TPreload {
    const TDynamicLibraryClass& Class;
    const char* FileName;
  };
  const TPreload preloads[] = {{TLib3DS::Class, TLib3DS::FileName},
                               {TXiotLibrary::Class, TXiotLibrary::FileName},
                               {TKorvaneUnzipLibrary::Class, TKorvaneUnzipLibrary::FileName}};
  for (const TPreload& preload : preloads) {
    // The try stands inside the loop so that one library that fails does not keep the next ones
    // from loading.
    try {
      // The process-wide manager already knows the X3D and unzip bindings, and registering an id
      // twice raises an error; the 3DS binding is added here on the first run.
      if (manager.FindEntry(preload.Class.LibraryID) == nullptr)
        manager.RegisterLibrary(preload.Class, preload.FileName);
      manager.GetLibrary(preload.Class.LibraryID);
    } catch (const std::exception&) {
    }
  }
}
