// The segment-intersection sweep on GMP rationals.
#include "geometry2d/RLineSegmentIntersection.h"

#include "geometry2d/FilteredSigns.h"
#include "geometry2d/GenericLineSegmentIntersectionImpl.h"

// Supplies the exact arithmetic of the segment sweep: the side of a point against a line, and
// whether and where two lines cross strictly inside both. Each test tries the heap's double
// approximations first and goes to the rationals only when those leave the answer open. The
// rational steps share the scratch numbers in Work, so intermediate results last only until the
// next test, and one object cannot serve two threads at once. A crossing that passes becomes an
// event with heap rationals of its own, approximated before it is queued.
template class TGenericLineSegmentIntersection<TRGraphTraits>;

TRLineSegmentIntersection::TRLineSegmentIntersection(TMPQHeap* mpqHeap)
    : MPQHeap(mpqHeap), Library(mpqHeap->GetLibrary()) {
  Library->MpqInit(One);
  Library->MpqSetUi(One, 1, 1);
  for (mpq_t& q : Work) Library->MpqInit(q);
}

TRLineSegmentIntersection::~TRLineSegmentIntersection() {
  // Virtual calls stop reaching this class's ReleaseEventNumbers once its destructor ends, so
  // event numbers that are to be released through it must go here, while the heap still exists.
  Reset();
  Library->MpqClear(One);
  for (mpq_t& q : Work) Library->MpqClear(q);
}

void TRLineSegmentIntersection::ReleaseEventNumbers(TEvent& event) {
  MPQHeap->FreeElement(event.X);
  MPQHeap->FreeElement(event.Y);
}

int32_t TRLineSegmentIntersection::CompareNumbers(const mpq_ptr& a, const mpq_ptr& b) {
  return MPQHeap->Compare(a, b);
}

int32_t TRLineSegmentIntersection::PointLineSide(const mpq_ptr& x, const mpq_ptr& y, int32_t line) {
  const TLineData& data = Data(line);
  // A decided sign puts the point off the line, so also apart from both end points.
  const auto approximation = [&](mpq_srcptr n) { return MPQHeap->Approximation(n); };
  const int32_t filtered = filteredsigns::Sign(filteredsigns::CrossOfDifferences(
      approximation(y), approximation(data.Left->Y), approximation(data.Right->X),
      approximation(data.Left->X), approximation(x), approximation(data.Left->X),
      approximation(data.Right->Y), approximation(data.Left->Y)));
  if (filtered != filteredsigns::Undecided) return filtered;
  // Both end points would give equal products below anyway; this only spares the multiplications.
  if (ComparePoints(x, y, data.Left->X, data.Left->Y) == 0 ||
      ComparePoints(x, y, data.Right->X, data.Right->Y) == 0)
    return 0;
  // Compares (y - Left.Y) * dx with (x - Left.X) * dy. For the line (0, 0) to (4, 2) and the point
  // (2, 3) that is 12 against 4, so 1: above.
  Library->MpqSub(Work[WY], y, data.Left->Y);
  Library->MpqSub(Work[T1], data.Right->X, data.Left->X);
  Library->MpqMul(Work[T1], Work[T1], Work[WY]);
  Library->MpqSub(Work[WX], x, data.Left->X);
  Library->MpqSub(Work[T2], data.Right->Y, data.Left->Y);
  Library->MpqMul(Work[T2], Work[T2], Work[WX]);
  const int c = Library->MpqCmp(Work[T1], Work[T2]);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

// Both bounds are excluded, so a line that merely touches another with its end makes no crossing.
bool TRLineSegmentIntersection::StrictlyInsideUnit(mpq_srcptr q) const {
  return MpqSign(q) > 0 && Library->MpqCmp(q, One) < 0;
}

bool TRLineSegmentIntersection::CertainlyApart(const TLineData& di, const TLineData& dj) const {
  // Lines through a common end point meet there, at the end of both, or run parallel: either
  // way they do not cross inside both. The graph has one record per point.
  if (di.Left == dj.Left || di.Left == dj.Right || di.Right == dj.Left || di.Right == dj.Right)
    return true;
  const auto approximation = [&](mpq_srcptr n) { return MPQHeap->Approximation(n); };
  const double lxi = approximation(di.Left->X), lyi = approximation(di.Left->Y);
  const double rxi = approximation(di.Right->X), ryi = approximation(di.Right->Y);
  const double lxj = approximation(dj.Left->X), lyj = approximation(dj.Left->Y);
  const double rxj = approximation(dj.Right->X), ryj = approximation(dj.Right->Y);
  using filteredsigns::CrossOfDifferences;
  const filteredsigns::TEstimate den = CrossOfDifferences(rxi, lxi, ryj, lyj, ryi, lyi, rxj, lxj);
  // The parameters on both lines as IntersectLines takes them: numerator over den, each to lie
  // strictly between 0 and 1.
  const filteredsigns::TEstimate parameters[2] = {
      CrossOfDifferences(lyi, lyj, rxi, lxi, lxi, lxj, ryi, lyi),
      CrossOfDifferences(lyi, lyj, rxj, lxj, lxi, lxj, ryj, lyj)};
  const int32_t denSign = filteredsigns::Sign(den);
  for (const filteredsigns::TEstimate& parameter : parameters) {
    // A numerator larger in size than den puts the parameter outside -1 to 1, whatever the signs.
    if (filteredsigns::CertainlyLarger(parameter, den)) return true;
    const int32_t sign = filteredsigns::Sign(parameter);
    // Opposite signs make the parameter negative: -6 over 24 is -1/4, before the line's left end.
    if (denSign != filteredsigns::Undecided && sign != filteredsigns::Undecided && sign != denSign)
      return true;
  }
  // False means only that the doubles could not rule a crossing out; IntersectLines must still
  // test exactly.
  return false;
}

void TRLineSegmentIntersection::IntersectLines(int32_t i, int32_t j) {
  const TLineData& di = Data(i);
  const TLineData& dj = Data(j);
  if (CertainlyApart(di, dj)) return;
  // Overwrites T1 and T2, so no operand may be one of them.
  const auto crossInto = [&](mpq_ptr result, mpq_srcptr a, mpq_srcptr b, mpq_srcptr c,
                             mpq_srcptr d) {
    Library->MpqMul(Work[T1], a, b);
    Library->MpqMul(Work[T2], c, d);
    Library->MpqSub(result, Work[T1], Work[T2]);
  };
  Library->MpqSub(Work[DXI], di.Right->X, di.Left->X);
  Library->MpqSub(Work[DYI], di.Right->Y, di.Left->Y);
  Library->MpqSub(Work[DXJ], dj.Right->X, dj.Left->X);
  Library->MpqSub(Work[DYJ], dj.Right->Y, dj.Left->Y);
  crossInto(Work[Den], Work[DXI], Work[DYJ], Work[DYI], Work[DXJ]);
  // Parallel lines, overlapping ones included, queue no event here.
  if (MpqSign(Work[Den]) == 0) return;
  Library->MpqSub(Work[WX], di.Left->X, dj.Left->X);
  Library->MpqSub(Work[WY], di.Left->Y, dj.Left->Y);
  // T is the parameter on line j and S the one on line i. For i from (0, 0) to (4, 4) and j from
  // (0, 2) to (4, 0), Den is -24 and both numerators are -8, so T = S = 1/3 and the crossing is
  // (4/3, 4/3).
  crossInto(Work[T], Work[WY], Work[DXI], Work[WX], Work[DYI]);
  if (MpqSign(Work[T]) == 0) return;
  Library->MpqDiv(Work[T], Work[T], Work[Den]);
  if (!StrictlyInsideUnit(Work[T])) return;
  crossInto(Work[S], Work[WY], Work[DXJ], Work[WX], Work[DYJ]);
  if (MpqSign(Work[S]) == 0) return;
  Library->MpqDiv(Work[S], Work[S], Work[Den]);
  if (!StrictlyInsideUnit(Work[S])) return;
  // Event and rationals are taken only after both parameters have passed, so a miss leaves nothing
  // to give back.
  TEvent* event = NewEvent();
  event->X = MPQHeap->NewRational();
  event->Y = MPQHeap->NewRational();
  Library->MpqMul(Work[T1], Work[S], Work[DXI]);
  Library->MpqAdd(event->X, di.Left->X, Work[T1]);
  Library->MpqMul(Work[T1], Work[S], Work[DYI]);
  Library->MpqAdd(event->Y, di.Left->Y, Work[T1]);
  MPQHeap->Approximate(event->X);
  MPQHeap->Approximate(event->Y);
  QueueCrossing(event, i, j);
}
