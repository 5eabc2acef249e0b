// The ten marking kinds: five distances (two points, wall thickness, point to edge, edge to
// edge, point to face), circle and sphere diameters, two angles and the text annotation.
//
// Constructors take the anchors as rvalue references and move them into the marking only once
// their checks passed: an "Invalid Line" leaves both anchors with the caller, while an
// "Invalid Plane" (raised after the anchors were added) frees them with the marking.
#pragma once

#include "measure/MeshMarking.h"

class TMeshMarking_Distance_PointPoint : public TMeshMarking {
public:
  TMeshMarking_Distance_PointPoint(TAnchorPtr&& anchor1, TAnchorPtr&& anchor2);

  std::string GetValueText() const override;
  std::string GetTypeCaption() const override { return "MEASURING_DISTANCE_POINTPOINT"; }
  TMarkingLabel GetLabel() const override;
  TMeshMarkingKind GetKind() const override { return TMeshMarkingKind::PointPoint; }
  void Draw(float arrowSize) override;
  void DrawAnchorPoints() override;
  void Recalculate() override;
  uint8_t PickAnchor(TViewPort& viewport, int32_t x, int32_t y, TVector3f& point) override;
  TAnchorPtr GetDerivedAnchor(uint8_t code) override;
  double GetValue(TMarkingValueUnit& unit) const override;
  void GetInfoText(std::vector<std::string>& lines) const override;
  void GetMeasurePoints(TVector3f& a, TVector3f& b) const override;

  TVector3f P1{0, 0, 0};
  TVector3f Q{0, 0, 0};
  TVector3f P2{0, 0, 0};
  float Distance = 0;
  TVector3f Offset{0, 0, 0};
};

class TMeshMarking_WallThickness : public TMeshMarking_Distance_PointPoint {
public:
  using TMeshMarking_Distance_PointPoint::TMeshMarking_Distance_PointPoint;
  std::string GetTypeCaption() const override { return "MEASURING_WALLTHICKNESS"; }
  TMarkingLabel GetLabel() const override;
  TMeshMarkingKind GetKind() const override { return TMeshMarkingKind::WallThickness; }
  void Draw(float arrowSize) override;
};

class TMeshMarking_Distance_PointLine : public TMeshMarking {
public:
  // Raises "Invalid Line" when the edge anchor has no direction.
  TMeshMarking_Distance_PointLine(TAnchorPtr&& edgeAnchor, TAnchorPtr&& pointAnchor);

  std::string GetValueText() const override;
  std::string GetTypeCaption() const override { return "MEASURING_DISTANCE_POINTLINE"; }
  TMarkingLabel GetLabel() const override;
  TMeshMarkingKind GetKind() const override { return TMeshMarkingKind::PointEdge; }
  void Draw(float arrowSize) override;
  void DrawAnchorPoints() override;
  void Recalculate() override;
  uint8_t PickAnchor(TViewPort& viewport, int32_t x, int32_t y, TVector3f& point) override;
  double GetValue(TMarkingValueUnit& unit) const override;
  void GetInfoText(std::vector<std::string>& lines) const override;
  void GetMeasurePoints(TVector3f& a, TVector3f& b) const override;

  TVector3f A{0, 0, 0};
  TVector3f B{0, 0, 0};
  TVector3f P{0, 0, 0};
  TVector3f F{0, 0, 0};
  TVector3f F2{0, 0, 0};
  float Distance = 0;
  TVector3f Offset{0, 0, 0};
};

class TMeshMarking_Distance_LineLine : public TMeshMarking {
public:
  // Raises "Invalid Line" when either edge anchor has no direction.
  TMeshMarking_Distance_LineLine(TAnchorPtr&& edgeAnchor1, TAnchorPtr&& edgeAnchor2);

  std::string GetValueText() const override;
  std::string GetTypeCaption() const override { return "MEASURING_DISTANCE_LINELINE"; }
  TMarkingLabel GetLabel() const override;
  TMeshMarkingKind GetKind() const override { return TMeshMarkingKind::EdgeEdge; }
  void Draw(float arrowSize) override;
  void DrawAnchorPoints() override;
  void Recalculate() override;
  double GetValue(TMarkingValueUnit& unit) const override;
  void GetInfoText(std::vector<std::string>& lines) const override;
  void GetMeasurePoints(TVector3f& a, TVector3f& b) const override;

  TVector3f A1{0, 0, 0}, B1{0, 0, 0}, A2{0, 0, 0}, B2{0, 0, 0};
  TVector3f C1{0, 0, 0}, C2{0, 0, 0}, C2b{0, 0, 0};
  float Distance = 0;
  TVector3f Offset{0, 0, 0};
};

class TMeshMarking_PointFace : public TMeshMarking {
public:
  // Adds both anchors, then raises "Invalid Plane" when the face anchor has no direction.
  TMeshMarking_PointFace(TAnchorPtr&& pointAnchor, TAnchorPtr&& faceAnchor);

  std::string GetValueText() const override;
  std::string GetTypeCaption() const override { return "MEASURING_DISTANCE_POINTFACE"; }
  TMarkingLabel GetLabel() const override;
  TMeshMarkingKind GetKind() const override { return TMeshMarkingKind::PointFace; }
  void Draw(float arrowSize) override;
  void DrawAnchorPoints() override;
  void Recalculate() override;
  double GetValue(TMarkingValueUnit& unit) const override;
  void GetInfoText(std::vector<std::string>& lines) const override;
  void GetMeasurePoints(TVector3f& a, TVector3f& b) const override;

  TVector3f P{0, 0, 0};
  TVector3f Q{0, 0, 0};
  TVector3f N{0, 0, 0};
  float Distance = 0;
  TVector3f F{0, 0, 0};
  TVector3f Offset{0, 0, 0};
};

class TMeshMarking_CircleRadius : public TMeshMarking {
public:
  TMeshMarking_CircleRadius(TAnchorPtr&& anchor1, TAnchorPtr&& anchor2, TAnchorPtr&& anchor3);

  std::string GetValueText() const override;
  std::string GetTypeCaption() const override { return "MEASURING_DIAMETER"; }
  TMarkingLabel GetLabel() const override;
  TMeshMarkingKind GetKind() const override { return TMeshMarkingKind::Circle; }
  void Draw(float arrowSize) override;
  void DrawAnchorPoints() override;
  void Recalculate() override;
  uint8_t PickAnchor(TViewPort& viewport, int32_t x, int32_t y, TVector3f& point) override;
  TAnchorPtr GetDerivedAnchor(uint8_t code) override;
  double GetValue(TMarkingValueUnit& unit) const override;
  void GetInfoText(std::vector<std::string>& lines) const override;
  void GetMeasurePoints(TVector3f& a, TVector3f& b) const override;

  TVector3f P0{0, 0, 0}, P1{0, 0, 0}, P2{0, 0, 0};
  TVector3f Centre{0, 0, 0};
  float Radius = 0;
  TVector3f LabelPoint{0, 0, 0};
  TVector3f FarPoint{0, 0, 0};
};

class TMeshMarking_Sphere : public TMeshMarking {
public:
  TMeshMarking_Sphere(TAnchorPtr&& anchor1, TAnchorPtr&& anchor2, TAnchorPtr&& anchor3,
                      TAnchorPtr&& anchor4);

  std::string GetValueText() const override;
  std::string GetTypeCaption() const override { return "MEASURING_DIAMETER_SPHERE"; }
  TMarkingLabel GetLabel() const override;
  TMeshMarkingKind GetKind() const override { return TMeshMarkingKind::Sphere; }
  void Draw(float arrowSize) override;
  void DrawAnchorPoints() override;
  // Three collinear points, or a fourth point on the plane of the first three, give centre
  // P0 and radius 0.
  void Recalculate() override;
  double GetValue(TMarkingValueUnit& unit) const override;
  void GetInfoText(std::vector<std::string>& lines) const override;
  void GetMeasurePoints(TVector3f& a, TVector3f& b) const override;

  TVector3f P0{0, 0, 0}, P1{0, 0, 0}, P2{0, 0, 0}, P3{0, 0, 0};
  TVector3f Centre{0, 0, 0};
  TVector3f CircleCentre{0, 0, 0};
  float Radius = 0;
  float CircleRadius = 0;
  TVector3f LabelPoint{0, 0, 0};
  TVector3f FarPoint{0, 0, 0};
};

// Shared by both angle kinds: apex, blade ends, angle in radians, leg radius, label and arc
// point.
class TMeshMarking_AngleBase : public TMeshMarking {
public:
  std::string GetValueText() const override;
  TMarkingLabel GetLabel() const override;
  void Draw(float arrowSize) override;
  double GetValue(TMarkingValueUnit& unit) const override;

  TVector3f V{0, 0, 0};
  TVector3f E1{0, 0, 0};
  TVector3f E2{0, 0, 0};
  float Angle = 0;
  float R = 0;
  TVector3f LabelPoint{0, 0, 0};
  TVector3f ArcPoint{0, 0, 0};

protected:
  TMeshMarking_AngleBase();
  // The legs u and v from the apex V: lengthened to 1.5 r, bisector, label, blade ends, angle.
  void ComputeAngle(TVector3f u, TVector3f v);
};

class TMeshMarking_Angle : public TMeshMarking_AngleBase {
public:
  TMeshMarking_Angle(TAnchorPtr&& apex, TAnchorPtr&& blade1, TAnchorPtr&& blade2);
  std::string GetTypeCaption() const override { return "MEASURING_ANGLE"; }
  TMeshMarkingKind GetKind() const override { return TMeshMarkingKind::Angle; }
  void DrawAnchorPoints() override;
  void Recalculate() override;
  void GetInfoText(std::vector<std::string>& lines) const override;
};

class TMeshMarking_Angle_LineLine : public TMeshMarking_AngleBase {
public:
  // Raises "Invalid Line" when either edge anchor has no direction.
  TMeshMarking_Angle_LineLine(TAnchorPtr&& edgeAnchor1, TAnchorPtr&& edgeAnchor2);
  std::string GetTypeCaption() const override { return "MEASURING_ANGLE_LINELINE"; }
  TMeshMarkingKind GetKind() const override { return TMeshMarkingKind::AngleEdgeEdge; }
  void DrawAnchorPoints() override;
  void Recalculate() override;
  void GetInfoText(std::vector<std::string>& lines) const override;

  TVector3f A1{0, 0, 0}, B1{0, 0, 0}, A2{0, 0, 0}, B2{0, 0, 0};
  TVector3f C1{0, 0, 0}, C2{0, 0, 0};
};

class TMeshMarking_Annotation : public TMeshMarking {
public:
  explicit TMeshMarking_Annotation(TAnchorPtr&& anchor);
  // The first annotation line.
  std::string GetValueText() const override;
  std::string GetTypeCaption() const override { return "MEASURING_ANNOTATION"; }
  TMarkingLabel GetLabel() const override;
  TMeshMarkingKind GetKind() const override { return TMeshMarkingKind::Annotation; }
  void Draw(float arrowSize) override;
  void Recalculate() override;
  void GetInfoText(std::vector<std::string>& lines) const override;

  TVector3f P{0, 0, 0};
  TVector3f LabelPoint{0, 0, 0};
};
