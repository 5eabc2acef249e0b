// A scratch folder of its own for each test, inside the private temporary folder.
#pragma once

#include "foundation/FileStreams.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class ScratchFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = GetTempFolder() + "test-XXXXXX";
    // mkdtemp replaces the six X in place, so pattern is a modifiable string and holds the real
    // folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = pattern + '/';
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }

  // The name is a full path: being static, this cannot put Folder in front, so callers do.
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

  // Ends in a slash, ready for a file name to be appended.
  std::string Folder;
};
