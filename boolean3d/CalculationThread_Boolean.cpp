// The boolean calculation thread.
#include "boolean3d/CalculationThread_Boolean.h"

#include "boolean3d/BooleanOperands.h"
#include "boolean3d/QGM_TopBoolean.h"
#include "foundation/ProgressHandler.h"
#include "mesh/QGM_Mesh_Basic.h"

// Builds the boolean pipeline while the object is constructed and later runs it stage by stage on
// the thread. Every constructor stores its arguments and ends in Setup, which takes over the
// pipeline, gives it the pause query and weights it for a subtraction. Execute then calls the
// stages in a fixed order: intersections, triangulation, one export. The export fills Result,
// which TakeResult moves out to the caller.
TCalculationThread_Boolean::TCalculationThread_Boolean(const TQGM_VirtualMesh& mergedMesh,
                                                       int32_t partCount, uint8_t mode,
                                                       float gridUnit, bool plain,
                                                       int32_t shellCount,
                                                       int32_t firstOperandFaceCount)
    : PartCount(partCount), Mode(mode), GridUnit(gridUnit), ShellCount(shellCount),
      FirstOperandFaceCount(firstOperandFaceCount), Plain(plain) {
  Setup(std::make_unique<TQGM_TopBoolean>(mergedMesh, GridUnit));
}

TCalculationThread_Boolean::TCalculationThread_Boolean(
    IMainThreadDispatcher& dispatcher, const TQGM_VirtualMesh& mergedMesh, int32_t partCount,
    uint8_t mode, float gridUnit, bool plain, int32_t shellCount, int32_t firstOperandFaceCount)
    : TCalculationThread(dispatcher), PartCount(partCount), Mode(mode), GridUnit(gridUnit),
      ShellCount(shellCount), FirstOperandFaceCount(firstOperandFaceCount), Plain(plain) {
  Setup(std::make_unique<TQGM_TopBoolean>(mergedMesh, GridUnit));
}

TCalculationThread_Boolean::TCalculationThread_Boolean(
    std::unique_ptr<TQGM_BasicMesh> mergedMesh, int32_t partCount, uint8_t mode, float gridUnit,
    bool plain, int32_t shellCount, int32_t firstOperandFaceCount)
    : PartCount(partCount), Mode(mode), GridUnit(gridUnit),
      ShellCount(shellCount), FirstOperandFaceCount(firstOperandFaceCount), Plain(plain) {
  Setup(std::make_unique<TQGM_TopBoolean>(std::move(mergedMesh), GridUnit));
}

TCalculationThread_Boolean::TCalculationThread_Boolean(
    std::unique_ptr<TBooleanCompactMesh> mergedMesh, int32_t partCount, uint8_t mode,
    float gridUnit, bool plain, int32_t shellCount, int32_t firstOperandFaceCount)
    : PartCount(partCount), Mode(mode), GridUnit(gridUnit),
      ShellCount(shellCount), FirstOperandFaceCount(firstOperandFaceCount), Plain(plain) {
  Setup(std::make_unique<TQGM_TopBoolean>(std::move(mergedMesh), GridUnit));
}

void TCalculationThread_Boolean::Setup(std::unique_ptr<TQGM_TopBoolean> pipeline) {
  Pipeline = std::move(pipeline);
  // The multi-core stages never ask the cancel query, where a pause would wait: they look at
  // the pause themselves between polls.
  Pipeline->SetPauseQuery([this] { return IsSuspended() && !IsTerminateRequested(); });
  // Faces from index FirstOperandFaceCount on belong to the subtracted operand: with a count of
  // 12, face 12 is the first of them. A plain run skips the weighting whatever its mode, as its
  // export does not depend on the mode either.
  if (!Plain && Mode == static_cast<uint8_t>(TBooleanMode::Subtract))
    Pipeline->WeightSubtractedTriangles(FirstOperandFaceCount, ShellCount);
}

// Waits here because the members go before the base class does, and a running Execute still uses
// Pipeline and Result.
TCalculationThread_Boolean::~TCalculationThread_Boolean() { WaitFor(); }

// Moving leaves Result null, so a second call returns nullptr.
std::unique_ptr<TQGM_BasicMesh> TCalculationThread_Boolean::TakeResult() {
  return std::move(Result);
}

void TCalculationThread_Boolean::Execute() {
  RunWithProgress([this](TProgressHandler& progress) {
    // Made before the stages run, so a stage that raises leaves a mesh without a complete result:
    // a non-null Result alone does not prove success.
    Result = std::make_unique<TQGM_BasicMesh>();
    const TCancelQuery cancel = GetCancelQuery();
    progress.PushInterval(30);
    Pipeline->CalculateIntersections(&progress, cancel);
    progress.PopInterval();
    progress.PushInterval(60);
    Pipeline->Triangulate(&progress, cancel);
    progress.PopInterval();
    progress.PushInterval(100);
    // Plain is tested first and overrides Mode. A mode outside the three values exports nothing,
    // and Result stays empty.
    if (Plain)
      Pipeline->ExportPlain(*Result, &progress, cancel);
    else if (Mode == static_cast<uint8_t>(TBooleanMode::Add) ||
             Mode == static_cast<uint8_t>(TBooleanMode::Subtract))
      Pipeline->ExportResult(*Result, &progress, cancel);
    else if (Mode == static_cast<uint8_t>(TBooleanMode::Intersect))
      Pipeline->ExportIntersection(*Result, PartCount, cancel, &progress);
    progress.PopInterval();
    // Frees the scene as soon as the export is done; from here on GetPipeline has nothing to refer
    // to.
    Pipeline.reset();
  });
}
