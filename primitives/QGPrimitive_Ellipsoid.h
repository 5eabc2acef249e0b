// The sphere and the ellipsoid, solid or hollow, in the positive octant. Their surface is meshed
// along meridians and parallels, or, with good triangles, as a subdivided icosahedron scaled
// onto the ellipsoid. One chord tolerance is stored; the two edge counts of the first mesher and
// the subdivision of the second follow from it.
#pragma once

#include "foundation/VectorTypes.h"
#include "primitives/QGPrimitive_Builder.h"
#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Shared.h"

#include <memory>
#include <string>
#include <vector>

class TQGPrimitive_EllipsoidBase : public TQGPrimitive_Entity {
public:
  TQGPrimitive_EllipsoidBase(TQGPrimitive_Handler* owner, std::string name,
                             std::string captionKey, std::string descriptionKey,
                             int32_t defaultColor);
  ~TQGPrimitive_EllipsoidBase() override;

  // Append the ellipsoid's surface around the centre, facing outwards.
  virtual void BuildUVSurface(TQGM_BasicMesh& mesh, const TVector3f& centre, float rx, float ry,
                              float rz);
  virtual void BuildGeodesicSurface(TQGM_BasicMesh& mesh, const TVector3f& centre, float rx,
                                    float ry, float rz);
  // Splits the spherical triangle into n^2 triangles of the same orientation.
  virtual void SubdivideFace(const TVector3f& a, const TVector3f& b, const TVector3f& c,
                             int32_t n);
  // n + 1 nodes along the great circle from a to b, through the curator.
  virtual std::vector<TMeshNodeRecord*> GetArcNodes(const TVector3f& a, const TVector3f& b,
                                                    int32_t n);
  // Clamped to 3..1500 and 2..1500.
  virtual void SetEdgesL(int32_t count);
  virtual void SetEdgesW(int32_t count);

  void ResetMatrix();
  // The matrix turns a point about the axis by -angle.
  void SetRotation(const TVector3f& axis, float angle);
  void SetScale(float sx, float sy, float sz);
  // The icosahedron's subdivision for the tolerance on these semi-axes; at least 1.
  int32_t GeodesicSubdivision(float rx, float ry, float rz) const;
  // The triangles a surface of these semi-axes gets with the current choice.
  double SurfaceTriangles(int32_t goodTriangles, float rx, float ry, float rz) const;

  float Matrix[3][3] = {};
  std::unique_ptr<TQGPrimitive_NodeCurator> Curator;
  std::unique_ptr<TQGPrimitive_SimpleBuilder> Builder;
  int32_t EdgesW = 2;
  int32_t EdgesL = 3;

protected:
  // Solid or hollow (the inner surface turned inside out) around (rx, ry, rz); refused over
  // the triangle cap before anything is built.
  void BuildBody(TQGM_BasicMesh& mesh, float rx, float ry, float rz);
};

class TQGPrimitive_Sphere : public TQGPrimitive_EllipsoidBase {
public:
  explicit TQGPrimitive_Sphere(TQGPrimitive_Handler* owner);
  void BuildMesh(TQGM_BasicMesh& mesh) override;
};

class TQGPrimitive_Ellipsoid : public TQGPrimitive_EllipsoidBase {
public:
  explicit TQGPrimitive_Ellipsoid(TQGPrimitive_Handler* owner);
  void BuildMesh(TQGM_BasicMesh& mesh) override;
};

// A radius keeps room for the wall of a hollow body; a smaller radius lowers the wall.
class TQGPrimitive_ESF_Radius_Ellipsoid : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_Radius_Ellipsoid(TQGPrimitive_Entity* owner, std::string name,
                                    float defaultValue, float minValue, float maxValue,
                                    int32_t decimals);
  void SetValue(float value) override;
  float Clamp(float value) override;
  float GetMin() override;
  virtual float ComputeMin();
  float BaseMin;
  // 1 for "radius", 0 for the three semi-axes.
  int32_t Kind;
};

// The wall never reaches the smallest radius.
class TQGPrimitive_ESF_WallThickness_Ellipsoid : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_WallThickness_Ellipsoid(TQGPrimitive_Entity* owner, std::string name,
                                           float defaultValue, float minValue, float maxValue,
                                           int32_t decimals);
  float Clamp(float value) override;
  float GetMax() override;
  virtual float ComputeMax();
  int32_t SingleRadius;
};

// "tolerance": up to half the mean radius (0.15 of it with good triangles); setting it derives
// both edge counts. The constructor stores its value without setting it, so the counts stay 3
// and 2 until the defaults are loaded or a radius or the tolerance is set.
class TQGPrimitive_ESF_Tolerance_Ellipsoid : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_Tolerance_Ellipsoid(TQGPrimitive_Entity* owner, std::string name,
                                       float defaultValue, float minValue, float maxValue,
                                       int32_t decimals);
  void SetValue(float value) override;
  float Clamp(float value) override;
  float GetMax() override;
  virtual float GetMaxTolerance();
  virtual float GetMeanRadius();
  virtual float GetEquatorRadius();
  virtual float GetSmallestRadiusMin();
  std::vector<std::string> RadiusNames;
};

class TQGPrimitive_ESSL_Type_Ellipsoid : public TQGPrimitive_EntitySetting_StringList {
public:
  using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
  void SetItemIndex(int32_t index) override;
};

class TQGPrimitive_ESSL_GoodTriangles_Ellipsoid : public TQGPrimitive_EntitySetting_StringList {
public:
  using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
  void SetItemIndex(int32_t index) override;
};

// "edges_w" (latitude) and "edges_l" (longitude): a count typed in becomes a tolerance.
class TQGPrimitive_EDII_Edges_Ellipsoid : public TQGPrimitive_EntityDisplayItem_Integer {
public:
  TQGPrimitive_EDII_Edges_Ellipsoid(TQGPrimitive_Entity* owner, std::string name,
                                    const std::string& parentName, std::string captionKey);
  int32_t GetValue() const override;
  void SetValue(int32_t value) override;
  virtual float GetRadius() const;
  int32_t Kind;
  bool SingleRadius;
};

// A radius shown as a diameter; values outside twice the radius's limits are ignored.
class TQGPrimitive_EDIF_Diameter_Ellipsoid : public TQGPrimitive_EntityDisplayItem_Float {
public:
  TQGPrimitive_EDIF_Diameter_Ellipsoid(TQGPrimitive_Entity* owner, const std::string& name,
                                       const std::string& parentName, std::string captionKey,
                                       int32_t decimals);
  float GetValue() const override;
  void SetValue(float value) override;
  std::string RadiusName;
};
