// The self-intersection calculation thread.
#include "repair/CalculationThread_MeshSelfIntersection.h"

#include "foundation/MainThreadDispatcher.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh.h"
#include "repair/QGB_IntegerBucketTree.h"
#include "repair/QGB_MeshIntersectionContainer.h"

#include <algorithm>
#include <chrono>
#include <thread>

// Searches a mesh for self-intersections on a worker thread. The constructor builds the integer
// mesh up front, and Execute then works on that copy through a bucket tree that fills a container.
// The container is local to Execute, so Result points to it only while the completed event runs.
TCalculationThread_MeshSelfIntersection::TCalculationThread_MeshSelfIntersection(
    TQGM_VirtualMesh& mesh, std::string gmpLibraryPath)
    : TCalculationThread_MeshSelfIntersection(MainThreadDispatcher(), mesh,
                                              std::move(gmpLibraryPath)) {}

TCalculationThread_MeshSelfIntersection::TCalculationThread_MeshSelfIntersection(
    IMainThreadDispatcher& dispatcher, TQGM_VirtualMesh& mesh, std::string gmpLibraryPath)
    : TCalculationThread(dispatcher),
      Dispatcher(dispatcher),
      GMPLibraryPath(std::move(gmpLibraryPath)) {
  IntegerMesh = std::make_unique<TIntegerMesh>(mesh, GridUnitFor(mesh.GetLongestEdgeLength()),
                                               true);
}

TCalculationThread_MeshSelfIntersection::~TCalculationThread_MeshSelfIntersection() {
  // Execute uses this class's members, which are destroyed before the base destructor runs, so the
  // thread must end here.
  WaitFor();
}

float TCalculationThread_MeshSelfIntersection::GridUnitFor(float longestEdge) {
  // A longest edge of 10 gives a unit of 0.00034375; the floor of 0.1 keeps the unit above zero
  // for a mesh without length.
  return std::max(longestEdge, 0.1f) / 32000.0f * 1.1f;
}

std::string TCalculationThread_MeshSelfIntersection::Translate(const std::string& key) {
  StatusText = key;
  // StatusText carries the key in and the text back.
  Dispatcher.Synchronize([this] { StatusText = StringResources().GetString(StatusText); });
  return StatusText;
}

void TCalculationThread_MeshSelfIntersection::Execute() {
  try {
    SetStatus(0, Translate("MESHREPAIR_GENERATINGLOOKUPTABLE"));
    // Must come before the tree is built: its constructor notes degenerate faces, and
    // FindIntersections throws if there were any.
    IntegerMesh->RemoveZeroAreaFaces();
    TQGB_SelfIntersectionContainer container(*IntegerMesh, IntegerMesh->GetGridUnit());
    {
      TIntegerBucketTree tree(*IntegerMesh, TIntegerBucketTree::TBuild::DuringSearch);
      if (!GetTerminated()) {
        SetStatus(0, Translate("MESHREPAIR_CHECKINGFORINTERSECTIONS"));
        TProgressHandler progress(
            [this](int32_t percent, const std::string& text) { SetStatus(percent, text); });
        tree.FindIntersections(container, &progress, GetCancelQuery());
        progress.Finish();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(FinishPause));
    }
    // A cancelled search returns normally with a partly filled container, so the flag decides
    // whether the findings are handed on.
    if (GetTerminated()) {
      Finish(FINISH_TERMINATED, {});
      return;
    }
    Result = &container;
    // Clears Result even if Finish throws, before the container is destroyed.
    struct TForgetResult {
      TQGB_SelfIntersectionContainer*& result;
      ~TForgetResult() { result = nullptr; }
    } forget{Result};
    Finish(FINISH_COMPLETED, {});
  } catch (const std::exception& e) {
    Finish(FINISH_FAILED, e.what());
  }
}
