// Helpers of the slice tests: layers built from point lists, layers read back as point lists,
// and a slice file whose layers are given in memory.
#pragma once

#include "foundation/Stream.h"
#include "slices/QGS_Position.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_SliceFile.h"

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
  std::vector<bool> Invalid;
  TOutboxRecord Box{};
  std::vector<int32_t> Requested;
  std::function<void(int32_t)> OnLoad;
};

}  // namespace slicetest
