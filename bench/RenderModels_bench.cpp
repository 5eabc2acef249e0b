// Building the GL model of a mesh of a million faces: chunking, the attribute passes and the
// uploads, against a stand-in driver whose buffers live in memory, with buffer objects and with
// client memory.
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLconfig.h"
#include "render/OGLmeshModel.h"
#include "render/OpenGL.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// A driver that keeps buffer contents in memory and reports element limits of 3000.
namespace stub {

// Times the construction of a TOGLmappedMeshModel over a flat grid, with GL entry points replaced
// by functions that work on ordinary memory, so the figures hold no GPU work and need no context.
// Install must run before the model is built. The buffer functions share the contents by name, the
// name bound to each target and the next free name: a bind selects the buffer that later uploads
// and mappings on that target use.
std::map<GLuint, std::vector<uint8_t>> buffers;
std::map<GLenum, GLuint> bound;
// Starts at 1 because GL reserves 0 for no buffer; names are not reused after deletion.
GLuint next = 1;

const GLubyte* GetString(GLenum) {
  return reinterpret_cast<const GLubyte*>("2.1 stub");
}
GLenum GetError() {
  return GL_NO_ERROR;
}
// Every query gets the same single value. It is far below the grid's 501,501 nodes, which makes
// chunking part of the measured work.
void GetIntegerv(GLenum, GLint* value) {
  *value = 3000;
}
void GenBuffers(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) names[i] = next++;
}
void BindBuffer(GLenum target, GLuint name) {
  bound[target] = name;
}
void BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum) {
  // With nothing bound to the target, the name is 0 and the data goes to an entry of that name.
  std::vector<uint8_t>& buffer = buffers[bound[target]];
  buffer.resize(static_cast<size_t>(size));
  // Null data only sets the size, as when a buffer is to be filled through MapBuffer.
  if (data != nullptr) std::memcpy(buffer.data(), data, static_cast<size_t>(size));
}
// Hands out the vector's own storage, so writes land in the buffer at once and UnmapBuffer has
// nothing to copy. The pointer holds until that buffer is resized or deleted; adding other buffers
// doesn't move it.
void* MapBuffer(GLenum target, GLenum) {
  return buffers[bound[target]].data();
}
GLboolean UnmapBuffer(GLenum) {
  return 1;
}
GLboolean IsBuffer(GLuint name) {
  // A generated name counts as a buffer only after BufferData or MapBuffer has made its entry.
  return buffers.contains(name) ? 1 : 0;
}
void DeleteBuffers(GLsizei n, const GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) buffers.erase(names[i]);
}

void Install() {
  ogl::glGetString = &GetString;
  ogl::glGetError = &GetError;
  ogl::glGetIntegerv = &GetIntegerv;
  ogl::glGenBuffers = &GenBuffers;
  ogl::glBindBuffer = &BindBuffer;
  ogl::glBufferData = &BufferData;
  ogl::glMapBuffer = &MapBuffer;
  ogl::glUnmapBuffer = &UnmapBuffer;
  ogl::glIsBuffer = &IsBuffer;
  ogl::glDeleteBuffers = &DeleteBuffers;
}

}  // namespace stub

// columns x rows squares in the plane z = 0, two faces each.
std::unique_ptr<TQGM_BasicMesh> Grid(int columns, int rows) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  std::vector<TMeshNodeRecord*> nodes;
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= columns; ++i) {
      TMeshNodeRecord* node = mesh->AddNode();
      node->X = static_cast<float>(i);
      node->Y = static_cast<float>(j);
      nodes.push_back(node);
    }
  }
  const auto at = [&](int i, int j) { return nodes[static_cast<size_t>(j * (columns + 1) + i)]; };
  // Edges are made once and looked up by index, so neighbouring squares share them. For 1000 x 500
  // squares there are 501,000 horizontal, 500,500 vertical and 500,000 diagonal edges.
  std::vector<TMeshEdgeRecord*> horizontal, vertical;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i < columns; ++i) horizontal.push_back(mesh->AddEdge(at(i, j), at(i + 1, j)));
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i <= columns; ++i) vertical.push_back(mesh->AddEdge(at(i, j), at(i, j + 1)));
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      TMeshEdgeRecord* diagonal = mesh->AddEdge(at(i, j), at(i + 1, j + 1));
      TMeshEdgeRecord* bottom = horizontal[static_cast<size_t>(j * columns + i)];
      TMeshEdgeRecord* top = horizontal[static_cast<size_t>((j + 1) * columns + i)];
      // A row has one more vertical edge than squares, hence the stride of columns + 1; the right
      // edge is the left edge of the next square.
      TMeshEdgeRecord* left = vertical[static_cast<size_t>(j * (columns + 1) + i)];
      TMeshEdgeRecord* right = vertical[static_cast<size_t>(j * (columns + 1) + i + 1)];
      // The edges are passed in order around each face, counterclockwise seen from +z, though some
      // are traversed from end to start.
      mesh->AddFace(bottom, right, diagonal);
      mesh->AddFace(diagonal, top, left);
    }
  }
  return mesh;
}

const TQGM_BasicMesh& MillionFaces() {
  static const std::unique_ptr<TQGM_BasicMesh> mesh = Grid(1000, 500);
  return *mesh;
}

// Argument 0: client memory, 1: buffer objects.
void BM_MeshModelOfAMillionFaces(benchmark::State& state) {
  stub::Install();
  // A global setting, so each run sets it anew before its models are built.
  GetOGLConfig().usevertexbufferobjects = state.range(0) != 0;
  const TQGM_BasicMesh& mesh = MillionFaces();
  for (auto _ : state) {
    // The model is destroyed at the end of each iteration, so its release is timed too.
    TOGLmappedMeshModel model(OGLRenderSchemeShader,
                              OGLLoadNormals | OGLLoadColors | OGLLoadSecondaryColors |
                                  OGLLoadBackColors,
                              mesh);
    benchmark::DoNotOptimize(model.GetDrawableCount());
  }
  state.SetItemsProcessed(state.iterations() * mesh.GetFaceCount());
}
BENCHMARK(BM_MeshModelOfAMillionFaces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
