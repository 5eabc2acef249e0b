// A red-black tree from a point (three singles) to one pointer, used to find equal points
// quickly: vertex merging, node clean-up and intersection points. Nodes come from blocks and
// are freed only all together.
#pragma once

#include "foundation/VectorTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class TSTLBinaryTree {
public:
  static constexpr int32_t NodesPerBlock = 16384;

  TSTLBinaryTree();
  ~TSTLBinaryTree();
  TSTLBinaryTree(const TSTLBinaryTree&) = delete;
  TSTLBinaryTree& operator=(const TSTLBinaryTree&) = delete;

  // Adds the point when absent; either way the point's data becomes the given one.
  void Insert(TVector3f point, void* data);
  // The point's data, nullptr when the point is absent. Points are ordered by x, then y, then
  // z, and equal when all three coordinates are (-0 equals +0).
  void* Find(TVector3f point) const;

  int32_t GetCount() const { return NodeCount; }

private:
  struct TNode {
    TNode* Left;
    TNode* Right;
    TNode* Parent;
    uint8_t Color;  // RBRed or RBBlack
    float X, Y, Z;
    void* Data;
  };

  TNode* NewNode(TVector3f point, void* data);

  TNode Sentinel;
  TNode* Root;
  std::vector<std::unique_ptr<TNode[]>> Blocks;
  int32_t NodeCount = 0;
  int32_t NodeCapacity = 0;
};
