// The rubber-band rectangle over the 3D view: the rendered frame is captured once into a
// texture, and while the rectangle moves only that texture and the rectangle are drawn.
#pragma once

#include <cstdint>
#include <vector>

class TRectangleSelection {
 public:
  TRectangleSelection() = default;
  // Deletes the texture when this object made it.
  ~TRectangleSelection();
  TRectangleSelection(const TRectangleSelection&) = delete;
  TRectangleSelection& operator=(const TRectangleSelection&) = delete;

  void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void Hide() { Visible = false; }
  // Reads the view's frame from the given GL read buffer; needs the view's context current.
  void CaptureBackground(int32_t width, int32_t height, uint32_t readBuffer);
  // In a 2D projection with the origin at the view's top-left corner, in pixels.
  void Draw();

  // The smallest power of two not below the size.
  static int32_t TextureSize(int32_t size);
  // The part of the texture that holds the captured frame.
  float GetTexCoordWidth() const;
  float GetTexCoordHeight() const;

  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool Visible = false;
  int32_t TexWidth = 0;
  int32_t TexHeight = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  uint32_t Texture = 0;
  bool TextureCreated = false;
  bool Captured = false;
  std::vector<uint8_t> Buffer;
};
