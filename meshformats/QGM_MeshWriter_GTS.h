// GTS export (writer id 2): one mesh per file, as text with CR LF line ends: the counts, the
// vertices with three decimals, the edges as vertex pairs and the faces as edge triples.
#pragma once

#include "meshformats/QGM_MeshWriter.h"

#include <memory>
#include <string>

class TQGM_MeshWriter_GTS : public TQGM_DocumentMeshWriter {
public:
  static const TQGM_MeshWriterClass Class;

  // A writer that may receive several meshes gathers them into one.
  TQGM_MeshWriter_GTS(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                      const std::string& folder);
  ~TQGM_MeshWriter_GTS() override;

  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

  // The GTS text of the mesh onto the stream; node numbers come from the node tags, which
  // must hold the node indices.
  static void WriteGTS(TStream& stream, TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                       TProgressHandler* progress);

protected:
  void WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                     TProgressHandler* progress) override;

private:
};
