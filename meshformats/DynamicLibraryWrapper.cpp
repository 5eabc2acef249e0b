// Loading through dlopen/dlsym. The error texts keep their fixed wording; the parentheses hold
// dlerror()'s text where the system reports a number elsewhere.
#include "meshformats/DynamicLibraryWrapper.h"

#include "foundation/KorvaneException.h"

#include <dlfcn.h>

namespace {

// A name with a path delimiter must be absolute: a relative path would be resolved against the
// working folder.
void* LoadLibraryFile(const std::string& fileName, std::string& reason) {
  if (fileName.empty()) {
    reason = "empty name";
    return nullptr;
  }
  if (fileName.find('/') != std::string::npos && fileName.front() != '/') {
    reason = "not an absolute path";
    return nullptr;
  }
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    reason = error != nullptr ? error : "unknown error";
  }
  return handle;
}

}  // namespace

TDynamicLibraryWrapper::TDynamicLibraryWrapper(const std::string& fileName) {
  std::string reason;
  Handle = LoadLibraryFile(fileName, reason);
  if (Handle == nullptr) {
    throw EKorvane("could not load dll file: " + fileName + "(" + reason + ")");
  }
}

TDynamicLibraryWrapper::TDynamicLibraryWrapper(const std::vector<std::string>& fileNames) {
  std::string joined;
  for (size_t i = 0; i < fileNames.size(); ++i) {
    if (i > 0) joined += " / ";
    joined += fileNames[i];
  }
  std::string reason = "empty list";
  for (const std::string& name : fileNames) {
    Handle = LoadLibraryFile(name, reason);
    if (Handle != nullptr) return;
  }
  throw EKorvane("could not load dll files: " + joined + "(" + reason + ")");
}

TDynamicLibraryWrapper::~TDynamicLibraryWrapper() {
  if (Handle != nullptr) dlclose(Handle);
}

void* TDynamicLibraryWrapper::GetFunction(const std::string& name, bool mustExist) const {
  void* address = Handle != nullptr ? dlsym(Handle, name.c_str()) : nullptr;
  if (address == nullptr && mustExist) throw EKorvane("could not find function " + name);
  return address;
}

bool TDynamicLibraryWrapper::CheckName(const std::string&) { return true; }
