// The balancing shared by every red-black tree of korvane (the ordered maps and sets, the
// priority queues, the STL vertex tree): rotations and the colour fix-ups after an insertion
// and after a removal, after the textbook. Each tree keeps its own nodes, order, descent and
// removal. Its nodes have the links Left, Right and Parent and a Color; one black sentinel
// stands for every absent child, and the root's parent is the tree's "top" (nil, or the
// sentinel itself).
#pragma once

#include <cstdint>

inline constexpr uint8_t RBBlack = 0;
inline constexpr uint8_t RBRed = 1;

template <class TNode>
class TRBBalance {
public:
  TRBBalance(TNode*& root, const TNode* sentinel, const TNode* top)
      : Root(root), Sentinel(sentinel), Top(top) {}

  void RotateLeft(TNode* x) const {
    TNode* y = x->Right;
    x->Right = y->Left;
    if (y->Left != Sentinel) y->Left->Parent = x;
    y->Parent = x->Parent;
    if (x->Parent == Top)
      Root = y;
    else if (x == x->Parent->Left)
      x->Parent->Left = y;
    else
      x->Parent->Right = y;
    y->Left = x;
    x->Parent = y;
  }

  void RotateRight(TNode* x) const {
    TNode* y = x->Left;
    x->Left = y->Right;
    if (y->Right != Sentinel) y->Right->Parent = x;
    y->Parent = x->Parent;
    if (x->Parent == Top)
      Root = y;
    else if (x == x->Parent->Right)
      x->Parent->Right = y;
    else
      x->Parent->Left = y;
    y->Right = x;
    x->Parent = y;
  }

  // z was linked in as a red leaf.
  void AfterInsert(TNode* z) const {
    while (z != Root && z->Parent->Color == RBRed) {
      TNode* p = z->Parent;
      TNode* g = p->Parent;
      if (p == g->Left) {
        TNode* u = g->Right;
        if (u->Color == RBRed) {
          p->Color = RBBlack;
          u->Color = RBBlack;
          g->Color = RBRed;
          z = g;
        } else {
          if (z == p->Right) {
            z = p;
            RotateLeft(z);
          }
          z->Parent->Color = RBBlack;
          z->Parent->Parent->Color = RBRed;
          RotateRight(z->Parent->Parent);
        }
      } else {
        TNode* u = g->Left;
        if (u->Color == RBRed) {
          p->Color = RBBlack;
          u->Color = RBBlack;
          g->Color = RBRed;
          z = g;
        } else {
          if (z == p->Left) {
            z = p;
            RotateRight(z);
          }
          z->Parent->Color = RBBlack;
          z->Parent->Parent->Color = RBRed;
          RotateLeft(z->Parent->Parent);
        }
      }
    }
    Root->Color = RBBlack;
  }

  // A black node was unlinked and x took its place; x may be the sentinel, whose Parent the
  // removal has set to the place.
  void AfterDelete(TNode* x) const {
    while (x != Root && x->Color == RBBlack) {
      if (x == x->Parent->Left) {
        TNode* w = x->Parent->Right;
        if (w->Color == RBRed) {
          w->Color = RBBlack;
          x->Parent->Color = RBRed;
          RotateLeft(x->Parent);
          w = x->Parent->Right;
        }
        if (w->Left->Color == RBBlack && w->Right->Color == RBBlack) {
          w->Color = RBRed;
          x = x->Parent;
        } else {
          if (w->Right->Color == RBBlack) {
            w->Left->Color = RBBlack;
            w->Color = RBRed;
            RotateRight(w);
            w = x->Parent->Right;
          }
          w->Color = x->Parent->Color;
          x->Parent->Color = RBBlack;
          w->Right->Color = RBBlack;
          RotateLeft(x->Parent);
          x = Root;
        }
      } else {
        TNode* w = x->Parent->Left;
        if (w->Color == RBRed) {
          w->Color = RBBlack;
          x->Parent->Color = RBRed;
          RotateRight(x->Parent);
          w = x->Parent->Left;
        }
        if (w->Right->Color == RBBlack && w->Left->Color == RBBlack) {
          w->Color = RBRed;
          x = x->Parent;
        } else {
          if (w->Left->Color == RBBlack) {
            w->Right->Color = RBBlack;
            w->Color = RBRed;
            RotateLeft(w);
            w = x->Parent->Left;
          }
          w->Color = x->Parent->Color;
          x->Parent->Color = RBBlack;
          w->Left->Color = RBBlack;
          RotateRight(x->Parent);
          x = Root;
        }
      }
    }
    x->Color = RBBlack;
  }

private:
  TNode*& Root;
  const TNode* Sentinel;
  const TNode* Top;
};
