// The work spread over threads in the layers below the workspace sizes its threads by the
// processors the process may use, not by every processor of the machine.
#include "boolean3d/BooleanOperands.h"
#include "render/OGLmeshModel.h"
#include "render/OGLrenderEngine.h"
#include "repair/QGB_IntegerBucketTree.h"
#include "repair/QGB_IntegerMesh.h"
#include "scene/MorlProject.h"
#include "scene/QGM_MeshManager.h"
#include "slices/QTCTopologySlicer.h"
#include "tests/common/OneProcessor.h"
#include "tests/common/TestMeshes.h"
#include "workspace/CutterObject_Plane.h"
#include "workspace/QGR_FastSTLRenderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Confined to one processor (a container's processor set, taskset), each takes one thread; once
// free again, one per processor.
TEST(WorkerCounts, EachTakesOneThreadPerProcessorTheProcessMayUse) {
  const auto tetrahedron = testmeshes::BuildTetrahedron();
  const TQTCTopologySlicer slicer(*tetrahedron, nullptr, 0.25f, 0, 1.1f, 0.0001f, 100, 0, 64);
  TIntegerMesh integerMesh(*tetrahedron, 1.0f, true);
  const TIntegerBucketTree bucketTree(integerMesh);
  const TCutterObject_Plane planeCut(nullptr, nullptr);
  SetOGLmeshModelFillThreads(0);
  SetFastPreviewThreads(0);
  // More meshes than any machine has processors.
  constexpr size_t ManyMeshes = 100000;

  struct Case {
    std::string Work;
    std::function<size_t()> Threads;
  };
  const std::vector<Case> cases = {
      {"slicer", [&] { return static_cast<size_t>(slicer.GetThreadCount()); }},
      {"display model fills", [] { return GetOGLmeshModelFillThreads(); }},
      {"render heap warm-up", [] { return TOGLrenderEngine::GetHeapWarmupThreads(); }},
      {"sharp-edge normals", [] { return GetSharpEdgeLineThreads(); }},
      {"STL preview", [] { return GetFastPreviewThreads(); }},
      {"plane cuts", [&] { return planeCut.GetWorkerCount(); }},
      {"boolean operands", [] { return GetBooleanPartCheckThreads(); }},
      {"project loading", [] { return TMorlProject_Version2::GetMeshWorkerThreads(ManyMeshes); }},
      {"bucket tree", [&] { return static_cast<size_t>(bucketTree.GetWorkerCount()); }},
  };
  std::vector<size_t> confined;
  int processors = 0;
  {
    const TOneProcessor one;
    for (const Case& c : cases) confined.push_back(c.Threads());
    processors = one.Afterwards();
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Work);
    EXPECT_EQ(confined[i], 1u);
    EXPECT_EQ(cases[i].Threads(), static_cast<size_t>(processors));
  }
}

}  // namespace
