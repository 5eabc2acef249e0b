// Recreates information attachments by kind when an information block is read.
#pragma once

#include "mesh/QGM_MeshInformation.h"

#include <memory>

class TQGM_AbstractMeshInformationFactory {
public:
  virtual ~TQGM_AbstractMeshInformationFactory() = default;
  // An attachment of the kind with count default records; nullptr for a kind it cannot make.
  virtual std::unique_ptr<TQGM_MeshInformation> CreateInformation(TMeshInformationKind kind,
                                                                  int32_t count) const = 0;
};

class TQGM_MeshInformationFactory : public TQGM_AbstractMeshInformationFactory {
public:
  // Kind 0 gives node colours that read the older per-face colour form.
  std::unique_ptr<TQGM_MeshInformation> CreateInformation(TMeshInformationKind kind,
                                                          int32_t count) const override;
};

// The process-wide factory.
const TQGM_AbstractMeshInformationFactory& QGM_GetMeshInformationFactory();
