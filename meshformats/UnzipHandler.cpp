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

// minizip moves back within the directory by a relative seek whose offset, though unsigned,
// is a negative number in two's complement.
long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* file = static_cast<TMemoryFile*>(stream);
  int64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = static_cast<int64_t>(file->Position);
  else if (origin == ZLIB_FILEFUNC_SEEK_END) base = static_cast<int64_t>(file->Size);
  else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
  const auto step = static_cast<int64_t>(offset);
  if (step < -base || step > static_cast<int64_t>(file->Size) - base) return -1;
  file->Position = static_cast<uint64_t>(base + step);
  return 0;
}

// minizip's codes and the inflater's, which reach the same exception.
std::string UnzipReason(int code) {
  switch (code) {
    case UNZ_ERRNO: return "the archive could not be read";
    case UNZ_END_OF_LIST_OF_FILE: return "a member is missing from the archive's directory";
    case UNZ_PARAMERROR: return "the unpacker was called wrongly";
    case UNZ_BADZIPFILE: return "no zip archive, or a damaged one";
    case UNZ_INTERNALERROR: return "the unpacker failed";
    case UNZ_CRCERROR: return "a member's data does not match its size or checksum";
    case Z_STREAM_ERROR: return "the inflater was called wrongly";
    case Z_DATA_ERROR: return "a member's compressed data is damaged";
    case Z_MEM_ERROR: return "out of memory";
    case Z_BUF_ERROR: return "a member's compressed data ends early";
    default: return "unknown reason";
  }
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

// minizip 1.1 compares the 32-bit size fields with an all-ones value of the platform's long,
// which on 64-bit Linux never matches, so it leaves a ZIP64 member's sizes at the mark. Takes
// them from the member's ZIP64 extra field (id 1: the values of the fields that hold the mark,
// uncompressed size first), when one is there.
void TakeZip64Sizes(unz_file_info64& info, const uint8_t* extra, size_t size) {
  constexpr uint64_t Mark = 0xFFFFFFFF;
  while (size >= 4) {
    const uint16_t id = static_cast<uint16_t>(extra[0] | extra[1] << 8);
    const size_t length = std::min<size_t>(static_cast<size_t>(extra[2] | extra[3] << 8), size - 4);
    if (id == 1) {
      const uint8_t* value = extra + 4;
      const uint8_t* end = value + length;
      for (ZPOS64_T* field : {&info.uncompressed_size, &info.compressed_size}) {
        if (*field != Mark) continue;
        if (end - value < 8) return;
        *field = 0;
        for (int k = 7; k >= 0; --k) *field = *field << 8 | value[k];
        value += 8;
      }
      return;
    }
    extra += 4 + length;
    size -= 4 + length;
  }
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

EPortableUnzipException::EPortableUnzipException(int code)
    : EKorvane("unzip error #" + std::to_string(code) + ", " + UnzipReason(code)), Code(code) {}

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
  std::vector<char> name(65536);
  std::vector<uint8_t> extra(65536);
  // Counted, not walked to the list's end: minizip takes a count of 65,535 for "unknown" and
  // would read on past the last header.
  for (uint64_t index = 0; index < global.number_entry; ++index) {
    int result = index == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip);
    if (result != UNZ_OK) throw EPortableUnzipException(result == UNZ_END_OF_LIST_OF_FILE ? UNZ_BADZIPFILE : result);
    unz_file_info64 info{};
    result = unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), extra.data(), extra.size(), nullptr, 0);
    if (result != UNZ_OK) throw EPortableUnzipException(result);
    name[std::min<size_t>(info.size_filename, name.size() - 1)] = '\0';
    TakeZip64Sizes(info, extra.data(), std::min<size_t>(info.size_file_extra, extra.size()));
    if (info.flag & 1) throw EKorvane("unzip error - encrypted member " + std::string(name.data()));
    if (std::strcmp(name.data(), ZipFileName) == 0) continue;
    TPortableUnzipEntry& entry = AddEntry(name.data());
    // The declared size is all that is ever allocated: a member that inflates past it is damaged.
    if (info.uncompressed_size > static_cast<uint64_t>(std::max<int64_t>(limits.MaxTotalSize - total, 0)))
      throw EKorvane("unzip error - archive unpacks to more than " + std::to_string(limits.MaxTotalSize) + " bytes");
    UnpackMember(zip, info, archive, archiveSize, decompressor.get(), entry.Data);
    total += entry.Data.GetSize();
  }
}
