// Element heap of GMP rationals.
#include "geometry2d/MPQHeap.h"

TMPQHeap::TMPQHeap(TGMPLibrary* library) : TElementHeap(sizeof(mpq_t), 256), Library(library) {}

TMPQHeap::~TMPQHeap() {
  for (const TBlockRange& block : InitialisedBlocks)
    for (int32_t i = 0; i < block.Count; ++i) Library->MpqClear(block.First + i);
}

void TMPQHeap::FreeElement(void* element) {
  Library->MpqSetSi(static_cast<mpq_ptr>(element), 0, 1);
  TElementHeap::FreeElement(element);
}

void* TMPQHeap::NewElement() {
  const int32_t blocks = GetBlockCount();
  // Room for the record of a block that may come now, so that no rational it initialises can
  // be left unrecorded.
  InitialisedBlocks.reserve(static_cast<size_t>(blocks) + 1);
  void* element = TElementHeap::NewElement();
  if (GetBlockCount() > blocks) {
    // A new block starts at the element handed out.
    const TBlockRange block{static_cast<mpq_ptr>(element), GetBlockElementCount(blocks)};
    for (int32_t i = 0; i < block.Count; ++i) Library->MpqInit(block.First + i);
    InitialisedBlocks.push_back(block);
  }
  return element;
}

void TMPQHeap::FreeAll() {
  for (const TBlockRange& block : InitialisedBlocks)
    for (int32_t i = 0; i < block.Count; ++i) Library->MpqSetSi(block.First + i, 0, 1);
  TElementHeap::FreeAll();
}
