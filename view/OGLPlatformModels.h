// The build platform of the 3D view: a box with a floor grid and centre cross, or a cylinder.
// Colours are RGBA with alpha in the top byte (red, green, blue, alpha in memory order).
#pragma once

#include "foundation/Matrix.h"
#include "render/OGLmodel.h"

#include <cstdint>

class TOGLplatformModel : public TOGLmodel, public IOGLlineStyle {
public:
  using TOGLmodel::TOGLmodel;

  virtual void SetPlatformColor(uint32_t color) = 0;
  virtual void SetSize(const TVector3d& size) = 0;
  // The model matrix's translation becomes the origin; the rest stays.
  virtual void SetOrigin(const TVector3d& origin);
  virtual void SetShowCenterLines(bool) {}
  // Drawable 0 (the plate), when the model has more than two drawables.
  virtual void SetPlateVisible(bool visible);
  // Origin := the minimum, size := maximum - minimum.
  void SetFromOutbox(const TOutboxRecord& box);

  TOGLlineStyle GetLineStyle() const override { return LineStyle; }
  void SetLineStyle(const TOGLlineStyle& style) override { LineStyle = style; }
  TVector3d GetSize() const { return Size; }
  TVector3d GetOrigin() const { return Origin; }
  uint32_t GetPlatformColor() const { return Color; }

protected:
  TVector3d Size{0, 0, 0};
  TVector3d Origin{0, 0, 0};
  uint32_t Color = 0;
  TOGLlineStyle LineStyle{1.0f, 0.0f, false, false};
};

// Box of the platform size: plate, edges with interior grid lines, centre cross.
class TOGLCubePlatformModel : public TOGLplatformModel {
public:
  TOGLCubePlatformModel(TOGLrenderScheme renderScheme, const TVector3d& size, float gridX,
                        float gridY, uint32_t color);

  // Rebuilds when a byte differs.
  void SetPlatformColor(uint32_t color) override;
  // Rebuilds when the size moved by more than 0.001.
  void SetSize(const TVector3d& size) override;
  void SetShowCenterLines(bool show) override;

  float GetGridX() const { return GridX; }
  float GetGridY() const { return GridY; }
  // Interior grid lines of the current geometry.
  int32_t GetGridLinesX() const { return LinesX; }
  int32_t GetGridLinesY() const { return LinesY; }

private:
  void Build();
  // Spacing := size / n with n = ceil(size / requested) - 1, at least 1; then Build.
  void Rebuild();

  float GridX;
  float GridY;
  float RequestedGridX;
  float RequestedGridY;
  int32_t LinesX = 0;
  int32_t LinesY = 0;
};

// Unit cylinder of radius 0.5 about (0.5, 0.5) from z 0 to 1, mapped by the model matrix.
class TOGLCylinderPlatformModel : public TOGLplatformModel {
public:
  TOGLCylinderPlatformModel(TOGLrenderScheme renderScheme, const TVector3d& size,
                            uint32_t color);
  void SetPlatformColor(uint32_t color) override;
  // A height of zero hides the wall and the top rim and scales z by 1.
  void SetSize(const TVector3d& size) override;
};
