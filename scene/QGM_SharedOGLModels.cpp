// The process's shared part display models.
#include "scene/QGM_SharedOGLModels.h"

#include "render/OGLOutboxModel.h"
#include "view/OGLMarkerModel.h"

namespace {

std::unique_ptr<TQGM_SharedOGLModels>& SharedModels() {
  static std::unique_ptr<TQGM_SharedOGLModels> models;
  return models;
}

}  // namespace

// Constructor and destructor are defined here, where both model headers are included, because
// unique_ptr can only delete a complete type and the class's own header just forward-declares the
// two.
TQGM_SharedOGLModels::TQGM_SharedOGLModels() = default;
TQGM_SharedOGLModels::~TQGM_SharedOGLModels() = default;

void TQGM_SharedOGLModels::CreateModels(TOGLrenderScheme renderScheme) {
  // Pointers got earlier from GetMarkerModel or GetOutboxModel dangle after this, so get them
  // again.
  MarkerModel = std::make_unique<TOGLMarkerModel>(renderScheme);
  OutboxModel = std::make_unique<TOGLOutboxModel>(renderScheme);
}

TQGM_SharedOGLModels& GetSharedOGLModels() {
  auto& models = SharedModels();
  if (models == nullptr) models = std::make_unique<TQGM_SharedOGLModels>();
  return *models;
}

void FreeSharedOGLModels() { SharedModels().reset(); }
