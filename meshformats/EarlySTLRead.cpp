// Reading the binary STL files of the command line while the program starts.
#include "meshformats/EarlySTLRead.h"

#include "foundation/FileStreams.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "meshformats/STLImportReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

// What tells a file apart and shows that it changed: the same file under any of its names,
// with the same size and time of its last change.
struct TFileState {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  int64_t Changed = 0;
  bool operator==(const TFileState&) const = default;
};

bool GetFileState(const std::string& fileName, TFileState& state) {
  struct stat status {};
  if (::stat(fileName.c_str(), &status) != 0) return false;
  state.Device = status.st_dev;
  state.Inode = status.st_ino;
  state.Size = status.st_size;
  state.Changed = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return true;
}

bool HasSTLExtension(const std::string& fileName) {
  std::string extension = std::filesystem::path(fileName).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".stl";
}

struct TEarlyRead {
  std::string FileName;
  TFileState State;
  // Under way until Ended; the mesh stays nullptr when the file was no binary STL or its
  // reading failed.
  bool Ended = false;
  std::atomic<int32_t> Percent{0};
  std::unique_ptr<TQGM_BasicMesh> Mesh;
};

class TEarlyReads {
public:
  ~TEarlyReads() { End(); }

  void Start(const std::vector<std::string>& fileNames) {
    End();
    std::vector<std::shared_ptr<TEarlyRead>> pending;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      for (const std::string& fileName : fileNames) {
        TFileState state;
        if (!HasSTLExtension(fileName) || !GetFileState(fileName, state)) continue;
        auto read = std::make_shared<TEarlyRead>();
        read->FileName = fileName;
        read->State = state;
        pending.push_back(read);
        Reads.push_back(read);
      }
    }
    if (pending.empty()) return;
    Worker = std::thread([this, pending] {
      for (const std::shared_ptr<TEarlyRead>& read : pending) Read(*read);
    });
  }

  std::unique_ptr<TQGM_BasicMesh> Take(const std::string& fileName, TProgressHandler* progress) {
    TFileState state;
    if (!GetFileState(fileName, state)) return nullptr;
    std::unique_lock<std::mutex> lock(Mutex);
    const auto found = std::find_if(Reads.begin(), Reads.end(), [&state](const auto& read) {
      return read->State == state && (!read->Ended || read->Mesh != nullptr);
    });
    if (found == Reads.end()) return nullptr;
    // Kept alive while the progress is painted, whatever happens to the list meanwhile.
    const std::shared_ptr<TEarlyRead> kept = *found;
    TEarlyRead& read = *kept;
    if (!read.Ended) {
      // The import's own reading of a binary file reports the same steps.
      if (progress != nullptr) {
        progress->PushInterval(50);
        progress->SetProgress(0, StringResources().GetString("STATUS_DEFAULT_LOADINGSTL"));
      }
      while (!Ended.wait_for(lock, std::chrono::milliseconds(25), [&read] { return read.Ended; }))
        if (progress != nullptr) {
          lock.unlock();
          progress->SetProgress(read.Percent.load(), progress->GetText());
          lock.lock();
        }
      if (progress != nullptr) {
        progress->SetProgress(read.Percent.load(), progress->GetText());
        progress->PopInterval();
      }
    } else if (progress != nullptr) {
      progress->PushInterval(50);
      progress->SetProgress(0, StringResources().GetString("STATUS_DEFAULT_LOADINGSTL"));
      progress->SetProgress(100, progress->GetText());
      progress->PopInterval();
    }
    std::unique_ptr<TQGM_BasicMesh> mesh = std::move(read.Mesh);
    std::erase(Reads, kept);
    // A file written to since its reading began is read again by the import.
    TFileState now;
    if (mesh == nullptr || !GetFileState(fileName, now) || !(now == state)) return nullptr;
    ++Counts.Taken;
    return mesh;
  }

  void End() {
    if (Worker.joinable()) Worker.join();
    std::lock_guard<std::mutex> lock(Mutex);
    Reads.clear();
  }

  // Set while no reading runs.
  std::function<void()> Hook;

  TEarlySTLReadCounts GetCounts() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Counts;
  }

private:
  void Read(TEarlyRead& read) {
    std::unique_ptr<TQGM_BasicMesh> mesh;
    try {
      if (Hook) Hook();
      TUniCodeFileStream stream(read.FileName, fmOpenRead | fmShareDenyWrite);
      if (GetSTLStreamKind(stream) == STLKindBinary)
        mesh = ReadBinarySTLMesh(stream, [&read](int32_t percent, const std::string&) {
          read.Percent.store(percent);
        });
      // A file without a face is refused by the import's own reading, with its error.
      if (mesh != nullptr && !HasLiveFace(*mesh)) mesh.reset();
    } catch (...) {
      // What fails here fails the import's own reading as well, with the error it shows.
      mesh.reset();
    }
    TFileState after;
    if (!GetFileState(read.FileName, after) || !(after == read.State)) mesh.reset();
    {
      std::lock_guard<std::mutex> lock(Mutex);
      read.Mesh = std::move(mesh);
      read.Ended = true;
      if (read.Mesh != nullptr) ++Counts.Read;
    }
    Ended.notify_all();
  }

  std::mutex Mutex;
  std::condition_variable Ended;
  std::vector<std::shared_ptr<TEarlyRead>> Reads;
  std::thread Worker;
  TEarlySTLReadCounts Counts;
};

TEarlyReads& EarlyReads() {
  static TEarlyReads reads;
  return reads;
}

}  // namespace

void StartEarlySTLReads(const std::vector<std::string>& fileNames) { EarlyReads().Start(fileNames); }

std::unique_ptr<TQGM_BasicMesh> TakeEarlySTLRead(const std::string& fileName,
                                                 TProgressHandler* progress) {
  return EarlyReads().Take(fileName, progress);
}

void EndEarlySTLReads() { EarlyReads().End(); }

TEarlySTLReadCounts GetEarlySTLReadCounts() { return EarlyReads().GetCounts(); }

void SetEarlySTLReadHook(std::function<void()> hook) {
  EarlyReads().End();
  EarlyReads().Hook = std::move(hook);
}
