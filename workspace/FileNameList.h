// Distinct output file names for the parts of one batch export: names that differ only in case
// count as the same, and a repeated name gets "_2", "_3", ... before its extension.
#pragma once

#include <map>
#include <string>

class TFileNameList {
public:
  // defaultName stands for a name that is empty after cleaning.
  explicit TFileNameList(const std::string& defaultName);

  // A file name not given out before by this list: "/" and "\" become "_", characters below
  // 33 are trimmed from both ends.
  std::string GetUniqueName(const std::string& name);

private:
  // Lower-case name to the last counter given out for it, as text.
  std::map<std::string, std::string> Names;
  std::string DefaultName;
};
