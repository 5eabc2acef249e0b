// QCM export (writer id 8): one mesh per file as exactly one compact mesh stream, with the
// texture images the mesh uses embedded, so that the file carries its textures.
#pragma once

#include "meshformats/QGM_MeshWriter.h"

#include <memory>
#include <string>

class TQGM_MeshWriter_QCM : public TQGM_DocumentMeshWriter {
public:
  static const TQGM_MeshWriterClass Class;

  // A writer that may receive several meshes gathers them into one.
  TQGM_MeshWriter_QCM(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                      const std::string& folder);
  ~TQGM_MeshWriter_QCM() override;

  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

protected:
  void WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                     TProgressHandler* progress) override;

private:
};
