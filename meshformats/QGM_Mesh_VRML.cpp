// VRML 2.0 import: walks the scene's grouping nodes with their transforms and turns the
// indexed face set of every shape into triangles of shared edges. A shape with texture or
// colours is built in a mesh of its own, shapes without them together; no edge joins two
// shapes, and coincident nodes of different shapes are merged at the end.
#include "meshformats/QGM_Mesh_VRML.h"

#include "foundation/FastLists.h"
#include "foundation/Matrix.h"
#include "geometry2d/QGM_PolygonFaceTriangulation.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "meshformats/MeshFileImport.h"
#include "meshformats/QGM_EdgeSharingBuilder.h"
#include "meshformats/QGM_QuadrangleTriangulation.h"
#include "meshformats/VRMLException.h"
#include "meshformats/VRMLScene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

// Guards against instancing that multiplies without end: DEF'd groups using each other.
constexpr int32_t MaxWalkDepth = 200;

// What follows "VRML import error" when a file passes one of the limits.
const std::string NodesTooDeep = ": nodes nested too deeply";
const std::string TooManyNodes = ": the scene places too many nodes";
const std::string TooManyFaces = ": the scene holds too many faces";
const std::string TooManyPoints = ": the scene holds too many points";

[[noreturn]] void RaiseInvalidIndex() { throw EKorvane("invalid array index"); }

template <class T>
const T& At(const std::vector<T>& list, int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(list.size())) RaiseInvalidIndex();
  return list[static_cast<size_t>(index)];
}

// Each channel floor(255 c), red in the low byte; components outside 0 .. 1 are clamped so
// that they cannot spill into the neighbouring channel.
uint32_t ColourWord(const TVector3f& rgb) {
  const auto channel = [](float c) {
    return static_cast<uint32_t>(std::floor(255.0f * std::clamp(c, 0.0f, 1.0f)));
  };
  return channel(rgb.x) | channel(rgb.y) << 8 | channel(rgb.z) << 16;
}

// The right-handed rotation by angle about the axis.
TMMatrix Rotation(const std::array<float, 4>& rotation, float sign) {
  return TMMatrix::CreateRotationXYZ(rotation[0], rotation[1], rotation[2], -sign * rotation[3]);
}

TMMatrix ApplyTransform(const TVRMLSceneNode& node) {
  TVector3f t{0, 0, 0}, c{0, 0, 0}, s{1, 1, 1};
  std::array<float, 4> r{0, 0, 1, 0}, o{0, 0, 1, 0};
  // A field written twice counts with its later value.
  for (const auto& field : node.Fields) {
    if (field->Name == "translation" && field->GetFieldType() == vftSFVec3f) {
      t = static_cast<TVRMLSceneField_SingleVector3f&>(*field).Value;
    } else if (field->Name == "center" && field->GetFieldType() == vftSFVec3f) {
      c = static_cast<TVRMLSceneField_SingleVector3f&>(*field).Value;
    } else if (field->Name == "scale" && field->GetFieldType() == vftSFVec3f) {
      s = static_cast<TVRMLSceneField_SingleVector3f&>(*field).Value;
    } else if (field->Name == "rotation" && field->GetFieldType() == vftSFRotation) {
      r = static_cast<TVRMLSceneField_SingleRotation&>(*field).Value;
    } else if (field->Name == "scaleOrientation" && field->GetFieldType() == vftSFRotation) {
      o = static_cast<TVRMLSceneField_SingleRotation&>(*field).Value;
    }
  }
  return VRMLTransformMatrix(t, c, r, s, o);
}

std::string FileNamePart(const std::string& url) {
  const size_t cut = url.find_last_of("\\/:");
  return cut == std::string::npos ? url : url.substr(cut + 1);
}

class TVRMLImport {
public:
  TVRMLImport(TQGM_TextureDataSource* source, const TVRMLSceneLimits& limits)
      : Source(source), Limits(limits) {}

  // What walking the nodes will visit and build, counted before anything is built: instancing
  // that doubles at every level is refused before its first shape is made.
  void MeasureOrRefuse(const TVRMLScene& scene) {
    TPlacement total;
    for (int32_t i = 0; i < scene.GetRootNodeCount(); ++i) {
      Add(total, Measure(*scene.GetRootNode(i), 0));
    }
    if (total.Steps > Limits.MaxWalkSteps) throw EVRMLException(4, TooManyNodes);
    if (total.Triangles > Limits.MaxTriangles) throw EVRMLException(4, TooManyFaces);
    // What instancing adds is bounded by what the file holds: a few kilobytes of DEF/USE
    // doubling would otherwise ask for tens of millions of faces, about a gigabyte for every
    // four million. Each shape the scene holds is counted once, however often it is placed.
    // The points each placement adds are bounded alike, whether or not faces use them.
    int64_t heldTriangles = 0, heldPoints = 0;
    for (const auto& [node, placement] : Measured)
      if (node->Kind == vnkShape && node->UseTarget == nullptr) {
        heldTriangles += placement.Triangles;
        heldPoints += placement.Points;
      }
    if (total.Triangles >
        Limits.InstancedTriangleAllowance + Limits.PlacementsPerHeldTriangle * heldTriangles)
      throw EVRMLException(4, TooManyFaces);
    if (total.Points > Limits.MaxTriangles ||
        total.Points >
            Limits.InstancedTriangleAllowance + Limits.PlacementsPerHeldTriangle * heldPoints)
      throw EVRMLException(4, TooManyPoints);
  }

  void WalkNode(const TVRMLSceneNode& node, const TMMatrix& matrix, int32_t depth) {
    if (depth > MaxWalkDepth) throw EVRMLException(4, NodesTooDeep);
    if (++WalkSteps > Limits.MaxWalkSteps) throw EVRMLException(4, TooManyNodes);
    // A USE node in a children or choice list stands for its target, placed here.
    if (node.UseTarget != nullptr) {
      WalkNode(*node.UseTarget, matrix, depth + 1);
      return;
    }
    switch (node.Kind) {
      case vnkTransform:
      case vnkGroup: {
        TMMatrix childMatrix = matrix;
        if (node.Kind == vnkTransform) childMatrix.Multiply(ApplyTransform(node));
        for (const auto& child : node.Children) WalkNode(*child, childMatrix, depth + 1);
        break;
      }
      case vnkShape:
        AddShape(node, matrix);
        break;
      case vnkSwitch:
        if (const auto* which = node.FindFieldOf<TVRMLSceneField_SingleInt32>("whichChoice")) {
          if (which->Value >= 0) WalkNode(*node.GetChild(which->Value), matrix, depth + 1);
        }
        break;
      case vnkLOD:
        // The levels are the same thing at falling detail, each in the place of the others:
        // only the first, the most detailed, is the part.
        for (const auto& child : node.Children) {
          if (child->FieldName != "level") continue;
          WalkNode(*child, matrix, depth + 1);
          break;
        }
        break;
      default:
        for (const auto& child : node.Children) WalkNode(*child, matrix, depth + 1);
        break;
    }
  }

  // The shapes of the batch not yet in the result go there.
  void FlushBatch() {
    if (Batch == nullptr) return;
    BatchBuilder.reset();
    ResultMesh.AddMesh(*Batch, nullptr, false);
    Batch.reset();
  }

  TQGM_BasicMesh ResultMesh;

private:
  // The nodes a walk visits, the triangles its shapes make at most, the points they add and
  // the levels it goes down; each count held at Unbounded once past it.
  struct TPlacement {
    int64_t Steps = 0;
    int64_t Triangles = 0;
    int64_t Points = 0;
    int32_t Height = 0;
  };
  static constexpr int64_t Unbounded = int64_t{1} << 61;

  static void Add(TPlacement& total, const TPlacement& part) {
    total.Steps = std::min(total.Steps + part.Steps, Unbounded);
    total.Triangles = std::min(total.Triangles + part.Triangles, Unbounded);
    total.Points = std::min(total.Points + part.Points, Unbounded);
    total.Height = std::max(total.Height, part.Height);
  }

  // Follows WalkNode's choices; a node met again through USE is counted once and added as
  // often as it is placed.
  TPlacement Measure(const TVRMLSceneNode& node, int32_t depth) {
    if (depth > MaxWalkDepth) throw EVRMLException(4, NodesTooDeep);
    if (const auto known = Measured.find(&node); known != Measured.end()) {
      if (depth + known->second.Height - 1 > MaxWalkDepth) throw EVRMLException(4, NodesTooDeep);
      return known->second;
    }
    TPlacement children;
    const auto child = [&](const TVRMLSceneNode& next) { Add(children, Measure(next, depth + 1)); };
    if (node.UseTarget != nullptr) {
      child(*node.UseTarget);
    } else if (node.Kind == vnkShape) {
      children.Triangles = TrianglesOf(node);
      children.Points = PointsOf(node);
    } else if (node.Kind == vnkSwitch) {
      const auto* which = node.FindFieldOf<TVRMLSceneField_SingleInt32>("whichChoice");
      if (which != nullptr && which->Value >= 0 && which->Value < node.GetChildCount()) {
        child(*node.GetChild(which->Value));
      }
    } else if (node.Kind == vnkLOD) {
      for (const auto& level : node.Children) {
        if (level->FieldName != "level") continue;
        child(*level);
        break;
      }
    } else {
      for (const auto& next : node.Children) child(*next);
    }
    const TPlacement result{std::min(children.Steps + 1, Unbounded), children.Triangles,
                            children.Points, children.Height + 1};
    Measured[&node] = result;
    return result;
  }

  // The most triangles the shape's faces are split into: n - 2 for a face of n corners.
  static int64_t TrianglesOf(const TVRMLSceneNode& shape) {
    const TVRMLSceneNode* ifs = shape.FindChild("IndexedFaceSet", true);
    if (ifs == nullptr) return 0;
    const auto* coordIndex = ifs->FindFieldOf<TVRMLSceneField_MultiInt32>("coordIndex");
    if (coordIndex == nullptr) return 0;
    int64_t triangles = 0;
    int64_t corners = 0;
    for (const int32_t index : coordIndex->Value) {
      if (index != -1) {
        ++corners;
        continue;
      }
      triangles += std::max<int64_t>(corners - 2, 0);
      corners = 0;
    }
    return triangles + std::max<int64_t>(corners - 2, 0);
  }

  // A list of the face set's child node (Coordinate, Color...) by its field; none where the
  // child or the field is missing or holds no such list.
  static const std::vector<TVector3f>* ListOf(const TVRMLSceneNode& ifs, const char* child,
                                              const char* field) {
    const TVRMLSceneNode* node = ifs.FindChild(child, true);
    if (node == nullptr) return nullptr;
    const TVRMLSceneField* value = node->FindField(field);
    if (value == nullptr) return nullptr;
    switch (value->GetFieldType()) {
      case vftMFVec3f:
        return &static_cast<const TVRMLSceneField_MultiVector3f*>(value)->Value;
      case vftMFVec2f:
        return &static_cast<const TVRMLSceneField_MultiVector2f*>(value)->Value;
      case vftMFColor:
        return &static_cast<const TVRMLSceneField_MultiColor*>(value)->Value;
      default:
        return nullptr;
    }
  }

  // The points the shape adds where it is placed (AddShape): those of a face set with faces.
  static int64_t PointsOf(const TVRMLSceneNode& shape) {
    const TVRMLSceneNode* ifs = shape.FindChild("IndexedFaceSet", true);
    if (ifs == nullptr || ifs->FindFieldOf<TVRMLSceneField_MultiInt32>("coordIndex") == nullptr)
      return 0;
    const std::vector<TVector3f>* points = ListOf(*ifs, "Coordinate", "point");
    return points != nullptr ? static_cast<int64_t>(points->size()) : 0;
  }

  template <class T>
  T* NeedInformation(TQGM_BasicMesh& mesh) {
    if (T* info = mesh.GetInformationOf<T>()) return info;
    auto info = std::make_unique<T>(mesh.GetFaceCount());
    T* added = info.get();
    mesh.AddInformation(std::move(info));
    return added;
  }

  void AddShape(const TVRMLSceneNode& shape, const TMMatrix& matrix) {
    bool colorPerVertex = true;
    std::string textureName;
    bool materialColorMode = false;
    uint32_t materialColour = 0;
    if (const TVRMLSceneNode* appearance = shape.FindChild("Appearance", true)) {
      if (const TVRMLSceneNode* texture = appearance->FindChild("ImageTexture", true)) {
        const auto* url = texture->FindFieldOf<TVRMLSceneField_MultiString>("url");
        if (url != nullptr && !url->Value.empty()) textureName = FileNamePart(url->Value[0]);
      }
      if (const TVRMLSceneNode* material = appearance->FindChild("Material", true)) {
        if (const auto* diffuse =
                material->FindFieldOf<TVRMLSceneField_SingleColor>("diffuseColor")) {
          materialColorMode = true;
          materialColour = ColourWord(diffuse->Value);
        }
      }
    }
    const TVRMLSceneNode* ifs = shape.FindChild("IndexedFaceSet", true);
    if (ifs == nullptr) return;
    if (const auto* perVertex = ifs->FindFieldOf<TVRMLSceneField_SingleBool>("colorPerVertex")) {
      colorPerVertex = perVertex->Value;
    }
    const auto indicesOf = [&](const char* field) -> const std::vector<int32_t>* {
      const auto* value = ifs->FindFieldOf<TVRMLSceneField_MultiInt32>(field);
      return value != nullptr ? &value->Value : nullptr;
    };
    const std::vector<TVector3f>* points = ListOf(*ifs, "Coordinate", "point");
    const std::vector<int32_t>* coordIndex = indicesOf("coordIndex");
    const std::vector<TVector3f>* texCoords = ListOf(*ifs, "TextureCoordinate", "point");
    const std::vector<int32_t>* texCoordIndex = indicesOf("texCoordIndex");
    const std::vector<TVector3f>* colors = ListOf(*ifs, "Color", "color");
    const std::vector<int32_t>* colorIndex = indicesOf("colorIndex");
    if (points == nullptr) throw EVRMLException(3);
    if (coordIndex == nullptr) return;

    const int64_t pointCount = static_cast<int64_t>(points->size());
    const bool texCoordsByPoint =
        texCoords != nullptr && static_cast<int64_t>(texCoords->size()) == pointCount;
    const bool textured = texCoords != nullptr && !textureName.empty() &&
                          (texCoordIndex != nullptr || texCoordsByPoint);
    const bool colorsByPoint = colors != nullptr && colorIndex == nullptr &&
                               pointCount <= static_cast<int64_t>(colors->size());
    int64_t polygonCount = std::count(coordIndex->begin(), coordIndex->end(), -1);
    if (!coordIndex->empty() && coordIndex->back() != -1) ++polygonCount;
    const bool colorsByFaceOrder = colors != nullptr && colorIndex == nullptr &&
                                   polygonCount == static_cast<int64_t>(colors->size());
    const bool coloured =
        (colors != nullptr && colorIndex != nullptr) || colorsByPoint || colorsByFaceOrder;
    // A shape without texture or colours goes into the batch of such shapes; any other is
    // built in a mesh of its own, after the batch so far went into the result, so that the
    // result's faces keep the order of the shapes.
    const bool plain = !textured && !coloured && !materialColorMode;
    std::unique_ptr<TQGM_BasicMesh> own;
    std::unique_ptr<TQGM_EdgeSharingBuilder> ownBuilder;
    if (plain) {
      if (Batch == nullptr) {
        Batch = std::make_unique<TQGM_BasicMesh>();
        BatchBuilder = std::make_unique<TQGM_EdgeSharingBuilder>(*Batch);
      }
    } else {
      FlushBatch();
      own = std::make_unique<TQGM_BasicMesh>();
      ownBuilder = std::make_unique<TQGM_EdgeSharingBuilder>(*own);
    }
    TQGM_BasicMesh& part = plain ? *Batch : *own;
    TQGM_EdgeSharingBuilder& builder = plain ? *BatchBuilder : *ownBuilder;
    const int32_t firstNode = part.GetNodeCount();
    const int32_t firstFace = part.GetFaceCount();
    TQGM_MeshInformation_TexCoords* texInfo = nullptr;
    int32_t textureNumber = 0;
    if (textured) {
      texInfo = NeedInformation<TQGM_MeshInformation_TexCoords>(part);
      TQGM_MeshInformation_TexCoordTextureInfo* texture = texInfo->AddTexture();
      textureNumber = texture->GetNumber();
      if (Source != nullptr) {
        try {
          texture->LoadTexture(textureName, Source);
        } catch (const std::exception&) {
        }
      }
    }
    bool vertexColorMode = false;
    bool faceColorMode = false;
    TQGM_MeshInformation_ColoredNodes* colourInfo = nullptr;
    if (coloured) {
      vertexColorMode = colorPerVertex;
      faceColorMode = !colorPerVertex;
      colourInfo = NeedInformation<TQGM_MeshInformation_ColoredNodes>(part);
    }
    std::vector<uint32_t> pointColours;
    for (int64_t i = 0; i < pointCount; ++i) {
      TVector3f p = (*points)[static_cast<size_t>(i)];
      matrix.TransformXYZ(p.x, p.y, p.z);
      TMeshNodeRecord* node = part.AddNode();
      node->X = p.x;
      node->Y = p.y;
      node->Z = p.z;
      if (colorsByPoint) pointColours.push_back(ColourWord((*colors)[static_cast<size_t>(i)]));
    }

    std::map<int32_t, TVector2f> cornerTexCoords;
    std::map<int32_t, uint32_t> nodeColours;
    uint32_t faceColour = 0;
    bool useFaceColour = false;
    builder.SetFaceHook([&](TMeshFaceRecord* face) {
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
      if (!cornerTexCoords.empty()) {
        TMeshTexCoordsRecord record{};
        record.TextureNumber = static_cast<uint16_t>(textureNumber);
        for (int k = 0; k < 3; ++k) record.UV[k] = cornerTexCoords.at(nodes[k]->Tag);
        texInfo->SetFaceRecord(face->Index, record);
      }
      if (vertexColorMode) {
        TMeshColoredNodesRecord* record = colourInfo->GetRecord(face->Index);
        for (int k = 0; k < 3; ++k) {
          if (colorsByPoint) {
            record->Colours[k] = pointColours[static_cast<size_t>(nodes[k]->Tag)];
          } else if (const auto found = nodeColours.find(nodes[k]->Tag);
                     found != nodeColours.end()) {
            record->Colours[k] = found->second;
          }
        }
      } else if (useFaceColour) {
        TMeshColoredNodesRecord* record = colourInfo->GetRecord(face->Index);
        for (uint32_t& colour : record->Colours) colour = faceColour;
      }
    });
    const TQGM_GetEdgeHandler getEdge = [&](TMeshNodeRecord* a, TMeshNodeRecord* b) {
      return builder.FindOrAddEdge(a, b);
    };
    const TQGM_AddTriangleHandler addTriangle = [&](TMeshEdgeRecord* a, TMeshEdgeRecord* b,
                                                    TMeshEdgeRecord* c) {
      builder.AddFaceFromEdges(a, b, c);
    };

    const auto nodeAt = [&](int32_t index) {
      if (index < 0 || index >= pointCount) RaiseInvalidIndex();
      return part.GetNode(firstNode + index);
    };
    const size_t length = coordIndex->size();
    size_t pos = 0;
    int64_t faceColorCount = 0;
    TFastPointerList polygonEdges(32);
    while (pos < length) {
      size_t n = 0;
      while (pos + n < length && (*coordIndex)[pos + n] != -1) ++n;
      polygonEdges.SetCount(0);
      cornerTexCoords.clear();
      nodeColours.clear();
      for (size_t k = 0; k < n; ++k) {
        const int32_t a = (*coordIndex)[pos + k];
        const int32_t b = (*coordIndex)[pos + (k + 1) % n];
        polygonEdges.Add(builder.FindOrAddEdge(nodeAt(a), nodeAt(b)));
        if (texInfo != nullptr) {
          const TVector3f uv = texCoordIndex != nullptr
                                   ? At(*texCoords, At(*texCoordIndex, static_cast<int64_t>(pos + k)))
                                   : (*texCoords)[static_cast<size_t>(a)];
          cornerTexCoords[a] = {uv.x, uv.y};
        }
        if (vertexColorMode && colorIndex != nullptr) {
          nodeColours[a] = ColourWord(At(*colors, At(*colorIndex, static_cast<int64_t>(pos + k))));
        }
      }
      useFaceColour = false;
      if (faceColorMode && !vertexColorMode) {
        faceColour = ColourWord(At(*colors, colorIndex != nullptr
                                                ? At(*colorIndex, faceColorCount)
                                                : faceColorCount));
        ++faceColorCount;
        useFaceColour = true;
      } else if (materialColorMode && !faceColorMode && !vertexColorMode) {
        faceColour = materialColour;
        colourInfo = NeedInformation<TQGM_MeshInformation_ColoredNodes>(part);
        useFaceColour = true;
      }
      const auto edge = [&](int32_t k) {
        return static_cast<TMeshEdgeRecord*>(polygonEdges.Get(k));
      };
      if (n == 3) {
        builder.AddFaceFromEdges(edge(0), edge(1), edge(2));
      } else if (n == 4) {
        try {
          TQGM_QuadrangleTriangulation(&part, polygonEdges).Split(getEdge, addTriangle);
        } catch (const std::exception&) {
        }
      } else if (n > 4) {
        try {
          TQGM_PolygonFaceTriangulation(&part, polygonEdges).EnumerateTriangles(getEdge,
                                                                               addTriangle);
        } catch (const std::exception&) {
        }
      }
      pos += n + 1;
    }
    Triangles += part.GetFaceCount() - firstFace;
    if (Triangles > Limits.MaxTriangles) throw EVRMLException(4, TooManyFaces);
    if (!plain) {
      ResultMesh.AddMesh(part, nullptr, false);
    } else if (part.GetFaceCount() >= MaxBatchFaces) {
      FlushBatch();
    }
  }

  TQGM_TextureDataSource* Source;
  const TVRMLSceneLimits Limits;
  // Shapes without texture or colours, built together: adding thousands of small shapes to the
  // result one by one cost far more than reading them.
  static constexpr int32_t MaxBatchFaces = 1 << 20;
  std::unique_ptr<TQGM_BasicMesh> Batch;
  std::unique_ptr<TQGM_EdgeSharingBuilder> BatchBuilder;
  std::map<const TVRMLSceneNode*, TPlacement> Measured;
  int64_t WalkSteps = 0;
  int64_t Triangles = 0;
};

}  // namespace

TQGM_Mesh_VRMLFile::TQGM_Mesh_VRMLFile(const std::string& fileName, TProgressHandler* progress,
                                       TQGM_TextureDataSource* textureSource) {
  ReadMeshFile(fileName, textureSource, [&](TStream& stream, TQGM_TextureDataSource* source) {
    CreateFromStream(stream, progress, source, {});
  });
}

TQGM_Mesh_VRMLFile::TQGM_Mesh_VRMLFile(TStream& stream, TProgressHandler* progress,
                                       TQGM_TextureDataSource* textureSource,
                                       const TVRMLSceneLimits& limits) {
  CreateFromStream(stream, progress, textureSource, limits);
}

void TQGM_Mesh_VRMLFile::CreateFromStream(TStream& stream, TProgressHandler* progress,
                                          TQGM_TextureDataSource* textureSource,
                                          const TVRMLSceneLimits& limits) {
  TVRMLImport import(textureSource, limits);
  {
    const TVRMLGrammar_VRML20 grammar;
    const TVRMLScene scene(stream, grammar, progress, limits.ExpandedTextAllowance);
    import.MeasureOrRefuse(scene);
    for (int32_t i = 0; i < scene.GetRootNodeCount(); ++i) {
      import.WalkNode(*scene.GetRootNode(i), TMMatrix(), 0);
    }
    import.FlushBatch();
    Omissions.GeometryKinds = scene.GetUnreadGeometry();
    Omissions.NodeKinds = scene.GetUnreadNodes();
  }
  TQGM_BasicMesh& result = import.ResultMesh;
  bool hasFace = false;
  for (int32_t i = 0; i < result.GetFaceCount() && !hasFace; ++i) {
    hasFace = QGM_IsLiveFace(result.GetFace(i));
  }
  if (!hasFace) {
    // A file whose content was all left out says what it held.
    std::string detail;
    for (size_t i = 0; i < Omissions.GeometryKinds.size(); ++i) {
      detail += (i == 0 ? "; geometry not read: " : ", ") + Omissions.GeometryKinds[i];
    }
    for (size_t i = 0; i < Omissions.NodeKinds.size(); ++i) {
      detail += (i == 0 ? "; nodes not read: " : ", ") + Omissions.NodeKinds[i];
    }
    throw EVRMLException(10, detail);
  }
  // A model below 1 unit on every axis was drawn in metres: it grows by 1000 about its centre.
  const TOutboxRecord box = result.GetOutbox(nullptr);
  if (box.Maximum.x - box.Minimum.x < 1 && box.Maximum.y - box.Minimum.y < 1 &&
      box.Maximum.z - box.Minimum.z < 1) {
    const float cx = (box.Minimum.x + box.Maximum.x) / 2;
    const float cy = (box.Minimum.y + box.Maximum.y) / 2;
    const float cz = (box.Minimum.z + box.Maximum.z) / 2;
    TMMatrix scaling = TMMatrix::CreateTranslationXYZ(cx, cy, cz);
    scaling.Multiply(TMMatrix::CreateScalingXYZ(1000, 1000, 1000));
    scaling.Multiply(TMMatrix::CreateTranslationXYZ(-cx, -cy, -cz));
    result.TransformNodes(scaling);
  }
  TQGM_Mesh_Advanced advanced(result);
  advanced.MergeDuplicateNodes();
  AddMesh(result, nullptr, false);
}

TMMatrix VRMLTransformMatrix(const TVector3f& t, const TVector3f& c, const std::array<float, 4>& r,
                             const TVector3f& s, const std::array<float, 4>& o) {
  TMMatrix local = TMMatrix::CreateTranslationXYZ(t.x, t.y, t.z);
  local.Multiply(TMMatrix::CreateTranslationXYZ(c.x, c.y, c.z));
  if (r[3] != 0) local.Multiply(Rotation(r, 1));
  if (o[3] != 0) local.Multiply(Rotation(o, 1));
  local.Multiply(TMMatrix::CreateScalingXYZ(s.x, s.y, s.z));
  if (o[3] != 0) local.Multiply(Rotation(o, -1));
  local.Multiply(TMMatrix::CreateTranslationXYZ(-c.x, -c.y, -c.z));
  return local;
}
