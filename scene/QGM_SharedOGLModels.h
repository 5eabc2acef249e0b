// The display models every part draws a copy of: one marker and one box model per process,
// made for the render scheme of the parts view before it first draws.
#pragma once

#include "render/OGLrenderEngine.h"

#include <memory>

class TOGLMarkerModel;
class TOGLOutboxModel;

class TQGM_SharedOGLModels {
public:
  TQGM_SharedOGLModels();
  ~TQGM_SharedOGLModels();
  TQGM_SharedOGLModels(const TQGM_SharedOGLModels&) = delete;
  TQGM_SharedOGLModels& operator=(const TQGM_SharedOGLModels&) = delete;

  // Replaces both models by new ones of the scheme.
  void CreateModels(TOGLrenderScheme renderScheme);
  // None until CreateModels ran.
  TOGLMarkerModel* GetMarkerModel() const { return MarkerModel.get(); }
  TOGLOutboxModel* GetOutboxModel() const { return OutboxModel.get(); }

private:
  std::unique_ptr<TOGLMarkerModel> MarkerModel;
  std::unique_ptr<TOGLOutboxModel> OutboxModel;
};

// Created on first use; freed at program end (or by a test) and made again when asked.
TQGM_SharedOGLModels& GetSharedOGLModels();
void FreeSharedOGLModels();
