// Two thin helpers over operating-system services, UTF-8 throughout: resolving a link that was
// dropped or opened as a part file to the file it points to, and writing a settings string.
// On Linux a shell link is a symbolic link: it has no description and no working folder.
#pragma once

#include <string>

#include "foundation/KorvaneException.h"

// A link that cannot be read or whose target does not exist.
class EShortcutError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

class TWindowsShortcut {
public:
  // Resolves the symbolic link (and any link it points to) to the full path of the file at its
  // end; raises EShortcutError when the name is no symbolic link or its target does not exist.
  explicit TWindowsShortcut(const std::string& linkFileName);

  const std::string& GetTargetPath() const { return TargetPath; }
  const std::string& GetLinkFileName() const { return LinkFileName; }
  // Always empty on Linux.
  const std::string& GetDescription() const { return Description; }
  const std::string& GetWorkingDirectory() const { return WorkingDirectory; }

private:
  std::string TargetPath;
  std::string LinkFileName;
  std::string Description;
  std::string WorkingDirectory;
};
