// Link resolution through the file system; string values through the settings loader.
#include "foundation/WindowsHelpers.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/Config.h"

namespace fs = std::filesystem;

TPortableRegistry::TPortableRegistry(TConfigLoader& loader) : Loader(loader) {}

TPortableRegistry::~TPortableRegistry() { CloseKey(); }

bool TPortableRegistry::OpenKey(const std::string& key, bool create) {
  CloseKey();
  auto group = std::make_unique<TConfigSettingGroup>(key);
  try {
    if (!Loader.OpenGroup(*group, create)) return false;
  } catch (const std::exception&) {
    return false;
  }
  OpenGroup = std::move(group);
  return true;
}

void TPortableRegistry::CloseKey() {
  if (!OpenGroup) return;
  try {
    Loader.CloseGroup(*OpenGroup);
  } catch (const std::exception&) {
    // A key that cannot be closed cleanly is closed all the same.
  }
  OpenGroup.reset();
}

void TPortableRegistry::WriteStringW(const std::string& name, const std::string& value) {
  if (!OpenGroup) return;
  TConfigSetting setting(OpenGroup.get(), name, value);
  try {
    Loader.SaveSetting(setting);
  } catch (const std::exception&) {
    // Registry writes report nothing; the caller goes on with the next value.
  }
}

TWindowsShortcut::TWindowsShortcut(const std::string& linkFileName) : LinkFileName(linkFileName) {
  const fs::path link(linkFileName);
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(link, error)))
    throw EShortcutError("Not a link: " + linkFileName);
  const fs::path target = fs::canonical(link, error);
  if (error)
    throw EShortcutError("Cannot resolve the link " + linkFileName + ": " + error.message());
  TargetPath = target.string();
}
