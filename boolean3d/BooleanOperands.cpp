// The operands and the part check of the boolean workbench.
#include "boolean3d/BooleanOperands.h"

#include "boolean3d/QGM_TopBoolean.h"
#include "foundation/Matrix.h"
#include "foundation/ParallelParts.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_MeshInformation.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>

namespace {

// Whether a live edge is at least `length` long, by the refinement's own measure, looked for on
// the threads of the mesh passes.
bool HasLongEdge(TQGM_BasicMesh& mesh, float length) {
  std::atomic<bool> found{false};
  QGM_ForEachPassRange(mesh.GetEdgeCount(), [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end && !found.load(std::memory_order_relaxed); ++i) {
      const TMeshEdgeRecord* edge = mesh.GetEdge(i);
      if (QGM_IsLiveEdge(edge) && QGM_GetEdgeLength(edge) >= length)
        found.store(true, std::memory_order_relaxed);
    }
  });
  return found.load();
}

// Whether a live edge of the part, its nodes placed through the matrix as AddMesh places them,
// is at least `length` long by the refinement's measure.
bool PartHasLongEdge(TQGM_VirtualMesh& mesh, const TMMatrix* matrix, float length) {
  std::atomic<bool> found{false};
  QGM_ForEachPassRange(mesh.GetEdgeCount(), [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end && !found.load(std::memory_order_relaxed); ++i) {
      const TMeshEdgeRecord* edge = mesh.GetEdge(i);
      if (!QGM_IsLiveEdge(edge)) continue;
      TMeshNodeRecord ends[2] = {*edge->Node1, *edge->Node2};
      if (matrix != nullptr)
        for (TMeshNodeRecord& node : ends) matrix->TransformXYZ(node.X, node.Y, node.Z);
      TMeshEdgeRecord placed = *edge;
      placed.Node1 = &ends[0];
      placed.Node2 = &ends[1];
      if (QGM_GetEdgeLength(&placed) >= length) found.store(true, std::memory_order_relaxed);
    }
  });
  return found.load();
}

// The tags a refinement that finds no edge to split leaves: the nodes numbered, every live
// face tagged 1.
void SetRefinementTags(TQGM_BasicMesh& mesh) {
  QGM_ForEachPassRange(mesh.GetNodeCount(), [&mesh](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) mesh.GetNode(i)->Tag = i;
  });
  mesh.SetFaceTags(1);
}

// Whether the mesh had a long edge to split.
bool Refine(TQGM_BasicMesh& mesh, float length) {
  // The advanced mesh links every node to its edges first, which costs several times the search
  // for a long edge; most operands have none. Without one the refinement leaves only its
  // tags, which are left the same here.
  if (!HasLongEdge(mesh, length)) {
    SetRefinementTags(mesh);
    return false;
  }
  TQGM_Mesh_Advanced advanced(mesh);
  advanced.RefineLongEdges(nullptr, length);
  return true;
}

}  // namespace

float BooleanRefinementLength(float gridUnit) { return gridUnit * 0.95f * 32000.0f; }

TBooleanOperands PrepareBooleanOperands(const std::vector<TBooleanOperandPart>& parts,
                                        TBooleanMode mode) {
  TBooleanOperands operands;
  const auto subtracted = [mode](const TBooleanOperandPart& part) {
    return mode == TBooleanMode::Subtract && part.Red;
  };
  const auto count = [&operands](size_t index) {
    if (operands.PartCount++ == 0) operands.FirstPart = static_cast<int32_t>(index);
  };
  auto a = std::make_unique<TQGM_BasicMesh>();
  for (size_t i = 0; i < parts.size(); ++i)
    if (!subtracted(parts[i])) {
      a->AddMesh(*parts[i].Mesh, parts[i].Matrix, false);
      count(i);
    }
  std::vector<const TBooleanOperandPart*> red;
  for (size_t i = 0; i < parts.size(); ++i)
    if (subtracted(parts[i])) {
      red.push_back(&parts[i]);
      count(i);
    }

  // B, made on its own, is copied into A after both are refined. When B's parts carry no
  // information and hold no edge to split, they go straight into A instead, as that copy would
  // put them there: B's box and edge lengths come from the parts through their matrices.
  const float unitA = TQGM_TopBoolean::GetGridUnit(a->GetOutbox(nullptr));
  TOutboxRecord boxB{};
  bool direct = !red.empty();
  for (size_t k = 0; k < red.size() && direct; ++k) {
    TQGM_VirtualMesh& mesh = *red[k]->Mesh;
    const TQGM_MeshInformationHandler* information = mesh.GetInformationHandler();
    const TOutboxRecord box = mesh.GetOutbox(red[k]->Matrix);
    // A part without live faces would leave its box unset.
    direct = (information == nullptr || information->GetCount() == 0) &&
             mesh.GetFaceCount() > 0 && box.Minimum.x <= box.Maximum.x;
    if (!direct) break;
    if (k == 0) boxB = box;
    else TOutboxFunctons::AddBox(boxB, box);
  }
  if (direct) {
    operands.GridUnit = std::max(unitA, TQGM_TopBoolean::GetGridUnit(boxB));
    const float length = BooleanRefinementLength(operands.GridUnit);
    for (const TBooleanOperandPart* part : red)
      direct = direct && !PartHasLongEdge(*part->Mesh, part->Matrix, length);
  }
  TQGM_BasicMesh b;
  if (!direct)
    for (const TBooleanOperandPart* part : red) b.AddMesh(*part->Mesh, part->Matrix, true);

  // An empty operand has an all-zero box and so the smallest unit.
  if (!direct)
    operands.GridUnit = std::max(unitA, TQGM_TopBoolean::GetGridUnit(b.GetOutbox(nullptr)));
  const float length = BooleanRefinementLength(operands.GridUnit);
  // Whether an edge was split: the merged mesh needs another search only then, as its edges
  // are otherwise those of A and B, which were searched already.
  bool split = Refine(*a, length);
  operands.FirstOperandFaceCount = a->GetFaceCount();
  if (direct) {
    for (const TBooleanOperandPart* part : red) a->AddMesh(*part->Mesh, part->Matrix, true);
  } else if (b.GetFaceCount() > 0) {
    split = Refine(b, length) || split;
    a->AddMesh(b, nullptr, false);
  }
  operands.ShellCount = a->UnifyOrientationCountingShells(nullptr);
  if (split)
    Refine(*a, length);
  else
    SetRefinementTags(*a);
  operands.Mesh = std::move(a);
  return operands;
}

TBooleanPartCheck CheckBooleanPartMesh(TQGM_BasicMesh& mesh) {
  if (!mesh.IsClosed()) return TBooleanPartCheck::Holes;
  int32_t majority = 0, minority = 0;
  if (!mesh.GetOrientationCounts(majority, minority, true)) return TBooleanPartCheck::NotOrientable;
  if ((majority > 0) != (minority > 0)) return TBooleanPartCheck::Ok;
  return TBooleanPartCheck::NotOriented;
}

TBooleanPartCheckReport CheckBooleanParts(const std::vector<TBooleanPartCheckEntry>& parts) {
  TBooleanPartCheckReport report;
  std::unordered_map<const TQGM_BasicMesh*, size_t> checked;
  std::vector<TQGM_BasicMesh*> meshes;
  for (const TBooleanPartCheckEntry& part : parts)
    if (checked.emplace(part.Mesh, meshes.size()).second) {
      meshes.push_back(part.Mesh);
      report.Lines.push_back({part.Name, TBooleanPartCheck::Ok});
    }
  const size_t processors = std::max(1u, std::thread::hardware_concurrency());
  parallelparts::ForEachPart(meshes.size(), processors, [&](size_t i) {
    report.Lines[i].Result = CheckBooleanPartMesh(*meshes[i]);
  });
  for (const TBooleanPartCheckLine& line : report.Lines) {
    if (line.Result == TBooleanPartCheck::Holes || line.Result == TBooleanPartCheck::NotOrientable)
      report.Valid = false;
    if (line.Result == TBooleanPartCheck::NotOriented) report.Oriented = false;
  }
  return report;
}
