// File streams over POSIX file descriptors, temporary files and the buffered writer.
#include "foundation/FileStreams.h"

#include "foundation/TempFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

constexpr int64_t kPieceSize = 1048576;

std::string SystemText(int errorCode) {
  char buffer[256];
  // GNU strerror_r returns the text, which need not be in the buffer.
  return strerror_r(errorCode, buffer, sizeof(buffer));
}

// A system read or write of one piece, repeated until the piece is done, the data ends or
// the system refuses.
template <typename Call>
int64_t TransferPiece(Call call, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = call(done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

template <typename Call>
int64_t TransferInPieces(Call call, int64_t count) {
  int64_t total = 0;
  while (total < count) {
    const int64_t piece = std::min(count - total, kPieceSize);
    const int64_t n = TransferPiece([&](int64_t offset, int64_t size) { return call(total + offset, size); }, piece);
    total += n;
    if (n < piece) break;
  }
  return total;
}

// Files of writers that were killed are older than this process; one written now is not.
const timespec ProcessStart = [] {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

bool OlderThanProcess(const struct stat& info) {
  return info.st_mtim.tv_sec < ProcessStart.tv_sec ||
         (info.st_mtim.tv_sec == ProcessStart.tv_sec && info.st_mtim.tv_nsec < ProcessStart.tv_nsec);
}

// target + "." + digits + ".temp", as CreateExclusive names a replacement of the target.
bool IsReplacementName(const std::string& name, const std::string& target) {
  static constexpr std::string_view Suffix = ".temp";
  if (name.size() <= target.size() + 1 + Suffix.size() || name.compare(0, target.size(), target) != 0 ||
      name[target.size()] != '.' || name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
    return false;
  const auto first = name.begin() + static_cast<std::ptrdiff_t>(target.size() + 1);
  const auto last = name.end() - static_cast<std::ptrdiff_t>(Suffix.size());
  return std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; });
}

std::function<int()>& LockRefusalHook() {
  static std::function<int()> hook;
  return hook;
}

// An open-file-description lock call on the whole file (F_OFD_SETLK or F_OFD_GETLK).
int LockCall(int handle, int command, short type, struct flock& lock) {
  if (const std::function<int()>& hook = LockRefusalHook()) {
    if (const int error = hook()) {
      errno = error;
      return -1;
    }
  }
  lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return fcntl(handle, command, &lock);
}

int LockCall(int handle, short type) {
  struct flock lock;
  return LockCall(handle, F_OFD_SETLK, type, lock);
}

bool LocksRefused(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

enum class TWriteLock { Taken, HeldByWriter, HeldByReader, Refused, NotWritable };

// The writer's lock: the write lock needs a handle open for writing. A read lock in its way can
// only come from someone who reads the file, never from a korvane that writes it.
TWriteLock TakeWriteLock(int handle) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (LockCall(handle, F_WRLCK) == 0) return TWriteLock::Taken;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EBADF) return TWriteLock::NotWritable;
    if (LocksRefused(error)) return TWriteLock::Refused;
    if (error != EAGAIN && error != EACCES) throw EOSError(error);
    struct flock held;
    if (LockCall(handle, F_OFD_GETLK, F_WRLCK, held) != 0) return TWriteLock::HeldByWriter;
    // F_UNLCK: the holder let go in between, so try again.
    if (held.l_type == F_RDLCK) return TWriteLock::HeldByReader;
    if (held.l_type == F_WRLCK) return TWriteLock::HeldByWriter;
  }
  return TWriteLock::HeldByWriter;
}

// Without a lock nobody can tell whether another writer still works on the file; a read lock
// is refused while a writer holds its write lock.
bool NobodyWrites(int handle) {
  while (LockCall(handle, F_RDLCK) != 0)
    if (errno != EINTR) return false;
  return true;
}

// What a lock file says of its holder, and whether that holder is gone.
std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// The user's entry in the user database: name and primary group; false where it has none.
bool UserEntry(uid_t user, std::string& name, gid_t& group) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  while (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < 1048576)
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return false;
  name = found->pw_name;
  group = found->pw_gid;
  return true;
}

std::string UserName() {
  std::string name;
  gid_t group = 0;
  return UserEntry(geteuid(), name, group) ? name : std::to_string(geteuid());
}

std::string GroupNameOf(gid_t group) {
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  while (getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < 1048576)
    buffer.resize(buffer.size() * 2);
  return found != nullptr ? std::string(found->gr_name) : std::to_string(group);
}

// The file just opened read whole, up to the size, into room that grows as the text goes on.
std::string ReadSmallFileOf(int handle, size_t limit) {
  std::string text;
  size_t got = 0;
  for (size_t size = std::min<size_t>(limit, 4096);; size = std::min(limit, size * 2)) {
    text.resize(size);
    char* const room = text.data() + got;
    got += static_cast<size_t>(TransferPiece(
        [&](int64_t offset, int64_t count) { return read(handle, room + offset, count); },
        static_cast<int64_t>(size - got)));
    if (got < size || size == limit) break;
  }
  text.resize(got);
  return text;
}

// Read whole, up to the size; empty when it cannot be read.
std::string ReadSmallFile(const std::string& name, size_t limit) {
  const int handle = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return "";
  std::string text = ReadSmallFileOf(handle, limit);
  close(handle);
  return text;
}

// The start time in a process's stat record (its field 22), which tells a process apart from a
// later one under the same id; empty where the record has none.
std::string StartTimeIn(const std::string& stat) {
  // The name in parentheses may hold blanks: the fields are counted after its end.
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return "";
  for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return "";
  return stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

std::string ProcessStartTime(pid_t process) {
  return StartTimeIn(ReadSmallFile("/proc/" + std::to_string(process) + "/stat", 4096));
}

std::string LockFileText() {
  const pid_t self = getpid();
  return UserName() + "\n" + HostName() + "\n" + std::to_string(self) + " " +
         ProcessStartTime(self) + "\n";
}

// The holder a lock file names: three lines of user, host and process (id and start time).
struct TLockHolder {
  std::string User;
  std::string Host;
  pid_t Process = 0;
  std::string Started;
  bool Readable = false;
};

bool PrintableField(const std::string& field) {
  return !field.empty() && field.size() <= 255 &&
         std::none_of(field.begin(), field.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
         });
}

TLockHolder ReadLockText(const std::string& text) {
  TLockHolder holder;
  const size_t user = text.find('\n');
  const size_t host = user == std::string::npos ? user : text.find('\n', user + 1);
  const size_t end = host == std::string::npos ? host : text.find('\n', host + 1);
  if (end == std::string::npos) return holder;
  const std::string process = text.substr(host + 1, end - host - 1);
  const size_t blank = process.find(' ');
  if (blank == std::string::npos || blank == 0 || blank > 9 ||
      !std::all_of(process.begin(), process.begin() + static_cast<std::ptrdiff_t>(blank),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return holder;
  holder.User = text.substr(0, user);
  holder.Host = text.substr(user + 1, host - user - 1);
  holder.Process = static_cast<pid_t>(std::stol(process.substr(0, blank)));
  holder.Started = process.substr(blank + 1);
  holder.Readable =
      holder.Process > 0 && PrintableField(holder.User) && PrintableField(holder.Host);
  return holder;
}

// Only a holder on this host can be known gone: its process no longer runs, or another one
// runs under its id. Anything else, an unreadable text included, still holds the lock.
bool HolderGone(const TLockHolder& holder) {
  if (!holder.Readable || holder.Host != HostName()) return false;
  if (kill(holder.Process, 0) != 0 && errno == ESRCH) return true;
  const std::string started = ProcessStartTime(holder.Process);
  return !started.empty() && started != holder.Started;
}

// Tells the state what the lock text says of its holder; whether that holder is gone
// (HolderGone), judged once for both.
bool DescribeHolder(const std::string& text, TFileLockState& state) {
  const TLockHolder holder = ReadLockText(text);
  const bool gone = HolderGone(holder);
  state.LockFileText = text;
  state.HolderUser = holder.Readable ? holder.User : "";
  state.HolderHost = holder.Readable ? holder.Host : "";
  state.HolderProcess = holder.Readable ? std::to_string(holder.Process) : "";
  state.HolderAlive = holder.Readable && holder.Host == HostName() && !gone;
  return gone;
}

constexpr size_t kLockFileLimit = 4096;

// What the user database tells of users, asked once per open attempt. Users are asked for one
// by one, until the database has not known a few of them: to find no entry it may read many
// files each time, and a folder can hold lock files of thousands of uids without entries. One
// pass over the whole database then answers for the rest: a user it does not list counts as
// one it does not know.
class TUserDatabase {
public:
  // The user's name and primary group; false where the database has no entry.
  bool Entry(uid_t user, std::string& name, gid_t& group) {
    auto at = Users.find(user);
    if (at == Users.end()) {
      if (Listed) return false;
      TUser asked;
      asked.Known = UserEntry(user, asked.Name, asked.Group);
      if (!asked.Known && ++Unknown == kUnknownAskedOneByOne) List();
      at = Users.insert_or_assign(user, std::move(asked)).first;
    }
    name = at->second.Name;
    group = at->second.Group;
    return at->second.Known;
  }

  std::string NameOf(uid_t user) {
    std::string name;
    gid_t group = 0;
    return Entry(user, name, group) ? name : std::to_string(user);
  }

private:
  static constexpr int kUnknownAskedOneByOne = 16;

  struct TUser {
    bool Known = false;
    std::string Name;
    gid_t Group = 0;
  };

  void List() {
    Listed = true;
    // The pass is the process's one: two at once would each see part of the database.
    static std::mutex passing;
    const std::lock_guard<std::mutex> held(passing);
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    setpwent();
    for (;;) {
      const int error = getpwent_r(&entry, buffer.data(), buffer.size(), &found);
      if (error == ERANGE && buffer.size() < 1048576) {
        buffer.resize(buffer.size() * 2);
        continue;
      }
      if (error != 0 || found == nullptr) break;
      // The first entry of a uid is the one a question by number finds.
      Users.try_emplace(found->pw_uid, TUser{true, found->pw_name, found->pw_gid});
    }
    endpwent();
  }

  std::unordered_map<uid_t, TUser> Users;
  int Unknown = 0;
  bool Listed = false;
};

// The groups the user database gives a user. Of a user it does not know no group can be known,
// but for the one this process runs as: the groups the process runs with.
std::vector<gid_t> GroupsOf(uid_t user, TUserDatabase& database) {
  std::vector<gid_t> groups;
  std::string name;
  gid_t primary = 0;
  if (!database.Entry(user, name, primary)) {
    if (user != geteuid()) return groups;
    const int count = getgroups(0, nullptr);
    groups.resize(static_cast<size_t>(std::max(count, 0)));
    if (count <= 0 || getgroups(count, groups.data()) != count) groups.clear();
    groups.push_back(getegid());
    return groups;
  }
  int count = 64;
  for (int attempt = 0; attempt < 8; ++attempt) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(name.c_str(), primary, groups.data(), &count) >= 0) {
      groups.resize(static_cast<size_t>(count));
      return groups;
    }
  }
  groups.assign(1, primary);
  return groups;
}

// One entry of a POSIX access list: its tag, its rights (read 4, write 2, execute 1) and the
// user or group it names.
struct TAccessEntry {
  uint16_t Tag;
  uint16_t Rights;
  uint32_t Id;
};
constexpr uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08,
                   kAclMask = 0x10, kAclOther = 0x20;

// The file's access list; without one, the three entries its mode stands for. False where it
// has one that cannot be read.
bool AccessEntriesOf(int handle, const struct stat& file, std::vector<TAccessEntry>& entries) {
  std::vector<char> value(4096);
  const ssize_t size = fgetxattr(handle, "system.posix_acl_access", value.data(), value.size());
  if (size < 0) {
    if (errno != ENODATA && errno != ENOTSUP) return false;
    entries = {{kAclUserObj, static_cast<uint16_t>((file.st_mode >> 6) & 7), 0},
               {kAclGroupObj, static_cast<uint16_t>((file.st_mode >> 3) & 7), 0},
               {kAclOther, static_cast<uint16_t>(file.st_mode & 7), 0}};
    return true;
  }
  const auto number = [&value](size_t at, int bytes) {
    uint32_t n = 0;
    for (int i = bytes - 1; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(value[at + i]);
    return n;
  };
  const auto length = static_cast<size_t>(size);
  if (length < 4 || (length - 4) % 8 != 0 || number(0, 4) != 2) return false;
  entries.clear();
  for (size_t at = 4; at < length; at += 8)
    entries.push_back({static_cast<uint16_t>(number(at, 2)), static_cast<uint16_t>(number(at + 2, 2)),
                       number(at + 4, 4)});
  return true;
}

// What /proc shows of a live process on this host: its start time, and the user and groups the
// file system sees it with (the last field of its "Uid:" and "Gid:" lines, and "Groups:").
struct TProcessCredentials {
  std::string Started;
  uid_t User = 0;
  std::vector<gid_t> Groups;
};

// A process's status record is read up to this size; its groups come early in it.
constexpr size_t kProcessStatusLimit = 65536;

// The numbers on the status record's line of the label; false where the line is missing, is
// cut short, or holds anything but numbers.
bool StatusNumbers(const std::string& status, std::string_view label,
                   std::vector<uint32_t>& numbers) {
  const std::string key = "\n" + std::string(label);
  const size_t at = status.find(key);
  const size_t end = at == std::string::npos ? at : status.find('\n', at + key.size());
  if (end == std::string::npos) return false;
  numbers.clear();
  const char* next = status.data() + at + key.size();
  const char* last = status.data() + end;
  while (next < last) {
    if (*next == ' ' || *next == '\t') {
      ++next;
      continue;
    }
    uint32_t number = 0;
    const auto [after, error] = std::from_chars(next, last, number);
    if (error != std::errc()) return false;
    numbers.push_back(number);
    next = after;
  }
  return true;
}

// The user and groups of the status record; false where it does not show them whole.
bool CredentialsIn(const std::string& status, TProcessCredentials& credentials) {
  std::vector<uint32_t> users;
  std::vector<uint32_t> groups;
  std::vector<uint32_t> supplementary;
  if (!StatusNumbers(status, "Uid:", users) || users.size() != 4 ||
      !StatusNumbers(status, "Gid:", groups) || groups.size() != 4 ||
      !StatusNumbers(status, "Groups:", supplementary))
    return false;
  credentials.User = users[3];
  credentials.Groups.assign(supplementary.begin(), supplementary.end());
  credentials.Groups.push_back(groups[3]);
  return true;
}

// With the start time; false where the records cannot be read whole. Both are read through the
// process's folder, which stays that process's where a later one takes its id.
bool ReadProcessCredentials(pid_t process, TProcessCredentials& credentials) {
  const int folder =
      open(("/proc/" + std::to_string(process)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const auto readAt = [folder](const char* name, size_t limit) {
    const int handle = openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (handle < 0) return std::string();
    std::string text = ReadSmallFileOf(handle, limit);
    close(handle);
    return text;
  };
  credentials.Started = StartTimeIn(readAt("stat", 4096));
  const std::string status = readAt("status", kProcessStatusLimit);
  close(folder);
  return !credentials.Started.empty() && CredentialsIn(status, credentials);
}

// Who may write the open file, decided as the system decides it: owner, then a user named in
// the access list, then the groups, then others. Root and the owner always may (the owner can
// give itself the right). A user the user database does not know is weighed by what can be
// known of it, as owner, named user or anyone else, never as a member of a group by the
// database; where a group would decide, a live process of that user on this host shows the
// groups it runs with (ProcessMayWrite). An access list that cannot be read lets everyone. The
// file and its access list are read at the first question, each user is judged once, the user
// database is asked once for each, and each process is read once.
class TWriters {
public:
  explicit TWriters(int handle) : Handle(handle) {}

  bool MayWrite(uid_t user) { return Verdict(user).MayWrite; }

  // The user may not write by the user database, which does not know it, where a group would
  // decide, and a live process of the user here runs with groups that may write: a lock file of
  // the user that names that process stands for a writer. What runs here is read once, at the
  // first such question.
  bool GroupsUnknown(uid_t user) {
    const TVerdict& verdict = Verdict(user);
    if (verdict.MayWrite || !verdict.GroupsUnknown) return false;
    if (!Scanned) ReadProcesses();
    return WritingUsers.count(user) != 0;
  }

  // What runs here is read again at the next question: a writer that started since is seen.
  void ForgetProcesses() {
    Scanned = false;
    Processes.clear();
    WritingUsers.clear();
  }

  // Whether the process that runs here under the id, started then, runs as the user with groups
  // that may write the file.
  bool ProcessMayWrite(pid_t process, const std::string& started, uid_t user) {
    const TProcess& known = ProcessOf(process);
    return known.Read && known.Started == started && known.User == user && known.MayWrite;
  }

  std::string NameOf(uid_t user) { return Database.NameOf(user); }

private:
  struct TVerdict {
    bool MayWrite = false;
    bool GroupsUnknown = false;
  };
  struct TProcess {
    bool Read = false;
    std::string Started;
    uid_t User = 0;
    bool MayWrite = false;
  };

  const TProcess& ProcessOf(pid_t process) {
    const auto [at, added] = Processes.try_emplace(process);
    TProcess& known = at->second;
    if (added) {
      TProcessCredentials credentials;
      known.Read = ReadProcessCredentials(process, credentials);
      known.Started = credentials.Started;
      known.User = credentials.User;
      known.MayWrite = known.Read && GroupsMayWrite(credentials.Groups);
    }
    return known;
  }

  // The status of every process that runs here, once: a folder of lock files planted for many
  // uids costs no more than what runs, and no lock file of a uid none of whose processes may
  // write is opened.
  void ReadProcesses() {
    Scanned = true;
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return;
    const int folder = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      const int handle =
          openat(folder, (std::string(entry->d_name) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
      if (handle < 0) continue;
      TProcessCredentials credentials;
      if (CredentialsIn(ReadSmallFileOf(handle, kProcessStatusLimit), credentials) &&
          GroupsMayWrite(credentials.Groups))
        WritingUsers.insert(credentials.User);
      close(handle);
    }
    closedir(dir);
  }

  const TVerdict& Verdict(uid_t user) {
    const auto [at, added] = Judged.try_emplace(user);
    if (added) at->second = Judge(user);
    return at->second;
  }

  void ReadFile() {
    if (Read) return;
    Read = true;
    Unknown = fstat(Handle, &File) != 0 || !AccessEntriesOf(Handle, File, Entries);
    for (const TAccessEntry& entry : Entries) {
      if (entry.Tag == kAclMask) Mask = entry.Rights;
      if (entry.Tag == kAclOther) Other = entry.Rights;
    }
    // Where every group may write as others may, or none may, nobody's groups change a verdict.
    for (const TAccessEntry& entry : Entries)
      if ((entry.Tag == kAclGroupObj || entry.Tag == kAclGroup) &&
          ((entry.Rights & Mask & 2) != 0) != ((Other & 2) != 0))
        GroupsDecide = true;
  }

  TVerdict Judge(uid_t user) {
    ReadFile();
    if (Unknown || user == 0 || user == File.st_uid) return {true, false};
    for (const TAccessEntry& entry : Entries)
      if (entry.Tag == kAclUser && entry.Id == user) return {(entry.Rights & Mask & 2) != 0, false};
    if (!GroupsDecide) return {(Other & 2) != 0, false};
    std::string name;
    gid_t primary = 0;
    if (!Database.Entry(user, name, primary) && user != Self) return {GroupsMayWrite({}), true};
    return {GroupsMayWrite(GroupsOf(user, Database)), false};
  }

  // As a member of the groups, or where it is none of the file's, as anyone else.
  bool GroupsMayWrite(const std::vector<gid_t>& groups) {
    ReadFile();
    bool member = false;
    for (const TAccessEntry& entry : Entries) {
      if (entry.Tag != kAclGroupObj && entry.Tag != kAclGroup) continue;
      const gid_t group = entry.Tag == kAclGroupObj ? File.st_gid : static_cast<gid_t>(entry.Id);
      if (std::find(groups.begin(), groups.end(), group) == groups.end()) continue;
      member = true;
      if ((entry.Rights & Mask & 2) != 0) return true;
    }
    return !member && (Other & 2) != 0;
  }

  int Handle;
  const uid_t Self = geteuid();
  bool Read = false;
  bool Unknown = false;
  bool GroupsDecide = false;
  struct stat File {};
  std::vector<TAccessEntry> Entries;
  uint16_t Mask = 7;
  uint16_t Other = 0;
  TUserDatabase Database;
  std::unordered_map<uid_t, TVerdict> Judged;
  std::unordered_map<pid_t, TProcess> Processes;
  bool Scanned = false;
  std::unordered_set<uid_t> WritingUsers;
};

// What a lock file beside the file stands for.
enum class TLockFileHolder {
  None,     // there is none
  Live,     // a writer's whose holder may be at work
  Gone,     // a writer's whose holder's process on this host is gone
  Foreign,  // a user's who may not write the file: it holds nothing, whatever it says
};

// Whether the lock file, of a user the user database does not know, names a live process on
// this host that runs as its owner with groups that may write the file: a plant cannot fake one.
// Only a regular file is opened, and only the one that was judged; the text gets what it says.
bool NamesLiveWriter(const std::string& lockName, const struct stat& info, TWriters& writers,
                     std::string& text) {
  if (!S_ISREG(info.st_mode)) return false;
  const int handle = open(lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return false;
  struct stat opened;
  const bool same = fstat(handle, &opened) == 0 && opened.st_dev == info.st_dev &&
                    opened.st_ino == info.st_ino && opened.st_uid == info.st_uid;
  if (same) text = ReadSmallFileOf(handle, kLockFileLimit);
  close(handle);
  if (!same) return false;
  const TLockHolder holder = ReadLockText(text);
  return holder.Readable && holder.Host == HostName() &&
         writers.ProcessMayWrite(holder.Process, holder.Started, info.st_uid);
}

// Judges the lock file; the state learns what a writer's says of its holder, and which
// foreign one was passed over.
TLockFileHolder JudgeLockFile(const std::string& lockName, TWriters& writers,
                              TFileLockState& state) {
  struct stat info;
  if (lstat(lockName.c_str(), &info) != 0) return TLockFileHolder::None;
  // A user who cannot write the file cannot be the other writer the lock file keeps apart.
  const bool mayWrite = writers.MayWrite(info.st_uid);
  std::string text;
  if (!mayWrite && !(writers.GroupsUnknown(info.st_uid) &&
                     NamesLiveWriter(lockName, info, writers, text))) {
    state.IgnoredLockFile = lockName;
    state.IgnoredLockFileOwner = writers.NameOf(info.st_uid);
    return TLockFileHolder::Foreign;
  }
  state.LockFileName = lockName;
  if (mayWrite) text = ReadSmallFile(lockName, kLockFileLimit);
  return DescribeHolder(text, state) ? TLockFileHolder::Gone : TLockFileHolder::Live;
}

std::string FolderOf(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? "." : fileName.substr(0, slash + 1);
}

// Where the lock file's own name is taken by a foreign one that stays, a korvane's lock file is
// "." + name + ".lock." + digits: every writer looks for those too.
bool IsOtherLockFileName(const std::string& name, const std::string& prefix) {
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A writer's lock file, other than this stream's own, whose holder may be at work: under the
// lock file's name or another; the state learns what that one says of its holder. Those of this
// user whose holders are gone are removed on the way; those of users who may not write the file
// are passed over unopened.
bool AnotherLiveLockFile(const std::string& lockName, const std::string& own, TWriters& writers,
                         TFileLockState& state) {
  if (lockName != own && JudgeLockFile(lockName, writers, state) == TLockFileHolder::Live)
    return true;
  const size_t slash = lockName.rfind('/');
  const std::string folder = FolderOf(lockName);
  const std::string prefix = lockName.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool live = false;
  while (const dirent* entry = readdir(dir)) {
    if (!IsOtherLockFileName(entry->d_name, prefix)) continue;
    struct stat info;
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(writers.MayWrite(info.st_uid) || writers.GroupsUnknown(info.st_uid)))
      continue;
    const std::string name = (slash == std::string::npos ? "" : folder) + entry->d_name;
    if (name == own) continue;
    TFileLockState judged = state;
    switch (JudgeLockFile(name, writers, judged)) {
      case TLockFileHolder::Live:
        state = judged;
        live = true;
        break;
      case TLockFileHolder::Gone: {
        if (lstat(name.c_str(), &info) == 0 && info.st_uid == geteuid() &&
            ReadSmallFile(name, kLockFileLimit) == judged.LockFileText)
          unlink(name.c_str());
        break;
      }
      case TLockFileHolder::None:
      case TLockFileHolder::Foreign:
        break;
    }
    if (live) break;
  }
  closedir(dir);
  return live;
}

// Writes this process's lock text whole at the handle; where it could not, errno says why.
bool WriteLockText(int handle) {
  const std::string text = LockFileText();
  return TransferPiece(
             [&](int64_t offset, int64_t size) { return write(handle, text.data() + offset, size); },
             static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size());
}

enum class TLockFile { Taken, Held, Unremovable, Foreign, Unavailable };

// Creates the lock file of this process exclusively under the name; 0, or the system's code of
// why not (EEXIST: one stands there).
int MakeLockFile(const std::string& lockName) {
  const int handle =
      open(lockName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (handle < 0) return errno;
  const int writeError = WriteLockText(handle) ? 0 : errno != 0 ? errno : EIO;
  const int closeError = close(handle) == 0 ? 0 : errno;
  if (writeError == 0 && closeError == 0) return 0;
  unlink(lockName.c_str());
  return writeError != 0 ? writeError : closeError;
}

// Makes the lock file for this process; one that holds nothing is removed first: a writer's
// only while it still says what was judged, a foreign one unread. Unremovable: a writer's lock
// file whose holder is gone stands that this user may not remove; Foreign: so does one of a
// user who may not write the file; Unavailable: none can be made here. The state gets the
// system's code of the first and the last.
TLockFile TakeLockFile(const std::string& lockName, TWriters& writers, TFileLockState& state) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int error = MakeLockFile(lockName);
    if (error == 0) return TLockFile::Taken;
    if (error != EEXIST) {
      state.Error = error;
      return TLockFile::Unavailable;
    }
    const TLockFileHolder holder = JudgeLockFile(lockName, writers, state);
    // Gone already: the name is tried again.
    if (holder == TLockFileHolder::None) continue;
    // A foreign lock file is passed over unread, whatever it says.
    if (holder == TLockFileHolder::Live ||
        (holder == TLockFileHolder::Gone &&
         ReadSmallFile(lockName, kLockFileLimit) != state.LockFileText))
      return TLockFile::Held;
    if (unlink(lockName.c_str()) != 0 && errno != ENOENT) {
      if (holder == TLockFileHolder::Foreign) return TLockFile::Foreign;
      state.Error = errno;
      return TLockFile::Unremovable;
    }
    state.IgnoredLockFile.clear();
    state.IgnoredLockFileOwner.clear();
  }
  return TLockFile::Held;
}

std::string RandomDigits() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::to_string(std::uniform_int_distribution<int>(0, 9999999)(generator));
}

// Makes this process's lock file under another name (lock file + "." + digits), where a foreign
// one keeps the lock file's own; empty where none can be made, or none found in a folder that
// cannot be listed, and the state gets the system's code.
std::string TakeOtherLockFile(const std::string& lockName, TFileLockState& state) {
  // One that other writers cannot find, in a folder they may not list, would keep nobody out.
  if (DIR* dir = opendir(FolderOf(lockName).c_str())) {
    closedir(dir);
  } else {
    state.Error = errno;
    return "";
  }
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    std::string name = lockName + "." + RandomDigits();
    error = MakeLockFile(name);
    if (error == 0) return name;
  }
  state.Error = error;
  return "";
}

// The permissions a new file gets: 0666 less the umask, read without changing it where the
// system tells it.
mode_t NewFileMode() {
  const std::string status = ReadSmallFile("/proc/self/status", 65536);
  const size_t at = status.find("\nUmask:");
  mode_t mask = 0;
  if (at != std::string::npos) {
    mask = static_cast<mode_t>(std::strtoul(status.c_str() + at + 8, nullptr, 8));
  } else {
    mask = umask(022);
    umask(mask);
  }
  return 0666 & ~mask;
}

// Creates a new file exclusively under folder + prefix + digits + extension; returns its
// name and handle.
std::pair<std::string, int> CreateExclusive(const std::string& folder, const std::string& prefix,
                                            const std::string& extension, mode_t mode) {
  for (;;) {
    std::string name = folder + prefix + RandomDigits() + extension;
    const int handle = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (handle >= 0) return {std::move(name), handle};
    if (errno != EEXIST) {
      const int error = errno;
      throw EFCreateError("Cannot create file \"" + name + "\". " + SystemText(error));
    }
  }
}

// "." + at most 7 digits + ".temp".
constexpr size_t kReplacementSuffixSize = 13;

// What a replacement's name starts with: the target, its name cut where the suffix would take
// it past the longest name its folder takes.
std::string ReplacementBase(const std::string& target) {
  const size_t slash = target.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = start == 0 ? "." : target.substr(0, start);
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  const size_t limit = longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
  if (target.size() - start + kReplacementSuffixSize <= limit || limit <= kReplacementSuffixSize)
    return target;
  size_t end = start + limit - kReplacementSuffixSize;
  // Not inside a UTF-8 character: its continuation bytes are 10xxxxxx.
  while (end > start && (static_cast<unsigned char>(target[end]) & 0xC0) == 0x80) --end;
  return target.substr(0, end);
}

std::pair<std::string, int> CreateReplacement(const std::string& target) {
  RemoveStaleReplacements(target);
  // Private until it is whole: the target's permissions come with finish().
  return CreateExclusive(ReplacementBase(target), ".", ".temp", 0600);
}

// A replacement is its writer's and of the writer's group: it takes the target's owner where
// the system lets it (root), else the target's group where it lets that (a member of it).
// Returns whether the group is the target's.
bool TakeOwnerAndGroup(int handle, const struct stat& target) {
  struct stat own;
  if (fstat(handle, &own) != 0) return false;
  if (own.st_uid != target.st_uid && fchown(handle, target.st_uid, target.st_gid) == 0) return true;
  return own.st_gid == target.st_gid || fchown(handle, static_cast<uid_t>(-1), target.st_gid) == 0;
}

// The access control list of the target, where its file system keeps one, goes to the
// replacement as it is.
void CopyAccessList(const std::string& target, int handle) {
  static constexpr char Name[] = "system.posix_acl_access";
  const int source = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) return;
  std::vector<char> value(4096);
  ssize_t size = fgetxattr(source, Name, value.data(), value.size());
  if (size < 0 && errno == ERANGE) {
    size = fgetxattr(source, Name, nullptr, 0);
    if (size > 0) {
      value.resize(static_cast<size_t>(size));
      size = fgetxattr(source, Name, value.data(), value.size());
    }
  }
  close(source);
  if (size > 0) fsetxattr(handle, Name, value.data(), static_cast<size_t>(size), 0);
}

bool PathExists(const std::string& name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0;
}

void AppendUTF8(std::string& text, uint32_t codePoint) {
  if (codePoint < 0x80) {
    text += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    text += static_cast<char>(0xC0 | (codePoint >> 6));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (codePoint >> 12));
    text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// The characters of Windows-1252 bytes 80..9F hexadecimal; 0 where the code page has none.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The file beside a private temporary folder that names the process the folder belongs to, as
// a lock file names its holder: the folder's name and this ending. Beside, not inside: the
// folder holds the temporary files alone.
constexpr std::string_view kTempFolderOwnerEnding = ".owner";

// Removes the files of the open folder.
void RemoveFilesOf(int folderHandle) {
  const int listed = fcntl(folderHandle, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return;
  DIR* dir = fdopendir(listed);
  if (dir == nullptr) {
    close(listed);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      unlinkat(folderHandle, entry->d_name, 0);
  }
  closedir(dir);
}

// Whether a process holds the lock of the open owner file; where the file system refuses locks
// the text alone decides.
bool OwnerFileLocked(int handle) {
  int error = 0;
  do {
    error = LockCall(handle, F_RDLCK) == 0 ? 0 : errno;
  } while (error == EINTR);
  return error != 0 && !LocksRefused(error);
}

// Whether the owner file beside the folder (in the open base folder) is this user's and names a
// process that is gone, with nobody holding its lock.
bool OwnerIsGone(int baseHandle, const std::string& ownerName) {
  const int handle =
      openat(baseHandle, ownerName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return false;
  struct stat info;
  const bool gone = fstat(handle, &info) == 0 && S_ISREG(info.st_mode) &&
                    info.st_uid == geteuid() &&
                    HolderGone(ReadLockText(ReadSmallFileOf(handle, kLockFileLimit))) &&
                    !OwnerFileLocked(handle);
  close(handle);
  return gone;
}

class TPrivateFolder {
public:
  TPrivateFolder() : Owner(getpid()) {
    for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
      const char* base = std::getenv(variable);
      if (base != nullptr && base[0] == '/' && TryMake(base)) {
        RemoveDeadProcessesTempFolders(base);
        return;
      }
    }
    if (!TryMake("/tmp")) {
      const int error = errno;
      throw EFCreateError("Cannot create the temporary folder. " + SystemText(error));
    }
    RemoveDeadProcessesTempFolders("/tmp");
  }

  // Runs at exit: removes the files of this process's folder and the folder itself. A forked
  // child that exits leaves its parent's folder alone.
  void Remove() const {
    if (getpid() != Owner) return;
    const int folder = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      RemoveFilesOf(folder);
      close(folder);
    }
    rmdir(Path.c_str());
    if (MadeOwnerFile) unlink(OwnerFile.c_str());
  }

  std::string Path;

private:
  bool TryMake(const std::string& base) {
    std::string pattern = base + (base.back() == '/' ? "" : "/") + "korvane-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    Path = pattern + '/';
    // Killed, the process leaves the folder behind; the owner file lets a later one tell it
    // from the folder of a process still at work. Without it the folder is never swept. The
    // file stays open and locked for the process's life: the lock shows the owner alive also
    // to a process that cannot see it under its id (another process namespace).
    OwnerFile = pattern + std::string(kTempFolderOwnerEnding);
    const int handle =
        open(OwnerFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle >= 0) {
      MadeOwnerFile = true;
      if (!WriteLockText(handle)) {
        close(handle);
        unlink(OwnerFile.c_str());
        MadeOwnerFile = false;
      } else {
        LockCall(handle, F_WRLCK);
      }
    }
    return true;
  }

  pid_t Owner;
  std::string OwnerFile;
  bool MadeOwnerFile = false;
};

const TPrivateFolder& PrivateFolder() {
  static const TPrivateFolder folder;
  static const bool registered = std::atexit([] { PrivateFolder().Remove(); }) == 0;
  (void)registered;
  return folder;
}

}  // namespace

EOSError::EOSError(int errorCode)
    : EKorvane("System Error.  Code: " + std::to_string(errorCode) + ".\n" + SystemText(errorCode)),
      ErrorCode(errorCode) {}

TUniCodeFileStream::TUniCodeFileStream(const std::string& fileName, uint16_t mode) : FileName(fileName) {
  if (mode == fmCreate) {
    Handle = open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Handle < 0) {
      const int error = errno;
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemText(error));
    }
    return;
  }
  static constexpr int kAccess[4] = {O_RDONLY, O_WRONLY, O_RDWR, O_PATH};
  Handle = open(fileName.c_str(), kAccess[mode & 3] | O_CLOEXEC);
  int error = errno;
  struct stat info;
  if (Handle >= 0 && fstat(Handle, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(Handle);
    Handle = -1;
    error = EISDIR;
  }
  if (Handle < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemText(error));
}

TUniCodeFileStream::TUniCodeFileStream(std::pair<std::string, int> opened)
    : FileName(std::move(opened.first)), Handle(opened.second) {}

TUniCodeFileStream::~TUniCodeFileStream() {
  RemoveLockFile();
  if (Handle >= 0) close(Handle);
}

void TUniCodeFileStream::RemoveLockFile() {
  if (HeldLockFile.empty()) return;
  unlink(HeldLockFile.c_str());
  HeldLockFile.clear();
}

int64_t TUniCodeFileStream::Read(void* buffer, int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  return TransferInPieces([&](int64_t offset, int64_t size) { return read(Handle, bytes + offset, size); }, count);
}

int64_t TUniCodeFileStream::Write(const void* buffer, int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  int refused = 0;
  const int64_t written = TransferInPieces(
      [&](int64_t offset, int64_t size) {
        const ssize_t n = write(Handle, bytes + offset, size);
        if (n < 0 && errno != EINTR) refused = errno;
        return n;
      },
      count);
  LastWriteError = written < count ? (refused != 0 ? refused : EIO) : 0;
  return written;
}

void TUniCodeFileStream::Sync() {
  if (fsync(Handle) != 0) throw EOSError(errno);
}

bool TUniCodeFileStream::TryLock() {
  using TKind = TFileLockState::TKind;
  if (!HeldLockFile.empty()) return true;
  const std::string lockName = LockFileNameOf(FileName);
  LockState = {};
  LockState.LockFileName = lockName;
  const TWriteLock lock = TakeWriteLock(Handle);
  TWriters writers(Handle);
  switch (lock) {
    case TWriteLock::Taken:
      // A korvane that could not lock the file holds its lock file instead.
      if (!AnotherLiveLockFile(lockName, "", writers, LockState)) {
        LockState.Kind = TKind::Held;
        return true;
      }
      LockCall(Handle, F_UNLCK);
      LockState.Kind = TKind::LockFile;
      return false;
    case TWriteLock::HeldByWriter:
      LockState.Kind = TKind::HeldByWriter;
      return false;
    case TWriteLock::NotWritable:
      LockState.Kind = TKind::NotWritable;
      return false;
    case TWriteLock::HeldByReader:
    case TWriteLock::Refused:
      break;
  }
  switch (TakeLockFile(lockName, writers, LockState)) {
    case TLockFile::Held:
    case TLockFile::Unremovable:
      // A writer's lock file this stream cannot judge gone, or cannot remove, keeps it out: one
      // whose holder is gone may still be what keeps another korvane out, as nobody holds the
      // lock.
      LockState.Kind = TKind::LockFile;
      return false;
    case TLockFile::Unavailable:
      // No lock of either kind can be had here (a folder this user cannot write in, a name too
      // long for the lock file): the caller tells the user.
      LockState.Kind = TKind::Unprotected;
      return true;
    case TLockFile::Foreign:
      // The name is taken for good by someone who cannot be the other writer: this stream's lock
      // file takes another name, which other writers look for as well.
      HeldLockFile = TakeOtherLockFile(lockName, LockState);
      if (HeldLockFile.empty()) {
        LockState.Kind = TKind::Unprotected;
        return true;
      }
      break;
    case TLockFile::Taken:
      HeldLockFile = lockName;
      break;
  }
  // Two writers that made their lock files under different names at once: each looks for the
  // other's after making its own, so at least one of them gives way. Of what runs here, only
  // what was read since this one's was made counts.
  writers.ForgetProcesses();
  if (AnotherLiveLockFile(lockName, HeldLockFile, writers, LockState)) {
    RemoveLockFile();
    LockState.Kind = TKind::LockFile;
    return false;
  }
  // A writer that locked the file after the reader let go, and looked for a lock file before
  // this one was made, holds the write lock now.
  if (lock == TWriteLock::HeldByReader && TakeWriteLock(Handle) == TWriteLock::HeldByWriter) {
    RemoveLockFile();
    LockState.Kind = TKind::HeldByWriter;
    return false;
  }
  LockState.Kind = TKind::Held;
  return true;
}

bool TUniCodeFileStream::TakeOverLockFile() {
  if (LockState.Kind != TFileLockState::TKind::LockFile || LockState.HolderAlive) return false;
  const std::string lockName = LockState.LockFileName;
  // A lock file that changed since it was judged is judged again.
  if (ReadSmallFile(lockName, kLockFileLimit) == LockState.LockFileText &&
      unlink(lockName.c_str()) != 0 && errno != ENOENT) {
    LockState.Error = errno;
    return false;
  }
  return TryLock();
}

TFileIdentity TUniCodeFileStream::GetIdentity() const {
  struct stat info;
  if (fstat(Handle, &info) != 0) throw EOSError(errno);
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

int64_t TUniCodeFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soCurrent ? SEEK_CUR : origin == TSeekOrigin::soEnd ? SEEK_END : SEEK_SET;
  const off_t position = lseek(Handle, offset, whence);
  if (position < 0) throw EOSError(errno);
  return position;
}

void TUniCodeFileStream::SetSize(int64_t newSize) {
  Seek(newSize, TSeekOrigin::soBeginning);
  if (ftruncate(Handle, newSize) != 0) throw EOSError(errno);
}

void TUniCodeFileStream::finish() {
  RemoveLockFile();
  if (Handle < 0) return;
  const int handle = std::exchange(Handle, -1);
  if (close(handle) != 0 && errno != EINTR) throw EOSError(errno);
}

TTempFileStream::TTempFileStream() : TTempFileStream(CreateExclusive(GetTempFolder(), "korvane", ".temp", 0600)) {}

TTempFileStream::TTempFileStream(std::pair<std::string, int> created)
    : TUniCodeFileStream(std::move(created)), TempName(GetFileName()) {}

TTempFileStream::~TTempFileStream() {
  try {
    finish();
  } catch (const EOSError&) {
  }
  UniCodeDeleteFile(TempName);
}

TReplacingFileStream::TReplacingFileStream(const std::string& fileName)
    : TReplacingFileStream(fileName, CreateReplacement(fileName)) {}

TReplacingFileStream::TReplacingFileStream(const std::string& target, std::pair<std::string, int> created)
    : TUniCodeFileStream(std::move(created)), TargetName(target) {
  // A new file nobody else has opened yet: the lock tells others it is being written.
  WriterLockRefused = LockCall(GetHandle(), F_WRLCK) != 0 && LocksRefused(errno);
}

TReplacingFileStream::~TReplacingFileStream() {
  if (Finished) return;
  try {
    TUniCodeFileStream::finish();
  } catch (const EOSError&) {
  }
  UniCodeDeleteFile(GetFileName());
}

void TReplacingFileStream::finish() {
  if (Finished) return;
  // A replaced file keeps its group, then its permissions and access list; where they cannot
  // be given the file stays private. The group comes first: a change of group clears the
  // set-id bits. Where the group cannot be kept, the writer's group gets none of the group's
  // rights, nor does the access list that gives them.
  struct stat info;
  if (stat(TargetName.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    const bool groupKept = TakeOwnerAndGroup(GetHandle(), info);
    fchmod(GetHandle(), info.st_mode & (groupKept ? 07777 : 07707 & ~S_ISGID));
    if (groupKept) CopyAccessList(TargetName, GetHandle());
    struct stat own;
    if (!groupKept && fstat(GetHandle(), &own) == 0) {
      LostGroup = GroupNameOf(info.st_gid);
      GroupInstead = GroupNameOf(own.st_gid);
    }
  } else {
    fchmod(GetHandle(), NewFileMode());
  }
  if (fsync(GetHandle()) != 0) throw EOSError(errno);
  TUniCodeFileStream::finish();
  if (rename(GetFileName().c_str(), TargetName.c_str()) != 0) throw EOSError(errno);
  Finished = true;
}

std::unique_ptr<TUniCodeFileStream> TReplacingFileStream::finishKeepingOpen() {
  // The duplicate shares the open file and with it the lock, which so outlives the close.
  const int kept = fcntl(GetHandle(), F_DUPFD_CLOEXEC, 0);
  if (kept < 0) throw EOSError(errno);
  std::unique_ptr<TUniCodeFileStream> stream(new TUniCodeFileStream(std::pair{TargetName, kept}));
  finish();
  // Where the file system refuses locks, the lock file holds the target from now on.
  stream->LockState.Kind = TFileLockState::TKind::Held;
  if (WriterLockRefused) {
    try {
      stream->TryLock();
    } catch (const EOSError&) {
    }
  }
  return stream;
}

void RemoveStaleReplacements(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string base = ReplacementBase(target);
  const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dirHandle = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (!IsReplacementName(entry->d_name, name)) continue;
    const int handle = openat(dirHandle, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) continue;
    struct stat opened;
    struct stat named;
    // Removed only while locked here, and only while the name still stands for that file.
    if (fstat(handle, &opened) == 0 && S_ISREG(opened.st_mode) && OlderThanProcess(opened) &&
        NobodyWrites(handle) &&
        fstatat(dirHandle, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      unlinkat(dirHandle, entry->d_name, 0);
    close(handle);
  }
  closedir(dir);
}

std::string LockFileNameOf(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return fileName.substr(0, start) + "." + fileName.substr(start) + ".lock";
}

void SetFileLockRefusalHook(std::function<int()> hook) { LockRefusalHook() = std::move(hook); }

bool GetFileIdentity(const std::string& fileName, TFileIdentity& identity) {
  struct stat info;
  if (stat(fileName.c_str(), &info) != 0) return false;
  identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

TBufferedStreamWriter::TBufferedStreamWriter(TStream& target, int32_t bufferSize)
    : Target(target), BufferSize(std::max(bufferSize, 0)), Buffer(static_cast<size_t>(BufferSize)) {}

TBufferedStreamWriter::~TBufferedStreamWriter() {
  try {
    Flush();
  } catch (const EKorvane&) {
  }
}

void TBufferedStreamWriter::Flush() {
  // Nothing waits any more, even when the target refuses: the failure is raised once.
  const int32_t waiting = std::exchange(Used, 0);
  Target.WriteBuffer(Buffer.data(), waiting);
}

void TBufferedStreamWriter::finish() { Flush(); }

int64_t TBufferedStreamWriter::Write(const void* buffer, int64_t count) {
  const auto* data = static_cast<const uint8_t*>(buffer);
  if (count > BufferSize) {
    Flush();
    return Target.Write(data, count);
  }
  if (count <= 0) return 0;
  if (Used + count > BufferSize) {
    const int32_t copied = BufferSize - Used;
    std::memcpy(Buffer.data() + Used, data, static_cast<size_t>(copied));
    Used = BufferSize;
    Flush();
    Used = static_cast<int32_t>(count - copied);
    std::memcpy(Buffer.data(), data + copied, static_cast<size_t>(Used));
    return count;
  }
  std::memcpy(Buffer.data() + Used, data, static_cast<size_t>(count));
  Used += static_cast<int32_t>(count);
  return count;
}

int64_t TBufferedStreamWriter::Read(void*, int64_t) { throw EKorvane("writer stream is write only"); }

int64_t TBufferedStreamWriter::Seek(int64_t, TSeekOrigin) { throw EKorvane("writer stream is write only"); }

void TBufferedStreamWriter::SetSize(int64_t) { throw EKorvane("writer stream is write only"); }

int64_t TBufferedStreamWriter::GetSize() { return Target.GetSize(); }

std::string GetTempFolder() { return PrivateFolder().Path; }

void RemoveDeadProcessesTempFolders(const std::string& base) {
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return;
  const int baseHandle = dirfd(dir);
  static constexpr std::string_view Prefix = "korvane-";
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != Prefix.size() + 6 || name.compare(0, Prefix.size(), Prefix) != 0) continue;
    const int folder =
        openat(baseHandle, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    const std::string ownerName = std::string(name) + std::string(kTempFolderOwnerEnding);
    struct stat info;
    // Only this user's folders, and only once their owner file says the process is gone.
    if (fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
        OwnerIsGone(baseHandle, ownerName)) {
      RemoveFilesOf(folder);
      if (unlinkat(baseHandle, entry->d_name, AT_REMOVEDIR) == 0)
        unlinkat(baseHandle, ownerName.c_str(), 0);
    }
    close(folder);
  }
  closedir(dir);
}

std::string GetTempFileNameWithExtension(const std::string& extension) {
  const std::string folder = GetTempFolder();
  for (;;) {
    std::string name = folder + "korvane" + RandomDigits() + extension;
    if (!PathExists(name)) return name;
  }
}

std::string GetTempFileName() { return GetTempFileNameWithExtension(".temp"); }

bool UniCodeFileExists(const std::string& fileName) {
  struct stat info;
  return stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool UniCodeDeleteFile(const std::string& fileName) { return unlink(fileName.c_str()) == 0; }

std::string UniCodeToSystemString(const std::string& text) { return text; }

std::string GetProgramFileName() {
  std::string name(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", name.data(), name.size());
  name.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return name;
}

std::string GetProgramFolder() {
  const std::string name = GetProgramFileName();
  return name.substr(0, name.rfind('/') + 1);
}

std::string Windows1252ToUTF8(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      result += c;
    } else if (byte < 0xA0) {
      if (const uint16_t character = kWindows1252High[byte - 0x80]) AppendUTF8(result, character);
    } else {
      AppendUTF8(result, byte);
    }
  }
  return result;
}
