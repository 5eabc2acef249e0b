// Queues of the planar graph: singly linked lists of ids or record references whose nodes come
// from a block store and are recycled through a list of spare nodes. The graph container keeps
// its free ids and records in them, first in first out, so they are reused in the order in which
// they were given back.
#pragma once

#include "geometry2d/ElementStore.h"

#include <cstdint>

enum class TListMode : uint8_t { FirstInFirstOut = 0, LastInFirstOut = 1 };

template <class T>
class TSinglyLinkedList {
public:
  struct TNode {
    T Value;
    TNode* Next;
  };

  explicit TSinglyLinkedList(int32_t blockSize, TListMode mode = TListMode::FirstInFirstOut)
      : Mode(mode), BlockSize(blockSize), NodeStore(blockSize, 512) {}

  void Push(T value) {
    TNode* node = FreeNodes;
    if (node != nullptr)
      FreeNodes = node->Next;
    else
      node = NodeStore.NewElement();
    node->Value = value;
    node->Next = nullptr;
    if (Head == nullptr) {
      Head = node;
      Tail = node;
    } else if (Mode == TListMode::FirstInFirstOut) {
      Tail->Next = node;
      Tail = node;
    } else {
      node->Next = Head;
      Head = node;
    }
    ++Count;
  }

  // The value at the head; the caller checks GetCount first.
  T Pop() {
    TNode* node = Head;
    const T value = node->Value;
    Head = node->Next;
    if (Head == nullptr) Tail = nullptr;
    node->Value = T{};
    node->Next = FreeNodes;
    FreeNodes = node;
    --Count;
    return value;
  }

  int32_t GetCount() const { return Count; }
  TListMode GetMode() const { return Mode; }
  int32_t GetBlockSize() const { return BlockSize; }

private:
  TListMode Mode;
  int32_t BlockSize;
  int32_t Count = 0;
  TElementStore<TNode> NodeStore;
  TNode* Head = nullptr;
  TNode* Tail = nullptr;
  TNode* FreeNodes = nullptr;
};

using TGraphIdStack = TSinglyLinkedList<int32_t>;
