// The factory of the information kinds this system knows.
#include "mesh/QGM_MeshInformation_Factory.h"

#include "mesh/QGM_MeshInformation_Displacement.h"
#include "mesh/QGM_MeshInformation_Distance.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_NodeNormals.h"
#include "mesh/QGM_MeshInformation_SupportInformation.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"

// Turns a kind number into a new attachment with the given number of records, owned by the caller.
// A kind without a case gives a null pointer instead of an exception, so callers must test the
// result.
std::unique_ptr<TQGM_MeshInformation> TQGM_MeshInformationFactory::CreateInformation(
    TMeshInformationKind kind, int32_t count) const {
  switch (kind) {
    case QGM_InformationKindFaceColors:
      // The flag makes the next LoadFromStream expect one colour per face; without it the block
      // would be read in the current layout.
      return std::make_unique<TQGM_MeshInformation_ColoredNodes>(count, true);
    case QGM_InformationKindTexCoords:
      return std::make_unique<TQGM_MeshInformation_TexCoords>(count);
    case QGM_InformationKindColoredNodes:
      return std::make_unique<TQGM_MeshInformation_ColoredNodes>(count);
    case QGM_InformationKindNodeNormals:
      return std::make_unique<TQGM_MeshInformation_NodeNormals>(count);
    case QGM_InformationKindSupportInformation:
      return std::make_unique<TQGM_MeshInformation_SupportInformation>(count);
    case QGM_InformationKindDisplacement:
      return std::make_unique<TQGM_MeshInformation_Displacement>(count);
    case QGM_InformationKindDistance:
      return std::make_unique<TQGM_MeshInformation_Distance>(count);
    default:
      return nullptr;
  }
}

const TQGM_AbstractMeshInformationFactory& QGM_GetMeshInformationFactory() {
  // Built on the first call, once even when several threads arrive together, and the reference
  // stays valid until static objects are destroyed at exit.
  static const TQGM_MeshInformationFactory factory;
  return factory;
}
