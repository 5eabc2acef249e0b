// PLY export (writer id 9), ASCII: node coordinates, node colours, per-face texture
// coordinates and texture numbers; texture images are saved beside the file, once per writer.
// Lines end with CR LF.
#pragma once

#include "meshformats/QGM_MeshWriter.h"

#include <map>
#include <memory>
#include <string>

class TQGM_MeshWriter_PLY : public TQGM_DocumentMeshWriter {
public:
  static const TQGM_MeshWriterClass Class;

  TQGM_MeshWriter_PLY(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                      const std::string& folder);
  ~TQGM_MeshWriter_PLY() override;

  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

protected:
  void WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                     TProgressHandler* progress) override;

private:
  // Overwrites the node tags with the node indices.
  void WritePLY(TStream& stream, TQGM_VirtualMesh& mesh, TProgressHandler* progress,
                const TMMatrix* matrix);

  // Texture key to exported file name, for the writer's whole life.
  std::map<std::string, std::string> TextureNames;
  std::string BaseName;
};
