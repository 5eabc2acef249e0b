// Scratch folders for tests that write files: each is made new inside the private temporary
// folder and removed with everything in it when it goes.
#pragma once

#include "foundation/FileStreams.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

class TScratchFolder {
public:
  TScratchFolder() {
    std::string pattern = GetTempFolder() + "test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    Path = pattern;
  }
  ~TScratchFolder() { std::filesystem::remove_all(Path); }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // The folder, without a trailing separator.
  const std::string& GetPath() const { return Path; }
  std::string File(const std::string& name) const { return Path + "/" + name; }
  // The names of the entries in the folder, in no particular order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(Path))
      names.push_back(item.path().filename().string());
    return names;
  }

private:
  std::string Path;
};

// A fixture with a scratch folder of its own for each test; Folder ends with a separator.
class ScratchFolderTest : public ::testing::Test {
protected:
  static void WriteFile(const std::string& name, const std::string& content) {
    TUniCodeFileStream file(name, fmCreate);
    file.WriteString(content);
    file.finish();
  }
  static std::string ReadFile(const std::string& name) {
    TUniCodeFileStream file(name, fmOpenRead);
    std::string content(static_cast<size_t>(file.GetSize()), '\0');
    file.ReadBuffer(content.data(), static_cast<int64_t>(content.size()));
    return content;
  }

  TScratchFolder Scratch;
  const std::string Folder = Scratch.GetPath() + '/';
};
