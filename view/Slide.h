// Stored views ("slides") as project data keeps them: the camera, the clipping, measurement
// markings, a description and the parts with their placement, visibility, selection and
// colour. The program only reads them; a scene tree is built from a view's parts.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/XmlNode.h"
#include "view/MeshCulling.h"
#include "view/ViewState.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A plain picture: Width × Height pixels of four bytes (red, green, blue, alpha), row by row.
class TSlideBitmap {
public:
  TSlideBitmap() = default;
  TSlideBitmap(int32_t width, int32_t height);

  int32_t GetWidth() const { return Width; }
  int32_t GetHeight() const { return Height; }
  std::vector<uint8_t>& GetPixels() { return Pixels; }
  const std::vector<uint8_t>& GetPixels() const { return Pixels; }

private:
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;
};

// One part of a stored view.
class TSlideBauteil {
public:
  // "visible", "selected" (non-zero is true), "color", "bauteilid", "bauteilhash" (32
  // hexadecimal digits) and "matrix" (16 numbers column by column); each raises when missing.
  static std::unique_ptr<TSlideBauteil> CreateFromXML(const TXMLNode& node);

  std::array<uint8_t, 16> PartHash{};
  int32_t PartID = 0;
  TMMatrix Placement;
  bool Visible = false;
  bool Selected = false;
  int32_t Color = 0;  // 0x00BBGGRR
};

class TSlide {
public:
  TSlide();

  // "lastchange", "description" and "id" are required (the document's not-found error);
  // "marking" is copied when present (empty otherwise); the camera keys, "Culling", "locked"
  // and the "bauteil" children are optional.
  static std::unique_ptr<TSlide> CreateFromXML(const TXMLNode& node);

  int32_t GetPartCount() const { return static_cast<int32_t>(Parts.size()); }
  // Raises "List index out of bounds (<index>)" for a bad index.
  TSlideBauteil& GetPart(int32_t index) const;

  // The measurement markings, an element named "marking".
  TXMLNode Marking;
  TSlideBitmap Thumbnail{100, 75};
  TSlideBitmap SecondBitmap;
  std::string Description;
  double LastChange;  // days since 30 December 1899, local time
  std::vector<std::unique_ptr<TSlideBauteil>> Parts;
  bool Locked = false;
  int32_t ID = 0;
  TCullingSettings CullingSettings;
  TViewState Camera;
};
