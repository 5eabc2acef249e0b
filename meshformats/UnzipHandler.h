// Unpacks a ZIP archive held in a stream into named memory streams, one per member, in
// archive order. Unpacking is bounded: a member count and a total unpacked size cap guard
// against archives that expand without end, and every member's CRC is checked.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/Stream.h"
#include "meshformats/DynamicLibraryWrapper.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An unzip failure with the library's code and what it means: "unzip error #<code>, <reason>".
class EPortableUnzipException : public EKorvane {
public:
  explicit EPortableUnzipException(int code);
  int Code;
};

struct TPortableUnzipEntry {
  explicit TPortableUnzipEntry(const std::string& name) : Name(name) {}
  std::string Name;
  TMemoryStream Data;  // positioned at 0 once filled
};

class TPortableUnzipHandler {
public:
  virtual ~TPortableUnzipHandler() = default;
  int GetCount() const { return static_cast<int>(FEntries.size()); }
  TPortableUnzipEntry& GetEntry(int index) { return *FEntries.at(static_cast<size_t>(index)); }
  TPortableUnzipEntry& AddEntry(const std::string& name);

private:
  std::vector<std::unique_ptr<TPortableUnzipEntry>> FEntries;
};

// What one archive may unpack to.
struct TUnzipLimits {
  int64_t MaxMembers = 65535;
  int64_t MaxTotalSize = int64_t{2} << 30;  // 2 GiB
};

// The unzip library: minizip, which the program links, bound as library id 14 so that it is
// found like every other format library; it always loads.
class TKorvaneUnzipLibrary : public TDynamicLibraryWrapper {
public:
  static const TDynamicLibraryClass Class;
  static constexpr int32_t LibraryID = 14;
  static constexpr const char* FileName = "libminizip.so.1";
  explicit TKorvaneUnzipLibrary(const std::string& fileName);
};

// Unpacks through minizip, reading the archive from memory.
class TKorvaneUnzipHandler : public TPortableUnzipHandler {
public:
  explicit TKorvaneUnzipHandler(TStream& source, const TUnzipLimits& limits = {});
};
