// The bounding box of a part shown as corner brackets (two short strokes at both ends of each
// box edge), with an optional translucent footprint of the box on the platform (z = 0).
#pragma once

#include "foundation/Matrix.h"
#include "render/OGLmodel.h"

class TOGLOutboxModel : public TOGLmodel, public IOGLlineStyle {
public:
  // Two drawables on the unit cube: the brackets (opaque black) and the footprint (black,
  // alpha 0.5, lit, invisible); their local matrices map the unit cube onto the box.
  explicit TOGLOutboxModel(TOGLrenderScheme renderScheme);
  // Shares the source's drawables, with their local matrices, and copies its box and style.
  TOGLOutboxModel(const TOGLOutboxModel& source);

  // Stores the box and fits both drawables to it.
  void SetOutbox(const TOutboxRecord& box);
  const TOutboxRecord& GetBox() const { return Box; }
  // Visibility of the brackets; when shown they take the colour. Nothing without drawables.
  void SetPrimaryVisible(bool visible, const TOGLcolor4f& color);
  // The same for the footprint.
  void SetSecondaryVisible(bool visible, const TOGLcolor4f& color);

  TOGLlineStyle GetLineStyle() const override { return LineStyle; }
  void SetLineStyle(const TOGLlineStyle& style) override { LineStyle = style; }

private:
  void SetVisible(int32_t index, bool visible, const TOGLcolor4f& color);

  TOutboxRecord Box{};
  TOGLlineStyle LineStyle{1.5f, 0.0f, false, false};
};
