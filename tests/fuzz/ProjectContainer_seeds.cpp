// Writes the seed corpus of ProjectContainer_fuzz: an empty project, a project with an entry of
// every known type, one that was reopened and appended to (a dead directory inside), and one
// with the older sign. Usage:
//   build/fuzz/tests/fuzz/ProjectContainer_seeds tests/fuzz/corpus/ProjectContainer
#include "foundation/Stream.h"
#include "scene/MorlProjectDataHandler.h"
#include "scene/MorlProjectEntryInfos.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The type id is passed apart from the info record, so a caller can store a record under an id
// that belongs to another kind or to none.
void Add(TMorlProjectDataHandler& container, const TMorlProjectDataHandlerEntryInfo& info,
         int32_t typeID, const std::string& data) {
  TMemoryStream stream;
  stream.WriteString(data);
  container.AddEntry(stream, info, typeID);
}

// Adds one entry for each type id that the fuzz target maps to a record kind of its own, plus 12
// and 13, which both fall to its default. Entries that carry a UUID share the same one.
void AddEveryType(TMorlProjectDataHandler& container) {
  const TUUID id = TUUID::CreateFromString("00112233445566778899AABBCCDDEEFF");
  TMorlProjectDataHandlerEntryInfo_XMLData xml;
  xml.XMLVersion = 2;
  xml.Timestamp = 45000.5;
  Add(container, xml, 1, "<root><scene/></root>\r\n");
  TMorlProjectDataHandlerEntryInfo_Mesh mesh;
  mesh.Hash = id.GetBytes();
  Add(container, mesh, 2, "compact mesh");
  Add(container, TMorlProjectDataHandlerEntryInfo_RasterData(), 5, "raster");
  // The empty data gives a window of size zero, where the fuzz target's seek to ten bytes before
  // the end has to stop at 0.
  Add(container, TMorlProjectDataHandlerEntryInfo_MeshSurface(), 8, "");
  TMorlProjectDataHandlerEntryInfo_QGS_Slice slice;
  slice.SliceType = 1;
  slice.UUID = id;
  slice.SetUseCount(2);
  Add(container, slice, 9, "slices");
  TMorlProjectDataHandlerEntryInfo_QGMMesh qgm;
  qgm.UUID = id;
  qgm.SetUseCount(1);
  qgm.LOD = 0.5f;
  Add(container, qgm, 10, "compact mesh");
  TMorlProjectDataHandlerEntryInfo_STLMesh stl;
  stl.UUID = id;
  stl.Meta = "part.stl";
  Add(container, stl, 11, std::string(84, '\0'));
  TMorlProjectDataHandlerEntryInfo_X3DMesh x3d;
  x3d.Meta = "model.x3d";
  Add(container, x3d, 12, "<X3D/>");
  // The same record goes in under a second id with different data, so the two entries differ only
  // in type and content.
  Add(container, x3d, 13, "binary");
  TMorlProjectDataHandlerEntryInfo_Texture texture;
  texture.UUID = id;
  texture.KindWord = "png";
  // The hex escape ends at P, which is not a hex digit, so the data is four bytes long.
  Add(container, texture, 14, "\x89PNG");
}

// Reads the file unformatted through the stream buffer, so whitespace and zero bytes are kept. A
// file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";

  TMorlProjectDataHandler_File::CreateNew(folder + "empty", 2)->finish();

  auto every = TMorlProjectDataHandler_File::CreateNew(folder + "every_type", 2);
  AddEveryType(*every);
  every->finish();
  // Destroys the handler before the file is read back further down, so that the copy is not taken
  // while the container still holds it.
  every.reset();

  auto appended = TMorlProjectDataHandler_File::CreateNew(folder + "appended", 1);
  TMorlProjectDataHandlerEntryInfo_XMLData xml;
  xml.XMLVersion = 1;
  Add(*appended, xml, 1, "<root/>");
  appended->finish();
  appended.reset();
  // Opens the finished file again, so the next entries are added to a container that already has a
  // directory.
  appended = TMorlProjectDataHandler_File::CreateOpen(folder + "appended");
  // The record is reused with a new version, so the file ends up with two entries of type 1,
  // versions 1 and 2.
  xml.XMLVersion = 2;
  Add(*appended, xml, 1, "<root><more/></root>");
  // Type 3 has no case in the fuzz target's InfoOfType, so this texture record is read back there
  // as the default mesh-file record.
  Add(*appended, TMorlProjectDataHandlerEntryInfo_Texture(), 3, "unknown type");
  appended.reset();

  // Needs every_type to be written already and not empty, because its first byte is replaced in
  // place. All the other bytes stay the same, so the two seeds differ in the sign alone.
  std::string old = ReadFile(folder + "every_type");
  old[0] = static_cast<char>(0x98);
  std::ofstream(folder + "old_sign", std::ios::binary) << old;

  // A state's text on its own, with the markup around a state: a platform whose part names its
  // mesh, a mesh reference of the part's option and the support an engine made.
  std::ofstream(folder + "state", std::ios::binary)
      << "<?xml version=\"1.0\"?>\r\n<!-- saved -->\r\n<root>\r\n\t<meshtrees>\r\n\t\t<tree "
         "isdefault=\"1\"><root><name>a &amp; b &#233;</name><mesh><meshentry>"
         "{00112233-4455-6677-8899-AABBCCDDEEFF}</meshentry><moduleoptions><o><meshcontainer><mesh>"
         "<meshuuid>00112233445566778899aabbccddeeff</meshuuid></mesh></meshcontainer></o>"
         "</moduleoptions></mesh></root></tree>\r\n\t</meshtrees>\r\n\t<engines><k><entry>"
         "<supportmesh>FFEEDDCCBBAA99887766554433221100</supportmesh></entry></k></engines>\r\n"
         "</root>\r\n";
  return 0;
}
