// The connected components of the re-triangulated faces (connected through shared edges), each
// with its seed face and whether its winding numbers are known yet.
#pragma once

#include "boolean3d/TB_UnsetVector.h"

#include <cstdint>
#include <memory>
#include <vector>

class TTB_WindingNumberComponent {
public:
  TTB_WindingNumberComponent(int32_t index, int32_t seedFace) : Index(index), SeedFace(seedFace) {}
  int32_t GetIndex() const { return Index; }
  // The component's face with the lowest id.
  int32_t GetSeedFace() const { return SeedFace; }
  bool IsDone() const { return Done; }
  void SetDone() { Done = true; }

private:
  int32_t Index;
  int32_t SeedFace;
  bool Done = false;
};

class TTB_WindingNumberComponentList {
public:
  // The table of every face's component is made by MakeFaceTable: a triangulation found to be
  // one piece puts every face in its component without one (SetEveryFace).
  explicit TTB_WindingNumberComponentList(int32_t faceCount) : FaceCount(faceCount) {}
  TTB_WindingNumberComponent* AddComponent(int32_t seedFace) {
    Components.push_back(std::make_unique<TTB_WindingNumberComponent>(
        static_cast<int32_t>(Components.size()), seedFace));
    return Components.back().get();
  }
  int32_t GetCount() const { return static_cast<int32_t>(Components.size()); }
  TTB_WindingNumberComponent* GetComponent(int32_t index) const { return Components[index].get(); }
  // Every face without a component, before any SetComponentOf.
  void MakeFaceTable() { ComponentOf.assign(static_cast<size_t>(FaceCount), -1); }
  // The table's entries, for a builder that links the faces' sets in them before it numbers
  // the components.
  int32_t* GetFaceTable() { return ComponentOf.data(); }
  // Every face in the component of that index, with no table.
  void SetEveryFace(int32_t index) {
    TTB_LargeTable<int32_t>().swap(ComponentOf);
    EveryFace = index;
  }
  // -1 while the face has none.
  int32_t GetComponentOf(int32_t face) const {
    return ComponentOf.empty() ? EveryFace : ComponentOf[face];
  }
  void SetComponentOf(int32_t face, int32_t index) { ComponentOf[face] = index; }
  bool IsFaceDone(int32_t face) const {
    const int32_t c = GetComponentOf(face);
    return c >= 0 && Components[c]->IsDone();
  }

private:
  int32_t FaceCount;
  std::vector<std::unique_ptr<TTB_WindingNumberComponent>> Components;
  TTB_LargeTable<int32_t> ComponentOf;
  // The component of every face while there is no table.
  int32_t EveryFace = -1;
};
