// The process-wide resource loader.
#include "foundation/ResourceLoader.h"

#include <utility>

namespace {

// One function-local static owns the loader, built on first use; installing another destroys the
// old one, so pointers fetched earlier dangle.
std::unique_ptr<TResourceLoader>& Installed() {
  static std::unique_ptr<TResourceLoader> loader;
  return loader;
}

}  // namespace

TResourceLoader* GetResourceLoader() { return Installed().get(); }

void SetResourceLoader(std::unique_ptr<TResourceLoader> loader) { Installed() = std::move(loader); }
