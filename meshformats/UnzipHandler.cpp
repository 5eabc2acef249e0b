#include "meshformats/UnzipHandler.h"

#include "meshformats/DynamicLibraryManager.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>

namespace {

// The archive's name inside the unpacker's buffer; a member of that name is skipped.
const char* const ZipFileName = ":ZIPFILE:";

struct TMemoryFile {
  const uint8_t* Data = nullptr;
  uint64_t Size = 0;
  uint64_t Position = 0;
};

voidpf ZCALLBACK Open(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* file = static_cast<TMemoryFile*>(stream);
  const uint64_t count = std::min<uint64_t>(size, file->Size - std::min(file->Position, file->Size));
  if (count > 0) std::memcpy(buffer, file->Data + file->Position, count);
  file->Position += count;
  return static_cast<uLong>(count);
}

uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<TMemoryFile*>(stream)->Position; }

long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* file = static_cast<TMemoryFile*>(stream);
  uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = file->Position;
  else if (origin == ZLIB_FILEFUNC_SEEK_END) base = file->Size;
  else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
  if (offset > file->Size - std::min(base, file->Size)) return -1;
  file->Position = base + offset;
  return 0;
}

int ZCALLBACK Close(voidpf, voidpf) { return 0; }
int ZCALLBACK Error(voidpf, voidpf) { return 0; }

struct TUnzCloser {
  unzFile File;
  ~TUnzCloser() { unzClose(File); }
};

// An end record without entries, directory or comment at the very end: an archive without
// members, which minizip refuses to open.
bool IsEmptyArchive(const std::vector<uint8_t>& archive) {
  if (archive.size() < 22) return false;
  const uint8_t* end = archive.data() + archive.size() - 22;
  static const uint8_t Signature[4] = {0x50, 0x4B, 0x05, 0x06};
  const auto zero = [](uint8_t b) { return b == 0; };
  return std::memcmp(end, Signature, 4) == 0 && std::all_of(end + 8, end + 16, zero) &&
         std::all_of(end + 20, end + 22, zero);
}

}  // namespace

namespace {
std::unique_ptr<TDynamicLibraryWrapper> CreateUnzipLibrary(const std::string& fileName) {
  return std::make_unique<TKorvaneUnzipLibrary>(fileName);
}
}  // namespace

const TDynamicLibraryClass TKorvaneUnzipLibrary::Class{LibraryID, false, CreateUnzipLibrary, nullptr};

TKorvaneUnzipLibrary::TKorvaneUnzipLibrary(const std::string& fileName) : TDynamicLibraryWrapper(fileName) {
  for (const char* name : {"unzOpen2_64", "unzGetGlobalInfo64", "unzGoToFirstFile", "unzGoToNextFile",
                           "unzGetCurrentFileInfo64", "unzOpenCurrentFile", "unzReadCurrentFile",
                           "unzCloseCurrentFile", "unzClose"})
    GetFunction(name, true);
}

TPortableUnzipEntry& TPortableUnzipHandler::AddEntry(const std::string& name) {
  FEntries.push_back(std::make_unique<TPortableUnzipEntry>(name));
  return *FEntries.back();
}

TKorvaneUnzipHandler::TKorvaneUnzipHandler(TStream& source, const TUnzipLimits& limits) {
  DynamicLibraryManager().GetLibrary(TKorvaneUnzipLibrary::LibraryID);
  std::vector<uint8_t> archive(static_cast<size_t>(source.GetSize()));
  source.SetPosition(0);
  source.ReadBuffer(archive.data(), static_cast<int64_t>(archive.size()));

  if (IsEmptyArchive(archive)) return;
  TMemoryFile file{archive.data(), archive.size(), 0};
  zlib_filefunc64_def functions{Open, Read, Write, Tell, Seek, Close, Error, &file};
  unzFile zip = unzOpen2_64(ZipFileName, &functions);
  if (!zip) throw EPortableUnzipException(UNZ_BADZIPFILE);
  TUnzCloser closer{zip};

  unz_global_info64 global{};
  const int globalResult = unzGetGlobalInfo64(zip, &global);
  if (globalResult != UNZ_OK) throw EPortableUnzipException(globalResult);
  if (global.number_entry == 0) return;
  if (global.number_entry > static_cast<uint64_t>(limits.MaxMembers))
    throw EKorvane("unzip error - more than " + std::to_string(limits.MaxMembers) + " members");

  int64_t total = 0;
  std::vector<uint8_t> buffer(1 << 20);
  for (int result = unzGoToFirstFile(zip); result != UNZ_END_OF_LIST_OF_FILE; result = unzGoToNextFile(zip)) {
    if (result != UNZ_OK) throw EPortableUnzipException(result);
    unz_file_info64 info{};
    char name[65536];
    result = unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) throw EPortableUnzipException(result);
    name[std::min<uLong>(info.size_filename, sizeof(name) - 1)] = '\0';
    if (info.flag & 1) throw EKorvane("unzip error - encrypted member " + std::string(name));
    if (std::strcmp(name, ZipFileName) == 0) continue;
    TPortableUnzipEntry& entry = AddEntry(name);
    result = unzOpenCurrentFile(zip);
    if (result != UNZ_OK) throw EPortableUnzipException(result);
    // The declared size is not trusted: it only sizes the stream up front, within the cap;
    // the data is streamed and counted against the cap.
    const int64_t room = limits.MaxTotalSize - total;
    entry.Data.SetSize(static_cast<int64_t>(std::min<uint64_t>(info.uncompressed_size, static_cast<uint64_t>(std::max<int64_t>(room, 0)))));
    entry.Data.SetPosition(0);
    for (;;) {
      const int count = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (count < 0) {
        unzCloseCurrentFile(zip);
        throw EPortableUnzipException(count);
      }
      if (count == 0) break;
      total += count;
      if (total > limits.MaxTotalSize) {
        unzCloseCurrentFile(zip);
        throw EKorvane("unzip error - archive unpacks to more than " + std::to_string(limits.MaxTotalSize) + " bytes");
      }
      entry.Data.WriteBuffer(buffer.data(), count);
    }
    result = unzCloseCurrentFile(zip);  // reports a CRC mismatch
    if (result != UNZ_OK) throw EPortableUnzipException(result);
    entry.Data.SetSize(entry.Data.GetPosition());
    entry.Data.SetPosition(0);
  }
}
