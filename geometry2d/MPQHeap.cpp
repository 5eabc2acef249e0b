// Element heap of GMP rationals.
#include "geometry2d/MPQHeap.h"

#include "geometry2d/FilteredSigns.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// NaN is unequal to every number, itself included, so an element without a usable double cannot
// pass for one that has a value.
constexpr double NoApproximation = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TMPQHeap::TMPQHeap(TGMPLibrary* library) : TElementHeap(sizeof(mpq_t), 256), Library(library) {}

// Clears whole blocks, elements never handed out included, because NewElement initialises a block
// all at once. The base destructor runs after this body, so the elements are still there to clear.
TMPQHeap::~TMPQHeap() {
  for (const TBlockRange& block : InitialisedBlocks)
    for (int32_t i = 0; i < block.Count; ++i) Library->MpqClear(block.First + i);
}

// The rational is reset but stays initialised, since NewElement does not initialise an element
// again when it hands it out a second time.
void TMPQHeap::FreeElement(void* element) {
  Library->MpqSetSi(static_cast<mpq_ptr>(element), 0, 1);
  TElementHeap::FreeElement(element);
}

void* TMPQHeap::NewElement() {
  const int32_t blocks = GetBlockCount();
  // Room for the records of a block that may come now, so that no rational it initialises can
  // be left unrecorded.
  InitialisedBlocks.reserve(static_cast<size_t>(blocks) + 1);
  ApproximationBlocks.reserve(static_cast<size_t>(blocks) + 1);
  ApproximationsByAddress.reserve(static_cast<size_t>(blocks) + 1);
  void* element = TElementHeap::NewElement();
  if (GetBlockCount() > blocks) {
    // A new block starts at the element handed out.
    const TBlockRange block{static_cast<mpq_ptr>(element), GetBlockElementCount(blocks)};
    auto values = std::make_unique<double[]>(static_cast<size_t>(block.Count));
    std::fill_n(values.get(), block.Count, NoApproximation);
    const TApproximations approximations{block.First, block.Count, values.get()};
    // Blocks may come at any address, so each is inserted in address order, which the binary
    // search in Slot needs. std::less orders pointers into separate blocks, where a plain < is not
    // guaranteed to.
    const auto place = std::upper_bound(
        ApproximationsByAddress.begin(), ApproximationsByAddress.end(), approximations,
        [](const TApproximations& a, const TApproximations& b) {
          return std::less<mpq_srcptr>()(a.First, b.First);
        });
    // Moving the owner leaves the array where it is, so the Values pointer taken above stays
    // valid.
    ApproximationBlocks.push_back(std::move(values));
    ApproximationsByAddress.insert(place, approximations);
    for (int32_t i = 0; i < block.Count; ++i) Library->MpqInit(block.First + i);
    InitialisedBlocks.push_back(block);
  } else {
    *Slot(static_cast<mpq_srcptr>(element)) = NoApproximation;
  }
  return element;
}

void TMPQHeap::FreeAll() {
  for (const TBlockRange& block : InitialisedBlocks)
    for (int32_t i = 0; i < block.Count; ++i) Library->MpqSetSi(block.First + i, 0, 1);
  for (const TApproximations& block : ApproximationsByAddress)
    std::fill_n(block.Values, block.Count, NoApproximation);
  TElementHeap::FreeAll();
}

// Finds the last block starting at or before q, then checks that q lies inside it. With blocks of
// 256 starting at elements 1000 and 5000, 5010 gives slot 10 of the second, while 1300 is 300 past
// the first and gives null.
double* TMPQHeap::Slot(mpq_srcptr q) const {
  const auto after = std::upper_bound(
      ApproximationsByAddress.begin(), ApproximationsByAddress.end(), q,
      [](mpq_srcptr p, const TApproximations& block) {
        return std::less<mpq_srcptr>()(p, block.First);
      });
  if (after == ApproximationsByAddress.begin()) return nullptr;
  const TApproximations& block = *(after - 1);
  if (q - block.First >= block.Count) return nullptr;
  return block.Values + (q - block.First);
}

double TMPQHeap::Approximation(mpq_srcptr q) const {
  const double* slot = Slot(q);
  return slot != nullptr ? *slot : NoApproximation;
}

int32_t TMPQHeap::Compare(mpq_srcptr a, mpq_srcptr b) const {
  const int32_t filtered = filteredsigns::Compare(Approximation(a), Approximation(b));
  if (filtered != filteredsigns::Undecided) return filtered;
  const int c = Library->MpqCmp(a, b);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

// Call again after changing q, or Compare goes on using the old double.
void TMPQHeap::Approximate(mpq_srcptr q) {
  double* slot = Slot(q);
  if (slot == nullptr) return;
  const double d = Library->MpqGetD(q);
  const double size = std::abs(d);
  // A zero double from a nonzero rational is an underflow and is refused. Within these bounds the
  // product of two approximations neither overflows nor underflows.
  const bool inRange = d == 0 ? MpqSign(q) == 0 : (size >= 0x1p-400 && size <= 0x1p400);
  *slot = inRange ? d : NoApproximation;
}
