// GMP's memory functions, the signs of GMP numbers and the rational buffer of the
// self-intersection search.
#include "geometry2d/GMP.h"

#include "foundation/PoolPoisoning.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// Blocks of one, two and three limbs. Under AddressSanitizer a pooled block is marked as not in
// use until it is handed out again: a block given back twice is reported where it happens.
constexpr size_t PooledLimbs = 3;

std::atomic<int64_t> AllocatedBytes{0};

struct TFreeBlock {
  TFreeBlock* Next;
};

// A thread's free lists. Trivially destructible and zero at the thread's start, so that GMP
// calls made on the thread after its destructors have run (GMP numbers of other libraries that
// are cleared at exit) still find it, Closed, and pass their blocks straight through.
struct TThreadPools {
  TFreeBlock* Free[PooledLimbs];
  bool Registered;
  bool Closed;
};

thread_local TThreadPools Pools{};

// Gives the thread's pooled blocks back to the memory manager when the thread ends.
struct TThreadPoolsOwner {
  TThreadPoolsOwner() { Pools.Registered = true; }
  ~TThreadPoolsOwner() {
    Pools.Closed = true;
    for (TFreeBlock*& list : Pools.Free) {
      while (list != nullptr) {
        poolpoisoning::HandOut(list, sizeof(TFreeBlock));
        TFreeBlock* next = list->Next;
        std::free(list);
        list = next;
      }
    }
  }
};

// The pool of a block size, or -1 for the sizes the memory manager serves.
int PoolOf(size_t size) {
  if (size == 0 || size % sizeof(mp_limb_t) != 0 || size > PooledLimbs * sizeof(mp_limb_t))
    return -1;
  return static_cast<int>(size / sizeof(mp_limb_t)) - 1;
}

// GMP cannot recover from a failed allocation, and nothing may unwind through its C code: it
// ends the program as its own memory functions do.
[[noreturn]] void OutOfMemory(size_t size) {
  std::fprintf(stderr, "GNU MP: Cannot allocate memory (size=%zu)\n", size);
  std::abort();
}

void* TakeFromManager(size_t size, bool zeroed) {
  const size_t bytes = std::max<size_t>(size, 1);
  void* block = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
  if (block == nullptr) OutOfMemory(size);
  return block;
}

void InstallMemoryFunctions() {
  static std::once_flag once;
  std::call_once(once, [] { mp_set_memory_functions(&GmpAllocate, &GmpReallocate, &GmpFree); });
}

}  // namespace

void* GmpAllocate(size_t size) {
  AllocatedBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  const int pool = PoolOf(size);
  if (pool >= 0 && !Pools.Closed) {
    if (TFreeBlock* block = Pools.Free[pool]) {
      poolpoisoning::HandOut(block, size);
      Pools.Free[pool] = block->Next;
      return block;
    }
    return TakeFromManager(size, true);
  }
  return TakeFromManager(size, false);
}

void* GmpReallocate(void* block, size_t oldSize, size_t newSize) {
  if (PoolOf(oldSize) < 0 && PoolOf(newSize) < 0) {
    void* moved = std::realloc(block, std::max<size_t>(newSize, 1));
    if (moved == nullptr) OutOfMemory(newSize);
    AllocatedBytes.fetch_add(static_cast<int64_t>(newSize) - static_cast<int64_t>(oldSize),
                             std::memory_order_relaxed);
    return moved;
  }
  void* moved = GmpAllocate(newSize);
  std::memcpy(moved, block, std::min(oldSize, newSize));
  GmpFree(block, oldSize);
  return moved;
}

void GmpFree(void* block, size_t size) {
  if (block == nullptr) return;
  AllocatedBytes.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
  const int pool = PoolOf(size);
  if (pool < 0 || Pools.Closed) {
    std::free(block);
    return;
  }
  if (!Pools.Registered) {
    static thread_local TThreadPoolsOwner owner;
  }
  // A block given back twice is still held: under AddressSanitizer this write is reported.
  auto* entry = static_cast<TFreeBlock*>(block);
  entry->Next = Pools.Free[pool];
  Pools.Free[pool] = entry;
  poolpoisoning::Hold(block, size);
}

int64_t GmpAllocatedBytes() { return AllocatedBytes.load(std::memory_order_relaxed); }

TGMPLibrary::TGMPLibrary(std::string path) : Path(std::move(path)) { InstallMemoryFunctions(); }

int32_t MpzSign(mpz_srcptr x) { return mpz_sgn(x); }

int32_t MpqSign(mpq_srcptr q) { return mpz_sgn(mpq_numref(q)) * mpz_sgn(mpq_denref(q)); }

TMPQBuffer::TMPQBuffer(TGMPLibrary* library, int32_t blockSize)
    : Library(library), BlockSize(std::max(blockSize, 1)), UsedInBlock(BlockSize) {}

TMPQBuffer::~TMPQBuffer() {
  for (int32_t i = 0; i < Total; ++i) Library->MpqClear(GetRecord(i));
}

mpq_ptr TMPQBuffer::Acquire(mpq_ptr source) {
  mpq_ptr q;
  if (!FreeStack.IsEmpty()) {
    q = static_cast<mpq_ptr>(FreeStack.Pop());
  } else {
    if (UsedInBlock >= BlockSize) {
      Blocks.push_back(std::make_unique<mpq_t[]>(static_cast<size_t>(BlockSize)));
      UsedInBlock = 0;
    }
    q = Blocks.back()[UsedInBlock];
    Library->MpqInit(q);
    ++UsedInBlock;
    ++Total;
  }
  if (source != nullptr) {
    // The value moves by a swap of limb pointers inside GMP; the source then holds the
    // record's 0 and is cleared.
    Library->MpqSwap(q, source);
    Library->MpqClear(source);
  }
  return q;
}

void TMPQBuffer::Release(mpq_ptr q) {
  Library->MpqSetSi(q, 0, 1);
  FreeStack.Push(q);
}

mpq_ptr TMPQBuffer::GetRecord(int32_t number) const {
  if (number < 0 || number >= Total) return nullptr;
  return Blocks[number / BlockSize][number % BlockSize];
}
