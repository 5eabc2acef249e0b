// Helpers of the slice tests: layers built from point lists, layers read back as point lists,
// and a slice file whose layers are given in memory.
#pragma once

#include "foundation/Stream.h"
#include "slices/QGS_Position.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_SliceFile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TProgressHandler;

namespace slicetest {

// A reader of the class over the bytes, in a memory stream it owns.
template <class TFile>
std::unique_ptr<TFile> OpenBytes(const std::string& bytes, TProgressHandler* progress = nullptr) {
  auto* stream = new TMemoryStream;
  stream->WriteString(bytes);
  return std::make_unique<TFile>(stream, true, progress, nullptr);
}

// The layer as the file delivers it into a new slice, moved by (dx, dy) through a position
// when either is not 0.
inline std::unique_ptr<TQGS_Slice> LoadLayer(TQGS_SliceFile& file, int32_t layer, float dx = 0,
                                             float dy = 0) {
  auto slice = std::make_unique<TQGS_Slice>();
  TQGS_Position moved;
  moved.MoveXY(dx, dy);
  file.LoadSlice(layer, *slice, true, dx != 0 || dy != 0 ? &moved : nullptr, nullptr);
  return slice;
}

using Points = std::vector<std::pair<float, float>>;

inline TQGS_SliceContour* AddContour(TQGS_Slice& slice, const Points& points) {
  TQGS_SliceContour* contour = slice.AddContour();
  for (auto [x, y] : points) slice.AddPoint(contour, nullptr, x, y);
  return contour;
}

inline std::unique_ptr<TQGS_Slice> MakeLayer(const std::vector<Points>& contours) {
  auto slice = std::make_unique<TQGS_Slice>();
  for (const Points& c : contours) AddContour(*slice, c);
  return slice;
}

inline Points ContourPoints(const TQGS_Slice& slice, int32_t index) {
  const TQGS_SliceContour* contour = slice.GetContour(index);
  Points points;
  for (int32_t i = 0; i < contour->Count; ++i) {
    const TQGS_SlicePoint* p = slice.GetPoint(contour, i);
    points.emplace_back(p->x, p->y);
  }
  return points;
}

inline std::vector<Points> AllContours(const TQGS_Slice& slice) {
  std::vector<Points> contours;
  for (int32_t i = 0; i < slice.GetContourCount(); ++i) contours.push_back(ContourPoints(slice, i));
  return contours;
}

// A closed contour without its closing repeat (which must equal its first point, else the
// contour comes back empty), rotated to start at its smallest point (x, then y), with points in
// the middle of straight runs dropped when dropCollinear is set. A snap above 0 first rounds
// every coordinate to the nearest multiple of it.
inline Points CanonicalContour(Points points, bool dropCollinear, float snap = 0) {
  if (points.size() < 2 || points.front() != points.back()) return {};
  if (snap > 0) {
    const double steps = std::nearbyint(1.0 / snap);
    for (auto& [x, y] : points) {
      x = static_cast<float>(std::nearbyint(x * steps) / steps);
      y = static_cast<float>(std::nearbyint(y * steps) / steps);
    }
  }
  points.pop_back();
  if (dropCollinear) {
    for (bool removed = true; removed && points.size() > 2;) {
      removed = false;
      for (size_t i = 0; i < points.size(); ++i) {
        const auto& a = points[(i + points.size() - 1) % points.size()];
        const auto& p = points[i];
        const auto& b = points[(i + 1) % points.size()];
        const double cross = (static_cast<double>(p.first) - a.first) * (b.second - p.second) -
                             (static_cast<double>(p.second) - a.second) * (b.first - p.first);
        if (cross == 0) {
          points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
          removed = true;
          break;
        }
      }
    }
  }
  const auto smallest = std::min_element(points.begin(), points.end());
  std::rotate(points.begin(), smallest, points.end());
  return points;
}

// Every contour canonical, in sorted order: results compared up to start points and contour
// order.
inline std::vector<Points> CanonicalContours(const TQGS_Slice& slice, bool dropCollinear = true,
                                             float snap = 0) {
  std::vector<Points> contours;
  for (int32_t i = 0; i < slice.GetContourCount(); ++i)
    contours.push_back(CanonicalContour(ContourPoints(slice, i), dropCollinear, snap));
  std::sort(contours.begin(), contours.end());
  return contours;
}

// The unit square, counter-clockwise and closed.
inline const Points& UnitSquare() {
  static const Points square = {{0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
  return square;
}

// A stack whose layer i lies at heights[i] and holds the contours layers[i], with an optional
// flag per layer for IsInvalidLayer and a hook that runs on every load.
class TMemorySliceFile : public TQGS_SliceFile {
public:
  TMemorySliceFile(std::vector<float> heights, std::vector<std::vector<Points>> layers = {})
      : TQGS_SliceFile(nullptr, false), Heights(std::move(heights)), Layers(std::move(layers)) {
    Layers.resize(Heights.size());
  }

  int32_t GetLayerCount() override { return static_cast<int32_t>(Heights.size()); }
  TOutboxRecord GetOutbox() override { return Box; }
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool, const TQGS_Position* position,
                 TQGS_CalculationState*) override {
    Requested.push_back(layer);
    if (OnLoad) OnLoad(layer);
    if (layer < 0 || layer >= GetLayerCount()) return;
    for (const Points& points : Layers[layer]) {
      TQGS_SliceContour* contour = target.AddContour();
      for (auto [x, y] : points) target.AddPoint(contour, position, x, y);
    }
    if (layer < static_cast<int32_t>(Hatches.size()))
      for (const Points& h : Hatches[layer])
        target.AddHatch(position, h[0].first, h[0].second, h[1].first, h[1].second);
  }
  float GetLayerZ(int32_t layer) override {
    return layer >= 0 && layer < GetLayerCount() ? Heights[layer] : 0;
  }
  int32_t GetClassID() const override { return 1000; }
  bool IsInvalidLayer(int32_t layer) override {
    if (layer >= 0 && layer < static_cast<int32_t>(Invalid.size())) return Invalid[layer];
    return TQGS_SliceFile::IsInvalidLayer(layer);
  }

  std::vector<float> Heights;
  std::vector<std::vector<Points>> Layers;
  std::vector<std::vector<Points>> Hatches;  // per layer, each hatch as its two end points
  std::vector<bool> Invalid;
  TOutboxRecord Box{};
  std::vector<int32_t> Requested;
  std::function<void(int32_t)> OnLoad;
};

}  // namespace slicetest
