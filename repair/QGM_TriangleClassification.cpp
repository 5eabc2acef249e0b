// Triangle classification by normal direction, small-face filtering and the grouping into
// components.
#include "repair/QGM_TriangleClassification.h"

#include "foundation/ParallelParts.h"
#include "mesh/QGM_Mesh.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

void TTriangleStack::Push(TComponentMember* member) {
  if (Blocks.empty() || InBlock == BlockSize) {
    Blocks.push_back(std::make_unique<TComponentMember*[]>(BlockSize));
    InBlock = 0;
  }
  Blocks.back()[static_cast<size_t>(InBlock++)] = member;
}

TComponentMember* TTriangleStack::Pop() {
  while (!Blocks.empty() && InBlock == 0) {
    Blocks.pop_back();
    InBlock = Blocks.empty() ? 0 : BlockSize;
  }
  if (Blocks.empty()) return nullptr;
  return Blocks.back()[static_cast<size_t>(--InBlock)];
}

TComponentList::~TComponentList() {
  while (FirstComponent) Delete(FirstComponent);
}

void TComponentList::SortCurrent() {
  if (Sorted) return;
  Sorted = true;
  if (Current) Resort(Current);
}

void TComponentList::Insert(TComponentRecord* c) {
  SortCurrent();
  InsertSorted(c);
}

void TComponentList::InsertSorted(TComponentRecord* c) {
  TComponentRecord* before = FirstComponent;
  while (before && before->area < c->area) before = before->next;
  c->next = before;
  c->previous = before ? before->previous : LastComponent;
  (c->previous ? c->previous->next : FirstComponent) = c;
  (before ? before->previous : LastComponent) = c;
  ++Count;
}

TComponentRecord* TComponentList::AddComponent(TComponentMember* member) {
  SortCurrent();
  auto* c = new TComponentRecord{member->area, member->faceClass, 0, member, nullptr, nullptr};
  member->component = c;
  member->next = nullptr;
  InsertSorted(c);
  Current = c;
  return c;
}

void TComponentList::AddToCurrent(TComponentMember* member) {
  member->next = Current->first;
  Current->first = member;
  member->component = Current;
  Current->area += member->area;
  Sorted = false;
}

void TComponentList::SetCurrentArea(float area) {
  Current->area = area;
  Sorted = false;
}

void TComponentList::Merge(TComponentRecord* target, TComponentRecord* source) {
  Unlink(source);
  TComponentMember* m = source->first;
  while (m) {
    TComponentMember* next = m->next;
    m->component = target;
    m->faceClass = target->componentClass;
    m->next = target->first;
    target->first = m;
    m = next;
  }
  target->area += source->area;
  delete source;
  Current = target;
  Resort(target);
}

void TComponentList::Resort(TComponentRecord* c) {
  while (c->next && c->next->area < c->area) {
    TComponentRecord* n = c->next;
    // Swap c and n.
    n->previous = c->previous;
    (c->previous ? c->previous->next : FirstComponent) = n;
    c->next = n->next;
    (n->next ? n->next->previous : LastComponent) = c;
    n->next = c;
    c->previous = n;
  }
}

void TComponentList::Number() {
  SortCurrent();
  int32_t number = 1;
  for (TComponentRecord* c = LastComponent; c; c = c->previous) c->number = number++;
}

TComponentRecord* TComponentList::First() {
  SortCurrent();
  return FirstComponent;
}

TComponentRecord* TComponentList::Next(TComponentRecord* c) {
  SortCurrent();
  return c->next;
}

void TComponentList::Unlink(TComponentRecord* c) {
  (c->previous ? c->previous->next : FirstComponent) = c->next;
  (c->next ? c->next->previous : LastComponent) = c->previous;
  c->previous = c->next = nullptr;
  if (Current == c) Current = nullptr;
  --Count;
}

void TComponentList::Delete(TComponentRecord* c) {
  Unlink(c);
  delete c;
}

namespace {

float FaceArea(const TMeshFaceRecord* face) { return QGM_GetFaceArea(face); }

std::array<TMeshFaceRecord*, 3> Neighbours(const TMeshFaceRecord* face) {
  return {QGM_GetNeighbourFace(face, 0), QGM_GetNeighbourFace(face, 1),
          QGM_GetNeighbourFace(face, 2)};
}

// A limit on the angle from +z in degrees, which faces are compared with as singles: the angle
// of a cosine is taken only for cosines near the limit's, elsewhere the cosines decide, as the
// angle falls while the cosine rises.
class TPolarLimit {
public:
  explicit TPolarLimit(float degrees)
      : Degrees(degrees),
        ByCosine(degrees > 0 && degrees < 180),
        Cosine(std::cos(double{degrees} * std::numbers::pi / 180.0)) {}
  // angle > limit, for a cosine in -1 .. 1 (or not a number).
  bool Beyond(double c) const {
    if (ByCosine && c < Cosine - Margin) return true;
    if (ByCosine && c > Cosine + Margin) return false;
    return Angle(c) > Degrees;
  }
  // angle < limit.
  bool Within(double c) const {
    if (ByCosine && c > Cosine + Margin) return true;
    if (ByCosine && c < Cosine - Margin) return false;
    return Angle(c) < Degrees;
  }

private:
  // Far above what rounding the angle to a single moves it by.
  static constexpr double Margin = 1e-6;
  static float Angle(double c) { return static_cast<float>(std::acos(c) * 180.0 / std::numbers::pi); }
  float Degrees;
  bool ByCosine;
  double Cosine;
};

}  // namespace

TTriangleClassificator::TTriangleClassificator(TQGM_VirtualMesh& mesh, const TMMatrix* matrix)
    : Mesh(mesh),
      Matrix(matrix ? *matrix : TMMatrix()),
      Infos(static_cast<size_t>(mesh.GetFaceCount()), TTriangleClassInfo{0, 0, 0, 0}),
      FaceCount(mesh.GetFaceCount()) {}

void TTriangleClassificator::ClassifyByAngle(bool secondPass, float firstLimit,
                                             float secondLimit) {
  const TPolarLimit down(firstLimit);
  const TPolarLimit up(secondLimit);
  // Each face writes only its own record, so the ranges may run on several threads.
  QGM_ForEachPassRange(FaceCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const TMeshFaceRecord* face = Mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      TTriangleClassInfo& info = Infos[static_cast<size_t>(i)];
      info.component = 0;
      const TVector3f n = QGM_GetTransformedFaceNormal(face, &Matrix);
      const double length =
          std::sqrt(double{n.x} * n.x + double{n.y} * n.y + double{n.z} * n.z);
      // A face without area has no direction: it is neither up nor down.
      if (length == 0) continue;
      double c = n.z / length;
      if (c > 1) c = 1;
      if (c <= -1) c = -1;
      if (down.Beyond(c))
        info.down = 1;
      else if (up.Within(c))
        info.up = 1;
    }
  });
  if (!secondPass) return;
  QGM_ForEachPassRange(FaceCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const TMeshFaceRecord* face = Mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      TTriangleClassInfo& info = Infos[static_cast<size_t>(i)];
      bool uniform = true;
      for (const TMeshFaceRecord* g : Neighbours(face)) {
        if (!g) continue;
        const TTriangleClassInfo& other = Infos[static_cast<size_t>(g->Index)];
        if (other.down != info.down || other.up != info.up) uniform = false;
      }
      info.uniform = uniform ? 1 : 0;
    }
  });
}

void TTriangleClassificator::FilterSmallTriangles(float factor) {
  std::vector<float> area(static_cast<size_t>(FaceCount), 0.0f);
  for (int32_t i = 0; i < FaceCount; ++i) {
    const TMeshFaceRecord* face = Mesh.GetFace(i);
    if (QGM_IsLiveFace(face)) area[static_cast<size_t>(i)] = FaceArea(face);
  }
  std::vector<bool> small(static_cast<size_t>(FaceCount), false);
  for (int32_t i = 0; i < FaceCount; ++i) {
    const TMeshFaceRecord* face = Mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    for (const TMeshFaceRecord* g : Neighbours(face))
      if (g && area[static_cast<size_t>(g->Index)] > factor * area[static_cast<size_t>(i)])
        small[static_cast<size_t>(i)] = true;
  }
  for (int32_t i = 0; i < FaceCount; ++i) {
    const TMeshFaceRecord* face = Mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    const TTriangleClassInfo& f = Infos[static_cast<size_t>(i)];
    for (const TMeshFaceRecord* neighbour : Neighbours(face)) {
      if (!neighbour) continue;
      const auto j = static_cast<size_t>(neighbour->Index);
      TTriangleClassInfo& g = Infos[j];
      if (g.down != f.down && g.up != f.up && small[j]) {
        g.down = g.down ? 0 : 1;
        g.up = g.up ? 0 : 1;
        small[j] = false;
      }
    }
  }
}

int32_t TTriangleClassificator::BuildComponents(float minimumArea) {
  // Both tables are first written on the pass threads, so that their fresh pages are faulted in
  // there rather than cleared here.
  const auto members =
      std::make_unique_for_overwrite<TComponentMember[]>(static_cast<size_t>(FaceCount));
  // Per face the neighbours a flood may step to: live and of the face's class (-1 where none),
  // and the face's area. Worked out on the pass threads, each face writing only its own entry;
  // the floods, whose order decides how the component areas are summed, read only these
  // compact entries.
  struct TStep {
    std::array<int32_t, 3> to;
    float area;
  };
  const auto steps = std::make_unique_for_overwrite<TStep[]>(static_cast<size_t>(FaceCount));
  const auto faceClassOf = [&](int32_t i) {
    const TTriangleClassInfo& info = Infos[static_cast<size_t>(i)];
    // Up wins when both flags are set.
    return info.up ? -1 : (info.down ? 1 : 0);
  };
  QGM_ForEachPassRange(FaceCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      TMeshFaceRecord* face = Mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) {
        members[static_cast<size_t>(i)] = {nullptr, nullptr, nullptr, 0.0f, 0};
        steps[static_cast<size_t>(i)] = {{-1, -1, -1}, 0.0f};
        continue;
      }
      const int32_t faceClass = faceClassOf(i);
      const float area = FaceArea(face);
      members[static_cast<size_t>(i)] = {nullptr, face, nullptr, area, faceClass};
      TStep& own = steps[static_cast<size_t>(i)];
      own.area = area;
      const auto around = Neighbours(face);
      for (size_t k = 0; k < 3; ++k) {
        const TMeshFaceRecord* g = around[k];
        own.to[k] = g && QGM_IsLiveFace(g) && faceClassOf(g->Index) == faceClass ? g->Index : -1;
      }
    }
  });

  // The flood records the faces in the order it reaches them; each component's members are
  // linked afterwards, as AddToCurrent would have linked them (the latest reached first).
  TComponentList list;
  std::vector<uint8_t> reached(static_cast<size_t>(FaceCount), 0);
  const auto order = std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(FaceCount));
  int32_t ordered = 0;
  std::vector<int32_t> starts;  // per component the position of its first face in order
  std::vector<TComponentRecord*> components;
  const TStep* const step = steps.get();
  uint8_t* const mark = reached.data();
  // One component's flood from its first face: marks its faces and records them from the
  // position on in the order reached, summing the area in that order as AddToCurrent would.
  // Returns the number of faces.
  const auto flood = [step, mark, &order](int32_t first, int32_t position,
                                          std::vector<int32_t>& stack, float& area) {
    int32_t* const out = order.get() + position;
    int32_t count = 0;
    float sum = step[first].area;
    mark[first] = 1;
    out[count++] = first;
    const auto pushNeighbours = [&](int32_t f) {
      for (const int32_t j : step[f].to)
        if (j >= 0 && !mark[j]) stack.push_back(j);
    };
    pushNeighbours(first);
    while (!stack.empty()) {
      const int32_t j = stack.back();
      stack.pop_back();
      if (mark[j]) continue;
      mark[j] = 1;
      out[count++] = j;
      sum += step[j].area;
      pushNeighbours(j);
    }
    area = sum;
    return count;
  };
  const auto addComponent = [&](int32_t first, int32_t count, float area) {
    components.push_back(list.AddComponent(&members[static_cast<size_t>(first)]));
    if (count > 1) list.SetCurrentArea(area);
    starts.push_back(ordered);
    ordered += count;
  };

  // Where every step can be walked back, a flood from a component's first face reaches just
  // the faces joined to it: the components are then found first on the pass threads, and
  // their floods run side by side, each in the order and with the sums of the flood in face
  // order. Otherwise that flood runs here, component after component.
  std::atomic<bool> walkBack{true};
  QGM_ForEachPassRange(FaceCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end && walkBack.load(std::memory_order_relaxed); ++i)
      for (const int32_t j : step[i].to)
        if (j >= 0 && std::find(step[j].to.begin(), step[j].to.end(), i) == step[j].to.end())
          walkBack = false;
  });
  if (walkBack) {
    const std::vector<int32_t> root =
        QGM_FirstOfComponents(FaceCount, [step](int32_t i, const auto& visit) {
          for (const int32_t j : step[i].to)
            if (j >= 0) visit(j);
        });
    // The components in order of their first face, with their sizes and places in order.
    const std::vector<int32_t> firsts = QGM_CollectPassIndexes(FaceCount, [&](int32_t i) {
      return root[static_cast<size_t>(i)] == i && members[static_cast<size_t>(i)].face != nullptr;
    });
    // A dead face is its own root, which is no component's first face.
    std::vector<int32_t> number(static_cast<size_t>(FaceCount), -1);
    for (size_t k = 0; k < firsts.size(); ++k) number[static_cast<size_t>(firsts[k])] = static_cast<int32_t>(k);
    std::vector<int32_t> sizes(firsts.size(), 0);
    for (int32_t i = 0; i < FaceCount; ++i) {
      const int32_t k = number[static_cast<size_t>(root[static_cast<size_t>(i)])];
      if (k >= 0) ++sizes[static_cast<size_t>(k)];
    }
    std::vector<int32_t> positions(firsts.size(), 0);
    for (size_t k = 1; k < firsts.size(); ++k) positions[k] = positions[k - 1] + sizes[k - 1];
    // The largest floods start first.
    std::vector<int32_t> bySize(firsts.size());
    for (size_t k = 0; k < bySize.size(); ++k) bySize[k] = static_cast<int32_t>(k);
    std::stable_sort(bySize.begin(), bySize.end(), [&sizes](int32_t a, int32_t b) {
      return sizes[static_cast<size_t>(a)] > sizes[static_cast<size_t>(b)];
    });
    std::vector<float> areas(firsts.size(), 0.0f);
    parallelparts::ForEachPart(firsts.size(), QGM_GetMeshPassThreads(), [&](size_t p) {
      const auto k = static_cast<size_t>(bySize[p]);
      std::vector<int32_t> stack;
      flood(firsts[k], positions[k], stack, areas[k]);
    });
    for (size_t k = 0; k < firsts.size(); ++k) addComponent(firsts[k], sizes[k], areas[k]);
  } else {
    std::vector<int32_t> stack;
    for (int32_t i = 0; i < FaceCount; ++i) {
      if (!members[static_cast<size_t>(i)].face || mark[i]) continue;
      float area;
      const int32_t count = flood(i, ordered, stack, area);
      addComponent(i, count, area);
    }
  }
  starts.push_back(ordered);
  // Each position writes only its own member; the first position of a component is the
  // component's first face, whose next AddComponent left empty.
  QGM_ForEachPassRange(ordered, [&](int32_t begin, int32_t end) {
    auto c = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), begin) -
                                 starts.begin() - 1);
    for (int32_t k = begin; k < end; ++k) {
      while (k >= starts[c + 1]) ++c;
      TComponentMember& m = members[static_cast<size_t>(order[static_cast<size_t>(k)])];
      m.component = components[c];
      m.next = k > starts[c] ? &members[static_cast<size_t>(order[static_cast<size_t>(k - 1)])]
                             : nullptr;
    }
  });
  for (size_t c = 0; c < components.size(); ++c) {
    const int32_t last = order[static_cast<size_t>(starts[c + 1] - 1)];
    components[c]->first = &members[static_cast<size_t>(last)];
  }
  list.Number();
  AbsorbSmallComponents(list, members.get(), minimumArea);
  list.Number();

  QGM_ForEachPassRange(FaceCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const TComponentMember& m = members[static_cast<size_t>(i)];
      if (!m.face) continue;
      TTriangleClassInfo& info = Infos[static_cast<size_t>(i)];
      info.component = m.component ? m.component->number : 0;
      info.down = m.faceClass == 1 ? 1 : 0;
      info.up = m.faceClass == -1 ? 1 : 0;
    }
  });
  return list.GetCount();
}

void TTriangleClassificator::AbsorbSmallComponents(TComponentList& list,
                                                   TComponentMember* members,
                                                   float minimumArea) {
  struct TWork {
    TComponentMember* member;
    std::array<TComponentMember*, 3> neighbours;
  };
  const auto join = [&](TComponentMember* f, TComponentRecord* target) {
    f->component = target;
    f->faceClass = target->componentClass;
    f->next = target->first;
    target->first = f;
    target->area += f->area;
    list.Resort(target);
  };
  // A component that could not be absorbed is kept (marked by number -1) and passed over.
  constexpr int32_t Kept = -1;
  for (;;) {
    TComponentRecord* c = list.First();
    while (c && c->number == Kept) c = list.Next(c);
    if (!c || !(c->area < minimumArea)) break;

    std::vector<TWork> work;
    for (TComponentMember* m = c->first; m;) {
      TComponentMember* next = m->next;
      TWork w{m, {}};
      const auto around = Neighbours(m->face);
      for (size_t k = 0; k < 3; ++k)
        w.neighbours[k] = around[k] ? &members[static_cast<size_t>(around[k]->Index)] : nullptr;
      m->component = nullptr;
      m->next = nullptr;
      work.push_back(w);
      m = next;
    }
    c->first = nullptr;
    const int32_t cClass = c->componentClass;
    const auto foreign = [cClass](const TComponentMember* n) {
      return n && n->component && n->faceClass != cClass;
    };

    bool moved = true;
    while (moved && !work.empty()) {
      moved = false;
      // Members with two neighbours of one other class join that class, merging its
      // components around the member into the largest.
      for (auto it = work.begin(); it != work.end();) {
        const auto& n = it->neighbours;
        int32_t shared = -1;
        for (size_t a = 0; a < 3 && shared < 0; ++a)
          for (size_t b = a + 1; b < 3; ++b)
            if (foreign(n[a]) && foreign(n[b]) && n[a]->faceClass == n[b]->faceClass) {
              shared = static_cast<int32_t>(a);
              break;
            }
        if (shared < 0) {
          ++it;
          continue;
        }
        const int32_t cls = n[static_cast<size_t>(shared)]->faceClass;
        std::vector<TComponentRecord*> around;
        for (const TComponentMember* x : n)
          if (foreign(x) && x->faceClass == cls &&
              std::find(around.begin(), around.end(), x->component) == around.end())
            around.push_back(x->component);
        TComponentRecord* target = around.front();
        for (TComponentRecord* r : around)
          if (r->area > target->area) target = r;
        for (TComponentRecord* r : around)
          if (r != target) list.Merge(target, r);
        join(it->member, target);
        it = work.erase(it);
        moved = true;
      }
      if (moved) continue;
      // Otherwise a member joins the larger of the components of its first and last neighbour
      // of another class.
      for (auto it = work.begin(); it != work.end();) {
        TComponentRecord* h = nullptr;
        TComponentRecord* g = nullptr;
        for (const TComponentMember* x : it->neighbours) {
          if (!foreign(x)) continue;
          if (!h)
            h = x->component;
          else
            g = x->component;
        }
        if (!h) {
          ++it;
          continue;
        }
        join(it->member, g && g->area > h->area ? g : h);
        it = work.erase(it);
        moved = true;
      }
    }

    if (work.empty()) {
      list.Delete(c);
      continue;
    }
    // Nothing of another class borders what is left: it stays a component of its own.
    list.Unlink(c);
    c->area = 0;
    for (const TWork& w : work) {
      w.member->component = c;
      w.member->next = c->first;
      c->first = w.member;
      c->area += w.member->area;
    }
    c->number = Kept;
    list.Insert(c);
  }
}
