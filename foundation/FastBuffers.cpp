// The record buffer and the block memory stream. Under AddressSanitizer the bytes of the record
// buffer's runs not yet handed out as records are marked as not in use, so that a record overrun
// into them is reported.
#include "foundation/FastBuffers.h"
#include "foundation/LargeBlocks.h"
#include "foundation/PoolPoisoning.h"
#include "foundation/ScopeGuard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

using TBlocks = std::vector<std::unique_ptr<std::byte[]>>;

// Visits the bytes position .. position + count - 1 of a block store in pieces that do not
// cross a block boundary: visit(block address, offset into the caller's buffer, length).
// Block (position + count) div blockSize must exist even when no byte of it is visited.
template <class Visit>
void ForEachPiece(const TBlocks& blocks, int32_t blockSize, int64_t position, int64_t count,
                  const Visit& visit) {
  const int64_t end = position + count;
  const auto first = static_cast<std::size_t>(position / blockSize);
  const auto last = static_cast<std::size_t>(end / blockSize);
  const int64_t offset = position % blockSize;
  if (first == last) {
    visit(blocks[first].get() + offset, 0, count);
    return;
  }
  int64_t done = blockSize - offset;
  visit(blocks[first].get() + offset, 0, done);
  for (std::size_t b = first + 1; b < last; ++b) {
    visit(blocks[b].get(), done, blockSize);
    done += blockSize;
  }
  visit(blocks[last].get(), done, end % blockSize);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

// ---- TGenericRecordBuffer -----------------------------------------------------------------

TGenericRecordBuffer::TGenericRecordBuffer(int32_t recordSize, int32_t recordsPerBlock)
    : recordSize(std::max(1, recordSize)), recordsPerBlock(std::max(1, recordsPerBlock)),
      fill(this->recordsPerBlock) {}

TGenericRecordBuffer::~TGenericRecordBuffer() { FreeRuns(); }

std::size_t TGenericRecordBuffer::BlockBytes() const {
  return static_cast<std::size_t>(recordSize) * static_cast<std::size_t>(recordsPerBlock);
}

void TGenericRecordBuffer::NewRun(std::size_t blockCount) {
  const std::size_t bytes = blockCount * BlockBytes();
  runs.reserve(runs.size() + 1);
  std::byte* start = nullptr;
  bool mapped = false;
  if (bytes >= largeblocks::LargeBlock) {
    // Fresh pages read as zero.
    start = static_cast<std::byte*>(largeblocks::MapLarge(bytes));
    mapped = start != nullptr;
  }
  // calloc: a fresh mapping comes zeroed without being written.
  if (start == nullptr) start = static_cast<std::byte*>(std::calloc(blockCount, BlockBytes()));
  if (start == nullptr) throw std::bad_alloc();
  runs.push_back({start, bytes, mapped});
  poolpoisoning::Hold(start, bytes);
  runNext = start;
  runBlocksLeft = blockCount;
}

void TGenericRecordBuffer::FreeRuns() {
  for (const TRun& run : runs) {
    poolpoisoning::HandOut(run.start, run.bytes);
    if (run.mapped) largeblocks::UnmapLarge(run.start, run.bytes);
    else std::free(run.start);
  }
  runs.clear();
  runNext = nullptr;
  runBlocksLeft = 0;
}

std::byte* TGenericRecordBuffer::AppendBlock() {
  if (runBlocksLeft == 0) {
    // A quarter of the blocks so far: at most a quarter more memory than the records need.
    NewRun(std::clamp<std::size_t>(blocks.size() / 4, 1,
                                   std::max<std::size_t>(1, MaxRunBytes / BlockBytes())));
  }
  blocks.push_back(runNext);
  currentBlock = runNext;
  runNext += BlockBytes();
  --runBlocksLeft;
  return currentBlock;
}

void TGenericRecordBuffer::Reserve(int32_t records) {
  const auto needed = static_cast<std::size_t>(
      (int64_t{std::max(records, 0)} + recordsPerBlock - 1) / recordsPerBlock);
  // The blocks handed out and the rest of the newest run; what that run lacks comes in one new
  // run, the old run's rest left unused.
  if (needed <= blocks.size() + runBlocksLeft) return;
  NewRun(needed - blocks.size());
  blocks.reserve(needed);
}

void* TGenericRecordBuffer::NewRecord() {
  if (fill >= recordsPerBlock) {
    nextFreeRecord = AppendBlock();
    fill = 0;
  }
  std::byte* record = nextFreeRecord;
  poolpoisoning::HandOut(record, static_cast<std::size_t>(recordSize));
  ++count;
  ++fill;
  nextFreeRecord += recordSize;
  return record;
}

void TGenericRecordBuffer::NewRecords(int32_t records) {
  while (records > 0) {
    if (fill >= recordsPerBlock) {
      nextFreeRecord = AppendBlock();
      fill = 0;
    }
    const int32_t taken = std::min(records, recordsPerBlock - fill);
    const std::size_t bytes = static_cast<std::size_t>(taken) * recordSize;
    poolpoisoning::HandOut(nextFreeRecord, bytes);
    // Fresh pages are faulted in here, one after another, by writing the zero they hold.
    for (std::size_t at = 0; at < bytes;
         at += largeblocks::SmallPage - reinterpret_cast<uintptr_t>(nextFreeRecord + at) %
                                           largeblocks::SmallPage)
      *static_cast<volatile std::byte*>(nextFreeRecord + at) = std::byte{0};
    count += taken;
    fill += taken;
    nextFreeRecord += static_cast<std::ptrdiff_t>(taken) * recordSize;
    records -= taken;
  }
}

void TGenericRecordBuffer::Clear() {
  blocks.clear();
  FreeRuns();
  currentBlock = nullptr;
  nextFreeRecord = nullptr;
  count = 0;
  fill = recordsPerBlock;
}

void* TGenericRecordBuffer::GetRecord(int32_t index) const {
  if (index < 0 || index >= count) return nullptr;
  return blocks[static_cast<std::size_t>(index / recordsPerBlock)] +
         static_cast<std::ptrdiff_t>(index % recordsPerBlock) * recordSize;
}

void TGenericRecordBuffer::SaveToStream(TStream& stream) const {
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const int64_t records =
        std::min<int64_t>(recordsPerBlock, count - static_cast<int64_t>(b) * recordsPerBlock);
    stream.WriteBuffer(blocks[b], records * recordSize);
  }
}

void TGenericRecordBuffer::LoadFromStream(TStream& stream, int32_t count) {
  Clear();
  count = std::max(0, count);
  const int32_t wholeBlocks = count / recordsPerBlock;
  const int32_t rest = count % recordsPerBlock;
  // A short read keeps the whole blocks before it, so that the buffer stays consistent.
  const auto readBlock = [&](int32_t records) {
    std::byte* block = AppendBlock();
    TScopeGuard dropBlock([this, block] {
      // The block goes back to its run cleared, as the next block to hand out.
      poolpoisoning::HandOut(block, BlockBytes());
      std::memset(block, 0, BlockBytes());
      poolpoisoning::Hold(block, BlockBytes());
      runNext = block;
      ++runBlocksLeft;
      blocks.pop_back();
      currentBlock = blocks.empty() ? nullptr : blocks.back();
      nextFreeRecord = nullptr;
      this->count = BlockCount() * recordsPerBlock;
      fill = recordsPerBlock;
    });
    poolpoisoning::HandOut(block, static_cast<std::size_t>(records) * recordSize);
    stream.ReadBuffer(block, static_cast<int64_t>(records) * recordSize);
    dropBlock.Dismiss();
    return block;
  };
  for (int32_t b = 0; b < wholeBlocks; ++b) {
    readBlock(recordsPerBlock);
    this->count += recordsPerBlock;
  }
  if (rest > 0) {
    std::byte* block = readBlock(rest);
    const std::ptrdiff_t used = static_cast<std::ptrdiff_t>(rest) * recordSize;
    nextFreeRecord = block + used;
    fill = rest;
  }
  this->count = count;
}

// ---- TFastMemoryStream --------------------------------------------------------------------

TFastMemoryStream::TFastMemoryStream(int32_t blockSize) : blockSize(std::max(1, blockSize)) {}

TFastMemoryStream::~TFastMemoryStream() = default;

// New blocks are cleared so that bytes the stream never wrote (after a size change) read as
// zero rather than as left-over heap contents.
void TFastMemoryStream::SetSize(int64_t newSize) {
  newSize = std::max<int64_t>(0, newSize);
  const auto needed = static_cast<std::size_t>(newSize / blockSize) + 1;
  while (blocks.size() < needed)
    blocks.push_back(std::make_unique<std::byte[]>(static_cast<std::size_t>(blockSize)));
  size = newSize;
}

int64_t TFastMemoryStream::Read(void* buffer, int64_t count) {
  if (count < 0) throw EKorvane("Negative Read Count!");
  if (position < 0 || position > size) throw EKorvane("Invalid Read Position");
  const int64_t n = std::min(count, size - position);
  if (n > 0) {
    auto* target = static_cast<std::byte*>(buffer);
    ForEachPiece(blocks, blockSize, position, n,
                 [target](const std::byte* block, int64_t offset, int64_t length) {
                   std::memcpy(target + offset, block, static_cast<std::size_t>(length));
                 });
  }
  position += n;
  return n;
}

int64_t TFastMemoryStream::Write(const void* buffer, int64_t count) {
  if (count == 0) return 0;
  if (count < 0) throw EKorvane("Negative Write Count!");
  if (count > std::numeric_limits<int64_t>::max() - position) throw std::bad_alloc();
  if (position + count > size) SetSize(position + count);
  const auto* source = static_cast<const std::byte*>(buffer);
  ForEachPiece(blocks, blockSize, position, count,
               [source](std::byte* block, int64_t offset, int64_t length) {
                 std::memcpy(block, source + offset, static_cast<std::size_t>(length));
               });
  position += count;
  return count;
}

int64_t TFastMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = position;
  if (origin == TSeekOrigin::soEnd) base = size;
  position = std::clamp<int64_t>(SaturatingAdd(base, offset), 0, size);
  return position;
}

bool TFastMemoryStream::NextChunk(const std::byte*& data, int64_t& length) {
  if (position >= size) {
    data = nullptr;
    length = 0;
    return false;
  }
  const int64_t offset = position % blockSize;
  data = blocks[static_cast<std::size_t>(position / blockSize)].get() + offset;
  length = std::min<int64_t>(blockSize - offset, size - position);
  position += length;
  return true;
}
