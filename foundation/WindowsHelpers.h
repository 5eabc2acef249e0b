// Two thin helpers over operating-system services, UTF-8 throughout: resolving a link that was
// dropped or opened as a part file to the file it points to, and writing string values into a
// key of the settings storage. On Linux a shell link is a symbolic link (it has no description
// and no working folder), and a key is a group of the settings loader.
#pragma once

#include <memory>
#include <string>

#include "foundation/KorvaneException.h"

class TConfigLoader;
class TConfigSettingGroup;

// Writes string values into one open key of the settings storage. Writes fail silently, as
// registry writes do: the storage is only ever asked, never trusted to succeed.
class TPortableRegistry {
public:
  explicit TPortableRegistry(TConfigLoader& loader);
  ~TPortableRegistry();
  TPortableRegistry(const TPortableRegistry&) = delete;
  TPortableRegistry& operator=(const TPortableRegistry&) = delete;

  // Closes the open key, then opens the key (a settings group) of that name, creating it when
  // asked; true when it is open.
  bool OpenKey(const std::string& key, bool create);
  void CloseKey();
  // Stores the UTF-8 value unchanged under the name in the open key (an empty name is the
  // key's default value); without an open key, or when the storage fails, nothing happens.
  void WriteStringW(const std::string& name, const std::string& value);

private:
  TConfigLoader& Loader;
  std::unique_ptr<TConfigSettingGroup> OpenGroup;
};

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
