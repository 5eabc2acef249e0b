// Signs of GMP numbers and the rational buffer of the self-intersection search.
#include "geometry2d/GMP.h"

#include <algorithm>
#include <utility>

TGMPLibrary::TGMPLibrary(std::string path) : Path(std::move(path)) {}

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
