// Opening a mesh file with its texture source.
#include "meshformats/MeshFileImport.h"

#include "foundation/FileStreams.h"
#include "mesh/QGM_TextureSource.h"

#include <memory>

void ReadMeshFile(const std::string& fileName, TQGM_TextureDataSource* source,
                  const std::function<void(TStream&, TQGM_TextureDataSource*)>& read) {
  // Declared outside the if so that a source made there outlives the call of read.
  std::unique_ptr<TQGM_TextureDataSource_File> folderSource;
  if (source == nullptr) {
    // The slash stays with the folder: "/a/b.obj" gives "/a/". A name without a slash has no
    // folder part.
    const size_t slash = fileName.find_last_of('/');
    folderSource = std::make_unique<TQGM_TextureDataSource_File>(
        slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1));
    source = folderSource.get();
  }
  TUniCodeFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  read(stream, source);
}
