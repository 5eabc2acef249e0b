// The process-wide register of library bindings by library id: a binding object is created on
// the first request for its id and kept until the program ends, so that each library is loaded
// at most once and only when a format needs it. Main thread only; no lock.
#pragma once

#include "foundation/IntObjectMap.h"
#include "foundation/Object.h"
#include "meshformats/DynamicLibraryWrapper.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDynamicLibraryManagerEntry : public TObject {
public:
  TDynamicLibraryManagerEntry(const TDynamicLibraryClass& libraryClass,
                              const std::string& fileName);

  // The binding object, created on the first call. A constructor that fails leaves the entry
  // unloaded, so the next call tries again; its exception reaches the caller.
  TDynamicLibraryWrapper* GetLoadedLibrary();

  std::vector<std::string> FileNames;
  bool LoadTried = false;
  std::unique_ptr<TDynamicLibraryWrapper> Library;
  const TDynamicLibraryClass* LibraryClass;
};

class TDynamicLibraryManager {
public:
  TDynamicLibraryManager() = default;
  TDynamicLibraryManager(const TDynamicLibraryManager&) = delete;
  TDynamicLibraryManager& operator=(const TDynamicLibraryManager&) = delete;

  // Raises "library class <id> already registered" for an id registered before. The class
  // record must outlive the manager.
  TDynamicLibraryManagerEntry* RegisterLibrary(const TDynamicLibraryClass& libraryClass,
                                               const std::string& fileName);
  TDynamicLibraryManagerEntry* FindEntry(int32_t id);
  // The loaded binding; raises "library class <id> not found" for an id without registration.
  // The caller casts it to the binding class it expects.
  TDynamicLibraryWrapper* GetLibrary(int32_t id);

private:
  std::vector<std::unique_ptr<TDynamicLibraryManagerEntry>> Entries;  // in registration order
  TIntObjectMap EntriesByID;                                          // not owning
};

// The one manager of the process.
TDynamicLibraryManager& DynamicLibraryManager();

// Registers the 3DS, X3D and unzip bindings where missing and loads each of them, so that the
// first file of those kinds opens without waiting. A library that does not load is passed over;
// the format that needs it reports the failure when it is used.
void PreloadFormatLibraries(TDynamicLibraryManager& manager);
