// One JPEG picture (the logo or watermark of printed reports): loaded from a stream, asked for
// its size and handed to the drawing code as a plain RGB bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/KorvaneException.h"
#include "foundation/Stream.h"

// Data that the JPEG decoder rejects; the message is the decoder's.
class EJPEGError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// Rows from top to bottom, three bytes per pixel: red, green, blue.
struct TRGBBitmap {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;
};

class TJPEGWrapper {
public:
  // Decodes the JPEG data from the stream's position to its end. On failure raises EJPEGError
  // and keeps the picture it had.
  void LoadFromStream(TStream& stream);
  // In pixels; 0 while empty.
  int GetWidth() const { return Image.Width; }
  int GetHeight() const { return Image.Height; }
  // Makes the bitmap take over a copy of the picture: its size and pixels.
  void AssignTo(TRGBBitmap& bitmap) const { bitmap = Image; }

private:
  TRGBBitmap Image;
};
