// Opening a project for writing in a shared folder (mode 1777) where another user planted many
// empty files named as a writer's lock file under another name (".p.morlproject.lock.<digits>"):
// one TryLock of a stream opened read-write, timed whole. The planter is a user the user database
// knows (daemon) or uids it does not know, one for all files or one per file, as a user with a
// range of subordinate uids can plant them; the project, mode 0644 or 0664 (its group, root's,
// may write), lets none of them write, so every planted file is passed over and the owner holds
// the project. Needs root to give the files to the planters. Arguments: the number of planted
// files, the first planter's uid, the number of planters' uids, and whether the project's group
// may write it.
#include "foundation/FileStreams.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void BM_TryLockAmongPlantedLockFiles(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("needs root to plant files of another user");
    return;
  }
  const auto count = static_cast<int>(state.range(0));
  const auto planter = static_cast<uid_t>(state.range(1));
  const auto planters = static_cast<int>(state.range(2));
  const mode_t mode = state.range(3) != 0 ? 0664 : 0644;
  std::string folder = "/tmp/korvane-bench-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr || chmod(folder.c_str(), 01777) != 0) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string name = folder + "/p.morlproject";
  {
    TUniCodeFileStream project(name, fmCreate);
    project.WriteString("project");
  }
  chmod(name.c_str(), mode);
  const std::string prefix = LockFileNameOf(name) + ".";
  for (int i = 0; i < count; ++i) {
    const int handle = open((prefix + std::to_string(1000000 + i)).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const auto owner = static_cast<uid_t>(planter + static_cast<uid_t>(i % planters));
    if (handle < 0 || fchown(handle, owner, owner) != 0) {
      state.SkipWithError("cannot plant the files");
      if (handle >= 0) close(handle);
      std::filesystem::remove_all(folder);
      return;
    }
    close(handle);
  }
  for (auto _ : state) {
    TUniCodeFileStream stream(name, fmOpenReadWrite);
    const bool held = stream.TryLock();
    benchmark::DoNotOptimize(held);
    if (!held) state.SkipWithError("a planted file kept the owner out");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

// daemon (uid 1) and uids without entries, among 1 to 100,000 planted files.
BENCHMARK(BM_TryLockAmongPlantedLockFiles)
    ->ArgNames({"files", "uid", "uids", "groupwrites"})
    ->Args({1, 100004, 1, 1})
    ->Args({1000, 1, 1, 0})
    ->Args({100000, 1, 1, 0})
    ->Args({100000, 100004, 1, 0})
    ->Args({100000, 100004, 1, 1})
    ->Args({65535, 100000, 65535, 0})
    ->Args({65535, 100000, 65535, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
