// The measuring engine of one measurement: turns the part, face and point under the mouse into
// a hover, records each click as a measuring step and, once the measuring mode has its steps,
// builds the marking. Steps keep part coordinates, so a marking stays on its part when the part
// moves; the hover and the drawing buffers are in world coordinates.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/UUIDGenerator.h"
#include "foundation/VectorTypes.h"
#include "measure/MeshMarking.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_SharpEdgeRegions.h"
#include "view/GLPointVertexBuffer.h"
#include "view/MeshCulling.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TIntersections;
class TMeasurePreview;
class TMeshMarkingHandler;
class TMeshMarking_Annotation;
class TModuleOptionMeshContainer;
class TModuleOptionMeshContainerEntry;
class TViewPort;
struct TMeshFaceRecord;

using TMeasureMode = uint8_t;
constexpr TMeasureMode mmPointPoint = 0;
constexpr TMeasureMode mmFacePoint = 1;
constexpr TMeasureMode mmCircleRadius = 2;
constexpr TMeasureMode mmCircleArc = 3;
constexpr TMeasureMode mmAngle = 4;
constexpr TMeasureMode mmWallThickness = 5;
constexpr TMeasureMode mmPointEdge = 6;
constexpr TMeasureMode mmEdgePoint = 7;
constexpr TMeasureMode mmEdgeEdge = 8;
constexpr TMeasureMode mmSphere = 10;
constexpr TMeasureMode mmEdgeAngle = 12;
constexpr TMeasureMode mmAnnotation = 15;

using TPointMode = uint8_t;
constexpr TPointMode pmFree = 0;
constexpr TPointMode pmEdge = 1;
constexpr TPointMode pmCorner = 2;
constexpr TPointMode pmCut = 3;
constexpr TPointMode pmCutCorner = 4;

enum class TMeasurePickKind : uint8_t { pkPoint = 0, pkEdge = 1, pkFace = 2, pkCircle = 3 };

class TMeasureStep {
public:
  virtual ~TMeasureStep() = default;
  // A new anchor for the step, or null.
  virtual TAnchorPtr GetAnchor(TMeshMarkingHandler& markingHandler) const = 0;
};

// A point or a face (Normal: the unit normal) or an edge (Normal: the edge vector).
class TMeasureStep_MeshPoint : public TMeasureStep {
public:
  TMeasureStep_MeshPoint(const TUUID& partUUID, TVector3f position, TVector3f normal)
      : PartUUID(partUUID), Position(position), Normal(normal) {}
  TAnchorPtr GetAnchor(TMeshMarkingHandler& markingHandler) const override;

  TUUID PartUUID;
  TVector3f Position;
  TVector3f Normal;
};

// Three points on a circle, part coordinates.
class TMeasureStep_MeshCircle : public TMeasureStep {
public:
  TMeasureStep_MeshCircle(const TUUID& partUUID, TVector3f p0, TVector3f p1, TVector3f p2)
      : PartUUID(partUUID), Points{p0, p1, p2} {}
  // An anchor on point i whose normal is the circle plane's.
  TAnchorPtr GetAnchorAt(TMeshMarkingHandler& markingHandler, int i) const;
  TAnchorPtr GetAnchor(TMeshMarkingHandler& markingHandler) const override {
    return GetAnchorAt(markingHandler, 0);
  }

  TUUID PartUUID;
  TVector3f Points[3];
};

// A point of an existing marking, by the marking's id and the code its anchor pick returned.
class TMeasureStep_Anchor : public TMeasureStep {
public:
  TMeasureStep_Anchor(int32_t markingId, uint8_t anchorCode)
      : MarkingId(markingId), AnchorCode(anchorCode) {}
  TAnchorPtr GetAnchor(TMeshMarkingHandler& markingHandler) const override;

  int32_t MarkingId;
  uint8_t AnchorCode;
};

// The look and text of a new annotation as the edit dialog returns them.
struct TAnnotationLook {
  int32_t FontColor = 0;
  int32_t BorderColor = 0;
  int32_t BackgroundColor = 0x00FFFFFF;
  int32_t Transparency = 5;
  int32_t ArrowColor = 0x00FF9000;
  bool UseZBuffer = true;
  bool ShowValue = true;
  std::vector<std::string> Lines;
};

// Shows the annotation dialog modally; false when it was not closed with OK.
using TAnnotationDialog = std::function<bool(TAnnotationLook& look)>;

class TMessungHandler {
public:
  TMessungHandler();
  ~TMessungHandler();
  TMessungHandler(const TMessungHandler&) = delete;
  TMessungHandler& operator=(const TMessungHandler&) = delete;

  void SetMeasureMode(TMeasureMode mode);
  void SetPointMode(TPointMode mode);
  void Reset();
  void UpdateHover(TModuleOptionMeshContainerEntry& entry, TMeshFaceRecord* face, TVector3f hit);
  void AddPick(TModuleOptionMeshContainerEntry& entry, TMeshFaceRecord* face, TVector3f hit,
               TMeshMarkingHandler& markingHandler);
  void AddAnchorStep(int32_t markingId, uint8_t anchorCode, TVector3f position,
                     TMeshMarkingHandler& markingHandler);
  // Without lines the annotation dialog asks for the text and the look.
  void AddAnnotation(TModuleOptionMeshContainerEntry& entry, TMeshFaceRecord* face, TVector3f hit,
                     TMeshMarkingHandler& markingHandler, const std::vector<std::string>* text);
  void HidePreviewValue();
  void GetStatusTexts(std::string& text1, std::string& text2) const;
  // Fires "updatestatusbar".
  void UpdateStatus() const;
  // Rebuilds the cut lines from every part of the container; none without a sliced axis.
  void SetCutPlanes(const TCullingSettings& settings, TModuleOptionMeshContainer& container);
  void DrawHover(TViewPort& viewport);
  void DrawPreviewLabel(TViewPort& viewport);

  TMeasureStep& GetStep(int32_t index) const { return *Steps.at(static_cast<size_t>(index)); }
  int32_t GetStepCount() const { return static_cast<int32_t>(Steps.size()); }
  TMeasurePreview* GetPreview() const { return Preview.get(); }
  // The handler works without a preview.
  void RemovePreview();
  const TIntersections* GetCutLines() const { return CutLines.get(); }
  // Snapping to a sharp edge looks for the nearest sharp edge around the smooth region of the
  // hovered face. The regions of a part's mesh and their sharp edges are worked out once (on the
  // pass threads) and kept, so that a hover only weighs the edges of its region; they are worked
  // out anew when the mesh's face, edge or node count changes. PrepareSnapping works them out
  // for every part of the container ahead of the first hover. Where a mesh's records do not
  // allow regions, the region of the hovered face is flooded and kept for that face.
  // Forget drops what is kept (after a change that keeps the counts).
  void PrepareSnapping(TModuleOptionMeshContainer& container);
  void ForgetSnapRegion();
  // How often regions have been worked out for snapping: for a whole mesh, or by a flood.
  int32_t GetSnapRegionBuildCount() const { return SnapRegionBuildCount; }

  TMeasureMode MeasureMode = mmPointPoint;
  TPointMode PointMode = pmCorner;
  TMeasurePickKind NextPick = TMeasurePickKind::pkPoint;
  bool HoverValid = false;
  TVector3f HoverPoint{0, 0, 0};
  TGLPointVertexBuffer HoverLines{1024};
  TGLPointVertexBuffer PickedLines{1024};
  TGLPointVertexBuffer PickedPoints{1024};
  TCullingSettings CutSettings;
  // Asked for a new annotation's look when no text is given; the edit dialog by default.
  TAnnotationDialog AnnotationDialog;

private:
  bool SnapPoint(TModuleOptionMeshContainerEntry& entry, TMeshFaceRecord* face, TVector3f hit,
                 TVector3f& point, TVector3f& edgeStart, TVector3f& edgeEnd) const;
  bool FindCircle(TModuleOptionMeshContainerEntry& entry, TMeshFaceRecord* face, TVector3f hit,
                  TVector3f& centre, TVector3f& c1, TVector3f& c2, TVector3f& c3,
                  float& radius) const;
  void AddStep(std::unique_ptr<TMeasureStep> step, TMeshMarkingHandler& markingHandler);
  std::vector<TAnchorPtr> CollectAnchors(TMeshMarkingHandler& markingHandler);
  void AddWallThickness(TModuleOptionMeshContainerEntry& entry, TMeshFaceRecord* face,
                        TVector3f point, TMeshMarkingHandler& markingHandler);
  void FinishMarking(std::unique_ptr<TMeshMarking> marking, TMeshMarkingHandler& markingHandler);
  void CreateAnnotation(const TMeasureStep& step, TMeshMarkingHandler& markingHandler,
                        const std::vector<std::string>* text);

  std::vector<std::unique_ptr<TMeasureStep>> Steps;
  std::unique_ptr<TMeasurePreview> Preview;
  std::unique_ptr<TIntersections> CutLines;

  // What a mesh was when something was worked out for it.
  struct TSnapMeshKey {
    const TQGM_VirtualMesh* Mesh = nullptr;
    int32_t MeshEntryId = -1;
    int32_t FaceCount = -1;
    int32_t EdgeCount = -1;
    int32_t NodeCount = -1;
    bool operator==(const TSnapMeshKey&) const = default;
  };
  static TSnapMeshKey SnapKeyOf(TModuleOptionMeshContainerEntry& entry);
  struct TSnapRegions {
    TSnapMeshKey Key;
    std::unique_ptr<TQGM_SharpEdgeRegions> Regions;
  };
  struct TSnapRegion {
    TSnapMeshKey Key;
    const TMeshFaceRecord* StartFace = nullptr;
    std::vector<TSharpEdgeCandidate> Edges;
  };
  // The regions of the entry's mesh, worked out when none are kept for it as it is now.
  const TQGM_SharpEdgeRegions& RegionsOf(TModuleOptionMeshContainerEntry& entry) const;
  // The nearest sharp edge around the face's region: its nodes, the point on it.
  bool NearestSharpEdge(TModuleOptionMeshContainerEntry& entry, TMeshFaceRecord* face,
                        TVector3f partPoint, TVector3f& node1, TVector3f& node2,
                        TVector3f& closestPoint) const;
  mutable std::vector<TSnapRegions> SnapRegions;
  mutable TSnapRegion SnapRegion;
  mutable int32_t SnapRegionBuildCount = 0;
};
