// 3MF import through lib3mf.
#include "meshformats/QGM_Mesh_3MF.h"

#include "foundation/FastBuffers.h"
#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/Lib3MF.h"
#include "meshformats/QGM_EdgeSharingBuilder.h"
#include "meshformats/ZipMemberSizes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace {

// Unit values of a package and their factors to millimetres, in single precision.
constexpr float UnitFactors[] = {0.001f, 1.0f, 10.0f, 25.4f, 304.8f, 1000.0f};

// The property types that need an attachment. A triangle of another type gets neither colours nor
// a texture, and only objects without these two can take the plain path.
constexpr int32_t PropertyColour = 2;
constexpr int32_t PropertyTexture = 3;

// The transform holds three rows of four fields; the fourth row stays as TMMatrix's constructor
// leaves it.
TMMatrix MatrixOf(const T3MFTransform& transform) {
  TMMatrix matrix;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      matrix.SetField(row, column, transform.Fields[row][column]);
    }
  }
  return matrix;
}

TTextureKind KindOfContentType(int32_t type) {
  switch (type) {
    case 1: return tkPNG;
    case 2: return tkJPG;
    default: return tkUnknown;
  }
}

// Hands a stage's percents on to the progress, each whole percent once.
struct TReadProgress {
  TProgressHandler* Progress;
  // Lies below every clamped percent, so the first report gets through even when it is 0.
  int32_t Last = -1;

  void Report(int64_t percent) {
    if (Progress == nullptr) return;
    const auto clamped = static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100));
    if (clamped == Last) return;
    Last = clamped;
    Progress->SetProgress(clamped, Progress->GetText());
  }
  // The library's callback: a percent of -1 only asks whether to go on. No exception may pass
  // through the library: one from the progress stops the reading.
  static bool Callback(int32_t percent, int32_t, void* user) {
    auto* self = static_cast<TReadProgress*>(user);
    try {
      // Taking the larger value keeps the bar from running backwards: a 40 after a 55 becomes 55
      // again, which Report then drops as unchanged.
      if (percent >= 0) self->Report(std::max(percent, self->Last));
    } catch (...) {
      return false;
    }
    return true;
  }
};

}  // namespace

TQGM_Mesh_3MFFile::TQGM_Mesh_3MFFile(const std::string& fileName, TLib3MF* binding,
                                     TProgressHandler* progress) {
  // A binding passed in stays the caller's; otherwise the mesh makes one and owns it. Lib points
  // to either without owning it.
  if (binding == nullptr) {
    OwnBinding = std::make_unique<TLib3MF>();
    binding = OwnBinding.get();
  }
  Lib = binding;
  Lib->CheckInterfaceVersion();
  // lib3mf reserves a member's stated size before it unpacks it.
  const std::string oversized = FindOversizedZipMember(fileName);
  if (!oversized.empty()) {
    throw EKorvane("3mf error: the package member \"" + oversized + "\" states more bytes than its data holds");
  }
  T3MFHandleGuard model(*Lib);
  const T3MFResult created = Lib->createmodel(&model);
  if (created != 0) throw E3MFException(created, 0xA005, "Could not create model");
  // Borrowed from the guard for SetFaceTexture, which looks textures up by ID in the model. It is
  // set back to null before the guard releases the handle.
  Model = model.get();
  // Unpacking and parsing the package is most of the work; building the items the rest.
  TReadProgress reading{progress};
  // Each stage reports 0 to 100 within an interval of its own, which is popped before the next
  // stage pushes its interval.
  if (progress != nullptr) progress->PushInterval(80);
  reading.Report(0);
  {
    // The reader lives only in this block, so it is released before the items are built, and the
    // progress record its callback points to outlives it.
    T3MFHandleGuard reader(*Lib);
    Lib->CheckResult(Lib->model_queryreader(Model, "3mf", &reader), Model);
    // The callback entry may be absent from the loaded library; the reading then shows only its 0
    // and 100 percent.
    if (progress != nullptr && Lib->reader_setprogresscallback != nullptr) {
      Lib->CheckResult(Lib->reader_setprogresscallback(reader.get(), TReadProgress::Callback,
                                                       &reading),
                       reader.get());
    }
    Lib->CheckResult(Lib->reader_readfromfileutf8(reader.get(), fileName.c_str()), reader.get());
  }
  reading.Report(100);
  if (progress != nullptr) {
    progress->PopInterval();
    progress->PushInterval(100);
  }
  // The count serves only the percentages, so it is skipped without a progress. It uses up an
  // iterator of its own; the building loop asks for a fresh one.
  uint32_t itemCount = 0;
  if (progress != nullptr) {
    T3MFHandleGuard counted(*Lib);
    Lib->CheckResult(Lib->model_getbuilditems(Model, &counted), Model);
    for (;;) {
      int32_t hasNext = 0;
      Lib->CheckResult(Lib->builditemiterator_movenext(counted.get(), &hasNext), counted.get());
      if (hasNext == 0) break;
      ++itemCount;
    }
  }
  TReadProgress building{progress};
  building.Report(0);
  uint32_t itemsBuilt = 0;
  T3MFHandleGuard items(*Lib);
  Lib->CheckResult(Lib->model_getbuilditems(Model, &items), Model);
  uint32_t unit = 1;
  Lib->CheckResult(Lib->model_getunit(Model, &unit), Model);
  // A value outside the table leaves UnitFactor as it was initialised. Unit 3 gives 25.4, so a
  // placed x of 2 becomes 50.8.
  if (unit < std::size(UnitFactors)) UnitFactor = UnitFactors[unit];
  // The unit scales the placed coordinates, translations included.
  const TMMatrix scaling = TMMatrix::CreateScalingXYZ(UnitFactor, UnitFactor, UnitFactor);
  for (;;) {
    // The iterator starts before the first item, so movenext has to come before each getcurrent,
    // the first included.
    int32_t hasNext = 0;
    Lib->CheckResult(Lib->builditemiterator_movenext(items.get(), &hasNext), items.get());
    if (hasNext == 0) break;
    T3MFHandleGuard item(*Lib);
    Lib->CheckResult(Lib->builditemiterator_getcurrent(items.get(), &item), items.get());
    T3MFHandleGuard object(*Lib);
    Lib->CheckResult(Lib->builditem_getobjectresource(item.get(), &object), item.get());
    T3MFTransform transform{};
    Lib->CheckResult(Lib->builditem_getobjecttransform(item.get(), &transform), item.get());
    TMMatrix matrix = MatrixOf(transform);
    // The scaling is applied after the item's transform: with factor 10 and a translation of 5, x
    // = 1 lands at (1 + 5) * 10 = 60.
    matrix.MultiplyLeft(scaling);
    AddObject(object.get(), matrix, 0);
    ++itemsBuilt;
    // itemCount is 0 without a progress, which also keeps the division from zero. The product is
    // formed in 64 bits; 3 of 8 items give 37.
    if (itemCount > 0) building.Report(int64_t{itemsBuilt} * 100 / itemCount);
  }
  building.Report(100);
  if (progress != nullptr) progress->PopInterval();
  Model = nullptr;
  // One live face is enough. A build without triangles, or with only triangles that repeat a
  // corner, falls through to the error.
  for (int32_t i = 0; i < GetFaceCount(); ++i) {
    if (QGM_IsLiveFace(GetFace(i))) return;
  }
  throw EKorvane("3mf error: the build holds no triangles");
}

TQGM_Mesh_3MFFile::~TQGM_Mesh_3MFFile() = default;

// Walks the component tree depth first, composing the transforms on the way down, and hands each
// mesh object to AddMeshObject with its full matrix. An object referred to several times is added
// once for each reference.
void TQGM_Mesh_3MFFile::AddObject(void* object, const TMMatrix& matrix, int32_t depth) {
  // The limit bounds the recursion, so components that refer to each other in a circle end in this
  // error rather than in a stack overflow.
  if (depth > MaxComponentDepth) throw EKorvane("3mf error: components nested too deeply");
  int32_t isComponents = 0;
  int32_t isMesh = 0;
  Lib->CheckResult(Lib->object_iscomponentsobject(object, &isComponents), object);
  Lib->CheckResult(Lib->object_ismeshobject(object, &isMesh), object);
  if (isComponents != 0) {
    uint32_t count = 0;
    Lib->CheckResult(Lib->componentsobject_getcomponentcount(object, &count), object);
    for (uint32_t i = 0; i < count; ++i) {
      T3MFHandleGuard component(*Lib);
      Lib->CheckResult(Lib->componentsobject_getcomponent(object, i, &component), object);
      T3MFHandleGuard child(*Lib);
      Lib->CheckResult(Lib->component_getobjectresource(component.get(), &child), component.get());
      T3MFTransform transform{};
      Lib->CheckResult(Lib->component_gettransform(component.get(), &transform), component.get());
      TMMatrix combined = MatrixOf(transform);
      // The component's own transform acts first, then the parent's: a translation of 2 inside a
      // parent scaling by 10 takes x = 1 to 30.
      combined.MultiplyLeft(matrix);
      AddObject(child.get(), combined, depth + 1);
    }
  } else if (isMesh != 0) {
    AddMeshObject(object, matrix);
  } else {
    throw EKorvane("3mf error: invalid model object");
  }
}

// Fetches the object's vertices and triangles, tries the plain path, and otherwise builds the
// object in a scratch mesh that is then copied into this one. Only the scratch path handles
// colours, textures, repeated corners and unused vertices.
void TQGM_Mesh_3MFFile::AddMeshObject(void* object, const TMMatrix& matrix) {
  // The entries point into the texture attachment of the previous object's scratch mesh, which is
  // gone by now, so each object has to register its textures anew.
  Textures.clear();
  TQGM_BasicMesh scratch;
  uint32_t vertexCount = 0;
  uint32_t triangleCount = 0;
  Lib->CheckResult(Lib->meshobject_getvertexcount(object, &vertexCount), object);
  Lib->CheckResult(Lib->meshobject_gettrianglecount(object, &triangleCount), object);
  // The total runs over the whole build, so an object used by many components counts each time. It
  // is checked before the triangle array is allocated.
  TriangleTotal += triangleCount;
  if (TriangleTotal > MaxTriangles) throw EKorvane("3mf error: too many triangles");

  std::vector<T3MFVertex> vertices(vertexCount);
  // An empty vector's data() may be null, so the library is not asked to fill it; the same holds
  // for the triangles below.
  if (vertexCount > 0) {
    uint32_t needed = 0;
    Lib->CheckResult(Lib->meshobject_getvertices(object, vertices.data(), vertexCount, &needed),
                     object);
  }
  T3MFHandleGuard handler(*Lib);
  Lib->CheckResult(Lib->meshobject_createpropertyhandler(object, &handler), object);
  std::vector<T3MFTriangle> triangles(triangleCount);
  if (triangleCount > 0) {
    uint32_t needed = 0;
    Lib->CheckResult(
        Lib->meshobject_gettriangleindices(object, triangles.data(), triangleCount, &needed),
        object);
  }
  // The plain path takes vertex indices as node numbers of this mesh, which holds only while the
  // mesh is empty. When it returns false it has added nothing, so the general path can start from
  // the same state.
  if (GetNodeCount() == 0 && GetEdgeCount() == 0 && GetFaceCount() == 0 &&
      GetInformationHandler() == nullptr &&
      AddPlainMeshObject(vertices, triangles, handler.get(), matrix)) {
    return;
  }

  // nodes[i] is the node of vertex i. Vertices at equal positions stay separate nodes.
  std::vector<TMeshNodeRecord*> nodes;
  nodes.reserve(vertexCount);
  for (const T3MFVertex& vertex : vertices) {
    TMeshNodeRecord* node = scratch.AddNode();
    node->X = vertex.Position[0];
    node->Y = vertex.Position[1];
    node->Z = vertex.Position[2];
    nodes.push_back(node);
  }

  TQGM_MeshInformation_ColoredNodes* colours = nullptr;
  TQGM_MeshInformation_TexCoords* texCoords = nullptr;
  TQGM_EdgeSharingBuilder builder(scratch);
  uint32_t current = 0;
  // The hook captures current by reference, and the loop below uses that same variable as its
  // counter. So a face added in the loop gets the properties of the triangle it came from, even
  // after triangles have been skipped.
  builder.SetFaceHook([&](TMeshFaceRecord* face) {
    int32_t type = 0;
    Lib->CheckResult(Lib->propertyhandler_getpropertytype(handler.get(), current, &type),
                     handler.get());
    if (type == PropertyColour) {
      T3MFTriangleColours triangleColours{};
      Lib->CheckResult(Lib->propertyhandler_getcolor(handler.get(), current, &triangleColours),
                       handler.get());
      // Created at the first coloured triangle, so an object without colours carries no colour
      // attachment.
      if (colours == nullptr) {
        auto info = std::make_unique<TQGM_MeshInformation_ColoredNodes>(scratch.GetFaceCount());
        colours = info.get();
        scratch.AddInformation(std::move(info));
      }
      if (TMeshColoredNodesRecord* record = colours->GetRecord(face->Index)) {
        for (int k = 0; k < 3; ++k) {
          const uint8_t* c = triangleColours.RGBA[k];
          // Red goes to the low byte: 255, 128, 0, 255 packs to 0xFF0080FF. The bytes are widened
          // to unsigned first, because 255 shifted by 24 does not fit a signed int.
          record->Colours[k] = uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 |
                               uint32_t{c[3]} << 24;
        }
      }
    } else if (type == PropertyTexture) {
      T3MFTriangleTexture texture{};
      Lib->CheckResult(Lib->propertyhandler_gettexture(handler.get(), current, &texture),
                       handler.get());
      SetFaceTexture(scratch, texCoords, face->Index, texture);
    }
  });
  for (current = 0; current < triangleCount; ++current) {
    const T3MFTriangle& triangle = triangles[current];
    for (const uint32_t index : triangle.Indices) {
      // Must come before the indices are used on nodes, which does no range check of its own.
      if (index >= vertexCount) throw EKorvane("3mf error: invalid triangle index");
    }
    TMeshNodeRecord* a = nodes[triangle.Indices[0]];
    TMeshNodeRecord* b = nodes[triangle.Indices[1]];
    TMeshNodeRecord* c = nodes[triangle.Indices[2]];
    // A repeated corner would need an edge from a node to itself, so the triangle is dropped. The
    // counter still advances, which keeps the property lookups in step.
    if (a == b || b == c || c == a) continue;
    // The order in which these lookups run decides the numbers of new edges. AddPlainMeshObject
    // repeats that order, so a change here has to be made there too.
    builder.AddFaceFromEdges(builder.FindOrAddEdge(a, b), builder.FindOrAddEdge(b, c),
                             builder.FindOrAddEdge(c, a));
  }
  builder.DeleteFacelessEdges();
  // The scratch nodes hold the object's own coordinates; the matrix is passed along with the copy.
  AddMesh(scratch, &matrix, false);
}

// Builds straight into this mesh what the scratch path would produce, without the copy. All checks
// come first and return false before a record is added; after them the build runs through to true.
bool TQGM_Mesh_3MFFile::AddPlainMeshObject(const std::vector<T3MFVertex>& vertices,
                                           const std::vector<T3MFTriangle>& triangles,
                                           void* handler, const TMMatrix& matrix) {
  const size_t vertexCount = vertices.size();
  const size_t triangleCount = triangles.size();
  // Every triangle joins three different vertices and every vertex is used, so that no face,
  // edge or node would be dropped; bucket sizes of the pairs by their lower vertex on the way.
  std::vector<uint32_t> pairCounts(vertexCount + 1, 0);
  std::vector<uint8_t> used(vertexCount, 0);
  for (const T3MFTriangle& triangle : triangles) {
    const uint32_t a = triangle.Indices[0], b = triangle.Indices[1], c = triangle.Indices[2];
    // A bad index is not reported here: false sends the object to the general path, which raises
    // the error.
    if (a >= vertexCount || b >= vertexCount || c >= vertexCount) return false;
    if (a == b || b == c || c == a) return false;
    used[a] = used[b] = used[c] = 1;
    // Each triangle counts its three pairs, shared ones again, so a bucket has room for at least
    // its distinct pairs. Triangles 0 1 2 and 0 2 3 count four pairs for vertex 0, although only
    // three differ.
    ++pairCounts[std::min(a, b)];
    ++pairCounts[std::min(b, c)];
    ++pairCounts[std::min(c, a)];
  }
  if (std::find(used.begin(), used.end(), 0) != used.end()) return false;
  // Neither colours nor textures.
  for (size_t t = 0; t < triangleCount; ++t) {
    int32_t type = 0;
    // A failing call is not raised here either; the general path asks again and passes the result
    // to CheckResult.
    if (Lib->propertyhandler_getpropertytype(handler, static_cast<uint32_t>(t), &type) != 0) {
      return false;
    }
    if (type == PropertyColour || type == PropertyTexture) return false;
  }

  // The edges as the edge-sharing builder makes them: the three corner pairs of each triangle
  // in turn take the edge last made for their unordered pair while it has fewer than two faces,
  // otherwise a new edge in the pair's direction. Pairs are looked up in buckets of their lower
  // vertex; a vertex with many higher neighbours (the centre of a fan) goes to a hash map.
  constexpr uint32_t WideBucket = 32;
  // A pair's entry: its higher vertex and its edge, whose top bit is set once the edge has two
  // faces (fewer than 2^31 edges: at most three per triangle).
  struct TPair {
    uint32_t Higher;
    uint32_t Edge;
  };
  constexpr uint32_t Full = 0x80000000u;
  // Begin is the bucket's first slot in pairs, Fill the number of slots in use.
  struct TBucket {
    uint32_t Begin;
    uint32_t Fill;
  };
  std::vector<TBucket> buckets(vertexCount + 1);
  uint32_t total = 0;
  // Runs one past the last vertex, so that each bucket's size is the next Begin minus its own.
  // Counts of 4, 1, 1, 0, 0 give the starts 0, 4, 5, 6, 6 and a total of 6.
  for (size_t v = 0; v <= vertexCount; ++v) {
    buckets[v] = {total, 0};
    total += pairCounts[v];
  }
  pairCounts = {};
  std::vector<TPair> pairs(total);
  std::unordered_map<uint64_t, uint32_t> widePairs;

  // The records, each kind in the order in which copying the built mesh into this one adds
  // them. They are not reserved in one piece: fresh large allocations cost more in page faults
  // than the blocks the heap hands out again.
  for (const T3MFVertex& vertex : vertices) {
    // The mesh was empty, so the nodes get the numbers of their vertices, on which newEdge relies.
    TMeshNodeRecord* node = AddNode();
    node->X = vertex.Position[0];
    node->Y = vertex.Position[1];
    node->Z = vertex.Position[2];
    // Placed at once, since this path has no later copy that would apply the matrix.
    matrix.TransformXYZ(node->X, node->Y, node->Z);
  }
  NeedInformationHandler();
  const auto newEdge = [&](uint32_t from, uint32_t to) {
    return static_cast<uint32_t>(
        AddEdge(TQGM_BasicMesh::GetNode(static_cast<int32_t>(from)),
                TQGM_BasicMesh::GetNode(static_cast<int32_t>(to)))->Index);
  };
  // The pair's edge: the mapped one while it has one face, otherwise a new one mapped instead.
  const auto take = [&](uint32_t& mapped, uint32_t from, uint32_t to) {
    // With edge 7, the second face stores 0x80000007 and gets 7 back. A third face finds the bit
    // set and maps a new edge without it, which a fourth face then shares.
    if ((mapped & Full) == 0) {
      mapped |= Full;
      return mapped & ~Full;
    }
    mapped = newEdge(from, to);
    return mapped;
  };
  // Low and high form only the key, so 5 to 2 and 2 to 5 meet in one entry; from and to give a new
  // edge its direction.
  const auto edgeOf = [&](uint32_t from, uint32_t to) {
    const uint32_t low = std::min(from, to), high = std::max(from, to);
    TBucket& bucket = buckets[low];
    // Bucket sizes are fixed before the first lookup, so all pairs of one lower vertex go to the
    // same store, and the linear search below passes at most 32 entries.
    if (buckets[low + 1].Begin - bucket.Begin > WideBucket) {
      // The key holds the lower vertex in the high half: 2 and 5 give 0x0000000200000005. The 0 is
      // a placeholder that a newly added entry overwrites at once.
      const auto [entry, added] = widePairs.try_emplace(uint64_t{low} << 32 | high, 0);
      if (added) return entry->second = newEdge(from, to);
      return take(entry->second, from, to);
    }
    TPair* const first = &pairs[bucket.Begin];
    TPair* const last = first + bucket.Fill;
    for (TPair* pair = first; pair != last; ++pair) {
      if (pair->Higher == high) return take(pair->Edge, from, to);
    }
    // There is room for this entry, because the bucket was sized by the number of lookups it will
    // get and each lookup adds at most one.
    ++bucket.Fill;
    *last = {high, newEdge(from, to)};
    return last->Edge;
  };
  const auto edge = [this](uint32_t index) {
    return TQGM_BasicMesh::GetEdge(static_cast<int32_t>(index));
  };
  for (const T3MFTriangle& triangle : triangles) {
    const uint32_t* corner = triangle.Indices;
    // Last pair first: the general path's three calls are arguments of one call, which g++
    // evaluates from the right.
    const uint32_t third = edgeOf(corner[2], corner[0]);
    const uint32_t second = edgeOf(corner[1], corner[2]);
    const uint32_t first = edgeOf(corner[0], corner[1]);
    AddFace(edge(first), edge(second), edge(third));
  }
  return true;
}

// Gives one face its texture number and corner coordinates. The first face with a given texture ID
// loads the image from the package; later faces of the same object find it in Textures.
void TQGM_Mesh_3MFFile::SetFaceTexture(TQGM_BasicMesh& scratch,
                                       TQGM_MeshInformation_TexCoords*& texCoords,
                                       int32_t faceIndex, const T3MFTriangleTexture& texture) {
  // ID 0 is taken as no texture, and the face gets no record.
  if (texture.TextureID == 0) return;
  if (texCoords == nullptr) {
    auto info = std::make_unique<TQGM_MeshInformation_TexCoords>(scratch.GetFaceCount());
    texCoords = info.get();
    scratch.AddInformation(std::move(info));
  }
  auto found = Textures.find(texture.TextureID);
  if (found == Textures.end()) {
    T3MFHandleGuard handle(*Lib);
    Lib->CheckResult(Lib->model_gettexture2dbyid(Model, texture.TextureID, &handle), Model);
    uint64_t size = 0;
    Lib->CheckResult(Lib->texture2d_getstreamsize(handle.get(), &size), handle.get());
    // Checked before the stated size is used to allocate the buffer; the path length below is
    // treated the same way.
    if (size > MaxTextureStreamSize) {
      throw E3MFException(TLib3MF::GeneralFailure, 0xA003, "invalid stream size");
    }
    int32_t contentType = 0;
    Lib->CheckResult(Lib->texture2d_getcontenttype(handle.get(), &contentType), handle.get());
    uint32_t length = 0;
    // The first call, without a buffer, only asks for the length; the second fetches the path with
    // one byte more for the terminating zero.
    Lib->CheckResult(Lib->texture2d_getpathutf8(handle.get(), nullptr, 0, &length), handle.get());
    if (length > MaxTexturePathLength) {
      throw E3MFException(TLib3MF::GeneralFailure, 0xA004, "invalid name length");
    }
    std::vector<char> path(length + 1, '\0');
    uint32_t written = 0;
    Lib->CheckResult(Lib->texture2d_getpathutf8(handle.get(), path.data(), length + 1, &written),
                     handle.get());
    // Ends at the stated length or the first zero, whichever comes first.
    std::string name(path.data(), std::min<size_t>(length, strnlen(path.data(), length + 1)));
    // Keeps what follows the last separator of either kind. Without one, npos + 1 wraps to 0 and
    // the whole name stays: "/a/wood.png" gives "wood.png", and so does "wood.png".
    name = name.substr(name.find_last_of("/\\") + 1);
    std::vector<uint8_t> bytes(size);
    Lib->CheckResult(Lib->texture2d_writetobuffer(handle.get(), bytes.data(), size), handle.get());
    TFastMemoryStream stream(65536);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing left the position at the end, while the image is to be read from its first byte.
    stream.SetPosition(0);
    TQGM_TextureStream* image =
        TQGM_TextureStreamManager::AddTextureStream(stream, KindOfContentType(contentType), name);
    TQGM_MeshInformation_TexCoordTextureInfo* info =
        texCoords->AddTextureWithNumber(static_cast<int32_t>(texture.TextureID));
    info->SetTextureStream(image);
    found = Textures.emplace(texture.TextureID, info).first;
  }
  TMeshTexCoordsRecord record{};
  record.TextureNumber = static_cast<uint16_t>(found->second->GetNumber());
  for (int k = 0; k < 3; ++k) record.UV[k] = {texture.U[k], texture.V[k]};
  texCoords->SetFaceRecord(faceIndex, record);
}
