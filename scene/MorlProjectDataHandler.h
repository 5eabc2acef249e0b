// The project container (".morlproject"): typed entries, each an opaque data blob and a metadata
// blob, found through a directory at the end of the file. Entries are read through read-only
// windows onto the file, so that large blobs are never copied into memory.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/Object.h"
#include "foundation/Stream.h"
#include "foundation/UUIDGenerator.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TMorlProjectDataHandler;
class TMorlProjectDataHandler_File;
class TUniCodeFileStream;
struct TFileLockState;
class TMorlProjectDataHandlerEntry_File;
class TXMLNode;

// Damaged or foreign project data: a wrong sign, counts, offsets or lengths that leave the file,
// writes through a data window.
class EMorlProjectError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// A save that did not reach the file; ErrorCode is the system's (0 where it gave none). The file
// is as it was before the save.
class EMorlProjectWriteError : public EMorlProjectError {
public:
  EMorlProjectWriteError(const std::string& message, int errorCode)
      : EMorlProjectError(message), ErrorCode(errorCode) {}
  int ErrorCode;
};

// The name the project was opened from no longer stands for the open file: it was replaced,
// moved or removed. Nothing was written.
class EMorlProjectReplaced : public EMorlProjectError {
public:
  using EMorlProjectError::EMorlProjectError;
};

// The metadata record of an entry; each entry type has its own (MorlProjectEntryInfos.h).
class TMorlProjectDataHandlerEntryInfo {
public:
  virtual ~TMorlProjectDataHandlerEntryInfo() = default;

  // Bytes that SaveToStream writes.
  virtual int32_t GetInfoSize() const = 0;
  virtual void WriteToXML(TXMLNode& node) const = 0;
  virtual void SaveToStream(TStream& stream) const = 0;
  virtual void ReadFromXML(const TXMLNode& node) = 0;
  // Reads the record from the stream's position; returns whether the record was filled.
  virtual bool LoadFromStream(TStream& stream) = 0;
};

class TMorlProjectDataHandlerEntry {
public:
  TMorlProjectDataHandlerEntry(TMorlProjectDataHandler& container, int32_t typeID,
                               const TUUID& uuid);
  virtual ~TMorlProjectDataHandlerEntry() = default;
  TMorlProjectDataHandlerEntry(const TMorlProjectDataHandlerEntry&) = delete;
  TMorlProjectDataHandlerEntry& operator=(const TMorlProjectDataHandlerEntry&) = delete;

  // A readable stream over the entry's data, owned by the entry; readers position it.
  virtual TStream& GetDataStream() = 0;
  // Fills the info from the stored metadata.
  virtual bool LoadInfo(TMorlProjectDataHandlerEntryInfo& info) = 0;

  TMorlProjectDataHandler& GetContainer() const { return Container; }
  int32_t GetTypeID() const { return TypeID; }
  const TUUID& GetUUID() const { return UUID; }

private:
  TMorlProjectDataHandler& Container;
  int32_t TypeID;
  TUUID UUID;
};

class TMorlProjectDataHandler {
public:
  TMorlProjectDataHandler() = default;
  virtual ~TMorlProjectDataHandler();
  TMorlProjectDataHandler(const TMorlProjectDataHandler&) = delete;
  TMorlProjectDataHandler& operator=(const TMorlProjectDataHandler&) = delete;

  // Stores the whole data stream (from its start) and the info's record as a new entry of the
  // type; the caller keeps stream and info.
  virtual TMorlProjectDataHandlerEntry* AddEntry(TStream& data,
                                                 const TMorlProjectDataHandlerEntryInfo& info,
                                                 int32_t typeID) = 0;
  // A save: the entries added between them. RollBack takes back what a failed save added.
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
  virtual void RollBack() {}
  // Callers do not save entries of an excluded type.
  virtual bool ExcludesType(int32_t) const { return false; }
  // Makes what was written the stored project; a container that writes a new file replaces
  // the target only here (see TMorlProjectDataHandler_File::CreateNew).
  virtual void finish() {}

  int32_t GetEntryCount() const { return static_cast<int32_t>(Entries.size()); }
  // Raises "List index out of bounds (<index>)" for a bad index.
  TMorlProjectDataHandlerEntry* GetEntry(int32_t index) const;
  void AddEntryObject(std::unique_ptr<TMorlProjectDataHandlerEntry> entry);

  // Set by a container whose server reports the project as locked by someone else.
  bool Locked = false;

protected:
  // Drops the entries from the index on.
  void RemoveEntriesFrom(int32_t index);

private:
  std::vector<std::unique_ptr<TMorlProjectDataHandlerEntry>> Entries;
};

// A read-only window onto an entry's data blob. Every read positions the container's one file
// stream, so windows of several entries can be read alternately (on one thread).
class TMorlProjectStream : public TStream {
public:
  explicit TMorlProjectStream(TMorlProjectDataHandlerEntry_File& entry) : Entry(entry) {}

  // The count is cut at the end of the blob; returns the bytes the file delivered.
  int64_t Read(void* buffer, int64_t count) override;
  // Raises "morlproject stream is read only".
  int64_t Write(const void* buffer, int64_t count) override;
  // Clamped to 0 .. data size.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  // Raises "morlproject stream is read only".
  void SetSize(int64_t newSize) override;

private:
  TMorlProjectDataHandlerEntry_File& Entry;
  int64_t Position = 0;
};

class TMorlProjectDataHandlerEntry_File : public TMorlProjectDataHandlerEntry {
public:
  struct TLocation {
    uint32_t EntryID = 0;
    int64_t MetaPosition = 0;
    int32_t MetaSize = 0;
    int64_t DataPosition = 0;
    int64_t DataSize = 0;
  };

  TMorlProjectDataHandlerEntry_File(TMorlProjectDataHandler_File& container, int32_t typeID,
                                    const TUUID& uuid, const TLocation& location);

  TStream& GetDataStream() override { return Window; }
  // The info reads from the start of the metadata blob and sees nothing beyond its end.
  bool LoadInfo(TMorlProjectDataHandlerEntryInfo& info) override;

  TMorlProjectDataHandler_File& GetFileContainer() const { return FileContainer; }
  const TLocation& GetLocation() const { return Location; }

private:
  TMorlProjectDataHandler_File& FileContainer;
  TLocation Location;
  TMorlProjectStream Window;
};

// The container in one file: a 316-byte header, the blobs in the order they were written and,
// last in the file, a directory of 96 bytes per entry.
class TMorlProjectDataHandler_File : public TMorlProjectDataHandler {
public:
  static constexpr uint32_t Sign = 0x2A43E199;
  // Older files; read like the current sign, never written.
  static constexpr uint32_t OldSign = 0x2A43E198;
  static constexpr int64_t HeaderSize = 316;
  static constexpr int64_t DirectoryRecordSize = 96;

  // A new project for the file: it is written beside the file and replaces it only in
  // finish(); a container freed before that removes what it wrote and leaves the file as it
  // was. Entries added before finish() reuse the space of the directory they replace.
  static std::unique_ptr<TMorlProjectDataHandler_File> CreateNew(const std::string& fileName,
                                                                 uint32_t formatVersion);
  // LockFile: a lock file stands beside the file that cannot be removed, or whose holder is not
  // known to run on this host (GetLockState names it and its holder).
  enum class TReadOnlyReason { None, OpenElsewhere, NotWritable, LockFile };

  // An existing file, opened for reading and writing and locked as long as the container
  // lives; added entries are appended so that the file holds a complete project at every
  // moment. A file that another container holds, or that cannot be written (permission,
  // read-only media), is opened read-only and says why (GetReadOnlyReason). Where no lock of
  // any kind can be had the file is opened for writing, and GetLockState says so.
  static std::unique_ptr<TMorlProjectDataHandler_File> CreateOpen(const std::string& fileName);
  // Takes over the stream (the caller's pointer is cleared) and reads header and directory;
  // added entries are appended as for CreateOpen. Raises "invalid morlproject sign!" for a
  // foreign file and EMorlProjectError for one whose header or directory does not fit it.
  static std::unique_ptr<TMorlProjectDataHandler_File> CreateFromStream(
      std::unique_ptr<TStream>& stream);

  ~TMorlProjectDataHandler_File() override;

  // Raises EMorlProjectError for a read-only container, EMorlProjectReplaced when an opened
  // file no longer stands under its name, and EMorlProjectWriteError when the file does not
  // take the bytes; the file is then as before the call.
  TMorlProjectDataHandlerEntry* AddEntry(TStream& data,
                                         const TMorlProjectDataHandlerEntryInfo& info,
                                         int32_t typeID) override;
  void BeginUpdate() override;
  // Takes the entries from the index on out of an opened file: a new directory of those
  // before, in the space the last save left for it where that lies before the current one,
  // and the file cut after it. Raises as AddEntry; the file is then as before the call.
  void DropEntriesFrom(int32_t index);
  // Cuts an opened file back to its bytes at the last BeginUpdate and forgets the entries
  // added since; nothing for a new file, which finish() did not publish.
  void RollBack() override;
  // For a container made by CreateNew: moves the written project over the target file and
  // keeps it open, and locked, for reading and appending. For an opened file: makes sure the
  // appended entries are on the disk (EMorlProjectWriteError when not).
  void finish() override;

  bool IsReadOnly() const { return ReadOnlyReason != TReadOnlyReason::None; }
  TReadOnlyReason GetReadOnlyReason() const { return ReadOnlyReason; }
  // What the lock of an opened file found; null for a container over a plain stream.
  const TFileLockState* GetLockState() const;
  // Opened read-only for a lock file whose holder does not run on this host, or cannot be
  // read: removes that lock file and takes the lock. True when the container is then open for
  // writing.
  bool TakeOverLockFile();
  // Whether the name stands for the open file (false for a container over a plain stream).
  bool IsFileAt(const std::string& fileName) const;
  // After finish() published a new container over an existing file: the file's group where the
  // new one could not keep it, and the group it has instead (empty where it was kept).
  const std::string& GetLostGroup() const { return LostGroup; }
  const std::string& GetGroupInstead() const { return GroupInstead; }

  uint32_t GetFormatVersion() const { return FormatVersion; }
  uint64_t GetDirectoryPosition() const { return DirectoryPosition; }
  int32_t GetNextEntryID() const { return NextEntryID; }
  // The open file; data windows read through it.
  TStream& GetFileStream() const { return *FileStream; }

private:
  // What a failed save restores: the header's bytes as they were, not as WriteHeader would
  // write them again.
  struct TSavePoint {
    int64_t FileSize = 0;
    std::vector<uint8_t> Header;
    uint64_t DirectoryPosition = 0;
    int32_t EntryCount = 0;
    int32_t NextEntryID = 1;
  };

  explicit TMorlProjectDataHandler_File(std::unique_ptr<TStream> stream);
  void ReadHeaderAndDirectory();
  void WriteHeader(uint64_t directoryPosition, int32_t count);
  TMorlProjectDataHandlerEntry* AppendEntry(TStream& data, TMemoryStream& meta, int32_t typeID);
  // The end of the last thing header and directory know of: the header, the directory, a blob.
  int64_t GetKnownEnd();
  TSavePoint GetSavePoint();
  // Never raises: it runs while a failure is on its way to the caller.
  void RestoreSavePoint(const TSavePoint& point);

  std::unique_ptr<TStream> FileStream;
  // The file stream when the container has a file of its own.
  TUniCodeFileStream* File = nullptr;
  std::string TargetName;
  TReadOnlyReason ReadOnlyReason = TReadOnlyReason::None;
  std::optional<TSavePoint> UpdateStart;
  uint64_t DirectoryPosition = 0;
  int32_t NextEntryID = 1;
  uint32_t FormatVersion = 0;
  // Set while the file is a new one that nobody sees yet: only then may the next data blob
  // overwrite the directory it replaces.
  bool Unpublished = false;
  std::string LostGroup;
  std::string GroupInstead;
};

// A mesh file that a web project offers beside its parts, once downloaded into LocalFileName;
// the parts workspace imports it as a part named PartName.
class TMorlProjectDataHandlerEntry_AdditionalSTL : public TObject {
public:
  std::string PartName;
  int32_t TicketID = 0;
  int32_t TicketKey = 0;
  std::string LocalFileName;
  bool Compressed = false;
};
