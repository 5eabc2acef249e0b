#include "measure/MeshPlaneIntersection.h"

#include "foundation/KorvaneException.h"
#include "foundation/VectorMath.h"
#include "measure/MarkingMath.h"
#include "mesh/QGM_Mesh.h"
#include "render/OpenGL.h"
#include "render/OpenGLConstants.h"
#include "render/OpenGLWrapper.h"
#include "view/MeshCulling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

using namespace ogl;

namespace {

constexpr float kMergeTolerance = 0.0001f;
constexpr double kParallel = 0.0001;
constexpr float kNone = 1e10f;

double Coordinate(const TVector3d& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// -1 below the plane, +1 above; a point on the plane counts as above.
int Side(const TVector3d& v, float position, int axis) {
  return Coordinate(v, axis) - position >= 0 ? 1 : -1;
}

TVector3d Double(const TIntersectionPoint& p) { return {p.x, p.y, p.z}; }
TVector3f Single(const TIntersectionPoint& p) { return {p.x, p.y, p.z}; }

// Whether a loop turns at `here` on its way from `before` to `after`. A point on a straight
// side turns by no more than its rounding to singles gives: the sine of a corner of a faceted
// circle of ten thousand sides is still six times this bound.
bool Turns(TVector3f before, TVector3f here, TVector3f after) {
  constexpr double kStraight = 0.0001;
  const TVector3d u{static_cast<double>(here.x) - before.x, static_cast<double>(here.y) - before.y,
                    static_cast<double>(here.z) - before.z};
  const TVector3d v{static_cast<double>(after.x) - here.x, static_cast<double>(after.y) - here.y,
                    static_cast<double>(after.z) - here.z};
  const TVector3d turn = Cross(u, v);
  return Dot(u, v) <= 0 || std::sqrt(Dot(turn, turn)) > kStraight * std::sqrt(Dot(u, u) * Dot(v, v));
}

// The first alive segment that leaves the point.
const TIntersectionSegment* Leaving(const TIntersectionPoint& point) {
  for (const TIntersectionLink* link = point.FirstLink; link; link = link->Next)
    if (link->Segment->Alive) return link->Segment;
  return nullptr;
}

// The points of a section line as the circle fit reads them: the start of each of its
// segments, once, in the segments' direction.
struct TSectionWalk {
  std::vector<TVector3f> Points;
  bool Closed = false;
};

// The section line through a segment: the loop from it round to it again, or, where the line
// does not come back to it, the chain from the segment that begins it to the one that ends it,
// so that the line is the same wherever on it the walk starts. A walk into a segment it has
// passed (a loop that does not run through the segment) stops there.
TSectionWalk WalkSection(const TIntersectionPolyData& data, const TIntersectionSegment* from) {
  TSectionWalk walk;
  std::unordered_set<const TIntersectionSegment*> passed{from};
  std::vector<const TIntersectionSegment*> line{from};
  for (const TIntersectionSegment* next = Leaving(*from->End); next; next = Leaving(*next->End)) {
    if (next == from) {
      walk.Closed = true;
      break;
    }
    if (!passed.insert(next).second) break;
    line.push_back(next);
  }
  std::vector<const TIntersectionSegment*> before;
  if (!walk.Closed) {
    // Links lead forward only: the segment that ends at each point, the first made of those.
    std::unordered_map<const TIntersectionPoint*, const TIntersectionSegment*> arriving;
    for (int32_t i = 0; i < data.GetSegmentCount(); ++i) {
      const TIntersectionSegment& s = data.GetSegment(i);
      if (s.Alive) arriving.try_emplace(s.End, &s);
    }
    for (auto at = arriving.find(from->Start);
         at != arriving.end() && passed.insert(at->second).second;
         at = arriving.find(at->second->Start))
      before.push_back(at->second);
  }
  for (auto s = before.rbegin(); s != before.rend(); ++s)
    walk.Points.push_back(Single(*(*s)->Start));
  for (const TIntersectionSegment* s : line) walk.Points.push_back(Single(*s->Start));
  return walk;
}

}  // namespace

size_t TIntersectionPolyData::TKeyHash::operator()(const TKey& key) const {
  size_t h = std::bit_cast<uint32_t>(key.x);
  h = h * 0x9E3779B97F4A7C15ull ^ std::bit_cast<uint32_t>(key.y);
  h = h * 0x9E3779B97F4A7C15ull ^ std::bit_cast<uint32_t>(key.z);
  return h * 0x9E3779B97F4A7C15ull;
}

void TIntersectionPolyData::Clear() {
  Points.clear();
  Segments.clear();
  Links.clear();
  Index.clear();
  Lines.clear();
}

TIntersectionPoint* TIntersectionPolyData::NewPoint(float x, float y, float z) {
  Points.push_back({x, y, z, nullptr});
  return &Points.back();
}

TIntersectionSegment* TIntersectionPolyData::NewSegment(TIntersectionPoint* start,
                                                        TIntersectionPoint* end) {
  Segments.push_back({start, end, 1});
  return &Segments.back();
}

void TIntersectionPolyData::AddLink(TIntersectionPoint* point, TIntersectionSegment* segment) {
  Links.push_back({segment, point->FirstLink});
  point->FirstLink = &Links.back();
}

TIntersectionPoint* TIntersectionPolyData::EdgePlanePoint(TVector3d a, TVector3d b,
                                                          float position, int axis) {
  const double da = Coordinate(a, axis);
  const double db = Coordinate(b, axis);
  if (std::fabs(db - da) <= kParallel) return nullptr;
  const double t = (position - da) / (db - da);
  const TVector3d x{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
  // Quantised to 0.00001 mm and kept as singles: far from the origin the key gets coarser
  // than the quantum, which only merges more.
  const TKey key{static_cast<float>(std::llround(x.x * 100000)),
                 static_cast<float>(std::llround(x.y * 100000)),
                 static_cast<float>(std::llround(x.z * 100000))};
  auto [entry, inserted] = Index.try_emplace(key, nullptr);
  if (inserted)
    entry->second = NewPoint(static_cast<float>(x.x), static_cast<float>(x.y),
                             static_cast<float>(x.z));
  return entry->second;
}

void TIntersectionPolyData::IntersectTriangle(TVector3d v0, TVector3d v1, TVector3d v2,
                                              float position, int axis) {
  const TVector3d v[3] = {v0, v1, v2};
  const int s[3] = {Side(v0, position, axis), Side(v1, position, axis),
                    Side(v2, position, axis)};
  if (s[0] == s[1] && s[1] == s[2]) return;
  const int lone = s[1] == s[2] ? 0 : s[0] == s[2] ? 1 : 2;
  const TVector3d& l = v[lone];
  const TVector3d& p = v[(lone + 1) % 3];
  const TVector3d& q = v[(lone + 2) % 3];
  TIntersectionPoint* first;
  TIntersectionPoint* second;
  if (s[lone] < 0) {
    first = EdgePlanePoint(l, p, position, axis);
    second = EdgePlanePoint(l, q, position, axis);
  } else {
    first = EdgePlanePoint(l, q, position, axis);
    second = EdgePlanePoint(l, p, position, axis);
  }
  if (!first || !second || first == second) return;
  AddLink(first, NewSegment(first, second));
}

void TIntersectionPolyData::MergeCollinear(float tolerance) {
  using namespace marking;
  for (TIntersectionSegment& s : Segments) {
    if (!s.Alive) continue;
    TIntersectionLink* link = s.End->FirstLink;
    while (link) {
      TIntersectionSegment* q = link->Segment;
      const TVector3f a = Single(*s.Start);
      const TVector3f b = Single(*s.End);
      const TVector3f c = Single(*q->End);
      const float ac = Length(Sub(c, a));
      const float h = ac > tolerance ? 0.5f * Length(CrossF(Sub(b, a), Sub(c, a))) / ac : 0.0f;
      if (!(h < tolerance)) {
        link = link->Next;
        continue;
      }
      q->Alive = 0;
      TIntersectionPoint* oldEnd = s.End;
      s.End = q->End;
      for (TIntersectionLink** at = &oldEnd->FirstLink; *at; at = &(*at)->Next) {
        if ((*at)->Segment == q) {
          *at = (*at)->Next;
          break;
        }
      }
      link = s.End->FirstLink;
    }
  }
}

void TIntersectionPolyData::SplitAtPlane(int axis, float position) {
  for (int32_t i = GetSegmentCount() - 1; i >= 0; --i) {
    TIntersectionSegment& segment = Segments[i];
    if (!segment.Alive) continue;
    const TVector3d a = Double(*segment.Start);
    const TVector3d b = Double(*segment.End);
    if (Side(a, position, axis) == Side(b, position, axis)) continue;
    TIntersectionPoint* x = EdgePlanePoint(a, b, position, axis);
    if (!x || x == segment.Start || x == segment.End) continue;
    TIntersectionPoint* end = segment.End;
    AddLink(x, NewSegment(x, end));
    segment.End = x;
  }
}

void TIntersectionPolyData::Finish() {
  Index.clear();
  RebuildLines();
}

void TIntersectionPolyData::RebuildLines() {
  Lines.clear();
  for (const TIntersectionSegment& s : Segments) {
    if (!s.Alive) continue;
    Lines.push_back(Single(*s.Start));
    Lines.push_back(Single(*s.End));
  }
}

int32_t TIntersectionPolyData::GetAliveSegmentCount() const {
  int32_t count = 0;
  for (const TIntersectionSegment& s : Segments) count += s.Alive ? 1 : 0;
  return count;
}

TIntersectionSegment* TIntersectionPolyData::FindNearestSegment(TVector3f point,
                                                                TVector3f& nearest,
                                                                float& distance) const {
  TIntersectionSegment* best = nullptr;
  distance = kNone;
  for (const TIntersectionSegment& s : Segments) {
    if (!s.Alive) continue;
    TVector3f closest;
    float d = kNone;
    if (!PointSegmentDistance(Single(*s.Start), Single(*s.End), point, closest, d)) continue;
    if (d < distance) {
      distance = d;
      nearest = closest;
      best = const_cast<TIntersectionSegment*>(&s);
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------

void TIntersections::Clear() {
  for (auto& data : PolyData)
    if (data) data->Clear();
  for (float& position : Positions) position = 0;
}

void TIntersections::Compute(const TQGM_VirtualMesh& mesh, const TMMatrix* matrix, bool clear,
                             const TOutboxRecord& outbox, const TCullingSettings& settings) {
  if (clear) Clear();
  const float minimum[3] = {outbox.Minimum.x, outbox.Minimum.y, outbox.Minimum.z};
  const float maximum[3] = {outbox.Maximum.x, outbox.Maximum.y, outbox.Maximum.z};
  bool active[3];
  bool anyEnabled = false;
  for (int axis = 0; axis < 3; ++axis) {
    const TCullingAxis& entry = settings.Axes[axis];
    Positions[axis] = entry.Value;
    anyEnabled = anyEnabled || entry.ShowSlices;
    active[axis] = entry.ShowSlices && minimum[axis] <= entry.Value && entry.Value <= maximum[axis];
  }
  if (!anyEnabled) return;
  for (auto& data : PolyData)
    if (!data) data = std::make_unique<TIntersectionPolyData>();

  // The faces are placed and tested on the threads of the mesh passes; the crossing ones are
  // then added in face order on this thread, so the section is the same for any thread count.
  struct TCrossing {
    TVector3d V[3];
    uint8_t Axes;  // bit per axis whose plane the face crosses
  };
  std::map<int32_t, std::vector<TCrossing>> crossings;
  std::mutex crossingsLock;
  QGM_ForEachPassRange(mesh.GetFaceCount(), [&](int32_t begin, int32_t end) {
    std::vector<TCrossing> found;
    for (int32_t i = begin; i < end; ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
      TCrossing c;
      for (int k = 0; k < 3; ++k) {
        c.V[k] = {nodes[k]->X, nodes[k]->Y, nodes[k]->Z};
        if (matrix) matrix->TransformXYZDouble(c.V[k].x, c.V[k].y, c.V[k].z);
      }
      c.Axes = 0;
      for (int axis = 0; axis < 3; ++axis) {
        if (!active[axis]) continue;
        const int s0 = Side(c.V[0], Positions[axis], axis);
        if (s0 != Side(c.V[1], Positions[axis], axis) || s0 != Side(c.V[2], Positions[axis], axis))
          c.Axes |= static_cast<uint8_t>(1 << axis);
      }
      if (c.Axes != 0) found.push_back(c);
    }
    const std::lock_guard<std::mutex> hold(crossingsLock);
    crossings[begin] = std::move(found);
  });
  for (const auto& [begin, range] : crossings)
    for (const TCrossing& c : range)
      for (int axis = 0; axis < 3; ++axis)
        if ((c.Axes & (1 << axis)) != 0)
          PolyData[axis]->IntersectTriangle(c.V[0], c.V[1], c.V[2], Positions[axis], axis);
  for (int axis = 0; axis < 3; ++axis) {
    if (!active[axis]) continue;
    PolyData[axis]->MergeCollinear(kMergeTolerance);
    for (int other = 0; other < 3; ++other)
      if (other != axis && active[other]) PolyData[axis]->SplitAtPlane(other, Positions[other]);
    PolyData[axis]->Finish();
  }
}

void TIntersections::Draw(bool showPoints, int32_t colorX, int32_t colorY,
                          int32_t colorZ) const {
  glEnableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glLineWidth(1.0f);
  const int32_t colors[3] = {colorX, colorY, colorZ};
  for (int axis = 0; axis < 3; ++axis) {
    if (!PolyData[axis] || PolyData[axis]->GetLines().empty()) continue;
    const std::vector<TVector3f>& lines = PolyData[axis]->GetLines();
    const auto count = static_cast<GLsizei>(lines.size());
    glVertexPointer(3, GL_FLOAT, 12, lines.data());
    GLSetColor(colors[axis], 1.0f);
    glDrawArrays(GL_LINES, 0, count);
    if (showPoints) {
      glPointSize(3.0f);
      glVertexPointer(3, GL_FLOAT, 24, lines.data());
      glDrawArrays(GL_POINTS, 0, count / 2);
    }
  }
}

bool TIntersections::FindNearestPoint(TVector3f point, TVector3f& segmentStart,
                                      TVector3f& segmentEnd, TVector3f& nearest,
                                      float& distance) const {
  bool found = false;
  distance = kNone;
  for (const auto& data : PolyData) {
    if (!data) continue;
    const std::vector<TVector3f>& lines = data->GetLines();
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
      TVector3f closest;
      float d = kNone;
      if (!PointSegmentDistance(lines[i], lines[i + 1], point, closest, d)) continue;
      if (d < distance) {
        distance = d;
        segmentStart = lines[i];
        segmentEnd = lines[i + 1];
        nearest = closest;
        found = true;
      }
    }
  }
  return found;
}

bool TIntersections::PickWithRay(const TMRay& ray, TVector3f& point) const {
  bool found = false;
  float best = kNone;
  for (const auto& data : PolyData) {
    if (!data) continue;
    const std::vector<TVector3f>& lines = data->GetLines();
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
      float t;
      TVector3f closest;
      if (!ray.PassesNearSegment(lines[i], lines[i + 1], 0.5f, t, closest)) continue;
      if (t < best) {
        best = t;
        point = closest;
        found = true;
      }
    }
  }
  return found;
}

bool TIntersections::DetectCircle(TVector3f point, TVector3f& centre, TVector3f& p1,
                                  TVector3f& p2, TVector3f& p3, float& radius) const {
  using namespace marking;
  const TIntersectionSegment* first = nullptr;
  const TIntersectionPolyData* plane = nullptr;
  float bestDistance = kNone;
  for (const auto& data : PolyData) {
    if (!data) continue;
    TVector3f nearest;
    float distance;
    const TIntersectionSegment* segment = data->FindNearestSegment(point, nearest, distance);
    if (segment && distance < bestDistance) {
      bestDistance = distance;
      first = segment;
      plane = data.get();
    }
  }
  if (!first) return false;

  const TSectionWalk walk = WalkSection(*plane, first);
  const std::vector<TVector3f>& loop = walk.Points;
  const bool closed = walk.Closed;
  const size_t n = loop.size();
  if (n <= 4) return false;
  // The circle goes through the loop's corners. A point that another plane added in the middle
  // of a side lies inside a faceted circle, by up to the side's sagitta: the loop runs straight
  // on through it, and the circle is not fitted through it. The corners are taken a third of
  // them apart, as the loop's points are where no other plane added any. The ends of a chain
  // that does not close are corners.
  std::vector<size_t> corners;
  for (size_t i = 0; i < n; ++i) {
    const bool end = !closed && (i == 0 || i + 1 == n);
    // Only a closed loop runs on past its ends; a chain has no point there (index n).
    const size_t before = i > 0 ? i - 1 : closed ? n - 1 : n;
    const size_t after = i + 1 < n ? i + 1 : closed ? 0 : n;
    if (end || Turns(loop.at(before), loop.at(i), loop.at(after))) corners.push_back(i);
  }
  // A closed loop has no first point of its own: the fit starts at its least corner, so that
  // the answer is the same wherever on the loop the user asked.
  if (closed && !corners.empty()) {
    const auto least = std::min_element(corners.begin(), corners.end(), [&](size_t i, size_t j) {
      return std::tie(loop[i].x, loop[i].y, loop[i].z) < std::tie(loop[j].x, loop[j].y, loop[j].z);
    });
    std::rotate(corners.begin(), least, corners.end());
  }
  const size_t third = corners.size() / 3;
  if (third == 0) return false;
  const TVector3f a = loop[corners[0]];
  const TVector3f b = loop[corners[third]];
  const TVector3f c = loop[corners[2 * third]];
  TVector3f m;
  try {
    m = TriangleCircumcentre(a, b, c);
  } catch (const EKorvane&) {
    return false;
  }
  const float r = Length(Sub(a, m));
  auto onCircle = [&](TVector3f p) { return std::fabs(Length(Sub(p, m)) - r) < 0.1f; };
  // The corners of every rectangle lie on one circle: a point on the circle counts only when
  // the chords to the points on the circle before and after it each span no more of it than a
  // side of a regular octagon. Every corner of a faceted circle of eight sides or more passes,
  // whatever the sides' sagitta, and a point that another plane added in the middle of a side
  // is passed over; each corner of a rectangle or a square ends a side that spans more.
  const double widestSide = std::cos(std::numbers::pi / 4) - 1e-4;
  const auto narrowChord = [&](size_t i, size_t j) {
    const TVector3f u = Sub(loop[i], m);
    const TVector3f v = Sub(loop[j], m);
    const double lengths = static_cast<double>(Length(u)) * Length(v);
    return lengths > 0 && Dot(u, v) >= widestSide * lengths;
  };
  std::vector<size_t> onIt;
  for (size_t i = 0; i < n; ++i)
    if (onCircle(loop[i])) onIt.push_back(i);
  size_t near = 0;
  for (size_t k = 0; k < onIt.size(); ++k) {
    const size_t count = onIt.size();
    const bool hasBefore = closed || k > 0;
    const bool hasAfter = closed || k + 1 < count;
    const bool narrow =
        (!hasBefore || narrowChord(onIt[(k + count - 1) % count], onIt[k])) &&
        (!hasAfter || narrowChord(onIt[k], onIt[(k + 1) % count]));
    if (narrow) ++near;
  }
  centre = m;
  p1 = a;
  p2 = b;
  p3 = c;
  radius = r;
  // More than half of the loop's points, each counted once: a gear whose tips and roots are
  // as many is no circle.
  return near > n / 2;
}
