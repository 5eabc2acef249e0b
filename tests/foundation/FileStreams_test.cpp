#include "foundation/FileStreams.h"
#include "foundation/ScopeGuard.h"
#include "foundation/TempFolders.h"
#include "tests/RaisedMessage.h"
#include "tests/common/FileAccess.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <numeric>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A scratch folder of its own for each test, inside the private temporary folder.
class FileStreams : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = GetTempFolder() + "test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = pattern + '/';
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }

  static void WriteFile(const std::string& name, const std::string& content) {
    TUniCodeFileStream file(name, fmCreate);
    file.WriteString(content);
  }
  static std::string ReadFile(const std::string& name) {
    TUniCodeFileStream file(name, fmOpenRead);
    std::string content(static_cast<size_t>(file.GetSize()), '\0');
    file.ReadBuffer(content.data(), static_cast<int64_t>(content.size()));
    return content;
  }

  std::string Folder;
};

std::string UserName() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : std::to_string(geteuid());
}

std::string HostName() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

// The 22nd field of a process's stat record, counted after the name in parentheses.
std::string ProcessStartTime(pid_t process = getpid()) {
  std::ifstream file("/proc/" + std::to_string(process) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int number = 3; number <= 22; ++number) fields >> field;
  return field;
}

// An open-file-description lock on the whole file, as another program may take it.
int WholeFileLock(int handle, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return fcntl(handle, F_OFD_SETLK, &lock);
}

// Every lock call of the streams fails with the error meanwhile, as on a file system without
// locks.
class TScopedLockRefusal {
public:
  explicit TScopedLockRefusal(int error) {
    SetFileLockRefusalHook([error] { return error; });
  }
  ~TScopedLockRefusal() { SetFileLockRefusalHook(nullptr); }
  TScopedLockRefusal(const TScopedLockRefusal&) = delete;
  TScopedLockRefusal& operator=(const TScopedLockRefusal&) = delete;
};

class TScopedUmask {
public:
  explicit TScopedUmask(mode_t mask) : Old(umask(mask)) {}
  ~TScopedUmask() { umask(Old); }
  TScopedUmask(const TScopedUmask&) = delete;
  TScopedUmask& operator=(const TScopedUmask&) = delete;

private:
  mode_t Old;
};

mode_t ModeOf(const std::string& name) {
  struct stat info {};
  EXPECT_EQ(stat(name.c_str(), &info), 0) << name;
  return info.st_mode & 07777;
}

std::string ExpectedMessage(const char* prefix, const std::string& name, int error) {
  return std::string(prefix) + " \"" + name + "\". " + std::strerror(error);
}

TEST_F(FileStreams, OpeningAMissingFileRaisesAndCreateModeMakesAnEmptyFile) {
  const std::string name = Folder + "Ümlaut ä.bin";
  try {
    TUniCodeFileStream stream(name, fmOpenRead | fmShareDenyWrite);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.what(), ExpectedMessage("Cannot open file", name, ENOENT));
  }
  {
    TUniCodeFileStream stream(name, fmCreate);
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetFileName(), name);
  }
  EXPECT_TRUE(UniCodeFileExists(name));

  const std::string inMissingFolder = Folder + "missing/x.bin";
  try {
    TUniCodeFileStream stream(inMissingFolder, fmCreate);
    FAIL() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.what(), ExpectedMessage("Cannot create file", inMissingFolder, ENOENT));
  }
}

TEST_F(FileStreams, CreateModeReplacesAnExistingFile) {
  const std::string name = Folder + "a.txt";
  WriteFile(name, "old content");
  WriteFile(name, "new");
  EXPECT_EQ(ReadFile(name), "new");
}

TEST_F(FileStreams, AFolderIsNotAFile) {
  EXPECT_EQ(RaisedMessageOf<EFOpenError>([&] { TUniCodeFileStream(Folder, fmOpenRead); }),
            ExpectedMessage("Cannot open file", Folder, EISDIR));
  EXPECT_FALSE(UniCodeFileExists(Folder));
}

TEST_F(FileStreams, ReadsThreeMebibytesInOneCall) {
  const std::string name = Folder + "big.bin";
  std::vector<uint8_t> data(3 * 1048576);
  std::iota(data.begin(), data.end(), uint8_t{7});
  {
    TUniCodeFileStream file(name, fmCreate);
    EXPECT_EQ(file.Write(data.data(), static_cast<int64_t>(data.size())), 3145728);
  }
  TUniCodeFileStream file(name, fmOpenRead);
  std::vector<uint8_t> back(data.size() + 100);
  EXPECT_EQ(file.Read(back.data(), 3145728), 3145728);
  back.resize(data.size());
  EXPECT_EQ(back, data);

  file.SetPosition(3145728 - 10);
  EXPECT_EQ(file.Read(back.data(), 3 * 1048576), 10) << "a read past the end is short";
}

TEST_F(FileStreams, SeeksBeyondFourGibibytes) {
  TUniCodeFileStream file(Folder + "sparse.bin", fmCreate);
  const int64_t size = int64_t{5} << 30;
  file.SetSize(size);
  EXPECT_EQ(file.GetSize(), size);
  const int64_t far = (int64_t{9} << 29) + 3;
  EXPECT_EQ(file.Seek(far, TSeekOrigin::soBeginning), far);
  EXPECT_EQ(file.Seek(-3, TSeekOrigin::soCurrent), far - 3);
  EXPECT_EQ(file.Seek(0, TSeekOrigin::soEnd), size);
  file.SetSize(10);
  EXPECT_EQ(file.GetSize(), 10);
  EXPECT_EQ(file.GetPosition(), 10);
}

TEST_F(FileStreams, RefusedSystemCalls) {
  const std::string name = Folder + "r.bin";
  WriteFile(name, "abc");
  TUniCodeFileStream readOnly(name, fmOpenRead);
  EXPECT_EQ(readOnly.Write("xyz", 3), 0) << "a refused write is a short count";
  try {
    readOnly.Seek(-1, TSeekOrigin::soBeginning);
    FAIL() << "seek before the beginning";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, EINVAL);
    EXPECT_EQ(e.what(), "System Error.  Code: 22.\n" + std::string(std::strerror(EINVAL)));
  }
  EXPECT_EQ(RaisedMessageOf<EOSError>([&] { readOnly.SetSize(1); }),
            "System Error.  Code: 22.\n" + std::string(std::strerror(EINVAL)));

  TUniCodeFileStream writeOnly(name, fmOpenWrite);
  char c;
  EXPECT_EQ(writeOnly.Read(&c, 1), 0);
}

TEST(TempFiles, PrivateFolderAndExclusiveSelfRemovingFiles) {
  const std::string folder = GetTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(GetTempFolder(), folder);
  struct stat info;
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, getuid());

  auto isTempName = [&](const std::string& name) {
    const std::string prefix = folder + "korvane";
    const std::string suffix = ".temp";
    if (name.size() <= prefix.size() + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return digits.find_first_not_of("0123456789") == std::string::npos;
  };

  std::string firstName;
  {
    TTempFileStream first;
    TTempFileStream second;
    firstName = first.GetTempName();
    EXPECT_NE(firstName, second.GetTempName());
    EXPECT_TRUE(isTempName(firstName)) << firstName;
    EXPECT_TRUE(isTempName(second.GetTempName())) << second.GetTempName();
    ASSERT_EQ(stat(firstName.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    first.WriteString("scratch");
    first.SetPosition(0);
    char buffer[7];
    first.ReadBuffer(buffer, 7);
    EXPECT_EQ(std::string(buffer, 7), "scratch");
  }
  EXPECT_FALSE(UniCodeFileExists(firstName));

  const std::string free = GetTempFileNameWithExtension(".stl");
  EXPECT_EQ(free.substr(0, folder.size() + 7), folder + "korvane");
  EXPECT_EQ(free.substr(free.size() - 4), ".stl");
  EXPECT_FALSE(UniCodeFileExists(free));
  EXPECT_TRUE(isTempName(GetTempFileName()));
}

TEST_F(FileStreams, ExistsAndDelete) {
  const std::string name = Folder + "e.txt";
  EXPECT_FALSE(UniCodeFileExists(name));
  WriteFile(name, "x");
  EXPECT_TRUE(UniCodeFileExists(name));
  EXPECT_TRUE(UniCodeDeleteFile(name));
  EXPECT_FALSE(UniCodeFileExists(name));
  EXPECT_FALSE(UniCodeDeleteFile(name));
}

TEST_F(FileStreams, ReplacingStreamTouchesTheTargetOnlyWhenFinished) {
  const std::string name = Folder + "project.xml";
  WriteFile(name, "good");
  ASSERT_EQ(chmod(name.c_str(), 0640), 0);
  {
    TReplacingFileStream unfinished(name);
    unfinished.WriteString("half");
  }
  EXPECT_EQ(ReadFile(name), "good");
  {
    TReplacingFileStream stream(name);
    stream.WriteString("better");
    EXPECT_EQ(ReadFile(name), "good");
    stream.finish();
  }
  EXPECT_EQ(ReadFile(name), "better");
  struct stat info;
  ASSERT_EQ(stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), {}), 1) << "a left-over file";
}

// Another user must not read a private project through its replacement: that is its owner's
// alone while it is written, and gets the target's permissions (or the umask's for a new
// file) only when it is whole.
TEST_F(FileStreams, AReplacementIsPrivateWhileWrittenAndGetsItsModeWhenFinished) {
  struct Case {
    int target;  // the existing target's mode; -1: a new file
    mode_t mask;
    mode_t finished;
  };
  const Case cases[] = {
      {0644, 022, 0644}, {0640, 077, 0640}, {0600, 022, 0600}, {0755, 022, 0755},
      {-1, 022, 0644},   {-1, 027, 0640},   {-1, 077, 0600},   {-1, 0, 0666},
  };
  for (const Case& c : cases) {
    const std::string name = Folder + "export.stl";
    std::filesystem::remove(name);
    if (c.target >= 0) {
      WriteFile(name, "old");
      ASSERT_EQ(chmod(name.c_str(), static_cast<mode_t>(c.target)), 0);
    }
    TScopedUmask mask(c.mask);
    TReplacingFileStream stream(name);
    stream.WriteString(std::string(100000, 's'));
    EXPECT_EQ(ModeOf(stream.GetFileName()), 0600u) << c.target << " " << c.mask;
    stream.finish();
    EXPECT_EQ(ModeOf(name), c.finished) << c.target << " " << c.mask;
  }
}

// Only a writer holds the lock: a user who may only read the project can neither take it nor,
// by a lock of a reader's own, keep the owner's korvane out; two writers still exclude each
// other.
TEST_F(FileStreams, OnlyAWriterHoldsTheLockAReadersLockKeepsNoWriterOut) {
  const std::string name = Folder + "shared.morlproject";
  WriteFile(name, "project");
  {
    TUniCodeFileStream reader(name, fmOpenRead);
    EXPECT_FALSE(reader.TryLock());
    TUniCodeFileStream writer(name, fmOpenReadWrite);
    EXPECT_TRUE(writer.TryLock());
  }
  const int foreign = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(foreign, 0);
  ASSERT_EQ(flock(foreign, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(WholeFileLock(foreign, F_RDLCK), 0);
  auto first = std::make_unique<TUniCodeFileStream>(name, fmOpenReadWrite);
  EXPECT_TRUE(first->TryLock());
  TUniCodeFileStream second(name, fmOpenReadWrite);
  EXPECT_FALSE(second.TryLock());
  EXPECT_TRUE(first->TryLock()) << "asked again";
  close(foreign);
  // The reader has gone, and the write lock is free: the first writer holds the project still,
  // and the second, refused, keeps no lock.
  EXPECT_FALSE(second.TryLock());
  first.reset();
  EXPECT_FALSE(UniCodeFileExists(LockFileNameOf(name)));
  TUniCodeFileStream third(name, fmOpenReadWrite);
  EXPECT_TRUE(third.TryLock());
  EXPECT_FALSE(second.TryLock());
}

// A writer that takes the lock the moment the reader lets go, before the lock file stands,
// finds no lock file: the one who made it then sees the writer's lock and gives way.
TEST_F(FileStreams, AWriterThatLockedWhileTheLockFileWasMadeKeepsTheProject) {
  const std::string name = Folder + "shared.morlproject";
  WriteFile(name, "project");
  int reader = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(WholeFileLock(reader, F_RDLCK), 0);
  const int writer = open(name.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  int calls = 0;
  const TScopeGuard unhook([] { SetFileLockRefusalHook(nullptr); });
  // The third lock call is the look after the lock file was made: just then the reader goes
  // and the other writer locks.
  SetFileLockRefusalHook([&] {
    if (++calls == 3) {
      close(std::exchange(reader, -1));
      EXPECT_EQ(WholeFileLock(writer, F_WRLCK), 0);
    }
    return 0;
  });
  TUniCodeFileStream stream(name, fmOpenReadWrite);
  EXPECT_FALSE(stream.TryLock());
  EXPECT_EQ(stream.GetLockState().Kind, TFileLockState::TKind::HeldByWriter);
  EXPECT_EQ(calls, 4);
  EXPECT_FALSE(UniCodeFileExists(LockFileNameOf(name)));
  close(writer);
  EXPECT_TRUE(stream.TryLock());
}

// On a file system that refuses locks the lock file beside the project takes the lock's place;
// a lock file is stale only when its holder's process on this host is gone.
TEST_F(FileStreams, WhereLocksAreRefusedALockFileKeepsASecondWriterOut) {
  const std::string name = Folder + "plate.morlproject";
  const std::string lockName = LockFileNameOf(name);
  EXPECT_EQ(lockName, Folder + ".plate.morlproject.lock");
  WriteFile(name, "project");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  for (const int error : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
    TScopedLockRefusal refusal(error);
    auto first = std::make_unique<TUniCodeFileStream>(name, fmOpenReadWrite);
    EXPECT_TRUE(first->TryLock()) << error;
    EXPECT_EQ(ReadFile(lockName), UserName() + "\n" + host + "\n" + std::to_string(getpid()) + " " +
                                      ProcessStartTime() + "\n")
        << error;
    TUniCodeFileStream second(name, fmOpenReadWrite);
    EXPECT_FALSE(second.TryLock()) << error;
    first.reset();
    EXPECT_FALSE(UniCodeFileExists(lockName)) << error;
    EXPECT_TRUE(second.TryLock()) << error;
  }
  EXPECT_FALSE(UniCodeFileExists(lockName));

  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // A lock file counts only when its owner may write the project: made by someone who may
  // only read it, not a member of a group that may write it, it holds nothing however alive
  // its holder looks. One that holds nothing gives way to this stream's, and once it is gone
  // nothing names it as passed over.
  struct Case {
    std::string text;
    bool holdsNothing;
    uid_t owner = geteuid();
    mode_t mode = 0644;
    gid_t group = getegid();
  };
  const std::string self = std::to_string(getpid());
  const std::string ownText =
      UserName() + "\n" + host + "\n" + self + " " + ProcessStartTime() + "\n";
  const std::string elsewhere =
      "someone\nother-" + std::string(host) + "\n" + std::to_string(child) + " 1\n";
  std::vector<Case> cases = {
      {"someone\n" + std::string(host) + "\n" + std::to_string(child) + " 1\n", true},
      {"someone\n" + std::string(host) + "\n" + self + " 1\n", true},
      {elsewhere, false},
      {"someone\n" + std::string(host) + "\n", false},
      {"someone\n" + std::string(host) + "\n0 1\n", false},
      {"someone\n" + std::string(host) + "\n 1\n", false},
      {"someone\n" + std::string(host) + "\nx1 1\n", false},
      {"someone\n" + std::string(host) + "\n12345678901234567890 1\n", false},
      {"", false},
  };
  if (geteuid() == 0) {
    cases.push_back({elsewhere, true, 65534, 0644});
    cases.push_back({elsewhere, false, 65534, 0664, 65534});
    cases.push_back({elsewhere, true, 65534, 0664});
    cases.push_back({elsewhere, false, 65534, 0646});
  }
  TScopedLockRefusal refusal(ENOLCK);
  for (const Case& c : cases) {
    WriteFile(lockName, c.text);
    ASSERT_EQ(chown(lockName.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chown(name.c_str(), static_cast<uid_t>(-1), c.group), 0);
    ASSERT_EQ(chmod(name.c_str(), c.mode), 0);
    TUniCodeFileStream stream(name, fmOpenReadWrite);
    EXPECT_EQ(stream.TryLock(), c.holdsNothing)
        << c.text << " owner " << c.owner << " group " << c.group << " mode " << std::oct << c.mode;
    EXPECT_EQ(stream.GetLockState().IgnoredLockFile, "") << c.text << " owner " << c.owner;
    EXPECT_EQ(stream.GetLockState().IgnoredLockFileOwner, "") << c.text << " owner " << c.owner;
    EXPECT_EQ(ReadFile(lockName), c.holdsNothing ? ownText : c.text) << c.text << " owner " << c.owner;
    stream.finish();
    std::filesystem::remove(lockName);
  }

  // A new project published where locks are refused is held by its lock file from then on.
  const std::string created = Folder + "new.morlproject";
  TReplacingFileStream replacement(created);
  replacement.WriteString("new");
  std::unique_ptr<TUniCodeFileStream> kept = replacement.finishKeepingOpen();
  TUniCodeFileStream other(created, fmOpenReadWrite);
  EXPECT_FALSE(other.TryLock());
  kept.reset();
  EXPECT_TRUE(other.TryLock());
}

// A process killed in the middle of a download leaves its private temporary folder with the
// file in it; a later process removes the folders of processes that are gone, and no other.
TEST_F(FileStreams, TheTemporaryFoldersOfProcessesThatAreGoneAreRemoved) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string self = std::to_string(getpid());
  // The owner file beside the program's own folder names this process, which holds its lock;
  // the folder itself holds the temporary files alone.
  const std::string own = GetTempFolder().substr(0, GetTempFolder().size() - 1) + ".owner";
  EXPECT_EQ(ReadFile(own),
            UserName() + "\n" + host + "\n" + self + " " + ProcessStartTime() + "\n");
  EXPECT_FALSE(UniCodeFileExists(GetTempFolder() + ".owner"));
  const int ownLock = open(own.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(WholeFileLock(ownLock, F_RDLCK), 0);
  close(ownLock);

  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string user = UserName() + "\n";
  const std::string dead = user + host + "\n" + std::to_string(child) + " 1\n";
  struct Case {
    const char* Name;
    std::string Owner;  // empty: no owner file
    bool Removed;
  };
  const Case cases[] = {
      {"korvane-dead01", dead, true},
      {"korvane-reused", user + host + "\n" + self + " 1\n", true},
      {"korvane-alive1", user + host + "\n" + self + " " + ProcessStartTime() + "\n", false},
      {"korvane-remote", user + "other-" + host + "\n" + std::to_string(child) + " 1\n", false},
      {"korvane-noownr", "", false},
      {"korvane-garble", "garbage", false},
      {"korvane-locked", dead, false},  // its owner alive in another process namespace
      {"korvane-dead0", dead, false},
      {"notmine-dead01", dead, false},
  };
  const std::string base = Folder + "base/";
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  const std::string download(1 << 20, 'x');
  const auto makeFolder = [&](const std::string& folder, const std::string& owner) {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    if (!owner.empty()) WriteFile(folder + ".owner", owner);
    WriteFile(folder + "/.korvane123.stl.456.temp", download);
  };
  for (const Case& c : cases) makeFolder(base + c.Name, c.Owner);
  // A link under a folder's name is no folder of this program, whatever it points to.
  makeFolder(Folder + "elsewhere", dead);
  ASSERT_EQ(symlink((Folder + "elsewhere").c_str(), (base + "korvane-link01").c_str()), 0);
  WriteFile(base + "korvane-link01.owner", dead);
  // Where another user could make the owner file (a shared /tmp), only one of this user counts.
  if (geteuid() == 0) {
    makeFolder(base + "korvane-othr01", dead);
    ASSERT_EQ(chown((base + "korvane-othr01.owner").c_str(), 65534, 65534), 0);
  }

  const int ownerLock = open((base + "korvane-locked.owner").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(WholeFileLock(ownerLock, F_WRLCK), 0);
  RemoveDeadProcessesTempFolders(base);
  close(ownerLock);
  for (const Case& c : cases) {
    EXPECT_EQ(std::filesystem::exists(base + c.Name), !c.Removed) << c.Name;
    if (!c.Owner.empty())
      EXPECT_EQ(UniCodeFileExists(base + c.Name + ".owner"), !c.Removed) << c.Name;
  }
  if (geteuid() == 0) EXPECT_TRUE(std::filesystem::exists(base + "korvane-othr01"));
  EXPECT_TRUE(std::filesystem::is_symlink(base + "korvane-link01"));
  EXPECT_TRUE(UniCodeFileExists(Folder + "elsewhere/.korvane123.stl.456.temp"));
  EXPECT_TRUE(UniCodeFileExists(base + "korvane-alive1/.korvane123.stl.456.temp"));
}

// A disk that fills up, as a file size limit in a child process: a buffered writer over a real
// file raises, and a replaced file that cannot be written whole leaves the old one in place.
TEST_F(FileStreams, AFileSizeLimitRaisesAndKeepsTheOldFile) {
  const std::string name = Folder + "limited.bin";
  WriteFile(name, "good");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string data(3000, 'x');
    int failures = 0;
    try {
      TUniCodeFileStream file(Folder + "plain.bin", fmCreate);
      TBufferedStreamWriter writer(file, 4096);
      writer.WriteString(data);
      writer.finish();
    } catch (const EWriteError&) {
      failures |= 1;
    }
    try {
      TReplacingFileStream file(name);
      TBufferedStreamWriter writer(file, 512);
      writer.WriteString(data);
      writer.finish();
      file.finish();
    } catch (const EWriteError&) {
      failures |= 2;
    }
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "each write beyond the limit must raise";
  EXPECT_EQ(ReadFile(name), "good");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), {}), 2) << "a left-over file";
}

// What writers of a target that were killed left: only files named as a replacement of that
// target, older than this process and locked by nobody go when the target is written next.
TEST_F(FileStreams, AReplacementRemovesOnlyStaleUnlockedFilesOfItsTarget) {
  const std::string target = Folder + "Plate.morlproject";
  WriteFile(target, "good");
  struct Case {
    std::string name;
    bool old;
    bool locked;
    bool stays;
  };
  const Case cases[] = {
      {"Plate.morlproject.1234567.temp", true, false, false},
      {"Plate.morlproject.0.temp", true, false, false},
      {"Plate.morlproject.7654321.temp", true, true, true},
      {"Plate.morlproject.2345678.temp", false, false, true},
      {"Plate.morlproject.12a4.temp", true, false, true},
      {"Plate.morlproject..temp", true, false, true},
      {"Plate.morlproject.123.tmp", true, false, true},
      {"plate.morlproject.1234567.temp", true, false, true},
      {"Other.morlproject.1234567.temp", true, false, true},
  };
  std::vector<int> locks;
  for (const Case& c : cases) {
    WriteFile(Folder + c.name, "left");
    if (c.old) {
      const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (Folder + c.name).c_str(), times, 0), 0);
    }
    if (c.locked) {
      locks.push_back(open((Folder + c.name).c_str(), O_RDWR | O_CLOEXEC));
      ASSERT_EQ(WholeFileLock(locks.back(), F_WRLCK), 0);
    }
  }
  {
    TReplacingFileStream stream(target);
    stream.WriteString("new");
    stream.finish();
  }
  for (const int handle : locks) close(handle);
  EXPECT_EQ(ReadFile(target), "new");
  for (const Case& c : cases) EXPECT_EQ(UniCodeFileExists(Folder + c.name), c.stays) << c.name;
}

// A replacement being written is locked, so that another writer of the target, which may have
// started later, leaves it alone however old it looks; finishKeepingOpen keeps that lock.
TEST_F(FileStreams, AReplacementIsLockedWhileWrittenAndKeptOpenWithItsLock) {
  const std::string target = Folder + "plate.morlproject";
  TReplacingFileStream first(target);
  first.WriteString("first");
  const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, first.GetFileName().c_str(), times, 0), 0);
  {
    TReplacingFileStream second(target);
    second.WriteString("second");
    second.finish();
  }
  ASSERT_TRUE(UniCodeFileExists(first.GetFileName()));
  std::unique_ptr<TUniCodeFileStream> kept = first.finishKeepingOpen();
  EXPECT_EQ(kept->GetFileName(), target);
  EXPECT_EQ(ReadFile(target), "first");
  TUniCodeFileStream other(target, fmOpenReadWrite);
  EXPECT_FALSE(other.TryLock());
  EXPECT_EQ(other.GetIdentity(), kept->GetIdentity());
  kept->WriteString("+");
  kept.reset();
  EXPECT_TRUE(other.TryLock());
  EXPECT_EQ(ReadFile(target), "first+");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), {}), 1) << "a left-over file";
}

TEST_F(FileStreams, TheRefusedWriteKeepsTheSystemsReasonAndNamesTellTheirFile) {
  const std::string name = Folder + "limited.bin";
  TUniCodeFileStream file(name, fmCreate);
  {
    TScopedFileSizeLimit limit(4);
    EXPECT_EQ(file.Write("abcdef", 6), 4);
    EXPECT_EQ(file.GetLastWriteError(), EFBIG);
  }
  EXPECT_EQ(file.Write("gh", 2), 2);
  EXPECT_EQ(file.GetLastWriteError(), 0);

  TFileIdentity named;
  ASSERT_TRUE(GetFileIdentity(name, named));
  EXPECT_EQ(named, file.GetIdentity());
  ASSERT_EQ(rename(name.c_str(), (Folder + "moved.bin").c_str()), 0);
  WriteFile(name, "new");
  ASSERT_TRUE(GetFileIdentity(name, named));
  EXPECT_NE(named, file.GetIdentity());
  EXPECT_FALSE(GetFileIdentity(Folder + "gone.bin", named));
}

// A POSIX access list in its stored form: version 2, then tag, permissions and id per entry.
std::string AccessList(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
  std::string value;
  const auto put = [&value](uint64_t number, int bytes) {
    for (int i = 0; i < bytes; ++i) value += static_cast<char>((number >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return value;
}

// A user of the daemon kind, whom the user database knows, who owns no project here and is a
// member of no group but its own.
bool PlanterOf(uid_t& planter, gid_t& group) {
  const passwd* entry = getpwnam("daemon");
  if (entry == nullptr) return false;
  planter = entry->pw_uid;
  group = entry->pw_gid;
  return true;
}

// A lock file of the planter's beside the project: some text, or a symbolic link (nullptr).
void PlantLockFile(const std::string& lockName, const char* text, const std::string& target,
                   uid_t planter) {
  if (text != nullptr) {
    std::ofstream(lockName, std::ios::binary) << text;
    ASSERT_EQ(chown(lockName.c_str(), planter, planter), 0);
  } else {
    ASSERT_EQ(symlink(target.c_str(), lockName.c_str()), 0);
    ASSERT_EQ(lchown(lockName.c_str(), planter, planter), 0);
  }
}

// A user who may write the project, in a folder open to all (mode 1777), leaves a lock file
// that the owner may not remove, with a reader's lock on the project or where locks are
// refused: with no lock to be had neither of the owner's streams holds the project. The planter
// writes it as a member of its group, as a member of a group its access list names, through
// its own entry of the access list, or as root; a uid the user database does not know writes it
// as anyone else, or as a user the access list names.
TEST_F(FileStreams, ALockThatCouldNotBeTakenNeverCountsAsHeld) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  uid_t daemon = 0;
  gid_t daemonGroup = 0;
  if (!PlanterOf(daemon, daemonGroup)) GTEST_SKIP() << "no user daemon";
  TOpenScratchFolder shared;
  ASSERT_EQ(chmod(shared.File("").c_str(), 01777), 0);
  const std::string name = shared.File("plate.morlproject");
  const std::string lockName = LockFileNameOf(name);
  WriteFile(name, "project");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string gone = "daemon\n" + std::string(host) + "\n" + std::to_string(child) + " 1\n";
  enum TAccessList { NoList, PlanterNamed, PlantersGroupNamed };
  struct Case {
    const char* planted;  // nullptr: a symbolic link
    bool readLock;
    uid_t planter;
    gid_t group;
    mode_t mode;
    TAccessList accessList;
  };
  const Case cases[] = {
      {"garbage", true, daemon, daemonGroup, 0664, NoList},
      {"garbage", false, daemon, daemonGroup, 0664, NoList},
      {nullptr, true, daemon, daemonGroup, 0664, NoList},
      {nullptr, false, daemon, daemonGroup, 0664, NoList},
      {"", false, daemon, daemonGroup, 0664, NoList},
      {"garbage", true, 65533, 65533, 0666, NoList},
      {"garbage", true, daemon, 2000, 0644, PlanterNamed},
      {"garbage", false, 65533, 65533, 0644, PlanterNamed},
      {"garbage", true, daemon, 2000, 0644, PlantersGroupNamed},
      {"garbage", false, 0, 2000, 0644, NoList},
      // Its holder is gone: TryLock itself says why it stays.
      {gone.c_str(), true, daemon, daemonGroup, 0664, NoList},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.planted ? c.planted : "(link)") +
                             (c.readLock ? " with a read lock" : " where locks are refused") +
                             " by " + std::to_string(c.planter) + " mode " +
                             std::to_string(c.mode) + " access list " +
                             std::to_string(c.accessList);
    ASSERT_EQ(chown(name.c_str(), 65534, c.group), 0);
    ASSERT_EQ(chmod(name.c_str(), c.mode), 0);
    removexattr(name.c_str(), "system.posix_acl_access");
    // Owner rw, the planter or its group rw, the file's group r, mask rw, others r.
    const std::string plantersMayWrite =
        c.accessList == PlanterNamed
            ? AccessList({{0x01, 6, 0xFFFFFFFF}, {0x02, 6, c.planter}, {0x04, 4, 0xFFFFFFFF},
                          {0x10, 6, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}})
            : AccessList({{0x01, 6, 0xFFFFFFFF}, {0x04, 4, 0xFFFFFFFF}, {0x08, 6, daemonGroup},
                          {0x10, 6, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}});
    // Without access lists the row has nothing to show.
    if (c.accessList != NoList &&
        setxattr(name.c_str(), "system.posix_acl_access", plantersMayWrite.data(),
                 plantersMayWrite.size(), 0) != 0)
      continue;
    PlantLockFile(lockName, c.planted, name, c.planter);
    const int reader = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    if (c.readLock) ASSERT_EQ(WholeFileLock(reader, F_RDLCK), 0);
    {
      std::unique_ptr<TScopedLockRefusal> refusal;
      if (!c.readLock) refusal = std::make_unique<TScopedLockRefusal>(ENOLCK);
      TScopedUnprivilegedUser owner;
      TUniCodeFileStream first(name, fmOpenReadWrite);
      TUniCodeFileStream second(name, fmOpenReadWrite);
      EXPECT_FALSE(first.TryLock()) << what;
      EXPECT_EQ(first.GetLockState().Kind, TFileLockState::TKind::LockFile) << what;
      EXPECT_EQ(first.GetLockState().LockFileName, lockName) << what;
      EXPECT_EQ(first.GetLockState().IgnoredLockFile, "") << what;
      EXPECT_EQ(first.GetLockState().Error, c.planted == gone.c_str() ? EPERM : 0) << what;
      EXPECT_FALSE(first.TakeOverLockFile()) << what;
      EXPECT_EQ(first.GetLockState().Error, EPERM) << what;
      EXPECT_FALSE(second.TryLock()) << what;
    }
    close(reader);
    struct stat planted {};
    EXPECT_EQ(lstat(lockName.c_str(), &planted), 0) << what;
    EXPECT_EQ(planted.st_uid, c.planter) << what;
    ASSERT_EQ(unlink(lockName.c_str()), 0);
  }
}

// A user who may not write the project, in a folder open to all (mode 1777), plants a lock file
// the owner may not remove, naming anything or a process that runs here, with or without a
// read lock on the project: it cannot stand for another writer, so the owner's first stream
// holds the project and names the file it passed over, and a second is still kept out. Where
// the lock file's name is taken, the first holds a lock file under another name, which every
// writer looks for: also one that takes the write lock once the reader has gone. A planter the
// user database does not know is named by its number, and weighed as anyone else whatever
// group the project has.
TEST_F(FileStreams, ALockFileOfAUserWhoMayNotWriteTheProjectKeepsNoOwnerOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  uid_t daemon = 0;
  gid_t daemonGroup = 0;
  if (!PlanterOf(daemon, daemonGroup)) GTEST_SKIP() << "no user daemon";
  TOpenScratchFolder shared;
  ASSERT_EQ(chmod(shared.File("").c_str(), 01777), 0);
  const std::string name = shared.File("plate.morlproject");
  const std::string lockName = LockFileNameOf(name);
  WriteFile(name, "project");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string running =
      "daemon\n" + std::string(host) + "\n" + std::to_string(getpid()) + " " + ProcessStartTime() + "\n";
  enum class TLocks { Work, ReadLock, Refused };
  struct Case {
    const char* planted;  // nullptr: a symbolic link
    TLocks locks;
    mode_t mode;
    gid_t group = 2000;
    // An access list that names the planter without the right to write; nullptr: none.
    const std::string* accessList = nullptr;
    uid_t planter = 0;  // 0: user daemon
  };
  // Owner rw, user daemon r-x, the file's group rw, mask rwx, others r.
  const std::string daemonMayNotWrite =
      AccessList({{0x01, 6, 0xFFFFFFFF}, {0x02, 5, daemon}, {0x04, 6, 0xFFFFFFFF},
                  {0x10, 7, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}});
  // Owner rw, user daemon rw, the file's group r, mask r, others r: the mask takes the right
  // the entry grants.
  const std::string daemonMaskedOut =
      AccessList({{0x01, 6, 0xFFFFFFFF}, {0x02, 6, daemon}, {0x04, 4, 0xFFFFFFFF},
                  {0x10, 4, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}});
  // Owner rw, user daemon rw, the file's group r, mask rw, others r.
  const std::string daemonMayWrite =
      AccessList({{0x01, 6, 0xFFFFFFFF}, {0x02, 6, daemon}, {0x04, 4, 0xFFFFFFFF},
                  {0x10, 6, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}});
  const Case cases[] = {
      {"garbage", TLocks::Work, 0664},     {running.c_str(), TLocks::Work, 0664},
      {"garbage", TLocks::Refused, 0664},  {running.c_str(), TLocks::Refused, 0664},
      {"garbage", TLocks::ReadLock, 0644}, {running.c_str(), TLocks::ReadLock, 0644},
      {nullptr, TLocks::ReadLock, 0644},   {"", TLocks::Refused, 0644},
      {"garbage", TLocks::ReadLock, 0664}, {"garbage", TLocks::Work, 0644},
      // Others who may read and run the project may not write it.
      {"garbage", TLocks::Refused, 0645},
      // A member of the file's group has the group's rights, not the others'.
      {"garbage", TLocks::Work, 0656, daemonGroup},
      // A user the access list names has that entry's rights, not the group's.
      {"garbage", TLocks::Refused, 0664, daemonGroup, &daemonMayNotWrite},
      {"garbage", TLocks::ReadLock, 0664, 2000, &daemonMaskedOut},
      // A uid the user database does not know is a member of no group.
      {"garbage", TLocks::Refused, 0664, 2000, nullptr, 100004},
      {running.c_str(), TLocks::ReadLock, 0664, 2000, nullptr, 100004},
      {"garbage", TLocks::Work, 0664, 100004, nullptr, 100004},
      {nullptr, TLocks::Refused, 0664, 65534, nullptr, 100004},
      // Nor has a user the access list does not name the rights of one it names.
      {"garbage", TLocks::Refused, 0664, 2000, &daemonMayWrite, 100004},
  };
  for (const Case& c : cases) {
    const uid_t planter = c.planter != 0 ? c.planter : daemon;
    const std::string what = std::string(c.planted ? c.planted : "(link)") + " locks " +
                             std::to_string(static_cast<int>(c.locks)) + " mode " +
                             std::to_string(c.mode) + " group " + std::to_string(c.group) +
                             (c.accessList == &daemonMayNotWrite  ? " named read-only"
                              : c.accessList == &daemonMaskedOut ? " masked out"
                              : c.accessList == &daemonMayWrite  ? " names daemon"
                                                                 : "") +
                             " by " + std::to_string(planter);
    ASSERT_EQ(chown(name.c_str(), 65534, c.group), 0);
    ASSERT_EQ(chmod(name.c_str(), c.mode), 0);
    removexattr(name.c_str(), "system.posix_acl_access");
    // Without access lists the row has nothing to show.
    if (c.accessList != nullptr && setxattr(name.c_str(), "system.posix_acl_access",
                                            c.accessList->data(), c.accessList->size(), 0) != 0)
      continue;
    PlantLockFile(lockName, c.planted, name, planter);
    int reader = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    if (c.locks == TLocks::ReadLock) ASSERT_EQ(WholeFileLock(reader, F_RDLCK), 0);
    {
      std::unique_ptr<TScopedLockRefusal> refusal;
      if (c.locks == TLocks::Refused) refusal = std::make_unique<TScopedLockRefusal>(ENOLCK);
      TScopedUnprivilegedUser owner;
      auto first = std::make_unique<TUniCodeFileStream>(name, fmOpenReadWrite);
      TUniCodeFileStream second(name, fmOpenReadWrite);
      EXPECT_TRUE(first->TryLock()) << what;
      EXPECT_EQ(first->GetLockState().Kind, TFileLockState::TKind::Held) << what;
      EXPECT_EQ(first->GetLockState().IgnoredLockFile, lockName) << what;
      EXPECT_EQ(first->GetLockState().IgnoredLockFileOwner,
                planter == daemon ? "daemon" : std::to_string(planter))
          << what;
      EXPECT_FALSE(second.TryLock()) << what;
      EXPECT_EQ(second.GetLockState().Kind, c.locks == TLocks::Work
                                                 ? TFileLockState::TKind::HeldByWriter
                                                 : TFileLockState::TKind::LockFile)
          << what;
      if (c.locks != TLocks::Work) {
        EXPECT_TRUE(second.GetLockState().HolderAlive) << what;
        EXPECT_NE(second.GetLockState().LockFileName, lockName) << what;
        EXPECT_FALSE(second.TakeOverLockFile()) << what;
      }
      close(std::exchange(reader, -1));
      refusal.reset();
      EXPECT_FALSE(second.TryLock()) << what << ", once the reader has gone";
      first.reset();
      EXPECT_TRUE(second.TryLock()) << what << ", once the first has gone";
    }
    if (reader >= 0) close(reader);
    struct stat planted {};
    EXPECT_EQ(lstat(lockName.c_str(), &planted), 0) << what;
    EXPECT_EQ(planted.st_uid, planter) << what;
    ASSERT_EQ(unlink(lockName.c_str()), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared.File("")), {}), 1) << what;
  }
}

// A lock file under another name that a killed korvane left is swept by the next writer where
// it is this user's; another writer's stays, and neither keeps anyone out.
TEST_F(FileStreams, ALockFileUnderAnotherNameWhoseHolderIsGoneGoesOnlyWhenItIsThisUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  const std::string name = Folder + "plate.morlproject";
  const std::string lockName = LockFileNameOf(name);
  WriteFile(name, "project");
  ASSERT_EQ(chmod(name.c_str(), 0666), 0);
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string gone = UserName() + "\n" + host + "\n" + std::to_string(child) + " 1\n";
  WriteFile(lockName + ".17", gone);
  WriteFile(lockName + ".42", gone);
  ASSERT_EQ(chown((lockName + ".42").c_str(), 65534, 65534), 0);
  TUniCodeFileStream stream(name, fmOpenReadWrite);
  EXPECT_TRUE(stream.TryLock());
  EXPECT_FALSE(UniCodeFileExists(lockName + ".17"));
  EXPECT_TRUE(UniCodeFileExists(lockName + ".42"));
}

// Only the lock file's name, or that name followed by "." and digits, is a writer's lock file;
// one of a holder that runs here under any other name keeps nobody out, with or without locks.
TEST_F(FileStreams, OnlyTheLockFilesNameAndThatNameWithDotAndDigitsKeepAWriterOut) {
  const std::string name = Folder + "plate.morlproject";
  const std::string lockName = LockFileNameOf(name);
  WriteFile(name, "project");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string running =
      UserName() + "\n" + host + "\n" + std::to_string(getpid()) + " " + ProcessStartTime() + "\n";
  struct Case {
    const char* ending;
    bool keepsOut;
  };
  const Case cases[] = {
      {"", true},     {".7", true},    {".0042", true}, {".", false},   {"7", false},
      {".7x", false}, {".x7", false},  {"..7", false},  {".-7", false}, {".7.temp", false},
  };
  for (const int refused : {0, ENOLCK}) {
    TScopedLockRefusal refusal(refused);
    for (const Case& c : cases) {
      const std::string planted = lockName + c.ending;
      const std::string what = std::string("\"") + c.ending + "\" refused " + std::to_string(refused);
      WriteFile(planted, running);
      {
        TUniCodeFileStream stream(name, fmOpenReadWrite);
        EXPECT_EQ(stream.TryLock(), !c.keepsOut) << what;
        if (c.keepsOut) {
          EXPECT_EQ(stream.GetLockState().Kind, TFileLockState::TKind::LockFile) << what;
          EXPECT_EQ(stream.GetLockState().LockFileName, planted) << what;
          EXPECT_TRUE(stream.GetLockState().HolderAlive) << what;
        }
      }
      EXPECT_EQ(ReadFile(planted), running) << what;
      std::filesystem::remove(planted);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), {}), 1) << what;
    }
  }
}

// A writer's idea of the project, as a korvane holds one: the parts it read when it opened it,
// to which each of its saves adds one and writes them all over the file. Of two writers who both
// hold the project, each save writes over what the other saved.
class TProjectWriter {
public:
  explicit TProjectWriter(const std::string& name) : File(name, fmOpenReadWrite) {
    Held = File.TryLock();
    Parts.resize(static_cast<size_t>(File.GetSize()));
    File.ReadBuffer(Parts.data(), static_cast<int64_t>(Parts.size()));
  }
  // False where this writer does not hold the project: it saves nothing.
  bool Save(const std::string& part) {
    if (!Held) return false;
    Parts += part + "\n";
    File.SetPosition(0);
    File.WriteString(Parts);
    File.SetSize(static_cast<int64_t>(Parts.size()));
    return true;
  }
  bool IsHeld() const { return Held; }
  const TFileLockState& GetLockState() const { return File.GetLockState(); }

private:
  TUniCodeFileStream File;
  bool Held = false;
  std::string Parts;
};

// Another korvane, as a container runs one: a child process with the user, group and
// supplementary groups given, which opens the project and saves into it on command, one byte
// each way: 'o' opens (answer '1' where it holds the project), 's' saves (answer '1' where it
// saved), 'c' closes. Until then, and between, it only lives.
class TOtherWriter {
public:
  TOtherWriter(uid_t user, gid_t group, const std::vector<gid_t>& groups, const std::string& name) {
    int commands[2];
    int answers[2];
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0)
      throw std::runtime_error("no pipes");
    Process = fork();
    if (Process < 0) throw std::runtime_error("no child");
    if (Process == 0) {
      close(commands[1]);
      close(answers[0]);
      if (setgroups(groups.size(), groups.data()) != 0 || setresgid(group, group, group) != 0 ||
          setresuid(user, user, user) != 0)
        _exit(2);
      Serve(commands[0], answers[1], name);
      _exit(0);
    }
    close(commands[0]);
    close(answers[1]);
    Commands = commands[1];
    Answers = answers[0];
  }
  ~TOtherWriter() {
    close(Commands);
    close(Answers);
    waitpid(Process, nullptr, 0);
  }
  TOtherWriter(const TOtherWriter&) = delete;
  TOtherWriter& operator=(const TOtherWriter&) = delete;

  // The answer to the command; 'x' where the child has gone.
  char Ask(char command) {
    char answer = 'x';
    if (write(Commands, &command, 1) != 1 || read(Answers, &answer, 1) != 1) return 'x';
    return answer;
  }
  pid_t GetProcess() const { return Process; }

private:
  static void Serve(int commands, int answers, const std::string& name) {
    std::unique_ptr<TProjectWriter> writer;
    int saves = 0;
    for (char command; read(commands, &command, 1) == 1;) {
      char answer = '0';
      try {
        if (command == 'o') {
          writer = std::make_unique<TProjectWriter>(name);
          answer = writer->IsHeld() ? '1' : '0';
        } else if (command == 's') {
          answer = writer && writer->Save("other " + std::to_string(++saves)) ? '1' : '0';
        } else if (command == 'c') {
          writer.reset();
        }
      } catch (const std::exception&) {
        answer = 'e';
      }
      if (write(answers, &answer, 1) != 1) return;
    }
  }

  pid_t Process = -1;
  int Commands = -1;
  int Answers = -1;
};

// Groups 10000 and on, as many as asked, and the group given last: a process that runs with
// many groups has a long status record.
std::vector<gid_t> ManyGroupsAnd(gid_t last, gid_t count) {
  std::vector<gid_t> groups(count);
  std::iota(groups.begin(), groups.end(), gid_t{10000});
  groups.push_back(last);
  return groups;
}

// Lines of the file: the parts a project holds.
size_t PartsIn(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Another user fills a shared folder with lock files, under the lock file's name and under
// others, which the project does not let that user write: the owner passes over every one
// without opening it, and holds the project. So it does where the project's group may write it
// and the planter is not a member, or is a uid the user database does not know none of whose
// live processes runs with that group.
TEST_F(FileStreams, TheLockFilesOfAUserWhoMayNotWriteTheProjectAreNotOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  uid_t daemon = 0;
  gid_t daemonGroup = 0;
  if (!PlanterOf(daemon, daemonGroup)) GTEST_SKIP() << "no user daemon";
  TOpenScratchFolder shared;
  ASSERT_EQ(chmod(shared.File("").c_str(), 01777), 0);
  const std::string name = shared.File("plate.morlproject");
  const std::string lockName = LockFileNameOf(name);
  WriteFile(name, "project");
  ASSERT_EQ(chown(name.c_str(), 65534, 2000), 0);
  const TOtherWriter outsider(100004, 65534, {}, name);
  const std::string running = "100004\n" + HostName() + "\n" +
                              std::to_string(outsider.GetProcess()) + " " +
                              ProcessStartTime(outsider.GetProcess()) + "\n";
  const std::vector<std::tuple<std::string, uid_t, std::string>> planted = {
      {lockName, daemon, "garbage"},           {lockName + ".4711", daemon, "garbage"},
      {lockName + ".4712", 100004, "garbage"}, {lockName + ".0", daemon, "garbage"},
      {lockName + ".4713", 100004, running},
  };
  for (const auto& [file, planter, text] : planted)
    PlantLockFile(file, text.c_str(), name, planter);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0) << std::strerror(errno);
  const TScopeGuard closeWatch([watch] { close(watch); });
  ASSERT_GE(inotify_add_watch(watch, shared.File("").c_str(), IN_OPEN | IN_ACCESS), 0);
  for (const mode_t mode : {0644, 0664})
    for (const int refused : {0, ENOLCK}) {
      ASSERT_EQ(chmod(name.c_str(), mode), 0);
      const std::string what = std::to_string(mode) + " refused " + std::to_string(refused);
      TScopedLockRefusal refusal(refused);
      TScopedUnprivilegedUser owner;
      TUniCodeFileStream first(name, fmOpenReadWrite);
      EXPECT_TRUE(first.TryLock()) << what;
      EXPECT_EQ(first.GetLockState().Kind, TFileLockState::TKind::Held) << what;
      EXPECT_EQ(first.GetLockState().IgnoredLockFile, lockName) << what;
      TUniCodeFileStream second(name, fmOpenReadWrite);
      EXPECT_FALSE(second.TryLock()) << what;
    }
  std::vector<std::string> opened;
  alignas(inotify_event) char events[65536];
  for (ssize_t size; (size = read(watch, events, sizeof events)) > 0;)
    for (ssize_t at = 0; at < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0) opened.emplace_back(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  // The project itself was opened: the watch saw what happened in the folder.
  EXPECT_NE(std::find(opened.begin(), opened.end(), "plate.morlproject"), opened.end());
  for (const auto& [file, planter, text] : planted) {
    const std::string own = file.substr(file.rfind('/') + 1);
    EXPECT_EQ(std::count(opened.begin(), opened.end(), own), 0) << own;
  }
}

// A user the user database does not know, who may write the project as a member of its group,
// is known to its own korvane by the groups it runs with, its own group or another it is given:
// its second writer is kept out by the first's lock file, which it could remove in a shared
// folder.
TEST_F(FileStreams, AUserTheUserDatabaseDoesNotKnowKeepsItsOwnSecondWriterOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(getpwuid(100005), nullptr);
  TOpenScratchFolder shared;
  ASSERT_EQ(chmod(shared.File("").c_str(), 01777), 0);
  const std::string name = shared.File("plate.morlproject");
  const std::string lockName = LockFileNameOf(name);
  WriteFile(name, "project");
  ASSERT_EQ(chown(name.c_str(), 65534, 2000), 0);
  ASSERT_EQ(chmod(name.c_str(), 0664), 0);
  std::vector<gid_t> rootGroups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
  ASSERT_EQ(getgroups(static_cast<int>(rootGroups.size()), rootGroups.data()),
            static_cast<int>(rootGroups.size()));
  struct Case {
    bool readLock;
    bool supplementary;
  };
  const Case cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const Case& c : cases) {
    const std::string what = std::string(c.readLock ? "read lock" : "locks refused") +
                             (c.supplementary ? ", group 2000 given" : ", own group 2000");
    const int reader = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const TScopeGuard closeReader([reader] { close(reader); });
    if (c.readLock) {
      ASSERT_EQ(WholeFileLock(reader, F_RDLCK), 0);
    }
    std::unique_ptr<TScopedLockRefusal> refusal;
    if (!c.readLock) refusal = std::make_unique<TScopedLockRefusal>(ENOLCK);
    const TScopeGuard back([&rootGroups] {
      if (seteuid(0) != 0 || setegid(0) != 0 ||
          setgroups(rootGroups.size(), rootGroups.data()) != 0)
        std::abort();
    });
    const gid_t given = 2000;
    if (c.supplementary) {
      ASSERT_EQ(setgroups(1, &given), 0);
    }
    ASSERT_EQ(setegid(c.supplementary ? 65534 : 2000), 0);
    ASSERT_EQ(seteuid(100005), 0);
    TUniCodeFileStream first(name, fmOpenReadWrite);
    EXPECT_TRUE(first.TryLock()) << what;
    EXPECT_EQ(first.GetLockState().Kind, TFileLockState::TKind::Held) << what;
    EXPECT_EQ(first.GetLockState().IgnoredLockFile, "") << what;
    TUniCodeFileStream second(name, fmOpenReadWrite);
    EXPECT_FALSE(second.TryLock()) << what;
    EXPECT_EQ(second.GetLockState().Kind, TFileLockState::TKind::LockFile) << what;
    EXPECT_EQ(second.GetLockState().LockFileName, lockName) << what;
    EXPECT_EQ(second.GetLockState().HolderUser, "100005") << what;
    EXPECT_TRUE(second.GetLockState().HolderAlive) << what;
  }
}

// Lock files of a thousand uids the user database does not know beside a project its group may
// write, and one of a member of that group the database knows, naming a process that runs here:
// however many unknown ones are judged before it, that one keeps the owner out, with locks or
// where they are refused.
TEST_F(FileStreams, AmongLockFilesOfManyUidsWithoutEntriesAMemberOfTheGroupStillKeepsTheOwnerOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  uid_t daemon = 0;
  gid_t daemonGroup = 0;
  if (!PlanterOf(daemon, daemonGroup)) GTEST_SKIP() << "no user daemon";
  TOpenScratchFolder shared;
  ASSERT_EQ(chmod(shared.File("").c_str(), 01777), 0);
  const std::string name = shared.File("plate.morlproject");
  const std::string lockName = LockFileNameOf(name);
  WriteFile(name, "project");
  ASSERT_EQ(chown(name.c_str(), 65534, daemonGroup), 0);
  ASSERT_EQ(chmod(name.c_str(), 0664), 0);
  for (uid_t planter = 200000; planter < 201000; ++planter) {
    ASSERT_EQ(getpwuid(planter), nullptr) << planter;
    PlantLockFile(lockName + "." + std::to_string(planter), "garbage", name, planter);
  }
  const std::string member = lockName + ".5000000";
  PlantLockFile(member,
                ("daemon\n" + HostName() + "\n" + std::to_string(getpid()) + " " +
                 ProcessStartTime() + "\n")
                    .c_str(),
                name, daemon);
  for (const int refused : {0, ENOLCK}) {
    TScopedLockRefusal refusal(refused);
    TScopedUnprivilegedUser owner;
    TUniCodeFileStream stream(name, fmOpenReadWrite);
    EXPECT_FALSE(stream.TryLock()) << refused;
    EXPECT_EQ(stream.GetLockState().LockFileName, member) << refused;
    EXPECT_EQ(stream.GetLockState().HolderUser, "daemon") << refused;
  }
}

// A korvane run as a uid the user database does not know, with the project's group as its own,
// as one it is given, or as a group the project's access list names, where the file system
// refuses locks: its lock file, under the lock file's name or under another where a planted one
// stays, keeps the owner's korvane out, and the owner's keeps it out, and of 20 saves each,
// made in turn, none is lost.
TEST_F(FileStreams, AWriterTheUserDatabaseDoesNotKnowIsKnownByTheGroupsItsProcessRunsWith) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  ASSERT_EQ(getpwuid(100004), nullptr);
  ASSERT_EQ(getpwuid(100005), nullptr);
  TOpenScratchFolder shared;
  ASSERT_EQ(chmod(shared.File("").c_str(), 01777), 0);
  const std::string name = shared.File("plate.morlproject");
  const std::string lockName = LockFileNameOf(name);
  // Owner rw, the file's group r, group 3000 rw, mask rw, others r.
  const std::string group3000MayWrite =
      AccessList({{0x01, 6, 0xFFFFFFFF}, {0x04, 4, 0xFFFFFFFF}, {0x08, 6, 3000},
                  {0x10, 6, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}});
  struct Case {
    gid_t group;
    std::vector<gid_t> groups;
    bool accessList;
    bool otherFirst;
    bool planted;  // a foreign lock file that stays under the lock file's name
  };
  const Case cases[] = {
      {2000, {}, false, true, false},       {2000, {}, false, false, false},
      {65534, {2000}, false, true, false},  {65534, {2000}, false, false, false},
      {2000, {}, false, true, true},        {65534, {2000}, false, false, true},
      {65534, {3000}, true, true, false},   {65534, {7, 3000}, true, true, true},
      // The groups of a process reach far into its status record.
      {65534, ManyGroupsAnd(2000, 2000), false, true, false},
  };
  TScopedLockRefusal refusal(ENOLCK);
  for (const Case& c : cases) {
    const std::string what = "group " + std::to_string(c.group) + " given " +
                             std::to_string(c.groups.size()) +
                             (c.accessList ? ", access list" : "") +
                             (c.otherFirst ? ", other first" : ", owner first") +
                             (c.planted ? ", planted" : "");
    WriteFile(name, "part 0\n");
    ASSERT_EQ(chown(name.c_str(), 65534, 2000), 0);
    ASSERT_EQ(chmod(name.c_str(), 0664), 0);
    if (c.accessList && setxattr(name.c_str(), "system.posix_acl_access", group3000MayWrite.data(),
                                 group3000MayWrite.size(), 0) != 0)
      continue;
    if (c.planted) PlantLockFile(lockName, "garbage", name, 100004);
    {
      TOtherWriter other(100005, c.group, c.groups, name);
      std::unique_ptr<TProjectWriter> own;
      const auto openOwn = [&] {
        TScopedUnprivilegedUser owner;
        own = std::make_unique<TProjectWriter>(name);
      };
      char otherHolds = 'x';
      if (c.otherFirst) {
        otherHolds = other.Ask('o');
        openOwn();
      } else {
        openOwn();
        otherHolds = other.Ask('o');
      }
      EXPECT_EQ(otherHolds, c.otherFirst ? '1' : '0') << what;
      EXPECT_EQ(own->IsHeld(), !c.otherFirst) << what;
      if (c.otherFirst) {
        EXPECT_EQ(own->GetLockState().Kind, TFileLockState::TKind::LockFile) << what;
        EXPECT_EQ(own->GetLockState().HolderUser, "100005") << what;
        EXPECT_EQ(own->GetLockState().HolderProcess, std::to_string(other.GetProcess())) << what;
        EXPECT_TRUE(own->GetLockState().HolderAlive) << what;
        EXPECT_EQ(own->GetLockState().LockFileName == lockName, !c.planted) << what;
      }
      int saved = 0;
      for (int round = 1; round <= 20; ++round) {
        {
          TScopedUnprivilegedUser owner;
          saved += own->Save("own " + std::to_string(round)) ? 1 : 0;
        }
        saved += other.Ask('s') == '1' ? 1 : 0;
      }
      EXPECT_EQ(saved, 20) << what;
      EXPECT_EQ(saved - static_cast<int>(PartsIn(ReadFile(name)) - 1), 0) << what << ": saves lost";
      EXPECT_EQ(other.Ask('c'), '0') << what;
      own.reset();
    }
    removexattr(name.c_str(), "system.posix_acl_access");
    for (const auto& entry : std::filesystem::directory_iterator(shared.File("")))
      if (entry.path() != name) std::filesystem::remove(entry.path());
  }
}

// A lock file of a uid the user database does not know, beside a project its group may write, in
// a folder open to all where the owner may not remove it, keeps the owner out only where it names
// a live process on this host that runs as its owner with groups that may write the project, as
// it started: none that has gone, runs elsewhere, or is named with another start time, none that
// runs as another uid or without the group, none whose groups make its status record longer
// than is read, and no symbolic link to such a text. The owner is told the uid of one passed
// over.
TEST_F(FileStreams, ALockFileOfAUidWithoutEntryKeepsOutOnlyWhereItsLiveProcessMayWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  ASSERT_EQ(getpwuid(100005), nullptr);
  TOpenScratchFolder shared;
  ASSERT_EQ(chmod(shared.File("").c_str(), 01777), 0);
  const std::string name = shared.File("plate.morlproject");
  const std::string lockName = LockFileNameOf(name);
  WriteFile(name, "project");
  ASSERT_EQ(chown(name.c_str(), 65534, 2000), 0);
  ASSERT_EQ(chmod(name.c_str(), 0664), 0);
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  TOtherWriter member(100005, 2000, {}, name);
  TOtherWriter given(100005, 65534, {2000}, name);
  TOtherWriter outsider(100005, 65534, {}, name);
  TOtherWriter another(100006, 2000, {}, name);
  TOtherWriter crowded(100005, 65534, ManyGroupsAnd(2000, 20000), name);
  const auto naming = [&host](pid_t process, const std::string& started,
                              const std::string& where = "") {
    return "100005\n" + (where.empty() ? std::string(host) : where) + "\n" +
           std::to_string(process) + " " + started + "\n";
  };
  const auto runs = [](const TOtherWriter& writer) {
    return ProcessStartTime(writer.GetProcess());
  };
  struct Case {
    std::string text;
    bool keepsOut;
    bool link = false;
  };
  const Case cases[] = {
      {naming(member.GetProcess(), runs(member)), true},
      {naming(given.GetProcess(), runs(given)), true},
      {"garbage", false},
      {"", false},
      {naming(gone, "1"), false},
      {naming(member.GetProcess(), runs(member), std::string("other-") + host), false},
      {naming(member.GetProcess(), runs(member) + "1"), false},
      {naming(outsider.GetProcess(), runs(outsider)), false},
      {naming(another.GetProcess(), runs(another)), false},
      {naming(getpid(), ProcessStartTime()), false},
      {naming(crowded.GetProcess(), runs(crowded)), false},
      {naming(member.GetProcess(), runs(member)), false, true},
  };
  const auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  };
  const auto openBefore = openFiles();
  TScopedLockRefusal refusal(ENOLCK);
  for (const Case& c : cases) {
    const std::string what = c.text + (c.link ? " (link)" : "");
    if (c.link) {
      const std::string target = shared.File("text");
      std::ofstream(target, std::ios::binary) << c.text;
      ASSERT_EQ(chown(target.c_str(), 100005, 100005), 0);
      PlantLockFile(lockName, nullptr, target, 100005);
    } else {
      PlantLockFile(lockName, c.text.c_str(), name, 100005);
    }
    {
      TScopedUnprivilegedUser owner;
      TUniCodeFileStream first(name, fmOpenReadWrite);
      EXPECT_EQ(first.TryLock(), !c.keepsOut) << what;
      if (c.keepsOut) {
        EXPECT_EQ(first.GetLockState().Kind, TFileLockState::TKind::LockFile) << what;
        EXPECT_EQ(first.GetLockState().LockFileName, lockName) << what;
        EXPECT_TRUE(first.GetLockState().HolderAlive) << what;
        EXPECT_EQ(first.GetLockState().IgnoredLockFile, "") << what;
      } else {
        EXPECT_EQ(first.GetLockState().Kind, TFileLockState::TKind::Held) << what;
        EXPECT_EQ(first.GetLockState().IgnoredLockFile, lockName) << what;
        EXPECT_EQ(first.GetLockState().IgnoredLockFileOwner, "100005") << what;
        TUniCodeFileStream second(name, fmOpenReadWrite);
        EXPECT_FALSE(second.TryLock()) << what;
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(shared.File("")))
      if (entry.path() != name) std::filesystem::remove(entry.path());
  }
  // Nothing that was read, lock files or what runs here, stays open.
  EXPECT_EQ(openFiles(), openBefore);
}

// Where neither a lock nor a lock file can be made the stream may write, and says that another
// opener would go unnoticed, with the system's reason; where either can be made it holds it.
TEST_F(FileStreams, WhereNoLockOfAnyKindCanBeMadeTheStreamSaysSo) {
  using TKind = TFileLockState::TKind;
  const std::string longName = Folder + std::string(250, 'n');
  WriteFile(longName, "project");
  const std::string name = Folder + "plate.morlproject";
  WriteFile(name, "project");
  for (const int refused : {0, ENOLCK}) {
    TScopedLockRefusal refusal(refused);
    TUniCodeFileStream stream(longName, fmOpenReadWrite);
    EXPECT_TRUE(stream.TryLock()) << refused;
    EXPECT_EQ(stream.GetLockState().Kind, refused != 0 ? TKind::Unprotected : TKind::Held) << refused;
    EXPECT_EQ(stream.GetLockState().Error, refused != 0 ? ENAMETOOLONG : 0) << refused;
    TUniCodeFileStream plain(name, fmOpenReadWrite);
    EXPECT_TRUE(plain.TryLock()) << refused;
    EXPECT_EQ(plain.GetLockState().Kind, TKind::Held) << refused;
  }
  if (geteuid() != 0) return;
  // A folder only root may write in, a project its user may write, and a reader's lock.
  TOpenScratchFolder closed;
  const std::string inClosed = closed.File("plate.morlproject");
  WriteFile(inClosed, "project");
  ASSERT_EQ(chown(inClosed.c_str(), 65534, 65534), 0);
  const int reader = open(inClosed.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(WholeFileLock(reader, F_RDLCK), 0);
  {
    TScopedUnprivilegedUser owner;
    TUniCodeFileStream stream(inClosed, fmOpenReadWrite);
    EXPECT_TRUE(stream.TryLock());
    EXPECT_EQ(stream.GetLockState().Kind, TKind::Unprotected);
    EXPECT_EQ(stream.GetLockState().Error, EACCES);
  }
  close(reader);
  // A folder all may write in but none list, where a lock file of a user who may not write the
  // project stands: a lock file under another name would be found by nobody.
  uid_t daemon = 0;
  gid_t daemonGroup = 0;
  if (!PlanterOf(daemon, daemonGroup)) return;
  TOpenScratchFolder unlisted;
  ASSERT_EQ(chmod(unlisted.File("").c_str(), 01733), 0);
  const std::string hidden = unlisted.File("plate.morlproject");
  WriteFile(hidden, "project");
  ASSERT_EQ(chown(hidden.c_str(), 65534, 65534), 0);
  PlantLockFile(LockFileNameOf(hidden), "garbage", hidden, daemon);
  {
    TScopedLockRefusal refusal(ENOLCK);
    TScopedUnprivilegedUser owner;
    TUniCodeFileStream stream(hidden, fmOpenReadWrite);
    EXPECT_TRUE(stream.TryLock());
    EXPECT_EQ(stream.GetLockState().Kind, TKind::Unprotected);
    EXPECT_EQ(stream.GetLockState().Error, EACCES);
    EXPECT_EQ(stream.GetLockState().IgnoredLockFile, LockFileNameOf(hidden));
  }
}

// The 22nd field of a process's stat record, counted after the name in parentheses.
std::string StartTimeOf(pid_t process) {
  std::ifstream file("/proc/" + std::to_string(process) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int number = 3; number <= 22; ++number) fields >> field;
  return field;
}

// A lock file that nothing running left (empty, binary, from another host) names itself and
// what it says of its holder, and may be set aside; one whose holder runs here may not.
TEST_F(FileStreams, ALeftoverLockFileNamesItsHolderAndIsTakenOverOnlyWhenTheHolderIsNotAliveHere) {
  const std::string name = Folder + "plate.morlproject";
  const std::string lockName = LockFileNameOf(name);
  WriteFile(name, "project");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  const TScopeGuard endChild([child] {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  });
  std::string started;
  // The child's record is there once fork returns; its start time does not change.
  for (int attempt = 0; attempt < 100 && started.empty(); ++attempt) started = StartTimeOf(child);
  ASSERT_FALSE(started.empty());
  struct Case {
    std::string text;
    std::string user, host, process;
    bool alive;
  };
  const std::string childText =
      "alice\n" + std::string(host) + "\n" + std::to_string(child) + " " + started + "\n";
  const Case cases[] = {
      {"", "", "", "", false},
      {std::string("\x01\x9c\xff\0\n\n\n", 7), "", "", "", false},
      {"alice\nelsewhere\n4242 17\n", "alice", "elsewhere", "4242", false},
      {"al\x1b[2Jice\nelsewhere\n4242 17\n", "", "", "", false},
      {childText, "alice", host, std::to_string(child), true},
  };
  for (const int refused : {0, ENOLCK}) {
    TScopedLockRefusal refusal(refused);
    for (const Case& c : cases) {
      WriteFile(lockName, c.text);
      TUniCodeFileStream stream(name, fmOpenReadWrite);
      EXPECT_FALSE(stream.TryLock()) << c.text;
      const TFileLockState& state = stream.GetLockState();
      EXPECT_EQ(state.Kind, TFileLockState::TKind::LockFile) << c.text;
      EXPECT_EQ(state.LockFileName, lockName);
      EXPECT_EQ(state.HolderUser, c.user) << c.text;
      EXPECT_EQ(state.HolderHost, c.host) << c.text;
      EXPECT_EQ(state.HolderProcess, c.process) << c.text;
      EXPECT_EQ(state.HolderAlive, c.alive) << c.text;
      EXPECT_EQ(stream.TakeOverLockFile(), !c.alive) << c.text;
      if (c.alive) {
        EXPECT_EQ(ReadFile(lockName), c.text);
      } else {
        EXPECT_EQ(stream.GetLockState().Kind, TFileLockState::TKind::Held) << c.text;
        // Where locks work the lock holds the file, else a lock file of this process.
        EXPECT_EQ(UniCodeFileExists(lockName), refused != 0) << c.text;
        TUniCodeFileStream other(name, fmOpenReadWrite);
        EXPECT_FALSE(other.TryLock()) << c.text;
      }
      stream.finish();
      std::filesystem::remove(lockName);
    }
  }
}

std::string GroupName(gid_t group) {
  const struct group* entry = getgrgid(group);
  return entry != nullptr ? entry->gr_name : std::to_string(group);
}

// Saved over, a file keeps its group, or where the writer may not give it that group, loses
// the group's rights rather than hand them to the writer's own group; root also keeps the
// owner.
TEST_F(FileStreams, AReplacementKeepsItsTargetsGroupOrDropsTheGroupsRights) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other groups";
  TOpenScratchFolder shared;
  ASSERT_EQ(chmod(shared.File("").c_str(), 01777), 0);
  struct Case {
    uid_t owner;
    mode_t mode;
    bool asNobody;
    uid_t ownerAfter;
    gid_t groupAfter;
    mode_t modeAfter;
  };
  const Case cases[] = {
      {0, 0640, false, 0, 2000, 0640},
      {0, 0660, false, 0, 2000, 0660},
      {65534, 0644, false, 65534, 2000, 0644},
      {65534, 0660, true, 65534, 65534, 0600},
      {65534, 0674, true, 65534, 65534, 0604},
  };
  for (const Case& c : cases) {
    const std::string name = shared.File("plate.morlproject");
    WriteFile(name, "old");
    ASSERT_EQ(chown(name.c_str(), c.owner, 2000), 0);
    ASSERT_EQ(chmod(name.c_str(), c.mode), 0);
    {
      std::unique_ptr<TScopedUnprivilegedUser> nobody;
      if (c.asNobody) nobody = std::make_unique<TScopedUnprivilegedUser>();
      TReplacingFileStream stream(name);
      stream.WriteString("new");
      stream.finish();
      // The writer learns which group was lost, and which one the file has instead.
      EXPECT_EQ(stream.GetLostGroup(), c.groupAfter != 2000 ? "2000" : "") << std::oct << c.mode;
      EXPECT_EQ(stream.GetGroupInstead(), c.groupAfter != 2000 ? GroupName(c.groupAfter) : "")
          << std::oct << c.mode;
    }
    struct stat info {};
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    EXPECT_EQ(ReadFile(name), "new");
    EXPECT_EQ(info.st_uid, c.ownerAfter) << std::oct << c.mode;
    EXPECT_EQ(info.st_gid, c.groupAfter) << std::oct << c.mode;
    EXPECT_EQ(info.st_mode & 07777, c.modeAfter) << std::oct << c.mode;
    std::filesystem::remove(name);
  }
}

TEST_F(FileStreams, AReplacementKeepsItsTargetsAccessList) {
  const std::string name = Folder + "plate.morlproject";
  WriteFile(name, "old");
  ASSERT_EQ(chmod(name.c_str(), 0640), 0);
  // Owner rw, user 1234 rw, group r, mask rw, others nothing.
  const std::string list = AccessList(
      {{0x01, 6, 0xFFFFFFFF}, {0x02, 6, 1234}, {0x04, 4, 0xFFFFFFFF}, {0x10, 6, 0xFFFFFFFF},
       {0x20, 0, 0xFFFFFFFF}});
  if (setxattr(name.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
    GTEST_SKIP() << "no access lists here: " << std::strerror(errno);
  TReplacingFileStream stream(name);
  stream.WriteString("new");
  stream.finish();
  std::string kept(256, '\0');
  const ssize_t size = getxattr(name.c_str(), "system.posix_acl_access", kept.data(), kept.size());
  ASSERT_GT(size, 0) << std::strerror(errno);
  kept.resize(static_cast<size_t>(size));
  EXPECT_EQ(kept, list);
  EXPECT_EQ(ModeOf(name), 0660u) << "the mask shows as the group's rights";
  EXPECT_EQ(ReadFile(name), "new");
}

// The name of a replacement adds up to 13 bytes to its target's: a target whose name is too
// long for that is written through a replacement named after its start, cut before a UTF-8
// character rather than inside it; what killed writers of such a target left is removed too.
TEST_F(FileStreams, AReplacementOfALongNameFitsTheFolder) {
  const std::string accent = "\xC3\xA9";
  struct Case {
    std::string name;
  };
  const Case cases[] = {
      {std::string(242, 'a')}, {std::string(243, 'b')}, {std::string(250, 'c')},
      {std::string(255, 'd')}, {std::string(241, 'e') + accent + std::string(12, 'e')},
  };
  for (const Case& c : cases) {
    const std::string target = Folder + c.name;
    WriteFile(target, "old");
    {
      TReplacingFileStream stream(target);
      const std::string temp = stream.GetFileName().substr(Folder.size());
      EXPECT_LE(temp.size(), 255u) << c.name.size();
      const std::string base = temp.substr(0, temp.rfind('.', temp.size() - 6));
      EXPECT_EQ(c.name.substr(0, base.size()), base) << c.name.size();
      EXPECT_GE(base.size(), std::min<size_t>(c.name.size(), 241)) << c.name.size();
      if (base.size() < c.name.size())
        EXPECT_NE(static_cast<unsigned char>(c.name[base.size()]) & 0xC0, 0x80)
            << "cut inside a character";
      stream.WriteString("new");
      stream.finish();
    }
    EXPECT_EQ(ReadFile(target), "new") << c.name.size();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), {}), 1) << c.name.size();
    std::filesystem::remove(target);
  }
  // A killed writer's leftover of a long target.
  const std::string target = Folder + std::string(250, 'f');
  WriteFile(target, "old");
  const std::string leftover = Folder + std::string(242, 'f') + ".1234567.temp";
  WriteFile(leftover, "left");
  const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, leftover.c_str(), times, 0), 0);
  TReplacingFileStream stream(target);
  EXPECT_FALSE(UniCodeFileExists(leftover));
}

TEST(ProgramFile, NameAndFolder) {
  const std::string folder = GetProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  const std::string name = GetProgramFileName();
  EXPECT_EQ(name.substr(0, folder.size()), folder);
  EXPECT_TRUE(UniCodeFileExists(name));
}

// Records every call that reaches it; takes at most Accept bytes per call.
class TRecordingStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::min(count, Accept);
    Calls.push_back(std::string(static_cast<const char*>(buffer), static_cast<size_t>(n)));
    return n;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  int64_t GetSize() override { return 1234; }

  int64_t Accept = INT64_MAX;
  std::vector<std::string> Calls;
};

TEST(BufferedStreamWriter, CollectsWritesIntoPiecesOfTheBufferSize) {
  TRecordingStream target;
  {
    TBufferedStreamWriter writer(target, 4);
    EXPECT_EQ(writer.Write("abc", 3), 3);
    EXPECT_TRUE(target.Calls.empty());
    EXPECT_EQ(writer.Write("def", 3), 3);
    EXPECT_EQ(target.Calls, (std::vector<std::string>{"abcd"}));
    EXPECT_EQ(writer.GetSize(), 1234);
    EXPECT_EQ(writer.Write("0123456789", 10), 10);
    EXPECT_EQ(target.Calls, (std::vector<std::string>{"abcd", "ef", "0123456789"}));
    EXPECT_EQ(writer.Write("", 0), 0);
    EXPECT_EQ(writer.Write("xy", 2), 2);
  }
  EXPECT_EQ(target.Calls, (std::vector<std::string>{"abcd", "ef", "0123456789", "xy"}))
      << "the destructor sends what is left";
}

TEST(BufferedStreamWriter, IsWriteOnly) {
  TRecordingStream target;
  TBufferedStreamWriter writer(target, 16);
  char c;
  const std::function<void()> calls[] = {
      [&] { writer.Read(&c, 1); },
      [&] { writer.Seek(0, TSeekOrigin::soBeginning); },
      [&] { writer.SetSize(3); },
      [&] { writer.GetPosition(); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const EKorvane& e) {
      EXPECT_STREQ(e.what(), "writer stream is write only");
    }
  }
}

TEST(BufferedStreamWriter, AFailedWriteIsAnExceptionNeverSuccess) {
  struct Case {
    const char* what;
    int32_t bufferSize;
    std::vector<std::string> writes;  // the last write or the finish must raise
  };
  const Case cases[] = {
      {"waiting bytes at finish", 8, {"abc"}},
      {"a full buffer passed on", 4, {"abc", "def"}},
      {"waiting bytes before a large write", 4, {"ab", "0123456789"}},
  };
  for (const auto& c : cases) {
    TUniCodeFileStream full("/dev/full", fmOpenWrite);
    TBufferedStreamWriter writer(full, c.bufferSize);
    try {
      for (const auto& w : c.writes) writer.Write(w.data(), static_cast<int64_t>(w.size()));
      writer.finish();
      ADD_FAILURE() << c.what << ": reported success";
    } catch (const EWriteError& e) {
      EXPECT_STREQ(e.what(), "Stream write error") << c.what;
    }
  }

  TRecordingStream shortTarget;
  shortTarget.Accept = 3;
  TBufferedStreamWriter writer(shortTarget, 4);
  writer.Write("ab", 2);
  EXPECT_EQ(RaisedMessageOf<EWriteError>([&] { writer.Write("cdef", 4); }), "Stream write error")
      << "a short write of the full buffer";
  EXPECT_EQ(writer.Write("0123456789", 10), 3) << "a large write returns what the target took";
}

TEST(Windows1252, ToUTF8) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"\x80", "\xE2\x82\xAC"},
      {"\x81", ""},
      {"a\x8D\x8F\x90\x9D" "b", "ab"},
      {"\x9F", "\xC5\xB8"},
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
      {"plain ASCII 123", "plain ASCII 123"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Windows1252ToUTF8(c.in), c.out) << c.in;
  EXPECT_EQ(UniCodeToSystemString("grüße"), "grüße");
}

}  // namespace
