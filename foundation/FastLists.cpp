// Block lists, block stacks, the packed bit array and the integer list.
#include "foundation/FastLists.h"

#include "foundation/KorvaneException.h"
#include "foundation/ScopeGuard.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace {

// At four bytes an entry, 1024 integers or floats make a block of 4096 bytes.
constexpr int32_t IntegersPerBlock = 1024;
constexpr int32_t VectorsPerBlock = 768;
constexpr int32_t FloatsPerBlock = 1024;

// Quicksort over lo..hi with the entry in the middle as pivot (read once). at(i) returns a
// reference to entry i; before(a, b) is true when a sorts before b. The inner scans are kept
// inside lo..hi, which a consistent order never leaves anyway, so that a compare method that
// contradicts itself cannot send them past the ends. The smaller part is sorted by recursion
// and the larger by the loop, which keeps the stack shallow; the parts are independent, so
// the result is the same in either order.
template <class T, class At, class Before>
void QuickSort(const At& at, int32_t lo, int32_t hi, const Before& before) {
  while (lo < hi) {
    int32_t i = lo;
    int32_t j = hi;
    // The pivot is a copy because the swaps below may move the entry it came from; a reference
    // would change value in mid-partition.
    const T pivot = at(lo + (hi - lo) / 2);
    do {
      while (i < hi && before(at(i), pivot)) ++i;
      while (j > lo && before(pivot, at(j))) --j;
      // The test includes i == j so that both indexes step past a lone middle entry and the loop
      // ends. With 3, 1, 2 the pivot is 1: i stays at 0, j stops at 1, the swap gives 1, 3, 2, and
      // the scans leave with i = 1 and j = 0.
      if (i <= j) {
        std::swap(at(i), at(j));
        ++i;
        --j;
      }
    } while (i <= j);
    // Now lo..j and i..hi remain to be sorted; an entry left between them is already in its place.
    // Continuing the example, lo..j holds one entry, so the loop goes on with 1..2.
    if (j - lo < hi - i) {
      if (lo < j) QuickSort<T>(at, lo, j, before);
      lo = i;
    } else {
      if (i < hi) QuickSort<T>(at, i, hi, before);
      hi = j;
    }
  }
}

std::unique_ptr<std::byte[]> NewClearedBlock(std::size_t bytes) {
  // make_unique value-initialises the array, which is where the zero fill comes from.
  return std::make_unique<std::byte[]>(bytes);
}

std::size_t WordsFor(uint32_t bits) {
  // The sum is widened to 64 bits because adding 31 to a size near the top of the 32-bit range
  // would wrap to a tiny one. 33 bits give 64 / 32 = 2 words, and 0 bits give none.
  return static_cast<std::size_t>((static_cast<uint64_t>(bits) + 31) / 32);
}

// The index error of the plain integer list.
[[noreturn]] void RaiseListIndexError(int32_t index) {
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room.
  // to_chars writes no terminator, hence the string built from two pointers.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  throw EKorvane("List index out of bounds (" + std::string(digits, end) + ")");
}

}  // namespace

// ---- TFastBlockList -----------------------------------------------------------------------

TFastBlockList::TFastBlockList(int32_t entrySize, int32_t entriesPerBlock)
    : entrySize(entrySize), entriesPerBlock(std::max(1, entriesPerBlock)),
      fill(this->entriesPerBlock) {}

TFastBlockList::~TFastBlockList() = default;

// Frees every block, so entry and block addresses obtained earlier are dead afterwards.
void TFastBlockList::Clear() {
  blocks.clear();
  currentBlock = nullptr;
  count = 0;
  // A full fill with no block is the state of a new list: it makes the next Append open a block
  // instead of writing through the null currentBlock.
  fill = entriesPerBlock;
}

std::byte* TFastBlockList::Append() {
  if (fill >= entriesPerBlock) {
    // The block is stored before currentBlock, fill and count change, so an allocation that throws
    // leaves the list as it was.
    blocks.push_back(NewClearedBlock(static_cast<std::size_t>(entrySize) *
                                     static_cast<std::size_t>(entriesPerBlock)));
    currentBlock = blocks.back().get();
    fill = 0;
  }
  std::byte* entry = currentBlock + static_cast<std::ptrdiff_t>(fill) * entrySize;
  ++fill;
  ++count;
  return entry;
}

std::byte* TFastBlockList::At(int32_t index) const {
  if (index < 0 || index >= count) throw EKorvane("invalid array index");
  return Slot(index);
}

// With 768 entries of 12 bytes per block, index 770 is block 1, position 2, byte offset 24.
std::byte* TFastBlockList::Slot(int32_t index) const {
  return Block(index / entriesPerBlock) +
         static_cast<std::ptrdiff_t>(index % entriesPerBlock) * entrySize;
}

void TFastBlockList::Resize(int32_t n) {
  if (n <= 0) {
    Clear();
    return;
  }
  // Rounds up to whole blocks, in 64 bits so that a large n cannot overflow: with 1024 per block,
  // 2048 entries need 2 blocks and 2049 need 3.
  const auto blockCount = static_cast<std::size_t>(
      (static_cast<int64_t>(n) + entriesPerBlock - 1) / entriesPerBlock);
  const std::size_t before = blocks.size();
  // If an allocation in the loop throws, the blocks added so far are dropped again, so that the
  // block count still fits the unchanged count and fill.
  TScopeGuard dropNewBlocks([this, before] { blocks.resize(before); });
  while (blocks.size() < blockCount)
    blocks.push_back(NewClearedBlock(static_cast<std::size_t>(entrySize) *
                                     static_cast<std::size_t>(entriesPerBlock)));
  dropNewBlocks.Dismiss();
  // Only shrinking has an effect here; after growing, the size already matches.
  blocks.resize(blockCount);
  currentBlock = blocks.back().get();
  count = n;
  // A last block that is exactly full must read as full, not as 0: n = 2048 gives 1024, so the
  // next Append opens a block, while n = 2049 gives 1.
  fill = n % entriesPerBlock == 0 ? entriesPerBlock : n % entriesPerBlock;
}

int32_t TFastBlockList::EntriesInBlock(int32_t block) const {
  return block + 1 < BlockCount() ? entriesPerBlock : fill;
}

// ---- TFastIntegerList ---------------------------------------------------------------------

TFastIntegerList::TFastIntegerList() : TFastBlockList(sizeof(int32_t), IntegersPerBlock) {}

void TFastIntegerList::Add(int32_t value) { std::memcpy(Append(), &value, sizeof value); }

int32_t TFastIntegerList::Get(int32_t index) const {
  int32_t value;
  std::memcpy(&value, At(index), sizeof value);
  return value;
}

void TFastIntegerList::Put(int32_t index, int32_t value) {
  std::memcpy(At(index), &value, sizeof value);
}

void TFastIntegerList::SetCount(int32_t n) { Resize(n); }

void TFastIntegerList::Sort(bool descending) {
  if (Count() <= 0) return;
  // Slot can skip the range check because the sort stays within 0..Count() - 1. Entries are
  // swapped by index, so the order runs across block borders.
  const auto at = [this](int32_t i) -> int32_t& { return *reinterpret_cast<int32_t*>(Slot(i)); };
  if (descending)
    QuickSort<int32_t>(at, 0, Count() - 1, [](int32_t a, int32_t b) { return a > b; });
  else
    QuickSort<int32_t>(at, 0, Count() - 1, [](int32_t a, int32_t b) { return a < b; });
}

// ---- TFastPointerList ---------------------------------------------------------------------

TFastPointerList::TFastPointerList(int32_t entriesPerBlock)
    : TFastBlockList(sizeof(void*), entriesPerBlock) {}

void TFastPointerList::Add(void* value) { std::memcpy(Append(), &value, sizeof value); }

void* TFastPointerList::Get(int32_t index) const {
  void* value;
  std::memcpy(&value, At(index), sizeof value);
  return value;
}

void TFastPointerList::Put(int32_t index, void* value) {
  std::memcpy(At(index), &value, sizeof value);
}

void TFastPointerList::SetCount(int32_t n) { Resize(n); }

void TFastPointerList::Sort(const TPointerCompare& compare) {
  if (Count() <= 0) return;
  const auto at = [this](int32_t i) -> void*& { return *reinterpret_cast<void**>(Slot(i)); };
  QuickSort<void*>(at, 0, Count() - 1, [&compare](void* a, void* b) { return compare(a, b) < 0; });
}

// Counts whole blocks, used or not: 101 pointers at 100 per block are 2 * 100 * 8 = 1600 bytes
// where a pointer takes 8.
int64_t TFastPointerList::MemoryUsed() const {
  return static_cast<int64_t>(BlockCount()) * entriesPerBlock * static_cast<int64_t>(sizeof(void*));
}

// ---- TFastVectorList ----------------------------------------------------------------------

TFastVectorList::TFastVectorList() : TFastBlockList(sizeof(TVector3f), VectorsPerBlock) {}

void TFastVectorList::Add(const TVector3f& value) {
  std::memcpy(Append(), &value, sizeof value);
}

void TFastVectorList::Get(int32_t index, TVector3f& value) const {
  std::memcpy(&value, At(index), sizeof value);
}

void TFastVectorList::AddLineWithNormal(const TVector3f& a, const TVector3f& b) {
  // For (0,0,0) to (3,4,0) this is (-4,3,0) of length 5, which becomes (-0.8,0.6,0). Changing a
  // sign or swapping components leaves the length equal to the segment's.
  TVector3f n{-(b.y - a.y), b.x - a.x, b.z - a.z};
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // Compared as the constant is written, not rounded to a single.
  if (0.001 >= static_cast<double>(length)) return;
  // Reached only past the length test, so a segment of zero length never gets to the division.
  const float scale = 1.0f / length;
  n = {n.x * scale, n.y * scale, n.z * scale};
  // The normal goes in once per end point because the drawer reads vertex and normal as
  // interleaved pairs. DrawLinesWithNormals depends on this order and on nothing else being added
  // to the list.
  Add(a);
  Add(n);
  Add(b);
  Add(n);
}

void TFastVectorList::DrawPoints(IFastVectorListDrawer& drawer) const {
  // An empty list makes no drawer calls at all, not even BeginArrays.
  if (Count() == 0) return;
  drawer.BeginArrays(false);
  for (int32_t b = 0; b < BlockCount(); ++b)
    drawer.DrawArrays(reinterpret_cast<const TVector3f*>(Block(b)), EntriesInBlock(b),
                      IFastVectorListDrawer::TPrimitive::Points, false);
  drawer.EndArrays(false);
}

void TFastVectorList::DrawLines(IFastVectorListDrawer& drawer, bool alsoPoints) const {
  if (Count() == 0) return;
  drawer.BeginArrays(false);
  // Points follow the lines of the same block, so both passes share one BeginArrays and EndArrays
  // pair.
  for (int32_t b = 0; b < BlockCount(); ++b) {
    const auto* block = reinterpret_cast<const TVector3f*>(Block(b));
    drawer.DrawArrays(block, EntriesInBlock(b), IFastVectorListDrawer::TPrimitive::Lines, false);
    if (alsoPoints)
      drawer.DrawArrays(block, EntriesInBlock(b), IFastVectorListDrawer::TPrimitive::Points,
                        false);
  }
  drawer.EndArrays(false);
}

void TFastVectorList::DrawLinesWithNormals(IFastVectorListDrawer& drawer) const {
  if (Count() == 0) return;
  drawer.BeginArrays(true);
  // Every second entry is a normal, so the vertex count is half the entries: a full block of 768
  // holds 384 vertices, or 192 lines.
  for (int32_t b = 0; b < BlockCount(); ++b)
    drawer.DrawArrays(reinterpret_cast<const TVector3f*>(Block(b)), EntriesInBlock(b) / 2,
                      IFastVectorListDrawer::TPrimitive::Lines, true);
  drawer.EndArrays(true);
}

// ---- TFastFloatList -----------------------------------------------------------------------

TFastFloatList::TFastFloatList() : TFastBlockList(sizeof(float), FloatsPerBlock) {}

void TFastFloatList::Add(float value) { std::memcpy(Append(), &value, sizeof value); }

float TFastFloatList::Get(int32_t index) const {
  float value;
  std::memcpy(&value, At(index), sizeof value);
  return value;
}

// ---- Stacks -------------------------------------------------------------------------------

TFastStackBlocks::TFastStackBlocks(int32_t entrySize, int32_t entriesPerBlock)
    : entrySize(entrySize), entriesPerBlock(std::max(1, entriesPerBlock)),
      fill(this->entriesPerBlock) {}

TFastStackBlocks::~TFastStackBlocks() = default;

// Empty has two forms: index -1 before the first push, and block 0 with fill 0 after popping
// everything. Fill 0 in a later block is not empty, as the blocks before it are full.
bool TFastStackBlocks::IsEmpty() const {
  return !(currentBlockIndex > 0 || (currentBlockIndex == 0 && fill > 0));
}

int32_t TFastStackBlocks::Count() const {
  // With 100 entries per block, index 2 and fill 5 give 205.
  return blocks.empty() ? 0 : currentBlockIndex * entriesPerBlock + fill;
}

std::byte* TFastStackBlocks::PushSlot() {
  if (fill >= entriesPerBlock) {
    // A block left over from earlier pops is taken before a new one is allocated.
    if (currentBlockIndex + 1 < BlockCount()) {
      ++currentBlockIndex;
    } else {
      // Stack blocks are not cleared, so a slot holds no meaningful value until the caller of
      // PushSlot has written it.
      blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(
          static_cast<std::size_t>(entrySize) * static_cast<std::size_t>(entriesPerBlock)));
      currentBlockIndex = BlockCount() - 1;
    }
    currentBlock = blocks[static_cast<std::size_t>(currentBlockIndex)].get();
    fill = 0;
  }
  std::byte* slot = currentBlock + static_cast<std::ptrdiff_t>(fill) * entrySize;
  ++fill;
  return slot;
}

// The address returned stays in a block that is kept, but the next push writes to the same slot,
// so callers copy the value out at once.
const std::byte* TFastStackBlocks::PopSlot() {
  if (IsEmpty()) throw EKorvane("tried to pop from empty stack");
  // Stepping back a block waits until another entry is wanted from it. Popping the first entry of
  // block 1 leaves index 1 and fill 0; the next pop moves to block 0 and takes its last entry.
  if (fill <= 0) {
    --currentBlockIndex;
    currentBlock = blocks[static_cast<std::size_t>(currentBlockIndex)].get();
    fill = entriesPerBlock;
  }
  --fill;
  return currentBlock + static_cast<std::ptrdiff_t>(fill) * entrySize;
}

TFastStack::TFastStack(int32_t entriesPerBlock)
    : TFastStackBlocks(sizeof(void*), entriesPerBlock) {}

void TFastStack::Push(void* value) { std::memcpy(PushSlot(), &value, sizeof value); }

void* TFastStack::Pop() {
  void* value;
  std::memcpy(&value, PopSlot(), sizeof value);
  return value;
}

TFastIntegerStack::TFastIntegerStack(int32_t entriesPerBlock)
    : TFastStackBlocks(sizeof(int32_t), entriesPerBlock) {}

void TFastIntegerStack::Push(int32_t value) { std::memcpy(PushSlot(), &value, sizeof value); }

int32_t TFastIntegerStack::Pop() {
  int32_t value;
  std::memcpy(&value, PopSlot(), sizeof value);
  return value;
}

// ---- TPackedBitArray ----------------------------------------------------------------------

TPackedBitArray::TPackedBitArray(uint32_t bits) : words(WordsFor(bits), 0u) {}

void TPackedBitArray::SetSize(uint32_t bits) { words.resize(WordsFor(bits), 0u); }

bool TPackedBitArray::GetBit(uint32_t index) const {
  // The limit is the rounded capacity, not the size asked for: an array made for 33 bits accepts
  // indexes up to 63.
  if (index >= Capacity()) throw EKorvane("invalid bit index");
  return (words[index / 32] >> (index % 32) & 1u) != 0;
}

void TPackedBitArray::SetBit(uint32_t index, bool value) {
  if (index >= Capacity()) throw EKorvane("invalid bit index");
  uint32_t& word = words[index / 32];
  // Index 37 is bit 5 of word 1, so the mask is 32.
  const uint32_t mask = 1u << (index % 32);
  if (((word & mask) != 0) != value) word ^= mask;
}

void TPackedBitArray::ClearAll() { std::fill(words.begin(), words.end(), 0u); }

uint64_t TPackedBitArray::CountValue(bool value) const {
  uint64_t ones = 0;
  for (const uint32_t word : words) ones += static_cast<uint64_t>(std::popcount(word));
  // Clear bits are found by subtraction, so the padding of the last word counts among them: 33
  // bits asked for with 3 set give 64 - 3 = 61.
  return value ? ones : Capacity() - ones;
}

// ---- TIntegerList -------------------------------------------------------------------------

int32_t TIntegerList::Add(int32_t value) {
  items.push_back(value);
  // The result is the index of the new entry, 0 for the first.
  return Count() - 1;
}

int32_t TIntegerList::Get(int32_t index) const {
  // Checked while the index is still signed, before the cast below would turn a negative one into
  // a huge position.
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items[static_cast<std::size_t>(index)];
}

void TIntegerList::Put(int32_t index, int32_t value) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items[static_cast<std::size_t>(index)] = value;
}
