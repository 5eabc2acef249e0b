// Loose line segments drawn as one model: a container that collects them in fixed blocks of 256
// (each block becomes one drawable), the line model built from it with a line style, and the
// mapped line model that can recolour or move single segments by their id afterwards.
#pragma once

#include "foundation/OGLpickIdMapRBTree.h"
#include "foundation/VectorTypes.h"
#include "render/OGLmodel.h"

#include <cstdint>
#include <memory>
#include <vector>

class EOGLlineModel : public EOGLmodel {
public:
  using EOGLmodel::EOGLmodel;
};

struct TOGLline {
  // The element id: the pick id of both end points and the key of the mapped line model.
  int32_t Id = 0;
  TVector3f Point1{};
  TVector3f Point2{};
  TVector3f Normal1{};
  TVector3f Normal2{};
  TOGLpackedColor Color1 = 0;
  TOGLpackedColor Color2 = 0;
};

// One block's arrays, sized for a full block, per end point: the segment id, three singles of
// position, three of normal and a packed colour.
struct TOGLlineBlock {
  int32_t Count = 0;
  const int32_t* Ids = nullptr;
  const float* Points = nullptr;
  const float* Normals = nullptr;
  const TOGLpackedColor* Colors = nullptr;
};

class TOGLlineContainer {
public:
  static constexpr int32_t BlockSize = 256;
  static constexpr int32_t GrowthStep = 32;

  TOGLlineContainer() = default;
  TOGLlineContainer(const TOGLlineContainer&) = delete;
  TOGLlineContainer& operator=(const TOGLlineContainer&) = delete;

  void AddLine(const TOGLline& line);
  int32_t GetBlockCount() const { return static_cast<int32_t>(Blocks.size()); }
  // An empty block for an index outside the container.
  TOGLlineBlock GetBlock(int32_t index) const;

private:
  struct TStorage {
    int32_t Count = 0;
    std::unique_ptr<int32_t[]> Ids;
    std::unique_ptr<float[]> Points;
    std::unique_ptr<float[]> Normals;
    std::unique_ptr<TOGLpackedColor[]> Colors;
  };
  std::vector<TStorage> Blocks;
};

class TOGLlineModel : public TOGLmodel, public IOGLlineStyle {
public:
  // Builds one GL_LINES drawable per block of the container.
  TOGLlineModel(TOGLrenderScheme renderScheme, uint8_t loadFlags,
                const TOGLlineContainer& container);
  // Shares the source's buffers and copies its line style.
  TOGLlineModel(const TOGLlineModel& source);

  virtual void LoadFromContainer(const TOGLlineContainer& container, uint8_t loadFlags);
  // Frees the drawables, then loads the container.
  virtual void Reload(const TOGLlineContainer& container, uint8_t loadFlags);
  bool IsSupported() const override;

  // The first drawable has a colour buffer.
  bool HasColors() const;
  void SetLightingEnabled(bool enabled);
  void SetUseVertexColors(bool enabled);
  // Every vertex colour; raises "No colors loaded." without colours.
  void SetAllColors(TOGLpackedColor color);
  // The colour's red, green and blue with the alpha byte.
  void SetColorAlpha(TOGLpackedColor color, uint8_t alpha);

  TOGLlineStyle GetLineStyle() const override { return LineStyle; }
  void SetLineStyle(const TOGLlineStyle& style) override { LineStyle = style; }

protected:
  // A model without drawables: subclasses load with their own operation.
  explicit TOGLlineModel(TOGLrenderScheme renderScheme);
  void CheckColorsLoaded() const;

private:
  TOGLlineStyle LineStyle{2.0f, 4.0f, false, true};
};

class TOGLmappedLineModel : public TOGLlineModel {
public:
  TOGLmappedLineModel(TOGLrenderScheme renderScheme, uint8_t loadFlags,
                      const TOGLlineContainer& container);
  TOGLmappedLineModel(const TOGLmappedLineModel&) = delete;

  // Loads as the line model and maps each segment id to its drawable and first vertex; a later
  // segment of the same id replaces the earlier entry. Reloading adds to the map.
  void LoadFromContainer(const TOGLlineContainer& container, uint8_t loadFlags) override;

  // Both vertex colours of the segment; an unknown id changes nothing. Raises "No colors
  // loaded." without colours.
  void SetLineColor(int32_t id, TOGLpackedColor color);
  void SetLineColorAlpha(int32_t id, TOGLpackedColor color, uint8_t alpha);
  // Moves the end points of the segment of the record's id; an unknown id changes nothing.
  void SetLinePoints(const TOGLline& line);

private:
  bool Find(int32_t id, TOGLdrawable*& drawable, int32_t& firstVertex);

  TOGLpickIdMapRBTree PickIds;
};
