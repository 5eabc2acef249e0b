// The abstract stream's helpers and the plain memory stream.
#include "foundation/Stream.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace {

// Builds sizing, exact-count transfers and copying out of a stream's virtual Read, Write and Seek,
// and implements those three over a byte vector. The memory stream's size is the vector's size,
// while Position moves independently and may lie past the end. Explicit resizing goes through
// ReserveBlock, which treats large blocks specially.
constexpr uintptr_t HugePageSize = uintptr_t{2} << 20;
constexpr size_t LargeBlock = size_t{8} << 20;

// Only advice: a system without transparent huge pages simply ignores it.
void AdviseHugePages(void* memory, size_t size) {
  // Start rounds up and end rounds down to 2 MiB, so only whole huge pages inside the block are
  // advised: a block from 3 to 13 MiB yields 4 to 12 MiB.
  const auto first = (reinterpret_cast<uintptr_t>(memory) + HugePageSize - 1) & ~(HugePageSize - 1);
  const auto last = (reinterpret_cast<uintptr_t>(memory) + size) & ~(HugePageSize - 1);
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void ReserveBlock(std::vector<uint8_t>& block, size_t capacity) {
  if (capacity <= block.capacity()) return;
  if (capacity < LargeBlock) {
    block.reserve(capacity);
    return;
  }
  std::vector<uint8_t> larger;
  larger.reserve(capacity);
  AdviseHugePages(larger.data(), capacity);
  // The contents fit the reserved capacity, so assign fills the advised memory instead of
  // allocating again.
  larger.assign(block.begin(), block.end());
  block.swap(larger);
}

int64_t TStream::GetSize() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    // Needed because GetSize restores the position it found, here 0, so the copy starts at the
    // first byte.
    source.SetPosition(0);
    count = source.GetSize();
  }
  constexpr int64_t kPiece = 65536;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kPiece)));
  const int64_t total = count;
  while (count > 0) {
    // A count of 150000 moves in pieces of 65536, 65536 and 18928 bytes.
    const int64_t n = std::min(count, kPiece);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    count -= n;
  }
  return total;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Negative when Position was moved past the end; the read then returns 0.
  const int64_t available = GetSize() - Position;
  if (count <= 0 || available <= 0) return 0;
  const int64_t n = std::min(count, available);
  std::memcpy(buffer, Data.data() + Position, static_cast<size_t>(n));
  Position += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Resizing also zero-fills a gap left by seeking: size 4, Position 10 and 2 bytes written give
  // size 12 with bytes 4 to 9 zero.
  if (Position + count > GetSize()) Data.resize(static_cast<size_t>(Position + count));
  std::memcpy(Data.data() + Position, buffer, static_cast<size_t>(count));
  Position += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: Position = offset; break;
    case TSeekOrigin::soCurrent: Position += offset; break;
    case TSeekOrigin::soEnd: Position = GetSize() + offset; break;
  }
  if (Position < 0) Position = 0;
  return Position;
}

void TMemoryStream::SetSize(int64_t newSize) {
  const auto size = static_cast<size_t>(std::max<int64_t>(newSize, 0));
  // Reserving first leaves resize nothing to reallocate.
  ReserveBlock(Data, size);
  Data.resize(size);
  Position = std::min(Position, GetSize());
}

void TMemoryStream::Clear() {
  Data.clear();
  Position = 0;
}
