// Our own walk over a 3DS file's chunk tree: lib3ds reads sizes, counts, names and indices as
// they stand (a zero-sized chunk makes it loop for ever, a material group's face index past
// the faces makes it write outside them, a chunk running past the file makes it read bytes
// that are not there), so it is given only chunks whose every field has been checked here.
#include "meshformats/Lib3DSChunks.h"

#include "foundation/KorvaneException.h"
#include "foundation/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace {

enum TChunkId : uint16_t {
  ColorF = 0x0010,
  Color24 = 0x0011,
  LinColor24 = 0x0012,
  LinColorF = 0x0013,
  MData = 0x3D3D,
  MLibMagic = 0x3DAA,
  NamedObject = 0x4000,
  NTriObject = 0x4100,
  PointArray = 0x4110,
  FaceArray = 0x4120,
  MshMatGroup = 0x4130,
  TexVerts = 0x4140,
  MeshMatrix = 0x4160,
  M3DMagic = 0x4D4D,
  MatName = 0xA000,
  MatAmbient = 0xA010,
  MatDiffuse = 0xA020,
  MatTexMap = 0xA200,
  MatMapName = 0xA300,
  MatEntry = 0xAFFF,
  CMagic = 0xC23D,
};

constexpr size_t HeaderSize = 6;
// lib3ds reads names into buffers of 64 bytes, the terminating zero included.
constexpr size_t NameBufferSize = 64;
constexpr size_t PointSize = 12;
constexpr size_t TexelSize = 8;
constexpr size_t FaceSize = 8;
constexpr size_t MatrixSize = 48;
// lib3ds files each mesh and material into a list sorted by name, walking the list from its
// start every time, so their numbers are capped (10,000 materials took 2 s in a sanitizer
// build, 20,000 meshes 2 s).
constexpr size_t MaxMeshes = 20000;
constexpr size_t MaxMaterials = 10000;

struct TBytes {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  TBytes From(size_t offset) const { return {Data + offset, Size - offset}; }
};

struct TChunk {
  uint16_t Id = 0;
  TBytes Body;
  bool Cut = false;  // reaches the end of the file, where the file may have been cut short
};

class TChunkWriter {
public:
  size_t Begin(uint16_t id) {
    const size_t start = Out.size();
    Out.resize(start + HeaderSize);
    PutUInt16(Out.data() + start, id);
    return start;
  }
  void End(size_t start) {
    PutUInt32(Out.data() + start + 2, static_cast<uint32_t>(Out.size() - start));
  }
  void Append(const uint8_t* data, size_t size) { Out.insert(Out.end(), data, data + size); }
  void Leaf(uint16_t id, const uint8_t* data, size_t size) {
    const size_t start = Begin(id);
    Append(data, size);
    End(start);
  }
  std::vector<uint8_t> Out;
};

class TChecker {
public:
  // The kept chunks are never more than the file's bytes and the two headers around them;
  // one block for them spares the page faults of a growing one.
  TChecker(const std::string& fileName, size_t fileSize) : FileName(fileName) {
    Writer.Out.reserve(fileSize + 2 * HeaderSize);
  }

  [[noreturn]] void Malformed() const { throw EKorvane("invalid 3DS File: " + FileName); }
  [[noreturn]] static void BadPointIndex() { throw EKorvane("invalid point index!"); }

  // The chunks of a body one by one; a chunk may run past its parent only where both reach
  // the end of the file.
  class TChunkList {
  public:
    TChunkList(const TChecker& checker, TBytes body, bool cut)
        : Checker(checker), Body(body), Cut(cut) {}
    bool Next(TChunk& chunk) {
      const size_t left = Body.Size - At;
      if (left == 0) return false;
      if (left < HeaderSize) {
        if (Cut) return false;
        Checker.Malformed();
      }
      const uint8_t* header = Body.Data + At;
      const size_t declared = GetUInt32(header + 2);
      if (declared < HeaderSize) Checker.Malformed();
      if (declared > left && !Cut) Checker.Malformed();
      const size_t length = std::min(declared, left);
      chunk.Id = GetUInt16(header);
      chunk.Body = {header + HeaderSize, length - HeaderSize};
      chunk.Cut = Cut && length == left;
      At += length;
      return true;
    }

  private:
    const TChecker& Checker;
    TBytes Body;
    bool Cut;
    size_t At = 0;
  };

  // The length of the name at the start of the bytes with its terminating zero.
  size_t NameLength(TBytes bytes) const {
    const void* zero = std::memchr(bytes.Data, 0, std::min(bytes.Size, NameBufferSize));
    if (zero == nullptr) Malformed();
    return static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes.Data) + 1;
  }

  void File(const TChunk& file) {
    const size_t start = Writer.Begin(M3DMagic);
    const size_t data = Writer.Begin(MData);
    if (file.Id == MData) {
      Data(file);
    } else {
      TChunkList list(*this, file.Body, file.Cut);
      for (TChunk chunk; list.Next(chunk);) {
        if (chunk.Id == MData) Data(chunk);
      }
    }
    Writer.End(data);
    Writer.End(start);
  }

  std::vector<uint8_t> Result() { return std::move(Writer.Out); }

private:
  void Data(const TChunk& data) {
    TChunkList list(*this, data.Body, data.Cut);
    for (TChunk chunk; list.Next(chunk);) {
      if (chunk.Id == MatEntry) Material(chunk);
      if (chunk.Id == NamedObject) Object(chunk);
    }
  }

  void Material(const TChunk& material) {
    if (++Materials > MaxMaterials) Malformed();
    const size_t start = Writer.Begin(MatEntry);
    TChunkList list(*this, material.Body, material.Cut);
    for (TChunk chunk; list.Next(chunk);) {
      switch (chunk.Id) {
        case MatName:
          Writer.Leaf(MatName, chunk.Body.Data, NameLength(chunk.Body));
          break;
        case MatAmbient:
        case MatDiffuse:
          Colour(chunk);
          break;
        case MatTexMap:
          TextureMap(chunk);
          break;
        default:
          break;
      }
    }
    Writer.End(start);
  }

  void Colour(const TChunk& colour) {
    const size_t start = Writer.Begin(colour.Id);
    TChunkList list(*this, colour.Body, colour.Cut);
    for (TChunk chunk; list.Next(chunk);) {
      size_t size = 0;
      if (chunk.Id == ColorF || chunk.Id == LinColorF) size = 3 * sizeof(float);
      if (chunk.Id == Color24 || chunk.Id == LinColor24) size = 3;
      if (size == 0) continue;
      if (chunk.Body.Size < size) Malformed();
      Writer.Leaf(chunk.Id, chunk.Body.Data, size);
    }
    Writer.End(start);
  }

  void TextureMap(const TChunk& map) {
    const size_t start = Writer.Begin(MatTexMap);
    TChunkList list(*this, map.Body, map.Cut);
    for (TChunk chunk; list.Next(chunk);) {
      if (chunk.Id == MatMapName) Writer.Leaf(MatMapName, chunk.Body.Data, NameLength(chunk.Body));
    }
    Writer.End(start);
  }

  void Object(const TChunk& object) {
    const size_t nameLength = NameLength(object.Body);
    const size_t start = Writer.Begin(NamedObject);
    Writer.Append(object.Body.Data, nameLength);
    TChunkList list(*this, object.Body.From(nameLength), object.Cut);
    bool meshes = false;
    for (TChunk chunk; list.Next(chunk);) {
      if (chunk.Id != NTriObject) continue;
      Mesh(chunk);
      meshes = true;
    }
    // Cameras and lights are named objects too; the reader takes nothing from them.
    if (meshes) {
      Writer.End(start);
    } else {
      Writer.Out.resize(start);
    }
  }

  void Mesh(const TChunk& mesh) {
    if (++Meshes > MaxMeshes) Malformed();
    TChunk points, texels, matrix, faces;
    TChunkList list(*this, mesh.Body, mesh.Cut);
    for (TChunk chunk; list.Next(chunk);) {
      if (chunk.Id == PointArray) points = chunk;
      if (chunk.Id == TexVerts) texels = chunk;
      if (chunk.Id == MeshMatrix) matrix = chunk;
      if (chunk.Id == FaceArray) faces = chunk;
    }
    const size_t start = Writer.Begin(NTriObject);
    size_t pointCount = 0;
    if (points.Id != 0) {
      pointCount = CountedArray(points.Body, PointSize, BadPointIndex);
      Writer.Leaf(PointArray, points.Body.Data, 2 + pointCount * PointSize);
    }
    if (texels.Id != 0) {
      const size_t texelCount = CountedArray(texels.Body, TexelSize, [this] { Malformed(); });
      Writer.Leaf(TexVerts, texels.Body.Data, 2 + texelCount * TexelSize);
    }
    if (matrix.Id != 0) {
      if (matrix.Body.Size < MatrixSize) Malformed();
      Writer.Leaf(MeshMatrix, matrix.Body.Data, MatrixSize);
    }
    if (faces.Id != 0) Faces(faces, pointCount);
    Writer.End(start);
  }

  // The count at the start of an array chunk, refused when the chunk cannot hold that many.
  template <class TFail>
  static size_t CountedArray(TBytes body, size_t itemSize, TFail fail) {
    if (body.Size < 2) fail();
    const size_t count = GetUInt16(body.Data);
    if (count * itemSize > body.Size - 2) fail();
    return count;
  }

  void Faces(const TChunk& faces, size_t pointCount) {
    const size_t faceCount = CountedArray(faces.Body, FaceSize, BadPointIndex);
    const size_t arraySize = 2 + faceCount * FaceSize;
    for (size_t f = 0; f < faceCount; ++f) {
      for (size_t k = 0; k < 3; ++k) {
        if (GetUInt16(faces.Body.Data + 2 + f * FaceSize + 2 * k) >= pointCount) BadPointIndex();
      }
    }
    const size_t start = Writer.Begin(FaceArray);
    Writer.Append(faces.Body.Data, arraySize);
    // lib3ds reads the material groups only of a mesh with faces.
    if (faceCount > 0) {
      TChunkList list(*this, faces.Body.From(arraySize), faces.Cut);
      for (TChunk chunk; list.Next(chunk);) {
        if (chunk.Id == MshMatGroup) MaterialGroup(chunk.Body, faceCount);
      }
    }
    Writer.End(start);
  }

  // A material's name, then the faces that use it.
  void MaterialGroup(TBytes body, size_t faceCount) {
    const size_t nameLength = NameLength(body);
    const TBytes list = body.From(nameLength);
    const size_t count = CountedArray(list, 2, [this] { Malformed(); });
    for (size_t i = 0; i < count; ++i) {
      if (GetUInt16(list.Data + 2 + 2 * i) >= faceCount) Malformed();
    }
    Writer.Leaf(MshMatGroup, body.Data, nameLength + 2 + 2 * count);
  }

  const std::string& FileName;
  TChunkWriter Writer;
  size_t Meshes = 0;
  size_t Materials = 0;
};

}  // namespace

std::vector<uint8_t> CheckedLib3DSChunks(const uint8_t* data, size_t size,
                                         const std::string& fileName) {
  TChecker checker(fileName, size);
  // lib3ds reads the first chunk as the file and ignores what follows it.
  TChecker::TChunkList top(checker, {data, size}, true);
  TChunk file;
  if (!top.Next(file)) checker.Malformed();
  if (file.Id != M3DMagic && file.Id != MLibMagic && file.Id != CMagic && file.Id != MData)
    checker.Malformed();
  checker.File(file);
  std::vector<uint8_t> result = checker.Result();
  // A top chunk of nearly 4 GiB given as a bare data chunk gains a file chunk around it.
  if (result.size() > UINT32_MAX) checker.Malformed();
  return result;
}
