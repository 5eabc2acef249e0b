// Link resolution through the file system.
#include "foundation/WindowsHelpers.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

TWindowsShortcut::TWindowsShortcut(const std::string& linkFileName) : LinkFileName(linkFileName) {
  const fs::path link(linkFileName);
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(link, error)))
    throw EShortcutError("Not a link: " + linkFileName);
  const fs::path target = fs::canonical(link, error);
  if (error) throw EShortcutError("Cannot resolve the link " + linkFileName + ": " + error.message());
  TargetPath = target.string();
}
