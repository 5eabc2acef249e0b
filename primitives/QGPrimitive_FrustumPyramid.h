// The frustum pyramid, the one mesher of its family, and the pyramid, cone, frustum cone and
// cylinder that build their meshes through a temporary frustum pyramid. The body is solid,
// hollow (a closed cavity whose walls keep the wall thickness) or a shell (the mantle alone);
// its surface is assembled from rings of nodes closed by caps, bands between rings and mantles
// to an apex.
#pragma once

#include "foundation/VectorTypes.h"
#include "primitives/QGPrimitive_Builder.h"
#include "primitives/QGPrimitive_Frustum.h"

#include <memory>
#include <vector>

class TQGPrimitive_FrustumPyramid : public TQGPrimitive_Entity_Frustum {
public:
  using TRing = std::vector<TMeshNodeRecord*>;
  using TFractions = std::vector<float>;

  explicit TQGPrimitive_FrustumPyramid(TQGPrimitive_Handler* owner);
  ~TQGPrimitive_FrustumPyramid() override;

  // Counts the triangles first and refuses a body over the triangle cap before a node of it
  // is made; then builds.
  void BuildMesh(TQGM_BasicMesh& mesh) override;

  // 0, 1/(p+1), ..., 1 with p the height partitions.
  virtual TFractions UniformFractions();
  // Steps along the strip from the edge a-b to the edge p-q as long as the strip is wide there;
  // a start edge of length 0 gives [0, 1]. A walk longer than the triangle cap allows is
  // refused.
  virtual TFractions GoodSideFractions(const TVector3f& a, const TVector3f& b, const TVector3f& p,
                                       const TVector3f& q);
  virtual void BuildCone(bool withCavity, bool flip, float r, float h);
  virtual void BuildFrustum(float rt, float rb, float h);
  // Concentric rings of halving node count until fewer than 10 nodes remain.
  virtual void AddGoodCap(const TRing& ring, const TVector3f& centre, bool flip);
  // One triangle, one quad, or a fan around a new centre node. Unflipped, a counter-clockwise
  // ring's cap faces +z.
  virtual void AddPlainCap(const TRing& ring, const TVector3f& centre, bool flip);
  // Unoriented (false), the mantle of a ring below its apex faces away from the axis.
  virtual void AddLateralToApex(const TRing& ring, TMeshNodeRecord* apex, bool orient,
                                bool goodSide);
  // Unflipped, a band up from a lower ring faces away from the axis, an annulus inwards in one
  // plane faces +z.
  virtual void AddBand(const TRing& a, const TRing& b, bool flip, bool good, bool partitioned);

  // The elements work on this mesh through a simple builder, with the triangle cap given
  // (the user's when negative).
  void BeginElements(TQGM_BasicMesh& mesh, int64_t maxTriangleCount = -1);
  void EndElements();

protected:
  std::unique_ptr<TQGPrimitive_SimpleBuilder> Builder;
  TQGM_BasicMesh* Mesh = nullptr;

private:
  TRing MakeRing(float r, float cx, float cy, float z);
  void MakeRings(TRing& first, float r1, float z1, TRing& second, float r2, float z2, float c);
  TMeshNodeRecord* NewNode(float x, float y, float z);
  void Cap(const TRing& ring, const TVector3f& centre, bool flip);
  // Adds the triangles an element is about to make; over the cap raises.
  void Plan(double triangles);
  void Assemble(float rt, float rb, float h);

  // Read when a build starts.
  int32_t Edges = 3;
  int32_t Type = 0;
  float Wall = 0.0f;
  bool CircleGood = false;
  bool SideGood = false;
  // While counting, the elements only add up their triangles; rings and apexes go to a
  // scratch mesh.
  bool CountOnly = false;
  double Planned = 0.0;
  int64_t MaxTriangles = 0;
  int64_t StepLimit = 0;
};

// The single-radius bodies and the frustum cone: settings of their own, the mesh through a
// temporary frustum pyramid filled through its own settings.
class TQGPrimitive_FConeSPF_Pyramid : public TQGPrimitive_Entity_Frustum {
public:
  explicit TQGPrimitive_FConeSPF_Pyramid(TQGPrimitive_Handler* owner);
  void BuildMesh(TQGM_BasicMesh& mesh) override;
};

class TQGPrimitive_FConeSPF_Cone : public TQGPrimitive_Entity_Frustum {
public:
  explicit TQGPrimitive_FConeSPF_Cone(TQGPrimitive_Handler* owner);
  void BuildMesh(TQGM_BasicMesh& mesh) override;
};

class TQGPrimitive_FrustumCone : public TQGPrimitive_Entity_Frustum {
public:
  explicit TQGPrimitive_FrustumCone(TQGPrimitive_Handler* owner);
  void BuildMesh(TQGM_BasicMesh& mesh) override;
};

class TQGPrimitive_FConeSPF_Cylinder : public TQGPrimitive_Entity_Frustum {
public:
  explicit TQGPrimitive_FConeSPF_Cylinder(TQGPrimitive_Handler* owner);
  void BuildMesh(TQGM_BasicMesh& mesh) override;
};

class TQGPrimitive_EDIF_Volume_FrustumPyramid : public TQGPrimitive_EDIF_Volume_Frustum {
public:
  using TQGPrimitive_EDIF_Volume_Frustum::TQGPrimitive_EDIF_Volume_Frustum;
  int32_t GetEdgeCount() const override;
};

class TQGPrimitive_EDIF_Surface_FrustumPyramid : public TQGPrimitive_EDIF_Surface_Frustum {
public:
  using TQGPrimitive_EDIF_Surface_Frustum::TQGPrimitive_EDIF_Surface_Frustum;
  int32_t GetEdgeCount() const override;
};
