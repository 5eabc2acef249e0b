#include "meshformats/UnzipHandler.h"

#include "meshformats/DynamicLibraryManager.h"

#include <libdeflate.h>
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

struct TDecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using TDecompressor = std::unique_ptr<libdeflate_decompressor, TDecompressorDeleter>;

// An end record without entries, directory or comment at the very end: an archive without
// members, which minizip refuses to open.
bool IsEmptyArchive(const uint8_t* archive, uint64_t size) {
  if (size < 22) return false;
  const uint8_t* end = archive + size - 22;
  static const uint8_t Signature[4] = {0x50, 0x4B, 0x05, 0x06};
  const auto zero = [](uint8_t b) { return b == 0; };
  return std::memcmp(end, Signature, 4) == 0 && std::all_of(end + 8, end + 16, zero) &&
         std::all_of(end + 20, end + 22, zero);
}

// Unpacks the current member into data. minizip checks the local header against the
// directory; the data is then inflated straight from the archive into the member's stream,
// sized once from the declared size (which the caller has held against the cap). Whatever
// does not match the declared size and CRC exactly is a damaged archive.
void UnpackMember(unzFile zip, const unz_file_info64& info, const uint8_t* archive, uint64_t archiveSize,
                  libdeflate_decompressor* decompressor, TMemoryStream& data) {
  int method = 0;
  int level = 0;
  int result = unzOpenCurrentFile2(zip, &method, &level, 1);
  if (result != UNZ_OK) throw EPortableUnzipException(result);
  const uint64_t start = unzGetCurrentFileZStreamPos64(zip);
  unzCloseCurrentFile(zip);
  if ((method != 0 && method != Z_DEFLATED) || start > archiveSize || info.compressed_size > archiveSize - start)
    throw EPortableUnzipException(UNZ_BADZIPFILE);

  const uint64_t size = info.uncompressed_size;
  data.SetSize(static_cast<int64_t>(size));
  uint8_t spare = 0;
  uint8_t* target = size > 0 ? data.GetMemory() : &spare;
  const uint8_t* packed = archive + start;
  if (method == 0) {
    if (info.compressed_size != size) throw EPortableUnzipException(UNZ_CRCERROR);
    if (size > 0) std::memcpy(target, packed, size);
  } else if (info.compressed_size > 0 || size > 0) {
    size_t unpacked = 0;
    switch (libdeflate_deflate_decompress(decompressor, packed, info.compressed_size, target, size, &unpacked)) {
      case LIBDEFLATE_SUCCESS:
        if (unpacked != size) throw EPortableUnzipException(UNZ_CRCERROR);
        break;
      case LIBDEFLATE_INSUFFICIENT_SPACE: throw EPortableUnzipException(UNZ_CRCERROR);
      default: throw EPortableUnzipException(Z_DATA_ERROR);
    }
  }
  if (libdeflate_crc32(0, target, size) != info.crc) throw EPortableUnzipException(UNZ_CRCERROR);
  data.SetPosition(0);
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
                           "unzGetCurrentFileInfo64", "unzOpenCurrentFile2", "unzGetCurrentFileZStreamPos64",
                           "unzCloseCurrentFile", "unzClose"})
    GetFunction(name, true);
}

TPortableUnzipEntry& TPortableUnzipHandler::AddEntry(const std::string& name) {
  FEntries.push_back(std::make_unique<TPortableUnzipEntry>(name));
  return *FEntries.back();
}

TKorvaneUnzipHandler::TKorvaneUnzipHandler(TStream& source, const TUnzipLimits& limits) {
  DynamicLibraryManager().GetLibrary(TKorvaneUnzipLibrary::LibraryID);
  // An archive already in memory is read where it is.
  std::vector<uint8_t> copy;
  const uint8_t* archive = nullptr;
  uint64_t archiveSize = 0;
  if (auto* memory = dynamic_cast<TMemoryStream*>(&source)) {
    archive = memory->GetMemory();
    archiveSize = static_cast<uint64_t>(memory->GetSize());
  } else {
    archiveSize = static_cast<uint64_t>(source.GetSize());
    ReserveBlock(copy, archiveSize);
    copy.resize(archiveSize);
    source.SetPosition(0);
    source.ReadBuffer(copy.data(), static_cast<int64_t>(archiveSize));
    archive = copy.data();
  }

  if (IsEmptyArchive(archive, archiveSize)) return;
  TMemoryFile file{archive, archiveSize, 0};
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

  TDecompressor decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) throw EPortableUnzipException(UNZ_INTERNALERROR);
  int64_t total = 0;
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
    // The declared size is all that is ever allocated: a member that inflates past it is damaged.
    if (info.uncompressed_size > static_cast<uint64_t>(std::max<int64_t>(limits.MaxTotalSize - total, 0)))
      throw EKorvane("unzip error - archive unpacks to more than " + std::to_string(limits.MaxTotalSize) + " bytes");
    UnpackMember(zip, info, archive, archiveSize, decompressor.get(), entry.Data);
    total += entry.Data.GetSize();
  }
}
