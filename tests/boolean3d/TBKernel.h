// The boolean kernel run by hand on a grid scene, one thread: intersections of all candidate
// pairs, the re-triangulation of every plane, and the winding numbers.
#pragma once

#include "boolean3d/TB_Interface.h"
#include "boolean3d/TB_Intersection.h"
#include "boolean3d/TB_SceneBucketTree.h"
#include "boolean3d/TB_SeedFinder.h"
#include "boolean3d/TB_Triangulation.h"
#include "boolean3d/TB_Triangulator_Implementation.h"
#include "boolean3d/TB_WindingNumbers.h"
#include "geometry2d/NU_Universe32.h"
#include "tests/boolean3d/TBTestScenes.h"

#include <memory>
#include <vector>

struct TTBKernel {
  explicit TTBKernel(const std::vector<TTBTestFace>& faces)
      : Scene(BuildTestScene(faces)), Tree(std::make_unique<TTB_SceneBucketTree>(*Scene)) {}

  // Weights must be set before.
  void Triangulate(bool workCopy = false) {
    TTB_IntersectionBuilderImplementation builder(Scene.get(), false, Tree.get(), false);
    Tree->ForEachPair([&](int32_t a, int32_t b) { builder.IntersectPairCallback(a, b); }, nullptr,
                      {});
    Container = builder.ExtractContainer();
    Triangulation = std::make_unique<TTB_Triangulation>(*Scene, Interface, *Container, workCopy);
    TTB_Triangulator_Implementation triangulator(*Triangulation, Universe);
    for (int32_t p = 0; p < Scene->GetPlaneCount(); ++p) triangulator.TriangulatePlane(p);
  }

  // With the scene's bucket tree, or with none (the finder scans, then builds its own).
  void Wind(bool withTree = true) {
    SeedFinder = withTree
                     ? std::make_unique<TTB_SeedFinderNU>(*Scene, *Triangulation, Universe, *Tree)
                     : std::make_unique<TTB_SeedFinderNU>(*Scene, *Triangulation, Universe);
    Windings = std::make_unique<TTB_WindingNumbers_Implementation>(*Triangulation, *SeedFinder);
    Windings->Compute(nullptr, {});
  }

  TNumberUniverse32 Universe;
  TTB_Interface_Implementation Interface{Universe};
  std::unique_ptr<TTB_Scene> Scene;
  std::unique_ptr<TTB_SceneBucketTree> Tree;
  std::unique_ptr<TTB_IntersectionContainer> Container;
  std::unique_ptr<TTB_Triangulation> Triangulation;
  std::unique_ptr<TTB_SeedFinderNU> SeedFinder;
  std::unique_ptr<TTB_WindingNumbers_Implementation> Windings;
};

inline std::vector<TTBTestFace> Faces(const std::vector<std::vector<TTB_Triangle>>& groups) {
  std::vector<TTBTestFace> faces;
  for (const auto& g : groups) AddFaces(faces, g);
  return faces;
}

// Twice the signed area of the face's corners seen along +z, from the single coordinates.
inline double DoubleAreaZ(const TTB_Triangulation& triangulation,
                          const TTB_TriangulationTriangle& t) {
  const TTB_TriangulationPoint* c[3];
  triangulation.GetTriangleCorners(t, c);
  return (double{c[1]->X} - c[0]->X) * (double{c[2]->Y} - c[0]->Y) -
         (double{c[1]->Y} - c[0]->Y) * (double{c[2]->X} - c[0]->X);
}
