// Keeps the OpenGL driver's modules mapped until the process ends.
//
// Mesa's driver (swrast_dri.so and its kin) is loaded when the first GL context is made and
// unloaded again when the display closes at exit. Some of what it allocates is then reachable
// only from the unloaded module's data, so LeakSanitizer reports it as a leak of an unknown
// module, which no suppression can name; whether such a block is left depends on the machine.
// A driver module that stays mapped keeps those blocks reachable, and the leak check still sees
// every block of korvane's own that nothing holds.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>
#include <vector>

// Call it with a context made: it pins every driver module loaded by then.
inline void KeepGLDriverModulesLoaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        const std::string_view file = name.substr(name.find_last_of('/') + 1);
        if (file.ends_with("_dri.so") || file.starts_with("libgallium"))
          static_cast<std::vector<std::string>*>(data)->emplace_back(name);
        return 0;
      },
      &drivers);
  // Not loaded a second time: the flag only keeps the module that is there from being unloaded.
  for (const std::string& driver : drivers)
    dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
