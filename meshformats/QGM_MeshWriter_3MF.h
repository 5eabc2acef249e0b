// 3MF export (writer id 13) through lib3mf: each mesh becomes a mesh object with one build item
// carrying its placement, with colours and textures when it has them; the package reaches the
// target stream when the footer is written.
#pragma once

#include "meshformats/QGM_MeshWriter.h"

#include <cstdint>
#include <memory>

class TLib3MF;
class TQGM_TextureStream;

class TQGM_MeshWriter_3MF : public TQGM_MeshWriter {
public:
  static const TQGM_MeshWriterClass Class;

  // Loads its own binding (or uses the given one), checks the interface version and creates
  // the model; raises E3MFException.
  TQGM_MeshWriter_3MF(TStream& stream, bool ownsStream, bool singleMesh, const std::string& name,
                      const std::string& folder, TLib3MF* binding = nullptr);
  ~TQGM_MeshWriter_3MF() override;

  void WriteHeader() override;
  void WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                 TProgressHandler* progress) override;
  void WriteFooter(TProgressHandler* progress) override;
  const TQGM_MeshWriterClass& GetClass() const override { return Class; }

private:
  // The new texture resource's id; raises 0xA006 "Invalid texture type" unless png or jpg.
  uint32_t AddTexture(TQGM_TextureStream& texture);

  std::unique_ptr<TLib3MF> OwnBinding;
  TLib3MF* Lib = nullptr;
  void* Model = nullptr;
};
