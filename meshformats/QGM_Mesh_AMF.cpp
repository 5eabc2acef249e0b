/*
 * Turns an AMF document into triangles that share edges. ReadFromStream tells a ZIP package from
 * plain XML by the first two bytes and passes the XML to LoadXML, which lets TAMFScanner go
 * through the whole text before the first node is added. The scanner gathers vertices, already in
 * millimetres, and vertex indices into a TAMFScanMesh for the mesh element it is in. LoadXML then
 * shifts those indices past the nodes of earlier meshes and builds the faces through the edge
 * builder. Structural errors raise EAMFException and end the reading.
 */
#include "meshformats/QGM_Mesh_AMF.h"

#include "foundation/FileStreams.h"
#include "foundation/NumberText.h"
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "meshformats/QGM_EdgeSharingBuilder.h"
#include "meshformats/UnzipHandler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <vector>

namespace {

// One mesh element: its vertices and its triangles' indices, counted within the object.
struct TAMFScanMesh {
  std::vector<std::array<float, 3>> Vertices;
  std::vector<std::array<int32_t, 3>> Triangles;
};

// The state machine over the scanner's events; element names are compared lower-cased.
class TAMFScanner {
public:
  // The order of InV1, InV2 and InV3 matters: Content subtracts InV1 from the state to get the
  // corner's place, 0 to 2.
  enum TState : uint8_t {
    Outside, InAmf, InObject, InMesh, InVertices, InVertex, InX, InY, InZ, InVolume, InTriangle,
    InV1, InV2, InV3, InColor, InR, InG, InB, InA, InMap
  };

  // Two records are kept side by side: Open lists the names of open elements, known or not, while
  // State follows just the elements the reader understands.
  void Run(std::string_view text) {
    TXmlEventScanner scanner(text, true);
    for (;;) {
      switch (scanner.Next()) {
        case TXmlEventScanner::TEvent::End:
          // A file cut short ends with its elements open, after whatever part it still holds.
          if (!Open.empty()) throw EAMFException(6, Open.back());
          return;
        // An element written as one empty tag changes neither Open nor State, so an empty mesh
        // element adds no entry to Meshes.
        case TXmlEventScanner::TEvent::EmptyTag: break;
        case TXmlEventScanner::TEvent::StartTag: {
          std::string name = Lower(scanner.GetName());
          // The unit is read before StartTag moves State out of Outside. Coordinates are scaled as
          // they arrive, so the factor has to be known before the first vertex.
          if (State == Outside && name == "amf") ReadUnit(scanner.GetAttributes());
          StartTag(name);
          // The name is moved into Open, so StartTag has to use it first.
          Open.push_back(std::move(name));
          break;
        }
        case TXmlEventScanner::TEvent::EndTag: {
          const std::string name = Lower(scanner.GetName());
          // Nesting is checked before the state changes. With amf, object and mesh open, an object
          // end tag raises code 6 naming mesh, and EndTag is not reached.
          CloseOpenElement(name);
          EndTag(name);
          break;
        }
        case TXmlEventScanner::TEvent::Content: Content(scanner.GetContent()); break;
      }
    }
  }

  std::vector<TAMFScanMesh> Meshes;

private:
  // Millimetres per unit of the units the AMF standard defines; millimetre is its default.
  void ReadUnit(const std::vector<std::pair<std::string, std::string>>& attributes) {
    static constexpr std::pair<const char*, double> Units[] = {
        {"millimeter", 1.0}, {"inch", 25.4}, {"feet", 304.8}, {"meter", 1000.0},
        {"micron", 0.001}};
    // The first unit attribute decides. Without one, Millimetres keeps its 1.0; the message for an
    // unknown unit carries the value as the file spells it.
    for (const auto& [key, value] : attributes) {
      if (Lower(key) != "unit") continue;
      const std::string unit = Lower(value);
      for (const auto& [name, factor] : Units) {
        if (unit == name) {
          Millimetres = factor;
          return;
        }
      }
      throw EAMFException(8, value);
    }
  }

  // The end tag of an element still open closes it; elements opened inside it and not closed
  // are refused. An end tag that closes nothing open is passed over as before.
  void CloseOpenElement(const std::string& name) {
    const auto match = std::find(Open.rbegin(), Open.rend(), name);
    if (match == Open.rend()) return;
    if (match != Open.rbegin()) throw EAMFException(6, Open.back());
    Open.pop_back();
  }

  static std::string Lower(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  }

  void StartTag(const std::string& name) {
    // A name the current state does not expect changes nothing. A coordinates element inside a
    // vertex therefore leaves State at InVertex, and the x, y and z within it are still
    // recognised.
    switch (State) {
      case Outside: if (name == "amf") State = InAmf; break;
      case InAmf: if (name == "object") State = InObject; break;
      case InObject:
        if (name == "mesh") {
          State = InMesh;
          // EndTag appends to Meshes.back(), so the entry must exist before any vertex or triangle
          // inside this mesh can end.
          Meshes.emplace_back();
        }
        break;
      case InMesh:
        if (name == "vertices") State = InVertices;
        else if (name == "volume") State = InVolume;
        break;
      case InVertices:
        if (name == "vertex") {
          State = InVertex;
          HasX = HasY = HasZ = false;
        }
        break;
      case InVertex:
        if (name == "x") State = InX;
        else if (name == "y") State = InY;
        else if (name == "z") State = InZ;
        break;
      case InVolume: if (name == "triangle") State = InTriangle; break;
      case InTriangle:
        if (name == "v1") State = InV1;
        else if (name == "v2") State = InV2;
        else if (name == "v3") State = InV3;
        else if (name == "map") State = InMap;
        else if (name == "color") State = InColor;
        break;
      case InColor:
        if (name == "r") State = InR;
        else if (name == "g") State = InG;
        else if (name == "b") State = InB;
        else if (name == "a") State = InA;
        break;
      default: break;
    }
  }

  void EndTag(const std::string& name) {
    struct TClose {
      TState From;
      const char* Name;
      TState To;
    };
    // Closings that only change the state, matched on both state and name. Vertex and triangle are
    // handled before the table because they also check and store what was read.
    static constexpr TClose Closes[] = {
        {InAmf, "amf", Outside}, {InObject, "object", InAmf}, {InMesh, "mesh", InAmf},
        {InVertices, "vertices", InMesh}, {InX, "x", InVertex}, {InY, "y", InVertex},
        {InZ, "z", InVertex}, {InVolume, "volume", InMesh}, {InV1, "v1", InTriangle},
        {InV2, "v2", InTriangle}, {InV3, "v3", InTriangle}, {InColor, "color", InTriangle},
        {InR, "r", InColor}, {InG, "g", InColor}, {InB, "b", InColor}, {InA, "a", InColor},
        {InMap, "map", InTriangle}};
    if (State == Outside) throw EAMFException(2);
    if (State == InVertex && name == "vertex") {
      if (!HasX || !HasY || !HasZ) throw EAMFException(1);
      Meshes.back().Vertices.push_back({X, Y, Z});
      HasX = HasY = HasZ = false;
      State = InVertices;
      return;
    }
    if (State == InTriangle && name == "triangle") {
      if (!HasV[0] || !HasV[1] || !HasV[2]) throw EAMFException(3);
      Meshes.back().Triangles.push_back(V);
      // The flags are cleared here and not at the start tag. A triangle is left only through this
      // branch or an exception, so the next one starts with none set.
      HasV = {false, false, false};
      State = InVolume;
      return;
    }
    for (const TClose& close : Closes)
      if (close.From == State && name == close.Name) {
        State = close.To;
        return;
      }
  }

  void Content(const std::string& text) {
    switch (State) {
      // The product is formed in double and narrowed once: 2 in a file in inches is stored as
      // 50.8.
      case InX: X = static_cast<float>(StrToFloat(text) * Millimetres); HasX = true; break;
      case InY: Y = static_cast<float>(StrToFloat(text) * Millimetres); HasY = true; break;
      case InZ: Z = static_cast<float>(StrToFloat(text) * Millimetres); HasZ = true; break;
      case InV1: case InV2: case InV3: {
        const int k = State - InV1;
        // InV2 gives k = 1, the second corner. The index is stored as read; its range is checked
        // in LoadXML, once the mesh's vertex count is known.
        V[static_cast<size_t>(k)] = StrToInt(text);
        HasV[static_cast<size_t>(k)] = true;
        break;
      }
      default: break;
    }
  }

  TState State = Outside;
  // The names of the elements open, outermost first.
  std::vector<std::string> Open;
  double Millimetres = 1.0;
  bool HasX = false, HasY = false, HasZ = false;
  float X = 0, Y = 0, Z = 0;
  std::array<int32_t, 3> V{};
  std::array<bool, 3> HasV{};
};

}  // namespace

TQGM_Mesh_AMFFile::TQGM_Mesh_AMFFile(const std::string& fileName) {
  TUniCodeFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  ReadFromStream(stream);
}

TQGM_Mesh_AMFFile::TQGM_Mesh_AMFFile(TStream& stream) { ReadFromStream(stream); }

void TQGM_Mesh_AMFFile::ReadFromStream(TStream& stream) {
  char magic[2] = {0, 0};
  stream.SetPosition(0);
  // A stream shorter than two bytes fails the length test and is read as plain XML.
  const bool zipped = stream.Read(magic, 2) == 2 && magic[0] == 'P' && magic[1] == 'K';
  if (!zipped) {
    LoadXML(stream);
    return;
  }
  stream.SetPosition(0);
  TKorvaneUnzipHandler handler(stream);
  if (handler.GetCount() == 0) throw EAMFException(4);
  // The handler stays in scope until LoadXML has finished with the entry's data.
  LoadXML(handler.GetEntry(0).Data);
}

void TQGM_Mesh_AMFFile::LoadXML(TStream& stream) {
  std::string text(static_cast<size_t>(stream.GetSize()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  // The text ends at the first zero byte, so padding after the document does not reach the
  // scanner.
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);

  TAMFScanner scanner;
  scanner.Run(text);

  TQGM_EdgeSharingBuilder builder(*this);
  // Triangle indices count from 0 within their own mesh. After a first mesh of 8 vertices, index 2
  // of the second mesh means node 10.
  int32_t offset = 0;
  for (const TAMFScanMesh& mesh : scanner.Meshes) {
    for (const auto& v : mesh.Vertices) {
      TMeshNodeRecord* node = AddNode();
      node->X = v[0];
      node->Y = v[1];
      node->Z = v[2];
    }
    const auto count = static_cast<int32_t>(mesh.Vertices.size());
    for (const auto& t : mesh.Triangles) {
      // The test is against this mesh's own count, before the offset is added. Otherwise -1 in a
      // second mesh with offset 8 would quietly pick node 7 of the first.
      for (int32_t index : t)
        if (index < 0 || index >= count) throw EAMFException(5);
      TMeshNodeRecord* p = GetNode(offset + t[0]);
      TMeshNodeRecord* q = GetNode(offset + t[1]);
      TMeshNodeRecord* r = GetNode(offset + t[2]);
      TMeshEdgeRecord* e1 = builder.FindOrAddEdge(p, q);
      TMeshEdgeRecord* e2 = builder.FindOrAddEdge(q, r);
      TMeshEdgeRecord* e3 = builder.FindOrAddEdge(r, p);
      builder.AddFaceFromEdges(e1, e2, e3);
    }
    offset += count;
  }
  // A triangle with a repeated corner leaves its edges without a face.
  builder.DeleteFacelessEdges();
  bool hasFace = false;
  // The face count alone does not settle it, since a face record may not be live; the search stops
  // at the first live one.
  for (int32_t i = 0; i < GetFaceCount() && !hasFace; ++i) hasFace = QGM_IsLiveFace(GetFace(i));
  if (!hasFace) throw EAMFException(7);
}
