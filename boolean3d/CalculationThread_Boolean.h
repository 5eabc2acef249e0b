// One boolean operation in the background behind the progress dialog: the constructor builds
// the scene on the caller's thread, the thread runs the intersections, the re-triangulation and
// the export, and leaves the result mesh for the caller to take.
#pragma once

#include "foundation/CalculationThread.h"

#include <cstdint>
#include <memory>

class TQGM_BasicMesh;
class TQGM_TopBoolean;
class TQGM_VirtualMesh;
struct TBooleanCompactMesh;

enum class TBooleanMode : uint8_t { Add = 0, Subtract = 1, Intersect = 2 };

class TCalculationThread_Boolean : public TCalculationThread {
public:
  // The merged mesh is read here only. Raises what building the scene raises.
  TCalculationThread_Boolean(const TQGM_VirtualMesh& mergedMesh, int32_t partCount,
                             uint8_t mode, float gridUnit, bool plain, int32_t shellCount,
                             int32_t firstOperandFaceCount);
  TCalculationThread_Boolean(IMainThreadDispatcher& dispatcher,
                             const TQGM_VirtualMesh& mergedMesh, int32_t partCount, uint8_t mode,
                             float gridUnit, bool plain, int32_t shellCount,
                             int32_t firstOperandFaceCount);
  // The merged mesh handed over, to go as soon as the scene has read it.
  TCalculationThread_Boolean(std::unique_ptr<TQGM_BasicMesh> mergedMesh, int32_t partCount,
                             uint8_t mode, float gridUnit, bool plain, int32_t shellCount,
                             int32_t firstOperandFaceCount);
  // The merged mesh's compact form handed over, to go as the scene reads it.
  TCalculationThread_Boolean(std::unique_ptr<TBooleanCompactMesh> mergedMesh, int32_t partCount,
                             uint8_t mode, float gridUnit, bool plain, int32_t shellCount,
                             int32_t firstOperandFaceCount);
  ~TCalculationThread_Boolean() override;

  // The result, now the caller's; nullptr before the execution made it.
  std::unique_ptr<TQGM_BasicMesh> TakeResult();
  // Before the start: the worker count of the multi-core stages.
  TQGM_TopBoolean& GetPipeline() { return *Pipeline; }

protected:
  void Execute() override;

private:
  void Setup(std::unique_ptr<TQGM_TopBoolean> pipeline);

  std::unique_ptr<TQGM_BasicMesh> Result;
  int32_t PartCount;
  uint8_t Mode;
  float GridUnit;
  int32_t ShellCount;
  int32_t FirstOperandFaceCount;
  bool Plain;
  std::unique_ptr<TQGM_TopBoolean> Pipeline;
};
