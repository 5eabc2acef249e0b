// Files the test process cannot grow or cannot write, for the failure paths of savers: each
// guard puts the process back as it was when it goes, also when the test fails or raises.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>

// A full disk for the whole process: no file grows beyond the size, and a write that would
// fails with EFBIG instead of ending the process.
class TScopedFileSizeLimit {
public:
  explicit TScopedFileSizeLimit(rlim_t size) : OldHandler(signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &Old);
    const rlimit limit{size, Old.rlim_max};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("no file size limit");
  }
  ~TScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Old);
    signal(SIGXFSZ, OldHandler);
  }
  TScopedFileSizeLimit(const TScopedFileSizeLimit&) = delete;
  TScopedFileSizeLimit& operator=(const TScopedFileSizeLimit&) = delete;

private:
  rlimit Old{};
  sighandler_t OldHandler;
};

// Under root, whom file permissions do not stop, the files are opened as the unprivileged user
// "nobody" meanwhile; other users are stopped as they are.
class TScopedUnprivilegedUser {
public:
  TScopedUnprivilegedUser() : Root(geteuid() == 0) {
    if (Root && (setegid(65534) != 0 || seteuid(65534) != 0))
      throw std::runtime_error("cannot act as an unprivileged user");
  }
  ~TScopedUnprivilegedUser() {
    if (Root && (seteuid(0) != 0 || setegid(0) != 0)) std::abort();
  }
  TScopedUnprivilegedUser(const TScopedUnprivilegedUser&) = delete;
  TScopedUnprivilegedUser& operator=(const TScopedUnprivilegedUser&) = delete;

private:
  bool Root;
};

// A folder every user can enter and read but only its owner write in (the private temporary
// folder is closed to others, so this one lies directly in /tmp). Removed with its files.
class TOpenScratchFolder {
public:
  TOpenScratchFolder() {
    std::string pattern = "/tmp/korvane-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) != 0)
      throw std::runtime_error("no scratch folder");
    Path = pattern;
  }
  ~TOpenScratchFolder() { std::filesystem::remove_all(Path); }
  TOpenScratchFolder(const TOpenScratchFolder&) = delete;
  TOpenScratchFolder& operator=(const TOpenScratchFolder&) = delete;

  std::string File(const std::string& name) const { return Path + "/" + name; }

private:
  std::string Path;
};

// Another program's hold on a file: a handle open for writing with the open-file-description
// write lock that writers take.
class TForeignFileLock {
public:
  explicit TForeignFileLock(const std::string& fileName)
      : Handle(open(fileName.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (Handle < 0 || fcntl(Handle, F_OFD_SETLK, &lock) != 0)
      throw std::runtime_error("cannot lock " + fileName);
  }
  ~TForeignFileLock() { close(Handle); }
  TForeignFileLock(const TForeignFileLock&) = delete;
  TForeignFileLock& operator=(const TForeignFileLock&) = delete;

private:
  int Handle;
};
