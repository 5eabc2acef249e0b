// Scenes for the scene tests: managed tetrahedra of distinct sizes, XML through its text form,
// and a fixture that leaves the process-wide handler and mesh manager as it found them.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "tests/RaisedMessage.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace treexmltest {

// A tetrahedron with legs of the size at the offset; every size and offset gives a mesh of its
// own geometry. The entry has use count 0 until a part takes it.
inline TQGM_MeshManagerEntry& AddTetrahedron(float size, float offset = 0) {
  std::vector<TVector3f> nodes = testmeshes::TetrahedronNodes();
  for (TVector3f& p : nodes) p = {p.x * size + offset, p.y * size, p.z * size};
  std::unique_ptr<TQGM_BasicMesh> mesh =
      testmeshes::MakeMesh(nodes, testmeshes::TetrahedronFaces());
  return MeshManager().AddMesh(std::move(mesh), nullptr, true);
}

// Holds a mesh while trees that show it come and go, as a project's mesh list does while its
// trees are read; the entry leaves the manager when the holder goes.
class THeldMesh {
public:
  explicit THeldMesh(TQGM_MeshManagerEntry& entry) : Entry(entry) { Entry.AddRef(); }
  ~THeldMesh() { Entry.Release(); }
  THeldMesh(const THeldMesh&) = delete;
  THeldMesh& operator=(const THeldMesh&) = delete;

  std::string UUIDText() const { return Entry.GetUUID().ToString(); }

private:
  TQGM_MeshManagerEntry& Entry;
};

inline std::unique_ptr<TXMLFile> ParseXML(const std::string& text) {
  TMemoryStream stream;
  stream.WriteString(text);
  stream.SetPosition(0);
  return std::make_unique<TXMLFile>(stream, stream.GetSize(), false, true);
}

// The document written out as text and read back, as a project stores it.
inline std::unique_ptr<TXMLFile> ThroughText(const TXMLFile& file) {
  TMemoryStream stream;
  file.SaveToStream(stream, true);
  return ParseXML(stream.ToString());
}

// Every test starts with a handler holding only the default tree and ends with the handler
// and the mesh manager as they were before (a handler that did not exist is freed again).
class SceneTest : public ::testing::Test {
protected:
  void SetUp() override {
    HandlerExisted = FindMeshTreeHandler() != nullptr;
    MeshTreeHandler().Clear();
  }
  void TearDown() override {
    if (HandlerExisted) {
      MeshTreeHandler().Clear();
    } else {
      FreeMeshTreeHandler();
    }
    FreeMeshManager();
  }

  TQGM_MeshTree& DefaultTree() { return *MeshTreeHandler().GetTree(0); }

private:
  bool HandlerExisted = false;
};

}  // namespace treexmltest
