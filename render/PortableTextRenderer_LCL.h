// The text renderer's toolkit side with Qt: a text is drawn white on black into a QImage whose
// red channel becomes the texture's alpha.
#pragma once

#include "render/PortableTextRenderer.h"

class TPortableTextRenderManager_LCL : public TPortableTextRenderManager {
public:
  TPortableTextRenderManager_LCL(std::string fontName, int32_t fontSize);

  std::unique_ptr<TPortableTextRenderObject> CreateTextObject(const std::string& text) override;

private:
  std::string fontName;
  int32_t fontSize;
};
