// Singly linked list of signed integers on pooled nodes: a queue (AddMode 0) or a stack
// (AddMode 1) of indices where many short lists are built and drained, usually on one shared heap.
#pragma once

#include "foundation/ElementHeap.h"

#include <cstdint>
#include <cstring>
#include <memory>

struct TIntSLLNode {
  int32_t Value;
  TIntSLLNode* NextNode;  // nil at the last node
};

class TIntSLLNodeHeap : public TElementHeap {
public:
  TIntSLLNodeHeap();
};

class TIntSLL {
public:
  // With a heap the list shares it (its creator frees it after every list); without, it owns one.
  explicit TIntSLL(TIntSLLNodeHeap* heap = nullptr);
  // A shared heap gets the nodes back; an own heap is freed whole without walking the list.
  ~TIntSLL();
  TIntSLL(const TIntSLL&) = delete;
  TIntSLL& operator=(const TIntSLL&) = delete;

  // Empties the list; AddMode stays.
  void Clear();

  // Appends at the tail with AddMode 0, inserts before the head with AddMode 1.
  void Add(int32_t value) {
    if (AddMode == 0) {
      AddLast(value);
      return;
    }
    TIntSLLNode* node = TakeNode(value);
    if (Head == nullptr && Tail == nullptr) {
      Head = node;
      Tail = node;
    } else {
      node->NextNode = Head;
      Head = node;
    }
    ++Count;
  }

  // Appends at the tail whatever AddMode is.
  void AddLast(int32_t value) {
    TIntSLLNode* node = TakeNode(value);
    if (Head == nullptr && Tail == nullptr) {
      Head = node;
      Tail = node;
    } else {
      Tail->NextNode = node;
      Tail = node;
    }
    ++Count;
  }

  // Removes the head node and returns its value; 0 from an empty list.
  int32_t TakeFirst() {
    if (Count < 1) return 0;
    TIntSLLNode* node = Head;
    const int32_t value = node->Value;
    Head = node->NextNode;
    if (Head == nullptr) Tail = nullptr;
    node->NextNode = nullptr;
    Heap->FreeElement(node);
    --Count;
    return value;
  }

  TIntSLLNodeHeap* Heap;
  bool HeapShared;
  int32_t Count = 0;
  TIntSLLNode* Head = nullptr;
  TIntSLLNode* Tail = nullptr;
  uint8_t AddMode = 0;  // 0: queue, 1: stack

private:
  TIntSLLNode* TakeNode(int32_t value) {
    auto* node = static_cast<TIntSLLNode*>(Heap->NewElement());
    std::memset(node, 0, sizeof(TIntSLLNode));
    node->Value = value;
    return node;
  }

  std::unique_ptr<TIntSLLNodeHeap> OwnHeap;
};
