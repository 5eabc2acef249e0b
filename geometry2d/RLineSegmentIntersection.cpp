// The segment-intersection sweep on GMP rationals.
#include "geometry2d/RLineSegmentIntersection.h"

#include "geometry2d/GenericLineSegmentIntersectionImpl.h"

template class TGenericLineSegmentIntersection<TRGraphTraits>;

TRLineSegmentIntersection::TRLineSegmentIntersection(TMPQHeap* mpqHeap)
    : MPQHeap(mpqHeap), Library(mpqHeap->GetLibrary()) {
  Library->MpqInit(One);
  Library->MpqSetUi(One, 1, 1);
  for (mpq_t& q : Work) Library->MpqInit(q);
}

TRLineSegmentIntersection::~TRLineSegmentIntersection() {
  Reset();
  Library->MpqClear(One);
  for (mpq_t& q : Work) Library->MpqClear(q);
}

void TRLineSegmentIntersection::ReleaseEventNumbers(TEvent& event) {
  MPQHeap->FreeElement(event.X);
  MPQHeap->FreeElement(event.Y);
}

int32_t TRLineSegmentIntersection::PointLineSide(const mpq_ptr& x, const mpq_ptr& y, int32_t line) {
  const TLineData& data = Data(line);
  if (ComparePoints(x, y, data.Left->X, data.Left->Y) == 0 ||
      ComparePoints(x, y, data.Right->X, data.Right->Y) == 0)
    return 0;
  Library->MpqSub(Work[WY], y, data.Left->Y);
  Library->MpqMul(Work[T1], data.DX, Work[WY]);
  Library->MpqSub(Work[WX], x, data.Left->X);
  Library->MpqMul(Work[T2], data.DY, Work[WX]);
  const int c = Library->MpqCmp(Work[T1], Work[T2]);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

bool TRLineSegmentIntersection::StrictlyInsideUnit(mpq_srcptr q) const {
  return MpqSign(q) > 0 && Library->MpqCmp(q, One) < 0;
}

void TRLineSegmentIntersection::IntersectLines(int32_t i, int32_t j) {
  const TLineData& di = Data(i);
  const TLineData& dj = Data(j);
  const auto crossInto = [&](mpq_ptr result, mpq_srcptr a, mpq_srcptr b, mpq_srcptr c,
                             mpq_srcptr d) {
    Library->MpqMul(Work[T1], a, b);
    Library->MpqMul(Work[T2], c, d);
    Library->MpqSub(result, Work[T1], Work[T2]);
  };
  crossInto(Work[Den], di.DX, dj.DY, di.DY, dj.DX);
  if (MpqSign(Work[Den]) == 0) return;
  Library->MpqSub(Work[WX], di.Left->X, dj.Left->X);
  Library->MpqSub(Work[WY], di.Left->Y, dj.Left->Y);
  crossInto(Work[T], Work[WY], di.DX, Work[WX], di.DY);
  if (MpqSign(Work[T]) == 0) return;
  Library->MpqDiv(Work[T], Work[T], Work[Den]);
  if (!StrictlyInsideUnit(Work[T])) return;
  crossInto(Work[S], Work[WY], dj.DX, Work[WX], dj.DY);
  if (MpqSign(Work[S]) == 0) return;
  Library->MpqDiv(Work[S], Work[S], Work[Den]);
  if (!StrictlyInsideUnit(Work[S])) return;
  TEvent* event = NewEvent();
  event->X = MPQHeap->NewRational();
  event->Y = MPQHeap->NewRational();
  Library->MpqMul(Work[T1], Work[S], di.DX);
  Library->MpqAdd(event->X, di.Left->X, Work[T1]);
  Library->MpqMul(Work[T1], Work[S], di.DY);
  Library->MpqAdd(event->Y, di.Left->Y, Work[T1]);
  QueueCrossing(event, i, j);
}
