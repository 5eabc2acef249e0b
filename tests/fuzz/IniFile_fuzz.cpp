// Arbitrary text through the INI reader of part lists: it reads sections, strings and numbers
// without crashing, whatever the bytes.
#include "foundation/IniFile.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TIniFile ini = TIniFile::FromText(std::string(reinterpret_cast<const char*>(data), size));
  for (const std::string& section : ini.ReadSections()) {
    (void)ini.ReadString(section, "Dateiname", "");
    (void)ini.ReadInteger(section, "Anzahl", 1);
  }
  return 0;
}
