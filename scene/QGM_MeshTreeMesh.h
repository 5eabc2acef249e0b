// A part: one placement of a managed mesh in a scene tree, with its own identity, name, matrix,
// cached box, area and volume, flags, properties, module options and display models. The tree's
// part list owns it; it holds one use of its mesh-manager entry for as long as it lives.
#pragma once

#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "foundation/UUIDGenerator.h"
#include "scene/PropertyHandler.h"
#include "scene/QGM_MeshTreeInterfaces.h"
#include "render/OGLrenderEngine.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class IKorvaneTreeRow;
class TModuleOptionHandler;
class TOGLMarkerModel;
class TOGLOutboxModel;
class TOGLlabelModel;
class TOGLlineModel;
class TOGLmeshModel;
class TQGM_MeshManagerEntry;
class TQGM_MeshTree;
class TQGM_MeshTreeGroup;
class TXMLNode;
struct TCullingSettings;
struct TMeshFaceRecord;
struct TMeshNodeRecord;

class TQGM_MeshTreeMesh : public TInterfacedObjectNoRefCount,
                          public IQGM_MeshTreeMeshAccess,
                          public IModuleOptionOwner {
public:
  // Copies the matrix (identity for none) and the UUID (a new one for none); with the compute
  // flag the box, area and volume are computed at once. Takes one use of the entry and applies
  // the clipping settings of the group's tree. The part is not listed anywhere yet: groups make
  // parts (TQGM_MeshTreeGroup::AddMesh, CopyPartInto).
  TQGM_MeshTreeMesh(TQGM_MeshTreeGroup* ownerGroup, const TMMatrix* matrix, bool compute,
                    const TUUID* uuid, TQGM_MeshManagerEntry* meshEntry);
  // Removes the model-tree row (its failures are dropped) and releases the mesh entry last.
  ~TQGM_MeshTreeMesh() override;
  TQGM_MeshTreeMesh(const TQGM_MeshTreeMesh&) = delete;
  TQGM_MeshTreeMesh& operator=(const TQGM_MeshTreeMesh&) = delete;

  // Access and option-owner interfaces.
  int32_t GetTag() const override { return Tag; }
  TMMatrix* GetMatrix() override { return &Matrix; }
  // The entry's mesh; raises when the entry's mesh has been taken.
  TQGM_VirtualMesh* GetMesh() const override;
  int32_t GetID() const override { return ID; }
  TOutboxRecord GetOutboxRecord() const override { return Outbox; }
  void SetTag(int32_t tag) override { Tag = tag; }
  std::string GetName() const override { return Name; }
  std::string GetUUIDText() const override { return UUID.ToString(); }
  // None while the part has no option handler (none is created).
  TModuleOption* FindOptionOfType(int32_t typeId) const override;

  const TUUID& GetUUID() const { return UUID; }
  // Keeps the tree's UUID look-up in step.
  void SetUUID(const TUUID& uuid);
  TQGM_MeshTreeGroup* GetOwnerGroup() const { return OwnerGroup; }
  TQGM_MeshTree* GetTree() const;
  TQGM_MeshManagerEntry* GetMeshEntry() const { return MeshEntry; }
  // Stores the flag only: no event, no change mark.
  void SetSelected(bool selected) { Selected = selected; }
  // Created (owned by the part) on first use.
  TModuleOptionHandler& GetModuleOptions();
  // Marks the tree changed.
  void NotifyChanged();

  // The effective entry of a kind: the own entry unless the owner group's effective entry
  // wins by level (see TQGM_MeshTreeGroup::FindProperty); none when neither exists.
  TPropertyEntry* FindProperty(int32_t kind) const;
  // 8421504 (mid grey) without a colour entry.
  uint32_t GetColor() const;
  // 0 without a part-number entry.
  int32_t GetPartNumber() const;
  bool GetShowTriangleMesh() const;
  // Writes into the effective entry when there is one; creates none.
  void SetShowTriangleMesh(bool show);

  // Matrix := translation x matrix; the box moves along without being recomputed.
  void Translate(float dx, float dy, float dz);
  // Moves box and centre, not the matrix; for callers that moved the matrix themselves.
  void OffsetOutbox(float dx, float dy, float dz);
  // Box and centre of the mesh under the matrix; renews existing dimension labels when asked;
  // resets the outbox matrix.
  void UpdateOutbox(bool labels);
  void UpdateAreaAndVolume();
  // True for a computed mesh, or when the matrix moved more than 0.001 from the stored one.
  bool IsMatrixChanged() const;
  // The scene ray in mesh coordinates; the direction keeps its scale, so parameters agree.
  TMRay RayToPartSpace(const TMRay& ray) const;
  // The face hit nearest along the ray with its parameter and nearest corner; none at once
  // when the ray misses the box.
  TMeshFaceRecord* IntersectRay(const TMRay& ray, double& t, TMeshNodeRecord*& corner) const;
  // Re-lists the part in the target group; its place in the tree's part list stays.
  void MoveToGroup(TQGM_MeshTreeGroup* target);
  // Clip planes on the mesh and edge models when the settings apply to this part, else none.
  void ApplyCulling(const TCullingSettings& settings);

  // Display models. The mesh and edge models are copies of the entry's reduced models when it
  // has them, else of its full ones; a rebuilt model carries no clip planes until ApplyCulling.
  void RebuildMeshModel(TOGLrenderScheme renderScheme);
  void RebuildEdgeModel(TOGLrenderScheme renderScheme);
  // The entry reduces its mesh to the fraction of its faces (1 and more: the full mesh), then
  // both models are rebuilt; every other part on the entry shows the reduction after its own
  // rebuild.
  void SetLevelOfDetail(const TProgressEvent& progress, TOGLrenderScheme renderScheme,
                        float fraction);
  void SetLevelOfDetailLimited(const TProgressEvent& progress, TOGLrenderScheme renderScheme,
                               float fraction);
  // Copies of the shared models, made on first use (green; the box with width-3 lines); none
  // while the shared models have not been created.
  TOGLOutboxModel* GetOutboxModel();
  TOGLMarkerModel* GetMarkerModel();
  // A black-on-white framed label of the part's name at its centre; replaces the previous one.
  TOGLlabelModel* CreateNameLabel(TOGLrenderScheme renderScheme);
  // A translucent label of the box's extent on axis 0, 1 or 2 at the part's centre.
  TOGLlabelModel* CreateDimensionLabel(int32_t axis, TOGLrenderScheme renderScheme);
  TOGLlabelModel* GetDimensionLabel(int32_t axis) const;

  // The part element of a scene tree's XML; saving and loading set the stored matrix.
  void SaveToXML(TXMLNode& node, TObject* context);
  void LoadFromXML(const TXMLNode& node, TObject* context);

  std::string Name;
  // Placement: mesh coordinates to scene coordinates.
  TMMatrix Matrix;
  // What the part was turned by since its box was computed; the box model is drawn through it.
  TMMatrix OutboxMatrix;
  bool Selected = false;
  // The model-tree row that shows the part, or none.
  IKorvaneTreeRow* TreeEntry = nullptr;
  // Box of the mesh under the matrix, with its midpoint.
  TOutboxRecord Outbox{};
  TMVector Centre;
  float Area = 0;
  float Volume = 0;
  bool Visible = true;
  int32_t Tag = 0;
  TPropertyHandler Properties;
  // The part's "id" in the older single-scene layout; matches stored views.
  int32_t LegacyID = 0;
  // The matrix as last written or read; the reference of IsMatrixChanged.
  TMMatrix StoredMatrix;

  // Display models, built on demand for drawing.
  std::unique_ptr<TOGLmeshModel> MeshModel;
  std::unique_ptr<TOGLOutboxModel> OutboxModel;
  std::unique_ptr<TOGLlineModel> EdgeModel;
  std::unique_ptr<TOGLMarkerModel> MarkerModel;
  std::unique_ptr<TOGLlabelModel> NameLabel;
  std::array<std::unique_ptr<TOGLlabelModel>, 3> DimensionLabels;

private:
  friend class TQGM_MeshTree;

  // Removes the model-tree row from its handler and forgets it.
  void RemoveTreeEntry();

  int32_t ID;
  TUUID UUID;
  TQGM_MeshTreeGroup* OwnerGroup;
  TQGM_MeshManagerEntry* MeshEntry;
  std::unique_ptr<TModuleOptionHandler> ModuleOptions;
};
