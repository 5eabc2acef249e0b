// Measurement markings: distances, diameters, angles, wall thicknesses and text notes placed on
// the parts of the scene. A marking is defined by anchors, points that lie on a part and follow
// it when it moves or that stand for a point of another marking, and recomputes its geometry
// and its value from them. The label of a marking (its value in a small box over the 3D view)
// is composed and laid out here as well.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/UUIDGenerator.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TXMLNode;
class TViewPort;
class TMeshMarking;

// Persistent kind numbers: never change them.
enum class TMeshMarkingKind : uint8_t {
  None = 0,
  PointPoint = 1,
  PointEdge = 2,
  PointFace = 3,
  EdgeEdge = 4,
  Annotation = 5,
  Circle = 6,
  Sphere = 7,
  Angle = 8,
  WallThickness = 9,
  AngleEdgeEdge = 10
};

// 1 length in millimetres, 2 angle in degrees; any other value has no unit text.
using TMarkingValueUnit = uint8_t;
constexpr TMarkingValueUnit mvuLength = 1;
constexpr TMarkingValueUnit mvuAngle = 2;

// Pick codes of TMeshMarking::PickAnchor.
constexpr uint8_t pcNothing = 0;
constexpr uint8_t pcCentre = 1;      // middle of a point-to-point distance, centre of a circle
constexpr uint8_t pcAnchor0 = 2;     // 2..5: anchors 0..3
constexpr uint8_t pcFootPoint = 6;   // foot point of a point-to-edge distance

// ---------------------------------------------------------------------------------------------
// Anchors

class TMeshMarking_Anchor {
public:
  virtual ~TMeshMarking_Anchor() = default;

  virtual TVector3f GetPosition() const = 0;
  // Brings the anchor up to date before it is read.
  virtual void Update() {}
  // The placement of the part the anchor lies on.
  virtual TMMatrix GetMeshMatrix() const = 0;
  virtual TVector3f DirectionToWorld(TVector3f direction) const = 0;
  // True when the anchor carries a direction (an edge's direction or a face's normal).
  virtual bool HasDirection() const = 0;
  // Kind 0: the stored vector turned as a surface normal (pointing against it); kind 1: turned
  // as a direction; other kinds (1, 0, 0).
  virtual TVector3f GetVector(uint8_t kind) const = 0;
  virtual bool DependsOn(const TMeshMarking* marking) const;
  // False while a referenced marking is missing.
  virtual bool IsComplete() const { return true; }
  virtual void SaveToXML(TXMLNode& node) const = 0;
};

// A point on a part, kept in the part's own frame.
class TMeshMarking_MeshObjectAnchor : public TMeshMarking_Anchor {
public:
  TMeshMarking_MeshObjectAnchor(const TUUID& partUUID, TVector3f normal, TVector3f position);
  // "position" and "normal" (required); the part from "uuid", or from a legacy "hash" (the
  // geometry digest of a loaded mesh; a new UUID when no mesh matches).
  static std::unique_ptr<TMeshMarking_MeshObjectAnchor> CreateFromXML(const TXMLNode& node);

  TVector3f GetPosition() const override;
  TMMatrix GetMeshMatrix() const override { return Placement; }
  TVector3f DirectionToWorld(TVector3f direction) const override;
  bool HasDirection() const override { return true; }
  TVector3f GetVector(uint8_t kind) const override;
  void SaveToXML(TXMLNode& node) const override;

  TUUID PartUUID;
  TVector3f Position;
  TVector3f Normal;  // edge direction or face normal, part frame
  TMMatrix Placement;
};

// An anchor derived from other markings, which it references by id until the handler resolves
// them (an entry stays null until then).
class TMeshMarking_ConstructedAnchor : public TMeshMarking_Anchor {
public:
  TMeshMarking_ConstructedAnchor() = default;

  int32_t GetMarkingCount() const { return static_cast<int32_t>(Markings.size()); }
  // Null for an index outside the list.
  TMeshMarking* GetMarking(int32_t index) const;
  int32_t GetMarkingId(int32_t index) const { return Ids.at(index); }
  void AddMarking(TMeshMarking* marking, int32_t id);
  void SetMarking(int32_t index, TMeshMarking* marking) { Markings.at(index) = marking; }

  TVector3f GetPosition() const override { return {0, 0, 0}; }
  void Update() override;
  TMMatrix GetMeshMatrix() const override { return TMMatrix(); }
  TVector3f DirectionToWorld(TVector3f direction) const override { return direction; }
  bool HasDirection() const override { return false; }
  TVector3f GetVector(uint8_t) const override { return {0, 0, 0}; }
  bool DependsOn(const TMeshMarking* marking) const override;
  bool IsComplete() const override;
  void SaveToXML(TXMLNode& node) const override;

protected:
  // "markingcount" and "marking0", "marking1", … (required).
  void LoadReferences(const TXMLNode& node);

private:
  std::vector<TMeshMarking*> Markings;
  std::vector<int32_t> Ids;
};

// Stands for one anchor of another marking.
class TMeshMarking_ForeignAnchor : public TMeshMarking_ConstructedAnchor {
public:
  TMeshMarking_ForeignAnchor(TMeshMarking* marking, int32_t anchorIndex);
  static std::unique_ptr<TMeshMarking_ForeignAnchor> CreateFromXML(const TXMLNode& node);

  TVector3f GetPosition() const override;
  TMMatrix GetMeshMatrix() const override;
  TVector3f DirectionToWorld(TVector3f direction) const override;
  bool HasDirection() const override;
  TVector3f GetVector(uint8_t kind) const override;
  void SaveToXML(TXMLNode& node) const override;

  int32_t AnchorIndex = 0;

private:
  TMeshMarking_ForeignAnchor() = default;
  // The referenced anchor; null while unresolved; an index outside its anchors raises.
  const TMeshMarking_Anchor* Referenced() const;
};

// The centre of a circle marking.
class TMeshMarking_CircleCenterAnchor : public TMeshMarking_ConstructedAnchor {
public:
  explicit TMeshMarking_CircleCenterAnchor(TMeshMarking* marking);
  static std::unique_ptr<TMeshMarking_CircleCenterAnchor> CreateFromXML(const TXMLNode& node);
  TVector3f GetPosition() const override;
  void SaveToXML(TXMLNode& node) const override;

private:
  TMeshMarking_CircleCenterAnchor() = default;
};

// The middle of a point-to-point distance.
class TMeshMarking_DistanceCenterAnchor : public TMeshMarking_ConstructedAnchor {
public:
  explicit TMeshMarking_DistanceCenterAnchor(TMeshMarking* marking);
  static std::unique_ptr<TMeshMarking_DistanceCenterAnchor> CreateFromXML(const TXMLNode& node);
  TVector3f GetPosition() const override;
  void SaveToXML(TXMLNode& node) const override;

private:
  TMeshMarking_DistanceCenterAnchor() = default;
};

using TAnchorPtr = std::unique_ptr<TMeshMarking_Anchor>;

// ---------------------------------------------------------------------------------------------
// The marking base

// What a kind's label shows and where.
struct TMarkingLabel {
  TVector3f LabelPoint{0, 0, 0};
  TVector3f LeaderPoint{0, 0, 0};
  bool PlaceBeside = false;
  std::string Text;
};

class TMeshMarking {
public:
  TMeshMarking() = default;
  virtual ~TMeshMarking() = default;
  TMeshMarking(const TMeshMarking&) = delete;
  TMeshMarking& operator=(const TMeshMarking&) = delete;

  virtual std::string GetValueText() const = 0;
  // The translation key of the kind's caption.
  virtual std::string GetTypeCaption() const = 0;
  virtual TMarkingLabel GetLabel() const = 0;
  virtual TMeshMarkingKind GetKind() const = 0;
  virtual void Draw(float /*arrowSize*/) {}
  virtual void DrawAnchorPoints();
  virtual void Recalculate() = 0;
  // The code of the point under the pixel (later anchors win), with its world position.
  virtual uint8_t PickAnchor(TViewPort& viewport, int32_t x, int32_t y, TVector3f& point);
  // A new anchor on the picked point (codes 2..5 and the kinds' own), or null.
  virtual TAnchorPtr GetDerivedAnchor(uint8_t code);
  virtual void SaveToXML(TXMLNode& node) const;
  virtual void LoadFromXML(const TXMLNode& node);
  virtual double GetValue(TMarkingValueUnit& unit) const;
  virtual void GetInfoText(std::vector<std::string>& lines) const { lines.clear(); }
  virtual void MoveText(TVector3f worldDelta);
  virtual void GetMeasurePoints(TVector3f& a, TVector3f& b) const;

  // The marking owns the anchor from now on.
  void AddAnchor(TAnchorPtr anchor);
  // Raises for an index outside the anchors.
  TMeshMarking_Anchor& GetAnchor(int32_t index) const;
  int32_t GetAnchorCount() const { return static_cast<int32_t>(Anchors.size()); }
  // Sets calculated and updates every anchor in order.
  void UpdateAnchors();
  bool DependsOn(const TMeshMarking* marking) const;
  // Nominal value and both borders := |value|.
  void ResetSpecification();
  std::string GetToleranceText() const;

  // Labels: the text with the inspection values when inspectionDisplay is set.
  TMarkingLabel ComposeLabel(bool inspectionDisplay) const;
  // Box size and top-left corner in pixels.
  void LayoutLabel(TViewPort& viewport, const TMarkingLabel& label, int32_t margin,
                   int32_t& width, int32_t& height, int32_t& left, int32_t& top) const;
  void RenderLabel(TViewPort& viewport, const TMarkingLabel& label, int32_t margin) const;
  void DrawLabel(TViewPort& viewport, bool inspectionDisplay) const;
  bool HitTestLabel(TViewPort& viewport, int32_t x, int32_t y, bool inspectionDisplay) const;

  // A number with the marking's digits and '.' in any locale.
  std::string FormatNumber(double value) const;
  // The value divided by the unit size, a blank and the length word.
  std::string FormatLength(double millimetres) const;
  // "x/y/z" of a point divided by the unit size (without parentheses).
  std::string FormatPoint(TVector3f point) const;

  int32_t Id = 0;
  int32_t LineColor = 0x00FF9000;
  int32_t TextColor = 0;
  int32_t BorderColor = 0;
  int32_t BackgroundColor = 0x00FFFFFF;
  int32_t Transparency = 5;  // tenths of opacity, 0..10
  std::vector<std::string> Annotations;
  bool Selected = false;
  bool UseZBuffer = false;
  bool Calculated = false;
  TVector3f TextVector{0, 0, 0};  // part frame of anchor 0
  bool DeleteMark = false;
  float SpecifiedValue = 0;
  float LowerBorder = 0;
  float UpperBorder = 0;
  bool ShowMeasure = true;
  uint8_t QuestionType = 1;  // 1 value question, 2 title question
  std::string QuestionTitle;
  float ActualValue = 0;
  bool HasActualValue = false;
  bool Visible = true;
  int32_t Digits = 0;
  int32_t Number = 0;
  bool Highlighted = false;
  bool ShowActual = false;
  bool ShowNominal = false;
  bool ShowTolerance = false;
  bool ScalesWithPart = false;
  uint8_t OffsetFactor = 0;

protected:
  // The world label offset of a marking measuring between a and b: the world text vector
  // without its part along b - a, which becomes the new stored text vector.
  TVector3f ProjectedTextOffset(TVector3f a, TVector3f b);
  // The stored text vector in world coordinates.
  TVector3f WorldTextVector() const;

private:
  std::vector<TAnchorPtr> Anchors;
};

// The XML type text of a kind ("pointpoint", …), the kind of a type text (None for an unknown
// one, compared case-sensitively) and the number of anchors a kind reads from XML.
std::string GetMarkingTypeText(TMeshMarkingKind kind);
TMeshMarkingKind FindMarkingKind(const std::string& typeText);
int32_t GetMarkingAnchorCount(TMeshMarkingKind kind);
// "mm" or the inch word for lengths, the degree sign for angles, else empty.
std::string GetUnitText(TMarkingValueUnit unit);
// The world direction in the anchor's part frame.
TVector3f DirectionToAnchorLocal(const TMeshMarking_Anchor& anchor, TVector3f direction);
bool IsNearScreenPoint(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t tolerance);
// The length of an arrow head for the arrow vector's length and the arrow size.
float ArrowConeLength(float vectorLength, float size);
void DrawCircleGL(TVector3f centre, TVector3f p1, TVector3f p2, float radius);
void DrawArcGL(TVector3f centre, TVector3f p1, TVector3f p2, float angle, float radius);
void DrawArrowCone(TVector3f tip, TVector3f d, float size);
