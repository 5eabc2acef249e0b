// File access by UTF-8 names: file streams, self-removing temporary files in a private folder,
// a file written beside its target and moved over it only when complete, the buffered writer
// of the exporters, and a few file and text helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Stream.h"

class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// A system call failed: "System Error.  Code: <errno>.\n<system text>".
class EOSError : public EKorvane {
public:
  EOSError(int errorCode);
  int ErrorCode;
};

// Which file an open handle or a name stands for: two names of one file share both numbers.
struct TFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// Open modes. fmCreate makes a new file (read and write) replacing any existing one; other
// values open an existing file: bits 0-1 the access, bits 4-7 the sharing. Linux has no
// mandatory sharing, so the sharing bits are accepted and have no effect.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// What TryLock found: whether the stream holds the lock and, where not, what stands in its way.
struct TFileLockState {
  enum class TKind {
    Held,          // the lock, or the lock file standing for it, is this stream's
    Unprotected,   // neither can be made here (Error): another opener would go unnoticed
    HeldByWriter,  // another opener holds the lock
    LockFile,      // a writer's lock file that is not this stream's stands beside the file
    NotWritable,   // this stream cannot write the file
  };
  TKind Kind = TKind::NotWritable;
  // The system's code: why no lock file could be made (Unprotected), or why the standing one
  // could not be removed (LockFile; 0 where that was not tried).
  int Error = 0;
  std::string LockFileName;
  // The holder the lock file names: user, host and process id, each of printable characters;
  // all empty where the lock file cannot be read as one this program writes.
  std::string HolderUser;
  std::string HolderHost;
  std::string HolderProcess;
  // The holder's process runs on this host.
  bool HolderAlive = false;
  // What the lock file said when it was judged.
  std::string LockFileText;
  // A lock file of a user who may not write the file stands under the lock file's name and was
  // passed over: its name and its owner's user name; empty where there was none.
  std::string IgnoredLockFile;
  std::string IgnoredLockFileOwner;
};

class TUniCodeFileStream : public TStream {
public:
  // Raises EFCreateError (fmCreate) or EFOpenError naming the file when it cannot be opened.
  TUniCodeFileStream(const std::string& fileName, uint16_t mode);
  ~TUniCodeFileStream() override;
  TUniCodeFileStream(const TUniCodeFileStream&) = delete;
  TUniCodeFileStream& operator=(const TUniCodeFileStream&) = delete;

  // Both move the bytes in pieces of at most 1 MiB; a rejected system call ends the transfer
  // and shows as a short count.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // The system's error code of the last write that was refused (0: none); a short write
  // with no code from the system counts as EIO.
  int GetLastWriteError() const { return LastWriteError; }
  // Both raise EOSError when the system refuses.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  // Closes the file; raises EOSError when the system reports that written data was lost.
  // The destructor closes an unfinished file silently.
  virtual void finish();
  // Writes what the system still holds of the file to the disk; raises EOSError when it
  // cannot.
  void Sync();

  // Takes the writer's lock on the file without waiting: an open-file-description write lock,
  // which needs a stream open for writing, so a user who may only read the file cannot hold it.
  // Where the file system refuses locks, or a reader's lock stands in the way, a lock file
  // beside the file (LockFileNameOf) takes the lock's place: created exclusively, naming its
  // holder, stale once the holder's process on this host is gone, and void when its owner may
  // not write the file. Where such a void one stands and cannot be removed, the lock file
  // takes the name LockFileNameOf + "." + digits, and every writer looks for those as well;
  // GetLockState names the void one (IgnoredLockFile). True when this stream holds either, and
  // where neither can be made here (a folder this user cannot write in, a name too long for the
  // lock file): then nobody can tell that another opener writes the file, and GetLockState says
  // so. False when another opener holds the lock, when a writer's lock file stands that is not
  // this stream's, or when this stream cannot write. Closing the stream releases what it holds.
  bool TryLock();
  const TFileLockState& GetLockState() const { return LockState; }
  // After TryLock found a lock file whose holder does not run on this host, or cannot be read:
  // removes that lock file, as long as it still says what was judged, and tries again. False
  // where it cannot be removed (GetLockState().Error) or the lock is still not to be had.
  bool TakeOverLockFile();
  TFileIdentity GetIdentity() const;

  const std::string& GetFileName() const { return FileName; }

protected:
  // A replacement keeps its file open under the target's name (finishKeepingOpen).
  friend class TReplacingFileStream;
  // Takes over an already opened file: its name and handle.
  explicit TUniCodeFileStream(std::pair<std::string, int> opened);
  int GetHandle() const { return Handle; }

private:
  void RemoveLockFile();

  std::string FileName;
  int Handle = -1;
  int LastWriteError = 0;
  // The lock file this stream made, removed when it closes; empty when it holds none.
  std::string HeldLockFile;
  TFileLockState LockState;
};

// A new file in the private temporary folder, created exclusively (mode 0600) under the name
// folder + "korvane" + digits + ".temp"; the file is removed when the stream is destroyed.
class TTempFileStream : public TUniCodeFileStream {
public:
  TTempFileStream();
  ~TTempFileStream() override;

  const std::string& GetTempName() const { return TempName; }

private:
  explicit TTempFileStream(std::pair<std::string, int> created);
  std::string TempName;
};

// Writes a file without ever leaving a half-written one in its place: the bytes go to a new
// file in the target's folder (target + "." + digits + ".temp", locked while it is written;
// a target name too long for that is cut first, at a character's start), which finish() moves
// over the target. The new file is private to its owner (0600) until it is complete; finish()
// gives it the target's owner and group where the system lets it, then the target's
// permissions (without the group's where the group could not be kept) and its access control
// list, or for a new file the permissions the umask leaves, just before the move. A stream
// destroyed before finish() removes its file and leaves the target as it was. Making one first
// removes what writers of the same target that were killed left behind
// (RemoveStaleReplacements).
class TReplacingFileStream : public TUniCodeFileStream {
public:
  explicit TReplacingFileStream(const std::string& fileName);
  ~TReplacingFileStream() override;

  void finish() override;
  // As finish(), but the file stays open for reading and writing under the target's name, and
  // keeps its lock: nobody can take it in between.
  std::unique_ptr<TUniCodeFileStream> finishKeepingOpen();
  // The file that finish() replaces (GetFileName names the new file beside it).
  const std::string& GetTargetName() const { return TargetName; }
  // After finish(): the group of the replaced file where the new one could not keep it (the
  // writer is not a member of it), and the writer's group, which the file has instead without
  // the group's rights; both empty where the group was kept or there was no file to replace.
  const std::string& GetLostGroup() const { return LostGroup; }
  const std::string& GetGroupInstead() const { return GroupInstead; }

private:
  explicit TReplacingFileStream(const std::string& target, std::pair<std::string, int> created);
  std::string TargetName;
  std::string LostGroup;
  std::string GroupInstead;
  bool Finished = false;
  bool WriterLockRefused = false;
};

// Collects small writes into pieces of the buffer size for its target (not owned). A write
// the target does not take whole raises EWriteError. finish() writes the waiting bytes and
// must be called before the target is finished; the destructor only tries, silently.
class TBufferedStreamWriter : public TStream {
public:
  TBufferedStreamWriter(TStream& target, int32_t bufferSize);
  ~TBufferedStreamWriter() override;
  TBufferedStreamWriter(const TBufferedStreamWriter&) = delete;
  TBufferedStreamWriter& operator=(const TBufferedStreamWriter&) = delete;

  // Read, Seek and SetSize raise "writer stream is write only".
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  // The target's size; bytes still waiting are not counted.
  int64_t GetSize() override;

  void finish();

private:
  void Flush();

  TStream& Target;
  int32_t BufferSize;
  std::vector<uint8_t> Buffer;
  int32_t Used = 0;
};

// Removes the files that writers of the target left beside it when they were killed: those
// named as TReplacingFileStream names them, older than this process and locked by nobody. A
// file another writer is still writing is locked and stays.
void RemoveStaleReplacements(const std::string& target);

// The lock file that stands in for the lock of a file whose file system refuses locks: the
// hidden name "." + name + ".lock" in the file's folder. It holds three lines: user, host and
// process (id and start time) of the holder.
std::string LockFileNameOf(const std::string& fileName);

// Tests stand in for a file system without locks: while a hook is set, every lock call that
// TryLock and the replacement streams make fails with the error code it returns (0: the system
// decides).
void SetFileLockRefusalHook(std::function<int()> hook);

// The identity of the file the name stands for; false when there is none.
bool GetFileIdentity(const std::string& fileName, TFileIdentity& identity);

// The private per-user folder for temporary files, with a trailing '/'. It is made once per
// process (mode 0700, under $XDG_RUNTIME_DIR, else $XDG_CACHE_HOME, else /tmp) and removed
// with its files when the process exits normally.
std::string GetTempFolder();

// A free name in the temporary folder: folder + "korvane" + digits + extension. The file is
// not created; TTempFileStream creates one exclusively.
std::string GetTempFileNameWithExtension(const std::string& extension);
std::string GetTempFileName();

// True when a file of that name exists; a folder does not count.
bool UniCodeFileExists(const std::string& fileName);
bool UniCodeDeleteFile(const std::string& fileName);
// File names and text are UTF-8 throughout: the text is returned unchanged.
std::string UniCodeToSystemString(const std::string& text);

std::string GetProgramFileName();
// With a trailing '/'.
std::string GetProgramFolder();

// Each byte of Windows-1252 text as its UTF-8 character; the five bytes that code page leaves
// undefined (81, 8D, 8F, 90, 9D hexadecimal) are dropped.
std::string Windows1252ToUTF8(const std::string& text);
