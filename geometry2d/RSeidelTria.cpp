// The Seidel triangulation on GMP rationals.
#include "geometry2d/RSeidelTria.h"

#include "geometry2d/GenericSeidelTriaImpl.h"

template class TGenericSeidelTria<TRGraphTraits>;

TRSeidelTria::TRSeidelTria(TMPQHeap* mpqHeap) : MPQHeap(mpqHeap), Library(mpqHeap->GetLibrary()) {
  for (mpq_ptr& q : Work) q = MPQHeap->NewRational();
}

TRSeidelTria::~TRSeidelTria() {
  for (mpq_ptr q : Work) MPQHeap->FreeElement(q);
}

int32_t TRSeidelTria::CompareNumbers(const mpq_ptr& a, const mpq_ptr& b) {
  const int c = Library->MpqCmp(a, b);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

int32_t TRSeidelTria::PointLineSide(const TPoint* q, const TGCLine* line) {
  const TLineData& d = Data(line);
  Library->MpqSub(Work[0], q->Y, d.Left->Y);
  Library->MpqMul(Work[1], d.DX, Work[0]);
  Library->MpqSub(Work[0], q->X, d.Left->X);
  Library->MpqMul(Work[2], d.DY, Work[0]);
  const int c = Library->MpqCmp(Work[1], Work[2]);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}
