// Classifies the faces of a mesh by the direction of their normals into down-facing, up-facing
// or neither, can turn small faces to the class of much larger neighbours, and groups faces of
// one class into numbered components, absorbing components below a minimum area into their
// neighbours. The up/down-skin analysis of the part analysis stands on it.
#pragma once

#include "foundation/Matrix.h"

#include <cstdint>
#include <memory>
#include <vector>

class TQGM_VirtualMesh;
struct TComponentRecord;
struct TMeshFaceRecord;

#pragma pack(push, 1)
struct TTriangleClassInfo {
  uint8_t down;
  uint8_t up;
  uint8_t uniform;
  int32_t component;
};
#pragma pack(pop)

// One face during the grouping.
struct TComponentMember {
  TComponentRecord* component;
  TMeshFaceRecord* face;
  TComponentMember* next;
  float area;
  // +1 down, -1 up, 0 neither.
  int32_t faceClass;
};

struct TComponentRecord {
  float area;
  int32_t componentClass;
  int32_t number;
  TComponentMember* first;
  TComponentRecord* previous;
  TComponentRecord* next;
};

// Members waiting in the flood fill: blocks of 16384 entries, so that large components never
// deepen the call stack.
class TTriangleStack {
public:
  static constexpr int32_t BlockSize = 16384;

  void Push(TComponentMember* member);
  // nullptr when empty.
  TComponentMember* Pop();

private:
  std::vector<std::unique_ptr<TComponentMember*[]>> Blocks;
  int32_t InBlock = 0;
};

// Components in increasing order of area. Adding members to the current component leaves it
// unsorted until the current position moves.
class TComponentList {
public:
  TComponentList() = default;
  ~TComponentList();
  TComponentList(const TComponentList&) = delete;
  TComponentList& operator=(const TComponentList&) = delete;

  // A component of that member, inserted before the first whose area is at least its own, made
  // current.
  TComponentRecord* AddComponent(TComponentMember* member);
  void AddToCurrent(TComponentMember* member);
  // The current component's area, summed by a flood that links the members afterwards (in the
  // order AddToCurrent would have added them).
  void SetCurrentArea(float area);
  // Moves every member of source to target (taking target's class), frees source and makes
  // target current.
  void Merge(TComponentRecord* target, TComponentRecord* source);
  // Moves the component towards the end past every following component of smaller area.
  void Resort(TComponentRecord* component);
  // 1 for the largest area (the last), then 2, 3, ...
  void Number();
  TComponentRecord* First();
  TComponentRecord* Next(TComponentRecord* component);
  void Unlink(TComponentRecord* component);
  // Links an unlinked component in again at the place of its area.
  void Insert(TComponentRecord* component);
  // Unlinks and frees the component.
  void Delete(TComponentRecord* component);
  int32_t GetCount() const { return Count; }

private:
  void SortCurrent();
  void InsertSorted(TComponentRecord* component);

  TComponentRecord* FirstComponent = nullptr;
  TComponentRecord* LastComponent = nullptr;
  TComponentRecord* Current = nullptr;
  int32_t Count = 0;
  bool Sorted = true;
};

class TTriangleClassificator {
public:
  // The mesh is not owned; the matrix is copied (none: the identity).
  TTriangleClassificator(TQGM_VirtualMesh& mesh, const TMMatrix* matrix);

  // Angles in degrees between the transformed normal and +z: above the first limit a face is
  // down-facing, else below the second up-facing. Flags set before are kept. With the second
  // pass a face is uniform when every neighbour has its flags.
  void ClassifyByAngle(bool secondPass, float firstLimit, float secondLimit);
  // A face of the other class whose neighbour is more than factor times larger turns over.
  void FilterSmallTriangles(float factor);
  // Groups faces of one class; components smaller than the minimum area join their neighbours.
  // Returns the number of components.
  int32_t BuildComponents(float minimumArea);
  const TTriangleClassInfo& GetFaceInfo(int32_t faceIndex) const {
    return Infos[static_cast<size_t>(faceIndex)];
  }

private:
  // members: one per face slot.
  void AbsorbSmallComponents(TComponentList& list, TComponentMember* members, float minimumArea);

  TQGM_VirtualMesh& Mesh;
  TMMatrix Matrix;
  std::vector<TTriangleClassInfo> Infos;
  int32_t FaceCount;
};
