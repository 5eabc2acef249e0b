// Pooled integer list.
#include "foundation/IntSLL.h"

// Gives a list its node storage, on a shared heap or one it creates itself, and returns the nodes
// on clearing.
TIntSLLNodeHeap::TIntSLLNodeHeap() : TElementHeap(sizeof(TIntSLLNode), 128) {}

TIntSLL::TIntSLL(TIntSLLNodeHeap* heap) : Heap(heap), HeapShared(heap != nullptr) {
  if (heap == nullptr) {
    OwnHeap = std::make_unique<TIntSLLNodeHeap>();
    Heap = OwnHeap.get();
  }
}

TIntSLL::~TIntSLL() {
  if (HeapShared) Clear();
  Heap = nullptr;
}

void TIntSLL::Clear() {
  if (HeapShared) {
    for (TIntSLLNode* node = Head; node != nullptr;) {
      // Read before the node is zeroed and freed, since zeroing wipes the link.
      TIntSLLNode* next = node->NextNode;
      std::memset(node, 0, sizeof(TIntSLLNode));
      Heap->FreeElement(node);
      node = next;
    }
  } else {
    Heap->FreeAll();
  }
  Count = 0;
  Head = nullptr;
  Tail = nullptr;
}
