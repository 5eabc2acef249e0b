// The self-intersection search of one mesh on a worker thread: the mesh is copied onto an
// integer grid, cleaned of zero-area faces and searched; the filled container is handed to the
// finish event.
#pragma once

#include "foundation/CalculationThread.h"
#include "repair/QGB_IntegerMesh.h"

#include <cstdint>
#include <memory>
#include <string>

class TQGB_SelfIntersectionContainer;
class TQGM_VirtualMesh;

// Finish codes: 1 done (the result is readable during the finish event only), 3 stopped, 4
// failed with the exception's message.
class TCalculationThread_MeshSelfIntersection : public TCalculationThread {
public:
  // Copies the mesh onto a grid whose unit makes the longest edge (at least 0.1) about 29091
  // units long; a copy that fails raises here, on the calling thread. GMP is linked, so the
  // library path is kept for display only.
  TCalculationThread_MeshSelfIntersection(TQGM_VirtualMesh& mesh, std::string gmpLibraryPath);
  TCalculationThread_MeshSelfIntersection(IMainThreadDispatcher& dispatcher,
                                          TQGM_VirtualMesh& mesh, std::string gmpLibraryPath);
  ~TCalculationThread_MeshSelfIntersection() override;

  // max(longest edge, 0.1) / 32000 x 1.1, in single precision.
  static float GridUnitFor(float longestEdge);

  // Set only while the finish event with code 1 runs.
  TQGB_SelfIntersectionContainer* GetResult() const { return Result; }
  TIntegerMesh& GetIntegerMesh() const { return *IntegerMesh; }
  const std::string& GetGMPLibraryPath() const { return GMPLibraryPath; }
  // The pause after the search that lets the dialog show its last state; one second unless a
  // caller without a dialog sets it.
  void SetFinishPause(int32_t milliseconds) { FinishPause = milliseconds; }

protected:
  void Execute() override;

private:
  // The text of a translation key, looked up on the main thread.
  std::string Translate(const std::string& key);

  IMainThreadDispatcher& Dispatcher;
  std::unique_ptr<TIntegerMesh> IntegerMesh;
  TQGB_SelfIntersectionContainer* Result = nullptr;
  std::string StatusText;
  std::string GMPLibraryPath;
  int32_t FinishPause = 1000;
};
