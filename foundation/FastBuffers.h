// Two block stores that never move what they hold: fixed-size records whose addresses stay
// valid for the life of the buffer, and an in-memory stream in fixed blocks that a consumer can
// send or hash chunk by chunk in place.
#pragma once

#include "foundation/Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Record i lives in block i div recordsPerBlock at byte offset (i mod recordsPerBlock) x
// recordSize. Memory not yet handed out is zero, so every new record starts zero-filled.
// A record size or records-per-block value below 1 is taken as 1.
// Blocks are carved from larger zeroed runs, each a quarter as many blocks as the buffer already
// has (up to two megabytes), so that a buffer of many small blocks costs a few allocations, not
// one a block: a heap left fragmented by earlier buffers' blocks made that the largest cost. Runs
// of a megabyte or more are mapped on their own as large pages (see LargeBlocks.h).
class TGenericRecordBuffer {
public:
  TGenericRecordBuffer(int32_t recordSize, int32_t recordsPerBlock);
  ~TGenericRecordBuffer();
  TGenericRecordBuffer(const TGenericRecordBuffer&) = delete;
  TGenericRecordBuffer& operator=(const TGenericRecordBuffer&) = delete;

  // The next record, zero-filled.
  void* NewRecord();
  // As many NewRecord calls, block by block: the records are reached through GetRecord, so
  // that several threads can fill them afterwards. Their pages are touched here, by the calling
  // thread: large pages faulted in by several threads at once cost several times the processor
  // time, the system compacting memory for each of them.
  void NewRecords(int32_t records);
  // Makes room for records in all (Count() unchanged) in one run, for a caller that knows how
  // many records it will make.
  void Reserve(int32_t records);
  void Clear();
  // nullptr unless 0 <= index < Count().
  void* GetRecord(int32_t index) const;
  int32_t Count() const { return count; }
  int32_t RecordSize() const { return recordSize; }
  int32_t BlockCount() const { return static_cast<int32_t>(blocks.size()); }

  // The used bytes of every block in order, no header: Count() x RecordSize() bytes.
  void SaveToStream(TStream& stream) const;
  // Replaces the contents with count records read from stream (count < 0 reads none). A
  // short read raises EReadError and keeps the whole blocks read before it.
  void LoadFromStream(TStream& stream, int32_t count);

  // The largest run of blocks taken as the buffer grows, in bytes (a single block or a reserved
  // run may be larger).
  static constexpr std::size_t MaxRunBytes = std::size_t{2} << 20;

private:
  struct TRun {
    std::byte* start;
    std::size_t bytes;
    bool mapped;
  };
  std::byte* AppendBlock();
  std::size_t BlockBytes() const;
  void NewRun(std::size_t blockCount);
  void FreeRuns();

  const int32_t recordSize;
  const int32_t recordsPerBlock;
  std::vector<std::byte*> blocks;
  std::vector<TRun> runs;
  // The unused blocks of the newest run.
  std::byte* runNext = nullptr;
  std::size_t runBlocksLeft = 0;
  std::byte* currentBlock = nullptr;
  std::byte* nextFreeRecord = nullptr;
  int32_t count = 0;
  int32_t fill;
};

// A growable memory stream. Byte p lives in block p div blockSize at offset p mod blockSize;
// blocks are freed only with the stream, and blocks 0 .. size div blockSize always exist.
// A block size below 1 is taken as 1; callers pass 65536.
class TFastMemoryStream : public TStream {
public:
  explicit TFastMemoryStream(int32_t blockSize);
  ~TFastMemoryStream() override;

  int64_t GetSize() override { return size; }
  // The position as it is, also when a smaller size has left it beyond the data.
  int64_t GetPosition() override { return position; }
  // Adds blocks as needed; never frees blocks or moves the position. Negative sizes count as 0.
  void SetSize(int64_t newSize) override;
  // Raises "Negative Read Count!" or "Invalid Read Position" (position beyond the size).
  int64_t Read(void* buffer, int64_t count) override;
  // Raises "Negative Write Count!".
  int64_t Write(const void* buffer, int64_t count) override;
  // The new position is clamped to 0 .. size; seeking never grows the stream.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // The bytes from the position to the end of its block or of the data, whichever comes first;
  // advances the position past them. False (nullptr, 0) at the end.
  bool NextChunk(const std::byte*& data, int64_t& length);

  int32_t BlockCount() const { return static_cast<int32_t>(blocks.size()); }

private:
  std::vector<std::unique_ptr<std::byte[]>> blocks;
  const int32_t blockSize;
  int64_t position = 0;
  int64_t size = 0;
};
