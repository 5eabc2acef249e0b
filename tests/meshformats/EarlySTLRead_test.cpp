#include "meshformats/EarlySTLRead.h"

#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "foundation/FileStreams.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "meshformats/STLImportReader.h"
#include "tests/RaisedMessage.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace {

void WriteText(const std::string& fileName, const std::string& text) {
  std::ofstream(fileName, std::ios::binary) << text;
}

// The reading runs on its own thread: its end is waited for, at most half a minute.
bool ReadsReach(int32_t count) {
  for (int i = 0; i < 3000 && GetEarlySTLReadCounts().Read < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return GetEarlySTLReadCounts().Read >= count;
}

// Progress texts come from the English table; no reading outlives its test.
class EarlySTLRead : public ::testing::Test {
protected:
  void SetUp() override {
    StringResources().Language = "english";
    StringResources().LoadLanguage();
  }
  void TearDown() override { EndEarlySTLReads(); }
  TScratchFolder Scratch;
};

// A binary STL of that many facets, each with its three corners on one point.
void WriteCollapsedBinaryStl(const std::string& fileName, uint32_t facets) {
  std::string bytes(80, ' ');
  bytes.append(reinterpret_cast<const char*>(&facets), 4);
  for (uint32_t i = 0; i < facets; ++i) {
    const float record[12] = {0, 0, 1, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    bytes.append(reinterpret_cast<const char*>(record), sizeof record);
    bytes.append(2, '\0');
  }
  WriteText(fileName, bytes);
}

}  // namespace

TEST_F(EarlySTLRead, ABinaryFileIsReadOnceAndHandedOverOnceUnderAnyOfItsNames) {
  const std::string box = Scratch.File("box.stl");
  WriteBinaryStlBox(box, 10);
  const TEarlySTLReadCounts before = GetEarlySTLReadCounts();
  StartEarlySTLReads({box});
  ASSERT_TRUE(ReadsReach(before.Read + 1));

  // The progress ends where the import's own reading of a binary file leaves it.
  TProgressHandler progress;
  const std::string sameFile = Scratch.GetPath() + "/./box.stl";
  std::unique_ptr<TQGM_BasicMesh> mesh = TakeEarlySTLRead(sameFile, &progress);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetFaceCount(), 12);
  EXPECT_EQ(mesh->GetNodeCount(), 8);
  EXPECT_EQ(progress.GetPercent(), 50);
  EXPECT_EQ(progress.GetText(), "Loading STL");
  EXPECT_EQ(GetEarlySTLReadCounts().Read, before.Read + 1);
  EXPECT_EQ(GetEarlySTLReadCounts().Taken, before.Taken + 1);

  // A second import of the file reads it itself.
  TProgressHandler again;
  EXPECT_EQ(TakeEarlySTLRead(box, &again), nullptr);
  EXPECT_EQ(again.GetPercent(), 0);
  EXPECT_EQ(GetEarlySTLReadCounts().Taken, before.Taken + 1);
}

TEST_F(EarlySTLRead, TheImportWaitsForAReadingUnderWayWithItsProgressShown) {
  const std::string box = Scratch.File("box.stl");
  WriteBinaryStlBox(box, 10);
  // The reading starts only once the import has shown that it waits, and a while after.
  std::promise<void> shown;
  std::shared_future<void> gate = shown.get_future().share();
  SetEarlySTLReadHook([gate] {
    gate.wait_for(std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  const TEarlySTLReadCounts before = GetEarlySTLReadCounts();
  StartEarlySTLReads({box});
  bool released = false;
  int32_t reportsWhileWaiting = 0;
  TProgressHandler progress([&](int32_t, const std::string& text) {
    if (released) ++reportsWhileWaiting;
    if (!released && text == "Loading STL") {
      released = true;
      shown.set_value();
    }
  });
  std::unique_ptr<TQGM_BasicMesh> mesh = TakeEarlySTLRead(box, &progress);
  SetEarlySTLReadHook({});
  EXPECT_TRUE(released);
  // The dialog is kept painted while the reading goes on.
  EXPECT_GE(reportsWhileWaiting, 3);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetFaceCount(), 12);
  EXPECT_EQ(progress.GetPercent(), 50);
  EXPECT_EQ(progress.GetText(), "Loading STL");
  EXPECT_EQ(GetEarlySTLReadCounts().Read, before.Read + 1);
  EXPECT_EQ(GetEarlySTLReadCounts().Taken, before.Taken + 1);
}

TEST_F(EarlySTLRead, EveryOtherFileIsLeftToTheImport) {
  struct Case {
    const char* name;
    // Writes the file named on the command line and returns the name the import asks for.
    std::function<std::string(const std::string& folder)> prepare;
    // Runs once the early reading has ended.
    std::function<void(const std::string& file)> afterwards;
  };
  const auto box = [](const std::string& name) {
    return [name](const std::string& folder) {
      WriteBinaryStlBox(folder + "/" + name, 10);
      return folder + "/" + name;
    };
  };
  const auto text = [](const std::string& name, const std::string& bytes) {
    return [name, bytes](const std::string& folder) {
      WriteText(folder + "/" + name, bytes);
      return folder + "/" + name;
    };
  };
  const Case cases[] = {
      {"ASCII STL", text("a.stl", "solid a\n facet normal 0 0 0\n  outer loop\n   vertex 0 0 0\n"
                                  "   vertex 1 0 0\n   vertex 0 1 0\n  endloop\n endfacet\n"
                                  "endsolid a\n"),
       {}},
      {"nothing of an STL", text("b.stl", "no stl at all\n"), {}},
      {"binary STL by another extension", box("c.bin"), {}},
      {"binary STL written to after its reading",
       box("d.stl"),
       [](const std::string& file) { WriteBinaryStlBox(file, 20, 1, 2, 3); }},
      {"binary STL removed after its reading",
       box("e.stl"),
       [](const std::string& file) { std::filesystem::remove(file); }},
  };
  for (const Case& c : cases) {
    const std::string file = c.prepare(Scratch.GetPath());
    const TEarlySTLReadCounts before = GetEarlySTLReadCounts();
    StartEarlySTLReads({file, Scratch.File("missing.stl")});
    if (c.afterwards) {
      // Later than the time the reading began, as the file system counts time.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      c.afterwards(file);
    }
    TProgressHandler progress;
    EXPECT_EQ(TakeEarlySTLRead(file, &progress), nullptr) << c.name;
    EXPECT_EQ(GetEarlySTLReadCounts().Taken, before.Taken) << c.name;
    EndEarlySTLReads();
  }
}

TEST_F(EarlySTLRead, WhatTheImportDidNotTakeIsLetGo) {
  const std::string box = Scratch.File("box.stl");
  WriteBinaryStlBox(box, 10);
  const std::string other = Scratch.File("other.stl");
  WriteBinaryStlBox(other, 5);
  StartEarlySTLReads({box});
  EndEarlySTLReads();
  EXPECT_EQ(TakeEarlySTLRead(box, nullptr), nullptr);
  // A new start lets go of the readings of the one before.
  StartEarlySTLReads({box});
  StartEarlySTLReads({other});
  EXPECT_EQ(TakeEarlySTLRead(box, nullptr), nullptr);
  EXPECT_NE(TakeEarlySTLRead(other, nullptr), nullptr);
}

// A binary file of the command line without a live face is no part: the early reading hands
// nothing on, and the import's own reading refuses the file with the message it gives for such a
// file through Import.
TEST_F(EarlySTLRead, ABinaryFileWithoutALiveFaceIsRefusedAsThroughImport) {
  for (const uint32_t facets : {0u, 3u}) {
    SCOPED_TRACE(facets);
    const std::string file = Scratch.File("empty" + std::to_string(facets) + ".stl");
    WriteCollapsedBinaryStl(file, facets);
    const TEarlySTLReadCounts before = GetEarlySTLReadCounts();
    StartEarlySTLReads({file});
    TProgressHandler progress;
    EXPECT_EQ(TakeEarlySTLRead(file, &progress), nullptr);
    EXPECT_EQ(GetEarlySTLReadCounts().Read, before.Read);
    EXPECT_EQ(GetEarlySTLReadCounts().Taken, before.Taken);
    EndEarlySTLReads();
    TUniCodeFileStream stream(file, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(RaisedMessage([&] { ReadSTLForImport(stream, file, nullptr); }),
              "Invalid STL file: " + file);
  }
}
