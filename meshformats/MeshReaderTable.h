// Which reader reads which file extension: one table for the parts import and for every
// program that picks a reader by a file's name (the fuzz targets, the benchmarks). A row says
// how the import treats the file, the status text it shows while reading and whether it hands
// the reader a texture source; its readers include the steps after reading (the material
// colours of X3D; for STL the test whether the file is binary, ASCII or damaged).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TFileImportEntry;
struct TMeshReadOmissions;
class TProgressHandler;
class TQGM_BasicMesh;
class TQGM_TextureDataSource;
class TStream;

enum class TMeshReaderKind : uint8_t {
  // One part, read by the row's readers.
  Mesh,
  // The STL import: a binary file, an ASCII file split by solids on the user's answer, or a
  // damaged file salvaged with a warning. The row's readers take the file as one part.
  STL,
  // An import list (".morllist") whose entries are imported in turn.
  FileList,
  // A part list (".qoxlist"): files with the number of copies wanted of each.
  PartList,
  // Accepted and marked done; nothing is read.
  Nothing,
};

// A texture source of nullptr means the reader's own default: the file's folder for the
// file readers, no textures for the stream readers. What the reader passed over in a file it
// read goes to the omissions, when given.
using TMeshFileReader = std::unique_ptr<TQGM_BasicMesh> (*)(const std::string& fileName,
                                                           TQGM_TextureDataSource* textures,
                                                           TProgressHandler* progress,
                                                           TMeshReadOmissions* omissions);
// name only names the file in the reader's errors.
using TMeshStreamReader = std::unique_ptr<TQGM_BasicMesh> (*)(TStream& stream,
                                                             const std::string& name,
                                                             TQGM_TextureDataSource* textures,
                                                             TProgressHandler* progress,
                                                             TMeshReadOmissions* omissions);

struct TMeshReaderEntry {
  // Lower case, with the dot.
  const char* Extension;
  TMeshReaderKind Kind;
  // The translation key of the status text while the file is read; nullptr for the lists
  // and for Nothing.
  const char* StatusKey;
  // The import hands the reader a texture source over the file's folder that knows the
  // textures supplied with the import entry.
  bool TakesTextures;
  // nullptr for the lists and for Nothing.
  TMeshFileReader ReadFile;
  // nullptr where the reader needs a file (3MF) and for the lists and Nothing.
  TMeshStreamReader ReadStream;
};

// The row of the extension, compared without regard to case; nullptr for an extension no
// reader accepts.
const TMeshReaderEntry* FindMeshReader(const std::string& extension);

// Reads the entry's file with the row's file reader, with a texture source over the file's
// folder and the entry's textures when the row takes textures.
std::unique_ptr<TQGM_BasicMesh> ReadImportEntry(const TMeshReaderEntry& reader,
                                                const TFileImportEntry& entry,
                                                TProgressHandler* progress,
                                                TMeshReadOmissions* omissions);
