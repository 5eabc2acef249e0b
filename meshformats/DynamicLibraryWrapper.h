// Bindings of the external libraries that some mesh formats are read and written through. A
// library is loaded at run time, so that a missing one costs only the formats that need it.
// On Linux a library is named by its soname (searched in the system's library folders, never
// in the working folder) or by an absolute path.
#pragma once

#include "foundation/InterfacedObjectNoRefCount.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDynamicLibraryWrapper : public TInterfacedObjectNoRefCount {
public:
  // Loads one library file; raises "could not load dll file: <name>(<reason>)".
  explicit TDynamicLibraryWrapper(const std::string& fileName);
  // Loads the first file of the list that loads; raises "could not load dll files: <names
  // joined by " / ">(<reason of the last attempt>)".
  explicit TDynamicLibraryWrapper(const std::vector<std::string>& fileNames);
  // Unloads the library.
  ~TDynamicLibraryWrapper() override;
  TDynamicLibraryWrapper(const TDynamicLibraryWrapper&) = delete;
  TDynamicLibraryWrapper& operator=(const TDynamicLibraryWrapper&) = delete;

  // The address of the export; a missing one raises "could not find function <name>" when it
  // must exist and gives nullptr otherwise.
  void* GetFunction(const std::string& name, bool mustExist) const;

  virtual bool CheckName(const std::string& text);

  // The module handle; nullptr when nothing is loaded.
  void* GetHandle() const { return Handle; }

protected:
  // A binding compiled into the program: nothing is loaded, and GetFunction finds nothing.
  TDynamicLibraryWrapper() = default;

private:
  void* Handle = nullptr;
};

// What the library manager knows of a binding class: its library id, whether it may be loaded
// from a list of alternative names, and its two constructors. A binding class provides one as
// a static member; CreateFromList is null for a class without alternative names.
struct TDynamicLibraryClass {
  int32_t LibraryID;
  bool SupportsAlternativeNames;
  std::unique_ptr<TDynamicLibraryWrapper> (*Create)(const std::string& fileName);
  std::unique_ptr<TDynamicLibraryWrapper> (*CreateFromList)(
      const std::vector<std::string>& fileNames);
};
