// The program's version as text.
#include "foundation/VersionText.h"

#include <string>

// Builds the text afresh on each call from the header's constants; the full form extends the
// short.
std::string GetVersionText() {
  return std::to_string(KorvaneVersionMajor) + "." + std::to_string(KorvaneVersionMinor);
}

std::string GetVersionTextFull() {
  return GetVersionText() + "." + std::to_string(KorvaneVersionPatch);
}
