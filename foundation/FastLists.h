// Growable lists and stacks that keep their entries in fixed-size blocks: appending never
// moves what is stored, so the mesh code can hold on to entry and block addresses. Also the
// packed bit array of face selections and a plain integer list.
#pragma once

#include "foundation/VectorTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Entries of one size in blocks of one size; every block is zero-filled when allocated.
// Entry i lives in block i div B at position i mod B.
class TFastBlockList {
public:
  void Clear();
  int32_t Count() const { return count; }
  int32_t BlockCount() const { return static_cast<int32_t>(blocks.size()); }

protected:
  TFastBlockList(int32_t entrySize, int32_t entriesPerBlock);
  ~TFastBlockList();
  TFastBlockList(const TFastBlockList&) = delete;
  TFastBlockList& operator=(const TFastBlockList&) = delete;

  // Address of a new entry at the end, opening a block when the current one is full.
  std::byte* Append();
  // Address of entry index; raises "invalid array index" unless 0 <= index < count.
  std::byte* At(int32_t index) const;
  void Resize(int32_t n);
  // Address of entry index without the range check, for loops that stay inside the list.
  std::byte* Slot(int32_t index) const;
  std::byte* Block(int32_t block) const { return blocks[static_cast<std::size_t>(block)].get(); }
  // Entries used in block b: B for every block but the last, fill for the last.
  int32_t EntriesInBlock(int32_t block) const;

  const int32_t entrySize;
  const int32_t entriesPerBlock;

private:
  std::vector<std::unique_ptr<std::byte[]>> blocks;
  std::byte* currentBlock = nullptr;
  int32_t count = 0;
  int32_t fill;
};

// Signed 32-bit integers, 1024 per block.
class TFastIntegerList : public TFastBlockList {
public:
  TFastIntegerList();
  void Add(int32_t value);
  int32_t Get(int32_t index) const;
  void Put(int32_t index, int32_t value);
  // n <= 0 clears; growing adds zero entries, shrinking frees surplus blocks from the end.
  void SetCount(int32_t n);
  // Quicksort, not stable.
  void Sort(bool descending);
};

// Returns a negative number when a comes before b, 0 when equal, positive after.
using TPointerCompare = std::function<int32_t(void* a, void* b)>;

// Pointers, a block size fixed at creation (1 when the size given is 0 or less).
class TFastPointerList : public TFastBlockList {
public:
  explicit TFastPointerList(int32_t entriesPerBlock);
  void Add(void* value);
  void* Get(int32_t index) const;
  void Put(int32_t index, void* value);
  void SetCount(int32_t n);
  // Quicksort by compare, ascending, not stable.
  void Sort(const TPointerCompare& compare);
  // Bytes held by the blocks.
  int64_t MemoryUsed() const;
};

class TFastVectorList;

// Draws a vector list straight from its blocks; the renderer supplies the graphics calls.
// The list decides what is drawn, block by block, between one BeginArrays and one EndArrays.
class IFastVectorListDrawer {
public:
  enum class TPrimitive { Points, Lines };

  // Sets up client-side arrays: vertices only, or vertices with interleaved normals
  // (vertex, normal, vertex, normal, … with a stride of 24 bytes).
  virtual void BeginArrays(bool withNormals) = 0;
  // Draws vertexCount vertices starting at block (stride 12 bytes, 24 with normals).
  virtual void DrawArrays(const TVector3f* block, int32_t vertexCount, TPrimitive primitive,
                          bool withNormals) = 0;
  virtual void EndArrays(bool withNormals) = 0;
  virtual ~IFastVectorListDrawer() = default;
};

// Vectors of three singles, 768 per block: a multiple of 2 and of 4, so that pairs drawn as
// lines and the four-vector groups of AddLineWithNormal never straddle two blocks.
class TFastVectorList : public TFastBlockList {
public:
  TFastVectorList();
  void Add(const TVector3f& value);
  void Get(int32_t index, TVector3f& value) const;
  // Appends a, n, b, n with n = (-(b.y - a.y), b.x - a.x, b.z - a.z) scaled to unit length,
  // or nothing when that length (the segment's) is 0.001 or less.
  void AddLineWithNormal(const TVector3f& a, const TVector3f& b);
  void DrawPoints(IFastVectorListDrawer& drawer) const;
  void DrawLines(IFastVectorListDrawer& drawer, bool alsoPoints) const;
  // For a list filled by AddLineWithNormal.
  void DrawLinesWithNormals(IFastVectorListDrawer& drawer) const;
};

// Singles, 1024 per block.
class TFastFloatList : public TFastBlockList {
public:
  TFastFloatList();
  void Add(float value);
  float Get(int32_t index) const;
};

// Entries of one size in blocks that popping never frees: pushes after pops reuse them.
class TFastStackBlocks {
public:
  bool IsEmpty() const;
  int32_t Count() const;
  int32_t BlockCount() const { return static_cast<int32_t>(blocks.size()); }

protected:
  TFastStackBlocks(int32_t entrySize, int32_t entriesPerBlock);
  ~TFastStackBlocks();
  TFastStackBlocks(const TFastStackBlocks&) = delete;
  TFastStackBlocks& operator=(const TFastStackBlocks&) = delete;

  std::byte* PushSlot();
  // Raises "tried to pop from empty stack".
  const std::byte* PopSlot();

private:
  const int32_t entrySize;
  const int32_t entriesPerBlock;
  std::byte* currentBlock = nullptr;
  std::vector<std::unique_ptr<std::byte[]>> blocks;
  int32_t fill;
  int32_t currentBlockIndex = -1;
};

// Stack of pointers. An entries-per-block value below 1 is taken as 1.
class TFastStack : public TFastStackBlocks {
public:
  explicit TFastStack(int32_t entriesPerBlock);
  void Push(void* value);
  void* Pop();
};

// Stack of signed 32-bit integers. An entries-per-block value below 1 is taken as 1.
class TFastIntegerStack : public TFastStackBlocks {
public:
  explicit TFastIntegerStack(int32_t entriesPerBlock);
  void Push(int32_t value);
  int32_t Pop();
};

// Bits packed in 32-bit words; bit i is bit i mod 32 (from the least significant) of word
// i div 32. The size is rounded up to whole words and every bit of the last word counts.
class TPackedBitArray {
public:
  explicit TPackedBitArray(uint32_t bits);
  // Keeps the bits of the words that remain; added words are clear.
  void SetSize(uint32_t bits);
  // Both raise "invalid bit index" when index >= the capacity.
  bool GetBit(uint32_t index) const;
  void SetBit(uint32_t index, bool value);
  void ClearAll();
  // Bits equal to value over the whole capacity.
  uint64_t CountValue(bool value) const;
  uint64_t Capacity() const { return static_cast<uint64_t>(words.size()) * 32; }
  uint32_t WordCount() const { return static_cast<uint32_t>(words.size()); }
  const uint32_t* Words() const { return words.data(); }
  uint32_t* Words() { return words.data(); }

private:
  std::vector<uint32_t> words;
};

// A plain growable list of signed 32-bit integers; an index outside the list raises
// "List index out of bounds (<index>)".
class TIntegerList {
public:
  int32_t Add(int32_t value);
  int32_t Get(int32_t index) const;
  void Put(int32_t index, int32_t value);
  int32_t Count() const { return static_cast<int32_t>(items.size()); }
  void Clear() { items.clear(); }

private:
  std::vector<int32_t> items;
};
