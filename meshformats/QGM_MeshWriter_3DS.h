// 3DS export (writer id 6) through lib3ds: one library mesh and one object node per block of
// up to 16,000 face slots, every face with its own three points (the format's point indices
// are 16-bit), texture coordinates optionally; no materials, images or node hierarchy.
#pragma once

#include "meshformats/QGM_MeshWriter.h"

#include <memory>
#include <string>

class TQGM_MeshWriter_3DS : public TQGM_DocumentMeshWriter {
public:
  static const TQGM_MeshWriterClass Class;
  static constexpr int32_t FacesPerBlock = 16000;

  TQGM_MeshWriter_3DS(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                      const std::string& folder);
  ~TQGM_MeshWriter_3DS() override;

  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

  bool GetExportTextures() const { return ExportTextures; }
  void SetExportTextures(bool value) { ExportTextures = value; }

protected:
  void WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                     TProgressHandler* progress) override;

private:
  // Raises "could not create 3DS file!", "could not create mesh!", "could not create 3DS
  // pointlist", "could not create 3DS facelist", "could not create 3DS texel list", "could not
  // create 3DS scene Node" and "could not write to file: " + the writer's name.
  void Write3DS(TStream& stream, TQGM_VirtualMesh& mesh, const TMMatrix* matrix);

  bool ExportTextures = true;
};
