// Streams over the program's embedded resources by name and type, for the layers that show
// images and cursors. The window layer installs its loader at start-up.
#pragma once

#include <memory>
#include <string_view>

#include "foundation/Stream.h"

class TResourceLoader {
public:
  virtual ~TResourceLoader() = default;
  // A new stream over the resource of that name and type, owned by the caller; a resource
  // that does not exist raises the loader's not-found error.
  virtual std::unique_ptr<TStream> GetResourceStream(std::string_view name,
                                                     std::string_view type) = 0;
};

// The process-wide loader (none until one is installed); it is freed at program end or when
// another one is installed.
TResourceLoader* GetResourceLoader();
void SetResourceLoader(std::unique_ptr<TResourceLoader> loader);
