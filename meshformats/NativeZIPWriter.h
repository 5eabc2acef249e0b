// Packs streams into a ZIP archive written into a seekable target: each added stream is one
// entry, deflated (raw deflate) or stored; sizes and CRC are patched into the local header
// after the data, so no data descriptors are used. What the classic 32-bit sizes and offsets
// or the 16-bit entry count cannot hold goes into ZIP64 records; smaller archives have none.
#pragma once

#include "foundation/Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TProgressHandler;

// A calendar date and wall-clock time, as given to an entry.
struct TZipDateTime {
  int Year = 1980;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

// The local date and time now.
TZipDateTime ZipLocalNow();

// The MS-DOS time and date of a date-time; years outside 1980..2099 give 0 for both.
void ZipDosDateTime(const TZipDateTime& dateTime, uint16_t& time, uint16_t& date);

// The CRC-32 of the bytes continued from a running value (start 0); no buffer gives 0.
uint32_t UpdateZipCRC32(uint32_t crc, const void* buffer, int64_t length);

struct TZipCreatorEntry {
  std::string Name;
  uint32_t CRC32 = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint64_t Offset = 0;
  // Both sizes are in ZIP64 extra fields: decided before the data is written, from the worst
  // size the source's size can give.
  bool Zip64 = false;
};

class TPortableZIPWriter {
public:
  virtual ~TPortableZIPWriter() = default;
  virtual void AddFile(TStream& source, const std::string& name, const TZipDateTime& dateTime,
                       TProgressHandler* progress) = 0;
};

class TNativeZIPWriter : public TPortableZIPWriter {
public:
  // Remembers the target's position as the start of the archive; writes nothing.
  TNativeZIPWriter(TStream& target, bool ownsTarget, bool compress);
  // Frees an owned target. An unfinished archive is finished here only on a best-effort
  // basis; callers finish explicitly to see errors.
  ~TNativeZIPWriter() override;

  void AddFile(TStream& source, const std::string& name, const TZipDateTime& dateTime,
               TProgressHandler* progress) override;
  // Writes the central directory and the end record; later calls do nothing.
  void Finish();

  int GetEntryCount() const { return static_cast<int>(FEntries.size()); }
  const TZipCreatorEntry& GetEntry(int index) const { return *FEntries.at(static_cast<size_t>(index)); }
  bool IsFinished() const { return FFinished; }

private:
  TStream* FTarget;
  bool FOwnsTarget;
  int64_t FStart;
  std::vector<std::unique_ptr<TZipCreatorEntry>> FEntries;
  bool FFinished = false;
  bool FCompress;
  std::vector<uint8_t> FInput;
  std::vector<uint8_t> FOutput;
};
