#include "scene/QGM_MeshManagerUndo.h"

#include "tests/common/MeshManagerTestMeshes.h"
#include "foundation/CrashLogger.h"
#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/MainThreadDispatcher.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "scene/QGM_MeshManager.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using meshmanagertest::Box;
using meshmanagertest::Grid;
using meshmanagertest::Triangle;
using meshmanagertest::UnitBox;

// What the last holder of a part's mesh does when the part is deleted with undo.
void ReleaseForUndo(TQGM_MeshManagerEntry& entry) {
  entry.AddRef();
  entry.SetKeepForUndo();
  entry.Release();
}

std::vector<int> States(const TQGM_MeshManager& manager) {
  std::vector<int> states;
  for (int32_t i = 0; i < manager.GetUndoCount(); ++i)
    states.push_back(manager.GetUndoEntry(i).State);
  return states;
}

void ServeUntil(const std::function<bool()>& done) { MainThreadDispatcher().ServeUntil(done); }

// The process's dispatcher while it lives: it serves like the queued dispatcher and runs a
// check after every synchronised call.
class TWatchingDispatcher : public IMainThreadDispatcher {
public:
  explicit TWatchingDispatcher(std::function<void()> afterCall) : AfterCall(std::move(afterCall)) {
    SetMainThreadDispatcher(this);
  }
  ~TWatchingDispatcher() override { SetMainThreadDispatcher(nullptr); }
  void Synchronize(const std::function<void()>& call) override {
    Queued.Synchronize([&] {
      call();
      AfterCall();
    });
  }
  void ServeUntil(const std::function<bool()>& finished) override { Queued.ServeUntil(finished); }
  void Wake() override { Queued.Wake(); }

private:
  TQueuedMainThreadDispatcher Queued;
  std::function<void()> AfterCall;
};

std::vector<std::string> TempFiles() {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(GetTempFolder()))
    names.push_back(item.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Head(const std::string& fileName, size_t count) {
  std::ifstream file(fileName, std::ios::binary);
  std::string text(count, '\0');
  file.read(text.data(), static_cast<std::streamsize>(count));
  return text;
}

class MeshManagerUndo : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(TempFiles(), std::vector<std::string>{}) << "temporary files left by another test";
    SetCrashLogger(std::make_unique<TCrashLogger>());
  }
  void TearDown() override { SetCrashLogger(nullptr); }

  static std::vector<std::string> Warnings() {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < GetCrashLogger()->GetWarningCount(); ++i) {
      const TCrashLoggerWarning warning = GetCrashLogger()->GetWarning(i);
      texts.push_back(std::to_string(warning.Category) + " " + warning.Text);
    }
    return texts;
  }
};

struct TReleased {
  TUUID UUID;
  TMeshDigest Digest;
  bool UnchangedSource;
};

TReleased Release(TQGM_MeshManager& manager, std::unique_ptr<TQGM_BasicMesh> mesh,
                  bool unchangedSource) {
  TQGM_MeshManagerEntry& entry = manager.AddMesh(std::move(mesh), nullptr, unchangedSource);
  const TReleased released{entry.GetUUID(), entry.GetGeometryDigest(), unchangedSource};
  ReleaseForUndo(entry);
  return released;
}

// Restores the mesh and checks it is the one released; the restored entry is let go again.
void ExpectRestored(TQGM_MeshManager& manager, const TReleased& released) {
  ASSERT_TRUE(manager.RestoreFromUndo(released.UUID));
  TQGM_MeshManagerEntry* entry = manager.FindEntry(released.UUID);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetMesh().GetGeometryDigest(), released.Digest);
  EXPECT_EQ(entry->UnchangedSource, released.UnchangedSource);
  EXPECT_EQ(entry->GetUseCount(), 0);
  entry->AddRef();
  entry->Release();
  EXPECT_EQ(manager.FindEntry(released.UUID), nullptr);
}

TEST_F(MeshManagerUndo, UnflaggedReleasesQueueNothing) {
  TQGM_MeshManager manager;
  TQGM_MeshManagerEntry& entry = manager.AddMesh(UnitBox(), nullptr, false);
  const TUUID uuid = entry.GetUUID();
  entry.AddRef();
  entry.Release();
  EXPECT_EQ(manager.GetEntryCount(), 0);
  EXPECT_EQ(manager.GetUndoCount(), 0);
  EXPECT_FALSE(manager.IsUndoWriterRunning());
  EXPECT_FALSE(manager.RestoreFromUndo(uuid));
}

// Three deleted parts: written one after the other in the order of deletion, each into a file
// of its own, and each read back from its file, which is then deleted.
TEST_F(MeshManagerUndo, ReleasedMeshesAreWrittenInTurn) {
  std::vector<std::vector<int>> seen;
  TQGM_MeshManager* watched = nullptr;
  TWatchingDispatcher dispatcher([&] { seen.push_back(States(*watched)); });
  TQGM_MeshManager manager;
  watched = &manager;
  const TReleased released[] = {Release(manager, UnitBox(), true),
                                Release(manager, Triangle(), false),
                                Release(manager, Grid(3, 4), true)};
  EXPECT_EQ(manager.GetEntryCount(), 0);
  seen.push_back(States(manager));
  ServeUntil([&] { return States(manager) == std::vector<int>{2, 2, 2}; });
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{{1, 0, 0}, {2, 1, 0}, {2, 2, 1}, {2, 2, 2}}));

  std::vector<std::string> files;
  for (int32_t i = 0; i < 3; ++i) {
    const TQGM_MeshManagerUndoStackEntry& entry = manager.GetUndoEntry(i);
    EXPECT_EQ(entry.SequenceNumber, i);
    EXPECT_EQ(entry.GetMesh(), nullptr) << "the mesh left memory";
    ASSERT_NE(entry.GetDiskStream(), nullptr);
    files.push_back(entry.GetDiskStream()->GetTempName());
    EXPECT_EQ(Head(files.back(), 4), "MESH");
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(TempFiles(), files);

  for (int i = 2; i >= 0; --i) ExpectRestored(manager, released[i]);
  EXPECT_EQ(manager.GetUndoCount(), 0);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  EXPECT_EQ(Warnings(), std::vector<std::string>{});
}

// The writer cannot deliver before the main thread serves it, so the undo meets the mesh in
// writing: it gets a copy, made while the writer may still be reading the same mesh (one large
// enough for the write to take a while), and the file written meanwhile is thrown away without
// a warning, as nothing went wrong.
TEST_F(MeshManagerUndo, AnUndoDuringTheWriteGetsACopy) {
  TQGM_MeshManager manager;
  const TReleased grid = Release(manager, Grid(60, 60), true);
  const TReleased triangle = Release(manager, Triangle(), false);
  ASSERT_EQ(States(manager), (std::vector<int>{1, 0}));
  const TQGM_BasicMesh* written = manager.GetUndoEntry(0).GetMesh();
  ASSERT_NE(written, nullptr);
  EXPECT_FALSE(manager.GetUndoEntry(0).OwnsMesh());

  ASSERT_TRUE(manager.RestoreFromUndo(grid.UUID));
  TQGM_MeshManagerEntry* restored = manager.FindEntry(grid.UUID);
  ASSERT_NE(restored, nullptr);
  EXPECT_NE(&restored->GetMesh(), written);
  EXPECT_EQ(restored->GetMesh().GetGeometryDigest(), grid.Digest);
  EXPECT_EQ(States(manager), std::vector<int>{0});

  ServeUntil([&] { return States(manager) == std::vector<int>{2}; });
  EXPECT_EQ(Warnings(), std::vector<std::string>{});
  EXPECT_EQ(TempFiles(),
            std::vector<std::string>{manager.GetUndoEntry(0).GetDiskStream()->GetTempName()});
  restored->AddRef();
  restored->Release();
  ExpectRestored(manager, triangle);
}

// Undo and redo of one part, each before the writer could deliver: every undo brings back the
// mesh released, also the last one, read from the file of the second release.
TEST_F(MeshManagerUndo, UndoAndRedoAcrossAWriteLoseNothing) {
  TQGM_MeshManager manager;
  const TReleased grid = Release(manager, Grid(60, 60), true);
  ASSERT_EQ(States(manager), std::vector<int>{1});
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(manager.RestoreFromUndo(grid.UUID));
    TQGM_MeshManagerEntry* restored = manager.FindEntry(grid.UUID);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetMesh().GetGeometryDigest(), grid.Digest) << round;
    ReleaseForUndo(*restored);
    EXPECT_EQ(States(manager), std::vector<int>{0}) << round;
  }
  ServeUntil([&] { return States(manager) == std::vector<int>{2}; });
  ASSERT_EQ(TempFiles().size(), 1u);
  ExpectRestored(manager, grid);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  EXPECT_EQ(Warnings(), std::vector<std::string>{});
}

// A file delivered for no entry is deleted and warned of: in a manager that never wrote, and
// for the entry an undo took meanwhile once its own writer has delivered.
TEST_F(MeshManagerUndo, AFileForNoEntryIsDiscardedWithAWarning) {
  for (const bool afterAnUndo : {false, true}) {
    GetCrashLogger()->ClearWarnings();
    TQGM_MeshManager manager;
    if (afterAnUndo) {
      const TReleased grid = Release(manager, Grid(30, 30), false);
      ASSERT_TRUE(manager.RestoreFromUndo(grid.UUID));
      ServeUntil([&] { return !manager.IsUndoWriterRunning(); });
    }
    auto stream = std::make_unique<TTempFileStream>();
    std::unique_ptr<TQGM_BasicMesh> mesh;
    manager.UndoThreadFinished(0, stream, mesh);
    EXPECT_EQ(stream, nullptr) << afterAnUndo;
    EXPECT_EQ(Warnings(), std::vector<std::string>{"4099 invalid undo entry for saving!"})
        << afterAnUndo;
    EXPECT_EQ(TempFiles(), std::vector<std::string>{}) << afterAnUndo;
  }
}

TEST_F(MeshManagerUndo, LiveAndUnknownUUIDsAnswerAtOnce) {
  TQGM_MeshManager manager;
  const TReleased box = Release(manager, UnitBox(), true);
  EXPECT_FALSE(manager.RestoreFromUndo(TUUID::CreateNew()));

  // Still shown by a second part: released once, live, and nothing goes onto the stack.
  TQGM_MeshManagerEntry& shared = manager.AddMesh(Triangle(), nullptr, false);
  shared.AddRef();
  shared.AddRef();
  shared.SetKeepForUndo();
  shared.Release();
  EXPECT_TRUE(manager.RestoreFromUndo(shared.GetUUID()));
  EXPECT_EQ(manager.GetUndoCount(), 1);

  // A live entry of the UUID answers before the stack is looked at.
  TQGM_MeshManagerEntry& again = manager.AddMesh(UnitBox(), &box.UUID, true);
  EXPECT_TRUE(manager.RestoreFromUndo(box.UUID));
  EXPECT_EQ(manager.GetUndoCount(), 1);
  EXPECT_EQ(manager.FindEntry(box.UUID), &again);
  shared.Release();
}

TEST_F(MeshManagerUndo, AManagerFreedDuringAWriteWaitsAndLeavesNoFile) {
  {
    TQGM_MeshManager manager;
    Release(manager, Grid(30, 30), false);
    Release(manager, UnitBox(), false);
    ASSERT_TRUE(manager.IsUndoWriterRunning());
  }
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  EXPECT_EQ(Warnings(), std::vector<std::string>{});
}

// When the window goes while a write runs: the write is finished and kept, the part queued
// behind it stays in memory, no other writer starts, and both come back.
TEST_F(MeshManagerUndo, StoppingTheWritersFinishesTheWriteInFlightAndKeepsTheQueueInMemory) {
  TQGM_MeshManager manager;
  const TReleased grid = Release(manager, Grid(30, 30), true);
  const TReleased box = Release(manager, UnitBox(), false);
  ASSERT_EQ(States(manager), (std::vector<int>{1, 0}));
  manager.StopUndoWriting();
  EXPECT_FALSE(manager.IsUndoWriterRunning());
  EXPECT_EQ(States(manager), (std::vector<int>{2, 0}));
  EXPECT_NE(manager.GetUndoEntry(1).GetMesh(), nullptr);
  manager.ProcessUndoQueue();
  EXPECT_FALSE(manager.IsUndoWriterRunning());
  ExpectRestored(manager, box);
  ExpectRestored(manager, grid);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  EXPECT_EQ(Warnings(), std::vector<std::string>{});
}

// The texts of reading a mesh back, by state.
TEST_F(MeshManagerUndo, LoadingReportsWhatIsMissing) {
  struct Case {
    uint8_t State;
    bool WithMesh;
    std::string Message;
    uint8_t StateAfter;
  };
  const Case cases[] = {
      {TQGM_MeshManagerUndoStackEntry::Queued, false, "undo saving failed", 3},
      {TQGM_MeshManagerUndoStackEntry::Writing, false, "undo saving failed", 3},
      {TQGM_MeshManagerUndoStackEntry::OnDisk, false, "undo disk stream not found!", 2},
      {TQGM_MeshManagerUndoStackEntry::Failed, false, "undo stream error", 3},
      {7, true, "invalid undo stack entry!", 7},
      {TQGM_MeshManagerUndoStackEntry::Queued, true, "", 0},
      {TQGM_MeshManagerUndoStackEntry::Failed, true, "", 3},
  };
  for (const Case& c : cases) {
    TQGM_MeshManagerUndoStackEntry entry(0, false, c.WithMesh ? UnitBox() : nullptr,
                                         TUUID::CreateNew());
    entry.State = static_cast<TQGM_MeshManagerUndoStackEntry::TState>(c.State);
    std::unique_ptr<TQGM_BasicMesh> mesh;
    EXPECT_EQ(RaisedMessage([&] { mesh = entry.LoadMesh(); }), c.Message) << int(c.State);
    EXPECT_EQ(entry.State, c.StateAfter) << int(c.State);
    if (c.Message.empty()) {
      EXPECT_EQ(mesh->GetFaceCount(), 12);
      EXPECT_EQ(entry.GetMesh(), nullptr);
    }
  }
}

// Releases a flagged mesh while its write cannot succeed: the mesh stays in memory, the
// failure is logged, and the undo brings the mesh back. Answers 0, or the number of the first
// check that failed.
int KeepsTheMeshWhenWritingFails(const std::string& warning, const std::function<void()>& spoil,
                                 const std::function<void()>& mend) {
  int step = 1;
  const auto failed = [&step](bool condition) { return condition ? (++step, false) : true; };
  TQGM_MeshManager manager;
  TQGM_MeshManagerEntry& entry = manager.AddMesh(Grid(4, 4), nullptr, true);
  const TReleased released{entry.GetUUID(), entry.GetGeometryDigest(), true};
  spoil();
  ReleaseForUndo(entry);
  ServeUntil([&] { return !manager.IsUndoWriterRunning(); });
  mend();
  if (failed(States(manager) == std::vector<int>{3}) ||
      failed(manager.GetUndoEntry(0).OwnsMesh()) ||
      failed(manager.GetUndoEntry(0).GetDiskStream() == nullptr) ||
      failed(GetCrashLogger()->GetWarningCount() == 1))
    return step;
  const TCrashLoggerWarning logged = GetCrashLogger()->GetWarning(0);
  if (failed(logged.Category == MESHMANAGER) || failed(warning.empty() || logged.Text == warning) ||
      failed(manager.RestoreFromUndo(released.UUID)))
    return step;
  TQGM_MeshManagerEntry* restored = manager.FindEntry(released.UUID);
  if (failed(restored != nullptr && restored->GetMesh().GetGeometryDigest() == released.Digest) ||
      failed(restored->UnchangedSource && manager.GetUndoCount() == 0))
    return step;
  return 0;
}

// In a child process limited to small files, with SIGXFSZ ignored: writing the mesh fails.
TEST_F(MeshManagerUndo, AFailedWriteKeepsTheMeshInMemory) {
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    _exit(KeepsTheMeshWhenWritingFails(
        "undo saving error!", [&] { setrlimit(RLIMIT_FSIZE, &limit); }, [] {}));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " failed";
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

// Without the temporary folder no file can be made, and the writer never starts.
TEST_F(MeshManagerUndo, AWriterThatCannotStartKeepsTheMeshInMemory) {
  const std::string folder = GetTempFolder();
  const std::filesystem::path present = folder.substr(0, folder.size() - 1);
  const std::filesystem::path away = present.string() + ".away";
  EXPECT_EQ(KeepsTheMeshWhenWritingFails(
                "", [&] { std::filesystem::rename(present, away); },
                [&] { std::filesystem::rename(away, present); }),
            0);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

}  // namespace
