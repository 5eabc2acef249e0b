// The texture manager's toolkit side with Qt: images through QImage, texts and ruler scales
// drawn with QPainter.
#pragma once

#include "render/OGLtextureManager.h"

class TOGLtextureManagerLCL : public TOGLtextureManager {
public:
  explicit TOGLtextureManagerLCL(TOGLscreen* screen);

  // Makes this the class the screen registration creates.
  static void Register();

protected:
  void ConvertBitmap(TOGLtextureData& data, const QImage& image) override;
  void DecodeImageStream(TOGLtextureData& data, TStream& stream, int32_t kind) override;
  void RenderText(TOGLtextureData& data, const TOGLtextTextureParams& params,
                  TOGLtexCoords& coords) override;
  void RenderRuler(TOGLtextureData& data, const TOGLrulerTextureParams& params,
                   TOGLtexCoords& coords) override;
};
