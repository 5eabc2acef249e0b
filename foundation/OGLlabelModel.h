// One text or image label of the 3D view: what it shows, how its text is drawn and where it
// sits. The rendering side copies the record and draws it; other parts create one, change a
// few fields and hand it over.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class TOGLlabelInfo {
public:
  using TRGBA = std::array<uint8_t, 4>;

  // 0 text, 1 image.
  uint8_t ContentMode = 0;
  // 0 at the anchor point in the scene, 1 at a pixel position on the screen.
  uint8_t PositioningMode = 0;
  // Which point of the label sits on its position, 0..8 in a 3 x 3 grid read row by row from
  // the top left: 0 the top left corner, 4 the centre, 8 the bottom right corner.
  uint8_t Alignment = 4;
  std::array<double, 3> AnchorPoint{0, 0, 0};
  int32_t ScreenX = 0;
  int32_t ScreenY = 0;
  // Between the near (0) and the far (1) plane.
  double ScreenDepth = 0.1;
  double SizeFactor = 1.0;
  // Empty text in content mode 0 draws nothing.
  std::string Text;
  std::string FontName = "Arial";
  int32_t FontSize = 10;
  TRGBA TextColor{0, 0, 0, 255};
  TRGBA BackgroundColor{255, 255, 255, 0};
  // Pixels between the text and the label's edge; callers set all four alike.
  std::array<int32_t, 4> Margins{0, 0, 0, 0};
  int32_t FrameWidth = 0;
  TRGBA FrameColor{0, 0, 0, 255};
  // The widest a text label may be in pixels, frame and margins included: longer lines wrap,
  // between words where they can. 0 sets no limit.
  int32_t MaxWidth = 0;
  std::string ImageName;
  // The part of the image shown, as texture coordinates in the order the label model takes.
  std::array<double, 4> ImageRect{0, 1, 1, 0};
};
