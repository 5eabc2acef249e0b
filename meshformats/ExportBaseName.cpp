// Base names of the files written beside an export.
#include "meshformats/ExportBaseName.h"

#include "foundation/FileStreams.h"

#include <algorithm>

// Takes the name from a replacing stream's target, else from a file stream, else from the caller.
// It cuts at the last dot behind the last slash, so "/out.d/my part.v2.stl" gives "my_part.v2",
// and a blank name falls back to the given one.
std::string ExportBaseName(TStream& stream, const std::string& name) {
  std::string base = name;
  std::string fileName;
  if (auto* replacing = dynamic_cast<TReplacingFileStream*>(&stream)) {
    fileName = replacing->GetTargetName();
  } else if (auto* file = dynamic_cast<TUniCodeFileStream*>(&stream)) {
    fileName = file->GetFileName();
  }
  if (!fileName.empty()) {
    const size_t slash = fileName.find_last_of('/');
    base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.erase(dot);
  }
  std::replace(base.begin(), base.end(), ' ', '_');
  return base;
}
