// View decoration for modules that draw through the simple camera in immediate mode: the axis
// cross in the lower-left corner (with a hit test) and the gradient background.
#pragma once

#include "foundation/Matrix.h"
#include "shell/QMS_ModuleSnapIn.h"

#include <array>
#include <cstdint>

class TViewPort;

class TSnapIn_CoordSystem : public TQMS_ModuleSnapIn {
public:
  // Hovered-element codes.
  enum : uint8_t {
    HoverNothing = 0,
    HoverPlaneZ = 1,
    HoverPlaneX = 2,
    HoverPlaneY = 3,
    HoverAxisX = 4,
    HoverAxisY = 5,
    HoverAxisZ = 6,
    HoverOrigin = 7
  };

  explicit TSnapIn_CoordSystem(ISnapIn_ModuleInterface* module);
  std::string GetName() override { return "coordsystem"; }
  void Activate() override {}
  void Deactivate() override {}

  // Lays the cross out for the viewport (settings read again), then draws it; nothing without
  // a viewport.
  void Draw();
  // Lays the cross out without drawing (Draw does this first).
  void Layout(TViewPort& port);
  // True when the pixel lies on a shown part of the cross as last laid out; always false with
  // "coordshowplanes" off or outside (or on the border of) the corner rectangle.
  bool HitTest(int32_t x, int32_t y);

  uint8_t GetHovered() const { return Hovered; }
  // Left, top, right, bottom in window pixels.
  const std::array<int32_t, 4>& GetCornerRect() const { return CornerRect; }
  float GetAxisLength() const { return AxisLength; }

private:
  struct TSlab {
    TVector3f U, V, N;
    float Factor;
  };
  std::array<TSlab, 3> Slabs() const;  // normal to x, y, z
  void ReadPlaneSettings();

  TVector3f Origin{0, 0, 0};
  std::array<TVector3f, 3> Axes{};
  float AxisLength = 0;
  int32_t ArcSegments = 8;
  float PlaneThickness = 0.1f;
  float MinPlaneSize = 0.25f;
  float MaxPlaneSize = 0.75f;
  // Radius factors of the slabs normal to z, x and y.
  float PlaneFactorZ, PlaneFactorX, PlaneFactorY;
  std::array<int32_t, 4> CornerRect{0, 0, 0, 0};
  uint8_t Hovered = HoverNothing;
};

class TSnapIn_Background : public TQMS_ModuleSnapIn {
public:
  using TQMS_ModuleSnapIn::TQMS_ModuleSnapIn;
  void Activate() override {}
  void Deactivate() override {}
  virtual void DrawBackground(TViewPort&) {}
};

// Darkens the view towards its bottom edge by "backgroundgradientstrength" percent.
class TSnapIn_Background_Gradient : public TSnapIn_Background {
public:
  using TSnapIn_Background::TSnapIn_Background;
  std::string GetName() override { return "logo_background"; }
  void DrawBackground(TViewPort& port) override;
  // The alpha of the bottom edge: strength / 100 kept in [0, 1].
  static float BottomAlpha();
};
