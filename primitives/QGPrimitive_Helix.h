// The helix: a circular profile swept along a helical path around the z axis, as a solid tube or
// as a shell with a wall thickness, with one to five strands started at evenly spaced angles,
// right- or left-handed, each closed at both ends by caps. The path steps per turn and the
// profile corners follow from two chord tolerances.
#pragma once

#include "foundation/VectorTypes.h"
#include "primitives/QGPrimitive_Builder.h"
#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Shared.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class TQGPrimitive_Helix : public TQGPrimitive_Entity {
 public:
  using TRing = std::vector<TMeshNodeRecord*>;
  using TFractions = std::vector<float>;
  using TMatrix = std::array<std::array<float, 3>, 3>;

  explicit TQGPrimitive_Helix(TQGPrimitive_Handler* owner);
  ~TQGPrimitive_Helix() override;

  // Counts the triangles of all strands first and refuses a helix over the triangle cap before
  // a node of it is made; then sweeps every strand and, left-handed, inverts every face.
  void BuildMesh(TQGM_BasicMesh& mesh) override;

  // A cap at the start of a strand (end false) faces along the strand's way back, one at its
  // end (end true) along its way on: every triangle of an end cap is the start cap's reversed.
  // Concentric rings of halving node count until fewer than 10 nodes remain, then a plain cap;
  // angle is the rotation of the ring's frame about z, phase the profile rotation in radians.
  virtual void AddGoodCap(const TRing& nodes, bool end, double angle, double phase,
                          const TVector3f& centre);
  // One triangle, one quad, or a fan around a new node at the centre.
  virtual void AddPlainCap(const TRing& nodes, bool end, const TVector3f& centre);
  // Bands of quads from the outer to the inner cross-section of a shell, one band per step of
  // the fractions.
  virtual void AddAnnulusCap(const TRing& outer, const TRing& inner, bool end, bool good);

  // Sweeps one strand starting at the angle; only while a build or BeginElements is under way.
  void BuildStrand(double startAngle);
  // Radial steps as long as the local edge between spokes 0 and 1, from 0 (outer) to 1 (inner).
  // A walk longer than the triangle cap allows is refused.
  TFractions GoodSideFractions(const TVector3f& outer0, const TVector3f& outer1,
                               const TVector3f& inner0, const TVector3f& inner1);
  // (0, 1): a single band.
  TFractions PlainFractions() const;

  // Clamped to 3..1500.
  void SetHelixEdges(int32_t count);
  void SetProfileEdges(int32_t count);
  int32_t GetHelixEdges() const { return HelixEdges; }
  int32_t GetProfileEdges() const { return ProfileEdges; }
  // Rows (cos a, -sin a, 0), (sin a, cos a, 0), (0, 0, 1) in single precision.
  static TMatrix RotationMatrixZ(double angle);

  // The caps and strands work on this mesh through a simple builder until EndElements.
  void BeginElements(TQGM_BasicMesh& mesh);
  void EndElements();

 private:
  struct TStrandValues;
  TStrandValues ReadStrandValues() const;
  // The triangles the build would make, counted from the settings alone.
  double CountTriangles();
  TMeshNodeRecord* NewNode(const TVector3f& position);

  std::unique_ptr<TQGPrimitive_SimpleBuilder> Builder;
  // The fractions' walk stops past this many steps (below 0: as many as the cap allows bands
  // of three quads); the refusal names the triangles planned so far and those of the walk.
  int64_t StepLimit = -1;
  double WalkPlanned = 0.0;
  int32_t WalkSpokes = 3;
  int32_t HelixEdges = 3;
  int32_t ProfileEdges = 3;
  TQGM_BasicMesh* Mesh = nullptr;
};

// "sizez": the height of the swept body; a height typed in sets the turns.
class TQGPrimitive_EDIF_Height_Helix : public TQGPrimitive_EntityDisplayItem_Float {
 public:
  using TQGPrimitive_EntityDisplayItem_Float::TQGPrimitive_EntityDisplayItem_Float;
  float GetValue() const override;
  // Nothing for a height not above the profile's diameter, nor while the lead is 0.
  void SetValue(float value) override;
};

// "edges_helix" (kind 0) and "edges_profil" (kind 1): a count typed in becomes a tolerance.
class TQGPrimitive_EDII_Edges_Helix : public TQGPrimitive_EntityDisplayItem_Integer {
 public:
  TQGPrimitive_EDII_Edges_Helix(TQGPrimitive_Entity* owner, std::string name,
                                const std::string& parentName, std::string captionKey);
  int32_t GetValue() const override;
  void SetValue(int32_t value) override;
  int32_t Kind;
};

// "diameter_helix" and "diameter_profil": twice their radius; a value typed in sets the radius,
// which clamps it.
class TQGPrimitive_EDIF_Diameter_Helix : public TQGPrimitive_EntityDisplayItem_Float {
 public:
  TQGPrimitive_EDIF_Diameter_Helix(TQGPrimitive_Entity* owner, const std::string& name,
                                   const std::string& parentName, std::string captionKey,
                                   int32_t decimals);
  float GetValue() const override;
  void SetValue(float value) override;
  std::string RadiusName;
};

// "lead": a lead of 0 makes a flat ring of at most one turn.
class TQGPrimitive_ESF_Lead_Helix : public TQGPrimitive_EntitySetting_Float {
 public:
  using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
  void SetValue(float value) override;
};

// "radius_helix": the outer radius, at least twice the profile radius and a gap.
class TQGPrimitive_ESF_Radius_Helix : public TQGPrimitive_EntitySetting_Float {
 public:
  TQGPrimitive_ESF_Radius_Helix(TQGPrimitive_Entity* owner, std::string name, float defaultValue,
                                float minValue, float maxValue, int32_t decimals);
  float Clamp(float value) override;
  float GetMin() override;
  void SetValue(float value) override;
  virtual float ComputeMin();
  float Gap;
};

// "radius_profil": below half the helix radius; it bounds the wall.
class TQGPrimitive_ESF_RadiusP_Helix : public TQGPrimitive_EntitySetting_Float {
 public:
  TQGPrimitive_ESF_RadiusP_Helix(TQGPrimitive_Entity* owner, std::string name, float defaultValue,
                                 float minValue, float maxValue, int32_t decimals);
  float Clamp(float value) override;
  float GetMax() override;
  float GetMin() override;
  void SetValue(float value) override;
  virtual float ComputeMax();
  virtual float ComputeMin();
};

// "tolerance_helix" (kind 0) and "tolerance_profil" (kind 1): up to half their radius; setting
// one derives its edge count.
class TQGPrimitive_ESF_Tolerance_Helix : public TQGPrimitive_EntitySetting_Float {
 public:
  TQGPrimitive_ESF_Tolerance_Helix(TQGPrimitive_Entity* owner, std::string name, float defaultValue,
                                   float minValue, float maxValue, int32_t decimals);
  void SetValue(float value) override;
  float Clamp(float value) override;
  float GetMax() override;
  virtual float GetMaxTolerance();
  virtual float GetRadius();
  virtual float GetRadiusMin();
  std::string RadiusName;
  int32_t Kind;
};

// "helixtype": solid or shell; the wall shows with the shell.
class TQGPrimitive_ESSL_Type_Helix : public TQGPrimitive_EntitySetting_StringList {
 public:
  using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
  void SetItemIndex(int32_t index) override;
};
