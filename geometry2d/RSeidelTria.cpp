// The Seidel triangulation on GMP rationals.
#include "geometry2d/RSeidelTria.h"

#include "geometry2d/FilteredSigns.h"
#include "geometry2d/GenericSeidelTriaImpl.h"

// Answers two geometric questions for the triangulation, the order of two points and the side of a
// point against a line, without rounding error. GraphAssigned copies the points' approximations
// into a table by point index, and both tests read it before they turn to the rationals. The work
// rationals serve the side test alone and are overwritten by each exact one.
template class TGenericSeidelTria<TRGraphTraits>;

TRSeidelTria::TRSeidelTria(TMPQHeap* mpqHeap) : MPQHeap(mpqHeap), Library(mpqHeap->GetLibrary()) {
  for (mpq_ptr& q : Work) q = MPQHeap->NewRational();
}

TRSeidelTria::~TRSeidelTria() {
  for (mpq_ptr q : Work) MPQHeap->FreeElement(q);
}

int32_t TRSeidelTria::CompareNumbers(const mpq_ptr& a, const mpq_ptr& b) {
  return MPQHeap->Compare(a, b);
}

void TRSeidelTria::GraphAssigned() {
  // Emptying first makes the resize zero every entry, so nothing of an earlier graph remains.
  Approximations.clear();
  if (Graph == nullptr) return;
  Approximations.resize(static_cast<size_t>(Graph->PointCount));
  for (int32_t i = 0; i < Graph->PointCount; ++i) {
    const auto& entry = Graph->Points[i];
    if (entry.Used & 1)
      Approximations[static_cast<size_t>(i)] = {MPQHeap->Approximation(entry.Point->X),
                                                MPQHeap->Approximation(entry.Point->Y)};
  }
}

int32_t TRSeidelTria::ComparePoints(const TPoint* p, const TPoint* q) {
  if (p == q) return 0;
  const std::array<double, 2> a = Approximation(p);
  const std::array<double, 2> b = Approximation(q);
  int32_t c = filteredsigns::Compare(a[0], b[0]);
  if (c == filteredsigns::Undecided) {
    const int exact = Library->MpqCmp(p->X, q->X);
    c = exact > 0 ? 1 : (exact < 0 ? -1 : 0);
  }
  // Y counts only when X is exactly equal: (1, 5) comes before (2, 0).
  if (c != 0) return c;
  c = filteredsigns::Compare(a[1], b[1]);
  if (c != filteredsigns::Undecided) return c;
  const int exact = Library->MpqCmp(p->Y, q->Y);
  return exact > 0 ? 1 : (exact < 0 ? -1 : 0);
}

int32_t TRSeidelTria::PointLineSide(const TPoint* q, const TGCLine* line) {
  const TLineData& d = Data(line);
  const std::array<double, 2> p = Approximation(q);
  const std::array<double, 2> l = Approximation(d.Left);
  const std::array<double, 2> r = Approximation(d.Right);
  const int32_t filtered = filteredsigns::Sign(
      filteredsigns::CrossOfDifferences(r[0], l[0], p[1], l[1], r[1], l[1], p[0], l[0]));
  if (filtered != filteredsigns::Undecided) return filtered;
  // Work[0] is free again once its product is stored. For the line (0, 0) to (4, 2) and q = (3,
  // 1), the products are 4 and 6, so the answer is -1: below.
  Library->MpqSub(Work[0], q->Y, d.Left->Y);
  Library->MpqSub(Work[1], d.Right->X, d.Left->X);
  Library->MpqMul(Work[1], Work[1], Work[0]);
  Library->MpqSub(Work[0], q->X, d.Left->X);
  Library->MpqSub(Work[2], d.Right->Y, d.Left->Y);
  Library->MpqMul(Work[2], Work[2], Work[0]);
  const int c = Library->MpqCmp(Work[1], Work[2]);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}
