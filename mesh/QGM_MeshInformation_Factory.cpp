// The factory of the information kinds this system knows.
#include "mesh/QGM_MeshInformation_Factory.h"

#include "mesh/QGM_MeshInformation_NodeColor.h"

std::unique_ptr<TQGM_MeshInformation> TQGM_MeshInformationFactory::CreateInformation(
    TMeshInformationKind kind, int32_t count) const {
  switch (kind) {
    case QGM_InformationKindFaceColors:
      return std::make_unique<TQGM_MeshInformation_ColoredNodes>(count, true);
    case QGM_InformationKindColoredNodes:
      return std::make_unique<TQGM_MeshInformation_ColoredNodes>(count);
    default:
      return nullptr;
  }
}

const TQGM_AbstractMeshInformationFactory& QGM_GetMeshInformationFactory() {
  static const TQGM_MeshInformationFactory factory;
  return factory;
}
