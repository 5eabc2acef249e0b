// A text or image label of the 3D view drawn as one textured square that faces the viewer and
// keeps its size in pixels: its owner re-places it for the current camera before drawing and
// asks it whether a mouse position lies on it.
#pragma once

#include "foundation/OGLlabelModel.h"
#include "render/OGLmodel.h"

#include <cstdint>

class TOGLstate;

class EOGLlabelModel : public EOGLmodel {
public:
  using EOGLmodel::EOGLmodel;
};

class TOGLlabelModel : public TOGLmodel {
public:
  // Copies the info and builds the content; a label placed on the screen (positioning mode 1)
  // is drawn with the unzoomed projection. Raises "Unknown label content mode." for a content
  // mode other than 0 (text) and 1 (image region).
  TOGLlabelModel(TOGLrenderScheme renderScheme, const TOGLlabelInfo& info);
  TOGLlabelModel(const TOGLlabelModel&) = delete;

  // Copies the info; rebuilds the texture only when the content or its look changed, never for
  // placement fields alone.
  void SetLabelInfo(const TOGLlabelInfo& info);
  const TOGLlabelInfo& GetLabelInfo() const { return Info; }
  void SetLightingEnabled(bool enabled);
  // The model matrix for the state's camera: a square facing the viewer, in the orthographic
  // view sized to the label's pixels, the point its alignment names on its position. Nothing
  // without a drawable. Raises "Unknown positioning
  // mode." for a positioning mode other than 0 and 1.
  void UpdatePlacement(const TOGLstate& state);
  // Whether the pixel (x right from the viewport's left edge, y down from its top edge) lies
  // on the label, borders included; orthographic views only.
  bool HitTest(const TOGLstate& state, int32_t x, int32_t y) const;

  // The label's size in pixels, set when the content is built.
  int32_t GetLabelWidth() const { return LabelWidth; }
  int32_t GetLabelHeight() const { return LabelHeight; }

private:
  void BuildContent();
  // The quad with the corners' texture coordinates (u, v) in the order lower left, lower right,
  // upper right, upper left.
  std::unique_ptr<TOGLdrawable> CreateQuadDrawable(const float (&texCoords)[8]) const;

  TOGLlabelInfo Info;
  int32_t LabelWidth = 0;
  int32_t LabelHeight = 0;
};
