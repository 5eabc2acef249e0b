// The project container file: header, blobs and directory, and the windows onto the blobs.
#include "scene/MorlProjectDataHandler.h"

#include "foundation/FileStreams.h"
#include "foundation/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// Keeps a project's entries in one file that is changed by writing new bytes first and the header
// after them. Opening turns each directory record into an entry object; blob bytes are read later,
// through windows that seek the shared stream before each read. An append writes data, metadata, a
// whole new directory and the header, and then updates the fields in memory. In an opened file a
// failure goes back to a save point; a container from CreateNew takes none, as its file stays
// unseen until finish().
constexpr std::string_view HeaderText = "korvane Project File - scene archive";
// The text starts at byte 8, so 36 characters end at byte 44 and leave the directory position at
// byte 48 alone.
static_assert(HeaderText.size() == 36);

// Bounds the memory a copy takes, however large the blob is.
constexpr int64_t CopyPieceSize = 65536;

// A blob lies behind the header and wholly inside the file.
bool BlobFits(uint64_t position, uint64_t size, uint64_t fileSize) {
  const auto header = static_cast<uint64_t>(TMorlProjectDataHandler_File::HeaderSize);
  // The size is compared with the room left, not added to the position, as that sum could wrap for
  // values from a damaged file. In a file of 1000 bytes, position 900 with size 200 fails because
  // 200 exceeds 100.
  return position >= header && position <= fileSize && size <= fileSize - position;
}

// Keeps a far seek from overflowing: from position 100, an offset of the largest int64_t gives
// that largest value, which SeekBlob then cuts to the blob's size.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Reads from the shared file at blob start + position, never past the blob's end.
int64_t ReadBlob(TStream& file, int64_t start, int64_t size, int64_t& position, void* buffer,
                 int64_t count) {
  // The inner max gives clamp an upper bound that is not below 0, as it requires. With size 100,
  // position 90 and count 50 the read is cut to 10 bytes; a negative count becomes 0.
  count = std::clamp<int64_t>(count, 0, std::max<int64_t>(size - position, 0));
  if (count == 0) return 0;
  // The stream stands wherever the last window or write left it, so the place is set anew for each
  // read.
  file.Seek(start + position, TSeekOrigin::soBeginning);
  // A negative result counts as nothing read, and a short read moves the position only by what
  // came.
  const int64_t delivered = std::max<int64_t>(file.Read(buffer, count), 0);
  position += delivered;
  return delivered;
}

// A target outside the blob is no error but is moved to the nearest end. In a blob of 100 bytes,
// soEnd with -30 gives 70 and soEnd with 5 gives 100.
int64_t SeekBlob(int64_t size, int64_t position, int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: position = offset; break;
    case TSeekOrigin::soCurrent: position = SaturatingAdd(position, offset); break;
    case TSeekOrigin::soEnd: position = SaturatingAdd(size, offset); break;
  }
  return std::clamp<int64_t>(position, 0, size);
}

// Being noreturn lets the Write overrides, which have a result type, end in this call without a
// return statement.
[[noreturn]] void RaiseReadOnly() { throw EMorlProjectError("morlproject stream is read only"); }

// The metadata blob as the entry info sees it while it reads.
class TMetaWindow : public TStream {
public:
  // Borrows the file stream and must not outlive it; LoadInfo makes one for the length of a single
  // call.
  TMetaWindow(TStream& file, int64_t start, int64_t size) : File(file), Start(start), Size(size) {}

  int64_t Read(void* buffer, int64_t count) override {
    return ReadBlob(File, Start, Size, Position, buffer, count);
  }
  int64_t Write(const void*, int64_t) override { RaiseReadOnly(); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Position = SeekBlob(Size, Position, offset, origin);
    return Position;
  }
  int64_t GetSize() override { return Size; }
  void SetSize(int64_t) override { RaiseReadOnly(); }

private:
  TStream& File;
  int64_t Start;
  int64_t Size;
  int64_t Position = 0;
};

void WriteAt(TStream& file, int64_t position, const void* buffer, int64_t count) {
  file.Seek(position, TSeekOrigin::soBeginning);
  file.WriteBuffer(buffer, count);
}

// Copies the whole source to the file at the position; returns the bytes copied. Each piece
// is written at its own position, as the source may be a window that moves the file's.
int64_t CopyToFile(TStream& file, int64_t position, TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.GetSize();
  // An empty source gives an empty buffer and no pass through the loop, so the blob has size 0.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(size, CopyPieceSize)));
  for (int64_t done = 0; done < size;) {
    // The last piece may be shorter: 150000 bytes go as 65536, 65536 and 18928.
    const int64_t n = std::min(size - done, CopyPieceSize);
    source.ReadBuffer(buffer.data(), n);
    WriteAt(file, position + done, buffer.data(), n);
    done += n;
  }
  return size;
}

// Sets bytes 0 to 55 of a 96-byte record and leaves the rest as it is, so callers pass zeroed
// memory. The offsets must match those in ReadHeaderAndDirectory.
void FillDirectoryRecord(uint8_t* record, const TMorlProjectDataHandlerEntry_File& entry) {
  const TMorlProjectDataHandlerEntry_File::TLocation& location = entry.GetLocation();
  PutLE(record + 0, location.EntryID, 4);
  PutLE(record + 4, static_cast<uint64_t>(location.MetaPosition), 8);
  PutLE(record + 12, static_cast<uint64_t>(location.DataPosition), 8);
  PutLE(record + 20, static_cast<uint64_t>(location.DataSize), 8);
  PutLE(record + 28, static_cast<uint32_t>(entry.GetTypeID()), 4);
  // The metadata size fills eight bytes here, while the reader takes the low four, which hold the
  // whole int32_t value.
  PutLE(record + 32, static_cast<uint64_t>(static_cast<int64_t>(location.MetaSize)), 8);
  std::memcpy(record + 40, entry.GetUUID().GetBytes().data(), 16);
}

}  // namespace

// ---- TMorlProjectDataHandlerEntry / TMorlProjectDataHandler ------------------------------------

TMorlProjectDataHandlerEntry::TMorlProjectDataHandlerEntry(TMorlProjectDataHandler& container,
                                                           int32_t typeID, const TUUID& uuid)
    : Container(container), TypeID(typeID), UUID(uuid) {}

TMorlProjectDataHandler::~TMorlProjectDataHandler() = default;

TMorlProjectDataHandlerEntry* TMorlProjectDataHandler::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetEntryCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  // The container keeps ownership; the pointer is good until the entry is dropped by
  // RemoveEntriesFrom or the container goes.
  return Entries[static_cast<size_t>(index)].get();
}

void TMorlProjectDataHandler::AddEntryObject(std::unique_ptr<TMorlProjectDataHandlerEntry> entry) {
  Entries.push_back(std::move(entry));
}

// Destroys the entries together with their data windows, so pointers to them held elsewhere dangle
// afterwards. An index equal to the count changes nothing.
void TMorlProjectDataHandler::RemoveEntriesFrom(int32_t index) {
  if (index >= 0 && index < GetEntryCount()) Entries.resize(static_cast<size_t>(index));
}

// ---- TMorlProjectStream -----------------------------------------------------------------------

int64_t TMorlProjectStream::Read(void* buffer, int64_t count) {
  const TMorlProjectDataHandlerEntry_File::TLocation& location = Entry.GetLocation();
  // The stream is asked of the container at each read and not kept, as finish() puts another
  // stream in its place; windows made before that go on working.
  return ReadBlob(Entry.GetFileContainer().GetFileStream(), location.DataPosition,
                  location.DataSize, Position, buffer, count);
}

int64_t TMorlProjectStream::Write(const void*, int64_t) { RaiseReadOnly(); }

int64_t TMorlProjectStream::Seek(int64_t offset, TSeekOrigin origin) {
  Position = SeekBlob(Entry.GetLocation().DataSize, Position, offset, origin);
  return Position;
}

int64_t TMorlProjectStream::GetSize() { return Entry.GetLocation().DataSize; }

void TMorlProjectStream::SetSize(int64_t) { RaiseReadOnly(); }

// ---- TMorlProjectDataHandlerEntry_File ----------------------------------------------------------

TMorlProjectDataHandlerEntry_File::TMorlProjectDataHandlerEntry_File(
    TMorlProjectDataHandler_File& container, int32_t typeID, const TUUID& uuid,
    const TLocation& location)
    : TMorlProjectDataHandlerEntry(container, typeID, uuid),
      FileContainer(container),
      Location(location),
      Window(*this) {}

bool TMorlProjectDataHandlerEntry_File::LoadInfo(TMorlProjectDataHandlerEntryInfo& info) {
  TMetaWindow window(FileContainer.GetFileStream(), Location.MetaPosition, Location.MetaSize);
  return info.LoadFromStream(window);
}

// ---- TMorlProjectDataHandler_File ---------------------------------------------------------------

TMorlProjectDataHandler_File::TMorlProjectDataHandler_File(std::unique_ptr<TStream> stream)
    : FileStream(std::move(stream)) {}

TMorlProjectDataHandler_File::~TMorlProjectDataHandler_File() = default;

std::unique_ptr<TMorlProjectDataHandler_File> TMorlProjectDataHandler_File::CreateNew(
    const std::string& fileName, uint32_t formatVersion) {
  auto file = std::make_unique<TReplacingFileStream>(fileName);
  // The stream object stays where it is when its owner changes, so this pointer remains valid
  // after the move below.
  TUniCodeFileStream* opened = file.get();
  std::unique_ptr<TMorlProjectDataHandler_File> container(
      new TMorlProjectDataHandler_File(std::move(file)));
  container->File = opened;
  container->FormatVersion = formatVersion;
  // An empty project is written first and read back by the same code as an existing file; with a
  // count of 0 the reading stops after the header.
  container->WriteHeader(0, 0);
  container->ReadHeaderAndDirectory();
  container->TargetName = fileName;
  container->Unpublished = true;
  return container;
}

std::unique_ptr<TMorlProjectDataHandler_File> TMorlProjectDataHandler_File::CreateOpen(
    const std::string& fileName) {
  std::unique_ptr<TUniCodeFileStream> file;
  TReadOnlyReason reason = TReadOnlyReason::None;
  try {
    file = std::make_unique<TUniCodeFileStream>(fileName, fmOpenReadWrite);
  } catch (const EFOpenError&) {
    // A file that cannot be read either raises the reading error here.
    file = std::make_unique<TUniCodeFileStream>(fileName, fmOpenRead);
    reason = TReadOnlyReason::NotWritable;
  }
  // The lock is held as long as the container lives: a second one appending from its own idea
  // of the file's end would write over the first one's entries.
  // A lock file whose holder runs here is another korvane at work; one that cannot be removed,
  // or whose holder is not known to run, is named to the user.
  if (reason == TReadOnlyReason::None && !file->TryLock()) {
    const TFileLockState& state = file->GetLockState();
    const bool named = state.Kind == TFileLockState::TKind::LockFile &&
                       (!state.HolderAlive || state.Error != 0);
    // The handle may still be open for writing here. What holds writers back is the reason,
    // through IsReadOnly().
    reason = named ? TReadOnlyReason::LockFile : TReadOnlyReason::OpenElsewhere;
  }
  TUniCodeFileStream* opened = file.get();
  // CreateFromStream takes a reference to a pointer of exactly this type, so the file pointer is
  // moved into one first.
  std::unique_ptr<TStream> stream = std::move(file);
  std::unique_ptr<TMorlProjectDataHandler_File> container = CreateFromStream(stream);
  container->File = opened;
  container->TargetName = fileName;
  container->ReadOnlyReason = reason;
  return container;
}

std::unique_ptr<TMorlProjectDataHandler_File> TMorlProjectDataHandler_File::CreateFromStream(
    std::unique_ptr<TStream>& stream) {
  // The container owns the stream before anything is read: if header or directory is refused, the
  // stream is freed with it and the caller's pointer is already empty.
  std::unique_ptr<TMorlProjectDataHandler_File> container(
      new TMorlProjectDataHandler_File(std::move(stream)));
  container->ReadHeaderAndDirectory();
  return container;
}

void TMorlProjectDataHandler_File::ReadHeaderAndDirectory() {
  NextEntryID = 1;
  uint8_t header[HeaderSize];
  FileStream->SetPosition(0);
  const int64_t got = FileStream->Read(header, HeaderSize);
  // The sign is judged before the length, so a short foreign file of 4 bytes or more is reported
  // as having a wrong sign; one of 3 bytes is reported as having a bad header.
  if (got >= 4) {
    const auto sign = static_cast<uint32_t>(GetLE(header, 4));
    if (sign != Sign && sign != OldSign) throw EMorlProjectError("invalid morlproject sign!");
  }
  if (got != HeaderSize) throw EMorlProjectError("invalid morlproject header!");
  FormatVersion = static_cast<uint32_t>(GetLE(header + 4, 4));
  DirectoryPosition = GetLE(header + 48, 8);
  const auto count = static_cast<int32_t>(GetLE(header + 56, 4));
  if (count < 0) throw EMorlProjectError("invalid morlproject directory!");
  // Without entries the directory position is neither checked here nor used by GetKnownEnd.
  if (count == 0) return;

  // The product is taken in 64 bits, where the largest count times 96 cannot overflow. As the
  // directory must fit in the file, the allocation below is bounded by the file's size.
  const auto fileSize = static_cast<uint64_t>(FileStream->GetSize());
  if (!BlobFits(DirectoryPosition, static_cast<uint64_t>(count) * DirectoryRecordSize, fileSize))
    throw EMorlProjectError("invalid morlproject directory!");
  std::vector<uint8_t> directory(static_cast<size_t>(count) * DirectoryRecordSize);
  FileStream->SetPosition(static_cast<int64_t>(DirectoryPosition));
  if (FileStream->Read(directory.data(), static_cast<int64_t>(directory.size())) !=
      static_cast<int64_t>(directory.size()))
    throw EMorlProjectError("invalid morlproject directory!");

  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* record = directory.data() + static_cast<size_t>(i) * DirectoryRecordSize;
    TMorlProjectDataHandlerEntry_File::TLocation location;
    location.EntryID = static_cast<uint32_t>(GetLE(record + 0, 4));
    // Positions and sizes stay unsigned until they are checked, so that a value with the top bit
    // set fails as too large and does not turn negative.
    const uint64_t metaPosition = GetLE(record + 4, 8);
    const uint64_t dataPosition = GetLE(record + 12, 8);
    const uint64_t dataSize = GetLE(record + 20, 8);
    const auto typeID = static_cast<int32_t>(GetLE(record + 28, 4));
    const auto metaSize = static_cast<int32_t>(GetLE(record + 32, 4));
    if (metaSize < 0 || !BlobFits(metaPosition, static_cast<uint64_t>(metaSize), fileSize) ||
        !BlobFits(dataPosition, dataSize, fileSize))
      throw EMorlProjectError("invalid morlproject entry!");
    location.MetaPosition = static_cast<int64_t>(metaPosition);
    location.MetaSize = metaSize;
    location.DataPosition = static_cast<int64_t>(dataPosition);
    location.DataSize = static_cast<int64_t>(dataSize);
    uint8_t uuid[16];
    std::memcpy(uuid, record + 40, 16);
    // The order of the directory becomes the order of the entries, which GetEntry and
    // DropEntriesFrom count by.
    AddEntryObject(std::make_unique<TMorlProjectDataHandlerEntry_File>(
        *this, typeID, TUUID::CreateFromBytes(uuid), location));
  }
}

// Writes the current sign even when the file was read with the old one, and keeps the format
// version that was read or given to CreateNew. Bytes not set here are zero.
void TMorlProjectDataHandler_File::WriteHeader(uint64_t directoryPosition, int32_t count) {
  uint8_t header[HeaderSize] = {};
  PutLE(header + 0, Sign, 4);
  PutLE(header + 4, FormatVersion, 4);
  std::memcpy(header + 8, HeaderText.data(), HeaderText.size());
  PutLE(header + 48, directoryPosition, 8);
  PutLE(header + 56, static_cast<uint32_t>(count), 4);
  WriteAt(*FileStream, 0, header, HeaderSize);
}

TMorlProjectDataHandlerEntry* TMorlProjectDataHandler_File::AddEntry(
    TStream& data, const TMorlProjectDataHandlerEntryInfo& info, int32_t typeID) {
  if (IsReadOnly()) throw EMorlProjectError("morlproject is read only");
  // The handle of a file that was replaced under its name reaches only the old, unseen file.
  if (!Unpublished && File != nullptr && !IsFileAt(TargetName))
    throw EMorlProjectReplaced("morlproject file was replaced: " + TargetName);
  // The metadata is built in memory before the file is touched, so an info that fails to save
  // itself leaves the file alone.
  TMemoryStream meta;
  info.SaveToStream(meta);

  // A new file that fails is dropped whole; an opened one goes back to its bytes before.
  std::optional<TSavePoint> before;
  if (!Unpublished) before = GetSavePoint();
  try {
    return AppendEntry(data, meta, typeID);
  } catch (const EWriteError& error) {
    // Taken before the restore writes again.
    const int errorCode = File != nullptr ? File->GetLastWriteError() : 0;
    if (before) RestoreSavePoint(*before);
    throw EMorlProjectWriteError(error.what(), errorCode);
  } catch (...) {
    // Covers failures other than writing, such as a source stream that raises while it is read;
    // the exception goes on unchanged.
    if (before) RestoreSavePoint(*before);
    throw;
  }
}

TMorlProjectDataHandlerEntry* TMorlProjectDataHandler_File::AppendEntry(TStream& data,
                                                                        TMemoryStream& meta,
                                                                        int32_t typeID) {
  const int32_t count = GetEntryCount();
  // Bytes beyond the known end are what an append cut short left behind: written over.
  const int64_t knownEnd = GetKnownEnd();
  // The old directory stays valid until the header names the new one, except in a new file
  // that only replaces its target once it is complete.
  const bool endsWithDirectory =
      knownEnd - int64_t{count} * DirectoryRecordSize == static_cast<int64_t>(DirectoryPosition);
  TMorlProjectDataHandlerEntry_File::TLocation location;
  location.EntryID = static_cast<uint32_t>(NextEntryID);
  // Say one entry ends at 1356 and its directory fills 1356 to 1452. In an opened file the next
  // blob starts at 1452 and the old directory survives; in a new file it starts at 1356, over that
  // directory.
  location.DataPosition =
      Unpublished && endsWithDirectory ? static_cast<int64_t>(DirectoryPosition) : knownEnd;
  location.DataSize = CopyToFile(*FileStream, location.DataPosition, data);
  // The metadata never starts before the old known end. In the example above, 500 data bytes from
  // 1356 end at 1856 and the metadata follows there; 50 bytes would end at 1406, and it would
  // start at 1452.
  location.MetaPosition = std::max(knownEnd, location.DataPosition + location.DataSize);
  location.MetaSize = static_cast<int32_t>(meta.GetSize());
  WriteAt(*FileStream, location.MetaPosition, meta.GetMemory(), meta.GetSize());

  auto entry = std::make_unique<TMorlProjectDataHandlerEntry_File>(*this, typeID,
                                                                   TUUID::CreateNew(), location);
  const int64_t directoryPosition = location.MetaPosition + location.MetaSize;
  // The directory is written whole each time, the old entries first and the new one last; the new
  // entry is not yet in the list, hence the choice in the loop.
  std::vector<uint8_t> directory(static_cast<size_t>(count + 1) * DirectoryRecordSize);
  for (int32_t i = 0; i <= count; ++i) {
    const auto& listed = i < count ? static_cast<TMorlProjectDataHandlerEntry_File&>(*GetEntry(i))
                                   : *entry;
    FillDirectoryRecord(directory.data() + static_cast<size_t>(i) * DirectoryRecordSize, listed);
  }
  WriteAt(*FileStream, directoryPosition, directory.data(), static_cast<int64_t>(directory.size()));
  // This is the step that makes the entry part of the file. Everything the header now names must
  // have been written before it.
  WriteHeader(static_cast<uint64_t>(directoryPosition), count + 1);
  // What lay beyond the new directory belongs to nothing; where the cut fails it only stays.
  const int64_t newEnd = directoryPosition + static_cast<int64_t>(directory.size());
  try {
    if (FileStream->GetSize() > newEnd) FileStream->SetSize(newEnd);
  } catch (const EKorvane&) {
  }

  // Memory follows the file only after the writes have gone through.
  DirectoryPosition = static_cast<uint64_t>(directoryPosition);
  ++NextEntryID;
  TMorlProjectDataHandlerEntry* added = entry.get();
  AddEntryObject(std::move(entry));
  return added;
}

void TMorlProjectDataHandler_File::DropEntriesFrom(int32_t index) {
  if (Unpublished || IsReadOnly() || index < 0 || index >= GetEntryCount()) return;
  if (File != nullptr && !IsFileAt(TargetName))
    throw EMorlProjectReplaced("morlproject file was replaced: " + TargetName);
  // Blobs need not lie in entry order, so the end is the largest over all kept entries. With none
  // kept it is the header's end.
  int64_t keptEnd = HeaderSize;
  std::vector<uint8_t> directory(static_cast<size_t>(index) * DirectoryRecordSize);
  for (int32_t i = 0; i < index; ++i) {
    const auto& kept = static_cast<TMorlProjectDataHandlerEntry_File&>(*GetEntry(i));
    const TMorlProjectDataHandlerEntry_File::TLocation& location = kept.GetLocation();
    keptEnd = std::max({keptEnd, location.DataPosition + location.DataSize,
                        location.MetaPosition + location.MetaSize});
    FillDirectoryRecord(directory.data() + static_cast<size_t>(i) * DirectoryRecordSize, kept);
  }
  // With kept blobs ending at 2000 and two entries kept, the directory needs 192 bytes. It goes to
  // 2000 if the current directory starts at 2192 or later, and otherwise behind everything known.
  const auto size = static_cast<int64_t>(directory.size());
  // The directory that the header names stays whole until the header names the new one.
  const int64_t position =
      keptEnd + size <= static_cast<int64_t>(DirectoryPosition) ? keptEnd : GetKnownEnd();
  const TSavePoint before = GetSavePoint();
  try {
    WriteAt(*FileStream, position, directory.data(), size);
    WriteHeader(static_cast<uint64_t>(position), index);
    // The cut below destroys the old directory, so the header that no longer needs it must be on
    // the disk first.
    if (File != nullptr) File->Sync();
  } catch (const EWriteError& error) {
    const int errorCode = File != nullptr ? File->GetLastWriteError() : 0;
    RestoreSavePoint(before);
    throw EMorlProjectWriteError(error.what(), errorCode);
  } catch (const EOSError& error) {
    RestoreSavePoint(before);
    throw EMorlProjectWriteError(error.what(), error.ErrorCode);
  }
  DirectoryPosition = static_cast<uint64_t>(position);
  // The entries leave memory only now, since a failure above restores the header and must find the
  // list still complete.
  RemoveEntriesFrom(index);
  // Only once the new header is on the disk: what lies beyond the new directory is dropped.
  // Where the cut fails it only stays, as after an append cut short.
  try {
    if (FileStream->GetSize() > position + size) FileStream->SetSize(position + size);
  } catch (const EKorvane&) {
  }
}

void TMorlProjectDataHandler_File::BeginUpdate() {
  if (Unpublished || IsReadOnly()) return;
  if (File != nullptr) RemoveStaleReplacements(TargetName);
  // Each call replaces the point before it. AddEntry takes its own for a single entry; this one
  // spans all entries of a save.
  UpdateStart = GetSavePoint();
}

void TMorlProjectDataHandler_File::RollBack() {
  // A file replaced under its name got nothing from this save, and nobody sees it any more.
  if (Unpublished || !UpdateStart || (File != nullptr && !IsFileAt(TargetName))) return;
  // The point is kept, so a second call goes back to the same state.
  RestoreSavePoint(*UpdateStart);
}

void TMorlProjectDataHandler_File::finish() {
  if (Unpublished) {
    // The cast holds because Unpublished is set only in CreateNew, which hands the container a
    // stream of this type.
    auto& replacing = static_cast<TReplacingFileStream&>(*FileStream);
    std::unique_ptr<TUniCodeFileStream> kept = replacing.finishKeepingOpen();
    // Both groups are read before FileStream is assigned below, as that assignment destroys the
    // replacing stream.
    LostGroup = replacing.GetLostGroup();
    GroupInstead = replacing.GetGroupInstead();
    File = kept.get();
    FileStream = std::move(kept);
    // Reached only when the replacement succeeded; if it raises, the container still counts as
    // new. From here on appends take save points and check the file's name.
    Unpublished = false;
    return;
  }
  if (File == nullptr || IsReadOnly()) return;
  try {
    File->Sync();
  } catch (const EOSError& error) {
    throw EMorlProjectWriteError(error.what(), error.ErrorCode);
  }
}

const TFileLockState* TMorlProjectDataHandler_File::GetLockState() const {
  return File != nullptr ? &File->GetLockState() : nullptr;
}

bool TMorlProjectDataHandler_File::TakeOverLockFile() {
  // The other reasons cannot be lifted this way: the file is not writable, or it is held
  // elsewhere.
  if (ReadOnlyReason != TReadOnlyReason::LockFile || File == nullptr || !File->TakeOverLockFile())
    return false;
  // Clearing the reason is enough, as CreateOpen gives LockFile only to a file it has opened for
  // reading and writing.
  ReadOnlyReason = TReadOnlyReason::None;
  return true;
}

bool TMorlProjectDataHandler_File::IsFileAt(const std::string& fileName) const {
  TFileIdentity named;
  // Compares file identities, not names, so a different file put under the same name is noticed. A
  // name whose identity cannot be had gives false.
  return File != nullptr && GetFileIdentity(fileName, named) && named == File->GetIdentity();
}

int64_t TMorlProjectDataHandler_File::GetKnownEnd() {
  int64_t end = HeaderSize;
  const int32_t count = GetEntryCount();
  // The directory need not be the last thing in a file that was read, so its end is only one
  // candidate beside those of the blobs.
  if (count > 0)
    end = std::max(end,
                   static_cast<int64_t>(DirectoryPosition) + int64_t{count} * DirectoryRecordSize);
  for (int32_t i = 0; i < count; ++i) {
    const auto& location =
        static_cast<TMorlProjectDataHandlerEntry_File&>(*GetEntry(i)).GetLocation();
    end = std::max({end, location.DataPosition + location.DataSize,
                    location.MetaPosition + location.MetaSize});
  }
  return end;
}

TMorlProjectDataHandler_File::TSavePoint TMorlProjectDataHandler_File::GetSavePoint() {
  TSavePoint point;
  // A failed save also drops what an earlier one that was cut short left at the end.
  point.FileSize = std::min(FileStream->GetSize(), GetKnownEnd());
  point.Header.resize(HeaderSize);
  FileStream->SetPosition(0);
  const int64_t got = FileStream->Read(point.Header.data(), HeaderSize);
  // Only the bytes actually read are kept, so that a restore never writes bytes the file did not
  // deliver.
  point.Header.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  point.DirectoryPosition = DirectoryPosition;
  point.EntryCount = GetEntryCount();
  point.NextEntryID = NextEntryID;
  return point;
}

void TMorlProjectDataHandler_File::RestoreSavePoint(const TSavePoint& point) {
  // Memory is put back first, so the container forgets the failed entries even where the writes
  // below fail too.
  DirectoryPosition = point.DirectoryPosition;
  NextEntryID = point.NextEntryID;
  RemoveEntriesFrom(point.EntryCount);
  // The old header first: until the end is cut it names a directory that is still there. A
  // full disk takes it, as its blocks are there.
  try {
    WriteAt(*FileStream, 0, point.Header.data(), static_cast<int64_t>(point.Header.size()));
    FileStream->SetSize(point.FileSize);
    if (File != nullptr) File->Sync();
  } catch (const EKorvane&) {
  }
}
