/*
 * Finds the first member whose stated sizes cannot be right, reading headers only and unpacking
 * nothing. The search starts from the file's tail, where the end record gives the place and size
 * of the central directory; a ZIP64 end record, when found, overrides those values. The directory
 * is then walked entry by entry: each entry's sizes are widened from its ZIP64 extra field and
 * tested, and sizes in the member's own header are tested the same way. A file that cannot be
 * opened or parsed gives an empty name, as does one whose members all pass.
 */
#include "meshformats/ZipMemberSizes.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

constexpr uint32_t EndOfDirectorySign = 0x06054b50;
constexpr uint32_t DirectoryEntrySign = 0x02014b50;
constexpr uint32_t LocalHeaderSign = 0x04034b50;
constexpr uint32_t Zip64EndLocatorSign = 0x07064b50;
constexpr uint32_t Zip64EndSign = 0x06064b50;
constexpr uint16_t Zip64ExtraId = 0x0001;
constexpr uint32_t Wide32 = 0xFFFFFFFF;
constexpr size_t EndOfDirectorySize = 22;
constexpr size_t MaxCommentSize = 0xFFFF;
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t FlagDataDescriptor = 0x0008;

// Builds the number from its last byte down, so the bytes 50 4b 05 06 give 0x06054b50.
uint64_t Little(const unsigned char* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

bool ReadAt(std::ifstream& file, uint64_t offset, std::vector<unsigned char>& bytes, size_t count) {
  bytes.resize(count);
  // A short read leaves the stream failed, and the next seek would fail with it unless the state
  // is cleared first.
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  return static_cast<size_t>(file.gcount()) == count;
}

bool SizesFit(uint16_t method, uint64_t packed, uint64_t unpacked) {
  if (method == MethodStored) return unpacked == packed;
  // The extra packed byte leaves some slack: 10 packed bytes may state up to 11 * 1032 = 11352.
  if (method == MethodDeflated) return unpacked <= (packed + 1) * DeflateMaxRatio;
  return true;  // other methods are the unpacking library's to refuse
}

// The ZIP64 extra field replaces the sizes stated as 0xFFFFFFFF, unpacked size first.
void WidenSizes(const unsigned char* extra, size_t length, uint64_t& packed, uint64_t& unpacked) {
  size_t at = 0;
  while (at + 4 <= length) {
    const auto id = static_cast<uint16_t>(Little(extra + at, 2));
    const size_t size = static_cast<size_t>(Little(extra + at + 2, 2));
    if (at + 4 + size > length) return;
    if (id == Zip64ExtraId) {
      size_t field = at + 4;
      const size_t end = at + 4 + size;
      // The field holds only the sizes stated as 0xFFFFFFFF, so the packed size comes first when
      // the unpacked one was not widened.
      if (unpacked == Wide32 && field + 8 <= end) {
        unpacked = Little(extra + field, 8);
        field += 8;
      }
      if (packed == Wide32 && field + 8 <= end) packed = Little(extra + field, 8);
      return;
    }
    at += 4 + size;
  }
}

}  // namespace

std::string FindOversizedZipMember(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) return {};
  file.seekg(0, std::ios::end);
  const auto fileSize = static_cast<uint64_t>(file.tellg());
  if (fileSize < EndOfDirectorySize) return {};
  const uint64_t tailSize = std::min<uint64_t>(fileSize, EndOfDirectorySize + MaxCommentSize);
  std::vector<unsigned char> tail;
  if (!ReadAt(file, fileSize - tailSize, tail, static_cast<size_t>(tailSize))) return {};
  // Starts one past the last place the 22-byte record fits, as the loop steps down before it
  // looks. The loop may also end at 0 without a match, hence the second test after it.
  size_t end = tail.size() - EndOfDirectorySize + 1;
  do {
    --end;
    if (Little(&tail[end], 4) == EndOfDirectorySign) break;
  } while (end > 0);
  if (Little(&tail[end], 4) != EndOfDirectorySign) return {};
  uint64_t entries = Little(&tail[end + 10], 2);
  uint64_t directorySize = Little(&tail[end + 12], 4);
  uint64_t directoryOffset = Little(&tail[end + 16], 4);
  const uint64_t endOffset = fileSize - tailSize + end;
  std::vector<unsigned char> bytes;
  // The ZIP64 locator takes the 20 bytes right before the end record and holds the ZIP64 end
  // record's offset at byte 8.
  if (endOffset >= 20 && ReadAt(file, endOffset - 20, bytes, 20) && Little(bytes.data(), 4) == Zip64EndLocatorSign) {
    const uint64_t zip64End = Little(&bytes[8], 8);
    if (ReadAt(file, zip64End, bytes, 56) && Little(bytes.data(), 4) == Zip64EndSign) {
      entries = Little(&bytes[32], 8);
      directorySize = Little(&bytes[40], 8);
      directoryOffset = Little(&bytes[48], 8);
    }
  }
  // Subtracting from the file size cannot wrap here, where adding offset and size could; the test
  // also bounds the buffer read next.
  if (directoryOffset > fileSize || directorySize > fileSize - directoryOffset) return {};
  std::vector<unsigned char> directory;
  if (!ReadAt(file, directoryOffset, directory, static_cast<size_t>(directorySize))) return {};
  size_t at = 0;
  for (uint64_t entry = 0; entry < entries && at + 46 <= directory.size(); ++entry) {
    const unsigned char* record = &directory[at];
    if (Little(record, 4) != DirectoryEntrySign) return {};
    const auto flags = static_cast<uint16_t>(Little(record + 8, 2));
    const auto method = static_cast<uint16_t>(Little(record + 10, 2));
    uint64_t packed = Little(record + 20, 4);
    uint64_t unpacked = Little(record + 24, 4);
    const size_t nameLength = static_cast<size_t>(Little(record + 28, 2));
    const size_t extraLength = static_cast<size_t>(Little(record + 30, 2));
    const size_t commentLength = static_cast<size_t>(Little(record + 32, 2));
    const uint64_t localOffset = Little(record + 42, 4);
    if (at + 46 + nameLength + extraLength > directory.size()) return {};
    const std::string name(reinterpret_cast<const char*>(record + 46), nameLength);
    WidenSizes(record + 46 + nameLength, extraLength, packed, unpacked);
    // The test against the file size comes first, which keeps the product in SizesFit small.
    if (packed > fileSize || !SizesFit(method, packed, unpacked)) return name;
    // Without a data descriptor the member's own header states its sizes too.
    if ((flags & FlagDataDescriptor) == 0 && ReadAt(file, localOffset, bytes, 30) &&
        Little(bytes.data(), 4) == LocalHeaderSign) {
      uint64_t localPacked = Little(&bytes[18], 4);
      uint64_t localUnpacked = Little(&bytes[22], 4);
      const size_t localName = static_cast<size_t>(Little(&bytes[26], 2));
      const size_t localExtra = static_cast<size_t>(Little(&bytes[28], 2));
      std::vector<unsigned char> extra;
      if ((localPacked == Wide32 || localUnpacked == Wide32) &&
          ReadAt(file, localOffset + 30 + localName, extra, localExtra)) {
        WidenSizes(extra.data(), extra.size(), localPacked, localUnpacked);
      }
      if (localPacked > fileSize || !SizesFit(method, localPacked, localUnpacked)) return name;
    }
    // An entry with a 9-byte name, 20 bytes of extra and no comment moves on by 46 + 9 + 20 = 75
    // bytes.
    at += 46 + nameLength + extraLength + commentLength;
  }
  return {};
}
