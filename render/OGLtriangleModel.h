// Loose triangles drawn as one model: a container that collects them in fixed blocks of 256
// (each block becomes one drawable) and the triangle model, drawn shaded, shaded with edges or
// as edges only.
#pragma once

#include "foundation/VectorTypes.h"
#include "render/OGLmodel.h"

#include <cstdint>
#include <memory>
#include <vector>

struct TOGLtriangle {
  // The element id, the pick id of all three corners.
  int32_t Id = 0;
  TVector3f Corners[3]{};
  TVector3f Normals[3]{};
  TOGLpackedColor Colors[3]{};
  TVector2f TexCoords[3]{};
};

// One block's arrays, sized for a full block, per corner: the triangle id, three singles of
// position, three of normal, a packed colour and two singles of texture coordinate.
struct TOGLtriangleBlock {
  int32_t Count = 0;
  const int32_t* Ids = nullptr;
  const float* Corners = nullptr;
  const float* Normals = nullptr;
  const TOGLpackedColor* Colors = nullptr;
  const float* TexCoords = nullptr;
};

class TOGLtriangleContainer {
public:
  static constexpr int32_t BlockSize = 256;
  static constexpr int32_t GrowthStep = 32;

  TOGLtriangleContainer() = default;
  TOGLtriangleContainer(const TOGLtriangleContainer&) = delete;
  TOGLtriangleContainer& operator=(const TOGLtriangleContainer&) = delete;

  void AddTriangle(const TOGLtriangle& triangle);
  int32_t GetBlockCount() const { return static_cast<int32_t>(Blocks.size()); }
  // An empty block for an index outside the container.
  TOGLtriangleBlock GetBlock(int32_t index) const;

private:
  struct TStorage {
    int32_t Count = 0;
    std::unique_ptr<int32_t[]> Ids;
    std::unique_ptr<float[]> Corners;
    std::unique_ptr<float[]> Normals;
    std::unique_ptr<TOGLpackedColor[]> Colors;
    std::unique_ptr<float[]> TexCoords;
  };
  std::vector<TStorage> Blocks;
};

class TOGLtriangleModel : public TOGLmodel, public IOGLdrawMode {
public:
  // Builds one GL_TRIANGLES drawable per block of the container.
  TOGLtriangleModel(TOGLrenderScheme renderScheme, uint8_t loadFlags,
                    const TOGLtriangleContainer& container);
  TOGLtriangleModel(const TOGLtriangleModel&) = delete;

  virtual void LoadFromContainer(const TOGLtriangleContainer& container, uint8_t loadFlags);
  bool IsSupported() const override;

  // The flag of the first drawable; false without drawables.
  bool UsesVertexColors() const;
  bool UsesTexture() const;
  void SetLightingEnabled(bool enabled);
  void SetUseVertexColors(bool enabled);
  void SetUseTexture(bool enabled);

  uint8_t GetRenderMode() const override { return RenderMode; }
  void SetRenderMode(uint8_t mode) override { RenderMode = mode; }
  TOGLcolor3f GetEdgeColor() const override { return EdgeColor; }
  void SetEdgeColor(const TOGLcolor3f& color) override { EdgeColor = color; }

private:
  uint8_t RenderMode = OGLModelShaded;
  TOGLcolor3f EdgeColor{0, 0, 0};
};
