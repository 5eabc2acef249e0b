// The file side shared by the mesh readers that take texture images and libraries from the
// folder of the file they read.
#pragma once

#include <functional>
#include <string>

class TQGM_TextureDataSource;
class TStream;

// Opens the file for reading (writing by others denied) and hands it to read with the source,
// or, when none is given, with a source over the file's own folder for the call.
void ReadMeshFile(const std::string& fileName, TQGM_TextureDataSource* source,
                  const std::function<void(TStream&, TQGM_TextureDataSource*)>& read);
